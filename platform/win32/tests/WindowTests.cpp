/*
 * Exercises the emulated window manager through its Win32 calls: the message order of creation and
 * destruction, class registration, subclass chains, window data, frame metrics and placement,
 * activation, painting, rectangle helpers, menus, hooks, message boxes and the SDL windows behind
 * top-level windows. Most tests derive from UserTest, so each starts with the input script
 * stopped, the queue drained and the recorder empty, and reads what RecordingProc saw through
 * Recorder. Globals such as g_create, g_chain and g_hookOrder carry what window procedures and
 * hooks observe back to the test that installed them.
 */
#include <SDL.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/Sdl.h"
#include "platform/win32/UserState.h"
#include "platform/win32/tests/UserTestSupport.h"

using namespace usertest;

namespace {

// Adds nothing to UserTest; it only groups these tests under one fixture name.
class WindowTest : public UserTest {};

// ---------------------------------------------------------------------------
// Creation and destruction.
// ---------------------------------------------------------------------------

struct CreateSeen {
  // Every message CreateProc receives while g_create is set, in arrival order.
  std::vector<UINT> order;
  // A copy of the creation structure taken during WM_CREATE, since lParam points to it only for
  // that call.
  CREATESTRUCTA cs{};
  void* param = nullptr;
};
// Set only around the CreateWindowExA call, so CreateProc records creation messages and nothing
// the window receives afterwards.
CreateSeen* g_create = nullptr;

LRESULT CALLBACK CreateProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (g_create) {
    g_create->order.push_back(msg);
    if (msg == WM_CREATE) {
      g_create->cs = *reinterpret_cast<CREATESTRUCTA*>(lParam);
      g_create->param = g_create->cs.lpCreateParams;
    }
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(WindowTest, CreationSendsNcCreateCreateSizeMoveWithTheCreateStruct) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = CreateProc;
  wc.lpszClassName = "CreateOrder";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  CreateSeen seen;
  g_create = &seen;
  int param = 7;
  // &param must come back as lpCreateParams in WM_CREATE; WS_POPUP without WS_VISIBLE keeps show
  // and activation messages out of the recorded order.
  HWND hwnd = CreateWindowExA(0, "createorder", "Title", WS_POPUP, 10, 20, 300, 200, nullptr, nullptr, nullptr, &param);
  g_create = nullptr;
  ASSERT_NE(hwnd, nullptr);
  // Class names compare without case; the window is hidden, so no show messages.
  ASSERT_GE(seen.order.size(), 4u);
  EXPECT_EQ(seen.order[0], static_cast<UINT>(WM_NCCREATE));
  EXPECT_EQ(seen.order[1], static_cast<UINT>(WM_CREATE));
  EXPECT_EQ(seen.order[2], static_cast<UINT>(WM_SIZE));
  EXPECT_EQ(seen.order[3], static_cast<UINT>(WM_MOVE));
  EXPECT_EQ(seen.param, &param);
  EXPECT_EQ(seen.cs.x, 10);
  EXPECT_EQ(seen.cs.cy, 200);
  EXPECT_STREQ(seen.cs.lpszName, "Title");
  char text[32];
  // The count returned is the 5 characters copied, not counting the terminator.
  EXPECT_EQ(GetWindowTextA(hwnd, text, sizeof text), 5);
  EXPECT_STREQ(text, "Title");
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_TRUE(DestroyWindow(hwnd));
  EXPECT_TRUE(UnregisterClassA("CreateOrder", nullptr));
}

TEST_F(WindowTest, RegisteringAClassTwiceFailsAndUnregisterRefusesWhileWindowsExist) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "Twice";
  wc.style = CS_DBLCLKS;
  ASSERT_NE(RegisterClassExA(&wc), 0);
  // A second registration of the same name fails and leaves the first class in place.
  EXPECT_EQ(RegisterClassExA(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  WNDCLASSEXA got{};
  got.cbSize = sizeof(got);
  // Looked up in upper case, the class is still found and reports the CS_DBLCLKS style it was
  // registered with.
  ASSERT_TRUE(GetClassInfoExA(nullptr, "TWICE", &got));
  EXPECT_EQ(got.style, static_cast<UINT>(CS_DBLCLKS));
  HWND hwnd = CreateWindowExA(0, "Twice", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  // Unregistering is refused while any window of the class exists.
  EXPECT_FALSE(UnregisterClassA("Twice", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  DestroyWindow(hwnd);
  EXPECT_TRUE(UnregisterClassA("Twice", nullptr));
  // After unregistering, the class cannot be queried and no window of it can be created.
  EXPECT_FALSE(GetClassInfoExA(nullptr, "Twice", &got));
  EXPECT_EQ(CreateWindowExA(0, "Twice", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(WindowTest, DestroySendsDestroyTopDownAndNcDestroyBottomUp) {
  HWND parent = CreateWindowExA(0, RecordingClass(), "p", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  // For a WS_CHILD window the menu argument is the control ID, which GetDlgCtrlID reads back as 5.
  HWND child = CreateWindowExA(0, RecordingClass(), "c", WS_CHILD, 0, 0, 50, 50, parent, reinterpret_cast<HMENU>(5),
                               nullptr, nullptr);
  HWND grandchild = CreateWindowExA(0, RecordingClass(), "g", WS_CHILD, 0, 0, 10, 10, child, nullptr, nullptr, nullptr);
  ASSERT_TRUE(parent && child && grandchild);
  EXPECT_EQ(GetDlgCtrlID(child), 5);
  EXPECT_EQ(GetParent(grandchild), child);
  EXPECT_TRUE(IsChild(parent, grandchild));
  // Cleared here so the creation messages of the three windows do not mix into the destruction
  // order.
  Recorder::Get().Clear();
  ASSERT_TRUE(DestroyWindow(parent));
  std::vector<std::pair<HWND, UINT>> got;
  for (const Seen& s : Recorder::Get().Only({WM_DESTROY, WM_NCDESTROY})) got.emplace_back(s.hwnd, s.msg);
  // WM_DESTROY goes parent first and then down the tree; WM_NCDESTROY starts at the deepest window
  // and climbs back to the parent.
  const std::vector<std::pair<HWND, UINT>> want = {{parent, WM_DESTROY},     {child, WM_DESTROY},
                                                   {grandchild, WM_DESTROY}, {grandchild, WM_NCDESTROY},
                                                   {child, WM_NCDESTROY},    {parent, WM_NCDESTROY}};
  EXPECT_EQ(got, want);
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(grandchild));
  // A destroyed handle is refused, not reused.
  EXPECT_FALSE(PostMessageA(child, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, WmCloseDestroysThroughTheDefaultProcedure) {
  HWND hwnd = CreateWindowExA(0, RecordingClass(), "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // SC_CLOSE through the default procedure sends WM_CLOSE, whose default handling destroys the
  // window, all inside this one SendMessageA call, so the window is already gone on return.
  SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(Recorder::Get().Messages({WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}),
            (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
}

// ---------------------------------------------------------------------------
// Subclassing.
// ---------------------------------------------------------------------------

std::vector<int> g_chain;
// The procedure each subclass replaced; each subclass forwards to its saved procedure through
// CallWindowProcA.
WNDPROC g_prevA = nullptr;
WNDPROC g_prevB = nullptr;

// Innermost procedure: answers WM_USER with 100 and records 0.
LRESULT CALLBACK BaseProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER) {
    g_chain.push_back(0);
    return 100;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}
// Adds 10 to whatever the procedure below it answers.
LRESULT CALLBACK ProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER) g_chain.push_back(1);
  return CallWindowProcA(g_prevA, hwnd, msg, wParam, lParam) + (msg == WM_USER ? 10 : 0);
}
// Adds 1 to whatever the procedure below it answers.
LRESULT CALLBACK ProcB(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER) g_chain.push_back(2);
  return CallWindowProcA(g_prevB, hwnd, msg, wParam, lParam) + (msg == WM_USER ? 1 : 0);
}

TEST_F(WindowTest, SubclassChainRunsNewestFirstAndUnwindsInReverseOrder) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = BaseProc;
  wc.lpszClassName = "SubclassBase";
  RegisterClassExA(&wc);
  HWND hwnd = CreateWindowExA(0, "SubclassBase", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  // SetWindowLongPtrA returns the procedure it replaces, which becomes the next link of the chain.
  g_prevA = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ProcA)));
  g_prevB = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ProcB)));
  EXPECT_EQ(g_prevA, BaseProc);
  EXPECT_EQ(g_prevB, ProcA);

  g_chain.clear();
  // Worked: ProcB runs first and calls ProcA, which calls BaseProc; 100 + 10 + 1 = 111, and
  // g_chain fills in call order 2, 1, 0.
  EXPECT_EQ(SendMessageA(hwnd, WM_USER, 0, 0), 111);
  EXPECT_EQ(g_chain, (std::vector<int>{2, 1, 0}));

  // Posted messages take the same chain through DispatchMessage.
  g_chain.clear();
  PostMessageA(hwnd, WM_USER, 0, 0);
  PumpAll(hwnd);
  EXPECT_EQ(g_chain, (std::vector<int>{2, 1, 0}));

  // Restoring in reverse order hands back each saved procedure.
  EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_prevB)),
            reinterpret_cast<LONG_PTR>(ProcB));
  g_chain.clear();
  // With ProcB removed, only ProcA's 10 is added to BaseProc's 100.
  EXPECT_EQ(SendMessageA(hwnd, WM_USER, 0, 0), 110);
  EXPECT_EQ(g_chain, (std::vector<int>{1, 0}));
  EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_prevA)),
            reinterpret_cast<LONG_PTR>(ProcA));
  // After both restores, the class procedure is back in place.
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(BaseProc));
  g_chain.clear();
  EXPECT_EQ(SendMessageA(hwnd, WM_USER, 0, 0), 100);
  EXPECT_EQ(g_chain, (std::vector<int>{0}));
  DestroyWindow(hwnd);
}

TEST_F(WindowTest, WindowDataIndexesKeepTheirValues) {
  TestWindow w(0, WS_POPUP);
  HWND hwnd = w.get();
  // A previous value of 0 cannot be told from failure by the return alone, so the error code is
  // checked as well.
  EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0x1234), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), 0x1234);
  // Extra bytes of the class (16 here) are addressable; past them is an error.
  EXPECT_EQ(SetWindowLongPtrA(hwnd, 8, 99), 0);
  EXPECT_EQ(GetWindowLongPtrA(hwnd, 8), 99);
  EXPECT_EQ(GetWindowLongPtrA(hwnd, 9), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  Recorder::Get().Clear();
  const LONG_PTR old = SetWindowLongPtrA(hwnd, GWL_STYLE, WS_POPUP | WS_BORDER);
  // WS_POPUP sets the top bit, so the style comes back sign-extended through LONG; comparing with
  // the plain DWORD would fail on a 64-bit LONG_PTR.
  EXPECT_EQ(old, static_cast<LONG_PTR>(static_cast<LONG>(WS_POPUP)));
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWL_STYLE), static_cast<LONG_PTR>(static_cast<LONG>(WS_POPUP | WS_BORDER)));
  // Changing the style through SetWindowLongPtrA notifies the window before and after the change.
  EXPECT_EQ(Recorder::Get().Messages({WM_STYLECHANGING, WM_STYLECHANGED}),
            (std::vector<UINT>{WM_STYLECHANGING, WM_STYLECHANGED}));
}

// ---------------------------------------------------------------------------
// Rectangles, placement and showing.
// ---------------------------------------------------------------------------

TEST_F(WindowTest, FrameMetricsGiveTheClientArea) {
  // One frame style and the border widths it adds on each side of the client area.
  struct Case {
    DWORD style;
    DWORD exStyle;
    BOOL menu;
    // A RECT reused for four widths, not as a rectangle.
    RECT insets;  // left, top, right, bottom amounts
  };
  // The menu bar adds 19 pixels at the top (41 against 22 for the same caption style without a
  // menu); WS_BORDER adds 1 pixel and WS_EX_CLIENTEDGE 2 pixels on each side.
  const Case cases[] = {
      {WS_OVERLAPPEDWINDOW, 0, FALSE, {4, 23, 4, 4}},
      {WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, FALSE, {3, 22, 3, 3}},
      {WS_CAPTION | WS_SYSMENU, 0, TRUE, {3, 41, 3, 3}},
      {WS_POPUP, 0, FALSE, {0, 0, 0, 0}},
      {WS_POPUP | WS_BORDER, 0, FALSE, {1, 1, 1, 1}},
      {WS_POPUP, WS_EX_CLIENTEDGE, FALSE, {2, 2, 2, 2}},
      {WS_OVERLAPPED, 0, FALSE, {3, 22, 3, 3}},  // an overlapped window always has a caption
  };
  for (const Case& c : cases) {
    // A 640 by 480 client area placed at 100,100.
    RECT r{100, 100, 740, 580};
    ASSERT_TRUE(AdjustWindowRectEx(&r, c.style, c.menu, c.exStyle));
    EXPECT_EQ(r.left, 100 - c.insets.left) << std::hex << c.style;
    EXPECT_EQ(r.top, 100 - c.insets.top) << std::hex << c.style;
    EXPECT_EQ(r.right, 740 + c.insets.right) << std::hex << c.style;
    EXPECT_EQ(r.bottom, 580 + c.insets.bottom) << std::hex << c.style;
  }
  // A window made from the adjusted rectangle has exactly the asked client size.
  RECT want{0, 0, 640, 480};
  // Worked: {0,0,640,480} grows to {-4,-23,644,484}, so the window is created 648 by 507.
  AdjustWindowRectEx(&want, WS_OVERLAPPEDWINDOW, FALSE, 0);
  TestWindow w(0, WS_OVERLAPPEDWINDOW, 50, 60, want.right - want.left, want.bottom - want.top);
  RECT client, window;
  GetClientRect(w.get(), &client);
  GetWindowRect(w.get(), &window);
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 480);
  EXPECT_EQ(window.left, 50);
  POINT p{0, 0};
  ClientToScreen(w.get(), &p);
  // The client origin sits at the window origin plus the left and top widths: 50 + 4 = 54 and 60 +
  // 23 = 83.
  EXPECT_EQ(p.x, 54);
  EXPECT_EQ(p.y, 83);
  ScreenToClient(w.get(), &p);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
}

TEST_F(WindowTest, SetWindowPosSendsChangingChangedThenMoveAndSize) {
  TestWindow w(0, WS_POPUP);
  Recorder::Get().Clear();
  ASSERT_TRUE(SetWindowPos(w.get(), nullptr, 5, 6, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE));
  // Messages keeps the order in which messages arrived, not the order of the filter list, so
  // WM_SIZE is expected before WM_MOVE.
  EXPECT_EQ(Recorder::Get().Messages({WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}),
            (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE}));
  auto sizes = Recorder::Get().Only({WM_SIZE});
  ASSERT_EQ(sizes.size(), 1u);
  // A WS_POPUP window has no frame, so the client size in lParam equals the 200 by 100 window
  // size.
  EXPECT_EQ(LOWORD(sizes[0].lParam), 200);
  EXPECT_EQ(HIWORD(sizes[0].lParam), 100);
  // Moving only leaves the size alone (no WM_SIZE).
  Recorder::Get().Clear();
  // Same width and height as before, so only the position changes.
  MoveWindow(w.get(), 7, 8, 200, 100, TRUE);
  EXPECT_EQ(Recorder::Get().Messages({WM_MOVE, WM_SIZE}), (std::vector<UINT>{WM_MOVE}));
  RECT r;
  GetWindowRect(w.get(), &r);
  EXPECT_EQ(r.left, 7);
  // The right edge is the new left edge plus the unchanged width: 7 + 200 = 207.
  EXPECT_EQ(r.right, 207);
}

TEST_F(WindowTest, MinimiseAndRestoreKeepTheNormalPlacement) {
  TestWindow w(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 40, 300, 200);
  HWND hwnd = w.get();
  // A new visible overlapped window becomes the foreground window.
  EXPECT_EQ(GetForegroundWindow(), hwnd);
  Recorder::Get().Clear();
  EXPECT_TRUE(ShowWindow(hwnd, SW_MINIMIZE));
  EXPECT_TRUE(IsIconic(hwnd));
  auto sizes = Recorder::Get().Only({WM_SIZE});
  ASSERT_FALSE(sizes.empty());
  // Several WM_SIZE messages may arrive; the last one carries the final state.
  EXPECT_EQ(sizes.back().wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
  RECT client;
  GetClientRect(hwnd, &client);
  // A minimised window has an empty client rectangle.
  EXPECT_TRUE(IsRectEmpty(&client));
  WINDOWPLACEMENT wp{};
  wp.length = sizeof(wp);
  ASSERT_TRUE(GetWindowPlacement(hwnd, &wp));
  EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
  EXPECT_EQ(wp.rcNormalPosition.left, 30);
  // The normal placement keeps the size from before minimising: 40 + 200 = 240.
  EXPECT_EQ(wp.rcNormalPosition.bottom, 240);
  // Minimising the only window leaves the application without activation.
  EXPECT_EQ(GetForegroundWindow(), nullptr);

  Recorder::Get().Clear();
  ShowWindow(hwnd, SW_RESTORE);
  EXPECT_FALSE(IsIconic(hwnd));
  sizes = Recorder::Get().Only({WM_SIZE});
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back().wParam, static_cast<WPARAM>(SIZE_RESTORED));
  RECT r;
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.right, 330);
  EXPECT_EQ(GetForegroundWindow(), hwnd);
  // Restoring activates the window again, in the order application, window, then focus.
  EXPECT_EQ(Recorder::Get().Messages({WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS}),
            (std::vector<UINT>{WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS}));
}

TEST_F(WindowTest, ActivationMovesBetweenWindowsWithActivateAndFocusMessages) {
  TestWindow a(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // Cleared after the first window is created, so only the activation that b's creation causes is
  // recorded.
  Recorder::Get().Clear();
  TestWindow b(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  EXPECT_EQ(GetActiveWindow(), b.get());
  EXPECT_EQ(GetFocus(), b.get());
  std::vector<std::pair<HWND, UINT>> got;
  for (const Seen& s : Recorder::Get().Only({WM_ACTIVATE, WM_KILLFOCUS, WM_SETFOCUS, WM_ACTIVATEAPP}))
    got.emplace_back(s.hwnd, s.msg);
  // Same thread: no application change; the focus moves in the default
  // handling of the new window's WM_ACTIVATE.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], std::make_pair(a.get(), static_cast<UINT>(WM_ACTIVATE)));
  EXPECT_EQ(got[1], std::make_pair(b.get(), static_cast<UINT>(WM_ACTIVATE)));
  EXPECT_EQ(got[2], std::make_pair(a.get(), static_cast<UINT>(WM_KILLFOCUS)));
  EXPECT_EQ(got[3], std::make_pair(b.get(), static_cast<UINT>(WM_SETFOCUS)));
  // Moving the foreground also moves the keyboard focus back to a.
  EXPECT_TRUE(SetForegroundWindow(a.get()));
  EXPECT_EQ(GetForegroundWindow(), a.get());
  EXPECT_EQ(GetFocus(), a.get());
}

TEST_F(WindowTest, FindWindowByClassAndTitle) {
  HWND a = CreateWindowExA(0, RecordingClass(), "Alpha", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND b = CreateWindowExA(0, RecordingClass(), "Beta", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(FindWindowA(RecordingClass(), "Alpha"), a);
  // A null class name matches windows of any class.
  EXPECT_EQ(FindWindowA(nullptr, "Beta"), b);
  EXPECT_EQ(FindWindowA(RecordingClass(), "Gamma"), nullptr);
  EXPECT_EQ(FindWindowA("NoSuchClass", nullptr), nullptr);
  SetWindowTextA(b, "Gamma");
  // FindWindowA matches the current title, so the renamed window is found by its new text.
  EXPECT_EQ(FindWindowA(nullptr, "Gamma"), b);
  DestroyWindow(a);
  DestroyWindow(b);
  // Destroyed windows are no longer found.
  EXPECT_EQ(FindWindowA(nullptr, "Alpha"), nullptr);
}

TEST_F(WindowTest, PaintingFollowsTheUpdateRegion) {
  TestWindow w(0, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  PumpAll();  // the first WM_PAINT validates through the default procedure
  Recorder::Get().Clear();
  // With nothing invalid, pumping again produces no WM_PAINT.
  PumpAll();
  EXPECT_TRUE(Recorder::Get().Only({WM_PAINT}).empty());
  RECT r{10, 10, 20, 20};
  InvalidateRect(w.get(), &r, FALSE);
  RECT u;
  // The update rectangle is exactly the area just invalidated.
  EXPECT_TRUE(GetUpdateRect(w.get(), &u, FALSE));
  EXPECT_TRUE(EqualRect(&u, &r));
  PumpAll();
  // The single WM_PAINT empties the update region, as the next check confirms.
  EXPECT_EQ(Recorder::Get().Only({WM_PAINT}).size(), 1u);
  EXPECT_FALSE(GetUpdateRect(w.get(), &u, FALSE));
  InvalidateRect(w.get(), nullptr, FALSE);
  // Validating the whole window before pumping cancels the pending paint, so no WM_PAINT is sent.
  ValidateRect(w.get(), nullptr);
  Recorder::Get().Clear();
  PumpAll();
  EXPECT_TRUE(Recorder::Get().Only({WM_PAINT}).empty());
}

TEST(Rect, HelpersFollowTheHalfOpenRule) {
  RECT a, b, c;
  SetRect(&a, 0, 0, 10, 10);
  SetRect(&b, 5, 5, 15, 15);
  EXPECT_TRUE(PtInRect(&a, POINT{0, 0}));
  // The right edge (x = 10) lies outside the rectangle.
  EXPECT_FALSE(PtInRect(&a, POINT{10, 5}));
  EXPECT_TRUE(IntersectRect(&c, &a, &b));
  EXPECT_EQ(c.left, 5);
  EXPECT_EQ(c.right, 10);
  SetRect(&b, 10, 0, 20, 10);  // touching edges do not intersect
  EXPECT_FALSE(IntersectRect(&c, &a, &b));
  // A failed intersection leaves the output empty.
  EXPECT_TRUE(IsRectEmpty(&c));
  // Worked: the union of {0,0,10,10} and {10,0,20,10} is {0,0,20,10}.
  EXPECT_TRUE(UnionRect(&c, &a, &b));
  EXPECT_EQ(c.right, 20);
  // Worked: {0,0,20,10} shifted by -5,3 becomes {-5,3,15,13}.
  OffsetRect(&c, -5, 3);
  EXPECT_EQ(c.left, -5);
  EXPECT_EQ(c.bottom, 13);
  SetRect(&b, 0, 0, 5, 10);
  // Removing the left half {0,0,5,10} from {0,0,10,10} leaves {5,0,10,10}.
  EXPECT_TRUE(SubtractRect(&c, &a, &b));
  EXPECT_EQ(c.left, 5);
}

// ---------------------------------------------------------------------------
// Menus.
// ---------------------------------------------------------------------------

void PutWord(std::vector<BYTE>& out, WORD w) {
  // Words are stored little-endian, low byte first.
  out.push_back(static_cast<BYTE>(w & 0xFF));
  out.push_back(static_cast<BYTE>(w >> 8));
}
void PutText(std::vector<BYTE>& out, const char* s) {
  // Each byte is widened to a 16-bit character, so only single-byte text is meant here; a zero
  // word ends the string.
  for (; *s; ++s) PutWord(out, static_cast<BYTE>(*s));
  PutWord(out, 0);
}

// A standard menu template: "&File" popup with "E&xit" (57665) and a
// separator before "&Open" (100).
std::vector<BYTE> MenuTemplate() {
  // The template starts with two zero header words, then the items.
  std::vector<BYTE> t;
  PutWord(t, 0);
  PutWord(t, 0);
  // The popup is the only top-level item, so it also carries MF_END; popup items have no ID word.
  PutWord(t, MF_POPUP | MF_END);
  PutText(t, "&File");
  // A normal item is flags, ID and text.
  PutWord(t, MF_GRAYED);
  PutWord(t, 100);
  PutText(t, "&Open");
  // A separator is encoded as zero flags, zero ID and an empty text.
  PutWord(t, 0);
  PutWord(t, 0);
  PutText(t, "");
  // MF_END marks "E&xit" as the last item of the popup.
  PutWord(t, MF_END);
  PutWord(t, 57665);
  PutText(t, "E&xit");
  return t;
}

TEST_F(WindowTest, MenuTemplatesLoadAndTruncatedOnesAreRefused) {
  const std::vector<BYTE> t = MenuTemplate();
  HMENU menu = win32::LoadMenuTemplate(t.data(), t.size());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetMenuItemCount(menu), 1);
  HMENU file = GetSubMenu(menu, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(GetMenuItemCount(file), 3);
  EXPECT_EQ(GetMenuItemID(file, 2), 57665u);
  // A lookup by command searches inside popups, so the top-level menu finds item 100 of the File
  // popup.
  EXPECT_EQ(GetMenuState(menu, 100, MF_BYCOMMAND), static_cast<UINT>(MF_GRAYED));
  EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
  // For a popup, the high byte of the state holds its item count.
  EXPECT_EQ(GetMenuState(menu, 0, MF_BYPOSITION) >> 8, 3u);  // a popup answers its item count
  EXPECT_EQ(GetMenuState(menu, 4242, MF_BYCOMMAND), static_cast<UINT>(-1));
  char text[16];
  // The text comes back with its ampersand; 5 is the number of characters copied.
  EXPECT_EQ(GetMenuStringA(menu, 57665, text, sizeof text, MF_BYCOMMAND), 5);
  EXPECT_STREQ(text, "E&xit");
  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_FALSE(IsMenu(file));  // popups go with their menu
  // Worked: the template is 56 bytes, so the cuts 0, 3, ..., 54 give 19 prefixes, and each must be
  // refused.
  for (size_t cut = 0; cut < t.size(); cut += 3) EXPECT_EQ(win32::LoadMenuTemplate(t.data(), cut), nullptr) << cut;
}

TEST_F(WindowTest, MenusCompiledIntoResourcesLoadWithTheirItemsAndOptions) {
  // Menu 128 of the test program (tests/resources/menu.txt).
  HMENU menu = LoadMenuA(nullptr, MAKEINTRESOURCEA(128));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(GetMenuItemCount(menu), 2);
  HMENU file = GetSubMenu(menu, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(GetMenuItemCount(file), 3);
  EXPECT_EQ(GetMenuItemID(file, 0), 100u);
  EXPECT_EQ(GetMenuState(file, 0, MF_BYPOSITION), static_cast<UINT>(MF_GRAYED));
  EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
  EXPECT_EQ(GetMenuItemID(file, 2), 57665u);
  // Item 57664 is found by command although it sits in the second popup.
  EXPECT_EQ(GetMenuState(menu, 57664, MF_BYCOMMAND), static_cast<UINT>(MF_CHECKED));
  // The second top-level popup holds a single item.
  EXPECT_EQ(GetMenuState(menu, 1, MF_BYPOSITION) >> 8, 1u);
  char text[32];
  EXPECT_EQ(GetMenuStringA(menu, 1, text, sizeof text, MF_BYPOSITION), 5);
  EXPECT_STREQ(text, "&Help");
  EXPECT_TRUE(DestroyMenu(menu));

  // Menu 130, written in place: nested popups, options, and a text that
  // comes out in the active code page (932).
  ASSERT_EQ(GetACP(), 932u);
  menu = LoadMenuA(nullptr, MAKEINTRESOURCEA(130));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetMenuStringA(menu, 0, text, sizeof text, MF_BYPOSITION), 4);
  EXPECT_STREQ(text, "\x95\x5C\x8E\xA6");  // the two characters in Shift-JIS
  EXPECT_EQ(GetMenuState(menu, 7, MF_BYCOMMAND), static_cast<UINT>(MF_DISABLED));
  // Item options such as MF_MENUBREAK come back as the item's state.
  EXPECT_EQ(GetMenuState(menu, 8, MF_BYCOMMAND), static_cast<UINT>(MF_MENUBREAK));
  HMENU view = GetSubMenu(menu, 0);
  ASSERT_NE(GetSubMenu(view, 0), nullptr);
  // A popup nested inside the first popup is loaded with its own single item.
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(view, 0)), 1);
  EXPECT_TRUE(DestroyMenu(menu));

  // LoadMenuIndirectA reads the same template from memory without a size.
  const std::string_view bytes = win32::FindResourceBytes(nullptr, RT_MENU, MAKEINTRESOURCEA(128));
  menu = LoadMenuIndirectA(bytes.data());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetMenuItemCount(menu), 2);
  EXPECT_EQ(GetMenuItemID(GetSubMenu(menu, 1), 0), 57664u);
  EXPECT_TRUE(DestroyMenu(menu));
  // Menu 131 is not among the program's resources, so loading it fails.
  EXPECT_EQ(LoadMenuA(nullptr, MAKEINTRESOURCEA(131)), nullptr);
}

TEST_F(WindowTest, SystemMenuCloseItemCanBeGreyed) {
  TestWindow w(0, WS_OVERLAPPEDWINDOW);
  HMENU sys = GetSystemMenu(w.get(), FALSE);
  ASSERT_NE(sys, nullptr);
  // A second call with FALSE returns the same system menu rather than a new copy.
  EXPECT_EQ(GetSystemMenu(w.get(), FALSE), sys);
  EXPECT_EQ(GetMenuState(sys, SC_CLOSE, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED), 0u);
  // EnableMenuItem answers the item's previous state, here MF_ENABLED.
  EXPECT_EQ(EnableMenuItem(sys, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
  EXPECT_EQ(GetMenuState(sys, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
  // An unknown command ID makes EnableMenuItem answer -1.
  EXPECT_EQ(EnableMenuItem(sys, 0x1234, MF_BYCOMMAND | MF_GRAYED), -1);
}

// ---------------------------------------------------------------------------
// Hooks and message boxes.
// ---------------------------------------------------------------------------

std::vector<UINT> g_hookOrder;
// Kept so CbtProc can pass the event on through CallNextHookEx.
HHOOK g_cbt = nullptr;
LRESULT CALLBACK CbtProc(int code, WPARAM wParam, LPARAM lParam) {
  // HCBT_CREATEWND arrives once the handle exists but before the window procedure sees any
  // message.
  if (code == HCBT_CREATEWND) {
    auto* cbt = reinterpret_cast<CBT_CREATEWNDA*>(lParam);
    // A marker distinct from WM_NCCREATE, so the order of hook and procedure shows in g_hookOrder.
    g_hookOrder.push_back(0xC0DE);
    EXPECT_TRUE(IsWindow(reinterpret_cast<HWND>(wParam)));
    EXPECT_STREQ(cbt->lpcs->lpszName, "hooked");
  }
  return CallNextHookEx(g_cbt, code, wParam, lParam);
}
LRESULT CALLBACK HookedProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) g_hookOrder.push_back(msg);
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(WindowTest, CreationHookRunsBeforeTheFirstMessage) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = HookedProc;
  wc.lpszClassName = "Hooked";
  RegisterClassExA(&wc);
  g_cbt = SetWindowsHookExA(WH_CBT, CbtProc, nullptr, 0);
  ASSERT_NE(g_cbt, nullptr);
  HWND hwnd = CreateWindowExA(0, "Hooked", "hooked", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(UnhookWindowsHookEx(g_cbt));
  // Once removed, the hook handle is refused a second time.
  EXPECT_FALSE(UnhookWindowsHookEx(g_cbt));
  // The hook's marker must come before the procedure's first message.
  EXPECT_EQ(g_hookOrder, (std::vector<UINT>{0xC0DE, WM_NCCREATE}));
  DestroyWindow(hwnd);
}

TEST_F(WindowTest, MessageBoxesAnswerTheScriptedOrTheDefaultButton) {
  if (win32::IsHeadless()) {
    // Headless, nobody can press a button: the default one answers.
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_ICONERROR), IDOK);
    const char16_t wide[] = u"wide";
    EXPECT_EQ(MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(wide), nullptr, MB_OKCANCEL), IDOK);
  }
  // The input script answers, with or without a display (one answer each).
  TestWindow w;
  // The three answers are used in order, one per message box: IDNO, IDCANCEL, then IDOK.
  win32::StartInputScriptText("answer IDNO\nanswer IDCANCEL\nanswer IDOK\n");
  PumpAll();
  EXPECT_EQ(MessageBoxA(w.get(), "text", "caption", MB_YESNO), IDNO);
  const char16_t wide[] = u"wide";
  EXPECT_EQ(MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(wide), nullptr, MB_OKCANCEL), IDCANCEL);
  // Narrow texts are in the active code page (932) and reach the display
  // and the terminal as UTF-8.
  ASSERT_EQ(GetACP(), 932u);
  // The message box prints to stderr; capturing it lets the test read the converted text.
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(w.get(), "\x83\x47\x83\x89\x81\x5B (0x2)", "\x8C\x78\x8D\x90", MB_OK), IDOK);
  const std::string printed = testing::internal::GetCapturedStderr();
  // The printed line shows the caption, a colon and the text, all converted to UTF-8.
  EXPECT_NE(printed.find("\xE8\xAD\xA6\xE5\x91\x8A: \xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC (0x2)"), std::string::npos)
      << printed;
}

// Whether a thread other than the caller can take the window manager's
// lock: never while the caller holds it. Tried many times, in case another
// thread holds it for a moment.
bool WindowLockFreeForOthers() {
  bool taken = false;
  // The probe needs another thread because a recursive mutex lets the thread that holds it lock it
  // again, so a try_lock from the caller would always succeed.
  std::thread([&taken] {
    std::recursive_mutex& mutex = win32::user::GetState().mutex;
    // Up to 1000 tries, yielding between them, before the lock counts as held.
    for (int i = 0; i < 1000 && !taken; ++i) {
      if (mutex.try_lock()) {
        mutex.unlock();
        taken = true;
      } else {
        std::this_thread::yield();
      }
    }
  }).join();
  return taken;
}

// Whatever draws into a window's SDL window hears that it goes, before it
// goes, without the window lock held: it may take locks of its own that are
// held while windows are called (a device's, held while its reset places
// the device window). Headless, windows have no SDL window to tell of.
TEST_F(WindowTest, SurfaceObserversHearOfAnSdlWindowGoingWithoutTheWindowLock) {
  // Held in an optional so the window can be destroyed at a chosen point with reset.
  std::optional<TestWindow> w(std::in_place, 0, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ASSERT_NE(w->get(), nullptr);
  PumpAll();
  const HWND window = w->get();
  SDL_Window* const surface = win32::GetSdlWindow(window);
  // A top-level window has an SDL window exactly when a display is present.
  EXPECT_EQ(surface == nullptr, win32::IsHeadless());
  struct Told {
    HWND window;
    SDL_Window* surface;
    bool lockFree;
  };
  std::vector<Told> told;
  // The observer probes the window lock from inside the notification itself.
  const int observer = win32::AddSurfaceObserver([&told](HWND window, SDL_Window* surface) {
    told.push_back({window, surface, WindowLockFreeForOthers()});
  });
  w.reset();  // destroys the window
  // Removed right after the destruction, so the observer's references to `told` are not used
  // later.
  win32::RemoveSurfaceObserver(observer);
  if (!surface) {
    // Headless, nothing is announced.
    EXPECT_TRUE(told.empty());
    return;
  }
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].window, window);
  EXPECT_EQ(told[0].surface, surface);
  EXPECT_TRUE(told[0].lockFree);
}

TEST_F(WindowTest, WindowTitlesReachTheDisplayAsUtf8) {
  TestWindow w(0, WS_OVERLAPPEDWINDOW);
  ASSERT_TRUE(SetWindowTextA(w.get(), "\x83\x65\x83\x58\x83\x67 title"));  // "テスト title" in Shift-JIS
  ShowWindow(w.get(), SW_SHOW);
  PumpAll();
  char back[32];
  GetWindowTextA(w.get(), back, sizeof back);
  EXPECT_STREQ(back, "\x83\x65\x83\x58\x83\x67 title");  // the program reads back its own bytes
  // AnsiToUtf8 converts the program's code-page bytes to UTF-8, the form the display receives.
  EXPECT_EQ(win32::AnsiToUtf8(back), "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 title");
  if (SDL_Window* sdl = win32::GetSdlWindow(w.get())) {
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 title");
    // A later title change reaches the SDL window without pumping the queue.
    SetWindowTextA(w.get(), "\x8C\x78");
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "\xE8\xAD\xA6");
  } else {
    // Only a headless run has no SDL window to check.
    EXPECT_TRUE(win32::IsHeadless());
  }
}

}  // namespace
