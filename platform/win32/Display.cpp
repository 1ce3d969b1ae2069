// The display: SDL windows behind visible top-level windows, SDL events
// turned into input and window messages, the desktop and work area. Without
// a display (headless) windows keep all their Windows behaviour but have no
// surface, on an offscreen desktop.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "platform/win32/Sdl.h"
#include "platform/win32/StartupChecks.h"
#include "platform/win32/UserState.h"

namespace win32::user {

void RaiseSdlWindow(HWND hwnd);

namespace {

enum class Mode { Undecided, Headless, Display };

std::mutex g_displayMutex;
Mode g_mode = Mode::Undecided;
// The display thread once the display is up (0 before, and when headless):
// read without the lock by the message pumps.
std::atomic<DWORD> g_displayThreadId{0};
DWORD g_sdlThread = 0;
SIZE g_headlessDesktop{1024, 768};
SIZE g_lastDesktop{0, 0};
RECT g_lastWorkArea{};
DWORD g_lastDesktopCheck = 0;
// Why the process runs headless although nothing asked for it (empty with a
// display, or when the environment asked for headless).
std::string g_unrequestedHeadless;

// What was last applied to each SDL window, so that events echoing our own
// changes do not travel back.
struct Applied {
  int x = 0, y = 0, w = 0, h = 0;
  bool bordered = true;
  bool visible = false;
  bool minimized = false;
};
std::map<SDL_Window*, Applied> g_applied;

// Whatever draws into SDL windows hears before one goes (AddSurfaceObserver).
std::mutex g_surfaceObserverMutex;
std::vector<std::pair<int, win32::SurfaceObserver>> g_surfaceObservers;
int g_nextSurfaceObserver = 1;

// The head of Xlib's XErrorEvent, as the error handler receives it.
struct XErrorHead {
  int type;
  void* display;
  unsigned long resourceId;
  unsigned long serial;
  unsigned char errorCode;
  unsigned char requestCode;
  unsigned char minorCode;
};
std::atomic<int> g_xErrors{0};

// Xlib's default error handler ends the process with exit() from whichever
// thread read the error, a thread that shows frames among them, while the
// main thread still runs. An error of a request is reported and the program
// goes on; the request simply had no effect.
int OnXError(void*, XErrorHead* error) {
  constexpr int kReported = 5;
  const int count = ++g_xErrors;
  if (count <= kReported)
    std::fprintf(stderr, "win32: X error %u (request %u.%u, resource 0x%lx) ignored%s\n", unsigned(error->errorCode),
                 unsigned(error->requestCode), unsigned(error->minorCode), error->resourceId,
                 count == kReported ? "; further X errors are not shown" : "");
  return 0;
}

// On the X11 video driver, the process's X error handler becomes OnXError
// (SDL has its own installed by now, which hands errors on to Xlib's).
// Xlib is SDL's, found among the loaded libraries.
void InstallXErrorHandler() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return;
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!xlib) return;
  using Handler = int (*)(void*, XErrorHead*);
  using SetHandler = Handler (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetErrorHandler"))) set(&OnXError);
  dlclose(xlib);  // still loaded: SDL holds it
}

bool EnvIs(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, value) == 0;
}

SIZE ParseDesktop() {
  SIZE size{1024, 768};
  if (const char* v = std::getenv("QSB_DESKTOP")) {
    int w = 0, h = 0;
    if (std::sscanf(v, "%dx%d", &w, &h) == 2 && w >= 320 && h >= 200 && w <= 16384 && h <= 16384)
      size = SIZE{w, h};
    else
      std::fprintf(stderr, "win32: QSB_DESKTOP=%s is not WIDTHxHEIGHT; using 1024x768\n", v);
  }
  return size;
}

// Decides once whether windows get surfaces; with a display, SDL video is
// started on the calling thread, which becomes the display thread.
Mode Decide() {
  std::lock_guard<std::mutex> lock(g_displayMutex);
  if (g_mode != Mode::Undecided) return g_mode;
  g_headlessDesktop = ParseDesktop();
  const bool requested =
      EnvIs("QSB_HEADLESS", "1") || EnvIs("SDL_VIDEODRIVER", "offscreen") || EnvIs("SDL_VIDEODRIVER", "dummy");
  if (requested || (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))) {
    if (!requested) g_unrequestedHeadless = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
    g_mode = Mode::Headless;
    return g_mode;
  }
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // SIGINT and SIGTERM keep their own actions (or the program's handler,
  // InstallQuitRequests): SDL would turn them into an SDL_QUIT event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    g_unrequestedHeadless = std::string("no display (") + SDL_GetError() + ")";
    g_mode = Mode::Headless;
    return g_mode;
  }
  InstallXErrorHandler();
  g_sdlThread = CurrentThreadId();
  g_mode = Mode::Display;
  g_displayThreadId.store(g_sdlThread, std::memory_order_release);
  SDL_DisplayMode dm;
  if (SDL_GetDesktopDisplayMode(0, &dm) == 0) g_lastDesktop = SIZE{dm.w, dm.h};
  SDL_Rect r;
  if (SDL_GetDisplayUsableBounds(0, &r) == 0) g_lastWorkArea = RECT{r.x, r.y, r.x + r.w, r.y + r.h};
  return g_mode;
}

HWND FromSdlId(Uint32 id) {
  SDL_Window* sdl = SDL_GetWindowFromID(id);
  if (!sdl) return nullptr;
  State& s = GetState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  for (auto& [h, w] : s.windows)
    if (w->sdl == sdl) return w->handle;
  return nullptr;
}

UINT VirtualKeyOf(const SDL_Keysym& key, bool* extended) {
  *extended = false;
  const SDL_Keycode k = key.sym;
  if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
  if (k >= SDLK_0 && k <= SDLK_9) return '0' + (k - SDLK_0);
  if (k >= SDLK_F1 && k <= SDLK_F12) return VK_F1 + (k - SDLK_F1);
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return VK_NUMPAD1 + (k - SDLK_KP_1);
  switch (k) {
    case SDLK_RETURN:
      return VK_RETURN;
    case SDLK_KP_ENTER:
      *extended = true;
      return VK_RETURN;
    case SDLK_ESCAPE:
      return VK_ESCAPE;
    case SDLK_BACKSPACE:
      return VK_BACK;
    case SDLK_TAB:
      return VK_TAB;
    case SDLK_SPACE:
      return VK_SPACE;
    case SDLK_MINUS:
      return VK_OEM_MINUS;
    case SDLK_EQUALS:
      return VK_OEM_PLUS;
    case SDLK_LEFTBRACKET:
      return VK_OEM_4;
    case SDLK_RIGHTBRACKET:
      return VK_OEM_6;
    case SDLK_BACKSLASH:
      return VK_OEM_5;
    case SDLK_SEMICOLON:
      return VK_OEM_1;
    case SDLK_QUOTE:
      return VK_OEM_7;
    case SDLK_BACKQUOTE:
      return VK_OEM_3;
    case SDLK_COMMA:
      return VK_OEM_COMMA;
    case SDLK_PERIOD:
      return VK_OEM_PERIOD;
    case SDLK_SLASH:
      return VK_OEM_2;
    case SDLK_CAPSLOCK:
      return VK_CAPITAL;
    case SDLK_PRINTSCREEN:
      return VK_SNAPSHOT;
    case SDLK_SCROLLLOCK:
      return VK_SCROLL;
    case SDLK_PAUSE:
      return VK_PAUSE;
    case SDLK_INSERT:
      return VK_INSERT;
    case SDLK_HOME:
      return VK_HOME;
    case SDLK_PAGEUP:
      return VK_PRIOR;
    case SDLK_DELETE:
      return VK_DELETE;
    case SDLK_END:
      return VK_END;
    case SDLK_PAGEDOWN:
      return VK_NEXT;
    case SDLK_RIGHT:
      return VK_RIGHT;
    case SDLK_LEFT:
      return VK_LEFT;
    case SDLK_DOWN:
      return VK_DOWN;
    case SDLK_UP:
      return VK_UP;
    case SDLK_NUMLOCKCLEAR:
      return VK_NUMLOCK;
    case SDLK_KP_DIVIDE:
      return VK_DIVIDE;
    case SDLK_KP_MULTIPLY:
      return VK_MULTIPLY;
    case SDLK_KP_MINUS:
      return VK_SUBTRACT;
    case SDLK_KP_PLUS:
      return VK_ADD;
    case SDLK_KP_0:
      return VK_NUMPAD0;
    case SDLK_KP_PERIOD:
      return VK_DECIMAL;
    case SDLK_LCTRL:
      return VK_LCONTROL;
    case SDLK_LSHIFT:
      return VK_LSHIFT;
    case SDLK_LALT:
      return VK_LMENU;
    case SDLK_LGUI:
      return VK_LWIN;
    case SDLK_RCTRL:
      return VK_RCONTROL;
    case SDLK_RSHIFT:
      return VK_RSHIFT;
    case SDLK_RALT:
      return VK_RMENU;
    case SDLK_RGUI:
      return VK_RWIN;
    case SDLK_APPLICATION:
      return VK_APPS;
    default:
      return 0;
  }
}

// A point of a top-level window's surface (see win32::InjectSurfaceMouse)
// in the window manager's screen coordinates. A full-screen window's
// surface is the desktop: the point goes through the picture's placement
// into the client area, which the picture shows scaled to it.
POINT SurfacePointToScreen(HWND hwnd, POINT p) {
  const SIZE headlessDesktop = win32::IsHeadless() ? win32::GetDesktopSize() : SIZE{0, 0};
  {
    std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
    Window* w = Find(hwnd);
    if (w && w->fullScreen) {
      SIZE desktop = headlessDesktop;
      int sw = 0, sh = 0;
      if (w->sdl) SDL_GetWindowSize(w->sdl, &sw, &sh);
      if (sw > 0 && sh > 0) desktop = SIZE{sw, sh};
      const RECT c = ClientRectInParent(*w);
      const SIZE client{c.right - c.left, c.bottom - c.top};
      const SIZE picture = w->fullScreenPicture.cx > 0 && w->fullScreenPicture.cy > 0 ? w->fullScreenPicture : client;
      if (picture.cx > 0 && picture.cy > 0) {
        const POINT q = win32::DesktopToPicturePoint(desktop, picture, p);
        p.x = static_cast<LONG>(static_cast<long long>(q.x) * client.cx / picture.cx);
        p.y = static_cast<LONG>(static_cast<long long>(q.y) * client.cy / picture.cy);
      }
    }
  }
  ClientToScreen(hwnd, &p);
  return p;
}

void CheckDesktop() {
  const DWORD now = GetTickCount();
  if (static_cast<DWORD>(now - g_lastDesktopCheck) < 1000) return;
  g_lastDesktopCheck = now;
  SDL_DisplayMode dm;
  SDL_Rect r;
  bool modeChanged = false, areaChanged = false;
  if (SDL_GetDesktopDisplayMode(0, &dm) == 0 && (dm.w != g_lastDesktop.cx || dm.h != g_lastDesktop.cy)) {
    g_lastDesktop = SIZE{dm.w, dm.h};
    modeChanged = true;
  }
  if (SDL_GetDisplayUsableBounds(0, &r) == 0) {
    const RECT area{r.x, r.y, r.x + r.w, r.y + r.h};
    if (!EqualRect(&area, &g_lastWorkArea)) {
      g_lastWorkArea = area;
      areaChanged = true;
    }
  }
  if (modeChanged) {
    SendMessageA(HWND_BROADCAST, WM_DISPLAYCHANGE, SDL_BITSPERPIXEL(dm.format),
                 MAKELPARAM(g_lastDesktop.cx, g_lastDesktop.cy));
    SendMessageA(HWND_BROADCAST, WM_SETTINGCHANGE, 0, 0);
  } else if (areaChanged) {
    SendMessageA(HWND_BROADCAST, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  }
}

void HandleWindowEvent(const SDL_WindowEvent& e) {
  HWND hwnd = FromSdlId(e.windowID);
  if (!hwnd) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_EXPOSED:
      InvalidateRect(hwnd, nullptr, FALSE);
      break;
    case SDL_WINDOWEVENT_MOVED: {
      RECT target{};
      {
        std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
        Window* w = Find(hwnd);
        if (!w || (w->style & WS_MINIMIZE) || w->fullScreen) return;
        const POINT o = ClientOriginOnScreen(*w);
        if (o.x == e.data1 && o.y == e.data2) return;
        g_applied[w->sdl].x = e.data1;
        g_applied[w->sdl].y = e.data2;
        target = w->rect;
        OffsetRect(&target, e.data1 - o.x, e.data2 - o.y);
      }
      SetWindowPosInternal(hwnd, nullptr, target.left, target.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    }
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      int cx, cy;
      {
        std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
        Window* w = Find(hwnd);
        if (!w || (w->style & WS_MINIMIZE) || w->fullScreen) return;
        const RECT c = ClientRectInParent(*w);
        if (c.right - c.left == e.data1 && c.bottom - c.top == e.data2) return;
        g_applied[w->sdl].w = e.data1;
        g_applied[w->sdl].h = e.data2;
        cx = (w->rect.right - w->rect.left) + (e.data1 - (c.right - c.left));
        cy = (w->rect.bottom - w->rect.top) + (e.data2 - (c.bottom - c.top));
      }
      SetWindowPosInternal(hwnd, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
      if (!IsIconic(hwnd)) {
        {
          std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
          if (Window* w = Find(hwnd)) g_applied[w->sdl].minimized = true;
        }
        ShowWindow(hwnd, SW_SHOWMINNOACTIVE);
      }
      break;
    case SDL_WINDOWEVENT_RESTORED:
      if (IsIconic(hwnd)) {
        {
          std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
          if (Window* w = Find(hwnd)) g_applied[w->sdl].minimized = false;
        }
        ShowWindow(hwnd, SW_RESTORE);
      }
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      if (GetForegroundWindow() != hwnd) ActivateWindow(hwnd, WA_ACTIVE);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      if (GetForegroundWindow() == hwnd) DeactivateApplication();
      break;
    case SDL_WINDOWEVENT_CLOSE:
      // The close box: the system command, which the window may refuse.
      PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    default:
      break;
  }
}

}  // namespace

bool DisplayActiveOnThisThread() {
  const DWORD display = g_displayThreadId.load(std::memory_order_acquire);
  return display != 0 && display == CurrentThreadId();
}

void PumpDisplayEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_WINDOWEVENT:
        HandleWindowEvent(e.window);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        bool extended = false;
        const UINT vk = VirtualKeyOf(e.key.keysym, &extended);
        if (vk) InjectKey(vk, e.type == SDL_KEYDOWN, 0, extended);
        break;
      }
      case SDL_MOUSEMOTION:
        if (HWND hwnd = FromSdlId(e.motion.windowID))
          win32::InjectSurfaceMouse(hwnd, POINT{e.motion.x, e.motion.y}, -1, false);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        HWND hwnd = FromSdlId(e.button.windowID);
        const int button = e.button.button == SDL_BUTTON_LEFT     ? 0
                           : e.button.button == SDL_BUTTON_RIGHT  ? 1
                           : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                  : -1;
        if (hwnd && button >= 0)
          win32::InjectSurfaceMouse(hwnd, POINT{e.button.x, e.button.y}, button, e.type == SDL_MOUSEBUTTONDOWN);
        break;
      }
      case SDL_QUIT:
        // The desktop session asks the program to end.
        win32::RequestQuit();
        break;
      case SDL_MOUSEWHEEL: {
        HWND hwnd = FromSdlId(e.wheel.windowID);
        int y = e.wheel.y;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        POINT p{};
        GetCursorPos(&p);
        if (y) InjectWheel(hwnd, p, y * WHEEL_DELTA);
        break;
      }
      default:
        break;
    }
  }
  CheckDesktop();
}

void SyncSdlWindow(HWND hwnd, bool create) {
  if (Decide() != Mode::Display || !DisplayActiveOnThisThread()) return;
  State& s = GetState();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  Window* w = Find(hwnd);
  if (!w || (w->style & WS_CHILD) || w->messageOnly || w->destroying) return;
  const bool visible = (w->style & WS_VISIBLE) != 0;
  const bool minimized = (w->style & WS_MINIMIZE) != 0;
  if (!w->sdl && !visible && !create) return;
  const POINT o = ClientOriginOnScreen(*w);
  const RECT c = ClientRectInParent(*w);
  const int cw = std::max<int>(1, c.right - c.left), ch = std::max<int>(1, c.bottom - c.top);
  const bool bordered = (w->style & WS_CAPTION) == WS_CAPTION;
  if (!w->sdl) {
    // A dialog shows what GDI painted: no OpenGL on its window.
    const bool gdi = w->cls && w->cls->name == "#32770";
    Uint32 flags = (gdi ? 0 : SDL_WINDOW_OPENGL) | SDL_WINDOW_HIDDEN | (bordered ? 0 : SDL_WINDOW_BORDERLESS);
    if (w->style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    w->sdl = SDL_CreateWindow(win32::AnsiToUtf8(w->text).c_str(), o.x, o.y, cw, ch, flags);
    if (!w->sdl) {
      std::fprintf(stderr, "win32: cannot open a window (%s); it stays without a surface\n", SDL_GetError());
      return;
    }
    g_applied[w->sdl] = Applied{o.x, o.y, cw, ch, bordered, false, false};
  }
  Applied& a = g_applied[w->sdl];
  if (w->fullScreen) {
    // The window covers the desktop (SetFullScreenWindow); only showing,
    // hiding and minimising follow the window.
  } else if (a.bordered != bordered) {
    SDL_SetWindowBordered(w->sdl, bordered ? SDL_TRUE : SDL_FALSE);
    a.bordered = bordered;
  }
  if (!minimized && !w->fullScreen && (a.w != cw || a.h != ch)) {
    SDL_SetWindowSize(w->sdl, cw, ch);
    a.w = cw;
    a.h = ch;
  }
  if (!minimized && !w->fullScreen && (a.x != o.x || a.y != o.y)) {
    SDL_SetWindowPosition(w->sdl, o.x, o.y);
    a.x = o.x;
    a.y = o.y;
  }
  if (visible != a.visible) {
    if (visible)
      SDL_ShowWindow(w->sdl);
    else
      SDL_HideWindow(w->sdl);
    a.visible = visible;
  }
  if (visible && minimized != a.minimized) {
    if (minimized)
      SDL_MinimizeWindow(w->sdl);
    else
      SDL_RestoreWindow(w->sdl);
    a.minimized = minimized;
  }
}

SDL_Window* DetachSdlWindow(Window& w) {
  SDL_Window* surface = w.sdl;
  if (!surface) return nullptr;
  g_applied.erase(surface);
  w.sdl = nullptr;
  // Only the display thread may destroy it (another thread's window never
  // has one).
  return DisplayActiveOnThisThread() ? surface : nullptr;
}

void DestroyDetachedSdlWindow(HWND hwnd, SDL_Window* surface) {
  if (!surface) return;
  // Whatever draws into the window lets go of it first.
  std::vector<win32::SurfaceObserver> observers;
  {
    std::lock_guard<std::mutex> lock(g_surfaceObserverMutex);
    for (const auto& [id, observer] : g_surfaceObservers) observers.push_back(observer);
  }
  for (const auto& observer : observers) observer(hwnd, surface);
  SDL_DestroyWindow(surface);
}

RECT WorkArea() {
  if (Decide() == Mode::Display) {
    SDL_Rect r;
    if (SDL_GetDisplayUsableBounds(0, &r) == 0) return RECT{r.x, r.y, r.x + r.w, r.y + r.h};
  }
  const SIZE d = win32::GetDesktopSize();
  return RECT{0, 0, d.cx, d.cy};
}

void SetSdlTitle(HWND hwnd) {
  if (!DisplayActiveOnThisThread()) return;
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* w = Find(hwnd);
  if (w && w->sdl) SDL_SetWindowTitle(w->sdl, win32::AnsiToUtf8(w->text).c_str());
}

void SetSdlCursorVisible(bool visible) {
  if (!DisplayActiveOnThisThread()) return;
  SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void WarpSdlMouse(POINT screen) {
  if (!DisplayActiveOnThisThread()) return;
  SDL_WarpMouseGlobal(screen.x, screen.y);
}

void RaiseSdlWindow(HWND hwnd) {
  if (!DisplayActiveOnThisThread()) return;
  std::lock_guard<std::recursive_mutex> lock(GetState().mutex);
  Window* w = Find(hwnd);
  if (w && w->sdl && (w->style & WS_VISIBLE)) SDL_RaiseWindow(w->sdl);
}

}  // namespace win32::user

namespace win32 {

bool IsHeadless() {
  return user::Decide() == user::Mode::Headless;
}

std::string UnrequestedHeadlessReason() {
  user::Decide();
  std::lock_guard<std::mutex> lock(user::g_displayMutex);
  return user::g_unrequestedHeadless;
}

int AddSurfaceObserver(SurfaceObserver observer) {
  std::lock_guard<std::mutex> lock(user::g_surfaceObserverMutex);
  const int id = user::g_nextSurfaceObserver++;
  user::g_surfaceObservers.emplace_back(id, std::move(observer));
  return id;
}

void RemoveSurfaceObserver(int id) {
  std::lock_guard<std::mutex> lock(user::g_surfaceObserverMutex);
  std::erase_if(user::g_surfaceObservers, [id](const auto& entry) { return entry.first == id; });
}

SDL_Window* EnsureSdlWindow(HWND hwnd) {
  user::SyncSdlWindow(hwnd, true);
  return GetSdlWindow(hwnd);
}

bool IsGdiPainted(HWND hwnd) {
  char name[16] = {};
  GetClassNameA(GetAncestor(hwnd, GA_ROOT), name, sizeof name);
  return std::strcmp(name, "#32770") == 0;
}

void PresentWindowSurface(HWND topLevel) {
  // Only windows GDI paints: others show what Direct3D presents.
  if (IsHeadless() || !user::DisplayActiveOnThisThread() || !IsGdiPainted(topLevel)) return;
  SDL_Window* window = GetSdlWindow(topLevel);
  if (!window) return;
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  if (!ReadWindowSurface(topLevel, pixels, width, height)) return;
  // A plain framebuffer: an accelerated one would make a GL context of its
  // own beside the Direct3D stand-in's.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Surface* target = SDL_GetWindowSurface(window);
  if (!target) return;
  SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4, target->format->format,
                    target->pixels, target->pitch);
  SDL_UpdateWindowSurface(window);
}

SDL_Window* GetSdlWindow(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(user::GetState().mutex);
  user::Window* w = user::Find(hwnd);
  return w ? w->sdl : nullptr;
}

namespace {

// A full-screen window loses its frame and its client area becomes the
// picture at the desktop's origin, as a full-screen device makes its window,
// so that a point of the picture is the same point of the client area (the
// program draws its pointer and takes its clicks there); leaving gives the
// window back its frame and its place. `was` says whether it was full screen.
void FrameForFullScreen(HWND hwnd, bool fullScreen, bool was, SIZE picture) {
  DWORD style = 0;
  RECT place{};
  {
    std::lock_guard<std::recursive_mutex> lock(user::GetState().mutex);
    user::Window* w = user::Find(hwnd);
    if (!w) return;
    if (fullScreen && !was) {
      w->styleBeforeFullScreen = w->style;
      w->rectBeforeFullScreen = w->rect;
    }
    style = w->styleBeforeFullScreen;
    place = w->rectBeforeFullScreen;
  }
  if (fullScreen) {
    if (picture.cx <= 0 || picture.cy <= 0) return;
    if (!was) SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>((style & ~(WS_CAPTION | WS_THICKFRAME)) | WS_POPUP));
    SetWindowPos(hwnd, nullptr, 0, 0, picture.cx, picture.cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  } else if (was) {
    // The state the window is in now (shown, minimised) stays.
    const DWORD now = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
    const DWORD kept = WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_DISABLED;
    SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>((style & ~kept) | (now & kept)));
    SetWindowPos(hwnd, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
}

}  // namespace

bool SetFullScreenWindow(HWND hwnd, bool fullScreen, SIZE picture) {
  if (!fullScreen) picture = SIZE{0, 0};
  bool was = false;
  if (IsHeadless()) {
    // The picture covers the offscreen desktop: nothing to show, only the
    // placement to keep for the mouse.
    {
      std::lock_guard<std::recursive_mutex> lock(user::GetState().mutex);
      user::Window* w = user::Find(hwnd);
      if (!w || (w->style & WS_CHILD) || w->messageOnly) return false;
      was = w->fullScreen;
      w->fullScreen = fullScreen;
      w->fullScreenPicture = picture;
    }
    FrameForFullScreen(hwnd, fullScreen, was, picture);
    return true;
  }
  if (!user::DisplayActiveOnThisThread()) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(user::GetState().mutex);
    user::Window* w = user::Find(hwnd);
    if (!w || !w->sdl) return false;
    w->fullScreenPicture = picture;
    was = w->fullScreen;
    if (w->fullScreen != fullScreen) {
      w->fullScreen = fullScreen;
      user::Applied& a = user::g_applied[w->sdl];
      if (fullScreen) {
        SDL_Rect bounds{0, 0, 0, 0};
        const int display = std::max(0, SDL_GetWindowDisplayIndex(w->sdl));
        if (SDL_GetDisplayBounds(display, &bounds) != 0) {
          const SIZE d = GetDesktopSize();
          bounds = SDL_Rect{0, 0, static_cast<int>(d.cx), static_cast<int>(d.cy)};
        }
        SDL_SetWindowBordered(w->sdl, SDL_FALSE);
        SDL_SetWindowPosition(w->sdl, bounds.x, bounds.y);
        SDL_SetWindowSize(w->sdl, bounds.w, bounds.h);
        a.bordered = false;
        if (w->style & WS_VISIBLE) SDL_RaiseWindow(w->sdl);
      }
      // Leaving: forget what was applied, so that the window's own
      // rectangle and frame are applied again below.
      a.x = a.y = a.w = a.h = -1;
      if (!fullScreen) a.bordered = !((w->styleBeforeFullScreen & WS_CAPTION) == WS_CAPTION);
    }
  }
  FrameForFullScreen(hwnd, fullScreen, was, picture);
  if (!fullScreen) user::SyncSdlWindow(hwnd);
  return true;
}

SIZE GetDesktopSize() {
  if (user::Decide() == user::Mode::Display) {
    SDL_DisplayMode dm;
    if (SDL_GetDesktopDisplayMode(0, &dm) == 0) return SIZE{dm.w, dm.h};
  }
  std::lock_guard<std::mutex> lock(user::g_displayMutex);
  return user::g_headlessDesktop;
}

bool SetHeadlessDesktopSize(SIZE size) {
  if (user::Decide() != user::Mode::Headless) return false;
  if (size.cx < 320 || size.cy < 200 || size.cx > 16384 || size.cy > 16384) return false;
  {
    std::lock_guard<std::mutex> lock(user::g_displayMutex);
    if (user::g_headlessDesktop.cx == size.cx && user::g_headlessDesktop.cy == size.cy) return true;
    user::g_headlessDesktop = size;
  }
  SendMessageA(HWND_BROADCAST, WM_DISPLAYCHANGE, 32, MAKELPARAM(size.cx, size.cy));
  SendMessageA(HWND_BROADCAST, WM_SETTINGCHANGE, 0, 0);
  return true;
}

}  // namespace win32

namespace win32 {

RECT FullScreenPictureRect(SIZE desktop, SIZE picture) {
  if (desktop.cx <= 0 || desktop.cy <= 0 || picture.cx <= 0 || picture.cy <= 0) return RECT{0, 0, 0, 0};
  const long long dw = desktop.cx, dh = desktop.cy, pw = picture.cx, ph = picture.cy;
  long long w = dw, h = dh;
  if (dw * ph > dh * pw)
    w = std::max(1LL, (2 * pw * dh + ph) / (2 * ph));  // a wider desktop: bars left and right
  else if (dw * ph < dh * pw)
    h = std::max(1LL, (2 * ph * dw + pw) / (2 * pw));  // a taller one: bars above and below
  const LONG left = static_cast<LONG>((dw - w) / 2), top = static_cast<LONG>((dh - h) / 2);
  return RECT{left, top, left + static_cast<LONG>(w), top + static_cast<LONG>(h)};
}

POINT DesktopToPicturePoint(SIZE desktop, SIZE picture, POINT p) {
  const RECT r = FullScreenPictureRect(desktop, picture);
  if (r.right <= r.left || r.bottom <= r.top) return POINT{0, 0};
  const long long x = (static_cast<long long>(p.x) - r.left) * picture.cx / (r.right - r.left);
  const long long y = (static_cast<long long>(p.y) - r.top) * picture.cy / (r.bottom - r.top);
  return POINT{static_cast<LONG>(std::clamp<long long>(x, 0, picture.cx - 1)),
               static_cast<LONG>(std::clamp<long long>(y, 0, picture.cy - 1))};
}

void InjectSurfaceMouse(HWND topLevel, POINT surface, int button, bool down) {
  const POINT screen = user::SurfacePointToScreen(topLevel, surface);
  if (button < 0)
    user::InjectMouseMove(topLevel, screen);
  else
    user::InjectMouseButton(topLevel, screen, button, down);
}

}  // namespace win32
