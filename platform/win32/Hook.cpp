// Hooks: chains per hook kind, for one thread of this process or (thread id
// 0) for all of them. The newest hook is called first; it passes the call on
// with CallNextHookEx.
#include <algorithm>
#include <atomic>

#include "platform/win32/UserState.h"

namespace win32::user {

namespace {

struct Chain {
  std::vector<Hook> hooks;
  size_t index = 0;
};
thread_local std::vector<Chain*> t_chains;  // innermost call last
// Whether any hook is installed (changed under State::mutex): retrieving a
// message then needs no look at the chains.
std::atomic<bool> g_anyHooks{false};

std::vector<Hook> ChainFor(int idHook) {
  State& s = GetState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  const DWORD self = CurrentThreadId();
  std::vector<Hook> chain;
  // Thread hooks before global ones, newest first within each.
  for (auto it = s.hooks.rbegin(); it != s.hooks.rend(); ++it)
    if (it->idHook == idHook && it->threadId == self) chain.push_back(*it);
  for (auto it = s.hooks.rbegin(); it != s.hooks.rend(); ++it)
    if (it->idHook == idHook && it->threadId == 0) chain.push_back(*it);
  return chain;
}

}  // namespace

LRESULT CallHooks(int idHook, int code, WPARAM wParam, LPARAM lParam, bool* called) {
  if (!g_anyHooks.load(std::memory_order_acquire)) {
    *called = false;
    return 0;
  }
  Chain chain{ChainFor(idHook), 0};
  *called = !chain.hooks.empty();
  if (chain.hooks.empty()) return 0;
  t_chains.push_back(&chain);
  const LRESULT r = chain.hooks[0].proc(code, wParam, lParam);
  t_chains.pop_back();
  return r;
}

}  // namespace win32::user

using namespace win32::user;

HHOOK WINAPI SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE /*module*/, DWORD threadId) {
  if (!proc || (idHook != WH_CBT && idHook != WH_GETMESSAGE)) {
    SetLastError(idHook == WH_CBT || idHook == WH_GETMESSAGE ? ERROR_INVALID_FILTER_PROC : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  State& s = GetState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  if (threadId != 0 && threadId != CurrentThreadId() && !s.queues.count(threadId)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Hook h;
  h.handle = reinterpret_cast<HHOOK>(s.nextHook);
  s.nextHook += 2;
  h.idHook = idHook;
  h.proc = proc;
  h.threadId = threadId;
  s.hooks.push_back(h);
  g_anyHooks.store(true, std::memory_order_release);
  return h.handle;
}

BOOL WINAPI UnhookWindowsHookEx(HHOOK hook) {
  State& s = GetState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  const auto before = s.hooks.size();
  std::erase_if(s.hooks, [&](const Hook& h) { return h.handle == hook; });
  g_anyHooks.store(!s.hooks.empty(), std::memory_order_release);
  if (s.hooks.size() == before) {
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
  }
  return TRUE;
}

LRESULT WINAPI CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  if (t_chains.empty()) return 0;
  Chain* chain = t_chains.back();
  auto it = std::find_if(chain->hooks.begin(), chain->hooks.end(), [&](const Hook& h) { return h.handle == hook; });
  if (it == chain->hooks.end() || it + 1 == chain->hooks.end()) return 0;
  return (it + 1)->proc(code, wParam, lParam);
}
