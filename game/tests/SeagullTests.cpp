// The seagull flock: flocks by field, flight along the path by play time,
// glide and flap, banking, cries, and the camera-circling sea seagull.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/SceneCamera.h"
#include "core/BuiltinTables.h"
#include "core/CharacterPartTable.h"
#include "core/MemPack.h"
#include "core/ResourceManager.h"
#include "core/tests/ResourceTestSupport.h"
#include "core/tests/TestFiles.h"
#include "game/GameCore.h"
#include "game/QSCharacter.h"
#include "game/QSSeagull.h"
#include "game/tests/DevicelessModels.h"
#include "game/tests/FakeSoundService.h"
#include "game/tests/GameTestSupport.h"
#include "render/3DObjectRenderer.h"
#include "render/MotionData.h"
#include "render/MotionDataCreator.h"
#include "tools/datagen/CharacterContent.h"
#include "tools/datagen/CharacterTableWriter.h"
#include "tools/datagen/MapDataWriter.h"
#include "tools/datagen/ModelWriter.h"
#include "tools/datagen/MotionWriter.h"

namespace seagull_tests {

namespace {

constexpr DWORD kHarbour = 100, kEmptyTown = 101, kOpenSea = 300;

class SeaCamera : public CSceneCamera {
 public:
  SeaCamera() : CSceneCamera(nullptr) {}
  void Update(float) override {}
};

class CountingRenderer : public I3DObjectRenderer {
 public:
  void SetDevice(CDX3DDevice*) override {}
  void Render() override {}
  Queue::iterator* Add(I3DObject* object) override {
    added.push_back(object);
    return nullptr;
  }
  std::vector<I3DObject*> added;
};

// A 1000 x 750 loop at height 500: one lap is 3500 units.
const std::vector<datagen::MapPoint> kLap = {{0, 500, 0}, {1000, 500, 0}, {1000, 500, 750}, {0, 500, 750}};

class Seagulls : public gametest::GameCoreTest {
 protected:
  void SetUp() override {
    GameCoreTest::SetUp();
    datagen::MapFieldDef harbour, town, sea;
    harbour.name = u"H", harbour.id = kHarbour, harbour.kind = 1;
    town.name = u"T", town.id = kEmptyTown, town.kind = 3;
    sea.name = u"S", sea.id = kOpenSea, sea.kind = 6;
    datagen::Bytes fields;
    ASSERT_TRUE(datagen::BuildMapFieldContent({harbour, town, sea}, fields));
    CMemPack fieldStream(fields.data(), static_cast<DWORD>(fields.size()));
    ASSERT_TRUE(core->GetMap().Load(fieldStream));
    datagen::MapFieldExtrasDef extras;
    extras.fieldId = kHarbour;
    extras.seagullPaths = {kLap, {}, {{0, 0, 0}, {0, 0, 0}}};
    datagen::Bytes paths = datagen::BuildMapExtrasContent({extras});
    CMemPack pathStream(paths.data(), static_cast<DWORD>(paths.size()));
    ASSERT_TRUE(core->GetMap().LoadSeagullPaths(pathStream));
    own = core->GetMyCharacter();
    own->SetPositionAndDirection(D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(0, 0, 1, 0));
    own->GetClock().SetPlayTime(0);
  }
  void TearDown() override {
    flock.Release();
    GameCoreTest::TearDown();
  }
  CQSChildSeagull* Gull(DWORD i) { return static_cast<CQSChildSeagull*>(flock.GetList().GetAt(i)); }
  static D3DXVECTOR4 Position(CQSChildSeagull* gull) {
    const D3DXMATRIX& m = gull->GetWorldMatrix();
    return D3DXVECTOR4(m._41, m._42, m._43, 1);
  }

  gametest::FakeSoundService sound;
  gametest::FakeScene scene;
  CQSCharacter* own = nullptr;
  CQSSeagull flock;
};

}  // namespace

// One seagull per path; empty paths and paths of one point give seagulls
// that never fly; a field without paths gives none; Create twice adds none.
TEST_F(Seagulls, FlocksByField) {
  EnterField(kHarbour);
  flock.Create();
  ASSERT_EQ(flock.GetList().GetCount(), 3u);
  EXPECT_TRUE(Gull(0)->IsPathReady());
  EXPECT_FALSE(Gull(1)->IsPathReady());
  EXPECT_FALSE(Gull(2)->IsPathReady());
  EXPECT_EQ(Gull(0)->GetMode(), CQSChildSeagull::kPathMode);
  EXPECT_EQ(Gull(0)->GetKind(), CQSChildSeagull::kSeagullKind);
  EXPECT_EQ(Gull(0)->GetPart(), CQSChildSeagull::kSeagullPart);
  flock.Create();
  EXPECT_EQ(flock.GetList().GetCount(), 3u);
  // A seagull without a curve stays where it is.
  const D3DXVECTOR4 before = Position(Gull(2));
  own->GetClock().SetPlayTime(4321);
  flock.GetList().Update(0.1f);
  EXPECT_EQ(Position(Gull(2)).x, before.x);
  EXPECT_EQ(Position(Gull(2)).z, before.z);
  CountingRenderer renderer;
  flock.GetList().AddToRenderer(&renderer);
  EXPECT_EQ(renderer.added.size(), 3u);

  flock.Release();
  EXPECT_EQ(flock.GetList().GetCount(), 0u);
  EnterField(kEmptyTown);
  flock.Create();
  EXPECT_EQ(flock.GetList().GetCount(), 0u);
  // No current field: nothing.
  EnterField(999);
  flock.Create();
  EXPECT_EQ(flock.GetList().GetCount(), 0u);
}

// A 3500-unit lap takes 10 s; play time 25000 ms is curve time 5.0 s, half
// way round, where the path's third corner is.
TEST_F(Seagulls, FlightFollowsThePlayTime) {
  EnterField(kHarbour);
  flock.Create();
  CQSChildSeagull* gull = Gull(0);
  EXPECT_NEAR(gull->GetPeriod(), 10.0f, 1e-4f);
  EXPECT_NEAR(gull->CurveTime(25000), 5.0f, 1e-6f);
  const D3DXVECTOR4 corners[] = {{0, 500, 0, 1}, {1000, 500, 0, 1}, {1000, 500, 750, 1}, {0, 500, 750, 1}};
  const DWORD times[] = {0, 2857, 25000, 37857};
  for (int i = 0; i < 4; ++i) {
    own->GetClock().SetPlayTime(times[i]);
    gull->Update(0.0f);
    const D3DXVECTOR4 at = Position(gull);
    EXPECT_NEAR(at.x, corners[i].x, 1.0f) << i;
    EXPECT_NEAR(at.y, corners[i].y, 1.0f) << i;
    EXPECT_NEAR(at.z, corners[i].z, 1.0f) << i;
  }
  // Flying along the first side (+x) it faces +x and stays upright-ish.
  own->GetClock().SetPlayTime(1400);
  for (int i = 0; i < 3; ++i) gull->Update(0.0f);
  const D3DXMATRIX& m = gull->GetWorldMatrix();
  EXPECT_GT(m._31, 0.9f);
  EXPECT_GT(m._22, 0.5f);
  for (float v : {m._11, m._12, m._13, m._21, m._22, m._23, m._31, m._32, m._33}) EXPECT_TRUE(std::isfinite(v));
  // A sharp corner banks it: its up axis leans into the turn (towards +z
  // while turning from +x to +z).
  own->GetClock().SetPlayTime(2800);
  gull->Update(0.0f);
  EXPECT_LT(gull->GetWorldMatrix()._22, 1.0f);
}

// A dive steeper than about 37 degrees flaps (motion 1); level flight on a
// long straight glides (motion 0) once its timer allows.
TEST_F(Seagulls, DivesFlapAndStraightsGlide) {
  CQSChildSeagull gull(CQSChildSeagull::kPathMode);
  // A long level straight, then a steep drop and back.
  const std::vector<D3DXVECTOR4> path = {
      {0, 3000, 0, 1}, {20000, 3000, 0, 1}, {20100, 0, 0, 1}, {20100, 0, 20000, 1}, {0, 3000, 0, 1}};
  ASSERT_TRUE(gull.SetPath(path));
  EXPECT_EQ(gull.GetMotion(), 0);
  // Half way down the drop.
  const float drop = 20000.0f / 350.0f + std::sqrt(100.0f * 100.0f + 3000.0f * 3000.0f) / 350.0f / 2.0f;
  own->GetClock().SetPlayTime(static_cast<DWORD>(drop * 1000.0f));
  gull.Update(0.1f);
  EXPECT_EQ(gull.GetMotion(), 1);
  EXPECT_EQ(gull.GetStateTimer(), 0.0f);
  // Half way along the straight.
  std::srand(3);
  own->GetClock().SetPlayTime(static_cast<DWORD>(10000.0f / 350.0f * 1000.0f));
  gull.Update(0.1f);
  EXPECT_EQ(gull.GetMotion(), 0);
  EXPECT_GE(gull.GetStateTimer(), 0.0f);
  EXPECT_LT(gull.GetStateTimer(), 4.0f);
  // Gliding for more than eight seconds turns into a flap for two to four.
  for (int i = 0; i < 100 && gull.GetMotion() == 0; ++i) gull.Update(0.1f);
  EXPECT_EQ(gull.GetMotion(), 1);
  EXPECT_LE(gull.GetStateTimer(), -2.0f);
  EXPECT_GE(gull.GetStateTimer(), -4.0f);
}

// Refused paths: fewer than two distinct points, or points that are no
// numbers.
TEST_F(Seagulls, RefusedPaths) {
  CQSChildSeagull gull(CQSChildSeagull::kPathMode);
  const std::vector<std::vector<D3DXVECTOR4>> refused = {
      {},
      {{5, 5, 5, 1}},
      {{5, 5, 5, 1}, {5, 5, 5, 1}, {5, 5, 5, 1}},
      {{0, 0, 0, 1}, {NAN, 0, 0, 1}, {0, 0, 0, 1}},
  };
  for (const auto& path : refused) {
    EXPECT_FALSE(gull.SetPath(path));
    EXPECT_FALSE(gull.IsPathReady());
    EXPECT_EQ(gull.GetCurve().GetCount(), 0u);
  }
  // Repeated points are dropped, the rest flies.
  EXPECT_TRUE(gull.SetPath({{0, 0, 0, 1}, {0, 0, 0, 1}, {700, 0, 0, 1}, {700, 0, 0, 1}, {0, 0, 0, 1}}));
  EXPECT_NEAR(gull.GetPeriod(), 4.0f, 1e-4f);
}

// A path of finite points may still be too long for its lap to fit the
// play clock's milliseconds, or too long for a float: such a lap never
// comes round, and the curve time is the play time.
TEST_F(Seagulls, LapsLongerThanThePlayClock) {
  const struct {
    float far;
    float playSeconds;
    float curveSeconds;
  } cases[] = {
      {875.0f, 25.0f, 5.0f},  // a 3500-unit lap of 10 s
      {7.6e8f, 25.0f, 25.0f},
      {3.0e38f, 4000000.0f, 4000000.0f},
  };
  for (const auto& c : cases) {
    CQSChildSeagull gull(CQSChildSeagull::kPathMode);
    gull.SetPath({{0, 0, 0, 1}, {c.far, 0, 0, 1}, {-c.far, 0, 0, 1}, {0, 0, 0, 1}});
    const DWORD ms = static_cast<DWORD>(c.playSeconds * 1000.0f);
    EXPECT_NEAR(gull.CurveTime(ms), c.curveSeconds, c.curveSeconds * 1e-6f) << c.far;
    own->GetClock().SetPlayTime(ms);
    gull.Update(0.0f);
  }
}

// Path seagulls cry near the player only; the sea seagull always.
TEST_F(Seagulls, CriesNearThePlayer) {
  std::srand(11);
  CQSChildSeagull gull(CQSChildSeagull::kPathMode);
  ASSERT_TRUE(gull.SetPath({{0, 500, 0, 1}, {1000, 500, 0, 1}, {1000, 500, 750, 1}, {0, 500, 0, 1}}));
  const float first = gull.GetCryTimer();
  EXPECT_GE(first, 6.0f);
  EXPECT_LE(first, 19.8f);
  own->SetPositionAndDirection(D3DXVECTOR4(60000, 0, 0, 1), D3DXVECTOR4(0, 0, 1, 0));
  gull.SetCryTimer(0.5f);
  for (int i = 0; i < 20; ++i) gull.Update(0.1f);
  EXPECT_TRUE(sound.played.empty());
  EXPECT_FLOAT_EQ(gull.GetCryTimer(), 0.5f);
  own->SetPositionAndDirection(D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(0, 0, 1, 0));
  gull.SetCryTimer(1.5f);
  gull.Update(5.0f);  // counts at most one second a frame
  EXPECT_TRUE(sound.played.empty());
  EXPECT_NEAR(gull.GetCryTimer(), 0.5f, 1e-6f);
  gull.Update(0.6f);
  ASSERT_EQ(sound.played.size(), 1u);
  EXPECT_GE(sound.played[0].id, 517);
  EXPECT_LE(sound.played[0].id, 519);
  EXPECT_FLOAT_EQ(sound.played[0].y, 500.0f);
  EXPECT_GE(gull.GetCryTimer(), 6.0f);
  // Over many cries every one of the three calls is heard.
  std::vector<int> heard(3, 0);
  for (int i = 0; i < 3000; ++i) gull.Update(1.0f);
  for (const auto& p : sound.played) ++heard.at(static_cast<size_t>(p.id - 517));
  for (int n : heard) EXPECT_GT(n, 0);
}

// On the open sea one seagull without a model circles the camera's eye at
// 1000 units and eye height, never draws, and cries wherever the player is.
TEST_F(Seagulls, SeaSeagullCirclesTheEye) {
  EnterField(kOpenSea);
  flock.Create();
  EXPECT_EQ(flock.GetList().GetCount(), 0u);  // no camera: none
  SeaCamera camera;
  camera.SetEyeTarget(D3DXVECTOR4(100, 300, -200, 1), D3DXVECTOR4(100, 300, 800, 1));
  scene.camera = &camera;
  flock.Create();
  ASSERT_EQ(flock.GetList().GetCount(), 1u);
  CQSChildSeagull* gull = Gull(0);
  EXPECT_EQ(gull->GetMode(), CQSChildSeagull::kSeaMode);
  EXPECT_TRUE(gull->IsPathReady());
  EXPECT_EQ(gull->GetModelData(), nullptr);
  EXPECT_EQ(gull->GetMotion(), -1);
  own->GetClock().SetPlayTime(0);
  gull->Update(0.0f);
  EXPECT_NEAR(Position(gull).x, 100.0f, 1.0f);
  EXPECT_NEAR(Position(gull).z, 800.0f, 1.0f);
  for (DWORD ms = 0; ms < 20000; ms += 1700) {
    own->GetClock().SetPlayTime(ms);
    gull->Update(0.0f);
    const D3DXVECTOR4 at = Position(gull);
    const float r = std::hypot(at.x - 100.0f, at.z + 200.0f);
    EXPECT_NEAR(r, 1000.0f, 40.0f) << ms;
    EXPECT_NEAR(at.y, 300.0f, 1e-3f);
  }
  float depth = 0.0f;
  EXPECT_FALSE(gull->CheckVisible(nullptr, &depth));
  own->SetPositionAndDirection(D3DXVECTOR4(900000, 0, 0, 1), D3DXVECTOR4(0, 0, 1, 0));
  gull->SetCryTimer(0.05f);
  gull->Update(0.1f);
  ASSERT_EQ(sound.played.size(), 1u);
  EXPECT_GE(sound.played[0].id, 517);
  EXPECT_LE(sound.played[0].id, 519);
  EXPECT_FLOAT_EQ(sound.played[0].x, Position(gull).x);
  EXPECT_GE(gull->GetCryTimer(), 6.0f);
}

// A path seagull wears kind 206's skeleton and body part 20600 from the
// model index and part tables, glides on motion 0 and flaps on motion 1.
TEST_F(Seagulls, WearsTheSeagullKindAndItsMotions) {
  coretest::TempDir dir;
  gametest::CharaResources resources;
  CCharacterPartTable table;
  ASSERT_TRUE(resources.RegisterCharaCreators());
  const float lo[3] = {-50, -10, -30}, hi[3] = {50, 10, 30};
  resources.files.files[0x10005] = gametest::Text(datagen::BuildXvmd(datagen::DemoFigureModel()));
  resources.files.files[0x10007] = gametest::Text(datagen::BuildXvmd(datagen::BoxModel(lo, hi)));
  resources.files.files[0x650009] = "feathers";
  const std::string flight = gametest::Text(datagen::BuildTod2(datagen::DemoWalkMotion(30)));
  for (int motion : {0, 1}) {
    const int n = GetCharaMotionId(CQSChildSeagull::kSeagullKind, motion, 0);
    ASSERT_TRUE(gametest::IsCharaMotion(n));
    resources.files.files[0xC90000 + n] = flight;
  }
  datagen::ModelIndexDef index;
  index.ranges = {{CQSChildSeagull::kSeagullKind, 0}};
  index.kinds = {datagen::KindRecord(5, 0, 0.5f, 0.2f, 0.5f)};
  index.listCount = 3;
  index.lists = {{}, {}, {datagen::VariantRecord(7, 9, 0, 0, 0, 0)}};
  datagen::PartTableDef parts;
  parts.maps = {{{1, datagen::PartRecord(0, 0, 0, 0, 0)}},
                {{1, datagen::PartRecord(0, 0, 0, 0, 0)}},
                {{CQSChildSeagull::kSeagullPart, datagen::PartRecord(0, 0, 0, 0, 0)}}};
  parts.bodyEquip = {{1, 0}};
  ASSERT_TRUE(gametest::LoadPartTable(table, dir, parts, index));

  CQSChildSeagull gull(CQSChildSeagull::kPathMode, &resources.manager, &table);
  ASSERT_NE(gull.GetModelData(), nullptr);
  EXPECT_EQ(gull.GetModelData()->GetId(), 0x10005u);
  ASSERT_NE(gull.GetBody().GetModelData(), nullptr);
  EXPECT_EQ(gull.GetBody().GetModelData()->GetId(), 0x10007u);
  ASSERT_NE(gull.GetBody().GetTexture(), nullptr);
  EXPECT_EQ(gull.GetBody().GetTexture()->GetId(), 0x650009u);
  EXPECT_EQ(gull.GetCurrent().motion, nullptr);

  const std::vector<D3DXVECTOR4> path = {{0, 3000, 0, 1}, {20000, 3000, 0, 1}, {20100, 0, 0, 1}, {0, 3000, 0, 1}};
  own->GetClock().SetPlayTime(static_cast<DWORD>(10000.0f / 350.0f * 1000.0f));  // level flight
  ASSERT_TRUE(gull.SetPath(path));
  ASSERT_NE(gull.GetCurrent().motion, nullptr);
  EXPECT_EQ(gull.GetCurrent().motion->GetId(),
            0xC90000u + static_cast<DWORD>(GetCharaMotionId(CQSChildSeagull::kSeagullKind, 0, 0)));
  const float drop = 20000.0f / 350.0f + std::sqrt(100.0f * 100.0f + 3000.0f * 3000.0f) / 350.0f / 2.0f;
  own->GetClock().SetPlayTime(static_cast<DWORD>(drop * 1000.0f));
  gull.Update(0.1f);
  ASSERT_EQ(gull.GetMotion(), 1);
  EXPECT_EQ(gull.GetCurrent().motion->GetId(),
            0xC90000u + static_cast<DWORD>(GetCharaMotionId(CQSChildSeagull::kSeagullKind, 1, 0)));
  D3DXVECTOR4 min, max;
  gull.GetBoundingBox(&min, &max);
  EXPECT_FLOAT_EQ(max.x - min.x, 100.0f);

  // No kind: no skeleton, body or motion.
  gull.SetKindAndPart(-1, -1);
  EXPECT_EQ(gull.GetModelData(), nullptr);
  EXPECT_EQ(gull.GetBody().GetModelData(), nullptr);
  EXPECT_EQ(gull.GetCurrent().motion, nullptr);
}

// The demo harbour's flock: one seagull per path of the demo map data, each
// wearing the demo set's seagull skeleton and body and playing its glide.
TEST_F(Seagulls, TheDemoHarboursFlockWearsTheDemoSetsSeagulls) {
  const datagen::MapDataDef demo = datagen::DemoMapData();
  datagen::Bytes fields;
  ASSERT_TRUE(datagen::BuildMapFieldContent(demo.fields, fields));
  CMemPack fieldStream(fields.data(), static_cast<DWORD>(fields.size()));
  ASSERT_TRUE(core->GetMap().Load(fieldStream));
  datagen::Bytes extras = datagen::BuildMapExtrasContent(demo.extras);
  CMemPack pathStream(extras.data(), static_cast<DWORD>(extras.size()));
  ASSERT_TRUE(core->GetMap().LoadSeagullPaths(pathStream));
  std::size_t paths = 0;
  for (const datagen::MapFieldExtrasDef& e : demo.extras)
    if (e.fieldId == demo.fields[0].id) paths = e.seagullPaths.size();
  ASSERT_GT(paths, 0u);

  coretest::TempDir dir;
  gametest::CharaResources resources;
  CCharacterPartTable table;
  CQSSeagull gulls;  // released before the resources it holds
  ASSERT_TRUE(resources.RegisterCharaCreators());
  gametest::StoreCharacterResources(resources.files);
  ASSERT_TRUE(gametest::LoadDemoPartTable(table, dir));

  EnterField(static_cast<int>(demo.fields[0].id));
  gulls.SetSources(&resources.manager, &table);
  gulls.Create();
  resources.files.CompleteAll();
  ASSERT_EQ(gulls.GetList().GetCount(), paths);
  for (DWORD i = 0; i < gulls.GetList().GetCount(); ++i) {
    SCOPED_TRACE(testing::Message() << "gull " << i);
    auto* gull = static_cast<CQSChildSeagull*>(gulls.GetList().GetAt(i));
    EXPECT_TRUE(gull->IsPathReady());
    ASSERT_NE(gull->GetModelData(), nullptr);
    EXPECT_EQ(gull->GetModelData()->GetId(), datagen::kCharaModelResourceBase + datagen::kCharaGullSkeletonModel);
    ASSERT_NE(gull->GetBody().GetModelData(), nullptr);
    EXPECT_EQ(gull->GetBody().GetModelData()->GetId(), datagen::kCharaModelResourceBase + datagen::kCharaGullBodyModel);
    EXPECT_NE(gull->GetBody().GetTexture(), nullptr);
    EXPECT_NE(gull->GetCurrent().motion, nullptr);
    // The body is a seagull's, not a person's: wider than it is tall.
    D3DXVECTOR4 min, max;
    gull->GetBoundingBox(&min, &max);
    EXPECT_GT(max.x - min.x, 2.0f * (max.y - min.y));
  }
}

}  // namespace seagull_tests
