#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sound/VwbPacketRing.h"

namespace {

std::vector<BYTE> Packet(BYTE code, DWORD size, BYTE fill = 0) {
  std::vector<BYTE> p(size == 0 ? 256 : std::max<DWORD>(size, 2), fill);
  p[0] = code;
  p[1] = static_cast<BYTE>(size);
  return p;
}

std::vector<std::pair<BYTE, DWORD>> DrainAll(CVwbPacketRing& ring, BOOL repeat = TRUE) {
  std::vector<std::pair<BYTE, DWORD>> seen;
  ring.Drain([&](const BYTE* p, DWORD size) { seen.push_back({p[0], size}); }, repeat);
  return seen;
}

TEST(VwbPacketRingTest, SizeIsTakenDownAndSmallRingsRefused) {
  CVwbPacketRing ring;
  EXPECT_FALSE(ring.Init(1023));
  EXPECT_FALSE(ring.Post(Packet(0x80, 20).data()));
  ASSERT_TRUE(ring.Init(1027));
  EXPECT_EQ(ring.GetSize(), 1024u);
}

// A packet posted while the ring is processed lands behind the read
// position; at the ring's end it wraps behind a filler, and a packet that
// does not fit with its filler is dropped.
TEST(VwbPacketRingTest, PacketsAtTheEndWrapBehindAFillerOrAreDropped) {
  CVwbPacketRing ring;
  ASSERT_TRUE(ring.Init(1024));
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(ring.Post(Packet(0x80, 20, static_cast<BYTE>(i)).data()));
  int seen = 0;
  BOOL posted = FALSE;
  ring.Drain(
      [&](const BYTE* p, DWORD) {
        ++seen;
        // The last queued packet is consumed: read = 1000, nothing queued.
        if (p[2] == 49) posted = ring.Post(Packet(0x81, 80, 0xAA).data());
      },
      FALSE);
  EXPECT_EQ(seen, 50);
  ASSERT_TRUE(posted);
  // 24 bytes of filler at the end and the packet at the start.
  EXPECT_EQ(ring.GetReadPosition(), 1000u);
  EXPECT_EQ(ring.GetUsed(), 104u);

  // Free: 920 bytes. Three packets of 256 fit (write 848 after them); a
  // fourth would need a 176-byte filler first: dropped, nothing changes.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ring.Post(Packet(0x40, 0).data()));
  EXPECT_EQ(ring.GetUsed(), 872u);
  EXPECT_FALSE(ring.Post(Packet(0x40, 0).data()));
  EXPECT_EQ(ring.GetUsed(), 872u);

  // Reading skips the filler and keeps the order.
  const auto order = DrainAll(ring);
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], std::make_pair(BYTE{0x81}, DWORD{80}));
  EXPECT_EQ(order[1], std::make_pair(BYTE{0x40}, DWORD{256}));
  EXPECT_EQ(ring.GetUsed(), 0u);
  EXPECT_EQ(ring.GetReadPosition(), 0u);
}

TEST(VwbPacketRingTest, BadSizesEmptyTheRingAndSizeZeroMeans256) {
  CVwbPacketRing ring;
  ASSERT_TRUE(ring.Init(1024));
  ASSERT_TRUE(ring.Post(Packet(0xC0, 0).data()));  // 256 bytes
  EXPECT_EQ(ring.GetUsed(), 256u);
  ASSERT_TRUE(ring.Post(Packet(0x40, 8).data()));
  auto seen = DrainAll(ring);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].second, 256u);
  EXPECT_EQ(seen[1].first, 0x40);
  EXPECT_FALSE(ring.Post(Packet(0x40, 1).data()));  // too small to be a packet

  // A queued packet whose size byte claims more than is queued: the reader
  // stops and forgets the ring.
  CVwbPacketRing corrupt;
  ASSERT_TRUE(corrupt.Init(1024));
  ASSERT_TRUE(corrupt.Post(Packet(0x40, 8).data()));
  std::vector<BYTE> big = Packet(0x41, 12);
  ASSERT_TRUE(corrupt.Post(big.data()));
  // Damage the first packet's size byte through Remove's view: claim 200.
  corrupt.Remove([](const BYTE* p, DWORD) {
    const_cast<BYTE*>(p)[1] = 200;
    return FALSE;
  });
  EXPECT_TRUE(DrainAll(corrupt).empty());
  EXPECT_EQ(corrupt.GetUsed(), 0u);
  EXPECT_EQ(corrupt.GetReadPosition(), 0u);
}

TEST(VwbPacketRingTest, RemoveKeepsSizesAndOrder) {
  CVwbPacketRing ring;
  ASSERT_TRUE(ring.Init(1024));
  ASSERT_TRUE(ring.Post(Packet(0x80, 20, 3).data()));
  ASSERT_TRUE(ring.Post(Packet(0x40, 8, 4).data()));
  ASSERT_TRUE(ring.Post(Packet(0x80, 20, 5).data()));
  ring.Remove([](const BYTE* p, DWORD) { return p[0] == 0x80 && p[2] == 3 ? TRUE : FALSE; });
  EXPECT_EQ(ring.GetUsed(), 48u);
  const auto seen = DrainAll(ring);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, 0x40);
  EXPECT_EQ(seen[1].first, 0x80);
}

}  // namespace
