// The resource preload list (data file 39: group count, per group an item
// count and (type, id) pairs).
#include <cstddef>
#include <cstdint>

#include "app/tour/BenchmarkSession.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CBenchResPreloader preloader;
  preloader.LoadFromMemory(data, size);
  return 0;
}
