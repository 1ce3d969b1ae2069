// The DirectSound stand-in's mixer: the cost of one 10 ms period of a game
// scene's load (32 effect buffers at mixed rates, half of them 3-D, and two
// streaming music buffers) against the floor: summing as many samples
// without conversion, gains or interpolation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/dsound/DSound.h"

namespace {

// 44100 frames per second × 0.01 s = 441.
constexpr DWORD kPeriod = 441;  // frames of 10 ms at 44.1 kHz
constexpr int kEffects = 32;
constexpr int kStreams = 2;

// Builds 16-bit PCM, where the block align is two bytes per channel. Stereo at 44100 gives 4 bytes
// and 176400 bytes per second.
WAVEFORMATEX Pcm(DWORD rate, WORD channels) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = static_cast<WORD>(channels * 2);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// Returns a buffer that is already playing and looping, or null if creation fails. Its size is
// frames × block align bytes, filled with a sine of amplitude 8000 stepping 0.05 rad per 16-bit
// sample.
IDirectSoundBuffer* MakeLooping(IDirectSound8* ds, DWORD flags, const WAVEFORMATEX& format, DWORD frames) {
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = flags;
  desc.dwBufferBytes = frames * format.nBlockAlign;
  // The local copy keeps lpwfxFormat pointing at a living struct for the call.
  WAVEFORMATEX f = format;
  desc.lpwfxFormat = &f;
  IDirectSoundBuffer* b = nullptr;
  if (FAILED(ds->CreateSoundBuffer(&desc, &b, nullptr))) return nullptr;
  void* p = nullptr;
  DWORD n = 0;
  b->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
  auto* s = static_cast<int16_t*>(p);
  // n is in bytes, so n / 2 is the number of 16-bit samples.
  for (DWORD i = 0; i < n / 2; ++i) s[i] = static_cast<int16_t>(8000 * std::sin(i * 0.05));
  b->Unlock(p, n, nullptr, 0);
  b->Play(0, 0, DSBPLAY_LOOPING);
  return b;
}

void BM_MixPeriod(benchmark::State& state) {
  dsound::ManualClock clock;
  IDirectSound8* ds = nullptr;
  DirectSoundCreate8(nullptr, &ds, nullptr);
  // The window handle is any non-null value. Priority level is what DirectSound requires for
  // SetFormat on the primary buffer.
  ds->SetCooperativeLevel(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(1)), DSSCL_PRIORITY);
  DSBUFFERDESC pd{};
  pd.dwSize = sizeof(pd);
  pd.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
  IDirectSoundBuffer* primary = nullptr;
  ds->CreateSoundBuffer(&pd, &primary, nullptr);
  const WAVEFORMATEX out = Pcm(44100, 2);
  primary->SetFormat(&out);

  std::vector<IDirectSoundBuffer*> buffers;
  const DWORD rates[] = {11025, 22050, 32000, 44100};
  for (int i = 0; i < kEffects; ++i) {
    // Odd i makes positional mono buffers with 3-D control, and even i makes stereo buffers with
    // pan, 16 of each.
    const bool positional = (i & 1) != 0;
    const DWORD flags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | (positional ? DSBCAPS_CTRL3D : DSBCAPS_CTRLPAN);
    // Rates cycle through the four entries. Lengths grow by 977 frames (20000 up to 50287 for i =
    // 31), so the loop points don't line up.
    IDirectSoundBuffer* b = MakeLooping(ds, flags, Pcm(rates[i % 4], positional ? 1 : 2), 20000 + 977 * i);
    // Volumes step from 0 down to -900 hundredths of a dB.
    b->SetVolume(-100 * (i % 10));
    if (positional) {
      IDirectSound3DBuffer* b3d = nullptr;
      b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3d));
      b3d->SetPosition(static_cast<float>(i % 7) - 3.0f, 0.0f, static_cast<float>(i), DS3D_IMMEDIATE);
      b3d->SetVelocity(0.0f, 0.0f, -1.0f, DS3D_IMMEDIATE);
      b3d->Release();
    } else {
      // Pan runs from -600 (i % 5 == 0) to +600 (i % 5 == 4).
      b->SetPan(300 * (i % 5) - 600);
    }
    buffers.push_back(b);
  }
  for (int i = 0; i < kStreams; ++i)
    buffers.push_back(MakeLooping(ds, DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2, out, 70560));

  for (auto _ : state) {
    // The manual clock drives the mix: each step advances one 10 ms period.
    clock.AdvanceFrames(kPeriod);
    benchmark::DoNotOptimize(clock.TakeCaptured());
  }
  state.SetLabel("us per 10 ms period");
  for (IDirectSoundBuffer* b : buffers) b->Release();
  primary->Release();
  ds->Release();
}
BENCHMARK(BM_MixPeriod)->Unit(benchmark::kMicrosecond);

// The floor: the same number of stereo frames summed as they are, with
// saturation, into one period.
void BM_SumFloor(benchmark::State& state) {
  // There are 34 sources, each with 441 stereo frames = 882 samples.
  std::vector<std::vector<int16_t>> sources(kEffects + kStreams, std::vector<int16_t>(kPeriod * 2));
  for (size_t s = 0; s < sources.size(); ++s)
    for (size_t i = 0; i < sources[s].size(); ++i) sources[s][i] = static_cast<int16_t>((i * 37 + s * 11) & 0x3FFF);
  std::vector<int32_t> acc(kPeriod * 2);
  std::vector<int16_t> mix(kPeriod * 2);
  for (auto _ : state) {
    // The 32-bit accumulator holds the full sum so saturation is applied only once, at the end.
    std::fill(acc.begin(), acc.end(), 0);
    for (const auto& source : sources)
      for (size_t i = 0; i < acc.size(); ++i) acc[i] += source[i];
    for (size_t i = 0; i < acc.size(); ++i) mix[i] = static_cast<int16_t>(std::clamp(acc[i], -32768, 32767));
    benchmark::DoNotOptimize(mix.data());
  }
}
BENCHMARK(BM_SumFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
