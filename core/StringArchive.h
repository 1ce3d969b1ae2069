// The archive encoding of strings and element counts used by the serialisable
// wide-string containers (CUStringArray, CUStringList), the encoding of the
// application framework's archives:
//
//   count:  u16 when below 0xFFFF; else u16 0xFFFF and a u32 (below 0xFFFFFFFF)
//   string: [Unicode marker] length, then the characters
//     Unicode marker: u8 0xFF, u16 0xFFFE (present for UTF-16 strings only)
//     length: u8 when below 0xFF; else u8 0xFF and u16 when below 0xFFFE;
//             else u8 0xFF, u16 0xFFFF and u32
//     characters: length UTF-16 units (little-endian) or length bytes of
//                 8-bit text in the thread's ANSI code page
//
// Writing always uses the Unicode form; reading accepts both. All values are
// little-endian. Reads are bounds-checked; a damaged archive marks the
// archive failed and reads nothing more.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/win32/Win32Types.h"

class CStringArchive {
 public:
  // An archive that stores into its own buffer.
  CStringArchive() = default;
  // An archive that loads from `size` bytes at `data` (not copied).
  CStringArchive(const BYTE* data, std::size_t size) : m_loading(true), m_data(data), m_size(size) {}

  bool IsStoring() const { return !m_loading; }
  bool IsLoading() const { return m_loading; }
  bool Failed() const { return m_failed; }
  const std::vector<BYTE>& GetBuffer() const { return m_buffer; }

  void WriteCount(std::size_t count);
  void WriteString(const std::u16string& text);
  // The 8-bit form, as older archives hold it.
  void WriteAnsiString(const std::string& text);

  // 0 (and failed) when the archive is damaged.
  std::size_t ReadCount();
  bool ReadString(std::u16string& text);

 private:
  void Put(std::uint64_t value, int bytes);
  bool Get(std::uint64_t& value, int bytes);
  void WriteLength(std::size_t length);

  bool m_loading = false;
  bool m_failed = false;
  std::vector<BYTE> m_buffer;
  const BYTE* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_pos = 0;
};
