// One frame of the voyage's 75 ships: in the draw range each floats on a
// scripted sea (five height samples, heave, pitch and roll) and moves its
// twelve sails (oscillators, swing, the boom sails' gybe, bend limit) and
// three flags (motion blend); out of the range the same ships only follow
// their owners rigidly. The effects of the same 75 ships: two running state
// effects with their loops each, the wakes of the ships near the player and
// a broadside every two seconds with its hits, through the effect managers
// on the device with the demo effects (headless OpenGL needed): argument 0
// the demo world's designs (particles under forces, ribbon wakes, debris
// carriers), 1 the simpler track-driven designs, in the same run. Counters:
// live particles, instances, us per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "core/BuiltinTables.h"
#include "core/DataBlock.h"
#include "core/WinMemFile.h"
#include "effect/EffectData.h"
#include "effect/EffectManager.h"
#include "effect/ParticlePool.h"
#include "game/GameCore.h"
#include "game/GameMainScene.h"
#include "game/QSCharacter.h"
#include "game/QSShipModel.h"
#include "game/ShipEffects.h"
#include "game/ShipSailMotion.h"
#include "game/ShipWaveMotion.h"
#include "platform/d3d9/AdapterProfile.h"
#include "platform/d3d9/GlContext.h"
#include "render/DX3DDevice.h"
#include "render/DXModelDataXVM2.h"
#include "render/ModelDataCreator.h"
#include "tools/datagen/DemoEffects.h"
#include "tools/datagen/ModelWriter.h"
#include "tools/datagen/ShipModelWriter.h"

namespace {

constexpr int kShips = 75;
constexpr int kSails = 12;
constexpr int kFlags = 3;

struct BenchShip {
  CShipWaveMotion motion;
  D3DXMATRIX world;
  CSailOscillators oscillators[kSails];
  CSailGybe gybes[kSails];
  float swings[kSails] = {};
  float bends[kSails] = {};
  SShipWaveInput owner;
};

std::vector<BenchShip> MakeShips() {
  std::vector<BenchShip> ships(kShips);
  for (int i = 0; i < kShips; ++i) {
    BenchShip& s = ships[i];
    s.motion.SetHullBox(D3DXVECTOR3(-300, -150, -900), D3DXVECTOR3(300, 900, 900));
    s.owner.ownerPosition = D3DXVECTOR4(i * 3000.0f, 0, (i % 9) * 2500.0f, 1);
    s.owner.ownerHeading = D3DXVECTOR4(std::sin(i * 0.3f), 0, std::cos(i * 0.3f), 0);
    s.world = CShipWaveMotion::Upright(s.owner.ownerPosition, s.owner.ownerHeading);
  }
  return ships;
}

float Sea(const D3DXVECTOR4& p) {
  return 40.0f * std::sin(p.x * 0.001f) + 25.0f * std::sin(p.z * 0.0017f + p.x * 0.0004f);
}

void MoveOwners(std::vector<BenchShip>& ships, float dt) {
  for (BenchShip& s : ships) {
    s.owner.ownerPosition.x += s.owner.ownerHeading.x * 1500.0f * dt;
    s.owner.ownerPosition.z += s.owner.ownerHeading.z * 1500.0f * dt;
  }
}

void BM_ShipsInRange(benchmark::State& state) {
  std::vector<BenchShip> ships = MakeShips();
  const SeaHeightFunction sea = Sea;
  const float dt = 1.0f / 30;
  int frame = 0;
  for (auto _ : state) {
    MoveOwners(ships, dt);
    const float wind = GetSailWindAngle(frame++ / 90 % 8);
    for (BenchShip& s : ships) {
      s.motion.Step(s.owner, sea, dt, s.world);
      for (int k = 0; k < kSails; ++k) {
        s.oscillators[k].Update(dt, 1.0f + 0.1f * k);
        const int kind = k % 6;
        const float target = GetSailSwingTarget(kind, wind);
        if (kind == kSailBoom) {
          const CSailGybe::SPose pose = s.gybes[k].Step(target, s.swings[k], dt, nullptr, nullptr);
          benchmark::DoNotOptimize(pose);
        } else {
          s.swings[k] += (target - s.swings[k]) * 0.5f * dt;
        }
        const float bendTarget = std::min(1.0f * 0.5f + s.oscillators[k].billowOffset, 1.0f);
        s.bends[k] += (bendTarget - s.bends[k]) * dt;
        float sn, cs;
        LimitSailBend(-s.swings[k], 400.0f, bendTarget, sn, cs);
        benchmark::DoNotOptimize(sn);
      }
      for (int f = 0; f < kFlags; ++f) benchmark::DoNotOptimize(GetFlagBlend((frame + f) % 20));
    }
    benchmark::DoNotOptimize(ships.data());
  }
  state.SetItemsProcessed(state.iterations() * kShips);
}
BENCHMARK(BM_ShipsInRange);

void BM_ShipsOutOfRange(benchmark::State& state) {
  std::vector<BenchShip> ships = MakeShips();
  const float dt = 1.0f / 30;
  for (auto _ : state) {
    MoveOwners(ships, dt);
    for (BenchShip& s : ships) {
      CShipWaveMotion::Follow(s.owner.ownerPosition, s.owner.ownerHeading, s.world);
      benchmark::DoNotOptimize(s.motion.GetMotionRate(dt, FALSE));
    }
    benchmark::DoNotOptimize(ships.data());
  }
  state.SetItemsProcessed(state.iterations() * kShips);
}
BENCHMARK(BM_ShipsOutOfRange);

// ---- the ships' effects -------------------------------------------------------

LRESULT CALLBACK ShipBenchWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

class CBenchTextureSet : public C3DResource {};

// Which designs the effect managers get.
datagen::EDemoMotion g_designs = datagen::EDemoMotion::Forces;

// The demo effects by data resource id, made on first use.
C3DResource* DemoEffects(int kind, DWORD id) {
  static CBenchTextureSet set;
  static CEffectDataCreator creator;
  static std::vector<C3DResource*> madeBy[2] = {std::vector<C3DResource*>(CEffectManager::kEffectCount, nullptr),
                                                std::vector<C3DResource*>(CEffectManager::kEffectCount, nullptr)};
  std::vector<C3DResource*>& made = madeBy[g_designs == datagen::EDemoMotion::Forces ? 0 : 1];
  if (kind == 0) {
    set.AddRef();
    return &set;
  }
  for (int effect = 0; effect < CEffectManager::kEffectCount; ++effect) {
    SEffectTableEntry entry{};
    if (!GetEffectTableEntry(effect, &entry) ||
        (CEffectManager::kDataResourceBase | (entry.resourceIds & 0xFFFF)) != id)
      continue;
    if (!made[effect]) {
      const datagen::Bytes bytes = datagen::DemoEffectData(effect, g_designs);
      if (bytes.empty()) return nullptr;
      CWinMemFile file(bytes.data(), static_cast<DWORD>(bytes.size()));
      CDataBlock block;
      if (!creator.ReadData(&file, block)) return nullptr;
      made[effect] = creator.CreateResource(block);
    }
    if (made[effect]) made[effect]->AddRef();
    return made[effect];
  }
  return nullptr;
}

class BenchSeaScene : public IGameMainScene {
 public:
  BOOL CreateCharacterModel(CQSCharacter*) override { return 0; }
  BOOL ReleaseCharacterModel(int) override { return 0; }
  float GetGroundHeight(float, float) override { return 0.0f; }
  CGroundObjectManager* GetLandTerrain() override { return nullptr; }
  void QueryLandTerrain(float, float, SGroundInfo*) override {}
  void ClampToField(D3DXVECTOR4*) override {}
  void RequestObjectRefresh() override {}
  void RequestStateRefresh() override {}
  void RequestFieldRefresh() override {}
  CSceneCamera* GetCamera() override { return nullptr; }
  CEffectManager* GetEffectManager() override { return &main; }
  CEffectManager* GetFoamEffectManager() override { return &foam; }
  BOOL IsBeachWaveEnabled() override { return 1; }
  float GetSeaHeight(const D3DXVECTOR4& p) override { return Sea(p); }

  CEffectManager main, foam;
};

class EffectFleet {
 public:
  ~EffectFleet() {
    for (auto& c : m_owners) c->DetachShipModel();
    m_ships.clear();
    m_owners.clear();
    if (m_scene) {
      m_scene->main.Destroy();
      m_scene->foam.Destroy();
    }
    SetGameMainScene(nullptr);
    m_scene.reset();
    if (m_device) m_device->Close();
    if (m_window) DestroyWindow(m_window);
    UnregisterClassA("BenchShipEffects", nullptr);
  }

  bool Create() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = ShipBenchWindowProc;
    wc.lpszClassName = "BenchShipEffects";
    RegisterClassA(&wc);
    m_window = CreateWindowExA(0, "BenchShipEffects", "", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    if (!m_window) return false;
    m_device = std::make_unique<C3DDevice>();
    DWORD error = 0;
    if (!m_device->Create(m_window, m_window, nullptr, &error)) return false;
    m_scene = std::make_unique<BenchSeaScene>();
    for (CEffectManager* m : {&m_scene->main, &m_scene->foam}) {
      if (!m->Init(m_device.get())) return false;
      m->SetResourceGetter(&DemoEffects);
    }
    SetGameMainScene(m_scene.get());
    // The player sails in the middle of the fleet: the ships within
    // 100000 units (most of them) have wakes.
    CModelDataCreator hulls;
    const datagen::Bytes hullBytes = datagen::BuildXvmd(datagen::DemoShipHull(4200, 900, 200, 300));
    CWinMemFile hullFile(hullBytes.data(), static_cast<DWORD>(hullBytes.size()));
    CDataBlock hullBlock;
    if (!hulls.ReadData(&hullFile, hullBlock)) return false;
    auto* hull = static_cast<CDXModelDataXVM2*>(hulls.CreateResource(hullBlock));
    if (!hull) return false;
    if (CQSCharacter* player = GetPlayerCharacter())
      player->SetPositionAndDirection(D3DXVECTOR4(110000, 0, 10000, 1), D3DXVECTOR4(0, 0, 1, 0));
    for (int i = 0; i < kShips; ++i) {
      auto owner = std::make_unique<CQSCharacter>();
      owner->SetId(0x01000000 + 100 + i);
      const D3DXVECTOR4 at(i * 3000.0f, 0, (i % 9) * 2500.0f, 1);
      owner->SetPositionAndDirection(at, D3DXVECTOR4(0, 0, 1, 0));
      owner->MarkReadyBaseInfo();
      owner->MarkReadyPosition();
      owner->MarkReadyLandOutline();
      // Fire and smoke: state effects 0 and 5.
      owner->SetTroubleWord((1 << 0) | (1 << 6));
      auto ship = std::make_unique<CQSShipModel>();
      ship->SetSources(nullptr, nullptr);
      ship->GetShipController().SetScene(m_scene.get());
      D3DXMATRIX world;
      D3DXMatrixTranslation(&world, at.x, at.y, at.z);
      ship->SetWorldMatrix(world);
      owner->AttachShipModel(ship.get());
      ship->SetModelData(hull);
      m_ships.push_back(std::move(ship));
      m_owners.push_back(std::move(owner));
    }
    hull->Release();  // the ships hold theirs
    return true;
  }

  void Frame(float dt, int frame) {
    // A broadside of ten and its hits every two seconds, ship by ship.
    const int volleyEvery = 60;
    for (int i = 0; i < kShips; ++i) {
      if ((frame + i) % volleyEvery != 0) continue;
      m_ships[static_cast<size_t>(i)]->AddShotEffect(2 + i % 2, 85, 59, 10, D3DXVECTOR4(1500, 300, 0, 0), 0);
      m_ships[static_cast<size_t>((i + 1) % kShips)]->AddHitEffect(8, 89, 89, 86, 4, 2, 4, 0);
    }
    for (auto& ship : m_ships) ship->UpdateEffects(dt);
    m_scene->main.Update(dt);
    m_scene->foam.Update(dt);
  }

  int Instances() const { return m_scene->main.GetInstanceCount() + m_scene->foam.GetInstanceCount(); }

 private:
  HWND m_window = nullptr;
  std::unique_ptr<C3DDevice> m_device;
  std::unique_ptr<BenchSeaScene> m_scene;
  std::vector<std::unique_ptr<CQSCharacter>> m_owners;
  std::vector<std::unique_ptr<CQSShipModel>> m_ships;
};

void BM_ShipEffects(benchmark::State& state) {
  if (!d3d9::HeadlessGlAvailable()) return state.SkipWithError("no headless OpenGL 4.5 here");
  d3d9::SetAdapterProfiles({d3d9::MakeAdapterProfile("default")});
  std::srand(21);
  g_designs = state.range(0) == 0 ? datagen::EDemoMotion::Forces : datagen::EDemoMotion::Tracks;
  EffectFleet fleet;
  if (!fleet.Create()) return state.SkipWithError("the device or the effect managers could not be made");
  const float dt = 1.0f / 30;
  int frame = 0;
  // Half a minute in: packages, wakes and volleys are running.
  for (; frame < 900; ++frame) fleet.Frame(dt, frame);
  double seconds = 0, live = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    fleet.Frame(dt, frame++);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    live += LiveParticleCount();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["instances"] = fleet.Instances();
  state.counters["live_particles"] = n > 0 ? live / n : 0;
  state.counters["us_per_frame"] = n > 0 ? seconds * 1e6 / n : 0;
  state.SetItemsProcessed(state.iterations() * kShips);
}
BENCHMARK(BM_ShipEffects)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
