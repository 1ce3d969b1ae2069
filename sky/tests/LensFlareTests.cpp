// The lens flare: its element list, its sprites' layout, then on the
// headless stand-in (with a recording device between) the scene it leaves
// open, the targets it restores, a reset without targets, the measured rectangle, and the
// averaging texel for a visible and a hidden sun.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/BuiltinTables.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "render/Camera.h"
#include "render/tests/ModelDeviceFixture.h"
#include "sky/LensFlare.h"
#include "tools/datagen/EffectCatalogue.h"

namespace {

TEST(LensFlareList, ElementsSortByPositionStableAndKindSevenIsRefused) {
  CLensFlare flare;
  const float red[4] = {1, 0, 0, 1};
  EXPECT_FALSE(flare.AddElement(7, 0.5f, 1, 1, red));
  EXPECT_TRUE(flare.AddElement(4, 0.5f, 1.0f, 0.1f, red));
  EXPECT_TRUE(flare.AddElement(1, -0.2f, 2.0f, 0.2f, red));
  EXPECT_TRUE(flare.AddElement(2, 0.5f, 3.0f, 0.3f, red));
  EXPECT_TRUE(flare.AddElement(6, 1.0f, 4.0f, 0.4f, nullptr));
  EXPECT_TRUE(flare.AddElement(0, 0.5f, 5.0f, 0.5f, red));
  const auto& e = flare.GetElements();
  ASSERT_EQ(e.size(), 5u);
  // By position; equal positions in the order of adding.
  const float sizes[] = {2, 1, 3, 5, 4};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(e[i].size, sizes[i]) << i;
  EXPECT_EQ(e[4].colour[0], 1.0f);  // white without a colour
  EXPECT_EQ(e[4].colour[1], 1.0f);
  EXPECT_EQ(flare.GetScale(), 1.0f);
}

// The elements' sprites by hand, for a camera at the origin looking along
// -z (field of view 1 rad, far 1000; H = the view height at far): the sun
// point p lies at depth 900 on the line toward the sun (v, cosine c to the
// axis); each centre is p + position x (-2 p.x, -2 p.y, 0); each half size
// H x 0.1 x scale x size x c^2; each colour factor colour x intensity x
// fade x the caller's 0.8, with fade = (3H - |p|) / 3H by the 3-D length
// of p: below 1 even for a sun at the centre.
TEST(LensFlareLayout, SpritesSitOnTheAxisWithTheirSizesAndTheFadeOfTheSunPointsDistance) {
  CCamera camera;
  camera.SetPerspective(1.0f, 1.0f, 1.0f, 1000.0f);
  camera.SetEyeTarget(D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(0, 0, -100, 1));
  CLensFlare flare;
  const float colour[3][4] = {{1.0f, 0.5f, 0.25f, 1.0f}, {0.5f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.1f, 1.0f}};
  struct Element {
    float position, size, intensity;
  };
  const Element elements[3] = {{-0.18f, 0.7f, 0.05f}, {0.0f, 1.6f, 0.5f}, {0.78f, 1.5f, 0.07f}};
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(flare.AddElement(DWORD(i), elements[i].position, elements[i].size, elements[i].intensity, colour[i]));
  const float k = camera.GetViewPlaneSize() * 0.5f;  // tan of half the field of view
  const float H = 2.0f * k * 1000.0f;
  ASSERT_NEAR(k, std::tan(0.5f), 1e-3);
  const struct {
    const char* where;
    float x, y;  // toward the sun: (x, y, -1) in view space
  } suns[] = {{"centre", 0.0f, 0.0f}, {"near the right edge", 0.9f * k, 0.0f}, {"up and left", -0.6f * k, 0.7f * k}};
  for (const auto& sun : suns) {
    SCOPED_TRACE(sun.where);
    const float n = std::sqrt(1.0f + sun.x * sun.x + sun.y * sun.y);
    const float c = 1.0f / n;
    // p = v x 900 / c = (900 x, 900 y, -900); |p| = 900 n.
    const float px = 900.0f * sun.x, py = 900.0f * sun.y;
    const float fade = (3.0f * H - 900.0f * n) / (3.0f * H);
    CLensFlare::SLayout layout;
    ASSERT_TRUE(flare.Layout(camera, D3DXVECTOR4(-sun.x / n, -sun.y / n, 1.0f / n, 0.0f), 0.8f, &layout));
    EXPECT_NEAR(layout.cosine, c, 1e-5);
    EXPECT_NEAR(layout.fade, fade, 1e-5);
    ASSERT_EQ(layout.sprites.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const CLensFlare::SSprite& s = layout.sprites[size_t(i)];
      const float t = 1.0f - 2.0f * elements[i].position;
      EXPECT_NEAR(s.centre.x, px * t, 1e-2);
      EXPECT_NEAR(s.centre.y, py * t, 1e-2);
      EXPECT_NEAR(s.centre.z, -900.0f, 1e-2);
      EXPECT_NEAR(s.halfSize, H * 0.1f * elements[i].size * c * c, 1e-3);
      for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(s.factor[j], colour[i][j] * elements[i].intensity * fade * 0.8f, 1e-6) << j;
    }
  }
  // At the centre the fade is that of a point at depth 900 against three
  // view heights of 1093: (3279 - 900) / 3279, about 0.73.
  CLensFlare::SLayout centre;
  ASSERT_TRUE(flare.Layout(camera, D3DXVECTOR4(0, 0, 1, 0), 1.0f, &centre));
  EXPECT_NEAR(centre.fade, 0.7255f, 1e-3);
  // Far off the axis the flare has faded out entirely; at 90 degrees there
  // is no layout.
  CLensFlare::SLayout off;
  ASSERT_TRUE(flare.Layout(camera, D3DXVECTOR4(-4.0f / std::sqrt(17.0f), 0, 1.0f / std::sqrt(17.0f), 0), 1.0f, &off));
  EXPECT_EQ(off.fade, 0.0f);
  EXPECT_EQ(off.sprites[0].factor[0], 0.0f);
  EXPECT_FALSE(flare.Layout(camera, D3DXVECTOR4(-1, 0, 0, 0), 1.0f, &off));
}

C3DResource* g_flareTexture = nullptr;
C3DResource* GetFlareTexture(int kind, DWORD id) {
  SEffectTableEntry entry;
  GetEffectTableEntry(CLensFlare::kEffectEntry, &entry);
  if (kind != 0 || id != 0x2010000u + (entry.resourceIds >> 16) || g_flareTexture == nullptr) return nullptr;
  g_flareTexture->AddRef();
  return g_flareTexture;
}

class LensFlareDevice : public modeltest::ModelDeviceTest {
 protected:
  void TearDown() override {
    C3DResource::Release(g_flareTexture);
    g_flareTexture = nullptr;
    modeltest::ModelDeviceTest::TearDown();
  }
  bool Open() {
    if (!OpenDevice(d3d9::MakeAdapterProfile("default"))) return false;
    g_flareTexture = MakeTexture(datagen::EffectTextureSet(0));
    EXPECT_NE(g_flareTexture, nullptr);
    // Looking along -z from the origin; the sun straight ahead.
    camera.SetPerspective(1.0f, 1.0f, 1.0f, 1000.0f);
    camera.SetEyeTarget(D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(0, 0, -100, 1));
    device.SetCamera(&camera);
    return g_flareTexture != nullptr;
  }
  bool MakeFlare(CLensFlare& flare) {
    flare.SetResourceGetter(&GetFlareTexture);
    if (!flare.Create(&device, 1.0f)) return false;
    const float white[4] = {1, 1, 1, 1};
    for (DWORD kind = 0; kind < 7; ++kind) flare.AddElement(kind, 0.1f * float(kind), 1.0f, 0.5f, white);
    return true;
  }
  // The land scene's sun billboard for this camera.
  void RenderFlare(CLensFlare& flare, const D3DXVECTOR4& towardSun, float intensity = 1.0f) {
    const float s = 0.9f * camera.GetFar();
    flare.Render(&device, D3DXVECTOR4(-towardSun.x, -towardSun.y, -towardSun.z, 0), 0.94f * s, 0.1f * s, intensity);
  }
  // The value of the averaging texel (its red channel).
  int AverageTexel(CLensFlare& flare) {
    IDirect3DSurface9* level = nullptr;
    IDirect3DSurface9* copy = nullptr;
    int value = -1;
    if (SUCCEEDED(flare.GetAverageTexture()->GetSurfaceLevel(0, &level)) &&
        SUCCEEDED(device.GetD3DDevice()->CreateOffscreenPlainSurface(1, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                                     nullptr)) &&
        SUCCEEDED(device.GetD3DDevice()->GetRenderTargetData(level, copy))) {
      D3DLOCKED_RECT locked;
      if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        value = int(*static_cast<const DWORD*>(locked.pBits) >> 16 & 0xFF);
        copy->UnlockRect();
      }
    }
    if (copy) copy->Release();
    if (level) level->Release();
    return value;
  }
  static ULONG RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
  }

  CCamera camera;
};

TEST_F(LensFlareDevice, RenderLeavesTheCallersSceneOpenAndItsTargetsInPlace) {
  if (!Open()) QSB_MISSING("no headless GL");
  CLensFlare flare;
  ASSERT_TRUE(MakeFlare(flare));
  EXPECT_TRUE(flare.HasTargets());
  EXPECT_TRUE(flare.IsLinked());
  d3d9::RecordingDevice* rec = device.StartRecording();
  IDirect3DSurface9* back = device.GetRenderTarget(0);
  IDirect3DSurface9* depth = device.GetDepthStencilSurface();
  ASSERT_NE(back, nullptr);
  ASSERT_NE(depth, nullptr);
  const ULONG backRefs = RefCount(back), depthRefs = RefCount(depth);

  device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  ASSERT_TRUE(device.BeginScene());
  rec->ClearCalls();
  RenderFlare(flare, D3DXVECTOR4(0, 0, -1, 0));
  // Every pass began its scene after the one before ended, and the last
  // one (the elements') is still open for the caller.
  int open = 1;
  int ends = 0;
  for (const std::string& call : rec->Calls()) {
    if (call.rfind("BeginScene", 0) == 0) {
      EXPECT_EQ(open++, 0) << "nested BeginScene";
    }
    if (call.rfind("EndScene", 0) == 0) {
      EXPECT_EQ(--open, 0) << "EndScene without BeginScene";
      ++ends;
    }
  }
  EXPECT_EQ(open, 1);
  EXPECT_EQ(ends, 3);
  EXPECT_EQ(rec->CallsOf("DrawPrimitive").size(), 2u + 7u);  // disc, points, seven elements
  EXPECT_FALSE(rec->CallsOf("StretchRect").empty());
  // A draw after the flare still lands, and the caller's end matches.
  EXPECT_EQ(device.GetD3DDevice()->EndScene(), D3D_OK);

  IDirect3DSurface9* backAfter = device.GetRenderTarget(0);
  IDirect3DSurface9* depthAfter = device.GetDepthStencilSurface();
  EXPECT_EQ(backAfter, back);
  EXPECT_EQ(depthAfter, depth);
  backAfter->Release();
  depthAfter->Release();
  EXPECT_EQ(RefCount(back), backRefs);
  EXPECT_EQ(RefCount(depth), depthRefs);
  back->Release();
  depth->Release();
  EXPECT_EQ(device.GetCamera(), &camera);
}

TEST_F(LensFlareDevice, NothingDrawnOffAxisOrAtZeroIntensityAndTheSceneStaysOpen) {
  if (!Open()) QSB_MISSING("no headless GL");
  // Without a getter of its own a flare asks the default one: the
  // application (none here), or what a scene's test installs.
  CLensFlare noTexture;
  EXPECT_FALSE(noTexture.Create(&device, 1.0f));
  CLensFlare::SetDefaultResourceGetter(&GetFlareTexture);
  CLensFlare flare;
  const bool made = flare.Create(&device, 1.0f);
  CLensFlare::SetDefaultResourceGetter(nullptr);
  ASSERT_TRUE(made);
  const float white[4] = {1, 1, 1, 1};
  for (DWORD kind = 0; kind < 7; ++kind) flare.AddElement(kind, 0.1f * float(kind), 1.0f, 0.5f, white);
  d3d9::RecordingDevice* rec = device.StartRecording();
  ASSERT_TRUE(device.BeginScene());
  for (const D3DXVECTOR4& toward : {D3DXVECTOR4(1, 0, 0, 0), D3DXVECTOR4(0, 1, 0, 0), D3DXVECTOR4(0, 0, 1, 0)}) {
    rec->ClearCalls();
    RenderFlare(flare, toward);
    EXPECT_TRUE(rec->CallsOf("EndScene").empty());
    EXPECT_TRUE(rec->CallsOf("DrawPrimitive").empty());
  }
  rec->ClearCalls();
  RenderFlare(flare, D3DXVECTOR4(0, 0, -1, 0), 0.0f);
  EXPECT_TRUE(rec->Calls().empty());
  device.EndScene();
}

TEST_F(LensFlareDevice, TheMeasuredRectangleIsMovedOntoTheScreenAndCutToIt) {
  if (!Open()) QSB_MISSING("no headless GL");
  CLensFlare flare;
  ASSERT_TRUE(MakeFlare(flare));
  device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  ASSERT_TRUE(device.BeginScene());
  RenderFlare(flare, D3DXVECTOR4(0, 0, -1, 0));
  const RECT centred = flare.GetLastRect();
  const LONG w = centred.right - centred.left, h = centred.bottom - centred.top;
  EXPECT_GT(w, 4);
  EXPECT_LT(w, 32);
  EXPECT_NEAR(double(w), double(h), 1.0);  // square on a square screen
  // Near the left edge, half off the screen: moved right, keeping its size
  // (still as wide as high), not cut.
  const float k = camera.GetViewPlaneSize() * 0.5f;
  RenderFlare(flare, D3DXVECTOR4(-k * 0.98f, 0, -1, 0));
  const RECT edge = flare.GetLastRect();
  EXPECT_EQ(edge.left, 0);
  // Cut at the edge it would be about half as wide as high; moved, it keeps
  // its width (less the pixel that truncation toward 0 takes off the
  // negative left side).
  EXPECT_GE(edge.right - edge.left, edge.bottom - edge.top - 2);
  EXPECT_GT(edge.bottom - edge.top, h);  // nearer the eye off the axis
  // A sun larger than the screen is measured over the screen only.
  const float s = 0.9f * camera.GetFar();
  flare.Render(&device, D3DXVECTOR4(0, 0, 1, 0), 0.94f * s, 2.0f * s, 1.0f);
  const RECT big = flare.GetLastRect();
  EXPECT_EQ(big.left, 0);
  EXPECT_EQ(big.top, 0);
  EXPECT_EQ(big.right, LONG(kSize));
  EXPECT_EQ(big.bottom, LONG(kSize));
  device.EndScene();
}

TEST_F(LensFlareDevice, AveragingTexelSeesTheDiscOrItsOccluder) {
  if (!Open()) QSB_MISSING("no headless GL");
  CLensFlare flare;
  ASSERT_TRUE(MakeFlare(flare));
  device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  ASSERT_TRUE(device.BeginScene());
  RenderFlare(flare, D3DXVECTOR4(0, 0, -1, 0));
  device.EndScene();
  EXPECT_GE(AverageTexel(flare), 250);  // most of the disc shows: saturated

  // An opaque quad across the view, well in front of the sun.
  struct SQuad {
    float x, y, z;
    DWORD colour;
  };
  IDirect3DVertexBuffer9* quad =
      device.CreateVertexBuffer(4 * sizeof(SQuad), D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_MANAGED);
  ASSERT_NE(quad, nullptr);
  void* data = nullptr;
  ASSERT_EQ(quad->Lock(0, 0, &data, 0), D3D_OK);
  const SQuad corners[4] = {{-500, -500, -100, 0xFF808080},
                            {-500, 500, -100, 0xFF808080},
                            {500, -500, -100, 0xFF808080},
                            {500, 500, -100, 0xFF808080}};
  std::memcpy(data, corners, sizeof corners);
  quad->Unlock();
  device.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  ASSERT_TRUE(device.BeginScene());
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  device.SetWorldMatrix(&identity);
  device.SetCullMode(D3DCULL_NONE);
  device.SetLighting(FALSE);
  device.SetZEnable(TRUE);
  device.SetZWriteEnable(TRUE);
  device.SetTexture(0, nullptr);
  device.SetVertexFormat(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device.SetStreamSource(0, quad, sizeof(SQuad));
  device.DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  RenderFlare(flare, D3DXVECTOR4(0, 0, -1, 0));
  device.EndScene();
  quad->Release();
  EXPECT_EQ(AverageTexel(flare), 0);
}

TEST_F(LensFlareDevice, AResetWithoutTargetsGoesOnAndTheFlareDrawsNothing) {
  if (!Open()) QSB_MISSING("no headless GL");
  d3d9::RecordingDevice* rec = device.StartRecording();
  {
    // Create without targets fails.
    CLensFlare refused;
    refused.SetResourceGetter(&GetFlareTexture);
    rec->ScriptResult("CreateTexture", D3DERR_OUTOFVIDEOMEMORY, 1);
    EXPECT_FALSE(refused.Create(&device, 1.0f));
    EXPECT_FALSE(refused.HasTargets());
  }
  CLensFlare flare;
  ASSERT_TRUE(MakeFlare(flare));
  // The reset cannot make the flare's textures: the walk still succeeds.
  device.NotifyLostDevice();
  EXPECT_FALSE(flare.HasTargets());
  rec->ScriptResult("CreateTexture", D3DERR_OUTOFVIDEOMEMORY, 1);
  EXPECT_TRUE(device.NotifyResetDevice());
  EXPECT_FALSE(flare.HasTargets());
  device.SetCamera(&camera);
  ASSERT_TRUE(device.BeginScene());
  rec->ClearCalls();
  RenderFlare(flare, D3DXVECTOR4(0, 0, -1, 0));
  EXPECT_TRUE(rec->CallsOf("EndScene").empty());
  device.EndScene();
  // The next reset makes them again.
  device.NotifyLostDevice();
  EXPECT_TRUE(device.NotifyResetDevice());
  EXPECT_TRUE(flare.HasTargets());
}

}  // namespace
