#include "core/FileReadRequest.h"

#include <algorithm>
#include <new>
#include <string>

#include "core/DataFileReport.h"
#include "core/PackageFileManager.h"
#include "core/WinFile.h"

namespace {

// A resource pack that cannot be opened fails every resource it holds: it
// is named once on standard error, with what was found, rather than once
// per resource.
constexpr const char* kPackOpenFailure = "the resource pack could not be opened; its resources are missing";

}  // namespace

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

void CFileReadRequest::RecordList::Splice(RecordList& other) {
  if (!other.head) return;
  if (tail) {
    tail->next = other.head;
    other.head->prev = tail;
  } else {
    head = other.head;
  }
  tail = other.tail;
  other.head = other.tail = nullptr;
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
    m_channels.reserve(m_channels.size() + 1);
    m_ranges.reserve(m_ranges.size() + 1);
    auto channel = std::make_unique<Channel>();
    channel->records = std::make_unique<FileReadRecord[]>(m_channelSize);
    channel->size = m_channelSize;
    const ChannelRange range{reinterpret_cast<std::uintptr_t>(channel->records.get()), channel.get()};
    for (DWORD i = 0; i < m_channelSize; ++i) m_free.PushBack(&channel->records[i]);
    m_channels.push_back(std::move(channel));
    // Both vectors have room: nothing below throws.
    m_ranges.insert(std::upper_bound(m_ranges.begin(), m_ranges.end(), range,
                                     [](const ChannelRange& a, const ChannelRange& b) { return a.first < b.first; }),
                    range);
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
  m_workerBusy.store(false);  // a batch the ended worker left unfinished
  m_handOver.clear();
  // Taken out first, so that an owner's callback finds no channel to walk.
  std::vector<std::unique_ptr<Channel>> channels;
  channels.swap(m_channels);
  m_ranges.clear();
  m_queued = m_inFlight = m_finished = m_free = RecordList{};
  m_paths.clear();  // the records below let go of their paths with the channels
  m_lastPath = m_paths.end();
  for (auto& channel : channels) {
    for (DWORD i = 0; i < channel->size; ++i) {
      FileReadRecord& r = channel->records[i];
      IFileRequest* owner = r.owner;
      const DWORD key = r.key;
      const int state = r.state;
      r.owner = nullptr;
      r.key = kNoKey;
      r.state = kRecordFree;
      r.path = nullptr;
      r.block.Release();
      if (owner && state != kRecordCancelled && state != kRecordFree && state != kRecordDone) owner->OnRequestDone(key);
    }
  }
}

const std::string* CFileReadRequest::AcquirePath(LPCSTR path) {
  if (m_lastPath == m_paths.end() || m_lastPath->first != path) {
    try {
      m_lastPath = m_paths.try_emplace(path, 0).first;
    } catch (const std::bad_alloc&) {
      m_lastPath = m_paths.end();
      return nullptr;
    }
  }
  ++m_lastPath->second;
  return &m_lastPath->first;  // a node's key: it stays where it is while the entry lives
}

void CFileReadRequest::ReleasePath(const std::string* path) {
  if (!path) return;
  auto it = m_lastPath != m_paths.end() && &m_lastPath->first == path ? m_lastPath : m_paths.find(*path);
  if (it == m_paths.end() || --it->second != 0) return;
  if (it == m_lastPath) m_lastPath = m_paths.end();
  m_paths.erase(it);
}

BOOL CFileReadRequest::ReadPackedFile(LPCSTR packPath, LONG entry, DWORD key, IFileRequest* owner) {
  if (!m_thread || !packPath) return FALSE;
  if (m_free.Empty() && !AddChannel()) return FALSE;
  FileReadRecord* r = m_free.head;
  r->path = AcquirePath(packPath);
  if (!r->path) return FALSE;
  m_free.Remove(r);
  r->key = key;
  r->owner = owner;
  r->entry = entry;
  r->state = kRecordQueued;
  m_queued.PushBack(r);
  return TRUE;
}

bool CFileReadRequest::Owns(const FileReadRecord* r) const {
  const auto address = reinterpret_cast<std::uintptr_t>(r);
  auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), address,
                             [](std::uintptr_t a, const ChannelRange& range) { return a < range.first; });
  if (it == m_ranges.begin()) return false;
  --it;
  const std::uintptr_t offset = address - it->first;
  return offset < std::uintptr_t{it->channel->size} * sizeof(FileReadRecord) && offset % sizeof(FileReadRecord) == 0;
}

void CFileReadRequest::Recycle(FileReadRecord* r) {
  IFileRequest* owner = r->owner;
  const DWORD key = r->key;
  const bool notify = r->state != kRecordCancelled && owner != nullptr;
  r->key = kNoKey;
  r->owner = nullptr;
  ReleasePath(r->path);
  r->path = nullptr;
  r->block.Release();
  r->state = kRecordFree;
  m_free.PushBack(r);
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
  // The worker clears the flag after its last touch of the batch (and after
  // resetting the work event), so a clear flag means the batch is finished.
  return m_idleEvent && m_workerBusy.load(std::memory_order_acquire);
}

BOOL CFileReadRequest::WaitUntilWorkerIdle(DWORD milliseconds) const {
  if (!m_idleEvent) return TRUE;
  return WaitForSingleObject(m_idleEvent, milliseconds) == WAIT_OBJECT_0;
}

void CFileReadRequest::Update() {
  if (!m_thread) return;
  // 1. Recycle records whose completion was delivered. A delivered record has
  // no owner left, so recycling it calls nobody and the list stays as it is.
  for (FileReadRecord* r = m_finished.head; r;) {
    FileReadRecord* next = r->next;
    if (r->state == kRecordDone) {
      m_finished.Remove(r);
      Recycle(r);
    }
    r = next;
  }
  // 2. The worker still holds its batch.
  if (WorkerBusy()) return;

  EnterCriticalSection(&m_handOverLock);
  // 3. The worker has processed every in-flight record.
  m_finished.Splice(m_inFlight);
  m_handOver.clear();
  // 4. Hand over up to a batch of queued records.
  while (m_handOver.size() < m_batch) {
    FileReadRecord* r = m_queued.head;
    if (!r) break;
    m_queued.Remove(r);
    if (r->state == kRecordCancelled || r->key == kNoKey || !r->owner || r->owner->IsCancelled(r->key)) {
      Recycle(r);
      continue;
    }
    r->state = kRecordInFlight;
    m_inFlight.PushBack(r);
    m_handOver.push_back(r);
  }
  const bool handed = !m_handOver.empty();
  if (handed) m_postToWindow = m_window && IsWindow(m_window);
  LeaveCriticalSection(&m_handOverLock);
  // 5. Wake the worker.
  if (handed) {
    m_workerBusy.store(true, std::memory_order_relaxed);  // published by SetEvent
    ResetEvent(m_idleEvent);
    SetEvent(m_workEvent);
  }
}

BOOL CFileReadRequest::OnFileRequestDone(FileReadRecord* record, int code) {
  if (!m_thread || !record) return FALSE;
  if (!Owns(record) || (record->state != kRecordInFlight && record->state != kRecordCancelled)) return FALSE;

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

template <typename Match>
void CFileReadRequest::NotifyMatching(RecordList& list, Match match) {
  for (FileReadRecord* r = list.head; r; r = r->next)
    if (match(r)) NotifyAndMark(r);
}

BOOL CFileReadRequest::CancelKey(DWORD key) {
  for (FileReadRecord* r = m_queued.head; r;) {
    if (r->key != key) {
      r = r->next;
      continue;
    }
    m_queued.Remove(r);
    NotifyAndMark(r);
    Recycle(r);
    r = m_queued.head;  // restart: the callback may have changed the list
  }
  WaitUntilWorkerIdle(INFINITE);
  EnterCriticalSection(&m_handOverLock);
  const auto match = [key](const FileReadRecord* r) { return r->key == key && r->state != kRecordDone; };
  NotifyMatching(m_inFlight, match);
  NotifyMatching(m_finished, match);
  LeaveCriticalSection(&m_handOverLock);
  return TRUE;
}

BOOL CFileReadRequest::CancelOwner(IFileRequest* owner) {
  if (!owner) return TRUE;
  for (FileReadRecord* r = m_queued.head; r;) {
    if (r->owner != owner) {
      r = r->next;
      continue;
    }
    m_queued.Remove(r);
    NotifyAndMark(r);
    Recycle(r);
    r = m_queued.head;
  }
  WaitUntilWorkerIdle(INFINITE);
  EnterCriticalSection(&m_handOverLock);
  const auto match = [owner](const FileReadRecord* r) { return r->owner == owner; };
  NotifyMatching(m_finished, match);
  NotifyMatching(m_inFlight, match);
  LeaveCriticalSection(&m_handOverLock);
  return TRUE;
}

BOOL CFileReadRequest::CancelAll() {
  while (FileReadRecord* r = m_queued.head) {
    m_queued.Remove(r);
    Recycle(r);
  }
  WaitUntilWorkerIdle(INFINITE);
  EnterCriticalSection(&m_handOverLock);
  const auto all = [](const FileReadRecord*) { return true; };
  NotifyMatching(m_inFlight, all);
  NotifyMatching(m_finished, all);
  LeaveCriticalSection(&m_handOverLock);
  return TRUE;
}

BOOL CFileReadRequest::IsIdle() const {
  return m_queued.Empty() && m_inFlight.Empty() && m_finished.Empty();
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
    for (std::size_t at = 0; at < m_handOver.size(); ++at) ReadRecord(packs, at);
    packs.CloseIdle(kIdleCloseMilliseconds);
    ResetEvent(m_workEvent);
    m_workerBusy.store(false, std::memory_order_release);
    SetEvent(m_idleEvent);
  }
  packs.DeleteAll();
  return 0;
}

void CFileReadRequest::ReadRecord(CPackageFileManagerList& packs, std::size_t at) {
  FileReadRecord* r = m_handOver[at];
  IFileRequest* owner = r->owner;
  if (!owner || r->state != kRecordInFlight) {
    Post(r, kFileReadReadFailed);
    return;
  }
  if (r->entry == -1) {
    CWinFile file;
    if (!file.Open(r->path->c_str())) {
      Post(r, kFileReadOpenFailed);
      return;
    }
    const BOOL ok = owner->ReadData(r->key, &file, r->block);
    file.Close();
    Post(r, ok ? kFileReadOk : kFileReadReadFailed);
    return;
  }
  CPackageFileManager* pack = packs.Find(*r->path);
  if (!pack) {
    std::unique_ptr<CPackageFileManager> opened(new (std::nothrow) CPackageFileManager(kPackCacheCapacity));
    if (!opened || !opened->Open(r->path->c_str())) {
      if (opened) ReportDataFileFailureOnce(*r->path, kPackOpenFailure);
      Post(r, kFileReadOpenFailed);
      return;
    }
    pack = opened.get();
    packs.Add(std::move(opened));
  }
  // The batch's following records that read the next entries of the same
  // pack are read with this one, in one file read.
  const DWORD entry = static_cast<DWORD>(r->entry);
  if (!pack->IsInReadAhead(entry)) {
    DWORD run = 1;
    for (std::size_t next = at + 1; next < m_handOver.size(); ++next, ++run) {
      const FileReadRecord* n = m_handOver[next];
      if (n->entry < 0 || static_cast<DWORD>(n->entry) != entry + run || n->path != r->path) break;
    }
    if (run > 1) pack->ReadAhead(entry, run);
  }
  // The owner reads the entry into its block: the bytes are not copied
  // through the pack's cache first.
  CPackEntryFile file;
  if (!pack->OpenEntryFile(static_cast<DWORD>(r->entry), file) || file.GetLength() == 0) {
    Post(r, kFileReadReadFailed);
    return;
  }
  const BOOL ok = owner->ReadData(r->key, &file, r->block);
  Post(r, ok ? kFileReadOk : kFileReadReadFailed);
}

void CFileReadRequest::Post(FileReadRecord* r, int code) {
  // The window was checked once for the batch; a window destroyed since
  // makes the post fail on its own.
  if (m_postToWindow) PostMessageA(m_window, m_message, static_cast<WPARAM>(code), reinterpret_cast<LPARAM>(r));
}
