#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
