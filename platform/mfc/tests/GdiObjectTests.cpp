#include <gtest/gtest.h>

#include <cstring>

#include "platform/mfc/Mfc.h"

namespace {

LOGFONTW WideFont(const char16_t* face, LONG height) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = 500;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfPitchAndFamily = FF_MODERN | FIXED_PITCH;
  for (int i = 0; face[i] != 0 && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return lf;
}

TEST(GdiObjectTest, FontOwnsItsHandleAndRefusesASecondCreation) {
  CFont font;
  EXPECT_EQ(font.GetSafeHandle(), nullptr);
  EXPECT_FALSE(font.DeleteObject());
  const LOGFONTW lf = WideFont(u"VL Gothic", -15);
  ASSERT_TRUE(font.CreateFontIndirect(&lf));
  HFONT handle = font;
  ASSERT_NE(handle, nullptr);
  LOGFONTA stored{};
  EXPECT_EQ(::GetObjectA(handle, sizeof stored, &stored), int(sizeof stored));
  EXPECT_EQ(stored.lfHeight, -15);
  // A second font is refused while one is held; the first stays.
  EXPECT_FALSE(font.CreateFontIndirect(&lf));
  EXPECT_EQ(HFONT(font), handle);
  EXPECT_TRUE(font.DeleteObject());
  EXPECT_EQ(font.GetSafeHandle(), nullptr);
  // The deleted handle is gone from GDI.
  EXPECT_EQ(::GetObjectA(handle, sizeof stored, &stored), 0);
}

TEST(GdiObjectTest, AnsiFontAttachAndDetach) {
  LOGFONTA lf{};
  lf.lfHeight = -12;
  std::strcpy(lf.lfFaceName, "VL Gothic");
  CFont font;
  ASSERT_TRUE(font.CreateFontIndirect(&lf));
  HGDIOBJ handle = font.Detach();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(font.GetSafeHandle(), nullptr);
  {
    CFont other;
    EXPECT_FALSE(other.Attach(nullptr));
    EXPECT_TRUE(other.Attach(handle));
    EXPECT_FALSE(other.Attach(handle));
  }  // deleted with `other`
  LOGFONTA stored{};
  EXPECT_EQ(::GetObjectA(handle, sizeof stored, &stored), 0);
}

}  // namespace
