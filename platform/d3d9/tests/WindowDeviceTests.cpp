// Devices on windows of the Windows stand-in: with a display the frames
// reach the window (and full screen covers the desktop); headless the same
// calls render offscreen. Activation changes and screenshots come from the
// input script, as in an unattended run.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3D9Ext.h"
#include "platform/d3d9/Device.h"
#include "platform/d3d9/GlApi.h"
#include "platform/d3d9/GlContext.h"
#include "platform/d3d9/Presenter.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "platform/d3d9/tests/TestDevice.h"
#include "platform/win32/Sdl.h"
#include "platform/win32/Win32.h"

namespace {

using d3d9test::ColorNear;

class WindowDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!d3d9::HeadlessGlAvailable()) QSB_MISSING("no headless OpenGL 4.5 here");
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    if (!GetClassInfoExA(nullptr, "D3D9TestWindow", &wc)) {
      wc.lpfnWndProc = DefWindowProcA;
      wc.lpszClassName = "D3D9TestWindow";
      ASSERT_TRUE(RegisterClassExA(&wc));
    }
    RECT r{0, 0, 160, 120};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    window = CreateWindowExA(0, "D3D9TestWindow", "device window", WS_OVERLAPPEDWINDOW, 40, 40, r.right - r.left,
                             r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    Pump();
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
  }
  void TearDown() override {
    win32::StopInputScript();
    if (device) {
      EXPECT_EQ(device->Release(), 0u);
    }
    if (d3d) {
      EXPECT_EQ(d3d->Release(), 0u);
    }
    if (window) DestroyWindow(window);
    Pump();
  }
  static void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  HRESULT Create(BOOL windowed, UINT width, UINT height) {
    pp = D3DPRESENT_PARAMETERS{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = windowed;
    pp.hDeviceWindow = window;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device);
  }

  HWND window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  D3DPRESENT_PARAMETERS pp{};
};

TEST_F(WindowDeviceTest, WindowedDeviceTakesTheClientAreaAndPresentsIntoTheWindow) {
  // A zero back-buffer size takes the window's client area, as Direct3D does.
  ASSERT_EQ(Create(TRUE, 0, 0), D3D_OK);
  EXPECT_EQ(pp.BackBufferWidth, 160u);
  EXPECT_EQ(pp.BackBufferHeight, 120u);
  // With a display the window has an SDL window and the frames go there.
  SDL_Window* sdl = win32::GetSdlWindow(window);
  EXPECT_EQ(d3d9::RendersToWindow(device), sdl != nullptr);
  EXPECT_EQ(sdl == nullptr, win32::IsHeadless());

  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0xC0, 0x20, 0x40), 1.f, 0), D3D_OK);
  D3DRECT corner{0, 0, 16, 16};
  ASSERT_EQ(device->Clear(1, &corner, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0x10, 0xE0, 0x30), 1.f, 0), D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  std::vector<uint32_t> frame;
  UINT w = 0, h = 0;
  ASSERT_TRUE(d3d9::ReadPresentedFrame(device, frame, w, h));
  ASSERT_EQ(w, 160u);
  EXPECT_TRUE(ColorNear(frame[0], D3DCOLOR_XRGB(0x10, 0xE0, 0x30)));
  EXPECT_TRUE(ColorNear(frame[size_t(h - 1) * w + w - 1], D3DCOLOR_XRGB(0xC0, 0x20, 0x40)));

  std::vector<uint32_t> shown;
  if (!sdl) {
    EXPECT_FALSE(d3d9::ReadWindowFrame(device, shown, w, h));
    return;
  }
  // The window shows the frame, top-left corner at the top left.
  ASSERT_TRUE(d3d9::ReadWindowFrame(device, shown, w, h));
  ASSERT_EQ(w, 160u);
  ASSERT_EQ(h, 120u);
  EXPECT_TRUE(ColorNear(shown[2 * w + 2], D3DCOLOR_XRGB(0x10, 0xE0, 0x30)));
  EXPECT_TRUE(ColorNear(shown[size_t(h - 3) * w + w - 3], D3DCOLOR_XRGB(0xC0, 0x20, 0x40)));
}

TEST_F(WindowDeviceTest, AWindowShownOnlyAfterTheDeviceWasMadeShowsItsFrames) {
  DestroyWindow(window);
  window = CreateWindowExA(0, "D3D9TestWindow", "hidden at first", WS_POPUP, 0, 0, 96, 64, nullptr, nullptr, nullptr,
                           nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(Create(TRUE, 0, 0), D3D_OK);
  EXPECT_EQ(pp.BackBufferWidth, 96u);
  EXPECT_EQ(d3d9::RendersToWindow(device), !win32::IsHeadless());
  ShowWindow(window, SW_SHOW);
  Pump();
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0x70, 0x10, 0xA0), 1.f, 0), D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  std::vector<uint32_t> shown;
  UINT w = 0, h = 0;
  if (win32::IsHeadless()) return;
  ASSERT_TRUE(d3d9::ReadWindowFrame(device, shown, w, h));
  ASSERT_EQ(w, 96u);
  EXPECT_TRUE(ColorNear(shown[size_t(h / 2) * w + w / 2], D3DCOLOR_XRGB(0x70, 0x10, 0xA0)));
}

TEST_F(WindowDeviceTest, FullScreenCoversTheDesktopWithABorderlessWindowUntilReleased) {
  ASSERT_EQ(Create(FALSE, 640, 480), D3D_OK);
  RECT before{};
  GetWindowRect(window, &before);
  SDL_Window* sdl = win32::GetSdlWindow(window);
  if (sdl) {
    // The picture of a 640x480 mode fills the whole desktop.
    const SIZE desktop = win32::GetDesktopSize();
    int sw = 0, sh = 0;
    SDL_GetWindowSize(sdl, &sw, &sh);
    EXPECT_EQ(sw, desktop.cx);
    EXPECT_EQ(sh, desktop.cy);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_BORDERLESS);
    Pump();
    // The program's window keeps its own rectangle.
    RECT after{};
    GetWindowRect(window, &after);
    EXPECT_TRUE(EqualRect(&before, &after));
  }
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0x30, 0x60, 0x90), 1.f, 0), D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  std::vector<uint32_t> shown;
  UINT w = 0, h = 0;
  if (sdl) {
    ASSERT_TRUE(d3d9::ReadWindowFrame(device, shown, w, h));
    EXPECT_EQ(w, UINT(win32::GetDesktopSize().cx));
    EXPECT_TRUE(ColorNear(shown[size_t(h / 2) * w + w / 2], D3DCOLOR_XRGB(0x30, 0x60, 0x90)));
    // The full-screen gamma ramp shapes what the window shows.
    D3DGAMMARAMP ramp;
    for (int i = 0; i < 256; ++i) {
      ramp.red[i] = WORD(0xFFFF - i * 257);
      ramp.green[i] = ramp.blue[i] = WORD(i * 257);
    }
    device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_TRUE(d3d9::ReadWindowFrame(device, shown, w, h));
    EXPECT_TRUE(ColorNear(shown[size_t(h / 2) * w + w / 2], D3DCOLOR_XRGB(0xCF, 0x60, 0x90)));
  }
  // Back to windowed operation, the window has its frame and size again.
  D3DPRESENT_PARAMETERS windowed = pp;
  windowed.Windowed = TRUE;
  windowed.BackBufferWidth = windowed.BackBufferHeight = 0;
  ASSERT_EQ(device->Reset(&windowed), D3D_OK);
  if (sdl) {
    int sw = 0, sh = 0;
    SDL_GetWindowSize(sdl, &sw, &sh);
    EXPECT_EQ(sw, 160);
    EXPECT_EQ(sh, 120);
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_BORDERLESS);
  }
}

// Full screen on a desktop whose aspect differs from the mode's: the
// picture keeps its aspect, centred between black bars, and a click at the
// desktop's centre reaches the client point under it. What Direct3D gives
// the program (the presented frame, which screenshots read) stays the back
// buffer's size.
TEST_F(WindowDeviceTest, AFullScreenPictureKeepsItsAspectOnTheDesktopAndTheMouseFollowsIt) {
  const bool headless = win32::IsHeadless();
  const SIZE desktopBefore = win32::GetDesktopSize();
  // The program's window: a popup whose client area is the mode.
  DestroyWindow(window);
  window = CreateWindowExA(0, "D3D9TestWindow", "full screen", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  Pump();
  struct Row {
    SIZE desktop;
    RECT picture;
  };
  std::vector<Row> rows = {
      {{1920, 1080}, {240, 0, 1680, 1080}},  // wider than 4:3: bars of 240 left and right
      {{1280, 1024}, {0, 32, 1280, 992}},    // taller: bars above and below
      {{1024, 768}, {0, 0, 1024, 768}},      // the same aspect: no bars
  };
  // With a display the desktop is the display's.
  if (!headless) rows = {{desktopBefore, win32::FullScreenPictureRect(desktopBefore, SIZE{800, 600})}};
  const D3DCOLOR colour = D3DCOLOR_XRGB(0x30, 0x60, 0xC0), corner = D3DCOLOR_XRGB(0x10, 0xE0, 0x30);
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "desktop " << row.desktop.cx << "x" << row.desktop.cy);
    if (headless) {
      ASSERT_TRUE(win32::SetHeadlessDesktopSize(row.desktop));
    }
    if (!device) {
      ASSERT_EQ(Create(FALSE, 800, 600), D3D_OK);
    }
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.f, 0), D3D_OK);
    D3DRECT topLeft{0, 0, 16, 16};
    ASSERT_EQ(device->Clear(1, &topLeft, D3DCLEAR_TARGET, corner, 1.f, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    std::vector<uint32_t> frame;
    UINT w = 0, h = 0;
    ASSERT_TRUE(d3d9::ReadPresentedFrame(device, frame, w, h));
    EXPECT_EQ(w, 800u);
    EXPECT_EQ(h, 600u);

    ASSERT_TRUE(d3d9::ReadWindowFrame(device, frame, w, h));
    ASSERT_EQ(w, UINT(row.desktop.cx));
    ASSERT_EQ(h, UINT(row.desktop.cy));
    // The picture's extent along the middle row and the middle column.
    auto lit = [&](UINT x, UINT y) { return !ColorNear(frame[size_t(y) * w + x], 0xFF000000); };
    const UINT midY = h * 3 / 4, midX = w / 2;
    LONG left = -1, right = -1, top = -1, bottom = -1;
    for (UINT x = 0; x < w; ++x)
      if (lit(x, midY)) {
        if (left < 0) left = LONG(x);
        right = LONG(x) + 1;
      }
    for (UINT y = 0; y < h; ++y)
      if (lit(midX, y)) {
        if (top < 0) top = LONG(y);
        bottom = LONG(y) + 1;
      }
    EXPECT_EQ(left, row.picture.left);
    EXPECT_EQ(right, row.picture.right);
    EXPECT_EQ(top, row.picture.top);
    EXPECT_EQ(bottom, row.picture.bottom);
    EXPECT_EQ(right - left, (row.picture.bottom - row.picture.top) * 4 / 3);
    // The bars are black, the picture upright.
    if (row.picture.left > 0) {
      EXPECT_TRUE(ColorNear(frame[size_t(h / 2) * w + 5], 0xFF000000));
    }
    if (row.picture.top > 0) {
      EXPECT_TRUE(ColorNear(frame[size_t(5) * w + w / 2], 0xFF000000));
    }
    EXPECT_TRUE(ColorNear(frame[size_t(row.picture.top + 2) * w + UINT(row.picture.left + 2)], corner));
    EXPECT_TRUE(ColorNear(frame[size_t(row.picture.bottom - 3) * w + UINT(row.picture.right - 3)], colour));

    // A click at the desktop's centre, as the display reports it.
    Pump();
    win32::InjectSurfaceMouse(window, POINT{row.desktop.cx / 2, row.desktop.cy / 2}, 0, true);
    win32::InjectSurfaceMouse(window, POINT{row.desktop.cx / 2, row.desktop.cy / 2}, 0, false);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, window, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));
    EXPECT_EQ(GET_X_LPARAM(msg.lParam), 400);
    EXPECT_EQ(GET_Y_LPARAM(msg.lParam), 300);
    Pump();
  }
  // Windowed again, the window's picture is its own.
  D3DPRESENT_PARAMETERS windowed = pp;
  windowed.Windowed = TRUE;
  ASSERT_EQ(device->Reset(&windowed), D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  std::vector<uint32_t> shown;
  UINT w = 0, h = 0;
  if (headless) {
    EXPECT_FALSE(d3d9::ReadWindowFrame(device, shown, w, h));
  } else {
    ASSERT_TRUE(d3d9::ReadWindowFrame(device, shown, w, h));
    EXPECT_EQ(w, 800u);
  }
  win32::InjectSurfaceMouse(window, POINT{123, 45}, -1, false);
  POINT cursor{};
  ASSERT_TRUE(GetCursorPos(&cursor));
  ASSERT_TRUE(ScreenToClient(window, &cursor));
  EXPECT_EQ(cursor.x, 123);
  EXPECT_EQ(cursor.y, 45);
  Pump();
  if (headless) win32::SetHeadlessDesktopSize(desktopBefore);
}

// The input script takes the application to the background and back, as
// switching to another program does.
TEST_F(WindowDeviceTest, ScriptedDeactivationLosesAFullScreenDeviceUntilReset) {
  win32::ManualTickSource clock(5000);
  win32::ScopedTickSource scoped(&clock);
  ASSERT_EQ(GetForegroundWindow(), window);
  ASSERT_EQ(Create(FALSE, 640, 480), D3D_OK);
  ASSERT_TRUE(win32::StartInputScriptText("wait 10\ndeactivate\nwait 100\nactivate\n"));
  Pump();
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  clock.Advance(10);
  Pump();
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  D3DPRESENT_PARAMETERS again = pp;
  EXPECT_EQ(device->Reset(&again), D3DERR_DEVICELOST);  // not while still in the background
  clock.Advance(100);
  Pump();
  EXPECT_EQ(GetForegroundWindow(), window);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  again = pp;
  ASSERT_EQ(device->Reset(&again), D3D_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

  // A windowed device keeps going through the same switch.
  D3DPRESENT_PARAMETERS windowed = pp;
  windowed.Windowed = TRUE;
  ASSERT_EQ(device->Reset(&windowed), D3D_OK);
  ASSERT_TRUE(win32::StartInputScriptText("deactivate\nwait 10\nactivate\n"));
  Pump();
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  clock.Advance(10);
  Pump();
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
}

TEST_F(WindowDeviceTest, ScriptedScreenshotsReachTheDeviceAndLeaveAPng) {
  const auto dir = std::filesystem::temp_directory_path() / ("qsb-d3d9-script-shot-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  setenv("QSB_SCREENSHOT_DIR", dir.c_str(), 1);
  ASSERT_EQ(Create(TRUE, 64, 48), D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0x12, 0x34, 0x56), 1.f, 0), D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ASSERT_TRUE(win32::StartInputScriptText("screenshot scripted\n"));
  Pump();
  const std::string path = (dir / "scripted.png").string();
  ASSERT_TRUE(std::filesystem::exists(path));
  int w = 0, h = 0, channels = 0;
  unsigned char* rgb = stbi_load(path.c_str(), &w, &h, &channels, 3);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_NEAR(rgb[0], 0x12, 2);
  EXPECT_NEAR(rgb[1], 0x34, 2);
  EXPECT_NEAR(rgb[2], 0x56, 2);
  stbi_image_free(rgb);

  // Asked for from another thread, the picture is taken at the next Present.
  auto* d = dynamic_cast<d3d9::Device*>(device);
  ASSERT_NE(d, nullptr);
  bool accepted = false;
  std::thread([&] { accepted = d->RequestScreenshot("later"); }).join();
  EXPECT_TRUE(accepted);
  const std::string later = (dir / "later.png").string();
  EXPECT_FALSE(std::filesystem::exists(later));
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_TRUE(std::filesystem::exists(later));
  unsetenv("QSB_SCREENSHOT_DIR");
  std::filesystem::remove_all(dir);
}

// Reads the "frame" and "clock" lines written beside a screenshot.
std::pair<long, long> ReadScreenshotInfo(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string key;
  long value = 0, frame = -1, clock = -1;
  while (in >> key >> value) {
    if (key == "frame") frame = value;
    if (key == "clock") clock = value;
  }
  return {frame, clock};
}

DWORD FrozenRealClock() {
  return 0;
}

TEST_F(WindowDeviceTest, ScreenshotsNameTheirFrameAndItsClockTime) {
  win32::FixedStepTickSource clock(20000, 100, FrozenRealClock);
  win32::ScopedTickSource scoped(&clock);
  const auto dir = std::filesystem::temp_directory_path() / ("qsb-d3d9-shot-info-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  setenv("QSB_SCREENSHOT_DIR", dir.c_str(), 1);
  ASSERT_EQ(Create(TRUE, 32, 32), D3D_OK);
  const DWORD first = win32::LastPresentedFrame().number + 1;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // Each Present moved the clock on by the step.
  EXPECT_EQ(timeGetTime(), 20300u);
  ASSERT_TRUE(win32::StartInputScriptText("screenshot now\n"));
  Pump();
  EXPECT_EQ(ReadScreenshotInfo(dir / "now.txt"), std::make_pair(long(first + 2), 20200L));

  // Taken at the next Present: that frame's number and time.
  auto* d = dynamic_cast<d3d9::Device*>(device);
  ASSERT_NE(d, nullptr);
  std::thread([&] { d->RequestScreenshot("next"); }).join();
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(ReadScreenshotInfo(dir / "next.txt"), std::make_pair(long(first + 3), 20300L));
  unsetenv("QSB_SCREENSHOT_DIR");
  std::filesystem::remove_all(dir);
}

// The cursor position is given in desktop coordinates, as GetCursorPos
// answers them; the device draws the hot spot at the matching point of its
// window's client area, wherever the window lies on the desktop.
TEST_F(WindowDeviceTest, TheCursorsHotSpotLandsOnTheClientPointOfADesktopPosition) {
  RECT r{0, 0, 160, 120};
  AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
  ASSERT_TRUE(SetWindowPos(window, nullptr, 100, 50, r.right - r.left, r.bottom - r.top, SWP_NOZORDER));
  Pump();
  ASSERT_EQ(Create(TRUE, 160, 120), D3D_OK);
  IDirect3DSurface9* cursor = nullptr;
  ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &cursor, nullptr), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(cursor->LockRect(&locked, nullptr, 0), D3D_OK);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = 0xFFFFFF00;
  cursor->UnlockRect();
  ASSERT_EQ(device->SetCursorProperties(0, 0, cursor), D3D_OK);
  cursor->Release();
  POINT point{50, 70};
  ASSERT_TRUE(ClientToScreen(window, &point));
  EXPECT_NE(point.x, 50);  // the client area does not start at the desktop's origin
  device->SetCursorPosition(point.x, point.y, 0);
  device->ShowCursor(TRUE);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0), D3D_OK);
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  std::vector<uint32_t> frame;
  UINT w = 0, h = 0;
  ASSERT_TRUE(d3d9::ReadPresentedFrame(device, frame, w, h));
  ASSERT_EQ(w, 160u);
  EXPECT_TRUE(ColorNear(frame[70 * w + 50], 0xFFFFFF00));  // the hot spot
  EXPECT_TRUE(ColorNear(frame[73 * w + 53], 0xFFFFFF00));
  EXPECT_TRUE(ColorNear(frame[69 * w + 50], 0xFF000000));
  EXPECT_TRUE(ColorNear(frame[70 * w + 49], 0xFF000000));
}

// The window path without a display: a window of SDL's own (the offscreen
// video driver where there is no display), a device context on it and the
// presenter. The frames reach the window from the presenter's window
// thread, in order and each as it was drawn, with at most two waiting; a
// new window size is followed; frames still waiting when the presenter
// goes are shown first.
TEST(WindowPresenterTest, TheWindowThreadShowsEachFrameInOrder) {
  if (!d3d9::HeadlessGlAvailable()) QSB_MISSING("no headless OpenGL 4.5 here");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) QSB_MISSING(std::string("no SDL video: ") + SDL_GetError());
  SDL_Window* window = SDL_CreateWindow("presenter", 0, 0, 64, 48, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  std::string error;
  std::unique_ptr<d3d9::GlContext> gl = d3d9::GlContext::CreateForWindow(window, &error);
  ASSERT_TRUE(gl) << error;
  {
    d3d9::Presenter presenter(*gl);
    presenter.SetSwapInterval(0);
    auto colour = [](int frame) -> uint32_t { return 0xFF000000u | uint32_t(frame * 30) << 16 | 0x4080u; };
    // The frames' back buffers, one per frame, all kept until the end.
    std::vector<GLuint> sources(8);
    glCreateTextures(GL_TEXTURE_2D, GLsizei(sources.size()), sources.data());
    auto makeSource = [&](int frame, int width, int height) {
      glTextureStorage2D(sources[size_t(frame)], 1, GL_RGBA8, width, height);
      const uint32_t c = colour(frame);
      const uint8_t rgba[4] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0xFF};
      glClearTexImage(sources[size_t(frame)], 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    };
    d3d9::CursorImage cursor;
    std::vector<uint32_t> pixels;
    UINT w = 0, h = 0;
    for (int frame = 0; frame < 3; ++frame) {
      makeSource(frame, 64, 48);
      ASSERT_TRUE(presenter.Present(sources[size_t(frame)], GL_RGBA8, 64, 48, nullptr, cursor));
      ASSERT_TRUE(presenter.ShowsOnItsOwnThread());
      EXPECT_LE(presenter.FramesWaitingToBeShown(), 2u);
      ASSERT_TRUE(presenter.ReadWindow(pixels, w, h));
      ASSERT_EQ(w, 64u);
      ASSERT_EQ(h, 48u);
      EXPECT_TRUE(ColorNear(pixels[10 * 64 + 10], colour(frame), 0)) << "frame " << frame;
      EXPECT_EQ(presenter.FramesWaitingToBeShown(), 0u);
      ASSERT_TRUE(presenter.ReadFrame(pixels, w, h));
      EXPECT_TRUE(ColorNear(pixels[47 * 64 + 63], colour(frame), 0)) << "frame " << frame;
    }
    // Frames in a row, read only at the end: the window shows the last,
    // the front image too.
    for (int frame = 3; frame < 6; ++frame) {
      makeSource(frame, 64, 48);
      ASSERT_TRUE(presenter.Present(sources[size_t(frame)], GL_RGBA8, 64, 48, nullptr, cursor));
      EXPECT_LE(presenter.FramesWaitingToBeShown(), 2u);
    }
    ASSERT_TRUE(presenter.ReadFrame(pixels, w, h));
    EXPECT_TRUE(ColorNear(pixels[20 * 64 + 30], colour(5), 0));
    ASSERT_TRUE(presenter.ReadWindow(pixels, w, h));
    EXPECT_TRUE(ColorNear(pixels[20 * 64 + 30], colour(5), 0));
    // A larger window and frame.
    SDL_SetWindowSize(window, 80, 60);
    makeSource(6, 80, 60);
    // (A window system may give the drawable its new size at the next swap:
    // the frame is presented twice.)
    ASSERT_TRUE(presenter.Present(sources[6], GL_RGBA8, 80, 60, nullptr, cursor));
    ASSERT_TRUE(presenter.Present(sources[6], GL_RGBA8, 80, 60, nullptr, cursor));
    ASSERT_TRUE(presenter.ReadWindow(pixels, w, h));
    ASSERT_EQ(w, 80u);
    ASSERT_EQ(h, 60u);
    // (The offscreen driver's surface keeps its first size: the centre is
    // checked, which both sizes cover.)
    EXPECT_TRUE(ColorNear(pixels[30 * 80 + 40], colour(6), 0));
    // A frame still waiting when the presenter goes.
    makeSource(7, 80, 60);
    ASSERT_TRUE(presenter.Present(sources[7], GL_RGBA8, 80, 60, nullptr, cursor));
    glDeleteTextures(GLsizei(sources.size()), sources.data());
  }
  EXPECT_TRUE(gl->IsCurrent());
  gl.reset();
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
