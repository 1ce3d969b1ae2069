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
//  - BM_PoolMotion: 5,000 particles moved by their motion integrator (gravity,
//    drag and a point attractor field, then the velocity frame orientation
//    operator), against a plain loop doing the same arithmetic on a flat
//    array in the same run. Counters as BM_PoolUpdate.
//  - BM_Trails: 200 ribbon trails of 16 points: the pool update and queue
//    (us per trail), and drawing them through the effect device on the
//    recording device against the same vertices in one strip call (us per
//    trail, ratio draw / single).
//  - BM_NoiseField: a turbulence field's value (fractal noise of three
//    inputs, three octaves) against FractalNoiseVectorND called directly on
//    the same inputs (ns per value, ratio).
// Drawing the queued billboards is measured by bench_effect_draw.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "core/ByteReader.h"
#include "core/Noise.h"
#include "effect/EffectCamera.h"
#include "effect/EffectDrawItems.h"
#include "effect/EffectHeap.h"
#include "effect/EffectSystem.h"
#include "effect/ParticleMotion.h"
#include "effect/ParticlePool.h"
#include "effect/ParticleSystem.h"
#include "effect/ParticleTrail.h"
#include "render/Camera.h"
#include "render/tests/ScriptedDirect3D.h"
#include "tools/datagen/EffectCompiler.h"
#include "tools/datagen/EffectWriter.h"

namespace {

namespace fx = datagen::fx;
constexpr int kParticles = 5000;

// Counts the queued draws and ignores what is in them.
class CCounter : public IEffectEngine {
 public:
  void QueueDraw(const SEffectDrawItem*, float, BYTE) override { ++count; }
  long long count = 0;
};

// Member order matters. The resolver points into block, and the pool uses the heap and resolver,
// so in reverse destruction the pool goes first and its Release still sees a live heap.
struct Pool {
  datagen::Bytes block;
  CBlockResolver resolver;
  CEffectHeap heap;
  CParticlePool pool;
  float fade = 1.0f;

  explicit Pool(DWORD kind) {
    fx::PoolSpec spec;
    spec.kind = kind;
    // A lifetime of 1e6 s keeps every particle alive through the timed loops.
    spec.particle.life = 1e6f;
    spec.pageFactorA = 16, spec.pageFactorB = 16;
    spec.program = {{0, static_cast<short>(kind == 2 ? 1 : 0)}, {1, static_cast<short>(kind == 2 ? 8 : 0)}};
    // The age field is the kind's frame-state offset plus kAgeInState.
    const DWORD age = psys::pool::kKinds[kind].frameState + psys::pool::kAgeInState;
    // The two tracks compute age × 0.5 + 1 and age × 3, which the flat loop in BM_PoolUpdate
    // repeats as width and y.
    spec.tracks.push_back(fx::ExpressionTrack(4, 32, fx::Add(fx::Mul(fx::Field(age), 0.5f), 1.0f)));
    spec.tracks.push_back(fx::ExpressionTrack(4, kind == 2 ? 112 : 64, fx::Mul(fx::Field(age), 3.0f)));
    spec.sequence = fx::TextureSequenceRecord(1, 4.0f, {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 1, 0.5f}});
    fx::ParticleBlockWriter writer;
    const DWORD at = fx::AddPool(writer, spec);
    block = writer.Build();
    // The resolver is built after Build, over the final bytes, so block must not be resized
    // afterwards.
    resolver = CBlockResolver(block.data(), static_cast<DWORD>(block.size()));
    heap.Create(0, 0, 0x1000000);
    // The pool is attached to its data, bound to the heap, reset, then given its owner command, in
    // that order.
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
      // Spawns a 100 × 50 grid spaced 0.1 apart. For example, i = 250 lands at (5.0, 0, 0.2).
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
  // Each flat entry mirrors one particle: age 0, life 1e6.
  std::vector<Flat> flat(kParticles, Flat{0, 1e6f, 1, 0});
  double poolSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    p.pool.Update(0.016f);
    auto t1 = std::chrono::steady_clock::now();
    for (Flat& f : flat) {
      f.age += 0.016f;
      // Mirrors a death check. With a life of 1e6 it never fires.
      if (f.age * 1.000001f >= f.life) f.life = 0;
      f.width = f.age * 0.5f + 1.0f;
      f.y = f.age * 3.0f;
    }
    benchmark::DoNotOptimize(flat.data());
    auto t2 = std::chrono::steady_clock::now();
    poolSeconds += std::chrono::duration<double>(t1 - t0).count();
    plainSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  // The divisor is iterations × 5000 particles.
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
  // kIsRate divides the count by the elapsed time, and kInvert flips it, giving seconds per
  // particle.
  state.counters["ns_per_particle"] = benchmark::Counter(static_cast<double>(state.iterations()) * kParticles,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  benchmark::DoNotOptimize(counter.count);
}
BENCHMARK(BM_PoolQueue)->Arg(0)->Arg(1)->Arg(2);

void BM_PoolSpawn(benchmark::State& state) {
  Pool p(static_cast<DWORD>(state.range(0)));
  for (auto _ : state) {
    p.Fill();
    // The Reset that empties the pool is kept out of the timing, so only the 5000 spawns are
    // measured.
    state.PauseTiming();
    p.pool.Reset();
    state.ResumeTiming();
  }
  state.counters["ns_per_spawn"] = benchmark::Counter(static_cast<double>(state.iterations()) * kParticles,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PoolSpawn)->Arg(0)->Arg(1)->Arg(2);

// --- Motion, trails and fields ---

namespace at_ = psys::attr;

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// An element over `block` behind the default base header (heap: the
// process's).
std::unique_ptr<CEffectParticle> LoadElement(const datagen::Bytes& block) {
  datagen::EffectElementSpec spec;
  spec.data = block;
  const datagen::Bytes data = datagen::ElementBytes(spec);
  auto e = std::make_unique<CEffectParticle>();
  if (e->Load(data.data(), static_cast<DWORD>(data.size())) != data.size()) return nullptr;
  return e;
}

// The process-wide effect heap for the benchmarks that run whole elements.
struct ProcessHeap {
  // own is set only when this object made the heap, so a heap that already existed is left alone
  // in the destructor.
  ProcessHeap() { own = !GetEffectHeap() && CreateEffectHeap(0, 0, 0x2000000); }
  ~ProcessHeap() {
    if (own) DestroyEffectHeap();
  }
  bool own = false;
};

void BM_PoolMotion(benchmark::State& state) {
  ProcessHeap heap;
  // The same constants drive the pool's spec and the plain loop, so both do the same arithmetic.
  constexpr float kGravity = 9.8f, kDrag = 0.1f, kRadius = 2.0f, kStrength = 5.0f;
  fx::ParticleBlockWriter writer;
  const DWORD field = fx::AddForceField(writer, fx::PointField({0, 0, 0, 1}, kRadius, kStrength));
  fx::PoolSpec spec;
  spec.particle.life = 1e6f;
  spec.pageFactorA = 16, spec.pageFactorB = 16;
  // Sim position is aliased to world position, so the integrator moves the drawn position.
  spec.aliases = {{at_::kSimPosition, at_::kWorldPosition}};
  spec.attributes = {at_::kVelocity, at_::kDrag, at_::kOrientation};
  spec.values = {{at_::kDrag, kDrag}};
  spec.program = {{0, 0}, {1, 0}, {2, 0}};
  // Gravity, drag and the field force are integrated first, then the orientation is built from the
  // velocity.
  spec.motion = std::make_shared<const fx::OpRecord>(fx::WithOrientation(
      fx::AlignRows(7, 2, 1, 0),
      fx::Integrate({fx::Gravity(0, -kGravity, 0), fx::PlainDrag(), fx::SourceForce(4, fx::FieldSource(0, field))})));
  fx::AddPool(writer, spec);
  auto element = LoadElement(writer.Build());
  if (!element) return state.SkipWithError("the block was refused");
  CParticlePool* pool = element->Pool(0);
  struct Flat {
    D3DXVECTOR4 p, v, rows[3];
  };
  std::vector<Flat> flat;
  SSpawnContext context;
  for (int i = 0; i < kParticles; ++i) {
    // The grid is centred at the origin: x runs from -5 to 4.9 and z from -2.5 to 2.4, at y = 1.
    context.point = {static_cast<float>(i % 100) * 0.1f - 5.0f, 1.0f, static_cast<float>(i / 100) * 0.1f - 2.5f, 1};
    context.velocity = {0.5f, 2.0f + static_cast<float>(i % 7) * 0.1f, 0.3f, 0};
    pool->Spawn(context, 0.0f);
    flat.push_back({context.point, context.velocity, {}});
  }
  // Every one of the 5000 spawns must have taken, or the comparison would be uneven.
  if (pool->LiveCount() != static_cast<DWORD>(kParticles)) return state.SkipWithError("the pool took too few");
  double poolSeconds = 0, plainSeconds = 0;
  const float dt = 0.016f;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    pool->Update(dt);
    auto t1 = std::chrono::steady_clock::now();
    for (Flat& f : flat) {
      // Gravity, drag, the attractor, then velocity and position.
      D3DXVECTOR4 force(0, -kGravity, 0, 0);
      // Drag is kDrag times the velocity, against the motion.
      force -= f.v * kDrag;
      const D3DXVECTOR4 d(-f.p.x, -f.p.y, -f.p.z, 0);
      // Clamping r to kRadius gives a linear pull inside 2 units, with d × 5 / 8. Outside it falls
      // as 1 / r², so at r = 4 the magnitude is 5 / 16.
      const float r = std::max(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), kRadius);
      force += d * (kStrength / (r * r * r));
      f.v += force * dt;
      f.p += f.v * dt;
      // The velocity frame.
      const float l = std::sqrt(f.v.x * f.v.x + f.v.y * f.v.y + f.v.z * f.v.z);
      const D3DXVECTOR4 z(f.v.x / l, f.v.y / l, f.v.z / l, 0);
      // (z.z, 0, -z.x) is horizontal and its dot product with z is zero, so after normalising it
      // is the frame's x axis.
      D3DXVECTOR4 x(z.z, 0, -z.x, 0);
      const float lx = std::sqrt(x.x * x.x + x.z * x.z);
      x = D3DXVECTOR4(x.x / lx, 0, x.z / lx, 0);
      f.rows[2] = z, f.rows[0] = x;
      // Row 1 is z × x, which completes the frame.
      f.rows[1] = D3DXVECTOR4(z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x, 0);
    }
    benchmark::DoNotOptimize(flat.data());
    auto t2 = std::chrono::steady_clock::now();
    poolSeconds += Seconds(t0, t1);
    plainSeconds += Seconds(t1, t2);
  }
  const double n = static_cast<double>(state.iterations()) * kParticles;
  state.counters["pool_ns_per_particle"] = poolSeconds * 1e9 / n;
  state.counters["plain_ns_per_particle"] = plainSeconds * 1e9 / n;
  state.counters["ratio"] = plainSeconds > 0 ? poolSeconds / plainSeconds : 0;
}
BENCHMARK(BM_PoolMotion);

// Keeps the queued item pointers so they can be drawn after queueing.
class CCollect : public IEffectEngine {
 public:
  void QueueDraw(const SEffectDrawItem* item, float, BYTE) override { items.push_back(item); }
  std::vector<const SEffectDrawItem*> items;
};

void BM_Trails(benchmark::State& state) {
  constexpr int kTrails = 200;
  constexpr WORD kPoints = 16;
  // The scripted Direct3D with one capable adapter gives a recording device, so draw calls are
  // recorded rather than rasterised.
  rtest::ScriptedDirect3D direct3D;
  direct3D.adapters = {rtest::CapableAdapter()};
  rtest::ScriptedDevice device{&direct3D};
  DWORD error = 0;
  device.Create(nullptr, nullptr, nullptr, &error);
  d3d9::RecordingDevice* recorder = direct3D.LastDevice();
  if (!recorder) return state.SkipWithError("no recording device");
  CCamera camera;
  camera.SetPerspective(0.7853982f, 1.0f, 1.0f, 1000.0f);
  camera.SetEyeTarget({0, 0, 60, 1}, {0, 0, 0, 1});
  device.SetCamera(&camera);
  {
    CEffectSystem system;
    if (!system.Create(&device, 4096, 4, 4)) return state.SkipWithError("no effect system");
    // The trail drawers are registered before the element is loaded and drawn.
    RegisterTrailDrawers();
    // Refreshing the camera from the device makes GetContext reflect the camera set above.
    system.GetCamera().Refresh(&device);
    fx::PoolSpec spec;
    spec.kind = 6;
    spec.flags = 0;
    spec.particle.life = 1e6f;
    spec.pageFactorA = 16, spec.pageFactorB = 16;
    spec.trail.pointCount = kPoints;
    spec.trail.spacing = 0.05f;
    spec.trail.width = 0.4f;
    spec.program = {{0, 5}, {1, 0}, {16, 1}};
    fx::ParticleBlockWriter writer;
    fx::AddPool(writer, spec);
    auto element = LoadElement(writer.Build());
    if (!element) return state.SkipWithError("the block was refused");
    CParticlePool* pool = element->Pool(0);
    std::vector<BYTE*> trails;
    SSpawnContext context;
    for (int i = 0; i < kTrails; ++i) {
      context.point = {static_cast<float>(i % 20) * 2.0f - 20.0f, static_cast<float>(i / 20) * 2.0f - 10.0f, 0, 1};
      // Spawn returns the particle's record, which is kept so move() can write the head position.
      trails.push_back(pool->Spawn(context, 0.0f));
    }
    // Heads circling: every trail fills its ring before the timing starts.
    float time = 0;
    // Each head circles at radius 1 around its grid point, advancing 3 radians per simulated
    // second with 1/60 s per call.
    const auto move = [&] {
      time += 1.0f / 60;
      for (int i = 0; i < kTrails; ++i) {
        BYTE* p = trails[static_cast<size_t>(i)];
        StoreF32(p + psys::trail::kRibbonHeadOffset, static_cast<float>(i % 20) * 2.0f - 20.0f + std::cos(time * 3));
        StoreF32(p + psys::trail::kRibbonHeadOffset + 4,
                 static_cast<float>(i / 20) * 2.0f - 10.0f + std::sin(time * 3));
      }
    };
    // Runs 120 steps of 1/60 s, two simulated seconds, before timing starts.
    for (int k = 0; k < 120; ++k) {
      move();
      pool->Update(1.0f / 60);
    }
    CEffectDevice& effects = system.GetEffectDevice();
    const SEffectDrawContext& view = system.GetCamera().GetContext();
    // The same ribbons' vertices as one strip (degenerate joins between
    // trails), drawn with one call.
    std::vector<SEffectVertex> strip;
    double updateSeconds = 0, drawSeconds = 0, singleSeconds = 0;
    for (auto _ : state) {
      move();
      // A fresh collector each iteration holds only this frame's items.
      CCollect collect;
      auto t0 = std::chrono::steady_clock::now();
      pool->Update(1.0f / 60);
      pool->QueueDraw(&collect, &view);
      auto t1 = std::chrono::steady_clock::now();
      // If BeginDraw fails nothing is drawn, but the interval is still counted.
      if (effects.BeginDraw(view)) {
        for (const SEffectDrawItem* item : collect.items) effects.DrawItem(*item);
        effects.EndDraw();
      }
      auto t2 = std::chrono::steady_clock::now();
      strip.clear();
      for (BYTE* p : trails) {
        for (DWORD i = 0; i < kPoints; ++i) {
          // Each ribbon point holds two edge positions, at offsets 0 and 16, plus a colour.
          const BYTE* point = p + psys::trail::kRibbonPointsOffset + psys::trail::kRibbonPointSize * i;
          const DWORD colour = LoadLeU32(point + psys::trail::kRibbonPointColour);
          const auto u = static_cast<float>(i);
          const SEffectVertex a{LoadLeF32(point), LoadLeF32(point + 4), LoadLeF32(point + 8), colour, u, 1.0f};
          const SEffectVertex b{LoadLeF32(point + 16), LoadLeF32(point + 20), LoadLeF32(point + 24), colour, u, 0.0f};
          // The first point is doubled here and the last vertex is repeated below. Each trail
          // gives 2 × 16 + 2 = 34 vertices, so 200 trails make 6800.
          if (i == 0) strip.push_back(a);  // a degenerate join from the trail before
          strip.push_back(a);
          strip.push_back(b);
        }
        strip.push_back(strip.back());
      }
      recorder->SetFVF(CEffectDevice::kFVF);
      // A strip of n vertices draws n − 2 triangles, 6798 here.
      recorder->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, static_cast<UINT>(strip.size() - 2), strip.data(),
                                sizeof(SEffectVertex));
      auto t3 = std::chrono::steady_clock::now();
      // Clearing the recorded calls after t3 keeps the recording from growing, and this is
      // untimed.
      recorder->ClearCalls();
      updateSeconds += Seconds(t0, t1);
      drawSeconds += Seconds(t1, t2);
      singleSeconds += Seconds(t2, t3);
    }
    const double n = static_cast<double>(state.iterations()) * kTrails;
    state.counters["update_queue_us_per_trail"] = updateSeconds * 1e6 / n;
    state.counters["draw_us_per_trail"] = drawSeconds * 1e6 / n;
    state.counters["single_us_per_trail"] = singleSeconds * 1e6 / n;
    state.counters["ratio"] = singleSeconds > 0 ? drawSeconds / singleSeconds : 0;
  }
  // The camera is detached before the device is closed.
  device.SetCamera(nullptr);
  device.Close();
}
BENCHMARK(BM_Trails);

void BM_NoiseField(benchmark::State& state) {
  constexpr float kAmplitude = 2.0f, kScale = 0.3f;
  constexpr DWORD kOctaves = 3;
  fx::ParticleBlockWriter writer;
  const DWORD field = fx::AddForceField(writer, fx::NoiseField(7, kAmplitude, 0.0f, kScale, kOctaves, 7));
  datagen::Bytes block = writer.Build();
  CBlockResolver resolver(block.data(), static_cast<DWORD>(block.size()));
  const SFieldEnv env{block.data(), static_cast<DWORD>(block.size()), &resolver};
  // The field is reset before any value is read.
  ResetForceField(env, field);
  std::vector<D3DXVECTOR4> points;
  // The points form a 50 × 10 × 10 grid with spacings 0.37, 0.53 and 0.71. For example, i = 4999
  // lands at (18.13, 4.77, 6.39).
  for (int i = 0; i < kParticles; ++i)
    points.emplace_back(static_cast<float>(i % 50) * 0.37f, static_cast<float>(i / 50 % 10) * 0.53f,
                        static_cast<float>(i / 500) * 0.71f, 1.0f);
  D3DXVECTOR4 sum(0, 0, 0, 0);
  double fieldSeconds = 0, directSeconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (const D3DXVECTOR4& p : points) {
      D3DXVECTOR4 v;
      ForceFieldValue(env, field, p, &v);
      sum += v;
    }
    auto t1 = std::chrono::steady_clock::now();
    for (const D3DXVECTOR4& p : points) {
      D3DXVECTOR4 v;
      // The direct path applies kScale to the inputs itself and uses the same amplitude and octave
      // count as the field, in three dimensions.
      FractalNoiseVectorND(&v, D3DXVECTOR4(kScale * p.x, kScale * p.y, kScale * p.z, 0), kAmplitude, kOctaves, 3);
      sum += v;
    }
    auto t2 = std::chrono::steady_clock::now();
    fieldSeconds += Seconds(t0, t1);
    directSeconds += Seconds(t1, t2);
  }
  // One sum over both loops keeps both sets of values from being optimised away.
  benchmark::DoNotOptimize(sum);
  const double n = static_cast<double>(state.iterations()) * kParticles;
  state.counters["field_ns_per_value"] = fieldSeconds * 1e9 / n;
  state.counters["direct_ns_per_value"] = directSeconds * 1e9 / n;
  state.counters["ratio"] = directSeconds > 0 ? fieldSeconds / directSeconds : 0;
}
BENCHMARK(BM_NoiseField);

}  // namespace
