// Gradient and value noise on a lattice of 16 cells per unit: smooth 1-D value
// noise and its fractal sums, 1-D to 4-D noise vectors and 4-D gradient fields
// (turbulence of the particle effects). The value and vector tables fill from
// the random source (Random.h) on first use, so their contents depend on how
// many numbers were drawn before. Main thread only.
#pragma once

#include "platform/d3dx9/D3DX9.h"

// Entry (i & 255) of the fixed permutation of 0..255.
int NoisePermutation(int i);
// Fills the 256 values of the value noise with RandomFloat draws, on the
// first call only.
void InitNoiseTable1D();
// Fills the 256 vectors of the vector noise, on the first call only: lengths
// from the cube root of a uniform number, uniform directions, the mean of all
// vectors subtracted (w = 0).
void InitNoiseVectors();
// Entry i & 255 of the value table and of the vector table (each filled first).
float NoiseTableValue(int i);
D3DXVECTOR4 NoiseTableVector(int i);

// Solver for x^3 = a near 1: x starts at a and steps by
// (2 (1 - x)^2 + 1/3) (a - x^3) while |a - x^3| > tolerance (an absolute
// tolerance). Gives up after a bounded number of steps.
float CubeRootIterate(float a, float tolerance);

// Smooth value noise in [0, 1].
float Noise1D(float x);
// Sum over k < octaves of Noise1D(2^k x) 0.5^k; 0 for no octaves.
float FractalNoise1D(float x, int octaves);
// Sum over k < octaves of (2 Noise1D(2^k x) - 1) 0.5^k.
float SignedFractalNoise1D(float x, int octaves);

// Blend of two table vectors chosen by the cell of x shifted by offset.
void VectorNoise1D(D3DXVECTOR4* out, float x, int offset);
void FractalVectorNoise1D(D3DXVECTOR4* out, float x, int octaves, int offset);

// Multilinear blend of the table vectors at the corners of the cell of p in
// `dimensions` (1 to 4) axes; out.w = 0.
void NoiseVectorND(D3DXVECTOR4* out, const D3DXVECTOR4& p, int dimensions);
void FractalNoiseVectorND(D3DXVECTOR4* out, const D3DXVECTOR4& p, float amplitude, int octaves, int dimensions);

// Smooth estimate of the gradient (x, y, z) of the 4-D value lattice at p.
void GradientNoise4D(D3DXVECTOR4* out, const D3DXVECTOR4& p);
// Cheaper lattice differences at the cell corner, blended along w.
void DifferenceNoise4D(D3DXVECTOR4* out, const D3DXVECTOR4& p);
// GradientNoise4D for the first octave, DifferenceNoise4D for the others.
void FractalGradientNoise4D(D3DXVECTOR4* out, const D3DXVECTOR4& p, float amplitude, int octaves);
