// Containers and elements loaded from effect blocks: the element factory,
// failed loads, timing, finishing and command routing. Type 1 is a test
// element here, made through the factory and measured like the test measure
// of the data tests (base header, a u32 length, that many bytes).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/WinMemFile.h"
#include "effect/Effect.h"
#include "effect/EffectData.h"
#include "effect/EffectDrawList.h"
#include "tools/datagen/EffectWriter.h"

namespace effect_container_tests {

namespace {

using datagen::Bytes;

// One command seen by a test element: the opcode (2, 4 or 6), the pointer argument as an integer,
// and the float argument of op 4.
struct SCall {
  int op;
  std::uintptr_t parameter;
  float value;
};

// The type-1 element. It adds up advanced time and records command calls, and the tests set its
// alive flag directly.
class CTestElement : public CEffect {
 public:
  explicit CTestElement(DWORD type) : CEffect(type) {}
  DWORD Load(const BYTE* data, DWORD available) override {
    // After the base header comes a u32 extra count, then that many bytes. An extra count of 7
    // forces a failure, and an extra count past the data also returns 0.
    const DWORD base = CEffect::Load(data, available);
    if (!base || available - base < 4) return 0;
    DWORD extra;
    std::memcpy(&extra, data + base, 4);
    if (extra == 7) return 0;  // a load that fails
    return extra > available - base - 4 ? 0 : base + 4 + extra;
  }
  void Advance(float dt) override { advanced += dt; }
  // Queues its single item at depth 0.5, which lets the draw tests count one queued entry per
  // element.
  void QueueDraw(IEffectEngine* engine, const SEffectDrawContext*) override { engine->QueueDraw(&item, 0.5f, 0); }
  void OnCommand2(void* p) override { calls.push_back({2, reinterpret_cast<std::uintptr_t>(p), 0}); }
  void OnCommand4(float v) override { calls.push_back({4, 0, v}); }
  void OnCommand6(void* p) override { calls.push_back({6, reinterpret_cast<std::uintptr_t>(p), 0}); }
  void StopEmission() override { stopped = true; }
  bool IsAlive() const override { return alive; }

  float advanced = 0;
  bool alive = true;
  bool stopped = false;
  std::vector<SCall> calls;
  SEffectDrawItem item;
};

// Measures type 1 with the same layout as CTestElement::Load: the timing header, a u32, then that
// many bytes. It returns 0 when any of these overruns the available bytes.
DWORD TestMeasure(const BYTE* data, DWORD available) {
  if (available < vsef::kTimingSize + 4) return 0;
  DWORD extra;
  std::memcpy(&extra, data + vsef::kTimingSize, 4);
  return extra > available - vsef::kTimingSize - 4 ? 0 : vsef::kTimingSize + 4 + extra;
}
// Type 3 is measured but has no factory: the load fails on it.
DWORD BaseOnly(const BYTE*, DWORD) {
  // The file still parses because this measure accepts the header, so only the container load can
  // reject type 3.
  return vsef::kTimingSize;
}

CEffect* MakeTestElement(DWORD type) {
  return new CTestElement(type);
}

class EffectContainer : public ::testing::Test {
 protected:
  // Both types get a measure, but only type 1 gets a factory. TearDown unregisters all three so
  // that no other test sees these types.
  void SetUp() override {
    SetEffectElementMeasure(1, &TestMeasure);
    SetEffectElementMeasure(3, &BaseOnly);
    SetEffectElementFactory(1, &MakeTestElement);
  }
  void TearDown() override {
    SetEffectElementMeasure(1, nullptr);
    SetEffectElementMeasure(3, nullptr);
    SetEffectElementFactory(1, nullptr);
    C3DResource::Release(m_data);
  }
  CEffectData* Make(const datagen::EffectSpec& spec) {
    // The creator is static, so one instance serves every test.
    static CEffectDataCreator creator;
    const Bytes file = datagen::BuildVsef(spec);
    CWinMemFile mem(file.data(), static_cast<DWORD>(file.size()));
    CDataBlock block;
    if (!creator.ReadData(&mem, block)) return nullptr;
    // Any data from an earlier Make is released before being replaced, so the fixture holds only
    // one at a time.
    C3DResource::Release(m_data);
    m_data = static_cast<CEffectData*>(creator.CreateResource(block));
    return m_data;
  }
  // The u32 extra count is followed by extra zero bytes, because the resize pads after the
  // appended count. Each element is built with the active flag.
  static datagen::EffectElementSpec Element(DWORD extra, float startDelay = 0) {
    datagen::EffectElementSpec e;
    e.base.startDelay = startDelay;
    e.base.flags = CEffect::kActive;
    datagen::AppendU32(e.data, extra);
    e.data.resize(4 + extra);
    return e;
  }
  static CTestElement* At(const CEffectContainer& c, DWORD i) { return static_cast<CTestElement*>(c.GetElement(i)); }
  CEffectData* m_data = nullptr;
};

TEST_F(EffectContainer, LoadsItsPart) {
  datagen::EffectSpec spec;
  spec.parts.resize(2);
  spec.parts[1].container.startDelay = 0.5f;
  spec.parts[1].container.duration = 2.0f;
  spec.parts[1].container.matrix[12] = 7;
  spec.parts[1].elements = {Element(8, 0.25f), Element(0)};
  CEffectData* data = Make(spec);
  ASSERT_NE(data, nullptr);
  CEffectContainer c;
  ASSERT_TRUE(c.Load(*data, 1));
  // Matrix entry 12 is row 4, column 1, the x translation read back as _41.
  EXPECT_EQ(c.GetLocalMatrix()._41, 7.0f);
  EXPECT_EQ(c.GetStartDelay(), 0.5f);
  ASSERT_EQ(c.GetElementCount(), 2u);
  EXPECT_EQ(At(c, 0)->GetStartDelay(), 0.25f);
  EXPECT_EQ(At(c, 0)->GetContainer(), &c);
  EXPECT_FALSE(c.Load(*data, 2));  // no such part
}

TEST_F(EffectContainer, FailedLoads) {
  struct {
    const char* name;
    DWORD secondType;
    DWORD secondExtra;
  } const cases[] = {{"type without a factory", 3, 0}, {"element load fails", 1, 7}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    datagen::EffectSpec spec;
    spec.parts.resize(1);
    spec.parts[0].elements = {Element(4), Element(test.secondExtra)};
    spec.parts[0].elements[1].type = test.secondType;
    CEffectData* data = Make(spec);
    ASSERT_NE(data, nullptr);
    CEffectContainer c;
    EXPECT_FALSE(c.Load(*data, 0));
    EXPECT_EQ(c.GetElementCount(), 1u);  // the earlier element stays until destroyed
    c.DestroyElements();
    EXPECT_EQ(c.GetElementCount(), 0u);
  }
  // Only type 1 has a factory here, so types 0 and 2 create nothing.
  EXPECT_EQ(CreateEffectElement(0), nullptr);
  EXPECT_EQ(CreateEffectElement(2), nullptr);
}

TEST_F(EffectContainer, TimingAndFinishing) {
  datagen::EffectSpec spec;
  spec.parts.resize(3);
  spec.parts[0].container.startDelay = 1.0f;  // endless, not yet started
  spec.parts[0].container.flags = CEffect::kActive;
  spec.parts[0].elements = {Element(0, 0.5f)};
  spec.parts[1].container.duration = 1.0f;
  spec.parts[2].container.duration = -1.0f;  // endless without elements
  CEffectData* data = Make(spec);
  ASSERT_NE(data, nullptr);
  CEffectContainer c, timed, empty;
  ASSERT_TRUE(c.Load(*data, 0));
  ASSERT_TRUE(timed.Load(*data, 1));
  ASSERT_TRUE(empty.Load(*data, 2));
  EXPECT_TRUE(empty.IsFinished());

  // The container's 1.0 start delay is not yet reached at 0.75, so the element gets no time. The
  // next 0.5 step crosses the delay.
  c.Advance(0.75f);
  EXPECT_FALSE(c.IsStarted());
  EXPECT_EQ(At(c, 0)->advanced, 0.0f);
  c.Advance(0.5f);  // started: the element gets the full step and starts
  EXPECT_TRUE(c.IsStarted());
  EXPECT_TRUE(At(c, 0)->IsStarted());
  EXPECT_FLOAT_EQ(At(c, 0)->advanced, 0.5f);
  EXPECT_FALSE(c.IsFinished());
  At(c, 0)->alive = false;
  // This container is endless, but it still counts as finished once its only element is no longer
  // alive.
  EXPECT_TRUE(c.IsFinished());
  c.Restart();
  EXPECT_FALSE(c.IsStarted());
  EXPECT_EQ(At(c, 0)->GetTime(), 0.0f);

  timed.Advance(0.5f);
  EXPECT_FALSE(timed.IsFinished());
  // The duration is 1.0, so two steps of 0.5 reach it.
  timed.Advance(0.5f);
  EXPECT_TRUE(timed.IsFinished());
  timed.Restart();
  timed.SetActive(false);  // frozen: counts as finished, no time passes
  timed.Advance(5.0f);
  EXPECT_EQ(timed.GetTime(), 0.0f);
  EXPECT_TRUE(timed.IsFinished());
}

class CCollect : public IEffectEngine {
 public:
  void QueueDraw(const SEffectDrawItem* item, float depth, BYTE) override { list.QueueDraw(item, depth); }
  CEffectDrawList list;
};

TEST_F(EffectContainer, CommandRoutingAndDraws) {
  datagen::EffectSpec spec;
  spec.parts.resize(1);
  spec.parts[0].elements = {Element(0), Element(0), Element(0)};
  CEffectData* data = Make(spec);
  ASSERT_NE(data, nullptr);
  CEffectContainer c;
  ASSERT_TRUE(c.Load(*data, 0));
  // Layout of a command word: the op is in bits 0 to 7, the target in bits 8 to 15, the element
  // index in bits 16 to 23, and the top byte is 0xFF.
  auto word = [](int op, int target, int element) { return DWORD(op | (target << 8) | (element << 16) | 0xFF000000u); };
  auto* param = reinterpret_cast<void*>(std::uintptr_t{0x1234});
  c.Command(word(2, 0x80, 1), param);     // one element
  c.Command(word(6, 0x91, 0xFF), param);  // every element
  c.Command(word(2, 0x80, 3), param);     // index at the count: ignored
  c.Command(word(2, 0x80, 0xFE), param);  // ignored
  c.Command(word(7, 0x80, 0xFF), param);  // no such operation
  c.Command(word(2, 0x01, 0xFF), param);  // target without bit 7: the base ignores it
  // Element 0 receives only the op-6 broadcast. Element 1 receives the direct op 2 and the
  // broadcast.
  EXPECT_EQ(At(c, 0)->calls.size(), 1u);
  EXPECT_EQ(At(c, 1)->calls.size(), 2u);
  EXPECT_EQ(At(c, 1)->calls[0].op, 2);
  EXPECT_EQ(At(c, 1)->calls[0].parameter, 0x1234u);
  // Op 0 sent to element 2 alone deactivates only that element.
  c.Command(word(0, 0x80, 2), nullptr);  // element 2 inactive
  EXPECT_FALSE(At(c, 2)->IsActive());
  EXPECT_TRUE(At(c, 1)->IsActive());

  // Container operations.
  const float colour[4] = {1, 2, 3, 4};
  // Container op 2 copies four floats into the container's parameter.
  c.Command(word(2, 0, 0), const_cast<float*>(colour));
  EXPECT_EQ(c.GetParameter()[3], 4.0f);
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, 5, 6, 7);
  c.Command(word(3, 0, 0), &m);
  D3DXMATRIX world;
  c.GetMatrix(&world, 0);
  EXPECT_EQ(world._42, 6.0f);
  float half = 0.5f;
  DWORD bits;
  std::memcpy(&bits, &half, 4);
  // Op 4 carries the float's bits in the pointer value. It reactivates every element, including
  // element 2, and forwards 0.5 to each.
  c.Command(word(4, 0, 0), reinterpret_cast<void*>(std::uintptr_t{bits}));  // all active, float to every element
  EXPECT_TRUE(At(c, 2)->IsActive());
  ASSERT_EQ(At(c, 2)->calls.back().op, 4);
  EXPECT_EQ(At(c, 2)->calls.back().value, 0.5f);
  SEffectParameterValue value;
  // Id 14 sets the texture base, and the container writes the value's type back as kInt.
  value.id = 14;
  value.inlineValue.i = 3072;
  c.Command(word(6, 0, 0), &value);
  EXPECT_EQ(c.GetTextureBase(), 3072);
  EXPECT_EQ(value.type, SEffectParameterValue::kInt);
  SEffectParameterValue read;
  read.id = 0;
  // Id 0 is a read: the callback gets a 16-byte block and the parameter floats, and [1] is 2 from
  // the colour set above.
  read.callback = [](SEffectParameterValue* block, void* v) {
    EXPECT_EQ(block->size, 16);
    EXPECT_EQ(static_cast<const float*>(v)[1], 2.0f);
  };
  c.Command(word(6, 0, 0), &read);
  c.Command(word(6, 0, 0), nullptr);  // no block: nothing

  // Draws: only a started container drawn directly queues its started elements.
  CCollect engine;
  ASSERT_TRUE(engine.list.Create(2));
  // Nothing is queued yet because the container has not started.
  c.QueueElements(&engine, nullptr);
  EXPECT_EQ(engine.list.GetQueuedCount(), 0);
  // There is no start delay, so a 0.1 step starts the container and its three elements, and each
  // one queues one item.
  c.Advance(0.1f);
  c.QueueElements(&engine, nullptr);
  EXPECT_EQ(engine.list.GetQueuedCount(), 3);
  // With kDrawCopies set, a direct QueueElements call adds nothing, so the count stays at 3.
  c.SetDrawFlags(CEffectContainer::kDrawCopies);
  c.QueueElements(&engine, nullptr);
  EXPECT_EQ(engine.list.GetQueuedCount(), 3);
  c.StopEmission();
  EXPECT_TRUE(At(c, 0)->stopped);
}

}  // namespace

}  // namespace effect_container_tests
