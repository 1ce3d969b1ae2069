// The character shadows: the blob quad for each kind and size, the shadow
// data file's header checks, and on the stand-in device the objects made
// for the settings and file, and the passes leaving the device's states as
// they found them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/RenderSettings.h"
#include "land/scene/Shadow.h"
#include "ocean/tests/OceanDeviceSupport.h"
#include "platform/d3dx9/D3DX9.h"
#include "render/3DObject.h"
#include "render/Camera.h"
#include "tools/datagen/ShadowDataWriter.h"

namespace fs = std::filesystem;

namespace {

// Tests the character shadow code in CShadow: the blob quad picked for each kind and size, the
// checks on the shadow data file's header, and, on an emulated Direct3D 9 device, the objects
// built for each combination of settings and file. On that device the tests also check that the
// shadow passes restore every device state they read, and that a figure's shadow darkens only the
// pixels where it should. The device tests share the effective render settings and a temporary
// folder; the fixture saves and restores both. Each pass runs in order: RenderShadowTexture, then
// a Begin/End pair.
TEST(ShadowBlob, TheQuadFollowsTheKindThenTheSize) {
  struct Case {
    int kind;
    float size;
    int start;
  };
  // Kind 1 is chosen by size: below 20 gives vertex 8, 20 up to 30 gives 0, and 30 or more gives
  // 4. Kinds 200 to 205 fit 12 + 4 × (kind − 200), so kind 203 gives 24, one quad of 4 vertices
  // per kind. Kinds 111 to 199 and 206 give −1.
  const Case cases[] = {
      {1, 19.9f, 8},    {1, 20.0f, 0},   {1, 29.9f, 0},   {1, 30.0f, 4},    {110, 50.0f, 4},  {111, 25.0f, -1},
      {199, 25.0f, -1}, {200, 5.0f, 12}, {201, 5.0f, 16}, {203, 40.0f, 24}, {205, 25.0f, 32}, {206, 25.0f, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.size);
    EXPECT_EQ(CShadow::BlobStartVertex(c.kind, c.size), c.start);
  }
}

// Copies the value in host byte order into the four bytes starting at `at`, which must fit inside
// the buffer.
void PutU32(std::vector<BYTE>& b, size_t at, DWORD v) {
  std::memcpy(b.data() + at, &v, 4);
}

TEST(ShadowBlob, TheDataFileHeaderIsChecked) {
  struct Case {
    const char* name;
    DWORD fileSize, pack, offset, length;
    BOOL ok;
  };
  // Each valid file is a 20-byte header, a 100-byte pack, then vertices at offset 120 = 20 + 100,
  // at 20 bytes each, so 720 bytes make 36 vertices. A pack of 821 exceeds 840 − 20, and 121 + 720
  // = 841 passes 840. Offset 0xFFFFFFF0 + 720 and length 0xFFFFFFFF both wrap in 32 bits. 700
  // bytes hold only 35 vertices, which is rejected.
  const Case cases[] = {
      {"whole", 20 + 100 + 720, 100, 120, 720, 1},      {"more vertices", 20 + 100 + 800, 100, 120, 800, 1},
      {"shorter than a header", 19, 0, 0, 0, 0},        {"pack past the end", 840, 821, 120, 720, 0},
      {"vertices past the end", 840, 100, 121, 720, 0}, {"offset past the end", 840, 100, 0xFFFFFFF0u, 720, 0},
      {"length wraps", 840, 100, 120, 0xFFFFFFFFu, 0},  {"35 vertices", 20 + 100 + 700, 100, 120, 700, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Bytes 0 to 7 stay zero, and the accepted cases show that the check allows zeros there.
    std::vector<BYTE> header(CShadow::kHeaderSize, 0);
    PutU32(header, 8, c.pack);
    PutU32(header, 12, c.offset);
    PutU32(header, 16, c.length);
    DWORD pack = 0, offset = 0, length = 0;
    EXPECT_EQ(CShadow::CheckShadowFileHeader(header.data(), c.fileSize, &pack, &offset, &length), c.ok);
    // The out-values are compared only when the header is accepted; after a rejection they are
    // left unchecked.
    if (c.ok) {
      EXPECT_EQ(pack, c.pack);
      EXPECT_EQ(offset, c.offset);
      EXPECT_EQ(length, c.length);
    }
  }
}

// A figure drawing nothing: its box and node are what the passes read.
class Figure : public C3DObject {
 public:
  BOOL CheckVisible(CDX3DDevice*, float*) override { return 1; }
  void RenderOpaque(CDX3DDevice*) override {}
  void RenderTranslucent(CDX3DDevice*) override {}
  // The box's middle height is 90, and its half-diagonal is sqrt(20² + 90² + 20²), which the
  // radius check below relies on.
  void GetBoundingBox(D3DXVECTOR4* lo, D3DXVECTOR4* hi) override {
    *lo = D3DXVECTOR4(-20, 0, -20, 1);
    *hi = D3DXVECTOR4(20, 180, 20, 1);
  }
  void GetNodeMatrix(D3DXMATRIX* out, int) override { D3DXMatrixTranslation(out, 100, 0, 200); }
  void GetNodeLocalMatrix(D3DXMATRIX* out, int n) override { GetNodeMatrix(out, n); }
};

// Every render, stage and sampler state, each named.
using SDeviceStates = std::map<std::string, DWORD>;

// Reads render states 7 to 209, texture stage types 1 to 32 and sampler types 1 to 13 on stages 0
// to 3. Only states the device returns successfully are kept, so a pure device, which refuses Get
// calls, yields a nearly empty map.
SDeviceStates States(IDirect3DDevice9* d) {
  SDeviceStates s;
  for (DWORD state = 7; state <= 209; ++state) {
    DWORD v = 0;
    if (SUCCEEDED(d->GetRenderState(D3DRENDERSTATETYPE(state), &v))) s["render " + std::to_string(state)] = v;
  }
  for (DWORD stage = 0; stage < 4; ++stage) {
    const std::string at = " of " + std::to_string(stage);
    for (DWORD type = 1; type <= 32; ++type) {
      DWORD v = 0;
      if (SUCCEEDED(d->GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(type), &v)))
        s["stage " + std::to_string(type) + at] = v;
    }
    for (DWORD type = 1; type <= 13; ++type) {
      DWORD v = 0;
      if (SUCCEEDED(d->GetSamplerState(stage, D3DSAMPLERSTATETYPE(type), &v)))
        s["sampler " + std::to_string(type) + at] = v;
    }
  }
  return s;
}

// The states whose values differ.
std::vector<std::string> Changed(const SDeviceStates& before, const SDeviceStates& after) {
  // Walks only the names in `before`. A state present only in `after` is not reported, and a state
  // missing from `after` is shown as "-".
  std::vector<std::string> out;
  for (const auto& [name, value] : before) {
    const auto it = after.find(name);
    if (it == after.end() || it->second != value)
      out.push_back(name + ": " + std::to_string(value) + " -> " +
                    (it == after.end() ? "-" : std::to_string(it->second)));
  }
  return out;
}

class ShadowDeviceTest : public ::testing::Test {
 protected:
  // Turns shadows on and mipmaps off, and sets the reflect format, for every test. mkdtemp
  // rewrites the XXXXXX suffix inside the buffer, which is why a writable string is passed. If it
  // fails, m_folder stays empty.
  void SetUp() override {
    SRenderSettings& s = GetRenderSettings().GetEffective();
    m_saved = s;
    s.shadow = 1;
    s.reflectFormat = D3DFMT_A8R8G8B8;
    s.mipmap = 0;
    std::string pattern = (fs::temp_directory_path() / "qsb-shadow-XXXXXX").string();
    if (mkdtemp(pattern.data())) m_folder = pattern;
  }
  void TearDown() override {
    // Restores the settings so later tests see the values they started with; remove_all with an
    // error_code reports failure without throwing.
    GetRenderSettings().GetEffective() = m_saved;
    std::error_code ignored;
    if (!m_folder.empty()) fs::remove_all(m_folder, ignored);
  }
  std::string Write(const std::string& name, const datagen::Bytes& bytes) {
    const std::string path = (fs::path(m_folder) / name).string();
    std::string error;
    // This is an EXPECT, not an ASSERT, so the path is returned even if the write failed.
    EXPECT_TRUE(datagen::WriteBytesToFile(path, bytes, error)) << error;
    return path;
  }

  std::string m_folder;

 private:
  SRenderSettings m_saved;
};

TEST_F(ShadowDeviceTest, ObjectsFollowTheSettingsAndFileAndThePassesRestoreTheStates) {
  OCEAN_NEEDS_GL();
  // Not a pure device: the test reads the states back.
  otest::OceanDevice d([](d3d9::AdapterProfile& p) { p.caps.DevCaps &= ~DWORD(D3DDEVCAPS_PUREDEVICE); });
  ASSERT_TRUE(d.created);
  CDX3DDevice* device = d.device;
  const D3DVECTOR direction{-1.0f, -1.0f, 1.0f};
  const D3DCOLORVALUE colour{0.1f, 0.1f, 0.2f, 0.5f};

  const datagen::ShadowDataContent demo = datagen::DemoShadowData();
  const std::string good = Write("good.bin", datagen::BuildShadowDataFile(demo));
  datagen::ShadowDataContent fewer = demo;
  // 8 quads × 4 = 32 vertices, below the 36 the blobs need.
  fewer.quads.resize(8);  // 32 vertices
  const std::string shortFile = Write("short.bin", datagen::BuildShadowDataFile(fewer));
  // This file is never written, so construction finds no file.
  const std::string missing = (fs::path(m_folder) / "missing.bin").string();

  {
    SCOPED_TRACE("the demo file");
    CShadow shadow(device, direction, colour, 0, good.c_str());
    EXPECT_TRUE(shadow.HasProjection());
    EXPECT_TRUE(shadow.HasBlobs());
    // The clip texture replaces user clip planes when the device offers fewer than 2.
    EXPECT_EQ(shadow.UsesClipTexture(), device->GetCaps().MaxUserClipPlanes < 2 ? 1 : 0);
    // The direction is normalised: (−1, −1, 1) / √3 gives x ≈ −0.577.
    EXPECT_NEAR(shadow.GetDirection().x, -1.0f / std::sqrt(3.0f), 1e-6f);

    // From the default states, each pass gives back what it changed.
    CCamera camera;
    camera.SetPerspective(0.7f, 1.0f, 10.0f, 5000.0f);
    camera.SetEyeTarget(D3DXVECTOR4(0, 500, 800, 1), D3DXVECTOR4(100, 0, 200, 1));
    device->SetCamera(&camera);
    device->ApplyCamera();
    device->SetDefaultRenderStates();
    device->SetDefaultTextureStage();
    // The alpha function and texture factor are set away from their defaults before the snapshot,
    // so any pass that touches them must restore these values.
    device->SetAlphaFunc(D3DCMP_GREATEREQUAL, 0.5f);
    device->SetTextureFactor(0x80FFFFFFu);
    const SDeviceStates before = States(device->GetD3DDevice());
    ASSERT_GT(before.size(), 100u) << "the device answers its states";
    Figure figure;
    shadow.RenderShadowTexture(device, &figure);
    // The box's centre (0, 90, 0) moved by the node translation (100, 0, 200).
    EXPECT_NEAR(shadow.GetCentre().x, 100.0f, 1e-4f);
    EXPECT_NEAR(shadow.GetCentre().y, 90.0f, 1e-4f);
    // √8900 ≈ 94.34, plus 70, gives about 164.34.
    EXPECT_NEAR(shadow.GetRadius(), std::sqrt(20.0f * 20 + 90 * 90 + 20 * 20) + 70.0f, 1e-3f);
    shadow.BeginPlayerShadow(device, D3DXVECTOR4(100, 0, 200, 1), 180.0f, 1.0f);
    shadow.EndPlayerShadow(device);
    shadow.BeginBlobShadows(device);
    SBlobShadow blob;
    blob.kind = 1;
    blob.size = 25;
    // Kind 1 at size 25 uses the quad starting at vertex 0, as in the first test.
    shadow.DrawBlobShadow(device, blob, 0.5f);
    shadow.EndBlobShadows(device);
    EXPECT_EQ(Changed(before, States(device->GetD3DDevice())), std::vector<std::string>{});
    // The camera is a local variable, so the device's pointer to it is cleared before the camera
    // goes out of scope.
    device->SetCamera(nullptr);

    // The device lost and reset: everything comes back.
    shadow.OnLostDevice(device);
    EXPECT_FALSE(shadow.HasProjection());
    EXPECT_FALSE(shadow.HasBlobs());
    EXPECT_TRUE(shadow.OnResetDevice(device));
    EXPECT_TRUE(shadow.HasProjection());
    EXPECT_TRUE(shadow.HasBlobs());
  }
  {
    SCOPED_TRACE("fewer than 36 blob vertices");
    CShadow shadow(device, direction, colour, 0, shortFile.c_str());
    EXPECT_TRUE(shadow.HasProjection());
    EXPECT_FALSE(shadow.HasBlobs());
  }
  {
    SCOPED_TRACE("no file: the blobs are off, the reset succeeds");
    CShadow shadow(device, direction, colour, 0, missing.c_str());
    // Even with no file, the reset succeeds and rebuilds the projection.
    EXPECT_TRUE(shadow.OnResetDevice(device));
    EXPECT_TRUE(shadow.HasProjection());
    EXPECT_FALSE(shadow.HasBlobs());
  }
  {
    SCOPED_TRACE("the shadow setting off: blobs only");
    // The setting is read at construction, so it is changed before the constructor runs and turned
    // back on inside the block.
    GetRenderSettings().GetEffective().shadow = 0;
    CShadow shadow(device, direction, colour, 0, good.c_str());
    EXPECT_FALSE(shadow.HasProjection());
    EXPECT_TRUE(shadow.HasBlobs());
    GetRenderSettings().GetEffective().shadow = 1;
  }
  {
    SCOPED_TRACE("no projection asked for");
    // A 1 as the fourth argument, where the other cases pass 0, leaves the projection off while
    // the blobs still load.
    CShadow shadow(device, direction, colour, 1, good.c_str());
    EXPECT_FALSE(shadow.HasProjection());
    EXPECT_TRUE(shadow.HasBlobs());
  }
}

}  // namespace

namespace {

// A flat figure 40 wide and 180 tall standing at (100, 0, 200).
class PaperFigure : public Figure {
 public:
  void RenderOpaqueNoMaterial(CDX3DDevice* device) override {
    // This is the box's width and height with no depth: a single quad in the z = 0 plane.
    const float v[4][3] = {{-20, 0, 0}, {-20, 180, 0}, {20, 0, 0}, {20, 180, 0}};
    device->SetVertexFormat(D3DFVF_XYZ);
    device->GetD3DDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(v[0]));
  }
};

// A horizontal quad at height y.
void DrawPlane(CDX3DDevice* device, float x0, float x1, float z0, float z1, float y) {
  // In strip order, the four corners give two triangles that cover the rectangle.
  const float v[4][3] = {{x0, y, z0}, {x0, y, z1}, {x1, y, z0}, {x1, y, z1}};
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  device->SetWorldMatrix(&identity);
  device->SetVertexFormat(D3DFVF_XYZ);
  device->GetD3DDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(v[0]));
}

// A receiver's vertex shader: the position through c0-c3 (world, view and
// projection), the camera-space position through c8-c11 (texture stage 0's
// transform) into texture coordinates 0, white.
IDirect3DVertexShader9* MakeReceiverShader(IDirect3DDevice9* d) {
  const char text[] =
      "vs.1.1\ndef c12,1,1,1,1\ndcl_position0 v0\nm4x4 oPos,v0,c0\nm4x4 r0,v0,c4\nm4x4 oT0,r0,c8\n"
      "mov oD0,c12\nmov oFog,c12.x\n";
  LPD3DXBUFFER code = nullptr;
  // sizeof text − 1 leaves out the terminating null.
  if (FAILED(D3DXAssembleShader(text, sizeof text - 1, nullptr, nullptr, 0, &code, nullptr))) return nullptr;
  IDirect3DVertexShader9* shader = nullptr;
  const HRESULT created = d->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
  code->Release();
  return SUCCEEDED(created) ? shader : nullptr;
}

// The matrix's columns into four constants from `at`.
void SetColumns(IDirect3DDevice9* d, UINT at, const D3DXMATRIX& m) {
  D3DXMATRIX t;
  // m4x4 takes the dot product of each constant with the vector. D3DX matrices multiply row
  // vectors, so their columns must be stored as the constants.
  D3DXMatrixTranspose(&t, &m);
  d->SetVertexShaderConstantF(at, &t.m[0][0], 4);
}

// The horizontal quad through the bound receiver shader, with the
// device's view, projection and texture stage 0 transform.
void DrawPlaneThroughShader(CDX3DDevice* device, float x0, float x1, float z0, float z1, float y) {
  IDirect3DDevice9* d = device->GetD3DDevice();
  D3DXMATRIX view, projection, texture, viewProjection;
  d->GetTransform(D3DTS_VIEW, &view);
  d->GetTransform(D3DTS_PROJECTION, &projection);
  d->GetTransform(D3DTS_TEXTURE0, &texture);
  // With no world matrix, the plane's coordinates are treated as world positions.
  D3DXMatrixMultiply(&viewProjection, &view, &projection);
  SetColumns(d, 0, viewProjection);
  SetColumns(d, 4, view);
  SetColumns(d, 8, texture);
  const float v[4][3] = {{x0, y, z0}, {x0, y, z1}, {x1, y, z0}, {x1, y, z1}};
  d->SetFVF(D3DFVF_XYZ);
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(v[0]));
}

// The back buffer's pixel under a world point.
DWORD PixelAt(CDX3DDevice* device, const CCamera& camera, const D3DXVECTOR4& p, int size) {
  D3DXMATRIX vp;
  device->BuildViewProjectionRH(&vp, &camera);
  D3DXVECTOR4 clip;
  D3DXVec4Transform(&clip, &p, &vp);
  // Divides by w, then maps [−1, 1] onto [0, size) with y flipped. The point (100, 0, 200),
  // straight below the eye, lands on pixel (48, 48) of 96.
  const int x = static_cast<int>((clip.x / clip.w + 1.0f) * 0.5f * static_cast<float>(size));
  const int y = static_cast<int>((1.0f - clip.y / clip.w) * 0.5f * static_cast<float>(size));
  EXPECT_TRUE(x >= 0 && x < size && y >= 0 && y < size) << p.x << " " << p.z;
  if (x < 0 || x >= size || y < 0 || y >= size) return 0;
  IDirect3DDevice9* d = device->GetD3DDevice();
  IDirect3DSurface9* back = nullptr;
  d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  if (!back) return 0;
  D3DSURFACE_DESC desc;
  back->GetDesc(&desc);
  IDirect3DSurface9* copy = nullptr;
  // The back buffer cannot be locked directly, so it is copied into a system-memory surface first.
  // The read assumes 4 bytes per pixel.
  d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
  DWORD pixel = 0;
  D3DLOCKED_RECT locked;
  if (copy && d->GetRenderTargetData(back, copy) == D3D_OK &&
      copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
    pixel = *reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch + x * 4);
    copy->UnlockRect();
  }
  if (copy) copy->Release();
  back->Release();
  return pixel & 0xFFu;  // blue
}

// The figure's shadow on the ground and on a platform above its top, seen
// from straight above: dark on its light ray on the ground, clear on the
// platform and on the light's side, whichever clip method the device has
// and also with the receivers drawn through a vertex shader.
TEST_F(ShadowDeviceTest, TheFiguresShadowFallsOnTheGroundOnlyBelowItsTopAndAwayFromTheLight) {
  OCEAN_NEEDS_GL();
  const datagen::ShadowDataContent demo = datagen::DemoShadowData();
  const std::string file = Write("shadow.bin", datagen::BuildShadowDataFile(demo));
  struct Case {
    const char* name;
    DWORD clipPlanes;
    int shaderMode;
  };
  // In the vertex-shader case the receivers draw through a vertex shader
  // bound before the shadow's pass begins, so its planes are read in clip
  // space.
  for (const Case& c : {Case{"clip planes", 6, 0}, Case{"clip texture", 1, 0}, Case{"vertex shader", 6, 1}}) {
    SCOPED_TRACE(c.name);
    constexpr int kSize = 96;
    otest::OceanDevice d(
        [&](d3d9::AdapterProfile& p) {
          p.caps.MaxUserClipPlanes = c.clipPlanes;
          // The shader case reads the transforms back.
          p.caps.DevCaps &= ~DWORD(D3DDEVCAPS_PUREDEVICE);
        },
        kSize);
    ASSERT_TRUE(d.created);
    CDX3DDevice* device = d.device;
    // Black at alpha 1, so the shadowed ground drops well below the white clear colour.
    CShadow shadow(device, D3DVECTOR{-1.0f, -1.0f, 1.0f}, D3DCOLORVALUE{0, 0, 0, 1}, 0, file.c_str());
    ASSERT_TRUE(shadow.HasProjection());
    EXPECT_EQ(shadow.UsesClipTexture(), c.clipPlanes < 2 ? 1 : 0);

    CCamera camera;
    camera.SetPerspective(0.5f, 1.0f, 100.0f, 10000.0f);
    // The up vector is −z because the view points straight down along −y, so +y cannot serve as
    // up.
    camera.SetEyeTargetUp(D3DXVECTOR4(100, 3000, 200, 1), D3DXVECTOR4(100, 0, 200, 1), D3DXVECTOR4(0, 0, -1, 0));
    device->SetCamera(&camera);
    device->ApplyCamera();
    device->SetDefaultRenderStates();
    device->SetDefaultTextureStage();
    // Both faces draw, whatever the winding of the figure and the planes.
    device->SetCullMode(D3DCULL_NONE);

    PaperFigure figure;
    // The shadow texture must exist before BeginPlayerShadow projects it.
    shadow.RenderShadowTexture(device, &figure);

    IDirect3DVertexShader9* receiver = nullptr;
    if (c.shaderMode) {
      receiver = MakeReceiverShader(device->GetD3DDevice());
      ASSERT_NE(receiver, nullptr);
      device->SetVertexShader(receiver);
      ASSERT_EQ(device->GetShaderMode(), c.shaderMode);
    }
    // The clear leaves blue at 0xFF, so only the shadow can lower it.
    device->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR(0xFFFFFFFF), 1.0f, 0);
    ASSERT_TRUE(device->BeginScene());
    shadow.BeginPlayerShadow(device, D3DXVECTOR4(100, 0, 200, 1), 180.0f, 1.0f);
    if (receiver) {
      DrawPlaneThroughShader(device, -300, 500, -200, 600, 0);
      // The platform at height 250 is above the figure's top at 180, and its rectangle contains
      // (260, 250, 40).
      DrawPlaneThroughShader(device, 200, 330, -20, 100, 250);
    } else {
      DrawPlane(device, -300, 500, -200, 600, 0);
      DrawPlane(device, 200, 330, -20, 100, 250);
    }
    shadow.EndPlayerShadow(device);
    device->EndScene();
    if (receiver) {
      device->SetVertexShader(nullptr);
      receiver->Release();
    }
    device->SetCamera(nullptr);

    // The light ray through the figure's middle (height 90) meets the
    // ground at (10, 0, 290) and the platform at (260, 250, 40).
    EXPECT_LT(PixelAt(device, camera, D3DXVECTOR4(10, 0, 290, 1), kSize), 0x60u) << "the shadow on the ground";
    EXPECT_GT(PixelAt(device, camera, D3DXVECTOR4(260, 250, 40, 1), kSize), 0xF0u) << "above the figure's top";
    // Here the ray passes at height 220 (t = −130), toward the light rather than away from it.
    EXPECT_GT(PixelAt(device, camera, D3DXVECTOR4(230, 0, 70, 1), kSize), 0xF0u) << "on the light's side";
    // This point lies beyond the shadow radius around the figure.
    EXPECT_GT(PixelAt(device, camera, D3DXVECTOR4(-200, 0, 500, 1), kSize), 0xF0u) << "far away";
  }
}

}  // namespace
