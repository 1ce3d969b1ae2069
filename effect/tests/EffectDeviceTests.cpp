// The effect device, camera and copy duplicator on a recording device (state
// and call sequences), and one frame on the headless stand-in (pixels).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/RenderSettings.h"
#include "core/BuiltinTables.h"
#include "core/Random.h"
#include "core/ResourceManager.h"
#include "core/WinMemFile.h"
#include "core/tests/ResourceTestSupport.h"
#include "effect/EffectData.h"
#include "effect/EffectDevice.h"
#include "effect/EffectManager.h"
#include "effect/EffectSystem.h"
#include "effect/ParticleSystem.h"
#include "effect/tests/ParticleFixtures.h"
#include "render/DXTexture.h"
#include "render/Light.h"
#include "render/TextureCreator.h"
#include "render/tests/StandInDevice.h"
#include "render/tests/TestDevice.h"
#include "tools/datagen/DemoEffects.h"
#include "tools/datagen/EffectCatalogue.h"
#include "tools/datagen/EffectCompiler.h"
#include "tools/datagen/EffectWriter.h"

namespace effect_device_tests {

namespace {

using datagen::Bytes;

// Type 1 here: an element that queues the test's items; billboards at the
// depth of their position as the context sees it, the rest at 0.5.
std::vector<const SEffectDrawItem*> g_items;

class CQueueingElement : public CEffect {
 public:
  explicit CQueueingElement(DWORD type) : CEffect(type) {}
  void QueueDraw(IEffectEngine* engine, const SEffectDrawContext* context) override {
    for (const SEffectDrawItem* item : g_items) {
      float depth = 0.5f;
      if (context && item->kind <= kEffectRotatedBillboard)
        depth = context->Depth(static_cast<const SEffectBillboardItem*>(item)->position);
      engine->QueueDraw(item, depth, 0);
    }
  }
  bool IsAlive() const override { return true; }
};
DWORD BaseOnly(const BYTE*, DWORD) {
  return vsef::kTimingSize;
}
CEffect* MakeQueueingElement(DWORD type) {
  return new CQueueingElement(type);
}

class CSet : public C3DResource {};

SEffectBillboardItem Billboard(float x, float y, float z, std::uint32_t colour, std::uint16_t blend = 0) {
  SEffectBillboardItem b;
  b.kind = kEffectBillboard;
  b.blendMode = blend;
  b.textureIndex = 0xFFFF;  // a slot no table has: untextured
  b.colour = colour;
  b.position = {x, y, z, 1};
  return b;
}

const D3DXMATRIX& WorldMatrix(CDX3DDevice& device) {
  return *reinterpret_cast<const D3DXMATRIX*>(device.GetShaderConstants() + 4 * VSREG_WORLD);
}

// Effect data of one part with one element of type 1.
CEffectData* MakeData(CEffectDataCreator& creator) {
  datagen::EffectSpec spec;
  spec.parts.resize(1);
  spec.parts[0].container.duration = -1;
  spec.parts[0].elements.resize(1);
  const Bytes file = datagen::BuildVsef(spec);
  CWinMemFile mem(file.data(), static_cast<DWORD>(file.size()));
  CDataBlock block;
  if (!creator.ReadData(&mem, block)) return nullptr;
  return static_cast<CEffectData*>(creator.CreateResource(block));
}

class EffectDevice : public rtest::DeviceFixture {
 protected:
  void SetUp() override {
    rtest::DeviceFixture::SetUp();
    SetEffectElementMeasure(1, &BaseOnly);
    SetEffectElementFactory(1, &MakeQueueingElement);
    camera.SetPerspective(0.7853982f, 1.0f, 1.0f, 1000.0f);
    camera.SetEyeTarget({0, 0, 10, 1}, {0, 0, 0, 1});
    device.SetCamera(&camera);
    data = MakeData(creator);
    ASSERT_NE(data, nullptr);
    g_items.clear();
  }
  void TearDown() override {
    g_items.clear();
    C3DResource::Release(data);
    SetEffectElementMeasure(1, nullptr);
    SetEffectElementFactory(1, nullptr);
    device.SetCamera(nullptr);
    rtest::DeviceFixture::TearDown();
  }
  // The lock calls of the vertex buffer.
  std::vector<std::string> Locks() const { return Calls({"VertexBuffer.Lock"}); }

  CCamera camera;
  CEffectDataCreator creator;
  CEffectData* data = nullptr;
  CSet set;
};

TEST_F(EffectDevice, BeginEndStatesAndBlendModes) {
  CEffectSystem system;
  ASSERT_TRUE(system.Create(&device, 16, 4, 4));
  CEffectDevice& effects = system.GetEffectDevice();
  EXPECT_EQ(effects.GetVertexCapacity(), 512u);
  device.SetCullMode(D3DCULL_CCW);
  device.SetZWriteEnable(TRUE);
  device.SetLighting(TRUE);
  system.GetCamera().Refresh(&device);
  ASSERT_TRUE(effects.BeginDraw(system.GetCamera().GetContext()));
  EXPECT_EQ(device.GetFlags() & (RS_ZWRITE | RS_LIGHTING), 0u);
  EXPECT_NE(device.GetFlags() & RS_ALPHABLEND, 0u);
  EXPECT_EQ(device.GetStateBlock().fvf, CEffectDevice::kFVF);
  EXPECT_EQ(device.GetStateBlock().cullMode, DWORD(D3DCULL_NONE));
  EXPECT_EQ(effects.GetCurrentBlendMode(), 5) << "no mode until the first item";

  // Mode 7 is no mode: drawn as 0. Each entry: op, source, destination.
  const struct {
    int mode;
    DWORD op, source, destination;
  } cases[] = {
      {2, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ONE},
      {0, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
      {1, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
      {3, D3DBLENDOP_REVSUBTRACT, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
      {4, D3DBLENDOP_REVSUBTRACT, D3DBLEND_ONE, D3DBLEND_ONE},
      {7, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const SEffectBillboardItem item = Billboard(0, 0, 0, 0xFFFFFFFF, static_cast<std::uint16_t>(c.mode));
    effects.DrawItem(item);
    EXPECT_EQ(device.GetStateBlock().blendOp, c.op);
    EXPECT_EQ(device.GetStateBlock().srcBlend, c.source);
    EXPECT_EQ(device.GetStateBlock().destBlend, c.destination);
  }
  // An entry outside 0..4 is not taken; a changed entry is applied at its
  // next use.
  effects.SetBlendModeEntry(5, D3DBLENDOP_MAX, D3DBLEND_ZERO, D3DBLEND_ZERO);
  effects.SetBlendModeEntry(-1, D3DBLENDOP_MAX, D3DBLEND_ZERO, D3DBLEND_ZERO);
  EXPECT_EQ(effects.GetBlendModeEntry(5).op, DWORD(D3DBLENDOP_ADD));
  effects.SetBlendModeEntry(0, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO);
  effects.DrawItem(Billboard(0, 0, 0, 0xFFFFFFFF, 0));
  EXPECT_EQ(device.GetStateBlock().destBlend, DWORD(D3DBLEND_ZERO));
  // Without texturing stage 0 takes the vertex colour alone; the same item
  // again changes nothing.
  d3d->ClearCalls();
  effects.EnableTexturing(false);
  EXPECT_EQ(Calls({"SetTexture("}), (std::vector<std::string>{"SetTexture(0, null)"}));
  EXPECT_EQ(device.GetStageState(0, D3DTSS_COLOROP), DWORD(D3DTOP_SELECTARG2));
  EXPECT_EQ(device.GetStageState(0, D3DTSS_COLORARG2), DWORD(D3DTA_DIFFUSE));
  effects.EnableTexturing(true);
  d3d->ClearCalls();
  effects.DrawItem(Billboard(0, 0, 0, 0xFFFFFFFF, 0));
  EXPECT_TRUE(Calls({"SetTexture(", "SetRenderState"}).empty());

  effects.EndDraw();
  EXPECT_EQ(device.GetFlags() & (RS_ZWRITE | RS_LIGHTING), RS_ZWRITE | RS_LIGHTING);
  EXPECT_EQ(device.GetStateBlock().blendOp, DWORD(D3DBLENDOP_ADD));
  EXPECT_EQ(device.GetStateBlock().cullMode, DWORD(D3DCULL_CCW)) << "culling as before";
}

TEST_F(EffectDevice, ACompiledParticleEffectEmitsQueuesAndDraws) {
  // The real particle element in place of the fixture's stand-in.
  CEffectData* particles = particle_fixtures::CompileBoxParticles(creator, 2);
  ASSERT_NE(particles, nullptr);
  {
    CEffectSystem system;
    ASSERT_TRUE(system.Create(&device, 16, 4, 4));
    SEffectInstance* instance = system.CreateInstance(particles, &set, nullptr);
    ASSERT_NE(instance, nullptr);
    for (int i = 0; i < 5; ++i) system.Update(0.02f);  // 100 a second: 10 particles
    ASSERT_TRUE(system.PrepareDraw());
    EXPECT_EQ(system.GetDrawList().GetQueuedCount(), 10);
    d3d->ClearCalls();
    ASSERT_TRUE(system.DrawQueued());
    const std::vector<std::string> draws = Calls({"DrawPrimitive("});
    EXPECT_EQ(draws.size(), 10u) << "one quad a billboard";
    EXPECT_EQ(device.GetStateBlock().destBlend, DWORD(D3DBLEND_ONE)) << "additive, as the template says";
  }
  C3DResource::Release(particles);
}

// A pool that removes what fails the view test removes it in every pass
// that does not see it, a copy's as the direct view's: a copy effect is
// drawn only through its copies. What an earlier pass of the frame queued is
// drawn from the removed records (under the address sanitizer, a read of a
// body marked unused would be reported), and the particles are gone after
// the frame. The near copy sits where the effect is and sees its particles;
// the far one, queued after it, does not.
TEST_F(EffectDevice, ParticlesOutOfAViewAreRemovedOnceTheFrameHasDrawnThem) {
  CEffectData* particles =
      particle_fixtures::CompileBoxParticles(creator, 0, psys::pool::kDieAtLifetime | psys::pool::kRemoveInvisible);
  ASSERT_NE(particles, nullptr);
  D3DXMATRIX near, far;
  D3DXMatrixIdentity(&near);
  D3DXMatrixTranslation(&far, 30, 0, -10);
  struct Case {
    const char* what;
    DWORD drawFlags;
    std::vector<const D3DXMATRIX*> copies;
    D3DXVECTOR4 target;  // where the camera looks from (0, 0, 10)
    int views;           // the views that see the particles
  };
  const D3DXVECTOR4 origin(0, 0, 0, 1), away(0, 0, 20, 1);
  const Case cases[] = {
      {"through its copies", CEffectContainer::kDrawCopies, {&near, &far}, origin, 1},
      {"directly and through a copy", CEffectContainer::kDrawDirect | CEffectContainer::kDrawCopies, {&far}, origin, 1},
      {"directly, looked away from", CEffectContainer::kDrawDirect, {}, away, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CEffectManager manager;
    manager.SetResourceGetter(nullptr);
    ASSERT_TRUE(manager.Create(&device, 64, 4, 4));
    ASSERT_TRUE(manager.SetCopyPool(4096));
    SEffectInstance* instance = manager.CreateInstance(particles, &set, nullptr);
    ASSERT_NE(instance, nullptr);
    CEffectContainer* container = instance->GetContainer(0);
    ASSERT_TRUE(manager.GetCopyPool().AllocList(container, 2, 50.0f));
    for (const D3DXMATRIX* m : c.copies) manager.GetCopyPool().AddCopy(container, *m);
    instance->SetDrawFlags(c.drawFlags);
    camera.SetEyeTarget({0, 0, 10, 1}, c.target);
    for (int i = 0; i < 5; ++i) manager.Update(0.02f);  // 100 a second: 10 particles
    const CParticlePool* pool = static_cast<CEffectParticle*>(container->GetElement(0))->Pool(0);
    ASSERT_EQ(pool->LiveCount(), 10u);
    ASSERT_TRUE(manager.PrepareDraw());
    EXPECT_EQ(manager.GetDrawList().GetQueuedCount(), 10 * c.views);
    EXPECT_EQ(pool->LiveCount(), 0u);
    d3d->ClearCalls();
    ASSERT_TRUE(manager.DrawQueued());
    EXPECT_EQ(Calls({"DrawPrimitive("}).size(), 10u * c.views) << "one quad a billboard";
  }
  C3DResource::Release(particles);
}

TEST_F(EffectDevice, TheVertexRingWrapsWithDiscard) {
  CEffectSystem system;
  ASSERT_TRUE(system.Create(&device, 16, 4, 4));
  CEffectDevice& effects = system.GetEffectDevice();
  system.GetCamera().Refresh(&device);
  ASSERT_TRUE(effects.BeginDraw(system.GetCamera().GetContext()));
  EXPECT_EQ(effects.LockVertices(513), nullptr);
  EXPECT_EQ(effects.LockVertices(0), nullptr);
  d3d->ClearCalls();
  const SEffectBillboardItem item = Billboard(0, 0, 0, 0xFFFFFFFF);
  for (int i = 0; i < 129; ++i) effects.DrawItem(item);
  const std::vector<std::string> locks = Locks();
  ASSERT_EQ(locks.size(), 129u);
  const std::string discard = std::to_string(D3DLOCK_DISCARD), keep = std::to_string(D3DLOCK_NOOVERWRITE);
  EXPECT_EQ(locks[0], "VertexBuffer.Lock(0, 96, " + discard + ")") << "the first lock of a frame discards";
  EXPECT_EQ(locks[1], "VertexBuffer.Lock(96, 96, " + keep + ")");
  EXPECT_EQ(locks[127], "VertexBuffer.Lock(12192, 96, " + keep + ")");
  EXPECT_EQ(locks[128], "VertexBuffer.Lock(0, 96, " + discard + ")") << "128 quads fill 512 vertices";
  const std::vector<std::string> draws = Calls({"DrawPrimitive("});
  ASSERT_EQ(draws.size(), 129u);
  EXPECT_EQ(draws[127], "DrawPrimitive(5, 508, 2)");
  EXPECT_EQ(draws[128], "DrawPrimitive(5, 0, 2)");
  effects.EndDraw();
}

TEST_F(EffectDevice, VertexListsAndQuads) {
  CEffectSystem system;
  ASSERT_TRUE(system.Create(&device, 16, 4, 4));
  CEffectDevice& effects = system.GetEffectDevice();
  system.GetCamera().Refresh(&device);
  ASSERT_TRUE(effects.BeginDraw(system.GetCamera().GetContext()));

  // Strips below 3 and lines below 2 vertices draw nothing; an odd last
  // line vertex is dropped.
  alignas(16) std::uint8_t block[SEffectVertexListItem::SizeFor(5)] = {};
  auto* list = new (block) SEffectVertexListItem;
  D3DXMatrixTranslation(&list->world, 1, 2, 3);
  list->textureIndex = 0xFFFF;
  const struct {
    std::uint32_t kind, count;
    const char* draw;  // null: nothing drawn
  } cases[] = {
      {kEffectTriangleStrip, 2, nullptr},
      {kEffectTriangleStrip, 3, "DrawPrimitive(5, 0, 1)"},
      {kEffectTriangleStrip, 5, "DrawPrimitive(5, 3, 3)"},
      {kEffectLineList, 1, nullptr},
      {kEffectLineList, 5, "DrawPrimitive(2, 8, 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    d3d->ClearCalls();
    list->kind = c.kind;
    list->vertexCount = c.count;
    effects.DrawItem(*list);
    const std::vector<std::string> draws = Calls({"DrawPrimitive("});
    if (!c.draw) {
      EXPECT_TRUE(draws.empty());
      EXPECT_TRUE(Locks().empty());
    } else {
      ASSERT_EQ(draws.size(), 1u);
      EXPECT_EQ(draws[0], c.draw);
      EXPECT_FLOAT_EQ(WorldMatrix(device)._42, 2.0f);
    }
  }
  // As a copy, the world is the item's matrix times the copy's.
  D3DXMATRIX copy;
  D3DXMatrixTranslation(&copy, 10, 0, 0);
  effects.DrawItem(*list, &copy);
  EXPECT_FLOAT_EQ(WorldMatrix(device)._41, 11.0f);

  // Billboards: the view's rotation transposed, translated to the position
  // (moved by the copy matrix).
  const SEffectBillboardItem billboard = Billboard(1, 2, 3, 0xFFFFFFFF);
  effects.DrawItem(billboard, &copy);
  const D3DXMATRIX& view = system.GetCamera().GetContext().view;
  const D3DXMATRIX& w = WorldMatrix(device);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(w.m[r][c], view.m[c][r], 1e-6f) << r << c;
  EXPECT_FLOAT_EQ(w._41, 11.0f);
  EXPECT_FLOAT_EQ(w._43, 3.0f);

  // An axial quad whose axis runs along the view is drawn unrotated; one
  // standing upright turns about its axis to face the camera.
  SEffectQuadItem axial;
  axial.kind = kEffectAxialQuad;
  axial.textureIndex = 0xFFFF;
  D3DXMatrixRotationX(&axial.local, 1.5707964f);  // the y axis along the view
  axial.local._41 = 5;
  effects.DrawItem(axial);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(WorldMatrix(device).m[r][c], axial.local.m[r][c], 1e-6f);
  D3DXMatrixRotationY(&axial.local, 0.5f);
  effects.DrawItem(axial);
  const D3DXMATRIX& turned = WorldMatrix(device);
  EXPECT_NEAR(turned._22, 1.0f, 1e-6f) << "the axis is kept";
  EXPECT_NEAR(std::fabs(turned._11), 1.0f, 1e-5f) << "the width lies across the view";
  EXPECT_NEAR(turned._13, 0.0f, 1e-5f);
  effects.EndDraw();
}

TEST_F(EffectDevice, CopiesAreCulledSortedAndDrawnThroughRecords) {
  CEffectManager manager;
  manager.SetResourceGetter(nullptr);
  ASSERT_TRUE(manager.Create(&device, 64, 4, 4));
  ASSERT_TRUE(manager.SetCopyPool(4096));
  SEffectInstance* instance = manager.CreateInstance(data, &set, nullptr);
  ASSERT_NE(instance, nullptr);
  CEffectContainer* container = instance->GetContainer(0);
  EXPECT_EQ(container->GetSource(1), &manager.GetCamera());
  ASSERT_TRUE(manager.GetCopyPool().AllocList(container, 4, 1.0f));
  instance->SetDrawFlags(CEffectContainer::kDrawCopies);
  manager.Update(0.0f);  // starts the container and its element

  const SEffectBillboardItem item = Billboard(0, 0, 0, 0xFFFFFFFF, 2);
  g_items = {&item};
  // In front at 10 and 110, behind the eye at -40 (culled).
  const float z[] = {-100, 0, 50};
  for (float at : z) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 0, 0, at);
    manager.GetCopyPool().AddCopy(container, m);
  }
  ASSERT_TRUE(manager.PrepareDraw());
  EXPECT_EQ(manager.GetDuplicator().GetSortedCount(), 2);
  EXPECT_EQ(manager.GetDrawList().GetQueuedCount(), 2) << "drawn only through its copies";
  // Depths 10 / 1000 and 110 / 1000: buckets 0 and 7 of 64.
  ASSERT_EQ(manager.GetDrawList().GetBucket(0).size(), 1u);
  ASSERT_EQ(manager.GetDrawList().GetBucket(7).size(), 1u);
  const SEffectDrawItem* near = manager.GetDrawList().GetBucket(0)[0];
  EXPECT_EQ(near->kind, kEffectCopyWrapper);
  EXPECT_EQ(near->blendMode, 2) << "the wrapped item's sort keys";
  const SEffectDrawItem* wrapped = nullptr;
  const D3DXMATRIX* copy = nullptr;
  ASSERT_TRUE(manager.GetDuplicator().Resolve(*static_cast<const SEffectCopyItem*>(near), &wrapped, &copy));
  EXPECT_EQ(wrapped, &item);
  EXPECT_FLOAT_EQ(copy->_43, 0.0f);

  // Far to near: the last world matrix is the near copy's.
  d3d->ClearCalls();
  ASSERT_TRUE(manager.DrawQueued());
  EXPECT_EQ(Calls({"DrawPrimitive("}).size(), 2u);
  EXPECT_FLOAT_EQ(WorldMatrix(device)._43, 0.0f);

  // Drawn directly too: the item itself joins the copies.
  instance->SetDrawFlags(CEffectContainer::kDrawDirect | CEffectContainer::kDrawCopies);
  ASSERT_TRUE(manager.Draw());
  EXPECT_EQ(manager.GetDrawList().GetQueuedCount(), 3);
  // Destroying the instance drops the queue that held its items.
  manager.DestroyEffect(instance);
  EXPECT_EQ(manager.GetDrawList().GetQueuedCount(), 0);
  g_items.clear();
}

TEST_F(EffectDevice, TheLightAndTheCallbacks) {
  CEffectManager manager;
  manager.SetResourceGetter(nullptr);
  ASSERT_TRUE(manager.Create(&device, 16, 4, 4));
  CParallelLight light({0, 0, -2}, {0.5f, 0.25f, 1, 1}, {0.1f, 0.2f, 0.3f, 1});
  manager.SetLight(&light);
  const CEffectDevice& effects = manager.GetEffectDevice();
  EXPECT_FLOAT_EQ(effects.GetLightDirection().z, -1.0f);
  EXPECT_FLOAT_EQ(effects.GetLightColor().y, 0.25f);
  EXPECT_FLOAT_EQ(effects.GetAmbient().z, 0.3f);
  manager.SetLight(nullptr);
  EXPECT_FLOAT_EQ(effects.GetLightDirection().y, -1.0f);
  EXPECT_FLOAT_EQ(effects.GetLightColor().x, 0.0f);
  EXPECT_FLOAT_EQ(effects.GetAmbient().x, 1.0f);

  // The colour context's factors start at 255 and functions at none; a
  // light change leaves them, and only sets 0 and 1 exist.
  CEffectDevice& context = manager.GetEffectDevice();
  for (int set : {0, 1})
    for (int k = 0; k < 3; ++k) EXPECT_EQ(context.GetByteFactors(set)[k], 255) << set << " " << k;
  EXPECT_EQ(context.GetColorFunction(0), nullptr);
  EXPECT_EQ(context.GetColorFunction(1), nullptr);
  context.SetByteFactors(1, 10, 20, 30);
  context.SetByteFactors(2, 1, 2, 3);
  context.SetColorFunctions(nullptr, [](std::uint32_t colour, const CEffectDevice& d) {
    const BYTE* f = d.GetByteFactors(1);
    return (colour & 0xFF000000u) | (((colour >> 16 & 0xFF) * f[0] / 256) << 16) |
           (((colour >> 8 & 0xFF) * f[1] / 256) << 8) | ((colour & 0xFF) * f[2] / 256);
  });
  manager.SetLight(&light);
  EXPECT_EQ(context.GetByteFactors(1)[2], 30);
  EXPECT_EQ(context.GetByteFactors(0)[0], 255) << "set 2 does not exist";
  ASSERT_NE(context.GetColorFunction(1), nullptr);
  EXPECT_EQ(context.GetColorFunction(1)(0x80FFFFFFu, context), 0x8009131Du);
  EXPECT_EQ(context.GetColorFunction(2), nullptr);
  context.SetColorFunctions(nullptr, nullptr);

  // A callback item calls its slot's callback with its user value; an empty
  // or unknown slot draws nothing.
  static std::vector<std::uint32_t> called;
  called.clear();
  // The callback draws one triangle through a batch.
  SetEffectDrawCallback(3,
                        [](const SEffectCallbackItem&, CEffectDevice& d, std::uint32_t user, const D3DXMATRIX* copy) {
                          called.push_back(user + (copy ? 1000 : 0));
                          if (!d.BeginBatch(D3DPT_TRIANGLELIST, 3, 1)) return;
                          for (int k = 0; k < 3; ++k)
                            d.GetBatchVertices()[k] = {float(k), float(k % 2), 0, 0xFFFFFFFF, 0, 0};
                          d.EndBatch();
                        });
  SEffectCallbackItem call;
  call.kind = kEffectCallback;
  call.callback = 3;
  call.userData = 7;
  SEffectCallbackItem empty = call, unknown = call;
  empty.callback = 4;
  unknown.callback = kEffectDrawCallbackSlots;
  manager.GetCamera().Refresh(&device);
  CEffectDevice& drawing = manager.GetEffectDevice();
  ASSERT_TRUE(drawing.BeginDraw(manager.GetCamera().GetContext()));
  d3d->ClearCalls();
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  for (const SEffectCallbackItem* item : {&call, &empty, &unknown}) drawing.DrawItem(*item);
  drawing.DrawItem(call, &m);
  drawing.EndDraw();
  SetEffectDrawCallback(3, nullptr);
  EXPECT_EQ(called, (std::vector<std::uint32_t>{7, 1007}));
  EXPECT_EQ(Calls({"DrawPrimitive("}), (std::vector<std::string>{"DrawPrimitive(4, 0, 1)", "DrawPrimitive(4, 3, 1)"}));
}

TEST_F(EffectDevice, ALostDeviceReleasesTheBufferAndAResetMakesItAgain) {
  CEffectSystem system;
  ASSERT_TRUE(system.Create(&device, 16, 4, 4));
  EXPECT_EQ(Calls({"CreateVertexBuffer"}).size(), 1u);
  system.GetCamera().Refresh(&device);
  device.NotifyLostDevice();
  EXPECT_FALSE(system.GetEffectDevice().BeginDraw(system.GetCamera().GetContext())) << "no buffer while lost";
  ASSERT_TRUE(device.NotifyResetDevice());
  EXPECT_EQ(Calls({"CreateVertexBuffer"}).size(), 2u);
  EXPECT_TRUE(system.GetEffectDevice().BeginDraw(system.GetCamera().GetContext()));
  system.GetEffectDevice().EndDraw();
  // A buffer that cannot be made fails the system's creation.
  CEffectSystem refused;
  d3d->ScriptResult("CreateVertexBuffer", E_OUTOFMEMORY, 2);
  EXPECT_FALSE(refused.Create(&device, 16, 4, 4));
  EXPECT_EQ(CEffectSystem::GetSystemCount(), 1);
}

TEST_F(EffectDevice, TheCameraFollowsTheRenderDevice) {
  CEffectSystem system;
  ASSERT_TRUE(system.Create(&device, 16, 4, 4));
  system.Update(0);
  const SEffectDrawContext& c = system.GetCamera().GetContext();
  EXPECT_FLOAT_EQ(c.eye.z, 10.0f);
  EXPECT_FLOAT_EQ(c.farZ, 1000.0f);
  EXPECT_NEAR(c.fov, 2 * std::atan(camera.GetViewPlaneSize() / 2), 1e-6f);
  // Depth: view distance over the far distance; behind the eye below 0.
  const struct {
    D3DXVECTOR4 point;
    float depth;
  } cases[] = {{{0, 0, 0, 1}, 0.01f}, {{3, -2, -90, 1}, 0.1f}, {{0, 0, 20, 1}, -0.01f}, {{0, 0, -990, 1}, 1.0f}};
  for (const auto& k : cases) EXPECT_NEAR(c.Depth(k.point), k.depth, 1e-5f) << k.point.z;
  // The camera's node is its placement; the inverse queries answer the view.
  D3DXMATRIX placement, inverse;
  system.GetCamera().GetNodeMatrix(&placement, 0);
  system.GetCamera().GetNodeInverseMatrix(&inverse, 0);
  EXPECT_NEAR(placement._43, 10.0f, 1e-5f);
  EXPECT_NEAR(inverse._43, c.view._43, 1e-6f);
  // Without a camera nothing changes.
  device.SetCamera(nullptr);
  system.Update(0);
  EXPECT_FLOAT_EQ(system.GetCamera().GetContext().eye.z, 10.0f);
}

// One frame on the headless stand-in: the blend modes over a known
// background, an untextured item in its vertex colour, a textured one in
// its frame's texel colour, drawn through the effect system's queue.
// The particles' spawn points and values come from the program's one random
// generator, whose state carries over from whatever ran before in the
// process; every case starts it from its first draw, so the squares fall
// where they fall in a process of their own.
class EffectPixels : public rtest::StandInFixture {
 protected:
  void SetUp() override {
    rtest::StandInFixture::SetUp();
    ResetRandomMT();
  }
};

TEST_F(EffectPixels, AQueuedEffectDrawsItsItems) {
  CCamera camera;
  camera.SetPerspective(0.7853982f, 1.0f, 1.0f, 1000.0f);
  camera.SetEyeTarget({0, 0, 10, 1}, {0, 0, 0, 1});
  device->SetCamera(&camera);
  SetEffectElementMeasure(1, &BaseOnly);
  SetEffectElementFactory(1, &MakeQueueingElement);
  CEffectDataCreator creator;
  CEffectData* data = MakeData(creator);
  ASSERT_NE(data, nullptr);

  // A texture set of one image with two frames: blue, then yellow.
  auto* set = new CDXTexture(1);
  auto* entry = new SImageEntry;
  entry->frameCount = 2;
  for (D3DCOLOR colour : {0xFF0000FFu, 0xFFFFFF00u}) {
    IDirect3DTexture9* t = device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    ASSERT_NE(t, nullptr);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = colour;
    t->UnlockRect(0);
    entry->textures.push_back(t);
  }
  set->SetImage(device, 0, entry);
  entry->Release();

  {
    CEffectSystem system;
    ASSERT_TRUE(system.Create(device, 256, 4, 4));
    SEffectInstance* instance = system.CreateInstance(data, set, nullptr);
    ASSERT_NE(instance, nullptr);
    system.Update(0);
    // Half-transparent red in modes 0..4 along the top row; the view's half
    // height at the origin is 10 tan(22.5°) = 4.14, 64 pixels across.
    std::vector<SEffectBillboardItem> items;
    const float xs[] = {-3.2f, -1.6f, 0.0f, 1.6f, 3.2f};
    for (int mode = 0; mode < 5; ++mode)
      items.push_back(Billboard(xs[mode], 2.4f, 0, 0x80FF0000, static_cast<std::uint16_t>(mode)));
    // Bottom row: untextured green, then the set's image at frame 1 under
    // white (the slot of the instance's set, image 0).
    items.push_back(Billboard(-1.6f, -2.4f, 0, 0xFF00FF00));
    SEffectBillboardItem textured = Billboard(1.6f, -2.4f, 0, 0xFFFFFFFF);
    textured.textureIndex = static_cast<std::uint16_t>(instance->GetTextureSlot() * 1024);
    textured.frame = 1;
    items.push_back(textured);
    // The data set's texture sets load; the flare's disc (set 0, image 0)
    // draws opaque white in the middle.
    CTextureCreator textures(device);
    const size_t imageCounts[datagen::kEffectTextureSetCount] = {7, 5, 1, 1, 1};
    std::vector<CDXTexture*> loaded;
    for (int s = 0; s < datagen::kEffectTextureSetCount; ++s) {
      const Bytes bytes = datagen::BuildXftx(datagen::EffectTextureSet(s));
      CWinMemFile file(bytes.data(), static_cast<DWORD>(bytes.size()));
      CDXTexture* t = textures.LoadTexture(&file, TRUE);
      ASSERT_NE(t, nullptr) << s;
      EXPECT_EQ(t->GetImageCount(), imageCounts[s]) << s;
      loaded.push_back(t);
    }
    EXPECT_EQ(loaded[2]->GetImage(0)->frameCount, 8) << "the animated wave texture";
    const int flareSlot = system.RegisterTextureSet(loaded[0]);
    ASSERT_GE(flareSlot, 0);
    SEffectBillboardItem disc = Billboard(0, 0, 0, 0xFFFFFFFF);
    disc.textureIndex = static_cast<std::uint16_t>(flareSlot * 1024);
    items.push_back(disc);
    g_items.clear();
    for (const auto& item : items) g_items.push_back(&item);
    // A strip of two triangles in blue, placed by its world matrix at the
    // bottom right.
    alignas(16) std::uint8_t block[SEffectVertexListItem::SizeFor(4)] = {};
    auto* strip = new (block) SEffectVertexListItem;
    strip->kind = kEffectTriangleStrip;
    strip->textureIndex = 0xFFFF;
    D3DXMatrixTranslation(&strip->world, 3.2f, -2.4f, 0);
    strip->vertexCount = 4;
    const float corners[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
    for (int k = 0; k < 4; ++k)
      strip->Vertices()[k] = {corners[k][0], corners[k][1], 0, 0xFF0000FF, 0, 0, {0xDEADBEEF, 0xDEADBEEF}};
    g_items.push_back(strip);

    // The caller's culling does not hide billboards and is restored.
    for (DWORD cull : {DWORD(D3DCULL_CW), DWORD(D3DCULL_CCW)}) {
      device->SetCullMode(cull);
      ClearTo(0xFF404040);
      device->Clear(D3DCLEAR_ZBUFFER, 0u, 1.0f, 0);
      ASSERT_TRUE(device->BeginScene());
      ASSERT_TRUE(system.Draw());
      device->EndScene();
      EXPECT_EQ(device->GetStateBlock().cullMode, cull);
      if (cull == D3DCULL_CW) {
        const std::vector<uint32_t> pixels = ReadBackBuffer();
        EXPECT_TRUE(rtest::ColorNear(At(pixels, 20, 51), 0x00FF00)) << "drawn under clockwise culling";
      }
    }
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    g_items.clear();

    auto column = [](float x) { return static_cast<int>(std::lround(32 + x / 4.1421356f * 32)); };
    const int top = static_cast<int>(std::lround(32 - 2.4f / 4.1421356f * 32));
    const int bottom = static_cast<int>(std::lround(32 + 2.4f / 4.1421356f * 32));
    // Red 255 at alpha 128 over grey 64.
    const uint32_t expected[] = {0x9F2020, 0xBF4040, 0xFF4040, 0x004040, 0x004040};
    for (int mode = 0; mode < 5; ++mode)
      EXPECT_TRUE(rtest::ColorNear(At(pixels, column(xs[mode]), top), expected[mode])) << "mode " << mode;
    EXPECT_TRUE(rtest::ColorNear(At(pixels, column(-1.6f), bottom), 0x00FF00)) << "the vertex colour";
    EXPECT_TRUE(rtest::ColorNear(At(pixels, column(1.6f), bottom), 0xFFFF00)) << "frame 1 of the image";
    EXPECT_TRUE(rtest::ColorNear(At(pixels, column(0.0f), bottom), 0x404040)) << "nothing between them";
    EXPECT_TRUE(rtest::ColorNear(At(pixels, 32, 32), 0xFFFFFF)) << "the flare's disc";
    EXPECT_TRUE(rtest::ColorNear(At(pixels, column(3.2f), bottom), 0x0000FF)) << "the strip";
    system.ReleaseTextureSet(flareSlot);
    for (CDXTexture* t : loaded) t->Release();
  }
  set->Release();
  C3DResource::Release(data);
  SetEffectElementMeasure(1, nullptr);
  SetEffectElementFactory(1, nullptr);
  device->SetCamera(nullptr);
}

// A compiled particle effect on the stand-in: two emitters, each a small box
// placed by its shape matrix, feed pools of opaque squares in two colours;
// their billboards face the camera at the boxes and nowhere else.
TEST_F(EffectPixels, ACompiledParticleEffectDrawsItsBillboardsAtItsEmitters) {
  CCamera camera;
  camera.SetPerspective(0.7853982f, 1.0f, 1.0f, 1000.0f);
  camera.SetEyeTarget({0, 0, 10, 1}, {0, 0, 0, 1});
  device->SetCamera(&camera);
  RegisterParticleElement();
  namespace fx = datagen::fx;
  struct Source {
    float x, y;
    DWORD colour;
  };
  const Source sources[] = {{2.0f, 1.5f, 0xFF00FF00}, {-2.0f, -1.5f, 0xFF0000FF}};
  fx::ParticleBlockWriter writer;
  for (const Source& source : sources) {
    fx::PoolSpec pool;
    pool.particle.life = 10.0f;
    pool.particle.width = pool.particle.height = 0.5f;
    pool.particle.colour = source.colour;
    pool.particle.textureIndex = 0xFFFF;
    pool.program = {{0, 0}, {1, 0}};
    fx::EmitterSpec emitter;
    emitter.rate = 100.0f;
    emitter.interpolate = false;
    emitter.shape =
        fx::ShapeRecord(1, {0.2f, 0.2f, 0.0f}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, source.x, source.y, 0, 1});
    const DWORD poolAt = fx::AddPool(writer, pool);
    fx::AddEmitter(writer, emitter, {fx::AddSpawner(writer, fx::SpawnerSpec{}, poolAt)});
  }
  CEffectDataCreator creator;
  CEffectData* particles = particle_fixtures::CompileParticleEffect(creator, writer.Build());
  ASSERT_NE(particles, nullptr);
  CSet set;
  {
    CEffectSystem system;
    ASSERT_TRUE(system.Create(device, 256, 4, 4));
    SEffectInstance* instance = system.CreateInstance(particles, &set, nullptr);
    ASSERT_NE(instance, nullptr);
    for (int i = 0; i < 5; ++i) system.Update(0.02f);
    ClearTo(0xFF404040);
    device->Clear(D3DCLEAR_ZBUFFER, 0u, 1.0f, 0);
    ASSERT_TRUE(device->BeginScene());
    ASSERT_TRUE(system.Draw());
    device->EndScene();
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    // 64 pixels across the view's 2 x 4.14 units at the origin's depth.
    auto pixel = [](float units) { return static_cast<int>(std::lround(units / 4.1421356f * 32)); };
    for (const Source& source : sources) {
      SCOPED_TRACE(source.colour);
      const int x = 32 + pixel(source.x), y = 32 - pixel(source.y);
      EXPECT_TRUE(rtest::ColorNear(At(pixels, x, y), source.colour & 0xFFFFFF)) << "at the emitter";
      EXPECT_TRUE(rtest::ColorNear(At(pixels, x + pixel(0.3f), y - pixel(0.3f)), source.colour & 0xFFFFFF))
          << "within the squares";
      EXPECT_TRUE(rtest::ColorNear(At(pixels, x + pixel(1.6f), y), 0x404040)) << "beside them";
      EXPECT_TRUE(rtest::ColorNear(At(pixels, x, y + pixel(1.6f)), 0x404040)) << "below them";
    }
    EXPECT_TRUE(rtest::ColorNear(At(pixels, 32, 32), 0x404040)) << "nothing between the emitters";
    EXPECT_TRUE(rtest::ColorNear(At(pixels, 32 + pixel(2.0f), 32 + pixel(1.5f)), 0x404040));
    EXPECT_TRUE(rtest::ColorNear(At(pixels, 32 - pixel(2.0f), 32 - pixel(1.5f)), 0x404040));
    system.DestroyEffect(instance);
  }
  C3DResource::Release(particles);
  device->SetCamera(nullptr);
}

// The demo data set's effects through the resource manager, as a scene
// makes them: the manager asks for the id's effect data and texture set,
// the instance emits, and each queued item draws as one primitive with the
// set's textures, depth writes off during the pass and back on after it.
CResourceManager* g_resources = nullptr;
std::string ToString(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}
C3DResource* FromResources(int kind, DWORD id) {
  return g_resources->GetResource(kind, id);
}

TEST_F(EffectPixels, DemoEffectsLoadThroughTheResourceManagerAndDraw) {
  CCamera camera;
  camera.SetPerspective(0.7853982f, 1.0f, 1.0f, 1000.0f);
  camera.SetEyeTarget({0, 2, 12, 1}, {0, 2, 0, 1});
  device->SetCamera(&camera);
  coretest::CScriptedFileManager files;
  for (int set = 0; set < datagen::kEffectTextureSetCount; ++set)
    files.files[CEffectManager::kTextureSetResourceBase | DWORD(set)] =
        ToString(datagen::BuildXftx(datagen::EffectTextureSet(set)));
  // Land placed effects (a torch, a chimney) emit on their own.
  const int ids[] = {109, 110};
  for (int id : ids) {
    SEffectTableEntry entry{};
    ASSERT_TRUE(GetEffectTableEntry(id, &entry));
    const Bytes data = datagen::DemoEffectData(id);
    ASSERT_FALSE(data.empty()) << id;
    files.files[CEffectManager::kDataResourceBase | (entry.resourceIds & 0xFFFF)] = ToString(data);
  }
  CResourceManager resources;
  ASSERT_TRUE(resources.Create(&files, kResourceTypeCount));
  CTextureCreator textures(device);
  CEffectDataCreator effectData;
  ASSERT_TRUE(resources.RegisterCreator(kResourceTexture, &textures));
  ASSERT_TRUE(resources.RegisterCreator(kResourceEffectData, &effectData));
  g_resources = &resources;
  const SRenderSettings saved = GetRenderSettings().GetEffective();
  GetRenderSettings().GetEffective().particles = 4096;
  {
    CEffectManager manager;
    ASSERT_TRUE(manager.Init(device));
    manager.SetResourceGetter(&FromResources);
    std::vector<SEffectInstance*> instances;
    for (int id : ids) {
      SCOPED_TRACE(id);
      SEffectInstance* instance = manager.CreateEffect(id, nullptr);
      ASSERT_NE(instance, nullptr);
      instances.push_back(instance);
    }
    for (int i = 0; i < 20; ++i) manager.Update(0.05f);
    ClearTo(0xFF000000);
    device->Clear(D3DCLEAR_ZBUFFER, 0u, 1.0f, 0);
    device->SetZWriteEnable(TRUE);
    ASSERT_TRUE(device->BeginScene());
    ASSERT_TRUE(manager.PrepareDraw());
    const int queued = manager.GetDrawList().GetQueuedCount();
    EXPECT_GT(queued, 0) << "the effects emitted into view";
    recorder->ClearCalls();
    ASSERT_TRUE(manager.DrawQueued());
    device->EndScene();
    const std::vector<std::string> draws = Calls({"DrawPrimitive("});
    EXPECT_EQ(static_cast<int>(draws.size()), queued) << "one primitive an item";
    const std::string depthWrites = "SetRenderState(" + std::to_string(D3DRS_ZWRITEENABLE) + ", ";
    EXPECT_EQ(Calls({depthWrites}), (std::vector<std::string>{depthWrites + "0)", depthWrites + "1)"}));
    int textured = 0;
    for (const std::string& call : Calls({"SetTexture(0, "})) textured += call != "SetTexture(0, null)";
    EXPECT_GT(textured, 0) << "drawn with the sets' images";
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    int lit = 0;
    for (uint32_t p : pixels) lit += (p & 0xFFFFFF) != 0;
    EXPECT_GT(lit, 0) << "something shows";
    for (SEffectInstance* instance : instances) manager.DestroyEffect(instance);
  }
  GetRenderSettings().GetEffective() = saved;
  g_resources = nullptr;
  device->SetCamera(nullptr);
}

}  // namespace

}  // namespace effect_device_tests
