/*
 * Checks CDxWindowManager as the hub between raw input and the window tree. It covers mouse
 * routing with capture, modal windows and transparency, activation and Z-order groups, focus, and
 * move and resize tracking. It also covers wheel and key dispatch, closing by Escape or right
 * press, the posted-command queue, per-frame updates, hover and fitting windows to the screen.
 * Each test builds windows with the UiTest helpers, drives the manager's On* entry points, and
 * reads the results from the manager's getters and from the "name:Handler args" lines that probe
 * windows write to the log. Looped cases call DestroyAllWindows first, which the last test shows
 * resets activation, the modal list, the queue and the Z-order.
 */
#include <gtest/gtest.h>

#include "ui/tests/UiTestSupport.h"

using namespace uitest;

namespace {

class DxWindowManagerTest : public UiTest {
 protected:
  // A: framed top-level window (border 2, caption 10) at (100, 100)-(300, 300)
  //    with child B at client (10, 10)-(60, 40), i.e. screen (112, 122)-(162, 152);
  // C: plain top-level window at (400, 100)-(600, 300);
  // M: plain modal window at (200, 350)-(400, 450), created only when asked.
  void BuildScene(bool modal) {
    // A's metrics put its client origin at screen (102, 112): 2 for the side border, then 2 for
    // the top border plus 10 for the caption. That is why B's client (10, 10) lands at screen
    // (112, 122).
    a = Make("A");
    a->metrics = SDxFrameMetrics{10, 2, 2, 0, 0};
    a->Create(Rect(100, 100, 300, 300), DXWK_TOPLEVEL, DXWS_CAPTION, 1, nullptr);
    b = Child("B", a, Rect(10, 10, 60, 40), 0, 2);
    c = TopLevel("C", Rect(400, 100, 600, 300));
    b->ShowWindow(DXSW_SHOW);
    c->ShowWindow(DXSW_SHOW);
    // A is shown last, so it ends up as the active window, in front of C.
    a->ShowWindow(DXSW_SHOW);
    if (modal) {
      // With M shown, presses and moves outside M go to M instead of the window under them, as the
      // modal cases in MouseRouting expect.
      m = TopLevel("M", Rect(200, 350, 400, 450), DXWS_MODAL);
      m->ShowWindow(DXSW_SHOW);
    }
    log.clear();
  }

  CProbeWindow *a = nullptr, *b = nullptr, *c = nullptr, *m = nullptr;
};

enum class Msg { LDown, LUp, LDbl, RDown, RUp, RDbl, Move };

// Passes the button flag for presses and double clicks and none for releases and moves, then
// returns the manager's answer on whether the message was consumed; a value outside the enum gives
// FALSE.
BOOL Send(CDxWindowManager* manager, Msg msg, POINT p) {
  switch (msg) {
    case Msg::LDown:
      return manager->OnLButtonDown(MK_LBUTTON, p);
    case Msg::LUp:
      return manager->OnLButtonUp(0, p);
    case Msg::LDbl:
      return manager->OnLButtonDblClk(MK_LBUTTON, p);
    case Msg::RDown:
      return manager->OnRButtonDown(MK_RBUTTON, p);
    case Msg::RUp:
      return manager->OnRButtonUp(0, p);
    case Msg::RDbl:
      return manager->OnRButtonDblClk(MK_RBUTTON, p);
    case Msg::Move:
      return manager->OnMouseMove(0, p);
  }
  return FALSE;
}

}  // namespace

TEST_F(DxWindowManagerTest, MouseRouting) {
  // Expected points are in the receiver's client space. (117, 127) minus B's origin (112, 122)
  // gives 5,5, and (200, 200) minus A's (102, 112) gives 98,88. Caption presses are relative to
  // the window rect, so (150, 105) gives 50,5. A captured move at (700, 500) gives 588,378 for B.
  // M's origin (200, 350) turns (50, 50) into -150,-300.
  struct Case {
    const char* name;
    bool modal;
    bool captureB;
    Msg msg;
    POINT p;
    const char* delivered;  // the handler line, or "" for none
    BOOL consumed;
  } cases[] = {
      {"press on the child's client area", false, false, Msg::LDown, {117, 127}, "B:LDown 5,5", TRUE},
      {"double click on the child", false, false, Msg::LDbl, {117, 127}, "B:LDbl 5,5", TRUE},
      {"press on the caption is non-client", false, false, Msg::LDown, {150, 105}, "A:NcLDown 50,5", TRUE},
      {"press on the client area of the frame", false, false, Msg::LDown, {200, 200}, "A:LDown 98,88", TRUE},
      {"press on nothing", false, false, Msg::LDown, {700, 500}, "", FALSE},
      {"move over the active window", false, false, Msg::Move, {200, 200}, "A:Move 98,88", TRUE},
      {"move over an inactive window", false, false, Msg::Move, {500, 200}, "", FALSE},
      {"release over an inactive window", false, false, Msg::LUp, {500, 200}, "", FALSE},
      {"right press activates the window under it", false, false, Msg::RDown, {500, 200}, "C:RDown 100,100", TRUE},
      {"right double click", false, false, Msg::RDbl, {117, 127}, "B:RDbl 5,5", TRUE},
      {"capture gets moves anywhere as client messages", false, true, Msg::Move, {700, 500}, "B:Move 588,378", TRUE},
      {"capture gets the release", false, true, Msg::LUp, {700, 500}, "B:LUp 588,378", TRUE},
      {"press outside a modal window goes to it", true, false, Msg::LDown, {50, 50}, "M:LDown -150,-300", TRUE},
      {"press inside a modal window", true, false, Msg::LDown, {210, 360}, "M:LDown 10,10", TRUE},
      {"move outside a modal window goes to it", true, false, Msg::Move, {700, 500}, "M:Move 500,150", TRUE},
      {"right release outside a modal window", true, false, Msg::RUp, {117, 127}, "M:RUp -83,-223", TRUE},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    manager->DestroyAllWindows();
    BuildScene(k.modal);
    // The capture is taken before sending, so the message goes to B without regard to what lies
    // under the point.
    if (k.captureB) b->SetCapture();
    const BOOL consumed = Send(manager, k.msg, k.p);
    EXPECT_EQ(consumed, k.consumed);
    std::vector<std::string> handlers;
    // Only input-handler lines are kept, so the activation and focus lines a press may also cause
    // are dropped.
    for (const std::string& line : log)
      if (line.find("Down") != std::string::npos || line.find("Up") != std::string::npos ||
          line.find("Dbl") != std::string::npos || line.find("Move") != std::string::npos)
        handlers.push_back(line);
    if (*k.delivered)
      EXPECT_EQ(handlers, std::vector<std::string>{k.delivered});
    else
      EXPECT_TRUE(handlers.empty());
  }
}

TEST_F(DxWindowManagerTest, BlockedOrRefusingTargets) {
  BuildScene(false);
  b->EnableWindow(FALSE);
  log.clear();
  // A disabled child still swallows the press: the manager reports it consumed, but no handler
  // runs.
  EXPECT_TRUE(manager->OnLButtonDown(0, Point(117, 127)));  // consumed, no handler
  EXPECT_TRUE(Lines("B:LDown").empty());
  b->EnableWindow(TRUE);
  a->acceptsMouse = FALSE;
  // A frame that refuses the mouse passes the press on; with nothing below it, the press is not
  // consumed.
  EXPECT_FALSE(manager->OnLButtonDown(0, Point(200, 200)));  // falls through the frame
  // A transparent child lets the press reach its parent.
  CProbeWindow* glass = Child("glass", a, Rect(0, 0, 196, 188), DXWS_TRANSPARENT);
  glass->ShowWindow(DXSW_SHOW);
  a->acceptsMouse = TRUE;
  log.clear();
  EXPECT_TRUE(manager->OnLButtonDown(0, Point(117, 127)));
  EXPECT_EQ(Lines("B:LDown"), std::vector<std::string>{"B:LDown 5,5"});
}

TEST_F(DxWindowManagerTest, ZOrderGroups) {
  CProbeWindow* n1 = TopLevel("n1", Rect(0, 0, 10, 10));
  CProbeWindow* t = TopLevel("t", Rect(0, 0, 10, 10), DXWS_TOPMOST);
  CProbeWindow* bottom = TopLevel("bottom", Rect(0, 0, 10, 10), DXWS_BOTTOMMOST);
  CProbeWindow* n2 = TopLevel("n2", Rect(0, 0, 10, 10));
  // The Z-order lists top-level windows back to front in three groups: bottommost, then normal,
  // then topmost; within a group, creation order holds until activation reorders it.
  EXPECT_EQ(manager->GetZOrder(), (std::vector<CDxWindow*>{bottom, n1, n2, t}));
  n1->ShowWindow(DXSW_SHOW);  // activation brings it to the front of its group
  EXPECT_EQ(manager->GetZOrder(), (std::vector<CDxWindow*>{bottom, n2, n1, t}));
  // Showing a topmost window that is already at the front changes nothing.
  t->ShowWindow(DXSW_SHOW);
  EXPECT_EQ(manager->GetZOrder(), (std::vector<CDxWindow*>{bottom, n2, n1, t}));

  // A normal window never goes in front of topmost ones.
  manager->DestroyAllWindows();
  CProbeWindow* t1 = TopLevel("t1", Rect(0, 0, 10, 10), DXWS_TOPMOST);
  CProbeWindow* n = TopLevel("n", Rect(0, 0, 10, 10));
  // n is created after t1 but still stays behind it.
  EXPECT_EQ(manager->GetZOrder(), (std::vector<CDxWindow*>{n, t1}));
}

TEST_F(DxWindowManagerTest, ActivationMovesBetweenWindows) {
  BuildScene(false);
  EXPECT_EQ(manager->GetActiveWindow(), a);
  // A press on C activates it. A and its child B are told they lost activation, C that it gained
  // it, and C moves to the end of the list, which is the front.
  manager->OnLButtonDown(0, Point(500, 200));
  EXPECT_EQ(manager->GetActiveWindow(), c);
  EXPECT_TRUE(Logged("A:Activate 0"));
  EXPECT_TRUE(Logged("B:Activate 0"));
  EXPECT_TRUE(Logged("C:Activate 1"));
  EXPECT_EQ(manager->GetZOrder().back(), c);
  log.clear();
  // A press on nothing deactivates.
  manager->OnLButtonDown(0, Point(700, 500));
  // A press on empty screen leaves no active window.
  EXPECT_EQ(manager->GetActiveWindow(), nullptr);
  EXPECT_TRUE(Logged("C:Activate 0"));
}

TEST_F(DxWindowManagerTest, FocusIsRememberedAcrossHideAndShow) {
  CProbeWindow* top = TopLevel("top", Rect(0, 0, 200, 200));
  CProbeWindow* first = Child("first", top, Rect(0, 0, 20, 20), DXWS_TABSTOP);
  CProbeWindow* second = Child("second", top, Rect(30, 0, 50, 20), DXWS_TABSTOP);
  CProbeWindow* plain = Child("plain", top, Rect(60, 0, 80, 20));
  for (CDxWindow* w : {static_cast<CDxWindow*>(first), static_cast<CDxWindow*>(second), static_cast<CDxWindow*>(plain)})
    w->ShowWindow(DXSW_SHOW);
  top->ShowWindow(DXSW_SHOW);
  // A child with a tab stop accepts the focus and also becomes the input window.
  EXPECT_TRUE(second->SetFocus());
  EXPECT_EQ(manager->GetFocusWindow(), second);
  EXPECT_EQ(manager->GetInputWindow(), second);
  EXPECT_FALSE(plain->SetFocus());  // no tab stop: refused
  EXPECT_EQ(manager->GetFocusWindow(), second);
  log.clear();
  // Hiding the top window clears the manager's focus, yet showing it again hands the focus back to
  // the same child, which gets SetFocus.
  top->ShowWindow(DXSW_HIDE);
  EXPECT_EQ(manager->GetFocusWindow(), nullptr);
  EXPECT_TRUE(Logged("second:KillFocus"));
  top->ShowWindow(DXSW_SHOW);
  EXPECT_EQ(manager->GetFocusWindow(), second);
  EXPECT_TRUE(Logged("second:SetFocus"));
  // A hidden child loses the focus and gets it back when shown again.
  second->ShowWindow(DXSW_HIDE);
  // Hiding the focused child itself also clears the focus, and showing it restores the focus.
  EXPECT_EQ(manager->GetFocusWindow(), nullptr);
  second->ShowWindow(DXSW_SHOW);
  EXPECT_EQ(manager->GetFocusWindow(), second);
  (void)first;
}

TEST_F(DxWindowManagerTest, MoveTracking) {
  CProbeWindow* w = Make("w");
  // The top border of 4 and the caption of 10 put the caption at screen y 104..113, so a press at
  // (150, 108) hits the caption and starts a move, since the window is movable.
  w->metrics = SDxFrameMetrics{10, 4, 4, 50, 40};
  w->Create(Rect(100, 100, 300, 300), DXWK_TOPLEVEL, DXWS_MOVABLE, 0, nullptr);
  w->ShowWindow(DXSW_SHOW);
  EXPECT_TRUE(manager->OnLButtonDown(MK_LBUTTON, Point(150, 108)));
  EXPECT_EQ(manager->GetTrackingWindow(), w);
  // The window follows the offset from the press point: (160, 118) minus (150, 108) moves it 10
  // right and 10 down, to 110,110.
  EXPECT_TRUE(manager->OnMouseMove(MK_LBUTTON, Point(160, 118)));
  EXPECT_EQ(w->GetWindowRect().left, 110);
  EXPECT_EQ(w->GetWindowRect().top, 110);
  // The point is clamped to the screen.
  EXPECT_TRUE(manager->OnMouseMove(MK_LBUTTON, Point(-500, -500)));
  // The point clamped to (0, 0) lies 150 left of and 108 above the press, so the window's corner
  // lands at 100-150 = -50 and 100-108 = -8, and its size is kept.
  EXPECT_EQ(w->GetWindowRect().left, -50);
  EXPECT_EQ(w->GetWindowRect().top, -8);
  EXPECT_EQ(w->GetWindowRect().right - w->GetWindowRect().left, 200);
  log.clear();
  // The release point is still applied before tracking ends: its offset of -140 puts left at -40,
  // and then TrackingEnd is logged.
  manager->OnLButtonUp(0, Point(10, 10));
  EXPECT_EQ(manager->GetTrackingWindow(), nullptr);
  EXPECT_TRUE(Logged("w:TrackingEnd"));
  EXPECT_EQ(w->GetWindowRect().left, -40);
}

TEST_F(DxWindowManagerTest, ResizeTrackingFromEachEdgeWithinMinMax) {
  // With a minimum client width of 50 and side borders of 4, the narrowest window is 58 wide, so
  // dragging the left edge from 101 to 301 stops at 300-58 = 242. The bottom drag is clamped to
  // the screen height of 600, so the edge moves by 600-298 = 302 and lands at 602.
  struct Case {
    const char* name;
    POINT press, to;
    RECT expected;
  } cases[] = {
      {"left edge below the minimum width", {101, 200}, {301, 200}, {242, 100, 300, 300}},
      {"right edge", {298, 200}, {348, 200}, {100, 100, 350, 300}},
      {"top edge", {150, 101}, {150, 51}, {100, 50, 300, 300}},
      {"bottom edge clamped to the screen", {150, 298}, {150, 1000}, {100, 100, 300, 602}},
      {"top-left corner", {101, 101}, {91, 81}, {90, 80, 300, 300}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    manager->DestroyAllWindows();
    CProbeWindow* w = Make("w");
    w->metrics = SDxFrameMetrics{10, 4, 4, 50, 40};
    w->Create(Rect(100, 100, 300, 300), DXWK_TOPLEVEL, DXWS_SIZABLE | DXWS_CAPTION, 0, nullptr);
    w->ShowWindow(DXSW_SHOW);
    // Each press is one pixel inside an edge, so it hits the border and starts a resize instead of
    // a move.
    EXPECT_TRUE(manager->OnLButtonDown(MK_LBUTTON, k.press));
    manager->OnMouseMove(MK_LBUTTON, k.to);
    const RECT& r = w->GetWindowRect();
    EXPECT_EQ(r.left, k.expected.left);
    EXPECT_EQ(r.top, k.expected.top);
    EXPECT_EQ(r.right, k.expected.right);
    EXPECT_EQ(r.bottom, k.expected.bottom);
  }
}

TEST_F(DxWindowManagerTest, TrackingEndsOnHideAndDeactivation) {
  for (int way = 0; way < 2; ++way) {
    manager->DestroyAllWindows();
    CProbeWindow* w = Make("w");
    w->metrics = SDxFrameMetrics{10, 4, 4, 0, 0};
    w->Create(Rect(100, 100, 300, 300), DXWK_TOPLEVEL, DXWS_MOVABLE, 0, nullptr);
    w->ShowWindow(DXSW_SHOW);
    manager->OnLButtonDown(MK_LBUTTON, Point(150, 108));
    ASSERT_EQ(manager->GetTrackingWindow(), w);
    log.clear();
    // Hiding the window and deactivating the application must each end tracking and log
    // TrackingEnd; a later move then leaves the rect where it was.
    if (way == 0)
      w->ShowWindow(DXSW_HIDE);
    else
      manager->OnActivateApp(FALSE);
    EXPECT_EQ(manager->GetTrackingWindow(), nullptr) << way;
    EXPECT_TRUE(Logged("w:TrackingEnd")) << way;
    const RECT before = w->GetWindowRect();
    manager->OnMouseMove(MK_LBUTTON, Point(200, 200));
    EXPECT_EQ(w->GetWindowRect().left, before.left);
  }
}

TEST_F(DxWindowManagerTest, WheelGoesToTheInputWindowAndItsTree) {
  BuildScene(false);
  EXPECT_FALSE(manager->OnMouseWheel(0, 120, Point(117, 127)));  // nobody takes it
  b->wheelAnswer = TRUE;
  log.clear();
  EXPECT_TRUE(manager->OnMouseWheel(0, -120, Point(117, 127)));
  // The wheel delta and the screen point are passed on unchanged.
  EXPECT_EQ(Lines("B:Wheel"), std::vector<std::string>{"B:Wheel -120 117,127"});
  EXPECT_TRUE(Logged("A:Wheel -120 117,127"));  // the active window was asked first
  // From the child as input window, the top-level window is tried next.
  manager->OnLButtonDown(0, Point(117, 127));
  EXPECT_EQ(manager->GetInputWindow(), b);
  b->wheelAnswer = FALSE;
  a->wheelAnswer = TRUE;
  EXPECT_TRUE(manager->OnMouseWheel(0, 120, Point(117, 127)));
}

TEST_F(DxWindowManagerTest, KeysGoToTheFocusThenTheModalWindow) {
  CProbeWindow* top = TopLevel("top", Rect(0, 0, 200, 200));
  CProbeWindow* field = Child("field", top, Rect(0, 0, 20, 20), DXWS_TABSTOP);
  field->ShowWindow(DXSW_SHOW);
  // Before top is shown, nothing holds the focus, so the key is not consumed.
  EXPECT_FALSE(manager->OnKeyDown('A', 1, 0));
  top->ShowWindow(DXSW_SHOW);
  field->SetFocus();
  EXPECT_TRUE(manager->OnKeyDown('A', 1, 0));
  EXPECT_TRUE(manager->OnChar('a', 1, 0));
  EXPECT_TRUE(manager->OnKeyUp('A', 1, 0xC000));
  // Each key handler gets the code, repeat count and flags exactly as passed in, after the Show,
  // Activate and SetFocus lines caused by showing and focusing.
  EXPECT_EQ(Lines("field:"),
            (std::vector<std::string>{"field:Show 0", "field:Activate 1", "field:SetFocus", "field:KeyDown 65,1,0",
                                      "field:Char 97,1,0", "field:KeyUp 65,1,49152"}));
  field->keyAnswer = FALSE;
  // The focused window declines the key and no modal window exists, so the key stays unconsumed.
  EXPECT_FALSE(manager->OnKeyDown('B', 1, 0));
}

TEST_F(DxWindowManagerTest, EscapeClose) {
  struct Case {
    const char* name;
    DWORD topStyle;
    BOOL canClose;
    bool focusChild;    // a focused child without the close style
    bool capture;       // a button holds the capture
    bool noActivation;  // shown without activation
    bool transparentCover;
    bool hiddenInFront;  // a hidden window with the close style in front
    UINT flags;
    bool closed;
    BOOL consumed;
  } cases[] = {
      {"active window with the close style", DXWS_CANCELCLOSE, TRUE, false, false, false, false, false, 0, true, TRUE},
      {"active window without it", 0, TRUE, false, false, false, false, false, 0, false, FALSE},
      {"the window refuses", DXWS_CANCELCLOSE, FALSE, false, false, false, false, false, 0, false, FALSE},
      {"focused child closes its top window", DXWS_CANCELCLOSE, TRUE, true, false, false, false, false, 0, true, TRUE},
      {"nothing while a button is held", DXWS_CANCELCLOSE, TRUE, false, true, false, false, false, 0, false, FALSE},
      {"front-most window without activation", DXWS_CANCELCLOSE, TRUE, false, false, true, false, false, 0, true, TRUE},
      {"covered by a transparent window", DXWS_CANCELCLOSE, TRUE, false, false, true, true, false, 0, false, FALSE},
      {"a hidden window is not closed", DXWS_CANCELCLOSE, TRUE, false, false, true, false, true, 0, true, TRUE},
      {"auto-repeat", DXWS_CANCELCLOSE, TRUE, false, false, false, false, false, 0x4000, false, FALSE},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    manager->DestroyAllWindows();
    CProbeWindow* top = TopLevel("top", Rect(100, 100, 300, 300), k.topStyle);
    top->canClose = k.canClose;
    CProbeWindow* field = Child("field", top, Rect(0, 0, 20, 20), DXWS_TABSTOP);
    // The field declines every key, so Escape is left to the manager's close handling instead of
    // being consumed by the focused field.
    field->keyAnswer = FALSE;
    CProbeButton* button = Button("button", top, Rect(50, 0, 70, 20), DXBS_NOTABSTOP | DXWS_CLIPTOPARENT);
    field->ShowWindow(DXSW_SHOW);
    button->ShowWindow(DXSW_SHOW);
    top->ShowWindow(k.noActivation ? DXSW_SHOWNA : DXSW_SHOW);
    if (k.focusChild) field->SetFocus();
    // PressDown takes the capture for the button, which is the "button held" case.
    if (k.capture) button->PressDown();
    CProbeWindow* hidden = k.hiddenInFront ? TopLevel("hidden", Rect(0, 0, 50, 50), DXWS_CANCELCLOSE) : nullptr;
    if (k.transparentCover)
      TopLevel("glass", Rect(0, 0, 800, 600), DXWS_TRANSPARENT | DXWS_TOPMOST)->ShowWindow(DXSW_SHOWNA);
    log.clear();
    // Key code 27 is Escape. It closes the top-level window only if that window has
    // DXWS_CANCELCLOSE and agrees through canClose. It does nothing while the capture is held, for
    // an auto-repeat, or when a transparent topmost window is in front, and a hidden close-style
    // window in front is passed over.
    EXPECT_EQ(manager->OnKeyDown(27, 1, k.flags), k.consumed);
    EXPECT_EQ(Logged("top:Close 1"), k.closed);
    // A closed window is unlinked from the tree.
    EXPECT_EQ(top->IsLinked(), !k.closed);
    if (hidden) {
      EXPECT_TRUE(hidden->IsLinked());
    }
  }
}

TEST_F(DxWindowManagerTest, RightPressCloses) {
  struct Case {
    const char* name;
    DWORD topStyle, childStyle;
    BOOL canClose;
    bool closedTop;
    BOOL consumed;
  } cases[] = {
      {"target with the close style", DXWS_CANCELCLOSE, 0, TRUE, true, TRUE},
      {"target refuses: the press reaches its handler", DXWS_CANCELCLOSE, 0, FALSE, false, TRUE},
      {"child target closes its top window", DXWS_CANCELCLOSE, 0, TRUE, true, TRUE},
      {"no close style anywhere", 0, 0, TRUE, false, TRUE},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(k.name);
    manager->DestroyAllWindows();
    CProbeWindow* top = TopLevel("top", Rect(100, 100, 300, 300), k.topStyle);
    top->canClose = k.canClose;
    CProbeWindow* child = Child("child", top, Rect(0, 0, 50, 50), k.childStyle);
    child->ShowWindow(DXSW_SHOW);
    top->ShowWindow(DXSW_SHOW);
    log.clear();
    // Case index 2 presses inside the child near the top window's top-left corner; the other cases
    // press on the top window away from the child.
    const POINT p = i == 2 ? Point(110, 110) : Point(250, 250);
    EXPECT_EQ(manager->OnRButtonDown(MK_RBUTTON, p), k.consumed);
    EXPECT_EQ(Logged("top:Close 1"), k.closedTop);
    // A handler gets the press exactly when no close happens, whether because there is no close
    // style or because the window refused.
    EXPECT_EQ(!Lines("top:RDown").empty() || !Lines("child:RDown").empty(), !k.closedTop);
  }
}

TEST_F(DxWindowManagerTest, PostedCommands) {
  CProbeWindow* w = TopLevel("w", Rect(0, 0, 10, 10));
  CProbeWindow* gone = TopLevel("gone", Rect(0, 0, 10, 10));
  w->PostCommand(1, 0, 0);
  w->PostCommand(1, 0, 0);  // identical: merged
  w->PostCommand(1, 0, 5);
  gone->PostCommand(2, 0, 0);
  gone->Destroy();  // its command is dropped
  manager->OnFrame();
  EXPECT_EQ(Lines("w:Command"), (std::vector<std::string>{"w:Command 1,0,0", "w:Command 1,0,5"}));
  EXPECT_TRUE(Lines("gone:Command").empty());
  // Every delivered or dropped command has left the queue.
  EXPECT_EQ(manager->GetQueuedCommandCount(), 0u);

  // A handler that answers every command with another: bounded per tick.
  int deliveries = 0;
  // The hook posts the same command again during each delivery, so the queue never empties by
  // itself.
  w->hooks["Command"] = [&] {
    ++deliveries;
    w->PostCommand(3, 0, 0);
  };
  w->PostCommand(3, 0, 0);
  manager->OnFrame();
  // One frame stops after kMaxDeliveriesPerTick deliveries and leaves the re-posted command queued
  // for the next frame, which delivers the same number again.
  EXPECT_EQ(deliveries, CDxWindowManager::kMaxDeliveriesPerTick);
  EXPECT_EQ(manager->GetQueuedCommandCount(), 1u);
  manager->OnFrame();
  EXPECT_EQ(deliveries, 2 * CDxWindowManager::kMaxDeliveriesPerTick);
  w->hooks.clear();
}

TEST_F(DxWindowManagerTest, TickUpdatesWindowsWithElapsedTime) {
  CProbeWindow* back = TopLevel("back", Rect(0, 0, 10, 10));
  CProbeWindow* child = Child("child", back, Rect(0, 0, 5, 5));
  CProbeWindow* front = TopLevel("front", Rect(0, 0, 10, 10));
  CProbeWindow* hidden = TopLevel("hidden", Rect(0, 0, 10, 10));
  child->ShowWindow(DXSW_SHOW);
  back->ShowWindow(DXSW_SHOWNA);
  front->ShowWindow(DXSW_SHOWNA);
  // The hidden window is not shown but still appears in the Z-order; the child is not listed
  // there.
  EXPECT_EQ(manager->GetZOrder(), (std::vector<CDxWindow*>{back, front, hidden}));
  log.clear();
  // The test clock moves on 40 ms, and the next frame reports that much elapsed time to every
  // window.
  clock.Advance(40);
  manager->OnFrame();
  // Update reaches every window, hidden ones included, from front to back with children before
  // their parent. UpdateVisible then reaches only visible windows, back to front with parents
  // first.
  const std::vector<std::string> updates = Lines("");
  EXPECT_EQ(updates,
            (std::vector<std::string>{"hidden:Update 40", "front:Update 40", "child:Update 40", "back:Update 40",
                                      "back:UpdateVisible 40", "child:UpdateVisible 40", "front:UpdateVisible 40"}));
  // The millisecond counter wraps.
  clock.Set(0xFFFFFFF0u);
  // This frame sets the reference time just below the wrap of the 32-bit millisecond counter, so
  // the next frame's elapsed time has to be measured across the wrap.
  manager->OnFrame();
  log.clear();
  clock.Set(0x10);
  manager->OnFrame();
  EXPECT_TRUE(Logged("front:Update 31"));
  log.clear();
  manager->DrawWindows();
  // Drawing goes back to front with parents before children, and the hidden window is skipped.
  EXPECT_EQ(log, (std::vector<std::string>{"back:Draw", "child:Draw", "front:Draw"}));
}

TEST_F(DxWindowManagerTest, HoverFollowsTheCursorInsideTheActiveWindow) {
  BuildScene(false);
  ::SetCursorPos(117, 127);
  manager->OnFrame();
  // The child under the cursor in the active window becomes the hover window; it gets exactly one
  // Enter and is told it is hovered.
  EXPECT_EQ(manager->GetHoverWindow(), b);
  EXPECT_EQ(Lines("B:Enter").size(), 1u);
  EXPECT_TRUE(Logged("B:Hovered"));
  log.clear();
  // Over an inactive window: the old hover window is told once and let go.
  ::SetCursorPos(500, 200);
  // After two frames over an inactive window, B has had exactly one Leave and the hover window is
  // cleared; C is told it is hovered but is not entered.
  manager->OnFrame();
  manager->OnFrame();
  EXPECT_EQ(Lines("B:Leave").size(), 1u);
  EXPECT_EQ(manager->GetHoverWindow(), nullptr);
  EXPECT_TRUE(Lines("C:Enter").empty());
  EXPECT_TRUE(Logged("C:Hovered"));
  // Back over the child: it is entered again.
  log.clear();
  ::SetCursorPos(117, 127);
  manager->OnFrame();
  EXPECT_EQ(Lines("B:Enter").size(), 1u);
  // WindowFromPoint returns the deepest window under the point, and null over empty screen.
  EXPECT_EQ(manager->WindowFromPoint(Point(117, 127)), b);
  EXPECT_EQ(manager->WindowFromPoint(Point(700, 500)), nullptr);
}

TEST_F(DxWindowManagerTest, ScreenSizeNotifiesOnlyOnChange) {
  CProbeWindow* w = TopLevel("w", Rect(0, 0, 10, 10));
  // Setting 800x600 sends no notice, so that is already the screen size; ScreenSize goes out only
  // when the size changes.
  manager->SetScreenSize(800, 600);
  EXPECT_TRUE(Lines("w:ScreenSize").empty());
  manager->SetScreenSize(640, 480);
  EXPECT_EQ(Lines("w:ScreenSize").size(), 1u);
  EXPECT_EQ(manager->GetScreenRect().right, 640);
  (void)w;
}

TEST_F(DxWindowManagerTest, KeepWindowsOnScreen) {
  struct Case {
    DWORD style;
    // On the 800x600 screen, a movable window is pulled back only when at most half of it shows.
    // For example, 700..900 shows 100 of 200 and moves 100 left, to 600..800. A non-movable window
    // is pulled fully onto the screen, unless it is wider than the screen.
    RECT in, out;
  } cases[] = {
      {DXWS_MOVABLE, {700, 100, 900, 300}, {600, 100, 800, 300}},  // half visible: pulled in
      {DXWS_MOVABLE, {650, 100, 850, 300}, {650, 100, 850, 300}},  // more than half: stays
      {0, {650, 100, 850, 300}, {600, 100, 800, 300}},             // not movable: pulled in
      {0, {-100, 0, 900, 100}, {-100, 0, 900, 100}},               // wider than the screen
      {0, {-50, 10, 150, 110}, {0, 10, 200, 110}},                 // out on the left
      {0, {10, 550, 110, 650}, {10, 500, 110, 600}},               // out at the bottom
      {0, {10, -20, 110, 80}, {10, 0, 110, 100}},                  // out at the top
  };
  for (const Case& k : cases) {
    manager->DestroyAllWindows();
    CProbeWindow* w = Make("w");
    w->metrics = SDxFrameMetrics{4, 1, 1, 0, 0};
    w->Create(k.in, DXWK_TOPLEVEL, k.style, 0, nullptr);
    manager->KeepWindowsOnScreen();
    const RECT& r = w->GetWindowRect();
    EXPECT_EQ(r.left, k.out.left) << k.in.left << "," << k.in.top;
    EXPECT_EQ(r.top, k.out.top) << k.in.left << "," << k.in.top;
    EXPECT_EQ(r.right, k.out.right);
    EXPECT_EQ(r.bottom, k.out.bottom);
  }
}

TEST_F(DxWindowManagerTest, ActivateAppReachesTheActiveTree) {
  BuildScene(false);
  b->SetCapture();
  manager->OnActivateApp(FALSE);
  EXPECT_EQ(manager->GetCaptureWindow(), nullptr);
  // The capture is cleared, and only the active tree gets ActivateApp, first A and then its child
  // B; C is not told.
  EXPECT_EQ(log, (std::vector<std::string>{"A:ActivateApp 0", "B:ActivateApp 0"}));
}

TEST_F(DxWindowManagerTest, DestroyAllWindowsForgetsEverything) {
  BuildScene(true);
  b->PostCommand(1, 0, 0);
  manager->DestroyAllWindows();
  EXPECT_EQ(manager->GetActiveWindow(), nullptr);
  EXPECT_EQ(manager->GetModalHead(), nullptr);
  EXPECT_EQ(manager->GetQueuedCommandCount(), 0u);
  EXPECT_TRUE(manager->GetZOrder().empty());
  EXPECT_FALSE(a->IsLinked());
  // With every window gone, a press hits nothing and is not consumed.
  EXPECT_FALSE(manager->OnLButtonDown(0, Point(117, 127)));
}
