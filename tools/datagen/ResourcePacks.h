// The demo world's packed resources: every resource the program asks for by
// resource id, written as the three pack indexes of the data folder (data
// files 19, 20 and 21, for ids whose top byte is 0, 3 and 2) and one pack per
// index. Later writers add their models, textures, motions and effects here.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "tools/datagen/PackWriter.h"

namespace datagen {

class ResourcePacks {
 public:
  // Pack paths (relative to the program folder, as the index stores them) for
  // the ids of each top byte.
  static const char* PackPathFor(DWORD topByte);

  // Adds (or replaces) the resource `id`; false when no pack index takes ids
  // of its top byte.
  bool Add(DWORD id, Bytes content);
  std::size_t GetCount() const { return m_entries.size(); }

  // Writes the indexes and packs under `outDir` (the folder "1000" must
  // exist). Entries are numbered in id order within each pack.
  bool Write(const std::filesystem::path& outDir, std::string& error) const;

 private:
  std::map<DWORD, Bytes> m_entries;
};

// Turns a path of the data set ("1000\x.bin") into one below `outDir`.
std::filesystem::path DataSetPath(const std::filesystem::path& outDir, const std::string& relative);

}  // namespace datagen
