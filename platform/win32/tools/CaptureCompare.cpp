// qsb_capture_compare: compares what an X server shows of a window (an xwd
// capture of the whole screen, the window standing alone on a black root)
// with the stand-in's screenshot of the same window (a PNG). The window is
// found as the bounding box of the capture's non-black pixels; the two
// pictures must have the same size (give or take a border of up to two
// pixels) and may differ by at most TOLERANCE in a colour channel on at most
// MAX_PERCENT of the pixels. Used by scripts/test-xvfb.
//
//   qsb_capture_compare CAPTURE.xwd SCREENSHOT.png TOLERANCE MAX_PERCENT
//
// Exit code 0 when they agree, 1 when they differ, 2 on unreadable input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;  // 0x00RRGGBB
  std::uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};

std::uint32_t Be32(const std::vector<unsigned char>& b, size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// The channel of `pixel` under `mask`, scaled to 0..255.
unsigned Channel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const std::uint32_t max = mask >> shift;
  return static_cast<unsigned>(((pixel & mask) >> shift) * 255u / max);
}

// An xwd file (format version 7, ZPixmap, 24 or 32 bits a pixel, true
// colour); every size and offset is checked against the file.
bool ReadXwd(const char* path, Picture& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 100) return error = "too short for an xwd header", false;
  const std::uint32_t headerSize = Be32(b, 0), version = Be32(b, 4), format = Be32(b, 8);
  const std::uint32_t width = Be32(b, 16), height = Be32(b, 20), byteOrder = Be32(b, 28);
  const std::uint32_t bitsPerPixel = Be32(b, 44), bytesPerLine = Be32(b, 48);
  const std::uint32_t redMask = Be32(b, 56), greenMask = Be32(b, 60), blueMask = Be32(b, 64);
  const std::uint32_t colours = Be32(b, 76);
  if (version != 7 || format != 2) return error = "not a version 7 ZPixmap xwd file", false;
  if (bitsPerPixel != 24 && bitsPerPixel != 32) return error = "not 24 or 32 bits a pixel", false;
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return error = "bad picture size", false;
  const std::uint64_t bytesPerPixel = bitsPerPixel / 8;
  if (bytesPerLine < width * bytesPerPixel) return error = "lines shorter than the width", false;
  const std::uint64_t pixels = static_cast<std::uint64_t>(headerSize) + static_cast<std::uint64_t>(colours) * 12;
  if (headerSize < 100 || pixels + static_cast<std::uint64_t>(bytesPerLine) * height > b.size())
    return error = "the pixels run past the end of the file", false;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.rgb.resize(static_cast<size_t>(width) * height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const size_t at = static_cast<size_t>(pixels + static_cast<std::uint64_t>(y) * bytesPerLine + x * bytesPerPixel);
      std::uint32_t v = 0;
      for (std::uint64_t k = 0; k < bytesPerPixel; ++k) {
        const std::uint32_t byte = b[at + k];
        v |= byteOrder == 0 ? byte << (8 * k) : byte << (8 * (bytesPerPixel - 1 - k));
      }
      out.rgb[static_cast<size_t>(y) * width + x] =
          Channel(v, redMask) << 16 | Channel(v, greenMask) << 8 | Channel(v, blueMask);
    }
  return true;
}

bool ReadPng(const char* path, Picture& out, std::string& error) {
  int w = 0, h = 0, channels = 0;
  unsigned char* data = stbi_load(path, &w, &h, &channels, 3);
  if (data == nullptr) return error = "not a readable PNG", false;
  out.width = w;
  out.height = h;
  out.rgb.resize(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < out.rgb.size(); ++i)
    out.rgb[i] = static_cast<std::uint32_t>(data[3 * i]) << 16 | static_cast<std::uint32_t>(data[3 * i + 1]) << 8 |
                 data[3 * i + 2];
  stbi_image_free(data);
  return true;
}

int Differs(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s CAPTURE.xwd SCREENSHOT.png TOLERANCE MAX_PERCENT\n", argc ? argv[0] : "compare");
    return 2;
  }
  const int tolerance = std::atoi(argv[3]);
  const double maxPercent = std::atof(argv[4]);
  Picture capture, shot;
  std::string error;
  if (!ReadXwd(argv[1], capture, error) || !ReadPng(argv[2], shot, error)) {
    std::fprintf(stderr, "qsb_capture_compare: %s\n", error.c_str());
    return 2;
  }
  // The window: the bounding box of what is not the black root.
  int left = capture.width, top = capture.height, right = -1, bottom = -1;
  for (int y = 0; y < capture.height; ++y)
    for (int x = 0; x < capture.width; ++x)
      if (capture.At(x, y) != 0) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  if (right < 0) {
    std::fprintf(stderr, "qsb_capture_compare: the capture shows no window\n");
    return 1;
  }
  const int foundWidth = right - left + 1, foundHeight = bottom - top + 1;
  if (std::abs(foundWidth - shot.width) > 4 || std::abs(foundHeight - shot.height) > 4) {
    std::fprintf(stderr, "qsb_capture_compare: the window shows %d x %d, the screenshot is %d x %d\n", foundWidth,
                 foundHeight, shot.width, shot.height);
    return 1;
  }
  // The best placement of the screenshot within two pixels of the box (a
  // black border of the window's own lies outside the box).
  long best = -1;
  int bestDx = 0, bestDy = 0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      long differing = 0;
      for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
          const int cx = left + dx + x, cy = top + dy + y;
          const std::uint32_t shown =
              cx >= 0 && cy >= 0 && cx < capture.width && cy < capture.height ? capture.At(cx, cy) : 0;
          differing += Differs(shown, shot.At(x, y), tolerance);
        }
      if (best < 0 || differing < best) best = differing, bestDx = dx, bestDy = dy;
    }
  const double percent = 100.0 * static_cast<double>(best) / (static_cast<double>(shot.width) * shot.height);
  std::printf("qsb_capture_compare: window at (%d, %d), %d x %d; %.2f%% of the pixels differ by more than %d\n",
              left + bestDx, top + bestDy, shot.width, shot.height, percent, tolerance);
  return percent <= maxPercent ? 0 : 1;
}
