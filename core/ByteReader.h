// Bounds-checked little-endian reading of untrusted bytes. Every read checks
// the remaining length first; a read that does not fit fails and leaves the
// cursor where it was.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/win32/Win32Types.h"

class CByteReader {
 public:
  CByteReader() = default;
  CByteReader(const void* data, std::size_t size) : m_data(static_cast<const BYTE*>(data)), m_size(size) {}

  std::size_t Size() const { return m_size; }
  std::size_t Position() const { return m_pos; }
  std::size_t Remaining() const { return m_size - m_pos; }
  bool AtEnd() const { return m_pos >= m_size; }
  const BYTE* Current() const { return m_data + m_pos; }

  bool Skip(std::size_t count) {
    if (count > Remaining()) return false;
    m_pos += count;
    return true;
  }
  bool ReadU8(BYTE& out) {
    if (Remaining() < 1) return false;
    out = m_data[m_pos++];
    return true;
  }
  bool ReadU16(WORD& out) {
    if (Remaining() < 2) return false;
    out = static_cast<WORD>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
    m_pos += 2;
    return true;
  }
  bool ReadU32(DWORD& out) {
    if (Remaining() < 4) return false;
    out = static_cast<DWORD>(m_data[m_pos]) | (static_cast<DWORD>(m_data[m_pos + 1]) << 8) |
          (static_cast<DWORD>(m_data[m_pos + 2]) << 16) | (static_cast<DWORD>(m_data[m_pos + 3]) << 24);
    m_pos += 4;
    return true;
  }
  bool ReadBytes(void* out, std::size_t count) {
    if (count > Remaining()) return false;
    if (count != 0) std::memcpy(out, m_data + m_pos, count);
    m_pos += count;
    return true;
  }

  // The pack formats' variable-length number: one byte below 0xFF; else 0xFF
  // and a 16-bit value below 0xFFFF; else 0xFF 0xFF 0xFF and a 32-bit value.
  bool ReadPackVarint(DWORD& out) {
    const std::size_t start = m_pos;
    BYTE b;
    if (!ReadU8(b)) return false;
    if (b != 0xFF) {
      out = b;
      return true;
    }
    WORD w;
    if (!ReadU16(w)) {
      m_pos = start;
      return false;
    }
    if (w != 0xFFFF) {
      out = w;
      return true;
    }
    DWORD d;
    if (!ReadU32(d)) {
      m_pos = start;
      return false;
    }
    out = d;
    return true;
  }

 private:
  const BYTE* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_pos = 0;
};

// Size in bytes of the shortest encoding of `value` as a pack varint.
inline std::size_t PackVarintSize(DWORD value) {
  if (value < 0xFF) return 1;
  if (value < 0xFFFF) return 3;
  return 7;
}

// Little-endian stores, for writers and in-memory streams.
inline void StoreU16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
inline void StoreU32(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
  p[2] = static_cast<BYTE>(v >> 16);
  p[3] = static_cast<BYTE>(v >> 24);
}

// Little-endian loads and a float store at a byte address, for record layouts
// read in place (the caller has checked the bounds).
inline WORD LoadLeU16(const BYTE* p) {
  return static_cast<WORD>(p[0] | (p[1] << 8));
}
inline DWORD LoadLeU32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}
inline float LoadLeF32(const BYTE* p) {
  const DWORD bits = LoadLeU32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
inline void StoreF32(BYTE* p, float f) {
  DWORD bits;
  std::memcpy(&bits, &f, 4);
  StoreU32(p, bits);
}
