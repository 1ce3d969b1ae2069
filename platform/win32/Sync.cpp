// Events, mutexes (named ones across processes), critical sections,
// interlocked operations and Sleep.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>

#include "platform/win32/KernelObject.h"
#include "platform/win32/StartupChecks.h"

using namespace win32::detail;

namespace {

// Waiting succeeds while m_signalled is set; an auto-reset event clears itself when a waiter takes
// it, while a manual one stays set until ResetEvent.
class Event final : public Waitable {
 public:
  Event(bool manual, bool initial) : m_manual(manual), m_signalled(initial) {}
  ObjectKind Kind() const override { return ObjectKind::Event; }
  bool IsSignalledFor(DWORD) override { return m_signalled; }
  bool Acquire(DWORD) override {
    if (!m_manual) m_signalled = false;
    // The answer tells whether the wait counts as abandoned, which an event never is.
    return false;
  }
  void Set(bool signalled) { m_signalled = signalled; }

 private:
  const bool m_manual;
  bool m_signalled;  // under SyncMutex()
};

// The folder of the presence files of named mutexes: private to the user.
std::string MutexFolder() {
  std::string base;
  // Falls back to /tmp/qsb-UID, so each user gets a folder of their own name even in a shared
  // /tmp.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    base = std::string(runtime) + "/qsb";
  } else {
    base = "/tmp/qsb-" + std::to_string(getuid());
  }
  // The result is ignored because an existing folder is fine; the lstat check below decides
  // whether it can be used.
  mkdir(base.c_str(), 0700);
  struct stat st {};
  // Refuse a folder that another user made (or a link planted in its place).
  if (lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return std::string();
  return base;
}

// Holds the folder's lock: presence checks and changes of every process
// happen one at a time.
class FolderLock {
 public:
  // flock blocks until other processes let go of the folder; when open fails, Held is false and
  // callers give up.
  explicit FolderLock(const std::string& folder) : m_fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (m_fd >= 0) flock(m_fd, LOCK_EX);
  }
  ~FolderLock() {
    if (m_fd >= 0) close(m_fd);  // closing releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd;
};

class Mutex;

// Every mutex of the process, under SyncMutex(): a thread that ends while it
// owns some abandons them.
std::set<Mutex*>& AllMutexes() {
  // Never freed, so no order of destruction at process exit can destroy the set while a thread's
  // OwnershipWatch still reaches it.
  static std::set<Mutex*>* all = new std::set<Mutex*>;
  return *all;
}

void AbandonMutexesOf(DWORD threadId);

// Lives in each thread that ever owned a mutex; at the thread's end it
// abandons what the thread still owns.
struct OwnershipWatch {
  ~OwnershipWatch() { AbandonMutexesOf(GetCurrentThreadId()); }
  // Does nothing, but referring to t_ownershipWatch makes sure the thread_local is constructed in
  // this thread, so its destructor runs when the thread ends.
  void Touch() {}
};
thread_local OwnershipWatch t_ownershipWatch;

class Mutex final : public Waitable {
 public:
  // A named mutex holds a shared lock on its name's presence file while this
  // object lives, and an exclusive lock on its owner file while a thread of
  // this process owns it (both -1 for an unnamed mutex).
  Mutex(std::string folder, std::string file, int presenceFd, int ownerFd)
      : m_folder(std::move(folder)), m_file(std::move(file)), m_presenceFd(presenceFd), m_ownerFd(ownerFd) {
    // Registration under SyncMutex keeps the set consistent with AbandonMutexesOf.
    std::lock_guard lock(SyncMutex());
    AllMutexes().insert(this);
  }
  ~Mutex() override {
    {
      std::lock_guard lock(SyncMutex());
      AllMutexes().erase(this);
    }
    // An unnamed mutex has no files.
    if (m_presenceFd < 0) return;
    FolderLock lock(m_folder);
    // The last holder anywhere removes the files.
    if (lock.Held() && flock(m_presenceFd, LOCK_EX | LOCK_NB) == 0) {
      unlink(m_file.c_str());
      unlink((m_file + ".owner").c_str());
    }
    close(m_presenceFd);
    close(m_ownerFd);
  }
  ObjectKind Kind() const override { return ObjectKind::Mutex; }
  // The state below is under SyncMutex().
  bool IsSignalledFor(DWORD threadId) override {
    // The owning thread may enter again (recursion).
    if (m_owner == threadId) return true;
    if (m_owner != 0) return false;
    // m_claimed means an earlier check already took the owner file's lock for this process, and it
    // is kept until Acquire or Unclaim.
    if (m_ownerFd < 0 || m_claimed) return true;
    // Owned by no thread here: free unless a thread of another process owns it.
    m_claimed = flock(m_ownerFd, LOCK_EX | LOCK_NB) == 0;
    return m_claimed;
  }
  bool Acquire(DWORD threadId) override {
    t_ownershipWatch.Touch();
    // Expects IsSignalledFor to have answered true for this thread just before, under the same
    // SyncMutex.
    m_owner = threadId;
    ++m_recursion;
    const bool abandoned = m_abandoned;
    m_abandoned = false;
    // Only the first acquirer after an abandonment sees true.
    return abandoned;
  }
  DWORD Owner() const { return m_owner; }
  // The owner ended without releasing it.
  void Abandon(DWORD threadId) {
    if (m_owner != threadId) return;
    m_owner = 0;
    m_recursion = 0;
    m_abandoned = true;
    // Also lets go of the owner file's lock, so other processes can take the mutex.
    Unclaim();
  }
  void Unclaim() override {
    // Drops a claim only while no thread owns the mutex: one that IsSignalledFor took without an
    // Acquire following, or one left when ownership ended.
    if (m_owner == 0 && m_claimed) {
      flock(m_ownerFd, LOCK_UN);
      m_claimed = false;
    }
  }
  bool NeedsPolling() const override { return m_ownerFd >= 0; }
  // Each Acquire needs its own Release; e.g. after two acquires one release leaves m_recursion 1
  // and the owner unchanged, and the file lock goes only at zero.
  bool Release(DWORD threadId) {
    if (m_owner != threadId || m_recursion == 0) return false;
    if (--m_recursion == 0) {
      m_owner = 0;
      Unclaim();
    }
    return true;
  }

 private:
  std::string m_folder;
  std::string m_file;
  int m_presenceFd;
  int m_ownerFd;
  DWORD m_owner = 0;
  DWORD m_recursion = 0;
  bool m_claimed = false;  // holds the owner file's lock
  bool m_abandoned = false;
};

void AbandonMutexesOf(DWORD threadId) {
  std::unique_lock lock = LockSync();
  std::vector<SyncWaiter*> woken;
  bool any = false;
  // Waiters of every mutex the ended thread owned are gathered and woken together, once.
  for (Mutex* mutex : AllMutexes()) {
    if (mutex->Owner() != threadId) continue;
    mutex->Abandon(threadId);
    woken.insert(woken.end(), mutex->waiters.begin(), mutex->waiters.end());
    any = true;
  }
  if (any) WakeWaiters(woken, lock);
}

// Creation and opening of named objects, one at a time in this process.
std::mutex& NamedObjectMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

enum class Presence { Created, Existed, Missing, Failed };

// Finds or makes the presence file of a name and takes a shared lock on it.
// With `create` false, a name that no process holds is Missing.
Presence AttachPresence(const std::string& folder, const std::string& file, bool create, int* fdOut, int* ownerFdOut) {
  // The folder lock is held for the whole attach, so the exclusive test and the unlinks below
  // cannot interleave with another process's attach or Mutex destructor.
  FolderLock lock(folder);
  if (!lock.Held()) return Presence::Failed;
  // O_NOFOLLOW refuses a link at the file's name; without create, a missing file gives ENOENT and
  // so Missing.
  const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
  if (fd < 0) return errno == ENOENT ? Presence::Missing : Presence::Failed;
  // The owner file is made whenever the presence file opened, even when only opening.
  const int ownerFd = open((file + ".owner").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_CREAT, 0600);
  if (ownerFd < 0) {
    close(fd);
    return Presence::Failed;
  }
  *ownerFdOut = ownerFd;
  // The exclusive try-lock succeeds only when no process holds the name, so a leftover file counts
  // as new.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // Nobody holds it: the name is new (or a stale file was left behind).
    if (!create) {
      unlink(file.c_str());
      unlink((file + ".owner").c_str());
      close(fd);
      close(ownerFd);
      return Presence::Missing;
    }
    // Turns the lock into a shared one, so other processes can attach too.
    flock(fd, LOCK_SH);
    *fdOut = fd;
    return Presence::Created;
  }
  if (flock(fd, LOCK_SH) != 0) {
    close(fd);
    close(ownerFd);
    return Presence::Failed;
  }
  *fdOut = fd;
  return Presence::Existed;
}

HANDLE OpenOrCreateMutex(LPCSTR name, bool create, BOOL initialOwner) {
  // An empty or null name makes an unnamed mutex; OpenMutexA without a name fails.
  if (name == nullptr || name[0] == '\0') {
    if (!create) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto mutex = std::make_shared<Mutex>(std::string(), std::string(), -1, -1);
    if (initialOwner) {
      std::lock_guard lock(SyncMutex());
      mutex->Acquire(GetCurrentThreadId());
    }
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(mutex);
  }
  std::lock_guard creation(NamedObjectMutex());
  const std::string key = std::string("object:") + name;
  // A name already known in this process gives a new handle to the same object without touching
  // files; a name used by another kind of object fails.
  if (std::shared_ptr<KernelObject> existing = FindNamedObject(key)) {
    if (existing->Kind() != ObjectKind::Mutex) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    HANDLE handle = InsertHandle(existing);
    SetLastError(create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
  }
  const std::string folder = MutexFolder();
  if (folder.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const std::string file = folder + "/" + win32::SafeFileNameComponent(name) + ".mutex";
  int fd = -1, ownerFd = -1;
  const Presence presence = AttachPresence(folder, file, create, &fd, &ownerFd);
  if (presence == Presence::Missing) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (presence == Presence::Failed) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto mutex = std::make_shared<Mutex>(folder, file, fd, ownerFd);
  // Initial ownership is taken only for a name this call created; IsSignalledFor claims the owner
  // file's lock first, and when that fails the mutex is returned unowned.
  if (create && presence == Presence::Created && initialOwner) {
    std::lock_guard lock(SyncMutex());
    if (mutex->IsSignalledFor(GetCurrentThreadId())) mutex->Acquire(GetCurrentThreadId());
  }
  RegisterNamedObject(key, mutex);
  HANDLE handle = InsertHandle(mutex);
  // Only CreateMutexA that found the name held by another process reports ERROR_ALREADY_EXISTS
  // here.
  SetLastError(create && presence == Presence::Existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

struct CriticalSectionLock {
  std::recursive_mutex mutex;
};

CriticalSectionLock* LockOf(LPCRITICAL_SECTION section) {
  // DebugInfo holds the CriticalSectionLock pointer set by InitializeCriticalSection and freed by
  // DeleteCriticalSection.
  return static_cast<CriticalSectionLock*>(section->DebugInfo);
}

void NoteEntered(LPCRITICAL_SECTION section) {
  // Runs after the lock is taken, so only the owner changes these fields; the owner is recorded on
  // first entry only.
  if (section->RecursionCount++ == 0)
    section->OwningThread = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId()));
}

}  // namespace

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
  // Named events live only in this process's registry, with no file behind them.
  if (name == nullptr || name[0] == '\0') {
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
  }
  std::lock_guard creation(NamedObjectMutex());
  const std::string key = std::string("object:") + name;
  if (std::shared_ptr<KernelObject> existing = FindNamedObject(key)) {
    if (existing->Kind() != ObjectKind::Event) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    HANDLE handle = InsertHandle(existing);
    // An existing event keeps its own mode and state; this call's manualReset and initialState are
    // ignored.
    SetLastError(ERROR_ALREADY_EXISTS);
    return handle;
  }
  auto event = std::make_shared<Event>(manualReset != FALSE, initialState != FALSE);
  RegisterNamedObject(key, event);
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(event);
}

HANDLE WINAPI OpenEventA(DWORD, BOOL, LPCSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard creation(NamedObjectMutex());
  std::shared_ptr<KernelObject> existing = FindNamedObject(std::string("object:") + name);
  if (!existing || existing->Kind() != ObjectKind::Event) {
    SetLastError(existing ? ERROR_INVALID_HANDLE : ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return InsertHandle(existing);
}

static BOOL SetEventState(HANDLE handle, bool signalled) {
  auto event = LookupAs<Event>(handle, ObjectKind::Event);
  if (!event) return FALSE;
  std::unique_lock lock = LockSync();
  event->Set(signalled);
  // Only setting wakes waiters; a reset has none to wake.
  if (signalled) WakeWaitersOf(*event, lock);
  return TRUE;
}

BOOL WINAPI SetEvent(HANDLE event) {
  return SetEventState(event, true);
}

BOOL WINAPI ResetEvent(HANDLE event) {
  return SetEventState(event, false);
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
  return OpenOrCreateMutex(name, true, initialOwner);
}

HANDLE WINAPI OpenMutexA(DWORD, BOOL, LPCSTR name) {
  return OpenOrCreateMutex(name, false, FALSE);
}

BOOL WINAPI ReleaseMutex(HANDLE handle) {
  auto mutex = LookupAs<Mutex>(handle, ObjectKind::Mutex);
  if (!mutex) return FALSE;
  std::unique_lock lock = LockSync();
  if (!mutex->Release(GetCurrentThreadId())) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  WakeWaitersOf(*mutex, lock);
  return TRUE;
}

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) {
  section->DebugInfo = new CriticalSectionLock;
  // These fields are set to the unlocked values; this file reads only DebugInfo, RecursionCount
  // and OwningThread.
  section->LockCount = -1;
  section->RecursionCount = 0;
  section->OwningThread = nullptr;
  section->LockSemaphore = nullptr;
  section->SpinCount = 0;
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
  InitializeCriticalSection(section);
  section->SpinCount = spinCount;
  return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) {
  LockOf(section)->mutex.lock();
  NoteEntered(section);
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  if (!LockOf(section)->mutex.try_lock()) return FALSE;
  NoteEntered(section);
  return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) {
  // The count and owner are updated before unlocking, while the lock is still held.
  if (--section->RecursionCount == 0) section->OwningThread = nullptr;
  LockOf(section)->mutex.unlock();
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) {
  delete LockOf(section);
  section->DebugInfo = nullptr;
}

LONG WINAPI InterlockedIncrement(LONG volatile* addend) {
  return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedDecrement(LONG volatile* addend) {
  return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedExchangeAdd(LONG volatile* addend, LONG value) {
  // Answers the value before the addition, e.g. 5 plus 3 answers 5 and leaves 8.
  return __atomic_fetch_add(addend, value, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comperand) {
  // On failure the builtin writes the value found into comperand; on success comperand already
  // equals it.
  __atomic_compare_exchange_n(destination, &comperand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comperand;  // the value found, whether or not it was replaced
}

PVOID WINAPI InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

PVOID WINAPI InterlockedCompareExchangePointer(PVOID volatile* destination, PVOID exchange, PVOID comperand) {
  __atomic_compare_exchange_n(destination, &comperand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comperand;
}

void WINAPI Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    // Sleep(0) just gives up the rest of the time slice.
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    // Never returns; pause comes back after each signal handler and the loop waits again.
    for (;;) pause();
  }
  // e.g. 2500 ms becomes {2 s, 500000000 ns}.
  timespec rest{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep leaves the remaining time in rest, so after a signal only the rest is slept.
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

namespace win32 {

// Builds the same path OpenOrCreateMutex uses, without creating or locking the file.
std::string NamedMutexFile(const char* name) {
  if (name == nullptr || name[0] == '\0') return std::string();
  const std::string folder = MutexFolder();
  return folder.empty() ? std::string() : folder + "/" + SafeFileNameComponent(name) + ".mutex";
}

}  // namespace win32
