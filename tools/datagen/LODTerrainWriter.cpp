/*
 * Turns LOD terrain structures into byte blocks with the PackWriter append helpers and writes them
 * as a set of files. BuildLODCellRecord writes a fixed header, then the texture, corner, patch,
 * layer header and layer entry arrays in that order, then appends the prebuilt landmark block from
 * BuildLODLandmarkBlock as it stands. WriteLODPartSet writes the index first and then each part as
 * a resource pack. The part file names come from LODPartFilePath. SyntheticCoastWithHoles starts
 * from SyntheticIslandCell and edits its n x n patches in place, so both must use the same n.
 */
#include "tools/datagen/LODTerrainWriter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/datagen/ResPackWriter.h"

namespace datagen {

namespace {
// Copies exactly four bytes and no terminator, so `magic` must have at least four characters.
void AppendMagic(Bytes& out, const char* magic) {
  out.insert(out.end(), magic, magic + 4);
}
}  // namespace

Bytes BuildLODCellRecord(const LODCellRecord& cell) {
  Bytes out;
  // Only the texture and layer arrays get counts below, so the corner and patch array lengths are
  // not stored in this record.
  AppendMagic(out, "SLAM");
  for (int i = 0; i < 3; ++i) AppendU32(out, 0);
  AppendMagic(out, "LODG");
  AppendU32(out, 0);
  AppendU32(out, static_cast<DWORD>(cell.textures.size()));
  AppendU32(out, static_cast<DWORD>(cell.layerHeaders.size()));
  AppendU32(out, static_cast<DWORD>(cell.layerEntries.size()));
  // Each texture record is 12 bytes: slot, id, orientation, repeat and two zero pad bytes.
  for (const LODTextureRecord& t : cell.textures) {
    AppendU32(out, t.slot);
    AppendU32(out, t.id);
    out.push_back(t.orientation);
    out.push_back(t.repeat);
    out.push_back(0);
    out.push_back(0);
  }
  // Each corner is 20 bytes: four floats, then red, green, blue and one pad byte.
  for (const LODCornerRecord& c : cell.corners) {
    AppendF32(out, c.height);
    AppendF32(out, c.nx);
    AppendF32(out, c.ny);
    AppendF32(out, c.nz);
    out.push_back(c.red);
    out.push_back(c.green);
    out.push_back(c.blue);
    out.push_back(0);
  }
  // Each patch is 8 bytes, with texture at 0, diagonal at 4 and detail at 5.
  for (const LODPatchRecord& p : cell.patches) {
    out.push_back(p.texture);
    out.insert(out.end(), 3, 0);
    out.push_back(p.diagonal);
    out.push_back(p.detail);
    out.insert(out.end(), 2, 0);
  }
  // Each layer header is 6 bytes. Each entry after it is 8 bytes, with the texture at 0 and the
  // corner mask at 4.
  for (const LODLayerHeader& h : cell.layerHeaders) {
    AppendU16(out, h.col);
    AppendU16(out, h.row);
    out.push_back(h.count);
    out.push_back(0);
  }
  for (const LODLayerEntry& e : cell.layerEntries) {
    out.push_back(e.texture);
    out.insert(out.end(), 3, 0);
    out.push_back(e.cornerMask);
    out.insert(out.end(), 3, 0);
  }
  out.insert(out.end(), cell.landmarkBlock.begin(), cell.landmarkBlock.end());
  return out;
}

// The word 16 equals the length of this four-word index.
Bytes BuildLODPartIndex(DWORD partCount) {
  Bytes out;
  AppendU32(out, kLODPartIndexMagic);
  AppendU32(out, 16);
  AppendU32(out, partCount);
  AppendU32(out, 0);
  return out;
}

// The size word covers the 16-byte head plus the values. For example, three values give 28, which
// is the full length of the output.
Bytes BuildLODModelIndex(DWORD partCount, const std::vector<DWORD>& values) {
  Bytes out;
  AppendU32(out, kLODPartIndexMagic);
  AppendU32(out, static_cast<DWORD>(16 + 4 * values.size()));
  AppendU32(out, partCount);
  AppendU32(out, static_cast<DWORD>(values.size()));
  for (DWORD v : values) AppendU32(out, v);
  return out;
}

// Swaps the last 8 characters for the zero-padded part number, so "map/0000.bin" with part 3
// becomes "map/0003.bin". Paths shorter than 8 characters yield an empty string.
std::string LODPartFilePath(const std::string& indexPath, int part) {
  if (indexPath.size() < 8) return std::string();
  char name[16];
  std::snprintf(name, sizeof name, "%04d.bin", part);
  return indexPath.substr(0, indexPath.size() - 8) + name;
}

// Part files are numbered from 1, with parts[0] written to part 1. The first failure stops the
// loop, and the files written before it stay on disk.
bool WriteLODPartSet(const std::string& indexPath, const Bytes& index, const std::vector<std::vector<Bytes>>& parts,
                     std::string& error) {
  if (!WriteBytesToFile(indexPath, index, error)) return false;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!WriteBytesToFile(LODPartFilePath(indexPath, static_cast<int>(i + 1)), BuildResPack(parts[i]), error))
      return false;
  }
  return true;
}

// d is the corner's distance from the centre divided by mid, clamped to 1. With n = 4 and mid = 2,
// corner (2,2) gets heightUnits / 100 and corner (0,2) gets -heightUnits / 100. Corner (0,0) has d
// ≈ 1.41, which is clamped to 1, so it also gets -heightUnits / 100.
LODCellRecord SyntheticIslandCell(int n, float heightUnits) {
  LODCellRecord cell;
  cell.textures.push_back({0, 7, 0, 4});
  const float mid = n / 2.0f;
  for (int r = 0; r <= n; ++r) {
    for (int c = 0; c <= n; ++c) {
      const float d = std::sqrt((c - mid) * (c - mid) + (r - mid) * (r - mid)) / mid;  // 0 centre, 1 rim
      LODCornerRecord corner;
      corner.height = heightUnits * (1.0f - 2.0f * std::min(d, 1.0f)) / 100.0f;
      corner.red = static_cast<BYTE>(40 + 10 * c);
      corner.green = static_cast<BYTE>(90 + 5 * r);
      corner.blue = 30;
      cell.corners.push_back(corner);
    }
  }
  // Every patch uses texture 1 (the single texture record) with diagonal 0 and detail 0x18.
  for (int i = 0; i < n * n; ++i) cell.patches.push_back({1, 0, 0x18});
  return cell;
}

// Example with n = 4: patch (0,0) has sum 0 and becomes a hole. Patch (1,0) gets texture 1,
// diagonal 2 and detail 0x08 | 0x01 = 0x09. Patch (1,2) gets texture 2, since r >= n / 2.
LODCellRecord SyntheticCoastWithHoles(int n, float heightUnits) {
  LODCellRecord cell = SyntheticIslandCell(n, heightUnits);
  cell.textures.push_back({1, 9, 2, 1});
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      LODPatchRecord& p = cell.patches[r * n + c];
      p.texture = (c + r) % 5 == 0 ? 0 : (r >= n / 2 ? 2 : 1);
      p.diagonal = (c + r) % 2 ? 2 : 0;
      p.detail = static_cast<BYTE>(((c + r) % 3 == 0 ? 0x04 : 0x08) | ((c % 2) ? 0x01 : 0x20));
    }
  }
  // Layers on the first two patches that exist, one header over a hole and
  // one outside the grid (both skipped).
  cell.layerHeaders.push_back({1, 0, 2});
  cell.layerHeaders.push_back({0, 0, 3});                     // a hole: takes no entries
  cell.layerHeaders.push_back({static_cast<WORD>(n), 0, 1});  // outside
  cell.layerHeaders.push_back({2, 0, 1});
  // The three entries cover only the two real headers: two entries for (1,0) and one for (2,0).
  // The hole and outside headers' counts have no entries behind them.
  cell.layerEntries.push_back({2, 0x0F});
  cell.layerEntries.push_back({1, 0x01});
  cell.layerEntries.push_back({2, 0x06});
  return cell;
}

// Writes a 32-byte head ("LGB\0", a zero word, width, height, the patch counts and the patch sizes
// divided by 100), then one word per id. The default 40000 is stored as 400.0, and an id of -1
// becomes 0xFFFFFFFF. The id count is not checked against width x height.
Bytes BuildLODWorldGrid(const LODWorldGridContent& grid) {
  Bytes out;
  for (char c : {'L', 'G', 'B', '\0'}) out.push_back(static_cast<BYTE>(c));
  AppendU32(out, 0);
  AppendU32(out, static_cast<DWORD>(grid.width));
  AppendU32(out, static_cast<DWORD>(grid.height));
  AppendU32(out, grid.patchesX);
  AppendU32(out, grid.patchesZ);
  AppendF32(out, grid.patchSizeX / 100.0f);
  AppendF32(out, grid.patchSizeZ / 100.0f);
  for (int id : grid.ids) AppendU32(out, static_cast<DWORD>(id));
  return out;
}

// Writes a 12-byte head (two zero words and the count) and then 32 bytes per landmark. Positions
// are divided by 100, so x = 250 is stored as 2.5, while the angles are stored as given.
Bytes BuildLODLandmarkBlock(const std::vector<LODLandmarkRecord>& landmarks) {
  Bytes out;
  AppendU32(out, 0);
  AppendU32(out, 0);
  AppendU32(out, static_cast<DWORD>(landmarks.size()));
  for (const LODLandmarkRecord& l : landmarks) {
    AppendU32(out, l.model);
    AppendU32(out, l.texture);
    for (float f : {l.x / 100.0f, l.y / 100.0f, l.z / 100.0f, l.ax, l.ay, l.az}) AppendF32(out, f);
  }
  return out;
}

}  // namespace datagen
