// Complex FFTs for the statistical ocean's water tiles, behind one small
// interface with interchangeable back ends.
//
// Complex data are split: two float arrays of the same length, the real and
// the imaginary parts. A 2-D grid of m rows and n columns is stored row after
// row (element (r, c) at r * n + c). Transforms work in place; forward is
// X[k] = sum x[j] e^(-2 pi i jk/N) (unscaled), inverse multiplies by 1/N, and
// a 2-D transform runs over every row and then every column.
#pragma once

#include "platform/win32/Win32Types.h"

class CFft {
 public:
  virtual ~CFft() = default;
  virtual void Forward2D(float* re, float* im, int m, int n) = 0;
  virtual void Forward1D(float* re, float* im, int n) = 0;
  virtual void Inverse2D(float* re, float* im, int m, int n) = 0;
  virtual void Inverse1D(float* re, float* im, int n) = 0;
};

// Hands the work to the FFT kit (platform/mkl).
class CIntelFft : public CFft {
 public:
  // Tells the kit to release its internal buffers.
  ~CIntelFft() override;
  void Forward2D(float* re, float* im, int m, int n) override;
  void Forward1D(float* re, float* im, int n) override;
  void Inverse2D(float* re, float* im, int m, int n) override;
  void Inverse1D(float* re, float* im, int n) override;

 private:
  static void Run1D(float* re, float* im, int n, int sign);
};

// The program's own radix-2 decimation-in-time transform for exactly 64
// points (1-D) or 64 x 64 (2-D); the sizes passed are ignored.
class CRadix2DitFft64 : public CFft {
 public:
  CRadix2DitFft64();
  void Forward2D(float* re, float* im, int m, int n) override;
  void Forward1D(float* re, float* im, int n) override;
  void Inverse2D(float* re, float* im, int m, int n) override;
  void Inverse1D(float* re, float* im, int n) override;

 private:
  // One 64-point pass over elements spaced by `stride`, leaving the result
  // in bit-reversed order; `inverse` uses the conjugate twiddles and 1/64.
  void Pass(float* re, float* im, int stride, bool inverse) const;
  void Transform1D(float* re, float* im, bool inverse) const;
  void Transform2D(float* re, float* im, bool inverse) const;

  float m_cos[32];
  float m_sin[32];  // -sin(2 pi k / 64)
  BYTE m_reverse[64];
};

// The general radix-2 transform of any power-of-two size; other sizes are
// left untouched.
class CRadix2DitFft : public CFft {
 public:
  void Forward2D(float* re, float* im, int m, int n) override;
  void Forward1D(float* re, float* im, int n) override;
  void Inverse2D(float* re, float* im, int m, int n) override;
  void Inverse1D(float* re, float* im, int n) override;

  // One transform of n points spaced by `stride` (n a power of two).
  static void Transform(float* re, float* im, int n, int stride, bool inverse);

 private:
  static void Transform2D(float* re, float* im, int m, int n, bool inverse);
};

// A back end whose operations do nothing.
class CAmdFft : public CFft {
 public:
  void Forward2D(float*, float*, int, int) override {}
  void Forward1D(float*, float*, int) override {}
  void Inverse2D(float*, float*, int, int) override {}
  void Inverse1D(float*, float*, int) override {}
};

// The back end for a processor architecture as GetSystemInfo reports it: the
// kit on x86 (0), the 64-point transform everywhere else.
CFft* CreateFftForArchitecture(WORD processorArchitecture);
// The back end for this machine.
CFft* CreateFft();
