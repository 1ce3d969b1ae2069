// The ship's particle effects against the real effect managers on the
// stand-in device: which owner states keep which state effect running, how
// effect ids are started, the packages' lives (fade, restart in place, run
// out, owner not ready) and the releases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "app/RenderSettings.h"
#include "core/BuiltinTables.h"
#include "core/WinMemFile.h"
#include "effect/EffectManager.h"
#include "effect/tests/StandInEffects.h"
#include "game/QSCharacter.h"
#include "game/QSShipModel.h"
#include "game/ShipEffectPosition.h"
#include "game/ShipEffects.h"
#include "game/TourCharacter.h"
#include "game/tests/FakeSoundService.h"
#include "game/tests/GameTestSupport.h"
#include "render/DXModelDataXVM2.h"
#include "render/ModelDataCreator.h"
#include "render/tests/TestDevice.h"
#include "tools/datagen/ShipModelWriter.h"
#include "tools/datagen/ShipTableWriter.h"

namespace ship_effects_tests {

// The bursts the stand-in elements are sent.
struct SBurst {
  DWORD flags;
  D3DXVECTOR4 at;       // the matrix's translation or the position
  D3DXVECTOR3 forward;  // the matrix's third row (matrix bursts)
  D3DXVECTOR4 target;
};
std::vector<SBurst> g_burstLog;

void LogBurst(DWORD word, void* parameter) {
  if (word != CEffectManager::kBurstCommand) return;
  const auto* p = static_cast<const SEffectEmitParams*>(parameter);
  SBurst b{p->flags, {0, 0, 0, 1}, {0, 0, 0}, {0, 0, 0, 0}};
  if (p->flags & 2) {
    const auto* m = static_cast<const D3DXMATRIX*>(p->at);
    b.at = D3DXVECTOR4(m->_41, m->_42, m->_43, 1);
    b.forward = D3DXVECTOR3(m->_31, m->_32, m->_33);
  } else if (p->at) {
    b.at = *static_cast<const D3DXVECTOR4*>(p->at);
  }
  if (p->target) b.target = *p->target;
  g_burstLog.push_back(b);
}

// Records the kept voices next to the one-shot effects.
class VoiceSound : public gametest::FakeSoundService {
 public:
  struct Voice {
    int sound = -1, tag = -1, volume = 0;
    bool playing = false, allocated = false;
  };
  int AllocSeVoice() override {
    voices.push_back(Voice{});
    voices.back().allocated = true;
    return static_cast<int>(voices.size());
  }
  void FreeSeVoice(int v) override { At(v).allocated = false; }
  void PlaySeVoice3D(int v, int soundId, int tag, float, float, float, int volume) override {
    At(v).sound = soundId, At(v).tag = tag, At(v).volume = volume, At(v).playing = true;
  }
  void SetSeVoiceVolume(int v, int volume) override { At(v).volume = volume; }
  void StopSeVoice(int v) override { At(v).playing = false; }
  Voice& At(int v) { return voices.at(static_cast<size_t>(v - 1)); }
  std::vector<Voice> voices;
};

struct EffectScene : gametest::FakeScene {
  CEffectManager* GetEffectManager() override { return main; }
  CEffectManager* GetFoamEffectManager() override { return foam; }
  BOOL IsBeachWaveEnabled() override { return beachWaves; }
  float GetSeaHeight(const D3DXVECTOR4&) override { return seaLevel; }
  float seaLevel = 0;
  BOOL beachWaves = 1;
  CEffectManager* main = nullptr;
  CEffectManager* foam = nullptr;
};

class ShipEffectsTest : public rtest::DeviceFixture {
 protected:
  void SetUp() override {
    rtest::DeviceFixture::SetUp();
    ASSERT_TRUE(effects.Install());
    effects.onCommand = &LogBurst;
    g_burstLog.clear();
    for (CEffectManager* m : {&main, &foam}) {
      ASSERT_TRUE(m->Init(&device));
      m->SetResourceGetter(&efftest::StandInEffects::Get);
    }
    scene.main = &main;
    scene.foam = &foam;
    owner.SetId(5);
    MakeReady(true);
    ship = std::make_unique<CQSShipModel>();
    ship->SetSources(nullptr, nullptr);
    ship->GetShipController().SetScene(&scene);
    ship->GetShipController().SetOwner(&owner);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1000, 0, 2000);
    ship->SetWorldMatrix(world);
  }
  void TearDown() override {
    if (ship) ship->GetShipController().SetOwner(nullptr);
    ship.reset();
    main.Destroy();
    foam.Destroy();
    effects.Uninstall();
    rtest::DeviceFixture::TearDown();
  }
  void MakeReady(bool ready) { gametest::MarkCharacterReady(owner, ready); }
  CShipEffects& Effects() { return ship->GetEffects(); }
  // The effect data ids asked for, in order.
  std::vector<DWORD> DataAsked() const {
    std::vector<DWORD> ids;
    for (const auto& [kind, id] : effects.asked)
      if (kind == 4) ids.push_back(id);
    return ids;
  }
  // Effect positions from groups (group g + 1 at index g).
  void GivePositions(const std::vector<std::vector<datagen::ShipMatrix>>& groups) {
    const datagen::Bytes bytes = datagen::BuildShipEffectPositions(groups);
    CDataBlock block;
    ASSERT_TRUE(block.Allocate(static_cast<DWORD>(bytes.size())));
    std::memcpy(block.GetData(), bytes.data(), bytes.size());
    C3DResource* resource = m_positionCreator.CreateResource(block);
    ASSERT_NE(resource, nullptr);
    ship->OnShipResourceArrived(kShipSlotEffectPositions, resource);
    resource->Release();
  }
  std::vector<SBurst> Bursts(DWORD flags) const {
    std::vector<SBurst> out;
    for (const SBurst& b : g_burstLog)
      if (b.flags == flags) out.push_back(b);
    return out;
  }
  // A 4200-unit hull (z -2100..2100) without frames of its own.
  void GiveHull() {
    CModelDataCreator creator;
    const datagen::Bytes bytes = datagen::BuildXvmd(datagen::DemoShipHull(4200, 900, 200, 300));
    CWinMemFile file(bytes.data(), static_cast<DWORD>(bytes.size()));
    CDataBlock chain;
    ASSERT_TRUE(creator.ReadData(&file, chain));
    auto* hull = static_cast<CDXModelDataXVM2*>(creator.CreateResource(chain));
    ASSERT_NE(hull, nullptr);
    ship->SetModelData(hull);
    hull->Release();
  }

  efftest::StandInEffects effects;
  CShipEffectPositionCreator m_positionCreator;  // outlives the ship's positions
  CEffectManager main, foam;
  EffectScene scene;
  VoiceSound sound;
  CQSCharacter owner;
  std::unique_ptr<CQSShipModel> ship;
};

TEST(ShipStateEffects, ConditionsOnTheOwner) {
  struct Case {
    int number;
    DWORD trouble;
    int condition;
    BYTE seaFlags;
    int shipFlag;
    int kind;
    bool expected;
  };
  const Case cases[] = {
      {0, 1u << 0, 0, 0, 0, 0, true},
      {0, 1u << 1, 0, 0, 0, 0, false},
      {1, 1u << 1, 0, 0, 0, 0, true},
      {2, 1u << 2, 0, 0, 0, 0, true},
      {3, 1u << 3, 0, 0, 0, 0, true},
      {4, 1u << 4, 0, 0, 0, 0, true},
      {4, 1u << 5, 0, 0, 0, 0, false},
      {5, 1u << 6, 0, 0, 0, 0, true},
      {6, 1u << 7, 0, 0, 0, 0, true},
      {7, 1u << 8, 0, 0, 0, 0, true},
      {8, 1u << 9, 0, 0, 0, 0, true},
      {9, 1u << 11, 0, 0, 0, 0, true},
      {9, 1u << 10, 0, 0, 0, 0, false},
      {10, 1u << 10, 0, 0, 0, 0, true},
      {11, 1u << 15, 0, 0, 0, 0, true},
      {12, 1u << 16, 0, 0, 0, 0, true},
      {13, 1u << 17, 0, 0, 0, 0, true},
      {14, 1u << 18, 0, 0, 0, 0, true},
      {14, 1u << 21, 0, 0, 0, 0, true},
      {14, 1u << 22, 0, 0, 0, 0, false},
      {15, 1u << 22, 0, 0, 0, 0, true},
      {15, 0xFFFFFFFF, 602, 1, 1, 72, true},
      {16, 0, 0, 0, 1, 0, true},
      {16, 0, 80, 0, 0, 0, false},
      {16, 0, 80, 1, 0, 0, true},
      {16, 0, 0, 1, 1, 0, false},
      {17, 0xFFFFFFFF, 602, 1, 1, 72, false},
      {18, 0, 602, 0, 0, 0, true},
      {19, 0, 603, 0, 0, 0, true},
      {20, 0, 601, 0, 0, 0, true},
      {21, 0, 600, 0, 0, 0, true},
      {21, 0, 601, 0, 0, 0, false},
      {22, 0, 0, 0, 0, 72, true},
      {22, 0, 0, 0, 0, 71, false},
      {23, 0xFFFFFFFF, 0, 0, 0, 72, false},
      {-1, 0xFFFFFFFF, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    CQSCharacter owner;
    owner.SetTroubleWord(static_cast<int>(c.trouble));
    if (c.condition) owner.AddCondition(c.condition);
    owner.SetSeaFlags(c.seaFlags);
    owner.SetShipEffectFlag(c.shipFlag);
    EXPECT_EQ(ShipStateEffectHolds(owner, c.kind, c.number), c.expected) << "number " << c.number;
  }
  EXPECT_EQ(GetShipStateEffectId(23), kEffectTableSize);
  EXPECT_EQ(GetShipStateEffectSound(7), -1);
}

TEST(ShipStateEffects, StartDispatchByIdRange) {
  struct Case {
    int id;
    EShipEffectStart expected;
  };
  const Case cases[] = {
      {106, EShipEffectStart::ShipShot},  {107, EShipEffectStart::Burst},    {110, EShipEffectStart::Burst},
      {111, EShipEffectStart::ShipShot},  {115, EShipEffectStart::ShipShot}, {116, EShipEffectStart::MagicShot},
      {138, EShipEffectStart::MagicShot}, {139, EShipEffectStart::Burst},    {146, EShipEffectStart::Burst},
      {147, EShipEffectStart::ShipShot},  {164, EShipEffectStart::ShipShot}, {165, EShipEffectStart::MagicShot},
      {179, EShipEffectStart::MagicShot}, {180, EShipEffectStart::ShipShot}, {0, EShipEffectStart::ShipShot},
      {271, EShipEffectStart::ShipShot},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyShipEffectStart(c.id), c.expected) << c.id;
}

// A state effect starts with its loop, fades out over about three seconds
// once its state ends, restarts in place while stopping, and goes after five
// seconds or once its particles have run out.
TEST_F(ShipEffectsTest, StateEffectLivesWithItsState) {
  owner.SetTroubleWord(1);
  ship->UpdateEffects(0.1f);
  ASSERT_TRUE(Effects().HasStatePackage(0));
  SEffectInstance* first = Effects().GetStateInstance(0);
  ASSERT_NE(first, nullptr);
  const WORD serial = Effects().GetStateSerial(0);
  const int voice = Effects().GetStateVoice(0);
  ASSERT_GT(voice, 0);
  EXPECT_EQ(sound.At(voice).sound, GetShipStateEffectSound(0));
  EXPECT_EQ(sound.At(voice).tag, serial);
  EXPECT_TRUE(sound.At(voice).playing);

  owner.SetTroubleWord(0);
  ship->UpdateEffects(0.3f);
  EXPECT_TRUE(Effects().IsStateStopping(0));
  EXPECT_EQ(Effects().GetStateInstance(0), first);
  EXPECT_NEAR(sound.At(voice).volume, -999, 1);
  for (int i = 0; i < 10; ++i) ship->UpdateEffects(0.3f);
  EXPECT_EQ(sound.At(voice).volume, -10000);

  // Back while stopping: the same package, a new instance and loop.
  owner.SetTroubleWord(1);
  ship->UpdateEffects(0.1f);
  EXPECT_FALSE(Effects().IsStateStopping(0));
  EXPECT_EQ(Effects().GetStateSerial(0), serial);
  EXPECT_FALSE(sound.At(voice).allocated);
  const int second = Effects().GetStateVoice(0);
  EXPECT_NE(second, voice);
  EXPECT_EQ(sound.At(second).volume, 0);
  EXPECT_NE(Effects().GetStateInstance(0), nullptr);

  // Stopped with live particles: gone after five seconds.
  owner.SetTroubleWord(0);
  for (int i = 0; i < 50; ++i) ship->UpdateEffects(0.1f);
  EXPECT_TRUE(Effects().HasStatePackage(0));
  ship->UpdateEffects(0.2f);
  EXPECT_FALSE(Effects().HasStatePackage(0));
  EXPECT_FALSE(sound.At(second).allocated);

  // Stopped and run out: gone at once.
  owner.SetTroubleWord(1);
  ship->UpdateEffects(0.1f);
  owner.SetTroubleWord(0);
  ship->UpdateEffects(0.1f);
  effects.alive = false;
  ship->UpdateEffects(0.1f);
  EXPECT_EQ(Effects().GetStatePackageCount(), 0);
  EXPECT_EQ(main.GetInstanceCount(), 0);
}

// An owner that is not ready loses instance and loop and gets them back.
TEST_F(ShipEffectsTest, NotReadyOwnerDropsAndRegainsTheEffect) {
  owner.SetTroubleWord(1 << 6);  // state effect 5
  ship->UpdateEffects(0.1f);
  ASSERT_NE(Effects().GetStateInstance(5), nullptr);
  const int voice = Effects().GetStateVoice(5);
  MakeReady(false);
  ship->UpdateEffects(0.1f);
  EXPECT_TRUE(Effects().HasStatePackage(5));
  EXPECT_EQ(Effects().GetStateInstance(5), nullptr);
  EXPECT_EQ(Effects().GetStateVoice(5), 0);
  EXPECT_FALSE(sound.At(voice).allocated);
  EXPECT_EQ(main.GetInstanceCount(), 0);
  MakeReady(true);
  ship->UpdateEffects(0.1f);
  EXPECT_NE(Effects().GetStateInstance(5), nullptr);
  EXPECT_GT(Effects().GetStateVoice(5), 0);
  // The sea scene's release stops the loops only.
  ship->ReleaseStateEffectSounds();
  EXPECT_EQ(Effects().GetStateVoice(5), 0);
  EXPECT_NE(Effects().GetStateInstance(5), nullptr);
}

// Burst-point effects fire their bursts (five without positions) into their
// own instance; effect 8 comes from the foam manager.
TEST_F(ShipEffectsTest, BurstPointsAndFoamStateEffects) {
  EXPECT_EQ(ship->GetBurstCount(), 5);
  owner.SetTroubleWord((1 << 4) | (1 << 9));  // state effects 4 and 8
  ship->UpdateEffects(0.1f);
  EXPECT_EQ(g_burstLog.size(), 5u);
  ASSERT_NE(Effects().GetStateInstance(4), nullptr);
  EXPECT_EQ(Effects().GetStateInstance(4)->GetContainer(0)->GetAttachment(), ship.get());
  ASSERT_NE(Effects().GetStateInstance(8), nullptr);
  EXPECT_EQ(Effects().GetStateInstance(8)->GetContainer(0)->GetAttachment(), Effects().GetUprightConnector());
  EXPECT_EQ(main.GetInstanceCount(), 1);
  EXPECT_EQ(foam.GetInstanceCount(), 1);
  ship->StopAllEffects();
  EXPECT_EQ(main.GetInstanceCount(), 0);
  EXPECT_EQ(foam.GetInstanceCount(), 0);
}

// Shot packages by id: on the upright connector or on the ship, restarted
// by id, their cues played once at their time, gone once run out.
TEST_F(ShipEffectsTest, ShotPackagesByIdAndBursts) {
  ship->StartEffect(120);
  ship->StartEffect(58);
  ASSERT_TRUE(Effects().HasShotPackage(120));
  ASSERT_TRUE(Effects().HasShotPackage(58));
  EXPECT_EQ(Effects().GetShotInstance(120)->GetContainer(0)->GetAttachment(), Effects().GetUprightConnector());
  EXPECT_EQ(Effects().GetShotInstance(58)->GetContainer(0)->GetAttachment(), ship.get());
  SEffectInstance* before = Effects().GetShotInstance(58);
  ship->StartEffect(58);
  EXPECT_EQ(Effects().GetShotPackageCount(), 2);
  EXPECT_EQ(main.GetInstanceCount(), 2);
  (void)before;

  SEffectTableEntry entry{};
  ASSERT_TRUE(GetEffectTableEntry(58, &entry));
  std::vector<int> cues;
  for (const auto& s : entry.sounds)
    if (s.soundId != 0xFFFF && s.delay < 100) cues.push_back(s.soundId);
  ship->UpdateEffects(0.1f);
  ship->UpdateEffects(0.1f);
  std::vector<int> heard;
  for (const auto& p : sound.played) heard.push_back(p.id);
  EXPECT_EQ(heard, cues);
  if (!sound.played.empty()) {
    const D3DXVECTOR4 centre = Effects().GetPlacementPoint(58);
    EXPECT_FLOAT_EQ(sound.played[0].x, centre.x + 1000);
    EXPECT_FLOAT_EQ(sound.played[0].z, centre.z + 2000);
  }

  // A burst id leaves no package.
  ship->StartEffect(108);
  EXPECT_FALSE(Effects().HasShotPackage(108));
  EXPECT_NE(main.GetSharedInstance(108), nullptr);

  effects.alive = false;
  ship->UpdateEffects(0.1f);
  EXPECT_EQ(Effects().GetShotPackageCount(), 0);
}

// The ship's end takes every instance hanging on it.
TEST_F(ShipEffectsTest, DestroyedShipTakesItsInstances) {
  owner.SetTroubleWord(1);
  ship->UpdateEffects(0.1f);
  ship->StartEffect(120);
  ship->StartEffect(50);
  EXPECT_EQ(main.GetInstanceCount(), 3);
  ship->GetShipController().SetOwner(nullptr);
  ship.reset();
  EXPECT_EQ(main.GetInstanceCount(), 0);
  for (const auto& v : sound.voices) EXPECT_FALSE(v.allocated);
}

// Wakes: only near the player with beach waves; by "ocean_wave" 1 only on
// the player's ship; placed at the hull's ends without positions; the bow
// splash on the sea surface at the bow.
TEST_F(ShipEffectsTest, WakesNearThePlayer) {
  GiveHull();
  CQSCharacter* player = GetPlayerCharacter();
  ASSERT_NE(player, nullptr);
  const D3DXVECTOR4 saved = player->GetPositionVector();
  const int savedWave = GetRenderSettings().GetEffective().oceanWave;
  CQSCharacter captain;
  captain.SetPlayerBit();
  player->SetPositionAndDirection(D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(0, 0, 1, 0));
  struct Case {
    BOOL beach;
    int oceanWave;
    bool playerShip;
    float distance;
    bool wakes;
    int sternId;
  };
  const Case cases[] = {
      {1, 0, false, 0, true, 9}, {0, 0, false, 0, false, 0},    {1, 1, false, 0, false, 0},
      {1, 1, true, 0, true, 43}, {1, 0, false, 99000, true, 9}, {1, 0, false, 100001, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "beach " << c.beach << " wave " << c.oceanWave << " distance " << c.distance);
    scene.beachWaves = c.beach;
    GetRenderSettings().GetEffective().oceanWave = c.oceanWave;
    ship->GetShipController().SetOwner(c.playerShip ? &captain : &owner);
    effects.asked.clear();
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, c.distance, 0, 0);
    ship->SetWorldMatrix(world);
    ship->UpdateEffects(0.1f);
    SEffectInstance* stern = Effects().GetWake(CShipEffects::kSternWake);
    EXPECT_EQ(stern != nullptr, c.wakes);
    EXPECT_EQ(Effects().GetWake(CShipEffects::kBowSplash) != nullptr, c.wakes);
    if (stern) {
      EXPECT_EQ(foam.GetInstanceCount(), 2);  // stern and bow wake
      EXPECT_EQ(main.GetInstanceCount(), 1);  // bow splash
      SEffectTableEntry entry{};
      ASSERT_TRUE(GetEffectTableEntry(c.sternId, &entry));
      EXPECT_EQ(DataAsked().at(0), CEffectManager::kDataResourceBase | (entry.resourceIds & 0xFFFF));
      EXPECT_FLOAT_EQ(stern->GetContainer(0)->GetLocalMatrix()._43, -2100.0f);
      EXPECT_FLOAT_EQ(Effects().GetWake(CShipEffects::kBowWake)->GetContainer(0)->GetLocalMatrix()._43, 2100.0f);
      EXPECT_EQ(stern->GetContainer(0)->GetAttachment(), Effects().GetUprightConnector());
      D3DXMATRIX splash;
      Effects().GetSplashConnector()->GetMatrix(&splash, 0);
      EXPECT_NEAR(splash._43, 2100.0f, 1e-2f);
      EXPECT_FLOAT_EQ(splash._42, scene.seaLevel);
    }
    ship->ReleaseWakeEffects();
    EXPECT_EQ(foam.GetInstanceCount(), 0);
    EXPECT_EQ(main.GetInstanceCount(), 0);
  }
  ship->GetShipController().SetOwner(&owner);
  GetRenderSettings().GetEffective().oceanWave = savedWave;
  player->SetPositionAndDirection(saved, D3DXVECTOR4(0, 0, 1, 0));
}

TEST(ShipCannonFire, EventsPerFrame) {
  std::srand(7);
  int sum05 = 0, sum01 = 0;
  for (int i = 0; i < 1000; ++i) {
    const int a = CShipEffects::EventsThisFrame(0.05f, 1000000);
    EXPECT_TRUE(a == 0 || a == 1);
    sum05 += a;
    const int b = CShipEffects::EventsThisFrame(0.25f, 1000000);
    EXPECT_TRUE(b == 2 || b == 3) << b;
    sum01 += CShipEffects::EventsThisFrame(0.1f, 1000000);
  }
  EXPECT_NEAR(sum05, 500, 60);  // ten a second on average
  EXPECT_EQ(sum01, 1000);
  EXPECT_EQ(CShipEffects::EventsThisFrame(0.25f, 1), 1);
  EXPECT_EQ(CShipEffects::EventsThisFrame(0.0f, 5), 0);
  EXPECT_EQ(CShipEffects::EventsThisFrame(-1.0f, 5), 0);
  const CShotEffectCount volley;
  const CHitEffectCount hit;
  EXPECT_EQ(volley.row, 14);
  EXPECT_EQ(volley.muzzle, 272);
  EXPECT_EQ(volley.projectile, 272);
  EXPECT_EQ(hit.row, 14);
  EXPECT_EQ(hit.effectA, 272);
  EXPECT_EQ(hit.water, 272);
}

// A ten-shot broadside from four cannons: one shot a frame at dt 0.1, the
// cannons in their dealt order and again, flashes at shots 0, 3, 6 and 9,
// the recoil rolling the ship away from the side.
TEST_F(ShipEffectsTest, BroadsideFromTheCannonRow) {
  GiveHull();
  std::vector<std::vector<datagen::ShipMatrix>> groups(3);
  groups[2] = {datagen::ShipTranslation(-400, 100, -900), datagen::ShipTranslation(-400, 100, -300),
               datagen::ShipTranslation(-400, 100, 300), datagen::ShipTranslation(-400, 100, 900)};
  GivePositions(groups);
  std::srand(11);
  const D3DXVECTOR4 velocity(-15000, 2000, 0, 0);
  ship->AddShotEffect(2, 56, 57, 10, velocity, 0);
  const std::vector<unsigned> order = Effects().GetFiringOrder(2);
  ASSERT_EQ(order.size(), 4u);
  std::vector<unsigned> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<unsigned>{0, 1, 2, 3}));
  for (int frame = 0; frame < 10; ++frame) ship->UpdateEffects(0.1f);
  EXPECT_TRUE(Effects().GetVolleys().empty());
  const std::vector<SBurst> muzzles = Bursts(6), balls = Bursts(5);
  ASSERT_EQ(muzzles.size(), 10u);
  ASSERT_EQ(balls.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    const float z = -900.0f + 600.0f * static_cast<float>(order[static_cast<size_t>(i % 4)]);
    EXPECT_FLOAT_EQ(muzzles[static_cast<size_t>(i)].at.x, 1000 - 400.0f) << i;
    EXPECT_FLOAT_EQ(muzzles[static_cast<size_t>(i)].at.z, 2000 + z) << i;
    EXPECT_NEAR(muzzles[static_cast<size_t>(i)].forward.x, -0.991f, 1e-3f);
    EXPECT_FLOAT_EQ(balls[static_cast<size_t>(i)].at.z, 2000 + z);
    EXPECT_EQ(balls[static_cast<size_t>(i)].target.x, velocity.x);
  }
  // The light of each flash fades by 0.1 a frame: shots 0, 3, 6, 9 lit them.
  const float expected[4] = {0.1f, 0.4f, 0.7f, 1.0f};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(ship->GetFlashLight(i).GetColor().r, expected[i], 1e-4f) << i;
  D3DXVECTOR4 min, max;
  ship->GetBoundingBox(&min, &max);
  EXPECT_NEAR(ship->GetWaveMotion().GetRollRate(), -157.07964f / (max.z - min.z) * 10.0f, 1e-4f);
}

// Rows outside 0..3 fire from the ship's origin; a zero velocity aims along
// the ship; a ship without hull gets no recoil and stays finite.
TEST_F(ShipEffectsTest, OtherRowsZeroVelocityAndNoHull) {
  std::srand(3);
  ship->AddShotEffect(7, 56, 57, 3, D3DXVECTOR4(0, 0, 0, 0), 0);
  ship->AddHitEffect(8, 58, 59, 26, 2, 0, 0, 0);
  for (int frame = 0; frame < 3; ++frame) ship->UpdateEffects(0.1f);
  EXPECT_TRUE(Effects().GetVolleys().empty());
  EXPECT_TRUE(Effects().GetHits().empty());
  const std::vector<SBurst> muzzles = Bursts(2);
  ASSERT_EQ(muzzles.size(), 3u);
  for (const SBurst& b : muzzles) {
    EXPECT_FLOAT_EQ(b.at.x, 1000);
    EXPECT_FLOAT_EQ(b.at.z, 2000);
    EXPECT_FLOAT_EQ(b.forward.z, 1.0f);  // the ship's forward axis
  }
  EXPECT_EQ(ship->GetWaveMotion().GetRollRate(), 0.0f);
  for (const SBurst& b : g_burstLog) EXPECT_TRUE(std::isfinite(b.at.x) && std::isfinite(b.forward.x));
}

// Hits of row 8 land on group 9's points; a series without hits only
// splashes the water at the sea's height.
TEST_F(ShipEffectsTest, HitsOnTheGroupAndMissesInTheWater) {
  GiveHull();
  std::vector<std::vector<datagen::ShipMatrix>> groups(9);
  groups[8] = {datagen::ShipTranslation(300, 200, 500)};
  GivePositions(groups);
  scene.seaLevel = -33;
  std::srand(5);
  ship->AddHitEffect(8, 58, 59, 26, 3, 2, 0, 0);
  for (int frame = 0; frame < 5; ++frame) ship->UpdateEffects(0.1f);
  EXPECT_TRUE(Effects().GetHits().empty());
  const std::vector<SBurst> hits = Bursts(6);
  ASSERT_EQ(hits.size(), 5u);
  for (const SBurst& b : hits) {
    EXPECT_LE(std::fabs(b.at.x - 1300), 250.0f);
    EXPECT_FLOAT_EQ(b.at.y, 200.0f);
    EXPECT_LE(std::fabs(b.at.z - 2500), 250.0f);
  }
  EXPECT_TRUE(std::isfinite(ship->GetWaveMotion().GetRollRate()));
  g_burstLog.clear();
  ship->AddHitEffect(8, 58, 59, 26, 0, 0, 4, 0);
  for (int frame = 0; frame < 4; ++frame) ship->UpdateEffects(0.1f);
  EXPECT_TRUE(Bursts(6).empty());
  const std::vector<SBurst> splashes = Bursts(2);
  ASSERT_EQ(splashes.size(), 4u);
  for (const SBurst& b : splashes) EXPECT_FLOAT_EQ(b.at.y, -33.0f);
}

// A tour may queue counts up to the top of int and any row: a series'
// total is the 64-bit sum of its counts, a broadside's flash step is a
// quarter of its count, and a frame at dt 0.1 fires one event of each.
TEST_F(ShipEffectsTest, CountsAndRowsAtTheEndsOfInt) {
  GiveHull();
  std::vector<std::vector<datagen::ShipMatrix>> groups(9);
  groups[2] = {datagen::ShipTranslation(-400, 100, -900), datagen::ShipTranslation(-400, 100, 900)};
  groups[8] = {datagen::ShipTranslation(300, 200, 500)};
  GivePositions(groups);
  std::srand(17);
  constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  const struct {
    int row, hitsA, hitsB, misses;
  } series[] = {{8, kMax, kMax, kMax}, {8, kMax, 1, 0}, {kMin, 0, 0, kMax}, {kMax, 0, kMax, 3}};
  for (const auto& c : series) ship->AddHitEffect(c.row, 58, 59, 26, c.hitsA, c.hitsB, c.misses, 0);
  ship->AddShotEffect(2, 56, 57, kMax, D3DXVECTOR4(-15000, 2000, 0, 0), 0);
  ship->UpdateEffects(0.1f);
  const std::vector<CHitEffectCount>& hits = Effects().GetHits();
  ASSERT_EQ(hits.size(), std::size(series));
  for (size_t i = 0; i < hits.size(); ++i) {
    const auto& c = series[i];
    const std::int64_t total = std::int64_t{c.hitsA} + c.hitsB + c.misses;
    EXPECT_EQ(hits[i].total, total) << i;
    EXPECT_EQ(std::int64_t{hits[i].hitsA} + hits[i].hitsB + hits[i].misses, total - 1) << i;
  }
  ASSERT_EQ(Effects().GetVolleys().size(), 1u);
  EXPECT_EQ(Effects().GetVolleys()[0].remaining, kMax - 1);
}

// The tour reaches the ship through its character: effect ids start on the
// ship model, broadsides and hits queue on it, and effect 0 stops all.
TEST_F(ShipEffectsTest, TourCharacterDrivesItsShip) {
  CQSCharacter captain;
  CTourCharacter tour(&captain);
  EXPECT_EQ(tour.GetShipModel(), nullptr);
  tour.StartStateEffect(58);  // no model: nothing
  captain.AttachShipModel(ship.get());
  ASSERT_EQ(tour.GetShipModel(), static_cast<ITourShipModel*>(ship.get()));
  tour.StartStateEffect(58);
  EXPECT_TRUE(Effects().HasShotPackage(58));
  tour.GetShipModel()->AddShotEffect(3, 56, 57, 2, D3DXVECTOR4(1, 0, 0, 0), 0);
  tour.GetShipModel()->AddHitEffect(8, 58, 59, 26, 1, 0, 1, 0);
  EXPECT_EQ(Effects().GetVolleys().size(), 1u);
  EXPECT_EQ(Effects().GetHits().size(), 1u);
  tour.GetShipModel()->StopAllEffects();
  EXPECT_EQ(Effects().GetShotPackageCount(), 0);
  captain.DetachShipModel();
}

// With burst points, half of them (rounded up) burst, each at a different
// point of the group; rows without cannons deal no firing order.
TEST_F(ShipEffectsTest, BurstsAtTheBurstGroupsPoints) {
  std::vector<std::vector<datagen::ShipMatrix>> groups(12);
  groups[11] = {datagen::ShipTranslation(10, 0, 0), datagen::ShipTranslation(20, 0, 0),
                datagen::ShipTranslation(30, 0, 0)};
  GivePositions(groups);
  EXPECT_EQ(ship->GetBurstCount(), 2);
  EXPECT_TRUE(Effects().GetFiringOrder(0).empty());
  std::srand(9);
  owner.SetTroubleWord(1 << 4);
  ship->UpdateEffects(0.1f);
  const std::vector<SBurst> bursts = Bursts(2);
  ASSERT_EQ(bursts.size(), 2u);
  EXPECT_NE(bursts[0].at.x, bursts[1].at.x);
  for (const SBurst& b : bursts) EXPECT_TRUE(b.at.x == 10 || b.at.x == 20 || b.at.x == 30) << b.at.x;
}

}  // namespace ship_effects_tests
