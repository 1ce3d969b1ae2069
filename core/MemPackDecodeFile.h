// CMemPackDecodeFile: a CMemPack over the decoded content of a file in the
// compressed container.
#pragma once

#include "core/MemPackReadFile.h"

class CMemPackDecodeFile : public CMemPackReadFile {
 public:
  CMemPackDecodeFile() = default;
  ~CMemPackDecodeFile() override;

  // Reads the file and decodes it; 0 on any failure (nothing is kept then).
  BOOL Open(LPCSTR path) override;
  void Close() override;

 private:
  void FreeDecoded();
};
