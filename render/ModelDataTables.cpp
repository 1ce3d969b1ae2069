#include "render/ModelDataTables.h"

#include <cmath>
#include <cstring>

#include "core/ByteReader.h"

namespace {

constexpr DWORD kHeaderSize = 128;
constexpr DWORD kGroupSize = 52;
constexpr DWORD kRestSize = 44;
constexpr DWORD kMaterialSize = 32;
constexpr DWORD kColourSize = 48;
constexpr DWORD kAnimationSize = 12;
constexpr DWORD kListHeader = 44;
constexpr DWORD kDrawSize = 20;

DWORD U32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}
WORD U16(const BYTE* p) {
  return static_cast<WORD>(p[0] | (p[1] << 8));
}
float F32(const BYTE* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

// Whether [offset, offset + bytes) lies inside a region of `size` bytes.
bool Fits(unsigned long long offset, unsigned long long bytes, DWORD size) {
  return offset + bytes <= size;
}

}  // namespace

unsigned long long IndicesUsedByDraw(const SDrawCall& call) {
  const unsigned long long p = call.primitiveCount;
  switch (call.type) {
    case 1:  // point list
      return p;
    case 2:  // line list
      return 2 * p;
    case 3:  // line strip
      return p ? p + 1 : 0;
    case 4:  // triangle list
      return 3 * p;
    case 5:  // triangle strip
    case 6:  // triangle fan
      return p ? p + 2 : 0;
    default:
      return ~0ull;  // unknown primitive types never fit
  }
}

BOOL FourCCLess(const char* a, const char* b) {
  for (int i = 0; i < 4; ++i) {
    const signed char x = static_cast<signed char>(a[i]), y = static_cast<signed char>(b[i]);
    if (x != y) return x < y;
  }
  return FALSE;
}

BOOL FourCCLessEqual(const char* a, const char* b) {
  return !FourCCLess(b, a);
}

DWORD SGeometryGroup::IndexBytes() const {
  if (indexCount == 0) return 0;
  if (indexFormat == 101) return indexCount * 2;
  if (indexFormat == 102) return indexCount * 4;
  return 0;
}

BOOL ReadModelData(IFile& file, CDataBlock& chain) {
  BYTE header[kHeaderSize];
  if (!ReadExactly(file, header, kHeaderSize)) return FALSE;
  if (std::memcmp(header, "XVMD", 4) != 0) return FALSE;
  const char* version = reinterpret_cast<const char*>(header + 4);
  if (FourCCLess(version, "0200")) return FALSE;
  const DWORD total = U32(header + 8);
  const DWORD indexSize = U32(header + 64), vertexSize = U32(header + 68);
  const DWORD indexAt = U32(header + 116), vertexAt = U32(header + 120), tailAt = U32(header + 124);
  const unsigned long long blocks = static_cast<unsigned long long>(indexSize) + vertexSize;
  if (blocks > total || total - blocks < kHeaderSize || total > file.GetLength()) return FALSE;
  const DWORD tableSize = static_cast<DWORD>(total - blocks);
  DWORD tail = 0;
  if (tailAt >= tableSize) {
    if (tailAt > total) return FALSE;
    unsigned long long t = total - tailAt;
    if (indexAt > tailAt) t = t >= indexSize ? t - indexSize : ~0ull;
    if (vertexAt > tailAt) t = t >= vertexSize ? t - vertexSize : ~0ull;
    if (t > tableSize - kHeaderSize) return FALSE;
    tail = static_cast<DWORD>(t);
    StoreU32(header + 124, tableSize - tail);
  }
  CDataBlock table, indices, vertices;
  if (!table.Allocate(tableSize)) return FALSE;
  std::memcpy(table.GetData(), header, kHeaderSize);
  const DWORD body = tableSize - tail - kHeaderSize;
  if (body && !ReadExactly(file, table.GetData() + kHeaderSize, body)) return FALSE;
  if (tail && (!file.Seek(tailAt) || !ReadExactly(file, table.GetData() + tableSize - tail, tail))) return FALSE;

  // Older layouts become "0211" in memory.
  BYTE* t = table.GetData();
  if (std::memcmp(t + 4, "0211", 4) != 0) {
    if (std::memcmp(t + 4, "0200", 4) == 0) {
      // Group vertex and index offsets were relative to the group record's own
      // position in the file.
      const DWORD groups = U16(t + 44), at = U32(t + 76);
      if (!Fits(at, 1ull * kGroupSize * groups, tableSize)) return FALSE;
      for (DWORD g = 0; g < groups; ++g) {
        BYTE* rec = t + at + kGroupSize * g;
        StoreU32(rec + 12, U32(rec + 12) + (at + kGroupSize * g) - vertexAt);
        StoreU32(rec + 36, U32(rec + 36) + (at + kGroupSize * g) - indexAt);
      }
    }
    if (FourCCLessEqual(reinterpret_cast<const char*>(t + 4), "0210")) {
      // Linear filtering and linear mip filtering for every material.
      const DWORD materials = U16(t + 52), at = U32(t + 100);
      if (!Fits(at, 1ull * kMaterialSize * materials, tableSize)) return FALSE;
      for (DWORD m = 0; m < materials; ++m) {
        BYTE* rec = t + at + kMaterialSize * m;
        const DWORD cleared = (1u << 8) | (1u << 10) | (1u << 11) | (1u << 12) | (1u << 14) | (1u << 15);
        StoreU32(rec, (U32(rec) & ~cleared) | 0x2200);
      }
    }
    std::memcpy(t + 4, "0211", 4);
  }
  if (!indices.Allocate(indexSize ? indexSize : 1) || !vertices.Allocate(vertexSize ? vertexSize : 1)) return FALSE;
  if (indexSize && (!file.Seek(indexAt) || !ReadExactly(file, indices.GetData(), indexSize))) return FALSE;
  if (vertexSize && (!file.Seek(vertexAt) || !ReadExactly(file, vertices.GetData(), vertexSize))) return FALSE;
  chain = table;
  chain.Append(indices);
  chain.Append(vertices);
  return TRUE;
}

const char* CModelDataTables::GetFrameName(DWORD frame) const {
  if (frame >= m_frameNames.size() || m_frameNames[frame] == 0) return "";
  return reinterpret_cast<const char*>(m_table.GetData() + m_frameNames[frame]);
}

bool CModelDataTables::GetBone(DWORD b, SBoneEntry* entry, D3DXMATRIX* matrix) const {
  const DWORD size = m_table.GetSize();
  if (!Fits(m_boneTable + 8ull * b, 8, size) || !Fits(m_boneMatrices + 64ull * b, 64, size)) return false;
  const BYTE* e = m_table.GetData() + m_boneTable + 8 * b;
  if (entry) {
    entry->frame = U16(e);
    entry->boneFrame = U16(e + 2);
    entry->flags = e[6];
  }
  if (matrix) {
    const BYTE* m = m_table.GetData() + m_boneMatrices + 64 * b;
    for (int i = 0; i < 16; ++i) matrix->m[i / 4][i % 4] = F32(m + 4 * i);
  }
  return true;
}

bool CModelDataTables::Parse(const CDataBlock& tableArea, const CDataBlock& indexBlock, const CDataBlock& vertexBlock) {
  m_table = tableArea, m_indices = indexBlock, m_vertices = vertexBlock;
  const DWORD size = m_table.GetSize();
  if (m_table.IsEmpty() || size < kHeaderSize || m_indices.IsEmpty() || m_vertices.IsEmpty()) return false;
  const BYTE* t = m_table.GetData();
  if (std::memcmp(t, "XVMD", 4) != 0) return false;
  m_version = U32(t + 4);
  m_boxMin = D3DXVECTOR4(F32(t + 20), F32(t + 24), F32(t + 28), 1.0f);
  m_boxMax = D3DXVECTOR4(F32(t + 32), F32(t + 36), F32(t + 40), 1.0f);
  const DWORD groupCount = U16(t + 44), frameCount = U16(t + 48), colourCount = U16(t + 50),
              materialCount = U16(t + 52), animationCount = U16(t + 54);
  const DWORD opaqueCount = U32(t + 56), translucentCount = U32(t + 60);
  const DWORD indexSize = U32(t + 64), vertexSize = U32(t + 68);
  const DWORD linkAt = U32(t + 72), groupAt = U32(t + 76), colourAt = U32(t + 96), materialAt = U32(t + 100),
              animationAt = U32(t + 104), opaqueAt = U32(t + 108), translucentAt = U32(t + 112);
  m_boneMatrices = U32(t + 80), m_boneTable = U32(t + 84);
  const DWORD restAt = U32(t + 88);
  if (indexSize > m_indices.GetSize() || vertexSize > m_vertices.GetSize()) return false;

  // Geometry groups against the index and vertex blocks.
  if (!Fits(groupAt, 1ull * kGroupSize * groupCount, size)) return false;
  m_groups.resize(groupCount);
  for (DWORD g = 0; g < groupCount; ++g) {
    const BYTE* r = t + groupAt + kGroupSize * g;
    SGeometryGroup& gr = m_groups[g];
    gr.fvf = U32(r), gr.stride = U32(r + 4), gr.vertexCount = U32(r + 8), gr.vertexOffset = U32(r + 12);
    gr.usage = U32(r + 20), gr.indexFormat = U32(r + 28), gr.indexCount = U32(r + 32), gr.indexOffset = U32(r + 36);
    if (!Fits(gr.vertexOffset, 1ull * gr.stride * gr.vertexCount, vertexSize)) return false;
    const unsigned long long indexBytes = gr.indexFormat == 101   ? 2ull * gr.indexCount
                                          : gr.indexFormat == 102 ? 4ull * gr.indexCount
                                                                  : 0;
    if (!Fits(gr.indexOffset, indexBytes, indexSize)) return false;
  }

  // Frame rest records; a parent must come before its child.
  if (!Fits(restAt, 1ull * kRestSize * frameCount, size)) return false;
  m_rest.resize(frameCount);
  for (DWORD i = 0; i < frameCount; ++i) {
    const BYTE* r = t + restAt + kRestSize * i;
    SFrameRest& rest = m_rest[i];
    rest.parent = U16(r + 2);
    if (rest.parent != 0xFFFF && rest.parent >= i) return false;
    rest.scale = D3DXVECTOR4(F32(r + 4), F32(r + 8), F32(r + 12), 1.0f);
    rest.rotation = D3DXQUATERNION(F32(r + 16), F32(r + 20), F32(r + 24), F32(r + 28));
    rest.translation = D3DXVECTOR4(F32(r + 32), F32(r + 36), F32(r + 40), 1.0f);
  }

  // Materials.
  if (!Fits(materialAt, 1ull * kMaterialSize * materialCount, size)) return false;
  m_materials.resize(materialCount);
  for (DWORD m = 0; m < materialCount; ++m) {
    const BYTE* r = t + materialAt + kMaterialSize * m;
    SModelMaterial& mt = m_materials[m];
    mt.flags = U32(r), mt.image = U16(r + 4), mt.animation = U16(r + 6), mt.addressU = r[8], mt.addressV = r[9];
    mt.texCoordIndex = U16(r + 10), mt.colorOp = U16(r + 12), mt.alphaOp = U16(r + 14);
    mt.colorArg1 = U16(r + 16), mt.alphaArg1 = U16(r + 18), mt.colorArg2 = U16(r + 20), mt.alphaArg2 = U16(r + 22);
    mt.colorArg0 = U16(r + 24), mt.alphaArg0 = U16(r + 26), mt.textureFactor = U32(r + 28);
  }

  // Colour records through their offset table.
  if (colourAt == 0) {
    if (colourCount) return false;
  } else {
    if (!Fits(colourAt, 4ull * colourCount, size)) return false;
    m_colours.resize(colourCount);
    for (DWORD c = 0; c < colourCount; ++c) {
      const unsigned long long at = 1ull * colourAt + U32(t + colourAt + 4 * c);
      if (!Fits(at, kColourSize, size)) return false;
      const BYTE* r = t + at;
      m_colours[c].kind = U16(r + 2);
      if (m_colours[c].kind > 3) return false;
      for (int f = 0; f < 11; ++f) m_colours[c].f[f] = F32(r + 4 + 4 * f);
    }
  }

  // Texture animations.
  if (animationAt == 0) {
    if (animationCount) return false;
  } else {
    if (!Fits(animationAt, 4ull * animationCount, size)) return false;
    m_animations.resize(animationCount);
    for (DWORD a = 0; a < animationCount; ++a) {
      const unsigned long long at = 1ull * animationAt + U32(t + animationAt + 4 * a);
      if (!Fits(at, kAnimationSize, size)) return false;
      const BYTE* r = t + at;
      STextureAnimation& an = m_animations[a];
      an.kind = r[2], an.flags = r[3];
      if (an.kind > 2) return false;
      an.uSpeed = F32(r + 4), an.vSpeed = F32(r + 8);
      an.columns = U16(r + 4), an.rows = U16(r + 6), an.imageCount = U32(r + 4), an.rate = F32(r + 8);
    }
  }
  for (const SModelMaterial& mt : m_materials)
    if ((mt.flags & 2) && mt.animation >= m_animations.size()) return false;

  // Link table: entry 0 holds the count at its byte 6.
  m_hasLinks = linkAt != 0;
  if (m_hasLinks) {
    if (!Fits(linkAt, 8, size)) return false;
    const DWORD links = U16(t + linkAt + 6);
    if (!Fits(linkAt + 8ull, 8ull * links, size)) return false;
    m_links.resize(links);
    for (DWORD k = 0; k < links; ++k) {
      const BYTE* r = t + linkAt + 8 + 8 * k;
      m_links[k].own = U16(r);
      m_links[k].parent = U16(r + 2);
      if (m_links[k].own >= frameCount) return false;
    }
  }

  // Frame names: entries that do not lead to a name ended inside the table
  // area leave that frame unnamed.
  const DWORD namesAt = U32(t + 92);
  m_frameNames.assign(frameCount, 0);
  if (namesAt != 0 && Fits(namesAt, 4ull * frameCount, size)) {
    for (DWORD f = 0; f < frameCount; ++f) {
      const unsigned long long at = 1ull * namesAt + U32(t + namesAt + 4 * f);
      if (at >= size || !std::memchr(t + at, 0, size - at)) continue;
      m_frameNames[f] = static_cast<DWORD>(at);
    }
  }

  // List offsets may point at the same draws many times over: the draws
  // kept (and issued every frame) are bounded by what the table can hold
  // twice over.
  unsigned long long drawBudget = 2ull * (size / kDrawSize);
  if (!ParseLists(opaqueAt, opaqueCount, m_opaque, drawBudget) ||
      !ParseLists(translucentAt, translucentCount, m_translucent, drawBudget))
    return false;
  return true;
}

bool CModelDataTables::ParseLists(DWORD tableOffset, DWORD count, std::vector<SDrawList>& out,
                                  unsigned long long& drawBudget) {
  const DWORD size = m_table.GetSize();
  const BYTE* t = m_table.GetData();
  if (count > size / 4 || !Fits(tableOffset, 4ull * count, size)) return false;
  out.resize(count);
  for (DWORD i = 0; i < count; ++i) {
    const unsigned long long at = 1ull * tableOffset + U32(t + tableOffset + 4 * i);
    if (!Fits(at, kListHeader, size)) return false;
    const BYTE* r = t + at;
    SDrawList& list = out[i];
    list.flags = U32(r), list.group = U16(r + 6), list.colour = U16(r + 8);
    list.srcBlend = r[10], list.dstBlend = r[11], list.stageCount = U16(r + 12);
    if (list.group >= m_groups.size() || list.stageCount > SDrawList::kMaxStages) return false;
    if ((list.flags & 0x8) && list.colour >= m_colours.size()) return false;
    for (int s = 0; s < SDrawList::kMaxStages; ++s) {
      list.materials[s] = U16(r + 16 + 2 * s);
      if (s < list.stageCount && list.materials[s] >= m_materials.size()) return false;
    }
    for (int k = 0; k < 4; ++k) {
      list.bones[k] = U16(r + 32 + 2 * k);
      // Bones of this model must exist and name frames it has; bones of the
      // attachment parent are checked when drawn.
      const bool parentBone = (list.flags >> (5 + k)) & 1;
      if (list.bones[k] == 0xFFFF || parentBone || static_cast<DWORD>(k) > list.Weights()) continue;
      SBoneEntry entry;
      if (!GetBone(list.bones[k], &entry, nullptr)) return false;
      const bool parentFrame = (entry.flags & 1) || (list.flags & 0x4);
      if (!parentFrame) {
        if (entry.boneFrame != 0xFFFF ? entry.boneFrame >= m_rest.size() : entry.frame >= m_rest.size()) return false;
      }
    }
    const DWORD draws = U32(r + 40);
    if (!Fits(at + kListHeader, 1ull * kDrawSize * draws, size) || draws > drawBudget) return false;
    drawBudget -= draws;
    list.draws.resize(draws);
    const SGeometryGroup& group = m_groups[list.group];
    for (DWORD d = 0; d < draws; ++d) {
      const BYTE* dr = r + kListHeader + kDrawSize * d;
      SDrawCall& call = list.draws[d];
      call.type = U32(dr), call.minIndex = U32(dr + 4), call.vertexCount = U32(dr + 8), call.startIndex = U32(dr + 12),
      call.primitiveCount = U32(dr + 16);
      // Known primitive types only; draws stay inside their group's buffers.
      if (call.type < 1 || call.type > 6) return false;
      if (1ull * call.minIndex + call.vertexCount > group.vertexCount) return false;
      const unsigned long long used = IndicesUsedByDraw(call);
      if (group.IndexBytes() && (used > group.indexCount || call.startIndex > group.indexCount - used)) return false;
    }
  }
  return true;
}

void PlanDrawListStages(SDrawList& list, const std::vector<SModelMaterial>& materials, DWORD blendStages) {
  constexpr WORD kModulate = 4;
  list.passMode = 0;
  list.passKeep = 0;
  if (list.stageCount < 2 || blendStages <= 1) return;
  BYTE mode = 0, keep = 0;
  for (int i = 0; i < list.stageCount && i < SDrawList::kMaxStages; ++i) {
    if (list.materials[i] >= materials.size()) continue;
    const SModelMaterial& m = materials[list.materials[i]];
    if (!m.IsTextured()) continue;
    if (m.alphaOp == kModulate) {
      if (mode == 0) {
        mode = 2, keep = static_cast<BYTE>(i);
      } else if (mode == 1 && blendStages >= 3) {
        mode = 3, keep = static_cast<BYTE>((keep << 4) | i);
      }
    } else if (m.colorOp == kModulate) {
      if (mode == 0) {
        mode = 1, keep = static_cast<BYTE>(i);
      } else if (mode == 2 && blendStages > 2) {
        mode = 3, keep = static_cast<BYTE>((i << 4) | keep);
      }
    }
  }
  list.passMode = mode;
  list.passKeep = keep;
}

STextureAnimationState EvaluateTextureAnimation(const STextureAnimation& anim, float time, DWORD updateCount) {
  STextureAnimationState s;
  D3DXMatrixIdentity(&s.matrix);
  const bool byCount = anim.flags & 1;
  // Frame number n of kinds 1 and 2; a zero rate holds the first image.
  auto step = [&]() -> DWORD {
    if (byCount) {
      const DWORD rate = anim.rate >= 1.0f && anim.rate < 4294967296.0f ? static_cast<DWORD>(anim.rate) : 0;
      return rate ? updateCount / rate : 0;
    }
    const float n = std::trunc(time * anim.rate);
    return n > 0.0f && n < 4294967296.0f ? static_cast<DWORD>(n) : 0;
  };
  switch (anim.kind) {
    case 0: {
      s.transform = true;
      s.coordinates = 2;
      const float u = anim.uSpeed * time, v = anim.vSpeed * time;
      s.matrix.m[2][0] = u - std::floor(u);
      s.matrix.m[2][1] = v - std::floor(v);
      break;
    }
    case 1: {
      s.transform = true;
      s.coordinates = 3;
      if (anim.columns && anim.rows) {
        const DWORD n = step();
        const DWORD column = n % anim.columns, row = (n / anim.columns) % anim.rows;
        s.matrix.m[2][0] = static_cast<float>(column) / anim.columns;
        s.matrix.m[2][1] = -(static_cast<float>(row) / anim.rows);
      } else {
        s.matrix.m[2][0] = 0.0f;
        s.matrix.m[2][1] = 0.0f;
      }
      break;
    }
    case 2:
      s.imageOffset = anim.imageCount ? step() % anim.imageCount : 0;
      break;
  }
  return s;
}
