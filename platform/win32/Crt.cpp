// The Microsoft C run-time's rand and srand (see Win32.h).
#include <cstdlib>

namespace {

// Per thread, like the multithreaded run-time; a new thread starts at seed 1.
thread_local unsigned int t_randState = 1;

}  // namespace

extern "C" {

void srand(unsigned int seed) noexcept {
  t_randState = seed;
}

int rand(void) noexcept {
  t_randState = t_randState * 214013u + 2531011u;
  return static_cast<int>((t_randState >> 16) & 0x7FFFu);
}

}  // extern "C"
