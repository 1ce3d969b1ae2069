// A patch of a LOD terrain cell: one quad of the cell's patch grid that is
// subdivided up to three levels as the eye approaches. New vertices get
// procedural detail and glide into place through morph records; patch borders
// share their pool vertices with the neighbours, which never differ by more
// than one level while the patches refine and coarsen one level at a time.
#pragma once

#include <memory>
#include <vector>

#include "land/LODGeometry.h"
#include "land/LODTypes.h"

// One blended detail layer of a patch: per grid vertex an alpha, its pending
// change (geomorphing) and texture coordinates.
struct SLODPatchLayer {
  BYTE texture = 0;  // 1-based texture record of the cell
  std::vector<BYTE> alpha;
  std::vector<float> alphaChange;
  std::vector<D3DXVECTOR2> uv;
};

// The 36-byte vertex both render buffers take.
struct SLODOutputVertex {
  float x, y, z;
  float nx, ny, nz;
  BYTE blue, green, red, alpha;
  float u, v;
};
static_assert(sizeof(SLODOutputVertex) == 36, "output vertex layout");

// A coastline piece: the terrain above the water lies to the right of start
// -> end seen from above (+x right, +z up).
struct SLODSegment {
  D3DXVECTOR3 start;
  D3DXVECTOR3 end;
};

// Detail flags of a patch.
inline constexpr BYTE kLODAlphaNoise = 0x01;
inline constexpr BYTE kLODAlphaNoiseNegate = 0x02;
inline constexpr BYTE kLODSmooth = 0x04;
inline constexpr BYTE kLODNoiseNegate = 0x20;
inline constexpr BYTE kLODAlongNormal = 0x40;
inline float LODNoiseScale(BYTE flags) {
  return 0.5f * static_cast<float>((flags >> 3) & 3);
}

class CLODCell {
 public:
  // Neighbour slots.
  enum { kPrevRow, kNextRow, kPrevCol, kNextCol, kPrevRowPrevCol, kPrevRowNextCol, kNextRowPrevCol, kNextRowNextCol };
  // Edge morph array slots.
  enum { kEdgePrevCol, kEdgePrevRow, kEdgeNextRow, kEdgeNextCol };

  CLODCell() = default;
  CLODCell(const CLODCell&) = delete;
  CLODCell& operator=(const CLODCell&) = delete;
  CLODCell(CLODCell&&) = default;
  CLODCell& operator=(CLODCell&&) = default;

  // Clears neighbours, stitch mask, level, visibility and morph factor.
  void Reset();

  bool HasVertices() const { return !vertices.empty(); }
  int Size() const { return 1 << level; }
  // Pool index of grid vertex (row r, column c).
  DWORD Vertex(int r, int c) const { return vertices[static_cast<size_t>(r) * (Size() + 1) + c]; }
  CLODCell* EdgeNeighbour(int edge) const;

  // Level selection for one frame: corner acquisition or release by the
  // create distance, then at most one level up or down. 0 when a wanted
  // refinement failed.
  BOOL SelectLevel(const float eye[3], STerrainVertexPool& pool, const STerrainVertex* cornerVertices,
                   DWORD cornerCount);

  BOOL AcquireCorners(STerrainVertexPool& pool, const STerrainVertex* cornerVertices, DWORD cornerCount);
  BOOL ReleaseCorners(STerrainVertexPool& pool);
  BOOL CanRefine(const STerrainVertexPool& pool) const;
  BOOL Refine(STerrainVertexPool& pool);
  BOOL CanCoarsen() const;
  BOOL Coarsen(STerrainVertexPool& pool);

  // Per-frame preparation.
  void ApplyMorphs(STerrainVertexPool& pool);
  void UpdateStitchMask();
  void UpdateDisplayedHeights(STerrainVertexPool& pool, const float eye[3]);
  float GetEdgeMorphFactor(const CLODCell* neighbour) const;
  // Origin move: the centre and the positions of all morph records.
  void Move(float dx, float dz);

  // Output (grid vertices in row order, 16-bit indices relative to the
  // patch's first vertex plus `base`).
  int GetVertexCount() const { return (Size() + 1) * (Size() + 1); }
  DWORD GetLastVertex() const { return HasVertices() ? vertices.back() : kNoPoolEntry; }
  int WriteBaseVertices(SLODOutputVertex* out, const STerrainVertexPool& pool) const;
  int WriteLayerVertices(int layer, SLODOutputVertex* out, const STerrainVertexPool& pool) const;
  int WriteIndices(WORD* out, WORD base) const;
  // Level-0 quad from the cell's corner vertices: 4 vertices, 6 indices.
  void WriteCoarseQuad(WORD out[6], WORD base, SLODOutputVertex* outVertices, const STerrainVertex* cornerVertices,
                       DWORD cornerCount) const;
  void WriteCoarseLayerQuad(int layer, WORD out[6], WORD base, SLODOutputVertex* outVertices,
                            const STerrainVertex* cornerVertices, DWORD cornerCount) const;

  // Coastline at the given water level, appended to `list`; answers how many
  // were appended. With maxlod above 0 `vertices` is the pool and the grid is
  // used; with maxlod 0 it is the cell's corner array and the corners are used.
  int GetCoastSegments(std::vector<SLODSegment>* list, float waterLevel, const STerrainVertex* vertexArray,
                       DWORD vertexCount) const;

  // First hit of the segment on the patch's pool grid, nearest sub-square
  // first.
  BOOL IntersectSegment(STerrainHit* out, const STerrainVertexPool& pool, const STerrainSegment& segment) const;

  // The record (public: the cell loader and the cell fill it).
  const CRandomPalette* palette = nullptr;
  const SLODTerrainParams* params = nullptr;
  D3DXVECTOR3 centre{0.0f, 0.0f, 0.0f};
  BYTE texture = 0;
  std::vector<SLODPatchLayer> layers;
  CLODCell* neighbours[8] = {};
  LODMorphArray interior;
  std::unique_ptr<LODMorphArray> edges[4];
  BYTE stitchMask = 0;
  BYTE level = 0;
  BYTE visible = 0;
  DWORD corners[4] = {kNoPoolEntry, kNoPoolEntry, kNoPoolEntry, kNoPoolEntry};
  float morphFactor = 0.0f;
  std::vector<D3DXVECTOR2> uv;  // one per grid vertex
  BYTE detailFlags = 0;
  BYTE diagonal = 1;            // 1: quads split (c+1,r)-(c,r+1); 0: (c,r)-(c+1,r+1)
  std::vector<DWORD> vertices;  // pool indices of the grid; empty = none

 private:
  struct RefineWork;
  D3DXVECTOR3 Position(const STerrainVertexPool& pool, int r, int c) const;
  D3DXVECTOR3 QuadTriangleNormal(const STerrainVertexPool& pool, int step, int r, int c, int t) const;
  void ExpandAttributes();
  void ShrinkAttributes();
  BOOL IntersectSquare(STerrainHit* out, const STerrainVertexPool& pool, const STerrainSegment& segment, int c0, int r0,
                       int c1, int r1) const;
  bool IntersectQuad(STerrainHit* out, const STerrainVertexPool& pool, const STerrainSegment& segment, int c0, int r0,
                     int c1, int r1) const;
};

// Index of the edge of a neighbour that faces back across `edge`.
inline int OppositeLODEdge(int edge) {
  return 3 - edge;
}

// The point on the edge a -> b where the height equals the level.
BOOL EdgeCrossing(D3DXVECTOR3* out, float level, const STerrainVertex& a, const STerrainVertex& b);
