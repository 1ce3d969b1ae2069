// The resource preload list (data file 39: group count, per group an item
// count and (type, id) pairs), then submitted as the tour submits it: every
// item requested by its type and id from a resource manager over the data
// set's character resources (tools/fuzz/FuzzWardrobe.h; other ids fail as
// missing files do), submitted again once loaded, and released.
#include <cstddef>
#include <cstdint>

#include "app/tour/BenchmarkSession.h"
#include "tools/fuzz/FuzzSupport.h"
#include "tools/fuzz/FuzzWardrobe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  CResourceManager& manager = qsbfuzz::Wardrobe().manager;
  CBenchResPreloader preloader;
  preloader.LoadFromMemory(data, size);
  if (preloader.Submit(&manager)) {
    preloader.GetFailedCount();
    preloader.Submit(&manager);
  }
  preloader.ReleaseAll();
  return 0;
}
