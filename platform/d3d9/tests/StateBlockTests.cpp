#include <gtest/gtest.h>

#include "platform/d3d9/tests/TestDevice.h"

namespace {

using d3d9test::DeviceTest;

enum class BlockKind { All, Pixel, Vertex, RecordedZEnable };

struct BlockCase {
  BlockKind kind;
  D3DRENDERSTATETYPE state;
  DWORD before, after;  // value when the block is made, value when it is applied
  bool restored;        // whether Apply brings `before` back
};

class StateBlockTest : public DeviceTest {
 protected:
  IDirect3DStateBlock9* Make(BlockKind kind) {
    IDirect3DStateBlock9* block = nullptr;
    switch (kind) {
      case BlockKind::All:
        EXPECT_EQ(device->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);
        break;
      case BlockKind::Pixel:
        EXPECT_EQ(device->CreateStateBlock(D3DSBT_PIXELSTATE, &block), D3D_OK);
        break;
      case BlockKind::Vertex:
        EXPECT_EQ(device->CreateStateBlock(D3DSBT_VERTEXSTATE, &block), D3D_OK);
        break;
      case BlockKind::RecordedZEnable: {
        DWORD z = 0;
        device->GetRenderState(D3DRS_ZENABLE, &z);
        EXPECT_EQ(device->BeginStateBlock(), D3D_OK);
        EXPECT_EQ(device->SetRenderState(D3DRS_ZENABLE, z), D3D_OK);
        EXPECT_EQ(device->EndStateBlock(&block), D3D_OK);
        break;
      }
    }
    return block;
  }
  DWORD Get(D3DRENDERSTATETYPE state) {
    DWORD value = 0;
    EXPECT_EQ(device->GetRenderState(state, &value), D3D_OK);
    return value;
  }
};

TEST_F(StateBlockTest, ApplyRestoresExactlyTheStatesTheBlockHolds) {
  const BlockCase cases[] = {
      {BlockKind::All, D3DRS_ZENABLE, FALSE, TRUE, true},
      {BlockKind::All, D3DRS_CULLMODE, D3DCULL_NONE, D3DCULL_CW, true},
      {BlockKind::Pixel, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true},
      {BlockKind::Pixel, D3DRS_ZENABLE, FALSE, TRUE, true},
      {BlockKind::Pixel, D3DRS_CULLMODE, D3DCULL_NONE, D3DCULL_CW, false},
      {BlockKind::Pixel, D3DRS_LIGHTING, FALSE, TRUE, false},
      {BlockKind::Vertex, D3DRS_CULLMODE, D3DCULL_NONE, D3DCULL_CW, true},
      {BlockKind::Vertex, D3DRS_LIGHTING, FALSE, TRUE, true},
      {BlockKind::Vertex, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, D3DBLEND_ONE, false},
      {BlockKind::RecordedZEnable, D3DRS_ZENABLE, FALSE, TRUE, true},
      {BlockKind::RecordedZEnable, D3DRS_CULLMODE, D3DCULL_NONE, D3DCULL_CW, false},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " state " << c.state);
    ASSERT_EQ(device->SetRenderState(c.state, c.before), D3D_OK);
    IDirect3DStateBlock9* block = Make(c.kind);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(device->SetRenderState(c.state, c.after), D3D_OK);
    ASSERT_EQ(block->Apply(), D3D_OK);
    EXPECT_EQ(Get(c.state), c.restored ? c.before : c.after);
    EXPECT_EQ(block->Release(), 0u);
  }
}

TEST_F(StateBlockTest, RecordingDoesNotChangeTheDeviceAndHoldsOnlyWhatWasSet) {
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
  EXPECT_EQ(device->BeginStateBlock(), D3DERR_INVALIDCALL);
  ASSERT_EQ(device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
  ASSERT_EQ(device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD), D3D_OK);
  D3DMATRIX scale{};
  scale._11 = scale._22 = scale._33 = 2.f;
  scale._44 = 1.f;
  ASSERT_EQ(device->SetTransform(D3DTS_VIEW, &scale), D3D_OK);
  // Recording leaves the device as it was.
  EXPECT_EQ(Get(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));
  D3DMATRIX view;
  device->GetTransform(D3DTS_VIEW, &view);
  EXPECT_EQ(view._11, 1.f);
  IDirect3DStateBlock9* block = nullptr;
  ASSERT_EQ(device->EndStateBlock(&block), D3D_OK);
  IDirect3DStateBlock9* none = nullptr;
  EXPECT_EQ(device->EndStateBlock(&none), D3DERR_INVALIDCALL);

  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  ASSERT_EQ(block->Apply(), D3D_OK);
  EXPECT_EQ(Get(D3DRS_ALPHABLENDENABLE), DWORD(TRUE));
  EXPECT_EQ(Get(D3DRS_FOGENABLE), DWORD(TRUE));  // not recorded: untouched
  DWORD op = 0;
  device->GetTextureStageState(1, D3DTSS_COLOROP, &op);
  EXPECT_EQ(op, DWORD(D3DTOP_ADD));
  device->GetTransform(D3DTS_VIEW, &view);
  EXPECT_EQ(view._11, 2.f);
  block->Release();
}

TEST_F(StateBlockTest, CaptureRefreshesOnlyTheHeldStates) {
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  IDirect3DStateBlock9* block = nullptr;
  ASSERT_EQ(device->EndStateBlock(&block), D3D_OK);

  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
  ASSERT_EQ(block->Capture(), D3D_OK);  // now holds ZWRITEENABLE = TRUE, and still nothing else
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_DITHERENABLE, FALSE);
  ASSERT_EQ(block->Apply(), D3D_OK);
  EXPECT_EQ(Get(D3DRS_ZWRITEENABLE), DWORD(TRUE));
  EXPECT_EQ(Get(D3DRS_DITHERENABLE), DWORD(FALSE));
  block->Release();
}

TEST_F(StateBlockTest, AllStateBlockKeepsTexturesLightsAndTransforms) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  device->SetTexture(0, texture);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Direction = {0, -1, 0};
  light.Diffuse = {1, 0.5f, 0.25f, 1};
  device->SetLight(2, &light);
  device->LightEnable(2, TRUE);
  D3DMATRIX world{};
  world._11 = world._22 = world._33 = world._44 = 3.f;
  device->SetTransform(D3DTS_WORLD, &world);

  IDirect3DStateBlock9* block = nullptr;
  ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);
  device->SetTexture(0, nullptr);
  // The block's binding keeps the texture alive after the last reference goes.
  EXPECT_EQ(texture->Release(), 0u);
  device->LightEnable(2, FALSE);
  D3DMATRIX identity{};
  identity._11 = identity._22 = identity._33 = identity._44 = 1.f;
  device->SetTransform(D3DTS_WORLD, &identity);

  ASSERT_EQ(block->Apply(), D3D_OK);
  IDirect3DBaseTexture9* bound = nullptr;
  ASSERT_EQ(device->GetTexture(0, &bound), D3D_OK);
  EXPECT_EQ(bound, static_cast<IDirect3DBaseTexture9*>(texture));
  if (bound) bound->Release();
  BOOL enabled = FALSE;
  ASSERT_EQ(device->GetLightEnable(2, &enabled), D3D_OK);
  EXPECT_TRUE(enabled);
  D3DLIGHT9 got{};
  ASSERT_EQ(device->GetLight(2, &got), D3D_OK);
  EXPECT_EQ(got.Diffuse.g, 0.5f);
  D3DMATRIX m;
  device->GetTransform(D3DTS_WORLD, &m);
  EXPECT_EQ(m._11, 3.f);
  device->SetTexture(0, nullptr);
  block->Release();
}

TEST_F(StateBlockTest, PureDeviceRefusesStateQueries) {
  device->Release();
  device = nullptr;
  pp = Parameters();
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE,
                              &pp, &device),
            D3D_OK);
  DWORD value;
  EXPECT_EQ(device->SetRenderState(D3DRS_ZENABLE, FALSE), D3D_OK);
  EXPECT_EQ(device->GetRenderState(D3DRS_ZENABLE, &value), D3DERR_INVALIDCALL);
  IDirect3DStateBlock9* block = nullptr;
  EXPECT_EQ(device->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);
  if (block) block->Release();
}

}  // namespace
