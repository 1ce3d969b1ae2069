// The ground object file (data file 13, "gl131073.bin" for the town): header,
// object table and entries, object tree, texture pack, vertex and index
// buffers, loaded from a file on the recording device.
#include <cstddef>
#include <cstdint>
#include <string>

#include "land/GroundObjectManager.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  constexpr int kTownLandNumber = 1;
  const std::string path = qsbfuzz::WriteInputFile(data, size);
  {
    CGroundObjectManager ground;
    ground.Load(qsbfuzz::Device(), kTownLandNumber, 0, 0, path.c_str());
  }
  qsbfuzz::ClearDeviceCalls();
  return 0;
}
