// The ocean's data texture (data file 24): an animated, tileable normal map
// of small waves that the ocean surface shaders sample. One A8R8G8B8 image of
// kOceanDataFrames frames of kOceanDataSize x kOceanDataSize texels, played
// in a loop. Each texel holds the surface normal n as
//   R = n.x * 0.5 + 0.5, G = n.z * 0.5 + 0.5, B = n.y * 0.5 + 0.5
// (y is up, so B is the largest channel on calm water), and alpha a crest
// mask: 0 on troughs and flanks, rising to 1 on the highest crests, where
// the shaders add foam.
#pragma once

inline constexpr int kOceanDataFrames = 32;
inline constexpr int kOceanDataSize = 128;
