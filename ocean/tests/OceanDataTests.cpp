#include <gtest/gtest.h>

#include <cstring>

#include "core/DataBlock.h"
#include "ocean/OceanDataFormat.h"
#include "render/XFTX2File.h"
#include "tools/datagen/OceanDataWriter.h"

namespace {

struct Texel {
  int r, g, b, a;
};

Texel At(const CXFTX2File& file, DWORD frame, int x, int y) {
  const BYTE* p = file.GetLevelData(0, 0, frame) + (static_cast<std::size_t>(y) * kOceanDataSize + x) * 4;
  return {p[2], p[1], p[0], p[3]};  // stored B, G, R, A
}

// The demo set's normal map: a well-formed image of the agreed size whose
// texels are unit normals pointing up, that changes from frame to frame and
// wraps without a seam.
TEST(OceanDataTest, GeneratedNormalMapIsReadableAndTileable) {
  const datagen::Bytes bytes = datagen::BuildOceanDataTexture();
  ASSERT_FALSE(bytes.empty());
  CDataBlock block;
  ASSERT_TRUE(block.Allocate(static_cast<DWORD>(bytes.size())));
  std::memcpy(block.GetData(), bytes.data(), bytes.size());
  auto file = CXFTX2File::Open(block);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->GetFrameCount(0), static_cast<DWORD>(kOceanDataFrames));
  ASSERT_EQ(file->GetWidth(0, 0), static_cast<DWORD>(kOceanDataSize));
  ASSERT_EQ(file->GetHeight(0, 0), static_cast<DWORD>(kOceanDataSize));

  int crests = 0, changed = 0;
  double worstSeam = 0, meanStep = 0;
  for (DWORD f = 0; f < static_cast<DWORD>(kOceanDataFrames); ++f) {
    for (int y = 0; y < kOceanDataSize; ++y) {
      for (int x = 0; x < kOceanDataSize; ++x) {
        const Texel t = At(*file, f, x, y);
        const double nx = t.r / 127.5 - 1, nz = t.g / 127.5 - 1, ny = t.b / 127.5 - 1;
        ASSERT_NEAR(nx * nx + ny * ny + nz * nz, 1.0, 0.03);
        ASSERT_GT(ny, 0.5);
        crests += t.a > 128;
        if (f > 0) changed += t.r != At(*file, f - 1, x, y).r;
        // Neighbour differences inside the map against those across its
        // wrap-around edge.
        const Texel right = At(*file, f, (x + 1) % kOceanDataSize, y);
        const double step = std::abs(right.r - t.r);
        if (x == kOceanDataSize - 1)
          worstSeam = std::max(worstSeam, step);
        else
          meanStep += step;
      }
    }
  }
  meanStep /= static_cast<double>(kOceanDataFrames) * kOceanDataSize * (kOceanDataSize - 1);
  EXPECT_GT(crests, 0);
  EXPECT_GT(changed, kOceanDataSize * kOceanDataSize);
  // The wrap is no rougher than the roughest step inside a frame.
  double worstInside = 0;
  for (int y = 0; y < kOceanDataSize; ++y)
    for (int x = 0; x + 1 < kOceanDataSize; ++x)
      worstInside = std::max<double>(worstInside, std::abs(At(*file, 0, x + 1, y).r - At(*file, 0, x, y).r));
  EXPECT_LE(worstSeam, worstInside + 1);
  EXPECT_GT(meanStep, 0.5);
}

}  // namespace
