// Particle expressions, envelopes and shapes: a typical set of track and
// spawner expressions evaluated from their compiled word streams (reported
// per node through items per second) against the same expressions written
// as C++ functions in the same run; envelope evaluation per particle; shape
// sampling per point.
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/ByteReader.h"
#include "core/Noise.h"
#include "core/Random.h"
#include "effect/EmitterShape.h"
#include "effect/ParticleEnvelope.h"
#include "effect/ParticleExpression.h"
#include "tools/datagen/EffectCompiler.h"

namespace fx = datagen::fx;

namespace {

// A particle record: 0 age, 4 life, 8 size, 16 velocity (4 floats).
constexpr DWORD kAge = 0, kLife = 4, kSize = 8, kVelocity = 16;

struct Particles {
  std::vector<std::vector<BYTE>> records;
  Particles() {
    for (int i = 0; i < 256; ++i) {
      std::vector<BYTE> r(32, 0);
      StoreF32(r.data() + kAge, 0.01f * static_cast<float>(i));
      StoreF32(r.data() + kLife, 3.0f);
      StoreF32(r.data() + kSize, 1.0f + 0.001f * static_cast<float>(i));
      for (int k = 0; k < 4; ++k) StoreF32(r.data() + kVelocity + 4 * k, 0.1f * static_cast<float>(k + i % 7));
      records.push_back(std::move(r));
    }
  }
};

// The typical expressions, each with its node count.
struct Expression {
  const char* name;
  fx::Scalar tree;
  int nodes;
};

std::vector<Expression> TypicalScalars() {
  using namespace fx;
  return {
      // Alpha over the normalised age: a four-key fade.
      {"fade", Linear(Div(Field(kAge), Field(kLife)), {{0, 0}, {0.1f, 1}, {0.7f, 0.8f}, {1, 0}}), 4},
      // Size wobble: noise of the age.
      {"wobble", Add(Mul(SignedNoise(Field(kAge), 2.0f, 3), 0.25f), Field(kSize)), 5},
      // Speed: length of the velocity, clamped.
      {"speed", Min(Length(VectorField(kVelocity)), 5.0f), 3},
      // Phase: the age wrapped by a period, picking one of three stages.
      {"stage",
       Select(Wrap(Field(kAge), 1.5f), std::vector<ScalarCase>{{0.5f, Constant(1)}, {1.0f, Constant(2)}}, Constant(3)),
       6},
  };
}

float FadeCpp(const float* p) {
  const float x = p[0] / p[1];
  static const float t[] = {0, 0.1f, 0.7f, 1}, y[] = {0, 1, 0.8f, 0};
  if (t[0] > x) return y[0];
  for (int i = 1; i < 4; ++i)
    if (x < t[i]) return y[i - 1] + (y[i] - y[i - 1]) * (x - t[i - 1]) / (t[i] - t[i - 1]);
  return y[3];
}
float WobbleCpp(const float* p) {
  return SignedFractalNoise1D(p[0] * 2.0f, 3) * 0.25f + p[2];
}
float SpeedCpp(const float* p) {
  return std::min(std::sqrt(p[4] * p[4] + p[5] * p[5] + p[6] * p[6]), 5.0f);
}
float StageCpp(const float* p) {
  const float x = psys::WrapPositive(p[0], 1.5f);
  return 0.5f > x ? 1.0f : 1.0f > x ? 2.0f : 3.0f;
}

void BM_ExpressionCompiled(benchmark::State& state) {
  InitNoiseTable1D();
  const Expression e = TypicalScalars()[static_cast<std::size_t>(state.range(0))];
  const fx::EncodedCode code = fx::EncodeNode(e.tree.node);
  Particles particles;
  std::size_t i = 0;
  for (auto _ : state) {
    auto& r = particles.records[i++ & 255];
    CExprCursor cursor(code.code.data(), static_cast<DWORD>(code.code.size()));
    benchmark::DoNotOptimize(EvalScalar(cursor, {{r.data(), 32}, nullptr}));
  }
  state.SetLabel(e.name);
  state.SetItemsProcessed(state.iterations() * e.nodes);  // nodes per second
}
BENCHMARK(BM_ExpressionCompiled)->DenseRange(0, 3);

void BM_ExpressionCpp(benchmark::State& state) {
  InitNoiseTable1D();
  const std::size_t which = static_cast<std::size_t>(state.range(0));
  const Expression e = TypicalScalars()[which];
  float (*const functions[])(const float*) = {FadeCpp, WobbleCpp, SpeedCpp, StageCpp};
  Particles particles;
  std::size_t i = 0;
  for (auto _ : state) {
    auto& r = particles.records[i++ & 255];
    float p[8];
    std::memcpy(p, r.data(), sizeof(p));
    benchmark::DoNotOptimize(functions[which](p));
  }
  state.SetLabel(e.name);
  state.SetItemsProcessed(state.iterations() * e.nodes);
}
BENCHMARK(BM_ExpressionCpp)->DenseRange(0, 3);

// A spawner's initial velocity: a random direction in a cone, scaled.
void BM_SpawnVelocityCompiled(benchmark::State& state) {
  using namespace fx;
  const Vector v =
      Scale(Normalize(Add(ConstVector(0, 1, 0, 0), MakeVector(Random(0, 0.3f), Constant(0), Random(0, 0.3f), 0))),
            Random(5, 1));
  const EncodedCode code = EncodeNode(v.node);
  D3DXVECTOR4 out;
  for (auto _ : state) {
    CExprCursor cursor(code.code.data(), static_cast<DWORD>(code.code.size()));
    EvalVector(cursor, {}, &out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_SpawnVelocityCompiled);

void BM_SpawnVelocityCpp(benchmark::State& state) {
  D3DXVECTOR4 out;
  for (auto _ : state) {
    const float x = 0.3f * (2 * RandomFloat() - 1), z = 0.3f * (2 * RandomFloat() - 1);
    const float len = std::sqrt(x * x + 1 + z * z);
    const float s = 5 + (2 * RandomFloat() - 1);
    out = D3DXVECTOR4(x / len * s, s / len, z / len * s, 0);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_SpawnVelocityCpp);

// One envelope value per particle (a four-point kind with an E release).
void BM_EnvelopePerParticle(benchmark::State& state) {
  fx::EnvelopeSpec e;
  e.kind = static_cast<DWORD>(state.range(0));
  e.t0 = 0;
  e.t1 = 0.5f;
  e.t2 = 1.5f;
  e.t3 = 2.0f;
  e.y0 = 0;
  e.y1 = 1;
  e.y2 = 0.2f;
  const datagen::Bytes record = fx::EnvelopeRecord(e);
  std::vector<float> outs(256, 0.0f);
  float x = 0;
  for (auto _ : state) {
    for (float& out : outs) EnvelopeValue(record.data(), &out, x, 1.0f / 60);
    x = x > 3 ? 0 : x + 1.0f / 60;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_EnvelopePerParticle)->Arg(3)->Arg(4)->Arg(11);

// Sampling points of a shape.
void BM_ShapeSample(benchmark::State& state) {
  const DWORD kind = static_cast<DWORD>(state.range(0));
  datagen::Bytes shape = fx::ShapeRecord(kind, {0.5f, 2, 0, 6.2831853f, 0, 3.1415926f});
  PrepareEmitterShape(shape.data(), static_cast<DWORD>(shape.size()));
  std::vector<D3DXVECTOR4> points(256);
  for (auto _ : state) {
    SampleShapePoints(shape.data(), static_cast<DWORD>(shape.size()), points.data(), 256);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_ShapeSample)->Arg(0)->Arg(1)->Arg(2)->Arg(4);

}  // namespace
