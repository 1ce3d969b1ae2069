// The command window (command row, anchors, embedded confirm, placement) and
// the options dialog with its pages, over the demo UI stills and the demo
// message texts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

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
    if (shared == nullptr) QSB_MISSING(why);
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

// The plate spans the background (the window less 4 pixels) along the
// client area's last 32 rows, never past the frame's right edge; the
// buttons stand 16 pixels in from its right end.
TEST_F(CommandWindowTest, TheCommandRowStandsOnItsPlateInTheBottomRightCorner) {
  CTestCommandWindow window;
  ASSERT_TRUE(window.Make(Rect(100, 100, 300, 260)));
  const SCommandButtonDesc row[] = {{kWideImage, 12000}};
  window.CreateCommandButtons(row, 1);
  ASSERT_TRUE(window.HasCommandRow());
  EXPECT_EQ(window.GetCommandRowRect().left, 0);
  EXPECT_EQ(window.GetCommandRowRect().right, 196);
  EXPECT_EQ(window.GetCommandRowRect().top, 128);
  ASSERT_NE(window.GetCommandBack(), nullptr);
  EXPECT_EQ(window.GetCommandBack()->GetRect().left, 0);
  EXPECT_EQ(window.GetCommandBack()->GetRect().right, 196);
  CDxWindow* button = window.GetChildById(12000);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetWindowRect().left, 120);
  EXPECT_EQ(button->GetWindowRect().right, 180);
  EXPECT_EQ(button->GetWindowRect().top, 132);

  // Two buttons stand edge to edge, in the order of the records.
  CTestCommandWindow two;
  ASSERT_TRUE(two.Make(Rect(0, 0, 400, 300)));
  const SCommandButtonDesc pair[] = {{67, 12000}, {4, 12001}};
  two.CreateCommandButtons(pair, 2);
  EXPECT_EQ(two.GetCommandRowRect().left, 0);
  EXPECT_EQ(two.GetCommandRowRect().right, 396);
  EXPECT_EQ(two.GetChildById(12001)->GetWindowRect().right, 380);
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
  EXPECT_EQ(plate2.left, plate.left);
  EXPECT_EQ(plate2.top - plate.top, 12);
  EXPECT_EQ(Width(plate2), Width(plate) + 30);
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

TEST_F(CommandWindowTest, ThePopupDisablesTheWindowUntilHiddenAndTheNetWaitMoves) {
  CTestCommandWindow window;
  ASSERT_TRUE(window.Make(Rect(100, 100, 300, 260)));
  window.ShowWindow(DXSW_SHOW);
  window.ShowPopup(u"Connecting");
  ASSERT_TRUE(window.IsPopupShown());
  EXPECT_EQ(window.GetPopup().GetId(), CCommandBaseWindow::kPopupId);
  EXPECT_EQ(window.GetPopup().GetParent(), &window);
  EXPECT_EQ(window.GetPopupText(), u"Connecting");
  EXPECT_FALSE(window.IsEnabled());
  EXPECT_TRUE(window.GetPopup().IsEnabled());
  // A second pop-up is not made while one is up.
  window.ShowPopup(u"Again");
  EXPECT_EQ(window.GetPopupText(), u"Connecting");
  window.HidePopup();
  EXPECT_FALSE(window.IsPopupShown());
  EXPECT_TRUE(window.IsEnabled());
  // Hiding again only enables.
  window.HidePopup();
  EXPECT_TRUE(window.IsEnabled());

  // The network-wait window is a child that leaves the window enabled.
  window.ShowNetWait(20, 30);
  ASSERT_TRUE(window.IsNetWaitShown());
  CQSNetWaitWindow& wait = window.GetNetWait();
  EXPECT_EQ(wait.GetId(), CCommandBaseWindow::kNetWaitId);
  EXPECT_EQ(wait.GetParent(), &window);
  EXPECT_TRUE(window.IsEnabled());
  const RECT first = wait.GetWindowRect();
  EXPECT_EQ(first.left, 20);
  EXPECT_EQ(first.top, 30);
  // Shown again elsewhere it moves with its size; at its place it stays.
  struct Case {
    int x, y;
  };
  for (const Case c : {Case{40, 50}, Case{40, 50}, Case{20, 30}}) {
    window.ShowNetWait(c.x, c.y);
    const RECT& r = wait.GetWindowRect();
    EXPECT_EQ(r.left, c.x);
    EXPECT_EQ(r.top, c.y);
    EXPECT_EQ(Width(r), Width(first));
    EXPECT_EQ(r.bottom - r.top, first.bottom - first.top);
  }
  window.HideNetWait();
  EXPECT_FALSE(window.IsNetWaitShown());
  window.HideNetWait();
  // Windows left up go with the command window.
  window.ShowPopup(u"Bye");
  window.ShowNetWait(1, 2);
  const UINT popup = window.GetPopup().GetHandle();
  const UINT netWait = window.GetNetWait().GetHandle();
  window.Destroy();
  EXPECT_EQ(manager->FromHandle(popup), nullptr);
  EXPECT_EQ(manager->FromHandle(netWait), nullptr);
}

TEST_F(CommandWindowTest, ImageButtonTablesPlaceTheirButtons) {
  CTestCommandWindow window;
  ASSERT_TRUE(window.Make(Rect(0, 0, 400, 300)));
  const SImageButtonDesc images[] = {{67, 30, 10, 20, 0}, {kWideImage, 31, 300, 40, 1}};
  window.CreateImageButtons(images, 2, DXBS_NOTABSTOP);
  EXPECT_EQ(window.GetChildById(30)->GetWindowRect().left, 10);
  EXPECT_EQ(window.GetChildById(30)->GetWindowRect().right, 98);
  EXPECT_EQ(window.GetChildById(31)->GetWindowRect().left, 240);
  // The sound button of the second pack: 112 wide in the demo stills.
  const SImageButtonDesc sound[] = {{2021, 32, 24, 104, 0}};
  window.CreateImageButtonsEx(sound, 1, 0, 1, DXBS_NOTABSTOP);
  EXPECT_EQ(Width(window.GetChildById(32)->GetWindowRect()), 112);
  const SCommandButtonDesc row[] = {{67, 40}, {kWideImage, 41}};
  window.CreateButtonRow(row, 2, Point(5, 200), DXBS_NOTABSTOP);
  EXPECT_EQ(window.GetChildById(40)->GetWindowRect().left, 5);
  EXPECT_EQ(window.GetChildById(41)->GetWindowRect().left, 93);
  EXPECT_EQ(window.GetOwnedButtonCount(), 5);
}

// --- the options dialog ------------------------------------------------------------------------

#include "app/MainSceneInterface.h"
#include "app/SoundSettings.h"
#include "game/GameParameter.h"
#include "platform/d3d9/AdapterProfile.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "render/DX3DDevice.h"
#include "render/DeviceRequirement.h"
#include "render/GraphicManager.h"
#include "render/QSDrawLink.h"
#include "render/QSGraphic.h"
#include "tools/datagen/GraphicSetWriter.h"
#include "ui/DetailInfo.h"
#include "ui/EnvironmentDlg.h"
#include "ui/OptionControlsImpl.h"
#include "ui/UiService.h"

namespace command_window_tests {

namespace {

// A list and a slider standing in for the toolkit's controls: windows that
// keep their items and position; the test moves the slider as a user would.
class CListDouble : public CDxWindow, public IOptionList {
 public:
  struct Item {
    std::u16string text;
    int value;
    BOOL enabled;
  };
  CDxWindow* GetWindow() override { return this; }
  BOOL Create(const RECT& rect, DWORD style, int id, CDxWindow* parent) override {
    createdRect = rect;
    return CDxWindow::Create(rect, DXWK_TOPLEVEL, style, id, parent);
  }
  using CDxWindow::Create;
  int AddItem(const std::u16string& text, int value) override {
    items.push_back(Item{text, value, TRUE});
    return static_cast<int>(items.size()) - 1;
  }
  BOOL SetItemEnabled(int index, BOOL enabled) override {
    if (index < 0 || index >= static_cast<int>(items.size())) return FALSE;
    items[static_cast<size_t>(index)].enabled = enabled;
    return TRUE;
  }
  RECT createdRect{};
  std::vector<Item> items;
};

class CSliderDouble : public CDxWindow, public IOptionSlider {
 public:
  CDxWindow* GetWindow() override { return this; }
  BOOL Create(const RECT& rect, int id, CDxWindow* parent) override {
    return CDxWindow::Create(rect, DXWK_CHILD, 0x20, id, parent);
  }
  using CDxWindow::Create;
  void SetParameters(int t, int p, int position, int s) override { total = t, page = p, pos = position, step = s; }
  int GetPosition() const override { return pos; }
  // The user drags the thumb.
  void MoveTo(int position) {
    pos = position;
    if (m_parent) m_parent->OnHScroll(m_id);
  }
  int total = 0, page = 0, pos = 0, step = 0;
};

class CControlsDouble : public IOptionControlFactory {
 public:
  std::unique_ptr<IOptionList> NewList() override {
    auto list = std::make_unique<CListDouble>();
    lastList = list.get();
    return list;
  }
  std::unique_ptr<IOptionSlider> NewSlider() override {
    auto slider = std::make_unique<CSliderDouble>();
    sliders.push_back(slider.get());
    return slider;
  }
  CListDouble* lastList = nullptr;
  std::vector<CSliderDouble*> sliders;
};

class CSceneDouble : public IMainScene {
 public:
  void RequestReturnToStart() override {}
  UINT GetDragFlags() const override { return 0; }
  void ClearDragFlags() override {}
  CSceneCamera* GetSceneCamera() override { return nullptr; }
  void ApplyAspectCorrection() override {}
  BOOL ApplyDetailSettings(CDX3DDevice*) override {
    calls.push_back("detail");
    return TRUE;
  }
  BOOL ApplyOceanSettings(CDX3DDevice*) override {
    calls.push_back("ocean");
    return TRUE;
  }
  std::vector<std::string> calls;
};

// The system as the dialog sees it: a mode list, the shared device, a scene
// and the profile sections written.
class CHostDouble : public IEnvironmentHost {
 public:
  std::vector<CApp3DDeviceInfo>* GetDisplayModes() override { return &modes; }
  void ApplyDisplayMode(const CApp3DDeviceInfo& entry) override {
    applied.push_back(entry);
    for (CApp3DDeviceInfo& m : modes) m.selected = m.Equals(entry) ? 1 : 0;
  }
  CDX3DDevice* GetDevice() override { return device; }
  IMainScene* GetMainScene() override { return scene; }
  ISoundSwitches* GetSoundSwitches() override { return nullptr; }
  BOOL SaveWindowSettings() override { return Save("window"); }
  BOOL SaveSoundSettings() override { return Save("sound"); }
  BOOL SaveDetailSettings() override { return Save("render_d"); }
  BOOL Save(const char* section) {
    saved.push_back(section);
    return failing.count(section) == 0;
  }
  // Sections whose write fails (a read-only profile).
  std::set<std::string> failing;
  std::vector<CApp3DDeviceInfo> modes;
  std::vector<CApp3DDeviceInfo> applied;
  std::vector<std::string> saved;
  CDX3DDevice* device = nullptr;
  IMainScene* scene = nullptr;
};

CApp3DDeviceInfo Mode(int width, int height, int windowed, int selected) {
  CApp3DDeviceInfo entry;
  entry.windowed = windowed;
  entry.selected = selected;
  entry.mode.width = static_cast<UINT>(width);
  entry.mode.height = static_cast<UINT>(height);
  entry.mode.format = D3DFMT_X8R8G8B8;
  entry.mode.valid = 1;
  return entry;
}

class OptionsDialogTest : public CommandWindowTest {
 protected:
  void SetUp() override {
    CommandWindowTest::SetUp();
    if (shared == nullptr) return;
    host.modes = {Mode(800, 600, 1, 1), Mode(1024, 768, 1, 0), Mode(1024, 768, 0, 0)};
    host.device = shared->device;
    SetEnvironmentHost(&host);
    SetOptionControlFactory(&controls);
    m_savedRender = GetRenderSettings().GetProfile();
    m_savedSound = {GetSoundSettings().GetBgmVolume(), GetSoundSettings().GetSeVolume()};
    GetRenderSettings().ResetToDefaults(shared->device);
    GetSoundSettings().SetDefaults();
  }
  void TearDown() override {
    if (shared == nullptr) return;
    SetOptionControlFactory(nullptr);
    SetEnvironmentHost(nullptr);
    GetRenderSettings().GetProfile() = m_savedRender;
    GetSoundSettings().SetBgmVolume(m_savedSound.first);
    GetSoundSettings().SetSeVolume(m_savedSound.second);
    CommandWindowTest::TearDown();
  }
  // Clicks a button of `window` by id, as the button reports it.
  static void Click(CDxWindow& window, int id) { window.OnCommand(id, DXBN_CLICKED, 0); }
  static BOOL Enabled(CDxWindow& window, int id) {
    CDxWindow* child = window.GetChildById(id);
    return child != nullptr && child->IsEnabled();
  }

  CHostDouble host;
  CControlsDouble controls;

 private:
  SRenderSettings m_savedRender{};
  std::pair<int, int> m_savedSound;
};

}  // namespace

TEST(EnvironmentSettingsTest, ComparisonsTellThePartsApart) {
  SEnvironmentSettings base{};
  base.oceanSet = 1;
  base.texModel = 50;
  struct Case {
    const char* name;
    std::function<void(SEnvironmentSettings&)> change;
    int display, sound, render, custom, whole;
  };
  const Case cases[] = {
      {"nothing", [](SEnvironmentSettings&) {}, 0, 0, 0, 0, 0},
      {"mode", [](SEnvironmentSettings& s) { s.modeIndex = 2; }, 1, 0, 0, 0, 1},
      {"flag 0x4000", [](SEnvironmentSettings& s) { s.flag4000 = 1; }, 1, 0, 0, 0, 1},
      {"bgm volume", [](SEnvironmentSettings& s) { s.bgmVolume = 3; }, 0, 1, 0, 0, 1},
      {"se mute", [](SEnvironmentSettings& s) { s.seMute = 1; }, 0, 1, 0, 0, 1},
      {"shadow", [](SEnvironmentSettings& s) { s.shadow = 1; }, 0, 0, 1, 0, 1},
      {"shoot range", [](SEnvironmentSettings& s) { s.shootRange = 2; }, 0, 0, 1, 0, 1},
      {"preset", [](SEnvironmentSettings& s) { s.oceanSet = 2; }, 0, 0, 1, 0, 1},
      // A preset's detail values are not compared...
      {"detail under a preset", [](SEnvironmentSettings& s) { s.detail.wave = 3; }, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SEnvironmentSettings other = base;
    c.change(other);
    EXPECT_EQ(other.CompareDisplay(base) != 0, c.display != 0);
    EXPECT_EQ(other.CompareSound(base) != 0, c.sound != 0);
    EXPECT_EQ(other.CompareRender(base) != 0, c.render != 0);
    EXPECT_EQ(other.CompareCustomOcean(base) != 0, c.custom != 0);
    EXPECT_EQ(other.Compare(base) != 0, c.whole != 0);
  }
  // ...but a custom ocean's are.
  SEnvironmentSettings custom = base;
  custom.oceanSet = 3;
  SEnvironmentSettings changed = custom;
  changed.detail.sun = 4;
  EXPECT_NE(changed.CompareRender(custom), 0);
  EXPECT_NE(changed.CompareCustomOcean(custom), 0);
  EXPECT_EQ(changed.CompareCustomOcean(base), 0);
  // Copies take their part only.
  SEnvironmentSettings copy = base;
  changed.bgmVolume = 9;
  copy.CopyRender(changed);
  EXPECT_EQ(copy.CompareRender(changed), 0);
  EXPECT_EQ(copy.bgmVolume, base.bgmVolume);
  copy.CopySound(changed);
  EXPECT_EQ(copy.bgmVolume, 9);
}

TEST_F(OptionsDialogTest, TheDialogLaysItselfOutAndApplyFollowsTheChanges) {
  CQSEnvironmentDlg dialog(FALSE);
  ASSERT_TRUE(dialog.Create(nullptr));
  const RECT& r = dialog.GetWindowRect();
  EXPECT_EQ(r.bottom - r.top, 306);
  EXPECT_EQ(r.left, (800 - Width(r)) / 2);
  EXPECT_EQ(r.top, (600 - 306 - 124) / 2);
  EXPECT_EQ(dialog.GetModeText(), u"800 x 600 window");
  EXPECT_FALSE(Enabled(dialog, 12002));
  for (int id : {12000, 12001, 12003, 12004, 12005, 12006, 12007}) EXPECT_TRUE(Enabled(dialog, id)) << id;

  // A sound page change, then its OK: Apply is on; changed back: off again.
  Click(dialog, 12004);
  ASSERT_EQ(dialog.GetOpenPage(), &dialog.GetSoundPage());
  EXPECT_FALSE(dialog.IsVisible());
  CQSEnvironmentSoundDlg& sound = dialog.GetSoundPage();
  EXPECT_EQ(sound.GetWindowRect().bottom - sound.GetWindowRect().top, 232);
  EXPECT_FALSE(Enabled(sound, 12000));
  ASSERT_EQ(controls.sliders.size(), 2u);
  EXPECT_EQ(controls.sliders[0]->total, 21);
  EXPECT_EQ(controls.sliders[0]->pos, CSoundSettings::kDefaultVolume);
  controls.sliders[0]->MoveTo(5);
  EXPECT_TRUE(Enabled(sound, 12000));
  controls.sliders[0]->MoveTo(CSoundSettings::kDefaultVolume);
  EXPECT_FALSE(Enabled(sound, 12000));
  controls.sliders[0]->MoveTo(5);
  Click(sound, 12000);
  EXPECT_EQ(dialog.GetOpenPage(), nullptr);
  EXPECT_FALSE(sound.IsLinked());
  EXPECT_TRUE(dialog.IsVisible());
  EXPECT_EQ(dialog.GetSettings().bgmVolume, 5);
  EXPECT_TRUE(Enabled(dialog, 12002));
  dialog.GetSettings().bgmVolume = CSoundSettings::kDefaultVolume;
  Click(dialog, 12005);
  Click(dialog.GetGraphicPage(), 12001);
  EXPECT_FALSE(Enabled(dialog, 12002));

  // A mute check toggles its field.
  Click(dialog, 12004);
  Click(sound, 12003);
  EXPECT_EQ(sound.GetSettings().seMute, 1);
  EXPECT_TRUE(Enabled(sound, 12000));
  Click(sound, 12003);
  EXPECT_FALSE(Enabled(sound, 12000));
  sound.Close(1);
  EXPECT_EQ(dialog.GetOpenPage(), nullptr);
}

TEST_F(OptionsDialogTest, TheGraphicsPageRowsAndSliders) {
  CQSEnvironmentDlg dialog(FALSE);
  ASSERT_TRUE(dialog.Create(nullptr));
  Click(dialog, 12005);
  CQSEnvironmentGraphicDlg& page = dialog.GetGraphicPage();
  ASSERT_TRUE(page.IsLinked());
  const RECT& r = page.GetWindowRect();
  EXPECT_EQ(r.bottom - r.top, 42 + 22 * 10 + 22 + 42);
  EXPECT_GE(Width(r), 324);
  EXPECT_FALSE(Enabled(page, 12000));
  // The current value of each choice row is ticked.
  const int shadow = page.GetSettings().shadow;
  auto* ticked = dynamic_cast<CDxButton*>(page.GetChildById(40000 + 70 + shadow));
  ASSERT_NE(ticked, nullptr);
  EXPECT_TRUE(ticked->GetCheck());
  // Choosing the other value ticks it alone and enables OK; back, disabled.
  Click(page, 40000 + 70 + (1 - shadow));
  EXPECT_EQ(page.GetSettings().shadow, 1 - shadow);
  EXPECT_FALSE(ticked->GetCheck());
  EXPECT_TRUE(Enabled(page, 12000));
  Click(page, 40000 + 70 + shadow);
  EXPECT_FALSE(Enabled(page, 12000));
  // The model sliders count from 10.
  ASSERT_EQ(controls.sliders.size(), 3u);
  EXPECT_EQ(controls.sliders[1]->total, 91);
  controls.sliders[1]->MoveTo(0);
  EXPECT_EQ(page.GetSettings().texModel, 10);
  EXPECT_EQ(page.GetSliderText(1), u" 10");
  controls.sliders[1]->MoveTo(90);
  EXPECT_EQ(page.GetSettings().texModel, 100);
  controls.sliders[0]->MoveTo(5);
  EXPECT_EQ(page.GetSettings().farClip, 5);
  EXPECT_EQ(page.GetSliderText(0), u"500");
  // The detail button only for the custom ocean.
  Click(page, 40000 + 1);
  EXPECT_FALSE(Enabled(page, 12002));
  Click(page, 40000 + 3);
  EXPECT_TRUE(Enabled(page, 12002));
  Click(page, 12000);
  EXPECT_EQ(dialog.GetSettings().oceanSet, 3);
  EXPECT_EQ(dialog.GetSettings().texModel, 100);
}

TEST_F(OptionsDialogTest, TheOceanPageListsTheChoicesAndIgnoresHoverAndLateReports) {
  CQSEnvironmentDlg dialog(FALSE);
  ASSERT_TRUE(dialog.Create(nullptr));
  Click(dialog, 12005);
  CQSEnvironmentGraphicDlg& graphics = dialog.GetGraphicPage();
  Click(graphics, 40000 + 3);
  Click(graphics, 12002);
  CQSEnvironmentOceanDlg& ocean = graphics.GetOceanPage();
  ASSERT_TRUE(ocean.IsLinked());
  EXPECT_FALSE(graphics.IsVisible());
  EXPECT_EQ(ocean.GetWindowRect().bottom - ocean.GetWindowRect().top, 398);
  EXPECT_FALSE(Enabled(ocean, 12000));
  // The shoal row offers 0 and 2.
  Click(ocean, 12003);
  ASSERT_TRUE(ocean.IsListOpen());
  CListDouble* list = controls.lastList;
  ASSERT_EQ(list->items.size(), 2u);
  EXPECT_EQ(list->items[0].value, 0);
  EXPECT_EQ(list->items[1].value, 2);
  EXPECT_EQ(list->createdRect.bottom - list->createdRect.top, 20 * 2 + 12);
  EXPECT_FALSE(ocean.IsEnabled());
  // A hover notice (code 0) leaves the list up.
  ocean.OnCommand(kOptionListId, 0, 2);
  EXPECT_TRUE(ocean.IsListOpen());
  const int before = ocean.GetSettings().detail.shoal;
  const int pick = before == 2 ? 0 : 2;
  ocean.OnCommand(kOptionListId, 1, pick);
  EXPECT_FALSE(ocean.IsListOpen());
  EXPECT_EQ(ocean.GetSettings().detail.shoal, pick);
  EXPECT_TRUE(ocean.IsEnabled());
  EXPECT_TRUE(Enabled(ocean, 12000));
  // A second pick from the same press, after the list is gone: ignored.
  ocean.OnCommand(kOptionListId, 1, before);
  EXPECT_EQ(ocean.GetSettings().detail.shoal, pick);
  // Picking the old value again disables OK; the new one enables it.
  Click(ocean, 12003);
  ocean.OnCommand(kOptionListId, 1, before);
  EXPECT_EQ(ocean.GetSettings().detail.shoal, before);
  EXPECT_FALSE(Enabled(ocean, 12000));
  Click(ocean, 12003);
  ocean.OnCommand(kOptionListId, 1, pick);
  EXPECT_TRUE(Enabled(ocean, 12000));
  // OK reports to the graphics page, which takes the detail.
  Click(ocean, 12000);
  manager->OnFrame();
  EXPECT_FALSE(ocean.IsLinked());
  EXPECT_TRUE(graphics.IsVisible());
  EXPECT_EQ(graphics.GetSettings().detail.shoal, pick);
  EXPECT_TRUE(Enabled(graphics, 12000));
}

TEST_F(OptionsDialogTest, TheModeListPicksAnEntryAndOkAppliesEverything) {
  CSceneDouble scene;
  host.scene = &scene;
  CQSEnvironmentDlg dialog(FALSE);
  ASSERT_TRUE(dialog.Create(nullptr));
  Click(dialog, 12003);
  CListDouble* list = controls.lastList;
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->items.size(), 3u);
  EXPECT_EQ(list->items[2].value, 2);
  EXPECT_EQ(list->items[2].text, u"1024 x 768, 32-bit full screen");
  EXPECT_EQ(Width(list->createdRect), 336);
  EXPECT_FALSE(dialog.IsEnabled());
  dialog.OnCommand(kOptionListId, 0, 1);
  ASSERT_TRUE(list->IsLinked());
  dialog.OnCommand(kOptionListId, 1, 1);
  EXPECT_EQ(dialog.GetModeList(), nullptr);
  EXPECT_TRUE(dialog.IsEnabled());
  EXPECT_EQ(dialog.GetModeText(), u"1024 x 768 window");
  EXPECT_TRUE(Enabled(dialog, 12002));
  // A late dismissal changes nothing.
  dialog.OnCommand(kOptionListId, 2, 0);
  EXPECT_TRUE(dialog.IsEnabled());

  const int flags = GetGameParameter()->GetFlags();
  Click(dialog, 12000);
  EXPECT_TRUE(dialog.IsOk());
  EXPECT_FALSE(dialog.IsCancelled());
  EXPECT_FALSE(dialog.IsVisible());
  ASSERT_EQ(host.applied.size(), 1u);
  EXPECT_EQ(host.applied[0].mode.width, 1024u);
  EXPECT_EQ(dialog.GetSettings().modeIndex, 1);
  EXPECT_EQ(GetGameParameter()->GetFlags(), flags);
  EXPECT_EQ(scene.calls, (std::vector<std::string>{"detail", "ocean"}));
  EXPECT_EQ(host.saved, (std::vector<std::string>{"window", "sound", "render_d"}));
}

// A profile that cannot be written is not dropped silently: OK and Apply
// still try every section, then show the notice over the dialog, which stays
// open until the user cancels or a later OK saves.
TEST_F(OptionsDialogTest, AProfileThatCannotBeWrittenKeepsTheDialogOpenWithTheNotice) {
  const HINSTANCE previous = AfxGetResourceHandle();
  const HMODULE module = ::LoadLibraryA("QSBenchmark.dll");
  ASSERT_NE(module, nullptr);
  AfxSetResourceHandle(module);
  struct Case {
    const char* failing;
    int button;
  };
  const Case cases[] = {{"window", 12000}, {"sound", 12000}, {"render_d", 12000}, {"window", 12002}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.failing << ", button " << c.button);
    host.saved.clear();
    host.failing = {c.failing};
    CQSEnvironmentDlg dialog(FALSE);
    ASSERT_TRUE(dialog.Create(nullptr));
    dialog.ShowWindow(DXSW_SHOW);  // as the start window opens it
    Click(dialog, c.button);
    EXPECT_EQ(host.saved, (std::vector<std::string>{"window", "sound", "render_d"}));
    EXPECT_FALSE(dialog.IsOk());
    EXPECT_TRUE(dialog.IsVisible());
    ASSERT_TRUE(dialog.GetNotice().IsLinked());
    EXPECT_EQ(dialog.GetNotice().GetText(), u"The settings could not be saved.");
    EXPECT_FALSE(dialog.IsEnabled());
    dialog.OnCommand(kOptionNoticeId, 0, 0);
    EXPECT_FALSE(dialog.GetNotice().IsLinked());
    EXPECT_TRUE(dialog.IsEnabled());
    // Once the profile can be written, OK saves and closes.
    host.failing.clear();
    Click(dialog, 12000);
    EXPECT_TRUE(dialog.IsOk());
    EXPECT_FALSE(dialog.IsVisible());
    EXPECT_FALSE(dialog.GetNotice().IsLinked());
    dialog.Destroy();
  }
  AfxSetResourceHandle(previous);
  ::FreeLibrary(module);
}

TEST_F(OptionsDialogTest, RestrictedModeKeepsTheGraphicsAndItsSection) {
  CQSEnvironmentDlg dialog(TRUE);
  ASSERT_TRUE(dialog.Create(nullptr));
  for (int id : {12005, 12006, 12007}) EXPECT_FALSE(Enabled(dialog, id)) << id;
  EXPECT_TRUE(Enabled(dialog, 12004));
  Click(dialog, 12000);
  EXPECT_EQ(host.saved, (std::vector<std::string>{"window", "sound"}));
  EXPECT_TRUE(host.applied.empty());
}

TEST_F(OptionsDialogTest, APresetReplacesTheCustomDetail) {
  CQSEnvironmentDlg dialog(FALSE);
  ASSERT_TRUE(dialog.Create(nullptr));
  dialog.GetSettings().oceanSet = 1;
  dialog.GetSettings().detail = SOceanDetail{0, 2, 3, 3, 3, 4};
  Click(dialog, 12002);
  SOceanDetail preset{};
  CRenderSettings::GetOceanPreset(&preset, 1);
  SOceanDetail stored{};
  GetRenderSettings().GetOceanDetail(&stored);
  EXPECT_EQ(stored.wave, preset.wave);
  EXPECT_EQ(stored.sun, preset.sun);
  EXPECT_EQ(dialog.GetSettings().detail.sun, preset.sun);
  EXPECT_EQ(GetRenderSettings().GetProfile().oceanSet, 1);
  EXPECT_FALSE(Enabled(dialog, 12002));
}

TEST_F(OptionsDialogTest, AnEmptyModeListLeavesTheDisplayAlone) {
  host.modes.clear();
  CQSEnvironmentDlg dialog(FALSE);
  ASSERT_TRUE(dialog.Create(nullptr));
  EXPECT_EQ(dialog.GetModeText(), u"");
  dialog.GetSettings().modeIndex = 3;
  Click(dialog, 12002);
  EXPECT_TRUE(host.applied.empty());
  // An index past the list takes the first entry.
  host.modes = {Mode(640, 480, 1, 0), Mode(800, 600, 1, 1)};
  dialog.GetSettings().modeIndex = 7;
  Click(dialog, 12002);
  ASSERT_EQ(host.applied.size(), 1u);
  EXPECT_EQ(host.applied[0].mode.width, 640u);
  EXPECT_EQ(dialog.GetSettings().modeIndex, 0);
}

TEST_F(OptionsDialogTest, HighestSettingsWithoutPixelShader20ShowTheNotice) {
  // The shared device answers for the default adapter. Without pixel shader
  // 2.0 stand a device of the "vs11" adapter (vertex shader 1.1, no pixel
  // shaders) and no device at all.
  C3DDevice vs11;
  {
    d3d9::ScopedAdapterProfiles profiles({d3d9::MakeAdapterProfile("vs11")});
    DWORD error = 0;
    ASSERT_TRUE(vs11.Create(nullptr, nullptr, nullptr, &error)) << std::hex << error;
  }
  ASSERT_FALSE(SupportsPixelShader20(&vs11));
  for (CDX3DDevice* device : {static_cast<CDX3DDevice*>(&vs11), static_cast<CDX3DDevice*>(nullptr)}) {
    SCOPED_TRACE(device ? "vs11" : "no device");
    host.device = device;
    controls.lastList = nullptr;
    CQSEnvironmentDlg dialog(FALSE);
    ASSERT_TRUE(dialog.Create(nullptr));
    Click(dialog, 12007);
    EXPECT_EQ(dialog.GetSettings().oceanSet, 3);
    EXPECT_EQ(dialog.GetSettings().texModel, 100);
    ASSERT_NE(dialog.GetSettings().detail.type, 2);
    ASSERT_TRUE(dialog.GetNotice().IsLinked());
    EXPECT_EQ(dialog.GetNotice().GetText().rfind(u"This adapter cannot", 0), 0u);
    EXPECT_FALSE(dialog.IsEnabled());
    // A second load does not stack a second notice.
    Click(dialog, 12007);
    EXPECT_TRUE(dialog.GetNotice().IsLinked());
    dialog.OnCommand(kOptionNoticeId, 0, 0);
    EXPECT_FALSE(dialog.GetNotice().IsLinked());
    EXPECT_TRUE(dialog.IsEnabled());
    // The ocean type row then offers the statistical ocean disabled.
    Click(dialog, 12005);
    Click(dialog.GetGraphicPage(), 12002);
    CQSEnvironmentOceanDlg& ocean = dialog.GetGraphicPage().GetOceanPage();
    ASSERT_TRUE(ocean.IsLinked());
    Click(ocean, 12002);
    ASSERT_NE(controls.lastList, nullptr);
    ASSERT_EQ(controls.lastList->items.size(), 3u);
    EXPECT_TRUE(controls.lastList->items[0].enabled);
    EXPECT_TRUE(controls.lastList->items[1].enabled);
    EXPECT_FALSE(controls.lastList->items[2].enabled);
    dialog.Destroy();
  }
  // The default adapter's device loads the statistical ocean without a
  // notice and offers it.
  host.device = shared->device;
  controls.lastList = nullptr;
  CQSEnvironmentDlg dialog(FALSE);
  ASSERT_TRUE(dialog.Create(nullptr));
  Click(dialog, 12007);
  EXPECT_EQ(dialog.GetSettings().detail.type, 2);
  EXPECT_FALSE(dialog.GetNotice().IsLinked());
  EXPECT_TRUE(dialog.IsEnabled());
  Click(dialog, 12005);
  Click(dialog.GetGraphicPage(), 12002);
  Click(dialog.GetGraphicPage().GetOceanPage(), 12002);
  ASSERT_NE(controls.lastList, nullptr);
  ASSERT_EQ(controls.lastList->items.size(), 3u);
  EXPECT_TRUE(controls.lastList->items[2].enabled);
  dialog.Destroy();
  vs11.Close();
}

TEST_F(OptionsDialogTest, TheToolkitControlsServeTheModeListTheSlidersAndTheOceanLists) {
  SetOptionControlFactory(GetToolkitOptionControls());
  CQSEnvironmentDlg dialog(FALSE);
  ASSERT_TRUE(dialog.Create(nullptr));
  EXPECT_TRUE(Enabled(dialog, 12003));
  // The mode list is a combo box over the dialog; a press on an item picks
  // it and the dialog takes the list down.
  Click(dialog, 12003);
  ASSERT_NE(dialog.GetModeList(), nullptr);
  auto* modes = dynamic_cast<CQSComboBox*>(dialog.GetModeList()->GetWindow());
  ASSERT_NE(modes, nullptr);
  EXPECT_TRUE(modes->IsVisible());
  ASSERT_EQ(modes->GetItemCount(), 3);
  EXPECT_EQ(modes->GetItem(2)->text, u"1024 x 768, 32-bit full screen");
  EXPECT_FALSE(dialog.IsEnabled());
  modes->OnLButtonDown(0, POINT{20, 30});
  manager->DispatchMessages();
  EXPECT_EQ(dialog.GetModeList(), nullptr);
  EXPECT_TRUE(dialog.IsEnabled());
  EXPECT_EQ(dialog.GetModeText(), u"1024 x 768 window");

  // The graphics page's sliders are horizontal bars on the page.
  Click(dialog, 12005);
  CQSEnvironmentGraphicDlg& page = dialog.GetGraphicPage();
  ASSERT_TRUE(page.IsLinked());
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(page.GetSlider(i), nullptr) << i;
    auto* bar = dynamic_cast<CQSScrollH*>(page.GetSlider(i)->GetWindow());
    ASSERT_NE(bar, nullptr) << i;
    EXPECT_EQ(bar->GetParent(), &page) << i;
    EXPECT_TRUE(bar->IsEnabled()) << i;
    EXPECT_TRUE(bar->IsVisible()) << i;
  }
  auto* texture = dynamic_cast<CQSScrollH*>(page.GetSlider(1)->GetWindow());
  EXPECT_EQ(texture->GetTotal(), 91);
  // A wheel notch on the bar moves the setting by one.
  const int before = page.GetSettings().texModel;
  const int after = before < 100 ? before + 1 : before - 1;
  texture->OnMouseWheel(0, before < 100 ? -120 : 120, POINT{0, 0});
  EXPECT_EQ(page.GetSettings().texModel, after);
  EXPECT_TRUE(Enabled(page, 12000));

  // The custom ocean's rows open combo boxes too; a dismissal closes them.
  Click(page, 40000 + 3);
  Click(page, 12002);
  CQSEnvironmentOceanDlg& ocean = page.GetOceanPage();
  ASSERT_TRUE(ocean.IsLinked());
  Click(ocean, 12003);
  ASSERT_TRUE(ocean.IsListOpen());
  auto* shoal = dynamic_cast<CQSComboBox*>(ocean.GetList()->GetWindow());
  ASSERT_NE(shoal, nullptr);
  EXPECT_EQ(shoal->GetItemCount(), 2);
  shoal->Close(1);
  manager->DispatchMessages();
  EXPECT_FALSE(ocean.IsListOpen());
  EXPECT_TRUE(ocean.IsEnabled());
}

namespace {

// Marks every primitive of a link drawn, as a frame's draw marks those it
// shows (the stand-in's small back buffer shows none of a page).
void MarkDrawn(const CQSDrawLink* link) {
  for (CDrawPrimitive* p = link->First(); p != nullptr; p = link->NextOf(p)) p->SetFlag(DPF_DRAWN, 1);
}

void PutCursorAt(const RECT& r) {
  ::SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

std::u16string OptionText(CDX3DDevice* device, int option) {
  std::u16string text;
  GetRenderSettings().GetOptionText(device, text, option);
  return text;
}

}  // namespace

TEST_F(OptionsDialogTest, TheOptionLabelsShowTheirTipsInTheDetailPanel) {
  CDetailInfoHolder* holder = GetDetailInfoHolder();
  holder->Close();
  CQSEnvironmentDlg dialog(FALSE);
  ASSERT_TRUE(dialog.Create(nullptr));
  dialog.GetSettings().oceanSet = 3;
  Click(dialog, 12005);
  CQSEnvironmentGraphicDlg& page = dialog.GetGraphicPage();
  ASSERT_TRUE(page.IsVisible());
  CQSDrawLink* link = page.GetClientLink();
  ASSERT_NE(link, nullptr);
  MarkDrawn(link);
  const RECT client = link->GetRect();
  const RECT title{client.left + 16, client.top + 16, client.left + 20, client.top + 20};

  // The shadow label (option 20): its tip opens over the label, owned by
  // the page.
  CDrawPrimitive* shadow = link->FindByKey(kTipSourceKey | 20);
  ASSERT_NE(shadow, nullptr);
  const RECT label = shadow->GetScreenRect();
  PutCursorAt(label);
  manager->OnFrame();
  EXPECT_EQ(page.GetTipSource(), kTipSourceKey | 20);
  auto* panel = dynamic_cast<CDetailInfoStringEx*>(holder->GetPanel());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetOwnerKey(), page.GetDetailInfoKey());
  EXPECT_TRUE(::EqualRect(&panel->GetAnchor(), &label));
  const std::u16string shadowTip = OptionText(shared->device, 20);
  ASSERT_FALSE(shadowTip.empty());
  EXPECT_EQ(panel->GetText(), shadowTip);

  // Another window's panel replaces it: hovering the same label does not
  // take it back, and leaving the labels leaves that panel alone.
  const DWORD other = NewDetailInfoKey();
  const CDetailInfoStringEx::CData data(u"other");
  holder->Open(kDetailInfoStringEx, RECT{0, 0, 10, 10}, &data, other);
  manager->OnFrame();
  ASSERT_NE(holder->GetPanel(), nullptr);
  EXPECT_EQ(holder->GetPanel()->GetOwnerKey(), other);
  PutCursorAt(title);
  manager->OnFrame();
  EXPECT_EQ(page.GetTipSource(), 0u);
  ASSERT_NE(holder->GetPanel(), nullptr);
  EXPECT_EQ(holder->GetPanel()->GetOwnerKey(), other);

  // A new label opens its own tip; the title, no tip source, closes it.
  CDrawPrimitive* farClip = link->FindByKey(kTipSourceKey | 19);
  ASSERT_NE(farClip, nullptr);
  PutCursorAt(farClip->GetScreenRect());
  manager->OnFrame();
  panel = dynamic_cast<CDetailInfoStringEx*>(holder->GetPanel());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetOwnerKey(), page.GetDetailInfoKey());
  EXPECT_EQ(panel->GetText(), OptionText(shared->device, 19));
  PutCursorAt(title);
  manager->OnFrame();
  EXPECT_EQ(holder->GetPanel(), nullptr);

  // The ocean page's row boxes are tip sources, their value texts included;
  // while a list is open the page shows none.
  Click(page, 12002);
  CQSEnvironmentOceanDlg& ocean = page.GetOceanPage();
  ASSERT_TRUE(ocean.IsVisible());
  MarkDrawn(ocean.GetClientLink());
  CDrawPrimitive* box = ocean.GetClientLink()->FindByKey(kTipSourceKey | 10);
  ASSERT_NE(box, nullptr);
  const RECT boxRect = box->GetScreenRect();
  PutCursorAt(RECT{boxRect.left + 8, boxRect.top + 4, boxRect.left + 12, boxRect.top + 8});
  manager->OnFrame();
  EXPECT_EQ(ocean.GetTipSource(), kTipSourceKey | 10);
  panel = dynamic_cast<CDetailInfoStringEx*>(holder->GetPanel());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetOwnerKey(), ocean.GetDetailInfoKey());
  EXPECT_EQ(panel->GetText(), OptionText(shared->device, 10));
  Click(ocean, 12003);
  ASSERT_TRUE(ocean.IsListOpen());
  manager->OnFrame();
  EXPECT_EQ(ocean.GetTipSource(), 0u);
  EXPECT_EQ(holder->GetPanel(), nullptr);
  // Closing the page closes a tip it still shows.
  ocean.OnCommand(kOptionListId, 2, 0);
  manager->OnFrame();
  ASSERT_NE(holder->GetPanel(), nullptr);
  ocean.Destroy();
  EXPECT_EQ(holder->GetPanel(), nullptr);
}

// A dialog whose pages do not come up.
class CPagelessDialog : public CQSEnvironmentDlg {
 protected:
  BOOL CreatePage(CQSEnvironmentDlgChild&, int) override { return FALSE; }
};

TEST_F(OptionsDialogTest, ThePageThatCannotBeMadeLeavesTheDialogShown) {
  CPagelessDialog dialog;
  ASSERT_TRUE(dialog.Create(nullptr));
  dialog.ShowWindow(DXSW_SHOW);
  Click(dialog, 12004);
  EXPECT_TRUE(dialog.IsVisible());
  EXPECT_EQ(dialog.GetOpenPage(), nullptr);
  // Cancel hides and reports; nothing is applied.
  Click(dialog, 12001);
  EXPECT_FALSE(dialog.IsVisible());
  EXPECT_TRUE(dialog.IsCancelled());
  EXPECT_FALSE(dialog.IsOk());
  EXPECT_TRUE(host.saved.empty());
}

namespace {

// Presses and releases the left button over the middle of a child window,
// as the frame hands the mouse to the window manager, then lets the
// manager deliver the posted commands.
void ClickOn(CDxWindowManager* manager, CDxWindow* window) {
  ASSERT_NE(window, nullptr);
  RECT r;
  window->GetWindowRectScreen(r);
  const POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  manager->OnMouseMove(0, at);
  manager->OnLButtonDown(MK_LBUTTON, at);
  manager->OnLButtonUp(0, at);
  manager->OnFrame();
}

}  // namespace

TEST_F(OptionsDialogTest, TheStartWindowServiceLeadsThroughTheDialog) {
  CUiService service;
  // The first start button opens the restricted dialog; its OK starts.
  ASSERT_TRUE(service.OpenOptions(1));
  CQSEnvironmentDlg* dialog = service.GetOptionsDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->IsVisible());
  ClickOn(manager, dialog->GetChildById(12000));
  EXPECT_EQ(service.GetOptionsDecision(), 1);
  EXPECT_EQ(host.saved, (std::vector<std::string>{"window", "sound"}));
  service.CloseOptions();

  // The second opens the full dialog: the graphics page, a new shadow
  // setting, the page's OK and the dialog's OK write "render_d".
  host.saved.clear();
  ASSERT_TRUE(service.OpenOptions(0));
  dialog = service.GetOptionsDialog();
  const int shadow = dialog->GetSettings().shadow;
  ClickOn(manager, dialog->GetChildById(12005));
  CQSEnvironmentGraphicDlg& page = dialog->GetGraphicPage();
  ASSERT_TRUE(page.IsVisible());
  page.OnCommand(40000 + 70 + (1 - shadow), DXBN_CLICKED, 0);
  ClickOn(manager, page.GetChildById(12000));
  EXPECT_FALSE(page.IsLinked());
  ASSERT_TRUE(dialog->IsVisible());
  ClickOn(manager, dialog->GetChildById(12000));
  EXPECT_EQ(service.GetOptionsDecision(), 1);
  EXPECT_EQ(GetRenderSettings().GetProfile().shadow, 1 - shadow);
  EXPECT_EQ(host.saved, (std::vector<std::string>{"window", "sound", "render_d"}));
  // Cancel instead: decision 2.
  ASSERT_TRUE(service.OpenOptions(0));
  dialog = service.GetOptionsDialog();
  dialog->Close(1);
  EXPECT_EQ(service.GetOptionsDecision(), 2);
  service.CloseOptions();
}

namespace {

// The points of a script's `click X Y` lines, in order.
std::vector<POINT> ScriptClicks(const std::filesystem::path& path) {
  std::vector<POINT> clicks;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string command;
    POINT at{};
    if (words >> command >> at.x >> at.y && command == "click") clicks.push_back(at);
  }
  return clicks;
}

std::string Describe(CDxWindow* window) {
  if (window == nullptr) return "no window";
  RECT r;
  window->GetWindowRectScreen(r);
  std::ostringstream text;
  text << "window " << window->GetId() << " at (" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom
       << ")";
  return text.str();
}

// Clicks at `at` through the window manager, as the frame hands it the
// mouse, after checking that `expected` is the window there.
void ClickAt(CDxWindowManager* manager, POINT at, CDxWindow* expected) {
  ASSERT_NE(expected, nullptr);
  CDxWindow* hit = manager->WindowFromPoint(at);
  ASSERT_EQ(hit, expected) << "the click at (" << at.x << ", " << at.y << ") finds " << Describe(hit) << " instead of "
                           << Describe(expected);
  manager->OnMouseMove(0, at);
  manager->OnLButtonDown(MK_LBUTTON, at);
  manager->OnLButtonUp(0, at);
  manager->OnFrame();
}

// The demo common and start-up pictures in the graphic manager's slots 0 and
// 1, where the buttons take their sizes from.
class UnattendedRunTest : public OptionsDialogTest {
 protected:
  void SetUp() override {
    OptionsDialogTest::SetUp();
    if (shared == nullptr || HasFatalFailure()) return;
    graphics = std::make_unique<CGraphicManager>();
    graphics->SetSize(2);
    const datagen::GraphicSet demo[2] = {datagen::DemoCommonGraphics(), datagen::DemoStartupGraphics()};
    for (UINT slot = 0; slot < 2; ++slot) {
      auto* set = new CQSGraphic;
      ASSERT_TRUE(graphics->SetGraphicAt(slot, set));
      const UINT textures = static_cast<UINT>(demo[slot].textures.size());
      ASSERT_TRUE(set->AllocateTextures(textures));
      const datagen::Bytes data = datagen::BuildGraphicSetData(demo[slot]);
      ASSERT_TRUE(set->LoadSetData(shared->device, data.data(), static_cast<DWORD>(data.size()), 0, textures));
    }
    // The program's option controls, and the end-to-end runs' profile: low
    // settings, no shadows.
    SetOptionControlFactory(GetToolkitOptionControls());
    GetRenderSettings().GetProfile().shadow = 0;
  }
  void TearDown() override {
    graphics.reset();
    OptionsDialogTest::TearDown();
  }
  std::unique_ptr<CGraphicManager> graphics;
};

}  // namespace

// The unattended `make run` script's clicks on the 800 x 600 screen: the
// first start button, then the OK of the dialog it opens (which leads on to
// the tour); after the whole tour, yes to the Esc question and the start
// window's third button, which ends the program.
TEST_F(UnattendedRunTest, TheMakeRunClicksHitTheFirstStartButtonOkYesAndQuit) {
  const std::vector<POINT> clicks = ScriptClicks(std::filesystem::path(QSB_SOURCE_DIR) / "scripts/headless-run.txt");
  ASSERT_EQ(clicks.size(), 4u);
  CUiService service;
  ASSERT_TRUE(service.Create(Rect(0, 0, 800, 600)));
  service.Show();
  ClickAt(manager, clicks[0], service.GetStartWindow().GetChildById(12000));
  EXPECT_EQ(service.GetResult(), 0);
  // The start scene opens the restricted dialog for the first button.
  ASSERT_TRUE(service.OpenOptions(1));
  ClickAt(manager, clicks[1], service.GetOptionsDialog()->GetChildById(12000));
  EXPECT_EQ(service.GetOptionsDecision(), 1);
  service.CloseOptions();
  service.Close();
  // In the tour, Esc opens the question whether to return to the title
  // screen (text 2032): yes; then the start window's third button.
  int answer = 0;
  ASSERT_TRUE(service.OpenQuestion(2032, [&answer](int a) { answer = a; }));
  ClickAt(manager, clicks[2], service.GetQuestionWindow().GetChildById(kMessageYesId));
  EXPECT_EQ(answer, 1);
  ASSERT_TRUE(service.Create(Rect(0, 0, 800, 600)));
  service.Show();
  ClickAt(manager, clicks[3], service.GetStartWindow().GetChildById(12002));
  EXPECT_EQ(service.GetResult(), 2);
  service.Close();
}

// The end-to-end options run's clicks: the second start button, the
// graphics button of the full dialog, the other shadow choice, the page's
// OK and the dialog's OK, which saves "render_d"; then, in the tour, yes to
// the Esc question and the start window's third button.
TEST_F(UnattendedRunTest, TheOptionsRunClicksChangeTheShadowSetting) {
  const std::vector<POINT> clicks =
      ScriptClicks(std::filesystem::path(QSB_SOURCE_DIR) / "app/program/tests/options-run.txt");
  ASSERT_EQ(clicks.size(), 7u);
  CUiService service;
  ASSERT_TRUE(service.Create(Rect(0, 0, 800, 600)));
  service.Show();
  ClickAt(manager, clicks[0], service.GetStartWindow().GetChildById(12001));
  EXPECT_EQ(service.GetResult(), 1);
  ASSERT_TRUE(service.OpenOptions(0));
  CQSEnvironmentDlg* dialog = service.GetOptionsDialog();
  ClickAt(manager, clicks[1], dialog->GetChildById(12005));
  CQSEnvironmentGraphicDlg& page = dialog->GetGraphicPage();
  ASSERT_TRUE(page.IsVisible());
  ClickAt(manager, clicks[2], page.GetChildById(40000 + 70 + 1));
  ClickAt(manager, clicks[3], page.GetChildById(12000));
  ClickAt(manager, clicks[4], dialog->GetChildById(12000));
  EXPECT_EQ(service.GetOptionsDecision(), 1);
  EXPECT_EQ(GetRenderSettings().GetProfile().shadow, 1);
  EXPECT_EQ(host.saved, (std::vector<std::string>{"window", "sound", "render_d"}));
  service.CloseOptions();
  service.Close();
  // In the tour, Esc opens the question whether to return to the title
  // screen (text 2032): yes; then the start window's third button.
  int answer = 0;
  ASSERT_TRUE(service.OpenQuestion(2032, [&answer](int a) { answer = a; }));
  ClickAt(manager, clicks[5], service.GetQuestionWindow().GetChildById(kMessageYesId));
  EXPECT_EQ(answer, 1);
  ASSERT_TRUE(service.Create(Rect(0, 0, 800, 600)));
  service.Show();
  ClickAt(manager, clicks[6], service.GetStartWindow().GetChildById(12002));
  EXPECT_EQ(service.GetResult(), 2);
  service.Close();
}

}  // namespace command_window_tests
