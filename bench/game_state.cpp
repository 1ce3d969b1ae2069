// The game state's per-frame work: the ordering of the characters' data
// requests (against a plain stable sort of the same keys), and one frame of
// character updates for the town's 208 walkers and the voyage's 75 ships
// (the ships against their bare spline evaluations).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "game/GameCore.h"
#include "game/GameMainScene.h"
#include "land/GroundObjectManager.h"
#include "tools/datagen/LandWriter.h"
#include "tools/datagen/MapDataWriter.h"
#include "tools/datagen/NavMeshBuilder.h"

namespace {

// Id of the land field that FreshCore builds with kind 1; the request-order and walker benchmarks
// enter it.
constexpr int kLandField = 100;
// Id of the sea field that FreshCore builds with its kind left at the default; the ship benchmarks
// enter it.
constexpr int kSeaField = 200;

// A scene that registers itself for its lifetime, answers every query with flat zero ground and
// sea, no camera or effects and no-op refreshes, and carries a ground manager whose nav mesh is
// built in the constructor.
class BenchScene : public IGameMainScene {
 public:
  BenchScene() {
    // 40 by 40 cells of 400 units from the origin; a cell is open unless (7c + 3r) % 11 is 0, so
    // cell (0,0) is blocked and cell (1,5) is blocked too, since 7 + 15 = 22.
    const datagen::NavCellGrid grid =
        datagen::MakeNavCellGrid(0.0f, 0.0f, 400.0f, 40, 40, [](int c, int r) { return (c * 7 + r * 3) % 11 != 0; });
    datagen::NavMeshData data;
    std::string error;
    datagen::BuildNavMeshFromCells(grid, data, error);
    // The cells become mesh data, then a byte block that the ground's nav mesh reads back from
    // memory.
    const datagen::Bytes block = datagen::BuildNavMeshBlock(data);
    ground.GetNavMesh().LoadFromBytes(block.data(), static_cast<DWORD>(block.size()));
    // Registered only after the mesh is loaded, so any scene query from a character sees it.
    SetGameMainScene(this);
  }
  // Unregistering here keeps the global scene from pointing at a destroyed benchmark-local object.
  ~BenchScene() override { SetGameMainScene(nullptr); }
  // Model creation and release report success without building anything, so characters come up
  // without rendering.
  BOOL CreateCharacterModel(CQSCharacter*) override { return 1; }
  BOOL ReleaseCharacterModel(int) override { return 1; }
  float GetGroundHeight(float, float) override { return 0.0f; }
  CGroundObjectManager* GetLandTerrain() override { return &ground; }
  void QueryLandTerrain(float, float, SGroundInfo*) override {}
  void ClampToField(D3DXVECTOR4*) override {}
  void RequestObjectRefresh() override {}
  void RequestStateRefresh() override {}
  void RequestFieldRefresh() override {}
  CSceneCamera* GetCamera() override { return nullptr; }
  CEffectManager* GetEffectManager() override { return nullptr; }
  CEffectManager* GetFoamEffectManager() override { return nullptr; }
  BOOL IsBeachWaveEnabled() override { return 0; }
  float GetSeaHeight(const D3DXVECTOR4&) override { return 0.0f; }

  CGroundObjectManager ground;
};

// The core emptied, with a land and a sea field, entered on `field`.
CGameCore* FreshCore(int field) {
  // The core is shared by every benchmark, so its characters and state are cleared first; each run
  // starts from the same empty core whatever ran before.
  CGameCore* core = GetGameCore();
  core->RemoveAllCharacters();
  core->ResetGameState();
  datagen::MapFieldDef land, sea;
  land.name = u"L";
  land.id = kLandField;
  land.kind = 1;
  sea.name = u"S";
  sea.id = kSeaField;
  datagen::Bytes content;
  // Both field definitions go into one content block that the map loads through a memory pack.
  datagen::BuildMapFieldContent({land, sea}, content);
  CMemPack stream(content.data(), static_cast<DWORD>(content.size()));
  core->GetMap().Load(stream);
  // The player takes id 1, the id RequestCore later passes to GetOrCreateCharacter to place the
  // player.
  core->GetMyCharacter()->SetId(1);
  core->SetCurrentFieldId(field);
  // Entered only after the player's id and the field id are set.
  core->EnterField();
  return core;
}

// Marks the base info and position ready, then sets the position on the ground plane facing +z.
void Place(CQSCharacter* c, float x, float z) {
  c->MarkReadyBaseInfo();
  c->MarkReadyPosition();
  c->SetPositionAndDirection(D3DXVECTOR4(x, 0.0f, z, 1.0f), D3DXVECTOR4(0.0f, 0.0f, 1.0f, 0.0f));
}

// Player at the centre (8000, 8000) and 299 others at ids 0x1000001 to 0x100012B, scattered over a
// 16000-unit square. Those at i = 17, 34, … 289 (17 in all) have requested their base info, which
// mixes the request states.
void RequestCore(std::mt19937& random) {
  CGameCore* core = FreshCore(kLandField);
  std::uniform_real_distribution<float> at(0.0f, 16000.0f);
  Place(core->GetOrCreateCharacter(1), 8000.0f, 8000.0f);
  for (int i = 1; i < 300; ++i) {
    CQSCharacter* c = core->GetOrCreateCharacter(0x1000000 + i);
    Place(c, at(random), at(random));
    if (i % 17 == 0) c->RequestBaseInfo();
  }
}

void BM_RequestOrder300(benchmark::State& state) {
  // Same seed as the reference below, so both order the same 300 characters.
  std::mt19937 random(7);
  RequestCore(random);
  CGameCore* core = GetGameCore();
  for (auto _ : state) benchmark::DoNotOptimize(core->GetRequestOrder());
  // Cleared so the next benchmark does not inherit 300 characters.
  core->RemoveAllCharacters();
}
BENCHMARK(BM_RequestOrder300);

void BM_RequestOrder300_StableSortReference(benchmark::State& state) {
  std::mt19937 random(7);
  RequestCore(random);
  CGameCore* core = GetGameCore();
  std::vector<CQSCharacter*> all;
  for (const auto& entry : core->GetCharacterList()) all.push_back(static_cast<CQSCharacter*>(entry.second));
  D3DXVECTOR4 player = core->GetMyCharacter()->GetPositionVector();
  for (auto _ : state) {
    std::vector<std::pair<DWORD, CQSCharacter*>> keys;
    keys.reserve(all.size());
    // Keys from the player's position and 1. The vector is built and sorted inside the loop, so
    // its allocation is part of the measured cost.
    for (CQSCharacter* c : all) keys.emplace_back(CGameCore::RequestKey(*c, player, 1), c);
    // Ascending by key; stable, so equal keys keep the character list's order.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(keys.data());
  }
  core->RemoveAllCharacters();
}
BENCHMARK(BM_RequestOrder300_StableSortReference);

void BM_FrameOf208Walkers(benchmark::State& state) {
  BenchScene scene;
  CGameCore* core = FreshCore(kLandField);
  std::mt19937 random(11);
  // Targets and positions stay 200 units inside the 16000-unit square.
  std::uniform_real_distribution<float> at(200.0f, 15800.0f);
  std::vector<CQSCharacter*> walkers;
  for (int i = 0; i < 208; ++i) {
    CQSCharacter* c = core->GetOrCreateCharacter(0x1000100 + i);
    Place(c, at(random), at(random));
    walkers.push_back(c);
  }
  for (auto _ : state) {
    // Handing out new targets is paused out of the timing; only walkers that have stopped get a
    // fresh random target.
    state.PauseTiming();
    for (CQSCharacter* c : walkers)
      if (!c->IsMoving())
        c->MoveTo(D3DXVECTOR4(at(random), 0.0f, at(random), 1.0f), D3DXVECTOR4(0.0f, 0.0f, 1.0f, 0.0f), 400.0f, 0);
    state.ResumeTiming();
    // One frame at 60 frames per second for all 208 walkers is the measured work.
    for (CQSCharacter* c : walkers) c->Update(1.0f / 60.0f);
  }
  core->RemoveAllCharacters();
}
BENCHMARK(BM_FrameOf208Walkers);

// 75 ships on their paths: the path built from three way points ahead.
std::vector<CQSCharacter*> Ships(CGameCore* core) {
  std::vector<CQSCharacter*> ships;
  for (int i = 0; i < 75; ++i) {
    CQSCharacter* c = core->GetOrCreateCharacter(0x1000200 + i);
    // Ship i starts at (1000i, 0); for i = 2 the way points are (2000, 20000), (5000, 40000) and
    // (10000, 60000), with headings 0, 0.15 and 0.25.
    Place(c, 1000.0f * i, 0.0f);
    // The spline starts at the ship's current position at time 0, before the path is built from
    // the way points.
    c->SetSplineStart(c->GetPositionVector(), 0.0f);
    const D3DXVECTOR4 points[3] = {D3DXVECTOR4(1000.0f * i, 0, 20000, 1), D3DXVECTOR4(1000.0f * i + 3000, 0, 40000, 1),
                                   D3DXVECTOR4(1000.0f * i + 8000, 0, 60000, 1)};
    const float headings[3] = {0.0f, 0.15f, 0.25f};
    c->BuildShipSpline(60.0f, points, headings);
    c->SetSeaMoveMode(1);
    ships.push_back(c);
  }
  return ships;
}

void BM_FrameOf75Ships(benchmark::State& state) {
  BenchScene scene;
  CGameCore* core = FreshCore(kSeaField);
  std::vector<CQSCharacter*> ships = Ships(core);
  for (auto _ : state) {
    // Only the updates are timed; the path-time check below is paused out.
    for (CQSCharacter* c : ships) c->Update(1.0f / 60.0f);
    state.PauseTiming();
    for (CQSCharacter* c : ships)
      if (c->GetShipPathTime() > 170.0f) c->SetShipPathTime(0.0f);
    state.ResumeTiming();
  }
  core->RemoveAllCharacters();
}
BENCHMARK(BM_FrameOf75Ships);

void BM_FrameOf75Ships_BareCurveReference(benchmark::State& state) {
  BenchScene scene;
  CGameCore* core = FreshCore(kSeaField);
  std::vector<CQSCharacter*> ships = Ships(core);
  float t = 0.0f;
  for (auto _ : state) {
    for (CQSCharacter* c : ships) {
      // The key covering t on each ship's path, evaluated directly for position and tangent
      // without a character update.
      const SCurveKey* key = c->GetSplinePath()->FindKey(t);
      D3DXVECTOR4 value, tangent;
      key->EvaluateKey(&value, t);
      key->EvaluateKeyTangent(&tangent, t);
      benchmark::DoNotOptimize(value);
      benchmark::DoNotOptimize(tangent);
    }
    // t advances one 60th per frame and wraps after 170, like the ships' path time above.
    t = t > 170.0f ? 0.0f : t + 1.0f / 60.0f;
  }
  core->RemoveAllCharacters();
}
BENCHMARK(BM_FrameOf75Ships_BareCurveReference);

}  // namespace
