/*
 * Parses the bank table into banks, sounds and layers, reads one bank's wave-data block at a time
 * from the wave file, pairs the two in a per-channel holder, and decodes IMA ADPCM layers.
 * CVwbBankTable::Load checks every offset before it is stored. CVwbWaveFile::Open checks the
 * header so that ReadBank can read without further bounds checks. CVwbBankMan holds a pointer into
 * the table's banks, so the table must stay loaded while a holder uses it. VwbLayerDataFits,
 * through StoredBytes, confirms a layer's data lies inside its block before DecodeImaAdpcm reads
 * it.
 */
#include "sound/VwbBank.h"

#include <algorithm>
#include <map>

#include "core/ByteReader.h"
#include "core/WinFile.h"

namespace {

// Step index adjustment by nibble magnitude.
constexpr int kIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

}  // namespace

const short kImaStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// The magnitude is masked to 0..7 and the result clamped to 0..88. For example, index 87 with
// magnitude 7 gives 95, clamped to 88, and index 0 with magnitude 2 gives -1, clamped to 0.
int ImaNextIndex(int index, int magnitude) {
  return std::clamp(index + kIndexAdjust[magnitude & 7], 0, 88);
}

// An ADPCM layer is rounded up to whole blocks, each holding, per channel, a 4-byte header and
// (S-1)/2 nibble bytes. For example, 2 channels, S=9 and 20 frames give 3 blocks of 2*(4+4) bytes,
// 48 in all.
unsigned long long SVwbLayer::StoredBytes() const {
  if (IsAdpcm()) {
    if (!ImaLayoutIsWhole(Channels(), samplesPerBlock) || frames == 0) return 0;
    const unsigned long long blocks = (static_cast<unsigned long long>(frames) + samplesPerBlock - 1) / samplesPerBlock;
    return blocks * Channels() * (4ull + (samplesPerBlock - 1u) / 2u);
  }
  return BufferBytes();
}

BOOL VwbLayerDataFits(const SVwbLayer& layer, std::size_t waveSize) {
  const unsigned long long need = layer.StoredBytes();
  // The sum is taken in 64 bits, so an offset near the 32-bit limit cannot wrap around and pass
  // the check.
  return static_cast<unsigned long long>(layer.dataOffset) + need <= waveSize ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// The bank table

BOOL CVwbBankTable::Load(const BYTE* data, std::size_t size) {
  // The table is emptied first, so any refusal below leaves IsLoaded FALSE.
  m_banks.clear();
  if (data == nullptr || size < kVwbHeaderSize || size > kVwbTableMaxSize) return FALSE;
  const DWORD total = LoadLeU32(data + 4);
  if (total > size || LoadLeU32(data + 8) != kVwbBankCount) return FALSE;

  // Banks are built in a local vector and only committed after every check has passed.
  std::vector<SVwbBank> banks(kVwbBankCount);
  unsigned long long layersParsed = 0;
  m_layersParsed = 0;
  for (DWORD b = 0; b < kVwbBankCount; ++b) {
    // The position is 64-bit, so at + 8 and the later extents cannot wrap. A descriptor holds
    // flags, priority, a u16 count and 4 unread bytes, followed by count u32 sound offsets
    // relative to the descriptor.
    const unsigned long long at = LoadLeU32(data + 16 + 8 * b);
    if (at + 8 > size) return FALSE;
    SVwbBank& bank = banks[b];
    bank.flags = data[at];
    bank.priority = data[at + 1];
    const DWORD count = LoadLeU16(data + at + 2);
    if (at + 8 + 4ull * count > size) return FALSE;
    bank.soundIndex.assign(count, -1);
    // Sound offsets that name one record share its parsed sound: the work
    // and memory of a bank stay within the bytes of its distinct records
    // (and those of the table within 37 times the file's size), however
    // often a hand-made table repeats an offset.
    std::map<unsigned long long, int> parsed;
    for (DWORD s = 0; s < count; ++s) {
      const DWORD relative = LoadLeU32(data + at + 8 + 4 * s);
      // A zero offset leaves the slot at -1, so GetSound answers null for it.
      if (relative == 0) continue;
      const unsigned long long record = at + relative;
      if (const auto known = parsed.find(record); known != parsed.end()) {
        bank.soundIndex[s] = known->second;
        continue;
      }
      if (record + 4 > size) return FALSE;
      SVwbSound sound;
      sound.priority = data[record + 2];
      // The layer count is a single byte, so a record holds at most 255 layers of 36 bytes, all
      // checked by the next line.
      const DWORD layers = data[record + 3];
      if (record + 4 + kVwbLayerSize * layers > size) return FALSE;
      for (DWORD l = 0; l < layers; ++l) {
        const BYTE* p = data + record + 4 + kVwbLayerSize * l;
        SVwbLayer layer;
        layer.format = LoadLeU32(p);
        layer.blockAlign = LoadLeU16(p + 4);
        layer.samplesPerBlock = LoadLeU16(p + 6);
        layer.frames = LoadLeU32(p + 12);
        layer.dataOffset = LoadLeU32(p + 16);
        layer.flags = LoadLeU16(p + 28);
        layer.volumeOffset = static_cast<short>(LoadLeU16(p + 30));
        layer.panOffset = static_cast<short>(LoadLeU16(p + 34));
        sound.layers.push_back(layer);
      }
      layersParsed += layers;
      // The slot stores an index into bank.sounds, not the record offset.
      bank.soundIndex[s] = static_cast<int>(bank.sounds.size());
      parsed.emplace(record, bank.soundIndex[s]);
      bank.sounds.push_back(std::move(sound));
    }
  }
  m_banks = std::move(banks);
  m_layersParsed = layersParsed;
  return TRUE;
}

BOOL CVwbBankTable::LoadFromFile(const std::string& path) {
  m_banks.clear();
  CWinFile file;
  if (!file.Open(path.c_str())) return FALSE;
  const DWORD length = file.GetLength();
  // The size is checked before the buffer is allocated, so an oversized file is never read into
  // memory.
  if (length < kVwbHeaderSize || length > kVwbTableMaxSize) return FALSE;
  std::vector<BYTE> bytes(length);
  if (file.Read(bytes.data(), length) != length) return FALSE;
  return Load(bytes.data(), bytes.size());
}

const SVwbBank* CVwbBankTable::GetBank(DWORD index) const {
  return index < m_banks.size() ? &m_banks[index] : nullptr;
}

// ---------------------------------------------------------------------------
// The wave data

CVwbWaveFile::CVwbWaveFile() = default;
CVwbWaveFile::~CVwbWaveFile() {
  Close();
}

// Every entry must end within total, and total within the file size. ReadBank's seek and read
// therefore stay inside the file.
BOOL CVwbWaveFile::CheckHeader(const BYTE* header, std::size_t fileSize, DWORD offsets[kVwbBankCount],
                               DWORD sizes[kVwbBankCount]) {
  if (fileSize < kVwbWaveMinSize || fileSize > kVwbWaveMaxSize) return FALSE;
  const DWORD total = LoadLeU32(header + 4);
  if (total > fileSize || LoadLeU32(header + 8) != kVwbBankCount) return FALSE;
  for (DWORD b = 0; b < kVwbBankCount; ++b) {
    offsets[b] = LoadLeU32(header + 16 + 8 * b);
    sizes[b] = LoadLeU32(header + 20 + 8 * b);
    if (static_cast<unsigned long long>(offsets[b]) + sizes[b] > total) return FALSE;
  }
  return TRUE;
}

BOOL CVwbWaveFile::Open(const std::string& path) {
  // Closing first means a failed open leaves the object closed with zeroed tables.
  Close();
  auto file = std::make_unique<CWinFile>();
  if (!file->Open(path.c_str())) return FALSE;
  BYTE header[kVwbHeaderSize];
  const DWORD length = file->GetLength();
  // The minimum of 313 bytes exceeds the 312-byte header, so the header read cannot come up short
  // on a valid size.
  if (length < kVwbWaveMinSize || file->Read(header, sizeof header) != sizeof header) return FALSE;
  if (!CheckHeader(header, length, m_offsets, m_sizes)) return FALSE;
  // The file is kept only after its header has passed.
  m_file = std::move(file);
  return TRUE;
}

void CVwbWaveFile::Close() {
  m_file.reset();
  std::fill(std::begin(m_offsets), std::end(m_offsets), 0);
  std::fill(std::begin(m_sizes), std::end(m_sizes), 0);
}

DWORD CVwbWaveFile::GetBankSize(DWORD index) const {
  return (m_file != nullptr && index < kVwbBankCount) ? m_sizes[index] : 0;
}

BOOL CVwbWaveFile::ReadBank(DWORD index, std::vector<BYTE>& out) {
  out.clear();
  if (m_file == nullptr || index >= kVwbBankCount) return FALSE;
  // An empty entry succeeds without seeking.
  if (m_sizes[index] == 0) return TRUE;
  out.resize(m_sizes[index]);
  if (!m_file->Seek(m_offsets[index]) || m_file->Read(out.data(), m_sizes[index]) != m_sizes[index]) {
    out.clear();
    return FALSE;
  }
  return TRUE;
}

// ---------------------------------------------------------------------------

void CVwbBankMan::Set(const SVwbBank* bank, std::vector<BYTE> waveData) {
  // The descriptor pointer is not owned. A later Load or Clear of the table that produced it
  // invalidates it.
  m_bank = bank;
  m_wave = std::move(waveData);
}

void CVwbBankMan::Clear() {
  m_bank = nullptr;
  m_wave.clear();
}

const SVwbSound* CVwbBankMan::GetSound(DWORD index) const {
  if (m_bank == nullptr || index >= m_bank->soundIndex.size()) return nullptr;
  const int at = m_bank->soundIndex[index];
  return at < 0 ? nullptr : &m_bank->sounds[static_cast<std::size_t>(at)];
}

DWORD CVwbBankMan::GetLayerCount(DWORD index) const {
  const SVwbSound* sound = GetSound(index);
  return sound != nullptr ? static_cast<DWORD>(sound->layers.size()) : 0;
}

// ---------------------------------------------------------------------------

bool ImaLayoutIsWhole(DWORD channels, DWORD samplesPerBlock) {
  // For example, mono with S=10 is refused (even), 2 channels with S=9 is accepted, and 2 channels
  // with S=11 is refused because 10 is not a multiple of 8.
  if (channels == 0 || (samplesPerBlock & 1) == 0) return false;
  return channels == 1 || (samplesPerBlock - 1) % 8 == 0;
}

// Each block starts with, per channel, a little-endian i16 predictor, the step index and one
// unread byte. Nibble data follows in 4-byte groups interleaved by channel. The last block may be
// partial.
void DecodeImaAdpcm(const BYTE* input, DWORD channels, DWORD frames, DWORD samplesPerBlock, short* output) {
  if (frames == 0 || !ImaLayoutIsWhole(channels, samplesPerBlock)) return;
  const std::size_t blockBytes = static_cast<std::size_t>(channels) * (4 + (samplesPerBlock - 1) / 2);
  DWORD done = 0;
  for (const BYTE* block = input; done < frames; block += blockBytes) {
    const DWORD m = std::min<DWORD>(samplesPerBlock, frames - done);
    const BYTE* data = block + 4 * channels;
    for (DWORD ch = 0; ch < channels; ++ch) {
      int predictor = static_cast<short>(LoadLeU16(block + 4 * ch));
      int index = block[4 * ch + 2];
      // An out-of-range header index restarts at 0, keeping the step table read in bounds.
      if (index >= 89) index = 0;
      short* out = output + static_cast<std::size_t>(done) * channels + ch;
      // The header's predictor is the block's first sample, so only m-1 nibbles are read per
      // channel.
      out[0] = static_cast<short>(predictor);
      for (DWORD k = 1; k < m; ++k) {
        const DWORD j = k - 1;  // nibble number in this channel
        // For example, with 2 channels, j=9 on channel 1 is in group 1: (1*2+1)*4 + 0 gives byte
        // 12, and the odd j selects its high nibble.
        const BYTE byte = data[(static_cast<std::size_t>(j / 8) * channels + ch) * 4 + (j % 8) / 2];
        const int nibble = (j & 1) ? (byte >> 4) : (byte & 0x0F);
        const int step = kImaStepTable[index];
        // The difference approximates step*(2m+1)/8. For example, step 16 and m=3 give 112>>3 =
        // 14, negated when bit 3 is set.
        const int difference = (step * (2 * (nibble & 7) + 1)) >> 3;
        predictor += (nibble & 8) ? -difference : difference;
        // Clamping keeps the predictor within 16 bits before it is stored and fed to the next
        // nibble.
        predictor = std::clamp(predictor, -32768, 32767);
        out[static_cast<std::size_t>(k) * channels] = static_cast<short>(predictor);
        index = ImaNextIndex(index, nibble & 7);
      }
    }
    done += m;
  }
}
