// The constraint solver and the services shared with the ponytail engine:
// pointer lists, node arrays, the scratch stack, edge measurement, chains
// with their tridiagonal solves, strain limiting, springs and root angles.
#include <cmath>
#include <cstring>

#include "cloth/ClothSim.h"
#include "core/AlignedAlloc.h"
#include "core/VectorOps.h"

using namespace vecops;

// ---- pointer list --------------------------------------------------------

bool PtrList_Init(SClothPtrList* list, UINT capacity) {
  // Every field is reset before anything can fail, so a zero capacity or a failed allocation
  // leaves an empty list that PtrList_Push and PtrList_Destroy still accept. A capacity of 0
  // allocates nothing and returns true; the first push then allocates 16 slots.
  list->Items = nullptr;
  list->Capacity = 0;
  list->Count = 0;
  if (capacity == 0) return true;
  list->Items = static_cast<void**>(AlignedAllocZero(sizeof(void*) * capacity));
  if (!list->Items) return false;
  list->Capacity = capacity;
  return true;
}

bool PtrList_Push(SClothPtrList* list, void* item) {
  // Storage grows only when full and by doubling: 0 → 16 → 32 → 64. Pushing the 17th item into 16
  // slots copies the 16 pointers into a zeroed 32-slot block. If that allocation fails, false is
  // returned and the list, its items and its count are untouched.
  if (list->Count == list->Capacity) {
    const UINT capacity = list->Capacity ? list->Capacity * 2 : 16;
    void** items = static_cast<void**>(AlignedAllocZero(sizeof(void*) * capacity));
    if (!items) return false;
    if (list->Count) std::memcpy(items, list->Items, sizeof(void*) * list->Count);
    AlignedFree(list->Items);
    list->Items = items;
    list->Capacity = capacity;
  }
  list->Items[list->Count++] = item;
  return true;
}

void PtrList_RemoveAt(SClothPtrList* list, UINT position) {
  // An out-of-range position is ignored. Later items shift down one place, so order is kept at a
  // cost linear in the count, and the vacated last slot is nulled.
  if (position >= list->Count) return;
  for (UINT i = position + 1; i < list->Count; ++i) list->Items[i - 1] = list->Items[i];
  list->Items[--list->Count] = nullptr;
}

void PtrList_Clear(SClothPtrList* list) {
  // Only the count is reset. The storage stays for reuse, and the items themselves are never freed
  // here, so their owner must free them first.
  list->Count = 0;
}

void PtrList_Destroy(SClothPtrList* list) {
  // Frees the pointer array, not the objects it points to; DestroyPonytail frees each root spring
  // before calling this.
  PtrList_Clear(list);
  AlignedFree(list->Items);
  list->Items = nullptr;
  list->Capacity = 0;
}

// ---- node arrays and integration -----------------------------------------

bool NodeArray_Init(SClothNodeArray* array, UINT count) {
  // Zero-filled storage. A count of 0 gives null data and success. A failed allocation gives Count
  // 0 and false, so Count never claims storage that is not there.
  array->Data = count ? static_cast<D3DXVECTOR4*>(AlignedAllocZero(sizeof(D3DXVECTOR4) * count)) : nullptr;
  array->Count = array->Data ? count : 0;
  return count == 0 || array->Data != nullptr;
}

void NodeArray_Free(SClothNodeArray* array) {
  AlignedFree(array->Data);
  array->Data = nullptr;
  array->Count = 0;
}

void AddScaledRange(D3DXVECTOR4* dest, const D3DXVECTOR4* src, UINT count, float s) {
  // Adds s times src to dest on x, y and z only, leaving w alone. The blocks of four and the tail
  // loop do the same arithmetic.
  UINT i = 0;
  for (; i + 4 <= count; i += 4) {
    for (UINT k = i; k < i + 4; ++k) {
      dest[k].x += src[k].x * s;
      dest[k].y += src[k].y * s;
      dest[k].z += src[k].z * s;
    }
  }
  for (; i < count; ++i) {
    dest[i].x += src[i].x * s;
    dest[i].y += src[i].y * s;
    dest[i].z += src[i].z * s;
  }
}

void AddScaledPositions(SClothNodeArray* dest, const SClothNodeArray& src, float s) {
  // Works on the shorter of the two arrays, so mismatched counts never read or write past either
  // end.
  AddScaledRange(dest->Data, src.Data, dest->Count < src.Count ? dest->Count : src.Count, s);
}

// ---- scratch stack -------------------------------------------------------

SClothScratch& ClothScratch() {
  // A single scratch stack shared by every caller, built on first use; users, capacity and the
  // pushed blocks are all global state.
  static SClothScratch scratch;
  return scratch;
}

namespace {

bool ScratchGrow(SClothScratch& s, std::size_t bytes) {
  // An existing buffer that is big enough is kept. Otherwise at least 16384 bytes are allocated,
  // the old buffer is freed and Top returns to 0, which discards any pushed blocks. The callers
  // therefore grow only while nothing is pushed. On allocation failure the old buffer stays.
  if (s.Base && s.Capacity >= bytes) return true;
  const std::size_t capacity = bytes < 16384 ? 16384 : bytes;
  BYTE* base = static_cast<BYTE*>(AlignedAlloc(capacity));
  if (!base) return false;
  AlignedFree(s.Base);
  s.Base = base;
  s.Capacity = capacity;
  s.Top = 0;
  return true;
}

}  // namespace

bool Scratch_Acquire(std::size_t bytes) {
  // Adds one user and ensures the buffer holds `bytes`. Each successful call needs exactly one
  // matching Scratch_Release, because the buffer is freed when the user count returns to zero.
  SClothScratch& s = ClothScratch();
  // While blocks are out the buffer cannot move (set-up runs between steps,
  // so this does not happen in practice).
  if (s.Top != 0 && s.Base && s.Capacity < bytes) return false;
  if (!ScratchGrow(s, bytes)) return false;
  s.Users += 1;
  return true;
}

bool Scratch_Reserve(std::size_t bytes) {
  // Grows the buffer without adding a user. It fails only when growth is needed while blocks are
  // pushed, or when allocation fails.
  SClothScratch& s = ClothScratch();
  if (s.Base && s.Capacity >= bytes) return true;
  if (s.Top != 0) return false;
  return ScratchGrow(s, bytes);
}

void Scratch_Release() {
  SClothScratch& s = ClothScratch();
  // Extra releases are ignored. The last release frees the buffer and resets capacity and Top, so
  // a later Scratch_Acquire starts from nothing.
  if (s.Users == 0) return;
  s.Users -= 1;
  if (s.Users == 0) {
    AlignedFree(s.Base);
    s.Base = nullptr;
    s.Capacity = 0;
    s.Top = 0;
  }
}

void* Scratch_Push(std::size_t n) {
  SClothScratch& s = ClothScratch();
  // Bump allocation: Top advances by Scratch_PushSize(n), and the last 4 bytes of that span record
  // the previous Top as a DWORD so Scratch_Pop can unwind. Pops must mirror pushes in reverse
  // order.
  const std::size_t advance = Scratch_PushSize(n);
  // The room test is written as advance against Capacity - Top, so no sum can wrap. A missing
  // buffer or too little room returns null with Top unchanged.
  if (!s.Base || n > s.Capacity || advance > s.Capacity - s.Top) return nullptr;
  BYTE* block = s.Base + s.Top;
  const std::size_t old = s.Top;
  s.Top += advance;
  const DWORD link = static_cast<DWORD>(old);
  std::memcpy(s.Base + s.Top - 4, &link, 4);
  return block;
}

void Scratch_Pop() {
  SClothScratch& s = ClothScratch();
  if (!s.Base || s.Top < 4) return;
  DWORD link;
  std::memcpy(&link, s.Base + s.Top - 4, 4);
  // Restores the Top stored just below the current one. A stored value not below Top resets the
  // stack to empty instead of moving Top upward.
  s.Top = link < s.Top ? link : 0;
}

// ---- edges ---------------------------------------------------------------

namespace {

// EdgeDir, EdgeLen and Next pick the along or across member of a node's edge state or links; each
// node owns the edge to its next neighbour.
D3DXVECTOR4& EdgeDir(SClothSim* sim, int node, bool along) {
  return along ? sim->EdgeStates[node].DirAlong : sim->EdgeStates[node].DirAcross;
}
float& EdgeLen(SClothSim* sim, int node, bool along) {
  return along ? sim->EdgeStates[node].LenAlong : sim->EdgeStates[node].LenAcross;
}
int Next(const SClothSim& sim, int node, bool along) {
  return along ? sim.Links[node].NextAlong : sim.Links[node].NextAcross;
}

// The edge from node to its next neighbour, from the current positions; a
// degenerate edge keeps its direction.
void RecomputeEdge(SClothSim* sim, int node, bool along) {
  // A negative node or a missing next neighbour leaves the stored state alone. The length is
  // always rewritten, but the direction only when the length exceeds 1e-6.
  if (node < 0) return;
  const int next = Next(*sim, node, along);
  if (next < 0) return;
  const D3DXVECTOR4 v = sim->Positions[next] - sim->Positions[node];
  const float len = Length3(v);
  EdgeLen(sim, node, along) = len;
  if (len > 1e-6f) EdgeDir(sim, node, along) = v / len;
}

// normalize(v) with w 0; a degenerate v takes the fallback direction (or
// straight down when that is degenerate too).
D3DXVECTOR4 SafeDirection(const D3DXVECTOR4& v, const D3DXVECTOR4& fallback) {
  // Example: v = (0,0,0) with fallback (0,2,0) gives (0,1,0); if both are degenerate the result is
  // (0,-1,0).
  const float len = Length3(v);
  if (len > 1e-6f) return Scale3(v, 1.0f / len);
  const float f = Length3(fallback);
  if (f > 1e-6f) return Scale3(fallback, 1.0f / f);
  return D3DXVECTOR4(0, -1, 0, 0);
}

D3DXVECTOR4 ChainDir(SClothSim* sim, const SClothChain& chain, int k) {
  // Because BuildChain takes link k+1 as Next of link k, the edge stored on link k's node points
  // from link k to link k+1.
  return EdgeDir(sim, chain.Links[k].Node, chain.Along);
}

}  // namespace

bool ClothSim_MeasureEdges(SClothEdgeState* e, SClothSim* sim) {
  // Remeasures a node's across and along edges from current positions. It returns false when an
  // existing edge is degenerate or longer than rest times MaxStretch. With RestAlong 1 and
  // MaxStretch 1.1, a length of 1.2 fails. A degenerate edge keeps its old direction.
  const SClothLinks& l = *e->Links;
  const D3DXVECTOR4& p = sim->Positions[e->Node];
  bool result = true;
  if (l.NextAcross >= 0) {
    const D3DXVECTOR4 v = sim->Positions[l.NextAcross] - p;
    const float len = Length3(v);
    e->LenAcross = len;
    // Cleared before the test, so a degenerate or NaN across length counts as a failure while the
    // along edge is still measured.
    result = false;
    if (len > 1e-6f) {
      e->DirAcross = v / len;
      result = !(len > l.RestAcross * sim->MaxStretch);
    }
  }
  if (l.NextAlong >= 0) {
    const D3DXVECTOR4 v = sim->Positions[l.NextAlong] - p;
    const float len = Length3(v);
    e->LenAlong = len;
    // A bad along edge returns at once, after its length, and in the stretched case its direction,
    // have been stored.
    if (!(len > 1e-6f)) return false;
    e->DirAlong = v / len;
    if (len > l.RestAlong * sim->MaxStretch) return false;
  }
  return result;
}

bool BuildChain(SClothChain* chain, const SClothSim& sim, int start, bool along, SClothChainLink* storage,
                UINT storageCount) {
  // Walks from start by Next, recording each node and the rest length of its outgoing edge. It
  // fails on fewer than 2 nodes or on too little storage. The chain points into storage, so
  // storage must outlive it. The solvers read only the first Count-1 rest values.
  const UINT count = ClothChainLength(sim.Links, sim.N + sim.A, start, along);
  if (count < 2 || count > storageCount) return false;
  chain->Count = static_cast<int>(count);
  chain->Along = along;
  chain->Links = storage;
  chain->Flags = sim.IsFixed(start) ? SClothChain::kFirstFixed : 0;
  int node = start;
  for (UINT k = 0; k < count; ++k) {
    storage[k].Node = node;
    storage[k].Rest = along ? sim.Links[node].RestAlong : sim.Links[node].RestAcross;
    if (k + 1 < count) node = Next(sim, node, along);
  }
  // After the loop, node is the chain's last node, so this flag marks a fixed far end.
  if (sim.IsFixed(node)) chain->Flags |= SClothChain::kLastFixed;
  return true;
}

namespace {

struct ChainRow {
  // One row of the system over the Count-1 edges: the coefficients tying edge k to edges k-1 and
  // k+1, and rhs, which the caller fills and SolveRows overwrites with the solution.
  float sub, diag, super, rhs;
};

// Fills the matrix of a chain's edges (diagonal 2, or 1 at a fixed end;
// coupling -(e_k . e_k+1)) and solves it in place; the solution is left in
// rhs. false when a pivot vanishes.
bool SolveRows(ChainRow* rows, const SClothChain& chain, SClothSim* sim) {
  // A tridiagonal forward sweep and back substitution. For a straight chain of two edges, with
  // both edges sharing e, the coupling is -1. With no fixed ends the second pivot is 2 - 0.5 =
  // 1.5. With the first end fixed it is 1 - 1... 2 - 1 = 1. With both ends fixed both diagonals
  // are 1 and the pivot 1 - 1 = 0 makes the call return false.
  const int m = chain.Count - 1;
  for (int k = 0; k < m; ++k) {
    rows[k].diag = 2.0f;
    const float g = k + 1 < m ? -Dot3(ChainDir(sim, chain, k), ChainDir(sim, chain, k + 1)) : 0.0f;
    rows[k].super = g;
    if (k + 1 < m) rows[k + 1].sub = g;
  }
  // rows[0].sub has no row before it; it is zeroed so stale scratch data is never read.
  rows[0].sub = 0.0f;
  if (chain.Flags & SClothChain::kFirstFixed) rows[0].diag = 1.0f;
  if (chain.Flags & SClothChain::kLastFixed) rows[m - 1].diag = 1.0f;
  if (std::fabs(rows[0].diag) < 1e-6f) return false;
  rows[0].super /= rows[0].diag;
  rows[0].rhs /= rows[0].diag;
  for (int k = 1; k < m; ++k) {
    const float pivot = rows[k].diag - rows[k].sub * rows[k - 1].super;
    if (!(std::fabs(pivot) > 1e-6f)) return false;
    const float inv = 1.0f / pivot;
    rows[k].super *= inv;
    rows[k].rhs = inv * (rows[k].rhs - rows[k].sub * rows[k - 1].rhs);
  }
  // Back substitution: each rhs becomes its edge's multiplier, working from the last edge towards
  // the first.
  for (int k = m - 2; k >= 0; --k) rows[k].rhs -= rows[k].super * rows[k + 1].rhs;
  return true;
}

}  // namespace

bool SolveChainAcceleration(const SClothChain& chain, SClothSim* sim, float ih) {
  // Adds to Forces the tension multipliers that keep each chain edge's length from accelerating,
  // treating Forces as accelerations with no masses. It returns false only when the scratch push
  // fails. A singular system leaves the forces as they were and still returns true.
  if (chain.Count < 2) return true;
  D3DXVECTOR4* F = sim->Forces;
  const D3DXVECTOR4* V = sim->Velocities.Data;
  const bool firstFixed = (chain.Flags & SClothChain::kFirstFixed) != 0;
  const bool lastFixed = (chain.Flags & SClothChain::kLastFixed) != 0;
  const int m = chain.Count - 1;
  auto constraint = [&](int k, float stabilise) {
    const int a = chain.Links[k].Node, b = chain.Links[k + 1].Node;
    const D3DXVECTOR4 e = ChainDir(sim, chain, k);
    const float rest = chain.Links[k].Rest, len = EdgeLen(sim, a, chain.Along);
    const D3DXVECTOR4 dv = V[b] - V[a];
    const float u = Dot3(e, dv);
    // The first term is the squared relative velocity across the edge over rest. With rest 1, e =
    // (1,0,0) and dv = (0,2,0), u = 0 and the term is 4. The second term adds ih times the stretch
    // rate u and ih squared times the stretch len - rest.
    return (Dot3(dv, dv) - u * u) / rest + stabilise * ih * (u + ih * (len - rest));
  };
  // A single edge is solved directly without scratch. Free ends split the multiplier evenly, a
  // fixed end puts it all on the other node, and two fixed ends change nothing.
  if (m == 1) {
    const int a = chain.Links[0].Node, b = chain.Links[1].Node;
    const D3DXVECTOR4 e = ChainDir(sim, chain, 0);
    const float c = constraint(0, 1.0f);
    if (firstFixed && lastFixed) return true;
    if (firstFixed) {
      const float lambda = c + Dot3(e, F[b]);
      F[b] -= lambda * e;
    } else if (lastFixed) {
      const float lambda = c - Dot3(e, F[a]);
      F[a] += lambda * e;
    } else {
      const float lambda = (c + Dot3(e, F[b] - F[a])) / 2.0f;
      F[a] += lambda * e;
      F[b] -= lambda * e;
    }
    return true;
  }
  // ChainWorkBytes must cover Count-1 rows. The block is popped at the end of this function,
  // whichever way SolveRows turns out.
  ChainRow* rows = static_cast<ChainRow*>(Scratch_Push(ChainWorkBytes(chain.Count)));
  if (!rows) return false;
  for (int k = 0; k < m; ++k) {
    const int a = chain.Links[k].Node, b = chain.Links[k + 1].Node;
    const D3DXVECTOR4 e = ChainDir(sim, chain, k);
    // The end edges take the stabilising term twice.
    const float c = constraint(k, (k == 0 || k == m - 1) ? 2.0f : 1.0f);
    if (k == 0 && firstFixed) {
      // A fixed first node's force is left out of its edge's right-hand side, matching the
      // diagonal of 1 that SolveRows gives that row.
      rows[k].rhs = c + Dot3(e, F[b]);
    } else if (k == m - 1 && lastFixed) {
      rows[k].rhs = c - Dot3(e, F[a]);
    } else {
      rows[k].rhs = c + Dot3(e, F[b] - F[a]);
    }
  }
  // When a pivot vanishes, no tension is applied for this chain.
  if (SolveRows(rows, chain, sim)) {
    for (int k = 0; k < m; ++k) {
      const int a = chain.Links[k].Node, b = chain.Links[k + 1].Node;
      const D3DXVECTOR4 e = ChainDir(sim, chain, k);
      F[a] += rows[k].rhs * e;
      F[b] -= rows[k].rhs * e;
    }
  }
  Scratch_Pop();
  return true;
}

bool SolveChainVelocity(const SClothChain& chain, SClothSim* sim, float h) {
  // Removes each edge's stretch rate with the same edge matrix and then damps the remaining
  // relative velocity. A node for which IsFixed holds never changes. It returns false only when
  // the scratch push fails.
  if (chain.Count < 2) return true;
  D3DXVECTOR4* V = sim->Velocities.Data;
  const bool firstFixed = (chain.Flags & SClothChain::kFirstFixed) != 0;
  const bool lastFixed = (chain.Flags & SClothChain::kLastFixed) != 0;
  const int m = chain.Count - 1;
  auto movable = [&](int node) { return !sim->IsFixed(node); };
  if (m == 1) {
    const int a = chain.Links[0].Node, b = chain.Links[1].Node;
    const D3DXVECTOR4 e = ChainDir(sim, chain, 0);
    // Example: e = (1,0,0), V[a] = 0 and V[b] = (2,1,0) give r = 2. With free ends, V[a] becomes
    // (1,0,0) and V[b] becomes (1,1,0), so the relative velocity (0,1,0) has no part along the
    // edge.
    const float r = Dot3(e, V[b] - V[a]);
    if (firstFixed && !lastFixed) {
      if (movable(b)) V[b] -= r * e;
    } else if (lastFixed && !firstFixed) {
      if (movable(a)) V[a] += r * e;
    } else if (!firstFixed && !lastFixed) {
      V[a] += (r / 2.0f) * e;
      V[b] -= (r / 2.0f) * e;
    }
  } else {
    ChainRow* rows = static_cast<ChainRow*>(Scratch_Push(ChainWorkBytes(chain.Count)));
    if (!rows) return false;
    for (int k = 0; k < m; ++k) {
      const int a = chain.Links[k].Node, b = chain.Links[k + 1].Node;
      rows[k].rhs = Dot3(ChainDir(sim, chain, k), V[b] - V[a]);
    }
    if (SolveRows(rows, chain, sim)) {
      for (int k = 0; k < m; ++k) {
        const int a = chain.Links[k].Node, b = chain.Links[k + 1].Node;
        const D3DXVECTOR4 e = ChainDir(sim, chain, k);
        // An end is skipped both by its chain flag and by IsFixed, so a node fixed without the
        // chain knowing it still never moves.
        if (!(k == 0 && firstFixed) && movable(a)) V[a] += rows[k].rhs * e;
        if (!(k == m - 1 && lastFixed) && movable(b)) V[b] -= rows[k].rhs * e;
      }
    }
    Scratch_Pop();
  }
  // Damp what relative velocity is left on every edge.
  for (int k = 0; k < m; ++k) {
    const int a = chain.Links[k].Node, b = chain.Links[k + 1].Node;
    const float rest = chain.Links[k].Rest;
    const D3DXVECTOR4 dv = V[b] - V[a];
    // q = h²|dv|²/rest². With h = 0.1, |dv| = 10 and rest 1, q = 1. A fixed end divides dv by 1.5.
    // Two free nodes in a longer chain keep their mean velocity and scale dv by 1/(2q+1) = 1/3; a
    // lone edge uses 1/(q+1) = 1/2.
    const float q = h * h * Dot3(dv, dv) / (rest * rest);
    if (k == 0 && firstFixed) {
      if (movable(b)) V[b] = V[a] + dv / (q / 2.0f + 1.0f);
    } else if (k == m - 1 && lastFixed) {
      if (movable(a)) V[a] = V[b] - dv / (q / 2.0f + 1.0f);
    } else {
      const float factor = m == 1 ? 1.0f / (q + 1.0f) : 1.0f / (2.0f * q + 1.0f);
      const D3DXVECTOR4 mean = (V[a] + V[b]) / 2.0f;
      const D3DXVECTOR4 d = dv * factor;
      if (movable(b)) V[b] = D3DXVECTOR4(mean.x + d.x / 2, mean.y + d.y / 2, mean.z + d.z / 2, mean.w);
      if (movable(a)) V[a] = D3DXVECTOR4(mean.x - d.x / 2, mean.y - d.y / 2, mean.z - d.z / 2, V[b].w - dv.w * factor);
    }
  }
  return true;
}

// ---- strain limiting -----------------------------------------------------

void PlaceOnTwoSpheres(const D3DXVECTOR4& a, const D3DXVECTOR4& b, D3DXVECTOR4* x, float la, float lb) {
  // Moves x onto the circle where the sphere of radius la around a meets the sphere of radius lb
  // around b, on x's own side of the line through a and b. With a = (2,0,0), b = 0 and la = lb =
  // √2: g = 4, o = 0.5, c = (1,0,0) and rho2 = 1, so x = (1,3,0) becomes (1,1,0).
  const D3DXVECTOR4 d = Sub3(a, b);
  const float g = Dot3(d, d);
  // Coincident centres give no circle, and x is left where it is.
  if (g < 1e-6f) return;
  const float o = (1.0f - (la * la - lb * lb) / g) / 2.0f;
  const float rho2 = lb * lb - g * o * o;
  const D3DXVECTOR4 c(b.x + o * d.x, b.y + o * d.y, b.z + o * d.z, b.w);
  // When the spheres do not meet, x goes to c, the point on the line that the circle's centre
  // would take.
  if (rho2 <= 0.0f) {
    *x = c;
    return;
  }
  // The radial part of x - c; when x lies on the line, any perpendicular of
  // the line will do.
  const D3DXVECTOR4 xc = Sub3(*x, c);
  D3DXVECTOR4 radial = xc - Scale3(d, Dot3(xc, d) / g);
  if (Dot3(radial, radial) < 1e-12f * (1.0f + rho2)) {
    // Crossing d with the axis on which d has the smaller of its x and y parts gives a nonzero
    // perpendicular for any nonzero d.
    const D3DXVECTOR4 axis = std::fabs(d.x) < std::fabs(d.y) ? D3DXVECTOR4(1, 0, 0, 0) : D3DXVECTOR4(0, 1, 0, 0);
    radial = Cross3(d, axis);
  }
  const D3DXVECTOR4 n = Normalize3(radial);
  const float rho = std::sqrt(rho2);
  *x = D3DXVECTOR4(c.x + rho * n.x, c.y + rho * n.y, c.z + rho * n.z, b.w);
}

void LimitChainFromRoot(const SClothChain& chain, SClothSim* sim, float h) {
  // Sweeps from root to tip. Each free node is placed exactly rest from the one before, along the
  // current edge direction. Its velocity relative to the previous node loses its along part, and
  // the across part is scaled by rest/(rest + 0.5h²|perp|²). With rest 1, h = 0.1 and |perp| = 10
  // that is 2/3.
  D3DXVECTOR4* P = sim->Positions.Data;
  D3DXVECTOR4* V = sim->Velocities.Data;
  // With a fixed last node the final edge is left out, because neither of its ends may move.
  const int m = chain.Count - 1 - ((chain.Flags & SClothChain::kLastFixed) ? 1 : 0);
  for (int k = 0; k < m; ++k) {
    const int a = chain.Links[k].Node, b = chain.Links[k + 1].Node;
    const float rest = chain.Links[k].Rest;
    if (sim->IsFixed(b)) {
      RecomputeEdge(sim, a, chain.Along);
      continue;
    }
    // The stored direction is the fallback, so a collapsed edge keeps the direction it last had.
    const D3DXVECTOR4 e = SafeDirection(Sub3(P[b], P[a]), EdgeDir(sim, a, chain.Along));
    EdgeDir(sim, a, chain.Along) = e;
    P[b] = D3DXVECTOR4(P[a].x + rest * e.x, P[a].y + rest * e.y, P[a].z + rest * e.z, P[a].w);
    EdgeLen(sim, a, chain.Along) = rest;
    const D3DXVECTOR4 dv = Sub3(V[b], V[a]);
    const D3DXVECTOR4 perp = dv - Scale3(e, Dot3(dv, e));
    const float s = rest / (rest + 0.5f * h * h * Dot3(perp, perp));
    V[b] = D3DXVECTOR4(V[a].x + perp.x * s, V[a].y + perp.y * s, V[a].z + perp.z * s, V[a].w);
  }
}

namespace {

// Node x moved onto the sphere of radius `rest` around node p; velocity
// keeps only its part across the edge.
void PullOnto(SClothSim* sim, int p, int x, float rest, bool pAlong, const D3DXVECTOR4& fallback) {
  D3DXVECTOR4* P = sim->Positions.Data;
  D3DXVECTOR4* V = sim->Velocities.Data;
  // Only the relative velocity along the new edge is removed; the across part is kept unscaled.
  const D3DXVECTOR4 e = SafeDirection(Sub3(P[x], P[p]), fallback);
  P[x] = D3DXVECTOR4(P[p].x + rest * e.x, P[p].y + rest * e.y, P[p].z + rest * e.z, P[p].w);
  (void)pAlong;
  const D3DXVECTOR4 dv = V[x] - V[p];
  const D3DXVECTOR4 r = dv - Scale3(e, Dot3(dv, e));
  V[x] = D3DXVECTOR4(V[p].x + r.x, V[p].y + r.y, V[p].z + r.z, V[p].w + dv.w);
}

// The sweep of one chain next to a corrected one. forward: the reference of
// a node is its PrevAcross neighbour and the across edge is the
// reference's; backward: NextAcross and the node's own edge.
void LimitChainBeside(const SClothChain& chain, SClothSim* sim, float h, bool forward) {
  // Corrects a chain lying beside one already limited. Each free node is put on the chain edge's
  // sphere around the previous node and on the across edge's sphere around its reference
  // neighbour. Its velocity is then made free of stretch on both edges and damped on each.
  D3DXVECTOR4* P = sim->Positions.Data;
  D3DXVECTOR4* V = sim->Velocities.Data;
  const bool along = chain.Along;
  auto reference = [&](int x) { return forward ? sim->Links[x].PrevAcross : sim->Links[x].NextAcross; };
  // Rest length and owner of the across edge between x and its reference f.
  auto acrossRest = [&](int x, int f) { return forward ? sim->Links[f].RestAcross : sim->Links[x].RestAcross; };
  auto acrossOwner = [&](int x, int f) { return forward ? f : x; };

  const int root = chain.Links[0].Node;
  const int d = reference(root);
  // A fixed root only has its across edge remeasured, and only when the reference passes IsFree. A
  // free root with a reference is pulled onto the across sphere.
  if (chain.Flags & SClothChain::kFirstFixed) {
    if (d >= 0 && sim->IsFree(d)) RecomputeEdge(sim, acrossOwner(root, d), false);
  } else if (d >= 0 && !sim->IsFixed(root)) {
    const int owner = acrossOwner(root, d);
    PullOnto(sim, d, root, acrossRest(root, d), false,
             forward ? EdgeDir(sim, owner, false) : -EdgeDir(sim, owner, false));
    RecomputeEdge(sim, owner, false);
  }
  const bool lastFixed = (chain.Flags & SClothChain::kLastFixed) != 0;
  // A fixed last node is left out of the sweep; its incoming edge is remeasured after the loop.
  const int last = chain.Count - (lastFixed ? 1 : 0);
  for (int k = 1; k < last; ++k) {
    const int x = chain.Links[k].Node, p = chain.Links[k - 1].Node;
    const float l1 = chain.Links[k - 1].Rest;
    if (sim->IsFixed(x)) {
      RecomputeEdge(sim, p, along);
      continue;
    }
    const int f = reference(x);
    if (f >= 0) {
      const int owner = acrossOwner(x, f);
      PlaceOnTwoSpheres(P[p], P[f], &P[x], l1, acrossRest(x, f));
      RecomputeEdge(sim, p, along);
      RecomputeEdge(sim, owner, false);
      const D3DXVECTOR4 e1 = EdgeDir(sim, p, along);
      // The across direction pointing from f towards x.
      const D3DXVECTOR4 e2 = forward ? EdgeDir(sim, owner, false) : -EdgeDir(sim, owner, false);
      // Solves for the change α·e1 + β·e2 that zeroes both stretch rates s1 and s2. The 2x2 system
      // α + gβ = -s1, gα + β = -s2 gives the two scaled terms. Nearly parallel edges make the
      // system singular, so the fallback moves along e1 by minus the mean rate.
      const float g = Dot3(e1, e2);
      const float s1 = Dot3(e1, V[x] - V[p]);
      const float s2 = Dot3(e2, V[x] - V[f]);
      D3DXVECTOR4 vx = V[x];
      if (std::fabs(g) < 0.999999f) {
        const float inv = 1.0f / (1.0f - g * g);
        vx += Scale3(e1, (g * s2 - s1) * inv) + Scale3(e2, (g * s1 - s2) * inv);
      } else {
        vx += Scale3(e1, -(s1 + s2) / 2.0f);
      }
      const float len1 = EdgeLen(sim, p, along);
      D3DXVECTOR4 rel = Sub3(vx, V[p]);
      // Each edge in turn scales the relative velocity by len²/(len² + h²|rel|²). With len 1, h =
      // 0.1 and |rel| = 10 that is 0.5.
      float s = len1 * len1 / (len1 * len1 + h * h * Dot3(rel, rel));
      vx = D3DXVECTOR4(V[p].x + rel.x * s, V[p].y + rel.y * s, V[p].z + rel.z * s, V[p].w);
      const float len2 = EdgeLen(sim, owner, false);
      rel = Sub3(vx, V[f]);
      s = len2 * len2 / (len2 * len2 + h * h * Dot3(rel, rel));
      V[x] = D3DXVECTOR4(V[f].x + rel.x * s, V[f].y + rel.y * s, V[f].z + rel.z * s, V[f].w);
    } else {
      PullOnto(sim, p, x, l1, along, EdgeDir(sim, p, along));
      RecomputeEdge(sim, p, along);
    }
  }
  if (lastFixed) RecomputeEdge(sim, chain.Links[chain.Count - 2].Node, along);
}

}  // namespace

void LimitChainForward(const SClothChain& chain, SClothSim* sim, float h) {
  // Forward takes each node's PrevAcross neighbour as its reference.
  LimitChainBeside(chain, sim, h, true);
}

void LimitChainBackward(const SClothChain& chain, SClothSim* sim, float h) {
  // Backward takes each node's NextAcross neighbour as its reference.
  LimitChainBeside(chain, sim, h, false);
}

// ---- springs and root angles ---------------------------------------------

void ApplySpring(const SClothSpring& s, SClothSim* sim) {
  const D3DXVECTOR4* P = sim->Positions.Data;
  const D3DXVECTOR4* V = sim->Velocities.Data;
  D3DXVECTOR4* F = sim->Forces;
  // d points from B to A, so a positive f, from compression or closing speed, pushes A away from
  // B. With K = 2, rest 1, length 0.5 and no velocity, f = 1. The forces are equal and opposite,
  // and the w difference is carried in the same proportion.
  const D3DXVECTOR4 d = P[s.A] - P[s.B];
  const float len = Length3(d);
  // Coincident nodes have no direction and get no force.
  if (!(len > 1e-6f)) return;
  const D3DXVECTOR4 e = Scale3(d, 1.0f / len);
  const float f = s.K * (s.Rest - len) - s.Damping * Dot3(e, V[s.A] - V[s.B]);
  const float w = f * d.w / len;
  F[s.A] += D3DXVECTOR4(f * e.x, f * e.y, f * e.z, w);
  F[s.B] -= D3DXVECTOR4(f * e.x, f * e.y, f * e.z, w);
}

void ApplyRootAngle(const SClothRootAngle& ra, SClothSim* sim) {
  const D3DXVECTOR4* P = sim->Positions.Data;
  const D3DXVECTOR4* V = sim->Velocities.Data;
  D3DXVECTOR4* F = sim->Forces;
  // r runs from Node to End and t along the tangent nodes. The restoring magnitude K(|r| - â·r) is
  // zero when r lies along â = t×n and grows as r turns away from it.
  const D3DXVECTOR4 r = Sub3(P[ra.End], P[ra.Node]);
  const D3DXVECTOR4 dv = V[ra.End] - V[ra.Node];
  const D3DXVECTOR4 t = Sub3(P[ra.TangentTo], P[ra.TangentFrom]);
  const D3DXVECTOR4& n = sim->Normals[ra.Node];
  const D3DXVECTOR4 a = Cross3(t, n);
  // b = ±t×r is the direction End moves when r turns about t. The sign follows the side of the
  // normal's plane on which r lies.
  const D3DXVECTOR4 b = Dot3(n, r) >= 0.0f ? Cross3(t, r) : Cross3(r, t);
  D3DXVECTOR4 f;
  // When either cross product is tiny, no turning direction is defined and only the relative
  // velocity is damped.
  if (IsTiny3(b, 1e-6f) || IsTiny3(a, 1e-6f)) {
    f = -ra.Damping * dv;
  } else {
    const D3DXVECTOR4 ah = Normalize3(a), bh = Normalize3(b);
    const float k = ra.K * (Length3(r) - Dot3(ah, r));
    f = D3DXVECTOR4(k * bh.x - ra.Damping * dv.x, k * bh.y - ra.Damping * dv.y, k * bh.z - ra.Damping * dv.z,
                    -ra.Damping * dv.w);
  }
  F[ra.Node] -= f;
  F[ra.End] += f;
}

bool ClothSim_AddSpring(int a, int b, SClothSim* sim, float stiffness, float rest) {
  // A missing node, two fixed nodes or coinciding rest positions add nothing and still report
  // success. A negative rest is measured from the rest geometry.
  if (a < 0 || b < 0) return true;
  if (sim->IsFixed(a) && sim->IsFixed(b)) return true;
  if (rest < 0.0f) rest = Length3(sim->RestGeometry[a] - sim->RestGeometry[b]);
  if (!(rest > 1e-6f)) return true;  // coinciding rest positions give no spring
  auto* spring = static_cast<SClothSpring*>(AlignedAlloc(sizeof(SClothSpring)));
  if (!spring) return false;
  spring->A = a;
  spring->B = b;
  // The stiffness is divided by rest and the damping is sqrt(2K). Stiffness 10 and rest 2 give K =
  // 5 and damping √10 ≈ 3.16.
  spring->K = stiffness / rest;
  spring->Damping = std::sqrt(2.0f * spring->K);
  spring->Rest = rest;
  // The list is created with 256 slots on first use. It owns the spring from here on; on any
  // failure the spring is freed before returning false.
  if (sim->Springs.Capacity == 0 && !PtrList_Init(&sim->Springs, 256)) {
    AlignedFree(spring);
    return false;
  }
  if (!PtrList_Push(&sim->Springs, spring)) {
    AlignedFree(spring);
    return false;
  }
  return true;
}

bool ClothSim_AddRootAngle(int endFallback, int end, SClothSim* sim, int node, int tangentFrom, int tangentTo,
                           float stiffness) {
  // end wins over endFallback. A missing tangent end is replaced by node, and only two missing
  // tangent ends skip the constraint.
  const int e = end >= 0 ? end : endFallback;
  if (e < 0) return true;
  if (tangentFrom < 0) {
    if (tangentTo < 0) return true;
    tangentFrom = node;
  } else if (tangentTo < 0) {
    tangentTo = node;
  }
  if (sim->IsFixed(e)) return true;
  const D3DXVECTOR4 r = Sub3(sim->RestGeometry[e], sim->RestGeometry[node]);
  const D3DXVECTOR4 t = Sub3(sim->RestGeometry[tangentTo], sim->RestGeometry[tangentFrom]);
  // Nodes below F index the rest records directly; any other node maps to F + (node - N).
  const UINT restIndex = static_cast<UINT>(node) < sim->F ? static_cast<UINT>(node) : sim->F + (node - sim->N);
  const D3DXVECTOR4 m = sim->RestRecords[restIndex].Normal;
  const float len = Length3(r);
  if (!(len > 1e-6f)) return true;
  auto* ra = static_cast<SClothRootAngle*>(AlignedAlloc(sizeof(SClothRootAngle)));
  if (!ra) return false;
  ra->Node = node;
  ra->End = e;
  ra->TangentFrom = tangentFrom;
  ra->TangentTo = tangentTo;
  // Stiffness 8 at rest length 2 gives K = 4 and damping sqrt(4K) = 4.
  ra->K = stiffness / len;
  ra->Damping = std::sqrt(4.0f * ra->K);
  // Swapping the tangent ends reverses t, so after this m·(r×t) is never negative in the rest
  // pose.
  if (Dot3(m, Cross3(r, t)) < 0.0f) {
    ra->TangentFrom = tangentTo;
    ra->TangentTo = tangentFrom;
  }
  if (sim->RootAngles.Capacity == 0 && !PtrList_Init(&sim->RootAngles, 32)) {
    AlignedFree(ra);
    return false;
  }
  if (!PtrList_Push(&sim->RootAngles, ra)) {
    AlignedFree(ra);
    return false;
  }
  return true;
}
