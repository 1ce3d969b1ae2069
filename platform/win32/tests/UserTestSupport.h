// Shared helpers of the window-manager tests: a window class whose
// procedure records every message, and a pump that drains the queue.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/win32/Sdl.h"
#include "platform/win32/Win32.h"

namespace usertest {

struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// Every message that reaches RecordingProc, in order, from any thread.
class Recorder {
 public:
  static Recorder& Get() {
    static Recorder r;
    return r;
  }
  void Add(const Seen& s) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seen.push_back(s);
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seen.clear();
  }
  std::vector<Seen> All() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
  }
  // The messages among `kinds`, in order.
  std::vector<Seen> Only(std::initializer_list<UINT> kinds) {
    std::vector<Seen> out;
    for (const Seen& s : All())
      if (std::find(kinds.begin(), kinds.end(), s.msg) != kinds.end()) out.push_back(s);
    return out;
  }
  std::vector<UINT> Messages(std::initializer_list<UINT> kinds) {
    std::vector<UINT> out;
    for (const Seen& s : Only(kinds)) out.push_back(s.msg);
    return out;
  }

 private:
  std::mutex m_mutex;
  std::vector<Seen> m_seen;
};

inline LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Recorder::Get().Add(Seen{hwnd, msg, wParam, lParam});
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Registers (once) a recording class with the given class style.
inline const char* RecordingClass(UINT style = 0) {
  const char* name = (style & CS_DBLCLKS) ? "UserTestDblClk" : "UserTestPlain";
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  if (GetClassInfoExA(nullptr, name, &wc)) return name;
  wc.style = style;
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = name;
  wc.cbWndExtra = 16;
  RegisterClassExA(&wc);
  return name;
}

// Retrieves, translates and dispatches everything that waits now.
inline int PumpAll(HWND filter = nullptr) {
  MSG msg;
  int n = 0;
  while (PeekMessageA(&msg, filter, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) break;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    ++n;
  }
  return n;
}

// A visible top-level window of the recording class, destroyed at scope end.
class TestWindow {
 public:
  explicit TestWindow(UINT classStyle = 0, DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE, int x = 100, int y = 100,
                      int w = 400, int h = 300) {
    m_hwnd = CreateWindowExA(0, RecordingClass(classStyle), "Test Window", style, x, y, w, h, nullptr, nullptr, nullptr,
                             nullptr);
  }
  ~TestWindow() {
    if (IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
    PumpAll();
  }
  HWND get() const { return m_hwnd; }

 private:
  HWND m_hwnd;
};

// Every test starts with a clock of its own and an empty record.
class UserTest : public ::testing::Test {
 protected:
  UserTest() : m_scope(&m_clock) {}
  void SetUp() override {
    win32::StopInputScript();
    PumpAll();
    Recorder::Get().Clear();
  }
  void TearDown() override {
    win32::StopInputScript();
    PumpAll();
  }
  win32::ManualTickSource m_clock{1000};
  win32::ScopedTickSource m_scope;
};

}  // namespace usertest
