// The wave banks of the sound effects: the bank table (data file
// "1000\s0000000.bin", 37 bank descriptors) and the wave data
// ("1000\s0000001.bin", 37 blocks of sample data read one bank at a time).
// Both files start with the same header: u32 not read, u32 total size, u32
// bank count (37), u32 not read, then 37 entries of (u32 offset, u32 size).
//
// The files are untrusted: every offset, count and extent is checked once
// when a file is accepted, so the views below can read without further
// checks. A file that fails any check is refused whole.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/Win32Types.h"

class CWinFile;

inline constexpr DWORD kVwbBankCount = 37;
inline constexpr std::size_t kVwbHeaderSize = 16 + kVwbBankCount * 8;  // 312
inline constexpr std::size_t kVwbTableMaxSize = 81920;
inline constexpr std::size_t kVwbWaveMinSize = 313;
inline constexpr std::size_t kVwbWaveMaxSize = 48u * 1024u * 1024u;
inline constexpr std::size_t kVwbLayerSize = 36;

// Format word of a layer.
inline constexpr DWORD kVwbRateMask = 0x07FFFFFF;
inline constexpr DWORD kVwbPcm16 = 0x40000000;
inline constexpr DWORD kVwbImaAdpcm = 0x80000000;
inline constexpr DWORD kVwbLayerLoops = 1;

// One layer of a sound, as read.
struct SVwbLayer {
  DWORD format = 0;
  WORD blockAlign = 0;
  WORD samplesPerBlock = 0;
  DWORD frames = 0;
  DWORD dataOffset = 0;  // in the bank's wave data
  WORD flags = 0;
  short volumeOffset = 0;
  short panOffset = 0;

  DWORD SampleRate() const { return format & kVwbRateMask; }
  DWORD Channels() const { return (format >> 27) & 7; }
  bool IsAdpcm() const { return (format & kVwbImaAdpcm) != 0; }
  // 16 bits for 16-bit PCM and for ADPCM (decoded), else 8.
  DWORD BitsPerSample() const { return (format & (kVwbPcm16 | kVwbImaAdpcm)) ? 16 : 8; }
  DWORD BlockAlign() const { return BitsPerSample() * Channels() / 8; }
  bool Loops() const { return (flags & kVwbLayerLoops) != 0; }
  // Bytes of the decoded buffer: block align x frames (64-bit).
  unsigned long long BufferBytes() const { return static_cast<unsigned long long>(BlockAlign()) * frames; }
  // Bytes of sample data the layer reads from the wave data (64-bit); 0 for
  // an ADPCM layer that decodes nothing.
  unsigned long long StoredBytes() const;
};

// A sound record: priority and layers.
struct SVwbSound {
  BYTE priority = 0;
  std::vector<SVwbLayer> layers;
};

// A bank descriptor: flags, priority and its sounds (index -> record, null
// slots where the offset is 0).
struct SVwbBank {
  BYTE flags = 0;  // bit 0: positional
  BYTE priority = 0;
  std::vector<int> soundIndex;  // -1 for no sound, else index into sounds
  std::vector<SVwbSound> sounds;
  bool IsPositional() const { return (flags & 1) != 0; }
};

// The bank table, read whole and checked.
class CVwbBankTable {
 public:
  // Parses and checks the whole table; FALSE (and an empty table) when the
  // size is outside 312..81920 bytes, the count is not 37, the file is
  // shorter than its total, or any descriptor, sound or layer lies outside it.
  BOOL Load(const BYTE* data, std::size_t size);
  BOOL LoadFromFile(const std::string& path);
  void Clear() { m_banks.clear(); }
  BOOL IsLoaded() const { return !m_banks.empty(); }
  // Bank i's descriptor (null outside 0..36 or unloaded).
  const SVwbBank* GetBank(DWORD index) const;
  // How many layer records the last successful Load parsed (a record named
  // by several sound offsets of a bank is parsed once).
  unsigned long long LayersParsed() const { return m_layersParsed; }

 private:
  std::vector<SVwbBank> m_banks;
  unsigned long long m_layersParsed = 0;
};

// The wave data file: its header held in memory, each bank's block read on
// demand.
class CVwbWaveFile {
 public:
  CVwbWaveFile();
  ~CVwbWaveFile();
  // Opens and checks the header: size within 313 bytes and 48 MiB, at least
  // the total, count 37, every entry inside the total.
  BOOL Open(const std::string& path);
  void Close();
  BOOL IsOpen() const { return m_file != nullptr; }
  // Bank i's wave-data size (0 outside 0..36 or closed).
  DWORD GetBankSize(DWORD index) const;
  // Reads bank i's wave data; an entry of size 0 gives an empty block.
  BOOL ReadBank(DWORD index, std::vector<BYTE>& out);

  // The header check on bytes already read (the first 312 of the file) and
  // the file's size.
  static BOOL CheckHeader(const BYTE* header, std::size_t fileSize, DWORD offsets[kVwbBankCount],
                          DWORD sizes[kVwbBankCount]);

 private:
  std::unique_ptr<CWinFile> m_file;
  DWORD m_offsets[kVwbBankCount] = {};
  DWORD m_sizes[kVwbBankCount] = {};
};

// One channel's loaded bank: its descriptor and its wave data.
class CVwbBankMan {
 public:
  void Set(const SVwbBank* bank, std::vector<BYTE> waveData);
  void Clear();
  const SVwbBank* GetBank() const { return m_bank; }
  const std::vector<BYTE>& GetWaveData() const { return m_wave; }
  // The sound record (null for an index at or above the count or a slot
  // without a sound), and its layer count (0 for none).
  const SVwbSound* GetSound(DWORD index) const;
  DWORD GetLayerCount(DWORD index) const;

 private:
  const SVwbBank* m_bank = nullptr;
  std::vector<BYTE> m_wave;
};

// Whether layer `layer`'s stored sample data lies inside `waveSize` bytes.
BOOL VwbLayerDataFits(const SVwbLayer& layer, std::size_t waveSize);

// Whether IMA ADPCM blocks of S samples per block for c channels are laid
// out in whole 4-byte groups: S odd, and for more than one channel S - 1 a
// multiple of 8 (the groups of 8 samples interleave by channel). Other
// layouts would read past their block and are not decoded.
bool ImaLayoutIsWhole(DWORD channels, DWORD samplesPerBlock);

// Decodes an IMA ADPCM layer (channels c, `frames` frames, `samplesPerBlock`
// S) into interleaved 16-bit samples (c x frames of them). Nothing is decoded
// for 0 frames or a layout that is not whole. The input must hold the layer's
// StoredBytes (check with VwbLayerDataFits).
void DecodeImaAdpcm(const BYTE* input, DWORD channels, DWORD frames, DWORD samplesPerBlock, short* output);

// The 89-entry step table of the IMA ADPCM standard.
extern const short kImaStepTable[89];
// The next step index after a nibble of magnitude m (0..7) at index i.
int ImaNextIndex(int index, int magnitude);
