// Fixtures of the stream library's tests: small containers made with the
// data set builder's writer, and a plain vorbisfile decode to compare with.
#pragma once

#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sndstr/SndStrContainer.h"
#include "tools/datagen/SoundContainerWriter.h"

namespace sndstrtest {

struct Fixture {
  std::vector<uint8_t> ogg;        // the plain Ogg Vorbis stream
  std::vector<uint8_t> container;  // the same in the container
  uint32_t loopStart = 0;
};

// A chord that changes every quarter second (so that positions can be told
// apart by ear and by sample), `seconds` long.
inline datagen::PcmTrack MakeTrack(double seconds, int channels, long rate) {
  datagen::PcmTrack track;
  track.channels = channels;
  track.rate = rate;
  const size_t frames = static_cast<size_t>(seconds * rate);
  track.samples.resize(frames * size_t(channels));
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    const double hz = 220.0 * (1 + (i / (rate / 4)) % 5);
    for (int c = 0; c < channels; ++c)
      track.samples[i * size_t(channels) + size_t(c)] =
          static_cast<int16_t>(9000 * std::sin(2 * 3.14159265358979 * hz * (c + 1) * t));
  }
  return track;
}

inline Fixture MakeFixture(double seconds, int channels, long rate, uint32_t loopStart) {
  Fixture f;
  f.ogg = datagen::EncodeOggVorbis(MakeTrack(seconds, channels, rate), 0.1f);
  f.container = datagen::BuildSoundContainer(f.ogg, loopStart);
  f.loopStart = loopStart;
  return f;
}

// Three seconds of stereo at 44.1 kHz looping from 0.5 s: its loop region
// is longer than a default voice buffer (1.6 s). Built once per executable.
inline const Fixture& StereoFixture() {
  static const Fixture fixture = MakeFixture(3.0, 2, 44100, 22050);
  return fixture;
}

// vorbisfile on a plain stream in memory with trivial callbacks.
struct MemoryStream {
  const std::vector<uint8_t>* bytes;
  size_t position = 0;
};
inline size_t MemRead(void* out, size_t size, size_t count, void* data) {
  auto* s = static_cast<MemoryStream*>(data);
  size_t n = std::min(size * count, s->bytes->size() - s->position);
  std::memcpy(out, s->bytes->data() + s->position, n);
  s->position += n;
  return n;
}
inline int MemSeek(void* data, ogg_int64_t offset, int whence) {
  auto* s = static_cast<MemoryStream*>(data);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(s->position) : int64_t(s->bytes->size());
  int64_t target = base + offset;
  if (target < 0 || target > int64_t(s->bytes->size())) return -1;
  s->position = size_t(target);
  return 0;
}
inline long MemTell(void* data) {
  return long(static_cast<MemoryStream*>(data)->position);
}

// The whole stream decoded to 16-bit little-endian PCM.
inline std::vector<uint8_t> PlainDecode(const std::vector<uint8_t>& ogg) {
  MemoryStream stream{&ogg};
  OggVorbis_File vf;
  std::vector<uint8_t> pcm;
  if (ov_open_callbacks(&stream, &vf, nullptr, 0, ov_callbacks{&MemRead, &MemSeek, nullptr, &MemTell}) != 0) return pcm;
  char buffer[4096];
  int section = 0;
  for (;;) {
    long n = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section);
    if (n == OV_HOLE) continue;
    if (n <= 0) break;
    pcm.insert(pcm.end(), buffer, buffer + n);
  }
  ov_clear(&vf);
  return pcm;
}

// The endless loop the ring holds: start .. end, then loop start .. end
// again, `bytes` long.
inline std::vector<uint8_t> LoopLayout(const std::vector<uint8_t>& pcm, size_t startByte, size_t loopByte,
                                       size_t bytes) {
  std::vector<uint8_t> out;
  size_t at = startByte;
  while (out.size() < bytes) {
    size_t n = std::min(bytes - out.size(), pcm.size() - at);
    out.insert(out.end(), pcm.begin() + long(at), pcm.begin() + long(at + n));
    at += n;
    if (at >= pcm.size()) at = loopByte;
  }
  return out;
}

}  // namespace sndstrtest
