// Pack index loading, pack entry reads through the cache (hot and cold),
// resource requests end to end (request -> reader thread -> completion message
// -> creator on the main thread), and plain pread() of the same bytes as the
// reference, for a synthetic pack of 10,000 small entries.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/DataFiles.h"
#include "core/FileReadRequest.h"
#include "core/GameFileManager.h"
#include "core/PackageFileManager.h"
#include "core/PackedFileDataManager.h"
#include "core/ResourceManager.h"
#include "tools/datagen/PackWriter.h"
#include "tools/datagen/ResourcePacks.h"

namespace {

constexpr DWORD kEntries = 10000;
constexpr DWORD kEntrySize = 512;
constexpr DWORD kFirstId = 0x00010000;

// The synthetic data: a pack of 10,000 entries of 512 bytes and its index,
// written once into a temporary folder.
struct SyntheticPack {
  SyntheticPack() {
    dir = std::filesystem::temp_directory_path() / ("qsb-bench-core-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "1000");
    datagen::ResourcePacks packs;
    datagen::PackIndexGroup group{"pack.bin", {}};
    for (DWORD i = 0; i < kEntries; ++i) {
      datagen::Bytes entry(kEntrySize);
      for (DWORD b = 0; b < kEntrySize; ++b) entry[b] = static_cast<BYTE>(i + b);
      packs.Add(kFirstId + i, std::move(entry));
      group.entries.push_back({kFirstId + i, i});
    }
    std::string error;
    packs.Write(dir, error);
    packPath = datagen::DataSetPath(dir, datagen::ResourcePacks::PackPathFor(0)).string();
    indexPath = datagen::DataSetPath(dir, GetDataFileEntry(kDataFilePackIndex0)).string();
    index = datagen::BuildPackIndex({group});
    headerSize = 3 + 4 * (kEntries + 1);  // varint count in its 16-bit form, N + 1 offsets
  }
  ~SyntheticPack() { std::filesystem::remove_all(dir); }

  std::filesystem::path dir;
  std::string packPath, indexPath;
  datagen::Bytes index;
  std::size_t headerSize = 0;
};

SyntheticPack& Data() {
  static SyntheticPack data;
  return data;
}

void BM_PackIndexLoadFromMemory(benchmark::State& state) {
  const datagen::Bytes& index = Data().index;
  for (auto _ : state) {
    CPackedFileDataManager manager;
    int code;
    if (!manager.LoadFromMemory(index.data(), index.size(), nullptr, FALSE, TRUE, &code)) state.SkipWithError("load");
    benchmark::DoNotOptimize(manager.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(index.size()));
}
BENCHMARK(BM_PackIndexLoadFromMemory)->Unit(benchmark::kMillisecond);

void BM_PackIndexLoadFromFile(benchmark::State& state) {
  for (auto _ : state) {
    CPackedFileDataManager manager;
    int code;
    if (!manager.Load(Data().indexPath.c_str(), nullptr, FALSE, TRUE, &code)) state.SkipWithError("load");
    benchmark::DoNotOptimize(manager.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_PackIndexLoadFromFile)->Unit(benchmark::kMillisecond);

// Hot: the same 16 entries again and again, all in the 20-entry cache.
void BM_PackEntryReadHot(benchmark::State& state) {
  CPackageFileManager pack(20);
  if (!pack.Open(Data().packPath.c_str())) state.SkipWithError("open");
  DWORD i = 0;
  for (auto _ : state) {
    CPackedDataRef ref;
    pack.ReadEntry(i++ % 16, ref);
    benchmark::DoNotOptimize(ref.bytes);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * kEntrySize);
}
BENCHMARK(BM_PackEntryReadHot);

// Cold: every entry once, each a cache miss and a file read.
void BM_PackEntryReadCold(benchmark::State& state) {
  CPackageFileManager pack(20);
  if (!pack.Open(Data().packPath.c_str())) state.SkipWithError("open");
  for (auto _ : state) {
    for (DWORD i = 0; i < kEntries; ++i) {
      CPackedDataRef ref;
      pack.ReadEntry(i, ref);
      benchmark::DoNotOptimize(ref.bytes);
    }
    pack.ClearCache();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kEntries) * kEntrySize);
}
BENCHMARK(BM_PackEntryReadCold)->Unit(benchmark::kMillisecond);

// A resource that keeps the bytes it was built from.
class CBlockResource : public C3DResource {
 public:
  explicit CBlockResource(const CDataBlock& block) : m_block(block) {}

 private:
  CDataBlock m_block;
};

class CBlockCreator : public CResourceCreator {
 public:
  C3DResource* CreateResource(CDataBlock& block) override { return new CBlockResource(block); }
};

// Keeps every resource it receives until it is destroyed.
class CCollectingRequest : public CResourceRequest {
 public:
  ~CCollectingRequest() override {
    for (C3DResource* r : held) r->Release();
  }
  void OnRequestDone(DWORD) override { ++done; }
  void OnResourceLoaded(C3DResource* resource) override { held.push_back(resource); }
  void OnResourceFailed(DWORD, int) override { ++failed; }
  BOOL IsCancelled(DWORD) override { return FALSE; }
  std::vector<C3DResource*> held;
  DWORD done = 0, failed = 0;
};

LRESULT CALLBACK QuietWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Every entry requested at once, then idle passes as the frame loop runs them:
// the pump, the reader thread's batch of 10, the completions through the
// message queue, the creator on this thread.
void BM_ResourceRequestsEndToEnd(benchmark::State& state) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = QuietWindowProc;
  wc.lpszClassName = "qsb-bench-core";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, "qsb-bench-core", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  CFileReadRequest reader;
  CGameFileManager files;
  files.SetBaseDirectory(Data().dir.string() + "/");
  if (!window || !reader.Start(window, WM_APP + 1, 10, 100) || !files.LoadPackIndexes(nullptr, nullptr)) {
    state.SkipWithError("set-up");
    return;
  }
  files.SetFileReader(&reader);
  CBlockCreator creator;
  for (auto _ : state) {
    CResourceManager manager;
    manager.Create(&files, kResourceTypeCount);
    manager.RegisterCreator(kResourceModelData, &creator);
    CCollectingRequest request;
    request.held.reserve(kEntries);  // the benchmark's own list: not what is measured
    for (DWORD i = 0; i < kEntries; ++i) manager.RequestResource(kResourceModelData, kFirstId + i, &request);
    while (!reader.IsIdle() || manager.GetPendingCount() != 0) {
      reader.Update();
      reader.WaitUntilWorkerIdle(INFINITE);
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_APP + 1)
          reader.OnFileRequestDone(msg.lParam, msg.wParam);
        else
          DispatchMessageA(&msg);
      }
    }
    if (request.held.size() != kEntries) state.SkipWithError("not every resource arrived");
  }
  reader.Stop();
  DestroyWindow(window);
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kEntries) * kEntrySize);
}
BENCHMARK(BM_ResourceRequestsEndToEnd)->Unit(benchmark::kMillisecond);

// Reference: pread() of the same entries into one buffer.
void BM_PlainPreadReference(benchmark::State& state) {
  const int fd = ::open(Data().packPath.c_str(), O_RDONLY);
  if (fd < 0) state.SkipWithError("open");
  std::vector<BYTE> buffer(kEntrySize);
  for (auto _ : state) {
    for (DWORD i = 0; i < kEntries; ++i) {
      const off_t offset = static_cast<off_t>(Data().headerSize + static_cast<std::size_t>(i) * kEntrySize);
      benchmark::DoNotOptimize(::pread(fd, buffer.data(), kEntrySize, offset));
    }
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kEntries) * kEntrySize);
}
BENCHMARK(BM_PlainPreadReference)->Unit(benchmark::kMillisecond);

}  // namespace
