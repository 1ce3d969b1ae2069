// One frame of the second town walk's tour work (the session's score, the
// camera tour switch and the update of 209 controllers with their simulated
// characters), against the same loop over controllers with empty lists.
#include <benchmark/benchmark.h>

#include <memory>
#include <unordered_map>

#include "app/tour/TourTables.h"
#include "app/tour/tests/TourSimulator.h"

namespace {

class BenchCore : public ITourGameCore {
 public:
  ITourCharacter* GetMyCharacter() override { return FindCharacter(1); }
  ITourCharacter* FindCharacter(int id) override {
    auto it = characters.find(id);
    return it == characters.end() ? nullptr : it->second.get();
  }
  void ApplyFieldNotify(int) override {}
  D3DXVECTOR4 ComputeShotTarget(const D3DXVECTOR4&, const D3DXVECTOR4&, int) override { return {0, 1, 0, 0}; }
  void SetParameterFlag(DWORD, BOOL) override {}
  std::unordered_map<int, std::unique_ptr<toursim::SimCharacter>> characters;
};

// The field of part 2 with its 208 NPCs and the player, and the tour's
// controllers for them (compiled-in lists or none).
void BuildField(BenchCore& core, bool withLists) {
  CBenchmarkNPC& npc = GetBenchmarkNPC();
  npc.SetBuilders(withLists ? CompiledTourBuilders() : STourBuilders{});
  npc.Reset();
  for (int i = 0; i < 2; ++i) {
    npc.nextTourRequested = 1;
    npc.NextCameraTour();
  }
  core.characters.clear();
  core.characters[1] = std::make_unique<toursim::SimCharacter>(1, true, false, D3DXVECTOR4(32645, 0, 18605, 1), 0);
  npc.SetupTour(1);
  for (int i = 0; i < kPart2NpcRecords; ++i) {
    const SNpcPlacement& p = kPart2Placements[i];
    const int id = 0x01000000 + 101 + i;
    core.characters[id] =
        std::make_unique<toursim::SimCharacter>(id, false, false, D3DXVECTOR4(p.x, p.y, p.z, 1), p.direction);
    npc.SetupTour(id);
  }
}

void RunFrames(benchmark::State& state, bool withLists) {
  BenchCore core;
  const STourWorld saved = GetTourWorld();
  GetTourWorld() = STourWorld{&core, nullptr, nullptr};
  CBenchmarkSession& session = GetBenchmarkSession();
  CBenchmarkNPC& npc = GetBenchmarkNPC();
  constexpr float kDt = 1.0f / 60.0f;
  int frames = 0;
  BuildField(core, withLists);
  for (auto _ : state) {
    // Start the walk again before its list asks for the next part.
    if (++frames == 3000) {
      state.PauseTiming();
      BuildField(core, withLists);
      frames = 0;
      state.ResumeTiming();
    }
    session.UpdateScore(kDt);
    npc.NextCameraTour();
    npc.UpdateAll(kDt);
  }
  npc.Teardown();
  npc.SetBuilders(STourBuilders{});
  GetTourWorld() = saved;
}

void BM_TourFrame_CompiledLists(benchmark::State& state) {
  RunFrames(state, true);
}
void BM_TourFrame_EmptyLists(benchmark::State& state) {
  RunFrames(state, false);
}
BENCHMARK(BM_TourFrame_CompiledLists)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TourFrame_EmptyLists)->Unit(benchmark::kMicrosecond);

}  // namespace
