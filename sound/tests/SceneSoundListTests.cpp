// The scene's sound list: loop set-up and its bounds, one-shot voices kept
// until freed, and the pan and level of a loop heard from a camera.
#include <gtest/gtest.h>

#include "sound/SceneSoundList.h"
#include "sound/SePlayer.h"

namespace {

// The axes stay identity and only the translation row moves, so the camera looks down +z from (x,
// y, z).
D3DXMATRIX CameraAt(float x, float y, float z) {
  // Rows: right (x), up (y), forward (z), position.
  D3DXMATRIX m{};
  m._11 = 1;
  m._22 = 1;
  m._33 = 1;
  m._41 = x;
  m._42 = y;
  m._43 = z;
  m._44 = 1;
  return m;
}

TEST(SceneSoundListTest, LevelIsClampedAndTruncated) {
  struct Case {
    float x, scale;
    LONG level;
  };
  // These values fit scale × log10(x) truncated toward zero, floored at -10000. For example, 0.5
  // gives -301.03 → -301, 0.125 gives -903.09 → -903, and 1e-20 gives -20000 → -10000. Zero or
  // below gives -10000, and 1 or above gives 0.
  const Case cases[] = {{-1.0f, 1000, -10000}, {0.0f, 1000, -10000}, {1.0f, 1000, 0},       {2.0f, 1000, 0},
                        {0.5f, 1000, -301},    {0.125f, 1000, -903}, {1e-20f, 1000, -10000}};
  for (const Case& c : cases) EXPECT_EQ(CQS2dLoopSE::Level(c.x, c.scale), c.level) << c.x;
}

TEST(SceneSoundListTest, LoopsOutsideTheListAreRefused) {
  CSePlayer player;
  CSceneSoundList list(&player);
  list.SetLoopCount(6);
  // The third argument, 1000, shows up both as the level scale and, squared, as the inner radius
  // squared (1000000).
  EXPECT_TRUE(list.SetLoop(5, 2312, 1000, 500, 1.0f, 0.01f));
  EXPECT_EQ(list.GetLoop(5).GetLevelScale(), 1000.0f);
  EXPECT_EQ(list.GetLoop(5).GetInnerRadius2(), 1000000.0f);
  // With a count of 6, only indexes 0 to 5 are accepted: -1, 6 and 1000 are refused.
  for (int index : {-1, 6, 1000}) {
    EXPECT_FALSE(list.SetLoop(index, 1, 1, 1, 1, 1)) << index;
    EXPECT_FALSE(list.AddLoopPoint(index, D3DXVECTOR4(0, 0, 0, 1))) << index;
  }
  EXPECT_TRUE(list.AddLoopPoint(0, D3DXVECTOR4(1, 2, 3, 1)));
  EXPECT_EQ(list.GetLoop(0).GetPoints().size(), 1u);
}

TEST(SceneSoundListTest, OneShotVoicesAreKeptUntilFreedAndStopWhenSlotsRunOut) {
  CSePlayer player;
  CSceneSoundList list(&player);
  // Three more plays than there are voice slots still keep only kVoiceSlots voices.
  for (int i = 0; i < CSePlayer::kVoiceSlots + 3; ++i) list.PlaySe3D(1025, D3DXVECTOR4(0, 0, 0, 1));
  EXPECT_EQ(list.GetKeptCount(), CSePlayer::kVoiceSlots);
  list.SetLoopCount(1);
  list.SetLoop(0, 2307, 800, 200, 0.25f, 0.01f);
  list.StartLoops();
  // Kept one-shots fill every slot, so the loop gets no voice until FreeAllSe releases them.
  EXPECT_EQ(list.GetLoop(0).GetVoice(), nullptr) << "every slot is taken";
  list.FreeAllSe();
  EXPECT_EQ(list.GetKeptCount(), 0);
  list.StartLoops();
  ASSERT_NE(list.GetLoop(0).GetVoice(), nullptr);
  EXPECT_EQ(list.GetLoop(0).GetVoice()->volume, -10000) << "a loop starts silent";

  CSceneSoundList mute;
  mute.PlaySe3D(1025, D3DXVECTOR4(0, 0, 0, 1));
  EXPECT_EQ(mute.GetKeptCount(), 0) << "without a player nothing plays";
}

TEST(SceneSoundListTest, LoopPansTowardsItsPointsAndFadesWithDistance) {
  CSePlayer player;
  CSceneSoundList list(&player);
  list.SetLoopCount(1);
  list.SetLoop(0, 2307, 800, 200, 1.0f, 0.01f);
  list.AddLoopPoint(0, D3DXVECTOR4(1000, 0, 0, 1));
  list.StartLoops();
  CQSSeObj* voice = list.GetLoop(0).GetVoice();
  ASSERT_NE(voice, nullptr);
  list.UpdateLoops(CameraAt(0, 0, 0));
  // Viewed from the origin, the point at +1000 on x lies to the right. From x = 2000, the same
  // point lies to the left.
  EXPECT_GT(voice->pan, 0) << "a point to the right pans right";
  const LONG nearLevel = voice->volume;
  list.UpdateLoops(CameraAt(2000, 0, 0));
  EXPECT_LT(voice->pan, 0) << "and left from beyond it";
  // At x = -20000 the point is 21000 away, which must be quieter than at 1000 but not below the
  // -10000 floor.
  list.UpdateLoops(CameraAt(-20000, 0, 0));
  EXPECT_LT(voice->volume, nearLevel) << "farther is quieter";
  EXPECT_GE(voice->volume, -10000);
}

}  // namespace
