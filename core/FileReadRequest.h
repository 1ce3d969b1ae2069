// CFileReadRequest: the asynchronous file reader. The main thread queues reads
// (a plain file, or one entry of a pack); once per idle pass Update hands a
// batch of them to a worker thread, which reads each file, lets the owner turn
// the bytes into a data block (on the worker thread) and posts the completion
// message to a window: wParam = completion code, lParam = the record. The main
// thread then delivers the result to the owner (OnFileRequestDone).
//
// Records are pooled in channels that are never freed while the service runs,
// so queueing does not allocate in the steady state. The records of every
// channel share one queue, one in-flight list, one finished list and one free
// list, so the main thread's pump touches only the records that move.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/DataBlock.h"
#include "core/FileRequest.h"
#include "platform/win32/Win32.h"

class CPackageFileManagerList;

// Record states.
enum EFileReadState : int {
  kRecordFree = 0,
  kRecordQueued = 1,
  kRecordInFlight = 2,  // handed to the worker, or read and waiting for its completion
  kRecordCancelled = 3,
  kRecordDone = 4,  // completion delivered, waiting to be recycled
};

// One cache line: the worker reads a record the main thread filled and the
// main thread reads back what the worker wrote, so each completion moves one
// line between the two threads, and neighbouring records never share one.
struct alignas(64) FileReadRecord {
  FileReadRecord* prev = nullptr;
  FileReadRecord* next = nullptr;
  IFileRequest* owner = nullptr;
  // The file's path, shared by every record that reads the same file (the
  // service's path table); null when cleared.
  const std::string* path = nullptr;
  CDataBlock block;
  DWORD key = 0xFFFFFFFF;  // -1 when cleared
  LONG entry = -1;         // -1 for a plain file, else the entry number (as 32 bits)
  int state = kRecordFree;
};

class CFileReadRequest {
 public:
  static constexpr DWORD kNoKey = 0xFFFFFFFF;
  static constexpr DWORD kIdleCloseMilliseconds = 600000;
  static constexpr DWORD kPackCacheCapacity = 20;

  CFileReadRequest();
  virtual ~CFileReadRequest();
  CFileReadRequest(const CFileReadRequest&) = delete;
  CFileReadRequest& operator=(const CFileReadRequest&) = delete;

  // Creates the first channel and the events and starts the worker thread at
  // below-normal priority. 1 on success.
  BOOL Start(HWND window, UINT message, DWORD batch, DWORD channelSize);
  // Ends the worker and frees everything; queued and undelivered requests get
  // OnRequestDone (unless cancelled). Completion messages still travelling are
  // ignored afterwards.
  void Stop();

  // Queue a read; 0 when no record is free and no channel can be added.
  BOOL ReadFile(LPCSTR path, DWORD key, IFileRequest* owner) { return ReadPackedFile(path, -1, key, owner); }
  BOOL ReadPackedFile(LPCSTR packPath, LONG entry, DWORD key, IFileRequest* owner);

  // The main-thread pump, once per idle pass.
  void Update();
  // Delivers one completion (the message's lParam and wParam) on the main
  // thread. 0 when the service is not running or the record is not one of
  // its own (a message left over from a stopped service), else 1.
  BOOL OnFileRequestDone(FileReadRecord* record, int code);
  BOOL OnFileRequestDone(LPARAM record, WPARAM code) {
    return OnFileRequestDone(reinterpret_cast<FileReadRecord*>(record), static_cast<int>(code));
  }

  BOOL CancelOwner(IFileRequest* owner);
  BOOL CancelKey(DWORD key);
  BOOL CancelAll();

  // True when no channel has a queued, in-flight or finished record.
  BOOL IsIdle() const;
  BOOL IsRunning() const { return m_thread != nullptr; }
  // Waits until the worker has finished the batch it was given (or holds
  // none); false on timeout.
  BOOL WaitUntilWorkerIdle(DWORD milliseconds) const;
  std::size_t GetChannelCount() const { return m_channels.size(); }

 protected:
  // The body of the worker thread.
  virtual DWORD WorkerLoop();

 private:
  struct RecordList {
    FileReadRecord* head = nullptr;
    FileReadRecord* tail = nullptr;
    void PushBack(FileReadRecord* r);
    void Remove(FileReadRecord* r);
    // Moves every record of `other` to the end of this list.
    void Splice(RecordList& other);
    bool Empty() const { return head == nullptr; }
  };
  // A block of records, never freed while the service runs.
  struct Channel {
    std::unique_ptr<FileReadRecord[]> records;
    DWORD size = 0;
  };
  // The address range of one channel's records, kept sorted by address so
  // that a completion finds its channel by binary search.
  struct ChannelRange {
    std::uintptr_t first;
    Channel* channel;
  };

  // The path table: one string per file that queued records read, with the
  // number of records that hold it (main thread only; the worker reads the
  // strings of its batch, which cannot go while the batch holds them).
  const std::string* AcquirePath(LPCSTR path);
  void ReleasePath(const std::string* path);

  static DWORD WINAPI ThreadProc(LPVOID self);
  bool AddChannel();
  bool WorkerBusy() const;
  // True when `r` is one of the records of a channel (not just an address
  // inside a channel's array).
  bool Owns(const FileReadRecord* r) const;
  void Recycle(FileReadRecord* r);
  void NotifyAndMark(FileReadRecord* r);
  // Reads the batch's record `at`.
  void ReadRecord(CPackageFileManagerList& packs, std::size_t at);
  void Post(FileReadRecord* r, int code);
  // Gives a cancel's callbacks to the records of `list` that `match` picks.
  template <typename Match>
  void NotifyMatching(RecordList& list, Match match);

  std::vector<std::unique_ptr<Channel>> m_channels;  // main thread only
  std::vector<ChannelRange> m_ranges;                // main thread only
  // The records by state, over every channel (main thread only; the worker
  // reads only the hand-over batch).
  RecordList m_queued, m_inFlight, m_finished, m_free;
  // Whether the completion window was alive when the current batch started.
  bool m_postToWindow = false;
  // The records of the current batch: written by the main thread while the
  // worker is idle, read by the worker while it is busy.
  std::vector<FileReadRecord*> m_handOver;
  std::unordered_map<std::string, std::size_t> m_paths;
  // The entry of the path queued last: a run of requests to one pack finds it
  // without hashing the path.
  std::unordered_map<std::string, std::size_t>::iterator m_lastPath = m_paths.end();
  DWORD m_batch = 0;
  DWORD m_channelSize = 0;
  HWND m_window = nullptr;
  UINT m_message = 0;
  HANDLE m_thread = nullptr;
  HANDLE m_quitEvent = nullptr;
  HANDLE m_workEvent = nullptr;  // set: the worker holds a batch
  HANDLE m_idleEvent = nullptr;  // set: the worker holds no batch
  // True from the hand-over of a batch until the worker has finished it (set
  // by the main thread, cleared by the worker just before the idle event):
  // the pump looks here instead of asking the idle event each pass.
  std::atomic<bool> m_workerBusy{false};
  CRITICAL_SECTION m_handOverLock;
};
