/*
 * Keeps one global generator state that Regenerate refills a block at a time and NextRandomMT
 * reads one tempered word at a time. RandomUInt and RandomFloat draw from it. SignedCubeRoot does
 * not use the generator.
 */
#include "core/Random.h"

#include <cmath>
#include <cstdint>

#include "core/Noise.h"

namespace {

constexpr int kStateWords = 624;
constexpr int kShift = 397;
constexpr std::uint32_t kMatrixA = 0x9908B0DFu;
constexpr std::uint32_t kUpperMask = 0x80000000u;
constexpr std::uint32_t kLowerMask = 0x7FFFFFFFu;
// Set one past kStateWords so that "never seeded" can be told apart from "seeded, block used up".
constexpr int kNeverSeeded = kStateWords + 1;
constexpr DWORD kDefaultSeed = 4357;

std::uint32_t g_state[kStateWords];
int g_index = kNeverSeeded;

std::uint32_t Twist(std::uint32_t upper, std::uint32_t lower, std::uint32_t far) {
  const std::uint32_t y = (upper & kUpperMask) | (lower & kLowerMask);
  return far ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
}

void Regenerate() {
  int i = 0;
  for (; i < kStateWords - kShift; ++i) g_state[i] = Twist(g_state[i], g_state[i + 1], g_state[i + kShift]);
  // Past the first 227 words, the far word wraps to the front of the array.
  for (; i < kStateWords - 1; ++i) g_state[i] = Twist(g_state[i], g_state[i + 1], g_state[i + kShift - kStateWords]);
  g_state[kStateWords - 1] = Twist(g_state[kStateWords - 1], g_state[0], g_state[kShift - 1]);
  g_index = 0;
}

}  // namespace

void SeedRandomMT(DWORD seed) {
  std::uint32_t x = seed;
  for (int i = 0; i < kStateWords; ++i) {
    const std::uint32_t next = 69069u * x + 1u;
    g_state[i] = (x & 0xFFFF0000u) | (next >> 16);
    x = 69069u * next + 1u;
  }
  // Setting g_index to kStateWords makes the next draw regenerate without seeding again.
  g_index = kStateWords;
}

DWORD NextRandomMT() {
  if (g_index >= kStateWords) {
    if (g_index == kNeverSeeded) SeedRandomMT(kDefaultSeed);
    Regenerate();
  }
  std::uint32_t y = g_state[g_index++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

DWORD RandomUInt() {
  return NextRandomMT();
}

float RandomFloat() {
  // Exact in double; the one rounding is to float.
  return static_cast<float>(static_cast<double>(NextRandomMT()) * (1.0 / 4294967296.0));
}

void ResetRandomMT() {
  g_index = kNeverSeeded;
}

float SignedCubeRoot(float a, float tolerance) {
  // NaN and infinities are returned unchanged.
  if (!std::isfinite(a)) return a;
  float r = std::fabs(a);
  int k = 0;
  // For a = 27, r goes 3.375 and then 0.421875 with k = 2. Its root, 0.75, doubled twice gives 3.
  while (r > 1.0f) {
    r /= 8.0f;
    ++k;
  }
  float x = CubeRootIterate(r, tolerance);
  for (int i = 0; i < k; ++i) x *= 2.0f;
  return a < 0.0f ? -x : x;
}
