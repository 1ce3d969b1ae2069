#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "ocean/DXSimpleWaveOcean.h"
#include "ocean/OceanFactory.h"
#include "ocean/tests/FakeOceanEnvironment.h"
#include "ocean/tests/OceanDeviceSupport.h"
#include "render/Camera.h"

namespace simple_wave_ocean_tests {

namespace {

using otest::CoordinateProbe;
using otest::FakeOceanEnvironment;
using otest::OceanDevice;

TEST(SimpleWaveOceanGrid, RowsRunFromOneDownToMinusTwoDensestAtTheTop) {
  CDXSimpleWaveOcean ocean;
  struct Probe : CDXSimpleWaveOcean {
    float Row(int i) const { return GridRowY(i); }
  } probe;
  const int r = CDXSimpleWaveOcean::kWaveRows;
  EXPECT_FLOAT_EQ(probe.Row(0), 1.0f);
  EXPECT_NEAR(probe.Row(r - 1), -2.0f, 1e-5f);
  for (int i = 1; i + 1 < r; ++i) {
    const float step = probe.Row(i - 1) - probe.Row(i), next = probe.Row(i) - probe.Row(i + 1);
    EXPECT_GT(step, 0.0f) << i;
    EXPECT_LT(step, next + 1e-6f) << i;  // the steps grow away from the top row
  }
}

TEST(SimpleWaveOceanBand, FittedToTheWavesAndClippedToTheWater) {
  struct Case {
    const char* name;
    D3DXVECTOR4 eye, target;
    float maxHeight;
    bool drawn;
  } cases[] = {
      {"calm sea: the band is the water's", {0, 500, 0, 1}, {0, 0, -1000, 1}, 0.0f, true},
      {"waves widen the band", {0, 500, 0, 1}, {0, 0, -1000, 1}, 200.0f, true},
      {"horizon", {0, 500, 0, 1}, {0, 500, -1000, 1}, 200.0f, true},
      {"looking up over the horizon", {0, 500, 0, 1}, {0, 3000, -1000, 1}, 200.0f, false},
      {"straight up", {0, 500, 0, 1}, {0, 900, 0, 1}, 200.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCamera camera;
    camera.SetEyeTarget(c.eye, c.target);
    camera.SetClipRange(10, 100000);
    SWaveOceanBand band;
    ASSERT_EQ(ComputeWaveOceanBand(camera, 0.0f, c.maxHeight, 1.0f, &band), c.drawn);
    if (!c.drawn) continue;
    EXPECT_NEAR(band.width, camera.GetAspect() * camera.GetViewPlaneSize(), 1e-5f);
    EXPECT_LE(band.low, band.high);
    EXPECT_GT(band.fittedHigh, band.fittedLow);
    if (c.maxHeight == 0.0f) {
      // Nothing to fit: the band stays, its edge is the full width.
      EXPECT_NEAR(band.fittedLow, band.low, 1e-4f);
      EXPECT_NEAR(band.fittedHigh, band.high, 1e-4f);
      EXPECT_NEAR(band.edge.x, 1.0f, 1e-4f);
      EXPECT_NEAR(band.edge.y, 0.0f, 1e-4f);
    } else {
      // The crests reach above the water's band: the fitted band is not lower.
      EXPECT_GE(band.fittedHigh, band.high - 1e-4f);
    }
  }
}

// A device whose states and constants can be read back.
void ReadableStates(d3d9::AdapterProfile& p) {
  p.pureDevice = false;
  p.caps.DevCaps &= ~DWORD(D3DDEVCAPS_PUREDEVICE);
}

struct OceanDeleter {
  CDX3DDevice* device;
  void operator()(COcean* ocean) const { CDXOcean::Destroy(ocean, device); }
};

// The factory's choice on devices of every shader level: the model built
// and the programs of its passes.
TEST(SimpleWaveOceanPasses, FactoryAndChainPerAdapterProfile) {
  OCEAN_NEEDS_GL();
  auto ps11 = [](d3d9::AdapterProfile& p) { p.caps.PixelShaderVersion = D3DPS_VERSION(1, 1); };
  auto fixedFunction = [](d3d9::AdapterProfile& p) { p.caps.PixelShaderVersion = 0; };
  struct Case {
    const char* name;
    std::function<void(d3d9::AdapterProfile&)> profile;
    int type;
    std::function<void(FakeOceanEnvironment&)> options;
    std::vector<int> ids;
  } cases[] = {
      {"type 1, pixel shader 2.0",
       {},
       1,
       [](FakeOceanEnvironment& e) { e.reflection = e.refraction = e.sun = 1; },
       {860}},
      {"type 2 without pixel shader 2.0: simple waves with 1.1 passes",
       ps11,
       2,
       [](FakeOceanEnvironment& e) {
         e.psMajor = 1;
         e.psMinor = 1;
         e.reflection = e.reflectionDetailed = e.sun = e.beach = 1;
       },
       {710, 809, 714, 713}},
      {"type 1, fixed function, everything in one pass",
       fixedFunction,
       1,
       [](FakeOceanEnvironment& e) {
         e.psMajor = 0;
         e.refraction = e.reflection = e.beach = 1;
         e.shoalMode = 2;
       },
       {708}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OceanDevice d(c.profile);
    ASSERT_TRUE(d.Ready());
    FakeOceanEnvironment environment;
    environment.oceanType = c.type;
    c.options(environment);
    std::unique_ptr<COcean, OceanDeleter> ocean(CreateOcean(d.device, &environment, 0), OceanDeleter{d.device});
    ASSERT_NE(ocean, nullptr);
    auto* waves = dynamic_cast<CDXSimpleWaveOcean*>(ocean.get());
    ASSERT_NE(waves, nullptr);
    EXPECT_EQ(waves->GetPassShaderIds(), c.ids);
  }
}

// The wave ocean drawn once on the default profile, then its grid drawn
// again with a probe pixel shader that writes one coordinate of the surface
// point (the eye-relative interpolant plus the eye) into a float target.
class SimpleWaveOceanGpu : public testing::Test {
 protected:
  struct Probe : CDXSimpleWaveOcean {
    IDirect3DVertexBuffer9* Vertices() const { return m_vertices; }
    IDirect3DIndexBuffer9* Indices() const { return m_indices; }
  };
  static constexpr int kSize = CoordinateProbe::kSize;

  // One coordinate per pixel, coded in 16 bits over [low, low + range)
  // into red and green; NaN where the grid did not draw.
  std::vector<float> DrawCoordinate(OceanDevice& d, Probe& ocean, const D3DXVECTOR4& eye, int axis, float low,
                                    float range) {
    IDirect3DDevice9* d3d = d.device->GetD3DDevice();
    CoordinateProbe probe(d3d);
    if (!probe.Begin()) return {};
    ocean.Draw(d.device);  // sets every constant of the grid program
    d3d->SetVertexShader(ocean.GetPasses().front().vertexShader);
    probe.Use({eye.x, eye.y, eye.z}, axis, low, range);
    d3d->SetFVF(D3DFVF_XYZ);
    d3d->SetStreamSource(0, ocean.Vertices(), 0, 12);
    d3d->SetIndices(ocean.Indices());
    const int c = CDXSimpleWaveOcean::kWaveColumns, r = CDXSimpleWaveOcean::kWaveRows;
    d3d->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, c * r, 0, (2 * c + 1) * (r - 1) - 3);
    return probe.Finish();
  }
};

TEST_F(SimpleWaveOceanGpu, TheGridProgramsSurfaceIsTheCpuHeight) {
  OCEAN_NEEDS_GL();
  OceanDevice d({}, kSize);
  ASSERT_TRUE(d.Ready());
  FakeOceanEnvironment environment;
  environment.oceanType = 1;
  environment.wind = D3DXVECTOR4(600, 0, 300, 0);
  Probe ocean;
  ocean.SetEnvironment(&environment);
  ocean.SetWaveLength(300.0f);
  ocean.SetWaveHeight(40.0f);
  ASSERT_TRUE(ocean.Create(d.device));
  ASSERT_EQ(ocean.GetPassShaderIds(), std::vector<int>{860});
  ocean.Advance(0.5f);
  ocean.Advance(3.25f);
  CCamera camera;
  const D3DXVECTOR4 eye(120, 250, 80, 1);
  camera.SetEyeTarget(eye, D3DXVECTOR4(120, 0, -600, 1));
  camera.SetClipRange(10, 20000);
  d.device->SetCamera(&camera);
  const float maxHeight = ocean.GetMaxWaveHeight();
  ASSERT_GT(maxHeight, 1.0f);
  const std::vector<float> xs = DrawCoordinate(d, ocean, eye, 0, eye.x - 8000.0f, 16000.0f);
  const std::vector<float> ys = DrawCoordinate(d, ocean, eye, 1, -2.0f * maxHeight, 4.0f * maxHeight);
  const std::vector<float> zs = DrawCoordinate(d, ocean, eye, 2, eye.z - 8000.0f, 16000.0f);
  d.device->SetCamera(nullptr);
  ASSERT_EQ(xs.size(), size_t(kSize * kSize));
  ASSERT_EQ(ys.size(), xs.size());
  ASSERT_EQ(zs.size(), xs.size());
  int covered = 0, near = 0;
  float low = 1e9f, high = -1e9f;
  for (size_t i = 0; i < xs.size(); ++i) {
    if (std::isnan(xs[i]) || std::isnan(ys[i]) || std::isnan(zs[i])) continue;
    ++covered;
    const float distance = std::hypot(xs[i] - eye.x, zs[i] - eye.z);
    if (distance > 3000.0f) continue;  // far away a pixel spans many waves (and the x, z coding saturates)
    ++near;
    const float cpu = ocean.GetHeight(D3DXVECTOR4(xs[i], 0, zs[i], 1));
    EXPECT_NEAR(ys[i], cpu, 0.03f * maxHeight) << "pixel " << i % kSize << ", " << i / kSize;
    low = std::min(low, ys[i]);
    high = std::max(high, ys[i]);
  }
  EXPECT_GT(covered, kSize * kSize / 3);
  EXPECT_GT(near, kSize * 4);
  EXPECT_GT(high - low, 0.2f * maxHeight);  // the waves really move the surface
}

// Toward the horizon the projected grid's rows lie further apart on the
// water than the short waves are long: sampled there, their crests alias
// into a sawtooth of jumps from row to row. The grid program fades each wave
// where the row spacing passes a quarter of its wavelength, so the far
// water keeps only the waves the grid can carry: its height varies slowly
// from pixel to pixel, and the short wave 0 is gone from it (near the eye
// every wave stays: the test above).
TEST_F(SimpleWaveOceanGpu, FarWavesFadeWhereTheGridIsTooCoarseForThem) {
  OCEAN_NEEDS_GL();
  OceanDevice d({}, kSize);
  ASSERT_TRUE(d.Ready());
  FakeOceanEnvironment environment;
  environment.oceanType = 1;
  // A calm sea at the default scales: wave 0 (a wavelength of 6283) towers
  // over the others.
  environment.wind = D3DXVECTOR4(0, 0, 1, 0);
  Probe ocean;
  ocean.SetEnvironment(&environment);
  ASSERT_TRUE(ocean.Create(d.device));
  ocean.Advance(0.5f);
  ocean.Advance(2.0f);
  // High above the sea, so that the water too far for the grid to carry
  // wave 0 fills many rows of the picture.
  CCamera camera;
  const D3DXVECTOR4 eye(0, 80000, 0, 1);
  camera.SetEyeTarget(eye, D3DXVECTOR4(0, 0, 400000, 1));
  camera.SetClipRange(100, 2000000);
  d.device->SetCamera(&camera);
  const float a0 = ocean.GetModel().GetWave(0).amplitude;
  const float maxHeight = ocean.GetMaxWaveHeight();
  ASSERT_GT(a0, 0.5f * maxHeight);
  const std::vector<float> ys = DrawCoordinate(d, ocean, eye, 1, -2.0f * maxHeight, 4.0f * maxHeight);
  const std::vector<float> zs = DrawCoordinate(d, ocean, eye, 2, eye.z - 1000.0f, 2001000.0f);
  d.device->SetCamera(nullptr);
  ASSERT_EQ(ys.size(), size_t(kSize * kSize));
  ASSERT_EQ(zs.size(), ys.size());
  // The heights of the water beyond 400000 (where the grid's rows lie
  // further apart than half of wave 0's wavelength): their root mean square,
  // about half of wave 0's amplitude while it aliases, a few hundredths
  // once it has faded (the other waves are small in a calm sea).
  int far = 0;
  double sum = 0;
  for (size_t i = 0; i < ys.size(); ++i) {
    if (std::isnan(ys[i]) || std::isnan(zs[i]) || zs[i] < 400000.0f) continue;
    ++far;
    sum += double(ys[i]) * ys[i];
  }
  ASSERT_GT(far, kSize * 4);
  const double rms = std::sqrt(sum / far);
  EXPECT_LT(rms, 0.25 * a0) << "the far water still carries wave 0, aliased";
}

TEST_F(SimpleWaveOceanGpu, WaveConstantsAndTheCalmSea) {
  OCEAN_NEEDS_GL();
  OceanDevice d(ReadableStates, kSize);
  ASSERT_TRUE(d.Ready());
  FakeOceanEnvironment environment;
  environment.wind = D3DXVECTOR4(0, 0, 900, 0);
  Probe ocean;
  ocean.SetEnvironment(&environment);
  ASSERT_TRUE(ocean.Create(d.device));
  ocean.Advance(0.5f);
  CCamera camera;
  camera.SetEyeTarget(D3DXVECTOR4(7000, 300, -12000, 1), D3DXVECTOR4(7000, 0, -13000, 1));
  camera.SetClipRange(10, 20000);
  d.device->SetCamera(&camera);
  IDirect3DDevice9* d3d = d.device->GetD3DDevice();
  auto constant = [&](int reg) {
    D3DXVECTOR4 v;
    d3d->GetVertexShaderConstantF(reg, &v.x, 1);
    return v;
  };
  ocean.Draw(d.device);
  const float h = ocean.GetMaxWaveHeight();
  EXPECT_NEAR(constant(52).z, 1.0f / ((0.45f * h) * (0.45f * h)), 1e-9f);
  EXPECT_FLOAT_EQ(constant(53).x, 2.0f / 5000.0f);
  EXPECT_FLOAT_EQ(constant(11).w, ocean.GetTime());
  EXPECT_FLOAT_EQ(constant(30).w, ocean.GetModel().GetWave(0).amplitude);
  EXPECT_FLOAT_EQ(constant(31).z, -ocean.GetModel().GetWave(0).k.z);
  for (int j : {0, 7, 32}) EXPECT_FLOAT_EQ(constant(60 + j).y, ocean.GetModel().GetTableEntry(j).y) << j;
  // Wave height 0: no divisions by zero, the wind term is 0.
  ocean.SetWaveHeight(0.0f);
  ocean.Draw(d.device);
  EXPECT_EQ(constant(52).z, 0.0f);
  EXPECT_TRUE(std::isfinite(constant(11).y));
  d.device->SetCamera(nullptr);
}

}  // namespace

}  // namespace simple_wave_ocean_tests
