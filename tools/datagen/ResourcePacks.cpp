/*
 * Collects resources by id in an ordered map, then writes them as one pack file and one pack index
 * for each entry of kSlots. Add rejects any id whose top byte has no slot, so each stored id
 * belongs to exactly one slot. For each slot, Write copies that slot's contents into a pack in
 * ascending id order and records every id with its position in that pack. It then writes both
 * files to paths built by DataSetPath and stops at the first write that fails.
 */
#include "tools/datagen/ResourcePacks.h"

#include <vector>

#include "core/DataFiles.h"

namespace datagen {

namespace {

struct PackSlot {
  DWORD topByte;
  DataFileId index;
  const char* pack;
};

// Write produces the slots in this order, top bytes 0, 3, 2.
constexpr PackSlot kSlots[] = {
    {0, kDataFilePackIndex0, "1000\\pk000000.bin"},
    {3, kDataFilePackIndex3, "1000\\pk000003.bin"},
    {2, kDataFilePackIndex2, "1000\\pk000002.bin"},
};

}  // namespace

std::filesystem::path DataSetPath(const std::filesystem::path& outDir, const std::string& relative) {
  std::string path = relative;
  // For example, "1000\pk000003.bin" becomes outDir/"1000/pk000003.bin".
  for (char& c : path)
    if (c == '\\') c = '/';
  return outDir / path;
}

const char* ResourcePacks::PackPathFor(DWORD topByte) {
  for (const PackSlot& slot : kSlots)
    if (slot.topByte == topByte) return slot.pack;
  return nullptr;
}

bool ResourcePacks::Add(DWORD id, Bytes content) {
  if (!PackPathFor(id >> 24)) return false;
  m_entries[id] = std::move(content);
  return true;
}

bool ResourcePacks::Write(const std::filesystem::path& outDir, std::string& error) const {
  for (const PackSlot& slot : kSlots) {
    PackIndexGroup group{slot.pack, {}};
    std::vector<Bytes> entries;
    for (const auto& [id, content] : m_entries) {
      // For example, id 0x03000012 shifted right by 24 gives 3, so it goes to the second slot.
      if ((id >> 24) != slot.topByte) continue;
      // The position is the pack's entry count before the push, so the positions run 0, 1, 2 in
      // ascending id order.
      group.entries.push_back({id, static_cast<DWORD>(entries.size())});
      entries.push_back(content);
    }
    // A slot with no ids still gets both of its files written.
    if (!WriteBytesToFile(DataSetPath(outDir, slot.pack).string(), BuildPack(entries), error)) return false;
    if (!WriteBytesToFile(DataSetPath(outDir, GetDataFileEntry(slot.index)).string(), BuildPackIndex({group}), error))
      return false;
  }
  return true;
}

}  // namespace datagen
