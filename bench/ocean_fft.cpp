// The statistical ocean's hot path: one 64 x 64 water-tile update per FFT
// back end, split (by the tile's timer callback) into the spectrum step and
// the FFTs plus the vertex rebuild, against five raw FFTW 64 x 64 split
// transforms (what the kit back end does per choppy tile) in the same run;
// and HeightAt queries.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "ocean/ChoppyWaterTile.h"
#include "ocean/Fft.h"

namespace {

const D3DXVECTOR4 kWind(12.0f, 0.0f, 5.0f, 0.0f);

// The back end this machine chooses (the kit on x86).
void BM_ChoppyTileUpdate(benchmark::State& state) {
  CChoppyWaterTile tile;
  if (!tile.InitChoppy(64, 64, 2000.0f, 0, 2000.0f, 0, kWind, 9.81f, 2e-6f, 1.0f, 0.8f)) {
    state.SkipWithError("tile set-up failed");
    return;
  }
  double spectrum = 0, rest = 0;
  float t = 0.0f;
  for (auto _ : state) {
    tile.Update(t, [&](double s, double r) {
      spectrum += s;
      rest += r;
    });
    t += 1.0f / 60.0f;
  }
  state.counters["spectrum_us"] = benchmark::Counter(spectrum * 1e6 / static_cast<double>(state.iterations()));
  state.counters["fft_vertices_us"] = benchmark::Counter(rest * 1e6 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ChoppyTileUpdate);

// The back ends alone: five forward 64 x 64 transforms.
void BM_FiveTransforms(benchmark::State& state) {
  std::unique_ptr<CFft> fft(state.range(0) == 0 ? static_cast<CFft*>(new CIntelFft) : new CRadix2DitFft64);
  std::vector<std::vector<float>> grids(10, std::vector<float>(64 * 64));
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  for (auto& g : grids)
    for (float& v : g) v = d(rng);
  for (auto _ : state) {
    for (int i = 0; i < 5; ++i) fft->Forward2D(grids[2 * i].data(), grids[2 * i + 1].data(), 64, 64);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FiveTransforms)->Arg(0)->Arg(1)->ArgName("backend");

// The reference: the same five transforms issued straight to FFTW.
void BM_FiveTransformsRawFftw(benchmark::State& state) {
  std::vector<std::vector<float>> grids(10, std::vector<float>(64 * 64));
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  for (auto& g : grids)
    for (float& v : g) v = d(rng);
  fftwf_iodim dims[2] = {{64, 64, 64}, {64, 1, 1}};
  std::vector<fftwf_plan> plans;
  for (int i = 0; i < 5; ++i)
    plans.push_back(fftwf_plan_guru_split_dft(2, dims, 0, nullptr, grids[2 * i].data(), grids[2 * i + 1].data(),
                                              grids[2 * i].data(), grids[2 * i + 1].data(), FFTW_ESTIMATE));
  for (auto _ : state) {
    for (int i = 0; i < 5; ++i) fftwf_execute(plans[static_cast<std::size_t>(i)]);
    benchmark::ClobberMemory();
  }
  for (fftwf_plan p : plans) fftwf_destroy_plan(p);
}
BENCHMARK(BM_FiveTransformsRawFftw);

void BM_HeightAt(benchmark::State& state) {
  CChoppyWaterTile tile;
  tile.InitChoppy(64, 64, 2000.0f, 0, 2000.0f, 0, kWind, 9.81f, 2e-6f, 1.0f, 0.8f);
  tile.Update(3.0f);
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> d(-5000.0f, 5000.0f);
  std::vector<D3DXVECTOR4> points(1024);
  for (auto& p : points) p = D3DXVECTOR4(d(rng), 0, d(rng), 1);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tile.HeightAt(points[i++ & 1023]));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_HeightAt);

}  // namespace
