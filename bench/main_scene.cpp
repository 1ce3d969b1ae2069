// One running main-scene frame of the second town walk, in microseconds of
// CPU: the scene's update (the score display, the tour's score, camera tour
// and 209 controllers with their simulated characters), the renderer's
// collection of the 208 nearest characters out of 2000 queued objects, and
// the 3D pass's set-up on the Direct3D stand-in's recorder. Beside it, the
// collection alone against std::partial_sort of the same depth keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "app/RenderSettings.h"
#include "app/WindowPlacement.h"
#include "app/tour/MainRenderer.h"
#include "app/tour/MainScene.h"
#include "app/tour/TourTables.h"
#include "app/tour/tests/TourSimulator.h"
#include "render/3DObject.h"
#include "render/DX3DDevice.h"
#include "render/tests/ScriptedDirect3D.h"

namespace {

constexpr int kObjects = 2000;
constexpr int kModels = 208;

// A queued object; every tenth or so is a character model.
class BenchObject : public I3DObject, public IMainRendererModel {
 public:
  // Every rendering call does nothing; only the in-range and simplified flags the renderer sets
  // are kept.
  explicit BenchObject(bool model) : isModel(model) {}
  virtual ~BenchObject() = default;
  void Update(float) override {}
  BOOL CheckVisible(CDX3DDevice*, float*) override { return 1; }
  void RenderOpaque(CDX3DDevice*) override {}
  void RenderTranslucent(CDX3DDevice*) override {}
  void RenderOpaqueNoMaterial(CDX3DDevice*) override {}
  void RenderTranslucentNoMaterial(CDX3DDevice*) override {}
  BOOL GetMaterialOverride(_D3DMATERIAL9*) override { return 0; }
  void GetBoundingBox(D3DXVECTOR4*, D3DXVECTOR4*) override {}
  void SetInDrawRange(BOOL on) override { inRange = on; }
  void SetSimplified(BOOL on) override { simplified = on; }
  bool isModel;
  BOOL inRange = 0, simplified = 0;
};

class BenchRenderer : public CMainRenderer {
 public:
  BenchRenderer() : CMainRenderer(nullptr) {}
  void Enqueue(float depth, BenchObject* object) { m_queue.emplace(depth, object); }
  // The static_cast holds only because Enqueue accepts nothing but BenchObject, so every queued
  // object is one. Non-models map to null.
  void CollectModels() override {
    CollectModelsOf([](I3DObject* object) -> IMainRendererModel* {
      auto* bench = static_cast<BenchObject*>(object);
      return bench->isModel ? bench : nullptr;
    });
  }
};

class BenchCamera : public CSceneCamera {
 public:
  explicit BenchCamera(CGameScene* scene) : CSceneCamera(scene) {}
  // Update does nothing, so the camera never moves during the benchmark.
  void Update(float) override {}
};

class BenchCore : public ITourGameCore {
 public:
  // The player is always id 1. FindCharacter returns null for any id not in the map.
  ITourCharacter* GetMyCharacter() override { return FindCharacter(1); }
  ITourCharacter* FindCharacter(int id) override {
    auto it = characters.find(id);
    return it == characters.end() ? nullptr : it->second.get();
  }
  void ApplyFieldNotify(int) override {}
  D3DXVECTOR4 ComputeShotTarget(const D3DXVECTOR4&, const D3DXVECTOR4&, int) override { return {0, 1, 0, 0}; }
  void SetParameterFlag(DWORD, BOOL) override {}
  std::unordered_map<int, std::unique_ptr<toursim::SimCharacter>> characters;
};

// The scene's characters are the simulated ones.
class BenchScene : public CMainScene {
 public:
  // The scene's camera and renderer are replaced here. Renderer() casts m_renderer back to
  // BenchRenderer, which relies on this assignment.
  explicit BenchScene(BenchCore& core) : m_core(core) {
    m_camera = new BenchCamera(this);
    m_renderer = new BenchRenderer;
  }
  BenchRenderer* Renderer() { return static_cast<BenchRenderer*>(m_renderer); }

 protected:
  void UpdateCharacters(float dt) override {
    // Each simulated character advances by the frame's dt.
    for (auto& [id, character] : m_core.characters) character->Update(dt);
  }

 private:
  BenchCore& m_core;
};

// Resets the NPC driver and asks for the next camera tour twice. It then rebuilds the characters:
// the player as id 1, then one NPC per placement record. Each SetupTour runs after its character
// is already in the map.
void BuildField(BenchCore& core) {
  CBenchmarkNPC& npc = GetBenchmarkNPC();
  npc.SetBuilders(CompiledTourBuilders());
  npc.Reset();
  for (int i = 0; i < 2; ++i) {
    npc.nextTourRequested = 1;
    npc.NextCameraTour();
  }
  // Clearing first means a rebuild replaces the earlier field instead of adding to it.
  core.characters.clear();
  core.characters[1] = std::make_unique<toursim::SimCharacter>(1, true, false, D3DXVECTOR4(32645, 0, 18605, 1), 0);
  npc.SetupTour(1);
  for (int i = 0; i < kPart2NpcRecords; ++i) {
    const SNpcPlacement& p = kPart2Placements[i];
    // Ids start at 0x01000000 + 101; for example, i = 0 gives 0x01000065.
    const int id = 0x01000000 + 101 + i;
    core.characters[id] =
        std::make_unique<toursim::SimCharacter>(id, false, false, D3DXVECTOR4(p.x, p.y, p.z, 1), p.direction);
    npc.SetupTour(id);
  }
}

// 2000 objects at random depths, 208 of them models.
struct Objects {
  Objects() {
    std::mt19937 random(7);
    // Seed 7 fixes the layout. Depths fall in [-20000, -10).
    std::uniform_real_distribution<float> depth(-20000.0f, -10.0f);
    for (int i = 0; i < kObjects; ++i) {
      // kObjects / kModels is 9 in integer division, so indices 0, 9, 18 and so on qualify. That
      // gives 223 indices below 2000, and models++ < kModels stops at 208.
      objects.push_back(std::make_unique<BenchObject>(i % (kObjects / kModels) == 0 && models++ < kModels));
      depths.push_back(depth(random));
    }
  }
  void Fill(BenchRenderer& renderer) const {
    // Clearing first stops repeated fills from stacking objects in the queue.
    renderer.Clear();
    for (int i = 0; i < kObjects; ++i) renderer.Enqueue(depths[i], objects[i].get());
  }
  std::vector<std::unique_ptr<BenchObject>> objects;
  std::vector<float> depths;
  int models = 0;
};

void BM_MainSceneFrame(benchmark::State& state) {
  rtest::ScriptedDirect3D direct3D;
  direct3D.adapters = {rtest::CapableAdapter()};
  rtest::ScriptedDevice device(&direct3D);
  DWORD error = 0;
  device.Create(nullptr, nullptr, nullptr, &error);
  d3d9::RecordingDevice* recorder = direct3D.LastDevice();

  BenchCore core;
  // The global tour world is saved here and restored after the run.
  const STourWorld saved = GetTourWorld();
  GetTourWorld() = STourWorld{&core, nullptr, nullptr};
  SetMainWindowPlacement(0, 800, 600);
  BuildField(core);
  GetBenchmarkSession().Reset();
  auto scene = std::make_unique<BenchScene>(core);
  // The scene is started, updated twice, refreshed and updated again, all before timing begins.
  scene->Start(0);
  scene->Update(0.0f);
  scene->Update(0.0f);
  scene->RequestStateRefresh();
  scene->Update(0.0f);
  Objects objects;
  GetRenderSettings().GetEffective().visibleModel = 100;
  GetRenderSettings().GetEffective().texModel = 50;

  constexpr float kDt = 1.0f / 60.0f;
  int frames = 0;
  for (auto _ : state) {
    // Every 3000 frames, which is 50 simulated seconds at 1/60 s each, the field is rebuilt with
    // the timer paused.
    if (++frames == 3000) {
      state.PauseTiming();
      BuildField(core);
      frames = 0;
      state.ResumeTiming();
    }
    scene->Update(kDt);
    objects.Fill(*scene->Renderer());
    scene->Renderer()->CollectModels();
    scene->Render3D(&device);
    if (recorder) recorder->ClearCalls();
  }
  // Reports the model count from the last frame's collection.
  state.counters["models"] = static_cast<double>(scene->Renderer()->GetModels().size());
  // Teardown runs in reverse: scene, NPC driver, builders, tour world, then device.
  scene->Stop();
  scene.reset();
  GetBenchmarkNPC().Teardown();
  GetBenchmarkNPC().SetBuilders(STourBuilders{});
  GetTourWorld() = saved;
  device.Close();
}
BENCHMARK(BM_MainSceneFrame)->Unit(benchmark::kMicrosecond);

// The collection walk over a filled queue.
void BM_CollectModels(benchmark::State& state) {
  Objects objects;
  BenchRenderer renderer;
  objects.Fill(renderer);
  // visibleModel comes from the argument, 100 or 208. The queue is filled once, so every iteration
  // collects from the same contents.
  GetRenderSettings().GetEffective().visibleModel = static_cast<int>(state.range(0));
  GetRenderSettings().GetEffective().texModel = 50;
  for (auto _ : state) {
    renderer.CollectModels();
    benchmark::DoNotOptimize(renderer.GetModels().data());
  }
}
BENCHMARK(BM_CollectModels)->Arg(100)->Arg(kModels)->Unit(benchmark::kMicrosecond);

// The same choice from the same keys with std::partial_sort: the models'
// keys are gathered, the nearest `limit` sorted to the front.
void BM_PartialSortReference(benchmark::State& state) {
  Objects objects;
  const auto limit = static_cast<size_t>(state.range(0));
  std::vector<std::pair<float, BenchObject*>> keys;
  keys.reserve(kObjects);
  for (auto _ : state) {
    keys.clear();
    for (int i = 0; i < kObjects; ++i)
      if (objects.objects[i]->isModel) keys.emplace_back(objects.depths[i], objects.objects[i].get());
    // With limit 208 and 208 models, all models are in range. With 100, the comparator puts the
    // 100 largest depth keys first, those nearest -10.
    const size_t n = std::min(limit, keys.size());
    std::partial_sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n), keys.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < keys.size(); ++i) keys[i].second->SetInDrawRange(i < n);
    // Positions from 50 on are marked simplified, the same count as the texModel of 50 set in
    // BM_CollectModels.
    for (size_t i = 0; i < n; ++i) keys[i].second->SetSimplified(i >= 50);
    benchmark::DoNotOptimize(keys.data());
  }
}
BENCHMARK(BM_PartialSortReference)->Arg(100)->Arg(kModels)->Unit(benchmark::kMicrosecond);

}  // namespace
