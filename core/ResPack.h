// The "PRES" resource pack: magic, total length, entry count N, N start
// offsets from the pack's start, the entries back to back. The reader takes
// the header and offset table from an open file and checks them against the
// file: the table must fit, and the offsets must rise and stay inside the
// file, so that no entry span is negative or reaches past the end.
#pragma once

#include <vector>

#include "core/File.h"

inline constexpr DWORD kResPackMagic = 0x53455250;  // "PRES"
inline constexpr DWORD kResPackHeaderSize = 12;

struct SResPackTable {
  DWORD totalLength = 0;  // the header's word at 4
  std::vector<DWORD> offsets;
};

// Reads the table from the file's start; false for a wrong magic, a short
// read, a table that does not fit the file or offsets that fall or leave it.
bool ReadResPackTable(IFile& file, SResPackTable& out);

// Start and size of entry i; the last entry ends at `end` (the file length
// or the header's total length, as the reader of the format chooses).
bool ResPackEntrySpan(const SResPackTable& table, DWORD i, DWORD end, DWORD* offset, DWORD* size);
