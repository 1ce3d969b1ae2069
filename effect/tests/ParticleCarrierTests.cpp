// Sub-system pools on blocks written by the effect compiler: carriers that
// emit into their nested pool and carry its particles' frame, the particles
// that go with a carrier that dies or restarts, idle carriers, commands for
// the sub-system's lists, and the malformed sub-systems the element refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/ByteReader.h"
#include "core/Random.h"
#include "effect/EffectHeap.h"
#include "effect/ParticleBytes.h"
#include "effect/ParticleSystem.h"
#include "effect/tests/ParticleFixtures.h"
#include "tools/datagen/EffectCompiler.h"

namespace fx = datagen::fx;
namespace pl = psys::pool;
namespace sb = psys::sub;
using datagen::Bytes;

namespace particle_carrier_tests {
namespace {

struct CarrierDesign {
  float slotRate = 10.0f;  // particles a second
  float carrierLife = 100.0f;
  float nestedLife = 100.0f;
  DWORD carrierFlags = pl::kDieAtLifetime;
  std::vector<Bytes> carrierTracks;
  std::vector<int> carrierAttributes;
  bool nestedListed = false;  // also in the block's pool list
  bool fieldListed = false;   // also in the block's field list
};

// Offsets of the records of a carrier block.
struct CarrierBlock {
  Bytes bytes;
  DWORD nested = 0, subSpawner = 0, carrier = 0, subEmitter = 0, field = 0;
};

// One listed sub-system pool fed by a listed emitter (rate 0: carriers come
// from Emit); each carrier emits through slot 0 into one nested billboard
// pool whose particles are placed in the carrier's frame and follow it.
CarrierBlock BuildCarriers(const CarrierDesign& d) {
  CarrierBlock b;
  fx::ParticleBlockWriter w;
  fx::PoolSpec nested;
  nested.listed = d.nestedListed;
  nested.particle.life = d.nestedLife;
  nested.particle.colour = 0xFF808080;
  nested.attributes = {psys::attr::kSpawnContext};
  nested.program = {{0, 0}, {1, 0}, {4, 0}};
  b.nested = fx::AddPool(w, nested);
  b.subSpawner = fx::AddSpawner(w, fx::SpawnerSpec{}, b.nested, false);
  b.field = fx::AddForceField(w, fx::ConstantField(0, -1, 0), d.fieldListed);

  fx::PoolSpec carrier;
  carrier.kind = pl::kSubSystemKind;
  carrier.flags = d.carrierFlags;
  carrier.particle.life = d.carrierLife;
  carrier.program = {{1, 8}, {0, 2}};
  carrier.tracks = d.carrierTracks;
  carrier.attributes = d.carrierAttributes;
  carrier.sub.slotRates = {d.slotRate};
  fx::SubEmitterSpec emitter;
  emitter.interpolate = false;
  emitter.spawners = {b.subSpawner};
  carrier.sub.emitters = {emitter};
  carrier.sub.spawners = {b.subSpawner};
  carrier.sub.pools = {b.nested};
  carrier.sub.fields = {b.field};
  b.carrier = fx::AddPool(w, carrier);
  const DWORD top = fx::AddSpawner(w, fx::SpawnerSpec{}, b.carrier);
  fx::EmitterSpec e;
  e.rate = 0.0f;
  fx::AddEmitter(w, e, {top});
  b.bytes = w.Build();
  const auto rel = [&](DWORD record, DWORD field) {
    return record + static_cast<std::int32_t>(LoadLeU32(b.bytes.data() + record + field));
  };
  b.subEmitter = b.carrier + static_cast<std::int32_t>(
                                 LoadLeU32(b.bytes.data() + rel(b.carrier, sb::kListsOffset + 4 * sb::kSubEmitters)));
  return b;
}

class CarrierTest : public particle_fixtures::HeapTest {
 protected:
  void SetUp() override {
    ResetRandomMT();
    SeedRandomMT(56);
  }
  bool Make(const CarrierDesign& d, int carriers = 1) {
    block = BuildCarriers(d);
    element = particle_fixtures::LoadElement(block.bytes);
    if (!element) return false;
    pool = element->Pool(0);
    nested = pool ? pool->Nested(0) : nullptr;
    if (!pool || !nested) return false;
    element->Emit(0, static_cast<float>(carriers), 0.0f);
    return pool->LiveCount() == static_cast<DWORD>(carriers);
  }
  BYTE* FirstCarrier() const {
    BYTE* first = nullptr;
    pool->ForEachParticle([&](BYTE*, BYTE* p) { first = first ? first : p; });
    return first;
  }
  static void MoveCarrier(BYTE* carrier, float x, float y, float z) {
    StoreF32(carrier + sb::kMatrixOffset + 48, x);
    StoreF32(carrier + sb::kMatrixOffset + 52, y);
    StoreF32(carrier + sb::kMatrixOffset + 56, z);
  }
  static DWORD FollowerCount(const BYTE* carrier) {
    return LoadLeU32(carrier + sb::kFrameOffset + psys::frame::kCountOffset);
  }
  CarrierBlock block;
  std::unique_ptr<CEffectParticle> element;
  CParticlePool* pool = nullptr;
  CParticlePool* nested = nullptr;
};

TEST_F(CarrierTest, CarriersEmitIntoTheirNestedPoolInTheirFrame) {
  ASSERT_TRUE(Make({}));
  EXPECT_TRUE(pool->IsSubSystem());
  EXPECT_EQ(element->PoolCount(), 1u);
  BYTE* carrier = FirstCarrier();
  MoveCarrier(carrier, 3.0f, 4.0f, 5.0f);
  element->Advance(0.5f);
  // 10 a second for half a second, each placed at the carrier's origin
  // taken through its frame, each following the carrier's frame source.
  ASSERT_EQ(nested->LiveCount(), 5u);
  EXPECT_EQ(FollowerCount(carrier), 6u);
  const int context = nested->Attribute(psys::attr::kSpawnContext);
  ASSERT_GE(context, 0);
  nested->ForEachParticle([&](BYTE*, BYTE* p) {
    const D3DXVECTOR4 at = psys::LoadVector(p + nested->Layout().placement);
    EXPECT_FLOAT_EQ(at.x, 3.0f);
    EXPECT_FLOAT_EQ(at.y, 4.0f);
    EXPECT_FLOAT_EQ(at.z, 5.0f);
    const DWORD reference = LoadLeU32(p + context);
    EXPECT_NE(reference & CEffectHeap::kRefBit, 0u);
    const SRecordSpan frame = element->FieldEnv().frames->ResolveRecord(reference);
    EXPECT_EQ(frame.data, carrier + sb::kFrameOffset);
  });
  // The slot's carry keeps the fraction; the carrier's age counts.
  element->Advance(0.25f);
  EXPECT_EQ(nested->LiveCount(), 7u);
  EXPECT_FLOAT_EQ(LoadLeF32(carrier + sb::kSlotsOffset + sb::kSlotCarry), 0.5f);
  EXPECT_FLOAT_EQ(LoadLeF32(carrier + sb::kAgeOffset), 0.75f);
  // The carrier's frame follows its matrix with a velocity.
  MoveCarrier(carrier, 4.0f, 4.0f, 5.0f);
  element->Advance(0.5f);
  const D3DXMATRIX v = psys::LoadMatrix(carrier + sb::kFrameOffset + psys::frame::kVelocityOffset);
  EXPECT_FLOAT_EQ(v._41, 2.0f);
  EXPECT_TRUE(element->IsAlive());
}

TEST_F(CarrierTest, ParticlesGoWithTheirCarrier) {
  CarrierDesign d;
  d.carrierLife = 1.0f;
  ASSERT_TRUE(Make(d));
  element->Advance(0.5f);
  ASSERT_EQ(nested->LiveCount(), 5u);
  // The carrier dies at its lifetime: its frame resolves no more and its
  // particles are removed as orphans before anything else moves.
  element->Advance(0.6f);
  EXPECT_EQ(pool->LiveCount(), 0u);
  EXPECT_EQ(nested->LiveCount(), 0u);
  EXPECT_FALSE(element->IsAlive());
  // Pages come back once empty.
  element->Advance(0.1f);
  EXPECT_EQ(nested->PageCount(), 0u);
}

TEST_F(CarrierTest, ARestartedCarrierStartsWithoutItsParticles) {
  ASSERT_TRUE(Make({}));
  element->Advance(0.5f);
  ASSERT_EQ(nested->LiveCount(), 5u);
  BYTE* carrier = FirstCarrier();
  MoveCarrier(carrier, 5.0f, 0.0f, 0.0f);
  pool->RunReverseProgram(carrier);
  EXPECT_EQ(nested->LiveCount(), 0u);
  EXPECT_EQ(FollowerCount(carrier), 1u);
  EXPECT_FLOAT_EQ(LoadLeF32(carrier + sb::kAgeOffset), 0.0f);
  // It still emits afterwards, in its frame.
  element->Advance(0.2f);
  EXPECT_EQ(nested->LiveCount(), 2u);
}

TEST_F(CarrierTest, IdleCarriersGoOnlyWhenNothingKeepsThem) {
  struct Case {
    const char* what;
    float rate;
    float nestedLife;
    bool slotTrack;
    bool removed;
  };
  const Case cases[] = {
      {"no rate, no followers", 0.0f, 100.0f, false, true},
      {"a rate", 10.0f, 100.0f, false, false},
      {"no rate, a track running on the slot", 0.0f, 100.0f, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CarrierDesign d;
    d.slotRate = c.rate;
    d.nestedLife = c.nestedLife;
    d.carrierFlags = pl::kDieAtLifetime | sb::kRemoveIdle;
    if (c.slotTrack)
      d.carrierTracks.push_back(fx::ExpressionTrack(4, sb::kSlotsOffset + sb::kSlotRate, fx::Constant(0.0f)));
    ASSERT_TRUE(Make(d));
    element->Advance(0.1f);
    element->Advance(0.1f);
    EXPECT_EQ(pool->LiveCount(), c.removed ? 0u : 1u);
  }
  // Followed: stays while its particles live, goes after they die.
  CarrierDesign d;
  d.nestedLife = 0.3f;
  d.carrierFlags = pl::kDieAtLifetime | sb::kRemoveIdle;
  ASSERT_TRUE(Make(d));
  element->Advance(0.2f);
  ASSERT_EQ(nested->LiveCount(), 2u);
  BYTE* carrier = FirstCarrier();
  StoreF32(carrier + sb::kSlotsOffset + sb::kSlotRate, 0.0f);
  element->Advance(0.05f);
  EXPECT_EQ(pool->LiveCount(), 1u);
  element->Advance(0.5f);  // the particles die
  EXPECT_EQ(nested->LiveCount(), 0u);
  element->Advance(0.05f);
  EXPECT_EQ(pool->LiveCount(), 0u);
}

// The count word of an idle carrier's frame is 1 plus its followers: a single
// follower (a count of 2) keeps it, the carrier goes once that one has died.
TEST_F(CarrierTest, OneFollowerKeepsAnIdleCarrier) {
  CarrierDesign d;
  d.nestedLife = 0.3f;
  d.carrierFlags = pl::kDieAtLifetime | sb::kRemoveIdle;
  ASSERT_TRUE(Make(d));
  BYTE* carrier = FirstCarrier();
  EXPECT_EQ(FollowerCount(carrier), 1u);
  element->Advance(0.125f);
  ASSERT_EQ(nested->LiveCount(), 1u);
  ASSERT_EQ(FollowerCount(carrier), 2u);
  StoreF32(carrier + sb::kSlotsOffset + sb::kSlotRate, 0.0f);
  element->Advance(0.05f);
  EXPECT_EQ(pool->LiveCount(), 1u);
  element->Advance(0.5f);  // the follower dies
  EXPECT_EQ(nested->LiveCount(), 0u);
  element->Advance(0.05f);
  EXPECT_EQ(pool->LiveCount(), 0u);
}

TEST_F(CarrierTest, InnerCommandsReachTheirEntries) {
  ASSERT_TRUE(Make({}));
  element->Advance(0.5f);
  ASSERT_EQ(nested->LiveCount(), 5u);
  const auto red = [&] {
    std::vector<int> out;
    nested->ForEachParticle([&](BYTE*, BYTE* p) { out.push_back(p[nested->Layout().colour + 2]); });
    return out;
  };
  SEffectParameterValue half;
  half.id = 9;
  half.type = SEffectParameterValue::kInt;
  half.inlineValue.i = 0x40;
  // Op 7 to the sub-system pool (target 0x93, every pool of the element):
  // the inner word sets the nested pool's red on live particles.
  struct Case {
    const char* what;
    DWORD innerItem;
    int expected;
  };
  const Case cases[] = {{"an index past the list", 1, 0x80}, {"the first entry", 0, 0x40}, {"every entry", 0xFF, 0x20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.innerItem == 0xFF) half.inlineValue.i = 0x20;
    SEffectInnerCommand inner{(c.innerItem << 24) | 0x9506u, &half};
    element->Command(0xFF009307u, &inner);
    for (int r : red()) EXPECT_EQ(r, c.expected);
  }
  // Spawners: the nested particles' texture range.
  SEffectParameterValue range;
  range.id = 14;
  range.type = SEffectParameterValue::kInt;
  range.inlineValue.i = 7;
  SEffectInnerCommand toSpawner{0x00009206u, &range};
  pool->Command(0x00009307u, &toSpawner);
  EXPECT_EQ(LoadLeU32(element->Block() + block.subSpawner + psys::spawner::kRangesOffset), 7u);
  // Fields: op 1 resets every listed one (its time since the reset).
  const BYTE* fieldTime = element->Block() + block.field + psys::field::kTimeOffset;
  EXPECT_FLOAT_EQ(LoadLeF32(fieldTime), 0.5f);
  SEffectInnerCommand toField{0xFF009401u, nullptr};
  pool->Command(0x00009307u, &toField);
  EXPECT_EQ(LoadLeF32(fieldTime), 0.0f);
  // The nested pool stops when its enable owner is cleared.
  SEffectInnerCommand stop{0x00009300u, nullptr};
  pool->Command(0x00009307u, &stop);
  element->Advance(0.5f);
  EXPECT_EQ(nested->LiveCount(), 5u + 5u) << "the stopped pool still takes spawns";
  float oldest = 0.0f;
  nested->ForEachParticle(
      [&](BYTE*, BYTE* p) { oldest = std::max(oldest, LoadLeF32(p + nested->Layout().frameState + pl::kAgeInState)); });
  EXPECT_FLOAT_EQ(oldest, 0.0f) << "but does not age";
}

TEST_F(CarrierTest, SetParameterSetsEveryCarriersFloat) {
  CarrierDesign d;
  d.carrierAttributes = {psys::attr::kDrag};
  ASSERT_TRUE(Make(d, 3));
  const int drag = pool->Attribute(psys::attr::kDrag);
  ASSERT_GE(drag, 0);
  // Id 40 names attribute 28 (drag): target 0x93 changes nothing, 0x95 every
  // live carrier.
  SEffectParameterValue value;
  value.id = 40;
  value.type = SEffectParameterValue::kFloat;
  value.inlineValue.f = 2.5f;
  for (const auto& [word, expected] : {std::pair{0xFF009306u, 0.0f}, std::pair{0xFF009506u, 2.5f}}) {
    element->Command(word, &value);
    const float want = expected;  // lambdas capture this name (clang 14 cannot capture a structured binding)
    pool->ForEachParticle([&](BYTE*, BYTE* p) { EXPECT_FLOAT_EQ(LoadLeF32(p + drag), want); });
  }
  EXPECT_EQ(pool->LiveCount(), 3u);
}

TEST_F(CarrierTest, FieldsOfTheSubSystemAdvanceWithIt) {
  ASSERT_TRUE(Make({}));
  element->Advance(0.25f);
  element->Advance(0.25f);
  EXPECT_FLOAT_EQ(LoadLeF32(element->Block() + block.field + psys::field::kTimeOffset), 0.5f);
}

// --- Malformed sub-systems ---

// A chain of `depth` sub-system pools, each nesting the next, the last
// nesting a billboard pool.
Bytes Chain(DWORD depth) {
  fx::ParticleBlockWriter w;
  fx::PoolSpec leaf;
  leaf.listed = false;
  DWORD inner = fx::AddPool(w, leaf);
  for (DWORD i = 0; i < depth; ++i) {
    fx::PoolSpec carrier;
    carrier.kind = pl::kSubSystemKind;
    carrier.listed = i + 1 == depth;
    carrier.program = {{0, 2}};
    carrier.sub.pools = {inner};
    inner = fx::AddPool(w, carrier);
  }
  return w.Build();
}

TEST_F(CarrierTest, NestingIsBoundedAndAcyclic) {
  EXPECT_NE(particle_fixtures::LoadElement(Chain(7)), nullptr) << "a pool eight deep";
  EXPECT_EQ(particle_fixtures::LoadElement(Chain(8)), nullptr) << "a pool nine deep";
  auto e = particle_fixtures::LoadElement(Chain(3));
  ASSERT_NE(e, nullptr);
  // Advancing and drawing walk the tree without carriers.
  e->Advance(0.1f);
  EXPECT_FALSE(e->IsAlive());
}

TEST_F(CarrierTest, MalformedSubSystemsAreRefused) {
  const CarrierBlock good = BuildCarriers({});
  const auto size = static_cast<DWORD>(good.bytes.size());
  ASSERT_TRUE(ValidateParticleSystem(good.bytes.data(), size));
  const BYTE* g = good.bytes.data();
  const auto field = [&](DWORD record, DWORD at) {
    return record + static_cast<std::int32_t>(LoadLeU32(g + record + at));
  };
  const DWORD c = good.carrier;
  const DWORD templ = field(c, pl::kTemplateOffset), program = field(c, pl::kProgramOffset);
  const DWORD pools = field(c, sb::kListsOffset + 4 * sb::kPools);
  const DWORD spawners = field(c, sb::kListsOffset + 4 * sb::kSpawners);
  const DWORD fields = field(c, sb::kListsOffset + 4 * sb::kFields);
  const DWORD subSpawners = field(good.subEmitter, sb::kSpawnerTableOffset);
  const auto relative = [](DWORD from, DWORD to) { return static_cast<DWORD>(to - from); };
  struct Case {
    const char* what;
    DWORD offset;
    DWORD value;
    bool word16 = false;
  };
  const Case cases[] = {
      {"the pool nesting itself", pools, relative(c, c)},
      {"a nested pool outside the block", pools, 0x7FFFFFF0},
      {"a nested count past its table", c + sb::kCountsOffset + 4 * sb::kPools, 0x10000},
      {"a sub-emitter count past its table", c + sb::kCountsOffset + 4 * sb::kSubEmitters, 300},
      {"a sub-emitter slot past the carrier's slots", good.subEmitter + sb::kSlotOffset, 1},
      {"a sub-emitter owned by another pool", good.subEmitter + sb::kOwnerOffset,
       relative(good.subEmitter, good.nested)},
      {"a sub-emitter spawner outside the list", subSpawners, 0x40},
      {"a sub-system spawner feeding a pool it does not nest", good.subSpawner + psys::spawner::kPoolOffset,
       relative(good.subSpawner, c)},
      {"a spawner list entry that is no spawner", spawners, 0x7FFFFFF0},
      {"a field list entry outside the block", fields, 0x7FFFFFF0},
      {"too many slots", templ + sb::kSlotCountOffset, sb::kMaxSlots + 1},
      {"slots past the record", templ + sb::kSlotCountOffset, 2},
      {"a record too small for a carrier", templ, 304},
      {"an attribute over the frame", c + pl::kAttributesOffset + 4 * 9, sb::kFrameOffset + 16},
      {"an attribute over the slot count", c + pl::kAttributesOffset + 4 * 27, sb::kSlotCountOffset},
      {"a quad header", program + 10, 0, true},
      {"colour bytes", program + 8, 10, true},
      {"an updater outside the block", c + sb::kUpdaterOffset, 0x7FFFFFF0},
      {"a region outside the block", c + sb::kRegionOffset, 0x7FFFFFF0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Bytes bad = good.bytes;
    if (k.word16)
      StoreU16(bad.data() + k.offset, static_cast<WORD>(k.value));
    else
      StoreU32(bad.data() + k.offset, k.value);
    EXPECT_FALSE(ValidateParticleSystem(bad.data(), size));
  }
  // Designs the compiler writes whole but the engine refuses.
  struct DesignCase {
    const char* what;
    CarrierDesign design;
  };
  std::vector<DesignCase> designs(3);
  designs[0].what = "a nested pool that is also listed";
  designs[0].design.nestedListed = true;
  designs[1].what = "a field in two lists";
  designs[1].design.fieldListed = true;
  designs[2].what = "a carrier track writing its frame record";
  designs[2].design.carrierTracks.push_back(fx::ExpressionTrack(4, sb::kFrameOffset + 8, fx::Constant(0.0f)));
  for (const DesignCase& k : designs) {
    SCOPED_TRACE(k.what);
    const CarrierBlock b = BuildCarriers(k.design);
    EXPECT_FALSE(ValidateParticleSystem(b.bytes.data(), static_cast<DWORD>(b.bytes.size())));
  }
}

}  // namespace
}  // namespace particle_carrier_tests
