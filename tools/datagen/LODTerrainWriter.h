// Writers of the LOD terrain's files: the cell record of a terrain part
// ("SLAM" header, "LODG" block with texture, corner, patch and layer arrays,
// then the landmark block), the "LPRB" part index (plain and with the model
// values) and the numbered part files, each a "PRES" pack. Also two small
// synthetic cells for tests: an island and a coast with holes.
#pragma once

#include <string>
#include <vector>

#include "tools/datagen/PackWriter.h"

namespace datagen {

struct LODTextureRecord {
  DWORD slot = 0;
  DWORD id = 0;
  BYTE orientation = 0;  // 0..7
  BYTE repeat = 1;       // patches a texture spans
};
struct LODCornerRecord {
  float height = 0.0f;  // hundredths of a world unit
  float nx = 0.0f, ny = 1.0f, nz = 0.0f;
  BYTE red = 0, green = 0, blue = 0;
};
struct LODPatchRecord {
  BYTE texture = 0;   // 1-based; 0 = hole
  BYTE diagonal = 0;  // 2 = split (c,r)-(c+1,r+1)
  BYTE detail = 0;
};
struct LODLayerHeader {
  WORD col = 0, row = 0;
  BYTE count = 0;
};
struct LODLayerEntry {
  BYTE texture = 0;
  BYTE cornerMask = 0;
};
struct LODCellRecord {
  std::vector<LODTextureRecord> textures;
  std::vector<LODCornerRecord> corners;  // (patches x + 1) x (patches z + 1), row-major
  std::vector<LODPatchRecord> patches;   // patches x x patches z, row-major
  std::vector<LODLayerHeader> layerHeaders;
  std::vector<LODLayerEntry> layerEntries;
  Bytes landmarkBlock;  // written by the landmark writer, appended as it stands
};

inline constexpr DWORD kLODPartIndexMagic = 0x4252504C;  // "LPRB"

// The world cell grid "LGB": W x H part ids (row-major, -1 = empty) and the
// patch layout shared by every cell (patch sizes in world units; stored x 100).
struct LODWorldGridContent {
  int width = 0, height = 0;
  DWORD patchesX = 64, patchesZ = 64;
  float patchSizeX = 40000.0f, patchSizeZ = 40000.0f;
  std::vector<int> ids;
};
Bytes BuildLODWorldGrid(const LODWorldGridContent& grid);
// One landmark of a cell's landmark block: model and texture numbers in
// their sets, position relative to the cell origin in world units (stored
// / 100), rotation angles about x, y and z.
struct LODLandmarkRecord {
  DWORD model = 0, texture = 0;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float ax = 0.0f, ay = 0.0f, az = 0.0f;
};
// The landmark block: 8 unread bytes, the count, the 32-byte records.
Bytes BuildLODLandmarkBlock(const std::vector<LODLandmarkRecord>& landmarks);
Bytes BuildLODCellRecord(const LODCellRecord& cell);
// The part index: magic, a word (16), the part count.
Bytes BuildLODPartIndex(DWORD partCount);
// The model index: magic, the word at 4 (16 + 4 x M), part count, M and the M values.
Bytes BuildLODModelIndex(DWORD partCount, const std::vector<DWORD>& values);
// Part file i of an index path: its last 8 characters replaced by "%04d.bin".
std::string LODPartFilePath(const std::string& indexPath, int part);
// Writes the index and one "PRES" pack per part (entries in order); false
// with a reason on failure.
bool WriteLODPartSet(const std::string& indexPath, const Bytes& index, const std::vector<std::vector<Bytes>>& parts,
                     std::string& error);

// A cell of n x n patches whose corners rise from -height at the rim to
// +height in the middle: an island; every patch textured with texture 1.
LODCellRecord SyntheticIslandCell(int n, float heightUnits);
// The island with holes (texture number 0) at every patch with col + row
// divisible by 5, a second texture on the rows above the middle, split with
// diagonal 2 on every other patch, detail flags and a few layers.
LODCellRecord SyntheticCoastWithHoles(int n, float heightUnits);

}  // namespace datagen
