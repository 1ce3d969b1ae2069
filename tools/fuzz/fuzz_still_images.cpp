// The still-image family (data files 10 to 12: the plain index, number 0,
// and pack 1 with raw or compressed stills), read by the still cache on the
// recording device. The input holds both files: a little-endian u32 length
// of the index, the index, then the pack.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/DataFiles.h"
#include "render/RenderDevice.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"
#include "ui/StillCache.h"

namespace {

constexpr DataFileId kFamily = 11;  // the UI stills

void WriteFamilyFile(int number, const std::uint8_t* data, std::size_t size) {
  std::string entry;
  FormatDataFileEntry(kFamily, number, entry);
  for (char& c : entry)
    if (c == '\\') c = '/';
  const std::filesystem::path path = qsbfuzz::ScratchFolder() + "/" + entry;
  std::filesystem::create_directories(path.parent_path());
  qsbfuzz::WriteInputFile(data, size, std::filesystem::relative(path, qsbfuzz::ScratchFolder()).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size > qsbfuzz::kMaxInput) return 0;
  std::uint32_t indexLength = 0;
  std::memcpy(&indexLength, data, 4);
  if (indexLength > size - 4) return 0;
  WriteFamilyFile(0, data + 4, indexLength);
  WriteFamilyFile(1, data + 4 + indexLength, size - 4 - indexLength);
  CScopedRenderDevice device(qsbfuzz::Device());
  {
    CStillCache cache;
    cache.SetFolder(qsbfuzz::ScratchFolder() + "/");
    if (cache.Create(kFamily, 1, 256, 256, 0)) {
      for (DWORD group : {0u, 1u}) {
        for (DWORD image : {1u, 2u, 3u, 13u, 178u, 2021u}) {
          if (!cache.Acquire(group, image)) continue;
          SStillDrawInfo info;
          cache.GetDrawInfo(group, image, &info);
          cache.ReleaseImage(group, image);
        }
      }
      cache.Release();
    }
  }
  return 0;
}
