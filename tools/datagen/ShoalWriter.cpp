/*
 * Builds the two shoal files: a grid of per-cell sea-floor models and a grid of per-cell shallow
 * bitmaps. Each file is a tagged header, a u32 offset table with one entry per cell, then the cell
 * contents appended in cell order. ShoalCellModel turns an n x n depth grid into a unit-cube model
 * drawn as triangle strips. DemoShoalGrid and DemoShoalMap sample DemoCoastHeight over the coast's
 * cell only and leave every other cell empty.
 */
#include "tools/datagen/ShoalWriter.h"

#include <algorithm>
#include <cstring>

#include "ocean/OceanDataFormat.h"
#include "tools/datagen/DemoCoast.h"
#include "tools/datagen/DemoWorld.h"

namespace datagen {

namespace {

// `tag` must have at least four bytes, and only those four are copied.
void AppendShoalTag(Bytes& out, const char* tag) {
  out.insert(out.end(), tag, tag + 4);
  AppendU32(out, kShoalFormatVersion);
}

}  // namespace

// Tag, version, w, h and the table offset make 20 header bytes, so the table starts at byte 20. A
// cell with no entry or an empty entry still gets an offset, equal to the next cell's, so its
// content is zero bytes long.
Bytes BuildShoalGrid(int w, int h, const std::vector<Bytes>& cells) {
  Bytes out;
  AppendShoalTag(out, kShoalGridTag);
  AppendU32(out, DWORD(w));
  AppendU32(out, DWORD(h));
  AppendU32(out, 20);  // the table follows the header
  const size_t count = size_t(w) * size_t(h);
  const size_t table = out.size();
  // Reserving the whole table before appending lets each offset be taken from the current size as
  // its cell is added.
  out.resize(table + 4 * count);
  for (size_t i = 0; i < count; ++i) {
    PutU32(out, table + 4 * i, DWORD(out.size()));
    if (i < cells.size()) out.insert(out.end(), cells[i].begin(), cells[i].end());
  }
  return out;
}

// The header here is 28 bytes. Unlike the grid, an empty cell gets offset 0, and each bitmap is
// zero-padded or truncated to exactly tw * th bytes.
Bytes BuildShoalMap(int w, int h, int tw, int th, const std::vector<Bytes>& bitmaps) {
  Bytes out;
  AppendShoalTag(out, kShoalMapTag);
  AppendU32(out, DWORD(w));
  AppendU32(out, DWORD(h));
  AppendU32(out, DWORD(tw));
  AppendU32(out, DWORD(th));
  AppendU32(out, 28);
  const size_t count = size_t(w) * size_t(h);
  const size_t table = out.size();
  out.resize(table + 4 * count);
  for (size_t i = 0; i < count; ++i) {
    if (i >= bitmaps.size() || bitmaps[i].empty()) continue;  // offset 0: none
    PutU32(out, table + 4 * i, DWORD(out.size()));
    Bytes bitmap = bitmaps[i];
    bitmap.resize(size_t(tw) * size_t(th), 0);
    out.insert(out.end(), bitmap.begin(), bitmap.end());
  }
  return out;
}

// n must be at least 2, because n - 1 divides, and n * n must fit WORD indices. Vertex (i, j) sits
// at (i/(n-1), 1 - depth, j/(n-1)), and missing depths give y = 1. With n = 33 there are 32
// strips, each of 66 indices and 64 triangles.
XvmdModel ShoalCellModel(int n, const std::vector<float>& depths) {
  XvmdModel model;
  XvmdGroup group;
  group.fvf = 0x002;  // XYZ
  group.stride = 12;
  group.vertexCount = DWORD(n * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const size_t k = size_t(j) * size_t(n) + size_t(i);
      const float depth = k < depths.size() ? depths[k] : 0.0f;
      AppendF32(group.vertices, float(i) / float(n - 1));
      AppendF32(group.vertices, 1.0f - depth);
      AppendF32(group.vertices, float(j) / float(n - 1));
    }
  XvmdDrawList list;
  list.flags = 0;
  list.stageCount = 0;
  for (int j = 0; j + 1 < n; ++j) {
    XvmdDraw draw;
    draw.type = 5;  // triangle strip
    draw.minIndex = 0;
    draw.vertexCount = group.vertexCount;
    // The strip starts where the previous strips' indices end.
    draw.startIndex = group.indexCount;
    draw.primitiveCount = DWORD(2 * n - 2);
    for (int i = 0; i < n; ++i) {
      AppendU16(group.indices, WORD(j * n + i));
      AppendU16(group.indices, WORD((j + 1) * n + i));
      group.indexCount += 2;
    }
    list.draws.push_back(draw);
  }
  model.groups.push_back(group);
  model.frames.push_back(XvmdFrame{});
  // The bounding box is the whole unit cube whatever the depths are.
  model.boxMin[0] = model.boxMin[1] = model.boxMin[2] = 0;
  model.boxMax[0] = model.boxMax[1] = model.boxMax[2] = 1;
  model.opaque.push_back(list);
  return model;
}

namespace {
constexpr int kGlobalColumns = 64;
constexpr int kDemoShoalRows = kVoyageBaseCellZ + 3;
constexpr int kDemoShoalBitmap = 20;
constexpr int kDemoShoalModelSize = 33;
// Only the coast's cell has land; its sea floor gives the shallows.
constexpr int kDemoShoalCellX = kVoyageBaseCellX + kCoastLocalCellX;
constexpr int kDemoShoalCellZ = kVoyageBaseCellZ + kCoastLocalCellZ;
// This is the coast cell's row-major index, x + z * 64, into both cell lists.
constexpr size_t kDemoShoalCell = size_t(kDemoShoalCellX) + size_t(kDemoShoalCellZ) * size_t(kGlobalColumns);

// Local (x, z) of the coast cell's point (u, v) in [0, 1].
float CoastCellX(float u) {
  return (float(kCoastLocalCellX) + u) * kCoastCellSize;
}
float CoastCellZ(float v) {
  return (float(kCoastLocalCellZ) + v) * kCoastCellSize;
}
}  // namespace

// A height of -1500 gives depth 0.5. Heights above 0 clamp to 0, and heights below -3000 clamp to
// 1.
float DemoShoalDepth(float height) {
  return std::clamp(-height / kDemoShoalSeaBed, 0.0f, 1.0f);
}

// A height of -1000 is shallow and a height of -2500 is not.
bool DemoShoalIsShallow(float height) {
  return height > kDemoShoalShallowHeight;
}

Bytes DemoShoalGrid() {
  // The samples include both cell edges (u and v of 0 and 1), stored row by row in z to match
  // ShoalCellModel.
  const int n = kDemoShoalModelSize;
  std::vector<float> depths;
  depths.reserve(size_t(n) * size_t(n));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      depths.push_back(
          DemoShoalDepth(DemoCoastHeight(CoastCellX(float(i) / float(n - 1)), CoastCellZ(float(j) / float(n - 1)))));
  // The list ends at the coast cell, and BuildShoalGrid treats every later cell as empty.
  std::vector<Bytes> cells(kDemoShoalCell + 1);
  cells[kDemoShoalCell] = BuildXvmd(ShoalCellModel(n, depths));
  return BuildShoalGrid(kGlobalColumns, kDemoShoalRows, cells);
}

Bytes DemoShoalMap() {
  const int n = kDemoShoalBitmap;
  Bytes bitmap(size_t(n) * size_t(n), 0);
  // Each texel takes the height at its centre.
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // With n = 20, texel 0 samples u = 0.025 and texel 19 samples u = 0.975.
      const float h =
          DemoCoastHeight(CoastCellX((float(i) + 0.5f) / float(n)), CoastCellZ((float(j) + 0.5f) / float(n)));
      if (DemoShoalIsShallow(h)) bitmap[size_t(j) * size_t(n) + size_t(i)] = 1;
    }
  std::vector<Bytes> bitmaps(kDemoShoalCell + 1);
  bitmaps[kDemoShoalCell] = bitmap;
  return BuildShoalMap(kGlobalColumns, kDemoShoalRows, n, n, bitmaps);
}

}  // namespace datagen
