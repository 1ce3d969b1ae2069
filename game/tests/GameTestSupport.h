// Fakes of the scene and the tour for the game state's tests, a fixture
// that puts the game core on a land field (100) or a sea field (200), and
// the resource set-up the character and ship model tests share.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/FrameServices.h"
#include "core/ResourceManager.h"
#include "core/tests/ResourceTestSupport.h"
#include "game/GameCore.h"
#include "game/GameMainScene.h"
#include "game/tests/DevicelessModels.h"
#include "land/GroundObjectManager.h"
#include "land/QSGroundInfo.h"
#include "render/MotionDataCreator.h"
#include "tools/datagen/LandWriter.h"
#include "tools/datagen/MapDataWriter.h"
#include "tools/datagen/NavMeshBuilder.h"

class CCharacterPartTable;
namespace coretest {
class TempDir;
}
namespace datagen {
struct ModelIndexDef;
struct PartTableDef;
}  // namespace datagen

namespace gametest {

// Creates `manager` over `files` and registers each (type, creator) pair;
// with `others`, also every type the pairs leave out.
inline ::testing::AssertionResult RegisterCreators(CResourceManager& manager, IFileManager* files,
                                                   std::initializer_list<std::pair<int, IResourceCreator*>> creators,
                                                   IResourceCreator* others = nullptr) {
  if (!manager.Create(files, kResourceTypeCount)) return ::testing::AssertionFailure() << "the manager's Create failed";
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  for (int type = 0; type < kResourceTypeCount; ++type) {
    IResourceCreator* creator = others;
    for (const auto& [named, c] : creators)
      if (named == type) creator = c;
    if (creator && !manager.RegisterCreator(type, creator)) {
      if (result) result = ::testing::AssertionFailure() << "RegisterCreator failed for type";
      result << " " << type;
    }
  }
  return result;
}

// The scripted files and the creators a character model loads with: model
// data built without a device, motions, and part textures as text. As a
// fixture's base, its manager outlives the fixture's own models.
struct CharaResources {
  // Creates the manager over the files with the three creators.
  ::testing::AssertionResult RegisterCharaCreators();

  coretest::CScriptedFileManager files;
  coretest::CTextCreator texts;
  CDevicelessModelCreator models;
  CMotionDataCreator motions;
  CResourceManager manager;
};

// Whether a built-in motion table entry names a motion (bit 15 marks none).
bool IsCharaMotion(int number);

// Stores `motion` under every kind-0 motion of the built-in tables.
void StoreKindZeroMotions(coretest::CScriptedFileManager& files, const std::string& motion);

// Stores every character resource of the demo data set.
void StoreCharacterResources(coretest::CScriptedFileManager& files);

// A model index of kind 0 alone, with one list of one variant (model 0,
// texture 0, no cloth).
datagen::ModelIndexDef KindZeroModelIndex();

// Writes `parts` and `index` into `dir` and loads `table` from them.
bool LoadPartTable(CCharacterPartTable& table, coretest::TempDir& dir, const datagen::PartTableDef& parts,
                   const datagen::ModelIndexDef& index);

// Loads `table` from the demo data set's part table and model index.
bool LoadDemoPartTable(CCharacterPartTable& table, coretest::TempDir& dir);

class FakeScene : public IGameMainScene {
 public:
  FakeScene() { SetGameMainScene(this); }
  ~FakeScene() override { SetGameMainScene(nullptr); }

  // A walkable square of cells x 0..columns*400, z 0..rows*400.
  void BuildGround(int columns, int rows) {
    const datagen::NavCellGrid grid =
        datagen::MakeNavCellGrid(0.0f, 0.0f, 400.0f, columns, rows, [](int, int) { return true; });
    datagen::NavMeshData data;
    std::string error;
    ASSERT_TRUE(datagen::BuildNavMeshFromCells(grid, data, error)) << error;
    const datagen::Bytes block = datagen::BuildNavMeshBlock(data);
    ground = std::make_unique<CGroundObjectManager>();
    ASSERT_TRUE(ground->GetNavMesh().LoadFromBytes(block.data(), static_cast<DWORD>(block.size())));
  }

  BOOL CreateCharacterModel(CQSCharacter* character) override {
    created.push_back(character->GetId());
    return 1;
  }
  BOOL ReleaseCharacterModel(int id) override {
    released.push_back(id);
    return 1;
  }
  float GetGroundHeight(float, float) override { return groundHeight; }
  CGroundObjectManager* GetLandTerrain() override { return ground.get(); }
  void QueryLandTerrain(float, float, SGroundInfo*) override {}
  void ClampToField(D3DXVECTOR4* position) override { position->y = groundHeight; }
  void RequestObjectRefresh() override { ++objectRefreshes; }
  void RequestStateRefresh() override { ++stateRefreshes; }
  void RequestFieldRefresh() override { ++fieldRefreshes; }
  CSceneCamera* GetCamera() override { return camera; }
  CEffectManager* GetEffectManager() override { return nullptr; }
  CEffectManager* GetFoamEffectManager() override { return nullptr; }
  BOOL IsBeachWaveEnabled() override { return 0; }
  float GetSeaHeight(const D3DXVECTOR4&) override { return 0.0f; }

  std::unique_ptr<CGroundObjectManager> ground;
  CSceneCamera* camera = nullptr;
  float groundHeight = 0.0f;
  std::vector<int> created, released;
  int objectRefreshes = 0, stateRefreshes = 0, fieldRefreshes = 0;
};

// The tour's session reads: a start place, spawn places, looks and ships.
class FakeTour : public ITourService {
 public:
  FakeTour() : m_previous(GetFrameServices().tour) { GetFrameServices().tour = this; }
  ~FakeTour() override { GetFrameServices().tour = m_previous; }

  void ResetTour() override {}
  void SubmitPreloadList() override {}
  BOOL IsPreloaderBusy() const override { return 0; }
  BOOL LoadPreloadList() override { return 1; }
  void ReleasePreloaded() override {}
  int GetCurrentPart() const override { return 0; }
  int GetCurrentFieldId() const override { return fieldId; }
  D3DXVECTOR4 GetStartPosition() const override { return start; }
  int GetStartDirection() const override { return startDirection; }
  int GetNpcCount() const override { return static_cast<int>(spawns.size()); }
  const SNpcPlacement* NextNpcPlacement() override {
    return nextSpawn < spawns.size() ? &spawns[nextSpawn++] : nullptr;
  }
  const SCharaLookRecord* NextNpcLook() override { return &look; }
  const SShipLookRecord* NextNpcShip() override { return &ship; }
  const SCharaLookRecord* GetPlayerLook() const override { return &look; }
  const SShipLookRecord* GetPlayerShip() const override { return &ship; }
  void StepWeatherSchedule(float z) override { steps.push_back(z); }
  void NoteSceneLoad() override {}
  void AddController(int characterId) override { controllers.push_back(characterId); }
  int GetCameraReference(int*, D3DXVECTOR4*) override { return 0; }
  int GetUserControl() const override { return userControl; }
  int GetFollowCamera() const override { return 0; }

  int fieldId = 100;
  D3DXVECTOR4 start{1000.0f, 0.0f, 2000.0f, 1.0f};
  int startDirection = 45;
  std::vector<SNpcPlacement> spawns;
  std::size_t nextSpawn = 0;
  SCharaLookRecord look{};
  SShipLookRecord ship{};
  std::vector<float> steps;
  std::vector<int> controllers;
  int userControl = 1;

 private:
  ITourService* m_previous;
};

// Clears every data bit of `c`; with `ready`, marks its base information,
// position and land outline arrived, as a character the world has fully sent.
inline void MarkCharacterReady(CQSCharacter& c, bool ready = true) {
  c.ClearDataBits(0xFFFFFFFF);
  if (!ready) return;
  c.MarkReadyBaseInfo();
  c.MarkReadyPosition();
  c.MarkReadyLandOutline();
}

inline constexpr int kLandField = 100;
inline constexpr int kSeaField = 200;

// The game core emptied, with a land and a sea field; the own character is
// id 1 on the land field.
class GameCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core = GetGameCore();
    core->RemoveAllCharacters();
    core->ResetGameState();
    datagen::MapFieldDef land, sea;
    land.name = u"L";
    land.id = kLandField;
    land.kind = 1;
    sea.name = u"S";
    sea.id = kSeaField;
    sea.kind = 0;
    datagen::Bytes content;
    ASSERT_TRUE(datagen::BuildMapFieldContent({land, sea}, content));
    CMemPack stream(content.data(), static_cast<DWORD>(content.size()));
    ASSERT_TRUE(core->GetMap().Load(stream));
    core->GetMyCharacter()->SetId(1);
    EnterField(kLandField);
  }
  void TearDown() override {
    core->RemoveAllCharacters();
    core->ResetGameState();
  }
  void EnterField(int id) {
    core->SetCurrentFieldId(id);
    core->EnterField();
  }

  CGameCore* core = nullptr;
};

}  // namespace gametest
