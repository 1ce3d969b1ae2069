// Effect blocks: reading with the header checks, the whole-block check of
// the resource and its malformed-input table. Element type 1 is measured by
// a test measure here (base header, a u32 length, that many bytes).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/WinMemFile.h"
#include "effect/EffectData.h"
#include "tools/datagen/EffectWriter.h"

namespace effect_data_tests {

namespace {

using datagen::Bytes;

DWORD TestMeasure(const BYTE* data, DWORD available) {
  if (available < vsef::kTimingSize + 4) return 0;
  DWORD extra;
  std::memcpy(&extra, data + vsef::kTimingSize, 4);
  if (extra > available - vsef::kTimingSize - 4) return 0;
  return vsef::kTimingSize + 4 + extra;
}

// Type 1 is measured only while a test of this fixture runs. TearDown clears it, so type 1 is
// unmeasured again for tests outside the fixture.
class EffectData : public ::testing::Test {
 protected:
  void SetUp() override { SetEffectElementMeasure(1, &TestMeasure); }
  void TearDown() override { SetEffectElementMeasure(1, nullptr); }
};

// Builds the element data as a u32 length followed by that many 0x5A bytes, which is the layout
// TestMeasure reads after the writer's type and base header.
datagen::EffectElementSpec Element(DWORD extra) {
  datagen::EffectElementSpec e;
  datagen::AppendU32(e.data, extra);
  e.data.resize(4 + extra, 0x5A);
  return e;
}

// Part 0 holds elements with 0 and 12 extra bytes, and part 1 holds none.
datagen::EffectSpec TwoParts() {
  datagen::EffectSpec spec;
  spec.parts.resize(2);
  spec.parts[0].elements = {Element(0), Element(12)};
  spec.parts[1].container.duration = 2.5f;  // no elements
  return spec;
}

// ReadData then CreateResource, as the resource manager does.
C3DResource* Load(const Bytes& file) {
  static CEffectDataCreator creator;  // the resources keep it as their owner
  CWinMemFile mem(file.data(), static_cast<DWORD>(file.size()));
  CDataBlock block;
  if (!creator.ReadData(&mem, block)) return nullptr;
  return creator.CreateResource(block);
}

// Writes only when all four bytes fit, so a case that has already shortened the buffer cannot
// write past its end.
void Put32(Bytes& b, std::size_t at, DWORD v) {
  if (at + 4 <= b.size()) std::memcpy(b.data() + at, &v, 4);
}

TEST_F(EffectData, Versions) {
  struct {
    const char* version;
    // The cases show that versions 0120 to 0131 load and neighbours on either side are refused.
    bool loads;
  } const cases[] = {{"0119", false}, {"0120", true}, {"0125", true}, {"0131", true}, {"0132", false}, {"1120", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    datagen::EffectSpec spec = TwoParts();
    spec.version = c.version;
    C3DResource* resource = Load(datagen::BuildVsef(spec));
    EXPECT_EQ(resource != nullptr, c.loads);
    C3DResource::Release(resource);
  }
}

TEST_F(EffectData, PartsOfAGoodBlock) {
  const datagen::EffectSpec spec = TwoParts();
  const Bytes file = datagen::BuildVsef(spec);
  C3DResource* resource = Load(file);
  ASSERT_NE(resource, nullptr);
  auto* data = static_cast<CEffectData*>(resource->CastTo(CEffectData::ms_typeID));
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(resource->IsKindOf(C3DResource::ms_typeID));
  EXPECT_EQ(data->GetSize(), file.size());
  ASSERT_EQ(data->GetPartCount(), 2u);
  // A part pointer lies inside the block, at the offset the writer gave that part.
  EXPECT_EQ(data->GetPart(1) - data->GetData(), static_cast<std::ptrdiff_t>(datagen::VsefPartOffset(spec, 1)));
  EXPECT_EQ(data->GetPart(2), nullptr);
  resource->Release();
  // A block without parts is a resource too.
  C3DResource* empty = Load(datagen::BuildVsef({}));
  EXPECT_NE(empty, nullptr);
  C3DResource::Release(empty);
}

TEST_F(EffectData, MalformedBlocksGiveNoResource) {
  const datagen::EffectSpec spec = TwoParts();
  const Bytes good = datagen::BuildVsef(spec);
  const DWORD part0 = datagen::VsefPartOffset(spec, 0);
  // The type field of element 0 sits right after the part's container header.
  const DWORD element0 = part0 + vsef::kContainerSize;  // type of element 0
  // Element 1 starts after element 0's type (4 bytes), its base header and its length field (4
  // bytes), since Element(0) carries no extra bytes.
  const DWORD element1 = element0 + 4 + vsef::kTimingSize + 4;
  struct SCase {
    const char* name;
    std::function<void(Bytes&)> mangle;
  };
  // Judging from the offsets the cases patch, the header holds the total size at 8 and the part
  // count at 12, and the part offset table starts at 16. Each part's element count follows its
  // base header.
  const SCase cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }},
      {"short header", [](Bytes& b) { b.resize(15); }},
      {"bad magic", [](Bytes& b) { b[0] = 'X'; }},
      {"totalSize 0", [](Bytes& b) { Put32(b, 8, 0); }},
      {"totalSize 15", [](Bytes& b) { Put32(b, 8, 15); }},
      {"totalSize beyond the file", [](Bytes& b) { Put32(b, 8, static_cast<DWORD>(b.size() + 1)); }},
      {"totalSize huge", [](Bytes& b) { Put32(b, 8, 0xFFFFFFF0u); }},
      {"short body", [](Bytes& b) { b.resize(b.size() - 1); }},
      {"part count beyond the block", [](Bytes& b) { Put32(b, 12, 0x40000000u); }},
      {"part count one too many", [](Bytes& b) { Put32(b, 12, 3); }},
      {"part offset into the table", [](Bytes& b) { Put32(b, 16, 8); }},
      {"part offset beyond the block", [](Bytes& b) { Put32(b, 16, static_cast<DWORD>(b.size())); }},
      {"part offset leaves no container", [](Bytes& b) { Put32(b, 20, static_cast<DWORD>(b.size() - 83)); }},
      {"element count overruns", [part0](Bytes& b) { Put32(b, part0 + vsef::kTimingSize, 3); }},
      {"element count huge", [part0](Bytes& b) { Put32(b, part0 + vsef::kTimingSize, 0xFFFFFFFFu); }},
      {"element type 0", [element0](Bytes& b) { Put32(b, element0, 0); }},
      {"element type 2", [element1](Bytes& b) { Put32(b, element1, 2); }},
      {"element data overruns", [element1](Bytes& b) { Put32(b, element1 + 4 + vsef::kTimingSize, 1000); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = good;
    c.mangle(file);
    // Load returns null on failure, so no resource needs releasing here.
    EXPECT_EQ(Load(file), nullptr);
    // The checker alone refuses the same bytes (the header checks of the
    // read are repeated there).
    EXPECT_FALSE(ValidateEffectBlock(file.data(), static_cast<DWORD>(file.size())));
  }
}

// Makes every part point at a single container, so walking all parts rereads the same bytes once
// per part.
TEST_F(EffectData, AliasedPartsAreBounded) {
  // Many parts naming one container: accepted while the walk stays within
  // a few passes over the block, refused beyond.
  datagen::EffectSpec spec;
  spec.parts.resize(1);
  spec.parts[0].elements = {Element(256)};
  Bytes block = datagen::BuildVsef(spec);
  const DWORD part = datagen::VsefPartOffset(spec, 0);
  // The first 16 bytes are the header, copied from the one-part block.
  Bytes aliased(block.begin(), block.begin() + 16);
  const DWORD parts = 200;
  // 16 + 4 × 200 = 816, which is where the container lands after the header and the 200 table
  // entries.
  const DWORD table = 16 + 4 * parts;
  for (DWORD i = 0; i < parts; ++i) datagen::AppendU32(aliased, table);
  aliased.insert(aliased.end(), block.begin() + part, block.end());
  Put32(aliased, 8, static_cast<DWORD>(aliased.size()));
  Put32(aliased, 12, parts);
  EXPECT_FALSE(ValidateEffectBlock(aliased.data(), static_cast<DWORD>(aliased.size())));
  // With a count of 2 only the first two entries are read. The other 198 lie unread between the
  // table and the container.
  Put32(aliased, 12, 2);
  EXPECT_TRUE(ValidateEffectBlock(aliased.data(), static_cast<DWORD>(aliased.size())));
}

TEST(EffectDataTypes, UnmeasuredElementTypesAreRefused) {
  // This test is outside the fixture, so type 1 is cleared here to be sure no measure is set. A
  // part holding one element is then refused, while a part with no elements still loads.
  SetEffectElementMeasure(1, nullptr);
  datagen::EffectSpec spec;
  spec.parts.resize(1);
  spec.parts[0].elements.resize(1);
  EXPECT_EQ(Load(datagen::BuildVsef(spec)), nullptr);
  spec.parts[0].elements.clear();
  C3DResource* resource = Load(datagen::BuildVsef(spec));
  EXPECT_NE(resource, nullptr);
  C3DResource::Release(resource);
}

}  // namespace

}  // namespace effect_data_tests
