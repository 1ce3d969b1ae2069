// Vertex and index output, coastlines and segment queries of a patch.
#include <algorithm>
#include <array>

#include "land/LODCell.h"

namespace {

// Copies one terrain vertex into the output layout. The output height comes from `displayed`, not
// `y`. Alpha and texture coordinates come from the caller, so the base and layer passes share
// positions, normals and colour.
void WriteVertex(SLODOutputVertex* out, const STerrainVertex& v, BYTE alpha, const D3DXVECTOR2& uv) {
  out->x = v.x;
  out->y = v.displayed;
  out->z = v.z;
  out->nx = v.nx;
  out->ny = v.ny;
  out->nz = v.nz;
  out->blue = v.blue;
  out->green = v.green;
  out->red = v.red;
  out->alpha = alpha;
  out->u = uv.x;
  out->v = uv.y;
}

// Appends triangles of a patch of size s; indices relative to `base`.
class CIndexEmitter {
 public:
  CIndexEmitter(WORD* out, WORD base, int s, BYTE diagonal) : m_out(out), m_base(base), m_s(s), m_diag(diagonal) {}
  int Count() const { return m_count; }
  // Row-major vertex number in the (s + 1) x (s + 1) patch grid: with s = 4, V(2, 3) = 2 * 5 + 3 =
  // 13.
  int V(int r, int c) const { return r * (m_s + 1) + c; }
  // Writes three indices offset by the base and advances the count by 3, so Count() is an index
  // count, not a triangle count. The buffer must have room for every index the chosen pattern
  // emits.
  void Tri(int a, int b, int c) {
    m_out[m_count++] = static_cast<WORD>(m_base + a);
    m_out[m_count++] = static_cast<WORD>(m_base + b);
    m_out[m_count++] = static_cast<WORD>(m_base + c);
  }
  // Two triangles per cell over rows r0..r1-1 and columns c0..c1-1. A nonzero diagonal cuts each
  // cell from (r, c + 1) to (r + 1, c); zero cuts it from (r, c) to (r + 1, c + 1). A full 4 x 4
  // patch gives 32 triangles, 96 indices.
  void Grid(int r0, int c0, int r1, int c1) {
    for (int r = r0; r < r1; ++r) {
      for (int c = c0; c < c1; ++c) {
        if (m_diag) {
          Tri(V(r, c), V(r + 1, c), V(r, c + 1));
          Tri(V(r, c + 1), V(r + 1, c), V(r + 1, c + 1));
        } else {
          Tri(V(r, c), V(r + 1, c + 1), V(r, c + 1));
          Tri(V(r, c), V(r + 1, c), V(r + 1, c + 1));
        }
      }
    }
  }
  // Each step covers two cells of rows 0..1 and uses only vertices k and k + 2 of row 0, skipping
  // k + 1, so that edge is drawn with half its vertices; three triangles per step. The step reads
  // column k + 2, so c1 - c0 must be even.
  void FanPrevRow(int c0, int c1) {
    for (int k = c0; k < c1; k += 2) {
      Tri(V(0, k), V(1, k), V(1, k + 1));
      Tri(V(0, k), V(1, k + 1), V(0, k + 2));
      Tri(V(0, k + 2), V(1, k + 1), V(1, k + 2));
    }
  }
  // Same pattern on row s, skipping its odd vertices while row s - 1 keeps every vertex.
  void FanNextRow(int c0, int c1) {
    const int s = m_s;
    for (int k = c0; k < c1; k += 2) {
      Tri(V(s - 1, k), V(s, k), V(s - 1, k + 1));
      Tri(V(s - 1, k + 1), V(s, k), V(s, k + 2));
      Tri(V(s - 1, k + 1), V(s, k + 2), V(s - 1, k + 2));
    }
  }
  // Same pattern down column 0, with column 1 at full detail.
  void FanPrevCol(int r0, int r1) {
    for (int k = r0; k < r1; k += 2) {
      Tri(V(k, 0), V(k + 1, 1), V(k, 1));
      Tri(V(k, 0), V(k + 2, 0), V(k + 1, 1));
      Tri(V(k + 1, 1), V(k + 2, 0), V(k + 2, 1));
    }
  }
  // Same pattern down column s, with column s - 1 at full detail.
  void FanNextCol(int r0, int r1) {
    const int s = m_s;
    for (int k = r0; k < r1; k += 2) {
      Tri(V(k, s - 1), V(k + 1, s - 1), V(k, s));
      Tri(V(k, s), V(k + 1, s - 1), V(k + 2, s));
      Tri(V(k + 1, s - 1), V(k + 2, s - 1), V(k + 2, s));
    }
  }
  // Corner piece where row 0 and column 0 are both halved: covers cells (0, 0), (0, 1) and (1, 0)
  // using only vertices 0 and 2 along both outer edges. Grid from (1, 1) fills the rest, which is
  // why the fans after it start at 2.
  void C00() {
    Tri(V(0, 0), V(1, 1), V(0, 2));
    Tri(V(0, 2), V(1, 1), V(1, 2));
    Tri(V(0, 0), V(2, 0), V(1, 1));
    Tri(V(1, 1), V(2, 0), V(2, 1));
  }
  // The same corner piece where row 0 meets column s: cells (0, s - 2), (0, s - 1) and (1, s - 1).
  void C0S() {
    const int s = m_s;
    Tri(V(0, s - 2), V(1, s - 2), V(1, s - 1));
    Tri(V(0, s - 2), V(1, s - 1), V(0, s));
    Tri(V(0, s), V(1, s - 1), V(2, s));
    Tri(V(1, s - 1), V(2, s - 1), V(2, s));
  }
  // Corner piece where row s meets column 0: cells (s - 2, 0), (s - 1, 0) and (s - 1, 1).
  void CS0() {
    const int s = m_s;
    Tri(V(s - 2, 0), V(s - 1, 1), V(s - 2, 1));
    Tri(V(s - 2, 0), V(s, 0), V(s - 1, 1));
    Tri(V(s - 1, 1), V(s, 0), V(s, 2));
    Tri(V(s - 1, 1), V(s, 2), V(s - 1, 2));
  }
  // Corner piece where row s meets column s: cells (s - 2, s - 1), (s - 1, s - 2) and (s - 1, s -
  // 1).
  void CSS() {
    const int s = m_s;
    Tri(V(s - 2, s - 1), V(s - 1, s - 1), V(s - 2, s));
    Tri(V(s - 2, s), V(s - 1, s - 1), V(s, s));
    Tri(V(s - 1, s - 2), V(s, s - 2), V(s - 1, s - 1));
    Tri(V(s - 1, s - 1), V(s, s - 2), V(s, s));
  }

 private:
  WORD* m_out;
  WORD m_base;
  int m_s;
  BYTE m_diag;
  int m_count = 0;
};

}  // namespace

// One output vertex per patch vertex, in the patch's order, fully opaque. A vertex past the end of
// `uv` gets (0, 0). Returns the count written, which the caller's buffer must hold.
int CLODCell::WriteBaseVertices(SLODOutputVertex* out, const STerrainVertexPool& pool) const {
  const int count = static_cast<int>(vertices.size());
  for (int i = 0; i < count; ++i) {
    const D3DXVECTOR2 t = i < static_cast<int>(uv.size()) ? uv[i] : D3DXVECTOR2(0.0f, 0.0f);
    WriteVertex(out + i, pool[vertices[i]], 255, t);
  }
  return count;
}

// Same positions and order as the base pass, with the layer's own alpha and texture coordinates.
// An out-of-range layer writes nothing and returns 0.
int CLODCell::WriteLayerVertices(int k, SLODOutputVertex* out, const STerrainVertexPool& pool) const {
  if (k < 0 || k >= static_cast<int>(layers.size())) return 0;
  const SLODPatchLayer& layer = layers[k];
  const int count = static_cast<int>(vertices.size());
  for (int i = 0; i < count; ++i) {
    float alpha = i < static_cast<int>(layer.alpha.size()) ? layer.alpha[i] : 0.0f;
    // Only patches above level 0 morph: alpha moves by alphaChange scaled by morphFactor. For
    // example, 200 + (-100) * 0.5 = 150, while a factor of -3 gives 500, which is clamped to 255
    // below.
    if (level > 0 && i < static_cast<int>(layer.alphaChange.size())) alpha += layer.alphaChange[i] * morphFactor;
    // A patch waiting to coarsen far from the eye has a factor far below 0:
    // the alpha is kept in the byte's range before it is truncated.
    const int a = alpha > 0.0f ? static_cast<int>(std::min(alpha, 255.0f)) : 0;
    const D3DXVECTOR2 t = i < static_cast<int>(layer.uv.size()) ? layer.uv[i] : D3DXVECTOR2(0.0f, 0.0f);
    WriteVertex(out + i, pool[vertices[i]], static_cast<BYTE>(a), t);
  }
  return count;
}

// Emits the triangle list for the current stitchMask and returns the index count. Bit 1 halves row
// 0, bit 2 column 0, bit 4 column s and bit 8 row s. Fans and corner pieces replace the border
// cells on halved sides, and Grid fills the interior. Mask 3 with s = 4: C00 gives 4 triangles,
// each fan one step of 3, Grid the 3 x 3 block of 18, 84 indices in all.
int CLODCell::WriteIndices(WORD* out, WORD base) const {
  const int s = Size();
  CIndexEmitter e(out, base, s, diagonal);
  // At level 1 the masks with three or four bits set (7, 11, 13, 14, 15) take fixed triangles from
  // this table instead. Entries are vertex numbers in V's row-major order, relative to base.
  if (level == 1 && (stitchMask == 7 || stitchMask == 11 || stitchMask == 13 || stitchMask == 14 || stitchMask == 15)) {
    static const int kLevelOne[16][15] = {{},
                                          {},
                                          {},
                                          {},
                                          {},
                                          {},
                                          {},
                                          {0, 6, 4, 0, 4, 2, 2, 4, 8, 4, 6, 7, 4, 7, 8},
                                          {},
                                          {},
                                          {},
                                          {0, 6, 4, 0, 4, 2, 2, 4, 5, 4, 6, 8, 4, 8, 5},
                                          {},
                                          {0, 3, 4, 0, 4, 2, 2, 4, 8, 3, 6, 4, 4, 6, 8},
                                          {0, 4, 1, 1, 4, 2, 0, 6, 4, 2, 4, 8, 4, 6, 8},
                                          {0, 4, 2, 0, 6, 4, 2, 4, 8, 4, 6, 8, 0, 0, 0}};
    // Mask 15 uses four triangles and its last three entries are padding; the other four masks use
    // all five.
    const int triangles = stitchMask == 15 ? 4 : 5;
    for (int t = 0; t < triangles; ++t) {
      e.Tri(kLevelOne[stitchMask][t * 3], kLevelOne[stitchMask][t * 3 + 1], kLevelOne[stitchMask][t * 3 + 2]);
    }
    return e.Count();
  }
  // The default case serves mask 15 and any value not listed.
  switch (stitchMask) {
    case 0:
      e.Grid(0, 0, s, s);
      break;
    case 1:
      e.FanPrevRow(0, s);
      e.Grid(1, 0, s, s);
      break;
    case 2:
      e.FanPrevCol(0, s);
      e.Grid(0, 1, s, s);
      break;
    case 3:
      e.C00();
      e.FanPrevRow(2, s);
      e.FanPrevCol(2, s);
      e.Grid(1, 1, s, s);
      break;
    case 4:
      e.Grid(0, 0, s, s - 1);
      e.FanNextCol(0, s);
      break;
    case 5:
      e.FanPrevRow(0, s - 2);
      e.C0S();
      e.FanNextCol(2, s);
      e.Grid(1, 0, s, s - 1);
      break;
    case 6:
      e.FanPrevCol(0, s);
      e.Grid(0, 1, s, s - 1);
      e.FanNextCol(0, s);
      break;
    case 7:
      e.C00();
      e.FanPrevRow(2, s - 2);
      e.C0S();
      e.FanPrevCol(2, s);
      e.Grid(1, 1, s, s - 1);
      e.FanNextCol(2, s);
      break;
    case 8:
      e.Grid(0, 0, s - 1, s);
      e.FanNextRow(0, s);
      break;
    case 9:
      e.FanPrevRow(0, s);
      e.Grid(1, 0, s - 1, s);
      e.FanNextRow(0, s);
      break;
    case 10:
      e.FanPrevCol(0, s - 2);
      e.CS0();
      e.Grid(0, 1, s - 1, s);
      e.FanNextRow(2, s);
      break;
    case 11:
      e.C00();
      e.FanPrevRow(2, s);
      e.FanPrevCol(2, s - 2);
      e.CS0();
      e.Grid(1, 1, s - 1, s);
      e.FanNextRow(2, s);
      break;
    case 12:
      e.Grid(0, 0, s - 1, s - 1);
      e.FanNextCol(0, s - 2);
      e.FanNextRow(0, s - 2);
      e.CSS();
      break;
    case 13:
      e.FanPrevRow(0, s - 2);
      e.C0S();
      e.Grid(1, 0, s - 1, s - 1);
      e.FanNextCol(2, s - 2);
      e.FanNextRow(0, s - 2);
      e.CSS();
      break;
    case 14:
      e.FanPrevCol(0, s - 2);
      e.CS0();
      e.Grid(0, 1, s - 1, s - 1);
      e.FanNextCol(0, s - 2);
      e.FanNextRow(2, s - 2);
      e.CSS();
      break;
    default:
      e.C00();
      e.FanPrevRow(2, s - 2);
      e.C0S();
      e.FanPrevCol(2, s - 2);
      e.CS0();
      e.Grid(1, 1, s - 1, s - 1);
      e.FanNextCol(2, s - 2);
      e.FanNextRow(2, s - 2);
      e.CSS();
      break;
  }
  return e.Count();
}

namespace {
// The six indices of a one-cell quad over corners base..base+3 in the order (0, 0), (0, 1), (1,
// 0), (1, 1), split on the same diagonal as Grid. Nonzero gives {0, 2, 1} and {1, 2, 3}; zero
// gives {0, 3, 1} and {0, 2, 3}.
void CoarseIndices(WORD out[6], WORD base, BYTE diagonal) {
  const WORD b = base;
  const WORD flag1[6] = {b,
                         static_cast<WORD>(b + 2),
                         static_cast<WORD>(b + 1),
                         static_cast<WORD>(b + 1),
                         static_cast<WORD>(b + 2),
                         static_cast<WORD>(b + 3)};
  const WORD flag0[6] = {b, static_cast<WORD>(b + 3), static_cast<WORD>(b + 1),
                         b, static_cast<WORD>(b + 2), static_cast<WORD>(b + 3)};
  std::copy(diagonal ? flag1 : flag0, (diagonal ? flag1 : flag0) + 6, out);
}
}  // namespace

// Draws the patch as a single quad from its four corner vertices: four vertices and six indices. A
// corner index not below cornerCount writes a default-constructed vertex rather than reading the
// array.
void CLODCell::WriteCoarseQuad(WORD out[6], WORD base, SLODOutputVertex* outVertices,
                               const STerrainVertex* cornerVertices, DWORD cornerCount) const {
  for (int k = 0; k < 4; ++k) {
    const STerrainVertex v = corners[k] < cornerCount ? cornerVertices[corners[k]] : STerrainVertex{};
    const D3DXVECTOR2 t = k < static_cast<int>(uv.size()) ? uv[k] : D3DXVECTOR2(0.0f, 0.0f);
    WriteVertex(outVertices + k, v, 255, t);
  }
  CoarseIndices(out, base, diagonal);
}

// Layer version of the coarse quad. Alpha and texture coordinates come from the first four entries
// of the layer, without morphing. An out-of-range layer, or a short array, gives alpha 0 and (0,
// 0).
void CLODCell::WriteCoarseLayerQuad(int layer, WORD out[6], WORD base, SLODOutputVertex* outVertices,
                                    const STerrainVertex* cornerVertices, DWORD cornerCount) const {
  const SLODPatchLayer* l = layer >= 0 && layer < static_cast<int>(layers.size()) ? &layers[layer] : nullptr;
  for (int k = 0; k < 4; ++k) {
    const STerrainVertex v = corners[k] < cornerCount ? cornerVertices[corners[k]] : STerrainVertex{};
    const BYTE alpha = l && k < static_cast<int>(l->alpha.size()) ? l->alpha[k] : 0;
    const D3DXVECTOR2 t = l && k < static_cast<int>(l->uv.size()) ? l->uv[k] : D3DXVECTOR2(0.0f, 0.0f);
    WriteVertex(outVertices + k, v, alpha, t);
  }
  CoarseIndices(out, base, diagonal);
}

// Linear interpolation to where the edge reaches height `level`: a.y = 2, b.y = -2 and level 0
// give t = 0.5, the midpoint. Equal heights have no single crossing and return FALSE before the
// division.
BOOL EdgeCrossing(D3DXVECTOR3* out, float level, const STerrainVertex& a, const STerrainVertex& b) {
  if (a.y == b.y) return FALSE;
  const float t = (a.y - level) / (a.y - b.y);
  *out = D3DXVECTOR3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
  return TRUE;
}

int CLODCell::GetCoastSegments(std::vector<SLODSegment>* list, float waterLevel, const STerrainVertex* vertexArray,
                               DWORD vertexCount) const {
  // The list is appended to, never cleared. The return value counts only segments added by this
  // call, and a failed check adds none.
  if (!list || !vertexArray || !params) return 0;
  // The grid: pool vertices, or the four corners with maxlod 0.
  int s;
  std::vector<DWORD> grid;
  if (params->maxlod > 0) {
    if (!HasVertices()) return 0;
    s = Size();
    grid = vertices;
  } else {
    s = 1;
    grid.assign(corners, corners + 4);
  }
  // Any index beyond vertexCount rejects the whole patch before any vertex is read.
  for (DWORD i : grid) {
    if (i >= vertexCount) return 0;
  }
  const int w = s + 1;
  // A vertex exactly at water level counts as below. An edge between an above vertex and a below
  // vertex therefore always has different heights, and EdgeCrossing succeeds on it.
  auto above = [&](int r, int c) { return waterLevel < vertexArray[grid[r * w + c]].y; };
  bool mixed = false;
  const bool first = above(0, 0);
  for (int r = 0; r <= s && !mixed; ++r)
    for (int c = 0; c <= s; ++c)
      if (above(r, c) != first) {
        mixed = true;
        break;
      }
  // A patch entirely above or entirely below the water has no coastline and skips the per-cell
  // pass.
  if (!mixed) return 0;

  // Per code and diagonal: pairs of edges (start -> end); edges named by their
  // two ends: 0 TL, 1 TR, 2 BL, 3 BR.
  struct Edge {
    int a, b;
  };
  struct Piece {
    Edge from, to;
  };
  constexpr Edge TLBL{0, 2}, TLTR{0, 1}, TRBL{1, 2}, TRBR{1, 3}, BLBR{2, 3}, TLBR{0, 3};
  struct Entry {
    int count;
    Piece pieces[2];
  };
  // The tables follow the cell's split. With a nonzero diagonal the cut runs from TR to BL, so
  // pieces may end on edge TRBL; with zero it runs from TL to BR (edge TLBR). Each piece joins the
  // crossings on two edges of one triangle.
  static const Entry kFlag1[16] = {{0, {}},
                                   {1, {{TLBL, TLTR}}},
                                   {2, {{TLTR, TRBL}, {TRBL, TRBR}}},
                                   {2, {{TLBL, TRBL}, {TRBL, TRBR}}},
                                   {2, {{BLBR, TRBL}, {TRBL, TLBL}}},
                                   {2, {{BLBR, TRBL}, {TRBL, TLTR}}},
                                   {2, {{TLTR, TLBL}, {BLBR, TRBR}}},
                                   {1, {{BLBR, TRBR}}},
                                   {1, {{TRBR, BLBR}}},
                                   {2, {{TLBL, TLTR}, {TRBR, BLBR}}},
                                   {2, {{TLTR, TRBL}, {TRBL, BLBR}}},
                                   {2, {{TLBL, TRBL}, {TRBL, BLBR}}},
                                   {2, {{TRBR, TRBL}, {TRBL, TLBL}}},
                                   {2, {{TRBR, TRBL}, {TRBL, TLTR}}},
                                   {1, {{TLTR, TLBL}}},
                                   {0, {}}};
  static const Entry kFlag0[16] = {{0, {}},
                                   {2, {{TLBL, TLBR}, {TLBR, TLTR}}},
                                   {1, {{TLTR, TRBR}}},
                                   {2, {{TLBL, TLBR}, {TLBR, TRBR}}},
                                   {1, {{BLBR, TLBL}}},
                                   {2, {{BLBR, TLBR}, {TLBR, TLTR}}},
                                   {2, {{BLBR, TLBL}, {TLTR, TRBR}}},
                                   {2, {{BLBR, TLBR}, {TLBR, TRBR}}},
                                   {2, {{TRBR, TLBR}, {TLBR, BLBR}}},
                                   {2, {{TLBL, BLBR}, {TRBR, TLTR}}},
                                   {2, {{TLTR, TLBR}, {TLBR, BLBR}}},
                                   {1, {{TLBL, BLBR}}},
                                   {2, {{TRBR, TLBR}, {TLBR, TLBL}}},
                                   {1, {{TRBR, TLTR}}},
                                   {2, {{TLTR, TLBR}, {TLBR, TLBL}}},
                                   {0, {}}};
  int appended = 0;
  for (int r = 0; r < s; ++r) {
    for (int c = 0; c < s; ++c) {
      const STerrainVertex* q[4] = {&vertexArray[grid[r * w + c]], &vertexArray[grid[r * w + c + 1]],
                                    &vertexArray[grid[(r + 1) * w + c]], &vertexArray[grid[(r + 1) * w + c + 1]]};
      int code = 0;
      // Bit k is set when corner k (TL, TR, BL, BR) is above water; only TL and BR above gives 1 +
      // 8 = 9. Codes 0 and 15 have no pieces.
      for (int k = 0; k < 4; ++k) code |= (waterLevel < q[k]->y ? 1 : 0) << k;
      const Entry& entry = diagonal ? kFlag1[code] : kFlag0[code];
      for (int p = 0; p < entry.count; ++p) {
        SLODSegment seg;
        const Piece& piece = entry.pieces[p];
        // A piece is dropped if either of its ends has no crossing.
        if (!EdgeCrossing(&seg.start, waterLevel, *q[piece.from.a], *q[piece.from.b])) continue;
        if (!EdgeCrossing(&seg.end, waterLevel, *q[piece.to.a], *q[piece.to.b])) continue;
        list->push_back(seg);
        ++appended;
      }
    }
  }
  return appended;
}

// Tests the two triangles of one cell, split as in Grid, and returns on the first hit; parameters
// give columns before rows. The triangle whose own corner (the one off the shared diagonal) lies
// nearer the segment start in x and z is tested first.
bool CLODCell::IntersectQuad(STerrainHit* out, const STerrainVertexPool& pool, const STerrainSegment& seg, int c0,
                             int r0, int c1, int r1) const {
  const D3DXVECTOR3 p00 = Position(pool, r0, c0), p01 = Position(pool, r0, c1);
  const D3DXVECTOR3 p10 = Position(pool, r1, c0), p11 = Position(pool, r1, c1);
  auto d2 = [&](const D3DXVECTOR3& p) {
    const float dx = seg.start.x - p.x, dz = seg.start.z - p.z;
    return dx * dx + dz * dz;
  };
  STerrainTriangle first, second;
  if (diagonal) {
    const STerrainTriangle t0{p00, p10, p01}, t1{p01, p10, p11};
    const bool nearFirst = d2(p00) < d2(p11);
    first = nearFirst ? t0 : t1;
    second = nearFirst ? t1 : t0;
  } else {
    const STerrainTriangle t0{p00, p11, p01}, t1{p00, p10, p11};
    const bool nearFirst = d2(p01) < d2(p10);
    first = nearFirst ? t0 : t1;
    second = nearFirst ? t1 : t0;
  }
  return first.IntersectSegment(seg, out) || second.IntersectSegment(seg, out);
}

BOOL CLODCell::IntersectSquare(STerrainHit* out, const STerrainVertexPool& pool, const STerrainSegment& seg, int c0,
                               int r0, int c1, int r1) const {
  // Only the column span is checked. The whole patch starts as 0..s on both axes and halves
  // evenly, so one column means one cell.
  if (c1 == c0 + 1) return IntersectQuad(out, pool, seg, c0, r0, c1, r1) ? TRUE : FALSE;
  const D3DXVECTOR3 first = Position(pool, r0, c0), last = Position(pool, r1, c1);
  // The height range covers every grid vertex in the square, borders included. It is combined with
  // the corners' x and z to form the box.
  float lo = first.y, hi = first.y;
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      const float y = pool[Vertex(r, c)].y;
      lo = std::min(lo, y);
      hi = std::max(hi, y);
    }
  }
  const STerrainBox box =
      STerrainBox::FromMinMax(D3DXVECTOR3(std::min(first.x, last.x), lo, std::min(first.z, last.z)),
                              D3DXVECTOR3(std::max(first.x, last.x), hi, std::max(first.z, last.z)));
  // A segment that misses the box prunes the whole square and everything under it.
  if (!box.IntersectsSegment(seg)) return FALSE;
  // Split at the midpoints: 0..4 gives 0..2 and 2..4, each of which splits again into single
  // cells.
  const int cm = (c0 + c1) / 2, rm = (r0 + r1) / 2;
  const int quarter[4][4] = {{c0, r0, cm, rm}, {cm, r0, c1, rm}, {c0, rm, cm, r1}, {cm, rm, c1, r1}};
  // ox and oz give each quarter its outer corner, which is one of the square's own four corners.
  const float ox[4] = {first.x, last.x, first.x, last.x};
  const float oz[4] = {first.z, first.z, last.z, last.z};
  std::array<std::pair<float, int>, 4> order;
  for (int q = 0; q < 4; ++q) {
    const float dx = seg.start.x - ox[q], dz = seg.start.z - oz[q];
    order[q] = {dx * dx + dz * dz, q};
  }
  // Quarters are tried by the start's x/z distance to their outer corner, nearest first.
  // stable_sort keeps the order 0..3 on ties, and the first quarter that reports a hit ends the
  // search.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [distance, q] : order) {
    (void)distance;
    if (IntersectSquare(out, pool, seg, quarter[q][0], quarter[q][1], quarter[q][2], quarter[q][3])) return TRUE;
  }
  return FALSE;
}

// Rejects the patch when any vertex index is not below the pool's capacity. A one-cell patch tests
// its two triangles directly in a fixed order; larger patches go through the quarter search over
// the whole square. The hit's kind is not written here.
BOOL CLODCell::IntersectSegment(STerrainHit* out, const STerrainVertexPool& pool,
                                const STerrainSegment& segment) const {
  if (!HasVertices()) return FALSE;
  for (DWORD i : vertices) {
    if (i >= pool.Capacity()) return FALSE;
  }
  const int s = Size();
  if (s == 1) {
    const D3DXVECTOR3 a = Position(pool, 0, 0), b = Position(pool, 0, 1);
    const D3DXVECTOR3 c = Position(pool, 1, 0), d = Position(pool, 1, 1);
    const STerrainTriangle t0 = diagonal ? STerrainTriangle{a, c, b} : STerrainTriangle{a, d, b};
    const STerrainTriangle t1 = diagonal ? STerrainTriangle{b, c, d} : STerrainTriangle{a, c, d};
    return (t0.IntersectSegment(segment, out) || t1.IntersectSegment(segment, out)) ? TRUE : FALSE;
  }
  return IntersectSquare(out, pool, segment, 0, 0, s, s);
}
