// The per-thread message queues: posting (from any thread), sending (direct
// on the same thread, through the receiver's queue across threads),
// retrieval in Windows' order (sent messages, posted messages, input, the
// quit request, WM_PAINT, WM_TIMER), translation and dispatch.
#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/win32/KernelObject.h"
#include "platform/win32/UserState.h"

namespace win32::user {

// The next window of the thread (within `root` when given) that waits for
// WM_PAINT: parents before their children, and siblings from the bottom of
// the z-order up, so that what lies on top is painted last. Call with
// State::mutex held.
HWND NextToPaint(DWORD threadId, HWND root, const WindowFilter& filter) {
  State& s = GetState();
  std::vector<Window*> stack;
  if (root) {
    if (Window* w = Find(root)) stack.push_back(w);
  } else {
    for (HWND h : s.topLevel)
      if (Window* w = Find(h)) stack.push_back(w);
  }
  while (!stack.empty()) {
    Window* w = stack.back();
    stack.pop_back();
    if (w->threadId != threadId || !(w->style & WS_VISIBLE) || !w->created) continue;
    if (w->hasUpdate && filter.Match(w->handle)) return w->handle;
    for (HWND c : w->children)  // top first: the bottom one is taken first
      if (Window* cw = Find(c)) stack.push_back(cw);
  }
  return nullptr;
}

DWORD CurrentThreadId() {
  return GetCurrentThreadId();
}

State& GetState() {
  // Never destroyed: windows of other threads may outlive static destructors.
  static State* state = new State();
  return *state;
}

namespace {

// Releases the thread's queue when the thread ends: senders waiting on it
// get 0, and the thread's windows disappear without further messages (their
// procedures may belong to objects that are already gone).
struct QueueHolder {
  std::shared_ptr<Queue> queue;
  ~QueueHolder() {
    if (!queue) return;
    // The SDL windows of the thread's windows are destroyed once the window
    // lock is released (DetachSdlWindow).
    std::vector<std::pair<HWND, SDL_Window*>> surfaces;
    ReleaseWindows(surfaces);
    for (const auto& [hwnd, surface] : surfaces) DestroyDetachedSdlWindow(hwnd, surface);
  }
  void ReleaseWindows(std::vector<std::pair<HWND, SDL_Window*>>& surfaces) {
    State& s = GetState();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    std::vector<UINT_PTR> mine;
    for (auto& [h, w] : s.windows)
      if (w->threadId == queue->threadId) mine.push_back(h);
    for (UINT_PTR h : mine) {
      Window* w = s.windows[h].get();
      if (SDL_Window* surface = DetachSdlWindow(*w)) surfaces.emplace_back(w->handle, surface);
      std::erase(s.topLevel, w->handle);
      if (Window* p = Find(w->parent)) std::erase(p->children, w->handle);
      w->cls->windows--;
      if (s.foreground == w->handle) s.foreground = nullptr;
      if (s.capture == w->handle) s.capture = nullptr;
    }
    for (UINT_PTR h : mine) s.windows.erase(h);
    {
      std::lock_guard<std::mutex> ql(queue->mutex);
      queue->alive = false;
      for (auto& sm : queue->sent) {
        if (sm->sender) {
          std::lock_guard<std::mutex> sl(sm->sender->mutex);
          sm->done = true;
          sm->sender->cv.notify_all();
        }
      }
      queue->sent.clear();
      queue->hasSent.store(false);
    }
    s.queues.erase(queue->threadId);
  }
};

thread_local QueueHolder t_queue;

bool InRange(UINT msg, UINT min, UINT max) {
  if (min == 0 && max == 0) return true;
  if (max == 0) max = ~0u;
  return msg >= min && msg <= max;
}

POINT CursorPosition() {
  POINT p{};
  GetCursorPos(&p);
  return p;
}

}  // namespace

std::shared_ptr<Queue> CurrentQueue() {
  if (!t_queue.queue) {
    auto q = std::make_shared<Queue>();
    q->threadId = CurrentThreadId();
    State& s = GetState();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.queues[q->threadId] = q;
    t_queue.queue = q;
  }
  return t_queue.queue;
}

std::shared_ptr<Queue> FindQueue(DWORD threadId) {
  State& s = GetState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  auto it = s.queues.find(threadId);
  return it == s.queues.end() ? nullptr : it->second;
}

WindowFilter::WindowFilter(HWND filter) : m_filter(filter) {
  if (!filter || filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return;
  // The window and its descendants, collected now so that matching needs no lock.
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  std::vector<HWND> stack{filter};
  while (!stack.empty()) {
    HWND h = stack.back();
    stack.pop_back();
    m_set.push_back(h);
    if (Window* w = Find(h)) stack.insert(stack.end(), w->children.begin(), w->children.end());
  }
}

bool WindowFilter::Match(HWND hwnd) const {
  if (!m_filter) return true;
  if (m_filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return hwnd == nullptr;
  return std::find(m_set.begin(), m_set.end(), hwnd) != m_set.end();
}

void WakeQueue(const std::shared_ptr<Queue>& q) {
  if (!q) return;
  std::lock_guard<std::mutex> lock(q->mutex);
  q->newInput = true;
  q->cv.notify_all();
}

void NoteArrival(Queue& q, UINT kinds) {
  q.newKinds.fetch_or(kinds);
  win32::NotifyWaiters();
}

namespace {

// The QS_* kind of a message in the posted or input list.
UINT KindOf(const MSG& msg, bool input) {
  if (!input) return QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) return QS_KEY;
  if (msg.message == WM_MOUSEMOVE) return QS_MOUSEMOVE;
  if (msg.message > WM_MOUSEMOVE && msg.message <= WM_MOUSELAST) return QS_MOUSEBUTTON;
  return QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
}

}  // namespace

void PostToQueue(const std::shared_ptr<Queue>& q, const MSG& msg, bool input) {
  {
    auto lock = win32::detail::LockSpinning(q->mutex);
    bool merged = false;
    if (input && msg.message == WM_MOUSEMOVE && !q->input.empty()) {
      // Mouse moves coalesce: only the newest position of a run is kept.
      MSG& last = q->input.back();
      if (last.message == WM_MOUSEMOVE && last.hwnd == msg.hwnd) {
        last = msg;
        merged = true;
      }
    }
    if (!merged) (input ? q->input : q->posted).push_back(msg);
    q->newInput = true;
    q->cv.notify_all();
  }
  NoteArrival(*q, KindOf(msg, input));
}

void PostInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD privateData) {
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = Find(hwnd);
    if (!w) return;
    q = w->queue;
  }
  MSG m{hwnd, msg, wParam, lParam, GetTickCount(), CursorPosition(), privateData};
  PostToQueue(q, m, true);
}

void RemoveMessagesFor(HWND hwnd) {
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = Find(hwnd);
    if (!w) return;
    q = w->queue;
  }
  std::lock_guard<std::mutex> lock(q->mutex);
  std::erase_if(q->posted, [&](const MSG& m) { return m.hwnd == hwnd; });
  std::erase_if(q->input, [&](const MSG& m) { return m.hwnd == hwnd; });
}

void DeliverSentMessages(const std::shared_ptr<Queue>& q) {
  for (;;) {
    // A message sent just after this look is delivered by the next pump.
    if (!q->hasSent.load(std::memory_order_acquire)) return;
    std::shared_ptr<SentMessage> sm;
    {
      std::lock_guard<std::mutex> lock(q->mutex);
      if (q->sent.empty()) return;
      sm = q->sent.front();
      q->sent.pop_front();
      q->hasSent.store(!q->sent.empty(), std::memory_order_release);
    }
    q->receiving.push_back(sm);
    const LRESULT r = IsWindow(sm->hwnd) ? CallProc(sm->hwnd, sm->msg, sm->wParam, sm->lParam) : 0;
    q->receiving.pop_back();
    if (sm->sender) {
      std::lock_guard<std::mutex> lock(sm->sender->mutex);
      if (!sm->done) {
        sm->result = r;
        sm->done = true;
      }
      sm->sender->cv.notify_all();
    }
  }
}

namespace {

// Looks for a message; answers whether one was found. Runs sent messages,
// display events and the input script first.
bool Retrieve(const std::shared_ptr<Queue>& q, MSG* out, HWND hwndFilter, UINT min, UINT max, UINT flags) {
  const bool remove = (flags & PM_REMOVE) != 0;
  const WindowFilter filter(hwndFilter);
  DeliverSentMessages(q);
  if (DisplayActiveOnThisThread()) PumpDisplayEvents();
  DeliverQuitRequest();
  PumpInputScript();
  DeliverSentMessages(q);
  {
    auto lock = win32::detail::LockSpinning(q->mutex);
    for (auto* list : {&q->posted, &q->input}) {
      for (auto it = list->begin(); it != list->end(); ++it) {
        if (!InRange(it->message, min, max) || !filter.Match(it->hwnd)) continue;
        *out = *it;
        if (remove) {
          list->erase(it);
          if (list == &q->input) ApplyKeyStateOnRemoval(*q, *out);
        }
        return true;
      }
    }
    if (q->quit && InRange(WM_QUIT, min, max)) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, GetTickCount(), CursorPosition(), 0};
      if (remove) q->quit = false;
      return true;
    }
  }
  if (InRange(WM_PAINT, min, max)) {
    const POINT cursor = CursorPosition();  // not inside the window table's lock
    State& s = GetState();
    auto lock = win32::detail::LockSpinning(s.mutex);
    if (HWND next = NextToPaint(q->threadId, nullptr, filter)) {
      *out = MSG{next, WM_PAINT, 0, 0, GetTickCount(), cursor, 0};
      return true;
    }
    for (auto& [h, w] : s.windows) {
      if (w->threadId != q->threadId || !w->hasUpdate || !(w->style & WS_VISIBLE) || !w->created) continue;
      if (!filter.Match(w->handle)) continue;
      *out = MSG{w->handle, WM_PAINT, 0, 0, GetTickCount(), cursor, 0};
      return true;
    }
  }
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    if (TakeDueTimer(*q, filter, min, max, remove, out)) {
      out->pt = CursorPosition();
      return true;
    }
  }
  return false;
}

void AfterRetrieve(const std::shared_ptr<Queue>& q, MSG* msg, UINT flags) {
  q->lastTime = static_cast<LONG>(msg->time);
  q->lastPos = static_cast<DWORD>(MAKELONG(static_cast<WORD>(msg->pt.x), static_cast<WORD>(msg->pt.y)));
  bool hooked = false;
  CallHooks(WH_GETMESSAGE, HC_ACTION, flags & PM_REMOVE, reinterpret_cast<LPARAM>(msg), &hooked);
  if ((flags & PM_REMOVE) && msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST)
    OnMouseMessageRetrieved(*msg);
}

// Blocks until something may have arrived.
void Wait(const std::shared_ptr<Queue>& q) {
  using namespace std::chrono;
  DWORD wait = ~0u;
  const bool display = DisplayActiveOnThisThread();
  if (display || ScriptActive()) wait = 10;
  std::unique_lock<std::mutex> lock(q->mutex);
  const DWORD timer = NextTimerDelay(*q);
  if (timer != ~0u) wait = std::min<DWORD>(wait, std::max<DWORD>(1, std::min<DWORD>(timer, 10)));
  auto ready = [&] { return q->newInput || !q->sent.empty() || q->quit; };
  if (wait == ~0u) {
    // Painting and the clock are checked now and then even when nothing wakes us.
    q->cv.wait_for(lock, milliseconds(50), ready);
  } else {
    q->cv.wait_for(lock, milliseconds(wait), ready);
  }
  q->newInput = false;
}

}  // namespace

}  // namespace win32::user

using namespace win32::user;

BOOL WINAPI PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return PostThreadMessageA(CurrentThreadId(), msg, wParam, lParam);
  if (hwnd == HWND_BROADCAST) {
    std::vector<HWND> all;
    {
      std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
      all.assign(GetState().topLevel.begin(), GetState().topLevel.end());
    }
    for (HWND h : all) PostMessageA(h, msg, wParam, lParam);
    return TRUE;
  }
  std::shared_ptr<Queue> q;
  {
    auto lock = win32::detail::LockSpinning(GetState().mutex);
    Window* w = FindChecked(hwnd);
    if (!w) return FALSE;
    q = w->queue;
  }
  POINT pt{};
  GetCursorPos(&pt);
  PostToQueue(q, MSG{hwnd, msg, wParam, lParam, GetTickCount(), pt, 0}, false);
  return TRUE;
}

BOOL WINAPI PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto q = threadId == CurrentThreadId() ? CurrentQueue() : FindQueue(threadId);
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  POINT pt{};
  GetCursorPos(&pt);
  PostToQueue(q, MSG{nullptr, msg, wParam, lParam, GetTickCount(), pt, 0}, false);
  return TRUE;
}

namespace {

// Sends across threads; waits at most timeoutMs (~0u: forever), answering
// messages sent to this thread meanwhile. Answers false on time-out or when
// the receiver went away.
bool SendAcross(const std::shared_ptr<Queue>& target, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                DWORD timeoutMs, LRESULT* result) {
  auto self = CurrentQueue();
  auto sm = std::make_shared<SentMessage>();
  sm->hwnd = hwnd;
  sm->msg = msg;
  sm->wParam = wParam;
  sm->lParam = lParam;
  sm->sender = self;
  {
    std::lock_guard<std::mutex> lock(target->mutex);
    if (!target->alive) return false;
    target->sent.push_back(sm);
    target->hasSent.store(true, std::memory_order_release);
    target->cv.notify_all();
  }
  NoteArrival(*target, QS_SENDMESSAGE);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    DeliverSentMessages(self);
    std::unique_lock<std::mutex> lock(self->mutex);
    if (sm->done) break;
    auto ready = [&] { return sm->done || !self->sent.empty(); };
    if (timeoutMs == ~0u) {
      self->cv.wait(lock, ready);
    } else if (!self->cv.wait_until(lock, deadline, ready)) {
      // Give up: the receiver's answer, if it ever comes, is dropped.
      sm->done = true;
      sm->sender = nullptr;
      return false;
    }
  }
  *result = sm->result;
  return true;
}

}  // namespace

LRESULT WINAPI SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    std::vector<HWND> all;
    {
      std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
      all.assign(GetState().topLevel.begin(), GetState().topLevel.end());
    }
    for (HWND h : all)
      if (IsWindow(h)) SendMessageA(h, msg, wParam, lParam);
    return 0;
  }
  std::shared_ptr<Queue> target;
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = FindChecked(hwnd);
    if (!w) return 0;
    if (w->threadId == CurrentThreadId()) {
      proc = w->proc;
    } else {
      target = w->queue;
    }
  }
  if (proc) return proc(hwnd, msg, wParam, lParam);
  LRESULT result = 0;
  SendAcross(target, hwnd, msg, wParam, lParam, ~0u, &result);
  return result;
}

LRESULT WINAPI SendMessageTimeoutA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT /*flags*/, UINT timeout,
                                   DWORD_PTR* result) {
  std::shared_ptr<Queue> target;
  bool same = false;
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = FindChecked(hwnd);
    if (!w) return 0;
    same = w->threadId == CurrentThreadId();
    target = w->queue;
  }
  LRESULT r = 0;
  if (same) {
    r = SendMessageA(hwnd, msg, wParam, lParam);
  } else if (!SendAcross(target, hwnd, msg, wParam, lParam, timeout, &r)) {
    SetLastError(ERROR_TIMEOUT);
    return 0;
  }
  if (result) *result = static_cast<DWORD_PTR>(r);
  return 1;
}

BOOL WINAPI SendNotifyMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Queue> target;
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = FindChecked(hwnd);
    if (!w) return FALSE;
    if (w->threadId != CurrentThreadId()) target = w->queue;
  }
  if (!target) {
    SendMessageA(hwnd, msg, wParam, lParam);
    return TRUE;
  }
  auto sm = std::make_shared<SentMessage>();
  sm->hwnd = hwnd;
  sm->msg = msg;
  sm->wParam = wParam;
  sm->lParam = lParam;
  sm->notify = true;
  {
    std::lock_guard<std::mutex> lock(target->mutex);
    target->sent.push_back(sm);
    target->hasSent.store(true, std::memory_order_release);
    target->cv.notify_all();
  }
  NoteArrival(*target, QS_SENDMESSAGE);
  return TRUE;
}

BOOL WINAPI InSendMessage() {
  auto q = CurrentQueue();
  return !q->receiving.empty() && q->receiving.back()->sender != nullptr;
}

BOOL WINAPI ReplyMessage(LRESULT result) {
  auto q = CurrentQueue();
  if (q->receiving.empty()) return FALSE;
  auto& sm = q->receiving.back();
  if (!sm->sender) return FALSE;
  std::lock_guard<std::mutex> lock(sm->sender->mutex);
  if (sm->done) return FALSE;
  sm->result = result;
  sm->done = true;
  sm->sender->cv.notify_all();
  return TRUE;
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (hwnd && hwnd != reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)) && !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  auto q = CurrentQueue();
  q->newKinds.store(0);
  while (!Retrieve(q, msg, hwnd, filterMin, filterMax, PM_REMOVE)) Wait(q);
  AfterRetrieve(q, msg, PM_REMOVE);
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!msg) return FALSE;
  auto q = CurrentQueue();
  q->newKinds.store(0);
  if (!Retrieve(q, msg, hwnd, filterMin, filterMax, removeFlags)) return FALSE;
  AfterRetrieve(q, msg, removeFlags);
  return TRUE;
}

BOOL WINAPI WaitMessage() {
  auto q = CurrentQueue();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(q->mutex);
      if (q->newInput || !q->sent.empty()) {
        q->newInput = false;
        break;
      }
    }
    MSG m;
    if (Retrieve(q, &m, nullptr, 0, 0, PM_NOREMOVE)) break;
    Wait(q);
  }
  return TRUE;
}

DWORD WINAPI GetQueueStatus(UINT flags) {
  auto q = CurrentQueue();
  DWORD status = 0;
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    if (!q->posted.empty()) status |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    if (!q->sent.empty()) status |= QS_SENDMESSAGE;
    for (const MSG& m : q->input) {
      if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) status |= QS_KEY;
      if (m.message == WM_MOUSEMOVE) status |= QS_MOUSEMOVE;
      if (m.message > WM_MOUSEMOVE && m.message <= WM_MOUSELAST) status |= QS_MOUSEBUTTON;
    }
    if (NextTimerDelay(*q) == 0) status |= QS_TIMER;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    for (auto& [h, w] : GetState().windows)
      if (w->threadId == q->threadId && w->hasUpdate && (w->style & WS_VISIBLE)) status |= QS_PAINT;
  }
  status &= flags;
  return (status << 16) | status;
}

BOOL WINAPI GetInputState() {
  auto q = CurrentQueue();
  std::lock_guard<std::mutex> lock(q->mutex);
  return !q->input.empty();
}

LONG WINAPI GetMessageTime() {
  return CurrentQueue()->lastTime;
}

DWORD WINAPI GetMessagePos() {
  return CurrentQueue()->lastPos;
}

void WINAPI PostQuitMessage(int exitCode) {
  auto q = CurrentQueue();
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    q->quit = true;
    q->quitCode = exitCode;
    q->cv.notify_all();
  }
  NoteArrival(*q, QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
}

DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                       DWORD wakeMask) {
  return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask, waitAll ? MWMO_WAITALL : 0);
}

DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask,
                                         DWORD flags) {
  // One slot of the wait is the queue's.
  if (count >= MAXIMUM_WAIT_OBJECTS || (count > 0 && !handles) ||
      (flags & ~static_cast<DWORD>(MWMO_WAITALL | MWMO_ALERTABLE | MWMO_INPUTAVAILABLE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  auto q = CurrentQueue();
  const BOOL waitAll = (flags & MWMO_WAITALL) ? TRUE : FALSE;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    // Input from the display and the script arrives only while someone pumps it.
    const bool display = DisplayActiveOnThisThread();
    if (display) PumpDisplayEvents();
    const bool script = ScriptActive() && GetWindowThreadProcessId(GetForegroundWindow(), nullptr) == q->threadId;
    if (script) PumpInputScript();
    UINT waiting = 0;
    DWORD timerDelay = ~0u;
    if (flags & MWMO_INPUTAVAILABLE) waiting = LOWORD(GetQueueStatus(wakeMask));
    {
      std::lock_guard<std::mutex> lock(q->mutex);
      timerDelay = NextTimerDelay(*q);
    }
    if ((wakeMask & QS_TIMER) && timerDelay == 0) waiting |= QS_TIMER;
    if ((waiting | q->newKinds.load()) & wakeMask) {
      q->newKinds.fetch_and(~static_cast<UINT>(wakeMask));
      return WAIT_OBJECT_0 + count;
    }
    DWORD slice = milliseconds;
    if (milliseconds != INFINITE) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      slice = left > 0 ? static_cast<DWORD>(left) : 0;
    }
    if (display || script) slice = std::min<DWORD>(slice, 10);
    if ((wakeMask & QS_TIMER) && timerDelay != ~0u) slice = std::min(slice, timerDelay);
    const DWORD r =
        win32::WaitForObjectsOr(count, handles, waitAll, slice, [&] { return (q->newKinds.load() & wakeMask) != 0; });
    if (r == WAIT_OBJECT_0 + count) continue;  // looked at again (and taken) above
    if (r != WAIT_TIMEOUT) return r;
    if (milliseconds != INFINITE && Clock::now() >= deadline) {
      if (slice == 0) return WAIT_TIMEOUT;
      milliseconds = 0;  // one last look at the queue
    }
  }
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    // A timer procedure runs only while its timer exists.
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    if (!TimerExists(msg->hwnd, msg->wParam, proc)) return 0;
    proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (!msg->hwnd) return 0;
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = FindChecked(msg->hwnd);
    if (!w) return 0;
    if (w->threadId != CurrentThreadId()) {
      SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
      return 0;
    }
    proc = w->proc;
  }
  return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

UINT WINAPI RegisterWindowMessageA(LPCSTR name) {
  static std::mutex mutex;
  static std::vector<std::string> names;
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> lock(mutex);
  for (size_t i = 0; i < names.size(); ++i)
    if (strcasecmp(names[i].c_str(), name) == 0) return static_cast<UINT>(0xC000 + i);
  if (names.size() >= 0x3FFF) return 0;
  names.emplace_back(name);
  return static_cast<UINT>(0xC000 + names.size() - 1);
}

namespace win32 {

void UpdateWindowTree(HWND topLevel) {
  // Each window paints once at most per call; a window that invalidates
  // itself while painting waits for the next.
  const user::WindowFilter all(nullptr);
  for (int guard = 0; guard < 4096; ++guard) {
    HWND next;
    {
      std::lock_guard<std::recursive_mutex> lock(user::GetState().mutex);
      next = user::NextToPaint(user::CurrentThreadId(), topLevel, all);
    }
    if (!next) return;
    SendMessageA(next, WM_PAINT, 0, 0);
    std::lock_guard<std::recursive_mutex> lock(user::GetState().mutex);
    if (user::Window* w = user::Find(next); w && w->hasUpdate) w->hasUpdate = false;  // a window that will not validate
  }
}

}  // namespace win32
