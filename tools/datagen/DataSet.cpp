#include "tools/datagen/DataSet.h"

#include <system_error>

namespace datagen {

namespace {

bool MakeFolder(const std::filesystem::path& path, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec || !std::filesystem::is_directory(path)) {
    error = "cannot create folder " + path.string() + (ec ? ": " + ec.message() : ": a file of that name exists");
    return false;
  }
  return true;
}

}  // namespace

bool WriteDataSet(const std::filesystem::path& outDir, std::string& error) {
  for (const char* folder : {kDataFolder, kLocalFolder}) {
    if (!MakeFolder(outDir / folder, error)) return false;
  }
  return true;
}

}  // namespace datagen
