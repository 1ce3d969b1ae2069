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

// The shoal files (data files 22 and 23) begin with a tag and a version,
// then the grid sizes and the offset of the cell offset table; see
// ocean/ShoalDepth.h. Little-endian throughout.
inline constexpr char kShoalGridTag[4] = {'Q', 'S', 'G', 'R'};
inline constexpr char kShoalMapTag[4] = {'Q', 'S', 'M', 'P'};
inline constexpr unsigned kShoalFormatVersion = 1;
// The largest cell counts and bitmap sizes the readers accept.
inline constexpr int kShoalMaxCells = 4096;
inline constexpr int kShoalMaxBitmap = 1024;
