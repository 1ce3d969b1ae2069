/*
 * Exercises a streaming voice directly, without the stream's control thread. A Player opens a
 * source on the fixture container in memory, allocates a ring and prepares a voice on a test
 * device. It then starts the ring's decoder before the voice, so the voice copies decoded PCM from
 * the ring into the device buffer. Tests step the manual clock and compare the captured device
 * output byte for byte with a plain decode of the same music, laid out for loops, pauses and start
 * points. Read hooks installed in the source make the decoder fail or stall, and SeamReset
 * restores the global hook and stall limit.
 */
#include <gtest/gtest.h>

#include <memory>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/dsound/tests/DSoundTestSupport.h"
#include "sndstr/SndStrVoice.h"
#include "sndstr/tests/SndStrTestSupport.h"

namespace voice_tests {

namespace {

using sndstr::SndStrRing;
using sndstr::SndStrSource;
using sndstr::SndStrVoice;
using sndstr::StartUnit;

// The events a voice reported, in order.
struct EventLog {
  std::mutex mutex;
  // code is the event kind and state the value reported with it, kept in arrival order.
  std::vector<std::pair<int, int>> events;  // (code, state)
  static void Routine(int code, int state, void* user) {
    auto* log = static_cast<EventLog*>(user);
    // Events can arrive from a thread other than the test's, hence the lock.
    std::lock_guard lock(log->mutex);
    log->events.emplace_back(code, state);
  }
  int Count(int code) {
    std::lock_guard lock(mutex);
    int n = 0;
    for (const auto& e : events) n += e.first == code;
    return n;
  }
  std::vector<int> States() {
    std::lock_guard lock(mutex);
    std::vector<int> out;
    for (const auto& e : events)
      if (e.first == SndStrVoice::StateChanged) out.push_back(e.second);
    return out;
  }
};

// A voice playing a container on a device on the manual clock.
struct Player {
  dsound_test::Rig rig;
  // The ring's Start takes the source as a shared_ptr, so the source is held shared here and used
  // by reference for setup.
  std::shared_ptr<SndStrSource> shared = std::make_shared<SndStrSource>();
  SndStrSource& source = *shared;
  SndStrRing ring;
  SndStrVoice voice;
  EventLog log;

  // 0 segments and 0 ring bytes take the defaults; with 0 segments the voice uses eight segments
  // of 35280 bytes, as SegmentCountsAndSizes shows.
  explicit Player(const std::vector<uint8_t>& container, DWORD segments = 0, DWORD ringBytes = 0) {
    dsound::ResetFaults();
    EXPECT_EQ(source.OpenMemory(container.data(), 0), S_OK);
    EXPECT_EQ(ring.Allocate(ringBytes), S_OK);
    EXPECT_EQ(voice.Prepare(rig.ds, segments), S_OK);
    voice.SetEventRoutine(&EventLog::Routine, &log);
  }
  ~Player() {
    // Closes the voice before stopping the ring it reads from.
    voice.Close();
    ring.Stop();
    dsound::ResetFaults();
  }
  HRESULT Start(uint64_t startFrame, int loops, bool paused = false) {
    // The ring's decoder must be running before the voice starts; a voice started on a ring that
    // has not been started returns E_UNEXPECTED.
    HRESULT hr = ring.Start(shared, startFrame, StartUnit::Frames, 0xFFFFFFFF);
    if (FAILED(hr)) return hr;
    return voice.Start(&ring, 0, loops, paused, DSBCAPS_LOCSOFTWARE);
  }
  // Advances in 20 ms steps until the voice stops or `ms` have passed.
  void Run(DWORD ms) {
    for (DWORD t = 0; t < ms; t += 20) {
      rig.clock.Advance(20);
      // Stops early once the voice is neither playing nor paused, so a finished or failed voice
      // gets no extra clock.
      if (voice.State() != SndStrVoice::Playing && voice.State() != SndStrVoice::Paused) break;
    }
  }
};

bool AllZero(const std::vector<uint8_t>& bytes, size_t from) {
  // Also true when from is at or past the end.
  for (size_t i = from; i < bytes.size(); ++i)
    if (bytes[i] != 0) return false;
  return true;
}

TEST(StreamingVoice, SegmentCountsAndSizes) {
  dsound_test::Rig rig;
  SndStrVoice voice;
  EXPECT_EQ(voice.Prepare(nullptr, 0), E_POINTER);
  // Segment counts from 5 to 20 are accepted, and 0 takes the default.
  for (auto [count, result] :
       {std::pair<DWORD, HRESULT>{0, S_OK}, {4, E_INVALIDARG}, {5, S_OK}, {20, S_OK}, {21, E_INVALIDARG}})
    EXPECT_EQ(voice.Prepare(rig.ds, count), result) << count;
  voice.Close();

  Player player(sndstrtest::StereoFixture().container);
  ASSERT_EQ(player.Start(0, 0), S_OK);
  // 35280 bytes is 8820 frames of 4 bytes, 0.2 s at 44100 Hz; eight segments make 282240 bytes, or
  // 1.6 s.
  EXPECT_EQ(player.voice.SegmentBytes(), 35280u);
  EXPECT_EQ(player.voice.BufferBytes(), 282240u);
  EXPECT_EQ(player.voice.State(), SndStrVoice::Playing);
}

TEST(StreamingVoice, RefusesWhatCannotPlay) {
  SndStrVoice unprepared;
  SndStrRing ring;
  EXPECT_EQ(unprepared.Start(&ring, 0, 0, false, 0), CO_E_NOTINITIALIZED);
  // A loop region of 1.5 s is shorter than the 1.6 s buffer.
  const auto shortLoop = sndstrtest::MakeFixture(2.0, 2, 44100, 22050);
  Player player(shortLoop.container);
  EXPECT_EQ(player.voice.Start(nullptr, 0, 0, false, 0), E_INVALIDARG);
  EXPECT_EQ(player.voice.Start(&player.ring, 0, 0, false, 0), E_UNEXPECTED);  // no decoder started
  // The ring starts, but the voice refuses a loop region shorter than its buffer.
  EXPECT_EQ(player.Start(0, 0), E_UNEXPECTED);
  EXPECT_EQ(player.voice.State(), SndStrVoice::Stopped);
}

TEST(StreamingVoice, PlaysOnceExactlyAndStopsAtTheEnd) {
  const auto& fixture = sndstrtest::StereoFixture();
  const std::vector<uint8_t> pcm = sndstrtest::PlainDecode(fixture.ogg);
  Player player(fixture.container);
  ASSERT_EQ(player.Start(0, 0), S_OK);
  player.Run(5000);
  EXPECT_EQ(player.voice.State(), SndStrVoice::Stopped);
  EXPECT_TRUE(player.voice.Finished());
  DWORD progress = 1;
  uint64_t frames = 0;
  // After the end, progress reads 0 while frames holds the full 132300.
  EXPECT_EQ(player.voice.GetStatus(nullptr, &progress, &frames), SndStrVoice::Stopped);
  EXPECT_EQ(frames, 132300u);
  EXPECT_EQ(progress, 0u);
  EXPECT_EQ(player.log.States(), (std::vector<int>{1, 0}));
  // 200 ms more captures the silence written after the end.
  player.rig.clock.Advance(200);
  const std::vector<uint8_t> captured = player.rig.clock.TakeCaptured();
  ASSERT_GE(captured.size(), pcm.size());
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), captured.begin()));
  EXPECT_TRUE(AllZero(captured, pcm.size()));
}

TEST(StreamingVoice, LoopCountTwoPlaysThreeTimes) {
  const auto& fixture = sndstrtest::StereoFixture();
  const std::vector<uint8_t> pcm = sndstrtest::PlainDecode(fixture.ogg);
  Player player(fixture.container);
  ASSERT_EQ(player.Start(0, 2), S_OK);
  player.Run(10000);
  EXPECT_EQ(player.voice.State(), SndStrVoice::Stopped);
  EXPECT_TRUE(player.voice.Finished());
  EXPECT_EQ(player.log.Count(SndStrVoice::WrittenLooped), 2);
  EXPECT_EQ(player.log.Count(SndStrVoice::PlayedLooped), 2);
  // Each frame is 4 bytes, so the loop start at frame 22050 is byte 88200.
  const size_t loopBytes = size_t(fixture.loopStart) * 4;
  // One full pass plus two passes from the loop start: 529200 + 2 × (529200 − 88200) = 1411200
  // bytes.
  const size_t played = pcm.size() + 2 * (pcm.size() - loopBytes);
  const std::vector<uint8_t> captured = player.rig.clock.TakeCaptured();
  ASSERT_GE(captured.size(), played);
  const std::vector<uint8_t> expected = sndstrtest::LoopLayout(pcm, 0, loopBytes, played);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), captured.begin()));
  EXPECT_TRUE(AllZero(captured, played));
}

TEST(StreamingVoice, StartNearTheEndWritesTheRestThenSilence) {
  const auto& fixture = sndstrtest::StereoFixture();
  const std::vector<uint8_t> pcm = sndstrtest::PlainDecode(fixture.ogg);
  Player player(fixture.container);
  const uint64_t start = 132300 - 22050;  // half a second before the end
  ASSERT_EQ(player.Start(start, 0), S_OK);
  player.Run(2000);
  EXPECT_EQ(player.voice.State(), SndStrVoice::Stopped);
  EXPECT_TRUE(player.voice.Finished());
  const std::vector<uint8_t> captured = player.rig.clock.TakeCaptured();
  // 22050 frames × 4 = 88200 bytes are left, and the capture must begin with exactly the music's
  // last 88200 bytes.
  const size_t rest = pcm.size() - size_t(start) * 4;
  ASSERT_GE(captured.size(), rest);
  EXPECT_TRUE(std::equal(pcm.end() - long(rest), pcm.end(), captured.begin()));
  EXPECT_TRUE(AllZero(captured, rest));
}

TEST(StreamingVoice, EndlessLoopsNeverReachTheLastPass) {
  Player player(sndstrtest::StereoFixture().container);
  ASSERT_EQ(player.Start(0, -1), S_OK);
  // 9000 ms is three passes of the three-second music, yet the voice still plays and reports -1
  // loops.
  player.Run(9000);
  EXPECT_EQ(player.voice.State(), SndStrVoice::Playing);
  EXPECT_FALSE(player.voice.Finished());
  EXPECT_GE(player.log.Count(SndStrVoice::PlayedLooped), 2);
  int loops = 0;
  player.voice.GetStatus(&loops, nullptr, nullptr);
  EXPECT_EQ(loops, -1);
}

TEST(StreamingVoice, PauseKeepsTheFeederAndResumesWhereItWas) {
  const auto& fixture = sndstrtest::StereoFixture();
  const std::vector<uint8_t> pcm = sndstrtest::PlainDecode(fixture.ogg);
  Player player(fixture.container);
  ASSERT_EQ(player.Start(0, 0), S_OK);
  const DWORD before = 44100;  // one second
  // Advancing by frames puts the pause exactly after frame 44100.
  player.rig.clock.AdvanceFrames(before);
  ASSERT_EQ(player.voice.PauseOrResume(), S_OK);
  EXPECT_EQ(player.voice.State(), SndStrVoice::Paused);
  uint64_t frames = 0;
  DWORD progress = 0;
  player.voice.GetStatus(nullptr, &progress, &frames);
  EXPECT_EQ(frames, before);
  // Progress is in ten-thousandths of the total: 44100 × 10000 / 132300 = 3333.
  EXPECT_EQ(progress, before * 10000u / 132300u);
  player.rig.clock.AdvanceFrames(22050);  // the stopped notification changes nothing
  EXPECT_EQ(player.voice.State(), SndStrVoice::Paused);
  player.voice.GetStatus(nullptr, nullptr, &frames);
  EXPECT_EQ(frames, before);
  ASSERT_EQ(player.voice.PauseOrResume(), S_OK);
  player.Run(4000);
  EXPECT_TRUE(player.voice.Finished());
  EXPECT_EQ(player.log.States(), (std::vector<int>{1, 2, 1, 0}));
  const std::vector<uint8_t> captured = player.rig.clock.TakeCaptured();
  std::vector<uint8_t> expected(pcm.begin(), pcm.begin() + before * 4);
  // The half second spent paused shows in the capture as 22050 frames of silence, after which the
  // music goes on from frame 44100.
  expected.resize(expected.size() + 22050 * 4, 0);
  expected.insert(expected.end(), pcm.begin() + before * 4, pcm.end());
  ASSERT_GE(captured.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), captured.begin()));
}

TEST(StreamingVoice, FailingDeviceSetsStateFailed) {
  Player player(sndstrtest::StereoFixture().container);
  ASSERT_EQ(player.Start(0, 0), S_OK);
  // 100 ms of normal play first, so the fault hits a voice that is already playing.
  player.rig.clock.Advance(100);
  dsound::Faults faults;
  faults.failGetCaps = true;
  dsound::SetFaults(faults);
  player.rig.clock.Advance(300);
  EXPECT_EQ(player.voice.State(), SndStrVoice::Failed);
  EXPECT_EQ(player.log.States().back(), SndStrVoice::Failed);
}

TEST(StreamingVoice, LostBufferIsRestoredAndPlaysOn) {
  Player player(sndstrtest::StereoFixture().container);
  ASSERT_EQ(player.Start(0, -1), S_OK);
  player.rig.clock.Advance(500);
  dsound::EnableCallLog(true);
  dsound::TakeCallLog();
  dsound::LoseAllBuffers();
  // The feeder notices the loss on its next wake (no notification comes
  // while the buffer is lost); wait for it, bounded.
  bool restored = false;
  for (int i = 0; i < 300 && !restored; ++i) {
    player.rig.clock.Settle();
    // A Restore call that returned DS_OK shows that the feeder noticed the loss.
    for (const auto& call : dsound::TakeCallLog()) restored |= call.call == "Restore" && call.result == DS_OK;
    if (!restored) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  dsound::EnableCallLog(false);
  EXPECT_TRUE(restored);
  // Drops the output from around the loss, so only the next second is examined.
  player.rig.clock.TakeCaptured();
  player.rig.clock.Advance(1000);
  EXPECT_EQ(player.voice.State(), SndStrVoice::Playing);
  // The restored buffer's pattern is never heard.
  const std::vector<uint8_t> captured = player.rig.clock.TakeCaptured();
  size_t pattern = 0;
  for (size_t i = 0; i + 1 < captured.size(); i += 2)
    pattern += captured[i] == dsound::kRestoredPattern && captured[i + 1] == dsound::kRestoredPattern;
  // Fewer than 50 matching byte pairs in a second of output counts as the pattern not being heard.
  EXPECT_LT(pattern, 50u);
}

}  // namespace

namespace {

// Reads counted across both hooks; a read whose count exceeds g_failAfter fails or stalls.
std::atomic<int> g_reads{0};
std::atomic<int> g_failAfter{0};
HANDLE g_release = nullptr;

long FailLater(OggVorbis_File* vf, char* buffer, int length, int bigEndian, int word, int sign, int* section) {
  // Reads up to g_failAfter pass through to the real decoder, and every later read returns
  // OV_EREAD.
  if (++g_reads > g_failAfter) return OV_EREAD;
  return ov_read(vf, buffer, length, bigEndian, word, sign, section);
}

// A decoder that stops making progress until released.
long Stall(OggVorbis_File* vf, char* buffer, int length, int bigEndian, int word, int sign, int* section) {
  // Waits up to 10 s for g_release, then reads normally, so the decoder goes on once it is
  // released or the wait times out.
  if (++g_reads > g_failAfter) WaitForSingleObject(g_release, 10000);
  return ov_read(vf, buffer, length, bigEndian, word, sign, section);
}

// Restores the global read hook and stall limit when the test ends, including when an ASSERT
// returns early.
struct SeamReset {
  ~SeamReset() {
    SndStrSource::SetPcmReadSeam(nullptr);
    SndStrRing::SetStallLimit(SndStrRing::kStallLimitMs);
  }
};

TEST(StreamingVoice, DecoderFailuresAndStalls) {
  SeamReset reset;
  {
    SCOPED_TRACE("a decoder that fails before the ring is full fails the start");
    g_reads = 0;
    // The start fails because the decoder errors after ten reads, before the ring is full.
    g_failAfter = 10;
    SndStrSource::SetPcmReadSeam(&FailLater);
    Player player(sndstrtest::StereoFixture().container);
    EXPECT_EQ(player.Start(0, -1), E_FAIL);
    EXPECT_EQ(player.voice.State(), SndStrVoice::Stopped);
  }
  {
    SCOPED_TRACE("a stalled decoder fails the start within the bound");
    g_reads = 0;
    g_failAfter = 10;
    g_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A 100 ms stall limit makes the start give up quickly on the decoder blocked after ten reads.
    SndStrRing::SetStallLimit(100);
    SndStrSource::SetPcmReadSeam(&Stall);
    Player player(sndstrtest::StereoFixture().container);
    EXPECT_EQ(player.Start(0, -1), E_FAIL);
    EXPECT_EQ(player.voice.State(), SndStrVoice::Stopped);
    // Releases the stalled read and stops the ring, so the decoder is done before the event it
    // waits on is closed.
    SetEvent(g_release);
    player.ring.Stop();
    CloseHandle(g_release);
    SndStrRing::SetStallLimit(SndStrRing::kStallLimitMs);
  }
  {
    SCOPED_TRACE("a decoder that fails while playing fails the voice at its next underrun");
    g_reads = 0;
    g_failAfter = 1000000;
    SndStrSource::SetPcmReadSeam(&FailLater);
    Player player(sndstrtest::StereoFixture().container);
    ASSERT_EQ(player.Start(0, -1), S_OK);
    // From the next read on, every read fails: the ring drains during Run until the voice
    // underruns and fails.
    g_failAfter = g_reads.load();
    player.Run(6000);
    EXPECT_EQ(player.voice.State(), SndStrVoice::Failed);
    EXPECT_EQ(player.log.States().back(), SndStrVoice::Failed);
  }
}

TEST(StreamingVoice, UnderrunSilenceDoesNotMoveThePlayedPosition) {
  SeamReset reset;
  g_reads = 0;
  g_failAfter = 1000000;
  g_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SndStrSource::SetPcmReadSeam(&Stall);
  // A 131072-byte ring holds 131072 / 176400 ≈ 0.74 s at 4 bytes per frame and 44100 Hz.
  Player player(sndstrtest::StereoFixture().container, 0, 131072);
  ASSERT_EQ(player.Start(0, -1), S_OK);
  // The decoder stalls from now on: the ring (0.74 s) and the buffer
  // (1.6 s) run dry and the voice writes silence.
  g_failAfter = g_reads.load();
  player.Run(3000);
  uint64_t stalled = 0;
  // Frames played is read once ring and buffer have run dry; another second of silence must leave
  // it unchanged.
  player.voice.GetStatus(nullptr, nullptr, &stalled);
  player.Run(1000);
  uint64_t later = 0;
  player.voice.GetStatus(nullptr, nullptr, &later);
  EXPECT_EQ(later, stalled);
  EXPECT_GT(stalled, 0u);
  EXPECT_EQ(player.voice.State(), SndStrVoice::Playing);
  // Released, the music goes on from where it was.
  g_failAfter = 1000000;
  SetEvent(g_release);
  // What is written now plays after the silence already in the buffer.
  player.Run(2500);
  uint64_t resumed = 0;
  player.voice.GetStatus(nullptr, nullptr, &resumed);
  // (The music may have looped meanwhile: from its end to the loop start.)
  const uint64_t advanced = resumed >= stalled ? resumed - stalled : (132300 - stalled) + (resumed - 22050);
  EXPECT_GT(advanced, 0u);
  // Under two seconds of frames, since the 2.5 s run first plays out the silence already queued in
  // the buffer.
  EXPECT_LT(advanced, 2u * 44100u);
  // Stops the voice and the ring before closing the event that stalled reads wait on.
  player.voice.Stop();
  player.ring.Stop();
  CloseHandle(g_release);
}

}  // namespace

}  // namespace voice_tests
