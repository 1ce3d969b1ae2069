/*
 * Exercises CDxButton through the window manager's input entry points. Each test builds one
 * top-level window holding a single button with id 7. It then feeds in mouse, key, activation or
 * cursor events and checks the button's state bits, the capture and the commands that reach the
 * parent. Commands are posted rather than sent, so they show up in the log only after Commands()
 * runs a frame. Tests that rebuild inside a loop call DestroyAllWindows first, so each case starts
 * with fresh windows and an empty queue.
 */
#include <gtest/gtest.h>

#include "ui/tests/UiTestSupport.h"

using namespace uitest;

namespace {

constexpr UINT kEnter = 13;
// Flag bit that marks a key-down as an auto-repeat of a key already held; a first press passes 0
// here instead.
constexpr UINT kWasDown = 0x4000;

// A window at (100, 100)-(300, 300) with a button at client (10, 10)-(60, 40),
// i.e. screen (110, 110)-(160, 140).
class DxButtonTest : public UiTest {
 protected:
  // The button is shown before its parent, so showing the parent makes both visible; the log is
  // then cleared so only what the test itself causes is checked.
  void Build(DWORD buttonStyle = 0) {
    top = TopLevel("top", Rect(100, 100, 300, 300));
    button = Button("button", top, Rect(10, 10, 60, 40), buttonStyle, 7);
    button->ShowWindow(DXSW_SHOW);
    top->ShowWindow(DXSW_SHOW);
    log.clear();
  }
  // Runs one frame so queued commands are delivered, then returns only the parent's command lines,
  // e.g. "top:Command 7,0,0" for a click on the button with id 7.
  std::vector<std::string> Commands() {
    manager->OnFrame();
    return Lines("top:Command");
  }

  CProbeWindow* top = nullptr;
  CProbeButton* button = nullptr;
  // Screen points inside the button (110..160 by 110..140) and inside the window but away from the
  // button.
  const POINT inside{120, 120};
  const POINT outside{250, 250};
};

}  // namespace

TEST_F(DxButtonTest, MouseClicks) {
  struct Case {
    const char* name;
    std::vector<std::pair<char, POINT>> steps;  // 'd' press, 'm' move, 'u' release
    bool clicked;
  } cases[] = {
      {"press and release inside", {{'d', {120, 120}}, {'u', {121, 121}}}, true},
      {"release outside", {{'d', {120, 120}}, {'u', {250, 250}}}, false},
      {"out and back in before the release",
       {{'d', {120, 120}}, {'m', {250, 250}}, {'m', {120, 120}}, {'u', {120, 120}}},
       true},
      {"release without a press", {{'u', {120, 120}}}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    manager->DestroyAllWindows();
    Build();
    // Every step goes through the manager, so hit testing and capture decide which window sees it;
    // releases carry no button flag, as after a real release.
    for (auto [what, p] : k.steps) {
      if (what == 'd') manager->OnLButtonDown(MK_LBUTTON, p);
      if (what == 'm') manager->OnMouseMove(MK_LBUTTON, p);
      if (what == 'u') manager->OnLButtonUp(0, p);
    }
    // Whatever the sequence, neither the pressed state nor the pushed look nor the capture may
    // outlive the release.
    EXPECT_EQ(button->GetButtonState() & (DXBSTATE_PRESSED | DXBSTATE_PUSHED), 0u);
    EXPECT_EQ(manager->GetCaptureWindow(), nullptr);
    // A command is posted only for a release on the button that follows a press on it; a lone
    // release, or one outside, gives none.
    EXPECT_EQ(Commands().size(), k.clicked ? 1u : 0u);
  }
}

TEST_F(DxButtonTest, PushedLookFollowsTheMouseWhilePressed) {
  Build();
  manager->OnLButtonDown(MK_LBUTTON, inside);
  // The press captures the mouse, so later moves outside the button still reach it.
  EXPECT_EQ(manager->GetCaptureWindow(), button);
  EXPECT_TRUE(button->GetButtonState() & DXBSTATE_PUSHED);
  manager->OnMouseMove(MK_LBUTTON, outside);
  // Outside the button the pushed look drops but the press stays tracked, which is what lets
  // moving back inside restore the look.
  EXPECT_FALSE(button->GetButtonState() & DXBSTATE_PUSHED);
  EXPECT_TRUE(button->GetButtonState() & DXBSTATE_PRESSED);
  manager->OnMouseMove(MK_LBUTTON, inside);
  EXPECT_TRUE(button->GetButtonState() & DXBSTATE_PUSHED);
}

TEST_F(DxButtonTest, EnterHeldClicksAtTheFirstRepeat) {
  Build();
  ASSERT_TRUE(button->SetFocus());
  EXPECT_TRUE(manager->OnKeyDown(kEnter, 1, 0));
  EXPECT_TRUE(button->IsKeyArmed());
  EXPECT_TRUE(button->GetButtonState() & DXBSTATE_PRESSED);
  // Auto-repeats carry kWasDown; across the whole sequence exactly one command must be posted.
  EXPECT_TRUE(manager->OnKeyDown(kEnter, 1, kWasDown));
  EXPECT_TRUE(manager->OnKeyDown(kEnter, 1, kWasDown));
  EXPECT_TRUE(manager->OnKeyUp(kEnter, 1, 0xC000));
  EXPECT_EQ(Commands(), std::vector<std::string>{"top:Command 7,0,0"});
  // The key-up disarms the button again.
  EXPECT_FALSE(button->IsKeyArmed());
  // Other keys are not the button's.
  EXPECT_FALSE(manager->OnKeyDown('A', 1, 0));
}

TEST_F(DxButtonTest, KeyClickWithoutFocusChangesTheCheckOnly) {
  Build(DXBS_TOGGLE);
  ASSERT_TRUE(button->SetFocus());
  manager->OnKeyDown(kEnter, 1, 0);
  // Focus is taken away before the key-up, and the key-up goes straight to the button rather than
  // through the manager's focus routing; the check still flips, but no command is posted.
  manager->SetFocus(nullptr);
  button->OnKeyUp(kEnter, 1, 0xC000);
  EXPECT_TRUE(button->GetCheck());
  EXPECT_TRUE(Commands().empty());
}

TEST_F(DxButtonTest, ToggleAndRadio) {
  Build(DXBS_TOGGLE);
  // Two full clicks on a toggle button: the check goes on and then off, and each change is logged
  // on the button.
  for (int i = 0; i < 2; ++i) {
    manager->OnLButtonDown(MK_LBUTTON, inside);
    manager->OnLButtonUp(0, inside);
  }
  EXPECT_FALSE(button->GetCheck());
  EXPECT_EQ(Lines("button:"), (std::vector<std::string>{"button:Checked", "button:Unchecked"}));

  // Both radio styles behave alike here: one click checks the button and posts one command.
  for (DWORD radio : {DXBS_RADIO, DXBS_RADIO2}) {
    manager->DestroyAllWindows();
    Build(radio);
    manager->OnLButtonDown(MK_LBUTTON, inside);
    manager->OnLButtonUp(0, inside);
    EXPECT_TRUE(button->GetCheck());
    EXPECT_TRUE(button->GetButtonState() & DXBSTATE_CHECKED);
    EXPECT_EQ(Commands().size(), 1u);
    // A checked radio ignores presses and Enter.
    log.clear();
    // Once checked, a radio does not even set the pressed bit on a press, and Enter does not arm
    // it.
    manager->OnLButtonDown(MK_LBUTTON, inside);
    EXPECT_FALSE(button->GetButtonState() & DXBSTATE_PRESSED);
    manager->OnLButtonUp(0, inside);
    button->SetFocus();
    manager->OnKeyDown(kEnter, 1, 0);
    EXPECT_FALSE(button->IsKeyArmed());
    EXPECT_TRUE(Commands().empty());
  }
}

TEST_F(DxButtonTest, DeactivationWhilePressedCancelsTheClick) {
  for (int way = 0; way < 2; ++way) {
    manager->DestroyAllWindows();
    Build();
    // A second top-level window, created but not yet shown.
    CProbeWindow* other = TopLevel("other", Rect(400, 100, 500, 200));
    manager->OnLButtonDown(MK_LBUTTON, inside);
    ASSERT_TRUE(button->GetButtonState() & DXBSTATE_PRESSED);
    // Two ways to lose activation mid-press: showing the other window, which activates it, or the
    // application being deactivated.
    if (way == 0)
      other->ShowWindow(DXSW_SHOW);
    else
      manager->OnActivateApp(FALSE);
    EXPECT_FALSE(button->GetButtonState() & DXBSTATE_PRESSED) << way;
    EXPECT_EQ(manager->GetCaptureWindow(), nullptr);
    // The release lands inside the button, yet no command follows, because the press was already
    // cancelled.
    manager->OnLButtonUp(0, inside);
    EXPECT_TRUE(Commands().empty()) << way;
  }
}

TEST_F(DxButtonTest, HoverNotices) {
  // ::SetCursorPos moves the real system cursor; each new position takes effect on the next
  // OnFrame.
  Build(DXBS_NOTIFYHOT | DXWS_CLIPTOPARENT);
  ::SetCursorPos(120, 120);
  manager->OnFrame();
  EXPECT_TRUE(button->GetButtonState() & DXBSTATE_HOT);
  ::SetCursorPos(250, 250);
  manager->OnFrame();
  EXPECT_FALSE(button->GetButtonState() & DXBSTATE_HOT);
  manager->OnFrame();
  // The parent's command lines after three frames, in posting order, compared exactly as logged.
  EXPECT_EQ(Lines("top:Command"), (std::vector<std::string>{"top:Command 7,256,0", "top:Command 7,257,1",
                                                            "top:Command 7,258,0", "top:Command 7,257,0"}));
}
