#include "sky/CloudLighting.h"

#include <algorithm>
#include <cmath>

#include "core/ByteReader.h"

namespace {

float g_cloudLightFactor = 0.1f;

float Clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

}  // namespace

void SCloudLighting::SetLighting(const D3DXVECTOR4& direction, const D3DXVECTOR4& light, const D3DXVECTOR4& base,
                                 float scatter, float bump, float g) {
  const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
  if (length > 0.0f && std::isfinite(length))
    lightDirection = D3DXVECTOR4(direction.x / length, direction.y / length, direction.z / length, 0.0f);
  else
    lightDirection = D3DXVECTOR4(0.0f, -1.0f, 0.0f, 0.0f);
  lightColour = light;
  baseColour = base;
  scatterStrength = scatter;
  bumpScale = bump;
  // g = +-1 would divide by zero in the phase term.
  if (g >= 1.0f)
    asymmetry = 0.999f;
  else if (g <= -1.0f)
    asymmetry = -0.999f;
  else
    asymmetry = std::isfinite(g) ? g : 0.0f;
}

void SCloudLighting::GetCloudColour(D3DXVECTOR4* out, const D3DXVECTOR4& d, float x) const {
  if (out == nullptr) return;
  const float g = asymmetry;
  const float cosine = d.x * lightDirection.x + d.y * lightDirection.y + d.z * lightDirection.z;
  const float denominator = 1.0f + g * g - 2.0f * g * cosine;
  float phase = 1.0f;
  if (denominator > 0.0f) phase = std::min((1.0f - g) * (1.0f - g) / std::pow(denominator, 1.5f), 1.0f);
  const float t = 1.0f - scatterStrength * x * phase;
  out->x = Clamp01(baseColour.x + lightColour.x * t);
  out->y = Clamp01(baseColour.y + lightColour.y * t);
  out->z = Clamp01(baseColour.z + lightColour.z * t);
  out->w = Clamp01(baseColour.w + lightColour.w * t);
}

D3DXVECTOR4 SCloudLighting::GetPlaneColour() const {
  return D3DXVECTOR4(Clamp01(baseColour.x + lightColour.x), Clamp01(baseColour.y + lightColour.y),
                     Clamp01(baseColour.z + lightColour.z), Clamp01(baseColour.w + lightColour.w));
}

float GetCloudLightFactor() {
  return g_cloudLightFactor;
}

void SetCloudLightFactor(float factor) {
  g_cloudLightFactor = factor;
}

BOOL ParseCloudSheetHeader(const BYTE* bytes, DWORD size, SCloudSheetHeader* out) {
  if (bytes == nullptr || out == nullptr) return FALSE;
  CByteReader reader(bytes, size);
  DWORD magic = 0, offset = 0, length = 0, columns = 0, rows = 0;
  if (size < kCloudSheetHeaderSize || !reader.ReadU32(magic) || magic != kCloudSheetMagic) return FALSE;
  if (!reader.ReadU32(offset) || !reader.ReadU32(length) || !reader.ReadU32(columns) || !reader.ReadU32(rows))
    return FALSE;
  out->dataOffset = offset;
  out->dataLength = length;
  out->columns = columns == 0 ? 1 : columns;
  out->rows = rows == 0 ? 1 : rows;
  return TRUE;
}

BOOL GetCloudSheetDataWindow(const SCloudSheetHeader& header, DWORD chunkOffset, DWORD entryStart, DWORD entryLength,
                             DWORD fileLength, DWORD* start) {
  using u64 = unsigned long long;
  const u64 begin = u64(chunkOffset) + header.dataOffset;
  const u64 end = begin + header.dataLength;
  const u64 entryEnd = u64(entryStart) + entryLength;
  if (header.dataLength == 0 || begin < entryStart || end > entryEnd || end > fileLength) return FALSE;
  if (start) *start = static_cast<DWORD>(begin);
  return TRUE;
}

SCloudTile GetCloudTile(DWORD columns, DWORD rows, DWORD tile) {
  if (columns == 0) columns = 1;
  if (rows == 0) rows = 1;
  SCloudTile t;
  t.uMin = float(tile % columns) / float(columns);
  t.uMax = t.uMin + 1.0f / float(columns);
  t.vMin = float(tile / columns) / float(rows);
  t.vMax = t.vMin + 1.0f / float(rows);
  return t;
}

DWORD DrawCloudTile(DWORD tiles, int r) {
  if (tiles == 0) return 0;
  const double v = double(tiles) * double(r) / 32767.0;
  const DWORD tile = v > 0.0 ? static_cast<DWORD>(v) : 0;
  return std::min(tile, tiles - 1);
}
