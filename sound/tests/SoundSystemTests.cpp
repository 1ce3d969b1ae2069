// The sound system on the DirectSound stand-in's manual clock, its music
// player on the fake streaming library (whose log shows what reached the
// music streams).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/dsound/tests/DSoundTestSupport.h"
#include "sound/SoundSystem.h"
#include "sound/tests/FakeLibrary.h"

namespace {

using dsound_test::TestWindow;
using soundtest::FakeLibrary;

struct ScopedCaps {
  explicit ScopedCaps(DWORD flags) {
    dsound::CapsProfile profile;
    profile.flags = flags;
    dsound::SetCapsProfile(profile);
  }
  ~ScopedCaps() {
    dsound::SetCapsProfile(dsound::DefaultCapsProfile());
    dsound::ResetFaults();
  }
};

// Unlike the facade tests, this rig owns its own CSoundSystem. It runs on manual ticks starting at
// 1000, uses the fake music library, and answers activity queries from `active`.
struct SystemRig {
  win32::ManualTickSource ticks{1000};
  win32::ScopedTickSource scopedTicks{&ticks};
  dsound::ManualClock clock{&ticks};
  FakeLibrary fake;
  std::unique_ptr<CSoundSystem> system = std::make_unique<CSoundSystem>();
  BOOL active = TRUE;

  SystemRig() {
    dsound::SetOutput({dsound::OutputChoice::Null, ""});
    EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    system->GetBgmPlayer().SetLibraryName("FakeSndStr.dll");
    // The lambda reads `active` each time it is asked, so setting the field before Open decides
    // whether the device opens muted.
    system->SetActiveQuery([this] { return active; });
  }
  ~SystemRig() {
    // The system is destroyed before COM is released, so the device and the music streams are
    // released while COM is still initialized.
    system.reset();
    CoUninitialize();
  }
  HRESULT Open(WORD bits = 16, DWORD rate = 44100, WORD channels = 2) {
    // A null GUID selects the default device, which the test setup makes the null output.
    return system->Open(TestWindow(), nullptr, DSSCL_PRIORITY, rate, channels, bits);
  }
  DWORD KeepAliveStatus() {
    DWORD status = 0;
    EXPECT_EQ(system->GetKeepAlive().GetBuffer()->GetStatus(&status), DS_OK);
    return status;
  }
  std::vector<BYTE> KeepAliveBytes() {
    IDirectSoundBuffer* b = system->GetKeepAlive().GetBuffer();
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // DSBLOCK_ENTIREBUFFER locks the whole buffer in one region, so n1 is the full size; the bytes
    // are copied out before Unlock.
    EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    std::vector<BYTE> bytes(static_cast<BYTE*>(p1), static_cast<BYTE*>(p1) + n1);
    b->Unlock(p1, n1, p2, n2);
    return bytes;
  }
};

// Every primary and secondary format flag, plus continuous rate and certified; the emulated-driver
// flag is left out.
constexpr DWORD kFullCaps = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                            DSCAPS_CONTINUOUSRATE | DSCAPS_CERTIFIED | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO |
                            DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;

TEST(SoundSystem, OpenRefusesDevicesThatLackWhatTheProgramNeeds) {
  struct Case {
    const char* what;
    DWORD caps;
    HRESULT expected;
  };
  // The accepted cases show that an open needs a stereo 16-bit primary, mono and stereo 16-bit
  // secondaries, and a driver that is not emulated. Mono or 8-bit primary support is not required.
  const Case cases[] = {
      {"full hardware driver", kFullCaps, S_OK},
      {"emulated driver", kFullCaps | DSCAPS_EMULDRIVER, E_FAIL},
      {"no stereo primary", kFullCaps & ~DSCAPS_PRIMARYSTEREO, E_FAIL},
      {"no 16-bit primary", kFullCaps & ~DSCAPS_PRIMARY16BIT, E_FAIL},
      {"no mono secondary", kFullCaps & ~DSCAPS_SECONDARYMONO, E_FAIL},
      {"no stereo secondary", kFullCaps & ~DSCAPS_SECONDARYSTEREO, E_FAIL},
      {"no 16-bit secondary", kFullCaps & ~DSCAPS_SECONDARY16BIT, E_FAIL},
      {"only what is needed",
       DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO |
           DSCAPS_SECONDARY16BIT,
       S_OK},
  };
  SystemRig rig;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedCaps caps(c.caps);
    EXPECT_EQ(rig.Open(), c.expected);
    const bool open = c.expected == S_OK;
    // Either every part is open or none of them is.
    EXPECT_EQ(rig.system->IsOpen(), open ? TRUE : FALSE);
    EXPECT_EQ(rig.system->GetSePlayer().IsOpen(), open ? TRUE : FALSE);
    EXPECT_EQ(rig.system->GetBgmPlayer().IsStarted(), open ? TRUE : FALSE);
    EXPECT_EQ(rig.system->GetKeepAlive().GetBuffer() != nullptr, open);
    EXPECT_EQ(rig.system->Close(), S_OK);
  }
  // A refused device opened no music stream.
  EXPECT_EQ(rig.fake.Entries("open #").size(), 4u);
}

// A failing GetCaps returns its own code, an unknown GUID fails with DSERR_NODRIVER, and a missing
// music library gives E_FAIL. In every one of these cases the effect player ends up closed as
// well.
TEST(SoundSystem, AFailingDeviceStepIsReturnedWithEverythingClosed) {
  SystemRig rig;
  dsound::Faults faults;
  faults.failGetCaps = true;
  faults.capsResult = DSERR_NODRIVER;
  dsound::SetFaults(faults);
  EXPECT_EQ(rig.Open(), DSERR_NODRIVER);
  dsound::ResetFaults();
  EXPECT_FALSE(rig.system->IsOpen());
  const GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(rig.system->Open(TestWindow(), &unknown, DSSCL_PRIORITY, 44100, 2, 16), DSERR_NODRIVER);
  EXPECT_FALSE(rig.system->IsOpen());
  // The music library missing: the music player cannot start.
  rig.system->GetBgmPlayer().SetLibraryName("NoSuchLibrary.dll");
  EXPECT_EQ(rig.Open(), E_FAIL);
  EXPECT_FALSE(rig.system->IsOpen());
  EXPECT_FALSE(rig.system->GetSePlayer().IsOpen());
}

TEST(SoundSystem, OpeningTwiceClosesTheFirstDevice) {
  SystemRig rig;
  ASSERT_EQ(rig.Open(), S_OK);
  // The default device is reported by its description, "null", with an all-zero GUID.
  EXPECT_EQ(rig.system->GetDescription(), "null");
  EXPECT_EQ(rig.system->GetDeviceGuid(), GUID{});
  ASSERT_EQ(rig.Open(), S_OK);
  // The first open creates streams 0 and 1, and the second open closes both before it creates
  // streams 2 and 3.
  const std::vector<std::string> expected = {"open #0 size=12", "open #1 size=12", "close #0",
                                             "close #1",        "open #2 size=12", "open #3 size=12"};
  std::vector<std::string> lifecycle;
  for (const std::string& line : rig.fake.Log())
    if (line.rfind("open", 0) == 0 || line.rfind("close", 0) == 0) lifecycle.push_back(line);
  EXPECT_EQ(lifecycle, expected);
  EXPECT_EQ(rig.system->Close(), S_OK);
  EXPECT_FALSE(rig.system->IsOpen());
  EXPECT_TRUE(rig.system->GetDescription().empty());
  // Both music streams got the global-focus flag and the fade-done event.
  EXPECT_EQ(rig.fake.Entries("flags #2"), std::vector<std::string>{"flags #2 0x8000"});
  EXPECT_EQ(rig.fake.Entries("mask #3"), std::vector<std::string>{"mask #3 0x13"});
}

TEST(SoundSystem, KeepAliveBufferIsAQuarterSecondOfSilencePlayingLooped) {
  struct Case {
    WORD bits;
    DWORD rate;
    WORD channels;
    DWORD bytes;
    BYTE silence;
  };
  // A quarter second at 44100 Hz, 16-bit stereo (4 bytes a frame) is 44100 bytes. At 22050 Hz with
  // 2 bytes a frame it is 11025 bytes, rounded down to 11024. Silence is 0x80 for unsigned 8-bit
  // PCM and 0 for signed 16-bit PCM.
  const Case cases[] = {
      {16, 44100, 2, 44100, 0x00},
      {8, 22050, 2, 11024, 0x80},  // 11025 is not a whole number of blocks
      {16, 22050, 1, 11024, 0x00},
  };
  SystemRig rig;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    ASSERT_EQ(rig.Open(c.bits, c.rate, c.channels), S_OK);
    EXPECT_EQ(rig.system->GetKeepAlive().GetBytes(), c.bytes);
    EXPECT_EQ(rig.system->GetKeepAlive().GetSilence(), c.silence);
    const std::vector<BYTE> bytes = rig.KeepAliveBytes();
    ASSERT_EQ(bytes.size(), c.bytes);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [&](BYTE b) { return b == c.silence; }));
    // With both flags set, the buffer is playing in a loop.
    EXPECT_EQ(rig.KeepAliveStatus() & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  }
}

TEST(SoundSystem, ALostKeepAliveBufferIsRestoredAndRefilledByUpdate) {
  SystemRig rig;
  ASSERT_EQ(rig.Open(), S_OK);
  // Update restores a lost buffer, fills it with silence again and restarts it.
  dsound::LoseAllBuffers();
  EXPECT_TRUE(rig.KeepAliveStatus() & DSBSTATUS_BUFFERLOST);
  rig.system->Update();
  const DWORD status = rig.KeepAliveStatus();
  EXPECT_FALSE(status & DSBSTATUS_BUFFERLOST);
  EXPECT_TRUE(status & DSBSTATUS_PLAYING);
  const std::vector<BYTE> bytes = rig.KeepAliveBytes();
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](BYTE b) { return b == 0; }));
  // It stays restored: the mixer goes on.
  EXPECT_TRUE(rig.clock.Advance(50));
  EXPECT_TRUE(rig.KeepAliveStatus() & DSBSTATUS_PLAYING);
}

TEST(SoundSystem, MasterFadeStepsAndAppliesBothVolumes) {
  SystemRig rig;
  ASSERT_EQ(rig.Open(), S_OK);
  auto masters = [&] { return rig.fake.Entries("master #0"); };
  const size_t before = masters().size();

  // A fade over 1000 ms: halfway the music streams get half of half.
  rig.system->SetBgmVolume(1.0f);
  // Halfway through, the fade stands at 0.5 and the streams receive 0.25; later, 0.8 sends 0.40
  // and halving the music volume sends 0.20.
  rig.system->FadeMaster(0.0f, 1000);
  EXPECT_TRUE(rig.system->GetMasterFade().IsRunning());
  rig.ticks.Advance(500);
  rig.system->Update();
  EXPECT_FLOAT_EQ(rig.system->GetMasterFade().current, 0.5f);
  // Each update that changes the fade sends exactly one master line.
  ASSERT_EQ(masters().size(), before + 1);
  EXPECT_EQ(masters().back(), "master #0 0.25");
  // Past the end the target is reached and the fade ends.
  rig.ticks.Advance(700);
  rig.system->Update();
  EXPECT_FLOAT_EQ(rig.system->GetMasterFade().current, 0.0f);
  EXPECT_FALSE(rig.system->GetMasterFade().IsRunning());
  EXPECT_EQ(masters().back(), "master #0 0.00");
  const size_t ended = masters().size();
  // Once the fade has ended, further updates send nothing.
  rig.ticks.Advance(500);
  rig.system->Update();
  EXPECT_EQ(masters().size(), ended);

  // Without a duration the value is set and applied in the same call.
  rig.system->FadeMaster(0.8f, 0);
  EXPECT_FLOAT_EQ(rig.system->GetMasterFade().current, 0.8f);
  EXPECT_EQ(masters().back(), "master #0 0.40");
  // A fade whose steps give the stored value changes nothing.
  const size_t settled = masters().size();
  // A fade from 0.8 to 0.8 gives the same value at every step, so no line is sent.
  rig.system->FadeMaster(0.8f, 1000);
  rig.ticks.Advance(300);
  rig.system->Update();
  EXPECT_EQ(masters().size(), settled);
  // The music volume scales the master.
  rig.system->SetBgmVolume(0.5f);
  EXPECT_EQ(masters().back(), "master #0 0.20");
}

// A closed system keeps the volumes and runs its fade to the end, but nothing reaches the music
// library. Opening then resets the effect volume and the master fade to 1.0.
TEST(SoundSystem, AClosedSystemStoresVolumesAndStepsOnlyItsFade) {
  SystemRig rig;
  rig.system->SetSeVolume(0.25f);
  rig.system->SetBgmVolume(0.75f);
  EXPECT_FLOAT_EQ(rig.system->GetSeVolume(), 0.25f);
  EXPECT_FLOAT_EQ(rig.system->GetBgmVolume(), 0.75f);
  rig.system->FadeMaster(0.5f, 100);
  rig.ticks.Advance(200);
  rig.system->Update();
  EXPECT_FALSE(rig.system->GetMasterFade().IsRunning());
  EXPECT_TRUE(rig.fake.Log().empty());
  // Opening starts over at full volume.
  ASSERT_EQ(rig.Open(), S_OK);
  EXPECT_FLOAT_EQ(rig.system->GetSeVolume(), 1.0f);
  EXPECT_FLOAT_EQ(rig.system->GetMasterFade().current, 1.0f);
}

// An inactive application opens with both streams muted. Activation unmutes them and deactivation
// mutes them again.
TEST(SoundSystem, ActivationMutesAndADeviceOpenedInactiveStartsMuted) {
  SystemRig rig;
  rig.active = FALSE;
  ASSERT_EQ(rig.Open(), S_OK);
  EXPECT_EQ(rig.fake.Entries("mute #0"), std::vector<std::string>{"mute #0 1"});
  EXPECT_EQ(rig.fake.Entries("mute #1"), std::vector<std::string>{"mute #1 1"});
  rig.system->OnActivateApp(TRUE);
  EXPECT_EQ(rig.fake.Entries("mute #0").back(), "mute #0 0");
  rig.system->OnActivateApp(FALSE);
  EXPECT_EQ(rig.fake.Entries("mute #1").back(), "mute #1 1");
}

// The lookup returns 0 and writes the GUID on an exact, case-sensitive match of the description.
// It returns 1 and leaves the GUID untouched when nothing matches, and E_POINTER for a null name
// or a null output pointer.
TEST(SoundSystem, FindSoundDeviceGuidByDescription) {
  SystemRig rig;
  const GUID sentinel = {0xAAAA, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // The listed null device and its GUID, as enumeration reports it.
  GUID listed{};
  // Enumeration finds the GUID that the null device is listed under. Returning TRUE keeps the
  // enumeration going, and entries without a GUID are skipped.
  HRESULT hr = DirectSoundEnumerateA(
      [](LPGUID guid, LPCSTR description, LPCSTR, LPVOID context) -> BOOL {
        if (guid && std::string(description) == "null") *static_cast<GUID*>(context) = *guid;
        return TRUE;
      },
      &listed);
  ASSERT_EQ(hr, DS_OK);
  ASSERT_FALSE(listed == GUID{});
  struct Case {
    const char* name;
    bool withGuid;
    HRESULT expected;
    GUID guid;
  };
  const Case cases[] = {
      {"null", true, 0, listed},
      {"Primary Sound Driver", true, 0, GUID{}},  // the default device's entry has no GUID
      {"NULL", true, 1, sentinel},                // the comparison is case-sensitive
      {"nul", true, 1, sentinel},
      {"No Such Device", true, 1, sentinel},
      {nullptr, true, E_POINTER, sentinel},
      {"null", false, E_POINTER, sentinel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    GUID guid = sentinel;
    EXPECT_EQ(FindSoundDeviceGuid(c.name, c.withGuid ? &guid : nullptr), c.expected);
    EXPECT_EQ(guid, c.guid);
  }
  // The device found opens by its GUID.
  GUID guid{};
  ASSERT_EQ(FindSoundDeviceGuid("null", &guid), 0);
  // The found GUID opens the same null device.
  ASSERT_EQ(rig.system->Open(TestWindow(), &guid, DSSCL_PRIORITY, 44100, 2, 16), S_OK);
  EXPECT_EQ(rig.system->GetDeviceGuid(), guid);
  EXPECT_EQ(rig.system->GetDescription(), "null");
}

}  // namespace
