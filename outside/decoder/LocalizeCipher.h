// The localisation cipher: how a localisation record (code page and title) is
// turned into one line of enciphered text and back. The decoder library reads
// it; the data set builder writes it. It obscures the record; it does not
// protect it (README.md in this folder describes every byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win32/Win32Types.h"

namespace velk {

// First characters of every enciphered text.
inline constexpr std::string_view kCipherPrefix = "VK1:";
// The longest decoded text the library accepts (the title of a record is a
// short name; anything near this is not a localisation record).
inline constexpr std::size_t kMaxDecodedText = 1024 * 1024;
// A decoded text starts with the code page as eight hexadecimal digits.
inline constexpr std::size_t kCodePageDigits = 8;

// Decoded text: the code page as eight upper-case hexadecimal digits (its
// 32-bit two's complement) followed by the title bytes (no NUL, no terminator).
std::string BuildDecodedText(std::int32_t codePage, std::string_view title);
// Splits a decoded text; false when it does not have that form.
bool ParseDecodedText(std::string_view text, std::int32_t& codePage, std::string_view& title);

// Enciphers a decoded text with the key into one line of printable text.
std::string EncipherText(std::string_view decoded, DWORD key);
// Deciphers a line written by EncipherText with the same key. False, with
// `decoded` cleared, for a text of another form, a damaged text or a wrong key.
bool DecipherText(std::string_view text, DWORD key, std::string& decoded);

// The size of the binary record built from a decoded text of `length` bytes.
std::size_t RecordSize(std::size_t length);
// Writes the binary record of a decoded text: i32 code page, the title length
// in the 1-, 3- or 7-byte length encoding, the title. Returns the bytes
// written, or 0 when the text is malformed or `size` is too small.
std::size_t BuildRecord(std::string_view decoded, std::uint8_t* buffer, std::size_t size);

// The encoder of the data set builder: the enciphered line of a record.
std::string EncipherLocalizeRecord(std::int32_t codePage, std::string_view title, DWORD key);

}  // namespace velk
