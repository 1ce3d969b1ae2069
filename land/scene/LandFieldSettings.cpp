/*
 * Reads the scene sections of a land field file. Small helpers decode little-endian words, floats,
 * colours and vectors from raw bytes, and ReadSection reads one fixed-size record at a section
 * offset. ReadLandFieldSettings reads the header from the file's start and checks the field
 * number. It then reads the fogs, the light block, the sky and cloud records and the ocean record
 * in that order, and fails on a short record or a NaN.
 */
#include "land/scene/LandFieldSettings.h"

#include <bit>
#include <cmath>
#include <vector>

namespace {

// Little-endian regardless of the host's byte order.
DWORD Word(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}
float Float(const BYTE* p) {
  return std::bit_cast<float>(Word(p));
}
D3DCOLORVALUE Color(const BYTE* p) {
  return D3DCOLORVALUE{Float(p), Float(p + 4), Float(p + 8), Float(p + 12)};
}
D3DVECTOR Vector(const BYTE* p) {
  return D3DVECTOR{Float(p), Float(p + 4), Float(p + 8)};
}

// A NaN in a colour, a fog range or a direction can never be meant, and it
// would pass every clamp on its way to a packed colour or a light: such a
// field is refused as a damaged one.
bool HasNaN(const D3DCOLORVALUE& c) {
  return std::isnan(c.r) || std::isnan(c.g) || std::isnan(c.b) || std::isnan(c.a);
}
bool HasNaN(const D3DVECTOR& v) {
  return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z);
}

// Reads `size` bytes at a section offset; FALSE when absent or short.
bool ReadSection(IFile& file, std::int32_t offset, BYTE* out, DWORD size) {
  if (!SeekLandSection(file, offset)) return false;
  // The bytes after the offset must hold the whole record before anything is read.
  if (file.GetLength() - static_cast<DWORD>(offset) < size) return false;
  return file.Read(out, size) == size;
}

bool ReadFog(IFile& file, std::int32_t offset, SFogSetting& fog) {
  fog = SFogSetting{};
  // An offset of -1 marks an absent fog, which keeps the defaults and succeeds.
  if (offset == -1) return true;
  BYTE raw[kFogSettingSize];
  if (!ReadSection(file, offset, raw, sizeof raw)) return false;
  fog.mode = static_cast<std::int32_t>(Word(raw));
  fog.start = Float(raw + 4);
  fog.end = Float(raw + 8);
  fog.color = Color(raw + 12);
  // Only NaN is refused; infinite fog distances pass.
  return !std::isnan(fog.start) && !std::isnan(fog.end) && !HasNaN(fog.color);
}

}  // namespace

D3DVECTOR NormalizeLightDirection(const D3DVECTOR& d) {
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // A zero, infinite or NaN length gives straight down. For example, (3, 0, 4) has length 5 and
  // becomes (0.6, 0, 0.8).
  if (!(length > 0.0f) || !std::isfinite(length)) return D3DVECTOR{0.0f, -1.0f, 0.0f};
  return D3DVECTOR{d.x / length, d.y / length, d.z / length};
}

BOOL ReadLandFieldSettings(IFile& file, int n, SLandFieldSettings& out) {
  out = SLandFieldSettings{};
  if (!file.SeekToBegin() || !ReadLandFieldHeader(file, out.header)) return FALSE;
  const SLandFieldHeader& h = out.header;
  if (h.fieldNumber != n) return FALSE;
  if (!ReadFog(file, h.landFogOffset, out.landFog) || !ReadFog(file, h.waterFogOffset, out.waterFog)) return FALSE;

  BYTE light[kLandLightBlockSize];
  if (!ReadSection(file, h.lightOffset, light, sizeof light)) return FALSE;
  for (int i = 0; i < 3; ++i) {
    // Each light is 48 bytes: colour at 0, ambient at 16 and direction at 32, with 4 bytes unused.
    // The shadow's direction follows at 148 and its colour at 160.
    const BYTE* p = light + 48 * i;
    const D3DVECTOR direction = Vector(p + 32);
    out.lights[i].color = Color(p);
    out.lights[i].ambient = Color(p + 16);
    if (HasNaN(out.lights[i].color) || HasNaN(out.lights[i].ambient) || HasNaN(direction)) return FALSE;
    out.lights[i].direction = NormalizeLightDirection(direction);
  }
  // Unlike the light directions, the shadow direction is kept as stored, without normalising.
  out.shadowDirection = Vector(light + 148);
  out.shadowColor = Color(light + 160);
  if (HasNaN(out.shadowDirection) || HasNaN(out.shadowColor)) return FALSE;

  if (!ReadSection(file, h.skyOffset, out.skyRecord.data(), kLandSkyRecordSize)) return FALSE;
  if (!ReadSection(file, h.cloudOffset, out.cloudRecord.data(), kLandCloudRecordSize)) return FALSE;

  BYTE ocean[kLandOceanRecordSize];
  if (!ReadSection(file, h.oceanOffset, ocean, sizeof ocean)) return FALSE;
  // Only bit 0 of byte 0 is the water bit; the sun colours are read and checked even without
  // water.
  out.ocean.hasWater = (ocean[0] & 1) != 0;
  out.ocean.sunColor = Color(ocean + 36);
  out.ocean.sunAmbient = Color(ocean + 52);
  if (HasNaN(out.ocean.sunColor) || HasNaN(out.ocean.sunAmbient)) return FALSE;
  if (out.ocean.hasWater) {
    out.ocean.waterColor = Color(ocean + 4);
    out.ocean.deepWaterColor = Color(ocean + 20);
    if (HasNaN(out.ocean.waterColor) || HasNaN(out.ocean.deepWaterColor)) return FALSE;
    const float detail = Float(ocean + 68);
    // An infinite or NaN detail distance becomes 0.
    out.ocean.detailDistance = std::isfinite(detail) ? detail : 0.0f;
  }
  return TRUE;
}
