// The cursor manager: cursor data that must be refused, hardware cursors
// handed to the device, the software cursor's picture, and a manager
// without cursors that does nothing harmful.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/DxCursorManager.h"
#include "render/tests/StandInDevice.h"
#include "tools/datagen/CursorWriter.h"

namespace {

// A cursor whose left half is opaque `colour` and right half transparent.
datagen::CursorImage HalfCursor(WORD hotX, WORD hotY, DWORD colour) {
  datagen::CursorImage image;
  image.hotX = hotX;
  image.hotY = hotY;
  image.pixels.assign(32 * 32, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 16; ++x) image.pixels[y * 32 + x] = colour;
  return image;
}

TEST(CursorManager, MalformedCursorDataIsRefusedWithoutCursors) {
  datagen::Bytes good = datagen::BuildCursorData({HalfCursor(1, 2, 0xFFFF0000), HalfCursor(3, 4, 0xFF00FF00)});
  struct Case {
    const char* name;
    datagen::Bytes data;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"header cut short", datagen::Bytes(good.begin(), good.begin() + 6)},
      {"the last image cut short", datagen::Bytes(good.begin(), good.end() - 1)},
      {"a count far beyond the data", good},
  };
  cases.back().data[4] = 0xFF, cases.back().data[5] = 0xFF, cases.back().data[6] = 0xFF, cases.back().data[7] = 0x7F;
  C3DDevice device;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDxCursorManager manager;
    EXPECT_FALSE(manager.LoadCursorData(&device, c.data.data(), DWORD(c.data.size())));
    EXPECT_EQ(manager.GetCount(), 0);
  }
  CDxCursorManager manager;
  EXPECT_FALSE(manager.LoadCursorsFromFile(&device, "/nonexistent/cursor-file"));
}

TEST(CursorManager, WithoutCursorsNothingHappens) {
  C3DDevice device;
  CDxCursorManager manager;
  EXPECT_EQ(manager.SetCursor(3), 0);
  EXPECT_EQ(manager.GetCurrent(), 0);
  EXPECT_TRUE(manager.UpdateHardwareCursor(&device));
  manager.Show(&device, 1);
  EXPECT_FALSE(manager.IsShown());
  manager.SetSoftwareCursorQuery([] { return BOOL(1); });
  EXPECT_FALSE(manager.DrawSoftwareCursor(&device));
}

class CursorDevice : public rtest::StandInFixture {
 protected:
  void Load(CDxCursorManager& manager, const std::vector<datagen::CursorImage>& cursors) {
    datagen::Bytes data = datagen::BuildCursorData(cursors);
    ASSERT_TRUE(manager.LoadCursorData(device, data.data(), DWORD(data.size())));
  }
};

TEST_F(CursorDevice, HardwareCursorsAreSurfacesGivenToTheDeviceOnce) {
  CDxCursorManager manager;
  Load(manager, {HalfCursor(1, 2, 0xFFFF0000), HalfCursor(3, 4, 0x8000FF00)});
  ASSERT_EQ(manager.GetCount(), 2);
  const SCursorRecord* second = manager.GetRecord(1);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second->surface, nullptr);
  EXPECT_FALSE(second->texture.IsCreated());
  EXPECT_EQ(second->hotX, 3);
  EXPECT_EQ(second->hotY, 4);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(second->surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  const BYTE* row = static_cast<const BYTE*>(locked.pBits) + 31 * locked.Pitch;
  EXPECT_EQ(reinterpret_cast<const DWORD*>(row)[15], 0x8000FF00u);
  EXPECT_EQ(reinterpret_cast<const DWORD*>(row)[16], 0u);
  second->surface->UnlockRect();

  EXPECT_TRUE(manager.UpdateHardwareCursor(device));
  EXPECT_TRUE(manager.UpdateHardwareCursor(device));
  EXPECT_EQ(manager.SetCursor(1), 0);
  EXPECT_TRUE(manager.UpdateHardwareCursor(device));
  EXPECT_EQ(recorder->CallsOf("SetCursorProperties"),
            (std::vector<std::string>{"SetCursorProperties(1, 2, ptr)", "SetCursorProperties(3, 4, ptr)"}));
  // An index equal to the count selects cursor 0.
  EXPECT_EQ(manager.SetCursor(2), 1);
  EXPECT_EQ(manager.GetCurrent(), 0);

  manager.SetPosition(device, POINT{20, 30});
  manager.Show(device, 1);
  EXPECT_TRUE(manager.IsShown());
  EXPECT_EQ(recorder->CallsOf("SetCursorPosition"),
            std::vector<std::string>{"SetCursorPosition(20, 30, " + std::to_string(D3DCURSOR_IMMEDIATE_UPDATE) + ")"});
  EXPECT_EQ(recorder->CallsOf("ShowCursor"), std::vector<std::string>{"ShowCursor(1)"});
  // A scene that decides otherwise overrides the caller.
  BOOL allowed = 0;
  manager.SetShowFilter([&allowed](BOOL) { return allowed; });
  manager.Show(device, 1);
  EXPECT_FALSE(manager.IsShown());
  // When the filter changes its mind the refresh follows it without a new
  // wish, telling the device once per change.
  allowed = 1;
  manager.RefreshShown(device);
  EXPECT_TRUE(manager.IsShown());
  manager.RefreshShown(device);
  allowed = 0;
  manager.RefreshShown(device);
  EXPECT_FALSE(manager.IsShown());
  EXPECT_EQ(recorder->CallsOf("ShowCursor"),
            (std::vector<std::string>{"ShowCursor(1)", "ShowCursor(0)", "ShowCursor(1)", "ShowCursor(0)"}));
  // Hardware cursors draw nothing of their own.
  EXPECT_FALSE(manager.DrawSoftwareCursor(device));
}

TEST_F(CursorDevice, SoftwareCursorIsDrawnAtItsHotSpotAndClippedByTheBackBuffer) {
  CDxCursorManager manager;
  manager.SetSoftwareCursorQuery([] { return BOOL(1); });
  D3DFORMAT format = manager.ChooseTextureFormat(device);
  ASSERT_NE(format, D3DFMT_UNKNOWN);
  Load(manager, {HalfCursor(0, 0, 0xFFFF0000), HalfCursor(8, 8, 0xFF0000FF)});
  ASSERT_TRUE(manager.GetRecord(0)->texture.IsCreated());
  EXPECT_EQ(manager.GetRecord(0)->texture.format, format);
  EXPECT_EQ(manager.GetRecord(0)->surface, nullptr);
  EXPECT_TRUE(manager.GetVertexBuffer().IsCreated());

  // Not shown: nothing.
  EXPECT_FALSE(manager.DrawSoftwareCursor(device));
  manager.Show(device, 1);

  manager.SetCursor(1);
  manager.SetPosition(device, POINT{20, 20});  // hot spot (8, 8): the image starts at (12, 12)
  ClearTo(0xFF000000);
  ASSERT_TRUE(manager.DrawSoftwareCursor(device));
  auto pixels = ReadBackBuffer();
  EXPECT_TRUE(rtest::ColorNear(At(pixels, 13, 13), 0x0000FF));
  EXPECT_TRUE(rtest::ColorNear(At(pixels, 27, 40), 0x0000FF));
  EXPECT_TRUE(rtest::ColorNear(At(pixels, 30, 20), 0x000000));  // transparent half
  EXPECT_TRUE(rtest::ColorNear(At(pixels, 11, 11), 0x000000));

  // Near the right edge: drawn partly.
  manager.SetCursor(0);
  manager.SetPosition(device, POINT{kSize - 4, 0});
  ClearTo(0xFF000000);
  ASSERT_TRUE(manager.DrawSoftwareCursor(device));
  pixels = ReadBackBuffer();
  EXPECT_TRUE(rtest::ColorNear(At(pixels, kSize - 2, 4), 0xFF0000));

  // Wholly outside: skipped.
  manager.SetPosition(device, POINT{kSize + 1, 0});
  recorder->ClearCalls();
  EXPECT_FALSE(manager.DrawSoftwareCursor(device));
  EXPECT_TRUE(recorder->CallsOf("DrawPrimitive").empty());
}

TEST_F(CursorDevice, CursorsLoadFromTheirContainerFile) {
  char path[] = "/tmp/render-2d-cursorXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  datagen::Bytes file = datagen::BuildCursorFile(datagen::DemoCursors());
  ASSERT_EQ(write(fd, file.data(), file.size()), ssize_t(file.size()));
  close(fd);
  CDxCursorManager manager;
  EXPECT_TRUE(manager.LoadCursorsFromFile(device, path));
  EXPECT_EQ(manager.GetCount(), int(datagen::DemoCursors().size()));
  // The decoded data (not in its container) is not a cursor file.
  datagen::Bytes plain = datagen::BuildCursorData(datagen::DemoCursors());
  FILE* out = std::fopen(path, "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(plain.data(), 1, plain.size(), out);
  std::fclose(out);
  EXPECT_FALSE(manager.LoadCursorsFromFile(device, path));
  EXPECT_EQ(manager.GetCount(), 0);
  std::remove(path);

  // After a reset the manager reads data file 1 again; without one it is
  // left without cursors, and the reset still succeeds.
  Load(manager, {HalfCursor(0, 0, 0xFFFFFFFF)});
  device->AddDeviceMemory(&manager);
  ASSERT_TRUE(device->Restore(0));
  manager.Unlink();
}

}  // namespace
