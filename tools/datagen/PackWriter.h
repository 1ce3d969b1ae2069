// Writers of the pack formats: pack varints, pack-index records and whole
// pack indexes (".tbl", scrambled, CRC'd), packs (".bin": entry count, offset
// table, entries) and loose-file index files. The format constants (the
// scramble key) come from core, where the readers use them too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/Win32Types.h"

namespace datagen {

using Bytes = std::vector<BYTE>;

// Appends `value` in the pack varint form: a byte below 0xFF; else 0xFF and a
// 16-bit value below 0xFFFF; else 0xFF 0xFF 0xFF and a 32-bit value.
void AppendPackVarint(Bytes& out, DWORD value);
void AppendU16(Bytes& out, WORD value);
void AppendU32(Bytes& out, DWORD value);
void AppendI32(Bytes& out, int value);
void AppendF32(Bytes& out, float value);
// Little-endian stores over bytes already written (`at` + the size lies
// within `out`).
void PutU16(Bytes& out, std::size_t at, WORD value);
void PutU32(Bytes& out, std::size_t at, DWORD value);
void PutF32(Bytes& out, std::size_t at, float value);

// One pack-index record, not yet scrambled: varint length (payload + 4), the
// CRC-32 of the payload, the payload.
Bytes EncodePackIndexRecord(const Bytes& payload);
// Payload of a group header: entry count, name length, name.
Bytes PackIndexGroupPayload(DWORD count, const std::string& packPath);
// Payload of an entry: id high half (unless 16-bit keys), id low half, entry.
Bytes PackIndexEntryPayload(DWORD id, DWORD entry, bool sixteenBitKeys);

struct PackIndexEntry {
  DWORD id;
  DWORD entry;
};
struct PackIndexGroup {
  std::string packPath;  // relative to the program folder, backslashes
  std::vector<PackIndexEntry> entries;
};

// A whole index before scrambling, and the file as stored (scrambled with one
// key cursor over the whole file).
Bytes BuildPlainPackIndex(const std::vector<PackIndexGroup>& groups, bool sixteenBitKeys = false);
Bytes BuildPackIndex(const std::vector<PackIndexGroup>& groups, bool sixteenBitKeys = false);
// Scrambles (or unscrambles) bytes in place with the pack-index key.
void ScramblePackIndex(Bytes& bytes);

// A pack: entry count, N + 1 absolute offsets, the entries back to back.
Bytes BuildPack(const std::vector<Bytes>& entries);

// A loose-file index file: CRC-32 of the rest, the id (high half, or the low
// half with 16-bit keys), then two 0-terminated texts (folder and file name).
Bytes BuildLooseIndexFile(DWORD id, const std::string& folder, const std::string& name, bool sixteenBitKeys);

// Writes `bytes` to `path` (folders must exist); false with a reason on failure.
bool WriteBytesToFile(const std::string& path, const Bytes& bytes, std::string& error);

}  // namespace datagen
