// The demo ships' sails are drawn as cloth: their canvas shades evenly from
// texel to texel (a texel darker than the texels on either side of it in
// both directions shows, wherever a pixel covers about one texel, as a
// checker of light and dark pixels), and the sail models sample it with
// linear filtering between its mip levels (the levels themselves are
// checked with the other mip-sampled textures in MipChainTests).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/DataBlock.h"
#include "core/WinMemFile.h"
#include "render/ModelDataTables.h"
#include "render/XFTX2File.h"
#include "tools/datagen/ShipModelWriter.h"
#include "tools/datagen/ShipTableWriter.h"

namespace ship_sail_tests {

namespace {

constexpr DWORD kShipModelBase = 0x3000000, kShipTextureBase = 0x3010000;

const datagen::Bytes* Find(const std::vector<datagen::ShipResource>& resources, DWORD id) {
  for (const datagen::ShipResource& resource : resources)
    if (resource.id == id) return &resource.content;
  return nullptr;
}

// The largest step between two texels side by side or one above the other,
// and the largest checker term of a 2 x 2 block of texels, |a - b - c + d| / 4
// (a, b the upper pair): 0 for any picture that is a sum of a column's and a
// row's shade (stripes, seams, a gradient), the texel difference / 4 for a
// texel that stands out from its three block neighbours. Over the three
// colour channels of the top level.
struct TexelContrast {
  int step = 0;
  double checker = 0;
};

TexelContrast MeasureTopLevel(const CXFTX2File& file, DWORD image) {
  TexelContrast contrast;
  const int width = static_cast<int>(file.GetWidth(image, 0)), height = static_cast<int>(file.GetHeight(image, 0));
  const BYTE* texels = file.GetLevelData(image, 0, 0);
  if (!texels) return contrast;
  auto at = [&](int x, int y, int c) { return static_cast<int>(texels[(y * width + x) * 4 + c]); };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {  // B, G, R
        if (x + 1 < width) contrast.step = std::max(contrast.step, std::abs(at(x + 1, y, c) - at(x, y, c)));
        if (y + 1 < height) contrast.step = std::max(contrast.step, std::abs(at(x, y + 1, c) - at(x, y, c)));
        if (x + 1 < width && y + 1 < height) {
          const int term = at(x, y, c) - at(x + 1, y, c) - at(x, y + 1, c) + at(x + 1, y + 1, c);
          contrast.checker = std::max(contrast.checker, std::abs(term) / 4.0);
        }
      }
  return contrast;
}

// The canvas images: the sail colours (image 0 of the sail texture), and
// the shared set's canvas shade (the second group of every sail) and
// pennant.
struct CanvasImage {
  const char* name;
  WORD texture;
  DWORD image;
};

TEST(ShipSails, CanvasShadesEvenlyFromTexelToTexel) {
  const datagen::ShipTableDef table = datagen::DemoShipTable();
  const std::vector<datagen::ShipResource> resources = datagen::DemoShipResources();
  ASSERT_EQ(table.sailColourTextures.size(), 3u);
  const CanvasImage images[] = {
      {"sail colour 0", table.sailColourTextures[0], 0}, {"sail colour 1", table.sailColourTextures[1], 0},
      {"sail colour 2", table.sailColourTextures[2], 0}, {"shared set canvas shade", table.sailTextureSet, 1},
      {"shared set pennant", table.sailTextureSet, 2},
  };
  for (const CanvasImage& canvas : images) {
    SCOPED_TRACE(canvas.name);
    const datagen::Bytes* bytes = Find(resources, kShipTextureBase + canvas.texture);
    ASSERT_NE(bytes, nullptr);
    CDataBlock block;
    ASSERT_TRUE(block.Allocate(static_cast<DWORD>(bytes->size())));
    std::memcpy(block.GetData(), bytes->data(), bytes->size());
    auto file = CXFTX2File::Open(block);
    ASSERT_NE(file, nullptr);
    ASSERT_LT(canvas.image, file->GetImageCount());
    ASSERT_EQ(file->GetD3DFormat(canvas.image), static_cast<DWORD>(D3DFMT_A8R8G8B8));
    const TexelContrast contrast = MeasureTopLevel(*file, canvas.image);
    // A seam or a hem may step by a few per cent; no texel stands out as a
    // dot (rounding of the shades aside).
    EXPECT_LE(contrast.step, 24);
    EXPECT_LE(contrast.checker, 1.0);
  }
}

bool LoadTables(const datagen::Bytes& bytes, CModelDataTables& out) {
  CWinMemFile mem(bytes.data(), static_cast<DWORD>(bytes.size()));
  CDataBlock chain;
  if (!ReadModelData(mem, chain)) return false;
  CDataBlock index = chain.GetNext();
  CDataBlock vertex = index.GetNext();
  return out.Parse(chain, index, vertex);
}

// Every sail model (both sets, all three states of every sail) and the
// simplified ships' canvas: each textured material filters linearly (min
// and mag filter, bits 8-11) between linearly filtered mip levels (bits
// 12-15).
TEST(ShipSails, SailModelsSampleTheirCanvasWithLinearMipFiltering) {
  const datagen::ShipTableDef table = datagen::DemoShipTable();
  const std::vector<datagen::ShipResource> resources = datagen::DemoShipResources();
  std::vector<std::pair<std::string, WORD>> models;
  for (const datagen::SailDataDef& sail : table.sails)
    for (WORD model : sail.models) models.push_back({"sail " + std::to_string(sail.number), model});
  for (const auto& record : table.records)
    for (int rig = 0; rig < 2; ++rig)
      models.push_back({"simplified ship " + std::to_string(record[0]), record[22 + rig]});
  ASSERT_FALSE(models.empty());
  for (const auto& [name, id] : models) {
    SCOPED_TRACE(name + ", model " + std::to_string(id));
    const datagen::Bytes* bytes = Find(resources, kShipModelBase + id);
    ASSERT_NE(bytes, nullptr);
    CModelDataTables tables;
    ASSERT_TRUE(LoadTables(*bytes, tables));
    int textured = 0;
    for (const SModelMaterial& material : tables.GetMaterials()) {
      if (!material.IsTextured()) continue;
      ++textured;
      EXPECT_EQ(material.flags >> 8 & 0xF, static_cast<DWORD>(D3DTEXF_LINEAR)) << "image " << material.image;
      EXPECT_EQ(material.flags >> 12 & 0xF, static_cast<DWORD>(D3DTEXF_LINEAR)) << "image " << material.image;
    }
    EXPECT_GT(textured, 0);
  }
}

}  // namespace

}  // namespace ship_sail_tests
