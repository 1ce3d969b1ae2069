// The real-time outputs: WAV file, null and SDL (the tests run with SDL's
// dummy audio driver). Waits are bounded and end on a notification; nothing
// here measures time.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dsound/tests/DSoundTestSupport.h"

namespace {

using namespace dsound_test;

constexpr DWORD kBoundedWait = 20000;  // ms; the waits end long before on a signal

// Restores the output chosen by the environment when a test ends.
struct OutputScope {
  explicit OutputScope(const dsound::OutputChoice& choice) { dsound::SetOutput(choice); }
  ~OutputScope() { dsound::SetOutput(dsound::OutputFromEnvironment()); }
};

// A device at 44.1 kHz, 16-bit stereo on the chosen output, and a looping
// quarter-second tone whose end signals `lap`.
struct Player {
  IDirectSound8* ds = nullptr;
  IDirectSoundBuffer* primary = nullptr;
  IDirectSoundBuffer* tone = nullptr;
  HANDLE lap = CreateEventA(nullptr, FALSE, FALSE, nullptr);

  Player() {
    EXPECT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    EXPECT_EQ(ds->SetCooperativeLevel(TestWindow(), DSSCL_PRIORITY), DS_OK);
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    EXPECT_EQ(ds->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
    const WAVEFORMATEX f = Pcm(44100, 2, 16);
    EXPECT_EQ(primary->SetFormat(&f), DS_OK);
    WAVEFORMATEX mono = Pcm(44100, 1, 16);
    desc.dwFlags = DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = 11025 * 2;
    desc.lpwfxFormat = &mono;
    EXPECT_EQ(ds->CreateSoundBuffer(&desc, &tone, nullptr), DS_OK);
    Fill(tone, Bytes16(Sine(11025, 1, 1000, 44100, 10000)));
    IDirectSoundNotify* notify = nullptr;
    EXPECT_EQ(tone->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
    const DSBPOSITIONNOTIFY end{11025 * 2 - 1, lap};
    EXPECT_EQ(notify->SetNotificationPositions(1, &end), DS_OK);
    notify->Release();
    EXPECT_EQ(tone->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  }
  ~Player() {
    tone->Release();
    primary->Release();
    EXPECT_EQ(ds->Release(), 0u);
    CloseHandle(lap);
  }
};

uint32_t Le32(const std::vector<BYTE>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Le16(const std::vector<BYTE>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

TEST(Outputs, WavFileHoldsTheToneAtItsPitch) {
  const std::string path = testing::TempDir() + "dsound_output_tone-" + std::to_string(getpid()) + ".wav";
  std::remove(path.c_str());
  {
    OutputScope scope({dsound::OutputChoice::Wav, path});
    Player player;
    EXPECT_EQ(dsound::CurrentOutputName(), "wav");
    for (int i = 0; i < 2; ++i) ASSERT_EQ(WaitForSingleObject(player.lap, kBoundedWait), WAIT_OBJECT_0);
  }  // the last device's release closes the file
  EXPECT_EQ(dsound::CurrentOutputName(), "");

  std::ifstream in(path, std::ios::binary);
  const std::vector<BYTE> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(file.size(), 44u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le32(file, 4), file.size() - 8);
  EXPECT_EQ(Le16(file, 20), WAVE_FORMAT_PCM);
  EXPECT_EQ(Le16(file, 22), 2);
  EXPECT_EQ(Le32(file, 24), 44100u);
  EXPECT_EQ(Le16(file, 34), 16);
  EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
  ASSERT_EQ(Le32(file, 40), file.size() - 44);

  // The tone: 1000 Hz at the level it was written, from where it starts.
  const std::vector<int> left = Channel(Samples16(std::vector<BYTE>(file.begin() + 44, file.end())), 0);
  size_t first = 0;
  while (first < left.size() && left[first] == 0) ++first;
  std::vector<int> heard(left.begin() + static_cast<long>(first), left.end());
  ASSERT_GE(heard.size(), 17640u);
  heard.resize(17640);  // 0.4 s
  EXPECT_NEAR(Crossings(heard), 400, 1);
  EXPECT_NEAR(Peak(heard), 10000, 20);
  std::remove(path.c_str());
}

TEST(Outputs, NullAndSdlPullTheMix) {
  const dsound::OutputChoice choices[] = {{dsound::OutputChoice::Null, ""}, {dsound::OutputChoice::Sdl, ""}};
  for (const dsound::OutputChoice& choice : choices) {
    OutputScope scope(choice);
    Player player;
    // With SDL's dummy driver SDL opens; had it not, the null output would
    // stand in (with a line on standard error).
    EXPECT_EQ(dsound::CurrentOutputName(), choice.kind == dsound::OutputChoice::Null ? "null" : "sdl");
    // The lap is signalled while the output pulls the period that holds the
    // tone's end, before that period is counted as consumed: after the second
    // lap, the first quarter second is behind the count for certain.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(WaitForSingleObject(player.lap, kBoundedWait), WAIT_OBJECT_0);
    EXPECT_GE(dsound::ConsumedFrames(), 11025u);
  }
  EXPECT_EQ(dsound::CurrentOutputName(), "");
}

// With the fixed-step clock (here a manual clock in its place) the WAV
// output mixes by the program's time, not by real time: while the clock
// stands no more is mixed, each move mixes what it allows, and the file
// holds the clock's time, not the real time the run took.
TEST(Outputs, WavFollowsTheProgramsClockWhenItIsTheFixedStepOne) {
  const std::string path = testing::TempDir() + "dsound_output_clock-" + std::to_string(getpid()) + ".wav";
  std::remove(path.c_str());
  const char* saved = std::getenv("QSB_FIXED_STEP_MS");
  const std::string keep = saved ? saved : "";
  setenv("QSB_FIXED_STEP_MS", "250", 1);
  {
    win32::ManualTickSource ticks(5000);
    win32::ScopedTickSource clock(&ticks);
    OutputScope scope({dsound::OutputChoice::Wav, path});
    Player player;
    // 0.4 s of the program's time: the first lap of the tone ends (at
    // 0.25 s and the little the mixer waits before a buffer it was told to
    // play is heard). The laps a move allows are mixed at once, so only the
    // first lap after a move is waited for.
    ticks.Advance(400);
    ASSERT_EQ(WaitForSingleObject(player.lap, kBoundedWait), WAIT_OBJECT_0);
    EXPECT_LE(dsound::ConsumedFrames(), 17640u);
    // The clock stands: no second lap, however long real time runs on.
    EXPECT_EQ(WaitForSingleObject(player.lap, 300), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_LE(dsound::ConsumedFrames(), 17640u);
    ticks.Advance(400);
    ASSERT_EQ(WaitForSingleObject(player.lap, kBoundedWait), WAIT_OBJECT_0);
    EXPECT_LE(dsound::ConsumedFrames(), 35280u);
  }
  if (saved)
    setenv("QSB_FIXED_STEP_MS", keep.c_str(), 1);
  else
    unsetenv("QSB_FIXED_STEP_MS");
  std::ifstream in(path, std::ios::binary);
  const std::vector<BYTE> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(file.size(), 44u);
  // The clock's 0.8 s at most, less the period being mixed at the end.
  const uint32_t frames = Le32(file, 40) / 4;
  EXPECT_LE(frames, 35280u);
  EXPECT_GE(frames, 35280u - 441u);
  std::remove(path.c_str());
}

BOOL CALLBACK Remember(LPGUID guid, LPCSTR, LPCSTR, LPVOID context) {
  if (guid) static_cast<std::vector<GUID>*>(context)->push_back(*guid);
  return TRUE;
}

// A device chosen by its enumerated GUID opens the output on that device.
TEST(Outputs, EnumeratedDeviceOpens) {
  OutputScope scope({dsound::OutputChoice::Sdl, ""});
  std::vector<GUID> guids;
  ASSERT_EQ(DirectSoundEnumerateA(&Remember, &guids), DS_OK);
  ASSERT_FALSE(guids.empty());
  IDirectSound8* ds = nullptr;
  ASSERT_EQ(DirectSoundCreate8(&guids.front(), &ds, nullptr), DS_OK);
  EXPECT_EQ(dsound::CurrentOutputName(), "sdl");
  EXPECT_EQ(ds->Release(), 0u);
  EXPECT_EQ(dsound::CurrentOutputName(), "");
}

// Sets environment variables for a scope and restores them afterwards.
struct EnvironmentScope {
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  explicit EnvironmentScope(const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~EnvironmentScope() {
    for (const auto& [name, value] : saved) value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }
};

// Without a sound device (here SDL's ALSA driver asks for a device that does
// not exist) the mix goes to the null output with one line on standard
// error, though the output opens again when the primary buffer takes its
// format, and ALSA's own lines stay off standard error.
TEST(Outputs, WithoutASoundDeviceOneLineSaysSoAndAlsaStaysQuiet) {
  std::string errors;
  {
    EnvironmentScope environment({{"SDL_AUDIODRIVER", "alsa"}, {"AUDIODEV", "qsb_no_such_device"}});
    OutputScope scope({dsound::OutputChoice::Sdl, ""});
    testing::internal::CaptureStderr();
    {
      Player player;
      EXPECT_EQ(dsound::CurrentOutputName(), "null");
      ASSERT_EQ(WaitForSingleObject(player.lap, kBoundedWait), WAIT_OBJECT_0);
    }
    errors = testing::internal::GetCapturedStderr();
  }
  size_t lines = 0;
  for (size_t at = errors.find("dsound: no SDL audio device ("); at != std::string::npos;
       at = errors.find("dsound: no SDL audio device (", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << errors;
  EXPECT_EQ(errors.find("ALSA lib"), std::string::npos) << errors;
}

TEST(Outputs, ChoiceFromTheEnvironment) {
  struct Case {
    const char* value;
    dsound::OutputChoice::Kind kind;
    const char* path;
  };
  const Case cases[] = {
      {"", dsound::OutputChoice::Sdl, ""},      {"sdl", dsound::OutputChoice::Sdl, ""},
      {"null", dsound::OutputChoice::Null, ""}, {"wav:/tmp/mix.wav", dsound::OutputChoice::Wav, "/tmp/mix.wav"},
      {"wav:", dsound::OutputChoice::Sdl, ""},  {"speakers", dsound::OutputChoice::Sdl, ""},
  };
  const char* saved = std::getenv("QSB_AUDIO");
  const std::string keep = saved ? saved : "";
  for (const Case& c : cases) {
    setenv("QSB_AUDIO", c.value, 1);
    const dsound::OutputChoice choice = dsound::OutputFromEnvironment();
    EXPECT_EQ(choice.kind, c.kind) << c.value;
    EXPECT_EQ(choice.path, c.path) << c.value;
  }
  if (saved)
    setenv("QSB_AUDIO", keep.c_str(), 1);
  else
    unsetenv("QSB_AUDIO");
}

// Built with QSB_TSAN this is the data-race check of the mixer: it mixes on
// its own thread while three threads lock, play, stop and set volumes.
TEST(Threads, MixerRunsWhileThreadsChangeBuffers) {
  OutputScope scope({dsound::OutputChoice::Null, ""});
  Player player;
  IDirectSoundBuffer* buffers[3] = {};
  for (IDirectSoundBuffer*& b : buffers) ASSERT_EQ(player.ds->DuplicateSoundBuffer(player.tone, &b), DS_OK);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      IDirectSoundBuffer* b = buffers[t];
      for (int i = 0; i < 300; ++i) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0;
        DWORD n2 = 0;
        if (FAILED(b->Lock(0, 64, &p1, &n1, &p2, &n2, DSBLOCK_FROMWRITECURSOR)) || FAILED(b->Unlock(p1, n1, p2, n2)) ||
            FAILED(b->Play(0, 0, (i & 1) ? DSBPLAY_LOOPING : 0)) ||
            FAILED(player.tone->SetCurrentPosition(static_cast<DWORD>(i * 2))) || FAILED(b->Stop()))
          ++failures;
        DWORD play = 0;
        if (FAILED(b->GetCurrentPosition(&play, nullptr))) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  ASSERT_EQ(WaitForSingleObject(player.lap, kBoundedWait), WAIT_OBJECT_0);  // still mixing
  for (IDirectSoundBuffer* b : buffers) b->Release();
}

}  // namespace
