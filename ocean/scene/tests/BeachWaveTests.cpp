// The beach waves over a made-up shore: how many waves a span gets, the
// waves' alphas by age, spawning and ageing, strips that leave the
// neighbourhood, the quad cap, the setting that stops them, and the vertex
// buffer on a recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "core/DataBlock.h"
#include "ocean/scene/BeachWave.h"
#include "render/XFTX2File.h"
#include "render/tests/TestDevice.h"
#include "tools/datagen/BeachWaveWriter.h"

namespace {

// Cells are the addresses of `cellTags`, segments those of `segmentTags`;
// each segment has its spans.
class FakeShore : public IShoreSource {
 public:
  void GetCells(std::vector<const void*>* cells) override {
    cells->clear();
    for (int c : cellsShown) cells->push_back(&cellTags[c]);
  }
  void GetSegments(const void* cell, const D3DXVECTOR4&, float range, std::vector<const void*>* segments) override {
    lastRange = range;
    segments->clear();
    for (const auto& [segment, owner] : segmentCell)
      if (&cellTags[owner] == cell && shown[segment]) segments->push_back(&segmentTags[segment]);
  }
  void GetSpans(const void*, const void* segment, float waterHeight, std::vector<SLODSegment>* spans) override {
    lastWaterHeight = waterHeight;
    spans->clear();
    for (int s = 0; s < kSegments; ++s)
      if (segment == &segmentTags[s]) *spans = spanLists[s];
  }

  static constexpr int kSegments = 8;
  int cellTags[2] = {};
  int segmentTags[kSegments] = {};
  std::vector<int> cellsShown{0};
  std::map<int, int> segmentCell;  // segment -> cell
  bool shown[kSegments] = {};
  std::vector<SLODSegment> spanLists[kSegments];
  float lastRange = 0.0f;
  float lastWaterHeight = 0.0f;

  void AddSegment(int segment, int cell, std::vector<SLODSegment> spans) {
    segmentCell[segment] = cell;
    shown[segment] = true;
    spanLists[segment] = std::move(spans);
  }
};

SLODSegment Span(float length, float angle = 0.0f) {
  return SLODSegment{D3DXVECTOR3(100.0f, 0.0f, 200.0f),
                     D3DXVECTOR3(100.0f + length * std::cos(angle), 0.0f, 200.0f + length * std::sin(angle))};
}

size_t WaveCount(const CBeachWave& waves) {
  size_t n = 0;
  for (const CBeachWave::SStrip& strip : waves.GetStrips()) n += strip.waves.size();
  return n;
}

class BeachWaveTest : public rtest::DeviceFixture {
 protected:
  void SetUp() override {
    rtest::DeviceFixture::SetUp();
    std::srand(7);
    ASSERT_TRUE(waves.OnResetDevice(&device)) << "the vertex buffer";
  }
  void TearDown() override {
    waves.ReleaseDeviceObjects(&device);
    rtest::DeviceFixture::TearDown();
  }
  const D3DXVECTOR4 eye{0.0f, 500.0f, 0.0f, 1.0f};
  CBeachWave waves;
  FakeShore shore;
};

// Up to 2400 units, and up to a count of two pieces, one wave; longer
// spans are cut into equal pieces of about 2400, at most as many as the
// buffer holds quads (a span of a very wide patch, an endless one).
TEST(BeachWaveSpans, ASpanGetsOneWavePerPieceFromThreePiecesOn) {
  const struct {
    float length;
    int waves;
  } cases[] = {{100.0f, 1},
               {2400.0f, 1},
               {3500.0f, 1},
               {5000.0f, 1},
               {5999.0f, 1},
               {6000.0f, 3},
               {7200.0f, 3},
               {9700.0f, 4},
               {std::nanf(""), 1},
               {2397600.0f, CBeachWave::kCapacity - 1},
               {2400000.0f, CBeachWave::kCapacity},
               {3.0e6f, CBeachWave::kCapacity},
               {1.0e13f, CBeachWave::kCapacity},
               {std::numeric_limits<float>::max(), CBeachWave::kCapacity},
               {std::numeric_limits<float>::infinity(), CBeachWave::kCapacity}};
  for (const auto& c : cases) EXPECT_EQ(CBeachWave::WaveCountForSpan(c.length), c.waves) << c.length;
}

TEST(BeachWaveSpans, TheAlphasFollowTheWavesAge) {
  const struct {
    float phase, nearAlpha, farAlpha;
  } cases[] = {
      {0.0f, 0.0f, 0.0f}, {0.25f, 0.75f, 0.0f}, {0.5f, 1.0f, 0.0f}, {0.75f, 1.0f - 0.0625f, 1.0f}, {1.0f, 0.0f, 0.0f}};
  for (const auto& c : cases) {
    float a = -1.0f, b = -1.0f;
    CBeachWave::QuadAlphas(c.phase, &a, &b);
    EXPECT_NEAR(a, c.nearAlpha, 1e-6f) << c.phase;
    EXPECT_NEAR(b, c.farAlpha, 1e-6f) << c.phase;
  }
}

// A wave lies across its span: pushed 1200 units off it, as wide as twice
// the span up to 3600, with the texture half it shows; its quad carries the
// alphas on its near and far edges.
TEST(BeachWaveSpans, AWaveAndItsQuad) {
  std::srand(3);
  CBeachWave::SWave wave;
  ASSERT_TRUE(CBeachWave::MakeWave(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1000, 50, 0), 0, &wave));
  EXPECT_FLOAT_EQ(wave.pushX, 0.0f);
  EXPECT_FLOAT_EQ(wave.pushZ, 1200.0f);
  EXPECT_FLOAT_EQ(wave.extentX, 2000.0f);
  EXPECT_FLOAT_EQ(wave.extentZ, 0.0f);
  EXPECT_FLOAT_EQ(wave.phase, 0.0f);
  EXPECT_TRUE(wave.half == 0 || wave.half == 1);
  // The start lies within the random offsets around the midpoint.
  EXPECT_GE(wave.startZ, 0.0f);
  EXPECT_LE(wave.startZ, 1200.0f * 0.6f + 1e-3f);
  EXPECT_GE(wave.startX, 500.0f - 1000.0f - 0.3f * 2000.0f - 1e-3f);
  EXPECT_LE(wave.startX, 500.0f - 1000.0f + 0.3f * 2000.0f + 1e-3f);

  CBeachWave::SWave longWave;
  ASSERT_TRUE(CBeachWave::MakeWave(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 5000), 0, &longWave));
  EXPECT_FLOAT_EQ(longWave.extentZ, 3600.0f) << "at most 3600 wide";
  EXPECT_FLOAT_EQ(longWave.pushX, -1200.0f);

  // No horizontal length: no direction along the shore, no wave.
  CBeachWave::SWave none;
  EXPECT_FALSE(CBeachWave::MakeWave(D3DXVECTOR3(5, 0, 5), D3DXVECTOR3(5, 900, 5), 1, &none));

  CBeachWave::SVertex v[6];
  wave.phase = 0.0f;
  EXPECT_FALSE(CBeachWave::MakeQuad(wave, v)) << "no alpha at birth";
  wave.phase = 0.75f;
  wave.half = 1;
  ASSERT_TRUE(CBeachWave::MakeQuad(wave, v));
  EXPECT_EQ(v[0].color >> 24, static_cast<D3DCOLOR>(0.9375f * 255.0f)) << "near edge";
  EXPECT_EQ(v[1].color >> 24, 255u) << "far edge at phase 0.75";
  EXPECT_EQ(v[0].color & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_FLOAT_EQ(v[0].u, 1.0f);
  EXPECT_FLOAT_EQ(v[2].u, 0.0f);
  EXPECT_FLOAT_EQ(v[0].v, 0.5f) << "half 1, near side";
  EXPECT_FLOAT_EQ(v[1].v, 0.0f) << "half 1, push side";
  // The far corner is the near one pushed across the shore.
  EXPECT_FLOAT_EQ(v[1].z - v[0].z, 1200.0f);
  EXPECT_FLOAT_EQ(v[5].x - v[0].x, 2000.0f);
  // Travel: at phase 0.75 the wave has pulled back to cos(0.9 pi) x 0.6 + 0.4 of its push.
  const float e = std::cos(0.75f * 1.2f * 3.14159265f) * 0.6f + 0.4f;
  EXPECT_NEAR(v[0].z, wave.startZ + e * 1200.0f, 1e-2f);
  for (const CBeachWave::SVertex& corner : v) EXPECT_FLOAT_EQ(corner.y, 0.0f);
}

TEST_F(BeachWaveTest, NewStripsSpawnTheirWavesAndTheBufferTakesOneQuadEach) {
  shore.AddSegment(0, 0, {Span(2400.0f), Span(5000.0f, 1.0f)});
  shore.AddSegment(1, 0, {Span(7200.0f, 2.0f)});
  d3d->ClearCalls();
  waves.Build(eye, &shore, 35.0f, TRUE);
  ASSERT_EQ(waves.GetStrips().size(), 2u);
  EXPECT_EQ(waves.GetStrips()[0].waves.size(), 2u) << "2400 and 5000: one each";
  EXPECT_EQ(waves.GetStrips()[1].waves.size(), 3u) << "7200: three";
  EXPECT_FLOAT_EQ(shore.lastRange, CBeachWave::kGatherRange);
  EXPECT_FLOAT_EQ(shore.lastWaterHeight, 35.0f);
  int drawable = 0;
  for (const CBeachWave::SStrip& strip : waves.GetStrips())
    for (const CBeachWave::SWave& wave : strip.waves) {
      float a = 0.0f, b = 0.0f;
      CBeachWave::QuadAlphas(wave.phase, &a, &b);
      drawable += a != 0.0f;
    }
  EXPECT_EQ(waves.GetQuadCount(), drawable);
  EXPECT_EQ(rtest::Count(d3d, "VertexBuffer.Lock(0, 0, 8192)"), 1u) << "locked with discard";
  EXPECT_EQ(rtest::Count(d3d, "VertexBuffer.Unlock()"), 1u);
}

TEST_F(BeachWaveTest, WavesAgeAndNewOnesComeEveryTwoSeconds) {
  shore.AddSegment(0, 0, {Span(2400.0f)});
  waves.Build(eye, &shore, 0.0f, TRUE);
  ASSERT_EQ(WaveCount(waves), 1u);
  const float born = waves.GetStrips()[0].waves[0].phase;
  waves.Update(1.0f);
  waves.Build(eye, &shore, 0.0f, TRUE);
  EXPECT_FLOAT_EQ(waves.GetAccumulatedTime(), 0.0f);
  if (born + 0.2f < 1.0f) {
    ASSERT_EQ(WaveCount(waves), 1u) << "not yet two seconds";
    EXPECT_FLOAT_EQ(waves.GetStrips()[0].waves[0].phase, born + 0.2f);
  }
  waves.Update(1.0f);
  waves.Build(eye, &shore, 0.0f, TRUE);
  // Two seconds: a new wave with phase 0 (the old one may have aged out).
  const std::vector<CBeachWave::SWave>& list = waves.GetStrips()[0].waves;
  ASSERT_FALSE(list.empty());
  EXPECT_FLOAT_EQ(list.back().phase, 0.0f);
  EXPECT_FLOAT_EQ(waves.GetStrips()[0].spawnTimer, 0.0f);
  // Five seconds more: every wave reached phase 1 and is gone before it is
  // drawn (the new one of this build is at phase 0 and not drawn either).
  waves.Update(5.0f);
  waves.Build(eye, &shore, 0.0f, TRUE);
  for (const CBeachWave::SWave& wave : waves.GetStrips()[0].waves) EXPECT_FLOAT_EQ(wave.phase, 0.0f);
  EXPECT_EQ(waves.GetQuadCount(), 0);
}

TEST_F(BeachWaveTest, StripsGoWithTheirSegmentsAndCells) {
  shore.AddSegment(0, 0, {Span(2400.0f)});
  shore.AddSegment(1, 1, {Span(2400.0f)});
  shore.cellsShown = {0, 1};
  waves.Build(eye, &shore, 0.0f, TRUE);
  ASSERT_EQ(waves.GetStrips().size(), 2u);
  shore.shown[0] = false;  // out of range
  waves.Build(eye, &shore, 0.0f, TRUE);
  ASSERT_EQ(waves.GetStrips().size(), 1u);
  EXPECT_EQ(waves.GetStrips()[0].segment, &shore.segmentTags[1]);
  shore.cellsShown = {0};  // the cell is no longer visible
  waves.Build(eye, &shore, 0.0f, TRUE);
  EXPECT_TRUE(waves.GetStrips().empty());
  // Back in range: a new strip with new waves.
  shore.shown[0] = true;
  waves.Build(eye, &shore, 0.0f, TRUE);
  ASSERT_EQ(waves.GetStrips().size(), 1u);
  EXPECT_EQ(waves.GetStrips()[0].waves.size(), 1u);
}

TEST_F(BeachWaveTest, AtMostAThousandQuadsAreWritten) {
  std::vector<SLODSegment> spans;
  for (int i = 0; i < 1200; ++i) spans.push_back(Span(2000.0f, 0.001f * static_cast<float>(i)));
  shore.AddSegment(0, 0, spans);
  waves.Build(eye, &shore, 0.0f, TRUE);
  EXPECT_EQ(WaveCount(waves), 1200u);
  EXPECT_EQ(waves.GetQuadCount(), CBeachWave::kCapacity);
}

// A span across a very wide patch is longer than a float holds: it is cut
// into as many pieces as the buffer holds quads, each with its wave, and
// pieces still too long for a direction get none.
TEST_F(BeachWaveTest, AnEndlessSpanIsCutIntoAThousandPieces) {
  const struct {
    float length;
    size_t waves;
  } cases[] = {{1.0e21f, static_cast<size_t>(CBeachWave::kCapacity)}, {3.0e38f, 0}};
  for (const auto& c : cases) {
    CBeachWave fresh;
    ASSERT_TRUE(fresh.OnResetDevice(&device));
    shore.AddSegment(0, 0, {Span(c.length)});
    fresh.Build(eye, &shore, 0.0f, TRUE);
    EXPECT_EQ(WaveCount(fresh), c.waves) << c.length;
    fresh.ReleaseDeviceObjects(&device);
  }
}

TEST_F(BeachWaveTest, TheSettingOffOrNoShoreBuildsNothing) {
  shore.AddSegment(0, 0, {Span(2400.0f)});
  waves.Build(eye, &shore, 0.0f, TRUE);
  waves.Strips()[0].waves[0].phase = 0.5f;
  waves.Build(eye, &shore, 0.0f, TRUE);
  ASSERT_EQ(waves.GetQuadCount(), 1);
  d3d->ClearCalls();
  waves.Build(eye, &shore, 0.0f, FALSE);
  EXPECT_EQ(waves.GetQuadCount(), 0) << "\"ocean_wave\" 0";
  EXPECT_EQ(rtest::Count(d3d, "VertexBuffer.Lock(0, 0, 8192)"), 0u);
  EXPECT_EQ(WaveCount(waves), 1u) << "the waves stay";
  waves.Build(eye, nullptr, 0.0f, TRUE);
  EXPECT_EQ(waves.GetQuadCount(), 0);
  // Without the texture nothing is drawn.
  waves.Build(eye, &shore, 0.0f, TRUE);
  d3d->ClearCalls();
  waves.Render(&device);
  EXPECT_TRUE(d3d->CallsOf("DrawPrimitive").empty());
  // A lost device drops the buffer: nothing is built until the reset.
  waves.OnLostDevice(&device);
  EXPECT_FALSE(waves.HasBuffer());
  waves.Build(eye, &shore, 0.0f, TRUE);
  EXPECT_EQ(waves.GetQuadCount(), 0);
  EXPECT_TRUE(waves.OnResetDevice(&device));
  EXPECT_TRUE(waves.HasBuffer());
}

// The demo data set's surf texture: two white wave images stacked in v,
// each with its foam dense at its front edge (the quad's near side: the
// bottom rows of each half) and thin towards its back.
TEST(BeachWaveTexture, TwoSurfImagesStackedInV) {
  const datagen::Bytes bytes = datagen::BuildBeachWaveTexture();
  ASSERT_FALSE(bytes.empty());
  CDataBlock block;
  ASSERT_TRUE(block.Allocate(static_cast<DWORD>(bytes.size())));
  std::memcpy(block.GetData(), bytes.data(), bytes.size());
  auto file = CXFTX2File::Open(block);
  ASSERT_NE(file, nullptr);
  const int w = datagen::kBeachWaveTextureWidth, h = datagen::kBeachWaveTextureHeight;
  ASSERT_EQ(file->GetWidth(0, 0), static_cast<DWORD>(w));
  ASSERT_EQ(file->GetHeight(0, 0), static_cast<DWORD>(h));
  const BYTE* pixels = file->GetLevelData(0, 0, 0);
  auto rowAlpha = [&](int y) {
    long sum = 0;
    for (int x = 0; x < w; ++x) {
      const BYTE* p = pixels + (static_cast<std::size_t>(y) * w + x) * 4;
      EXPECT_EQ(p[0] & p[1] & p[2], 255) << "white at " << x << ", " << y;
      sum += p[3];
    }
    return static_cast<double>(sum) / w;
  };
  for (int half = 0; half < 2; ++half) {
    SCOPED_TRACE(half);
    const int top = half * h / 2, bottom = top + h / 2 - 1;
    EXPECT_LT(rowAlpha(top), 8.0) << "the back of the wave is clear";
    EXPECT_GT(rowAlpha(bottom), 100.0) << "its front is foam";
    EXPECT_LT(rowAlpha(top + h / 8), rowAlpha(bottom - h / 8));
  }
  // The two images differ.
  EXPECT_NE(std::memcmp(pixels + (h / 2 - 8) * w * 4, pixels + (h - 8) * w * 4, static_cast<std::size_t>(w) * 4), 0);
}

}  // namespace
