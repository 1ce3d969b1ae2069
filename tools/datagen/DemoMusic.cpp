#include "tools/datagen/DemoMusic.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace datagen {
namespace {

double NoteHz(int midi) {
  return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// A deterministic noise source for the percussion.
struct Noise {
  uint32_t state = 0x2545F491u;
  double Next() {
    state = state * 1664525u + 1013904223u;
    return (static_cast<int32_t>(state) / 2147483648.0);
  }
};

// Adds one note: a plucked tone (fundamental and a few harmonics with an
// exponential decay and a short attack) to both channels with a pan.
void AddNote(std::vector<double>& left, std::vector<double>& right, size_t start, size_t length, double hz, double gain,
             double pan, double decay, int harmonics) {
  const size_t end = std::min(left.size(), start + length);
  for (size_t i = start; i < end; ++i) {
    const double t = double(i - start) / kDemoMusicRate;
    const double attack = std::min(1.0, t / 0.008);
    const double release = std::min(1.0, double(end - i) / 400.0);
    double v = 0.0;
    for (int h = 1; h <= harmonics; ++h) v += std::sin(2 * std::numbers::pi * hz * h * t) / (h * h);
    v *= gain * attack * release * std::exp(-t * decay);
    left[i] += v * (1.0 - pan);
    right[i] += v * (1.0 + pan);
  }
}

}  // namespace

PcmTrack SynthesiseDemoMusic() {
  const uint32_t bars = kDemoMusicIntroBars + kDemoMusicLoopBars;
  const size_t frames = size_t(bars) * kDemoMusicBarFrames;
  std::vector<double> left(frames, 0.0), right(frames, 0.0);
  const size_t eighth = kDemoMusicBarFrames / 8;

  // A minor-key progression, one chord per bar (roots as MIDI notes, minor
  // or major third), in phrases of four bars.
  struct Chord {
    int root;
    bool minor;
  };
  const Chord progression[4] = {{62, true}, {60, false}, {62, true}, {57, false}};  // Dm C Dm A
  // Melody patterns in scale steps over the chord (chord tone indexes: 0
  // root, 1 third, 2 fifth, 3 octave), eight eighths per bar; -1 holds.
  const int patterns[4][8] = {
      {0, 0, 0, 2, 1, 0, 2, -1}, {2, 2, 1, 0, 1, 2, 3, -1}, {3, 2, 1, 2, 0, 1, 2, -1}, {1, 0, 1, 2, 0, -1, -1, -1}};

  Noise noise;
  for (uint32_t bar = 0; bar < bars; ++bar) {
    const size_t barStart = size_t(bar) * kDemoMusicBarFrames;
    const bool intro = bar < kDemoMusicIntroBars;
    const uint32_t index = intro ? 0 : (bar - kDemoMusicIntroBars);
    const Chord chord = progression[index % 4];
    const int tones[4] = {chord.root, chord.root + (chord.minor ? 3 : 4), chord.root + 7, chord.root + 12};

    // Bass: root and fifth on beats one and three.
    AddNote(left, right, barStart, kDemoMusicBarFrames / 2, NoteHz(chord.root - 24), 0.30, 0.0, 2.5, 3);
    AddNote(left, right, barStart + kDemoMusicBarFrames / 2, kDemoMusicBarFrames / 2, NoteHz(chord.root - 17), 0.26,
            0.0, 2.5, 3);

    // Percussion: a low drum on beats one and three, a brushed noise hit on
    // two and four, soft off-beat ticks.
    for (int beat = 0; beat < 4; ++beat) {
      const size_t at = barStart + size_t(beat) * (kDemoMusicBarFrames / 4);
      const size_t length = std::min<size_t>(9000, frames - at);
      for (size_t i = 0; i < length; ++i) {
        const double t = double(i) / kDemoMusicRate;
        double v;
        if (beat % 2 == 0) {
          v = 0.45 * std::sin(2 * std::numbers::pi * (90.0 - 40.0 * std::min(1.0, t * 8)) * t) * std::exp(-t * 18);
        } else {
          v = 0.16 * noise.Next() * std::exp(-t * 30);
        }
        left[at + i] += v * 0.8;
        right[at + i] += v * 1.2;
      }
      const size_t tick = at + kDemoMusicBarFrames / 8;
      for (size_t i = 0; i < 1500 && tick + i < frames; ++i)
        left[tick + i] += 0.05 * noise.Next() * std::exp(-double(i) / 200.0);
    }

    // Melody: from the first bar after the intro; the second half of the
    // loop goes an octave up for its first phrase.
    if (!intro) {
      const int* pattern = patterns[(index / 4 + index) % 4];
      const int lift = (index / 4) % 2 == 1 ? 12 : 0;
      for (int step = 0; step < 8; ++step) {
        if (pattern[step] < 0) continue;
        int length = 1;
        while (step + length < 8 && pattern[step + length] < 0) ++length;
        AddNote(left, right, barStart + size_t(step) * eighth, size_t(length) * eighth,
                NoteHz(tones[pattern[step]] + lift), 0.22, -0.3, 3.0, 5);
      }
    }
  }

  PcmTrack track;
  track.channels = 2;
  track.rate = kDemoMusicRate;
  track.samples.resize(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < 2; ++c) {
      const double v = std::tanh((c == 0 ? left[i] : right[i]) * 0.9);
      track.samples[i * 2 + size_t(c)] = static_cast<int16_t>(std::lround(v * 30000.0));
    }
  }
  return track;
}

std::vector<uint8_t> BuildDemoMusicContainer() {
  return BuildSoundContainer(EncodeOggVorbis(SynthesiseDemoMusic()), kDemoMusicLoopStart);
}

}  // namespace datagen
