#include <atomic>
#include <thread>
#include <vector>

#include "platform/win32/tests/UserTestSupport.h"

using namespace usertest;

namespace {

class MessageQueueTest : public UserTest {};

TEST_F(MessageQueueTest, MessagesPostedFromAnotherThreadArriveInOrder) {
  TestWindow w(0, WS_POPUP);
  constexpr int kCount = 500;
  std::thread poster([hwnd = w.get()] {
    for (int i = 0; i < kCount; ++i) PostMessageA(hwnd, WM_APP + 1, static_cast<WPARAM>(i), -i);
  });
  std::vector<int> got;
  MSG msg;
  // GetMessage blocks until the poster's messages come; no sleeping here.
  while (static_cast<int>(got.size()) < kCount && GetMessageA(&msg, w.get(), WM_APP + 1, WM_APP + 1) > 0) {
    EXPECT_EQ(msg.hwnd, w.get());
    EXPECT_EQ(msg.lParam, -static_cast<LPARAM>(msg.wParam));
    got.push_back(static_cast<int>(msg.wParam));
  }
  poster.join();
  ASSERT_EQ(static_cast<int>(got.size()), kCount);
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(got[i], i);
}

TEST_F(MessageQueueTest, ThreadMessagesAndQuitComeAfterPostedMessages) {
  TestWindow w(0, WS_POPUP);
  PostMessageA(w.get(), WM_USER + 1, 0, 0);
  PostQuitMessage(3);
  PostMessageA(w.get(), WM_USER + 2, 0, 0);
  DWORD self = GetWindowThreadProcessId(w.get(), nullptr);
  ASSERT_TRUE(PostThreadMessageA(self, WM_USER + 3, 0, 0));
  EXPECT_FALSE(PostThreadMessageA(0x7FFFFFF0, WM_USER, 0, 0));
  std::vector<UINT> order;
  MSG msg;
  BOOL r;
  while ((r = GetMessageA(&msg, nullptr, 0, 0)) > 0) order.push_back(msg.message);
  EXPECT_EQ(r, FALSE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);
  // The thread message (no window) is retrieved like the others.
  std::vector<UINT> mine;
  for (UINT m : order)
    if (m >= WM_USER) mine.push_back(m);
  EXPECT_EQ(mine, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
}

TEST_F(MessageQueueTest, PeekFiltersByRangeAndWindowAndCanLeaveMessages) {
  TestWindow a(0, WS_POPUP);
  TestWindow b(0, WS_POPUP);
  PumpAll();
  PostMessageA(a.get(), WM_USER + 10, 1, 0);
  PostMessageA(b.get(), WM_USER + 20, 2, 0);
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_USER + 30, WM_USER + 40, PM_REMOVE));
  ASSERT_TRUE(PeekMessageA(&msg, b.get(), 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_USER + 20u);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 15, WM_USER + 25, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 20u);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 10u);
  EXPECT_EQ(msg.hwnd, a.get());
  // Thread messages only (hwnd -1).
  PostMessageA(a.get(), WM_USER + 11, 0, 0);
  PostThreadMessageA(GetWindowThreadProcessId(a.get(), nullptr), WM_USER + 12, 0, 0);
  ASSERT_TRUE(PeekMessageA(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 12u);
  PumpAll();
}

// A window owned by a worker thread that pumps until told to stop.
class WorkerWindow {
 public:
  WorkerWindow() {
    m_thread = std::thread([this] {
      m_hwnd =
          CreateWindowExA(0, RecordingClass(), "worker", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
      m_ready = true;
      MSG msg;
      while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
      DestroyWindow(m_hwnd);
    });
    while (!m_ready) std::this_thread::yield();
  }
  ~WorkerWindow() {
    PostThreadMessageA(GetWindowThreadProcessId(m_hwnd, nullptr), WM_QUIT, 0, 0);
    m_thread.join();
  }
  HWND get() const { return m_hwnd; }

 private:
  std::thread m_thread;
  std::atomic<bool> m_ready{false};
  HWND m_hwnd = nullptr;
};

std::atomic<DWORD> g_handledOn{0};
HWND g_replyTo = nullptr;

LRESULT CALLBACK AnswerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER + 5) {
    g_handledOn = GetWindowThreadProcessId(hwnd, nullptr);
    // While the sender waits, it still answers messages sent to it.
    const LRESULT back = g_replyTo ? SendMessageA(g_replyTo, WM_USER + 6, 0, 0) : 0;
    return static_cast<LRESULT>(wParam * 2) + back;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK BackProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER + 6) return 1000;
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(MessageQueueTest, WindowsOfAnotherThreadAnswerSentMessagesFromThatThread) {
  WorkerWindow worker;
  // Only the owning thread may replace a window procedure.
  EXPECT_EQ(SetWindowLongPtrA(worker.get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AnswerProc)), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Text set and read through messages that the worker's procedure handles.
  EXPECT_TRUE(SetWindowTextA(worker.get(), "changed"));
  char text[16];
  EXPECT_EQ(SendMessageA(worker.get(), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text)), 7);
  EXPECT_STREQ(text, "changed");
  bool sawOnWorker = false;
  for (const Seen& s : Recorder::Get().Only({WM_SETTEXT}))
    if (s.hwnd == worker.get()) sawOnWorker = true;
  EXPECT_TRUE(sawOnWorker);
}

TEST_F(MessageQueueTest, SentMessagesNestAcrossThreads) {
  // A window of a worker thread whose procedure sends back to this thread.
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpszClassName = "AnswerClass";
  wc.lpfnWndProc = AnswerProc;
  RegisterClassExA(&wc);
  wc.lpszClassName = "BackClass2";
  wc.lpfnWndProc = BackProc;
  RegisterClassExA(&wc);
  g_replyTo = CreateWindowExA(0, "BackClass2", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  std::atomic<HWND> answer{nullptr};
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    answer = CreateWindowExA(0, "AnswerClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    MSG msg;
    while (!stop) {
      if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
      else
        WaitMessage();
    }
    DestroyWindow(answer);
  });
  while (!answer) std::this_thread::yield();
  g_handledOn = 0;
  EXPECT_EQ(SendMessageA(answer, WM_USER + 5, 21, 0), 1042);
  EXPECT_EQ(g_handledOn.load(), GetWindowThreadProcessId(answer, nullptr));
  EXPECT_NE(g_handledOn.load(), GetWindowThreadProcessId(g_replyTo, nullptr));
  DWORD_PTR result = 0;
  EXPECT_TRUE(SendMessageTimeoutA(answer, WM_USER + 5, 1, 0, SMTO_NORMAL, 5000, &result));
  EXPECT_EQ(result, 1002u);
  stop = true;
  PostMessageA(answer, WM_NULL, 0, 0);
  worker.join();
  DestroyWindow(g_replyTo);
  g_replyTo = nullptr;
}

TEST_F(MessageQueueTest, TranslateMessageMakesCharactersFromKeys) {
  TestWindow w;
  ASSERT_EQ(GetFocus(), w.get());
  win32::StartInputScriptText(
      "key A\n"
      "keydown VK_SHIFT\nkey A\nkey 1\nkeyup VK_SHIFT\n"
      "key VK_RETURN\nkey VK_LEFT\nchar z\n");
  PumpAll();
  std::vector<WPARAM> chars;
  for (const Seen& s : Recorder::Get().Only({WM_CHAR})) chars.push_back(s.wParam);
  EXPECT_EQ(chars, (std::vector<WPARAM>{'a', 'A', '!', '\r', 'z'}));
  // Key messages carry the repeat count, scan code and transition bits.
  auto keys = Recorder::Get().Only({WM_KEYDOWN, WM_KEYUP});
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(keys[0].msg, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(keys[0].wParam, static_cast<WPARAM>('A'));
  EXPECT_EQ(keys[0].lParam & 0xFFFF, 1);
  EXPECT_EQ((keys[0].lParam >> 16) & 0xFF, 30);  // scan code of A
  EXPECT_EQ((keys[0].lParam >> 30) & 3, 0);
  EXPECT_EQ(keys[1].msg, static_cast<UINT>(WM_KEYUP));
  EXPECT_EQ((static_cast<DWORD>(keys[1].lParam) >> 30) & 3, 3u);
  // The shift key arrives as the generic VK_SHIFT.
  EXPECT_EQ(keys[2].wParam, static_cast<WPARAM>(VK_SHIFT));
  // GetKeyState follows the messages already retrieved.
  EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
  EXPECT_EQ(GetKeyState('A') & 0x8000, 0);
}

TEST_F(MessageQueueTest, AutoRepeatSetsThePreviousStateBit) {
  TestWindow w;
  win32::StartInputScriptText("keydown VK_ESCAPE\nkeydown VK_ESCAPE\nkeyup VK_ESCAPE\n");
  MSG msg;
  std::vector<LPARAM> downs;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_KEYDOWN) {
      downs.push_back(msg.lParam);
      EXPECT_TRUE(GetKeyState(VK_ESCAPE) & 0x8000);
    }
    DispatchMessageA(&msg);
  }
  ASSERT_EQ(downs.size(), 2u);
  EXPECT_EQ((downs[0] >> 30) & 1, 0);
  EXPECT_EQ((downs[1] >> 30) & 1, 1);
  EXPECT_EQ(downs[1] & 0xFFFF, 1);
}

TEST_F(MessageQueueTest, AltKeysBecomeSystemKeysAndAltF4Closes) {
  TestWindow w;
  HWND hwnd = w.get();
  win32::StartInputScriptText("keydown VK_MENU\nkey F4\nkeyup VK_MENU\n");
  PumpAll();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(Recorder::Get().Messages({WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}),
            (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
  // Alt's release waits for a window to take it; without one it would stay
  // held for the rest of the process (every later key a system key).
  TestWindow next;
  PumpAll();
  EXPECT_FALSE(win32::IsInputScriptRunning());
  EXPECT_EQ(GetAsyncKeyState(VK_MENU) & 0x8000, 0);
  EXPECT_EQ(GetKeyState(VK_MENU) & 0x8000, 0);
}

// ---------------------------------------------------------------------------
// Timers on the manual clock.
// ---------------------------------------------------------------------------

std::vector<std::pair<UINT_PTR, DWORD>> g_timerCalls;
void CALLBACK OnTimer(HWND, UINT msg, UINT_PTR id, DWORD time) {
  EXPECT_EQ(msg, static_cast<UINT>(WM_TIMER));
  g_timerCalls.emplace_back(id, time);
}

TEST_F(MessageQueueTest, TimersFireFromTheProcessClockOncePerRetrieval) {
  TestWindow w(0, WS_POPUP);
  PumpAll();
  Recorder::Get().Clear();
  ASSERT_NE(SetTimer(w.get(), 20030114, 100, nullptr), 0u);
  m_clock.Advance(99);
  PumpAll();
  EXPECT_TRUE(Recorder::Get().Only({WM_TIMER}).empty());
  m_clock.Advance(1);
  PumpAll();
  auto timers = Recorder::Get().Only({WM_TIMER});
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers[0].wParam, 20030114u);
  // A late timer gives one message, not one per missed period.
  Recorder::Get().Clear();
  m_clock.Advance(1000);
  PumpAll();
  EXPECT_EQ(Recorder::Get().Only({WM_TIMER}).size(), 1u);
  // Peeking without removing leaves it due.
  m_clock.Advance(100);
  MSG msg;
  EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_TRUE(KillTimer(w.get(), 20030114));
  EXPECT_FALSE(KillTimer(w.get(), 20030114));
  m_clock.Advance(500);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST_F(MessageQueueTest, TimerProceduresRunFromDispatchAndShortIntervalsAreRaised) {
  g_timerCalls.clear();
  const UINT_PTR id = SetTimer(nullptr, 0, 1, OnTimer);
  ASSERT_NE(id, 0u);
  m_clock.Advance(5);
  PumpAll();
  EXPECT_TRUE(g_timerCalls.empty());  // raised to USER_TIMER_MINIMUM
  m_clock.Advance(5);
  PumpAll();
  ASSERT_EQ(g_timerCalls.size(), 1u);
  EXPECT_EQ(g_timerCalls[0].first, id);
  EXPECT_EQ(g_timerCalls[0].second, m_clock.Now());
  // A timer message of a killed timer no longer calls its procedure.
  m_clock.Advance(10);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  KillTimer(nullptr, id);
  DispatchMessageA(&msg);
  EXPECT_EQ(g_timerCalls.size(), 1u);
}

TEST_F(MessageQueueTest, TimersWorkAcrossTheClockWrap) {
  m_clock.Set(0xFFFFFFF0u);
  TestWindow w(0, WS_POPUP);
  PumpAll();
  Recorder::Get().Clear();
  SetTimer(w.get(), 1, 50, nullptr);
  m_clock.Advance(40);  // wraps past zero
  PumpAll();
  EXPECT_TRUE(Recorder::Get().Only({WM_TIMER}).empty());
  m_clock.Advance(10);
  PumpAll();
  EXPECT_EQ(Recorder::Get().Only({WM_TIMER}).size(), 1u);
}

}  // namespace

namespace {

// A thread of its own (with a fresh queue) for the message waits.
class MsgWaitTest : public UserTest {};

TEST_F(MsgWaitTest, WakesForObjectsAndForMessagesThatArriveWhileWaiting) {
  std::thread([] {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists and has been looked at
    // Nothing yet: a zero wait times out; bad arguments fail.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLEVENTS), WAIT_TIMEOUT);
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS, event);
    EXPECT_EQ(MsgWaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0, QS_ALLEVENTS), WAIT_FAILED);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 0, QS_ALLEVENTS, 0x100), WAIT_FAILED);
    // A signalled object answers its index.
    SetEvent(event);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLEVENTS), WAIT_OBJECT_0);
    // A message posted by another thread while this one waits answers count.
    const DWORD self = GetCurrentThreadId();
    std::thread poster([self] { PostThreadMessageA(self, WM_APP + 7, 1, 2); });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLEVENTS), WAIT_OBJECT_0 + 1);
    poster.join();
    // It was seen as new by the wait: a second wait without looking at the
    // queue does not wake for it again, unless asked for waiting input.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLEVENTS), WAIT_TIMEOUT);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 0, QS_ALLEVENTS, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0 + 1);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP + 7));
    // Kinds outside the mask do not wake it; those inside do.
    PostThreadMessageA(self, WM_APP + 8, 0, 0);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_KEY | QS_MOUSE), WAIT_TIMEOUT);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_POSTMESSAGE), WAIT_OBJECT_0);
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    // A due timer wakes a wait that includes QS_TIMER.
    win32::ManualTickSource clock(1000);
    win32::ScopedTickSource scoped(&clock);
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_TIMER), WAIT_TIMEOUT);
    clock.Advance(60);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_TIMER), WAIT_OBJECT_0);
    KillTimer(nullptr, timer);
    CloseHandle(event);
  }).join();
}

}  // namespace
