// Effects tied to a character's land model against the real effect manager
// on the stand-in device: state packages with their loops, shot effects by
// id with their cues, and motion events at their times.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/BuiltinTables.h"
#include "core/CharacterPartTable.h"
#include "core/ResourceManager.h"
#include "core/tests/ResourceTestSupport.h"
#include "core/tests/TestFiles.h"
#include "effect/EffectManager.h"
#include "effect/tests/StandInEffects.h"
#include "game/CharaEffects.h"
#include "game/QSCharacter.h"
#include "game/QSCharacterModel.h"
#include "game/tests/DevicelessModels.h"
#include "game/tests/FakeSoundService.h"
#include "game/tests/GameTestSupport.h"
#include "render/MotionData.h"
#include "render/MotionDataCreator.h"
#include "render/tests/TestDevice.h"
#include "tools/datagen/CharacterTableWriter.h"
#include "tools/datagen/ModelWriter.h"
#include "tools/datagen/MotionWriter.h"

namespace chara_effects_tests {

namespace {

class VoiceSound : public gametest::FakeSoundService {
 public:
  struct Voice {
    int sound = -1, tag = -1, volume = 0;
    float x = 0, y = 0, z = 0;
    bool playing = false, allocated = false;
  };
  int AllocSeVoice() override {
    voices.push_back(Voice{});
    voices.back().allocated = true;
    return static_cast<int>(voices.size());
  }
  void FreeSeVoice(int v) override { At(v).allocated = false; }
  void PlaySeVoice3D(int v, int soundId, int tag, float x, float y, float z, int volume) override {
    Voice& voice = At(v);
    voice.sound = soundId, voice.tag = tag, voice.volume = volume, voice.playing = true;
    voice.x = x, voice.y = y, voice.z = z;
  }
  void SetSeVoicePosition(int v, float x, float y, float z) override { At(v).x = x, At(v).y = y, At(v).z = z; }
  void SetSeVoiceVolume(int v, int volume) override { At(v).volume = volume; }
  void StopSeVoice(int v) override { At(v).playing = false; }
  Voice& At(int v) { return voices.at(static_cast<size_t>(v - 1)); }
  int Playing() const {
    int n = 0;
    for (const Voice& v : voices) n += v.playing ? 1 : 0;
    return n;
  }
  std::vector<Voice> voices;
};

struct EffectScene : gametest::FakeScene {
  CEffectManager* GetEffectManager() override { return main; }
  CEffectManager* main = nullptr;
};

// A land character of kind 0 on the character skeleton (20 frames) whose
// every motion is a one-second walk, with the scene's effect manager.
class CharaEffects : public rtest::DeviceFixture, protected gametest::CharaResources {
 protected:
  void SetUp() override {
    rtest::DeviceFixture::SetUp();
    ASSERT_TRUE(effects.Install());
    ASSERT_TRUE(main.Init(&device));
    main.SetResourceGetter(&efftest::StandInEffects::Get);
    scene.main = &main;

    ASSERT_TRUE(RegisterCharaCreators());
    files.files[0x10000] = gametest::Text(datagen::BuildXvmd(datagen::CharacterFigureModel()));
    gametest::StoreKindZeroMotions(files, gametest::Text(datagen::BuildTod2(datagen::DemoWalkMotion(60))));
    datagen::PartTableDef parts;
    parts.maps = {{{1, datagen::PartRecord(0, 0, 0, 0, 0)}}};
    parts.bodyEquip = {{1, 0}};
    ASSERT_TRUE(gametest::LoadPartTable(table, dir, parts, gametest::KindZeroModelIndex()));
    model = std::make_unique<CQSCharacterModel>(1);
    model->SetSources(&manager, &table);
    character.SetId(0x1000100);
    character.SetPositionAndDirection(D3DXVECTOR4(100, 0, 200, 1), D3DXVECTOR4(0, 0, 1, 0));
    MakeReady(true);
    character.AttachCharacterModel(model.get());
    model->Update(0.0f);
    ASSERT_FALSE(model->IsNotReady());
    ASSERT_EQ(model->GetFrames().Count(), 20u);
  }
  void TearDown() override {
    character.DetachLandModel();
    model.reset();
    main.Destroy();
    effects.Uninstall();
    rtest::DeviceFixture::TearDown();
  }
  void MakeReady(bool ready) { gametest::MarkCharacterReady(character, ready); }
  D3DXVECTOR4 FramePosition(int frame) {
    const D3DXMATRIX& m = model->GetFrames().frames.at(static_cast<size_t>(frame)).world;
    return D3DXVECTOR4(m._41, m._42, m._43, 1);
  }
  std::vector<int> Heard() const {
    std::vector<int> ids;
    for (const auto& p : sound.played) ids.push_back(p.id);
    return ids;
  }

  efftest::StandInEffects effects;
  CEffectManager main;
  EffectScene scene;
  VoiceSound sound;
  coretest::TempDir dir;
  CCharacterPartTable table;
  std::unique_ptr<CQSCharacterModel> model;
  CQSCharacter character;
};

}  // namespace

TEST(CharaStateEffectRules, KindsByModeAndBehaviour) {
  CQSCharacter c;
  for (int behaviour : {0, 5, 6, 7, 8, 9, 10}) {
    c.SetBehaviour(behaviour);
    for (int kind = -1; kind <= kCharaStateEffectCount; ++kind) {
      // The character's mode is always 0: kinds 0..7 never hold.
      const bool expected = kind >= 8 && kind <= 11 && behaviour == kind - 2;
      EXPECT_EQ(CharaStateEffectHolds(c, kind), expected) << "kind " << kind << " behaviour " << behaviour;
    }
  }
  EXPECT_EQ(GetCharaStateEffectId(8), kEffectTableSize);
  EXPECT_EQ(GetCharaStateEffectSound(8), 521);
  EXPECT_EQ(GetCharaStateEffectFrame(8), 19);
  EXPECT_EQ(GetCharaStateEffectId(12), kEffectTableSize);
  EXPECT_EQ(GetCharaStateEffectSound(-1), -1);
}

// Behaviour 6 brings loop 521 at frame 19 on the next frame; it follows the
// frame and stops as soon as the behaviour changes.
TEST_F(CharaEffects, BehaviourLoopFollowsTheStateAndFrame) {
  character.SetBehaviour(6);
  model->Update(0.05f);
  CCharaStateEffectPackage* package = model->GetStateEffects().Find(8);
  ASSERT_NE(package, nullptr);
  const int voice = package->GetVoice();
  ASSERT_GT(voice, 0);
  EXPECT_EQ(sound.At(voice).sound, 521);
  EXPECT_EQ(sound.At(voice).tag, static_cast<int>(package->GetSerial()));
  EXPECT_EQ(sound.At(voice).volume, 0);
  const D3DXVECTOR4 hand = FramePosition(19);
  EXPECT_FLOAT_EQ(sound.At(voice).x, hand.x);
  EXPECT_FLOAT_EQ(sound.At(voice).z, hand.z);
  EXPECT_EQ(main.GetInstanceCount(), 0);  // a loop without effect

  character.SetPositionAndDirection(D3DXVECTOR4(500, 0, 200, 1), D3DXVECTOR4(0, 0, 1, 0));
  model->Update(0.05f);
  model->Update(0.05f);
  EXPECT_FLOAT_EQ(sound.At(voice).x, FramePosition(19).x);
  EXPECT_EQ(model->GetStateEffects().GetCount(), 1);

  character.SetBehaviour(0);
  model->Update(0.05f);
  EXPECT_EQ(model->GetStateEffects().GetCount(), 0);
  EXPECT_FALSE(sound.At(voice).playing);
  EXPECT_FALSE(sound.At(voice).allocated);

  // The land scene's stop takes the loops, the packages stay.
  character.SetBehaviour(9);
  model->Update(0.05f);
  ASSERT_NE(model->GetStateEffects().Find(11), nullptr);
  EXPECT_EQ(sound.voices.back().sound, 520);
  model->StopStateEffectSounds();
  EXPECT_EQ(sound.Playing(), 0);
  EXPECT_EQ(model->GetStateEffects().Find(11)->GetVoice(), 0);
}

// A character that is not ready loses its loop and gets it back.
TEST_F(CharaEffects, NotReadyOwnerDropsAndRegainsTheLoop) {
  character.SetBehaviour(7);
  model->Update(0.05f);
  const int voice = model->GetStateEffects().Find(9)->GetVoice();
  ASSERT_GT(voice, 0);
  MakeReady(false);
  model->Update(0.05f);
  ASSERT_NE(model->GetStateEffects().Find(9), nullptr);
  EXPECT_EQ(model->GetStateEffects().Find(9)->GetVoice(), 0);
  EXPECT_FALSE(sound.At(voice).allocated);
  MakeReady(true);
  model->Update(0.05f);
  const int again = model->GetStateEffects().Find(9)->GetVoice();
  EXPECT_GT(again, voice);
  EXPECT_EQ(sound.At(again).sound, 522);
}

// A package with an effect: effect and loop on the model, the loop fades
// while stopping, a restart while stopping reuses the package in place, and
// a stopped package lives on while its particles run, five seconds at most.
TEST_F(CharaEffects, PackageWithEffectStopsAndRestartsInPlace) {
  CCharaStateEffectPackage* package = model->GetStateEffects().Start(0);
  ASSERT_TRUE(package->Update(0.1f));
  ASSERT_NE(package->GetEffect(), nullptr);
  EXPECT_EQ(package->GetEffect()->GetContainer(0)->GetAttachment(), model.get());
  ASSERT_GT(package->GetVoice(), 0);
  const int voice = package->GetVoice();
  EXPECT_EQ(sound.At(voice).sound, 1300);
  const DWORD serial = package->GetSerial();

  package->BeginStop();
  EXPECT_TRUE(package->Update(0.3f));
  EXPECT_EQ(sound.At(voice).volume, -3000);
  package->BeginStop();  // once only
  EXPECT_TRUE(package->Update(0.3f));
  EXPECT_EQ(sound.At(voice).volume, -6000);

  EXPECT_EQ(model->GetStateEffects().Start(0), package);
  EXPECT_FALSE(package->IsStopping());
  EXPECT_EQ(package->GetSerial(), serial);
  EXPECT_EQ(package->GetEffect(), nullptr);
  EXPECT_FALSE(sound.At(voice).allocated);
  EXPECT_EQ(main.GetInstanceCount(), 0);
  ASSERT_TRUE(package->Update(0.1f));
  EXPECT_NE(package->GetEffect(), nullptr);

  package->BeginStop();
  int updates = 0;
  while (package->Update(0.5f) && updates < 100) ++updates;
  EXPECT_EQ(updates, 10);  // five seconds
  package->Release();

  // Run out: gone at the next update.
  model->GetStateEffects().Start(1);
  package = model->GetStateEffects().Find(1);
  ASSERT_TRUE(package->Update(0.1f));
  package->BeginStop();
  effects.alive = false;
  EXPECT_FALSE(package->Update(0.1f));

  // The model's own rules stop what does not hold and drop it once done.
  model->Update(0.1f);
  EXPECT_EQ(model->GetStateEffects().GetCount(), 0);
  EXPECT_EQ(main.GetInstanceCount(), 0);
}

// Shot effects: restarted by id, cues once at their time at the model,
// nothing out of the draw range, item effects need an item.
TEST_F(CharaEffects, ShotEffectsById) {
  SEffectTableEntry entry{};
  ASSERT_TRUE(GetEffectTableEntry(58, &entry));
  model->StartShotEffect(58);
  ASSERT_NE(model->GetShotEffects().Find(58), nullptr);
  EXPECT_EQ(main.GetInstanceCount(), 1);
  model->StartShotEffect(58);
  EXPECT_EQ(model->GetShotEffects().GetCount(), 1);
  EXPECT_EQ(main.GetInstanceCount(), 1);
  // The land branch of the character's state effect; 56 cues a quarter of a
  // second in.
  character.StartStateEffect(56);
  EXPECT_EQ(model->GetShotEffects().GetCount(), 2);

  SEffectTableEntry delayed{};
  ASSERT_TRUE(GetEffectTableEntry(56, &delayed));
  ASSERT_GT(delayed.sounds[0].delay, 100);  // a cue that waits past the first frames
  // Frame by frame: the cues whose times fall in it, and no others.
  for (int frame = 0; frame < 4; ++frame) {
    const float t = 0.1f * static_cast<float>(frame);
    std::vector<int> expected;
    for (int id : {58, 56}) {
      SEffectTableEntry e{};
      GetEffectTableEntry(id, &e);
      for (const auto& cue : e.sounds)
        if (cue.soundId != 0xFFFF && cue.delay * 0.001f >= t && cue.delay * 0.001f < t + 0.1f)
          expected.push_back(cue.soundId);
    }
    sound.played.clear();
    model->UpdateEffects(0.1f);
    std::vector<int> heard = Heard();
    std::sort(heard.begin(), heard.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(heard, expected) << "frame " << frame;
    if (frame == 0) {
      ASSERT_FALSE(sound.played.empty());
      EXPECT_FLOAT_EQ(sound.played[0].x, GetCharaAttachmentPosition(*model, entry.attachment).x);
    }
  }

  effects.alive = false;
  model->UpdateEffects(0.1f);
  EXPECT_EQ(model->GetShotEffects().GetCount(), 0);
  EXPECT_EQ(main.GetInstanceCount(), 0);
  effects.alive = true;

  // Out of the draw range nothing starts.
  model->SetInDrawRange(0);
  model->StartShotEffect(58);
  EXPECT_EQ(model->GetShotEffects().GetCount(), 0);
  model->SetInDrawRange(1);

  // An effect on the held item: placed on the item part, gone without one.
  for (int id = 0; id < kEffectTableSize; ++id) {
    SEffectTableEntry e{};
    if (!GetEffectTableEntry(id, &e) || e.attachment != 2 || (e.resourceIds & 0xFFFF) == 0xFFFF) continue;
    ASSERT_TRUE(model->GetShotEffects().Start(id, -1));
    EXPECT_EQ(model->GetShotEffects().Find(id)->GetEffect()->GetContainer(0)->GetAttachment(),
              &model->GetPart(CQSCharacterModel::kItemSlot));
    model->UpdateEffects(0.1f);
    EXPECT_EQ(model->GetShotEffects().Find(id), nullptr);
    break;
  }

  // The model's end leaves nothing in the manager, also after the scene
  // has uninstalled itself.
  model->StartShotEffect(58);
  model->GetStateEffects().Start(2)->Update(0.1f);
  EXPECT_EQ(main.GetInstanceCount(), 2);
  character.SetBehaviour(6);
  model->Update(0.1f);
  SetGameMainScene(nullptr);
  character.DetachLandModel();
  model.reset();
  EXPECT_EQ(main.GetInstanceCount(), 0);
  EXPECT_EQ(sound.Playing(), 0);
}

// Motion events at their times of the motion chain.
TEST_F(CharaEffects, MotionEventsFireOnceAtTheirTime) {
  const SMotionEvent events[] = {{1, 500, 700, 9}, {2, 500, 701, 2}, {3, 500, 272, 0}, {3, 500, 58, 0}, {4, 500, 1, 0}};
  model->GetMotionEvents().SetEvents(CMotionEventArray::kKindEvents, events, 5);
  EXPECT_EQ(model->GetMotionEvents().GetKindEvents().size(), 4u);  // kind 4 is no event
  CQSCharacterModelController& controller = model->GetMotionController();
  controller.PlayMotion(model.get(), 0, FALSE, FALSE);
  model->Update(0.49f - controller.GetCurrent().time);
  EXPECT_TRUE(sound.played.empty());
  model->Update(0.02f);
  // Kind 1 at the skeleton's rest frame 9; kind 2 without an item and kind 3
  // with id 272 do nothing; kind 3 with 58 starts the shot effect (whose own
  // cues follow).
  ASSERT_FALSE(sound.played.empty());
  EXPECT_EQ(sound.played[0].id, 700);
  const std::vector<int> ids = Heard();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 700), 1);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 701), 0);
  D3DXMATRIX bind;
  model->GetModelData()->GetBindPoseMatrix(&bind, 9);
  const D3DXVECTOR4 rest(bind._41, bind._42, bind._43, 1);
  D3DXVECTOR4 at;
  D3DXVec4Transform(&at, &rest, &model->GetWorldMatrix());
  EXPECT_FLOAT_EQ(sound.played[0].x, at.x);
  EXPECT_FLOAT_EQ(sound.played[0].y, at.y);
  EXPECT_NE(model->GetShotEffects().Find(58), nullptr);
  EXPECT_EQ(model->GetShotEffects().Find(272), nullptr);
  const size_t heard = sound.played.size();
  for (int i = 0; i < 10; ++i) model->Update(0.02f);
  EXPECT_EQ(sound.played.size(), heard);

  // An emotion uses its own events; clearing them leaves the behaviour's.
  model->GetMotionEvents().ClearActionEvents();
  EXPECT_TRUE(model->GetMotionEvents().GetActionEvents().empty());
  model->SetActionMotionEvents(-1);
  EXPECT_TRUE(model->GetMotionEvents().GetActionEvents().empty());
  model->Detach();
  EXPECT_TRUE(model->GetMotionEvents().GetKindEvents().empty());
  character.AttachCharacterModel(model.get());
}

// The town walk's vendor (a behaviour of the built-in kind table) calls out
// from his head and puffs his lantern's light at the time his motion names.
TEST_F(CharaEffects, TheVendorsBehaviourFiresItsSoundAndEffect) {
  const SCharaActionInfo& vendor = GetCharaKindInfo(25);
  ASSERT_EQ(vendor.events[0].kind, 1);
  ASSERT_EQ(vendor.events[1].kind, 3);
  const int at = vendor.events[0].time;
  EXPECT_EQ(vendor.events[1].time, at);
  character.SetBehaviour(25);
  character.UpdateBehaviour(0.0f);
  ASSERT_EQ(character.GetKind(), 25);
  EXPECT_EQ(model->GetMotionEvents().GetKindEvents().size(), 2u);
  CQSCharacterModelController& controller = model->GetMotionController();
  ASSERT_LT(static_cast<float>(at) * 0.001f, controller.GetMotionLength());
  model->Update(static_cast<float>(at) * 0.001f - 0.01f - controller.GetCurrent().time);
  EXPECT_TRUE(sound.played.empty());
  EXPECT_EQ(model->GetShotEffects().Find(vendor.events[1].id), nullptr);
  model->Update(0.02f);
  EXPECT_EQ(Heard(), std::vector<int>{vendor.events[0].id});
  EXPECT_NE(model->GetShotEffects().Find(vendor.events[1].id), nullptr);
}

// An event later than the first motion of a chain fires once the chain has
// moved on to the next motion.
TEST_F(CharaEffects, MotionEventAcrossTheChain) {
  const SMotionEvent events[] = {{1, 1500, 700, 0}};
  model->GetMotionEvents().SetEvents(CMotionEventArray::kKindEvents, events, 1);
  CQSCharacterModelController& controller = model->GetMotionController();
  const float length = controller.GetMotionLength();
  ASSERT_GT(length, 0.0f);
  // A one-second walk that does not loop leads on to motion 0.
  int ending = -1;
  for (int m = 2; m < kMotionSlots && ending < 0; ++m)
    if (gametest::IsCharaMotion(GetCharaMotionId(0, m, 0)) && ((GetMotionLink(m).word1 >> 16) & 0xFF) == 0 &&
        (GetMotionLink(m).word0 & 0xFFFF) != 0xFFFF)
      ending = m;
  ASSERT_GE(ending, 0);
  controller.PlayMotion(model.get(), ending, FALSE, FALSE);
  const float start = character.GetMotionTime();
  int frames = 0;
  while (sound.played.empty() && frames < 200) {
    model->Update(1.0f / 30.0f);
    ++frames;
  }
  ASSERT_EQ(Heard(), std::vector<int>{700});
  EXPECT_NEAR(frames, 45, 1);
  EXPECT_GT(character.GetMotionTime(), start);
  for (int i = 0; i < 10; ++i) model->Update(1.0f / 30.0f);
  EXPECT_EQ(Heard(), std::vector<int>{700});
}

}  // namespace chara_effects_tests
