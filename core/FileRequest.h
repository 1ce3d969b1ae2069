// IFileRequest: the owner of a queued file read (the resource manager's file
// request). Every call carries the request's key, a 32-bit value the owner
// chose (the resource id for the resource manager).
#pragma once

#include "core/DataBlock.h"
#include "core/File.h"

// Completion codes of the file reader.
enum EFileReadCode : int {
  kFileReadOk = 0,
  kFileReadOpenFailed = 6,
  kFileReadReadFailed = 7,
};

class IFileRequest {
 public:
  // The last call for a queued request, made exactly once per request.
  virtual void OnRequestDone(DWORD key) = 0;
  // Runs on the reader thread: reads the open file into a data block; 1 on
  // success. It must touch nothing but the file and the block.
  virtual BOOL ReadData(DWORD key, IFile* file, CDataBlock& block) = 0;
  // Main thread: the block that ReadData produced.
  virtual void OnFileLoaded(DWORD key, CDataBlock& block) = 0;
  // Main thread: the read failed with a completion code.
  virtual void OnFileFailed(DWORD key, int code) = 0;
  // Main thread: true when the owner no longer wants the result.
  virtual BOOL IsCancelled(DWORD key) = 0;

 protected:
  ~IFileRequest() = default;
};
