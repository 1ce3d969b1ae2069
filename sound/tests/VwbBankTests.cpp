#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/ByteReader.h"
#include "sound/VwbBank.h"
#include "tools/datagen/WaveBankWriter.h"

namespace {

using datagen::Bytes;

// Two banks: bank 0 plain with a 16-bit PCM sound and an empty slot, bank 3
// positional with a stereo ADPCM sound of two layers.
std::vector<datagen::WaveBank> SmallBanks() {
  std::vector<datagen::WaveBank> banks(4);
  datagen::WaveBankLayer pcm;
  pcm.format = datagen::WaveBankFormat(22050, 1, false, true);
  pcm.frames = 100;
  pcm.volumeOffset = -300;
  pcm.panOffset = 200;
  pcm.data.assign(200, 0x11);
  banks[0].priority = 7;
  banks[0].sounds.resize(2);
  banks[0].sounds[1].priority = 50;
  banks[0].sounds[1].layers.push_back(pcm);
  banks[0].present = {false, true};

  datagen::WaveBankLayer adpcm;
  adpcm.format = datagen::WaveBankFormat(44100, 2, true, false);
  adpcm.samplesPerBlock = 505;
  adpcm.frames = 600;
  adpcm.flags = 1;
  adpcm.data = datagen::EncodeImaAdpcm(std::vector<short>(1200, 1000), 2, 600, 505);
  banks[3].flags = 1;
  banks[3].sounds.resize(1);
  banks[3].sounds[0].layers = {adpcm, adpcm};
  return banks;
}

void PutU32(Bytes& b, std::size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}

TEST(VwbBankTableTest, WriterAndReaderAgree) {
  const auto banks = SmallBanks();
  const Bytes table = datagen::BuildBankTableFile(banks);
  CVwbBankTable reader;
  ASSERT_TRUE(reader.Load(table.data(), table.size()));
  const SVwbBank* bank0 = reader.GetBank(0);
  ASSERT_NE(bank0, nullptr);
  EXPECT_EQ(bank0->priority, 7);
  EXPECT_FALSE(bank0->IsPositional());
  CVwbBankMan man;
  man.Set(bank0, {});
  EXPECT_EQ(man.GetSound(0), nullptr);  // offset 0: no sound
  ASSERT_NE(man.GetSound(1), nullptr);
  EXPECT_EQ(man.GetSound(2), nullptr);  // past the count
  const SVwbLayer& layer = man.GetSound(1)->layers[0];
  EXPECT_EQ(layer.SampleRate(), 22050u);
  EXPECT_EQ(layer.Channels(), 1u);
  EXPECT_EQ(layer.BitsPerSample(), 16u);
  EXPECT_EQ(layer.volumeOffset, -300);
  EXPECT_EQ(layer.panOffset, 200);
  EXPECT_EQ(layer.StoredBytes(), 200u);

  const SVwbBank* bank3 = reader.GetBank(3);
  ASSERT_NE(bank3, nullptr);
  EXPECT_TRUE(bank3->IsPositional());
  man.Set(bank3, {});
  EXPECT_EQ(man.GetLayerCount(0), 2u);
  const SVwbLayer& a = man.GetSound(0)->layers[1];
  EXPECT_TRUE(a.IsAdpcm());
  EXPECT_TRUE(a.Loops());
  EXPECT_EQ(a.BufferBytes(), 600u * 4);
  EXPECT_EQ(a.StoredBytes(), 2u * 2 * (4 + 252));  // two blocks, two channels
  EXPECT_EQ(a.dataOffset, a.StoredBytes());        // the second layer follows the first
  EXPECT_EQ(reader.GetBank(37), nullptr);
}

TEST(VwbBankTableTest, MalformedTablesAreRefusedWhole) {
  const Bytes good = datagen::BuildBankTableFile(SmallBanks());
  const DWORD bank0 = LoadLeU32(&good[16]);
  const DWORD bank3 = LoadLeU32(&good[16 + 24]);
  const DWORD sound1 = LoadLeU32(&good[bank0 + 8 + 4]);
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"311 bytes", [](Bytes& b) { b.resize(311); }},
      {"81921 bytes", [](Bytes& b) { b.resize(81921, 0); }},
      {"count 36", [](Bytes& b) { PutU32(b, 8, 36); }},
      {"shorter than its total", [](Bytes& b) { PutU32(b, 4, static_cast<DWORD>(b.size() + 1)); }},
      {"descriptor past the end", [](Bytes& b) { PutU32(b, 16 + 8 * 5, static_cast<DWORD>(b.size() - 4)); }},
      {"sound table past the end",
       [=](Bytes& b) {
         b[bank0 + 2] = 0xFF;
         b[bank0 + 3] = 0xFF;
       }},
      {"sound past the end", [=](Bytes& b) { PutU32(b, bank0 + 8 + 4, 0x7FFFFFF0); }},
      {"layers past the end", [=](Bytes& b) { b[bank0 + sound1 + 3] = 0xFF; }},
      {"descriptor offset wraps",
       [=](Bytes& b) {
         PutU32(b, 16 + 24, 0xFFFFFFFC);
         (void)bank3;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = good;
    c.damage(bytes);
    CVwbBankTable reader;
    EXPECT_FALSE(reader.Load(bytes.data(), bytes.size()));
    EXPECT_FALSE(reader.IsLoaded());
    EXPECT_EQ(reader.GetBank(0), nullptr);
  }
  // The limits themselves are accepted: 312 bytes of empty banks, and a
  // table padded to 81920.
  Bytes padded = good;
  padded.resize(81920, 0);
  CVwbBankTable reader;
  EXPECT_TRUE(reader.Load(padded.data(), padded.size()));
}

// A hand-made table whose 37 banks all name one descriptor, whose sound
// offsets all name one record of 255 layers: each bank parses that record
// once, so the work and memory follow the file's size, not the number of
// references (which would copy 255 layers per offset).
TEST(VwbBankTableTest, AliasedSoundRecordsAreParsedOncePerBank) {
  constexpr DWORD kSounds = 2000;
  constexpr DWORD kLayers = 255;
  const DWORD descriptor = 16 + 8 * kVwbBankCount;
  const DWORD record = descriptor + 8 + 4 * kSounds;
  Bytes table(record + 4 + kVwbLayerSize * kLayers, 0);
  PutU32(table, 4, static_cast<DWORD>(table.size()));
  PutU32(table, 8, kVwbBankCount);
  for (DWORD b = 0; b < kVwbBankCount; ++b) PutU32(table, 16 + 8 * b, descriptor);
  table[descriptor + 2] = static_cast<BYTE>(kSounds & 0xFF);
  table[descriptor + 3] = static_cast<BYTE>(kSounds >> 8);
  for (DWORD s = 0; s < kSounds; ++s) PutU32(table, descriptor + 8 + 4 * s, record - descriptor);
  table[record + 3] = static_cast<BYTE>(kLayers);
  ASSERT_LE(table.size(), 81920u);
  CVwbBankTable reader;
  ASSERT_TRUE(reader.Load(table.data(), table.size()));
  // One record per bank, not one per offset (2000 x 37 x 255 layers).
  EXPECT_EQ(reader.LayersParsed(), 37ull * kLayers);
  const SVwbBank* bank = reader.GetBank(36);
  ASSERT_NE(bank, nullptr);
  ASSERT_EQ(bank->soundIndex.size(), kSounds);
  EXPECT_EQ(bank->sounds.size(), 1u);
  CVwbBankMan man;
  man.Set(bank, {});
  EXPECT_EQ(man.GetLayerCount(0), kLayers);
  EXPECT_EQ(man.GetSound(0), man.GetSound(kSounds - 1));
  // The good table's count: one record per distinct sound.
  const Bytes good = datagen::BuildBankTableFile(SmallBanks());
  ASSERT_TRUE(reader.Load(good.data(), good.size()));
  EXPECT_EQ(reader.LayersParsed(), 3u);
}

TEST(VwbWaveFileTest, HeaderChecksAndBankReads) {
  const auto banks = SmallBanks();
  const Bytes wave = datagen::BuildWaveDataFile(banks);
  DWORD offsets[kVwbBankCount], sizes[kVwbBankCount];
  ASSERT_TRUE(CVwbWaveFile::CheckHeader(wave.data(), wave.size(), offsets, sizes));
  EXPECT_EQ(sizes[0], 200u);
  EXPECT_EQ(sizes[1], 0u);

  struct Case {
    const char* name;
    std::size_t fileSize;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"312 bytes", 312, [](Bytes&) {}},
      {"over 48 MiB", kVwbWaveMaxSize + 1, [](Bytes&) {}},
      {"count 38", 0, [](Bytes& b) { PutU32(b, 8, 38); }},
      {"shorter than its total", 0, [](Bytes& b) { PutU32(b, 4, static_cast<DWORD>(b.size() + 8)); }},
      {"entry past the total", 0, [](Bytes& b) { PutU32(b, 20, 0xFFFFFFF0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = wave;
    c.damage(bytes);
    EXPECT_FALSE(CVwbWaveFile::CheckHeader(bytes.data(), c.fileSize ? c.fileSize : bytes.size(), offsets, sizes));
  }

  const std::string path = (std::filesystem::path(testing::TempDir()) / ("vwb-" + std::to_string(::getpid()))).string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wave.data()), wave.size());
  CVwbWaveFile file;
  ASSERT_TRUE(file.Open(path));
  std::vector<BYTE> block;
  ASSERT_TRUE(file.ReadBank(0, block));
  EXPECT_EQ(block, banks[0].sounds[1].layers[0].data);
  ASSERT_TRUE(file.ReadBank(1, block));
  EXPECT_TRUE(block.empty());
  EXPECT_FALSE(file.ReadBank(37, block));
  std::filesystem::remove(path);
}

TEST(VwbLayerTest, SampleDataMustFitTheBanksWaveData) {
  SVwbLayer layer;
  layer.format = datagen::WaveBankFormat(8000, 2, false, false);  // 8-bit stereo
  layer.frames = 50;
  layer.dataOffset = 10;
  EXPECT_TRUE(VwbLayerDataFits(layer, 110));
  EXPECT_FALSE(VwbLayerDataFits(layer, 109));
  layer.dataOffset = 0xFFFFFFF0;  // no wrap
  EXPECT_FALSE(VwbLayerDataFits(layer, 200));
  layer.format = datagen::WaveBankFormat(8000, 1, true, false);
  layer.samplesPerBlock = 1016;  // even: decodes nothing, reads nothing
  EXPECT_EQ(layer.StoredBytes(), 0u);
}

// --- IMA ADPCM ---------------------------------------------------------------

TEST(ImaAdpcmTest, BlocksSplitAsTheirSamplesPerBlockSay) {
  // 1000 frames at 1017 per block: one block; at 505: two, the second with
  // 495 frames. A slow sine survives either way.
  std::vector<short> source(1000);
  for (int i = 0; i < 1000; ++i) source[i] = static_cast<short>(8000 * std::sin(i * 0.05));
  for (DWORD spb : {1017u, 505u}) {
    SCOPED_TRACE(spb);
    const Bytes coded = datagen::EncodeImaAdpcm(source, 1, 1000, spb);
    const std::size_t blocks = spb == 1017 ? 1 : 2;
    EXPECT_EQ(coded.size(), blocks * (4 + (spb - 1) / 2));
    SVwbLayer layer;
    layer.format = datagen::WaveBankFormat(22050, 1, true, false);
    layer.samplesPerBlock = static_cast<WORD>(spb);
    layer.frames = 1000;
    EXPECT_EQ(layer.StoredBytes(), coded.size());
    std::vector<short> decoded(1001, 0x7777);
    DecodeImaAdpcm(coded.data(), 1, 1000, spb, decoded.data());
    EXPECT_EQ(decoded[1000], 0x7777);  // nothing past the frames
    EXPECT_EQ(decoded[0], source[0]);  // block headers carry the sample itself
    if (spb == 505) {
      EXPECT_EQ(decoded[505], source[505]);
    }
    for (int i = 0; i < 1000; ++i) ASSERT_NEAR(decoded[i], source[i], 200) << i;
  }
}

TEST(ImaAdpcmTest, StereoSweepRoundTripStaysClose) {
  const DWORD frames = 4000;
  std::vector<short> source(frames * 2);
  double phase = 0;
  for (DWORD i = 0; i < frames; ++i) {
    phase += 0.01 + 0.4 * i / frames;  // a chirp up to a fifth of the rate
    source[2 * i] = static_cast<short>(12000 * std::sin(phase));
    source[2 * i + 1] = static_cast<short>(-6000 * std::sin(phase * 0.5));
  }
  const Bytes coded = datagen::EncodeImaAdpcm(source, 2, frames, 1017);
  std::vector<short> decoded(frames * 2);
  DecodeImaAdpcm(coded.data(), 2, frames, 1017, decoded.data());
  double error = 0, energy = 0;
  for (std::size_t i = 0; i < source.size(); ++i) {
    error += std::pow(decoded[i] - source[i], 2);
    energy += std::pow(source[i], 2);
  }
  // Better than 20 dB signal to error over a sweep to a fifth of the rate.
  EXPECT_LT(error, energy / 100);
}

TEST(ImaAdpcmTest, ClampsAndOutOfRangeStepIndex) {
  // Full-scale square waves clamp at the rails instead of wrapping.
  std::vector<short> square(200);
  for (int i = 0; i < 200; ++i) square[i] = (i / 20) % 2 ? 32767 : -32768;
  const Bytes coded = datagen::EncodeImaAdpcm(square, 1, 200, 505);
  std::vector<short> decoded(200);
  DecodeImaAdpcm(coded.data(), 1, 200, 505, decoded.data());
  for (short s : decoded) ASSERT_TRUE(s >= -32768 && s <= 32767);
  EXPECT_EQ(*std::max_element(decoded.begin(), decoded.end()), 32767);

  // A header step index of 89 or more starts at 0: nibble 7 then adds
  // (7 * 15) >> 3 = 13.
  Bytes block(4 + 4, 0);
  block[2] = 200;
  block[4] = 0x07;
  std::vector<short> out(3);
  DecodeImaAdpcm(block.data(), 1, 2, 9, out.data());
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 13);
}

// Blocks worked out by hand from the published IMA step table, so that the
// decoder is checked against values that do not come from its own tables
// (the test encoder shares them).
TEST(ImaAdpcmTest, BlocksDecodeToThePublishedValues) {
  static const int kPublishedSteps[89] = {
      7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
      31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
      130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
      544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
      2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
      9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
  // From every step index: nibble 7 adds 15/8 of the step (from the lowest
  // predictor, so that it never clamps; the sum pins the step exactly),
  // nibble 0 one eighth (rounded down), nibble 8 takes that eighth away.
  for (int index = 0; index < 89; ++index) {
    SCOPED_TRACE(testing::Message() << "step index " << index);
    const int step = kPublishedSteps[index];
    for (const auto& [nibble, start, expected] : {std::tuple{0x7, -32768, -32768 + ((step * 15) >> 3)},
                                                  std::tuple{0x0, 0, step >> 3}, std::tuple{0x8, 0, -(step >> 3)}}) {
      Bytes block(4 + 4, 0);
      block[0] = static_cast<BYTE>(start & 0xFF);
      block[1] = static_cast<BYTE>((start >> 8) & 0xFF);
      block[2] = static_cast<BYTE>(index);
      block[4] = static_cast<BYTE>(nibble);
      std::vector<short> out(2);
      DecodeImaAdpcm(block.data(), 1, 2, 9, out.data());
      EXPECT_EQ(out[1], expected) << "nibble " << nibble;
    }
  }
  // A run through the index changes: predictor 100, index 10; nibbles 3,
  // C, 7, 9 give +16 (index 9), -19 (index 11), +39 (index 19), -16.
  const Bytes block = {100, 0, 10, 0, 0xC3, 0x97, 0, 0};
  std::vector<short> out(5);
  DecodeImaAdpcm(block.data(), 1, 5, 9, out.data());
  EXPECT_EQ(out, (std::vector<short>{100, 116, 97, 136, 120}));
  // Stereo: the channels' headers, then four bytes of each channel in turn.
  const Bytes stereo = {0x10, 0, 0, 0, 0xF0, 0xFF, 88, 0, 0x07, 0, 0, 0, 0x09, 0, 0, 0};
  std::vector<short> both(4);
  DecodeImaAdpcm(stereo.data(), 2, 2, 9, both.data());
  EXPECT_EQ(both, (std::vector<short>{16, -16, 16 + 13, -16 - ((32767 * 3) >> 3)}));
}

TEST(ImaAdpcmTest, LayoutsThatCannotBeWholeDecodeNothing) {
  EXPECT_TRUE(ImaLayoutIsWhole(1, 5));
  EXPECT_TRUE(ImaLayoutIsWhole(2, 505));
  EXPECT_FALSE(ImaLayoutIsWhole(2, 5));     // groups of 8 would straddle blocks
  EXPECT_FALSE(ImaLayoutIsWhole(1, 1016));  // even
  EXPECT_FALSE(ImaLayoutIsWhole(0, 505));
  std::vector<short> out(4, 9);
  const BYTE none[8] = {};
  DecodeImaAdpcm(none, 2, 2, 5, out.data());
  EXPECT_EQ(out, std::vector<short>(4, 9));
}

}  // namespace
