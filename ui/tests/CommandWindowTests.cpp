// The command window (command row, anchors, embedded confirm, placement) and
// the options dialog with its pages, over the demo UI stills and the demo
// message texts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "core/FormatMessageMap.h"
#include "tools/datagen/MessageTableWriter.h"
#include "tools/datagen/StillImageWriter.h"
#include "ui/CommandWindow.h"
#include "ui/StillCache.h"
#include "ui/tests/TextDeviceSupport.h"
#include "ui/tests/UiTestSupport.h"

using namespace uitest;

namespace {

// A command image of the UI pack 60 x 24, beside the demo buttons (88 x 28).
constexpr int kWideImage = 500;

int Width(const RECT& r) {
  return r.right - r.left;
}

// The window manager on 800 x 600, the demo message texts, the fixture font,
// and the UI still cache of the demo stills on the shared device.
class CommandWindowTest : public UiTest {
 protected:
  void SetUp() override {
    std::string why;
    shared = GetSharedDevice(why);
    if (shared == nullptr) GTEST_SKIP() << why;
    UiTest::SetUp();
    SetRenderDevice(shared->device);
    const datagen::Bytes font = datagen::BuildImageFontData(FixtureGlyphs());
    ASSERT_TRUE(CTextRasterizer::GetInstance()->LoadImageFontData(font.data(), static_cast<DWORD>(font.size())));
    ASSERT_TRUE(GetFontCache()->Create());
    const datagen::Bytes content = datagen::BuildMessageTableContent(datagen::DemoMessages());
    ASSERT_TRUE(m_map.LoadFromMemory(content.data(), static_cast<DWORD>(content.size())));
    m_previousMap = CFormatMessageMap::GetApplicationMap();
    CFormatMessageMap::SetApplicationMap(&m_map);

    std::string pattern = (std::filesystem::temp_directory_path() / "qsb-ui-command-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    ASSERT_NE(::mkdtemp(buffer.data()), nullptr);
    m_folder = std::string(buffer.data()) + "/";
    datagen::StillFamily ui = datagen::DemoUiStills();
    ui.fixItems.push_back(datagen::StillFixItem{0, kWideImage, 900, 60, 24});
    ui.pictures.push_back(datagen::SolidStill(900, 60, 24, 0xFF808080));
    std::string error;
    ASSERT_TRUE(datagen::WriteStillFamily(m_folder, 11, ui, error)) << error;
    ASSERT_TRUE(datagen::WriteStillFamily(m_folder, 12, datagen::DemoSmallStills(), error)) << error;
    SetStillCacheFolder(m_folder);
    InitStillCaches();
    ASSERT_NE(GetStillCache(0), nullptr);
  }
  void TearDown() override {
    if (shared == nullptr) return;
    UiTest::TearDown();
    DestroyStillCaches();
    SetStillCacheFolder("");
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
    CFormatMessageMap::SetApplicationMap(m_previousMap);
    GetFontCache()->Destroy();
    CTextRasterizer::GetInstance()->Destroy();
    SetRenderDevice(nullptr);
  }

  SharedDevice* shared = nullptr;

 private:
  CFormatMessageMap m_map;
  CFormatMessageMap* m_previousMap = nullptr;
  std::string m_folder;
};

// A command window 200 x h with no frame: its client area is its window.
class CTestCommandWindow : public CCommandBaseWindow {
 public:
  BOOL Make(RECT rect, DWORD style = 0) { return Create(rect, DXWK_TOPLEVEL, style, 7, nullptr); }
};

}  // namespace

TEST(CommandPlacementTest, CenterAboveScreenMiddle) {
  CDxWindowManager::GetInstance()->SetScreenSize(800, 600);
  struct Case {
    RECT in;
    RECT out;
  };
  const Case cases[] = {
      {{0, 0, 400, 306}, {200, 85, 600, 391}},
      {{10, 20, 411, 327}, {199, 84, 600, 391}},
      // Larger than the screen: the integer division rounds toward zero.
      {{0, 0, 900, 700}, {-50, -112, 850, 588}},
  };
  for (const Case& c : cases) {
    RECT r = c.in;
    CenterAboveScreenMiddle(r);
    EXPECT_EQ(r.left, c.out.left);
    EXPECT_EQ(r.top, c.out.top);
    EXPECT_EQ(r.right, c.out.right);
    EXPECT_EQ(r.bottom, c.out.bottom);
  }
}

TEST_F(CommandWindowTest, TheCommandRowStandsOnItsPlateInTheBottomRightCorner) {
  CTestCommandWindow window;
  ASSERT_TRUE(window.Make(Rect(100, 100, 300, 260)));
  const SCommandButtonDesc row[] = {{kWideImage, 12000}};
  window.CreateCommandButtons(row, 1);
  ASSERT_TRUE(window.HasCommandRow());
  EXPECT_EQ(window.GetCommandRowRect().left, 52);
  EXPECT_EQ(window.GetCommandRowRect().right, 200);
  EXPECT_EQ(window.GetCommandRowRect().top, 128);
  ASSERT_NE(window.GetCommandBack(), nullptr);
  EXPECT_EQ(window.GetCommandBack()->GetRect().left, 52);
  CDxWindow* button = window.GetChildById(12000);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetWindowRect().left, 124);
  EXPECT_EQ(button->GetWindowRect().right, 184);
  EXPECT_EQ(button->GetWindowRect().top, 132);

  // Two buttons stand edge to edge, in the order of the records.
  CTestCommandWindow two;
  ASSERT_TRUE(two.Make(Rect(0, 0, 400, 300)));
  const SCommandButtonDesc pair[] = {{67, 12000}, {4, 12001}};
  two.CreateCommandButtons(pair, 2);
  EXPECT_EQ(two.GetCommandRowRect().left, 400 - 176 - 88);
  EXPECT_EQ(two.GetChildById(12001)->GetWindowRect().right, 384);
  EXPECT_EQ(two.GetChildById(12000)->GetWindowRect().right, two.GetChildById(12001)->GetWindowRect().left);
  EXPECT_EQ(two.GetAnchors().size(), 2u);
}

TEST_F(CommandWindowTest, GrowingTheWindowMovesTheButtonsAndThePlate) {
  CTestCommandWindow window;
  ASSERT_TRUE(window.Make(Rect(100, 100, 300, 260)));
  const SCommandButtonDesc row[] = {{67, 12000}, {kWideImage, 12001}};
  window.CreateCommandButtons(row, 2);
  const RECT plate = window.GetCommandBack()->GetRect();
  const RECT first = window.GetChildById(12000)->GetWindowRect();
  const RECT second = window.GetChildById(12001)->GetWindowRect();
  window.SetWindowPos(100, 100, 200 + 30, 160 + 12);
  const RECT plate2 = window.GetCommandBack()->GetRect();
  EXPECT_EQ(plate2.left - plate.left, 30);
  EXPECT_EQ(plate2.top - plate.top, 12);
  EXPECT_EQ(Width(plate2), Width(plate));
  EXPECT_EQ(window.GetChildById(12000)->GetWindowRect().left - first.left, 30);
  EXPECT_EQ(window.GetChildById(12001)->GetWindowRect().top - second.top, 12);
  EXPECT_EQ(Width(window.GetChildById(12001)->GetWindowRect()), 60);
  // The background follows the window.
  ASSERT_NE(window.GetBackground(), nullptr);
  EXPECT_EQ(window.GetBackground()->GetRect().right, 230 - 4);
  EXPECT_EQ(window.GetBackground()->GetRect().bottom, 172 - 30);
}

TEST_F(CommandWindowTest, AConfirmDisablesTheWindowUntilItsOkClosesIt) {
  CTestCommandWindow window;
  ASSERT_TRUE(window.Make(Rect(100, 100, 300, 260)));
  const UINT handle = window.GetHandle();
  window.ShowWindow(DXSW_SHOW);
  window.ShowConfirm(u"Sure?");
  ASSERT_TRUE(window.IsConfirmShown());
  EXPECT_FALSE(window.IsEnabled());
  EXPECT_TRUE(window.GetConfirm().IsEnabled());
  // A second confirm is not made while one is up.
  window.ShowConfirm(u"Again?");
  EXPECT_EQ(window.GetConfirm().GetText(), u"Sure?");
  // Other codes from the confirm change nothing.
  window.OnCommand(CCommandBaseWindow::kConfirmId, 1, 0);
  EXPECT_TRUE(window.IsConfirmShown());
  // The confirm's OK button reports through the manager's tick.
  window.GetConfirm().OnCommand(12000, DXBN_CLICKED, 0);
  manager->OnFrame();
  EXPECT_FALSE(window.IsConfirmShown());
  EXPECT_EQ(manager->FromHandle(handle), nullptr);
}

TEST_F(CommandWindowTest, ImageButtonTablesPlaceTheirButtons) {
  CTestCommandWindow window;
  ASSERT_TRUE(window.Make(Rect(0, 0, 400, 300)));
  const SImageButtonDesc images[] = {{67, 30, 10, 20, 0}, {kWideImage, 31, 300, 40, 1}};
  window.CreateImageButtons(images, 2, DXBS_NOTABSTOP);
  EXPECT_EQ(window.GetChildById(30)->GetWindowRect().left, 10);
  EXPECT_EQ(window.GetChildById(30)->GetWindowRect().right, 98);
  EXPECT_EQ(window.GetChildById(31)->GetWindowRect().left, 240);
  const SImageButtonDesc sound[] = {{2021, 32, 24, 104, 0}};
  window.CreateImageButtonsEx(sound, 1, 0, 1, DXBS_NOTABSTOP);
  EXPECT_EQ(Width(window.GetChildById(32)->GetWindowRect()), 88);
  const SCommandButtonDesc row[] = {{67, 40}, {kWideImage, 41}};
  window.CreateButtonRow(row, 2, Point(5, 200), DXBS_NOTABSTOP);
  EXPECT_EQ(window.GetChildById(40)->GetWindowRect().left, 5);
  EXPECT_EQ(window.GetChildById(41)->GetWindowRect().left, 93);
  EXPECT_EQ(window.GetOwnedButtonCount(), 5);
}
