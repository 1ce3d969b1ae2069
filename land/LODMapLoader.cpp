/*
 * Reads one terrain cell record from a part stream into a CQSLODMap. Load checks the cell header,
 * takes the cell's world origin from its local position and hands over to ReadTerrain, then lets
 * the landmark list read the rest of the part. ReadTerrain checks every array count against the
 * part length, reads all arrays, builds the renderer's texture entries, numbers only the corners
 * that patches use, then fills the corner vertices, patches, links, detail layers, quadtree and
 * corner heights in that order. The texture table is visible to ComputePatchUV only while
 * ReadTerrain runs.
 */
#include "land/LODMapLoader.h"

#include <cmath>
#include <vector>

#include "core/ByteReader.h"

namespace {

// Corner heights at or below this would look like free pool entries.
constexpr float kLowestCornerHeight = -900000.0f;

// The vector is resized even when the read later fails; a zero-sized block reads nothing and
// succeeds. Callers compare the total of all blocks with the part length before reading, so the
// size fits the DWORD cast.
bool ReadBlock(IFile* part, std::vector<BYTE>& out, std::uint64_t size) {
  out.resize(static_cast<size_t>(size));
  return size == 0 || ReadExactly(*part, out.data(), static_cast<DWORD>(size));
}

bool Finite(float v) {
  return std::isfinite(v);
}

}  // namespace

void CLODMapLoader::SetHeader(DWORD px, DWORD pz, float sizeX100, float sizeZ100, ILODLandmarkSources* landmarks) {
  patchesX = px;
  patchesZ = pz;
  patchSizeX = sizeX100 * 100.0f;
  patchSizeZ = sizeZ100 * 100.0f;
  m_landmarks = landmarks;
}

// Returns false and leaves `out` untouched when there is no table, the number is 0 or above the
// count, the repeat is 0 or the orientation is above 7; callers prefill zeros. Example: repeat 4,
// col 5, row 2 gives a0 0.25, a1 0.5, b0 0.5, b1 0.75, so with orientation 0 corner 0 is (0.25,
// 0.5). Codes 1 to 7 rotate, mirror or swap these values inside the unit square.
bool CLODMapLoader::ComputePatchUV(int col, int row, BYTE number, D3DXVECTOR2 out[4]) const {
  if (!m_textures || number == 0 || number > m_textureCount) return false;
  const TextureRecord& t = m_textures[number - 1];
  if (t.repeat == 0 || t.orientation > 7 || col < 0 || row < 0) return false;
  const int n = t.repeat;
  const float a0 = static_cast<float>(col % n) / n, a1 = static_cast<float>(col % n + 1) / n;
  const float b0 = static_cast<float>(row % n) / n, b1 = static_cast<float>(row % n + 1) / n;
  // Per corner: the A and B values it takes.
  const float A[4] = {a0, a1, a0, a1};
  const float B[4] = {b0, b0, b1, b1};
  for (int k = 0; k < 4; ++k) {
    const float a = A[k], b = B[k];
    switch (t.orientation) {
      case 0:
        out[k] = D3DXVECTOR2(a, b);
        break;
      case 1:
        out[k] = D3DXVECTOR2(b, 1.0f - a);
        break;
      case 2:
        out[k] = D3DXVECTOR2(1.0f - a, 1.0f - b);
        break;
      case 3:
        out[k] = D3DXVECTOR2(1.0f - b, a);
        break;
      case 4:
        out[k] = D3DXVECTOR2(1.0f - a, b);
        break;
      case 5:
        out[k] = D3DXVECTOR2(1.0f - b, 1.0f - a);
        break;
      case 6:
        out[k] = D3DXVECTOR2(a, 1.0f - b);
        break;
      default:
        out[k] = D3DXVECTOR2(b, a);
        break;
    }
  }
  return true;
}

// Landmarks are bound before anything is read so that their Load finds its sources. Example: 16
// patches of 200 units along x and local (2, 1) give originX 6400.
BOOL CLODMapLoader::Load(CDX3DDevice* device, CQSLODMap* cell, IFile* part, const int local[2]) {
  if (!m_landmarks || !cell || !part || !local) return FALSE;
  if (cell->Landmarks()) cell->Landmarks()->Bind(m_landmarks->Models(), m_landmarks->Textures());
  BYTE header[kLODCellHeaderSize];
  if (!ReadExactly(*part, header, sizeof header) || LoadLeU32(header) != kLODCellMagic) return FALSE;
  const float originX = patchSizeX * static_cast<float>(patchesX) * static_cast<float>(local[0]);
  const float originZ = patchSizeZ * static_cast<float>(patchesZ) * static_cast<float>(local[1]);
  if (!ReadTerrain(device, cell, part, originX, originZ)) return FALSE;
  // A cell without a landmark list is complete once its terrain is read.
  if (!cell->Landmarks()) return TRUE;
  return cell->Landmarks()->Load(part, originX, originZ);
}

BOOL CLODMapLoader::ReadTerrain(CDX3DDevice* device, CQSLODMap* cell, IFile* part, float originX, float originZ) {
  // Setup empties the cell and rejects a grid that is not square with a power-of-two side before
  // any byte of the terrain block is read.
  if (!cell->Setup(originX, originZ, patchesX, patchesZ, patchSizeX, patchSizeZ)) return FALSE;
  BYTE header[kLODTerrainHeaderSize];
  if (!ReadExactly(*part, header, sizeof header) || LoadLeU32(header) != kLODTerrainMagic) return FALSE;
  // Header words at 8, 12 and 16 count the texture records, layer headers and layer entries.
  const std::uint64_t a = LoadLeU32(header + 8), b = LoadLeU32(header + 12), c = LoadLeU32(header + 16);
  const std::uint64_t cornerCount = static_cast<std::uint64_t>(patchesX + 1) * (patchesZ + 1);
  const std::uint64_t patchCount = static_cast<std::uint64_t>(patchesX) * patchesZ;
  // Every array must lie inside the part.
  const std::uint64_t needed = kLODCellHeaderSize + kLODTerrainHeaderSize + a * kLODTextureRecordSize +
                               cornerCount * kLODCornerRecordSize + patchCount * kLODPatchRecordSize +
                               b * kLODLayerHeaderSize + c * kLODLayerEntrySize;
  // The sum is formed in 64 bits so huge counts cannot wrap below the part length. Example: a 16 x
  // 16 grid needs 289 x 20 corner bytes and 256 x 8 patch bytes on top of the headers.
  if (needed > part->GetLength()) return FALSE;
  std::vector<BYTE> textureBytes, cornerBytes, patchBytes, layerHeaders, layerEntries;
  if (!ReadBlock(part, textureBytes, a * kLODTextureRecordSize) ||
      !ReadBlock(part, cornerBytes, cornerCount * kLODCornerRecordSize) ||
      !ReadBlock(part, patchBytes, patchCount * kLODPatchRecordSize) ||
      !ReadBlock(part, layerHeaders, b * kLODLayerHeaderSize) ||
      !ReadBlock(part, layerEntries, c * kLODLayerEntrySize)) {
    return FALSE;
  }

  // Texture table and renderer.
  std::vector<TextureRecord> textures(static_cast<size_t>(a));
  // The renderer makes largestSlot + 1 slots, so every record's slot is a valid index.
  DWORD largestSlot = 0;
  for (size_t k = 0; k < textures.size(); ++k) {
    const BYTE* r = &textureBytes[k * kLODTextureRecordSize];
    textures[k] = {LoadLeU32(r), LoadLeU32(r + 4), r[8], r[9]};
    largestSlot = std::max(largestSlot, textures[k].slot);
  }
  cell->renderer = std::make_unique<CLODMapRenderer>(cell);
  if (!cell->renderer->Create(static_cast<DWORD>(a), largestSlot)) return FALSE;
  for (size_t k = 0; k < textures.size(); ++k) {
    cell->renderer->Textures()[k].slot = textures[k].slot;
    cell->renderer->Textures()[k].id = textures[k].id;
  }
  // Points into the local vector; the guard below resets it on every return path, so
  // ComputePatchUV never keeps a table after this call.
  m_textures = textures.data();
  m_textureCount = static_cast<DWORD>(a);
  struct ClearTextures {
    CLODMapLoader* loader;
    ~ClearTextures() {
      loader->m_textures = nullptr;
      loader->m_textureCount = 0;
    }
  } clearTextures{this};

  // Patch ordinals and corner numbering.
  const DWORD px = patchesX, pz = patchesZ, cw = px + 1;
  // First pass marks with 0 the four corners of every textured patch; the next loop numbers the
  // marked ones densely in row order and sets the rest to -1. Example: in a 2 x 1 grid with only
  // patch (1,0), corners 1, 2, 4 and 5 become 0 to 3, while 0 and 3 stay -1.
  std::vector<int> cornerNumber(static_cast<size_t>(cornerCount), -1);
  int ordinals = 0;
  for (DWORD row = 0; row < pz; ++row) {
    for (DWORD col = 0; col < px; ++col) {
      // The first byte of a patch record is its texture number; 0 leaves a hole with no ordinal.
      const BYTE number = patchBytes[(row * px + col) * kLODPatchRecordSize];
      if (number == 0) continue;
      if (number > a) return FALSE;  // names no texture record
      // Ordinals count the present patches in row order and index cell->patches.
      cell->patchGrid[row * px + col] = ordinals++;
      cornerNumber[row * cw + col] = cornerNumber[row * cw + col + 1] = 0;
      cornerNumber[(row + 1) * cw + col] = cornerNumber[(row + 1) * cw + col + 1] = 0;
    }
  }
  int used = 0;
  for (int& n : cornerNumber) n = n == 0 ? used++ : -1;

  // Corner vertices.
  cell->cornerVertices.resize(static_cast<size_t>(used));
  // The first used corner seeds both the lowest and the highest height.
  bool first = true;
  for (DWORD row = 0; row <= pz; ++row) {
    for (DWORD col = 0; col <= px; ++col) {
      const int n = cornerNumber[row * cw + col];
      if (n < 0) continue;
      const BYTE* r = &cornerBytes[(static_cast<size_t>(row) * cw + col) * kLODCornerRecordSize];
      STerrainVertex& v = cell->cornerVertices[n];
      v.x = originX + static_cast<float>(col) * patchSizeX;
      v.y = LoadLeF32(r) * 100.0f;
      v.z = originZ + static_cast<float>(row) * patchSizeZ;
      v.nx = LoadLeF32(r + 4);
      v.ny = LoadLeF32(r + 8);
      v.nz = LoadLeF32(r + 12);
      v.red = r[16];
      v.green = r[17];
      v.blue = r[18];
      v.displayed = v.y;
      // Rejects non-finite heights and normals, and heights at or below kLowestCornerHeight.
      if (!Finite(v.y) || v.y <= kLowestCornerHeight || !Finite(v.nx) || !Finite(v.ny) || !Finite(v.nz)) {
        return FALSE;
      }
      if (first || v.y < cell->lowestHeight) cell->lowestHeight = v.y;
      if (first || v.y > cell->highestHeight) cell->highestHeight = v.y;
      first = false;
    }
  }

  // Patches.
  cell->patches.clear();
  cell->patches.resize(static_cast<size_t>(ordinals));
  for (DWORD row = 0; row < pz; ++row) {
    for (DWORD col = 0; col < px; ++col) {
      const int ordinal = cell->patchGrid[row * px + col];
      if (ordinal < 0) continue;
      const BYTE* r = &patchBytes[(row * px + col) * kLODPatchRecordSize];
      CLODCell& p = cell->patches[ordinal];
      // Each patch points at members of this cell, so patches belong to the cell that filled them.
      p.palette = &cell->palette;
      p.params = cell->Params();
      p.corners[0] = cornerNumber[row * cw + col];
      p.corners[1] = cornerNumber[row * cw + col + 1];
      p.corners[2] = cornerNumber[(row + 1) * cw + col];
      p.corners[3] = cornerNumber[(row + 1) * cw + col + 1];
      p.texture = r[0];
      D3DXVECTOR2 uv[4] = {D3DXVECTOR2(0, 0), D3DXVECTOR2(0, 0), D3DXVECTOR2(0, 0), D3DXVECTOR2(0, 0)};
      ComputePatchUV(static_cast<int>(col), static_cast<int>(row), p.texture, uv);
      p.uv.assign(uv, uv + 4);
      const STerrainVertex* v[4];
      for (int k = 0; k < 4; ++k) v[k] = &cell->cornerVertices[p.corners[k]];
      // The main value splits the quad along corners 0 to 3, any other value along 1 to 2; the
      // centre is the midpoint of that diagonal, so heights 10 and 30 give centre y 20.
      const STerrainVertex* d0 = r[4] == kLODDiagonalMain ? v[0] : v[1];
      const STerrainVertex* d1 = r[4] == kLODDiagonalMain ? v[3] : v[2];
      p.diagonal = r[4] == kLODDiagonalMain ? 0 : 1;
      p.centre = D3DXVECTOR3((d0->x + d1->x) / 2.0f, (d0->y + d1->y) / 2.0f, (d0->z + d1->z) / 2.0f);
      p.detailFlags = r[5];
    }
  }
  // Linking runs only after every patch has been filled.
  for (DWORD row = 0; row < pz; ++row)
    for (DWORD col = 0; col < px; ++col) cell->LinkPatch(static_cast<int>(col), static_cast<int>(row));

  // Layers: a header outside the grid or over a hole is skipped and takes no
  // entries; the entries taken never exceed C.
  std::uint64_t nextEntry = 0;
  // Each header holds column and row as 16-bit values and an entry count; entries are consumed in
  // order across all headers that land on a patch.
  for (std::uint64_t h = 0; h < b; ++h) {
    const BYTE* r = &layerHeaders[static_cast<size_t>(h) * kLODLayerHeaderSize];
    const int col = LoadLeU16(r), row = LoadLeU16(r + 2), count = r[4];
    CLODCell* p = cell->PatchAt(col, row);
    if (!p) continue;
    // Checked before any entry is consumed, so reads stay inside the entry array.
    if (nextEntry + count > c) return FALSE;
    for (int k = 0; k < count; ++k) {
      const BYTE* e = &layerEntries[static_cast<size_t>(nextEntry++) * kLODLayerEntrySize];
      // Texture 0 passes; ComputePatchUV then fails and the layer keeps zero coordinates.
      if (e[0] > a) return FALSE;
      SLODPatchLayer layer;
      layer.texture = e[0];
      const BYTE mask = e[4];
      // Mask bit 0 opens corner 0, bit 3 corner 1, bit 1 corner 2 and bit 2 corner 3; mask 0x05
      // gives alpha {255, 0, 0, 255}.
      layer.alpha = {static_cast<BYTE>(mask & 1 ? 255 : 0), static_cast<BYTE>(mask & 8 ? 255 : 0),
                     static_cast<BYTE>(mask & 2 ? 255 : 0), static_cast<BYTE>(mask & 4 ? 255 : 0)};
      layer.alphaChange.assign(4, 0.0f);
      D3DXVECTOR2 uv[4] = {D3DXVECTOR2(0, 0), D3DXVECTOR2(0, 0), D3DXVECTOR2(0, 0), D3DXVECTOR2(0, 0)};
      ComputePatchUV(col, row, layer.texture, uv);
      layer.uv.assign(uv, uv + 4);
      p->layers.push_back(std::move(layer));
    }
  }

  // Built after the patch grid is final because the tree is shaped by which patches exist.
  if (!cell->BuildQuadtree()) return FALSE;
  // A cell loaded again without the flag keeps no grid from before.
  return cell->SetCornerHeights(device, cornerGrid ? cornerBytes.data() : nullptr, static_cast<size_t>(cornerCount));
}

// The old grid is dropped first, so a failed or disabled reload leaves the cell with no grid at
// all. The part is read from its start and the corner count must match the grid the cell was set
// up with.
BOOL CLODMapLoader::ReloadCornerGrid(CDX3DDevice* device, CQSLODMap* cell, IFile* part) {
  if (!cell || !part) return FALSE;
  cell->SetCornerHeights(device, nullptr, 0);
  if (!cornerGrid) return TRUE;
  BYTE header[kLODCellHeaderSize];
  if (!ReadExactly(*part, header, sizeof header) || LoadLeU32(header) != kLODCellMagic) return FALSE;
  BYTE terrain[kLODTerrainHeaderSize];
  if (!ReadExactly(*part, terrain, sizeof terrain) || LoadLeU32(terrain) != kLODTerrainMagic) return FALSE;
  const std::uint64_t a = LoadLeU32(terrain + 8);
  const std::uint64_t cornerCount = static_cast<std::uint64_t>(patchesX + 1) * (patchesZ + 1);
  const std::uint64_t needed =
      kLODCellHeaderSize + kLODTerrainHeaderSize + a * kLODTextureRecordSize + cornerCount * kLODCornerRecordSize;
  if (needed > part->GetLength() || a * kLODTextureRecordSize > 0x7FFFFFFFu ||
      cornerCount != static_cast<std::uint64_t>(cell->cornerColumns) * cell->cornerRows) {
    return FALSE;
  }
  // The texture records are skipped unread; the earlier bound keeps their size within a LONG.
  if (!part->SeekRelative(static_cast<LONG>(a * kLODTextureRecordSize))) return FALSE;
  std::vector<BYTE> corners;
  if (!ReadBlock(part, corners, cornerCount * kLODCornerRecordSize)) return FALSE;
  return cell->SetCornerHeights(device, corners.data(), static_cast<size_t>(cornerCount));
}
