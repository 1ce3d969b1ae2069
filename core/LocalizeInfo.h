// The localisation record: the program's code page and title (the title names
// the registry profile). Read from a plain two-line text file, an enciphered
// file, or an enciphered resource of the resource module; enciphered records
// are deciphered by the outside decoder library (outside/decoder).
#pragma once

#include <string>

#include "core/LocalizeKey.h"
#include "platform/win32/Win32.h"

class CLocalizeInfo {
 public:
  // Result codes of the loaders: 0 success, else the failure below.
  enum {
    kOk = 0,
    kOpenFailed = 1,          // the file could not be opened
    kNoFirstLine = 2,         // enciphered file: the first line could not be read
    kCodePageUnreadable = 3,  // text file read error / record without code page
    kTitleUnreadable = 4,     // text file read error after line 1 / record without title
    kReadAfterTitle = 5,      // text file read error after line 2
    kNoResource = 6,          // the resource does not exist or cannot be loaded
    kDecoderRefused = 7,      // the decoder library refused the text
    kRecordUnbuildable = 8,   // no memory, or the library could not build the record
  };

  explicit CLocalizeInfo(LPCSTR title = "", int codePage = 932);

  // Line 1 is the code page in decimal, line 2 the title. A missing line is no
  // error: the code page becomes 0 or the title stays empty.
  int LoadText(LPCSTR path);
  // The first line of the file, deciphered with the key.
  int LoadEncodedFile(LPCSTR path, DWORD key);
  // The resource `id` of type `type` in the current resource module, deciphered.
  int LoadResource(int id, DWORD key, LPCSTR type);
  // Deciphers an enciphered text through the decoder library and reads the
  // record: i32 code page, the title length (1, 3 or 7 bytes), the title.
  int DecodeRecord(LPCSTR text, DWORD key);

  int GetCodePage() const { return m_codePage; }
  const std::string& GetTitle() const { return m_title; }

 private:
  int m_codePage;
  std::string m_title;
};
