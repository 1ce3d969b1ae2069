// The pack texture entry (12-byte header: source format, width, height,
// stored and wanted levels; the stored levels): the input as one entry,
// planned for each size option and built without a device, then as a whole
// "PRES" pack of entries (the town's texture pack) on the recording device.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/WinMemFile.h"
#include "land/PackTextureReader.h"
#include "platform/d3d9/RecordingDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 22)) return 0;
  const DWORD available = static_cast<DWORD>(size);
  for (int sizeOption : {0, 2}) {
    for (bool deviceMips : {false, true}) {
      CWinMemFile file(data, available);
      SPackTextureHeader header;
      if (!ReadPackTextureHeader(file, available, header)) return 0;
      SPackTexturePlan plan;
      if (!PlanPackTexture(header, 0, sizeOption, deviceMips, plan)) continue;
      SPackTextureLevels levels;
      BuildPackTextureLevels(file, available, header, plan, levels);
    }
  }
  static d3d9::RecordingDevice* device = [] {
    auto* made = new d3d9::RecordingDevice(D3DCAPS9{}, D3DPRESENT_PARAMETERS{});
    made->MakeTexturesInMemory(true);
    made->KeepCalls(false);
    return made;
  }();
  CWinMemFile pack(data, available);
  std::vector<IDirect3DTexture9*> textures;
  LoadPackTexturesWithMask(device, 0xFFFF, pack, textures, 0, 0);
  for (IDirect3DTexture9* texture : textures)
    if (texture) texture->Release();
  return 0;
}
