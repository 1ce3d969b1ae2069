// CDxWindow: the bottom of the in-game window toolkit. Windows are drawn by
// the game itself over the rendered scene; no operating-system window exists
// for them. A window is a tree node (parent, siblings, first child) with a
// window rectangle, a client rectangle, a kind, a style word and a state word,
// and a table of virtual operations that derived windows override.
//
// Life of a window: constructed (id -1, unlinked) -> Create (linked under its
// parent or the screen root, registered with the window manager, hidden) ->
// ShowWindow any number of times -> Destroy (unlinked, handle 0; it may be
// created again) -> deleted by its owner. The manager only keeps non-owning
// pointers and refers to windows by handle for deferred work.
//
// Coordinates are integer pixels of the main window's client area ("screen
// coordinates" here); the screen root covers it from (0, 0). A child's window
// rectangle is relative to its parent's client origin, a top-level window's to
// the screen root.
//
// Input handlers answer a BOOL: TRUE when they consumed the message. Children
// report to their parents by posting commands (PostCommand), delivered at the
// manager's next tick.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/mfc/Mfc.h"

class CDxWindow;

// Window kinds.
enum EDxWindowKind : int { DXWK_TOPLEVEL = 0, DXWK_CHILD = 1 };

// Style bits, fixed at Create.
constexpr DWORD DXWS_MOVABLE = 0x1;        // a left press on the caption drags the window
constexpr DWORD DXWS_SIZABLE = 0x2;        // a left press on the border resizes it
constexpr DWORD DXWS_CAPTION = 0x4;        // caption strip
constexpr DWORD DXWS_BORDER = 0x8;         // border
constexpr DWORD DXWS_CANCELCLOSE = 0x10;   // Escape and a right press close it (Close(1))
constexpr DWORD DXWS_CLIPTOPARENT = 0x20;  // clipped to the parent; exempt from IsTopHitOnly
constexpr DWORD DXWS_TABSTOP = 0x40;       // may take the keyboard focus
constexpr DWORD DXWS_MODAL = 0x80;         // front of the modal list at Create
constexpr DWORD DXWS_TOPMOST = 0x100;      // topmost z-order group
constexpr DWORD DXWS_BOTTOMMOST = 0x200;   // bottom z-order group
constexpr DWORD DXWS_TRANSPARENT = 0x400;  // ignores the mouse
// Button styles.
constexpr DWORD DXBS_TOGGLE = 0x10000;      // a click toggles the check
constexpr DWORD DXBS_RADIO = 0x20000;       // a click checks; a checked button ignores presses
constexpr DWORD DXBS_NOTABSTOP = 0x100000;  // the default style omits DXWS_TABSTOP
constexpr DWORD DXBS_NOTIFYHOT = 0x200000;  // hover changes are posted to the parent
constexpr DWORD DXBS_RADIO2 = 0x400000;     // behaves as DXBS_RADIO

// State bits.
constexpr DWORD DXSTATE_SHOWN = 0x1;        // shown by its own ShowWindow
constexpr DWORD DXSTATE_DISABLED = 0x2;     // disabled by its own EnableWindow
constexpr DWORD DXSTATE_VISIBLE = 0x10000;  // shown and every ancestor up to its top level visible
constexpr DWORD DXSTATE_BLOCKED = 0x20000;  // disabled itself or through its parent

// Border hit-test bits (HitTestBorder, resizeEdges).
constexpr UINT DXHT_TOP = 0x1;
constexpr UINT DXHT_BOTTOM = 0x2;
constexpr UINT DXHT_LEFT = 0x4;
constexpr UINT DXHT_RIGHT = 0x8;

// ShowWindow modes (also the argument of OnShowWindow).
constexpr int DXSW_SHOW = 0;
constexpr int DXSW_HIDE = 1;
constexpr int DXSW_SHOWNA = 2;

// Walks along a sibling chain or a first-child chain stop after this many
// steps, so a corrupted tree cannot hang the program.
constexpr int kDxWalkLimit = 1000;

// The frame of a window class: caption and border sizes and the smallest
// client area.
struct SDxFrameMetrics {
  int captionHeight = 0;
  int borderWidth = 0;
  int borderHeight = 0;
  int minClientWidth = 0;
  int minClientHeight = 0;
};

// One mouse message offered to a tracking callback, with the 40 bytes of data
// given when the tracking began (the callback may rewrite them).
struct SDxTrackEvent {
  UINT message = 0;  // WM_MOUSEMOVE, WM_LBUTTONUP, ...
  UINT keys = 0;
  SHORT wheelDelta = 0;
  POINT point{};  // screen coordinates
  int32_t trackerData[10]{};
};
// A tracking callback: FALSE ends the tracking.
using DxTrackProc = BOOL (*)(CDxWindow* window, SDxTrackEvent& event);
// Runs once per tick while the tracking lasts.
using DxTrackIdleProc = void (*)(CDxWindow* window, SDxTrackEvent& event);

// A posted command: delivered to OnCommand of the window with targetHandle at
// the next tick, unless that window was destroyed meanwhile.
struct CDxMessage {
  UINT targetHandle = 0;
  int id = 0;
  int code = 0;
  int param = 0;
  bool operator==(const CDxMessage&) const = default;
};

// Fills `rect` as (x, y, x + width, y + height).
void SetRectXYWH(RECT& rect, int x, int y, int width, int height);

class CDxWindow : public CObject {
  DECLARE_DYNCREATE(CDxWindow)
 public:
  CDxWindow();
  ~CDxWindow() override;

  // --- virtual operations (defaults in comments) ---------------------------------------

  // Creates the window hidden under `parent` (the screen root when null);
  // TRUE. A window that is still created is destroyed first; a window given
  // as its own parent is refused (FALSE).
  virtual BOOL Create(const RECT& rect, int kind, DWORD style, int id, CDxWindow* parent);
  // Destroys the window and its subtree through the manager when linked; the
  // object itself stays allocated.
  virtual void Destroy();
  virtual void SetUserPoint(POINT point) { m_userPoint = point; }
  // Hit tests in screen coordinates. HitTest with nonClientOnly TRUE answers
  // TRUE only in the window rectangle outside the client area.
  virtual BOOL HitTest(POINT screenPoint, BOOL nonClientOnly) const;
  virtual BOOL HitTestClient(POINT screenPoint) const;
  virtual BOOL HitTestCaption(POINT screenPoint) const;
  // DXHT_* bits of the border under the point; 0 outside the border.
  virtual UINT HitTestBorder(POINT screenPoint) const;
  // TRUE: a child is hit only when the point is also inside its top window.
  virtual BOOL IsTopHitOnly() const { return FALSE; }
  virtual const SDxFrameMetrics& GetFrameMetrics() const;
  virtual void OnTrackingEnd(DxTrackProc callback) { (void)callback; }
  virtual void ShowWindow(int mode);
  // Unlinks the window; derived classes release their parts, then call this.
  virtual void OnDestroy();
  virtual void OnUpdate(DWORD elapsedMs) { (void)elapsedMs; }
  // Spare slot: the toolkit never calls it.
  virtual void OnSpareAction() {}
  virtual void OnDraw() {}
  virtual void OnUpdateVisible(DWORD elapsedMs) { (void)elapsedMs; }
  // 0 shown, 1 hidden, 2 shown without activation.
  virtual void OnShowWindow(int mode) { (void)mode; }
  virtual void OnActivate(BOOL active) { (void)active; }
  virtual void OnEnable(BOOL enabled) { (void)enabled; }
  virtual void OnParentRectChanged(BOOL moved, BOOL sized) { (void)moved, (void)sized; }
  virtual void OnActivateApp(BOOL active) { (void)active; }
  virtual BOOL AcceptsMouse(POINT clientPoint) const;

  // Client mouse handlers (client coordinates); TRUE by default.
  virtual BOOL OnLButtonDblClk(UINT keys, POINT point);
  virtual BOOL OnLButtonDown(UINT keys, POINT point);
  virtual BOOL OnLButtonUp(UINT keys, POINT point);
  virtual BOOL OnRButtonDblClk(UINT keys, POINT point);
  virtual BOOL OnRButtonDown(UINT keys, POINT point);
  virtual BOOL OnRButtonUp(UINT keys, POINT point);
  virtual BOOL OnSpareButtonDown(UINT keys, POINT point);  // spare: never called
  virtual BOOL OnSpareButtonUp(UINT keys, POINT point);    // spare: never called
  virtual BOOL OnMouseMove(UINT keys, POINT point);
  // The wheel, with the point in screen coordinates; TRUE consumes it.
  virtual BOOL OnMouseWheel(UINT keys, short delta, POINT screenPoint);
  // Non-client twins (point relative to the window rectangle); TRUE.
  virtual BOOL OnNcLButtonDblClk(UINT keys, POINT point);
  virtual BOOL OnNcLButtonDown(UINT keys, POINT point);
  virtual BOOL OnNcLButtonUp(UINT keys, POINT point);
  virtual BOOL OnNcRButtonDblClk(UINT keys, POINT point);
  virtual BOOL OnNcRButtonDown(UINT keys, POINT point);
  virtual BOOL OnNcRButtonUp(UINT keys, POINT point);
  virtual BOOL OnNcSpareButtonDown(UINT keys, POINT point);  // spare: never called
  virtual BOOL OnNcSpareButtonUp(UINT keys, POINT point);    // spare: never called
  virtual BOOL OnNcMouseMove(UINT keys, POINT point);
  // Key handlers: (virtual key or character, repeat count, high word of the
  // key data: bit 0x4000 = the key was already down); TRUE.
  virtual BOOL OnChar(UINT code, UINT repeatCount, UINT keyFlags);
  virtual BOOL OnSpareChar(UINT code, UINT repeatCount, UINT keyFlags);  // spare: never called
  virtual BOOL OnKeyDown(UINT code, UINT repeatCount, UINT keyFlags);
  virtual BOOL OnKeyUp(UINT code, UINT repeatCount, UINT keyFlags);
  // Spare key handlers the toolkit never calls (message windows use the first).
  virtual BOOL OnSpareKeyDown(UINT code, UINT repeatCount, UINT keyFlags);
  virtual BOOL OnSpareKeyUp(UINT code, UINT repeatCount, UINT keyFlags);
  virtual BOOL OnSpareKeyCommand(UINT code, UINT repeatCount, UINT keyFlags);  // FALSE
  virtual void OnScreenSizeChanged() {}
  virtual BOOL OnMouseEnter() { return TRUE; }
  virtual void OnHoverChanged(BOOL hovered) { (void)hovered; }
  virtual BOOL OnMouseLeave() { return TRUE; }
  // Spare slots the toolkit never calls.
  virtual BOOL OnSpareQuery() { return TRUE; }
  virtual void OnSpareNotify(int value) { (void)value; }
  virtual BOOL OnSpareQuery2() { return TRUE; }
  // A child passes the request to its parent; a top-level window destroys
  // itself. The manager passes reason 1 for Escape and right-press closes.
  virtual BOOL Close(int reason);
  // A child asks its parent; a top-level window answers TRUE.
  virtual BOOL CanClose();
  virtual void OnCreate() {}
  virtual void OnRectChanged(BOOL moved, BOOL sized) { (void)moved, (void)sized; }
  // Smallest size from the frame metrics; largest 0x7FFFFFFF.
  virtual void GetMinMaxSize(int& minWidth, int& minHeight, int& maxWidth, int& maxHeight) const;
  virtual void OnKillFocus() {}
  virtual void OnSetFocus() {}
  virtual void OnCommand(int id, int code, int param) { (void)id, (void)code, (void)param; }
  // A scroll-bar child reports a change of its position.
  virtual void OnVScroll(int id) { (void)id; }
  virtual void OnHScroll(int id) { (void)id; }

  // --- geometry ------------------------------------------------------------------------

  void GetWindowRectScreen(RECT& rect) const;
  void GetClientRectScreen(RECT& rect) const;
  void ScreenToClient(POINT& point) const;
  void ClientToScreen(POINT& point) const;
  // Screen point -> relative to the window rectangle's top-left corner.
  void ScreenToWindow(POINT& point) const;
  BOOL PtInClient(POINT clientPoint) const;
  // AcceptsMouse of a screen point.
  BOOL AcceptsMouseAt(POINT screenPoint) const;
  // Normalises, clamps to GetMinMaxSize (moving the right and bottom edges),
  // stores, and tells the window and its descendants.
  void SetWindowRect(const RECT& rect);
  void SetWindowPos(int x, int y, int width, int height);
  // Stores the rectangle only.
  void SetWindowRectRaw(const RECT& rect) { m_windowRect = rect; }
  // The clip area in screen coordinates: the parent's client rectangle for
  // a child; FALSE for a top-level window (no clip).
  BOOL GetClipRect(RECT& clip) const;

  // --- state ---------------------------------------------------------------------------

  void EnableWindow(BOOL enable);
  void SetActive(BOOL active);
  void Activate() { SetActive(TRUE); }
  BOOL SetFocus();
  void SetCapture();
  void PostCommand(int id, int code, int param);
  void SendCommand(int id, int code, int param) { OnCommand(id, code, param); }
  // First child of kind DXWK_CHILD with that id.
  CDxWindow* GetChildById(int id) const;
  BOOL IsLinked() const { return m_parent != nullptr || m_firstChild != nullptr; }
  BOOL IsVisible() const { return IsLinked() && (m_state & DXSTATE_VISIBLE) != 0; }
  BOOL IsEnabled() const { return IsLinked() && (m_state & DXSTATE_BLOCKED) == 0; }
  BOOL IsInActiveWindow() const;
  // The top-level window this window belongs to (itself when top-level); the
  // screen root for children hanging directly from it.
  CDxWindow* GetTopLevel() const;

  int GetId() const { return m_id; }
  UINT GetHandle() const { return m_handle; }
  CDxWindow* GetParent() const { return m_parent; }
  CDxWindow* GetFirstChild() const { return m_firstChild; }
  CDxWindow* GetNextSibling() const { return m_nextSibling; }
  CDxWindow* GetPrevSibling() const { return m_prevSibling; }
  CDxWindow* GetFocusChild() const { return m_focusChild; }
  int GetKind() const { return m_kind; }
  DWORD GetStyle() const { return m_style; }
  DWORD GetState() const { return m_state; }
  UINT GetResizeEdges() const { return m_resizeEdges; }
  void SetResizeEdges(UINT edges) { m_resizeEdges = edges; }
  const RECT& GetWindowRect() const { return m_windowRect; }
  const RECT& GetClientRect() const { return m_clientRect; }
  POINT GetClientOrigin() const { return m_clientOrigin; }
  POINT GetUserPoint() const { return m_userPoint; }

  // The descendants of kind DXWK_CHILD in pre-order (each before its
  // children); `descend` decides whether a visited window's children follow.
  // Each chain is bounded by kDxWalkLimit.
  template <class Descend>
  void CollectPreOrder(std::vector<CDxWindow*>& out, Descend descend) const;
  void CollectPreOrder(std::vector<CDxWindow*>& out) const {
    CollectPreOrder(out, [](CDxWindow*) { return true; });
  }
  // The descendants of kind DXWK_CHILD in post-order: for each child in
  // sibling order its subtree, then the later siblings' subtrees, the child
  // itself last (later siblings before earlier ones, children before parents).
  void CollectPostOrder(std::vector<CDxWindow*>& out) const;

 protected:
  void RecalcClientRect();
  // Unlinks the window from its parent and siblings.
  void Unlink();

  int m_id = -1;
  UINT m_handle = 0;
  CDxWindow* m_parent = nullptr;
  CDxWindow* m_prevSibling = nullptr;
  CDxWindow* m_nextSibling = nullptr;
  CDxWindow* m_upLink = nullptr;  // set on a parent's first child: the parent
  CDxWindow* m_firstChild = nullptr;
  CDxWindow* m_focusChild = nullptr;  // top-level: the remembered focus
  int m_kind = DXWK_TOPLEVEL;
  DWORD m_style = 0;
  DWORD m_state = 0;
  UINT m_resizeEdges = DXHT_TOP | DXHT_BOTTOM | DXHT_LEFT | DXHT_RIGHT;
  RECT m_windowRect{};
  RECT m_clientRect{};
  POINT m_clientOrigin{};
  POINT m_userPoint{};

 private:
  friend class CDxWindowManager;
  static void CollectPostOrderFrom(const CDxWindow* first, std::vector<CDxWindow*>& out, int depth);
  template <class Descend>
  static void CollectPreOrderFrom(const CDxWindow* first, std::vector<CDxWindow*>& out, Descend& descend, int depth);
};

template <class Descend>
void CDxWindow::CollectPreOrder(std::vector<CDxWindow*>& out, Descend descend) const {
  CollectPreOrderFrom(m_firstChild, out, descend, 0);
}

template <class Descend>
void CDxWindow::CollectPreOrderFrom(const CDxWindow* first, std::vector<CDxWindow*>& out, Descend& descend, int depth) {
  if (depth >= kDxWalkLimit) return;
  int steps = 0;
  for (CDxWindow* w = const_cast<CDxWindow*>(first); w && steps < kDxWalkLimit; w = w->m_nextSibling, ++steps) {
    if (w->m_kind != DXWK_CHILD) continue;
    out.push_back(w);
    if (descend(w)) CollectPreOrderFrom(w->m_firstChild, out, descend, depth + 1);
  }
}

// Follows a window across handlers that may delete it: Get() turns null
// when the object is deleted while the watch lives. (A destroyed window is
// still allocated; look it up by handle to know whether it is created.)
class CDxWindowWatch {
 public:
  explicit CDxWindowWatch(CDxWindow* window);
  ~CDxWindowWatch();
  CDxWindowWatch(const CDxWindowWatch&) = delete;
  CDxWindowWatch& operator=(const CDxWindowWatch&) = delete;
  CDxWindow* Get() const { return m_window; }
  explicit operator bool() const { return m_window != nullptr; }

 private:
  friend class CDxWindowManager;
  CDxWindow* m_window;
};

// Button states.
constexpr DWORD DXBSTATE_CHECKED = 0x1;
constexpr DWORD DXBSTATE_PRESSED = 0x10000;  // the mouse or Enter is held on it
constexpr DWORD DXBSTATE_PUSHED = 0x20000;   // pushed look shown
constexpr DWORD DXBSTATE_HOT = 0x40000;      // under the mouse

// Button notification codes posted to the parent (id, code, param). Handlers
// of button ids act on DXBN_CLICKED only; the others are hover notices.
constexpr int DXBN_CLICKED = 0;
constexpr int DXBN_MOUSEENTER = 0x100;
constexpr int DXBN_HOTCHANGED = 0x101;  // param: 1 hot, 0 not
constexpr int DXBN_MOUSELEAVE = 0x102;

// The toolkit button: pressed by the left button or by Enter while it has
// the focus; a click posts (id, DXBN_CLICKED, 0) to the parent. Toggle and
// radio styles keep a checked state. It draws nothing itself.
class CDxButton : public CDxWindow {
  DECLARE_DYNCREATE(CDxButton)
 public:
  CDxButton() = default;
  ~CDxButton() override = default;

  // A child button. With no window style bits (low 16 bits 0) the style gets
  // DXWS_CLIPTOPARENT and, unless DXBS_NOTABSTOP, DXWS_TABSTOP.
  BOOL Create(const RECT& rect, DWORD style, int id, CDxWindow* parent);
  using CDxWindow::Create;

  // Sets or clears DXBSTATE_CHECKED, then OnChecked or OnUnchecked.
  void SetCheck(BOOL checked);
  BOOL GetCheck() const { return (m_buttonState & DXBSTATE_CHECKED) != 0; }
  DWORD GetButtonState() const { return m_buttonState; }
  BOOL IsKeyArmed() const { return m_keyArmed; }

  const SDxFrameMetrics& GetFrameMetrics() const override;
  void OnActivate(BOOL active) override;
  void OnActivateApp(BOOL active) override;
  BOOL OnLButtonDown(UINT keys, POINT point) override;
  BOOL OnLButtonUp(UINT keys, POINT point) override;
  BOOL OnMouseMove(UINT keys, POINT point) override;
  BOOL OnKeyDown(UINT code, UINT repeatCount, UINT keyFlags) override;
  BOOL OnKeyUp(UINT code, UINT repeatCount, UINT keyFlags) override;
  BOOL OnMouseEnter() override;
  void OnHoverChanged(BOOL hovered) override;
  BOOL OnMouseLeave() override;
  BOOL OnSpareQuery() override { return TRUE; }
  BOOL OnSpareQuery2() override { return TRUE; }

  // Captures the mouse for this button, marks it pressed, shows it pushed.
  virtual void PressDown();
  virtual void ShowPushed() { m_buttonState |= DXBSTATE_PUSHED; }
  virtual void ShowReleased() { m_buttonState &= ~DXBSTATE_PUSHED; }
  virtual void OnChecked() {}
  virtual void OnUnchecked() {}

 protected:
  BOOL IsRadio() const { return (m_style & (DXBS_RADIO | DXBS_RADIO2)) != 0; }
  // The click of a key: check change, release, and the command only when
  // the button has the focus.
  void KeyClick();
  // Toggle flips the check; an unchecked radio becomes checked.
  void ApplyClickCheck();
  // Drops the capture and the pressed state without a click.
  void CancelPress();

  DWORD m_buttonState = 0;
  BOOL m_keyArmed = FALSE;
};
