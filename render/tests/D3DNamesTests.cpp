/*
 * Checks the Direct3D 9 name and size helpers against fixed tables: bits per pixel for each
 * format, the text names of formats and device types, the space-separated text of creation
 * behaviour flags, and the DirectX version derived from a set of present components. Unknown
 * enumerator values take the error branch of each helper, and the flag text and version probe are
 * checked case by case.
 */
#include <gtest/gtest.h>

#include "render/D3DNames.h"

namespace {

// Block-compressed formats report their average bits per pixel, so DXT1 gives 4 and DXT5 gives 8;
// the 0 rows include unknown and out-of-range values.
TEST(D3DNames, BitsPerPixelFollowStorageSize) {
  struct Case {
    D3DFORMAT format;
    unsigned bits;
  } cases[] = {
      {D3DFMT_DXT1, 4},
      {D3DFMT_DXT5, 8},
      {D3DFMT_P8, 8},
      {D3DFMT_R5G6B5, 16},
      {D3DFMT_D15S1, 16},
      {D3DFMT_R8G8B8, 24},
      {D3DFMT_X8R8G8B8, 32},
      {D3DFMT_D24S8, 32},
      {D3DFMT_A16B16G16R16F, 64},
      {D3DFMT_A32B32G32R32F, 128},
      {D3DFMT_D32F_LOCKABLE, 0},
      {D3DFMT_UNKNOWN, 0},
      {D3DFMT_VERTEXDATA, 0},
      {D3DFMT_MULTI2_ARGB8, 0},
      {static_cast<D3DFORMAT>(12345), 0},
  };
  // The format name is streamed into each failure message so that a failing row identifies itself.
  for (const Case& c : cases) EXPECT_EQ(FormatBitsPerPixel(c.format), c.bits) << FormatNameA(c.format);
}

TEST(D3DNames, FormatNamesAreTheEnumeratorNames) {
  EXPECT_STREQ(FormatNameA(D3DFMT_X8R8G8B8), "D3DFMT_X8R8G8B8");
  EXPECT_STREQ(FormatNameA(D3DFMT_A8R8G8B8), "D3DFMT_A8R8G8B8");
  EXPECT_STREQ(FormatNameA(D3DFMT_DXT3), "D3DFMT_DXT3");
  // 19 is not a listed format value, so the name lookup falls back to the error text; 99999 below
  // does the same for the wide version.
  EXPECT_STREQ(FormatNameA(static_cast<D3DFORMAT>(19)), "D3DFMT_ERROR");
  EXPECT_EQ(std::u16string(FormatNameW(D3DFMT_X8R8G8B8)), u"D3DFMT_X8R8G8B8");
  EXPECT_EQ(std::u16string(FormatNameW(static_cast<D3DFORMAT>(99999))), u"D3DFMT_ERROR");
}

TEST(D3DNames, DeviceTypeNames) {
  EXPECT_STREQ(DeviceTypeNameA(D3DDEVTYPE_HAL), "HAL");
  EXPECT_STREQ(DeviceTypeNameA(D3DDEVTYPE_REF), "REF");
  EXPECT_STREQ(DeviceTypeNameA(D3DDEVTYPE_SW), "SW");
  // 0 and 77 fall outside the listed device types and both give the error text.
  EXPECT_STREQ(DeviceTypeNameA(static_cast<D3DDEVTYPE>(0)), "ERROR");
  EXPECT_STREQ(DeviceTypeNameA(static_cast<D3DDEVTYPE>(77)), "ERROR");
  EXPECT_EQ(std::u16string(DeviceTypeNameW(D3DDEVTYPE_REF)), u"REF");
}

TEST(D3DNames, BehaviorTextKeepsItsOrder) {
  std::string text;
  // 0x44 is multithreaded (0x04) plus hardware vertex processing (0x40), and each name is followed
  // by a space.
  BehaviorFlagsTextA(0x44, text);
  EXPECT_EQ(text, "D3DCREATE_HARDWARE_VERTEXPROCESSING D3DCREATE_MULTITHREADED ");
  // The text is replaced rather than appended; 0x1 holds no known flag bit and gives the error
  // text.
  BehaviorFlagsTextA(0x1, text);
  EXPECT_EQ(text, "Behavior Error!!");
  // 0xF6 sets six known bits, and the names come out in alphabetical order rather than bit order,
  // so FPU_PRESERVE (0x02) comes first.
  BehaviorFlagsTextA(0xF6, text);
  EXPECT_EQ(text,
            "D3DCREATE_FPU_PRESERVE D3DCREATE_HARDWARE_VERTEXPROCESSING D3DCREATE_MIXED_VERTEXPROCESSING "
            "D3DCREATE_MULTITHREADED D3DCREATE_PUREDEVICE D3DCREATE_SOFTWARE_VERTEXPROCESSING ");
  // wide starts non-empty to show that the wide version also overwrites its output.
  std::u16string wide = u"old";
  BehaviorFlagsTextW(0x20, wide);
  EXPECT_EQ(wide, u"D3DCREATE_SOFTWARE_VERTEXPROCESSING ");
}

TEST(D3DNames, VersionProbeStopsAtTheFirstMissingComponent) {
  SDirectXComponents all;
  // With every component present, the probe reports 0x900.
  all.directDraw = all.directDraw2 = all.directInput = all.primarySurface = all.surface3 = all.surface4 = true;
  all.directMusic = all.directDraw7 = all.direct3D8 = all.natHelper = all.direct3D9 = true;
  EXPECT_EQ(GetDirectXVersion(all), 0x900u);
  struct Case {
    bool SDirectXComponents::*missing;
    DWORD version;
  } cases[] = {
      {&SDirectXComponents::directDraw, 0},      {&SDirectXComponents::directDraw2, 0x100},
      {&SDirectXComponents::directInput, 0x200}, {&SDirectXComponents::primarySurface, 0},
      {&SDirectXComponents::surface3, 0x300},    {&SDirectXComponents::surface4, 0x500},
      {&SDirectXComponents::directMusic, 0x600}, {&SDirectXComponents::directDraw7, 0x601},
      {&SDirectXComponents::direct3D8, 0x700},   {&SDirectXComponents::natHelper, 0x800},
      {&SDirectXComponents::direct3D9, 0x801},
  };
  // Each case clears exactly one flag through the member pointer and keeps the rest set. The
  // version is that of the last step passed before the gap: a missing directDraw or primarySurface
  // gives 0, and a missing direct3D9 gives 0x801.
  for (const Case& c : cases) {
    SDirectXComponents components = all;
    components.*c.missing = false;
    EXPECT_EQ(GetDirectXVersion(components), c.version);
  }
  // Only the program's own stand-ins count: there is no DirectDraw.
  EXPECT_EQ(GetDirectXVersion(), 0u);
}

}  // namespace
