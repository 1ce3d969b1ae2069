// Particle blocks whose tables, counts and offsets reach past the block, and
// records that share bytes with records the program writes at run time
// (force fields and composites' frame records among them): all refused when
// the element loads; and the run-time readers of offsets, tables and force
// fields, which never read a word that is not wholly inside the block and
// keep to the counts and depth the load check allows.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/ByteReader.h"
#include "effect/EmitterShape.h"
#include "effect/ParticleBytes.h"
#include "effect/ParticleMotion.h"
#include "effect/ParticlePool.h"
#include "effect/ParticleSystem.h"
#include "effect/ParticleTrack.h"
#include "effect/ShapeRegion.h"
#include "effect/TextureSequence.h"
#include "effect/tests/ParticleFixtures.h"
#include "tools/datagen/EffectCompiler.h"
#include "tools/datagen/EffectWriter.h"

namespace particle_block_bounds_tests {

namespace fx = datagen::fx;
namespace em = psys::emitter;
namespace pl = psys::pool;
namespace sb = psys::sub;
using datagen::Bytes;

class ParticleBlockBoundsTest : public particle_fixtures::HeapTest {};

// A listed carrier pool with a track, a program and a sub-emitter feeding a
// nested billboard pool (a track, a program, a motion integrator), a
// listed trail pool, their spawners and an emitter with a track.
struct SBlock {
  Bytes bytes;
  DWORD nested = 0, carrier = 0, trail = 0, emitter = 0, subEmitter = 0;
};

SBlock BuildBlock() {
  SBlock b;
  fx::ParticleBlockWriter w;
  fx::PoolSpec nested;
  nested.listed = false;
  nested.particle.life = 2.0f;
  nested.program = {{0, 0}, {1, 0}};
  nested.tracks = {fx::ExpressionTrack(4, pl::kParticleItemOffset + 16, fx::Constant(0.5f))};
  nested.motion = std::make_shared<fx::OpRecord>(fx::StillUpdater());
  b.nested = fx::AddPool(w, nested);
  const DWORD subSpawner = fx::AddSpawner(w, fx::SpawnerSpec{}, b.nested, false);

  fx::PoolSpec carrier;
  carrier.kind = pl::kSubSystemKind;
  carrier.particle.life = 3.0f;
  carrier.program = {{1, 8}, {0, 2}};
  carrier.tracks = {fx::ExpressionTrack(4, sb::kSlotsOffset + sb::kSlotRate, fx::Constant(5.0f))};
  carrier.sub.slotRates = {5.0f};
  fx::SubEmitterSpec subEmitter;
  subEmitter.spawners = {subSpawner};
  carrier.sub.emitters = {subEmitter};
  carrier.sub.spawners = {subSpawner};
  carrier.sub.pools = {b.nested};
  b.carrier = fx::AddPool(w, carrier);

  fx::PoolSpec trail;
  trail.kind = 4;
  trail.trail.pointCount = 8;
  trail.trail.spacing = 0.1f;
  trail.particle.life = 2.0f;
  trail.program = {{0, 3}, {16, 0}};
  b.trail = fx::AddPool(w, trail);

  const DWORD toCarrier = fx::AddSpawner(w, fx::SpawnerSpec{}, b.carrier);
  const DWORD toTrail = fx::AddSpawner(w, fx::SpawnerSpec{}, b.trail);
  fx::EmitterSpec e;
  e.rate = 4.0f;
  e.tracks = {fx::ExpressionTrack(4, em::kRateOffset, fx::Constant(4.0f))};
  b.emitter = fx::AddEmitter(w, e, {toCarrier, toTrail});
  b.bytes = w.Build();
  const BYTE* g = b.bytes.data();
  const DWORD list = b.carrier + LoadLeU32(g + b.carrier + sb::kListsOffset + 4 * sb::kSubEmitters);
  b.subEmitter = b.carrier + LoadLeU32(g + list);
  return b;
}

// The relative offset stored at `field` of `record` that names `to`.
DWORD Relative(DWORD record, DWORD to) {
  return static_cast<DWORD>(to - record);
}

TEST_F(ParticleBlockBoundsTest, TablesAndRecordsPastTheBlockAreRefusedAtLoad) {
  const SBlock good = BuildBlock();
  const auto size = static_cast<DWORD>(good.bytes.size());
  ASSERT_TRUE(ValidateParticleSystem(good.bytes.data(), size));
  {
    auto e = particle_fixtures::LoadElement(good.bytes);
    ASSERT_NE(e, nullptr);
    for (int i = 0; i < 20; ++i) e->Advance(0.1f);
    EXPECT_GT(e->Pool(0)->LiveCount(), 0u);
  }
  // The last word of the block: a table there holds one entry.
  const DWORD last = size - 4;
  struct SPatch {
    DWORD offset, value;
  };
  struct Case {
    const char* what;
    std::vector<SPatch> patches;
  };
  const DWORD n = good.nested, c = good.carrier, t = good.trail, e = good.emitter, s = good.subEmitter;
  const DWORD program = n + LoadLeU32(good.bytes.data() + n + pl::kProgramOffset);
  const Case cases[] = {
      // Tracks of a nested pool, a carrier pool, a trail pool and an emitter.
      {"nested pool: two tracks in a table of one word",
       {{n + pl::kTrackCountOffset, 2}, {n + pl::kTrackTableOffset, Relative(n + pl::kTrackTableOffset, last)}}},
      {"nested pool: a track table at the block's end", {{n + pl::kTrackTableOffset, Relative(n, size)}}},
      {"nested pool: 2^30 tracks", {{n + pl::kTrackCountOffset, 0x40000000}}},
      {"carrier: two tracks in a table of one word",
       {{c + sb::kTrackCountOffset, 2}, {c + sb::kTrackTableOffset, Relative(c + sb::kTrackTableOffset, last)}}},
      {"trail pool: a track count without a table", {{t + pl::kTrackCountOffset, 1}}},
      {"emitter: two tracks in a table of one word",
       {{e + em::kTrackCountOffset, 2}, {e + em::kTrackTableOffset, Relative(e, last)}}},
      // Spawner tables of an emitter and a sub-emitter.
      {"emitter: three spawners in a table of one word",
       {{e + em::kSpawnerCountOffset, 3}, {e + em::kSpawnerTableOffset, Relative(e, last)}}},
      {"sub-emitter: two spawners in a table of one word",
       {{s + sb::kSpawnerCountOffset, 2}, {s + sb::kSpawnerTableOffset, Relative(s, last)}}},
      // Initialiser programs: a count past the bytes left.
      {"nested pool: a program's count past the block's end", {{program, (size - program) / 4}}},
      {"carrier: a program outside the block", {{c + pl::kProgramOffset, Relative(c, size)}}},
      // Motion records: the integrator's fields past the end.
      {"nested pool: a motion integrator in the last word", {{n + pl::kMotionOffset, Relative(n, last)}}},
      // Nested pools: the list and its entries.
      {"carrier: two nested pools in a table of one word",
       {{c + sb::kCountsOffset + 4 * sb::kPools, 2}, {c + sb::kListsOffset + 4 * sb::kPools, Relative(c, last)}}},
      // Trails: the template too short for the points, a template at the end.
      {"trail: a template in the last word", {{t + pl::kTemplateOffset, Relative(t, last)}}},
      {"trail: 200 points", {{t + pl::kCapsOffset, 200u << 16}}},
      // Records sharing bytes with what the program writes: a template over
      // its pool's own record from the second page factor (304, the record
      // size) on; a parameter written to the template at run time would
      // change the pool's track count.
      {"nested pool: a template over its own record",
       {{n + pl::kPageFactorAOffset, 1}, {n + pl::kPageFactorBOffset, 304}, {n + pl::kTemplateOffset, 16}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Bytes bad = good.bytes;
    for (const SPatch& p : k.patches) StoreU32(bad.data() + p.offset, p.value);
    EXPECT_FALSE(ValidateParticleSystem(bad.data(), size));
    EXPECT_EQ(particle_fixtures::LoadElement(bad), nullptr);
  }
}

// The template-over-record block refused above is whole in every other
// respect: only the shared bytes refuse it.
TEST_F(ParticleBlockBoundsTest, ATemplateOverItsPoolIsRefusedForTheSharedBytesAlone) {
  const SBlock good = BuildBlock();
  const auto size = static_cast<DWORD>(good.bytes.size());
  const DWORD n = good.nested;
  Bytes bad = good.bytes;
  StoreU32(bad.data() + n + pl::kPageFactorAOffset, 1);
  StoreU32(bad.data() + n + pl::kPageFactorBOffset, 304);
  EXPECT_TRUE(ValidateParticleSystem(bad.data(), size)) << "the template elsewhere";
  StoreU32(bad.data() + n + pl::kTemplateOffset, pl::kPageFactorBOffset);
  EXPECT_FALSE(ValidateParticleSystem(bad.data(), size));
}

// A billboard pool moved by gravity, with a track, a texture sequence, a
// shape region and an item table; an emitter with a shape, a shape template
// and a track feeding it; a listed composite with a frame record of its own
// over two sub-fields: a constant field (2, 0, 0) with a track that sets
// its x to 1, and a point field masked by a product weight over a time
// weight with its falloff; a carrier pool with a track and a sub-emitter
// (with a shape) feeding a nested pool. 256 spare bytes no record names
// follow the pool's motion and the emitter's track table, so that a frame
// record moved there reaches nothing else; 1024 more end the block.
struct SFieldBlock {
  Bytes bytes;
  DWORD pool = 0, motion = 0, emitter = 0, shape = 0, shapeTemplate = 0, emitterTracks = 0;
  DWORD constant = 0, track = 0, weighted = 0, weight = 0, timeWeight = 0, composite = 0, frame = 0;
  DWORD carrier = 0, subEmitter = 0, spare = 0;
};

DWORD LinkedTo(const Bytes& bytes, DWORD record, DWORD field) {
  return record + LoadLeU32(bytes.data() + record + field);
}

SFieldBlock BuildFieldBlock() {
  namespace fd = psys::field;
  SFieldBlock b;
  fx::ParticleBlockWriter w;
  fx::PoolSpec pool;
  pool.particle.life = 2.0f;
  pool.program = {{0, 0}, {1, 0}};
  pool.attributes = {psys::attr::kSimPosition, psys::attr::kVelocity};
  pool.motion = std::make_shared<fx::OpRecord>(fx::Integrate({fx::Gravity(0, -1, 0)}));
  pool.tracks = {fx::ExpressionTrack(4, pl::kParticleItemOffset + 16, fx::Constant(0.5f))};
  pool.sequence = fx::TextureSequenceRecord(1, 10.0f, {{0, 0, 1, 1}, {0, 0, 0.5f, 0.5f}});
  pool.region = fx::ShapeRegionRecord(1, 0, fx::kIdentity, fx::ShapeRecord(1, {1, 1, 1}));
  const DWORD poolAt = fx::AddPool(w, pool);
  w.AddRecord(Bytes(256, 0));
  fx::EmitterSpec e;
  e.rate = 4.0f;
  e.shape = fx::ShapeRecord(1, {1, 1, 1});
  e.shapeTemplate = fx::ShapeRecord(1, {1, 1, 1});
  e.tracks = {fx::ExpressionTrack(4, em::kRateOffset, fx::Constant(4.0f))};
  b.emitter = fx::AddEmitter(w, e, {fx::AddSpawner(w, fx::SpawnerSpec{}, poolAt)});
  w.AddRecord(Bytes(256, 0));
  fx::FieldSpec constant = fx::ConstantField(2, 0, 0);
  constant.tracks = {fx::ExpressionTrack(4, fd::kParamsOffset, fx::Constant(1.0f))};
  b.constant = fx::AddForceField(w, constant, false);
  fx::FieldSpec weighted = fx::PointField({0, 0, 0, 1}, 1, 1);
  weighted.weighted = true;
  weighted.weight.kind = 0;
  weighted.weight.children.resize(1);
  weighted.weight.children[0].kind = 7;
  b.weighted = fx::AddForceField(w, weighted, false);
  fx::FieldSpec composite = fx::CompositeField({b.constant, b.weighted});
  composite.ownFrame = true;
  b.composite = fx::AddForceField(w, composite);
  w.Link(poolAt, pl::kItemTableOffset, w.AddRecord(Bytes(8, 0)));
  fx::PoolSpec nested;
  nested.listed = false;
  nested.particle.life = 2.0f;
  nested.program = {{0, 0}, {1, 0}};
  const DWORD nestedAt = fx::AddPool(w, nested);
  const DWORD subSpawner = fx::AddSpawner(w, fx::SpawnerSpec{}, nestedAt, false);
  fx::PoolSpec carrier;
  carrier.kind = pl::kSubSystemKind;
  carrier.particle.life = 3.0f;
  carrier.program = {{1, 8}, {0, 2}};
  carrier.tracks = {fx::ExpressionTrack(4, sb::kSlotsOffset + sb::kSlotRate, fx::Constant(5.0f))};
  carrier.sub.slotRates = {5.0f};
  fx::SubEmitterSpec subEmitter;
  subEmitter.shape = fx::ShapeRecord(1, {1, 1, 1});
  subEmitter.spawners = {subSpawner};
  carrier.sub.emitters = {subEmitter};
  carrier.sub.spawners = {subSpawner};
  carrier.sub.pools = {nestedAt};
  b.carrier = fx::AddPool(w, carrier);
  b.spare = w.AddRecord(Bytes(1024, 0));
  b.bytes = w.Build();
  StoreU32(b.bytes.data() + poolAt + pl::kItemCountOffset, 2);
  const Bytes& g = b.bytes;
  b.pool = poolAt;
  b.subEmitter = b.carrier + LoadLeU32(g.data() + LinkedTo(g, b.carrier, sb::kListsOffset + 4 * sb::kSubEmitters));
  b.motion = LinkedTo(g, poolAt, pl::kMotionOffset);
  b.shape = LinkedTo(g, b.emitter, em::kShapeOffset);
  b.shapeTemplate = LinkedTo(g, b.emitter, em::kShapeTemplateOffset);
  b.emitterTracks = LinkedTo(g, b.emitter, em::kTrackTableOffset);
  const DWORD trackTable = LinkedTo(g, b.constant, fd::kTrackTableOffset);
  b.track = LinkedTo(g, trackTable, 0);
  b.weight = LinkedTo(g, b.weighted, fd::kWeightOffset);
  b.timeWeight = LinkedTo(g, b.weight, psys::weight::kChildTableOffset);
  b.frame = LinkedTo(g, b.composite, fd::kFrameSourceOffset);
  return b;
}

// Force fields, their weights and falloffs, the frame records of composites,
// shape regions, sub-emitters' shapes and the block's header are written at
// run time like emitters, spawners, pools and templates: they share no bytes
// with one another, nor with the records the program only reads (operators,
// programs, sequences, tracks, tables). Records that touch pass; one shared
// byte refuses the block. Frame kinds end at 4.
TEST_F(ParticleBlockBoundsTest, FieldsAndFrameRecordsShareNoBytesWithOtherRecords) {
  namespace fd = psys::field;
  namespace fs = psys::frame;
  const SFieldBlock good = BuildFieldBlock();
  const auto size = static_cast<DWORD>(good.bytes.size());
  ASSERT_TRUE(ValidateParticleSystem(good.bytes.data(), size));
  {
    auto e = particle_fixtures::LoadElement(good.bytes);
    ASSERT_NE(e, nullptr);
    for (int i = 0; i < 10; ++i) e->Advance(0.1f);
    EXPECT_FLOAT_EQ(LoadLeF32(e->Block() + good.constant + fd::kParamsOffset), 1.0f) << "the field's track ran";
  }
  const DWORD c = good.composite, frameSource = c + fd::kFrameSourceOffset;
  // Where the record after each of the two records with a length of their
  // own begins: the constant field's track ends before the weighted field,
  // the emitter's shape before its template. The field's track table
  // follows the field.
  ASSERT_EQ(LinkedTo(good.bytes, good.constant, fd::kTrackTableOffset), good.constant + fd::kBaseSize[1]);
  ASSERT_GE(good.weighted - good.track, LoadLeU32(good.bytes.data() + good.track));
  ASSERT_GE(good.shapeTemplate - good.shape, LoadLeU32(good.bytes.data() + good.shape));
  struct SPatch {
    DWORD offset, value;
  };
  // A record moved into the spare bytes at the block's end, right behind
  // the pool's template particle, moved there too: the template starts at
  // the spare bytes (and ends where the record starts) or one byte further
  // (its last byte the record's first).
  struct SMoved {
    DWORD at = 0, length = 0;  // the record
    DWORD base = 0, link = 0;  // the word naming it, relative to `base`
  };
  struct Case {
    std::string what;
    std::vector<SPatch> patches;  // applied after the move
    bool good;
    SMoved moved = {};
    DWORD shift = 0;
  };
  const BYTE* g = good.bytes.data();
  const DWORD p = good.pool, carrier = good.carrier, sub = good.subEmitter;
  const DWORD recordSize = LoadLeU32(g + LinkedTo(good.bytes, p, pl::kTemplateOffset));
  const DWORD movedTo = good.spare + recordSize;
  const DWORD program = LinkedTo(good.bytes, p, pl::kProgramOffset);
  const DWORD trackTable = LinkedTo(good.bytes, p, pl::kTrackTableOffset),
              poolTrack = LinkedTo(good.bytes, trackTable, 0);
  const DWORD carrierTable = LinkedTo(good.bytes, carrier, sb::kTrackTableOffset);
  const DWORD carrierTrack = LinkedTo(good.bytes, carrierTable, 0);
  const DWORD sequence = LinkedTo(good.bytes, p, pl::kSequenceOffset),
              region = LinkedTo(good.bytes, p, pl::kRegionOffset);
  const DWORD subShape = LinkedTo(good.bytes, sub, sb::kShapeOffset);
  DWORD poolTrackLength = 0, carrierTrackLength = 0, sequenceLength = 0, regionLength = 0, subShapeLength = 0;
  ASSERT_TRUE(ValidateTrack(g + poolTrack, size - poolTrack, 1, &poolTrackLength));
  ASSERT_TRUE(ValidateTrack(g + carrierTrack, size - carrierTrack, 1, &carrierTrackLength));
  ASSERT_TRUE(ValidateTextureSequence(g + sequence, size - sequence, &sequenceLength));
  ASSERT_TRUE(ValidateShapeRegion(g + region, size - region, &regionLength));
  ASSERT_TRUE(ValidateEmitterShape(g + subShape, size - subShape, &subShapeLength));
  struct SNamed {
    const char* what;
    SMoved moved;
    std::vector<SPatch> patches;
  };
  const SNamed movedRecords[] = {
      {"the pool's program", {program, 4 + 4 * LoadLeU32(g + program), p, p + pl::kProgramOffset}, {}},
      {"the pool's track", {poolTrack, poolTrackLength, trackTable, trackTable}, {}},
      // The table's entry is relative to the table.
      {"the pool's track table", {trackTable, 4, p, p + pl::kTrackTableOffset}, {{movedTo, poolTrack - movedTo}}},
      {"the pool's sequence", {sequence, sequenceLength, p, p + pl::kSequenceOffset}, {}},
      {"the pool's region", {region, regionLength, p, p + pl::kRegionOffset}, {}},
      {"the pool's item table", {LinkedTo(good.bytes, p, pl::kItemTableOffset), 8, p, p + pl::kItemTableOffset}, {}},
      {"the carrier's track", {carrierTrack, carrierTrackLength, carrierTable, carrierTable}, {}},
      {"the carrier's spawner list",
       {LinkedTo(good.bytes, carrier, sb::kListsOffset + 4 * sb::kSpawners), 4, carrier,
        carrier + sb::kListsOffset + 4 * sb::kSpawners},
       {}},
      {"the sub-emitter's shape", {subShape, subShapeLength, sub, sub + sb::kShapeOffset}, {}},
      {"the sub-emitter's spawner table",
       {LinkedTo(good.bytes, sub, sb::kSpawnerTableOffset), 4, sub, sub + sb::kSpawnerTableOffset},
       {}},
  };
  std::vector<Case> cases = {
      // The composite's frame record over what the checks saw: its own sub-field
      // count would read 1.0f (1065353216) after the first frame.
      {"the composite's frame 8 bytes into the composite", {{frameSource, 8}}, false},
      {"the composite's frame over a weight", {{frameSource, Relative(c, good.weight)}}, false},
      {"the composite's frame over the pool's motion integrator", {{frameSource, Relative(c, good.motion)}}, false},
      {"the composite's frame over the emitter's track table", {{frameSource, Relative(c, good.emitterTracks)}}, false},
      {"a weight inside the composite's frame",
       {{good.weighted + fd::kWeightOffset, Relative(good.weighted, good.frame + 16)}},
       false},
      // Lengths that reach the next record: up to it, and one byte into it.
      {"the field's track table one byte into the field",
       {{good.constant + fd::kTrackTableOffset, fd::kBaseSize[1] - 1},
        {good.constant + fd::kBaseSize[1] - 1, good.track - (good.constant + fd::kBaseSize[1] - 1)}},
       false},
      {"the field's track up to the weighted field", {{good.track, good.weighted - good.track}}, true},
      {"the field's track one byte into the weighted field", {{good.track, good.weighted - good.track + 1}}, false},
      {"the emitter's shape up to its template", {{good.shape, good.shapeTemplate - good.shape}}, true},
      {"the emitter's shape one byte into its template", {{good.shape, good.shapeTemplate - good.shape + 1}}, false},
      // Frame kinds 0..4.
      {"the composite's frame of kind 4", {{good.frame + fs::kKindOffset, 4}}, true},
      {"the composite's frame of kind 5", {{good.frame + fs::kKindOffset, 5}}, false},
      {"the emitter's frame of kind 4", {{good.emitter + em::kFrameOffset + fs::kKindOffset, 4}}, true},
      {"the emitter's frame of kind 5", {{good.emitter + em::kFrameOffset + fs::kKindOffset, 5}}, false},
      // The header's run-time words (here the time since the stop, 0: a
      // program of no instructions).
      {"the pool's program over the header's stop time",
       {{p + pl::kProgramOffset, Relative(p, psys::block::kSinceStopOffset)}},
       false},
  };
  for (const SNamed& r : movedRecords) {
    cases.push_back({std::string("the template up to ") + r.what, r.patches, true, r.moved, 0});
    cases.push_back({std::string("the template one byte into ") + r.what, r.patches, false, r.moved, 1});
  }
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Bytes patched = good.bytes;
    if (k.moved.length) {
      ASSERT_LE(std::uint64_t{recordSize} + k.moved.length, 1024u);
      std::memcpy(patched.data() + movedTo, g + k.moved.at, k.moved.length);
      StoreU32(patched.data() + k.moved.link, movedTo - k.moved.base);
      StoreU32(patched.data() + good.spare + k.shift, recordSize);
      StoreU32(patched.data() + p + pl::kTemplateOffset, good.spare + k.shift - p);
    }
    for (const SPatch& q : k.patches) StoreU32(patched.data() + q.offset, q.value);
    EXPECT_EQ(ValidateParticleSystem(patched.data(), size), k.good);
    EXPECT_EQ(particle_fixtures::LoadElement(patched) != nullptr, k.good);
  }
}

// The walks of force fields at run time keep to the counts and the depth
// the load check allows and to records wholly inside the block, whatever
// the block holds by then: a count above the limit walks nothing, an entry
// naming a record cut by the block's end is skipped, records naming each
// other are walked no deeper than a checked tree.
TEST_F(ParticleBlockBoundsTest, FieldWalksKeepToCheckedCountsAndWholeRecords) {
  namespace fd = psys::field;
  namespace wt = psys::weight;
  const SFieldBlock b = BuildFieldBlock();
  const auto size = static_cast<DWORD>(b.bytes.size());
  const DWORD last = size - 4;
  struct SPatch {
    DWORD offset, value;
  };
  struct Case {
    const char* what;
    std::vector<SPatch> patches;
    DWORD watched;  // a float the update writes, or leaves
    float expected;
  };
  const Case cases[] = {
      {"sub-fields above the limit",
       {{b.composite + fd::kSubCountOffset, psys::op::kMaxListCount + 1}},
       b.constant + fd::kTimeOffset,
       0.0f},
      {"a sub-field in the block's last word",
       {{b.composite + fd::kSubTableOffset + 4, Relative(b.composite, last)}},
       b.constant + fd::kTimeOffset,
       0.5f},
      {"field tracks above the limit",
       {{b.constant + fd::kTrackCountOffset, 33}},
       b.constant + fd::kParamsOffset,
       2.0f},
      {"weight children above the limit",
       {{b.weight + wt::kChildCountOffset, psys::op::kMaxListCount + 1}},
       b.timeWeight + wt::kTimeOffset,
       0.0f},
      {"a weight child in the block's last word",
       {{b.weight + wt::kChildTableOffset, Relative(b.weight, last)}},
       b.weighted + fd::kTimeOffset,
       0.5f},
      // Records that name each other: the walk ends at the checked depth
      // (8), so the constant field under the composite is reached at depths
      // 2, 4, 6 and 8.
      {"composites naming each other",
       {{b.weighted + fd::kKindOffset, 0},
        {b.weighted + fd::kSubCountOffset, 1},
        {b.weighted + fd::kSubTableOffset, Relative(b.weighted, b.composite)}},
       b.constant + fd::kTimeOffset,
       4 * 0.5f},
      {"weights naming each other",
       {{b.timeWeight + wt::kKindOffset, 0},
        {b.timeWeight + wt::kChildCountOffset, 1},
        {b.timeWeight + wt::kChildTableOffset, Relative(b.timeWeight, b.weight)}},
       b.weighted + fd::kTimeOffset,
       0.5f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto e = particle_fixtures::LoadElement(b.bytes);
    ASSERT_NE(e, nullptr);
    for (const SPatch& p : k.patches) StoreU32(e->Block() + p.offset, p.value);
    e->AcceptBlockChanges();
    const SFieldEnv env = e->FieldEnv();
    UpdateForceField(env, b.composite, 0.5f);
    D3DXVECTOR4 v;
    ForceFieldValue(env, b.composite, {0.5f, 0.0f, 0.0f, 1.0f}, &v);
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    EXPECT_FLOAT_EQ(LoadLeF32(e->Block() + k.watched), k.expected);
    ResetForceField(env, b.composite);
    EXPECT_EQ(LoadLeF32(e->Block() + b.composite + fd::kTimeOffset), 0.0f);
  }
}

// `wrappers` tracks of kind 13 around `leaf`, each writing its nested
// track's output, wrapped to [-pi, pi), to `target`.
Bytes WrappedTrack(DWORD wrappers, DWORD target, Bytes leaf) {
  for (DWORD i = 0; i < wrappers; ++i) leaf = fx::WrapperTrack(13, target, leaf);
  return leaf;
}

// A scalar expression track (kind 4) writing `target`, of raw code words.
Bytes ExpressionTrackOf(DWORD target, const std::vector<DWORD>& words) {
  namespace tr = psys::track;
  Bytes track(tr::kExpressionCode + 4 * words.size(), 0);
  StoreU32(track.data() + tr::kLengthOffset, static_cast<DWORD>(track.size()));
  StoreU32(track.data() + tr::kKindOffset, 4);
  StoreU32(track.data() + tr::kTargetOffset, target);
  for (std::size_t i = 0; i < words.size(); ++i) StoreU32(track.data() + tr::kExpressionCode + 4 * i, words[i]);
  return track;
}

// `wrappers` updaters of kind 5, each embedding the next, around an updater
// that moves the particle by (0, 1, 0) a second: the bytes of the chain.
Bytes NestedUpdaters(DWORD wrappers) {
  fx::OpRecord chain = fx::MoveByExpression(4, fx::ConstVector(0, 1, 0, 0));
  for (DWORD i = 0; i < wrappers; ++i) chain = fx::WithWorldPosition(5, chain);
  fx::ParticleBlockWriter w;
  const DWORD at = fx::PlaceOperator(w, chain);
  const Bytes block = w.Build();
  return Bytes(block.begin() + at, block.end());
}

// Operator records and tracks whose bytes changed after the load check,
// read by one update of the element: an operator is applied only when the
// bytes its kind reads lie inside the block; operators nest at most twice as
// deep as a checked tree; wrapped tracks are followed one level deeper than
// a checked track nests, no further; expression code is walked forwards
// only, and no node runs once the walk has ended. The update (0.5 s) moves
// a particle from the origin with the velocity (1, 0, 0) under the pool's
// gravity, and runs the constant field's track, which sets the field's x
// (2) to 1. Each row places records in the spare bytes and points the
// pool's motion or the field's track at them (or moves the integrator's
// term); the other half of the update runs as in the unchanged block.
TEST_F(ParticleBlockBoundsTest, OperatorsAndTracksChangedAfterTheCheckKeepToWholeRecordsAndBoundedWalks) {
  namespace fd = psys::field;
  namespace op = psys::op;
  const SFieldBlock b = BuildFieldBlock();
  const auto size = static_cast<DWORD>(b.bytes.size());
  const DWORD trackTable = LinkedTo(b.bytes, b.constant, fd::kTrackTableOffset);
  struct SPatch {
    DWORD offset, value;
  };
  const SPatch toNestedMotion = {b.pool + pl::kMotionOffset, Relative(b.pool, b.spare)};
  const SPatch toPlacedTrack = {trackTable, Relative(trackTable, b.spare)};
  // The pool's gravity of (0, -1, 0) and the field's own track.
  const D3DXVECTOR4 moved(0.5f, -0.25f, 0.0f, 1.0f);
  constexpr float kTracked = 1.0f;
  // Wrapped tracks around one that writes 0.5: as deep as the check allows
  // (the leaf at depth kMaxDepth), and with the leaf two levels deeper.
  const Bytes checkedDepth = WrappedTrack(psys::expr::kMaxDepth - 1, fd::kParamsOffset,
                                          fx::ExpressionTrack(4, fd::kParamsOffset, fx::Constant(0.5f)));
  const Bytes pastDepth = WrappedTrack(psys::expr::kMaxDepth + 1, fd::kParamsOffset,
                                       fx::ExpressionTrack(4, fd::kParamsOffset, fx::Constant(0.5f)));
  ASSERT_TRUE(ValidateTrack(checkedDepth.data(), static_cast<DWORD>(checkedDepth.size()), 1, nullptr));
  ASSERT_FALSE(ValidateTrack(pastDepth.data(), static_cast<DWORD>(pastDepth.size()), 1, nullptr));
  // mul(3, length(transform(the field's vector, the rotation)))
  std::vector<DWORD> scaledLength = {13, 0, std::bit_cast<DWORD>(3.0f), 39, 11, 2, fd::kParamsOffset};
  for (DWORD word : particle_fixtures::RotationAfterAMoveBack()) scaledLength.push_back(word);
  struct Case {
    const char* what;
    Bytes placed;  // written at the spare bytes
    std::vector<SPatch> patches;
    D3DXVECTOR4 position;  // the particle's after the update
    float fieldX;          // the constant field's x after it
  };
  const Case cases[] = {
      {"the unchanged block", {}, {}, moved, kTracked},
      // The integrator's one term moved to the block's last 16 bytes: a
      // header there, but gravity (kind 0) reads 12 bytes more. The term adds
      // nothing; the integrator still moves the particle.
      {"a force term cut by the block's end",
       {},
       {{b.motion + op::kTermTableOffset, Relative(b.motion, size - 16)}, {size - 16 + op::kKindOffset, 0}},
       {0.5f, 0.0f, 0.0f, 1.0f},
       kTracked},
      // Updaters of kind 5 around the one that moves the particle by (0, 1, 0)
      // a second: that one at depth 2 kMaxDepth runs, one level deeper it is
      // not reached.
      {"updaters nested twice as deep as a checked tree",
       NestedUpdaters(2 * op::kMaxDepth - 1),
       {toNestedMotion},
       {0.0f, 0.5f, 0.0f, 1.0f},
       kTracked},
      {"updaters nested one level deeper",
       NestedUpdaters(2 * op::kMaxDepth),
       {toNestedMotion},
       {0.0f, 0.0f, 0.0f, 1.0f},
       kTracked},
      {"wrapped tracks as deep as the check allows", checkedDepth, {toPlacedTrack}, moved, 0.5f},
      // The wrappers the walk reaches still write, the value they find: the
      // field's 2.
      {"wrapped tracks two levels deeper", pastDepth, {toPlacedTrack}, moved, 2.0f},
      // Walked forwards the code ends at its first move back, and the track
      // writes the neutral 0; followed backwards it would write 2^15.
      {"an expression whose guards move back onto their bodies",
       ExpressionTrackOf(fd::kParamsOffset, particle_fixtures::GuardsMovingBack((psys::expr::kMaxDepth - 1) / 2)),
       {toPlacedTrack},
       moved,
       0.0f},
      // 3 |v M| for the field's own (2, 0, 0): M the rotation whose angle
      // comes after the end of the walk, the identity.
      {"an expression read on after a move back ended its walk",
       ExpressionTrackOf(fd::kParamsOffset, scaledLength),
       {toPlacedTrack},
       moved,
       6.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto e = particle_fixtures::LoadElement(b.bytes);
    ASSERT_NE(e, nullptr);
    CParticlePool* pool = e->Pool(0);
    ASSERT_NE(pool, nullptr);
    BYTE* p = pool->Spawn(SSpawnContext{}, 0.0f);
    ASSERT_NE(p, nullptr);
    const int position = pool->Attribute(psys::attr::kSimPosition), velocity = pool->Attribute(psys::attr::kVelocity);
    ASSERT_GE(position, 0);
    ASSERT_GE(velocity, 0);
    const float start[2][4] = {{0, 0, 0, 1}, {1, 0, 0, 0}};  // position, velocity
    for (int i = 0; i < 4; ++i) {
      StoreF32(p + position + 4 * i, start[0][i]);
      StoreF32(p + velocity + 4 * i, start[1][i]);
    }
    ASSERT_LE(k.placed.size(), 1024u);
    if (!k.placed.empty()) std::memcpy(e->Block() + b.spare, k.placed.data(), k.placed.size());
    for (const SPatch& q : k.patches) StoreU32(e->Block() + q.offset, q.value);
    e->AcceptBlockChanges();
    e->Advance(0.5f);
    const D3DXVECTOR4 at = psys::LoadVector(p + position);
    EXPECT_NEAR(at.x, k.position.x, 1e-5f);
    EXPECT_NEAR(at.y, k.position.y, 1e-5f);
    EXPECT_NEAR(at.z, k.position.z, 1e-5f);
    EXPECT_NEAR(LoadLeF32(e->Block() + b.constant + fd::kParamsOffset), k.fieldX, 1e-5f);
  }
}

// Offsets and tables read on the run-time paths: a word or a table not
// wholly inside the block gives no target and no entries. The block is
// allocated to its size exactly, so a read past it is caught.
TEST(ParticleBlockReads, OffsetsAndTablesStayInsideTheBlock) {
  constexpr DWORD kSize = 24;
  std::vector<BYTE> block(kSize, 0);
  StoreU32(block.data() + 8, 8);   // at 8: names 16
  StoreU32(block.data() + 12, 3);  // at 12: names 15
  StoreU32(block.data() + 20, 0xFFFFFF00u);
  DWORD out = 0;
  EXPECT_TRUE(psys::Target(block.data(), kSize, 8, 0, &out));
  EXPECT_EQ(out, 16u);
  EXPECT_FALSE(psys::Target(block.data(), kSize, 20, 4, &out)) << "the field past the end";
  EXPECT_FALSE(psys::Target(block.data(), kSize, 22, 0, &out)) << "the field across the end";
  EXPECT_FALSE(psys::Target(block.data(), kSize, 0xFFFFFFF0u, 0x20, &out)) << "the field's offset wrapping";
  EXPECT_FALSE(psys::Target(block.data(), kSize, 20, 0, &out)) << "a target before the block";
  EXPECT_FALSE(psys::OffsetTarget(block.data(), kSize, 0, kSize - 2, &out));
  DWORD table = 0;
  // The word at 8 names a table at 16 of two words: 8 bytes left.
  EXPECT_EQ(psys::TableEntries(block.data(), kSize, 8, 0, 2, &table), 2u);
  EXPECT_EQ(table, 16u);
  EXPECT_EQ(psys::TableEntries(block.data(), kSize, 8, 0, 3, &table), 0u);
  EXPECT_EQ(psys::TableEntries(block.data(), kSize, 8, 0, 0x40000001u, &table), 0u) << "a count whose bytes wrap";
  EXPECT_EQ(psys::TableEntries(block.data(), kSize, 12, 0, 3, &table), 0u) << "a table at 15 of 9 bytes left";
  EXPECT_EQ(psys::TableEntries(block.data(), kSize, 20, 4, 1, &table), 0u) << "the table's field past the end";
}

}  // namespace particle_block_bounds_tests
