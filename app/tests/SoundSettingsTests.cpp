/*
 * Tests the sound settings: defaults when the profile holds no values, clamping and trimming on
 * load, what a save writes, how Apply throws the playback switches, and the shared instance. The
 * fixture points XDG_CONFIG_HOME at a fresh folder for each test and sets the application's
 * registry key, so every test reads and writes its own empty profile. RecordingSwitches turns each
 * switch into a line of text so that a test can compare the order and the values.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/SoundSettings.h"
#include "platform/mfc/Mfc.h"

namespace {

// Records the switches in the order they are thrown.
class RecordingSwitches : public ISoundSwitches {
 public:
  // std::to_string prints a BOOL as 0 or 1 and a float with six decimals, which is the form the
  // expected strings use.
  void EnableBgmPlayback(BOOL on) override { calls.push_back("bgm " + std::to_string(on)); }
  void SetBgmPlaybackVolume(float volume) override { calls.push_back("bgm volume " + std::to_string(volume)); }
  void EnableSePlayback(BOOL on, DWORD fadeMs) override {
    calls.push_back("se " + std::to_string(on) + " fade " + std::to_string(fadeMs));
  }
  void SetSePlaybackVolume(float volume) override { calls.push_back("se volume " + std::to_string(volume)); }
  std::vector<std::string> calls;
};

class SoundSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep parallel runs and separate tests from sharing a
    // profile folder.
    m_home = ::testing::TempDir() + "app-sound-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(m_home);
    setenv("XDG_CONFIG_HOME", m_home.c_str(), 1);
    app.SetRegistryKey("VELK");
  }
  void TearDown() override { std::filesystem::remove_all(m_home); }

  CWinApp app{"Sound Test"};

 private:
  std::string m_home;
};

TEST_F(SoundSettingsTest, MissingValuesKeepTheDefaults) {
  CSoundSettings s;
  s.Load("sound");
  EXPECT_EQ(s.GetSeVolume(), 13);
  EXPECT_EQ(s.GetSeMute(), 0);
  EXPECT_EQ(s.GetBgmVolume(), 13);
  EXPECT_EQ(s.GetBgmMute(), 0);
  EXPECT_EQ(s.GetMovieSet(), 1);
  EXPECT_EQ(s.GetDeviceName(), "");
  EXPECT_TRUE(s.IsBgmAvailable());
  EXPECT_TRUE(s.IsSeAvailable());
}

TEST_F(SoundSettingsTest, LoadClampsAndTrimsSaveRoundTrips) {
  ASSERT_TRUE(app.WriteProfileInt("sound", "se", 55));
  ASSERT_TRUE(app.WriteProfileInt("sound", "bgm", -3));
  ASSERT_TRUE(app.WriteProfileInt("sound", "se_mute", 7));
  ASSERT_TRUE(app.WriteProfileString("sound", "device_name", "  \tPrimary Sound Driver \n"));
  CSoundSettings s;
  s.Load("sound");
  // Values out of range are clamped: 55 becomes 20, -3 becomes 0, and a mute of 7 becomes 1. The
  // device name loses its surrounding blanks.
  EXPECT_EQ(s.GetSeVolume(), 20);
  EXPECT_EQ(s.GetBgmVolume(), 0);
  EXPECT_EQ(s.GetSeMute(), 1);
  EXPECT_EQ(s.GetDeviceName(), "Primary Sound Driver");

  s.SetSeVolume(4);
  s.SetBgmMute(1);
  s.SetDeviceName("Other");
  s.SetBgmAvailable(0);
  ASSERT_TRUE(s.Save("sound"));
  CSoundSettings back;
  back.Load("sound");
  EXPECT_EQ(back.GetSeVolume(), 4);
  EXPECT_EQ(back.GetBgmMute(), 1);
  EXPECT_TRUE(back.IsBgmAvailable());                       // availability is never stored
  EXPECT_EQ(back.GetDeviceName(), "Primary Sound Driver");  // the name is not written

  // SetDefaults restores the numbers, not the device name.
  back.SetDefaults();
  EXPECT_EQ(back.GetSeVolume(), 13);
  EXPECT_EQ(back.GetBgmMute(), 0);
  EXPECT_EQ(back.GetDeviceName(), "Primary Sound Driver");
}

TEST_F(SoundSettingsTest, ApplySwitchesByMuteVolumeAndAvailability) {
  CSoundSettings s;
  s.SetBgmVolume(0);  // volume 0 switches the music off although not muted
  s.SetSeVolume(20);
  RecordingSwitches sound;
  s.Apply(sound);
  // The playback volume is the setting divided by 20, so 20 gives 1.0 here and 13 gives 0.65
  // further down. Volume 0 turns music off.
  EXPECT_EQ(sound.calls,
            (std::vector<std::string>{"bgm 0", "bgm volume 0.000000", "se 1 fade 1500", "se volume 1.000000"}));

  s.SetBgmVolume(13);
  s.SetSeMute(1);
  s.SetSeAvailable(0);
  sound.calls.clear();
  s.Apply(sound);
  // With effects unavailable, Apply makes no effects calls at all. The mute does not change the
  // level the settings report.
  EXPECT_EQ(sound.calls, (std::vector<std::string>{"bgm 1", "bgm volume 0.650000"}));
  EXPECT_FLOAT_EQ(s.GetSeVolumeLevel(), 1.0f);
}

TEST(SoundSettingsInstance, BuiltOnFirstUseAndDestroyed) {
  CSoundSettings& first = GetSoundSettings();
  first.SetSeVolume(3);
  EXPECT_EQ(GetSoundSettings().GetSeVolume(), 3);
  // Once destroyed, the next call builds a fresh instance with the default of 13. The last destroy
  // leaves no instance behind for later tests.
  DestroySoundSettings();
  EXPECT_EQ(GetSoundSettings().GetSeVolume(), 13);
  DestroySoundSettings();
}

}  // namespace
