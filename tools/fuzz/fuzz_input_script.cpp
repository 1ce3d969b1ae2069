// The input script (QSB_INPUT_SCRIPT, "Scripted input" in the README): its
// text parsed into timed events and replayed as the program receives them:
// a visible top-level window of a class that takes double clicks is in the
// foreground (headless), the script runs on a manual clock moved a frame
// at a time and then in growing steps, and each round the window's message
// queue is pumped as the program's frame loop pumps it, so every due event
// becomes keyboard, character, mouse and wheel input of the window (or a
// close, an activation change, an answer for a message box). The window is
// made again when a close destroyed it; the clock stays the process's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/win32/Sdl.h"
#include "platform/win32/Win32.h"
#include "tools/fuzz/FuzzSupport.h"

namespace {

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND MakeWindow() {
  static const char* kClass = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = WindowProc;
    wc.lpszClassName = "FuzzInputScript";
    RegisterClassExA(&wc);
    return "FuzzInputScript";
  }();
  return CreateWindowExA(0, kClass, "input script", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 640, 480, nullptr,
                         nullptr, nullptr, nullptr);
}

void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// The clock steps between rounds: a second of frames, then growing steps
// up to a day (the longest wait a line may ask for).
DWORD Step(int round) {
  if (round < 60) return 16;
  static constexpr DWORD kSteps[] = {1000, 10000, 100000, 1000000, 10000000, 86400000};
  const int k = round - 60;
  return kSteps[k < 6 ? k : 5];
}

constexpr int kRounds = 90;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QSB_HEADLESS", "1", 0);
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  static win32::ManualTickSource* clock = [] {
    auto* made = new win32::ManualTickSource(1000);
    win32::SetTickSource(made);
    return made;
  }();
  static HWND window = nullptr;
  if (!window || !IsWindow(window)) window = MakeWindow();
  SetForegroundWindow(window);
  Pump();
  win32::StartInputScriptText(std::string(reinterpret_cast<const char*>(data), size));
  for (int round = 0; round < kRounds; ++round) {
    Pump();
    if (!win32::IsInputScriptRunning()) break;
    clock->Advance(Step(round));
  }
  win32::StopInputScript();
  Pump();
  return 0;
}
