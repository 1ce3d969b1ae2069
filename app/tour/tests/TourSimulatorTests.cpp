// Whole cycles of the compiled-in tour in the headless simulator, at two
// frame rates and two serving orders.
#include <gtest/gtest.h>

#include <map>

#include "app/tour/tests/TourSimulator.h"
#include "tools/datagen/ShipModelWriter.h"

namespace {

struct CycleCase {
  float dt;
  std::uint32_t order;  // 0: list order, else the shuffle's seed
};

class TourCycleTest : public ::testing::TestWithParam<CycleCase> {};

// Each cycle runs once per test executable; the tests share what it saw.
const toursim::Observations& RunCycle(const CycleCase& c) {
  static std::map<std::pair<float, std::uint32_t>, toursim::Observations> runs;
  const auto key = std::make_pair(c.dt, c.order);
  auto it = runs.find(key);
  if (it == runs.end()) {
    toursim::TourSimulator sim(c.order);
    sim.RunCycle(c.dt, static_cast<int>(400.0f / c.dt));
    it = runs.emplace(key, sim.seen).first;
  }
  return it->second;
}

TEST_P(TourCycleTest, OneWholeCycle) {
  const CycleCase c = GetParam();
  const toursim::Observations& seen = RunCycle(c);
  for (const std::string& fault : seen.faults) ADD_FAILURE() << fault;

  // Each part asks for the next after its own list's time, plus a frame for
  // each break point and the frame the list started in.
  const float listTime[3] = {92.2f, 179.0f, 74.0f};
  ASSERT_EQ(seen.warpTimes.size(), 3u);
  for (int part = 0; part < 3; ++part) {
    SCOPED_TRACE(part);
    EXPECT_GE(seen.warpTimes[part], listTime[part] - 1e-3f);
    EXPECT_LE(seen.warpTimes[part], listTime[part] + 4 * c.dt + 1e-3f);
  }
  // The score of each part is its frames' share.
  for (int part = 0; part < 3; ++part) {
    const float expected = seen.scoreFrames[part] * 100.0f / (30.0f * CBenchmarkSession::kReferenceTime[part]);
    EXPECT_NEAR(seen.partScores[part], expected, expected * 1e-4f) << part;
  }
  // The weather of the voyage, in order.
  EXPECT_EQ(seen.weather, (std::vector<std::pair<int, int>>{{2, 15}, {4, 30}, {2, 15}, {0, 10}}));
  EXPECT_EQ(seen.nearTriggersLeft, 0);
  EXPECT_EQ(seen.finalWaves, 2);
  EXPECT_EQ(seen.npcControllers, (std::vector<int>{44, 74, 208}));
  EXPECT_EQ(seen.tour2Npc4Actions, 0);
  // The town's walkers find their routes on the mesh.
  EXPECT_GT(seen.routesFound, 40);
  EXPECT_EQ(seen.routesMissing, 0);
  // The enemy's first broadside finds its target in range.
  ASSERT_FALSE(seen.shotDistances.empty());
  EXPECT_LE(seen.shotDistances.front(), 56250.0f);
  // No two ships of the voyage come so close that the circles round their
  // hulls overlap, from the voyage's first frame to its fade-out.
  const toursim::Observations::Closest& closest = seen.closestShips;
  EXPECT_GE(closest.distance, 2.0f * datagen::kDemoShipRadius)
      << "ships " << closest.a << " and " << closest.b << " at " << closest.time << " s";
}

INSTANTIATE_TEST_SUITE_P(Rates, TourCycleTest,
                         ::testing::Values(CycleCase{1.0f / 30.0f, 0}, CycleCase{1.0f / 30.0f, 7},
                                           CycleCase{1.0f / 60.0f, 0}, CycleCase{1.0f / 60.0f, 7}),
                         [](const ::testing::TestParamInfo<CycleCase>& info) {
                           return std::string(info.param.dt > 0.02f ? "Dt30" : "Dt60") +
                                  (info.param.order ? "Shuffled" : "ListOrder");
                         });

TEST(TourCycleRatesTest, SixtyFramesASecondScoreTwiceThirty) {
  const toursim::Observations& at30 = RunCycle({1.0f / 30.0f, 0});
  const toursim::Observations& at60 = RunCycle({1.0f / 60.0f, 0});
  for (int part = 0; part < 3; ++part) {
    // Apart from the frames at the part's boundaries (start and fade-out).
    const float frame = 100.0f / (30.0f * CBenchmarkSession::kReferenceTime[part]);
    EXPECT_NEAR(at60.partScores[part], 2 * at30.partScores[part], 40 * frame) << part;
  }
}

}  // namespace
