// The statistical ocean's frame on the CPU: Advance (while the wind turns,
// so the tile's spectrum is recomputed every frame) and the CPU side of
// Draw (the tile range, the frustum tests and levels, the refill of the
// tile's vertex buffer and the per-tile draw records). The tile's Update
// alone and a memcpy of the refill's bytes run as references. The counter
// "draws" is the draw calls per frame (the tiles and the far grid).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ocean/DXLODStatisticalOcean.h"
#include "ocean/StatisticalOceanModel.h"
#include "render/Camera.h"

namespace {

CCamera ShipCamera() {
  CCamera camera;
  camera.SetEyeTarget(D3DXVECTOR4(5000, 600, 7000, 1), D3DXVECTOR4(5200, 450, 4000, 1));
  camera.SetClipRange(10, 200000);
  return camera;
}

void BM_AdvanceWithTurningWind(benchmark::State& state) {
  CStatisticalOceanModel model;
  if (!model.Create(50000.0f, 980.0f)) {
    state.SkipWithError("no tile");
    return;
  }
  float angle = 0;
  for (auto _ : state) {
    angle += 0.05f;
    model.Advance(1.0f / 30.0f, D3DXVECTOR4(900 * std::sin(angle), 0, 900 * std::cos(angle), 0));
    benchmark::DoNotOptimize(model.GetMaxWaveHeight());
  }
}
BENCHMARK(BM_AdvanceWithTurningWind);

void BM_TileUpdateAlone(benchmark::State& state) {
  CStatisticalOceanModel model;
  if (!model.Create(50000.0f, 980.0f)) {
    state.SkipWithError("no tile");
    return;
  }
  float t = 0;
  for (auto _ : state) {
    t += 1.0f / 30.0f;
    model.GetTile().Update(t);
    benchmark::DoNotOptimize(model.GetTile().GetVertices().data());
  }
}
BENCHMARK(BM_TileUpdateAlone);

void BM_DrawCpuSide(benchmark::State& state) {
  CStatisticalOceanModel model;
  if (!model.Create(50000.0f, 980.0f)) {
    state.SkipWithError("no tile");
    return;
  }
  model.Advance(0.5f, D3DXVECTOR4(900, 0, 400, 0));
  const CCamera camera = ShipCamera();
  std::vector<float> buffer(model.GetTile().GetVertices().size() * 6);
  SOceanTilePlan plan;
  size_t draws = 0;
  for (auto _ : state) {
    CCamera copy(camera);
    model.AnchorAt(copy.GetEye());
    copy.Translate(D3DXVECTOR4(-model.GetOrigin().x, 0, -model.GetOrigin().z, 0));
    FillWaterTileVertices(model.GetTile(), buffer.data());
    PlanOceanTiles(copy, 4.0f / 3.0f, 0.0f, model.GetTileSize(), model.GetMaxWaveHeight(), &plan);
    UINT primitives = 0;
    for (const SOceanTileDraw& t : plan.tiles)
      primitives += model.GetTile().GetDraw(t.level, t.levelX, t.levelZ).primitiveCount;
    benchmark::DoNotOptimize(primitives);
    draws = plan.tiles.size() + 1;
  }
  state.counters["draws"] = double(draws);
  state.counters["refill_bytes"] = double(buffer.size() * sizeof(float));
}
BENCHMARK(BM_DrawCpuSide);

void BM_RefillMemcpy(benchmark::State& state) {
  CStatisticalOceanModel model;
  if (!model.Create(50000.0f, 980.0f)) {
    state.SkipWithError("no tile");
    return;
  }
  const size_t bytes = model.GetTile().GetVertices().size() * 24;
  std::vector<char> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_RefillMemcpy);

}  // namespace
