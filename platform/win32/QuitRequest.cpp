// Requests to end the program from outside it. The signal handler only
// records the signal; the installing thread's message pump (which wakes at
// least every 50 ms) hands it to the program's handler, where the program
// closes as its own quit does.
#include <SDL.h>

#include <atomic>
#include <csignal>

#include "platform/win32/Sdl.h"
#include "platform/win32/UserState.h"

namespace win32 {

namespace {

// A request not yet delivered: -1 none, 0 the session's, else the signal.
std::atomic<int> g_pending{-1};
// The first signal received (0: none); kept for the exit code.
std::atomic<int> g_signal{0};
std::atomic<QuitRequestHandler> g_handler{nullptr};
std::atomic<DWORD> g_thread{0};

extern "C" void OnQuitSignal(int sig) {
  // A second request by signal while the first is still being served ends
  // the process as the default action would (a stuck program can still be
  // interrupted from the terminal).
  int expected = 0;
  if (!g_signal.compare_exchange_strong(expected, sig)) {
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  g_pending.store(sig);
}

}  // namespace

void InstallQuitRequests(QuitRequestHandler handler) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  g_thread.store(handler ? user::CurrentThreadId() : 0);
  g_handler.store(handler);
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = handler ? OnQuitSignal : SIG_DFL;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int QuitRequestSignal() {
  return g_signal.load();
}

void RequestQuit() {
  int expected = -1;
  g_pending.compare_exchange_strong(expected, 0);
}

namespace user {

void DeliverQuitRequest() {
  if (g_pending.load(std::memory_order_relaxed) < 0) return;
  const QuitRequestHandler handler = g_handler.load();
  if (!handler || g_thread.load() != CurrentThreadId()) return;
  const int request = g_pending.exchange(-1);
  if (request >= 0) handler(request);
}

}  // namespace user

}  // namespace win32
