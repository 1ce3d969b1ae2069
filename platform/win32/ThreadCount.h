// How many of the threads started with CreateThread are still running: for
// tests of a clean shutdown. With QSB_THREAD_REPORT=1 the process also says
// it at its exit ("win32: N threads still running at exit" on standard
// error).
#pragma once

namespace win32 {

// The threads started with CreateThread whose start routine has not ended.
long RunningThreadCount();

}  // namespace win32
