// CWinMemFile: an IFile over a block of memory. The memory files this program
// creates never own their block (it stays with the pack cache).
#pragma once

#include "core/File.h"

class CWinMemFile : public IFile {
 public:
  // A memory file at position 0 that does not own `block`.
  CWinMemFile(const void* block, DWORD size) : CWinMemFile(block, size, FALSE) {}
  // With `owns` set, Close frees the block on the process heap.
  CWinMemFile(const void* block, DWORD size, BOOL owns)
      : m_block(static_cast<const BYTE*>(block)), m_size(block ? size : 0), m_owns(owns) {}
  ~CWinMemFile() override { Release(); }
  CWinMemFile(const CWinMemFile&) = delete;
  CWinMemFile& operator=(const CWinMemFile&) = delete;

  DWORD GetLength() override { return m_size; }
  DWORD Read(void* buffer, DWORD count) override;
  BOOL SeekToBegin() override;
  BOOL SeekRelative(LONG distance) override;
  // Sets the position unchecked; a read beyond the end then answers 0.
  BOOL Seek(DWORD position) override;
  // Frees the block through FreeBlock when owned, then forgets it.
  void Close() override;
  BOOL IsOpen() override { return m_block != nullptr; }

  DWORD GetPosition() const { return m_position; }

  // Frees a block on the process heap.
  virtual void FreeBlock(void* block);
  // A plain copy.
  virtual void CopyBytes(void* destination, const void* source, DWORD count);

 private:
  // What Close does, with this class's FreeBlock: the destructor must not
  // reach an override of a class already destroyed.
  void Release();

  const BYTE* m_block;
  DWORD m_size;
  DWORD m_position = 0;
  BOOL m_owns;
};
