#include "core/ResPack.h"

#include "core/ByteReader.h"
#include "core/PartialFile.h"
#include "core/ResourceCreator.h"

BOOL SResPackTable::GetEntry(DWORD index, DWORD* start, DWORD* length) const {
  if (index >= offsets.size()) return FALSE;
  const DWORD begin = offsets[index];
  const DWORD end = index + 1 < offsets.size() ? offsets[index + 1] : totalLength;
  if (start) *start = begin;
  if (length) *length = end - begin;  // ordered by ReadResPackTable
  return TRUE;
}

namespace {

BOOL Fail(SResPackTable& table) {
  table.totalLength = 0;
  table.offsets.clear();
  return FALSE;
}

}  // namespace

BOOL ReadResPackTable(IFile& file, SResPackTable& table) {
  const DWORD fileLength = file.GetLength();
  BYTE header[kResPackHeaderSize];
  if (fileLength < kResPackHeaderSize || !file.SeekToBegin() || !ReadExactly(file, header, kResPackHeaderSize))
    return Fail(table);
  CByteReader reader(header, sizeof(header));
  DWORD magic = 0, total = 0, count = 0;
  reader.ReadU32(magic), reader.ReadU32(total), reader.ReadU32(count);
  if (magic != kResPackMagic) return Fail(table);
  // The table must lie in the file (this also keeps 4 x count in 32 bits).
  if (count > (fileLength - kResPackHeaderSize) / 4) return Fail(table);
  const DWORD tableEnd = kResPackHeaderSize + count * 4;
  if (total < tableEnd || total > fileLength) return Fail(table);
  std::vector<BYTE> raw(std::size_t(count) * 4);
  if (count != 0 && !ReadExactly(file, raw.data(), count * 4)) return Fail(table);
  table.totalLength = total;
  table.offsets.resize(count);
  CByteReader offsets(raw.data(), raw.size());
  DWORD previous = tableEnd;
  for (DWORD i = 0; i < count; ++i) {
    DWORD offset = 0;
    offsets.ReadU32(offset);
    if (offset < previous || offset > total) return Fail(table);
    table.offsets[i] = previous = offset;
  }
  return TRUE;
}

BOOL LoadResPackEntry(IFile& file, IResourceCreator* creator, DWORD index, C3DResource** result) {
  if (creator == nullptr || result == nullptr) return FALSE;
  SResPackTable table;
  DWORD start = 0, length = 0;
  if (!ReadResPackTable(file, table) || !table.GetEntry(index, &start, &length)) return FALSE;
  CPartialFile window(&file, start, length);
  *result = creator->LoadResource(&window);
  return *result != nullptr;
}
