/*
 * Tests the container reader SndStrSource. Each test builds containers with the data set writer
 * and opens them from memory, from a path and from a caller's handle, expecting every source to
 * decode to the same PCM as a plain vorbisfile decode. Static seams replace vorbisfile's
 * total-length query so that impossible lengths can be tried. The raw read, seek and tell
 * callbacks are driven directly on a 400-byte payload. Randomly damaged containers must either
 * fail to open or decode to their end.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include "platform/win32/tests/TempFolder.h"
#include "sndstr/SndStrSource.h"
#include "sndstr/tests/SndStrTestSupport.h"

namespace {

using sndstr::SndStrSource;
using sndstrtest::StereoFixture;

// ReadPcm takes the buffer size in `bytes` and returns the count read in it. The loop ends on the
// first failure or on a read of zero bytes, so an error ends the output early without being
// reported.
std::vector<uint8_t> DecodeAll(SndStrSource& source) {
  std::vector<uint8_t> pcm;
  uint8_t buffer[4096];
  for (;;) {
    DWORD bytes = sizeof buffer;
    if (FAILED(source.ReadPcm(buffer, bytes)) || bytes == 0) break;
    pcm.insert(pcm.end(), buffer, buffer + bytes);
  }
  return pcm;
}

// Writes `value` little-endian over four existing bytes at `at`; the vector must already be long
// enough.
void PutLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// Writes the bytes into the temporary folder and returns the file's full path for OpenPath and
// CreateFileA.
std::string WriteFile(const win32test::TempFolder& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  dir.Write(name, std::string(bytes.begin(), bytes.end()));
  return dir / name;
}

TEST(SoundContainer, WriterAndReaderAgreeFromEveryKindOfSource) {
  const auto& fixture = StereoFixture();
  const std::vector<uint8_t> expected = sndstrtest::PlainDecode(fixture.ogg);
  ASSERT_FALSE(expected.empty());

  // The container sits at an offset within a bigger file or block.
  std::vector<uint8_t> padded(1000, 0xEE);
  padded.insert(padded.end(), fixture.container.begin(), fixture.container.end());
  padded.resize(padded.size() + 77, 0xEE);
  // The same padded bytes are used as a file, and each open is passed 1000 as the container's
  // offset.
  win32test::TempFolder dir;
  const std::string path = WriteFile(dir, "music.bin", padded);

  SndStrSource source;
  ASSERT_EQ(source.OpenMemory(padded.data(), 1000), S_OK);
  EXPECT_EQ(source.GetKind(), SndStrSource::Memory);
  EXPECT_EQ(+source.Format().nChannels, 2);
  EXPECT_EQ(+source.Format().nSamplesPerSec, 44100u);
  EXPECT_EQ(+source.Format().nBlockAlign, 4);
  EXPECT_EQ(+source.Format().nAvgBytesPerSec, 176400u);
  EXPECT_EQ(+source.Format().wBitsPerSample, 16);
  EXPECT_EQ(source.TotalFrames(), 132300u);
  EXPECT_EQ(source.TotalBytes(), expected.size());
  EXPECT_EQ(source.LoopStartFrame(), 22050u);
  EXPECT_EQ(source.LoopRegionBytes(), (132300u - 22050u) * 4u);
  EXPECT_EQ(DecodeAll(source), expected);

  // The path and handle opens must give the same PCM, and GetKind shows which kind of source is
  // open.
  ASSERT_EQ(source.OpenPath(path.c_str(), 1000), S_OK);
  EXPECT_EQ(source.GetKind(), SndStrSource::OwnFile);
  EXPECT_EQ(DecodeAll(source), expected);

  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_EQ(source.OpenHandle(file, 1000), S_OK);
  EXPECT_EQ(source.GetKind(), SndStrSource::CallerFile);
  // A seek and a second pass read the same music again.
  ASSERT_EQ(source.Seek(0), S_OK);
  EXPECT_EQ(DecodeAll(source), expected);
  source.Close();
  // The caller's handle stays open.
  EXPECT_TRUE(CloseHandle(file));

  DWORD bytes = 16;
  uint8_t buffer[16];
  // After Close a read is refused with CO_E_NOTINITIALIZED rather than reporting zero bytes.
  EXPECT_EQ(source.ReadPcm(buffer, bytes), CO_E_NOTINITIALIZED);
}

ogg_int64_t TotalOf2To32(OggVorbis_File*, int) {
  return ogg_int64_t(1) << 32;
}
ogg_int64_t TotalNegative(OggVorbis_File*, int) {
  return OV_EINVAL;
}

TEST(SoundContainer, RefusesBadContainers) {
  const auto& good = StereoFixture().container;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    SndStrSource::PcmTotalFunction total;
    HRESULT expected;
    bool cut = false;  // shorter than its header declares: not given from memory
  };
  std::vector<Case> cases;
  cases.push_back({"wrong magic", good, nullptr, E_FAIL});
  cases.back().bytes[3] = 'X';
  // 31 bytes are one short of the 32-byte header, so the read fails before any payload is looked
  // at.
  cases.push_back({"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 31), nullptr, E_FAIL});
  cases.push_back(
      {"payload cut in its headers", std::vector<uint8_t>(good.begin(), good.begin() + 600), nullptr, E_FAIL, true});
  // A cut past the stream's headers would decode as a shorter music that
  // loops early: the file must hold the whole payload.
  cases.push_back({"payload cut at half",
                   std::vector<uint8_t>(good.begin(), good.begin() + 32 + (good.size() - 32) / 2), nullptr, E_FAIL,
                   true});
  cases.push_back(
      {"payload one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1), nullptr, E_FAIL, true});
  cases.push_back({"loop start at the end", good, nullptr, E_FAIL});
  // The loop start field sits at offset 8. Since 132300 equals the fixture's total frames, a loop
  // start equal to the total is refused just as one beyond it is.
  PutLe32(cases.back().bytes, 8, 132300);
  cases.push_back({"loop start past the end", good, nullptr, E_FAIL});
  PutLe32(cases.back().bytes, 8, 0xFFFFFFFF);
  // A length that does not fit 32 bits gives E_UNEXPECTED, while a negative answer gives E_FAIL
  // like the other bad containers.
  cases.push_back({"2^32 frames", good, &TotalOf2To32, E_UNEXPECTED});
  cases.push_back({"negative length", good, &TotalNegative, E_FAIL});
  cases.push_back({"payload not scrambled", good, nullptr, E_FAIL});
  // Masking the first 256 payload bytes of a stored container turns them plain. The reader then
  // unmasks them into garbage, and the open fails.
  sndstr::ApplyPayloadMask(cases.back().bytes.data() + 32, 256, 0);

  win32test::TempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The seam is set for every case, so nullptr restores the real total query for the cases that
    // do not use one.
    SndStrSource::SetPcmTotalSeam(c.total);
    const std::string path = WriteFile(dir, "case.bin", c.bytes);
    SndStrSource source;
    EXPECT_EQ(source.OpenPath(path.c_str(), 0), c.expected);
    EXPECT_EQ(source.GetKind(), SndStrSource::Closed);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(source.OpenHandle(file, 0), c.expected);
    EXPECT_EQ(source.GetKind(), SndStrSource::Closed);
    EXPECT_TRUE(CloseHandle(file));
    // OpenMemory gets no length, so cut containers and those under 32 bytes are tried only from
    // files, where reading past their end cannot happen.
    if (c.bytes.size() >= 32 && !c.cut) {
      EXPECT_EQ(source.OpenMemory(c.bytes.data(), 0), c.expected);
      EXPECT_EQ(source.GetKind(), SndStrSource::Closed);
    }
  }
  SndStrSource::SetPcmTotalSeam(nullptr);
  SndStrSource source;
  // A missing file and a null memory pointer both fail with E_FAIL, not with a system error code.
  EXPECT_EQ(source.OpenPath((dir / "missing.bin").c_str(), 0), E_FAIL);
  EXPECT_EQ(source.OpenMemory(nullptr, 0), E_FAIL);
}

// A container around 400 known payload bytes (not a vorbis stream), for the
// callbacks.
std::vector<uint8_t> RawContainer(std::vector<uint8_t>& plain) {
  // Each byte is i*7+3, so any window of the payload is known. The loop start of 0 lets the writer
  // build the container without a vorbis stream.
  plain.resize(400);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 7 + 3);
  return datagen::BuildSoundContainer(plain, 0);
}

TEST(SoundContainer, ReadCallbackUnscramblesOnlyTheFirst256Bytes) {
  std::vector<uint8_t> plain;
  const std::vector<uint8_t> container = RawContainer(plain);
  // The stored bytes differ from the plain ones exactly below 256.
  for (size_t i = 0; i < 400; ++i) EXPECT_EQ(container[32 + i] != plain[i], i < 256 && sndstr::PayloadMask(i) != 0);

  SndStrSource source;
  ASSERT_EQ(source.OpenRawForTests(container.data(), 0), S_OK);
  // Seeking to 200 and reading 100 bytes gives plain bytes 200..299, which crosses the unmasking
  // limit at 256.
  ASSERT_EQ(SndStrSource::SeekCallback(&source, 200, SEEK_SET), 0);
  uint8_t buffer[100];
  ASSERT_EQ(SndStrSource::ReadCallback(buffer, 1, 100, &source), 100u);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 100), std::vector<uint8_t>(plain.begin() + 200, plain.begin() + 300));
  EXPECT_EQ(SndStrSource::TellCallback(&source), 300);
  // Reads stop at the payload's end.
  ASSERT_EQ(SndStrSource::ReadCallback(buffer, 10, 10, &source), 100u);
  EXPECT_EQ(SndStrSource::ReadCallback(buffer, 1, 100, &source), 0u);
  EXPECT_EQ(SndStrSource::TellCallback(&source), 400);
  EXPECT_EQ(SndStrSource::CloseCallback(&source), 0);
}

TEST(SoundContainer, SeekCallbackRules) {
  std::vector<uint8_t> plain;
  const std::vector<uint8_t> container = RawContainer(plain);
  struct Case {
    int64_t from;
    ogg_int64_t offset;
    int whence;
    int result;
    int64_t position;  // afterwards
  } cases[] = {
      {10, 0, SEEK_SET, 0, 0},      {10, 399, SEEK_SET, 0, 399}, {10, 400, SEEK_SET, 0, 400},
      {10, 5000, SEEK_SET, 0, 400}, {10, -1, SEEK_SET, -1, 10},  {10, 5, SEEK_CUR, 0, 15},
      {10, -10, SEEK_CUR, 0, 0},    {10, -11, SEEK_CUR, -1, 10}, {10, 391, SEEK_CUR, -1, 10},
      {10, 0, SEEK_END, 0, 400},    {10, -400, SEEK_END, 0, 0},  {10, 1, SEEK_END, -1, 10},
      {10, -401, SEEK_END, -1, 10}, {10, 0, 7, -1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " whence " << c.whence);
    SndStrSource source;
    ASSERT_EQ(source.OpenRawForTests(container.data(), 0), S_OK);
    ASSERT_EQ(SndStrSource::SeekCallback(&source, c.from, SEEK_SET), 0);
    errno = 0;
    // Offsets are bounded by the 400-byte payload. An absolute target past the end is clamped:
    // SEEK_SET 5000 lands at 400. A relative target past it fails: SEEK_CUR 391 from 10 would
    // reach 401. Negative targets and an unknown whence fail too. Every failure sets errno to
    // EINVAL and leaves the position at 10.
    EXPECT_EQ(SndStrSource::SeekCallback(&source, c.offset, c.whence), c.result);
    if (c.result != 0) {
      EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(SndStrSource::TellCallback(&source), c.position);
  }
}

// Valid containers with random byte changes and cuts: every open either
// fails or decodes to its end; nothing reads outside the bytes given.
TEST(SoundContainer, SurvivesDamagedContainers) {
  const auto& good = StereoFixture().container;
  win32test::TempFolder dir;
  // A fixed seed makes every round and its damage the same on each run.
  std::mt19937 random(20261214);
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> bytes = good;
    const int changes = 1 + int(random() % 8);
    for (int i = 0; i < changes; ++i) {
      // Most changes near the start, where the headers are.
      const size_t limit = (random() % 2 != 0) ? std::min<size_t>(bytes.size(), 4096) : bytes.size();
      bytes[random() % limit] = uint8_t(random());
    }
    // Every third round also cuts the container to at least its 32-byte header and at most one
    // byte short of its full size.
    if (round % 3 == 0) bytes.resize(32 + random() % (bytes.size() - 32));
    const std::string path = WriteFile(dir, "damaged.bin", bytes);
    SndStrSource source;
    const HRESULT hr = source.OpenPath(path.c_str(), 0);
    if (SUCCEEDED(hr)) {
      // A container that opens must keep its loop start below its total frames. Decoding from the
      // start and again after a seek to the loop start must run to the end.
      EXPECT_LT(source.LoopStartFrame(), source.TotalFrames());
      DecodeAll(source);
      source.Seek(source.LoopStartFrame());
      DecodeAll(source);
    } else {
      EXPECT_EQ(source.GetKind(), SndStrSource::Closed);
    }
  }
}

}  // namespace
