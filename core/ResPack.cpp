/*
 * Reads a pack's header and offset table from an open file and checks them against its length;
 * ResPackEntrySpan then turns neighbouring offsets into a start and size, with the caller's end
 * closing the last entry.
 */
#include "core/ResPack.h"

#include <cstdint>

#include "core/ByteReader.h"

bool ReadResPackTable(IFile& file, SResPackTable& out) {
  out = SResPackTable{};
  const DWORD length = file.GetLength();
  if (!file.SeekToBegin()) return false;
  BYTE header[kResPackHeaderSize];
  if (!ReadExactly(file, header, sizeof header) || LoadLeU32(header) != kResPackMagic) return false;
  const DWORD count = LoadLeU32(header + 8);
  // The 64-bit sum keeps 4*count from wrapping: a count of 3 gives 12+12=24, which must not exceed
  // the length.
  const std::uint64_t tableEnd = kResPackHeaderSize + 4ull * count;
  if (tableEnd > length) return false;
  std::vector<BYTE> table(static_cast<size_t>(4ull * count));
  if (count != 0 && !ReadExactly(file, table.data(), static_cast<DWORD>(table.size()))) return false;
  out.offsets.resize(count);
  // Starting from the table's end means no entry can begin inside the header or table; equal
  // offsets give an empty entry.
  DWORD previous = static_cast<DWORD>(tableEnd);
  for (DWORD i = 0; i < count; ++i) {
    const DWORD offset = LoadLeU32(&table[4ull * i]);
    if (offset < previous || offset > length) {
      out = SResPackTable{};
      return false;
    }
    out.offsets[i] = previous = offset;
  }
  out.totalLength = LoadLeU32(header + 4);
  return true;
}

bool ResPackEntrySpan(const SResPackTable& table, DWORD i, DWORD end, DWORD* offset, DWORD* size) {
  if (i >= table.offsets.size()) return false;
  const DWORD start = table.offsets[i];
  const DWORD stop = i + 1 < table.offsets.size() ? table.offsets[i + 1] : end;
  if (stop < start) return false;
  *offset = start;
  *size = stop - start;
  return true;
}
