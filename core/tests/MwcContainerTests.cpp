/*
 * These tests cover DecodeMwcContainer, which takes a 12-byte header (magic, decoded size, stream
 * size, each a little-endian 32-bit word) followed by a zlib stream. It returns 0 with a newly
 * allocated block, freed through FreeMwcBlock. Otherwise it returns 6 for inputs whose lengths or
 * arguments do not match, 3 for a wrong magic, or a negative zlib code, and in every failure it
 * leaves a null block and a zero size. It can post progress to a window after each step of
 * inflating. CMemPackDecodeFile wraps the decoding behind the CMemPack reading interface.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "core/MemPackDecodeFile.h"
#include "core/MwcContainer.h"
#include "core/tests/TestFiles.h"
#include "platform/win32/Win32.h"
#include "tools/datagen/ContainerWriter.h"

namespace {

datagen::Bytes SampleContent(std::size_t size) {
  datagen::Bytes content(size);
  // The fixed seed makes every call produce the same bytes. Bytes 0..63 are all 0, bytes 64..127
  // are noise, bytes 128..191 are all 2, and so on.
  DWORD x = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    // Half noise, half runs: compresses, yet takes several inflate steps.
    content[i] = (i / 64) % 2 ? static_cast<BYTE>(x >> 24) : static_cast<BYTE>(i / 64);
  }
  return content;
}

// A container around a raw stream (header fields as given).
datagen::Bytes Container(DWORD decodedSize, const datagen::Bytes& stream) {
  // The header is written as given, so tests can make its sizes disagree with the stream.
  datagen::Bytes out;
  datagen::AppendU32(out, 0x1A43574D);
  datagen::AppendU32(out, decodedSize);
  datagen::AppendU32(out, static_cast<DWORD>(stream.size()));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

datagen::Bytes Deflate(const datagen::Bytes& content) {
  // compressBound gives the worst-case output size; compress2 at level 6 then shrinks size to the
  // real stream length.
  uLongf size = compressBound(static_cast<uLong>(content.size()));
  datagen::Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, content.data(), static_cast<uLong>(content.size()), 6), Z_OK);
  out.resize(size);
  return out;
}

TEST(MwcContainer, RoundTripsThroughTheWriter) {
  // The size 8196 matches one inflate step, and 100000 needs several steps.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{8196}, std::size_t{100000}}) {
    const datagen::Bytes content = SampleContent(size);
    const datagen::Bytes container = datagen::BuildMwcContainer(content);
    BYTE* block = nullptr;
    // Starting at 99 proves the decoder writes the size, including 0 for empty content.
    DWORD decoded = 99;
    ASSERT_EQ(DecodeMwcContainer(container.data(), static_cast<DWORD>(container.size()), &block, &decoded, nullptr, 0),
              0)
        << size;
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(decoded, size);
    EXPECT_TRUE(size == 0 || std::memcmp(block, content.data(), size) == 0);
    EXPECT_EQ(FreeMwcBlock(block), 0);
  }
  EXPECT_EQ(FreeMwcBlock(nullptr), 0);
}

TEST(MwcContainer, DamagedContainersFailWithTheirCodeAndNoBlock) {
  const datagen::Bytes content = SampleContent(30000);
  const datagen::Bytes stream = Deflate(content);
  const datagen::Bytes good = Container(static_cast<DWORD>(content.size()), stream);

  struct Case {
    const char* what;
    datagen::Bytes bytes;
    int code;  // 1 means "any negative zlib code"
  };
  std::vector<Case> cases;
  {
    datagen::Bytes b = good;
    // The stream size plus the 12-byte header must equal the input length exactly, so one extra
    // byte gives code 6.
    b.push_back(0);
    cases.push_back({"file one byte longer than the header says", b, 6});
  }
  {
    datagen::Bytes b = good;
    b.pop_back();
    cases.push_back({"file one byte shorter than the header says", b, 6});
  }
  {
    datagen::Bytes b = good;
    b[3] = 0x1B;
    cases.push_back({"wrong magic", b, 3});
  }
  cases.push_back({"too short for a header", datagen::Bytes{0x4D, 0x57}, 6});
  {
    datagen::Bytes b = good;
    // These bytes lie past the 12-byte header, inside the deflate data, so zlib reports the
    // failure.
    for (std::size_t i = 40; i < 60; ++i) b[i] ^= 0xA5;
    cases.push_back({"corrupt stream", b, 1});
  }
  {
    // The header describes the half stream accurately, so only the stream's lack of an end can
    // cause the failure.
    datagen::Bytes cut(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));
    cases.push_back({"stream cut off (sizes consistent)", Container(static_cast<DWORD>(content.size()), cut), 1});
  }
  cases.push_back(
      {"stream longer than the declared size", Container(static_cast<DWORD>(content.size() - 1), stream), 1});
  cases.push_back(
      {"stream shorter than the declared size", Container(static_cast<DWORD>(content.size() + 1), stream), 1});
  cases.push_back({"declared size beyond what deflate can expand to", Container(0xFFFFFFF0u, stream), 1});

  for (const Case& c : cases) {
    // Non-null and non-zero starting values show that a failure overwrites both outputs.
    BYTE* block = reinterpret_cast<BYTE*>(1);
    DWORD decoded = 99;
    const int result =
        DecodeMwcContainer(c.bytes.data(), static_cast<DWORD>(c.bytes.size()), &block, &decoded, nullptr, 0);
    if (c.code == 1)
      EXPECT_LT(result, 0) << c.what;
    else
      EXPECT_EQ(result, c.code) << c.what;
    EXPECT_EQ(block, nullptr) << c.what;
    EXPECT_EQ(decoded, 0u) << c.what;
  }

  BYTE* block = nullptr;
  DWORD decoded = 0;
  // A null input, a null block pointer and a zero length each return 6.
  EXPECT_EQ(DecodeMwcContainer(nullptr, 10, &block, &decoded, nullptr, 0), 6);
  EXPECT_EQ(DecodeMwcContainer(good.data(), static_cast<DWORD>(good.size()), nullptr, &decoded, nullptr, 0), 6);
  EXPECT_EQ(DecodeMwcContainer(good.data(), 0, &block, &decoded, nullptr, 0), 6);
}

int g_progressCalls = 0;
LRESULT CALLBACK CountProgress(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only the message number given to the decoder is counted; all other messages get default
  // handling.
  if (message == WM_APP + 7) {
    ++g_progressCalls;
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(MwcContainer, NotifiesAProgressWindowAfterEachStepAndAtTheEnd) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = CountProgress;
  wc.lpszClassName = "qsb-core-progress";
  RegisterClassA(&wc);
  // No message loop runs, so the counter can only grow if each notification is delivered during
  // the decode call itself.
  HWND window = CreateWindowExA(0, "qsb-core-progress", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // Level 0 stores the data uncompressed. 100000 / 8196 is 12 full steps, and with the final
  // notification that makes at least 13 calls.
  const datagen::Bytes big = datagen::BuildMwcContainer(SampleContent(100000), 0);  // stored: many steps
  BYTE* block = nullptr;
  DWORD size = 0;
  g_progressCalls = 0;
  ASSERT_EQ(DecodeMwcContainer(big.data(), static_cast<DWORD>(big.size()), &block, &size, window, WM_APP + 7), 0);
  EXPECT_GE(g_progressCalls, 100000 / 8196 + 1) << "one per step of at most 8196 bytes, and the last";
  FreeMwcBlock(block);
  g_progressCalls = 0;
  const datagen::Bytes small = datagen::BuildMwcContainer(SampleContent(10));
  ASSERT_EQ(DecodeMwcContainer(small.data(), static_cast<DWORD>(small.size()), &block, &size, window, WM_APP + 7), 0);
  // Ten bytes take one step, and the final notification adds a second.
  EXPECT_GE(g_progressCalls, 2);
  FreeMwcBlock(block);
  DestroyWindow(window);
}

TEST(MemPackDecodeFile, ReadsTheDecodedContentOfAContainer) {
  coretest::TempDir dir;
  datagen::Bytes content;
  for (int i = 0; i < 5000; ++i) datagen::AppendU32(content, static_cast<DWORD>(i * i));
  const std::string path = dir.Write("packed.bin", datagen::BuildMwcContainer(content));
  CMemPackDecodeFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  ASSERT_EQ(file.GetSize(), content.size());
  // The content is 5000 dwords of i*i, so offset 19996 holds the last one, 24990001.
  file.Seek(4 * 4999);
  EXPECT_EQ(file.ReadDWord(), 4999u * 4999u);

  CMemPackDecodeFile empty;
  EXPECT_FALSE(empty.Open(dir.Write("empty.bin", datagen::Bytes{}).c_str()));
  EXPECT_EQ(empty.GetSize(), 0u);

  // A damaged container: the reader keeps nothing.
  datagen::Bytes damaged = datagen::BuildMwcContainer(content);
  // Byte 20 is inside the stream, so decoding fails and Open keeps neither a block nor a size.
  damaged[20] ^= 0x55;
  const std::string bad = dir.Write("damaged.bin", damaged);
  EXPECT_FALSE(file.Open(bad.c_str()));
  EXPECT_EQ(file.GetSize(), 0u);
  EXPECT_EQ(file.GetBlock(), nullptr);
}

}  // namespace
