/*
 * Manages one terrain cell: a square power-of-two grid of patches with a sparse index, a quadtree
 * of node bytes over that grid for frustum culling and segment tests, shared corner vertices, and
 * a renderer that buckets visible patches by texture slot with running vertex and index totals. A
 * cell goes through Setup, then its patches and patchGrid are filled, then BuildQuadtree runs.
 * Each frame then runs UpdateVisibility, UpdateLOD and PrepareDraw, after which the renderer's
 * Append calls copy geometry into the caller's buffers. Neighbouring cells link their border
 * patches through LinkNeighbourCells, and Unload or destruction cuts those links. CQSLODMap merges
 * a landmark list into the height and segment queries and keeps a strip mesh of corner heights in
 * device buffers.
 */
#include "land/LODMap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/ByteReader.h"
#include "land/LODMapLoader.h"
#include "render/DX3DDevice.h"

static_assert(kLODGridVertexFVF == D3DFVF_XYZ && kLODGridVertexStride == 3 * sizeof(float), "grid mesh vertex format");

namespace {

// Height in a quad split by its diagonal flag (1: (c+1,r)-(c,r+1); 0 mirrored
// in x), at fractions tx, tz of the quad.
float SplitQuadHeight(float h00, float h10, float h01, float h11, BYTE diagonal, float tx, float tz) {
  // With diagonal 0 the quad is mirrored in x (columns swapped, tx becomes 1 - tx), so one formula
  // serves both splits. Example with h00 0, h10 10, h01 20, h11 30 and diagonal 1: at tx = tz =
  // 0.25 the first branch gives 0 + 2.5 + 5 = 7.5, and at tx = tz = 0.75 the second gives 30 - 2.5
  // - 5 = 22.5.
  if (!diagonal) {
    std::swap(h00, h10);
    std::swap(h01, h11);
    tx = 1.0f - tx;
  }
  if (tx + tz < 1.0f) return h00 + tx * (h10 - h00) + tz * (h01 - h00);
  return h11 + (1.0f - tx) * (h01 - h11) + (1.0f - tz) * (h10 - h11);
}

bool IsPowerOfTwo(DWORD v) {
  // v & (v - 1) clears the lowest set bit, so the result is zero only when a single bit is set;
  // zero itself is excluded separately.
  return v != 0 && (v & (v - 1)) == 0;
}

}  // namespace

// ---------------------------------------------------------------- renderer

BOOL CLODMapRenderer::Create(DWORD textureCount, DWORD largestSlot) {
  if (largestSlot >= 0x10000u) return FALSE;  // slot values come from files
  m_textures.assign(textureCount, TextureEntry{});
  m_slots.clear();
  // Slots are indexed directly by slot value, which is why there are largestSlot + 1 of them.
  m_slots.resize(static_cast<size_t>(largestSlot) + 1);
  return TRUE;
}

// Keeps the texture table and the slot count, and drops only the per-frame patch lists and totals;
// PrepareDraw calls this before adding the visible patches again.
void CLODMapRenderer::Clear() {
  for (SlotEntry& slot : m_slots) {
    slot.base.clear();
    slot.layers.clear();
    slot.baseVertices = slot.layerVertices = slot.baseIndices = slot.layerIndices = 0;
  }
}

const CLODMapRenderer::SlotEntry* CLODMapRenderer::SlotOf(BYTE textureNumber) const {
  // Texture number n refers to m_textures[n - 1], and number 0 means no texture.
  if (textureNumber == 0 || textureNumber > m_textures.size()) return nullptr;
  const DWORD slot = m_textures[textureNumber - 1].slot;
  return slot < m_slots.size() ? &m_slots[slot] : nullptr;
}

CLODMapRenderer::SlotEntry* CLODMapRenderer::SlotOf(BYTE textureNumber) {
  return const_cast<SlotEntry*>(static_cast<const CLODMapRenderer*>(this)->SlotOf(textureNumber));
}

void CLODMapRenderer::AddPatch(const CLODCell* patch) {
  if (!patch) return;
  // A patch at level L is s = 2^L quads on a side, giving (s+1)^2 vertices and 6·s² indices. Level
  // 2 gives 25 and 96; level 0 gives 4 and 6, the same as a coarse quad. AppendBase and
  // AppendLayers check free space against these totals.
  const DWORD s = 1u << patch->level;
  const DWORD v = (s + 1) * (s + 1), i = 6 * s * s;
  if (SlotEntry* slot = SlotOf(patch->texture)) {
    slot->base.push_back(patch);
    slot->baseVertices += v;
    slot->baseIndices += i;
  }
  for (size_t k = 0; k < patch->layers.size(); ++k) {
    if (SlotEntry* slot = SlotOf(patch->layers[k].texture)) {
      // Each layer is recorded as a (patch, layer index) pair in the slot of its own texture, so
      // one patch can appear in several slots.
      slot->layers.push_back({patch, static_cast<int>(k)});
      slot->layerVertices += v;
      slot->layerIndices += i;
    }
  }
}

void CLODMapRenderer::AppendPatch(const CLODCell* patch, int layer, const STerrainVertexPool& pool,
                                  SLODOutputVertex* vertices, DWORD* vertexCount, WORD* indices,
                                  DWORD* indexCount) const {
  // Indices are written relative to base, the number of vertices already in the buffer, cast to
  // WORD.
  const WORD base = static_cast<WORD>(*vertexCount);
  const SLODTerrainParams* params = m_owner ? m_owner->Params() : nullptr;
  // With LOD on and pool vertices present, the patch writes its own geometry and reports how much
  // it wrote. Otherwise it becomes one coarse quad of 4 corner vertices and 6 indices.
  if (params && params->maxlod > 0 && patch->HasVertices()) {
    *indexCount += patch->WriteIndices(indices + *indexCount, base);
    *vertexCount += layer < 0 ? patch->WriteBaseVertices(vertices + *vertexCount, pool)
                              : patch->WriteLayerVertices(layer, vertices + *vertexCount, pool);
    return;
  }
  // Without an owner the coarse quad is given no corner array and a count of 0.
  const STerrainVertex* corners = m_owner ? m_owner->cornerVertices.data() : nullptr;
  const DWORD cornerCount = m_owner ? static_cast<DWORD>(m_owner->cornerVertices.size()) : 0;
  if (layer < 0) {
    patch->WriteCoarseQuad(indices + *indexCount, base, vertices + *vertexCount, corners, cornerCount);
  } else {
    patch->WriteCoarseLayerQuad(layer, indices + *indexCount, base, vertices + *vertexCount, corners, cornerCount);
  }
  *indexCount += 6;
  *vertexCount += 4;
}

void CLODMapRenderer::AppendBase(DWORD textureId, const STerrainVertexPool& pool, SLODOutputVertex* vertices,
                                 DWORD* vertexCount, WORD* indices, DWORD* indexCount, DWORD* freeVertices,
                                 DWORD* freeIndices) const {
  // Every table entry with this id adds its slot, in table order. When a slot's totals exceed the
  // free space the loop returns: earlier slots stay appended, later ones are skipped, and the free
  // counts drop only for appended slots.
  for (const TextureEntry& entry : m_textures) {
    if (entry.id != textureId || entry.slot >= m_slots.size()) continue;
    const SlotEntry& slot = m_slots[entry.slot];
    if (slot.base.empty()) continue;
    if (*freeVertices < slot.baseVertices || *freeIndices < slot.baseIndices) return;
    *freeVertices -= slot.baseVertices;
    *freeIndices -= slot.baseIndices;
    for (const CLODCell* patch : slot.base) AppendPatch(patch, -1, pool, vertices, vertexCount, indices, indexCount);
  }
}

// Unlike AppendBase, this resets the counts to 0, takes a table index rather than a texture id,
// and checks the free space once for the whole slot.
BOOL CLODMapRenderer::AppendLayers(DWORD entry, const STerrainVertexPool& pool, SLODOutputVertex* vertices,
                                   DWORD* vertexCount, WORD* indices, DWORD* indexCount, DWORD freeVertices,
                                   DWORD freeIndices) const {
  *vertexCount = 0;
  *indexCount = 0;
  if (entry >= m_textures.size() || m_textures[entry].slot >= m_slots.size()) return FALSE;
  const SlotEntry& slot = m_slots[m_textures[entry].slot];
  if (freeVertices < slot.layerVertices || freeIndices < slot.layerIndices) return FALSE;
  for (const SLODRenderCover& cover : slot.layers) {
    AppendPatch(cover.patch, cover.layer, pool, vertices, vertexCount, indices, indexCount);
  }
  return TRUE;
}

// ---------------------------------------------------------------- cell

CLODMap::CLODMap(const SLODTerrainParams* params) : m_params(params) {}

// A cell destroyed without Unload still leaves no links behind in its
// neighbours.
CLODMap::~CLODMap() {
  CutLinksToOtherCells();
}

// Returns the cell to its state before Setup, including dropping the renderer; neighbour links are
// left alone here.
void CLODMap::Empty() {
  renderer.reset();
  patches.clear();
  patchGrid.clear();
  quadtree.clear();
  cornerStates.clear();
  cornerVertices.clear();
  columns = rows = cornerColumns = cornerRows = 0;
  lowestHeight = highestHeight = 0.0f;
}

BOOL CLODMap::Setup(float ox, float oz, DWORD cols, DWORD rws, float sizeX, float sizeZ) {
  Empty();
  // Only square grids with a power-of-two side of at most 1024 pass, because the quadtree halves
  // both sides at every level down to single patches.
  if (cols != rws || !IsPowerOfTwo(cols) || cols > 1024) return FALSE;
  if (!(sizeX > 0.0f) || !(sizeZ > 0.0f) || !std::isfinite(sizeX) || !std::isfinite(sizeZ)) return FALSE;
  // The origin and the far edges must be finite: with a patch size that
  // places the cell beyond the float range, Contains would take in a point
  // at infinity, and its patch index would not be a number.
  if (!std::isfinite(ox) || !std::isfinite(oz) || !std::isfinite(ox + sizeX * cols) || !std::isfinite(oz + sizeZ * rws))
    return FALSE;
  originX = ox;
  originZ = oz;
  columns = cols;
  rows = rws;
  cornerColumns = cols + 1;
  cornerRows = rws + 1;
  patchSizeX = sizeX;
  patchSizeZ = sizeZ;
  // A value of -1 marks a grid position without a patch; PatchAt and AnyPatch treat any negative
  // as empty.
  patchGrid.assign(static_cast<size_t>(cols) * rws, -1);
  return TRUE;
}

CLODCell* CLODMap::PatchAt(int col, int row) {
  return const_cast<CLODCell*>(static_cast<const CLODMap*>(this)->PatchAt(col, row));
}

const CLODCell* CLODMap::PatchAt(int col, int row) const {
  if (col < 0 || row < 0 || col >= static_cast<int>(columns) || row >= static_cast<int>(rows)) return nullptr;
  const int index = patchGrid[static_cast<size_t>(row) * columns + col];
  return index >= 0 && index < static_cast<int>(patches.size()) ? &patches[index] : nullptr;
}

BOOL CLODMap::Contains(float x, float z) const {
  // Both far edges are inclusive, so a point exactly on a shared border lies in both neighbouring
  // cells.
  return x >= originX && x <= originX + patchSizeX * columns && z >= originZ && z <= originZ + patchSizeZ * rows;
}

// Grid positions outside the cell, or without a patch, become null; on a border this also clears
// any link to another cell, so calling it after LinkNeighbourCells undoes those links.
void CLODMap::LinkPatch(int col, int row) {
  CLODCell* p = PatchAt(col, row);
  if (!p) return;
  p->neighbours[CLODCell::kPrevRow] = PatchAt(col, row - 1);
  p->neighbours[CLODCell::kNextRow] = PatchAt(col, row + 1);
  p->neighbours[CLODCell::kPrevCol] = PatchAt(col - 1, row);
  p->neighbours[CLODCell::kNextCol] = PatchAt(col + 1, row);
  p->neighbours[CLODCell::kPrevRowPrevCol] = PatchAt(col - 1, row - 1);
  p->neighbours[CLODCell::kPrevRowNextCol] = PatchAt(col + 1, row - 1);
  p->neighbours[CLODCell::kNextRowPrevCol] = PatchAt(col - 1, row + 1);
  p->neighbours[CLODCell::kNextRowNextCol] = PatchAt(col + 1, row + 1);
}

void CLODMap::LinkNeighbourCells(CLODMap* nw, CLODMap* n, CLODMap* ne, CLODMap* w, CLODMap* e, CLODMap* sw, CLODMap* s,
                                 CLODMap* se) {
  const int cols = static_cast<int>(columns), rws = static_cast<int>(rows);
  // Only other cells with the same grid size are linked, since border patches are matched by their
  // indices.
  auto same = [&](const CLODMap* m) { return m && m != this && m->columns == columns && m->rows == rows; };
  // Links mine.slot -> theirs and theirs.back -> mine when both exist.
  auto link = [](CLODCell* mine, int slot, CLODCell* theirs, int back) {
    if (!mine || !theirs) return;
    mine->neighbours[slot] = theirs;
    theirs->neighbours[back] = mine;
  };
  const int last = cols - 1, lastRow = rws - 1;
  if (same(n)) {
    for (int i = 0; i < cols; ++i) {
      CLODCell* p = PatchAt(i, 0);
      // Row 0 meets the north cell's last row. Patch (3, 0) links to the north cell's (3, last),
      // and diagonally to (2, last) and (4, last), each with the opposite back slot.
      link(p, CLODCell::kPrevRow, n->PatchAt(i, lastRow), CLODCell::kNextRow);
      if (i > 0) link(p, CLODCell::kPrevRowPrevCol, n->PatchAt(i - 1, lastRow), CLODCell::kNextRowNextCol);
      if (i + 1 < cols) link(p, CLODCell::kPrevRowNextCol, n->PatchAt(i + 1, lastRow), CLODCell::kNextRowPrevCol);
    }
  }
  if (same(s)) {
    for (int i = 0; i < cols; ++i) {
      CLODCell* p = PatchAt(i, lastRow);
      link(p, CLODCell::kNextRow, s->PatchAt(i, 0), CLODCell::kPrevRow);
      if (i > 0) link(p, CLODCell::kNextRowPrevCol, s->PatchAt(i - 1, 0), CLODCell::kPrevRowNextCol);
      if (i + 1 < cols) link(p, CLODCell::kNextRowNextCol, s->PatchAt(i + 1, 0), CLODCell::kPrevRowPrevCol);
    }
  }
  if (same(w)) {
    for (int j = 0; j < rws; ++j) {
      CLODCell* p = PatchAt(0, j);
      link(p, CLODCell::kPrevCol, w->PatchAt(last, j), CLODCell::kNextCol);
      if (j > 0) link(p, CLODCell::kPrevRowPrevCol, w->PatchAt(last, j - 1), CLODCell::kNextRowNextCol);
      if (j + 1 < rws) link(p, CLODCell::kNextRowPrevCol, w->PatchAt(last, j + 1), CLODCell::kPrevRowNextCol);
    }
  }
  if (same(e)) {
    for (int j = 0; j < rws; ++j) {
      CLODCell* p = PatchAt(last, j);
      link(p, CLODCell::kNextCol, e->PatchAt(0, j), CLODCell::kPrevCol);
      if (j > 0) link(p, CLODCell::kPrevRowNextCol, e->PatchAt(0, j - 1), CLODCell::kNextRowPrevCol);
      if (j + 1 < rws) link(p, CLODCell::kNextRowNextCol, e->PatchAt(0, j + 1), CLODCell::kPrevRowPrevCol);
    }
  }
  // Each diagonal cell adds one link, between the two corner patches that touch.
  if (same(nw)) link(PatchAt(0, 0), CLODCell::kPrevRowPrevCol, nw->PatchAt(last, lastRow), CLODCell::kNextRowNextCol);
  if (same(ne)) link(PatchAt(last, 0), CLODCell::kPrevRowNextCol, ne->PatchAt(0, lastRow), CLODCell::kNextRowPrevCol);
  if (same(sw)) link(PatchAt(0, lastRow), CLODCell::kNextRowPrevCol, sw->PatchAt(last, 0), CLODCell::kPrevRowNextCol);
  if (same(se)) link(PatchAt(last, lastRow), CLODCell::kNextRowNextCol, se->PatchAt(0, 0), CLODCell::kPrevRowPrevCol);
}

int CLODMap::NodeIndex(int c0, int r0, int c1, int r1) const {
  // A node is keyed by its doubled centre (c0+c1, r0+r1) in an array 2·columns+1 wide, so each
  // node of a square power-of-two tree gets its own byte. With 4 columns the root (0,0,4,4) is 4 +
  // 4·9 = 40, and the quadrant (2,0,4,2) is 6 + 2·9 = 24.
  return (c0 + c1) + (r0 + r1) * (2 * static_cast<int>(columns) + 1);
}

BYTE CLODMap::NodeByte(int c0, int r0, int c1, int r1) const {
  const int i = NodeIndex(c0, r0, c1, r1);
  // Indices out of range read as 0, the empty node.
  return i >= 0 && i < static_cast<int>(quadtree.size()) ? quadtree[i] : 0;
}

bool CLODMap::AnyPatch(int c0, int r0, int c1, int r1) const {
  for (int r = r0; r < r1; ++r)
    for (int c = c0; c < c1; ++c)
      if (patchGrid[static_cast<size_t>(r) * columns + c] >= 0) return true;
  return false;
}

void CLODMap::FillNode(int c0, int r0, int c1, int r1) {
  const bool any = AnyPatch(c0, r0, c1, r1);
  quadtree[NodeIndex(c0, r0, c1, r1)] = any ? kLODNodeFresh : 0;
  // Nodes with no patch under them are not descended, and recursion stops at single-patch nodes.
  if (!any || r1 == r0 + 1) return;
  const int cm = (c0 + c1) / 2, rm = (r0 + r1) / 2;
  FillNode(c0, r0, cm, rm);
  FillNode(cm, r0, c1, rm);
  FillNode(c0, rm, cm, r1);
  FillNode(cm, rm, c1, r1);
}

BOOL CLODMap::BuildQuadtree() {
  if (columns == 0 || columns != rows) return FALSE;
  // The array is (2·rows+1)(2·columns+1) bytes, which covers every doubled centre; the corner
  // caches are reset along with it.
  quadtree.assign(static_cast<size_t>(2 * rows + 1) * (2 * columns + 1), 0);
  FillNode(0, 0, static_cast<int>(columns), static_cast<int>(rows));
  cornerStates.assign(static_cast<size_t>(cornerColumns) * cornerRows, SLODCornerState{});
  return TRUE;
}

// Computes the outcodes of corner (a, b) at the cell's lowest and highest heights, cached for the
// frame through flag bit 1, which UpdateVisibility clears. A bit is set for each clip plane the
// point lies inside: clip (0.5, 2, 0.3, 1) gives 1+2+8+16+32 = 59, missing bit 4 because y > w.
const SLODCornerState& CLODMap::CornerCodes(int a, int b, const CCustomMatrix44& m) {
  SLODCornerState& state = cornerStates[static_cast<size_t>(b) * cornerColumns + a];
  if (state.flags & 1) return state;
  auto code = [&](float y) {
    const float p[4] = {originX + patchSizeX * a, y, originZ + patchSizeZ * b, 1.0f};
    float clip[4];
    for (int i = 0; i < 4; ++i) {
      clip[i] = m.m[i * 4 + 0] * p[0] + m.m[i * 4 + 1] * p[1] + m.m[i * 4 + 2] * p[2] + m.m[i * 4 + 3] * p[3];
    }
    const float x = clip[0], yy = clip[1], z = clip[2], w = clip[3];
    BYTE c = 0;
    if (x <= w) c |= 1;
    if (x >= -w) c |= 2;
    if (yy <= w) c |= 4;
    if (yy >= -w) c |= 8;
    if (z <= w) c |= 16;
    if (z >= -w) c |= 32;
    return c;
  };
  // While the terrain draws mirrored the box also reaches down to minus the
  // highest height, so that the mirror image is not culled.
  const bool mirrored = m_params && m_params->mirrored;
  state.lowCode = code(mirrored ? std::min(lowestHeight, -highestHeight) : lowestHeight);
  state.highCode = code(highestHeight);
  state.flags |= 1;
  return state;
}

void CLODMap::VisitNode(int c0, int r0, int c1, int r1, BYTE f, const CCustomMatrix44& m) {
  const int index = NodeIndex(c0, r0, c1, r1);
  const BYTE b = quadtree[index];
  if (b == 0) return;
  // Only a node whose parent was crossing tests its own corners; an inside or outside state passes
  // down unchanged.
  if (f & kLODNodeCrossing) {
    const SLODCornerState* corner[4] = {&CornerCodes(c0, r0, m), &CornerCodes(c1, r0, m), &CornerCodes(c0, r1, m),
                                        &CornerCodes(c1, r1, m)};
    BYTE all = 0x3F, any = 0;
    for (const SLODCornerState* c : corner) {
      all &= c->lowCode & c->highCode;
      any |= c->lowCode | c->highCode;
    }
    // ANDing the codes leaves a plane's bit set only when every corner at both heights is inside
    // that plane, so all six bits mean fully inside.
    if (all == 0x3F) {
      f = static_cast<BYTE>((f & 0x78) | kLODNodeInside);
    } else if ((any & 0x3F) != 0x3F) {  // some plane has every corner outside
      f = static_cast<BYTE>((f & 0x78) | kLODNodeOutside);
    } else {
      f = static_cast<BYTE>((f & 0x78) | kLODNodeCrossing);
    }
  }
  // Bit 0x20 of f is stored as 0x10 along with the state bits; the root call's 0x24 uses this.
  const BYTE s = (f & 0x20) ? static_cast<BYTE>((f & 7) | 0x10) : f;
  quadtree[index] = s;
  // A node that is not crossing, carries no 0x20, and keeps its old byte stops here, so subtrees
  // whose inside or outside state is unchanged are not revisited.
  if (!(s & kLODNodeCrossing) && !(s & 0x20) && s == b) return;
  if (r1 == r0 + 1) {
    // At a single patch the state becomes the patch's visible flag, and only an outside state
    // hides it.
    if (CLODCell* p = PatchAt(c0, r0)) p->visible = (s & kLODNodeOutside) ? 0 : 1;
    return;
  }
  const int cm = (c0 + c1) / 2, rm = (r0 + r1) / 2;
  VisitNode(c0, r0, cm, rm, s, m);
  VisitNode(cm, r0, c1, rm, s, m);
  VisitNode(c0, rm, cm, r1, s, m);
  VisitNode(cm, rm, c1, r1, s, m);
}

void CLODMap::UpdateVisibility(const CCustomMatrix44& m) {
  if (quadtree.empty() || cornerStates.empty()) return;
  // The corner caches are invalidated on every call because the matrix can change between calls.
  for (SLODCornerState& state : cornerStates) state.flags = 0;
  VisitNode(0, 0, static_cast<int>(columns), static_cast<int>(rows), 0x24, m);
}

// Every patch selects its level even after another one fails, and the result is FALSE if any of
// them failed.
BOOL CLODMap::UpdateLOD(const float eye[3], STerrainVertexPool& pool) {
  BOOL result = TRUE;
  if (!m_params || m_params->maxlod == 0) return result;  // coarse patches only: no pool vertices
  const DWORD count = static_cast<DWORD>(cornerVertices.size());
  for (CLODCell& p : patches) {
    if (!p.SelectLevel(eye, pool, cornerVertices.data(), count)) result = FALSE;
  }
  return result;
}

// With LOD on, each visible patch that has pool vertices gets its morphs, stitch mask and
// displayed heights in that order before it is bucketed. With maxlod 0, every visible patch is
// bucketed, and the shared corners are lowered only if at least one patch is visible.
void CLODMap::PrepareDraw(STerrainVertexPool& pool, const float eye[3]) {
  if (!renderer || !m_params) return;
  renderer->Clear();
  if (m_params->maxlod > 0) {
    for (CLODCell& p : patches) {
      if (!p.visible || !p.HasVertices()) continue;
      p.ApplyMorphs(pool);
      p.UpdateStitchMask();
      p.UpdateDisplayedHeights(pool, eye);
      renderer->AddPatch(&p);
    }
    return;
  }
  bool any = false;
  for (CLODCell& p : patches) {
    if (!p.visible) continue;
    renderer->AddPatch(&p);
    any = true;
  }
  if (!any) return;
  // Only displayed is lowered; y keeps the true height that GetHeight and PatchHit read.
  for (STerrainVertex& v : cornerVertices) v.displayed = v.y - HorizonDrop(*m_params, v, eye);
}

BOOL CLODMap::GetHeight(float x, float z, float* height, const STerrainVertexPool& pool) const {
  if (columns == 0 || !Contains(x, z)) return FALSE;
  const int cols = static_cast<int>(columns), rws = static_cast<int>(rows);
  // Clamping maps a point on the far edge, which Contains allows, into the last patch. With 8
  // columns of 64 from originX 0, x = 512 gives 8, which is clamped to 7.
  const int col = std::clamp(static_cast<int>((x - originX) / patchSizeX), 0, cols - 1);
  const int row = std::clamp(static_cast<int>((z - originZ) / patchSizeZ), 0, rws - 1);
  const CLODCell* p = PatchAt(col, row);
  if (!p || !p->palette) return FALSE;
  const float fx = x - (originX + patchSizeX * col);
  const float fz = z - (originZ + patchSizeZ * row);
  // A patch with level > 0 and pool vertices is sampled on its own s×s grid; otherwise the whole
  // patch is one quad of its four corners. At level 2 with patch size 64, sx is 16, so fx = 40
  // gives c = 2 and tx = 0.5.
  const bool grid = p->level > 0 && p->HasVertices();
  const int n = grid ? p->Size() : 1;
  const float sx = patchSizeX / n, sz = patchSizeZ / n;
  // Clamped to the last quad: a point on the far edge would read past the row.
  const int c = std::clamp(static_cast<int>(fx / sx), 0, n - 1);
  const int r = std::clamp(static_cast<int>(fz / sz), 0, n - 1);
  const float tx = std::clamp((fx - sx * c) / sx, 0.0f, 1.0f);
  const float tz = std::clamp((fz - sz * r) / sz, 0.0f, 1.0f);
  float h[4];
  if (grid) {
    const DWORD idx[4] = {p->Vertex(r, c), p->Vertex(r, c + 1), p->Vertex(r + 1, c), p->Vertex(r + 1, c + 1)};
    for (int k = 0; k < 4; ++k) {
      // Any index beyond the pool's capacity fails the query instead of being read.
      if (idx[k] >= pool.Capacity()) return FALSE;
      h[k] = pool[idx[k]].y;
    }
  } else {
    for (int k = 0; k < 4; ++k) {
      if (p->corners[k] >= cornerVertices.size()) return FALSE;
      h[k] = cornerVertices[p->corners[k]].y;
    }
  }
  *height = SplitQuadHeight(h[0], h[1], h[2], h[3], p->diagonal, tx, tz);
  return TRUE;
}

bool CLODMap::PatchHit(STerrainHit* hit, const STerrainVertexPool& pool, const STerrainSegment& segment, int col,
                       int row) const {
  const CLODCell* p = PatchAt(col, row);
  if (!p) return false;
  // Patches with pool vertices test their own grid. Others are split into the same two triangles
  // that GetHeight's split uses for the same diagonal flag.
  if (p->HasVertices()) return p->IntersectSegment(hit, pool, segment) != 0;
  D3DXVECTOR3 v[4];
  for (int k = 0; k < 4; ++k) {
    if (p->corners[k] >= cornerVertices.size()) return false;
    const STerrainVertex& c = cornerVertices[p->corners[k]];
    v[k] = D3DXVECTOR3(c.x, c.y, c.z);
  }
  const STerrainTriangle t0 = p->diagonal ? STerrainTriangle{v[0], v[2], v[1]} : STerrainTriangle{v[0], v[3], v[1]};
  const STerrainTriangle t1 = p->diagonal ? STerrainTriangle{v[1], v[2], v[3]} : STerrainTriangle{v[0], v[2], v[3]};
  return t0.IntersectSegment(segment, hit) || t1.IntersectSegment(segment, hit);
}

// Walks the non-empty nodes depth first, pruned by each node's box, which spans the cell's lowest
// to highest height. Children are tried nearest-corner first by horizontal distance from
// segment.start, and the walk returns at the first patch hit in that order.
BOOL CLODMap::WalkNode(STerrainHit* hit, const STerrainVertexPool& pool, const STerrainSegment& segment, int c0, int r0,
                       int c1, int r1) const {
  if (NodeByte(c0, r0, c1, r1) == 0) return FALSE;
  if (r1 == r0 + 1) return PatchHit(hit, pool, segment, c0, r0) ? TRUE : FALSE;
  const STerrainBox box =
      STerrainBox::FromMinMax(D3DXVECTOR3(originX + c0 * patchSizeX, lowestHeight, originZ + r0 * patchSizeZ),
                              D3DXVECTOR3(originX + c1 * patchSizeX, highestHeight, originZ + r1 * patchSizeZ));
  if (!box.IntersectsSegment(segment)) return FALSE;
  const int cm = (c0 + c1) / 2, rm = (r0 + r1) / 2;
  const int quadrant[4][4] = {{c0, r0, cm, rm}, {cm, r0, c1, rm}, {c0, rm, cm, r1}, {cm, rm, c1, r1}};
  // Each quadrant is ranked by the parent corner it touches; stable_sort keeps the quadrant order
  // when distances tie.
  const int outer[4][2] = {{c0, r0}, {c1, r0}, {c0, r1}, {c1, r1}};
  std::array<std::pair<float, int>, 4> order;
  for (int q = 0; q < 4; ++q) {
    const float dx = segment.start.x - (originX + outer[q][0] * patchSizeX);
    const float dz = segment.start.z - (originZ + outer[q][1] * patchSizeZ);
    order[q] = {dx * dx + dz * dz, q};
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& entry : order) {
    const int* q = quadrant[entry.second];
    if (WalkNode(hit, pool, segment, q[0], q[1], q[2], q[3])) return TRUE;
  }
  return FALSE;
}

BOOL CLODMap::IntersectSegment(STerrainHit* hit, const STerrainVertexPool& pool, const STerrainSegment& segment) const {
  if (!hit || quadtree.empty()) return FALSE;
  // Kind 1 marks a terrain hit, and it is set even when nothing is hit.
  hit->kind = 1;
  return WalkNode(hit, pool, segment, 0, 0, static_cast<int>(columns), static_cast<int>(rows));
}

// Origin, corner vertices and patches shift together. The quadtree and patch indices are relative,
// and the corner codes are recomputed on the next UpdateVisibility.
void CLODMap::Move(float dx, float dz) {
  originX += dx;
  originZ += dz;
  for (STerrainVertex& v : cornerVertices) {
    v.x += dx;
    v.z += dz;
  }
  for (CLODCell& p : patches) p.Move(dx, dz);
}

void CLODMap::CollectPatchesNear(const D3DXVECTOR3& point, float radius, std::vector<CLODCell*>* list) {
  if (!list) return;
  // Only the patch centre is tested, in x and z, and it must lie strictly inside the radius.
  const float r2 = radius * radius;
  for (CLODCell& p : patches) {
    const float dx = p.centre.x - point.x, dz = p.centre.z - point.z;
    if (dx * dx + dz * dz < r2) list->push_back(&p);
  }
}

int CLODMap::CollectCoastSegments(std::vector<SLODSegment>* list, float waterLevel,
                                  const STerrainVertexPool& pool) const {
  if (!m_params) return 0;
  int count = 0;
  for (const CLODCell& p : patches) {
    // With LOD on the coast is traced on pool vertices, otherwise on the shared corners; the
    // result is the sum of what the patches report.
    if (m_params->maxlod > 0) {
      count += p.GetCoastSegments(list, waterLevel, pool.Data(), pool.Capacity());
    } else {
      count += p.GetCoastSegments(list, waterLevel, cornerVertices.data(), static_cast<DWORD>(cornerVertices.size()));
    }
  }
  return count;
}

void CLODMap::CutLinksToOtherCells() {
  // A link leaves the cell when it points outside our patch array.
  const CLODCell* first = patches.data();
  const CLODCell* end = patches.data() + patches.size();
  for (CLODCell& p : patches) {
    for (int k = 0; k < 8; ++k) {
      CLODCell* n = p.neighbours[k];
      if (!n || (n >= first && n < end)) continue;
      // Every back pointer in the neighbour that names this patch is cleared, whichever slot holds
      // it.
      for (CLODCell*& back : n->neighbours) {
        if (back == &p) back = nullptr;
      }
      p.neighbours[k] = nullptr;
    }
  }
}

void CLODMap::Unload(STerrainVertexPool& pool) {
  const int maxlod = m_params ? m_params->maxlod : 0;
  // Coarsened without the neighbour test: a finer neighbour in a cell that
  // stays keeps the border vertices it uses (Coarsen leaves them).
  for (int pass = 0; pass < maxlod; ++pass) {
    // Pass 0 coarsens the patches at maxlod, pass 1 those now at maxlod - 1, and so on. With
    // maxlod 3 the passes visit levels 3, 2 and 1, so patches step down together.
    for (CLODCell& p : patches) {
      if (p.level == maxlod - pass && p.HasVertices()) p.Coarsen(pool);
    }
  }
  for (CLODCell& p : patches) {
    while (p.level > 0 && p.HasVertices()) p.Coarsen(pool);
    if (p.HasVertices()) p.ReleaseCorners(pool);
  }
  // Links are cut before Empty clears the patch array, because cutting them needs the patch
  // addresses.
  CutLinksToOtherCells();
  Empty();
}

// ---------------------------------------------------------------- product cell

CQSLODMap::CQSLODMap(const SLODTerrainParams* params, std::unique_ptr<ILODLandmarkList> landmarks)
    : CLODMap(params), m_landmarks(std::move(landmarks)) {}

CQSLODMap::~CQSLODMap() {
  ReleaseGridMesh();
}

// Where both the terrain and a landmark give a height, the higher one wins; either one alone is
// enough.
BOOL CQSLODMap::GetHeight(float x, float z, float* height, const STerrainVertexPool& pool) const {
  float own = 0.0f, landmark = 0.0f;
  const bool hasOwn = CLODMap::GetHeight(x, z, &own, pool) != 0;
  const bool hasLandmark = m_landmarks && m_landmarks->GetHeight(x, z, &landmark);
  if (hasOwn && hasLandmark) {
    *height = std::max(own, landmark);
  } else if (hasOwn) {
    *height = own;
  } else if (hasLandmark) {
    *height = landmark;
  } else {
    return FALSE;
  }
  return TRUE;
}

BOOL CQSLODMap::IntersectSegment(STerrainHit* hit, const STerrainVertexPool& pool,
                                 const STerrainSegment& segment) const {
  if (!hit) return FALSE;
  STerrainHit own, landmark;
  const bool hasOwn = CLODMap::IntersectSegment(&own, pool, segment) != 0;
  const bool hasLandmark = m_landmarks && m_landmarks->RayCast(&landmark, segment);
  auto d2 = [&](const STerrainHit& h) {
    const D3DXVECTOR3 d = h.point - segment.start;
    return lodgeom::Dot(d, d);
  };
  // The hit nearer segment.start wins, and the landmark wins a tie.
  if (hasOwn && hasLandmark) {
    *hit = d2(landmark) <= d2(own) ? landmark : own;
  } else if (hasOwn) {
    *hit = own;
  } else if (hasLandmark) {
    *hit = landmark;
  } else {
    return FALSE;
  }
  return TRUE;
}

void CQSLODMap::Move(float dx, float dz) {
  CLODMap::Move(dx, dz);
  if (m_landmarks) m_landmarks->Move(dx, dz);
  // The mesh is in world units too; one left at the old place would draw
  // the cell's sea shadow where the cell no longer is.
  if (HasGridMesh() && !WriteGridVertices()) ReleaseGridMesh();
}

// Each corner record is read as a float scaled by 100. A null pointer just clears the heights and
// succeeds, and a count that does not match the corner grid fails. Without a device the heights
// are kept, and OnResetDevice builds the mesh later.
BOOL CQSLODMap::SetCornerHeights(CDX3DDevice* device, const BYTE* cornerRecords, size_t count) {
  ReleaseGridMesh();
  m_cornerHeights.clear();
  if (!cornerRecords) return TRUE;
  if (count == 0 || count != static_cast<size_t>(cornerColumns) * cornerRows) return FALSE;
  m_cornerHeights.resize(count);
  for (size_t i = 0; i < count; ++i) {
    m_cornerHeights[i] = LoadLeF32(cornerRecords + i * kLODCornerRecordSize) * 100.0f;
  }
  return device ? BuildGridMesh(device) : TRUE;
}

void CQSLODMap::ReleaseGridMesh() {
  if (m_gridVertices) m_gridVertices->Release();
  if (m_gridIndices) m_gridIndices->Release();
  m_gridVertices = nullptr;
  m_gridIndices = nullptr;
}

// Corners are written row by row as x, y, z, so corner (2, 1) is vertex 1·cornerColumns + 2. The
// positions come from the origin and patch size, so the vertices follow Move.
BOOL CQSLODMap::WriteGridVertices() {
  const DWORD count = GridVertexCount();
  if (!m_gridVertices || m_cornerHeights.size() != count) return FALSE;
  void* bits = nullptr;
  if (FAILED(m_gridVertices->Lock(0, 0, &bits, 0)) || bits == nullptr) return FALSE;
  float* out = static_cast<float*>(bits);
  for (DWORD j = 0; j < cornerRows; ++j) {
    for (DWORD i = 0; i < cornerColumns; ++i) {
      *out++ = originX + patchSizeX * static_cast<float>(i);
      *out++ = m_cornerHeights[static_cast<size_t>(j) * cornerColumns + i];
      *out++ = originZ + patchSizeZ * static_cast<float>(j);
    }
  }
  m_gridVertices->Unlock();
  return TRUE;
}

BOOL CQSLODMap::BuildGridMesh(CDX3DDevice* device) {
  ReleaseGridMesh();
  if (m_cornerHeights.empty()) return TRUE;
  if (!device || columns == 0 || rows == 0 || m_cornerHeights.size() != GridVertexCount()) return FALSE;
  // 16-bit indices address at most 65536 corners.
  if (GridVertexCount() > 0x10000u) return FALSE;
  // Default-pool buffers do not survive a lost device, which is why OnLostDevice releases them and
  // OnResetDevice rebuilds them.
  m_gridVertices = device->CreateVertexBuffer(GridVertexCount() * kLODGridVertexStride, D3DUSAGE_WRITEONLY,
                                              kLODGridVertexFVF, D3DPOOL_DEFAULT);
  m_gridIndices =
      device->CreateIndexBuffer(GridIndexCount() * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT);
  if (!m_gridVertices || !m_gridIndices || !WriteGridVertices()) {
    ReleaseGridMesh();
    return FALSE;
  }
  void* bits = nullptr;
  if (FAILED(m_gridIndices->Lock(0, 0, &bits, 0)) || bits == nullptr) {
    ReleaseGridMesh();
    return FALSE;
  }
  // One strip: row band 0 left to right, band 1 right to left, and so on;
  // each turn repeats the band's end corner (a degenerate triangle).
  WORD* out = static_cast<WORD*>(bits);
  const DWORD w = cornerColumns;
  auto at = [w](DWORD i, DWORD j) { return static_cast<WORD>(j * w + i); };
  *out++ = 0;
  for (DWORD r = 0; r < rows; ++r) {
    if (r % 2 == 0) {
      *out++ = at(0, r + 1);
      for (DWORD i = 1; i <= columns; ++i) {
        *out++ = at(i, r);
        *out++ = at(i, r + 1);
      }
    } else {
      *out++ = at(columns, r + 1);
      for (DWORD i = columns; i-- > 0;) {
        *out++ = at(i, r);
        *out++ = at(i, r + 1);
      }
    }
  }
  m_gridIndices->Unlock();
  return TRUE;
}

BOOL CQSLODMap::DrawGridMesh(CDX3DDevice* device) const {
  if (!device || !HasGridMesh()) return FALSE;
  device->SetFVF(kLODGridVertexFVF);
  if (!device->SetStreamSource(0, m_gridVertices, kLODGridVertexStride) || !device->SetIndices(m_gridIndices)) {
    return FALSE;
  }
  // The FVF, stream and indices are set just before the draw, since other draws on the device can
  // change them.
  return device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, GridVertexCount(), 0, GridTriangleCount());
}

void CQSLODMap::OnLostDevice(CDX3DDevice*) {
  ReleaseGridMesh();
}

BOOL CQSLODMap::OnResetDevice(CDX3DDevice* device) {
  return BuildGridMesh(device);
}

void CQSLODMap::ReleaseDeviceObjects(CDX3DDevice*) {
  ReleaseGridMesh();
}
