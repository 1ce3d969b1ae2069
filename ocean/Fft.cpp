/*
 * Provides three fast Fourier transforms behind CFft and picks one by processor architecture. The
 * Intel kit hands the work to MKL routines. The 64-point kit runs radix-2 decimation in time with
 * fixed twiddle and bit-reversal tables, only for 64 or 64 × 64 points, ignoring the sizes it is
 * given. The general kit does the same for any power-of-two length, building its tables on each
 * call. All work in place on separate real and imaginary arrays, and both radix-2 inverses use
 * conjugate twiddles and scale by 1/n.
 */
#include "ocean/Fft.h"

#include <cmath>
#include <utility>
#include <vector>

#include "platform/mkl/Mkl.h"
#include "platform/win32/Win32.h"

namespace {

constexpr double kTwoPiD = 6.283185307179586;

bool IsPowerOfTwoLength(int n) {
  return n > 0 && (n & (n - 1)) == 0;
}

// Smallest p with 2^p ≥ n, exact for the powers of two passed here.
int Log2(int n) {
  int p = 0;
  while ((1 << p) < n) ++p;
  return p;
}

// Reverses the low `bits` bits: with 6 bits, 1 gives 32 and 3 gives 48.
unsigned ReverseBits(unsigned value, int bits) {
  unsigned out = 0;
  for (int b = 0; b < bits; ++b) {
    out = (out << 1) | (value & 1u);
    value >>= 1;
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// The kit

CIntelFft::~CIntelFft() {
  MKL_FreeBuffers();
}

void CIntelFft::Run1D(float* re, float* im, int n, int sign) {
  if (n < 1) return;
  // The table holds 3n floats; the call with sign 0 fills it, and the second call transforms with
  // it.
  std::vector<float> table(static_cast<std::size_t>(n) * 3);
  CFFT1DC(re, im, n, 0, table.data());
  CFFT1DC(re, im, n, sign, table.data());
}

void CIntelFft::Forward2D(float* re, float* im, int m, int n) {
  CFFT2DC(re, im, m, n, -1);
}
void CIntelFft::Forward1D(float* re, float* im, int n) {
  Run1D(re, im, n, -1);
}
void CIntelFft::Inverse2D(float* re, float* im, int m, int n) {
  CFFT2DC(re, im, m, n, 1);
}
void CIntelFft::Inverse1D(float* re, float* im, int n) {
  Run1D(re, im, n, 1);
}

// ---------------------------------------------------------------------------
// 64 points

CRadix2DitFft64::CRadix2DitFft64() {
  // Twiddles e^(−2πik/64) for k < 32, the only ones a 64-point butterfly reads.
  for (int k = 0; k < 32; ++k) {
    m_cos[k] = static_cast<float>(std::cos(kTwoPiD * k / 64.0));
    m_sin[k] = static_cast<float>(-std::sin(kTwoPiD * k / 64.0));
  }
  for (unsigned i = 0; i < 64; ++i) m_reverse[i] = static_cast<BYTE>(ReverseBits(i, 6));
}

void CRadix2DitFft64::Pass(float* re, float* im, int stride, bool inverse) const {
  // Logical element i lives at physical rev(i) * stride: the data stay where
  // they are and the stages run decimation in time over the reversed order.
  int at[64];
  // Logical element i is read at physical position rev(i)·stride, so the stages see bit-reversed
  // input without moving data, and X[j] ends up at rev(j).
  for (int i = 0; i < 64; ++i) at[i] = m_reverse[i] * stride;
  const float sinSign = inverse ? -1.0f : 1.0f;
  for (int d = 2; d <= 64; d <<= 1) {
    const int half = d >> 1;
    // At stage size d, butterfly k of a group uses table entry k·64/d.
    const int tableStep = 64 / d;
    for (int group = 0; group < 64; group += d) {
      for (int k = 0; k < half; ++k) {
        const float wr = m_cos[k * tableStep];
        const float wi = sinSign * m_sin[k * tableStep];
        const int a = at[group + k];
        const int b = at[group + k + half];
        const float tr = wr * re[b] - wi * im[b];
        const float ti = wr * im[b] + wi * re[b];
        // b is written before a because both use a's old value: a becomes top + w·bottom and b
        // becomes top − w·bottom.
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
  // The scale is the same for every slot, so the bit-reversed layout doesn't matter here.
  if (inverse) {
    for (int i = 0; i < 64; ++i) {
      re[i * stride] *= 1.0f / 64.0f;
      im[i * stride] *= 1.0f / 64.0f;
    }
  }
}

void CRadix2DitFft64::Transform1D(float* re, float* im, bool inverse) const {
  if (re == nullptr || im == nullptr) return;
  Pass(re, im, 1, inverse);
  // Swapping only when i < r moves each pair once, since rev is its own inverse.
  for (int i = 0; i < 64; ++i) {
    const int r = m_reverse[i];
    if (i < r) {
      std::swap(re[i], re[r]);
      std::swap(im[i], im[r]);
    }
  }
}

void CRadix2DitFft64::Transform2D(float* re, float* im, bool inverse) const {
  if (re == nullptr || im == nullptr) return;
  // Rows first, then columns with stride 64. Each column holds one permuted frequency, which a
  // column transform handles the same.
  for (int row = 0; row < 64; ++row) Pass(re + row * 64, im + row * 64, 1, inverse);
  for (int col = 0; col < 64; ++col) Pass(re + col, im + col, 64, inverse);
  // Both axes are bit-reversed: one permutation swaps (r, c) with
  // (rev(r), rev(c)), each pair once.
  for (int r = 0; r < 64; ++r) {
    for (int c = 0; c < 64; ++c) {
      const int from = r * 64 + c;
      const int to = m_reverse[r] * 64 + m_reverse[c];
      if (from < to) {
        std::swap(re[from], re[to]);
        std::swap(im[from], im[to]);
      }
    }
  }
}

void CRadix2DitFft64::Forward2D(float* re, float* im, int, int) {
  Transform2D(re, im, false);
}
void CRadix2DitFft64::Forward1D(float* re, float* im, int) {
  Transform1D(re, im, false);
}
void CRadix2DitFft64::Inverse2D(float* re, float* im, int, int) {
  Transform2D(re, im, true);
}
void CRadix2DitFft64::Inverse1D(float* re, float* im, int) {
  Transform1D(re, im, true);
}

// ---------------------------------------------------------------------------
// Any power of two

void CRadix2DitFft::Transform(float* re, float* im, int n, int stride, bool inverse) {
  // A null array or a length that isn't a power of two leaves the data untouched.
  if (re == nullptr || im == nullptr || !IsPowerOfTwoLength(n)) return;
  const int p = Log2(n);
  // Unlike the 64-point kit, the input is reordered first, so the stages produce natural order.
  for (int i = 0; i < n; ++i) {
    const int r = static_cast<int>(ReverseBits(static_cast<unsigned>(i), p));
    if (i < r) {
      std::swap(re[i * stride], re[r * stride]);
      std::swap(im[i * stride], im[r * stride]);
    }
  }
  const int half = n / 2;
  std::vector<float> cosines(static_cast<std::size_t>(half)), sines(static_cast<std::size_t>(half));
  const double s = inverse ? 1.0 : -1.0;
  for (int i = 0; i < half; ++i) {
    cosines[i] = static_cast<float>(std::cos(kTwoPiD * i / n));
    sines[i] = static_cast<float>(s * std::sin(kTwoPiD * i / n));
  }
  // For n = 1 no stage runs and the value is returned as it was.
  for (int d = 2; d <= n; d <<= 1) {
    const int h = d >> 1;
    const int step = n / d;
    for (int group = 0; group < n; group += d) {
      for (int k = 0; k < h; ++k) {
        const float wr = cosines[k * step];
        const float wi = sines[k * step];
        const int a = (group + k) * stride;
        const int b = (group + k + h) * stride;
        const float tr = wr * re[b] - wi * im[b];
        const float ti = wr * im[b] + wi * re[b];
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
  if (inverse) {
    const float scale = 1.0f / static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
      re[i * stride] *= scale;
      im[i * stride] *= scale;
    }
  }
}

void CRadix2DitFft::Transform2D(float* re, float* im, int m, int n, bool inverse) {
  if (re == nullptr || im == nullptr || m < 1 || !IsPowerOfTwoLength(n)) return;
  for (int row = 0; row < m; ++row)
    Transform(re + static_cast<std::size_t>(row) * n, im + static_cast<std::size_t>(row) * n, n, 1, inverse);
  // Columns have length m and stride n; when m isn't a power of two, only the rows are
  // transformed.
  if (m == n || IsPowerOfTwoLength(m)) {
    for (int col = 0; col < n; ++col) Transform(re + col, im + col, m, n, inverse);
  }
}

void CRadix2DitFft::Forward2D(float* re, float* im, int m, int n) {
  Transform2D(re, im, m, n, false);
}
void CRadix2DitFft::Forward1D(float* re, float* im, int n) {
  Transform(re, im, n, 1, false);
}
void CRadix2DitFft::Inverse2D(float* re, float* im, int m, int n) {
  Transform2D(re, im, m, n, true);
}
void CRadix2DitFft::Inverse1D(float* re, float* im, int n) {
  Transform(re, im, n, 1, true);
}

// ---------------------------------------------------------------------------

CFft* CreateFftForArchitecture(WORD processorArchitecture) {
  // x86 gets the MKL kit and any other architecture the 64-point kit; the object comes from new
  // and belongs to the caller.
  if (processorArchitecture == PROCESSOR_ARCHITECTURE_INTEL) return new CIntelFft;
  return new CRadix2DitFft64;
}

CFft* CreateFft() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return CreateFftForArchitecture(info.wProcessorArchitecture);
}
