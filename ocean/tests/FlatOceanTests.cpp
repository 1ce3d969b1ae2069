/*
 * Tests the flat ocean. One group checks the spacing of the grid's rows and its single triangle
 * strip. Another checks the screen band that the water plane covers for several camera poses. The
 * rest check the flat model's zero height and normal with wrapping time, the factory's choice of
 * wave model from ocean type, shader versions and a flat flag, and creation on a recording device
 * when the device is lost or resources cannot be made.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "ocean/DXFlatOcean.h"
#include "ocean/OceanFactory.h"
#include "ocean/tests/FakeOceanEnvironment.h"
#include "render/Camera.h"
#include "render/tests/TestDevice.h"

namespace {

TEST(FlatOceanGrid, RowsRunFromTopToBottomInQuarterHalfAndWholeSteps) {
  const int r = CDXFlatOcean::kRows;
  // The rows take four quarter steps, two half steps and r - 7 whole steps. That totals (r - 5)·g
  // and spans 2, from 1 down to -1, hence g = 2/(r - 5).
  const float g = 2.0f / float(r - 5);
  EXPECT_FLOAT_EQ(FlatGridRowY(0, r), 1.0f);
  EXPECT_NEAR(FlatGridRowY(r - 1, r), -1.0f, 1e-5f);
  for (int i = 1; i <= 4; ++i) EXPECT_NEAR(FlatGridRowY(i - 1, r) - FlatGridRowY(i, r), 0.25f * g, 1e-6f) << i;
  for (int i = 5; i <= 6; ++i) EXPECT_NEAR(FlatGridRowY(i - 1, r) - FlatGridRowY(i, r), 0.5f * g, 1e-6f) << i;
  for (int i = 7; i < r; ++i) EXPECT_NEAR(FlatGridRowY(i - 1, r) - FlatGridRowY(i, r), g, 1e-5f) << i;
}

TEST(FlatOceanGrid, OneStripOf2014IndicesAnd2012Triangles) {
  const int c = CDXFlatOcean::kColumns, r = CDXFlatOcean::kRows;
  const std::vector<WORD> strip = BuildFlatGridIndices(c, r);
  ASSERT_EQ(strip.size(), 2014u);
  // A strip of n indices yields n - 2 triangles, degenerate ones included, so 2014 indices give
  // 2012.
  const size_t primitives = size_t((2 * c + 1) * (r - 1) - 3);
  EXPECT_EQ(primitives, 2012u);
  EXPECT_EQ(strip.size(), primitives + 2);
  // Every vertex is used, none out of range, and every triangle of the strip
  // is either degenerate (a turn) or joins two neighbouring rows.
  std::set<WORD> used(strip.begin(), strip.end());
  EXPECT_EQ(used.size(), size_t(c * r));
  EXPECT_LT(*used.rbegin(), c * r);
  int proper = 0;
  // Each window of three consecutive indices is one strip triangle. A repeated index makes it
  // degenerate, as at the turn between rows.
  for (size_t k = 0; k + 2 < strip.size(); ++k) {
    const WORD a = strip[k], b = strip[k + 1], d = strip[k + 2];
    if (a == b || b == d || a == d) continue;
    ++proper;
    // The row of a vertex is index / c, because vertices are numbered row-major.
    const int rows[3] = {a / c, b / c, d / c};
    EXPECT_LE(std::max({rows[0], rows[1], rows[2]}) - std::min({rows[0], rows[1], rows[2]}), 1) << k;
  }
  // A proper triangle count of 2·(c-1)·(r-1) means exactly two per grid cell.
  EXPECT_EQ(proper, 2 * (c - 1) * (r - 1));
}

TEST(FlatOceanBand, ClippedToWhereThePlaneLies) {
  struct Case {
    const char* name;
    D3DXVECTOR4 eye, target;
    float far;
    bool drawn;
    bool fullBand;
  } cases[] = {
      {"straight down", {0, 500, 0, 1}, {0, 0, 0, 1}, 1000, true, true},
      {"straight up", {0, 500, 0, 1}, {0, 900, 0, 1}, 1000, false, false},
      {"horizon", {0, 500, 0, 1}, {0, 500, -1000, 1}, 100000, true, false},
      {"looking up over the horizon", {0, 500, 0, 1}, {0, 2000, -1000, 1}, 100000, false, false},
      {"down at an angle", {0, 500, 0, 1}, {0, 0, -500, 1}, 100000, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCamera camera;
    camera.SetEyeTarget(c.eye, c.target);
    camera.SetClipRange(10.0f, c.far);
    SFlatOceanBand band;
    const bool drawn = ComputeFlatOceanBand(camera, 0.0f, c.far, 64, 64, 1.0f, &band);
    EXPECT_EQ(drawn, c.drawn);
    if (!drawn) continue;
    const float v = camera.GetViewPlaneSize();
    // A width of v·66/64 is v plus v/64 on each side. This matches the full band of ±(v/2 + v/64).
    EXPECT_NEAR(band.width, v * 66.0f / 64.0f, 1e-5f);
    EXPECT_LE(band.low, band.high);
    if (c.fullBand) {
      EXPECT_NEAR(band.high, v / 2 + v / 64, 1e-5f);
      EXPECT_NEAR(band.low, -(v / 2 + v / 64), 1e-5f);
    }
  }
  // Looking level from 500 up, the water's top edge is the far distance's
  // slope; a reach beyond the camera's far distance pushes it up.
  CCamera camera;
  camera.SetEyeTarget(D3DXVECTOR4(0, 500, 0, 1), D3DXVECTOR4(0, 500, -1000, 1));
  camera.SetClipRange(10.0f, 10000.0f);
  SFlatOceanBand nearBand, farBand;
  ASSERT_TRUE(ComputeFlatOceanBand(camera, 0.0f, 10000.0f, 64, 64, 1.0f, &nearBand));
  ASSERT_TRUE(ComputeFlatOceanBand(camera, 0.0f, 50000.0f, 64, 64, 1.0f, &farBand));
  // With a level camera 500 above the water, the water at distance D lies on slope -500/D. That is
  // -0.05 at 10000 and the higher -0.01 at 50000.
  EXPECT_NEAR(nearBand.high, -500.0f / 10000.0f, 1e-5f);
  EXPECT_NEAR(farBand.high, -500.0f / 50000.0f, 1e-5f);
  EXPECT_NEAR(farBand.low, -(camera.GetViewPlaneSize() / 2 + camera.GetViewPlaneSize() / 64), 1e-5f);
}

TEST(FlatOceanBasics, FlatWaterAndWrappingTime) {
  otest::FakeOceanEnvironment environment;
  // Time wraps at 100: 60 + 60 = 120 becomes 20. A period of 0 turns wrapping off, so 20 + 500
  // gives 520.
  environment.timeWrap = 100.0f;
  CDXFlatOcean ocean;
  ocean.SetEnvironment(&environment);
  D3DXVECTOR4 n;
  EXPECT_EQ(ocean.GetNormal(D3DXVECTOR4(123, 4, 5, 1), &n), 0.0f);
  EXPECT_EQ(n, D3DXVECTOR4(0, 1, 0, 0));
  EXPECT_EQ(ocean.GetHeight(D3DXVECTOR4(-9, 0, 9, 1)), 0.0f);
  EXPECT_EQ(ocean.GetMaxWaveHeight(), 0.0f);
  ocean.Advance(60.0f);
  EXPECT_FLOAT_EQ(ocean.GetTime(), 60.0f);
  ocean.Advance(60.0f);
  EXPECT_FLOAT_EQ(ocean.GetTime(), 20.0f);
  environment.timeWrap = 0.0f;
  ocean.Advance(500.0f);
  EXPECT_FLOAT_EQ(ocean.GetTime(), 520.0f);
}

TEST(OceanFactoryChoice, ModelPerTypeAndShaderVersions) {
  struct Case {
    int type;
    unsigned vs, ps;
    int flat, model;
  } cases[] = {
      {2, 0xFFFE0101u, 0xFFFF0104u, 0, 1},
      {2, 0xFFFE0100u, 0xFFFF0200u, 0, 1},
      {2, 0xFFFE0101u, 0xFFFF0200u, 0, 2},
      {1, 0, 0, 0, 1},
      {0, 0xFFFE0101u, 0xFFFF0200u, 0, 0},
      {3, 0, 0, 0, 0},
      {-1, 0, 0, 0, 0},
      {2, 0xFFFE0101u, 0xFFFF0200u, 1, 0},
      {1, 0, 0, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseOceanModel(c.type, c.vs, c.ps, c.flat), c.model)
        << c.type << " " << std::hex << c.vs << " " << c.ps;
}

// The factories on a recording device, which makes no buffers or textures.
class OceanFactoryOnRecorder : public rtest::DeviceFixture {};

TEST_F(OceanFactoryOnRecorder, LostDeviceCreatesLaterFailuresAnswerNull) {
  otest::FakeOceanEnvironment environment;
  // A lost device: Create succeeds, nothing is made yet, the ocean waits in
  // the device's list for the reset.
  d3d->ScriptResult("TestCooperativeLevel", D3DERR_DEVICELOST);
  CDXFlatOcean* ocean = CreateFlatOcean(&device, &environment, 100.0f);
  ASSERT_NE(ocean, nullptr);
  EXPECT_FALSE(ocean->IsCreated());
  EXPECT_TRUE(ocean->IsLinked());
  EXPECT_TRUE(ocean->GetPasses().empty());
  EXPECT_EQ(ocean->GetOceanTexture(), nullptr);
  // The reach is stored even though no device resources exist yet.
  EXPECT_FLOAT_EQ(ocean->GetReach(), 100.0f);
  CDXOcean::Destroy(ocean, &device);
  // No data texture, or a grid buffer the device refuses: no ocean.
  int loads = 0;
  // Counts loads so the test can see that both factories tried to load data before giving up.
  environment.loadOceanData = [&loads]() -> CDXTexture* {
    ++loads;
    return nullptr;
  };
  EXPECT_EQ(CreateFlatOcean(&device, &environment, 0.0f), nullptr);
  EXPECT_EQ(CreateOcean(&device, &environment, 0), nullptr);
  EXPECT_EQ(loads, 2);
  environment.loadOceanData = [] { return new CDXTexture(1); };
  // With data present, type 1 still yields null, because the recording device refuses the grid
  // buffer.
  EXPECT_EQ(CreateOcean(&device, &environment, 1), nullptr);
  EXPECT_EQ(CreateOcean(&device, nullptr, 0), nullptr);
}

}  // namespace
