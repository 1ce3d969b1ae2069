#include "core/FileReadRequest.h"

#include <new>

#include "core/PackageFileManager.h"
#include "core/WinFile.h"
#include "core/WinMemFile.h"

// ---------------------------------------------------------------------------
// Record lists (intrusive, so that moving a record never allocates)

void CFileReadRequest::RecordList::PushBack(FileReadRecord* r) {
  r->next = nullptr;
  r->prev = tail;
  if (tail)
    tail->next = r;
  else
    head = r;
  tail = r;
}

void CFileReadRequest::RecordList::Remove(FileReadRecord* r) {
  if (r->prev)
    r->prev->next = r->next;
  else
    head = r->next;
  if (r->next)
    r->next->prev = r->prev;
  else
    tail = r->prev;
  r->prev = r->next = nullptr;
}

// ---------------------------------------------------------------------------

CFileReadRequest::CFileReadRequest() {
  InitializeCriticalSection(&m_handOverLock);
}

CFileReadRequest::~CFileReadRequest() {
  Stop();
  DeleteCriticalSection(&m_handOverLock);
}

bool CFileReadRequest::AddChannel() {
  try {
    auto channel = std::make_unique<Channel>();
    channel->records = std::make_unique<FileReadRecord[]>(m_channelSize);
    channel->size = m_channelSize;
    for (DWORD i = 0; i < m_channelSize; ++i) channel->free.PushBack(&channel->records[i]);
    m_channels.push_back(std::move(channel));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

BOOL CFileReadRequest::Start(HWND window, UINT message, DWORD batch, DWORD channelSize) {
  if (m_thread || batch == 0 || channelSize == 0) return FALSE;
  m_batch = batch;
  m_channelSize = channelSize;
  try {
    m_handOver.reserve(batch);
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  if (!AddChannel()) return FALSE;
  m_window = window;
  m_message = message;
  m_quitEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  m_workEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  m_idleEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  if (m_quitEvent && m_workEvent && m_idleEvent) {
    DWORD threadId = 0;
    m_thread = CreateThread(nullptr, 0, &CFileReadRequest::ThreadProc, this, 0, &threadId);
    if (m_thread) {
      SetThreadPriority(m_thread, THREAD_PRIORITY_BELOW_NORMAL);
      return TRUE;
    }
  }
  Stop();
  return FALSE;
}

void CFileReadRequest::Stop() {
  if (m_thread) {
    SetEvent(m_quitEvent);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
  }
  for (HANDLE* event : {&m_quitEvent, &m_workEvent, &m_idleEvent}) {
    if (*event) CloseHandle(*event);
    *event = nullptr;
  }
  m_handOver.clear();
  // Taken out first, so that an owner's callback finds no channel to walk.
  std::vector<std::unique_ptr<Channel>> channels;
  channels.swap(m_channels);
  for (auto& channel : channels) {
    for (DWORD i = 0; i < channel->size; ++i) {
      FileReadRecord& r = channel->records[i];
      IFileRequest* owner = r.owner;
      const DWORD key = r.key;
      const int state = r.state;
      r.owner = nullptr;
      r.key = kNoKey;
      r.state = kRecordFree;
      r.block.Release();
      if (owner && state != kRecordCancelled && state != kRecordFree && state != kRecordDone) owner->OnRequestDone(key);
    }
  }
}

BOOL CFileReadRequest::ReadPackedFile(LPCSTR packPath, LONG entry, DWORD key, IFileRequest* owner) {
  if (!m_thread || !packPath) return FALSE;
  Channel* target = nullptr;
  for (auto& channel : m_channels) {
    if (!channel->free.Empty()) {
      target = channel.get();
      break;
    }
  }
  if (!target) {
    if (!AddChannel()) return FALSE;
    target = m_channels.back().get();
  }
  FileReadRecord* r = target->free.head;
  try {
    r->path = packPath;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  target->free.Remove(r);
  r->key = key;
  r->owner = owner;
  r->entry = entry;
  r->state = kRecordQueued;
  target->queued.PushBack(r);
  return TRUE;
}

void CFileReadRequest::Recycle(Channel& channel, FileReadRecord* r) {
  IFileRequest* owner = r->owner;
  const DWORD key = r->key;
  const bool notify = r->state != kRecordCancelled && owner != nullptr;
  r->key = kNoKey;
  r->owner = nullptr;
  r->path.clear();
  r->block.Release();
  r->state = kRecordFree;
  channel.free.PushBack(r);
  if (notify) owner->OnRequestDone(key);
}

void CFileReadRequest::NotifyAndMark(FileReadRecord* r) {
  // A record whose completion was delivered (done) is left to be recycled.
  if (r->state == kRecordDone || r->state == kRecordCancelled) return;
  IFileRequest* owner = r->owner;
  const DWORD key = r->key;
  r->state = kRecordCancelled;
  r->key = kNoKey;
  r->owner = nullptr;
  if (owner) owner->OnRequestDone(key);
}

bool CFileReadRequest::WorkerBusy() const {
  // The idle event, not the work event, tells: the worker resets the work
  // event before it sets the idle event, so a set idle event means the batch
  // is finished and the work event is already clear.
  return m_idleEvent && WaitForSingleObject(m_idleEvent, 0) != WAIT_OBJECT_0;
}

BOOL CFileReadRequest::WaitUntilWorkerIdle(DWORD milliseconds) const {
  if (!m_idleEvent) return TRUE;
  return WaitForSingleObject(m_idleEvent, milliseconds) == WAIT_OBJECT_0;
}

void CFileReadRequest::Update() {
  if (!m_thread) return;
  // 1. Recycle records whose completion was delivered. Channels are walked by
  // index and lists re-read after every callback: an owner may queue or
  // cancel from inside one.
  for (std::size_t c = 0; c < m_channels.size(); ++c) {
    Channel& channel = *m_channels[c];
    for (FileReadRecord* r = channel.finished.head; r;) {
      FileReadRecord* next = r->next;
      if (r->state == kRecordDone) {
        channel.finished.Remove(r);
        Recycle(channel, r);
        next = channel.finished.head;  // restart: a callback may have changed the list
      }
      r = next;
    }
  }
  // 2. The worker still holds its batch.
  if (WorkerBusy()) return;

  EnterCriticalSection(&m_handOverLock);
  // 3. The worker has processed every in-flight record.
  for (auto& channel : m_channels) {
    while (FileReadRecord* r = channel->inFlight.head) {
      channel->inFlight.Remove(r);
      channel->finished.PushBack(r);
    }
  }
  m_handOver.clear();
  // 4. Hand over up to a batch of queued records.
  for (std::size_t c = 0; c < m_channels.size() && m_handOver.size() < m_batch; ++c) {
    while (m_handOver.size() < m_batch) {
      Channel& channel = *m_channels[c];
      FileReadRecord* r = channel.queued.head;
      if (!r) break;
      channel.queued.Remove(r);
      if (r->state == kRecordCancelled || r->key == kNoKey || !r->owner || r->owner->IsCancelled(r->key)) {
        Recycle(channel, r);
        continue;
      }
      r->state = kRecordInFlight;
      channel.inFlight.PushBack(r);
      m_handOver.push_back(r);
    }
  }
  const bool handed = !m_handOver.empty();
  LeaveCriticalSection(&m_handOverLock);
  // 5. Wake the worker.
  if (handed) {
    ResetEvent(m_idleEvent);
    SetEvent(m_workEvent);
  }
}

BOOL CFileReadRequest::OnFileRequestDone(FileReadRecord* record, int code) {
  if (!m_thread || !record) return FALSE;
  bool ours = false;
  for (const auto& channel : m_channels) ours = ours || channel->Owns(record);
  if (!ours || (record->state != kRecordInFlight && record->state != kRecordCancelled)) return FALSE;

  // The record is marked done before any callback runs, so that a cancel made
  // from inside a callback does not reach it a second time.
  const bool cancelled = record->state == kRecordCancelled;
  IFileRequest* owner = record->owner;
  const DWORD key = record->key;
  CDataBlock block = std::move(record->block);
  record->state = kRecordDone;
  record->key = kNoKey;
  record->owner = nullptr;
  if (!cancelled && owner) {
    if (key != kNoKey && !owner->IsCancelled(key)) {
      if (code != kFileReadOk)
        owner->OnFileFailed(key, code);
      else
        owner->OnFileLoaded(key, block);
    }
    block.Release();
    owner->OnRequestDone(key);
  }
  return TRUE;
}

BOOL CFileReadRequest::CancelKey(DWORD key) {
  for (std::size_t c = 0; c < m_channels.size(); ++c) {
    Channel& channel = *m_channels[c];
    for (FileReadRecord* r = channel.queued.head; r;) {
      if (r->key != key) {
        r = r->next;
        continue;
      }
      channel.queued.Remove(r);
      NotifyAndMark(r);
      Recycle(channel, r);
      r = channel.queued.head;  // restart: the callback may have changed the list
    }
  }
  WaitUntilWorkerIdle(INFINITE);
  EnterCriticalSection(&m_handOverLock);
  for (std::size_t c = 0; c < m_channels.size(); ++c) {
    for (RecordList* list : {&m_channels[c]->inFlight, &m_channels[c]->finished})
      for (FileReadRecord* r = list->head; r; r = r->next)
        if (r->key == key && r->state != kRecordDone) NotifyAndMark(r);
  }
  LeaveCriticalSection(&m_handOverLock);
  return TRUE;
}

BOOL CFileReadRequest::CancelOwner(IFileRequest* owner) {
  if (!owner) return TRUE;
  for (std::size_t c = 0; c < m_channels.size(); ++c) {
    Channel& channel = *m_channels[c];
    for (FileReadRecord* r = channel.queued.head; r;) {
      if (r->owner != owner) {
        r = r->next;
        continue;
      }
      channel.queued.Remove(r);
      NotifyAndMark(r);
      Recycle(channel, r);
      r = channel.queued.head;
    }
  }
  WaitUntilWorkerIdle(INFINITE);
  EnterCriticalSection(&m_handOverLock);
  for (std::size_t c = 0; c < m_channels.size(); ++c) {
    for (RecordList* list : {&m_channels[c]->finished, &m_channels[c]->inFlight})
      for (FileReadRecord* r = list->head; r; r = r->next)
        if (r->owner == owner) NotifyAndMark(r);
  }
  LeaveCriticalSection(&m_handOverLock);
  return TRUE;
}

BOOL CFileReadRequest::CancelAll() {
  for (std::size_t c = 0; c < m_channels.size(); ++c) {
    Channel& channel = *m_channels[c];
    while (FileReadRecord* r = channel.queued.head) {
      channel.queued.Remove(r);
      Recycle(channel, r);
    }
  }
  WaitUntilWorkerIdle(INFINITE);
  EnterCriticalSection(&m_handOverLock);
  for (std::size_t c = 0; c < m_channels.size(); ++c) {
    for (RecordList* list : {&m_channels[c]->inFlight, &m_channels[c]->finished})
      for (FileReadRecord* r = list->head; r; r = r->next) NotifyAndMark(r);
  }
  LeaveCriticalSection(&m_handOverLock);
  return TRUE;
}

BOOL CFileReadRequest::IsIdle() const {
  for (const auto& channel : m_channels)
    if (!channel->queued.Empty() || !channel->inFlight.Empty() || !channel->finished.Empty()) return FALSE;
  return TRUE;
}

// ---------------------------------------------------------------------------
// Worker thread

DWORD WINAPI CFileReadRequest::ThreadProc(LPVOID self) {
  return static_cast<CFileReadRequest*>(self)->WorkerLoop();
}

DWORD CFileReadRequest::WorkerLoop() {
  CPackageFileManagerList packs;
  const HANDLE events[2] = {m_quitEvent, m_workEvent};
  for (;;) {
    const DWORD woken = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (woken != WAIT_OBJECT_0 + 1) break;  // quit, or the wait failed
    // The batch belongs to this thread until the work event is reset.
    for (FileReadRecord* r : m_handOver) ReadRecord(packs, r);
    packs.CloseIdle(kIdleCloseMilliseconds);
    ResetEvent(m_workEvent);
    SetEvent(m_idleEvent);
  }
  packs.DeleteAll();
  return 0;
}

void CFileReadRequest::ReadRecord(CPackageFileManagerList& packs, FileReadRecord* r) {
  IFileRequest* owner = r->owner;
  if (!owner || r->state != kRecordInFlight) {
    Post(r, kFileReadReadFailed);
    return;
  }
  if (r->entry == -1) {
    CWinFile file;
    if (!file.Open(r->path.c_str())) {
      Post(r, kFileReadOpenFailed);
      return;
    }
    const BOOL ok = owner->ReadData(r->key, &file, r->block);
    file.Close();
    Post(r, ok ? kFileReadOk : kFileReadReadFailed);
    return;
  }
  CPackageFileManager* pack = packs.Find(r->path);
  if (!pack) {
    std::unique_ptr<CPackageFileManager> opened(new (std::nothrow) CPackageFileManager(kPackCacheCapacity));
    if (!opened || !opened->Open(r->path.c_str())) {
      Post(r, kFileReadOpenFailed);
      return;
    }
    pack = opened.get();
    packs.Add(std::move(opened));
  }
  CPackedDataRef ref;
  if (!pack->ReadEntry(static_cast<DWORD>(r->entry), ref) || ref.size == 0) {
    ref.Release();
    Post(r, kFileReadReadFailed);
    return;
  }
  BOOL ok;
  {
    CWinMemFile file(ref.bytes, ref.size);
    ok = owner->ReadData(r->key, &file, r->block);
  }
  ref.Release();
  Post(r, ok ? kFileReadOk : kFileReadReadFailed);
}

void CFileReadRequest::Post(FileReadRecord* r, int code) {
  if (m_window && IsWindow(m_window))
    PostMessageA(m_window, m_message, static_cast<WPARAM>(code), reinterpret_cast<LPARAM>(r));
}
