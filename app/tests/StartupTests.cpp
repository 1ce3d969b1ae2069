// The application's start: the failure codes and what each leaves behind,
// the single-instance rules, and that a failed start keeps the stored
// display choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/BaseScene.h"
#include "app/MainFrame.h"
#include "app/MutexObject.h"
#include "app/QSOnlineApp.h"
#include "app/SoundService.h"
#include "app/SoundSettings.h"
#include "app/StartSelectScene.h"
#include "app/WindowPlacement.h"
#include "app/tests/AppTestSupport.h"
#include "outside/decoder/Decoder.h"
#include "platform/d3d9/AdapterProfile.h"
#include "platform/d3d9/D3D9Ext.h"
#include "platform/d3d9/GlContext.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "platform/win32/Sdl.h"
#include "tools/datagen/LocalizeWriter.h"

namespace {

std::vector<std::string> g_input;

// A scene that records the input the frame forwards; it takes key presses
// and left clicks and leaves the rest to default processing.
class InputScene : public CBaseScene {
  DECLARE_DYNCREATE(InputScene)
 public:
  BOOL OnKeyDown(UINT key, UINT repeat, UINT) override {
    g_input.push_back("key " + std::to_string(key) + " " + std::to_string(repeat));
    return 1;
  }
  BOOL OnLButtonDown(UINT, int x, int y) override {
    g_input.push_back("ldown " + std::to_string(x) + "," + std::to_string(y));
    return 1;
  }
  BOOL OnRButtonUp(UINT, int, int) override {
    g_input.push_back("rup");
    return 0;
  }
  BOOL OnMouseWheel(UINT, short delta, int, int) override {
    g_input.push_back("wheel " + std::to_string(delta));
    return 1;
  }
  void OnCancelMode() override { g_input.push_back("cancel"); }
};
IMPLEMENT_DYNCREATE(InputScene, CBaseScene)

// The benchmark's application with the test's names and resource library,
// its message boxes recorded instead of shown.
class TestApp : public CQSOnlineApp {
 public:
  TestApp()
      : mutexName(apptest::UniqueName("QSB test mutex")),
        className(apptest::UniqueName("QSB test frame")),
        profileTitle(apptest::UniqueName("QSB Test")) {}

  BOOL LoadLocalizeFile(LPCSTR name, DWORD key) override {
    if (!recordFile.empty()) return CQSOnlineApp::LoadLocalizeFile(name, key);
    if (!localizeFileExists) return 0;
    SetTitle(profileTitle);
    return 1;
  }
  LPCSTR GetLocalizeFileName() override {
    return recordFile.empty() ? CQSOnlineApp::GetLocalizeFileName() : recordFile.c_str();
  }
  LPCSTR GetMutexName() override { return mutexName.c_str(); }
  LPCSTR GetMainWindowClassName() override { return classOverride ? classOverride : className.c_str(); }
  LPCSTR GetResourceLibraryName() override { return library; }
  BOOL StartOle() override { return oleStarts; }
  void ReportStartupError(DWORD code) override {
    reported.push_back(code);
    CQSOnlineApp::ReportStartupError(code);
  }
  int ShowMessage(LPCSTR text, UINT) override {
    messages.emplace_back(text ? text : "");
    return IDOK;
  }

  // Ends a start that succeeded: the window goes, its messages with it.
  void CloseWindow() {
    if (m_pMainWnd && m_pMainWnd->m_hWnd) ::DestroyWindow(m_pMainWnd->m_hWnd);
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  BOOL InitData(DWORD* code) override {
    if (dataCode == 0) return 1;
    *code = dataCode;
    return 0;
  }
  // Hands every waiting message to its window.
  void DispatchWaiting() {
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        continue;
      }
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
  }

  DWORD dataCode = 0;  // the game data load's answer (0: loaded)
  bool quit = false;
  std::string mutexName, className, profileTitle;
  LPCSTR classOverride = nullptr;
  LPCSTR library = "AppTestResources.dll";
  std::string recordFile;  // a localisation record beside the test program, read as the program reads its own
  BOOL localizeFileExists = TRUE;
  BOOL oleStarts = TRUE;
  std::vector<DWORD> reported;
  std::vector<std::string> messages;
};

struct FailureCase {
  const char* name;
  void (*arrange)(TestApp& app);
  DWORD code;
  // The end of the line on standard error that names what is missing; none
  // for a failure without a file.
  const char* line = nullptr;
};

const FailureCase kFailures[] = {
    // No record file, and the program (here the test program) carries no
    // record resource.
    {"no localisation record", [](TestApp& app) { app.localizeFileExists = FALSE; }, 1,
     "/QSOnline.id: the localisation record could not be read (missing)\n"},
    {"no resource library", [](TestApp& app) { app.library = "QsbNoSuchResourceLibrary.dll"; }, 2,
     "/QsbNoSuchResourceLibrary.dll: the resource library could not be loaded (missing)\n"},
    {"window class refused", [](TestApp& app) { app.classOverride = MAKEINTRESOURCEA(0x7777); }, 3},
    // Without a resource library the resources come from the test program,
    // which has no menu 128.
    {"no frame menu", [](TestApp& app) { app.library = nullptr; }, 4},
    {"OLE start fails", [](TestApp& app) { app.oleStarts = FALSE; }, 13},
};

class StartupFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StartupFailureTest, ReportsItsCodeEndsTheStartAndKeepsTheProfile) {
  const FailureCase& c = GetParam();
  TestApp app;
  c.arrange(app);
  testing::internal::CaptureStderr();
  const BOOL started = app.InitInstance();
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(started);
  if (c.line) {
    EXPECT_NE(errors.find(c.line), std::string::npos) << errors;
  }
  ASSERT_EQ(app.reported, std::vector<DWORD>{c.code});
  ASSERT_EQ(app.messages.size(), 1u);
  char expected[16];
  std::snprintf(expected, sizeof expected, "\n(%08x)", static_cast<unsigned>(c.code));
  EXPECT_NE(app.messages[0].find(expected), std::string::npos) << app.messages[0];
  EXPECT_EQ(app.m_pMainWnd, nullptr);
  // The end after a partial start is safe and writes no display choice.
  EXPECT_NE(app.ExitInstance(), 0);
  EXPECT_EQ(std::string(app.GetProfileString("window", "select_device", "")), "");
}

INSTANTIATE_TEST_SUITE_P(Codes, StartupFailureTest, ::testing::ValuesIn(kFailures), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

TEST(StartupTest, FailureTextIsMessage10001WithTheCodeInEightHexDigits) {
  TestApp app;
  app.classOverride = MAKEINTRESOURCEA(0x7777);  // fails after the library is loaded
  EXPECT_FALSE(app.InitInstance());
  ASSERT_EQ(app.messages.size(), 1u);
  EXPECT_EQ(app.messages[0], "start-up failed\n(00000003)");
  app.ExitInstance();
}

TEST(StartupTest, ComInAnotherModelIsCode11) {
  ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  {
    TestApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.reported, std::vector<DWORD>{11});
    app.ExitInstance();
  }
  ::CoUninitialize();
}

// Cursor 160 of the resource library becomes the arrow cursor; without it
// the start reports failure code 15 with message 10001 and still goes on.
TEST(StartupTest, AMissingCursorIsReportedAsCode15AndTheStartGoesOn) {
  struct Case {
    LPCSTR library;
    bool hasCursor;
  };
  for (const Case& c : {Case{"AppTestResources.dll", true}, Case{"AppTestResourcesNoCursor.dll", false}}) {
    SCOPED_TRACE(c.library);
    win32::ManualTickSource clock(123456);
    win32::ScopedTickSource scoped(&clock);
    TestApp app;
    app.library = c.library;
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(DecoderStartTime(), 123456u);  // the start time went to the decoder library
    ASSERT_NE(app.m_pMainWnd, nullptr);
    if (c.hasCursor) {
      EXPECT_TRUE(app.reported.empty());
      EXPECT_TRUE(app.messages.empty());
      EXPECT_NE(app.GetArrowCursor(), nullptr);
    } else {
      EXPECT_EQ(app.reported, std::vector<DWORD>{15});
      EXPECT_EQ(app.messages, std::vector<std::string>{"start-up failed\n(0000000f)"});
      EXPECT_EQ(app.GetArrowCursor(), nullptr);
    }

    // The title comes from the resource library's string 57344; the frame
    // has no menu, and its window class is the application's.
    char text[64] = {};
    ::GetWindowTextA(app.m_pMainWnd->m_hWnd, text, sizeof text);
    EXPECT_STREQ(text, "Test Title");
    EXPECT_EQ(::GetMenu(app.m_pMainWnd->m_hWnd), nullptr);
    EXPECT_EQ(::FindWindowA(app.className.c_str(), nullptr), app.m_pMainWnd->m_hWnd);

    // The 3D start waits in the queue for the message loop.
    MSG msg;
    ASSERT_TRUE(::PeekMessageA(&msg, app.m_pMainWnd->m_hWnd, WM_START_3D, WM_START_3D, PM_NOREMOVE));
    app.CloseWindow();
    app.ExitInstance();
  }
}

// The record beside the program gives the application its title, which
// names the profile (the window's caption is string 57344 of the resource
// library), and its code page (one of the four it knows, else
// 932); its title differs from the fallback record's fixed one.
TEST(StartupTest, TheLocalisationRecordsTitleAndCodePageReachTheApplicationAndItsProfile) {
  // The program's folder: its module name is a Windows path (backslashes),
  // which std::filesystem does not split on this system.
  char module[MAX_PATH + 1] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, module, MAX_PATH);
  const std::filesystem::path folder =
      std::filesystem::path(win32::ToPosixPath(std::string_view(module, length))).parent_path();
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  const std::pair<int, int> codePages[] = {{936, 936}, {949, 949}, {1252, 932}};
  for (const auto& [stored, chosen] : codePages) {
    SCOPED_TRACE(stored);
    TestApp app;
    app.recordFile = apptest::UniqueName("qsb-record") + ".id";
    const std::string title = apptest::UniqueName("QSB Record Title");
    std::string error;
    ASSERT_TRUE(datagen::WriteLocalizeFile(folder / app.recordFile, stored, title, app.GetLocalizeKey(), error))
        << error;
    const bool started = app.InitInstance();
    std::filesystem::remove(folder / app.recordFile);
    ASSERT_TRUE(started);
    EXPECT_EQ(app.GetTitle(), title);
    EXPECT_NE(app.GetTitle(), "QS Online Benchmark");
    EXPECT_EQ(app.GetCodePage(), chosen);
    EXPECT_EQ(std::string(app.m_pszProfileName), title);
    EXPECT_EQ(std::string(app.m_pszAppName), title);
    ASSERT_NE(app.m_pMainWnd, nullptr);
    char caption[128] = {};
    ::GetWindowTextA(app.m_pMainWnd->m_hWnd, caption, sizeof caption);
    EXPECT_STREQ(caption, "Test Title") << "the window's caption is the resource library's title";
    // The profile the settings are written to is the title's.
    ASSERT_TRUE(app.WriteProfileString("test", "written", "yes"));
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::filesystem::path root =
        config && *config ? std::filesystem::path(config) : std::filesystem::path(std::getenv("HOME")) / ".config";
    const std::filesystem::path profile = root / "VELK" / (title + ".ini");
    EXPECT_TRUE(std::filesystem::exists(profile)) << profile;
    app.CloseWindow();
    app.ExitInstance();
    std::filesystem::remove(profile);
  }
}

TEST(StartupTest, CloseBoxIsGreyedOnlyWhenTheStartWindowOffersTheWayOut) {
  for (const bool startWindow : {true, false}) {
    apptest::FakeStartWindow window;
    SFrameServices services;
    if (startWindow) services.startWindow = &window;
    apptest::ScopedServices installed(services);
    TestApp app;
    ASSERT_TRUE(app.InitInstance());
    HWND frame = app.m_pMainWnd->m_hWnd;
    ::SendMessageA(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
    // Greyed, the close box and Alt+F4 do nothing; otherwise they close.
    EXPECT_EQ(::IsWindow(frame) != 0, startWindow);
    app.CloseWindow();
    app.ExitInstance();
  }
}

TEST(StartupTest, FullScreenClosesOnlyWhileNoStartWindowOffersTheWayOut) {
  for (const bool startWindow : {true, false}) {
    apptest::FakeStartWindow window;
    SFrameServices services;
    if (startWindow) services.startWindow = &window;
    apptest::ScopedServices installed(services);
    TestApp app;
    ASSERT_TRUE(app.InitInstance());
    HWND frame = app.m_pMainWnd->m_hWnd;
    // Even with the close box enabled, full screen ignores the close command
    // while the start window offers the quit path.
    if (HMENU menu = ::GetSystemMenu(frame, FALSE)) ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
    SetMainWindowPlacement(TRUE, 800, 600);
    ::SendMessageA(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(::IsWindow(frame) != 0, startWindow);
    SetMainWindowPlacement(FALSE, 800, 600);
    app.CloseWindow();
    app.ExitInstance();
  }
}

TEST(StartupTest, StoredDisplayChoiceIsUsedAndWrittenBackAfterA3DStart) {
  TestApp app;
  app.LoadLocalizeFile(nullptr, 0);
  app.SetProfileKeys();
  ASSERT_TRUE(app.WriteProfileString("window", "select_device", "10,20,1024,768,22,1"));
  ASSERT_TRUE(app.InitInstance());
  const CAppDX3DDeviceRequirement& requirement = GetDeviceRequirement();
  EXPECT_EQ(requirement.m_windowed, 1);
  EXPECT_EQ(requirement.m_preferredWidth, 1024u);
  EXPECT_EQ(requirement.m_preferredHeight, 768u);
  RECT client;
  ::GetClientRect(app.m_pMainWnd->m_hWnd, &client);
  EXPECT_EQ(client.right, 1024);
  EXPECT_EQ(client.bottom, 768);
  app.SetStartSucceeded();  // what the frame's 3D start does
  app.CloseWindow();
  EXPECT_EQ(app.ExitInstance(), 0);
  const std::string written = static_cast<LPCSTR>(app.GetProfileString("window", "select_device", ""));
  EXPECT_NE(written.find(",1024,768,22,1"), std::string::npos) << written;
}

TEST(StartupTest, ExitReleasesTheToursPreloads) {
  apptest::FakeTour tour;
  SFrameServices services = GetFrameServices();
  services.tour = &tour;
  apptest::ScopedServices installed(services);
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  EXPECT_EQ(tour.preloadLoads, 0);  // read with the device, in the 3D start
  app.CloseWindow();
  app.ExitInstance();
  EXPECT_EQ(tour.preloadReleases, 1);
}

TEST(StartupTest, FirstHeadlessRunChoosesAWindow) {
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  EXPECT_EQ(GetDeviceRequirement().m_windowed, 1);
  EXPECT_EQ(GetDeviceRequirement().m_preferredWidth, 800u);
  app.CloseWindow();
  app.ExitInstance();
}

// A stored display choice whose size no window can have is taken as no
// choice at all: the first run's size and window mode.
TEST(StartupTest, StoredDisplayChoicesOfImpossibleSizesAreTakenAsNone) {
  const char* const stored[] = {
      "0,0,2147483647,2147483647,22,0",
      "2147483647,2147483647,2147483647,2147483647,22,1",
      "10,20,-800,600,22,1",
      "10,20,1024,0,22,1",
      "10,20,16385,768,22,1",
      "-2147483647,-2147483647,1024,-2147483647,22,1",
  };
  for (const char* text : stored) {
    TestApp app;
    app.LoadLocalizeFile(nullptr, 0);
    app.SetProfileKeys();
    ASSERT_TRUE(app.WriteProfileString("window", "select_device", text));
    ASSERT_TRUE(app.InitInstance()) << text;
    const CAppDX3DDeviceRequirement& requirement = GetDeviceRequirement();
    EXPECT_EQ(requirement.m_windowed, 1) << text;
    EXPECT_EQ(requirement.m_preferredWidth, 800u) << text;
    EXPECT_EQ(requirement.m_preferredHeight, 600u) << text;
    RECT client;
    ::GetClientRect(app.m_pMainWnd->m_hWnd, &client);
    EXPECT_EQ(client.right, 800) << text;
    EXPECT_EQ(client.bottom, 600) << text;
    app.CloseWindow();
    app.ExitInstance();
    EXPECT_EQ(std::string(app.GetProfileString("window", "select_device", "")), text);
  }
}

TEST(FrameInputTest, InputReachesTheSceneAndHeldButtonsKeepTheCapture) {
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  CMainFrame* frame = CMainFrame::GetInstance();
  ASSERT_NE(frame, nullptr);
  HWND window = frame->m_hWnd;
  ASSERT_TRUE(frame->SetScene(RUNTIME_CLASS(InputScene), 0, 1));
  g_input.clear();

  ::SendMessageA(window, WM_KEYDOWN, 'A', 0x001E0001);
  ::SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
  EXPECT_EQ(::GetCapture(), window);
  ::SendMessageA(window, WM_RBUTTONDOWN, MK_RBUTTON | MK_LBUTTON, MAKELPARAM(5, 6));
  EXPECT_EQ(frame->GetCaptureFlags(), 3u);
  ::SendMessageA(window, WM_LBUTTONUP, MK_RBUTTON, MAKELPARAM(5, 6));
  EXPECT_EQ(frame->GetCaptureFlags(), 2u);
  EXPECT_EQ(::GetCapture(), window);  // the right button still holds it
  ::SendMessageA(window, WM_RBUTTONUP, 0, MAKELPARAM(5, 6));
  EXPECT_EQ(frame->GetCaptureFlags(), 0u);
  EXPECT_EQ(::GetCapture(), nullptr);
  ::SendMessageA(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), MAKELPARAM(5, 6));
  ::SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 2));
  ::SendMessageA(window, WM_CANCELMODE, 0, 0);
  EXPECT_EQ(frame->GetCaptureFlags(), 0u);
  EXPECT_EQ(::GetCapture(), nullptr);
  // System keys never reach the scene.
  ::SendMessageA(window, WM_SYSKEYDOWN, 'B', 0x20000001);
  EXPECT_EQ(g_input, (std::vector<std::string>{"key 65 1", "ldown 5,6", "rup", "wheel -120", "ldown 1,2", "cancel"}));
  app.CloseWindow();
  app.ExitInstance();
}

TEST(ThreeDStartTest, FailedDataLoadReportsAndClosesTheWindow) {
  TestApp app;
  app.dataCode = 0x10000002;
  ASSERT_TRUE(app.InitInstance());
  HWND window = app.m_pMainWnd->m_hWnd;
  app.DispatchWaiting();  // the 3D start fails, then WM_CLOSE ends the window
  EXPECT_FALSE(::IsWindow(window));
  EXPECT_TRUE(app.quit);
  EXPECT_FALSE(app.IsStartSucceeded());
  EXPECT_EQ(app.GetTickInterval(), 0u);
  EXPECT_NE(app.ExitInstance(), 0);
  EXPECT_EQ(std::string(app.GetProfileString("window", "select_device", "")), "");
}

// A sound service with two devices, "Known" and the default; whether each
// opens is the test's choice. It records what the 3D start asked of it.
class DeviceSound : public ISoundService, public ISoundSwitches {
 public:
  DeviceSound() {
    SetSoundService(this);
    SetSoundSwitches(this);
  }
  ~DeviceSound() override {
    SetSoundService(nullptr);
    SetSoundSwitches(nullptr);
  }
  void PlaySe3D(int, int, float, float, float, int) override {}
  void PlaySeAtOrigin(int) override {}
  void PlaySe(int, int) override {}
  void SetSeOrigin(float, float, float) override {}
  BOOL LoadSeBanksAtSea(int) override { return 1; }
  BOOL LoadSeBanksForTown(int, int, int) override { return 1; }
  BOOL LoadSeBanksForArea(int, int) override { return 1; }
  HRESULT FindDevice(LPCSTR name, GUID* guid) override {
    calls.push_back(std::string("find ") + name);
    if (std::string(name) != "Known") return 1;
    *guid = kKnown;
    return 0;
  }
  HRESULT OpenDevice(HWND, const GUID* guid) override {
    const bool known = guid && *guid == kKnown;
    calls.push_back(known ? "open known" : guid ? "open other" : "open default");
    return (known ? knownOpens : defaultOpens) ? S_OK : E_FAIL;
  }
  void LoadSystemBanks() override { calls.push_back("banks"); }
  void CloseDevice() override { calls.push_back("close"); }
  void EnableBgmPlayback(BOOL on) override { calls.push_back(on ? "music on" : "music off"); }
  void SetBgmPlaybackVolume(float) override {}
  void EnableSePlayback(BOOL on, DWORD) override { calls.push_back(on ? "effects on" : "effects off"); }
  void SetSePlaybackVolume(float) override {}

  static constexpr GUID kKnown = {0x1234, 5, 6, {7, 8, 9, 10, 11, 12, 13, 14}};
  bool knownOpens = true;
  bool defaultOpens = true;
  std::vector<std::string> calls;
};

TEST(ThreeDStartTest, TheSoundDeviceOfTheSettingsOrElseTheDefaultOpensBeforeTheRenderDevice) {
  struct Case {
    const char* what;
    const char* deviceName;
    bool knownOpens;
    bool defaultOpens;
    std::vector<std::string> calls;
    bool warned;
    BOOL available;
  };
  const std::vector<std::string> applied = {"music on", "effects on"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"no name: the default device", "", true, true, with({"open default"}, applied), false, TRUE},
      {"the named device", "Known", true, true, with({"find Known", "open known"}, applied), false, TRUE},
      {"a name no device has", "Missing", true, true, with({"find Missing", "open default"}, applied), true, TRUE},
      {"the named device fails", "Known", false, true, with({"find Known", "open known", "open default"}, applied),
       true, TRUE},
      {"no device at all", "Known", false, false, {"find Known", "open known", "open default"}, true, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceSound sound;
    sound.knownOpens = c.knownOpens;
    sound.defaultOpens = c.defaultOpens;
    TestApp app;
    app.LoadLocalizeFile(nullptr, 0);
    app.SetProfileKeys();
    ASSERT_TRUE(app.WriteProfileString("sound", "device_name", c.deviceName));
    ASSERT_TRUE(app.InitInstance());
    GetSoundSettings().SetBgmAvailable(1);
    GetSoundSettings().SetSeAvailable(1);
    testing::internal::CaptureStderr();
    app.DispatchWaiting();  // the 3D start
    const std::string errors = testing::internal::GetCapturedStderr();
    // What comes after the sound step (the render device, the banks) is not
    // this test's: only the calls up to the settings' switches count.
    std::vector<std::string> calls;
    for (const std::string& call : sound.calls)
      if (call != "banks" && call != "close") calls.push_back(call);
    calls.resize(std::min(calls.size(), c.calls.size()));
    EXPECT_EQ(calls, c.calls);
    const std::string warning = std::string("sound device ") + c.deviceName + " cannot be used";
    EXPECT_EQ(errors.find(warning) != std::string::npos, c.warned) << errors;
    EXPECT_EQ(GetSoundSettings().IsBgmAvailable(), c.available);
    EXPECT_EQ(GetSoundSettings().IsSeAvailable(), c.available);
    app.CloseWindow();
    app.ExitInstance();
    // The device closes at exit.
    EXPECT_EQ(sound.calls.back(), "close");
  }
}

TEST(StartupTest, SecondInstanceEndsSilently) {
  TestApp app;
  HANDLE first = ::CreateMutexA(nullptr, FALSE, app.mutexName.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(app.InitInstance());
  EXPECT_TRUE(app.reported.empty());
  EXPECT_TRUE(app.messages.empty());
  EXPECT_FALSE(app.OwnsInstanceMutex());
  app.ExitInstance();
  EXPECT_EQ(std::string(app.GetProfileString("window", "select_device", "")), "");
  ::CloseHandle(first);
}

TEST(StartupTest, RunningRepairToolShowsMessage10002) {
  HANDLE tool = ::CreateMutexA(nullptr, FALSE, "Maravend Online File Checker Mutex");
  ASSERT_NE(tool, nullptr);
  {
    TestApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(app.reported.empty());
    EXPECT_EQ(app.messages, std::vector<std::string>{"the repair tool is running"});
    app.ExitInstance();
  }
  ::CloseHandle(tool);
}

TEST(MutexObjectTest, CreatingAnExistingNameTellsSo) {
  const std::string name = apptest::UniqueName("QSB race");
  CMutexObject first, second;
  ASSERT_TRUE(first.Create(name.c_str()));
  EXPECT_FALSE(first.AlreadyExisted());
  ASSERT_TRUE(second.Create(name.c_str()));
  EXPECT_TRUE(second.AlreadyExisted());
  second.Close();
  EXPECT_FALSE(second.AlreadyExisted());
}

TEST(StartupTest, ApplicationAnswersItsConstantsBeforeItStarts) {
  CQSOnlineApp app;
  EXPECT_EQ(app.GetTitle(), "QSOnline");
  EXPECT_EQ(app.GetCodePage(), static_cast<int>(::GetACP()));
  EXPECT_STREQ(app.GetMutexName(), "Maravend Online Game Mutex");
  EXPECT_STREQ(app.GetMainWindowClassName(), "Maravend Online Game MainFrame");
  EXPECT_STREQ(app.GetResourceLibraryName(), "QSBenchmark.dll");
  EXPECT_EQ(app.GetWindowClassStyle(), static_cast<UINT>(CS_DBLCLKS));
  EXPECT_EQ(app.GetFirstSceneId(), 1);
  EXPECT_EQ(app.GetFrameInterval(), 1u);
  EXPECT_EQ(app.GetTickInterval(), 0u);
  EXPECT_EQ(app.GetTaskbarHook(), nullptr);
  EXPECT_EQ(app.m_pMainWnd, nullptr);
  // Code pages outside the four supported ones become 932.
  EXPECT_EQ(app.ChooseCodePage(936), 936);
  EXPECT_EQ(app.ChooseCodePage(1252), 932);
  int id = 0, type = 0;
  EXPECT_TRUE(app.GetLocalizeResource(id, type));
  EXPECT_EQ(id, 129);
  EXPECT_EQ(type, 10);
}

}  // namespace

namespace {

// The display-mode choice on a scripted adapter: the application started
// with its frame, and its device made on the frame, as the 3D start makes
// it.
class DisplayModeTest : public ::testing::Test {
 protected:
  // Starts with an adapter offering `sizes` (X8R8G8B8, full screen; those
  // smaller than the 1024 x 768 desktop also in a window; the program takes
  // none below 800 x 600).
  void Start(const std::vector<std::pair<UINT, UINT>>& sizes, const char* stored) {
    if (!d3d9::HeadlessGlAvailable()) QSB_MISSING("no headless OpenGL 4.5 here");
    d3d9::AdapterProfile profile = d3d9::MakeAdapterProfile("default");
    profile.modes.clear();
    for (const auto& [w, h] : sizes) profile.modes.push_back(D3DDISPLAYMODE{w, h, 60, D3DFMT_X8R8G8B8});
    d3d9::SetAdapterProfiles({profile});
    app.LoadLocalizeFile(nullptr, 0);
    app.SetProfileKeys();
    ASSERT_TRUE(app.WriteProfileString("window", "select_device", stored));
    ASSERT_TRUE(app.InitInstance());
    window = app.m_pMainWnd->m_hWnd;
    DWORD error = 0;
    ASSERT_TRUE(app.GetDevice().Create(window, window, &GetDeviceRequirement(), &error)) << std::hex << error;
  }
  void TearDown() override {
    if (app.m_pMainWnd) {
      app.CloseWindow();
      app.ExitInstance();
    }
    d3d9::SetAdapterProfiles({});
    SetMainWindowPlacement(FALSE, 800, 600);
    if (m_desktop.cx != 0) win32::SetHeadlessDesktopSize(m_desktop);
  }

  // Stores a choice and applies it.
  BOOL Apply(const char* stored, BOOL allowFallback) {
    app.WriteProfileString("window", "select_device", stored);
    return app.ApplySelectedDisplayMode(allowFallback);
  }
  // What the device and the window show: "window WxH" or "full WxH".
  std::string Shown() {
    C3DDevice& device = app.GetDevice();
    const D3DSURFACE_DESC& back = device.GetBackBufferDesc();
    std::string text = device.IsWindowed() ? "window " : "full ";
    text += std::to_string(back.Width) + "x" + std::to_string(back.Height);
    if (device.IsWindowed()) {
      RECT client;
      ::GetClientRect(window, &client);
      text += " client " + std::to_string(client.right) + "x" + std::to_string(client.bottom);
    }
    return text;
  }

  TestApp app;
  HWND window = nullptr;
  SIZE m_desktop{0, 0};  // the desktop to restore, when a test changed it
};

TEST_F(DisplayModeTest, TheFourTransitionsBetweenWindowAndFullScreen) {
  Start({{640, 480}, {800, 600}, {960, 720}, {1024, 768}}, "0,0,800,600,22,1");
  if (IsSkipped() || HasFatalFailure()) return;
  struct Step {
    const char* stored;
    const char* shown;
  };
  const Step steps[] = {
      {"0,0,800,600,22,1", "window 800x600 client 800x600"},
      {"0,0,960,720,22,1", "window 960x720 client 960x720"},  // window to window, another size
      {"0,0,1024,768,22,0", "full 1024x768"},                 // window to full screen
      {"0,0,800,600,22,0", "full 800x600"},                   // full screen to full screen
      {"0,0,960,720,22,1", "window 960x720 client 960x720"},  // full screen to window
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.stored);
    EXPECT_TRUE(Apply(step.stored, FALSE));
    EXPECT_EQ(Shown(), step.shown);
    EXPECT_EQ(IsMainWindowFullScreen() != 0, std::string(step.shown).rfind("full", 0) == 0);
  }
}

TEST_F(DisplayModeTest, AWindowedChoiceFallsBackToTheFirstWindowedMode) {
  Start({{640, 480}, {800, 600}, {960, 720}, {1024, 768}}, "0,0,960,720,22,1");
  if (IsSkipped() || HasFatalFailure()) return;
  // 1024 x 768 fills the desktop and 640 x 480 is too small: neither is
  // offered in a window; the first windowed mode is taken.
  for (const char* stored : {"0,0,1024,768,22,1", "0,0,640,480,22,1"}) {
    SCOPED_TRACE(stored);
    EXPECT_TRUE(Apply("0,0,960,720,22,1", FALSE));
    EXPECT_TRUE(Apply(stored, FALSE));
    EXPECT_EQ(Shown(), "window 800x600 client 800x600");
  }
  // A size the adapter lacks, in full screen: the first entry.
  EXPECT_TRUE(Apply("0,0,1152,864,22,0", FALSE));
  EXPECT_EQ(Shown(), "full 800x600");
}

// A change of the system's settings (flags 0: the display) reads the modes
// again and applies the stored choice to a windowed device; other setting
// changes leave the display alone.
TEST_F(DisplayModeTest, ADisplaySettingChangeAppliesTheStoredChoiceAgain) {
  Start({{800, 600}, {960, 720}, {1024, 768}}, "0,0,800,600,22,1");
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_TRUE(Apply("0,0,800,600,22,1", FALSE));
  ASSERT_TRUE(app.WriteProfileString("window", "select_device", "0,0,960,720,22,1"));
  ::SendMessageA(window, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  EXPECT_EQ(Shown(), "window 800x600 client 800x600");
  ::SendMessageA(window, WM_SETTINGCHANGE, 0, 0);
  EXPECT_EQ(Shown(), "window 960x720 client 960x720");
  EXPECT_FALSE(::IsIconic(window));
}

// A display change that leaves no windowed mode (the desktop shrinks to
// 800 x 600, the smallest size the program takes) minimises the windowed
// frame and marks the display for restoring; the frame's next activation
// while not minimised applies the choice with the fallback (the full-screen
// mode of the chosen size) and clears the mark.
TEST_F(DisplayModeTest, ADisplayChangeWithoutAWindowedModeMinimisesUntilReactivated) {
  Start({{800, 600}, {960, 720}, {1024, 768}}, "0,0,960,720,22,1");
  if (IsSkipped() || HasFatalFailure()) return;
  auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
  ASSERT_NE(frame, nullptr);
  ::ShowWindow(window, SW_SHOWNORMAL);
  EXPECT_TRUE(Apply("0,0,960,720,22,1", FALSE));
  EXPECT_EQ(Shown(), "window 960x720 client 960x720");

  m_desktop = win32::GetDesktopSize();
  if (!win32::SetHeadlessDesktopSize(SIZE{800, 600})) GTEST_SKIP() << "the desktop is a real display's";
  EXPECT_TRUE(::IsIconic(window));
  EXPECT_TRUE(frame->GetRestoreDisplayFlag());
  EXPECT_EQ(Shown().rfind("window 960x720", 0), 0u) << "the device keeps its mode while minimised";

  // Activated while still minimised: nothing yet.
  ::SendMessageA(window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, TRUE), 0);
  EXPECT_TRUE(frame->GetRestoreDisplayFlag());
  EXPECT_TRUE(::IsIconic(window));

  ::ShowWindow(window, SW_RESTORE);
  ::SendMessageA(window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, FALSE), 0);
  EXPECT_FALSE(frame->GetRestoreDisplayFlag());
  EXPECT_EQ(Shown(), "full 960x720");
}

TEST_F(DisplayModeTest, WithoutAnyWindowedModeOnlyTheFallbackTakesFullScreen) {
  Start({{1024, 768}}, "0,0,1024,768,22,0");
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string before = Shown();
  EXPECT_FALSE(Apply("0,0,1024,768,22,1", FALSE));  // nothing changes
  EXPECT_EQ(Shown(), before);
  EXPECT_TRUE(Apply("0,0,1024,768,22,1", TRUE));  // the full-screen mode of the same size
  EXPECT_EQ(Shown(), "full 1024x768");
}

}  // namespace
