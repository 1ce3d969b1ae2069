// The stream library's decoding path: a container decoded through the
// stream source (its callbacks and the payload unscramble) into the decode
// ring and taken out again as the voice does, against vorbisfile decoding
// the same unscrambled stream from memory with trivial callbacks. Both
// report bytes of PCM per second. Then the music player playing track 2 of
// the demo data set through the library, with the processor time it takes
// per second of music.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/dsound/DSound.h"
#include "sndstr/SndStrRing.h"
#include "sndstr/tests/SndStrTestSupport.h"
#include "sound/BgmPlayer.h"
#include "tools/datagen/DemoMusic.h"

namespace {

const sndstrtest::Fixture& Music() {
  static const sndstrtest::Fixture fixture = sndstrtest::MakeFixture(10.0, 2, 44100, 44100);
  return fixture;
}

void BM_SourceAndRing(benchmark::State& state) {
  const auto& fixture = Music();
  auto shared = std::make_shared<sndstr::SndStrSource>();
  sndstr::SndStrSource& source = *shared;
  if (FAILED(source.OpenMemory(fixture.container.data(), 0))) {
    state.SkipWithError("the container does not open");
    return;
  }
  const size_t bytes = source.TotalBytes();
  std::vector<uint8_t> segment(35280);
  sndstr::SndStrRing ring;
  ring.Allocate(0);
  for (auto _ : state) {
    ring.Start(shared, 0, sndstr::StartUnit::Frames, 0xFFFFFFFF);
    for (size_t taken = 0; taken < bytes;) {
      if (ring.Read(segment.data(), DWORD(segment.size())) == 0) {
        taken += segment.size();
      } else if (FAILED(ring.WaitFull())) {
        state.SkipWithError("the decoder stalled");
        return;
      }
    }
    ring.Stop();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_SourceAndRing)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainVorbisfile(benchmark::State& state) {
  const auto& fixture = Music();
  size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> pcm = sndstrtest::PlainDecode(fixture.ogg);
    bytes = pcm.size();
    benchmark::DoNotOptimize(pcm.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_PlainVorbisfile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// ---- the music player ------------------------------------------------------------------------

namespace {

// The process's processor time in seconds (the library decodes on threads
// of its own).
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Track 2 of the demo data set through the music player (the streaming
// library loaded by name, its threads, the mixer on the manual clock): the
// processor time the whole process spends per second of music played,
// reported as the counter "cpu_per_track_second", and the bytes of PCM per
// second like the decoders above.
void BM_MusicPlayerTrack2(benchmark::State& state) {
  static const std::string folder = [] {
    char pattern[] = "/tmp/qsb-bench-music-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) return std::string();
    const std::vector<uint8_t> container = datagen::BuildDemoMusicContainer();
    std::ofstream(std::string(dir) + "/s0000002.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(container.data()), static_cast<std::streamsize>(container.size()));
    return std::string(dir);
  }();
  constexpr int kSeconds = 10;
  win32::ManualTickSource ticks(1000);
  win32::ScopedTickSource scopedTicks(&ticks);
  dsound::ManualClock clock(&ticks);
  IDirectSound8* ds = nullptr;
  if (FAILED(DirectSoundCreate8(nullptr, &ds, nullptr))) {
    state.SkipWithError("no device");
    return;
  }
  ds->SetCooperativeLevel(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(1)), DSSCL_PRIORITY);
  double cpu = 0.0;
  double heard = 0.0;
  for (auto _ : state) {
    CBgmPlayer bgm;
    bgm.SetDataFolder(folder);
    if (FAILED(bgm.Open(ds, DSBCAPS_GLOBALFOCUS)) || !bgm.Play(2, TRUE, 1.0f, 0, FALSE)) {
      state.SkipWithError("the music player does not start");
      break;
    }
    // Timed from the moment the music really plays.
    for (int i = 0; i < 500; ++i) {
      const DWORD status = bgm.GetStream(bgm.GetCurrentStream()).GetStatus(nullptr, nullptr);
      if ((status & sndstr::kStatusPlaying) && !(status & sndstr::kStatusNotStarted)) break;
      clock.Advance(20);
    }
    clock.TakeCaptured();
    const double before = ProcessCpuSeconds();
    for (int i = 0; i < kSeconds * 50; ++i) clock.Advance(20);
    cpu += ProcessCpuSeconds() - before;
    // The share of the mix that is not silent: the music did play.
    const std::vector<BYTE> mix = clock.TakeCaptured();
    size_t loud = 0;
    for (size_t i = 0; i + 1 < mix.size(); i += 2) loud += (mix[i] | mix[i + 1]) != 0 ? 1 : 0;
    heard += mix.empty() ? 0.0 : static_cast<double>(loud) / static_cast<double>(mix.size() / 2);
    bgm.Close();
  }
  ds->Release();
  if (state.iterations() > 0) {
    state.counters["cpu_per_track_second"] = cpu / (static_cast<double>(state.iterations()) * kSeconds);
    state.counters["heard"] = heard / static_cast<double>(state.iterations());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSeconds * 44100 * 4);
}
BENCHMARK(BM_MusicPlayerTrack2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
