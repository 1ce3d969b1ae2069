// Ground objects of the demo town: the object tree walk (frustum tests with
// the visibility test of each object reached) from 20 eyes along the first
// town walk, against a flat loop testing every object's box; and the pack
// texture reader's level building (read, convert, box-filter) against a copy
// of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/WinMemFile.h"
#include "land/GroundObjectManager.h"
#include "land/PackTextureReader.h"
#include "render/Camera.h"
#include "render/ViewFrustum.h"
#include "tools/datagen/DemoTown.h"
#include "tools/datagen/DemoTownObjects.h"

namespace {

// Pairs a camera with the frustum built from it.
struct View {
  CCamera camera;
  CViewFrustum frustum;
};

// The town's ground-object file is built into bytes, and the manager loads from a memory file over
// those bytes. Twenty views are placed along the first spline of the demo town.
struct Town {
  datagen::Bytes bytes;
  CGroundObjectManager manager;
  std::vector<View> views;

  Town() : views(20) {
    datagen::GroundObjectFileContent content;
    std::string error;
    datagen::BuildDemoTownGroundObjects(content, error);
    bytes = datagen::BuildGroundObjectFile(content);
    CWinMemFile file(bytes.data(), DWORD(bytes.size()));
    SGroundObjectFileHeader header;
    // The header is read first; LoadObjects then takes the same file together with the header.
    ReadGroundObjectFileHeader(file, header);
    manager.LoadObjects(file, header);
    const auto& points = datagen::DemoTown().splines.front().points;
    for (std::size_t i = 0; i < views.size(); ++i) {
      // Points are spread evenly. With 101 points, i = 19 picks index 19 * 100 / 20 = 95, and b is
      // the next point, clamped to the last one.
      const auto& a = points[i * (points.size() - 1) / views.size()];
      const auto& b = points[std::min(points.size() - 1, i * (points.size() - 1) / views.size() + 1)];
      View& v = views[i];
      v.camera.SetPerspective(0.8f, 1.333f, 10.0f, 60000.0f);
      const float ground = datagen::DemoTownGroundHeight(a.x, a.z);
      // The eye sits 600 above the ground at a. The target is 300 above that same ground height,
      // at b.
      v.camera.SetEyeTarget(D3DXVECTOR4(a.x, ground + 600, a.z, 1), D3DXVECTOR4(b.x, ground + 300, b.z + 1, 1));
      // The frustum is updated after the camera has been set, so it follows this view.
      v.frustum.Update(v.camera, 1.333f);
    }
  }
};

// The function-local static builds one Town on first use, and every benchmark in this file shares
// it.
Town& GetTown() {
  static Town town;
  return town;
}

// WalkTree calls the lambda for each object it reaches. The count therefore covers reached
// objects, not the result of CheckVisibleFrom.
void BM_TreeWalk(benchmark::State& state) {
  Town& town = GetTown();
  std::size_t visible = 0;
  for (auto _ : state) {
    for (View& v : town.views) {
      town.manager.WalkTree(v.frustum, {}, false, [&](CQSGroundObject* o) {
        float depth;
        o->CheckVisibleFrom(v.camera.GetEye(), v.camera.GetTarget(), v.camera.GetViewMatrix(), 8, &depth);
        ++visible;
      });
    }
  }
  benchmark::DoNotOptimize(visible);
}
BENCHMARK(BM_TreeWalk);

void BM_FlatLoop(benchmark::State& state) {
  Town& town = GetTown();
  std::size_t visible = 0;
  for (auto _ : state) {
    for (View& v : town.views) {
      for (const auto& o : town.manager.GetObjects()) {
        D3DXVECTOR4 mn, mx;
        o->GetWorldBox(&mn, &mx);
        BOOL crossing;
        // Boxes outside the frustum are skipped; the crossing flag is written but never read.
        if (!v.frustum.ClassifyBox(mn, mx, &crossing)) continue;
        float depth;
        o->CheckVisibleFrom(v.camera.GetEye(), v.camera.GetTarget(), v.camera.GetViewMatrix(), 8, &depth);
        ++visible;
      }
    }
  }
  benchmark::DoNotOptimize(visible);
}
BENCHMARK(BM_FlatLoop);

// Each entry is read, planned with mips and built into levels. Throughput is the summed input size
// of the entries, so this benchmark and the copy benchmark report against the same byte count.
void BM_PackTextureLevels(benchmark::State& state) {
  const auto entries = datagen::DemoTownTextureEntries();
  std::size_t bytes = 0;
  for (const auto& e : entries) bytes += e.size();
  for (auto _ : state) {
    for (const auto& entry : entries) {
      CWinMemFile file(entry.data(), DWORD(entry.size()));
      SPackTextureHeader header;
      ReadPackTextureHeader(file, DWORD(entry.size()), header);
      SPackTexturePlan plan;
      PlanPackTexture(header, kPackTextureMakeMips, 0, false, plan);
      SPackTextureLevels levels;
      BuildPackTextureLevels(file, DWORD(entry.size()), header, plan, levels);
      benchmark::DoNotOptimize(levels.texels.data());
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}
BENCHMARK(BM_PackTextureLevels);

void BM_PackTextureCopy(benchmark::State& state) {
  const auto entries = datagen::DemoTownTextureEntries();
  std::size_t bytes = 0;
  for (const auto& e : entries) bytes += e.size();
  std::vector<BYTE> target(bytes);
  for (auto _ : state) {
    std::size_t at = 0;
    for (const auto& e : entries) {
      // Entries land back to back: with sizes 100 and 50, they go to offsets 0 and 100.
      std::memcpy(target.data() + at, e.data(), e.size());
      at += e.size();
    }
    benchmark::DoNotOptimize(target.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}
BENCHMARK(BM_PackTextureCopy);

}  // namespace
