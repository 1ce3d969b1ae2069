// The effect numbers of the life-sound kinds, and 272 outside 0..20.
#include <gtest/gtest.h>

#include "land/LifeSoundEffect.h"

namespace {

// Kinds 0, 1, 4 and 20 all give 56, so the table pairs kinds that share an effect with kinds that
// have their own, and probes both edges of the range (20 inside, 21 and -1 outside).
TEST(LifeSoundEffectTest, KindsPickTheirEffects) {
  const struct {
    // Held in 64 bits so the cases can pass both ends of the 32-bit range (-2147483648 and
    // 4294967295) and still expect 272.
    std::int64_t kind;
    int effect;
  } cases[] = {{0, 56},
               {1, 56},
               {2, 3},
               {3, 4},
               {4, 56},
               {5, 6},
               {6, 7},
               {7, 23},
               {9, 25},
               {10, 30},
               {12, 35},
               {19, 42},
               {20, 56},
               {21, 272},
               {-1, 272},
               {272, 272},
               {0x8000, 272},
               {-2147483648LL, 272},
               {4294967295LL, 272}};
  // The kind is streamed on a mismatch so the failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(LifeSoundEffectNumber(c.kind), c.effect) << c.kind;
}

}  // namespace
