// The profile file of the Windows stand-in's registry (an INI file of typed
// values under the configuration folder): each input written as the
// program's profile, its values read as the programs read them, one value
// written back (the file parsed, changed and written whole) and read again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/win32/Win32.h"
#include "tools/fuzz/FuzzSupport.h"

namespace {

constexpr const char* kKey = "QSFuzz";
constexpr const char* kTitle = "QSBenchmark";

void ReadValues() {
  static const char* const kValues[][2] = {
      {"window", "select_device"}, {"sound", "se"},          {"sound", "se_mute"},  {"sound", "bgm"},
      {"sound", "bgm_mute"},       {"sound", "device_name"}, {"settings]", "blob"}, {"", ""},
  };
  for (const auto& value : kValues) {
    DWORD type = 0;
    std::string bytes;
    win32::ProfileGetValue(kKey, kTitle, value[0], value[1], &type, &bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The profile lies in the scratch folder, never in the user's own.
  setenv("XDG_CONFIG_HOME", qsbfuzz::ScratchFolder().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  const std::filesystem::path path = win32::ProfileFilePath(kKey, kTitle);
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  // A new file each time (the reader keeps what it parsed while the file's
  // identity and times stay the same).
  std::filesystem::remove(path, ignored);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size != 0) std::fwrite(data, 1, size, file);
  std::fclose(file);
  ReadValues();
  win32::ProfileSetValue(kKey, kTitle, "window", "select_device", REG_SZ, "0,1024,768,22,5,5");
  ReadValues();
  return 0;
}
