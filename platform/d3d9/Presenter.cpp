#include "platform/d3d9/Presenter.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/d3d9/GlApi.h"
#include "platform/d3d9/ProgramCache.h"
#include "platform/win32/Sdl.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO_UNUSED
#include <stb/stb_image_write.h>

namespace d3d9 {
namespace {

const char* kVertex = R"(#version 450 core
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Row r of the target is row r of the source: both keep Direct3D's top-left
// origin in memory.
const char* kFragment = R"(#version 450 core
layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D gammaLut;
layout(binding = 2) uniform sampler2D cursorImage;
uniform bool useGamma;
uniform bool showCursor;
uniform ivec4 cursorRect;
layout(location = 0) out vec4 color;
void main() {
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  vec4 c = texelFetch(source, pixel, 0);
  if (showCursor) {
    ivec2 q = pixel - cursorRect.xy;
    if (q.x >= 0 && q.y >= 0 && q.x < cursorRect.z && q.y < cursorRect.w) {
      vec4 k = texelFetch(cursorImage, q, 0);
      c.rgb = mix(c.rgb, k.rgb, k.a);
    }
  }
  if (useGamma) {
    ivec3 i = ivec3(clamp(c.rgb, 0.0, 1.0) * 255.0 + 0.5);
    c.rgb = vec3(texelFetch(gammaLut, ivec2(i.r, 0), 0).r, texelFetch(gammaLut, ivec2(i.g, 0), 0).g,
                 texelFetch(gammaLut, ivec2(i.b, 0), 0).b);
  }
  color = vec4(c.rgb, 1.0);
}
)";

// Reads the current context's window framebuffer (its back buffer, which
// the copying swaps of Mesa's software rasteriser keep) as 0xAARRGGBB
// pixels, rows top first.
bool ReadWindowPixels(GlContext& context, std::vector<uint32_t>& pixels, UINT& width, UINT& height) {
  int dw = 0, dh = 0;
  context.DrawableSize(&dw, &dh);
  if (dw <= 0 || dh <= 0) return false;
  width = UINT(dw);
  height = UINT(dh);
  std::vector<uint32_t> rows(size_t(width) * height);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(0, 0, dw, dh, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, rows.data());
  // The window's rows run bottom up.
  pixels.resize(rows.size());
  for (UINT y = 0; y < height; ++y)
    std::copy_n(rows.data() + size_t(height - 1 - y) * width, width, pixels.data() + size_t(y) * width);
  return true;
}

// Copies `fbo`'s width x height image onto the framebuffer `target` of
// targetWidth x targetHeight pixels: stretched over it, or with
// `keepAspect` placed as a full-screen picture with black bars. `flipRows`
// for a framebuffer with its origin at the bottom (a window's).
void ShowImage(unsigned fbo, UINT width, UINT height, unsigned target, int targetWidth, int targetHeight,
               bool flipRows, bool keepAspect) {
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  RECT place{0, 0, targetWidth, targetHeight};
  if (keepAspect) {
    place = win32::FullScreenPictureRect(SIZE{targetWidth, targetHeight}, SIZE{LONG(width), LONG(height)});
    if (place.left > 0 || place.top > 0) {
      // The bars: what the picture leaves of the surface is black.
      static const GLfloat black[4] = {0.f, 0.f, 0.f, 1.f};
      glClearNamedFramebufferfv(target, GL_COLOR, 0, black);
    }
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
  const GLint top = flipRows ? targetHeight - place.top : place.top;
  const GLint bottom = flipRows ? targetHeight - place.bottom : place.bottom;
  glBlitNamedFramebuffer(fbo, target, 0, 0, GLint(width), GLint(height), place.left, top, place.right, bottom,
                         GL_COLOR_BUFFER_BIT, GL_LINEAR);
}

}  // namespace

// The thread that shows the frames in the window (see Presenter.h).
class Presenter::WindowThread {
 public:
  struct Frame {
    unsigned texture = 0;
    void* fence = nullptr;  // signals when the front image holds the frame
    UINT width = 0, height = 0;
    int drawableWidth = 0, drawableHeight = 0;
    bool keepAspect = false;  // full screen: the picture's aspect kept between bars
  };

  explicit WindowThread(std::unique_ptr<GlContext> context) : m_context(std::move(context)) {
    m_thread = std::thread([this] { Run(); });
  }
  ~WindowThread() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
    m_context.reset();
  }
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

  // Whether the thread's context is current on the window (false: it
  // could not be made current, and the thread has ended).
  bool Started() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_state != State::Starting; });
    return m_state == State::Running;
  }
  // Waits until at most `frames` frames wait to be shown or are being shown.
  void WaitForRoom(size_t frames) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_frames.size() <= frames; });
  }
  void Show(const Frame& frame) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_frames.push_back(frame);
    }
    m_changed.notify_all();
  }
  size_t Waiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames.size();
  }
  void SetSwapInterval(int interval) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_interval = interval;
    }
    m_changed.notify_all();
  }
  // The window's framebuffer once every queued frame is shown.
  bool Read(std::vector<uint32_t>& pixels, UINT& width, UINT& height) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_readRequested = true;
    m_readDone = false;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_readDone; });
    if (!m_readOk) return false;
    pixels.swap(m_readPixels);
    width = m_readWidth;
    height = m_readHeight;
    return true;
  }

 private:
  enum class State { Starting, Running, Failed };

  void Run() {
    const bool current = m_context->MakeCurrent();
    unsigned fbo = 0;
    if (current) glCreateFramebuffers(1, &fbo);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_state = current ? State::Running : State::Failed;
    }
    m_changed.notify_all();
    if (!current) return;
    int interval = -1;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_changed.wait(lock, [&] {
        return m_quit || !m_frames.empty() || (m_readRequested && !m_readDone) || m_interval != interval;
      });
      if (m_interval != interval) {
        interval = m_interval;
        SDL_GL_SetSwapInterval(interval);
      }
      if (!m_frames.empty()) {
        // The frame stays in the queue while it is shown: it counts as waiting.
        const Frame frame = m_frames.front();
        lock.unlock();
        ShowFrame(fbo, frame);
        lock.lock();
        m_frames.pop_front();
        m_changed.notify_all();
        continue;
      }
      if (m_readRequested && !m_readDone) {
        m_readOk = ReadWindowPixels(*m_context, m_readPixels, m_readWidth, m_readHeight);
        m_readRequested = false;
        m_readDone = true;
        m_changed.notify_all();
        continue;
      }
      if (m_quit) break;
    }
    lock.unlock();
    glDeleteFramebuffers(1, &fbo);
    m_context->Release();
  }

  void ShowFrame(unsigned fbo, const Frame& frame) {
    GLsync fence = static_cast<GLsync>(frame.fence);
    while (glClientWaitSync(fence, 0, 1000000000ull) == GL_TIMEOUT_EXPIRED) {
    }
    glDeleteSync(fence);
    glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, frame.texture, 0);
    ShowImage(fbo, frame.width, frame.height, 0, frame.drawableWidth, frame.drawableHeight, true, frame.keepAspect);
    m_context->SwapWindow();
  }

  std::unique_ptr<GlContext> m_context;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  State m_state = State::Starting;
  std::deque<Frame> m_frames;
  int m_interval = 0;
  bool m_quit = false;
  bool m_readRequested = false, m_readDone = false, m_readOk = false;
  std::vector<uint32_t> m_readPixels;
  UINT m_readWidth = 0, m_readHeight = 0;
};

Presenter::Presenter(GlContext& context) : m_context(context) {}

Presenter::~Presenter() {
  // The window thread ends first: it reads the front images.
  m_show.reset();
  if (m_program) glDeleteProgram(m_program);
  glDeleteTextures(kFronts, m_fronts);
  glDeleteFramebuffers(kFronts, m_frontFbos);
  if (m_gammaLut) glDeleteTextures(1, &m_gammaLut);
  if (m_cursor) glDeleteTextures(1, &m_cursor);
  if (m_vao) glDeleteVertexArrays(1, &m_vao);
}

bool Presenter::Init() {
  if (m_program) return true;
  m_program = ProgramCache::Build({kVertex, kFragment});
  if (!m_program) return false;
  glCreateTextures(GL_TEXTURE_2D, 1, &m_gammaLut);
  glTextureStorage2D(m_gammaLut, 1, GL_RGBA16, 256, 1);
  glCreateTextures(GL_TEXTURE_2D, 1, &m_cursor);
  glTextureStorage2D(m_cursor, 1, GL_RGBA8, 64, 64);
  glCreateVertexArrays(1, &m_vao);
  glCreateFramebuffers(kFronts, m_frontFbos);
  if (m_context.HasWindow() && !m_showTried) {
    m_showTried = true;
    std::string error;
    // Where the window can be current in one thread only, the device's
    // context moves to a hidden window of its own for a second try.
    for (int attempt = 0; attempt < 2 && !m_show; ++attempt) {
      if (attempt == 1 && !m_context.MoveToHiddenWindow(&error)) break;
      std::unique_ptr<GlContext> shared = m_context.CreateSharedForWindow(&error);
      if (!shared) break;
      m_show = std::make_unique<WindowThread>(std::move(shared));
      if (!m_show->Started()) {
        m_show.reset();
        error = "the window cannot be current on a second thread";
      }
    }
    if (m_show)
      m_show->SetSwapInterval(m_interval);
    else
      std::fprintf(stderr, "d3d9: frames are shown in the window on the rendering thread (%s)\n", error.c_str());
    // The shared contexts were made on this thread: the device's is current again.
    m_context.MakeCurrent();
  }
  return true;
}

void Presenter::StopShowing() {
  // The window thread shows what waits before it ends; the frames' fences
  // were flushed when they were queued.
  m_show.reset();
  m_showTried = true;
}

size_t Presenter::FramesWaitingToBeShown() const {
  return m_show ? m_show->Waiting() : 0;
}

void Presenter::SetSwapInterval(int interval) {
  m_interval = interval;
  if (m_show)
    m_show->SetSwapInterval(interval);
  else
    m_context.SetSwapInterval(interval);
}

namespace {

// A ramp that maps every 8-bit level to itself through the 16-bit table.
bool IsIdentityRamp(const D3DGAMMARAMP& ramp) {
  for (int i = 0; i < 256; ++i) {
    const WORD level = WORD(i * 257);
    if (ramp.red[i] != level || ramp.green[i] != level || ramp.blue[i] != level) return false;
  }
  return true;
}

}  // namespace

bool Presenter::Present(unsigned source, unsigned /*sourceFormat*/, UINT width, UINT height, const D3DGAMMARAMP* gamma,
                        CursorImage& cursor, bool fullScreen) {
  if (!Init()) return false;
  // With the window thread: no more than two frames wait to be shown, and
  // the front image drawn next is not the one being shown.
  if (m_show) m_show->WaitForRoom(1);
  if (width != m_frontWidth || height != m_frontHeight) {
    if (m_show) m_show->WaitForRoom(0);
    glDeleteTextures(kFronts, m_fronts);
    std::fill(std::begin(m_fronts), std::end(m_fronts), 0u);
    glCreateTextures(GL_TEXTURE_2D, m_show ? kFronts : 1, m_fronts);
    for (int i = 0; i < (m_show ? kFronts : 1); ++i) {
      glTextureStorage2D(m_fronts[i], 1, GL_RGBA8, GLsizei(width), GLsizei(height));
      glNamedFramebufferTexture(m_frontFbos[i], GL_COLOR_ATTACHMENT0, m_fronts[i], 0);
    }
    m_frontWidth = width;
    m_frontHeight = height;
  }
  const int index = m_show ? int(m_presented % kFronts) : 0;
  m_front = m_fronts[index];
  m_frontFbo = m_frontFbos[index];
  ++m_presented;
  // The table is sent when it changed: a texture that a queued frame still
  // reads would make the rasteriser finish that frame first.
  if (gamma && (!m_gammaSent || std::memcmp(&m_sentGamma, gamma, sizeof m_sentGamma) != 0)) {
    m_sentGamma = *gamma;
    m_gammaSent = true;
    uint16_t lut[256 * 4];
    for (int i = 0; i < 256; ++i) {
      lut[i * 4 + 0] = gamma->red[i];
      lut[i * 4 + 1] = gamma->green[i];
      lut[i * 4 + 2] = gamma->blue[i];
      lut[i * 4 + 3] = 0xFFFF;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTextureSubImage2D(m_gammaLut, 0, 0, 0, 256, 1, GL_RGBA, GL_UNSIGNED_SHORT, lut);
  }
  bool showCursor = cursor.visible && cursor.width && cursor.height && cursor.width <= 64 && cursor.height <= 64;
  if (showCursor && cursor.dirty) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTextureSubImage2D(m_cursor, 0, 0, 0, GLsizei(cursor.width), GLsizei(cursor.height), GL_BGRA, GL_UNSIGNED_BYTE,
                        cursor.bgra.data());
    cursor.dirty = false;
  }

  // The frame goes to the front image through a drawn pass (a texel fetch
  // per pixel), which the GL queues behind the frame's own draws. A copy of
  // the image would be cheaper to shade, but a software rasteriser carries
  // copies out on the calling thread, after finishing the frame: the
  // program would wait for its frame at every Present.
  DrawFront(m_frontFbos[index], source, width, height, gamma != nullptr && !IsIdentityRamp(*gamma), showCursor, cursor);

  if (m_context.HasWindow()) {
    int dw = 0, dh = 0;
    m_context.DrawableSize(&dw, &dh);
    if (m_show) {
      // The window thread shows it once it is rendered; the flush sends the
      // fence on its way (the other context's wait cannot flush this one).
      GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
      glFlush();
      m_show->Show({m_front, fence, width, height, dw, dh, fullScreen});
    } else {
      // The window's framebuffer has its origin at the bottom: flip rows.
      ShowImage(m_frontFbos[index], width, height, 0, dw, dh, true, fullScreen);
      m_context.SwapWindow();
    }
  }
  return true;
}

void Presenter::DrawFront(unsigned fbo, unsigned source, UINT width, UINT height, bool useGamma, bool showCursor,
                          const CursorImage& cursor) {
  // Draw with a clean fixed state; the device restores its own before its next draw.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  glViewport(0, 0, GLsizei(width), GLsizei(height));
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  for (GLenum i = 0; i < 8; ++i) glDisable(GL_CLIP_DISTANCE0 + i);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glUseProgram(m_program);
  glUniform1i(glGetUniformLocation(m_program, "useGamma"), useGamma ? 1 : 0);
  glUniform1i(glGetUniformLocation(m_program, "showCursor"), showCursor ? 1 : 0);
  glUniform4i(glGetUniformLocation(m_program, "cursorRect"), cursor.x - int(cursor.hotX), cursor.y - int(cursor.hotY),
              int(cursor.width), int(cursor.height));
  glBindTextureUnit(0, source);
  glBindTextureUnit(1, m_gammaLut);
  glBindTextureUnit(2, m_cursor);
  glBindSampler(0, 0);
  glBindSampler(1, 0);
  glBindSampler(2, 0);
  glBindVertexArray(m_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

bool Presenter::ReadFrame(std::vector<uint32_t>& pixels, UINT& width, UINT& height) {
  if (!m_front) return false;
  width = m_frontWidth;
  height = m_frontHeight;
  pixels.resize(size_t(width) * height);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glGetTextureImage(m_front, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, GLsizei(pixels.size() * 4), pixels.data());
  return true;
}

bool Presenter::ReadWindow(std::vector<uint32_t>& pixels, UINT& width, UINT& height) {
  if (!m_context.HasWindow()) return false;
  if (m_show) return m_show->Read(pixels, width, height);
  return ReadWindowPixels(m_context, pixels, width, height);
}

bool Presenter::ReadDesktop(SIZE desktop, std::vector<uint32_t>& pixels, UINT& width, UINT& height) {
  if (!m_front || desktop.cx <= 0 || desktop.cy <= 0) return false;
  unsigned image = 0, fbo = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &image);
  glTextureStorage2D(image, 1, GL_RGBA8, desktop.cx, desktop.cy);
  glCreateFramebuffers(1, &fbo);
  glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, image, 0);
  // Rows top first in both images.
  ShowImage(m_frontFbo, m_frontWidth, m_frontHeight, fbo, desktop.cx, desktop.cy, false, true);
  width = UINT(desktop.cx);
  height = UINT(desktop.cy);
  pixels.resize(size_t(width) * height);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glGetTextureImage(image, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, GLsizei(pixels.size() * 4), pixels.data());
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &image);
  return true;
}

bool WritePngFile(const std::string& path, const uint32_t* pixels, UINT width, UINT height) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (size_t i = 0; i < rgb.size() / 3; ++i) {
    rgb[i * 3 + 0] = uint8_t(pixels[i] >> 16);
    rgb[i * 3 + 1] = uint8_t(pixels[i] >> 8);
    rgb[i * 3 + 2] = uint8_t(pixels[i]);
  }
  return stbi_write_png(path.c_str(), int(width), int(height), 3, rgb.data(), int(width * 3)) != 0;
}

bool Presenter::WritePng(const std::string& path) {
  std::vector<uint32_t> pixels;
  UINT width = 0, height = 0;
  if (!ReadFrame(pixels, width, height)) return false;
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    rgb[i * 3 + 0] = uint8_t(pixels[i] >> 16);
    rgb[i * 3 + 1] = uint8_t(pixels[i] >> 8);
    rgb[i * 3 + 2] = uint8_t(pixels[i]);
  }
  return stbi_write_png(path.c_str(), int(width), int(height), 3, rgb.data(), int(width * 3)) != 0;
}

}  // namespace d3d9
