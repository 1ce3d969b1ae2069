// The model "XVMD" (versions "0200" to "0211"): read and built with its
// buffers through the model creator on the recording device.
#include <cstddef>
#include <cstdint>

#include "core/WinMemFile.h"
#include "render/ModelDataCreator.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  static CModelDataCreator creator(qsbfuzz::Device());
  CWinMemFile file(data, static_cast<DWORD>(size));
  if (C3DResource* model = creator.LoadResource(&file)) creator.DestroyResource(model);
  return 0;
}
