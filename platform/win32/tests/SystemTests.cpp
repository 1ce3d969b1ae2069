/*
 * Checks the Win32 layer's system calls: MulDiv rounding and its -1 answer on overflow or a zero
 * divisor, GetVersionExA refusing a structure whose size field is unset, and the processor,
 * page-size and performance-counter values the layer reports.
 */
#include <gtest/gtest.h>

#include "platform/win32/Win32.h"

namespace {

TEST(System, MulDivRoundsAndReportsOverflow) {
  struct Case {
    int a, b, c, result;
  };
  // Worked: 25/2 is 12.5 and rounds up to 13; 1536/72 is 21.33 and rounds to 21; a zero divisor
  // gives -1; 0x7FFFFFFF*0x7FFFFFFF/0x7FFFFFFF comes back as 0x7FFFFFFF only because the product
  // is held at 64 bits.
  const Case cases[] = {
      {10, 3, 4, 8},    // 7.5 rounds up
      {-10, 3, 4, -8},  // -7.5 rounds away from zero
      {10, 3, -4, -8},
      {5, 5, 2, 13},
      {16, 96, 72, 21},
      {1, 1, 0, -1},
      {0x7FFFFFFF, 2, 1, -1},                            // does not fit
      {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},  // the product is 64 bits wide
  };
  for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.result) << c.a << "*" << c.b << "/" << c.c;
}

TEST(System, VersionAndSystemInfo) {
  OSVERSIONINFOA version{};
  EXPECT_FALSE(GetVersionExA(&version));  // the size must be set
  version.dwOSVersionInfoSize = sizeof(version);
  ASSERT_TRUE(GetVersionExA(&version));
  EXPECT_EQ(version.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);
  EXPECT_GT(info.dwPageSize, 0u);
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
#endif
  LARGE_INTEGER frequency{}, a{}, b{};
  EXPECT_TRUE(QueryPerformanceFrequency(&frequency));
  // The counter is expected to run at a fixed 10,000,000 ticks per second.
  EXPECT_EQ(frequency.QuadPart, 10000000);
  QueryPerformanceCounter(&a);
  QueryPerformanceCounter(&b);
  // Two reads in a row may be equal, but the second must not be smaller.
  EXPECT_GE(b.QuadPart, a.QuadPart);
}

}  // namespace
