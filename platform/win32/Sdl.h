// The seam between the window manager of the Win32 stand-in and the layers
// that draw into its windows (the Direct3D stand-in) or drive it (tests,
// unattended runs).
//
// A top-level window that is shown while a display exists is backed by an SDL
// window created with SDL_WINDOW_OPENGL; its drawable size is the window's
// client area. Headless (QSB_HEADLESS=1, SDL_VIDEODRIVER=offscreen or dummy,
// or neither DISPLAY nor WAYLAND_DISPLAY set) windows exist without a surface
// on an offscreen desktop of 1024x768 pixels (QSB_DESKTOP=WxH changes it).
// SDL windows are made and their events read only on the thread that first
// showed a window; windows of other threads stay without a surface.
#pragma once

#include <functional>
#include <string>

#include "platform/win32/User.h"

struct SDL_Window;

namespace win32 {

// True when no window gets a surface (decided once per process).
bool IsHeadless();

// The SDL window behind a top-level window, or null (headless, hidden, not
// yet shown, a child window, or a window of another thread).
SDL_Window* GetSdlWindow(HWND hwnd);
// The same, made now (hidden until the window is shown) for a top-level
// window of the display thread that has none yet; null where GetSdlWindow
// stays null for other reasons (headless, a child window, another thread).
SDL_Window* EnsureSdlWindow(HWND hwnd);

// Whatever draws into an SDL window (the Direct3D stand-in's devices) hears
// that it goes: `observer` is called with the window and its SDL window on
// the display thread just before the SDL window is destroyed (the window is
// destroyed, or its thread ends; the window's record may be gone already),
// without the window manager's lock held, so that it may take locks of its
// own that are held while windows are called; it lets go of the SDL window
// before it returns. Answers an id for RemoveSurfaceObserver.
using SurfaceObserver = std::function<void(HWND window, SDL_Window* surface)>;
int AddSurfaceObserver(SurfaceObserver observer);
void RemoveSurfaceObserver(int id);

// Windows that GDI paints (dialogs): a Direct3D device made for one renders
// offscreen and leaves the window's picture alone.
bool IsGdiPainted(HWND hwnd);
// Paints now what waits to be painted in the window and its descendants.
void UpdateWindowTree(HWND topLevel);
// Shows the surface GDI painted for a top-level window in its SDL window
// (nothing headless or for a window without one).
void PresentWindowSurface(HWND topLevel);

// The desktop size: the display's, or the offscreen desktop's.
SIZE GetDesktopSize();
// Headless only: the offscreen desktop takes a new size (320 x 200 to
// 16384 x 16384), and, when it changed, every top-level window hears it as
// from a display change (WM_DISPLAYCHANGE, then WM_SETTINGCHANGE with flags
// 0). False, with nothing changed, with a display or for a size out of
// range.
bool SetHeadlessDesktopSize(SIZE size);

// Screenshot requests of the input script go to this handler (the Direct3D
// stand-in registers one). It receives the foreground window and the name
// the script gave, and answers whether it wrote the picture. An empty
// function removes it. Returns the previous handler.
using ScreenshotHandler = std::function<bool(HWND window, const std::string& name)>;
ScreenshotHandler SetScreenshotHandler(ScreenshotHandler handler);

// Named hooks of the input script ("hook NAME TEXT"): what a program lets an
// unattended run do beyond input, for its tests (the benchmark raises a
// warning with "hook warning TEXT"). A hook runs on the thread that plays the
// script and receives the foreground window and the rest of the line; it
// answers whether it ran. Nothing is registered by default; an empty
// function removes the hook. Returns the previous one.
using ScriptHook = std::function<bool(HWND window, const std::string& text)>;
ScriptHook SetScriptHook(const std::string& name, ScriptHook hook);

// Full screen for the Direct3D stand-in: while on, the window's picture
// (`picture` pixels: what the device shows, the client area scaled to it)
// covers the whole desktop, whatever the window's own rectangle (the
// program sees a display mode of the size it chose). It is scaled evenly to
// the largest size that fits and centred, with black bars where the
// desktop's aspect differs (FullScreenPictureRect). With a display the SDL
// window behind `hwnd` becomes a borderless window covering the desktop;
// headless the picture covers the offscreen desktop, which nothing shows but
// whose points map as a display's would. Mouse positions on the desktop are
// mapped back into the window's client area through the same placement
// (InjectSurfaceMouse). Answers false (and changes nothing) for a window
// that is not top-level, and with a display when the window has no SDL
// window or the call is not on the display thread. Calling it again while
// on takes a new picture size.
bool SetFullScreenWindow(HWND hwnd, bool fullScreen, SIZE picture = SIZE{0, 0});

// Where a full-screen picture of `picture` pixels shows on a desktop of
// `desktop` pixels: scaled evenly to the largest size that fits (rounded to
// whole pixels) and centred, so the bars on either side differ by a pixel
// at most. An empty rectangle when either size is empty.
RECT FullScreenPictureRect(SIZE desktop, SIZE picture);
// The picture's pixel under a desktop point, through the inverse of that
// placement; a point on the bars or beyond the desktop is taken to the
// nearest pixel of the picture's edge.
POINT DesktopToPicturePoint(SIZE desktop, SIZE picture, POINT desktopPoint);

// Mouse input as the display reports it for a top-level window: `surface`
// is a point of the window's surface, which is its client area, or for a
// full-screen window the desktop it covers (bars included); `button` is 0,
// 1 or 2 (left, right, middle) pressed (`down`) or released, or -1 for a
// move. The point reaches the window in client coordinates. The display's
// event pump gives its mouse events here; tests give desktop input through
// it headless.
void InjectSurfaceMouse(HWND topLevel, POINT surface, int button, bool down);

// Activation of the application: `observer` is called with each top-level
// window of the thread that gains (true) or loses (false) the activation,
// just before the window gets WM_ACTIVATEAPP, on the thread that changes
// the activation and outside the window manager's locks. Answers an id for
// RemoveActivationObserver.
using ActivationObserver = std::function<void(HWND window, bool active)>;
int AddActivationObserver(ActivationObserver observer);
void RemoveActivationObserver(int id);

// The input script (see README.md, "Scripted input"). Normally named by the
// environment variable QSB_INPUT_SCRIPT and read on first use; tests start
// one from a file or from text. A script starts running when a foreground
// window first exists, and its times count on the process clock
// (timeGetTime), so a test clock drives it. Answers false (with the reason on
// standard error) when the file cannot be read; bad lines are reported and
// skipped.
bool StartInputScriptFile(const std::string& path);
bool StartInputScriptText(const std::string& text);
void StopInputScript();
// True while a started script still has events to play.
bool IsInputScriptRunning();

// Requests to end the program from outside it: SIGINT and SIGTERM, and the
// desktop session's quit request (SDL_QUIT). InstallQuitRequests catches the
// two signals (a second one of a kind ends the process at once, as without
// the handler) and stops SDL from taking them over. `handler` then runs on
// the installing thread, from its message pump, with the signal number, or
// 0 for the session's request; it is expected to close the program as its
// own quit does. A null handler restores the default actions.
using QuitRequestHandler = void (*)(int signal);
void InstallQuitRequests(QuitRequestHandler handler);
// The signal that asked the program to end (0: none): the program's exit
// code is then 128 + signal, as a shell reports a process ended by it.
int QuitRequestSignal();
// Posts the session's quit request, as SDL_QUIT does (for tests and for the
// display's event pump).
void RequestQuit();

}  // namespace win32
