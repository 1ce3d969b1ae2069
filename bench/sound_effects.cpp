// The effect side of the sound code: IMA ADPCM decoding in bytes of output
// per second against copying as many bytes, one frame of the wave-bank
// mixer (Process and Commit) with 30 packets queued, and one frame of a
// scene's sound work through the sound service against the same calls made
// on the effect player directly.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/dsound/DSound.h"
#include "sound/SceneSoundList.h"
#include "sound/SePlayer.h"
#include "sound/SoundFacade.h"
#include "sound/SoundFacadeService.h"
#include "sound/SoundSystem.h"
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

// ---- one frame's sound work ------------------------------------------------------------------

namespace {

// 37 banks of short mono sounds (16 per bank; the positional banks marked),
// written once into a folder of their own.
const std::string& BankFolder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/qsb-bench-banks-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) return std::string();
    const std::set<int> positional = {2, 3, 4, 5, 6, 12, 13, 17, 18, 19, 32, 33, 34, 35};
    std::vector<datagen::WaveBank> banks(kVwbBankCount);
    for (int b = 0; b < static_cast<int>(banks.size()); ++b) {
      banks[b].flags = positional.count(b) ? 1 : 0;
      for (int s = 0; s < 16; ++s) {
        datagen::WaveBankLayer l;
        l.format = datagen::WaveBankFormat(22050, 1, false, true);
        l.frames = 2205;
        l.flags = b == 9 ? 1 : 0;  // slot 9 at sea: loops
        l.data.assign(4410, 0x10);
        datagen::WaveBankSound sound;
        sound.priority = 10;
        sound.layers.push_back(l);
        banks[b].sounds.push_back(sound);
      }
    }
    const datagen::Bytes table = datagen::BuildBankTableFile(banks);
    const datagen::Bytes wave = datagen::BuildWaveDataFile(banks);
    const std::string path = dir;
    std::ofstream(path + "/s0000000.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
    std::ofstream(path + "/s0000001.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(wave.data()), static_cast<std::streamsize>(wave.size()));
    return path;
  }();
  return folder;
}

// The scene's loops: 16 loops of 8 emitter points around the camera.
void BuildLoops(CSceneSoundList& list) {
  list.SetLoopCount(16);
  for (int i = 0; i < 16; ++i) {
    list.SetLoop(i, static_cast<WORD>(0x0900 + (i % 8)), 800.0f, 200.0f, 0.5f, 0.01f);
    for (int p = 0; p < 8; ++p)
      list.AddLoopPoint(i, D3DXVECTOR4(std::cos(p * 0.8f) * (500.0f + 100.0f * i), 0.0f,
                                       std::sin(p * 0.8f) * (500.0f + 100.0f * i), 1.0f));
  }
  list.StartLoops();
}

D3DXMATRIX CameraAt(float t) {
  D3DXMATRIX m;
  D3DXMatrixRotationY(&m, t);
  m._41 = 100.0f * std::sin(t);
  m._42 = 150.0f;
  m._43 = 100.0f * std::cos(t);
  return m;
}

// The main scene's sound work for one frame, through the sound service (as
// the scenes and the game state call it): the listener, the loops' levels,
// 30 positional one-shots and the sound system's update; against the same
// calls on the effect player directly, in the same run. The "ratio" counter
// of the service run is its time over the direct run's.
double g_directNsPerFrame = 0.0;

// Answers the wall time per frame of the timed loop (0 when skipped).
template <bool kThroughService>
double RunSoundFrames(benchmark::State& state) {
  win32::ManualTickSource ticks(1000);
  win32::ScopedTickSource scopedTicks(&ticks);
  dsound::ManualClock clock(&ticks);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  CSoundSystem& system = GetSoundSystem();
  system.GetSePlayer().SetDataFolder(BankFolder());
  CSoundFacadeService service;
  if (FAILED(service.OpenDevice(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(1)), nullptr))) {
    state.SkipWithError("the sound system does not open");
    return 0.0;
  }
  service.LoadSystemBanks();
  service.LoadSeBanksAtSea(0);
  CSePlayer& player = system.GetSePlayer();
  CSceneSoundList list(&player);
  BuildLoops(list);
  float t = 0.0f;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    t += 0.01f;
    const D3DXMATRIX camera = CameraAt(t);
    if (kThroughService) {
      SetListenerPosition(camera._41, camera._42, camera._43);
      SetListenerOrientation(camera._31, camera._32, camera._33, camera._21, camera._22, camera._23);
      list.UpdateLoops(camera);
      for (int i = 0; i < 30; ++i) service.PlaySe3D(0x0306 + (i % 8), 0, 50.0f * i, 0.0f, 20.0f * i, 0);
      service.UpdateDevice();
    } else {
      player.SetListenerPosition(camera._41, camera._42, camera._43);
      player.SetListenerOrientation(D3DVECTOR{camera._31, camera._32, camera._33},
                                    D3DVECTOR{camera._21, camera._22, camera._23});
      list.UpdateLoops(camera);
      for (int i = 0; i < 30; ++i)
        player.PlaySe3D(static_cast<WORD>(0x0306 + (i % 8)), 0, 50.0f * i, 0.0f, 20.0f * i, 0, 4096);
      player.Update();
    }
    ticks.Advance(16);
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  list.StopLoops();
  service.CloseDevice();
  CoUninitialize();
  return state.iterations() > 0 ? ns / static_cast<double>(state.iterations()) : 0.0;
}

void BM_SoundFrameDirect(benchmark::State& state) {
  g_directNsPerFrame = RunSoundFrames<false>(state);
}
BENCHMARK(BM_SoundFrameDirect)->Unit(benchmark::kMicrosecond);

void BM_SoundFrame(benchmark::State& state) {
  const double ns = RunSoundFrames<true>(state);
  if (ns > 0.0 && g_directNsPerFrame > 0.0) state.counters["ratio"] = ns / g_directNsPerFrame;
}
BENCHMARK(BM_SoundFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
