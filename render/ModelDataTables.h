// The tables of one "XVMD" model file, parsed once from its table area and
// checked: geometry groups against the index and vertex blocks, the frame rest
// records (parents before children, so parent chains cannot loop), materials,
// colour records, texture animations, the link table and both lists of draw
// lists (stage counts against the 8 material slots, material, group, colour
// and bone indices). Offsets stay offsets into the table area; nothing read
// from the file is taken for an address, and the file's "relocated" flag is
// ignored. A file that fails a check fails the load.
//
// Reading (ReadModelData) assembles the table area exactly as the format
// lays it out: the 128-byte header, the tables that follow it and an
// optional tail stored after the index and vertex blocks; older versions
// ("0200" to "0210") are converted to "0211" in memory.
#pragma once

#include <vector>

#include "core/DataBlock.h"
#include "core/File.h"
#include "platform/d3dx9/D3DX9.h"
#include "render/ModelFrames.h"

struct SGeometryGroup {
  DWORD fvf = 0, stride = 0, vertexCount = 0, vertexOffset = 0, usage = 0;
  DWORD indexFormat = 0, indexCount = 0, indexOffset = 0;
  // Bytes of the index buffer (0: none, for an unknown format or no indices).
  DWORD IndexBytes() const;
};

struct SBoneEntry {
  WORD frame = 0;           // frame used directly
  WORD boneFrame = 0xFFFF;  // frame used with the bone matrix
  BYTE flags = 0;           // bit 0: the frame belongs to the attachment parent
};

struct SModelMaterial {
  DWORD flags = 0;
  WORD image = 0, animation = 0;
  BYTE addressU = 1, addressV = 1;
  WORD texCoordIndex = 0;
  WORD colorOp = 0, alphaOp = 0, colorArg1 = 0, alphaArg1 = 0, colorArg2 = 0, alphaArg2 = 0, colorArg0 = 0,
       alphaArg0 = 0;
  DWORD textureFactor = 0;
  bool IsTextured() const { return (flags & 1) != 0; }
};

// Lighting material record: floats at 4.. of the record: colour A (0..2),
// colour B (3..5), alpha (6), colour C (7..9), power (10). Kind 1 reads colour
// A with its alpha in the fourth float (the first of colour B).
struct SColourRecord {
  WORD kind = 0;
  float f[11] = {};
};

struct STextureAnimation {
  BYTE kind = 0, flags = 0;
  float uSpeed = 0, vSpeed = 0;  // kind 0
  WORD columns = 0, rows = 0;    // kind 1
  DWORD imageCount = 0;          // kind 2
  float rate = 0;                // kinds 1 and 2
};

struct SDrawCall {
  DWORD type = 0, minIndex = 0, vertexCount = 0, startIndex = 0, primitiveCount = 0;
};

// Indices (or, without an index buffer, vertices) a draw reads for its
// primitive type; unknown types answer a count that never fits.
unsigned long long IndicesUsedByDraw(const SDrawCall& call);

struct SDrawList {
  static constexpr int kMaxStages = 8;
  static constexpr DWORD kStateKeyMask = 0xFB800;
  DWORD flags = 0;
  WORD group = 0, colour = 0;
  BYTE srcBlend = 0, dstBlend = 0;
  WORD stageCount = 0;
  BYTE passMode = 0, passKeep = 0;  // run time: multi-pass mode and kept stage(s)
  WORD materials[kMaxStages] = {};
  WORD bones[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  std::vector<SDrawCall> draws;
  DWORD Weights() const { return flags & 3; }
  DWORD StateKey() const { return flags & kStateKeyMask; }
};

struct SModelLink {
  WORD own = 0, parent = 0;
};

// Reads the table area, the index block and the vertex block of an XVMD file
// into a chain of three blocks (converting older versions to "0211"); 0 on a
// short file, a wrong magic, a version below "0200" or sizes that do not add
// up.
BOOL ReadModelData(IFile& file, CDataBlock& chain);

// 4-character tag comparisons, character by character as signed bytes.
BOOL FourCCLess(const char* a, const char* b);
BOOL FourCCLessEqual(const char* a, const char* b);

class CModelDataTables {
 public:
  // Parses and checks the three blocks; false when anything is out of range.
  bool Parse(const CDataBlock& tableArea, const CDataBlock& indexBlock, const CDataBlock& vertexBlock);

  const D3DXVECTOR4& GetBoxMin() const { return m_boxMin; }
  const D3DXVECTOR4& GetBoxMax() const { return m_boxMax; }
  const std::vector<SGeometryGroup>& GetGroups() const { return m_groups; }
  std::vector<SGeometryGroup>& GetGroups() { return m_groups; }
  const std::vector<SFrameRest>& GetRest() const { return m_rest; }
  DWORD GetFrameCount() const { return static_cast<DWORD>(m_rest.size()); }
  std::vector<SModelMaterial>& GetMaterials() { return m_materials; }
  const std::vector<SModelMaterial>& GetMaterials() const { return m_materials; }
  std::vector<SColourRecord>& GetColourRecords() { return m_colours; }
  const std::vector<SColourRecord>& GetColourRecords() const { return m_colours; }
  const std::vector<STextureAnimation>& GetTextureAnimations() const { return m_animations; }
  std::vector<SDrawList>& GetOpaqueLists() { return m_opaque; }
  std::vector<SDrawList>& GetTranslucentLists() { return m_translucent; }
  const std::vector<SDrawList>& GetOpaqueLists() const { return m_opaque; }
  const std::vector<SDrawList>& GetTranslucentLists() const { return m_translucent; }
  bool HasLinkTable() const { return m_hasLinks; }
  const std::vector<SModelLink>& GetLinks() const { return m_links; }
  // Bone table entry and bone matrix b; false when b lies outside the table
  // area (the bone count is not stored: every index is checked on use).
  bool GetBone(DWORD b, SBoneEntry* entry, D3DXMATRIX* matrix) const;
  const BYTE* GetVertices(const SGeometryGroup& g) const { return m_vertices.GetData() + g.vertexOffset; }
  const BYTE* GetIndices(const SGeometryGroup& g) const { return m_indices.GetData() + g.indexOffset; }
  DWORD GetVersion() const { return m_version; }
  // The name of a frame from the frame offset table ("" when the table, the
  // entry or a terminated name within the table area is missing).
  const char* GetFrameName(DWORD frame) const;

 private:
  // `drawBudget` is what the lists may still keep in all.
  bool ParseLists(DWORD tableOffset, DWORD count, std::vector<SDrawList>& out, unsigned long long& drawBudget);

  CDataBlock m_table, m_indices, m_vertices;
  DWORD m_version = 0;
  D3DXVECTOR4 m_boxMin{0, 0, 0, 1}, m_boxMax{0, 0, 0, 1};
  std::vector<SGeometryGroup> m_groups;
  std::vector<SFrameRest> m_rest;
  std::vector<SModelMaterial> m_materials;
  std::vector<SColourRecord> m_colours;
  std::vector<STextureAnimation> m_animations;
  std::vector<SDrawList> m_opaque, m_translucent;
  std::vector<SModelLink> m_links;
  bool m_hasLinks = false;
  std::vector<DWORD> m_frameNames;  // offsets of the names in the table area, 0: none
  DWORD m_boneTable = 0, m_boneMatrices = 0;
};

// ---- drawing decisions that need no device ------------------------------

// Multi-pass plan of a draw list for a device with `blendStages` texture
// blend stages: mode 0 (nothing kept) for fewer than 2 stages or at most 1
// blend stage; else over the textured stages in order an alpha-modulate stage
// makes mode 2 (or 3 after a colour stage, with 3 blend stages or more), a
// colour-modulate stage mode 1 (or 3 after an alpha stage, with more than 2).
// Mode 3 keeps the colour stage in the high nibble and the alpha stage in the
// low one. Writes passMode and passKeep.
void PlanDrawListStages(SDrawList& list, const std::vector<SModelMaterial>& materials, DWORD blendStages);

// Falls back from address modes the device cannot use: border and everything
// unknown to wrap, mirror-once to mirror, border to clamp (chains end at wrap
// and never loop, even on a device that supports no mode at all).
// `supported(u, v)` says whether the device accepts the pair.
template <typename Supported>
void ResolveAddressModes(BYTE& u, BYTE& v, Supported supported) {
  if (supported(u, v)) return;
  auto next = [](BYTE m) -> BYTE { return m == 4 ? 3 : m == 5 ? 2 : 1; };
  auto firstAlone = [&](BYTE m) -> BYTE {
    for (int step = 0; step < 6; ++step) {
      m = next(m);
      if (supported(m, m)) return m;
    }
    return 1;
  };
  if (u == v) {
    u = v = firstAlone(u);
  } else if (supported(u, u)) {
    v = u;
  } else if (supported(v, v)) {
    u = v;
  } else {
    const BYTE u2 = firstAlone(u), v2 = firstAlone(v);
    u = u2;
    v = supported(u2, v2) ? v2 : u2;
  }
}

// The effect of a texture-animation record at an instance's time and update
// count: a texture transform (2 or 3 coordinates; off for kind 2) and an
// image offset. Zero rates, columns, rows or image counts give a still image.
struct STextureAnimationState {
  bool transform = false;
  DWORD coordinates = 0;
  D3DXMATRIX matrix;
  DWORD imageOffset = 0;
};
STextureAnimationState EvaluateTextureAnimation(const STextureAnimation& anim, float time, DWORD updateCount);
