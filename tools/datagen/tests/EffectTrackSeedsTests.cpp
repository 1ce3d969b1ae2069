// The effect files the fuzz corpus writer adds to the effect-block target
// (EffectTrackSeeds in FuzzSeeds.h): each one loads through the effect data
// creator as the target loads it (the particle element's checks included)
// and runs and draws a few frames with every word its tracks write keeping
// the value it held; together they aim tracks at every base force-field
// kind's parameters (the noise kinds' octave counts, a weighted field that
// a vector source names) and at the draw item header, the trail words and
// attribute words of every drawn pool kind. And the files of billboards
// crowding one point (EffectCrowdSeeds), run in the effect manager's system
// as the target runs them when it draws directly: each holds its whole
// crowd alive from the first update to the last before the target stops the
// emission, and queues every particle into one depth bucket of the draw
// list under the target's camera. And the files whose spawner ranges start at the top of int
// (EffectRangeSeeds): each runs and draws the target's frames with its
// particles keeping the low bits of the particle header's sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/3DResource.h"
#include "core/ByteReader.h"
#include "core/WinMemFile.h"
#include "effect/Effect.h"
#include "effect/EffectCamera.h"
#include "effect/EffectData.h"
#include "effect/EffectDrawItems.h"
#include "effect/EffectDrawList.h"
#include "effect/EffectManager.h"
#include "effect/EffectSystem.h"
#include "effect/ParticleFormat.h"
#include "effect/ParticlePool.h"
#include "effect/ParticleSystem.h"
#include "effect/ParticleTrack.h"
#include "effect/tests/ParticleFixtures.h"
#include "render/Camera.h"
#include "render/tests/TestDevice.h"
#include "tools/datagen/FuzzSeeds.h"

namespace {

namespace fd = psys::field;
namespace op = psys::op;
namespace pl = psys::pool;
namespace tr = psys::track;
namespace trl = psys::trail;
using datagen::Bytes;

class EffectTrackSeedsTest : public particle_fixtures::HeapTest {
 protected:
  static void SetUpTestSuite() {
    particle_fixtures::HeapTest::SetUpTestSuite();
    RegisterParticleElement();
  }
};

// The records of a track table: its offset at `tableField` of the record at
// `at` (relative to the record), its `count` entries (count at
// `countField`) relative to the table.
std::vector<DWORD> TrackRecords(const BYTE* block, DWORD at, DWORD countField, DWORD tableField) {
  std::vector<DWORD> out;
  const DWORD count = LoadLeU32(block + at + countField);
  if (count == 0) return out;
  const DWORD table = at + LoadLeU32(block + at + tableField);
  for (DWORD i = 0; i < count; ++i) out.push_back(table + LoadLeU32(block + table + 4 * i));
  return out;
}

// The offsets a track writes at: its target and those of the tracks it
// wraps.
std::vector<DWORD> WrittenOffsets(const BYTE* track) {
  std::vector<DWORD> out;
  for (DWORD depth = 0; depth <= psys::expr::kMaxDepth; ++depth, track += tr::kNested) {
    const DWORD kind = LoadLeU32(track + tr::kKindOffset);
    if (kind >= tr::kKindCount) break;
    out.push_back(LoadLeU32(track + tr::kTargetOffset));
    if (tr::kKinds[kind].layout != tr::EKind::Wrapper) break;
  }
  return out;
}

bool AnyIn(const std::set<DWORD>& offsets, DWORD from, DWORD bytes) {
  const auto first = offsets.lower_bound(from);
  return first != offsets.end() && *first < from + bytes;
}

// The fields the vector sources of a pool's motion name: an integrator
// (updater kind 0) whose force terms embed their sources.
std::set<DWORD> NamedFields(const BYTE* block, DWORD pool) {
  std::set<DWORD> out;
  const DWORD link = LoadLeU32(block + pool + pl::kMotionOffset);
  if (link == 0) return out;
  const DWORD motion = pool + link;
  if (LoadLeU32(block + motion + op::kKindOffset) != 0) return out;
  const DWORD terms = LoadLeU32(block + motion + op::kTermCountOffset);
  for (DWORD i = 0; i < terms; ++i) {
    const DWORD term = motion + LoadLeU32(block + motion + op::kTermTableOffset + 4 * i);
    const DWORD termKind = LoadLeU32(block + term + op::kKindOffset);
    if (termKind < 3 || (termKind > 8 && termKind != 11)) continue;
    const DWORD source = term + op::kTermSourceOffset;
    const DWORD sourceKind = LoadLeU32(block + source + op::kKindOffset);
    if (sourceKind <= 3 || (sourceKind >= 7 && sourceKind <= 9))
      out.insert(source + LoadLeU32(block + source + op::kSourceFieldOffset));
  }
  return out;
}

// Loads `seed` as the fuzz target does and hands the particle element of
// an instance (a container of its one part) to `use`; false when the
// creator or the container refuses it.
template <typename Use>
bool WithElement(const Bytes& seed, Use&& use) {
  CEffectDataCreator creator;
  CWinMemFile file(seed.data(), static_cast<DWORD>(seed.size()));
  C3DResource* effect = creator.LoadResource(&file);
  if (!effect) return false;
  bool loaded = false;
  {
    CEffectContainer container;
    if (container.Load(*static_cast<CEffectData*>(effect), 0))
      if (auto* element = dynamic_cast<CEffectParticle*>(container.GetElement(0))) {
        loaded = true;
        use(container, *element);
      }
  }
  creator.DestroyResource(effect);
  return loaded;
}

// What is queued for drawing: each item's kind and, for a callback item,
// its slot.
class CItemRecorder : public IEffectEngine {
 public:
  void QueueDraw(const SEffectDrawItem* item, float, BYTE) override {
    kinds.push_back(item->kind);
    if (item->kind == kEffectCallback) slots.push_back(static_cast<const SEffectCallbackItem*>(item)->callback);
  }
  std::vector<std::uint32_t> kinds, slots;
};

// The fuzz target's six frames (their time steps), each drawn into `drawn`.
void RunTargetFrames(CEffectContainer& container, CEffectParticle& element, CItemRecorder* drawn) {
  SEffectDrawContext context;
  for (int frame = 0; frame < 6; ++frame) {
    container.Advance(frame == 0 ? 0.0f : 0.1f);
    element.QueueDraw(drawn, &context);
  }
}

// The words of a particle that its tracks write the held value of: the
// draw item header, a quad's colour and size, a trail's callback words,
// width and ring indices, the texture-frame state's current frame.
struct SHeldRange {
  DWORD from, bytes;
};
std::vector<SHeldRange> HeldRanges(DWORD poolKind) {
  const pl::SKindLayout& layout = pl::kKinds[poolKind];
  std::vector<SHeldRange> held = {{pl::kParticleItemOffset, sizeof(SEffectDrawItem)}, {layout.frameState + 4, 4}};
  if (pl::IsTrailKind(poolKind)) {
    held.push_back({trl::kCallbackOffset, 8});
    held.push_back({trl::kWidthOffset, 4});
    held.push_back({trl::kHeadIndexOffset, 4});
  } else {
    held.push_back({layout.colour, 12});
  }
  return held;
}

TEST_F(EffectTrackSeedsTest, EverySeedLoadsRunsAndDrawsWithTheWordsItsTracksWriteKept) {
  const std::map<std::string, Bytes> seeds = datagen::EffectTrackSeeds();
  ASSERT_FALSE(seeds.empty());
  for (const auto& [name, seed] : seeds) {
    SCOPED_TRACE(name);
    const bool loaded = WithElement(seed, [&](CEffectContainer& container, CEffectParticle& element) {
      BYTE* block = element.Block();
      const DWORD size = element.BlockSize();
      ASSERT_GE(element.PoolCount(), 1u);
      // A field's tracks applied once, before any frame runs them, leave its
      // counts in range (a float written over the octave count would make
      // the noise loop of the first frame run for ever).
      for (DWORD i = 0; i < element.FieldCount(); ++i) {
        const DWORD at = element.FieldOffset(i);
        const DWORD base = LoadLeU32(block + at + fd::kKindOffset) % fd::kWeightedKinds;
        Bytes field(block + at, block + at + fd::kBaseSize[base]);
        const SRecordSpan span{field.data(), static_cast<DWORD>(field.size())};
        for (DWORD track : TrackRecords(block, at, fd::kTrackCountOffset, fd::kTrackTableOffset))
          ApplyTrack(block + track, size - track, span, span, 0.1f, STrackEnv{});
        // Fatal: the frames below are not run then.
        if (base == 7 || base == 8) {
          ASSERT_GE(LoadLeU32(field.data() + fd::kNoiseOctaves), 1u) << "field " << i;
          ASSERT_LE(LoadLeU32(field.data() + fd::kNoiseOctaves), psys::expr::kMaxOctaves) << "field " << i;
        }
        if (base == 7) {
          ASSERT_GE(LoadLeU32(field.data() + fd::kNoiseInputs), 1u) << "field " << i;
          ASSERT_LE(LoadLeU32(field.data() + fd::kNoiseInputs), 15u) << "field " << i;
        }
      }
      CItemRecorder drawn;
      RunTargetFrames(container, element, &drawn);
      CParticlePool& pool = *element.Pool(0);
      const DWORD kind = pool.Kind();
      ASSERT_GT(pool.LiveCount(), 0u) << "it emits";
      ASSERT_FALSE(drawn.kinds.empty()) << "it draws";
      const std::uint32_t itemKind = pl::IsTrailKind(kind) ? kEffectCallback : kind;
      EXPECT_EQ(std::count(drawn.kinds.begin(), drawn.kinds.end(), itemKind), std::ssize(drawn.kinds))
          << "every item drawn has the pool's item kind";
      EXPECT_EQ(std::count(drawn.slots.begin(), drawn.slots.end(), kind), std::ssize(drawn.slots))
          << "every callback item names the pool's drawer";
      // The pool's tracks applied to a record as the pool makes it (its
      // template; a trail's with the callback item the pool gives each of
      // its records) write the values it holds.
      const BYTE* record = pool.Record();
      const std::vector<DWORD> tracks =
          TrackRecords(block, static_cast<DWORD>(record - block), pl::kTrackCountOffset, pl::kTrackTableOffset);
      const BYTE* templ = pool.Template();
      Bytes made(templ, templ + pool.RecordSize());
      if (pl::IsTrailKind(kind)) {
        StoreU32(made.data() + pl::kParticleItemOffset, kEffectCallback);
        StoreU32(made.data() + trl::kCallbackOffset, kind);
        StoreU32(made.data() + trl::kPoolIdOffset, pool.Id());
      }
      Bytes copy = made;
      const SRecordSpan span{copy.data(), static_cast<DWORD>(copy.size())};
      for (DWORD track : tracks) ApplyTrack(block + track, size - track, span, span, 0.0f, STrackEnv{});
      for (const SHeldRange& r : HeldRanges(kind))
        EXPECT_EQ(std::memcmp(copy.data() + r.from, made.data() + r.from, r.bytes), 0)
            << "bytes " << r.from << ".." << r.from + r.bytes;
      // The live trails' ring indices stay within their rings.
      if (pl::IsTrailKind(kind)) {
        const WORD points = LoadLeU16(record + pl::kPointCountOffset);
        int outside = 0;
        pool.ForEachParticle([&](BYTE*, BYTE* particle) {
          outside += LoadLeU16(particle + trl::kHeadIndexOffset) >= points;
          outside += LoadLeU16(particle + trl::kTailIndexOffset) >= points;
        });
        EXPECT_EQ(outside, 0);
      }
      for (DWORD i = 0; i < element.FieldCount(); ++i) {
        const DWORD at = element.FieldOffset(i);
        const DWORD base = LoadLeU32(block + at + fd::kKindOffset) % fd::kWeightedKinds;
        if (base == 7 || base == 8) {
          EXPECT_LE(LoadLeU32(block + at + fd::kNoiseOctaves), psys::expr::kMaxOctaves) << "after the frames";
        }
      }
    });
    EXPECT_TRUE(loaded) << "the effect data creator and the container take it";
  }
}

TEST_F(EffectTrackSeedsTest, FieldTracksReachEveryFieldKindsParameters) {
  // What the tracks of the listed fields write, by base kind; the weighted
  // fields apart; whether every tracked field is named by a vector source.
  std::map<DWORD, std::set<DWORD>> written;
  std::set<DWORD> weightedWritten;
  for (const auto& [name, seed] : datagen::EffectTrackSeeds()) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(WithElement(seed, [&](CEffectContainer&, CEffectParticle& element) {
      const BYTE* block = element.Block();
      std::set<DWORD> named;
      for (DWORD p = 0; p < element.PoolCount(); ++p) {
        const std::set<DWORD> fields = NamedFields(block, static_cast<DWORD>(element.Pool(p)->Record() - block));
        named.insert(fields.begin(), fields.end());
      }
      for (DWORD i = 0; i < element.FieldCount(); ++i) {
        const DWORD at = element.FieldOffset(i);
        const DWORD kind = LoadLeU32(block + at + fd::kKindOffset);
        const std::vector<DWORD> tracks = TrackRecords(block, at, fd::kTrackCountOffset, fd::kTrackTableOffset);
        if (tracks.empty()) continue;
        EXPECT_TRUE(named.count(at)) << "field " << i << " (kind " << kind << ") is named by a vector source";
        for (DWORD track : tracks)
          for (DWORD offset : WrittenOffsets(block + track)) {
            written[kind % fd::kWeightedKinds].insert(offset);
            if (kind >= fd::kWeightedKinds) weightedWritten.insert(offset);
          }
      }
    }));
  }
  struct Case {
    DWORD kind;
    DWORD from, bytes;
    const char* what;
  };
  std::vector<Case> cases = {
      {7, fd::kNoiseOctaves, 4, "octave count"}, {8, fd::kNoiseOctaves, 4, "octave count"},
      {7, fd::kNoiseInputs, 4, "input bits"},    {2, fd::kCentreOffset, 16, "centre"},
      {3, fd::kAxisOffset, 16, "axis"},          {5, fd::kMomentOffset, 16, "moment"},
  };
  for (DWORD kind = 1; kind < fd::kWeightedKinds; ++kind) {
    cases.push_back({kind, fd::kParamsOffset, fd::kBaseSize[kind] - fd::kParamsOffset, "parameters"});
    // The threshold and strengths of the point-like kinds.
    if (fd::kThreshold[kind]) cases.push_back({kind, fd::kThreshold[kind], kind == 9 ? 16u : 8u, "R and s"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ": " << c.what);
    EXPECT_TRUE(AnyIn(written[c.kind], c.from, c.bytes));
  }
  // The initial values a reset copies over the current ones (one run or
  // the other).
  for (DWORD kind = 1; kind < fd::kWeightedKinds; ++kind) {
    bool initial = false;
    for (const fd::SCopy& run : fd::kInitialCopies[kind])
      initial = initial || AnyIn(written[kind], run.from, run.bytes);
    EXPECT_TRUE(initial) << "kind " << kind << ": initial values";
  }
  EXPECT_TRUE(AnyIn(weightedWritten, fd::kNoiseOctaves, 4)) << "a weighted noise field's octave count";
}

TEST_F(EffectTrackSeedsTest, ParticleTracksReachTheDrawItemHeaderOfEveryDrawnKind) {
  // What the tracks of the top-level pools write, by pool kind.
  std::map<DWORD, std::set<DWORD>> written;
  std::map<DWORD, int> alphaAt;  // where the pools of each kind keep the alpha float
  for (const auto& [name, seed] : datagen::EffectTrackSeeds()) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(WithElement(seed, [&](CEffectContainer&, CEffectParticle& element) {
      const BYTE* block = element.Block();
      for (DWORD p = 0; p < element.PoolCount(); ++p) {
        const CParticlePool& pool = *element.Pool(p);
        const DWORD at = static_cast<DWORD>(pool.Record() - block);
        for (DWORD track : TrackRecords(block, at, pl::kTrackCountOffset, pl::kTrackTableOffset))
          for (DWORD offset : WrittenOffsets(block + track)) written[pool.Kind()].insert(offset);
        alphaAt[pool.Kind()] = pool.Attribute(psys::attr::kColourAlpha);
      }
    }));
  }

  struct Word {
    DWORD from, bytes;
    const char* what;
  };
  const DWORD item = pl::kParticleItemOffset;
  const std::vector<Word> header = {
      {item + offsetof(SEffectDrawItem, kind), 4, "item kind"},
      {item + offsetof(SEffectDrawItem, blendMode), 2, "blend mode"},
      {item + offsetof(SEffectDrawItem, colourMode), 2, "colour mode"},
      {item + offsetof(SEffectDrawItem, textureIndex), 2, "texture index"},
      {item + offsetof(SEffectDrawItem, frame), 1, "frame"},
  };
  const std::vector<Word> quad = {{28, 4, "colour"}, {32, 4, "width"}};
  const std::vector<Word> trail = {
      {trl::kCallbackOffset, 4, "callback slot"}, {trl::kPoolIdOffset, 4, "pool id"},
      {trl::kWidthOffset, 4, "trail width"},      {trl::kHeadIndexOffset, 2, "ring head"},
      {trl::kTailIndexOffset, 2, "ring tail"},
  };
  for (DWORD kind : {0u, 1u, 2u, 4u, 5u, 6u}) {
    SCOPED_TRACE(testing::Message() << "pool kind " << kind);
    ASSERT_TRUE(written.count(kind)) << "a seed has a pool of the kind with tracks";
    std::vector<Word> words = header;
    for (const Word& w : pl::IsTrailKind(kind) ? trail : quad) words.push_back(w);
    // Attribute words: the alpha float and the texture-frame state's current
    // frame.
    ASSERT_GE(alphaAt[kind], 0);
    words.push_back({static_cast<DWORD>(alphaAt[kind]), 4, "alpha attribute"});
    words.push_back({pl::kKinds[kind].frameState + 4, 4, "current texture frame"});
    for (const Word& w : words) EXPECT_TRUE(AnyIn(written[kind], w.from, w.bytes)) << w.what;
  }
}

TEST_F(EffectTrackSeedsTest, EachRangeSeedRunsAndDrawsWithTheLowBitsOfTheHeaderSums) {
  struct Case {
    const char* name;
    WORD texture;
    BYTE frame;
  };
  // Over the template's texture index 0xFFFF and frame 1: 0xFFFF +
  // 0x7FFFFFFF = 0x8000FFFE, 1 + 0x7FFFFFFF = 0x80000000.
  const Case cases[] = {
      {"range-overflow-texture.vsef", 0xFFFE, 1},
      {"range-overflow-frame.vsef", 0xFFFF, 0x00},
  };
  const std::map<std::string, Bytes> seeds = datagen::EffectRangeSeeds();
  ASSERT_EQ(seeds.size(), std::size(cases));
  const DWORD item = pl::kParticleItemOffset;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto seed = seeds.find(c.name);
    ASSERT_NE(seed, seeds.end());
    const bool loaded = WithElement(seed->second, [&](CEffectContainer& container, CEffectParticle& element) {
      CItemRecorder drawn;
      RunTargetFrames(container, element, &drawn);
      CParticlePool& pool = *element.Pool(0);
      ASSERT_GT(pool.LiveCount(), 0u) << "it emits";
      EXPECT_FALSE(drawn.kinds.empty()) << "it draws";
      pool.ForEachParticle([&](BYTE*, BYTE* p) {
        EXPECT_EQ(LoadLeU16(p + item + offsetof(SEffectDrawItem, textureIndex)), c.texture);
        EXPECT_EQ(p[item + offsetof(SEffectDrawItem, frame)], c.frame);
      });
    });
    EXPECT_TRUE(loaded) << "the effect data creator and the container take it";
  }
}

// A texture set with no textures: the items draw untextured.
class CNoTextures : public C3DResource {};

class EffectCrowdSeedsTest : public rtest::DeviceFixture {
 protected:
  void SetUp() override {
    rtest::DeviceFixture::SetUp();
    // The fuzz target's camera: 20 units in front of the origin.
    camera.SetPerspective(0.7853982f, 1.0f, 1.0f, 1000.0f);
    camera.SetEyeTarget({0, 0, 20, 1}, {0, 0, 0, 1});
    device.SetCamera(&camera);
  }
  void TearDown() override {
    device.SetCamera(nullptr);
    rtest::DeviceFixture::TearDown();
  }
  CCamera camera;
};

TEST_F(EffectCrowdSeedsTest, EachSeedKeepsItsCrowdAliveAndQueuesItIntoOneBucket) {
  struct Case {
    const char* name;
    DWORD particles;
  };
  const Case cases[] = {
      {"crowd-billboards-28672.vsef", 28 * 1024},
      {"crowd-billboards-43008.vsef", 42 * 1024},  // all the effect heap holds
  };
  const std::map<std::string, Bytes> seeds = datagen::EffectCrowdSeeds();
  ASSERT_EQ(seeds.size(), std::size(cases));
  // The target's system: the effect manager's, of 4096 depth buckets.
  CEffectManager system;
  ASSERT_TRUE(system.Init(&device));
  CEffectDataCreator creator;
  CNoTextures textures;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto seed = seeds.find(c.name);
    ASSERT_NE(seed, seeds.end());
    CWinMemFile file(seed->second.data(), static_cast<DWORD>(seed->second.size()));
    C3DResource* effect = creator.LoadResource(&file);
    ASSERT_NE(effect, nullptr) << "the effect data creator takes it";
    SEffectInstance* instance = system.CreateInstance(static_cast<CEffectData*>(effect), &textures, nullptr);
    [&] {
      ASSERT_NE(instance, nullptr);
      auto* element = dynamic_cast<CEffectParticle*>(instance->GetContainer(0)->GetElement(0));
      ASSERT_NE(element, nullptr);
      ASSERT_EQ(element->PoolCount(), 1u);
      const CParticlePool& pool = *element->Pool(0);
      // The target's updates before it stops the emission: the whole crowd
      // from the first on, no particle more or less after the later ones.
      for (int update = 0; update < 6; ++update) {
        system.Update(update == 0 ? 0.0f : 0.1f);
        EXPECT_EQ(pool.LiveCount(), c.particles) << "after update " << update;
      }
      // One frame's queue: every particle, all in one bucket.
      ASSERT_TRUE(system.PrepareDraw());
      const CEffectDrawList& list = system.GetDrawList();
      EXPECT_EQ(list.GetQueuedCount(), static_cast<int>(c.particles));
      std::vector<unsigned> filled;
      for (unsigned b = 0; b < list.GetBucketCount(); ++b)
        if (!list.GetBucket(b).empty()) filled.push_back(b);
      ASSERT_EQ(filled.size(), 1u);
      EXPECT_EQ(list.GetBucket(filled[0]).size(), c.particles);
    }();
    if (instance) system.DestroyEffect(instance);
    creator.DestroyResource(effect);
  }
}

}  // namespace
