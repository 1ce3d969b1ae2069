// The UI graphic sets (data files 7 to 9), as the container holds them:
// element records and texture blocks, on the recording device.
#include <cstddef>
#include <cstdint>

#include "render/QSGraphic.h"
#include "tools/fuzz/FuzzDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CQSGraphic set;
  set.AllocateTextures(7);
  set.LoadSetData(qsbfuzz::Device(), data, static_cast<DWORD>(size), 0, 7);
  return 0;
}
