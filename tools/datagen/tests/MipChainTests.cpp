// The demo data set's textures that the renderers sample with mip filtering
// carry their full mip chains: without the smaller levels a distant pixel
// reads one texel of many and the surface turns to noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/DataBlock.h"
#include "ocean/OceanDataFormat.h"
#include "render/XFTX2File.h"
#include "tools/datagen/CloudWriter.h"
#include "tools/datagen/OceanDataWriter.h"
#include "tools/datagen/ShipModelWriter.h"
#include "tools/datagen/ShipTableWriter.h"
#include "tools/datagen/SkyPackWriter.h"

namespace mip_chain_tests {

namespace {

// Levels of the full chain of a width x height image down to 1 x 1.
DWORD FullChain(DWORD width, DWORD height) {
  DWORD levels = 1;
  while ((std::max(width, height) >> levels) >= 1) ++levels;
  return levels;
}

// The mean of each of the four channels of an A8R8G8B8 level.
std::vector<double> ChannelMeans(const BYTE* data, DWORD texels) {
  std::vector<double> mean(4, 0.0);
  for (DWORD i = 0; i < texels; ++i)
    for (int c = 0; c < 4; ++c) mean[c] += data[i * 4 + c];
  for (double& m : mean) m /= texels;
  return mean;
}

// Every image and frame of an XFTX file has every level of its chain, each
// of the halved size, and each level shows the same picture on average as
// the top level (a filtered copy, not an empty or unrelated one).
void ExpectFullChains(const std::string& name, const datagen::Bytes& bytes, double meanTolerance) {
  SCOPED_TRACE(name);
  ASSERT_FALSE(bytes.empty());
  CDataBlock block;
  ASSERT_TRUE(block.Allocate(static_cast<DWORD>(bytes.size())));
  std::memcpy(block.GetData(), bytes.data(), bytes.size());
  auto file = CXFTX2File::Open(block);
  ASSERT_NE(file, nullptr);
  ASSERT_GT(file->GetImageCount(), 0u);
  for (DWORD image = 0; image < file->GetImageCount(); ++image) {
    const DWORD width = file->GetWidth(image, 0), height = file->GetHeight(image, 0);
    ASSERT_EQ(file->GetD3DFormat(image), static_cast<DWORD>(D3DFMT_A8R8G8B8)) << "image " << image;
    ASSERT_EQ(file->GetLevelCount(image), FullChain(width, height))
        << "image " << image << ", " << width << " x " << height;
    const DWORD frames = std::max<DWORD>(file->GetFrameCount(image), 1);
    for (DWORD frame = 0; frame < frames; ++frame) {
      const std::vector<double> top = ChannelMeans(file->GetLevelData(image, 0, frame), width * height);
      for (DWORD level = 1; level < file->GetLevelCount(image); ++level) {
        SCOPED_TRACE("image " + std::to_string(image) + " frame " + std::to_string(frame) + " level " +
                     std::to_string(level));
        const DWORD w = file->GetWidth(image, level), h = file->GetHeight(image, level);
        EXPECT_EQ(w, std::max<DWORD>(width >> level, 1));
        EXPECT_EQ(h, std::max<DWORD>(height >> level, 1));
        const BYTE* data = file->GetLevelData(image, level, frame);
        ASSERT_NE(data, nullptr);
        const std::vector<double> mean = ChannelMeans(data, w * h);
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(mean[c], top[c], meanTolerance) << "channel " << c;
      }
    }
  }
}

// Each level of every image and frame is the 2 x 2 mean of the one above it
// (rounding only), in every channel: the small levels average the picture
// rather than sample a few of its texels.
void ExpectLevelsAreMeans(const std::string& name, const datagen::Bytes& bytes) {
  SCOPED_TRACE(name);
  CDataBlock block;
  ASSERT_TRUE(block.Allocate(static_cast<DWORD>(bytes.size())));
  std::memcpy(block.GetData(), bytes.data(), bytes.size());
  auto file = CXFTX2File::Open(block);
  ASSERT_NE(file, nullptr);
  for (DWORD image = 0; image < file->GetImageCount(); ++image) {
    const DWORD frames = std::max<DWORD>(file->GetFrameCount(image), 1);
    int mismatches = 0;
    for (DWORD frame = 0; frame < frames; ++frame) {
      for (DWORD level = 1; level < file->GetLevelCount(image); ++level) {
        const BYTE* above = file->GetLevelData(image, level - 1, frame);
        const BYTE* here = file->GetLevelData(image, level, frame);
        ASSERT_NE(above, nullptr);
        ASSERT_NE(here, nullptr);
        const int width = static_cast<int>(file->GetWidth(image, level - 1));
        const int height = static_cast<int>(file->GetHeight(image, level - 1));
        const int sx = width > 1 ? 2 : 1, sy = height > 1 ? 2 : 1;
        const int w = width / sx, h = height / sy;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
              int sum = 0;
              for (int dy = 0; dy < sy; ++dy)
                for (int dx = 0; dx < sx; ++dx) sum += above[((sy * y + dy) * width + sx * x + dx) * 4 + c];
              mismatches += std::abs(here[(y * w + x) * 4 + c] * sx * sy - sum) > sx * sy / 2;
            }
      }
    }
    EXPECT_EQ(mismatches, 0) << "image " << image;
  }
}

// The demo ships' texture `id` (resource 0x3010000 + id of the ship pack).
datagen::Bytes DemoShipTexture(WORD id) {
  for (datagen::ShipResource& resource : datagen::DemoShipResources())
    if (resource.id == 0x3010000u + id) return std::move(resource.content);
  return {};
}

// The textures of the data set drawn with linear mip filtering: the ocean's
// normal map (data file 24, the ocean passes' wave stage), the suns, the
// moon's disc and normal map and the halo (file 32), the cloud sheets of
// the sea and the town (file 33) and of the town's horizon (file 37), the
// sky's cloud layer (file 34), the snow flake (35), the rain ripples (38)
// and the ships' sail images (the sail colours, emblems, third sails and
// the shared sail set of the ship pack).
struct MipSampledTexture {
  const char* name;
  std::function<datagen::Bytes()> build;
};

const MipSampledTexture kMipSampledTextures[] = {
    {"ocean normal map", [] { return datagen::BuildOceanDataTexture(); }},
    {"sun", [] { return datagen::DemoSunTexture(0); }},
    {"dusk sun", [] { return datagen::DemoSunTexture(1); }},
    {"moon disc", [] { return datagen::DemoMoonDiscTexture(); }},
    {"moon normal map", [] { return datagen::DemoMoonNormalTexture(); }},
    {"halo", [] { return datagen::DemoHaloTexture(); }},
    {"sea cloud sheet", [] { return datagen::DemoCloudSheetTexture(128, 2, 2, 3, false); }},
    {"town cloud sheet", [] { return datagen::DemoCloudSheetTexture(128, 2, 2, 7, false); }},
    {"horizon cloud sheet", [] { return datagen::DemoCloudSheetTexture(128, 2, 2, 19, true); }},
    {"cloud layer", [] { return datagen::DemoCloudLayerTexture(); }},
    {"snow flake", [] { return datagen::DemoSnowFlakeTexture(); }},
    {"rain ripples", [] { return datagen::DemoRippleTexture(); }},
    {"sail colour 0", [] { return DemoShipTexture(datagen::DemoShipTable().sailColourTextures.at(0)); }},
    {"sail colour 2", [] { return DemoShipTexture(datagen::DemoShipTable().sailColourTextures.at(2)); }},
    {"sail emblem", [] { return DemoShipTexture(datagen::DemoShipTable().emblemTextures.at(1)); }},
    {"third sail", [] { return DemoShipTexture(datagen::DemoShipTable().thirdSailTextures.at(0)); }},
    {"shared sail set", [] { return DemoShipTexture(datagen::DemoShipTable().sailTextureSet); }},
};

// Every level is there, and each shows the top level's picture on average
// (within the rounding of the halvings).
TEST(MipChains, MipSampledTexturesHaveEveryLevel) {
  for (const MipSampledTexture& t : kMipSampledTextures) ExpectFullChains(t.name, t.build(), 2.0);
}

TEST(MipChains, EachLevelIsTheMeanOfTheLevelAbove) {
  for (const MipSampledTexture& t : kMipSampledTextures) ExpectLevelsAreMeans(t.name, t.build());
}

// The smallest level of the ocean's normal map is the frame's mean normal,
// near straight up, in every frame.
TEST(MipChains, TheOceanNormalMapsSmallestLevelIsNearStraightUp) {
  const datagen::Bytes bytes = datagen::BuildOceanDataTexture();
  CDataBlock block;
  ASSERT_TRUE(block.Allocate(static_cast<DWORD>(bytes.size())));
  std::memcpy(block.GetData(), bytes.data(), bytes.size());
  auto file = CXFTX2File::Open(block);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->GetFrameCount(0), static_cast<DWORD>(kOceanDataFrames));
  for (DWORD frame = 0; frame < static_cast<DWORD>(kOceanDataFrames); ++frame) {
    const BYTE* last = file->GetLevelData(0, file->GetLevelCount(0) - 1, frame);
    ASSERT_NE(last, nullptr);
    EXPECT_GT(last[0], 200) << "frame " << frame;  // B holds n.y
  }
}

}  // namespace

}  // namespace mip_chain_tests
