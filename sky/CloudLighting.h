// What all clouds share: the lighting record of a sky's clouds with its
// colour rule, the process-wide light factor of the cloud pieces, and the
// cloud texture sheet ("CDPT" chunk: a texture cut into columns x rows equal
// tiles, stored inside an entry of a "PRES" pack).
#pragma once

#include "platform/d3dx9/D3DX9.h"
#include "platform/win32/Win32Types.h"

// The light of a sky's clouds. The colour of a cloud seen along a direction
// d is baseColour + lightColour x (1 - scatterStrength x x x phase(d . L)),
// clamped; phase is a Henyey-Greenstein term with asymmetry g, limited to 1,
// so clouds between the eye and the light darken by up to x.
struct SCloudLighting {
  D3DXVECTOR4 lightDirection{0.0f, -1.0f, 0.0f, 0.0f};  // the way the light travels, unit, w 0
  D3DXVECTOR4 lightColour{0.5f, 0.5f, 0.5f, 1.0f};
  D3DXVECTOR4 baseColour{0.5f, 0.5f, 0.5f, 1.0f};
  float asymmetry = 0.0f;        // g; never exactly +-1 (kept at +-0.999)
  float bumpScale = 1.0f;        // length of the bump modes' encoded light vector
  float scatterStrength = 1.0f;  // strength of the darkening
  int bumpEnabled = 0;           // bump-lit pieces wanted (the sky copies the settings' flag)

  // Copies the values; the direction is normalised (a zero vector points
  // straight down) with w 0; bumpEnabled is left alone.
  void SetLighting(const D3DXVECTOR4& direction, const D3DXVECTOR4& light, const D3DXVECTOR4& base, float scatter,
                   float bump, float g);
  // The colour of a cloud seen along the unit `direction` with darkening x.
  void GetCloudColour(D3DXVECTOR4* out, const D3DXVECTOR4& direction, float x) const;
  // baseColour + lightColour, clamped: the one colour of a cloud plane.
  D3DXVECTOR4 GetPlaneColour() const;
};

// The light factor of the cloud pieces (initially 0.1): a piece of weight w
// darkens by (1 - w) x the factor. The land sky sets it from its cloud
// record, the sea's cloud manager to 0.1.
float GetCloudLightFactor();
void SetCloudLightFactor(float factor);

// --- the cloud texture sheet -----------------------------------------------------------

inline constexpr DWORD kCloudSheetMagic = 0x54504443;  // "CDPT"
inline constexpr DWORD kCloudSheetHeaderSize = 24;

// The "CDPT" chunk's header: where the texture file lies relative to the
// chunk's start and how the texture is cut into tiles.
struct SCloudSheetHeader {
  DWORD dataOffset = 0;
  DWORD dataLength = 0;
  DWORD columns = 1;  // 0 in the file reads as 1
  DWORD rows = 1;
};

// Parses the 24 header bytes; FALSE for a short header or another magic.
BOOL ParseCloudSheetHeader(const BYTE* bytes, DWORD size, SCloudSheetHeader* out);

// The texture window of a sheet whose chunk starts at `chunkOffset` inside
// an entry window [entryStart, entryStart + entryLength) of a file of
// `fileLength` bytes: TRUE with the absolute start when the data lies
// wholly inside both (and is not empty).
BOOL GetCloudSheetDataWindow(const SCloudSheetHeader& header, DWORD chunkOffset, DWORD entryStart, DWORD entryLength,
                             DWORD fileLength, DWORD* start);

// The texture rectangle of tile t of a columns x rows sheet: u from
// (t mod columns) / columns, v from (t div columns) / rows, one tile wide
// and high. Zero columns or rows count as 1.
struct SCloudTile {
  float uMin, uMax, vMin, vMax;
};
SCloudTile GetCloudTile(DWORD columns, DWORD rows, DWORD tile);

// A uniform tile below columns x rows from one rand() draw
// (trunc(tiles x r / 32767), at most the last tile).
DWORD DrawCloudTile(DWORD tiles, int r);
