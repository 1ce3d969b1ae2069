// CMemPackReadFile: a CMemPack over a whole file read into a block it owns.
#pragma once

#include "core/MemPack.h"

class CMemPackReadFile : public CMemPack {
 public:
  CMemPackReadFile() = default;
  ~CMemPackReadFile() override;
  CMemPackReadFile(const CMemPackReadFile&) = delete;
  CMemPackReadFile& operator=(const CMemPackReadFile&) = delete;

  // Reads the whole file (opened read-only, writes by others denied). 0 when
  // it cannot be opened or read, is empty, or the block cannot be allocated.
  virtual BOOL Open(LPCSTR path);
  // Frees the block; the size becomes 0.
  virtual void Close();
  DWORD GetSize() const { return GetBlockSize(); }

 protected:
  // Reads a whole file into a new process-heap block; false on any failure.
  static bool ReadWholeFile(LPCSTR path, BYTE*& block, DWORD& size);

 private:
  void FreeOwnBlock();
};
