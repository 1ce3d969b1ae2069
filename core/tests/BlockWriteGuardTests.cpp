#include "core/BlockWriteGuard.h"

#include <gtest/gtest.h>

#include <vector>

namespace block_write_guard_tests {

// A block of 64 bytes whose ranges [8, 16) and [40, 44) may be written.
class BlockWriteGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 64; ++i) block[i] = static_cast<BYTE>(i * 7);
    guard.Arm(block, sizeof(block), {{8, 8}, {40, 4}});
  }
  BYTE block[64];
  CBlockWriteGuard guard;
};

TEST_F(BlockWriteGuardTest, WritesInsideTheWritableRangesPass) {
  for (int i = 8; i < 16; ++i) block[i] ^= 0xFF;
  for (int i = 40; i < 44; ++i) block[i] ^= 0xFF;
  EXPECT_EQ(guard.FirstStrayWrite(), std::nullopt);
  guard.Verify("test block");  // returns
}

TEST_F(BlockWriteGuardTest, AnyByteOutsideTheWritableRangesIsNamed) {
  // The bytes on each side of every writable range, and both ends.
  for (DWORD at : {0u, 7u, 16u, 39u, 44u, 63u}) {
    block[at] ^= 0x01;
    EXPECT_EQ(guard.FirstStrayWrite(), std::optional<DWORD>(at)) << at;
    block[at] ^= 0x01;
  }
  EXPECT_EQ(guard.FirstStrayWrite(), std::nullopt);
}

TEST_F(BlockWriteGuardTest, AStrayWriteStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  block[20] = 0xAB;
  EXPECT_DEATH(guard.Verify("effect block"), "effect block: byte 20 of a 64-byte block changed");
}

TEST(BlockWriteGuardRangesTest, OverlappingAndOutlyingRangesAreClippedAndMerged) {
  BYTE block[32] = {};
  CBlockWriteGuard guard;
  // Overlapping ranges merge; a range running past the end, one beyond it
  // and an empty one change nothing outside them.
  guard.Arm(block, sizeof(block), {{4, 8}, {8, 8}, {28, 100}, {40, 4}, {20, 0}});
  for (int i = 4; i < 16; ++i) block[i] = 1;
  for (int i = 28; i < 32; ++i) block[i] = 1;
  EXPECT_EQ(guard.FirstStrayWrite(), std::nullopt);
  block[20] = 1;
  EXPECT_EQ(guard.FirstStrayWrite(), std::optional<DWORD>(20));
  guard.Disarm();
  EXPECT_FALSE(guard.Armed());
  EXPECT_EQ(guard.FirstStrayWrite(), std::nullopt);
}

}  // namespace block_write_guard_tests
