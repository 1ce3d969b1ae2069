// The music player: binding the streaming library by ordinal, the worker
// that turns requests into stream calls (cross-fades, waiting plays, the
// close while it is busy) and the music player's new tracks, kept or not,
// on the fake library, and track 2 through the real library on the manual
// clock.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "core/tests/TestFiles.h"
#include "platform/dsound/tests/DSoundTestSupport.h"
#include "sndstr/tests/SndStrTestSupport.h"
#include "sound/BgmPlayer.h"
#include "sound/tests/FakeLibrary.h"

namespace {

using soundtest::FakeLibrary;

// The process's threads (the streaming library's and the worker's among
// them).
int ThreadCount() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) n += entry->d_name[0] != '.' ? 1 : 0;
    closedir(dir);
  }
  return n;
}

// Whether the thread count comes down to `count` (a thread whose handle
// was signalled may take a moment to leave the process's list).
bool ThreadsEndTo(int count) {
  for (int i = 0; i < 2000; ++i) {
    if (ThreadCount() <= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Polls `done` until it holds (bounded): for states of the player, which
// its worker changes without telling the fake library.
template <typename F>
bool Eventually(F done) {
  for (int i = 0; i < 10000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

const SndStrOpenParams kDefaults{sizeof(SndStrOpenParams), 0, 0};

TEST(SndStrPlayer, BindsEveryOrdinalAndOwnsItsStreamObject) {
  FakeLibrary fake;
  dsound_test::Rig rig;
  CSndStrPlayer player;
  ASSERT_TRUE(player.Load("FakeSndStr.dll"));
  EXPECT_TRUE(player.Load("FakeSndStr.dll"));  // loaded already: at once
  EXPECT_EQ(player.GetVersion(), 0x102u);
  for (int ordinal = 1; ordinal <= 24; ++ordinal) EXPECT_TRUE(player.HasEntry(ordinal)) << ordinal;
  // The stream object is zeroed before it is opened (the fake refuses a
  // block with anything in its first word).
  ASSERT_EQ(player.Create(rig.ds, &kDefaults), S_OK);
  EXPECT_EQ(player.Create(rig.ds, &kDefaults), 1);
  EXPECT_EQ(player.SetEventMask(0, 0x10), 0x13u);
  EXPECT_EQ(player.SetMasterVolume(0.5f), S_OK);
  float master = 0;
  EXPECT_EQ(player.GetMasterVolume(&master), S_OK);
  EXPECT_FLOAT_EQ(master, 0.5f);
  EXPECT_EQ(player.Destroy(), S_OK);
  EXPECT_EQ(fake.Log(), (std::vector<std::string>{"open #0 size=12", "mask #0 0x13", "master #0 0.50", "close #0"}));
  EXPECT_TRUE(player.Unload());
  EXPECT_FALSE(player.IsLoaded());
}

TEST(SndStrPlayer, CallsWithoutLibraryOrStreamAnswerTheirDefaults) {
  FakeLibrary fake;
  dsound_test::Rig rig;
  CSndStrPlayer player;
  EXPECT_EQ(player.Create(rig.ds, &kDefaults), CO_E_NOTINITIALIZED);
  EXPECT_EQ(player.Probe(nullptr, nullptr, 0, 0), CO_E_NOTINITIALIZED);
  ASSERT_TRUE(player.Load("FakeSndStr.dll"));
  EXPECT_EQ(player.Create(nullptr, &kDefaults), E_INVALIDARG);
  int fill = 7, progress = 7;
  EXPECT_EQ(player.GetStatus(&fill, &progress), 0u);
  EXPECT_EQ(fill, 0);
  EXPECT_EQ(progress, 0);
  EXPECT_TRUE(player.WaitIdle(TRUE));
  EXPECT_EQ(player.SetEventMask(0, 0x10), 0u);
  player.SetOptions(0, DSBCAPS_GLOBALFOCUS);
  float f = 0;
  int i = 0;
  BOOL b = 0;
  const HRESULT results[] = {player.Play("x.bin", 0, 0, 0, 0, 1.0f, 0, 0.0f),
                             player.Stop(0),
                             player.Pause(TRUE),
                             player.SetVolume(1.0f, 0),
                             player.GetVolume(&f),
                             player.SetPitch(0.0f, 0),
                             player.GetPitch(&f),
                             player.SetLoopCount(1),
                             player.GetLoopCount(&i),
                             player.GetInfo(nullptr, nullptr),
                             player.SetCallback(nullptr, nullptr),
                             player.SetMute(TRUE),
                             player.GetMute(&b),
                             player.SetMasterVolume(1.0f),
                             player.GetMasterVolume(&f)};
  for (HRESULT hr : results) EXPECT_EQ(hr, CO_E_NOTINITIALIZED);
  EXPECT_EQ(player.Probe(nullptr, nullptr, 0, 0), S_OK);
  EXPECT_TRUE(fake.Log().empty());
  CSndStrPlayer missing;
  EXPECT_FALSE(missing.Load("NoSuchLibrary.dll"));
  EXPECT_FALSE(missing.IsLoaded());
}

TEST(SndStrPlayer, AnOldLibraryBindsTheFirstNineteenOrdinalsOnly) {
  FakeLibrary fake(0x100, "FakeSndStrShort.dll");
  dsound_test::Rig rig;
  CSndStrPlayer player;
  ASSERT_TRUE(player.Load("FakeSndStrShort.dll"));
  for (int ordinal = 1; ordinal <= 24; ++ordinal) EXPECT_EQ(player.HasEntry(ordinal), ordinal <= 19) << ordinal;
  ASSERT_EQ(player.Create(rig.ds, &kDefaults), S_OK);
  EXPECT_EQ(player.SetEventMask(0, 0x10), 0u);
  EXPECT_EQ(player.SetMute(TRUE), E_NOINTERFACE);
  BOOL mute = 0;
  EXPECT_EQ(player.GetMute(&mute), E_NOINTERFACE);
  EXPECT_EQ(player.SetMasterVolume(1.0f), E_NOINTERFACE);
  player.Destroy();
  player.Unload();
  // The streaming player starts on it: no event mask to set.
  CSndStrPlayerEx ex;
  ex.SetLibraryName("FakeSndStrShort.dll");
  EXPECT_EQ(ex.Start(rig.ds, &kDefaults, DSBCAPS_GLOBALFOCUS), S_OK);
  EXPECT_EQ(ex.Close(), S_OK);
  EXPECT_TRUE(fake.Entries("mask").empty());

  // The same library claiming a newer version misses ordinals 20 to 24:
  // it is not bound at all.
  fake.control->Reset(0x102);
  EXPECT_FALSE(player.Load("FakeSndStrShort.dll"));
  EXPECT_FALSE(player.IsLoaded());
  EXPECT_EQ(ex.Start(rig.ds, &kDefaults, 0), E_FAIL);
  EXPECT_FALSE(ex.IsStarted());
}

struct ExRig {
  FakeLibrary fake;
  dsound_test::Rig rig;
  CSndStrPlayerEx player;
  FakeSndStrControl& c = *fake.control;

  ExRig() {
    player.SetLibraryName("FakeSndStr.dll");
    EXPECT_EQ(player.Start(rig.ds, &kDefaults, DSBCAPS_GLOBALFOCUS), S_OK);
  }
  HRESULT Play(const char* path, DWORD fadeInMs = 0, int loops = -1) {
    return player.Play(path, 0, 0, 0, loops, 1.0f, fadeInMs, 0.0f);
  }
};

TEST(SndStrPlayerEx, RequestsBeforeStartAndBadSourcesAreRefused) {
  FakeLibrary fake;
  CSndStrPlayerEx idle;
  EXPECT_EQ(idle.Play("a.bin", 0, 0, 0, 0, 1.0f, 0, 0.0f), 1);
  EXPECT_EQ(idle.Stop(0), 1);
  EXPECT_EQ(idle.SetVolume(0.5f, 0), 1);
  EXPECT_EQ(idle.SetMute(TRUE), 1);

  ExRig r;
  const std::string longest(259, 'a');
  const std::string tooLong(260, 'a');
  EXPECT_EQ(r.player.Play(tooLong.c_str(), 0, 0, 0, 0, 1.0f, 0, 0.0f), E_INVALIDARG);
  EXPECT_EQ(r.player.Play(nullptr, 0, 0, 0, 0, 1.0f, 0, 0.0f), E_INVALIDARG);
  EXPECT_EQ(r.player.Play("a.bin", 0, 0, sndstr::kPlaySourceMask, 0, 1.0f, 0, 0.0f), E_INVALIDARG);
  EXPECT_EQ(r.player.Play(longest.c_str(), 0, 0, 0, 0, 1.0f, 0, 0.0f), S_OK);
  EXPECT_TRUE(r.c.WaitForLog("play #0 " + longest + " loops=0 volume=1.00 fade=0"));
}

TEST(SndStrPlayerEx, CrossFadeKeepsTheOldTrackUntilTheNewOneHasStarted) {
  ExRig r;
  ASSERT_EQ(r.Play("a.bin"), S_OK);
  ASSERT_TRUE(r.c.WaitForLog("play #0 a.bin loops=-1 volume=1.00 fade=0"));
  ASSERT_EQ(r.Play("b.bin", 800), S_OK);
  // The new track is queued paused on the other stream; the old one plays.
  ASSERT_TRUE(r.c.WaitForLog("play #1 b.bin loops=-1 volume=1.00 fade=800 paused"));
  EXPECT_EQ(r.player.GetState(), CSndStrPlayerEx::kCrossFadeArmed);
  EXPECT_EQ(r.c.CountPrefix("stop"), 0);
  EXPECT_EQ(r.player.GetCurrentStream(), 0);
  // Requests wait while the cross-fade is armed.
  ASSERT_EQ(r.player.SetLoopCount(3), S_OK);
  EXPECT_EQ(r.c.CountPrefix("loops"), 0);
  // Once it has started, the old track fades out over the fade-in time and
  // the new one is let go.
  r.c.StartQueued(1);
  ASSERT_TRUE(r.c.WaitForLog("stop #0 800"));
  ASSERT_TRUE(r.c.WaitForLog("resume #1"));
  ASSERT_TRUE(r.c.WaitForLog("loops #1 3"));
  EXPECT_EQ(r.player.GetCurrentStream(), 1);
  EXPECT_EQ(r.player.GetState(), CSndStrPlayerEx::kFadingOut);
  // The end of the new track's fade-in ends the fading state.
  r.c.EndFade(0);
  r.c.EndFade(1);
  ASSERT_TRUE(Eventually([&] { return r.player.GetState() == CSndStrPlayerEx::kPlaying; }));
  EXPECT_TRUE(r.player.IsPlaying());
}

TEST(SndStrPlayerEx, APlayDuringAFadeOutWaitsForItsEnd) {
  ExRig r;
  ASSERT_EQ(r.Play("a.bin"), S_OK);
  ASSERT_TRUE(r.c.WaitForLog("play #0 a.bin loops=-1 volume=1.00 fade=0"));
  ASSERT_EQ(r.player.Stop(1000), S_OK);
  ASSERT_TRUE(r.c.WaitForLog("stop #0 1000"));
  ASSERT_EQ(r.Play("b.bin"), S_OK);
  // Both streams are let go of any pause; the play waits.
  ASSERT_TRUE(r.c.WaitForLog("resume #1"));
  EXPECT_TRUE(r.c.Has("resume #0"));
  EXPECT_EQ(r.c.CountPrefix("play #0 b.bin"), 0);
  EXPECT_EQ(r.player.GetState(), CSndStrPlayerEx::kFadingOut);
  r.c.EndFade(0);
  ASSERT_TRUE(r.c.WaitForLog("play #0 b.bin loops=-1 volume=1.00 fade=0"));
  EXPECT_EQ(r.player.GetState(), CSndStrPlayerEx::kPlaying);
}

TEST(SndStrPlayerEx, APendingPlayTakesVolumeAndLoopChangesInPlace) {
  ExRig r;
  ASSERT_EQ(r.Play("a.bin"), S_OK);
  ASSERT_TRUE(r.c.WaitForLog("play #0 a.bin loops=-1 volume=1.00 fade=0"));
  ASSERT_EQ(r.player.Stop(1000), S_OK);
  ASSERT_TRUE(r.c.WaitForLog("stop #0 1000"));
  // The play waits for the fade-out; what follows changes it where it waits.
  ASSERT_EQ(r.player.Play("b.bin", 0, 0, 0, 0, -1.0f, 0, 0.0f), S_OK);
  ASSERT_TRUE(r.c.WaitForLog("resume #1"));
  ASSERT_EQ(r.player.SetVolume(0.25f, 0), S_OK);
  ASSERT_EQ(r.player.SetLoopCount(5), S_OK);
  EXPECT_EQ(r.c.CountPrefix("volume"), 0);
  EXPECT_EQ(r.c.CountPrefix("loops"), 0);
  r.c.EndFade(0);
  ASSERT_TRUE(r.c.WaitForLog("play #0 b.bin loops=5 volume=0.25 fade=0"));
}

TEST(SndStrPlayerEx, CloseWhileTheWorkerIsBusyReturns) {
  const int threadsBefore = ThreadCount();
  auto r = std::make_unique<ExRig>();
  {
    std::lock_guard lock(r->c.mutex);
    r->c.holdPlay = true;
  }
  ASSERT_EQ(r->Play("a.bin"), S_OK);
  ASSERT_TRUE(r->c.WaitUntil([&] { return r->c.inPlay; }));
  // The worker is inside the library with the lock held, and the stream's
  // start will wake it once more. Close must wait for it without a
  // deadlock.
  auto closing = std::async(std::launch::async, [&] { return r->player.Close(); });
  {
    std::lock_guard lock(r->c.mutex);
    r->c.holdPlay = false;
  }
  r->c.changed.notify_all();
  ASSERT_EQ(closing.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(closing.get(), S_OK);
  EXPECT_FALSE(r->player.IsStarted());
  EXPECT_TRUE(r->c.Has("close #0"));
  EXPECT_TRUE(r->c.Has("close #1"));
  r.reset();
  EXPECT_TRUE(ThreadsEndTo(threadsBefore));
}

struct BgmRig {
  FakeLibrary fake;
  dsound_test::Rig rig;
  CBgmPlayer bgm;
  FakeSndStrControl& c = *fake.control;
  BgmRig() {
    bgm.SetDataFolder("/data");
    bgm.SetLibraryName("FakeSndStr.dll");
    EXPECT_EQ(bgm.Open(rig.ds, DSBCAPS_GLOBALFOCUS), S_OK);
  }
};

TEST(BgmPlayer, OpensWithFullStreamVolumeAndSendsHalfOfLaterVolumes) {
  BgmRig r;
  EXPECT_TRUE(r.c.Has("master #0 1.00"));
  EXPECT_TRUE(r.c.Has("master #1 1.00"));
  EXPECT_TRUE(r.bgm.IsEnabled());
  EXPECT_FLOAT_EQ(r.bgm.SetVolume(0.6f), 1.0f);
  EXPECT_TRUE(r.c.Has("master #0 0.30"));
  EXPECT_TRUE(r.c.Has("master #1 0.30"));
  EXPECT_FLOAT_EQ(r.bgm.GetMasterVolume(), 0.6f);
}

TEST(BgmPlayer, TracksWithoutNameOrOutsideTheTableAreRefused) {
  BgmRig r;
  EXPECT_EQ(r.bgm.TrackPath(2), "/data/s0000002.bin");
  EXPECT_FALSE(r.bgm.PlayTrack(1, 1.0f, 0, TRUE));
  EXPECT_FALSE(r.bgm.PlayTrack(0, 1.0f, 0, TRUE));
  EXPECT_FALSE(r.bgm.Play(3, TRUE, 1.0f, 0, FALSE));
  EXPECT_FALSE(r.bgm.Play(-1, TRUE, 1.0f, 0, FALSE));
  EXPECT_FALSE(r.bgm.Play(0x7FFFFFFF, TRUE, 1.0f, 0, FALSE));
  EXPECT_TRUE(r.bgm.Play(2, TRUE, 1.0f, 0, FALSE));
  ASSERT_TRUE(r.c.WaitForLog("play #0 s0000002.bin loops=-1 volume=1.00 fade=0"));
  EXPECT_EQ(r.c.CountPrefix("play"), 1);
}

TEST(BgmPlayer, EnableDisableEnableRestartsTheTrack) {
  BgmRig r;
  ASSERT_TRUE(r.bgm.Play(2, TRUE, 1.0f, 0, FALSE));
  ASSERT_TRUE(r.c.WaitForLog("play #0 s0000002.bin loops=-1 volume=1.00 fade=0"));
  // The same track again goes on; a new volume fades over 2000 ms.
  ASSERT_TRUE(r.bgm.Play(2, TRUE, 1.0f, 0, FALSE));
  ASSERT_TRUE(r.bgm.Play(2, TRUE, 0.5f, 0, FALSE));
  ASSERT_TRUE(r.c.WaitForLog("volume #0 0.50 2000"));
  EXPECT_EQ(r.c.CountPrefix("play"), 1);
  // Enabling while on changes nothing.
  r.bgm.Enable(TRUE);
  // Disabling fades out over 1500 ms and keeps the track.
  r.bgm.Enable(FALSE);
  ASSERT_TRUE(r.c.WaitForLog("stop #0 1500"));
  EXPECT_FALSE(r.bgm.IsEnabled());
  EXPECT_EQ(r.bgm.GetTrack(), 2);
  // While off, plays are remembered only.
  EXPECT_TRUE(r.bgm.Play(2, TRUE, 0.5f, 0, FALSE));
  r.c.EndFade(0);
  ASSERT_TRUE(Eventually([&] { return r.bgm.GetState() == CSndStrPlayerEx::kIdle; }));
  EXPECT_EQ(r.c.CountPrefix("play"), 1);
  // Enabling again restarts it from the start with its volume, no fade-in.
  r.bgm.Enable(TRUE);
  ASSERT_TRUE(r.c.WaitForLog("play #0 s0000002.bin loops=-1 volume=0.50 fade=0"));
  EXPECT_EQ(r.c.CountPrefix("play"), 2);
  // Track 0 stops with a fade and forgets the track.
  EXPECT_TRUE(r.bgm.Play(0, TRUE, 1.0f, 0, FALSE));
  ASSERT_TRUE(r.c.WaitForCount("stop #0 1500", 2));
  EXPECT_EQ(r.bgm.GetTrack(), 0);
}

// A new track while music plays: with `keep` and a fade-in the old music
// goes on until the new track has started and then cross-fades with it;
// without either the old music first fades out over 1500 ms and the new
// track starts once that has ended.
TEST(BgmPlayer, ANewTrackKeptWithAFadeInCrossFadesElseWaitsForTheFadeOut) {
  const struct {
    BOOL keep;
    DWORD fade;
    bool crossFade;
  } cases[] = {{TRUE, 800, true}, {TRUE, 0, false}, {FALSE, 800, false}, {FALSE, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keep * 10000 + c.fade);
    BgmRig r;
    // Music without a track of the table (the current track is none).
    ASSERT_EQ(static_cast<CSndStrPlayerEx&>(r.bgm).Play("/data/a.bin", 0, 0, 0, -1, 1.0f, 0, 0.0f), S_OK);
    ASSERT_TRUE(r.c.WaitForLog("play #0 a.bin loops=-1 volume=1.00 fade=0"));
    ASSERT_TRUE(r.bgm.Play(2, TRUE, 1.0f, c.fade, c.keep));
    EXPECT_EQ(r.bgm.GetTrack(), 2);
    const std::string fade = std::to_string(c.fade);
    if (c.crossFade) {
      ASSERT_TRUE(r.c.WaitForLog("play #1 s0000002.bin loops=-1 volume=1.00 fade=800 paused"));
      EXPECT_EQ(r.c.CountPrefix("stop"), 0);
      r.c.StartQueued(1);
      ASSERT_TRUE(r.c.WaitForLog("stop #0 800"));
    } else {
      ASSERT_TRUE(r.c.WaitForLog("stop #0 1500"));
      // The play waits for the fade-out (both streams let go of a pause).
      ASSERT_TRUE(r.c.WaitForLog("resume #1"));
      EXPECT_EQ(r.c.CountPrefix("play"), 1);
      r.c.EndFade(0);
      ASSERT_TRUE(r.c.WaitForLog("play #0 s0000002.bin loops=-1 volume=1.00 fade=" + fade));
    }
  }
}

TEST(BgmPlayer, Track2PlaysCrossFadesAndStopsThroughTheRealLibrary) {
  const int threadsBefore = ThreadCount();
  const coretest::TempDir temp;
  {
    const sndstrtest::Fixture& f = sndstrtest::StereoFixture();
    std::ofstream(std::filesystem::path(temp.Dir()) / "s0000002.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(f.container.data()), static_cast<std::streamsize>(f.container.size()));
  }
  {
    dsound_test::Rig rig;
    CBgmPlayer bgm;
    bgm.SetDataFolder(temp.Dir());
    ASSERT_EQ(bgm.Open(rig.ds, DSBCAPS_GLOBALFOCUS), S_OK);
    ASSERT_TRUE(bgm.Play(2, TRUE, 1.0f, 0, FALSE));
    // The player's worker and the library's decoder run on their own
    // threads: each step of the sound clock gives them a moment to answer,
    // so a loaded machine that starves them does not end the wait early.
    auto advanceUntil = [&](auto done) {
      for (int i = 0; i < 5000 && !done(); ++i) {
        rig.clock.Advance(20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return done();
    };
    ASSERT_TRUE(advanceUntil([&] { return bgm.IsPlaying(); }));
    // Playing once its ring holds enough to start.
    ASSERT_TRUE(advanceUntil([&] {
      return !(bgm.GetStream(bgm.GetCurrentStream()).GetStatus(nullptr, nullptr) & sndstr::kStatusNotStarted);
    }));
    rig.clock.TakeCaptured();
    for (int i = 0; i < 25; ++i) rig.clock.Advance(20);
    // Half of full volume reaches the mix (the stream's master is 1.0 after
    // Open; the player then halves later volumes).
    EXPECT_GT(dsound_test::Peak(dsound_test::Samples16(rig.clock.TakeCaptured())), 1000);
    // The track again with a fade-in while it plays: a cross-fade through
    // the other stream.
    const std::string path = bgm.TrackPath(2);
    ASSERT_EQ(static_cast<CSndStrPlayerEx&>(bgm).Play(path.c_str(), 0, 0, 0, -1, 1.0f, 300, 0.0f), S_OK);
    ASSERT_TRUE(advanceUntil([&] { return bgm.GetCurrentStream() == 1; }));
    ASSERT_TRUE(advanceUntil([&] { return bgm.GetState() == CSndStrPlayerEx::kPlaying; }));
    EXPECT_TRUE(bgm.IsPlaying());
    bgm.Stop(200);
    ASSERT_TRUE(advanceUntil([&] { return !bgm.IsPlaying(); }));
    EXPECT_EQ(bgm.Close(), S_OK);
  }
  EXPECT_TRUE(ThreadsEndTo(threadsBefore));
}

// Standard error goes to a file of the test's while it lives, so that a
// line written by another thread can be waited for.
class StderrToFile {
 public:
  explicit StderrToFile(const std::string& path) : m_path(path) {
    std::fflush(stderr);
    m_saved = dup(2);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 2);
      close(fd);
    }
  }
  ~StderrToFile() {
    std::fflush(stderr);
    if (m_saved >= 0) {
      dup2(m_saved, 2);
      close(m_saved);
    }
  }
  std::string Text() const {
    std::fflush(stderr);
    std::ifstream in(m_path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string m_path;
  int m_saved = -1;
};

// A track file cut short (its header declares more music than it holds) is
// not played as a shorter music that loops early: the library refuses it,
// and the player names the file once with what its header declares and
// what it holds, and goes on without music. The whole file plays.
TEST(BgmPlayer, ATrackCutShortIsNamedWithItsDeclaredAndHeldSizesAndNotPlayed) {
  const std::vector<uint8_t>& whole = sndstrtest::StereoFixture().container;
  const uint32_t declared = uint32_t(whole.size()) - sndstr::kContainerHeaderBytes;
  struct Case {
    const char* what;
    size_t size;
  };
  const Case cases[] = {
      {"cut at half", 32 + declared / 2}, {"one byte short", whole.size() - 1}, {"whole", whole.size()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const coretest::TempDir temp;
    std::ofstream(std::filesystem::path(temp.Dir()) / "s0000002.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(c.size));
    const bool cut = c.size < whole.size();
    const std::string line = "s0000002.bin: the music could not be played from this file: its header declares " +
                             std::to_string(declared) + " bytes of music, the file holds " +
                             std::to_string(c.size - 32) + "; the program goes on without it (" +
                             std::to_string(c.size) + " bytes)\n";
    std::string errors;
    {
      const StderrToFile redirect(temp.Path("errors.txt"));
      dsound_test::Rig rig;
      CBgmPlayer bgm;
      bgm.SetDataFolder(temp.Dir());
      ASSERT_EQ(bgm.Open(rig.ds, DSBCAPS_GLOBALFOCUS), S_OK);
      ASSERT_TRUE(bgm.Play(2, TRUE, 1.0f, 0, FALSE));
      // The worker and the library's threads answer as the sound clock
      // steps: a cut file is named as soon as the library has failed its
      // play (nothing else calls the player here), a whole one starts
      // playing. A stream the worker has not handed the play to yet reports
      // no status bits at all, so "started" is playing and no longer
      // waiting for its first block, not merely "not waiting".
      bool done = false;
      for (int i = 0; i < 5000 && !done; ++i) {
        rig.clock.Advance(20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const DWORD status = bgm.GetStream(bgm.GetCurrentStream()).GetStatus(nullptr, nullptr);
        done = cut ? redirect.Text().find(line) != std::string::npos
                   : (status & (sndstr::kStatusPlaying | sndstr::kStatusNotStarted)) == sndstr::kStatusPlaying;
      }
      EXPECT_TRUE(done);
      EXPECT_EQ(bgm.IsPlaying() != FALSE, !cut);
      EXPECT_EQ(bgm.Close(), S_OK);
      errors = redirect.Text();
    }
    if (cut) {
      const size_t at = errors.find(line);
      EXPECT_NE(at, std::string::npos) << errors;
      EXPECT_EQ(errors.find(line, at + 1), std::string::npos) << "named once: " << errors;
    } else {
      EXPECT_EQ(errors.find("s0000002.bin"), std::string::npos) << errors;
    }
  }
}

}  // namespace
