// The sound facade and the sound service over the one sound system, opened
// on the manual clock with bank files written by the data generator and the
// music player on the fake streaming library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "app/SoundSettings.h"
#include "core/tests/TestFiles.h"
#include "platform/dsound/tests/DSoundTestSupport.h"
#include "sound/SceneSoundList.h"
#include "sound/SoundFacade.h"
#include "sound/SoundFacadeService.h"
#include "sound/SoundSystem.h"
#include "sound/tests/FakeLibrary.h"
#include "tools/datagen/WaveBankWriter.h"

namespace {

using soundtest::FakeLibrary;

// Banks of short mono sounds: 100 in the banks that the tests play from
// (bank 4 sits in slot 0 in area 0, bank 18 in slot 3 at sea), 16 in the
// others; the banks of the positional slots are marked positional.
const std::string& BankFolder() {
  // Built once for the whole run by the function-local static; the static TempDir keeps the folder
  // until exit. Banks 4 and 18 get 100 sounds because the tests play indices 84 to 86 and 0x10
  // from them, and those lie past the 16 sounds of the other banks.
  static const std::string folder = [] {
    static const coretest::TempDir temp;
    std::vector<datagen::WaveBank> banks(kVwbBankCount);
    const std::set<int> positional = {2, 3, 4, 5, 6, 12, 13, 17, 18, 19, 32, 33, 34, 35};
    for (int b = 0; b < static_cast<int>(banks.size()); ++b) {
      datagen::WaveBank& bank = banks[b];
      bank.flags = positional.count(b) ? 1 : 0;
      const int count = b == 4 || b == 18 ? 100 : 16;
      for (int s = 0; s < count; ++s) {
        datagen::WaveBankLayer l;
        l.format = datagen::WaveBankFormat(22050, 1, false, true);
        // 441 frames at 22050 Hz last 20 ms, so the four 50 ms steps of Drain (200 ms) outlast
        // every sound.
        l.frames = 441;
        for (DWORD i = 0; i < l.frames; ++i) {
          const short v = static_cast<short>(8000.0 * std::sin(i * 0.2));
          // Samples are stored as 16-bit little-endian, low byte first.
          l.data.push_back(static_cast<BYTE>(v & 0xFF));
          l.data.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
        }
        datagen::WaveBankSound sound;
        sound.priority = 10;
        sound.layers.push_back(l);
        bank.sounds.push_back(sound);
      }
    }
    const std::filesystem::path dir = temp.Dir();
    const datagen::Bytes table = datagen::BuildBankTableFile(banks);
    const datagen::Bytes wave = datagen::BuildWaveDataFile(banks);
    std::ofstream(dir / "s0000000.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
    std::ofstream(dir / "s0000001.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(wave.data()), static_cast<std::streamsize>(wave.size()));
    return dir.string();
  }();
  return folder;
}

// The one sound system opened through the service on the manual clock.
struct FacadeRig {
  // Members are built in declaration order: the tick source starts at 1000 and is installed before
  // the clock that reads it, and the reverse destruction order tears the clock down before the
  // source is uninstalled.
  win32::ManualTickSource ticks{1000};
  win32::ScopedTickSource scopedTicks{&ticks};
  dsound::ManualClock clock{&ticks};
  FakeLibrary fake;
  CSoundFacadeService service;

  explicit FacadeRig(bool open = true) {
    // The null output is chosen before anything opens, so no real device is touched.
    dsound::SetOutput({dsound::OutputChoice::Null, ""});
    EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // The sound system is one process-wide object shared by every test, so each rig sets its data
    // folder, music library and activity query again.
    CSoundSystem& system = GetSoundSystem();
    system.GetSePlayer().SetDataFolder(BankFolder());
    system.GetBgmPlayer().SetLibraryName("FakeSndStr.dll");
    // Reporting the application as always active keeps the device from opening muted.
    system.SetActiveQuery([] { return TRUE; });
    // With `open` false the system stays closed, so the closed-system tests can use the same
    // setup.
    if (open) {
      EXPECT_EQ(service.OpenDevice(dsound_test::TestWindow(), nullptr), S_OK);
      service.LoadSystemBanks();
    }
  }
  // The device is closed before COM is released, which also leaves the shared system closed for
  // the next test.
  ~FacadeRig() {
    service.CloseDevice();
    CoUninitialize();
  }
  CSePlayer& Se() { return GetSoundSystem().GetSePlayer(); }
  // The (channel, sound, frequency ratio) of the mixer's live voices after
  // the player's update.
  std::multiset<std::tuple<int, int, LONG>> Sounding() {
    // Update runs first so that requests queued since the last frame reach the mixer before it is
    // read.
    Se().Update();
    std::multiset<std::tuple<int, int, LONG>> out;
    for (const SVwbVoice* v : Se().GetMixer().GetActiveVoices())
      if (v->state != CVwbSndMan::kIdle) out.insert({v->channel, v->sound, v->frequencyRatio});
    return out;
  }
  // Lets every short sound end.
  void Drain() {
    // Four 50 ms steps make 200 ms, well past the 20 ms that each sound lasts.
    for (int i = 0; i < 4; ++i) {
      clock.Advance(50);
      Se().Update();
    }
  }
};

TEST(SoundFacade, CharacterVoicesPickOneOfThreeVariants) {
  FacadeRig rig;
  ASSERT_TRUE(LoadSeBanksForArea(0, FALSE));
  std::set<int> heard;
  for (unsigned seed = 1; seed <= 24; ++seed) {
    // Each pass reseeds std::rand with a fixed seed, so the run repeats exactly and the passes can
    // still differ from one another.
    std::srand(seed * 40961u + 17u);
    PlayCharacterVoice(26);
    for (const auto& [channel, sound, ratio] : rig.Sounding()) {
      EXPECT_EQ(channel, 0);
      heard.insert(sound);
    }
    rig.Drain();
  }
  // Over 24 passes, kind 26 drew every one of sounds 84, 85 and 86 from slot 0, and no other
  // sound.
  EXPECT_EQ(heard, (std::set<int>{84, 85, 86}));
  // Kinds past the table, and negative ones, play nothing.
  for (int kind : {27, 28, -1}) {
    PlayCharacterVoice(kind);
    EXPECT_TRUE(rig.Sounding().empty()) << kind;
  }
}

// At sea, id 780 (0x30C) is channel 3 and sound 12. Its pitch ratio comes from five values around
// the recorded rate 4096: two below it, 4096 itself, and two above it.
TEST(SoundFacade, PositionalSoundsOfRepeatedCuesVaryTheirPitch) {
  FacadeRig rig;
  ASSERT_TRUE(LoadSeBanksAtSea(FALSE));
  const std::set<LONG> ratios = {3649, 3866, 4096, 4339, 4598};
  std::set<LONG> used;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::srand(seed * 40961u + 17u);
    PlaySe3D(780, 0, 100, 0, 100, 0);
    const auto sounding = rig.Sounding();
    ASSERT_EQ(sounding.size(), 1u);
    const auto& [channel, sound, ratio] = *sounding.begin();
    EXPECT_EQ(channel, 3);
    EXPECT_EQ(sound, 780 & 0xFF);
    EXPECT_TRUE(ratios.count(ratio)) << ratio;
    used.insert(ratio);
    rig.Drain();
  }
  // Forty seeds must reach at least four of the five ratios.
  EXPECT_GE(used.size(), 4u);
  // Other ids keep the recorded rate.
  for (unsigned seed = 1; seed <= 5; ++seed) {
    std::srand(seed * 40961u + 17u);
    PlaySe3D(784, 0, 100, 0, 100, 0);
    const auto sounding = rig.Sounding();
    ASSERT_EQ(sounding.size(), 1u);
    EXPECT_EQ(std::get<2>(*sounding.begin()), 4096);
    rig.Drain();
  }
  // The ids next to 780 on either side keep the recorded rate.
  EXPECT_EQ(SeFrequencyRatioFor(777), 4096);
  EXPECT_EQ(SeFrequencyRatioFor(787), 4096);
}

// The result is 2000 log10(volume), truncated. For example, 0.5 gives -602.06, which becomes -602,
// and each further halving adds another -602. Volumes above 1 give 0, and tiny, zero or negative
// volumes give -10000.
TEST(SoundFacade, VolumeToMillibels) {
  const std::pair<float, LONG> cases[] = {{1.0f, 0},          {2.0f, 0},      {0.5f, -602},   {0.25f, -1204},
                                          {0.00001f, -10000}, {0.0f, -10000}, {-1.0f, -10000}};
  for (const auto& [volume, expected] : cases) EXPECT_EQ(VolumeToMillibels(volume), expected) << volume;
}

// While the system is closed, the setters still store their values and the getters return them.
// Bank loads and music calls report success, and the play calls do nothing.
TEST(SoundFacade, AClosedSystemDoesNothingAndAnswersStoredValues) {
  FacadeRig rig(false);
  ASSERT_FALSE(GetSoundSystem().IsOpen());
  SetSeVolume(0.3f);
  SetBgmVolume(0.6f);
  EXPECT_FLOAT_EQ(GetSeVolume(), 0.3f);
  EXPECT_FLOAT_EQ(GetBgmVolume(), 0.6f);
  EnableBgm(FALSE);
  EXPECT_FALSE(IsBgmEnabled());
  EXPECT_FALSE(IsSeEnabled());
  EXPECT_TRUE(LoadSeBanksAtSea(FALSE));
  EXPECT_TRUE(LoadSeBanksForTown(0, 5, 9));
  EXPECT_TRUE(PlayBgm(2, 1.0f));
  EXPECT_TRUE(StopBgm(1000));
  PlaySe(0x0601, 0);
  PlaySe3D(780, 0, 0, 0, 0, 0);
  PlaySeAtOrigin(84);
  PlayCharacterVoice(3);
  PlayAmbientLoop(0x0703, 0);
  SetListenerPosition(1, 2, 3);
  SetListenerOrientation(0, 0, 1, 0, 1, 0);
  FadeOutAllSound(2000);
  FadeMasterVolume(0.5f, 0);
  GetSoundSystem().Update();
  UnloadSeBanks();
  // An empty fake log shows that no music stream was opened or driven.
  EXPECT_TRUE(rig.fake.Log().empty());
  // A load at sea would put bank 0 in slot 6, so the -1 shows that the load reported success
  // without loading anything.
  EXPECT_EQ(rig.Se().GetSlotBank(6), -1);
}

TEST(SoundFacade, EndOfRunFadeStopsTheMusicAndFadesEveryEffect) {
  FacadeRig rig;
  ASSERT_TRUE(LoadSeBanksForArea(0, FALSE));
  // Drains what is playing, drops the output captured so far, plays sound 84 at the origin, and
  // returns the peak of the next 20 ms of 16-bit output.
  auto heard = [&] {
    rig.Drain();
    rig.clock.TakeCaptured();
    PlaySeAtOrigin(84);
    rig.Se().Update();
    rig.clock.Advance(20);
    return dsound_test::Peak(dsound_test::Samples16(rig.clock.TakeCaptured()));
  };
  EXPECT_GT(heard(), 1000);
  ASSERT_TRUE(PlayBgm(2, 1.0f));
  ASSERT_TRUE(rig.fake.control->WaitForLog("play #0 s0000002.bin loops=-1 volume=1.00 fade=0"));
  // The same track again goes on.
  ASSERT_TRUE(PlayBgm(2, 1.0f));
  FadeOutAllSound(2000);
  ASSERT_TRUE(rig.fake.control->WaitForLog("stop #0 2000"));
  EXPECT_EQ(rig.fake.control->CountPrefix("play"), 1);
  // After the stop, the music player reports track 0.
  EXPECT_EQ(GetSoundSystem().GetBgmPlayer().GetTrack(), 0);
  // Once the fade has run, effects are silent.
  rig.ticks.Advance(2100);
  EXPECT_EQ(heard(), 0);
}

// The service hands out handles 1 to 30, one for each of the player's 30 slots, and returns 0 once
// all of them are taken.
TEST(SoundService, VoicesAreHandlesOfTheEffectPlayersSlots) {
  FacadeRig rig;
  std::set<int> handles;
  for (int i = 0; i < 30; ++i) {
    const int h = rig.service.AllocSeVoice();
    ASSERT_GE(h, 1);
    ASSERT_LE(h, 30);
    handles.insert(h);
  }
  EXPECT_EQ(handles.size(), 30u);
  EXPECT_EQ(rig.service.AllocSeVoice(), 0);
  rig.service.FreeSeVoice(5);
  EXPECT_EQ(rig.service.VoiceOf(5), nullptr);
  // The freed handle is the one handed out next.
  EXPECT_EQ(rig.service.AllocSeVoice(), 5);
  // Handles that were never handed out are ignored.
  for (int bad : {0, -1, 31, 1000}) {
    rig.service.FreeSeVoice(bad);
    rig.service.StopSeVoice(bad);
    rig.service.SetSeVoiceVolume(bad, 0);
  }
  // A voice carries what it was asked for to the player.
  ASSERT_TRUE(LoadSeBanksForArea(0, FALSE));
  // Handle 7 plays sound 0x10 (slot 0, index 16) with tag 2 at position (10, 0, 20) and volume
  // -500. It sounds on channel 0 at the recorded ratio 4096.
  rig.service.PlaySeVoice3D(7, 0x0010, 2, 10, 0, 20, -500);
  CQSSeObj* slot = rig.service.VoiceOf(7);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->sound, 0x0010);
  EXPECT_EQ(slot->tag, 2);
  EXPECT_EQ(slot->volume, -500);
  EXPECT_TRUE(rig.Sounding().count({0, 0x10, 4096}));
  rig.service.SetSeVoiceVolume(7, -1000);
  EXPECT_EQ(slot->volume, -1000);
  rig.service.StopSeVoice(7);
  // Stop only sets a request flag on the slot; the voice stops at the player's next update.
  EXPECT_TRUE(slot->requests & CQSSeObj::kRequestStop);
  // The device's close takes every handle back.
  rig.service.CloseDevice();
  EXPECT_EQ(rig.service.VoiceOf(7), nullptr);
}

// The scenes' player pointer is null while the device is closed and points at the shared system's
// effect player while it is open.
TEST(SoundService, OpeningInstallsTheScenesPlayerAndTheSwitchesReachThePlayers) {
  FacadeRig rig(false);
  EXPECT_EQ(SceneSePlayer(), nullptr);
  ASSERT_EQ(rig.service.OpenDevice(dsound_test::TestWindow(), nullptr), S_OK);
  EXPECT_EQ(SceneSePlayer(), &GetSoundSystem().GetSePlayer());

  CSoundSettings settings;
  settings.SetBgmVolume(10);
  settings.SetSeVolume(5);
  settings.SetSeMute(TRUE);
  // Settings of 10 and 5 come out as music and effect volumes of 0.5 and 0.25.
  settings.Apply(rig.service);
  EXPECT_TRUE(IsBgmEnabled());
  EXPECT_FLOAT_EQ(GetBgmVolume(), 0.5f);
  EXPECT_FLOAT_EQ(GetSeVolume(), 0.25f);
  EXPECT_TRUE(rig.fake.control->Has("master #0 0.25"));
  // Effects switch off with a fade.
  EXPECT_EQ(rig.Se().GetSwitchState(), CSePlayer::kFadingOut);
  settings.SetBgmMute(TRUE);
  settings.Apply(rig.service);
  EXPECT_FALSE(IsBgmEnabled());

  rig.service.CloseDevice();
  EXPECT_EQ(SceneSePlayer(), nullptr);
  EXPECT_FALSE(GetSoundSystem().IsOpen());
  // A device that cannot open leaves the scenes without a player.
  const GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // An unknown device GUID fails with DSERR_NODRIVER and installs no player.
  EXPECT_EQ(rig.service.OpenDevice(dsound_test::TestWindow(), &unknown), DSERR_NODRIVER);
  EXPECT_EQ(SceneSePlayer(), nullptr);
}

}  // namespace
