// The sea battle of the second tour part as the enemy ship's list plays it:
// the ship actions run through the game's characters and ship models into
// the real effect manager on the stand-in device and a recording sound
// service; every broadside and hit series plays out and ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "app/TourWorld.h"
#include "app/tour/BenchmarkNPC.h"
#include "app/tour/CompiledTours.h"
#include "app/tour/ScriptedActions.h"
#include "core/BuiltinTables.h"
#include "effect/EffectManager.h"
#include "effect/tests/StandInEffects.h"
#include "game/GameCore.h"
#include "game/GameService.h"
#include "game/QSCharacter.h"
#include "game/QSShipModel.h"
#include "game/ShipEffects.h"
#include "game/tests/FakeSoundService.h"
#include "game/tests/GameTestSupport.h"
#include "render/tests/TestDevice.h"

namespace enemy_ship_tests {

namespace {

// Burst commands seen by the effects hook; SetUp zeroes it for each test, and the test compares it
// with the bursts expected from shots, hits and the enemy's burst count.
int g_bursts = 0;

// Installed as effects.onCommand; every command word other than kBurstCommand is ignored, so other
// commands the managers send leave the count alone.
void CountBurst(DWORD word, void*) {
  if (word == CEffectManager::kBurstCommand) ++g_bursts;
}

// Each ship's controller is handed this scene, so its effects go to the fixture's two managers;
// both pointers stay null until SetUp assigns them.
struct BattleScene : gametest::FakeScene {
  CEffectManager* GetEffectManager() override { return main; }
  CEffectManager* GetFoamEffectManager() override { return foam; }
  CEffectManager* main = nullptr;
  CEffectManager* foam = nullptr;
};

// Slot of the enemy in ships and people, placed at z 18000 ahead of the own ship at the origin.
constexpr int kEnemy = 5;
// One controller per slot is pushed in slot order, including slot 1, which gets id 0 and no
// character.
constexpr int kControllers = 6;

class EnemyShipBattle : public rtest::DeviceFixture {
 protected:
  // The effects hook is installed and the counter reset before either manager is initialised, so
  // no burst goes uncounted or is left over from an earlier test.
  void SetUp() override {
    rtest::DeviceFixture::SetUp();
    ASSERT_TRUE(effects.Install());
    effects.onCommand = &CountBurst;
    g_bursts = 0;
    for (CEffectManager* m : {&main, &foam}) {
      ASSERT_TRUE(m->Init(&device));
      m->SetResourceGetter(&efftest::StandInEffects::Get);
    }
    scene.main = &main;
    scene.foam = &foam;

    // Saved before the game pointer is overwritten; TearDown assigns it back.
    m_savedWorld = GetTourWorld();
    GetTourWorld().game = &GetGameService();
    core = GetGameCore();
    // Characters, game state and benchmark controllers from earlier tests are cleared first, so
    // slot indices and controller order start fresh.
    core->RemoveAllCharacters();
    core->ResetGameState();
    GetBenchmarkNPC().Teardown();
    // Controller 0 is the own character (id 1); controllers 2 to 5 sail
    // with it; controller 1 has no ship in this fragment.
    const D3DXVECTOR4 places[kControllers] = {{0, 0, 0, 1},         {0, 0, 0, 1},     {3000, 0, -2000, 1},
                                              {-3000, 0, -2000, 1}, {0, 0, -4000, 1}, {0, 0, 18000, 1}};
    for (int i = 0; i < kControllers; ++i) {
      CQSCharacter* c = nullptr;
      // Slot 0 reuses the core's own character with id 1 and the player bit; other slots get new
      // characters whose ids are built from the slot, e.g. slot 2 gets 0x01000000 + 102.
      if (i == 0) {
        c = core->GetMyCharacter();
        c->SetId(1);
        c->SetPlayerBit();
      } else if (i != 1) {
        c = core->AddCharacterWithoutInfo(0x01000000 + 100 + i);
      }
      auto controller = std::make_unique<CNPC_Controller>(c ? c->GetId() : 0);
      GetBenchmarkNPC().controllers.push_back(std::move(controller));
      // Slot 1 stops after its controller: it has no character, ship, or entry in ships and
      // people.
      if (!c) continue;
      c->SetPositionAndDirection(places[i], D3DXVECTOR4(0, 0, 1, 0));
      c->MarkReadyBaseInfo();
      c->MarkReadyPosition();
      c->MarkReadyLandOutline();
      // Each ship has null sources, sends its effects through the fixture's scene and is
      // translated to its character's place, e.g. slot 2 to (3000, 0, -2000).
      auto ship = std::make_unique<CQSShipModel>();
      ship->SetSources(nullptr, nullptr);
      ship->GetShipController().SetScene(&scene);
      D3DXMATRIX world;
      D3DXMatrixTranslation(&world, places[i].x, places[i].y, places[i].z);
      ship->SetWorldMatrix(world);
      // The character gets a raw pointer while ships keeps ownership, which is why TearDown
      // detaches before clearing ships.
      c->AttachShipModel(ship.get());
      ships[i] = std::move(ship);
      people[i] = c;
    }
  }
  void TearDown() override {
    // Detaching first keeps characters from holding pointers to models that ships.clear() frees.
    for (auto& [i, c] : people) c->DetachShipModel();
    ships.clear();
    GetBenchmarkNPC().Teardown();
    core->RemoveAllCharacters();
    core->ResetGameState();
    GetTourWorld() = m_savedWorld;
    main.Destroy();
    foam.Destroy();
    effects.Uninstall();
    rtest::DeviceFixture::TearDown();
  }
  // Advances every ship in fixed 1/30 s frames; the 1e-4 margin keeps float drift from adding a
  // frame, so Step(1.0f) gives 30 frames, Step(kFrame) one and Step(0) none.
  void Step(float seconds) {
    for (float t = 0.0f; t < seconds - 1e-4f; t += kFrame)
      for (auto& [i, ship] : ships) ship->UpdateEffects(kFrame);
  }
  // True only when no ship still holds a volley or a hit series.
  bool Quiet() {
    for (auto& [i, ship] : ships)
      if (!ship->GetEffects().GetVolleys().empty() || !ship->GetEffects().GetHits().empty()) return false;
    return true;
  }
  int Heard(int id) const {
    int n = 0;
    for (const auto& p : sound.played) n += p.id == id ? 1 : 0;
    return n;
  }
  // The entry starts zeroed before the table lookup fills it; only the first sound slot is read.
  static int Cue(int effect) {
    SEffectTableEntry entry{};
    GetEffectTableEntry(effect, &entry);
    return entry.sounds[0].soundId;
  }

  static constexpr float kFrame = 1.0f / 30.0f;
  efftest::StandInEffects effects;
  CEffectManager main, foam;
  BattleScene scene;
  gametest::FakeSoundService sound;
  CGameCore* core = nullptr;
  std::map<int, std::unique_ptr<CQSShipModel>> ships;
  std::map<int, CQSCharacter*> people;
  STourWorld m_savedWorld;
};

}  // namespace

TEST_F(EnemyShipBattle, BroadsidesAndHitsPlayOutAndEnd) {
  // Fixed seed, so any std::rand use during the run repeats from run to run.
  std::srand(21);
  // A separate list, not pushed into the benchmark controllers; BuildNpcTour fills it with the
  // enemy's actions.
  CNPC_Controller list(people[kEnemy]->GetId());
  BuildNpcTour(1, kEnemy, list);
  ITourCharacter* enemy = people[kEnemy]->GetTourCharacter();
  int shots = 0, hits = 0, shipActions = 0;
  std::map<int, int> muzzles, projectiles, hitEffects, splashes;
  bool started = false;
  CScriptedActions* a = list.first;
  // The walk stops at the action count or at a null next, whichever comes first.
  for (int i = 0; i < list.GetActionCount() && a; ++i, a = a->next) {
    float dt = 0.0f;
    // Every action is executed against the own character's current position.
    const D3DXVECTOR4 at = people[0]->GetPositionVector();
    // c is tallied under a in muzzles and under b in projectiles before the action runs.
    if (auto* s = dynamic_cast<SHIP_SET_SHOT_EFFECT*>(a)) {
      muzzles[s->a] += s->c;
      projectiles[s->b] += s->c;
      shots += s->c;
      a->Execute(at, enemy, &dt);
      // Timed steps before the first shot are skipped, so no effect time passes before a
      // broadside.
      started = true;
      ++shipActions;
    } else if (auto* h = dynamic_cast<SHIP_SET_HIT_EFFECT*>(a)) {
      // values 1 to 3 name the two hit effects and the splash, and values 4 to 6 their counts.
      hitEffects[h->values[1]] += h->values[4];
      hitEffects[h->values[2]] += h->values[5];
      splashes[h->values[3]] += h->values[6];
      hits += h->values[4] + h->values[5] + h->values[6];
      a->Execute(at, enemy, &dt);
      ++shipActions;
    } else if (dynamic_cast<SHIP_SET_EFFECT*>(a) || dynamic_cast<SHIP_SET_TROUBLE*>(a)) {
      a->Execute(at, enemy, &dt);
      ++shipActions;
    }
    // A timed action's duration becomes simulated effect time once shooting has begun.
    if (auto* timed = dynamic_cast<NPC_TIMED_ACTION*>(a); timed && started) Step(timed->duration);
  }
  // Five broadsides of ten and three hit series, a burning hit and its
  // trouble.
  EXPECT_EQ(shipActions, 10);
  // Five broadsides of ten shots each.
  EXPECT_EQ(shots, 50);
  EXPECT_EQ(hits, 25);
  // Up to 900 more frames, 30 s at 1/30 s, for the last volleys and hits to finish.
  for (int frames = 0; frames < 900 && !Quiet(); ++frames) Step(kFrame);
  EXPECT_TRUE(Quiet());

  // Every muzzle flash and projectile, every hit and splash burst once; the
  // trouble's burst-point effect adds the enemy's burst count.
  const int bursts = 2 * shots + hits + ships[kEnemy]->GetBurstCount();
  EXPECT_EQ(g_bursts, bursts);
  for (const auto& [effect, n] : muzzles)
    if (Cue(effect) != 0xFFFF) {
      EXPECT_EQ(Heard(Cue(effect)), n) << "muzzle " << effect;
    }
  for (const auto& [effect, n] : hitEffects)
    if (Cue(effect) != 0xFFFF) {
      EXPECT_EQ(Heard(Cue(effect)), n) << "hit " << effect;
    }
  for (const auto& [effect, n] : splashes)
    if (Cue(effect) != 0xFFFF) {
      EXPECT_EQ(Heard(Cue(effect)), n) << "splash " << effect;
    }
  // 40 shots under 85 plus 10 under 87 give the 50 shots counted above.
  EXPECT_EQ(muzzles, (std::map<int, int>{{85, 40}, {87, 10}}));
  EXPECT_EQ(projectiles, (std::map<int, int>{{59, 50}}));
  // The burning hit on the enemy: a shot package with its delayed cue, and
  // the trouble's state effect.
  EXPECT_TRUE(ships[kEnemy]->GetEffects().HasShotPackage(56) || Heard(Cue(56)) == 1);
  EXPECT_EQ(Heard(Cue(56)), 1);
  EXPECT_TRUE(ships[kEnemy]->GetEffects().HasStatePackage(4));
  // Recoil and hit impulses leave every ship finite.
  for (auto& [i, ship] : ships) {
    // _41 to _43 are the translation row of the world matrix.
    const D3DXMATRIX& m = ship->GetWorldMatrix();
    EXPECT_TRUE(std::isfinite(m._41) && std::isfinite(m._42) && std::isfinite(m._43)) << i;
  }
}

}  // namespace enemy_ship_tests
