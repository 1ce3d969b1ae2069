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

// The textures of the data set drawn with linear mip filtering, each with
// the largest difference of a level's mean from the top level's: the
// ocean's normal map (data file 24, the ocean passes' wave stage), whose
// levels are 2 x 2 means (rounding only), and the sky's cloud layer (file
// 34), whose smaller levels are drawn at their own sizes.
TEST(MipChains, MipSampledTexturesHaveEveryLevel) {
  struct Case {
    const char* name;
    std::function<datagen::Bytes()> build;
    double meanTolerance;
  } cases[] = {
      {"ocean normal map", [] { return datagen::BuildOceanDataTexture(); }, 2.0},
      {"cloud layer", [] { return datagen::DemoCloudLayerTexture(); }, 24.0},
  };
  for (const Case& c : cases) ExpectFullChains(c.name, c.build(), c.meanTolerance);
}

// Each level of the ocean's normal map is the 2 x 2 mean of the one above
// it, in every channel of every frame; its smallest level is the frame's
// mean normal, near straight up.
TEST(MipChains, TheOceanNormalMapsLevelsAreMeansOfTheLevelAbove) {
  const datagen::Bytes bytes = datagen::BuildOceanDataTexture();
  CDataBlock block;
  ASSERT_TRUE(block.Allocate(static_cast<DWORD>(bytes.size())));
  std::memcpy(block.GetData(), bytes.data(), bytes.size());
  auto file = CXFTX2File::Open(block);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->GetFrameCount(0), static_cast<DWORD>(kOceanDataFrames));
  int mismatches = 0;
  for (DWORD frame = 0; frame < static_cast<DWORD>(kOceanDataFrames); ++frame) {
    for (DWORD level = 1; level < file->GetLevelCount(0); ++level) {
      const BYTE* above = file->GetLevelData(0, level - 1, frame);
      const BYTE* here = file->GetLevelData(0, level, frame);
      ASSERT_NE(here, nullptr);
      const int size = static_cast<int>(file->GetWidth(0, level - 1)), half = size / 2;
      for (int y = 0; y < half; ++y)
        for (int x = 0; x < half; ++x)
          for (int c = 0; c < 4; ++c) {
            int sum = 0;
            for (int dy = 0; dy < 2; ++dy)
              for (int dx = 0; dx < 2; ++dx) sum += above[((2 * y + dy) * size + 2 * x + dx) * 4 + c];
            mismatches += std::abs(here[(y * half + x) * 4 + c] * 4 - sum) > 2;
          }
    }
  }
  EXPECT_EQ(mismatches, 0);
  const BYTE* last = file->GetLevelData(0, file->GetLevelCount(0) - 1, 0);
  ASSERT_NE(last, nullptr);
  EXPECT_GT(last[0], 200);  // B holds n.y
}

}  // namespace

}  // namespace mip_chain_tests
