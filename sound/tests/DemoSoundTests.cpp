// The demo data set's sound effects through the effect player.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "core/tests/TestFiles.h"
#include "platform/dsound/tests/DSoundTestSupport.h"
#include "sound/SePlayer.h"
#include "tools/datagen/DemoSoundEffects.h"

namespace {

using datagen::Bytes;

// The banks are built once per process, so the files written by DemoFolder and the table the first
// test parses come from identical data.
const std::vector<datagen::WaveBank>& DemoBanks() {
  static const std::vector<datagen::WaveBank> banks = datagen::DemoWaveBanks();
  return banks;
}

// The bank table and wave data are written once, as s0000000.bin and s0000001.bin, and every later
// call returns the same path. The TempDir is a static inside the lambda, so the folder stays for
// all tests.
const std::string& DemoFolder() {
  static const std::string folder = [] {
    // Held for the whole run and removed with everything in it at exit.
    static const coretest::TempDir temp;
    const std::filesystem::path dir = temp.Dir();
    const auto& banks = DemoBanks();
    const Bytes table = datagen::BuildBankTableFile(banks);
    const Bytes wave = datagen::BuildWaveDataFile(banks);
    std::ofstream(dir / "s0000000.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
    std::ofstream(dir / "s0000001.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(wave.data()), static_cast<std::streamsize>(wave.size()));
    return dir.string();
  }();
  return folder;
}

struct DemoPlayer {
  dsound_test::Rig rig;
  std::unique_ptr<CSePlayer> player = std::make_unique<CSePlayer>();
  // The data folder must be set before Open and LoadSystemBanks. EXPECT is used rather than ASSERT
  // because gtest's fatal assertions need a function returning void.
  DemoPlayer() {
    player->SetDataFolder(DemoFolder());
    EXPECT_EQ(player->Open(rig.ds, DSBCAPS_GLOBALFOCUS), S_OK);
    EXPECT_TRUE(player->LoadSystemBanks());
  }
};

// Every id of the table is held by each of its banks, and every one of those
// banks is put into the id's slot by some place's bank set.
TEST(DemoSoundTest, EveryIdIsHeldWhereItsBankSetLoadsIt) {
  DemoPlayer p;
  // That gives 55 places: two at sea, the fixed set, 8 areas in two modes each, and 3 × 12 towns.
  std::vector<std::function<BOOL(CSePlayer&)>> places = {[](CSePlayer& s) { return s.LoadBanksAtSea(FALSE); },
                                                         [](CSePlayer& s) { return s.LoadBanksAtSea(TRUE); },
                                                         [](CSePlayer& s) { return s.LoadBanksFixed(); }};
  for (int a = 0; a < 8; ++a) {
    places.push_back([a](CSePlayer& s) { return s.LoadBanksForArea(a, FALSE); });
    places.push_back([a](CSePlayer& s) { return s.LoadBanksForArea(a, TRUE); });
  }
  for (int k = 0; k < 3; ++k)
    for (int t = 0; t < 12; ++t)
      places.push_back([=](CSePlayer& s) { return s.LoadBanksForTown(k, t, t % 8, FALSE, -1); });
  // The pairs gather across all places. A negative GetSlotBank marks an empty slot and is left
  // out.
  std::set<std::pair<int, int>> loaded;  // (slot, bank) of some place
  for (const auto& place : places) {
    // The places load in turn on the same player, and each place's slots are read right after its
    // own load.
    ASSERT_TRUE(place(*p.player));
    for (int s = 0; s < CSePlayer::kSlots; ++s)
      if (p.player->GetSlotBank(s) >= 0) loaded.emplace(s, p.player->GetSlotBank(s));
  }
  const Bytes table = datagen::BuildBankTableFile(DemoBanks());
  CVwbBankTable reader;
  ASSERT_TRUE(reader.Load(table.data(), table.size()));
  for (const auto& row : datagen::DemoSoundRows()) {
    SCOPED_TRACE(row.what);
    for (DWORD id = row.firstId; id <= row.lastId; ++id) {
      for (int b : row.banks) {
        // The high byte of an id is its slot and the low byte is the sound within the bank. For
        // example, 0x0601 must sit in slot 6 as sound 0x01.
        EXPECT_TRUE(loaded.count({static_cast<int>(id >> 8), b})) << std::hex << id << " bank " << std::dec << b;
        CVwbBankMan man;
        man.Set(reader.GetBank(b), {});
        EXPECT_NE(man.GetSound(id & 0xFF), nullptr) << std::hex << id;
      }
    }
  }
  // Every bank holds something, positional ones only mono layers.
  for (DWORD b = 0; b < kVwbBankCount; ++b) {
    // Every index below kVwbBankCount must resolve, not just the banks the rows name.
    const SVwbBank* bank = reader.GetBank(b);
    ASSERT_NE(bank, nullptr);
    EXPECT_FALSE(bank->sounds.empty()) << b;
    for (const SVwbSound& s : bank->sounds)
      for (const SVwbLayer& l : s.layers)
        if (bank->IsPositional()) {
          // Layers in positional banks must be single-channel.
          EXPECT_EQ(l.Channels(), 1u) << b;
        }
  }
}

TEST(DemoSoundTest, UiSoundsAreHeard) {
  DemoPlayer p;
  ASSERT_TRUE(p.player->LoadBanksAtSea(FALSE));
  for (WORD id : {0x0600, 0x0601, 0x0602, 0x0603}) {
    SCOPED_TRACE(id);
    // Emptying the capture first means the peak measures only this id's sound.
    p.rig.clock.TakeCaptured();
    p.player->PlaySe(id, 1, 0, 4096, 0);
    p.player->Update();
    // After 40 ms, a 16-bit peak above 2000 counts as heard.
    p.rig.clock.Advance(40);
    EXPECT_GT(dsound_test::Peak(dsound_test::Samples16(p.rig.clock.TakeCaptured())), 2000);
    // Each id gets another 400 ms and an Update before the next one is played.
    p.rig.clock.Advance(400);
    p.player->Update();
  }
  // A positional voice and an ambient loop sound too.
  p.rig.clock.TakeCaptured();
  p.player->SetListenerPosition(0, 0, 0);
  p.player->PlaySe3D(0x0306, 1, 100, 0, 0, 0, 4096);
  for (int i = 0; i < 4; ++i) {
    // The loop is requested again on each of 4 steps of 20 ms. The combined peak only has to pass
    // the lower threshold of 500.
    p.player->PlayAmbientLoop(0x0D01, 0, 4096, 0);
    p.rig.clock.Advance(20);
    p.player->Update();
  }
  EXPECT_GT(dsound_test::Peak(dsound_test::Samples16(p.rig.clock.TakeCaptured())), 500);
}

}  // namespace
