// Track 2 of the demo data set (1000/s0000002.bin): a synthesised
// sea-shanty-like tune (melody, bass, light percussion) in stereo at
// 44.1 kHz, about 44 s long, with a two-bar intro before the loop start.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/datagen/SoundContainerWriter.h"

namespace datagen {

inline constexpr long kDemoMusicRate = 44100;
// One bar is two seconds (4/4 at 120 beats per minute).
inline constexpr uint32_t kDemoMusicBarFrames = 88200;
inline constexpr uint32_t kDemoMusicIntroBars = 2;
inline constexpr uint32_t kDemoMusicLoopBars = 20;
// The loop start: the first bar after the intro.
inline constexpr uint32_t kDemoMusicLoopStart = kDemoMusicIntroBars * kDemoMusicBarFrames;
inline constexpr const char* kDemoMusicPath = "1000/s0000002.bin";

// The samples (deterministic).
PcmTrack SynthesiseDemoMusic();
// The whole container file.
std::vector<uint8_t> BuildDemoMusicContainer();

}  // namespace datagen
