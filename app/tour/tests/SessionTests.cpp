// The benchmark session: scores, part changes, record cursors, the weather
// schedule and the preload list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/tour/tests/TourTestSupport.h"
#include "core/tests/ResourceTestSupport.h"
#include "core/tests/TestFiles.h"
#include "tools/datagen/TourWriter.h"

using tourtest::Log;
using tourtest::StartPartScope;
using tourtest::TourWorldScope;

namespace {

// What n frames of a part earn, accumulated as the session does.
float Accumulate(int part, int frames) {
  // Each frame adds 100 / reference time / 30, summed in double and rounded back to float every
  // step, so the rounding matches frame by frame and EXPECT_FLOAT_EQ can compare exactly.
  float score = 0;
  for (int i = 0; i < frames; ++i)
    score = static_cast<float>(static_cast<double>(score) +
                               100.0 / static_cast<double>(CBenchmarkSession::kReferenceTime[part]) / 30.0);
  return score;
}

// A fresh session and a Reset one both start at total -1, and every UpdateScore call adds the same
// share however long its frame was.
TEST(ScoreTest, EveryFrameEarnsTheSameShare) {
  TourWorldScope world;
  CBenchmarkSession session;
  EXPECT_EQ(session.GetTotal(), -1);
  // Frame counts run from one frame up to enough frames to score about a hundred points.
  for (int frames : {1, 100, 2963}) {
    session.Reset();
    for (int i = 0; i < frames; ++i) session.UpdateScore(i % 2 ? 0.5f : 0.001f);  // the frame time does not count
    EXPECT_FLOAT_EQ(session.GetPartScore(0), Accumulate(0, frames));
    // The float sum drifts from the exact product by far less than a point.
    EXPECT_NEAR(session.GetPartScore(0), frames * 100.0 / (30.0 * 98.76), 1e-5 * frames);
    // The total is the running part score truncated to an int.
    EXPECT_EQ(session.GetTotal(), static_cast<int>(Accumulate(0, frames)));
    EXPECT_LT(session.GetPartScore(1), 0);  // parts not run yet stay negative
  }
}

// Frame time is ignored, so only the frame count matters: with the 98.76 used above, 5925 frames
// give 5925 × 100 / 2962.8 ≈ 199.98, which truncates to 199, and frame 5926 gives ≈ 200.01, which
// truncates to 200.
TEST(ScoreTest, SixtyFramesASecondForTheReferenceTimeScoresTwoHundred) {
  TourWorldScope world;
  CBenchmarkSession session;
  for (int i = 0; i < 5925; ++i) session.UpdateScore(1.0f / 60);
  EXPECT_EQ(session.GetTotal(), 199);
  session.UpdateScore(1.0f / 60);
  EXPECT_EQ(session.GetTotal(), 200);
}

// A RequestPartChange takes effect on the next UpdateScore, and that update's frame already counts
// for the new part.
TEST(ScoreTest, PartChangesNotifyTheFieldAndACompleteCycleIsArchived) {
  TourWorldScope world;
  CBenchmarkSession session;
  world.log.clear();
  int frames[3] = {300, 500, 200};  // the first frame of a part comes with its change
  for (int part = 0; part < 3; ++part) {
    for (int i = 0; i < frames[part]; ++i) session.UpdateScore(0.03f);
    session.RequestPartChange();
    if (part < 2) {
      session.UpdateScore(0.03f);
      EXPECT_EQ(session.GetCurrentPart(), part + 1);
      EXPECT_FLOAT_EQ(session.GetPartScore(part + 1), Accumulate(part + 1, 1));
      // The frame that carried the change is taken off the next part's count, so each part scores
      // exactly 300, 500 or 200 frames in all.
      --frames[part + 1];
    }
  }
  // The total is the sum of each part's truncated score, not the truncation of their sum.
  const int total = static_cast<int>(Accumulate(0, 300)) + static_cast<int>(Accumulate(1, 500)) +
                    static_cast<int>(Accumulate(2, 200));
  EXPECT_EQ(session.GetTotal(), total);
  // After the third change the next update wraps back to part 0. It archives the finished cycle's
  // total and part scores, then counts this frame in a new cycle.
  session.UpdateScore(0.03f);  // back to part 0: the cycle is archived
  EXPECT_EQ(session.GetCurrentPart(), 0);
  EXPECT_EQ(session.GetPreviousTotal(), total);
  EXPECT_FLOAT_EQ(session.GetPreviousPartScore(1), Accumulate(1, 500));
  EXPECT_FLOAT_EQ(session.GetPartScore(0), Accumulate(0, 1));
  EXPECT_LT(session.GetPartScore(1), 0);
  EXPECT_EQ(session.GetTotal(), 0);
  // One field notification is logged per part change taken up by an update. Entering part 1 sends
  // a different value from the two later changes.
  EXPECT_EQ(world.log,
            (Log{"ApplyFieldNotify " + std::to_string(0x4010000), "ApplyFieldNotify " + std::to_string(0x8010000),
                 "ApplyFieldNotify " + std::to_string(0x8010000)}));
}

// Reset starts a new cycle at total -1 and clears the previous total. The archived part scores
// survive, and a single SetWeather call is logged.
TEST(ScoreTest, ResetKeepsThePreviousPartScoresAndCalmsTheWeather) {
  TourWorldScope world;
  CBenchmarkSession session;
  for (int part = 0; part < 3; ++part) {
    session.UpdateScore(0.03f);
    session.RequestPartChange();
  }
  session.UpdateScore(0.03f);
  const float previous = session.GetPreviousPartScore(2);
  world.log.clear();
  session.Reset();
  EXPECT_EQ(session.GetTotal(), -1);
  EXPECT_EQ(session.GetPreviousTotal(), 0);
  EXPECT_EQ(session.GetPreviousPartScore(2), previous);
  EXPECT_EQ(world.log, (Log{"SetWeather 1 0 10"}));
}

// QSB_TOUR_START_PART starts the tour, and its cycle, at another part;
// anything but 0 to 2 is refused and the tour starts at part 0.
TEST(ScoreTest, TheTourCanStartAtAnotherPartForTests) {
  TourWorldScope world;
  StartPartScope startPart;
  const struct {
    const char* value;
    int part;
  } cases[] = {{nullptr, 0}, {"0", 0}, {"1", 1}, {"2", 2}, {"3", 0}, {"12", 0}, {"-1", 0}, {"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    startPart.Set(c.value);
    CBenchmarkSession session;
    EXPECT_EQ(session.GetCurrentPart(), c.part);
    EXPECT_EQ(session.GetStartPart(), c.part);
    // Only the start part begins with a non-negative score; the others stay negative until they
    // are reached.
    for (int part = 0; part < 3; ++part) EXPECT_EQ(session.GetPartScore(part) < 0, part != c.part) << part;
    // The cycle comes round to the start part and is archived there.
    for (int step = 0; step < 3; ++step) {
      session.UpdateScore(0.03f);
      session.RequestPartChange();
    }
    session.UpdateScore(0.03f);
    EXPECT_EQ(session.GetCurrentPart(), c.part);
    // The part just before the start part was played last and is archived with a positive score.
    // For a start at 1 the order is 1, 2, 0, so part 0 is checked.
    EXPECT_GT(session.GetPreviousPartScore((c.part + 2) % 3), 0.0f);
    EXPECT_EQ(session.GetTotal(), 0) << "a new cycle";
  }
}

TEST(ScoreTest, SceneLoadsAreCounted) {
  TourWorldScope world;
  CBenchmarkSession session;
  // The count is compared against its own starting value, so only the two new loads are asserted.
  const int before = session.GetSceneLoadCount();
  session.NoteSceneLoad();
  session.NoteSceneLoad();
  EXPECT_EQ(session.GetSceneLoadCount(), before + 2);
}

// --- records -------------------------------------------------------------------------------

TEST(SessionRecordsTest, CursorsHandOutEachPartsRecordsInOrderAndStopAtTheEnd) {
  TourWorldScope world;
  const SNpcPlacement part0[2] = {{30380, 0, 31040, -78, 24}, {23344, 0, 31230, -83, 24}};
  const SNpcPlacement part1[1] = {{4293506, 0, 4926454, 47, 0}};
  const SCharaLookRecord looks0[1] = {{{1}, {0x89A}, {0xCCCC}}};
  const SShipLookRecord ships1[2] = {{{68111, 1029}}, {{1, 2}}};
  SBenchmarkTables tables;
  tables.parts[0] = {part0, 2, looks0, 1, nullptr, 0};
  tables.parts[1] = {part1, 1, nullptr, 0, ships1, 2};
  CBenchmarkSession session;
  // Reset after SetTables points the record cursors at the current part's records.
  session.SetTables(&tables);
  session.Reset();
  // The NPC count and start direction come from the session itself, not from the two placements
  // given here.
  EXPECT_EQ(session.GetNpcCount(), 86);
  EXPECT_EQ(session.GetStartDirection(), -73);
  EXPECT_EQ(session.NextNpcPlacement(), &part0[0]);
  EXPECT_EQ(session.NextNpcPlacement(), &part0[1]);
  // Each cursor yields the part's records in order, then returns nullptr once its count is used
  // up.
  EXPECT_EQ(session.NextNpcPlacement(), nullptr);
  EXPECT_EQ(session.NextNpcLook(), &looks0[0]);
  EXPECT_EQ(session.NextNpcLook(), nullptr);
  // An update with zero frame time still takes up the pending part change.
  session.UpdateScore(0);
  session.RequestPartChange();
  session.UpdateScore(0);
  EXPECT_EQ(session.GetNpcCount(), 74);
  EXPECT_EQ(session.GetStartPosition().z, 4921900.0f);
  EXPECT_EQ(session.NextNpcPlacement(), &part1[0]);
  // Part 1 has no looks, but its two ship records are handed out in order.
  EXPECT_EQ(session.NextNpcShip(), &ships1[0]);
  EXPECT_EQ(session.NextNpcShip(), &ships1[1]);
  EXPECT_EQ(session.NextNpcShip(), nullptr);
  // With no tables, every cursor and the player look return nullptr.
  session.SetTables(nullptr);
  EXPECT_EQ(session.NextNpcPlacement(), nullptr);
  EXPECT_EQ(session.GetPlayerLook(), nullptr);
}

// --- weather -------------------------------------------------------------------------------

struct WeatherCase {
  const char* name;
  int part;
  std::vector<float> zs;
  Log expected;
};

void PrintTo(const WeatherCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Step(int kind, int wind) {
  return "SetWeather 1 " + std::to_string(kind) + " " + std::to_string(wind);
}
std::string Wind(int wind) {
  return "SetGlobalWind (0 0 -1 0) " + std::to_string(wind);
}

// The z values fall along the voyage. Each threshold crossed logs a SetWeather followed by a
// SetGlobalWind with the same wind strength.
const WeatherCase kWeatherCases[] = {
    {"VoyageTurnsTheWeatherFourTimes",
     1,
     {4921900, 4500000, 4490000, 4470000, 4290000, 4240000, 4000000},
     {Step(2, 15), Wind(15), Step(4, 30), Wind(30), Step(2, 15), Wind(15), Step(0, 10), Wind(10)}},
    {"ExactlyAtAThresholdNothingFires", 1, {4921900, 4510000}, {}},
    {"OneLongFrameFiresTheSkippedStepsInOrder",
     1,
     {4921900, 4290000},
     {Step(2, 15), Wind(15), Step(4, 30), Wind(30), Step(2, 15), Wind(15)}},
    {"TheTownPartsLieBelowEveryThresholdAndNothingFires", 0, {27720, 28000, 30000}, {}},
    {"AStartBelowTheFirstWindowFiresNothing", 1, {4470000, 4460000}, {}},
};

class WeatherTest : public ::testing::TestWithParam<WeatherCase> {};

TEST_P(WeatherTest, StepsFireInOrder) {
  TourWorldScope world;
  CBenchmarkSession session;
  // A change followed by an update enters the next part, repeated until the case's part is
  // reached.
  for (int i = 0; i < GetParam().part; ++i) {
    session.RequestPartChange();
    session.UpdateScore(0);
  }
  world.log.clear();
  for (float z : GetParam().zs) session.StepWeatherSchedule(z);
  EXPECT_EQ(world.log, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Schedule, WeatherTest, ::testing::ValuesIn(kWeatherCases),
                         [](const ::testing::TestParamInfo<WeatherCase>& info) { return info.param.name; });

// --- the preload list ----------------------------------------------------------------------

using datagen::PreloadItem;

TEST(PreloadListTest, WriterOutputReadsBack) {
  // Three groups of {type, id} items are written, with the middle group empty, to check that an
  // empty group survives the round trip.
  const std::vector<std::vector<PreloadItem>> groups = {{{0, 0x10000}, {2, 0x30001}}, {}, {{1, 0x20000}}};
  const datagen::Bytes bytes = datagen::BuildPreloadList(groups);
  CBenchResPreloader preloader;
  // LoadFromMemory returns 1 on success and 0 on failure.
  ASSERT_EQ(preloader.LoadFromMemory(bytes.data(), bytes.size()), 1);
  ASSERT_EQ(preloader.GetGroups().size(), 3u);
  EXPECT_EQ(preloader.GetGroups()[0][1].id, 0x30001u);
  EXPECT_TRUE(preloader.GetGroups()[1].empty());
  EXPECT_EQ(preloader.GetGroups()[2][0].type, 1u);
}

struct MalformedList {
  const char* name;
  datagen::Bytes bytes;
  BOOL result;
  std::size_t groups;
};

void PrintTo(const MalformedList& c, std::ostream* os) {
  *os << c.name;
}

datagen::Bytes Words(std::initializer_list<DWORD> words) {
  datagen::Bytes out;
  for (DWORD w : words) datagen::AppendU32(out, w);
  return out;
}

// Each entry gives the bytes, the expected result and how many groups stay loaded afterwards.
const MalformedList kMalformed[] = {
    {"Empty", {}, 0, 0},
    {"ShortGroupCount", {1, 0}, 0, 0},
    {"HugeGroupCount", Words({0xFFFFFFFF}), 0, 0},
    {"GroupCountBeyondTheBytes", Words({3, 0, 0}), 0, 0},
    {"HugeItemCount", Words({1, 0x20000000}), 0, 0},
    {"ItemsCutShort", Words({2, 1, 0, 5, 2, 0, 1, 1}), 0, 1},
    {"TypesOutsideTheResourceTypesAreDropped", Words({1, 3, 7, 1, 0, 2, 0xFFFFFFFF, 3}), 1, 1},
    {"NoGroups", Words({0}), 1, 0},
};

class MalformedPreloadListTest : public ::testing::TestWithParam<MalformedList> {};

TEST_P(MalformedPreloadListTest, FailsWithoutReadingPastTheEnd) {
  CBenchResPreloader preloader;
  const MalformedList& c = GetParam();
  EXPECT_EQ(preloader.LoadFromMemory(c.bytes.data(), c.bytes.size()), c.result);
  EXPECT_EQ(preloader.GetGroups().size(), c.groups);
  for (const auto& group : preloader.GetGroups())
    for (const SPreloadItem& item : group) EXPECT_LT(item.type, 7u);
}

INSTANTIATE_TEST_SUITE_P(Lists, MalformedPreloadListTest, ::testing::ValuesIn(kMalformed),
                         [](const ::testing::TestParamInfo<MalformedList>& info) { return info.param.name; });

TEST(PreloadListTest, MissingFileIsAFailure) {
  CBenchResPreloader preloader;
  // Nothing loaded from a missing file, and Submit with no manager, both report 0.
  EXPECT_EQ(preloader.Load("/nonexistent/folder/re000000.bin"), 0);
  EXPECT_EQ(preloader.Submit(nullptr), 0);
}

TEST(PreloadListTest, FileOnDiskReadsLikeMemory) {
  const coretest::TempDir dir;
  const std::filesystem::path path = dir.Path("re000000.bin");
  const datagen::Bytes bytes = datagen::BuildPreloadList(datagen::DemoPreloadList());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  CBenchResPreloader preloader;
  EXPECT_EQ(preloader.Load(path.string().c_str()), 1);
  EXPECT_EQ(preloader.GetGroups().size(), datagen::DemoPreloadList().size());
}

// The fixture registers a creator for motion data, scripts two files and loads one group that
// requests both files as type 2.
class PreloadSubmitTest : public ::testing::Test {
 protected:
  PreloadSubmitTest() {
    manager.Create(&files, kResourceTypeCount);
    manager.RegisterCreator(kResourceMotionData, &creator);
    files.files[0x30001] = "walk";
    files.files[0x30002] = "idle";
    const datagen::Bytes bytes = datagen::BuildPreloadList({{{2, 0x30001}, {2, 0x30002}}});
    preloader.LoadFromMemory(bytes.data(), bytes.size());
  }
  // Held references are released in the destructor body, before any member is destroyed.
  ~PreloadSubmitTest() override { preloader.ReleaseAll(); }
  coretest::CScriptedFileManager files;
  coretest::CTextCreator creator;
  CResourceManager manager;
  CBenchResPreloader preloader;
};

// The preloader stays busy until the scripted file completions arrive. A second Submit finds both
// resources already held and opens no file.
TEST_F(PreloadSubmitTest, BusyUntilEveryRequestIsDoneAndASecondSubmitRequestsNothing) {
  EXPECT_EQ(preloader.Submit(&manager), 1);
  EXPECT_TRUE(preloader.IsBusy());
  files.CompleteAll();
  EXPECT_FALSE(preloader.IsBusy());
  EXPECT_EQ(preloader.GetHeld().size(), 2u);
  const int requests = files.requests;
  EXPECT_EQ(preloader.Submit(&manager), 1);
  EXPECT_EQ(files.requests, requests);
  EXPECT_FALSE(preloader.IsBusy());
  EXPECT_EQ(preloader.GetFailedCount(), 0u);
}

// The creator refuses the "bad" content, so only walk is held and one failure is counted.
TEST_F(PreloadSubmitTest, AfterAPartialFailureTheHeldResourceIsNotHeldTwice) {
  files.files[0x30002] = "bad";  // the creator refuses it
  preloader.Submit(&manager);
  files.CompleteAll();
  ASSERT_EQ(preloader.GetHeld().size(), 1u);
  C3DResource* walk = preloader.GetHeld()[0];
  // AddRef returns the new count, so subtracting one gives the count as it stood, and Release
  // undoes the probe.
  const LONG before = walk->AddRef() - 1;
  walk->Release();
  EXPECT_EQ(preloader.GetFailedCount(), 1u);
  // Resubmitting must leave walk's reference count unchanged rather than holding it a second time.
  preloader.Submit(&manager);  // requests both again
  files.CompleteAll();
  EXPECT_EQ(preloader.GetHeld().size(), 1u);
  EXPECT_EQ(preloader.GetFailedCount(), 1u) << "counted again for the new submission";
  const LONG after = walk->AddRef() - 1;
  walk->Release();
  EXPECT_EQ(after, before);
}

// One of the two requests completes, so the preloader is still busy. ReleaseAll cancels the rest,
// and completions arriving later add nothing and count no failure.
TEST_F(PreloadSubmitTest, ReleaseCancelsWhatIsPendingAndDropsTheReferences) {
  preloader.Submit(&manager);
  files.CompleteNext();
  EXPECT_TRUE(preloader.IsBusy());
  preloader.ReleaseAll();
  EXPECT_FALSE(preloader.IsBusy());
  EXPECT_TRUE(preloader.GetHeld().empty());
  files.CompleteAll();
  EXPECT_TRUE(preloader.GetHeld().empty());
  EXPECT_EQ(preloader.GetFailedCount(), 0u);
}

}  // namespace
