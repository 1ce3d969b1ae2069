// CDxWindowManager: the process-wide owner of the screen root, the z-order of
// top-level windows, the modal list, activation, keyboard focus, mouse
// capture, hover, move and resize tracking, the queue of posted commands and
// the per-frame tick. The application frame feeds it every mouse and key
// message of the main window before the current scene sees them (an answer of
// TRUE means the toolkit consumed the message), calls OnFrame once a frame
// after the scene's update and DrawWindows after the scene has drawn, and
// tells it the screen size.
//
// Windows belong to whoever created them; the manager keeps non-owning
// pointers and a handle map. Handlers may create, show, hide, destroy or
// delete windows while the manager works: after calling a window's handler
// the manager looks every window it still needs up again by handle, and the
// per-frame passes collect handles before calling anything.
#pragma once

#include <deque>
#include <functional>
#include <unordered_map>
#include <vector>

#include "ui/DxWindow.h"

class CDxWindowManager {
 public:
  // Deliveries of posted commands per tick; what a handler keeps posting
  // beyond that waits for the next tick.
  static constexpr int kMaxDeliveriesPerTick = 256;

  static CDxWindowManager* GetInstance();
  // FALSE once the singleton has been destroyed at exit (windows deleted
  // later leave it alone).
  static BOOL Exists();

  CDxWindowManager();
  ~CDxWindowManager();
  CDxWindowManager(const CDxWindowManager&) = delete;
  CDxWindowManager& operator=(const CDxWindowManager&) = delete;

  // --- what the frame calls -------------------------------------------------------------

  CDxWindow* GetActiveWindow() const { return m_activeWindow; }
  CDxWindow* GetFocusWindow() const { return m_focusWindow; }
  CDxWindow* GetCaptureWindow() const { return m_captureWindow; }
  CDxWindow* GetHoverWindow() const { return m_hoverWindow; }
  CDxWindow* GetInputWindow() const { return m_inputWindow; }
  CDxWindow* GetTrackingWindow() const { return m_trackingWindow; }
  CDxWindow* GetScreenRoot() { return &m_root; }
  const RECT& GetScreenRect() const { return m_root.GetWindowRect(); }
  // The window under the point (visible top-level windows front to back,
  // each searched with FindWindowAt); null when none. No side effects.
  CDxWindow* WindowFromPoint(POINT point);
  void SetScreenSize(int width, int height);
  // Pulls windows back onto the screen after a size change.
  void KeepWindowsOnScreen();
  // The tick: commands, hover, tracking idle, window updates.
  void OnFrame();
  void DrawWindows();
  // Forgets every role and the z-order and modal lists.
  void ResetState();
  // Destroys every window under the screen root and drops queued commands.
  void DestroyAllWindows();

  BOOL OnLButtonDown(UINT keys, POINT point);
  BOOL OnLButtonUp(UINT keys, POINT point);
  BOOL OnLButtonDblClk(UINT keys, POINT point);
  BOOL OnRButtonDown(UINT keys, POINT point);
  BOOL OnRButtonUp(UINT keys, POINT point);
  BOOL OnRButtonDblClk(UINT keys, POINT point);
  BOOL OnMouseMove(UINT keys, POINT point);
  BOOL OnMouseWheel(UINT keys, short delta, POINT point);
  BOOL OnKeyDown(UINT code, UINT repeatCount, UINT keyFlags);
  BOOL OnKeyUp(UINT code, UINT repeatCount, UINT keyFlags);
  BOOL OnChar(UINT code, UINT repeatCount, UINT keyFlags);
  void OnActivateApp(BOOL active);

  // The main window whose client area the cursor is measured in for hover;
  // null: the cursor position is used as it is.
  void SetMainWindow(HWND window) { m_mainWindow = window; }
  HWND GetMainWindow() const { return m_mainWindow; }

  // --- what the windows call --------------------------------------------------------------

  // Gives the window the next handle and links it as its parent's last
  // child; a window that is not a child enters the z-order list.
  void AddWindow(CDxWindow* window);
  // Drops every role of the window and its z-order entry.
  void ForgetWindow(CDxWindow* window);
  void DestroyWindow(CDxWindow* window);
  void RegisterTopLevel(CDxWindow* window);
  void SetActive(CDxWindow* window, BOOL active);
  BOOL SetFocus(CDxWindow* window);
  void SetCapture(CDxWindow* window);
  void ReleaseCapture();
  // Drops focus, capture, tracking and hover of a window being hidden.
  void ReleaseInputRefs(CDxWindow* window);
  void MoveToModalFront(CDxWindow* window);
  void PostCommand(CDxWindow* target, int id, int code, int param);
  void DispatchMessages();
  // The window with that handle, or null when it was destroyed.
  CDxWindow* FromHandle(UINT handle) const;
  // The handles of windows, to look them up again after handlers ran.
  std::vector<UINT> Handles(const std::vector<CDxWindow*>& windows) const;

  // Tracking: `data` (40 bytes) is copied into the event record.
  void BeginTracking(CDxWindow* window, DxTrackProc callback, DxTrackIdleProc idleCallback, const int32_t* data);
  void EndTracking();
  BOOL BeginMoveOrSize(CDxWindow* window, POINT point);
  static BOOL MoveTracker(CDxWindow* window, SDxTrackEvent& event);
  static BOOL ResizeTracker(CDxWindow* window, SDxTrackEvent& event);

  // FALSE unless `top` is visible; `out` is the front-most window of its
  // tree under the point (or top itself). FALSE with `out` set when that
  // window refuses the mouse there.
  BOOL FindWindowAt(POINT point, CDxWindow* top, CDxWindow*& out);
  CDxWindow* FindMouseTarget(POINT point, BOOL activate);
  // Closes the window under the keyboard with Escape; TRUE when it did.
  BOOL EscapeClose();
  CDxWindow* GetKeyTarget() const;
  CDxWindow* GetModalHead() const { return m_modal.empty() ? nullptr : m_modal.front(); }

  // Inspection for tests and diagnostics.
  const std::vector<CDxWindow*>& GetZOrder() const { return m_zOrder; }  // back to front
  const std::vector<CDxWindow*>& GetModalList() const { return m_modal; }
  size_t GetQueuedCommandCount() const { return m_queue.size(); }
  const SDxTrackEvent& GetTrackEvent() const { return m_trackEvent; }
  // Called by a window's destructor: watches on it turn null.
  void NotifyDeleted(CDxWindow* window);
  // The last handle given out; the next window gets the one after it.
  void SetHandleCounter(UINT counter) { m_handleCounter = counter; }

 private:
  friend class CDxWindowWatch;
  enum class MouseKind { LDown, LUp, LDbl, RDown, RUp, RDbl, Move };
  BOOL OnMouse(MouseKind kind, UINT message, UINT keys, POINT point);
  BOOL DispatchTracking(UINT message, UINT keys, POINT point, SHORT wheelDelta);
  BOOL TryCancelClose(UINT targetHandle);
  BOOL DispatchWheel(CDxWindow* target, UINT keys, short delta, POINT point);
  CDxWindow* FindTargetAndActivate(POINT point);
  void UpdateHover();
  void RemoveFromZOrder(CDxWindow* window);
  void RemoveFromModal(CDxWindow* window);
  void ClearRoles();

  CDxWindow m_root;
  CDxWindow* m_activeWindow = nullptr;
  CDxWindow* m_focusWindow = nullptr;
  CDxWindow* m_captureWindow = nullptr;
  CDxWindow* m_hoverWindow = nullptr;
  CDxWindow* m_inputWindow = nullptr;
  DWORD m_lastTick = 0;
  CDxWindow* m_trackingWindow = nullptr;
  DxTrackProc m_trackProc = nullptr;
  DxTrackIdleProc m_trackIdleProc = nullptr;
  SDxTrackEvent m_trackEvent;
  std::vector<CDxWindow*> m_zOrder;  // front() = back, back() = front
  std::vector<CDxWindow*> m_modal;   // front() = the current modal window
  std::deque<CDxMessage> m_queue;
  std::unordered_map<UINT, CDxWindow*> m_handles;
  UINT m_handleCounter = 1;
  HWND m_mainWindow = nullptr;
  std::vector<CDxWindowWatch*> m_watches;
};
