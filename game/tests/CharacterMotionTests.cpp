#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "core/BuiltinTables.h"
#include "core/CharacterPartTable.h"
#include "core/ResourceManager.h"
#include "core/tests/ResourceTestSupport.h"
#include "core/tests/TestFiles.h"
#include "game/QSCharacterModel.h"
#include "game/tests/DevicelessModels.h"
#include "game/tests/GameTestSupport.h"
#include "render/ModelDataCreator.h"
#include "render/MotionData.h"
#include "render/MotionDataCreator.h"
#include "tools/datagen/CharacterTableWriter.h"
#include "tools/datagen/ModelWriter.h"
#include "tools/datagen/MotionWriter.h"

namespace character_motion_tests {

namespace {

using gametest::IsCharaMotion;
using gametest::Text;

// A kind-0 character on the demo skeleton whose every table motion is a
// walk of 60 frames, except the ones a test removes.
class CharacterMotion : public ::testing::Test, protected gametest::CharaResources {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterCharaCreators());
    files.files[0x10000] = Text(datagen::BuildXvmd(datagen::DemoFigureModel()));
    walk = Text(datagen::BuildTod2(datagen::DemoWalkMotion(60)));
    gametest::StoreKindZeroMotions(files, walk);
    for (int i = 0; i < kSubMotionsPerKind; ++i)
      if (const int n = GetCharaSubMotionId(0, i); IsCharaMotion(n)) files.files[0xCA0000 + n] = walk;
    datagen::PartTableDef parts;
    // Faces 1 and 2 use expression set 0; face 8001 would use set 8, which
    // no kind has.
    parts.maps = {{{1, datagen::PartRecord(0, 0, 0, 0, 0)},
                   {2, datagen::PartRecord(0, 0, 0, 0, 0)},
                   {8001, datagen::PartRecord(0, 0, 0, 0, 0)}}};
    parts.bodyEquip = {{1, 0}};
    ASSERT_TRUE(gametest::LoadPartTable(table, dir, parts, gametest::KindZeroModelIndex()));
    model = std::make_unique<CQSCharacterModel>(1);
    model->SetSources(&manager, &table);
    ASSERT_TRUE(model->SetCharaKind(0));
    model->Update(0.0f);
    ASSERT_FALSE(model->IsNotReady());
  }
  void TearDown() override { model.reset(); }

  CQSCharacterModelController& Controller() { return model->GetMotionController(); }
  // The motion (kind 0) a track plays, by resource id; 0 without one.
  static DWORD Id(const SMotionTrack& track) { return track.motion ? track.motion->GetId() : 0; }
  static DWORD Expected(int motion, int variant) {
    const int n = GetCharaMotionId(0, motion, variant);
    return IsCharaMotion(n) ? 0xC90000 + n : 0;
  }

  coretest::TempDir dir;
  CCharacterPartTable table;
  std::string walk;
  std::unique_ptr<CQSCharacterModel> model;
};

TEST_F(CharacterMotion, PlaysTheTableMotionsOfTheKind) {
  Controller().PlayMotion(model.get(), 0, FALSE, FALSE);
  EXPECT_EQ(Controller().GetMotionId(), 0);
  EXPECT_EQ(Id(Controller().GetCurrent()), Expected(0, 0));
  EXPECT_EQ(Id(Controller().GetHandTrack()), Expected(0, 1));
  EXPECT_EQ(Id(Controller().GetItemTrack()), Expected(0, 5));
  EXPECT_EQ(Controller().GetCurrent().loop, (GetMotionLink(0).word1 >> 16) & 0xFF);
  EXPECT_EQ(Controller().GetBodyTrack().motion, nullptr);  // the body has no motion value
  // Motion -1 stops everything.
  Controller().PlayMotion(model.get(), -1, FALSE, FALSE);
  EXPECT_EQ(Controller().GetCurrent().motion, nullptr);
  EXPECT_EQ(Controller().GetHandTrack().motion, nullptr);
}

TEST_F(CharacterMotion, FallsBackToTheLinkedMotion) {
  // A motion whose kind-0 skeleton motion is missing while its fallback has one.
  int missing = -1, fallback = -1;
  for (int motion = 0; motion < kMotionSlots && missing < 0; ++motion) {
    const int next = static_cast<int>(GetMotionLink(motion).word0 & 0xFFFF);
    if (IsCharaMotion(GetCharaMotionId(0, motion, 0)) || next == 0xFFFF || !IsCharaMotion(GetCharaMotionId(0, next, 0)))
      continue;
    missing = motion;
    fallback = next;
  }
  ASSERT_GE(missing, 0);
  Controller().PlayMotion(model.get(), missing, TRUE, FALSE);
  EXPECT_EQ(Controller().GetMotionId(), fallback);
  EXPECT_EQ(Id(Controller().GetCurrent()), Expected(fallback, 0));
  EXPECT_EQ(Id(Controller().GetHandTrack()), Expected(fallback, 1));
  // Without a fallback the motion stays, with nothing to play.
  int lost = -1;
  for (int motion = 0; motion < kMotionSlots && lost < 0; ++motion) {
    const int next = static_cast<int>(GetMotionLink(motion).word0 & 0xFFFF);
    if (!IsCharaMotion(GetCharaMotionId(0, motion, 0)) &&
        (next == 0xFFFF || !IsCharaMotion(GetCharaMotionId(0, next, 0))))
      lost = motion;
  }
  if (lost >= 0) {
    Controller().PlayMotion(model.get(), lost, FALSE, FALSE);
    EXPECT_EQ(Controller().GetMotionId(), lost);
    EXPECT_EQ(Controller().GetCurrent().motion, nullptr);
  }
}

TEST_F(CharacterMotion, SameMotionKeepsGoingAndRestartKeepsThePhase) {
  Controller().PlayMotion(model.get(), 0, FALSE, FALSE);
  model->Update(0.4f);
  const float time = Controller().GetCurrent().time;
  ASSERT_GT(time, 0.0f);
  Controller().PlayMotion(model.get(), 0, TRUE, FALSE);  // unchanged: nothing happens
  EXPECT_FLOAT_EQ(Controller().GetCurrent().time, time);
  EXPECT_EQ(Controller().GetFading().motion, nullptr);
  Controller().RestartMotion(model.get());
  EXPECT_EQ(Controller().GetMotionId(), 0);
  EXPECT_NEAR(Controller().GetCurrent().time, time, 1e-5f);
  // A new motion with a blend cross-fades from the old one.
  int other = 1;
  while (other < kMotionSlots && Expected(other, 0) == Expected(0, 0)) ++other;
  ASSERT_LT(other, kMotionSlots);
  Controller().PlayMotion(model.get(), other, TRUE, FALSE);
  EXPECT_EQ(Id(Controller().GetFading()), Expected(0, 0));
  EXPECT_FLOAT_EQ(Controller().GetBlendLength(), CQSCharacterModelController::kBlendTime);
  EXPECT_FLOAT_EQ(Controller().GetCurrent().time, 0.0f);
}

TEST_F(CharacterMotion, OverlayFadesInAndOut) {
  int emotion = -1;
  for (int motion = 0; motion < kMotionSlots && emotion < 0; ++motion)
    if (Expected(motion, 0) != 0) emotion = motion;
  ASSERT_GE(emotion, 0);
  ASSERT_TRUE(Controller().PlayOverlayMotion(model.get(), emotion, TRUE));
  EXPECT_FALSE(Controller().PlayOverlayMotion(model.get(), emotion, TRUE));
  const float duration = Controller().GetOverlayDuration();
  ASSERT_GE(duration, 1.0f);
  struct Case {
    float time, weight;
  };
  const Case cases[] = {{0.0f, 0.0f}, {0.15f, 0.5f}, {0.5f, -1.0f}, {duration - 0.15f, 0.5f}, {duration - 0.03f, 0.1f}};
  float at = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    model->Update(c.time - at);
    at = c.time;
    EXPECT_NEAR(Controller().GetOverlayWeight(), c.weight, 1e-3f);
  }
  // Past its end the overlay is gone.
  model->Update(0.1f);
  EXPECT_EQ(Controller().GetOverlayTrack().motion, nullptr);
  EXPECT_EQ(Controller().GetOverlayId(), -1);
  // Without a fade it shows in full.
  ASSERT_TRUE(Controller().PlayOverlayMotion(model.get(), emotion, FALSE));
  EXPECT_FLOAT_EQ(Controller().GetOverlayWeight(), -1.0f);
  ASSERT_TRUE(Controller().PlayOverlayMotion(model.get(), -1, FALSE));
  EXPECT_EQ(Controller().GetOverlayTrack().motion, nullptr);
}

TEST_F(CharacterMotion, ModelsOutOfRangeOnlyAdvance) {
  // A motion that moves the hands too.
  int motion = 0;
  while (motion < kMotionSlots && !IsCharaMotion(GetCharaMotionId(0, motion, 1))) ++motion;
  ASSERT_LT(motion, kMotionSlots);
  Controller().PlayMotion(model.get(), motion, FALSE, FALSE);
  model->SetInDrawRange(FALSE);
  model->Update(0.25f);
  EXPECT_NEAR(Controller().GetCurrent().time, 0.25f, 1e-5f);
  EXPECT_NEAR(Controller().GetHandTrack().time, 0.25f, 1e-5f);
}

TEST_F(CharacterMotion, ExpressionsBlinkHoldAndReturn) {
  std::srand(7);
  // Without a face there is no expression.
  EXPECT_FALSE(Controller().PlayExtraMotion(model.get(), 1, 0.0f));
  ASSERT_TRUE(model->SetPart(0, 1));
  files.CompleteAll();
  model->Update(0.0f);
  ASSERT_FALSE(model->IsNotReady());
  ASSERT_TRUE(Controller().PlayExtraMotion(model.get(), 1, 0.0f));
  ASSERT_NE(Controller().GetExpressionSet(), nullptr);
  EXPECT_FLOAT_EQ(Controller().GetExpressionSet()->GetFrameRate(), 1.0f);
  EXPECT_EQ(Controller().GetExpressionIndex(), 1);
  // Entry 1 blinks from frame A to frame B and back now and then.
  const SIdleMotionPair& blink = GetIdleMotionPair(1);
  ASSERT_NE(blink.frameA, blink.frameB);
  int closed = 0;
  bool wasClosed = false;
  for (int i = 0; i < 2000; ++i) {
    model->Update(0.05f);
    const int frame = Controller().GetExpressionFrame();
    ASSERT_TRUE(frame == blink.frameA || frame == blink.frameB) << frame;
    const bool isClosed = frame == blink.frameB;
    closed += isClosed && !wasClosed;
    wasClosed = isClosed;
  }
  // About one blink per mean interval (100 seconds ran).
  EXPECT_GT(closed, 5);
  EXPECT_LT(closed, 60);
  // A held expression returns to the motion's own after its time.
  Controller().PlayMotion(model.get(), 0, FALSE, FALSE);
  const int own = static_cast<int>(GetMotionLink(0).word0 >> 16);
  ASSERT_TRUE(Controller().PlayExtraMotion(model.get(), 4, 0.5f));
  EXPECT_EQ(Controller().GetExpressionIndex(), 4);
  EXPECT_EQ(Controller().GetExpressionFrame(), GetIdleMotionPair(4).frameA);
  EXPECT_FLOAT_EQ(Controller().GetExpressionBlend(), 0.4f);
  model->Update(0.3f);
  EXPECT_EQ(Controller().GetExpressionIndex(), 4);
  model->Update(0.3f);
  EXPECT_EQ(Controller().GetExpressionIndex(), own == 4 ? 4 : own);
  // Motion -1 shows expression 1.
  Controller().PlayMotion(model.get(), -1, FALSE, FALSE);
  EXPECT_EQ(Controller().GetExpressionIndex(), 1);
  // A new face drops the set; a face past the expression sets gets none.
  ASSERT_TRUE(model->SetPart(0, 2));
  EXPECT_EQ(Controller().GetExpressionSet(), nullptr);
  ASSERT_TRUE(model->SetPart(0, 8001));
  EXPECT_FALSE(Controller().PlayExtraMotion(model.get(), 1, 0.0f));
  EXPECT_EQ(Controller().GetExpressionSet(), nullptr);
}

}  // namespace

}  // namespace character_motion_tests
