// The glyph cache on the shared stand-in device: cells handed out, revived
// and reused, glyphs drawn by the flush, and a page that cannot be locked.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/tests/TextDeviceSupport.h"

namespace {

using uitest::PatternLevel;
using uitest::TextDeviceTest;

DWORD Handle(int page, int cell) {
  return DWORD(page) << 16 | DWORD(cell);
}

class FontCacheTest : public TextDeviceTest {
 protected:
  CFontCacheMap* Page(int page) { return cache->GetPage(page); }
  const CFontCacheElement* Cell(DWORD handle) { return Page(int(handle >> 16))->GetElement(int(handle & 0xFFFF)); }
  // The texel of level `level` in the page's format.
  DWORD White(int page, int level) {
    return Page(page)->GetFormat() == D3DFMT_A8R8G8B8 ? CTextRasterizer::GetWhitePalette32()[level]
                                                      : CTextRasterizer::GetWhitePairs16()[level << 2] & 0xFFFF;
  }
};

TEST_F(FontCacheTest, TwoPagesOfTwoTexturesInAFormatOfTheTable) {
  ASSERT_NE(Page(0), nullptr);
  ASSERT_NE(Page(1), nullptr);
  EXPECT_EQ(Page(2), nullptr);
  for (int page = 0; page < 2; ++page) {
    EXPECT_EQ(Page(page)->GetCellCount(), 1024);
    EXPECT_EQ(Page(page)->GetFreeCount(), 1024);
    const D3DFORMAT format = Page(page)->GetFormat();
    EXPECT_TRUE(format == D3DFMT_A4R4G4B4 || format == D3DFMT_A8R8G8B8);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(cache->GetTexture(page)->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 512u);
    EXPECT_EQ(desc.Height, 512u);
    EXPECT_EQ(cache->GetTexture(page)->GetLevelCount(), 1u);
  }
  // The first format the device takes is chosen.
  EXPECT_EQ(Page(0)->GetFormat(),
            shared->device->CheckTextureFormat(D3DFMT_A4R4G4B4, 0) ? D3DFMT_A4R4G4B4 : D3DFMT_A8R8G8B8);
  EXPECT_EQ(cache->GetTexture(7), cache->GetTexture(0));
  float uv[4] = {1, 1, 1, 1};
  cache->GetGlyphUV(5, 0, uv);
  for (float f : uv) EXPECT_EQ(f, 0.0f);
}

TEST_F(FontCacheTest, OneCharacterTwiceIsOneCellThatNeedsTwoReleases) {
  const DWORD first = cache->AcquireGlyph(u'A');
  const DWORD second = cache->AcquireGlyph(u'A');
  EXPECT_EQ(first, Handle(0, 0));
  EXPECT_EQ(second, first);
  EXPECT_EQ(Cell(first)->refCount, 2);
  EXPECT_EQ(Cell(first)->width, 8);
  EXPECT_EQ(Cell(first)->height, 16);
  EXPECT_EQ(Page(0)->GetFreeCount(), 1023);
  cache->ReleaseGlyph(0, 0);
  EXPECT_EQ(Page(0)->GetFreeCount(), 1023);
  cache->ReleaseGlyph(0, 0);
  EXPECT_EQ(Page(0)->GetFreeCount(), 1024);
  // A stray release and releases out of range change nothing.
  cache->ReleaseGlyph(0, 0);
  cache->ReleaseGlyph(3, 0);
  cache->ReleaseGlyph(0, 5000);
  EXPECT_EQ(Cell(first)->refCount, 0);
  EXPECT_EQ(Page(0)->GetFreeCount(), 1024);
  // Spaces take cells like any other character.
  EXPECT_EQ(cache->AcquireGlyph(u' '), Handle(0, 1));
}

TEST_F(FontCacheTest, FlushDrawsPendingGlyphsAndARevivedCellIsNotDrawnAgain) {
  const DWORD handle = cache->AcquireGlyph(u'B');
  EXPECT_TRUE(Page(0)->IsPending(u'B'));
  EXPECT_FALSE(Cell(handle)->drawn);
  cache->Flush();
  EXPECT_FALSE(Page(0)->IsPending(u'B'));
  EXPECT_TRUE(Cell(handle)->drawn);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(Texel(0, x, y), White(0, PatternLevel(x, y, u'B'))) << x << "," << y;
  cache->ReleaseGlyph(0, 0);
  EXPECT_TRUE(Page(0)->IsCached(u'B'));
  // Acquired again before the cell is reused: the same cell, already drawn.
  EXPECT_EQ(cache->AcquireGlyph(u'B'), handle);
  EXPECT_FALSE(Page(0)->IsPending(u'B'));
  EXPECT_FALSE(Page(0)->IsCached(u'B'));
  EXPECT_EQ(Page(0)->GetFreeCount(), 1023);
}

TEST_F(FontCacheTest, AcquiredAndReleasedBeforeAFlushIsDrawnButNotCached) {
  const DWORD handle = cache->AcquireGlyph(u'C');
  cache->ReleaseGlyph(0, 0);
  cache->Flush();
  EXPECT_TRUE(Cell(handle)->drawn);
  EXPECT_FALSE(Page(0)->IsCached(u'C'));
  EXPECT_EQ(Texel(0, 1, 0), White(0, PatternLevel(1, 0, u'C')));
}

TEST_F(FontCacheTest, PageOneAfterPageZeroAndNothingAfter2048) {
  for (int i = 0; i < 2048; ++i) {
    const DWORD handle = cache->AcquireGlyph(WCHAR(0x4E00 + i));
    ASSERT_EQ(handle, Handle(i / 1024, i % 1024)) << i;
  }
  EXPECT_EQ(cache->AcquireGlyph(0x6000), 0xFFFFFFFFu);
  // A character in use still gets its cell.
  EXPECT_EQ(cache->AcquireGlyph(0x4E00 + 1500), Handle(1, 476));
  // A released cell is the next one handed out.
  cache->ReleaseGlyph(1, 3);
  EXPECT_EQ(cache->AcquireGlyph(0x6000), Handle(1, 3));
  float uv[4];
  cache->GetGlyphUV(1, 33, uv);
  // Cell 33 lies at (16, 16); characters without a glyph are 0 wide.
  EXPECT_FLOAT_EQ(uv[0], 16.5f / 512);
  EXPECT_FLOAT_EQ(uv[1], 16.5f / 512);
  EXPECT_FLOAT_EQ(uv[2], 16.25f / 512);
  EXPECT_FLOAT_EQ(uv[3], 32.25f / 512);
}

TEST_F(FontCacheTest, TextureCoordinatesStopAtTheCellForWideGlyphs) {
  cache->AcquireGlyph(u'A');
  cache->AcquireGlyph(u'Z');  // 24 wide
  float uv[4];
  cache->GetGlyphUV(0, 0, uv);
  EXPECT_FLOAT_EQ(uv[2], 8.25f / 512);
  cache->GetGlyphUV(0, 1, uv);
  EXPECT_FLOAT_EQ(uv[0], 16.5f / 512);
  EXPECT_FLOAT_EQ(uv[2], 32.25f / 512);
}

TEST_F(FontCacheTest, APageThatCannotBeLockedKeepsItsGlyphsPending) {
  const DWORD handle = cache->AcquireGlyph(u'D');
  // The page is locked elsewhere: the flush cannot lock it.
  D3DLOCKED_RECT held;
  ASSERT_EQ(cache->GetTexture(0)->LockRect(0, &held, nullptr, 0), D3D_OK);
  cache->Flush();
  EXPECT_TRUE(Page(0)->IsPending(u'D'));
  EXPECT_FALSE(Cell(handle)->drawn);
  cache->GetTexture(0)->UnlockRect(0);
  cache->Flush();
  EXPECT_FALSE(Page(0)->IsPending(u'D'));
  EXPECT_TRUE(Cell(handle)->drawn);
  EXPECT_EQ(Texel(0, 2, 3), White(0, PatternLevel(2, 3, u'D')));
}

TEST_F(FontCacheTest, AShortGlyphInATallGlyphsCellLeavesNothingOfIt) {
  // 'T' fills its whole cell; released, its cell goes to the end of the
  // free list and is handed out again once every other cell is taken.
  ASSERT_EQ(cache->AcquireGlyph(u'T'), Handle(0, 0));
  cache->Flush();
  EXPECT_EQ(Texel(0, 15, 15), White(0, PatternLevel(15, 15, 3)));
  cache->ReleaseGlyph(0, 0);
  for (int i = 1; i < 1024; ++i) cache->AcquireGlyph(WCHAR(0x4E00 + i));
  ASSERT_EQ(cache->AcquireGlyph(u's'), Handle(0, 0));  // 8 x 4
  EXPECT_FALSE(Page(0)->IsCached(u'T'));
  cache->Flush();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const DWORD expected = x < 8 && y < 4 ? White(0, PatternLevel(x, y, 1)) : 0;
      ASSERT_EQ(Texel(0, x, y), expected) << x << "," << y;
    }
}

TEST(FontCacheNoDeviceTest, CreateFailsWithoutADeviceAndKeepsNothing) {
  CFontCache cache;
  EXPECT_FALSE(cache.Create(nullptr));
  EXPECT_FALSE(cache.IsCreated());
  EXPECT_EQ(cache.AcquireGlyph(u'A'), 0xFFFFFFFFu);
  EXPECT_EQ(cache.GetTexture(0), nullptr);
  cache.Flush();
}

}  // namespace
