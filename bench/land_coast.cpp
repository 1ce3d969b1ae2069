// The coast terrain's per-frame processor cost along the sea voyage over the
// demo coast: window, visibility, level selection and the buffer fill of the
// main pass on the Direct3D stand-in's recorder (its journal emptied every
// frame), at maxlod 3 against the same frames at maxlod 0, for each sea draw
// distance. One iteration is one frame; counter: vertices streamed a frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "land/LODTerrain.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "render/Light.h"
#include "render/tests/ScriptedDirect3D.h"
#include "tools/datagen/DemoCoast.h"
#include "tools/datagen/DemoWorld.h"
#include "tools/datagen/TourTablesGenerator.h"

namespace {

// Textures stand in as empty resources: the bench measures the terrain.
class EmptyTextures : public CResourceCreator {
 public:
  // Every load returns a fresh empty resource owned by this creator, which deletes it on destroy;
  // creating from a data block gives null.
  C3DResource* LoadResource(IFile*) override {
    auto* r = new C3DResource();
    r->SetOwner(this);
    return r;
  }
  C3DResource* CreateResource(CDataBlock&) override { return nullptr; }
  void DestroyResource(C3DResource* resource) override { delete resource; }
};

// Writes the demo coast into a fresh temporary directory; ok stays false if the directory or the
// write fails, and the destructor removes the directory with an error code, so a failed removal
// does not throw.
struct CoastFolder {
  std::filesystem::path dir;
  datagen::DemoCoastPaths paths;
  bool ok = false;
  CoastFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qsb-bench-coast-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place with a unique name and creates the directory.
    if (!mkdtemp(tmpl.data())) return;
    dir = tmpl;
    paths = {(dir / "wm000000.bin").string(), (dir / "gr000000.bin").string(), (dir / "gx000000.bin").string(),
             (dir / "lm000000.bin").string(), (dir / "lt000000.bin").string()};
    std::string error;
    ok = datagen::WriteDemoCoast(paths, error);
  }
  ~CoastFolder() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

// The player's route sampled every half second: position and heading.
std::vector<std::array<float, 3>> VoyageFrames() {
  // Only the spline named "S-P" is used. Each segment is sampled every 0.5 time units from t0 up
  // to but excluding t1, so times 0 and 2 give f = 0, 0.25, 0.5 and 0.75. The last point is never
  // emitted, and a segment with t1 ≤ t0 gives nothing.
  std::vector<std::array<float, 3>> frames;
  for (const auto& spline : datagen::GenerateTourTables().splines) {
    if (spline.name != "S-P") continue;
    for (size_t k = 0; k + 1 < spline.points.size(); ++k) {
      const float t0 = spline.times[k], t1 = spline.times[k + 1];
      for (float t = t0; t < t1; t += 0.5f) {
        const float f = (t - t0) / (t1 - t0);
        const auto& a = spline.points[k];
        const auto& b = spline.points[k + 1];
        // Components are interpolated alike; the benchmark reads the second as the heading.
        frames.push_back({a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), a[2] + f * (b[2] - a[2])});
      }
    }
  }
  return frames;
}

void BM_CoastVoyage(benchmark::State& state) {
  const BYTE maxlod = static_cast<BYTE>(state.range(0));
  // range(1) of 0, 1 and 2 gives a far distance of 800000, 1200000 and 1600000.
  const float far = 800000.0f + 400000.0f * static_cast<float>(state.range(1));
  // Static, so the coast is written once per process and shared by all six runs.
  static CoastFolder folder;
  if (!folder.ok) {
    state.SkipWithError("cannot write the demo coast");
    return;
  }
  rtest::ScriptedDirect3D direct3D;
  direct3D.adapters = {rtest::CapableAdapter()};
  rtest::ScriptedDevice device{&direct3D};
  DWORD error = 0;
  device.Create(nullptr, nullptr, nullptr, &error);
  // The recorder may be null; the frame loop checks it before clearing.
  d3d9::RecordingDevice* recorder = direct3D.LastDevice();
  CCamera camera;
  // The camera's far plane and the terrain's far distance take the same value.
  camera.SetPerspective(1.0f, 1.333f, 1000.0f, far);
  device.SetCamera(&camera);
  EmptyTextures textures;
  SLODTerrainSetup setup;
  setup.maxlod = maxlod;
  setup.gridPath = folder.paths.grid;
  setup.partIndexPath = folder.paths.parts;
  setup.texturePath = folder.paths.textures;
  setup.landmarkModelPath = folder.paths.landmarkModels;
  setup.landmarkTexturePath = folder.paths.landmarkTextures;
  setup.textureCreator = &textures;
  setup.farDistance = far;
  {
    CQSLODTerrain terrain;
    if (!terrain.Create(&device, setup)) {
      state.SkipWithError("terrain creation failed");
      device.SetCamera(nullptr);
      device.Close();
      return;
    }
    terrain.SetOrigin(datagen::kVoyageBaseCellX, datagen::kVoyageBaseCellZ);
    CParallelLight sun;
    const auto frames = VoyageFrames();
    size_t frame = 0;
    double vertices = 0.0, count = 0.0;
    for (auto _ : state) {
      // Frames repeat cyclically when the iterations outnumber the samples.
      const auto& f = frames[frame++ % frames.size()];
      // Heading h points along (sin h, cos h) in x-z; the eye sits 25000 behind at height 6000,
      // looking at the point on the sea. For h = 0 the eye is at (x, 6000, z - 25000).
      const float dx = std::sin(f[1]), dz = std::cos(f[1]);
      camera.SetEyeTarget(D3DXVECTOR4(f[0] - 25000.0f * dx, 6000.0f, f[2] - 25000.0f * dz, 1.0f),
                          D3DXVECTOR4(f[0], 0.0f, f[2], 1.0f));
      camera.UpdateView();
      device.ApplyCamera();
      // floor, not truncation, so a point half a cell below zero falls in cell -1.
      const int cell[2] = {static_cast<int>(std::floor(f[0] / datagen::kCoastCellSize)),
                           static_cast<int>(std::floor(f[2] / datagen::kCoastCellSize))};
      // Updated after the camera is applied, so the visibility uses this frame's view.
      terrain.Update(cell, &device);
      terrain.RenderMain(&device, &sun, &sun);
      vertices += terrain.BaseBuffer().VerticesWritten() + terrain.LayerBuffer().VerticesWritten();
      count += 1.0;
      // Emptying the journal every frame keeps the recorded calls from growing across iterations.
      if (recorder) recorder->ClearCalls();
    }
    // The mean of the base and layer vertices written per frame.
    state.counters["vertices/frame"] = count > 0 ? vertices / count : 0.0;
  }
  device.SetCamera(nullptr);
  device.Close();
}
// maxlod 3 and 0, "seafar" 0..2.
BENCHMARK(BM_CoastVoyage)->ArgsProduct({{3, 0}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

}  // namespace
