// A texture as the program reads one: a multi-format container "MFTF" (the
// entry the device takes) or a plain "XFTX" file, as a resource of the
// resource manager and as a texture file loaded directly (the ocean's data
// texture, the beach waves, the sky's layers), through the application's
// texture creator on the recording device.
#include <cstddef>
#include <cstdint>

#include "core/WinMemFile.h"
#include "render/DXTexture.h"
#include "render/QSTextureCreator.h"
#include "render/TextureContainer.h"
#include "render/TextureFormatTable.h"
#include "render/XFTX2File.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  static CQSTextureCreator* creator = [] {
    InitTextureFormatTable(qsbfuzz::Device());
    UpdateTextureFormatTable(qsbfuzz::Device());
    return new CQSTextureCreator(qsbfuzz::Device());
  }();
  {
    CWinMemFile file(data, static_cast<DWORD>(size));
    SMftfDirectory directory;
    if (ReadMftfDirectory(file, directory)) {
      for (const SMftfEntry& entry : directory.entries)
        CXFTX2File::Open(qsbfuzz::ToBlock(data + entry.offset, entry.size));
    }
  }
  CWinMemFile file(data, static_cast<DWORD>(size));
  if (C3DResource* texture = creator->LoadResource(&file)) creator->DestroyResource(texture);
  for (BOOL withAlpha : {TRUE, FALSE}) {
    CWinMemFile direct(data, static_cast<DWORD>(size));
    C3DResource::Release(creator->LoadTexture(&direct, withAlpha));
  }
  return 0;
}
