#include "tools/datagen/DemoSoundEffects.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace datagen {

namespace {

constexpr DWORD kRate = 22050;

// Banks that the bank sets put into slots 0-5 and 14: positional, mono.
const std::set<int> kPositionalBanks = {2, 3, 4, 5, 6, 12, 13, 17, 18, 19, 32, 33, 34, 35};

bool IsLoop(DemoSoundKind kind) {
  return kind == DemoSoundKind::Loop || kind == DemoSoundKind::Wind || kind == DemoSoundKind::Rain;
}

DWORD Milliseconds(DemoSoundKind kind) {
  switch (kind) {
    case DemoSoundKind::Click:
      return 60;
    case DemoSoundKind::Chime:
      return 300;
    case DemoSoundKind::Voice:
      return 100;
    case DemoSoundKind::Thunder:
      return 1000;
    case DemoSoundKind::Loop:
    case DemoSoundKind::Wind:
    case DemoSoundKind::Rain:
      return 500;
    default:
      return 400;
  }
}

// A deterministic noise source.
struct SoundNoise {
  DWORD state;
  double Next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
  }
};

std::vector<short> Synthesise(DemoSoundKind kind, DWORD id, DWORD frames) {
  std::vector<short> out(frames);
  SoundNoise noise{id * 2654435761u + 1};
  const double n = static_cast<double>(frames);
  double low = 0.0;
  for (DWORD i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double x = static_cast<double>(i) / n;  // 0..1 over the sound
    double v = 0.0;
    switch (kind) {
      case DemoSoundKind::Click:
        v = std::sin(2 * std::numbers::pi * (1200 + 40 * (id & 0x1F)) * t) * std::exp(-x * 6);
        break;
      case DemoSoundKind::Chime:
        v = (std::sin(2 * std::numbers::pi * (660 + 30 * (id & 0x1F)) * t) +
             0.5 * std::sin(2 * std::numbers::pi * 1320 * t)) /
            1.5 * std::exp(-x * 4);
        break;
      case DemoSoundKind::Voice: {
        // A short formant blip: a pitched pulse train through two resonances.
        const double pitch = 110 + 3 * (id & 0x3F);
        const double phase = std::fmod(t * pitch, 1.0);
        const double f1 = 500 + 7 * (id & 0x3F), f2 = 1500 + 11 * (id & 0x3F);
        v = (std::sin(2 * std::numbers::pi * f1 * phase / pitch) +
             0.5 * std::sin(2 * std::numbers::pi * f2 * phase / pitch)) *
            std::exp(-phase * 8) * std::sin(std::numbers::pi * x);
        break;
      }
      case DemoSoundKind::Wave:
      case DemoSoundKind::Wind:
      case DemoSoundKind::Rain: {
        // The weather's loops (wind, rain and the storm's rain) sound
        // together at full volume: each is scaled to the same level, about
        // -20 dBFS RMS, so that the mix keeps its headroom. The rain's
        // nearly white noise is far stronger than the wind's filtered one
        // before scaling.
        const double k = kind == DemoSoundKind::Rain ? 0.9 : kind == DemoSoundKind::Wind ? 0.05 : 0.15;
        low += k * (noise.Next() - low);
        v = low * (kind == DemoSoundKind::Wave   ? std::sin(std::numbers::pi * x) * 3
                   : kind == DemoSoundKind::Wind ? 2.5
                                                 : 0.45);
        break;
      }
      case DemoSoundKind::Loop:
        // Whole cycles over the loop, so that it joins without a click.
        v = 0.6 * std::sin(2 * std::numbers::pi * std::round(200 + 10 * (id & 0xF)) * t);
        break;
      case DemoSoundKind::Life:
      case DemoSoundKind::OneShot:
        v = std::sin(2 * std::numbers::pi * (300 + 50 * (id & 0xF)) * t) * std::sin(std::numbers::pi * x);
        break;
      case DemoSoundKind::Gull:
        v = std::sin(2 * std::numbers::pi * (1800 - 900 * x) * t) * std::sin(std::numbers::pi * x);
        break;
      case DemoSoundKind::Cannon:
      case DemoSoundKind::Thunder:
        // Bursts over the weather's loops: peaks at about half the range
        // (the cannon's noise is the brighter one, so it is scaled down
        // more), leaving room for what they sound over.
        low += (kind == DemoSoundKind::Cannon ? 0.3 : 0.08) * (noise.Next() - low);
        v = low * (kind == DemoSoundKind::Cannon ? 1.2 : 1.8) * std::exp(-x * (kind == DemoSoundKind::Cannon ? 8 : 3));
        break;
    }
    out[i] = static_cast<short>(std::clamp(v * 14000.0, -32767.0, 32767.0));
  }
  return out;
}

WaveBankLayer MakeLayer(DemoSoundKind kind, DWORD id) {
  WaveBankLayer layer;
  const bool loop = IsLoop(kind);
  layer.frames = kRate * Milliseconds(kind) / 1000;
  layer.flags = loop ? 1 : 0;
  const std::vector<short> s = Synthesise(kind, id, layer.frames);
  // The storage forms take turns by id: ADPCM at 505 and 1017 samples per
  // block, 16-bit and 8-bit PCM.
  switch (id % 4) {
    case 0:
    case 1:
      layer.samplesPerBlock = id % 4 == 0 ? 505 : 1017;
      layer.format = WaveBankFormat(kRate, 1, true, false);
      layer.data = EncodeImaAdpcm(s, 1, layer.frames, layer.samplesPerBlock);
      break;
    case 2:
      layer.format = WaveBankFormat(kRate, 1, false, true);
      for (short v : s) {
        layer.data.push_back(static_cast<BYTE>(v & 0xFF));
        layer.data.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
      }
      break;
    default:
      layer.format = WaveBankFormat(kRate, 1, false, false);
      for (short v : s) layer.data.push_back(static_cast<BYTE>((v >> 8) + 128));
      break;
  }
  return layer;
}

}  // namespace

const std::vector<DemoSoundRow>& DemoSoundRows() {
  using K = DemoSoundKind;
  static const std::vector<DemoSoundRow> rows = {
      {0x0000, 0x0056, {2, 3, 4, 5}, K::Voice, "character voices"},
      {0x0106, 0x010B, {6}, K::Wave, "the player ship's wave sounds"},
      {0x0203, 0x0204, {12, 13}, K::Life, "life sounds"},
      {0x0205, 0x0207, {12, 13}, K::Gull, "gull cries"},
      {0x0306, 0x030F, {18, 19}, K::Cannon, "cannon shots"},
      {0x0310, 0x0312, {18, 19}, K::Thunder, "thunder"},
      {0x0401, 0x0401, {32}, K::OneShot, "one-shot"},
      {0x0403, 0x0403, {32}, K::OneShot, "one-shot"},
      {0x0506, 0x0506, {33, 34, 35}, K::OneShot, "effect catalogue"},
      {0x0600, 0x0618, {0}, K::Click, "UI clicks and chimes"},
      {0x0700, 0x0701, {1}, K::Loop, "loops"},
      {0x0800, 0x0800, {7}, K::Chime, "harbour bell"},
      {0x0902, 0x0908, {8, 9, 10, 11}, K::Loop, "ambient and scene loops"},
      {0x0911, 0x0912, {8, 9, 10, 11}, K::Loop, "ambient loops"},
      {0x0A00, 0x0A00, {15, 16}, K::Wave, "hull creak"},
      {0x0B08, 0x0B08, {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}, K::Loop, "town loop"},
      {0x0C00, 0x0C00, {36}, K::Loop, "indoor hum"},
      {0x0D00, 0x0D03, {14}, K::Wind, "wind"},
      {0x0D07, 0x0D0C, {14}, K::Rain, "rain"},
      {0x0D10, 0x0D10, {14}, K::Wind, "storm"},
      {0x0E0C, 0x0E0C, {17}, K::OneShot, "effect catalogue"},
  };
  return rows;
}

std::vector<WaveBank> DemoWaveBanks() {
  std::vector<WaveBank> banks(37);
  for (int b = 0; b < 37; ++b) banks[b].flags = kPositionalBanks.count(b) ? 1 : 0;
  for (const DemoSoundRow& row : DemoSoundRows()) {
    for (DWORD id = row.firstId; id <= row.lastId; ++id) {
      // Chimes among the UI sounds: every fourth one.
      DemoSoundKind kind = row.kind;
      if (kind == DemoSoundKind::Click && (id & 3) == 3) kind = DemoSoundKind::Chime;
      // The banks of one slot's set hold the same content for an id.
      WaveBankSound sound;
      sound.priority = IsLoop(kind) ? 20 : 10;
      sound.layers.push_back(MakeLayer(kind, id));
      for (int b : row.banks) {
        WaveBank& bank = banks[b];
        const DWORD index = id & 0xFF;
        if (bank.sounds.size() <= index) {
          bank.sounds.resize(index + 1);
          bank.present.resize(index + 1, false);
        }
        bank.sounds[index] = sound;
        bank.present[index] = true;
      }
    }
  }
  return banks;
}

}  // namespace datagen
