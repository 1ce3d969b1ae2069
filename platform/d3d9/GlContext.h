// An OpenGL 4.5 core context for one device: on EGL without any surface
// (Mesa's surfaceless platform) when rendering offscreen, or on an SDL
// window's GL context when there is one. With QSB_GL_DEBUG set, GL debug
// messages go to standard error.
#pragma once

#include <memory>
#include <string>

struct SDL_Window;

namespace d3d9 {

class GlContext {
 public:
  // A context that renders only into framebuffer objects.
  static std::unique_ptr<GlContext> CreateHeadless(std::string* error);
  // A context on `window`, whose default framebuffer shows the presented image.
  static std::unique_ptr<GlContext> CreateForWindow(SDL_Window* window, std::string* error);
  // A second context on this context's window that shares its objects,
  // for a thread that shows the frames in the window while this context
  // renders the next ones. Made on the calling thread, where this context
  // must be current and is current again afterwards: without the window
  // where the platform allows it (the window is then the new context's
  // alone), else still on it. Null without a window or when it cannot be made.
  std::unique_ptr<GlContext> CreateSharedForWindow(std::string* error);
  // Makes this context current on a hidden window of its own instead of its
  // window, for platforms where a window is current in one thread only and
  // a context cannot be current without a surface. False when it cannot.
  bool MoveToHiddenWindow(std::string* error);
  // The window goes: the context renders into framebuffer objects from now
  // on (HasWindow answers false). Where it is current on the window in the
  // calling thread, it is made current without a surface, or on a hidden
  // window of its own where the platform requires a surface. Call it before
  // the window is destroyed.
  void DetachWindow();
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  bool MakeCurrent();
  bool IsCurrent() const;
  // Leaves the calling thread without a current context (when this one was current).
  void Release();
  // Counts the changes of this thread's current context made through this
  // class (switches, releases): a caller that saw its context current can
  // trust that while the count stays the same and nothing else switches.
  static unsigned long SwitchCount();
  bool HasWindow() const { return m_window != nullptr; }
  SDL_Window* Window() const { return m_window; }
  void SwapWindow();
  // 1: presents wait for the display's refresh; 0: they do not (windows only).
  void SetSwapInterval(int interval);
  // Size of the window's drawable in pixels (0 without a window).
  void DrawableSize(int* width, int* height) const;

 private:
  GlContext() = default;
  void EnableDebugOutput();

  void* m_eglContext = nullptr;  // EGLContext when headless
  void* m_sdlContext = nullptr;  // SDL_GLContext with a window
  SDL_Window* m_window = nullptr;
  bool m_withoutSurface = false;         // made current without the window (see CreateSharedForWindow)
  SDL_Window* m_helperWindow = nullptr;  // see MoveToHiddenWindow
};

// True when a headless GL 4.5 context can be made here (tests skip pixel
// checks when it cannot).
bool HeadlessGlAvailable();

}  // namespace d3d9
