// Trail pools on blocks written by the effect compiler: the ring of points
// (insertion on the line to the head, then on a cubic through it; fading;
// the tail held at the trail's length), the checks on trail pools, culling,
// the drawers' batches on the recording device and a strip's pixels on the
// stand-in rasteriser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/ByteReader.h"
#include "effect/EffectCamera.h"
#include "effect/EffectDrawItems.h"
#include "effect/EffectHeap.h"
#include "effect/EffectSystem.h"
#include "effect/ParticleBytes.h"
#include "effect/ParticleSystem.h"
#include "effect/ParticleTrail.h"
#include "effect/tests/ParticleFixtures.h"
#include "render/Camera.h"
#include "render/tests/StandInDevice.h"
#include "render/tests/TestDevice.h"
#include "tools/datagen/EffectCompiler.h"

namespace fx = datagen::fx;
namespace pl = psys::pool;
namespace tr = psys::trail;
using datagen::Bytes;

namespace particle_trail_tests {
namespace {

fx::PoolSpec TrailSpec(DWORD kind, WORD points = 8, float spacing = 0.1f) {
  fx::PoolSpec spec;
  spec.kind = kind;
  spec.flags = 0;
  spec.particle.colour = 0xFF204080;
  spec.particle.life = 100.0f;
  spec.trail.pointCount = points;
  spec.trail.spacing = spacing;
  spec.trail.width = 0.5f;
  spec.pageFactorA = 1;
  spec.pageFactorB = 4;
  spec.program = {{0, static_cast<short>(kind == 6 ? 5 : 3)}, {1, 0}, {16, static_cast<short>(kind == 6 ? 1 : 0)}};
  return spec;
}

Bytes Block(const fx::PoolSpec& spec) {
  fx::ParticleBlockWriter w;
  fx::AddPool(w, spec);
  return w.Build();
}

class TrailTest : public particle_fixtures::HeapTest {
 protected:
  bool Make(const fx::PoolSpec& spec) {
    element = particle_fixtures::LoadElement(Block(spec));
    if (!element) return false;
    pool = element->Pool(0);
    p = pool->Spawn(SSpawnContext{}, 0.0f);
    return p != nullptr;
  }
  D3DXVECTOR4 Position(DWORD i) const {
    return psys::LoadVector(p + (pool->Kind() == 6 ? tr::kRibbonPointsOffset + 48 * i : tr::kPointsOffset + 32 * i));
  }
  float Age(DWORD i) const {
    return pool->Kind() == 6 ? LoadLeF32(p + tr::kRibbonPointsOffset + 48 * i + tr::kRibbonPointAge)
                             : LoadLeF32(p + tr::kPointsOffset + 32 * i + tr::kPointAge);
  }
  DWORD HeadIndex() const { return LoadLeU16(p + tr::kHeadIndexOffset); }
  DWORD TailIndex() const { return LoadLeU16(p + tr::kTailIndexOffset); }
  // Points from the head to the tail.
  std::vector<DWORD> Ring() const {
    std::vector<DWORD> out;
    const DWORD count = LoadLeU16(pool->Record() + pl::kPointCountOffset);
    for (DWORD i = HeadIndex();; i = (i + 1) % count) {
      out.push_back(i);
      if (i == TailIndex() || out.size() > count) break;
    }
    return out;
  }
  void MoveHead(float x, float y, float z) const {
    const DWORD at = pool->Kind() == 6 ? tr::kRibbonHeadOffset : tr::kHeadOffset;
    StoreF32(p + at, x), StoreF32(p + at + 4, y), StoreF32(p + at + 8, z);
  }
  std::unique_ptr<CEffectParticle> element;
  CParticlePool* pool = nullptr;
  BYTE* p = nullptr;
};

TEST_F(TrailTest, FirstPointsLieOnTheLineToTheHead) {
  ASSERT_TRUE(Make(TrailSpec(4)));
  EXPECT_EQ(HeadIndex(), TailIndex()) << "no segment at the start";
  MoveHead(1, 0, 0);
  pool->Update(0.35f);
  // b = 0.35, c = 0.1: three points at ages 0.25, 0.15, 0.05 on the line.
  const std::vector<DWORD> ring = Ring();
  ASSERT_EQ(ring.size(), 4u);
  const float ages[] = {0.05f, 0.15f, 0.25f};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(Age(ring[k]), ages[k], 1e-6f);
    const D3DXVECTOR4 at = Position(ring[k]);
    EXPECT_NEAR(at.x, 1.0f - ages[k] / 0.35f, 1e-5f);
    EXPECT_EQ(at.y, 0.0f);
    EXPECT_EQ(at.w, 0.5f) << "the width when made";
  }
  EXPECT_EQ(Position(ring[3]).x, 0.0f) << "the start point stays";
}

TEST_F(TrailTest, TheCubicReachesTheHeadAndTheTailIsClamped) {
  // Binary fractions keep the counts exact.
  ASSERT_TRUE(Make(TrailSpec(4, 6, 0.125f)));
  MoveHead(1, 0, 0);
  pool->Update(0.4375f);
  ASSERT_EQ(Ring().size(), 4u);
  // Newest at age 0.0625; 0.1875 more: b = 0.25, two points, the second at
  // tau = b.
  MoveHead(1, 1, 0);
  pool->Update(0.1875f);
  const std::vector<DWORD> ring = Ring();
  ASSERT_EQ(ring.size(), 6u);
  const D3DXVECTOR4 newest = Position(ring[0]);
  EXPECT_NEAR(newest.x, 1.0f, 1e-5f);
  EXPECT_NEAR(newest.y, 1.0f, 1e-5f);
  EXPECT_EQ(Age(ring[0]), 0.0f);
  // The one before lies on the way, off the straight line between.
  const D3DXVECTOR4 before = Position(ring[1]);
  EXPECT_GT(before.y, 0.0f);
  EXPECT_LT(before.y, 1.0f);
  // The ring is full: the oldest point is held at (6 - 1) x 0.125.
  for (int i = 0; i < 10; ++i) {
    MoveHead(1.0f + 0.1f * static_cast<float>(i), 1, 0);
    pool->Update(0.0625f);
    const std::vector<DWORD> now = Ring();
    EXPECT_LE(Age(now.back()), 0.625f);
    for (DWORD index : now) {
      const D3DXVECTOR4 at = Position(index);
      EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z));
    }
  }
  EXPECT_EQ(Age(Ring().back()), 0.625f);
}

// The cubic's coefficients against a hand-solved case. After the first
// update (head (1, 0, 0), b = 7/16) the newest point s lies at x = 6/7 and the
// stored direction is V = (16/7, 0, 0). The head moves to (1, 1, 0) and
// b = 1/4: delta = (4/7, 4, 0), o = V - delta = (12/7, -4, 0),
// Z = o 10 / (b (10 b + 1)) = o 80/7 and W = -o / b - b Z = -o 48/7, so the
// point at tau = 1/8 lies at (8/7 - 7.125/49, 2.375/7) and the new direction
// V + 2 b W + 3 b^2 Z is (4/49, 36/7).
TEST_F(TrailTest, TheCubicsCoefficientsAndTheNewDirection) {
  ASSERT_TRUE(Make(TrailSpec(4, 8, 0.125f)));
  MoveHead(1, 0, 0);
  pool->Update(0.4375f);
  ASSERT_EQ(Ring().size(), 4u);
  EXPECT_NEAR(Position(Ring()[0]).x, 6.0f / 7.0f, 1e-5f);
  MoveHead(1, 1, 0);
  pool->Update(0.1875f);
  const std::vector<DWORD> ring = Ring();
  ASSERT_EQ(ring.size(), 6u);
  EXPECT_EQ(Age(ring[1]), 0.125f);
  const D3DXVECTOR4 between = Position(ring[1]);
  EXPECT_NEAR(between.x, 8.0f / 7.0f - 7.125f / 49.0f, 1e-5f);
  EXPECT_NEAR(between.y, 2.375f / 7.0f, 1e-5f);
  EXPECT_NEAR(between.z, 0.0f, 1e-6f);
  const D3DXVECTOR4 direction = psys::LoadVector(p + tr::kDirectionOffset);
  EXPECT_NEAR(direction.x, 4.0f / 49.0f, 1e-4f);
  EXPECT_NEAR(direction.y, 36.0f / 7.0f, 1e-4f);
  EXPECT_NEAR(direction.z, 0.0f, 1e-6f);
}

TEST_F(TrailTest, InsertionsStopAtThePointCountAndPointsFade) {
  fx::PoolSpec spec = TrailSpec(5, 4, 0.1f);
  spec.trail.fadeRate = 1.0f;
  ASSERT_TRUE(Make(spec));
  MoveHead(5, 0, 0);
  // 100 spacings in one update: no more than the ring holds.
  pool->Update(10.0f);
  const std::vector<DWORD> ring = Ring();
  EXPECT_EQ(ring.size(), 4u);
  // Each new point's fade is fade0 / (age x rate + 1), its alpha byte with it.
  const BYTE* newest = p + tr::kPointsOffset + 32 * ring[0];
  const float age = LoadLeF32(newest + tr::kPointAge);
  EXPECT_NEAR(LoadLeF32(newest + tr::kPointFade), 1.0f / (age + 1.0f), 1e-5f);
  EXPECT_EQ(newest[tr::kPointColour + 3], static_cast<BYTE>(std::trunc(255.0f / (age + 1.0f) + 0.5f)));
  EXPECT_EQ(LoadLeU32(newest + tr::kPointColour) & 0xFFFFFFu, 0x204080u);
}

TEST_F(TrailTest, RibbonsRunBothEdges) {
  ASSERT_TRUE(Make(TrailSpec(6, 8, 0.1f)));
  MoveHead(0, 0, 2);
  pool->Update(0.25f);
  const std::vector<DWORD> ring = Ring();
  ASSERT_EQ(ring.size(), 3u);
  for (DWORD i : ring) {
    const D3DXVECTOR4 a = Position(i);
    const D3DXVECTOR4 b = psys::LoadVector(p + tr::kRibbonPointsOffset + 48 * i + 16);
    // Edge B lies the width along the side axis (the matrix's second row).
    EXPECT_NEAR(b.y - a.y, 0.5f, 1e-5f);
    EXPECT_NEAR(b.z, a.z, 1e-5f);
  }
}

TEST_F(TrailTest, TrailPoolChecks) {
  struct Case {
    const char* what;
    DWORD kind;
    WORD points;
    float spacing;
    bool caps;
    bool good;
  };
  const Case cases[] = {
      {"strip of 16", 4, 16, 0.1f, false, true},
      {"strip of 254 with caps", 4, 254, 0.1f, true, false},  // 2 x 254 + 2 + 4 = 514
      {"strip of 253 with caps", 4, 253, 0.1f, true, true},
      {"strip of 255", 4, 255, 0.1f, false, true},   // 512
      {"strip of 256", 4, 256, 0.1f, false, false},  // 514
      {"line of 511", 5, 511, 0.1f, false, true},
      {"line of 512", 5, 512, 0.1f, false, false},
      {"one point", 6, 1, 0.1f, false, false},
      {"zero spacing", 4, 8, 0.0f, false, false},
      {"negative spacing", 6, 8, -1.0f, false, false},
      {"NaN spacing", 5, 8, std::nanf(""), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fx::PoolSpec spec = TrailSpec(c.kind, c.points, c.spacing);
    spec.trail.caps = c.caps;
    const Bytes block = Block(spec);
    EXPECT_EQ(ValidateParticleSystem(block.data(), static_cast<DWORD>(block.size())), c.good);
  }
  // Programs: headers and trail starts of another kind are refused.
  const std::vector<std::pair<std::vector<fx::PoolInstruction>, bool>> programs = {
      {{{0, 3}, {16, 0}}, true},  {{{0, 4}, {16, 0}}, true},  {{{0, 5}, {16, 0}}, false},
      {{{0, 0}, {16, 0}}, false}, {{{0, 3}, {16, 1}}, false}, {{{0, 2}}, false},
  };
  for (const auto& [program, good] : programs) {
    fx::PoolSpec spec = TrailSpec(4);
    spec.program = program;
    const Bytes block = Block(spec);
    EXPECT_EQ(ValidateParticleSystem(block.data(), static_cast<DWORD>(block.size())), good)
        << program[0].argument << " " << program.back().opcode << "/" << program.back().argument;
  }
  // A record too short for its points.
  fx::PoolSpec spec = TrailSpec(4, 8);
  Bytes block = Block(spec);
  const DWORD at = LoadLeU32(block.data() + LoadLeU32(block.data() + psys::block::kTablesOffset + 8));
  StoreU16(block.data() + at + pl::kPointCountOffset, 200);
  EXPECT_FALSE(ValidateParticleSystem(block.data(), static_cast<DWORD>(block.size())));
}

// The quads' header member 4 run backwards restarts nothing of a trail: the
// record's bytes behind its fixed part stay as they were.
TEST_F(TrailTest, QuadHeaderFourStartsNoTrail) {
  fx::PoolSpec spec;
  spec.flags = 0;
  spec.program = {{0, 4}, {1, 0}};
  // A rectangle whose first word a trail start would overwrite.
  spec.particle.rect = {0.5f, 0.5f, 1, 1};
  ASSERT_TRUE(Make(spec));
  const DWORD size = pool->RecordSize();
  const std::vector<BYTE> before(p, p + size);
  RunParticleProgramReverse(*pool, p);
  EXPECT_EQ(std::vector<BYTE>(p, p + size), before);
}

// --- Drawing ---

// The trail drawers registered, and an effect system on the recording
// device whose camera looks down -z at the origin from 10 units away.
class TrailDrawing : public particle_fixtures::WithEffectHeap<rtest::DeviceFixture> {
 protected:
  using Base = particle_fixtures::WithEffectHeap<rtest::DeviceFixture>;
  void SetUp() override {
    Base::SetUp();
    RegisterTrailDrawers();
    camera.SetPerspective(0.7853982f, 1.0f, 1.0f, 1000.0f);
    camera.SetEyeTarget({0, 0, 10, 1}, {0, 0, 0, 1});
    device.SetCamera(&camera);
    ASSERT_TRUE(system.Create(&device, 16, 4, 4));
    system.GetCamera().Refresh(&device);
  }
  void TearDown() override {
    system.Destroy();
    device.SetCamera(nullptr);
    Base::TearDown();
  }
  // The DrawPrimitive calls of drawing one item alone.
  std::vector<std::string> DrawPrimitives(const SEffectDrawItem& item) {
    CEffectDevice& effects = system.GetEffectDevice();
    if (!effects.BeginDraw(system.GetCamera().GetContext())) {
      ADD_FAILURE() << "the effect device does not begin";
      return {};
    }
    d3d->ClearCalls();
    effects.DrawItem(item);
    effects.EndDraw();
    return Calls({"DrawPrimitive("});
  }
  CCamera camera;
  CEffectSystem system;
};

struct CCollect : IEffectEngine {
  void QueueDraw(const SEffectDrawItem* item, float depth, BYTE) override { items.push_back({item, depth}); }
  std::vector<std::pair<const SEffectDrawItem*, float>> items;
};

TEST_F(TrailDrawing, DrawersEmitTheirBatches) {
  struct Case {
    DWORD kind;
    bool caps;
    std::string draw;  // the trail's own batch for 3 points
  };
  const Case cases[] = {
      {4, false, "DrawPrimitive(5, "},  // 2n + 2 = 8 vertices, 2n = 6 triangles
      {5, false, "DrawPrimitive(3, "},  // n + 1 = 4 vertices, 3 lines
      {6, false, "DrawPrimitive(5, "},
      {4, true, "DrawPrimitive(5, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    fx::PoolSpec spec = TrailSpec(c.kind);
    spec.trail.caps = c.caps;
    auto e = particle_fixtures::LoadElement(Block(spec));
    ASSERT_NE(e, nullptr);
    CParticlePool* pool = e->Pool(0);
    BYTE* p = pool->Spawn(SSpawnContext{}, 0.0f);
    ASSERT_NE(p, nullptr);
    const DWORD head = c.kind == 6 ? tr::kRibbonHeadOffset : tr::kHeadOffset;
    StoreF32(p + head, 0.3f);
    pool->Update(0.25f);
    // The trail is in view of the camera and queued with its head's depth.
    CCollect collect;
    pool->QueueDraw(&collect, &system.GetCamera().GetContext());
    ASSERT_EQ(collect.items.size(), 1u);
    EXPECT_EQ(collect.items[0].first->kind, DWORD(kEffectCallback));
    const std::vector<std::string> draws = DrawPrimitives(*collect.items[0].first);
    ASSERT_EQ(draws.size(), c.caps ? 2u : 1u);
    const std::string& own = draws.back();
    EXPECT_EQ(own.rfind(c.draw, 0), 0u) << own;
    EXPECT_EQ(own.substr(own.rfind(", ") + 2), c.kind == 5 ? "3)" : "6)") << own;
  }
}

// A trail is drawn through the drawer of its pool's kind with the shape of
// the pool that queued it, whatever its record says by then: programs and
// tracks write the item's words. Drawn with another pool's ring of 64
// points, a record of 2 points would be read far past its end.
TEST_F(TrailDrawing, ATrailIsDrawnWithThePoolThatQueuedIt) {
  fx::ParticleBlockWriter w;
  fx::AddPool(w, TrailSpec(4, 2));
  fx::AddPool(w, TrailSpec(4, 64));
  auto e = particle_fixtures::LoadElement(w.Build());
  ASSERT_NE(e, nullptr);
  CParticlePool* small = e->Pool(0);
  const CParticlePool* large = e->Pool(1);
  ASSERT_NE(small->Id(), large->Id());
  BYTE* p = small->Spawn(SSpawnContext{}, 0.0f);
  BYTE* other = small->Spawn(SSpawnContext{}, 0.0f);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(other, nullptr);
  // Two points, the newest at index 1: a walk of a 64-point ring from there
  // would take 64 points.
  StoreU16(p + tr::kHeadIndexOffset, 1);
  StoreU16(p + tr::kTailIndexOffset, 0);
  StoreU32(p + tr::kPoolIdOffset, large->Id());
  StoreU32(p + tr::kCallbackOffset, kEffectDrawCallbackSlots);  // no drawer's slot
  // A trail particle whose item says billboard is not drawn.
  StoreU32(other + pl::kParticleItemOffset, kEffectBillboard);
  CCollect collect;
  small->QueueDraw(&collect, &system.GetCamera().GetContext());
  ASSERT_EQ(collect.items.size(), 1u);
  ASSERT_EQ(reinterpret_cast<const BYTE*>(collect.items[0].first), p + pl::kParticleItemOffset);
  const std::vector<std::string> draws = DrawPrimitives(*collect.items[0].first);
  ASSERT_EQ(draws.size(), 1u);
  // A strip of the two points: 2n + 2 = 6 vertices, 2n = 4 triangles.
  EXPECT_EQ(draws[0].rfind("DrawPrimitive(5, ", 0), 0u) << draws[0];
  EXPECT_EQ(draws[0].substr(draws[0].rfind(", ") + 2), "4)") << draws[0];
}

// Pools may share a template, as none writes it: a trail pool gives each of
// its records the callback item of its kind's drawer with its own number,
// and each pool's particles draw as its own. A template shared with
// billboards holds a billboard item (their pool's check asks for one) and
// is a trail's for its size; the billboards keep their kind.
TEST_F(TrailDrawing, PoolsSharingATemplateEachDrawTheirOwn) {
  struct Pool {
    DWORD kind;
    WORD points;
  };
  struct Case {
    const char* what;
    Pool owner, sharer;  // the pool whose template both name, and the other
  };
  const Case cases[] = {
      {"two strips", {4, 8}, {4, 2}},
      {"a line on a strip's template", {4, 8}, {5, 8}},
      {"billboards on a ribbon's template", {6, 8}, {0, 0}},
  };
  // Three points at most (two spacings in the update) from the head on.
  const auto batch = [](const Pool& pool) -> std::pair<std::string, std::string> {
    const int points = std::min<int>(pool.points, 3);
    if (pool.kind == 5) return {"DrawPrimitive(3, ", std::to_string(points) + ")"};
    if (pl::IsTrailKind(pool.kind)) return {"DrawPrimitive(5, ", std::to_string(2 * points) + ")"};
    return {"DrawPrimitive(5, ", "2)"};  // a billboard's quad
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto spec = [](const Pool& pool) {
      if (pl::IsTrailKind(pool.kind)) return TrailSpec(pool.kind, pool.points);
      fx::PoolSpec billboards;
      billboards.program = {{0, 0}, {1, 0}};
      return billboards;
    };
    fx::ParticleBlockWriter w;
    const DWORD owner = fx::AddPool(w, spec(c.owner));
    const DWORD sharer = fx::AddPool(w, spec(c.sharer));
    Bytes block = w.Build();
    const DWORD templ = owner + LoadLeU32(block.data() + owner + pl::kTemplateOffset);
    StoreU32(block.data() + sharer + pl::kTemplateOffset, templ - sharer);
    if (!pl::IsTrailKind(c.sharer.kind)) StoreU32(block.data() + templ + pl::kParticleItemOffset, kEffectBillboard);
    const std::vector<BYTE> bytes(block.data() + templ, block.data() + templ + LoadLeU32(block.data() + templ));
    auto e = particle_fixtures::LoadElement(block);
    ASSERT_NE(e, nullptr) << "the block loads";
    for (DWORD i = 0; i < 2; ++i) {
      CParticlePool* pool = e->Pool(i);
      BYTE* p = pool->Spawn(SSpawnContext{}, 0.0f);
      ASSERT_NE(p, nullptr);
      if (pool->Kind() == 4 || pool->Kind() == 5) StoreF32(p + tr::kHeadOffset, 0.3f);
      if (pool->Kind() == 6) StoreF32(p + tr::kRibbonHeadOffset, 0.3f);
      pool->Update(0.25f);
    }
    const BYTE* shared = e->Pool(0)->Template();
    ASSERT_EQ(e->Pool(1)->Template(), shared);
    EXPECT_EQ(std::vector<BYTE>(shared, shared + bytes.size()), bytes) << "no pool writes the template";
    for (DWORD i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      CCollect collect;
      e->Pool(i)->QueueDraw(&collect, &system.GetCamera().GetContext());
      ASSERT_EQ(collect.items.size(), 1u);
      const std::vector<std::string> draws = DrawPrimitives(*collect.items[0].first);
      ASSERT_EQ(draws.size(), 1u);
      const auto [type, count] = batch(i == 0 ? c.owner : c.sharer);
      EXPECT_EQ(draws[0].rfind(type, 0), 0u) << draws[0];
      EXPECT_EQ(draws[0].substr(draws[0].rfind(", ") + 2), count) << draws[0];
    }
  }
}

// A straight strip trail on the stand-in rasteriser: a white band of the
// trail's width along the head's path, nothing above or below it.
class TrailPixels : public particle_fixtures::WithEffectHeap<rtest::StandInFixture> {
 protected:
};

TEST_F(TrailPixels, AStraightStripCoversItsBand) {
  RegisterTrailDrawers();
  CCamera camera;
  camera.SetPerspective(0.7853982f, 1.0f, 1.0f, 1000.0f);
  camera.SetEyeTarget({0, 0, 10, 1}, {0, 0, 0, 1});
  device->SetCamera(&camera);
  {
    CEffectSystem system;
    ASSERT_TRUE(system.Create(device, 16, 4, 4));
    fx::PoolSpec spec = TrailSpec(4, 16, 0.05f);
    spec.particle.colour = 0xFFFFFFFF;
    spec.particle.textureIndex = 0xFFFF;  // untextured
    auto e = particle_fixtures::LoadElement(Block(spec));
    ASSERT_NE(e, nullptr);
    CParticlePool* pool = e->Pool(0);
    BYTE* p = pool->Spawn(SSpawnContext{}, 0.0f);
    ASSERT_NE(p, nullptr);
    // The head runs from x = -3 to 3 along y = 0 (10 units a second).
    for (DWORD at : {tr::kHeadOffset, tr::kPointsOffset}) StoreF32(p + at, -3.0f);
    for (int i = 1; i <= 12; ++i) {
      StoreF32(p + tr::kHeadOffset, -3.0f + 0.5f * static_cast<float>(i));
      pool->Update(0.05f);
    }
    system.GetCamera().Refresh(device);
    ClearTo(0xFF000000);
    device->Clear(D3DCLEAR_ZBUFFER, 0u, 1.0f, 0);
    ASSERT_TRUE(device->BeginScene());
    CEffectDevice& effects = system.GetEffectDevice();
    ASSERT_TRUE(effects.BeginDraw(system.GetCamera().GetContext()));
    effects.DrawItem(*reinterpret_cast<const SEffectDrawItem*>(p + pl::kParticleItemOffset));
    effects.EndDraw();
    device->EndScene();
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    ASSERT_EQ(pixels.size(), size_t(kSize * kSize));
    const auto lit = [&](int x, int y) { return (pixels[static_cast<size_t>(y * kSize + x)] & 0xFFFFFF) != 0; };
    // 64 pixels over 8.28 units: the band of width 1 is about 8 rows high
    // round the middle, from x = -3 (column 9) to 3 (column 55).
    for (int x = 14; x <= 50; x += 6) {
      for (int y = 30; y <= 33; ++y) EXPECT_TRUE(lit(x, y)) << x << "," << y;
      for (int y : {0, 10, 24, 40, 50, 63}) EXPECT_FALSE(lit(x, y)) << x << "," << y;
    }
    for (int x : {0, 4, 60, 63}) EXPECT_FALSE(lit(x, 32)) << x;
  }
  device->SetCamera(nullptr);
}

}  // namespace
}  // namespace particle_trail_tests
