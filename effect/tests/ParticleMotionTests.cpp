// Particle motion on blocks written by the effect compiler: the integrator
// and its force terms, vector sources (fields and the global providers),
// force fields with their weights and falloffs, orientation operators and
// torque terms, the after-update hook, the colour functions, the checks
// that refuse malformed operator and field records, and operator lists the
// run time walks no further than the checks allow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/ByteReader.h"
#include "core/MathUtil.h"
#include "core/Noise.h"
#include "effect/EffectHeap.h"
#include "effect/ParticleBytes.h"
#include "effect/ParticleColour.h"
#include "effect/ParticleMotion.h"
#include "effect/ParticleSystem.h"
#include "effect/tests/ParticleFixtures.h"
#include "tools/datagen/EffectCompiler.h"

namespace fx = datagen::fx;
namespace pl = psys::pool;
namespace at_ = psys::attr;
using datagen::Bytes;

namespace particle_motion_tests {
namespace {

class ParticleMotionTest : public particle_fixtures::HeapTest {
 protected:
  void TearDown() override {
    for (int i = 0; i < kEffectVectorProviderCount; ++i) SetEffectVectorProvider(i, nullptr);
  }
};

using MotionOf = std::function<fx::OpRecord(const std::vector<DWORD>& fields)>;

// One pool of billboards carrying every attribute the operators read, one
// particle in it, and the pool's motion integrator; the fields are placed
// (and listed) first so that the motion can name them.
struct Rig {
  std::unique_ptr<CEffectParticle> element;
  CParticlePool* pool = nullptr;
  BYTE* p = nullptr;
  DWORD motion = 0;
  std::vector<DWORD> fields;

  static Bytes Build(const MotionOf& motion, const std::vector<fx::FieldSpec>& fieldSpecs,
                     std::vector<DWORD>* fieldsOut = nullptr) {
    fx::ParticleBlockWriter w;
    std::vector<DWORD> fields;
    for (const fx::FieldSpec& f : fieldSpecs) fields.push_back(fx::AddForceField(w, f));
    fx::PoolSpec spec;
    spec.flags = 0;
    spec.particle.life = 100.0f;
    spec.attributes = {at_::kSimPosition,
                       at_::kVelocity,
                       at_::kSpin,
                       at_::kMass,
                       at_::kDrag,
                       at_::kTurning,
                       at_::kSpawnContext,
                       at_::kPivot,
                       at_::kInertia,
                       at_::kOrientation,
                       at_::kInverseOrientation,
                       at_::kEmissionMatrix,
                       at_::kLocalFrame,
                       at_::kWorldMatrix};
    if (motion) spec.motion = std::make_shared<const fx::OpRecord>(motion(fields));
    fx::AddPool(w, spec);
    if (fieldsOut) *fieldsOut = fields;
    return w.Build();
  }

  bool Make(const MotionOf& motionOf, const std::vector<fx::FieldSpec>& fieldSpecs = {}) {
    element = particle_fixtures::LoadElement(Build(motionOf, fieldSpecs, &fields));
    if (!element) return false;
    pool = element->Pool(0);
    p = pool->Spawn(SSpawnContext{}, 0.0f);
    if (!p) return false;
    const BYTE* rec = pool->Record();
    motion = static_cast<DWORD>(static_cast<std::int32_t>(LoadLeU32(rec + pl::kMotionOffset)) +
                                static_cast<std::int32_t>(rec - element->Block()));
    Set(at_::kMass, 1.0f);
    SetMatrix(at_::kOrientation, Identity());
    SetMatrix(at_::kInverseOrientation, Identity());
    SetMatrix(at_::kEmissionMatrix, Identity());
    SetMatrix(at_::kLocalFrame, Identity());
    SetMatrix(at_::kWorldMatrix, Identity());
    SetVec(at_::kSimPosition, {0, 0, 0, 1});
    return true;
  }

  static D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
  }
  void Set(int index, float v) const { StoreF32(p + pool->Attribute(index), v); }
  void SetVec(int index, const D3DXVECTOR4& v) const {
    for (int i = 0; i < 4; ++i) StoreF32(p + pool->Attribute(index) + 4 * i, (&v.x)[i]);
  }
  D3DXVECTOR4 Vec(int index) const { return psys::LoadVector(p + pool->Attribute(index)); }
  void SetMatrix(int index, const D3DXMATRIX& m) const { psys::StoreMatrix(p + pool->Attribute(index), m); }
  D3DXMATRIX Matrix(int index) const { return psys::LoadMatrix(p + pool->Attribute(index)); }
  SMotionTarget Target() const {
    static EffectVectorProvider providers[kEffectVectorProviderCount];
    for (int i = 0; i < kEffectVectorProviderCount; ++i) providers[i] = GetEffectVectorProvider(i);
    return {pool, p, providers};
  }
  void Step(float dt) const { ApplyUpdater(Target(), motion, dt); }
  SFieldEnv Env() const { return element->FieldEnv(); }
  D3DXVECTOR4 Field(DWORD i, const D3DXVECTOR4& point) const {
    D3DXVECTOR4 v;
    ForceFieldValue(Env(), fields[i], point, &v);
    return v;
  }
};

void ExpectVec(const D3DXVECTOR4& v, float x, float y, float z, float tolerance = 1e-5f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

// --- Integration and force terms ---

TEST_F(ParticleMotionTest, IntegrationTable) {
  struct Case {
    const char* what;
    std::function<fx::OpRecord()> term;
    float mass, drag, dt;
    float vx;  // velocity after one step from (2, 0, 0)
  };
  const Case cases[] = {
      {"no step", [] { return fx::Gravity(0, -10, 0); }, 1, 1, 1e-6f, 2.0f},
      {"implicit drag halves", [] { return fx::ImplicitDrag(); }, 1, 1, 1, 1.0f},
      {"explicit drag removes", [] { return fx::PlainDrag(); }, 1, 1, 1, 0.0f},
      {"implicit drag without mass", [] { return fx::ImplicitDrag(); }, 0, 1, 1, 2.0f},
      {"implicit drag without drag", [] { return fx::ImplicitDrag(); }, 1, 0, 1, 2.0f},
      {"quadratic drag without mass", [] { return fx::QuadraticDrag(0.0f); }, 0, 1, 1, 2.0f},
      // q = c (|v| + w) = 3, c' = m q / (w m + dt q) = 0.75.
      {"quadratic drag", [] { return fx::QuadraticDrag(1.0f); }, 1, 1, 1, 0.5f},
      {"drag toward without drag", [] { return fx::QuadraticDragToward(1.0f, fx::ProviderSource(13, 1)); }, 1, 0, 1,
       2.0f},
      {"axis drag without mass", [] { return fx::AxisDrag(1, 1, 1); }, 0, 1, 1, 2.0f},
      {"axis drag", [] { return fx::AxisDrag(1, 1, 1); }, 1, 1, 1, 1.0f},
      {"turning force without mass", [] { return fx::SourceForce(7, fx::ProviderSource(13, 1)); }, 0, 1, 1, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    ASSERT_TRUE(r.Make([&](const std::vector<DWORD>&) { return fx::Integrate({c.term()}); }));
    r.Set(at_::kMass, c.mass);
    r.Set(at_::kDrag, c.drag);
    r.SetVec(at_::kVelocity, {2, 0, 0, 0});
    r.Step(c.dt);
    const D3DXVECTOR4 v = r.Vec(at_::kVelocity);
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    EXPECT_NEAR(v.x, c.vx, 1e-5f);
    // The new velocity moves the position (none without a step).
    EXPECT_NEAR(r.Vec(at_::kSimPosition).x, c.dt > 1e-6f ? c.vx * c.dt : 0.0f, 1e-5f);
  }
}

TEST_F(ParticleMotionTest, GravityWindAndTurbulenceThroughThePool) {
  static D3DXVECTOR4 s_wind;
  s_wind = {3, 0, 0, 0};
  SetEffectVectorProvider(kEffectWindProvider, [](D3DXVECTOR4* out, const D3DXVECTOR4&) { *out = s_wind; });
  Rig r;
  ASSERT_TRUE(r.Make([](const std::vector<DWORD>&) {
    return fx::WithWorldPosition(
        5, fx::Integrate({fx::Gravity(0, -10, 0), fx::SourceForce(3, fx::ProviderSource(13, kEffectWindProvider))}));
  }));
  r.Set(at_::kDrag, 1.0f);
  // Through the pool's update: gravity pulls down, the wind pushes along x,
  // and the world position follows the simulated one.
  for (int i = 0; i < 100; ++i) r.pool->Update(0.01f);
  const D3DXVECTOR4 v = r.Vec(at_::kVelocity);
  EXPECT_LT(v.y, -5.0f);
  EXPECT_GT(v.x, 1.5f);
  EXPECT_LT(v.x, 3.0f);
  const D3DXVECTOR4 x = r.Vec(at_::kSimPosition), world = r.Vec(at_::kWorldPosition);
  ExpectVec(world, x.x, x.y, x.z);
  // Two particles under the same turbulence wander apart.
  Rig t;
  ASSERT_TRUE(t.Make([](const std::vector<DWORD>&) { return fx::Integrate({fx::TurbulenceForce(0.5f, 2.0f, 4.0f)}); }));
  BYTE* second = t.pool->Spawn(SSpawnContext{}, 0.0f);
  ASSERT_NE(second, nullptr);
  StoreF32(second + t.pool->Attribute(at_::kMass), 1.0f);
  for (int i = 0; i < 30; ++i) t.pool->Update(0.05f);
  const D3DXVECTOR4 a = t.Vec(at_::kVelocity), b = psys::LoadVector(second + t.pool->Attribute(at_::kVelocity));
  EXPECT_GT(std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z), 1e-3f);
}

TEST_F(ParticleMotionTest, ProviderSlotIsTakenAtPreparation) {
  Rig r;
  ASSERT_TRUE(r.Make([](const std::vector<DWORD>&) { return fx::MoveBySource(fx::ProviderSource(13, 0)); }));
  // Installed after the pool was prepared: the record still has the zero
  // provider.
  SetEffectVectorProvider(0, [](D3DXVECTOR4* out, const D3DXVECTOR4& p) { *out = D3DXVECTOR4(1, 2, 3, 0) + p; });
  r.SetVec(at_::kWorldPosition, {10, 0, 0, 1});
  r.pool->Update(0.5f);
  ExpectVec(r.Vec(at_::kSimPosition), 0, 0, 0);
  r.element->Reset();
  r.p = r.pool->Spawn(SSpawnContext{}, 0.0f);
  ASSERT_NE(r.p, nullptr);
  r.SetVec(at_::kSimPosition, {0, 0, 0, 1});
  r.SetVec(at_::kWorldPosition, {10, 0, 0, 1});
  r.pool->Update(0.5f);
  // x += (provider at the world position) x dt.
  ExpectVec(r.Vec(at_::kSimPosition), 5.5f, 1.0f, 1.5f);
}

TEST_F(ParticleMotionTest, AfterUpdateHookRunsInHookedMode) {
  Rig r;
  ASSERT_TRUE(r.Make([](const std::vector<DWORD>&) { return fx::StillUpdater(); }));
  static int s_calls;
  static DWORD s_word;
  s_calls = 0;
  SParticleHook hook{[](CParticlePool&, BYTE*, float, DWORD word) { ++s_calls, s_word = word; }, 77};
  r.pool->Update(0.1f);
  EXPECT_EQ(s_calls, 0);
  r.pool->Command(8, &hook);
  r.pool->Update(0.1f);
  EXPECT_EQ(s_calls, 1);
  EXPECT_EQ(s_word, 77u);
  r.pool->Command(8, nullptr);
  r.pool->Update(0.1f);
  EXPECT_EQ(s_calls, 1);
}

// --- Force fields ---

TEST_F(ParticleMotionTest, PointAttractorInteriorAndExteriorLaws) {
  Rig r;
  ASSERT_TRUE(r.Make(nullptr, {fx::PointField({0, 0, 0, 1}, 1.0f, 1.0f)}));
  for (const auto& [distance, magnitude] : {std::pair{0.5f, 0.5f}, {1.0f, 1.0f}, {2.0f, 0.25f}}) {
    const D3DXVECTOR4 v = r.Field(0, {distance, 0, 0, 1});
    EXPECT_NEAR(v.x, magnitude, 1e-6f) << distance;
  }
}

TEST_F(ParticleMotionTest, ZeroDenominatorsGiveZero) {
  const std::array<float, 4> c = {0, 0, 0, 1}, a = {0, 1, 0, 0};
  Rig r;
  ASSERT_TRUE(r.Make(nullptr, {fx::PointField(c, 0, 1), fx::AxisField(3, c, a, 0, 1), fx::AxisField(4, c, a, 0, 1),
                               fx::LineDipoleField(c, a, {1, 0, 0, 0}, 0, 1), fx::AxisField(6, c, a, 0, 1),
                               fx::SwirlField(c, a, 0, 1, 1, 1)}));
  // At the centre with R = 0, and on the axis for the line kinds.
  for (DWORD i = 0; i < r.fields.size(); ++i) {
    for (const D3DXVECTOR4& point : {D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(0, 3, 0, 1)}) {
      const D3DXVECTOR4 v = r.Field(i, point);
      EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w)) << i;
      if (i >= 2 || point.y == 0) ExpectVec(v, 0, 0, 0);
      EXPECT_EQ(v.w, 0.0f);
    }
  }
  // Off the axis the vortex turns about it: cross(a, d) s / |cross|^2.
  ExpectVec(r.Field(4, {2, 0, 0, 1}), 0, 0, -0.5f);
  // The line attractor pulls along e only.
  ExpectVec(r.Field(2, {2, 5, 0, 1}), 0.5f, 0, 0);
}

TEST_F(ParticleMotionTest, WeightsAndFalloffs) {
  fx::FieldSpec hard = fx::ConstantField(1, 2, 3);
  hard.weighted = true;
  hard.weight.kind = 4;
  hard.weight.falloff = {0, 1.0f, 0.0f, {}};
  fx::FieldSpec mixed = fx::ConstantField(1, 0, 0);
  mixed.weighted = true;
  mixed.weight.kind = 0;  // product of a ball and a slab
  fx::WeightSpec ball, slab;
  ball.kind = 4;
  ball.falloff = {1, 1.0f, 2.0f, {}};
  slab.kind = 6;
  slab.axis = {0, 1, 0, 0};
  slab.falloff = {0, 0.5f, 0, {}};
  mixed.weight.children = {ball, slab};
  Rig r;
  ASSERT_TRUE(r.Make(nullptr, {hard, mixed}));
  // Weight exactly 0 outside the hard edge.
  const D3DXVECTOR4 outside = r.Field(0, {2, 0, 0, 1});
  EXPECT_EQ(outside.x, 0.0f);
  EXPECT_EQ(outside.y, 0.0f);
  EXPECT_EQ(outside.z, 0.0f);
  EXPECT_EQ(outside.w, 0.0f);
  ExpectVec(r.Field(0, {0.5f, 0, 0, 1}), 1, 2, 3);
  // Ball: 1 - (x - 1) / 2 at x = 2; slab below y = 0.5.
  EXPECT_NEAR(r.Field(1, {2, 0, 0, 1}).x, 0.5f, 1e-6f);
  EXPECT_EQ(r.Field(1, {0, 1, 0, 1}).x, 0.0f);

  // The falloff kinds over x with a = 1, b = 2; a width of 0 is a hard edge.
  fx::ParticleBlockWriter w;
  std::vector<DWORD> falloffs;
  struct Case {
    DWORD kind;
    float b, x, value;
  };
  const Case cases[] = {
      {0, 2, 0.5f, 1},    {0, 2, 1.5f, 0}, {1, 2, 2.0f, 0.5f}, {1, 2, 3.5f, 0}, {2, 2, 3.0f, std::exp(-1.0f)},
      {3, 2, 2.0f, 0.5f}, {3, 2, 3.5f, 0}, {4, 2, 3.0f, 0.5f}, {1, 0, 1.5f, 0}, {2, -1, 1.5f, 0},
      {4, 0, 0.5f, 1},
  };
  for (const Case& c : cases) {
    Bytes rec(psys::falloff::kSize, 0);
    datagen::PutU32(rec, psys::falloff::kKindOffset, c.kind);
    StoreF32(rec.data() + psys::falloff::kInnerOffset, 1.0f);
    StoreF32(rec.data() + psys::falloff::kWidthOffset, c.b);
    falloffs.push_back(w.AddRecord(rec));
  }
  fx::FalloffSpec expression{5, 0, 0, fx::EncodeExpression(fx::Mul(fx::Field(0), 3.0f))};
  Bytes rec(psys::falloff::kExpressionOffset, 0);
  datagen::PutU32(rec, psys::falloff::kKindOffset, 5);
  rec.insert(rec.end(), expression.expression.begin(), expression.expression.end());
  const DWORD expressionAt = w.AddRecord(rec);
  Bytes block = w.Build();
  const SFieldEnv env{block.data(), static_cast<DWORD>(block.size()), nullptr};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const SMotionCheck check{block.data(), static_cast<DWORD>(block.size()), nullptr};
    EXPECT_TRUE(ValidateFalloff(check, falloffs[i], 1));
    EXPECT_NEAR(FalloffValue(env, falloffs[i], cases[i].x), cases[i].value, 1e-6f)
        << "kind " << cases[i].kind << " x " << cases[i].x;
  }
  EXPECT_NEAR(FalloffValue(env, expressionAt, 2.0f), 6.0f, 1e-6f);
}

TEST_F(ParticleMotionTest, NoiseFieldsAreTheCoreNoise) {
  Rig r;
  ASSERT_TRUE(r.Make(nullptr, {fx::NoiseField(7, 2.0f, 1.0f, 0.5f, 3, 7), fx::NoiseField(8, 1.5f, 2.0f, 0.25f, 2)}));
  UpdateForceField(r.Env(), r.fields[0], 0.5f);
  UpdateForceField(r.Env(), r.fields[1], 0.5f);
  const D3DXVECTOR4 p(1.3f, -2.1f, 0.7f, 1);
  D3DXVECTOR4 expected;
  FractalNoiseVectorND(&expected, D3DXVECTOR4(0.5f * p.x, 0.5f * p.y, 0.5f * p.z, 0), 2.0f, 3, 3);
  const D3DXVECTOR4 v = r.Field(0, p);
  ExpectVec(v, expected.x, expected.y, expected.z, 0.0f);
  FractalGradientNoise4D(&expected, D3DXVECTOR4(0.25f * p.x, 0.25f * p.y, 0.25f * p.z, 2.0f * 0.5f), 1.5f, 2);
  ExpectVec(r.Field(1, p), expected.x, expected.y, expected.z, 0.0f);
}

// A field's tracks may write its octave count: a scalar track storing 1.0
// makes the word 0x3F800000. The noise then takes no more octaves than the
// load check allows (32), for the plain kinds and a weighted one alike.
TEST_F(ParticleMotionTest, TrackWrittenOctaveCountsAreHeldToTheCheckedLimit) {
  struct Row {
    const char* name;
    fx::FieldSpec field;
  };
  std::vector<Row> rows = {{"vector noise", fx::NoiseField(7, 2.0f, 1.0f, 0.5f, 3, 7)},
                           {"4-D noise", fx::NoiseField(8, 1.5f, 2.0f, 0.25f, 2)},
                           {"weighted 4-D noise", fx::NoiseField(8, 1.5f, 2.0f, 0.25f, 2)}};
  rows[2].field.weighted = true;
  rows[2].field.weight.kind = 4;
  rows[2].field.weight.falloff = {0, 100.0f, 0.0f, {}};
  std::vector<fx::FieldSpec> specs;
  for (Row& row : rows) {
    row.field.tracks.push_back(fx::ExpressionTrack(4, psys::field::kNoiseOctaves, fx::Constant(1.0f)));
    specs.push_back(row.field);
  }
  Rig r;
  ASSERT_TRUE(r.Make(nullptr, specs));
  ASSERT_EQ(LoadLeU32(r.element->Block() + r.fields[2] + psys::field::kKindOffset), 18u);
  r.element->Advance(0.5f);
  const D3DXVECTOR4 p(1.3f, -2.1f, 0.7f, 1);
  D3DXVECTOR4 expected[3];
  FractalNoiseVectorND(&expected[0], D3DXVECTOR4(0.5f * p.x, 0.5f * p.y, 0.5f * p.z, 0), 2.0f, 32, 3);
  FractalGradientNoise4D(&expected[1], D3DXVECTOR4(0.25f * p.x, 0.25f * p.y, 0.25f * p.z, 2.0f * 0.5f), 1.5f, 32);
  expected[2] = expected[1];
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(LoadLeU32(r.element->Block() + r.fields[i] + psys::field::kNoiseOctaves), 0x3F800000u);
    ExpectVec(r.Field(static_cast<DWORD>(i), p), expected[i].x, expected[i].y, expected[i].z, 0.0f);
  }
}

TEST_F(ParticleMotionTest, FieldTracksTimeAndReset) {
  fx::FieldSpec f = fx::ConstantField(1, 0, 0);
  // The constant's x follows the field's time: x = time x 10.
  f.tracks.push_back(fx::ExpressionTrack(4, 32, fx::Mul(fx::Field(psys::field::kTimeOffset), 10.0f)));
  Rig r;
  ASSERT_TRUE(r.Make(nullptr, {f}));
  r.element->Advance(0.25f);
  r.element->Advance(0.25f);
  EXPECT_NEAR(LoadLeF32(r.element->Block() + r.fields[0] + psys::field::kTimeOffset), 0.5f, 1e-6f);
  EXPECT_NEAR(r.Field(0, {0, 0, 0, 1}).x, 2.5f, 1e-5f);
  r.element->Reset();
  EXPECT_EQ(LoadLeF32(r.element->Block() + r.fields[0] + psys::field::kTimeOffset), 0.0f);
  EXPECT_EQ(r.Field(0, {0, 0, 0, 1}).x, 1.0f);
}

TEST_F(ParticleMotionTest, CompositesSumAndAreToldTheSpawnContext) {
  fx::ParticleBlockWriter w;
  const DWORD a = fx::AddForceField(w, fx::ConstantField(1, 0, 0), false);
  const DWORD b = fx::AddForceField(w, fx::ConstantField(0, 2, 0), false);
  const DWORD composite = fx::AddForceField(w, fx::CompositeField({a, b}));
  fx::PoolSpec spec;
  spec.flags = 0;
  spec.attributes = {at_::kSimPosition, at_::kVelocity, at_::kSpawnContext};
  spec.motion = std::make_shared<const fx::OpRecord>(fx::MoveBySource(fx::FieldSource(7, composite)));
  const DWORD pool = fx::AddPool(w, spec);
  fx::EmitterSpec emitter;
  emitter.rate = 0;
  emitter.frameKind = 4;
  fx::AddEmitter(w, emitter, {fx::AddSpawner(w, fx::SpawnerSpec{}, pool)});
  auto e = particle_fixtures::LoadElement(w.Build());
  ASSERT_NE(e, nullptr);
  // The emitter's frame: a quarter turn about z.
  D3DXMATRIX turn;
  D3DXMatrixRotationZ(&turn, 1.5707964f);
  e->SetFrameMatrix(0, &turn);
  e->Advance(0.0f);
  SSpawnContext context;
  context.frameSource = static_cast<DWORD>(e->Emitter(0) - e->Block()) + psys::emitter::kFrameOffset;
  CParticlePool* p = e->Pool(0);
  BYTE* particle = p->Spawn(context, 0.0f);
  ASSERT_NE(particle, nullptr);
  StoreU32(particle + p->Attribute(at_::kSpawnContext), context.frameSource);
  const DWORD motion = static_cast<DWORD>(p->Record() - e->Block()) +
                       static_cast<std::int32_t>(LoadLeU32(p->Record() + pl::kMotionOffset));
  ApplyUpdater({p, particle, nullptr}, motion, 1.0f);
  // (1, 2, 0) turned by the frame: (-2, 1, 0).
  ExpectVec(psys::LoadVector(particle + p->Attribute(at_::kSimPosition)), -2, 1, 0);
  // The told word is cleared again.
  EXPECT_EQ(LoadLeU32(e->Block() + composite + psys::field::kFrameSourceOffset), 0u);
  // Untold, the composite sums in world axes.
  D3DXVECTOR4 v;
  ForceFieldValue(e->FieldEnv(), composite, {0, 0, 0, 1}, &v);
  ExpectVec(v, 1, 2, 0);
}

// --- Orientation and torque ---

TEST_F(ParticleMotionTest, RotateStepsAndDegenerateInputs) {
  D3DXMATRIX m = Rig::Identity();
  RotateAxes(&m, {0, 0, 0, 0}, 1.0f);
  EXPECT_EQ(std::memcmp(&m, &static_cast<const D3DXMATRIX&>(Rig::Identity()), sizeof(m)), 0);
  RotateAxes(&m, {0, 0, 1, 0}, 0.0f);
  EXPECT_EQ(m._11, 1.0f);
  // A huge step turns just under 90 degrees.
  RotateAxes(&m, {0, 0, 1, 0}, 1e6f);
  EXPECT_GT(m._11, 0.0f);
  EXPECT_LT(m._11, 1e-3f);
  EXPECT_NEAR(m._12, 1.0f, 1e-5f);
}

TEST_F(ParticleMotionTest, AlignmentKindsWithDegenerateInputs) {
  // Kind 6: a tiny velocity keeps R; the opposite direction flips rows a, c.
  Rig r;
  ASSERT_TRUE(r.Make(
      [](const std::vector<DWORD>&) { return fx::WithOrientation(fx::AlignRows(6, 2, 1, 0), fx::StillUpdater()); }));
  r.SetVec(at_::kVelocity, {0, 0, 1e-4f, 0});
  r.Step(0.1f);
  EXPECT_EQ(r.Matrix(at_::kOrientation)._33, 1.0f);
  r.SetVec(at_::kVelocity, {0, 0, -3, 0});
  r.Step(0.1f);
  EXPECT_EQ(r.Matrix(at_::kOrientation)._33, -1.0f);
  EXPECT_EQ(r.Matrix(at_::kOrientation)._11, -1.0f);
  EXPECT_EQ(r.Matrix(at_::kOrientation)._22, 1.0f);
  r.SetVec(at_::kVelocity, {3, 0, 0, 0});
  r.Step(0.1f);
  ExpectVec(psys::LoadVector(r.p + r.pool->Attribute(at_::kOrientation) + 32), 1, 0, 0);

  // Kind 7: components a and c below 1e-6 and b too: nothing; else a frame.
  Rig v;
  ASSERT_TRUE(v.Make(
      [](const std::vector<DWORD>&) { return fx::WithOrientation(fx::AlignRows(7, 2, 1, 0), fx::StillUpdater()); }));
  v.SetVec(at_::kVelocity, {0, 1e-7f, 0, 0});
  v.Step(0.1f);
  EXPECT_EQ(v.Matrix(at_::kOrientation)._33, 1.0f);
  v.SetVec(at_::kVelocity, {0, 0, 2, 0});
  v.Step(0.1f);
  const D3DXMATRIX R = v.Matrix(at_::kOrientation);
  ExpectVec({R._31, R._32, R._33, 0}, 0, 0, 1);
  ExpectVec({R._11, R._12, R._13, 0}, 1, 0, 0);

  // Kind 15: nothing while the carried axis lies within the band of the
  // source direction, in either sense.
  static D3DXVECTOR4 s_direction;
  SetEffectVectorProvider(2, [](D3DXVECTOR4* out, const D3DXVECTOR4&) { *out = s_direction; });
  Rig a;
  ASSERT_TRUE(a.Make([](const std::vector<DWORD>&) {
    return fx::WithOrientation(fx::AxisToward(15, {1, 0, 0, 0}, fx::ProviderSource(13, 2)), fx::StillUpdater());
  }));
  for (const D3DXVECTOR4& d : {D3DXVECTOR4(1, 0.01f, 0, 0), D3DXVECTOR4(-1, 0.01f, 0, 0), D3DXVECTOR4(0, 0, 0, 0)}) {
    s_direction = d;
    a.Step(0.1f);
    EXPECT_EQ(a.Matrix(at_::kOrientation)._11, 1.0f);
  }
  s_direction = {0, 1, 0, 0};
  a.Step(0.1f);
  EXPECT_NEAR(a.Matrix(at_::kOrientation)._12, 1.0f, 1e-5f);
}

TEST_F(ParticleMotionTest, TorqueKindsKeepTheFourthComponent) {
  static D3DXVECTOR4 s_u;
  s_u = {0, 1, 0, 5};
  SetEffectVectorProvider(1, [](D3DXVECTOR4* out, const D3DXVECTOR4&) { *out = s_u; });
  const std::vector<std::pair<const char*, std::function<fx::OpRecord()>>> terms = {
      {"lever in world axes",
       [] {
         return fx::SourceTorque(5, {1, 0, 0, 0}, fx::ProviderSource(13, 1));
       }},
      {"lever on force terms",
       [] {
         return fx::LeverTorque({1, 0, 0}, {fx::ConstantForce(0, 1, 0, 9)});
       }},
      {"scaled nested",
       [] {
         return fx::ScaledTorque(pl::kKinds[0].colour + 4, fx::ConstantTorque(0, {0, 0, 1, 4}));
       }},
      {"lever in own axes",
       [] {
         return fx::SourceTorque(11, {1, 0, 0, 7}, fx::ProviderSource(13, 1));
       }},
  };
  for (const auto& [what, function] : terms) {
    SCOPED_TRACE(what);
    const auto& term = function;  // lambdas capture this name (clang 14 cannot capture a structured binding)
    Rig r;
    ASSERT_TRUE(r.Make([&](const std::vector<DWORD>&) {
      return fx::WithOrientation(fx::SpinOrientation(1, {term()}), fx::StillUpdater());
    }));
    const DWORD termAt = [&] {
      const BYTE* b = r.element->Block();
      const DWORD orientation =
          r.motion + static_cast<std::int32_t>(LoadLeU32(b + r.motion + psys::op::kOrientationOffset));
      return orientation + static_cast<std::int32_t>(LoadLeU32(b + orientation + psys::op::kTorqueTableOffset));
    }();
    D3DXVECTOR4 T(0, 0, 0, 3);
    ApplyTorqueTerm(r.Target(), termAt, &T, 0.1f);
    EXPECT_EQ(T.w, 3.0f);
    EXPECT_GT(std::fabs(T.x) + std::fabs(T.y) + std::fabs(T.z), 0.0f);
  }
}

TEST_F(ParticleMotionTest, RigidBodySpinStaysOrthonormal) {
  for (DWORD kind : {1u, 13u}) {
    SCOPED_TRACE(kind);
    Rig r;
    ASSERT_TRUE(r.Make([&](const std::vector<DWORD>&) {
      return fx::WithOrientation(fx::SpinOrientation(kind, {fx::ConstantTorque(0, {0.3f, -0.2f, 0.5f, 0}),
                                                            fx::ConstantTorque(2, {0.1f, 0.1f, 0.1f, 0})}),
                                 fx::StillUpdater());
    }));
    r.SetVec(at_::kInertia, {1, 2, 3, 1});
    r.SetVec(at_::kSpin, {1, 0.5f, -0.25f, 0});
    for (int i = 0; i < 1000; ++i) r.Step(0.02f);
    const D3DXMATRIX R = r.Matrix(at_::kOrientation);
    D3DXMATRIX RRt;
    D3DXMATRIX Rt;
    D3DXMatrixTranspose(&Rt, &R);
    D3DXMatrixMultiply(&RRt, &R, &Rt);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(RRt.m[i][j], i == j ? 1.0f : 0.0f, 1e-3f) << i << j;
    // The inverse is kept with R.
    const D3DXMATRIX inverse = r.Matrix(at_::kInverseOrientation);
    EXPECT_NEAR(inverse._12, R._21, 1e-6f);
    const D3DXVECTOR4 w = r.Vec(at_::kSpin);
    EXPECT_TRUE(std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z));
    EXPECT_GT(std::fabs(w.x) + std::fabs(w.y) + std::fabs(w.z), 0.1f);
  }
  // No inertia: the spin is not integrated, R still turns by it.
  Rig s;
  ASSERT_TRUE(s.Make([](const std::vector<DWORD>&) {
    return fx::WithOrientation(fx::SpinOrientation(1, {fx::ConstantTorque(0, {1, 0, 0, 0})}), fx::StillUpdater());
  }));
  s.SetVec(at_::kSpin, {0, 0, 1, 0});
  s.Step(0.1f);
  ExpectVec(s.Vec(at_::kSpin), 0, 0, 1);
  EXPECT_LT(s.Matrix(at_::kOrientation)._11, 1.0f);
}

// --- Colour functions ---

TEST_F(ParticleMotionTest, ColourFunctionTables) {
  CEffectDevice device;
  device.SetByteFactors(0, 128, 255, 0);
  device.SetByteFactors(1, 0, 0, 255);
  const std::uint32_t c = 0x80FF8040u;
  EXPECT_EQ(PlainColourFunction(1)(c, device), 0x807F7F00u);
  EXPECT_EQ(PlainColourFunction(2)(c, device), 0x8000003Fu);
  EXPECT_EQ(PlainColourFunction(3)(c, device), c);
  EXPECT_EQ(PlainColourFunction(0), nullptr);
  EXPECT_EQ(NormalColourFunction(4), nullptr);
  // Lit: the default context (no light, ambient 1) keeps the channels.
  device.SetColorNormal({0, 0, 1, 0});
  EXPECT_EQ(NormalColourFunction(2)(0x40FF0000u, device), 0x40FE0000u);
  // Edge-on: alpha up to 255.
  device.SetColorNormal({1, 0, 0, 0});
  EXPECT_EQ(NormalColourFunction(3)(0x40FFFFFFu, device) >> 24, 255u);
  InstallColourFunctions(device, 3);
  EXPECT_EQ(device.GetColorFunction(0), PlainColourFunction(3));
  EXPECT_EQ(device.GetColorFunction(1), NormalColourFunction(3));
  InstallColourFunctions(device, 0);
  EXPECT_EQ(device.GetColorFunction(0), nullptr);
}

// --- Malformed records ---

TEST_F(ParticleMotionTest, MalformedOperatorsAndFieldsAreRefused) {
  // A chain of updaters nested `n` deep (the pool's integrator is the first).
  const auto nested = [](int n) {
    fx::OpRecord r = fx::StillUpdater();
    for (int i = 1; i < n; ++i) r = fx::WithWorldPosition(5, r);
    return r;
  };
  struct Case {
    const char* what;
    MotionOf motion;
    std::vector<fx::FieldSpec> fields;
    bool good;
  };
  fx::FieldSpec badNoise = fx::NoiseField(7, 1, 1, 1, 0);
  fx::FieldSpec trackedComposite = fx::CompositeField({});
  trackedComposite.tracks.push_back(fx::ExpressionTrack(4, 32, fx::Constant(1)));
  fx::FieldSpec trackOnKind = fx::ConstantField(1, 0, 0);
  trackOnKind.tracks.push_back(fx::ExpressionTrack(4, 4, fx::Constant(1)));
  fx::FieldSpec ownerOutside = fx::PointField({0, 0, 0, 1}, 1, 1);
  ownerOutside.weighted = true;
  ownerOutside.weight.ownerField = 72;
  fx::FieldSpec ownerCentre = ownerOutside;
  ownerCentre.weight.ownerField = 32;
  // A point field's parameters end at byte 80: a vector of four floats may
  // end there, not a word past it.
  static_assert(psys::field::kBaseSize[2] == 80);
  fx::FieldSpec ownerAtTheEnd = ownerOutside;
  ownerAtTheEnd.weight.ownerField = 64;
  fx::FieldSpec ownerOneWordPast = ownerOutside;
  ownerOneWordPast.weight.ownerField = 68;
  // 0x7FFFFFFC + 16 lies past the field's end (summed in int it would
  // overflow).
  fx::FieldSpec ownerAtTheTop = ownerOutside;
  ownerAtTheTop.weight.ownerField = 0x7FFFFFFC;
  const Case cases[] = {
      {"depth 8", [&](const auto&) { return nested(8); }, {}, true},
      {"depth 9", [&](const auto&) { return nested(9); }, {}, false},
      {"updater kind 11 in data", [](const auto&) { return fx::WithWorldPosition(11, fx::StillUpdater()); }, {}, false},
      {"a constant force", [](const auto&) { return fx::Integrate({fx::ConstantForce(0, 0, 0, 0)}); }, {}, true},
      {"provider slot 4", [](const auto&) { return fx::MoveBySource(fx::ProviderSource(13, 4)); }, {}, false},
      {"field source",
       [](const auto& f) { return fx::MoveBySource(fx::FieldSource(0, f[0])); },
       {fx::ConstantField(1, 0, 0)},
       true},
      {"told non-composite",
       [](const auto& f) { return fx::MoveBySource(fx::FieldSource(7, f[0])); },
       {fx::ConstantField(1, 0, 0)},
       false},
      {"told composite",
       [](const auto& f) { return fx::MoveBySource(fx::FieldSource(7, f[0])); },
       {fx::CompositeField({})},
       true},
      {"told end past the list",
       [](const auto& f) { return fx::MoveBySource(fx::FieldListSource(10, 0, 2, {f[0]})); },
       {fx::CompositeField({})},
       false},
      // Kind 10 with a local count of 0 tells its first field even before
      // the told end: it must be a composite.
      {"first field told, a non-composite",
       [](const auto& f) { return fx::MoveBySource(fx::FieldListSource(10, 0, 0, {f[0]})); },
       {fx::ConstantField(1, 0, 0)},
       false},
      {"first field told, a composite",
       [](const auto& f) { return fx::MoveBySource(fx::FieldListSource(10, 0, 0, {f[0]})); },
       {fx::CompositeField({})},
       true},
      {"kind 11 with a local count of 0 tells nothing before the told end",
       [](const auto& f) { return fx::MoveBySource(fx::FieldListSource(11, 0, 0, {f[0]})); },
       {fx::ConstantField(1, 0, 0)},
       true},
      {"noise without octaves", nullptr, {badNoise}, false},
      {"track on a composite", nullptr, {trackedComposite}, false},
      {"track writing a field's kind", nullptr, {trackOnKind}, false},
      {"weight's owner vector outside the field", nullptr, {ownerOutside}, false},
      {"weight's owner vector: the centre", nullptr, {ownerCentre}, true},
      {"weight's owner vector ending at the field's end", nullptr, {ownerAtTheEnd}, true},
      {"weight's owner vector ending a word past it", nullptr, {ownerOneWordPast}, false},
      {"weight's owner vector at the top of int", nullptr, {ownerAtTheTop}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes block = Rig::Build(c.motion, c.fields);
    EXPECT_EQ(ValidateParticleSystem(block.data(), static_cast<DWORD>(block.size())), c.good);
  }

  // Byte-level faults on a good block: kinds out of range, a composite that
  // lists itself, a source naming a field outside the list.
  std::vector<DWORD> fields;
  fx::ParticleBlockWriter w;
  const DWORD inner = fx::AddForceField(w, fx::ConstantField(1, 0, 0), false);
  const DWORD composite = fx::AddForceField(w, fx::CompositeField({inner}));
  const DWORD outer = fx::AddForceField(w, fx::CompositeField({composite}), false);
  fx::PoolSpec spec;
  spec.attributes = {at_::kSimPosition, at_::kVelocity};
  spec.motion = std::make_shared<const fx::OpRecord>(
      fx::Integrate({fx::SourceForce(4, fx::FieldSource(0, composite)), fx::Gravity(0, -1, 0)}));
  const DWORD poolAt = fx::AddPool(w, spec);
  const Bytes good = w.Build();
  const auto size = static_cast<DWORD>(good.size());
  ASSERT_TRUE(ValidateParticleSystem(good.data(), size));
  const auto linked = [&](DWORD record, DWORD field) {
    return record + static_cast<std::int32_t>(LoadLeU32(good.data() + record + field));
  };
  const DWORD motion = linked(poolAt, pl::kMotionOffset);
  const DWORD term0 = linked(motion, psys::op::kTermTableOffset);
  const DWORD source = term0 + psys::op::kTermSourceOffset;
  struct Poke {
    const char* what;
    DWORD offset;
    DWORD value;
  };
  const Poke pokes[] = {
      {"updater kind 12", motion + 4, 12},
      {"force term kind 17", term0 + 4, 17},
      {"vector source kind 21", source + 4, 21},
      {"field kind 20", composite + 4, 20},
      {"term count past the block", motion + psys::op::kTermCountOffset, 0x40000000},
      {"term count above the list limit", motion + psys::op::kTermCountOffset, 65},
      {"composites listing each other", composite + psys::field::kSubTableOffset, outer - composite},
      {"source naming an unlisted field", source + psys::op::kSourceFieldOffset, inner - source},
      {"weight on an unweighted kind", composite + psys::field::kWeightOffset, 16},
      {"frame source past the block", composite + psys::field::kFrameSourceOffset, size - composite - 100},
      {"frame source not 4-aligned", composite + psys::field::kFrameSourceOffset, 34},
      {"weighted kind without a weight", composite + 4, 10},
  };
  for (const Poke& p : pokes) {
    SCOPED_TRACE(p.what);
    Bytes bad = good;
    StoreU32(bad.data() + p.offset, p.value);
    EXPECT_FALSE(ValidateParticleSystem(bad.data(), size));
    EXPECT_EQ(particle_fixtures::LoadElement(bad), nullptr);
  }
}

// Lists of operators and of fields whose count rose above the load check's
// limit after the load (the bytes are the program's to write) are not
// walked: the particle stays where it is.
TEST_F(ParticleMotionTest, OperatorListsAboveTheCheckedLimitAreNotWalked) {
  struct Case {
    const char* what;
    MotionOf motion;
    DWORD countAt;  // the list's count, relative to the motion integrator
  };
  const Case cases[] = {
      {"force terms", [](const auto&) { return fx::Integrate({fx::ConstantForce(0, -4, 0, 0)}); },
       psys::op::kTermCountOffset},
      {"a source's fields", [](const auto& f) { return fx::MoveBySource(fx::FieldListSource(4, 1, 0, {f[0]})); },
       psys::op::kSubOffset + psys::op::kListCountOffset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    ASSERT_TRUE(r.Make(c.motion, {fx::ConstantField(0, -4, 0)}));
    StoreU32(r.element->Block() + r.motion + c.countAt, psys::op::kMaxListCount + 1);
    r.element->AcceptBlockChanges();
    r.Step(0.5f);
    ExpectVec(r.Vec(at_::kSimPosition), 0, 0, 0);
    ExpectVec(r.Vec(at_::kVelocity), 0, 0, 0);
  }
}

}  // namespace
}  // namespace particle_motion_tests

namespace particle_motion_tests {
namespace {

// A node the test moves: the matrix every node answers, and the last node
// asked for.
struct MovingNode : vsg::IConnector {
  D3DXMATRIX matrix = Rig::Identity();
  int lastNode = -1;
  void GetMatrix(D3DXMATRIX* out, int node) override {
    lastNode = node;
    *out = matrix;
  }
};

D3DXMATRIX TurnZ(float angle, float x = 0, float y = 0, float z = 0) {
  D3DXMATRIX m;
  D3DXMatrixRotationZ(&m, angle);
  m._41 = x, m._42 = y, m._43 = z;
  return m;
}

// Two composites of the constant (1, 0, 0), each with a frame of its own of
// kind 0 (attachment A's node matrix) with the given selectors; the second
// one's frame is locked against commands. Container slot 2 holds the node.
struct OwnFrameRig {
  std::unique_ptr<CEffectParticle> element;
  CEffectContainer container;
  MovingNode node;
  DWORD free = 0, locked = 0;

  bool Make(std::array<short, 4> selectors) {
    fx::ParticleBlockWriter w;
    const DWORD inner = fx::AddForceField(w, fx::ConstantField(1, 0, 0), false);
    fx::FieldSpec spec = fx::CompositeField({inner});
    spec.ownFrame = true;
    spec.frameSelectors = selectors;
    free = fx::AddForceField(w, spec);
    spec.frameLock = 1;
    locked = fx::AddForceField(w, spec);
    element = particle_fixtures::LoadElement(w.Build());
    if (!element) return false;
    container.SetSource(2, &node);
    element->SetContainer(&container);
    return true;
  }
  D3DXVECTOR4 Value(DWORD field, const D3DXVECTOR4& point = {0, 0, 0, 1}) const {
    D3DXVECTOR4 v;
    ForceFieldValue(element->FieldEnv(), field, point, &v);
    return v;
  }
  void Send(DWORD word, void* parameter) const { element->Command(word, parameter); }
};

TEST_F(ParticleMotionTest, CompositeWithItsOwnFrameFollowsAMovingNode) {
  OwnFrameRig r;
  ASSERT_TRUE(r.Make({2, 5, -1, 0}));
  // Unbound (no container at load): world axes.
  ExpectVec(r.Value(r.free), 1, 0, 0);
  // The field's update binds the frame through the container.
  r.node.matrix = TurnZ(1.5707964f, 10, 0, 0);
  r.element->Advance(0.1f);
  EXPECT_EQ(r.node.lastNode, 5);
  ExpectVec(r.Value(r.free), 0, 1, 0);
  // Bound: every update follows the node.
  r.node.matrix = TurnZ(3.1415927f);
  r.element->Advance(0.1f);
  ExpectVec(r.Value(r.free), -1, 0, 0);
  // A reset binds the frame again at once.
  r.element->Reset();
  r.element->Advance(0.1f);
  ExpectVec(r.Value(r.free), -1, 0, 0);
}

TEST_F(ParticleMotionTest, ForceFieldCommandsResetAndRebindTheirFrames) {
  OwnFrameRig r;
  ASSERT_TRUE(r.Make({-1, 0, -1, 0}));
  r.node.matrix = TurnZ(1.5707964f);
  r.element->Advance(0.25f);
  const BYTE* block = r.element->Block();
  EXPECT_FLOAT_EQ(LoadLeF32(block + r.free + psys::field::kTimeOffset), 0.25f);
  ExpectVec(r.Value(r.free), 1, 0, 0);
  // Op 6, id 16 (selector A) to every field: the free one binds at once, the
  // locked one keeps its frame.
  SEffectParameterValue selector;
  selector.id = 16;
  selector.type = SEffectParameterValue::kInt;
  selector.inlineValue.i = 2;
  r.Send(0xFF009406u, &selector);
  ExpectVec(r.Value(r.free), 0, 1, 0);
  ExpectVec(r.Value(r.locked), 1, 0, 0);
  // Id 17 (node A) to field 0 alone: the next update asks that node.
  selector.id = 17;
  selector.inlineValue.i = 9;
  r.Send(0x00009406u, &selector);
  r.element->Advance(0.25f);
  EXPECT_EQ(r.node.lastNode, 9);
  // Op 1 resets field 1 alone (its time), an index past the list nothing.
  r.Send(0x01009401u, nullptr);
  r.Send(0x02009401u, nullptr);
  EXPECT_FLOAT_EQ(LoadLeF32(block + r.free + psys::field::kTimeOffset), 0.5f);
  EXPECT_EQ(LoadLeF32(block + r.locked + psys::field::kTimeOffset), 0.0f);
}

}  // namespace
}  // namespace particle_motion_tests

namespace particle_motion_tests {
namespace {

// Values of the dipole, line dipole and swirl laws at hand-computed points.
TEST_F(ParticleMotionTest, DipoleLineDipoleAndSwirlValues) {
  const std::array<float, 4> c = {0, 0, 0, 1};
  Rig r;
  ASSERT_TRUE(r.Make(nullptr,
                     {fx::AxisField(3, c, {0, 0, 1, 0}, 1, 2), fx::LineDipoleField(c, {0, 1, 0, 0}, {1, 0, 0, 0}, 1, 2),
                      fx::SwirlField(c, {0, 1, 0, 0}, 1, 2, 3, 4)}));
  struct Case {
    const char* what;
    DWORD field;
    D3DXVECTOR4 point;
    float x, y, z;
  };
  const float innerLaw = 4.0f * std::sqrt(0.75f);  // 2 s sqrt(R^2 - |d|^2 + (d.a)^2) / R^4
  const Case cases[] = {
      // s (3 (d.a) d / |d|^5 - a / |d|^3): 2 (12/32 - 1/8) along the axis.
      {"dipole on its axis", 0, {0, 0, 2, 1}, 0, 0, 0.5f},
      {"dipole abeam: against its axis", 0, {2, 0, 0, 1}, 0, 0, -0.25f},
      {"dipole inside R", 0, {0.5f, 0, 0, 1}, 0, 0, innerLaw},
      // e = (2, 0, 0), t = s / |e|^2 = 0.5: e 2 t (e.b) / |e|^2 - t b.
      {"line dipole along its moment", 1, {2, 5, 0, 1}, 0.5f, 0, 0},
      {"line dipole across its moment", 1, {0, 0, 3, 1}, -2.0f / 9.0f, 0, 0},
      {"line dipole inside R", 1, {0, 0, 0.5f, 1}, innerLaw, 0, 0},
      // h = |e|^2 = 4: cross(a, d) s1 / h + e s2 / h + a s3 |e| / h.
      {"swirl", 2, {2, 7, 0, 1}, 1.5f, 2.0f, -1.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ExpectVec(r.Field(k.field, k.point), k.x, k.y, k.z);
  }
}

// Vector sources that take the field's world value into the particle's
// frames: the spawn context frame's inverse (a quarter turn about z, so its
// inverse turns (1, 0, 0) to (0, -1, 0)) and the particle's own matrix 13 (a
// quarter turn about x), in the order of each kind.
TEST_F(ParticleMotionTest, VectorSourcesTakeTheFieldIntoTheirFrames) {
  struct Case {
    DWORD kind;
    float x, y, z;
  };
  const Case cases[] = {
      {1, 0, -1, 0},  // x frame
      {2, 1, 0, 0},   // x own: (1, 0, 0) stays
      {3, 0, 0, -1},  // x frame x own: (0, -1, 0) turned about x
      {4, 0, -1, 0},  // sum list, world part x frame
      {6, 0, 0, -1},  // sum list, world part x frame x own
      {9, 1, 0, 0},   // field at the point taken into the frame, x own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    fx::ParticleBlockWriter w;
    const DWORD field = fx::AddForceField(w, fx::ConstantField(1, 0, 0));
    fx::PoolSpec spec;
    spec.flags = 0;
    spec.attributes = {at_::kSimPosition, at_::kVelocity, at_::kSpawnContext, at_::kLocalFrame};
    const fx::OpRecord source =
        c.kind >= 4 && c.kind <= 6 ? fx::FieldListSource(c.kind, 0, 0, {field}) : fx::FieldSource(c.kind, field);
    spec.motion = std::make_shared<const fx::OpRecord>(fx::MoveBySource(source));
    const DWORD pool = fx::AddPool(w, spec);
    fx::EmitterSpec emitter;
    emitter.frameKind = 4;
    fx::AddEmitter(w, emitter, {fx::AddSpawner(w, fx::SpawnerSpec{}, pool)});
    auto e = particle_fixtures::LoadElement(w.Build());
    ASSERT_NE(e, nullptr);
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, 1.5707964f);
    e->SetFrameMatrix(0, &turn);
    e->Advance(0.0f);
    SSpawnContext context;
    context.frameSource = static_cast<DWORD>(e->Emitter(0) - e->Block()) + psys::emitter::kFrameOffset;
    CParticlePool* p = e->Pool(0);
    BYTE* particle = p->Spawn(context, 0.0f);
    ASSERT_NE(particle, nullptr);
    StoreU32(particle + p->Attribute(at_::kSpawnContext), context.frameSource);
    D3DXMATRIX own;
    D3DXMatrixRotationX(&own, 1.5707964f);
    psys::StoreMatrix(particle + p->Attribute(at_::kLocalFrame), own);
    for (int i = 0; i < 4; ++i) StoreF32(particle + p->Attribute(at_::kSimPosition) + 4 * i, i == 3 ? 1.0f : 0.0f);
    const DWORD motion = static_cast<DWORD>(p->Record() - e->Block()) +
                         static_cast<std::int32_t>(LoadLeU32(p->Record() + pl::kMotionOffset));
    ApplyUpdater({p, particle, nullptr}, motion, 1.0f);
    ExpectVec(psys::LoadVector(particle + p->Attribute(at_::kSimPosition)), c.x, c.y, c.z);
  }
}

}  // namespace
}  // namespace particle_motion_tests

namespace particle_motion_tests {
namespace {

// Torque terms against hand-computed values: the particle turned 30 degrees
// about z (R), spinning at (1, 0, 0), the source u = (0, 0, 1).
TEST_F(ParticleMotionTest, TorqueTermValuesInTheParticlesAxes) {
  SetEffectVectorProvider(1, [](D3DXVECTOR4* out, const D3DXVECTOR4&) { *out = {0, 0, 1, 0}; });
  const float c = std::cos(0.5235988f), s = 0.5f;
  struct Case {
    const char* what;
    std::function<fx::OpRecord()> term;
    float x, y, z;
  };
  const Case cases[] = {
      {"1: a torque in own axes, torque R",
       [] {
         return fx::ConstantTorque(1, {1, 0, 0, 0});
       },
       c, s, 0},
      // -((w R^-1) o (1, 3, 0)) R = -((c, -s, 0) o (1, 3, 0)) R.
      {"2: angular drag against the spin",
       [] {
         return fx::ConstantTorque(2, {1, 3, 0, 0});
       },
       -(c * c + 3 * s * s), -(c * s - 3 * s * c), 0},
      {"5: lever in world axes",
       [] {
         return fx::SourceTorque(5, {1, 0, 0, 0}, fx::ProviderSource(13, 1));
       },
       0, -1, 0},
      {"11: lever in own axes, (lever R) x u",
       [] {
         return fx::SourceTorque(11, {1, 0, 0, 0}, fx::ProviderSource(13, 1));
       },
       s, -c, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const auto& term = k.term;
    Rig r;
    ASSERT_TRUE(r.Make([&](const std::vector<DWORD>&) {
      return fx::WithOrientation(fx::SpinOrientation(1, {term()}), fx::StillUpdater());
    }));
    D3DXMATRIX R, inverse;
    D3DXMatrixRotationZ(&R, 0.5235988f);
    D3DXMatrixRotationZ(&inverse, -0.5235988f);
    r.SetMatrix(at_::kOrientation, R);
    r.SetMatrix(at_::kInverseOrientation, inverse);
    r.SetVec(at_::kSpin, {1, 0, 0, 0});
    const BYTE* b = r.element->Block();
    const DWORD orientation =
        r.motion + static_cast<std::int32_t>(LoadLeU32(b + r.motion + psys::op::kOrientationOffset));
    const DWORD termAt =
        orientation + static_cast<std::int32_t>(LoadLeU32(b + orientation + psys::op::kTorqueTableOffset));
    D3DXVECTOR4 T(0, 0, 0, 0);
    ApplyTorqueTerm(r.Target(), termAt, &T, 0.1f);
    ExpectVec(T, k.x, k.y, k.z);
  }
}

// Orientation kind 3 turns R by the rotation that takes the axis A onto u,
// applied after R (R Rot): from a quarter turn about x, A = y, u = x.
TEST_F(ParticleMotionTest, AxisTowardTurnsAfterTheOrientation) {
  SetEffectVectorProvider(1, [](D3DXVECTOR4* out, const D3DXVECTOR4&) { *out = {1, 0, 0, 0}; });
  Rig r;
  ASSERT_TRUE(r.Make([](const std::vector<DWORD>&) {
    return fx::WithOrientation(fx::AxisToward(3, {0, 1, 0, 0}, fx::ProviderSource(13, 1)), fx::StillUpdater());
  }));
  D3DXMATRIX R;
  D3DXMatrixRotationX(&R, 1.5707964f);
  r.SetMatrix(at_::kOrientation, R);
  r.Step(0.1f);
  // Rot(n = A x u = -z, cos 0, sin 1) has rows (0, -1, 0), (1, 0, 0), (0, 0, 1);
  // R's rows (1, 0, 0), (0, 0, 1), (0, -1, 0) times it.
  const D3DXMATRIX m = r.Matrix(at_::kOrientation);
  ExpectVec({m._11, m._12, m._13, 0}, 0, -1, 0);
  ExpectVec({m._21, m._22, m._23, 0}, 0, 0, 1);
  ExpectVec({m._31, m._32, m._33, 0}, -1, 0, 0);
}

}  // namespace
}  // namespace particle_motion_tests

namespace particle_motion_tests {
namespace {

// A told composite with a frame of its own runs in the particle's frame for
// the call and keeps its own frame afterwards.
TEST_F(ParticleMotionTest, ToldCompositeKeepsItsOwnFrame) {
  fx::ParticleBlockWriter w;
  const DWORD a = fx::AddForceField(w, fx::ConstantField(1, 0, 0), false);
  fx::FieldSpec spec = fx::CompositeField({a});
  spec.ownFrame = true;
  const DWORD composite = fx::AddForceField(w, spec);
  fx::PoolSpec pool;
  pool.flags = 0;
  pool.attributes = {at_::kSimPosition, at_::kVelocity, at_::kSpawnContext};
  pool.motion = std::make_shared<const fx::OpRecord>(fx::MoveBySource(fx::FieldSource(7, composite)));
  const DWORD poolAt = fx::AddPool(w, pool);
  fx::EmitterSpec emitter;
  emitter.frameKind = 4;
  fx::AddEmitter(w, emitter, {fx::AddSpawner(w, fx::SpawnerSpec{}, poolAt)});
  auto e = particle_fixtures::LoadElement(w.Build());
  ASSERT_NE(e, nullptr);
  D3DXMATRIX turn;
  D3DXMatrixRotationZ(&turn, 1.5707964f);
  e->SetFrameMatrix(0, &turn);
  e->Advance(0.0f);
  const BYTE* word = e->Block() + composite + psys::field::kFrameSourceOffset;
  const DWORD own = LoadLeU32(word);
  ASSERT_NE(own, 0u);
  SSpawnContext context;
  context.frameSource = static_cast<DWORD>(e->Emitter(0) - e->Block()) + psys::emitter::kFrameOffset;
  ASSERT_NE(own, context.frameSource);
  CParticlePool* p = e->Pool(0);
  BYTE* particle = p->Spawn(context, 0.0f);
  ASSERT_NE(particle, nullptr);
  StoreU32(particle + p->Attribute(at_::kSpawnContext), context.frameSource);
  const DWORD motion = static_cast<DWORD>(p->Record() - e->Block()) +
                       static_cast<std::int32_t>(LoadLeU32(p->Record() + pl::kMotionOffset));
  ApplyUpdater({p, particle, nullptr}, motion, 1.0f);
  ExpectVec(psys::LoadVector(particle + p->Attribute(at_::kSimPosition)), 0, 1, 0);  // in the particle's frame
  EXPECT_EQ(LoadLeU32(word), own);
}

}  // namespace
}  // namespace particle_motion_tests

namespace particle_motion_tests {
namespace {

// Sum-list and told vector sources against hand-computed values. The
// particle's local position is L = (2, 0, 0), its world position W = (0, 4, 0),
// its spawn context frame a quarter turn about z (the frame's inverse turns
// (0, y, 0) to (y, 0, 0)) and its own matrix 13 a quarter turn about x
// ((0, y, 0) to (0, 0, y)). Fields: P a point law at the origin (d / |d|^3:
// (0.25, 0, 0) at L, (0, 1/16, 0) at W; told, its centre would be moved far
// away), A a composite of (1, 0, 0) and B one of (0, 2, 0) (told, each turns
// into the spawning frame: (0, 1, 0) and (-2, 0, 0)), and C a composite of
// (1, 0, 0) and the point law (told at W: (0, 1 + 1/16, 0); at L (1.25, 0, 0)).
TEST_F(ParticleMotionTest, SumListAndToldSourceValues) {
  struct Case {
    const char* what;
    DWORD kind;
    float x, y, z;
    DWORD local = 1, toldEnd = 2;
    bool compositeFirst = false;  // the list A, B, P, P instead of P, A, B, P
  };
  const Case cases[] = {
      // P(L) + (A(W) + B(W) + P(W)) own = (0.25, 0, 0) + (1, 2 + 1/16, 0) own.
      {"5: local part plus the world part x own", 5, 1.25f, 0, 2.0625f},
      // Every field at L: P, A told, B and P as they are.
      {"10: all at the local position, the told range told", 10, 0.5f, 3, 0},
      // A local count of 0 tells the first field even with a told end of 0:
      // A told, B and P twice as they are, all at L.
      {"10: local count 0 tells the first field", 10, 0.5f, 3, 0, 0, 0, true},
      // P(L) + (A told + B + P at W) own = (0.25, 0, 0) + (0, 3 + 1/16, 0) own.
      {"11: world part told up to the told end, x own", 11, 0.25f, 0, 3.0625f},
      // The same world part x frame x own: (3 + 1/16, 0, 0).
      {"12: world part x frame x own", 12, 3.3125f, 0, 0},
      // C told at W, x own.
      {"8: field at the world position told, x own", 8, 0, 0, 1.0625f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fx::ParticleBlockWriter w;
    const std::array<float, 4> origin = {0, 0, 0, 1};
    const DWORD point = fx::AddForceField(w, fx::PointField(origin, 0.1f, 1));
    const DWORD a = fx::AddForceField(w, fx::CompositeField({fx::AddForceField(w, fx::ConstantField(1, 0, 0), false)}));
    const DWORD b = fx::AddForceField(w, fx::CompositeField({fx::AddForceField(w, fx::ConstantField(0, 2, 0), false)}));
    const DWORD composite =
        fx::AddForceField(w, fx::CompositeField({fx::AddForceField(w, fx::ConstantField(1, 0, 0), false),
                                                 fx::AddForceField(w, fx::PointField(origin, 0.1f, 1), false)}));
    fx::PoolSpec spec;
    spec.flags = 0;
    spec.attributes = {at_::kWorldPosition, at_::kSimPosition, at_::kVelocity, at_::kSpawnContext, at_::kLocalFrame};
    const std::vector<DWORD> list =
        c.compositeFirst ? std::vector<DWORD>{a, b, point, point} : std::vector<DWORD>{point, a, b, point};
    const fx::OpRecord source =
        c.kind == 8 ? fx::FieldSource(8, composite) : fx::FieldListSource(c.kind, c.local, c.toldEnd, list);
    spec.motion = std::make_shared<const fx::OpRecord>(fx::MoveBySource(source));
    const DWORD pool = fx::AddPool(w, spec);
    fx::EmitterSpec emitter;
    emitter.frameKind = 4;
    fx::AddEmitter(w, emitter, {fx::AddSpawner(w, fx::SpawnerSpec{}, pool)});
    auto e = particle_fixtures::LoadElement(w.Build());
    ASSERT_NE(e, nullptr);
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, 1.5707964f);
    e->SetFrameMatrix(0, &turn);
    e->Advance(0.0f);
    SSpawnContext context;
    context.frameSource = static_cast<DWORD>(e->Emitter(0) - e->Block()) + psys::emitter::kFrameOffset;
    CParticlePool* p = e->Pool(0);
    BYTE* particle = p->Spawn(context, 0.0f);
    ASSERT_NE(particle, nullptr);
    StoreU32(particle + p->Attribute(at_::kSpawnContext), context.frameSource);
    D3DXMATRIX own;
    D3DXMatrixRotationX(&own, 1.5707964f);
    psys::StoreMatrix(particle + p->Attribute(at_::kLocalFrame), own);
    const float local[4] = {2, 0, 0, 1}, world[4] = {0, 4, 0, 1};
    for (int i = 0; i < 4; ++i) {
      StoreF32(particle + p->Attribute(at_::kSimPosition) + 4 * i, local[i]);
      StoreF32(particle + p->Attribute(at_::kWorldPosition) + 4 * i, world[i]);
    }
    const DWORD motion = static_cast<DWORD>(p->Record() - e->Block()) +
                         static_cast<std::int32_t>(LoadLeU32(p->Record() + pl::kMotionOffset));
    ApplyUpdater({p, particle, nullptr}, motion, 1.0f);
    ExpectVec(psys::LoadVector(particle + p->Attribute(at_::kSimPosition)) - D3DXVECTOR4(2, 0, 0, 0), c.x, c.y, c.z);
  }
}

}  // namespace
}  // namespace particle_motion_tests

namespace particle_motion_tests {
namespace {

// One step of the rigid-body spin against hand-solved values: R the
// identity, inertia (1, 2, 3), dt 0.1, so Iw = diag(1, 2, 3).
// Form A, w = (0, 0, 1), T = (1, 0, 0): [w] Iw - Iw [w] has 1 at (1, 2) and
// (2, 1), M = [[1, 0.1], [0.1, 2]] (3 on z), T M^-1 = (2, -0.1, 0) / 1.99.
// Form B, w = (1, 1, 0), T = 0: L = (1, 2, 0), t = -(w x L) = (0, 0, -1),
// M = Iw + (Iw [w] - [L]) 0.1 = [[1, 0, 0.1], [0, 2, 0.1], [0.1, -0.2, 3]],
// t M^-1 = (1/30, -1/30, -1/3).
TEST_F(ParticleMotionTest, RigidBodySpinStepValues) {
  struct Case {
    const char* what;
    DWORD kind;
    std::array<float, 4> torque;
    D3DXVECTOR4 spin;
    float x, y, z;
  };
  const Case cases[] = {
      {"form A", 1, {1, 0, 0, 0}, {0, 0, 1, 0}, 0.2f / 1.99f, -0.01f / 1.99f, 1},
      {"form B", 13, {0, 0, 0, 0}, {1, 1, 0, 0}, 1 + 1 / 300.0f, 1 - 1 / 300.0f, -1 / 30.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Rig r;
    ASSERT_TRUE(r.Make([&](const std::vector<DWORD>&) {
      return fx::WithOrientation(fx::SpinOrientation(k.kind, {fx::ConstantTorque(0, k.torque)}), fx::StillUpdater());
    }));
    r.SetVec(at_::kInertia, {1, 2, 3, 1});
    r.SetVec(at_::kSpin, k.spin);
    r.Step(0.1f);
    ExpectVec(r.Vec(at_::kSpin), k.x, k.y, k.z);
    EXPECT_EQ(r.Vec(at_::kSpin).w, 0.0f);
  }
}

}  // namespace
}  // namespace particle_motion_tests
