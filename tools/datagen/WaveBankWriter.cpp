/*
 * Builds the two files of a wave bank set from WaveBank descriptions, and encodes IMA ADPCM. Both
 * files share a header holding the total size at offset 4 and the bank count at 8, with one 8-byte
 * slot per bank from offset 16. The table file stores each bank's offset in its slot; the data
 * file stores offset and length. A layer's data offset in the table is the running sum of earlier
 * layer sizes within its bank. That sum matches the order BuildWaveDataFile appends the data, so
 * both builders must skip the same absent sounds and walk the layers in the same order.
 */
#include "tools/datagen/WaveBankWriter.h"

#include <algorithm>
#include <cstdlib>

#include "sound/VwbBank.h"

namespace datagen {

namespace {

// Callers pass 0 and write the real total once the file is complete.
Bytes Header(DWORD total) {
  Bytes out(kVwbHeaderSize, 0);
  PutU32(out, 4, total);
  PutU32(out, 8, kVwbBankCount);
  return out;
}

// An empty present vector means every sound is present; otherwise s must index into it.
bool Present(const WaveBank& bank, std::size_t s) {
  return bank.present.empty() || bank.present[s];
}

}  // namespace

// The rate keeps only the bits of kVwbRateMask, and the channel count only its low three bits,
// shifted to bit 27. A count of 9 is therefore stored as 1.
DWORD WaveBankFormat(DWORD rate, DWORD channels, bool adpcm, bool pcm16) {
  return (rate & kVwbRateMask) | ((channels & 7) << 27) | (pcm16 ? kVwbPcm16 : 0) | (adpcm ? kVwbImaAdpcm : 0);
}

Bytes BuildBankTableFile(const std::vector<WaveBank>& banks) {
  Bytes out = Header(0);
  for (DWORD b = 0; b < kVwbBankCount; ++b) {
    const WaveBank empty;
    // Banks beyond the given vector are written as a default bank: zero flags and priority, and no
    // sounds.
    const WaveBank& bank = b < banks.size() ? banks[b] : empty;
    const std::size_t at = out.size();
    // The bank's offset goes into its header slot before the bank's bytes are appended.
    PutU32(out, 16 + 8 * b, static_cast<DWORD>(at));
    out.push_back(bank.flags);
    out.push_back(bank.priority);
    AppendU16(out, static_cast<WORD>(bank.sounds.size()));
    AppendU32(out, 0);
    const std::size_t table = out.size();
    // The per-sound offset table is reserved zero-filled, so a skipped sound keeps offset 0.
    out.resize(out.size() + 4 * bank.sounds.size(), 0);
    // dataOffset restarts at 0 for each bank, so layer offsets are relative to that bank's block
    // in the wave data file.
    DWORD dataOffset = 0;
    for (std::size_t s = 0; s < bank.sounds.size(); ++s) {
      const WaveBankSound& sound = bank.sounds[s];
      if (!Present(bank, s)) continue;
      // The record offset is relative to the bank's start (at), not to the file.
      PutU32(out, table + 4 * s, static_cast<DWORD>(out.size() - at));
      AppendU16(out, 0);
      out.push_back(sound.priority);
      out.push_back(static_cast<BYTE>(sound.layers.size()));
      for (const WaveBankLayer& layer : sound.layers) {
        AppendU32(out, layer.format);
        const DWORD channels = (layer.format >> 27) & 7;
        // Block size in bytes: per channel, a 4-byte header plus (samplesPerBlock - 1) / 2 data
        // bytes. For example, 505 samples mono gives 4 + 252 = 256. A samplesPerBlock of 0 gives 4
        // per channel.
        AppendU16(
            out, static_cast<WORD>(channels * (4 + (layer.samplesPerBlock > 0 ? (layer.samplesPerBlock - 1) / 2 : 0))));
        AppendU16(out, layer.samplesPerBlock);
        AppendU32(out, 0);
        AppendU32(out, layer.frames);
        AppendU32(out, dataOffset);
        AppendU32(out, 0);
        AppendU32(out, 0);
        AppendU16(out, layer.flags);
        AppendU16(out, static_cast<WORD>(layer.volumeOffset));
        AppendU16(out, 0);
        AppendU16(out, static_cast<WORD>(layer.panOffset));
        // Absent sounds add nothing to the running offset, matching the skip in BuildWaveDataFile.
        dataOffset += static_cast<DWORD>(layer.data.size());
      }
    }
  }
  // The total size is filled in last, once every bank has been appended.
  PutU32(out, 4, static_cast<DWORD>(out.size()));
  return out;
}

Bytes BuildWaveDataFile(const std::vector<WaveBank>& banks) {
  Bytes out = Header(0);
  // Offset and length are written after the bank's data, because the length is known only then. An
  // empty or missing bank records the current end with length 0.
  for (DWORD b = 0; b < kVwbBankCount; ++b) {
    const std::size_t at = out.size();
    if (b < banks.size()) {
      for (std::size_t s = 0; s < banks[b].sounds.size(); ++s) {
        if (!Present(banks[b], s)) continue;
        for (const WaveBankLayer& layer : banks[b].sounds[s].layers)
          out.insert(out.end(), layer.data.begin(), layer.data.end());
      }
    }
    PutU32(out, 16 + 8 * b, static_cast<DWORD>(at));
    PutU32(out, 20 + 8 * b, static_cast<DWORD>(out.size() - at));
  }
  // The reader wants more than the header alone.
  if (out.size() < kVwbWaveMinSize) out.resize(kVwbWaveMinSize, 0);
  PutU32(out, 4, static_cast<DWORD>(out.size()));
  return out;
}

// Returns empty when frames is 0 or when ImaLayoutIsWhole rejects the layout; samples must hold
// channels x frames interleaved values.
Bytes EncodeImaAdpcm(const std::vector<short>& samples, DWORD channels, DWORD frames, DWORD samplesPerBlock) {
  Bytes out;
  if (frames == 0 || !ImaLayoutIsWhole(channels, samplesPerBlock)) return out;
  const DWORD dataPerChannel = (samplesPerBlock - 1) / 2;
  // Clamping reads to the last frame is what pads the final block, so samples needs no entries
  // beyond frames x channels.
  auto sampleAt = [&](DWORD frame, DWORD ch) {
    frame = std::min(frame, frames - 1);
    return samples[static_cast<std::size_t>(frame) * channels + ch];
  };
  // The step index carries over from block to block for each channel; only the first block
  // searches for a starting step.
  std::vector<int> index(channels, 0);
  for (DWORD start = 0; start < frames; start += samplesPerBlock) {
    const std::size_t block = out.size();
    out.resize(block + channels * (4 + dataPerChannel), 0);
    for (DWORD ch = 0; ch < channels; ++ch) {
      // The header stores the block's first sample itself, so that sample is exact and the nibbles
      // cover the other samplesPerBlock - 1.
      int predictor = sampleAt(start, ch);
      // Each block may start at any step: take the largest step not above
      // the block's first difference, so a loud start is not slewed from the
      // smallest step.
      if (start == 0) {
        const int first = std::abs(static_cast<int>(sampleAt(start + 1, ch)) - predictor);
        while (index[ch] < 88 && kImaStepTable[index[ch] + 1] <= first) ++index[ch];
      }
      // Per-channel header: the predictor as two little-endian bytes, the step index, then a
      // fourth byte left zero by the resize.
      const std::size_t header = block + 4 * ch;
      out[header] = static_cast<BYTE>(predictor & 0xFF);
      out[header + 1] = static_cast<BYTE>((predictor >> 8) & 0xFF);
      out[header + 2] = static_cast<BYTE>(index[ch]);
      for (DWORD k = 1; k < samplesPerBlock; ++k) {
        // The nibble whose decoded value lands nearest the target, with the
        // decoder's own arithmetic.
        const int target = sampleAt(start + k, ch);
        const int step = kImaStepTable[index[ch]];
        int best = 0, bestValue = 0, bestError = 1 << 30;
        for (int nibble = 0; nibble < 16; ++nibble) {
          // Magnitude bits m give (step x (2m + 1)) >> 3, and bit 8 makes it negative. For
          // example, step 7 and m = 3 give 49 >> 3 = 6.
          const int difference = (step * (2 * (nibble & 7) + 1)) >> 3;
          const int value = std::clamp(predictor + ((nibble & 8) ? -difference : difference), -32768, 32767);
          const int error = std::abs(value - target);
          // The strict comparison keeps the lowest nibble on ties.
          if (error < bestError) {
            bestError = error;
            best = nibble;
            bestValue = value;
          }
        }
        // Carrying the decoded value rather than the target keeps the encoder's predictor in step
        // with decoding, so errors do not build up.
        predictor = bestValue;
        // The step index adapts from the magnitude bits only, without the sign.
        index[ch] = ImaNextIndex(index[ch], best & 7);
        const DWORD j = k - 1;
        // Each channel's data comes in 4-byte words of 8 samples, low nibble first. For example,
        // in stereo, sample j = 9 of channel 1 lands at block + 8 + (1 x 2 + 1) x 4 + 0 = block +
        // 20, in the high nibble.
        const std::size_t at =
            block + 4 * channels + (static_cast<std::size_t>(j / 8) * channels + ch) * 4 + (j % 8) / 2;
        out[at] |= static_cast<BYTE>((j & 1) ? (best << 4) : best);
      }
    }
  }
  return out;
}

}  // namespace datagen
