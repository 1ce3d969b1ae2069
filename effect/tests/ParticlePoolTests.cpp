// Particle pools of kinds 0..2 on blocks written by the effect compiler:
// pages, spawning, update, removal, trimming, frame references, orphans,
// culling, commands, set-parameter, shape regions, the initialiser and
// restart programs, and the malformed pool records the checker refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "core/ByteReader.h"
#include "core/Random.h"
#include "effect/EffectCamera.h"
#include "effect/EffectDrawItems.h"
#include "effect/EffectHeap.h"
#include "effect/ParticlePool.h"
#include "tools/datagen/EffectCompiler.h"

// Rows that read the effect heap's marking: they skip only in builds
// without the address sanitizer (tsan, release), which have no marking to
// read. A build with the sanitizer must mark, so one that lost QSB_ASAN
// fails them instead of skipping.
#if defined(__SANITIZE_ADDRESS__)
#define QSB_TESTS_HAVE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QSB_TESTS_HAVE_ASAN 1
#endif
#endif
#ifdef QSB_TESTS_HAVE_ASAN
#define QSB_REQUIRE_HEAP_MARKING() \
  ASSERT_TRUE(CEffectHeap::kMarks) << "built with the address sanitizer but without QSB_ASAN: nothing is marked"
#else
#define QSB_REQUIRE_HEAP_MARKING() GTEST_SKIP() << "built without the address sanitizer"
#endif

namespace particle_pool_tests {

namespace fx = datagen::fx;
namespace pl = psys::pool;
namespace sp = psys::spawner;
using datagen::Bytes;

namespace {

constexpr DWORD kPoolsWord = 0x9500;  // target 0x95: template and live particles
constexpr DWORD kTemplateWord = 0x9300;

std::array<float, 16> Translation(float x, float y, float z) {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

class CRecordingEngine : public IEffectEngine {
 public:
  void QueueDraw(const SEffectDrawItem* item, float depth, BYTE) override {
    items.push_back(item);
    depths.push_back(depth);
  }
  std::vector<const SEffectDrawItem*> items;
  std::vector<float> depths;
};

// A block with one pool (and optionally a spawner and a frame source), its
// copy attached, bound to a heap of its own, reset and enabled.
class CPoolFixture {
 public:
  explicit CPoolFixture(const fx::PoolSpec& spec, std::uint64_t heapSize = 0x10000) { Start(spec, heapSize); }
  CPoolFixture() = default;

  void Start(const fx::PoolSpec& spec, std::uint64_t heapSize = 0x10000) {
    m_spec = spec;
    m_heapSize = heapSize;
  }
  // A spawner whose velocity shape is the point `velocity` and whose value
  // expressions V0..V8 are constants (NaN: none).
  void AddSpawner(const D3DXVECTOR4& velocity, const std::array<float, 9>& values) {
    spawner = writer.AddToList(psys::block::EList::Spawners, Bytes(sp::kSize, 0));
    writer.Link(spawner, sp::kVelocityShapeOffset,
                writer.AddRecord(fx::ShapeRecord(10, {}, Translation(velocity.x, velocity.y, velocity.z))));
    for (DWORD i = 0; i < 9; ++i)
      if (!std::isnan(values[i]))
        writer.Link(spawner, sp::kValuesOffset + 4 * i,
                    writer.AddRecord(fx::EncodeExpression(fx::Constant(values[i]))));
  }
  void AddFrameSource(const std::array<float, 16>& matrix = fx::kIdentity) {
    Bytes source(psys::frame::kSize, 0);
    StoreU32(source.data() + psys::frame::kCountOffset, 1);
    for (int i = 0; i < 16; ++i) StoreF32(source.data() + psys::frame::kMatrixOffset + 4 * i, matrix[i]);
    frame = writer.AddRecord(source);
  }
  bool Finish() {
    poolAt = fx::AddPool(writer, m_spec);
    block = writer.Build();
    if (!ValidateParticlePool(block.data(), static_cast<DWORD>(block.size()), poolAt)) return false;
    resolver = CBlockResolver(block.data(), static_cast<DWORD>(block.size()));
    if (!heap.Create(0, 0, m_heapSize)) return false;
    pool.Attach(&resolver, poolAt, &fade);
    pool.Bind(&heap);
    pool.Reset();
    int owner = 1;
    pool.Command(0, &owner);
    return true;
  }
  ~CPoolFixture() { pool.Release(); }

  SSpawnContext Context(const D3DXVECTOR4& point = {0, 0, 0, 1}) const {
    SSpawnContext c;
    c.point = point;
    if (spawner) c.spawner = {const_cast<BYTE*>(block.data()) + spawner, static_cast<DWORD>(block.size()) - spawner};
    c.frameSource = frame;
    return c;
  }
  BYTE* Spawn(const D3DXVECTOR4& point = {0, 0, 0, 1}, float age = 0) { return pool.Spawn(Context(point), age); }
  DWORD FrameCount() const { return LoadLeU32(block.data() + frame + psys::frame::kCountOffset); }
  std::vector<BYTE*> Particles() {
    std::vector<BYTE*> out;
    pool.ForEachParticle([&](BYTE*, BYTE* p) { out.push_back(p); });
    return out;
  }
  BYTE* TemplateBytes() { return const_cast<BYTE*>(pool.Template()); }

  fx::ParticleBlockWriter writer;
  Bytes block;
  DWORD poolAt = 0, spawner = 0, frame = 0;
  CBlockResolver resolver;
  CEffectHeap heap;
  CParticlePool pool;
  float fade = 1.0f;

 private:
  fx::PoolSpec m_spec;
  std::uint64_t m_heapSize = 0x10000;
};

fx::PoolSpec BasicSpec(DWORD kind = 0, float life = 1.0f) {
  fx::PoolSpec spec;
  spec.kind = kind;
  spec.particle.life = life;
  spec.particle.colour = 0x80402010;
  spec.program = {{0, static_cast<short>(kind == 2 ? 1 : 0)}, {1, static_cast<short>(kind == 2 ? 8 : 0)}};
  return spec;
}

float Age(const CParticlePool& pool, const BYTE* p) {
  return LoadLeF32(p + pool.Layout().frameState + pl::kAgeInState);
}

TEST(ParticlePoolTest, ParticleRecordsHoldTheDrawItemsOfTheDevice) {
  // The pool reads and writes the fixed fields at the offsets where the
  // device's item structures keep them.
  alignas(16) BYTE record[144] = {};
  auto* board = reinterpret_cast<SEffectBillboardItem*>(record + pl::kParticleItemOffset);
  auto* quad = reinterpret_cast<SEffectQuadItem*>(record + pl::kParticleItemOffset);
  const auto offset = [&](const void* p) { return static_cast<DWORD>(static_cast<const BYTE*>(p) - record); };
  for (DWORD kind = 0; kind < 2; ++kind) {
    EXPECT_EQ(offset(&board->colour), pl::kKinds[kind].colour);
    EXPECT_EQ(offset(&board->uLeft), pl::kKinds[kind].rect);
    EXPECT_EQ(offset(&board->position), pl::kKinds[kind].placement);
    EXPECT_LE(pl::kParticleItemOffset + sizeof(SEffectBillboardItem), pl::kKinds[kind].frameState);
  }
  EXPECT_EQ(offset(&quad->colour), pl::kKinds[2].colour);
  EXPECT_EQ(offset(&quad->uLeft), pl::kKinds[2].rect);
  EXPECT_EQ(offset(&quad->local), pl::kKinds[2].placement);
  EXPECT_LE(pl::kParticleItemOffset + sizeof(SEffectQuadItem), pl::kKinds[2].frameState);
  EXPECT_EQ(offset(&board->textureIndex), 24u);
  EXPECT_EQ(offset(&board->frame), 26u);
}

TEST(ParticlePoolTest, SpawnAgeDieAndGiveThePageBack) {
  CPoolFixture f(BasicSpec(0, 1.0f));
  ASSERT_TRUE(f.Finish());
  EXPECT_FALSE(f.pool.IsAlive());
  EXPECT_EQ(f.pool.PageCount(), 0u);
  BYTE* first = f.Spawn({1, 2, 3, 1}, 0.25f);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(f.Spawn(), nullptr);
  EXPECT_EQ(f.pool.LiveCount(), 2u);
  EXPECT_EQ(f.pool.PageCount(), 1u);
  EXPECT_FLOAT_EQ(Age(f.pool, first), 0.25f) << "aged by the time left in the frame";
  const auto* item = reinterpret_cast<const SEffectBillboardItem*>(first + pl::kParticleItemOffset);
  EXPECT_FLOAT_EQ(item->position.x, 1.0f);
  EXPECT_FLOAT_EQ(item->position.z, 3.0f);
  EXPECT_EQ(item->colour, 0x80402010u);

  f.pool.Update(0.5f);
  EXPECT_EQ(f.pool.LiveCount(), 2u);
  f.pool.Update(0.3f);  // the first reaches its lifetime
  EXPECT_EQ(f.pool.LiveCount(), 1u);
  EXPECT_TRUE(f.pool.IsAlive());
  f.pool.Update(0.3f);
  EXPECT_EQ(f.pool.LiveCount(), 0u);
  EXPECT_FALSE(f.pool.IsAlive());
  EXPECT_EQ(f.pool.PageCount(), 0u) << "the one page goes back when its last particle dies";
  EXPECT_EQ(LoadLeU32(f.pool.Record() + pl::kFirstPageOffset), 0u);
}

TEST(ParticlePoolTest, SecondPageStaysWhileTheFirstIsThreeQuartersFull) {
  fx::PoolSpec spec = BasicSpec(0, 100.0f);
  spec.pageFactorA = 2, spec.pageFactorB = 4;  // 8 x 96 + 32 bytes: one 1024-byte page of 10
  CPoolFixture f(spec);
  ASSERT_TRUE(f.Finish());
  for (int i = 0; i < 11; ++i) ASSERT_NE(f.Spawn(), nullptr);
  ASSERT_EQ(f.pool.PageCount(), 2u);
  // Kill the one particle of the second page: the first is full, so the
  // empty second page is kept.
  BYTE* secondPage = nullptr;
  f.pool.ForEachParticle([&](BYTE* page, BYTE*) {
    if (LoadLeU16(page + pl::kPageUsedOffset) == 1) secondPage = page;
  });
  ASSERT_NE(secondPage, nullptr);
  f.pool.RemoveParticle(secondPage, secondPage + LoadLeU32(secondPage + pl::kPageUsedListOffset));
  f.pool.Update(0.01f);
  EXPECT_EQ(f.pool.PageCount(), 2u);
  // Three removed: 7 of 10 is under three quarters; the empty page goes.
  int removed = 0;
  f.pool.ForEachParticle([&](BYTE* page, BYTE* p) {
    if (removed < 3) f.pool.RemoveParticle(page, p), ++removed;
  });
  f.pool.Update(0.01f);
  EXPECT_EQ(f.pool.PageCount(), 1u);
  EXPECT_EQ(f.pool.LiveCount(), 7u);
}

TEST(ParticlePoolTest, HeapExhaustionGivesFewerParticles) {
  fx::PoolSpec spec = BasicSpec(0, 100.0f);
  spec.pageFactorA = 1, spec.pageFactorB = 8;
  CPoolFixture f(spec, 1024);  // one page of (1024 - 32) / 96 = 10 records
  ASSERT_TRUE(f.Finish());
  int made = 0;
  for (int i = 0; i < 15; ++i) made += f.Spawn() != nullptr;
  EXPECT_EQ(made, 10);
  EXPECT_EQ(f.pool.LiveCount(), 10u);
  EXPECT_TRUE(f.pool.PageRefused());
  f.pool.Update(0.1f);
  EXPECT_EQ(f.pool.LiveCount(), 10u);

  // A page larger than the whole heap is never asked for.
  fx::PoolSpec big = BasicSpec(0, 100.0f);
  big.pageFactorA = 4, big.pageFactorB = 8;  // 32 x 96 + 32 bytes: a 4096-byte page
  CPoolFixture g(big, 1024);
  ASSERT_TRUE(g.Finish());
  EXPECT_EQ(g.Spawn(), nullptr);
  EXPECT_TRUE(g.pool.PageRefused());
  EXPECT_EQ(g.pool.PageCount(), 0u);
}

// A new particle takes the first free record from the first page that has
// one, however many full pages come before it, and the heap's share of the
// work of a spawn does not grow with the pages (each was once walked and
// resolved from the heap's root for every spawn).
TEST(ParticlePoolTest, SpawnsTakeTheFirstFreeRecordWithoutWalkingFullPages) {
  fx::PoolSpec spec = BasicSpec(0, 100.0f);
  spec.pageFactorA = 2, spec.pageFactorB = 4;  // pages of 1024 bytes: 10 records of 96
  CPoolFixture f(spec, 0x100000);
  ASSERT_TRUE(f.Finish());
  constexpr int kPages = 200;
  for (int i = 0; i < kPages * 10; ++i) ASSERT_NE(f.Spawn(), nullptr);
  ASSERT_EQ(f.pool.PageCount(), DWORD{kPages});
  // Every page is full: one more spawn opens page 201, and the nine after
  // it fill that page without touching the heap.
  ASSERT_NE(f.Spawn(), nullptr);
  const std::uint64_t before = f.heap.HeaderSteps(), pagesBefore = f.pool.PageSteps();
  for (int i = 0; i < 9; ++i) ASSERT_NE(f.Spawn(), nullptr);
  EXPECT_LE(f.heap.HeaderSteps() - before, 9u * 4u);
  EXPECT_EQ(f.pool.PageSteps() - pagesBefore, 9u) << "each looked at the last page only";
  EXPECT_EQ(f.pool.PageCount(), DWORD{kPages + 1});

  // A record freed in an early page is the next one taken, before the free
  // records of later pages.
  std::vector<std::pair<BYTE*, BYTE*>> live;
  f.pool.ForEachParticle([&](BYTE* page, BYTE* p) { live.emplace_back(page, p); });
  const auto [latePage, late] = live.back();  // of the last page
  const auto [earlyPage, early] = live[35];   // of the fourth
  ASSERT_NE(earlyPage, latePage);
  f.pool.RemoveParticle(latePage, late);
  f.pool.RemoveParticle(earlyPage, early);
  EXPECT_EQ(f.Spawn(), early);
  EXPECT_EQ(f.Spawn(), late);
}

// A reset empties every page: the spawns after it fill the pages from the
// first again, as when they were new.
TEST(ParticlePoolTest, AfterAResetSpawnsFillThePagesFromTheFirst) {
  fx::PoolSpec spec = BasicSpec(0, 100.0f);
  spec.pageFactorA = 2, spec.pageFactorB = 4;  // pages of 1024 bytes: 10 records of 96
  CPoolFixture f(spec);
  ASSERT_TRUE(f.Finish());
  std::vector<BYTE*> records;
  for (int i = 0; i < 30; ++i) records.push_back(f.Spawn());
  ASSERT_EQ(f.pool.PageCount(), 3u);
  ASSERT_EQ(f.pool.LiveCount(), 30u) << "three full pages";
  f.pool.Reset();
  ASSERT_EQ(f.pool.LiveCount(), 0u);
  std::vector<BYTE*> again;
  for (int i = 0; i < 30; ++i) again.push_back(f.Spawn());
  EXPECT_EQ(again, records);
  EXPECT_EQ(f.pool.PageCount(), 3u);
}

// With the address sanitizer, every byte of the heap that no live record
// holds and no bookkeeping uses is marked unused, so that a read past a
// particle's record is reported even where it lands inside the heap.
TEST(ParticlePoolTest, BytesOfNoLiveRecordAreMarkedUnused) {
  QSB_REQUIRE_HEAP_MARKING();
  fx::PoolSpec spec = BasicSpec(0, 100.0f);
  spec.pageFactorA = 2, spec.pageFactorB = 4;  // one 1024-byte page of 10 records of 96
  CPoolFixture f(spec);
  ASSERT_TRUE(f.Finish());
  const auto unused = [](const BYTE* p) { return CEffectHeap::IsMarkedUnused(p); };
  BYTE* first = f.Spawn();
  BYTE* second = f.Spawn();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  BYTE* page = nullptr;
  f.pool.ForEachParticle([&](BYTE* pg, BYTE*) { page = pg; });
  ASSERT_NE(page, nullptr);
  constexpr DWORD kRecord = 96;
  // The page header and the live records are in use.
  for (DWORD at = 0; at < pl::kPageHeaderSize; ++at) EXPECT_FALSE(unused(page + at)) << at;
  for (BYTE* p : {first, second})
    for (DWORD at = 0; at < kRecord; ++at) EXPECT_FALSE(unused(p + at)) << at;
  // The free records keep their list words and nothing else; the slack
  // after the tenth record and the rest of the heap are no one's.
  int freeRecords = 0;
  for (DWORD i = 0; i < 10; ++i) {
    BYTE* r = page + pl::kPageHeaderSize + i * kRecord;
    if (r == first || r == second) continue;
    ++freeRecords;
    EXPECT_FALSE(unused(r + pl::kParticleNextOffset)) << i;
    EXPECT_TRUE(unused(r + pl::kParticleItemOffset)) << i;
    EXPECT_TRUE(unused(r + kRecord - 1)) << i;
  }
  EXPECT_EQ(freeRecords, 8);
  EXPECT_TRUE(unused(page + pl::kPageHeaderSize + 10 * kRecord));
  EXPECT_TRUE(unused(page + 1023));
  EXPECT_TRUE(unused(page + 1024 + CEffectHeap::kBlockHeaderSize)) << "the free buddy after the page";
  EXPECT_FALSE(unused(page + 1024)) << "a free block's header is the heap's";

  // A removed particle's body is no one's; a new particle in its record is
  // in use again.
  f.pool.RemoveParticle(page, first);
  EXPECT_TRUE(unused(first + pl::kParticleItemOffset));
  EXPECT_FALSE(unused(first + pl::kParticleStateOffset));
  EXPECT_EQ(f.Spawn(), first);
  for (DWORD at = 0; at < kRecord; ++at) EXPECT_FALSE(unused(first + at)) << at;
  // A page given back is no one's but for its block header.
  f.pool.Release();
  EXPECT_FALSE(unused(page));
  EXPECT_TRUE(unused(page + pl::kPageHeaderSize));
  EXPECT_TRUE(unused(second + 16));
}

TEST(ParticlePoolTest, WithoutHeapOrEnableNothingHappens) {
  CPoolFixture f(BasicSpec(0, 1.0f));
  ASSERT_TRUE(f.Finish());
  BYTE* p = f.Spawn();
  ASSERT_NE(p, nullptr);
  f.pool.Command(0, nullptr);  // the enable owner cleared: no advance
  f.pool.Update(5.0f);
  EXPECT_EQ(f.pool.LiveCount(), 1u);
  EXPECT_FLOAT_EQ(Age(f.pool, p), 0.0f);
  f.pool.Release();
  f.pool.Bind(nullptr);
  EXPECT_EQ(f.Spawn(), nullptr);
}

TEST(ParticlePoolTest, FrameSourceReferencesFollowSpawnRemovalAndReset) {
  fx::PoolSpec spec = BasicSpec(0, 1.0f);
  spec.attributes = {psys::attr::kSpawnContext};
  spec.program.push_back({4, 0});
  CPoolFixture f(spec);
  f.AddFrameSource();
  ASSERT_TRUE(f.Finish());
  for (int i = 0; i < 3; ++i) ASSERT_NE(f.Spawn({0, 0, 0, 1}, 0.4f * static_cast<float>(i)), nullptr);
  EXPECT_EQ(f.FrameCount(), 4u);
  f.pool.Update(0.25f);  // the one aged 0.8 + 0.25 dies
  EXPECT_EQ(f.pool.LiveCount(), 2u);
  EXPECT_EQ(f.FrameCount(), 3u);
  f.pool.Reset();
  EXPECT_EQ(f.pool.LiveCount(), 0u);
  EXPECT_EQ(f.FrameCount(), 1u) << "a reset drops the references of the discarded particles";
  // The count never falls below 1 while prepared.
  ASSERT_NE(f.Spawn(), nullptr);
  StoreU32(f.block.data() + f.frame + psys::frame::kCountOffset, 1);
  f.pool.Update(2.0f);
  EXPECT_EQ(f.FrameCount(), 1u);
}

TEST(ParticlePoolTest, OrphansOfAnUnpreparedFrameSourceAreRemoved) {
  fx::PoolSpec spec = BasicSpec(0, 10.0f);
  spec.attributes = {psys::attr::kSpawnContext};
  spec.program.push_back({4, 0});
  CPoolFixture f(spec);
  f.AddFrameSource();
  ASSERT_TRUE(f.Finish());
  ASSERT_NE(f.Spawn(), nullptr);
  f.pool.RemoveOrphans();
  EXPECT_EQ(f.pool.LiveCount(), 1u);
  StoreU32(f.block.data() + f.frame + psys::frame::kCountOffset, 0);
  f.pool.RemoveOrphans();
  EXPECT_EQ(f.pool.LiveCount(), 0u);
}

TEST(ParticlePoolTest, DieWhenTransparentAndTracksRunOnTheParticle) {
  fx::PoolSpec spec = BasicSpec(0, 10.0f);
  spec.flags = pl::kDieWhenTransparent;
  // A track that writes the width from the particle's age.
  spec.tracks.push_back(fx::ExpressionTrack(4, 32, fx::Mul(fx::Field(92), 10.0f)));
  CPoolFixture f(spec);
  ASSERT_TRUE(f.Finish());
  BYTE* p = f.Spawn();
  ASSERT_NE(p, nullptr);
  f.pool.Update(0.5f);
  EXPECT_FLOAT_EQ(LoadLeF32(p + 32), 5.0f);
  p[pl::kKinds[0].colour + 3] = 1;  // alpha byte below 2
  f.pool.Update(0.1f);
  EXPECT_EQ(f.pool.LiveCount(), 0u);
}

TEST(ParticlePoolTest, TextureSequenceGivesTheRectangle) {
  fx::PoolSpec spec = BasicSpec(0, 10.0f);
  spec.sequence = fx::TextureSequenceRecord(1, 2.0f, {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 1, 0.5f}, {0, 0.5f, 0.5f, 1}});
  CPoolFixture f(spec);
  ASSERT_TRUE(f.Finish());
  BYTE* p = f.Spawn();
  ASSERT_NE(p, nullptr);
  const auto* item = reinterpret_cast<const SEffectBillboardItem*>(p + pl::kParticleItemOffset);
  EXPECT_FLOAT_EQ(item->uRight, 0.5f);
  f.pool.Update(0.6f);  // 1.2 frames
  EXPECT_FLOAT_EQ(item->uLeft, 0.5f);
  f.pool.Update(0.5f);  // 2.2 frames
  EXPECT_FLOAT_EQ(item->vTop, 0.5f);
}

TEST(ParticlePoolTest, SetParameterScalesLiveColoursAndSaturates) {
  fx::PoolSpec spec = BasicSpec(0, 10.0f);
  spec.particle.colour = 0xFF640000;  // red 100
  spec.attributes = {psys::attr::kColourRed};
  spec.program.push_back({10, 0});
  CPoolFixture f(spec);
  ASSERT_TRUE(f.Finish());
  BYTE* a = f.Spawn();
  BYTE* b = f.Spawn();
  ASSERT_TRUE(a && b);
  const DWORD red = pl::kKinds[0].colour + 2;
  b[red] = 200;  // above the template's byte
  SEffectParameterValue v;
  v.id = 9, v.type = SEffectParameterValue::kInt, v.inlineValue.i = 255;
  f.pool.Command(kPoolsWord | 6, &v);
  EXPECT_EQ(a[red], 255);
  EXPECT_EQ(b[red], 255) << "saturates instead of wrapping";
  const int redFloat = f.pool.Attribute(psys::attr::kColourRed);
  EXPECT_NEAR(LoadLeF32(a + redFloat), 100.0f / 255.0f * 2.55f, 1e-3f);

  v.inlineValue.i = 0;
  f.pool.Command(kPoolsWord | 6, &v);
  EXPECT_EQ(a[red], 0);
  v.inlineValue.i = 255;
  f.pool.Command(kPoolsWord | 6, &v);
  EXPECT_EQ(a[red], 0) << "an old value of 0 gives no ratio";
  BYTE* c = f.Spawn();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c[red], 255) << "new particles take the template";

  // Target 0x93 changes the template only.
  v.inlineValue.i = 50;
  f.pool.Command(kTemplateWord | 6, &v);
  EXPECT_EQ(c[red], 255);
  EXPECT_EQ(f.TemplateBytes()[red], 50);

  // Texture index and frame move by the difference; a float attribute is set.
  SEffectParameterValue t;
  t.id = 14, t.type = SEffectParameterValue::kInt, t.inlineValue.i = 5;
  f.pool.Command(kPoolsWord | 6, &t);
  EXPECT_EQ(LoadLeU16(c + 24), 5);
  SEffectParameterValue g;
  g.id = 9 + 35, g.type = SEffectParameterValue::kFloat, g.inlineValue.f = 0.25f;  // id 44 -> attribute 32
  f.pool.Command(kPoolsWord | 6, &g);
  EXPECT_FLOAT_EQ(LoadLeF32(c + redFloat), 0.25f);
}

// Every pass removes what it does not see, whoever queues (the direct view
// or a copy), as any removal does: the frame reference dropped, the record
// the next one taken. A later pass of the frame neither queues nor removes
// it again.
TEST(ParticlePoolTest, CullingQueuesVisibleAndRemovesInvisibleWhenAsked) {
  fx::PoolSpec spec = BasicSpec(0, 10.0f);
  spec.flags = pl::kDieAtLifetime | pl::kRemoveInvisible;
  spec.attributes = {psys::attr::kSpawnContext};
  spec.program.push_back({4, 0});
  CPoolFixture f(spec);
  f.AddFrameSource();
  ASSERT_TRUE(f.Finish());
  SEffectDrawContext context;  // eye (0, 1, 1) looking at the origin
  BYTE* seen = f.Spawn({0, 0, 0, 1});
  BYTE* behind = f.Spawn({0, 0, 5, 1});  // behind the eye
  ASSERT_NE(seen, nullptr);
  ASSERT_NE(behind, nullptr);
  ASSERT_EQ(f.FrameCount(), 3u);
  const std::vector<const SEffectDrawItem*> queued = {
      reinterpret_cast<const SEffectDrawItem*>(seen + pl::kParticleItemOffset)};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    CRecordingEngine engine;
    f.pool.QueueDraw(&engine, &context);
    EXPECT_EQ(engine.items, queued);
    ASSERT_EQ(engine.depths.size(), 1u);
    EXPECT_NEAR(engine.depths[0], context.Depth({0, 0, 0, 1}), 1e-6f);
    EXPECT_EQ(f.pool.LiveCount(), 1u);
    EXPECT_EQ(f.FrameCount(), 2u);
  }
  EXPECT_EQ(f.Spawn(), behind);
}

// A record removed while queueing may hold what an earlier pass of the frame
// queued, which is drawn after all the queueing: its body is marked unused
// only when the pool next updates, and before its page goes back to the
// heap, never over what the heap has handed out there since.
TEST(ParticlePoolTest, ARecordRemovedWhileQueueingIsMarkedUnusedOnceTheFrameIsDrawn) {
  QSB_REQUIRE_HEAP_MARKING();
  fx::PoolSpec spec = BasicSpec(0, 10.0f);
  spec.flags = pl::kDieAtLifetime | pl::kRemoveInvisible;
  spec.pageFactorA = 2, spec.pageFactorB = 4;  // one 1024-byte page of 10 records of 96
  const auto unused = [](const BYTE* p) { return CEffectHeap::IsMarkedUnused(p + pl::kParticleItemOffset); };
  SEffectDrawContext context;
  CRecordingEngine engine;
  {
    CPoolFixture f(spec);
    ASSERT_TRUE(f.Finish());
    BYTE* seen = f.Spawn({0, 0, 0, 1});
    BYTE* behind = f.Spawn({0, 0, 5, 1});
    ASSERT_NE(seen, nullptr);
    ASSERT_NE(behind, nullptr);
    f.pool.QueueDraw(&engine, &context);
    ASSERT_EQ(f.pool.LiveCount(), 1u);
    EXPECT_FALSE(unused(behind)) << "until the frame is drawn";
    f.pool.Update(0.01f);
    EXPECT_TRUE(unused(behind));
    EXPECT_FALSE(unused(seen));
  }
  {
    CPoolFixture f(spec);
    ASSERT_TRUE(f.Finish());
    BYTE* behind = f.Spawn({0, 0, 5, 1});
    ASSERT_NE(behind, nullptr);
    f.pool.QueueDraw(&engine, &context);
    ASSERT_EQ(f.pool.LiveCount(), 0u);
    f.pool.Release();
    // The page's block handed out again, in use.
    const DWORD ref = f.heap.Alloc(10);
    BYTE* block = f.heap.Resolve(ref, 1024);
    ASSERT_TRUE(block && behind > block && behind < block + 1024);
    f.pool.Update(0.01f);
    EXPECT_FALSE(unused(behind));
    f.heap.Free(ref);
  }
}

// Programs and tracks write a particle's draw item, its kind included: only
// a kind of the layout the pool's records hold is drawn (a quad record
// drawn as a vertex list would read its count from a matrix word and its
// vertices from past the record).
TEST(ParticlePoolTest, AParticleIsDrawnOnlyAsAnItemOfItsRecordsLayout) {
  struct Case {
    DWORD pool;
    DWORD item;
    bool drawn;
  };
  const Case cases[] = {
      {0, kEffectBillboard, true},      {0, kEffectRotatedBillboard, true}, {0, kEffectOrientedQuad, false},
      {0, kEffectTriangleStrip, false}, {0, kEffectCallback, false},        {0, kEffectCopyWrapper, false},
      {1, kEffectBillboard, true},      {1, kEffectLineList, false},        {2, kEffectAxialQuad, true},
      {2, kEffectBillboard, false},     {2, kEffectLineList, false},        {2, 0x12345678, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pool kind " << c.pool << ", item kind " << c.item);
    CPoolFixture f(BasicSpec(c.pool, 10.0f));
    ASSERT_TRUE(f.Finish());
    BYTE* kept = f.Spawn();
    BYTE* changed = f.Spawn();
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(changed, nullptr);
    StoreU32(changed + pl::kParticleItemOffset, c.item);
    SEffectDrawContext context;
    CRecordingEngine engine;
    f.pool.QueueDraw(&engine, &context);
    std::vector<const SEffectDrawItem*> expected = {reinterpret_cast<const SEffectDrawItem*>(kept + 16)};
    if (c.drawn) expected.push_back(reinterpret_cast<const SEffectDrawItem*>(changed + 16));
    std::sort(engine.items.begin(), engine.items.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(engine.items, expected);
  }
}

// A billboard (kind 0) is culled by its width across and its height up the
// view; a turned quad (kind 1) by width + height both ways. Each particle
// (width 0.5, height 1) is put beside the view's right or top edge so that it
// shows exactly when its extent exceeds `margin` (in the item's units).
TEST(ParticlePoolTest, CullingUsesEachKindsExtent) {
  struct Case {
    DWORD kind;
    bool up;
    float margin;
    bool visible;
  };
  const Case cases[] = {
      {0, false, 0.25f, true}, {0, false, 1.0f, false}, {1, false, 1.0f, true}, {1, false, 1.75f, false},
      {0, true, 0.75f, true},  {0, true, 1.25f, false}, {1, true, 1.25f, true}, {1, true, 1.75f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.up ? " up " : " across ") << c.margin);
    CPoolFixture f(BasicSpec(c.kind, 10.0f));
    ASSERT_TRUE(f.Finish());
    SEffectDrawContext context;
    const D3DXMATRIX& v = context.view;
    const D3DXVECTOR4 axis = c.up ? D3DXVECTOR4(v._12, v._22, v._32, 0) : D3DXVECTOR4(v._11, v._21, v._31, 0);
    const D3DXVECTOR4 at = context.ToDrawSpace(context.target);
    const D3DXVECTOR4 step = context.ToDrawSpace(context.target + axis) - at;
    const float scale = 0.5f * (c.up ? context.drawProjection._22 : context.drawProjection._11);
    // (x or y) - w grows by (b - bw) along the axis; put it at margin x scale.
    const float along = c.up ? (at.w - at.y + c.margin * scale) / (step.y - step.w)
                             : (at.w - at.x + c.margin * scale) / (step.x - step.w);
    BYTE* p = f.Spawn();
    ASSERT_NE(p, nullptr);
    auto* board = reinterpret_cast<SEffectBillboardItem*>(p + pl::kParticleItemOffset);
    board->width = 0.5f;
    board->height = 1.0f;
    board->position = context.target + axis * along;
    board->position.w = 1.0f;
    CRecordingEngine engine;
    f.pool.QueueDraw(&engine, &context);
    EXPECT_EQ(engine.items.size(), c.visible ? 1u : 0u);
  }
}

TEST(ParticlePoolTest, OrientedQuadAtTheFarPlaneIsQueuedInTheLastBucket) {
  CPoolFixture f(BasicSpec(2, 10.0f));
  ASSERT_TRUE(f.Finish());
  SEffectDrawContext context;
  const float d = context.farZ / std::sqrt(2.0f);
  ASSERT_NE(f.Spawn({0, 1.0f - d, 1.0f - d, 1}), nullptr);
  CRecordingEngine engine;
  f.pool.QueueDraw(&engine, &context);
  ASSERT_EQ(engine.items.size(), 1u);
  EXPECT_FLOAT_EQ(engine.depths[0], 0.999999f);
}

TEST(ParticlePoolTest, RegionKindsKillMarkAndRestart) {
  struct Case {
    DWORD kind;
    bool inside;
    DWORD live;
    WORD flags;
  };
  const Case cases[] = {
      {0, true, 1, 0}, {0, false, 0, 0}, {1, true, 1, 5}, {1, false, 1, 0},
      {2, true, 1, 2}, {2, false, 1, 0}, {3, true, 1, 5}, {3, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.inside ? " inside" : " outside"));
    fx::PoolSpec spec = BasicSpec(0, 10.0f);
    spec.region = fx::ShapeRegionRecord(c.kind, 0, fx::kIdentity, fx::ShapeRecord(1, {2, 2, 2}));
    CPoolFixture f(spec);
    ASSERT_TRUE(f.Finish());
    BYTE* p = f.Spawn(c.inside ? D3DXVECTOR4(0, 0, 0, 1) : D3DXVECTOR4(50, 0, 0, 1));
    EXPECT_EQ(f.pool.LiveCount(), c.live);
    if (c.live) {
      EXPECT_EQ(LoadLeU16(p + pl::kParticleFlagsOffset), c.flags);
    }
  }
}

TEST(ParticlePoolTest, RegionKindThreeRestartsOnceOnLeaving) {
  fx::PoolSpec spec = BasicSpec(0, 10.0f);
  spec.region = fx::ShapeRegionRecord(3, 0, fx::kIdentity, fx::ShapeRecord(1, {2, 2, 2}));
  CPoolFixture f(spec);
  ASSERT_TRUE(f.Finish());
  BYTE* p = f.Spawn();
  ASSERT_NE(p, nullptr);
  f.pool.Update(0.5f);
  EXPECT_FLOAT_EQ(Age(f.pool, p), 0.5f);
  StoreF32(p + 64, 50.0f);  // moved out
  f.pool.Update(0.5f);
  EXPECT_FLOAT_EQ(Age(f.pool, p), 0.0f) << "the restart program started the particle again";
  EXPECT_EQ(LoadLeU16(p + pl::kParticleFlagsOffset) & 5, 0);
  f.pool.Update(0.5f);
  EXPECT_FLOAT_EQ(Age(f.pool, p), 0.5f) << "only once";
  EXPECT_EQ(f.pool.LiveCount(), 1u);
}

// --- The initialiser and restart programs ---

struct ProgramCase {
  const char* what;
  std::vector<fx::PoolInstruction> program;
  std::vector<int> attributes;
  std::function<void(BYTE* templ, const CParticlePool& pool)> prepare;
  std::function<void(const BYTE* p, const CParticlePool& pool)> check;
};

float AttrF(const BYTE* p, const CParticlePool& pool, int index, int element = 0) {
  return LoadLeF32(p + pool.Attribute(index) + 4 * element);
}

TEST(ParticleProgramTest, OpcodesFillTheirAttributes) {
  using A = std::vector<int>;
  const auto none = [](BYTE*, const CParticlePool&) {};
  const ProgramCase cases[] = {
      {"header: colour scaled by V5..V8",
       {{0, 0}},
       A{},
       none,
       [](const BYTE* p, const CParticlePool&) {
         // V5 = 2 (red 0x40 -> 0x80), V6 = 1, V7 = 0.5 (blue 0x10 -> 8), V8 = 3 (alpha 0x80 -> 255)
         EXPECT_EQ(LoadLeU32(p + 28), 0xFF802008u);
         EXPECT_EQ(LoadLeU16(p + 24), 7 + 3);  // textureIndex + RandomA (base 3, width 0)
         EXPECT_EQ(p[26], 2 + 4);              // frame + RandomB
       }},
      {"position: 6 = P and 9 = P",
       {{1, 1}},
       A{9},
       none,
       [](const BYTE* p, const CParticlePool& pool) {
         EXPECT_FLOAT_EQ(AttrF(p, pool, 6, 1), 2.0f);
         EXPECT_FLOAT_EQ(AttrF(p, pool, 9, 2), 3.0f);
       }},
      {"position: member 5 sets the emission matrix",
       {{1, 5}},
       A{9, 12},
       none,
       [](const BYTE* p, const CParticlePool& pool) {
         EXPECT_FLOAT_EQ(AttrF(p, pool, 9, 0), 0.0f);
         EXPECT_FLOAT_EQ(AttrF(p, pool, 9, 3), 1.0f);
         EXPECT_FLOAT_EQ(AttrF(p, pool, 12, 12), 1.0f);
         EXPECT_FLOAT_EQ(AttrF(p, pool, 12, 14), 3.0f);
       }},
      {"position: member 6 expresses P in the emission frame",
       {{1, 6}},
       A{9, 12},
       none,
       [](const BYTE* p, const CParticlePool& pool) {
         EXPECT_FLOAT_EQ(AttrF(p, pool, 9, 0), 0.0f);
         EXPECT_FLOAT_EQ(AttrF(p, pool, 9, 3), 1.0f);
         EXPECT_FLOAT_EQ(AttrF(p, pool, 12, 13), 2.0f);
       }},
      {"position: member 7 drops the emission translation",
       {{1, 7}},
       A{9, 12},
       none,
       [](const BYTE* p, const CParticlePool& pool) {
         EXPECT_FLOAT_EQ(AttrF(p, pool, 12, 12), 0.0f);
         EXPECT_FLOAT_EQ(AttrF(p, pool, 12, 15), 1.0f);
       }},
      {"velocity: the sample scaled and transformed",
       {{2, 1}},
       A{10},
       none,
       [](const BYTE* p, const CParticlePool& pool) {
         EXPECT_FLOAT_EQ(AttrF(p, pool, 10, 0), 0.5f);
         EXPECT_FLOAT_EQ(AttrF(p, pool, 10, 1), 0.0f);
         EXPECT_FLOAT_EQ(AttrF(p, pool, 10, 2), 0.0f);
       }},
      {"values: V1 into 4, V0 into 27, V2 into 28, V4 into 29, A into 36, V5 into 32",
       {{5, 0}, {5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}},
       A{4, 27, 28, 29, 36, 32},
       none,
       [](const BYTE* p, const CParticlePool& pool) {
         EXPECT_FLOAT_EQ(AttrF(p, pool, 4), 11.0f);
         EXPECT_FLOAT_EQ(AttrF(p, pool, 27), 10.0f);
         EXPECT_FLOAT_EQ(AttrF(p, pool, 28), 12.0f);
         EXPECT_FLOAT_EQ(AttrF(p, pool, 29), 14.0f);
         EXPECT_FLOAT_EQ(AttrF(p, pool, 36), 0.0f);
         EXPECT_FLOAT_EQ(AttrF(p, pool, 32), 2.0f);
       }},
      {"scaled by V3: 30 and 31, vectors 14 and 16",
       {{6, 2}, {8, 3}},
       A{30, 31, 14, 16, 27},
       [](BYTE* t, const CParticlePool& pool) {
         StoreF32(t + pool.Attribute(30), 1.5f);
         StoreF32(t + pool.Attribute(31), 2.0f);
         StoreF32(t + pool.Attribute(14), 1.0f);
         StoreF32(t + pool.Attribute(14) + 12, 7.0f);
         StoreF32(t + pool.Attribute(16), 1.0f);
         StoreF32(t + pool.Attribute(27), 0.5f);
       },
       [](const BYTE* p, const CParticlePool& pool) {
         EXPECT_FLOAT_EQ(AttrF(p, pool, 30), 1.5f * 13.0f);
         EXPECT_FLOAT_EQ(AttrF(p, pool, 31), 2.0f * 13.0f);
         EXPECT_FLOAT_EQ(AttrF(p, pool, 14, 0), 13.0f);
         EXPECT_FLOAT_EQ(AttrF(p, pool, 14, 3), 7.0f) << "w copied";
         EXPECT_FLOAT_EQ(AttrF(p, pool, 16, 0), 13.0f * 13.0f * 0.5f) << "s^2 x mass";
       }},
      {"colour floats from the bytes",
       {{10, 0}, {10, 3}},
       A{32, 35},
       none,
       [](const BYTE* p, const CParticlePool& pool) {
         EXPECT_FLOAT_EQ(AttrF(p, pool, 32), static_cast<float>((0x40 * 4096 + 254) / 255) / 4096.0f);
         EXPECT_FLOAT_EQ(AttrF(p, pool, 35), static_cast<float>((0x80 * 4096 + 254) / 255) / 4096.0f);
       }},
      {"colour floats from V5..V8",
       {{11, 1}},
       A{33},
       none,
       [](const BYTE* p, const CParticlePool& pool) { EXPECT_FLOAT_EQ(AttrF(p, pool, 33), 1.0f); }},
      {"partners: copies and the rigid inverse",
       {{1, 5}, {14, 19}, {13, 13}, {12, 8}, {15, 39}},
       A{9, 12, 19, 13, 7, 8, 39, 27},
       [](BYTE* t, const CParticlePool& pool) {
         StoreF32(t + pool.Attribute(27), 4.0f);
         const std::array<float, 16> m = Translation(1, 2, 3);
         for (int i = 0; i < 16; ++i) StoreF32(t + pool.Attribute(7) + 4 * i, m[i]);
       },
       [](const BYTE* p, const CParticlePool& pool) {
         EXPECT_FLOAT_EQ(AttrF(p, pool, 19, 3), 1.0f);   // 19 = 9
         EXPECT_FLOAT_EQ(AttrF(p, pool, 13, 14), 3.0f);  // 13 = 12
         EXPECT_FLOAT_EQ(AttrF(p, pool, 8, 12), -1.0f);  // 8 = inverse of 7
         EXPECT_FLOAT_EQ(AttrF(p, pool, 39), 4.0f);      // 39 = 27
       }},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.what);
    fx::PoolSpec spec = BasicSpec(0, 10.0f);
    spec.particle.textureIndex = 7;
    spec.particle.frame = 2;
    spec.program = c.program;
    spec.attributes = c.attributes;
    CPoolFixture f(spec);
    f.AddSpawner({1, 0, 0, 1}, {10, 11, 12, 13, 14, 2, 1, 0.5f, 3});
    ASSERT_TRUE(f.Finish());
    // Ranges A and B: bases 3 and 4, no random part.
    StoreU32(f.block.data() + f.spawner + sp::kRangesOffset, 3);
    StoreU32(f.block.data() + f.spawner + sp::kRangesOffset + 8, 4);
    c.prepare(f.TemplateBytes(), f.pool);
    SSpawnContext context = f.Context({1, 2, 3, 1});
    D3DXMatrixTranslation(&context.matrix, 1, 2, 3);
    context.velocityScale = 0.5f;
    BYTE* p = f.pool.Spawn(context, 0.0f);
    ASSERT_NE(p, nullptr);
    c.check(p, f.pool);
  }
}

// Range bases near the top of int, with the texture base added: the sums
// wrap in 32 bits (the stored fields keep their low bits).
TEST(ParticleProgramTest, RangeSumsWrapAtTheTopOfInt) {
  fx::PoolSpec spec = BasicSpec(0, 10.0f);
  spec.particle.textureIndex = 7;
  spec.particle.frame = 2;
  spec.program = {{0, 0}};
  CPoolFixture f(spec);
  f.AddSpawner({1, 0, 0, 1}, {10, 11, 12, 13, 14, 2, 1, 0.5f, 3});
  ASSERT_TRUE(f.Finish());
  StoreU32(f.block.data() + f.spawner + sp::kRangesOffset, 0x7FFFFFFF);
  StoreU32(f.block.data() + f.spawner + sp::kRangesOffset + 8, 0xFFFFFFFF);
  SSpawnContext context = f.Context();
  context.textureBase = 1;
  BYTE* p = f.pool.Spawn(context, 0.0f);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(LoadLeU16(p + 24), 7);  // 7 + 0x7FFFFFFF + 1, low 16 bits
  EXPECT_EQ(p[26], 1);              // 2 - 1
}

// Each part of the particle header takes its own range: the texture index
// range 0 plus the container's texture base (the base alone when no spawner
// gives ranges), the frame range 1, and the texture sequence's first frame
// the seed of range 2.
TEST(ParticleProgramTest, TheHeaderTakesEachRangeAndTheTextureBase) {
  struct Case {
    const char* what;
    bool spawner;
    int textureBase;
    WORD texture;
    BYTE frame;
    float uLeft, vTop;  // the rectangle of the sequence's first frame
  };
  const Case cases[] = {
      // Ranges 0, 1 and 2 are 3, 1 and 2: frame 2 of the sequence starts.
      {"with a spawner", true, 0, 7 + 3, 2 + 1, 0.0f, 0.5f},
      {"with a spawner and a texture base", true, 5, 7 + 3 + 5, 2 + 1, 0.0f, 0.5f},
      // Without a spawner only the texture base is added, and the sequence
      // starts at its first frame.
      {"without a spawner, with a texture base", false, 5, 7 + 5, 2, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fx::PoolSpec spec = BasicSpec(0, 10.0f);
    spec.particle.textureIndex = 7;
    spec.particle.frame = 2;
    spec.sequence = fx::TextureSequenceRecord(1, 2.0f, {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 1, 0.5f}, {0, 0.5f, 0.5f, 1}});
    CPoolFixture f(spec);
    if (c.spawner) f.AddSpawner({1, 0, 0, 1}, {10, 11, 12, 13, 14, 2, 1, 0.5f, 3});
    ASSERT_TRUE(f.Finish());
    if (c.spawner)
      for (DWORD range = 0; range < 3; ++range)
        StoreU32(f.block.data() + f.spawner + sp::kRangesOffset + 8 * range, range == 0 ? 3 : range);
    SSpawnContext context = f.Context();
    context.textureBase = c.textureBase;
    BYTE* p = f.pool.Spawn(context, 0.0f);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(LoadLeU16(p + pl::kParticleItemOffset + offsetof(SEffectDrawItem, textureIndex)), c.texture);
    EXPECT_EQ(p[pl::kParticleItemOffset + offsetof(SEffectDrawItem, frame)], c.frame);
    const auto* item = reinterpret_cast<const SEffectBillboardItem*>(p + pl::kParticleItemOffset);
    EXPECT_FLOAT_EQ(item->uLeft, c.uLeft);
    EXPECT_FLOAT_EQ(item->vTop, c.vTop);
  }
}

TEST(ParticleProgramTest, RestartColourRoundsAndClamps) {
  fx::PoolSpec spec = BasicSpec(0, 10.0f);
  spec.attributes = {32};
  spec.program = {{10, 0}};
  CPoolFixture f(spec);
  ASSERT_TRUE(f.Finish());
  BYTE* p = f.Spawn();
  ASSERT_NE(p, nullptr);
  const DWORD red = pl::kKinds[0].colour + 2;
  for (const auto& [value, byte] : {std::pair{1.0f, 255}, {1.2f, 255}, {-0.1f, 0}, {0.5f, 128}}) {
    StoreF32(p + f.pool.Attribute(32), value);
    f.pool.RunReverseProgram(p);
    EXPECT_EQ(p[red], byte) << value;
  }
}

TEST(ParticleProgramTest, WritesToAbsentAttributesAreSkipped) {
  fx::PoolSpec spec = BasicSpec(0, 10.0f);
  spec.program = {{1, 5}, {2, 0}, {3, 0}, {5, 1}, {10, 2}, {12, 8}, {14, 19}};
  spec.attributes = {30};  // the only extra attribute, written by none of them
  CPoolFixture f(spec);
  ASSERT_TRUE(f.Finish());
  BYTE* p = f.Spawn({1, 2, 3, 1});
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::vector<BYTE>(p + 96, p + f.pool.RecordSize()),
            std::vector<BYTE>(f.pool.Template() + 96, f.pool.Template() + f.pool.RecordSize()));
}

// --- Malformed pool records ---

TEST(ParticlePoolTest, MalformedPoolsAreRefused) {
  fx::ParticleBlockWriter writer;
  fx::PoolSpec spec = BasicSpec(0, 1.0f);
  spec.sequence = fx::TextureSequenceRecord(1, 1.0f, {{0, 0, 1, 1}});
  spec.tracks.push_back(fx::ExpressionTrack(4, 32, fx::Constant(1)));
  spec.tracks.push_back(fx::WrapperTrack(7, 36, fx::ExpressionTrack(4, 40, fx::Constant(1))));
  spec.region = fx::ShapeRegionRecord(0, 0, fx::kIdentity, fx::ShapeRecord(1, {1, 1, 1}));
  const DWORD at = fx::AddPool(writer, spec);
  const Bytes good = writer.Build();
  const auto size = static_cast<DWORD>(good.size());
  ASSERT_TRUE(ValidateParticlePool(good.data(), size, at));
  const auto field = [&](DWORD offset) { return at + static_cast<std::int32_t>(LoadLeU32(good.data() + at + offset)); };
  const DWORD templ = field(pl::kTemplateOffset), program = field(pl::kProgramOffset);
  const DWORD sequence = field(pl::kSequenceOffset), tracks = field(pl::kTrackTableOffset);
  const DWORD region = field(pl::kRegionOffset);
  const DWORD track0 = tracks + LoadLeU32(good.data() + tracks), track1 = tracks + LoadLeU32(good.data() + tracks + 4);

  struct Case {
    const char* what;
    DWORD offset;
    DWORD value;
    bool word16 = false;
  };
  const Case cases[] = {
      {"kind 3 (a quad record too small for a carrier)", at + pl::kKindOffset, 3, true},
      {"negative kind", at + pl::kKindOffset, 0xFFFF, true},
      {"record size 0", templ, 0},
      {"record size not a multiple of 16", templ, 104},
      {"record size below the fixed part", templ, 80},
      {"record size past the block", templ, 0x10000},
      {"billboards drawn as a vertex list", templ + pl::kParticleItemOffset, 5},
      {"billboards drawn as a quad", templ + pl::kParticleItemOffset, 2},
      {"billboards drawn as a trail's callback item", templ + pl::kParticleItemOffset, 6},
      {"billboards drawn as a copy wrapper", templ + pl::kParticleItemOffset, 7},
      {"page factor 0", at + pl::kPageFactorAOffset, 0},
      {"page factor above 65535", at + pl::kPageFactorAOffset, 0x10000},
      {"more than 65535 records a page", at + pl::kPageFactorBOffset, 40000},
      {"attribute past the record", at + pl::kAttributesOffset + 4 * 6, 88},
      {"attribute in the record header", at + pl::kAttributesOffset + 4 * 3, 4},
      {"matrix attribute overlapping the end", at + pl::kAttributesOffset + 4 * 5, 64},
      {"template outside the block", at + pl::kTemplateOffset, 0x7FFFFFF0},
      {"no template", at + pl::kTemplateOffset, 0},
      {"program count too big", program, 0x10000},
      {"program past the block", at + pl::kProgramOffset, size - at - 2},
      {"bad opcode", program + 4, 17, true},
      {"opcode 0 member 6", program + 6, 6, true},
      {"opcode 0 member 2 (a sub-system header)", program + 6, 2, true},
      {"trail header opcode", program + 4, 16, true},
      {"partner copy without a partner", program + 4, 12, false},
      {"bad sequence kind", sequence, 9},
      {"motion integrator outside the block", at + pl::kMotionOffset, 0x7FFFFFF0},
      {"track count past the table", at + pl::kTrackCountOffset, 0x1000},
      {"track entry outside", tracks, 0x7FFFFFF0},
      {"bad track kind", track0 + 4, 99},
      {"track writing the particle's list links", track0 + 8, 12},
      {"nested track writing the particle's size", track1 + 16 + 8, 0},
      {"item table missing", at + pl::kItemCountOffset, 3},
      {"bad region kind", region + 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    if (c.word16)
      StoreU16(bad.data() + c.offset, static_cast<WORD>(c.value));
    else
      StoreU32(bad.data() + c.offset, c.value);
    EXPECT_FALSE(ValidateParticlePool(bad.data(), size, at));
  }
  EXPECT_FALSE(ValidateParticlePool(good.data(), size, size - 16)) << "record past the block";
  EXPECT_FALSE(ValidateParticlePool(good.data(), size, at + 2)) << "misaligned";
  EXPECT_FALSE(ValidateParticlePool(nullptr, 0, 0));
}

}  // namespace

}  // namespace particle_pool_tests
