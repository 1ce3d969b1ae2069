#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <new>

#include "platform/dsound/tests/DSoundTestSupport.h"
#include "sndstr/SndStrStream.h"
#include "sndstr/tests/SndStrTestSupport.h"

namespace {

using namespace sndstr;

HANDLE g_never = nullptr;

// A decoder that makes no progress: every read takes a while and yields
// nothing, as a source on a device that stopped answering would.
long NoProgress(OggVorbis_File*, char*, int, int, int, int, int*) {
  WaitForSingleObject(g_never, 20);
  return 0;
}

// The stream object of this executable's own copy of the library, so that
// the decoder seam reaches it.
TEST(StreamStall, PlayFailsAndCloseReturnsWithinTheBound) {
  dsound_test::Rig rig;
  g_never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SndStrRing::SetStallLimit(200);
  SndStrSource::SetPcmReadSeam(&NoProgress);
  std::vector<uint64_t> block((sizeof(SndStrStream) + 7) / 8, 0);
  auto* stream = new (block.data()) SndStrStream();
  ASSERT_EQ(stream->Open(rig.ds, nullptr), S_OK);
  EXPECT_EQ(SndStrStream::FromBlock(block.data()), stream);
  const auto& music = sndstrtest::StereoFixture().container;
  ASSERT_EQ(stream->Play(music.data(), 0, 0, kPlaySourceMemory, 0, 1.0f, 0, 0.0f), S_OK);
  EXPECT_TRUE(stream->WaitIdle(TRUE));
  EXPECT_EQ(stream->GetStatus(nullptr, nullptr), kStatusFailed);

  // A second play on the same stalled source, then a close while it waits.
  ASSERT_EQ(stream->Play(music.data(), 0, 0, kPlaySourceMemory, 0, 1.0f, 0, 0.0f), S_OK);
  const auto started = std::chrono::steady_clock::now();
  stream->Close();
  stream->~SndStrStream();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(SndStrStream::FromBlock(block.data()), nullptr);

  SndStrSource::SetPcmReadSeam(nullptr);
  SndStrRing::SetStallLimit(SndStrRing::kStallLimitMs);
  CloseHandle(g_never);
}

HANDLE g_entered = nullptr;
HANDLE g_release = nullptr;

// A read that does not return until the test lets it: a source on a device
// that hangs inside the call.
long StuckRead(OggVorbis_File*, char*, int, int, int, int, int*) {
  SetEvent(g_entered);
  WaitForSingleObject(g_release, INFINITE);
  return 0;
}

// Close gives up on a decoder stuck inside a read after the stall limit;
// the decoder, once its read returns, ends without touching the closed
// stream's memory (the sanitizers watch), and its source is closed then.
TEST(StreamStall, CloseLeavesADecoderStuckInAReadBehind) {
  dsound_test::Rig rig;
  g_entered = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  g_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SndStrRing::SetStallLimit(100);
  SndStrSource::SetPcmReadSeam(&StuckRead);
  std::vector<uint64_t> block((sizeof(SndStrStream) + 7) / 8, 0);
  auto* stream = new (block.data()) SndStrStream();
  ASSERT_EQ(stream->Open(rig.ds, nullptr), S_OK);
  const auto& music = sndstrtest::StereoFixture().container;
  ASSERT_EQ(stream->Play(music.data(), 0, 0, kPlaySourceMemory, 0, 1.0f, 0, 0.0f), S_OK);
  ASSERT_EQ(WaitForSingleObject(g_entered, 60000), WAIT_OBJECT_0) << "the decoder never read";

  // The close must come back while the read still hangs; run it aside so
  // that a close that waits for ever fails the test instead of hanging it.
  auto closed = std::async(std::launch::async, [&] {
    stream->Close();
    stream->~SndStrStream();
  });
  const bool returned = closed.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "Close waits for the stuck decoder";
  EXPECT_EQ(SndStrRing::RunningDecoders(), 1) << "the stuck decoder is still in its read";
  // Overwrite what the stream owned: a decoder that still used it would
  // now read garbage (and the sanitizers would see a freed ring).
  std::fill(block.begin(), block.end(), 0xDEADBEEFDEADBEEFull);

  SetEvent(g_release);
  EXPECT_TRUE(SndStrRing::WaitForDecoders(60000));
  if (!returned) closed.wait();
  SndStrSource::SetPcmReadSeam(nullptr);
  SndStrRing::SetStallLimit(SndStrRing::kStallLimitMs);
  CloseHandle(g_entered);
  CloseHandle(g_release);
}

}  // namespace
