/*
 * The window manager singleton owns the screen root, a table from handles to windows, the
 * back-to-front z-order list of top-level windows, a modal list and single pointers for the
 * active, focus, input, capture, hover and tracking roles. Host input enters through the On*
 * methods and goes first to a tracking callback, then to the capture window, the modal head or the
 * window under the point, with activation and focus on presses. OnFrame delivers posted commands,
 * updates the hover, runs the idle tracker, then calls OnUpdate and OnUpdateVisible; DrawWindows
 * paints back to front. Because handlers may destroy or delete windows, walks snapshot handles and
 * look each one up again, and watches are cleared by NotifyDeleted.
 */
#include "ui/DxWindowManager.h"

#include <algorithm>
#include <cstring>

#include "core/Utility.h"

namespace {

// Set by the constructor and cleared by the destructor of the static instance, so Exists answers
// FALSE after static destruction and watches then leave the manager alone.
bool g_managerAlive = false;

constexpr UINT kVkEscape = 27;
// Bit 0x4000 of keyFlags means the key was already down, so an autorepeated Escape never closes
// windows.
constexpr UINT kPreviousKeyDown = 0x4000;

// Strict overlap: (0,0,10,10) and (10,0,20,10) give max left 10 < min right 10, which is false, so
// rectangles sharing only an edge do not intersect.
BOOL RectsIntersect(const RECT& a, const RECT& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

LONG ClampCoord(LONG v, LONG lo, LONG hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Deepest window of a first-child chain (bounded).
CDxWindow* ChainEnd(CDxWindow* w) {
  // Follows first children down to a window without children; DestroyWindow destroys these leaves
  // one at a time so that the subtree goes bottom-up.
  for (int steps = 0; w->GetFirstChild() && steps < kDxWalkLimit; ++steps) w = w->GetFirstChild();
  return w;
}

}  // namespace

// --- watches --------------------------------------------------------------------------------

CDxWindowWatch::CDxWindowWatch(CDxWindow* window) : m_window(window) {
  // A watch made while no manager exists is never listed, and its destructor returns early for the
  // same reason.
  if (CDxWindowManager::Exists()) CDxWindowManager::GetInstance()->m_watches.push_back(this);
}

CDxWindowWatch::~CDxWindowWatch() {
  if (!CDxWindowManager::Exists()) return;
  auto& watches = CDxWindowManager::GetInstance()->m_watches;
  // Searched from the back: watches made in nested scopes end in reverse order, so the newest
  // entry is found first.
  for (auto it = watches.rbegin(); it != watches.rend(); ++it) {
    if (*it == this) {
      // std::next(it).base() is the forward iterator to the same element as the reverse iterator
      // it.
      watches.erase(std::next(it).base());
      break;
    }
  }
}

void CDxWindowManager::NotifyDeleted(CDxWindow* window) {
  // Every watch on the window is cleared, so nested watches on one window all read null
  // afterwards.
  for (CDxWindowWatch* watch : m_watches)
    if (watch->m_window == window) watch->m_window = nullptr;
}

// --- singleton ------------------------------------------------------------------------------

CDxWindowManager* CDxWindowManager::GetInstance() {
  // Constructed on the first call and destroyed at program exit; code that can run at shutdown
  // checks Exists before calling this.
  static CDxWindowManager instance;
  return &instance;
}

BOOL CDxWindowManager::Exists() {
  return g_managerAlive;
}

CDxWindowManager::CDxWindowManager() {
  g_managerAlive = true;
  // Seeds the elapsed time of the first OnFrame.
  m_lastTick = ::timeGetTime();
}

CDxWindowManager::~CDxWindowManager() {
  // Windows still created are unlinked, so that their owners can delete
  // them later without reaching back into a manager that is gone.
  m_root.Destroy();
  // Once the root's subtree is gone, the queue, role pointers and lists are emptied so nothing
  // refers to windows the owners may delete next.
  m_queue.clear();
  ClearRoles();
  m_zOrder.clear();
  m_modal.clear();
  m_handles.clear();
  g_managerAlive = false;
}

// --- registration ---------------------------------------------------------------------------

CDxWindow* CDxWindowManager::FromHandle(UINT handle) const {
  // Handle 0 marks a window that is not created; it is never a key of the table.
  if (handle == 0) return nullptr;
  auto it = m_handles.find(handle);
  return it == m_handles.end() ? nullptr : it->second;
}

// Windows with handle 0 are left out; callers look each handle up again after every handler call,
// so a window destroyed by an earlier handler is skipped.
std::vector<UINT> CDxWindowManager::Handles(const std::vector<CDxWindow*>& windows) const {
  std::vector<UINT> handles;
  handles.reserve(windows.size());
  for (CDxWindow* w : windows)
    if (w->m_handle) handles.push_back(w->m_handle);
  return handles;
}

void CDxWindowManager::AddWindow(CDxWindow* window) {
  // The counter wraps from 0xFFFFFFFF to 1; handles still in use are skipped.
  for (size_t tries = 0; tries <= m_handles.size(); ++tries) {
    m_handleCounter = m_handleCounter == 0xFFFFFFFFu ? 1 : m_handleCounter + 1;
    if (!m_handles.count(m_handleCounter)) break;
  }
  window->m_handle = m_handleCounter;
  m_handles[m_handleCounter] = window;

  // Precondition: m_parent is already set (Create links to the screen root when no parent is
  // given); it is dereferenced unchecked.
  CDxWindow* parent = window->m_parent;
  // Only a parent's first child carries m_upLink back to the parent.
  if (!parent->m_firstChild) {
    parent->m_firstChild = window;
    window->m_upLink = parent;
  } else {
    CDxWindow* last = parent->m_firstChild;
    // The walk reaches the last sibling, so a later-created child comes later in sibling order:
    // drawn after its earlier siblings and hit first, since FindWindowAt searches pre-order in
    // reverse.
    for (int steps = 0; last->m_nextSibling && steps < kDxWalkLimit; ++steps) last = last->m_nextSibling;
    // The last sibling's next link is null unless the bounded walk stopped early; then the window
    // is spliced in before the rest of the chain.
    window->m_nextSibling = last->m_nextSibling;
    if (window->m_nextSibling) window->m_nextSibling->m_prevSibling = window;
    window->m_prevSibling = last;
    last->m_nextSibling = window;
  }
  // Any kind other than DXWK_CHILD takes a place in the z-order.
  if (window->m_kind != DXWK_CHILD) RegisterTopLevel(window);
}

// Final step of DestroyWindow: drops every role pointer, the z-order and modal entries and the
// handle, without running handlers.
void CDxWindowManager::ForgetWindow(CDxWindow* window) {
  if (m_activeWindow == window) m_activeWindow = nullptr;
  if (m_focusWindow == window) m_focusWindow = nullptr;
  if (m_inputWindow == window) m_inputWindow = nullptr;
  if (m_captureWindow == window) m_captureWindow = nullptr;
  // Roles a derived OnDestroy could leave behind: no pointer may outlive
  // the window's registration.
  if (m_hoverWindow == window) m_hoverWindow = nullptr;
  if (m_trackingWindow == window) {
    m_trackingWindow = nullptr;
    m_trackProc = nullptr;
    m_trackIdleProc = nullptr;
  }
  RemoveFromZOrder(window);
  RemoveFromModal(window);
  if (window->m_handle) {
    m_handles.erase(window->m_handle);
    window->m_handle = 0;
  }
}

void CDxWindowManager::RemoveFromZOrder(CDxWindow* window) {
  // std::erase removes every occurrence, so a duplicated entry cannot survive.
  std::erase(m_zOrder, window);
}

void CDxWindowManager::RemoveFromModal(CDxWindow* window) {
  std::erase(m_modal, window);
}

void CDxWindowManager::MoveToModalFront(CDxWindow* window) {
  // Removing first keeps a single entry while the window moves to the front of the modal list.
  RemoveFromModal(window);
  m_modal.insert(m_modal.begin(), window);
}

void CDxWindowManager::RegisterTopLevel(CDxWindow* window) {
  // Removing first turns a second registration into a move instead of a duplicate entry.
  RemoveFromZOrder(window);
  // m_zOrder runs back to front: index 0 is drawn first and hit tested last.
  if (window->m_style & DXWS_BOTTOMMOST) {
    m_zOrder.insert(m_zOrder.begin(), window);
    return;
  }
  if (window->m_style & DXWS_TOPMOST) {
    m_zOrder.push_back(window);
    return;
  }
  // In front of the front-most window that is not topmost; behind every
  // topmost window when only those are listed.
  for (size_t i = m_zOrder.size(); i-- > 0;) {
    if (!(m_zOrder[i]->m_style & DXWS_TOPMOST)) {
      m_zOrder.insert(m_zOrder.begin() + static_cast<std::ptrdiff_t>(i) + 1, window);
      return;
    }
  }
  m_zOrder.insert(m_zOrder.begin(), window);
}

void CDxWindowManager::DestroyWindow(CDxWindow* window) {
  if (!window) return;
  // The watch lets each step below notice that a handler deleted the window and stop touching it.
  CDxWindowWatch watch(window);
  // The handle goes first, so commands posted to the window are dropped and nested handlers can no
  // longer find it by handle.
  if (window->m_handle) {
    m_handles.erase(window->m_handle);
    window->m_handle = 0;
  }
  // The subtree, bottom-up: always the end of the first-child chain.
  for (int guard = 0; watch && window->m_firstChild && guard < 100000; ++guard) {
    CDxWindow* leaf = ChainEnd(window->m_firstChild);
    DestroyWindow(leaf);
  }
  if (!watch) return;

  RemoveFromModal(window);
  if (m_captureWindow == window) m_captureWindow = nullptr;
  // Ending the tracking calls OnTrackingEnd, which may delete the window.
  if (m_trackingWindow == window) {
    EndTracking();
    if (!watch) return;
  }
  if (m_activeWindow == window) {
    window->SetActive(FALSE);
    if (!watch) return;
  }
  if (m_hoverWindow == window) {
    m_hoverWindow = nullptr;
    window->OnMouseLeave();
    if (!watch) return;
  }
  // The remembered focus is cleared on the owning top-level and on the window itself, so a later
  // activation cannot refocus a window that is being destroyed.
  CDxWindow* top = window->GetTopLevel();
  if (top && top->m_focusChild == window) top->m_focusChild = nullptr;
  if (window->m_focusChild == window) window->m_focusChild = nullptr;
  // The roles are cleared before OnKillFocus, so the handler already sees no focus.
  if (m_focusWindow == window) {
    m_focusWindow = m_inputWindow = nullptr;
    window->OnKillFocus();
    if (!watch) return;
  }
  if (m_inputWindow == window) m_inputWindow = nullptr;

  // The screen root is a member of the manager: it only loses its links and gets neither OnDestroy
  // nor ForgetWindow.
  if (window == &m_root) {
    window->Unlink();
    return;
  }
  window->OnDestroy();
  if (!watch) return;
  // Also when a derived OnDestroy left out the base's part.
  if (window->IsLinked()) window->Unlink();
  ForgetWindow(window);
}

// --- activation, focus, capture -------------------------------------------------------------

void CDxWindowManager::SetActive(CDxWindow* window, BOOL active) {
  if (!window) return;
  if (active) {
    CDxWindowWatch watch(window);
    if (CDxWindow* old = m_activeWindow) {
      old->SetActive(FALSE);
      // Deactivating the old window runs handlers that may delete the new window (the watch) or
      // destroy it (the handle lookup).
      if (!watch || !FromHandle(window->m_handle)) return;
    }
    // A window that is not created can never become active.
    if (!FromHandle(window->m_handle)) return;
    m_activeWindow = window;
    // Restores the focus remembered for this top-level; SetFocus focuses it only while its
    // top-level is active and it is visible.
    if (CDxWindow* focus = window->m_focusChild) SetFocus(focus);
    return;
  }
  // Deactivation is a no-op unless the window is the active one.
  if (m_activeWindow != window) return;
  m_activeWindow = nullptr;
  // Focus and hover inside the deactivated top-level are dropped, each role cleared before its
  // handler runs.
  if (m_focusWindow && m_focusWindow->GetTopLevel() == window) {
    CDxWindow* focus = m_focusWindow;
    m_focusWindow = m_inputWindow = nullptr;
    focus->OnKillFocus();
  }
  if (m_hoverWindow && m_hoverWindow->GetTopLevel() == window) {
    CDxWindow* hover = m_hoverWindow;
    m_hoverWindow = nullptr;
    hover->OnMouseLeave();
  }
}

BOOL CDxWindowManager::SetFocus(CDxWindow* window) {
  CDxWindow* old = m_focusWindow;
  // Null clears the focus and answers TRUE only when some window lost it.
  if (!window) {
    m_focusWindow = m_inputWindow = nullptr;
    if (old) old->OnKillFocus();
    return old != nullptr;
  }
  if (!(window->m_style & DXWS_TABSTOP)) return FALSE;
  // The handle is kept because the old window's OnKillFocus may destroy the new one.
  const UINT handle = window->m_handle;
  if (old && old != window) {
    m_focusWindow = nullptr;
    old->OnKillFocus();
    window = FromHandle(handle);
    // The new window is gone: the input window follows m_focusWindow, which stays null unless the
    // old window's handler focused something else.
    if (!window) {
      m_inputWindow = m_focusWindow;
      return m_focusWindow != old;
    }
  }
  CDxWindow* top = window->GetTopLevel();
  if (top) top->m_focusChild = window;
  if (top && top == m_activeWindow && window->IsVisible() && m_focusWindow != window) {
    m_focusWindow = window;
    window->OnSetFocus();
  }
  // The input window, used by the wheel, follows the focus.
  m_inputWindow = m_focusWindow;
  return m_focusWindow != old;
}

void CDxWindowManager::SetCapture(CDxWindow* window) {
  m_captureWindow = window;
}

void CDxWindowManager::ReleaseCapture() {
  m_captureWindow = nullptr;
}

// Drops focus, capture, tracking and hover held by the window in that order, running their
// handlers and stopping once the window is deleted.
void CDxWindowManager::ReleaseInputRefs(CDxWindow* window) {
  if (!window) return;
  CDxWindowWatch watch(window);
  if (m_focusWindow == window) {
    m_focusWindow = m_inputWindow = nullptr;
    window->OnKillFocus();
    if (!watch) return;
  }
  if (m_captureWindow == window) m_captureWindow = nullptr;
  if (m_trackingWindow == window) {
    EndTracking();
    if (!watch) return;
  }
  if (m_hoverWindow == window) {
    m_hoverWindow = nullptr;
    window->OnMouseLeave();
  }
}

void CDxWindowManager::ClearRoles() {
  // Only the pointers are cleared; no handler runs.
  m_activeWindow = m_focusWindow = m_captureWindow = m_hoverWindow = m_inputWindow = nullptr;
  m_trackingWindow = nullptr;
  m_trackProc = nullptr;
  m_trackIdleProc = nullptr;
}

// --- posted commands ------------------------------------------------------------------------

void CDxWindowManager::PostCommand(CDxWindow* target, int id, int code, int param) {
  // Commands for a window that is not created are dropped.
  if (!target || target->m_handle == 0) return;
  const CDxMessage message{target->m_handle, id, code, param};
  // Identical pending messages collapse: posting (h, 5, 0, 0) twice before a tick delivers it
  // once.
  if (std::find(m_queue.begin(), m_queue.end(), message) != m_queue.end()) return;
  m_queue.push_back(message);
}

void CDxWindowManager::DispatchMessages() {
  // At most kMaxDeliveriesPerTick per tick; commands posted by an OnCommand join the back and wait
  // for the next tick once the budget is used.
  for (int delivered = 0; delivered < kMaxDeliveriesPerTick && !m_queue.empty(); ++delivered) {
    const CDxMessage message = m_queue.front();
    // Popped before delivery, so a handler may post the same message again without it being taken
    // as a duplicate.
    m_queue.pop_front();
    if (CDxWindow* target = FromHandle(message.targetHandle))
      target->OnCommand(message.id, message.code, message.param);
  }
}

// --- tracking -------------------------------------------------------------------------------

void CDxWindowManager::BeginTracking(CDxWindow* window, DxTrackProc callback, DxTrackIdleProc idleCallback,
                                     const int32_t* data) {
  // One tracking at a time: another window's tracking ends with OnTrackingEnd first, while the
  // same window's tracking is replaced without it.
  if (m_trackingWindow && m_trackingWindow != window) EndTracking();
  m_trackingWindow = window;
  m_trackProc = callback;
  m_trackIdleProc = idleCallback;
  // Copies 40 bytes from data; null starts the tracker with zeros.
  if (data)
    std::memcpy(m_trackEvent.trackerData, data, sizeof(m_trackEvent.trackerData));
  else
    std::memset(m_trackEvent.trackerData, 0, sizeof(m_trackEvent.trackerData));
}

void CDxWindowManager::EndTracking() {
  CDxWindow* window = m_trackingWindow;
  const DxTrackProc callback = m_trackProc;
  // State is cleared before the handler, so OnTrackingEnd may begin a new tracking.
  m_trackingWindow = nullptr;
  m_trackProc = nullptr;
  m_trackIdleProc = nullptr;
  if (window) window->OnTrackingEnd(callback);
}

BOOL CDxWindowManager::DispatchTracking(UINT message, UINT keys, POINT point, SHORT wheelDelta) {
  // TRUE when the tracker consumed the message; the message fields are rewritten each time while
  // trackerData persists between calls.
  if (!m_trackingWindow) return FALSE;
  m_trackEvent.message = message;
  m_trackEvent.keys = keys;
  m_trackEvent.wheelDelta = wheelDelta;
  m_trackEvent.point = point;
  CDxWindow* window = m_trackingWindow;
  const DxTrackProc callback = m_trackProc;
  // No callback: the tracking ends with OnTrackingEnd(nullptr) and the message falls through to
  // normal routing.
  if (!callback) {
    m_trackingWindow = nullptr;
    m_trackIdleProc = nullptr;
    window->OnTrackingEnd(nullptr);
    return FALSE;
  }
  const UINT handle = window->m_handle;
  const BOOL keepOn = callback(window, m_trackEvent);
  // The callback may have moved the window, whose handlers may have ended
  // the tracking or destroyed the window.
  if (m_trackingWindow != window || FromHandle(handle) != window) return FALSE;
  // When the callback answers FALSE (a move tracker on WM_LBUTTONUP, say) the tracking ends and
  // FALSE lets OnMouse route the same message normally.
  if (!keepOn) {
    EndTracking();
    return FALSE;
  }
  return TRUE;
}

BOOL CDxWindowManager::BeginMoveOrSize(CDxWindow* window, POINT point) {
  // The caption is tried before the border. Move data: start point in [0] and [1]; resize data:
  // edges in [0], point in [1] and [2].
  if ((window->m_style & DXWS_MOVABLE) && window->HitTestCaption(point)) {
    const int32_t data[10] = {point.x, point.y};
    BeginTracking(window, &CDxWindowManager::MoveTracker, nullptr, data);
    return TRUE;
  }
  if (window->m_style & DXWS_SIZABLE) {
    if (const UINT edges = window->HitTestBorder(point)) {
      const int32_t data[10] = {static_cast<int32_t>(edges), point.x, point.y};
      BeginTracking(window, &CDxWindowManager::ResizeTracker, nullptr, data);
      return TRUE;
    }
  }
  return FALSE;
}

namespace {

// The point clamped into the window's clip area (edges included).
POINT ClampToClip(CDxWindow* window, POINT p) {
  RECT clip;
  // A top-level window has no clip area, so it is clamped to the screen rectangle.
  if (!window->GetClipRect(clip)) clip = CDxWindowManager::GetInstance()->GetScreenRect();
  // Edges are included: with a clip right of 800, x = 800 is kept.
  p.x = ClampCoord(p.x, clip.left, clip.right);
  p.y = ClampCoord(p.y, clip.top, clip.bottom);
  return p;
}

// Moves one edge of a span by `delta` while the span stays in [minSize,
// maxSize]; answers the movement applied.
long long MoveEdge(LONG& edge, LONG fixed, long long delta, int minSize, int maxSize, bool leading) {
  // Example: left edge 100, fixed right 300, delta +150, minSize 80: wanted 250 gives size 50 <
  // 80, so the edge is placed at 220 and 120 is applied.
  const long long wanted = static_cast<long long>(edge) + delta;
  long long size = leading ? fixed - wanted : wanted - fixed;
  long long placed = wanted;
  if (size < minSize)
    placed = leading ? static_cast<long long>(fixed) - minSize : static_cast<long long>(fixed) + minSize;
  else if (size > maxSize)
    placed = leading ? static_cast<long long>(fixed) - maxSize : static_cast<long long>(fixed) + maxSize;
  // Keeps the placed edge within the range of LONG.
  placed = std::clamp<long long>(placed, INT32_MIN, INT32_MAX);
  const long long applied = placed - edge;
  edge = static_cast<LONG>(placed);
  return applied;
}

}  // namespace

BOOL CDxWindowManager::MoveTracker(CDxWindow* window, SDxTrackEvent& event) {
  // Other messages, such as the wheel or right buttons, leave the tracking running unchanged.
  if (event.message != WM_MOUSEMOVE && event.message != WM_LBUTTONUP) return TRUE;
  const POINT p = ClampToClip(window, event.point);
  RECT r = window->GetWindowRect();
  ::OffsetRect(&r, p.x - event.trackerData[0], p.y - event.trackerData[1]);
  event.trackerData[0] = p.x;
  event.trackerData[1] = p.y;
  window->SetWindowRect(r);
  // The release applies its last movement, then ends the tracking.
  return event.message != WM_LBUTTONUP;
}

BOOL CDxWindowManager::ResizeTracker(CDxWindow* window, SDxTrackEvent& event) {
  if (event.message != WM_MOUSEMOVE && event.message != WM_LBUTTONUP) return TRUE;
  int minW, minH, maxW, maxH;
  window->GetMinMaxSize(minW, minH, maxW, maxH);
  const POINT p = ClampToClip(window, event.point);
  // The pressed edges are masked by the window's own resize edges, so a window can refuse some
  // edges.
  const UINT edges = static_cast<UINT>(event.trackerData[0]) & window->GetResizeEdges();
  const long long dx = static_cast<long long>(p.x) - event.trackerData[1];
  const long long dy = static_cast<long long>(p.y) - event.trackerData[2];
  RECT r = window->GetWindowRect();
  long long appliedX = dx, appliedY = dy;
  // When both horizontal edges are set, the left one wins; likewise the top one.
  if (edges & DXHT_LEFT)
    appliedX = MoveEdge(r.left, r.right, dx, minW, maxW, true);
  else if (edges & DXHT_RIGHT)
    appliedX = MoveEdge(r.right, r.left, dx, minW, maxW, false);
  if (edges & DXHT_TOP)
    appliedY = MoveEdge(r.top, r.bottom, dy, minH, maxH, true);
  else if (edges & DXHT_BOTTOM)
    appliedY = MoveEdge(r.bottom, r.top, dy, minH, maxH, false);
  // The anchor advances only by the applied movement: once a size limit stops the edge, the cursor
  // must come back past the limit before the edge moves again.
  event.trackerData[1] = static_cast<int32_t>(event.trackerData[1] + appliedX);
  event.trackerData[2] = static_cast<int32_t>(event.trackerData[2] + appliedY);
  window->SetWindowRect(r);
  return event.message != WM_LBUTTONUP;
}

// --- finding windows ------------------------------------------------------------------------

BOOL CDxWindowManager::FindWindowAt(POINT point, CDxWindow* top, CDxWindow*& out) {
  out = nullptr;
  if (!top || !top->IsVisible()) return FALSE;
  // The top-level is a candidate only when hit itself; a child may still be found outside its
  // rectangle.
  const BOOL inTop = top->HitTest(point, FALSE);
  if (inTop) out = top;
  std::vector<CDxWindow*> descendants;
  top->CollectPreOrder(descendants);
  // The last pre-order entry is drawn last, so the reverse order visits the front-most window
  // first.
  for (auto it = descendants.rbegin(); it != descendants.rend(); ++it) {
    CDxWindow* w = *it;
    if (!w->IsVisible() || !w->AcceptsMouseAt(point)) continue;
    // Outside the top-level, windows answering IsTopHitOnly are skipped unless they clip to their
    // parent.
    if (!inTop && w->IsTopHitOnly() && !(w->m_style & DXWS_CLIPTOPARENT)) continue;
    if (w->HitTest(point, FALSE)) {
      out = w;
      break;
    }
  }
  if (out && !out->AcceptsMouseAt(point)) return FALSE;
  return out != nullptr;
}

CDxWindow* CDxWindowManager::WindowFromPoint(POINT point) {
  // Front to back.
  const std::vector<CDxWindow*> order(m_zOrder.rbegin(), m_zOrder.rend());
  for (CDxWindow* top : order) {
    CDxWindow* out = nullptr;
    if (top->IsVisible() && FindWindowAt(point, top, out)) return out;
  }
  return nullptr;
}

CDxWindow* CDxWindowManager::FindTargetAndActivate(POINT point) {
  const std::vector<CDxWindow*> order(m_zOrder.rbegin(), m_zOrder.rend());
  for (CDxWindow* top : order) {
    CDxWindow* out = nullptr;
    // The front-most top-level holding a hit wins even when disabled; activation and focus only
    // happen when it is enabled.
    if (!FindWindowAt(point, top, out)) continue;
    // The handle is kept because activation handlers may destroy the hit window.
    const UINT outHandle = out->m_handle;
    if (top->IsEnabled()) {
      if (top != m_activeWindow) top->SetActive(TRUE);
      out = FromHandle(outHandle);
      if (out && out->IsEnabled()) out->SetFocus();
    }
    return FromHandle(outHandle);
  }
  // A press that hits no window deactivates the active one.
  if (m_activeWindow) m_activeWindow->SetActive(FALSE);
  return nullptr;
}

CDxWindow* CDxWindowManager::FindMouseTarget(POINT point, BOOL activate) {
  if (m_zOrder.empty()) return nullptr;
  // The capture window takes all mouse input; while it is disabled nothing gets it.
  if (m_captureWindow) return m_captureWindow->IsEnabled() ? m_captureWindow : nullptr;
  CDxWindow* modal = GetModalHead();
  if (modal && modal->IsVisible()) {
    CDxWindow* out = nullptr;
    // With a visible modal head, points outside it still go to the modal window, so windows behind
    // it never see the mouse.
    if (!FindWindowAt(point, modal, out)) return modal;
    if (activate) {
      const UINT modalHandle = modal->m_handle;
      const UINT outHandle = out->m_handle;
      if (modal != m_activeWindow) modal->SetActive(TRUE);
      if ((out = FromHandle(outHandle)) != nullptr) out->SetFocus();
      out = FromHandle(outHandle);
      // When activation destroyed the hit window, the modal window takes the message if it still
      // exists.
      if (!out) return FromHandle(modalHandle);
    }
    return out;
  }
  // Without a modal, moves and releases only search the active window; inactive windows see no
  // moves.
  if (activate) return FindTargetAndActivate(point);
  CDxWindow* out = nullptr;
  if (m_activeWindow) FindWindowAt(point, m_activeWindow, out);
  return out;
}

// --- mouse ----------------------------------------------------------------------------------

BOOL CDxWindowManager::OnLButtonDown(UINT keys, POINT point) {
  // Each wrapper passes its kind and its WM message, which the tracker receives unchanged.
  return OnMouse(MouseKind::LDown, WM_LBUTTONDOWN, keys, point);
}
BOOL CDxWindowManager::OnLButtonUp(UINT keys, POINT point) {
  return OnMouse(MouseKind::LUp, WM_LBUTTONUP, keys, point);
}
BOOL CDxWindowManager::OnLButtonDblClk(UINT keys, POINT point) {
  return OnMouse(MouseKind::LDbl, WM_LBUTTONDBLCLK, keys, point);
}
BOOL CDxWindowManager::OnRButtonDown(UINT keys, POINT point) {
  return OnMouse(MouseKind::RDown, WM_RBUTTONDOWN, keys, point);
}
BOOL CDxWindowManager::OnRButtonUp(UINT keys, POINT point) {
  return OnMouse(MouseKind::RUp, WM_RBUTTONUP, keys, point);
}
BOOL CDxWindowManager::OnRButtonDblClk(UINT keys, POINT point) {
  return OnMouse(MouseKind::RDbl, WM_RBUTTONDBLCLK, keys, point);
}
BOOL CDxWindowManager::OnMouseMove(UINT keys, POINT point) {
  return OnMouse(MouseKind::Move, WM_MOUSEMOVE, keys, point);
}

// TRUE when the right press is consumed by a close attempt; a target already gone also counts as
// consumed.
BOOL CDxWindowManager::TryCancelClose(UINT targetHandle) {
  CDxWindow* target = FromHandle(targetHandle);
  if (!target) return TRUE;
  // A cancel-closable target answers for itself: a FALSE CanClose lets the press reach its
  // handler.
  if (target->IsEnabled() && (target->m_style & DXWS_CANCELCLOSE)) {
    if (!target->CanClose()) return FALSE;
    target = FromHandle(targetHandle);
    if (!target) return TRUE;
    return target->Close(1) ? TRUE : FALSE;
  }
  CDxWindow* top = target->GetTopLevel();
  // Otherwise the target's cancel-closable, enabled top-level is closed, provided the target
  // agrees through CanClose.
  if (!top || top == target || top == &m_root || !(top->m_style & DXWS_CANCELCLOSE) || !top->IsEnabled()) return FALSE;
  const UINT topHandle = top->m_handle;
  if (!target->CanClose()) return FALSE;
  if ((top = FromHandle(topHandle)) != nullptr) top->Close(1);
  return TRUE;
}

BOOL CDxWindowManager::OnMouse(MouseKind kind, UINT message, UINT keys, POINT point) {
  // A running tracking gets the message before any window.
  if (DispatchTracking(message, keys, point, 0)) return TRUE;
  const BOOL activate =
      kind == MouseKind::LDown || kind == MouseKind::LDbl || kind == MouseKind::RDown || kind == MouseKind::RDbl;
  CDxWindow* target = FindMouseTarget(point, activate);
  // No target: consumed only while a visible modal window blocks the rest.
  if (!target) {
    CDxWindow* modal = GetModalHead();
    return modal && modal->IsVisible();
  }
  const UINT handle = target->m_handle;
  if (kind == MouseKind::LDown) {
    // A left press on a caption or border starts a move or resize and never reaches the handlers.
    if (BeginMoveOrSize(target, point)) return TRUE;
    if (!(target = FromHandle(handle))) return TRUE;
  }
  // Moves are delivered even where AcceptsMouse refuses the point.
  if (kind != MouseKind::Move && !target->AcceptsMouseAt(point)) return FALSE;
  // A right press tries cancel-close, except while the mouse is captured.
  if (kind == MouseKind::RDown && !m_captureWindow) {
    if (TryCancelClose(handle)) return TRUE;
    if (!(target = FromHandle(handle))) return TRUE;
  }
  if (kind != MouseKind::Move) {
    // A disabled target swallows presses and releases.
    if (!target->IsEnabled()) return TRUE;
    // The pressed window becomes the input window that receives the wheel.
    m_inputWindow = target;
  }
  // The capture window and the modal head always get client coordinates, even for points outside
  // their client area.
  const BOOL client = target == m_captureWindow || target == GetModalHead() || target->HitTestClient(point);
  POINT p = point;
  if (client)
    target->ScreenToClient(p);
  else
    target->ScreenToWindow(p);
  switch (kind) {
    case MouseKind::LDown:
      return client ? target->OnLButtonDown(keys, p) : target->OnNcLButtonDown(keys, p);
    case MouseKind::LUp:
      return client ? target->OnLButtonUp(keys, p) : target->OnNcLButtonUp(keys, p);
    case MouseKind::LDbl:
      return client ? target->OnLButtonDblClk(keys, p) : target->OnNcLButtonDblClk(keys, p);
    case MouseKind::RDown:
      return client ? target->OnRButtonDown(keys, p) : target->OnNcRButtonDown(keys, p);
    case MouseKind::RUp:
      return client ? target->OnRButtonUp(keys, p) : target->OnNcRButtonUp(keys, p);
    case MouseKind::RDbl:
      return client ? target->OnRButtonDblClk(keys, p) : target->OnNcRButtonDblClk(keys, p);
    case MouseKind::Move:
      return client ? target->OnMouseMove(keys, p) : target->OnNcMouseMove(keys, p);
  }
  return FALSE;
}

BOOL CDxWindowManager::DispatchWheel(CDxWindow* target, UINT keys, short delta, POINT point) {
  // The target is asked first, then its descendants in pre-order; the first one that consumes the
  // wheel stops the walk.
  std::vector<CDxWindow*> candidates{target};
  target->CollectPreOrder(candidates);
  for (UINT h : Handles(candidates)) {
    CDxWindow* w = FromHandle(h);
    if (w && w->AcceptsMouseAt(point) && w->IsEnabled() && w->OnMouseWheel(keys, delta, point)) return TRUE;
  }
  return FALSE;
}

BOOL CDxWindowManager::OnMouseWheel(UINT keys, short delta, POINT point) {
  if (DispatchTracking(WM_MOUSEWHEEL, keys, point, delta)) return TRUE;
  // Wheel target: the capture window, else the last input window, else the active window.
  CDxWindow* target = m_captureWindow ? m_captureWindow : (m_inputWindow ? m_inputWindow : m_activeWindow);
  if (!target) return FALSE;
  // When a child's subtree leaves the wheel unused, its top-level subtree gets a second pass; the
  // screen root never does.
  CDxWindow* top = target->m_kind == DXWK_CHILD ? target->GetTopLevel() : nullptr;
  const UINT topHandle = top && top != &m_root ? top->m_handle : 0;
  if (DispatchWheel(target, keys, delta, point)) return TRUE;
  if (topHandle && (top = FromHandle(topHandle)) != nullptr) return DispatchWheel(top, keys, delta, point);
  return FALSE;
}

// --- keys -----------------------------------------------------------------------------------

CDxWindow* CDxWindowManager::GetKeyTarget() const {
  CDxWindow* target = nullptr;
  // The capture window takes keys only while visible and not blocked; otherwise the focus, then
  // the modal head.
  if (m_captureWindow && m_captureWindow->IsVisible() && !(m_captureWindow->m_state & DXSTATE_BLOCKED))
    target = m_captureWindow;
  else if (m_focusWindow)
    target = m_focusWindow;
  else
    target = GetModalHead();
  // Hidden or disabled targets get no keys.
  if (target && target->IsVisible() && target->IsEnabled()) return target;
  return nullptr;
}

BOOL CDxWindowManager::OnKeyDown(UINT code, UINT repeatCount, UINT keyFlags) {
  // Only the first press of Escape tries to close; when a window closed, the key goes no further.
  if (code == kVkEscape && repeatCount == 1 && !(keyFlags & kPreviousKeyDown) && EscapeClose()) return TRUE;
  CDxWindow* target = GetKeyTarget();
  return target ? target->OnKeyDown(code, repeatCount, keyFlags) : FALSE;
}

BOOL CDxWindowManager::OnKeyUp(UINT code, UINT repeatCount, UINT keyFlags) {
  CDxWindow* target = GetKeyTarget();
  return target ? target->OnKeyUp(code, repeatCount, keyFlags) : FALSE;
}

BOOL CDxWindowManager::OnChar(UINT code, UINT repeatCount, UINT keyFlags) {
  CDxWindow* target = GetKeyTarget();
  return target ? target->OnChar(code, repeatCount, keyFlags) : FALSE;
}

BOOL CDxWindowManager::EscapeClose() {
  CDxWindow* candidate = GetKeyTarget();
  // Candidate order: the key target, the active window, then the front-most shown window.
  if (!candidate) candidate = m_activeWindow;
  if (!candidate) {
    // The front-most shown window, unless a transparent window in front of
    // it covers part of it. Hidden windows cannot be closed by the user.
    std::vector<RECT> covers;
    // Front to back; transparent windows become covers and are passed over; the first opaque shown
    // window decides and the loop stops even when it cannot be closed.
    for (auto it = m_zOrder.rbegin(); it != m_zOrder.rend(); ++it) {
      CDxWindow* w = *it;
      if (!w->IsVisible()) continue;
      RECT r;
      w->GetWindowRectScreen(r);
      if (w->m_style & DXWS_TRANSPARENT) {
        covers.push_back(r);
        continue;
      }
      const bool covered =
          std::any_of(covers.begin(), covers.end(), [&](const RECT& c) { return RectsIntersect(c, r); });
      if (w != &m_root && (w->m_style & DXWS_CANCELCLOSE) && w->IsEnabled() && !covered) candidate = w;
      break;
    }
  }
  // Nothing closes while the mouse is captured.
  if (!candidate || m_captureWindow) return FALSE;
  const UINT handle = candidate->m_handle;
  CDxWindow* top = candidate->GetTopLevel();
  // The top-level is the fallback when the candidate is not cancel-closable, is disabled, refuses
  // CanClose or Close answers FALSE.
  const UINT topHandle = top && top != candidate && top != &m_root ? top->m_handle : 0;
  if ((candidate->m_style & DXWS_CANCELCLOSE) && candidate->IsEnabled()) {
    if (candidate->CanClose()) {
      candidate = FromHandle(handle);
      if (!candidate) return TRUE;
      if (candidate->Close(1)) return TRUE;
    }
  }
  if (!topHandle || !(top = FromHandle(topHandle))) return FALSE;
  if (!(top->m_style & DXWS_CANCELCLOSE) || !top->IsEnabled() || !top->CanClose()) return FALSE;
  if ((top = FromHandle(topHandle)) != nullptr) top->Close(1);
  return TRUE;
}

// --- tick, drawing, screen ------------------------------------------------------------------

void CDxWindowManager::UpdateHover() {
  POINT cursor{};
  // The cursor comes in desktop coordinates and becomes screen coordinates of the toolkit through
  // the main window's client area.
  if (!::GetCursorPos(&cursor)) return;
  if (m_mainWindow) ::ScreenToClient(m_mainWindow, &cursor);
  CDxWindow* candidate = WindowFromPoint(cursor);
  const UINT candidateHandle = candidate ? candidate->m_handle : 0;
  // The old window gets OnMouseLeave before the new one may get OnMouseEnter; the hover is only
  // given inside the active top-level.
  if (candidate != m_hoverWindow) {
    if (CDxWindow* old = m_hoverWindow) {
      m_hoverWindow = nullptr;
      old->OnMouseLeave();
    }
    candidate = FromHandle(candidateHandle);
    if (candidate && candidate->IsInActiveWindow()) {
      m_hoverWindow = candidate;
      candidate->OnMouseEnter();
    }
  }
  // Top-levels front to back, each followed by its visible descendants in post-order.
  std::vector<CDxWindow*> windows;
  for (auto it = m_zOrder.rbegin(); it != m_zOrder.rend(); ++it) {
    CDxWindow* top = *it;
    if (!top->IsVisible()) continue;
    windows.push_back(top);
    std::vector<CDxWindow*> descendants;
    top->CollectPostOrder(descendants);
    for (CDxWindow* w : descendants)
      if (w->IsVisible()) windows.push_back(w);
  }
  // Each visible window is told every tick; only the window under the cursor gets TRUE, even when
  // it is outside the active top-level and so never became the hover window.
  for (UINT h : Handles(windows))
    if (CDxWindow* w = FromHandle(h)) w->OnHoverChanged(candidateHandle != 0 && h == candidateHandle);
}

void CDxWindowManager::OnFrame() {
  // Commands go first, so their effects show in this tick's hover, update and drawing.
  DispatchMessages();
  UpdateHover();
  // The idle tracker sees the event of the last tracked message.
  if (m_trackingWindow && m_trackIdleProc) m_trackIdleProc(m_trackingWindow, m_trackEvent);
  const DWORD elapsed = TickDifference(m_lastTick, ::timeGetTime());

  // OnUpdate runs front to back over top-levels, each subtree in post-order before its top-level;
  // hidden windows are updated too.
  const std::vector<UINT> tops = Handles(std::vector<CDxWindow*>(m_zOrder.rbegin(), m_zOrder.rend()));
  for (UINT h : tops) {
    CDxWindow* top = FromHandle(h);
    if (!top) continue;
    std::vector<CDxWindow*> descendants;
    top->CollectPostOrder(descendants);
    for (UINT d : Handles(descendants))
      if (CDxWindow* w = FromHandle(d)) w->OnUpdate(elapsed);
    if ((top = FromHandle(h)) != nullptr) top->OnUpdate(elapsed);
  }

  // OnUpdateVisible runs back to front, parents before children; hidden windows and their subtrees
  // are skipped.
  const std::vector<UINT> backToFront = Handles(m_zOrder);
  for (UINT h : backToFront) {
    CDxWindow* top = FromHandle(h);
    if (!top || !top->IsVisible()) continue;
    std::vector<CDxWindow*> descendants;
    top->CollectPreOrder(descendants, [](CDxWindow* w) { return w->IsVisible() != FALSE; });
    // Handles are taken before the top-level's handler, which may change the tree.
    const std::vector<UINT> handles = Handles(descendants);
    top->OnUpdateVisible(elapsed);
    for (UINT d : handles)
      if (CDxWindow* w = FromHandle(d); w && w->IsVisible()) w->OnUpdateVisible(elapsed);
  }
  m_lastTick = ::timeGetTime();
}

void CDxWindowManager::DrawWindows() {
  // Back to front, so front windows paint over; pre-order puts parents under their children and
  // later siblings over earlier ones.
  for (UINT h : Handles(m_zOrder)) {
    CDxWindow* top = FromHandle(h);
    if (!top || !top->IsVisible()) continue;
    std::vector<CDxWindow*> descendants;
    top->CollectPreOrder(descendants, [](CDxWindow* w) { return w->IsVisible() != FALSE; });
    const std::vector<UINT> handles = Handles(descendants);
    top->OnDraw();
    for (UINT d : handles)
      if (CDxWindow* w = FromHandle(d); w && w->IsVisible()) w->OnDraw();
  }
}

void CDxWindowManager::SetScreenSize(int width, int height) {
  const RECT screen{0, 0, width, height};
  const RECT& current = m_root.m_windowRect;
  // An unchanged size notifies no window.
  if (current.left == 0 && current.top == 0 && current.right == width && current.bottom == height) return;
  m_root.m_windowRect = screen;
  m_root.m_clientRect = screen;
  m_root.m_clientOrigin = POINT{0, 0};
  // Top-levels are told front to back after the root already covers the new screen.
  for (UINT h : Handles(std::vector<CDxWindow*>(m_zOrder.rbegin(), m_zOrder.rend())))
    if (CDxWindow* w = FromHandle(h)) w->OnScreenSizeChanged();
}

void CDxWindowManager::KeepWindowsOnScreen() {
  const RECT screen = m_root.m_windowRect;
  const long long screenW = static_cast<long long>(screen.right) - screen.left;
  const long long screenH = static_cast<long long>(screen.bottom) - screen.top;
  for (UINT h : Handles(std::vector<CDxWindow*>(m_zOrder.rbegin(), m_zOrder.rend()))) {
    CDxWindow* w = FromHandle(h);
    if (!w) continue;
    const RECT r = w->m_windowRect;
    const long long width = static_cast<long long>(r.right) - r.left;
    const long long height = static_cast<long long>(r.bottom) - r.top;
    const long long iw =
        std::max<long long>(0, std::min<long long>(r.right, screen.right) - std::max(r.left, screen.left));
    const long long ih =
        std::max<long long>(0, std::min<long long>(r.bottom, screen.bottom) - std::max(r.top, screen.top));
    // A movable window with more than half its area on screen stays. Example: 200x100 with 150x100
    // visible: 15000 > 10000.
    if ((w->m_style & DXWS_MOVABLE) && iw * ih > width * height / 2) continue;
    long long dx = 0, dy = 0;
    // Only a window narrower than the screen is moved horizontally; an overflow on the right is
    // handled before one on the left.
    if (width < screenW) {
      if (r.right > screen.right)
        dx = static_cast<long long>(screen.right) - r.right;
      else if (r.left < screen.left)
        dx = static_cast<long long>(screen.left) - r.left;
    }
    if (height < screenH) {
      if (r.bottom > screen.bottom)
        dy = static_cast<long long>(screen.bottom) - r.bottom;
      else if (r.top < screen.top)
        dy = static_cast<long long>(screen.top) - r.top;
    }
    w->SetWindowPos(static_cast<int>(r.left + dx), static_cast<int>(r.top + dy), static_cast<int>(width),
                    static_cast<int>(height));
  }
}

// --- application activation, reset ----------------------------------------------------------

void CDxWindowManager::OnActivateApp(BOOL active) {
  if (!active) {
    // Losing the application drops the capture and tracking before windows hear of it.
    ReleaseCapture();
    if (m_trackingWindow) EndTracking();
  }
  CDxWindow* window = m_activeWindow;
  if (!window) return;
  // The active window and its descendants in pre-order are told; other windows are not.
  std::vector<CDxWindow*> windows{window};
  window->CollectPreOrder(windows);
  for (UINT h : Handles(windows))
    if (CDxWindow* w = FromHandle(h)) w->OnActivateApp(active);
}

void CDxWindowManager::ResetState() {
  // Roles and lists are cleared without handlers; the handle table stays as it is.
  ClearRoles();
  m_lastTick = ::timeGetTime();
  m_zOrder.clear();
  m_modal.clear();
}

void CDxWindowManager::DestroyAllWindows() {
  // The root's Destroy removes every created window through DestroyWindow; queued commands are
  // dropped with them.
  m_root.Destroy();
  m_queue.clear();
  ResetState();
}
