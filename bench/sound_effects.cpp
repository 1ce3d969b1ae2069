// The effect side of the sound code: IMA ADPCM decoding in bytes of output
// per second against copying as many bytes, and one frame of the wave-bank
// mixer (Process and Commit) with 30 packets queued.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/dsound/DSound.h"
#include "sound/VwbSndMan.h"
#include "tools/datagen/WaveBankWriter.h"

namespace {

constexpr DWORD kFrames = 44100;

std::vector<short> Tone() {
  std::vector<short> s(kFrames);
  for (DWORD i = 0; i < kFrames; ++i) s[i] = static_cast<short>(12000.0 * std::sin(i * 0.031));
  return s;
}

void BM_DecodeImaAdpcm(benchmark::State& state) {
  const DWORD spb = static_cast<DWORD>(state.range(0));
  const datagen::Bytes adpcm = datagen::EncodeImaAdpcm(Tone(), 1, kFrames, spb);
  std::vector<short> out(kFrames);
  for (auto _ : state) {
    DecodeImaAdpcm(adpcm.data(), 1, kFrames, spb, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrames * 2);
}
BENCHMARK(BM_DecodeImaAdpcm)->Arg(505)->Arg(1017);

void BM_CopyAsManyBytes(benchmark::State& state) {
  const std::vector<short> in = Tone();
  std::vector<short> out(kFrames);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), kFrames * 2);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrames * 2);
}
BENCHMARK(BM_CopyAsManyBytes);

// 30 volume packets to 30 playing voices of one looping sound, then the
// commit: the steady cost of a frame.
void BM_ProcessAndCommit30(benchmark::State& state) {
  dsound::ManualClock clock;  // no sound device: the mix runs only when told
  IDirectSound8* ds = nullptr;
  if (FAILED(DirectSoundCreate8(nullptr, &ds, nullptr))) {
    state.SkipWithError("no device");
    return;
  }
  ds->SetCooperativeLevel(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(1)), DSSCL_PRIORITY);
  std::vector<datagen::WaveBank> banks(1);
  datagen::WaveBankLayer layer;
  layer.format = datagen::WaveBankFormat(22050, 1, false, true);
  layer.frames = 2205;
  layer.flags = 1;
  layer.data.assign(4410, 0);
  banks[0].sounds.resize(1);
  banks[0].sounds[0].layers.push_back(layer);
  const datagen::Bytes tableBytes = datagen::BuildBankTableFile(banks);
  CVwbBankTable table;
  table.Load(tableBytes.data(), tableBytes.size());
  CVwbSndMan mixer;
  const SVwbMixerConfig config{0, 15, 32, 4096};
  mixer.Init(ds, &config, DSBCAPS_GLOBALFOCUS);
  mixer.SetBank(0, 0, table.GetBank(0), std::vector<BYTE>(4410, 0));
  BYTE play[20] = {0x80, 20};
  const LONG ratio = 4096;
  std::memcpy(&play[12], &ratio, 4);
  for (WORD tag = 0; tag < 30; ++tag) {
    std::memcpy(&play[6], &tag, 2);
    mixer.Post(play);
  }
  mixer.Process(TRUE);
  mixer.Commit();
  BYTE volume[12] = {0x83, 12};
  LONG level = -100;
  for (auto _ : state) {
    for (WORD tag = 0; tag < 30; ++tag) {
      std::memcpy(&volume[6], &tag, 2);
      level = level == -100 ? -200 : -100;
      std::memcpy(&volume[8], &level, 4);
      mixer.Post(volume);
    }
    mixer.Process(TRUE);
    mixer.Commit();
  }
  mixer.Close();
  ds->Release();
}
BENCHMARK(BM_ProcessAndCommit30)->Unit(benchmark::kMicrosecond);

}  // namespace
