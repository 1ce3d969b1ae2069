// Timers. A timer lives on the queue of its window's thread (or of the
// calling thread for a timer without window) and produces WM_TIMER when the
// queue is otherwise empty and the process clock (timeGetTime) has reached
// its due time; like on Windows, a late timer yields one message, not one per
// missed period, and the period restarts when the message is removed.
#include <algorithm>
#include <atomic>

#include "platform/win32/UserState.h"

namespace win32::user {

namespace {

bool IsDue(DWORD now, DWORD due) {
  return static_cast<LONG>(now - due) >= 0;
}

}  // namespace

bool TakeDueTimer(Queue& q, const WindowFilter& filter, UINT min, UINT max, bool remove, MSG* out) {
  if (!(min == 0 && max == 0) && !(WM_TIMER >= min && (max == 0 || WM_TIMER <= max))) return false;
  const DWORD now = GetTickCount();
  Timer* best = nullptr;
  for (Timer& t : q.timers) {
    if (!IsDue(now, t.due) || !filter.Match(t.hwnd)) continue;
    // The most overdue timer goes first.
    if (!best || static_cast<LONG>(t.due - best->due) < 0) best = &t;
  }
  if (!best) return false;
  *out = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), now, POINT{}, 0};
  if (remove) best->due = now + best->elapse;
  return true;
}

DWORD NextTimerDelay(Queue& q) {
  if (q.timers.empty()) return ~0u;
  const DWORD now = GetTickCount();
  DWORD best = ~0u;
  for (const Timer& t : q.timers) {
    if (IsDue(now, t.due)) return 0;
    best = std::min<DWORD>(best, t.due - now);
  }
  return best;
}

void RemoveTimersFor(HWND hwnd) {
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = Find(hwnd);
    if (!w) return;
    q = w->queue;
  }
  std::lock_guard<std::mutex> lock(q->mutex);
  std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd; });
}

bool TimerExists(HWND hwnd, UINT_PTR id, TIMERPROC proc) {
  std::shared_ptr<Queue> q;
  if (hwnd) {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = Find(hwnd);
    if (!w) return false;
    q = w->queue;
  } else {
    q = CurrentQueue();
  }
  std::lock_guard<std::mutex> lock(q->mutex);
  return std::any_of(q->timers.begin(), q->timers.end(),
                     [&](const Timer& t) { return t.hwnd == hwnd && t.id == id && t.proc == proc; });
}

}  // namespace win32::user

using namespace win32::user;

UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  std::shared_ptr<Queue> q;
  if (hwnd) {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = FindChecked(hwnd);
    if (!w) return 0;
    q = w->queue;
  } else {
    q = CurrentQueue();
  }
  elapse = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  const DWORD now = GetTickCount();
  std::lock_guard<std::mutex> lock(q->mutex);
  if (!hwnd) {
    // A thread timer with an id of an existing thread timer replaces it;
    // otherwise it gets a new id.
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return !t.hwnd && id != 0 && t.id == id; });
    if (it != q->timers.end()) {
      it->elapse = elapse;
      it->proc = proc;
      it->due = now + elapse;
      q->cv.notify_all();
      return it->id;
    }
    static std::atomic<UINT_PTR> nextId{0x7FF0};
    id = nextId++;
  }
  for (Timer& t : q->timers) {
    if (t.hwnd == hwnd && t.id == id) {
      t.elapse = elapse;
      t.proc = proc;
      t.due = now + elapse;
      q->cv.notify_all();
      return hwnd ? 1 : id;
    }
  }
  q->timers.push_back(Timer{hwnd, id, elapse, proc, now + elapse});
  q->cv.notify_all();
  // A window timer answers non-zero; a thread timer answers its id.
  return hwnd ? 1 : id;
}

BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id) {
  std::shared_ptr<Queue> q;
  if (hwnd) {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = FindChecked(hwnd);
    if (!w) return FALSE;
    q = w->queue;
  } else {
    q = CurrentQueue();
  }
  std::lock_guard<std::mutex> lock(q->mutex);
  const auto before = q->timers.size();
  std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (q->timers.size() == before) return FALSE;
  // Pending WM_TIMER messages are generated on retrieval, so none remain.
  return TRUE;
}
