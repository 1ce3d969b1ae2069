// The sound-effect player over the wave-bank mixer on the DirectSound
// stand-in, with bank files written by the data generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "core/tests/TestFiles.h"
#include "platform/dsound/tests/DSoundTestSupport.h"
#include "sound/SePlayer.h"
#include "tools/datagen/WaveBankWriter.h"

namespace {

using datagen::Bytes;

// Banks that sit in slots 0-5 and 14 are positional (mono layers).
const std::set<int> kPositionalBanks = {2, 3, 4, 5, 6, 12, 13, 17, 18, 19, 32, 33, 34, 35};
// Banks of loops.
const std::set<int> kLoopBanks = {1, 8, 9, 10, 11, 14, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

std::vector<datagen::WaveBank> AllBanks() {
  std::vector<datagen::WaveBank> banks(kVwbBankCount);
  for (int b = 0; b < static_cast<int>(kVwbBankCount); ++b) {
    banks[b].flags = kPositionalBanks.count(b) ? 1 : 0;
    banks[b].priority = 0;
    for (int s = 0; s < 16; ++s) {
      datagen::WaveBankLayer l;
      l.format = datagen::WaveBankFormat(22050, 1, false, true);
      l.frames = 1102;  // 50 ms
      l.flags = kLoopBanks.count(b) ? 1 : 0;
      for (DWORD i = 0; i < l.frames; ++i) {
        const short v = static_cast<short>(9000.0 * std::sin(i * 0.1 * (s + 1)));
        l.data.push_back(static_cast<BYTE>(v & 0xFF));
        l.data.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
      }
      datagen::WaveBankSound sound;
      sound.priority = 10;
      sound.layers.push_back(l);
      banks[b].sounds.push_back(sound);
    }
  }
  return banks;
}

const std::string& DataFolder() {
  static const std::string folder = [] {
    // Held for the whole run and removed with everything in it at exit.
    static const coretest::TempDir temp;
    const std::filesystem::path dir = temp.Dir();
    const auto banks = AllBanks();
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

struct Player {
  dsound_test::Rig rig;
  std::unique_ptr<CSePlayer> player = std::make_unique<CSePlayer>();

  Player() {
    player->SetDataFolder(DataFolder());
    EXPECT_EQ(player->Open(rig.ds, DSBCAPS_GLOBALFOCUS), S_OK);
    EXPECT_TRUE(player->LoadSystemBanks());
  }
  ~Player() { player.reset(); }
  // Sound ids (slot << 8 | index) of the mixer's live voices.
  std::multiset<int> Sounding() {
    std::multiset<int> out;
    for (const SVwbVoice* v : player->GetMixer().GetActiveVoices())
      if (v->state != CVwbSndMan::kIdle) out.insert(v->channel << 8 | v->sound);
    return out;
  }
  void Frames(DWORD ms, DWORD step = 50) {
    for (DWORD t = 0; t < ms; t += step) {
      rig.clock.Advance(step);
      player->Update();
    }
  }
};

TEST(SePlayerTest, BankSetsByPlace) {
  Player p;
  struct Case {
    const char* what;
    std::function<BOOL(CSePlayer&)> call;
    BOOL result;
    std::vector<int> slots;
  };
  const Case cases[] = {
      {"at sea",
       [](CSePlayer& s) { return s.LoadBanksAtSea(FALSE); },
       TRUE,
       {-1, 6, -1, 18, -1, -1, 0, 1, 7, -1, 15, -1, -1, 14, 17}},
      {"at sea, flag",
       [](CSePlayer& s) { return s.LoadBanksAtSea(TRUE); },
       TRUE,
       {-1, 6, -1, 19, -1, -1, 0, 1, -1, -1, 16, -1, -1, 14, 17}},
      {"area 2",
       [](CSePlayer& s) { return s.LoadBanksForArea(2, FALSE); },
       TRUE,
       {4, -1, 13, -1, -1, 33, 0, 1, 7, 10, -1, -1, -1, -1, -1}},
      {"area 5, flag",
       [](CSePlayer& s) { return s.LoadBanksForArea(5, TRUE); },
       TRUE,
       {-1, -1, 13, -1, -1, -1, 0, 1, 7, 9, -1, -1, 36, -1, -1}},
      {"town 1, index 10, variant 3",
       [](CSePlayer& s) { return s.LoadBanksForTown(1, 10, 3, FALSE, -1); },
       TRUE,
       {3, -1, 13, -1, 32, 35, 0, 1, 7, 10, -1, 30, -1, -1, -1}},
      {"town 0, index 5, variant 9",
       [](CSePlayer& s) { return s.LoadBanksForTown(0, 5, 9, FALSE, -1); },
       TRUE,
       {2, -1, 13, -1, 32, -1, 0, 1, 7, 9, -1, 25, -1, -1, -1}},
      {"town 2, index 0, extra value",
       [](CSePlayer& s) { return s.LoadBanksForTown(2, 0, -1, FALSE, 0); },
       TRUE,
       {-1, -1, 13, -1, -1, -1, 0, 1, 7, 11, -1, 20, -1, -1, -1}},
      {"fixed",
       [](CSePlayer& s) { return s.LoadBanksFixed(); },
       TRUE,
       {4, -1, 13, -1, -1, 35, 0, 1, 7, -1, -1, -1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(*p.player), c.result);
    std::vector<int> slots;
    for (int s = 0; s < CSePlayer::kSlots; ++s) slots.push_back(p.player->GetSlotBank(s));
    EXPECT_EQ(slots, c.slots);
  }
  // Out of range, negative included, refused and nothing changed.
  EXPECT_FALSE(p.player->LoadBanksForArea(8, FALSE));
  EXPECT_FALSE(p.player->LoadBanksForArea(-1, FALSE));
  EXPECT_FALSE(p.player->LoadBanksForTown(3, 0, 0, FALSE, -1));
  EXPECT_FALSE(p.player->LoadBanksForTown(-1, 0, 0, FALSE, -1));
  EXPECT_FALSE(p.player->LoadBanksForTown(0, 12, 0, FALSE, -1));
  EXPECT_EQ(p.player->GetSlotBank(0), 4);
}

TEST(SePlayerTest, SetBanksKeepsTheBanksThatStay) {
  Player p;
  ASSERT_TRUE(p.player->LoadBanksAtSea(FALSE));
  p.player->PlaySe(0x0703, 1, 0, 4096, 0);  // slot 7: a loop of bank 1
  p.player->Update();
  ASSERT_EQ(p.Sounding(), (std::multiset<int>{0x0703}));
  ASSERT_TRUE(p.player->LoadBanksForArea(0, FALSE));
  p.player->Update();
  EXPECT_EQ(p.Sounding(), (std::multiset<int>{0x0703}));
}

TEST(SePlayerTest, OneShotsByGroup) {
  Player p;
  ASSERT_TRUE(p.player->LoadBanksForArea(0, FALSE));
  p.player->PlaySe(0x0501, 1, 0, 4096, 0);          // slot 5: ignored
  p.player->PlaySeAtOrigin(0x0201, 1, 0, 4096);     // slot 2: ignored
  p.player->PlaySe3D(521, 1, 0, 0, 0, 0, 4096);     // never sent
  p.player->PlaySe3D(0x0701, 1, 0, 0, 0, 0, 4096);  // no group
  p.player->Update();
  EXPECT_TRUE(p.Sounding().empty());
  p.player->PlaySe(0x0601, 1, 0, 4096, 0);
  p.player->PlaySe3D(0x0201, 2, 10, 0, 5, 0, 4096);
  p.player->PlaySeAtOrigin(0x0003, 3, 0, 4096);
  p.player->Update();
  EXPECT_EQ(p.Sounding(), (std::multiset<int>{0x0601, 0x0201, 0x0003}));
  // A positional voice gets the group's distances and z negated.
  for (const SVwbVoice* v : p.player->GetMixer().GetActiveVoices()) {
    if (v->channel != 2) continue;
    DS3DBUFFER b{};
    b.dwSize = sizeof(b);
    v->buffer3D->GetAllParameters(&b);
    EXPECT_EQ(b.flMinDistance, 200.0f);
    EXPECT_EQ(b.flMaxDistance, 100000.0f);
    EXPECT_EQ(b.vPosition.z, -5.0f);
  }
}

TEST(SePlayerTest, VoiceSlots) {
  Player p;
  std::vector<CQSSeObj*> slots;
  for (int i = 0; i < 30; ++i) {
    slots.push_back(p.player->AllocVoice());
    ASSERT_NE(slots.back(), nullptr);
  }
  EXPECT_EQ(p.player->AllocVoice(), nullptr);
  p.player->FreeVoice(slots[4]);
  EXPECT_EQ(p.player->AllocVoice(), slots[4]);

  // A one-shot through a slot: the slot learns that it ended.
  slots[0]->Play2D(0x0602, 7, 0);
  p.player->Update();
  EXPECT_EQ(p.Sounding(), (std::multiset<int>{0x0602}));
  EXPECT_TRUE(slots[0]->flags & CQSSeObj::kPlaying);
  p.Frames(200);
  EXPECT_TRUE(p.Sounding().empty());
  EXPECT_FALSE(slots[0]->flags & CQSSeObj::kPlaying);
  // A loop through a slot keeps playing; volume requests reach it.
  slots[1]->Play2D(0x0705, 8, 0);
  p.player->Update();
  slots[1]->SetVolume(-600);
  p.Frames(200);
  ASSERT_EQ(p.Sounding(), (std::multiset<int>{0x0705}));
  LONG volume = 0;
  p.player->GetMixer().GetActiveVoices()[0]->buffer->GetVolume(&volume);
  EXPECT_EQ(volume, -600);
  slots[1]->Stop();
  p.Frames(100);
  EXPECT_TRUE(p.Sounding().empty());
  // Ids that are never sent take the slot and sound nothing.
  slots[2]->Play(520, 1, 0, 0, 0, 0);
  p.player->Update();
  EXPECT_TRUE(p.Sounding().empty());
}

TEST(SePlayerTest, LoopFadesFollowTheirLevel) {
  Player p;
  ASSERT_TRUE(p.player->LoadBanksAtSea(FALSE));
  const WORD loop = 0xD03;  // 5000 ms
  WORD fade = 0;
  ASSERT_EQ(CSePlayer::LoopChannelOf(loop, &fade), 7);
  ASSERT_EQ(fade, 5000);
  const SSeLoopChannel& ch = p.player->GetLoopChannel(7);
  for (int i = 0; i < 50; ++i) {  // 2500 ms of requests
    p.player->PlayAmbientLoop(loop, 0, 4096, 0);
    p.rig.clock.Advance(50);
    p.player->Update();
  }
  EXPECT_NEAR(ch.fade.current, 0.5f, 0.011f);
  EXPECT_EQ(ch.state, SSeLoopChannel::kFadingIn);
  EXPECT_EQ(p.Sounding(), (std::multiset<int>{0x0D03}));
  // No longer requested: fades out over about 2500 ms.
  p.Frames(2400);
  EXPECT_EQ(ch.state, SSeLoopChannel::kFadingOut);
  EXPECT_EQ(p.Sounding(), (std::multiset<int>{0x0D03}));
  p.Frames(200);
  EXPECT_EQ(ch.state, SSeLoopChannel::kSilent);
  p.player->Update();
  EXPECT_TRUE(p.Sounding().empty());

  // A loop of fade time 0 starts at full level and stops at once.
  const WORD quick = 0xD09;
  p.player->PlayAmbientLoop(quick, -300, 4096, 0);
  p.player->Update();
  EXPECT_EQ(p.player->GetLoopChannel(10).fade.current, 1.0f);
  LONG volume = 0;
  p.player->GetMixer().GetActiveVoices()[0]->buffer->GetVolume(&volume);
  EXPECT_EQ(volume, -300);
  p.player->Update();
  EXPECT_EQ(p.player->GetLoopChannel(10).state, SSeLoopChannel::kSilent);
  p.player->Update();
  EXPECT_TRUE(p.Sounding().empty());
}

// While a loop fades its level in hundredths of a dB is 2000 log10(level)
// (truncated) plus the volume it was asked for, not below -10000: after
// 20 frames of 50 ms (the fade counting from the first) three 5000 ms
// loops asked for at 0, -300 and -1500 stand at level 0.19 (about -1440)
// and sound at about -1440, -1740 and -2940; a 2000 ms loop asked for at
// -9800 stands at 0.475 (about -650) and is held at -10000.
TEST(SePlayerTest, AFadingLoopsLevelAddsItsVolume) {
  Player p;
  ASSERT_TRUE(p.player->LoadBanksAtSea(FALSE));
  const struct {
    WORD id;
    int channel;
    LONG volume;
    float level;
  } loops[] = {{0xD03, 7, 0, 0.19f}, {0xD07, 8, -300, 0.19f}, {0xD08, 9, -1500, 0.19f}, {0xD01, 5, -9800, 0.475f}};
  for (int frame = 0; frame < 20; ++frame) {
    for (const auto& l : loops) p.player->PlayAmbientLoop(l.id, l.volume, 4096, 0);
    p.rig.clock.Advance(50);
    p.player->Update();
  }
  for (const auto& l : loops) {
    SCOPED_TRACE(l.id);
    const float level = p.player->GetLoopChannel(l.channel).fade.current;
    EXPECT_NEAR(level, l.level, 0.011f);
    const LONG expected =
        std::max<LONG>(-10000, static_cast<LONG>(2000.0 * std::log10(static_cast<double>(level))) + l.volume);
    LONG volume = 1;
    for (const SVwbVoice* v : p.player->GetMixer().GetActiveVoices())
      if ((v->channel << 8 | v->sound) == l.id) v->buffer->GetVolume(&volume);
    EXPECT_EQ(volume, expected);
  }
}

TEST(SePlayerTest, SwitchOffAndOnBringsEverythingBack) {
  Player p;
  ASSERT_TRUE(p.player->LoadBanksAtSea(FALSE));
  CQSSeObj* slot = p.player->AllocVoice();
  slot->Play2D(0x0D01, 1, 0);  // a loop of bank 14 through a slot
  p.player->PlayAmbientLoop(0x0700, 0, 4096, 0);
  p.player->Update();
  ASSERT_EQ(p.Sounding(), (std::multiset<int>{0x0D01, 0x0700}));
  p.player->Enable(FALSE, 0);
  EXPECT_EQ(p.player->GetSwitchState(), CSePlayer::kOff);
  EXPECT_TRUE(p.Sounding().empty());
  p.player->PlayAmbientLoop(0x0700, 0, 4096, 0);
  p.player->Update();
  EXPECT_TRUE(p.Sounding().empty());
  p.player->Enable(TRUE, 0);
  p.player->PlayAmbientLoop(0x0700, 0, 4096, 0);
  p.player->Update();
  EXPECT_EQ(p.Sounding(), (std::multiset<int>{0x0D01, 0x0700}));

  // A switch fade-out ends with everything stopped.
  p.player->Enable(FALSE, 500);
  EXPECT_EQ(p.player->GetSwitchState(), CSePlayer::kFadingOut);
  p.Frames(600);
  EXPECT_EQ(p.player->GetSwitchState(), CSePlayer::kOff);
  EXPECT_TRUE(p.Sounding().empty());
}

TEST(SePlayerTest, LevelFormula) {
  EXPECT_EQ(CSePlayer::LevelToHundredths(0.00001f), -10000);
  EXPECT_EQ(CSePlayer::LevelToHundredths(0.0f), -10000);
  EXPECT_EQ(CSePlayer::LevelToHundredths(0.5f), -602);
  EXPECT_EQ(CSePlayer::LevelToHundredths(1.0f), 0);
  EXPECT_EQ(CSePlayer::LevelToHundredths(2.0f), 0);
  Player p;
  ASSERT_TRUE(p.player->LoadBanksAtSea(FALSE));
  p.player->PlaySe(0x0601, 1, 0, 4096, 0);
  p.player->Update();
  EXPECT_EQ(p.player->SetMasterVolume(0.5f), 1.0f);
  LONG volume = 0;
  p.player->GetMixer().GetActiveVoices()[0]->buffer->GetVolume(&volume);
  EXPECT_EQ(volume, -602);
  p.player->FadeOutAll(0);
  EXPECT_TRUE(p.Sounding().empty());
}

TEST(SePlayerTest, ReconfiguringThreeDResendsPlayingSlots) {
  Player p;
  ASSERT_TRUE(p.player->LoadBanksAtSea(FALSE));
  CQSSeObj* slot = p.player->AllocVoice();
  slot->Play(0x0D02, 1, 0, 0, 0, 0);  // slot 13 has no group: refused
  p.player->Update();
  EXPECT_FALSE(slot->flags & CQSSeObj::kPlaying);
  slot->Play(0x0106, 2, 5, 0, 0, 0);  // positional, bank 6 (one-shot)
  CQSSeObj* loop = p.player->AllocVoice();
  loop->Play2D(0x0D02, 3, 0);  // a loop through a slot
  p.player->PlayAmbientLoop(0x0700, 0, 4096, 0);
  p.player->Update();
  ASSERT_EQ(p.Sounding(), (std::multiset<int>{0x0106, 0x0D02, 0x0700}));
  p.player->Set3DAlgorithm(2);
  p.player->PlayAmbientLoop(0x0700, 0, 4096, 0);
  p.player->Update();
  // Both slots are sent again; the loop channel starts again from silence.
  EXPECT_EQ(p.Sounding(), (std::multiset<int>{0x0106, 0x0D02, 0x0700}));
  p.player->SetSoftwareMixing(TRUE);
  p.player->Update();
  EXPECT_EQ(p.Sounding(), (std::multiset<int>{0x0106, 0x0D02}));
  for (const SVwbVoice* v : p.player->GetMixer().GetActiveVoices()) EXPECT_EQ(v->state, CVwbSndMan::kPlaying);
}

TEST(SePlayerTest, SlotRequestRules) {
  Player p;
  ASSERT_TRUE(p.player->LoadBanksAtSea(FALSE));
  CQSSeObj* flat = p.player->AllocVoice();
  flat->SetPosition(1, 2, 3);  // not positional: ignored
  EXPECT_EQ(flat->requests, 0);
  flat->Play2D(0x0D02, 1, 0);
  flat->SetPan(500);
  EXPECT_EQ(flat->requests, CQSSeObj::kRequestPlay | CQSSeObj::kRequestPan);
  CQSSeObj* placed = p.player->AllocVoice();
  placed->Play(0x0106, 2, 1, 2, 3, 0);
  placed->SetPan(500);  // positional: ignored
  placed->SetPosition(4, 5, 6);
  EXPECT_EQ(placed->requests, CQSSeObj::kRequestPlay3D | CQSSeObj::kRequestPosition);
  EXPECT_EQ(placed->z, -6.0f);
  p.player->Update();
  EXPECT_EQ(placed->minDistance, 1000.0f);
  EXPECT_EQ(placed->maxDistance, 200000.0f);
  // Playing slots ignore further plays; freeing one stops its voice.
  flat->Play2D(0x0D03, 9, 0);
  EXPECT_EQ(flat->sound, 0x0D02);
  p.player->FreeVoice(flat);
  p.player->Update();
  EXPECT_EQ(p.Sounding(), (std::multiset<int>{0x0106}));
  p.player->FreeVoice(nullptr);
}

TEST(SePlayerTest, FadeInAllAfterAFadeOut) {
  Player p;
  ASSERT_TRUE(p.player->LoadBanksAtSea(FALSE));
  p.player->PlaySe(0x0D02, 1, 0, 4096, 0);
  p.player->Update();
  p.player->FadeOutAll(1000);
  p.Frames(500);
  LONG volume = 0;
  p.player->GetMixer().GetActiveVoices()[0]->buffer->GetVolume(&volume);
  EXPECT_EQ(volume, CSePlayer::LevelToHundredths(0.5f));
  // Fading in while the fade-out runs silences everything first.
  p.player->FadeInAll(0);
  EXPECT_TRUE(p.Sounding().empty());
  p.player->PlaySe(0x0D02, 2, 0, 4096, 0);
  p.player->Update();
  ASSERT_EQ(p.Sounding(), (std::multiset<int>{0x0D02}));
  p.player->GetMixer().GetActiveVoices()[0]->buffer->GetVolume(&volume);
  EXPECT_EQ(volume, 0);
  // A fade-out that ends stops everything.
  p.player->FadeOutAll(200);
  p.Frames(300);
  EXPECT_TRUE(p.Sounding().empty());
}

}  // namespace
