// Core maths and message texts: key-curve evaluation (linear scan and
// bisection), D3DX matrix products and vector transforms against a plain loop
// reference, and message formatting throughput.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/FormatMessageMap.h"
#include "core/KeyCurve.h"
#include "platform/d3dx9/D3DX9.h"
#include "tools/datagen/MessageTableWriter.h"

namespace {

// Keys sit at whole-number times 0 to keys-1, each with random x, y, z in [-100, 100] and w of 1;
// the fixed seed 1 makes every run build the same curve.
void BuildCurve(CKeyCurve& curve, int keys) {
  std::vector<float> times(static_cast<std::size_t>(keys));
  std::vector<D3DXVECTOR4> points(static_cast<std::size_t>(keys));
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> d(-100.0f, 100.0f);
  for (int i = 0; i < keys; ++i) {
    times[static_cast<std::size_t>(i)] = static_cast<float>(i);
    points[static_cast<std::size_t>(i)] = D3DXVECTOR4(d(rng), d(rng), d(rng), 1.0f);
  }
  curve.Build(static_cast<UINT>(keys), times.data(), points.data(), D3DXVECTOR4(0, 0, 0, 0));
}

// Evaluating a curve of N keys at times spread over it: below 8 keys the
// lookup scans, from 8 on it bisects.
void BM_KeyCurveEvaluate(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  CKeyCurve curve;
  BuildCurve(curve, keys);
  float t = 0.0f;
  // The evaluation time walks across the curve in steps of keys/997 and restarts at 0 once past
  // the last key's time. With 64 keys a step is about 0.064, so roughly 997 lookups make one sweep
  // and successive lookups land on different keys.
  const float step = static_cast<float>(keys) / 997.0f;
  D3DXVECTOR4 value;
  for (auto _ : state) {
    const SCurveKey* key = curve.FindKey(t);
    key->EvaluateKey(&value, t);
    benchmark::DoNotOptimize(value);
    t += step;
    if (t > static_cast<float>(keys)) t = 0.0f;
  }
  state.SetItemsProcessed(state.iterations());
}
// 7 and 8 sit on either side of the point where the lookup changes from scanning to bisecting, so
// the switch's cost shows directly.
BENCHMARK(BM_KeyCurveEvaluate)->Arg(4)->Arg(7)->Arg(8)->Arg(64)->Arg(1024);

// All 16 entries are drawn uniform in [-1, 1], row by row, so a given generator state always
// yields the same matrix.
D3DXMATRIX RandomMatrix(std::mt19937& rng) {
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  D3DXMATRIX m;
  for (auto& row : m.m)
    for (float& e : row) e = d(rng);
  return m;
}

void BM_MatrixMultiplyD3DX(benchmark::State& state) {
  // Seed 2 matches the plain loop below, so both benchmarks multiply the very same a and b.
  std::mt19937 rng(2);
  D3DXMATRIX a = RandomMatrix(rng), b = RandomMatrix(rng), out;
  for (auto _ : state) {
    D3DXMatrixMultiply(&out, &a, &b);
    benchmark::DoNotOptimize(out);
    // The inputs never change, so the result is clobbered each iteration to keep the compiler from
    // computing the product once and hoisting it out of the loop.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatrixMultiplyD3DX);

// Reference: the textbook triple loop.
void BM_MatrixMultiplyPlainLoop(benchmark::State& state) {
  std::mt19937 rng(2);
  D3DXMATRIX a = RandomMatrix(rng), b = RandomMatrix(rng), out;
  for (auto _ : state) {
    // out[r][c] sums a[r][k] * b[k][c], the product a then b that D3DXMatrixMultiply(&out, &a, &b)
    // forms.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k) sum += a.m[r][k] * b.m[k][c];
        out.m[r][c] = sum;
      }
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatrixMultiplyPlainLoop);

void BM_Vec4TransformD3DX(benchmark::State& state) {
  std::mt19937 rng(3);
  const D3DXMATRIX m = RandomMatrix(rng);
  // Seed 3 and the same 1024 copies of (1, 2, 3, 1) are used by the plain loop, so both transform
  // identical data.
  std::vector<D3DXVECTOR4> in(1024, D3DXVECTOR4(1, 2, 3, 1)), out(1024);
  for (auto _ : state) {
    for (std::size_t i = 0; i < in.size(); ++i) D3DXVec4Transform(&out[i], &in[i], &m);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_Vec4TransformD3DX);

void BM_Vec4TransformPlainLoop(benchmark::State& state) {
  std::mt19937 rng(3);
  const D3DXMATRIX m = RandomMatrix(rng);
  std::vector<D3DXVECTOR4> in(1024, D3DXVECTOR4(1, 2, 3, 1)), out(1024);
  for (auto _ : state) {
    for (std::size_t i = 0; i < in.size(); ++i) {
      const float v[4] = {in[i].x, in[i].y, in[i].z, in[i].w};
      float r[4];
      // Row vector times matrix: for v = (1, 2, 3, 1), r[c] = m[0][c] + 2*m[1][c] + 3*m[2][c] +
      // m[3][c].
      for (int c = 0; c < 4; ++c) r[c] = v[0] * m.m[0][c] + v[1] * m.m[1][c] + v[2] * m.m[2][c] + v[3] * m.m[3][c];
      out[i] = D3DXVECTOR4(r[0], r[1], r[2], r[3]);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_Vec4TransformPlainLoop);

// A typical score line: literals, two numbers with widths and a text.
void BM_FormatMessageText(benchmark::State& state) {
  using S = datagen::MessageSegment;
  datagen::MessageDef message;
  message.id = 1;
  message.segments = {S::Literal(u"Part "), S::Number(1, u"%2d"),       S::Literal(u": "),
                      S::Number(2, u"%6d"), S::Literal(u" frames on "), S::Text(1, u".")};
  // The six segments are built into table content and loaded from memory, so no file is read.
  const datagen::Bytes content = datagen::BuildMessageTableContent({message});
  CFormatMessageMap map;
  map.LoadFromMemory(content.data(), static_cast<DWORD>(content.size()));
  const CParamDigit part(2), frames(123456);
  const CParamString where(u"the open sea");
  // Each iteration formats the same three parameters in order; the returned text goes to
  // DoNotOptimize so the formatting cannot be dropped as unused.
  for (auto _ : state) benchmark::DoNotOptimize(map.Format(1, {&part, &frames, &where}));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatMessageText);

}  // namespace
