/*
 * Checks the demo music builder and the library end to end. The container is built twice and
 * compared byte for byte, then read back with SndStrSource for its format, length and loop start.
 * It is then played through the DLL's exported entry points on a test DirectSound rig whose manual
 * clock captures what the voice writes, and the capture must match a plain vorbisfile decode of
 * the payload.
 */
#include <gtest/gtest.h>

#include "platform/dsound/tests/DSoundTestSupport.h"
#include "sndstr/SndStrLibrary.h"
#include "sndstr/SndStrSource.h"
#include "sndstr/tests/SndStrTestSupport.h"
#include "tools/datagen/DemoMusic.h"

namespace {

// Track 2 of the demo data set: deterministic, readable, its loop start at
// the bar after the intro, and it plays through the library exactly as
// vorbisfile decodes it.
TEST(DemoMusic, BuildsDeterministicallyAndPlaysThroughTheLibrary) {
  const std::vector<uint8_t> container = datagen::BuildDemoMusicContainer();
  EXPECT_EQ(datagen::BuildDemoMusicContainer(), container);

  sndstr::SndStrSource source;
  ASSERT_EQ(source.OpenMemory(container.data(), 0), S_OK);
  EXPECT_EQ(+source.Format().nChannels, 2);
  EXPECT_EQ(+source.Format().nSamplesPerSec, 44100u);
  EXPECT_EQ(source.TotalFrames(), 22u * datagen::kDemoMusicBarFrames);
  EXPECT_EQ(source.LoopStartFrame(), 2u * datagen::kDemoMusicBarFrames);
  EXPECT_GT(source.LoopRegionBytes(), 282240u * 10);
  source.Close();

  // The first five seconds through the library on the manual clock.
  const std::vector<uint8_t> ogg(container.begin() + 32, container.end());
  // The payload follows the container's first 32 bytes. The mask is applied to a copy so that
  // PlainDecode reads it as a plain Ogg Vorbis stream.
  std::vector<uint8_t> plain = ogg;
  sndstr::ApplyPayloadMask(plain.data(), plain.size(), 0);
  const std::vector<uint8_t> pcm = sndstrtest::PlainDecode(plain);
  // 16-bit stereo is four bytes a frame, so 22 bars of frames give this many bytes.
  ASSERT_EQ(pcm.size(), size_t(22) * datagen::kDemoMusicBarFrames * 4);

  HMODULE module = LoadLibraryA("VSndStr.dll");
  ASSERT_NE(module, nullptr);
  // The entry points are looked up by ordinal and cast to the library's function types.
  auto size = reinterpret_cast<sndstr::GetStreamSizeFn>(GetProcAddress(module, MAKEINTRESOURCEA(2)));
  auto open = reinterpret_cast<sndstr::OpenFn>(GetProcAddress(module, MAKEINTRESOURCEA(3)));
  auto close = reinterpret_cast<sndstr::CloseFn>(GetProcAddress(module, MAKEINTRESOURCEA(4)));
  auto waitIdle = reinterpret_cast<sndstr::WaitIdleFn>(GetProcAddress(module, MAKEINTRESOURCEA(8)));
  auto play = reinterpret_cast<sndstr::PlayFn>(GetProcAddress(module, MAKEINTRESOURCEA(9)));
  dsound_test::Rig rig;
  // Rounding up to whole 8-byte words gives at least size() bytes, aligned for 64-bit fields. For
  // example, a size of 100 gives 13 words, or 104 bytes.
  std::vector<uint64_t> block((size() + 7) / 8, 0);
  ASSERT_EQ(open(block.data(), rig.ds, nullptr), S_OK);
  ASSERT_EQ(play(block.data(), container.data(), 0, 0, sndstr::kPlaySourceMemory, -1, 1.0f, 0, 0.0f), S_OK);
  EXPECT_TRUE(waitIdle(block.data(), TRUE));
  // 250 steps of 20 ms move the clock 5000 ms, so the capture holds 5 s: 5 × 44100 frames × 4
  // bytes = 882000 bytes.
  for (int i = 0; i < 250; ++i) rig.clock.Advance(20);
  const std::vector<uint8_t> captured = rig.clock.TakeCaptured();
  ASSERT_EQ(captured.size(), size_t(5) * 44100 * 4);
  EXPECT_TRUE(std::equal(captured.begin(), captured.end(), pcm.begin()));
  EXPECT_EQ(close(block.data()), S_OK);
  FreeLibrary(module);
}

}  // namespace
