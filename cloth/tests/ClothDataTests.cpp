/*
 * Checks how cloth data blocks and collision blocks, built by the datagen writers, are validated
 * and prepared. PrepareClothData checks a block, rewrites it in place with a marker and fills an
 * SClothBlockView. A block that is refused stays byte-identical, and a block that is already
 * prepared is refused. Header area fields hold offsets in 16-byte units, which the helpers turn
 * into byte positions. Each malformed case changes one field of a known-good block and names the
 * error expected.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "cloth/ClothData.h"
#include "cloth/ClothFormat.h"
#include "cloth/tests/ClothTestUtil.h"
#include "core/ByteReader.h"
#include "tools/datagen/ClothWriter.h"
#include "tools/datagen/ModelWriter.h"

using namespace clothfmt;
using datagen::Bytes;

namespace {

// The bottom row is attached, leaving four simulated rows of four columns. It uses two skin bones
// and one sphere shape of scale 5.
datagen::ClothGridDesc BaseGrid() {
  datagen::ClothGridDesc g;
  g.columns = 4;
  g.rows = 5;
  g.attachBottomRow = true;
  g.interpolation = 1;
  g.skeleton = datagen::DemoSkeletonNames();
  g.boneNames = {"chest", "spine"};
  datagen::ClothShapeDesc sphere;
  sphere.scale = {5, 5, 5};
  g.shapes.push_back(sphere);
  return g;
}

// The header stores the area offset in 16-byte units; a stored 12 means byte 192.
std::size_t AreaAt(const Bytes& b, std::size_t field) {
  return 16u * LoadLeU32(b.data() + field);
}

void PutU32(Bytes& b, std::size_t at, DWORD v) {
  StoreU32(b.data() + at, v);
}
void PutF32(Bytes& b, std::size_t at, float v) {
  StoreF32(b.data() + at, v);
}
// Link records are kLinksSize bytes apiece, indexed by node.
std::size_t LinkAt(const Bytes& b, UINT node, std::size_t field) {
  return AreaAt(b, kLinksAreaAt) + kLinksSize * node + field;
}
// The parameter fields start kParamsSkip bytes into their area.
std::size_t ParamAt(const Bytes& b, std::size_t field) {
  return AreaAt(b, kParamsAreaAt) + kParamsSkip + field;
}

TEST(ClothBlock, PreparesAWellFormedGrid) {
  Bytes b = datagen::BuildClothBlock(BaseGrid());
  ASSERT_FALSE(b.empty());
  SClothBlockView v;
  // Preparing writes the marker into the first four bytes, after which IsClothBlock no longer
  // recognises the block.
  ASSERT_EQ(PrepareClothData(b.data(), b.size(), &v), EClothBlockError::None);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b[2], 'C');
  EXPECT_EQ(b[3], 'S');
  EXPECT_TRUE(IsRelocatedClothData(b.data(), b.size()));
  EXPECT_FALSE(IsClothBlock(b.data(), b.size()));
  EXPECT_EQ(v.N, 16u);  // four simulated rows
  EXPECT_EQ(v.F, 4u);
  EXPECT_EQ(v.A, 4u);
  EXPECT_EQ(v.E, 4u + 12u);  // attached row and one node per cell
  EXPECT_EQ(v.SkinCount, 2u);
  EXPECT_EQ(v.AlongCount, 4u);
  EXPECT_EQ(v.AcrossCount, 3u);
  EXPECT_TRUE(v.HasParams());
  // Offsets stay in the block; the view holds byte offsets (16-byte units).
  EXPECT_EQ(v.LinksAt, AreaAt(b, kLinksAreaAt));
  // The same block offered again carries the marker and is refused.
  EXPECT_EQ(PrepareClothData(b.data(), b.size(), &v), EClothBlockError::Prepared);
}

// The axis rows come out with the length of the matching scale: (2,0,0) becomes (3,0,0) and
// (0,0,10) becomes (0,0,5). The fourth column is reset to 0,0,0,1, and the translation (1,2,3) is
// kept.
TEST(ClothBlock, PreparesShapesToTheirRealSize) {
  datagen::ClothGridDesc g = BaseGrid();
  g.shapes[0].scale = {3, 4, 5};
  g.shapes[0].matrix = {2, 0, 0, 7, 0, 0.5f, 0, 0, 0, 0, 10, 0, 1, 2, 3, 1};
  Bytes b = datagen::BuildClothBlock(g);
  SClothBlockView v;
  ASSERT_EQ(PrepareClothData(b.data(), b.size(), &v), EClothBlockError::None);
  const SClothShape s = DecodeShape(v.Shape(0));
  const float expected[16] = {3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 5, 0, 1, 2, 3, 1};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ((&s.Matrix._11)[i], expected[i]) << i;
}

// A block without parameters stores a zero area offset. Setup then needs parameters from the
// caller, and it refuses null or zero sub-steps.
TEST(ClothBlock, WithoutParametersNeedsTheOwners) {
  datagen::ClothGridDesc g = BaseGrid();
  g.hasParams = false;
  Bytes b = datagen::BuildClothBlock(g);
  SClothBlockView v;
  ASSERT_EQ(PrepareClothData(b.data(), b.size(), &v), EClothBlockError::None);
  EXPECT_FALSE(v.HasParams());
  EXPECT_EQ(LoadLeU32(b.data() + kParamsAreaAt), 0u);
  clothtest::ScriptedAnchor anchor;
  SClothSim sim;
  EXPECT_FALSE(ClothSim_Setup(&sim, &v, &anchor.source, nullptr));
  SClothParams params;
  // A successful setup is released before the same sim is set up again.
  ASSERT_TRUE(ClothSim_Setup(&sim, &v, &anchor.source, &params));
  ClothSim_Release(&sim);
  params.SubSteps = 0;
  EXPECT_FALSE(ClothSim_Setup(&sim, &v, &anchor.source, &params));
}

// mutate edits a copy of the good block, and expected is the error PrepareClothData must return
// for it.
struct Malformed {
  const char* name;
  std::function<void(Bytes&)> mutate;
  EClothBlockError expected;
};

// N, A and F repeat the base grid's counts, so the index cases name the first value just past what
// is allowed. The "one-node chain" case points a chain start at index N.
TEST(ClothBlock, RefusesMalformedBlocks) {
  const Bytes good = datagen::BuildClothBlock(BaseGrid());
  const std::size_t N = 16, A = 4, F = 4;
  // Every header field that holds an area offset. Each one gets two Area cases: all ones, and
  // exactly the block size in 16-byte units.
  const std::size_t ends[] = {kSkinAreaAt,   kRestAreaAt,       kFreeRestAreaAt, kLinksAreaAt, kChainStartsAreaAt,
                              kInterpAreaAt, kDrawHeaderAreaAt, kShapesAreaAt,   kParamsAreaAt};
  // Parameter cases bound the step rate to above 0 and at most 240, and the sub-step count to 1
  // through 16. The cycle cases point a chain link back to an earlier node of the same chain.
  std::vector<Malformed> cases = {
      {"version 0210", [](Bytes& b) { std::memcpy(b.data() + 4, "0210", 4); }, EClothBlockError::Version},
      {"version 0221", [](Bytes& b) { std::memcpy(b.data() + 4, "0221", 4); }, EClothBlockError::Version},
      {"0 at 46", [](Bytes& b) { StoreU16(b.data() + kOneAt, 0); }, EClothBlockError::NotOne},
      {"2 at 46", [](Bytes& b) { StoreU16(b.data() + kOneAt, 2); }, EClothBlockError::NotOne},
      {"marker on arrival", [](Bytes& b) { std::memcpy(b.data(), kClothMarker, 4); }, EClothBlockError::Prepared},
      {"other magic", [](Bytes& b) { std::memcpy(b.data(), "HIMO", 4); }, EClothBlockError::NotCloth},
      {"header cut", [](Bytes& b) { b.resize(0x50); }, EClothBlockError::TooSmall},
      {"tail cut", [](Bytes& b) { b.resize(b.size() - 8); }, EClothBlockError::Area},
      {"F above N", [](Bytes& b) { PutU32(b, kFixedCountAt, 17); }, EClothBlockError::Counts},
      {"A above E", [](Bytes& b) { PutU32(b, kAttachedCountAt, 17); }, EClothBlockError::Counts},
      {"no nodes", [](Bytes& b) { PutU32(b, kNodeCountAt, 0); }, EClothBlockError::Counts},
      {"huge N", [](Bytes& b) { PutU32(b, kNodeCountAt, 0x7FFFFFFF); }, EClothBlockError::Counts},
      {"huge E", [](Bytes& b) { PutU32(b, kExtraCountAt, 0xFFFFFFF0); }, EClothBlockError::Counts},
      {"shape count past end", [](Bytes& b) { PutU32(b, kShapeCountAt, 0x10000000); }, EClothBlockError::Area},
      {"skin count past end", [](Bytes& b) { PutU32(b, kSkinCountAt, 0xFFFFFFFF); }, EClothBlockError::Area},
      {"chain count past end", [](Bytes& b) { PutU32(b, kAlongCountAt, 60000); }, EClothBlockError::Area},
      {"skin pairs past end", [](Bytes& b) { StoreU16(b.data() + AreaAt(b, kSkinAreaAt) + 68, 0xFFFF); },
       EClothBlockError::Area},
      {"link past the nodes", [&](Bytes& b) { PutU32(b, LinkAt(b, 5, kNextAlongAt), N + A); },
       EClothBlockError::NodeIndex},
      {"negative link", [&](Bytes& b) { PutU32(b, LinkAt(b, 5, kPrevAcrossAt), 0xFFFFFFFE); },
       EClothBlockError::NodeIndex},
      {"chain start past the nodes", [](Bytes& b) { PutU32(b, AreaAt(b, kChainStartsAreaAt), 9999); },
       EClothBlockError::NodeIndex},
      {"skin pair past the nodes", [&](Bytes& b) { PutU32(b, AreaAt(b, kSkinAreaAt) + kSkinRecordHead, F + A); },
       EClothBlockError::NodeIndex},
      {"patch node past the nodes", [&](Bytes& b) { PutU32(b, AreaAt(b, kInterpAreaAt) + 20, N + A); },
       EClothBlockError::NodeIndex},
      {"along cycle",
       [&](Bytes& b) {
         // The second node of column 0 leads back to the top of the column.
         PutU32(b, LinkAt(b, 4, kNextAlongAt), 0);
       },
       EClothBlockError::Chain},
      {"across cycle", [&](Bytes& b) { PutU32(b, LinkAt(b, 7, kNextAcrossAt), 4); }, EClothBlockError::Chain},
      {"one-node chain", [&](Bytes& b) { PutU32(b, AreaAt(b, kChainStartsAreaAt), N); }, EClothBlockError::Chain},
      {"zero rest length", [&](Bytes& b) { PutF32(b, LinkAt(b, 5, kRestAlongAt), 0.0f); },
       EClothBlockError::RestLength},
      {"NaN rest length",
       [&](Bytes& b) { PutF32(b, LinkAt(b, 5, kRestAcrossAt), std::numeric_limits<float>::quiet_NaN()); },
       EClothBlockError::RestLength},
      {"infinite rest position",
       [&](Bytes& b) { PutF32(b, AreaAt(b, kFreeRestAreaAt) + 4, std::numeric_limits<float>::infinity()); },
       EClothBlockError::Geometry},
      {"NaN shape matrix",
       [&](Bytes& b) { PutF32(b, AreaAt(b, kShapesAreaAt) + kShapeMatrixAt, std::numeric_limits<float>::quiet_NaN()); },
       EClothBlockError::Geometry},
      {"shapes over the links", [&](Bytes& b) { PutU32(b, kShapesAreaAt, LoadLeU32(b.data() + kLinksAreaAt)); },
       EClothBlockError::Area},
      {"shapes over the header", [&](Bytes& b) { PutU32(b, kShapesAreaAt, 0); }, EClothBlockError::Area},
      {"step rate 0", [&](Bytes& b) { PutF32(b, ParamAt(b, kStepRateAt), 0.0f); }, EClothBlockError::Params},
      {"step rate 241", [&](Bytes& b) { PutF32(b, ParamAt(b, kStepRateAt), 241.0f); }, EClothBlockError::Params},
      {"step rate NaN", [&](Bytes& b) { PutF32(b, ParamAt(b, kStepRateAt), std::numeric_limits<float>::quiet_NaN()); },
       EClothBlockError::Params},
      {"0 sub-steps", [&](Bytes& b) { StoreU16(b.data() + ParamAt(b, kSubStepsAt), 0); }, EClothBlockError::Params},
      {"17 sub-steps", [&](Bytes& b) { StoreU16(b.data() + ParamAt(b, kSubStepsAt), 17); }, EClothBlockError::Params},
      {"negative sub-steps", [&](Bytes& b) { StoreU16(b.data() + ParamAt(b, kSubStepsAt), 0xFFFF); },
       EClothBlockError::Params},
      {"pre-roll without step",
       [&](Bytes& b) {
         // One second of pre-roll with a zero step gives no finite step count.
         PutF32(b, ParamAt(b, kPreRollTimeAt), 1.0f);
         PutF32(b, ParamAt(b, kPreRollStepAt), 0.0f);
       },
       EClothBlockError::Params},
      {"pre-roll of negative step",
       [&](Bytes& b) {
         PutF32(b, ParamAt(b, kPreRollTimeAt), 1.0f);
         PutF32(b, ParamAt(b, kPreRollStepAt), -0.1f);
       },
       EClothBlockError::Params},
      {"pre-roll of 10000 steps",
       [&](Bytes& b) {
         // Ten seconds at 0.001 s per step is 10000 steps, which is refused.
         PutF32(b, ParamAt(b, kPreRollTimeAt), 10.0f);
         PutF32(b, ParamAt(b, kPreRollStepAt), 0.001f);
       },
       EClothBlockError::Params},
      {"infinite gravity",
       [&](Bytes& b) { PutF32(b, ParamAt(b, kGravityScaleAt), std::numeric_limits<float>::infinity()); },
       EClothBlockError::Params},
      {"NaN drag", [&](Bytes& b) { PutF32(b, ParamAt(b, kNormalDragAt), std::numeric_limits<float>::quiet_NaN()); },
       EClothBlockError::Params},
  };
  for (std::size_t field : ends) {
    cases.push_back(
        {"area offset past the end", [field](Bytes& b) { PutU32(b, field, 0xFFFFFFFF); }, EClothBlockError::Area});
    cases.push_back(
        {"area offset at the end", [field](Bytes& b) { PutU32(b, field, b.size() / 16); }, EClothBlockError::Area});
  }
  for (const Malformed& c : cases) {
    Bytes b = good;
    c.mutate(b);
    // The snapshot is taken after the mutation, so the comparison shows that refusal writes
    // nothing.
    const Bytes before = b;
    SClothBlockView v;
    EXPECT_EQ(PrepareClothData(b.data(), b.size(), &v), c.expected)
        << c.name << ": " << ClothBlockErrorText(PrepareClothData(b.data(), b.size(), &v));
    EXPECT_EQ(b, before) << c.name << ": a refused block stays untouched";
  }
}

// Null with size 0 and a 4-byte block both give TooSmall. IsClothBlock looks only at the magic, so
// it accepts 4 bytes and refuses 3.
TEST(ClothBlock, NullAndEmptyInputsAreRefused) {
  SClothBlockView v;
  EXPECT_EQ(PrepareClothData(nullptr, 0, &v), EClothBlockError::TooSmall);
  BYTE small[4] = {'N', 'U', 'N', 'O'};
  EXPECT_EQ(PrepareClothData(small, sizeof(small), &v), EClothBlockError::TooSmall);
  EXPECT_TRUE(IsClothBlock(small, 4));
  EXPECT_FALSE(IsClothBlock(small, 3));
}

// A block of two shapes, the second of kind 3. Each mutation below must make CheckCollisionData
// fail.
TEST(CollisionBlock, ChecksItsShapes) {
  datagen::ClothShapeDesc a, b;
  a.key = 0;
  b.key = 1;
  b.kind = 3;
  const Bytes good = datagen::BuildCollisionBlock({a, b});
  SClothCollisionView v;
  ASSERT_TRUE(CheckCollisionData(good.data(), good.size(), &v));
  EXPECT_EQ(v.Count, 2u);
  // Shape(1) addresses the second record, whose kind reads back as 3.
  EXPECT_EQ(LoadLeU32(v.Shape(1) + kShapeKindAt), 3u);
  EXPECT_TRUE(IsCollisionBlock(good.data(), good.size()));

  struct Case {
    const char* name;
    std::function<void(Bytes&)> mutate;
  } cases[] = {
      {"count past end", [](Bytes& b) { StoreU32(b.data() + kCollCountAt, 3); }},
      {"huge count", [](Bytes& b) { StoreU32(b.data() + kCollCountAt, 0xFFFFFFFF); }},
      {"offset past end", [](Bytes& b) { StoreU32(b.data() + kCollShapesAt, 0xFFFFFFFF); }},
      {"offset shifted", [](Bytes& b) { StoreU32(b.data() + kCollShapesAt, 2); }},
      {"magic", [](Bytes& b) { b[0] = 'X'; }},
      {"cut", [](Bytes& b) { b.resize(12); }},
      {"NaN scale", [](Bytes& b) { StoreF32(b.data() + 16 + kShapeScaleAt, std::numeric_limits<float>::quiet_NaN()); }},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    c.mutate(bad);
    EXPECT_FALSE(CheckCollisionData(bad.data(), bad.size(), &v)) << c.name;
  }
}

// The resource is a CClothCollisionData, a kind of CClothSimData and C3DResource, but not exactly
// a CClothSimData. It holds a reference to the block: the count goes from 1 to 2, and back to 1
// when the resource is released.
TEST(CollisionBlock, CreatorMakesResourcesOfGoodBlocksOnly) {
  CClothCollisionDataCreator creator;
  const Bytes good = datagen::BuildCollisionBlock({datagen::ClothShapeDesc{}});
  CDataBlock block;
  ASSERT_TRUE(block.Allocate(static_cast<DWORD>(good.size())));
  std::memcpy(block.GetData(), good.data(), good.size());
  C3DResource* r = creator.CreateResource(block);
  ASSERT_NE(r, nullptr);
  auto* data = static_cast<CClothCollisionData*>(r->CastTo(CClothCollisionData::ms_typeID));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->GetView().Count, 1u);
  EXPECT_TRUE(r->IsKindOf(CClothSimData::ms_typeID));
  EXPECT_TRUE(r->IsKindOf(C3DResource::ms_typeID));
  EXPECT_FALSE(r->IsTypeOf(CClothSimData::ms_typeID));
  EXPECT_EQ(block.GetRefCount(), 2);
  EXPECT_EQ(r->Release(), 0);
  EXPECT_EQ(block.GetRefCount(), 1);

  // A 16-byte block with the 'NUNO' magic and zero counts is refused, and the creator leaves the
  // block empty.
  CDataBlock bad;
  ASSERT_TRUE(bad.Allocate(16));
  std::memset(bad.GetData(), 0, 16);
  std::memcpy(bad.GetData(), "NUNO", 4);
  EXPECT_EQ(creator.CreateResource(bad), nullptr);
  EXPECT_TRUE(bad.IsEmpty());
}

}  // namespace
