// A reference for the route the navigation mesh pulls through its corridor:
// the shortest path over the visibility graph of the corridor's reflex
// corners, each pair of corners tested for sight by walking the corridor's
// edges between them, then an A* over the graph. The mesh once searched its
// routes this way; the work grows with the cube of the corridor's length, so
// the mesh now pulls a string through the corridor instead, and the tests
// hold its routes to this one.
//
// It reads the corridor (chains A and B) the mesh left behind from its last
// path search and gives the route the mesh should have returned.
#pragma once

#include <utility>
#include <vector>

#include "core/Geometry.h"
#include "land/NavMesh.h"

namespace navtest {

class CVisibilityRoute {
 public:
  explicit CVisibilityRoute(const CNavMesh& mesh)
      : m_mesh(mesh), A(mesh.GetChainA()), B(mesh.GetChainB()), P(mesh.GetVertices()) {}

  // The route from the start to the goal of the mesh's last query that went
  // through a corridor. False when no corner route was found.
  bool Build(std::vector<CPosition2D>& route) {
    route.clear();
    if (A.size() < 2 || B.size() < 2) {
      route = {P[0], P[1]};
      return true;
    }
    std::vector<Corner> corners;
    corners.push_back({1, 0, {}});
    const int sizeA = static_cast<int>(A.size()), sizeB = static_cast<int>(B.size());
    for (int i = 1; i + 1 < sizeA; ++i) {
      const float x = Cross2D(Point(A, i + 1) - Point(A, i), Point(A, i) - Point(A, i - 1));
      if (x < 0.0f) corners.push_back({1, static_cast<WORD>(i), {}});
    }
    for (int i = 1; i + 1 < sizeB; ++i) {
      const float x = Cross2D(Point(B, i + 1) - Point(B, i), Point(B, i) - Point(B, i - 1));
      if (x >= 0.0f) corners.push_back({0, static_cast<WORD>(i), {}});
    }
    Sort(corners, 1, static_cast<int>(corners.size()));
    corners.push_back({1, static_cast<WORD>(sizeA - 1), {}});

    const int count = static_cast<int>(corners.size());
    for (int c = 0; c < count; ++c)
      for (int d = c + 1; d < count; ++d)
        if (!SightBlocked(corners[c], corners[d])) corners[c].visible.push_back(static_cast<WORD>(d));

    const WORD last = static_cast<WORD>(count - 1);
    auto cornerPoint = [&](WORD i) { return Point(corners[i].chain ? A : B, corners[i].index); };
    const CPosition2D lastPoint = cornerPoint(last);
    std::vector<Record> rec(count);
    Heap open(rec);
    rec[0].state = 1;
    rec[0].f = Distance2D(cornerPoint(0), lastPoint);
    open.Push(0);
    std::size_t pops = 0;
    while (!open.Empty()) {
      if (++pops > 16 * static_cast<std::size_t>(count)) return false;
      const WORD m = open.Pop();
      if (m == last) {
        std::vector<WORD> walk;
        for (WORD i = last; i != kNavNone && walk.size() <= static_cast<std::size_t>(count); i = rec[i].parent)
          walk.push_back(i);
        if (walk.size() > static_cast<std::size_t>(count) || walk.back() != 0) return false;
        for (WORD i : walk) route.push_back(m_mesh.GetCornerPoint(corners[i].chain != 0, corners[i].index));
        return true;
      }
      const std::vector<WORD>& visible = corners[m].visible;
      for (auto it = visible.rbegin(); it != visible.rend(); ++it) {
        const WORD t = *it;
        if (t == rec[m].parent) continue;
        const float g = rec[m].g + Distance2D(cornerPoint(m), cornerPoint(t));
        Record& r = rec[t];
        if (r.state != 0 && !(g < r.g)) continue;
        r.g = g;
        r.parent = m;
        r.f = g + Distance2D(cornerPoint(t), lastPoint);
        if (r.state == 2) {
          r.state = 0;
        } else if (r.state == 1) {
          open.Update(t);
        } else {
          r.state = 1;
          open.Push(t);
        }
      }
      rec[m].state = 2;
    }
    return false;
  }

  // Sight tests made by the last Build (pairs of corners).
  std::size_t SightTests() const { return m_sightTests; }

 private:
  struct Corner {
    WORD chain;  // 1 chain A, 0 chain B
    WORD index;
    std::vector<WORD> visible;
  };
  struct Record {
    float g = 0.0f;
    float f = 0.0f;
    int state = 0;
    WORD parent = kNavNone;
  };
  class Heap {
   public:
    explicit Heap(const std::vector<Record>& records) : m_records(records) {}
    bool Empty() const { return m_heap.empty(); }
    void Push(WORD index) {
      m_heap.push_back(index);
      SiftUp(m_heap.size() - 1);
    }
    WORD Pop() {
      const WORD top = m_heap.front();
      m_heap.front() = m_heap.back();
      m_heap.pop_back();
      if (!m_heap.empty()) SiftDown(0);
      return top;
    }
    void Update(WORD index) {
      for (std::size_t i = 0; i < m_heap.size(); ++i) {
        if (m_heap[i] == index) {
          SiftUp(i);
          return;
        }
      }
    }

   private:
    float F(std::size_t i) const { return m_records[m_heap[i]].f; }
    void SiftUp(std::size_t i) {
      while (i > 0) {
        const std::size_t parent = (i - 1) / 2;
        if (!(F(i) < F(parent))) break;
        std::swap(m_heap[i], m_heap[parent]);
        i = parent;
      }
    }
    void SiftDown(std::size_t i) {
      for (;;) {
        const std::size_t l = 2 * i + 1, r = l + 1;
        std::size_t least = i;
        if (l < m_heap.size() && F(l) < F(least)) least = l;
        if (r < m_heap.size() && F(r) < F(least)) least = r;
        if (least == i) return;
        std::swap(m_heap[i], m_heap[least]);
        i = least;
      }
    }
    const std::vector<Record>& m_records;
    std::vector<WORD> m_heap;
  };

  CPosition2D Point(const std::vector<SNavChainEntry>& chain, int index) const { return P[chain[index].vertex]; }

  bool Before(const Corner& l, const Corner& r) const {
    if (l.chain == r.chain) return l.index < r.index;
    const std::vector<SNavChainEntry>& X = l.chain ? A : B;
    const std::vector<SNavChainEntry>& Y = r.chain ? A : B;
    const WORD lTo = X[l.index].to;
    if (lTo != r.index) return lTo < r.index;
    const WORD rTo = Y[r.index].to;
    if (l.index == rTo) return false;
    return l.index < rTo;
  }

  // Introspective sort of c[first, last) under Before (median-of-three Hoare
  // partitions, heap sort past the depth budget, insertion sort below 33).
  void Sort(std::vector<Corner>& c, int first, int last) const {
    auto less = [this](const Corner& a, const Corner& b) { return Before(a, b); };
    auto heapSort = [&](int lo, int hi) {
      const int n = hi - lo;
      auto siftDown = [&](int i, int size) {
        for (;;) {
          int largest = i;
          const int l = 2 * i + 1, r = l + 1;
          if (l < size && less(c[lo + largest], c[lo + l])) largest = l;
          if (r < size && less(c[lo + largest], c[lo + r])) largest = r;
          if (largest == i) return;
          std::swap(c[lo + i], c[lo + largest]);
          i = largest;
        }
      };
      for (int i = n / 2 - 1; i >= 0; --i) siftDown(i, n);
      for (int end = n - 1; end > 0; --end) {
        std::swap(c[lo], c[lo + end]);
        siftDown(0, end);
      }
    };
    int depth = 0;
    for (int n = last - first; n > 1; n >>= 1) depth += 2;
    struct Range {
      int lo, hi, depth;
    };
    std::vector<Range> pending{{first, last, depth}};
    while (!pending.empty()) {
      Range range = pending.back();
      pending.pop_back();
      while (range.hi - range.lo > 32) {
        if (range.depth == 0) {
          heapSort(range.lo, range.hi);
          range.hi = range.lo;
          break;
        }
        --range.depth;
        const int mid = range.lo + (range.hi - range.lo) / 2;
        const Corner* a = &c[range.lo];
        const Corner* b = &c[mid];
        const Corner* z = &c[range.hi - 1];
        const Corner* median;
        if (less(*a, *b))
          median = less(*b, *z) ? b : (less(*a, *z) ? z : a);
        else
          median = less(*a, *z) ? a : (less(*b, *z) ? z : b);
        const Corner pivot{median->chain, median->index, {}};
        int i = range.lo, j = range.hi - 1;
        for (;;) {
          while (i <= j && less(c[i], pivot)) ++i;
          while (j >= i && less(pivot, c[j])) --j;
          if (i >= j) break;
          std::swap(c[i], c[j]);
          ++i;
          --j;
        }
        pending.push_back({i, range.hi, range.depth});
        range.hi = i;
      }
      for (int k = range.lo + 1; k < range.hi; ++k) {
        for (int m = k; m > range.lo && less(c[m], c[m - 1]); --m) std::swap(c[m], c[m - 1]);
      }
    }
  }

  // Corner d cannot be seen from corner c: the line between them leaves the
  // corridor on the way (hits closer than 0.05 to d do not count).
  bool SightBlocked(const Corner& c, const Corner& d) {
    ++m_sightTests;
    const int sizeA = static_cast<int>(A.size()), sizeB = static_cast<int>(B.size());
    const std::vector<SNavChainEntry>& X = c.chain ? A : B;
    if (c.chain != d.chain) {
      if (X[c.index].to == d.index) return false;
    } else if (d.index == c.index + 1) {
      return false;
    }
    int aStart, bStart, aEnd, bEnd;
    if (c.index == 0) {
      if (d.index == 1) return false;
      aStart = bStart = 1;
    } else if (c.chain == 0) {
      aStart = B[c.index].to;
      bStart = c.index + 1;
    } else {
      aStart = c.index + 1;
      bStart = A[c.index].to;
    }
    if (d.chain == 0) {
      aEnd = B[d.index].from;
      bEnd = d.index;
    } else if (d.index == sizeA - 1) {
      if (c.chain == 0 && c.index == sizeB - 2) return false;
      aEnd = sizeA - 2;
      bEnd = sizeB - 2;
    } else {
      aEnd = d.index;
      bEnd = A[d.index].from;
    }
    if (aStart >= sizeA || bStart >= sizeB || aEnd >= sizeA || bEnd >= sizeB) return true;
    const CPosition2D pc = Point(X, c.index);
    const CPosition2D pd = Point(d.chain ? A : B, d.index);
    const CPosition2D dir = pd - pc;
    if (Cross2D(dir, Point(A, aStart) - pc) <= 0.0f || Cross2D(dir, Point(B, bStart) - pc) >= 0.0f) return true;
    auto crosses = [&](const std::vector<SNavChainEntry>& chain, int from, int to) {
      for (int j = from; j < to; ++j) {
        const CPosition2D p = Point(chain, j);
        const CPosition2D q = Point(chain, j + 1);
        D3DXVECTOR4 hit;
        if (IntersectSegments2D(pc.AsXY(), dir.AsXY(), p.AsXY(), (q - p).AsXY(), &hit) != 0 &&
            DistanceSquared2D(CPosition2D(hit.x, hit.y), pd) >= 0.0025000002f)
          return true;
      }
      return false;
    };
    return crosses(A, aStart, aEnd) || crosses(B, bStart, bEnd);
  }

  const CNavMesh& m_mesh;
  const std::vector<SNavChainEntry>& A;
  const std::vector<SNavChainEntry>& B;
  const std::vector<CPosition2D>& P;
  std::size_t m_sightTests = 0;
};

}  // namespace navtest
