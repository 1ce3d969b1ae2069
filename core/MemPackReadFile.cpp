/*
 * Loads a whole file into one process-heap block and runs a CMemPack over it. The object owns that
 * block and frees it on Close, before each new Open and on destruction.
 */
#include "core/MemPackReadFile.h"

#include "core/File.h"
#include "core/WinFile.h"
#include "platform/win32/Win32.h"

CMemPackReadFile::~CMemPackReadFile() {
  FreeOwnBlock();
}

bool CMemPackReadFile::ReadWholeFile(LPCSTR path, BYTE*& block, DWORD& size) {
  block = nullptr;
  size = 0;
  CWinFile file;
  if (!file.OpenDenyWrite(path)) return false;
  const DWORD length = file.GetLength();
  // An empty file is a failure, so an opened stream always has a block of at least one byte.
  if (length == 0) return false;
  BYTE* data = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, length));
  if (!data) return false;
  // A short read frees the block; the outputs stay null and 0.
  if (!ReadExactly(file, data, length)) {
    HeapFree(GetProcessHeap(), 0, data);
    return false;
  }
  block = data;
  size = length;
  return true;
}

BOOL CMemPackReadFile::Open(LPCSTR path) {
  Close();
  BYTE* block;
  DWORD size;
  if (!ReadWholeFile(path, block, size)) return FALSE;
  Attach(block, size);
  return TRUE;
}

void CMemPackReadFile::Close() {
  FreeOwnBlock();
}

void CMemPackReadFile::FreeOwnBlock() {
  if (GetBlock()) HeapFree(GetProcessHeap(), 0, const_cast<BYTE*>(GetBlock()));
  Detach();
}
