#include "tools/datagen/ShoalWriter.h"

#include <cstring>

#include "ocean/OceanDataFormat.h"
#include "tools/datagen/DemoWorld.h"

namespace datagen {

namespace {

void AppendShoalTag(Bytes& out, const char* tag) {
  out.insert(out.end(), tag, tag + 4);
  AppendU32(out, kShoalFormatVersion);
}

}  // namespace

Bytes BuildShoalGrid(int w, int h, const std::vector<Bytes>& cells) {
  Bytes out;
  AppendShoalTag(out, kShoalGridTag);
  AppendU32(out, DWORD(w));
  AppendU32(out, DWORD(h));
  AppendU32(out, 20);  // the table follows the header
  const size_t count = size_t(w) * size_t(h);
  const size_t table = out.size();
  out.resize(table + 4 * count);
  for (size_t i = 0; i < count; ++i) {
    PutU32(out, table + 4 * i, DWORD(out.size()));
    if (i < cells.size()) out.insert(out.end(), cells[i].begin(), cells[i].end());
  }
  return out;
}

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
  model.boxMin[0] = model.boxMin[1] = model.boxMin[2] = 0;
  model.boxMax[0] = model.boxMax[1] = model.boxMax[2] = 1;
  model.opaque.push_back(list);
  return model;
}

namespace {
constexpr int kGlobalColumns = 64;
constexpr int kDemoShoalRows = kVoyageBaseCellZ + 3;
constexpr int kDemoShoalBitmap = 20;
}  // namespace

Bytes DemoShoalGrid() {
  return BuildShoalGrid(kGlobalColumns, kDemoShoalRows, {});
}

Bytes DemoShoalMap() {
  return BuildShoalMap(kGlobalColumns, kDemoShoalRows, kDemoShoalBitmap, kDemoShoalBitmap, {});
}

}  // namespace datagen
