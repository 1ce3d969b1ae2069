/*
 * Converts a localisation record between three forms: decoded text (eight hex code-page digits,
 * then the title), one enciphered printable line, and a binary record. EncipherText stores an
 * FNV-1a check of key and text, then chains each byte with a keystream byte and the previous
 * cipher byte, and writes hex after the prefix. DecipherText undoes these steps in the same order
 * and compares the check. BuildRecord writes the code page, a length field sized by
 * LengthFieldSize and the title, in the size RecordSize gives.
 */
#include "outside/decoder/LocalizeCipher.h"

#include <vector>

namespace velk {

namespace {

constexpr std::uint32_t kKeyMix = 0x5EC2A7D1u;
constexpr std::uint8_t kChainStart = 0x5A;
constexpr std::size_t kCheckBytes = 4;
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Keystream: xorshift32 from the key (mixed, never zero), one byte a step.
class KeyStream {
 public:
  explicit KeyStream(DWORD key) : m_state(key ^ kKeyMix) {
    // xorshift stays at zero forever once its state is zero, so a key equal to kKeyMix is moved to
    // a nonzero state.
    if (m_state == 0) m_state = kKeyMix;
  }
  std::uint8_t Next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return static_cast<std::uint8_t>(m_state >> 24);
  }

 private:
  std::uint32_t m_state;
};

// FNV-1a over the key (little-endian) and the decoded text: detects damage
// and a wrong key.
std::uint32_t Check(std::string_view decoded, DWORD key) {
  std::uint32_t h = 0x811C9DC5u;
  auto mix = [&h](std::uint8_t b) {
    h ^= b;
    h *= 0x01000193u;
  };
  // The key bytes go in first, so the same text under two keys yields two checks.
  for (int i = 0; i < 4; ++i) mix(static_cast<std::uint8_t>(key >> (8 * i)));
  for (char c : decoded) mix(static_cast<std::uint8_t>(c));
  return h;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::size_t LengthFieldSize(std::size_t length) {
  // 0xFF is reserved as the escape byte, so a 255-byte title already needs 3 bytes (0xFF plus a
  // u16), and a 0xFFFF-byte title needs 7.
  if (length < 0xFF) return 1;
  if (length < 0xFFFF) return 3;
  return 7;
}

}  // namespace

std::string BuildDecodedText(std::int32_t codePage, std::string_view title) {
  std::string text;
  const auto value = static_cast<std::uint32_t>(codePage);
  // Nibbles go out high first: 932 gives "000003A4" and -1 gives "FFFFFFFF".
  for (int shift = 28; shift >= 0; shift -= 4) text.push_back(kHexDigits[(value >> shift) & 0xF]);
  text.append(title);
  return text;
}

bool ParseDecodedText(std::string_view text, std::int32_t& codePage, std::string_view& title) {
  if (text.size() < kCodePageDigits || text.size() > kMaxDecodedText) return false;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < kCodePageDigits; ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0) return false;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  title = text.substr(kCodePageDigits);
  // A NUL would end the C string that Func0202 hands out, and the title would be cut short.
  if (title.find('\0') != std::string_view::npos) return false;
  codePage = static_cast<std::int32_t>(value);
  return true;
}

std::string EncipherText(std::string_view decoded, DWORD key) {
  std::vector<std::uint8_t> body;
  body.reserve(kCheckBytes + decoded.size());
  const std::uint32_t check = Check(decoded, key);
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(check >> (8 * i)));
  KeyStream stream(key);
  std::uint8_t chain = kChainStart;
  for (char c : decoded) {
    // Each cipher byte is (plain + keystream) XOR the previous cipher byte, starting from
    // kChainStart, so changing one cipher digit spoils two plain bytes and the check.
    const auto cipher = static_cast<std::uint8_t>((static_cast<std::uint8_t>(c) + stream.Next()) ^ chain);
    body.push_back(cipher);
    chain = cipher;
  }
  std::string text(kCipherPrefix);
  for (std::uint8_t b : body) {
    text.push_back(kHexDigits[b >> 4]);
    text.push_back(kHexDigits[b & 0xF]);
  }
  return text;
}

bool DecipherText(std::string_view text, DWORD key, std::string& decoded) {
  decoded.clear();
  if (text.substr(0, kCipherPrefix.size()) != kCipherPrefix) return false;
  const std::string_view hex = text.substr(kCipherPrefix.size());
  // Refuses an odd digit count, a body shorter than the four check bytes, or a text over
  // kMaxDecodedText, all before allocating.
  if (hex.size() % 2 != 0 || hex.size() / 2 < kCheckBytes || hex.size() / 2 - kCheckBytes > kMaxDecodedText)
    return false;
  std::vector<std::uint8_t> body(hex.size() / 2);
  for (std::size_t i = 0; i < body.size(); ++i) {
    const int hi = HexValue(hex[2 * i]);
    const int lo = HexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    body[i] = static_cast<std::uint8_t>((hi << 4) | lo);
  }
  // The first four body bytes hold the check, least significant first, as EncipherText wrote them.
  const std::uint32_t stored = static_cast<std::uint32_t>(body[0]) | (static_cast<std::uint32_t>(body[1]) << 8) |
                               (static_cast<std::uint32_t>(body[2]) << 16) |
                               (static_cast<std::uint32_t>(body[3]) << 24);
  std::string plain;
  plain.reserve(body.size() - kCheckBytes);
  KeyStream stream(key);
  std::uint8_t chain = kChainStart;
  for (std::size_t i = kCheckBytes; i < body.size(); ++i) {
    const std::uint8_t cipher = body[i];
    // The inverse runs in reverse order: XOR with the previous cipher byte, then subtract the
    // keystream. The chain takes the cipher byte, not the plain one.
    plain.push_back(static_cast<char>(static_cast<std::uint8_t>((cipher ^ chain) - stream.Next())));
    chain = cipher;
  }
  // A wrong key gives other plain bytes and a mismatched check, and decoded stays empty.
  if (Check(plain, key) != stored) return false;
  decoded = std::move(plain);
  return true;
}

std::size_t RecordSize(std::size_t length) {
  if (length < kCodePageDigits) return 0;
  const std::size_t title = length - kCodePageDigits;
  // For example, "000003A4Title" has length 13, so the title is 5 bytes and the size is 4 + 1 + 5
  // = 10.
  return 4 + LengthFieldSize(title) + title;
}

std::size_t BuildRecord(std::string_view decoded, std::uint8_t* buffer, std::size_t size) {
  std::int32_t codePage = 0;
  std::string_view title;
  if (buffer == nullptr || !ParseDecodedText(decoded, codePage, title)) return 0;
  const std::size_t needed = RecordSize(decoded.size());
  if (size < needed) return 0;
  std::uint8_t* out = buffer;
  auto put = [&out](std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *out++ = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put(static_cast<std::uint32_t>(codePage), 4);
  const std::size_t length = title.size();
  // The 3-byte form is 0xFF followed by a u16. The 7-byte form is three 0xFF bytes followed by a
  // u32, so a reader that sees 0xFF and then 0xFFFF knows a u32 comes next.
  if (length < 0xFF) {
    put(length, 1);
  } else if (length < 0xFFFF) {
    put(0xFF, 1);
    put(length, 2);
  } else {
    put(0xFFFFFF, 3);
    put(length, 4);
  }
  for (char c : title) *out++ = static_cast<std::uint8_t>(c);
  return static_cast<std::size_t>(out - buffer);
}

std::string EncipherLocalizeRecord(std::int32_t codePage, std::string_view title, DWORD key) {
  return EncipherText(BuildDecodedText(codePage, title), key);
}

}  // namespace velk
