// The words the program writes into a particle block's operators,
// expressions and tracks when it prepares them (prepared and mode words,
// slot-taken words) are records it writes like any other: they share no
// byte with another record, so preparing one operator can never change the
// kind, a count or the code of another after the load check read it. Two
// records of different kinds are two records even on the same bytes. And
// where the block guard is on, any byte outside what the check allows to
// be written that changes while the element runs stops the program.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/BlockWriteGuard.h"
#include "core/ByteReader.h"
#include "effect/EmitterShape.h"
#include "effect/ParticleBytes.h"
#include "effect/ParticleMotion.h"
#include "effect/ParticleSystem.h"
#include "effect/tests/ParticleFixtures.h"
#include "tools/datagen/EffectCompiler.h"
#include "tools/datagen/EffectWriter.h"

namespace particle_state_word_tests {

namespace fx = datagen::fx;
namespace em = psys::emitter;
namespace fd = psys::field;
namespace op = psys::op;
namespace pl = psys::pool;
namespace sp = psys::spawner;
using datagen::Bytes;

class ParticleStateWordTest : public particle_fixtures::HeapTest {};

DWORD LinkedTo(const Bytes& bytes, DWORD record, DWORD field) {
  return record + LoadLeU32(bytes.data() + record + field);
}

// Runs a loaded element for two seconds; answers whether particles live.
bool RunsWithParticles(CEffectParticle& e) {
  for (int i = 0; i < 20; ++i) e.Advance(0.1f);
  for (DWORD i = 0; i < e.PoolCount(); ++i)
    if (e.Pool(i)->LiveCount() > 0) return true;
  return false;
}

// Two pools fed by one emitter each, the first still (a kind-3 motion), the
// second integrated over two plain drags; an emitter with a rate track; a
// spawner with a count expression and a velocity shape; a pool with a
// vector-source force over a field list and an expression motion. The
// block ends in 1024 spare bytes no record or table names.
struct SBlock {
  Bytes bytes;
  DWORD still = 0, dragged = 0, listed = 0, moved = 0;  // pools
  DWORD emitter = 0, spawner = 0, field = 0, spare = 0;
};

SBlock BuildBlock() {
  SBlock b;
  fx::ParticleBlockWriter w;
  b.field = fx::AddForceField(w, fx::ConstantField(0, 0.5f, 0));
  const auto pool = [&](fx::OpRecord motion) {
    fx::PoolSpec spec;
    spec.particle.life = 5.0f;
    spec.program = {{0, 0}, {1, 0}};
    spec.attributes = {psys::attr::kSimPosition, psys::attr::kVelocity};
    spec.motion = std::make_shared<fx::OpRecord>(std::move(motion));
    return fx::AddPool(w, spec);
  };
  b.still = pool(fx::StillUpdater());
  b.dragged = pool(fx::Integrate({fx::PlainDrag(), fx::PlainDrag()}));
  b.listed = pool(fx::Integrate({fx::SourceForce(4, fx::FieldListSource(4, 0, 0, {b.field}))}));
  b.moved = pool(fx::MoveByExpression(4, fx::ConstVector(0, 1, 0, 0)));
  fx::SpawnerSpec counted;
  counted.count = fx::EncodeExpression(fx::Constant(1.0f));
  counted.velocityShape = fx::ShapeRecord(1, {1, 1, 1});
  b.spawner = fx::AddSpawner(w, counted, b.still);
  fx::EmitterSpec e;
  e.rate = 10.0f;
  e.tracks = {fx::ExpressionTrack(4, em::kRateOffset, fx::Constant(10.0f))};
  b.emitter =
      fx::AddEmitter(w, e,
                     {b.spawner, fx::AddSpawner(w, fx::SpawnerSpec{}, b.dragged),
                      fx::AddSpawner(w, fx::SpawnerSpec{}, b.listed), fx::AddSpawner(w, fx::SpawnerSpec{}, b.moved)});
  b.bytes = w.Build();
  // The spare bytes follow the block's list tables: the last bytes of the
  // block are theirs.
  b.spare = static_cast<DWORD>(b.bytes.size());
  b.bytes.resize(b.bytes.size() + 1024, 0);
  StoreU32(b.bytes.data() + psys::block::kLengthOffset, static_cast<DWORD>(b.bytes.size()));
  return b;
}

// Copies `length` bytes from `from` to `to` inside the block.
void Move(Bytes& bytes, DWORD from, DWORD to, DWORD length) {
  std::memmove(bytes.data() + to, bytes.data() + from, length);
}
void Link(Bytes& bytes, DWORD base, DWORD field, DWORD to) {
  StoreU32(bytes.data() + base + field, to - base);
}

// Two operators 4 bytes apart: the prepared word of the first is the kind
// of the second. Preparing the first turned a still updater into a
// source-driven one (reading and writing past the block's end at load) and
// a plain drag into a source force (reading past it every update). The
// same records 16 bytes apart load and run.
TEST_F(ParticleStateWordTest, OperatorsWhosePreparedWordIsAnotherOperatorsKindAreRefused) {
  const SBlock good = BuildBlock();
  const auto size = static_cast<DWORD>(good.bytes.size());
  ASSERT_TRUE(ValidateParticleSystem(good.bytes.data(), size));
  const DWORD still = LinkedTo(good.bytes, good.still, pl::kMotionOffset);
  const DWORD integrator = LinkedTo(good.bytes, good.dragged, pl::kMotionOffset);
  const DWORD drag = LinkedTo(good.bytes, integrator, op::kTermTableOffset);
  struct Case {
    const char* what;
    DWORD first, second;  // where the two operators go, from the block's end
    bool drags;           // the integrator's two drags (else the two pools' motions)
    bool good;
  };
  const Case cases[] = {
      {"two still updaters at the last 20 bytes", 20, 16, false, false},
      {"two still updaters 28 and 24 bytes before the end", 28, 24, false, false},
      {"two still updaters 16 bytes apart", 32, 16, false, true},
      {"two plain drags at the last 20 bytes", 20, 16, true, false},
      {"two plain drags 16 bytes apart", 32, 16, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good.bytes;
    const DWORD a = size - c.first, b = size - c.second;
    const DWORD from = c.drags ? drag : still;
    // The first record's bytes, then the second's over its tail; each kind
    // word is the kind, and where the two overlap the second's first word
    // is the first's kind.
    Bytes record(good.bytes.begin() + from, good.bytes.begin() + from + 16);
    std::memcpy(bad.data() + a, record.data(), 16);
    std::memcpy(bad.data() + b, record.data(), 16);
    if (b - a == 4) StoreU32(bad.data() + b, LoadLeU32(record.data() + op::kKindOffset));
    if (c.drags) {
      Link(bad, integrator, op::kTermTableOffset, a);
      Link(bad, integrator, op::kTermTableOffset + 4, b);
    } else {
      Link(bad, good.still, pl::kMotionOffset, a);
      Link(bad, good.dragged, pl::kMotionOffset, b);
    }
    EXPECT_EQ(ValidateParticleSystem(bad.data(), size), c.good);
    auto e = particle_fixtures::LoadElement(bad);
    ASSERT_EQ(e != nullptr, c.good);
    if (e) {
      EXPECT_TRUE(RunsWithParticles(*e));
    }
  }
}

// An emitter track 8 bytes before the spawner's count expression: the
// track's expression header lies over the count expression's code, so
// preparing the track wrote 1 over the expression's `local` count (0), and
// every emission then evaluated code the check never saw. The same records
// 48 bytes apart load, emit and run.
TEST_F(ParticleStateWordTest, ATrackWhosePreparedWordLiesInAnExpressionIsRefused) {
  const SBlock good = BuildBlock();
  const auto size = static_cast<DWORD>(good.bytes.size());
  // The count expression: header, then `local` with no values, whose body
  // is the constant 1. The track's own code, 28 bytes in, is that body.
  const DWORD expression = good.spare + 256;
  Bytes code(28, 0);
  StoreU32(code.data() + 0, em::kRateOffset);  // the track's target
  StoreU32(code.data() + 12, 6);               // local
  StoreU32(code.data() + 16, 0);               // no values
  StoreU32(code.data() + 20, 0);               // const
  StoreF32(code.data() + 24, 1.0f);
  // The track: length 36, kind 4 (a scalar expression on a float field),
  // target the emitter's rate; its expression header 16 bytes in.
  Bytes track(36, 0);
  StoreU32(track.data() + psys::track::kLengthOffset, 36);
  StoreU32(track.data() + psys::track::kKindOffset, 4);
  struct Case {
    const char* what;
    DWORD trackAt;
    bool good;
  };
  const Case cases[] = {
      {"the track 8 bytes before the expression", expression - 8, false},
      {"the track 48 bytes before the expression", expression - 48, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good.bytes;
    std::memcpy(bad.data() + c.trackAt, track.data(), track.size());
    std::memcpy(bad.data() + expression, code.data(), code.size());
    // Over the expression, the track's fields are the expression's words;
    // apart, its copy holds them itself.
    if (c.trackAt + 36 <= expression) std::memcpy(bad.data() + c.trackAt + 8, bad.data() + expression, 28);
    Link(bad, good.spawner, sp::kCountOffset, expression);
    const DWORD table = LinkedTo(bad, good.emitter, em::kTrackTableOffset);
    StoreU32(bad.data() + table, c.trackAt - good.emitter);
    EXPECT_EQ(ValidateParticleSystem(bad.data(), size), c.good);
    auto e = particle_fixtures::LoadElement(bad);
    ASSERT_EQ(e != nullptr, c.good);
    if (e) {
      EXPECT_TRUE(RunsWithParticles(*e));
    }
  }
}

// A composite's own frame record placed exactly on another composite of the
// frame record's size: two records of different kinds on the same bytes,
// not one record named twice. The frame's advance would rewrite the other
// composite's kind, count and sub-field table.
TEST_F(ParticleStateWordTest, TwoRecordsOfDifferentKindsOnTheSameBytesAreRefused) {
  fx::ParticleBlockWriter w;
  const DWORD constant = fx::AddForceField(w, fx::ConstantField(1, 0, 0), false);
  // 44 sub-fields: the composite's written bytes are a frame record's 224.
  constexpr DWORD kSubs = (psys::frame::kSize - fd::kSubTableOffset) / 4;
  const DWORD inner = fx::AddForceField(w, fx::CompositeField(std::vector<DWORD>(kSubs, constant)), false);
  fx::FieldSpec outer = fx::CompositeField({inner});
  outer.ownFrame = true;
  const DWORD outerAt = fx::AddForceField(w, outer);
  fx::PoolSpec pool;
  pool.particle.life = 2.0f;
  pool.program = {{0, 0}, {1, 0}};
  const DWORD poolAt = fx::AddPool(w, pool);
  fx::EmitterSpec e;
  e.rate = 10.0f;
  fx::AddEmitter(w, e, {fx::AddSpawner(w, fx::SpawnerSpec{}, poolAt)});
  const Bytes good = w.Build();
  const auto size = static_cast<DWORD>(good.size());
  ASSERT_TRUE(ValidateParticleSystem(good.data(), size)) << "the frame record elsewhere";
  Bytes bad = good;
  Link(bad, outerAt, fd::kFrameSourceOffset, inner);
  EXPECT_FALSE(ValidateParticleSystem(bad.data(), size));
  EXPECT_EQ(particle_fixtures::LoadElement(bad), nullptr);
}

// Records the program only reads (a spawner's count expression and its
// velocity shape, an operator's expression, a vector source's field table)
// moved so that they end where a written record (the pool's template
// particle) starts, or one word into it: touching passes, sharing a word
// refuses the block.
TEST_F(ParticleStateWordTest, ReadRecordsSharingAWordWithAWrittenOneAreRefused) {
  const SBlock good = BuildBlock();
  const auto size = static_cast<DWORD>(good.bytes.size());
  const BYTE* g = good.bytes.data();
  const DWORD countExpr = LinkedTo(good.bytes, good.spawner, sp::kCountOffset);
  const DWORD velocityShape = LinkedTo(good.bytes, good.spawner, sp::kVelocityShapeOffset);
  DWORD shapeLength = 0;
  ASSERT_TRUE(ValidateEmitterShape(g + velocityShape, size - velocityShape, &shapeLength));
  const DWORD moveBy = LinkedTo(good.bytes, good.moved, pl::kMotionOffset);
  // The lengths of the expressions' code, as the check measures them.
  const auto codeLength = [&](DWORD expression, psys::EExprFamily family) {
    DWORD end = 0;
    const DWORD code = expression + psys::expr::kHeaderSize;
    EXPECT_TRUE(ValidateExpressionNode(g + code, size - code, 0, family, 1, &end));
    return end;
  };
  const DWORD countLength = codeLength(countExpr, psys::EExprFamily::Scalar);
  const DWORD moveLength = codeLength(moveBy + op::kExpressionOffset, psys::EExprFamily::Vector);
  const DWORD listIntegrator = LinkedTo(good.bytes, good.listed, pl::kMotionOffset);
  const DWORD sourceTerm = LinkedTo(good.bytes, listIntegrator, op::kTermTableOffset);
  struct SMoved {
    const char* what;
    DWORD at, length;
    DWORD base, field;  // the word naming it, relative to `base`
  };
  const SMoved records[] = {
      {"the spawner's count expression", countExpr, psys::expr::kHeaderSize + countLength, good.spawner,
       sp::kCountOffset},
      {"the spawner's velocity shape", velocityShape, shapeLength, good.spawner, sp::kVelocityShapeOffset},
      // The expression is the last part of the updater.
      {"the motion's expression", moveBy, op::kExpressionOffset + psys::expr::kHeaderSize + moveLength, good.moved,
       pl::kMotionOffset},
      // The field table is the last part of the source, and the source of
      // its force term; the table's entry is relative to the source.
      {"the force term's field table", sourceTerm, op::kTermSourceOffset + op::kFieldTableOffset + 4, listIntegrator,
       op::kTermTableOffset},
  };
  const DWORD templ = LinkedTo(good.bytes, good.still, pl::kTemplateOffset);
  const DWORD recordSize = LoadLeU32(g + templ);
  const DWORD templateAt = good.spare + 512;
  for (const SMoved& r : records) {
    for (const DWORD into : {0u, 4u}) {
      SCOPED_TRACE(std::string(r.what) + (into ? ", one word into the template" : ", up to the template"));
      Bytes bad = good.bytes;
      std::memcpy(bad.data() + templateAt, g + templ, recordSize);
      Link(bad, good.still, pl::kTemplateOffset, templateAt);
      const DWORD to = templateAt - r.length + into;
      Move(bad, r.at, to, r.length);
      Link(bad, r.base, r.field, to);
      if (r.at == sourceTerm) Link(bad, to + op::kTermSourceOffset, op::kFieldTableOffset, good.field);
      // The moved record is whole: it is refused for the shared word alone.
      ASSERT_TRUE(into || ValidateParticleSystem(bad.data(), size));
      EXPECT_EQ(ValidateParticleSystem(bad.data(), size), into == 0);
      auto e = particle_fixtures::LoadElement(bad);
      ASSERT_EQ(e != nullptr, into == 0);
      if (e) {
        EXPECT_TRUE(RunsWithParticles(*e));
      }
    }
  }
}

// Where the guard is on, a byte outside every record the program may write
// that changes while the element runs stops the program at once, naming
// the block; changes the element is told of (as the run-time bounds tests
// make on purpose) pass.
TEST_F(ParticleStateWordTest, AnUnforeseenWriteIntoTheBlockStopsTheProgram) {
  ASSERT_TRUE(kBlockWriteGuardOn) << "the sanitizer build watches blocks";
  const SBlock good = BuildBlock();
  auto e = particle_fixtures::LoadElement(good.bytes);
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(RunsWithParticles(*e)) << "the element's own writes pass";
  // The still pool's program: read only.
  const DWORD program = LinkedTo(good.bytes, good.still, pl::kProgramOffset);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        StoreU32(e->Block() + program + 4, LoadLeU32(e->Block() + program + 4) ^ 0x00010000u);
        e->Advance(0.1f);
      },
      "particle block after an update: byte [0-9]+ of a [0-9]+-byte block changed");
  // A change the element is told of passes: the program's first
  // instruction's argument word, as the tests of the run-time bounds poke
  // counts on purpose.
  StoreU32(e->Block() + program + 4, LoadLeU32(e->Block() + program + 4) ^ 0x00010000u);
  e->AcceptBlockChanges();
  e->Advance(0.1f);
}

}  // namespace particle_state_word_tests
