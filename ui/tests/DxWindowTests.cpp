/*
 * Tests CDxWindow on its own: dynamic creation, the styles Create adds, frame geometry and hit
 * testing, size clamping, and the child-tree walks with their guard against a looped sibling
 * chain. It also covers how showing and enabling pass through parents, re-creation, handle
 * allocation, and teardown through Destroy or delete. Windows come from the UiTest helpers, using
 * Make plus Create when custom frame metrics are needed, and TopLevel or Child otherwise; results
 * are read from the getters and the probe log.
 */
#include <gtest/gtest.h>

#include "ui/tests/UiTestSupport.h"

using namespace uitest;

namespace {

class DxWindowTest : public UiTest {};

// Gives a test access to a window's sibling link, to damage a tree.
struct TreeAccess : CDxWindow {
  // Naming m_nextSibling through the derived class gives the access a derived class has. The
  // resulting pointer-to-member still has CDxWindow as its class, so it applies to any window, and
  // the returned reference lets a test overwrite the link directly.
  static CDxWindow*& Next(CDxWindow* w) {
    constexpr auto next = &TreeAccess::m_nextSibling;
    return w->*next;
  }
};

std::vector<std::string> Names(const std::vector<CDxWindow*>& windows) {
  std::vector<std::string> names;
  // Every window passed in must be a CProbeWindow, because the cast is not checked.
  for (CDxWindow* w : windows) names.push_back(static_cast<CProbeWindow*>(w)->Name());
  return names;
}

}  // namespace

TEST_F(DxWindowTest, ClassesAreDynamicAndKnowTheirKinds) {
  std::unique_ptr<CObject> window(RUNTIME_CLASS(CDxWindow)->CreateObject());
  std::unique_ptr<CObject> button(RUNTIME_CLASS(CDxButton)->CreateObject());
  ASSERT_TRUE(window && button);
  EXPECT_TRUE(button->IsKindOf(RUNTIME_CLASS(CDxWindow)));
  EXPECT_FALSE(window->IsKindOf(RUNTIME_CLASS(CDxButton)));
  const CDxWindow* w = static_cast<CDxWindow*>(window.get());
  // A window created this way, never passed through Create, has id -1 and handle 0 and is not
  // linked into any tree.
  EXPECT_EQ(w->GetId(), -1);
  EXPECT_EQ(w->GetHandle(), 0u);
  EXPECT_FALSE(w->IsLinked());
}

TEST_F(DxWindowTest, CreateAppliesStyleImplicationsAndStartsHidden) {
  struct Case {
    DWORD style;
    DWORD expected;
  } cases[] = {
      {DXWS_MOVABLE, DXWS_MOVABLE | DXWS_CAPTION | DXWS_BORDER},
      {DXWS_SIZABLE, DXWS_SIZABLE | DXWS_BORDER},
      {DXWS_CAPTION, DXWS_CAPTION | DXWS_BORDER},
      {DXWS_TABSTOP, DXWS_TABSTOP},
  };
  // Create adds the styles a style implies: movable brings caption and border, while sizable and
  // caption each bring border. A new window has no state bits, so it starts hidden, and a
  // top-level window gets the screen root as its parent.
  for (const Case& c : cases) {
    CProbeWindow* w = TopLevel("w", Rect(0, 0, 100, 100), c.style);
    EXPECT_EQ(w->GetStyle(), c.expected) << c.style;
    EXPECT_EQ(w->GetState(), 0u);
    EXPECT_TRUE(w->IsLinked());
    EXPECT_EQ(w->GetParent(), manager->GetScreenRoot());
  }
}

TEST_F(DxWindowTest, ButtonDefaultStyle) {
  CProbeWindow* top = TopLevel("top", Rect(0, 0, 200, 200));
  // Buttons get clip-to-parent and a tab stop by default, DXBS_NOTABSTOP suppresses the tab stop,
  // and a transparent button gets neither.
  struct Case {
    DWORD style;
    DWORD expected;
  } cases[] = {
      {0, DXWS_CLIPTOPARENT | DXWS_TABSTOP},
      {DXBS_NOTABSTOP, DXBS_NOTABSTOP | DXWS_CLIPTOPARENT},
      {DXWS_TRANSPARENT, DXWS_TRANSPARENT},
  };
  for (const Case& c : cases) {
    CProbeButton* b = Button("b", top, Rect(0, 0, 10, 10), c.style);
    EXPECT_EQ(b->GetStyle(), c.expected);
    EXPECT_EQ(b->GetKind(), DXWK_CHILD);
  }
}

TEST_F(DxWindowTest, FrameGeometryAndHitTests) {
  CProbeWindow* w = Make("w");
  w->metrics = SDxFrameMetrics{10, 2, 3, 20, 20};
  w->Create(Rect(100, 100, 300, 250), DXWK_TOPLEVEL, DXWS_CAPTION, 0, nullptr);
  // The results show the metric order: caption 10, side border 2, top and bottom border 3, then
  // minimum client width and height. The client origin (2, 13) is the side border, then the top
  // border of 3 plus the caption of 10, and the client size is 200-2*2 = 196 by 150-2*3-10.
  EXPECT_EQ(w->GetClientOrigin().x, 2);
  EXPECT_EQ(w->GetClientOrigin().y, 13);
  const RECT& client = w->GetClientRect();
  EXPECT_EQ(client.right, 196);
  EXPECT_EQ(client.bottom, 150 - 6 - 10);

  CProbeWindow* child = Child("c", w, Rect(10, 20, 50, 40));
  RECT screen;
  // The child's client position (10, 20) plus the parent's window corner (100, 100) and client
  // origin (2, 13) gives screen (112, 133).
  child->GetWindowRectScreen(screen);
  EXPECT_EQ(screen.left, 112);
  EXPECT_EQ(screen.top, 133);
  POINT p{115, 140};
  // (115, 140) minus (112, 133) gives 3,7, and ClientToScreen turns it back.
  child->ScreenToClient(p);
  EXPECT_EQ(Pt(p), "3,7");
  child->ClientToScreen(p);
  EXPECT_EQ(Pt(p), "115,140");

  struct Case {
    POINT p;
    BOOL hit, nonClient, client, caption;
    UINT border;
  } cases[] = {
      {{150, 200}, TRUE, FALSE, TRUE, FALSE, 0},
      {{150, 105}, TRUE, TRUE, FALSE, TRUE, 0},
      {{100, 100}, TRUE, TRUE, FALSE, FALSE, DXHT_LEFT | DXHT_TOP},
      {{299, 249}, TRUE, TRUE, FALSE, FALSE, DXHT_RIGHT | DXHT_BOTTOM},
      {{300, 200}, FALSE, FALSE, FALSE, FALSE, 0},
      {{101, 200}, TRUE, TRUE, FALSE, FALSE, DXHT_LEFT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(w->HitTest(c.p, FALSE), c.hit) << Pt(c.p);
    EXPECT_EQ(w->HitTest(c.p, TRUE), c.nonClient) << Pt(c.p);
    EXPECT_EQ(w->HitTestClient(c.p), c.client) << Pt(c.p);
    EXPECT_EQ(w->HitTestCaption(c.p), c.caption) << Pt(c.p);
    EXPECT_EQ(w->HitTestBorder(c.p), c.border) << Pt(c.p);
  }
}

TEST_F(DxWindowTest, ChildHitTestsAreClippedToTheParentClientArea) {
  CProbeWindow* top = TopLevel("top", Rect(0, 0, 100, 100));
  CProbeWindow* child = Child("c", top, Rect(80, 80, 150, 150));
  EXPECT_TRUE(child->HitTest(Point(90, 90), FALSE));
  // The child reaches past top's client area, and hit tests on it are cut off at that area.
  EXPECT_FALSE(child->HitTest(Point(120, 120), FALSE));
  EXPECT_FALSE(child->HitTestClient(Point(120, 120)));
}

TEST_F(DxWindowTest, SetWindowRectNormalisesClampsAndTellsDescendants) {
  CProbeWindow* w = Make("w");
  w->metrics = SDxFrameMetrics{10, 2, 2, 50, 30};
  w->Create(Rect(0, 0, 100, 100), DXWK_TOPLEVEL, DXWS_CAPTION, 0, nullptr);
  int minW, minH, maxW, maxH;
  // The minimum size is the minimum client size plus the frame: 50+2*2 = 54 wide and 30+2*2+10 =
  // 44 high. The maximum width is the largest int.
  w->GetMinMaxSize(minW, minH, maxW, maxH);
  EXPECT_EQ(minW, 54);
  EXPECT_EQ(minH, 44);
  EXPECT_EQ(maxW, 0x7FFFFFFF);
  struct Case {
    RECT in, out;
  } cases[] = {
      {{10, 10, 200, 200}, {10, 10, 200, 200}},
      {{200, 200, 10, 10}, {10, 10, 200, 200}},
      {{10, 10, 20, 20}, {10, 10, 64, 54}},
  };
  for (const Case& c : cases) {
    // Reversed corners are swapped, and a rect that is too small grows from its top-left corner to
    // the minimum: 10+54 = 64 and 10+44 = 54.
    w->SetWindowRect(c.in);
    const RECT& r = w->GetWindowRect();
    EXPECT_EQ(r.left, c.out.left);
    EXPECT_EQ(r.top, c.out.top);
    EXPECT_EQ(r.right, c.out.right);
    EXPECT_EQ(r.bottom, c.out.bottom);
  }
}

TEST_F(DxWindowTest, WalksVisitChildrenInTheirOrders) {
  CProbeWindow* p = TopLevel("p", Rect(0, 0, 100, 100));
  CProbeWindow* c1 = Child("c1", p, Rect(0, 0, 10, 10));
  Child("c1a", c1, Rect(0, 0, 5, 5));
  Child("c1b", c1, Rect(0, 0, 5, 5));
  Child("c2", p, Rect(0, 0, 10, 10));
  CProbeWindow* c3 = Child("c3", p, Rect(0, 0, 10, 10));
  Child("c3a", c3, Rect(0, 0, 5, 5));
  TopLevel("owned", Rect(0, 0, 5, 5), 0, p);  // not a child: skipped by both walks

  std::vector<CDxWindow*> pre, post;
  p->CollectPreOrder(pre);
  p->CollectPostOrder(post);
  // Pre-order puts parents before children and siblings in creation order; post-order puts
  // children before parents and walks siblings from last to first.
  EXPECT_EQ(Names(pre), (std::vector<std::string>{"c1", "c1a", "c1b", "c2", "c3", "c3a"}));
  EXPECT_EQ(Names(post), (std::vector<std::string>{"c1b", "c1a", "c3a", "c3", "c2", "c1"}));
  EXPECT_EQ(p->GetChildById(0), c1);
}

TEST_F(DxWindowTest, WalksStopOnACorruptedSiblingChain) {
  CProbeWindow* p = TopLevel("p", Rect(0, 0, 100, 100));
  CProbeWindow* c1 = Child("c1", p, Rect(0, 0, 10, 10));
  CDxWindow*& next = TreeAccess::Next(c1);
  // c1 now names itself as its next sibling.
  next = c1;  // a cycle
  std::vector<CDxWindow*> pre, post;
  p->CollectPreOrder(pre);
  p->CollectPostOrder(post);
  // Both walks stop after kDxWalkLimit visits instead of looping forever, and the id lookup also
  // ends, returning null.
  EXPECT_EQ(pre.size(), static_cast<size_t>(kDxWalkLimit));
  EXPECT_EQ(post.size(), static_cast<size_t>(kDxWalkLimit));
  EXPECT_EQ(p->GetChildById(7), nullptr);
  // The link is reset so that tearing down p does not follow the loop.
  next = nullptr;
}

TEST_F(DxWindowTest, ShowingUnderAHiddenParentWaitsForTheParent) {
  CProbeWindow* top = TopLevel("top", Rect(0, 0, 100, 100));
  CProbeWindow* child = Child("child", top, Rect(0, 0, 10, 10));
  CProbeWindow* grandchild = Child("grand", child, Rect(0, 0, 5, 5));
  grandchild->ShowWindow(DXSW_SHOW);
  child->ShowWindow(DXSW_SHOW);
  // Showing sets the child's own shown bit, but it becomes visible only once every ancestor is
  // shown.
  EXPECT_TRUE(child->GetState() & DXSTATE_SHOWN);
  EXPECT_FALSE(child->IsVisible());
  EXPECT_FALSE(grandchild->IsVisible());
  log.clear();
  // Showing top makes the whole chain visible, activates top, and sends Show and Activate lines
  // down to its descendants.
  top->ShowWindow(DXSW_SHOW);
  EXPECT_TRUE(child->IsVisible());
  EXPECT_TRUE(grandchild->IsVisible());
  EXPECT_EQ(manager->GetActiveWindow(), top);
  EXPECT_TRUE(Logged("child:Show 0"));
  EXPECT_TRUE(Logged("grand:Show 0"));
  EXPECT_TRUE(Logged("top:Activate 1"));
  EXPECT_TRUE(Logged("grand:Activate 1"));

  log.clear();
  // Hiding child notifies grand first and child second. grand keeps its own shown bit, so showing
  // child again without activation makes grand visible too.
  child->ShowWindow(DXSW_HIDE);
  EXPECT_FALSE(child->IsVisible());
  EXPECT_FALSE(grandchild->IsVisible());
  EXPECT_TRUE(grandchild->GetState() & DXSTATE_SHOWN);
  EXPECT_EQ(log, (std::vector<std::string>{"grand:Show 1", "child:Show 1"}));
  child->ShowWindow(DXSW_SHOWNA);
  EXPECT_TRUE(grandchild->IsVisible());
}

TEST_F(DxWindowTest, EnablingUnderADisabledParentStaysBlocked) {
  CProbeWindow* top = TopLevel("top", Rect(0, 0, 100, 100));
  CProbeWindow* child = Child("child", top, Rect(0, 0, 10, 10));
  CProbeWindow* grand = Child("grand", child, Rect(0, 0, 5, 5));
  CProbeWindow* other = Child("other", top, Rect(0, 0, 10, 10));
  other->EnableWindow(FALSE);
  top->EnableWindow(FALSE);
  EXPECT_FALSE(child->IsEnabled());
  EXPECT_FALSE(grand->IsEnabled());
  // child's own disabled flag is cleared, but it and grand stay blocked while top is disabled.
  child->EnableWindow(TRUE);
  EXPECT_FALSE(child->IsEnabled());
  EXPECT_FALSE(grand->IsEnabled());  // its parent is still blocked
  EXPECT_FALSE(child->GetState() & DXSTATE_DISABLED);
  log.clear();
  // Enabling top notifies the descendants that become enabled, child then grand, and then top
  // itself; other stays out of the log because it is still disabled by its own flag.
  top->EnableWindow(TRUE);
  EXPECT_TRUE(child->IsEnabled());
  EXPECT_FALSE(other->IsEnabled());  // disabled by itself
  EXPECT_TRUE(grand->IsEnabled());
  EXPECT_EQ(log, (std::vector<std::string>{"child:Enable 1", "grand:Enable 1", "top:Enable 1"}));
}

TEST_F(DxWindowTest, CreatingAgainReplacesTheOldIncarnation) {
  CProbeWindow* top = TopLevel("top", Rect(0, 0, 100, 100));
  CProbeWindow* child = Child("child", top, Rect(0, 0, 10, 10));
  const UINT first = child->GetHandle();
  // Creating an existing window again gives it a new handle and frees the old one. The parent
  // still holds one child, now found under the new id 1.
  child->Create(Rect(0, 0, 10, 10), DXWK_CHILD, 0, 1, top);
  EXPECT_NE(child->GetHandle(), first);
  EXPECT_EQ(manager->FromHandle(first), nullptr);
  std::vector<CDxWindow*> children;
  top->CollectPreOrder(children);
  EXPECT_EQ(children.size(), 1u);
  EXPECT_EQ(top->GetChildById(1), child);
}

TEST_F(DxWindowTest, HandlesStartAtTwoAndWrapToOne) {
  // The counter holds the last handle given out, so the next window gets the counter plus one.
  manager->SetHandleCounter(1);
  EXPECT_EQ(TopLevel("a", Rect(0, 0, 1, 1))->GetHandle(), 2u);
  manager->SetHandleCounter(0xFFFFFFFEu);
  EXPECT_EQ(TopLevel("b", Rect(0, 0, 1, 1))->GetHandle(), 0xFFFFFFFFu);
  // After 0xFFFFFFFF the counter wraps, skips 0 and gives out 1; the next window then skips 2,
  // which "a" still holds.
  EXPECT_EQ(TopLevel("c", Rect(0, 0, 1, 1))->GetHandle(), 1u);
  // A handle still in use is skipped.
  EXPECT_EQ(TopLevel("d", Rect(0, 0, 1, 1))->GetHandle(), 3u);
}

TEST_F(DxWindowTest, DestroyUnlinksTheSubtreeBottomUp) {
  CProbeWindow* top = TopLevel("top", Rect(0, 0, 100, 100));
  CProbeWindow* child = Child("child", top, Rect(0, 0, 10, 10));
  CProbeWindow* grand = Child("grand", child, Rect(0, 0, 5, 5));
  Child("second", top, Rect(0, 0, 10, 10));
  log.clear();
  top->Destroy();
  // Destroy works bottom-up: grand's Destroy is logged first and top's last. Afterwards every
  // window is unlinked, the handle is 0, and the Z-order is empty.
  EXPECT_EQ(Lines("")[0], "grand:Destroy");
  EXPECT_EQ(Lines("").back(), "top:Destroy");
  EXPECT_FALSE(top->IsLinked());
  EXPECT_FALSE(grand->IsLinked());
  EXPECT_EQ(top->GetHandle(), 0u);
  EXPECT_TRUE(manager->GetZOrder().empty());
}

TEST_F(DxWindowTest, DeletingACreatedWindowUnregistersIt) {
  CProbeWindow* top = TopLevel("top", Rect(0, 0, 100, 100));
  CProbeWindow* child = Child("child", top, Rect(0, 0, 10, 10));
  top->ShowWindow(DXSW_SHOW);
  const UINT handle = child->GetHandle();
  // Deleting a created child unregisters its handle and removes it from its parent's child list.
  Delete(child);
  EXPECT_EQ(manager->FromHandle(handle), nullptr);
  EXPECT_EQ(top->GetFirstChild(), nullptr);
  // Deleting the active top-level window clears the active window and removes it from the Z-order.
  Delete(top);
  EXPECT_EQ(manager->GetActiveWindow(), nullptr);
  EXPECT_TRUE(manager->GetZOrder().empty());
}
