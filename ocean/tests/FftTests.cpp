/*
 * Checks the three FFT backends against a double-precision DFT computed from its definition. It
 * also checks that the inverse undoes the forward transform, that the general radix-2 backend
 * handles rectangular grids and leaves sizes that are not powers of two untouched, that the
 * backend choice follows the architecture code, and how the kit's CFFT1DC/CFFT2DC entry points
 * behave. Inputs and backends are tables walked in nested loops. Split turns a double grid into
 * the separate float real and imaginary arrays that the backends transform in place, and MaxError
 * reports the largest complex distance from the expected result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ocean/Fft.h"
#include "platform/mkl/Mkl.h"

namespace {

using Grid = std::vector<std::complex<double>>;

// The DFT by its definition, in double precision, over every row and then
// every column (the 2-D DFT is separable): m rows of n columns, sign -1.
void NaiveDft(std::complex<double>* x, int count, int stride) {
  const double twoPi = 6.283185307179586;
  std::vector<std::complex<double>> out(static_cast<std::size_t>(count));
  // Direct O(count²) sum X[k] = Σ x[j]·e^(-2πi·kj/count), collected in out. Stride 1 walks a row
  // and stride n walks a column.
  for (int k = 0; k < count; ++k)
    for (int j = 0; j < count; ++j) out[k] += x[j * stride] * std::polar(1.0, -twoPi * k * j / count);
  // Written back only after every sum is complete, because each output needs all of the original
  // inputs.
  for (int k = 0; k < count; ++k) x[k * stride] = out[k];
}

Grid NaiveDft2D(Grid x, int m, int n) {
  for (int r = 0; r < m; ++r) NaiveDft(&x[r * n], n, 1);
  // A single row (m == 1) skips the column pass, since a length-1 DFT would change nothing.
  if (m > 1)
    for (int c = 0; c < n; ++c) NaiveDft(&x[c], m, n);
  return x;
}

struct Input {
  const char* name;
  std::function<std::complex<double>(int index, std::mt19937& rng)> value;
};

// Each value is a function of the flat index i over a 64×64 row-major grid, with an RNG for the
// random case.
const Input kInputs[] = {
    {"impulse", [](int i, std::mt19937&) { return std::complex<double>(i == 0 ? 1.0 : 0.0, 0.0); }},
    {"constant", [](int, std::mt19937&) { return std::complex<double>(1.0, 0.0); }},
    {"one frequency",
     [](int i, std::mt19937&) {
       const int r = i / 64, c = i % 64;
       // A single complex exponential with column frequency 3 and row frequency 5. The sign -1
       // forward transform puts all of its energy, 4096, in the bin at row 5, column 3.
       return std::polar(1.0, 6.283185307179586 * (3.0 * c / 64 + 5.0 * r / 64));
     }},
    {"random",
     [](int, std::mt19937& rng) {
       std::uniform_real_distribution<double> d(-1.0, 1.0);
       // The real part is drawn in its own statement so the order of the two draws is fixed. As
       // two arguments of one constructor call, their evaluation order would be unspecified.
       const double re = d(rng);
       return std::complex<double>(re, d(rng));
     }},
};

struct Backend {
  const char* name;
  std::function<std::unique_ptr<CFft>()> make;
};

const Backend kBackends[] = {
    {"kit", [] { return std::unique_ptr<CFft>(new CIntelFft); }},
    {"64-point", [] { return std::unique_ptr<CFft>(new CRadix2DitFft64); }},
    {"general", [] { return std::unique_ptr<CFft>(new CRadix2DitFft); }},
};

void Split(const Grid& g, std::vector<float>& re, std::vector<float>& im) {
  re.resize(g.size());
  im.resize(g.size());
  for (std::size_t i = 0; i < g.size(); ++i) {
    re[i] = static_cast<float>(g[i].real());
    im[i] = static_cast<float>(g[i].imag());
  }
}

double MaxError(const Grid& expected, const std::vector<float>& re, const std::vector<float>& im) {
  double worst = 0;
  for (std::size_t i = 0; i < expected.size(); ++i)
    worst = std::max(worst, std::abs(expected[i] - std::complex<double>(re[i], im[i])));
  return worst;
}

TEST(FftTest, EveryBackendMatchesTheDefinitionOnEveryInput) {
  for (const Input& input : kInputs) {
    // Seeded again for each input so that the random grid is reproducible. It is built once and
    // shared by every backend.
    std::mt19937 rng(7);
    Grid x(64 * 64);
    for (int i = 0; i < 64 * 64; ++i) x[i] = input.value(i, rng);
    const Grid expected = NaiveDft2D(x, 64, 64);
    const Grid row(x.begin(), x.begin() + 64);
    const Grid rowExpected = NaiveDft2D(row, 1, 64);
    for (const Backend& backend : kBackends) {
      SCOPED_TRACE(std::string(backend.name) + " / " + input.name);
      std::vector<float> re, im;
      Split(x, re, im);
      // Transforms re and im in place. A fresh backend is made for each call and destroyed at the
      // end of the statement.
      backend.make()->Forward2D(re.data(), im.data(), 64, 64);
      // Sums of 4096 terms of magnitude 1 in single precision.
      EXPECT_LT(MaxError(expected, re, im), 2e-3);

      // The 1-D transform of the first row.
      Split(row, re, im);
      backend.make()->Forward1D(re.data(), im.data(), 64);
      // Tighter than the 2-D bound because each output sums only 64 terms.
      EXPECT_LT(MaxError(rowExpected, re, im), 1e-4);
    }
  }
}

TEST(FftTest, InverseUndoesForwardOnEveryBackend) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> re0(64 * 64), im0(64 * 64);
  for (std::size_t i = 0; i < re0.size(); ++i) {
    re0[i] = d(rng);
    im0[i] = d(rng);
  }
  for (const Backend& backend : kBackends) {
    SCOPED_TRACE(backend.name);
    // One instance serves both the 2-D and the 1-D round trip, so any state a backend keeps
    // between calls is exercised too.
    auto fft = backend.make();
    std::vector<float> re = re0, im = im0;
    fft->Forward2D(re.data(), im.data(), 64, 64);
    // The round trip can only match within 1e-5 if the inverse also applies the 1/(m·n) scaling.
    fft->Inverse2D(re.data(), im.data(), 64, 64);
    for (std::size_t i = 0; i < re.size(); ++i) {
      ASSERT_NEAR(re[i], re0[i], 1e-5);
      ASSERT_NEAR(im[i], im0[i], 1e-5);
    }
    std::vector<float> r1(re0.begin(), re0.begin() + 64), i1(im0.begin(), im0.begin() + 64);
    fft->Forward1D(r1.data(), i1.data(), 64);
    fft->Inverse1D(r1.data(), i1.data(), 64);
    // Only the real parts of the 1-D round trip are checked.
    for (int i = 0; i < 64; ++i) ASSERT_NEAR(r1[i], re0[i], 1e-5);
  }
}

TEST(FftTest, GeneralBackendTakesRectangularGridsAndLeavesOtherSizesAlone) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  Grid x(8 * 16);
  for (auto& v : x) {
    const double re = d(rng);
    v = {re, d(rng)};
  }
  std::vector<float> re, im;
  Split(x, re, im);
  // 8 rows of 16 columns, a grid that is not square.
  CRadix2DitFft().Forward2D(re.data(), im.data(), 8, 16);
  EXPECT_LT(MaxError(NaiveDft2D(x, 8, 16), re, im), 1e-4);

  // The kit takes any size.
  Split(x, re, im);
  CIntelFft().Forward2D(re.data(), im.data(), 8, 16);
  EXPECT_LT(MaxError(NaiveDft2D(x, 8, 16), re, im), 1e-4);

  // 48 points is no power of two: nothing changes, in 1-D and 2-D.
  std::vector<float> r48(48 * 48), i48(48 * 48);
  for (std::size_t i = 0; i < r48.size(); ++i) r48[i] = static_cast<float>(i);
  const std::vector<float> before = r48;
  CRadix2DitFft().Forward1D(r48.data(), i48.data(), 48);
  CRadix2DitFft().Forward2D(r48.data(), i48.data(), 48, 48);
  // Only the real parts are compared. The imaginary arrays start at zero.
  EXPECT_EQ(r48, before);
}

TEST(FftTest, BackendFollowsTheProcessorArchitecture) {
  // The test expects code 0 to select the kit, and codes 9 and 5 to select the 64-point backend.
  std::unique_ptr<CFft> x86(CreateFftForArchitecture(0));
  std::unique_ptr<CFft> amd64(CreateFftForArchitecture(9));
  std::unique_ptr<CFft> arm(CreateFftForArchitecture(5));
  EXPECT_NE(dynamic_cast<CIntelFft*>(x86.get()), nullptr);
  EXPECT_NE(dynamic_cast<CRadix2DitFft64*>(amd64.get()), nullptr);
  EXPECT_NE(dynamic_cast<CRadix2DitFft64*>(arm.get()), nullptr);
  // On this machine the stand-in's GetSystemInfo reports x86 on x86-64.
  std::unique_ptr<CFft> here(CreateFft());
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_NE(dynamic_cast<CIntelFft*>(here.get()), nullptr);
#else
  EXPECT_NE(here, nullptr);
#endif
}

TEST(FftKitTest, OneDimensionalPathPreparesItsTableAndIgnoresBadCalls) {
  // Prefilled with -7 so that table[0] equal to 1 proves the prepare call wrote the table.
  std::vector<float> table(3 * 16, -7.0f);
  std::vector<float> re(16, 0.0f), im(16, 0.0f);
  re[1] = 1.0f;
  // Direction 0 only prepares the table, -1 runs the forward transform, 1 the inverse, and 2 is
  // ignored.
  CFFT1DC(re.data(), im.data(), 16, 0, table.data());
  EXPECT_FLOAT_EQ(table[0], 1.0f);  // cos 0
  EXPECT_EQ(re[1], 1.0f);           // preparing transforms nothing
  CFFT1DC(re.data(), im.data(), 16, -1, table.data());
  // The impulse at 1 becomes e^(-2 pi i k / 16).
  for (int k = 0; k < 16; ++k) {
    EXPECT_NEAR(re[k], std::cos(6.283185307 * k / 16), 1e-5);
    EXPECT_NEAR(im[k], -std::sin(6.283185307 * k / 16), 1e-5);
  }
  const std::vector<float> kept = re;
  // Four calls that must each leave the data unchanged: a zero count, an unknown direction 2, a
  // 65536×65536 grid, and a negative size.
  CFFT1DC(re.data(), im.data(), 0, -1, table.data());
  CFFT1DC(re.data(), im.data(), 16, 2, table.data());
  CFFT2DC(re.data(), im.data(), 0x10000, 0x10000, -1);  // count overflows an int
  CFFT2DC(re.data(), im.data(), -4, 4, -1);
  EXPECT_EQ(re, kept);
  MKL_FreeBuffers();
  // The inverse of the e^(-2πik/16) row returned by the forward transform restores the impulse at
  // index 1 with magnitude 1, which shows that the inverse is normalised.
  CFFT1DC(re.data(), im.data(), 16, 1, table.data());  // plans again after the release
  EXPECT_NEAR(re[1], 1.0f, 1e-5);
}

}  // namespace
