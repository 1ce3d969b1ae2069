#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/d3d9/RecordingDevice.h"
#include "platform/d3d9/tests/TestDevice.h"

namespace {

TEST(RecordingDevice, RecordsCallsWithTheirArguments) {
  auto* recording = new d3d9::RecordingDevice(nullptr);
  EXPECT_EQ(recording->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
  EXPECT_EQ(recording->SetTexture(0, nullptr), D3D_OK);
  EXPECT_EQ(recording->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0), D3D_OK);
  EXPECT_EQ(recording->SetNPatchMode(2.5f), D3D_OK);
  std::vector<std::string> expected = {"SetRenderState(137, 0)", "SetTexture(0, null)",
                                       "Clear(0, null, 1, 4278190080, 1, 0)", "SetNPatchMode(2.5)"};
  EXPECT_EQ(recording->Calls(), expected);
  EXPECT_EQ(recording->CallsOf("SetTexture"), std::vector<std::string>{"SetTexture(0, null)"});
  recording->ClearCalls();
  EXPECT_TRUE(recording->Calls().empty());
  // Without an inner device creation fails and outputs are cleared.
  IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(1);
  EXPECT_EQ(recording->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(texture, nullptr);
  EXPECT_EQ(recording->Release(), 0u);
}

TEST(RecordingDevice, ScriptedResultsReplaceTheInnerDevicesAnswer) {
  auto* recording = new d3d9::RecordingDevice(nullptr);
  recording->ScriptResult("TestCooperativeLevel", D3DERR_DEVICELOST, 2);
  recording->ScriptResult("TestCooperativeLevel", D3DERR_DEVICENOTRESET);
  EXPECT_EQ(recording->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(recording->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(recording->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(recording->TestCooperativeLevel(), D3D_OK);
  recording->ScriptResult("Present", D3DERR_DEVICELOST, -1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(recording->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(recording->CallsOf("Present").size(), 3u);
  recording->Release();
}

class RecordingOverRealDevice : public d3d9test::DeviceTest {};

TEST_F(RecordingOverRealDevice, PassesCallsThroughToTheWrappedDevice) {
  auto* recording = new d3d9::RecordingDevice(device);
  ASSERT_EQ(recording->SetRenderState(D3DRS_ZENABLE, FALSE), D3D_OK);
  DWORD value = 1;
  ASSERT_EQ(device->GetRenderState(D3DRS_ZENABLE, &value), D3D_OK);
  EXPECT_EQ(value, DWORD(FALSE));
  recording->ScriptResult("BeginScene", D3DERR_INVALIDCALL);
  EXPECT_EQ(recording->BeginScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(recording->BeginScene(), D3D_OK);  // reached the device this time
  EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(recording->EndScene(), D3D_OK);
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(recording->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(recording->CallsOf("CreateTexture"),
            std::vector<std::string>{"CreateTexture(4, 4, 1, 0, 21, 1, ptr, null)"});
  texture->Release();
  EXPECT_EQ(recording->Release(), 0u);  // and its reference on the device goes with it
}

}  // namespace

namespace {

TEST(RecordingDevice, StandAloneAnswersFromWhatItWasGivenAndWhatWasSet) {
  D3DCAPS9 caps{};
  caps.MaxTextureBlendStages = 6;
  D3DPRESENT_PARAMETERS parameters{};
  parameters.BackBufferWidth = 320;
  parameters.BackBufferHeight = 200;
  parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  auto* recording = new d3d9::RecordingDevice(caps, parameters);

  D3DCAPS9 answered{};
  EXPECT_EQ(recording->GetDeviceCaps(&answered), D3D_OK);
  EXPECT_EQ(answered.MaxTextureBlendStages, 6u);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(recording->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  ASSERT_NE(back, nullptr);
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 320u);
  EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(back->Release(), 0u);

  // A failed reset keeps the old parameters, a successful one takes the new.
  parameters.BackBufferWidth = 640;
  recording->ScriptResult("Reset", D3DERR_DEVICELOST);
  EXPECT_EQ(recording->Reset(&parameters), D3DERR_DEVICELOST);
  ASSERT_EQ(recording->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  back->GetDesc(&desc);
  back->Release();
  EXPECT_EQ(desc.Width, 320u);
  EXPECT_EQ(recording->Reset(&parameters), D3D_OK);
  ASSERT_EQ(recording->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  back->GetDesc(&desc);
  back->Release();
  EXPECT_EQ(desc.Width, 640u);

  D3DMATRIX matrix{};
  matrix.m[3][0] = 5.0f;
  recording->SetTransform(D3DTS_VIEW, &matrix);
  D3DMATRIX read{};
  recording->GetTransform(D3DTS_VIEW, &read);
  EXPECT_EQ(read.m[3][0], 5.0f);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_SPOT;
  recording->SetLight(2, &light);
  recording->LightEnable(2, TRUE);
  D3DLIGHT9 readLight{};
  BOOL enabled = FALSE;
  recording->GetLight(2, &readLight);
  recording->GetLightEnable(2, &enabled);
  EXPECT_EQ(readLight.Type, D3DLIGHT_SPOT);
  EXPECT_TRUE(enabled);
  D3DVIEWPORT9 viewport{1, 2, 3, 4, 0, 1}, readViewport{};
  recording->SetViewport(&viewport);
  recording->GetViewport(&readViewport);
  EXPECT_EQ(readViewport.Height, 4u);
  const float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  float readConstants[8] = {};
  recording->SetVertexShaderConstantF(254, constants, 2);
  recording->SetVertexShaderConstantF(255, constants, 2);  // past the registers: not kept
  recording->GetVertexShaderConstantF(254, readConstants, 2);
  EXPECT_EQ(readConstants[7], 8.0f);
  D3DGAMMARAMP ramp{}, readRamp{};
  ramp.green[9] = 1234;
  recording->SetGammaRamp(0, 0, &ramp);
  recording->GetGammaRamp(0, &readRamp);
  EXPECT_EQ(readRamp.green[9], 1234);

  const DWORD tokens[] = {0xFFFE0101, 0x0000FFFF};
  IDirect3DVertexShader9* shader = nullptr;
  ASSERT_EQ(recording->CreateVertexShader(tokens, &shader), D3D_OK);
  recording->SetVertexShader(shader);
  IDirect3DVertexShader9* current = nullptr;
  recording->GetVertexShader(&current);
  EXPECT_EQ(current, shader);
  UINT size = 0;
  current->GetFunction(nullptr, &size);
  EXPECT_EQ(size, 8u);
  current->Release();
  shader->Release();
  recording->SetVertexShader(nullptr);

  IDirect3DStateBlock9* first = nullptr;
  IDirect3DStateBlock9* second = nullptr;
  ASSERT_EQ(recording->CreateStateBlock(D3DSBT_ALL, &first), D3D_OK);
  recording->BeginStateBlock();
  ASSERT_EQ(recording->EndStateBlock(&second), D3D_OK);
  recording->ClearCalls();
  second->Apply();
  first->Capture();
  EXPECT_EQ(recording->Calls(), (std::vector<std::string>{"StateBlock.Apply(1)", "StateBlock.Capture(0)"}));
  EXPECT_EQ(recording->RefCount(), 1u);
  EXPECT_EQ(recording->Release(), 0u);
  // Blocks may outlive their device.
  first->Apply();
  first->Release();
  second->Release();
}

TEST(RecordingDevice, StandAloneVertexBuffersLiveInMemoryAndRecordTheirLocks) {
  auto* recording = new d3d9::RecordingDevice(D3DCAPS9{}, D3DPRESENT_PARAMETERS{});
  IDirect3DVertexBuffer9* buffer = nullptr;
  EXPECT_EQ(recording->CreateVertexBuffer(0, 0, 0, D3DPOOL_DEFAULT, &buffer, nullptr), D3DERR_INVALIDCALL);
  ASSERT_EQ(recording->CreateVertexBuffer(96, D3DUSAGE_DYNAMIC, 0x142, D3DPOOL_DEFAULT, &buffer, nullptr), D3D_OK);
  ASSERT_NE(buffer, nullptr);
  D3DVERTEXBUFFER_DESC desc{};
  ASSERT_EQ(buffer->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Size, 96u);
  EXPECT_EQ(desc.FVF, 0x142u);
  recording->ClearCalls();
  void* data = nullptr;
  // Whole, in range, and past the end (refused).
  const struct {
    UINT offset, size;
    HRESULT result;
  } locks[] = {{0, 0, D3D_OK}, {48, 48, D3D_OK}, {48, 49, D3DERR_INVALIDCALL}, {97, 0, D3DERR_INVALIDCALL}};
  for (const auto& l : locks) {
    EXPECT_EQ(buffer->Lock(l.offset, l.size, &data, D3DLOCK_DISCARD), l.result) << l.offset << " " << l.size;
    if (l.result == D3D_OK) {
      std::memset(data, 0xAB, l.size ? l.size : 96);
      buffer->Unlock();
    }
  }
  EXPECT_EQ(recording->Calls().size(), 6u);
  EXPECT_EQ(recording->Calls()[2], "VertexBuffer.Lock(48, 48, " + std::to_string(D3DLOCK_DISCARD) + ")");
  EXPECT_EQ(recording->Calls()[3], "VertexBuffer.Unlock()");
  EXPECT_EQ(recording->Release(), 0u);
  buffer->Release();  // buffers may outlive their device
}

TEST(RecordingDevice, StandAloneIndexBuffersLiveInMemoryAndRecordTheirLocks) {
  auto* recording = new d3d9::RecordingDevice(D3DCAPS9{}, D3DPRESENT_PARAMETERS{});
  IDirect3DIndexBuffer9* buffer = nullptr;
  EXPECT_EQ(recording->CreateIndexBuffer(0, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &buffer, nullptr), D3DERR_INVALIDCALL);
  ASSERT_EQ(recording->CreateIndexBuffer(24, D3DUSAGE_DYNAMIC, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &buffer, nullptr),
            D3D_OK);
  ASSERT_NE(buffer, nullptr);
  D3DINDEXBUFFER_DESC desc{};
  ASSERT_EQ(buffer->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Size, 24u);
  EXPECT_EQ(desc.Format, D3DFMT_INDEX16);
  recording->ClearCalls();
  void* data = nullptr;
  EXPECT_EQ(buffer->Lock(12, 12, &data, D3DLOCK_NOOVERWRITE), D3D_OK);
  std::memset(data, 0xCD, 12);
  buffer->Unlock();
  EXPECT_EQ(buffer->Lock(12, 13, &data, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(recording->Calls(),
            (std::vector<std::string>{"IndexBuffer.Lock(12, 12, " + std::to_string(D3DLOCK_NOOVERWRITE) + ")",
                                      "IndexBuffer.Unlock()", "IndexBuffer.Lock(12, 13, 0)"}));
  EXPECT_EQ(recording->Release(), 0u);
  buffer->Release();
}

// Scripted lock results reach the buffers a stand-alone recorder made
// (before and after the script), one failure per scripted time; a scripted
// success does not stand in for the real lock.
TEST(RecordingDevice, StandAloneBufferLocksFailAsScripted) {
  auto* recording = new d3d9::RecordingDevice(D3DCAPS9{}, D3DPRESENT_PARAMETERS{});
  IDirect3DVertexBuffer9* vertices = nullptr;
  IDirect3DIndexBuffer9* indices = nullptr;
  ASSERT_EQ(recording->CreateVertexBuffer(48, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &vertices, nullptr), D3D_OK);
  recording->ScriptResult("VertexBuffer.Lock", D3DERR_INVALIDCALL, 2);
  recording->ScriptResult("IndexBuffer.Lock", D3DERR_DEVICELOST);
  recording->ScriptResult("IndexBuffer.Lock", D3D_OK);
  ASSERT_EQ(recording->CreateIndexBuffer(8, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices, nullptr), D3D_OK);
  void* data = reinterpret_cast<void*>(1);
  EXPECT_EQ(vertices->Lock(0, 0, &data, D3DLOCK_DISCARD), D3DERR_INVALIDCALL);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(vertices->Lock(0, 0, &data, D3DLOCK_DISCARD), D3DERR_INVALIDCALL);
  EXPECT_EQ(vertices->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
  EXPECT_NE(data, nullptr);
  vertices->Unlock();
  EXPECT_EQ(indices->Lock(0, 0, &data, 0), D3DERR_DEVICELOST);
  EXPECT_EQ(indices->Lock(0, 0, &data, 0), D3D_OK);
  ASSERT_NE(data, nullptr);
  indices->Unlock();
  EXPECT_EQ(recording->CallsOf("VertexBuffer.Lock").size(), 3u);
  EXPECT_EQ(recording->CallsOf("IndexBuffer.Lock").size(), 2u);
  EXPECT_EQ(recording->Release(), 0u);
  vertices->Release();
  indices->Release();
}

// A recorder told to keep no log only counts the calls (its own and its
// buffers'), forgets what it had, answers scripted results as before, and
// records again once told to keep.
TEST(RecordingDevice, ACallLogNotKeptCountsCallsAndStillAnswersScripts) {
  auto* recording = new d3d9::RecordingDevice(D3DCAPS9{}, D3DPRESENT_PARAMETERS{});
  IDirect3DVertexBuffer9* vertices = nullptr;
  ASSERT_EQ(recording->CreateVertexBuffer(48, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &vertices, nullptr), D3D_OK);
  EXPECT_EQ(recording->CallCount(), 1u);
  ASSERT_TRUE(recording->KeepsCalls());
  recording->KeepCalls(false);
  EXPECT_FALSE(recording->KeepsCalls());
  EXPECT_TRUE(recording->Calls().empty());
  recording->ScriptResult("DrawPrimitive", D3DERR_INVALIDCALL);
  recording->ScriptResult("VertexBuffer.Lock", D3DERR_DEVICELOST);
  EXPECT_EQ(recording->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(recording->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  void* data = nullptr;
  EXPECT_EQ(vertices->Lock(0, 0, &data, 0), D3DERR_DEVICELOST);
  ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
  vertices->Unlock();
  EXPECT_TRUE(recording->Calls().empty());
  EXPECT_EQ(recording->CallCount(), 6u);
  recording->ClearCalls();
  EXPECT_EQ(recording->CallCount(), 0u);
  recording->KeepCalls(true);
  EXPECT_EQ(recording->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
  EXPECT_EQ(recording->Calls(), std::vector<std::string>{"SetRenderState(137, 0)"});
  EXPECT_EQ(recording->CallCount(), 1u);
  EXPECT_EQ(recording->Release(), 0u);
  vertices->Release();
}

TEST(RecordingDevice, StandAloneTexturesAreRefusedUnlessMadeInMemory) {
  auto* recording = new d3d9::RecordingDevice(D3DCAPS9{}, D3DPRESENT_PARAMETERS{});
  IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(1);
  EXPECT_EQ(recording->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(texture, nullptr);
  recording->MakeTexturesInMemory(true);
  // Levels of a full chain and of a given count, with Direct3D's pitches:
  // rows of pixels rounded up to 4 bytes, rows of 4 x 4 blocks.
  const struct {
    UINT width, height, levels;
    D3DFORMAT format;
    DWORD levelCount;
    INT pitch0, pitchLast;
  } cases[] = {
      {10, 3, 0, D3DFMT_A8R8G8B8, 4, 40, 4},  // 10x3 5x1 2x1 1x1
      {6, 6, 2, D3DFMT_P8, 2, 8, 4},          // 6x6 3x3
      {16, 8, 0, D3DFMT_DXT3, 5, 64, 16},     // 16x8 ... 1x1, blocks of 16 bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    ASSERT_EQ(recording->CreateTexture(c.width, c.height, c.levels, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetLevelCount(), c.levelCount);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(texture->GetLevelDesc(1, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, std::max(c.width / 2, 1u));
    EXPECT_EQ(desc.Format, c.format);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(locked.Pitch, c.pitch0);
    std::memset(locked.pBits, 0x5A, size_t(locked.Pitch) * (c.format == D3DFMT_DXT3 ? 2 : c.height));
    texture->UnlockRect(0);
    ASSERT_EQ(texture->LockRect(c.levelCount - 1, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(locked.Pitch, c.pitchLast);
    EXPECT_EQ(texture->LockRect(c.levelCount, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    const RECT outside{0, 0, LONG(c.width) + 1, 1};
    EXPECT_EQ(texture->LockRect(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
    // A level's surface has the level's description, and its lock the
    // level's bytes (the texture outlives its last reference there).
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(texture->GetSurfaceLevel(c.levelCount, &surface), D3DERR_INVALIDCALL);
    EXPECT_EQ(surface, nullptr);
    ASSERT_EQ(texture->GetSurfaceLevel(1, &surface), D3D_OK);
    ASSERT_NE(surface, nullptr);
    D3DLOCKED_RECT level1{};
    ASSERT_EQ(texture->LockRect(1, &level1, nullptr, 0), D3D_OK);
    texture->UnlockRect(1);
    texture->Release();
    D3DSURFACE_DESC surfaceDesc{};
    ASSERT_EQ(surface->GetDesc(&surfaceDesc), D3D_OK);
    EXPECT_EQ(surfaceDesc.Width, desc.Width);
    EXPECT_EQ(surfaceDesc.Height, desc.Height);
    EXPECT_EQ(surfaceDesc.Format, c.format);
    D3DLOCKED_RECT viaSurface{};
    ASSERT_EQ(surface->LockRect(&viaSurface, nullptr, 0), D3D_OK);
    EXPECT_EQ(viaSurface.pBits, level1.pBits);
    EXPECT_EQ(viaSurface.Pitch, level1.Pitch);
    EXPECT_EQ(surface->UnlockRect(), D3D_OK);
    surface->Release();
  }
  // A rectangle's lock starts at its first pixel.
  ASSERT_EQ(recording->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT whole{}, part{};
  texture->LockRect(0, &whole, nullptr, 0);
  const RECT inside{2, 3, 4, 5};
  ASSERT_EQ(texture->LockRect(0, &part, &inside, 0), D3D_OK);
  EXPECT_EQ(static_cast<BYTE*>(part.pBits) - static_cast<BYTE*>(whole.pBits), 3 * 32 + 2 * 4);
  texture->Release();
  // Unknown formats, depth formats and textures past the memory limit fail.
  EXPECT_EQ(recording->CreateTexture(8, 8, 1, 0, D3DFMT_D24S8, D3DPOOL_DEFAULT, &texture, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(recording->CreateTexture(0, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(recording->CreateTexture(8192, 4096, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3DERR_OUTOFVIDEOMEMORY)
      << "128 MB is over the limit";
  EXPECT_EQ(recording->CallsOf("CreateTexture").size(), 8u);
  EXPECT_EQ(recording->Release(), 0u);
}

}  // namespace
