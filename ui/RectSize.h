// Width and height of a window rectangle.
#pragma once

#include "platform/win32/Win32Types.h"

inline int RectWidth(const RECT& r) {
  return static_cast<int>(r.right - r.left);
}
inline int RectHeight(const RECT& r) {
  return static_cast<int>(r.bottom - r.top);
}
