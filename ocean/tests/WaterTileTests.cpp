#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <tuple>
#include <vector>

#include "ocean/ChoppyWaterTile.h"
#include "ocean/StatisticalWaterTile.h"
#include "platform/win32/Win32.h"

namespace {

constexpr int kN = 64;
const D3DXVECTOR4 kWind(12.0f, 0.0f, 5.0f, 0.0f);

// A 64 x 64 tile of 2000 x 2000 units with a reproducible spectrum. The
// amplitude keeps the waves gentle enough that a choppy surface does not
// fold over itself.
void InitTile(CStatisticalWaterTile& tile, float choppiness = -1.0f, float amplitude = 2e-6f) {
  if (auto* choppy = dynamic_cast<CChoppyWaterTile*>(&tile))
    ASSERT_TRUE(choppy->InitChoppy(kN, kN, 2000.0f, 0.0f, 2000.0f, 0.0f, kWind, 9.81f, amplitude, 1.0f, choppiness));
  else
    ASSERT_TRUE(tile.Init(kN, kN, 2000.0f, 0.0f, 2000.0f, 0.0f, kWind, 9.81f, amplitude, 1.0f));
  srand(1);
  tile.Randomize();
}

// Every level combination's strip: its triangles in grid coordinates.
struct Strip {
  std::vector<WORD> indices;
};

Strip StripOf(const CStatisticalWaterTile& tile, int a, int b, int c) {
  const SWaterTileDraw& draw = tile.GetDraw(a, b, c);
  Strip s;
  s.indices.assign(tile.GetIndices().begin() + draw.startIndex, tile.GetIndices().begin() + draw.endIndex);
  return s;
}

TEST(WaterTileTest, StripLengthsPerLevelCombination) {
  CStatisticalWaterTile tile;
  InitTile(tile);
  // (a, b, c) in order (0,0,0), (0,0,1), ... (2,2,2).
  const int expected[27] = {8446, 8445, 8445, 8449, 8445, 8445, 8449, 8445, 8445, 2303, 2241, 2237, 2237, 2174,
                            2173, 2236, 2177, 2173, 767,  703,  673,  703,  639,  609,  669,  605,  574};
  UINT next = 0;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(testing::Message() << "levels " << a << b << c);
        const SWaterTileDraw& draw = tile.GetDraw(a, b, c);
        EXPECT_EQ(draw.startIndex, next);
        EXPECT_EQ(draw.endIndex - draw.startIndex, static_cast<UINT>(expected[(a * 3 + b) * 3 + c]));
        EXPECT_EQ(draw.primitiveCount, draw.endIndex - draw.startIndex - 2);
        EXPECT_EQ(draw.vertexCount, static_cast<UINT>((kN + 1) * (kN + 1)));
        next = draw.endIndex;
      }
  EXPECT_EQ(next, tile.GetIndices().size());
  for (WORD index : tile.GetIndices()) ASSERT_LT(index, (kN + 1) * (kN + 1));
}

// The strips cover the tile exactly once (the areas of their real
// triangles add up to the tile, none repeats), and the vertices on the +x and
// +z edges are exactly those the neighbour's own level uses on its first
// column and row, so no vertex lies inside a neighbour's edge.
TEST(WaterTileTest, StripsCoverTheTileOnceWithoutTJunctions) {
  CStatisticalWaterTile tile;
  InitTile(tile);
  auto rowOf = [](int v) { return v / (kN + 1); };
  auto colOf = [](int v) { return v % (kN + 1); };
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(testing::Message() << "levels " << a << b << c);
        const Strip s = StripOf(tile, a, b, c);
        double area = 0;
        std::set<std::tuple<int, int, int>> seen;
        for (std::size_t i = 0; i + 2 < s.indices.size(); ++i) {
          const int v0 = s.indices[i], v1 = s.indices[i + 1], v2 = s.indices[i + 2];
          const double twice = std::fabs(static_cast<double>(colOf(v1) - colOf(v0)) * (rowOf(v2) - rowOf(v0)) -
                                         static_cast<double>(colOf(v2) - colOf(v0)) * (rowOf(v1) - rowOf(v0)));
          if (twice == 0) continue;
          int sorted[3] = {v0, v1, v2};
          std::sort(sorted, sorted + 3);
          EXPECT_TRUE(seen.insert({sorted[0], sorted[1], sorted[2]}).second) << "a triangle is drawn twice";
          area += twice / 2;
        }
        EXPECT_DOUBLE_EQ(area, kN * kN);

        // The neighbour at level b meets our column N with its column 0;
        // the one at level c meets our row M with its row 0.
        auto edgeSet = [&](const Strip& strip, bool column, int line) {
          std::set<int> out;
          for (WORD v : strip.indices) {
            if (column && colOf(v) == line) out.insert(rowOf(v));
            if (!column && rowOf(v) == line) out.insert(colOf(v));
          }
          return out;
        };
        const Strip plusX = StripOf(tile, b, b, b);
        const Strip plusZ = StripOf(tile, c, c, c);
        EXPECT_EQ(edgeSet(s, true, kN), edgeSet(plusX, true, 0));
        EXPECT_EQ(edgeSet(s, false, kN), edgeSet(plusZ, false, 0));
      }
}

TEST(WaterTileTest, GaussianPairsFollowTheRuntimeLibrarysSequence) {
  CStatisticalWaterTile tile;
  InitTile(tile);  // reseeds with srand(1) and randomizes
  // The documented generator: state = state * 214013 + 2531011, value =
  // (state >> 16) & 0x7FFF, from seed 1.
  unsigned state = 1;
  auto next = [&] {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
  };
  auto polar = [&](float* first, float* second) {
    float u, v, s;
    do {
      u = static_cast<float>(next()) / 32767.0f * 2.0f - 1.0f;
      v = static_cast<float>(next()) / 32767.0f * 2.0f - 1.0f;
      s = u * u + v * v;
    } while (s >= 1.0f || s == 0.0f);
    const float factor = std::sqrt(-2.0f * std::log(s) / s);
    *first = u * factor;
    *second = v * factor;
  };
  for (int cell = 0; cell < 3; ++cell) {
    float first, second, re, im;
    polar(&first, &second);
    tile.GetGaussianPair(cell, &re, &im);
    EXPECT_FLOAT_EQ(re, second);
    EXPECT_FLOAT_EQ(im, first);
  }
}

TEST(WaterTileTest, SpectrumIsFiniteAtTheOriginAndWithoutWind) {
  CStatisticalWaterTile tile;
  InitTile(tile);
  EXPECT_EQ(tile.Phillips(D3DXVECTOR4(0, 0, 0, 0)), 0.0f);
  // The cell of k = 0 (row M/2, column N/2) starts with nothing.
  float re, im;
  tile.GetInitialSpectrum(kN / 2 * kN + kN / 2, &re, &im);
  EXPECT_EQ(re, 0.0f);
  EXPECT_EQ(im, 0.0f);
  tile.SetWind(D3DXVECTOR4(0, 0, 0, 0), TRUE);
  tile.Update(3.0f);
  for (const auto& v : tile.GetVertices()) ASSERT_TRUE(std::isfinite(v.position.y));
  EXPECT_EQ(tile.GetMaxHeight(), 0.0f);
}

TEST(WaterTileTest, HeightAtFindsTheVertexHeightsAndRepeatsEveryTile) {
  for (float choppiness : {0.0f, 0.8f}) {
    SCOPED_TRACE(choppiness);
    CChoppyWaterTile tile;
    InitTile(tile, choppiness);
    tile.Update(2.5f);
    ASSERT_GT(tile.GetMaxHeight(), 0.0f);
    const auto& vertices = tile.GetVertices();
    for (int row : {0, 7, 31, 50}) {
      for (int col : {0, 13, 40, 63}) {
        const D3DXVECTOR4& p = vertices[row * (kN + 1) + col].position;
        // Tile-relative: the first column lies at x = 0.
        const D3DXVECTOR4 at(p.x + 1000.0f, 0.0f, p.z + 1000.0f, 1.0f);
        EXPECT_NEAR(tile.HeightAt(at), p.y, 1e-3f) << row << "," << col;
        EXPECT_NEAR(tile.HeightAt(D3DXVECTOR4(at.x + 2000.0f, 0, at.z, 1)), tile.HeightAt(at), 1e-3f);
        EXPECT_NEAR(tile.HeightAt(D3DXVECTOR4(at.x, 0, at.z - 2000.0f, 1)), tile.HeightAt(at), 1e-3f);
      }
    }
    D3DXVECTOR4 normal(0, 0, 0, 5);
    tile.HeightAt(D3DXVECTOR4(321.0f, 0, 777.0f, 1), &normal);
    EXPECT_NEAR(std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z), 1.0f, 1e-4f);
    EXPECT_GT(normal.y, 0.0f);
    EXPECT_EQ(normal.w, 0.0f);
  }
}

TEST(WaterTileTest, LoopPeriodRepeatsTheSurface) {
  CStatisticalWaterTile tile;
  InitTile(tile);
  tile.SetLoopPeriod(50.0f, TRUE);
  tile.Update(7.25f);
  const std::vector<SWaterTileVertex> first = tile.GetVertices();
  tile.Update(57.25f);
  for (std::size_t i = 0; i < first.size(); ++i)
    ASSERT_NEAR(tile.GetVertices()[i].position.y, first[i].position.y, 1e-4f);
}

// Under a loop period every wave's frequency is a whole multiple of the
// period's, at most its free frequency and less than one step below it: so
// each wave completes whole cycles within the period and the surface runs
// on without a jump where the time wraps.
TEST(WaterTileTest, LoopPeriodQuantisesTheFrequencies) {
  CStatisticalWaterTile tile;
  InitTile(tile);
  const float period = 50.0f;
  const float base = 2.0f * 3.14159265f / period;
  tile.SetLoopPeriod(period, TRUE);
  int nonZero = 0;
  for (const D3DXVECTOR4& k : {D3DXVECTOR4(0.01f, 0, 0, 0), D3DXVECTOR4(0.05f, 0, 0.02f, 0),
                               D3DXVECTOR4(0.0f, 0, 0.09f, 0), D3DXVECTOR4(0.1f, 0, 0.1f, 0)}) {
    const float free = std::sqrt(std::sqrt(k.x * k.x + k.z * k.z) * 9.81f);
    const float w = tile.Dispersion(k);
    SCOPED_TRACE(testing::Message() << "free frequency " << free);
    EXPECT_NEAR(std::remainder(w, base), 0.0f, 1e-4f);
    EXPECT_LE(w, free + 1e-5f);
    EXPECT_GT(w, free - base);
    nonZero += w > 0.0f;
  }
  EXPECT_GT(nonZero, 0);

  // Just before the wrap the surface is (almost) the one the wrap starts
  // again from.
  tile.Update(0.0f);
  const std::vector<SWaterTileVertex> start = tile.GetVertices();
  tile.Update(period - 0.001f);
  float largest = 0.0f, jump = 0.0f;
  for (std::size_t i = 0; i < start.size(); ++i) {
    largest = std::max(largest, std::fabs(start[i].position.y));
    jump = std::max(jump, std::fabs(tile.GetVertices()[i].position.y - start[i].position.y));
  }
  ASSERT_GT(largest, 0.0f);
  EXPECT_LT(jump, 0.01f * largest);
}

TEST(WaterTileTest, ChoppyTileWithoutChoppinessIsTheStandardTile) {
  CStatisticalWaterTile plain;
  CChoppyWaterTile choppy;
  InitTile(plain);
  InitTile(choppy, 0.0f);
  plain.Update(4.0f);
  choppy.Update(4.0f);
  ASSERT_EQ(plain.GetVertices().size(), choppy.GetVertices().size());
  for (std::size_t i = 0; i < plain.GetVertices().size(); ++i) {
    const auto& a = plain.GetVertices()[i];
    const auto& b = choppy.GetVertices()[i];
    ASSERT_EQ(a.position.x, b.position.x);
    ASSERT_EQ(a.position.y, b.position.y);
    ASSERT_EQ(a.position.z, b.position.z);
    ASSERT_EQ(a.normal.x, b.normal.x);
  }
  // With choppiness the same heights move sideways.
  choppy.SetChoppiness(1.0f);
  choppy.Update(4.0f);
  bool moved = false;
  for (std::size_t i = 0; i < plain.GetVertices().size(); ++i)
    moved |= plain.GetVertices()[i].position.x != choppy.GetVertices()[i].position.x;
  EXPECT_TRUE(moved);
}

TEST(WaterTileTest, DisplacementSpectrumIsZeroAtTheOrigin) {
  CChoppyWaterTile tile;
  InitTile(tile, 1.0f);
  tile.SetSpectrumValue(0, D3DXVECTOR4(0, 0, 0, 0), 3.0f, -2.0f);
  tile.Update(0.0f);  // rewrites the spectrum; must stay finite
  for (const auto& v : tile.GetVertices()) ASSERT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.z));
}

TEST(WaterTileTest, UnusableTilesRefuseWork) {
  struct Case {
    int n, m;
  } cases[] = {{0, 64}, {48, 64}, {64, 4}, {512, 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << "x" << c.m);
    CChoppyWaterTile tile;
    EXPECT_FALSE(tile.InitChoppy(c.n, c.m, 100.0f, 0, 100.0f, 0, kWind, 9.81f, 1.0f, 0.0f, 1.0f));
    EXPECT_FALSE(tile.IsReady());
    tile.Update(1.0f);
    EXPECT_EQ(tile.HeightAt(D3DXVECTOR4(1, 0, 1, 1)), 0.0f);
    EXPECT_EQ(tile.GetDraw(0, 0, 0).endIndex, 0u);
  }
  CStatisticalWaterTile never;
  never.Update(1.0f);
  EXPECT_EQ(never.HeightAt(D3DXVECTOR4(1, 0, 1, 1)), 0.0f);
}

TEST(WaterTileTest, TimerCallbackReportsBothSteps) {
  CStatisticalWaterTile tile;
  InitTile(tile);
  int calls = 0;
  tile.Update(1.0f, [&](double spectrum, double rest) {
    ++calls;
    EXPECT_GE(spectrum, 0.0);
    EXPECT_GE(rest, 0.0);
  });
  EXPECT_EQ(calls, 1);
}

}  // namespace
