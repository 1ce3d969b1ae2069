/*
 * Creates OpenGL 4.5 core contexts, either on a process-wide EGL surfaceless display or on SDL
 * windows, and switches between them. For a windowed context it also tracks which surface it is
 * made current on: the window, none, or a hidden helper window. MakeCurrent picks that surface
 * from m_withoutSurface and m_helperWindow. CreateSharedForWindow, MoveToHiddenWindow and
 * DetachWindow set those fields, so later switches follow them. Each change of the current context
 * through the class adds to a per-thread count that SwitchCount reports.
 */
#include "platform/d3d9/GlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/d3d9/GlApi.h"

namespace d3d9 {
namespace {

// Guards the one-time initialisation of g_display.
std::mutex g_eglMutex;
EGLDisplay g_display = EGL_NO_DISPLAY;

// The process's EGL display on the surfaceless platform, initialised once
// and kept for the life of the process.
EGLDisplay Display(std::string* error) {
  std::lock_guard<std::mutex> lock(g_eglMutex);
  if (g_display != EGL_NO_DISPLAY) return g_display;
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay display = EGL_NO_DISPLAY;
  // The extension entry point may be absent; the display then stays EGL_NO_DISPLAY and the error
  // is reported.
  if (getPlatformDisplay) display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) {
    if (error) *error = "no EGL surfaceless display";
    return EGL_NO_DISPLAY;
  }
  EGLint major = 0, minor = 0;
  // On failure g_display stays unset, so the next call tries again.
  if (!eglInitialize(display, &major, &minor)) {
    if (error) *error = "eglInitialize failed";
    return EGL_NO_DISPLAY;
  }
  g_display = display;
  return g_display;
}

void APIENTRY DebugCallback(GLenum, GLenum type, GLuint id, GLenum severity, GLsizei, const GLchar* message,
                            const void*) {
  // Notifications are dropped; every other severity is printed.
  if (severity == GL_DEBUG_SEVERITY_NOTIFICATION) return;
  std::fprintf(stderr, "GL debug [type 0x%x id %u severity 0x%x]: %s\n", type, id, severity, message);
}

}  // namespace

std::unique_ptr<GlContext> GlContext::CreateHeadless(std::string* error) {
  EGLDisplay display = Display(error);
  if (display == EGL_NO_DISPLAY) return nullptr;
  if (!eglBindAPI(EGL_OPENGL_API)) {
    if (error) *error = "eglBindAPI(EGL_OPENGL_API) failed";
    return nullptr;
  }
  // Debug output is on for any non-empty value not starting with '0': "1" or "yes" enable it, "0"
  // or an empty value do not.
  bool debug = std::getenv("QSB_GL_DEBUG") && *std::getenv("QSB_GL_DEBUG") && *std::getenv("QSB_GL_DEBUG") != '0';
  EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                         4,
                         EGL_CONTEXT_MINOR_VERSION,
                         5,
                         EGL_CONTEXT_OPENGL_PROFILE_MASK,
                         EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                         EGL_CONTEXT_OPENGL_DEBUG,
                         debug ? EGL_TRUE : EGL_FALSE,
                         EGL_NONE};
  // Made without a config, since this context is only ever made current with EGL_NO_SURFACE.
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) {
    if (error) *error = "eglCreateContext (OpenGL 4.5 core) failed";
    return nullptr;
  }
  std::unique_ptr<GlContext> gl(new GlContext());
  gl->m_eglContext = context;
  // On failure the unique_ptr deletes the new object on return.
  if (!gl->MakeCurrent()) {
    if (error) *error = "eglMakeCurrent failed";
    return nullptr;
  }
  if (debug) gl->EnableDebugOutput();
  return gl;
}

std::unique_ptr<GlContext> GlContext::CreateForWindow(SDL_Window* window, std::string* error) {
  if (!window) {
    if (error) *error = "no window";
    return nullptr;
  }
  bool debug = std::getenv("QSB_GL_DEBUG") && *std::getenv("QSB_GL_DEBUG") && *std::getenv("QSB_GL_DEBUG") != '0';
  // SDL reads these attributes when SDL_GL_CreateContext runs, so they are set just before it.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, debug ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) {
    if (error) *error = std::string("SDL_GL_CreateContext failed: ") + SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<GlContext> gl(new GlContext());
  gl->m_sdlContext = context;
  gl->m_window = window;
  if (!gl->MakeCurrent()) {
    if (error) *error = "SDL_GL_MakeCurrent failed";
    return nullptr;
  }
  if (debug) gl->EnableDebugOutput();
  return gl;
}

namespace {
// Per thread, as the current context is per thread.
thread_local unsigned long t_switches = 0;
}  // namespace

std::unique_ptr<GlContext> GlContext::CreateSharedForWindow(std::string* error) {
  if (!m_window || !IsCurrent()) {
    if (error) *error = "no window";
    return nullptr;
  }
  // The share attribute is reset at once so that it applies to this one context only.
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
  SDL_GLContext context = SDL_GL_CreateContext(m_window);
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  // SDL_GL_CreateContext leaves the new context current on this thread, so this counts as a
  // switch.
  ++t_switches;
  if (!context) {
    if (error) *error = std::string("SDL_GL_CreateContext failed: ") + SDL_GetError();
    // After a failed creation this context is made current again, as the caller expects.
    MakeCurrent();
    return nullptr;
  }
  std::unique_ptr<GlContext> gl(new GlContext());
  gl->m_sdlContext = context;
  gl->m_window = m_window;
  // This context renders into framebuffer objects only: where the platform
  // allows, it lets go of the window, which some allow to be current in one
  // thread only. (Some report success and leave no context current.)
  if (!m_helperWindow && !m_withoutSurface) {
    // Tried once only. Success also needs GL_VERSION to answer, because some platforms report
    // success yet leave no context current.
    m_withoutSurface = SDL_GL_MakeCurrent(nullptr, static_cast<SDL_GLContext>(m_sdlContext)) == 0 &&
                       glGetString(GL_VERSION) != nullptr;
  }
  ++t_switches;
  // Where the surfaceless switch is not in force, this context goes back on its helper window if
  // it has one, else on the shared window.
  if (!m_withoutSurface &&
      SDL_GL_MakeCurrent(m_helperWindow ? m_helperWindow : m_window, static_cast<SDL_GLContext>(m_sdlContext)) != 0) {
    if (error) *error = std::string("SDL_GL_MakeCurrent failed: ") + SDL_GetError();
    return nullptr;
  }
  return gl;
}

bool GlContext::MoveToHiddenWindow(std::string* error) {
  if (!m_window || m_withoutSurface) return false;
  if (!m_helperWindow) {
    // A 1x1 hidden window, made once and kept until the destructor.
    m_helperWindow = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!m_helperWindow) {
      if (error) *error = std::string("no hidden window: ") + SDL_GetError();
      return false;
    }
  }
  ++t_switches;
  if (SDL_GL_MakeCurrent(m_helperWindow, static_cast<SDL_GLContext>(m_sdlContext)) != 0) {
    if (error) *error = std::string("SDL_GL_MakeCurrent on a hidden window failed: ") + SDL_GetError();
    // On failure the helper window is destroyed and the context put back on its own window.
    SDL_DestroyWindow(m_helperWindow);
    m_helperWindow = nullptr;
    MakeCurrent();
    return false;
  }
  return true;
}

void GlContext::DetachWindow() {
  if (!m_window) return;
  // Only a context current on the window in this thread is moved; otherwise the next MakeCurrent
  // picks the surface.
  const bool onWindow = !m_withoutSurface && !m_helperWindow && IsCurrent();
  if (onWindow) {
    ++t_switches;
    m_withoutSurface = SDL_GL_MakeCurrent(nullptr, static_cast<SDL_GLContext>(m_sdlContext)) == 0 &&
                       glGetString(GL_VERSION) != nullptr;
    std::string error;
    if (!m_withoutSurface && !MoveToHiddenWindow(&error))
      std::fprintf(stderr, "d3d9: the device's window goes, and its context has no other surface (%s)\n",
                   error.c_str());
  }
  // Not current here: MakeCurrent makes it current without a surface.
  m_window = nullptr;
}

void GlContext::Release() {
  if (!IsCurrent()) return;
  ++t_switches;
  // An EGL context leaves the thread without any current context; an SDL one is released with a
  // null context on its window.
  if (m_eglContext)
    eglMakeCurrent(g_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  else
    SDL_GL_MakeCurrent(m_window, nullptr);
}

unsigned long GlContext::SwitchCount() {
  return t_switches;
}

GlContext::~GlContext() {
  // Counted even when this context was not current.
  ++t_switches;
  if (m_eglContext) {
    eglMakeCurrent(g_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(g_display, static_cast<EGLContext>(m_eglContext));
  }
  if (m_sdlContext) {
    // A context current on another thread (a window thread's, released
    // there) is deleted without touching this thread's current context.
    if (IsCurrent()) SDL_GL_MakeCurrent(m_window, nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_sdlContext));
  }
  if (m_helperWindow) SDL_DestroyWindow(m_helperWindow);
}

bool GlContext::MakeCurrent() {
  // Returns without counting when already current, so SwitchCount moves only on real switches.
  if (IsCurrent()) return true;
  ++t_switches;
  if (m_eglContext)
    return eglMakeCurrent(g_display, EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(m_eglContext));
  // Preference order: no surface when that worked, then the hidden window, then the window (null
  // after DetachWindow).
  SDL_Window* surface = m_withoutSurface ? nullptr : (m_helperWindow ? m_helperWindow : m_window);
  return SDL_GL_MakeCurrent(surface, static_cast<SDL_GLContext>(m_sdlContext)) == 0;
}

bool GlContext::IsCurrent() const {
  if (m_eglContext) return eglGetCurrentContext() == static_cast<EGLContext>(m_eglContext);
  return SDL_GL_GetCurrentContext() == static_cast<SDL_GLContext>(m_sdlContext);
}

void GlContext::SwapWindow() {
  if (m_window) SDL_GL_SwapWindow(m_window);
}

void GlContext::SetSwapInterval(int interval) {
  // The swap interval applies to the current context, so this one is made current first.
  if (m_window && MakeCurrent()) SDL_GL_SetSwapInterval(interval);
}

void GlContext::DrawableSize(int* width, int* height) const {
  *width = *height = 0;
  if (m_window) SDL_GL_GetDrawableSize(m_window, width, height);
}

void GlContext::EnableDebugOutput() {
  glEnable(GL_DEBUG_OUTPUT);
  // Synchronous output makes the callback run inside the GL call that raised the message.
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  glDebugMessageCallback(DebugCallback, nullptr);
}

bool HeadlessGlAvailable() {
  // -1 until the first call has probed; the answer is then kept for the process.
  static int available = -1;
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (available < 0) {
    std::string error;
    // The probe makes its own context current, so the EGL context current before it is put back
    // afterwards.
    EGLContext previous = eglGetCurrentContext();
    auto gl = GlContext::CreateHeadless(&error);
    available = gl ? 1 : 0;
    gl.reset();
    if (previous != EGL_NO_CONTEXT) eglMakeCurrent(g_display, EGL_NO_SURFACE, EGL_NO_SURFACE, previous);
    ++t_switches;
  }
  return available == 1;
}

}  // namespace d3d9
