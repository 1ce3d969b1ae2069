// Writes the demo data set: the data folder "1000" with everything the
// benchmark reads. Deterministic: the same build writes the same bytes.
#pragma once

#include <filesystem>
#include <string>

namespace datagen {

// Folder names of the data set, relative to the output folder.
inline constexpr const char* kDataFolder = "1000";
inline constexpr const char* kLocalFolder = "1000/local";

// Writes the data set under `outDir` (created if missing). Existing files of
// the set are replaced. On failure returns false and says why in `error`.
bool WriteDataSet(const std::filesystem::path& outDir, std::string& error);

}  // namespace datagen
