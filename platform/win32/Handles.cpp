// The process-wide handle table and the wait functions over it.
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "platform/win32/KernelObject.h"

namespace win32::detail {
namespace {

struct HandleTable {
  std::mutex mutex;
  std::map<ULONG_PTR, std::shared_ptr<KernelObject>> objects;
  // Handles count up and are never reused, so a stale handle fails instead
  // of reaching a newer object. Multiples of 4, as Windows hands them out.
  ULONG_PTR next = 0x1000;
  std::map<std::string, std::weak_ptr<KernelObject>> names;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // lives to the very end of the process
  return *table;
}

}  // namespace

std::mutex& SyncMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::condition_variable& SyncCondition() {
  static std::condition_variable* condition = new std::condition_variable;
  return *condition;
}

namespace {

// Counts the changes of signal states: a wait that spins before it sleeps
// watches it without the lock.
std::atomic<std::uint64_t> g_syncChanges{0};
// The number of waits blocked with an `or` condition (changed under the lock,
// read without it by NotifyWaiters).
std::atomic<int> g_conditionWaits{0};

// Whether this thread's recent spins saw a change in time. Spins that keep
// failing (the answering thread waits for this one's processor, or takes
// long) cost more than they save: they stop, with a try now and then.
struct SpinHistory {
  int failures = 0;
  unsigned skipped = 0;
  bool Worth() {
    if (failures < 2) return true;
    if (++skipped < 32) return false;
    skipped = 0;
    return true;
  }
  void Note(bool changed) {
    if (changed)
      failures = 0;
    else if (failures < 2)
      ++failures;
  }
};
thread_local SpinHistory t_spinHistory;

}  // namespace

// Spinning helps only when the thread that makes the change can run at the
// same time as the spinning one.
bool SpinningHelps() {
  static const bool helps = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 1;
  }();
  return helps;
}


std::unique_lock<std::mutex> LockSync() {
  return LockSpinning(SyncMutex());
}

void NotifySyncWaiters() {
  g_syncChanges.fetch_add(1, std::memory_order_release);
  SyncCondition().notify_all();
}

// Takes the waits of `list` to wake (under the lock), lets go of the lock,
// then wakes them. The references keep each wait's condition alive even when
// its thread has left the wait (on a time-out) meanwhile.
void WakeWaiters(const std::vector<SyncWaiter*>& list, std::unique_lock<std::mutex>& lock) {
  g_syncChanges.fetch_add(1, std::memory_order_release);
  constexpr std::size_t kKept = 8;
  std::shared_ptr<SyncWaiter> kept[kKept];
  const std::size_t count = list.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i < kKept)
      kept[i] = list[i]->shared_from_this();
    else
      list[i]->condition.notify_all();  // a rare crowd: woken under the lock
  }
  lock.unlock();
  for (std::size_t i = 0; i < count && i < kKept; ++i) kept[i]->condition.notify_all();
}

void WakeWaitersOf(Waitable& object, std::unique_lock<std::mutex>& lock) {
  WakeWaiters(object.waiters, lock);
}

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  const ULONG_PTR value = table.next;
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto it = table.objects.find(reinterpret_cast<ULONG_PTR>(handle));
  if (it == table.objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

bool RemoveHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> object;  // released outside the table's lock
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto it = table.objects.find(reinterpret_cast<ULONG_PTR>(handle));
  if (it == table.objects.end()) return false;
  object = std::move(it->second);
  table.objects.erase(it);
  return true;
}

std::shared_ptr<KernelObject> FindNamedObject(const std::string& key) {
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto it = table.names.find(key);
  if (it == table.names.end()) return nullptr;
  std::shared_ptr<KernelObject> object = it->second.lock();
  if (!object) table.names.erase(it);
  return object;
}

void RegisterNamedObject(const std::string& key, const std::shared_ptr<KernelObject>& object) {
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  table.names[key] = object;
}

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_INVALID_NAME;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EWOULDBLOCK:
      return ERROR_SHARING_VIOLATION;
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

}  // namespace win32::detail

using namespace win32::detail;

namespace {

constexpr ULONG_PTR kCurrentProcess = static_cast<ULONG_PTR>(-1);
constexpr ULONG_PTR kCurrentThread = static_cast<ULONG_PTR>(-2);

thread_local DWORD t_threadId = 0;

}  // namespace

HANDLE WINAPI GetCurrentProcess() {
  return reinterpret_cast<HANDLE>(kCurrentProcess);
}

HANDLE WINAPI GetCurrentThread() {
  return reinterpret_cast<HANDLE>(kCurrentThread);
}

DWORD WINAPI GetCurrentProcessId() {
  return static_cast<DWORD>(getpid());
}

DWORD WINAPI GetCurrentThreadId() {
  if (t_threadId == 0) t_threadId = static_cast<DWORD>(syscall(SYS_gettid));
  return t_threadId;
}

BOOL WINAPI CloseHandle(HANDLE handle) {
  const auto value = reinterpret_cast<ULONG_PTR>(handle);
  if (value == kCurrentProcess || value == kCurrentThread) return TRUE;  // pseudo handles close to nothing
  if (!RemoveHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

namespace {

// What the settle step knows of each thread that has waited: whether it is
// blocked in a wait now, on what, and the serial of its last return from a
// wait. Under SyncMutex().
struct WaitRecord {
  bool blocked = false;
  Waitable* const* objects = nullptr;
  DWORD count = 0;
  bool waitAll = false;
  const std::function<bool()>* ready = nullptr;
  std::uint64_t leftSerial = 0;
  bool fresh = false;  // started by this stand-in and not yet blocked in a wait
};

struct WaitRegistry {
  std::map<DWORD, WaitRecord> threads;
  std::uint64_t serial = 0;
  int settlers = 0;
  // Waits blocked with an `or` condition: the only ones NotifyWaiters has to
  // wake (a posted message would otherwise wake every thread waiting on an
  // event, only for it to sleep again).
  std::vector<SyncWaiter*> conditionWaiters;
  std::condition_variable settled;
};

WaitRegistry& Waits() {
  static WaitRegistry* registry = new WaitRegistry;
  return *registry;
}

// Removes the thread's record when the thread ends.
struct WaitRecordOwner {
  DWORD threadId = 0;
  WaitRecord* record = nullptr;  // the node of `threads`, which never moves
  ~WaitRecordOwner() {
    if (threadId == 0) return;
    std::lock_guard lock(SyncMutex());
    Waits().threads.erase(threadId);
    record = nullptr;
    if (Waits().settlers > 0) Waits().settled.notify_all();
  }
};
thread_local WaitRecordOwner t_waitRecordOwner;

WaitRecord& RecordOfThisThread(DWORD self) {
  WaitRecordOwner& owner = t_waitRecordOwner;
  if (!owner.record) {
    owner.threadId = self;
    owner.record = &Waits().threads[self];
  }
  return *owner.record;
}

void EraseOne(std::vector<SyncWaiter*>& list, SyncWaiter* waiter) {
  const auto it = std::find(list.begin(), list.end(), waiter);
  if (it != list.end()) list.erase(it);
}

// Whether a blocked wait could end now (objects shared with other
// processes are not looked at: reading them may claim them).
bool CouldProceed(const WaitRecord& record, DWORD threadId) {
  if (record.ready && *record.ready && (*record.ready)()) return true;
  if (!record.objects || record.count == 0) return false;
  const std::span<Waitable* const> objects(record.objects, record.count);
  if (record.waitAll) {
    for (Waitable* object : objects)
      if (object->NeedsPolling() || !object->IsSignalledFor(threadId)) return false;
    return true;
  }
  for (Waitable* object : objects)
    if (!object->NeedsPolling() && object->IsSignalledFor(threadId)) return true;
  return false;
}

}  // namespace

void win32::detail::NoteThreadStarting(DWORD threadId) {
  RecordOfThisThread(threadId).fresh = true;
}

namespace win32 {

std::uint64_t SettleMark() {
  std::lock_guard lock(SyncMutex());
  return Waits().serial;
}

bool SettleSince(std::uint64_t mark, DWORD maxMilliseconds) {
  const DWORD self = GetCurrentThreadId();
  WaitRegistry& waits = Waits();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMilliseconds);
  std::unique_lock lock(SyncMutex());
  ++waits.settlers;
  bool quiet = false;
  for (;;) {
    quiet = true;
    for (const auto& [threadId, record] : waits.threads) {
      if (threadId == self) continue;
      if (record.blocked ? CouldProceed(record, threadId) : (record.fresh || record.leftSerial > mark)) {
        quiet = false;
        break;
      }
    }
    if (quiet) break;
    if (waits.settled.wait_until(lock, deadline) == std::cv_status::timeout) {
      quiet = false;
      break;
    }
  }
  --waits.settlers;
  return quiet;
}

void NotifyWaiters() {
  // Read after the caller published what it announces (both in one total
  // order with the waits' count and look).
  if (g_conditionWaits.load() == 0) return;
  std::unique_lock lock = LockSync();
  if (!Waits().conditionWaiters.empty()) WakeWaiters(Waits().conditionWaiters, lock);
}

DWORD WaitForObjectsOr(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                       const std::function<bool()>& ready) {
  if (count > MAXIMUM_WAIT_OBJECTS || (count > 0 && handles == nullptr) || (count == 0 && !ready)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // Fixed arrays: a wait allocates nothing until it sleeps.
  std::array<std::shared_ptr<KernelObject>, MAXIMUM_WAIT_OBJECTS> keep;
  std::array<Waitable*, MAXIMUM_WAIT_OBJECTS> held{};
  const std::span<Waitable*> objects(held.data(), count);
  for (DWORD i = 0; i < count; ++i) {
    keep[i] = LookupHandle(handles[i]);
    const ObjectKind kind = keep[i] ? keep[i]->Kind() : ObjectKind::File;
    if (!keep[i] || kind == ObjectKind::File || kind == ObjectKind::Find) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects[i] = static_cast<Waitable*>(keep[i].get());
  }
  if (waitAll) {
    for (DWORD i = 0; i < count; ++i)
      for (DWORD j = i + 1; j < count; ++j)
        if (objects[i] == objects[j]) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
  }

  const DWORD self = GetCurrentThreadId();
  bool poll = false;
  // Every return from the wait counts as activity for the settle step.
  struct LeaveMark {
    WaitRecord* record = nullptr;
    ~LeaveMark() {
      record->blocked = false;
      record->leftSerial = ++Waits().serial;
    }
  };
  for (Waitable* object : objects) poll = poll || object->NeedsPolling();
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  std::unique_lock lock = LockSync();
  WaitRecord& record = RecordOfThisThread(self);
  record.objects = held.data();
  record.count = count;
  record.waitAll = waitAll != FALSE;
  record.ready = &ready;
  const LeaveMark leave{&record};  // destroyed before the lock is released
  constexpr auto kSpinTime = std::chrono::microseconds(50);
  auto spinUntil = Clock::time_point::min();
  std::shared_ptr<SyncWaiter> waiter;  // made when the wait first sleeps
  for (;;) {
    if (waitAll && count > 0) {
      bool all = true;
      for (DWORD i = 0; i < count && all; ++i) all = objects[i]->IsSignalledFor(self);
      if (all) {
        DWORD result = WAIT_OBJECT_0;
        for (DWORD i = 0; i < count; ++i)
          if (objects[i]->Acquire(self) && result == WAIT_OBJECT_0) result = WAIT_ABANDONED_0 + i;
        return result;
      }
      for (DWORD i = 0; i < count; ++i) objects[i]->Unclaim();
    } else {
      for (DWORD i = 0; i < count; ++i) {
        if (objects[i]->IsSignalledFor(self)) return (objects[i]->Acquire(self) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
      }
    }
    if (ready && ready()) return WAIT_OBJECT_0 + count;
    if (milliseconds == 0) return WAIT_TIMEOUT;
    const auto now = Clock::now();
    if (milliseconds != INFINITE && now >= deadline) {
      milliseconds = 0;  // one last look: the state may have changed just as the time ran out
      continue;
    }
    auto until = milliseconds == INFINITE ? Clock::time_point::max() : deadline;
    if (poll) until = std::min(until, now + std::chrono::milliseconds(5));
    // Before sleeping, watch for a change for a few microseconds without the
    // lock: a reply from another thread often comes that soon, and a sleep
    // and wake-up cost far more. Any change sends the loop back to look.
    if (spinUntil == Clock::time_point::min())
      spinUntil = poll || !SpinningHelps() || !t_spinHistory.Worth() ? now : now + kSpinTime;
    if (now < spinUntil) {
      const std::uint64_t seen = g_syncChanges.load(std::memory_order_acquire);
      lock.unlock();
      bool changed = false;
      for (unsigned i = 1; !changed; ++i) {
        if (i % 64 == 0 && Clock::now() >= std::min(spinUntil, until)) break;
        CpuRelax();
        changed = g_syncChanges.load(std::memory_order_acquire) != seen || (ready && ready());
      }
      lock = LockSync();
      t_spinHistory.Note(changed);
      if (!changed) spinUntil = now;  // nothing came: sleep after one more look
      continue;
    }
    record.blocked = true;
    record.fresh = false;
    if (Waits().settlers > 0) Waits().settled.notify_all();
    // Listed under the lock, with every object and `ready` looked at under
    // it just before: a change after that point finds this wait.
    if (!waiter) waiter = std::make_shared<SyncWaiter>();
    if (ready) {
      // Counted, then `ready` asked once more: a NotifyWaiters that found
      // no count came before this look, which then sees what it announced.
      Waits().conditionWaiters.push_back(waiter.get());
      g_conditionWaits.fetch_add(1);
      if (ready()) {
        EraseOne(Waits().conditionWaiters, waiter.get());
        g_conditionWaits.fetch_sub(1);
        record.blocked = false;
        return WAIT_OBJECT_0 + count;
      }
    }
    for (Waitable* object : objects) object->waiters.push_back(waiter.get());
    if (until == Clock::time_point::max())
      waiter->condition.wait(lock);
    else
      waiter->condition.wait_until(lock, until);
    for (Waitable* object : objects) EraseOne(object->waiters, waiter.get());
    if (ready) {
      EraseOne(Waits().conditionWaiters, waiter.get());
      g_conditionWaits.fetch_sub(1);
    }
    record.blocked = false;
  }
}

}  // namespace win32

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return win32::WaitForObjectsOr(1, &handle, FALSE, milliseconds, nullptr);
}

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  return win32::WaitForObjectsOr(count, handles, waitAll, milliseconds, nullptr);
}
