// The terrain part index "LPRB" (data files 27 to 30) and its numbered part
// files ("PRES" packs): the index and up to two parts from files, as the
// terrain opens them; then the input as the one part of an index that names
// as many landmark models as it holds entries, and as the one part of a
// texture set, with every entry loaded as the terrain loads its landmark
// models and textures on the recording device.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ByteReader.h"
#include "land/LODPartFile.h"
#include "render/TextureCreator.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"

namespace {

// Entries loaded from one part at most: each is a model or a texture.
constexpr DWORD kMaxEntries = 64;

// An index "LPRB" naming one part file and `models` model values.
std::vector<std::uint8_t> OnePartIndex(DWORD models) {
  std::vector<std::uint8_t> index(16 + 4 * std::size_t{models}, 0);
  StoreU32(index.data(), kLODPartIndexMagic);
  StoreU32(index.data() + 4, 16);
  StoreU32(index.data() + 8, 1);
  StoreU32(index.data() + 12, models);
  return index;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  // The input is the index; its parts are the same bytes again, so a pack
  // that also reads as an index is exercised both ways.
  const std::string index = qsbfuzz::WriteInputFile(data, size, "xx000000.bin");
  qsbfuzz::WriteInputFile(data, size, "xx000001.bin");
  qsbfuzz::WriteInputFile(data, size, "xx000002.bin");
  {
    CLODPartSet set;
    if (set.OpenIndex(index)) set.OpenParts(2, index);
    CLODPartFile part;
    part.Open(index);
  }

  // The input as a part file: its entries as landmark models and textures.
  const std::string partPath = qsbfuzz::WriteInputFile(data, size, "yy000001.bin");
  CLODPartFile part;
  if (!part.Open(partPath)) return 0;
  const DWORD entries = part.GetEntryCount();
  part.Close();
  if (entries == 0 || entries > kMaxEntries) return 0;
  const std::vector<std::uint8_t> oneIndex = OnePartIndex(entries);
  const std::string indexPath = qsbfuzz::WriteInputFile(oneIndex.data(), oneIndex.size(), "yy000000.bin");
  {
    CLODModelSet models;
    if (models.OpenModelSet(qsbfuzz::Device(), indexPath))
      for (DWORD j = 0; j < entries; ++j) models.GetModel(j);
    models.ReleaseUnusedModels({});
  }
  {
    static CTextureCreator creator(qsbfuzz::Device());
    CLODPartSet textures;
    if (textures.OpenTextureSet(&creator, indexPath))
      for (DWORD j = 0; j < entries; ++j) textures.GetTexture(j);
    textures.ReleaseUnusedTextures({});
  }
  return 0;
}
