// A window and a message pump for tests of the file reader: completions are
// posted to a real window of the Win32 stand-in and delivered by pumping the
// test thread's queue; the test waits on the reader's idle signal, never on
// sleeps.
#pragma once

#include <gtest/gtest.h>

#include "core/FileReadRequest.h"
#include "platform/win32/Win32.h"

namespace coretest {

inline constexpr UINT kFileDoneMessage = WM_APP + 1;

class MessageWindow {
 public:
  MessageWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "qsb-core-test-window";
    RegisterClassA(&wc);  // fails harmlessly when already registered
    m_hwnd = CreateWindowExA(0, "qsb-core-test-window", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  }
  ~MessageWindow() {
    if (m_hwnd) DestroyWindow(m_hwnd);
  }
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;
  HWND Get() const { return m_hwnd; }

 private:
  HWND m_hwnd = nullptr;
};

// Delivers every completion waiting in this thread's queue; answers how many
// messages were handled and how many of those the reader accepted.
struct PumpResult {
  int messages = 0;
  int accepted = 0;
};
inline PumpResult Pump(CFileReadRequest& reader) {
  PumpResult result;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == kFileDoneMessage) {
      ++result.messages;
      if (reader.OnFileRequestDone(msg.lParam, msg.wParam)) ++result.accepted;
    } else {
      DispatchMessageA(&msg);
    }
  }
  return result;
}

// One idle pass: the pump, then wait for the worker to finish what it was
// given, then deliver its completions.
inline void Pass(CFileReadRequest& reader) {
  reader.Update();
  ASSERT_TRUE(reader.WaitUntilWorkerIdle(20000)) << "the reader thread did not finish its batch";
  Pump(reader);
}

// Idle passes until the reader holds nothing.
inline void Drain(CFileReadRequest& reader) {
  for (int i = 0; i < 10000 && !reader.IsIdle(); ++i) Pass(reader);
  ASSERT_TRUE(reader.IsIdle());
}

}  // namespace coretest
