// The scene sections of a land field file (data file 13, number 65536 + the
// field's land number): the land and water fogs, the light block with the
// shadow's direction and colour, the sky and cloud records and the ocean
// record. The ground sections are the ground object manager's.
#pragma once

#include <array>
#include <cstdint>

#include "core/File.h"
#include "land/LandFieldHeader.h"
#include "platform/d3d9/D3D9.h"

// A fog record (28 bytes): Direct3D fog mode (0 = none), start, end, RGBA.
struct SFogSetting {
  std::int32_t mode = 0;
  float start = 0.0f;
  float end = 0.0f;
  D3DCOLORVALUE color{1.0f, 1.0f, 1.0f, 1.0f};
};
inline constexpr DWORD kFogSettingSize = 28;

// One light of the light block: colour, ambient, direction (normalised
// after loading, w 0).
struct SLandLight {
  D3DCOLORVALUE color{1.0f, 1.0f, 1.0f, 1.0f};
  D3DCOLORVALUE ambient{0.0f, 0.0f, 0.0f, 0.0f};
  D3DVECTOR direction{0.0f, -1.0f, 0.0f};
};
inline constexpr DWORD kLandLightBlockSize = 188;
inline constexpr DWORD kLandOceanRecordSize = 72;

// The ocean record: the water bit, the water colours, the sun light's
// colours and the detail distance.
struct SLandOcean {
  bool hasWater = false;
  D3DCOLORVALUE waterColor{0.0f, 0.0f, 0.0f, 0.0f};
  D3DCOLORVALUE deepWaterColor{0.0f, 0.0f, 0.0f, 0.0f};
  D3DCOLORVALUE sunColor{1.0f, 1.0f, 1.0f, 1.0f};
  D3DCOLORVALUE sunAmbient{0.0f, 0.0f, 0.0f, 0.0f};
  // Stored only for a field with water; 0 otherwise.
  float detailDistance = 0.0f;
};

struct SLandFieldSettings {
  SLandFieldHeader header;
  SFogSetting landFog;
  SFogSetting waterFog;
  // Lights 0 (characters), 1 and 2 (extra object lights).
  std::array<SLandLight, 3> lights;
  D3DVECTOR shadowDirection{0.0f, -1.0f, 0.0f};
  D3DCOLORVALUE shadowColor{0.0f, 0.0f, 0.0f, 0.0f};
  std::array<BYTE, kLandSkyRecordSize> skyRecord{};
  // The 112-byte cloud record and the 16-byte record after it.
  std::array<BYTE, kLandCloudRecordSize> cloudRecord{};
  SLandOcean ocean;
};

// Reads the header and the scene sections of the land field file of land
// number n. FALSE when the header is short or names another field, when a
// fog record is present but short, or when the light block, the sky or
// cloud records (an interior field, sky offset -1, is refused) or the ocean
// record is absent or short, and when a fog, a light, the shadow or the
// ocean's colours (the water's only with the water bit) hold a NaN. Absent
// fogs take the defaults.
BOOL ReadLandFieldSettings(IFile& file, int n, SLandFieldSettings& out);

// A normalised direction; a zero vector gives straight down.
D3DVECTOR NormalizeLightDirection(const D3DVECTOR& direction);
