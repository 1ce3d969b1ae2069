// The demo world's effect data: every data number of the catalogue has a
// block the engine accepts (the particle element's checks included), loads
// and emits (placed effects after a burst, whose particles stay), with a
// texture set that holds the image it names.
#include <gtest/gtest.h>

#include <cmath>

#include "core/ByteReader.h"
#include "core/WinMemFile.h"
#include "effect/Effect.h"
#include "effect/EffectData.h"
#include "effect/EffectHeap.h"
#include "effect/ParticlePool.h"
#include "effect/ParticleSystem.h"
#include "tools/datagen/DemoEffects.h"
#include "tools/datagen/EffectCatalogue.h"
#include "tools/datagen/ResourcePacks.h"

namespace {

// Walks the whole catalogue. Rows marked kNoEffectData must produce no bytes. Every other row's
// bytes must be accepted by a pack under kEffectDataResourceBase | dataNumber, read as a data
// block and pass CreateResource. They must also load into a container and show particles after 20
// steps of 0.05 s, one second in all.
TEST(DemoEffectsTest, EveryDataNumberHasDataThatLoadsAndEmits) {
  RegisterParticleElement();
  // A heap left by an earlier test is reused; only a heap created here is destroyed at the end.
  const bool ownHeap = !GetEffectHeap();
  if (ownHeap) {
    ASSERT_TRUE(CreateEffectHeap(0, 0, 0x400000));
  }
  CEffectDataCreator creator;
  datagen::ResourcePacks packs;
  int withData = 0;
  for (const datagen::EffectCatalogueRow& row : datagen::EffectCatalogue()) {
    SCOPED_TRACE(testing::Message() << "id " << row.id << " (" << row.meaning << ")");
    const datagen::Bytes bytes = datagen::DemoEffectData(row.id);
    if (row.dataNumber == datagen::kNoEffectData) {
      EXPECT_TRUE(bytes.empty());
      continue;
    }
    ++withData;
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(packs.Add(datagen::kEffectDataResourceBase | row.dataNumber, bytes)) << "a pack takes the id";
    CWinMemFile mem(bytes.data(), static_cast<DWORD>(bytes.size()));
    CDataBlock block;
    ASSERT_TRUE(creator.ReadData(&mem, block));
    // CreateResource returns null when the block fails the engine's checks.
    auto* data = static_cast<CEffectData*>(creator.CreateResource(block));
    ASSERT_NE(data, nullptr) << "the block passes the engine's checks";
    {
      CEffectContainer container;
      ASSERT_TRUE(container.Load(*data, 0));
      auto* element = static_cast<CEffectParticle*>(container.GetElement(0));
      ASSERT_NE(element, nullptr);
      for (int i = 0; i < 20; ++i) container.Advance(0.05f);
      // Placed burst effects must stay empty on their own, and get particles only through the
      // command below.
      if (datagen::IsPlacedBurstEffect(row.id)) {
        // Nothing of its own; a burst's particles stay and keep cycling.
        EXPECT_EQ(element->Pool(0)->LiveCount(), 0u) << "no emission of its own";
        D3DXMATRIX at;
        // The burst point (5000, 800, -7000) is the centre that the distance check further down
        // measures from.
        D3DXMatrixTranslation(&at, 5000.0f, 800.0f, -7000.0f);
        SEffectEmitParams burst;
        burst.count = 1;
        burst.flags = 2;
        burst.at = &at;
        container.Command(0xFFFF9105u, &burst);
        const DWORD placed = element->Pool(0)->LiveCount();
        EXPECT_GT(placed, 1u) << "a burst places several particles";
        // 400 more steps (20 s) with an unchanged count show that the placed particles do not
        // expire.
        for (int i = 0; i < 400; ++i) container.Advance(0.05f);
        EXPECT_EQ(element->Pool(0)->LiveCount(), placed) << "they stay";
        // Round the burst's point, within what one life carries them.
        CParticlePool* pool = element->Pool(0);
        const DWORD position = pool->Layout().placement;
        int far = 0;
        pool->ForEachParticle([&](BYTE*, BYTE* particle) {
          const float x = LoadLeF32(particle + position), y = LoadLeF32(particle + position + 4),
                      z = LoadLeF32(particle + position + 8);
          // The z term is z + 7000 because the burst's z is -7000; a particle more than 1000 from
          // the point counts as far.
          const float d = std::sqrt((x - 5000) * (x - 5000) + (y - 800) * (y - 800) + (z + 7000) * (z + 7000));
          far += d > 1000.0f;
        });
        EXPECT_EQ(far, 0) << "placed at the burst";
      } else {
        EXPECT_GT(element->Pool(0)->LiveCount(), 0u) << "it emits";
      }
      // The texture it names is an image of its set.
      const BYTE* templ = element->Pool(0)->Template();
      const datagen::XftxFile set = datagen::EffectTextureSet(row.textureSet);
      ASSERT_LT(row.textureSet, datagen::kEffectTextureSetCount);
      EXPECT_LT(LoadLeU16(templ + 24), set.images.size());
    }
    // The data is released after the container's block has closed, so the container is destroyed
    // first.
    C3DResource::Release(data);
  }
  // 266 is the number of catalogue rows expected to carry data, so a change to the catalogue shows
  // here.
  EXPECT_EQ(withData, 266);
  if (ownHeap) DestroyEffectHeap();
}

// The track-driven designs (kept to compare costs with) load and emit too.
TEST(DemoEffectsTest, TrackDrivenDesignsLoadAndEmit) {
  RegisterParticleElement();
  const bool ownHeap = !GetEffectHeap();
  if (ownHeap) {
    ASSERT_TRUE(CreateEffectHeap(0, 0, 0x400000));
  }
  CEffectDataCreator creator;
  // The Tracks variant of these ids must each give one pool of kind 0 with live particles, and a
  // nonzero global live count.
  for (int id : {9, 30, 34, 53, 58, 60}) {
    SCOPED_TRACE(id);
    const datagen::Bytes bytes = datagen::DemoEffectData(id, datagen::EDemoMotion::Tracks);
    CWinMemFile mem(bytes.data(), static_cast<DWORD>(bytes.size()));
    CDataBlock block;
    ASSERT_TRUE(creator.ReadData(&mem, block));
    auto* data = static_cast<CEffectData*>(creator.CreateResource(block));
    ASSERT_NE(data, nullptr);
    {
      CEffectContainer container;
      ASSERT_TRUE(container.Load(*data, 0));
      auto* element = static_cast<CEffectParticle*>(container.GetElement(0));
      ASSERT_NE(element, nullptr);
      for (int i = 0; i < 10; ++i) container.Advance(0.05f);
      EXPECT_EQ(element->PoolCount(), 1u);
      EXPECT_EQ(element->Pool(0)->Kind(), 0u);
      EXPECT_GT(element->Pool(0)->LiveCount(), 0u);
      EXPECT_GT(LiveParticleCount(), 0u);
    }
    C3DResource::Release(data);
  }
  if (ownHeap) DestroyEffectHeap();
}

}  // namespace

namespace {

// The moving designs: a wake is one ribbon trail that stays; spray falls
// and slows under drag; an explosion throws debris (carriers trailing
// sparks and smoke) from a second pool.
TEST(DemoEffectsTest, WakesSprayAndExplosionsMove) {
  bool ownHeap = false;
  if (!GetEffectHeap()) {
    ASSERT_TRUE(CreateEffectHeap(0, 0, 0x400000));
    ownHeap = true;
  }
  RegisterParticleElement();
  // Returns null when the block cannot be read or fails creation, so each use asserts the result.
  const auto load = [](int id, CEffectDataCreator& creator) -> CEffectData* {
    const datagen::Bytes bytes = datagen::DemoEffectData(id);
    CWinMemFile mem(bytes.data(), static_cast<DWORD>(bytes.size()));
    CDataBlock block;
    if (!creator.ReadData(&mem, block)) return nullptr;
    return static_cast<CEffectData*>(creator.CreateResource(block));
  };
  CEffectDataCreator creator;
  // After 10 s (200 steps), ids 9 and 43 must each leave pool 0 of kind 6 holding exactly one
  // particle.
  for (int id : {9, 43}) {
    SCOPED_TRACE(id);
    CEffectData* data = load(id, creator);
    ASSERT_NE(data, nullptr);
    {
      CEffectContainer container;
      ASSERT_TRUE(container.Load(*data, 0));
      auto* element = static_cast<CEffectParticle*>(container.GetElement(0));
      ASSERT_NE(element, nullptr);
      for (int i = 0; i < 200; ++i) container.Advance(0.05f);
      EXPECT_EQ(element->Pool(0)->Kind(), 6u);
      EXPECT_EQ(element->Pool(0)->LiveCount(), 1u) << "one ribbon, kept";
    }
    C3DResource::Release(data);
  }
  {
    CEffectData* data = load(30, creator);
    ASSERT_NE(data, nullptr);
    {
      CEffectContainer container;
      ASSERT_TRUE(container.Load(*data, 0));
      auto* element = static_cast<CEffectParticle*>(container.GetElement(0));
      for (int i = 0; i < 12; ++i) container.Advance(0.05f);
      CParticlePool* pool = element->Pool(0);
      // Attribute gives the velocity's byte offset within a particle, and +4 reads its y. The
      // assert requires it to be non-negative.
      const int v = pool->Attribute(psys::attr::kVelocity);
      ASSERT_GE(v, 0);
      int falling = 0, total = 0;
      pool->ForEachParticle([&](BYTE*, BYTE* p) {
        ++total;
        // Launched upward at 600 +- 125: after gravity of 900 for 0.4 s or
        // more, the older ones come down.
        falling += LoadLeF32(p + v + 4) < 0.0f;
      });
      EXPECT_GT(total, 0);
      EXPECT_GT(falling, 0);
    }
    C3DResource::Release(data);
  }
  {
    CEffectData* data = load(58, creator);
    ASSERT_NE(data, nullptr);
    {
      CEffectContainer container;
      ASSERT_TRUE(container.Load(*data, 0));
      auto* element = static_cast<CEffectParticle*>(container.GetElement(0));
      for (int i = 0; i < 10; ++i) container.Advance(0.05f);
      // Pool 1 is the debris sub-system, and it must hold fewer particles than pool 0.
      ASSERT_EQ(element->PoolCount(), 2u);
      CParticlePool* debris = element->Pool(1);
      ASSERT_TRUE(debris->IsSubSystem());
      EXPECT_GT(debris->LiveCount(), 0u) << "debris";
      EXPECT_LT(debris->LiveCount(), element->Pool(0)->LiveCount());
      // Each chunk leaves sparks and smoke.
      ASSERT_EQ(debris->NestedCount(), 2u);
      // After 0.5 s, both nested pools under the debris must already hold particles.
      EXPECT_GT(debris->Nested(0)->LiveCount(), 0u);
      EXPECT_GT(debris->Nested(1)->LiveCount(), 0u);
      // The chunks fall.
      const int v = debris->Attribute(psys::attr::kVelocity);
      ASSERT_GE(v, 0);
      // Another 0.5 s passes before checking that some chunks have a negative y velocity.
      for (int i = 0; i < 10; ++i) container.Advance(0.05f);
      int falling = 0;
      debris->ForEachParticle([&](BYTE*, BYTE* p) { falling += LoadLeF32(p + v + 4) < 0.0f; });
      EXPECT_GT(falling, 0);
    }
    C3DResource::Release(data);
  }
  if (ownHeap) DestroyEffectHeap();
}

}  // namespace
