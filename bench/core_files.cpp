// Pack index loading, pack entry reads through the cache (hot and cold),
// resource requests end to end (request -> reader thread -> completion message
// -> creator on the main thread), and plain pread() of the same bytes as the
// reference, for a synthetic pack of 10,000 small entries; and the ratios of
// end-to-end requests and cold pack reads to pread, measured side by side.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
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

// Every entry once: in the pack's order, and scattered (a fixed shuffle, in
// which no entry follows the one before it in the file).
const std::vector<DWORD>& InOrder() {
  static const std::vector<DWORD> order = [] {
    std::vector<DWORD> o(kEntries);
    for (DWORD i = 0; i < kEntries; ++i) o[i] = i;
    return o;
  }();
  return order;
}
const std::vector<DWORD>& Scattered() {
  static const std::vector<DWORD> order = [] {
    std::vector<DWORD> o(kEntries);
    // 7919 is prime to kEntries: i * 7919 mod kEntries visits every entry once.
    for (DWORD i = 0; i < kEntries; ++i) o[i] = static_cast<DWORD>((std::uint64_t{i} * 7919u) % kEntries);
    return o;
  }();
  return order;
}

// Every entry of `order` through the pack's cache (each a miss), then the
// cache emptied.
void ReadThroughCache(CPackageFileManager& pack, const std::vector<DWORD>& order) {
  for (const DWORD i : order) {
    CPackedDataRef ref;
    pack.ReadEntry(i, ref);
    benchmark::DoNotOptimize(ref.bytes);
  }
  pack.ClearCache();
}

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

// Cold: every entry once, each a cache miss: in the pack's order (read in
// windows of neighbours) and scattered (a file read per entry).
void BM_PackEntryReadCold(benchmark::State& state) {
  CPackageFileManager pack(20);
  if (!pack.Open(Data().packPath.c_str())) state.SkipWithError("open");
  const std::vector<DWORD>& order = state.range(0) != 0 ? Scattered() : InOrder();
  for (auto _ : state) ReadThroughCache(pack, order);
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kEntries) * kEntrySize);
}
BENCHMARK(BM_PackEntryReadCold)->ArgName("scattered")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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

// The end-to-end set-up: a window for the completions, the file reader and a
// file manager over the synthetic pack.
class EndToEndRig {
 public:
  EndToEndRig() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = QuietWindowProc;
    wc.lpszClassName = "qsb-bench-core";
    RegisterClassA(&wc);
    m_window = CreateWindowExA(0, "qsb-bench-core", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    m_files.SetBaseDirectory(Data().dir.string() + "/");
    m_ready = m_window && m_reader.Start(m_window, WM_APP + 1, 10, 100) && m_files.LoadPackIndexes(nullptr, nullptr);
    m_files.SetFileReader(&m_reader);
  }
  ~EndToEndRig() {
    m_reader.Stop();
    if (m_window) DestroyWindow(m_window);
  }
  bool Ready() const { return m_ready; }

  // Every entry requested at once, then idle passes as the frame loop runs
  // them: the pump, the reader thread's batch of 10, the completions through
  // the message queue, the creator on this thread. False when a resource did
  // not arrive.
  bool Pass() {
    CResourceManager manager;
    manager.Create(&m_files, kResourceTypeCount);
    manager.RegisterCreator(kResourceModelData, &m_creator);
    CCollectingRequest request;
    request.held.reserve(kEntries);  // the benchmark's own list: not what is measured
    for (DWORD i = 0; i < kEntries; ++i) manager.RequestResource(kResourceModelData, kFirstId + i, &request);
    while (!m_reader.IsIdle() || manager.GetPendingCount() != 0) {
      m_reader.Update();
      m_reader.WaitUntilWorkerIdle(INFINITE);
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_APP + 1)
          m_reader.OnFileRequestDone(msg.lParam, msg.wParam);
        else
          DispatchMessageA(&msg);
      }
    }
    return request.held.size() == kEntries;
  }

 private:
  HWND m_window = nullptr;
  CFileReadRequest m_reader;
  CGameFileManager m_files;
  CBlockCreator m_creator;
  bool m_ready = false;
};

// pread() of every entry into one buffer.
class PreadRig {
 public:
  PreadRig() : m_fd(::open(Data().packPath.c_str(), O_RDONLY)), m_buffer(kEntrySize) {}
  ~PreadRig() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool Ready() const { return m_fd >= 0; }
  void Pass(const std::vector<DWORD>& order = InOrder()) {
    for (const DWORD i : order) {
      const off_t offset = static_cast<off_t>(Data().headerSize + static_cast<std::size_t>(i) * kEntrySize);
      benchmark::DoNotOptimize(::pread(m_fd, m_buffer.data(), kEntrySize, offset));
    }
  }

 private:
  int m_fd;
  std::vector<BYTE> m_buffer;
};

void BM_ResourceRequestsEndToEnd(benchmark::State& state) {
  EndToEndRig rig;
  if (!rig.Ready()) {
    state.SkipWithError("set-up");
    return;
  }
  for (auto _ : state) {
    if (!rig.Pass()) state.SkipWithError("not every resource arrived");
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kEntries) * kEntrySize);
}
BENCHMARK(BM_ResourceRequestsEndToEnd)->Unit(benchmark::kMillisecond);

// Reference: pread() of the same entries into one buffer.
void BM_PlainPreadReference(benchmark::State& state) {
  PreadRig rig;
  if (!rig.Ready()) state.SkipWithError("open");
  for (auto _ : state) rig.Pass();
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kEntries) * kEntrySize);
}
BENCHMARK(BM_PlainPreadReference)->Unit(benchmark::kMillisecond);

// The ratios to pread, in one run: each iteration makes one pass of every
// kind, in an order that alternates, so that a change of the machine's pace
// during the run (another program, the host of a virtual machine) weighs on
// all of them alike. Cold pack reads are measured in the pack's order (which
// the pack reads in windows) and scattered (a file read per entry), each
// against pread in the same order. The time reported is the end-to-end pass's.
void BM_LoadingAgainstPread(benchmark::State& state) {
  EndToEndRig endToEnd;
  PreadRig pread;
  CPackageFileManager pack(20);
  if (!endToEnd.Ready() || !pread.Ready() || !pack.Open(Data().packPath.c_str())) {
    state.SkipWithError("set-up");
    return;
  }
  using Clock = std::chrono::steady_clock;
  const auto timed = [](auto&& pass) {
    const auto start = Clock::now();
    pass();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  // Passes: end to end, pread in order, cold in order, pread scattered, cold scattered.
  double seconds[5] = {};
  bool arrived = true;
  const std::function<void()> passes[5] = {
      [&] { arrived &= endToEnd.Pass(); },
      [&] { pread.Pass(InOrder()); },
      [&] { ReadThroughCache(pack, InOrder()); },
      [&] { pread.Pass(Scattered()); },
      [&] { ReadThroughCache(pack, Scattered()); },
  };
  std::int64_t iteration = 0;
  for (auto _ : state) {
    const bool backwards = iteration++ % 2 != 0;
    double endToEndSeconds = 0;
    for (int k = 0; k < 5; ++k) {
      const int which = backwards ? 4 - k : k;
      const double t = timed(passes[which]);
      seconds[which] += t;
      if (which == 0) endToEndSeconds = t;
    }
    state.SetIterationTime(endToEndSeconds);
  }
  if (!arrived) state.SkipWithError("not every resource arrived");
  const double passesRun = static_cast<double>(std::max<std::int64_t>(iteration, 1));
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  state.counters["pread_ms"] = 1000.0 * seconds[1] / passesRun;
  state.counters["end_to_end_over_pread"] = ratio(seconds[0], seconds[1]);
  state.counters["cold_over_pread"] = ratio(seconds[2], seconds[1]);
  state.counters["cold_scattered_over_pread"] = ratio(seconds[4], seconds[3]);
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_LoadingAgainstPread)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace
