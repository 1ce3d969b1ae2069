// A DirectSound device on the manual clock, and helpers to make buffers and
// read the captured mix.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dsound/DSound.h"

namespace dsound_test {

inline HWND TestWindow() {
  // The device only keeps the window; any non-null handle stands for one.
  return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x1234));
}

inline WAVEFORMATEX Pcm(DWORD rate, WORD channels, WORD bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// A device at a chosen primary format, driven by a manual clock that also
// moves GetTickCount.
struct Rig {
  win32::ManualTickSource ticks{1000};
  win32::ScopedTickSource scopedTicks{&ticks};
  dsound::ManualClock clock{&ticks};
  IDirectSound8* ds = nullptr;
  IDirectSoundBuffer* primary = nullptr;
  IDirectSound3DListener* listener = nullptr;

  explicit Rig(DWORD rate = 44100, WORD channels = 2, WORD bits = 16) {
    EXPECT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    EXPECT_EQ(ds->SetCooperativeLevel(TestWindow(), DSSCL_PRIORITY), DS_OK);
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    EXPECT_EQ(ds->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
    const WAVEFORMATEX f = Pcm(rate, channels, bits);
    EXPECT_EQ(primary->SetFormat(&f), DS_OK);
    EXPECT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)), S_OK);
  }
  ~Rig() {
    for (IUnknown* b : owned) b->Release();
    if (listener) listener->Release();
    if (primary) primary->Release();
    if (ds) {
      EXPECT_EQ(ds->Release(), 0u);
    }
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // A secondary buffer (released with the rig).
  IDirectSoundBuffer8* Make(DWORD flags, DWORD bytes, const WAVEFORMATEX& format, HRESULT* result = nullptr) {
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = flags;
    desc.dwBufferBytes = bytes;
    WAVEFORMATEX f = format;
    desc.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    const HRESULT hr = ds->CreateSoundBuffer(&desc, &b, nullptr);
    if (result) *result = hr;
    if (FAILED(hr)) return nullptr;
    IDirectSoundBuffer8* b8 = nullptr;
    EXPECT_EQ(b->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&b8)), S_OK);
    b->Release();
    owned.push_back(b8);
    return b8;
  }

  std::vector<IUnknown*> owned;
};

// Writes `bytes` into a buffer from offset 0.
inline void Fill(IDirectSoundBuffer* b, const std::vector<BYTE>& bytes) {
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0;
  DWORD n2 = 0;
  ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
  ASSERT_EQ(n1, bytes.size());
  std::memcpy(p1, bytes.data(), n1);
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
}

// 16-bit little-endian samples of bytes.
inline std::vector<int> Samples16(const std::vector<BYTE>& bytes) {
  std::vector<int> out(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  return out;
}

inline std::vector<BYTE> Bytes16(const std::vector<int>& samples) {
  std::vector<BYTE> out(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    out[2 * i] = static_cast<BYTE>(samples[i] & 0xFF);
    out[2 * i + 1] = static_cast<BYTE>((samples[i] >> 8) & 0xFF);
  }
  return out;
}

// Channel `channel` of interleaved stereo samples.
inline std::vector<int> Channel(const std::vector<int>& stereo, int channel) {
  std::vector<int> out;
  for (size_t i = static_cast<size_t>(channel); i < stereo.size(); i += 2) out.push_back(stereo[i]);
  return out;
}

inline double Peak(const std::vector<int>& s) {
  int peak = 0;
  for (int v : s) peak = std::max(peak, std::abs(v));
  return peak;
}

// Upward zero crossings.
inline int Crossings(const std::vector<int>& s) {
  int n = 0;
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i - 1] < 0 && s[i] >= 0) ++n;
  return n;
}

inline std::vector<int> Sine(size_t frames, int channels, double hz, double rate, double amplitude) {
  std::vector<int> out;
  for (size_t i = 0; i < frames; ++i) {
    const int v = static_cast<int>(std::lround(amplitude * std::sin(2.0 * 3.14159265358979 * hz * i / rate)));
    for (int c = 0; c < channels; ++c) out.push_back(v);
  }
  return out;
}

}  // namespace dsound_test

namespace dsound_test {

// The tests never reach a real sound device: SDL's dummy driver stands in
// for one, whoever runs the test program.
struct DummyAudioDriver {
  DummyAudioDriver() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};
inline DummyAudioDriver g_dummyAudioDriver;

}  // namespace dsound_test
