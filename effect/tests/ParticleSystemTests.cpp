// The particle-system element on blocks written by the effect compiler:
// emission (rates, carry, interpolation, counts, the cap), fade, liveness,
// parameters, bursts, orientation, command routing, the malformed blocks the
// measure refuses, and an effect loaded through its data and container.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "core/ByteReader.h"
#include "core/Random.h"
#include "core/WinMemFile.h"
#include "effect/EffectCamera.h"
#include "effect/EffectData.h"
#include "effect/EffectDrawItems.h"
#include "effect/EffectHeap.h"
#include "effect/ParticleSystem.h"
#include "effect/tests/ParticleFixtures.h"
#include "tools/datagen/EffectCompiler.h"
#include "tools/datagen/EffectWriter.h"

namespace fx = datagen::fx;
namespace em = psys::emitter;
namespace pl = psys::pool;
using datagen::Bytes;

namespace {

class ParticleSystemTest : public particle_fixtures::HeapTest {
 protected:
  void SetUp() override {
    ResetRandomMT();
    SeedRandomMT(777);
  }
};

struct SystemSpec {
  fx::PoolSpec pool;
  fx::SpawnerSpec spawner;
  fx::EmitterSpec emitter;
  WORD fadeMode = 0;
  float fadeTime = 0;
};

SystemSpec Basic(float rate, BYTE rateMode = 1) {
  SystemSpec s;
  s.pool.particle.life = 100.0f;
  s.pool.program = {{0, 0}, {1, 0}};
  s.emitter.rate = rate;
  s.emitter.rateMode = rateMode;
  s.emitter.interpolate = false;
  return s;
}

Bytes BuildBlock(const SystemSpec& s) {
  fx::ParticleBlockWriter w;
  const DWORD pool = fx::AddPool(w, s.pool);
  const DWORD spawner = fx::AddSpawner(w, s.spawner, pool);
  fx::AddEmitter(w, s.emitter, {spawner});
  w.SetFade(s.fadeMode, s.fadeTime);
  return w.Build();
}

std::unique_ptr<CEffectParticle> Load(const Bytes& block) {
  return particle_fixtures::LoadElement(block);
}
std::unique_ptr<CEffectParticle> Load(const SystemSpec& s) {
  return Load(BuildBlock(s));
}

std::vector<float> Ages(CParticlePool& pool) {
  std::vector<float> ages;
  pool.ForEachParticle(
      [&](BYTE*, BYTE* p) { ages.push_back(LoadLeF32(p + pool.Layout().frameState + pl::kAgeInState)); });
  std::sort(ages.begin(), ages.end());
  return ages;
}

float Carry(const CEffectParticle& e) {
  return LoadLeF32(e.Emitter(0) + em::kCarryOffset);
}

TEST_F(ParticleSystemTest, RatePerSecondCarriesTheFraction) {
  auto e = Load(Basic(10.0f));
  ASSERT_NE(e, nullptr);
  for (int update = 1; update <= 6; ++update) {
    e->Advance(0.016f);
    EXPECT_EQ(e->Pool(0)->LiveCount(), 0u) << update;
  }
  e->Advance(0.016f);
  EXPECT_EQ(e->Pool(0)->LiveCount(), 1u) << "the seventh update";
  EXPECT_NEAR(Carry(*e), 0.12f, 1e-4f);
}

TEST_F(ParticleSystemTest, InterpolationSpreadsAgesBackOverTheFrame) {
  SystemSpec s = Basic(2.5f, 0);
  s.emitter.interpolate = true;
  auto e = Load(s);
  ASSERT_NE(e, nullptr);
  e->Advance(0.1f);
  const std::vector<float> ages = Ages(*e->Pool(0));
  ASSERT_EQ(ages.size(), 2u);
  EXPECT_FLOAT_EQ(ages[0], 0.0f);
  EXPECT_NEAR(ages[1], 0.04f, 1e-6f);
  EXPECT_NEAR(Carry(*e), 0.5f, 1e-6f);
}

TEST_F(ParticleSystemTest, FractionalSpawnerCountsSpawnInProportion) {
  SystemSpec s = Basic(1.0f, 0);  // one point an update
  s.spawner.count = fx::EncodeExpression(fx::Constant(0.3f));
  s.pool.particle.life = 0.001f;
  auto e = Load(s);
  ASSERT_NE(e, nullptr);
  int spawned = 0;
  for (int i = 0; i < 1000; ++i) {
    e->Advance(0.01f);  // the last update's particle dies first
    spawned += static_cast<int>(e->Pool(0)->LiveCount());
  }
  EXPECT_GT(spawned, 250);
  EXPECT_LT(spawned, 350);
}

TEST_F(ParticleSystemTest, EmissionIsCappedUnderALongFrame) {
  SystemSpec s = Basic(1e6f);
  s.pool.pageFactorA = 32, s.pool.pageFactorB = 32;
  auto e = Load(s);
  ASSERT_NE(e, nullptr);
  e->Advance(10.0f);
  EXPECT_EQ(e->Pool(0)->LiveCount(), static_cast<DWORD>(em::kMaxPerUpdate));
  EXPECT_LT(Carry(*e), 1.0f);
  EXPECT_GE(Carry(*e), 0.0f);
}

TEST_F(ParticleSystemTest, FadeModesAfterAStop) {
  struct Case {
    WORD mode;
    float time;
    std::vector<std::pair<float, float>> steps;  // dt, expected factor
  };
  const Case cases[] = {
      {0, 2.0f, {{1.0f, 1.0f}}},  {1, 2.0f, {{1.0f, 0.5f}, {1.0f, 0.0f}}},
      {2, 3.0f, {{0.1f, 0.9f}}},  {1, 0.0f, {{0.1f, 0.0f}}},
      {2, -1.0f, {{0.1f, 0.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " time " << c.time);
    SystemSpec s = Basic(0.0f);
    s.fadeMode = c.mode, s.fadeTime = c.time;
    auto e = Load(s);
    ASSERT_NE(e, nullptr);
    e->StopEmission();
    for (const auto& [dt, factor] : c.steps) {
      e->Advance(dt);
      EXPECT_NEAR(e->FadeFactor(), factor, 1e-5f);
    }
    if (c.mode != 0 && !(c.time > 0)) {
      EXPECT_FALSE(e->IsActive()) << "ended at once";
    }
  }
}

TEST_F(ParticleSystemTest, AliveTests) {
  auto e = Load(Basic(0.0f));
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->IsAlive()) << "not yet advanced since the reset";
  e->Advance(0.1f);
  EXPECT_FALSE(e->IsAlive());

  SystemSpec disabled = Basic(0.0f);
  disabled.emitter.enabled = false;
  auto d = Load(disabled);
  ASSERT_NE(d, nullptr);
  d->Advance(0.1f);
  EXPECT_TRUE(d->IsAlive()) << "a disabled emitter keeps its time at 0";

  auto live = Load(Basic(100.0f));
  ASSERT_NE(live, nullptr);
  live->Advance(0.1f);
  EXPECT_TRUE(live->IsAlive());
}

TEST_F(ParticleSystemTest, ParametersByIdAndReset) {
  auto e = Load(Basic(5.0f));
  ASSERT_NE(e, nullptr);
  const auto set = [&](int id, float value) {
    SEffectParameterValue v;
    v.id = id, v.type = SEffectParameterValue::kFloat, v.inlineValue.f = value;
    e->Command(0xFF009106, &v);
  };
  const auto param = [&](int p) { return LoadLeF32(e->Emitter(0) + em::kParamsOffset + 4 * p); };
  set(5, 7.0f);  // P0
  set(6, 8.0f);  // P2
  set(4, 9.0f);  // P1
  set(2, 3.0f);  // rate
  EXPECT_FLOAT_EQ(param(0), 7.0f);
  EXPECT_FLOAT_EQ(param(1), 9.0f);
  EXPECT_FLOAT_EQ(LoadLeF32(e->Emitter(0) + em::kRateOffset), 3.0f);
  const Bytes before(e->Emitter(0), e->Emitter(0) + em::kSize);
  for (int id : {13, 14, 15, 31, -1}) set(id, 99.0f);
  EXPECT_EQ(Bytes(e->Emitter(0), e->Emitter(0) + em::kSize), before) << "ignored ids change nothing";
  e->Reset();
  EXPECT_FLOAT_EQ(param(0), 1.0f);
  EXPECT_FLOAT_EQ(param(1), 1.0f);
  EXPECT_FLOAT_EQ(param(2), 8.0f) << "a commanded P2 is kept";
  EXPECT_FLOAT_EQ(LoadLeF32(e->Emitter(0) + em::kRateOffset), 5.0f);
  // Initial values by id 23 (P0) take effect at the next reset.
  set(23, 4.0f);
  e->Reset();
  EXPECT_FLOAT_EQ(param(0), 4.0f);
}

TEST_F(ParticleSystemTest, BurstsAndCommandRouting) {
  auto e = Load(Basic(0.0f));
  ASSERT_NE(e, nullptr);
  SEffectEmitParams none;
  none.count = 3;
  e->Command(0xFF009205, &none);  // spawner burst without position or matrix
  EXPECT_EQ(e->Pool(0)->LiveCount(), 0u);
  e->Command(0xFF009105, &none);  // emitter burst: from the shape
  EXPECT_EQ(e->Pool(0)->LiveCount(), 3u);
  const D3DXVECTOR4 at(5, 6, 7, 1);
  SEffectEmitParams placed;
  placed.count = 2, placed.flags = 1, placed.at = &at;
  e->OnCommand5(&placed);
  EXPECT_EQ(e->Pool(0)->LiveCount(), 5u);
  // Toward a target: the velocity is the target itself.
  SystemSpec s = Basic(0.0f);
  s.pool.attributes = {psys::attr::kVelocity};
  s.pool.program.push_back({2, 2});
  auto t = Load(s);
  ASSERT_NE(t, nullptr);
  const D3DXVECTOR4 target(1, 2, 3, 1);
  SEffectEmitParams toward;
  toward.count = 1, toward.flags = 5, toward.at = &at, toward.target = &target;
  t->OnCommand5(&toward);
  ASSERT_EQ(t->Pool(0)->LiveCount(), 1u);
  t->Pool(0)->ForEachParticle(
      [&](BYTE*, BYTE* p) { EXPECT_FLOAT_EQ(LoadLeF32(p + t->Pool(0)->Attribute(psys::attr::kVelocity) + 8), 3.0f); });
  // A record index at or above the count is ignored; 0xFF reaches all.
  float n = 4;
  e->Command(0x01009104, &n);
  EXPECT_EQ(e->Pool(0)->LiveCount(), 5u);
  e->Command(0x00009104, &n);
  EXPECT_EQ(e->Pool(0)->LiveCount(), 9u);
  e->Command(0x00009501, nullptr);  // pool reset
  EXPECT_EQ(e->Pool(0)->LiveCount(), 0u);
  e->OnCommand4(2.5f);
  EXPECT_EQ(e->Pool(0)->LiveCount(), 2u);
}

// Texture and frame range bases at the top of int, written in the block or
// set by the spawners' command 6 (ids 14 and 15): the particle header adds
// them to the template's texture index (0xFFFF) and frame (1), and the
// draw item keeps the low 16 and 8 bits of the sums. Summed in int, the
// values stored would be the same but the sums overflow: clang's
// UndefinedBehaviorSanitizer (the fuzz build) stops on them, while gcc's
// narrows the sums to 16 and 8 bits before it checks.
TEST_F(ParticleSystemTest, RangeBasesAtTheTopOfIntLeaveTheLowBitsOfTheSums) {
  constexpr int kTop = 0x7FFFFFFF;
  struct Case {
    const char* what;
    int range;       // 0 the texture range, 1 the frame range
    bool byCommand;  // the base set by command 6 rather than written in the block
    WORD texture;
    BYTE frame;
  };
  const Case cases[] = {
      // 0xFFFF + 0x7FFFFFFF = 0x8000FFFE; 1 + 0x7FFFFFFF = 0x80000000.
      {"texture range in the block", 0, false, 0xFFFE, 1},
      {"frame range in the block", 1, false, 0xFFFF, 0x00},
      {"texture range set by command", 0, true, 0xFFFE, 1},
      {"frame range set by command", 1, true, 0xFFFF, 0x00},
  };
  const DWORD item = pl::kParticleItemOffset;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SystemSpec s = Basic(1.0f, 0);  // one particle an update
    s.pool.particle.textureIndex = 0xFFFF;
    s.pool.particle.frame = 1;
    if (!c.byCommand) s.spawner.rangeBase[c.range] = kTop;
    auto e = Load(s);
    ASSERT_NE(e, nullptr);
    if (c.byCommand) {
      SEffectParameterValue v;
      v.id = 14 + c.range, v.type = SEffectParameterValue::kInt, v.inlineValue.i = kTop;
      e->Command(0xFF009206, &v);
    }
    e->Advance(0.1f);
    ASSERT_EQ(e->Pool(0)->LiveCount(), 1u);
    e->Pool(0)->ForEachParticle([&](BYTE*, BYTE* p) {
      EXPECT_EQ(LoadLeU16(p + item + offsetof(SEffectDrawItem, textureIndex)), c.texture);
      EXPECT_EQ(p[item + offsetof(SEffectDrawItem, frame)], c.frame);
    });
  }
}

TEST_F(ParticleSystemTest, OrientationModeOneAboveTheCentreIsOrthonormal) {
  SystemSpec s = Basic(1.0f, 0);
  s.emitter.shape = fx::ShapeRecord(9, {4.0f});  // a segment along the shape's axis
  s.spawner.orientation = 1;
  s.pool.attributes = {psys::attr::kOrientation};
  s.pool.program = {{0, 0}, {1, 9}};
  auto e = Load(s);
  ASSERT_NE(e, nullptr);
  e->Advance(0.1f);
  ASSERT_EQ(e->Pool(0)->LiveCount(), 1u);
  e->Pool(0)->ForEachParticle([&](BYTE*, BYTE* p) {
    const BYTE* m = p + e->Pool(0)->Attribute(psys::attr::kOrientation);
    float r[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r[i][j] = LoadLeF32(m + 16 * i + 4 * j);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const float dot = r[i][0] * r[j][0] + r[i][1] * r[j][1] + r[i][2] * r[j][2];
        EXPECT_NEAR(dot, i == j ? 1.0f : 0.0f, 1e-5f) << i << ", " << j;
      }
    EXPECT_NEAR(std::fabs(r[2][1]), 1.0f, 1e-5f) << "Z along the point's direction";
  });
}

TEST_F(ParticleSystemTest, FrameSourceCountsAcrossSpawnRemovalAndResets) {
  SystemSpec s = Basic(0.0f);
  s.pool.particle.life = 1.0f;
  s.pool.attributes = {psys::attr::kSpawnContext};
  s.pool.program.push_back({4, 0});
  auto e = Load(s);
  ASSERT_NE(e, nullptr);
  const auto count = [&] { return LoadLeU32(e->Emitter(0) + em::kFrameOffset + psys::frame::kCountOffset); };
  EXPECT_EQ(count(), 1u) << "prepared and unreferenced";
  e->OnCommand4(3.0f);
  EXPECT_EQ(count(), 4u);
  e->Command(0xFF009101, nullptr);  // emitter reset keeps the count
  EXPECT_EQ(count(), 4u);
  e->Advance(2.0f);  // all three die
  EXPECT_EQ(count(), 1u);
  e->OnCommand4(2.0f);
  e->Command(0xFF009301, nullptr);  // pool reset drops their references
  EXPECT_EQ(count(), 1u);
}

// Tracks write only their own record: a particle track of kind 24 whose
// reference (from the template) names the pool's template instead of an
// emitter's frame writes nothing.
TEST_F(ParticleSystemTest, TracksWriteOnlyTheirOwnRecords) {
  namespace pl = psys::pool;
  SystemSpec s = Basic(30.0f);
  s.pool.attributes = {psys::attr::kValue1};
  DWORD recordSize = 0;
  const int reference = fx::PoolAttributeTable(s.pool, &recordSize)[psys::attr::kValue1];
  ASSERT_GE(reference, 0);
  s.pool.tracks.push_back(
      fx::WrapperTrack(24, static_cast<DWORD>(reference), fx::ExpressionTrack(4, 0, fx::Constant(1.0e6f))));
  fx::ParticleBlockWriter w;
  const DWORD pool = fx::AddPool(w, s.pool);
  const DWORD spawner = fx::AddSpawner(w, s.spawner, pool);
  fx::AddEmitter(w, s.emitter, {spawner});
  Bytes block = w.Build();
  const DWORD templ = pool + LoadLeU32(block.data() + pool + pl::kTemplateOffset);
  StoreU32(block.data() + templ + reference, templ);
  auto e = Load(block);
  ASSERT_NE(e, nullptr);
  for (int i = 0; i < 10; ++i) e->Advance(0.1f);
  EXPECT_EQ(e->Pool(0)->RecordSize(), recordSize);
  EXPECT_GT(e->Pool(0)->LiveCount(), 1u);
}

// Emitter tracks change the emitter's values: one that would write past the
// record, or its tables, record references or frame (read again at every
// update), is refused at load.
TEST_F(ParticleSystemTest, EmitterTracksWriteOnlyTheEmittersValues) {
  const struct {
    DWORD target;
    bool loads;
  } cases[] = {
      {em::kTimeOffset, true},
      {em::kParamsOffset + 36, true},
      {em::kRateOffset, true},
      {em::kCarryOffset, true},
      {em::kSize, false},
      {em::kTrackCountOffset, false},
      {em::kSpawnerTableOffset, false},
      {em::kShapeOffset, false},
      {em::kFrameOffset + 8, false},
      {em::kShapeOffset - 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    SystemSpec s = Basic(30.0f);
    s.emitter.tracks.push_back(fx::ExpressionTrack(4, c.target, fx::Constant(1.0e6f)));
    auto e = Load(s);
    EXPECT_EQ(e != nullptr, c.loads);
    if (e)
      for (int i = 0; i < 3; ++i) e->Advance(0.1f);
  }
}

// A block of one 30-per-second pool, its spawner and emitter; `pool` is the
// pool record's offset, for a test to patch.
Bytes OnePoolBlock(DWORD& pool) {
  fx::ParticleBlockWriter w;
  pool = fx::AddPool(w, Basic(30.0f).pool);
  const DWORD spawner = fx::AddSpawner(w, fx::SpawnerSpec{}, pool);
  fx::AddEmitter(w, Basic(30.0f).emitter, {spawner});
  return w.Build();
}

// The block loads and, after a second, its pool holds particles. The
// word `value` is stored at `offset` of the loaded block first.
void ExpectParticlesAfterOneSecond(const Bytes& block, DWORD offset, DWORD value) {
  auto e = Load(block);
  ASSERT_NE(e, nullptr);
  StoreU32(e->Block() + offset, value);
  e->AcceptBlockChanges();
  for (int i = 0; i < 10; ++i) e->Advance(0.1f);
  EXPECT_GT(e->Pool(0)->LiveCount(), 1u);
}

// A program placed over the pool's first-page field reads as empty when the
// block is checked, but the pool writes that field at run time: the block
// is refused. A program field that names it later (the block's bytes
// changed after the check) reads a heap reference as the count there, which
// must not take the program past the block.
TEST_F(ParticleSystemTest, AProgramOverRunTimeFieldsStaysInTheBlock) {
  namespace pl = psys::pool;
  DWORD pool = 0;
  const Bytes block = OnePoolBlock(pool);
  Bytes over = block;
  StoreU32(over.data() + pool + pl::kProgramOffset, pl::kFirstPageOffset);
  EXPECT_FALSE(ValidateParticleSystem(over.data(), static_cast<DWORD>(over.size())));
  ExpectParticlesAfterOneSecond(block, pool + pl::kProgramOffset, pl::kFirstPageOffset);
}

// A texture sequence over the block header's stop timer: one frame when the
// block is checked, but the header is written at run time: the block is
// refused. A sequence field that names it later reads no frames once the
// timer is reset; the sequence is checked again where it is read, and
// particles spawn without it.
TEST_F(ParticleSystemTest, ASequenceOverRunTimeFieldsIsCheckedWhereItIsRead) {
  namespace bk = psys::block;
  namespace pl = psys::pool;
  DWORD pool = 0;
  const Bytes block = OnePoolBlock(pool);
  const DWORD sequence = bk::kSinceStopOffset - psys::seq::kCountOffset;
  Bytes over = block;
  StoreU32(over.data() + pool + pl::kSequenceOffset, sequence - pool);
  StoreU32(over.data() + bk::kSinceStopOffset, 1);
  EXPECT_FALSE(ValidateParticleSystem(over.data(), static_cast<DWORD>(over.size())));
  ExpectParticlesAfterOneSecond(block, pool + pl::kSequenceOffset, sequence - pool);
}

TEST_F(ParticleSystemTest, MalformedBlocksAreRefused) {
  namespace bk = psys::block;
  SystemSpec s = Basic(1.0f);
  s.emitter.shape = fx::ShapeRecord(1, {1, 1, 1});
  s.spawner.count = fx::EncodeExpression(fx::Constant(1.0f));
  const Bytes good = BuildBlock(s);
  ASSERT_TRUE(ValidateParticleSystem(good.data(), static_cast<DWORD>(good.size())));
  const auto table = [&](int list) { return LoadLeU32(good.data() + bk::kTablesOffset + 4 * list); };
  const DWORD emitter = LoadLeU32(good.data() + table(0));
  const DWORD spawner = LoadLeU32(good.data() + table(1));
  const DWORD size = static_cast<DWORD>(good.size());
  struct Case {
    const char* what;
    DWORD offset;
    DWORD value;
  };
  const Case cases[] = {
      {"length not the block's", bk::kLengthOffset, size + 16},
      {"a force field without a table", bk::kCountsOffset + 12, 1},
      {"emitter count past the table", bk::kCountsOffset, 300},
      {"emitter table past the block", bk::kTablesOffset, size - 2},
      {"emitter record past the block", table(0), size - 8},
      {"spawner pool not a pool", spawner + psys::spawner::kPoolOffset, 4},
      {"spawner orientation mode", spawner + psys::spawner::kOrientationOffset, 3},
      {"spawner count expression outside", spawner + psys::spawner::kCountOffset, 0x7FFFFFF0},
      {"emitter shape outside", emitter + em::kShapeOffset, 0x7FFFFFF0},
      {"emitter spawner entry not a spawner", emitter + em::kSpawnerCountOffset, 2},
      {"frame kind", emitter + em::kFrameOffset + psys::frame::kKindOffset, 5},
      {"track count without a table", emitter + em::kTrackCountOffset, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    StoreU32(bad.data() + c.offset, c.value);
    EXPECT_FALSE(ValidateParticleSystem(bad.data(), size));
    EXPECT_EQ(Load(bad), nullptr);
  }
  // A shape template longer than the shape it is copied over.
  SystemSpec t = s;
  t.emitter.shape = fx::ShapeRecord(9, {1});
  t.emitter.shapeTemplate = fx::ShapeRecord(0, {1, 0, 1, 0, 1, 0});
  EXPECT_EQ(Load(t), nullptr);
  t.emitter.shapeTemplate = fx::ShapeRecord(9, {3});
  auto ok = Load(t);
  ASSERT_NE(ok, nullptr);
  // The measure: head plus block, inside the bytes.
  datagen::EffectElementSpec element;
  element.data = good;
  const Bytes data = datagen::ElementBytes(element);
  EXPECT_EQ(MeasureParticleElement(data.data(), static_cast<DWORD>(data.size())), data.size());
  EXPECT_EQ(MeasureParticleElement(data.data(), static_cast<DWORD>(data.size()) - 4), 0u);
  EXPECT_EQ(MeasureParticleElement(data.data(), 60), 0u);
}

class CQueueRecorder : public IEffectEngine {
 public:
  void QueueDraw(const SEffectDrawItem* item, float, BYTE) override { items.push_back(item); }
  std::vector<const SEffectDrawItem*> items;
};

TEST_F(ParticleSystemTest, EffectDataLoadsTheElementThroughItsContainer) {
  RegisterParticleElement();
  datagen::EffectSpec spec;
  spec.parts.resize(1);
  datagen::EffectElementSpec element;
  element.data = BuildBlock(Basic(100.0f));
  spec.parts[0].elements.push_back(element);
  const Bytes file = datagen::BuildVsef(spec);
  CEffectDataCreator creator;
  CWinMemFile mem(file.data(), static_cast<DWORD>(file.size()));
  CDataBlock block;
  ASSERT_TRUE(creator.ReadData(&mem, block));
  auto* data = static_cast<CEffectData*>(creator.CreateResource(block));
  ASSERT_NE(data, nullptr);
  {
    CEffectContainer container;
    ASSERT_TRUE(container.Load(*data, 0));
    ASSERT_EQ(container.GetElementCount(), 1u);
    for (int i = 0; i < 10; ++i) container.Advance(0.05f);
    auto* particle = static_cast<CEffectParticle*>(container.GetElement(0));
    EXPECT_GT(particle->Pool(0)->LiveCount(), 30u);
    SEffectDrawContext context;
    context.eye = {0, 0, 20, 1};
    D3DXVECTOR3 eye(0, 0, 20), target(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtRH(&context.view, &eye, &target, &up);
    context.RebuildProjections();
    CQueueRecorder recorder;
    container.QueueElements(&recorder, &context);
    EXPECT_EQ(recorder.items.size(), particle->Pool(0)->LiveCount());
    container.StopEmission();
  }
  C3DResource::Release(data);
}

}  // namespace
