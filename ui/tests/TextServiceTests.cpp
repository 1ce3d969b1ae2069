// The UI service's text steps as the application's start, frame and exit
// call them: the font (GDI when data file 0 is missing), the glyph cache on
// the render device, the per-frame flush, and the release.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/DataFiles.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "platform/mfc/WinApp.h"
#include "ui/UiService.h"
#include "ui/tests/TextDeviceSupport.h"

namespace {

class TextServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    shared = uitest::GetSharedDevice(why);
    if (shared == nullptr) QSB_MISSING(why);
    std::string path;
    ASSERT_TRUE(GetDataFilePath(0, path));
    for (char& c : path)
      if (c == '\\') c = '/';
    ASSERT_FALSE(std::filesystem::exists(path)) << "the test program's folder holds no data set";
    previous = AfxGetResourceHandle();
    SetRenderDevice(shared->device);
  }
  void TearDown() override {
    if (shared == nullptr) return;
    service.DestroyText();
    SetRenderDevice(nullptr);
    AfxSetResourceHandle(previous);
    if (module) ::FreeLibrary(module);
  }

  uitest::SharedDevice* shared = nullptr;
  CUiService service;
  HMODULE module = nullptr;
  HINSTANCE previous = nullptr;
};

TEST_F(TextServiceTest, WithoutTheImageFontGdiGlyphsReachTheCacheAndExitReleasesAll) {
  module = ::LoadLibraryA("QSBenchmark.dll");
  ASSERT_NE(module, nullptr);
  AfxSetResourceHandle(module);
  ASSERT_TRUE(service.LoadImageFont());
  EXPECT_TRUE(CTextRasterizer::GetInstance()->IsGdiMode());
  ASSERT_TRUE(service.CreateGlyphCache());
  CFontCache* cache = GetFontCache();
  ASSERT_EQ(cache->AcquireGlyph(u'Q'), 0u);
  service.FlushGlyphs();
  const CFontCacheElement* cell = cache->GetPage(0)->GetElement(0);
  EXPECT_TRUE(cell->drawn);
  EXPECT_GT(cell->width, 0);
  // The glyph's texels are opaque white where GDI inked it.
  IDirect3DTexture9* texture = cache->GetTexture(0);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  const int size = cache->GetPage(0)->GetFormat() == D3DFMT_A8R8G8B8 ? 4 : 2;
  int inked = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      DWORD texel = 0;
      std::memcpy(&texel, static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch + x * size, size_t(size));
      inked += texel != 0;
    }
  texture->UnlockRect(0);
  EXPECT_GT(inked, 8);
  service.DestroyText();
  EXPECT_FALSE(cache->IsCreated());
  EXPECT_EQ(CTextRasterizer::GetInstance()->GetFont(), nullptr);
  EXPECT_FALSE(CTextRasterizer::GetInstance()->IsGdiMode());
}

TEST_F(TextServiceTest, WithoutTheFaceStringTheFontFails) {
  AfxSetResourceHandle(nullptr);  // the test program has no string 150
  EXPECT_FALSE(service.LoadImageFont());
  // Exit after a failed start is safe.
  service.DestroyText();
}

}  // namespace
