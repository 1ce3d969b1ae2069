/*
 * Gathers fuzz seeds from a written data set and hands each to a caller's sink as a target name, a
 * seed name and its bytes. SortDataSetSeeds reads a fixed list of whole data files, then walks
 * every file under "1000" for pack entries and embedded "PRES" packs, then adds a few seeds built
 * by hand. SeedRouter sits between all of these and the sink: it drops empty or oversized seeds
 * and sends pack resources to targets by their magic. Its effect-run counter is shared across the
 * whole sort, so which effect-run tail each effect block gets depends on the order the blocks are
 * found.
 */
#include "tools/datagen/DataSetSeeds.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "core/MwcContainer.h"
#include "core/PackageFileManager.h"
#include "core/PackedFileDataManager.h"
#include "core/PartialFile.h"
#include "core/ResPack.h"
#include "core/WinMemFile.h"
#include "tools/datagen/FuzzSeeds.h"

namespace datagen {
namespace {

namespace fs = std::filesystem;

// Hands seeds to the sink, leaving out the empty and the oversized ones.
class SeedRouter {
 public:
  SeedRouter(std::size_t maxSize, const SeedSink& sink) : m_maxSize(maxSize), m_sink(sink) {}

  void Add(const std::string& target, const std::string& name, const Bytes& bytes) const {
    // Every seed goes through this check, so any helper can pass an empty Bytes for a failed read
    // or a bad slice and the seed is simply dropped.
    if (bytes.empty() || bytes.size() > m_maxSize) return;
    m_sink(target, name, bytes);
  }

  // A resource found inside a pack, routed by its first four bytes.
  void AddResource(const std::string& name, const Bytes& bytes) const {
    // Shorter resources have no full magic to look up, so they are dropped before the map lookup.
    if (bytes.size() < 4) return;
    const std::string magic(reinterpret_cast<const char*>(bytes.data()), 4);
    static const std::map<std::string, std::vector<std::string>> kRoutes = {
        {"XVMD", {"xvmd_model"}},       {"XFTX", {"xftx_texture", "texture_resource"}},
        {"MFTF", {"texture_resource"}}, {"TOD2", {"motion"}},
        {"FCVD", {"motion"}},           {"VSEF", {"effect_block"}},
        {"NUNO", {"cloth_block"}},      {"COLL", {"cloth_block"}},
        {"HIMO", {"cloth_block"}},      {"SLAM", {"lod_cell"}},
        {"PRES", {"res_pack"}},
    };
    const auto route = kRoutes.find(magic);
    if (route == kRoutes.end()) return;
    for (const std::string& target : route->second) Add(target, name, bytes);
    // Only effect blocks get a second seed; it is added after the plain copy of the same block.
    if (magic == "VSEF") AddEffectRun(name, bytes);
  }

 private:
  // The effect block again, cut at the length its header gives, with the
  // next of the choices of how the effect target runs it after it.
  void AddEffectRun(const std::string& name, const Bytes& bytes) const {
    // Built once on the first call and shared by every router, so an empty choice list turns this
    // step off for the whole run.
    static const std::vector<std::pair<std::string, Bytes>> kChoices = EffectRunChoices();
    if (bytes.size() < 12 || kChoices.empty()) return;
    // The length is the little-endian u32 at bytes 8..11. For example, bytes 20 01 00 00 give
    // 0x120 = 288, and the seed is the first 288 bytes plus the chosen tail.
    const std::size_t length = static_cast<std::size_t>(bytes[8]) | static_cast<std::size_t>(bytes[9]) << 8 |
                               static_cast<std::size_t>(bytes[10]) << 16 | static_cast<std::size_t>(bytes[11]) << 24;
    // A header length past the end of the block would make the cut below read out of range, so
    // such a block gets no effect-run seed.
    if (length > bytes.size()) return;
    // The counter walks the choices in turn across all blocks. With three choices, the first four
    // effect blocks get choices 0, 1, 2 and then 0 again.
    const auto& [suffix, tail] = kChoices[m_effectRuns++ % kChoices.size()];
    Bytes seed(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    seed.insert(seed.end(), tail.begin(), tail.end());
    Add("effect_block", name + suffix, seed);
  }

  std::size_t m_maxSize;
  const SeedSink& m_sink;
  // It is mutable because Add and AddResource are const and the router is held const by
  // SortDataSetSeeds.
  mutable std::size_t m_effectRuns = 0;
};

bool ReadSeedFile(const fs::path& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Reads the whole file in binary mode; an empty file gives an empty Bytes, which the router
  // later drops.
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool IsMwcContainer(const Bytes& bytes) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), "MWC\x1A", 4) == 0;
}

Bytes DecodeSeedContainer(const Bytes& bytes) {
  BYTE* block = nullptr;
  DWORD size = 0;
  Bytes out;
  // A non-zero result from the decoder leaves `out` empty. The block is freed only when decoding
  // succeeded and it was copied out.
  if (DecodeMwcContainer(bytes.data(), static_cast<DWORD>(bytes.size()), &block, &size, nullptr, 0) == 0) {
    out.assign(block, block + size);
    FreeMwcBlock(block);
  }
  return out;
}

Bytes SliceSeed(const Bytes& bytes, std::size_t start, std::size_t length) {
  // Written as `length > size - start` so that start + length cannot overflow. An out-of-range
  // slice comes back empty, and the router skips it.
  if (start > bytes.size() || length > bytes.size() - start) return {};
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(start),
               bytes.begin() + static_cast<std::ptrdiff_t>(start + length));
}

// Every "PRES" pack found in `bytes` (at its start or inside, as the town's
// texture pack lies in its ground object file): the pack to `packTarget`,
// its entries to `entryTarget` (or routed by magic when empty).
void AddResPackSeeds(const SeedRouter& seeds, const std::string& name, const Bytes& bytes,
                     const std::string& packTarget, const std::string& entryTarget) {
  // Scans every byte offset, so a pack embedded anywhere in a file is found, not only one at its
  // start.
  for (std::size_t at = 0; at + 4 <= bytes.size(); ++at) {
    if (std::memcmp(bytes.data() + at, "PRES", 4) != 0) continue;
    CWinMemFile whole(bytes.data(), static_cast<DWORD>(bytes.size()));
    // The window makes the pack look as if it starts at offset 0 for the table reader. That is why
    // the entry offsets below are added to `at`.
    CPartialFile window(&whole, static_cast<DWORD>(at), static_cast<DWORD>(bytes.size() - at));
    SResPackTable table;
    // A "PRES" match that does not parse as a table is treated as chance bytes, and the scan goes
    // on at the next byte.
    if (!ReadResPackTable(window, table)) continue;
    // The offset in the name keeps two packs in the same file apart, for example
    // "1000/gl131073.bin@4096".
    const std::string packName = name + "@" + std::to_string(at);
    if (!packTarget.empty()) seeds.Add(packTarget, packName, SliceSeed(bytes, at, table.totalLength));
    for (DWORD i = 0; i < table.GetCount(); ++i) {
      DWORD start = 0, length = 0;
      if (!table.GetEntry(i, &start, &length)) continue;
      const Bytes entry = SliceSeed(bytes, at + start, length);
      const std::string entryName = packName + "." + std::to_string(i);
      if (entryTarget.empty())
        seeds.AddResource(entryName, entry);
      else
        seeds.Add(entryTarget, entryName, entry);
    }
    // Together with the loop's ++at, this skips to just past the pack. A pack at 100 with a total
    // length of 500 resumes the scan at 600; a length of 4 or less moves on by 4 bytes.
    at += table.totalLength > 4 ? table.totalLength - 1 : 3;
  }
}

// The entries of a ".bin" pack, routed by magic.
void AddPackEntrySeeds(const SeedRouter& seeds, const fs::path& path) {
  CPackageFileManager pack(64u << 20);
  if (!pack.Open(path.string().c_str())) return;
  for (DWORD i = 0; i < pack.GetEntryCount(); ++i) {
    CPackedDataRef ref;
    // Entries that fail to read or have no data are skipped; the other entries of the pack are
    // still added.
    if (!pack.ReadEntry(i, ref) || ref.bytes == nullptr) continue;
    seeds.AddResource(path.filename().string() + "." + std::to_string(i), Bytes(ref.bytes, ref.bytes + ref.size));
  }
}

// Resources without a magic, found by id through the pack indexes.
void AddSeedsById(const SeedRouter& seeds, const fs::path& dataset, const std::string& target,
                  const std::vector<DWORD>& ids) {
  // Each id is looked up in all three index files, cg000000.tbl to cg000002.tbl. An index that
  // fails to load is skipped.
  for (int slot = 0; slot < 3; ++slot) {
    const fs::path index = dataset / "1000" / ("cg00000" + std::to_string(slot) + ".tbl");
    CPackedFileDataManager table;
    int error = 0;
    if (!table.Load(index.string().c_str(), nullptr, FALSE, TRUE, &error)) continue;
    for (DWORD id : ids) {
      DWORD entry = 0;
      std::string packPath;
      if (!table.Find(id, entry, packPath)) continue;
      // The index gives backslash-separated paths; they are turned into forward slashes before
      // being joined under `dataset`.
      for (char& c : packPath)
        if (c == '\\') c = '/';
      CPackageFileManager pack(64u << 20);
      if (!pack.Open((dataset / packPath).string().c_str())) continue;
      CPackedDataRef ref;
      if (pack.ReadEntry(entry, ref) && ref.bytes != nullptr)
        seeds.Add(target, "id" + std::to_string(id), Bytes(ref.bytes, ref.bytes + ref.size));
    }
  }
}

}  // namespace

void SortDataSetSeeds(const fs::path& dataset, std::size_t maxSize, const SeedSink& add,
                      std::vector<std::string>* missing) {
  // One router for the whole sort, so the effect-run rotation goes on across every source below.
  const SeedRouter seeds(maxSize, add);

  // Whole data files, by name; the content of a compressed container goes
  // to the target and the container itself to mwc_container.
  static const std::map<std::string, std::vector<std::string>> kFiles = {
      {"QSOnline.id", {"localize_record"}},
      {"1000/ga000000.bin", {"image_font"}},
      {"1000/ga000001.bin", {"cursor_file"}},
      {"1000/local/dt000000.bin", {"map_data"}},
      {"1000/local/dt000001.bin", {"data_tables"}},
      {"1000/local/dt000002.bin", {"message_table"}},
      {"1000/gb100000.bin", {"sea_area_map"}},
      {"1000/gb000006.bin", {"map_extras"}},
      {"1000/gm000000.bin", {"graphic_set"}},
      {"1000/gm000001.bin", {"graphic_set"}},
      {"1000/gm000003.bin", {"graphic_set"}},
      {"1000/gl065537.bin", {"land_field"}},
      {"1000/gl131073.bin", {"ground_objects"}},
      {"1000/gl000000.bin", {"shadow_data"}},
      {"1000/idata.bin", {"item_table"}},
      {"1000/cg000000.bin", {"chara_part_table"}},
      {"1000/cg000001.bin", {"chara_model_index"}},
      {"1000/cg000002.bin", {"ship_table"}},
      {"1000/cg000000.tbl", {"pack_index"}},
      {"1000/cg000001.tbl", {"pack_index"}},
      {"1000/cg000002.tbl", {"pack_index"}},
      {"1000/oc000001.bin", {"shoal_grid"}},
      {"1000/oc000002.bin", {"shoal_depth_map"}},
      {"1000/cm000000.bin", {"color_table"}},
      {"1000/wm000000.bin", {"lod_world_grid"}},
      {"1000/gr000000.bin", {"lod_part_index"}},
      {"1000/gx000000.bin", {"lod_part_index"}},
      {"1000/lm000000.bin", {"lod_part_index"}},
      {"1000/lt000000.bin", {"lod_part_index"}},
      {"1000/gr000001.bin", {"lod_part_index"}},
      {"1000/gx000001.bin", {"lod_part_index"}},
      {"1000/lm000001.bin", {"lod_part_index"}},
      {"1000/lt000001.bin", {"lod_part_index"}},
      {"1000/wt000001.bin", {"cloud_sheets"}},
      {"1000/wt000004.bin", {"star_pack"}},
      {"1000/wt000005.bin", {"cloud_sheets"}},
      {"1000/wt000002.bin", {"xftx_texture", "texture_resource"}},
      {"1000/wt000003.bin", {"texture_resource"}},
      {"1000/ef100000.bin", {"texture_resource"}},
      {"1000/bt000000.bin", {"texture_resource"}},
      {"1000/oc000000.bin", {"texture_resource"}},
      {"1000/re000000.bin", {"preload_list"}},
      {"1000/s0000000.bin", {"wave_bank_table"}},
      {"1000/s0000001.bin", {"wave_data"}},
      {"1000/s0000002.bin", {"sound_container"}},
      {"1000/pk000000.bin", {"pack_file"}},
      {"1000/pk000002.bin", {"pack_file"}},
      {"1000/pk000003.bin", {"pack_file"}},
  };
  for (const auto& [name, targets] : kFiles) {
    Bytes bytes;
    if (!ReadSeedFile(dataset / name, bytes)) {
      if (missing) missing->push_back(name);
      continue;
    }
    // When decoding fails, `content` is empty, so the targets below get nothing while
    // mwc_container still gets the raw file.
    const Bytes content = IsMwcContainer(bytes) ? DecodeSeedContainer(bytes) : bytes;
    if (IsMwcContainer(bytes)) seeds.Add("mwc_container", name, bytes);
    for (const std::string& target : targets) seeds.Add(target, name, content);
  }

  // Resources inside the packs and the "PRES" packs of the sky, the terrain
  // and the town.
  std::error_code walkError;
  // Errors while walking end the walk and are kept in walkError instead of throwing; files already
  // visited keep their seeds.
  for (const auto& entry : fs::recursive_directory_iterator(dataset / "1000", walkError)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), dataset).string();
    // Files whose names start with "pk" are opened as packs for their entries and are not scanned
    // for embedded "PRES" packs.
    if (entry.path().filename().string().rfind("pk", 0) == 0) {
      AddPackEntrySeeds(seeds, entry.path());
      continue;
    }
    Bytes bytes;
    if (!ReadSeedFile(entry.path(), bytes)) continue;
    // In these two files, the entries of embedded packs go to pack_texture instead of being routed
    // by magic.
    if (name == "1000/gl131073.bin" || name == "1000/gl000000.bin")
      AddResPackSeeds(seeds, name, bytes, "res_pack", "pack_texture");
    else
      AddResPackSeeds(seeds, name, bytes, "res_pack", "");
  }

  // The navigation block of the town's land field, cut at its own length.
  {
    Bytes field;
    // The land-field file is read again here. The nav block it yields is still subject to the
    // router's empty and size checks.
    if (ReadSeedFile(dataset / "1000/gl065537.bin", field))
      seeds.Add("nav_mesh", "gl065537.bin.nav", NavMeshBlockOfLandField(field));
  }

  // The ship effect positions of the three ship designs (no magic).
  AddSeedsById(seeds, dataset, "ship_effect_positions", {0x3030001, 0x3030002, 0x3030008});

  // The still-image families: index length, index, pack 1.
  for (const char* family : {"gt", "gu", "gw"}) {
    Bytes index, pack;
    const std::string base = std::string("1000/") + family;
    // A family needs both its index file and its first pack file; if either is missing, the family
    // gets no seed.
    if (!ReadSeedFile(dataset / (base + "000000.bin"), index) || !ReadSeedFile(dataset / (base + "000001.bin"), pack))
      continue;
    // The seed is a u32 index length in host byte order, then the index, then the pack. A 40-byte
    // index and a 1000-byte pack give a 1044-byte seed with the pack starting at offset 44.
    Bytes seed(4 + index.size() + pack.size());
    const DWORD length = static_cast<DWORD>(index.size());
    std::memcpy(seed.data(), &length, 4);
    std::copy(index.begin(), index.end(), seed.begin() + 4);
    std::copy(pack.begin(), pack.end(), seed.begin() + 4 + std::ptrdiff_t(index.size()));
    seeds.Add("still_images", base, seed);
  }
}

}  // namespace datagen
