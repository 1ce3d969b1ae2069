// The effect engine's costs on the Direct3D 9 stand-in:
//  - BM_EffectBillboards: 2,000 and 10,000 billboards of mixed textures and
//    blend modes queued into the draw list and drawn through the effect
//    device, against one DrawPrimitive of the same vertices (a triangle
//    list of all the quads) on the same device. Counters: effect_us_per_item
//    and single_us_per_item (main-thread CPU per billboard, glFinish'ed
//    frames), ratio (effect / single draw).
//  - BM_EffectHeapPages: 1024-byte particle pages taken from and returned to
//    the effect heap against malloc and free, in the same interleaving.
//  - BM_EffectDrawListQueue: one frame's queueing and ordering of 43,008
//    items (a full effect heap of 96-byte billboards) in the draw list, all
//    at one depth in the key patterns a file can make, and spread over the
//    depths with the billboards' mixed keys. Counter: ns_per_item. The
//    reference is the grouping walk done literally, inserting into a
//    vector per bucket (literal_ns_per_item; one frame, it is slow).
// Only ratios mean something on a shared machine with a software rasteriser.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "effect/EffectDrawItems.h"
#include "effect/EffectHeap.h"
#include "effect/EffectSystem.h"
#include "platform/d3d9/AdapterProfile.h"
#include "platform/d3d9/GlContext.h"
#include "render/DX3DDevice.h"
#include "render/DXTexture.h"

namespace {

// Counts CPU time of the calling thread only, so time spent blocked waiting on the GPU is left
// out.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

LRESULT CALLBACK BenchWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// The device, a camera, a texture set of four images and the queued items.
class Scene {
 public:
  // Teardown runs in reverse order of creation. The effect system goes first, the texture set and
  // vertex buffer are released before the device closes, and the camera is detached before Close
  // because the device holds a pointer to m_camera.
  ~Scene() {
    m_system.reset();
    if (m_set) m_set->Release();
    if (m_single) m_single->Release();
    if (m_device) {
      m_device->SetCamera(nullptr);
      m_device->Close();
    }
    if (m_window) DestroyWindow(m_window);
    UnregisterClassA("BenchEffects", nullptr);
  }

  // Returns false at the first step that fails, leaving the destructor to release whatever was
  // made. On success the device, camera, effect system, four-image set, items with depths and the
  // matching vertex buffer all exist.
  bool Create(int count) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = BenchWindowProc;
    wc.lpszClassName = "BenchEffects";
    RegisterClassA(&wc);
    m_window = CreateWindowExA(0, "BenchEffects", "", WS_POPUP | WS_VISIBLE, 0, 0, 256, 256, nullptr, nullptr, nullptr,
                               nullptr);
    if (!m_window) return false;
    m_device = std::make_unique<C3DDevice>();
    DWORD error = 0;
    if (!m_device->Create(m_window, m_window, nullptr, &error)) return false;
    // The field of view is π/4 with aspect 1 and near/far planes at 1 and 1000. The eye is at z =
    // 60, so items spread over ±20 lie in front of it.
    m_camera.SetPerspective(0.7853982f, 1.0f, 1.0f, 1000.0f);
    m_camera.SetEyeTarget({0, 0, 60, 1}, {0, 0, 0, 1});
    m_device->SetCamera(&m_camera);
    m_system = std::make_unique<CEffectSystem>();
    if (!m_system->Create(m_device.get(), 4096, 4, 4)) return false;
    // Four images of 16 x 16 in different colours.
    m_set = new CDXTexture(4);
    for (DWORD i = 0; i < 4; ++i) {
      auto* entry = new SImageEntry;
      IDirect3DTexture9* t = m_device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
      if (!t) return false;
      D3DLOCKED_RECT locked;
      if (t->LockRect(0, &locked, nullptr, 0) != D3D_OK) return false;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
          reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = 0x80402010u << i;
      t->UnlockRect(0);
      entry->textures.push_back(t);
      m_set->SetImage(m_device.get(), i, entry);
      entry->Release();
    }
    const int slot = m_system->RegisterTextureSet(m_set);
    // A negative slot means the set could not be registered.
    if (slot < 0) return false;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-20.0f, 20.0f);
    m_items.resize(static_cast<size_t>(count));
    m_depths.resize(m_items.size());
    for (size_t i = 0; i < m_items.size(); ++i) {
      SEffectBillboardItem& b = m_items[i];
      // Every third item is a rotated billboard.
      b.kind = i % 3 == 0 ? kEffectRotatedBillboard : kEffectBillboard;
      b.blendMode = static_cast<std::uint16_t>(random() % 5);
      // The index combines the slot with one of four images, for example slot 2 and image 3 give
      // 2051.
      b.textureIndex = static_cast<std::uint16_t>(slot * 1024 + static_cast<int>(random() % 4));
      b.colour = 0xC0FFFFFF;
      b.width = b.height = 1.5f;
      b.angle = spread(random);
      b.position = {spread(random), spread(random), spread(random), 1};
      // Depths are computed once here so the timed frames don't include them.
      m_depths[i] = m_system->GetCamera().GetContext().Depth(b.position);
    }
    // The same quads as one triangle list.
    const UINT vertices = static_cast<UINT>(count) * 6;
    m_single = m_device->CreateVertexBuffer(vertices * sizeof(SEffectVertex), D3DUSAGE_WRITEONLY, CEffectDevice::kFVF,
                                            D3DPOOL_MANAGED);
    if (!m_single) return false;
    void* data = nullptr;
    if (m_single->Lock(0, 0, &data, 0) != D3D_OK) return false;
    auto* v = static_cast<SEffectVertex*>(data);
    for (const SEffectBillboardItem& b : m_items) {
      // h = 0.75 is half the 1.5 width. These quads are axis-aligned in x-y and ignore the item's
      // angle.
      const float x = b.position.x, y = b.position.y, z = b.position.z, h = 0.75f;
      const SEffectVertex q[4] = {{x - h, y + h, z, b.colour, 0, 0},
                                  {x + h, y + h, z, b.colour, 1, 0},
                                  {x - h, y - h, z, b.colour, 0, 1},
                                  {x + h, y - h, z, b.colour, 1, 1}};
      // The vertices form triangles (0,1,2) and (2,1,3) of the quad.
      for (int k : {0, 1, 2, 2, 1, 3}) *v++ = q[k];
    }
    m_single->Unlock();
    return true;
  }

  // Queueing must happen between PrepareDraw and DrawQueued, inside BeginScene and EndScene.
  // Finish waits for the GPU, so the next frame starts clean.
  void EffectFrame() {
    C3DDevice& d = *m_device;
    d.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    d.BeginScene();
    m_system->PrepareDraw();
    for (size_t i = 0; i < m_items.size(); ++i) m_system->QueueDraw(&m_items[i], m_depths[i], 0);
    m_system->DrawQueued();
    d.EndScene();
    Finish();
  }

  // Draws every quad with one texture (image 0) and an identity world matrix as a single call of
  // items × 2 triangles.
  void SingleFrame() {
    C3DDevice& d = *m_device;
    d.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    d.BeginScene();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    d.SetWorldMatrix(&identity, 0);
    d.SetVertexFormat(CEffectDevice::kFVF);
    d.SetStreamSource(0, m_single, sizeof(SEffectVertex));
    IDirect3DTexture9* t = m_set->GetD3DTexture(0);
    d.SetTexture(0, t);
    d.DrawPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(m_items.size()) * 2);
    d.EndScene();
    Finish();
  }

 private:
  // Locking one pixel of the back buffer read-only forces the frame to complete before the call
  // returns.
  void Finish() {
    // Reading one pixel back waits for the frame's GPU work.
    IDirect3DDevice9* d = m_device->GetD3DDevice();
    IDirect3DSurface9* back = nullptr;
    if (d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK || !back) return;
    D3DLOCKED_RECT locked;
    RECT one{0, 0, 1, 1};
    if (back->LockRect(&locked, &one, D3DLOCK_READONLY) == D3D_OK) back->UnlockRect();
    back->Release();
  }

  HWND m_window = nullptr;
  std::unique_ptr<C3DDevice> m_device;
  CCamera m_camera;
  std::unique_ptr<CEffectSystem> m_system;
  CDXTexture* m_set = nullptr;
  IDirect3DVertexBuffer9* m_single = nullptr;
  std::vector<SEffectBillboardItem> m_items;
  std::vector<float> m_depths;
};

void BM_EffectBillboards(benchmark::State& state) {
  // The benchmark is skipped without a headless OpenGL 4.5 context.
  if (!d3d9::HeadlessGlAvailable()) return state.SkipWithError("no headless OpenGL 4.5 here");
  // The profile is set before the device is created. The inner block destroys the scene before the
  // profiles are cleared.
  d3d9::SetAdapterProfiles({d3d9::MakeAdapterProfile("default")});
  {
    Scene scene;
    const int count = static_cast<int>(state.range(0));
    if (!scene.Create(count)) {
      state.SkipWithError("device set-up failed");
    } else {
      double effect = 0, single = 0;
      long frames = 0;
      for (auto _ : state) {
        // Both paths run in the same iteration, so load changes on the machine affect them alike.
        double t0 = ThreadSeconds();
        scene.EffectFrame();
        double t1 = ThreadSeconds();
        scene.SingleFrame();
        double t2 = ThreadSeconds();
        effect += t1 - t0;
        single += t2 - t1;
        ++frames;
        // The manual iteration time is the CPU time of both frames.
        state.SetIterationTime(t2 - t0);
      }
      if (frames > 0) {
        // For example, 100 frames of 2000 items give 200000 items as the divisor.
        const double items = double(frames) * count;
        state.counters["effect_us_per_item"] = effect / items * 1e6;
        state.counters["single_us_per_item"] = single / items * 1e6;
        state.counters["ratio"] = single > 0 ? effect / single : 0;
      }
    }
  }
  d3d9::SetAdapterProfiles({});
}
BENCHMARK(BM_EffectBillboards)->Arg(2000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EffectHeapPages(benchmark::State& state) {
  CEffectHeap heap;
  if (!heap.Create(0, 0, 0x400000)) return state.SkipWithError("no heap");
  constexpr int kPages = 1024;
  std::vector<std::uint32_t> pages(kPages);
  std::vector<void*> blocks(kPages);
  double heapTime = 0, mallocTime = 0;
  for (auto _ : state) {
    double t0 = ThreadSeconds();
    for (int i = 0; i < kPages; ++i) pages[i] = heap.Alloc(10);
    // After the first pass, the even pages are freed and taken again, so the refill reuses the
    // freed ones. Then all pages go. The malloc pass follows the same order.
    for (int i = 0; i < kPages; i += 2) heap.Free(pages[i]);
    for (int i = 0; i < kPages; i += 2) pages[i] = heap.Alloc(10);
    for (std::uint32_t p : pages) heap.Free(p);
    double t1 = ThreadSeconds();
    for (int i = 0; i < kPages; ++i) blocks[i] = std::malloc(1024);
    for (int i = 0; i < kPages; i += 2) std::free(blocks[i]);
    for (int i = 0; i < kPages; i += 2) blocks[i] = std::malloc(1024);
    for (void* b : blocks) std::free(b);
    double t2 = ThreadSeconds();
    benchmark::DoNotOptimize(pages.data());
    benchmark::DoNotOptimize(blocks.data());
    heapTime += t1 - t0;
    mallocTime += t2 - t1;
  }
  // Values above 1 mean the heap is slower than malloc.
  state.counters["heap_over_malloc"] = mallocTime > 0 ? heapTime / mallocTime : 0;
}
BENCHMARK(BM_EffectHeapPages);

// The key patterns of BM_EffectDrawListQueue, by argument.
enum EKeyPattern { kEqual, kTwoTextures, kFallingTextures, kManyBlendModes, kSpread };

const char* PatternName(int pattern) {
  switch (pattern) {
    case kEqual:
      return "one depth, equal keys";
    case kTwoTextures:
      return "one depth, two textures alternating";
    case kFallingTextures:
      return "one depth, falling texture indices";
    case kManyBlendModes:
      return "one depth, many signed blend modes";
    // Both kSpread and any other value fall here.
    default:
      return "spread of depths, mixed keys";
  }
}

// The items and depths of one pattern.
void MakeItems(int pattern, std::vector<SEffectDrawItem>* items, std::vector<float>* depths) {
  // The fixed seed makes every pattern the same from run to run.
  std::mt19937 random(11);
  for (std::size_t i = 0; i < items->size(); ++i) {
    SEffectDrawItem& item = (*items)[i];
    float& depth = (*depths)[i];
    // Every pattern except the spread puts all items at one depth, and so in one bucket.
    depth = 0.25f;
    switch (pattern) {
      case kEqual:
        item.blendMode = 2;
        item.textureIndex = 5;
        break;
      case kTwoTextures:
        item.blendMode = 2;
        item.textureIndex = i % 2 ? 4 : 9;
        break;
      case kFallingTextures:
        item.blendMode = 0;
        // Indices fall from 65535 to 22528 at i = 43007, so they never wrap.
        item.textureIndex = static_cast<std::uint16_t>(65535 - i);
        break;
      case kManyBlendModes:
        // Full random 16-bit values, which as int16 are about half negative.
        item.blendMode = static_cast<std::uint16_t>(random());
        item.textureIndex = static_cast<std::uint16_t>(i % 2);
        break;
      default:
        item.blendMode = static_cast<std::uint16_t>(random() % 5);
        item.textureIndex = static_cast<std::uint16_t>(random() % 4);
        // Depths lie in [0, 0.99999].
        depth = static_cast<float>(random() % 100000) / 100000.0f;
        break;
    }
  }
}

// The grouping walk done literally on one vector per bucket.
void LiteralQueue(std::vector<std::vector<const SEffectDrawItem*>>* buckets, const SEffectDrawItem* item, float depth) {
  // The bucket is the depth times the bucket count, clamped to the last one. A depth of 0.25 with
  // 4096 buckets gives bucket 1024, and a depth of 1.0 would give 4096, clamped to 4095.
  const auto b =
      std::min<std::size_t>(static_cast<std::size_t>(depth * static_cast<float>(buckets->size())), buckets->size() - 1);
  auto& bucket = (*buckets)[b];
  std::size_t s = 0;
  // The scan moves past entries while the item's texture index or signed blend mode is below
  // theirs, stopping at the last entry, and the item goes in after that point. With equal keys the
  // scan stops at s = 0, so every item is inserted at position 1 and shifts all the entries after
  // it. This makes the walk quadratic.
  while (s + 1 < bucket.size() &&
         !(item->textureIndex >= bucket[s]->textureIndex &&
           static_cast<std::int16_t>(item->blendMode) >= static_cast<std::int16_t>(bucket[s]->blendMode)))
    ++s;
  // An empty bucket takes the item at position 0.
  bucket.insert(bucket.begin() + static_cast<std::ptrdiff_t>(bucket.empty() ? 0 : s + 1), item);
}

void BM_EffectDrawListQueue(benchmark::State& state) {
  // 43008 items fill the effect heap with 96-byte billboards.
  constexpr std::size_t kItems = 43008;
  constexpr unsigned kBuckets = 4096;
  const int pattern = static_cast<int>(state.range(0));
  state.SetLabel(PatternName(pattern));
  std::vector<SEffectDrawItem> items(kItems);
  std::vector<float> depths(kItems);
  MakeItems(pattern, &items, &depths);
  CEffectDrawList list;
  if (!list.Create(kBuckets)) return state.SkipWithError("no buckets");
  double listTime = 0;
  long frames = 0;
  for (auto _ : state) {
    const double t0 = ThreadSeconds();
    // Clear runs each frame, so every frame queues into empty buckets.
    list.Clear();
    for (std::size_t i = 0; i < kItems; ++i) list.QueueDraw(&items[i], depths[i]);
    std::uintptr_t sum = 0;
    // Summing the addresses makes the compiler keep every visited item.
    list.ForEachToDraw([&](const SEffectDrawItem& item) { sum += reinterpret_cast<std::uintptr_t>(&item); });
    benchmark::DoNotOptimize(sum);
    listTime += ThreadSeconds() - t0;
    ++frames;
  }
  // One literal frame for comparison.
  std::vector<std::vector<const SEffectDrawItem*>> buckets(kBuckets);
  const double t0 = ThreadSeconds();
  for (std::size_t i = 0; i < kItems; ++i) LiteralQueue(&buckets, &items[i], depths[i]);
  const double literal = ThreadSeconds() - t0;
  benchmark::DoNotOptimize(buckets.data());
  // The time is averaged over frames, then divided per item.
  state.counters["ns_per_item"] = frames > 0 ? listTime / double(frames) / double(kItems) * 1e9 : 0;
  state.counters["literal_ns_per_item"] = literal / double(kItems) * 1e9;
}
// Runs the patterns 0 to 4.
BENCHMARK(BM_EffectDrawListQueue)->DenseRange(kEqual, kSpread)->Unit(benchmark::kMillisecond);

}  // namespace
