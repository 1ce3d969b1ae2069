// Writers of the sound effects' wave banks: the bank table ("1000\s0000000.bin",
// 37 descriptors of sounds and layers) and the wave data ("1000\s0000001.bin",
// 37 blocks of samples), and an IMA ADPCM encoder whose prediction follows the
// reader's decoder exactly (difference (step x (2m + 1)) >> 3), so that a
// round trip stays close to the source.
#pragma once

#include <vector>

#include "tools/datagen/PackWriter.h"

namespace datagen {

struct WaveBankLayer {
  DWORD format = 0;  // rate | channels << 27 | 16-bit PCM (bit 30) or ADPCM (bit 31)
  WORD samplesPerBlock = 0;
  DWORD frames = 0;
  WORD flags = 0;  // bit 0: loops
  short volumeOffset = 0;
  short panOffset = 0;
  Bytes data;  // the stored sample data (appended to the bank's wave data)
};

struct WaveBankSound {
  BYTE priority = 0;
  std::vector<WaveBankLayer> layers;
};

struct WaveBank {
  BYTE flags = 0;  // bit 0: positional
  BYTE priority = 0;
  // Sounds by index; an entry without layers and priority 0xFF writes no
  // record (offset 0).
  std::vector<WaveBankSound> sounds;
  std::vector<bool> present;  // empty: all present
};

// The format word of a layer.
DWORD WaveBankFormat(DWORD rate, DWORD channels, bool adpcm, bool pcm16);

// The two files of 37 banks (missing banks are written empty).
Bytes BuildBankTableFile(const std::vector<WaveBank>& banks);
Bytes BuildWaveDataFile(const std::vector<WaveBank>& banks);

// Encodes interleaved 16-bit samples (channels x frames) as IMA ADPCM blocks
// of `samplesPerBlock` samples (odd); the last block is written whole, its
// unused samples repeating the last one.
Bytes EncodeImaAdpcm(const std::vector<short>& samples, DWORD channels, DWORD frames, DWORD samplesPerBlock);

}  // namespace datagen
