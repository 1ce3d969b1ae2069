// The landmarks of the LOD terrain: reading a cell's landmark block
// (positions, counts, malformed blocks), the horizon sinking, the draw order
// and the ray and height queries against the objects' boxes.
#include <gtest/gtest.h>

#include <cmath>

#include "core/WinMemFile.h"
#include "land/LODLandmarks.h"
#include "land/LODPartFile.h"
#include "land/tests/LODTestRig.h"
#include "tools/datagen/LODTerrainWriter.h"

namespace lod_landmark_tests {

namespace {

using datagen::Bytes;

// A landmark whose box is given (no model data needed).
struct BoxLandmark : SLODLandmarkObject {
  D3DXVECTOR4 boxMin{-1, 0, -1, 1}, boxMax{1, 2, 1, 1};
  void GetBoundingBox(D3DXVECTOR4* min, D3DXVECTOR4* max) override {
    *min = boxMin;
    *max = boxMax;
  }
};

std::unique_ptr<BoxLandmark> Box(float x, float y, float z, float halfX, float height, float halfZ) {
  auto object = std::make_unique<BoxLandmark>();
  D3DXMATRIX world;
  D3DXMatrixIdentity(&world);
  world.m[3][0] = x;
  world.m[3][1] = y;
  world.m[3][2] = z;
  object->SetWorldMatrix(world);
  object->boxMin = D3DXVECTOR4(-halfX, 0, -halfZ, 1);
  object->boxMax = D3DXVECTOR4(halfX, height, halfZ, 1);
  return object;
}

class LODLandmarkTest : public ::testing::Test {
 protected:
  BOOL LoadBlock(CLODLandmarkList& list, const Bytes& bytes, float ox = 0.0f, float oz = 0.0f) {
    CWinMemFile file(bytes.data(), static_cast<DWORD>(bytes.size()));
    return list.Load(&file, ox, oz);
  }
  CLODModelSet models;  // not opened: models and textures are missing, which is allowed
  CLODPartSet textures;
};

TEST_F(LODLandmarkTest, LoadPlacesTheLandmarksAtTheCellOrigin) {
  CLODLandmarkList list;
  list.Bind(&models, &textures);
  const Bytes block = datagen::BuildLODLandmarkBlock(
      {{0, 0, 1000.0f, 250.0f, 3000.0f, 0, 0, 0}, {1, 2, 0.0f, -50.0f, 0.0f, 0.0f, 1.5707964f, 0.0f}});
  ASSERT_TRUE(LoadBlock(list, block, 5000.0f, -7000.0f));
  ASSERT_EQ(list.GetCount(), 2u);
  const D3DXMATRIX& first = list.GetObject(0)->GetWorldMatrix();
  EXPECT_FLOAT_EQ(first.m[3][0], 6000.0f);
  EXPECT_FLOAT_EQ(first.m[3][1], 250.0f);
  EXPECT_FLOAT_EQ(first.m[3][2], -4000.0f);
  EXPECT_FLOAT_EQ(first.m[0][0], 1.0f);
  // A quarter turn about y turns +x towards -z.
  const D3DXMATRIX& second = list.GetObject(1)->GetWorldMatrix();
  EXPECT_NEAR(second.m[0][2], -1.0f, 1e-5f);
  EXPECT_EQ(list.GetObject(1)->modelValue, 0u);  // no values in an unopened set
  EXPECT_EQ(list.GetObject(1)->GetModelData(), nullptr);
  // Moving the cell moves its landmarks.
  list.Move(100.0f, -200.0f);
  EXPECT_FLOAT_EQ(list.GetObject(0)->GetWorldMatrix().m[3][0], 6100.0f);
  EXPECT_FLOAT_EQ(list.GetObject(0)->GetWorldMatrix().m[3][2], -4200.0f);
}

TEST_F(LODLandmarkTest, BlocksThatCannotBeReadFailAndLeaveTheListEmpty) {
  const Bytes good = datagen::BuildLODLandmarkBlock({{0, 0, 1, 2, 3, 0, 0, 0}, {0, 0, 4, 5, 6, 0, 0, 0}});
  Bytes hugeCount = good;
  hugeCount[8] = hugeCount[9] = hugeCount[10] = 0xFF;
  const struct {
    const char* name;
    Bytes bytes;
    bool bound;
    BOOL result;
    DWORD count;
  } cases[] = {
      {"a block with C = 0", datagen::BuildLODLandmarkBlock({}), true, TRUE, 0},
      {"the whole block", good, true, TRUE, 2},
      {"not bound", good, false, FALSE, 0},
      {"short head", Bytes(good.begin(), good.begin() + 10), true, FALSE, 0},
      {"a record cut short", Bytes(good.begin(), good.end() - 1), true, FALSE, 0},
      {"a count the part cannot hold", hugeCount, true, FALSE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CLODLandmarkList list;
    if (c.bound) list.Bind(&models, &textures);
    list.Add(std::make_unique<SLODLandmarkObject>());  // a previous load's object
    EXPECT_EQ(LoadBlock(list, c.bytes), c.result);
    EXPECT_EQ(list.GetCount(), c.count);
  }
}

TEST(LODLandmarkSink, NothingBeforeTheHorizonStartTheFullDepthBeyondItsEnd) {
  const SLODTerrainParams params = lodtest::Params(3, 100000.0f);  // horizon 60000 .. 100000
  const struct {
    float distance, sink;
  } cases[] = {{0.0f, 0.0f}, {60000.0f, 0.0f}, {80000.0f, -6250.0f}, {100000.0f, -100000.0f}, {500000.0f, -100000.0f}};
  for (const auto& c : cases) EXPECT_NEAR(LandmarkSink(params, c.distance), c.sink, 0.01f) << c.distance;

  // The renderer moves an object only by the change of its sink.
  CLODLandmarkList list;
  list.Add(Box(90000.0f, 10.0f, 0.0f, 1, 1, 1));
  CLODLandmarkRenderer renderer;
  renderer.Register(list);
  const float eye[3] = {0, 10, 0};
  renderer.ApplySinking(params, eye);
  const float sunk = list.GetObject(0)->sinkOffset;
  EXPECT_LT(sunk, 0.0f);
  EXPECT_FLOAT_EQ(list.GetObject(0)->GetWorldMatrix().m[3][1], 10.0f + sunk);
  const float near[3] = {90000.0f, 10.0f, 0.0f};
  renderer.ApplySinking(params, near);
  EXPECT_FLOAT_EQ(list.GetObject(0)->sinkOffset, 0.0f);
  EXPECT_FLOAT_EQ(list.GetObject(0)->GetWorldMatrix().m[3][1], 10.0f);
}

TEST(LODLandmarkRenderer, RegisterGroupsObjectsByModelAndTexture) {
  C3DResource textures[2];
  C3DResource* low = std::min(&textures[0], &textures[1]);
  C3DResource* high = std::max(&textures[0], &textures[1]);
  CLODLandmarkList list;
  for (C3DResource* t : {low, high, low}) {
    auto object = std::make_unique<SLODLandmarkObject>();
    object->SetTexture(t, 0);
    list.Add(std::move(object));
  }
  CLODLandmarkRenderer renderer;
  renderer.Register(list);
  // No model data: every object shares the (null) model and goes before the
  // first listed one, which keeps objects of one model together.
  ASSERT_EQ(renderer.Objects().size(), 3u);
  EXPECT_EQ(renderer.Objects()[0], list.GetObject(2));
  EXPECT_EQ(renderer.Objects()[1], list.GetObject(1));
  EXPECT_EQ(renderer.Objects()[2], list.GetObject(0));
  renderer.Reset();
  EXPECT_TRUE(renderer.Objects().empty());
  EXPECT_EQ(list.GetCount(), 3u);  // the objects stay with their cell
  for (DWORD i = 0; i < 3; ++i) list.GetObject(i)->SetTexture(nullptr, 0);
}

TEST(LODLandmarkList, TheNearerOfTwoBoxesWinsARayAndHeightsComeFromTheTop) {
  CLODLandmarkList list;
  STerrainHit hit;
  EXPECT_FALSE(list.RayCast(&hit, {{0, 0, 0}, {1, 0, 0}}));
  list.Add(Box(100.0f, 0.0f, 0.0f, 10, 50, 10));  // x 90..110
  list.Add(Box(40.0f, 0.0f, 0.0f, 5, 20, 5));     // x 35..45
  ASSERT_TRUE(list.RayCast(&hit, {{0, 10, 0}, {200, 10, 0}}));
  EXPECT_EQ(hit.kind, 2);
  EXPECT_NEAR(hit.point.x, 35.0f, 1e-3f);
  EXPECT_NEAR(hit.normal.x, -1.0f, 1e-5f);
  // From the other side the far box is the nearer one.
  ASSERT_TRUE(list.RayCast(&hit, {{200, 10, 0}, {0, 10, 0}}));
  EXPECT_NEAR(hit.point.x, 110.0f, 1e-3f);
  // Above both boxes: no hit.
  EXPECT_FALSE(list.RayCast(&hit, {{0, 60, 0}, {200, 60, 0}}));
  float height = 0.0f;
  ASSERT_TRUE(list.GetHeight(100.0f, 3.0f, &height));
  EXPECT_NEAR(height, 50.0f, 1e-2f);
  ASSERT_TRUE(list.GetHeight(41.0f, 0.0f, &height));
  EXPECT_NEAR(height, 20.0f, 1e-2f);
  EXPECT_FALSE(list.GetHeight(70.0f, 0.0f, &height));
}

}  // namespace

}  // namespace lod_landmark_tests
