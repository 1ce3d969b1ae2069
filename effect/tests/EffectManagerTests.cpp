// The effect manager: ids through the built-in table to resources, shared
// burst instances (their set-up, reuse, and a caller destroying one), and the
// ids that give nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/BuiltinTables.h"
#include "core/WinMemFile.h"
#include "effect/EffectData.h"
#include "effect/EffectManager.h"
#include "effect/tests/StandInEffects.h"
#include "render/tests/TestDevice.h"
#include "tools/datagen/EffectWriter.h"

namespace effect_manager_tests {

namespace {

// Type 1 here records the commands it is sent.
struct SSeen {
  DWORD word;
  int parameterId;
  float value;
  int count;
  DWORD flags;
};
std::vector<SSeen> g_seen;

void Record(DWORD word, void* parameter) {
  SSeen seen{word, -1, 0, 0, 0};
  if (word == CEffectManager::kSetParameterCommand) {
    const auto* v = static_cast<const SEffectParameterValue*>(parameter);
    seen.parameterId = v->id;
    seen.value = v->inlineValue.f;
  } else if (word == CEffectManager::kBurstCommand) {
    const auto* p = static_cast<const SEffectEmitParams*>(parameter);
    seen.count = p->count;
    seen.flags = p->flags;
  }
  g_seen.push_back(seen);
}

class EffectManager : public rtest::DeviceFixture {
 protected:
  void SetUp() override {
    rtest::DeviceFixture::SetUp();
    ASSERT_TRUE(effects.Install());
    effects.alive = false;
    effects.onCommand = &Record;
    g_seen.clear();
    ASSERT_TRUE(m_manager.Init(&device));
    m_manager.SetResourceGetter(&efftest::StandInEffects::Get);
  }
  void TearDown() override {
    m_manager.Destroy();
    effects.Uninstall();
    rtest::DeviceFixture::TearDown();
  }
  efftest::StandInEffects effects;
  CEffectManager m_manager;
};

TEST_F(EffectManager, IdsToResources) {
  SEffectTableEntry entry;
  ASSERT_TRUE(GetEffectTableEntry(1, &entry));
  SEffectInstance* instance = m_manager.CreateEffect(1, nullptr);
  ASSERT_NE(instance, nullptr);
  const std::vector<std::pair<int, DWORD>> asked = {{0, 0x02010000u | (entry.resourceIds >> 16)},
                                                    {4, 0x02000000u | (entry.resourceIds & 0xFFFF)}};
  EXPECT_EQ(effects.asked, asked);
  EXPECT_EQ(effects.set.GetRefCount(), 2);  // the test's and the instance's
  EXPECT_EQ(effects.data->GetRefCount(), 1);
  m_manager.DestroyEffect(instance);
  EXPECT_EQ(effects.set.GetRefCount(), 1);
}

TEST_F(EffectManager, IdsThatGiveNothing) {
  std::vector<int> none = {-1, 272, 273, 100000};
  for (int id = 0; id < CEffectManager::kEffectCount; ++id) {
    SEffectTableEntry entry;
    GetEffectTableEntry(id, &entry);
    if ((entry.resourceIds & 0xFFFF) == 0xFFFF || (entry.resourceIds >> 16) == 0xFFFF) none.push_back(id);
  }
  for (int id : none) {
    SCOPED_TRACE(id);
    EXPECT_EQ(m_manager.CreateEffect(id, nullptr), nullptr);
    m_manager.EmitAtMatrix(id, nullptr, 1);
    m_manager.SetEmitterParameter(id, 3, 1.0f);
    EXPECT_EQ(m_manager.GetSharedInstance(id), nullptr);
  }
  EXPECT_TRUE(effects.asked.empty());
  // A missing data resource: nothing, and the texture set is given back.
  effects.noData = true;
  EXPECT_EQ(m_manager.CreateEffect(1, nullptr), nullptr);
  EXPECT_EQ(effects.set.GetRefCount(), 1);
  EXPECT_EQ(m_manager.GetInstanceCount(), 0);
}

TEST_F(EffectManager, SharedBurstInstances) {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  D3DXVECTOR4 p(1, 2, 3, 1), t(4, 5, 6, 1);
  m_manager.EmitAtMatrix(1, &m, 3);
  SEffectInstance* shared = m_manager.GetSharedInstance(1);
  ASSERT_NE(shared, nullptr);
  m_manager.EmitAtMatrixToPoint(1, &m, &t, 4);
  m_manager.EmitAtPositionToPoint(1, &p, &t, 5);
  m_manager.SetEmitterParameter(1, 7, 0.25f);
  EXPECT_EQ(m_manager.GetInstanceCount(), 1);  // one instance for every call
  EXPECT_EQ(m_manager.CreateEffect(1, nullptr), shared);
  ASSERT_EQ(g_seen.size(), 6u);
  EXPECT_EQ(g_seen[0].parameterId, 2);
  EXPECT_EQ(g_seen[1].parameterId, 20);
  EXPECT_EQ(g_seen[2].flags, 2u);
  EXPECT_EQ(g_seen[2].count, 3);
  EXPECT_EQ(g_seen[3].flags, 6u);
  EXPECT_EQ(g_seen[4].flags, 5u);
  EXPECT_EQ(g_seen[5].parameterId, 7);
  EXPECT_EQ(g_seen[5].value, 0.25f);
  // The update never destroys a shared instance (it has no owner).
  m_manager.Update(1.0f);
  EXPECT_EQ(m_manager.GetSharedInstance(1), shared);

  // Destroyed by a caller: the slot is cleared and the next burst makes a
  // new instance, set up again.
  m_manager.DestroyEffect(shared);
  EXPECT_EQ(m_manager.GetSharedInstance(1), nullptr);
  g_seen.clear();
  m_manager.EmitAtMatrix(1, &m, 1);
  ASSERT_NE(m_manager.GetSharedInstance(1), nullptr);
  EXPECT_EQ(g_seen.size(), 3u);
  EXPECT_EQ(m_manager.GetInstanceCount(), 1);
}

}  // namespace

namespace {

TEST_F(EffectManager, CopyEffects) {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  EXPECT_FALSE(m_manager.CreateCopyEffect(0, 1, 8, 50000.0f));  // no slots
  ASSERT_TRUE(m_manager.CreateCopyBuffers(3, 0));
  EXPECT_EQ(m_manager.GetCopyPool().GetSize(), 3u * 6160u);
  EXPECT_FALSE(m_manager.CreateCopyEffect(3, 1, 8, 1.0f));  // out of range
  EXPECT_FALSE(m_manager.CreateCopyEffect(0, 0, 8, 1.0f));  // no effect
  EXPECT_EQ(m_manager.AddCopy(0, &m), -1);                  // empty slot
  ASSERT_TRUE(m_manager.CreateCopyEffect(0, 1, 2, 1.0f));
  SEffectInstance* first = m_manager.GetCopyEffect(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetContainer(0)->GetDrawFlags(), CEffectContainer::kDrawCopies);
  EXPECT_EQ(m_manager.AddCopy(0, &m), 0);
  EXPECT_EQ(m_manager.AddCopy(0, &m), 1);
  m_manager.ClearCopies(0);
  EXPECT_FALSE(first->GetContainer(0)->IsActive());
  EXPECT_EQ(m_manager.AddCopy(0, &m), 0);
  EXPECT_EQ(m_manager.AddCopy(0, &m), 1);
  EXPECT_EQ(m_manager.AddCopy(0, &m), -1);  // full, still activates
  EXPECT_TRUE(first->GetContainer(0)->IsActive());

  // Re-creating an occupied slot destroys the old instance first.
  ASSERT_TRUE(m_manager.CreateCopyEffect(0, 1, 2, 1.0f));
  EXPECT_EQ(m_manager.GetInstanceCount(), 1);
  EXPECT_EQ(m_manager.GetCopyPool().GetListCount(), 1u);
  // A copy effect is never the shared instance of its id.
  m_manager.EmitAtMatrix(1, &m, 1);
  ASSERT_TRUE(m_manager.CreateCopyEffect(1, 1, 2, 1.0f));
  EXPECT_NE(m_manager.GetCopyEffect(1), m_manager.GetSharedInstance(1));
  // A copy effect destroyed by a caller leaves its slot empty.
  m_manager.DestroyEffect(m_manager.GetCopyEffect(1));
  EXPECT_EQ(m_manager.GetCopyEffect(1), nullptr);
  EXPECT_EQ(m_manager.AddCopy(1, &m), -1);

  ASSERT_TRUE(m_manager.CreateCopyEffect(2, 1, 2, 1.0f));
  m_manager.ClearAllCopies();
  EXPECT_EQ(m_manager.AddCopy(0, &m), 0);
  m_manager.DestroyEmptyCopyEffects();  // slot 0 keeps its copy
  EXPECT_NE(m_manager.GetCopyEffect(0), nullptr);
  EXPECT_EQ(m_manager.GetCopyEffect(2), nullptr);
  // No pool: copy effects fail.
  ASSERT_TRUE(m_manager.CreateCopyBuffers(0, 0));
  EXPECT_EQ(m_manager.GetCopyEffect(0), nullptr);
  EXPECT_FALSE(m_manager.GetCopyPool().HasPool());
  ASSERT_TRUE(m_manager.CreateCopyBuffers(1, 64));
  EXPECT_FALSE(m_manager.CreateCopyEffect(0, 1, 8, 1.0f));  // does not fit
  EXPECT_EQ(m_manager.GetInstanceCount(), 1);               // only the shared one
}

}  // namespace

}  // namespace effect_manager_tests
