// Cloth and hair blocks are rewritten in place by their preparation: the
// checks keep what preparation writes (the marker and the shapes' matrix
// rows) apart from every byte they read; the dev and fuzz builds stop on any
// other change to a loaded block; and the set-up paths stay within the block
// should a checked value change after its check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cloth/ClothDeviceData.h"
#include "cloth/ClothFormat.h"
#include "cloth/ClothObject.h"
#include "cloth/tests/ClothTestUtil.h"
#include "core/ByteReader.h"
#include "render/Attachment.h"
#include "render/tests/RenderTestUtil.h"
#include "render/tests/TestDevice.h"
#include "tools/datagen/ClothWriter.h"
#include "tools/datagen/ModelWriter.h"

namespace cloth_block_write_tests {

namespace {

using namespace clothfmt;
using datagen::Bytes;

std::size_t AreaOf(const Bytes& b, std::size_t field) {
  return 16u * static_cast<std::size_t>(LoadLeU32(b.data() + field));
}

void PointAt(Bytes& b, std::size_t field, std::size_t at) {
  StoreU32(b.data() + field, static_cast<DWORD>(at / 16));
}

// One chain of five segments and two collision shapes, without draw data:
// segments 0..3 carry two skin weights each, segment 4 four.
datagen::PonytailDesc FiveSegmentHair() {
  datagen::PonytailDesc d;
  d.chains = {datagen::PonytailChainDesc{}};
  d.drawMesh = false;
  d.shapes = {datagen::ClothShapeDesc{}, datagen::ClothShapeDesc{}};
  // A sphere beside the middle of the chain and a cylinder across its end.
  d.shapes[0].scale = {3, 3, 3};
  d.shapes[0].matrix[13] = -12.0f;
  d.shapes[0].matrix[14] = 2.0f;
  d.shapes[1].kind = kShapeCylinder;
  d.shapes[1].matrix[13] = -27.0f;
  d.shapes[1].matrix[14] = 1.5f;
  return d;
}

// The hair block of a character's cloth whose two shapes may lie over its
// segments 3 and 4. Segment 4's half-width is a tiny positive value (its
// bits read as a count are 12,482,651); the check lets any half-width of 0
// or more through.
Bytes HairWithShapesOverSegments(bool over) {
  Bytes b = datagen::BuildPonytailBlock(FiveSegmentHair());
  if (b.empty()) return b;
  const std::size_t seg3 = AreaOf(b, kHimoSegmentsAreaAt) + 3 * HimoSegmentSize(2);
  const std::size_t seg4 = seg3 + HimoSegmentSize(2);
  StoreU32(b.data() + seg4 + 132, 12482651u);
  // Shape 0's first matrix row on segment 3's unread word, weight count and
  // first weight; shape 1 on segment 4's matrices.
  if (over) PointAt(b, kHimoShapesAreaAt, seg3 + 112);
  return b;
}

std::size_t Align16(std::size_t n) {
  return (n + 15) / 16 * 16;
}

// Two chains, a node group and two shapes, drawn.
datagen::PonytailDesc FullHair() {
  datagen::PonytailDesc d = FiveSegmentHair();
  datagen::PonytailChainDesc second;
  second.root = {6, 0, 0};
  second.segments = 3;
  d.chains.push_back(second);
  d.tieGroup = true;
  d.drawMesh = true;
  return d;
}

// A skinned grid with attached and interpolated nodes, parameters, two
// shapes and draw data.
datagen::ClothGridDesc FullCloth() {
  datagen::ClothGridDesc g;
  g.columns = 4;
  g.rows = 5;
  g.attachBottomRow = true;
  g.interpolation = 1;
  g.skeleton = datagen::DemoSkeletonNames();
  g.boneNames = {"chest", "spine"};
  datagen::ClothShapeDesc sphere;
  sphere.scale = {5, 5, 5};
  datagen::ClothShapeDesc plane;
  plane.kind = kShapePlane;
  plane.matrix[13] = -60.0f;
  g.shapes = {sphere, plane};
  g.drawMesh = true;
  return g;
}

// Bytes of the variable-length records walked from `at`: `count` records,
// each `recordSize(n)` bytes for the count n found at `countAt` (16 or 32
// bits).
std::size_t WalkedBytes(const Bytes& b, std::size_t at, UINT count, std::size_t countAt, bool wide,
                        std::size_t (*recordSize)(std::size_t)) {
  std::size_t bytes = 0;
  for (UINT k = 0; k < count; ++k) {
    const BYTE* r = b.data() + at + bytes;
    bytes += recordSize(wide ? LoadLeU32(r + countAt) : LoadLeU16(r + countAt));
  }
  return std::min(bytes, b.size() - at);
}
std::size_t SegmentBytes(std::size_t n) {
  return HimoSegmentSize(n);
}
std::size_t GroupBytes(std::size_t n) {
  return HimoGroupSize(n);
}
std::size_t SkinBytes(std::size_t n) {
  return SkinRecordSize(n);
}

// An area of a block: the header field holding its 16-byte offset and its
// length as the check reads it.
struct ReadArea {
  const char* name;
  std::size_t field;
  std::size_t bytes;
};

std::vector<ReadArea> HairAreas(const Bytes& b) {
  SPonytailBlockView v;
  EXPECT_EQ(CheckPonytailData(b.data(), b.size(), &v), EPonytailBlockError::None);
  return {
      {"chains", kHimoChainsAreaAt, kHimoChainSize * v.ChainCount},
      {"source vertices", kHimoSourceAreaAt, kHimoSourceSize * v.OutputCount},
      {"segments with their weights", kHimoSegmentsAreaAt,
       WalkedBytes(b, v.SegmentsAt, v.SegmentCount, 148, true, &SegmentBytes)},
      {"node groups with their weights", kHimoGroupsAreaAt,
       WalkedBytes(b, v.GroupsAt, v.GroupCount, 68, true, &GroupBytes)},
      {"draw header", kHimoDrawHeaderAreaAt, kDrawHeaderSize},
  };
}

std::vector<ReadArea> ClothAreas(const Bytes& b) {
  SClothBlockView v;
  EXPECT_EQ(CheckClothData(b.data(), b.size(), &v), EClothBlockError::None);
  const std::size_t interp = v.InterpForm != 0 ? kInterpSizeA : kInterpSizeB;
  return {
      {"skin records with their pairs", kSkinAreaAt, WalkedBytes(b, v.SkinAt, v.SkinCount, 68, false, &SkinBytes)},
      {"fixed rest records", kRestAreaAt, kRestRecordSize * (v.F + v.A)},
      {"free rest positions", kFreeRestAreaAt, kFreeRestSize * (v.N - v.F + v.A)},
      {"links", kLinksAreaAt, kLinksSize * (v.N + v.A)},
      {"chain starts", kChainStartsAreaAt, 4u * (v.AlongCount + v.AcrossCount)},
      {"interpolated nodes", kInterpAreaAt, interp * (v.E - v.A)},
      {"draw header", kDrawHeaderAreaAt, kDrawHeaderSize},
      {"parameters", kParamsAreaAt, kParamsSkip + kParamsSize},
  };
}

// The block with each of `areas` copied to the end behind kGap free (zero)
// bytes, its header field pointing at the copy and its old place cleared;
// kGap free bytes follow the last. Answers the copies' [begin, end).
constexpr std::size_t kGap = 256;
struct SpreadBlock {
  Bytes bytes;
  std::vector<std::pair<std::size_t, std::size_t>> at;
};
SpreadBlock Spread(const Bytes& b, const std::vector<ReadArea>& areas) {
  SpreadBlock s{b, {}};
  s.bytes.resize(Align16(b.size()), 0);
  for (const ReadArea& a : areas) {
    const std::size_t from = AreaOf(b, a.field);
    const std::size_t to = s.bytes.size() + kGap;
    s.bytes.resize(to + Align16(a.bytes), 0);
    std::memcpy(s.bytes.data() + to, b.data() + from, a.bytes);
    std::memset(s.bytes.data() + from, 0, a.bytes);
    PointAt(s.bytes, a.field, to);
    s.at.emplace_back(to, to + a.bytes);
  }
  s.bytes.resize(s.bytes.size() + kGap, 0);
  return s;
}

// Where two shapes (192 bytes) go against an area [begin, end): touching
// it before or after (the nearest 16-byte place), or 16 bytes further in.
struct Placement {
  const char* name;
  bool overlaps;
  std::size_t (*at)(std::size_t begin, std::size_t end);
};
constexpr std::size_t kTwoShapes = 2 * kShapeSize;
const Placement kPlacements[] = {
    {"ending where it begins", false, [](std::size_t b, std::size_t) { return b - kTwoShapes; }},
    {"over its first 16 bytes", true, [](std::size_t b, std::size_t) { return b - kTwoShapes + 16; }},
    {"beginning past its end", false, [](std::size_t, std::size_t e) { return Align16(e); }},
    {"over its last bytes", true, [](std::size_t, std::size_t e) { return Align16(e) - 16; }},
};

// The ranges preparation wrote: no two share a byte, and no byte outside
// them changed.
void ExpectPreparationKeptToItsRanges(const Bytes& before, const Bytes& after, std::vector<SBlockRange> ranges) {
  ASSERT_EQ(before.size(), after.size());
  std::sort(ranges.begin(), ranges.end(), [](const SBlockRange& a, const SBlockRange& b) { return a.at < b.at; });
  for (std::size_t i = 1; i < ranges.size(); ++i)
    EXPECT_LE(ranges[i - 1].at + ranges[i - 1].bytes, ranges[i].at) << "written ranges " << i - 1 << " and " << i;
  std::vector<bool> writable(before.size(), false);
  for (const SBlockRange& r : ranges)
    for (std::uint64_t i = r.at; i < r.at + r.bytes && i < before.size(); ++i) writable[i] = true;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (!writable[i]) {
      ASSERT_EQ(before[i], after[i]) << "byte " << i << " changed outside the written ranges";
    }
  }
}

// Prepares a copy of the block and runs an engine on it for a few frames;
// false when the block was refused.
bool HairPreparesAndRuns(const Bytes& block) {
  Bytes b = block;
  SPonytailBlockView v;
  if (PreparePonytailData(b.data(), b.size(), &v) != EPonytailBlockError::None) return false;
  ExpectPreparationKeptToItsRanges(block, b, PonytailWrittenRanges(v));
  clothtest::ScriptedAnchor anchor;
  SPonytailSim sim;
  EXPECT_TRUE(SetUpPonytail(&sim, &v, &anchor.source, nullptr));
  for (int i = 0; i < 4; ++i) UpdatePonytail(&sim, 1.0f / 60.0f);
  for (UINT i = 0; i < sim.SegmentCount; ++i) EXPECT_TRUE(clothtest::Finite(PonytailTip(sim, i))) << i;
  DestroyPonytail(&sim);
  return true;
}

bool ClothPreparesAndRuns(const Bytes& block) {
  Bytes b = block;
  SClothBlockView v;
  if (PrepareClothData(b.data(), b.size(), &v) != EClothBlockError::None) return false;
  ExpectPreparationKeptToItsRanges(block, b, ClothWrittenRanges(v));
  clothtest::ScriptedAnchor anchor;
  SClothSim sim;
  EXPECT_TRUE(ClothSim_Setup(&sim, &v, &anchor.source, nullptr));
  for (int i = 0; i < 4; ++i) ClothSim_Update(&sim, 1.0f / 60.0f);
  EXPECT_TRUE(ClothSim_StateIsFinite(sim));
  ClothSim_Release(&sim);
  return true;
}

// An anchor standing still.
class CStillAnchor : public IAttachment {
 public:
  void GetNodeMatrix(D3DXMATRIX* out, int) override { D3DXMatrixTranslation(out, 0.5f, 1.0f, -0.25f); }
  void GetNodeLocalMatrix(D3DXMATRIX* out, int) override { D3DXMatrixIdentity(out); }
};

// Resources of the cloth resource type on a recording device, and the
// manager a character's cloth takes.
class ClothBlockWrites : public rtest::DeviceFixture {
 protected:
  void SetUp() override {
    rtest::DeviceFixture::SetUp();
    creator.SetDevice(&device);
  }
  void TearDown() override {
    manager.reset();
    for (C3DResource* r : made) C3DResource::Release(r);
    made.clear();
    rtest::DeviceFixture::TearDown();
  }
  C3DResource* Make(const Bytes& bytes) {
    CDataBlock block = rendertest::ToBlock(bytes);
    C3DResource* r = creator.CreateResource(block);
    if (r) made.push_back(r);
    return r;
  }
  CClothManager& Manager() {
    if (!manager) {
      manager = std::make_unique<CClothManager>();
      manager->SetNodeAnchor(0, &anchor);
    }
    return *manager;
  }

  CClothSimDataCreator creator;
  std::vector<C3DResource*> made;
  CStillAnchor anchor;
  std::unique_ptr<CClothManager> manager;
};

}  // namespace

TEST_F(ClothBlockWrites, HairShapesOverItsSegmentsAreRefused) {
  const Bytes over = HairWithShapesOverSegments(true);
  ASSERT_FALSE(over.empty());
  EXPECT_GT(over.size(), 1600u);
  EXPECT_LT(over.size(), 1700u);
  SPonytailBlockView view;
  EXPECT_EQ(CheckPonytailData(over.data(), over.size(), &view), EPonytailBlockError::Area);
  C3DResource* refused = Make(over);
  EXPECT_EQ(refused, nullptr);
  if (refused) {
    // The path a character's cloth takes.
    CClothSimObject* object = Manager().AddObject(refused, 0);
    if (object) object->Update(1.0f / 60.0f);
  }
}

TEST_F(ClothBlockWrites, TheSameHairWithItsShapesApartLoadsAndRuns) {
  const Bytes apart = HairWithShapesOverSegments(false);
  ASSERT_FALSE(apart.empty());
  SPonytailBlockView view;
  ASSERT_EQ(CheckPonytailData(apart.data(), apart.size(), &view), EPonytailBlockError::None);
  EXPECT_EQ(view.ShapeCount, 2u);
  C3DResource* hair = Make(apart);
  ASSERT_NE(hair, nullptr);
  CClothSimObject* object = Manager().AddObject(hair, 0);
  ASSERT_NE(object, nullptr);
  for (int i = 0; i < 4; ++i) {
    Manager().UpdateAnchors();
    Manager().Update(1.0f / 60.0f);
  }
  auto* ponytail = static_cast<CPonytailObject*>(object->CastTo(CPonytailObject::ms_typeID));
  ASSERT_NE(ponytail, nullptr);
  const SPonytailSim& sim = ponytail->GetSim();
  ASSERT_EQ(sim.SegmentCount, 5u);
  // Segment 3 keeps its two weights and segment 4 its four.
  EXPECT_EQ(sim.Skins[3].Count, 2u);
  EXPECT_EQ(sim.Skins[4].Count, 4u);
  for (UINT i = 0; i < sim.OutputCount; ++i) {
    EXPECT_TRUE(clothtest::Finite(ponytail->GetOutput()[i].Position)) << i;
  }
}

TEST(ClothBlockShapes, HairShapesShareNoByteWithAnAreaTheCheckReads) {
  const Bytes base = datagen::BuildPonytailBlock(FullHair());
  ASSERT_FALSE(base.empty());
  ASSERT_TRUE(HairPreparesAndRuns(base));
  const std::vector<ReadArea> areas = HairAreas(base);
  const SpreadBlock spread = Spread(base, areas);
  ASSERT_TRUE(HairPreparesAndRuns(spread.bytes));
  for (std::size_t a = 0; a < areas.size(); ++a) {
    for (const Placement& p : kPlacements) {
      SCOPED_TRACE(std::string("shapes ") + p.name + " of the " + areas[a].name);
      Bytes b = spread.bytes;
      PointAt(b, kHimoShapesAreaAt, p.at(spread.at[a].first, spread.at[a].second));
      SPonytailBlockView v;
      EXPECT_EQ(CheckPonytailData(b.data(), b.size(), &v),
                p.overlaps ? EPonytailBlockError::Area : EPonytailBlockError::None);
      EXPECT_EQ(HairPreparesAndRuns(b), !p.overlaps);
    }
  }
  // The header with the extension and parameter records.
  for (const Placement& p : {kPlacements[2], kPlacements[3]}) {
    SCOPED_TRACE(std::string("shapes ") + p.name + " of the header");
    Bytes b = spread.bytes;
    // The chains and source vertices moved away: what follows the header is free.
    PointAt(b, kHimoShapesAreaAt, p.at(0, kHimoHeaderSize));
    EXPECT_EQ(HairPreparesAndRuns(b), !p.overlaps);
  }
}

TEST(ClothBlockShapes, ClothShapesShareNoByteWithAnAreaTheCheckReads) {
  const Bytes base = datagen::BuildClothBlock(FullCloth());
  ASSERT_FALSE(base.empty());
  ASSERT_TRUE(ClothPreparesAndRuns(base));
  const std::vector<ReadArea> areas = ClothAreas(base);
  for (const ReadArea& a : areas) ASSERT_GT(a.bytes, 0u) << a.name;
  const SpreadBlock spread = Spread(base, areas);
  ASSERT_TRUE(ClothPreparesAndRuns(spread.bytes));
  for (std::size_t a = 0; a < areas.size(); ++a) {
    for (const Placement& p : kPlacements) {
      SCOPED_TRACE(std::string("shapes ") + p.name + " of the " + areas[a].name);
      Bytes b = spread.bytes;
      PointAt(b, kShapesAreaAt, p.at(spread.at[a].first, spread.at[a].second));
      SClothBlockView v;
      EXPECT_EQ(CheckClothData(b.data(), b.size(), &v), p.overlaps ? EClothBlockError::Area : EClothBlockError::None);
      EXPECT_EQ(ClothPreparesAndRuns(b), !p.overlaps);
    }
  }
  for (const Placement& p : {kPlacements[2], kPlacements[3]}) {
    SCOPED_TRACE(std::string("shapes ") + p.name + " of the header");
    Bytes b = spread.bytes;
    PointAt(b, kShapesAreaAt, p.at(0, kHeaderSize));
    EXPECT_EQ(ClothPreparesAndRuns(b), !p.overlaps);
  }
}

TEST(ClothBlockShapes, PreparationWritesTheMarkerAndTheShapeRowsOnly) {
  // Each shape's first three matrix rows, one range apiece after the marker.
  Bytes hair = datagen::BuildPonytailBlock(FullHair());
  SPonytailBlockView hv;
  ASSERT_EQ(CheckPonytailData(hair.data(), hair.size(), &hv), EPonytailBlockError::None);
  const std::vector<SBlockRange> hr = PonytailWrittenRanges(hv);
  ASSERT_EQ(hr.size(), 3u);
  EXPECT_EQ(hr[0].at, 0u);
  EXPECT_EQ(hr[0].bytes, 4u);
  EXPECT_EQ(hr[2].at, hv.ShapesAt + kShapeSize + kShapeMatrixAt);
  EXPECT_EQ(hr[2].bytes, 48u);
  EXPECT_TRUE(HairPreparesAndRuns(hair));
  Bytes cloth = datagen::BuildClothBlock(FullCloth());
  SClothBlockView cv;
  ASSERT_EQ(CheckClothData(cloth.data(), cloth.size(), &cv), EClothBlockError::None);
  const std::vector<SBlockRange> cr = ClothWrittenRanges(cv);
  ASSERT_EQ(cr.size(), 3u);
  EXPECT_EQ(cr[1].at, cv.ShapesAt + kShapeMatrixAt);
  EXPECT_TRUE(ClothPreparesAndRuns(cloth));
}

// A byte of a loaded block changed outside what its check lets be written:
// the dev and fuzz builds stop at the next step, naming the block and byte.
TEST_F(ClothBlockWrites, AChangedByteOfALoadedBlockStopsTheNextStep) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Bytes hair = datagen::BuildPonytailBlock(FullHair());
  const Bytes cloth = datagen::BuildClothBlock(FullCloth());
  struct Case {
    const char* name;
    const Bytes* block;
    std::function<std::size_t(const Bytes&)> at;
    bool stops;
  };
  const Case cases[] = {
      {"hair: segment 3's weight count", &hair,
       [](const Bytes& b) { return AreaOf(b, kHimoSegmentsAreaAt) + 3 * HimoSegmentSize(2) + 148; }, true},
      {"hair: the first chain's count", &hair, [](const Bytes& b) { return AreaOf(b, kHimoChainsAreaAt) + 4; }, true},
      {"hair: the segment count in the header", &hair, [](const Bytes&) { return kHimoSegmentCountAt; }, true},
      {"hair: a shape's kind", &hair, [](const Bytes& b) { return AreaOf(b, kHimoShapesAreaAt) + kShapeKindAt; }, true},
      {"hair: a shape's first matrix row", &hair,
       [](const Bytes& b) { return AreaOf(b, kHimoShapesAreaAt) + kShapeMatrixAt; }, false},
      {"cloth: a link", &cloth, [](const Bytes& b) { return AreaOf(b, kLinksAreaAt) + kNextAlongAt; }, true},
      {"cloth: a skin record's pair count", &cloth, [](const Bytes& b) { return AreaOf(b, kSkinAreaAt) + 68; }, true},
      {"cloth: the last shape's third matrix row", &cloth,
       [](const Bytes& b) { return AreaOf(b, kShapesAreaAt) + kShapeSize + kShapeMatrixAt + 32; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C3DResource* r = Make(*c.block);
    ASSERT_NE(r, nullptr);
    CDXClothDrawableData* data = AsClothDrawable(r);
    ASSERT_NE(data, nullptr);
    CClothSimObject* object = Manager().AddObject(r, 0);
    ASSERT_NE(object, nullptr);
    object->Update(1.0f / 60.0f);
    const bool isHair = IsRelocatedPonytailData(data->GetBlock().GetData(), data->GetBlock().GetSize());
    const std::size_t at = c.at(*c.block);
    BYTE* byte = data->GetBlock().GetData() + at;
    if constexpr (kBlockWriteGuardOn) {
      EXPECT_TRUE(data->GetBlockGuard().Armed());
      const std::string message = std::string(isHair ? "hair" : "cloth") + " block after a step: byte " +
                                  std::to_string(at) + " of a " + std::to_string(c.block->size()) +
                                  "-byte block changed .* outside every record its load check allows to be written";
      if (c.stops) {
        EXPECT_DEATH(
            {
              *byte ^= 0x40;
              object->Update(1.0f / 60.0f);
            },
            message);
      } else {
        *byte ^= 0x40;
        object->Update(1.0f / 60.0f);
        EXPECT_FALSE(data->GetBlockGuard().FirstStrayWrite().has_value());
      }
    } else {
      EXPECT_FALSE(data->GetBlockGuard().Armed());
    }
  }
}

// Set-up reads the block again; a value changed after the check (the guard
// set aside) is refused there, never followed past the block.
TEST_F(ClothBlockWrites, ValuesChangedAfterTheCheckAreRefusedBySetUp) {
  const Bytes hair = datagen::BuildPonytailBlock(FullHair());
  const Bytes cloth = datagen::BuildClothBlock(FullCloth());
  ASSERT_FALSE(hair.empty());
  ASSERT_FALSE(cloth.empty());
  // The node group last in the block, zeros after it to the end: valid
  // weights all the way, so only the block's end stops a raised count.
  const Bytes groupLast = Spread(hair, {HairAreas(hair)[3]}).bytes;
  auto u32 = [](BYTE* p, DWORD v) { StoreU32(p, v); };
  struct Case {
    const char* name;
    const Bytes* block;
    std::function<void(BYTE* block, std::size_t size)> change;
  };
  const Case cases[] = {
      {"hair: segment 3's weight count past the block", &hair,
       [&](BYTE* b, std::size_t) {
         u32(b + 16 * LoadLeU32(b + kHimoSegmentsAreaAt) + 3 * HimoSegmentSize(2) + 148, 60000);
       }},
      {"hair: segment 3's weight count as a float", &hair,
       [&](BYTE* b, std::size_t) {
         u32(b + 16 * LoadLeU32(b + kHimoSegmentsAreaAt) + 3 * HimoSegmentSize(2) + 148, 12482651u);
       }},
      {"hair: segment 0's weight count 0 (the next ones misplaced)", &hair,
       [&](BYTE* b, std::size_t) { u32(b + 16 * LoadLeU32(b + kHimoSegmentsAreaAt) + 148, 0); }},
      {"hair: the group's weight count past the block", &hair,
       [&](BYTE* b, std::size_t) { u32(b + 16 * LoadLeU32(b + kHimoGroupsAreaAt) + 68, 0x10000); }},
      {"hair: the last record's weight count past the block's end", &groupLast,
       [&](BYTE* b, std::size_t size) {
         const std::size_t at = 16 * LoadLeU32(b + kHimoGroupsAreaAt);
         u32(b + at + 68, static_cast<DWORD>((size - at - kHimoGroupHead) / kHimoWeightSize + 1));
       }},
      {"hair: a weight's vertex at the output count", &hair,
       [&](BYTE* b, std::size_t) {
         u32(b + 16 * LoadLeU32(b + kHimoSegmentsAreaAt) + kHimoSegmentHead, LoadLeU32(b + kHimoOutputCountAt));
       }},
      {"hair: a group weight's vertex far out", &hair,
       [&](BYTE* b, std::size_t) { u32(b + 16 * LoadLeU32(b + kHimoGroupsAreaAt) + kHimoGroupHead, 0x7FFFFFFF); }},
      {"hair: a chain past the segments", &hair,
       [&](BYTE* b, std::size_t) { u32(b + 16 * LoadLeU32(b + kHimoChainsAreaAt) + kHimoChainSize + 4, 9); }},
      {"hair: a chain starting past the segments", &hair,
       [&](BYTE* b, std::size_t) { u32(b + 16 * LoadLeU32(b + kHimoChainsAreaAt), 0xFFFFFFFF); }},
      {"hair: a chain without segments", &hair,
       [&](BYTE* b, std::size_t) { u32(b + 16 * LoadLeU32(b + kHimoChainsAreaAt) + 4, 0); }},
      {"cloth: a skin record's pair count past the block", &cloth,
       [&](BYTE* b, std::size_t) { StoreU16(b + 16 * LoadLeU32(b + kSkinAreaAt) + 68, 0xFFFF); }},
      {"cloth: a skin pair's node past the fixed and attached", &cloth,
       [&](BYTE* b, std::size_t) {
         u32(b + 16 * LoadLeU32(b + kSkinAreaAt) + kSkinRecordHead,
             LoadLeU32(b + kFixedCountAt) + LoadLeU32(b + kAttachedCountAt));
       }},
      {"cloth: a link past the nodes", &cloth,
       [&](BYTE* b, std::size_t) {
         u32(b + 16 * LoadLeU32(b + kLinksAreaAt) + kLinksSize * 5 + kPrevAcrossAt, 0x40000000);
       }},
      {"cloth: an interpolated node's node past the nodes", &cloth,
       [&](BYTE* b, std::size_t) { u32(b + 16 * LoadLeU32(b + kInterpAreaAt) + 8, 0x10000); }},
      {"cloth: a chain start past the nodes", &cloth,
       [&](BYTE* b, std::size_t) { u32(b + 16 * LoadLeU32(b + kChainStartsAreaAt), 0x7FFFFFFF); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C3DResource* r = Make(*c.block);
    ASSERT_NE(r, nullptr);
    CDXClothDrawableData* data = AsClothDrawable(r);
    ASSERT_NE(data, nullptr);
    // Unchanged, the data makes an object.
    ASSERT_NE(Manager().AddObject(r, 0), nullptr);
    data->GetBlockGuard().Disarm();
    c.change(data->GetBlock().GetData(), data->GetBlock().GetSize());
    EXPECT_EQ(Manager().AddObject(r, 0), nullptr);
  }
}

// The views' own counts and offsets are bounded again at set-up too.
TEST(ClothBlockViews, ViewsPastTheirBlockAreRefusedBySetUp) {
  Bytes hair = datagen::BuildPonytailBlock(FullHair());
  SPonytailBlockView hv;
  ASSERT_EQ(PreparePonytailData(hair.data(), hair.size(), &hv), EPonytailBlockError::None);
  const std::function<void(SPonytailBlockView&)> hairEdits[] = {
      [](SPonytailBlockView& v) { v.OutputCount = static_cast<UINT>((v.Size - v.SourceAt) / kHimoSourceSize + 1); },
      [](SPonytailBlockView& v) { v.ChainCount = static_cast<UINT>((v.Size - v.ChainsAt) / kHimoChainSize + 1); },
      [](SPonytailBlockView& v) { v.ShapeCount = static_cast<UINT>((v.Size - v.ShapesAt) / kShapeSize + 1); },
      [](SPonytailBlockView& v) { v.SegmentCount = v.SegmentCount + 1; },
      [](SPonytailBlockView& v) { v.GroupsAt = v.Size - 8; },
      [](SPonytailBlockView& v) { v.SegmentsAt = v.Size + 16; },
  };
  for (const auto& edit : hairEdits) {
    SPonytailBlockView v = hv;
    edit(v);
    clothtest::ScriptedAnchor anchor;
    SPonytailSim sim;
    EXPECT_FALSE(SetUpPonytail(&sim, &v, &anchor.source, nullptr));
  }
  Bytes cloth = datagen::BuildClothBlock(FullCloth());
  SClothBlockView cv;
  ASSERT_EQ(PrepareClothData(cloth.data(), cloth.size(), &cv), EClothBlockError::None);
  const std::function<void(SClothBlockView&)> clothEdits[] = {
      [](SClothBlockView& v) { v.N = static_cast<UINT>((v.Size - v.LinksAt) / kLinksSize + 1); },
      [](SClothBlockView& v) { v.SkinCount = static_cast<UINT>(v.Size / SkinRecordSize(0) + 1); },
      [](SClothBlockView& v) { v.ShapeCount = static_cast<UINT>((v.Size - v.ShapesAt) / kShapeSize + 1); },
      [](SClothBlockView& v) { v.AlongCount = static_cast<UINT>((v.Size - v.ChainStartsAt) / 4 + 1); },
      [](SClothBlockView& v) { v.InterpAt = v.Size - 16; },
  };
  for (const auto& edit : clothEdits) {
    SClothBlockView v = cv;
    edit(v);
    clothtest::ScriptedAnchor anchor;
    SClothSim sim;
    EXPECT_FALSE(ClothSim_Setup(&sim, &v, &anchor.source, nullptr));
  }
}

}  // namespace cloth_block_write_tests
