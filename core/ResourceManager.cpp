#include "core/ResourceManager.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "core/DataFileReport.h"

namespace {
// The live managers, for requesters that withdraw themselves when destroyed.
// Main thread only.
std::vector<CResourceManager*>& LiveManagers() {
  static std::vector<CResourceManager*> managers;
  return managers;
}

// A resource whose file was read but which could not be loaded from it (its
// data refused on the way in, or the resource not made from them): the file
// that holds it is named once with the resource's id, when the file service
// can tell which file that is.
void ReportResourceFailure(IFileManager* files, DWORD id) {
  std::string path;
  if (!files || !files->GetResourceFilePath(id, path)) return;
  char what[48];
  std::snprintf(what, sizeof what, "resource 0x%08X could not be loaded", static_cast<unsigned>(id));
  ReportDataFileFailureOnce(path, what);
}

}  // namespace

CResourceRequest::~CResourceRequest() {
  CResourceManager::ForgetRequestEverywhere(this);
}

// ---------------------------------------------------------------------------
// CFileRequest

void CResourceManager::CFileRequest::TakeOutWaiters() {
  // An empty delivery list takes the waiting list's storage as it is.
  if (m_delivering.empty()) {
    m_delivering.swap(m_waiters);
    m_deliveryPos = 0;
    return;
  }
  m_delivering.insert(m_delivering.end(), m_waiters.begin(), m_waiters.end());
  m_waiters.clear();
}

IResourceRequest* CResourceManager::CFileRequest::NextDelivery() {
  while (m_deliveryPos < m_delivering.size()) {
    IResourceRequest* request = m_delivering[m_deliveryPos];
    m_delivering[m_deliveryPos++] = nullptr;
    if (request) return request;
  }
  m_delivering.clear();
  m_deliveryPos = 0;
  return nullptr;
}

BOOL CResourceManager::CFileRequest::ReadData(DWORD, IFile* file, CDataBlock& block) {
  return m_table ? m_table->ReadData(file, block) : FALSE;
}

void CResourceManager::CFileRequest::OnFileLoaded(DWORD id, CDataBlock& block) {
  if (!m_manager) return;
  // The table may meanwhile hold the resource (a synchronous load): share it.
  C3DResource* resource = m_table->Find(id);
  if (resource) {
    resource->AddRef();  // temporary reference
  } else {
    IResourceCreator* creator = m_table->GetCreator();
    C3DResource* created = creator ? creator->CreateResource(block) : nullptr;
    if (creator && !created) ReportResourceFailure(m_manager->m_fileManager, id);
    resource = m_table->Adopt(id, created);
  }
  TakeOutWaiters();
  if (!resource) {
    while (IResourceRequest* request = NextDelivery()) {
      request->OnResourceFailed(id, kResourceCreateFailed);
      request->OnRequestDone(id);
    }
    return;
  }
  while (IResourceRequest* request = NextDelivery()) {
    if (!request->IsCancelled(id)) {
      resource->AddRef();
      request->OnResourceLoaded(resource);
    }
    request->OnRequestDone(id);
  }
  resource->Release();  // the temporary reference
}

void CResourceManager::CFileRequest::OnFileFailed(DWORD id, int code) {
  if (!m_manager) return;
  // Only a read of the file that its data refused names it: a pack that
  // cannot be opened is named where it is opened, and an id that does not
  // resolve or a read that could not be queued is no file's fault.
  if (code == kFileReadReadFailed) ReportResourceFailure(m_manager->m_fileManager, id);
  TakeOutWaiters();
  while (IResourceRequest* request = NextDelivery()) {
    if (!request->IsCancelled(id)) request->OnResourceFailed(id, kResourceReadFailed);
    request->OnRequestDone(id);
  }
}

BOOL CResourceManager::CFileRequest::IsCancelled(DWORD id) {
  if (!m_manager) return TRUE;
  std::vector<IResourceRequest*> cancelled;
  for (auto it = m_waiters.begin(); it != m_waiters.end();) {
    if ((*it)->IsCancelled(id)) {
      cancelled.push_back(*it);
      it = m_waiters.erase(it);
    } else {
      ++it;
    }
  }
  for (IResourceRequest* request : cancelled) request->OnRequestDone(id);
  return m_waiters.empty();
}

void CResourceManager::CFileRequest::OnRequestDone(DWORD id) {
  // A request whose manager is going away is deleted by the manager.
  if (!m_manager) return;
  TakeOutWaiters();
  while (IResourceRequest* request = NextDelivery()) request->OnRequestDone(id);
  m_manager->Unlink(this);
  delete this;
}

// ---------------------------------------------------------------------------
// CResourceManager

CResourceManager::CResourceManager() {
  LiveManagers().push_back(this);
}

CResourceManager::~CResourceManager() {
  auto& live = LiveManagers();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  // Pending file requests: their requesters are not called any more; the
  // file service lets go of them, and then they are deleted here.
  while (CFileRequest* request = m_pendingHead) {
    request->m_waiters.clear();
    std::fill(request->m_delivering.begin(), request->m_delivering.end(), nullptr);
    request->m_manager = nullptr;
    m_pendingHead = request->m_next;
    if (m_pendingHead) m_pendingHead->m_prev = nullptr;
    request->m_next = nullptr;
    --m_pendingCount;
    if (m_fileManager) m_fileManager->CancelFileRequests(request);
    delete request;
  }
  m_pendingTail = nullptr;
  m_latest.clear();
  m_tables.clear();
}

BOOL CResourceManager::Create(IFileManager* fileManager, int typeCount) {
  if (typeCount < 0) return FALSE;
  m_fileManager = fileManager;
  try {
    m_tables.clear();
    for (int type = 0; type < typeCount; ++type) m_tables.push_back(std::make_unique<CResourceTable>(type, this));
  } catch (const std::bad_alloc&) {
    m_tables.clear();
    return FALSE;
  }
  return TRUE;
}

CResourceTable* CResourceManager::GetTable(int type) const {
  return type >= 0 && type < static_cast<int>(m_tables.size()) ? m_tables[type].get() : nullptr;
}

BOOL CResourceManager::RegisterCreator(int type, IResourceCreator* creator) {
  CResourceTable* table = GetTable(type);
  if (!table) return FALSE;
  table->SetCreator(creator);
  return TRUE;
}

C3DResource* CResourceManager::FindResource(int type, DWORD id) const {
  const CResourceTable* table = GetTable(type);
  return table ? table->Find(id) : nullptr;
}

C3DResource* CResourceManager::GetResource(int type, DWORD id) {
  CResourceTable* table = GetTable(type);
  if (!table) return nullptr;
  if (C3DResource* resource = table->Find(id)) {
    resource->AddRef();
    return resource;
  }
  if (!m_fileManager || !table->GetCreator()) return nullptr;
  IFile* file = m_fileManager->OpenFile(id);
  if (!file) return nullptr;
  C3DResource* loaded = table->GetCreator()->LoadResource(file);
  C3DResource* resource = table->Adopt(id, loaded);
  m_fileManager->CloseFile(file);  // also when the load failed
  if (!loaded) ReportResourceFailure(m_fileManager, id);
  return resource;
}

void CResourceManager::RequestResource(int type, DWORD id, IResourceRequest* request) {
  if (!request) return;
  CResourceTable* table = GetTable(type);
  if (!table || !table->GetCreator() || !m_fileManager) {
    request->OnResourceFailed(id, kResourceRequestFailed);
    request->OnRequestDone(id);
    return;
  }
  // 1. Loaded: delivered inside the call.
  if (C3DResource* resource = table->Find(id)) {
    resource->AddRef();
    request->OnResourceLoaded(resource);
    request->OnRequestDone(id);
    return;
  }
  // 2. A read of this (type, id) is pending and still wanted: wait for it.
  const auto latest = m_latest.find(Key(type, id));
  if (latest != m_latest.end() && !latest->second->m_waiters.empty()) {
    auto& waiters = latest->second->m_waiters;
    if (std::find(waiters.begin(), waiters.end(), request) != waiters.end()) {
      request->OnRequestDone(id);  // already waiting: the second ask ends here
      return;
    }
    try {
      waiters.push_back(request);
    } catch (const std::bad_alloc&) {
      request->OnResourceFailed(id, kResourceRequestFailed);
      request->OnRequestDone(id);
    }
    return;
  }
  // 3. A new file request.
  CFileRequest* fileRequest = new (std::nothrow) CFileRequest(this, table, id);
  bool linked = false;
  if (fileRequest) {
    try {
      fileRequest->m_waiters.push_back(request);
      m_latest[Key(type, id)] = fileRequest;
      Link(fileRequest);
      linked = true;
    } catch (const std::bad_alloc&) {
      linked = false;
    }
  }
  if (!linked) {
    delete fileRequest;
    request->OnResourceFailed(id, kResourceRequestFailed);
    request->OnRequestDone(id);
    return;
  }
  // May complete (and delete the file request) before it returns.
  m_fileManager->RequestFile(id, fileRequest);
}

void CResourceManager::Link(CFileRequest* request) {
  request->m_prev = m_pendingTail;
  request->m_next = nullptr;
  if (m_pendingTail)
    m_pendingTail->m_next = request;
  else
    m_pendingHead = request;
  m_pendingTail = request;
  ++m_pendingCount;
}

void CResourceManager::Unlink(CFileRequest* request) {
  if (request->m_prev)
    request->m_prev->m_next = request->m_next;
  else
    m_pendingHead = request->m_next;
  if (request->m_next)
    request->m_next->m_prev = request->m_prev;
  else
    m_pendingTail = request->m_prev;
  request->m_prev = request->m_next = nullptr;
  --m_pendingCount;
  const auto latest = m_latest.find(Key(request->m_table->GetType(), request->m_id));
  if (latest != m_latest.end() && latest->second == request) m_latest.erase(latest);
}

std::vector<DWORD> CResourceManager::Withdraw(int type, IResourceRequest* request) {
  std::vector<DWORD> ids;
  for (CFileRequest* pending = m_pendingHead; pending; pending = pending->m_next) {
    if (type >= 0 && pending->m_table->GetType() != type) continue;
    auto& waiters = pending->m_waiters;
    for (auto it = waiters.begin(); it != waiters.end();) {
      if (*it == request) {
        ids.push_back(pending->m_id);
        it = waiters.erase(it);
      } else {
        ++it;
      }
    }
    for (std::size_t i = pending->m_deliveryPos; i < pending->m_delivering.size(); ++i) {
      if (pending->m_delivering[i] == request) {
        ids.push_back(pending->m_id);
        pending->m_delivering[i] = nullptr;
      }
    }
  }
  return ids;
}

void CResourceManager::CancelRequest(IResourceRequest* request) {
  if (!request) return;
  for (DWORD id : Withdraw(-1, request)) request->OnRequestDone(id);
}

void CResourceManager::CancelTypeRequest(int type, IResourceRequest* request) {
  if (!request || !GetTable(type)) return;
  for (DWORD id : Withdraw(type, request)) request->OnRequestDone(id);
}

void CResourceManager::CancelAll() {
  std::vector<std::pair<IResourceRequest*, DWORD>> calls;
  for (CFileRequest* pending = m_pendingHead; pending; pending = pending->m_next) {
    for (IResourceRequest* request : pending->m_waiters) calls.emplace_back(request, pending->m_id);
    pending->m_waiters.clear();
    for (std::size_t i = pending->m_deliveryPos; i < pending->m_delivering.size(); ++i) {
      if (pending->m_delivering[i]) calls.emplace_back(pending->m_delivering[i], pending->m_id);
      pending->m_delivering[i] = nullptr;
    }
  }
  for (auto& [request, id] : calls) request->OnRequestDone(id);
}

void CResourceManager::ForgetRequest(IResourceRequest* request) {
  Withdraw(-1, request);
}

void CResourceManager::ForgetRequestEverywhere(IResourceRequest* request) {
  for (CResourceManager* manager : LiveManagers()) manager->ForgetRequest(request);
}
