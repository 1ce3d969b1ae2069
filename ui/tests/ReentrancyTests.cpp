// Handlers that create, hide, destroy and delete windows while the manager is
// in the middle of input, a tick or hover. The sanitizers of the dev build
// catch any use of a deleted window; the checks below catch lost state.
#include <gtest/gtest.h>

#include "ui/tests/UiTestSupport.h"

using namespace uitest;

namespace {

// Every test starts from the same scene: top with a tab-stop child, plus a second top-level
// window, other, to its right.
class ReentrancyTest : public UiTest {
 protected:
  // Destroys a window and lets its owner delete it, as scene windows do.
  std::function<void()> DestroyAndDelete(CDxWindow* w) {
    // Destroys before it deletes, so the manager sees an ordinary destroy first; the captured
    // pointer dangles once the callable has run.
    return [this, w] {
      w->Destroy();
      Delete(w);
    };
  }
  // top is shown last, leaving it in front of other; the log is cleared so later checks see only
  // what the test itself causes.
  void Build() {
    top = TopLevel("top", Rect(100, 100, 300, 300), DXWS_CANCELCLOSE);
    child = Child("child", top, Rect(10, 10, 60, 40), DXWS_TABSTOP);
    other = TopLevel("other", Rect(400, 100, 600, 300));
    child->ShowWindow(DXSW_SHOW);
    other->ShowWindow(DXSW_SHOW);
    top->ShowWindow(DXSW_SHOW);
    log.clear();
  }
  // Takes a handle because the window may already be deleted; gone means the manager neither looks
  // it up nor keeps it in the z-order.
  void ExpectGone(UINT handle) {
    EXPECT_EQ(manager->FromHandle(handle), nullptr);
    for (CDxWindow* w : manager->GetZOrder()) EXPECT_NE(w->GetHandle(), handle);
  }

  CProbeWindow *top = nullptr, *child = nullptr, *other = nullptr;
};

}  // namespace

TEST_F(ReentrancyTest, InputHandlersDeleteTheirWindows) {
  struct Case {
    const char* name;
    const char* event;  // the hook's event on `child`
    // Right press and escape reach child through its CanClose event rather than an input event of
    // their own.
    std::function<BOOL(CDxWindowManager*)> send;
  } cases[] = {
      {"left press", "LDown", [](CDxWindowManager* m) { return m->OnLButtonDown(0, Point(120, 120)); }},
      {"right press", "CanClose", [](CDxWindowManager* m) { return m->OnRButtonDown(0, Point(120, 120)); }},
      {"double click", "LDbl", [](CDxWindowManager* m) { return m->OnLButtonDblClk(0, Point(120, 120)); }},
      {"move", "Move", [](CDxWindowManager* m) { return m->OnMouseMove(0, Point(120, 120)); }},
      {"key", "KeyDown", [](CDxWindowManager* m) { return m->OnKeyDown('A', 1, 0); }},
      {"character", "Char", [](CDxWindowManager* m) { return m->OnChar('a', 1, 0); }},
      {"wheel", "Wheel", [](CDxWindowManager* m) { return m->OnMouseWheel(0, 120, Point(120, 120)); }},
      {"escape", "CanClose", [](CDxWindowManager* m) { return m->OnKeyDown(27, 1, 0); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case deletes top, so the scene is built again before the next one.
    manager->DestroyAllWindows();
    Build();
    child->SetFocus();
    // Screen point (120, 120) is client (20, 20) of top, which falls inside child's 10..60 by
    // 10..40.
    manager->OnLButtonDown(0, Point(120, 120));  // child becomes the input window
    const UINT topHandle = top->GetHandle();
    const UINT childHandle = child->GetHandle();
    // Set only after the opening press, so that press cannot already fire the LDown case.
    child->hooks[k.event] = DestroyAndDelete(top);
    k.send(manager);
    ExpectGone(topHandle);
    ExpectGone(childHandle);
    EXPECT_EQ(manager->GetActiveWindow(), nullptr);
    EXPECT_EQ(manager->GetFocusWindow(), nullptr);
    EXPECT_EQ(manager->GetInputWindow(), nullptr);
    manager->OnFrame();
  }
}

TEST_F(ReentrancyTest, CloseCallbacksDeleteTheWindow) {
  for (bool escape : {false, true}) {
    manager->DestroyAllWindows();
    Build();
    const UINT handle = top->GetHandle();
    top->hooks["Close"] = [this] { Delete(top); };
    // A right press at (250, 250) lands in top but not in child; either path runs top's Close.
    if (escape)
      EXPECT_TRUE(manager->OnKeyDown(27, 1, 0));
    else
      EXPECT_TRUE(manager->OnRButtonDown(0, Point(250, 250)));
    ExpectGone(handle);
  }
}

TEST_F(ReentrancyTest, CommandHandlersDestroyAndCreate) {
  Build();
  CProbeWindow* created = nullptr;
  // Creates a window and posts to it, then removes its own target, all while commands are being
  // delivered.
  top->hooks["Command"] = [this, &created] {
    created = TopLevel("created", Rect(0, 0, 10, 10));
    created->PostCommand(9, 0, 0);
    DestroyAndDelete(top)();
  };
  top->PostCommand(1, 0, 0);
  top->PostCommand(2, 0, 0);  // its target is gone when its turn comes
  manager->OnFrame();
  // One Command line for top shows the second post was dropped, while the new window's command
  // still arrives within the same frame.
  EXPECT_EQ(Lines("top:Command").size(), 1u);
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(Logged("created:Command 9,0,0"));
}

TEST_F(ReentrancyTest, TickHandlersDestroyOtherWindows) {
  Build();
  const UINT otherHandle = other->GetHandle();
  // The front window deletes the one ticked after it and makes a new one.
  top->hooks["Update"] = [this] {
    DestroyAndDelete(other)();
    TopLevel("late", Rect(0, 0, 10, 10))->ShowWindow(DXSW_SHOWNA);
  };
  // A second handler removes top within the same frame's ticks.
  child->hooks["UpdateVisible"] = DestroyAndDelete(top);
  manager->OnFrame();
  ExpectGone(otherHandle);
  // other is ticked after top, so its deletion must stop its update.
  EXPECT_TRUE(Lines("other:Update").empty());
  manager->OnFrame();
  manager->DrawWindows();
  EXPECT_TRUE(Logged("late:Draw"));
}

TEST_F(ReentrancyTest, HoverHandlersHideAndDelete) {
  Build();
  // Hiding the hovered window from its own Enter must clear hover and still send it Leave.
  child->hooks["Enter"] = [this] { child->ShowWindow(DXSW_HIDE); };
  ::SetCursorPos(120, 120);
  manager->OnFrame();
  EXPECT_EQ(manager->GetHoverWindow(), nullptr);
  EXPECT_TRUE(Logged("child:Leave"));

  child->hooks.clear();
  child->ShowWindow(DXSW_SHOW);
  manager->OnFrame();
  ASSERT_EQ(manager->GetHoverWindow(), child);
  const UINT handle = child->GetHandle();
  // (500, 200) lies in other, so the next frame moves hover off child, whose Leave deletes it.
  child->hooks["Leave"] = DestroyAndDelete(child);
  ::SetCursorPos(500, 200);
  manager->OnFrame();
  ExpectGone(handle);
  EXPECT_EQ(manager->GetHoverWindow(), nullptr);
}

TEST_F(ReentrancyTest, ActivationHandlersDeleteWindows) {
  Build();
  const UINT handle = top->GetHandle();
  // top gets Activate as the click on other takes activation away from it, and deletes itself
  // there.
  top->hooks["Activate"] = DestroyAndDelete(top);
  manager->OnLButtonDown(0, Point(500, 200));  // activates `other`
  ExpectGone(handle);
  EXPECT_EQ(manager->GetActiveWindow(), other);
}

TEST_F(ReentrancyTest, HandlersDuringDestroyDeleteTheWindow) {
  Build();
  child->SetFocus();
  const UINT handle = top->GetHandle();
  // Destroying top takes focus from child, whose KillFocus then deletes top while its destroy is
  // still running.
  child->hooks["KillFocus"] = [this] { Delete(top); };
  top->Destroy();
  ExpectGone(handle);
  EXPECT_EQ(manager->GetFocusWindow(), nullptr);
}
