// Scroll bars: the model, the layout and marks of both orientations, the
// wheel, the held arrows and track with their repeat divisors, the thumb
// drag in whole steps, and the end of a press.
#include <gtest/gtest.h>

#include <string>

#include "ui/ScrollBar.h"
#include "ui/tests/UiTestSupport.h"

using namespace uitest;

namespace {

// Formats a rectangle as left,top,right,bottom so a whole layout compares as one string.
std::string R(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// The bar is a member, so it lives as long as the test; its notices reach parent as VScroll lines
// carrying id 77.
class ScrollBarTest : public UiTest {
 protected:
  // A vertical bar 16 x 132 (a 100-pixel track) at (10, 10) of a window.
  CQSScrollV* VerticalBar(int total, int page, int position, int step) {
    parent = TopLevel("parent", Rect(100, 100, 300, 300));
    const SScrollParameters p{total, page, position, step};
    // 16 pixels at each end go to the arrows: 132 - 2 * 16 leaves the 100-pixel track.
    EXPECT_TRUE(vbar.Create(Rect(10, 10, 26, 142), 77, &p, parent));
    vbar.ShowWindow(DXSW_SHOW);
    return &vbar;
  }
  int Scrolls() const { return static_cast<int>(Lines("parent:VScroll 77").size()); }

  CProbeWindow* parent = nullptr;
  CQSScrollV vbar;
};

}  // namespace

// The result rounds up to the next multiple of step, towards positive infinity: 6 gives 10, while
// -7 gives -5 and not -10; a step of 0 leaves the value as it is.
TEST(ScrollStepCeilingTest, IsATrueCeiling) {
  struct Case {
    int value, step, expected;
  };
  const Case cases[] = {{0, 5, 0},   {1, 5, 5},     {5, 5, 5}, {6, 5, 10}, {-1, 5, 0}, {-5, 5, -5},
                        {-7, 5, -5}, {-10, 5, -10}, {7, 1, 7}, {7, 0, 7},  {-3, 0, -3}};
  for (const Case& c : cases) EXPECT_EQ(ScrollStepCeiling(c.value, c.step), c.expected) << c.value << "/" << c.step;
}

// The position stays within 0 .. total - page, and ScrollBy answers only the change it made: from
// 2, a turn of -5 stops at 0 for -2 and a turn of 10 stops at 6 - 1 = 5 for 3.
TEST_F(ScrollBarTest, TheModelKeepsThePositionInItsRange) {
  struct Case {
    const char* name;
    int total, page, position, step;
    std::function<int(CQSScroll&)> act;  // answers ScrollBy's change, or 0
    int position_after;
    int change;
  };
  // The setters return nothing, so their lambdas use the comma operator to answer 0.
  const Case cases[] = {
      {"total 6 page 1 goes to 5", 6, 1, 0, 1, [](CQSScroll& s) { return s.SetPosition(9), 0; }, 5, 0},
      {"a set position inside stays", 6, 1, 0, 1, [](CQSScroll& s) { return s.SetPosition(3), 0; }, 3, 0},
      {"a negative position is 0", 6, 1, 2, 1, [](CQSScroll& s) { return s.SetPosition(-4), 0; }, 0, 0},
      {"a turn back at 0 stays at 0", 6, 1, 0, 1, [](CQSScroll& s) { return s.ScrollBy(-1); }, 0, 0},
      {"a turn back part way", 6, 1, 2, 1, [](CQSScroll& s) { return s.ScrollBy(-5); }, 0, -2},
      {"a turn forward to the end", 6, 1, 2, 1, [](CQSScroll& s) { return s.ScrollBy(10); }, 5, 3},
      {"no scrolling when it fits", 4, 8, 0, 1, [](CQSScroll& s) { return s.ScrollBy(2); }, 0, 0},
      {"a smaller total pulls back", 20, 5, 12, 1, [](CQSScroll& s) { return s.SetRange(10, 5), 0; }, 5, 0},
      {"a total below the page is 0", 20, 5, 12, 1, [](CQSScroll& s) { return s.SetRange(3, 5), 0; }, 0, 0},
      {"a larger total keeps it", 20, 5, 12, 1, [](CQSScroll& s) { return s.SetRange(40, 5), 0; }, 12, 0},
      {"parameters as given", 0, 0, 0, 1, [](CQSScroll& s) { return s.SetParameters(30, 10, 7, 0), 0; }, 7, 0},
  };
  CProbeWindow* top = TopLevel("top", Rect(0, 0, 200, 200));
  // Each case gets a fresh bar on the same window, so no state carries over between cases.
  for (const Case& c : cases) {
    CQSScrollV bar;
    const SScrollParameters p{c.total, c.page, c.position, c.step};
    ASSERT_TRUE(bar.Create(Rect(0, 0, 16, 100), 1, &p, top)) << c.name;
    EXPECT_EQ(c.act(bar), c.change) << c.name;
    EXPECT_EQ(bar.GetPosition(), c.position_after) << c.name;
    // Even a step of 0 passed to SetParameters leaves a step of at least 1.
    EXPECT_GE(bar.GetStep(), 1) << c.name;
  }
  // Created without parameters, a bar starts with total, page and position all 0.
  CQSScrollV none;
  ASSERT_TRUE(none.Create(Rect(0, 0, 16, 100), 2, nullptr, top));
  EXPECT_EQ(none.GetTotal(), 0);
  EXPECT_EQ(none.GetPage(), 0);
  EXPECT_EQ(none.GetPosition(), 0);
}

// With total 4 and page 2 the thumb is 16 + 84 * 2 / 4 = 58 long, leaving 42 pixels of travel over
// positions 0 .. 2; position 1 puts its top at 16 + 21 = 37.
TEST_F(ScrollBarTest, LayoutAndMarksFollowTheModel) {
  struct Case {
    const char* name;
    int total, page, position;
    const char* thumb;
    BOOL firstMarked, secondMarked, thumbMarked, atStart, atEnd;
  };
  // 100-pixel track: 84 pixels for the thumb's travel beyond its 16.
  const Case cases[] = {
      {"middle", 4, 2, 1, "0,37,16,95", FALSE, TRUE, TRUE, FALSE, FALSE},
      {"start", 4, 2, 0, "0,16,16,74", TRUE, TRUE, TRUE, TRUE, FALSE},
      {"end runs to the track's end", 4, 2, 2, "0,58,16,116", FALSE, FALSE, TRUE, FALSE, TRUE},
      {"fits: the whole track", 3, 5, 0, "0,16,16,116", TRUE, FALSE, FALSE, TRUE, TRUE},
      {"empty", 0, 0, 0, "0,16,16,116", TRUE, FALSE, FALSE, TRUE, TRUE},
  };
  CProbeWindow* top = TopLevel("top", Rect(0, 0, 200, 200));
  // The first arrow is marked just at position 0 and the second while position + page < total, so
  // a bar that fits marks only the first.
  for (const Case& c : cases) {
    CQSScrollV bar;
    const SScrollParameters p{c.total, c.page, c.position, 1};
    ASSERT_TRUE(bar.Create(Rect(0, 0, 16, 132), 1, &p, top)) << c.name;
    ASSERT_NE(bar.GetThumb(), nullptr);
    EXPECT_EQ(R(bar.GetThumb()->GetRect()), c.thumb) << c.name;
    // The track is narrower than the bar, 4 .. 12 across, while the arrows take the full width.
    EXPECT_EQ(R(bar.GetTrack()->GetRect()), "4,16,12,116") << c.name;
    EXPECT_EQ(R(bar.GetFirstArrow()->GetRect()), "0,0,16,16") << c.name;
    EXPECT_EQ(R(bar.GetSecondArrow()->GetRect()), "0,116,16,132") << c.name;
    EXPECT_EQ(bar.GetFirstArrow()->IsMarked(), c.firstMarked) << c.name;
    EXPECT_EQ(bar.GetSecondArrow()->IsMarked(), c.secondMarked) << c.name;
    EXPECT_EQ(bar.GetThumb()->IsMarked(), c.thumbMarked) << c.name;
    EXPECT_EQ(bar.GetThumb()->IsAtStart(), c.atStart) << c.name;
    EXPECT_EQ(bar.GetThumb()->IsAtEnd(), c.atEnd) << c.name;
    EXPECT_EQ(bar.GetFirstArrow()->GetShownImage(), c.firstMarked ? 147u : 145u) << c.name;
    EXPECT_EQ(bar.GetThumb()->StartCapImage(), c.atStart ? 160u : 157u) << c.name;
    EXPECT_EQ(bar.GetThumb()->EndCapImage(), c.atEnd ? 161u : 159u) << c.name;
  }
  // The horizontal bar swaps the axes and takes its own images.
  CQSScrollH h;
  const SScrollParameters p{4, 2, 1, 1};
  ASSERT_TRUE(h.Create(Rect(0, 0, 132, 16), 2, &p, top));
  EXPECT_EQ(R(h.GetThumb()->GetRect()), "37,0,95,16");
  EXPECT_EQ(R(h.GetTrack()->GetRect()), "16,4,116,12");
  EXPECT_EQ(R(h.GetSecondArrow()->GetRect()), "116,0,132,16");
  EXPECT_EQ(h.GetFirstArrow()->GetBaseImage(), 151u);
  EXPECT_EQ(h.GetSecondArrow()->GetBaseImage(), 154u);
  EXPECT_EQ(h.GetThumb()->GetBaseImage(), 163u);
  // The thumb splits into a middle and two 8-pixel end caps: 45 .. 87 between the caps at 37 .. 45
  // and 87 .. 95.
  RECT parts[CScrollDrag::kQuadCount];
  h.GetThumb()->GetParts(parts);
  EXPECT_EQ(R(parts[0]), "45,0,87,16");
  EXPECT_EQ(R(parts[1]), "37,0,45,16");
  EXPECT_EQ(R(parts[2]), "87,0,95,16");
  // A resize lays the parts out again.
  h.SetWindowPos(0, 0, 232, 16);
  // The second arrow follows the new right edge: 232 - 16 = 216.
  EXPECT_EQ(R(h.GetSecondArrow()->GetRect()), "216,0,232,16");
}

// Positive deltas turn towards the start, one step of 3 per 120: from 10, 240 gives 10 - 6 = 4 and
// -120 then gives 7.
TEST_F(ScrollBarTest, TheWheelTurnsByNotchesOfSteps) {
  CQSScrollV* bar = VerticalBar(20, 5, 10, 3);
  const POINT anywhere{0, 0};
  EXPECT_TRUE(bar->OnMouseWheel(0, 240, anywhere));
  EXPECT_EQ(bar->GetPosition(), 4);
  EXPECT_EQ(Scrolls(), 1);
  EXPECT_TRUE(bar->OnMouseWheel(0, -120, anywhere));
  EXPECT_EQ(bar->GetPosition(), 7);
  EXPECT_TRUE(bar->OnMouseWheel(0, 60, anywhere));  // less than a notch
  EXPECT_EQ(bar->GetPosition(), 7);
  // 1200 is ten notches, -30 from 7, held at 0.
  EXPECT_TRUE(bar->OnMouseWheel(0, 1200, anywhere));
  EXPECT_EQ(bar->GetPosition(), 0);
  EXPECT_TRUE(bar->OnMouseWheel(0, 120, anywhere));  // no change: no notice
  // Only the turns of 240, -120 and 1200 moved the bar, so there are three notices.
  EXPECT_EQ(Scrolls(), 3);
  bar->SetRange(5, 5);
  // With total equal to page nothing can scroll, and the wheel is refused.
  EXPECT_FALSE(bar->OnMouseWheel(0, -120, anywhere));
  EXPECT_EQ(Scrolls(), 3);
}

TEST_F(ScrollBarTest, AHeldArrowRepeatsEvery34MsByItsDivisor) {
  struct Case {
    int divisor;
    int ticks;
    int expected;
  };
  // Six 34-ms ticks: every tick with divisor 1, ticks 0 and 4 with 4.
  for (const Case& c : {Case{1, 6, 6}, Case{4, 6, 2}, Case{1, 40, 15}}) {
    CQSScrollV bar;
    CProbeWindow* top = TopLevel("top", Rect(0, 0, 200, 200));
    const SScrollParameters p{20, 5, 0, 1};
    ASSERT_TRUE(bar.Create(Rect(0, 0, 16, 132), 1, &p, top));
    bar.SetRepeatDivisors(c.divisor, c.divisor);
    // (8, 120) lies on the second arrow, which spans 116 .. 132.
    ASSERT_TRUE(bar.OnLButtonDown(0, Point(8, 120)));
    ASSERT_NE(bar.GetDragState(), nullptr);
    EXPECT_EQ(bar.GetDragState()->kind, CQSScroll::kSecondArrow);
    EXPECT_TRUE(bar.GetSecondArrow()->IsPressed());
    EXPECT_TRUE(bar.GetSecondArrow()->IsMarked());
    EXPECT_EQ(bar.GetSecondArrow()->GetShownImage(), 149u);
    EXPECT_EQ(manager->GetCaptureWindow(), &bar);
    bar.OnUpdate(33);
    EXPECT_EQ(bar.GetPosition(), 0) << "before the first 34 ms";
    // The 34th millisecond completes the first tick; the loop adds the rest, c.ticks in all.
    bar.OnUpdate(1);
    for (int i = 1; i < c.ticks; ++i) bar.OnUpdate(34);
    // Forty ticks would pass the end; the position stops at 20 - 5 = 15.
    EXPECT_EQ(bar.GetPosition(), c.expected) << c.divisor << " " << c.ticks;
    // Leaving the arrow lets it go; coming back presses it again.
    bar.OnMouseMove(0, Point(8, 60));
    EXPECT_FALSE(bar.GetSecondArrow()->IsPressed());
    const int held = bar.GetPosition();
    // Four ticks off the arrow leave the position where it was.
    bar.OnUpdate(34 * 4);
    EXPECT_EQ(bar.GetPosition(), held);
    bar.OnMouseMove(0, Point(8, 125));
    EXPECT_TRUE(bar.GetSecondArrow()->IsPressed());
    bar.OnLButtonUp(0, Point(8, 125));
    EXPECT_EQ(bar.GetDragState(), nullptr);
    EXPECT_FALSE(bar.GetSecondArrow()->IsPressed());
    // After release the arrow stays marked only while more can scroll towards the end.
    EXPECT_EQ(bar.GetSecondArrow()->IsMarked(), bar.GetPosition() + 5 < 20);
    EXPECT_NE(manager->GetCaptureWindow(), &bar);
  }
}

TEST_F(ScrollBarTest, AHeldTrackPagesUntilTheThumbReachesThePoint) {
  // Total 40 and page 10 make the thumb 37 long; each 34-ms tick of the held track moves one page
  // of 10.
  CQSScrollV* bar = VerticalBar(40, 10, 0, 1);
  // Thumb at 16..53 (84 * 10 / 40 = 21 beyond its 16); a press at y = 100 pages toward the end.
  ASSERT_TRUE(bar->OnLButtonDown(0, Point(8, 100)));
  ASSERT_NE(bar->GetDragState(), nullptr);
  EXPECT_EQ(bar->GetDragState()->kind, CQSScroll::kPageToEnd);
  bar->OnUpdate(34);
  EXPECT_EQ(bar->GetPosition(), 10);
  bar->OnUpdate(34);
  EXPECT_EQ(bar->GetPosition(), 20);
  EXPECT_TRUE(bar->GetDragState()->pressed);
  bar->OnUpdate(34);
  // At 30 the bar is at its end, 40 - 10, with the thumb's top at 16 + 63 = 79.
  EXPECT_EQ(bar->GetPosition(), 30);
  // The thumb (79..116) now covers y = 100: the press ends.
  EXPECT_EQ(R(bar->GetThumb()->GetRect()), "0,79,16,116");
  EXPECT_FALSE(bar->GetDragState()->pressed);
  EXPECT_EQ(Scrolls(), 3);
  // Above the thumb is the other part of the track: still let go.
  bar->OnMouseMove(0, Point(8, 60));
  // This press pages towards the end only, so a point above the thumb does not start it again.
  EXPECT_FALSE(bar->GetDragState()->pressed);
  bar->OnUpdate(34);
  EXPECT_EQ(bar->GetPosition(), 30);
  bar->OnLButtonUp(0, Point(8, 60));
  EXPECT_EQ(bar->GetDragState(), nullptr);
  // A press above the thumb pages back; a press outside every part does nothing.
  ASSERT_TRUE(bar->OnLButtonDown(0, Point(8, 20)));
  // From 30 the thumb sits at 79 .. 116, so y = 20 is above it and one tick pages back to 20.
  EXPECT_EQ(bar->GetDragState()->kind, CQSScroll::kPageToStart);
  bar->OnUpdate(34);
  EXPECT_EQ(bar->GetPosition(), 20);
  bar->OnLButtonUp(0, Point(8, 20));
  bar->SetPosition(0);
  EXPECT_TRUE(bar->OnLButtonDown(0, Point(8, 20)));  // on the thumb at the start
  EXPECT_EQ(bar->GetDragState()->kind, CQSScroll::kThumb);
}

TEST_F(ScrollBarTest, TheThumbDragsInWholeSteps) {
  // 100-pixel track and total 100: one unit per pixel; step 5.
  CQSScrollV* bar = VerticalBar(100, 10, 0, 5);
  // Thumb moves go in whole steps: each move shifts the position by ScrollStepCeiling of the new y
  // less that of the last y, both with step 5.
  const RECT thumb = bar->GetThumb()->GetRect();
  ASSERT_TRUE(bar->OnLButtonDown(0, Point(8, thumb.top + 2)));  // y = 18
  EXPECT_EQ(bar->GetDragState()->kind, CQSScroll::kThumb);
  EXPECT_TRUE(bar->GetThumb()->IsPressed());
  bar->OnMouseMove(0, Point(8, 19));  // ceil(18) = ceil(19) = 20: no move
  EXPECT_EQ(bar->GetPosition(), 0);
  bar->OnMouseMove(0, Point(8, 21));  // 25 - 20
  EXPECT_EQ(bar->GetPosition(), 5);
  EXPECT_EQ(bar->GetDragState()->last.y, 21);
  bar->OnMouseMove(0, Point(8, 33));  // 35 - 25
  EXPECT_EQ(bar->GetPosition(), 15);
  // Only the two moves that changed the position sent notices.
  EXPECT_EQ(Scrolls(), 2);
  bar->OnLButtonUp(0, Point(8, 33));

  // Above the bar: a true ceiling of negative units.
  bar->SetPosition(20);
  const RECT moved = bar->GetThumb()->GetRect();
  ASSERT_TRUE(bar->OnLButtonDown(0, Point(8, moved.top + 1)));
  bar->OnMouseMove(0, Point(8, 2));  // from ceil(moved.top + 1) to 5
  const int afterTwo = bar->GetPosition();
  bar->OnMouseMove(0, Point(8, -7));  // ceil(-7) = -5: 10 units less
  // The position stays clamped at 0 however far above the bar the pointer goes.
  EXPECT_EQ(bar->GetPosition(), std::max(0, afterTwo - 10));
  bar->OnLButtonUp(0, Point(8, -7));

  // Nothing moves when everything fits.
  bar->SetRange(10, 10);
  const RECT full = bar->GetThumb()->GetRect();
  // With total equal to page the thumb fills the track, and no drag can move the position.
  ASSERT_TRUE(bar->OnLButtonDown(0, Point(8, full.top + 1)));
  bar->OnMouseMove(0, Point(8, full.top + 50));
  EXPECT_EQ(bar->GetPosition(), 0);
}

TEST_F(ScrollBarTest, DeactivationAndDestructionEndAPress) {
  CQSScrollV* bar = VerticalBar(20, 5, 0, 1);
  // (8, 5) lies on the first arrow, 0 .. 16.
  ASSERT_TRUE(bar->OnLButtonDown(0, Point(8, 5)));
  EXPECT_TRUE(bar->GetFirstArrow()->IsPressed());
  // Losing app activation ends the press: drag state, pressed look and capture all go, while the
  // mark for position 0 stays.
  bar->OnActivateApp(FALSE);
  EXPECT_EQ(bar->GetDragState(), nullptr);
  EXPECT_FALSE(bar->GetFirstArrow()->IsPressed());
  EXPECT_TRUE(bar->GetFirstArrow()->IsMarked());
  EXPECT_NE(manager->GetCaptureWindow(), bar);
  ASSERT_TRUE(bar->OnLButtonDown(0, Point(8, 5)));
  EXPECT_EQ(manager->GetCaptureWindow(), bar);
  // Destroy also ends a press and frees the parts, so GetThumb answers null.
  bar->Destroy();
  EXPECT_EQ(bar->GetDragState(), nullptr);
  EXPECT_EQ(bar->GetThumb(), nullptr);
  EXPECT_NE(manager->GetCaptureWindow(), bar);
  bar->OnUpdate(100);  // nothing held: nothing happens
  EXPECT_EQ(bar->GetPosition(), 0);
}
