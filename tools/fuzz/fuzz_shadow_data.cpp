// The shadow data (data file 14, "gl000000.bin": 20-byte header, a "PRES"
// pack of the blob texture, the blob vertices), read from a file by the
// shadow on the recording device.
#include <cstddef>
#include <cstdint>
#include <string>

#include "land/scene/Shadow.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  const std::string path = qsbfuzz::WriteInputFile(data, size);
  delete new CShadow(qsbfuzz::Device(), D3DVECTOR{0.3f, -1.0f, 0.2f}, D3DCOLORVALUE{0, 0, 0, 0.5f}, 0, path.c_str());
  return 0;
}
