/*
 * Put appends little-endian bytes to the owned buffer; Get reads them from the borrowed input and
 * sets a sticky failure flag on any short read. The writers choose escaped length forms, which
 * ReadString unwinds.
 */
#include "core/StringArchive.h"

#include "platform/win32/Win32.h"

void CStringArchive::Put(std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) m_buffer.push_back(static_cast<BYTE>(value >> (8 * i)));
}

bool CStringArchive::Get(std::uint64_t& value, int bytes) {
  value = 0;
  // Comparing against the remaining bytes cannot overflow, unlike m_pos+bytes; once failed, every
  // later Get fails too.
  if (m_failed || m_size - m_pos < static_cast<std::size_t>(bytes)) {
    m_failed = true;
    return false;
  }
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(m_data[m_pos + i]) << (8 * i);
  m_pos += static_cast<std::size_t>(bytes);
  return true;
}

void CStringArchive::WriteCount(std::size_t count) {
  // For example, 70000 is written as FF FF, then 70 11 01 00.
  if (count < 0xFFFF) {
    Put(count, 2);
  } else {
    Put(0xFFFF, 2);
    Put(count, 4);
  }
}

void CStringArchive::WriteLength(std::size_t length) {
  if (length < 0xFF) {
    Put(length, 1);
  } else if (length < 0xFFFE) {
    Put(0xFF, 1);
    Put(length, 2);
  } else {
    Put(0xFF, 1);
    Put(0xFFFF, 2);
    Put(length, 4);
  }
}

void CStringArchive::WriteString(const std::u16string& text) {
  Put(0xFF, 1);
  Put(0xFFFE, 2);
  WriteLength(text.size());
  for (char16_t c : text) Put(c, 2);
}

void CStringArchive::WriteAnsiString(const std::string& text) {
  WriteLength(text.size());
  for (char c : text) Put(static_cast<BYTE>(c), 1);
}

std::size_t CStringArchive::ReadCount() {
  std::uint64_t count = 0;
  if (!Get(count, 2)) return 0;
  if (count == 0xFFFF && !Get(count, 4)) return 0;
  return static_cast<std::size_t>(count);
}

bool CStringArchive::ReadString(std::u16string& text) {
  text.clear();
  std::uint64_t length = 0;
  bool unicode = false;
  if (!Get(length, 1)) return false;
  if (length == 0xFF) {
    if (!Get(length, 2)) return false;
    if (length == 0xFFFE) {
      unicode = true;
      if (!Get(length, 1)) return false;
      if (length == 0xFF && !Get(length, 2)) return false;
    }
    // This applies to both forms: a u16 of 0xFFFF escapes to a 32-bit length.
    if (length == 0xFFFF && !Get(length, 4)) return false;
  }
  // In 64 bits, doubling a 32-bit length cannot wrap.
  const std::uint64_t bytes = unicode ? length * 2 : length;
  if (bytes > m_size - m_pos) {
    m_failed = true;
    return false;
  }
  const BYTE* p = m_data + m_pos;
  m_pos += static_cast<std::size_t>(bytes);
  if (unicode) {
    text.resize(static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    return true;
  }
  if (length == 0) return true;
  // The first call measures the UTF-16 units needed; the second converts into a string of that
  // size.
  const int units = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(p), static_cast<int>(length), nullptr, 0);
  if (units <= 0) {
    m_failed = true;
    return false;
  }
  text.resize(static_cast<std::size_t>(units));
  MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(p), static_cast<int>(length), text.data(), units);
  return true;
}
