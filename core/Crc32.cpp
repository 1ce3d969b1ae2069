#include "core/Crc32.h"

#include <memory>
#include <new>

#include "platform/win32/Win32.h"

namespace {

struct CrcTable {
  DWORD entries[256];
};

constexpr CrcTable MakeTable() {
  CrcTable table{};
  for (DWORD i = 0; i < 256; ++i) {
    DWORD c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
    table.entries[i] = c;
  }
  return table;
}

constexpr CrcTable kTable = MakeTable();

}  // namespace

DWORD CCrc32::Update(const void* bytes, DWORD count) {
  const BYTE* p = static_cast<const BYTE*>(bytes);
  DWORD state = m_state;
  for (DWORD i = 0; i < count; ++i) state = (state >> 8) ^ kTable.entries[(state ^ p[i]) & 0xFF];
  m_state = state;
  return state;
}

BOOL CCrc32::CalcFile(LPCSTR path, DWORD* error) {
  constexpr DWORD kChunk = 65536;
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[kChunk]);
  if (!buffer) {
    if (error) *error = 0;
    return FALSE;
  }
  HANDLE file =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (error) *error = GetLastError();
    return FALSE;
  }
  BOOL ok = TRUE;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, buffer.get(), kChunk, &read, nullptr)) {
      if (error) *error = GetLastError();
      ok = FALSE;
      break;
    }
    if (read == 0) break;
    Update(buffer.get(), read);
  }
  CloseHandle(file);
  return ok;
}
