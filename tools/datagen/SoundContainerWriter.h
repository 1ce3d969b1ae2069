// The sound container of the stream library (sndstr/SndStrContainer.h):
// 16-bit PCM encoded to Ogg Vorbis with libvorbisenc (fixed serial and
// quality, so the same samples give the same bytes), then wrapped in the
// 32-byte header with the first 256 payload bytes scrambled.
#pragma once

#include <cstdint>
#include <vector>

namespace datagen {

struct PcmTrack {
  int channels = 2;
  long rate = 44100;
  std::vector<int16_t> samples;  // interleaved
};

// Encodes the track as an Ogg Vorbis stream; empty when the encoder refuses
// the parameters.
std::vector<uint8_t> EncodeOggVorbis(const PcmTrack& track, float quality = 0.4f, int serial = 0x51534221);

// The container around an Ogg Vorbis stream (scrambled as the reader
// expects).
std::vector<uint8_t> BuildSoundContainer(const std::vector<uint8_t>& ogg, uint32_t loopStartFrame);

}  // namespace datagen
