// Threads: creation, exit codes, priorities (as nice levels).
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/win32/KernelObject.h"
#include "platform/win32/ThreadCount.h"

using namespace win32::detail;

namespace {

// A thread started by CreateThread, shared between its handle and the running thread itself; waits
// on it complete once its start routine has ended.
class Thread final : public Waitable {
 public:
  // A suspended start holds the count at 1, so ThreadMain blocks until ResumeThread brings it to
  // 0.
  Thread(LPTHREAD_START_ROUTINE start, LPVOID parameter, bool suspended)
      : m_start(start), m_parameter(parameter), m_suspendCount(suspended ? 1 : 0) {}
  ObjectKind Kind() const override { return ObjectKind::Thread; }
  bool IsSignalledFor(DWORD) override { return m_finished; }

  LPTHREAD_START_ROUTINE m_start;
  LPVOID m_parameter;
  // Under SyncMutex():
  DWORD m_suspendCount;
  DWORD m_threadId = 0;
  bool m_finished = false;
  // Reads STILL_ACTIVE until FinishGuard stores the real code.
  DWORD m_exitCode = STILL_ACTIVE;
  int m_priority = THREAD_PRIORITY_NORMAL;
};

// The priority of a thread that this stand-in did not start (the main thread).
thread_local int t_foreignPriority = THREAD_PRIORITY_NORMAL;
// Null on threads not started by CreateThread; this is how the priority calls tell such a thread
// apart.
thread_local Thread* t_self = nullptr;
// Set by the start routine's return value or by ExitThread, then read by FinishGuard as the thread
// ends.
thread_local DWORD t_exitCode = 0;

// Threads started here whose start routine has not ended.
std::atomic<long> g_runningThreads{0};

// QSB_THREAD_REPORT=1: at its exit the process says on standard error how
// many of the threads it started are still running (tests of a clean
// shutdown read it).
struct ThreadExitReport {
  // Runs when static objects are destroyed at process exit; the environment is read only then.
  ~ThreadExitReport() {
    const char* wanted = std::getenv("QSB_THREAD_REPORT");
    if (wanted && std::strcmp(wanted, "1") == 0)
      std::fprintf(stderr, "win32: %ld threads still running at exit\n", g_runningThreads.load());
  }
} g_threadExitReport;

bool IsValidPriority(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
      return true;
    default:
      return false;
  }
}

// The nice level for a priority, relative to the process's own level.
int NiceFor(int priority) {
  // The process's nice level is sampled once, on the first call, and each priority is an offset
  // from it, clamped to -20..19: base 0 with THREAD_PRIORITY_HIGHEST gives -10, and base 10 with
  // THREAD_PRIORITY_IDLE gives 29, clamped to 19.
  static const int base = getpriority(PRIO_PROCESS, 0);
  int delta = 0;
  switch (priority) {
    case THREAD_PRIORITY_IDLE:
      delta = 19;
      break;
    case THREAD_PRIORITY_LOWEST:
      delta = 10;
      break;
    case THREAD_PRIORITY_BELOW_NORMAL:
      delta = 5;
      break;
    case THREAD_PRIORITY_ABOVE_NORMAL:
      delta = -5;
      break;
    case THREAD_PRIORITY_HIGHEST:
      delta = -10;
      break;
    case THREAD_PRIORITY_TIME_CRITICAL:
      delta = -15;
      break;
    default:
      break;
  }
  const int nice = base + delta;
  return nice < -20 ? -20 : (nice > 19 ? 19 : nice);
}

// Linux keeps a nice level per thread. Raising a thread above its level
// needs a privilege most users lack; the priority is then only recorded.
void ApplyPriority(DWORD threadId, int priority) {
  // A zero id means the thread has not published its id yet; the result of setpriority is not
  // checked.
  if (threadId != 0) setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), NiceFor(priority));
}

// Marks the thread finished however it ends (return or ExitThread).
struct FinishGuard {
  std::shared_ptr<Thread> thread;
  // Runs both on a normal return from the start routine and while ExitThread unwinds the stack.
  // The exit code and the finished flag are stored under the lock before waiters wake, so a waiter
  // sees both together.
  ~FinishGuard() {
    std::unique_lock lock = LockSync();
    thread->m_exitCode = t_exitCode;
    thread->m_finished = true;
    g_runningThreads.fetch_sub(1);
    WakeWaitersOf(*thread, lock);
  }
};

void* ThreadMain(void* arg) {
  // Takes ownership of the heap-held shared pointer that CreateThread passed in. The guard keeps
  // its own copy, so the heap copy is freed at once and the Thread lives as long as the guard.
  std::unique_ptr<std::shared_ptr<Thread>> owned(static_cast<std::shared_ptr<Thread>*>(arg));
  FinishGuard guard{*owned};
  owned.reset();
  Thread* self = guard.thread.get();
  t_self = self;
  int priority;
  {
    std::unique_lock lock(SyncMutex());
    // Publishing the id and notifying releases CreateThread, which waits for a non-zero id; the
    // thread then waits, under the same lock, for a zero suspend count.
    self->m_threadId = GetCurrentThreadId();
    NoteThreadStarting(self->m_threadId);
    NotifySyncWaiters();
    SyncCondition().wait(lock, [&] { return self->m_suspendCount == 0; });
    // Read after the suspension ends, so a priority set while the thread was suspended is the one
    // applied.
    priority = self->m_priority;
  }
  if (priority != THREAD_PRIORITY_NORMAL) ApplyPriority(self->m_threadId, priority);
  t_exitCode = self->m_start(self->m_parameter);
  return nullptr;
}

std::shared_ptr<Thread> ThreadOf(HANDLE handle) {
  return LookupAs<Thread>(handle, ObjectKind::Thread);
}

bool IsCurrentThreadPseudo(HANDLE handle) {
  return handle == GetCurrentThread();
}

}  // namespace

long win32::RunningThreadCount() {
  return g_runningThreads.load();
}

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE startAddress,
                           LPVOID parameter, DWORD creationFlags, LPDWORD threadId) {
  if (startAddress == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<Thread>(startAddress, parameter, (creationFlags & CREATE_SUSPENDED) != 0);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Detached, so nothing joins the thread; its end is seen through FinishGuard and the Thread
  // object.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stackSize != 0) {
    // A requested stack is raised to at least 64 KiB or PTHREAD_STACK_MIN, whichever is larger: a
    // request of 4096 becomes 65536 where PTHREAD_STACK_MIN is smaller.
    const SIZE_T minimum = PTHREAD_STACK_MIN > 65536 ? PTHREAD_STACK_MIN : 65536;
    pthread_attr_setstacksize(&attr, stackSize < minimum ? minimum : stackSize);
  }
  auto* arg = new std::shared_ptr<Thread>(thread);
  pthread_t id;
  // Counted before pthread_create, so a thread that ends at once cannot take the count below its
  // true value; undone when creation fails.
  g_runningThreads.fetch_add(1);
  const int error = pthread_create(&id, &attr, ThreadMain, arg);
  pthread_attr_destroy(&attr);
  if (error != 0) {
    g_runningThreads.fetch_sub(1);
    delete arg;
    SetLastError(error == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ErrorFromErrno(error));
    return nullptr;
  }
  HANDLE handle = InsertHandle(thread);
  std::unique_lock lock(SyncMutex());
  // Waits until the new thread has published its id, so the id returned is valid even for a
  // suspended thread.
  SyncCondition().wait(lock, [&] { return thread->m_threadId != 0; });
  if (threadId) *threadId = thread->m_threadId;
  return handle;
}

// Answers the count before the call, or -1 for a handle that is not a thread. A count of 0 stays
// 0, and only the step down to 0 wakes the waiting thread.
DWORD WINAPI ResumeThread(HANDLE handle) {
  auto thread = ThreadOf(handle);
  if (!thread) return static_cast<DWORD>(-1);
  std::lock_guard lock(SyncMutex());
  const DWORD previous = thread->m_suspendCount;
  if (previous > 0 && --thread->m_suspendCount == 0) NotifySyncWaiters();
  return previous;
}

void WINAPI ExitThread(DWORD exitCode) {
  // Stored first so that the guard, running during the unwind, records this code.
  t_exitCode = exitCode;
  pthread_exit(nullptr);  // unwinds the stack; the thread's guard records the code
}

BOOL WINAPI GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  auto thread = ThreadOf(handle);
  if (!thread || exitCode == nullptr) {
    // The last error is set here only for a valid thread with a null out pointer.
    if (thread) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(SyncMutex());
  *exitCode = thread->m_exitCode;
  return TRUE;
}

DWORD WINAPI GetThreadId(HANDLE handle) {
  // The current thread's pseudo handle is answered directly, without a table lookup.
  if (IsCurrentThreadPseudo(handle)) return GetCurrentThreadId();
  auto thread = ThreadOf(handle);
  if (!thread) return 0;
  std::lock_guard lock(SyncMutex());
  return thread->m_threadId;
}

BOOL WINAPI SetThreadPriority(HANDLE handle, int priority) {
  if (!IsValidPriority(priority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (IsCurrentThreadPseudo(handle)) {
    // For the current thread the priority is recorded and applied at once, since that thread is
    // running.
    if (t_self) {
      std::lock_guard lock(SyncMutex());
      t_self->m_priority = priority;
    } else {
      t_foreignPriority = priority;
    }
    ApplyPriority(GetCurrentThreadId(), priority);
    return TRUE;
  }
  auto thread = ThreadOf(handle);
  if (!thread) return FALSE;
  DWORD threadId;
  bool running;
  {
    std::lock_guard lock(SyncMutex());
    thread->m_priority = priority;
    threadId = thread->m_threadId;
    // A suspended thread applies its priority when it starts running.
    running = thread->m_suspendCount == 0 && !thread->m_finished;
  }
  if (running) ApplyPriority(threadId, priority);
  return TRUE;
}

int WINAPI GetThreadPriority(HANDLE handle) {
  if (IsCurrentThreadPseudo(handle)) {
    if (!t_self) return t_foreignPriority;
    std::lock_guard lock(SyncMutex());
    return t_self->m_priority;
  }
  auto thread = ThreadOf(handle);
  if (!thread) return THREAD_PRIORITY_ERROR_RETURN;
  std::lock_guard lock(SyncMutex());
  return thread->m_priority;
}

uintptr_t _beginthreadex(void* security, unsigned stackSize, _beginthreadex_proc_type startAddress, void* argList,
                         unsigned initFlag, unsigned* threadAddress) {
  // Guarantees that the DWORD id fits the caller's unsigned without loss.
  static_assert(sizeof(unsigned) == sizeof(DWORD));
  DWORD id = 0;
  HANDLE handle = CreateThread(static_cast<LPSECURITY_ATTRIBUTES>(security), stackSize,
                               reinterpret_cast<LPTHREAD_START_ROUTINE>(startAddress), argList, initFlag, &id);
  if (threadAddress) *threadAddress = id;
  return reinterpret_cast<uintptr_t>(handle);
}

void _endthreadex(unsigned exitCode) {
  ExitThread(exitCode);
}
