/*
 * Gives the fuzz targets one scratch folder per process, made on first use under the system temp
 * directory and removed by an exit handler, and turns each input into a file inside it or a data
 * block.
 */
#include "tools/fuzz/FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace qsbfuzz {
namespace {

std::string g_folder;

void RemoveScratchFolder() {
  std::error_code ignored;
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder, ignored);
}

}  // namespace

const std::string& ScratchFolder() {
  if (g_folder.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qsb-fuzz-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so pattern becomes the new folder's path.
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("qsb-fuzz: cannot make a scratch folder");
      std::abort();
    }
    g_folder = pattern;
    // Registered only once, since later calls find g_folder set.
    std::atexit(RemoveScratchFolder);
  }
  return g_folder;
}

std::string WriteInputFile(const std::uint8_t* data, std::size_t size, const char* name) {
  const std::string path = ScratchFolder() + "/" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // A zero-size input skips fwrite and leaves an empty file; any failure to open, write or close
  // aborts.
  if (file == nullptr || (size != 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
  return path;
}

CDataBlock ToBlock(const std::uint8_t* data, std::size_t size) {
  CDataBlock block;
  // If Allocate fails, the block comes back empty.
  if (size != 0 && block.Allocate(static_cast<DWORD>(size))) std::memcpy(block.GetData(), data, size);
  return block;
}

}  // namespace qsbfuzz
