/*
 * Tests the ship effect position table. The data generator builds a table of 14 matrix groups, the
 * bytes are copied into a data block, and the creator turns that block into a resource that is
 * queried by group and index. Queried groups are numbered from 1, so vector index g answers as
 * group g + 1. Malformed tables must fail both `Validate` and creation.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/DataBlock.h"
#include "game/ShipEffectPosition.h"
#include "tools/datagen/ShipTableWriter.h"

namespace {

using datagen::Bytes;
using datagen::ShipTranslation;

// The copy is skipped for empty bytes, so `memcpy` never sees a possibly null buffer. A failed
// allocation is reported but still returns the block.
CDataBlock ToBlock(const Bytes& bytes) {
  CDataBlock block;
  EXPECT_TRUE(block.Allocate(static_cast<DWORD>(bytes.size())));
  if (!bytes.empty()) std::memcpy(block.GetData(), bytes.data(), bytes.size());
  return block;
}

// Writes the int in host byte order; the caller keeps `at + 4` within the buffer.
void PutI32(Bytes& bytes, std::size_t at, int value) {
  std::memcpy(bytes.data() + at, &value, 4);
}

// Cannons in groups 1 and 2, a mast top, two bow points.
Bytes SampleBlock() {
  // Index 10 feeds the mast-top height from its translation's y. `GetMatrix(13, 1)` reads
  // `groups[12][1]`, so the matrix index is 0-based.
  std::vector<std::vector<datagen::ShipMatrix>> groups(14);
  groups[0] = {ShipTranslation(100, 50, 10), ShipTranslation(100, 50, -10)};
  groups[1] = {ShipTranslation(-100, 50, 0)};
  groups[10] = {ShipTranslation(0, 1234.5f, 0)};
  groups[12] = {ShipTranslation(0, 20, 400), ShipTranslation(0, 30, 410)};
  return datagen::BuildShipEffectPositions(groups);
}

TEST(ShipEffectPosition, CreatorBuildsTheGroups) {
  CShipEffectPositionCreator creator;
  CDataBlock block = ToBlock(SampleBlock());
  C3DResource* resource = creator.CreateResource(block);
  // Creation takes over the block's data, leaving the caller's block empty.
  EXPECT_TRUE(block.IsEmpty()) << "the creator releases the caller's handle";
  ASSERT_NE(resource, nullptr);
  auto* positions = static_cast<CShipEffectPosition*>(resource->CastTo(CShipEffectPosition::ms_typeID));
  ASSERT_NE(positions, nullptr);
  EXPECT_EQ(positions->GetOwner(), &creator);
  EXPECT_EQ(positions->GetCount(1), 2);
  EXPECT_EQ(positions->GetCount(2), 1);
  EXPECT_EQ(positions->GetCount(3), 0);
  // Group numbers outside 1..14 count as empty rather than failing.
  EXPECT_EQ(positions->GetCount(0), 0);
  EXPECT_EQ(positions->GetCount(15), 0);
  D3DXMATRIX m;
  ASSERT_TRUE(positions->GetMatrix(1, 1, m));
  EXPECT_FLOAT_EQ(m._43, -10.0f);
  ASSERT_TRUE(positions->GetMatrix(13, 1, m));
  EXPECT_FLOAT_EQ(m._42, 30.0f);
  EXPECT_FLOAT_EQ(m._11, 1.0f);
  EXPECT_FALSE(positions->GetMatrix(13, 2, m));
  EXPECT_FALSE(positions->GetMatrix(2, -1, m));
  EXPECT_FLOAT_EQ(positions->GetMastTopHeight(), 1234.5f);
  EXPECT_FLOAT_EQ(GetMastTopHeight(positions), 1234.5f);
  EXPECT_FLOAT_EQ(GetMastTopHeight(nullptr), 600.0f);
  // A result of 0 shows the test held the only reference.
  EXPECT_EQ(C3DResource::Release(resource), 0);
}

TEST(ShipEffectPosition, EmptyMastTopGroupGivesTheDefault) {
  CShipEffectPositionCreator creator;
  CDataBlock block = ToBlock(datagen::BuildShipEffectPositions({}));
  C3DResource* resource = creator.CreateResource(block);
  ASSERT_NE(resource, nullptr);
  EXPECT_FLOAT_EQ(static_cast<CShipEffectPosition*>(resource)->GetMastTopHeight(), 600.0f);
  C3DResource::Release(resource);
}

TEST(ShipEffectPosition, MalformedBlocksAreRefused) {
  const Bytes good = SampleBlock();  // 6 matrices
  struct Case {
    const char* name;
    std::size_t size;  // bytes kept
    std::size_t at;    // where `value` goes (0: nowhere)
    int value;
  };
  // The cases put each group's count at 4 + 4·g and its first index at 60 + 4·g. Matrices follow a
  // 128-byte header at 64 bytes each, so six matrices give 512 bytes.
  const Case cases[] = {
      {"empty header", 0, 0, 0},
      {"short header", 127, 0, 0},
      {"last matrix cut", 128 + 64 * 6 - 1, 0, 0},
      {"negative count", 0, 4 + 4 * 2, -1},
      {"negative first", 0, 60 + 4 * 5, -1},
      {"count past the end", 0, 4 + 4 * 12, 5},
      {"first past the end", 0, 60 + 4 * 10, 6},
      {"huge count", 0, 4, 0x7FFFFFFF},
      {"huge first and count", 0, 60, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    // Only the truncation cases shrink the buffer. A case with `at` set keeps all 512 bytes and
    // overwrites a single field.
    if (c.size != 0 || c.at == 0) bad.resize(c.size);
    if (c.at != 0) PutI32(bad, c.at, c.value);
    EXPECT_FALSE(CShipEffectPosition::Validate(bad.data(), static_cast<DWORD>(bad.size()))) << c.name;
    // The creator is not tried on an empty block.
    if (bad.empty()) continue;
    CShipEffectPositionCreator creator;
    CDataBlock block = ToBlock(bad);
    EXPECT_EQ(creator.CreateResource(block), nullptr) << c.name;
  }
  EXPECT_TRUE(CShipEffectPosition::Validate(good.data(), static_cast<DWORD>(good.size())));
  // A count of 0 may name any first index inside the block.
  Bytes zero = good;
  // Index 6 is one past the last matrix; it is accepted because the group's count is 0.
  PutI32(zero, 60 + 4 * 8, 6);
  EXPECT_TRUE(CShipEffectPosition::Validate(zero.data(), static_cast<DWORD>(zero.size())));
  EXPECT_FALSE(CShipEffectPosition::Validate(nullptr, 1000));
}

}  // namespace
