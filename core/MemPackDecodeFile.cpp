/*
 * Reads a whole file, decodes it as a compressed container and attaches only the decoded block.
 * The stored bytes are freed before Open returns.
 */
#include "core/MemPackDecodeFile.h"

#include "core/MwcContainer.h"
#include "platform/win32/Win32.h"

CMemPackDecodeFile::~CMemPackDecodeFile() {
  FreeDecoded();
}

BOOL CMemPackDecodeFile::Open(LPCSTR path) {
  // Frees the block of any earlier Open, so a failed Open leaves the stream empty.
  Close();
  BYTE* stored;
  DWORD storedSize;
  if (!ReadWholeFile(path, stored, storedSize)) return FALSE;
  BYTE* decoded = nullptr;
  DWORD decodedSize = 0;
  const int result = DecodeMwcContainer(stored, storedSize, &decoded, &decodedSize, nullptr, 0);
  HeapFree(GetProcessHeap(), 0, stored);
  if (result != 0) return FALSE;
  Attach(decoded, decodedSize);
  return TRUE;
}

void CMemPackDecodeFile::Close() {
  FreeDecoded();
}

void CMemPackDecodeFile::FreeDecoded() {
  // Detach nulls the block, so the base destructor that runs next finds nothing to free a second
  // time.
  if (GetBlock()) FreeMwcBlock(const_cast<BYTE*>(GetBlock()));
  Detach();
}
