/*
 * Supplies the process clock behind timeGetTime and GetTickCount: each reading asks the installed
 * tick source, or else the monotonic system clock in milliseconds. Before the first reading,
 * QSB_FIXED_STEP_MS may install a fixed-step source once per process, unless SetTickSource already
 * put one in place. NotePresentedFrame numbers frames under its own mutex and tells the source a
 * frame was shown, which moves a fixed-step clock forward by its step.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/win32/Win32.h"

namespace {

std::atomic<win32::ITickSource*> g_tickSource{nullptr};
std::once_flag g_environmentChecked;

DWORD SystemMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Truncation to 32 bits is the wrap of the Windows counter.
  const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);
}

// QSB_FIXED_STEP_MS installs a fixed-step clock before the first reading
// (it lives as long as the process).
void CheckTimeEnvironment() {
  std::call_once(g_environmentChecked, [] {
    const DWORD step = win32::FixedStepFromEnvironment();
    if (step == 0) return;
    static win32::FixedStepTickSource fixed(win32::kFixedStepClockStart, step);
    win32::ITickSource* expected = nullptr;
    // A source a test installed first stays.
    g_tickSource.compare_exchange_strong(expected, &fixed, std::memory_order_acq_rel);
  });
}

DWORD Now() {
  CheckTimeEnvironment();
  if (win32::ITickSource* source = g_tickSource.load(std::memory_order_acquire)) return source->Now();
  return SystemMilliseconds();
}

std::mutex g_frameMutex;
win32::PresentedFrame g_lastFrame;

// Holds an atomic_flag as a spin lock (the clock is read from every thread,
// and briefly).
class SpinLock {
 public:
  explicit SpinLock(std::atomic_flag& flag) : m_flag(flag) {
    // Busy-waits until the flag was clear; the acquire here and the release below order the
    // guarded fields between holders.
    while (m_flag.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~SpinLock() { m_flag.clear(std::memory_order_release); }

 private:
  std::atomic_flag& m_flag;
};

}  // namespace

namespace win32 {

ITickSource* SetTickSource(ITickSource* source) {
  // Running the environment check first means a source installed here always replaces the
  // environment's source, whichever call comes first; the previous source is returned.
  CheckTimeEnvironment();
  return g_tickSource.exchange(source, std::memory_order_acq_rel);
}

FixedStepTickSource::FixedStepTickSource(DWORD start, DWORD step, DWORD (*real)(), DWORD idleAfter,
                                         DWORD startAllowance)
    : m_now(start),
      m_step(step),
      m_real(real ? real : SystemMilliseconds),
      m_idleAfter(idleAfter),
      m_allowance(startAllowance) {
  m_lastFrameReal = m_real();
}

DWORD FixedStepTickSource::NowLocked() {
  // Wrap-safe: the real clock's difference, less the grace period.
  const DWORD idle = m_real() - m_lastFrameReal;
  // The clock stays at m_now and follows the real clock only once the idle time exceeds the
  // allowance: an allowance of 50 with 80 ms since the last frame gives m_now + 30.
  return idle > m_allowance ? m_now + (idle - m_allowance) : m_now;
}

DWORD FixedStepTickSource::Now() {
  SpinLock lock(m_lock);
  return NowLocked();
}

void FixedStepTickSource::FramePresented() {
  SpinLock lock(m_lock);
  // Advances from this moment's reading, so idle time already counted is kept, then restarts idle
  // measurement with the idleAfter allowance.
  m_now = NowLocked() + m_step;
  m_lastFrameReal = m_real();
  m_allowance = m_idleAfter;
}

DWORD FixedStepFromEnvironment() {
  const char* text = std::getenv("QSB_FIXED_STEP_MS");
  if (!text || !*text) return 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // Rejects trailing text, 0 and values above 1000, such as 10ms or 1001; the warning is printed
  // once per process.
  if (*end != '\0' || value < 1 || value > 1000) {
    static std::once_flag reported;
    std::call_once(reported, [text] {
      std::fprintf(stderr, "QSB_FIXED_STEP_MS=%s: not a step of 1 to 1000 ms; the real clock is used\n", text);
    });
    return 0;
  }
  return static_cast<DWORD>(value);
}

PresentedFrame NotePresentedFrame() {
  std::lock_guard<std::mutex> lock(g_frameMutex);
  // The frame's time is read before the source advances, so it is the clock at the moment of
  // presentation.
  PresentedFrame frame{g_lastFrame.number + 1, Now()};
  if (ITickSource* source = g_tickSource.load(std::memory_order_acquire)) source->FramePresented();
  g_lastFrame = frame;
  return frame;
}

PresentedFrame LastPresentedFrame() {
  std::lock_guard<std::mutex> lock(g_frameMutex);
  return g_lastFrame;
}

}  // namespace win32

DWORD WINAPI timeGetTime() {
  return Now();
}

DWORD WINAPI GetTickCount() {
  return Now();
}
