// The copy pool: list room, full and empty lists, and compaction when a
// list in the middle goes.
#include <gtest/gtest.h>

#include "effect/Effect.h"
#include "effect/EffectCopyPool.h"

namespace {

D3DXMATRIX Translation(float x) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, 0, 0);
  return m;
}

TEST(EffectCopyPool, RoomAndCounts) {
  CEffectCopyPool pool;
  CEffectContainer a, b;
  EXPECT_FALSE(pool.AllocList(&a, 1, 1.0f));  // no pool
  EXPECT_EQ(pool.AddCopy(&a, Translation(1)), -1);
  ASSERT_TRUE(pool.Create(2 * 64 + 16 + 1));  // just room for two matrices and a header
  EXPECT_FALSE(pool.AllocList(nullptr, 1, 1.0f));
  EXPECT_FALSE(pool.AllocList(&a, 3, 1.0f));
  ASSERT_TRUE(pool.AllocList(&a, 2, 1.0f));
  EXPECT_FALSE(pool.AllocList(&a, 0, 1.0f));  // one list per owner
  EXPECT_FALSE(pool.AllocList(&b, 0, 1.0f));  // no room for another header
  EXPECT_EQ(pool.GetCopyCount(&a), 0);
  EXPECT_EQ(pool.GetCopyCount(&b), -1);
  EXPECT_EQ(pool.AddCopy(&a, Translation(1)), 0);
  EXPECT_EQ(pool.AddCopy(&a, Translation(2)), 1);
  EXPECT_EQ(pool.AddCopy(&a, Translation(3)), -1);  // full
  EXPECT_EQ(pool.GetCopy(&a, 1)->_41, 2.0f);
  EXPECT_EQ(pool.GetCopy(&a, 2), nullptr);
  pool.ClearCopies(&a);
  EXPECT_EQ(pool.GetCopyCount(&a), 0);
  EXPECT_FALSE(pool.Create(std::size_t{1} << 31));
  EXPECT_FALSE(pool.HasPool());
  EXPECT_TRUE(pool.Create(0));
  EXPECT_FALSE(pool.HasPool());
}

TEST(EffectCopyPool, RemovingAListKeepsTheOthers) {
  CEffectCopyPool pool;
  ASSERT_TRUE(pool.Create(4096));
  CEffectContainer owners[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(pool.AllocList(&owners[i], 3, 1.0f));
    for (int c = 0; c < 3; ++c) EXPECT_EQ(pool.AddCopy(&owners[i], Translation(10.0f * i + c)), c);
  }
  const std::size_t freeBefore = pool.GetFreeBytes();
  pool.UnregisterLists(&owners[1]);
  EXPECT_EQ(pool.GetListCount(), 2u);
  EXPECT_EQ(pool.GetFreeBytes(), freeBefore + 3 * 64 + 16);
  EXPECT_EQ(pool.GetCopyCount(&owners[1]), -1);
  for (int i : {0, 2})
    for (int c = 0; c < 3; ++c) EXPECT_EQ(pool.GetCopy(&owners[i], c)->_41, 10.0f * i + c) << i << " " << c;
  // The freed room serves a new list.
  CEffectContainer late;
  ASSERT_TRUE(pool.AllocList(&late, 3, 1.0f));
  EXPECT_EQ(pool.AddCopy(&late, Translation(99)), 0);
  EXPECT_EQ(pool.GetCopy(&owners[2], 2)->_41, 22.0f);
  pool.Reset();
  EXPECT_EQ(pool.GetListCount(), 0u);
  EXPECT_EQ(pool.GetFreeBytes(), 4096u);
}

}  // namespace
