/*
 * Manages the level of detail of one terrain patch whose vertices live in a shared
 * STerrainVertexPool. A patch holds a square grid of pool entries, Size()+1 per side, and
 * SelectLevel grows or shrinks that grid one level at a time from the eye distance. Refine borrows
 * border vertices that finer neighbours already hold, places each new vertex at its parents'
 * midpoint, and builds morph records carrying it to a smoothed or noise-displaced target. Coarsen
 * frees the vertices no neighbour uses and rebuilds the records of the remaining level.
 * ApplyMorphs blends the records by the morph factor; each shared edge's records live in only one
 * of the two patches.
 */
#include "land/LODCell.h"

#include <algorithm>
#include <cmath>

namespace {

float Distance(const D3DXVECTOR3& a, const float b[3]) {
  const float dx = a.x - b[0], dy = a.y - b[1], dz = a.z - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Grid position (row, column) of place i along an edge of a grid of size s.
void EdgePlace(int edge, int i, int s, int* r, int* c) {
  switch (edge) {
    case CLODCell::kEdgePrevCol:
      *r = i;
      *c = 0;
      break;
    case CLODCell::kEdgePrevRow:
      *r = 0;
      *c = i;
      break;
    case CLODCell::kEdgeNextRow:
      *r = s;
      *c = i;
      break;
    default:
      *r = i;
      *c = s;
      break;
  }
}

// The edge a border place (r, c) of a grid of size s lies on; -1 inside.
// Only used for places with one odd coordinate, which never are corners.
int BorderEdge(int r, int c, int s) {
  if (r == 0) return CLODCell::kEdgePrevRow;
  if (r == s) return CLODCell::kEdgeNextRow;
  if (c == 0) return CLODCell::kEdgePrevCol;
  if (c == s) return CLODCell::kEdgeNextCol;
  return -1;
}

// Place (r, c) of this patch's grid of size s seen from the neighbour across
// `edge` whose grid has size ns (the same world point).
void NeighbourPlace(int edge, int r, int c, int s, int ns, int* nr, int* nc) {
  // The neighbour's grid is scale times finer. With s = 4 and ns = 8, place (0, 3) across the
  // previous-row edge is the neighbour's (8, 6).
  const int scale = ns / s;  // ns >= s where used
  switch (edge) {
    case CLODCell::kEdgePrevRow:
      *nr = ns;
      *nc = c * scale;
      break;
    case CLODCell::kEdgeNextRow:
      *nr = 0;
      *nc = c * scale;
      break;
    case CLODCell::kEdgePrevCol:
      *nr = r * scale;
      *nc = ns;
      break;
    default:
      *nr = r * scale;
      *nc = 0;
      break;
  }
}

// Returns the two endpoints of the coarser segment that a new place (R, C) halves. For even R they
// lie left and right; for even C, above and below. A quad centre takes the diagonal chosen by
// `diagonal`: (1, 1) has parents (0, 2) and (2, 0) when it is set, and (0, 0) and (2, 2) when not.
void Parents(int R, int C, BYTE diagonal, int* ar, int* ac, int* br, int* bc) {
  if (R % 2 == 0) {  // along the row
    *ar = R;
    *ac = C - 1;
    *br = R;
    *bc = C + 1;
  } else if (C % 2 == 0) {  // along the column
    *ar = R - 1;
    *ac = C;
    *br = R + 1;
    *bc = C;
  } else if (diagonal) {  // quad centre on the (c+1,r)-(c,r+1) diagonal
    *ar = R - 1;
    *ac = C + 1;
    *br = R + 1;
    *bc = C - 1;
  } else {
    *ar = R - 1;
    *ac = C - 1;
    *br = R + 1;
    *bc = C + 1;
  }
}

// The interior places new at a level of size S, in morph record order.
void InteriorOrder(int S, std::vector<std::pair<int, int>>* out) {
  // Only places off the border are listed: all of row 1, then rows two at a time. For S = 4 the
  // order is (1,1), (1,2), (1,3), (2,1), (3,1), (2,3), (3,2), (3,3), which are the 8 inner places
  // the old grid lacked.
  out->clear();
  if (S < 2) return;
  for (int c = 1; c <= S - 1; ++c) out->push_back({1, c});
  for (int j = 2; j <= S - 2; j += 2) {
    out->push_back({j, 1});
    out->push_back({j + 1, 1});
    for (int c = 3; c <= S - 1; c += 2) {
      out->push_back({j, c});
      out->push_back({j + 1, c - 1});
      out->push_back({j + 1, c});
    }
  }
}

BYTE ClampAlpha(int value) {
  return static_cast<BYTE>(std::clamp(value, 0, 255));
}

}  // namespace

// Reset clears the links and level state but leaves the vertex grid, layers and records untouched.
void CLODCell::Reset() {
  for (CLODCell*& n : neighbours) n = nullptr;
  stitchMask = 0;
  level = 0;
  visible = 0;
  morphFactor = 0.0f;
}

CLODCell* CLODCell::EdgeNeighbour(int edge) const {
  switch (edge) {
    case kEdgePrevCol:
      return neighbours[kPrevCol];
    case kEdgePrevRow:
      return neighbours[kPrevRow];
    case kEdgeNextRow:
      return neighbours[kNextRow];
    default:
      return neighbours[kNextCol];
  }
}

D3DXVECTOR3 CLODCell::Position(const STerrainVertexPool& pool, int r, int c) const {
  const STerrainVertex& v = pool[Vertex(r, c)];
  return D3DXVECTOR3(v.x, v.y, v.z);
}

// Triangle t (grid emitter order) of the quad (r, c) of this patch's grid
// taken every `step` vertices.
D3DXVECTOR3 CLODCell::QuadTriangleNormal(const STerrainVertexPool& pool, int step, int r, int c, int t) const {
  // With step 2, a grid one level finer is sampled at the coarser spacing. When `diagonal` is set
  // the quad splits from (r, c+1) to (r+1, c); otherwise it splits from (r, c) to (r+1, c+1).
  const D3DXVECTOR3 p00 = Position(pool, r * step, c * step);
  const D3DXVECTOR3 p01 = Position(pool, r * step, (c + 1) * step);
  const D3DXVECTOR3 p10 = Position(pool, (r + 1) * step, c * step);
  const D3DXVECTOR3 p11 = Position(pool, (r + 1) * step, (c + 1) * step);
  if (diagonal) {
    return t == 0 ? lodgeom::TriangleNormal(p00, p10, p01) : lodgeom::TriangleNormal(p01, p10, p11);
  }
  return t == 0 ? lodgeom::TriangleNormal(p00, p11, p01) : lodgeom::TriangleNormal(p00, p10, p11);
}

BOOL CLODCell::SelectLevel(const float eye[3], STerrainVertexPool& pool, const STerrainVertex* cornerVertices,
                           DWORD cornerCount) {
  // Without parameters the patch keeps its state.
  if (!params) return TRUE;
  const float d = Distance(centre, eye);
  // Corners are given back only at level 0 and at or beyond createDistance. Nearer than that, a
  // patch without vertices takes them.
  if (HasVertices() && level == 0 && d >= params->createDistance) {
    ReleaseCorners(pool);
  } else if (!HasVertices() && d < params->createDistance) {
    AcquireCorners(pool, cornerVertices, cornerCount);
  }
  if (!HasVertices()) return TRUE;
  // The target level j comes from halving refineDistance until it no longer exceeds d or maxlod is
  // reached. With refineDistance 1000, d 300 and maxlod 3, g runs 1000, 500, 250, giving j = 2.
  float g = params->refineDistance;
  int j = 0;
  while (j < params->maxlod && g > d) {
    g = g * 0.5f;
    ++j;
  }
  // When g <= d < 2g, the factor lies in (0, 1]: g 250 and d 300 give (500 - 300) / 250 = 0.8.
  // Beyond refineDistance, j is 0 and the factor can fall below 0. When maxlod stops the loop
  // early it can exceed 1, hence the clamp.
  morphFactor = g > 0.0f ? (2.0f * g - d) / g : 1.0f;
  if (j == params->maxlod && morphFactor > 1.0f) morphFactor = 1.0f;
  // At most one level changes per call. A failed Refine returns FALSE, while a coarsening held
  // back by a neighbour still returns TRUE.
  if (j > level) return Refine(pool);
  if (j < level && CanCoarsen()) Coarsen(pool);
  return TRUE;
}

BOOL CLODCell::AcquireCorners(STerrainVertexPool& pool, const STerrainVertex* cornerVertices, DWORD cornerCount) {
  if (HasVertices()) return TRUE;
  // Every corner number must index cornerVertices before any pool entry is touched.
  for (int k = 0; k < 4; ++k) {
    if (corners[k] >= cornerCount) return FALSE;
  }
  DWORD taken[4] = {kNoPoolEntry, kNoPoolEntry, kNoPoolEntry, kNoPoolEntry};
  auto from = [](const CLODCell* n, int r, int c) { return n->Vertex(r, c); };
  // Corners are taken from any edge neighbour that already has vertices, so one pool entry serves
  // every patch meeting there. A column neighbour's entry replaces a row neighbour's entry for the
  // same corner.
  if (const CLODCell* n = neighbours[kPrevRow]; n && n->HasVertices()) {
    taken[0] = from(n, n->Size(), 0);
    taken[1] = from(n, n->Size(), n->Size());
  }
  if (const CLODCell* n = neighbours[kNextRow]; n && n->HasVertices()) {
    taken[2] = from(n, 0, 0);
    taken[3] = from(n, 0, n->Size());
  }
  if (const CLODCell* n = neighbours[kPrevCol]; n && n->HasVertices()) {
    taken[0] = from(n, 0, n->Size());
    taken[2] = from(n, n->Size(), n->Size());
  }
  if (const CLODCell* n = neighbours[kNextCol]; n && n->HasVertices()) {
    taken[1] = from(n, 0, 0);
    taken[3] = from(n, n->Size(), 0);
  }
  // Diagonal neighbours fill the corners no edge neighbour supplied.
  const int diagonalSlot[4] = {kPrevRowPrevCol, kPrevRowNextCol, kNextRowPrevCol, kNextRowNextCol};
  for (int k = 0; k < 4; ++k) {
    if (taken[k] != kNoPoolEntry) continue;
    const CLODCell* n = neighbours[diagonalSlot[k]];
    if (!n || !n->HasVertices()) continue;
    const int s = n->Size();
    const int r = (k == 0 || k == 1) ? s : 0;  // the opposite corner of the diagonal neighbour
    const int c = (k == 0 || k == 2) ? s : 0;
    taken[k] = from(n, r, c);
  }
  int missing = 0;
  for (DWORD t : taken) missing += t == kNoPoolEntry ? 1 : 0;
  // Room for every missing corner is tested first, so a failure leaves the pool untouched.
  if (!pool.HasRoom(static_cast<std::uint64_t>(missing))) return FALSE;
  bool fresh[4] = {false, false, false, false};
  for (int k = 0; k < 4; ++k) {
    if (taken[k] != kNoPoolEntry) continue;
    const DWORD entry = pool.Take();
    if (entry == kNoPoolEntry) {  // cannot happen after the room test: give back what was taken
      for (int j = 0; j < k; ++j) {
        if (taken[j] != kNoPoolEntry && fresh[j]) pool.Free(taken[j]);
      }
      return FALSE;
    }
    fresh[k] = true;
    pool[entry] = cornerVertices[corners[k]];
    taken[k] = entry;
  }
  // Four entries make the 2x2 grid of level 0. Their order is prev-row/prev-col,
  // prev-row/next-col, next-row/prev-col, next-row/next-col.
  vertices.assign(taken, taken + 4);
  level = 0;
  return TRUE;
}

BOOL CLODCell::ReleaseCorners(STerrainVertexPool& pool) {
  if (!HasVertices()) return TRUE;
  // Only a level 0 patch can drop its corners; a finer patch must coarsen first.
  if (level != 0) return FALSE;
  // The three neighbours sharing each corner: two edge neighbours and one diagonal.
  const int sharing[4][3] = {{kPrevRow, kPrevCol, kPrevRowPrevCol},
                             {kPrevRow, kNextCol, kPrevRowNextCol},
                             {kNextRow, kPrevCol, kNextRowPrevCol},
                             {kNextRow, kNextCol, kNextRowNextCol}};
  for (int k = 0; k < 4; ++k) {
    bool shared = false;
    for (int slot : sharing[k]) {
      if (neighbours[slot] && neighbours[slot]->HasVertices()) shared = true;
    }
    // A corner entry stays in the pool while any of its three sharing neighbours has vertices,
    // since that neighbour may hold the same entry.
    if (!shared) pool.Free(vertices[k]);
  }
  vertices.clear();
  return TRUE;
}

BOOL CLODCell::CanRefine(const STerrainVertexPool& pool) const {
  // Level 3 is the finest. A missing neighbour does not block refining, but an existing one must
  // have vertices and be at least at this level.
  if (!HasVertices() || level >= 3) return FALSE;
  for (int e = 0; e < 4; ++e) {
    const CLODCell* n = EdgeNeighbour(e);
    if (n && (!n->HasVertices() || n->level < level)) return FALSE;
  }
  const std::uint64_t s = 1u << level;
  // The finer grid has (2s+1)^2 places, (s+1)^2 of them old, so it needs 3s^2 + 2s new entries: 16
  // for s = 2.
  return pool.HasRoom(3 * s * s + 2 * s) ? TRUE : FALSE;
}

BOOL CLODCell::CanCoarsen() const {
  for (int e = 0; e < 4; ++e) {
    const CLODCell* n = EdgeNeighbour(e);
    // A finer neighbour shares border vertices of this level, so coarsening waits for it.
    if (n && n->level > level) return FALSE;
  }
  return TRUE;
}

void CLODCell::ExpandAttributes() {
  // Grows the per-place arrays from side s+1 to 2s+1. Old places land on even coordinates, and
  // each new place gets the average of its two parents.
  const int s = Size(), S = 2 * s;
  const int w = s + 1, W = S + 1;
  auto expandUv = [&](std::vector<D3DXVECTOR2>& in) {
    std::vector<D3DXVECTOR2> out(static_cast<size_t>(W) * W, D3DXVECTOR2(0.0f, 0.0f));
    if (in.size() != static_cast<size_t>(w) * w) {
      in = std::move(out);
      return;
    }
    for (int r = 0; r <= s; ++r)
      for (int c = 0; c <= s; ++c) out[(2 * r) * W + 2 * c] = in[r * w + c];
    for (int R = 0; R <= S; ++R) {
      for (int C = 0; C <= S; ++C) {
        if (R % 2 == 0 && C % 2 == 0) continue;
        int ar, ac, br, bc;
        Parents(R, C, diagonal, &ar, &ac, &br, &bc);
        const D3DXVECTOR2& a = out[ar * W + ac];
        const D3DXVECTOR2& b = out[br * W + bc];
        out[R * W + C] = D3DXVECTOR2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
      }
    }
    in = std::move(out);
  };
  expandUv(uv);
  // New places hold kNoPoolEntry until Refine fills them.
  std::vector<DWORD> grown(static_cast<size_t>(W) * W, kNoPoolEntry);
  for (int r = 0; r <= s; ++r)
    for (int c = 0; c <= s; ++c) grown[(2 * r) * W + 2 * c] = vertices[r * w + c];
  vertices = std::move(grown);
  for (SLODPatchLayer& layer : layers) {
    std::vector<BYTE> alpha(static_cast<size_t>(W) * W, 0);
    if (layer.alpha.size() == static_cast<size_t>(w) * w) {
      for (int r = 0; r <= s; ++r) {
        for (int c = 0; c <= s; ++c) {
          const int i = r * w + c;
          // Each old alpha absorbs its pending change, clamped to 0..255, and every change is then
          // zeroed, so the old level counts as finished. A layer whose alpha has the wrong size
          // becomes all zero.
          const float change = i < static_cast<int>(layer.alphaChange.size()) ? layer.alphaChange[i] : 0.0f;
          alpha[(2 * r) * W + 2 * c] = ClampAlpha(static_cast<int>(layer.alpha[i] + change));
        }
      }
      for (int R = 0; R <= S; ++R) {
        for (int C = 0; C <= S; ++C) {
          if (R % 2 == 0 && C % 2 == 0) continue;
          int ar, ac, br, bc;
          Parents(R, C, diagonal, &ar, &ac, &br, &bc);
          // Parents always sit on even coordinates, so filling the odd places does not depend on
          // loop order. The average is truncated.
          alpha[R * W + C] = static_cast<BYTE>((alpha[ar * W + ac] + alpha[br * W + bc]) / 2);
        }
      }
    }
    layer.alpha = std::move(alpha);
    layer.alphaChange.assign(static_cast<size_t>(W) * W, 0.0f);
    expandUv(layer.uv);
  }
}

struct CLODCell::RefineWork {
  int S = 0, W = 0;
  std::vector<D3DXVECTOR3> normal;  // target normals by new grid place
  std::vector<float> targetY;       // final height by new grid place
  std::vector<char> hasRecord;
  std::vector<SLODMorphVertex> record;  // by new grid place
};

BOOL CLODCell::Refine(STerrainVertexPool& pool) {
  if (!CanRefine(pool)) return FALSE;
  const int n = level;
  const int s = 1 << n, S = 2 * s, W = S + 1;

  // Pool entries of the new vertices: a finer neighbour's vertex on a shared
  // border, else a free entry. Taken before anything changes, so that a pool
  // that runs out (the room test counts every new vertex, so only a pool
  // whose free markers were overwritten) leaves the patch as it was.
  std::vector<DWORD> newEntries(static_cast<size_t>(W) * W, kNoPoolEntry);
  std::vector<char> fresh(static_cast<size_t>(W) * W, 0);
  std::vector<char> sharedFinished(static_cast<size_t>(W) * W, 0);  // shared with a neighbour two levels finer
  for (int R = 0; R <= S; ++R) {
    for (int C = 0; C <= S; ++C) {
      if (R % 2 == 0 && C % 2 == 0) continue;
      const int edge = BorderEdge(R, C, S);
      const CLODCell* nb = edge >= 0 ? EdgeNeighbour(edge) : nullptr;
      DWORD entry = kNoPoolEntry;
      // A neighbour already one or more levels finer has a vertex at the same world point, so its
      // entry is borrowed instead of taking a new one. When the neighbour is two levels finer,
      // that vertex's position is final and is left alone below.
      if (nb && nb->HasVertices() && nb->level >= n + 1) {
        int nr, nc;
        NeighbourPlace(edge, R, C, S, nb->Size(), &nr, &nc);
        entry = nb->Vertex(nr, nc);
        if (nb->level > n + 1) sharedFinished[R * W + C] = 1;
      } else {
        entry = pool.Take();
        if (entry == kNoPoolEntry) {
          // Only entries this loop took are given back; borrowed ones stay with their neighbour.
          for (size_t i = 0; i < newEntries.size(); ++i) {
            if (fresh[i]) pool.Free(newEntries[i]);
          }
          return FALSE;
        }
        fresh[R * W + C] = 1;
      }
      newEntries[R * W + C] = entry;
    }
  }

  // Finish the current morphs.
  lodmorph::SetTargets(pool, interior.data(), interior.size());
  interior.clear();
  for (int e = 0; e < 4; ++e) {
    CLODCell* nb = EdgeNeighbour(e);
    const int opposite = OppositeLODEdge(e);
    // Records this patch owns for an edge pass to a neighbour still at the old level that has
    // none; otherwise they are dropped after snapping. Records the neighbour owns are snapped too,
    // because their vertices lie on this border.
    if (edges[e]) {
      lodmorph::SetTargets(pool, edges[e]->data(), edges[e]->size());
      if (nb && nb->level == level && !nb->edges[opposite]) {
        nb->edges[opposite] = std::move(edges[e]);
      } else {
        edges[e].reset();
      }
    } else if (nb && nb->edges[opposite]) {
      lodmorph::SetTargets(pool, nb->edges[opposite]->data(), nb->edges[opposite]->size());
    }
  }

  // Triangle normals of the current grid.
  std::vector<D3DXVECTOR3> quadNormal(static_cast<size_t>(s) * s * 2);
  // Two triangle normals per current quad, at index (r * s + c) * 2 + t.
  for (int r = 0; r < s; ++r)
    for (int c = 0; c < s; ++c)
      for (int t = 0; t < 2; ++t) quadNormal[(r * s + c) * 2 + t] = QuadTriangleNormal(pool, 1, r, c, t);
  // The normal of triangle t of quad (r, c) of the current level; outside the
  // patch the neighbour's (one level finer, so taken every second vertex).
  auto triangle = [&](int r, int c, int t, int edge) -> D3DXVECTOR3 {
    // Across an edge, only a neighbour exactly one level finer contributes: its quad next to the
    // shared border, sampled at step 2, using the triangle that touches the border. Any other case
    // returns a zero vector that adds nothing to the sum.
    if (r >= 0 && r < s && c >= 0 && c < s) return quadNormal[(r * s + c) * 2 + t];
    const CLODCell* nb = EdgeNeighbour(edge);
    if (!nb || nb->level != n + 1) return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    switch (edge) {
      case kEdgePrevRow:
        return nb->QuadTriangleNormal(pool, 2, s - 1, c, 1);
      case kEdgeNextRow:
        return nb->QuadTriangleNormal(pool, 2, 0, c, 0);
      case kEdgePrevCol:
        return nb->QuadTriangleNormal(pool, 2, r, s - 1, nb->diagonal ? 1 : 0);
      default:
        return nb->QuadTriangleNormal(pool, 2, r, 0, nb->diagonal ? 0 : 1);
    }
  };

  // ExpandAttributes reads Size() for the old grid, so it must run before the level grows.
  ExpandAttributes();
  ++level;  // grid accessors now see the new size

  // Pool entries and midpoints of the new vertices.
  RefineWork work;
  work.S = S;
  work.W = W;
  work.normal.assign(static_cast<size_t>(W) * W, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  work.targetY.assign(static_cast<size_t>(W) * W, 0.0f);
  work.hasRecord.assign(static_cast<size_t>(W) * W, 0);
  work.record.resize(static_cast<size_t>(W) * W);
  // The slots ExpandAttributes left empty take the entries chosen above.
  for (size_t i = 0; i < newEntries.size(); ++i) {
    if (newEntries[i] != kNoPoolEntry) vertices[i] = newEntries[i];
  }
  for (int R = 0; R <= S; ++R) {
    for (int C = 0; C <= S; ++C) {
      // Vertices shared with a neighbour two levels finer keep that neighbour's position. Every
      // other new vertex, including one borrowed from a neighbour one level finer, is reset to its
      // parents' midpoint.
      if ((R % 2 == 0 && C % 2 == 0) || sharedFinished[R * W + C]) continue;
      int ar, ac, br, bc;
      Parents(R, C, diagonal, &ar, &ac, &br, &bc);
      pool.SetMidpoint(vertices[R * W + C], vertices[ar * W + ac], vertices[br * W + bc]);
      work.targetY[R * W + C] = pool[vertices[R * W + C]].y;
      // Target normal: the two triangles sharing the split segment.
      D3DXVECTOR3 sum;
      // A new place on an even row splits a horizontal segment shared by triangle 0 of the quad
      // below and triangle 1 of the quad above. At R = 0 the quad above lies in the previous-row
      // neighbour.
      if (R % 2 == 0) {  // row r, columns c..c+1 of the current level
        const int r = R / 2, c = (C - 1) / 2;
        sum = triangle(r, c, 0, kEdgeNextRow) + triangle(r - 1, c, 1, kEdgePrevRow);
      } else if (C % 2 == 0) {  // column c, rows r..r+1
        const int r = (R - 1) / 2, c = C / 2;
        sum = triangle(r, c, diagonal ? 0 : 1, kEdgeNextCol) + triangle(r, c - 1, diagonal ? 1 : 0, kEdgePrevCol);
      } else {
        const int r = (R - 1) / 2, c = (C - 1) / 2;
        // A quad centre lies on the quad's diagonal, so both of its triangles share the segment
        // and no neighbour is consulted.
        sum = triangle(r, c, 0, -1) + triangle(r, c, 1, -1);
      }
      work.normal[R * W + C] = lodgeom::Normalize(sum);
    }
  }

  // Height of the vertex one current-level step beyond a parent on the line
  // through (R, C) in direction (dr, dc); the parent's own height without a
  // neighbour there.
  auto beyond = [&](int R, int C, int dr, int dc, float parentHeight) -> float {
    // Parents sit at R +- dr, so one current-level step (two new places) beyond a parent is R +
    // 3*dr. For place (2, 1) looking left, pc = -2 falls into the previous-column neighbour.
    const int pr = R + 3 * dr, pc = C + 3 * dc;
    if (pr >= 0 && pr <= S && pc >= 0 && pc <= S) return pool[vertices[pr * W + pc]].y;
    int edge;
    if (pc < 0)
      edge = kEdgePrevCol;
    else if (pc > S)
      edge = kEdgeNextCol;
    else if (pr < 0)
      edge = kEdgePrevRow;
    else
      edge = kEdgeNextRow;
    const CLODCell* nb = EdgeNeighbour(edge);
    if (!nb || !nb->HasVertices()) return parentHeight;
    const int ns = nb->Size();
    // The neighbour's place on the shared line one step (of the current
    // level, i.e. 2 at the new level) inside its border.
    const int step = ns / s;  // 2 when one finer, 1 at the same level
    int nr = 0, nc = 0;
    const int along = (edge == kEdgePrevCol || edge == kEdgeNextCol) ? R : C;
    // along is counted in new-grid places, and scaling by ns / S converts it to the neighbour's
    // grid. For example, R = 2 with S = 4 and ns = 2 is the neighbour's row 1.
    const int alongN = along * ns / S;
    switch (edge) {
      case kEdgePrevCol:
        nr = alongN;
        nc = ns - step;
        break;
      case kEdgeNextCol:
        nr = alongN;
        nc = step;
        break;
      case kEdgePrevRow:
        nr = ns - step;
        nc = alongN;
        break;
      default:
        nr = step;
        nc = alongN;
        break;
    }
    // A place outside the neighbour's grid falls back to the parent's height.
    if (nr < 0 || nr > ns || nc < 0 || nc > ns) return parentHeight;
    const DWORD entry = nb->Vertex(nr, nc);
    // A neighbour still at the old level may be mid-morph, so its target height is preferred over
    // the pool's current one. The target is looked up in its interior records, its own edge
    // records, or the records the patch beyond that edge holds for it.
    if (nb->level == level - 1) {
      // A pending record of the neighbour at that place gives its target.
      auto find = [&](const LODMorphArray& records, float* y) {
        for (const SLODMorphVertex& m : records) {
          if (m.vertex == entry) {
            *y = m.target[1];
            return true;
          }
        }
        return false;
      };
      float y;
      if (find(nb->interior, &y)) return y;
      for (int e = 0; e < 4; ++e) {
        if (nb->edges[e] && find(*nb->edges[e], &y)) return y;
        const CLODCell* side = nb->EdgeNeighbour(e);
        if (!nb->edges[e] && side && side->edges[OppositeLODEdge(e)] && find(*side->edges[OppositeLODEdge(e)], &y))
          return y;
      }
    }
    return pool[entry].y;
  };
  auto smoothHeight = [&](int R, int C) -> float {
    int ar, ac, br, bc;
    Parents(R, C, diagonal, &ar, &ac, &br, &bc);
    const float a = pool[vertices[ar * W + ac]].y;
    const float b = pool[vertices[br * W + bc]].y;
    const int dr = br - ar > 0 ? 1 : (br - ar < 0 ? -1 : 0);
    const int dc = bc - ac > 0 ? 1 : (bc - ac < 0 ? -1 : 0);
    const float a2 = beyond(R, C, -dr, -dc, a);
    const float b2 = beyond(R, C, dr, dc, b);
    // Midpoint plus a tenth of how far each parent rises above the point one step further out.
    // Heights 0, 10, 10, 0 give 10 + (10 + 10) / 10 = 12, while an even slope 0, 10, 20, 30 gives
    // exactly 15.
    return (a + b) * 0.5f + ((a - a2) + (b - b2)) / 10.0f;
  };

  // Noise amplitudes are divided by this, so each finer level adds half the noise of the one
  // before.
  const float levelScale = static_cast<float>(s);  // 2^n of the level refined from
  // Starts a record at the midpoint; the noise-driven parts (colour, alpha).
  auto startRecord = [&](int R, int C) -> SLODMorphVertex& {
    // Start and target both begin at the midpoint just set. The start normal is the pool vertex's
    // own, the target normal is the one computed above, and colours are kept in blue, green, red
    // order.
    SLODMorphVertex& m = work.record[R * W + C];
    const STerrainVertex& v = pool[vertices[R * W + C]];
    m.vertex = vertices[R * W + C];
    m.start[0] = m.target[0] = v.x;
    m.start[1] = m.target[1] = v.y;
    m.start[2] = m.target[2] = v.z;
    m.startNormal[0] = v.nx;
    m.startNormal[1] = v.ny;
    m.startNormal[2] = v.nz;
    const D3DXVECTOR3& tn = work.normal[R * W + C];
    m.targetNormal[0] = tn.x;
    m.targetNormal[1] = tn.y;
    m.targetNormal[2] = tn.z;
    m.startColour[0] = v.blue;
    m.startColour[1] = v.green;
    m.startColour[2] = v.red;
    m.redChange = m.greenChange = m.blueChange = 0.0f;
    work.hasRecord[R * W + C] = 1;
    return m;
  };
  // The noise value r and its colour and alpha parts (rule of detail mode).
  auto noise = [&](int R, int C, SLODMorphVertex& m, BYTE flags, bool interiorVertex) -> float {
    const bool hasPalette = palette && palette->Count() > 0;
    const bool alphaNoise = interiorVertex && (flags & kLODAlphaNoise) && !layers.empty();
    // With no palette, height noise or alpha noise, DetailNoise is not called and r is 0.
    if (!hasPalette && LODNoiseScale(flags) <= 0.0f && !alphaNoise) return 0.0f;
    const int q = params ? DetailNoise(*params, pool[m.vertex]) : 0;
    // This maps q = 0 to -1 and q = 32767 to 1.
    const float rv = static_cast<float>(q) * 2.0f / 32767.0f - 1.0f;
    if (hasPalette) {
      const BYTE* colour = palette->Pick(q);
      // The colour moves toward the palette colour for q by amplitude / 2^n of the difference.
      const float w = palette->Amplitude() / levelScale;
      m.blueChange = (static_cast<float>(colour[0]) - m.startColour[0]) * w;
      m.greenChange = (static_cast<float>(colour[1]) - m.startColour[1]) * w;
      m.redChange = (static_cast<float>(colour[2]) - m.startColour[2]) * w;
    }
    if (alphaNoise) {
      // Only interior places get alpha noise. With r = 0.5 at level 0 it is 0.5 x 1.5 x 255 =
      // 191.25, and a layer alpha of 100 has its change cut to 155 so that alpha + change stays
      // within 0..255.
      float a = rv * 1.5f / levelScale * 255.0f;
      if (flags & kLODAlphaNoiseNegate) a = -a;
      for (SLODPatchLayer& layer : layers) {
        const float alpha = layer.alpha[R * W + C];
        float change = a;
        if (alpha + change < 0.0f) change = -alpha;
        if (alpha + change > 255.0f) change = 255.0f - alpha;
        layer.alphaChange[R * W + C] = change;
      }
    }
    return rv;
  };
  auto displace = [&](int R, int C, SLODMorphVertex& m, BYTE flags, bool interiorVertex) {
    const float rv = noise(R, C, m, flags, interiorVertex);
    int ar, ac, br, bc;
    Parents(R, C, diagonal, &ar, &ac, &br, &bc);
    const STerrainVertex& pa = pool[vertices[ar * W + ac]];
    const STerrainVertex& pb = pool[vertices[br * W + bc]];
    const float dx = pa.x - pb.x, dy = pa.y - pb.y, dz = pa.z - pb.z;
    // The displacement scales with the parents' distance. Parents 100 apart, a noise scale of 1
    // and r = 0.5 give h = 5, applied along the target normal or straight up.
    float h = LODNoiseScale(flags) * rv * 0.1f * std::sqrt(dx * dx + dy * dy + dz * dz);
    if (flags & kLODNoiseNegate) h = -h;
    if (flags & kLODAlongNormal) {
      for (int k = 0; k < 3; ++k) m.target[k] = m.start[k] + m.targetNormal[k] * h;
    } else {
      m.target[1] = m.start[1] + h;
    }
  };

  const bool smooth = (detailFlags & kLODSmooth) != 0;
  // Edge places first (quad centres need their heights in smooth mode).
  for (int pass = 0; pass < 2; ++pass) {
    for (int R = 0; R <= S; ++R) {
      for (int C = 0; C <= S; ++C) {
        const bool centre = (R % 2 == 1 && C % 2 == 1);
        // Pass 0 takes places with one even coordinate, and pass 1 takes the quad centres.
        if ((R % 2 == 0 && C % 2 == 0) || centre != (pass == 1)) continue;
        const int i = R * W + C;
        if (sharedFinished[i]) continue;
        const int edge = BorderEdge(R, C, S);
        if (edge >= 0) {
          const CLODCell* nb = EdgeNeighbour(edge);
          if (!nb || nb->level != level) continue;  // stays at the midpoint until the neighbour refines
          // The two patches' flags combine as the smaller byte, and 0 keeps the midpoint. A smooth
          // patch smooths the border unless the combined flags ask for neither smoothing nor
          // height noise.
          const BYTE c = std::min(detailFlags, nb->detailFlags);
          SLODMorphVertex& m = startRecord(R, C);
          if (c == 0) {
            // the midpoint
          } else if (smooth) {
            if (!(c & kLODSmooth) && LODNoiseScale(c) <= 0.0f) {
              // the midpoint height
            } else {
              m.target[1] = smoothHeight(R, C);
            }
          } else if (c & kLODSmooth) {
            m.target[1] = smoothHeight(R, C);
          } else {
            displace(R, C, m, c, false);
          }
          // Places without a record still hold their midpoint height in targetY, so neighbouring
          // centres always average four values.
          work.targetY[i] = m.target[1];
          continue;
        }
        SLODMorphVertex& m = startRecord(R, C);
        if (smooth) {
          // In smooth mode the noise changes only colour and alpha. The height comes from
          // smoothing, or for a centre from the mean of the four targets set in pass 0.
          noise(R, C, m, detailFlags, true);
          if (centre) {
            m.target[1] = (work.targetY[(R - 1) * W + C] + work.targetY[(R + 1) * W + C] + work.targetY[R * W + C - 1] +
                           work.targetY[R * W + C + 1]) *
                          0.25f;
          } else {
            m.target[1] = smoothHeight(R, C);
          }
        } else {
          displace(R, C, m, detailFlags, true);
        }
        work.targetY[i] = m.target[1];
      }
    }
  }

  // The records in their order.
  std::vector<std::pair<int, int>> order;
  InteriorOrder(S, &order);
  interior.reserve(order.size());
  for (const auto& [R, C] : order) interior.push_back(work.record[R * W + C]);
  // An edge gets a record array only when its neighbour has reached the same level. The array
  // holds, in order i = 1, 3, ..., the border places that received a record.
  for (int e = 0; e < 4; ++e) {
    const CLODCell* nb = EdgeNeighbour(e);
    if (!nb || nb->level != level) continue;
    auto array = std::make_unique<LODMorphArray>();
    for (int i = 1; i < S; i += 2) {
      int R, C;
      EdgePlace(e, i, S, &R, &C);
      if (work.hasRecord[R * W + C]) array->push_back(work.record[R * W + C]);
    }
    edges[e] = std::move(array);
  }
  return TRUE;
}

// Reverses ExpandAttributes by keeping only the even places of the side-s+1 arrays. uv or alpha
// arrays of the wrong size become zeros.
void CLODCell::ShrinkAttributes() {
  const int s = Size(), h = s / 2;
  const int w = s + 1, H = h + 1;
  auto shrinkUv = [&](std::vector<D3DXVECTOR2>& in) {
    std::vector<D3DXVECTOR2> out(static_cast<size_t>(H) * H, D3DXVECTOR2(0.0f, 0.0f));
    if (in.size() == static_cast<size_t>(w) * w) {
      for (int r = 0; r <= h; ++r)
        for (int c = 0; c <= h; ++c) out[r * H + c] = in[(2 * r) * w + 2 * c];
    }
    in = std::move(out);
  };
  shrinkUv(uv);
  std::vector<DWORD> shrunk(static_cast<size_t>(H) * H);
  for (int r = 0; r <= h; ++r)
    for (int c = 0; c <= h; ++c) shrunk[r * H + c] = vertices[(2 * r) * w + 2 * c];
  vertices = std::move(shrunk);
  for (SLODPatchLayer& layer : layers) {
    std::vector<BYTE> alpha(static_cast<size_t>(H) * H, 0);
    std::vector<float> change(static_cast<size_t>(H) * H, 0.0f);
    if (layer.alpha.size() == static_cast<size_t>(w) * w) {
      for (int r = 0; r <= h; ++r) {
        for (int c = 0; c <= h; ++c) {
          const int i = (2 * r) * w + 2 * c;
          alpha[r * H + c] = layer.alpha[i];
          change[r * H + c] = i < static_cast<int>(layer.alphaChange.size()) ? layer.alphaChange[i] : 0.0f;
        }
      }
    }
    // If a level above 0 remains, the places new at that level restart at their parents' average
    // and carry the rest as change. Alpha 180 with change 20 between parents 100 and 140 becomes
    // 120 with change 80.
    if (h >= 2) {
      // Vertices new at the remaining level glide from their parents' average.
      for (int R = 0; R <= h; ++R) {
        for (int C = 0; C <= h; ++C) {
          if (R % 2 == 0 && C % 2 == 0) continue;
          int ar, ac, br, bc;
          Parents(R, C, diagonal, &ar, &ac, &br, &bc);
          const int i = R * H + C;
          const int trueAlpha = ClampAlpha(static_cast<int>(alpha[i] + change[i]));
          const int average = (alpha[ar * H + ac] + alpha[br * H + bc]) / 2;
          alpha[i] = static_cast<BYTE>(average);
          change[i] = static_cast<float>(trueAlpha - average);
        }
      }
    }
    layer.alpha = std::move(alpha);
    layer.alphaChange = std::move(change);
    shrinkUv(layer.uv);
  }
}

BOOL CLODCell::Coarsen(STerrainVertexPool& pool) {
  // Level 0 has nothing to coarsen; its corners go through ReleaseCorners instead.
  if (!HasVertices() || level == 0) return FALSE;
  const int s = Size();
  const int w = s + 1;
  // Free the vertices new at this level that no neighbour still uses.
  for (int R = 0; R <= s; ++R) {
    for (int C = 0; C <= s; ++C) {
      if (R % 2 == 0 && C % 2 == 0) continue;
      const int edge = BorderEdge(R, C, s);
      if (edge >= 0) {
        const CLODCell* nb = EdgeNeighbour(edge);
        // A border vertex new at this level stays while an edge neighbour at this level or finer
        // still uses it.
        if (nb && nb->HasVertices() && nb->level >= level) continue;
      }
      pool.Free(vertices[R * w + C]);
    }
  }
  interior.clear();
  for (int e = 0; e < 4; ++e) {
    CLODCell* nb = EdgeNeighbour(e);
    // This patch's own edge arrays go. An array kept by a same-level neighbour for the shared edge
    // is dropped as well.
    if (edges[e]) {
      edges[e].reset();
    } else if (nb && nb->level == level) {
      nb->edges[OppositeLODEdge(e)].reset();
    }
  }
  // Like ExpandAttributes, this reads the old Size(), so the level drops only afterwards.
  ShrinkAttributes();
  --level;
  if (level == 0) return TRUE;

  // Rebuild the records of the remaining level from the pool.
  const int S = Size(), W = S + 1;
  // A rebuilt record starts at the parents' average position, normal and colour, and targets the
  // vertex as it stands now. The remaining level therefore morphs from flat to its present shape.
  auto rebuilt = [&](int R, int C) {
    int ar, ac, br, bc;
    Parents(R, C, diagonal, &ar, &ac, &br, &bc);
    const STerrainVertex& a = pool[vertices[ar * W + ac]];
    const STerrainVertex& b = pool[vertices[br * W + bc]];
    const STerrainVertex& v = pool[vertices[R * W + C]];
    SLODMorphVertex m;
    m.vertex = vertices[R * W + C];
    m.start[0] = (a.x + b.x) * 0.5f;
    m.start[1] = (a.y + b.y) * 0.5f;
    m.start[2] = (a.z + b.z) * 0.5f;
    m.startNormal[0] = (a.nx + b.nx) * 0.5f;
    m.startNormal[1] = (a.ny + b.ny) * 0.5f;
    m.startNormal[2] = (a.nz + b.nz) * 0.5f;
    m.startColour[0] = static_cast<BYTE>((a.blue + b.blue) >> 1);
    m.startColour[1] = static_cast<BYTE>((a.green + b.green) >> 1);
    m.startColour[2] = static_cast<BYTE>((a.red + b.red) >> 1);
    m.target[0] = v.x;
    m.target[1] = v.y;
    m.target[2] = v.z;
    m.targetNormal[0] = v.nx;
    m.targetNormal[1] = v.ny;
    m.targetNormal[2] = v.nz;
    m.blueChange = static_cast<float>(v.blue) - m.startColour[0];
    m.greenChange = static_cast<float>(v.green) - m.startColour[1];
    m.redChange = static_cast<float>(v.red) - m.startColour[2];
    return m;
  };
  std::vector<std::pair<int, int>> order;
  InteriorOrder(S, &order);
  for (const auto& [R, C] : order) interior.push_back(rebuilt(R, C));
  // Edge records are rebuilt only toward a neighbour now finer than this patch, and only where no
  // array exists yet.
  for (int e = 0; e < 4; ++e) {
    const CLODCell* nb = EdgeNeighbour(e);
    if (!nb || nb->level <= level || edges[e]) continue;
    auto array = std::make_unique<LODMorphArray>();
    for (int i = 1; i < S; i += 2) {
      int R, C;
      EdgePlace(e, i, S, &R, &C);
      array->push_back(rebuilt(R, C));
    }
    edges[e] = std::move(array);
  }
  return TRUE;
}

// Toward a finer neighbour the edge sits fully at its target. At equal levels both patches take
// the smaller factor, so 0.7 and 0.4 give 0.4; otherwise the patch uses its own factor.
float CLODCell::GetEdgeMorphFactor(const CLODCell* neighbour) const {
  if (!neighbour) return morphFactor;
  if (neighbour->level > level) return 1.0f;
  if (neighbour->level == level) return std::min(morphFactor, neighbour->morphFactor);
  return morphFactor;
}

void CLODCell::ApplyMorphs(STerrainVertexPool& pool) {
  if (level == 0) return;
  // A patch waiting to coarsen has a factor below 0; the records are not
  // extrapolated past their start. An eye that is not a number gives a
  // factor that is not one either: the records stay at their start too.
  auto weight = [](float t) { return t > 0.0f ? std::min(t, 1.0f) : 0.0f; };
  // The weight clamps the factor, so -0.3 gives 0 and 1.4 gives 1.
  lodmorph::MorphTo(pool, interior.data(), interior.size(), weight(morphFactor));
  for (int e = 0; e < 4; ++e) {
    if (!edges[e]) continue;
    lodmorph::MorphTo(pool, edges[e]->data(), edges[e]->size(), weight(GetEdgeMorphFactor(EdgeNeighbour(e))));
  }
}

void CLODCell::UpdateStitchMask() {
  // Bits 1, 2, 4 and 8 mark a coarser previous-row, previous-column, next-column and next-row
  // neighbour. Coarser rows on both sides give 9.
  auto coarser = [&](const CLODCell* n) { return n && n->level < level; };
  stitchMask = 0;
  if (coarser(neighbours[kPrevRow])) stitchMask |= 1;
  if (coarser(neighbours[kPrevCol])) stitchMask |= 2;
  if (coarser(neighbours[kNextCol])) stitchMask |= 4;
  if (coarser(neighbours[kNextRow])) stitchMask |= 8;
}

void CLODCell::UpdateDisplayedHeights(STerrainVertexPool& pool, const float eye[3]) {
  if (!params) return;
  // Every entry in the grid is recomputed, including entries shared with neighbours.
  for (DWORD i : vertices) {
    STerrainVertex& v = pool[i];
    v.displayed = v.y - HorizonDrop(*params, v, eye);
  }
}

void CLODCell::Move(float dx, float dz) {
  // Only x and z move. The centre and the records shift, but the pool vertices are not touched
  // here.
  centre.x += dx;
  centre.z += dz;
  lodmorph::MoveRecords(interior.data(), interior.size(), dx, dz);
  for (auto& array : edges) {
    if (array) lodmorph::MoveRecords(array->data(), array->size(), dx, dz);
  }
}
