// The toolkit's option controls: the list made by the factory posts its hot
// item, its enabled picks and its dismissal to the parent; the slider keeps
// its position and tells the parent of the user's changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/OptionControlsImpl.h"
#include "ui/UiService.h"
#include "ui/tests/UiTestSupport.h"

namespace option_controls_tests {

using namespace uitest;

class OptionControlsTest : public UiTest {};

TEST(OptionListHeightTest, ListHeightsAgreeWithTheComboBox) {
  for (int rows : {-2, 0, 1, 3, 5}) EXPECT_EQ(IOptionList::HeightForRows(rows), ComboListHeight(rows)) << rows;
}

TEST_F(OptionControlsTest, TheFactoryListPostsHotItemPickAndDismissal) {
  CProbeWindow* parent = TopLevel("parent", Rect(0, 0, 400, 400));
  std::unique_ptr<IOptionList> list = GetToolkitOptionControls()->NewList();
  ASSERT_NE(list, nullptr);
  // Screen coordinates: a top-level window of the manager.
  ASSERT_TRUE(list->Create(Rect(100, 100, 220, 100 + IOptionList::HeightForRows(3)), 0x90, 9, parent));
  CDxWindow* window = list->GetWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->IsLinked());
  EXPECT_EQ(window->GetWindowRect().top, 100);
  window->ShowWindow(DXSW_SHOW);
  EXPECT_EQ(list->AddItem(u"Low", 10), 0);
  EXPECT_EQ(list->AddItem(u"High", 20), 1);
  EXPECT_EQ(list->AddItem(u"Ultra", 30), 2);
  EXPECT_TRUE(list->SetItemEnabled(2, FALSE));
  EXPECT_FALSE(list->SetItemEnabled(3, FALSE));
  EXPECT_FALSE(list->SetItemEnabled(-1, TRUE));

  // Item i covers client y 8 + 20 i .. 24 + 20 i; the pointer is followed
  // on every update.
  log.clear();
  ::SetCursorPos(100 + 20, 100 + 30);
  window->OnUpdate(16);
  manager->DispatchMessages();
  EXPECT_EQ(Lines("parent:Command"), std::vector<std::string>{"parent:Command 9,0,20"});

  struct Press {
    const char* name;
    POINT at;  // client point of the list
    std::vector<std::string> commands;
  };
  const Press presses[] = {
      {"an enabled item is picked", {20, 10}, {"parent:Command 9,0,10", "parent:Command 9,1,10"}},
      {"a disabled item is not", {20, 50}, {"parent:Command 9,0,30"}},
      {"outside the list dismisses it", {-30, 10}, {"parent:Command 9,0,0", "parent:Command 9,2,0"}},
  };
  for (const Press& p : presses) {
    log.clear();
    window->OnLButtonDown(0, p.at);
    manager->DispatchMessages();
    EXPECT_EQ(Lines("parent:Command"), p.commands) << p.name;
  }
  // The list stays until its parent destroys it.
  EXPECT_TRUE(window->IsLinked());
  window->Destroy();
  EXPECT_FALSE(window->IsLinked());
  list.reset();
}

TEST_F(OptionControlsTest, TheFactorySliderReportsTheUsersChanges) {
  CProbeWindow* parent = TopLevel("parent", Rect(0, 0, 400, 400));
  std::unique_ptr<IOptionSlider> slider = GetToolkitOptionControls()->NewSlider();
  ASSERT_NE(slider, nullptr);
  // Parent client coordinates: a horizontal child bar.
  ASSERT_TRUE(slider->Create(Rect(10, 20, 170, 36), 13001, parent));
  CDxWindow* window = slider->GetWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->GetParent(), parent);
  EXPECT_EQ(window->GetWindowRect().left, 10);
  window->ShowWindow(DXSW_SHOW);
  slider->SetParameters(6, 1, 3, 1);
  EXPECT_EQ(slider->GetPosition(), 3);
  slider->SetParameters(91, 1, 40, 1);
  EXPECT_EQ(slider->GetPosition(), 40);
  EXPECT_TRUE(Lines("parent:HScroll").empty()) << "the program's own settings are not reported";

  struct Change {
    const char* name;
    short wheel;
    int position;
    size_t reports;
  };
  const Change changes[] = {
      {"a notch towards the end", -120, 41, 1},
      {"two notches back", 240, 39, 2},
      {"far past the start", 12000, 0, 3},
      {"no change, no report", 120, 0, 3},
  };
  const POINT anywhere{0, 0};
  for (const Change& c : changes) {
    window->OnMouseWheel(0, c.wheel, anywhere);
    EXPECT_EQ(slider->GetPosition(), c.position) << c.name;
    EXPECT_EQ(Lines("parent:HScroll 13001").size(), c.reports) << c.name;
  }
  // A press on the far arrow steps once towards the end.
  const POINT arrow{160 - 4, 8};
  window->OnLButtonDown(0, arrow);
  window->OnUpdate(CQSScroll::kRepeatMs);
  window->OnLButtonUp(0, arrow);
  EXPECT_EQ(slider->GetPosition(), 1);
  EXPECT_EQ(Lines("parent:HScroll 13001").size(), 4u);
  window->Destroy();
}

TEST_F(OptionControlsTest, TheUiServiceInstallsTheToolkitControlsUntilItGoes) {
  IOptionControlFactory* previous = GetOptionControlFactory();
  SetOptionControlFactory(nullptr);
  {
    CUiService service;
    EXPECT_EQ(GetOptionControlFactory(), nullptr) << "only Install puts them in place";
    service.Install();
    EXPECT_EQ(GetOptionControlFactory(), GetToolkitOptionControls());
  }
  EXPECT_EQ(GetOptionControlFactory(), nullptr);
  // A factory someone else installed later stays.
  CQSOptionControlFactory other;
  {
    CUiService service;
    service.Install();
    SetOptionControlFactory(&other);
  }
  EXPECT_EQ(GetOptionControlFactory(), &other);
  SetOptionControlFactory(previous);
}

}  // namespace option_controls_tests
