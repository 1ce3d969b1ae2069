#include "core/WinMemFile.h"

#include <cstring>

#include "platform/win32/Win32.h"

DWORD CWinMemFile::Read(void* buffer, DWORD count) {
  if (count == 0 || m_block == nullptr || m_position >= m_size) return 0;
  const DWORD left = m_size - m_position;
  const DWORD n = count < left ? count : left;
  CopyBytes(buffer, m_block + m_position, n);
  m_position += n;
  return n;
}

BOOL CWinMemFile::SeekToBegin() {
  m_position = 0;
  return TRUE;
}

BOOL CWinMemFile::SeekRelative(LONG distance) {
  const LONGLONG target = static_cast<LONGLONG>(m_position) + distance;
  if (target < 0 || target > 0xFFFFFFFFLL) return FALSE;
  m_position = static_cast<DWORD>(target);
  return TRUE;
}

BOOL CWinMemFile::Seek(DWORD position) {
  m_position = position;
  return TRUE;
}

void CWinMemFile::FreeBlock(void* block) {
  HeapFree(GetProcessHeap(), 0, block);
}

void CWinMemFile::CopyBytes(void* destination, const void* source, DWORD count) {
  std::memcpy(destination, source, count);
}

void CWinMemFile::Close() {
  if (m_owns && m_block) FreeBlock(const_cast<BYTE*>(m_block));
  m_owns = FALSE;
  Release();
}

void CWinMemFile::Release() {
  if (m_owns && m_block) CWinMemFile::FreeBlock(const_cast<BYTE*>(m_block));
  m_block = nullptr;
  m_size = 0;
  m_position = 0;
  m_owns = FALSE;
}
