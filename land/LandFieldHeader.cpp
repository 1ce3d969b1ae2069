/*
 * Reads the 120-byte land field header as 30 little-endian int32 values and copies them into the
 * struct byte for byte. The static_assert ties the struct's size to the file's, which lets the
 * byte copy work.
 */
#include "land/LandFieldHeader.h"

#include <cstring>

#include "core/ByteReader.h"

void LandFieldHeaderToFields(const SLandFieldHeader& header, std::int32_t (&fields)[kLandFieldHeaderFields]) {
  std::memcpy(fields, &header, sizeof(fields));
}

void LandFieldHeaderFromFields(const std::int32_t (&fields)[kLandFieldHeaderFields], SLandFieldHeader& header) {
  std::memcpy(&header, fields, sizeof(fields));
}

BOOL ReadLandFieldHeader(IFile& file, SLandFieldHeader& out) {
  BYTE bytes[kLandFieldHeaderSize];
  if (!file.SeekToBegin() || !ReadExactly(file, bytes, kLandFieldHeaderSize)) return FALSE;
  CByteReader r(bytes, sizeof(bytes));
  std::int32_t fields[kLandFieldHeaderFields];
  // The buffer holds exactly 30 values, so none of these reads can run short.
  for (std::int32_t& f : fields) {
    DWORD v = 0;
    r.ReadU32(v);
    f = static_cast<std::int32_t>(v);
  }
  LandFieldHeaderFromFields(fields, out);
  return TRUE;
}

BOOL SeekLandSection(IFile& file, std::int32_t offset) {
  // An offset equal to the file length passes and seeks to the end.
  if (offset < 0 || static_cast<DWORD>(offset) > file.GetLength()) return FALSE;
  return file.Seek(static_cast<DWORD>(offset));
}
