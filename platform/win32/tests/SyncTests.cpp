/*
 * Tests the emulated Win32 synchronization and thread calls: events, single and multiple waits,
 * threads with their exit codes and priorities, critical sections, interlocked operations,
 * mutexes, and the handle table they share. Most tests use threads of this process. The
 * named-mutex tests start the helper program win32_mutex_probe from the program's own folder and
 * read its exit status or printed lines, so they can see the same mutex from a second process.
 * RunProbe runs the helper to completion. Probe keeps it alive until its standard input closes, so
 * a test can act while the helper holds or owns the mutex.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/ThreadCount.h"
#include "platform/win32/Win32.h"

// Passed to posix_spawn so the probe runs with this process's environment.
extern char** environ;

namespace {

// A waiting time that is long for a machine but short for a test run: only
// used where the wait must end by a signal long before it, or to check that
// a wait does time out.
constexpr DWORD kGenerous = 10000;

TEST(Events, ManualResetReleasesEveryWaitUntilReset) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  // Created unsignalled, so a zero wait times out.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  // A manual-reset event stays signalled across any number of waits until ResetEvent.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(event));
}

TEST(Events, AutoResetReleasesOneWaitAndClears) {
  // Auto-reset and initially set: the first wait takes the signal, and the second finds it
  // cleared.
  HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  SetEvent(event);
  SetEvent(event);  // a second set of a set event adds nothing
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST(Events, AutoResetWakesExactlyOneOfTwoWaitingThreads) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<int> woken{0};
  auto waiter = [&] {
    // Counts only waits that ended by the event.
    if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) ++woken;
  };
  std::thread a(waiter), b(waiter);
  SetEvent(event);
  SetEvent(event);  // may merge with the first when nobody consumed it yet
  // Keep setting until both have gone: each set releases at most one.
  while (woken.load() < 2) {
    SetEvent(event);
    // Sleep(1) lets a released waiter run and count before the next set. The loop ends only once
    // both have counted.
    Sleep(1);
  }
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 2);
  CloseHandle(event);
}

TEST(Events, NamedEventsAreSharedInTheProcess) {
  // The process id keeps the name apart from other test processes.
  const std::string name = "qsb-test-event-" + std::to_string(GetCurrentProcessId());
  HANDLE first = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
  // The first create makes the event and sets the last error to ERROR_SUCCESS.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE second = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE third = OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str());
  ASSERT_NE(third, nullptr);
  SetEvent(first);
  // A set through the first handle is seen through the other two, since all three name one event.
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(third, 0), WAIT_OBJECT_0);
  for (HANDLE h : {first, second, third}) CloseHandle(h);
  // Closing every handle removes the name, so opening it fails with ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Waits, TimeoutsEndTheWait) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // With nothing set for 20 ms, the single wait, the wait for any and the wait for all each end by
  // timing out.
  EXPECT_EQ(WaitForSingleObject(event, 20), WAIT_TIMEOUT);
  HANDLE both[2] = {event, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 20), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), WAIT_TIMEOUT);
  CloseHandle(both[0]);
  CloseHandle(both[1]);
}

TEST(Waits, BadHandlesAndCountsFail) {
  // A made-up handle value fails the wait with ERROR_INVALID_HANDLE.
  HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x7FFF0));
  EXPECT_EQ(WaitForSingleObject(bogus, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  // A count of zero handles is refused.
  EXPECT_EQ(WaitForMultipleObjects(0, &event, FALSE, 0), WAIT_FAILED);
  // One more than MAXIMUM_WAIT_OBJECTS copies of one valid event are refused for their count
  // alone, with ERROR_INVALID_PARAMETER.
  std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, event);
  EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(many.size()), many.data(), FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(event);
}

TEST(Waits, AnyReportsTheLowestSignalledIndex) {
  HANDLE events[3];
  for (HANDLE& e : events) e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // Index 2 is set first, yet the wait reports index 1: the lowest signalled index wins, not the
  // earliest set.
  SetEvent(events[2]);
  SetEvent(events[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  // Only the reported auto-reset event was consumed.
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
  for (HANDLE e : events) CloseHandle(e);
}

TEST(Waits, AllTakesNothingUntilEveryObjectIsSignalled) {
  HANDLE autoEvent = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  HANDLE manualEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE both[2] = {autoEvent, manualEvent};
  // The auto-reset event starts set and the manual one clear, so the wait for all must time out.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  // The auto-reset event was not consumed by the failed wait-all.
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
  // Set again after the single wait took it, so the wait for all now waits only on manualEvent.
  SetEvent(autoEvent);
  std::thread setter([&] { SetEvent(manualEvent); });
  // Ends once the thread sets manualEvent, and then takes both.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, kGenerous), WAIT_OBJECT_0);
  setter.join();
  // The wait for all consumed the auto-reset event; the manual-reset one stays set.
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);
  CloseHandle(autoEvent);
  CloseHandle(manualEvent);
}

TEST(Waits, AnOrConditionEndsTheWait) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> flag{false};
  std::thread poster([&] {
    flag = true;
    // The flag is stored before NotifyWaiters, so a waiter woken to look again sees it true.
    win32::NotifyWaiters();
  });
  // The answer is WAIT_OBJECT_0 plus the handle count, here 1, meaning the condition ended the
  // wait and not the event.
  EXPECT_EQ(win32::WaitForObjectsOr(1, &event, FALSE, kGenerous, [&] { return flag.load(); }), WAIT_OBJECT_0 + 1);
  poster.join();
  CloseHandle(event);
}

// Two threads hand a turn back and forth through two auto-reset events. Some
// turns are answered at once and some after a pause, so that waits end both
// while still watching for the change and after going to sleep; every wait
// must end by its event, none by the time limit.
TEST(Waits, TurnsHandedBetweenTwoThreadsAreNeverLost) {
  HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  constexpr int kTurns = 600;
  std::atomic<int> answered{0};
  std::thread partner([&] {
    for (int turn = 0; turn < kTurns; ++turn) {
      // A timeout ends the partner early, which shows up as short counts below.
      if (WaitForSingleObject(ping, kGenerous) != WAIT_OBJECT_0) return;
      // Every 50th turn pauses 2 ms, so the main thread's wait for pong goes to sleep instead of
      // ending while it still watches for the change.
      if (turn % 50 == 0) Sleep(2);
      ++answered;
      SetEvent(pong);
    }
  });
  int ended = 0;
  for (int turn = 0; turn < kTurns; ++turn) {
    SetEvent(ping);
    // A timeout breaks the loop, and the count then shows it.
    if (WaitForSingleObject(pong, kGenerous) != WAIT_OBJECT_0) break;
    ++ended;
  }
  partner.join();
  EXPECT_EQ(ended, kTurns);
  EXPECT_EQ(answered.load(), kTurns);
  // Every signal was taken by exactly one wait.
  EXPECT_EQ(WaitForSingleObject(ping, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(pong, 0), WAIT_TIMEOUT);
  CloseHandle(ping);
  CloseHandle(pong);
}

// Changes of other objects wake a waiting thread only to look again: the
// wait ends by its own object, and takes nothing from the others.
TEST(Waits, OtherObjectsChangesDoNotEndAWait) {
  HANDLE mine = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE other = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<bool> waiting{false};
  DWORD result = WAIT_FAILED;
  std::thread waiter([&] {
    // Set just before the wait starts. The main thread waits only for this flag, so some toggles
    // below may come before the wait begins, which the test allows.
    waiting = true;
    result = WaitForSingleObject(mine, kGenerous);
  });
  while (!waiting.load()) Sleep(0);
  for (int i = 0; i < 20; ++i) {
    // Each set and reset of other only makes the waiter look at mine again.
    SetEvent(other);
    ResetEvent(other);
    // Sleep(i % 2) alternates 0 and 1 ms, so changes come both back to back and after a pause.
    Sleep(i % 2);
  }
  // other is left set so the final checks can show that the wait did not take it.
  SetEvent(other);
  SetEvent(mine);
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_OBJECT_0);  // still set: nobody took it
  EXPECT_EQ(WaitForSingleObject(mine, 0), WAIT_TIMEOUT);
  CloseHandle(mine);
  CloseHandle(other);
}

// A wait for all of three auto-reset events, set one at a time by another
// thread, ends once the last is set and takes all three.
TEST(Waits, AllOfSeveralEventsSetOneByOneFromAnotherThread) {
  HANDLE events[3];
  for (HANDLE& e : events) e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::thread setter([&] {
    for (int i = 0; i < 3; ++i) {
      // Each set comes about 1 ms after the last, so the wait sees partial sets before the third
      // one.
      Sleep(1);
      SetEvent(events[i]);
    }
  });
  EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, kGenerous), WAIT_OBJECT_0);
  setter.join();
  // A zero wait for any times out, showing that all three were consumed.
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
  for (HANDLE e : events) CloseHandle(e);
}

// Returns the pointer-sized parameter as the exit code: 42 passed as a pointer comes back as 42.
DWORD WINAPI ReturnParameter(LPVOID parameter) {
  return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(parameter));
}

// ExitThread ends the thread at once, so the exit code is 77 and the return of 1 is never reached.
DWORD WINAPI ExitEarly(LPVOID) {
  ExitThread(77);
  return 1;
}

// Exit code 5 when the event passed in as the parameter is signalled, 6 when the wait fails.
DWORD WINAPI WaitForEvent(LPVOID parameter) {
  return WaitForSingleObject(static_cast<HANDLE>(parameter), INFINITE) == WAIT_OBJECT_0 ? 5 : 6;
}

TEST(Threads, ExitCodesAndWaitsOnThreads) {
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<LPVOID>(42), 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  // The new thread has its own nonzero id, and GetThreadId below gives the same id back from the
  // handle.
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(GetThreadId(thread), id);
  CloseHandle(thread);

  thread = CreateThread(nullptr, 0, ExitEarly, nullptr, 0, nullptr);
  WaitForSingleObject(thread, INFINITE);
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 77u);
  CloseHandle(thread);
}

TEST(Threads, StillActiveUntilItEndsAndSuspendedUntilResumed) {
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Created suspended with a 64 KB stack, so its routine has not started.
  HANDLE thread = CreateThread(nullptr, 64 * 1024, WaitForEvent, go, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  // ResumeThread answers the suspend count before the call, which is 1 for a thread created
  // suspended.
  EXPECT_EQ(ResumeThread(thread), 1u);
  HANDLE objects[2] = {thread, go};
  // The thread cannot end before the event is set.
  EXPECT_EQ(WaitForMultipleObjects(1, objects, FALSE, 0), WAIT_TIMEOUT);
  SetEvent(go);
  // Waits for the thread's end and the event together. The event is already set, so only the
  // thread's end is awaited.
  EXPECT_EQ(WaitForMultipleObjects(2, objects, TRUE, INFINITE), WAIT_OBJECT_0);
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 5u);
  CloseHandle(thread);
  CloseHandle(go);
}

// The running count takes in a thread from its creation (suspended or
// not) until its start routine ends, whether its handle is open or not.
TEST(Threads, RunningCountFollowsTheStartRoutines) {
  const long before = win32::RunningThreadCount();
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE a = CreateThread(nullptr, 0, WaitForEvent, go, CREATE_SUSPENDED, nullptr);
  HANDLE b = CreateThread(nullptr, 0, WaitForEvent, go, 0, nullptr);
  ASSERT_TRUE(a && b);
  // Both count at once, the suspended one included, before either routine has run.
  EXPECT_EQ(win32::RunningThreadCount(), before + 2);
  EXPECT_EQ(ResumeThread(a), 1u);
  SetEvent(go);
  HANDLE both[2] = {a, b};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
  // Once both routines return, the count is back to the base while both handles are still open.
  EXPECT_EQ(win32::RunningThreadCount(), before);
  CloseHandle(a);
  CloseHandle(b);
  CloseHandle(go);
}

TEST(Threads, PrioritiesAreRecordedAndValidated) {
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, WaitForEvent, go, 0, nullptr);
  // A new thread starts at normal priority.
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL));  // recorded even when not granted
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_TIME_CRITICAL);
  // 3 is refused as a priority, with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(SetThreadPriority(thread, 3));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetEvent(go);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  CloseHandle(go);
  // A made-up handle answers THREAD_PRIORITY_ERROR_RETURN.
  EXPECT_EQ(GetThreadPriority(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x7FFF0))), THREAD_PRIORITY_ERROR_RETURN);
  // A thread not made by CreateThread, reached through the GetCurrentThread pseudo-handle, also
  // starts at normal priority and records a change.
  std::thread([] {
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_LOWEST);
  }).join();
}

// Reads the unsigned it is given and returns one more, so 9 gives exit code 10.
unsigned WINAPI RunTimeThread(void* parameter) {
  return *static_cast<unsigned*>(parameter) + 1;
}

TEST(Threads, BeginThreadExGivesAWaitableHandle) {
  unsigned value = 9, id = 0;
  // The integer _beginthreadex answers is cast to a HANDLE that works with WaitForSingleObject and
  // GetExitCodeThread.
  HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RunTimeThread, &value, 0, &id));
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  WaitForSingleObject(thread, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 10u);
  CloseHandle(thread);
}

TEST(CriticalSections, RecursiveAndExclusive) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EnterCriticalSection(&section);  // the owner enters again
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  // Two enters and one successful try leave RecursionCount at 3.
  EXPECT_EQ(section.RecursionCount, 3);
  bool otherGotIt = true;
  // Another thread's try fails without blocking while this thread holds the section.
  std::thread([&] { otherGotIt = TryEnterCriticalSection(&section) != FALSE; }).join();
  EXPECT_FALSE(otherGotIt);
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);
  std::thread([&] { otherGotIt = TryEnterCriticalSection(&section) != FALSE; }).join();
  EXPECT_FALSE(otherGotIt);  // still held once
  // The third leave balances the three entries and frees the section.
  LeaveCriticalSection(&section);
  std::thread([&] {
    otherGotIt = TryEnterCriticalSection(&section) != FALSE;
    // The other thread leaves what it took, so DeleteCriticalSection finds the section free.
    if (otherGotIt) LeaveCriticalSection(&section);
  }).join();
  EXPECT_TRUE(otherGotIt);
  DeleteCriticalSection(&section);
}

TEST(CriticalSections, ProtectACounterAcrossThreads) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        EnterCriticalSection(&section);
        ++counter;
        LeaveCriticalSection(&section);
      }
    });
  for (auto& t : threads) t.join();
  // 4 threads times 10000 increments gives 40000 only if no increment was lost.
  EXPECT_EQ(counter, 40000);
  DeleteCriticalSection(&section);
}

TEST(Interlocked, ReturnValuesFollowWindows) {
  LONG value = 5;
  // Increment and decrement return the new value; exchange, exchange-add and compare-exchange
  // return the old one. Trace: 5 goes to 6 and back to 5, exchange to 9 answers 5, and adding 3
  // answers 9 and leaves 12.
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&value, 3), 9);
  EXPECT_EQ(value, 12);
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 7), 12);  // no match: unchanged
  EXPECT_EQ(value, 12);
  // Comparand 12 matches, so 1 is stored and the old 12 is returned.
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 12), 12);
  EXPECT_EQ(value, 1);
  LONG shared = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) InterlockedIncrement(&shared);
    });
  for (auto& t : threads) t.join();
  // Only an atomic increment reaches 4 times 10000.
  EXPECT_EQ(shared, 40000);
}

TEST(Mutexes, OwnershipIsRecursiveAndExclusive) {
  HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
  ASSERT_NE(mutex, nullptr);
  // Created owned by this thread, so a wait by the same thread adds a second ownership.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // the owner again
  DWORD seen = 0;
  // Another thread's zero wait times out while this thread owns the mutex.
  std::thread([&] { seen = WaitForSingleObject(mutex, 0); }).join();
  EXPECT_EQ(seen, WAIT_TIMEOUT);
  std::thread([&] {
    // A release by a thread that does not own the mutex fails with ERROR_NOT_OWNER.
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  }).join();
  // Two releases undo the create and the wait; a third has nothing left to release.
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  std::thread([&] {
    // Once fully released, another thread can take the mutex.
    seen = WaitForSingleObject(mutex, kGenerous);
    ReleaseMutex(mutex);
  }).join();
  EXPECT_EQ(seen, WAIT_OBJECT_0);
  CloseHandle(mutex);
}

TEST(Mutexes, AThreadThatEndsOwningAMutexAbandonsIt) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  std::thread([&] {
    // This thread takes the mutex twice and ends without releasing it, which abandons it.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  }).join();
  HANDLE objects[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), mutex};
  // The mutex is at index 1, hence WAIT_ABANDONED_0 + 1; the event at index 0 is never set.
  EXPECT_EQ(WaitForMultipleObjects(2, objects, FALSE, kGenerous), WAIT_ABANDONED_0 + 1);
  EXPECT_TRUE(ReleaseMutex(mutex));  // owned once, like any acquisition
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // abandoned only once
  ReleaseMutex(mutex);
  CloseHandle(objects[0]);
  CloseHandle(mutex);
}

// A thread blocked on a mutex is woken when the owner ends without releasing
// it, and learns that the mutex was abandoned.
TEST(Mutexes, AWaitingThreadIsWokenWhenTheOwnerEnds) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  HANDLE owned = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE finish = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread owner([&] {
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    SetEvent(owned);
    WaitForSingleObject(finish, kGenerous);
  });
  // Waits until the owner thread holds the mutex before testing it.
  ASSERT_EQ(WaitForSingleObject(owned, kGenerous), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
  std::thread ender([&] {
    // The 2 ms pause lets the main thread block in its wait before the owner is told to end.
    Sleep(2);
    SetEvent(finish);
  });
  // The owner leaves its routine still holding the mutex, so the blocked wait ends with
  // WAIT_ABANDONED_0 and takes ownership.
  EXPECT_EQ(WaitForSingleObject(mutex, kGenerous), WAIT_ABANDONED_0);
  owner.join();
  ender.join();
  // Ownership gained through an abandoned wait is released like any other.
  EXPECT_TRUE(ReleaseMutex(mutex));
  for (HANDLE h : {mutex, owned, finish}) CloseHandle(h);
}

// Runs the probe program with two arguments; answers its exit status.
int RunProbe(const std::string& command, const std::string& name) {
  // The probe is found in the same folder as this test program.
  const std::string path = win32::ProgramFolder() + "win32_mutex_probe";
  char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(command.c_str()), const_cast<char*>(name.c_str()),
                  nullptr};
  pid_t pid = 0;
  // Answers -1 when the probe cannot start or does not exit normally; otherwise its exit status.
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string UniqueName(const char* what) {
  return std::string("QSB test ") + what + " " + std::to_string(GetCurrentProcessId());
}

TEST(Mutexes, NamedMutexIsSeenFromASecondProcess) {
  // The name holds spaces and a backslash; both processes must agree on it.
  const std::string name = UniqueName("mutex\\one");
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name.c_str()), nullptr);
  // Probe "open" exits 1 when no such mutex exists and 0 when one does.
  EXPECT_EQ(RunProbe("open", name), 1);

  HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(RunProbe("open", name), 0);
  EXPECT_EQ(RunProbe("create", name), 3);  // ERROR_ALREADY_EXISTS over there

  // In this process too: a second create and an open give the same mutex.
  HANDLE again = CreateMutexA(nullptr, TRUE, name.c_str());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE opened = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name.c_str());
  ASSERT_NE(opened, nullptr);
  CloseHandle(again);
  CloseHandle(opened);
  EXPECT_EQ(RunProbe("open", name), 0);

  CloseHandle(mutex);
  EXPECT_EQ(RunProbe("open", name), 1);  // gone with the last handle
  EXPECT_EQ(RunProbe("create", name), 0);
}

// A probe process that runs until its standard input closes.
class Probe {
 public:
  // Runs the probe with one pipe as its standard input and another as its standard output.
  Probe(const std::string& command, const std::string& name) {
    const std::string path = win32::ProgramFolder() + "win32_mutex_probe";
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the pipe ends are moved onto descriptors 0 and 1 and the parent's ends are
    // closed. If the child kept the write end of its own input open, closing m_toChild would never
    // give it end of file.
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(command.c_str()),
                    const_cast<char*>(name.c_str()), nullptr};
    // A failed spawn leaves m_pid at 0, so the destructor skips Finish.
    if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, environ) != 0) m_pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    // This process closes the child's ends, so Line sees end of file once the probe exits, and the
    // probe sees end of input once m_toChild closes.
    close(toChild[0]);
    close(fromChild[1]);
    m_toChild = toChild[1];
    m_fromChild = fromChild[0];
  }
  ~Probe() {
    if (m_pid) Finish();
  }
  // The first line the probe prints.
  std::string Line() {
    // Reads one byte at a time so nothing past the newline is consumed. It also stops at end of
    // file, answering whatever was read.
    std::string line;
    char c;
    while (read(m_fromChild, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Closes its input and answers its exit status.
  int Finish() {
    // Closing the input first is what lets the probe end; calling waitpid before it would block
    // forever.
    close(m_toChild);
    int status = 0;
    waitpid(m_pid, &status, 0);
    close(m_fromChild);
    // Cleared so the destructor does not finish a second time.
    m_pid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // 0 when no probe was started or it has already been finished.
  pid_t m_pid = 0;
  int m_toChild = -1;
  int m_fromChild = -1;
};

TEST(Mutexes, MutexHeldByASecondProcessExistsHere) {
  // Slashes and '..' in the name must still name one mutex in both processes.
  const std::string name = UniqueName("held/by ../other");
  Probe holder("hold", name);
  // The probe prints "ready" once it has the mutex open, so the calls below can find it.
  EXPECT_EQ(holder.Line(), "ready");
  HANDLE opened = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name.c_str());
  EXPECT_NE(opened, nullptr);
  HANDLE created = CreateMutexA(nullptr, FALSE, name.c_str());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(opened);
  CloseHandle(created);
  // This process closed its handles first, so finishing the probe closes the last handle and the
  // name disappears.
  EXPECT_EQ(holder.Finish(), 0);
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Mutexes, OwnershipOfANamedMutexSpansProcesses) {
  const std::string name = UniqueName("owned");
  HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());  // owned here from the start
  ASSERT_NE(mutex, nullptr);
  // Probe "own" waits for the mutex, which it cannot get until this process releases it.
  Probe owner("own", name);
  // The probe cannot own it before this process lets go.
  ASSERT_TRUE(ReleaseMutex(mutex));
  // The printed line confirms the probe now owns the mutex.
  EXPECT_EQ(owner.Line(), "owned");
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE both[2] = {mutex, event};
  // The wait for all, which includes an unset event, times out as well and takes nothing.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(owner.Finish(), 0);  // it releases and ends
  // Once the probe has released the mutex and ended, this process can take it.
  EXPECT_EQ(WaitForSingleObject(mutex, kGenerous), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(event);
  CloseHandle(mutex);
}

TEST(Handles, OneTableForEveryKind) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  // Events and mutexes come from one table, so handles of different kinds differ.
  EXPECT_NE(event, mutex);
  // The wrong kind is refused, not misused.
  EXPECT_FALSE(ReleaseMutex(event));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEvent(mutex));
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_TRUE(CloseHandle(mutex));
  EXPECT_FALSE(SetEvent(event));  // stale handles stay dead
  // Closing the current-thread pseudo-handle succeeds.
  EXPECT_TRUE(CloseHandle(GetCurrentThread()));
}

}  // namespace
