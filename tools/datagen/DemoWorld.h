// Constants of the demo world that several writers share (and the tests that
// check the set against the program's compiled-in tour).
#pragma once

#include "platform/win32/Win32Types.h"

namespace datagen {

// The sea voyage's field (the second part of the tour) and where its area
// lies in the global grid of 64 columns of 25600-unit area cells.
inline constexpr DWORD kVoyageFieldId = 0x4010000;
inline constexpr int kVoyageBaseCellX = 30;
inline constexpr int kVoyageBaseCellZ = 12;
// The area's origin in scene units / 100: the base cell's corner.
inline constexpr float kVoyageOriginX = 30.0f * 25600.0f;
inline constexpr float kVoyageOriginZ = 12.0f * 25600.0f;

}  // namespace datagen
