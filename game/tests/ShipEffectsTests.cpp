// The ship's particle effects against the real effect managers on the
// stand-in device: which owner states keep which state effect running, how
// effect ids are started, the packages' lives (fade, restart in place, run
// out, owner not ready) and the releases.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/RenderSettings.h"
#include "core/BuiltinTables.h"
#include "core/WinMemFile.h"
#include "effect/EffectData.h"
#include "effect/EffectManager.h"
#include "game/QSCharacter.h"
#include "game/QSShipModel.h"
#include "game/ShipEffects.h"
#include "game/tests/FakeSoundService.h"
#include "game/tests/GameTestSupport.h"
#include "render/DXModelDataXVM2.h"
#include "render/ModelDataCreator.h"
#include "render/tests/TestDevice.h"
#include "tools/datagen/EffectWriter.h"
#include "tools/datagen/ShipModelWriter.h"

namespace ship_effects_tests {

// Elements of type 1 live while g_alive holds and count the bursts they get.
bool g_alive = true;
int g_bursts = 0;

class CLifeElement : public CEffect {
 public:
  explicit CLifeElement(DWORD type) : CEffect(type) {}
  void Command(DWORD word, void*) override {
    if (word == CEffectManager::kBurstCommand) ++g_bursts;
  }
  bool IsAlive() const override { return g_alive; }
};
DWORD TimingOnly(const BYTE*, DWORD) {
  return vsef::kTimingSize;
}
CEffect* MakeLifeElement(DWORD type) {
  return new CLifeElement(type);
}

class CSet : public C3DResource {};
CEffectData* g_data = nullptr;
CSet* g_set = nullptr;

std::vector<DWORD> g_asked;  // data resource ids asked for

C3DResource* Getter(int kind, DWORD id) {
  if (kind == 4) g_asked.push_back(id);
  C3DResource* r = kind == 0 ? static_cast<C3DResource*>(g_set) : g_data;
  if (r) r->AddRef();
  return r;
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
  BOOL beachWaves = 1;
  CEffectManager* main = nullptr;
  CEffectManager* foam = nullptr;
};

class ShipEffectsTest : public rtest::DeviceFixture {
 protected:
  void SetUp() override {
    rtest::DeviceFixture::SetUp();
    SetEffectElementMeasure(1, &TimingOnly);
    SetEffectElementFactory(1, &MakeLifeElement);
    datagen::EffectSpec spec;
    spec.parts.resize(1);
    spec.parts[0].elements.resize(1);
    const datagen::Bytes file = datagen::BuildVsef(spec);
    CWinMemFile mem(file.data(), static_cast<DWORD>(file.size()));
    CDataBlock block;
    ASSERT_TRUE(m_creator.ReadData(&mem, block));
    g_data = static_cast<CEffectData*>(m_creator.CreateResource(block));
    ASSERT_NE(g_data, nullptr);
    g_set = &m_set;
    g_alive = true;
    g_bursts = 0;
    for (CEffectManager* m : {&main, &foam}) {
      ASSERT_TRUE(m->Init(&device));
      m->SetResourceGetter(&Getter);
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
    C3DResource::Release(g_data);
    g_data = nullptr;
    SetEffectElementMeasure(1, nullptr);
    SetEffectElementFactory(1, nullptr);
    rtest::DeviceFixture::TearDown();
  }
  void MakeReady(bool ready) {
    owner.ClearDataBits(0xFFFFFFFF);
    if (!ready) return;
    owner.MarkReadyBaseInfo();
    owner.MarkReadyPosition();
    owner.MarkReadyLandOutline();
  }
  CShipEffects& Effects() { return ship->GetEffects(); }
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

  CEffectDataCreator m_creator;
  CSet m_set;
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
  g_alive = false;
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
  EXPECT_EQ(g_bursts, 5);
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

  g_alive = false;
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
    g_asked.clear();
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
      EXPECT_EQ(g_asked.at(0), CEffectManager::kDataResourceBase | (entry.resourceIds & 0xFFFF));
      EXPECT_FLOAT_EQ(stern->GetContainer(0)->GetLocalMatrix()._43, -2100.0f);
      EXPECT_FLOAT_EQ(Effects().GetWake(CShipEffects::kBowWake)->GetContainer(0)->GetLocalMatrix()._43, 2100.0f);
      EXPECT_EQ(stern->GetContainer(0)->GetAttachment(), Effects().GetUprightConnector());
      D3DXMATRIX splash;
      Effects().GetSplashConnector()->GetMatrix(&splash, 0);
      EXPECT_NEAR(splash._43, 2100.0f, 1e-2f);
      EXPECT_FLOAT_EQ(splash._42, 0.0f);  // the fake sea lies at 0
    }
    ship->ReleaseWakeEffects();
    EXPECT_EQ(foam.GetInstanceCount(), 0);
    EXPECT_EQ(main.GetInstanceCount(), 0);
  }
  ship->GetShipController().SetOwner(&owner);
  GetRenderSettings().GetEffective().oceanWave = savedWave;
  player->SetPositionAndDirection(saved, D3DXVECTOR4(0, 0, 1, 0));
}

}  // namespace ship_effects_tests
