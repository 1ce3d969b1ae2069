// A device wrapper created on scripted adapters and a recording device,
// without windows.
#pragma once

#include <gtest/gtest.h>

#include "render/DX3DDevice.h"
#include "render/DeviceRequirement.h"
#include "render/tests/ScriptedDirect3D.h"

namespace rtest {

// The recorded calls of a device whose text starts with one of `prefixes`.
inline std::vector<std::string> Filter(const d3d9::RecordingDevice* device,
                                       std::initializer_list<std::string> prefixes) {
  std::vector<std::string> out;
  for (const std::string& call : device->Calls()) {
    for (const std::string& prefix : prefixes) {
      if (call.rfind(prefix, 0) == 0) {
        out.push_back(call);
        break;
      }
    }
  }
  return out;
}
// How often the exact call `call` was recorded.
inline size_t Count(const d3d9::RecordingDevice* device, const std::string& call) {
  size_t n = 0;
  for (const std::string& c : device->Calls()) n += c == call;
  return n;
}

class TestDevice : public ScriptedDevice {
 public:
  using CDX3DDeviceBase::EnumerateModes;
  using CDX3DDeviceBase::SelectModes;
  using ScriptedDevice::ScriptedDevice;
  void AttachDirect3D() {
    m_scripted->AddRef();
    m_direct3D = m_scripted;
  }
};

// A created device on one capable adapter; the log starts empty.
class DeviceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    direct3D.adapters = {CapableAdapter()};
    DWORD error = 0;
    ASSERT_TRUE(device.Create(nullptr, nullptr, nullptr, &error)) << std::hex << error;
    d3d = direct3D.LastDevice();
    ASSERT_NE(d3d, nullptr);
    d3d->ClearCalls();
  }
  void TearDown() override { device.Close(); }

  std::vector<std::string> Calls(std::initializer_list<std::string> prefixes) const { return Filter(d3d, prefixes); }

  ScriptedDirect3D direct3D;
  TestDevice device{&direct3D};
  d3d9::RecordingDevice* d3d = nullptr;
};

}  // namespace rtest
