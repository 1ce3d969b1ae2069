#include "core/PartialFile.h"

BOOL CPartialFile::Seek(DWORD position) {
  if (!m_inner) return FALSE;
  const unsigned long long target = static_cast<unsigned long long>(m_start) + position;
  if (target > 0xFFFFFFFFull) return FALSE;  // beyond what a 32-bit position can name
  return m_inner->Seek(static_cast<DWORD>(target));
}
