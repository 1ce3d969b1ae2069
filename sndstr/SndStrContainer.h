// The sound container shared by the stream source (reader) and the data set
// builder (writer): a 32-byte little-endian header, then an Ogg Vorbis
// stream whose first 256 bytes are scrambled with a fixed mask per position.
//
//   0  "VOVS"
//   4  payload size (bytes of the Ogg Vorbis stream)
//   8  loop start in PCM frames from the start of the music
//  12  20 reserved bytes (written as zero, never read)
//  32  payload
#pragma once

#include <cstdint>

namespace sndstr {

inline constexpr char kContainerMagic[4] = {'V', 'O', 'V', 'S'};
inline constexpr uint32_t kContainerHeaderBytes = 32;
inline constexpr uint32_t kContainerPayloadSizeOffset = 4;
inline constexpr uint32_t kContainerLoopStartOffset = 8;
// Payload positions below this are scrambled.
inline constexpr uint32_t kScrambledBytes = 256;

// The mask byte XORed onto the payload byte at position `p` (< 256).
constexpr uint8_t PayloadMask(uint64_t p) {
  return static_cast<uint8_t>((p * 0x6D + 0x35) & 0xFF);
}

// Scrambles or unscrambles (the same operation) `count` bytes that start at
// payload position `position`; bytes at or past kScrambledBytes are left.
inline void ApplyPayloadMask(uint8_t* bytes, uint64_t count, uint64_t position) {
  for (uint64_t i = 0; i < count && position + i < kScrambledBytes; ++i) bytes[i] ^= PayloadMask(position + i);
}

}  // namespace sndstr
