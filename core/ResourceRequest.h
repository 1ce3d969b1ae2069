// IResourceRequest: a consumer of asynchronous resource requests. Every
// RequestResource call ends in exactly one OnRequestDone(id) for that request,
// preceded by at most one OnResourceLoaded or OnResourceFailed. Callbacks run
// on the main thread.
#pragma once

#include "core/3DResource.h"

// Codes passed to OnResourceFailed.
enum EResourceErrorCode : int {
  kResourceReadFailed = 2,     // the file could not be opened or read
  kResourceCreateFailed = 3,   // the creator could not build the resource
  kResourceRequestFailed = 4,  // the file request could not be created
};

class IResourceRequest {
 public:
  // The last call for one request of one id.
  virtual void OnRequestDone(DWORD id) = 0;
  // The resource, with one reference that now belongs to the consumer.
  virtual void OnResourceLoaded(C3DResource* resource) = 0;
  virtual void OnResourceFailed(DWORD id, int code) = 0;
  virtual BOOL IsCancelled(DWORD id) = 0;

 protected:
  ~IResourceRequest() = default;
};

// A consumer that waits for one id at a time: it counts as cancelled for any
// other id. Its destructor withdraws it from every pending request (without
// calling it), so a consumer destroyed while its requests are pending is
// never called back.
class CResourceRequest : public IResourceRequest {
 public:
  static constexpr DWORD kNoId = 0xFFFFFFFF;

  CResourceRequest() = default;
  virtual ~CResourceRequest();

  BOOL IsCancelled(DWORD id) override { return id != m_waitId; }
  DWORD GetWaitId() const { return m_waitId; }
  void SetWaitId(DWORD id) { m_waitId = id; }

 protected:
  DWORD m_waitId = kNoId;
};
