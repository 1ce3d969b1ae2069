/*
 * Tests the in-process COM class registry and the settle step that waits for woken threads. A
 * ThingFactory registered with win32::RegisterComClass makes reference-counted Thing objects
 * through CoCreateInstance, which needs COM initialised on the calling thread and fails for
 * unknown classes, contexts other than in-process, and a null output pointer. The settle tests
 * take a SettleMark before waking a worker by an event or a posted message, then expect
 * SettleSince to report that the worker has done its work and is waiting again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win32/Win32.h"

namespace {

// Two distinct class ids; only the first is ever registered.
const CLSID kTestClass = {0x51534200, 0x7E57, 0x0001, {'c', 'o', 'm', 't', 'e', 's', 't', 1}};
const CLSID kUnknownClass = {0x51534200, 0x7E57, 0x0002, {'c', 'o', 'm', 't', 'e', 's', 't', 2}};

// An object whose only interface is IUnknown, counted like any COM object.
class Thing final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown) {
      *object = this;
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override {
    const ULONG left = --references;
    if (left == 0) delete this;
    return left;
  }
  // Starts at 1 for the creator's reference; atomic so AddRef and Release on different threads do
  // not lose counts.
  std::atomic<ULONG> references{1};
};

class ThingFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The factory lives on the test's stack, so its count is fixed and Release never deletes it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    ++made;
    auto* thing = new Thing;
    // The new Thing holds 1; a successful QueryInterface raises that to 2 and the Release leaves
    // the caller owning the only reference, while a failed one drops it to 0 and deletes the
    // object.
    const HRESULT hr = thing->QueryInterface(riid, object);
    thing->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  int made = 0;
};

TEST(ComClasses, RegisteredUnknownAndThreadsWithoutCom) {
  ThingFactory factory;
  win32::RegisterComClass(kTestClass, &factory);
  void* object = nullptr;

  // A thread that never initialised COM cannot create objects.
  std::thread([&] {
    // Preset to a non-null value so the check below shows the failure clears the output.
    void* o = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &o), CO_E_NOTINITIALIZED);
    EXPECT_EQ(o, nullptr);
    EXPECT_FALSE(win32::ComInitializedOnThisThread());
  }).join();

  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  EXPECT_TRUE(win32::ComInitializedOnThisThread());
  ASSERT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), S_OK);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(factory.made, 1);
  // The caller held the only reference, so this Release frees the object.
  EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u);

  EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  // Only in-process servers exist here.
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);

  win32::UnregisterComClass(kTestClass);
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
  CoUninitialize();
  EXPECT_FALSE(win32::ComInitializedOnThisThread());
}

// The settle step returns once a thread woken by an event has done its work
// and waits again, with no sleep in the test.
TEST(Settle, WaitsForWokenThreadsToWaitAgain) {
  HANDLE wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE quit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  struct Shared {
    HANDLE handles[2];
    std::atomic<int> passes{0};
  } shared{{wake, quit}};
  HANDLE worker = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* s = static_cast<Shared*>(p);
        while (WaitForMultipleObjects(2, s->handles, FALSE, INFINITE) == WAIT_OBJECT_0) ++s->passes;
        return 0;
      },
      &shared, 0, nullptr);
  ASSERT_NE(worker, nullptr);
  std::atomic<int>& passes = shared.passes;
  // A thread started by the stand-in counts as running until its first wait.
  EXPECT_TRUE(win32::SettleSince(win32::SettleMark(), 10000));
  for (int i = 1; i <= 3; ++i) {
    // The mark is taken before waking, so the wake falls after it.
    const std::uint64_t mark = win32::SettleMark();
    SetEvent(wake);
    EXPECT_TRUE(win32::SettleSince(mark, 10000));
    // wake is auto-reset, so each SetEvent lets exactly one pass through.
    EXPECT_EQ(passes.load(), i);
  }
  SetEvent(quit);
  EXPECT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0);
  CloseHandle(worker);
  CloseHandle(wake);
  CloseHandle(quit);
}

// A thread woken by a posted message is waited for as well.
TEST(Settle, CoversThreadsWokenByMessages) {
  // Static so the captureless lambda, which must convert to a thread function pointer, can reach
  // it.
  static std::atomic<int> handled{0};
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD threadId = 0;
  HANDLE worker = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        MSG msg;
        // Peeking creates the thread's message queue; ready is set only afterwards, since
        // PostThreadMessageA to a thread without a queue fails.
        PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        SetEvent(static_cast<HANDLE>(p));
        for (;;) {
          MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLEVENTS);
          bool quit = false;
          // Drains every queued message before waiting again; WM_QUIT ends the thread once the
          // batch is done.
          while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
              quit = true;
            else
              ++handled;
          }
          if (quit) return 0;
        }
      },
      ready, 0, &threadId);
  ASSERT_NE(worker, nullptr);
  ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);  // its queue exists
  EXPECT_TRUE(win32::SettleSince(win32::SettleMark(), 10000));
  const std::uint64_t mark = win32::SettleMark();
  ASSERT_TRUE(PostThreadMessageA(threadId, WM_APP + 1, 0, 0));
  EXPECT_TRUE(win32::SettleSince(mark, 10000));
  EXPECT_EQ(handled.load(), 1);
  PostThreadMessageA(threadId, WM_QUIT, 0, 0);
  EXPECT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0);
  CloseHandle(worker);
  CloseHandle(ready);
}

}  // namespace
