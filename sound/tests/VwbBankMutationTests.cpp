// Mutated bank files: whatever bytes change, the readers either refuse the
// file or accept one whose every view stays inside it, and a mixer given an
// accepted bank plays its sounds or refuses them without harm.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/dsound/tests/DSoundTestSupport.h"
#include "sound/VwbSndMan.h"
#include "tools/datagen/WaveBankWriter.h"

namespace {

using datagen::Bytes;

// Three banks: 16-bit and 8-bit PCM, ADPCM at 505 and 1017 samples per
// block, a positional bank and a looping sound.
const std::vector<datagen::WaveBank>& SomeBanks() {
  // Built once by a static lambda and shared by both tests; only banks 0, 1 and 6 are given
  // sounds, so the other slots of the kVwbBankCount stay empty.
  static const std::vector<datagen::WaveBank> banks = [] {
    std::vector<datagen::WaveBank> some(kVwbBankCount);
    std::vector<short> tone(600);
    // A ramp that steps by 97 per sample gives the ADPCM encoder a changing signal to code.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<short>((i * 97) % 20000 - 10000);
    // form selects the coding: 0 is 16-bit PCM (1200 bytes for 600 mono frames), 1 is 8-bit PCM
    // (600 bytes), 2 and 3 are ADPCM.
    auto layer = [&](int form, bool loops) {
      datagen::WaveBankLayer l;
      l.frames = 600;
      l.flags = loops ? 1 : 0;
      if (form == 0) {
        l.format = datagen::WaveBankFormat(22050, 1, false, true);
        l.data.assign(1200, 0x10);
      } else if (form == 1) {
        l.format = datagen::WaveBankFormat(22050, 1, false, false);
        l.data.assign(600, 0x90);
      } else {
        // With 600 frames, 505 samples per block needs two blocks and 1017 needs one.
        l.samplesPerBlock = form == 2 ? 505 : 1017;
        l.format = datagen::WaveBankFormat(22050, 1, true, false);
        l.data = datagen::EncodeImaAdpcm(tone, 1, 600, l.samplesPerBlock);
      }
      return l;
    };
    // Bank 1's layers loop and bank 6 is flagged positional, so each of the four forms is tried in
    // a plain, a looping and a positional bank.
    for (int b : {0, 1, 6}) {
      some[b].flags = b == 6 ? 1 : 0;
      for (int s = 0; s < 4; ++s) {
        datagen::WaveBankSound sound;
        sound.priority = static_cast<BYTE>(10 * s);
        sound.layers.push_back(layer(s, b == 1));
        some[b].sounds.push_back(sound);
      }
    }
    return some;
  }();
  return banks;
}

TEST(VwbBankMutationTest, MutatedTablesAreRefusedOrSafe) {
  const auto& banks = SomeBanks();
  // Only the table is mutated; the wave file stays whole, so the offsets and sizes from its
  // checked header hold for every round.
  const Bytes table = datagen::BuildBankTableFile(banks);
  const Bytes wave = datagen::BuildWaveDataFile(banks);
  DWORD offsets[kVwbBankCount], sizes[kVwbBankCount];
  ASSERT_TRUE(CVwbWaveFile::CheckHeader(wave.data(), wave.size(), offsets, sizes));

  dsound_test::Rig rig;
  CVwbSndMan mixer;
  // The second field is the channel count, three here to match channels 0 to 2 below; eight voice
  // records.
  const SVwbMixerConfig config{0, 3, 8, 1024};
  ASSERT_EQ(mixer.Init(rig.ds, &config, 0), S_OK);

  // A fixed seed makes every run mutate the same bytes, so a failure can be repeated.
  std::mt19937 random(12345);
  int accepted = 0;
  for (int round = 0; round < 300; ++round) {
    Bytes mutated = table;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) mutated[random() % mutated.size()] = static_cast<BYTE>(random());
    // Every tenth round also cuts the table to a random shorter length, possibly zero.
    if (round % 10 == 0) mutated.resize(random() % mutated.size());
    CVwbBankTable reader;
    if (!reader.Load(mutated.data(), mutated.size())) continue;
    ++accepted;
    for (int channel = 0; channel < 3; ++channel) {
      const DWORD b = channel == 2 ? 6 : static_cast<DWORD>(channel);
      const SVwbBank* bank = reader.GetBank(b);
      ASSERT_NE(bank, nullptr);
      // The channel gets the bank's slice of the intact wave data, so layer offsets bent by the
      // mutation must be caught against that slice's size.
      ASSERT_EQ(mixer.SetBank(channel, 0, bank, Bytes(wave.begin() + offsets[b], wave.begin() + offsets[b] + sizes[b])),
                S_OK);
      // Sounds 4 and 5 lie past the four that the writer stored, unless the mutation changed the
      // count.
      for (WORD s = 0; s < 6; ++s) {
        BYTE play[20] = {0x80, 20, static_cast<BYTE>(channel), 0};
        std::memcpy(&play[4], &s, 2);
        const LONG ratio = 4096;
        std::memcpy(&play[12], &ratio, 4);
        mixer.Post(play);
      }
    }
    // StopAll ends the round's voices before the next round installs banks from a new reader.
    mixer.Process(TRUE);
    mixer.Commit();
    mixer.StopAll();
  }
  // At least one round must be accepted, or the mixer half of the test checked nothing.
  EXPECT_GT(accepted, 0);
  for (int channel = 0; channel < 3; ++channel) mixer.SetBank(channel, 0, nullptr, {});
  mixer.Close();
}

TEST(VwbBankMutationTest, MutatedWaveHeadersAreRefusedOrInside) {
  const Bytes wave = datagen::BuildWaveDataFile(SomeBanks());
  std::mt19937 random(777);
  for (int round = 0; round < 2000; ++round) {
    // Only the header bytes are passed, but with the real file size, so CheckHeader judges the
    // entries against the whole file's length.
    Bytes header(wave.begin(), wave.begin() + kVwbHeaderSize);
    header[random() % kVwbHeaderSize] = static_cast<BYTE>(random());
    DWORD offsets[kVwbBankCount], sizes[kVwbBankCount];
    if (!CVwbWaveFile::CheckHeader(header.data(), wave.size(), offsets, sizes)) continue;
    // Summed in 64 bits, so an offset plus size that wraps in 32 bits cannot pass.
    for (DWORD b = 0; b < kVwbBankCount; ++b)
      EXPECT_LE(static_cast<unsigned long long>(offsets[b]) + sizes[b], wave.size());
  }
}

}  // namespace
