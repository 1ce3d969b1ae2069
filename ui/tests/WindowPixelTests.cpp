// Whole windows as the program shows them: drawn by the window manager on an
// 800 x 600 stand-in device over the demo data set's pictures, font and
// texts, and read back pixel by pixel (the confirm window and the options
// dialog), and the speech balloons drawn as the scenes draw them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/MainSceneInterface.h"
#include "app/RenderSettings.h"
#include "app/SceneCamera.h"
#include "core/FormatMessageMap.h"
#include "game/GameParameter.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "render/DeviceRequirement.h"
#include "render/GraphicManager.h"
#include "render/QSGraphic.h"
#include "render/RestoreManager.h"
#include "tools/datagen/GraphicSetWriter.h"
#include "tools/datagen/ImageFontWriter.h"
#include "tools/datagen/MessageTableWriter.h"
#include "tools/datagen/StillImageWriter.h"
#include "ui/Accessory.h"
#include "ui/EnvironmentDlg.h"
#include "ui/MessageWindow.h"
#include "ui/StillCache.h"
#include "ui/tests/TextDeviceSupport.h"
#include "ui/tests/UiTestSupport.h"

using namespace uitest;

// A namespace of its own: the test sources are compiled in batches.
namespace window_pixel_tests {

namespace {

// Behind every window: a colour no picture of the demo set uses.
constexpr DWORD kBackground = 0xFF10A040;

struct Rgb {
  int r, g, b;
};

Rgb Channels(DWORD argb) {
  return Rgb{int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF)};
}

int Luminance(DWORD argb) {
  const Rgb c = Channels(argb);
  return (299 * c.r + 587 * c.g + 114 * c.b) / 1000;
}

bool Near(DWORD a, DWORD b, int tolerance) {
  const Rgb x = Channels(a), y = Channels(b);
  return std::abs(x.r - y.r) <= tolerance && std::abs(x.g - y.g) <= tolerance && std::abs(x.b - y.b) <= tolerance;
}

// The dark ink of the demo pictures' words and the black of the texts.
bool Ink(DWORD argb) {
  const Rgb c = Channels(argb);
  return c.r < 64 && c.g < 48 && c.b < 40;
}

RECT Offset(RECT r, const RECT& origin) {
  ::OffsetRect(&r, origin.left, origin.top);
  return r;
}

// An 800 x 600 frame read back from the device.
struct Frame {
  std::vector<DWORD> pixels = std::vector<DWORD>(800 * 600, 0xDEADBEEF);
  DWORD At(int x, int y) const { return pixels[size_t(y) * 800 + size_t(x)]; }

  // Rows (first, last) of `rect` holding ink; (-1, -1) when none.
  std::pair<int, int> InkRows(const RECT& rect) const {
    int first = -1, last = -1;
    for (int y = rect.top; y < rect.bottom; ++y)
      for (int x = rect.left; x < rect.right; ++x)
        if (Ink(At(x, y))) {
          if (first < 0) first = y;
          last = y;
          break;
        }
    return {first, last};
  }
  // Mean colour of `rect`.
  DWORD Mean(const RECT& rect) const {
    long sum[3] = {0, 0, 0}, n = 0;
    for (int y = rect.top; y < rect.bottom; ++y)
      for (int x = rect.left; x < rect.right; ++x) {
        const Rgb c = Channels(At(x, y));
        sum[0] += c.r, sum[1] += c.g, sum[2] += c.b, ++n;
      }
    if (n == 0) return 0;
    return 0xFF000000u | DWORD(sum[0] / n) << 16 | DWORD(sum[1] / n) << 8 | DWORD(sum[2] / n);
  }
  // Pixels that are not the background outside every one of `allowed`.
  int DrawnOutside(const std::vector<RECT>& allowed) const {
    int n = 0;
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 800; ++x) {
        if (At(x, y) == kBackground) continue;
        const POINT p{x, y};
        if (std::none_of(allowed.begin(), allowed.end(), [&](const RECT& r) { return ::PtInRect(&r, p) != 0; })) ++n;
      }
    return n;
  }
  // Pixels of `rect` with some of the background in them: none of the
  // demo pictures is greener than it is red.
  int Greenish(const RECT& rect) const {
    int n = 0;
    for (int y = rect.top; y < rect.bottom; ++y)
      for (int x = rect.left; x < rect.right; ++x) {
        const Rgb c = Channels(At(x, y));
        if (c.g > c.r + 24) ++n;
      }
    return n;
  }
  // A binary PPM of the frame, for a person to look at.
  void Save(const std::string& path) const {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    std::fprintf(file, "P6\n800 600\n255\n");
    for (DWORD p : pixels) {
      const unsigned char rgb[3] = {BYTE(p >> 16), BYTE(p >> 8), BYTE(p)};
      std::fwrite(rgb, 1, 3, file);
    }
    std::fclose(file);
  }
};

// A mode list with the 800 x 600 window chosen, the shared device, no
// scene, and profiles that save.
class CScreenHost : public IEnvironmentHost {
 public:
  std::vector<CApp3DDeviceInfo>* GetDisplayModes() override { return &modes; }
  void ApplyDisplayMode(const CApp3DDeviceInfo&) override {}
  CDX3DDevice* GetDevice() override { return device; }
  IMainScene* GetMainScene() override { return nullptr; }
  ISoundSwitches* GetSoundSwitches() override { return nullptr; }
  BOOL SaveWindowSettings() override { return TRUE; }
  BOOL SaveSoundSettings() override { return TRUE; }
  BOOL SaveDetailSettings() override { return TRUE; }
  std::vector<CApp3DDeviceInfo> modes;
  CDX3DDevice* device = nullptr;
};

// The window manager on 800 x 600 and the screen device with what the
// program loads for its windows from the demo data set: the image font, the
// glyph cache, the message texts, the common graphic set and the UI still
// caches. The data are made once for the suite.
class WindowPixelTest : public UiTest {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qsb-ui-pixels-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) return;
    s_folder = std::string(buffer.data()) + "/";
    if (!datagen::WriteStillFamily(s_folder, 11, datagen::DemoUiStills(), s_error) ||
        !datagen::WriteStillFamily(s_folder, 12, datagen::DemoSmallStills(), s_error))
      return;
    std::vector<datagen::ImageFontGlyph> glyphs;
    if (!datagen::RasteriseGlyphs(datagen::DemoImageFontCharacters(), datagen::DemoFontPath(), glyphs, s_error)) return;
    s_font = datagen::BuildImageFontData(glyphs);
    s_common = datagen::DemoCommonGraphics();
    s_commonData = datagen::BuildGraphicSetData(s_common);
  }
  static void TearDownTestSuite() {
    if (!s_folder.empty()) std::filesystem::remove_all(s_folder);
    s_folder.clear();
  }

  void SetUp() override {
    std::string why;
    screen = GetScreenDevice(why);
    if (screen == nullptr) QSB_MISSING(why);
    ASSERT_FALSE(s_font.empty()) << "the demo data: " << s_error;
    UiTest::SetUp();
    SetRenderDevice(screen->device);
    // The windows' draw links register here; the frame builds them with it.
    m_restore = std::make_unique<CRestoreManager>();
    ASSERT_TRUE(CTextRasterizer::GetInstance()->LoadImageFontData(s_font.data(), DWORD(s_font.size())));
    ASSERT_TRUE(GetFontCache()->Create());
    const datagen::Bytes content = datagen::BuildMessageTableContent(datagen::DemoMessages());
    ASSERT_TRUE(m_map.LoadFromMemory(content.data(), DWORD(content.size())));
    m_previousMap = CFormatMessageMap::GetApplicationMap();
    CFormatMessageMap::SetApplicationMap(&m_map);
    m_graphics = std::make_unique<CGraphicManager>();
    m_graphics->SetSize(1);
    auto* set = new CQSGraphic;
    ASSERT_TRUE(m_graphics->SetGraphicAt(0, set));
    const UINT textures = UINT(s_common.textures.size());
    ASSERT_TRUE(set->AllocateTextures(textures));
    ASSERT_TRUE(set->LoadSetData(screen->device, s_commonData.data(), DWORD(s_commonData.size()), 0, textures));
    SetStillCacheFolder(s_folder);
    InitStillCaches();
    ASSERT_NE(GetStillCache(0), nullptr);
  }
  void TearDown() override {
    if (screen == nullptr) return;
    UiTest::TearDown();
    DestroyStillCaches();
    SetStillCacheFolder("");
    m_graphics.reset();
    m_restore.reset();
    CFormatMessageMap::SetApplicationMap(m_previousMap);
    GetFontCache()->Destroy();
    CTextRasterizer::GetInstance()->Destroy();
    SetRenderDevice(nullptr);
  }

  // The windows drawn over the background, as the frame draws them, and
  // read back.
  Frame Draw(const char* name) {
    m_restore->RefreshAll();
    GetFontCache()->Flush();
    screen->device->ResetViewport();
    // As a scene clears before the windows are drawn over it.
    screen->device->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kBackground, 1.0f, 0);
    manager->DrawWindows();
    return ReadBack(name);
  }

  // The back buffer as it stands. With QSB_WINDOW_PIXELS_DIR set it is also
  // saved there as NAME.ppm.
  Frame ReadBack(const std::string& name) {
    IDirect3DDevice9* d = screen->device->GetD3DDevice();
    Frame frame;
    IDirect3DSurface9* back = nullptr;
    if (FAILED(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return frame;
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    if (desc.Width == 800 && desc.Height == 600 &&
        SUCCEEDED(d->CreateOffscreenPlainSurface(800, 600, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
        SUCCEEDED(d->GetRenderTargetData(back, copy))) {
      D3DLOCKED_RECT locked;
      if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        for (int y = 0; y < 600; ++y)
          std::memcpy(&frame.pixels[size_t(y) * 800], static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch,
                      800 * 4);
        copy->UnlockRect();
      }
    }
    if (copy) copy->Release();
    back->Release();
    if (const char* dir = std::getenv("QSB_WINDOW_PIXELS_DIR")) frame.Save(std::string(dir) + "/" + name + ".ppm");
    return frame;
  }

  SharedDevice* screen = nullptr;

 private:
  static inline std::string s_folder, s_error;
  static inline datagen::Bytes s_font, s_commonData;
  static inline datagen::GraphicSet s_common;
  CFormatMessageMap m_map;
  CFormatMessageMap* m_previousMap = nullptr;
  std::unique_ptr<CGraphicManager> m_graphics;
  std::unique_ptr<CRestoreManager> m_restore;
};

// The look-0 picture of a demo UI still, by its key in group 0.
const datagen::StillPicture* DemoStill(const datagen::StillFamily& family, DWORD key) {
  for (const datagen::StillFixItem& item : family.fixItems)
    if (item.groupKey == 0 && item.imageKey == key)
      for (const datagen::StillPicture& picture : family.pictures)
        if (picture.imageId == item.imageId) return &picture;
  return nullptr;
}

}  // namespace

TEST_F(WindowPixelTest, TheConfirmWindowShowsItsFrameTextAndOkButton) {
  const WCHAR* text = FormatMessageText(29004);
  ASSERT_NE(text, nullptr);
  CConfirmWindow confirm;
  ASSERT_TRUE(confirm.Create(10064, nullptr, text, 1));
  confirm.ShowWindow(DXSW_SHOW);
  const Frame frame = Draw("confirm-window");

  RECT window, client;
  confirm.GetWindowRectScreen(window);
  confirm.GetClientRectScreen(client);
  EXPECT_EQ(frame.DrawnOutside({window}), 0) << "nothing outside the window";

  // The frame of window brush kind 7 drawn whole: the background shows
  // through nowhere, not even where its pieces meet (its rounded corners
  // aside: three pixels each).
  EXPECT_LE(frame.Greenish(window), 12) << "the background inside the window";
  // Its timber (8 pixels) on the left and right edges at mid height.
  const int middle = (window.top + window.bottom) / 2;
  for (int x : {window.left + 4, window.right - 5}) {
    SCOPED_TRACE(testing::Message() << "frame at x " << x);
    const Rgb c = Channels(frame.At(x, middle));
    EXPECT_LT(c.r, 140);
    EXPECT_GT(c.r, c.b + 20);
  }

  // The text in white with its black shadow, 8 pixels below the client
  // area's top and centred; white nowhere else in the window.
  const RECT extent = confirm.GetTextExtent();
  const int width = extent.right - extent.left, height = extent.bottom - extent.top;
  const int left = client.left + ((client.right - client.left) - width) / 2;
  const RECT textRect{left, client.top + 8, left + width + 1, client.top + 8 + height + 1};
  int white = 0, whiteElsewhere = 0, shadow = 0;
  for (int y = window.top; y < window.bottom; ++y)
    for (int x = window.left; x < window.right; ++x) {
      const Rgb c = Channels(frame.At(x, y));
      const bool inText = ::PtInRect(&textRect, POINT{x, y}) != 0;
      if (c.r >= 240 && c.g >= 240 && c.b >= 240) ++(inText ? white : whiteElsewhere);
      if (inText && c.r < 24 && c.g < 24 && c.b < 24) ++shadow;
    }
  EXPECT_GT(white, 4 * int(std::char_traits<char16_t>::length(text))) << "the text's strokes";
  EXPECT_GT(shadow, white / 8) << "the shadow beside the strokes";
  EXPECT_EQ(whiteElsewhere, 0);

  // The OK button: the picture of its kind (image 4) at its size, centred,
  // its bottom on the client area's bottom: the picture's opaque pixels
  // show there (98 in 100 within the 16-bit texture's steps).
  const datagen::StillFamily stills = datagen::DemoUiStills();
  const datagen::StillPicture* picture = DemoStill(stills, CConfirmWindow::ButtonImage(1));
  ASSERT_NE(picture, nullptr);
  const int bw = int(picture->width), bh = int(picture->height);
  const int bx = client.left + ((client.right - client.left) - bw) / 2, by = client.bottom - bh;
  int opaque = 0, matching = 0;
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x) {
      const DWORD expected = picture->pixels[size_t(y) * size_t(bw) + size_t(x)];
      if ((expected >> 24) != 0xFF) continue;
      ++opaque;
      if (Near(frame.At(bx + x, by + y), expected, 20)) ++matching;
    }
  ASSERT_GT(opaque, bw * bh / 2);
  EXPECT_GE(matching, opaque * 98 / 100) << matching << " of " << opaque << " pixels of the button's picture";
  // Its word in dark ink in the middle rows.
  const auto [first, last] = frame.InkRows(RECT{bx + 3, by + 3, bx + bw - 3, by + bh - 3});
  EXPECT_GE(last - first + 1, 12);
  confirm.Destroy();
}

// The warning a scene shows when the tour cannot go on: its text (message
// 23000) wraps between words, and its one button is the BACK picture
// (image 13), which says where closing it leads.
TEST_F(WindowPixelTest, TheWarningWindowWrapsBetweenWordsAndItsButtonLeadsBack) {
  const WCHAR* text = FormatMessageText(23000);
  ASSERT_NE(text, nullptr);
  const std::u16string original(text);
  CErrorSceneWindow warning;
  ASSERT_TRUE(warning.Create(nullptr, text, nullptr, 0, CConfirmWindow::kButtonBack));
  warning.ShowWindow(DXSW_SHOW);
  const Frame frame = Draw("warning-window");

  // Every line ends where a word ends: the wrapped text is the text with
  // some of its spaces turned into line breaks.
  std::u16string wrapped = warning.GetText();
  ASSERT_NE(wrapped.find(u'\n'), std::u16string::npos) << "a text of several lines";
  ASSERT_EQ(wrapped.size(), original.size());
  for (size_t i = 0; i < wrapped.size(); ++i) {
    if (wrapped[i] == u'\n') {
      EXPECT_EQ(original[i], u' ') << "a line breaks inside a word at " << i;
      wrapped[i] = u' ';
    }
  }
  EXPECT_EQ(wrapped, original);

  // The button's picture, centred at the client area's bottom.
  RECT client;
  warning.GetClientRectScreen(client);
  const datagen::StillFamily stills = datagen::DemoUiStills();
  EXPECT_EQ(CConfirmWindow::ButtonImage(CConfirmWindow::kButtonBack), 13u);
  // Per cent of the opaque pixels of the picture with `key` found there.
  auto shown = [&](DWORD key) {
    const datagen::StillPicture* picture = DemoStill(stills, key);
    if (picture == nullptr) return -1;
    const int bw = int(picture->width), bh = int(picture->height);
    const int bx = client.left + ((client.right - client.left) - bw) / 2, by = client.bottom - bh;
    int opaque = 0, matching = 0;
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x < bw; ++x) {
        const DWORD expected = picture->pixels[size_t(y) * size_t(bw) + size_t(x)];
        if ((expected >> 24) != 0xFF) continue;
        ++opaque;
        if (Near(frame.At(bx + x, by + y), expected, 20)) ++matching;
      }
    return opaque > 0 ? matching * 100 / opaque : -1;
  };
  EXPECT_GE(shown(13), 98) << "the BACK picture";
  EXPECT_LT(shown(139), 98) << "the YES picture";
  warning.Destroy();
}

TEST_F(WindowPixelTest, TheOptionsDialogLiesInItsFrameWithItsLabelsInOneSize) {
  CScreenHost host;
  CApp3DDeviceInfo mode;
  mode.windowed = 1;
  mode.selected = 1;
  mode.mode.width = 800;
  mode.mode.height = 600;
  mode.mode.format = D3DFMT_X8R8G8B8;
  mode.mode.valid = 1;
  host.modes = {mode};
  host.device = screen->device;
  // The host and the default graphics settings for this test only.
  struct HostScope {
    explicit HostScope(CScreenHost* h) : saved(GetRenderSettings().GetProfile()) { SetEnvironmentHost(h); }
    ~HostScope() {
      SetEnvironmentHost(nullptr);
      GetRenderSettings().GetProfile() = saved;
    }
    SRenderSettings saved;
  } scope(&host);
  GetRenderSettings().ResetToDefaults(screen->device);

  // Restricted, as the first start button opens it (the graphics button
  // shows disabled).
  CQSEnvironmentDlg dialog(TRUE);
  ASSERT_TRUE(dialog.Create(nullptr));
  dialog.ShowWindow(DXSW_SHOW);
  const Frame frame = Draw("options-dialog");
  RECT window, client;
  dialog.GetWindowRectScreen(window);
  dialog.GetClientRectScreen(client);

  // The window brush: the frame, 4 pixels narrower and 30 shorter than the
  // window; the command row's plate below it, as wide as the frame, its
  // buttons on it.
  const RECT frameRect{window.left, window.top, window.right - 4, window.bottom - 30};
  const RECT plate{frameRect.left, client.bottom - 32, frameRect.right, client.bottom};
  EXPECT_EQ(frame.DrawnOutside({frameRect, plate}), 0) << "everything of the dialog lies in its frame or on the plate";
  // The plate is drawn out to both of the frame's edges, never past them.
  for (int x : {plate.left, plate.right - 1}) {
    SCOPED_TRACE(testing::Message() << "plate at x " << x);
    EXPECT_NE(frame.At(x, plate.bottom - 8), kBackground);
  }
  for (int id : {12000, 12001, 12002}) {
    CDxWindow* button = dialog.GetChildById(id);
    ASSERT_NE(button, nullptr);
    RECT r;
    button->GetWindowRectScreen(r);
    EXPECT_GE(r.left, frameRect.left) << id;
    EXPECT_LE(r.right, frameRect.right) << id;
  }
  // The frame drawn whole (its rounded corners aside: three pixels each).
  EXPECT_LE(frame.Greenish(frameRect), 12) << "the background inside the frame";

  // The mode box keeps its 320 x 24 at (24, 40): below it, beside its drop
  // button and right of it, the frame's parchment shows as it does beside
  // the first label.
  const DWORD parchment = frame.Mean(Offset(RECT{120, 20, 340, 36}, client));
  for (const RECT& r : {RECT{24, 68, 340, 78}, RECT{24, 134, 340, 142}}) {
    SCOPED_TRACE(testing::Message() << "parchment at (" << r.left << ", " << r.top << ")");
    EXPECT_TRUE(Near(frame.Mean(Offset(r, client)), parchment, 16));
  }
  // The mode's text reads on its box: black on a light field.
  const RECT box = Offset(RECT{24 + 3, 40 + 3, 344 - 3, 64 - 3}, client);
  long field = 0, fieldPixels = 0, ink = 0;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) {
      if (Ink(frame.At(x, y))) {
        ++ink;
        continue;
      }
      field += Luminance(frame.At(x, y));
      ++fieldPixels;
    }
  EXPECT_GT(ink, 40) << "the mode's text";
  ASSERT_GT(fieldPixels, 0);
  EXPECT_GE(field / fieldPixels, 160) << "the box behind the text";

  // The sound and graphics buttons' words in letters of one height.
  int heights[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    CDxWindow* button = dialog.GetChildById(12004 + i);
    ASSERT_NE(button, nullptr);
    RECT r;
    button->GetWindowRectScreen(r);
    const auto [first, last] = frame.InkRows(RECT{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3});
    ASSERT_GE(first, 0) << "a word on button " << 12004 + i;
    heights[i] = last - first + 1;
  }
  EXPECT_EQ(heights[0], heights[1]) << "SOUND and GRAPHICS";
  EXPECT_GE(heights[0], 12);

  dialog.Destroy();
}

namespace {

// One speaker, ready and at sea (no distance rule), whose balloon hangs
// from its own position.
class CBalloonWorld : public IBalloonWorld {
 public:
  BOOL FindSpeaker(int id, SBalloonSpeaker* speaker) override {
    if (id != kSpeaker) return FALSE;
    speaker->type = 0;
    speaker->ready = TRUE;
    speaker->atSea = TRUE;
    speaker->position = position;
    return TRUE;
  }
  BOOL GetPlayerPosition(D3DXVECTOR4* player) override {
    *player = position;
    return TRUE;
  }
  BOOL GetBalloonAnchor(int id, D3DXVECTOR4* anchor) override {
    if (id != kSpeaker) return FALSE;
    *anchor = position;
    return TRUE;
  }
  BOOL GetPlateAnchor(int id, D3DXVECTOR4* anchor) override { return GetBalloonAnchor(id, anchor); }
  static constexpr int kSpeaker = 7;
  D3DXVECTOR4 position{0, 0, 0, 1};
};

class CBalloonCamera : public CSceneCamera {
 public:
  CBalloonCamera() : CSceneCamera(nullptr) {}
  void Update(float) override {}
};

// A scene whose camera looks from 2000 units in front of the origin at it.
class CBalloonScene : public IMainScene {
 public:
  CBalloonScene() {
    camera.SetPerspective(0.8f, 800.0f / 600.0f, 10.0f, 20000.0f);
    camera.SetEyeTarget(D3DXVECTOR4(0, 0, 2000, 1), D3DXVECTOR4(0, 0, 0, 1));
  }
  void RequestReturnToStart() override {}
  UINT GetDragFlags() const override { return 0; }
  void ClearDragFlags() override {}
  CSceneCamera* GetSceneCamera() override { return &camera; }
  void ApplyAspectCorrection() override {}
  BOOL ApplyDetailSettings(CDX3DDevice*) override { return TRUE; }
  BOOL ApplyOceanSettings(CDX3DDevice*) override { return TRUE; }
  CBalloonCamera camera;
};

// The black of the balloons' texts (the frame's rim is a dark brown).
bool Black(DWORD argb) {
  const Rgb c = Channels(argb);
  return c.r < 24 && c.g < 24 && c.b < 24;
}

// Without a tint: the field, or black text blended over it.
bool Neutral(DWORD argb) {
  const Rgb c = Channels(argb);
  return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) <= 24;
}

}  // namespace

// Every line of the tour, in the town walks and at sea, as a balloon over a
// speaker in the middle of the screen and towards and at its left and right
// edges (where the balloon leans away from the edge over its tail), shown,
// laid out, prepared and drawn as the scenes do and read back. Its frame is
// whole: the background shows nowhere inside it but at its four rounded
// corners, a dark rim runs round it, and the tail hangs from it. It holds its
// text: the text's black lies only on the field 8 pixels in from the frame's
// edge, and that field is light and untinted.
TEST_F(WindowPixelTest, EveryTourBalloonsFrameJoinsAndHoldsItsText) {
  struct FlagScope {
    FlagScope() : saved(GetGameParameter()->GetFlags()) { GetGameParameter()->SetFlag(0x80, 1); }
    ~FlagScope() {
      GetGameParameter()->SetFlag(0xFFFF, 0);
      GetGameParameter()->SetFlag(saved, 1);
    }
    int saved;
  } flags;
  CBalloonWorld world;
  CBalloonScene scene;
  CDX3DDevice* device = screen->device;
  for (DWORD line = 27001; line <= 27018; ++line)
    for (float x : {-1200.0f, -1000.0f, 0.0f, 1000.0f, 1200.0f}) {
      const WCHAR* text = FormatMessageText(line);
      ASSERT_NE(text, nullptr);
      SCOPED_TRACE(testing::Message() << "line " << line << " over x " << x);
      world.position = D3DXVECTOR4(x, -300, 0, 1);
      CPlateBalloon balloons(&world);
      ASSERT_TRUE(balloons.Attach(&scene));
      const std::u16string shown(text);
      const CPlateBalloon::SShow show{CBalloonWorld::kSpeaker, &shown};
      balloons.Command(0, &show);
      balloons.Update(0);
      const CBalloonParam* balloon = balloons.FindBalloon(CBalloonWorld::kSpeaker);
      ASSERT_NE(balloon, nullptr);
      ASSERT_TRUE(balloon->visible);
      const RECT b = balloon->balloon, tail = balloon->tail;
      // The whole balloon is on the screen.
      ASSERT_GE(b.left, 0);
      ASSERT_GE(b.top, 0);
      ASSERT_LE(b.right, 800);
      ASSERT_LE(tail.bottom, 600);

      screen->device->ResetViewport();
      device->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kBackground, 1.0f, 0);
      // As the scene renderers draw them: prepared for the frame, the new
      // glyphs drawn into the cache, then the accessory pass in the scene.
      balloons.Prepare(device);
      GetFontCache()->Flush();
      ASSERT_TRUE(device->BeginScene());
      balloons.Render(device);
      device->EndScene();
      const Frame frame = ReadBack("balloon-" + std::to_string(line) + "-" + std::to_string(int(x)));
      balloons.Detach(&scene);

      EXPECT_EQ(frame.DrawnOutside({b, tail}), 0) << "nothing outside the balloon and its tail";
      // The frame's pieces cover the balloon: the background shows only
      // within 6 pixels of a corner.
      constexpr int kCorner = 6;
      int gaps = 0;
      for (int y = b.top; y < b.bottom; ++y)
        for (int px = b.left; px < b.right; ++px) {
          const bool nearCorner =
              (px < b.left + kCorner || px >= b.right - kCorner) && (y < b.top + kCorner || y >= b.bottom - kCorner);
          if (!nearCorner && frame.Greenish(RECT{px, y, px + 1, y + 1}) != 0) ++gaps;
        }
      EXPECT_EQ(gaps, 0) << "background between the frame's pieces";
      // A dark rim on every side (the tail takes the bottom's middle).
      int light = 0;
      for (int px = b.left + kCorner; px < b.right - kCorner; ++px) {
        if (Luminance(frame.At(px, b.top)) >= 100) ++light;
        if ((px < tail.left || px >= tail.right) && Luminance(frame.At(px, b.bottom - 1)) >= 100) ++light;
      }
      for (int y = b.top + kCorner; y < b.bottom - kCorner; ++y)
        for (int px : {int(b.left), int(b.right - 1)})
          if (Luminance(frame.At(px, y)) >= 100) ++light;
      EXPECT_EQ(light, 0) << "breaks in the rim";
      // The tail goes on from the frame's bottom edge.
      EXPECT_EQ(frame.Greenish(RECT{tail.left + 7, b.bottom - 3, tail.left + 9, b.bottom + 6}), 0);
      // The text: black only on the field, the field light and untinted.
      const RECT field{b.left + 8, b.top + 8, b.right - 8, b.bottom - 8};
      int black = 0, blackOutside = 0, tinted = 0;
      long luminance = 0;
      for (int y = b.top; y < tail.bottom; ++y)
        for (int px = b.left; px < b.right; ++px) {
          const DWORD c = frame.At(px, y);
          const bool inField = ::PtInRect(&field, POINT{px, y}) != 0;
          if (Black(c)) ++(inField ? black : blackOutside);
          if (!inField) continue;
          if (!Neutral(c)) ++tinted;
          luminance += Luminance(c);
        }
      EXPECT_GT(black, 2 * int(shown.size())) << "the text's strokes";
      EXPECT_EQ(blackOutside, 0) << "text outside the field";
      EXPECT_EQ(tinted, 0) << "frame or background under the text";
      const long area = long(field.right - field.left) * long(field.bottom - field.top);
      ASSERT_GT(area, 0);
      EXPECT_GE(luminance / area, 160) << "a light field behind the text";
    }
}

}  // namespace window_pixel_tests
