/*
 * Lays out a resource pack: a 12-byte header, then the entry offsets, then the entries. A pack
 * texture entry gets a 12-byte header followed by a mip chain. The chain comes from repeated box
 * filtering of level 0, and each level is written in the image's source format.
 */
#include "tools/datagen/ResPackWriter.h"

#include "land/PackTextureReader.h"

namespace datagen {

Bytes BuildResPack(const std::vector<Bytes>& entries) {
  Bytes out;
  // Offsets count from the pack start, after the header and one 4-byte offset per entry; three
  // entries give a first offset of 24.
  std::uint64_t offset = 12 + 4 * std::uint64_t(entries.size());
  std::uint64_t total = offset;
  for (const Bytes& e : entries) total += e.size();
  AppendU32(out, kResPackMagic);
  AppendU32(out, static_cast<DWORD>(total));
  AppendU32(out, static_cast<DWORD>(entries.size()));
  for (const Bytes& e : entries) {
    AppendU32(out, static_cast<DWORD>(offset));
    offset += e.size();
  }
  for (const Bytes& e : entries) out.insert(out.end(), e.begin(), e.end());
  return out;
}

std::vector<std::vector<DWORD>> BuildPackTextureChain(const std::vector<DWORD>& level0, WORD width, WORD height,
                                                      BYTE count) {
  std::vector<std::vector<DWORD>> chain;
  if (count == 0) return chain;
  chain.push_back(level0);
  UINT w = width, h = height;
  for (BYTE i = 1; i < count; ++i) {
    std::vector<DWORD> next;
    BoxFilterPackLevel(chain.back(), w, h, next);
    chain.push_back(std::move(next));
    // The sizes halve but never go below 1, so 8 x 2 becomes 4 x 1, then 2 x 1.
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  return chain;
}

Bytes BuildPackTextureEntry(const PackTextureImage& image) {
  Bytes out;
  AppendU32(out, image.sourceFormat);
  AppendU16(out, image.width);
  AppendU16(out, image.height);
  out.push_back(0);
  out.push_back(image.storedLevels);
  out.push_back(image.wantedLevels);
  out.push_back(0);
  const auto chain = BuildPackTextureChain(image.texels, image.width, image.height, image.storedLevels);
  for (const auto& level : chain) {
    for (const DWORD t : level) {
      // Splits each 0xAARRGGBB texel. Format 20 writes B, G, R; format 21 writes B, G, R, A; any
      // other format writes alpha alone.
      const BYTE b = BYTE(t), g = BYTE(t >> 8), r = BYTE(t >> 16), a = BYTE(t >> 24);
      if (image.sourceFormat == 20) {
        out.insert(out.end(), {b, g, r});
      } else if (image.sourceFormat == 21) {
        out.insert(out.end(), {b, g, r, a});
      } else {
        out.push_back(a);
      }
    }
  }
  return out;
}

}  // namespace datagen
