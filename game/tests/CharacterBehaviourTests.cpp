#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "core/BuiltinTables.h"
#include "core/CharacterPartTable.h"
#include "core/MemPack.h"
#include "core/ResourceManager.h"
#include "core/VectorOps.h"
#include "core/tests/ResourceTestSupport.h"
#include "core/tests/TestFiles.h"
#include "game/QSCharacterModel.h"
#include "game/tests/DevicelessModels.h"
#include "game/tests/FakeSoundService.h"
#include "game/tests/GameTestSupport.h"
#include "land/GuideArea.h"
#include "land/QSGroundInfo.h"
#include "render/ModelDataCreator.h"
#include "render/MotionData.h"
#include "render/MotionDataCreator.h"
#include "tools/datagen/CharacterTableWriter.h"
#include "tools/datagen/DataTableWriter.h"
#include "tools/datagen/ModelWriter.h"
#include "tools/datagen/MotionWriter.h"

namespace character_behaviour_tests {

namespace {

using gametest::IsCharaMotion;
using gametest::Text;

// The action motion a kind-0 model ends up playing for `motion`: the motion
// itself, or the link's fallback when kind 0 has none.
int Played(int motion) {
  if (IsCharaMotion(GetCharaMotionId(0, motion, 0))) return motion;
  const int fallback = static_cast<int>(GetMotionLink(motion).word0 & 0xFFFF);
  return fallback != 0xFFFF && IsCharaMotion(GetCharaMotionId(0, fallback, 0)) ? fallback : motion;
}

constexpr int kEmotionWithRecord = 7;

// Characters on land whose models wear kind 0 on the demo skeleton; every
// kind-0 motion of the tables is a 60-frame walk. The emotion table answers
// action 7.
class CharacterBehaviour : public gametest::GameCoreTest, protected gametest::CharaResources {
 protected:
  void SetUp() override {
    GameCoreTest::SetUp();
    ASSERT_TRUE(RegisterCharaCreators());
    files.files[0x10000] = Text(datagen::BuildXvmd(datagen::DemoFigureModel()));
    gametest::StoreKindZeroMotions(files, Text(datagen::BuildTod2(datagen::DemoWalkMotion(60))));
    datagen::PartTableDef parts;
    parts.maps = {{{1, datagen::PartRecord(0, 0, 0, 0, 0)}}};
    parts.bodyEquip = {{1, 0}};
    ASSERT_TRUE(gametest::LoadPartTable(table, dir, parts, gametest::KindZeroModelIndex()));
    datagen::DataTablesDef defs = datagen::DemoDataTables();
    defs.emotions = {{1, u"nod", 0, 0, {kEmotionWithRecord}}};
    datagen::Bytes content;
    ASSERT_TRUE(datagen::BuildDataTablesContent(defs, content));
    CMemPack stream(content.data(), static_cast<DWORD>(content.size()));
    ASSERT_TRUE(core->GetDataTables().Load(stream));
  }
  void TearDown() override {
    for (auto& c : people) c->DetachLandModel();
    people.clear();
    modelsMade.clear();
    core->GetDataTables().DeleteAll();
    GameCoreTest::TearDown();
  }

  // A character facing +z at the origin with its own model attached.
  CQSCharacter& Make(bool player = false) {
    auto model = std::make_unique<CQSCharacterModel>(1);
    model->SetSources(&manager, &table);
    auto c = std::make_unique<CQSCharacter>();
    c->SetId(player ? 1 : 0x1000100 + static_cast<int>(people.size()));
    if (player) c->SetPlayerBit();
    c->SetPositionAndDirection(D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(0, 0, 1, 0));
    c->AttachCharacterModel(model.get());
    modelsMade.push_back(std::move(model));
    people.push_back(std::move(c));
    return *people.back();
  }
  static CQSCharacterModelController& Controller(CQSCharacter& c) {
    return c.GetCharacterModel()->GetMotionController();
  }

  coretest::TempDir dir;
  CCharacterPartTable table;
  std::vector<std::unique_ptr<CQSCharacterModel>> modelsMade;
  std::vector<std::unique_ptr<CQSCharacter>> people;
};

TEST_F(CharacterBehaviour, OneStepOfTheBehaviour) {
  struct Row {
    const char* what;
    bool player;
    int kind, behaviour, condition;
    bool moving;
    float speed;
    BYTE stateByte2;
    int requested;
    // Expected afterwards.
    int kind2, emotion, requested2, pending;
  };
  const Row rows[] = {
      {"standing NPC plays its emotion", false, 0, 0, 0, false, 0, 0, 5, 0, 5, -1, -1},
      {"a walk keeps the emotion asked", false, 0, 0, 0, true, 300, 0, 5, 1, -1, 5, -1},
      {"fast walk runs", false, 0, 0, 0, true, 500, 0, -1, 2, -1, -1, -1},
      {"seated player stands up first", true, 1, 0, 0, false, 0, 0, 5, 0, -1, -1, 5},
      {"emotion 22 plays at once", true, 1, 0, 0, false, 0, 0, 22, 1, 22, -1, -1},
      {"condition: emotion without a record", false, 0, 0, 12, false, 0, 0, 5, 0, 5, -1, -1},
      {"condition: emotion with a record", false, 0, 0, 12, false, 0, 0, kEmotionWithRecord, 10, -1, -1, -1},
      {"condition 12 stance", false, 0, 0, 12, false, 0, 0, -1, 10, -1, -1, -1},
      {"condition 600 stance", false, 0, 0, 600, false, 0, 0, -1, 6, -1, -1, -1},
      {"condition walk", false, 0, 0, 12, true, 300, 0, -1, 1, -1, -1, -1},
      {"behaviour becomes the kind", false, 0, 7, 0, false, 0, 0, -1, 7, -1, -1, -1},
      {"class 1 without a special behaviour stands", false, 10, 0, 0, false, 0, 0, -1, 0, -1, -1, -1},
      {"class 4 stands unless behaviour 5", false, 40, 0, 0, false, 0, 0, -1, 0, -1, -1, -1},
      {"behaviour 5 over class 4", false, 40, 5, 0, false, 0, 0, -1, 5, -1, -1, -1},
      {"special behaviour without a place, state bit", false, 0, 3, 0, false, 0, 0x10, -1, 59, -1, -1, -1},
      {"special behaviour without a place", false, 0, 3, 0, false, 0, 0, -1, 3, -1, -1, -1},
      {"special behaviour keeps a seated kind", false, 20, 3, 0, false, 0, 0, -1, 20, -1, -1, -1},
      {"walking NPC of a seated kind", false, 10, 0, 0, true, 300, 0, -1, 10, -1, -1, -1},
      {"walking player of a seated kind", true, 10, 0, 0, true, 300, 0, -1, 0, -1, -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CQSCharacter& c = Make(row.player);
    c.SetKind(row.kind);
    c.SetBehaviour(row.behaviour);
    if (row.condition) c.SetCondition(0, row.condition);
    c.SetMovingState(row.moving, row.speed);
    c.SetStateByte2(row.stateByte2);
    c.SetEmotion(row.requested);
    c.UpdateBehaviour(0.0f);
    EXPECT_EQ(c.GetKind(), row.kind2);
    EXPECT_EQ(c.GetCurrentEmotion(), row.emotion);
    EXPECT_EQ(c.GetRequestedEmotion(), row.requested2);
    EXPECT_EQ(c.GetPendingEmotion(), row.pending);
    // The model plays what was chosen: the emotion's motion, else the kind's.
    const int motion = row.emotion >= 0 ? GetCharaActionInfo(row.emotion).motion
                                        : (row.kind2 != row.kind ? GetCharaKindInfo(row.kind2).motion : -2);
    if (motion != -2) {
      EXPECT_EQ(Controller(c).GetMotionId(), Played(motion));
    }
  }
}

TEST_F(CharacterBehaviour, WalkingKindsAndEmotionStops) {
  CQSCharacter& c = Make();
  for (int kind : {0, 1, 2, 58}) {
    c.SetKind(kind);
    EXPECT_TRUE(c.IsWalkingKind()) << kind;
  }
  c.SetKind(10);
  EXPECT_FALSE(c.IsWalkingKind());
  c.SetKind(0);
  c.ApplyEmotion(5);
  EXPECT_EQ(c.GetCurrentEmotion(), 5);
  EXPECT_EQ(Controller(c).GetMotionId(), Played(GetCharaActionInfo(5).motion));
  // Any negative action stops the emotion and the kind's motion plays again.
  c.ApplyEmotion(-7);
  EXPECT_EQ(c.GetCurrentEmotion(), -1);
  EXPECT_EQ(Controller(c).GetMotionId(), Played(GetCharaKindInfo(0).motion));
  // Actions past the table stop too.
  c.ApplyEmotion(5);
  c.ApplyEmotion(46);
  EXPECT_EQ(Controller(c).GetMotionId(), Played(GetCharaKindInfo(0).motion));
  c.StopEmotion();
  EXPECT_EQ(c.GetCurrentEmotion(), -1);
  EXPECT_EQ(c.GetRequestedEmotion(), -1);
}

TEST_F(CharacterBehaviour, FidgetsAskForEmotion32WithoutAGestureOfTheKind) {
  CQSCharacter& c = Make();
  for (int kind : {0, 1}) {
    c.SetKind(kind);
    c.SetEmotion(-1);
    c.PlayFidget(1.0f);
    const bool own = (GetCharaKindInfo(kind).flags & 2) != 0;
    EXPECT_EQ(c.GetRequestedEmotion(), own ? -1 : 32) << kind;
  }
}

TEST_F(CharacterBehaviour, AnEndingMotionLeadsToItsNextOne) {
  CQSCharacter& c = Make();
  // Find an action whose motion does not loop and has a next motion.
  int action = -1;
  for (int a = 0; a < kCharaActions && action < 0; ++a) {
    const int m = Played(GetCharaActionInfo(a).motion);
    const SMotionLink link = GetMotionLink(m);
    if (((link.word1 >> 16) & 0xFF) == 0 && (link.word0 & 0xFFFF) != 0xFFFF && IsCharaMotion(GetCharaMotionId(0, m, 0)))
      action = a;
  }
  ASSERT_GE(action, 0) << "no action motion ends by itself in the tables";
  const int motion = Played(GetCharaActionInfo(action).motion);
  const int next = static_cast<int>(GetMotionLink(motion).word0 & 0xFFFF);
  c.ApplyEmotion(action);
  ASSERT_EQ(Controller(c).GetMotionId(), motion);
  const float length = Controller(c).GetMotionLength();
  ASSERT_GT(length, 0.0f);
  CQSCharacterModel* model = c.GetCharacterModel();
  for (float t = 0.0f; t < length + 0.5f && Controller(c).GetMotionId() == motion; t += 0.1f) model->Update(0.1f);
  EXPECT_EQ(Controller(c).GetMotionId(), Played(next));
  EXPECT_NEAR(c.GetMotionTime(), length, 1e-4f);
}

TEST_F(CharacterBehaviour, LookingAsideTurnsInPlace) {
  CQSCharacter& c = Make();
  const float pi = 3.14159265f;
  auto Aside = [&](float degrees) {
    const float a = degrees * pi / 180.0f;
    return D3DXVECTOR4(std::sin(a), 0.0f, std::cos(a), 0.0f);
  };
  c.SetLookDirection(Aside(4.0f));
  c.UpdateLookAt(0.1f);
  EXPECT_LT(c.GetTurnTimer(), 0.0f);
  c.SetLookDirection(Aside(-6.0f));
  c.UpdateLookAt(0.1f);
  EXPECT_EQ(c.GetTurnTimer(), 0.0f);
  EXPECT_EQ(c.GetCurrentMotion(), 117);
  c.EndTurn();
  const D3DXVECTOR4 goal = Aside(90.0f);
  c.SetLookDirection(goal);
  c.UpdateLookAt(0.1f);
  EXPECT_EQ(c.GetCurrentMotion(), 118);
  const float length = c.GetTurnLength();
  int steps = 0;
  while (c.GetTurnTimer() >= 0.0f && steps < 1000) {
    c.UpdateTurn(0.05f);
    ++steps;
  }
  EXPECT_LE(steps * 0.05f, length + 0.101f);
  EXPECT_NEAR(c.GetDirection().x, goal.x, 1e-4f);
  EXPECT_NEAR(c.GetDirection().z, goal.z, 1e-4f);
  EXPECT_EQ(c.GetCurrentMotion(), -1);
  // Nothing to look at for the player in mode 0, nor at a character that
  // is not listed.
  CQSCharacter& player = Make(true);
  D3DXVECTOR4 d;
  EXPECT_FALSE(player.GetLookAtDirection(&d));
  player.SetLookAtCharacter(0x7654321);
  EXPECT_FALSE(player.GetLookAtDirection(&d));
  EXPECT_FALSE(player.GetHeadTarget(&d));
}

TEST_F(CharacterBehaviour, HeadTargetsAreHeadFrames) {
  CQSCharacter& c = Make();
  c.GetCharacterModel()->Update(0.0f);
  c.SetLookDirection(D3DXVECTOR4(1, 0, 0, 0));
  D3DXVECTOR4 head, target;
  ASSERT_TRUE(c.GetCharacterModel()->GetHeadPosition(&head));
  ASSERT_TRUE(c.GetHeadTarget(&target));
  EXPECT_FLOAT_EQ(target.x, head.x + 1.0f);
  EXPECT_FLOAT_EQ(target.y, head.y);
  EXPECT_FLOAT_EQ(target.z, head.z);
}

TEST_F(CharacterBehaviour, TheHeadTurnsTowardsTheLookTarget) {
  CQSCharacter& c = Make();
  CQSCharacterModel* model = c.GetCharacterModel();
  Controller(c).PlayMotion(model, -1, FALSE, FALSE);  // the rest pose
  model->Update(0.0f);
  ASSERT_EQ(model->GetFrames().Count(), 20u);
  const D3DXMATRIX head = model->GetFrames().frames[9].world;
  const D3DXVECTOR4 x = vecops::Normalize3(vecops::Row(head, 0)), z = vecops::Normalize3(vecops::Row(head, 2));
  auto Aside = [&](float degrees) {
    const float a = degrees * 3.14159265f / 180.0f;
    return vecops::Add3(vecops::Scale3(x, std::cos(a)), vecops::Scale3(z, std::sin(a)));
  };
  auto Degrees = [&] {
    const D3DXQUATERNION& q = Controller(c).GetHeadTurn();
    return 2.0f * std::acos(std::min(1.0f, std::fabs(q.w))) * 180.0f / 3.14159265f;
  };
  // 60 degrees aside: the head follows at 180 degrees a second up to 45.
  c.SetLookDirection(Aside(60.0f));
  model->Update(0.1f);
  EXPECT_NEAR(Degrees(), 18.0f, 0.05f);
  model->Update(0.1f);
  EXPECT_NEAR(Degrees(), 36.0f, 0.05f);
  model->Update(0.1f);
  EXPECT_NEAR(Degrees(), 45.0f, 0.05f);
  // The head frame itself turned: its x axis leans towards the target.
  const D3DXVECTOR4 turned = vecops::Normalize3(vecops::Row(model->GetFrames().frames[9].world, 0));
  EXPECT_NEAR(vecops::Dot3(turned, Aside(45.0f)), 1.0f, 1e-4f);
  // 30 degrees is reached exactly; 130 degrees (behind) turns back to rest.
  c.SetLookDirection(Aside(30.0f));
  model->Update(0.1f);
  EXPECT_NEAR(Degrees(), 30.0f, 0.05f);
  c.SetLookDirection(Aside(130.0f));
  model->Update(0.1f);
  EXPECT_NEAR(Degrees(), 12.0f, 0.05f);
  model->Update(0.1f);
  EXPECT_NEAR(Degrees(), 0.0f, 0.05f);
  // Straight above the head keeps the turn the head has.
  c.SetLookDirection(Aside(30.0f));
  for (int i = 0; i < 3; ++i) model->Update(0.1f);
  c.SetLookDirection(vecops::Normalize3(vecops::Row(head, 1)));
  model->Update(0.1f);
  EXPECT_NEAR(Degrees(), 30.0f, 0.05f);
}

// A scene whose ground answers ground kind 3 everywhere.
class GravelScene : public gametest::FakeScene {
 public:
  void QueryLandTerrain(float, float, SGroundInfo* info) override { info->attribute = 3; }
};

TEST_F(CharacterBehaviour, OnlyThePlayerStepsAndTheMotionChoosesTheSound) {
  files.files[0x10000] = Text(datagen::BuildXvmd(datagen::CharacterFigureModel()));
  const std::string walk = Text(datagen::BuildTod2(datagen::CharacterWalkMotion(60)));
  for (auto& [id, bytes] : files.files)
    if (id >= 0xC90000 && id < 0xCA0000) bytes = walk;
  gametest::FakeSoundService sound;
  GravelScene scene;
  CQSCharacter& player = Make(true);
  CQSCharacter& npc = Make();
  int other = -1;
  for (int m = 3; m < kMotionSlots && other < 0; ++m)
    if (IsCharaMotion(GetCharaMotionId(0, m, 0))) other = m;
  for (int motion : {0, 1, 2, other}) {
    if (motion < 0) continue;
    SCOPED_TRACE(motion);
    for (CQSCharacter* c : {&player, &npc}) {
      CQSCharacterModel* model = c->GetCharacterModel();
      Controller(*c).PlayMotion(model, -1, FALSE, FALSE);
      Controller(*c).PlayMotion(model, motion, FALSE, FALSE);
      sound.played.clear();
      sound.voices.clear();
      // Until the motion ends (a motion that does not loop leads on).
      const int played = Controller(*c).GetMotionId();
      for (int i = 0; i < 75 && Controller(*c).GetMotionId() == played; ++i) model->Update(1.0f / 30.0f);
      if (c == &npc || played > 2) {
        EXPECT_TRUE(sound.played.empty());
        EXPECT_TRUE(sound.voices.empty());
        continue;
      }
      // Both feet, as the character voice of the ground kind and the gait
      // (the sound facade picks one of its recorded variants).
      EXPECT_GE(sound.voices.size(), 2u);
      EXPECT_TRUE(sound.played.empty());
      const int index = 2 * 3 + (played == 2 ? 1 : 0);
      for (int kind : sound.voices) EXPECT_EQ(kind, index);
    }
  }
}

TEST_F(CharacterBehaviour, TheFigureAsACapsuleForRays) {
  files.files[0x10000] = Text(datagen::BuildXvmd(datagen::CharacterFigureModel()));
  CQSCharacter& c = Make();
  CQSCharacterModel* model = c.GetCharacterModel();
  SCharacterCapsule capsule;
  const D3DXVECTOR4 miss[2] = {D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(1, 0, 0, 0)};
  // Not ready: no ray hits.
  EXPECT_FALSE(c.IntersectRay(miss));
  c.MarkReadyBaseInfo();
  c.MarkReadyPosition();
  model->Update(0.0f);
  ASSERT_TRUE(c.GetCapsule(&capsule));
  const D3DXMATRIX& head = model->GetFrames().frames[9].world;
  const D3DXVECTOR4 upper(head.m[3][0] - 30.0f * head.m[0][0], head.m[3][1] - 30.0f * head.m[0][1],
                          head.m[3][2] - 30.0f * head.m[0][2], 1.0f);
  EXPECT_FLOAT_EQ(capsule.start.y, 0.0f);
  EXPECT_FLOAT_EQ(capsule.radius, 0.4f);
  const D3DXVECTOR4 end = vecops::Add3(capsule.start, vecops::Scale3(capsule.axis, capsule.length));
  EXPECT_NEAR(end.x, upper.x, 1e-3f);
  EXPECT_NEAR(end.y, upper.y, 1e-3f);
  EXPECT_NEAR(end.z, upper.z, 1e-3f);
  // Rays across the middle of the capsule, beside it, and pointing away.
  const D3DXVECTOR4 middle = vecops::Add3(capsule.start, vecops::Scale3(capsule.axis, capsule.length * 0.5f), 1.0f);
  const D3DXVECTOR4 side = vecops::Normalize3(vecops::Cross3(capsule.axis, D3DXVECTOR4(0, 1, 0, 0)));
  const D3DXVECTOR4 across = vecops::Normalize3(vecops::Cross3(capsule.axis, side));
  struct Ray {
    float offset, along;
    BOOL hit;
  } rays[] = {{0.0f, 1.0f, TRUE}, {0.3f, 1.0f, TRUE}, {0.5f, 1.0f, FALSE}, {0.0f, -1.0f, FALSE}};
  for (const Ray& r : rays) {
    const D3DXVECTOR4 origin =
        vecops::Add3(vecops::Sub3(middle, vecops::Scale3(across, 10.0f)), vecops::Scale3(side, r.offset), 1.0f);
    const D3DXVECTOR4 ray[2] = {origin, vecops::Scale3(across, r.along)};
    EXPECT_EQ(c.IntersectRay(ray), r.hit) << r.offset << " " << r.along;
  }
  const D3DXVECTOR4 hit[2] = {vecops::Sub3(middle, vecops::Scale3(across, 10.0f), 1.0f), across};
  // A figure faded nearly out is not hit.
  model->SetAlpha(0.05f);
  EXPECT_FALSE(c.IntersectRay(hit));
  model->SetAlpha(1.0f);
  // Seated-on-the-ground kinds (class 3) start between the feet, one radius up.
  c.SetKind(30);
  ASSERT_TRUE(c.GetCapsule(&capsule));
  const D3DXMATRIX& l = model->GetFrames().frames[4].world;
  const D3DXMATRIX& r = model->GetFrames().frames[7].world;
  EXPECT_NEAR(capsule.start.x, (l.m[3][0] + r.m[3][0]) * 0.5f, 1e-4f);
  EXPECT_NEAR(capsule.start.y, 0.4f, 1e-6f);
  c.SetKind(0);
  // Without a land model: no capsule.
  c.DetachLandModel();
  EXPECT_FALSE(c.GetCapsule(&capsule));
  EXPECT_FALSE(c.IntersectRay(hit));
}

// A scene whose ground holds one guide area.
class SeatScene : public gametest::FakeScene {
 public:
  explicit SeatScene(const SGuideArea& area) {
    ground = std::make_unique<CGroundObjectManager>();
    SGuideAreaNode node{-1000.0f, -1000.0f, 1000.0f, 1000.0f, 0, 0};
    ground->GetGuideAreas().Set({area}, {node});
  }
};

TEST_F(CharacterBehaviour, BenchSeatsStayOffTheEnds) {
  SGuideArea bench{1, D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(40, 0, 0, 1)};
  SeatScene scene(bench);
  struct Case {
    float x, z;
    float seatX, seatZ;
  } cases[] = {{10.0f, 30.0f, 25.0f, 50.0f}, {30.0f, -30.0f, 15.0f, -50.0f}};
  for (const Case& k : cases) {
    CQSCharacter& c = Make();
    c.SetBehaviour(3);
    c.SetCurrentPosition(D3DXVECTOR4(k.x, 0, k.z, 1));
    ASSERT_TRUE(c.PrepareSeat());
    EXPECT_EQ(c.GetKind(), 11);  // the seat behaviour of 3
    EXPECT_NEAR(c.GetAnchorPosition().x, k.seatX, 1e-4f);
    EXPECT_NEAR(c.GetAnchorPosition().z, k.seatZ, 1e-4f);
    EXPECT_NEAR(c.GetAnchorDirection().z, k.seatZ > 0 ? 1.0f : -1.0f, 1e-5f);
    EXPECT_EQ(c.GetAnchorBlend(), 0.0f);
  }
}

TEST_F(CharacterBehaviour, ABenchWithoutLengthIsNoPlace) {
  SGuideArea point{1, D3DXVECTOR4(5, 0, 5, 1), D3DXVECTOR4(5, 0, 5, 1)};
  SeatScene scene(point);
  CQSCharacter& c = Make();
  c.SetBehaviour(3);
  c.SetCurrentPosition(D3DXVECTOR4(5, 0, 5, 1));
  // No area is found inside a band without length; the character then
  // takes the behaviour as its kind.
  ASSERT_TRUE(c.PrepareSeat());
  EXPECT_EQ(c.GetKind(), 3);
}

TEST_F(CharacterBehaviour, SeatedKindsBlendOntoTheirSeat) {
  SGuideArea circle{0, D3DXVECTOR4(100, 0, 0, 1), D3DXVECTOR4(0, 0, 0, 1)};
  SeatScene scene(circle);
  CQSCharacter& c = Make();
  c.SetBehaviour(3);
  c.SetCurrentPosition(D3DXVECTOR4(100, 0, 40, 1));
  ASSERT_TRUE(c.PrepareSeat());
  // The seat is 50 from the circle's centre towards the character.
  EXPECT_NEAR(c.GetAnchorPosition().z, 50.0f, 1e-4f);
  EXPECT_NEAR(c.GetAnchorDirection().z, 1.0f, 1e-5f);
  c.SetKind(20);  // class 2
  c.SetCurrentDirection(D3DXVECTOR4(1, 0, 0, 0));
  c.SetAnchorBlend(0.5f);
  D3DXVECTOR4 p, d;
  c.GetInterpolatedPose(&p, &d);
  EXPECT_NEAR(p.z, 45.0f, 1e-4f);
  EXPECT_NEAR(d.x, std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(d.z, std::sqrt(0.5f), 1e-5f);
  // Away from the stand-up motion the blend grows to 1.
  c.UpdateAnchoredPose(0.2f);
  EXPECT_NEAR(c.GetAnchorBlend(), 0.9f, 1e-6f);
  c.UpdateAnchoredPose(0.2f);
  EXPECT_EQ(c.GetAnchorBlend(), 1.0f);
  // Other kinds stand where they are.
  c.SetKind(0);
  c.GetInterpolatedPose(&p, &d);
  EXPECT_EQ(p.z, 40.0f);
  EXPECT_EQ(d.x, 1.0f);
}

// A townsperson the tour seats at a well: the seat behaviour of the built-in
// kind table sits down (kind 11, of the anchored class) and the figure
// blends onto its anchored pose within half a second. The tour places its
// seated people on the seat the seat finder gives (50 out from the well),
// so the anchor, taken from where the character sits down, is that seat.
TEST_F(CharacterBehaviour, ASeatedTownspersonBlendsOntoItsSeat) {
  ASSERT_EQ(GetCharaKindInfo(11).kindClass, 2);
  SGuideArea well{0, D3DXVECTOR4(100, 0, 0, 1), D3DXVECTOR4(0, 0, 0, 1)};
  SeatScene scene(well);
  CQSCharacter& c = Make();
  gametest::MarkCharacterReady(c, true);
  c.SetPositionAndDirection(D3DXVECTOR4(100, 0, 50, 1), D3DXVECTOR4(0, 0, 1, 0));
  c.SetBehaviour(11);
  c.Update(0.0f);
  EXPECT_EQ(c.GetKind(), 11);
  EXPECT_TRUE(c.IsKindClass2());
  EXPECT_EQ(c.GetAnchorBlend(), 0.0f);
  EXPECT_NEAR(c.GetAnchorPosition().z, 50.0f, 1e-4f);
  EXPECT_NEAR(c.GetAnchorDirection().z, 1.0f, 1e-5f);
  D3DXVECTOR4 p, d;
  float previous = 0.0f;
  for (int frame = 0; frame < 15; ++frame) {
    c.Update(1.0f / 30.0f);
    EXPECT_GE(c.GetAnchorBlend(), previous);
    previous = c.GetAnchorBlend();
  }
  EXPECT_EQ(c.GetAnchorBlend(), 1.0f);
  c.GetInterpolatedPose(&p, &d);
  EXPECT_NEAR(p.x, c.GetAnchorPosition().x, 1e-4f);
  EXPECT_NEAR(p.z, c.GetAnchorPosition().z, 1e-4f);
  EXPECT_NEAR(d.x, c.GetAnchorDirection().x, 1e-5f);
  EXPECT_NEAR(d.z, c.GetAnchorDirection().z, 1e-5f);
  // Every seat kind is of the anchored class.
  for (int kind : {11, 17, 38, 43, 44, 45, 51}) EXPECT_EQ(GetCharaKindInfo(kind).kindClass, 2) << kind;
}

}  // namespace

}  // namespace character_behaviour_tests
