/*
 * Converts the sky's scattering terms between float structs and their packed little-endian
 * records. Every record is built from three block shapes: a 16-byte sun block (four bytes, then
 * three floats), an 8-byte term block (four bytes, then one float) and a 4-byte ambient block.
 * Each reader and its matching writer use the same offsets, so a layout change must go into both.
 */
#include "sky/SkyState.h"

#include <cmath>
#include <cstring>

namespace {

// Builds the bits low byte first whatever the host byte order, then copies them into the float, so
// a record reads the same on any machine.
float ReadFloat(const BYTE* p) {
  const DWORD bits = DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

void WriteFloat(BYTE* p, float value) {
  DWORD bits;
  std::memcpy(&bits, &value, 4);
  for (int i = 0; i < 4; ++i) p[i] = BYTE(bits >> (8 * i));
}

DWORD ReadU32(const BYTE* p) {
  return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

void WriteU32(BYTE* p, DWORD value) {
  for (int i = 0; i < 4; ++i) p[i] = BYTE(value >> (8 * i));
}

// Sun layout: R, G, B, intensity bytes, then g, phase and glow strengths.
void ReadSun(const BYTE* p, SScatterSunTerm& t) {
  t.r = p[0] / 255.0f;
  t.g = p[1] / 255.0f;
  t.b = p[2] / 255.0f;
  // The stored block holds no alpha, so alpha always reads back as 1.
  t.a = 1.0f;
  t.intensity = p[3] / 100.0f;
  t.asymmetry = ReadFloat(p + 4);
  t.phaseStrength = ReadFloat(p + 8);
  t.glowStrength = ReadFloat(p + 12);
}

void WriteSun(BYTE* p, const SScatterSunTerm& t) {
  p[0] = ScaledByte(t.r, 255.0f);
  p[1] = ScaledByte(t.g, 255.0f);
  p[2] = ScaledByte(t.b, 255.0f);
  p[3] = ScaledByte(t.intensity, 100.0f);
  WriteFloat(p + 4, t.asymmetry);
  WriteFloat(p + 8, t.phaseStrength);
  WriteFloat(p + 12, t.glowStrength);
}

// Term layout: R, G, B, strength bytes, then the height scale.
void ReadTerm(const BYTE* p, SScatterTerm& t) {
  t.r = p[0] / 255.0f;
  t.g = p[1] / 255.0f;
  t.b = p[2] / 255.0f;
  t.a = 1.0f;
  t.strength = p[3] / 100.0f;
  t.heightScale = ReadFloat(p + 4);
}

void WriteTerm(BYTE* p, const SScatterTerm& t) {
  p[0] = ScaledByte(t.r, 255.0f);
  p[1] = ScaledByte(t.g, 255.0f);
  p[2] = ScaledByte(t.b, 255.0f);
  p[3] = ScaledByte(t.strength, 100.0f);
  WriteFloat(p + 4, t.heightScale);
}

void ReadAmbient(const BYTE* p, float* ambient) {
  // Unlike the term colours, all four ambient bytes are read, so the ambient's fourth channel is
  // stored and restored too.
  for (int i = 0; i < 4; ++i) ambient[i] = p[i] / 255.0f;
}

void WriteAmbient(BYTE* p, const float* ambient) {
  for (int i = 0; i < 4; ++i) p[i] = ScaledByte(ambient[i], 255.0f);
}

bool Finite(const SScatterTerm& t) {
  return std::isfinite(t.r) && std::isfinite(t.g) && std::isfinite(t.b) && std::isfinite(t.a) &&
         std::isfinite(t.heightScale) && std::isfinite(t.strength);
}

bool Finite(const SScatterSunTerm& t) {
  return std::isfinite(t.r) && std::isfinite(t.g) && std::isfinite(t.b) && std::isfinite(t.a) &&
         std::isfinite(t.intensity) && std::isfinite(t.asymmetry) && std::isfinite(t.phaseStrength) &&
         std::isfinite(t.glowStrength);
}

bool ValidTerm(const SScatterTerm& t) {
  return Finite(t) && t.heightScale != 0.0f;
}

bool ValidSun(const SScatterSunTerm& t) {
  return Finite(t) && t.asymmetry != 1.0f && t.asymmetry != -1.0f;
}

}  // namespace

// Worked: 0.5 x 255 = 127.5 stores 127; a strength of 3.0 x 100 = 300 keeps only its low byte, 44;
// -0.5 x 255 = -127.5 truncates to -127 and stores 129. The range test is written so that NaN
// fails it as well.
BYTE ScaledByte(float value, float scale) {
  const double v = double(value) * scale;
  if (!(v > -2147483649.0 && v < 2147483648.0)) return 0;
  return BYTE(static_cast<long long>(v) & 0xFF);
}

bool SScatterParams::IsValid() const {
  for (float v : ambient)
    if (!std::isfinite(v)) return false;
  return ValidTerm(sky) && ValidTerm(extinction) && ValidTerm(haze) && ValidSun(sun);
}

bool SkyState::IsValid() const {
  return day.IsValid() && ValidTerm(extinction2) && ValidTerm(sky2) && ValidSun(moon);
}

// Offsets: sun 0, sky 16, extinction 24, haze 32, ambient 40, moon 44, second sky 60, second
// extinction 68; that last term ends at byte 76, the record size.
void SkyState::ReadRecord(const SkyStateRecord& record) {
  const BYTE* p = record.bytes;
  ReadSun(p + 0, day.sun);
  ReadTerm(p + 16, day.sky);
  ReadTerm(p + 24, day.extinction);
  ReadTerm(p + 32, day.haze);
  ReadAmbient(p + 40, day.ambient);
  ReadSun(p + 44, moon);
  ReadTerm(p + 60, sky2);
  ReadTerm(p + 68, extinction2);
}

void SkyState::WriteRecord(SkyStateRecord& record) const {
  BYTE* p = record.bytes;
  WriteSun(p + 0, day.sun);
  WriteTerm(p + 16, day.sky);
  WriteTerm(p + 24, day.extinction);
  WriteTerm(p + 32, day.haze);
  WriteAmbient(p + 40, day.ambient);
  WriteSun(p + 44, moon);
  WriteTerm(p + 60, sky2);
  WriteTerm(p + 68, extinction2);
}

// Layout: the direction's three floats at 0, then the day block shifted by 12 (sun 12, sky 28,
// extinction 36, haze 44, ambient 52), then rings, segments and flags as 32-bit words at 56, 60
// and 64, ending at byte 68.
void ReadSkyParams(const SkyParams& params, SSkyParamValues& values) {
  const BYTE* p = params.bytes;
  for (int i = 0; i < 3; ++i) values.direction[i] = ReadFloat(p + 4 * i);
  ReadSun(p + 12, values.block.sun);
  ReadTerm(p + 28, values.block.sky);
  ReadTerm(p + 36, values.block.extinction);
  ReadTerm(p + 44, values.block.haze);
  ReadAmbient(p + 52, values.block.ambient);
  values.rings = ReadU32(p + 56);
  values.segments = ReadU32(p + 60);
  values.flags = ReadU32(p + 64);
  // A stored flags word of 9 reads back as 0; the writer stores whatever flags it is given.
  if (values.flags > 7) values.flags = 0;
}

void WriteSkyParams(const SSkyParamValues& values, SkyParams& params) {
  BYTE* p = params.bytes;
  for (int i = 0; i < 3; ++i) WriteFloat(p + 4 * i, values.direction[i]);
  WriteSun(p + 12, values.block.sun);
  WriteTerm(p + 28, values.block.sky);
  WriteTerm(p + 36, values.block.extinction);
  WriteTerm(p + 44, values.block.haze);
  WriteAmbient(p + 52, values.block.ambient);
  WriteU32(p + 56, values.rings);
  WriteU32(p + 60, values.segments);
  WriteU32(p + 64, values.flags);
}
