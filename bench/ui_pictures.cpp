// The UI's pictures on the CPU side: cold loads of the still cache (pack
// read, inflate and conversion into the atlas) against plain read() and
// zlib inflate of the same bytes, and the vertex builds of 500 window
// brushes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/DataFiles.h"
#include "core/MwcContainer.h"
#include "platform/d3d9/AdapterProfile.h"
#include "render/DX3DDevice.h"
#include "render/DrawPrimitiveLink.h"
#include "render/RenderDevice.h"
#include "tools/datagen/StillImageWriter.h"
#include "ui/StillCache.h"
#include "ui/WindowBrush.h"

namespace {

// The stand-in device and the demo scene stills in a folder of their own,
// made once.
struct PictureBench {
  HWND window = nullptr;
  std::unique_ptr<C3DDevice> device;
  std::string folder;
  std::vector<std::string> packs;
  std::vector<datagen::Bytes> stored;  // each still's stored bytes
  size_t decodedBytes = 0;
  bool ready = false;

  PictureBench() {
    d3d9::SetAdapterProfiles({d3d9::MakeAdapterProfile("default")});
    WNDCLASSA wc{};
    wc.lpfnWndProc = ::DefWindowProcA;
    wc.lpszClassName = "BenchPictures";
    ::RegisterClassA(&wc);
    window = ::CreateWindowExA(0, "BenchPictures", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr, nullptr,
                               nullptr);
    device = std::make_unique<C3DDevice>();
    DWORD error = 0;
    if (window == nullptr || !device->Create(window, window, nullptr, &error)) return;
    SetRenderDevice(device.get());
    std::string pattern = (std::filesystem::temp_directory_path() / "qsb-bench-stills-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) return;
    folder = std::string(buffer.data()) + "/";
    const datagen::StillFamily family = datagen::DemoSceneStills();
    std::string error2;
    if (!datagen::WriteStillFamily(folder, 10, family, error2)) return;
    const std::vector<datagen::Bytes> files = datagen::BuildStillFamily(family);
    for (size_t n = 1; n < files.size(); ++n) {
      std::string path;
      BuildNumberedDataFilePath(folder, 10, int(n), path);
      for (char& c : path)
        if (c == '\\') c = '/';
      packs.push_back(path);
    }
    for (const datagen::StillImageRecord& r : datagen::StillFamilyRecords(family)) {
      const datagen::Bytes& pack = files[r.pack + 1];
      stored.emplace_back(pack.begin() + r.offset, pack.begin() + r.offset + r.size);
      decodedBytes += size_t(r.width) * r.height * 4;
    }
    ready = true;
  }
  ~PictureBench() {
    SetRenderDevice(nullptr);
    if (device) device->Close();
    if (window) ::DestroyWindow(window);
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
};

PictureBench& Bench() {
  static PictureBench bench;
  return bench;
}

void BM_StillCacheColdLoads(benchmark::State& state) {
  PictureBench& b = Bench();
  if (!b.ready) return state.SkipWithError("no stand-in device");
  for (auto _ : state) {
    CStillCache cache;
    cache.SetFolder(b.folder);
    if (!cache.Create(10, 12, 256, 256, 0)) return state.SkipWithError("the cache cannot be created");
    for (DWORD k = 0; k < 12; ++k) cache.Acquire(0, k);
    cache.Release();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.decodedBytes));
}
BENCHMARK(BM_StillCacheColdLoads)->Unit(benchmark::kMillisecond);

void BM_PlainReadOfThePacks(benchmark::State& state) {
  PictureBench& b = Bench();
  if (!b.ready) return state.SkipWithError("no stand-in device");
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    for (const std::string& path : b.packs) {
      const int fd = ::open(path.c_str(), O_RDONLY);
      while (fd >= 0 && ::read(fd, buffer.data(), buffer.size()) > 0) {
      }
      if (fd >= 0) ::close(fd);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.decodedBytes));
}
BENCHMARK(BM_PlainReadOfThePacks)->Unit(benchmark::kMillisecond);

void BM_InflateTheSameStills(benchmark::State& state) {
  PictureBench& b = Bench();
  if (!b.ready) return state.SkipWithError("no stand-in device");
  for (auto _ : state) {
    for (const datagen::Bytes& still : b.stored) {
      BYTE* block = nullptr;
      DWORD size = 0;
      DecodeMwcContainer(still.data(), DWORD(still.size()), &block, &size, nullptr, 0);
      FreeMwcBlock(block);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.decodedBytes));
}
BENCHMARK(BM_InflateTheSameStills)->Unit(benchmark::kMillisecond);

void BM_BuildVertices500Brushes(benchmark::State& state) {
  PictureBench& b = Bench();
  if (!b.ready) return state.SkipWithError("no stand-in device");
  CDrawPrimitiveLink link(16);
  link.SetRect(RECT{0, 0, 800, 600});
  for (int i = 0; i < 500; ++i) {
    auto* brush = new CWindowBrush;
    brush->AddRef();
    link.Insert(brush, i % 16);
    brush->Init(i % 10, RECT{i % 700, i % 500, i % 700 + 100, i % 500 + 80}, 0xFFFFFFFF);
    brush->SetAutoResize(0);
  }
  for (auto _ : state) {
    link.MarkAllDirty();
    link.UpdateAll(0);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 500);
}
BENCHMARK(BM_BuildVertices500Brushes);

}  // namespace
