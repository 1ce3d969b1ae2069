// The land frame's CPU side in microseconds: the land renderer's culling
// and pass walk for the whole town (208 characters among 600 ground
// objects, with 40 facade occluders in front of half of the characters),
// its state changes going to a recording device, against the same frame
// with the occluders left out; and the land camera's eye placement per
// frame on open ground and with a sinking near plane that steps the eye in.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "app/RenderSettings.h"
#include "land/Occlusion.h"
#include "land/scene/LandRenderer.h"
#include "land/scene/LandSceneCamera.h"
#include "render/3DObject.h"
#include "render/DX3DDevice.h"
#include "render/tests/ScriptedDirect3D.h"

namespace {

constexpr int kCharacters = 208;
constexpr int kGroundObjects = 600;
constexpr int kOccluders = 40;

// Holds a fixed position. CheckVisible always reports visible, with the depth set to z. The box is
// 40 x 180 x 40 about the origin, and both node matrices translate to the position.
class BenchObject : public C3DObject {
 public:
  explicit BenchObject(const D3DXVECTOR4& p) : m_p(p) {}
  BOOL CheckVisible(CDX3DDevice*, float* depth) override {
    *depth = m_p.z;
    return 1;
  }
  void RenderOpaque(CDX3DDevice*) override { benchmark::DoNotOptimize(m_p); }
  void RenderTranslucent(CDX3DDevice*) override { benchmark::DoNotOptimize(m_p); }
  void GetBoundingBox(D3DXVECTOR4* lo, D3DXVECTOR4* hi) override {
    *lo = D3DXVECTOR4(-20, 0, -20, 1);
    *hi = D3DXVECTOR4(20, 180, 20, 1);
  }
  void GetNodeMatrix(D3DXMATRIX* out, int) override { D3DXMatrixTranslation(out, m_p.x, m_p.y, m_p.z); }
  void GetNodeLocalMatrix(D3DXMATRIX* out, int n) override { GetNodeMatrix(out, n); }

 protected:
  D3DXVECTOR4 m_p;
};

// Adds the model hooks as no-ops, so the renderer can treat the object as a character.
class BenchModel : public BenchObject, public IMainRendererModel {
 public:
  using BenchObject::BenchObject;
  void SetInDrawRange(BOOL) override {}
  void SetSimplified(BOOL) override {}
};

// Exposes the protected queue so the benchmark can insert (depth, object) pairs directly.
class BenchRenderer : public CLandRenderer {
 public:
  BenchRenderer() : CLandRenderer(nullptr, nullptr) {}
  void Enqueue(float depth, I3DObject* object) { m_queue.emplace(depth, object); }
};

struct Town {
  std::vector<std::unique_ptr<BenchObject>> objects;
  std::vector<std::unique_ptr<BenchModel>> models;
  std::vector<COcclusion> occluders;
  std::vector<std::pair<float, I3DObject*>> queue;

  explicit Town(bool withOccluders) {
    // Objects and models draw their positions before the occluders draw theirs, so both arguments
    // place the objects and models identically.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(-3000, 3000), z(-8000, -100);
    for (int i = 0; i < kGroundObjects; ++i)
      objects.push_back(std::make_unique<BenchObject>(D3DXVECTOR4(x(random), 0, z(random), 1)));
    for (int i = 0; i < kCharacters; ++i)
      models.push_back(std::make_unique<BenchModel>(D3DXVECTOR4(x(random), 0, z(random), 1)));
    if (withOccluders) {
      occluders.resize(kOccluders);
      for (int i = 0; i < kOccluders; ++i) {
        // Wall depths step back from -1000 at i = 0 to -6850 at i = 39. Each wall is 800 wide and
        // 1200 tall, given by its bottom-left, top-left and bottom-right corners.
        const float wz = -1000.0f - 150.0f * static_cast<float>(i);
        const float wx = x(random);
        occluders[i].SetPoints(D3DXVECTOR4(wx - 400, 0, wz, 1), D3DXVECTOR4(wx - 400, 1200, wz, 1),
                               D3DXVECTOR4(wx + 400, 0, wz, 1));
        // The planes are built once, for a fixed point and the -z direction; the timed loop never
        // rebuilds them.
        occluders[i].BuildPlanes(D3DXVECTOR4(0, 500, 0, 1), D3DXVECTOR4(0, 0, -1, 0));
        // Occluders go into the list ahead of the objects, keyed by their wall depth.
        queue.emplace_back(wz, &occluders[i]);
      }
    }
    for (auto& o : objects) {
      // The key is the object's z from CheckVisible, which always falls between -8000 and -100.
      float d = 0;
      o->CheckVisible(nullptr, &d);
      queue.emplace_back(d, o.get());
    }
    for (auto& m : models) {
      float d = 0;
      m->CheckVisible(nullptr, &d);
      queue.emplace_back(d, m.get());
    }
  }
};

// Argument 1 includes the occluders and 0 leaves them out. The settings written here belong to the
// shared effective settings.
void BM_LandCullAndDraw(benchmark::State& state) {
  SRenderSettings& settings = GetRenderSettings().GetEffective();
  settings.visibleModel = 100;
  settings.texModel = 30;
  const Town town(state.range(0) != 0);
  rtest::ScriptedDirect3D direct3D;
  direct3D.adapters = {rtest::CapableAdapter()};
  rtest::ScriptedDevice device(&direct3D);
  DWORD error = 0;
  device.Create(nullptr, nullptr, nullptr, &error);
  d3d9::RecordingDevice* recorder = direct3D.LastDevice();
  BenchRenderer renderer;
  // The renderer gets the device only when a recorder exists; otherwise it gets null.
  renderer.SetDevice(recorder ? &device : nullptr);
  for (auto _ : state) {
    // The queue is refilled from the town's list on every iteration.
    for (const auto& [depth, object] : town.queue) renderer.Enqueue(depth, object);
    renderer.CollectModels();
    renderer.Render();
    benchmark::DoNotOptimize(renderer.GetListB().size());
    // The recorded calls are dropped each frame.
    if (recorder) recorder->ClearCalls();
  }
  // The renderer is detached from the device before the device is closed.
  renderer.SetDevice(nullptr);
  device.Close();
}
BENCHMARK(BM_LandCullAndDraw)->Arg(1)->Arg(0)->ArgName("occluders")->Unit(benchmark::kMicrosecond);

class BenchWorld : public ILandCameraWorld {
 public:
  float groundAbove = 0.0f;  // the ground height beyond z = groundAbove (0: flat)
  // With groundAbove = 600, any z past 600 reports height 1000. The eye at z = 1000 is therefore
  // over raised ground, while the target at z = 0 is not.
  float GetGroundHeight(float, float z) override { return groundAbove > 0 && z > groundAbove ? 1000.0f : 0.0f; }
  BOOL RayTest(const D3DXVECTOR4&, const D3DXVECTOR4&, D3DXVECTOR4*) override { return 0; }
  BOOL SweepHits(const D3DXVECTOR4&, const D3DXVECTOR4&, const D3DXVECTOR4&) override { return 0; }
  BOOL HasPlayer() override { return 1; }
  BOOL IsPlayerControlled() override { return 1; }
  BOOL GetFollowTarget(D3DXVECTOR4* t) override {
    *t = D3DXVECTOR4(0, 150, 0, 1);
    return 1;
  }
  BOOL GetPlayerFacing(D3DXVECTOR4* d) override {
    *d = D3DXVECTOR4(0, 0, -1, 0);
    return 1;
  }
  BOOL IsFollowYaw() override { return 0; }
  BOOL ResetsProjection() override { return 0; }
  float GetFarDistance() override { return 20000.0f; }
  float GetAspectCorrection() override { return 1.0f; }
  float GetScreenAspect() override { return 4.0f / 3.0f; }
  void LoadCameraSlots(float* d, float* p) override { *d = *p = 0; }
  void StoreCameraSlots(float, float) override {}
};

void BM_LandCameraPlaceEye(benchmark::State& state) {
  BenchWorld world;
  // Argument 1 raises the ground behind the eye; argument 0 leaves it flat.
  world.groundAbove = state.range(0) != 0 ? 600.0f : 0.0f;
  CLandSceneCamera camera(nullptr, &world);
  // The eye sits 1000 along +z from the target, at the same height of 150.
  const D3DXVECTOR4 target(0, 150, 0, 1), eye(0, 150, 1000, 1);
  for (auto _ : state) {
    camera.PlaceEye(eye, target);
    benchmark::DoNotOptimize(camera.GetEye());
  }
}
BENCHMARK(BM_LandCameraPlaceEye)->Arg(0)->Arg(1)->ArgName("sinking")->Unit(benchmark::kMicrosecond);

}  // namespace
