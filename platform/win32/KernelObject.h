// Kernel objects of the Win32 stand-in and the process-wide handle table that
// names them. Internal to platform/win32.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/Kernel.h"

namespace win32::detail {

enum class ObjectKind { File, Find, Thread, Event, Mutex };

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  virtual ObjectKind Kind() const = 0;
};

// One blocked wait: the threads that change an object it waits on wake it
// through its own condition, so a change wakes only the waits on that object.
struct SyncWaiter : std::enable_shared_from_this<SyncWaiter> {
  std::condition_variable condition;  // waited on with SyncMutex()
};

// An object that waits can end on. Its signal state is read and changed only
// under SyncMutex(); whoever sets it calls WakeWaitersOf().
class Waitable : public KernelObject {
 public:
  // Whether a wait by thread `threadId` would be satisfied now. An object
  // shared with other processes may claim itself provisionally here.
  virtual bool IsSignalledFor(DWORD threadId) = 0;
  // Takes what a satisfied wait takes (an auto-reset event's signal, a
  // mutex's ownership). Answers true for a mutex that its owner abandoned
  // (the owning thread ended without releasing it).
  virtual bool Acquire(DWORD threadId) {
    (void)threadId;
    return false;
  }
  // Gives up a provisional claim when the wait did not take the object.
  virtual void Unclaim() {}
  // Whether the state can change without a notification of this process
  // (another process): waits then look again every few milliseconds.
  virtual bool NeedsPolling() const { return false; }

  // The waits blocked on this object now (under SyncMutex()).
  std::vector<SyncWaiter*> waiters;
};

// Whether this process may run on more than one processor: only then can a
// spinning thread see another one's change.
bool SpinningHelps();

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Takes `mutex` after a short spin: for locks held only for moments, where a
// thread that sleeps on the lock costs far more than the spin.
template <typename Mutex>
std::unique_lock<Mutex> LockSpinning(Mutex& mutex) {
  std::unique_lock lock(mutex, std::try_to_lock);
  if (lock.owns_lock()) return lock;
  if (SpinningHelps()) {
    for (int i = 0; i < 256; ++i) {
      CpuRelax();
      if (lock.try_lock()) return lock;
    }
  }
  lock.lock();
  return lock;
}

std::mutex& SyncMutex();
std::condition_variable& SyncCondition();
// SyncMutex() taken after a short spin: it is held only for moments, and a
// thread that sleeps on it costs far more than the spin.
std::unique_lock<std::mutex> LockSync();
// Wakes the threads waiting on SyncCondition() (the stand-in's own waits for
// a thread's start and resumption) and tells spinning waits to look again.
void NotifySyncWaiters();
// After a change of `object`'s signal state under `lock` (SyncMutex()): lets
// go of the lock and wakes the waits blocked on the object, so that they do
// not wake only to block on the lock still held.
void WakeWaitersOf(Waitable& object, std::unique_lock<std::mutex>& lock);
// The same for the waits of a list (gathered under the lock).
void WakeWaiters(const std::vector<SyncWaiter*>& list, std::unique_lock<std::mutex>& lock);

// Adds an object to the table and answers its new handle.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
// The object of a handle, or null (the last error is then ERROR_INVALID_HANDLE).
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupAs(HANDLE handle, ObjectKind kind) {
  std::shared_ptr<KernelObject> object = LookupHandle(handle);
  if (!object || object->Kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::static_pointer_cast<T>(object);
}
// Removes a handle; false when it was not in the table.
bool RemoveHandle(HANDLE handle);

// A name for an in-process table of named objects: "<kind>:<name>".
std::shared_ptr<KernelObject> FindNamedObject(const std::string& key);
void RegisterNamedObject(const std::string& key, const std::shared_ptr<KernelObject>& object);

// Tells the settle step (win32::SettleSince) that the calling thread, just
// started by this stand-in, runs until its first wait. Under SyncMutex().
void NoteThreadStarting(DWORD threadId);

// Translates errno to the closest Windows error code.
DWORD ErrorFromErrno(int error);

}  // namespace win32::detail
