// The demo data set's UI pictures: every graphic element and still that the
// UI and the start scenes name is in the demo sets, with the sizes their
// layouts assume, and loads through the readers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/d3d9/tests/RequireGl.h"
#include "render/QSGraphic.h"
#include "render/RenderDevice.h"
#include "tools/datagen/GraphicSetWriter.h"
#include "tools/datagen/StillImageWriter.h"
#include "ui/StillCache.h"
#include "ui/WindowBrush.h"
#include "ui/tests/TextDeviceSupport.h"

namespace {

struct ExpectedElement {
  DWORD id;
  int width, height;  // 0: any size
};

class DemoPicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    shared = uitest::GetSharedDevice(why);
    if (shared == nullptr) QSB_MISSING(why);
    SetRenderDevice(shared->device);
  }
  void TearDown() override {
    if (shared != nullptr) SetRenderDevice(nullptr);
  }
  // Loads the set as the graphic manager would and checks the elements.
  void CheckSet(const datagen::GraphicSet& demo, UINT textures, const std::vector<ExpectedElement>& expected) {
    const datagen::Bytes data = datagen::BuildGraphicSetData(demo);
    CQSGraphic set;
    ASSERT_TRUE(set.AllocateTextures(textures));
    ASSERT_TRUE(set.LoadSetData(shared->device, data.data(), DWORD(data.size()), 0, textures));
    for (const ExpectedElement& e : expected) {
      SCOPED_TRACE(testing::Message() << "element 0x" << std::hex << e.id);
      const STextureElementRecord* record = set.GetElementRecord(e.id & 0xFFFF);
      ASSERT_NE(record, nullptr);
      ASSERT_NE(set.GetTextureElement(record->textureIndex), nullptr);
      EXPECT_GT(record->width, 0);
      if (e.width != 0) {
        EXPECT_EQ(record->width, e.width);
        EXPECT_EQ(record->height, e.height);
      }
    }
  }
  uitest::SharedDevice* shared = nullptr;
};

TEST_F(DemoPicturesTest, TheCommonSetHoldsEveryUiElement) {
  std::vector<ExpectedElement> expected;
  for (DWORD id = 0; id <= 173; ++id) expected.push_back({id, 0, 0});
  // The pieces of each window-brush kind are corner x corner.
  for (int kind = 0; kind < kWindowBrushKindCount; ++kind) {
    const CWindowBrushKind& k = GetWindowBrushKind(kind);
    for (DWORD i = 0; i < 9; ++i) expected.push_back({k.firstElement + i, k.corner, k.corner});
  }
  // Scroll bars: arrows 16 x 16, thumbs 16 wide or high, tracks 8 wide.
  for (DWORD id = 145; id <= 156; ++id) expected.push_back({id, 16, 16});
  expected.push_back({157, 16, 8});
  expected.push_back({158, 16, 16});
  expected.push_back({163, 8, 16});
  expected.push_back({169, 8, 16});
  expected.push_back({170, 16, 8});
  CheckSet(datagen::DemoCommonGraphics(), 7, expected);
}

TEST_F(DemoPicturesTest, TheStartupSetFitsTheStartLayouts) {
  std::vector<ExpectedElement> expected = {
      {0x10000, 512, 384}, {0x10001, 256, 384}, {0x10002, 256, 48}, {0x10003, 256, 48}, {0x10004, 88, 48},
  };
  // Three start buttons 200 pixels apart in 592: 192 wide.
  for (DWORD id = 0x10006; id <= 0x1000E; ++id) expected.push_back({id, 192, 40});
  CheckSet(datagen::DemoStartupGraphics(), 2, expected);
}

TEST_F(DemoPicturesTest, TheLogoSetFitsBothLogoLayouts) {
  CheckSet(datagen::DemoLogoGraphics(), 5,
           {{0x20000, 256, 211},
            {0x20001, 211, 211},
            {0x20005, 256, 256},
            {0x20006, 256, 256},
            {0x20007, 84, 256},
            {0x20002, 256, 13},
            {0x20003, 256, 13},
            {0x20004, 84, 13}});
}

// The three families written as the data set writes them, read by caches
// with the table's parameters.
TEST_F(DemoPicturesTest, EveryNamedStillLoadsFromTheDemoFamilies) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qsb-ui-demo-stills-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  ASSERT_NE(::mkdtemp(buffer.data()), nullptr);
  const std::string folder = std::string(buffer.data()) + "/";
  std::string error;
  ASSERT_TRUE(datagen::WriteStillFamily(folder, 10, datagen::DemoSceneStills(), error)) << error;
  ASSERT_TRUE(datagen::WriteStillFamily(folder, 11, datagen::DemoUiStills(), error)) << error;
  ASSERT_TRUE(datagen::WriteStillFamily(folder, 12, datagen::DemoSmallStills(), error)) << error;

  struct Family {
    DataFileId id;
    int stages, size, kind;
    std::vector<std::pair<DWORD, DWORD>> names;
  };
  std::vector<std::pair<DWORD, DWORD>> ui;
  for (DWORD k : {1, 2, 3, 4, 5, 6, 13, 14, 15, 67, 68, 69, 139, 140, 141, 142, 143, 144, 157, 158, 159, 178, 179, 180})
    ui.emplace_back(0, k);
  for (DWORD k = 2021; k <= 2026; ++k) ui.emplace_back(1, k);
  std::vector<std::pair<DWORD, DWORD>> scene;
  for (DWORD k = 0; k < 12; ++k) scene.emplace_back(0, k);
  const Family families[] = {{11, 1, 512, 1, ui}, {12, 1, 256, 1, {{0, 0}}}, {10, 12, 256, 0, scene}};
  for (const Family& f : families) {
    SCOPED_TRACE(testing::Message() << "data file " << f.id);
    CStillCache cache;
    cache.SetFolder(folder);
    ASSERT_TRUE(cache.Create(f.id, f.stages, f.size, f.size, f.kind));
    for (const auto& [group, image] : f.names) {
      SCOPED_TRACE(testing::Message() << "still " << group << ", " << image);
      EXPECT_GT(cache.GetWidth(group, image), 0);
      ASSERT_NE(cache.Acquire(group, image), nullptr);
      SStillDrawInfo info;
      EXPECT_TRUE(cache.GetDrawInfo(group, image, &info));
      EXPECT_EQ(info.width, cache.GetWidth(group, image));
    }
    // Every name has a cell of its own (no sharing of the first cell).
    EXPECT_EQ(cache.GetPackReads(), int(f.names.size()));
    cache.Release();
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
