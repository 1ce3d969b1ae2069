/*
 * Reads and writes little-endian values at a cursor in a caller's byte buffer. Every access goes
 * through Take, which checks that the bytes fit before moving the cursor and otherwise sets
 * m_failed; no method here clears that flag. A failed read returns zero or zero-fills its output,
 * and a failed write leaves buffer and cursor as they were. Strings end in a zero byte or zero
 * unit, with wide strings stored as little-endian byte pairs; scrambled wide strings are XORed
 * with kTextKey after reading.
 */
#include "core/MemPack.h"

#include <cstring>

#include "core/FormatKeys.h"

BYTE* CMemPack::Take(DWORD count) {
  // Testing m_cursor > m_size first keeps m_size - m_cursor from wrapping. Example: size 10,
  // cursor 8: count 2 succeeds, while count 4 fails and the cursor stays at 8. A count of 0 at the
  // end returns the one-past-end pointer, which the callers here use only with zero length.
  if (m_start == nullptr || m_cursor > m_size || count > m_size - m_cursor) {
    m_failed = true;
    return nullptr;
  }
  BYTE* p = m_start + m_cursor;
  m_cursor += count;
  return p;
}

BYTE CMemPack::ReadByte() {
  const BYTE* p = Take(1);
  return p ? p[0] : 0;
}

char CMemPack::ReadChar() {
  return static_cast<char>(ReadByte());
}

WORD CMemPack::ReadWord() {
  const BYTE* p = Take(2);
  // Little-endian: the bytes 0x34, 0x12 give 0x1234.
  return p ? static_cast<WORD>(p[0] | (p[1] << 8)) : 0;
}

SHORT CMemPack::ReadShort() {
  return static_cast<SHORT>(ReadWord());
}

DWORD CMemPack::ReadDWord() {
  const BYTE* p = Take(4);
  if (!p) return 0;
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}

INT CMemPack::ReadInt() {
  return static_cast<INT>(ReadDWord());
}

FLOAT CMemPack::ReadFloat() {
  const DWORD bits = ReadDWord();
  // The bits are copied rather than converted, so the four bytes become the float's bit pattern; a
  // failed read yields 0.0f.
  FLOAT value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

BOOL CMemPack::ReadBytes(void* buffer, DWORD count) {
  const BYTE* p = Take(count);
  if (!p) {
    // Zero-filling on failure means the caller never sees stale buffer contents.
    if (count) std::memset(buffer, 0, count);
    return FALSE;
  }
  if (count) std::memcpy(buffer, p, count);
  return TRUE;
}

BOOL CMemPack::ReadString(std::string& text) {
  text.clear();
  // At least one byte must remain for the terminator. memchr searches only up to the buffer's end,
  // and on failure the cursor does not move.
  if (m_start == nullptr || m_cursor >= m_size) {
    m_failed = true;
    return FALSE;
  }
  const BYTE* begin = m_start + m_cursor;
  const void* end = std::memchr(begin, 0, m_size - m_cursor);
  if (!end) {
    m_failed = true;
    return FALSE;
  }
  const DWORD length = static_cast<DWORD>(static_cast<const BYTE*>(end) - begin);
  text.assign(reinterpret_cast<const char*>(begin), length);
  // The cursor also skips the terminator: "ab" followed by a zero byte advances it by 3.
  m_cursor += length + 1;
  return TRUE;
}

BOOL CMemPack::ReadWString(std::u16string& text) {
  text.clear();
  if (m_start == nullptr || m_cursor >= m_size) {
    m_failed = true;
    return FALSE;
  }
  DWORD pos = m_cursor;
  // Units are read in pairs up to the buffer's end. A lone trailing byte, or no zero unit at all,
  // fails; the cursor moves only on success.
  while (m_size - pos >= 2) {
    const char16_t unit = static_cast<char16_t>(m_start[pos] | (m_start[pos + 1] << 8));
    pos += 2;
    if (unit == 0) {
      m_cursor = pos;
      return TRUE;
    }
    text.push_back(unit);
  }
  text.clear();
  m_failed = true;
  return FALSE;
}

BOOL CMemPack::ReadScrambledWString(std::u16string& text) {
  if (!ReadWString(text)) return FALSE;
  DescrambleWString(text);
  return TRUE;
}

BOOL CMemPack::WriteByte(BYTE value) {
  BYTE* p = Take(1);
  if (!p) return FALSE;
  p[0] = value;
  return TRUE;
}

BOOL CMemPack::WriteWord(WORD value) {
  BYTE* p = Take(2);
  if (!p) return FALSE;
  p[0] = static_cast<BYTE>(value);
  p[1] = static_cast<BYTE>(value >> 8);
  return TRUE;
}

BOOL CMemPack::WriteDWord(DWORD value) {
  BYTE* p = Take(4);
  if (!p) return FALSE;
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(value >> (8 * i));
  return TRUE;
}

BOOL CMemPack::WriteBytes(const void* data, DWORD count) {
  BYTE* p = Take(count);
  if (!p) return FALSE;
  if (count) std::memcpy(p, data, count);
  return TRUE;
}

BOOL CMemPack::WriteWString(const std::u16string& text) {
  // Counted in 64 bits with the terminator included, so a byte count above a DWORD fails instead
  // of wrapping.
  const unsigned long long bytes = (static_cast<unsigned long long>(text.size()) + 1) * 2;
  if (bytes > 0xFFFFFFFFull) {
    m_failed = true;
    return FALSE;
  }
  BYTE* p = Take(static_cast<DWORD>(bytes));
  if (!p) return FALSE;
  for (char16_t unit : text) {
    *p++ = static_cast<BYTE>(unit);
    *p++ = static_cast<BYTE>(unit >> 8);
  }
  p[0] = 0;
  p[1] = 0;
  return TRUE;
}

void DescrambleWString(std::u16string& text) {
  std::size_t i = 0;
  for (char16_t& unit : text) {
    // i counts bytes, two per unit, so the low byte uses key entry i and the high byte entry i +
    // 1, wrapping at kTextKeySize. XOR with the same key undoes itself, so applying this twice
    // restores the text.
    const BYTE lo = static_cast<BYTE>(unit) ^ kTextKey[i % kTextKeySize];
    const BYTE hi = static_cast<BYTE>(unit >> 8) ^ kTextKey[(i + 1) % kTextKeySize];
    unit = static_cast<char16_t>(lo | (hi << 8));
    i += 2;
  }
}
