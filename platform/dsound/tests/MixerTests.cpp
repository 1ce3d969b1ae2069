// The mixer on the manual clock: cursors, notifications, one-shot ends and
// what the captured mix holds.
#include <atomic>
#include <numeric>

#include "platform/dsound/tests/DSoundTestSupport.h"

namespace {

using namespace dsound_test;

bool Fired(HANDLE e) {
  return WaitForSingleObject(e, 0) == WAIT_OBJECT_0;
}

// A looping 44.1 kHz stereo buffer of eight 200 ms segments, with an event
// at the last byte of each segment, as a streaming voice sets it up.
TEST(ManualClock, SegmentNotificationsAndCursors) {
  Rig rig;
  constexpr DWORD kSegment = 35280;
  constexpr DWORD kBytes = 8 * kSegment;
  IDirectSoundBuffer8* b = rig.Make(DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY,
                                    kBytes, Pcm(44100, 2, 16));
  ASSERT_NE(b, nullptr);
  IDirectSoundNotify* notify = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
  HANDLE events[8];
  DSBPOSITIONNOTIFY positions[8];
  for (int i = 0; i < 8; ++i) {
    events[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    positions[i] = {kSegment * (i + 1) - 1, events[i]};
  }
  ASSERT_EQ(notify->SetNotificationPositions(8, positions), DS_OK);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

  struct Step {
    const char* what;
    DWORD ms;      // advance by milliseconds, or
    DWORD frames;  // by frames when ms is 0
    DWORD play;    // expected play cursor
    DWORD fired;   // bit i: segment i's event
    DWORD tick;    // expected GetTickCount
  };
  const Step steps[] = {
      {"nothing", 0, 0, 0, 0x00, 1000},
      {"one period", 10, 0, 1764, 0x00, 1010},
      {"up to the frame that holds the offset", 0, 8819 - 441, 35276, 0x00, 1199},
      {"just past the offset", 0, 1, 35280, 0x01, 1200},
      {"a lap and a half", 2400, 0, 5 * kSegment, 0xFF, 3600},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_TRUE(s.ms ? rig.clock.Advance(s.ms) : rig.clock.AdvanceFrames(s.frames));
    DWORD play = 0;
    DWORD write = 0;
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, s.play);
    EXPECT_EQ(write, (s.play + 1764) % kBytes);  // a period ahead
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Fired(events[i]), ((s.fired >> i) & 1) != 0) << "segment " << i;
    EXPECT_EQ(GetTickCount(), s.tick);
  }
  DWORD status = 0;
  ASSERT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  // Positions cannot change while the buffer plays.
  EXPECT_EQ(notify->SetNotificationPositions(8, positions), DSERR_INVALIDCALL);
  notify->Release();
  for (HANDLE e : events) CloseHandle(e);
}

TEST(ManualClock, OneShotEndsAndStopSignalsOffsetStop) {
  Rig rig;
  const DWORD flags = DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2;
  IDirectSoundBuffer8* b = rig.Make(flags, 4410 * 2, Pcm(44100, 1, 16));  // 100 ms
  IDirectSoundNotify* notify = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
  HANDLE stop = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE half = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  const DSBPOSITIONNOTIFY positions[2] = {{4410, half}, {DSBPN_OFFSETSTOP, stop}};
  ASSERT_EQ(notify->SetNotificationPositions(2, positions), DS_OK);

  // A one-shot buffer plays to its end, signals the stop position and
  // returns to the start.
  ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
  rig.clock.Advance(60);
  DWORD status = 0;
  b->GetStatus(&status);
  EXPECT_TRUE(status & DSBSTATUS_PLAYING);
  EXPECT_TRUE(Fired(half));
  EXPECT_FALSE(Fired(stop));
  rig.clock.Advance(50);
  b->GetStatus(&status);
  EXPECT_FALSE(status & DSBSTATUS_PLAYING);
  EXPECT_TRUE(Fired(stop));
  DWORD play = 1;
  b->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 0u);

  // Stop signals it too, once: a stopped buffer stops again silently.
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  rig.clock.Advance(30);
  EXPECT_EQ(b->Stop(), DS_OK);
  EXPECT_TRUE(Fired(stop));
  EXPECT_EQ(b->Stop(), DS_OK);
  EXPECT_FALSE(Fired(stop));
  // A stopped buffer keeps its position.
  b->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 1323u * 2);
  notify->Release();
  CloseHandle(stop);
  CloseHandle(half);
}

TEST(ManualClock, LockRegionsAcrossTheEnd) {
  Rig rig;
  IDirectSoundBuffer8* b = rig.Make(DSBCAPS_GETCURRENTPOSITION2, 1000, Pcm(22050, 1, 16));
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0;
  DWORD n2 = 0;
  ASSERT_EQ(b->Lock(900, 300, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 100u);
  EXPECT_EQ(n2, 200u);
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(static_cast<BYTE*>(p1) - static_cast<BYTE*>(p2), 900);
  EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  // Without room for a second region the lock is refused.
  EXPECT_EQ(b->Lock(900, 300, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
  // The whole buffer, whatever the size asked.
  ASSERT_EQ(b->Lock(0, 7, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
  EXPECT_EQ(n1, 1000u);
  EXPECT_EQ(n2, 0u);
  EXPECT_EQ(p2, nullptr);
  EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  // An unlock of something never locked is refused.
  EXPECT_EQ(b->Unlock(p1, n1, nullptr, 0), DSERR_INVALIDPARAM);
  // From the write cursor: a period ahead of the play cursor while playing.
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  rig.clock.Advance(20);
  DWORD play = 0;
  DWORD write = 0;
  b->GetCurrentPosition(&play, &write);
  ASSERT_EQ(b->Lock(12345, 100, &p1, &n1, &p2, &n2, DSBLOCK_FROMWRITECURSOR), DS_OK);
  EXPECT_EQ(p1, static_cast<BYTE*>(p2 ? p2 : p1) + (p2 ? write : 0));
  void* base = nullptr;
  DWORD all = 0;
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  ASSERT_EQ(b->Lock(0, 0, &base, &all, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
  EXPECT_EQ(static_cast<BYTE*>(p1) - static_cast<BYTE*>(base), static_cast<long>(write));
  ASSERT_EQ(b->Unlock(base, all, nullptr, 0), DS_OK);
  // Offsets and sizes outside the buffer.
  EXPECT_EQ(b->Lock(1000, 10, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(0, 1001, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
}

// --- The captured mix ------------------------------------------------------

TEST(Mix, IdentityPathIsBitExact) {
  Rig rig;
  std::vector<int> noise(4410 * 2);
  uint32_t state = 12345;
  for (int& s : noise) {
    state = state * 1664525u + 1013904223u;
    s = static_cast<int>(static_cast<int16_t>(state >> 16));
  }
  IDirectSoundBuffer8* b =
      rig.Make(DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY, 4410 * 4, Pcm(44100, 2, 16));
  Fill(b, Bytes16(noise));
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  rig.clock.AdvanceFrames(4410 * 2);
  const std::vector<int> mix = Samples16(rig.clock.TakeCaptured());
  ASSERT_EQ(mix.size(), noise.size() * 2);
  EXPECT_TRUE(std::equal(noise.begin(), noise.end(), mix.begin()));
  EXPECT_TRUE(std::equal(noise.begin(), noise.end(), mix.begin() + static_cast<long>(noise.size())));
}

TEST(Mix, VolumePanAndSaturation) {
  struct Case {
    const char* what;
    LONG volume;
    LONG pan;
    int copies;   // buffers playing the same signal
    double left;  // expected peak per side
    double right;
  };
  const Case cases[] = {
      {"full", 0, 0, 1, 20000, 20000},
      {"-600 mB halves", -600, 0, 1, 20000 * 0.501, 20000 * 0.501},
      {"pan full left silences the right", 0, -10000, 1, 20000, 0},
      {"pan full right silences the left", 0, 10000, 1, 0, 20000},
      {"pan -600 halves the right", 0, -600, 1, 20000, 20000 * 0.501},
      {"silent at -10000", -10000, 0, 1, 0, 0},
      {"sums saturate", 0, 0, 2, 32767, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    const std::vector<int> tone = Sine(4410, 2, 441, 44100, 20000);
    for (int i = 0; i < c.copies; ++i) {
      IDirectSoundBuffer8* b = rig.Make(DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN, 4410 * 4, Pcm(44100, 2, 16));
      Fill(b, Bytes16(tone));
      ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
      ASSERT_EQ(b->SetPan(c.pan), DS_OK);
      ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    }
    rig.clock.Advance(100);
    const std::vector<int> mix = Samples16(rig.clock.TakeCaptured());
    EXPECT_NEAR(Peak(Channel(mix, 0)), c.left, 25);
    EXPECT_NEAR(Peak(Channel(mix, 1)), c.right, 25);
  }
}

TEST(Mix, RateConversionKeepsPitch) {
  Rig rig;
  // 1 s of a 441 Hz tone recorded at 22050 Hz.
  IDirectSoundBuffer8* b = rig.Make(DSBCAPS_CTRLFREQUENCY, 22050 * 2, Pcm(22050, 1, 16));
  Fill(b, Bytes16(Sine(22050, 1, 441, 22050, 16000)));
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  rig.clock.Advance(1000);
  std::vector<int> left = Channel(Samples16(rig.clock.TakeCaptured()), 0);
  EXPECT_EQ(left.size(), 44100u);
  EXPECT_NEAR(Crossings(left), 441, 2);
  EXPECT_NEAR(Peak(left), 16000, 100);
  // Doubling the frequency plays an octave up.
  ASSERT_EQ(b->SetFrequency(44100), DS_OK);
  rig.clock.Advance(1000);
  left = Channel(Samples16(rig.clock.TakeCaptured()), 0);
  EXPECT_NEAR(Crossings(left), 882, 2);
  DWORD hz = 0;
  b->GetFrequency(&hz);
  EXPECT_EQ(hz, 44100u);
  ASSERT_EQ(b->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
  b->GetFrequency(&hz);
  EXPECT_EQ(hz, 22050u);
}

TEST(Mix, EightBitFormats) {
  {
    // 0x80 is the silence of 8-bit samples.
    Rig rig;
    IDirectSoundBuffer8* b = rig.Make(0, 4410, Pcm(44100, 1, 8));
    Fill(b, std::vector<BYTE>(4410, 0x80));
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    rig.clock.Advance(50);
    const std::vector<int> mix = Samples16(rig.clock.TakeCaptured());
    EXPECT_EQ(Peak(mix), 0);
  }
  {
    // An 8-bit primary format gets 8-bit samples back unchanged.
    Rig rig(22050, 1, 8);
    std::vector<BYTE> ramp(2205);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<BYTE>(i * 7);
    IDirectSoundBuffer8* b = rig.Make(0, 2205, Pcm(22050, 1, 8));
    Fill(b, ramp);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    rig.clock.Advance(100);
    EXPECT_EQ(rig.clock.TakeCaptured(), ramp);
  }
}

// A mono 3-D source of a constant level, heard by a listener at the origin.
struct Source {
  IDirectSoundBuffer8* buffer = nullptr;
  IDirectSound3DBuffer* b3d = nullptr;
  Source(Rig& rig, DWORD extraFlags) {
    buffer = rig.Make(DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | extraFlags, 4410 * 2, Pcm(44100, 1, 16));
    Fill(buffer, Bytes16(std::vector<int>(4410, 16000)));
    EXPECT_EQ(buffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3d)), S_OK);
    EXPECT_EQ(b3d->SetMinDistance(10.0f, DS3D_IMMEDIATE), DS_OK);
    EXPECT_EQ(b3d->SetMaxDistance(100.0f, DS3D_IMMEDIATE), DS_OK);
    EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  }
  ~Source() { b3d->Release(); }
};

// The level of each side over 10 ms.
std::pair<int, int> Levels(Rig& rig) {
  rig.clock.Advance(10);
  const std::vector<int> mix = Samples16(rig.clock.TakeCaptured());
  return {static_cast<int>(Peak(Channel(mix, 0))), static_cast<int>(Peak(Channel(mix, 1)))};
}

TEST(Mix, ThreeDimensionalDistanceAndDirection) {
  struct Case {
    const char* what;
    D3DVECTOR position;
    int left;
    int right;
  };
  const Case cases[] = {
      {"ahead at the minimum distance: full", {0, 0, 10}, 16000, 16000},
      {"ahead inside the minimum distance: full", {0, 0, 3}, 16000, 16000},
      {"ahead at twice the minimum: half", {0, 0, 20}, 8000, 8000},
      {"ahead at four times the minimum: a quarter", {0, 0, 40}, 4000, 4000},
      {"behind at twice the minimum: half", {0, 0, -20}, 8000, 8000},
      {"beyond the maximum: silent", {0, 0, 150}, 0, 0},
      {"to the right: right only", {10, 0, 0}, 0, 16000},
      {"to the left: left only", {-10, 0, 0}, 16000, 0},
  };
  Rig rig;
  Source source(rig, DSBCAPS_MUTE3DATMAXDISTANCE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(source.b3d->SetPosition(c.position.x, c.position.y, c.position.z, DS3D_IMMEDIATE), DS_OK);
    const auto [left, right] = Levels(rig);
    EXPECT_NEAR(left, c.left, 2);
    EXPECT_NEAR(right, c.right, 2);
  }
  // Half right of ahead: louder right than left.
  ASSERT_EQ(source.b3d->SetPosition(7, 0, 7, DS3D_IMMEDIATE), DS_OK);
  auto [left, right] = Levels(rig);
  EXPECT_GT(right, left);
  EXPECT_GT(left, 0);
  // Turning the listener to face the source brings it ahead.
  ASSERT_EQ(rig.listener->SetOrientation(1, 0, 1, 0, 1, 0, DS3D_IMMEDIATE), DS_OK);
  std::tie(left, right) = Levels(rig);
  EXPECT_NEAR(left, right, 2);
  // Without the mute flag a source beyond the maximum distance holds the
  // level it has at the maximum.
  Source unmuted(rig, 0);
  source.buffer->Stop();
  ASSERT_EQ(unmuted.b3d->SetPosition(0, 0, 1000, DS3D_IMMEDIATE), DS_OK);
  ASSERT_EQ(rig.listener->SetOrientation(0, 0, 1, 0, 1, 0, DS3D_IMMEDIATE), DS_OK);
  std::tie(left, right) = Levels(rig);
  EXPECT_NEAR(left, 1600, 2);
  // Rolloff 2 doubles the fall: at twice the minimum a third.
  ASSERT_EQ(unmuted.b3d->SetPosition(0, 0, 20, DS3D_IMMEDIATE), DS_OK);
  ASSERT_EQ(rig.listener->SetRolloffFactor(2.0f, DS3D_IMMEDIATE), DS_OK);
  std::tie(left, right) = Levels(rig);
  EXPECT_NEAR(left, 16000 / 3, 2);
}

TEST(Mix, DeferredSettingsAreHeardAfterTheCommit) {
  Rig rig;
  Source source(rig, 0);
  ASSERT_EQ(source.b3d->SetPosition(0, 0, 10, DS3D_IMMEDIATE), DS_OK);
  ASSERT_EQ(source.b3d->SetPosition(0, 0, 20, DS3D_DEFERRED), DS_OK);
  ASSERT_EQ(rig.listener->SetRolloffFactor(2.0f, DS3D_DEFERRED), DS_OK);
  EXPECT_NEAR(Levels(rig).first, 16000, 2);
  D3DVECTOR position{};
  source.b3d->GetPosition(&position);
  EXPECT_EQ(position.z, 10.0f);
  ASSERT_EQ(rig.listener->CommitDeferredSettings(), DS_OK);
  EXPECT_NEAR(Levels(rig).first, 16000 / 3, 2);
  source.b3d->GetPosition(&position);
  EXPECT_EQ(position.z, 20.0f);
  // All parameters at once, deferred, and the cone: outside the outside
  // angle the cone's outside volume applies.
  DS3DBUFFER all{};
  all.dwSize = sizeof(all);
  ASSERT_EQ(source.b3d->GetAllParameters(&all), DS_OK);
  all.vPosition = {0, 0, 10};
  all.dwInsideConeAngle = 90;
  all.dwOutsideConeAngle = 180;
  all.vConeOrientation = {0, 0, 1};  // facing away from the listener
  all.lConeOutsideVolume = -600;
  ASSERT_EQ(source.b3d->SetAllParameters(&all, DS3D_DEFERRED), DS_OK);
  ASSERT_EQ(rig.listener->SetRolloffFactor(1.0f, DS3D_DEFERRED), DS_OK);
  EXPECT_NEAR(Levels(rig).first, 16000 / 3, 2);
  ASSERT_EQ(rig.listener->CommitDeferredSettings(), DS_OK);
  EXPECT_NEAR(Levels(rig).first, 16000 * 0.501, 10);
  // Facing the listener: full again.
  ASSERT_EQ(source.b3d->SetConeOrientation(0, 0, -1, DS3D_IMMEDIATE), DS_OK);
  EXPECT_NEAR(Levels(rig).first, 16000, 2);
  // Head-relative mode and disabled 3-D.
  ASSERT_EQ(source.b3d->SetMode(DS3DMODE_DISABLE, DS3D_IMMEDIATE), DS_OK);
  ASSERT_EQ(source.b3d->SetPosition(1000, 0, 0, DS3D_IMMEDIATE), DS_OK);
  EXPECT_NEAR(Levels(rig).first, 16000, 2);
}

TEST(Mix, DopplerRaisesTheApproachingSource) {
  Rig rig;
  IDirectSoundBuffer8* b = rig.Make(DSBCAPS_CTRL3D, 44100 * 2, Pcm(44100, 1, 16));
  Fill(b, Bytes16(Sine(44100, 1, 441, 44100, 16000)));
  IDirectSound3DBuffer* b3d = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3d)), S_OK);
  ASSERT_EQ(b3d->SetPosition(0, 0, 1, DS3D_IMMEDIATE), DS_OK);
  ASSERT_EQ(b3d->SetVelocity(0, 0, -34.3f, DS3D_IMMEDIATE), DS_OK);  // approaching at a tenth of sound's speed
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  rig.clock.Advance(1000);
  const std::vector<int> left = Channel(Samples16(rig.clock.TakeCaptured()), 0);
  EXPECT_NEAR(Crossings(left), 441 / 0.9, 3);
  b3d->Release();
}

}  // namespace

namespace {

using namespace dsound_test;

// A feeder thread woken by the segment notifications refills the segment
// just played; the manual clock's settle step lets it finish before the
// mixer reads on, so what it wrote is what is heard a lap later.
struct Feeder {
  IDirectSoundBuffer8* buffer = nullptr;
  HANDLE events[3] = {};  // segment 0 played, segment 1 played, quit
  DWORD segmentBytes = 0;
  std::atomic<int> passes{0};

  static DWORD WINAPI Run(LPVOID p) {
    auto* f = static_cast<Feeder*>(p);
    for (;;) {
      const DWORD r = WaitForMultipleObjects(3, f->events, FALSE, INFINITE);
      if (r != WAIT_OBJECT_0 && r != WAIT_OBJECT_0 + 1) return 0;
      const int pass = ++f->passes;
      void* p1 = nullptr;
      DWORD n1 = 0;
      if (FAILED(
              f->buffer->Lock((r - WAIT_OBJECT_0) * f->segmentBytes, f->segmentBytes, &p1, &n1, nullptr, nullptr, 0)))
        return 1;
      auto* s = static_cast<int16_t*>(p1);
      for (DWORD i = 0; i < n1 / 2; ++i) s[i] = static_cast<int16_t>(1000 * pass);
      f->buffer->Unlock(p1, n1, nullptr, 0);
    }
  }
};

TEST(ManualClock, SettleLetsWokenThreadsRefillBeforeTheMixReadsOn) {
  Rig rig;
  Feeder feeder;
  feeder.segmentBytes = 441 * 2;  // 10 ms of 16-bit mono
  feeder.buffer =
      rig.Make(DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2, 2 * feeder.segmentBytes, Pcm(44100, 1, 16));
  IDirectSoundNotify* notify = nullptr;
  ASSERT_EQ(feeder.buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
  for (HANDLE& e : feeder.events) e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  const DSBPOSITIONNOTIFY positions[2] = {{feeder.segmentBytes - 1, feeder.events[0]},
                                          {2 * feeder.segmentBytes - 1, feeder.events[1]}};
  ASSERT_EQ(notify->SetNotificationPositions(2, positions), DS_OK);
  notify->Release();
  HANDLE thread = CreateThread(nullptr, 0, &Feeder::Run, &feeder, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(feeder.buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

  // Each period plays one segment; the feeder refills it at once with the
  // number of its pass.
  const int expected[] = {0, 0, 1000, 2000, 3000, 4000};
  for (int level : expected) {
    EXPECT_TRUE(rig.clock.Advance(10));
    const std::vector<int> left = Channel(Samples16(rig.clock.TakeCaptured()), 0);
    ASSERT_EQ(left.size(), 441u);
    EXPECT_EQ(left.front(), level);
    EXPECT_EQ(left.back(), level);
  }
  EXPECT_EQ(feeder.passes.load(), 6);
  SetEvent(feeder.events[2]);
  EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  CloseHandle(thread);
  for (HANDLE e : feeder.events) CloseHandle(e);
}

}  // namespace
