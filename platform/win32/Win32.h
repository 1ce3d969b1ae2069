// The Win32 stand-in: the part of the Windows API that this program uses,
// with Windows' names, values and observable behaviour, implemented on POSIX.
// Code of the program includes this header, never a system header of Windows.
#pragma once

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
};

// Installs `source` as the clock of the whole process; null restores the
// system clock. Returns the previous source. The caller keeps ownership.
ITickSource* SetTickSource(ITickSource* source);

// A clock that moves only when told to: for tests.
class ManualTickSource : public ITickSource {
 public:
  explicit ManualTickSource(DWORD start = 0) : m_now(start) {}
  DWORD Now() override { return m_now; }
  void Set(DWORD now) { m_now = now; }
  void Advance(DWORD ms) { m_now += ms; }  // wraps like the real counter

 private:
  DWORD m_now;
};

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
