#include "tools/fuzz/FuzzDevice.h"

#include <cstdio>
#include <cstdlib>

#include "render/Camera.h"
#include "render/tests/ScriptedDirect3D.h"

namespace qsbfuzz {
namespace {

struct DeviceHolder {
  DeviceHolder() {
    direct3D.adapters = {rtest::CapableAdapter()};
    DWORD error = 0;
    if (!device.Create(nullptr, nullptr, nullptr, &error)) {
      std::fprintf(stderr, "qsb-fuzz: the recording device was not created (0x%lx)\n",
                   static_cast<unsigned long>(error));
      std::abort();
    }
    direct3D.LastDevice()->MakeTexturesInMemory(true);
    direct3D.LastDevice()->KeepCalls(false);
    // A camera as the scenes set one (readers that size what they build by
    // the view's near and far distances ask for it).
    camera.SetPerspective(0.8f, 4.0f / 3.0f, 10.0f, 100000.0f);
    camera.SetEyeTarget(D3DXVECTOR4(0.0f, 500.0f, 0.0f, 1.0f), D3DXVECTOR4(0.0f, 500.0f, 1000.0f, 1.0f));
    camera.UpdateView();
    device.SetCamera(&camera);
  }
  rtest::ScriptedDirect3D direct3D;
  rtest::ScriptedDevice device{&direct3D};
  CCamera camera;
};

DeviceHolder& Holder() {
  // Never destroyed: resources a target leaked on a failure path must not
  // outlive their device at exit.
  static DeviceHolder* holder = new DeviceHolder;
  return *holder;
}

}  // namespace

CDX3DDevice* Device() {
  return &Holder().device;
}

}  // namespace qsbfuzz
