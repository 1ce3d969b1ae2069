#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "ocean/DXLODStatisticalOcean.h"
#include "ocean/DXSimpleWaveOcean.h"
#include "ocean/OceanFactory.h"
#include "ocean/tests/FakeOceanEnvironment.h"
#include "ocean/tests/OceanDeviceSupport.h"
#include "render/Camera.h"
#include "render/RenderState.h"
#include "render/tests/StandInDevice.h"

namespace statistical_ocean_tests {

namespace {

using otest::FakeOceanEnvironment;
using otest::OceanDevice;

CCamera Looking(const D3DXVECTOR4& eye, float pitchDegrees, float far = 200000.0f) {
  CCamera camera;
  const float a = pitchDegrees * 3.14159265f / 180.0f;
  camera.SetEyeTarget(
      eye, D3DXVECTOR4(eye.x + 0.3f * std::cos(a), eye.y + std::sin(a) * 1000.0f, eye.z - std::cos(a) * 1000.0f, 1));
  camera.SetClipRange(10, far);
  return camera;
}

TEST(StatisticalOceanTiles, PlansPerCameraWithoutCracks) {
  const float L = 6000.0f;
  struct Case {
    const char* name;
    D3DXVECTOR4 eye;
    float pitch;
    bool drawn;
    int minTiles;
  } cases[] = {
      {"down at 30 degrees", {100, 800, -50, 1}, -30.0f, true, 4},
      {"grazing the horizon", {2500, 300, 9000, 1}, -2.0f, true, 6},
      {"straight down", {0, 3000, 0, 1}, -90.0f, true, 1},
      {"above the horizon", {0, 500, 0, 1}, 40.0f, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CCamera camera = Looking(c.eye, c.pitch);
    SOceanTilePlan plan;
    ASSERT_EQ(PlanOceanTiles(camera, 1.0f, 0.0f, L, 50.0f, &plan), c.drawn);
    const float fov = 2.0f * std::atan(camera.GetViewPlaneSize() / 2);
    EXPECT_NEAR(plan.d0, L / (64.0f * 0.008333334f * fov), 1e-2f);
    EXPECT_FLOAT_EQ(plan.d2, 4 * plan.d0);
    if (!c.drawn) {
      EXPECT_TRUE(plan.tiles.empty());
      continue;
    }
    EXPECT_GE(int(plan.tiles.size()), c.minTiles);
    EXPECT_FLOAT_EQ(std::fmod(plan.x0, L), 0.0f);
    EXPECT_FLOAT_EQ(std::fmod(plan.z0, L), 0.0f);
    std::map<std::pair<long, long>, const SOceanTileDraw*> byCorner;
    for (const SOceanTileDraw& t : plan.tiles) {
      EXPECT_GE(t.x, plan.x0);
      EXPECT_LT(t.x, plan.x1);
      EXPECT_GE(t.z, plan.z0);
      EXPECT_LT(t.z, plan.z1);
      byCorner[{std::lround(t.x / L), std::lround(t.z / L)}] = &t;
    }
    // Every shared edge: the neighbour's own level is the level this tile
    // stitches its edge to.
    int shared = 0;
    for (const SOceanTileDraw& t : plan.tiles) {
      const long i = std::lround(t.x / L), j = std::lround(t.z / L);
      if (auto it = byCorner.find({i + 1, j}); it != byCorner.end()) {
        EXPECT_EQ(t.levelX, it->second->level);
        ++shared;
      }
      if (auto it = byCorner.find({i, j + 1}); it != byCorner.end()) {
        EXPECT_EQ(t.levelZ, it->second->level);
        ++shared;
      }
    }
    if (plan.tiles.size() > 1) {
      EXPECT_GT(shared, 0);
    }
  }
  // Tiles nearer than d0 get the finest level, the farther ones coarser.
  const CCamera camera = Looking({0, 300, 0, 1}, -3.0f);
  SOceanTilePlan plan;
  ASSERT_TRUE(PlanOceanTiles(camera, 1.0f, 0.0f, L, 50.0f, &plan));
  bool fine = false, coarse = false;
  for (const SOceanTileDraw& t : plan.tiles) {
    fine = fine || t.level == 0;
    coarse = coarse || t.level == 2;
  }
  EXPECT_TRUE(fine);
  EXPECT_TRUE(coarse);
}

TEST(StatisticalOceanFarGrid, NoneAboveTheHorizon) {
  SFarGridBand band;
  EXPECT_FALSE(ComputeFarGridBand(Looking({0, 500, 0, 1}, 40.0f), 0.0f, 40000.0f, 64, 64, 1.0f, &band));
  EXPECT_FALSE(ComputeFarGridBand(Looking({0, 500, 0, 1}, 90.0f), 0.0f, 40000.0f, 64, 64, 1.0f, &band));
  ASSERT_TRUE(ComputeFarGridBand(Looking({0, 500, 0, 1}, -1.0f), 0.0f, 40000.0f, 64, 64, 1.0f, &band));
  EXPECT_LT(band.low, band.high);
  EXPECT_GT(band.halfWidth, 0.0f);
}

TEST(StatisticalOceanWake, RingsAddTheirHeightAndVanishAfter75Updates) {
  CDXLODStatisticalOceanWithShip ocean;
  const D3DXVECTOR4 ship(1000, 0, 2000, 1);
  ocean.UpdateShip(ship, 30.0f, 0.0f, 1.0f);
  ASSERT_EQ(ocean.GetRings().size(), 1u);
  EXPECT_FLOAT_EQ(ocean.GetRings()[0].age, 75.0f);
  // A new ring has no width yet.
  EXPECT_EQ(ocean.RingHeight(ship.x + 100, ship.z), 0.0f);
  for (int i = 0; i < 9; ++i) ocean.UpdateShip(ship, 30.0f, float(i + 1), 1.0f);
  // The oldest ring is 9 updates old: fraction 66 / 75, outer radius 1200,
  // inner 780; at 1000 the height is c cos(phase - 1000 k).
  const SWakeRing& oldest = ocean.GetRings().front();
  EXPECT_NEAR(oldest.outer, 1200.0f, 1e-2f);
  EXPECT_NEAR(oldest.inner, 780.0f, 1e-2f);
  float expected = 0;
  for (const SWakeRing& r : ocean.GetRings()) {
    const float d = 1000.0f;
    if (d * d < r.inner2 || d * d > r.outer2) continue;
    const float c = (10000.0f - d) * r.amplitude * r.fraction / 10000.0f;
    if (c > 0.001f) expected += c * std::cos(r.phase - d * CDXLODStatisticalOceanWithShip::kWaveNumber);
  }
  EXPECT_NE(expected, 0.0f);
  EXPECT_NEAR(ocean.RingHeight(ship.x + 1000, ship.z), expected, 0.01f * std::fabs(expected) + 1e-3f);
  EXPECT_GT(ocean.GetBounds().z, 1199.0f);
  // Never more than 20 rings: each update adds one, so a ring lives 20
  // updates of a sailing ship (at most 75).
  for (int i = 0; i < 30; ++i) ocean.UpdateShip(ship, 30.0f, 0.0f, 1.0f);
  EXPECT_EQ(ocean.GetRings().size(), 20u);
  CDXLODStatisticalOceanWithShip single;
  single.UpdateShip(ship, 30.0f, 0.0f, 1.0f);
  for (int i = 0; i < 19; ++i) single.UpdateShip(D3DXVECTOR4(1e7f, 0, 0, 1), 0.0f, 0.0f, 1.0f);
  EXPECT_NEAR(single.GetRings().front().age, 56.0f, 1e-4f);
  EXPECT_EQ(single.GetRings().front().centre.x, ship.x);
  EXPECT_NE(single.RingHeight(ship.x + 2500, ship.z), 0.0f);
  single.UpdateShip(D3DXVECTOR4(1e7f, 0, 0, 1), 0.0f, 0.0f, 1.0f);
  EXPECT_NE(single.GetRings().front().centre.x, ship.x);
  EXPECT_EQ(single.RingHeight(ship.x + 2500, ship.z), 0.0f);
  // The quarter-wave table follows the cosine.
  for (float a : {0.0f, 0.5f, 2.0f, 3.5f, 5.0f, -1.0f, 100.0f}) EXPECT_NEAR(WakeCosine(a), std::cos(a), 2e-3f) << a;
}

struct OceanDeleter {
  CDX3DDevice* device;
  void operator()(COcean* ocean) const { CDXOcean::Destroy(ocean, device); }
};

TEST(StatisticalOceanDevice, FactoryDrawAndConstants) {
  OCEAN_NEEDS_GL();
  OceanDevice d([](d3d9::AdapterProfile& p) {
    p.pureDevice = false;  // constants are read back
    p.caps.DevCaps &= ~DWORD(D3DDEVCAPS_PUREDEVICE);
  });
  ASSERT_TRUE(d.Ready());
  FakeOceanEnvironment environment;
  environment.oceanType = 2;
  environment.sun = environment.reflection = environment.refraction = 1;
  environment.wind = D3DXVECTOR4(900, 0, 400, 0);
  std::unique_ptr<COcean, OceanDeleter> ocean(CreateOcean(d.device, &environment, 0), OceanDeleter{d.device});
  ASSERT_NE(ocean, nullptr);
  auto* statistical = dynamic_cast<CDXLODStatisticalOcean*>(ocean.get());
  ASSERT_NE(statistical, nullptr);
  EXPECT_EQ(statistical->GetPasses().size(), 1u);
  ocean->Advance(0.5f);
  ocean->Advance(0.5f);
  // GetHeight repeats at the tile size.
  const float L = statistical->GetModel().GetTileSize();
  EXPECT_NEAR(ocean->GetHeight(D3DXVECTOR4(123, 0, 456, 1)), ocean->GetHeight(D3DXVECTOR4(123 + L, 0, 456 - L, 1)),
              0.05f);

  CCamera camera = Looking({5000, 400, 7000, 1}, -4.0f);
  d.device->SetCamera(&camera);
  // Two frames: in each the far grid (the last draw) is drawn with its own
  // vertex and pixel shaders bound.
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(d.device->BeginScene());
    d.recorder->ClearCalls();
    ocean->Draw(d.device);
    d.device->EndScene();
    // (The tiles' shaders come with the pass's state block, not as calls.)
    std::string vertexShader, pixelShader, atLastDraw[2];
    for (const std::string& call : d.recorder->Calls()) {
      if (call.rfind("SetVertexShader(", 0) == 0) vertexShader = call;
      if (call.rfind("SetPixelShader(", 0) == 0) pixelShader = call;
      if (call.rfind("DrawIndexedPrimitive(", 0) == 0) atLastDraw[0] = vertexShader, atLastDraw[1] = pixelShader;
    }
    EXPECT_EQ(atLastDraw[0], "SetVertexShader(ptr)");
    EXPECT_EQ(atLastDraw[1], "SetPixelShader(ptr)");
  }
  const int draws = int(d.recorder->CallsOf("DrawIndexedPrimitive").size());
  EXPECT_EQ(draws, statistical->GetLastDrawCount());
  EXPECT_EQ(draws, int(statistical->GetLastPlan().tiles.size()) + 1);  // the tiles and the far grid
  // Each tile's translation is also the cache's world transform, never
  // uploaded over c9..c11: the last tile's is left behind.
  ASSERT_FALSE(statistical->GetLastPlan().tiles.empty());
  const SOceanTileDraw& last = statistical->GetLastPlan().tiles.back();
  const float half = statistical->GetModel().GetTileSize() / 2;
  D3DXMATRIX lastWorld;
  D3DXMatrixTranslation(&lastWorld, last.x + half, ocean->GetSeaLevel(), last.z + half);
  const float* cached = d.device->GetShaderConstants() + 4 * VSREG_WORLD;
  D3DMATRIX transform{};
  ASSERT_TRUE(SUCCEEDED(d.device->GetD3DDevice()->GetTransform(D3DTS_WORLD, &transform)));
  for (int i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(cached[i], (&lastWorld._11)[i]) << i;
    EXPECT_FLOAT_EQ((&transform._11)[i], (&lastWorld._11)[i]) << i;
  }
  for (const std::string& call : d.recorder->CallsOf("SetVertexShaderConstantF"))
    for (const char* reg : {"(9, ", "(10, ", "(11, "})
      EXPECT_NE(call.rfind(std::string("SetVertexShaderConstantF") + reg, 0), 0u) << call;
  IDirect3DDevice9* d3d = d.device->GetD3DDevice();
  auto constant = [&](int reg) {
    D3DXVECTOR4 v;
    d3d->GetVertexShaderConstantF(reg, &v.x, 1);
    return v;
  };
  EXPECT_FLOAT_EQ(constant(16).w, environment.GetSpecularScale());
  const float h = ocean->GetMaxWaveHeight() / 2;
  ASSERT_GT(h, 0.0f);
  const D3DXVECTOR4 c52 = constant(52);
  EXPECT_NEAR(std::sqrt(c52.x * c52.x + c52.z * c52.z), 1.0f / (h * h), 1e-3f / (h * h));
  EXPECT_FLOAT_EQ(constant(53).x, 2.0f / 5000.0f);
  // Looking up: no tiles, no far grid.
  CCamera up = Looking({5000, 400, 7000, 1}, 60.0f);
  d.device->SetCamera(&up);
  d.recorder->ClearCalls();
  ASSERT_TRUE(d.device->BeginScene());
  ocean->Draw(d.device);
  d.device->EndScene();
  EXPECT_TRUE(d.recorder->CallsOf("DrawIndexedPrimitive").empty());
  d.device->SetCamera(nullptr);
}

// Every ocean type is made and draws on each scripted adapter profile; the
// statistical sea falls back on simple waves where the adapter lacks
// vs_1_1 or ps_2_0 (software vertex processing runs every vertex shader
// version, so only the vs11 profile, without pixel shaders, falls back).
TEST(OceanTypesPerProfile, EachTypeDrawsOrFallsBackOnEveryScriptedProfile) {
  OCEAN_NEEDS_GL();
  struct Case {
    const char* profile;
    int models[3];  // the model made for types 0, 1 and 2
  } cases[] = {
      {"default", {0, 1, 2}},
      {"vs11", {0, 1, 1}},
      {"swvp", {0, 1, 2}},
  };
  for (const Case& c : cases) {
    OceanDevice d([&](d3d9::AdapterProfile& p) { p = d3d9::MakeAdapterProfile(c.profile); });
    ASSERT_TRUE(d.Ready()) << c.profile;
    for (int type = 0; type < 3; ++type) {
      SCOPED_TRACE(std::string(c.profile) + " type " + std::to_string(type));
      FakeOceanEnvironment environment;
      environment.oceanType = type;
      const DWORD ps = d.device->GetCaps().PixelShaderVersion;
      environment.psMajor = D3DSHADER_VERSION_MAJOR(ps);
      environment.psMinor = D3DSHADER_VERSION_MINOR(ps);
      environment.reflection = environment.refraction = environment.sun = 1;
      environment.wind = D3DXVECTOR4(600, 0, 300, 0);
      std::unique_ptr<COcean, OceanDeleter> ocean(CreateOcean(d.device, &environment, 0), OceanDeleter{d.device});
      ASSERT_NE(ocean, nullptr);
      const int made = dynamic_cast<CDXLODStatisticalOcean*>(ocean.get()) != nullptr ? 2
                       : dynamic_cast<CDXSimpleWaveOcean*>(ocean.get()) != nullptr   ? 1
                                                                                     : 0;
      EXPECT_EQ(made, c.models[type]);
      ocean->Advance(0.5f);
      CCamera camera = Looking({5000, 400, 7000, 1}, -4.0f);
      d.device->SetCamera(&camera);
      d.recorder->ClearCalls();
      ASSERT_TRUE(d.device->BeginScene());
      ocean->Draw(d.device);
      d.device->EndScene();
      d.device->SetCamera(nullptr);
      EXPECT_FALSE(d.recorder->CallsOf("DrawIndexedPrimitive").empty());
    }
  }
}

// The tiles drawn again with a probe pixel shader that writes one
// coordinate of the surface point, coded in 16 bits over [low, low + range)
// into red and green (NaN where nothing was drawn).
template <typename Ocean>
struct TileProbe : Ocean {
  using Ocean::Draw;
  std::vector<float> Draw(CDX3DDevice* device, const D3DXVECTOR4& eye, int axis, float low, float range) {
    IDirect3DDevice9* d3d = device->GetD3DDevice();
    otest::CoordinateProbe probe(d3d);
    if (!probe.Begin()) return {};
    Ocean::Draw(device);  // every constant of the tile program
    d3d->SetVertexShader(this->GetPasses().front().vertexShader);
    // The probe works relative to the ocean origin, as the programs do.
    const D3DXVECTOR4& origin = this->GetModel().GetOrigin();
    const float offset = axis == 0 ? origin.x : (axis == 2 ? origin.z : 0.0f);
    probe.Use({eye.x - origin.x, eye.y, eye.z - origin.z}, axis, low - offset, range);
    d3d->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    d3d->SetStreamSource(0, this->m_tileVertices, 0, 24);
    d3d->SetIndices(this->m_tileIndices);
    const CChoppyWaterTile& tile = this->GetModel().GetTile();
    const float half = this->GetModel().GetTileSize() / 2;
    for (const SOceanTileDraw& t : this->GetLastPlan().tiles) {
      D3DXMATRIX m, mt;
      D3DXMatrixTranslation(&m, t.x + half, this->GetSeaLevel(), t.z + half);
      D3DXMatrixTranspose(&mt, &m);
      d3d->SetVertexShaderConstantF(0, &mt._11, 4);
      const SWaterTileDraw& draw = tile.GetDraw(t.level, t.levelX, t.levelZ);
      d3d->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, UINT(tile.GetVertices().size()), draw.startIndex,
                                draw.primitiveCount);
    }
    std::vector<float> out = probe.Finish();
    // Back to world coordinates.
    for (float& v : out) v += offset;
    return out;
  }
};

// Whether a ring's edge (where its height starts or stops) lies within
// `reach` of (x, z): the tile's triangles cannot follow such a step there.
bool NearRingEdge(const CDXLODStatisticalOcean&, float, float, float) {
  return false;
}
bool NearRingEdge(const CDXLODStatisticalOceanWithShip& ocean, float x, float z, float reach) {
  for (const SWakeRing& r : ocean.GetRings()) {
    if (r.strength <= 0) continue;
    const float d = std::hypot(x - r.centre.x, z - r.centre.z);
    if (std::fabs(d - r.inner) < reach || std::fabs(d - r.outer) < reach) return true;
  }
  return false;
}

// Compares the drawn surface with the CPU height at the same x, z.
template <typename Ocean>
void CompareTileSurface(OceanDevice& d, TileProbe<Ocean>& ocean, const D3DXVECTOR4& eye, float* spread,
                        float* ringed = nullptr) {
  const float h = std::max(ocean.GetMaxWaveHeight() + 50.0f, 1.0f);
  const std::vector<float> xs = ocean.Draw(d.device, eye, 0, eye.x - 8000.0f, 16000.0f);
  const std::vector<float> ys = ocean.Draw(d.device, eye, 1, -2.0f * h, 4.0f * h);
  const std::vector<float> zs = ocean.Draw(d.device, eye, 2, eye.z - 8000.0f, 16000.0f);
  ASSERT_EQ(xs.size(), 64u * 64u);
  ASSERT_EQ(ys.size(), xs.size());
  ASSERT_EQ(zs.size(), xs.size());
  int near = 0;
  float low = 1e9f, high = -1e9f;
  for (size_t i = 0; i < xs.size(); ++i) {
    if (std::isnan(xs[i]) || std::isnan(ys[i]) || std::isnan(zs[i])) continue;
    if (std::hypot(xs[i] - eye.x, zs[i] - eye.z) > 3000.0f) continue;
    if (NearRingEdge(ocean, xs[i], zs[i], 1.5f * ocean.GetModel().GetTileSize() / 64)) continue;
    ++near;
    const float cpu = ocean.GetHeight(D3DXVECTOR4(xs[i], 0, zs[i], 1));
    if (ringed != nullptr)
      *ringed =
          std::max(*ringed, std::fabs(cpu - ocean.CDXLODStatisticalOcean::GetHeight(D3DXVECTOR4(xs[i], 0, zs[i], 1))));
    EXPECT_NEAR(ys[i], cpu, 0.05f * h) << "pixel " << i % 64 << ", " << i / 64;
    low = std::min(low, ys[i]);
    high = std::max(high, ys[i]);
  }
  EXPECT_GT(near, 64 * 4);
  *spread = high - low;
}

TEST(StatisticalOceanGpu, TileProgramsDrawTheCpuSurface) {
  OCEAN_NEEDS_GL();
  OceanDevice d;
  ASSERT_TRUE(d.Ready());
  FakeOceanEnvironment environment;
  environment.wind = D3DXVECTOR4(900, 0, 400, 0);
  const D3DXVECTOR4 eye(5000, 350, 7000, 1);
  CCamera camera = Looking(eye, -20.0f, 20000.0f);
  d.device->SetCamera(&camera);
  {
    TileProbe<CDXLODStatisticalOcean> ocean;
    ocean.SetEnvironment(&environment);
    ASSERT_TRUE(ocean.Create(d.device));
    ocean.Advance(0.5f);
    ocean.Advance(0.5f);
    float spread = 0;
    CompareTileSurface(d, ocean, eye, &spread);
    EXPECT_GT(spread, 0.2f * ocean.GetMaxWaveHeight());
    ocean.ReleaseDeviceObjects(d.device);
  }
  // The ship variant: its rings rise on the GPU as on the CPU.
  if (d.device->GetCaps().VertexShaderVersion >= D3DVS_VERSION(2, 0)) {
    // A calm sea keeps the tile small (10000) and its vertices close.
    environment.wind = D3DXVECTOR4(0, 0, 0, 0);
    TileProbe<CDXLODStatisticalOceanWithShip> ocean;
    ocean.SetEnvironment(&environment);
    ASSERT_TRUE(ocean.Create(d.device));
    ocean.Advance(0.5f);
    // One ring of height (silent ones after it), wide enough by now for the
    // tile's vertices to follow.
    ocean.UpdateShip(D3DXVECTOR4(eye.x, 0, eye.z + 500, 1), 40.0f, 0.0f, 0.7f);
    for (int i = 0; i < 19; ++i) ocean.UpdateShip(D3DXVECTOR4(eye.x, 0, eye.z + 500, 1), 0.0f, 0.0f, 0.7f);
    ASSERT_EQ(ocean.GetRings().size(), 20u);
    float spread = 0, ringed = 0;
    CompareTileSurface(d, ocean, eye, &spread, &ringed);
    EXPECT_GT(ringed, 5.0f);  // the ring's own height was among the compared points
    ocean.ReleaseDeviceObjects(d.device);
  }
  d.device->SetCamera(nullptr);
}

// A one-texel ocean texture holding the flat normal (0, 1, 0): the water's
// look comes from the geometry's normals alone.
CDXTexture* UpNormalTexture(CDX3DDevice* device) {
  IDirect3DTexture9* t = device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
  if (t == nullptr) return nullptr;
  D3DLOCKED_RECT locked;
  if (SUCCEEDED(t->LockRect(0, &locked, nullptr, 0))) {
    *static_cast<DWORD*>(locked.pBits) = 0x008080FFu;
    t->UnlockRect(0);
  }
  auto* entry = new SImageEntry;
  entry->textures.push_back(t);
  auto* texture = new CDXTexture(1);
  texture->SetImage(device, 0, entry);
  entry->Release();
  return texture;
}

// The statistical ocean drawn with its own programs into the 64 x 64 back
// buffer, with the resource library's shaders.
class StatisticalOceanPixels : public rtest::StandInFixture {
 protected:
  void SetUp() override {
    StandInFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    module = ::LoadLibraryA("QSBenchmark.dll");
    ASSERT_NE(module, nullptr);
    previous = AfxGetResourceHandle();
    AfxSetResourceHandle(module);
  }
  void TearDown() override {
    if (module != nullptr) {
      AfxSetResourceHandle(previous);
      ::FreeLibrary(module);
    }
    StandInFixture::TearDown();
  }

  HMODULE module = nullptr;
  HINSTANCE previous = nullptr;
};

// The tiles reach to d2, where the flat far grid takes over. Under a white
// sky over black water every pixel is the sky's Fresnel reflection, which
// the tiles' wave normals make vary from pixel to pixel while the flat far
// grid's varies only slowly with the view direction. The tiles fade toward
// the far grid's look over the last quarter of their reach, so in the rows
// around the seam (0.87 d2 to 1.3 d2) the colour along a row spreads no
// more than in the far grid's own rows beyond it (unfaded: 63 levels of
// green against 5).
TEST_F(StatisticalOceanPixels, TheTilesFadeIntoTheFarGridAtTheSeam) {
  FakeOceanEnvironment environment;
  environment.loadOceanData = [this] { return UpNormalTexture(device); };
  environment.sky = {1, 1, 1, 1};
  environment.water = environment.deep = {0, 0, 0, 1};
  environment.wind = D3DXVECTOR4(900, 0, 400, 0);
  environment.oceanType = 2;
  std::unique_ptr<COcean, OceanDeleter> ocean(CreateOcean(device, &environment, 0), OceanDeleter{device});
  ASSERT_NE(ocean, nullptr);
  auto* statistical = dynamic_cast<CDXLODStatisticalOcean*>(ocean.get());
  ASSERT_NE(statistical, nullptr);
  ocean->Advance(0.5f);
  ocean->Advance(0.5f);
  const float pitch = -12.0f, height = 20000.0f;
  CCamera camera = Looking({0, height, 0, 1}, pitch, 1000000.0f);
  device->SetCamera(&camera);
  ClearTo(0xFF0000FF);
  device->GetD3DDevice()->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  device->GetD3DDevice()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);  // as the scenes draw
  ASSERT_TRUE(device->BeginScene());
  ocean->Draw(device);
  device->EndScene();
  device->SetCamera(nullptr);
  const std::vector<uint32_t> pixels = ReadBackBuffer();
  const float d2 = statistical->GetLastPlan().d2;
  ASSERT_GT(d2, 0.0f);
  // The ground distance of each row's ray (the middle column).
  const float p = pitch * 3.14159265f / 180.0f, v = camera.GetViewPlaneSize();
  auto distance = [&](int row) {
    const float y = (1.0f - 2.0f * (float(row) + 0.5f) / kSize) * v / 2;
    const float down = -(std::sin(p) + y * std::cos(p)), along = std::cos(p) - y * std::sin(p);
    return down > 0 ? height / down * along : 1e30f;
  };
  // The spread of the green channel along each row of a stretch of distances.
  auto spread = [&](float from, float to, int* rows) {
    int largest = 0;
    *rows = 0;
    for (int y = 0; y < kSize; ++y) {
      const float d = distance(y);
      if (d < from || d > to) continue;
      ++*rows;
      int low = 255, high = 0;
      for (int x = 4; x < kSize - 4; ++x) {
        const int g = int((At(pixels, x, y) >> 8) & 0xFF);
        low = std::min(low, g);
        high = std::max(high, g);
      }
      largest = std::max(largest, high - low);
    }
    return largest;
  };
  int seamRows = 0, farRows = 0;
  const int seam = spread(0.87f * d2, 1.3f * d2, &seamRows), far = spread(1.4f * d2, 4.0f * d2, &farRows);
  ASSERT_GE(seamRows, 2);
  ASSERT_GE(farRows, 2);
  EXPECT_LE(seam, far + 8);
}

}  // namespace

}  // namespace statistical_ocean_tests
