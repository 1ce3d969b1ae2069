// IFile: a read-only file with a position. Implementations: CWinFile (a file
// on disk), CWinMemFile (a block of memory), CPartialFile (a byte range of
// another file).
#pragma once

#include "platform/win32/Win32Types.h"

class IFile {
 public:
  virtual ~IFile() = default;
  // Length in bytes.
  virtual DWORD GetLength() = 0;
  // Reads up to `count` bytes at the position and advances it; answers the
  // number read (0 on failure).
  virtual DWORD Read(void* buffer, DWORD count) = 0;
  virtual BOOL SeekToBegin() = 0;
  virtual BOOL SeekRelative(LONG distance) = 0;
  virtual BOOL Seek(DWORD position) = 0;
  virtual void Close() = 0;
  virtual BOOL IsOpen() = 0;
};

// Reads exactly `count` bytes (looping over short reads); false when fewer
// came.
inline bool ReadExactly(IFile& file, void* buffer, DWORD count) {
  BYTE* p = static_cast<BYTE*>(buffer);
  DWORD done = 0;
  while (done < count) {
    const DWORD n = file.Read(p + done, count - done);
    if (n == 0) return false;
    done += n;
  }
  return true;
}
