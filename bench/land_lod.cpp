// LOD terrain: level selection, per-frame preparation and vertex and index
// output for a 3 x 3 window of 64 x 64-patch cells at maxlod 3 along a
// scripted eye path, against emitting the same patches at fixed levels
// without refinement. Counter: output vertices per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/WinMemFile.h"
#include "land/LODMapLoader.h"
#include "tools/datagen/LODTerrainWriter.h"

namespace {

// Hands the loader no landmark sources: both the model set and the texture set come back null.
class NoLandmarks : public ILODLandmarkSources {
 public:
  CLODModelSet* Models() override { return nullptr; }
  CLODPartSet* Textures() override { return nullptr; }
};

// Nine cells share one parameter block and one vertex pool. The two output vectors are sized 65536
// vertices and 90000 indices, and Output starts its free counters at exactly these sizes, so the
// two places must change together.
struct Window {
  SLODTerrainParams params;
  STerrainVertexPool pool;
  CLODMapLoader loader;
  NoLandmarks sources;
  std::unique_ptr<CQSLODMap> cells[9];
  std::vector<SLODOutputVertex> vertices = std::vector<SLODOutputVertex>(65536);
  std::vector<WORD> indices = std::vector<WORD>(90000);

  Window() {
    params.maxlod = 3;
    params.SetFarDistance(20000.0f);
    pool.Create(kTerrainPoolCapacity);
    loader.cornerGrid = FALSE;
    loader.SetHeader(64, 64, 10.0f, 10.0f, &sources);  // 1000-unit patches
    const datagen::Bytes record = datagen::BuildLODCellRecord(datagen::SyntheticIslandCell(64, 3000.0f));
    for (int i = 0; i < 9; ++i) {
      cells[i] = std::make_unique<CQSLODMap>(&params, nullptr);
      CWinMemFile file(record.data(), static_cast<DWORD>(record.size()));
      // The offset comes from the cell's index: i = 0 gives {-1, -1}, i = 4 gives {0, 0} and i = 8
      // gives {1, 1}. Column i % 3 and row i / 3 match at(c, r)'s r * 3 + c.
      const int local[2] = {i % 3 - 1, i / 3 - 1};
      loader.Load(nullptr, cells[i].get(), &file, local);
    }
    // Outside the 3 x 3 grid this returns null, so edge cells get null neighbours; for example,
    // at(-1, 0) is null for the left column.
    auto at = [&](int c, int r) { return c >= 0 && c < 3 && r >= 0 && r < 3 ? cells[r * 3 + c].get() : nullptr; };
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        at(c, r)->LinkNeighbourCells(at(c - 1, r - 1), at(c, r - 1), at(c + 1, r - 1), at(c - 1, r), at(c + 1, r),
                                     at(c - 1, r + 1), at(c, r + 1), at(c + 1, r + 1));
    // Everything in view.
    const CCustomMatrix44 all(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
    for (auto& c : cells) c->UpdateVisibility(all);
  }
  // The scripted eye: a loop over the centre cell.
  static void Eye(int frame, float eye[3]) {
    // The angle grows 0.01 radians per frame, so one lap takes about 628 frames. Frame 0 is
    // (52000, 500, 32000), on a radius-20000 circle at height 500.
    const float a = frame * 0.01f;
    eye[0] = 32000.0f + 20000.0f * std::cos(a);
    eye[1] = 500.0f;
    eye[2] = 32000.0f + 20000.0f * std::sin(a);
  }
  DWORD Output(const float eye[3]) {
    // The free counts start at the output vectors' full sizes for each frame.
    DWORD vCount = 0, iCount = 0, freeV = 65536, freeI = 90000;
    // Every cell is prepared before any cell appends its base.
    for (auto& c : cells) c->PrepareDraw(pool, eye);
    for (auto& c : cells)
      c->renderer->AppendBase(7, pool, vertices.data(), &vCount, indices.data(), &iCount, &freeV, &freeI);
    // Only the vertex count is returned; it feeds the vertices/s counter.
    return vCount;
  }
};

// The eye moves every iteration, so each frame runs UpdateLOD against a new position before
// output. kIsRate divides the summed vertex count by the elapsed time.
void BM_LODUpdateAndOutput(benchmark::State& state) {
  Window w;
  int frame = 0;
  std::int64_t written = 0;
  for (auto _ : state) {
    float eye[3];
    Window::Eye(frame++, eye);
    for (auto& c : w.cells) c->UpdateLOD(eye, w.pool);
    written += w.Output(eye);
  }
  state.counters["vertices/s"] = benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LODUpdateAndOutput);

void BM_LODFixedLevelsOutput(benchmark::State& state) {
  Window w;
  float eye[3];
  Window::Eye(0, eye);
  // UpdateLOD runs four times at the frame-0 eye before timing starts. The timed loop never calls
  // it again, so each iteration emits the same levels.
  for (int i = 0; i < 4; ++i)
    for (auto& c : w.cells) c->UpdateLOD(eye, w.pool);
  std::int64_t written = 0;
  for (auto _ : state) written += w.Output(eye);
  state.counters["vertices/s"] = benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LODFixedLevelsOutput);

}  // namespace
