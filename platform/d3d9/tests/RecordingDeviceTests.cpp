#include <gtest/gtest.h>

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
