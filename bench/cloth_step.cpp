// The cloth time step: grids of 60, 120 and 192 nodes with 0 and 3 sphere
// colliders at 2 sub-steps, on an anchor that sways. Reported: ns per node
// per sub-step, and CPU time per cloth per simulated second (what a
// scene pays for each cloth it shows). The streaming pass touches the same
// state bytes (positions, normals, velocities) once per frame, as a floor.
// Beside them the hair step (two chains of five segments, per simulated
// second) and the cloth draw: the upload and the four passes of 20 caped
// characters on the recording device, against copying the same vertices
// into the same buffers with one lock each (the floor).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "cloth/ClothDeviceData.h"
#include "cloth/ClothObject.h"
#include "cloth/ClothSim.h"
#include "cloth/Ponytail.h"
#include "render/tests/ScriptedDirect3D.h"
#include "tools/datagen/CharacterClothContent.h"
#include "tools/datagen/ClothWriter.h"

namespace {

struct Sway {
  D3DXMATRIX matrix;
  SClothAnchorSource source;
  Sway() {
    D3DXMatrixIdentity(&matrix);
    SetNodeAnchorSource(
        &source, [](D3DXMATRIX* out, int, void* user) { *out = static_cast<Sway*>(user)->matrix; }, this);
  }
};

datagen::ClothGridDesc Grid(int nodes, int colliders) {
  datagen::ClothGridDesc g;
  g.columns = nodes == 60 ? 6 : nodes == 120 ? 10 : 12;
  g.rows = static_cast<UINT>(nodes) / g.columns;
  g.params.subSteps = 2;
  g.params.collisionEnabled = colliders > 0;
  for (int i = 0; i < colliders; ++i) {
    datagen::ClothShapeDesc s;
    s.scale = {12, 12, 12};
    s.matrix[12] = 15.0f + 20.0f * i;
    s.matrix[13] = -40.0f;
    s.matrix[14] = -6.0f;
    g.shapes.push_back(s);
  }
  return g;
}

void BM_ClothStep(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0)), colliders = static_cast<int>(state.range(1));
  datagen::Bytes block = datagen::BuildClothBlock(Grid(nodes, colliders));
  SClothBlockView view;
  if (PrepareClothData(block.data(), block.size(), &view) != EClothBlockError::None) {
    state.SkipWithError("block refused");
    return;
  }
  Sway anchor;
  SClothSim sim;
  if (!ClothSim_Setup(&sim, &view, &anchor.source, nullptr)) {
    state.SkipWithError("set-up failed");
    return;
  }
  ClothSim_Reset(&sim);
  const float dt = 1.0f / 60.0f;
  int frame = 0;
  for (auto _ : state) {
    anchor.matrix._43 = 8.0f * std::sin(0.1f * static_cast<float>(frame));
    anchor.matrix._41 = 0.5f * static_cast<float>(frame % 200);
    ++frame;
    ClothSim_Update(&sim, dt);
    benchmark::DoNotOptimize(sim.Positions.Data);
  }
  const double frames = static_cast<double>(state.iterations());
  const double nodeSubSteps = frames * static_cast<double>(view.N - view.F) * 2.0;
  // Inverted rates print as times: per node and sub-step, and per second of
  // simulated time.
  state.counters["per_node_substep"] =
      benchmark::Counter(nodeSubSteps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["per_sim_second"] =
      benchmark::Counter(frames * dt, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["resets"] = static_cast<double>(sim.StepFailures);
  ClothSim_Release(&sim);
}
BENCHMARK(BM_ClothStep)->ArgsProduct({{60, 120, 192}, {0, 3}});

// One read-modify-write pass over as many bytes as the step's node state.
void BM_StreamState(benchmark::State& state) {
  const std::size_t nodes = static_cast<std::size_t>(state.range(0));
  std::vector<D3DXVECTOR4> positions(nodes), normals(nodes), velocities(nodes);
  for (auto _ : state) {
    for (std::size_t i = 0; i < nodes; ++i) {
      positions[i] += velocities[i] * 0.01f;
      normals[i] += positions[i] * 1e-7f;
      velocities[i] *= 0.999f;
    }
    benchmark::DoNotOptimize(positions.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(3 * nodes * 16));
}
BENCHMARK(BM_StreamState)->Arg(60)->Arg(120)->Arg(192);

void BM_PonytailStep(benchmark::State& state) {
  datagen::PonytailDesc d;
  datagen::PonytailChainDesc chain;
  chain.root = {-3, 0, 0};
  datagen::PonytailChainDesc twin = chain;
  twin.root = {3, 0, 0};
  d.chains = {chain, twin};
  datagen::Bytes block = datagen::BuildPonytailBlock(d);
  SPonytailBlockView view;
  if (PreparePonytailData(block.data(), block.size(), &view) != EPonytailBlockError::None) {
    state.SkipWithError("block refused");
    return;
  }
  Sway anchor;
  SPonytailSim sim;
  if (!SetUpPonytail(&sim, &view, &anchor.source, nullptr)) {
    state.SkipWithError("set-up failed");
    return;
  }
  ResetPonytail(&sim);
  std::vector<SClothRestRecord> output(sim.OutputCount);
  const float dt = 1.0f / 60.0f;
  int frame = 0;
  for (auto _ : state) {
    anchor.matrix._43 = 8.0f * std::sin(0.1f * static_cast<float>(frame));
    anchor.matrix._41 = 0.5f * static_cast<float>(frame % 200);
    ++frame;
    UpdatePonytail(&sim, dt);
    SkinPonytailOutput(sim, output.data());
    benchmark::DoNotOptimize(output.data());
  }
  state.counters["per_sim_second"] = benchmark::Counter(static_cast<double>(state.iterations()) * dt,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["resets"] = static_cast<double>(sim.Resets);
  DestroyPonytail(&sim);
}
BENCHMARK(BM_PonytailStep);

// 20 caped characters on the recording device (single-stream buffers in
// memory, every lock recorded).
struct ClothDrawBench {
  static constexpr int kCharacters = 20;
  ClothDrawBench() {
    direct3D.adapters = {rtest::CapableAdapter()};
    DWORD error = 0;
    device.Create(nullptr, nullptr, nullptr, &error);
    recorder = direct3D.LastDevice();
    creator.SetDevice(&device);
    const datagen::Bytes bytes = datagen::CharaClothBlock(datagen::kClothLongCape);
    CDataBlock block;
    if (!block.Allocate(static_cast<DWORD>(bytes.size()))) return;
    std::memcpy(block.GetData(), bytes.data(), bytes.size());
    data = creator.CreateResource(block);
    for (int i = 0; i < kCharacters && data; ++i) manager->AddObject(data, 0);
    manager->Update(1.0f / 60.0f);
  }
  ~ClothDrawBench() {
    manager.reset();
    C3DResource::Release(data);
    device.Close();
  }
  rtest::ScriptedDirect3D direct3D;
  rtest::ScriptedDevice device{&direct3D};
  d3d9::RecordingDevice* recorder = nullptr;
  CClothSimDataCreator creator;
  C3DResource* data = nullptr;
  std::unique_ptr<CClothManager> manager = std::make_unique<CClothManager>();
};

void BM_ClothDraw(benchmark::State& state) {
  ClothDrawBench bench;
  if (!bench.data || bench.manager->GetObjectCount() == 0) {
    state.SkipWithError("no cloth");
    return;
  }
  for (auto _ : state) {
    bench.manager->Update(0.0f);  // a new step: every object uploads again
    bench.manager->RenderOpaque(&bench.device);
    bench.manager->RenderTranslucent(&bench.device);
    bench.manager->RenderOpaqueNoMaterial(&bench.device);
    bench.manager->RenderTranslucentNoMaterial(&bench.device);
    bench.recorder->ClearCalls();
  }
  state.SetItemsProcessed(state.iterations() * ClothDrawBench::kCharacters);
}
BENCHMARK(BM_ClothDraw)->Unit(benchmark::kMicrosecond);

// The floor: the same vertices copied into the same buffers, one lock each.
void BM_ClothDrawFloor(benchmark::State& state) {
  ClothDrawBench bench;
  if (!bench.data || bench.manager->GetObjectCount() == 0) {
    state.SkipWithError("no cloth");
    return;
  }
  CDXClothDrawableData* drawable = AsClothDrawable(bench.data);
  const SClothDrawHeader& h = drawable->GetDrawHeader();
  CDXClothSingleStreamVertexBuffer buffer;
  if (!buffer.Create(&bench.device, h.Buffers[0], h)) {
    state.SkipWithError("no buffer");
    return;
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < bench.manager->GetObjectCount(); ++i)
      buffer.Update(bench.manager->GetObject(i)->GetVertexSource());
    bench.recorder->ClearCalls();
  }
  buffer.Release(&bench.device);
  state.SetItemsProcessed(state.iterations() * ClothDrawBench::kCharacters);
}
BENCHMARK(BM_ClothDrawFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
