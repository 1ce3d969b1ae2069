// Cloth and hair objects, the manager and the data resources on a recording
// device: the factory, the frame time rule, removal by key, textures, the
// attachment answers, the character variants' fade and dye colours, the
// creators, the vertex-buffer class and the uploads across the passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cloth/CharacterClothObjects.h"
#include "cloth/ClothDeviceData.h"
#include "cloth/ClothFormat.h"
#include "cloth/ClothObject.h"
#include "cloth/tests/ClothTestUtil.h"
#include "core/ByteReader.h"
#include "game/QSCharacterModel.h"
#include "render/tests/RenderTestUtil.h"
#include "render/tests/TestDevice.h"
#include "tools/datagen/CharacterClothContent.h"
#include "tools/datagen/ClothWriter.h"

namespace cloth_object_tests {

namespace {

datagen::ClothGridDesc Cape() {
  datagen::ClothGridDesc g;
  g.columns = 4;
  g.rows = 4;
  g.drawMesh = true;
  return g;
}

datagen::PonytailDesc Hair() {
  datagen::PonytailDesc d;
  datagen::PonytailChainDesc c;
  c.root = {-3, 0, 0};
  datagen::PonytailChainDesc e = c;
  e.root = {3, 0, 0};
  d.chains = {c, e};
  return d;
}

// A recording device of one adapter (single stream: no stream count).
class ClothDevice : public rtest::DeviceFixture {
 protected:
  void SetUp() override {
    rtest::DeviceFixture::SetUp();
    creator.SetDevice(&device);
  }
  void TearDown() override {
    for (C3DResource* r : made) C3DResource::Release(r);
    made.clear();
    rtest::DeviceFixture::TearDown();
  }
  C3DResource* Make(const datagen::Bytes& bytes) {
    CDataBlock block = rendertest::ToBlock(bytes);
    C3DResource* r = creator.CreateResource(block);
    if (r) made.push_back(r);
    return r;
  }
  size_t Locks() const {
    size_t n = 0;
    for (const std::string& c : d3d->Calls()) n += c.rfind("VertexBuffer.Lock(", 0) == 0;
    return n;
  }
  size_t Draws() const {
    size_t n = 0;
    for (const std::string& c : d3d->Calls()) n += c.rfind("DrawIndexedPrimitive(", 0) == 0;
    return n;
  }

  CClothSimDataCreator creator;
  std::vector<C3DResource*> made;
};

}  // namespace

TEST_F(ClothDevice, CreatorsBuildByMagic) {
  C3DResource* cloth = Make(datagen::BuildClothBlock(Cape()));
  C3DResource* hair = Make(datagen::BuildPonytailBlock(Hair()));
  C3DResource* coll = Make(datagen::BuildCollisionBlock({datagen::ClothShapeDesc{}}));
  ASSERT_NE(cloth, nullptr);
  ASSERT_NE(hair, nullptr);
  ASSERT_NE(coll, nullptr);
  EXPECT_NE(cloth->CastTo(CDXClothData::ms_typeID), nullptr);
  EXPECT_NE(hair->CastTo(CDXPonytailData::ms_typeID), nullptr);
  EXPECT_NE(coll->CastTo(CClothCollisionData::ms_typeID), nullptr);
  EXPECT_EQ(cloth->CastTo(CDXPonytailData::ms_typeID), nullptr);
  EXPECT_TRUE(cloth->IsKindOf(CClothSimData::ms_typeID));
  EXPECT_TRUE(hair->IsKindOf(C3DResource::ms_typeID));
  EXPECT_FALSE(hair->IsTypeOf(CClothSimData::ms_typeID));
  // Both drawables joined the device's list; each holds its buffers.
  EXPECT_FALSE(device.GetDeviceMemoryList().IsEmpty());
  EXPECT_TRUE(AsClothDrawable(cloth)->GetDrawState().HasBuffers());
  EXPECT_TRUE(AsClothDrawable(hair)->GetDrawState().IsSingleStream());

  datagen::Bytes other = datagen::BuildPonytailBlock(Hair());
  std::memcpy(other.data(), "HAIR", 4);
  EXPECT_EQ(Make(other), nullptr);
  // Without a device the cloth and hair creators refuse.
  CClothSimDataCreator deviceless;
  CDataBlock block = rendertest::ToBlock(datagen::BuildPonytailBlock(Hair()));
  EXPECT_EQ(deviceless.CreateResource(block), nullptr);
}

TEST_F(ClothDevice, MalformedDrawHeadersAreRefused) {
  using namespace clothfmt;
  struct Case {
    const char* name;
    std::function<void(datagen::PonytailDesc&)> desc;
    std::function<void(datagen::Bytes&, std::size_t header)> edit;
  };
  auto u32 = [](datagen::Bytes& b, std::size_t at) { return LoadLeU32(b.data() + at); };
  auto buffer = [&](datagen::Bytes& b, std::size_t h) { return 16 * u32(b, h + kDrawBuffersAreaAt); };
  auto subset = [&](datagen::Bytes& b, std::size_t h) { return 16 * u32(b, h + kDrawSubsetsAreaAt); };
  const Case cases[] = {
      {"node map past the output", nullptr,
       [&](datagen::Bytes& b, std::size_t h) {
         const std::size_t map = 16 * u32(b, h + kDrawNodeMapAreaAt);
         StoreU16(b.data() + map, 999);
       }},
      {"index past the vertices", nullptr,
       [&](datagen::Bytes& b, std::size_t h) {
         const std::size_t idx = 16 * u32(b, h + kDrawIndexAreaAt);
         StoreU16(b.data() + idx + 2, 500);
       }},
      {"subset on a missing buffer", nullptr,
       [&](datagen::Bytes& b, std::size_t h) { StoreU16(b.data() + subset(b, h) + kSubsetBufferAt, 1); }},
      {"header material past the table", nullptr,
       [&](datagen::Bytes& b, std::size_t h) { StoreU16(b.data() + subset(b, h) + kSubsetMaterialAt, 3); }},
      {"texture entry past the table", nullptr,
       [&](datagen::Bytes& b, std::size_t h) { StoreU16(b.data() + subset(b, h) + kSubsetTextureAt, 2); }},
      {"position bit in the static format", nullptr,
       [&](datagen::Bytes& b, std::size_t h) {
         StoreU32(b.data() + buffer(b, h) + kBufferFvfAt, D3DFVF_XYZ | D3DFVF_TEX1);
       }},
      {"stride not the format's size", nullptr,
       [&](datagen::Bytes& b, std::size_t h) { StoreU32(b.data() + buffer(b, h) + kBufferStrideAt, 12); }},
      {"indices past the buffer's count", nullptr,
       [&](datagen::Bytes& b, std::size_t h) { StoreU16(b.data() + subset(b, h) + kSubsetPrimitiveCountAt, 400); }},
      {"vertex range past the buffer", nullptr,
       [&](datagen::Bytes& b, std::size_t h) { StoreU16(b.data() + subset(b, h) + kSubsetMinIndexAt, 30); }},
      {"primitive type 0", nullptr,
       [&](datagen::Bytes& b, std::size_t h) { StoreU16(b.data() + subset(b, h) + kSubsetTypeAt, 0); }},
      {"static data past the end", nullptr,
       [&](datagen::Bytes& b, std::size_t h) { StoreU32(b.data() + buffer(b, h) + kBufferStaticAt, 0x7FFFFFF0); }},
      {"subsets past the end", nullptr,
       [&](datagen::Bytes& b, std::size_t h) { StoreU16(b.data() + h + kDrawOpaqueCountAt, 60000); }},
      {"material of kind 9", nullptr,
       [&](datagen::Bytes& b, std::size_t h) {
         const std::size_t table = 16 * u32(b, h + kDrawMaterialsAreaAt);
         StoreU16(b.data() + table + u32(b, table) + 2, 9);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    datagen::PonytailDesc d = Hair();
    if (c.desc) c.desc(d);
    datagen::Bytes bytes = datagen::BuildPonytailBlock(d);
    const std::size_t header = 16 * LoadLeU32(bytes.data() + kHimoDrawHeaderAreaAt);
    c.edit(bytes, header);
    EXPECT_EQ(Make(bytes), nullptr);
  }
  // The unchanged block is accepted.
  EXPECT_NE(Make(datagen::BuildPonytailBlock(Hair())), nullptr);
}

TEST(ClothDrawHeader, TextureNumbersAreClampedAfterTheBase) {
  struct Case {
    const char* name;
    WORD image;
    int base;
    WORD expected;
  };
  constexpr int kTop = std::numeric_limits<int>::max();
  const Case cases[] = {
      {"within the range", 65530, 3, 65533},
      {"past 65535", 65530, 10, 65535},
      {"below 0", 5, -10, 0},
      // Sums past the top of int saturate like any other sum past 65535.
      {"base at the top of int", 1, kTop, 65535},
      {"sum one past the top of int", 65535, kTop - 65534, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    datagen::PonytailDesc d = Hair();
    d.textureImage = c.image;
    datagen::Bytes bytes = datagen::BuildPonytailBlock(d);
    SPonytailBlockView view;
    ASSERT_EQ(PreparePonytailData(bytes.data(), bytes.size(), &view), EPonytailBlockError::None);
    SClothDrawHeader h;
    ASSERT_TRUE(ReadClothDrawHeader(bytes.data(), bytes.size(), view.DrawHeaderAt, view.OutputCount, c.base, &h));
    ASSERT_EQ(h.Images.size(), 1u);
    EXPECT_EQ(h.Images[0], c.expected);
  }
}

TEST(ClothDrawHeader, StaticFormatsAndTheirDeclaration) {
  struct Case {
    DWORD fvf;
    DWORD size;
    std::vector<std::pair<int, int>> elements;  // (usage index + 16 * usage, offset) of stream 1
    std::vector<int> types;
  };
  const DWORD tex2 = 2u << D3DFVF_TEXCOUNT_SHIFT;
  const Case cases[] = {
      // Diffuse and two sets of size codes 0 and 1.
      {D3DFVF_DIFFUSE | tex2 | (1u << 18),
       24,
       {{16 * D3DDECLUSAGE_COLOR, 0}, {16 * D3DDECLUSAGE_TEXCOORD, 4}, {16 * D3DDECLUSAGE_TEXCOORD + 1, 12}},
       {D3DDECLTYPE_D3DCOLOR, D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3}},
      {D3DFVF_SPECULAR | D3DFVF_TEX1 | (3u << 16),
       8,
       {{16 * D3DDECLUSAGE_COLOR + 1, 0}, {16 * D3DDECLUSAGE_TEXCOORD, 4}},
       {D3DDECLTYPE_D3DCOLOR, D3DDECLTYPE_FLOAT1}},
      {D3DFVF_TEX1 | (2u << 16), 16, {{16 * D3DDECLUSAGE_TEXCOORD, 0}}, {D3DDECLTYPE_FLOAT4}},
      {0, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fvf);
    EXPECT_EQ(ClothStaticFvfSize(c.fvf), c.size);
    const auto elements = ClothStaticElements(c.fvf);
    ASSERT_EQ(elements.size(), c.elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
      EXPECT_EQ(elements[i].Stream, 1);
      EXPECT_EQ(16 * elements[i].Usage + elements[i].UsageIndex, c.elements[i].first);
      EXPECT_EQ(elements[i].Offset, c.elements[i].second);
      EXPECT_EQ(elements[i].Type, c.types[i]);
    }
  }
  // Formats with position, normal or other bits are not static data.
  EXPECT_EQ(ClothStaticFvfSize(D3DFVF_XYZ | D3DFVF_TEX1), 0u);
  EXPECT_EQ(ClothStaticFvfSize(D3DFVF_NORMAL), 0u);
  EXPECT_EQ(ClothStaticFvfSize(D3DFVF_TEX1 | (1u << 20)), 0u);  // a size code of an absent set
}

TEST(ClothBufferClass, AdaptersWithOneStreamOrListedIdsGetTheSingleStream) {
  struct Case {
    DWORD vendor, id, streams;
    BOOL single;
  };
  const Case cases[] = {{0x1002, 0x4C57, 16, 1}, {0x1002, 0x5157, 16, 1}, {0x1002, 0x5158, 16, 0},
                        {0x10DE, 0x4C57, 16, 0}, {0x10DE, 0x0001, 1, 1},  {0x10DE, 0x0001, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    rtest::ScriptedDirect3D direct3D;
    rtest::ScriptedAdapter adapter = rtest::CapableAdapter();
    adapter.identifier.VendorId = c.vendor;
    adapter.identifier.DeviceId = c.id;
    adapter.deviceTypes[D3DDEVTYPE_HAL].MaxStreams = c.streams;
    direct3D.adapters = {adapter};
    rtest::TestDevice device(&direct3D);
    DWORD error = 0;
    ASSERT_TRUE(device.Create(nullptr, nullptr, nullptr, &error));
    EXPECT_EQ(ClothUsesSingleStream(&device), c.single);
    device.Close();
  }
}

TEST_F(ClothDevice, FrameTimeRuleOfTheClothObject) {
  C3DResource* data = Make(datagen::BuildClothBlock(Cape()));
  ASSERT_NE(data, nullptr);
  struct Probe {
    CClothObject* object = nullptr;
    std::vector<std::pair<int, float>> seen;
  } probe;
  SClothAnchorSource source;
  SetNodeAnchorSource(
      &source,
      [](D3DXMATRIX* out, int, void* user) {
        auto* p = static_cast<Probe*>(user);
        if (p->object) p->seen.emplace_back(p->object->GetSim().SubSteps, p->object->GetSim().StepLength);
        D3DXMatrixIdentity(out);
      },
      &probe);
  struct Case {
    float dt;
    int steps;  // -1: no step runs
    float length;
  };
  const Case cases[] = {{1e-7f, -1, 0}, {0.001f, 1, 0.001f}, {1.0f / 60.0f, 2, 1.0f / 60.0f}, {0.2f, 24, 0.2f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt);
    CClothObject object;
    bool ok = false;
    object.SetAnchorAndData(static_cast<CDXClothData*>(data->CastTo(CDXClothData::ms_typeID)), &source, nullptr, &ok);
    ASSERT_TRUE(ok);
    object.Settle();  // the first reset, with the nominal step
    probe.object = &object;
    probe.seen.clear();
    object.Update(c.dt);
    probe.object = nullptr;
    if (c.steps < 0) {
      EXPECT_TRUE(probe.seen.empty());
      EXPECT_FLOAT_EQ(object.GetSim().CarriedTime, c.dt);  // carried into the next frame
    } else {
      ASSERT_FALSE(probe.seen.empty());
      EXPECT_EQ(probe.seen.front().first, c.steps);
      EXPECT_FLOAT_EQ(probe.seen.front().second, c.length);
    }
    EXPECT_EQ(object.GetSim().SubSteps, 2);
    EXPECT_FLOAT_EQ(object.GetSim().StepLength, 1.0f / 60.0f);
  }
}

TEST_F(ClothDevice, ManagerFactoryAndRemovalByKey) {
  C3DResource* cloth = Make(datagen::BuildClothBlock(Cape()));
  C3DResource* hair = Make(datagen::BuildPonytailBlock(Hair()));
  C3DResource* coll = Make(datagen::BuildCollisionBlock({}));
  datagen::ClothGridDesc noParams = Cape();
  noParams.hasParams = false;  // the engine cannot be built
  C3DResource* bare = Make(datagen::BuildClothBlock(noParams));
  ASSERT_TRUE(cloth && hair && coll && bare);

  CClothManager manager;
  EXPECT_EQ(manager.AddObject(coll, 0), nullptr);
  EXPECT_EQ(manager.AddObject(bare, 0), nullptr);
  EXPECT_EQ(manager.AddObject(cloth, 4), nullptr);
  EXPECT_EQ(manager.AddObject(cloth, -1), nullptr);
  EXPECT_EQ(manager.GetObjectCount(), 0u);
  const LONG before = cloth->GetRefCount();
  const WORD keys[] = {1, 2, 2, 3, 2};
  for (WORD key : keys) {
    CClothSimObject* o = manager.AddObject(key == 3 ? hair : cloth, 1);
    ASSERT_NE(o, nullptr);
    o->SetKey(key);
  }
  EXPECT_EQ(cloth->GetRefCount(), before + 4);
  EXPECT_NE(manager.GetObject(3)->CastTo(CPonytailObject::ms_typeID), nullptr);
  EXPECT_EQ(manager.GetObject(3)->GetDataId(), static_cast<int>(hair->GetId()));
  EXPECT_EQ(manager.RemoveByKey(9), 5);
  EXPECT_EQ(manager.RemoveByKey(2), 2);  // adjacent matches go too
  ASSERT_EQ(manager.GetObjectCount(), 2u);
  EXPECT_EQ(manager.GetObject(0)->GetKey(), 1);
  EXPECT_EQ(manager.GetObject(1)->GetKey(), 3);
  EXPECT_EQ(cloth->GetRefCount(), before + 1);
  EXPECT_EQ(manager.RemoveByKey(1), 1);
  EXPECT_EQ(manager.RemoveByKey(3), 0);
  EXPECT_EQ(manager.RemoveByKey(3), 0);
}

TEST_F(ClothDevice, HairTakesTheSameDataAgainWithoutLosingIt) {
  C3DResource* hair = Make(datagen::BuildPonytailBlock(Hair()));
  ASSERT_NE(hair, nullptr);
  auto* data = static_cast<CDXPonytailData*>(hair->CastTo(CDXPonytailData::ms_typeID));
  SClothAnchorSource source;
  auto object = std::make_unique<CPonytailObject>();
  object->SetAnchorAndData(data, &source, nullptr);
  // The list's reference goes: the object holds the only one.
  made.erase(std::find(made.begin(), made.end(), hair));
  hair->Release();
  ASSERT_EQ(hair->GetRefCount(), 1);
  bool ok = false;
  EXPECT_EQ(object->SetData(data, nullptr, &ok), data);  // still alive
  EXPECT_TRUE(ok);
  EXPECT_EQ(hair->GetRefCount(), 1);
  object->Update(1.0f / 60.0f);
  EXPECT_NE(object->GetOutput(), nullptr);
  object.reset();  // the last reference: the creator destroys it
}

TEST_F(ClothDevice, TextureAndAttachmentAnswers) {
  C3DResource* cloth = Make(datagen::BuildClothBlock(Cape()));
  ASSERT_NE(cloth, nullptr);
  CClothManager manager;
  D3DXMATRIX placed;
  D3DXMatrixRotationY(&placed, 0.5f);
  placed._41 = 10, placed._42 = 20, placed._43 = 30;
  struct Fixed : IAttachment {
    D3DXMATRIX m;
    void GetNodeMatrix(D3DXMATRIX* out, int) override { *out = m; }
    void GetNodeLocalMatrix(D3DXMATRIX* out, int) override { *out = m; }
  } fixed;
  fixed.m = placed;
  ASSERT_TRUE(manager.SetNodeAnchor(2, &fixed));
  EXPECT_FALSE(manager.SetNodeAnchor(4, &fixed));
  CClothSimObject* o = manager.AddObject(cloth, 2);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->GetAnchorAttachment(), &fixed);
  EXPECT_EQ(o->GetAnchorModel(), nullptr);
  o->UpdateAnchor();
  D3DXMATRIX a, inverse;
  o->GetNodeMatrix(&a, 7);
  EXPECT_NEAR(a._41, 10.0f, 1e-4f);
  EXPECT_NEAR(a._13, placed._13, 1e-5f);
  o->GetNodeInverseMatrix(&inverse, 0);
  D3DXVECTOR4 p(1, 2, 3, 1), there, back;
  o->TransformByNode(&there, p, 0);
  o->TransformByNodeInverse(&back, there, 0);
  EXPECT_NEAR(back.x, 1.0f, 1e-4f);
  EXPECT_NEAR(back.z, 3.0f, 1e-4f);
  // Type answers of the kinds.
  EXPECT_TRUE(o->IsKindOf(CClothSimObject::ms_typeID));
  EXPECT_TRUE(o->IsKindOf(C3DObject::ms_typeID));
  EXPECT_FALSE(o->IsKindOf(CPonytailObject::ms_typeID));
  EXPECT_TRUE(o->IsTypeOf(CClothObject::ms_typeID));
  EXPECT_EQ(o->CastTo(CPonytailObject::ms_typeID), nullptr);
  D3DXVECTOR4 lo, hi;
  o->GetBoundingBox(&lo, &hi);
  EXPECT_EQ(lo.w, 1.0f);
  EXPECT_EQ(hi.x, 0.0f);  // the radius nothing changes
}

TEST_F(ClothDevice, OneUploadPerObjectAndStepAcrossTheFourPasses) {
  C3DResource* cloth = Make(datagen::BuildClothBlock(Cape()));
  ASSERT_NE(cloth, nullptr);
  CClothManager manager;
  CClothSimObject* a = manager.AddObject(cloth, 0);
  CClothSimObject* b = manager.AddObject(cloth, 0);
  ASSERT_TRUE(a && b);
  d3d->ClearCalls();
  auto passes = [&](CClothSimObject* o) {
    o->RenderOpaque(&device);
    o->RenderTranslucent(&device);
    o->RenderOpaqueNoMaterial(&device);
    o->RenderTranslucentNoMaterial(&device);
  };
  passes(a);
  EXPECT_EQ(Locks(), 1u);
  EXPECT_EQ(Draws(), 2u);  // one opaque subset, in two of the four passes
  passes(a);
  EXPECT_EQ(Locks(), 1u);
  passes(b);  // another object on the same data
  EXPECT_EQ(Locks(), 2u);
  passes(a);
  EXPECT_EQ(Locks(), 3u);
  manager.Update(1.0f / 60.0f);
  passes(a);
  EXPECT_EQ(Locks(), 4u);
  // Locked with DISCARD, the whole buffer.
  for (const std::string& c : d3d->Calls()) {
    if (c.rfind("VertexBuffer.Lock(", 0) != 0) continue;
    EXPECT_NE(c.find(std::to_string(D3DLOCK_DISCARD)), std::string::npos);
  }
}

TEST_F(ClothDevice, LossForgetsTheUploadAndResetMakesTheBuffers) {
  C3DResource* hair = Make(datagen::BuildPonytailBlock(Hair()));
  ASSERT_NE(hair, nullptr);
  CClothManager manager;
  CClothSimObject* o = manager.AddObject(hair, 0);
  ASSERT_NE(o, nullptr);
  o->RenderOpaque(&device);
  CDXClothDrawableData* drawable = AsClothDrawable(hair);
  EXPECT_EQ(drawable->GetDrawState().GetLastUploaded(), o);
  device.NotifyLostDevice();
  EXPECT_EQ(drawable->GetDrawState().GetLastUploaded(), nullptr);
  EXPECT_FALSE(drawable->GetDrawState().HasBuffers());
  d3d->ClearCalls();
  o->RenderOpaque(&device);  // nothing to draw into while lost
  EXPECT_EQ(Draws(), 0u);
  EXPECT_TRUE(device.NotifyResetDevice());
  EXPECT_TRUE(drawable->GetDrawState().HasBuffers());
  o->RenderOpaque(&device);
  EXPECT_EQ(Locks(), 1u);
  EXPECT_EQ(Draws(), 1u);
}

// A vertex-buffer lock that fails during an upload, with a draw header of
// two buffers: the object counts as uploaded only once every buffer was
// refilled; until then its passes draw nothing (the buffers hold no
// vertices yet, or some of another object's), and the next pass refills
// them. (The recorder makes no vertex declarations: the single-stream
// class; the draw state's rule is the same for both.)
TEST(ClothUpload, AFailedLockDrawsNothingStaleAndRefillsAtTheNextPass) {
  {
    const DWORD streams = 1;
    rtest::ScriptedDirect3D direct3D;
    rtest::ScriptedAdapter adapter = rtest::CapableAdapter();
    adapter.deviceTypes[D3DDEVTYPE_HAL].MaxStreams = streams;
    direct3D.adapters = {adapter};
    rtest::TestDevice device(&direct3D);
    DWORD error = 0;
    ASSERT_TRUE(device.Create(nullptr, nullptr, nullptr, &error));
    d3d9::RecordingDevice* d3d = direct3D.LastDevice();
    ASSERT_NE(d3d, nullptr);
    CClothSimDataCreator creator;
    creator.SetDevice(&device);
    datagen::ClothGridDesc grid = Cape();
    grid.drawBuffers = 2;
    CDataBlock block = rendertest::ToBlock(datagen::BuildClothBlock(grid));
    C3DResource* cloth = creator.CreateResource(block);
    ASSERT_NE(cloth, nullptr);
    {
      CDXClothDrawableData* drawable = AsClothDrawable(cloth);
      ASSERT_NE(drawable, nullptr);
      const CClothDrawState& state = drawable->GetDrawState();
      EXPECT_TRUE(state.IsSingleStream());
      ASSERT_EQ(state.GetBufferCount(), 2u);
      CClothManager manager;
      CClothSimObject* a = manager.AddObject(cloth, 0);
      CClothSimObject* b = manager.AddObject(cloth, 0);
      ASSERT_TRUE(a && b);
      auto count = [&](const char* prefix) {
        size_t n = 0;
        for (const std::string& c : d3d->Calls()) n += c.rfind(prefix, 0) == 0;
        return n;
      };
      auto pass = [&](CClothSimObject* o) {
        d3d->ClearCalls();
        o->RenderOpaque(&device);
      };

      // The first buffer refills, the second's lock fails: nothing drawn.
      d3d->ScriptResult("VertexBuffer.Lock", D3D_OK);
      d3d->ScriptResult("VertexBuffer.Lock", D3DERR_INVALIDCALL);
      pass(a);
      EXPECT_EQ(count("VertexBuffer.Lock("), 2u);
      EXPECT_EQ(count("DrawIndexedPrimitive("), 0u);
      EXPECT_EQ(state.GetLastUploaded(), nullptr);
      // The next pass refills both and draws both subsets.
      pass(a);
      EXPECT_EQ(count("VertexBuffer.Lock("), 2u);
      EXPECT_EQ(count("DrawIndexedPrimitive("), 2u);
      EXPECT_EQ(state.GetLastUploaded(), a);

      // Another object's upload fails at its first buffer and refills the
      // second: b draws nothing, and neither counts as uploaded (the
      // buffers hold some of each), so a refills before it draws again.
      d3d->ScriptResult("VertexBuffer.Lock", D3DERR_DEVICELOST);
      pass(b);
      EXPECT_EQ(count("VertexBuffer.Lock("), 2u);
      EXPECT_EQ(count("DrawIndexedPrimitive("), 0u);
      EXPECT_EQ(state.GetLastUploaded(), nullptr);
      pass(a);
      EXPECT_EQ(count("VertexBuffer.Lock("), 2u);
      EXPECT_EQ(count("DrawIndexedPrimitive("), 2u);
      EXPECT_EQ(state.GetLastUploaded(), a);
      // Every lock of b's pass failing: nothing drawn; its next pass refills.
      d3d->ScriptResult("VertexBuffer.Lock", D3DERR_INVALIDCALL, 2);
      pass(b);
      EXPECT_EQ(count("DrawIndexedPrimitive("), 0u);
      pass(b);
      EXPECT_EQ(count("VertexBuffer.Lock("), 2u);
      EXPECT_EQ(count("DrawIndexedPrimitive("), 2u);
      EXPECT_EQ(state.GetLastUploaded(), b);
      // A step makes the vertices old: a failed refill draws nothing.
      manager.Update(1.0f / 60.0f);
      d3d->ScriptResult("VertexBuffer.Lock", D3DERR_INVALIDCALL);
      pass(b);
      EXPECT_EQ(count("DrawIndexedPrimitive("), 0u);
      pass(b);
      EXPECT_EQ(count("DrawIndexedPrimitive("), 2u);
    }
    C3DResource::Release(cloth);
    device.Close();
  }
}

TEST_F(ClothDevice, CharacterVariantsFadeWithTheirModel) {
  C3DResource* cloth = Make(datagen::BuildClothBlock(Cape()));
  C3DResource* hair = Make(datagen::BuildPonytailBlock(Hair()));
  ASSERT_TRUE(cloth && hair);
  CQSCharacterModel model(1);
  std::unique_ptr<ICharacterClothManager> manager(CreateCharacterClothManager(&model));
  auto* own = static_cast<CQSCharacterClothManager*>(manager.get());
  ICharacterClothObject* c = manager->AddObject(cloth, 0);
  ICharacterClothObject* h = manager->AddObject(hair, 0);
  ASSERT_TRUE(c && h);
  EXPECT_TRUE(IsBoneAnchorSource(*own->GetAnchor(0)));
  EXPECT_FALSE(IsBoneAnchorSource(*own->GetAnchor(1)));
  EXPECT_EQ(GetAnchorAttachment(*own->GetAnchor(2)), &model.GetGroundAttachment());
  for (std::size_t i = 0; i < 2; ++i) {
    CClothSimObject* o = own->GetObject(i);
    EXPECT_EQ(o->GetAnchorModel(), &model);
    D3DMATERIAL9 m{};
    model.SetAlpha(1.0f);
    EXPECT_FALSE(o->GetMaterialModifier(&m));
    model.SetAlpha(0.5f);
    ASSERT_TRUE(o->GetMaterialModifier(&m));
    EXPECT_FLOAT_EQ(m.Diffuse.a, 0.5f);
    EXPECT_FLOAT_EQ(m.Ambient.a, 0.5f);
    EXPECT_FLOAT_EQ(m.Diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(m.Specular.r, 0.0f);
    EXPECT_FLOAT_EQ(m.Power, 0.0f);
  }
  EXPECT_TRUE(own->GetObject(0)->IsKindOf(CClothObject::ms_typeID));
  EXPECT_TRUE(own->GetObject(0)->IsKindOf(CQSCharacterClothObject::ms_typeID));
  EXPECT_TRUE(own->GetObject(1)->IsTypeOf(CQSCharacterPonytailObject::ms_typeID));
  // Without an owning model there is no modifier.
  CClothManager plain;
  CClothSimObject* loose = plain.AddObject(cloth, 0);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(CharacterClothAlpha(*loose), 1.0f);
}

TEST_F(ClothDevice, DyePairsReachTheClothOfTheirSlot) {
  C3DResource* cloth = Make(datagen::BuildClothBlock(Cape()));
  ASSERT_NE(cloth, nullptr);
  // The real factory, as the program registers it.
  SetCharacterClothFactory(&CreateCharacterClothManager);
  auto model = std::make_unique<CQSCharacterModel>(1);
  SetCharacterClothFactory(nullptr);
  auto* own = static_cast<CQSCharacterClothManager*>(model->GetClothManager());
  ASSERT_NE(own, nullptr);
  ICharacterClothObject* body = own->AddObject(cloth, 0);
  ICharacterClothObject* head = own->AddObject(cloth, 0);
  ASSERT_TRUE(body && head);
  body->SetKey(CQSCharacterModel::kBodySlot);
  head->SetKey(CQSCharacterModel::kHairSlot);  // a slot without dye pairs
  model->SetDyeColorPair(4, D3DXVECTOR4(0.9f, 0.1f, 0.2f, 1.0f), D3DXVECTOR4(0.3f, 0.4f, 0.5f, 0.8f));
  const SColourRecord before = own->GetObject(0)->GetDrawHeader()->Materials[0];
  model->ApplyDyeColors();
  // Both objects share the data: the body's pairs went into its materials.
  const SColourRecord& r = own->GetObject(0)->GetDrawHeader()->Materials[0];
  EXPECT_FLOAT_EQ(r.f[3], 0.9f);  // diffuse from colour a
  EXPECT_FLOAT_EQ(r.f[4], 0.1f);
  EXPECT_FLOAT_EQ(r.f[0], 0.3f);  // ambient from colour b
  EXPECT_FLOAT_EQ(r.f[6], 0.8f);
  EXPECT_NE(before.f[3], r.f[3]);
  // Missing materials and other keys are left alone.
  own->SetDyeColor(CQSCharacterModel::kBodySlot, 5, D3DXVECTOR4(0, 0, 0, 0), D3DXVECTOR4(0, 0, 0, 0));
  own->SetDyeColor(CQSCharacterModel::kHeadSlot, 0, D3DXVECTOR4(0, 0, 0, 0), D3DXVECTOR4(0, 0, 0, 0));
  EXPECT_FLOAT_EQ(r.f[3], 0.9f);
}

}  // namespace cloth_object_tests

namespace cloth_object_tests {

// The town's cloth and hair: every piece the variant records name is built
// into a resource, hangs on its anchor and stays calm and finite while the
// anchor walks.
TEST_F(ClothDevice, TheTownsClothHangsAndStaysFinite) {
  std::set<WORD> named;
  for (int slot = 0; slot < 7; ++slot)
    for (int v = 0; v < 8; ++v) {
      WORD cloth[3];
      const WORD count = datagen::CharaVariantCloth(slot, v, cloth);
      for (WORD i = 0; i < count; ++i) named.insert(cloth[i]);
    }
  EXPECT_GE(named.size(), 5u);
  clothtest::ScriptedAnchor anchor;
  for (const datagen::RenderResource& r : datagen::CharaClothResources()) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(r.id & 0xFFFF0000u, datagen::kCharaClothResourceBase);
    named.erase(static_cast<WORD>(r.id & 0xFFFF));
    C3DResource* data = Make(r.content);
    ASSERT_NE(data, nullptr);
    CClothManager manager;
    CClothSimObject* o = manager.CreateObject(data, &anchor.source);
    ASSERT_NE(o, nullptr);
    std::unique_ptr<CClothSimObject> owned(o);
    o->Settle();  // the first reset's pose
    const SClothVertexSource rest = o->GetVertexSource();
    ASSERT_GT(rest.Count, 0u);
    float lowest = 0.0f;
    for (UINT i = 0; i < rest.Count; ++i) lowest = std::min(lowest, rest.Position[i * rest.Stride].y);
    for (int frame = 0; frame < 120; ++frame) {
      anchor.MoveTo(1.5f * static_cast<float>(frame), 0, 0);  // walking pace
      o->Update(1.0f / 60.0f);
    }
    const SClothVertexSource now = o->GetVertexSource();
    for (UINT i = 0; i < now.Count; ++i) {
      const D3DXVECTOR4& p = now.Position[i * now.Stride];
      ASSERT_TRUE(clothtest::Finite(p)) << i;
      EXPECT_LT(std::fabs(p.x) + std::fabs(p.z), 200.0f) << i;
      EXPECT_GT(p.y, lowest - 60.0f) << i;
    }
  }
  EXPECT_TRUE(named.empty());  // every named piece exists
}

}  // namespace cloth_object_tests

namespace cloth_object_tests {

// The vertices an object draws from, position and normal of each, as bytes.
std::vector<BYTE> DrawnVertices(const CClothSimObject& o) {
  const SClothVertexSource v = o.GetVertexSource();
  std::vector<BYTE> bytes;
  for (UINT i = 0; i < v.Count; ++i)
    for (const D3DXVECTOR4* p : {&v.Position[i * v.Stride], &v.Normal[i * v.Stride]}) {
      const BYTE* b = reinterpret_cast<const BYTE*>(p);
      bytes.insert(bytes.end(), b, b + 3 * sizeof(float));
    }
  return bytes;
}

int ResetsOf(const CClothSimObject& o) {
  if (const void* c = o.CastTo(CClothObject::ms_typeID))
    return static_cast<int>(static_cast<const CClothObject*>(c)->GetSim().Resets);
  if (const void* h = o.CastTo(CPonytailObject::ms_typeID))
    return static_cast<int>(static_cast<const CPonytailObject*>(h)->GetSim().Resets);
  return -1;
}

// The town's cloth and hair as a character's request makes them (shapes
// of two groups, a reset asked for), then out of sight while the character
// walks on, then shown and stepped: the object whose first reset waited
// draws the same vertices, bit for bit, as one reset when its data was
// bound, with one reset instead of two. An object drawn before it was ever
// stepped draws its first reset's pose.
TEST_F(ClothDevice, TheFirstResetWaitsAndTheClothIsTheSameOnceShown) {
  for (const datagen::RenderResource& r : datagen::CharaClothResources()) {
    SCOPED_TRACE(r.id);
    C3DResource* data = Make(r.content);
    ASSERT_NE(data, nullptr);
    clothtest::ScriptedAnchor anchor;
    anchor.MoveTo(5, 90, -3);
    CClothManager manager;
    std::unique_ptr<CClothSimObject> eager(manager.CreateObject(data, &anchor.source));
    std::unique_ptr<CClothSimObject> waiting(manager.CreateObject(data, &anchor.source));
    ASSERT_TRUE(eager && waiting);
    EXPECT_TRUE(waiting->IsSettlePending());
    EXPECT_EQ(ResetsOf(*waiting), 0);
    eager->Settle();  // as binding the data used to reset
    EXPECT_FALSE(eager->IsSettlePending());
    for (CClothSimObject* o : {eager.get(), waiting.get()}) {
      o->AttachCollisionGroup(&anchor.source, 0);
      o->AttachCollisionGroup(&anchor.source, 1);
      o->RequestReset();
      o->Update(0.0f);  // the owner's first update as it is dressed: no time
    }
    anchor.MoveTo(400, 90, 250);  // walked on out of sight
    for (int frame = 0; frame < 30; ++frame) {
      SCOPED_TRACE(frame);
      anchor.MoveTo(400 + 1.5f * static_cast<float>(frame), 90, 250);
      eager->Update(1.0f / 60.0f);
      waiting->Update(1.0f / 60.0f);
      EXPECT_FALSE(waiting->IsSettlePending());
      eager->RenderOpaque(&device);
      waiting->RenderOpaque(&device);
      ASSERT_EQ(DrawnVertices(*eager), DrawnVertices(*waiting));
    }
    // One reset fewer: the one binding the data ran before.
    EXPECT_EQ(ResetsOf(*waiting), ResetsOf(*eager) - 1);

    // Drawn before any step: the first reset runs at the draw.
    std::unique_ptr<CClothSimObject> first(manager.CreateObject(data, &anchor.source));
    std::unique_ptr<CClothSimObject> drawn(manager.CreateObject(data, &anchor.source));
    ASSERT_TRUE(first && drawn);
    first->Settle();
    d3d->ClearCalls();
    drawn->RenderOpaque(&device);
    EXPECT_FALSE(drawn->IsSettlePending());
    EXPECT_GT(Draws(), 0u);
    EXPECT_EQ(DrawnVertices(*first), DrawnVertices(*drawn));
    first->Update(1.0f / 60.0f);
    drawn->Update(1.0f / 60.0f);
    EXPECT_EQ(DrawnVertices(*first), DrawnVertices(*drawn));
    EXPECT_EQ(ResetsOf(*drawn), 1);
  }
}

TEST_F(ClothDevice, DataWithoutBuffersDoesNotStopADeviceReset) {
  datagen::ClothGridDesc bare = Cape();
  bare.drawMesh = false;  // an empty draw header
  C3DResource* data = Make(datagen::BuildClothBlock(bare));
  ASSERT_NE(data, nullptr);
  device.NotifyLostDevice();
  EXPECT_TRUE(device.NotifyResetDevice());
  CClothManager manager;
  CClothSimObject* o = manager.AddObject(data, 0);
  ASSERT_NE(o, nullptr);
  d3d->ClearCalls();
  o->RenderOpaque(&device);
  EXPECT_EQ(Draws(), 0u);
}

}  // namespace cloth_object_tests

namespace cloth_object_tests {

// Two subsets that both take the header's materials, each its own: the
// second one's material is set too (a change inside one selection).
TEST_F(ClothDevice, EachSubsetsMaterialIsSetWithinOneSelection) {
  datagen::ClothGridDesc g = Cape();
  g.drawBuffers = 2;
  datagen::ClothMaterialDesc red;
  red.values = {0.9f, 0.1f, 0.1f, 1, 1, 1, 1, 0, 0, 0, 0};
  g.copyMaterials = {red};
  C3DResource* cloth = Make(datagen::BuildClothBlock(g));
  ASSERT_NE(cloth, nullptr);
  CClothManager manager;
  CClothSimObject* o = manager.AddObject(cloth, 0);
  ASSERT_NE(o, nullptr);
  const SClothDrawHeader& h = *o->GetDrawHeader();
  ASSERT_EQ(h.Subsets.size(), 2u);
  ASSERT_EQ(h.Subsets[0].Flags & kSubsetHeaderMaterial, h.Subsets[1].Flags & kSubsetHeaderMaterial);
  ASSERT_NE(h.Subsets[0].Material, h.Subsets[1].Material);
  d3d->ClearCalls();
  o->RenderOpaque(&device);
  // Materials set before each draw (the recording shows no values).
  std::vector<int> setBefore(1, 0);
  for (const std::string& c : d3d->Calls()) {
    if (c.rfind("SetMaterial(", 0) == 0) ++setBefore.back();
    if (c.rfind("DrawIndexedPrimitive(", 0) == 0) setBefore.push_back(0);
  }
  ASSERT_EQ(setBefore.size(), 3u);  // two draws
  EXPECT_GE(setBefore[0], 1);
  EXPECT_EQ(setBefore[1], 1) << "the second subset's own material";
}

}  // namespace cloth_object_tests
