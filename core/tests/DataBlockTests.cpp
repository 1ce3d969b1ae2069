/*
 * Tests the reference-counted CDataBlock handle (copies share one block, the last handle frees it,
 * and blocks link into a chain) and the runtime type ids behind C3DResource. A small derived class
 * reports its own id and defers kind checks to its base, so IsKindOf, IsTypeOf and CastTo can be
 * checked across two levels.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "core/3DResource.h"
#include "core/DataBlock.h"
#include "core/TypeID.h"

namespace {

TEST(DataBlock, SharesCountsAndFreesWithTheLastHandle) {
  CDataBlock a;
  EXPECT_TRUE(a.IsEmpty());
  ASSERT_TRUE(a.Allocate(100));
  EXPECT_EQ(a.GetSize(), 100u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.GetData()) % 16, 0u) << "16-byte aligned data";
  EXPECT_EQ(a.GetRefCount(), 1);
  {
    // Copy construction and copy assignment each add a reference, and leaving the scope drops
    // both.
    CDataBlock b = a;
    EXPECT_EQ(a.GetRefCount(), 2);
    CDataBlock c;
    c = b;
    EXPECT_EQ(a.GetRefCount(), 3);
    CDataBlock& self = c;
    c = self;  // self-assignment keeps the count
    EXPECT_EQ(a.GetRefCount(), 3);
  }
  EXPECT_EQ(a.GetRefCount(), 1);
  a.Release();
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.GetSize(), 0u);
  // Allocate(0) still gives a non-empty block: emptiness means nothing is allocated, not a size of
  // 0.
  ASSERT_TRUE(a.Allocate(0));
  EXPECT_FALSE(a.IsEmpty());
}

TEST(DataBlock, ChainsBlocksAndReleasesTheChain) {
  CDataBlock head, second, third;
  ASSERT_TRUE(head.Allocate(1));
  ASSERT_TRUE(second.Allocate(2));
  ASSERT_TRUE(third.Allocate(3));
  // Append answers 1 and then 2 as blocks are linked; an empty head links nothing and answers 0.
  EXPECT_EQ(head.Append(second), 1);
  EXPECT_EQ(head.Append(third), 2);
  EXPECT_EQ(second.GetRefCount(), 2) << "the chain holds a reference";
  EXPECT_EQ(head.GetNext().GetSize(), 2u);
  second.Release();
  third.Release();
  // Releasing the head frees the whole chain (LeakSanitizer checks).
  head.Release();
  CDataBlock empty;
  EXPECT_EQ(empty.Append(head), 0);
}

class CDerivedResource : public C3DResource {
 public:
  DWORD GetTypeID() const override { return ms_ownType; }
  // Accepts its own id and otherwise asks the base, so it is a kind of C3DResource too; IsTypeOf
  // accepts only the exact id.
  BOOL IsKindOf(DWORD id) const override { return id == ms_ownType || C3DResource::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_ownType; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }
  static CTypeID ms_ownType;
};
// Defining the static draws this class's id from the counter.
CTypeID CDerivedResource::ms_ownType;

TEST(TypeID, IdsAreUniqueAndKindSetsFollowTheBase) {
  CTypeID a, b;
  EXPECT_NE(a.Get(), b.Get());
  EXPECT_EQ(b.Get(), a.Get() + 1) << "numbered from one counter";
  EXPECT_NE(C3DResource::ms_typeID.Get(), CDerivedResource::ms_ownType.Get());

  CDerivedResource derived;
  const DWORD base = C3DResource::ms_typeID;
  const DWORD own = CDerivedResource::ms_ownType;
  EXPECT_TRUE(derived.IsKindOf(own));
  EXPECT_TRUE(derived.IsKindOf(base));
  EXPECT_TRUE(derived.IsTypeOf(own));
  EXPECT_FALSE(derived.IsTypeOf(base));
  EXPECT_EQ(derived.CastTo(base), &derived);
  // a's id belongs to no class in this hierarchy, so CastTo refuses it.
  EXPECT_EQ(derived.CastTo(a.Get()), nullptr);

  C3DResource plain;
  EXPECT_TRUE(plain.IsKindOf(base));
  EXPECT_FALSE(plain.IsKindOf(own));
  EXPECT_EQ(plain.CastTo(own), nullptr);
  EXPECT_EQ(plain.GetTypeID(), base);
}

}  // namespace
