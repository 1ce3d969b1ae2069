// Pack index loading, pack entry reads through the cache (hot and cold), and
// plain read() of the same bytes as the reference, for a synthetic pack of
// 10,000 small entries.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/PackageFileManager.h"
#include "core/PackedFileDataManager.h"
#include "tools/datagen/PackWriter.h"

namespace {

constexpr DWORD kEntries = 10000;
constexpr DWORD kEntrySize = 512;

// The synthetic data: a pack of 10,000 entries of 512 bytes and its index,
// written once into a temporary folder.
struct SyntheticPack {
  SyntheticPack() {
    dir = std::filesystem::temp_directory_path() / ("qsb-bench-core-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<datagen::Bytes> entries(kEntries);
    datagen::PackIndexGroup group{"pack.bin", {}};
    for (DWORD i = 0; i < kEntries; ++i) {
      entries[i].resize(kEntrySize);
      for (DWORD b = 0; b < kEntrySize; ++b) entries[i][b] = static_cast<BYTE>(i + b);
      group.entries.push_back({0x00010000u + i, i});
    }
    const datagen::Bytes pack = datagen::BuildPack(entries);
    headerSize = pack.size() - static_cast<std::size_t>(kEntries) * kEntrySize;
    index = datagen::BuildPackIndex({group});
    std::string error;
    packPath = (dir / "pack.bin").string();
    indexPath = (dir / "pack.tbl").string();
    datagen::WriteBytesToFile(packPath, pack, error);
    datagen::WriteBytesToFile(indexPath, index, error);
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
