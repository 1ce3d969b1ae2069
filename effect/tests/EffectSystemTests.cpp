// The effect system on a recording device: instances, draw slots, texture
// set slots, the update's auto-destroy, detaching and the queue of a frame.
#include <gtest/gtest.h>

#include <cstring>

#include "core/WinMemFile.h"
#include "effect/EffectData.h"
#include "effect/EffectHeap.h"
#include "effect/EffectSystem.h"
#include "render/Attachment.h"
#include "render/tests/TestDevice.h"
#include "tools/datagen/EffectWriter.h"

namespace effect_system_tests {

namespace {

using datagen::Bytes;

// Type 1 here: an element that queues one item at depth 0.5 while alive.
class CTestElement : public CEffect {
 public:
  explicit CTestElement(DWORD type) : CEffect(type) {}
  // Every call queues the same member item at depth 0.5. Each live element therefore adds one item
  // per PrepareDraw, which is what the queued counts in UpdateDetachAndQueue count.
  void QueueDraw(IEffectEngine* engine, const SEffectDrawContext*) override { engine->QueueDraw(&item, 0.5f, 0); }
  // This only clears the flag that IsAlive reports, so the element stays in its instance until the
  // system's update decides what to do with it.
  void StopEmission() override { alive = false; }
  bool IsAlive() const override { return alive; }
  bool alive = true;
  SEffectDrawItem item;
};
// The measure callback for type 1 ignores the element's bytes and reports only the timing size, so
// each written element of this type takes exactly that many bytes.
DWORD BaseOnly(const BYTE*, DWORD) {
  return vsef::kTimingSize;
}
// The factory for type 1 allocates with new. While it is unregistered, instance creation fails, as
// FailedInstanceLeavesNothing relies on.
CEffect* MakeTestElement(DWORD type) {
  return new CTestElement(type);
}

// A resource standing for a texture set: only its reference count matters
// (1, the test's own, at creation).
class CSet : public C3DResource {};

// Every node answers the identity, so attaching the hook moves nothing; the tests use its address
// only as the object to detach.
class CHook : public IAttachment {
 public:
  void GetNodeMatrix(D3DXMATRIX* out, int) override { D3DXMatrixIdentity(out); }
  void GetNodeLocalMatrix(D3DXMATRIX* out, int) override { D3DXMatrixIdentity(out); }
};

class EffectSystem : public rtest::DeviceFixture {
 protected:
  // The measure and factory are registered before any data is read. The loop then builds effect
  // data of 0, 1 and 2 parts, each part one element with a container duration of -1, so that
  // m_data[n] holds n parts.
  void SetUp() override {
    rtest::DeviceFixture::SetUp();
    SetEffectElementMeasure(1, &BaseOnly);
    SetEffectElementFactory(1, &MakeTestElement);
    for (int parts = 0; parts < 3; ++parts) {
      datagen::EffectSpec spec;
      spec.parts.resize(parts);
      for (auto& part : spec.parts) {
        part.container.duration = -1;
        part.elements.resize(1);
      }
      const Bytes file = datagen::BuildVsef(spec);
      CWinMemFile mem(file.data(), static_cast<DWORD>(file.size()));
      CDataBlock block;
      ASSERT_TRUE(m_creator.ReadData(&mem, block));
      m_data[parts] = static_cast<CEffectData*>(m_creator.CreateResource(block));
      ASSERT_NE(m_data[parts], nullptr);
    }
  }
  // The data is released before type 1's callbacks are cleared, so no later test finds them
  // registered.
  void TearDown() override {
    for (CEffectData* data : m_data) C3DResource::Release(data);
    SetEffectElementMeasure(1, nullptr);
    SetEffectElementFactory(1, nullptr);
    rtest::DeviceFixture::TearDown();
  }
  CEffectDataCreator m_creator;
  CEffectData* m_data[3] = {};
  // The test holds the one reference at creation. Each successful instance adds one, and Destroy
  // drops them again.
  CSet m_set;
};

// The shared heap exists while at least one created system does. A failed Create is not counted, a
// second Destroy does not decrement again, and the destructors of a and b at the end of the scope
// bring the count to 0 and the heap to null.
TEST_F(EffectSystem, CreationAndTheHeap) {
  CEffectSystem none;
  EXPECT_FALSE(none.Create(nullptr, 16, 4, 4));
  EXPECT_EQ(CEffectSystem::GetSystemCount(), 0);
  {
    CEffectSystem a, b;
    ASSERT_TRUE(a.Create(&device, 16, 4, 4));
    ASSERT_TRUE(b.Create(&device, 16, 4, 4));
    EXPECT_EQ(CEffectSystem::GetSystemCount(), 2);
    ASSERT_NE(GetEffectHeap(), nullptr);
    a.Destroy();
    a.Destroy();  // counted once
    EXPECT_EQ(CEffectSystem::GetSystemCount(), 1);
    EXPECT_NE(GetEffectHeap(), nullptr);
  }
  EXPECT_EQ(CEffectSystem::GetSystemCount(), 0);
  EXPECT_EQ(GetEffectHeap(), nullptr);
}

// Each part takes one draw slot. A one-part instance takes slot 0 and a two-part one takes 1 and
// 2, so the set's count of 3 is the test's reference plus one per instance.
TEST_F(EffectSystem, InstancesAndDrawSlots) {
  CEffectSystem system;
  ASSERT_TRUE(system.Create(&device, 16, 4, 4));
  // A null effect data or a null texture set refuses the instance.
  EXPECT_EQ(system.CreateInstance(nullptr, &m_set, nullptr), nullptr);
  EXPECT_EQ(system.CreateInstance(m_data[1], nullptr, nullptr), nullptr);
  SEffectInstance* one = system.CreateInstance(m_data[1], &m_set, nullptr);
  SEffectInstance* two = system.CreateInstance(m_data[2], &m_set, nullptr);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(one->GetFirstDrawSlot(), 0);
  EXPECT_EQ(two->GetFirstDrawSlot(), 1);
  EXPECT_EQ(m_set.GetRefCount(), 3);
  system.DestroyEffect(one);
  EXPECT_EQ(system.GetDrawSlots()[0], nullptr);
  // One part reuses the freed slot; two parts always extend.
  SEffectInstance* reuse = system.CreateInstance(m_data[1], &m_set, nullptr);
  EXPECT_EQ(reuse->GetFirstDrawSlot(), 0);
  system.DestroyEffect(reuse);
  // Slots 1 and 2 are still used by two, so the two parts go to 3 and 4, giving 5 slots in all;
  // the live instances are two and extend.
  SEffectInstance* extend = system.CreateInstance(m_data[2], &m_set, nullptr);
  EXPECT_EQ(extend->GetFirstDrawSlot(), 3);
  EXPECT_EQ(system.GetDrawSlots().size(), 5u);
  EXPECT_EQ(system.GetInstanceCount(), 2);
  system.Destroy();
  EXPECT_EQ(m_set.GetRefCount(), 1);
}

// With no factory the elements cannot be built, and creation rolls back completely: no instance,
// the set's count unchanged and texture slot 0 unregistered again.
TEST_F(EffectSystem, FailedInstanceLeavesNothing) {
  CEffectSystem system;
  ASSERT_TRUE(system.Create(&device, 16, 4, 4));
  SetEffectElementFactory(1, nullptr);  // the elements cannot be made
  EXPECT_EQ(system.CreateInstance(m_data[2], &m_set, nullptr), nullptr);
  EXPECT_EQ(system.GetInstanceCount(), 0);
  EXPECT_EQ(m_set.GetRefCount(), 1);
  EXPECT_EQ(system.GetTextureSet(0), nullptr);
}

// RegisterTextureSet returns the set's slot, the same slot again for a set already held.
// ReleaseTextureSet returns how many registrations remain: m_set, held twice, gives 1 and then 0,
// and a free or out-of-range slot gives 0.
TEST_F(EffectSystem, TextureSetSlots) {
  CEffectSystem system;
  ASSERT_TRUE(system.Create(&device, 16, 4, 4));
  EXPECT_EQ(system.RegisterTextureSet(nullptr), -1);
  CSet other;
  EXPECT_EQ(system.RegisterTextureSet(&m_set), 0);
  EXPECT_EQ(system.RegisterTextureSet(&other), 1);
  EXPECT_EQ(system.RegisterTextureSet(&m_set), 0);
  EXPECT_EQ(system.ReleaseTextureSet(0), 1);
  EXPECT_EQ(system.ReleaseTextureSet(0), 0);
  EXPECT_EQ(system.ReleaseTextureSet(0), 0);  // free slot
  EXPECT_EQ(system.ReleaseTextureSet(9), 0);
  EXPECT_EQ(system.ReleaseTextureSet(-1), 0);
  EXPECT_EQ(system.RegisterTextureSet(&other), 1);
  EXPECT_EQ(system.RegisterTextureSet(&m_set), 0);  // the free slot again
  // 64 slots at most, so that slot x 1024 fits a 16-bit texture index.
  std::vector<CSet> sets(70);
  int last = 0;
  for (auto& s : sets) {
    last = system.RegisterTextureSet(&s);
    if (last < 0) break;
  }
  EXPECT_EQ(last, -1);
  system.Destroy();
  // Destroy drops every registration's reference, leaving each set with the test's own.
  EXPECT_EQ(other.GetRefCount(), 1);
  for (auto& s : sets) EXPECT_EQ(s.GetRefCount(), 1);
}

// The owned instance gets an owner pointer and the kept one none. Before stopping, the queue holds
// 1 + 2 = 3 items, one per element of the one-part and two-part instances.
TEST_F(EffectSystem, UpdateDetachAndQueue) {
  CEffectSystem system;
  ASSERT_TRUE(system.Create(&device, 16, 4, 4));
  int owner = 0;
  SEffectInstance* owned = system.CreateInstance(m_data[1], &m_set, &owner);
  SEffectInstance* kept = system.CreateInstance(m_data[2], &m_set, nullptr);
  ASSERT_NE(owned, nullptr);
  ASSERT_NE(kept, nullptr);
  system.Update(0.1f);
  ASSERT_TRUE(system.PrepareDraw());
  EXPECT_EQ(system.GetDrawList().GetQueuedCount(), 3);
  owned->StopEmission();
  kept->StopEmission();
  // Stopped elements of an owned instance let Update destroy it, while the unowned one stays and
  // keeps drawing both of its parts.
  system.Update(0.1f);  // the owned one goes; the other stays without owner
  EXPECT_EQ(system.GetInstanceCount(), 1);
  EXPECT_EQ(system.GetFirstInstance(), kept);
  ASSERT_TRUE(system.PrepareDraw());
  EXPECT_EQ(system.GetDrawList().GetQueuedCount(), 2);  // stopped, still started: draws

  CHook hook;
  kept->GetContainer(1)->SetAttachment(&hook, 2);
  // The two calls differ in both arguments: this pair only clears container 1's attachment, while
  // the pair below removes the whole instance.
  system.DetachObject(&hook, 0);
  EXPECT_EQ(kept->GetContainer(1)->GetAttachment(), nullptr);
  EXPECT_EQ(system.GetInstanceCount(), 1);
  kept->GetContainer(0)->SetAttachment(&hook, 0);
  system.DetachObject(&hook, 2);
  EXPECT_EQ(system.GetInstanceCount(), 0);

  CEffectSystem uncreated;
  // A system never created refuses to prepare a draw.
  EXPECT_FALSE(uncreated.PrepareDraw());
}

}  // namespace

}  // namespace effect_system_tests
