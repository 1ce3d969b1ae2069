// The harbour town's ground objects and field extras as the data set writes
// them: every object loads, the records name existing buffers and textures
// within their ranges, the texture pack's entries all build, the classes and
// controller kinds are all there, and the field's occluders and guide areas
// load and answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "core/WinMemFile.h"
#include "land/GroundObjectManager.h"
#include "land/PackTextureReader.h"
#include "tools/datagen/DemoTown.h"
#include "tools/datagen/DemoTownObjects.h"

namespace {

// Builds the demo town's ground objects and their file once for the suite; the tests read the
// shared content and bytes without changing them.
class TownObjectsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    content = new datagen::GroundObjectFileContent;
    std::string error;
    ASSERT_TRUE(datagen::BuildDemoTownGroundObjects(*content, error)) << error;
    bytes = new datagen::Bytes(datagen::BuildGroundObjectFile(*content));
  }
  // Frees both and nulls the pointers so a later suite setup starts clean.
  static void TearDownTestSuite() {
    delete content;
    delete bytes;
    content = nullptr;
    bytes = nullptr;
  }
  static datagen::GroundObjectFileContent* content;
  static datagen::Bytes* bytes;
};
datagen::GroundObjectFileContent* TownObjectsTest::content = nullptr;
datagen::Bytes* TownObjectsTest::bytes = nullptr;

TEST_F(TownObjectsTest, EveryObjectLoadsAndItsRecordsFitTheBuffers) {
  EXPECT_LT(bytes->size(), 20u * 1024 * 1024);
  CWinMemFile file(bytes->data(), DWORD(bytes->size()));
  SGroundObjectFileHeader header;
  // The header read leaves the file at the object data, which LoadObjects reads next from the same
  // file.
  ASSERT_TRUE(ReadGroundObjectFileHeader(file, header));
  EXPECT_EQ(header.version, 1u);
  EXPECT_EQ(header.fieldNumber, DWORD(datagen::kDemoTownLandNumber));
  CGroundObjectManager manager;
  ASSERT_TRUE(manager.LoadObjects(file, header));
  std::set<int> classes, kinds;
  // Each flag becomes true once any object or record shows that feature, so the suite checks that
  // every feature is used at least once.
  bool animatedWater = false, blended = false, alphaMask = false, shadow = false, refraction = false;
  bool drawnAhead = false, detailAlways = false, ignoreWithCollision = false;
  for (const auto& object : manager.GetObjects()) {
    const SGroundRecordHeader& h = object->GetHeader();
    classes.insert(h.objectClass);
    kinds.insert(h.controllerKind);
    // An object casts a shadow when its shadow range ends beyond the range End(5) returns.
    shadow = shadow || h.ShadowEnd() > h.End(5);
    drawnAhead = drawnAhead || (h.flags & kGroundDrawnAhead);
    detailAlways = detailAlways || (h.flags & kGroundDetailAlways);
    ignoreWithCollision = ignoreWithCollision || (h.objectClass == 1 && object->GetModelCollision() != nullptr);
    refraction = refraction || h.End(5) > h.End(2);
    for (const SGroundDrawRecord& r : object->GetRecords()) {
      // Texture indices must stay below the 21 entries of the town's texture pack.
      ASSERT_LT(r.texture, 21);
      ASSERT_LT(r.vertexBuffer, content->vertexBuffers.size());
      ASSERT_LT(r.indexBuffer, content->indexBuffers.size());
      const auto& vb = content->vertexBuffers[r.vertexBuffer];
      // The sum is taken in 64 bits so large record fields cannot wrap. The vertices reached,
      // baseVertex + minIndex + vertexCount, times the buffer's stride must fit within its bytes.
      EXPECT_LE((std::uint64_t(r.baseVertex) + r.minIndex + r.vertexCount) * vb.stride, vb.bytes.size());
      // Indices take 2 bytes each, and a record reads 3 per triangle from startIndex.
      EXPECT_LE((std::uint64_t(r.startIndex) + 3ull * r.triangleCount) * 2,
                content->indexBuffers[r.indexBuffer].size());
      // 255 marks "none" for texAnim and blendNode, and blending only counts in vertex buffer 1.
      animatedWater = animatedWater || r.texAnim != 255;
      blended = blended || (r.blendNode != 255 && r.vertexBuffer == 1);
      alphaMask = alphaMask || (r.material & kGroundAlphaMask);
    }
  }
  EXPECT_EQ(classes, (std::set<int>{0, 1, 2}));
  // Every controller kind 0 to 7 appears, and 255 for objects with no controller.
  EXPECT_EQ(kinds, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 255}));
  EXPECT_TRUE(animatedWater);
  EXPECT_TRUE(blended);
  EXPECT_TRUE(alphaMask);
  EXPECT_TRUE(shadow);
  EXPECT_TRUE(refraction);
  EXPECT_TRUE(drawnAhead);
  EXPECT_TRUE(detailAlways);
  EXPECT_TRUE(ignoreWithCollision);
}

// Ignore objects are where the follow camera passes them: an archway spans
// every leg of the walks (the part-0 chords, the part-2 parade) at its middle,
// and ignore trees stand beside a walk, while plain trees do not.
TEST_F(TownObjectsTest, IgnoreObjectsStandWhereTheWalksPass) {
  const datagen::DemoTownPlan& plan = datagen::DemoTown();
  std::vector<const datagen::TownStreet*> walks;
  for (const datagen::TownStreet& s : plan.streets)
    if (s.name.rfind("P0-", 0) == 0 || s.name == "parade") walks.push_back(&s);
  ASSERT_EQ(walks.size(), 6u);
  // How far a point stands beyond the half width of the nearest walk.
  auto besideWalk = [&walks](float x, float z) {
    // Starts near the largest float so the first walk always sets it.
    float best = 3.4e38f;
    for (const datagen::TownStreet* s : walks)
      best = std::min(best, datagen::DistanceToPath({x, z}, s->path) - s->width * 0.5f);
    return best;
  };
  std::vector<datagen::TownPoint> archCentres;
  int ignoreTrees = 0, plainTrees = 0;
  for (const datagen::GroundObjectDesc& o : content->objects) {
    // The centre of the object's world bounds, in x and z only.
    const float cx = (o.worldMin[0] + o.worldMax[0]) * 0.5f, cz = (o.worldMin[2] + o.worldMax[2]) * 0.5f;
    // Archways are class 1 objects with no controller.
    if (o.objectClass == 1 && o.controllerKind == 255) archCentres.push_back({cx, cz});
    if (o.controllerKind != 0) continue;  // trees are the plants
    if (o.objectClass == 1) {
      ++ignoreTrees;
      // Ignore trees stand within 1200 units of a walk's edge, and plain trees at least that far
      // away.
      EXPECT_LT(besideWalk(cx, cz), 1200.0f) << cx << ", " << cz;
    } else {
      ++plainTrees;
      EXPECT_GE(besideWalk(cx, cz), 1200.0f) << cx << ", " << cz;
    }
  }
  EXPECT_GT(ignoreTrees, 0);
  EXPECT_GT(plainTrees, 0);
  // The midpoint of every leg of every walk must lie within 1 unit of some archway's centre.
  for (const datagen::TownStreet* s : walks)
    for (std::size_t leg = 1; leg < s->path.size(); ++leg) {
      const datagen::TownPoint mid{(s->path[leg - 1].x + s->path[leg].x) * 0.5f,
                                   (s->path[leg - 1].z + s->path[leg].z) * 0.5f};
      const bool spanned = std::any_of(archCentres.begin(), archCentres.end(), [&mid](const datagen::TownPoint& c) {
        return std::hypot(c.x - mid.x, c.z - mid.z) < 1.0f;
      });
      EXPECT_TRUE(spanned) << s->name << " leg " << leg;
    }
}

TEST_F(TownObjectsTest, TexturePackEntriesAllBuildInEveryFormat) {
  const auto entries = datagen::DemoTownTextureEntries();
  // 21 entries, the same bound the record texture indices were checked against.
  EXPECT_EQ(entries.size(), 21u);
  std::set<DWORD> formats;
  bool someAllLevels = false, someLevelZero = false, notSquare = false;
  for (const datagen::Bytes& entry : entries) {
    CWinMemFile file(entry.data(), DWORD(entry.size()));
    SPackTextureHeader header;
    ASSERT_TRUE(ReadPackTextureHeader(file, DWORD(entry.size()), header));
    EXPECT_LE(header.width, 256);
    EXPECT_LE(header.height, 256);
    formats.insert(header.sourceFormat);
    someAllLevels = someAllLevels || header.storedLevels == header.wantedLevels;
    someLevelZero = someLevelZero || header.storedLevels == 1;
    notSquare = notSquare || header.width != header.height;
    // Each entry is built at size options 0, 1 and 2.
    for (int size = 0; size <= 2; ++size) {
      SPackTexturePlan plan;
      ASSERT_TRUE(PlanPackTexture(header, kPackTextureMakeMips, size, false, plan));
      SPackTextureLevels levels;
      // The previous build left the file past the texels, so it returns to the first stored level
      // before the next one.
      file.Seek(kPackTextureHeaderSize);
      EXPECT_TRUE(BuildPackTextureLevels(file, DWORD(entry.size()), header, plan, levels));
    }
  }
  EXPECT_EQ(formats, (std::set<DWORD>{kPackSourceBGR, kPackSourceBGRA, kPackSourceAlpha}));
  EXPECT_TRUE(someAllLevels);
  EXPECT_TRUE(someLevelZero);
  EXPECT_TRUE(notSquare);
}

TEST(TownField, OccludersAndGuideAreasLoadAndAnswer) {
  datagen::LandFieldContent field;
  std::string error;
  ASSERT_TRUE(datagen::BuildDemoTownLandField(field, error)) << error;
  // Adds the occluders and guide areas to the field before it is written.
  datagen::AddDemoTownFieldObjects(field);
  const datagen::Bytes bytes = datagen::BuildLandFieldFile(field);
  CWinMemFile file(bytes.data(), DWORD(bytes.size()));
  SLandFieldHeader header;
  ASSERT_TRUE(ReadLandFieldHeader(file, header));
  CGroundObjectManager manager;
  ASSERT_TRUE(manager.LoadFieldSections(header, file));
  EXPECT_FALSE(manager.GetOccluders().GetOccluders().empty());
  EXPECT_FLOAT_EQ(manager.GetSwayClock().swayAmount, 30.0f);
  const SSwayWind& wind = manager.GetSwayClock().wind;
  // The wind direction in x and z is stored as a unit vector.
  EXPECT_NEAR(wind.windZ * wind.windZ + wind.windX * wind.windX, 1.0f, 1e-5f);
  std::set<int> types;
  for (const SGuideArea& area : field.guideAreas) {
    types.insert(area.type);
    // The middle of each area finds an area there.
    const float x = area.type == 0 ? area.a.x : (area.a.x + area.b.x) * 0.5f;
    const float z = area.type == 0 ? area.a.z : (area.a.z + area.b.z) * 0.5f;
    SGuideArea found;
    EXPECT_TRUE(manager.FindArea(x, z, found)) << x << ", " << z;
  }
  // All three guide area types are present.
  EXPECT_EQ(types, (std::set<int>{0, 1, 2}));
}

}  // namespace
