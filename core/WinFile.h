// CWinFile: an IFile over one Win32 file handle.
#pragma once

#include "core/File.h"

class CWinFile : public IFile {
 public:
  CWinFile() = default;
  ~CWinFile() override;
  CWinFile(const CWinFile&) = delete;
  CWinFile& operator=(const CWinFile&) = delete;

  // Opens an existing file for reading, sharing read and write. 1 on success.
  BOOL Open(LPCSTR path);
  // Opens an existing file for reading with writes by others denied.
  BOOL OpenDenyWrite(LPCSTR path);

  DWORD GetLength() override;
  DWORD Read(void* buffer, DWORD count) override;
  BOOL SeekToBegin() override;
  BOOL SeekRelative(LONG distance) override;
  BOOL Seek(DWORD position) override;
  void Close() override;
  BOOL IsOpen() override;

 private:
  BOOL OpenWithShare(LPCSTR path, DWORD share);
  BOOL Move(LONG low, LONG high, DWORD method);

  HANDLE m_handle = INVALID_HANDLE_VALUE;
};
