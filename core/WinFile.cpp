#include "core/WinFile.h"

#include "platform/win32/Win32.h"

CWinFile::~CWinFile() {
  Close();
}

BOOL CWinFile::OpenWithShare(LPCSTR path, DWORD share) {
  Close();
  m_handle = CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return m_handle != INVALID_HANDLE_VALUE;
}

BOOL CWinFile::Open(LPCSTR path) {
  return OpenWithShare(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
}

BOOL CWinFile::OpenDenyWrite(LPCSTR path) {
  return OpenWithShare(path, FILE_SHARE_READ);
}

DWORD CWinFile::GetLength() {
  if (m_handle == INVALID_HANDLE_VALUE) return 0;
  const DWORD size = GetFileSize(m_handle, nullptr);
  return size == INVALID_FILE_SIZE ? 0 : size;
}

DWORD CWinFile::Read(void* buffer, DWORD count) {
  if (count == 0 || m_handle == INVALID_HANDLE_VALUE) return 0;
  DWORD read = 0;
  if (!ReadFile(m_handle, buffer, count, &read, nullptr)) return 0;
  return read;
}

BOOL CWinFile::Move(LONG low, LONG high, DWORD method) {
  if (m_handle == INVALID_HANDLE_VALUE) return FALSE;
  SetLastError(NO_ERROR);
  const DWORD result = SetFilePointer(m_handle, low, &high, method);
  return result != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR;
}

BOOL CWinFile::SeekToBegin() {
  return Move(0, 0, FILE_BEGIN);
}

BOOL CWinFile::SeekRelative(LONG distance) {
  return Move(distance, distance < 0 ? -1 : 0, FILE_CURRENT);
}

BOOL CWinFile::Seek(DWORD position) {
  return Move(static_cast<LONG>(position), 0, FILE_BEGIN);
}

void CWinFile::Close() {
  if (m_handle != INVALID_HANDLE_VALUE) {
    CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
  }
}

BOOL CWinFile::IsOpen() {
  return m_handle != INVALID_HANDLE_VALUE;
}
