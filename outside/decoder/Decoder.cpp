#include "outside/decoder/Decoder.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "outside/decoder/LocalizeCipher.h"

namespace {
std::atomic<DWORD> g_startTime{0};
}

BOOL Func0202(LPCSTR text, DWORD key, LPSTR* decodedText) {
  if (decodedText == nullptr) return FALSE;
  *decodedText = nullptr;
  if (text == nullptr) return FALSE;
  // Read at most one enciphered text of the longest accepted size; a longer
  // text is refused without scanning it whole.
  const std::size_t limit = velk::kCipherPrefix.size() + 2 * (4 + velk::kMaxDecodedText) + 1;
  const std::size_t length = strnlen(text, limit);
  std::string decoded;
  if (length == limit || !velk::DecipherText(std::string_view(text, length), key, decoded)) return FALSE;
  std::int32_t codePage = 0;
  std::string_view title;
  if (!velk::ParseDecodedText(decoded, codePage, title)) return FALSE;
  char* out = new (std::nothrow) char[decoded.size() + 1];
  if (out == nullptr) return FALSE;
  std::memcpy(out, decoded.data(), decoded.size());
  out[decoded.size()] = '\0';
  *decodedText = out;
  return TRUE;
}

int Func0104(int length) {
  // Func0102 builds no record from a text longer than the longest accepted
  // one, so no size is given for it either (a caller would allocate it).
  if (length < 1 || static_cast<std::size_t>(length) - 1 > velk::kMaxDecodedText) return 0;
  const std::size_t size = velk::RecordSize(static_cast<std::size_t>(length) - 1);
  return size > static_cast<std::size_t>(INT32_MAX) ? 0 : static_cast<int>(size);
}

BOOL Func0102(LPCSTR decodedText, LPVOID buffer, int size) {
  if (decodedText == nullptr || buffer == nullptr || size <= 0) return FALSE;
  const std::size_t length = strnlen(decodedText, velk::kMaxDecodedText + 1);
  if (length > velk::kMaxDecodedText) return FALSE;
  return velk::BuildRecord(std::string_view(decodedText, length), static_cast<std::uint8_t*>(buffer),
                           static_cast<std::size_t>(size)) != 0
             ? TRUE
             : FALSE;
}

void Func0203(LPSTR decodedText) {
  delete[] decodedText;
}

void Func0301(DWORD startTime) {
  g_startTime.store(startTime);
}

DWORD DecoderStartTime() {
  return g_startTime.load();
}
