/*
 * Builds byte blocks of cloth simulation data: the grid cloth block, the collision-shape block and
 * the ponytail block. BuildClothBlock and BuildPonytailBlock first size every area, each starting
 * on a 16-byte boundary. They then allocate one zero-filled buffer, write the header's counts and
 * its area offsets in 16-byte units, and fill each area in turn. Each finishes by handing a
 * ClothDrawDesc to AppendDrawHeader, which grows the same buffer, and storing the offset it
 * answers back into the header through a fresh data pointer. That call must come last, because
 * resizing leaves earlier pointers into the buffer stale. GridDrawDesc builds the draw description
 * of a grid, and WriteShape lays out shapes for all three block kinds.
 */
#include "tools/datagen/ClothWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cloth/ClothFormat.h"
#include "core/ByteReader.h"

namespace datagen {

using namespace clothfmt;

namespace {

// Rounds up to the next multiple of 16: 0 stays 0, 16 stays 16, 17 becomes 32.
std::size_t Align16(std::size_t n) {
  return (n + 15) / 16 * 16;
}

// Lays out one collision shape at `p`: node, kind and key as u32, then three scale floats, then
// the 16 matrix floats, each at its clothfmt shape-record offset.
void WriteShape(BYTE* p, const ClothShapeDesc& s) {
  StoreU32(p + kShapeNodeAt, s.node);
  StoreU32(p + kShapeKindAt, s.kind);
  StoreU32(p + kShapeKeyAt, s.key);
  for (int i = 0; i < 3; ++i) StoreF32(p + kShapeScaleAt + 4 * i, s.scale[i]);
  for (int i = 0; i < 16; ++i) StoreF32(p + kShapeMatrixAt + 4 * i, s.matrix[i]);
}

// Writes four consecutive floats (16 bytes); rest positions use w = 1 and direction vectors w = 0.
void StoreVec(BYTE* p, float x, float y, float z, float w) {
  StoreF32(p, x);
  StoreF32(p + 4, y);
  StoreF32(p + 8, z);
  StoreF32(p + 12, w);
}

}  // namespace

Bytes BuildClothBlock(const ClothGridDesc& g) {
  // An attached bottom row needs at least three rows, so that beside the fixed top row and the
  // attached one at least one free row stays simulated.
  if (g.columns < 2 || g.rows < 2 || (g.attachBottomRow && g.rows < 3)) return {};
  const UINT C = g.columns, R = g.rows;
  const UINT simRows = g.attachBottomRow ? R - 1 : R;
  // Traced for 4 columns and 5 rows with the bottom row attached: simRows 4, F 4 fixed nodes, N 16
  // simulated nodes, A 4 attached; with interpolation, cells is 3 x 4 = 12, so E is 16.
  const UINT F = C, N = C * simRows, A = g.attachBottomRow ? C : 0;
  const UINT cells = g.interpolation ? (R - 1) * (C - 1) : 0;
  const UINT E = A + cells;
  // Node number of grid point (row, column).
  auto node = [&](int r, int c) -> int {
    // Points off the grid answer -1, which the link area stores as 0xFFFFFFFF to mark a missing
    // neighbour.
    if (r < 0 || c < 0 || static_cast<UINT>(r) >= R || static_cast<UINT>(c) >= C) return -1;
    if (static_cast<UINT>(r) < simRows) return static_cast<int>(r * C + c);
    // The attached row is numbered after all simulated nodes: with 4 columns and N = 16, point (4,
    // 2) becomes node 18.
    return static_cast<int>(N + c);
  };
  // Columns step along +x and rows down along -y from the origin; z stays at the origin's.
  auto pos = [&](UINT r, UINT c, float* out) {
    out[0] = g.origin[0] + g.spacing * static_cast<float>(c);
    out[1] = g.origin[1] - g.spacing * static_cast<float>(r);
    out[2] = g.origin[2];
  };

  // Skin records: one per bone in use.
  std::vector<DWORD> boneOfColumn(C, 0);
  std::vector<DWORD> bones;
  // Each column takes a bone by cycling through boneNames. `bones` keeps each skeleton index once,
  // in the order first met, and each entry becomes one skin record. An empty boneNames skips this
  // loop and leaves no skin records.
  for (UINT c = 0; c < C && !g.boneNames.empty(); ++c) {
    const std::string& name = g.boneNames[c % g.boneNames.size()];
    const auto it = std::find(g.skeleton.begin(), g.skeleton.end(), name);
    // A name missing from the skeleton makes the whole block empty.
    if (it == g.skeleton.end()) return {};
    boneOfColumn[c] = static_cast<DWORD>(it - g.skeleton.begin());
    if (std::find(bones.begin(), bones.end(), boneOfColumn[c]) == bones.end()) bones.push_back(boneOfColumn[c]);
  }
  // Holds indices into the rest records, not node numbers: column c's fixed node is rest record c
  // and its attached node is rest record F + c.
  std::vector<std::vector<DWORD>> skinNodes(bones.size());  // rest-record indices
  for (UINT c = 0; c < C && !bones.empty(); ++c) {
    const std::size_t b = std::find(bones.begin(), bones.end(), boneOfColumn[c]) - bones.begin();
    skinNodes[b].push_back(c);
    if (A) skinNodes[b].push_back(F + c);
  }
  std::size_t skinBytes = 0;
  for (const auto& list : skinNodes) skinBytes += SkinRecordSize(list.size());

  // Only form 1 uses the first record size; any other form takes the second, and with
  // interpolation 0 there are no cells, so the size is never used.
  const std::size_t interpSize = g.interpolation == 1 ? kInterpSizeA : kInterpSizeB;
  std::size_t at = kHeaderSize;
  const std::size_t skinAt = at;
  at += Align16(skinBytes);
  const std::size_t restAt = at;
  // The rest area holds the fixed row followed by the attached row; the free-rest area holds the N
  // - F free nodes followed by the attached row again.
  at += Align16((F + A) * kRestRecordSize);
  const std::size_t freeRestAt = at;
  at += Align16((N - F + A) * kFreeRestSize);
  const std::size_t linksAt = at;
  at += Align16((N + A) * kLinksSize);
  const std::size_t chainsAt = at;
  // One along chain per column and one across chain per free row; the chain-start area holds one
  // u32 for each.
  const UINT along = C, across = simRows - 1;
  at += Align16((along + across) * 4);
  const std::size_t interpAt = at;
  at += Align16(cells * interpSize);
  const std::size_t shapesAt = at;
  // The shape area is not padded. The optional parameters follow it after kParamsSkip bytes, and a
  // block without parameters stores offset 0.
  at += g.shapes.size() * kShapeSize;
  const std::size_t paramsAt = g.hasParams ? at : 0;
  if (g.hasParams) at += kParamsSkip + kParamsSize;

  // The buffer starts zeroed, so padding and every field not written below read as zero.
  Bytes out(at, 0);
  BYTE* b = out.data();
  std::memcpy(b, kClothMagic, 4);
  std::memcpy(b + kVersionAt, kVersion, 4);
  StoreU16(b + kAnchorNodeAt, g.anchorNode);
  StoreU32(b + kSkinCountAt, static_cast<DWORD>(bones.size()));
  StoreU32(b + kNodeCountAt, N);
  StoreU32(b + kFixedCountAt, F);
  StoreU32(b + kAlongCountAt, along);
  StoreU32(b + kAcrossCountAt, across);
  StoreU32(b + kExtraCountAt, E);
  StoreU32(b + kAttachedCountAt, A);
  // The form field is 1 only for form 1, and 0 otherwise, including when there is no
  // interpolation.
  StoreU16(b + kInterpFormAt, g.interpolation == 1 ? 1 : 0);
  StoreU16(b + kOneAt, 1);
  StoreU32(b + kShapeCountAt, static_cast<DWORD>(g.shapes.size()));
  StoreU32(b + kSkinAreaAt, static_cast<DWORD>(skinAt / 16));
  StoreU32(b + kRestAreaAt, static_cast<DWORD>(restAt / 16));
  StoreU32(b + kFreeRestAreaAt, static_cast<DWORD>(freeRestAt / 16));
  StoreU32(b + kLinksAreaAt, static_cast<DWORD>(linksAt / 16));
  StoreU32(b + kChainStartsAreaAt, static_cast<DWORD>(chainsAt / 16));
  StoreU32(b + kInterpAreaAt, static_cast<DWORD>(interpAt / 16));
  StoreU32(b + kShapesAreaAt, static_cast<DWORD>(shapesAt / 16));
  StoreU32(b + kParamsAreaAt, static_cast<DWORD>(paramsAt / 16));

  // Skin records (identity offset matrices).
  std::size_t s = skinAt;
  for (std::size_t k = 0; k < bones.size(); ++k) {
    // The floats at 0, 20, 40 and 60 are the diagonal of a 4x4 float matrix (a stride of five
    // floats), giving an identity offset; the bone index follows at 64 and the node count at 68.
    for (int i = 0; i < 4; ++i) StoreF32(b + s + 20 * i, 1.0f);
    StoreU32(b + s + 64, bones[k]);
    StoreU16(b + s + 68, static_cast<WORD>(skinNodes[k].size()));
    for (std::size_t i = 0; i < skinNodes[k].size(); ++i) {
      // Each pair is a rest-record index with weight 1.
      StoreU32(b + s + kSkinRecordHead + kSkinPairSize * i, skinNodes[k][i]);
      StoreF32(b + s + kSkinRecordHead + kSkinPairSize * i + 4, 1.0f);
    }
    s += SkinRecordSize(skinNodes[k].size());
  }
  // Rest records of the fixed row and the attached row; rest positions of
  // the free nodes, continued by the attached ones.
  float p[3];
  for (UINT c = 0; c < C; ++c) {
    pos(0, c, p);
    StoreVec(b + restAt + kRestRecordSize * c, p[0], p[1], p[2], 1.0f);
    // Every rest record carries its position (w = 1) followed by the vector (0, 0, 1, 0).
    StoreVec(b + restAt + kRestRecordSize * c + 16, 0, 0, 1, 0);
    if (A) {
      pos(R - 1, c, p);
      StoreVec(b + restAt + kRestRecordSize * (F + c), p[0], p[1], p[2], 1.0f);
      StoreVec(b + restAt + kRestRecordSize * (F + c) + 16, 0, 0, 1, 0);
      // The attached node's free-rest entry comes after the N - F free ones: with N 16 and F 4,
      // column 2 goes to entry 14.
      StoreVec(b + freeRestAt + kFreeRestSize * (N - F + c), p[0], p[1], p[2], 1.0f);
    }
  }
  for (UINT r = 1; r < simRows; ++r)
    for (UINT c = 0; c < C; ++c) {
      pos(r, c, p);
      // Free nodes start at node F, so node - F indexes their rest entries from 0.
      StoreVec(b + freeRestAt + kFreeRestSize * (node(r, c) - F), p[0], p[1], p[2], 1.0f);
    }
  // Links.
  for (UINT r = 0; r < R; ++r)
    for (UINT c = 0; c < C; ++c) {
      // Every grid point, the attached row included, gets a link record indexed by its node
      // number, so the area holds N + A records; neighbours off the grid are -1.
      const int n = node(r, c);
      BYTE* l = b + linksAt + kLinksSize * n;
      StoreU32(l + kPrevAcrossAt, static_cast<DWORD>(node(r, static_cast<int>(c) - 1)));
      StoreU32(l + kNextAcrossAt, static_cast<DWORD>(node(r, c + 1)));
      StoreU32(l + kPrevAlongAt, static_cast<DWORD>(node(static_cast<int>(r) - 1, c)));
      StoreU32(l + kNextAlongAt, static_cast<DWORD>(node(r + 1, c)));
      StoreF32(l + kRestAcrossAt, g.spacing);
      StoreF32(l + kRestAlongAt, g.spacing);
    }
  // Chain starts: a column from each fixed node, then each free row.
  for (UINT c = 0; c < along; ++c) StoreU32(b + chainsAt + 4 * c, static_cast<DWORD>(node(0, c)));
  // Along chains start at each fixed node, and across chains at column 0 of each free row; the
  // attached row starts no chain.
  for (UINT r = 1; r < simRows; ++r) StoreU32(b + chainsAt + 4 * (along + r - 1), static_cast<DWORD>(node(r, 0)));
  // Interpolated nodes at the cell centres: a 4x4 patch around the cell,
  // clamped to the grid, weighted to the centre.
  const float u[4] = {0, 0.5f, 0.5f, 0}, du[4] = {0, -1, 1, 0};
  // Over the 4x4 patch only the middle two entries of u are 0.5, so the weights pick the cell's
  // four corners at 0.25 each, its centre. du takes the difference of the two middle entries,
  // giving a tangent along each axis.
  UINT k = 0;
  for (UINT r = 0; r + 1 < R; ++r)
    for (UINT c = 0; c + 1 < C && cells; ++c, ++k) {
      BYTE* rec = b + interpAt + interpSize * k;
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          // Clamping repeats the edge row or column: for cell (0, 0), the patch's first row and
          // first column reuse row 0 and column 0.
          const int rr = std::clamp(static_cast<int>(r) - 1 + i, 0, static_cast<int>(R) - 1);
          const int cc = std::clamp(static_cast<int>(c) - 1 + j, 0, static_cast<int>(C) - 1);
          StoreU32(rec + 4 * (4 * i + j), static_cast<DWORD>(node(rr, cc)));
        }
      // Form 1 stores the two axis weight vectors and their derivatives separately, four floats
      // each from byte 64, with the offset at byte 140. Form 2 stores all 16 products of each kind
      // from bytes 64, 128 and 192, with the offset at byte 268.
      if (g.interpolation == 1) {
        for (int i = 0; i < 4; ++i) {
          StoreF32(rec + 64 + 4 * i, u[i]);
          StoreF32(rec + 80 + 4 * i, u[i]);
          StoreF32(rec + 96 + 4 * i, du[i]);
          StoreF32(rec + 112 + 4 * i, du[i]);
        }
        StoreF32(rec + 140, g.interpolationOffset);
      } else {
        for (int i = 0; i < 4; ++i)
          for (int j = 0; j < 4; ++j) {
            StoreF32(rec + 64 + 4 * (4 * i + j), u[j] * u[i]);
            StoreF32(rec + 128 + 4 * (4 * i + j), du[j] * u[i]);  // across (first tangent)
            StoreF32(rec + 192 + 4 * (4 * i + j), u[j] * du[i]);  // along (second tangent)
          }
        StoreF32(rec + 268, g.interpolationOffset);
      }
    }
  for (std::size_t i = 0; i < g.shapes.size(); ++i) WriteShape(b + shapesAt + kShapeSize * i, g.shapes[i]);
  if (g.hasParams) {
    BYTE* q = b + paramsAt + kParamsSkip;
    const ClothParamsDesc& pr = g.params;
    StoreF32(q + kGravityScaleAt, pr.gravityScale);
    StoreF32(q + kNormalDragAt, pr.normalDrag);
    StoreF32(q + kTangentDragAt, pr.tangentDrag);
    StoreF32(q + kAcrossStiffnessAt, pr.acrossStiffness);
    StoreF32(q + kAlongStiffnessAt, pr.alongStiffness);
    StoreF32(q + kShearStiffnessAt, pr.shearStiffness);
    StoreF32(q + kMaxStretchAt, pr.maxStretch);
    StoreF32(q + kContactFrictionAt, pr.contactFriction);
    StoreF32(q + kStepRateAt, pr.stepRate);
    StoreU16(q + kSubStepsAt, static_cast<WORD>(pr.subSteps));
    q[kCollisionEnabledAt] = pr.collisionEnabled;
    q[kRootAnglesAt] = pr.rootAngles;
    StoreF32(q + kPreRollTimeAt, pr.preRollTime);
    StoreF32(q + kPreRollStepAt, pr.preRollStep);
  }
  // The draw header: the simulated nodes of the grid and the attached row.
  ClothDrawDesc draw;
  // Without drawMesh the draw description stays empty, and AppendDrawHeader still appends a header
  // with zero counts.
  if (g.drawMesh) {
    std::vector<WORD> nodes;
    // Vertex r * C + c maps to node(r, c), so the attached row's vertices draw nodes N + c.
    for (UINT r = 0; r < R; ++r)
      for (UINT c = 0; c < C; ++c) nodes.push_back(static_cast<WORD>(node(r, c)));
    draw = GridDrawDesc(R, C, nodes, g.textureImage);
    draw.materials[0] = g.material;
    // Rebuilds the static data vertex by vertex, putting four colour bytes before each vertex's 8
    // bytes of texture coordinates, which makes the stride 12.
    if (g.vertexColour != 0) {
      ClothVertexBufferDesc& vb = draw.buffers[0];
      std::vector<BYTE> coloured;
      for (std::size_t v = 0; v < vb.nodeMap.size(); ++v) {
        BYTE colour[4];
        StoreU32(colour, g.vertexColour);
        coloured.insert(coloured.end(), colour, colour + 4);
        coloured.insert(coloured.end(), vb.staticData.begin() + static_cast<long>(8 * v),
                        vb.staticData.begin() + static_cast<long>(8 * v + 8));
      }
      vb.staticData = std::move(coloured);
      vb.fvf = 0x140;  // D3DFVF_DIFFUSE | D3DFVF_TEX1
      vb.stride = 12;
    }
    // Copies are taken after the colouring, so each keeps the colour data; with drawBuffers 0 or 1
    // no copy is made.
    for (UINT copy = 1; copy < g.drawBuffers; ++copy) {
      draw.buffers.push_back(draw.buffers[0]);
      ClothSubsetDesc s = draw.subsets[0];
      s.buffer = static_cast<WORD>(copy);
      // A copy without a material of its own keeps subset 0's material index, which is g.material.
      if (copy - 1 < g.copyMaterials.size()) {
        draw.materials.push_back(g.copyMaterials[copy - 1]);
        s.material = static_cast<WORD>(draw.materials.size() - 1);
      }
      draw.subsets.push_back(s);
      // Each copy's subset counts as opaque, so this draw header has no translucent subsets.
      draw.opaqueCount = static_cast<WORD>(draw.opaqueCount + 1);
    }
  }
  const std::size_t drawAt = AppendDrawHeader(&out, draw);
  // The draw header's offset, in 16-byte units, goes into the block header only after the block
  // has grown.
  StoreU32(out.data() + kDrawHeaderAreaAt, static_cast<DWORD>(drawAt / 16));
  return out;
}

std::size_t AppendDrawHeader(Bytes* block, const ClothDrawDesc& d) {
  // Each area starts at the block's size rounded up to 16, and resizing fills the new bytes with
  // zero.
  auto align = [&]() { block->resize(Align16(block->size()), 0); };
  auto reserve = [&](std::size_t bytes) {
    align();
    const std::size_t at = block->size();
    block->resize(at + bytes, 0);
    return at;
  };
  const std::size_t header = reserve(kDrawHeaderSize + 4);
  const std::size_t table = reserve(4 * d.materials.size());
  std::vector<std::size_t> records;
  // Material records follow the offset table, one per material.
  for (std::size_t i = 0; i < d.materials.size(); ++i) records.push_back(reserve(kDrawMaterialSize));
  const std::size_t buffers = reserve(kDrawBufferSize * d.buffers.size());
  const std::size_t textures = reserve(kDrawTextureSize * d.textureImages.size());
  const std::size_t subsets = reserve(kDrawSubsetSize * d.subsets.size());
  std::size_t staticBytes = 0, indexCount = 0, mapCount = 0;
  for (const auto& vb : d.buffers) {
    // Each buffer's static data is counted at its 16-byte aligned size, so every buffer's data
    // starts on a boundary within the static area.
    staticBytes += Align16(vb.staticData.size());
    indexCount += vb.indices.size();
    mapCount += vb.nodeMap.size();
  }
  const std::size_t staticArea = reserve(staticBytes);
  const std::size_t indexArea = reserve(2 * indexCount);
  const std::size_t mapArea = reserve(2 * mapCount);
  // Pads the block's end to a multiple of 16.
  align();

  // The data pointer is taken only after the last resize, since resizing may move the buffer's
  // storage.
  BYTE* b = block->data();
  StoreU16(b + header + kDrawMaterialCountAt, static_cast<WORD>(d.materials.size()));
  StoreU16(b + header + kDrawOpaqueCountAt, d.opaqueCount);
  // Translucent subsets are the ones after the first opaqueCount.
  StoreU16(b + header + kDrawTranslucentCountAt, static_cast<WORD>(d.subsets.size() - d.opaqueCount));
  StoreU16(b + header + kDrawBufferCountAt, static_cast<WORD>(d.buffers.size()));
  StoreU16(b + header + kDrawTextureCountAt, static_cast<WORD>(d.textureImages.size()));
  StoreU32(b + header + kDrawMaterialsAreaAt, static_cast<DWORD>(table / 16));
  StoreU32(b + header + kDrawBuffersAreaAt, static_cast<DWORD>(buffers / 16));
  StoreU32(b + header + kDrawTexturesAreaAt, static_cast<DWORD>(textures / 16));
  StoreU32(b + header + kDrawSubsetsAreaAt, static_cast<DWORD>(subsets / 16));
  StoreU32(b + header + kDrawStaticAreaAt, static_cast<DWORD>(staticArea / 16));
  StoreU32(b + header + kDrawIndexAreaAt, static_cast<DWORD>(indexArea / 16));
  StoreU32(b + header + kDrawNodeMapAreaAt, static_cast<DWORD>(mapArea / 16));
  for (std::size_t i = 0; i < d.materials.size(); ++i) {
    // Each table entry is the offset of its material record from the start of the table itself.
    StoreU32(b + table + 4 * i, static_cast<DWORD>(records[i] - table));
    StoreU16(b + records[i] + 2, d.materials[i].kind);
    for (int f = 0; f < 11; ++f) StoreF32(b + records[i] + 4 + 4 * f, d.materials[i].values[f]);
  }
  std::size_t staticAt = 0, indexAt = 0, mapAt = 0;
  for (std::size_t i = 0; i < d.buffers.size(); ++i) {
    const ClothVertexBufferDesc& vb = d.buffers[i];
    BYTE* r = b + buffers + kDrawBufferSize * i;
    StoreU32(r + kBufferFvfAt, vb.fvf);
    StoreU32(r + kBufferStrideAt, vb.stride);
    StoreU32(r + kBufferVertexCountAt, static_cast<DWORD>(vb.nodeMap.size()));
    // The static offset is in bytes within the static area, and the index offset is in bytes (two
    // per index), but the node-map offset is a count of entries.
    StoreU32(r + kBufferStaticAt, static_cast<DWORD>(staticAt));
    StoreU32(r + kBufferIndexCountAt, static_cast<DWORD>(vb.indices.size()));
    StoreU32(r + kBufferIndexAt, static_cast<DWORD>(2 * indexAt));
    StoreU32(r + kBufferNodeMapAt, static_cast<DWORD>(mapAt));
    if (!vb.staticData.empty()) std::memcpy(b + staticArea + staticAt, vb.staticData.data(), vb.staticData.size());
    for (std::size_t k = 0; k < vb.indices.size(); ++k) StoreU16(b + indexArea + 2 * (indexAt + k), vb.indices[k]);
    for (std::size_t k = 0; k < vb.nodeMap.size(); ++k) StoreU16(b + mapArea + 2 * (mapAt + k), vb.nodeMap[k]);
    staticAt += Align16(vb.staticData.size());
    indexAt += vb.indices.size();
    mapAt += vb.nodeMap.size();
  }
  for (std::size_t i = 0; i < d.textureImages.size(); ++i)
    StoreU16(b + textures + kDrawTextureSize * i + kTextureImageAt, d.textureImages[i]);
  for (std::size_t i = 0; i < d.subsets.size(); ++i) {
    const ClothSubsetDesc& s = d.subsets[i];
    BYTE* r = b + subsets + kDrawSubsetSize * i;
    StoreU32(r + kSubsetFlagsAt, s.flags);
    StoreU16(r + kSubsetTypeAt, s.primitive);
    StoreU16(r + kSubsetBufferAt, s.buffer);
    StoreU16(r + kSubsetMaterialAt, s.material);
    StoreU16(r + kSubsetTextureAt, s.texture);
    StoreU16(r + kSubsetMinIndexAt, s.minIndex);
    StoreU16(r + kSubsetVertexCountAt, s.vertexCount);
    StoreU16(r + kSubsetFirstIndexAt, s.firstIndex);
    StoreU16(r + kSubsetPrimitiveCountAt, s.primitiveCount);
  }
  // Answers the header's byte offset, not the end of the block.
  return header;
}

// Produces one default material, one texture entry for `image`, one buffer and one opaque subset.
// nodeOfVertex should have rows * columns entries, because the buffer's vertex count is taken from
// the node map's size.
ClothDrawDesc GridDrawDesc(UINT rows, UINT columns, const std::vector<WORD>& nodeOfVertex, WORD image) {
  ClothDrawDesc d;
  d.materials.resize(1);
  d.textureImages.push_back(image);
  ClothVertexBufferDesc vb;
  vb.nodeMap = nodeOfVertex;
  vb.staticData.resize(8 * static_cast<std::size_t>(rows) * columns);
  for (UINT r = 0; r < rows; ++r)
    for (UINT c = 0; c < columns; ++c) {
      BYTE* p = vb.staticData.data() + 8 * (static_cast<std::size_t>(r) * columns + c);
      // Texture coordinates span 0..1 over the grid: with 4 columns, u takes 0, 1/3, 2/3 and 1; a
      // single column or row gets 0.
      StoreF32(p, columns > 1 ? static_cast<float>(c) / static_cast<float>(columns - 1) : 0.0f);
      StoreF32(p + 4, rows > 1 ? static_cast<float>(r) / static_cast<float>(rows - 1) : 0.0f);
    }
  for (UINT r = 0; r + 1 < rows; ++r)
    for (UINT c = 0; c + 1 < columns; ++c) {
      // In each cell, a and b are the top corners and e and f the corners below them; the cell is
      // drawn as triangles (a, e, b) and (b, e, f). A 5 x 4 grid has 12 cells, 72 indices and 24
      // triangles.
      const WORD a = static_cast<WORD>(r * columns + c), b = static_cast<WORD>(a + 1),
                 e = static_cast<WORD>(a + columns), f = static_cast<WORD>(e + 1);
      for (WORD i : {a, e, b, b, e, f}) vb.indices.push_back(i);
    }
  ClothSubsetDesc s;
  s.vertexCount = static_cast<WORD>(rows * columns);
  s.primitiveCount = static_cast<WORD>(vb.indices.size() / 3);
  d.buffers.push_back(std::move(vb));
  d.subsets.push_back(s);
  d.opaqueCount = 1;
  return d;
}

// The header is followed directly by the shapes, so the shape offset is the header size in 16-byte
// units.
Bytes BuildCollisionBlock(const std::vector<ClothShapeDesc>& shapes) {
  Bytes out(kCollHeaderSize + shapes.size() * kShapeSize, 0);
  std::memcpy(out.data(), kCollisionMagic, 4);
  StoreU32(out.data() + kCollCountAt, static_cast<DWORD>(shapes.size()));
  StoreU32(out.data() + kCollShapesAt, static_cast<DWORD>(kCollHeaderSize / 16));
  for (std::size_t i = 0; i < shapes.size(); ++i) WriteShape(out.data() + kCollHeaderSize + kShapeSize * i, shapes[i]);
  return out;
}

namespace {

void StoreMatrix(BYTE* p, const float m[16]) {
  for (int i = 0; i < 16; ++i) StoreF32(p + 4 * i, m[i]);
}

}  // namespace

namespace {

// Turns the three axes by the rotation vector `turn` (Rodrigues' formula).
void TurnAxes(const std::array<float, 3>& turn, float* a, float* b, float* c) {
  // Rotates each axis about the unit axis of `turn` by the vector's length; a zero vector leaves
  // the axes unchanged.
  const float angle = std::sqrt(turn[0] * turn[0] + turn[1] * turn[1] + turn[2] * turn[2]);
  if (angle <= 0.0f) return;
  const float k[3] = {turn[0] / angle, turn[1] / angle, turn[2] / angle};
  const float cs = std::cos(angle), sn = std::sin(angle);
  for (float* v : {a, b, c}) {
    const float kv = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    const float cross[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
    for (int i = 0; i < 3; ++i) v[i] = v[i] * cs + cross[i] * sn + k[i] * kv * (1.0f - cs);
  }
}

}  // namespace

Bytes BuildPonytailBlock(const PonytailDesc& d) {
  if (d.chains.empty()) return {};
  // Each chain has segments + 1 joints with two ribbon vertices each, so a chain of 5 segments
  // gives 12 outputs. The tie group's two vertices come after all chain vertices, starting at
  // tieFirst.
  UINT segments = 0, outputs = 0;
  for (const auto& c : d.chains) {
    if (c.segments == 0) return {};
    segments += c.segments;
    outputs += 2 * (c.segments + 1);
  }
  const UINT tieFirst = outputs;
  if (d.tieGroup) outputs += 2;

  // Per segment: rest frame (row 0 along the chain, row 3 its root) and
  // the ribbon vertices it carries (the two at its root; the last segment
  // also the two at its tip).
  struct Seg {
    float rest[16], bind[16];
    float length, b, c;
    std::vector<DWORD> vertices;
  };
  std::vector<Seg> segs;
  std::vector<std::array<float, 8>> source;
  for (const auto& ch : d.chains) {
    float e[3] = {ch.direction[0], ch.direction[1], ch.direction[2]};
    const float len = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    // A zero direction becomes straight down, (0, -1, 0).
    for (float& v : e) v = len > 0 ? v / len : 0.0f;
    if (len <= 0) e[1] = -1.0f;
    // Side axis: perpendicular to e, preferring x.
    float s1[3] = {1, 0, 0};
    // The side axis starts at x, or at z when the chain runs nearly along x; its component along e
    // is then removed and it is normalized. s2 is e x s1.
    if (std::fabs(e[0]) > 0.9f) s1[0] = 0, s1[2] = 1;
    const float dp = s1[0] * e[0] + s1[1] * e[1] + s1[2] * e[2];
    for (int i = 0; i < 3; ++i) s1[i] -= dp * e[i];
    const float sl = std::sqrt(s1[0] * s1[0] + s1[1] * s1[1] + s1[2] * s1[2]);
    for (float& v : s1) v /= sl;
    float s2[3] = {e[1] * s1[2] - e[2] * s1[1], e[2] * s1[0] - e[0] * s1[2], e[0] * s1[1] - e[1] * s1[0]};
    float root[3] = {ch.root[0], ch.root[1], ch.root[2]};
    for (UINT k = 0; k < ch.segments; ++k) {
      Seg s;
      const float L = ch.segmentLength;
      // Segment k's root moves by L along the previous segment's axis before the axes turn again,
      // so the turns add up along the chain.
      if (k > 0) {
        for (int i = 0; i < 3; ++i) root[i] += e[i] * L;
        TurnAxes(ch.turn, e, s1, s2);
      }
      // Rows of the rest frame: chain axis, side axis, second side axis, then the root as the
      // translation.
      const float rest[16] = {e[0],  e[1],  e[2],  0, s1[0],   s1[1],   s1[2],   0,
                              s2[0], s2[1], s2[2], 0, root[0], root[1], root[2], 1};
      std::copy(rest, rest + 16, s.rest);
      // Bind: the rigid inverse of the rest frame.
      const float rows[3][3] = {{e[0], e[1], e[2]}, {s1[0], s1[1], s1[2]}, {s2[0], s2[1], s2[2]}};
      // The bind's 3x3 is the transpose of the rest frame's, and its translation is minus the
      // root's projection on each axis, which inverts the rigid rest frame.
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) s.bind[4 * r + c] = rows[c][r];
      s.bind[3] = s.bind[7] = s.bind[11] = 0;
      for (int c = 0; c < 3; ++c)
        s.bind[12 + c] = -(root[0] * rows[c][0] + root[1] * rows[c][1] + root[2] * rows[c][2]);
      s.bind[15] = 1;
      s.length = L;
      s.b = ch.halfWidth;
      s.c = ch.halfDepth;
      // Each joint adds two source vertices at minus and plus ribbonHalfWidth along s1, with
      // position w = 1 and normal s2; the segment records their source indices.
      auto addJoint = [&](const float* at) {
        for (float side : {-1.0f, 1.0f}) {
          s.vertices.push_back(static_cast<DWORD>(source.size()));
          source.push_back({at[0] + side * d.ribbonHalfWidth * s1[0], at[1] + side * d.ribbonHalfWidth * s1[1],
                            at[2] + side * d.ribbonHalfWidth * s1[2], 1, s2[0], s2[1], s2[2], 0});
        }
      };
      addJoint(root);
      // Only a chain's last segment carries the tip joint, so vertices run chain by chain, two per
      // joint, matching the output count.
      if (k + 1 == ch.segments) {
        const float tip[3] = {root[0] + e[0] * L, root[1] + e[1] * L, root[2] + e[2] * L};
        addJoint(tip);
      }
      segs.push_back(std::move(s));
    }
  }
  if (d.tieGroup) {
    const auto& r = d.chains[0].root;
    // The tie vertices sit one unit up and one unit to each side in x of the first chain's root,
    // with normal (0, 0, 1).
    source.push_back({r[0] - 1, r[1] + 1, r[2], 1, 0, 0, 1, 0});
    source.push_back({r[0] + 1, r[1] + 1, r[2], 1, 0, 0, 1, 0});
  }

  std::size_t segBytes = 0;
  for (const auto& s : segs) segBytes += HimoSegmentSize(s.vertices.size());
  const std::size_t chainsAt = kHimoHeaderSize;
  // The chain, source and segment areas are padded to 16 bytes; the group and shape areas are not.
  std::size_t at = chainsAt + Align16(kHimoChainSize * d.chains.size());
  const std::size_t sourceAt = at;
  at += Align16(kHimoSourceSize * outputs);
  const std::size_t segsAt = at;
  at += Align16(segBytes);
  const std::size_t groupsAt = at;
  at += d.tieGroup ? HimoGroupSize(2) : 0;
  const std::size_t shapesAt = at;
  at += kShapeSize * d.shapes.size();
  Bytes out(at, 0);
  BYTE* b = out.data();
  std::memcpy(b, kPonytailMagic, 4);
  std::memcpy(b + kVersionAt, kVersion, 4);
  StoreU16(b + kHimoAnchorNodeAt, d.anchorNode);
  StoreU16(b + kHimoChainCountAt, static_cast<WORD>(d.chains.size()));
  StoreU16(b + kHimoOneAt, 1);
  StoreU32(b + kHimoOutputCountAt, outputs);
  StoreU32(b + kHimoSegmentCountAt, segments);
  StoreU32(b + kHimoGroupCountAt, d.tieGroup ? 1 : 0);
  StoreU32(b + kHimoShapeCountAt, static_cast<DWORD>(d.shapes.size()));
  StoreU32(b + kHimoChainsAreaAt, static_cast<DWORD>(chainsAt / 16));
  StoreU32(b + kHimoSourceAreaAt, static_cast<DWORD>(sourceAt / 16));
  StoreU32(b + kHimoSegmentsAreaAt, static_cast<DWORD>(segsAt / 16));
  StoreU32(b + kHimoGroupsAreaAt, static_cast<DWORD>(groupsAt / 16));
  StoreU32(b + kHimoShapesAreaAt, static_cast<DWORD>(shapesAt / 16));
  std::memcpy(b + kHimoExtensionTagAt, d.params.tag.data(), 4);
  BYTE* q = b + kHimoParamsAt;
  const PonytailParamsDesc& p = d.params;
  StoreF32(q + kPonyGravityAt, p.gravityScale);
  StoreF32(q + kPonyDragAt, p.drag);
  StoreF32(q + kPonyRootSpringAt, p.rootSpring);
  StoreF32(q + kPonyTwistAt, p.twist);
  StoreF32(q + kPonyBend1At, p.bend1);
  StoreF32(q + kPonyBend2At, p.bend2);
  StoreF32(q + kPonyMaxStretchAt, p.maxStretch);
  StoreF32(q + kPonyFrictionAt, p.friction);
  StoreF32(q + kPonyRateAt, p.stepRate);
  // With the "0100" tag, subSteps is written as a u16 and keepRelative stays zero. Any other tag
  // writes subSteps as one byte, so values above 255 wrap, and also writes keepRelative.
  const bool wide = p.tag == std::array<char, 4>{'0', '1', '0', '0'};
  if (wide) {
    StoreU16(q + kPonySubStepsAt, p.subSteps);
  } else {
    q[kPonySubStepsAt] = static_cast<BYTE>(p.subSteps);
    q[kPonyKeepRelativeAt] = p.keepRelative;
  }
  q[kPonyCollisionModeAt] = p.collisionMode;
  q[kPonyRootSidesAt] = p.rootSides;
  StoreF32(q + kPonyPreRollTimeAt, p.preRollTime);
  StoreF32(q + kPonyPreRollStepAt, p.preRollStep);

  UINT first = 0;
  for (std::size_t c = 0; c < d.chains.size(); ++c) {
    BYTE* r = b + chainsAt + kHimoChainSize * c;
    // Chain record: the index of its first segment (the sum of earlier chains' segments), the
    // segment count, the held-end flag, then the root and end nodes.
    StoreU32(r, first);
    StoreU32(r + 4, d.chains[c].segments);
    StoreU32(r + 8, d.chains[c].endHeld ? 1 : 0);
    StoreU16(r + 12, d.chains[c].rootNode);
    StoreU16(r + 14, d.chains[c].endNode);
    first += d.chains[c].segments;
  }
  for (std::size_t v = 0; v < source.size(); ++v)
    for (int i = 0; i < 8; ++i) StoreF32(b + sourceAt + kHimoSourceSize * v + 4 * i, source[v][i]);
  std::size_t s = segsAt;
  for (const auto& seg : segs) {
    // Segment record: rest matrix, bind matrix at 64, length and the two half sizes at 128..136,
    // vertex count at 148, then vertex/weight pairs with weight 1.
    StoreMatrix(b + s, seg.rest);
    StoreMatrix(b + s + 64, seg.bind);
    StoreF32(b + s + 128, seg.length);
    StoreF32(b + s + 132, seg.b);
    StoreF32(b + s + 136, seg.c);
    StoreU32(b + s + 148, static_cast<DWORD>(seg.vertices.size()));
    for (std::size_t i = 0; i < seg.vertices.size(); ++i) {
      StoreU32(b + s + kHimoSegmentHead + kHimoWeightSize * i, seg.vertices[i]);
      StoreF32(b + s + kHimoSegmentHead + kHimoWeightSize * i + 4, 1.0f);
    }
    s += HimoSegmentSize(seg.vertices.size());
  }
  if (d.tieGroup) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    StoreMatrix(b + groupsAt, identity);
    // The group binds to the anchor node with an identity matrix and holds the two tie vertices at
    // weight 1.
    StoreU32(b + groupsAt + 64, d.anchorNode);
    StoreU32(b + groupsAt + 68, 2);
    for (DWORD i = 0; i < 2; ++i) {
      StoreU32(b + groupsAt + kHimoGroupHead + kHimoWeightSize * i, tieFirst + i);
      StoreF32(b + groupsAt + kHimoGroupHead + kHimoWeightSize * i + 4, 1.0f);
    }
  }
  for (std::size_t i = 0; i < d.shapes.size(); ++i) WriteShape(b + shapesAt + kShapeSize * i, d.shapes[i]);

  // The ribbons: per chain a two-vertex-wide strip over its joints.
  ClothDrawDesc draw;
  if (d.drawMesh) {
    std::vector<WORD> nodes;
    // Only chain vertices are drawn; the tie vertices from tieFirst on have no draw vertex.
    for (UINT v = 0; v < tieFirst; ++v) nodes.push_back(static_cast<WORD>(v));
    draw.materials.push_back(d.material);
    draw.textureImages.push_back(d.textureImage);
    ClothVertexBufferDesc vb;
    vb.nodeMap = nodes;
    vb.staticData.resize(8 * nodes.size());
    UINT base = 0;
    for (const auto& ch : d.chains) {
      for (UINT k = 0; k <= ch.segments; ++k)
        for (UINT side = 0; side < 2; ++side) {
          BYTE* t = vb.staticData.data() + 8 * (base + 2 * k + side);
          // u is 0 or 1 by side, and v runs from 0 at the root to 1 at the tip.
          StoreF32(t, static_cast<float>(side));
          StoreF32(t + 4, static_cast<float>(k) / static_cast<float>(ch.segments));
        }
      for (UINT k = 0; k < ch.segments; ++k) {
        const WORD a = static_cast<WORD>(base + 2 * k), c2 = static_cast<WORD>(a + 2);
        // Each segment's quad is two triangles: for base 0 and segment 0 the indices are 0, 2, 1
        // and 1, 2, 3.
        for (WORD i : {a, c2, static_cast<WORD>(a + 1), static_cast<WORD>(a + 1), c2, static_cast<WORD>(c2 + 1)})
          vb.indices.push_back(i);
      }
      // The next chain's vertices start after this chain's 2 * (segments + 1), matching the source
      // order.
      base += 2 * (ch.segments + 1);
    }
    ClothSubsetDesc sub;
    sub.vertexCount = static_cast<WORD>(nodes.size());
    sub.primitiveCount = static_cast<WORD>(vb.indices.size() / 3);
    draw.buffers.push_back(std::move(vb));
    draw.subsets.push_back(sub);
    draw.opaqueCount = 1;
  }
  const std::size_t drawAt = AppendDrawHeader(&out, draw);
  StoreU32(out.data() + kHimoDrawHeaderAreaAt, static_cast<DWORD>(drawAt / 16));
  return out;
}

}  // namespace datagen
