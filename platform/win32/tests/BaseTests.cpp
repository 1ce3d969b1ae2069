#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/Win32.h"

namespace {

// The run-time generator as documented: a 32-bit linear congruential generator
// whose bits 16..30 are the result.
struct ReferenceLcg {
  std::uint64_t state;
  int Next() {
    state = (state * 214013u + 2531011u) & 0xFFFFFFFFu;
    return static_cast<int>((state >> 16) & 0x7FFF);
  }
};

TEST(Rand, DefaultSeedGivesTheRunTimeLibrarysFirstValues) {
  // A fresh thread has never been seeded: its sequence is that of seed 1,
  // which starts 41, 18467, 6334, ... on the Microsoft run-time.
  std::vector<int> got;
  std::thread([&] {
    for (int i = 0; i < 5; ++i) got.push_back(rand());
  }).join();
  EXPECT_EQ(got, (std::vector<int>{41, 18467, 6334, 26500, 19169}));
}

TEST(Rand, MatchesTheLcgForSeveralSeedsAndStaysInRange) {
  for (unsigned seed : {0u, 1u, 12345u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    srand(seed);
    ReferenceLcg ref{seed};
    for (int i = 0; i < 10000; ++i) {
      const int r = rand();
      ASSERT_EQ(r, ref.Next()) << "seed " << seed << " draw " << i;
      ASSERT_GE(r, 0);
      ASSERT_LE(r, RAND_MAX);
    }
  }
  EXPECT_EQ(RAND_MAX, 0x7FFF);
}

TEST(Rand, StateIsPerThread) {
  srand(777);
  const int first = rand();
  // Draws on another thread do not advance this thread's sequence.
  std::thread([] {
    for (int i = 0; i < 100; ++i) rand();
  }).join();
  ReferenceLcg ref{777};
  ref.Next();
  EXPECT_EQ(first, ReferenceLcg{777}.Next());
  EXPECT_EQ(rand(), ref.Next());
}

TEST(Clock, TimeGetTimeAndGetTickCountShareTheInstalledSource) {
  win32::ManualTickSource clock(5000);
  win32::ScopedTickSource scope(&clock);
  EXPECT_EQ(timeGetTime(), 5000u);
  EXPECT_EQ(GetTickCount(), 5000u);
  clock.Advance(16);
  EXPECT_EQ(timeGetTime(), 5016u);
  EXPECT_EQ(GetTickCount(), 5016u);
}

TEST(Clock, WrapsAt32BitsAndDifferencesStayCorrect) {
  win32::ManualTickSource clock(0xFFFFFFF0u);
  win32::ScopedTickSource scope(&clock);
  const DWORD before = timeGetTime();
  clock.Advance(0x20);
  const DWORD after = timeGetTime();
  EXPECT_EQ(after, 0x10u);
  EXPECT_LT(after, before);
  EXPECT_EQ(static_cast<DWORD>(after - before), 0x20u);
}

TEST(Clock, ScopedSourceRestoresTheSystemClock) {
  win32::ManualTickSource frozen(42);
  {
    win32::ScopedTickSource scope(&frozen);
    EXPECT_EQ(GetTickCount(), 42u);
  }
  // Back on the monotonic system clock: it never runs backwards over a short
  // span (a wrap-safe difference is small and non-negative).
  const DWORD a = GetTickCount();
  const DWORD b = GetTickCount();
  EXPECT_LT(static_cast<DWORD>(b - a), 1000u);
}

// The real clock a fixed-step clock falls back to, moved by the tests.
std::atomic<DWORD> g_realClock{0};
DWORD RealClock() {
  return g_realClock.load();
}

TEST(FixedStepClock, MovesByTheStepPerPresentedFrameAndNotOtherwise) {
  g_realClock = 777;
  win32::FixedStepTickSource fixed(0xFFFFFF00u, 100, RealClock);
  win32::ScopedTickSource scope(&fixed);
  const win32::PresentedFrame before = win32::LastPresentedFrame();
  // Real time passing below the idle allowance does not move it.
  g_realClock += win32::FixedStepTickSource::kIdleAfter;
  EXPECT_EQ(timeGetTime(), 0xFFFFFF00u);
  for (DWORD i = 1; i <= 5; ++i) {
    const win32::PresentedFrame frame = win32::NotePresentedFrame();
    EXPECT_EQ(frame.number, before.number + i);
    // The frame was drawn at the time before the step; the clock moved on
    // (across the 32-bit wrap) after it.
    EXPECT_EQ(frame.clock, 0xFFFFFF00u + (i - 1) * 100);
    EXPECT_EQ(timeGetTime(), 0xFFFFFF00u + i * 100);
    EXPECT_EQ(win32::LastPresentedFrame().number, frame.number);
    g_realClock += 3000;  // however long the frame took
  }
}

TEST(FixedStepClock, FollowsTheRealClockOnlyAfterTheIdleAllowance) {
  g_realClock = 0xFFFFFFF0u;  // the real clock wraps too
  win32::FixedStepTickSource fixed(1000, 50, RealClock, 2000, 9000);
  win32::ScopedTickSource scope(&fixed);
  struct Step {
    DWORD realAdvance;
    bool present;
    DWORD expected;
  };
  const Step steps[] = {
      {8999, false, 1000},  // before the first frame: within the start allowance
      {1, false, 1000},     // exactly at it
      {100, false, 1100},   // beyond it: real time
      {0, true, 1150},      // the first frame: one step on from there
      {1999, false, 1150},  // within the allowance of later frames
      {1, false, 1150},     // exactly at it
      {300, false, 1450},   // 300 ms beyond it: real time
      {0, true, 1500},      // a frame: one step on from there
      {1500, false, 1500},  // a new allowance starts at the frame
      {800, false, 1800},
  };
  for (const Step& step : steps) {
    g_realClock += step.realAdvance;
    if (step.present) win32::NotePresentedFrame();
    EXPECT_EQ(timeGetTime(), step.expected) << "real " << g_realClock.load();
  }
}

TEST(FixedStepClock, TheEnvironmentNamesAStepOfOneToAThousandMilliseconds) {
  timeGetTime();  // the process's own clock is chosen before the variable changes
  const char* saved = std::getenv("QSB_FIXED_STEP_MS");
  const std::string previous = saved ? saved : "";
  const std::pair<const char*, DWORD> cases[] = {
      {"100", 100}, {"1", 1},  {"1000", 1000}, {"250", 250}, {"0", 0},
      {"1001", 0},  {"-5", 0}, {"10x", 0},     {"", 0},      {"abc", 0},
  };
  for (const auto& [text, step] : cases) {
    setenv("QSB_FIXED_STEP_MS", text, 1);
    EXPECT_EQ(win32::FixedStepFromEnvironment(), step) << '"' << text << '"';
  }
  if (saved)
    setenv("QSB_FIXED_STEP_MS", previous.c_str(), 1);
  else
    unsetenv("QSB_FIXED_STEP_MS");
}

TEST(BaseTypes, SizesFollowTheWindowsDataModel) {
  static_assert(sizeof(DWORD) == 4);
  static_assert(sizeof(LONG) == 4);
  static_assert(sizeof(WORD) == 2);
  static_assert(sizeof(WCHAR) == 2);
  static_assert(sizeof(BOOL) == 4);
  static_assert(sizeof(HRESULT) == 4);
  static_assert(sizeof(WPARAM) == sizeof(void*));
  static_assert(sizeof(LPARAM) == sizeof(void*));
  static_assert(sizeof(RECT) == 16);
  static_assert(sizeof(POINT) == 8);
  static_assert(sizeof(GUID) == 16);
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_EQ(static_cast<DWORD>(E_OUTOFMEMORY), 0x8007000Eu);
}

TEST(BaseTypes, WordAndColourPacking) {
  const LPARAM lp = MAKELPARAM(-5, 300);
  EXPECT_EQ(GET_X_LPARAM(lp), -5);
  EXPECT_EQ(GET_Y_LPARAM(lp), 300);
  EXPECT_EQ(LOWORD(0x12345678u), 0x5678);
  EXPECT_EQ(HIWORD(0x12345678u), 0x1234);
  const COLORREF c = RGB(0x11, 0x22, 0x33);
  EXPECT_EQ(c, 0x00332211u);
  EXPECT_EQ(GetRValue(c), 0x11);
  EXPECT_EQ(GetGValue(c), 0x22);
  EXPECT_EQ(GetBValue(c), 0x33);
}

}  // namespace

namespace {

TEST(LastError, IsPerThread) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  DWORD seenOnOtherThread = 1234;
  std::thread([&] { seenOnOtherThread = GetLastError(); }).join();
  EXPECT_EQ(seenOnOtherThread, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
