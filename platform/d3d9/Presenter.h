// Presentation: copies the back buffer into the front image (the frame
// that was last presented), with the gamma ramp in full screen and the
// colour cursor drawn over it, then shows it in the window when there is
// one: scaled to the window's client area, or in full screen placed on the
// desktop with its aspect kept (black bars where the desktop's aspect
// differs). Screenshots read the front image, at the back buffer's size.
#pragma once

#include <cstdint>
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
  explicit Presenter(GlContext& context) : m_context(context) {}
  ~Presenter();  // rendering thread, context current
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Presents `source` (a single-sampled GL texture of width x height whose
  // internal format is `sourceFormat`). `fullScreen`: the window covers the
  // desktop and shows the picture with its aspect kept.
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
  // Writes the last presented frame as a PNG file.
  bool WritePng(const std::string& path);

 private:
  bool Init();
  // Draws `source` into the front image through the gamma ramp and with the cursor.
  void DrawFront(unsigned source, UINT width, UINT height, bool useGamma, bool showCursor, const CursorImage& cursor);
  // Shows the front image on the framebuffer `target` of the size given:
  // stretched over it, or with `keepAspect` placed as a full-screen picture
  // with black bars. `flipRows` for a framebuffer with its origin at the
  // bottom (a window's).
  void ShowFront(unsigned target, int targetWidth, int targetHeight, bool flipRows, bool keepAspect);

  GlContext& m_context;
  unsigned m_program = 0;
  unsigned m_front = 0;
  unsigned m_frontFbo = 0;
  unsigned m_gammaLut = 0;
  unsigned m_cursor = 0;
  unsigned m_vao = 0;
  UINT m_frontWidth = 0, m_frontHeight = 0;
  D3DGAMMARAMP m_sentGamma{};  // the ramp in m_gammaLut
  bool m_gammaSent = false;
};

}  // namespace d3d9
