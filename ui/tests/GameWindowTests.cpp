// The game windows and buttons: brush state bits, captions, press sounds,
// placement, the message windows' sizes and input, the scene kinds'
// callbacks, the start window and the UI service's warning and start-window
// operations.
#include <gtest/gtest.h>

#include <memory>

#include "core/FormatMessageMap.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "render/QSDrawLink.h"
#include "tools/datagen/MessageTableWriter.h"
#include "ui/ComboBox.h"
#include "ui/DetailInfo.h"
#include "ui/EnvironmentDlg.h"
#include "ui/ImageFont.h"
#include "ui/MessageWindow.h"
#include "ui/NeonWindow.h"
#include "ui/QSBaseWindow.h"
#include "ui/ScrollBar.h"
#include "ui/StartupWindow.h"
#include "ui/UiService.h"
#include "ui/WarningMessageManager.h"
#include "ui/WindowBrush.h"
#include "ui/tests/TextDeviceSupport.h"
#include "ui/tests/TextTestSupport.h"
#include "ui/tests/UiTestSupport.h"

using namespace uitest;

namespace {

// The Windows virtual-key code for Enter; the input table hands it straight to the window's
// OnKeyDown rather than routing it through the manager.
constexpr UINT kVkEnter = 13;
// Escape goes through the manager's OnKeyDown in the input table, so it reaches the window only by
// the manager's own routing and not by a direct call.
constexpr UINT kEscape = 27;

// Sound ids are collected in a global vector because the recorder is a plain function pointer that
// cannot capture a fixture. SetUp and each table case clear it, so a comparison sees only the
// sounds from the step under test.
std::vector<int> g_sounds;
// Appends each id in call order, so the expectations compare the whole sequence: an extra or
// repeated sound fails as surely as a missing one.
void RecordSound(int id) {
  g_sounds.push_back(id);
}

// The window manager on 800 x 600, the fixture font, the demo message texts
// and a sound recorder.
class GameWindowTest : public UiTest {
 protected:
  // The order matters: the base fixture first, then the fixture font loaded into the rasterizer
  // singleton, then the message table installed as the application map with the previous map
  // saved, then the sound recorder. Widths and texts asserted later depend on this font and table.
  void SetUp() override {
    UiTest::SetUp();
    // Every width expectation below, such as 8 pixels per letter and 16 pixels of height, comes
    // from the fixture glyphs built here, not from a real font.
    const datagen::Bytes font = datagen::BuildImageFontData(FixtureGlyphs());
    ASSERT_TRUE(CTextRasterizer::GetInstance()->LoadImageFontData(font.data(), static_cast<DWORD>(font.size())));
    const datagen::Bytes content = datagen::BuildMessageTableContent(datagen::DemoMessages());
    // The table is loaded into the fixture's own map, which must outlive its use as the
    // application map; TearDown swaps the saved map back before the member goes away.
    ASSERT_TRUE(m_map.LoadFromMemory(content.data(), static_cast<DWORD>(content.size())));
    // Saved so that TearDown can restore whatever map was installed before, even a null one.
    m_previousMap = CFormatMessageMap::GetApplicationMap();
    CFormatMessageMap::SetApplicationMap(&m_map);
    g_sounds.clear();
    SetUiSoundRecorder(&RecordSound);
  }
  // Runs SetUp in reverse. The recorder is removed first so that windows destroyed in the base
  // teardown cannot push ids into g_sounds. The rasterizer is destroyed last because it is a
  // singleton that outlives this fixture and would otherwise keep the fixture font for the next
  // test.
  void TearDown() override {
    SetUiSoundRecorder(nullptr);
    UiTest::TearDown();
    CFormatMessageMap::SetApplicationMap(m_previousMap);
    CTextRasterizer::GetInstance()->Destroy();
  }
  // Measures the text with the same rasterizer the windows use, so layout expectations are written
  // as offsets from the measured width rather than as fixed pixel counts. It returns right minus
  // left of the rectangle MeasureText fills.
  int TextWidth(const WCHAR* text) {
    RECT r{};
    CTextRasterizer::GetInstance()->MeasureText(text, &r, -1, 0, 0);
    return r.right - r.left;
  }

 private:
  // Owned by the fixture and installed as the application map only between SetUp and TearDown.
  CFormatMessageMap m_map;
  CFormatMessageMap* m_previousMap = nullptr;
};

// With the glyph cache on the shared stand-in device, so that texts have
// their laid-out size.
class GameWindowTextTest : public GameWindowTest {
 protected:
  // The shared device is looked up before anything else; when it is missing the reason goes to
  // QSB_MISSING. The render device is set before the font cache is created because Create is
  // called here without a device argument.
  void SetUp() override {
    std::string why;
    shared = GetSharedDevice(why);
    if (shared == nullptr) QSB_MISSING(why);
    GameWindowTest::SetUp();
    SetRenderDevice(shared->device);
    ASSERT_TRUE(GetFontCache()->Create());
  }
  // With no shared device none of this fixture's teardown runs, the base teardown included.
  void TearDown() override {
    if (shared == nullptr) return;
    // The cache is destroyed while the render device is still set, which reverses the order of
    // SetUp.
    GetFontCache()->Destroy();
    SetRenderDevice(nullptr);
    GameWindowTest::TearDown();
  }
  // The device shared across tests; the fixture only points at it and never releases it.
  SharedDevice* shared = nullptr;
};

// Width of a rectangle in pixels; right minus left.
int Width(const RECT& r) {
  return r.right - r.left;
}

}  // namespace

// --- buttons --------------------------------------------------------------------------------

TEST_F(GameWindowTest, ButtonStateChangesSetTheBrushBitsAndTheLook) {
  // A probe top-level window gives each button a parent to be created in.
  CProbeWindow* top = TopLevel("top", Rect(100, 100, 300, 300));
  // One state change per row: act performs the calls, bits is the brush state expected afterwards
  // and look is the look index the brush reports.
  struct Case {
    const char* name;
    std::function<void(CQSButton&)> act;
    DWORD bits;
    int look;
  };
  // Pairs that undo each other end at bits 0 and look 0. Disabled wins the look over hot, so
  // "disabled and hot" keeps both bits but shows look 3. A checked button stays checked through a
  // push and release.
  const Case cases[] = {
      {"pushed", [](CQSButton& b) { b.ShowPushed(); }, BRS_PUSHED, 1},
      {"pushed then released", [](CQSButton& b) { b.ShowPushed(), b.ShowReleased(); }, 0, 0},
      {"checked", [](CQSButton& b) { b.SetCheck(TRUE); }, BRS_CHECKED, 1},
      {"unchecked again", [](CQSButton& b) { b.SetCheck(TRUE), b.SetCheck(FALSE); }, 0, 0},
      {"hot", [](CQSButton& b) { b.OnMouseEnter(); }, BRS_HOT, 2},
      {"hot then left", [](CQSButton& b) { b.OnMouseEnter(), b.OnMouseLeave(); }, 0, 0},
      {"focus", [](CQSButton& b) { b.OnSetFocus(); }, BRS_FOCUS, 4},
      {"disabled", [](CQSButton& b) { b.EnableWindow(FALSE); }, BRS_DISABLED, 3},
      {"disabled and hot", [](CQSButton& b) { b.EnableWindow(FALSE), b.OnMouseEnter(); }, BRS_DISABLED | BRS_HOT, 3},
      {"checked keeps through a release", [](CQSButton& b) { b.SetCheck(TRUE), b.ShowPushed(), b.ShowReleased(); },
       BRS_CHECKED, 1},
  };
  // A fresh button per case, so no state carries from one row to the next.
  for (const Case& c : cases) {
    CQSButton button;
    // Created as a toggle button, so SetCheck has an effect.
    ASSERT_TRUE(button.Create(u"OK", Rect(10, 10, 90, 40), DXBS_TOGGLE, 5, top, 0xFFFFFFFF)) << c.name;
    ASSERT_NE(button.GetBrush(), nullptr) << c.name;
    c.act(button);
    // The exact state is compared, so a stray bit left by an earlier call also fails the row.
    EXPECT_EQ(button.GetBrush()->GetState(), c.bits) << c.name;
    EXPECT_EQ(button.GetBrush()->GetLook(), c.look) << c.name;
  }
}

// The disabled caption colour halves each colour channel and keeps alpha: 0x80FF0102 becomes
// 0x807F0001, since 0xFF / 2 = 0x7F, 0x01 / 2 = 0 and 0x02 / 2 = 1.
TEST_F(GameWindowTextTest, ADisabledButtonRedrawsItsCaptionInTheHalvedColour) {
  CProbeWindow* top = TopLevel("top", Rect(100, 100, 300, 300));
  CQSButton button;
  ASSERT_TRUE(button.Create(u"OK", Rect(10, 10, 90, 40), 0, 5, top, 0xFFFFFFFF));
  // For the white caption colour given to Create this is 0xFF7F7F7F.
  EXPECT_EQ(button.GetDisabledTextColour(), 0xFF7F7F7Fu);
  EXPECT_EQ(CQSButton::DisabledColour(0x80FF0102), 0x807F0001u);
  ASSERT_NE(button.GetTextPrimitive(), nullptr);
  EXPECT_EQ(button.GetTextPrimitive()->GetColor(), 0xFFFFFFFFu);
  // Disabling swaps the text primitive's colour to the halved one, and enabling again restores the
  // caption colour. The primitive must still exist after the change.
  button.EnableWindow(FALSE);
  ASSERT_NE(button.GetTextPrimitive(), nullptr);
  EXPECT_EQ(button.GetTextPrimitive()->GetColor(), 0xFF7F7F7Fu);
  button.EnableWindow(TRUE);
  EXPECT_EQ(button.GetTextPrimitive()->GetColor(), 0xFFFFFFFFu);
}

// Each row places a caption in a 30-pixel-high button and checks where its text primitive starts.
TEST_F(GameWindowTextTest, CaptionsAreLaidOutLeftRightCentredOrOverhanging) {
  CProbeWindow* top = TopLevel("top", Rect(100, 100, 500, 300));
  // "ab" is 16 wide and 16 high in the fixture font; the buttons are 30 high.
  struct Case {
    const char* name;
    const WCHAR* text;
    DWORD style;
    int width;
    int x;
  };
  // Worked positions: left leaves 8 pixels; right gives 100 - 16 - 8 = 76; centred gives (100 -
  // 16) / 2 = 42; "abcdefgh" is 64 wide in a 40-wide button, so (40 - 64) / 2 = -12 and the text
  // overhangs on both sides.
  const Case cases[] = {
      {"left", u"ab", DXBS_TEXTLEFT, 100, 8},
      {"right", u"ab", DXBS_TEXTRIGHT, 100, 100 - 16 - 8},
      {"centred", u"ab", 0, 100, 42},
      {"too wide", u"abcdefgh", 0, 40, -12},
  };
  for (const Case& c : cases) {
    CQSButton button;
    ASSERT_TRUE(button.Create(c.text, Rect(0, 0, c.width, 30), c.style, 1, top, 0xFFFFFFFF)) << c.name;
    ASSERT_NE(button.GetTextPrimitive(), nullptr) << c.name;
    const RECT& r = button.GetTextPrimitive()->GetRect();
    EXPECT_EQ(r.left, c.x) << c.name;
    // The caption sits at 40% of the free height, in integer arithmetic: (30 - 16) * 4 / 10 = 56 /
    // 10 = 5.
    EXPECT_EQ(r.top, (30 - 16) * 4 / 10) << c.name;
  }
  // No caption, no text primitive; a later text creates it.
  CQSButton empty;
  // An empty caption creates no text primitive at all; SetText creates one later.
  ASSERT_TRUE(empty.Create(u"", Rect(0, 0, 60, 30), 0, 2, top, 0xFFFFFFFF));
  EXPECT_EQ(empty.GetTextPrimitive(), nullptr);
  empty.SetText(u"ab");
  EXPECT_NE(empty.GetTextPrimitive(), nullptr);
}

// The press sound follows the style bits: none gives 1536, each bit alone its own id, and with
// both bits set the result matches DXBS_PRESSSOUND1 alone.
TEST_F(GameWindowTest, PressSoundsFollowTheStyle) {
  CProbeWindow* top = TopLevel("top", Rect(100, 100, 300, 300));
  const std::pair<DWORD, int> cases[] = {
      {0, 1536}, {DXBS_PRESSSOUND1, 1557}, {DXBS_PRESSSOUND2, 1556}, {DXBS_PRESSSOUND1 | DXBS_PRESSSOUND2, 1557}};
  for (const auto& [style, sound] : cases) {
    g_sounds.clear();
    CQSButton button;
    ASSERT_TRUE(button.Create(u"x", Rect(0, 0, 40, 20), style, 1, top, 0xFFFFFFFF));
    button.PressDown();
    // Exactly one sound per press; PressDown also leaves the pushed bit set, which the next line
    // checks.
    EXPECT_EQ(g_sounds, std::vector<int>{sound}) << std::hex << style;
    EXPECT_NE(button.GetBrush()->GetState() & BRS_PUSHED, 0u);
  }
}

// The lamp primitive exists from creation, but it is shown only while the button is pushed or
// checked.
TEST_F(GameWindowTest, TheLampShowsWhilePushedOrChecked) {
  CProbeWindow* top = TopLevel("top", Rect(100, 100, 300, 300));
  CStillShadowLampButton button;
  ASSERT_TRUE(button.Create(10, 10, 0, 1, top, SStillImageRef{0, 0, 5}, -1));
  ASSERT_NE(button.GetLamp(), nullptr);
  EXPECT_FALSE(button.IsLampShown());
  button.ShowPushed();
  EXPECT_TRUE(button.IsLampShown());
  // The lamp is placed relative to the image brush: 2 pixels further left and 4 pixels further
  // down at the bottom.
  const RECT image = button.GetBrush()->GetRect();
  const RECT& lamp = button.GetLamp()->GetRect();
  EXPECT_EQ(lamp.left, image.left - 2);
  EXPECT_EQ(lamp.bottom, image.bottom + 4);
  button.ShowReleased();
  EXPECT_FALSE(button.IsLampShown());
  // OnChecked and OnUnchecked drive the lamp the same way as a push and release.
  button.OnChecked();
  EXPECT_TRUE(button.IsLampShown());
  button.OnUnchecked();
  EXPECT_FALSE(button.IsLampShown());
}

// --- placement -----------------------------------------------------------------------------

TEST_F(GameWindowTest, PlacementFunctions) {
  // The off-screen window spans x 760 to 860 and crosses the 800-pixel right edge of the screen.
  CProbeWindow* top = TopLevel("top", Rect(700, 100, 800, 300));  // client 100 x 200
  CProbeWindow* offScreen = TopLevel("off", Rect(760, 200, 860, 400));
  using Place = void (*)(RECT&, BOOL, const CDxWindow*);
  // Each row applies a placement function to a 50 x 50 rectangle, inside the window's client area
  // or on the screen, and gives the expected result.
  struct Case {
    const char* name;
    Place place;
    BOOL client;
    const CDxWindow* window;
    RECT expected;
  };
  // Worked values: the client area is 100 x 200, so centring gives (25, 75). The 800 x 600 screen
  // gives (375, 275). The window rectangle 700..800 by 100..300 has its centre at (750, 200),
  // giving (725, 175). The off-screen window's centre (810, 300) would give 785..835, which is
  // pulled back to end at 800.
  const Case cases[] = {
      {"centre in client", &CenterRect, TRUE, top, Rect(25, 75, 75, 125)},
      {"centre on the screen", &CenterRect, FALSE, nullptr, Rect(375, 275, 425, 325)},
      // Centred on the window rectangle on the screen.
      {"centre on a window", &CenterRect, FALSE, top, Rect(725, 175, 775, 225)},
      {"top left", &PlaceTopLeft, TRUE, top, Rect(0, 0, 50, 50)},
      {"top right", &PlaceTopRight, TRUE, top, Rect(50, 0, 100, 50)},
      {"bottom left", &PlaceBottomLeft, TRUE, top, Rect(0, 150, 50, 200)},
      {"bottom right", &PlaceBottomRight, TRUE, top, Rect(50, 150, 100, 200)},
      {"bottom right of the screen", &PlaceBottomRight, FALSE, nullptr, Rect(750, 550, 800, 600)},
      // Centred on a window wider than the screen's right part: pulled back.
      {"centre on a window off the screen", &CenterRect, FALSE, offScreen, Rect(750, 275, 800, 325)},
  };
  for (const Case& c : cases) {
    // The placement functions change the rectangle in place, so it is reset for every row.
    RECT r = Rect(0, 0, 50, 50);
    c.place(r, c.client, c.window);
    EXPECT_EQ(r.left, c.expected.left) << c.name;
    EXPECT_EQ(r.top, c.expected.top) << c.name;
    EXPECT_EQ(r.right, c.expected.right) << c.name;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
  }
  // FitRectInto leaves an axis alone where the rectangle is not smaller.
  RECT wide = Rect(-50, 590, 900, 620);
  // The rectangle is 950 wide, not smaller than 800, so x is left alone. It is 30 high, smaller
  // than 600, so it moves from top 590 to 570 and ends exactly at the bottom edge.
  FitRectInto(wide, Rect(0, 0, 800, 600));
  EXPECT_EQ(wide.left, -50);
  EXPECT_EQ(wide.top, 570);
}

TEST_F(GameWindowTest, RadioAndCheckButtonsNameTheirElements) {
  CQSBaseWindow window;
  ASSERT_TRUE(window.Create(Rect(0, 0, 200, 200), DXWK_TOPLEVEL, 0, 1, nullptr));
  // The base window creates and owns both buttons; each gets a fixed set of five element ids
  // chosen by its kind.
  CTextureButton* radio = window.CreateRadioButton(POINT{4, 4}, DXBS_RADIO | DXBS_NOTABSTOP, 40000, &window);
  CTextureButton* check = window.CreateCheckButton(POINT{4, 30}, DXBS_TOGGLE, 12002, &window);
  const DWORD radioIds[5] = {134, 133, 134, 135, 134};
  const DWORD checkIds[5] = {130, 131, 130, 132, 130};
  // Indices 0, 2 and 4 hold the same id for each kind; only indices 1 and 3 differ.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(radio->GetIds()[i], radioIds[i]);
    EXPECT_EQ(check->GetIds()[i], checkIds[i]);
  }
  EXPECT_EQ(window.GetOwnedButtonCount(), 2);
  // A child button is visible unless its window is hidden.
  EXPECT_TRUE(radio->IsVisible() || !window.IsVisible());
  // Destroying the window deletes its buttons (ASan checks the rest).
  window.Destroy();
  EXPECT_EQ(window.GetOwnedButtonCount(), 0);
  EXPECT_EQ(window.GetClientLink(), nullptr);
}

// Each game window takes the next detail-info key at creation, so two windows created in a row get
// consecutive keys. Destroy resets the key to 0 and drops the window brush.
TEST_F(GameWindowTest, GameWindowsTakeDetailKeysAndDropThemOnDestroy) {
  CQSBaseWindow a, b;
  ASSERT_TRUE(a.Create(Rect(0, 0, 50, 50), DXWK_TOPLEVEL, 0, 1, nullptr));
  ASSERT_TRUE(b.Create(Rect(0, 0, 50, 50), DXWK_TOPLEVEL, 0, 2, nullptr));
  EXPECT_NE(a.GetDetailInfoKey(), 0u);
  EXPECT_EQ(b.GetDetailInfoKey(), a.GetDetailInfoKey() + 1);
  ASSERT_NE(a.GetWindowBrush(), nullptr);
  a.Destroy();
  EXPECT_EQ(a.GetDetailInfoKey(), 0u);
  EXPECT_EQ(a.GetWindowBrush(), nullptr);
}

// --- helpers -------------------------------------------------------------------------------

TEST(UiHelpersTest, SoundTableColourAndPulse) {
  // Types 0 to 7 map to fixed sound ids. Both 8 and -1 give 0xFFFF, so values outside the table on
  // either side give that same result.
  const std::pair<int, int> sounds[] = {{0, 1536}, {1, 1538}, {2, 1539}, {3, 1540},   {4, 1541},
                                        {5, 1559}, {6, 1550}, {7, 1560}, {8, 0xFFFF}, {-1, 0xFFFF}};
  for (const auto& [type, id] : sounds) EXPECT_EQ(GetUiSoundId(type), id) << type;
  // Alpha is dropped and the red and blue bytes swap places: 0xAA112233 becomes 0x00332211.
  EXPECT_EQ(D3DColorToColorRef(0xAA112233), 0x00332211u);
  EXPECT_EQ(D3DColorToColorRef(0xFF0000FF), 0x00FF0000u);
  // The pulse is 0 at 0 ms, peaks at 255 at 500 ms, falls back to 0 at 1000 ms and repeats, as
  // 1500 ms giving 255 again shows. 250 ms gives 180 and 999 ms gives 4.
  const std::pair<DWORD, int> pulses[] = {{0, 0}, {500, 255}, {1000, 0}, {1500, 255}, {250, 180}, {999, 4}};
  for (const auto& [ms, value] : pulses) EXPECT_EQ(GetNeonPulseAt(ms), value) << ms;
}

TEST_F(GameWindowTest, ToggleAndTriStateTexts) {
  EXPECT_EQ(std::u16string(GetToggleText(FALSE)), u"Off");
  EXPECT_EQ(std::u16string(GetToggleText(TRUE)), u"On");
  EXPECT_EQ(std::u16string(GetTriStateText(0)), u"On");
  EXPECT_EQ(std::u16string(GetTriStateText(1)), u"Partly");
  EXPECT_EQ(std::u16string(GetTriStateText(7)), u"Full");
}

// --- message windows ------------------------------------------------------------------------

TEST_F(GameWindowTextTest, MessageWindowSizes) {
  {
    // The message window has a minimum width: "word" is only 32 pixels, yet the window is 128
    // wide. The height is the text extent plus 32.
    CMessageWindow w;
    ASSERT_TRUE(w.Create(1, nullptr, u"word"));
    EXPECT_EQ(Width(w.GetWindowRect()), 128);
    EXPECT_EQ(w.GetWindowRect().bottom - w.GetWindowRect().top, w.GetTextExtent().bottom + 32);
    EXPECT_GE(w.GetTextExtent().bottom, 16);
    ASSERT_NE(w.GetTextPrimitive(), nullptr);
    // Client area 112 wide: the text centred, 8 below the client top.
    EXPECT_EQ(w.GetTextPrimitive()->GetRect().left, (112 - TextWidth(u"word")) / 2);
    EXPECT_EQ(w.GetTextPrimitive()->GetRect().top, 8);
  }
  {
    // 25 letters of 8 pixels: 200 wide.
    CMessageWindow w;
    ASSERT_TRUE(w.Create(1, nullptr, u"abcdefghijklmnopqrstuvwxy"));
    // 25 letters are 200 pixels, plus 32 gives 232, which passes the 128 minimum.
    EXPECT_EQ(Width(w.GetWindowRect()), 232);
  }
  {
    CYesNoWindow w;
    ASSERT_TRUE(w.Create(1, nullptr, u"a"));
    // The yes/no window starts from a wider minimum of 136 and adds 24 pixels of height for its
    // button row.
    EXPECT_EQ(Width(w.GetWindowRect()), 136);
    EXPECT_EQ(w.GetWindowRect().bottom - w.GetWindowRect().top, w.GetTextExtent().bottom + 32 + 24);
    EXPECT_TRUE(w.HasButtons());
  }
  {
    CConfirmWindow w;
    // The last argument selects the button kind; 9 gives kind 2. The window is 128 wide and
    // centred on the 800-pixel screen, so its left edge is (800 - 128) / 2 = 336.
    ASSERT_TRUE(w.Create(1, nullptr, u"a", 9));
    EXPECT_EQ(w.GetButtonKind(), 2);
    EXPECT_EQ(w.GetWindowRect().bottom - w.GetWindowRect().top, w.GetTextExtent().bottom + 32 + 24);
    // Centred on the screen.
    EXPECT_EQ(w.GetWindowRect().left, (800 - 128) / 2);
  }
  // Long texts wrap at 240 pixels.
  CMessageWindow wrapped;
  // Five 64-pixel words with spaces are wider than 240, so the text wraps: the window stays within
  // 240 + 32 and the text extent grows past one line.
  ASSERT_TRUE(wrapped.Create(1, nullptr, u"abcdefgh abcdefgh abcdefgh abcdefgh abcdefgh"));
  EXPECT_LE(Width(wrapped.GetWindowRect()), 240 + 32);
  EXPECT_GT(wrapped.GetTextExtent().bottom, 16);
}

// Each row: the window class, the input, and what the parent receives, the
// callback reports and the sounds played.
TEST_F(GameWindowTest, MessageWindowInputTable) {
  // The first three kinds are parented windows that post commands to their parent. The scene kinds
  // are created without a parent and report through a callback instead.
  enum Kind { kMessage, kConfirm, kYesNo, kMessageScene, kConfirmScene, kError, kYesNoScene };
  enum Input { kEnterKey, kEscapeKey, kRightClick, kOkOrYes, kNo, kOtherKey, kLeftClick };
  // commands are the lines the parent logs, answer is what the callback reported and destroyed
  // tells whether the window unlinked itself after the input.
  struct Case {
    const char* name;
    Kind kind;
    Input input;
    std::vector<std::string> commands;  // posted to the parent
    std::string answer;                 // the scene callback's report ("" none)
    std::vector<int> sounds;
    bool destroyed;
  };
  // Parented windows post command 7 and stay linked; the yes/no window posts 1 as its second value
  // for escape and for No. Scene windows post nothing, call the callback with user value 9 and
  // unlink. Escape always plays 1537. Enter plays 1536 except in the plain message window. Confirm
  // kinds ignore other keys and clicks beside the button.
  const Case cases[] = {
      {"message enter", kMessage, kEnterKey, {"parent:Command 7,0,0"}, "", {}, false},
      {"message escape", kMessage, kEscapeKey, {"parent:Command 7,0,0"}, "", {1537}, false},
      {"message left click", kMessage, kLeftClick, {"parent:Command 7,0,0"}, "", {}, false},
      {"confirm enter", kConfirm, kEnterKey, {"parent:Command 7,0,0"}, "", {1536}, false},
      {"confirm escape", kConfirm, kEscapeKey, {"parent:Command 7,0,0"}, "", {1537}, false},
      {"confirm button", kConfirm, kOkOrYes, {"parent:Command 7,0,0"}, "", {}, false},
      {"confirm other key", kConfirm, kOtherKey, {}, "", {}, false},
      {"confirm click beside the button", kConfirm, kLeftClick, {}, "", {}, false},
      {"yes/no enter", kYesNo, kEnterKey, {"parent:Command 7,0,0"}, "", {1536}, false},
      {"yes/no escape", kYesNo, kEscapeKey, {"parent:Command 7,1,0"}, "", {1537}, false},
      {"yes/no yes", kYesNo, kOkOrYes, {"parent:Command 7,0,0"}, "", {}, false},
      {"yes/no no", kYesNo, kNo, {"parent:Command 7,1,0"}, "", {}, false},
      {"message scene key", kMessageScene, kOtherKey, {}, "user 9", {}, true},
      {"message scene escape", kMessageScene, kEscapeKey, {}, "user 9", {1537}, true},
      {"message scene click", kMessageScene, kLeftClick, {}, "user 9", {}, true},
      {"confirm scene enter", kConfirmScene, kEnterKey, {}, "user 9", {1536}, true},
      {"confirm scene escape", kConfirmScene, kEscapeKey, {}, "user 9", {1537}, true},
      {"confirm scene button", kConfirmScene, kOkOrYes, {}, "user 9", {}, true},
      {"confirm scene other key", kConfirmScene, kOtherKey, {}, "", {}, false},
      {"error enter", kError, kEnterKey, {}, "user 9", {1536}, true},
      {"error right click", kError, kRightClick, {}, "user 9", {1537}, true},
      {"yes/no scene enter", kYesNoScene, kEnterKey, {}, "answer 1 user 9", {1536}, true},
      {"yes/no scene escape", kYesNoScene, kEscapeKey, {}, "answer 0 user 9", {1537}, true},
      {"yes/no scene yes", kYesNoScene, kOkOrYes, {}, "answer 1 user 9", {}, true},
      {"yes/no scene no", kYesNoScene, kNo, {}, "answer 0 user 9", {}, true},
  };
  // Each row clears the log and sounds and gets a fresh parent, so a window from an earlier row
  // cannot answer.
  for (const Case& c : cases) {
    log.clear();
    g_sounds.clear();
    // The parent covers the whole screen and is shown, so the window and the click point lie
    // within it.
    CProbeWindow* parent = TopLevel("parent", Rect(0, 0, 800, 600));
    parent->ShowWindow(DXSW_SHOW);
    std::string answer;
    std::unique_ptr<CMessageWindow> window;
    // Both callbacks write into the same string, so a row expects either the user-value form, the
    // answer form or nothing at all.
    auto onMessage = [&answer](int user) { answer = "user " + std::to_string(user); };
    auto onAnswer = [&answer](int a, int user) {
      answer = "answer " + std::to_string(a) + " user " + std::to_string(user);
    };
    BOOL created = FALSE;
    // Parented windows take id 7 and the parent. Scene windows take no parent, a callback and user
    // value 9. The confirm scene window takes no extra button-kind argument.
    switch (c.kind) {
      case kMessage:
        window = std::make_unique<CMessageWindow>();
        created = window->Create(7, parent, u"text");
        break;
      case kConfirm: {
        auto w = std::make_unique<CConfirmWindow>();
        created = w->Create(7, parent, u"text", 0);
        window = std::move(w);
        break;
      }
      case kYesNo: {
        auto w = std::make_unique<CYesNoWindow>();
        created = w->Create(7, parent, u"text");
        window = std::move(w);
        break;
      }
      case kMessageScene: {
        auto w = std::make_unique<CMessageSceneWindow>();
        created = w->Create(nullptr, u"text", onMessage, 9);
        window = std::move(w);
        break;
      }
      case kConfirmScene:
      case kError: {
        // An error scene window is held through the confirm scene type and then moved into the
        // message-window pointer, so every kind here derives from CMessageWindow.
        std::unique_ptr<CConfirmSceneWindow> w;
        if (c.kind == kError)
          w = std::make_unique<CErrorSceneWindow>();
        else
          w = std::make_unique<CConfirmSceneWindow>();
        created = w->Create(nullptr, u"text", onMessage, 9);
        window = std::move(w);
        break;
      }
      case kYesNoScene: {
        auto w = std::make_unique<CYesNoSceneWindow>();
        created = w->Create(nullptr, u"text", onAnswer, 9);
        window = std::move(w);
        break;
      }
    }
    ASSERT_TRUE(created) << c.name;
    // The window is shown, activated and given one frame before the input. The log and sounds are
    // then cleared so that only the input's effects are compared.
    window->ShowWindow(DXSW_SHOW);
    window->Activate();
    manager->OnFrame();
    log.clear();
    g_sounds.clear();
    RECT screen;
    window->GetClientRectScreen(screen);
    // A point 2 pixels inside the client area's top-left corner, in screen coordinates, for the
    // clicks routed through the manager.
    const POINT inside{screen.left + 2, screen.top + 2};
    switch (c.input) {
      case kEnterKey:
        window->OnKeyDown(kVkEnter, 1, 0);
        break;
      case kEscapeKey:
        manager->OnKeyDown(kEscape, 1, 0);
        break;
      case kRightClick:
        manager->OnRButtonDown(0, inside);
        manager->OnRButtonUp(0, inside);
        break;
      case kOkOrYes:
        // The OK and Yes buttons have different ids, so the id is chosen by kind.
        window->OnCommand(c.kind == kYesNo || c.kind == kYesNoScene ? kMessageYesId : kMessageOkId, DXBN_CLICKED, 0);
        break;
      case kNo:
        window->OnCommand(kMessageNoId, DXBN_CLICKED, 0);
        break;
      case kOtherKey:
        window->OnKeyDown('A', 1, 0);
        break;
      case kLeftClick:
        manager->OnLButtonDown(0, inside);
        manager->OnLButtonUp(0, inside);
        break;
    }
    // A second frame delivers whatever the input posted before the log is read.
    manager->OnFrame();
    EXPECT_EQ(Lines("parent:Command"), c.commands) << c.name;
    EXPECT_EQ(answer, c.answer) << c.name;
    EXPECT_EQ(g_sounds, c.sounds) << c.name;
    // A window that destroyed itself is no longer linked into the manager.
    EXPECT_EQ(!window->IsLinked(), c.destroyed) << c.name;
    // The window is deleted before its parent so that it never outlives the window it posts to.
    window.reset();
    Delete(parent);
  }
}

// Each callback deletes the window that calls it, so the window must use none of its own members
// after the call.
TEST_F(GameWindowTest, SceneWindowsMayBeDeletedByTheirCallback) {
  // The callback deletes the window that calls it; nothing of the window is
  // used afterwards (ASan reports a use after free otherwise).
  {
    auto* w = new CErrorSceneWindow;
    int calls = 0;
    ASSERT_TRUE(w->Create(
        nullptr, u"gone", [&](int) { ++calls, delete w; }, 0));
    w->ShowWindow(DXSW_SHOW);
    // OnKeyDown still returns true after the callback has deleted the window.
    EXPECT_TRUE(w->OnKeyDown(kVkEnter, 1, 0));
    EXPECT_EQ(calls, 1);
  }
  {
    auto* w = new CYesNoSceneWindow;
    int answer = -1;
    ASSERT_TRUE(w->Create(
        nullptr, u"gone", [&](int a, int) { answer = a, delete w; }, 0));
    w->ShowWindow(DXSW_SHOW);
    w->OnCommand(kMessageNoId, DXBN_CLICKED, 0);
    EXPECT_EQ(answer, 0);
  }
  {
    auto* w = new CMessageSceneWindow;
    int calls = 0;
    ASSERT_TRUE(w->Create(
        nullptr, u"gone", [&](int) { ++calls, delete w; }, 0));
    w->ShowWindow(DXSW_SHOW);
    w->Close(1);
    EXPECT_EQ(calls, 1);
  }
  // A window that has answered answers no more.
  CConfirmSceneWindow once;
  int calls = 0;
  ASSERT_TRUE(once.Create(
      nullptr, u"once", [&](int) { ++calls; }, 0));
  once.OnKeyDown(kVkEnter, 1, 0);
  once.Close(1);
  once.OnCommand(kMessageOkId, DXBN_CLICKED, 0);
  EXPECT_EQ(calls, 1);
}

// --- the start window and the service -------------------------------------------------------

TEST_F(GameWindowTextTest, StartSelectWindowButtonsCaptionsAndResult) {
  // The start window lays out three buttons with ids 12000 to 12002 and a caption under each.
  CStartSelectWindow window;
  ASSERT_TRUE(window.Create(Rect(0, 0, 800, 600)));
  EXPECT_EQ(window.GetId(), 10007);
  EXPECT_EQ(window.GetResult(), CStartSelectWindow::kNone);
  ASSERT_EQ(window.GetCaptionCount(), 3);
  const std::u16string captions[3] = {u"Start", u"Options", u"Quit"};
  for (int i = 0; i < 3; ++i) {
    CDxWindow* button = window.GetChildById(12000 + i);
    ASSERT_NE(button, nullptr) << i;
    // The buttons are 200 apart from x 104; on 800 pixels (800 - 592) / 2 = 104, so the row is 592
    // wide and centred.
    EXPECT_EQ(button->GetWindowRect().left, 104 + 200 * i);
    EXPECT_EQ(button->GetWindowRect().top, 108 + 272);
    const RECT& caption = window.GetCaption(i)->GetRect();
    // Each caption sits 44 pixels below its button's top, is 16 high and is centred on the
    // button's width, with integer division.
    EXPECT_EQ(caption.top, 108 + 272 + 44);
    EXPECT_EQ(caption.bottom - caption.top, 16);
    EXPECT_EQ(caption.right - caption.left, TextWidth(captions[i].c_str())) << i;
    const int buttonWidth = Width(button->GetWindowRect());
    EXPECT_EQ(caption.left, 104 + 200 * i + (buttonWidth - TextWidth(captions[i].c_str())) / 2) << i;
  }
  EXPECT_EQ(window.GetCaption(0)->GetColor(), 0xFF000000u);
  window.Show();
  // Notifications other than a click change nothing.
  window.OnCommand(12001, DXBN_HOTCHANGED, 1);
  EXPECT_EQ(window.GetResult(), CStartSelectWindow::kNone);
  // The result is the clicked button's index, 12002 - 12000 = 2, and the click hides the window.
  window.OnCommand(12002, DXBN_CLICKED, 0);
  EXPECT_EQ(window.GetResult(), 2);
  EXPECT_FALSE(window.IsVisible());
  // A new size lays the buttons out again.
  window.SetWindowRect(Rect(0, 0, 1024, 768));
  ASSERT_NE(window.GetChildById(12000), nullptr);
  EXPECT_EQ(window.GetChildById(12000)->GetWindowRect().left, (1024 - 592) / 2);
  EXPECT_EQ(window.GetCaptionCount(), 3);
}

// The service owns the start window; its result is the index of the clicked button and starts over
// at kNone after every Create.
TEST_F(GameWindowTest, TheServiceRunsTheStartWindow) {
  CUiService service;
  EXPECT_FALSE(service.IsOpen());
  ASSERT_TRUE(service.Create(Rect(0, 0, 800, 600)));
  EXPECT_TRUE(service.IsOpen());
  EXPECT_EQ(service.GetResult(), IStartWindowService::kNone);
  service.Show();
  EXPECT_TRUE(service.GetStartWindow().IsVisible());
  service.GetStartWindow().OnCommand(12000, DXBN_CLICKED, 0);
  EXPECT_EQ(service.GetResult(), 0);
  // The options dialog: no decision until its OK or cancel.
  ASSERT_TRUE(service.OpenOptions(1));
  EXPECT_TRUE(service.IsOptionsOpen());
  EXPECT_EQ(service.GetOptionsDecision(), 0);
  ASSERT_NE(service.GetOptionsDialog(), nullptr);
  EXPECT_TRUE(service.GetOptionsDialog()->IsRestricted());
  service.GetOptionsDialog()->Close(1);
  EXPECT_EQ(service.GetOptionsDecision(), 2);
  service.CloseOptions();
  EXPECT_FALSE(service.IsOptionsOpen());
  EXPECT_EQ(service.GetOptionsDecision(), 0);
  service.Close();
  EXPECT_FALSE(service.IsOpen());
  // Created again, the result starts over.
  ASSERT_TRUE(service.Create(Rect(0, 0, 800, 600)));
  EXPECT_EQ(service.GetResult(), IStartWindowService::kNone);
}

// The warning window is a member of the service and is reused on every open; GetWarningWindow
// returns a reference to it.
TEST_F(GameWindowTest, TheServiceShowsWarningsInTheErrorWindow) {
  CUiService service;
  SWarningMessage warning;
  warning.id = 3;
  warning.text = u"the tour was interrupted";
  int closed = 0;
  // The handler closes the window itself, as the scenes do. OK unlinks the window, and the handler
  // runs once.
  ASSERT_TRUE(service.OpenWarningWindow(warning, [&] {
    ++closed;
    // What the scenes do in their handler.
    service.CloseWarningWindow();
  }));
  CErrorSceneWindow& window = service.GetWarningWindow();
  EXPECT_TRUE(window.IsVisible());
  EXPECT_EQ(window.GetText(), u"the tour was interrupted");
  // The warning is opened topmost, so it stays above the other windows.
  EXPECT_NE(window.GetStyle() & DXWS_TOPMOST, 0u);
  EXPECT_TRUE(window.IsKindOf(RUNTIME_CLASS(CErrorSceneWindow)));
  window.OnCommand(kMessageOkId, DXBN_CLICKED, 0);
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(window.IsLinked());
  // Closed by the scene, the window calls nobody.
  ASSERT_TRUE(service.OpenWarningWindow(warning, [&] { ++closed; }));
  // A window closed through the service does not call its handler; the count stays at 1.
  service.CloseWarningWindow();
  EXPECT_FALSE(window.IsLinked());
  EXPECT_EQ(closed, 1);
}

// Message 2032 comes from the demo table installed in SetUp.
TEST_F(GameWindowTest, TheServiceAsksTheEscapeQuestion) {
  CUiService service;
  std::vector<int> answers;
  ASSERT_TRUE(service.OpenQuestion(2032, [&](int answer) { answers.push_back(answer); }));
  CYesNoSceneWindow& window = service.GetQuestionWindow();
  EXPECT_TRUE(window.IsVisible());
  EXPECT_EQ(window.GetText(), u"Return to the title screen?");
  // Opening again replaces the open one; the replaced one answers nothing.
  ASSERT_TRUE(service.OpenQuestion(2032, [&](int answer) { answers.push_back(10 + answer); }));
  EXPECT_TRUE(answers.empty());
  window.OnCommand(kMessageYesId, DXBN_CLICKED, 0);
  EXPECT_EQ(answers, std::vector<int>{11});
  EXPECT_FALSE(window.IsLinked()) << "closed before the answer";
  // Every answer unlinks the window, so each later question is a fresh open of the same member
  // window.
  ASSERT_TRUE(service.OpenQuestion(2032, [&](int answer) { answers.push_back(answer); }));
  window.OnCommand(kMessageNoId, DXBN_CLICKED, 0);
  EXPECT_EQ(answers, (std::vector<int>{11, 0}));
  ASSERT_TRUE(service.OpenQuestion(2032, [&](int answer) { answers.push_back(answer); }));
  // Closing through the service answers nothing, so the vector keeps two entries.
  service.CloseQuestion();
  EXPECT_FALSE(window.IsLinked());
  EXPECT_EQ(answers.size(), 2u);
}

// --- combo box -------------------------------------------------------------------------------

namespace {

// Counts only the row-text primitives in a link, skipping the highlight and the other primitives
// the list also holds.
int KeyedTexts(const CQSDrawLink* link) {
  int n = 0;
  for (CDrawPrimitive* p = link->First(); p != nullptr; p = link->NextOf(p))
    if (p->GetKey() == CQSComboBox::kTextKey) ++n;
  return n;
}

}  // namespace

TEST(ComboListHeightTest, RowsToHeight) {
  // One row gives 32 and each further row adds 20, so n rows give 12 + 20n: 52 for two and 112 for
  // five. Zero and negative counts give the 16 of an empty list.
  const int expected[][2] = {{0, 16}, {1, 32}, {2, 52}, {5, 112}, {-3, 16}};
  for (const auto& e : expected) EXPECT_EQ(ComboListHeight(e[0]), e[1]) << e[0];
}

// Items added before creation are laid out from their texts alone and re-laid when the list
// exists.
TEST_F(GameWindowTextTest, ComboItemsBeforeAndAfterCreation) {
  CProbeWindow* parent = TopLevel("parent", Rect(0, 0, 400, 400));
  const int wide = TextWidth(u"Anisotropic filtering x16");
  const int narrow = TextWidth(u"Off");
  ASSERT_GT(wide + 32, 60);
  CQSComboBox box;
  EXPECT_EQ(box.AddItem(u"Off", 0xFFFFFFFF, 0), 0);
  EXPECT_EQ(box.AddItem(u"Anisotropic filtering x16", 0xFFFFFFFF, 16), 1);
  // Without a list the items are as wide as their texts.
  EXPECT_EQ(box.GetItem(0)->rect.right, 4 + narrow);
  EXPECT_EQ(box.GetItem(1)->rect.top, 24);
  const int height = ComboListHeight(5);
  // Created only 60 wide: 60 becomes the minimum width, but the box widens to the widest text plus
  // 32, while the height given to Create is kept.
  ASSERT_TRUE(box.Create(Rect(100, 50, 160, 50 + height), 0x90, 10060, parent));
  EXPECT_EQ(box.GetMinimumWidth(), 60);
  EXPECT_EQ(box.GetCreationHeight(), height);
  EXPECT_EQ(Width(box.GetWindowRect()), wide + 32) << "widened to the widest text";
  EXPECT_EQ(box.GetWindowRect().bottom - box.GetWindowRect().top, height) << "height kept";
  // Created: every item spans the list; the bar is on the right.
  const int listWidth = wide + 32 - 16 - 8;
  EXPECT_EQ(box.GetItem(0)->rect.right, listWidth - 4);
  ASSERT_NE(box.GetScrollBar(), nullptr);
  EXPECT_EQ(box.GetScrollBar()->GetId(), CQSComboBox::kScrollBarId);
  EXPECT_EQ(box.GetScrollBar()->GetWindowRect().left, wide + 32 - 16);
  EXPECT_EQ(box.GetScrollBar()->GetStep(), 20);
  EXPECT_EQ(box.GetScrollBar()->GetArrowDivisor(), 4);
  EXPECT_EQ(box.GetScrollBar()->GetPageDivisor(), 4);
  // A later, wider item takes the list's width and never widens the box.
  box.AddItem(u"A much much longer text than any before it", 0xFFFFFFFF, 3);
  EXPECT_EQ(Width(box.GetWindowRect()), wide + 32);
  EXPECT_EQ(box.GetItem(2)->rect.right, listWidth - 4);
  // Three rows give 4 above, two 20-pixel steps, the last row's 16 and 4 below: 64. The page is
  // the box height less 8.
  EXPECT_EQ(box.GetScrollBar()->GetTotal(), 4 + 2 * 20 + 16 + 4);
  EXPECT_EQ(box.GetScrollBar()->GetPage(), height - 8);
}

TEST_F(GameWindowTextTest, ComboHoverPickDisabledAndDismiss) {
  CProbeWindow* parent = TopLevel("parent", Rect(0, 0, 400, 400));
  CQSComboBox box;
  // The box is 120 wide at (100, 100), three rows high; the items are added after creation.
  ASSERT_TRUE(box.Create(Rect(100, 100, 220, 100 + ComboListHeight(3)), 0x90, 9, parent));
  box.ShowWindow(DXSW_SHOW);
  box.AddItem(u"Low", 0xFFFFFFFF, 10);
  box.AddItem(u"High", 0xFFFFFFFF, 20);
  box.AddItem(u"Ultra", 0xFFFFFFFF, 30);
  // Indices outside 0 to 2 are refused, which gives FALSE for both 3 and -1.
  EXPECT_TRUE(box.SetItemEnabled(2, FALSE));
  EXPECT_FALSE(box.SetItemEnabled(3, FALSE));
  EXPECT_FALSE(box.SetItemEnabled(-1, TRUE));
  // Item i covers client y 8 + 20 i .. 24 + 20 i (the list starts 4 in).
  struct Case {
    const char* name;
    POINT cursor;  // client point of the box
    int hot;
    std::vector<std::string> commands;
  };
  const Case hover[] = {
      {"over the first", {20, 10}, 0, {"parent:Command 9,0,10"}},
      {"still the first", {30, 12}, 0, {}},
      {"over the second", {20, 30}, 1, {"parent:Command 9,0,20"}},
      {"between items", {20, 26}, -1, {"parent:Command 9,0,0"}},
      {"over the disabled", {20, 50}, 2, {"parent:Command 9,0,30"}},
  };
  for (const Case& c : hover) {
    log.clear();
    ::SetCursorPos(100 + c.cursor.x, 100 + c.cursor.y);
    // The hover is read from the cursor position during OnUpdate, not from mouse messages;
    // DispatchMessages then delivers the posted commands.
    box.OnUpdate(16);
    manager->DispatchMessages();
    EXPECT_EQ(box.GetHotItem(), c.hot) << c.name;
    EXPECT_EQ(Lines("parent:Command"), c.commands) << c.name;
    EXPECT_EQ(box.GetHighlight()->TestFlags(DPF_VISIBLE) != 0, c.hot >= 0) << c.name;
    if (c.hot >= 0) {
      // The highlight is drawn from 2 pixels above the hot item's rectangle.
      EXPECT_EQ(box.GetHighlight()->GetRect().top, box.GetItem(c.hot)->rect.top - 2) << c.name;
    }
  }
  struct Click {
    const char* name;
    POINT at;
    std::vector<std::string> commands;
    std::vector<int> sounds;
  };
  // An enabled item posts the hover and then code 1 with its value, with sound 1536. A disabled
  // item only hovers. Below the last item nothing happens. A click outside the box posts code 2
  // and plays 1537.
  const Click clicks[] = {
      {"an enabled item", {20, 30}, {"parent:Command 9,0,20", "parent:Command 9,1,20"}, {1536}},
      {"the disabled item", {20, 50}, {"parent:Command 9,0,30"}, {}},
      {"below the last item", {20, 70}, {}, {}},
      {"outside the box", {-30, 10}, {"parent:Command 9,2,0"}, {1537}},
  };
  for (const Click& c : clicks) {
    // A click on no item first resets the hot item, so each row's hover notification is posted
    // again.
    box.OnLButtonDown(0, Point(1, 1));  // no item: resets the hot item
    manager->DispatchMessages();
    log.clear();
    g_sounds.clear();
    box.OnLButtonDown(0, c.at);
    manager->DispatchMessages();
    EXPECT_EQ(Lines("parent:Command"), c.commands) << c.name;
    EXPECT_EQ(g_sounds, c.sounds) << c.name;
  }
  // A release over the picked item picks it again; over nothing, nothing.
  box.OnLButtonDown(0, Point(20, 10));
  manager->DispatchMessages();
  log.clear();
  box.OnLButtonUp(0, Point(20, 12));
  box.OnLButtonUp(0, Point(20, 90));
  manager->DispatchMessages();
  EXPECT_EQ(Lines("parent:Command"), std::vector<std::string>{"parent:Command 9,1,10"});
  // Escape asks the box to close: it tells the parent and stays.
  log.clear();
  // Close returns TRUE and posts code 2 to the parent, but the box keeps its handle.
  EXPECT_TRUE(box.Close(1));
  manager->DispatchMessages();
  EXPECT_TRUE(Logged("parent:Command 9,2,0"));
  EXPECT_NE(box.GetHandle(), 0u);
}

TEST_F(GameWindowTextTest, ComboTextsFollowTheScrollAndTheSelectionForgetsRemovedItems) {
  CProbeWindow* parent = TopLevel("parent", Rect(0, 0, 400, 400));
  CQSComboBox box;
  // Five rows high: 112 - 8 = 104 pixels of list view for eight items.
  ASSERT_TRUE(box.Create(Rect(10, 10, 150, 10 + ComboListHeight(5)), 0x90, 4, parent));
  const WCHAR* names[] = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h"};
  for (int i = 0; i < 8; ++i) box.AddItem(names[i], i == 3 ? 0xFF80FF40 : 0xFFFFFFFF, i);
  box.SetItemEnabled(3, FALSE);
  // Adding items and changing an enabled flag only mark the list for rebuild; OnUpdateVisible
  // creates the row texts.
  EXPECT_TRUE(box.NeedsRebuild());
  box.OnUpdateVisible(0);
  EXPECT_FALSE(box.NeedsRebuild());
  // Rows lie at 4 + 20i to 20 + 20i, so the 104-pixel view meets rows 0 to 4; row 5 starts exactly
  // at 104.
  EXPECT_EQ(KeyedTexts(box.GetListLink()), 5) << "rows 0 to 4 of 8";
  // The disabled item's text is in the halved colour.
  for (CDrawPrimitive* p = box.GetListLink()->First(); p; p = box.GetListLink()->NextOf(p))
    if (p->GetKey() == CQSComboBox::kTextKey && p->GetRect().top == box.GetItem(3)->rect.top) {
      // The disabled row's text colour is halved per channel: 0x80, 0xFF and 0x40 give 0x40, 0x7F
      // and 0x20.
      EXPECT_EQ(p->GetColor(), 0xFF407F20u) << "disabled colour";
    }
  // Half an item down: rows 1 to 5 meet the view; two rows down: 2 to 6.
  struct Case {
    int position, texts;
  };
  // At 10 the view covers 10 to 114, meeting rows 0 to 5. At 40 row 1 ends exactly at 40, so rows
  // 2 to 6 remain. At 60 rows 3 to 7 remain.
  for (const Case c : {Case{10, 6}, Case{40, 5}, Case{60, 5}}) {
    box.GetScrollBar()->SetPosition(c.position);
    // A scroll only marks the list; the link's scroll offset and row texts change at the next
    // OnUpdateVisible.
    box.OnVScroll(CQSComboBox::kScrollBarId);
    EXPECT_TRUE(box.NeedsRebuild());
    box.OnUpdateVisible(0);
    EXPECT_EQ(box.GetListLink()->GetScrollOffset().y, c.position);
    EXPECT_EQ(KeyedTexts(box.GetListLink()), c.texts) << c.position;
  }
  // Removing: the selection goes with its item; past the end removes nothing.
  box.SetSelectedIndex(2);
  // RemoveItem returns the count left: an index past the end removes nothing and returns 8.
  EXPECT_EQ(box.RemoveItem(8), 8);
  EXPECT_EQ(box.RemoveItem(5), 7);
  // Removing an item after the selected one leaves the selected index as it is.
  EXPECT_EQ(box.GetSelectedIndex(), 2);
  EXPECT_EQ(box.RemoveItem(2), 6);
  // Removing the selected item clears the selection to -1, and the later items move up: value 3
  // now sits at index 2 with top 4 + 2 * 20 = 44.
  EXPECT_EQ(box.GetSelectedIndex(), -1);
  EXPECT_EQ(box.GetItem(2)->value, 3);
  EXPECT_EQ(box.GetItem(2)->rect.top, 44);
  box.RemoveAll();
  EXPECT_EQ(box.GetItemCount(), 0);
  EXPECT_EQ(box.GetScrollBar()->GetTotal(), 0);
  box.Destroy();
  // Destroy drops the list link, so it must not be used afterwards.
  EXPECT_EQ(box.GetListLink(), nullptr);
}

// --- detail panels ---------------------------------------------------------------------------

namespace {

// Collects the rectangles of every primitive in a link, in link order.
std::vector<RECT> TextRects(const CQSDrawLink* link) {
  std::vector<RECT> out;
  for (CDrawPrimitive* p = link->First(); p != nullptr; p = link->NextOf(p)) out.push_back(p->GetRect());
  return out;
}

}  // namespace

TEST_F(GameWindowTextTest, DetailPanelsOpenBesideTheirAnchorInsideTheScreen) {
  CDetailInfoHolder* holder = GetDetailInfoHolder();
  const CDetailInfoStringEx::CData data(u"Harbour");
  // The panel is the text width plus 8 on each side.
  const int w = TextWidth(u"Harbour") + 16;
  holder->Open(kDetailInfoStringEx, Rect(100, 100, 150, 120), &data, 0);
  ASSERT_NE(holder->GetPanel(), nullptr);
  const std::vector<RECT> texts = TextRects(holder->GetPanel()->GetTextLink());
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].left, 8);
  EXPECT_EQ(texts[0].top, 8);
  const int h = texts[0].bottom - texts[0].top + 16;
  struct Case {
    const char* name;
    RECT anchor;
    RECT expected;
  };
  // Worked cases: the panel goes 4 below the anchor (120 + 4 = 124) unless that would cross the
  // bottom; then it ends 4 above it (560 - 4). Crossing the right edge pulls it back to end at
  // 796, 4 pixels in from 800.
  const Case cases[] = {
      {"below the anchor", Rect(100, 100, 150, 120), Rect(100, 124, 100 + w, 124 + h)},
      {"above it near the bottom", Rect(100, 560, 150, 590), Rect(100, 556 - h, 100 + w, 556)},
      {"pushed left by the overflow", Rect(780, 100, 790, 110), Rect(796 - w, 114, 796, 114 + h)},
      {"both near the corner", Rect(790, 580, 799, 599), Rect(796 - w, 576 - h, 796, 576)},
  };
  for (const Case& c : cases) {
    holder->Open(kDetailInfoStringEx, c.anchor, &data, 0);
    ASSERT_NE(holder->GetPanel(), nullptr) << c.name;
    const RECT r = holder->GetPanel()->GetRect();
    EXPECT_TRUE(::EqualRect(&r, &c.expected))
        << c.name << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    // The background and text links take the panel's rectangle, so all three must move together.
    EXPECT_TRUE(::EqualRect(&holder->GetPanel()->GetBackLink()->GetRect(), &c.expected)) << c.name;
    EXPECT_TRUE(::EqualRect(&holder->GetPanel()->GetTextLink()->GetRect(), &c.expected)) << c.name;
  }
  holder->CloseAll();
  EXPECT_EQ(holder->GetPanel(), nullptr);
}

TEST_F(GameWindowTextTest, DetailPanelTypesTextsAndFrames) {
  CDetailInfoHolder* holder = GetDetailInfoHolder();
  // A message text.
  const CDetailInfoString::CData message(1141);
  holder->Open(kDetailInfoString, Rect(10, 10, 20, 20), &message, 0);
  ASSERT_NE(holder->GetPanel(), nullptr);
  // Message 1141 is formatted from the demo table, and the panel width follows the formatted text,
  // plus 16.
  const std::u16string expected = FormatMessageText(1141);
  ASSERT_FALSE(expected.empty());
  const auto* text = static_cast<CImageFont*>(holder->GetPanel()->GetTextLink()->First());
  EXPECT_GT(text->GetGlyphCount(), 0);
  EXPECT_EQ(holder->GetPanel()->GetRect().right - holder->GetPanel()->GetRect().left, TextWidth(expected.c_str()) + 16);
  // The tip's frame is window brush 6, the others' 4; the brush fills the panel.
  struct Frame {
    int type;
    int kind;
  };
  const CDetailInfoTip::CData tip(u"Tip");
  // The tip payload is reused for both types, so only the frame kind differs between them.
  for (const Frame f : {Frame{kDetailInfoTip, 6}, Frame{kDetailInfoStringEx, 4}}) {
    holder->Open(f.type, Rect(10, 10, 20, 20), &tip, 0);
    ASSERT_NE(holder->GetPanel(), nullptr);
    const auto* brush = static_cast<CWindowBrush*>(holder->GetPanel()->GetBackLink()->First());
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->GetKind(), f.kind);
    const RECT panel = holder->GetPanel()->GetRect();
    // The brush rectangle is in panel coordinates from the origin, so its right and bottom equal
    // the panel's width and height.
    EXPECT_EQ(brush->GetRect().right, panel.right - panel.left);
    EXPECT_EQ(brush->GetRect().bottom, panel.bottom - panel.top);
  }
  // Three lines, 4 pixels apart.
  CDetailInfoStrings::CData lines;
  lines.lines = {u"Wind", u"Swell", u"Tide"};
  holder->Open(kDetailInfoStrings, Rect(10, 10, 20, 20), &lines, 0);
  const std::vector<RECT> rects = TextRects(holder->GetPanel()->GetTextLink());
  ASSERT_EQ(rects.size(), 3u);
  // Lines stack from y 8 with 4 pixels between them, and the panel ends 8 below the last line.
  EXPECT_EQ(rects[0].top, 8);
  EXPECT_EQ(rects[1].top, rects[0].bottom + 4);
  EXPECT_EQ(rects[2].top, rects[1].bottom + 4);
  EXPECT_EQ(holder->GetPanel()->GetRect().bottom - holder->GetPanel()->GetRect().top, rects[2].bottom + 8);
  // A type outside 28..31 closes the old panel and opens none.
  for (int type : {27, 32, -1}) {
    // A valid panel is opened first, so each row shows that the bad type also closes the old one.
    holder->Open(kDetailInfoTip, Rect(10, 10, 20, 20), &tip, 0);
    holder->Open(type, Rect(10, 10, 20, 20), &tip, 0);
    EXPECT_EQ(holder->GetPanel(), nullptr) << type;
  }
  // A payload of another class shows an empty text.
  holder->Open(kDetailInfoStrings, Rect(10, 10, 20, 20), &tip, 0);
  ASSERT_NE(holder->GetPanel(), nullptr);
  EXPECT_EQ(holder->GetPanel()->GetTextLink()->GetCount(), 0);
  holder->Reset();
  EXPECT_EQ(holder->GetPanel(), nullptr);
}

TEST_F(GameWindowTest, DetailPanelsCloseOnlyForTheirOwner) {
  CDetailInfoHolder* holder = GetDetailInfoHolder();
  const CDetailInfoStringEx::CData data(u"x");
  struct Case {
    const char* name;
    DWORD owner;
    DWORD closer;
    bool closed;
  };
  // An owned panel closes only for its own key, and never for key 0. An unowned panel, owner 0,
  // closes for any closer, key 0 included.
  const Case cases[] = {
      {"its owner", 5, 5, true},        {"another window", 5, 6, false},  {"a window without a key", 5, 0, false},
      {"no owner: anyone", 0, 9, true}, {"no owner: no key", 0, 0, true},
  };
  for (const Case& c : cases) {
    holder->Open(kDetailInfoStringEx, Rect(10, 10, 20, 20), &data, c.owner);
    ASSERT_NE(holder->GetPanel(), nullptr) << c.name;
    CloseDetailInfoIfOwner(c.closer);
    EXPECT_EQ(holder->GetPanel() == nullptr, c.closed) << c.name;
  }
  // A game window's destruction closes its own panel, not another's.
  CQSBaseWindow a, b;
  // Both windows are created with id 0, yet their detail keys still differ, because keys are
  // handed out per window.
  ASSERT_TRUE(a.Create(Rect(0, 0, 100, 100), DXWK_TOPLEVEL, 0, 0, nullptr));
  ASSERT_TRUE(b.Create(Rect(0, 0, 100, 100), DXWK_TOPLEVEL, 0, 0, nullptr));
  ASSERT_NE(a.GetDetailInfoKey(), b.GetDetailInfoKey());
  holder->Open(kDetailInfoStringEx, Rect(10, 10, 20, 20), &data, a.GetDetailInfoKey());
  // Destroying another window leaves the panel open; only the owner's Destroy closes it.
  b.Destroy();
  EXPECT_NE(holder->GetPanel(), nullptr);
  a.Destroy();
  EXPECT_EQ(holder->GetPanel(), nullptr);
}

// --- neon windows ----------------------------------------------------------------------------

TEST(NeonRippleTest, ColoursFollowTheSine) {
  struct Case {
    int degrees;
    D3DCOLOR colour;
  };
  // Green and blue stay at 0xF0; red rises and falls with the angle: 0 at 0 degrees, 0xF0 at 90,
  // the same value at 30 and 150, and 4 at 179.
  const Case cases[] = {{0, 0xFF00F0F0}, {30, 0xFF77F0F0}, {90, 0xFFF0F0F0}, {150, 0xFF77F0F0}, {179, 0xFF04F0F0}};
  for (const Case& c : cases) EXPECT_EQ(NeonRippleColour(c.degrees), c.colour) << c.degrees;
}

TEST_F(GameWindowTextTest, ANeonTextScrollsOnlyWhenItDoesNotFit) {
  CProbeWindow* parent = TopLevel("parent", Rect(0, 0, 400, 100));
  const int textWidth = TextWidth(u"Fair winds");
  // Wide enough: one copy, no scrolling.
  CNeonWindow wide;
  ASSERT_TRUE(wide.Create(Rect(0, 0, textWidth + 10, 24), 1, parent, u"Fair winds", 0xFFFFFFFF, 0));
  EXPECT_EQ(wide.GetDisplayText(), u"Fair winds");
  ASSERT_NE(wide.GetTextPrimitive(), nullptr);
  // The single copy is centred vertically: (24 - 16) / 2 = 4.
  EXPECT_EQ(wide.GetTextPrimitive()->GetRect().top, (24 - 16) / 2);
  wide.OnUpdate(1000);
  EXPECT_EQ(wide.GetScrollX(), 0);
  // Narrow: two copies around the seam, 16 pixels a second, at least one per
  // update, wrapping by the loop width.
  CNeonWindow narrow;
  ASSERT_TRUE(narrow.Create(Rect(0, 30, 40, 54), 2, parent, u"Fair winds", 0xFFFFFFFF, 0xFF000000));
  // When the text does not fit in 40 pixels, it is shown twice with the seam between the copies;
  // the loop width is the width of one copy plus the seam.
  EXPECT_EQ(narrow.GetDisplayText(), std::u16string(u"Fair winds") + CNeonWindow::kSeam + u"Fair winds");
  const int loop = narrow.GetLoopWidth();
  EXPECT_EQ(loop, TextWidth((std::u16string(u"Fair winds") + CNeonWindow::kSeam).c_str()));
  EXPECT_EQ(narrow.GetTextPrimitive()->GetTextFlags(), CImageFont::kFlagShadow);
  narrow.OnUpdate(1000);
  // 1000 ms at 16 pixels a second moves 16. 10 ms would move less than a pixel, yet it still moves
  // one, so the offset reaches -17.
  EXPECT_EQ(narrow.GetScrollX(), -16);
  narrow.OnUpdate(10);
  EXPECT_EQ(narrow.GetScrollX(), -17);
  EXPECT_EQ(narrow.GetTextPrimitive()->GetRect().left, -17);
  int updates = 0;
  int previous = narrow.GetScrollX();
  // Runs until the offset jumps forward, which is the wrap; the count bound keeps a scroll that
  // never wraps from looping forever.
  while (narrow.GetScrollX() <= previous && updates < 10000) {
    previous = narrow.GetScrollX();
    narrow.OnUpdate(1000);
    ++updates;
  }
  // It wrapped: from just past minus the loop width back by one loop.
  EXPECT_GT(narrow.GetScrollX(), -loop);
  // The wrap adds one loop width to the offset after the 16-pixel step.
  EXPECT_EQ(narrow.GetScrollX(), previous - 16 + loop);
  // A resize that makes room stops the scrolling.
  narrow.SetWindowPos(0, 30, 400, 24);
  EXPECT_EQ(narrow.GetDisplayText(), u"Fair winds");
  EXPECT_EQ(narrow.GetScrollX(), 0);
  // Empty text removes the primitive; the update that follows must work without it.
  narrow.SetText(u"");
  EXPECT_EQ(narrow.GetTextPrimitive(), nullptr);
  narrow.OnUpdate(1000);
}

TEST_F(GameWindowTextTest, PopupAndWaitTextsRippleAcrossTheirGlyphs) {
  CProbeWindow* parent = TopLevel("parent", Rect(0, 0, 800, 600));
  CQSPopupNeonWindow popup;
  ASSERT_TRUE(popup.Create(u"Ahoy", 20060, parent));
  const int w = TextWidth(u"Ahoy") + 32;
  // The popup is the text plus 16 on each side, centred on the 800-pixel parent, with its text 16
  // in.
  EXPECT_EQ(Width(popup.GetWindowRect()), w);
  EXPECT_EQ(popup.GetWindowRect().left, (800 - w) / 2);
  EXPECT_NE(popup.GetStyle() & DXWS_MODAL, 0u);
  ASSERT_NE(popup.GetTextPrimitive(), nullptr);
  EXPECT_EQ(popup.GetTextPrimitive()->GetRect().left, 16);
  popup.OnUpdate(16);
  // Each update steps the phase by 6 whatever the time: 16 ms here and 1 ms for the wait window
  // both give 174.
  EXPECT_EQ(popup.GetPhase(), 174);
  CImageFont* text = popup.GetTextPrimitive();
  ASSERT_EQ(text->GetGlyphCount(), 4);
  // Glyph i uses angle 6i at corners 0 and 2 and 6i + 6 at corner 1, so neighbouring glyphs shade
  // into each other.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(text->GetGlyph(i)->colors[0], NeonRippleColour(6 * i)) << i;
    EXPECT_EQ(text->GetGlyph(i)->colors[2], NeonRippleColour(6 * i)) << i;
    EXPECT_EQ(text->GetGlyph(i)->colors[1], NeonRippleColour(6 * i + 6)) << i;
  }
  popup.OnUpdate(16);
  EXPECT_EQ(popup.GetPhase(), 168);
  // After the second update glyph 0 uses 174, the phase the first update left. Glyph 1 uses 174 +
  // 6 = 180, which gives the same colour as 0.
  EXPECT_EQ(text->GetGlyph(0)->colors[0], NeonRippleColour(174));
  EXPECT_EQ(text->GetGlyph(1)->colors[0], NeonRippleColour(0)) << "wraps at 180";

  CQSNetWaitWindow wait(1141);
  ASSERT_FALSE(wait.GetText().empty());
  ASSERT_TRUE(wait.Create(Point(10, 20), 20063, parent));
  // The wait window is exactly as wide as its message text and placed at the point given to
  // Create.
  EXPECT_EQ(Width(wait.GetWindowRect()), TextWidth(wait.GetText().c_str()));
  EXPECT_EQ(wait.GetWindowRect().left, 10);
  wait.OnUpdate(1);
  EXPECT_EQ(wait.GetPhase(), 174);
  EXPECT_EQ(wait.GetTextPrimitive()->GetGlyph(0)->colors[1], NeonRippleColour(6));
  wait.Destroy();
  EXPECT_EQ(wait.GetTextPrimitive(), nullptr);
}

// --- pixels on the stand-in ------------------------------------------------------------------

namespace {

// Copies the back buffer into a system-memory surface with GetRenderTargetData, locks it read-only
// and copies the top-left 64 x 64 pixels row by row using the surface pitch. It reads 4 bytes per
// pixel, and if any step fails the remaining pixels keep their fill value.
std::vector<DWORD> ReadBack64(CDX3DDevice* device) {
  IDirect3DDevice9* d = device->GetD3DDevice();
  std::vector<DWORD> pixels(64 * 64, 0xDEADBEEF);
  IDirect3DSurface9* back = nullptr;
  if (FAILED(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return pixels;
  D3DSURFACE_DESC desc;
  back->GetDesc(&desc);
  IDirect3DSurface9* copy = nullptr;
  if (SUCCEEDED(
          d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
      SUCCEEDED(d->GetRenderTargetData(back, copy))) {
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
      for (int y = 0; y < 64; ++y)
        std::memcpy(&pixels[size_t(y * 64)], static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch, 64 * 4);
      copy->UnlockRect();
    }
  }
  if (copy) copy->Release();
  back->Release();
  return pixels;
}

// Lit pixels (any colour channel above 32) inside and outside `rect`.
struct LitCount {
  // Counts of lit pixels inside and outside the rectangle passed to CountLit.
  int inside = 0, outside = 0;
};
LitCount CountLit(const std::vector<DWORD>& pixels, const RECT& rect) {
  LitCount n;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const DWORD p = pixels[size_t(y * 64 + x)];
      // Alpha is ignored; only the three colour bytes decide whether a pixel is lit.
      const bool lit = ((p >> 16) & 0xFF) > 32 || ((p >> 8) & 0xFF) > 32 || (p & 0xFF) > 32;
      if (!lit) continue;
      const POINT pt{x, y};
      // PtInRect excludes the right and bottom edges, so a pixel on them counts as outside.
      if (::PtInRect(&rect, pt))
        ++n.inside;
      else
        ++n.outside;
    }
  return n;
}

}  // namespace

TEST_F(GameWindowTextTest, NeonTextAndScrolledComboItemsStayInsideTheirViewports) {
  // Solid glyphs (U+0100: 8 x 16, full level) in white on black.
  const std::u16string blocks = u"\u0100\u0100\u0100\u0100\u0100\u0100";
  CProbeWindow* parent = TopLevel("parent", Rect(0, 0, 64, 64));
  IDirect3DDevice9* d = shared->device->GetD3DDevice();

  // A neon line 24 wide at (20, 10): its 48-pixel text runs past the right.
  CNeonWindow neon;
  // The window is 24 wide at (20, 10); six 8-pixel blocks make 48 pixels of text, which do not
  // fit.
  ASSERT_TRUE(neon.Create(Rect(20, 10, 44, 30), 1, parent, blocks.c_str(), 0xFFFFFFFF, 0));
  neon.OnUpdate(250);  // scrolled 4 pixels: the text starts left of the window too
  // The flush draws the pending glyphs into the cache textures before anything samples them.
  GetFontCache()->Flush();
  // A clear covers the viewport, which the last draw on the shared device
  // left at its link's rectangle: clear the whole back buffer.
  shared->device->ResetViewport();
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  neon.OnDraw();
  LitCount lit = CountLit(ReadBack64(shared->device), Rect(20, 10, 44, 30));
  // 24 columns by at least 14 of the 16 glyph rows must be lit inside the window.
  EXPECT_GT(lit.inside, 24 * 14) << "the visible part of the line";
  EXPECT_EQ(lit.outside, 0) << "nothing outside the window's viewport";
  neon.Destroy();

  // A combo list scrolled by half an item: the first item's upper half lies
  // above the list's viewport (the client area less 4 on every side and the
  // bar: (8, 8) to (40, 52) on the screen).
  CQSComboBox box;
  // The box spans (4, 4) to (60, 56); its list viewport is the screen rectangle checked below.
  ASSERT_TRUE(box.Create(Rect(4, 4, 60, 56), 0x90, 2, parent));
  for (int i = 0; i < 3; ++i) box.AddItem(blocks.c_str(), 0xFFFFFFFF, i);
  // A position of 12 moves item 0's first 8 of its 16 rows above the view; the offset is applied
  // when the rebuild runs.
  box.GetScrollBar()->SetPosition(12);
  box.OnVScroll(CQSComboBox::kScrollBarId);
  box.OnUpdateVisible(0);
  ASSERT_EQ(box.GetListLink()->GetScrollOffset().y, 12);
  GetFontCache()->Flush();
  shared->device->ResetViewport();
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  box.GetListLink()->Draw();
  const std::vector<DWORD> pixels = ReadBack64(shared->device);
  lit = CountLit(pixels, Rect(8, 8, 40, 52));
  EXPECT_EQ(lit.outside, 0) << "nothing above, below or beside the list";
  // Item 0 (content 4..20) shows its last 8 rows at screen y 8..16; item 1
  // (24..40) at 20..36; item 2 (44..60) its first 12 rows at 40..52; the
  // texts start 4 pixels in and run past the list's right edge.
  auto rowLit = [&](int y) {
    int n = 0;
    // Counts lit pixels in one row of the list, using only the blue byte, across x 8 to 39.
    for (int x = 8; x < 40; ++x) n += (pixels[size_t(y * 64 + x)] & 0xFF) > 32 ? 1 : 0;
    return n;
  };
  EXPECT_GT(rowLit(8), 16);
  EXPECT_GT(rowLit(15), 16);
  // Row 17 falls in the 4-pixel gap between item 0, which ends at 16, and item 1, which starts at
  // 20.
  EXPECT_EQ(rowLit(17), 0);
  EXPECT_GT(rowLit(20), 16);
  EXPECT_GT(rowLit(51), 16);
  // The list starts at x 8 and the texts 4 pixels further in, so column 11 is dark and column 12
  // lit. Column 39 is the last column of the list, and it is still lit.
  EXPECT_EQ(pixels[size_t(30 * 64 + 11)] & 0xFF, 0u);
  EXPECT_GT(pixels[size_t(30 * 64 + 12)] & 0xFF, 32u);
  EXPECT_GT(pixels[size_t(30 * 64 + 39)] & 0xFF, 32u);
}
