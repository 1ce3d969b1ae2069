// The stream library's decoding path: a container decoded through the
// stream source (its callbacks and the payload unscramble) into the decode
// ring and taken out again as the voice does, against vorbisfile decoding
// the same unscrambled stream from memory with trivial callbacks. Both
// report bytes of PCM per second.
#include <benchmark/benchmark.h>

#include <memory>

#include "sndstr/SndStrRing.h"
#include "sndstr/tests/SndStrTestSupport.h"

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
