// The coast's landmarks that burn at night: on a sea scene with its area
// map, a small terrain whose landmarks are of several kinds, the effect
// manager's copy slots and a sky whose sun sets and rises, the frame's
// preparation gives every burning landmark a copy of its kind's effect at
// the landmark (one slot per effect id, a few copies each), the scene's
// update advances the copies and the effects' draw shows them where the
// landmarks stand; by day the copies wind down and are cleared. Also the
// scene's ray test through the same terrain: a landmark's box is hit kind 3,
// the ground kind 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/BuiltinTables.h"
#include "core/ResourceCreator.h"
#include "core/tests/TestFiles.h"
#include "effect/EffectManager.h"
#include "effect/tests/StandInEffects.h"
#include "land/LODGeometry.h"
#include "land/LODTerrain.h"
#include "land/LifeSoundEffect.h"
#include "ocean/SeaAreaMap.h"
#include "ocean/scene/SeaScene.h"
#include "ocean/scene/SeaSceneCamera.h"
#include "render/tests/ScriptedDirect3D.h"
#include "sky/ScatteringSkyDome.h"
#include "sky/Sky.h"
#include "sky/SkyWorld.h"
#include "tools/datagen/LODTerrainWriter.h"
#include "tools/datagen/ModelWriter.h"
#include "tools/datagen/SeaAreaWriter.h"

namespace sea_landmark_effect_tests {
namespace {

using datagen::Bytes;

constexpr DWORD kPatches = 8;
constexpr float kPatch = 1000.0f;
constexpr float kCell = kPatch * kPatches;
constexpr int kField = 7;

// The landmark models and their kinds (the land's effect table: kind 2
// burns effect 3, kind 5 effect 6, kind 10 effect 30; kind 12 burns effect
// 35 and kind 0 effect 56, beyond the 33 copy slots; kind 300 burns
// nothing).
const std::vector<DWORD> kModelKinds = {2, 5, 10, 12, 0, 300};
// Landmark model -> copy slot (effect id - 1), or -1 for none.
int SlotOfModel(DWORD model) {
  const int effect = LifeSoundEffectNumber(kModelKinds[model]);
  return effect >= 1 && effect <= 33 ? effect - 1 : -1;
}

class CEmptyResource : public C3DResource {};
class CEmptyCreator : public CResourceCreator {
 public:
  C3DResource* LoadResource(IFile*) override {
    auto* r = new CEmptyResource();
    r->SetOwner(this);
    return r;
  }
  C3DResource* CreateResource(CDataBlock&) override { return nullptr; }
  void DestroyResource(C3DResource* resource) override { delete resource; }
};

Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Two island cells side by side, grid cells (0, 0) and (1, 0): the first
// with one landmark of every model (the first model twice, the second
// turned), the second with seven more of the first model, so that model 0
// has nine landmarks, one more than its slot takes.
struct CoastFiles {
  coretest::TempDir dir;
  SLODTerrainSetup setup;
  CEmptyCreator creator;

  CoastFiles() {
    datagen::LODWorldGridContent grid;
    grid.width = 64;
    grid.height = 2;
    grid.patchesX = grid.patchesZ = kPatches;
    grid.patchSizeX = grid.patchSizeZ = kPatch;
    grid.ids.assign(static_cast<size_t>(grid.width * grid.height), -1);
    grid.ids[0] = 0;
    grid.ids[1] = 1;
    setup.maxlod = 1;
    setup.gridPath = dir.Write("wm000000.bin", datagen::BuildLODWorldGrid(grid));
    std::vector<datagen::LODLandmarkRecord> first = {
        {0, 0, 1000.0f, 0.0f, 2000.0f, 0.0f, 0.0f, 0.0f},  {0, 0, 6000.0f, 0.0f, 6500.0f, 0.0f, 0.0f, 0.0f},
        {1, 0, 3000.0f, 50.0f, 1500.0f, 0.0f, 1.0f, 0.0f}, {2, 0, 5000.0f, 0.0f, 3000.0f, 0.0f, 0.0f, 0.0f},
        {3, 0, 2000.0f, 0.0f, 5000.0f, 0.0f, 0.0f, 0.0f},  {4, 0, 4000.0f, 0.0f, 7000.0f, 0.0f, 0.0f, 0.0f},
        {5, 0, 7000.0f, 0.0f, 1000.0f, 0.0f, 0.0f, 0.0f}};
    std::vector<datagen::LODLandmarkRecord> second;
    for (int i = 0; i < 7; ++i)
      second.push_back({0, 0, 1000.0f * static_cast<float>(i + 1), 0.0f, 4000.0f, 0.0f, 0.0f, 0.0f});
    std::string error;
    setup.partIndexPath = dir.Path("gr000000.bin");
    EXPECT_TRUE(datagen::WriteLODPartSet(setup.partIndexPath, datagen::BuildLODPartIndex(1),
                                         {{Cell(first), Cell(second)}}, error))
        << error;
    setup.texturePath = dir.Path("gx000000.bin");
    EXPECT_TRUE(datagen::WriteLODPartSet(setup.texturePath, datagen::BuildLODPartIndex(1),
                                         {{Text("t0"), Text("t1"), Text("t2")}}, error));
    // Every model a box 600 wide and 4000 high standing on its place.
    setup.landmarkModelPath = dir.Path("lm000000.bin");
    const float lo[3] = {-300.0f, 0.0f, -300.0f}, hi[3] = {300.0f, 4000.0f, 300.0f};
    std::vector<Bytes> models(kModelKinds.size(), datagen::BuildXvmd(datagen::BoxModel(lo, hi)));
    EXPECT_TRUE(datagen::WriteLODPartSet(setup.landmarkModelPath, datagen::BuildLODModelIndex(1, kModelKinds), {models},
                                         error));
    setup.landmarkTexturePath = dir.Path("lt000000.bin");
    EXPECT_TRUE(
        datagen::WriteLODPartSet(setup.landmarkTexturePath, datagen::BuildLODPartIndex(1), {{Text("lt")}}, error));
    setup.textureCreator = &creator;
    setup.farDistance = 200000.0f;  // no landmark sinks this near
  }
  static Bytes Cell(const std::vector<datagen::LODLandmarkRecord>& landmarks) {
    datagen::LODCellRecord r = datagen::SyntheticIslandCell(kPatches, 800.0f);
    r.landmarkBlock = datagen::BuildLODLandmarkBlock(landmarks);
    return datagen::BuildLODCellRecord(r);
  }
};

// The player somewhere on the voyage at a time of day the test sets.
class Clock : public ISkyWorld {
 public:
  BOOL HasPlayer() override { return TRUE; }
  BOOL GetPlayerPosition(D3DXVECTOR4* p) override {
    *p = D3DXVECTOR4(0, 0, 0, 1);
    return TRUE;
  }
  float GetMonthOfYear() override { return 6.0f; }
  float GetTimeOfDay() override { return time; }
  BOOL IsMoveBetweenSeaAreas() override { return FALSE; }
  float time = 0.5f;
};

class SeaLandmarkEffectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    direct3D.adapters = {rtest::CapableAdapter()};
    device = std::make_unique<rtest::ScriptedDevice>(&direct3D);
    DWORD error = 0;
    ASSERT_TRUE(device->Create(nullptr, nullptr, nullptr, &error));
    ASSERT_TRUE(effects.Install());
    SetSkyWorld(&clock);
    scene = new CSeaScene;
    camera = scene->MakeCamera();
    ASSERT_NE(camera, nullptr);
    // The main scene's part of the creation: the effect managers, the
    // scene's camera on the device.
    ASSERT_TRUE(scene->CMainScene::Create(device.get(), nullptr, 0));
    ASSERT_EQ(device->GetCamera(), camera);
    CEffectManager& manager = scene->GetEffectManager();
    manager.SetResourceGetter(&efftest::StandInEffects::Get);
    ASSERT_EQ(CSeaScene::kCopySlots, 33u);
    ASSERT_TRUE(manager.CreateCopyBuffers(CSeaScene::kCopySlots, 0));

    // Above the islands, looking down on them.
    camera->SetEyeTargetUp(D3DXVECTOR4(kCell, 20000.0f, kCell * 0.5f, 1.0f),
                           D3DXVECTOR4(kCell, 0.0f, kCell * 0.5f, 1.0f), D3DXVECTOR4(0.0f, 0.0f, 1.0f, 0.0f));
    camera->Reset();  // following the player's ship
    device->ApplyCamera();

    auto terrain = std::make_unique<CQSLODTerrain>();
    ASSERT_TRUE(terrain->Create(device.get(), files.setup));
    scene->SetTerrain(std::move(terrain));
    ASSERT_NO_FATAL_FAILURE(InstallAreaMap("gb100000.bin"));
    auto sky = std::make_unique<CSky>();
    ASSERT_TRUE(sky->Create(device.get(), nullptr));
    scene->SetSky(std::move(sky));
  }
  void TearDown() override {
    if (scene) scene->Destroy();  // deletes the scene
    SetSkyWorld(nullptr);
    CSeaSceneCamera::ResetSharedView();
    effects.Uninstall();
    if (device) {
      device->SetCamera(nullptr);
      device->Close();
    }
  }

  CEffectManager& Effects() { return scene->GetEffectManager(); }
  // Midnight or noon, as the sky's update sees it: the dome's sun vector
  // points up (the sun below the horizon) or down.
  // A one-cell sea area map of the landmarks' field, written to `file`.
  void InstallAreaMap(const char* file) {
    datagen::SeaArea area;
    area.id = kField;
    area.columns = area.rows = 1;
    area.cells.assign(1, datagen::SeaAreaCell{});
    auto map = std::make_unique<CSeaAreaMap>();
    ASSERT_TRUE(map->LoadFromPath(files.dir.Write(file, datagen::BuildSeaAreaFile({area})), kField));
    scene->SetAreaMap(std::move(map));
  }

  void SetNight(bool night) {
    clock.time = night ? 0.0f : 0.5f;
    scene->GetSky()->Update(0.0f, 0.0f);
    const float up = scene->GetSky()->GetDome()->GetSunDirection()[1];
    ASSERT_EQ(up > 0.0f, night) << up;
  }
  // The copies in a slot (-1 for a slot without an instance).
  int Copies(unsigned slot) {
    SEffectInstance* instance = Effects().GetCopyEffect(slot);
    return instance ? Effects().GetCopyPool().GetCopyCount(instance->GetContainer(0)) : -1;
  }
  std::vector<D3DXMATRIX> CopyMatrices(unsigned slot) {
    std::vector<D3DXMATRIX> out;
    SEffectInstance* instance = Effects().GetCopyEffect(slot);
    if (!instance) return out;
    for (int i = 0; i < Copies(slot); ++i)
      out.push_back(*Effects().GetCopyPool().GetCopy(instance->GetContainer(0), static_cast<unsigned>(i)));
    return out;
  }
  float Radius(unsigned slot) {
    SEffectInstance* instance = Effects().GetCopyEffect(slot);
    for (size_t i = 0; instance && i < Effects().GetCopyPool().GetListCount(); ++i) {
      CEffectContainer* owner = nullptr;
      float radius = 0.0f;
      Effects().GetCopyPool().GetList(i, &owner, &radius, nullptr);
      if (owner == instance->GetContainer(0)) return radius;
    }
    return -1.0f;
  }
  // Slot -> the world matrices of the terrain's landmarks that burn in it,
  // in the terrain's order, as many as a slot takes.
  std::map<unsigned, std::vector<D3DXMATRIX>> Burning() {
    std::map<unsigned, std::vector<D3DXMATRIX>> out;
    const CQSLODTerrain* terrain = scene->GetTerrain();
    for (DWORD i = 0; i < terrain->GetLandmarkCount(); ++i) {
      DWORD kind = 0;
      D3DXMATRIX world;
      EXPECT_TRUE(terrain->GetLandmark(i, &kind, &world));
      const auto model = std::find(kModelKinds.begin(), kModelKinds.end(), kind) - kModelKinds.begin();
      const int slot = SlotOfModel(static_cast<DWORD>(model));
      if (slot >= 0 && out[unsigned(slot)].size() < 8) out[unsigned(slot)].push_back(world);
    }
    return out;
  }
  // The slots that hold copies.
  std::vector<unsigned> SlotsWithCopies() {
    std::vector<unsigned> slots;
    for (unsigned s = 0; s < CSeaScene::kCopySlots; ++s)
      if (Copies(s) > 0) slots.push_back(s);
    return slots;
  }

  rtest::ScriptedDirect3D direct3D;
  std::unique_ptr<rtest::ScriptedDevice> device;
  efftest::StandInEffects effects;
  CoastFiles files;
  Clock clock;
  CSeaScene* scene = nullptr;
  CSeaSceneCamera* camera = nullptr;
};

// At night every landmark whose kind burns an effect within the copy slots
// gets a copy of that effect at its own matrix, in slot effect id - 1, the
// slot's instance made on first need (eight copies, a radius of 50000) and
// drawn only through its copies; kinds without an effect or beyond the
// slots get none. Each night frame makes the copies afresh, clearing every
// slot first, also one that a landmark did not fill.
TEST_F(SeaLandmarkEffectTest, AtNightEveryBurningLandmarkShowsACopyOfItsEffect) {
  SetNight(true);
  // A copy the landmarks did not make: cleared by the night frame.
  D3DXMATRIX elsewhere;
  D3DXMatrixTranslation(&elsewhere, -5.0f, 0.0f, -5.0f);
  ASSERT_TRUE(Effects().CreateCopyEffect(0, 1, 4, 10.0f));
  ASSERT_EQ(Effects().AddCopy(0, &elsewhere), 0);

  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    scene->Render3D(device.get());
    ASSERT_EQ(scene->GetTerrain()->GetLandmarkCount(), 14u) << "both cells loaded";
    const auto burning = Burning();
    ASSERT_EQ(burning.size(), 3u);
    EXPECT_EQ(burning.at(2).size(), 8u) << "nine landmarks of kind 2, eight copies";
    std::vector<unsigned> expected;
    for (const auto& [slot, matrices] : burning) expected.push_back(slot);
    EXPECT_EQ(SlotsWithCopies(), expected);
    for (const auto& [slot, matrices] : burning) {
      SCOPED_TRACE(slot);
      EXPECT_EQ(CopyMatrices(slot), matrices);
      EXPECT_FLOAT_EQ(Radius(slot), 50000.0f);
      SEffectInstance* instance = Effects().GetCopyEffect(slot);
      ASSERT_NE(instance, nullptr);
      EXPECT_EQ(instance->GetContainer(0)->GetDrawFlags(), CEffectContainer::kDrawCopies);
      EXPECT_TRUE(instance->GetContainer(0)->IsActive());
      EXPECT_NE(instance, Effects().GetSharedInstance(int(slot) + 1)) << "a slot of its own, not the burst's";
    }
    EXPECT_EQ(Copies(0), 0) << "the other copy is gone";
    ASSERT_EQ(CopyMatrices(5).size(), 1u);
    EXPECT_EQ(CopyMatrices(5)[0]._42, 50.0f) << "the turned landmark's copy stands where it does";
    EXPECT_NE(CopyMatrices(5)[0]._11, 1.0f);
  }
  // The effect data asked for: that of ids 3, 6 and 30 (slots 2, 5 and 29),
  // each once, and that of id 1 for the test's own copy; none for 35 or 56.
  std::vector<DWORD> asked, expected;
  for (const auto& [kind, id] : effects.asked)
    if (kind == 4) asked.push_back(id);
  for (int id : {1, 3, 6, 30}) {
    SEffectTableEntry entry;
    ASSERT_TRUE(GetEffectTableEntry(id, &entry));
    expected.push_back(CEffectManager::kDataResourceBase | (entry.resourceIds & 0xFFFF));
  }
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, expected) << "an instance per slot, made once";
}

// The copies are made in the frame's preparation, not in the scene's
// update; the update advances them with the scene's time; the effects'
// draw (as the renderer's effect step prepares it) queues one draw of the
// instance per visible copy and none of the instance itself.
TEST_F(SeaLandmarkEffectTest, TheCopiesAreMadeBeforeTheFrameAdvancedByTheUpdateAndDrawnOncePerCopy) {
  SetNight(true);
  scene->UpdateSceneObjects(0.1f);
  EXPECT_TRUE(SlotsWithCopies().empty()) << "nothing before the frame";
  scene->Render3D(device.get());
  ASSERT_EQ(SlotsWithCopies(), (std::vector<unsigned>{2, 5, 29}));
  ASSERT_NE(Effects().GetCopyEffect(2), nullptr);
  CEffectContainer* lighthouse = Effects().GetCopyEffect(2)->GetContainer(0);
  EXPECT_FLOAT_EQ(lighthouse->GetTime(), 0.0f);
  scene->UpdateSceneObjects(0.25f);
  EXPECT_FLOAT_EQ(lighthouse->GetTime(), 0.25f);
  scene->Render3D(device.get());
  EXPECT_FLOAT_EQ(lighthouse->GetTime(), 0.25f) << "the frame's copies go on with the same instance";

  ASSERT_TRUE(Effects().PrepareDraw());
  EXPECT_EQ(Effects().GetDuplicator().GetSortedCount(), 8 + 1 + 1) << "every copy is in view";
  EXPECT_EQ(Effects().GetDrawList().GetQueuedCount(), 0) << "the stand-ins queue nothing of their own";
}

// Without a following camera or without the area map the frame prepares
// no landmark effects, and by day none are made.
TEST_F(SeaLandmarkEffectTest, NoCopiesByDayOrWithoutTheFollowedCameraOrTheAreaMap) {
  SetNight(false);
  scene->Render3D(device.get());
  EXPECT_GT(scene->GetTerrain()->GetLandmarkCount(), 0u);
  EXPECT_TRUE(SlotsWithCopies().empty()) << "by day";
  for (int s = 0; s < 33; ++s) EXPECT_EQ(Effects().GetCopyEffect(unsigned(s)), nullptr);

  SetNight(true);
  scene->SetAreaMap(nullptr);
  scene->Render3D(device.get());
  EXPECT_TRUE(SlotsWithCopies().empty()) << "no area map";

  ASSERT_NO_FATAL_FAILURE(InstallAreaMap("gb100001.bin"));
  CSeaSceneCamera* still = scene->MakeCamera();  // not following yet
  ASSERT_FALSE(still->HasFollowTarget());
  device->SetCamera(still);
  scene->Render3D(device.get());
  EXPECT_TRUE(SlotsWithCopies().empty()) << "the camera follows nothing";
  still->Reset();
  scene->Render3D(device.get());
  EXPECT_EQ(SlotsWithCopies(), (std::vector<unsigned>{2, 5, 29}));
}

// By day each slot that holds copies winds down: an instance still alive
// stops emitting and keeps its copies; a finished one starts again with
// no copies. A slot whose instance holds no copies is left alone; a slot
// that holds copies is wound down whoever filled it.
TEST_F(SeaLandmarkEffectTest, ByDayTheCopiesStopEmittingThenRestartEmpty) {
  SetNight(true);
  scene->Render3D(device.get());
  ASSERT_EQ(SlotsWithCopies(), (std::vector<unsigned>{2, 5, 29}));
  // Slot 10 with an instance but no copies, slot 0 with a copy of the
  // test's own.
  ASSERT_TRUE(Effects().CreateCopyEffect(10, 11, 8, 50000.0f));
  ASSERT_TRUE(Effects().CreateCopyEffect(0, 1, 8, 50000.0f));
  D3DXMATRIX at;
  D3DXMatrixTranslation(&at, 1.0f, 2.0f, 3.0f);
  ASSERT_EQ(Effects().AddCopy(0, &at), 0);
  scene->UpdateSceneObjects(0.5f);
  ASSERT_NE(Effects().GetCopyEffect(10), nullptr);
  const float advanced = Effects().GetCopyEffect(10)->GetContainer(0)->GetTime();
  ASSERT_GT(advanced, 0.0f);

  SetNight(false);
  effects.alive = true;
  effects.stops = effects.resets = 0;
  scene->Render3D(device.get());
  EXPECT_EQ(effects.stops, 4) << "slots 0, 2, 5 and 29 stop emitting";
  EXPECT_EQ(effects.resets, 0);
  EXPECT_EQ(SlotsWithCopies(), (std::vector<unsigned>{0, 2, 5, 29})) << "the copies stay while they burn";
  EXPECT_EQ(Copies(2), 8);

  effects.alive = false;  // every instance has burnt out
  effects.stops = effects.resets = 0;
  scene->Render3D(device.get());
  EXPECT_EQ(effects.stops, 0);
  EXPECT_EQ(effects.resets, 4) << "slots 0, 2, 5 and 29 start again";
  EXPECT_TRUE(SlotsWithCopies().empty());
  for (unsigned slot : {0u, 2u, 5u, 29u}) {
    SCOPED_TRACE(slot);
    ASSERT_NE(Effects().GetCopyEffect(slot), nullptr) << "kept for the next night";
    EXPECT_EQ(Copies(slot), 0);
    EXPECT_FLOAT_EQ(Effects().GetCopyEffect(slot)->GetContainer(0)->GetTime(), 0.0f);
    EXPECT_FALSE(Effects().GetCopyEffect(slot)->GetContainer(0)->IsStarted());
  }
  EXPECT_FLOAT_EQ(Effects().GetCopyEffect(10)->GetContainer(0)->GetTime(), advanced) << "no copies: left alone";

  // Nothing left to wind down.
  effects.stops = effects.resets = 0;
  scene->Render3D(device.get());
  EXPECT_EQ(effects.stops + effects.resets, 0);
  // The next night the same instances burn again.
  SEffectInstance* lighthouse = Effects().GetCopyEffect(2);
  SetNight(true);
  scene->Render3D(device.get());
  EXPECT_EQ(Effects().GetCopyEffect(2), lighthouse);
  EXPECT_EQ(Copies(2), 8);
}

// The scene's ray test through the terrain's own query, which reports a
// landmark as kind 2 and the ground as kind 1: the scene's record names a
// landmark kind 3 and the ground 0.
TEST_F(SeaLandmarkEffectTest, ARayHitsALandmarkAsKind3AndTheGroundAsKind0) {
  scene->Render3D(device.get());  // loads the cells
  // The first landmark of the first island stands at (1000, 0, 2000); the
  // ground's ray keeps off the patches' edges and diagonals.
  const struct {
    const char* what;
    float x, z;
    int kind;
    float top;  // the hit's height at least
  } rays[] = {{"a landmark's roof", 1000.0f, 2000.0f, 3, 4000.0f},
              {"the island's ground", 7300.0f, 4600.0f, 0, -1000.0f}};
  for (const auto& r : rays) {
    SCOPED_TRACE(r.what);
    STerrainHit terrainHit;
    ASSERT_TRUE(scene->GetTerrain()->IntersectSegment(
        &terrainHit, {D3DXVECTOR3(r.x, 90000.0f, r.z), D3DXVECTOR3(r.x, -90000.0f, r.z)}));
    EXPECT_EQ(terrainHit.kind, r.kind == 3 ? 2 : 1) << "the terrain's own numbering";
    SSceneRayHit hit;
    ASSERT_TRUE(
        scene->IntersectRay(D3DXVECTOR4(r.x, 90000.0f, r.z, 1.0f), D3DXVECTOR4(r.x, -90000.0f, r.z, 1.0f), &hit));
    EXPECT_EQ(hit.kind, r.kind);
    EXPECT_GE(hit.point.y, r.top);
    EXPECT_FLOAT_EQ(hit.distance, 90000.0f - hit.point.y);
  }
}

}  // namespace
}  // namespace sea_landmark_effect_tests
