// The cloth resource (type 3): a "NUNO" cloth block, a hair (ponytail)
// block or a "COLL" collision shapes block, through the cloth creator with
// the buffers on the recording device.
#include <cstddef>
#include <cstdint>

#include "cloth/ClothDeviceData.h"
#include "core/WinMemFile.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  static CClothSimDataCreator* creator = [] {
    auto* made = new CClothSimDataCreator;
    made->SetDevice(qsbfuzz::Device());
    return made;
  }();
  CWinMemFile file(data, static_cast<DWORD>(size));
  if (C3DResource* cloth = creator->LoadResource(&file)) creator->DestroyResource(cloth);
  qsbfuzz::ClearDeviceCalls();
  return 0;
}
