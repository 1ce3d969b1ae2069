// The FFT kit stand-in: the kit's split-format complex FFT routines as the
// ocean calls them, over FFTW (single precision).
//
// Data are two float arrays of equal length, the real and the imaginary
// parts; a 2-D grid of m rows and n columns is stored row after row. All
// transforms work in place and leave the result in natural order.
//   isign -1: forward, X[k] = sum x[j] e^(-2 pi i jk / N), unscaled;
//   isign +1: inverse, x[j] = (1/N) sum X[k] e^(+2 pi i jk / N), so that it
//             undoes the forward transform (the 1/N factor is this stand-in's
//             choice; the program only runs forward transforms);
//   isign  0: (1-D only) prepares the caller's work table of 3n floats.
// Sizes below 1, or grids whose element count does not fit an int, are
// ignored: nothing is transformed. Any other isign is ignored too.
#pragma once

// One-dimensional transform of n points. `wsave` is the caller's work table
// of at least 3n floats, filled by an isign 0 call before the transforms
// (they read nothing from it; it may be null for isign -1 and +1).
void CFFT1DC(float* re, float* im, int n, int isign, float* wsave);

// Two-dimensional transform of an m x n grid (m rows of n columns).
void CFFT2DC(float* re, float* im, int m, int n, int isign);

// Releases the kit's internal buffers (its cached plans). Transforms after
// this call plan again.
void MKL_FreeBuffers();
