/*
 * Writes little-endian integers and floats into byte vectors and builds the pack family of files
 * from them. A pack-index record wraps a payload in a varint length and a CRC-32.
 * BuildPlainPackIndex writes, for each group, a header record followed by one record per entry,
 * and BuildPackIndex scrambles that whole result in a single call. BuildPack writes an entry
 * count, an offset table and the entries. BuildLooseIndexFile puts a CRC in front of the id and
 * two zero-terminated names. WriteBytesToFile can save any of these results to disk.
 */
#include "tools/datagen/PackWriter.h"

#include <fstream>

#include "core/ByteReader.h"
#include "core/Crc32.h"
#include "core/FormatKeys.h"

namespace datagen {

void AppendU16(Bytes& out, WORD value) {
  out.push_back(static_cast<BYTE>(value));
  out.push_back(static_cast<BYTE>(value >> 8));
}

void AppendU32(Bytes& out, DWORD value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

void AppendI32(Bytes& out, int value) {
  AppendU32(out, static_cast<DWORD>(value));
}

void AppendF32(Bytes& out, float value) {
  out.resize(out.size() + 4);
  StoreF32(out.data() + out.size() - 4, value);
}

void PutU16(Bytes& out, std::size_t at, WORD value) {
  StoreU16(out.data() + at, value);
}

void PutU32(Bytes& out, std::size_t at, DWORD value) {
  StoreU32(out.data() + at, value);
}

void PutF32(Bytes& out, std::size_t at, float value) {
  StoreF32(out.data() + at, value);
}

void AppendPackVarint(Bytes& out, DWORD value) {
  // Byte 0xFF is kept as the escape, so 255 itself needs the long form: 200 gives C8, 255 gives FF
  // FF 00, and 300 gives FF 2C 01. 0xFFFF and above give FF FF FF and four bytes.
  if (value < 0xFF) {
    out.push_back(static_cast<BYTE>(value));
    return;
  }
  out.push_back(0xFF);
  if (value < 0xFFFF) {
    AppendU16(out, static_cast<WORD>(value));
    return;
  }
  AppendU16(out, 0xFFFF);
  AppendU32(out, value);
}

Bytes EncodePackIndexRecord(const Bytes& payload) {
  Bytes out;
  // The length counts the payload and the 4 CRC bytes, but not the varint itself; a 5-byte payload
  // gets the varint 9.
  AppendPackVarint(out, static_cast<DWORD>(payload.size() + 4));
  AppendU32(out, CCrc32::Compute(payload.data(), static_cast<DWORD>(payload.size())));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes PackIndexGroupPayload(DWORD count, const std::string& packPath) {
  Bytes out;
  AppendPackVarint(out, count);
  AppendPackVarint(out, static_cast<DWORD>(packPath.size()));
  out.insert(out.end(), packPath.begin(), packPath.end());
  return out;
}

Bytes PackIndexEntryPayload(DWORD id, DWORD entry, bool sixteenBitKeys) {
  Bytes out;
  // With 16-bit keys only the low half of the id is stored, so higher bits are lost.
  if (!sixteenBitKeys) AppendU16(out, static_cast<WORD>(id >> 16));
  AppendU16(out, static_cast<WORD>(id));
  AppendPackVarint(out, entry);
  return out;
}

Bytes BuildPlainPackIndex(const std::vector<PackIndexGroup>& groups, bool sixteenBitKeys) {
  Bytes out;
  for (const PackIndexGroup& group : groups) {
    const Bytes header =
        EncodePackIndexRecord(PackIndexGroupPayload(static_cast<DWORD>(group.entries.size()), group.packPath));
    out.insert(out.end(), header.begin(), header.end());
    for (const PackIndexEntry& e : group.entries) {
      const Bytes record = EncodePackIndexRecord(PackIndexEntryPayload(e.id, e.entry, sixteenBitKeys));
      out.insert(out.end(), record.begin(), record.end());
    }
  }
  return out;
}

void ScramblePackIndex(Bytes& bytes) {
  ScramblePackIndexBytes(bytes.data(), bytes.size());
}

Bytes BuildPackIndex(const std::vector<PackIndexGroup>& groups, bool sixteenBitKeys) {
  // The records are first concatenated in group order and then scrambled in one pass over the
  // whole buffer.
  Bytes out = BuildPlainPackIndex(groups, sixteenBitKeys);
  ScramblePackIndex(out);
  return out;
}

Bytes BuildPack(const std::vector<Bytes>& entries) {
  Bytes out;
  AppendPackVarint(out, static_cast<DWORD>(entries.size()));
  // Offsets are absolute from the start of the pack. The count varint is already written, so its
  // size is known. Example: two entries of 10 and 6 bytes give a 1-byte count, a 12-byte table and
  // the offsets 13, 23 and 29.
  std::uint64_t offset = out.size() + 4 * (entries.size() + 1);
  for (const Bytes& e : entries) {
    AppendU32(out, static_cast<DWORD>(offset));
    offset += e.size();
  }
  // The closing offset equals the file length, so a reader can size the last entry as a
  // difference.
  AppendU32(out, static_cast<DWORD>(offset));
  for (const Bytes& e : entries) out.insert(out.end(), e.begin(), e.end());
  return out;
}

Bytes BuildLooseIndexFile(DWORD id, const std::string& folder, const std::string& name, bool sixteenBitKeys) {
  Bytes body;
  // The id halves go in the same order as in PackIndexEntryPayload: the high half first, unless
  // 16-bit keys are used.
  if (sixteenBitKeys) {
    AppendU16(body, static_cast<WORD>(id));
  } else {
    AppendU16(body, static_cast<WORD>(id >> 16));
    AppendU16(body, static_cast<WORD>(id));
  }
  body.insert(body.end(), folder.begin(), folder.end());
  body.push_back(0);
  body.insert(body.end(), name.begin(), name.end());
  body.push_back(0);
  Bytes out;
  // The CRC covers the id and both names, including their zero terminators.
  AppendU32(out, CCrc32::Compute(body.data(), static_cast<DWORD>(body.size())));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

bool WriteBytesToFile(const std::string& path, const Bytes& bytes, std::string& error) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    error = "cannot create " + path;
    return false;
  }
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check means a failed flush is reported as "cannot write" and not missed.
  file.close();
  if (!file) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace datagen
