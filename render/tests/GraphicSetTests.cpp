// The application's graphic sets: the format choice, loading a set file onto
// the stand-in device, files that must be refused, and the manager's slots.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render/QSGraphicManager.h"
#include "render/tests/StandInDevice.h"
#include "tools/datagen/GraphicSetWriter.h"

namespace {

TEST(GraphicSet, FormatFollowsTheKindAndTheTextureSetting) {
  struct Case {
    DWORD kind;
    int setting;
    std::vector<D3DFORMAT> supported;
    D3DFORMAT format;
  };
  const std::vector<D3DFORMAT> all = {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5};
  const Case cases[] = {
      {0, 2, all, D3DFMT_A8R8G8B8},
      {1, 0, all, D3DFMT_A8R8G8B8},
      {1, 1, all, D3DFMT_A8R8G8B8},
      {1, 2, all, D3DFMT_A4R4G4B4},
      {2, 0, all, D3DFMT_A8R8G8B8},
      {2, 1, all, D3DFMT_A4R4G4B4},
      {2, 2, all, D3DFMT_A4R4G4B4},
      {0, 0, {D3DFMT_A4R4G4B4}, D3DFMT_A4R4G4B4},
      {2, 2, {D3DFMT_A8R8G8B8}, D3DFMT_A8R8G8B8},
      {0, 0, {}, D3DFMT_A1R5G5B5},
      {2, 1, {}, D3DFMT_A1R5G5B5},
      {7, 0, {}, D3DFMT_A8R8G8B8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " setting " << c.setting);
    auto supported = [&](D3DFORMAT f) {
      for (D3DFORMAT s : c.supported)
        if (s == f) return true;
      return false;
    };
    EXPECT_EQ(ChooseGraphicFormat(c.kind, c.setting, supported), c.format);
  }
}

// Two textures: 2 x 2 of kind 0 and 2 x 1 of kind 2; three elements.
datagen::GraphicSet SmallSet() {
  datagen::GraphicSet set;
  datagen::GraphicTexture first;
  first.width = first.height = 2;
  first.value = 77;
  first.pixels = {0xFFFF0000, 0x8000FF00, 0x400000FF, 0x00FFFFFF};
  datagen::GraphicTexture second;
  second.width = 2;
  second.height = 1;
  second.formatKind = 2;
  second.pixels = {0xF0E0D0C0, 0x10203040};
  set.textures = {first, second};
  set.elements = {
      datagen::WholeTextureElement(set, 0), datagen::WholeTextureElement(set, 1), {1, {0.5f, 0, 1, 1}, 1, 1}};
  return set;
}

class GraphicSetDevice : public rtest::StandInFixture {
 protected:
  std::string WriteTemp(const datagen::Bytes& bytes) {
    char path[] = "/tmp/render-2d-graphicXXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
    temps.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const std::string& path : temps) std::remove(path.c_str());
    rtest::StandInFixture::TearDown();
  }
  std::vector<std::string> temps;
};

TEST_F(GraphicSetDevice, LoadsElementsAndConvertedTextures) {
  CQSGraphic set;
  set.SetTextureSetting(1);
  ASSERT_TRUE(set.AllocateTextures(3));
  datagen::Bytes data = datagen::BuildGraphicSetData(SmallSet());
  // Stored from slot 1 on: the element indices move with it.
  ASSERT_TRUE(set.LoadSetData(device, data.data(), DWORD(data.size()), 1, 2));
  ASSERT_EQ(set.GetElementCount(), 3u);
  EXPECT_EQ(set.GetElementRecord(0)->textureIndex, 1u);
  EXPECT_EQ(set.GetElementRecord(2)->textureIndex, 2u);
  EXPECT_EQ(set.GetElementRecord(2)->uv[0], 0.5f);
  EXPECT_EQ(set.GetElementRecord(1)->width, 2);
  EXPECT_EQ(set.GetTextureElement(0), nullptr);

  CTextureElement* first = set.GetTextureElement(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->value, 77u);
  D3DSURFACE_DESC desc;
  first->texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(first->texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  auto row = [&](int y) {
    return reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
  };
  EXPECT_EQ(row(0)[1], 0x8000FF00u);
  EXPECT_EQ(row(1)[0], 0x400000FFu);
  first->texture->UnlockRect(0);

  // Kind 2 at the normal setting: 16 bits when the device has them.
  CTextureElement* second = set.GetTextureElement(2);
  ASSERT_NE(second, nullptr);
  second->texture->GetLevelDesc(0, &desc);
  if (device->CheckTextureFormat(D3DFMT_A4R4G4B4, 0)) {
    EXPECT_EQ(desc.Format, D3DFMT_A4R4G4B4);
    ASSERT_EQ(second->texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const WORD* pixels = static_cast<const WORD*>(locked.pBits);
    EXPECT_EQ(pixels[0], 0xFEDC);
    EXPECT_EQ(pixels[1], 0x1234);
    second->texture->UnlockRect(0);
  }
}

TEST_F(GraphicSetDevice, MalformedSetFilesAreRefused) {
  const datagen::Bytes good = datagen::BuildGraphicSetData(SmallSet());
  const size_t firstBlock = 12 + 3 * 28;
  auto patched = [&](size_t at, DWORD value) {
    datagen::Bytes b = good;
    std::memcpy(b.data() + at, &value, 4);
    return b;
  };
  auto patched16 = [&](size_t at, WORD value) {
    datagen::Bytes b = good;
    std::memcpy(b.data() + at, &value, 2);
    return b;
  };
  struct Case {
    const char* name;
    datagen::Bytes data;
  };
  const Case cases[] = {
      {"empty", {}},
      {"header cut short", datagen::Bytes(good.begin(), good.begin() + 8)},
      {"an element count beyond the data", patched(0, 0x10000000)},
      {"element table cut short", datagen::Bytes(good.begin(), good.begin() + 12 + 2 * 28 + 10)},
      {"texture offset past the end", patched(8, DWORD(good.size() + 1))},
      {"last texture block cut short", datagen::Bytes(good.begin(), good.end() - 1)},
      {"a texture of width 0", patched16(firstBlock, 0)},
      {"a negative height", patched16(firstBlock + 2, 0xFFFF)},
      {"rows narrower than the width", patched(firstBlock + 12, 2 * 2 * 4 - 2)},
      {"a picture larger than its data", patched(firstBlock + 12, 64)},
      {"data bytes beyond the file", patched(firstBlock + 16, 0x7FFFFFFF)},
      // Element sizes that sprites and windows would add to their positions
      // past int.
      {"an element wider than 2^24", patched(12 + 28 + 20, 0x7FFFFFFF)},
      {"an element taller than 2^24", patched(12 + 24, (1u << 24) + 1)},
      {"an element height below -2^24", patched(12 + 2 * 28 + 24, 0x80000000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQSGraphic set;
    ASSERT_TRUE(set.AllocateTextures(2));
    EXPECT_FALSE(set.LoadSetData(device, c.data.data(), DWORD(c.data.size()), 0, 2));
  }
  // Element sizes up to 2^24 either way are kept as the file gives them.
  for (const DWORD side : {DWORD{1} << 24, DWORD(-(1 << 24)), DWORD(-1)}) {
    SCOPED_TRACE(testing::Message() << "element side " << int(side));
    datagen::Bytes data = patched(12 + 28 + 20, side);
    std::memcpy(data.data() + 12 + 28 + 24, &side, 4);
    CQSGraphic set;
    ASSERT_TRUE(set.AllocateTextures(2));
    ASSERT_TRUE(set.LoadSetData(device, data.data(), DWORD(data.size()), 0, 2));
    EXPECT_EQ(set.GetElementRecord(1)->width, int(side));
    EXPECT_EQ(set.GetElementRecord(1)->height, int(side));
  }
  // Fewer texture slots than blocks to store: refused too.
  CQSGraphic small;
  ASSERT_TRUE(small.AllocateTextures(1));
  EXPECT_FALSE(small.LoadSetData(device, good.data(), DWORD(good.size()), 0, 2));
}

// Hands out sets that read the test's files.
class TestGraphicManager : public CQSGraphicManager {
 public:
  std::string common, startup, logo;
  int created = 0;

 protected:
  CQSGraphic* NewCommonGraphic() override { return WithPath(new CGraphicCommon, common); }
  CQSGraphic* NewScreenGraphic(int type) override {
    CQSGraphic* set = CQSGraphicManager::NewScreenGraphic(type);
    return set != nullptr ? WithPath(set, type == kScreenStartup ? startup : logo) : nullptr;
  }

 private:
  CQSGraphic* WithPath(CQSGraphic* set, const std::string& path) {
    ++created;
    set->SetPath(path);
    return set;
  }
};

TEST_F(GraphicSetDevice, TheManagerKeepsTheCommonSetAndOneScreenSet) {
  TestGraphicManager manager;
  manager.common = WriteTemp(datagen::BuildGraphicSetFile(datagen::DemoCommonGraphics()));
  manager.startup = WriteTemp(datagen::BuildGraphicSetFile(datagen::DemoStartupGraphics()));
  manager.logo = WriteTemp(datagen::BuildGraphicSetFile(datagen::DemoLogoGraphics()));
  EXPECT_EQ(manager.GetSize(), 3u);
  EXPECT_EQ(manager.GetScreenGraphic(), CQSGraphicManager::kScreenNone);

  ASSERT_TRUE(manager.CreateCommonGraphic());
  EXPECT_EQ(manager.GetGraphicAt(0)->GetTextureCount(), 7u);
  EXPECT_NE(manager.GetTexture(0x00000006), nullptr);
  EXPECT_FALSE(manager.CreateCommonGraphic());  // the slot is taken

  ASSERT_TRUE(manager.SetScreenGraphic(CQSGraphicManager::kScreenStartup));
  EXPECT_NE(manager.GetTexture(0x00010001), nullptr);
  SIZE size = manager.GetElementSize(0x00010000);
  EXPECT_EQ(size.cx, 512);
  int created = manager.created;
  EXPECT_TRUE(manager.SetScreenGraphic(CQSGraphicManager::kScreenStartup));
  EXPECT_EQ(manager.created, created);  // asked again: nothing happens

  ASSERT_TRUE(manager.SetScreenGraphic(CQSGraphicManager::kScreenLogo));
  EXPECT_EQ(manager.GetGraphicAt(1), nullptr);
  EXPECT_EQ(manager.GetGraphicAt(2)->GetTextureCount(), 5u);
  EXPECT_NE(manager.GetTexture(0x00020004), nullptr);
  // Another type is only recorded.
  EXPECT_TRUE(manager.SetScreenGraphic(0));
  EXPECT_EQ(manager.GetScreenGraphic(), 0);
  EXPECT_NE(manager.GetGraphicAt(2), nullptr);

  // A set that cannot be read fails.
  manager.startup = "/nonexistent/graphic-set";
  EXPECT_FALSE(manager.SetScreenGraphic(CQSGraphicManager::kScreenStartup));
  EXPECT_EQ(manager.GetGraphicAt(2), nullptr);
}

}  // namespace
