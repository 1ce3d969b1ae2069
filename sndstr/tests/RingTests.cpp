#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "sndstr/SndStrRing.h"
#include "sndstr/tests/SndStrTestSupport.h"

namespace ring_tests {

namespace {

using sndstr::SndStrRing;
using sndstr::SndStrSource;
using sndstr::StartUnit;

// These tests wait for the decoder to fill the ring; what they check is not
// how long that takes. A loaded machine (sanitizers, parallel tests) can
// hold the decoder thread back for longer than the product's stall limit,
// so they wait with a generous one.
class DecodeRing : public ::testing::Test {
 protected:
  void SetUp() override { SndStrRing::SetStallLimit(60000); }
  void TearDown() override { SndStrRing::SetStallLimit(SndStrRing::kStallLimitMs); }
};

TEST_F(DecodeRing, AllocationSizes) {
  struct Case {
    DWORD bytes;
    HRESULT result;
    DWORD size;
  } cases[] = {{0, S_OK, 524288},        {131071, E_INVALIDARG, 0},  {131072, S_OK, 131072},
               {4194304, S_OK, 4194304}, {4194305, E_INVALIDARG, 0}, {1, E_INVALIDARG, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    SndStrRing ring;
    EXPECT_EQ(ring.Allocate(c.bytes), c.result);
    EXPECT_EQ(ring.Size(), c.size);
    EXPECT_EQ(ring.GetFilled(), 0u);
    EXPECT_EQ(ring.GetFill(), 0u);
  }
}

// Takes `bytes` out of the ring, waiting for the decoder whenever it has
// too little.
std::vector<uint8_t> Drain(SndStrRing& ring, size_t bytes, DWORD piece) {
  std::vector<uint8_t> out(bytes);
  for (size_t at = 0; at < bytes;) {
    const DWORD n = DWORD(std::min<size_t>(piece, bytes - at));
    if (ring.Read(out.data() + at, n) == 0) {
      at += n;
    } else if (FAILED(ring.WaitFull())) {
      ADD_FAILURE() << "the decoder stalled";
      break;
    }
  }
  return out;
}

TEST_F(DecodeRing, StartPositionsInEachUnit) {
  const auto& fixture = sndstrtest::StereoFixture();
  auto shared = std::make_shared<SndStrSource>();
  SndStrSource& source = *shared;
  ASSERT_EQ(source.OpenMemory(fixture.container.data(), 0), S_OK);
  SndStrRing ring;
  ASSERT_EQ(ring.Allocate(0), S_OK);
  struct Case {
    uint64_t start;
    StartUnit unit;
    HRESULT result;
    uint32_t frame;
  } cases[] = {
      {0, StartUnit::Frames, S_OK, 0},
      {1000, StartUnit::Frames, S_OK, 1000},
      {132299, StartUnit::Frames, S_OK, 132299},
      {132300, StartUnit::Frames, E_INVALIDARG, 0},
      {500, StartUnit::Milliseconds, S_OK, 22050},
      {3000, StartUnit::Milliseconds, E_INVALIDARG, 0},
      {5000, StartUnit::TenThousandths, S_OK, 66150},
      {10000, StartUnit::TenThousandths, E_INVALIDARG, 0},
      // Products beyond 32 bits.
      {uint64_t(1) << 33, StartUnit::Milliseconds, E_INVALIDARG, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(ring.Start(shared, c.start, c.unit, 0xFFFFFFFF), c.result);
    if (c.result == S_OK) {
      EXPECT_EQ(ring.StartFrame(), c.frame);
      EXPECT_EQ(ring.GetLoopStart(), 22050u);
      EXPECT_EQ(ring.Source(), &source);
    } else {
      EXPECT_EQ(ring.Source(), nullptr);
    }
    ring.Stop();
  }
  // A loop start below the total replaces the container's.
  ASSERT_EQ(ring.Start(shared, 0, StartUnit::Frames, 100), S_OK);
  EXPECT_EQ(ring.GetLoopStart(), 100u);
  ring.Stop();
}

TEST_F(DecodeRing, HoldsTheMusicAsAnEndlessLoop) {
  const auto& fixture = sndstrtest::StereoFixture();
  const std::vector<uint8_t> pcm = sndstrtest::PlainDecode(fixture.ogg);
  auto shared = std::make_shared<SndStrSource>();
  SndStrSource& source = *shared;
  ASSERT_EQ(source.OpenMemory(fixture.container.data(), 0), S_OK);
  SndStrRing ring;
  ASSERT_EQ(ring.Allocate(131072), S_OK);
  for (uint64_t startFrame : {uint64_t(0), uint64_t(100000)}) {
    SCOPED_TRACE(startFrame);
    ASSERT_EQ(ring.Start(shared, startFrame, StartUnit::Frames, 0xFFFFFFFF), S_OK);
    ASSERT_EQ(ring.WaitFull(), S_OK);
    EXPECT_EQ(ring.GetFill(), 10000u);
    // Several laps of the loop, in pieces that do not divide the ring.
    const size_t bytes = pcm.size() * 3;
    const std::vector<uint8_t> got = Drain(ring, bytes, 35280);
    EXPECT_TRUE(got == sndstrtest::LoopLayout(pcm, startFrame * 4, fixture.loopStart * 4, bytes));
    ring.Stop();
    EXPECT_EQ(ring.GetFill(), 0u);
  }
}

TEST_F(DecodeRing, SizeIsWholeFramesAndTooLittleDataTakesNothing) {
  // Three channels: six bytes a frame, which 512 KiB is not a multiple of.
  const auto fixture = sndstrtest::MakeFixture(1.0, 3, 22050, 0);
  auto shared = std::make_shared<SndStrSource>();
  SndStrSource& source = *shared;
  ASSERT_EQ(source.OpenMemory(fixture.container.data(), 0), S_OK);
  ASSERT_EQ(source.BlockAlign(), 6u);
  SndStrRing ring;
  ASSERT_EQ(ring.Allocate(0), S_OK);
  ASSERT_EQ(ring.Start(shared, 0, StartUnit::Frames, 0xFFFFFFFF), S_OK);
  EXPECT_EQ(ring.Size(), 524288u - 524288u % 6u);
  ASSERT_EQ(ring.WaitFull(), S_OK);
  EXPECT_EQ(ring.GetFilled(), ring.Size());
  std::vector<uint8_t> big(ring.Size() + 6);
  EXPECT_EQ(ring.Read(big.data(), DWORD(big.size())), 1);
  EXPECT_EQ(ring.GetFilled(), ring.Size());
  const std::vector<uint8_t> pcm = sndstrtest::PlainDecode(fixture.ogg);
  const std::vector<uint8_t> got = Drain(ring, pcm.size() * 2, 6000);
  EXPECT_TRUE(got == sndstrtest::LoopLayout(pcm, 0, 0, pcm.size() * 2));
}

}  // namespace

namespace {

std::atomic<int> g_reads{0};
std::atomic<int> g_failAfter{0};

// Every third read answers a hole; the others decode.
long HoleEveryThird(OggVorbis_File* vf, char* buffer, int length, int bigEndian, int word, int sign, int* section) {
  if (++g_reads % 3 == 0) return OV_HOLE;
  return ov_read(vf, buffer, length, bigEndian, word, sign, section);
}

// Decodes until g_failAfter reads, then answers a read error.
long FailLater(OggVorbis_File* vf, char* buffer, int length, int bigEndian, int word, int sign, int* section) {
  if (++g_reads > g_failAfter) return OV_EREAD;
  return ov_read(vf, buffer, length, bigEndian, word, sign, section);
}

struct SeamReset {
  ~SeamReset() { SndStrSource::SetPcmReadSeam(nullptr); }
};

TEST_F(DecodeRing, DecodeErrors) {
  const auto& fixture = sndstrtest::StereoFixture();
  const std::vector<uint8_t> pcm = sndstrtest::PlainDecode(fixture.ogg);
  SeamReset reset;
  auto shared = std::make_shared<SndStrSource>();
  SndStrSource& source = *shared;
  ASSERT_EQ(source.OpenMemory(fixture.container.data(), 0), S_OK);
  SndStrRing ring;
  ASSERT_EQ(ring.Allocate(0), S_OK);

  // Holes are skipped: the music comes out whole.
  g_reads = 0;
  SndStrSource::SetPcmReadSeam(&HoleEveryThird);
  ASSERT_EQ(ring.Start(shared, 0, StartUnit::Frames, 0xFFFFFFFF), S_OK);
  EXPECT_TRUE(Drain(ring, pcm.size(), 35280) == sndstrtest::LoopLayout(pcm, 0, 0, pcm.size()));
  EXPECT_FALSE(ring.Failed());
  ring.Stop();

  // Any other error ends the decoder: the ring reports it and waits end.
  g_reads = 0;
  g_failAfter = 20;
  SndStrSource::SetPcmReadSeam(&FailLater);
  ASSERT_EQ(ring.Start(shared, 0, StartUnit::Frames, 0xFFFFFFFF), S_OK);
  EXPECT_EQ(ring.WaitFull(), E_FAIL);
  EXPECT_TRUE(ring.Failed());
  EXPECT_LT(ring.GetFilled(), ring.Size());
  // The failure is seen as soon as it is flagged; the decoder thread then
  // ends, after which nothing is being filled.
  ASSERT_EQ(WaitForSingleObject(ring.DecoderThread(), 60000), WAIT_OBJECT_0);
  EXPECT_EQ(ring.GetFill(), 0u);
  ring.Stop();
}

}  // namespace

}  // namespace ring_tests
