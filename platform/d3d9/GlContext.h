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
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  bool MakeCurrent();
  bool IsCurrent() const;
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
};

// True when a headless GL 4.5 context can be made here (tests skip pixel
// checks when it cannot).
bool HeadlessGlAvailable();

}  // namespace d3d9
