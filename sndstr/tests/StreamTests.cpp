/*
 * Drives the stream library only through its exported ordinals: the library is loaded once by
 * name, and each function is called through a pointer cast to its type. Each test builds a Stream
 * fixture. This is a zeroed, 8-byte-aligned block of the size the library reports, opened on a
 * test device whose clock the test advances by hand, with a callback that records every
 * notification. Tests issue commands, then use the idle wait and clock steps to let the stream's
 * control thread act before they check status, volume, info records and notifications. The
 * notification gate lets a test hold the control thread inside the callback, so that later
 * commands queue up behind it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/dsound/tests/DSoundTestSupport.h"
#include "platform/win32/tests/TempFolder.h"
#include "sndstr/SndStrLibrary.h"
#include "sndstr/tests/SndStrTestSupport.h"

namespace {

using namespace sndstr;

// The library loaded by name, its functions found by ordinal.
struct Library {
  HMODULE module = nullptr;
  // Indexed by ordinal, so slot 0 stays null and slots 1 to 24 hold the exports; the loop stops at
  // once if the load failed, leaving every slot null.
  FARPROC procs[25] = {};
  Library() {
    module = LoadLibraryA("VSndStr.dll");
    for (int n = 1; n <= 24 && module != nullptr; ++n) procs[n] = GetProcAddress(module, MAKEINTRESOURCEA(n));
  }
  template <typename F>
  F Get(int n) const {
    // Nothing checks the type here: the caller's function type must match the export at that
    // ordinal, or the call is undefined.
    return reinterpret_cast<F>(procs[n]);
  }
};

const Library& Lib() {
  // Loaded on first use and never freed, so every test in the executable shares one instance of
  // the library and its state.
  static const Library library;
  return library;
}

SndStrFormat Format(DWORD size) {
  // Only the size field is set; the probe reads it to decide whether the record is large enough to
  // fill.
  SndStrFormat f{};
  f.size = size;
  return f;
}

// Fetches the export at ordinal n as function type `type`; each use goes through Lib(), which
// loads the library on the first call.
#define SND(n, type) Lib().Get<type>(n)

TEST(StreamLibrary, LoadsByNameAndExportsByOrdinalOnly) {
  ASSERT_NE(Lib().module, nullptr);
  for (int n = 1; n <= 24; ++n) EXPECT_NE(Lib().procs[n], nullptr) << n;
  // Ordinal 25 and the plain export name must both be missing: the library exposes its functions
  // by ordinal only.
  EXPECT_EQ(GetProcAddress(Lib().module, MAKEINTRESOURCEA(25)), nullptr);
  EXPECT_EQ(GetProcAddress(Lib().module, "SndStrOpen"), nullptr);
  EXPECT_EQ(SND(1, GetVersionFn)(), 0x102u);
  // Every stream block in these tests is sized from this value.
  EXPECT_GT(SND(2, GetStreamSizeFn)(), 64u);
}

// Notifications the callback received, each call's bits in order.
struct Notifications {
  std::mutex mutex;
  std::condition_variable changed;
  // Every notification in arrival order, guarded by mutex; WaitFor scans all of it, so a bit seen
  // once stays seen.
  std::vector<DWORD> calls;
  // While armed, the callback waits for Open() (it holds the control
  // thread so that commands queue up behind it).
  bool gateArmed = false;
  bool gateOpen = false;
  bool gateReached = false;
  std::function<void()> inCallback;

  static void CALLBACK Callback(LPVOID user, DWORD bits) {
    auto* self = static_cast<Notifications*>(user);
    // Runs outside the mutex, so a hook that calls into the library never does so while holding
    // this lock.
    if (self->inCallback) self->inCallback();
    std::unique_lock lock(self->mutex);
    self->calls.push_back(bits);
    // Only the first call after arming is held: gateArmed is cleared once the gate is released, so
    // later notifications pass straight through.
    if (self->gateArmed) {
      self->gateReached = true;
      self->changed.notify_all();
      // Bounded at 5 s, so a test that never opens the gate still lets the control thread go on.
      self->changed.wait_for(lock, std::chrono::seconds(5), [self] { return self->gateOpen; });
      self->gateArmed = false;
    }
    // Wakes WaitFor after every recorded call, armed or not.
    self->changed.notify_all();
  }
  void WaitGateReached() {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(5), [this] { return gateReached; });
  }
  void OpenGate() {
    std::lock_guard lock(mutex);
    gateOpen = true;
    changed.notify_all();
  }
  // Waits (bounded) until some call carried all of `bits`.
  bool WaitFor(DWORD bits) {
    std::unique_lock lock(mutex);
    // A call counts only if it carried every requested bit at once. For example,
    // WaitFor(kNotifyStopped | kNotifyFadeDone) needs one call with both bits, not two calls with
    // one bit each. It gives up and returns false after 5 s.
    return changed.wait_for(lock, std::chrono::seconds(5), [&] {
      for (DWORD c : calls)
        if ((c & bits) == bits) return true;
      return false;
    });
  }
  // The union of all bits ever received, used to show that a bit never arrived.
  DWORD All() {
    std::lock_guard lock(mutex);
    DWORD all = 0;
    for (DWORD c : calls) all |= c;
    return all;
  }
};

// An open stream on a device on the manual clock.
struct Stream {
  dsound_test::Rig rig;
  // 64-bit elements give the stream block 8-byte alignment; its length is the library's size
  // rounded up to whole words.
  std::vector<uint64_t> block;
  Notifications notes;
  // The fixture container: 132300 frames at 44100 Hz, three seconds, with a loop start at frame
  // 22050, as PlayStartsAndTheEndOfTheMusicStops checks.
  const std::vector<uint8_t>& music = sndstrtest::StereoFixture().container;

  Stream() : block((SND(2, GetStreamSizeFn)() + 7) / 8, 0) {
    // Clears device faults left over from an earlier test before opening.
    dsound::ResetFaults();
    EXPECT_EQ(SND(3, OpenFn)(Ptr(), rig.ds, nullptr), S_OK);
    // Enables the notification bits the tests wait for; InfoRecordsAndMasterVolume later reads
    // back 0x7F as the previous mask.
    SND(20, SetEventMaskFn)(Ptr(), 0, 0x7F);
    SND(7, SetCallbackFn)(Ptr(), &Notifications::Callback, &notes);
  }
  ~Stream() {
    // Called even if the open failed; on a block that was never opened it returns
    // CO_E_NOTINITIALIZED.
    SND(4, CloseFn)(Ptr());
    dsound::ResetFaults();
  }
  void* Ptr() { return block.data(); }
  HRESULT Play(DWORD flags = kPlaySourceMemory, int loops = 0, float volume = 1.0f, DWORD fadeIn = 0) {
    // Always plays the fixture container from memory; the two zeros after the source are the
    // offset and the start position, as the path tests use them.
    return SND(9, PlayFn)(Ptr(), music.data(), 0, 0, flags, loops, volume, fadeIn, 0.0f);
  }
  void Idle() {
    // WaitIdle(TRUE) blocks until the control thread has run every queued command.
    EXPECT_TRUE(SND(8, WaitIdleFn)(Ptr(), TRUE));
    rig.clock.Settle();
  }
  DWORD Status() { return SND(5, GetStatusFn)(Ptr(), nullptr, nullptr); }
  float Volume() {
    // -2 is outside every valid volume, so a read that fails shows up as -2 rather than as a
    // plausible volume.
    float v = -2;
    SND(13, GetVolumeFn)(Ptr(), &v);
    return v;
  }
  // Advances the clock, then waits (bounded) until the control thread's
  // next pass shows `done`.
  bool AdvanceUntil(DWORD ms, const std::function<bool()>& done) {
    rig.clock.Advance(ms);
    // Polls up to 300 times at 10 ms, about three seconds, because the control thread reacts to
    // the clock on its own thread.
    for (int i = 0; i < 300; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
};

TEST(StreamLibrary, PlayStartsAndTheEndOfTheMusicStops) {
  Stream s;
  ASSERT_EQ(s.Play(), S_OK);
  EXPECT_EQ(s.Status() & kStatusPlaying, kStatusPlaying);
  s.Idle();
  // Once idle, the not-started bit is gone and only the playing bit is left.
  EXPECT_EQ(s.Status(), kStatusPlaying);
  EXPECT_TRUE(s.notes.WaitFor(kNotifyStarted));
  SndStrFormat format{};
  format.size = sizeof format;
  EXPECT_EQ(SND(18, GetInfoFn)(s.Ptr(), nullptr, &format), S_OK);
  // 132300 frames at 44100 Hz is three seconds of music.
  EXPECT_EQ(format.totalFrames, 132300u);
  EXPECT_EQ(format.loopStartFrame, 22050u);
  EXPECT_EQ(format.rate, 44100u);
  // Up to 200 steps of 20 ms, four seconds in all, covers the three seconds of music; the loop
  // ends as soon as status reads 0.
  for (int i = 0; i < 200 && s.Status() != 0; ++i) s.rig.clock.Advance(20);
  EXPECT_TRUE(s.notes.WaitFor(kNotifyStopped));
  s.Idle();
  EXPECT_EQ(s.Status(), 0u);
}

TEST(StreamLibrary, StartedPausedWaitsForTheResume) {
  Stream s;
  ASSERT_EQ(s.Play(kPlaySourceMemory | kPlayPaused, 0, 1.0f, 1000), S_OK);
  s.Idle();
  // A paused start already reports the fading bit for the 1000 ms fade-in it was given.
  EXPECT_EQ(s.Status(), kStatusPlaying | kStatusPaused | kStatusFading);
  EXPECT_TRUE(s.notes.WaitFor(kNotifyStarted | kNotifyPaused));
  // The fade-in does not run while paused.
  s.rig.clock.Advance(2000);
  SndStrStatus status{};
  status.size = sizeof status;
  SND(18, GetInfoFn)(s.Ptr(), &status, nullptr);
  // Two seconds of clock while paused play no frames.
  EXPECT_EQ(status.frames, 0u);
  EXPECT_EQ(SND(11, PauseFn)(s.Ptr(), FALSE), S_OK);
  s.Idle();
  EXPECT_TRUE(s.notes.WaitFor(kNotifyResumed));
  // 1100 ms covers the 1000 ms fade-in, after which the fading bit clears.
  EXPECT_TRUE(s.AdvanceUntil(1100, [&] { return s.Status() == kStatusPlaying; }));
  EXPECT_TRUE(s.notes.WaitFor(kNotifyFadeDone));
}

TEST(StreamLibrary, QueuedCommandsBehindABusyControlThread) {
  struct Case {
    const char* name;
    std::function<void(Stream&)> queue;  // while the control thread is held
    DWORD queued;                        // the status right after queuing
    DWORD status;
    float volume;
  };
  const Case cases[] = {
      {"a stop before the start is immediate, whatever the fade",
       [](Stream& s) {
         // Play and stop both queue behind the held callback, so the stop arrives before this play
         // has started and ends it at once despite its 5000 ms fade.
         s.Play();
         SND(10, StopFn)(s.Ptr(), 5000);
       },
       kStatusPlaying | kStatusNotStarted, 0, 1.0f},
      {"a new play drops queued pause and volume",
       [](Stream& s) {
         // A pause and a volume queued before a new play are dropped by it: the final status is
         // plain playing at full volume.
         SND(11, PauseFn)(s.Ptr(), TRUE);
         SND(12, SetVolumeFn)(s.Ptr(), 0.5f, 0);
         s.Play();
       },
       kStatusPlaying | kStatusNotStarted, kStatusPlaying, 1.0f},
      {"pause replaces resume",
       [](Stream& s) {
         // Of two queued pause commands, only the later one takes effect.
         SND(11, PauseFn)(s.Ptr(), FALSE);
         SND(11, PauseFn)(s.Ptr(), TRUE);
       },
       kStatusPlaying, kStatusPlaying | kStatusPaused, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream s;
    {
      std::lock_guard lock(s.notes.mutex);
      // Set under the mutex because the callback reads gateArmed under the same lock.
      s.notes.gateArmed = true;
    }
    ASSERT_EQ(s.Play(), S_OK);
    // The control thread is now held inside the first notification of this play, so every command
    // from here on queues.
    s.notes.WaitGateReached();
    c.queue(s);
    EXPECT_EQ(s.Status(), c.queued);
    // WaitIdle(FALSE) does not block: it returns FALSE because commands are still queued.
    EXPECT_EQ(SND(8, WaitIdleFn)(s.Ptr(), FALSE), FALSE);
    s.notes.OpenGate();
    s.Idle();
    EXPECT_EQ(s.Status(), c.status);
    EXPECT_FLOAT_EQ(s.Volume(), c.volume);
  }
}

TEST(StreamLibrary, VolumeOfMinusOneKeepsTheVolume) {
  Stream s;
  ASSERT_EQ(SND(12, SetVolumeFn)(s.Ptr(), 0.3f, 0), S_OK);
  s.Idle();
  // A volume of -1 leaves the 0.3 set earlier in place, while a real volume such as 0.6 replaces
  // it.
  ASSERT_EQ(s.Play(kPlaySourceMemory, 0, -1.0f), S_OK);
  s.Idle();
  EXPECT_FLOAT_EQ(s.Volume(), 0.3f);
  ASSERT_EQ(s.Play(kPlaySourceMemory, 0, 0.6f), S_OK);
  s.Idle();
  EXPECT_FLOAT_EQ(s.Volume(), 0.6f);
}

TEST(StreamLibrary, FadeOutToSilenceStops) {
  Stream s;
  // -1 loops plays for ever, so only the stop's fade can end it.
  ASSERT_EQ(s.Play(kPlaySourceMemory, -1), S_OK);
  s.Idle();
  ASSERT_EQ(SND(10, StopFn)(s.Ptr(), 300), S_OK);
  s.Idle();
  EXPECT_EQ(s.Status() & kStatusFading, kStatusFading);
  // 400 ms covers the 300 ms fade-out; status 0 means nothing plays.
  EXPECT_TRUE(s.AdvanceUntil(400, [&] { return s.Status() == 0; }));
  EXPECT_TRUE(s.notes.WaitFor(kNotifyStopped | kNotifyFadeDone));
}

TEST(StreamLibrary, PauseMidFadeResumesWithTheTimeLeft) {
  Stream s;
  ASSERT_EQ(s.Play(kPlaySourceMemory, -1), S_OK);
  s.Idle();
  ASSERT_EQ(SND(12, SetVolumeFn)(s.Ptr(), 0.0f, 1000), S_OK);
  s.Idle();
  // Halfway through a 1000 ms fade from 1.0 to 0.0, the volume should be near 0.5.
  EXPECT_TRUE(s.AdvanceUntil(500, [&] { return std::fabs(s.Volume() - 0.5f) < 0.01f; }));
  ASSERT_EQ(SND(11, PauseFn)(s.Ptr(), TRUE), S_OK);
  s.Idle();
  const float held = s.Volume();
  s.rig.clock.Advance(2000);
  EXPECT_FLOAT_EQ(s.Volume(), held);
  ASSERT_EQ(SND(11, PauseFn)(s.Ptr(), FALSE), S_OK);
  s.Idle();
  // Half of the time left (about 250 ms) brings the volume about halfway.
  EXPECT_TRUE(s.AdvanceUntil(250, [&] { return std::fabs(s.Volume() - held / 2) < 0.02f; }));
  // The rest of the time left, plus margin, reaches exactly 0.0, the fade's target.
  EXPECT_TRUE(s.AdvanceUntil(300, [&] { return s.Volume() == 0.0f; }));
}

TEST(StreamLibrary, InfoRecordsAndMasterVolume) {
  Stream s;
  ASSERT_EQ(s.Play(), S_OK);
  s.Idle();
  SndStrStatus status{};
  // Records one byte short of their full size are left untouched: both sentinels survive and the
  // size is not rewritten.
  status.size = sizeof status - 1;
  status.status = 0xABCD;
  SndStrFormat format{};
  format.size = sizeof format - 1;
  format.rate = 0xABCD;
  EXPECT_EQ(SND(18, GetInfoFn)(s.Ptr(), &status, &format), S_OK);
  EXPECT_EQ(status.status, 0xABCDu);
  EXPECT_EQ(format.rate, 0xABCDu);
  EXPECT_EQ(format.size, sizeof format - 1);
  // A size of 40 is accepted, stays 40, and the record is filled.
  status.size = 40;
  EXPECT_EQ(SND(18, GetInfoFn)(s.Ptr(), &status, nullptr), S_OK);
  EXPECT_EQ(status.size, 40u);
  EXPECT_EQ(status.status, kStatusPlaying);
  EXPECT_EQ(status.fill, 10000u);

  dsound::EnableCallLog(true);
  dsound::TakeCallLog();
  // Setting the master volume it already has returns S_FALSE (1) and makes no SetVolume call on
  // the device buffer.
  EXPECT_EQ(SND(23, SetMasterVolumeFn)(s.Ptr(), 1.0f), 1);
  bool touched = false;
  for (const auto& call : dsound::TakeCallLog()) touched |= call.call == "SetVolume";
  EXPECT_FALSE(touched);
  EXPECT_EQ(SND(23, SetMasterVolumeFn)(s.Ptr(), 0.5f), S_OK);
  // DirectSound volumes are in hundredths of a decibel, and 0.5 is 20·log10(0.5) ≈ -6.02 dB,
  // logged as -602.
  for (const auto& call : dsound::TakeCallLog()) touched |= call.call == "SetVolume" && call.arguments == "-602";
  EXPECT_TRUE(touched);
  dsound::EnableCallLog(false);
  float master = 0;
  EXPECT_EQ(SND(24, GetMasterVolumeFn)(s.Ptr(), &master), S_OK);
  EXPECT_FLOAT_EQ(master, 0.5f);
  EXPECT_EQ(SND(21, SetMuteFn)(s.Ptr(), TRUE), S_OK);
  BOOL mute = FALSE;
  EXPECT_EQ(SND(22, GetMuteFn)(s.Ptr(), &mute), S_OK);
  EXPECT_TRUE(mute);
  // Each call returns the buffer flags in force before it; the first call adds 0x20, so the second
  // call reads back both bits.
  EXPECT_EQ(SND(6, SetBufferFlagsFn)(s.Ptr(), 0, DSBCAPS_CTRLFREQUENCY), DWORD(DSBCAPS_LOCSOFTWARE));
  EXPECT_EQ(SND(6, SetBufferFlagsFn)(s.Ptr(), DSBCAPS_LOCSOFTWARE, 0), DWORD(DSBCAPS_LOCSOFTWARE | 0x20));
  // Returns the previous mask, the 0x7F set by the Stream constructor.
  EXPECT_EQ(SND(20, SetEventMaskFn)(s.Ptr(), 0x7F, 3), 0x7Fu);
  EXPECT_EQ(SND(16, SetLoopCountFn)(s.Ptr(), 3), S_OK);
  int loops = 0;
  EXPECT_EQ(SND(17, GetLoopCountFn)(s.Ptr(), &loops), S_OK);
  EXPECT_EQ(loops, 3);
  // Setting a loop count on a playing stream adds the loops-follow status bit.
  EXPECT_EQ(s.Status(), kStatusPlaying | kStatusLoopsFollow);
}

TEST(StreamLibrary, ArgumentChecks) {
  Stream s;
  // Path lengths of 259 and 260 characters bracket the accepted limit.
  const std::string longPath(260, 'a');
  const std::string okPath(259, 'a');
  const void* m = s.music.data();
  struct Case {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT expected;
  };
  const Case cases[] = {
      {"null source", [&] { return SND(9, PlayFn)(s.Ptr(), nullptr, 0, 0, 0, 0, 1, 0, 0); }, E_INVALIDARG},
      {"path of 260", [&] { return SND(9, PlayFn)(s.Ptr(), longPath.c_str(), 0, 0, 0, 0, 1, 0, 0); }, E_INVALIDARG},
      {"path of 259", [&] { return SND(9, PlayFn)(s.Ptr(), okPath.c_str(), 0, 0, 0, 0, 1, 0, 0); }, S_OK},
      {"kind 0x3000", [&] { return SND(9, PlayFn)(s.Ptr(), m, 0, 0, 0x3000, 0, 1, 0, 0); }, E_INVALIDARG},
      {"volume 1.5", [&] { return SND(9, PlayFn)(s.Ptr(), m, 0, 0, 0x2000, 0, 1.5f, 0, 0); }, E_INVALIDARG},
      {"volume -0.5", [&] { return SND(9, PlayFn)(s.Ptr(), m, 0, 0, 0x2000, 0, -0.5f, 0, 0); }, E_INVALIDARG},
      {"volume NaN", [&] { return SND(9, PlayFn)(s.Ptr(), m, 0, 0, 0x2000, 0, NAN, 0, 0); }, E_INVALIDARG},
      {"pitch 1.1", [&] { return SND(9, PlayFn)(s.Ptr(), m, 0, 0, 0x2000, 0, 1, 0, 1.1f); }, E_INVALIDARG},
      {"fade-in 40001", [&] { return SND(9, PlayFn)(s.Ptr(), m, 0, 0, 0x2000, 0, 1, 40001, 0); }, E_INVALIDARG},
      {"stop 40001", [&] { return SND(10, StopFn)(s.Ptr(), 40001); }, E_INVALIDARG},
      {"stop 40000", [&] { return SND(10, StopFn)(s.Ptr(), 40000); }, S_OK},
      {"volume fade 40001", [&] { return SND(12, SetVolumeFn)(s.Ptr(), 0.5f, 40001); }, E_INVALIDARG},
      {"volume 2", [&] { return SND(12, SetVolumeFn)(s.Ptr(), 2.0f, 0); }, E_INVALIDARG},
      {"pitch -1.5", [&] { return SND(14, SetPitchFn)(s.Ptr(), -1.5f, 0); }, E_INVALIDARG},
      {"pitch -1", [&] { return SND(14, SetPitchFn)(s.Ptr(), -1.0f, 0); }, S_OK},
      {"null volume out", [&] { return SND(13, GetVolumeFn)(s.Ptr(), nullptr); }, E_POINTER},
      {"null pitch out", [&] { return SND(15, GetPitchFn)(s.Ptr(), nullptr); }, E_POINTER},
      {"null loops out", [&] { return SND(17, GetLoopCountFn)(s.Ptr(), nullptr); }, E_POINTER},
      {"null mute out", [&] { return SND(22, GetMuteFn)(s.Ptr(), nullptr); }, E_POINTER},
      {"null master out", [&] { return SND(24, GetMasterVolumeFn)(s.Ptr(), nullptr); }, E_POINTER},
      {"master 1.1", [&] { return SND(23, SetMasterVolumeFn)(s.Ptr(), 1.1f); }, E_INVALIDARG},
      {"probe null record", [&] { return SND(19, ProbeFn)(nullptr, m, 0, 0x2000); }, E_INVALIDARG},
      {"probe null source",
       [&] {
         SndStrFormat f = Format(sizeof(SndStrFormat));
         return SND(19, ProbeFn)(&f, nullptr, 0, 0x2000);
       },
       E_INVALIDARG},
      {"probe kind 0x3000",
       [&] {
         SndStrFormat f = Format(sizeof(SndStrFormat));
         return SND(19, ProbeFn)(&f, m, 0, 0x3000);
       },
       E_INVALIDARG},
      {"probe small record",
       [&] {
         // A record too small for the probe fails with E_FAIL, not E_INVALIDARG.
         SndStrFormat f = Format(19);
         return SND(19, ProbeFn)(&f, m, 0, 0x2000);
       },
       E_FAIL},
      {"probe unreadable",
       [&] {
         SndStrFormat f = Format(sizeof(SndStrFormat));
         // A missing file gives E_FAIL, not an argument error.
         return SND(19, ProbeFn)(&f, "/nonexistent/x.bin", 0, 0);
       },
       E_FAIL},
      {"probe memory",
       [&] {
         SndStrFormat f = Format(sizeof(SndStrFormat));
         HRESULT hr = SND(19, ProbeFn)(&f, m, 0, 0x2000);
         // Counts as success only if the probe also filled in the fixture's 132300 frames and 2
         // channels.
         return hr == S_OK && f.totalFrames == 132300 && f.channels == 2 ? S_OK : E_FAIL;
       },
       S_OK},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
  // Waits out the plays queued above, some of which fail, before the fixture closes the stream.
  s.Idle();
}

TEST(StreamLibrary, ClosedAndZeroedBlocksAndFailedOpens) {
  dsound_test::Rig rig;
  // A zeroed block that was never opened must behave as a closed stream.
  std::vector<uint64_t> block((SND(2, GetStreamSizeFn)() + 7) / 8, 0);
  void* p = block.data();
  // After each failed open the block must still look unopened: calls fail with
  // CO_E_NOTINITIALIZED, status reads 0 and WaitIdle returns TRUE at once.
  auto check = [&] {
    EXPECT_EQ(SND(4, CloseFn)(p), CO_E_NOTINITIALIZED);
    EXPECT_EQ(SND(5, GetStatusFn)(p, nullptr, nullptr), 0u);
    EXPECT_EQ(SND(6, SetBufferFlagsFn)(p, 0, 0), DWORD(CO_E_NOTINITIALIZED));
    EXPECT_EQ(SND(8, WaitIdleFn)(p, TRUE), TRUE);
    EXPECT_EQ(SND(9, PlayFn)(p, "x", 0, 0, 0, 0, 1, 0, 0), CO_E_NOTINITIALIZED);
    EXPECT_EQ(SND(10, StopFn)(p, 0), CO_E_NOTINITIALIZED);
    EXPECT_EQ(SND(11, PauseFn)(p, TRUE), CO_E_NOTINITIALIZED);
    float f = 0;
    EXPECT_EQ(SND(13, GetVolumeFn)(p, &f), CO_E_NOTINITIALIZED);
    EXPECT_EQ(SND(21, SetMuteFn)(p, TRUE), CO_E_NOTINITIALIZED);
    EXPECT_EQ(SND(23, SetMasterVolumeFn)(p, 0.5f), CO_E_NOTINITIALIZED);
  };
  check();
  EXPECT_EQ(SND(3, OpenFn)(p, nullptr, nullptr), E_INVALIDARG);
  check();
  // A size field of 11 is refused.
  SndStrOpenParams params{11, 0, 0};
  EXPECT_EQ(SND(3, OpenFn)(p, rig.ds, &params), E_INVALIDARG);
  check();
  // Fails after its control thread started.
  params = {sizeof params, 0, 4};
  EXPECT_EQ(SND(3, OpenFn)(p, rig.ds, &params), E_INVALIDARG);
  check();
  // 131071 in the second field is refused, while 131072 with 5 in the third field opens.
  params = {sizeof params, 131071, 0};
  EXPECT_EQ(SND(3, OpenFn)(p, rig.ds, &params), E_INVALIDARG);
  check();
  params = {sizeof params, 131072, 5};
  EXPECT_EQ(SND(3, OpenFn)(p, rig.ds, &params), S_OK);
  // After a successful open and close, the block is back in the unopened state that check expects.
  EXPECT_EQ(SND(4, CloseFn)(p), S_OK);
  check();
}

TEST(StreamLibrary, CallbackCallingTheLibraryIsRefused) {
  Stream s;
  std::atomic<HRESULT> answer{S_OK};
  std::atomic<BOOL> idle{TRUE};
  // The hook runs on the control thread inside the callback; both calls are refused there
  // (E_UNEXPECTED and FALSE) rather than waiting on the very thread that runs them.
  s.notes.inCallback = [&] {
    answer = SND(10, StopFn)(s.Ptr(), 0);
    idle = SND(8, WaitIdleFn)(s.Ptr(), TRUE);
  };
  ASSERT_EQ(s.Play(), S_OK);
  s.Idle();
  EXPECT_TRUE(s.notes.WaitFor(kNotifyStarted));
  EXPECT_EQ(answer.load(), E_UNEXPECTED);
  EXPECT_EQ(idle.load(), FALSE);
  // Cleared so that later notifications, including those during Close, do not call into the
  // library.
  s.notes.inCallback = nullptr;
}

TEST(StreamLibrary, PlaysFromAPathAndAFileHandle) {
  win32test::TempFolder dir;
  const auto& music = sndstrtest::StereoFixture().container;
  // 64 filler bytes go before the container, so the plays below pass offset 64 to skip them.
  std::string bytes(64, 'x');
  bytes.append(music.begin(), music.end());
  dir.Write("s.bin", bytes);
  const std::string path = dir / "s.bin";
  Stream s;
  // 5000 in ten-thousandths is half the music: 132300 × 5000 / 10000 = 66150 frames.
  ASSERT_EQ(SND(9, PlayFn)(s.Ptr(), path.c_str(), 64, 5000, kPlayUnitTenThousandths, 0, 1, 0, 0), S_OK);
  s.Idle();
  EXPECT_EQ(s.Status(), kStatusPlaying);
  SndStrStatus status{};
  status.size = sizeof status;
  SND(18, GetInfoFn)(s.Ptr(), &status, nullptr);
  EXPECT_EQ(status.frames, 66150u);
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // 1000 ms at 44100 Hz starts at frame 44100.
  ASSERT_EQ(SND(9, PlayFn)(s.Ptr(), file, 64, 1000, kPlaySourceHandle | kPlayUnitMilliseconds, 0, 1, 0, 0), S_OK);
  s.Idle();
  EXPECT_EQ(s.Status(), kStatusPlaying);
  SND(18, GetInfoFn)(s.Ptr(), &status, nullptr);
  EXPECT_EQ(status.frames, 44100u);
  // A container that cannot be opened fails the play.
  ASSERT_EQ(SND(9, PlayFn)(s.Ptr(), file, 65, 0, kPlaySourceHandle, 0, 1, 0, 0), S_OK);
  s.Idle();
  EXPECT_EQ(s.Status(), kStatusFailed);
  EXPECT_TRUE(s.notes.WaitFor(kNotifyStopped));
  SND(10, StopFn)(s.Ptr(), 0);
  s.Idle();
  // The handle is closed only after the stream has been stopped and is idle.
  CloseHandle(file);
}

// A play that fails on a stream that plays nothing (a file cut short, one
// without a container, none at all) tells the callback that nothing plays,
// as a voice failing while it plays does: the caller learns of it at once.
TEST(StreamLibrary, AFailedPlayOfAnIdleStreamNotifiesTheStop) {
  win32test::TempFolder dir;
  const auto& music = sndstrtest::StereoFixture().container;
  // Half the container, its first 16 bytes, and a name never written give three sources that
  // cannot play.
  dir.Write("cut.bin", std::string(music.begin(), music.begin() + long(music.size() / 2)));
  dir.Write("short.bin", std::string(music.begin(), music.begin() + 16));
  for (const char* name : {"cut.bin", "short.bin", "missing.bin"}) {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    Stream s;
    ASSERT_EQ(SND(9, PlayFn)(s.Ptr(), path.c_str(), 0, 0, kPlaySourcePath, 0, 1, 0, 0), S_OK);
    s.Idle();
    EXPECT_EQ(s.Status(), kStatusFailed);
    EXPECT_TRUE(s.notes.WaitFor(kNotifyStopped));
    // A failed play never reports a start.
    EXPECT_EQ(s.notes.All() & kNotifyStarted, 0u);
  }
}

TEST(StreamLibrary, DeviceFailureWhilePlayingReportsAnError) {
  Stream s;
  ASSERT_EQ(s.Play(kPlaySourceMemory, -1), S_OK);
  s.Idle();
  dsound::Faults faults;
  // A failing GetCaps on the device makes the playing stream fail, which the polled clock step
  // must show within its bound.
  faults.failGetCaps = true;
  dsound::SetFaults(faults);
  EXPECT_TRUE(s.AdvanceUntil(300, [&] { return s.Status() == kStatusFailed; }));
  EXPECT_TRUE(s.notes.WaitFor(kNotifyStopped));
}

// Two caller threads issue commands while the stream plays (run under
// ThreadSanitizer in the sanitizer build).
TEST(StreamLibrary, CallersOnTwoThreads) {
  Stream s;
  ASSERT_EQ(s.Play(kPlaySourceMemory, -1), S_OK);
  std::atomic<bool> stop{false};
  // Each thread cycles through five commands; seeds 0 and 3 keep the two threads out of step.
  auto caller = [&](int seed) {
    for (int i = 0; i < 40; ++i) {
      switch ((i + seed) % 5) {
        case 0:
          s.Play(kPlaySourceMemory, -1, 0.8f, 100);
          break;
        case 1:
          SND(10, StopFn)(s.Ptr(), i % 2 ? 0 : 200);
          break;
        case 2:
          SND(11, PauseFn)(s.Ptr(), i % 3 == 0);
          break;
        case 3:
          SND(12, SetVolumeFn)(s.Ptr(), 0.5f, 100);
          break;
        default:
          SND(5, GetStatusFn)(s.Ptr(), nullptr, nullptr);
          s.Volume();
      }
    }
  };
  std::thread a(caller, 0), b(caller, 3);
  // Keeps the clock moving while the callers run; WaitIdle(FALSE) polls without blocking and ends
  // the loop once no command is queued.
  while (!stop) {
    s.rig.clock.Advance(20);
    if (SND(8, WaitIdleFn)(s.Ptr(), FALSE)) stop = true;
  }
  a.join();
  b.join();
  s.Idle();
  SND(10, StopFn)(s.Ptr(), 0);
  s.Idle();
  // Any of the racing commands may have left a failure, so the failed bit is the only one allowed
  // to remain.
  EXPECT_EQ(s.Status() & ~kStatusFailed, 0u);
}

}  // namespace
