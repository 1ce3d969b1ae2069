// The particle pools' costs: 5,000 live particles of kinds 0, 1 and 2, two
// tracks each (an age-driven width and a moving position), in pages of the
// effect heap.
//  - BM_PoolUpdate: one pool update (age, lifetime, two tracks, texture
//    sequence) per particle, against a plain loop doing the same age,
//    lifetime and track arithmetic on a flat array in the same run.
//    Counters: pool_ns_per_particle, plain_ns_per_particle, ratio.
//  - BM_PoolQueue: culling and queueing every particle into a counting
//    engine (ns per particle).
//  - BM_PoolSpawn: one spawn (allocation, initialiser program, first
//    update) per particle, the pool emptied between rounds (ns per spawn).
// Drawing the queued billboards is measured by bench_effect_draw.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "effect/EffectCamera.h"
#include "effect/EffectHeap.h"
#include "effect/ParticlePool.h"
#include "tools/datagen/EffectCompiler.h"

namespace {

namespace fx = datagen::fx;
constexpr int kParticles = 5000;

class CCounter : public IEffectEngine {
 public:
  void QueueDraw(const SEffectDrawItem*, float, BYTE) override { ++count; }
  long long count = 0;
};

struct Pool {
  datagen::Bytes block;
  CBlockResolver resolver;
  CEffectHeap heap;
  CParticlePool pool;
  float fade = 1.0f;

  explicit Pool(DWORD kind) {
    fx::PoolSpec spec;
    spec.kind = kind;
    spec.particle.life = 1e6f;
    spec.pageFactorA = 16, spec.pageFactorB = 16;
    spec.program = {{0, static_cast<short>(kind == 2 ? 1 : 0)}, {1, static_cast<short>(kind == 2 ? 8 : 0)}};
    const DWORD age = psys::pool::kKinds[kind].frameState + psys::pool::kAgeInState;
    spec.tracks.push_back(fx::ExpressionTrack(4, 32, fx::Add(fx::Mul(fx::Field(age), 0.5f), 1.0f)));
    spec.tracks.push_back(fx::ExpressionTrack(4, kind == 2 ? 112 : 64, fx::Mul(fx::Field(age), 3.0f)));
    spec.sequence = fx::TextureSequenceRecord(1, 4.0f, {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 1, 0.5f}});
    fx::ParticleBlockWriter writer;
    const DWORD at = fx::AddPool(writer, spec);
    block = writer.Build();
    resolver = CBlockResolver(block.data(), static_cast<DWORD>(block.size()));
    heap.Create(0, 0, 0x1000000);
    pool.Attach(&resolver, at, &fade);
    pool.Bind(&heap);
    pool.Reset();
    int owner = 1;
    pool.Command(0, &owner);
  }
  ~Pool() { pool.Release(); }
  void Fill() {
    SSpawnContext context;
    for (int i = 0; i < kParticles; ++i) {
      context.point = {static_cast<float>(i % 100) * 0.1f, 0, static_cast<float>(i / 100) * 0.1f, 1};
      pool.Spawn(context, 0.0f);
    }
  }
};

void BM_PoolUpdate(benchmark::State& state) {
  Pool p(static_cast<DWORD>(state.range(0)));
  p.Fill();
  struct Flat {
    float age, life, width, y;
  };
  std::vector<Flat> flat(kParticles, Flat{0, 1e6f, 1, 0});
  double poolSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    p.pool.Update(0.016f);
    auto t1 = std::chrono::steady_clock::now();
    for (Flat& f : flat) {
      f.age += 0.016f;
      if (f.age * 1.000001f >= f.life) f.life = 0;
      f.width = f.age * 0.5f + 1.0f;
      f.y = f.age * 3.0f;
    }
    benchmark::DoNotOptimize(flat.data());
    auto t2 = std::chrono::steady_clock::now();
    poolSeconds += std::chrono::duration<double>(t1 - t0).count();
    plainSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations()) * kParticles;
  state.counters["pool_ns_per_particle"] = poolSeconds * 1e9 / n;
  state.counters["plain_ns_per_particle"] = plainSeconds * 1e9 / n;
  state.counters["ratio"] = plainSeconds > 0 ? poolSeconds / plainSeconds : 0;
}
BENCHMARK(BM_PoolUpdate)->Arg(0)->Arg(1)->Arg(2);

void BM_PoolQueue(benchmark::State& state) {
  Pool p(static_cast<DWORD>(state.range(0)));
  p.Fill();
  SEffectDrawContext context;
  CCounter counter;
  for (auto _ : state) p.pool.QueueDraw(&counter, &context);
  state.counters["ns_per_particle"] = benchmark::Counter(static_cast<double>(state.iterations()) * kParticles,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  benchmark::DoNotOptimize(counter.count);
}
BENCHMARK(BM_PoolQueue)->Arg(0)->Arg(1)->Arg(2);

void BM_PoolSpawn(benchmark::State& state) {
  Pool p(static_cast<DWORD>(state.range(0)));
  for (auto _ : state) {
    p.Fill();
    state.PauseTiming();
    p.pool.Reset();
    state.ResumeTiming();
  }
  state.counters["ns_per_spawn"] = benchmark::Counter(static_cast<double>(state.iterations()) * kParticles,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PoolSpawn)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
