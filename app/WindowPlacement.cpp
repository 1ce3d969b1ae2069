#include "app/WindowPlacement.h"

#include <algorithm>
#include <cstdint>

namespace {

BOOL g_fullScreen = 0;
RECT g_rect{};

// One axis of PlaceInWorkArea: the stored start, the window's extent and the
// work area's start and end. Worked in 64 bits: a stored placement comes from
// the profile and may hold any 32-bit values.
int PlaceOnAxis(std::int64_t start, std::int64_t extent, std::int64_t areaStart, std::int64_t areaEnd) {
  const std::int64_t centred = std::max(areaStart, areaStart + (areaEnd - areaStart - extent) / 2);
  if (start + extent <= areaStart || start >= areaEnd) return static_cast<int>(centred);
  if (start < areaStart) return static_cast<int>(areaStart);
  if (start + extent <= areaEnd) return static_cast<int>(start);
  return static_cast<int>(std::max(areaStart, areaEnd - extent));
}

// A start that lets start + extent (extent >= 0) stay within LONG.
LONG FitStart(int start, int extent) {
  return static_cast<LONG>(std::min<std::int64_t>(start, std::int64_t(INT32_MAX) - extent));
}

}  // namespace

void SetMainWindowPlacement(BOOL fullScreen, int width, int height, int left, int top) {
  g_fullScreen = fullScreen;
  if (left < 0 && top < 0) {
    left = g_rect.left;
    top = g_rect.top;
  }
  // A negative size is empty; a position so far right or down that the
  // rectangle's end would not fit moves back to end at the largest value.
  width = std::max(width, 0);
  height = std::max(height, 0);
  g_rect.left = FitStart(left, width);
  g_rect.top = FitStart(top, height);
  g_rect.right = g_rect.left + width;
  g_rect.bottom = g_rect.top + height;
}

void GetMainWindowRect(LPRECT rect) {
  if (rect) *rect = g_rect;
}

BOOL IsMainWindowFullScreen() {
  return g_fullScreen;
}

POINT PlaceInWorkArea(const RECT& stored, int width, int height, const RECT& workArea) {
  if (::IsRectEmpty(&stored)) {
    auto centre = [](std::int64_t start, std::int64_t end, std::int64_t extent) {
      return static_cast<LONG>(std::max(start, start + (end - start - extent) / 2));
    };
    return POINT{centre(workArea.left, workArea.right, width), centre(workArea.top, workArea.bottom, height)};
  }
  return POINT{PlaceOnAxis(stored.left, width, workArea.left, workArea.right),
               PlaceOnAxis(stored.top, height, workArea.top, workArea.bottom)};
}
