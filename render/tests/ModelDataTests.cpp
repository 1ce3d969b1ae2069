#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/WinMemFile.h"
#include "render/ModelDataTables.h"
#include "render/tests/RenderTestUtil.h"
#include "tools/datagen/ModelWriter.h"

namespace {

using datagen::Bytes;
using rendertest::PutU16;
using rendertest::PutU32;

// A small model: two frames, one group with one triangle list, two
// materials, a colour record, a texture animation, a link table, one opaque
// and one translucent list.
datagen::XvmdModel SmallModel() {
  datagen::XvmdModel m;
  datagen::XvmdGroup g;
  g.vertexCount = 4;
  g.vertices.assign(4 * 32, 0);
  for (int i = 0; i < 4; ++i) g.vertices[i * 32] = static_cast<BYTE>(i + 1);
  g.indexCount = 6;
  for (WORD i : {0, 1, 2, 2, 1, 3}) datagen::AppendU16(g.indices, i);
  m.groups.push_back(g);
  datagen::XvmdFrame root, child;
  root.translation[1] = 2;
  child.parent = 0;
  child.translation[0] = 1;
  m.frames = {root, child};
  datagen::XvmdBone b0, b1;
  b1.frame = 1;
  b1.boneFrame = 1;
  b1.matrix[12] = -1;
  m.bones = {b0, b1};
  datagen::XvmdMaterial textured, animated;
  textured.flags = 0x1 | (1u << 8) | (1u << 12);  // point filters, as an old file might have
  animated.flags = 0x3;
  animated.animation = 0;
  m.materials = {textured, animated};
  m.colours.push_back(datagen::XvmdColour{});
  datagen::XvmdAnimation scroll;
  scroll.kind = 0;
  scroll.uSpeed = 0.5f;
  m.animations.push_back(scroll);
  datagen::XvmdDrawList opaque;
  opaque.stageCount = 2;
  opaque.materials[0] = 0, opaque.materials[1] = 1;
  opaque.bones[0] = 1;
  opaque.draws.push_back({4, 0, 4, 0, 2});
  m.opaque.push_back(opaque);
  datagen::XvmdDrawList translucent = opaque;
  translucent.flags = 0x8 | (1u << 11) | (1u << 15);
  m.translucent.push_back(translucent);
  m.hasLinks = true;
  m.links = {{0, 3}};
  m.boxMin[0] = -1, m.boxMax[0] = 1;
  return m;
}

bool Load(const Bytes& file, CModelDataTables& out) {
  CWinMemFile mem(file.data(), static_cast<DWORD>(file.size()));
  CDataBlock chain;
  if (!ReadModelData(mem, chain)) return false;
  CDataBlock index = chain.GetNext();
  CDataBlock vertex = index.GetNext();
  return out.Parse(chain, index, vertex);
}

TEST(ModelData, RoundTripsEveryVersion) {
  for (const char* version : {"0200", "0201", "0205", "0210", "0211", "0299"}) {
    for (DWORD tail : {0u, 64u}) {
      datagen::XvmdModel model = SmallModel();
      model.version = version;
      model.tailBytes = tail;
      CModelDataTables t;
      ASSERT_TRUE(Load(datagen::BuildXvmd(model), t)) << version << " tail " << tail;
      const DWORD v = t.GetVersion();
      EXPECT_EQ(std::memcmp(&v, "0211", 4), 0) << version;
      ASSERT_EQ(t.GetGroups().size(), 1u);
      const SGeometryGroup& g = t.GetGroups()[0];
      EXPECT_EQ(g.vertexCount, 4u);
      EXPECT_EQ(t.GetVertices(g)[32], 2) << version;  // the second vertex, through the converted offset
      EXPECT_EQ(t.GetIndices(g)[2], 1) << version;
      ASSERT_EQ(t.GetFrameCount(), 2u);
      EXPECT_EQ(t.GetRest()[1].parent, 0);
      EXPECT_FLOAT_EQ(t.GetRest()[0].translation.y, 2.0f);
      // Up to "0210" materials get linear filtering and linear mip filtering.
      const DWORD filters = t.GetMaterials()[0].flags & 0xFF00;
      if (std::strcmp(version, "0210") <= 0)
        EXPECT_EQ(filters, 0x2200u) << version;
      else
        EXPECT_EQ(filters, 0x1100u) << version;
      ASSERT_EQ(t.GetOpaqueLists().size(), 1u);
      EXPECT_EQ(t.GetOpaqueLists()[0].stageCount, 2);
      EXPECT_EQ(t.GetOpaqueLists()[0].draws[0].primitiveCount, 2u);
      EXPECT_EQ(t.GetTranslucentLists()[0].StateKey(), (1u << 11) | (1u << 15));
      ASSERT_TRUE(t.HasLinkTable());
      EXPECT_EQ(t.GetLinks()[0].parent, 3);
      SBoneEntry bone;
      D3DXMATRIX matrix;
      ASSERT_TRUE(t.GetBone(1, &bone, &matrix));
      EXPECT_EQ(bone.boneFrame, 1);
      EXPECT_FLOAT_EQ(matrix.m[3][0], -1.0f);
      EXPECT_FALSE(t.GetBone(100000, &bone, &matrix));
      EXPECT_FLOAT_EQ(t.GetTextureAnimations()[0].uSpeed, 0.5f);
      EXPECT_FLOAT_EQ(t.GetBoxMax().x, 1.0f);
    }
  }
}

TEST(ModelData, VersionChecksAndTags) {
  datagen::XvmdModel model = SmallModel();
  model.version = "0199";
  CModelDataTables t;
  EXPECT_FALSE(Load(datagen::BuildXvmd(model), t));
  EXPECT_TRUE(FourCCLess("0199", "0200"));
  EXPECT_FALSE(FourCCLess("0200", "0200"));
  EXPECT_TRUE(FourCCLessEqual("0200", "0200"));
  EXPECT_TRUE(FourCCLess("0210", "0211"));
  // Signed comparison: a byte above 0x7F sorts below '0'.
  EXPECT_TRUE(
      FourCCLess("\x80"
                 "200",
                 "0200"));
}

TEST(ModelData, DemoFigureLoads) {
  CModelDataTables t;
  ASSERT_TRUE(Load(datagen::BuildXvmd(datagen::DemoFigureModel()), t));
  EXPECT_EQ(t.GetFrameCount(), 20u);
  EXPECT_EQ(t.GetOpaqueLists().size(), 20u);
  EXPECT_LT(t.GetBoxMin().y, 0.5f);
  EXPECT_GT(t.GetBoxMax().y, 15.0f);
}

// Malformed files fail the load: no crash, no read outside the blocks.
TEST(ModelData, MalformedFilesFailTheLoad) {
  const Bytes base = datagen::BuildXvmd(SmallModel());
  CModelDataTables ok;
  ASSERT_TRUE(Load(base, ok));
  auto u32 = [&](std::size_t at) { return static_cast<DWORD>(base[at] | (base[at + 1] << 8) | (base[at + 2] << 16)); };
  const DWORD groupAt = u32(76), restAt = u32(88), materialAt = u32(100), opaqueTable = u32(108);
  const DWORD list0 = opaqueTable + u32(opaqueTable);
  const DWORD colourTable = u32(96), animationTable = u32(104), linkAt = u32(72);

  struct Case {
    const char* what;
    std::function<void(Bytes&)> edit;
  } cases[] = {
      {"truncated header", [](Bytes& b) { b.resize(100); }},
      {"truncated body", [](Bytes& b) { b.resize(b.size() - 10); }},
      {"wrong magic", [](Bytes& b) { b[0] = 'Y'; }},
      {"total size below the blocks", [](Bytes& b) { PutU32(b, 8, 40); }},
      {"huge vertex block", [](Bytes& b) { PutU32(b, 68, 0x7FFFFFFF); }},
      {"huge group count", [](Bytes& b) { PutU16(b, 44, 0xFFFF); }},
      {"group offset past the end", [](Bytes& b) { PutU32(b, 76, 0xFFFFFF00); }},
      {"vertices past the block", [groupAt](Bytes& b) { PutU32(b, groupAt + 8, 1000); }},
      {"huge stride", [groupAt](Bytes& b) { PutU32(b, groupAt + 4, 0x40000000); }},
      {"indices past the block", [groupAt](Bytes& b) { PutU32(b, groupAt + 36, 0x100000); }},
      {"huge frame count", [](Bytes& b) { PutU16(b, 48, 0xFFFF); }},
      {"parent after child (cycle)", [restAt](Bytes& b) { PutU16(b, restAt + 2, 1); }},
      {"parent of itself", [restAt](Bytes& b) { PutU16(b, restAt + 44 + 2, 1); }},
      {"huge material count", [](Bytes& b) { PutU16(b, 52, 0xFFFF); }},
      {"colour record offset past the end", [colourTable](Bytes& b) { PutU32(b, colourTable, 0x0FFFFFFF); }},
      {"bad colour kind",
       [colourTable, &base](Bytes& b) {
         const DWORD at = colourTable + (base[colourTable] | (base[colourTable + 1] << 8));
         PutU16(b, at + 2, 9);
       }},
      {"animation offset past the end", [animationTable](Bytes& b) { PutU32(b, animationTable, 0x0FFFFFFF); }},
      {"animation index beyond the records", [materialAt](Bytes& b) { PutU16(b, materialAt + 32 + 6, 5); }},
      {"huge link count", [linkAt](Bytes& b) { PutU16(b, linkAt + 6, 0xFFFF); }},
      {"huge opaque list count", [](Bytes& b) { PutU32(b, 56, 0x40000000); }},
      {"list offset past the end", [opaqueTable](Bytes& b) { PutU32(b, opaqueTable, 0x0FFFFFFF); }},
      {"stage count above 8", [list0](Bytes& b) { PutU16(b, list0 + 12, 9); }},
      {"material index out of range", [list0](Bytes& b) { PutU16(b, list0 + 18, 7); }},
      {"group index out of range", [list0](Bytes& b) { PutU16(b, list0 + 6, 3); }},
      {"colour index out of range", [list0](Bytes& b) { PutU16(b, list0 + 8, 3); }},
      {"bone past the bone table", [list0](Bytes& b) { PutU16(b, list0 + 32, 0x7FFF); }},
      {"huge draw count", [list0](Bytes& b) { PutU32(b, list0 + 40, 0x10000000); }},
      {"draw beyond the indices", [list0](Bytes& b) { PutU32(b, list0 + 44 + 16, 5); }},
      {"draw beyond the vertices", [list0](Bytes& b) { PutU32(b, list0 + 44 + 8, 9); }},
      {"unknown primitive type", [list0](Bytes& b) { PutU32(b, list0 + 44, 77); }},
      {"unknown primitive type after the first index",
       [list0](Bytes& b) { PutU32(b, list0 + 44, 77), PutU32(b, list0 + 44 + 12, 1); }},
      {"primitive type 0", [list0](Bytes& b) { PutU32(b, list0 + 44, 0), PutU32(b, list0 + 44 + 12, 2); }},
      {"tail offset past the file", [](Bytes& b) { PutU32(b, 124, 0xFFFFFFF0); }},
  };
  for (const Case& c : cases) {
    Bytes bytes = base;
    c.edit(bytes);
    CModelDataTables t;
    EXPECT_FALSE(Load(bytes, t)) << c.what;
  }

  // A group without indices: an unknown primitive type is refused there too.
  datagen::XvmdModel plain = SmallModel();
  plain.groups[0].indexCount = 0;
  plain.groups[0].indices.clear();
  plain.opaque[0].draws[0] = {77, 0, 4, 0, 1};
  CModelDataTables t;
  EXPECT_FALSE(Load(datagen::BuildXvmd(plain), t)) << "unknown type in a group without indices";
  plain.opaque[0].draws[0] = {5, 0, 4, 0, 2};
  EXPECT_TRUE(Load(datagen::BuildXvmd(plain), t));

  // List offsets that all name one long list: every frame would issue its
  // draws once per offset. Refused; two offsets on one list still load.
  datagen::XvmdModel many = SmallModel();
  many.opaque[0].draws.assign(1000, {4, 0, 4, 0, 2});
  datagen::XvmdDrawList small = SmallModel().opaque[0];
  for (int i = 0; i < 200; ++i) many.opaque.push_back(small);
  Bytes aliased = datagen::BuildXvmd(many);
  ASSERT_TRUE(Load(aliased, t));
  const DWORD table = static_cast<DWORD>(aliased[108] | (aliased[109] << 8) | (aliased[110] << 16));
  Bytes two = aliased;
  for (int k = 0; k < 4; ++k) two[table + 4 + k] = two[table + k];
  EXPECT_TRUE(Load(two, t));
  for (int i = 1; i <= 200; ++i)
    for (int k = 0; k < 4; ++k) aliased[table + 4 * i + k] = aliased[table + k];
  EXPECT_FALSE(Load(aliased, t)) << "list offsets aliasing one long list";
}

}  // namespace
