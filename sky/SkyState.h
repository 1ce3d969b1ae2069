// The terms of the scattering sky and their stored forms: the dome's
// parameter record (SkyParams, 68 bytes) and the continuous sky's state
// (SkyState) with its 76-byte record inside the colour tables.
#pragma once

#include "platform/win32/Win32Types.h"

// Colour, height scale (a fraction of the dome radius) and strength.
struct SScatterTerm {
  float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
  float heightScale = 0.1f;
  float strength = 0.5f;
};

// Colour, intensity, phase asymmetry, phase strength and glow strength.
struct SScatterSunTerm {
  float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
  float intensity = 0.5f;
  float asymmetry = 0.5f;
  float phaseStrength = 0.5f;
  float glowStrength = 0.5f;
};

// The day's parameter block: sky term A, extinction B, haze C, ambient, sun D.
struct SScatterParams {
  SScatterTerm sky;
  SScatterTerm extinction;
  SScatterTerm haze;
  float ambient[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  SScatterSunTerm sun;

  // Height scales of A, B and C non-zero, the sun's asymmetry neither 1 nor
  // -1, and every value finite.
  bool IsValid() const;
};

inline constexpr DWORD kSkyStateRecordSize = 76;
inline constexpr DWORD kSkyParamsSize = 68;

struct SkyStateRecord {
  BYTE bytes[kSkyStateRecordSize] = {};
};

// The day part, then the second extinction term E, the second sky term F and
// the moon term G.
struct SkyState {
  SScatterParams day;
  SScatterTerm extinction2;
  SScatterTerm sky2;
  SScatterSunTerm moon;

  // The heights of A, B, C, E and F non-zero, the asymmetry of D and G
  // neither 1 nor -1, every value finite.
  bool IsValid() const;
  // Colour bytes / 255 (alpha 1), strength and intensity bytes / 100.
  void ReadRecord(const SkyStateRecord& record);
  // The inverse: channels x 255 and strengths x 100 truncated, low byte kept;
  // floats as they are.
  void WriteRecord(SkyStateRecord& record) const;
};

// The stored parameter record of a dome.
struct SkyParams {
  BYTE bytes[kSkyParamsSize] = {};
};

// The parameter record as values.
struct SSkyParamValues {
  float direction[3] = {0.0f, -1.0f, 0.0f};
  SScatterParams block;
  DWORD rings = 10;
  DWORD segments = 24;
  DWORD flags = 0;  // bits 0..2; a stored value above 7 reads as 0
};
void ReadSkyParams(const SkyParams& params, SSkyParamValues& values);
void WriteSkyParams(const SSkyParamValues& values, SkyParams& params);

// A float channel scaled and truncated into its stored byte (the low byte of
// the integer); values beyond an int's range and NaN store 0.
BYTE ScaledByte(float value, float scale);
