#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/mfc/Mfc.h"
#include "platform/win32/Sdl.h"
#include "platform/win32/tests/TempFolder.h"

namespace {

void PumpAll() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) break;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// ---------------------------------------------------------------------------
// Message maps.
// ---------------------------------------------------------------------------

#define ID_TEST_GO 3001
#define ID_TEST_OFF 3002

class CBaseFrame : public CFrameWnd {
 public:
  std::vector<std::string> log;
  bool goEnabled = true;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs) {
    log.push_back(std::string("create:") + cs->lpszName);
    return CFrameWnd::OnCreate(cs);
  }
  afx_msg void OnSize(UINT type, int cx, int cy) {
    log.push_back("size:" + std::to_string(type) + ":" + std::to_string(cx) + "x" + std::to_string(cy));
    CFrameWnd::OnSize(type, cx, cy);
  }
  afx_msg void OnKeyDown(UINT ch, UINT repeat, UINT flags) {
    log.push_back("base-key:" + std::to_string(ch) + ":" + std::to_string(repeat) + ":" + std::to_string(flags));
  }
  afx_msg void OnGo() { log.push_back("go"); }
  afx_msg void OnUpdateGo(CCmdUI* ui) { ui->Enable(goEnabled); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBaseFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_KEYDOWN()
ON_COMMAND(ID_TEST_GO, OnGo)
ON_UPDATE_COMMAND_UI(ID_TEST_GO, OnUpdateGo)
END_MESSAGE_MAP()

class CTestFrame : public CBaseFrame {
 public:
  static CTestFrame* last;
  CTestFrame() { last = this; }
  ~CTestFrame() override {
    if (last == this) last = nullptr;
  }

 protected:
  afx_msg void OnKeyDown(UINT ch, UINT, UINT) { log.push_back("derived-key:" + std::to_string(ch)); }
  afx_msg LRESULT OnAppMessage(WPARAM w, LPARAM l) {
    log.push_back("app:" + std::to_string(w) + ":" + std::to_string(l));
    return 42;
  }
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hit, UINT message) {
    log.push_back("cursor:" + std::to_string(wnd == this) + ":" + std::to_string(hit) + ":" + std::to_string(message));
    return TRUE;
  }
  afx_msg void OnLButtonDown(UINT flags, CPoint p) {
    log.push_back("ldown:" + std::to_string(flags) + ":" + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  afx_msg void OnActivateApp(BOOL active, DWORD) { log.push_back("activateapp:" + std::to_string(active)); }
  afx_msg void OnDestroy() {
    log.push_back("destroy");
    CBaseFrame::OnDestroy();
  }
  DECLARE_MESSAGE_MAP()
};
CTestFrame* CTestFrame::last = nullptr;

BEGIN_MESSAGE_MAP(CTestFrame, CBaseFrame)
ON_WM_KEYDOWN()
ON_MESSAGE(WM_APP + 0x101, OnAppMessage)
ON_WM_SETCURSOR()
ON_WM_LBUTTONDOWN()
ON_WM_ACTIVATEAPP()
ON_WM_DESTROY()
END_MESSAGE_MAP()

TEST(MessageMap, DispatchesWithTheFrameworksSignaturesMostDerivedFirst) {
  win32::ManualTickSource clock(1000);
  win32::ScopedTickSource scope(&clock);
  auto* frame = new CTestFrame;
  ASSERT_TRUE(
      frame->CreateEx(0, nullptr, "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, nullptr, nullptr));
  HWND hwnd = frame->m_hWnd;
  EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), frame);
  ASSERT_GE(frame->log.size(), 2u);
  EXPECT_EQ(frame->log[0], "create:Frame");
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(frame->log[1], "size:0:" + std::to_string(client.right) + "x" + std::to_string(client.bottom));
  frame->log.clear();

  // Handlers of the derived class win over the base's; ON_MESSAGE answers.
  SendMessageA(hwnd, WM_KEYDOWN, VK_ESCAPE, MAKELPARAM(1, 1));
  EXPECT_EQ(SendMessageA(hwnd, WM_APP + 0x101, 5, 6), 42);
  EXPECT_EQ(frame->log, (std::vector<std::string>{"derived-key:27", "app:5:6"}));
  frame->log.clear();

  // Real input goes the same way.
  win32::StartInputScriptText("click 7 8\n");
  PumpAll();
  EXPECT_EQ(frame->log, (std::vector<std::string>{"cursor:1:1:512", "cursor:1:1:513", "ldown:1:7,8"}));
  frame->log.clear();

  // Commands: the handler runs while its update handler enables it; a menu
  // command that the update handler disables is ignored.
  SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(ID_TEST_GO, 0), 0);
  frame->goEnabled = false;
  SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(ID_TEST_GO, 0), 0);
  EXPECT_EQ(frame->log, (std::vector<std::string>{"go"}));
  CTestCmdUI state;
  state.m_nID = ID_TEST_GO;
  EXPECT_TRUE(frame->OnCmdMsg(ID_TEST_GO, static_cast<int>(CN_UPDATE_COMMAND_UI), &state, nullptr));
  EXPECT_FALSE(state.m_bEnabled);
  EXPECT_FALSE(frame->OnCmdMsg(ID_TEST_OFF, CN_COMMAND, nullptr, nullptr));

  // Menu items take their state from the update handlers.
  HMENU popup = CreatePopupMenu();
  AppendMenuA(popup, MF_STRING, ID_TEST_GO, "Go");
  AppendMenuA(popup, MF_STRING, ID_TEST_OFF, "Off");
  frame->goEnabled = true;
  frame->UpdateMenuItems(popup, TRUE);
  EXPECT_EQ(GetMenuState(popup, ID_TEST_GO, MF_BYCOMMAND) & MF_GRAYED, 0u);
  EXPECT_EQ(GetMenuState(popup, ID_TEST_OFF, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
  DestroyMenu(popup);

  // Closing destroys the frame, which deletes itself.
  frame->log.clear();
  SendMessageA(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(CTestFrame::last, nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
  win32::StopInputScript();
}

// A window of a class of its own keeps its procedure behind the framework's.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_USER + 9) return 99;
  return DefWindowProcA(hwnd, msg, w, l);
}

TEST(MessageMap, WindowsOfOtherClassesAreSubclassedAndRestored) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "PlainForMfc";
  RegisterClassExA(&wc);
  auto* wnd = new CWnd;
  ASSERT_TRUE(wnd->CreateEx(0, "PlainForMfc", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  HWND hwnd = wnd->m_hWnd;
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(AfxWndProc));
  EXPECT_EQ(SendMessageA(hwnd, WM_USER + 9, 0, 0), 99);  // unhandled: the class procedure answers
  HWND detached = wnd->UnsubclassWindow();
  EXPECT_EQ(GetWindowLongPtrA(detached, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(PlainProc));
  delete wnd;
  DestroyWindow(detached);
}

// ---------------------------------------------------------------------------
// The application object.
// ---------------------------------------------------------------------------

class CIdleApp : public CWinApp {
 public:
  std::vector<long> idle;
  std::vector<UINT> seen;
  HWND target = nullptr;

  BOOL OnIdle(LONG count) override {
    CWinApp::OnIdle(count);
    idle.push_back(count);
    if (idle.size() == 3) {
      // Posted now, retrieved after the idle loop ends: counting starts again.
      PostMessageA(target, WM_KICKIDLE, 0, 0);
      PostMessageA(target, WM_USER + 1, 0, 0);
      return FALSE;
    }
    if (idle.size() == 6) PostQuitMessage(7);
    return TRUE;
  }
  BOOL PreTranslateMessage(MSG* msg) override {
    seen.push_back(msg->message);
    return CWinApp::PreTranslateMessage(msg);
  }
};

std::vector<UINT> g_targetMessages;
LRESULT CALLBACK TargetProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg >= WM_USER) g_targetMessages.push_back(msg);
  return DefWindowProcA(hwnd, msg, w, l);
}

TEST(WinApp, IdleLoopCountsRestartAfterMessagesAndKickIdleIsDropped) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = TargetProc;
  wc.lpszClassName = "IdleTarget";
  RegisterClassExA(&wc);
  CIdleApp app;
  app.target = CreateWindowExA(0, "IdleTarget", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  PumpAll();
  g_targetMessages.clear();
  EXPECT_EQ(app.Run(), 7);
  EXPECT_EQ(app.idle, (std::vector<long>{0, 1, 2, 0, 1, 2}));
  // WM_KICKIDLE was retrieved but never pre-translated or dispatched.
  EXPECT_EQ(app.seen, (std::vector<UINT>{WM_USER + 1}));
  EXPECT_EQ(g_targetMessages, (std::vector<UINT>{WM_USER + 1}));
  DestroyWindow(app.target);
}

class CFailingApp : public CWinApp {
 public:
  int exits = 0;
  HWND frameWindow = nullptr;
  BOOL InitInstance() override {
    SetRegistryKey("VELKTEST");
    auto* frame = new CFrameWnd;
    m_pMainWnd = frame;
    frame->CreateEx(0, nullptr, "Main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr);
    frameWindow = frame->m_hWnd;
    return FALSE;
  }
  int ExitInstance() override {
    ++exits;
    CWinApp::ExitInstance();
    return 23;
  }
};

TEST(WinApp, ExitInstanceRunsAfterAFailedInitInstanceAndTheMainWindowGoes) {
  CFailingApp app;
  char arg0[] = "/opt/bench/QSBenchmark";
  char* argv[] = {arg0, nullptr};
  EXPECT_EQ(AfxWinMain(1, argv), 23);
  EXPECT_EQ(app.exits, 1);
  EXPECT_FALSE(IsWindow(app.frameWindow));
  EXPECT_EQ(app.m_pMainWnd, nullptr);
  EXPECT_STREQ(app.m_pszExeName, "QSBenchmark");
  EXPECT_STREQ(app.m_pszProfileName, "QSBenchmark");  // SetRegistryKey made it the app name
  EXPECT_EQ(AfxGetApp(), &app);
  PumpAll();
}

TEST(WinApp, ProfileRoundTripsThroughTheRegistryKey) {
  const win32test::TempFolder home;
  ASSERT_FALSE(home.Path().empty());
  const char* before = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = before ? before : "";
  setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
  struct Restore {
    bool had;
    std::string saved;
    ~Restore() { had ? setenv("XDG_CONFIG_HOME", saved.c_str(), 1) : unsetenv("XDG_CONFIG_HOME"); }
  } restore{before != nullptr, saved};
  CWinApp app("Profile Test");
  EXPECT_EQ(app.GetProfileInt("sound", "se", 13), 13u);  // no key: defaults
  EXPECT_FALSE(app.WriteProfileInt("sound", "se", 5));
  app.SetRegistryKey("VELK");
  EXPECT_STREQ(app.m_pszProfileName, "Profile Test");
  EXPECT_TRUE(app.WriteProfileInt("sound", "se", 5));
  EXPECT_TRUE(app.WriteProfileInt("sound", "neg", -1));
  EXPECT_TRUE(app.WriteProfileString("window", "select_device", "1,2,3,4,5,6"));
  EXPECT_EQ(app.GetProfileInt("sound", "se", 13), 5u);
  EXPECT_EQ(static_cast<int>(app.GetProfileInt("sound", "neg", 0)), -1);
  EXPECT_EQ(app.GetProfileInt("sound", "missing", 9), 9u);
  EXPECT_STREQ(app.GetProfileString("window", "select_device"), "1,2,3,4,5,6");
  EXPECT_STREQ(app.GetProfileString("window", "nothing", "dflt"), "dflt");
  // A string entry read as a number gives the default.
  EXPECT_EQ(app.GetProfileInt("window", "select_device", 4), 4u);
  EXPECT_TRUE(app.WriteProfileString("window", "select_device", nullptr));
  EXPECT_STREQ(app.GetProfileString("window", "select_device", "gone"), "gone");
}

TEST(WinApp, CommandLineParsingAndMessageBoxes) {
  CWinApp app("Cmd Test");
  char a0[] = "prog", a1[] = "/dde", a2[] = "file.txt";
  char* argv[] = {a0, a1, a2, nullptr};
  CWinApp::s_argc = 3;
  CWinApp::s_argv = argv;
  CCommandLineInfo info;
  app.ParseCommandLine(info);
  EXPECT_EQ(info.m_nShellCommand, CCommandLineInfo::FileDDE);
  EXPECT_STREQ(info.m_strFileName, "file.txt");
  CWinApp::s_argc = 1;
  CCommandLineInfo none;
  app.ParseCommandLine(none);
  EXPECT_EQ(none.m_nShellCommand, CCommandLineInfo::FileNew);
  if (win32::IsHeadless()) {
    // Nobody presses a button: the default one answers.
    EXPECT_EQ(AfxMessageBox("question", MB_YESNO), IDYES);
    EXPECT_EQ(AfxMessageBox("question", MB_YESNO | MB_DEFBUTTON2), IDNO);
  }
  AfxSetResourceHandle(nullptr);
  EXPECT_EQ(AfxGetResourceHandle(), AfxGetInstanceHandle());
  CWinApp::s_argc = 0;
  CWinApp::s_argv = nullptr;
}

}  // namespace

namespace {

class CCountedFrame : public CFrameWnd {
 public:
  static int alive;
  CCountedFrame() { ++alive; }
  ~CCountedFrame() override { --alive; }
};
int CCountedFrame::alive = 0;

TEST(FrameWnd, LoadFrameWithoutItsMenuResourceFailsAndCleansUp) {
  auto* frame = new CCountedFrame;
  EXPECT_EQ(CCountedFrame::alive, 1);
  // The test program has no menu 7777: the frame is not made and the object
  // is gone (as after any failed creation of a frame).
  EXPECT_FALSE(frame->LoadFrame(7777));
  EXPECT_EQ(CCountedFrame::alive, 0);
  // Without a menu the same frame is made with the framework's class.
  auto* ok = new CCountedFrame;
  ASSERT_TRUE(ok->Create(nullptr, "Plain frame"));
  char cls[64];
  GetClassNameA(ok->m_hWnd, cls, sizeof cls);
  EXPECT_STREQ(cls, "AfxFrameOrView");
  EXPECT_TRUE(ok->GetExStyle() & WS_EX_CLIENTEDGE);
  EXPECT_STREQ(ok->GetTitle(), "Plain frame");
  ok->DestroyWindow();
  EXPECT_EQ(CCountedFrame::alive, 0);
}

TEST(FrameWnd, LoadFrameReadsTheResourceModuleThatTheApplicationSet) {
  // As the program does: a resource library becomes the resource module,
  // and the main frame comes from its menu 128 and string 128.
  HMODULE module = LoadLibraryA("Win32TestModule.dll");
  ASSERT_NE(module, nullptr);
  AfxSetResourceHandle(module);
  auto* frame = new CBaseFrame;
  const BOOL made = frame->LoadFrame(128, WS_OVERLAPPEDWINDOW);
  AfxSetResourceHandle(nullptr);
  ASSERT_TRUE(made);
  // The title is the string's first part, in the active code page (932).
  EXPECT_STREQ(frame->GetTitle(), "\x83\x82\x83\x57\x83\x85\x81\x5B\x83\x8B\x82\xCC\x98\x67");
  HMENU file = GetSubMenu(::GetMenu(frame->m_hWnd), 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(GetMenuItemCount(file), 3);
  EXPECT_EQ(GetMenuItemID(file, 0), static_cast<UINT>(ID_TEST_GO));
  EXPECT_EQ(GetMenuItemID(file, 2), static_cast<UINT>(ID_APP_EXIT));
  frame->SendMessage(WM_COMMAND, ID_TEST_GO, 0);
  EXPECT_EQ(frame->log.back(), "go");
  frame->DestroyWindow();
  FreeLibrary(module);
}

TEST(FrameWnd, LoadFrameBuildsTheMenuAndTitleFromResources) {
  auto* frame = new CBaseFrame;
  ASSERT_TRUE(frame->LoadFrame(128, WS_OVERLAPPEDWINDOW));
  // The title is the first part of string 128; the menu is menu 128.
  EXPECT_STREQ(frame->GetTitle(), "Frame from resources");
  char title[64];
  GetWindowTextA(frame->m_hWnd, title, sizeof title);
  EXPECT_STREQ(title, "Frame from resources");
  HMENU menu = ::GetMenu(frame->m_hWnd);
  ASSERT_NE(menu, nullptr);
  HMENU file = GetSubMenu(menu, 0);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(GetMenuItemCount(file), 4);
  EXPECT_EQ(GetMenuItemID(file, 3), static_cast<UINT>(ID_APP_EXIT));
  // Opening the popup runs the update handlers: "Go" follows its handler,
  // "Off" has no handler and is greyed (auto menu enable), the separator stays.
  frame->goEnabled = false;
  frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0);
  EXPECT_EQ(GetMenuState(file, ID_TEST_GO, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
  EXPECT_EQ(GetMenuState(file, ID_TEST_OFF, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
  frame->goEnabled = true;
  frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0);
  EXPECT_EQ(GetMenuState(file, ID_TEST_GO, MF_BYCOMMAND) & MF_GRAYED, 0u);
  // Choosing the item reaches the command handler.
  frame->SendMessage(WM_COMMAND, ID_TEST_GO, 0);
  ASSERT_FALSE(frame->log.empty());
  EXPECT_EQ(frame->log.back(), "go");
  frame->DestroyWindow();
}

}  // namespace
