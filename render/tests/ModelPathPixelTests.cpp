// One textured, skinned, animated model drawn through each drawing path of
// the model data (fixed-function vertex blending, software vertex
// processing, the generated vertex shaders) on the stand-in device, headless.
// Each picture is compared with the same model skinned on the CPU from the
// instance's frame matrices and drawn as plain triangles. A path the
// stand-in cannot draw yet (vertex blending in its fixed-function pipeline,
// drawing with vertex shaders) is skipped after a probe says so.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/d3d9/tests/RequireGl.h"
#include "render/MotionDataTOD2.h"
#include "render/MotionModelObject.h"
#include "render/tests/ModelDeviceFixture.h"
#include "tools/datagen/MotionWriter.h"

namespace {

using modeltest::AppendF;

constexpr int kSegments = 8;

struct BarVertex {
  float x, y, z, weight;
  DWORD colour;
  float u, v;
};

// A bar from x = -1 to 1 in kSegments quads, blended from the root frame
// (left) to frame 1 (right, a child at the origin) by x; one textured stage,
// lighting off.
datagen::XvmdModel SkinnedBarModel(std::vector<BarVertex>* vertices, bool rigid = false) {
  datagen::XvmdMaterial stage;
  stage.flags = 0x1 | 0x100;  // textured, point filter, no mip filter
  stage.colorOp = D3DTOP_MODULATE, stage.alphaOp = D3DTOP_SELECTARG1;
  stage.colorArg1 = stage.alphaArg1 = D3DTA_TEXTURE;
  stage.colorArg2 = stage.alphaArg2 = D3DTA_DIFFUSE;
  datagen::XvmdModel model = modeltest::QuadModel({stage});
  datagen::XvmdGroup& g = model.groups[0];
  g.fvf = (rigid ? D3DFVF_XYZ : D3DFVF_XYZB1) | D3DFVF_DIFFUSE | D3DFVF_TEX1;
  g.stride = sizeof(BarVertex) - (rigid ? 4 : 0);
  g.vertices.clear();
  g.indices.clear();
  vertices->clear();
  for (int i = 0; i <= kSegments; ++i) {
    const float t = static_cast<float>(i) / kSegments, x = -1 + 2 * t;
    for (int side = 0; side < 2; ++side) {
      // Matrix 0 takes the weight, matrix 1 the rest: the right end follows
      // frame 1.
      const BarVertex v{x, side ? 0.3f : -0.3f, 0.0f, rigid ? 1 : 1 - t, 0xFFFFFFFF, t * 2, side ? 0.0f : 1.0f};
      vertices->push_back(v);
      for (float f : {v.x, v.y, v.z}) AppendF(g.vertices, f);
      if (!rigid) AppendF(g.vertices, v.weight);
      datagen::AppendU32(g.vertices, v.colour);
      AppendF(g.vertices, v.u);
      AppendF(g.vertices, v.v);
    }
  }
  g.vertexCount = static_cast<DWORD>(vertices->size());
  for (int i = 0; i < kSegments; ++i) {
    const WORD a = static_cast<WORD>(2 * i);
    for (WORD k : {0, 1, 2, 2, 1, 3}) datagen::AppendU16(g.indices, static_cast<WORD>(a + k));
  }
  g.indexCount = 6 * kSegments;
  datagen::XvmdFrame child;
  child.parent = 0;
  model.frames.push_back(child);
  datagen::XvmdBone bone;
  bone.frame = 1;
  model.bones.push_back(bone);
  auto& list = model.opaque[0];
  list.flags = (rigid ? 0 : 0x1) | 0x8 | 0x2000;  // two matrices, own colour record, lighting off
  if (!rigid) list.bones[1] = 1;
  list.draws = {{D3DPT_TRIANGLELIST, 0, g.vertexCount, 0, static_cast<DWORD>(2 * kSegments)}};
  model.boxMin[0] = -2, model.boxMin[1] = -2, model.boxMin[2] = -1;
  model.boxMax[0] = 2, model.boxMax[1] = 2, model.boxMax[2] = 1;
  return model;
}

// Frame 1 turns about z from 0 to 60 degrees over three sampled frames.
datagen::Bytes TurnMotion() {
  datagen::Tod2Motion motion;
  for (int f = 0; f < 3; ++f) {
    datagen::Tod2Entry entry;
    entry.frame = 1;
    entry.kind = 14;
    const float half = 0.5f * static_cast<float>(f) * 30.0f * 3.14159265f / 180.0f;
    entry.quaternion[2] = std::sin(half);
    entry.quaternion[3] = std::cos(half);
    motion.frames.push_back({entry});
  }
  return datagen::BuildTod2(motion);
}

// An 8 x 8 checker of red and pale blue, one level.
datagen::XftxFile Checker() {
  datagen::XftxFile file;
  file.images.push_back(datagen::MakeArgbImage(
      8, 8, 1, [](DWORD x, DWORD y, DWORD) { return ((x / 2 + y / 2) % 2) ? 0xFFE03020u : 0xFFA0C0F0u; }));
  return file;
}

double Mismatch(const std::vector<DWORD>& a, const std::vector<DWORD>& b, int tolerance) {
  int bad = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (int shift = 0; shift < 24; shift += 8) {
      if (std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF)) > tolerance) {
        ++bad;
        break;
      }
    }
  }
  return static_cast<double>(bad) / static_cast<double>(a.size());
}

int Lit(const std::vector<DWORD>& pixels) {
  int lit = 0;
  for (DWORD p : pixels) lit += (p & 0xFFFFFF) != 0;
  return lit;
}

enum class Path { kFixedFunction, kSoftware, kShaders };

class ModelPaths : public modeltest::ModelDeviceTest {
 protected:
  // Whether the device's fixed-function pipeline blends vertices: a
  // triangle weighted wholly to a matrix that moves it off the screen must
  // vanish.
  bool FixedFunctionBlends(bool software) {
    return DrawsBlended(software, 1.0f) > 0 && DrawsBlended(software, 0.0f) == 0;
  }

  // Lit pixels of a triangle weighted `weight` to an identity matrix and the
  // rest to one that moves it off the screen.
  int DrawsBlended(bool software, float weight) {
    struct V {
      float x, y, z, w;
      DWORD colour;
    } triangle[3] = {
        {-1, -1, 0.5f, weight, 0xFFFFFFFF}, {1, -1, 0.5f, weight, 0xFFFFFFFF}, {0, 1, 0.5f, weight, 0xFFFFFFFF}};
    D3DXMATRIX identity, away;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixTranslation(&away, 100, 0, 0);
    device.SetSoftwareVertexProcessing(software);
    device.SetLighting(FALSE);
    device.SetViewMatrix(&identity);
    device.SetProjectionMatrix(&identity);
    device.SetWorldMatrix(&identity, 0);
    device.SetWorldMatrix(&away, 1);
    device.SetFVF(D3DFVF_XYZB1 | D3DFVF_DIFFUSE);
    device.SetTexture(0, nullptr);
    device.SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    const BOOL blending = device.SetVertexBlend(1);
    device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device.BeginScene();
    const HRESULT hr = device.GetD3DDevice()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof triangle[0]);
    device.EndScene();
    device.SetVertexBlend(0);
    device.SetWorldMatrix(&identity, 1);
    device.SetSoftwareVertexProcessing(FALSE);
    return blending && SUCCEEDED(hr) ? Lit(ReadPixels()) : -1;
  }

  // Whether the device draws with a vertex shader at all.
  bool ShadersDraw() {
    IDirect3DDevice9* d = device.GetD3DDevice();
    const char text[] = "vs.1.1\ndef c0,1,1,1,1\ndcl_position0 v0\nmov oPos,v0\nmov oD0,c0\nmov oFog,c0.x\n";
    LPD3DXBUFFER code = nullptr;
    if (FAILED(D3DXAssembleShader(text, sizeof text - 1, nullptr, nullptr, 0, &code, nullptr))) return false;
    IDirect3DVertexShader9* shader = nullptr;
    const HRESULT created = d->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
    code->Release();
    if (FAILED(created)) return false;
    const float triangle[3][3] = {{-1, -1, 0.5f}, {1, -1, 0.5f}, {0, 1, 0.5f}};
    d->SetVertexShader(shader);
    d->SetFVF(D3DFVF_XYZ);
    // The probe shows its diffuse colour alone (set through the render-state
    // cache, so that the cache stays true for the draws after it).
    device.SetTexture(0, nullptr);
    device.SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    const HRESULT hr = d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof triangle[0]);
    d->EndScene();
    d->SetVertexShader(nullptr);
    shader->Release();
    return SUCCEEDED(hr) && Lit(ReadPixels()) > 0;
  }

  void SetView() {
    D3DXMATRIX view, projection;
    D3DXVECTOR3 eye(0, 0, -4), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 1, 1, 20);
    device.SetViewMatrix(&view);
    device.SetProjectionMatrix(&projection);
    device.SetDefaultRenderStates();
    device.SetAlphaBlendEnable(FALSE);
    device.SetCullMode(D3DCULL_NONE);
  }

  // The instance drawn by its model data.
  std::vector<DWORD> DrawInstance(CModelObject& instance) {
    SetView();
    device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    EXPECT_TRUE(device.BeginScene());
    instance.RenderOpaque(&device);
    device.EndScene();
    return ReadPixels();
  }

  // The same bar skinned here from the instance's frames and drawn as
  // plain, untransformed-by-blending triangles.
  std::vector<DWORD> DrawReference(CModelObject& instance, CDXTexture* texture, const std::vector<BarVertex>& bar) {
    struct V {
      float x, y, z;
      DWORD colour;
      float u, v;
    };
    const D3DXMATRIX& m0 = instance.GetFrames().frames[0].world;
    const D3DXMATRIX& m1 = instance.GetFrames().frames[1].world;
    std::vector<V> triangles;
    auto skin = [&](const BarVertex& b) {
      const D3DXVECTOR4 p(b.x, b.y, b.z, 1);
      D3DXVECTOR4 a, c;
      D3DXVec4Transform(&a, &p, &m0);
      D3DXVec4Transform(&c, &p, &m1);
      const float w = b.weight;
      return V{a.x * w + c.x * (1 - w), a.y * w + c.y * (1 - w), a.z * w + c.z * (1 - w), b.colour, b.u, b.v};
    };
    for (int i = 0; i < kSegments; ++i)
      for (int k : {0, 1, 2, 2, 1, 3}) triangles.push_back(skin(bar[2 * i + k]));
    SetView();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device.SetWorldMatrix(&identity, 0);
    device.SetLighting(FALSE);
    device.SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device.SetTexture(0, texture->GetD3DTexture(0));
    device.SetColorOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    device.SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    device.SetSamplerFilter(0, D3DTEXF_POINT, D3DTEXF_POINT);
    device.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    EXPECT_TRUE(device.BeginScene());
    device.GetD3DDevice()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(triangles.size() / 3),
                                           triangles.data(), sizeof(V));
    device.EndScene();
    device.SetTexture(0, nullptr);
    return ReadPixels();
  }

  void Run(Path path, bool rigid = false) {
    d3d9::AdapterProfile profile = d3d9::MakeAdapterProfile("default");
    modeltest::MixedProcessingRequirement mixed;
    if (path != Path::kFixedFunction) profile.caps.MaxVertexBlendMatrices = 1;
    if (path == Path::kSoftware) profile.caps.DevCaps &= ~D3DDEVCAPS_PUREDEVICE;
    if (!d3d9::HeadlessGlAvailable()) QSB_MISSING("no headless OpenGL 4.5 here");
    ASSERT_TRUE(OpenDevice(profile, path == Path::kSoftware ? &mixed : nullptr));

    std::vector<BarVertex> bar;
    CDXModelDataXVM2* model = MakeModel(SkinnedBarModel(&bar, rigid));
    CDXTexture* texture = MakeTexture(Checker());
    ASSERT_NE(model, nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ((model->GetTables().GetGroups()[0].usage & D3DUSAGE_SOFTWAREPROCESSING) != 0,
              path == Path::kSoftware && !rigid);
    CMotionData* motion = CMotionDataTOD2::Create(nullptr, rendertest::ToBlock(TurnMotion()));
    ASSERT_NE(motion, nullptr);
    CMotionModelObject instance;
    instance.SetModelData(model);
    instance.SetTexture(texture, 0);
    model->Release();

    const std::vector<DWORD> rest = DrawReference(instance, texture, bar);
    instance.Play(motion, 1, 0.0f, 0.0f);
    motion->Release();
    instance.Update(1.5f / 60.0f);  // poses the first sample, then moves on
    instance.Update(0.0f);          // poses the second sample (30 degrees)
    const std::vector<DWORD> reference = DrawReference(instance, texture, bar);
    texture->Release();
    EXPECT_GT(Lit(reference), static_cast<int>(kSize * kSize / 20)) << "the reference shows nothing";
    // The motion bends the bar (a picture that ignored the blend matrices
    // would stay at the rest pose); a rigid bar stays as it was.
    if (rigid)
      EXPECT_LT(Mismatch(rest, reference, 8), 0.001);
    else
      EXPECT_GT(Mismatch(rest, reference, 8), 0.02);

    if (path == Path::kShaders) {
      ASSERT_TRUE(ShadersDraw()) << "the stand-in device does not draw with vertex shaders";
    }
    if (path != Path::kShaders && !rigid) {
      ASSERT_TRUE(FixedFunctionBlends(path == Path::kSoftware))
          << "the stand-in device's fixed-function pipeline does not blend vertices";
    }
    const std::vector<DWORD> drawn = DrawInstance(instance);

    // Edge pixels may fall either way; the texels inside must agree.
    EXPECT_LT(Mismatch(drawn, reference, 8), 0.02);
  }
};

TEST_F(ModelPaths, RigidModelThroughFixedFunction) {
  Run(Path::kFixedFunction, true);
}

TEST_F(ModelPaths, FixedFunctionVertexBlending) {
  Run(Path::kFixedFunction);
}

TEST_F(ModelPaths, SoftwareVertexProcessing) {
  Run(Path::kSoftware);
}

TEST_F(ModelPaths, GeneratedVertexShaders) {
  Run(Path::kShaders);
}

}  // namespace
