/*
 * Loads a code page and title from a plain two-line text file, from the first line of an
 * enciphered file, or from an enciphered resource. ReadFileStart reads files up to a cap and
 * NextLine splits them. DecodeRecord runs enciphered text through the Func calls, then reads an
 * int code page and a length-prefixed title. Each loader answers one of the class's status codes.
 */
#include "core/LocalizeInfo.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/MemPack.h"
#include "outside/decoder/Decoder.h"

namespace {

// The longest file read: far more than any record needs (an enciphered
// record of the longest accepted title is about 2 MiB of text).
constexpr DWORD kMaxFileBytes = 4u * 1024u * 1024u;

enum class ReadResult { kOk, kOpenFailed, kReadFailed };

// Reads the start of a file (read-only, writes by others denied).
ReadResult ReadFileStart(LPCSTR path, std::string& content) {
  content.clear();
  HANDLE file =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ReadResult::kOpenFailed;
  ReadResult result = ReadResult::kOk;
  char buffer[4096];
  // The cap is checked before each 4096-byte read, so content can pass kMaxFileBytes by less than
  // one chunk.
  while (content.size() < kMaxFileBytes) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof(buffer), &got, nullptr)) {
      result = ReadResult::kReadFailed;
      break;
    }
    if (got == 0) break;
    content.append(buffer, got);
  }
  CloseHandle(file);
  return result;
}

// Splits text into lines as a text-mode line reader does: "\r\n" and "\n" end
// a line and are not part of it; a last line without an end still counts.
bool NextLine(const std::string& text, std::size_t& pos, std::string& line) {
  if (pos >= text.size()) return false;
  std::size_t end = text.find('\n', pos);
  if (end == std::string::npos) end = text.size();
  line.assign(text, pos, end - pos);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // After a last line without a newline pos passes the end, so the next call answers false; an
  // empty text yields no lines.
  pos = end + 1;
  return true;
}

// atoi, saturated instead of undefined on overflow.
int ParseCodePage(const std::string& line) {
  errno = 0;
  // strtol stops at the first non-digit, so a line with no leading number gives 0.
  const long value = std::strtol(line.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

CLocalizeInfo::CLocalizeInfo(LPCSTR title, int codePage) : m_codePage(codePage), m_title(title ? title : "") {}

int CLocalizeInfo::LoadText(LPCSTR path) {
  std::string content;
  switch (ReadFileStart(path, content)) {
    case ReadResult::kOpenFailed:
      return kOpenFailed;
    case ReadResult::kReadFailed:
      return kCodePageUnreadable;
    case ReadResult::kOk:
      break;
  }
  std::size_t pos = 0;
  std::string line;
  // An empty file gives code page 0; the title changes only when a second line exists.
  m_codePage = NextLine(content, pos, line) ? ParseCodePage(line) : 0;
  if (NextLine(content, pos, line)) m_title = line;
  return kOk;
}

int CLocalizeInfo::LoadEncodedFile(LPCSTR path, DWORD key) {
  std::string content;
  switch (ReadFileStart(path, content)) {
    case ReadResult::kOpenFailed:
      return kOpenFailed;
    case ReadResult::kReadFailed:
      return kNoFirstLine;
    case ReadResult::kOk:
      break;
  }
  std::size_t pos = 0;
  std::string line;
  // Only the first line is decoded; the rest of the file is ignored.
  if (!NextLine(content, pos, line)) return kNoFirstLine;
  return DecodeRecord(line.c_str(), key);
}

int CLocalizeInfo::LoadResource(int id, DWORD key, LPCSTR type) {
  const HMODULE module = win32::GetResourceModule();
  HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), type);
  if (resource == nullptr) return kNoResource;
  HGLOBAL loaded = ::LoadResource(module, resource);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return kNoResource;
  // Resource data carries no terminator of its own.
  const std::string text(static_cast<const char*>(bytes), SizeofResource(module, resource));
  return DecodeRecord(text.c_str(), key);
}

int CLocalizeInfo::DecodeRecord(LPCSTR text, DWORD key) {
  LPSTR decoded = nullptr;
  if (!Func0202(text, key, &decoded) || decoded == nullptr) return kDecoderRefused;
  const std::size_t length = std::strlen(decoded);
  // A length that does not fit an int gives size 0, and so kRecordUnbuildable.
  const int size = length < INT_MAX ? Func0104(static_cast<int>(length) + 1) : 0;
  void* buffer = size > 0 ? HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(size)) : nullptr;
  if (buffer == nullptr) {
    Func0203(decoded);
    return kRecordUnbuildable;
  }
  const BOOL built = Func0102(decoded, buffer, size);
  // decoded goes to Func0203 on every path once Func0202 has produced it.
  Func0203(decoded);
  if (!built) {
    HeapFree(GetProcessHeap(), 0, buffer);
    return kRecordUnbuildable;
  }
  CMemPack record(buffer, static_cast<DWORD>(size));
  int result = kOk;
  const int codePage = record.ReadInt();
  if (record.Failed()) {
    result = kCodePageUnreadable;
  } else {
    // The code page is kept even when the title after it cannot be read.
    m_codePage = codePage;
    DWORD titleLength = record.ReadByte();
    // A byte below 0xFF is the length itself; 0xFF means a WORD follows, and a WORD of 0xFFFF
    // means a DWORD follows.
    if (titleLength == 0xFF) {
      titleLength = record.ReadWord();
      if (titleLength == 0xFFFF) titleLength = record.ReadDWord();
    }
    const DWORD remaining = record.GetBlockSize() - record.GetPosition();
    // A length beyond the bytes left is refused before ReadBytes, and m_title then keeps its old
    // value.
    if (record.Failed() || titleLength > remaining) {
      result = kTitleUnreadable;
    } else {
      std::string title(titleLength, '\0');
      record.ReadBytes(title.data(), titleLength);
      m_title = std::move(title);
    }
  }
  HeapFree(GetProcessHeap(), 0, buffer);
  return result;
}
