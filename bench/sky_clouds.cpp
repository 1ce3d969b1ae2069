// The sea's cloud manager per frame on the stand-in device (headless
// OpenGL needed): Update over the nine cells with both cover walks (the
// horizontal view and toward the sun, each through the nine planes' ray
// tests) and Prepare, which writes up to 9 x 64 pieces and up to 9 x 169
// plane vertices, in a storm (every plane shown, every piece wanted).
// Against it, in the same run, the brute-force cover walk: every triangle
// of every plane tested against the same two segments.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "platform/d3d9/AdapterProfile.h"
#include "platform/d3d9/GlContext.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "render/QSTextureCreator.h"
#include "sky/CloudManager.h"
#include "sky/CloudPiecesRenderer.h"
#include "sky/CloudPlaneRenderer.h"
#include "sky/SkyPack.h"
#include "sky/SkyWorld.h"
#include "sky/WeatherState.h"
#include "tools/datagen/CloudWriter.h"
#include "tools/datagen/PackWriter.h"

namespace {

// Hands every message to the default procedure; the window only has to exist for the device to be
// created on it.
LRESULT CALLBACK BenchWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// Fixed world for the sky code: a player always present, mid-year, midday, never moving between
// sea areas.
class World final : public ISkyWorld {
 public:
  BOOL HasPlayer() override { return TRUE; }
  BOOL GetPlayerPosition(D3DXVECTOR4* p) override {
    *p = position;
    return TRUE;
  }
  float GetMonthOfYear() override { return 6.0f; }
  float GetTimeOfDay() override { return 0.5f; }
  BOOL IsMoveBetweenSeaAreas() override { return FALSE; }
  // The player stands off the centre of a cloud cell, at 1.3 and 1.4 cells along x and z, so the
  // ray segments do not run along cell borders.
  D3DXVECTOR4 position{1.3f * kCloudCellSize, 0.0f, 1.4f * kCloudCellSize, 1.0f};
};

// The device, the demo cloud files in a folder of their own, the manager
// laid out in a storm around the player.
class Clouds {
 public:
  // Tears down in reverse: the manager goes before the device it was created on, and the global
  // world and data folder are cleared because they point at this object's member and at the folder
  // removed last. The error_code overload keeps remove_all from throwing.
  ~Clouds() {
    manager.reset();
    SetSkyWorld(nullptr);
    SetSkyDataFolder("");
    if (m_device) {
      m_device->SetCamera(nullptr);
      m_device->Close();
    }
    if (m_window) DestroyWindow(m_window);
    UnregisterClassA("BenchClouds", nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }

  // Returns false, and the benchmark skips, when headless GL is missing or any file, window,
  // device or manager step fails. The data folder, world, weather and a fixed std::rand seed are
  // all set before the manager is created and reset, so each run starts from the same layout.
  bool Create() {
    if (!d3d9::HeadlessGlAvailable()) return false;
    m_folder = std::filesystem::temp_directory_path() / "qsb-bench-clouds";
    std::string error;
    std::filesystem::create_directories(m_folder / "1000");
    if (!datagen::WriteBytesToFile((m_folder / "1000/wt000001.bin").string(), datagen::BuildDemoCloudSheetPack(),
                                   error) ||
        !datagen::WriteBytesToFile((m_folder / "1000/wt000002.bin").string(), datagen::DemoCloudLayerTexture(), error))
      return false;
    SetSkyDataFolder(m_folder.string());
    WNDCLASSA wc{};
    wc.lpfnWndProc = BenchWindowProc;
    wc.lpszClassName = "BenchClouds";
    RegisterClassA(&wc);
    m_window = CreateWindowExA(0, "BenchClouds", "", WS_POPUP | WS_VISIBLE, 0, 0, 256, 256, nullptr, nullptr, nullptr,
                               nullptr);
    if (!m_window) return false;
    m_device = std::make_unique<C3DDevice>();
    DWORD code = 0;
    if (!m_device->Create(m_window, m_window, nullptr, &code)) return false;
    m_creator = std::make_unique<CQSTextureCreator>(m_device.get());
    const D3DXVECTOR4& p = world.position;
    // The far plane of 2,000,000 is what the cover walks below use as the segment length.
    camera.SetPerspective(0.6f, 1.0f, 10.0f, 2000000.0f);
    // The eye looks along the +x/+z diagonal and slightly upward, 500 to 600 in height.
    camera.SetEyeTarget(D3DXVECTOR4(p.x, 500.0f, p.z, 1.0f), D3DXVECTOR4(p.x + 700.0f, 600.0f, p.z + 700.0f, 1.0f));
    m_device->SetCamera(&camera);
    SetSkyWorld(&world);
    SetWeather(1, WEATHER_STORM, 40);
    std::srand(7);
    manager = std::make_unique<CCloudManager>();
    if (!manager->Create(m_device.get(), m_creator.get())) return false;
    manager->Reset();
    return manager->IsCreated();
  }

  World world;
  CCamera camera;
  std::unique_ptr<CCloudManager> manager;
  // The direction the light travels; the benchmarks below aim toward the sun by negating it.
  const D3DXVECTOR4 light{0.3f, -0.6f, 0.5f, 0.0f};

 private:
  std::filesystem::path m_folder;
  HWND m_window = nullptr;
  std::unique_ptr<C3DDevice> m_device;
  std::unique_ptr<CQSTextureCreator> m_creator;

 public:
  CDX3DDevice* Device() { return m_device.get(); }
};

void BM_CloudManagerFrame(benchmark::State& state) {
  Clouds clouds;
  if (!clouds.Create()) {
    state.SkipWithError("no headless GL or no cloud files");
    return;
  }
  for (auto _ : state) {
    clouds.manager->Update(&clouds.camera, 1.0f / 60.0f, 1.0f, clouds.light);
    clouds.manager->Prepare(clouds.Device());
    benchmark::DoNotOptimize(clouds.manager->GetViewCover());
  }
  // Read once after the loop, so the counters show what the last frame wrote and drew.
  state.counters["pieces_triangles"] = double(clouds.manager->GetPieceRenderer()->GetWrittenTriangles());
  state.counters["planes"] = double(clouds.manager->GetPlaneRenderer()->GetDrawnPlanes());
}
BENCHMARK(BM_CloudManagerFrame)->Unit(benchmark::kMicrosecond);

// Every triangle of a plane against one segment: the nearest hit's alpha.
float BruteCover(const CCloudPlane& plane, const D3DXVECTOR4& from, const D3DXVECTOR4& to) {
  // A hidden plane adds no cover.
  if (plane.IsHidden()) return 0.0f;
  const unsigned n = plane.GetCells();
  double best = std::numeric_limits<double>::infinity();
  float value = 0.0f;
  const double d[3] = {double(to.x) - from.x, double(to.y) - from.y, double(to.z) - from.z};
  // Ray–triangle test in double precision. u and v are barycentric weights of b and c, and t is
  // the fraction of the segment from `from` to `to`.
  auto test = [&](unsigned ai, unsigned ar, unsigned bi, unsigned br, unsigned ci, unsigned cr) {
    const D3DXVECTOR4 a = plane.GetVertexPosition(ai, ar, from), b = plane.GetVertexPosition(bi, br, from),
                      c = plane.GetVertexPosition(ci, cr, from);
    const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    // A determinant near zero means the segment runs parallel to the triangle, so there is no
    // single hit.
    if (std::fabs(det) < 1e-12) return;
    const double s[3] = {double(from.x) - a.x, double(from.y) - a.y, double(from.z) - a.z};
    const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
    const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
    const double t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
    // Accepts only a hit inside the triangle, on the segment (t from 0 to 1) and nearer than any
    // earlier hit; the alpha then comes from the three vertex alphas weighted by 1-u-v, u and v.
    if (u < 0 || v < 0 || u + v > 1 || t < 0 || t > 1 || t >= best) return;
    best = t;
    value = float((1 - u - v) * plane.GetVertexAlpha(ai, ar) + u * plane.GetVertexAlpha(bi, br) +
                  v * plane.GetVertexAlpha(ci, cr));
  };
  // An n by n grid of cells, each cell split in two triangles. Even rows cut along the diagonal
  // from (i+1, r) to (i, r+1), odd rows along (i, r) to (i+1, r+1).
  for (unsigned r = 0; r < n; ++r)
    for (unsigned i = 0; i < n; ++i) {
      if (r % 2 == 0) {
        test(i, r, i + 1, r, i, r + 1);
        test(i + 1, r, i + 1, r + 1, i, r + 1);
      } else {
        test(i, r, i + 1, r, i + 1, r + 1);
        test(i, r, i + 1, r + 1, i, r + 1);
      }
    }
  // Negative interpolated alphas count as no cover.
  return value > 0.0f ? value : 0.0f;
}

void BM_CoverWalkBruteForce(benchmark::State& state) {
  Clouds clouds;
  if (!clouds.Create()) {
    state.SkipWithError("no headless GL or no cloud files");
    return;
  }
  // One Update places the planes; only the walk is timed in the loop.
  clouds.manager->Update(&clouds.camera, 1.0f / 60.0f, 1.0f, clouds.light);
  const D3DXVECTOR4 eye = clouds.camera.GetEye();
  const float far = clouds.camera.GetFar();
  // Scaling both x and z by the square root of 0.5 makes the horizontal run equal the far
  // distance: with far 2,000,000 each component is about 1,414,214.
  const D3DXVECTOR4 view(eye.x + far * std::sqrt(0.5f), eye.y, eye.z + far * std::sqrt(0.5f), 1.0f);
  // The 0.6 is the negated y of the light, so the end lies at the eye plus far times the reversed
  // light direction.
  const D3DXVECTOR4 sun(eye.x - far * clouds.light.x, eye.y + far * 0.6f, eye.z - far * clouds.light.z, 1.0f);
  for (auto _ : state) {
    float cover[2] = {0.0f, 0.0f};
    int k = 0;
    for (const D3DXVECTOR4& end : {view, sun}) {
      for (int i = 0; i < 9; ++i) {
        const float h = BruteCover(clouds.manager->GetCell(i)->GetPlane(), eye, end);
        // Stacks covers as h + c(1 - h): two planes of 0.5 give 0.75. Because the result equals a
        // + b - ab, the order of the cells does not change it.
        cover[k] = h + cover[k] * (1.0f - h);
      }
      ++k;
    }
    benchmark::DoNotOptimize(cover);
  }
}
BENCHMARK(BM_CoverWalkBruteForce)->Unit(benchmark::kMicrosecond);

// The cell walk alone over the same two segments, for the comparison.
void BM_CoverWalkCells(benchmark::State& state) {
  Clouds clouds;
  if (!clouds.Create()) {
    state.SkipWithError("no headless GL or no cloud files");
    return;
  }
  clouds.manager->Update(&clouds.camera, 1.0f / 60.0f, 1.0f, clouds.light);
  const D3DXVECTOR4 eye = clouds.camera.GetEye();
  const float far = clouds.camera.GetFar();
  // The same offsets as the brute-force ends, passed with w zero as directions from the eye rather
  // than as end points.
  const D3DXVECTOR4 view(far * std::sqrt(0.5f), 0.0f, far * std::sqrt(0.5f), 0.0f);
  const D3DXVECTOR4 sun(-far * clouds.light.x, far * 0.6f, -far * clouds.light.z, 0.0f);
  for (auto _ : state) {
    float cover[2] = {clouds.manager->RayCover(eye, view), clouds.manager->RayCover(eye, sun)};
    benchmark::DoNotOptimize(cover);
  }
}
BENCHMARK(BM_CoverWalkCells)->Unit(benchmark::kMicrosecond);

}  // namespace
