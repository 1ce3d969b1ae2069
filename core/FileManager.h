// IFileManager: the file service the resource manager reads through. The
// application implements it (CGameFileManager is the benchmark's).
#pragma once

#include <string>

#include "core/File.h"
#include "core/FileRequest.h"

class IFileManager {
 public:
  // Reads the file of a resource id for `request`, asynchronously or at once
  // depending on the loading mode. Ends, always, in request->OnRequestDone.
  virtual void RequestFile(DWORD id, IFileRequest* request) = 0;
  // Opens the file of a resource id for reading now; null on failure.
  virtual IFile* OpenFile(DWORD id) = 0;
  // Closes and deletes a file of OpenFile.
  virtual void CloseFile(IFile* file) = 0;
  // Withdraws every read queued for `request`; afterwards the file service
  // calls it no more. Used when its owner goes away.
  virtual void CancelFileRequests(IFileRequest* request) = 0;
  // The data file that holds a resource id (its pack), so that a resource
  // that cannot be loaded can be named with it; 0 when the service cannot
  // tell.
  virtual BOOL GetResourceFilePath(DWORD /*id*/, std::string& /*path*/) { return FALSE; }

 protected:
  ~IFileManager() = default;
};
