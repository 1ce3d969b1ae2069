// The Win32 stand-in: the part of the Windows API that this program uses,
// with Windows' names, values and observable behaviour, implemented on POSIX.
// Code of the program includes this header, never a system header of Windows.
#pragma once

#include <atomic>

#include "platform/win32/Gdi.h"
#include "platform/win32/Kernel.h"
#include "platform/win32/Unknwn.h"
#include "platform/win32/User.h"
#include "platform/win32/Win32Types.h"

// ---------------------------------------------------------------------------
// Time: timeGetTime and GetTickCount read one millisecond clock that counts
// up in 32 bits and wraps after about 49.7 days, as Windows' does. Callers
// take wrap-safe differences ((DWORD)(now - then)).
// ---------------------------------------------------------------------------
DWORD WINAPI timeGetTime();
DWORD WINAPI GetTickCount();

namespace win32 {

// A source of milliseconds for the clock above. Tests install one they can
// drive; with none installed the clock follows the system's monotonic clock.
class ITickSource {
 public:
  virtual ~ITickSource() = default;
  virtual DWORD Now() = 0;
  // A frame was presented (see NotePresentedFrame); most clocks ignore it.
  virtual void FramePresented() {}
};

// Installs `source` as the clock of the whole process; null restores the
// system clock. Returns the previous source. The caller keeps ownership.
ITickSource* SetTickSource(ITickSource* source);

// A clock that moves only when told to: for tests.
class ManualTickSource : public ITickSource {
 public:
  explicit ManualTickSource(DWORD start = 0) : m_now(start) {}
  // Other threads (the sound stand-in's, a stream's) read the clock while a
  // test moves it.
  DWORD Now() override { return m_now.load(std::memory_order_relaxed); }
  void Set(DWORD now) { m_now.store(now, std::memory_order_relaxed); }
  void Advance(DWORD ms) { m_now.fetch_add(ms, std::memory_order_relaxed); }  // wraps like the real counter

 private:
  std::atomic<DWORD> m_now;
};

// A clock for reproducible unattended runs: it stands still while a frame is
// drawn and moves on by `step` milliseconds each time a frame is presented,
// so the program sees exactly `step` milliseconds per frame whatever the
// machine's speed. When no frame has been presented for `idleAfter`
// milliseconds of real time (a modal dialog, a long load), it follows the
// real clock from then on until the next frame, so that timers and waits
// still come due. The allowance is long (2 minutes) because the start and
// a scene's load draw no frame and may take half a minute and more in an
// instrumented build on a loaded machine without anything waiting on the
// clock; following the real clock then would break the run's reproducible
// times. Before the first frame the allowance is
// `startAllowance`. `real` reads the real clock (injected by tests).
class FixedStepTickSource : public ITickSource {
 public:
  static constexpr DWORD kIdleAfter = 120000;
  static constexpr DWORD kStartAllowance = 120000;
  FixedStepTickSource(DWORD start, DWORD step, DWORD (*real)() = nullptr, DWORD idleAfter = kIdleAfter,
                      DWORD startAllowance = kStartAllowance);
  DWORD Now() override;
  void FramePresented() override;
  DWORD Step() const { return m_step; }

 private:
  DWORD NowLocked();
  std::atomic_flag m_lock = ATOMIC_FLAG_INIT;
  DWORD m_now;
  const DWORD m_step;
  DWORD (*const m_real)();
  const DWORD m_idleAfter;
  DWORD m_allowance;  // the start allowance, then idleAfter
  DWORD m_lastFrameReal;
};

// The fixed step asked for by QSB_FIXED_STEP_MS (1 to 1000 ms), or 0 when
// the variable is unset or invalid (an invalid value is reported once on
// standard error). When it is non-zero the process clock is a
// FixedStepTickSource from its first reading on, starting at
// kFixedStepClockStart.
constexpr DWORD kFixedStepClockStart = 1000000;
DWORD FixedStepFromEnvironment();

// The frames presented by the process: the Direct3D stand-in reports each
// Present here. The answer numbers the frame (1 for the first) and gives the
// clock time it was drawn at, read before the clock's FramePresented moves a
// fixed-step clock on.
struct PresentedFrame {
  DWORD number = 0;
  DWORD clock = 0;
};
PresentedFrame NotePresentedFrame();
// The last frame reported (number 0 before the first).
PresentedFrame LastPresentedFrame();

// Installs a source for the lifetime of a scope.
class ScopedTickSource {
 public:
  explicit ScopedTickSource(ITickSource* source) : m_previous(SetTickSource(source)) {}
  ~ScopedTickSource() { SetTickSource(m_previous); }
  ScopedTickSource(const ScopedTickSource&) = delete;
  ScopedTickSource& operator=(const ScopedTickSource&) = delete;

 private:
  ITickSource* m_previous;
};

}  // namespace win32

// ---------------------------------------------------------------------------
// Run-time library: rand and srand behave as the Microsoft C run-time's do,
// because the program's random draws assume their range and sequence:
//   state = state * 214013 + 2531011;  rand() = (state >> 16) & 0x7FFF
// with RAND_MAX 0x7FFF. The state is per thread and starts at seed 1.
// These definitions replace the C library's rand and srand in the whole
// process (this library is linked ahead of the C library).
// ---------------------------------------------------------------------------
#include <cstdlib>
#ifdef RAND_MAX
#undef RAND_MAX
#endif
#define RAND_MAX 0x7FFF
