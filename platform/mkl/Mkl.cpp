#include "platform/mkl/Mkl.h"

#include <fftw3.h>

#include <climits>
#include <cmath>
#include <map>
#include <mutex>
#include <cstddef>

namespace {

// FFTW's planner is not thread-safe; executing a finished plan is. Plans are
// made with FFTW_ESTIMATE (no measuring, so the same plan on every run, and
// the arrays are not touched while planning) and FFTW_UNALIGNED (they run on
// the caller's arrays, whatever their alignment), then executed with the
// new-array interface. A split plan may only run on arrays whose imaginary
// part lies at the same distance from the real part as when it was made, so
// the distance is part of the key: a caller's fixed pair of arrays finds its
// plan again.
struct SPlanKey {
  int m;  // 0 for 1-D
  int n;
  std::ptrdiff_t imOffset;  // bytes from re to im
  bool operator<(const SPlanKey& o) const {
    if (m != o.m) return m < o.m;
    if (n != o.n) return n < o.n;
    return imOffset < o.imOffset;
  }
};
constexpr std::size_t kMaxPlans = 64;
std::mutex g_planLock;

// The cached plans; what is left of them, and FFTW's own planner memory, is
// released when the process ends.
struct SPlanCache : std::map<SPlanKey, fftwf_plan> {
  ~SPlanCache() {
    for (auto& entry : *this) fftwf_destroy_plan(entry.second);
    clear();
    fftwf_cleanup();
  }
};
SPlanCache g_plans;

void DestroyPlansLocked() {
  for (auto& entry : g_plans) fftwf_destroy_plan(entry.second);
  g_plans.clear();
}

fftwf_plan GetPlan(int m, int n, float* re, float* im) {
  std::lock_guard<std::mutex> lock(g_planLock);
  const SPlanKey key{m, n, reinterpret_cast<char*>(im) - reinterpret_cast<char*>(re)};
  auto it = g_plans.find(key);
  if (it != g_plans.end()) return it->second;
  // Many callers with arrays at ever new distances would grow the cache
  // without bound: start over when it is full.
  if (g_plans.size() >= kMaxPlans) DestroyPlansLocked();

  fftwf_iodim dims[2];
  int rank = 0;
  if (m != 0) {
    dims[rank].n = m;
    dims[rank].is = n;
    dims[rank].os = n;
    ++rank;
  }
  dims[rank].n = n;
  dims[rank].is = 1;
  dims[rank].os = 1;
  ++rank;
  fftwf_plan plan = fftwf_plan_guru_split_dft(rank, dims, 0, nullptr, re, im, re, im, FFTW_ESTIMATE | FFTW_UNALIGNED);
  if (plan != nullptr) g_plans.emplace(key, plan);
  return plan;
}

// FFTW's split transform is always the forward one (sign -1). The inverse
// follows from it by exchanging the real and imaginary arrays: with
// swap(a + ib) = b + ia, DFT+(x) = swap(DFT-(swap(x))).
void Transform(float* re, float* im, int m, int n, int isign) {
  if (isign != -1 && isign != 1) return;
  if (isign == -1) {
    fftwf_plan plan = GetPlan(m, n, re, im);
    if (plan != nullptr) fftwf_execute_split_dft(plan, re, im, re, im);
    return;
  }
  fftwf_plan plan = GetPlan(m, n, im, re);
  if (plan == nullptr) return;
  fftwf_execute_split_dft(plan, im, re, im, re);
  const std::size_t count = static_cast<std::size_t>(m == 0 ? 1 : m) * static_cast<std::size_t>(n);
  const float scale = 1.0f / static_cast<float>(count);
  for (std::size_t i = 0; i < count; ++i) {
    re[i] *= scale;
    im[i] *= scale;
  }
}

}  // namespace

void CFFT1DC(float* re, float* im, int n, int isign, float* wsave) {
  if (n < 1 || n > INT_MAX / 3) return;
  if (isign == 0) {
    // The work table: the n twiddles' cosines and negative sines and n
    // spare floats. The transforms themselves take their twiddles from the
    // plan; the table only has to exist, as the kit's callers expect.
    if (wsave == nullptr) return;
    const double step = 2.0 * 3.14159265358979323846 / n;
    for (int k = 0; k < n; ++k) {
      wsave[k] = static_cast<float>(std::cos(step * k));
      wsave[n + k] = static_cast<float>(-std::sin(step * k));
      wsave[2 * n + k] = 0.0f;
    }
    return;
  }
  if (re == nullptr || im == nullptr) return;
  Transform(re, im, 0, n, isign);
}

void CFFT2DC(float* re, float* im, int m, int n, int isign) {
  if (m < 1 || n < 1 || m > INT_MAX / n) return;
  if (re == nullptr || im == nullptr) return;
  Transform(re, im, m, n, isign);
}

void MKL_FreeBuffers() {
  std::lock_guard<std::mutex> lock(g_planLock);
  DestroyPlansLocked();
}
