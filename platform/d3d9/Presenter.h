// Presentation: copies the back buffer into the front image (the frame
// that was last presented), with the gamma ramp in full screen and the
// colour cursor drawn over it, then shows it in the window when there is
// one. Screenshots read the front image.
//
// In a window the frames are shown by a thread of the presenter's own, on
// a second context that shares the device's objects: it waits for each
// frame to be rendered, copies it into the window and swaps, while the
// device's thread goes on with the next frame (a swap waits for all the
// work queued on its context, so on the device's context it would wait
// for the frame just presented). At most two frames wait to be shown;
// the front images rotate among three so that the one being shown is not
// drawn over. Where the second context cannot be made, the frame is
// copied and swapped on the device's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/GlContext.h"

namespace d3d9 {

// Writes 0x00RRGGBB pixels (rows top-down) as a PNG file.
bool WritePngFile(const std::string& path, const uint32_t* pixels, UINT width, UINT height);

struct CursorImage {
  bool visible = false;
  int x = 0, y = 0;  // cursor position in back-buffer pixels
  UINT hotX = 0, hotY = 0;
  UINT width = 0, height = 0;
  std::vector<uint8_t> bgra;  // A8R8G8B8 pixels, rows top first, tightly packed
  bool dirty = false;
};

class Presenter {
 public:
  explicit Presenter(GlContext& context);
  ~Presenter();  // rendering thread, context current
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Presents `source` (a single-sampled GL texture of width x height whose
  // internal format is `sourceFormat`). Returns before the frame is shown.
  // `fullScreen`: the window covers the desktop and shows the picture with
  // its aspect kept.
  bool Present(unsigned source, unsigned sourceFormat, UINT width, UINT height, const D3DGAMMARAMP* gamma,
               CursorImage& cursor, bool fullScreen = false);
  bool HasFrame() const { return m_frontWidth != 0; }
  // The last presented frame as 0xAARRGGBB pixels, rows top first.
  bool ReadFrame(std::vector<uint32_t>& pixels, UINT& width, UINT& height);
  // What the window's framebuffer holds after the last present, as
  // 0xAARRGGBB pixels, rows top first, at the window's drawable size; false
  // without a window. (It reads the drawn back buffer, which the copying
  // swaps of Mesa's software rasteriser keep; for tests.)
  bool ReadWindow(std::vector<uint32_t>& pixels, UINT& width, UINT& height);
  // The last presented frame as a full-screen window would show it on a
  // desktop of `desktop` pixels (placed as win32::FullScreenPictureRect
  // says, black bars around it), as 0xAARRGGBB pixels, rows top first; made
  // on request, for the offscreen desktop of a headless run.
  bool ReadDesktop(SIZE desktop, std::vector<uint32_t>& pixels, UINT& width, UINT& height);
  // The window goes: the frames waiting are shown, the window thread ends
  // and lets go of the window, and later frames are no longer shown in it.
  // Any thread; the context's own window is the caller's to detach.
  void StopShowing();
  // 1: the window's swaps wait for the display's refresh; 0: they do not.
  void SetSwapInterval(int interval);
  // Whether a thread of its own shows the frames in the window.
  bool ShowsOnItsOwnThread() const { return m_show != nullptr; }
  // Frames waiting to be shown in the window or being shown (0 without the
  // window thread).
  size_t FramesWaitingToBeShown() const;
  // Writes the last presented frame as a PNG file.
  bool WritePng(const std::string& path);

 private:
  class WindowThread;
  bool Init();
  // Draws `source` into the front image through the gamma ramp and with the cursor.
  void DrawFront(unsigned fbo, unsigned source, UINT width, UINT height, bool useGamma, bool showCursor,
                 const CursorImage& cursor);

  GlContext& m_context;
  std::unique_ptr<WindowThread> m_show;
  bool m_showTried = false;
  unsigned m_program = 0;
  static constexpr int kFronts = 3;  // in rotation when a window thread shows them, else the first alone
  unsigned m_fronts[kFronts] = {};
  unsigned m_frontFbos[kFronts] = {};
  unsigned m_front = 0;      // the last presented one
  unsigned m_frontFbo = 0;   // its framebuffer
  uint64_t m_presented = 0;  // frames presented
  unsigned m_gammaLut = 0;
  unsigned m_cursor = 0;
  unsigned m_vao = 0;
  UINT m_frontWidth = 0, m_frontHeight = 0;
  int m_interval = 0;
  D3DGAMMARAMP m_sentGamma{};  // the ramp in m_gammaLut
  bool m_gammaSent = false;
};

}  // namespace d3d9
