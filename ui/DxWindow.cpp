/*
 * Implements the base window of the DirectX UI and its push button. CDxWindow keeps its place in a
 * tree of sibling links (parent, previous and next sibling, first child, up link) and its
 * geometry: a window rectangle that for a child is relative to the parent's client area, and a
 * client area derived from frame metrics. Handles, focus, capture and activation live in the
 * manager. Methods that call virtual handlers first collect the affected descendants' handles and
 * look each window up again by handle, and guard themselves with a CDxWindowWatch plus the saved
 * handle, because a handler may destroy or recreate windows. CDxButton turns mouse and Return-key
 * presses into DXBN_CLICKED commands posted to its parent.
 */
#include "ui/DxWindow.h"

#include <algorithm>

#include "ui/DxWindowManager.h"

IMPLEMENT_DYNCREATE(CDxWindow, CObject)
IMPLEMENT_DYNCREATE(CDxButton, CDxWindow)

namespace {

// Default metrics for windows without a frame: with them the client area covers the whole window.
const SDxFrameMetrics kNoFrame{};

// OnKeyDown treats a key-down with this flag bit as a repeat of a press already seen.
constexpr UINT kKeyWasDown = 0x4000;
constexpr UINT kVkReturn = 13;

CDxWindowManager* Manager() {
  return CDxWindowManager::GetInstance();
}

// The output may be one of the inputs, since each input field is read before that field of the
// output is written. An empty or edge-touching overlap zeroes the output and returns FALSE.
BOOL Intersect(RECT& out, const RECT& a, const RECT& b) {
  out.left = std::max(a.left, b.left);
  out.top = std::max(a.top, b.top);
  out.right = std::min(a.right, b.right);
  out.bottom = std::min(a.bottom, b.bottom);
  if (out.left >= out.right || out.top >= out.bottom) {
    out = RECT{};
    return FALSE;
  }
  return TRUE;
}

// Half-open: the right and bottom edges are outside.
BOOL Inside(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

void SetRectXYWH(RECT& rect, int x, int y, int width, int height) {
  rect.left = x;
  rect.top = y;
  rect.right = x + width;
  rect.bottom = y + height;
}

CDxWindow::CDxWindow() = default;

// The screen root is skipped; any other window still created or linked is destroyed through the
// manager before the manager is told the object is gone.
CDxWindow::~CDxWindow() {
  // A window deleted while still created leaves no dangling pointer behind
  // in the manager or its tree.
  if (!CDxWindowManager::Exists()) return;
  CDxWindowManager* manager = Manager();
  if (this == manager->GetScreenRoot()) return;
  if (m_handle != 0 || IsLinked()) manager->DestroyWindow(this);
  manager->NotifyDeleted(this);
}

// --- creation and destruction ---------------------------------------------------------------

BOOL CDxWindow::Create(const RECT& rect, int kind, DWORD style, int id, CDxWindow* parent) {
  CDxWindowManager* manager = Manager();
  // A window cannot be its own parent.
  if (parent == this) return FALSE;
  // Linking a window twice would corrupt the tree: the old incarnation goes.
  if (m_handle != 0 || IsLinked()) manager->DestroyWindow(this);
  m_prevSibling = m_nextSibling = m_upLink = m_firstChild = m_focusChild = nullptr;
  // A null parent means the screen root.
  m_parent = parent ? parent : manager->GetScreenRoot();
  // Any kind other than a child becomes top-level.
  m_kind = kind == DXWK_CHILD ? DXWK_CHILD : DXWK_TOPLEVEL;
  m_id = id;
  // A movable window gets a caption and border; a sizable or captioned one gets a border.
  if (style & DXWS_MOVABLE)
    style |= DXWS_CAPTION | DXWS_BORDER;
  else if (style & (DXWS_SIZABLE | DXWS_CAPTION))
    style |= DXWS_BORDER;
  m_style = style;
  m_state = 0;
  m_windowRect = rect;
  RecalcClientRect();
  manager->AddWindow(this);
  // AddWindow assigns the handle; if OnCreate or OnRectChanged destroys or recreates the window,
  // Create returns TRUE without the remaining steps.
  const UINT handle = m_handle;
  CDxWindowWatch watch(this);
  OnCreate();
  if (!watch || m_handle != handle) return TRUE;
  OnRectChanged(TRUE, TRUE);
  if (!watch || m_handle != handle) return TRUE;
  if (m_style & DXWS_MODAL) manager->MoveToModalFront(this);
  // A tab-stop window with no remembered focus child remembers itself.
  if ((m_style & DXWS_TABSTOP) && !m_focusChild) m_focusChild = this;
  return TRUE;
}

void CDxWindow::Destroy() {
  if (IsLinked() || m_handle != 0) Manager()->DestroyWindow(this);
}

void CDxWindow::OnDestroy() {
  Unlink();
  CDxWindowManager* manager = Manager();
  if (this != manager->GetScreenRoot()) manager->ForgetWindow(this);
}

// Only the first child carries an up link to the parent, so when that child is removed its next
// sibling takes over both the first-child slot and the up link. Children are detached, not
// destroyed, and the walk limit stops a looped sibling chain.
void CDxWindow::Unlink() {
  if (m_parent) {
    if (m_parent->m_firstChild == this) {
      m_parent->m_firstChild = m_nextSibling;
      if (m_nextSibling) m_nextSibling->m_upLink = m_parent;
    }
  }
  if (m_prevSibling) m_prevSibling->m_nextSibling = m_nextSibling;
  if (m_nextSibling) m_nextSibling->m_prevSibling = m_prevSibling;
  // Children still hanging here lose their parent.
  int steps = 0;
  for (CDxWindow* c = m_firstChild; c && steps < kDxWalkLimit; ++steps) {
    CDxWindow* next = c->m_nextSibling;
    c->m_parent = nullptr;
    c->m_prevSibling = c->m_nextSibling = c->m_upLink = nullptr;
    c = next;
  }
  m_parent = m_prevSibling = m_nextSibling = m_upLink = m_firstChild = nullptr;
  m_state &= ~DXSTATE_VISIBLE;
}

// --- geometry -------------------------------------------------------------------------------

const SDxFrameMetrics& CDxWindow::GetFrameMetrics() const {
  return kNoFrame;
}

// Example: a 200 x 150 window with border 4 x 4 and caption 20 gets a 192 x 122 client area at
// origin (4, 24).
void CDxWindow::RecalcClientRect() {
  const SDxFrameMetrics& m = GetFrameMetrics();
  int width = m_windowRect.right - m_windowRect.left;
  int height = m_windowRect.bottom - m_windowRect.top;
  m_clientOrigin = POINT{0, 0};
  if (m_style & DXWS_BORDER) {
    width -= 2 * m.borderWidth;
    height -= 2 * m.borderHeight;
    m_clientOrigin.x = m.borderWidth;
    m_clientOrigin.y = m.borderHeight;
  }
  if (m_style & DXWS_CAPTION) {
    height -= m.captionHeight;
    m_clientOrigin.y += m.captionHeight;
  }
  m_clientRect = RECT{0, 0, width, height};
}

// A top-level window's rectangle is already in screen coordinates; a child's is offset by its
// parent's client origin on screen, recursively up the tree.
void CDxWindow::GetWindowRectScreen(RECT& rect) const {
  rect = m_windowRect;
  if (m_kind == DXWK_CHILD && m_parent) {
    RECT parentClient;
    m_parent->GetClientRectScreen(parentClient);
    ::OffsetRect(&rect, parentClient.left, parentClient.top);
  }
}

void CDxWindow::GetClientRectScreen(RECT& rect) const {
  RECT window;
  GetWindowRectScreen(window);
  rect = m_clientRect;
  ::OffsetRect(&rect, window.left + m_clientOrigin.x, window.top + m_clientOrigin.y);
}

void CDxWindow::ScreenToClient(POINT& point) const {
  RECT client;
  GetClientRectScreen(client);
  point.x -= client.left;
  point.y -= client.top;
}

void CDxWindow::ClientToScreen(POINT& point) const {
  RECT client;
  GetClientRectScreen(client);
  point.x += client.left;
  point.y += client.top;
}

void CDxWindow::ScreenToWindow(POINT& point) const {
  RECT window;
  GetWindowRectScreen(window);
  point.x -= window.left;
  point.y -= window.top;
}

// Only a child with a parent is clipped, and only to its direct parent's client area.
BOOL CDxWindow::GetClipRect(RECT& clip) const {
  if (m_kind != DXWK_CHILD || !m_parent) return FALSE;
  m_parent->GetClientRectScreen(clip);
  return TRUE;
}

BOOL CDxWindow::PtInClient(POINT clientPoint) const {
  ClientToScreen(clientPoint);
  return HitTestClient(clientPoint);
}

BOOL CDxWindow::AcceptsMouse(POINT) const {
  return (m_style & DXWS_TRANSPARENT) == 0;
}

// AcceptsMouse is handed client coordinates.
BOOL CDxWindow::AcceptsMouseAt(POINT screenPoint) const {
  ScreenToClient(screenPoint);
  return AcceptsMouse(screenPoint);
}

BOOL CDxWindow::HitTestClient(POINT p) const {
  RECT r;
  GetClientRectScreen(r);
  RECT clip;
  if (GetClipRect(clip) && !Intersect(r, r, clip)) return FALSE;
  return Inside(r, p);
}

// With nonClientOnly, a point counts only if it is in the visible window but outside the visible
// client area.
BOOL CDxWindow::HitTest(POINT p, BOOL nonClientOnly) const {
  RECT r;
  GetWindowRectScreen(r);
  RECT clip;
  if (GetClipRect(clip) && !Intersect(r, r, clip)) return FALSE;
  if (!Inside(r, p)) return FALSE;
  return nonClientOnly ? !HitTestClient(p) : TRUE;
}

// The caption strip spans the window's full width, just below the top border when there is one.
BOOL CDxWindow::HitTestCaption(POINT p) const {
  if (!(m_style & DXWS_CAPTION)) return FALSE;
  const SDxFrameMetrics& m = GetFrameMetrics();
  RECT r;
  GetWindowRectScreen(r);
  RECT clip;
  if (GetClipRect(clip) && !Intersect(r, r, clip)) return FALSE;
  RECT strip = r;
  strip.top = r.top + ((m_style & DXWS_BORDER) ? m.borderHeight : 0);
  strip.bottom = strip.top + m.captionHeight;
  return Inside(strip, p);
}

// A corner gives two flags: with a 4-pixel border, a point 2 pixels in from the left and top edges
// returns DXHT_LEFT | DXHT_TOP.
UINT CDxWindow::HitTestBorder(POINT p) const {
  if (!(m_style & DXWS_BORDER) || !HitTest(p, TRUE)) return 0;
  const SDxFrameMetrics& m = GetFrameMetrics();
  RECT r;
  GetWindowRectScreen(r);
  RECT clip;
  if (GetClipRect(clip)) Intersect(r, r, clip);
  UINT edges = 0;
  if (p.x < r.left + m.borderWidth)
    edges |= DXHT_LEFT;
  else if (p.x >= r.right - m.borderWidth)
    edges |= DXHT_RIGHT;
  if (p.y < r.top + m.borderHeight)
    edges |= DXHT_TOP;
  else if (p.y >= r.bottom - m.borderHeight)
    edges |= DXHT_BOTTOM;
  return edges;
}

// Minimum client size plus the frame; the maximum is unbounded.
void CDxWindow::GetMinMaxSize(int& minWidth, int& minHeight, int& maxWidth, int& maxHeight) const {
  const SDxFrameMetrics& m = GetFrameMetrics();
  minWidth = m.minClientWidth;
  minHeight = m.minClientHeight;
  if (m_style & DXWS_BORDER) {
    minWidth += 2 * m.borderWidth;
    minHeight += 2 * m.borderHeight;
  }
  if (m_style & DXWS_CAPTION) minHeight += m.captionHeight;
  maxWidth = 0x7FFFFFFF;
  maxHeight = 0x7FFFFFFF;
}

// Reversed edges are swapped first and sizes are measured in 64 bits. The descendants' handles are
// taken before OnRectChanged, so any window that the handler destroys is skipped when the
// descendants are notified.
void CDxWindow::SetWindowRect(const RECT& rect) {
  RECT r = rect;
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  int minW, minH, maxW, maxH;
  GetMinMaxSize(minW, minH, maxW, maxH);
  const long long width = static_cast<long long>(r.right) - r.left;
  const long long height = static_cast<long long>(r.bottom) - r.top;
  if (width < minW) r.right = r.left + minW;
  if (width > maxW) r.right = static_cast<LONG>(r.left + static_cast<long long>(maxW));
  if (height < minH) r.bottom = r.top + minH;
  if (height > maxH) r.bottom = static_cast<LONG>(r.top + static_cast<long long>(maxH));
  const RECT old = m_windowRect;
  m_windowRect = r;
  RecalcClientRect();
  const BOOL moved = old.left != r.left || old.top != r.top;
  const BOOL sized = (old.right - old.left) != (r.right - r.left) || (old.bottom - old.top) != (r.bottom - r.top);
  CDxWindowManager* manager = Manager();
  std::vector<CDxWindow*> descendants;
  CollectPreOrder(descendants);
  const std::vector<UINT> handles = manager->Handles(descendants);
  OnRectChanged(moved, sized);
  for (UINT h : handles)
    if (CDxWindow* w = manager->FromHandle(h)) w->OnParentRectChanged(moved, sized);
}

void CDxWindow::SetWindowPos(int x, int y, int width, int height) {
  RECT r;
  SetRectXYWH(r, x, y, width, height);
  SetWindowRect(r);
}

// --- tree -----------------------------------------------------------------------------------

CDxWindow* CDxWindow::GetTopLevel() const {
  // Returns null when the chain of parents ends at a detached child or hits the walk limit.
  const CDxWindow* w = this;
  for (int steps = 0; w && w->m_kind == DXWK_CHILD && steps < kDxWalkLimit; ++steps) w = w->m_parent;
  return w && w->m_kind != DXWK_CHILD ? const_cast<CDxWindow*>(w) : nullptr;
}

BOOL CDxWindow::IsInActiveWindow() const {
  CDxWindow* active = Manager()->GetActiveWindow();
  return active && GetTopLevel() == active;
}

// Searches direct children of the child kind only and returns the first match.
CDxWindow* CDxWindow::GetChildById(int id) const {
  int steps = 0;
  for (CDxWindow* c = m_firstChild; c && steps < kDxWalkLimit; c = c->m_nextSibling, ++steps)
    if (c->m_kind == DXWK_CHILD && c->m_id == id) return c;
  return nullptr;
}

void CDxWindow::CollectPostOrder(std::vector<CDxWindow*>& out) const {
  CollectPostOrderFrom(m_firstChild, out, 0);
}

// Example: siblings A and B with children a1 and b1 give a1, b1, B, A; top-level windows among the
// siblings are skipped along with their subtrees.
void CDxWindow::CollectPostOrderFrom(const CDxWindow* first, std::vector<CDxWindow*>& out, int depth) {
  if (depth >= kDxWalkLimit) return;
  // Subtrees of the children in sibling order, then the children themselves
  // from the last to the first.
  std::vector<CDxWindow*> siblings;
  int steps = 0;
  for (CDxWindow* w = const_cast<CDxWindow*>(first); w && steps < kDxWalkLimit; w = w->m_nextSibling, ++steps) {
    if (w->m_kind != DXWK_CHILD) continue;
    siblings.push_back(w);
    CollectPostOrderFrom(w->m_firstChild, out, depth + 1);
  }
  out.insert(out.end(), siblings.rbegin(), siblings.rend());
}

// --- show, enable, activate -----------------------------------------------------------------

void CDxWindow::ShowWindow(int mode) {
  CDxWindowManager* manager = Manager();
  const UINT handle = m_handle;
  CDxWindowWatch watch(this);
  // Still this object and still the same incarnation after a handler.
  auto alive = [&] { return watch && m_handle == handle; };
  // Hiding clears VISIBLE from the whole subtree but SHOWN only here, so showing this window again
  // brings back the descendants that were shown. A top-level window is deactivated first, and
  // descendants get their notices before this window.
  if (mode == DXSW_HIDE) {
    m_state &= ~(DXSTATE_SHOWN | DXSTATE_VISIBLE);
    if (m_kind != DXWK_CHILD) {
      SetActive(FALSE);
      if (!alive()) return;
    }
    manager->ReleaseInputRefs(this);
    std::vector<CDxWindow*> descendants;
    CollectPreOrder(descendants);
    const std::vector<UINT> handles = manager->Handles(descendants);
    for (CDxWindow* w : descendants) w->m_state &= ~DXSTATE_VISIBLE;
    for (UINT h : handles) {
      if (CDxWindow* w = manager->FromHandle(h)) manager->ReleaseInputRefs(w);
      if (CDxWindow* w = manager->FromHandle(h)) w->OnShowWindow(DXSW_HIDE);
    }
    if (alive()) OnShowWindow(DXSW_HIDE);
    return;
  }
  // Any other mode is ignored.
  if (mode != DXSW_SHOW && mode != DXSW_SHOWNA) return;

  m_state |= DXSTATE_SHOWN;
  BOOL visible = TRUE;
  // A child is visible only if every parent up to and including the first top-level one is
  // visible; a broken chain or the walk limit leaves it invisible.
  if (m_kind == DXWK_CHILD) {
    visible = FALSE;
    int steps = 0;
    for (CDxWindow* p = m_parent; steps < kDxWalkLimit; p = p->m_parent, ++steps) {
      if (!p || !p->IsVisible()) break;
      if (p->m_kind != DXWK_CHILD) {
        visible = TRUE;
        break;
      }
    }
  }
  if (visible)
    m_state |= DXSTATE_VISIBLE;
  else
    m_state &= ~DXSTATE_VISIBLE;
  // The visibility bits of the subtree first (a hidden branch stays hidden),
  // then the notices, each window looked up again by handle.
  std::vector<CDxWindow*> shown;
  if (visible) {
    // Windows without SHOWN lose VISIBLE and are removed from the notice list.
    CollectPreOrder(shown, [](CDxWindow* w) {
      if (w->m_state & DXSTATE_SHOWN) {
        w->m_state |= DXSTATE_VISIBLE;
        return true;
      }
      w->m_state &= ~DXSTATE_VISIBLE;
      return false;
    });
    std::erase_if(shown, [](CDxWindow* w) { return !(w->m_state & DXSTATE_SHOWN); });
  }
  // DXSW_SHOW notices with 0, DXSW_SHOWNA with 2.
  const int notice = mode == DXSW_SHOW ? 0 : 2;
  for (UINT h : manager->Handles(shown))
    if (CDxWindow* w = manager->FromHandle(h)) w->OnShowWindow(notice);
  if (!alive() || !visible) return;
  OnShowWindow(notice);
  // DXSW_SHOWNA never activates.
  if (mode != DXSW_SHOW || !alive()) return;
  // A top-level window is activated; a child gets back the focus remembered
  // inside its subtree when its top-level window is the active one.
  SetActive(TRUE);
}

void CDxWindow::SetActive(BOOL active) {
  CDxWindowManager* manager = Manager();
  // A child acts only on activation, and only when its top-level window is the active one; focus
  // is restored if the remembered focus child is this window or lies inside its subtree.
  if (m_kind == DXWK_CHILD) {
    if (!active) return;
    CDxWindow* top = GetTopLevel();
    if (!top || top != manager->GetActiveWindow()) return;
    CDxWindow* focus = top->m_focusChild;
    int steps = 0;
    for (CDxWindow* w = focus; w && steps < kDxWalkLimit;
         w = w->m_kind == DXWK_CHILD ? w->m_parent : nullptr, ++steps) {
      if (w == this) {
        manager->SetFocus(focus);
        return;
      }
    }
    return;
  }
  const UINT handle = m_handle;
  CDxWindowWatch watch(this);
  manager->SetActive(this, active);
  if (!watch || m_handle != handle) return;
  // A topmost or bottommost window is activated but not registered with the manager.
  if (active && !(m_style & (DXWS_TOPMOST | DXWS_BOTTOMMOST))) manager->RegisterTopLevel(this);
  std::vector<CDxWindow*> descendants;
  CollectPreOrder(descendants);
  const std::vector<UINT> handles = manager->Handles(descendants);
  OnActivate(active);
  for (UINT h : handles)
    if (CDxWindow* w = manager->FromHandle(h)) w->OnActivate(active);
}

// DXSTATE_DISABLED is this window's own setting; DXSTATE_BLOCKED is the effective one, set also by
// a disabled parent above it.
void CDxWindow::EnableWindow(BOOL enable) {
  CDxWindowManager* manager = Manager();
  const UINT handle = m_handle;
  CDxWindowWatch watch(this);
  std::vector<CDxWindow*> notified;
  if (!enable) {
    m_state |= DXSTATE_DISABLED | DXSTATE_BLOCKED;
    CollectPreOrder(notified);
    for (CDxWindow* w : notified) w->m_state |= DXSTATE_BLOCKED;
  } else {
    m_state &= ~(DXSTATE_DISABLED | DXSTATE_BLOCKED);
    // A child whose parent is missing, unlinked or blocked stays blocked even when enabled.
    if (m_kind == DXWK_CHILD && (!m_parent || !m_parent->IsLinked() || (m_parent->m_state & DXSTATE_BLOCKED)))
      m_state |= DXSTATE_BLOCKED;
    // While the window stays blocked through its parent, so does its subtree.
    if (!(m_state & DXSTATE_BLOCKED))
      CollectPreOrder(notified, [](CDxWindow* w) {
        if (w->m_state & DXSTATE_DISABLED) return false;
        w->m_state &= ~DXSTATE_BLOCKED;
        return true;
      });
    std::erase_if(notified, [](CDxWindow* w) { return (w->m_state & DXSTATE_DISABLED) != 0; });
  }
  // Descendants are notified before this window.
  for (UINT h : manager->Handles(notified))
    if (CDxWindow* w = manager->FromHandle(h)) w->OnEnable(enable);
  if (watch && m_handle == handle) OnEnable(enable);
}

BOOL CDxWindow::SetFocus() {
  return Manager()->SetFocus(this);
}

void CDxWindow::SetCapture() {
  Manager()->SetCapture(this);
}

void CDxWindow::PostCommand(int id, int code, int param) {
  Manager()->PostCommand(this, id, code, param);
}

// A child passes the request up the tree; a child without a parent returns TRUE and does nothing.
// A top-level window destroys itself.
BOOL CDxWindow::Close(int reason) {
  if (m_kind == DXWK_CHILD) return m_parent ? m_parent->Close(reason) : TRUE;
  Destroy();
  return TRUE;
}

BOOL CDxWindow::CanClose() {
  if (m_kind == DXWK_CHILD) return m_parent ? m_parent->CanClose() : TRUE;
  return TRUE;
}

// --- default handlers -----------------------------------------------------------------------

BOOL CDxWindow::OnLButtonDblClk(UINT, POINT) {
  return TRUE;
}
BOOL CDxWindow::OnLButtonDown(UINT, POINT) {
  return TRUE;
}
BOOL CDxWindow::OnLButtonUp(UINT, POINT) {
  return TRUE;
}
BOOL CDxWindow::OnRButtonDblClk(UINT, POINT) {
  return TRUE;
}
BOOL CDxWindow::OnRButtonDown(UINT, POINT) {
  return TRUE;
}
BOOL CDxWindow::OnRButtonUp(UINT, POINT) {
  return TRUE;
}
BOOL CDxWindow::OnSpareButtonDown(UINT, POINT) {
  return TRUE;
}
BOOL CDxWindow::OnSpareButtonUp(UINT, POINT) {
  return TRUE;
}
BOOL CDxWindow::OnMouseMove(UINT, POINT) {
  return TRUE;
}
// The wheel and OnSpareKeyCommand return FALSE by default.
BOOL CDxWindow::OnMouseWheel(UINT, short, POINT) {
  return FALSE;
}
BOOL CDxWindow::OnNcLButtonDblClk(UINT, POINT) {
  return TRUE;
}
BOOL CDxWindow::OnNcLButtonDown(UINT, POINT) {
  return TRUE;
}
BOOL CDxWindow::OnNcLButtonUp(UINT, POINT) {
  return TRUE;
}
BOOL CDxWindow::OnNcRButtonDblClk(UINT, POINT) {
  return TRUE;
}
BOOL CDxWindow::OnNcRButtonDown(UINT, POINT) {
  return TRUE;
}
BOOL CDxWindow::OnNcRButtonUp(UINT, POINT) {
  return TRUE;
}
BOOL CDxWindow::OnNcSpareButtonDown(UINT, POINT) {
  return TRUE;
}
BOOL CDxWindow::OnNcSpareButtonUp(UINT, POINT) {
  return TRUE;
}
BOOL CDxWindow::OnNcMouseMove(UINT, POINT) {
  return TRUE;
}
BOOL CDxWindow::OnChar(UINT, UINT, UINT) {
  return TRUE;
}
BOOL CDxWindow::OnSpareChar(UINT, UINT, UINT) {
  return TRUE;
}
BOOL CDxWindow::OnKeyDown(UINT, UINT, UINT) {
  return TRUE;
}
BOOL CDxWindow::OnKeyUp(UINT, UINT, UINT) {
  return TRUE;
}
BOOL CDxWindow::OnSpareKeyDown(UINT, UINT, UINT) {
  return TRUE;
}
BOOL CDxWindow::OnSpareKeyUp(UINT, UINT, UINT) {
  return TRUE;
}
BOOL CDxWindow::OnSpareKeyCommand(UINT, UINT, UINT) {
  return FALSE;
}

// --- CDxButton ------------------------------------------------------------------------------

BOOL CDxButton::Create(const RECT& rect, DWORD style, int id, CDxWindow* parent) {
  m_buttonState = 0;
  m_keyArmed = FALSE;
  // Only when the low 16 style bits are all zero are clipping and, unless DXBS_NOTABSTOP is set,
  // the tab stop added; the button is always a child.
  if ((style & 0xFFFF) == 0) {
    style |= DXWS_CLIPTOPARENT;
    if (!(style & DXBS_NOTABSTOP)) style |= DXWS_TABSTOP;
  }
  return CDxWindow::Create(rect, DXWK_CHILD, style, id, parent);
}

const SDxFrameMetrics& CDxButton::GetFrameMetrics() const {
  return kNoFrame;
}

// The handler runs even when the state does not change.
void CDxButton::SetCheck(BOOL checked) {
  if (checked) {
    m_buttonState |= DXBSTATE_CHECKED;
    OnChecked();
  } else {
    m_buttonState &= ~DXBSTATE_CHECKED;
    OnUnchecked();
  }
}

void CDxButton::PressDown() {
  SetCapture();
  m_buttonState |= DXBSTATE_PRESSED;
  ShowPushed();
}

// A toggle flips; a radio button is only ever checked by a click, never unchecked.
void CDxButton::ApplyClickCheck() {
  if (m_style & DXBS_TOGGLE)
    SetCheck(!GetCheck());
  else if (IsRadio() && !GetCheck())
    SetCheck(TRUE);
}

void CDxButton::CancelPress() {
  CDxWindowManager* manager = Manager();
  // Capture is released only if this button holds it.
  if (manager->GetCaptureWindow() == this) manager->ReleaseCapture();
  if (m_buttonState & DXBSTATE_PRESSED) {
    m_buttonState &= ~DXBSTATE_PRESSED;
    ShowReleased();
  }
}

BOOL CDxButton::OnLButtonDown(UINT, POINT) {
  // Ignored while a key press is armed, while a radio button is already checked, or while already
  // pressed.
  if (m_keyArmed || (IsRadio() && GetCheck()) || (m_buttonState & DXBSTATE_PRESSED)) return TRUE;
  PressDown();
  return TRUE;
}

BOOL CDxButton::OnMouseMove(UINT, POINT point) {
  if ((m_buttonState & DXBSTATE_PRESSED) && !m_keyArmed) {
    // Dragging out of the button shows it released, and back in shows it pushed.
    if (PtInClient(point))
      ShowPushed();
    else
      ShowReleased();
  }
  return TRUE;
}

BOOL CDxButton::OnLButtonUp(UINT, POINT point) {
  if (m_keyArmed) return TRUE;
  const BOOL wasPressed = (m_buttonState & DXBSTATE_PRESSED) != 0;
  CancelPress();
  // A click needs the press to have started here and the release to land in the client area;
  // capture is released first.
  if (wasPressed && PtInClient(point)) {
    ApplyClickCheck();
    if (m_parent) m_parent->PostCommand(m_id, DXBN_CLICKED, 0);
  }
  return TRUE;
}

BOOL CDxButton::OnKeyDown(UINT code, UINT, UINT keyFlags) {
  if (code != kVkReturn) return FALSE;
  // The first Return press arms the button; the first repeat while armed clicks, and the later
  // repeats and the key-up then find it disarmed. Other keys return FALSE.
  if (!(keyFlags & kKeyWasDown)) {
    if (IsRadio() && GetCheck()) return TRUE;
    if (!(m_buttonState & DXBSTATE_PRESSED)) PressDown();
    m_keyArmed = TRUE;
  } else if (m_keyArmed) {
    KeyClick();
  }
  return TRUE;
}

BOOL CDxButton::OnKeyUp(UINT code, UINT, UINT) {
  if (code == kVkReturn && m_keyArmed) KeyClick();
  return TRUE;
}

// The check state changes even when the button no longer has focus, but the command is posted only
// if it does.
void CDxButton::KeyClick() {
  m_keyArmed = FALSE;
  ApplyClickCheck();
  CancelPress();
  if (Manager()->GetFocusWindow() == this && m_parent) m_parent->PostCommand(m_id, DXBN_CLICKED, 0);
}

void CDxButton::OnActivate(BOOL active) {
  // Losing activation cancels a press and disarms the key.
  if (!active && (m_buttonState & DXBSTATE_PRESSED)) {
    CancelPress();
    m_keyArmed = FALSE;
  }
}

void CDxButton::OnActivateApp(BOOL active) {
  if (!active && (m_buttonState & DXBSTATE_PRESSED)) {
    CancelPress();
    m_keyArmed = FALSE;
  }
}

BOOL CDxButton::OnMouseEnter() {
  // The hot state is always tracked; the parent is notified only with DXBS_NOTIFYHOT.
  m_buttonState |= DXBSTATE_HOT;
  if ((m_style & DXBS_NOTIFYHOT) && m_parent) m_parent->PostCommand(m_id, DXBN_MOUSEENTER, 0);
  return TRUE;
}

void CDxButton::OnHoverChanged(BOOL hovered) {
  if (hovered)
    m_buttonState |= DXBSTATE_HOT;
  else
    m_buttonState &= ~DXBSTATE_HOT;
  if ((m_style & DXBS_NOTIFYHOT) && m_parent) m_parent->PostCommand(m_id, DXBN_HOTCHANGED, hovered ? 1 : 0);
}

BOOL CDxButton::OnMouseLeave() {
  m_buttonState &= ~DXBSTATE_HOT;
  if ((m_style & DXBS_NOTIFYHOT) && m_parent) m_parent->PostCommand(m_id, DXBN_MOUSELEAVE, 0);
  return TRUE;
}
