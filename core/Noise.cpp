/*
 * Builds all noise from a fixed permutation of 0..255 and two tables of 256 entries each, one of
 * random values and one of random vectors, filled on first use. Each coordinate is scaled by 16
 * and split into a cell, wrapped to 0..255, and a fraction. The cells are hashed through nested
 * permutation lookups to pick table entries, which are blended by the fractions. The fractal forms
 * sum octaves, each doubling the frequency and halving the weight.
 */
#include "core/Noise.h"

#include <cmath>

#include "core/Random.h"

namespace {

constexpr int kPermutation[256] = {
    225, 155, 210, 108, 175, 199, 221, 144, 203, 116, 70,  213, 69,  158, 33,  252, 5,   82,  173, 133, 222, 139,
    174, 27,  9,   71,  90,  246, 75,  130, 91,  191, 169, 138, 2,   151, 194, 235, 81,  7,   25,  113, 228, 159,
    205, 253, 134, 142, 248, 65,  224, 217, 22,  121, 229, 63,  89,  103, 96,  104, 156, 17,  201, 129, 36,  8,
    165, 110, 237, 117, 231, 56,  132, 211, 152, 20,  181, 111, 239, 218, 170, 163, 51,  172, 157, 47,  80,  212,
    176, 250, 87,  49,  99,  242, 136, 189, 162, 115, 44,  43,  124, 94,  150, 16,  141, 247, 32,  10,  198, 223,
    255, 72,  53,  131, 84,  57,  220, 197, 58,  50,  208, 11,  241, 28,  3,   192, 62,  202, 18,  215, 153, 24,
    76,  41,  15,  179, 39,  46,  55,  6,   128, 167, 23,  188, 106, 34,  187, 140, 164, 73,  112, 182, 244, 195,
    227, 13,  35,  77,  196, 185, 26,  200, 226, 119, 31,  123, 168, 125, 249, 68,  183, 230, 177, 135, 160, 180,
    12,  1,   243, 148, 102, 166, 38,  238, 251, 37,  240, 126, 64,  74,  161, 40,  184, 149, 171, 178, 101, 66,
    29,  59,  146, 61,  254, 107, 42,  86,  154, 4,   236, 232, 120, 21,  233, 209, 45,  98,  193, 114, 78,  19,
    206, 14,  118, 127, 48,  79,  147, 85,  30,  207, 219, 54,  88,  234, 190, 122, 95,  67,  143, 109, 137, 214,
    145, 93,  92,  100, 245, 0,   216, 186, 60,  83,  105, 97,  204, 52};

// LatticeG and LatticeD read this table without checking the flag, so every public function that
// reaches them fills it first.
float g_values[256];
bool g_valuesFilled = false;
D3DXVECTOR4 g_vectors[256];
bool g_vectorsFilled = false;

constexpr int kMaxCubeRootSteps = 64;

// The mask maps any int, including -1 from a step below cell 0 or 511 from a sum, into 0..255.
int P(int i) {
  return kPermutation[i & 255];
}

// One coordinate on the lattice: the cell modulo 256 and the fraction.
struct Cell {
  int c;
  float f;
};

// Example: x = 0.2 gives s = 3.2, cell 3 and fraction 0.2. x = -0.05 gives s = -0.8, floor -1,
// fraction 0.2 and cell 255. A non-finite coordinate gives cell 0 and fraction 0.
Cell Split(float x) {
  const float s = 16.0f * x;
  const float fl = std::floor(s);
  Cell cell{0, 0.0f};
  if (!std::isfinite(fl)) return cell;
  cell.f = s - fl;
  float m = std::fmod(fl, 256.0f);  // exact for an integral float
  if (m < 0.0f) m += 256.0f;
  cell.c = static_cast<int>(m) & 255;
  return cell;
}

// Smoothstep 3f^2 - 2f^3 runs from 0 to 1 with zero slope at both ends, so neighbouring cells meet
// without a crease; f = 0.5 gives 0.5.
float Smooth(float f) {
  return (3.0f - 2.0f * f) * f * f;
}

void AddScaledXYZ(D3DXVECTOR4* out, const D3DXVECTOR4& v, float s) {
  out->x += v.x * s;
  out->y += v.y * s;
  out->z += v.z * s;
}

float Axis(const D3DXVECTOR4& p, int j) {
  return (&p.x)[j];
}

// Value lattice of the gradient noise: w, z, y, x nested.
float LatticeG(int x, int y, int z, int w) {
  return g_values[P(P(P(P(w) + z) + y) + x)];
}
// Value lattice of the difference noise: z, y, x, w nested.
float LatticeD(int x, int y, int z, int w) {
  return g_values[P(P(P(P(z) + y) + x) + w)];
}

}  // namespace

int NoisePermutation(int i) {
  return P(i);
}

void InitNoiseTable1D() {
  if (g_valuesFilled) return;
  for (float& v : g_values) v = RandomFloat();
  g_valuesFilled = true;
}

void InitNoiseVectors() {
  if (g_vectorsFilled) return;
  double sum[3] = {0.0, 0.0, 0.0};
  for (D3DXVECTOR4& v : g_vectors) {
    const float u1 = RandomFloat();
    const float u2 = RandomFloat();
    const float u3 = RandomFloat();
    const float r = SignedCubeRoot(u1, 0.001f);
    const float theta = u2 * 6.2831855f;
    // y uniform in [-1, 1] and theta uniform around the circle give a direction uniform on the
    // sphere. s is the radius of the latitude circle, clamped at 0 against rounding.
    const float y = (u3 - 0.5f) * 2.0f;
    const float s = std::sqrt(std::fmax(0.0f, 1.0f - y * y));
    v = D3DXVECTOR4(r * s * std::sin(theta), r * y, r * s * std::cos(theta), 0.0f);
    sum[0] += v.x;
    sum[1] += v.y;
    sum[2] += v.z;
  }
  const float mean[3] = {static_cast<float>(sum[0] / 256.0), static_cast<float>(sum[1] / 256.0),
                         static_cast<float>(sum[2] / 256.0)};
  // After the mean is subtracted the 256 vectors sum to about zero, so the vector noise has no
  // overall drift in any direction.
  for (D3DXVECTOR4& v : g_vectors) {
    v.x -= mean[0];
    v.y -= mean[1];
    v.z -= mean[2];
  }
  g_vectorsFilled = true;
}

float NoiseTableValue(int i) {
  InitNoiseTable1D();
  return g_values[i & 255];
}

D3DXVECTOR4 NoiseTableVector(int i) {
  InitNoiseVectors();
  return g_vectors[i & 255];
}

float CubeRootIterate(float a, float tolerance) {
  float x = a;
  for (int step = 0; step < kMaxCubeRootSteps; ++step) {
    const float residual = a - x * x * x;
    // The negated test also stops the loop on a NaN residual.
    if (!(std::fabs(residual) > tolerance)) break;
    const float d = 1.0f - x;
    // Example: a = 0.9 and x = 0.9 give a residual of 0.171 and d = 0.1. The factor is 0.02 +
    // 0.3333 = 0.3533, so the new x is about 0.9604, against a true root of about 0.9655.
    x = x + (2.0f * d * d + 0.33333334f) * residual;
  }
  return x;
}

float Noise1D(float x) {
  InitNoiseTable1D();
  const Cell cell = Split(x);
  const float s = Smooth(cell.f);
  // Blends the values at cells c and c + 1 by the smoothed fraction; a fraction of 0.5 weights
  // each by 0.5.
  return g_values[P(cell.c)] * (1.0f - s) + g_values[P(cell.c + 1)] * s;
}

float FractalNoise1D(float x, int octaves) {
  float sum = 0.0f, scale = 1.0f, amplitude = 1.0f;
  for (int k = 0; k < octaves; ++k) {
    sum += Noise1D(x * scale) * amplitude;
    scale *= 2.0f;
    amplitude *= 0.5f;
  }
  return sum;
}

float SignedFractalNoise1D(float x, int octaves) {
  float sum = 0.0f, scale = 1.0f, amplitude = 1.0f;
  for (int k = 0; k < octaves; ++k) {
    sum += (2.0f * Noise1D(x * scale) - 1.0f) * amplitude;
    scale *= 2.0f;
    amplitude *= 0.5f;
  }
  return sum;
}

void VectorNoise1D(D3DXVECTOR4* out, float x, int offset) {
  InitNoiseVectors();
  const Cell cell = Split(x);
  const float s = Smooth(cell.f);
  // The offset moves the hash, so octaves with a nonzero offset draw other table entries than the
  // first octave for the same cell.
  const int c = cell.c + (offset & 255);
  *out = g_vectors[P(c)] * (1.0f - s);
  AddScaledXYZ(out, g_vectors[P(c + 1)], s);
}

void FractalVectorNoise1D(D3DXVECTOR4* out, float x, int octaves, int offset) {
  // The first octave always uses offset 0 and weight 1; only the later octaves use the caller's
  // offset.
  VectorNoise1D(out, x, 0);
  float scale = 2.0f, amplitude = 0.5f;
  for (int k = 1; k < octaves; ++k) {
    D3DXVECTOR4 v;
    VectorNoise1D(&v, x * scale, offset);
    AddScaledXYZ(out, v, amplitude);
    scale *= 2.0f;
    amplitude *= 0.5f;
  }
}

void NoiseVectorND(D3DXVECTOR4* out, const D3DXVECTOR4& p, int dimensions) {
  InitNoiseVectors();
  // Out-of-range counts are clamped, so 0 behaves as 1 and 7 as 4.
  const int d = dimensions < 1 ? 1 : (dimensions > 4 ? 4 : dimensions);
  Cell cells[4];
  for (int j = 0; j < d; ++j) cells[j] = Split(Axis(p, j));
  *out = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
  // Each of the 2^d corners is chosen bit by bit: bit j picks the low or high cell on axis j. The
  // weights are products of raw fractions, a linear blend not smoothed, and over all corners they
  // sum to 1.
  for (int corner = 0; corner < (1 << d); ++corner) {
    float weight = 1.0f;
    int h = 0;
    for (int j = 0; j < d; ++j) {
      const bool high = (corner >> j) & 1;
      weight *= high ? cells[j].f : 1.0f - cells[j].f;
      const int c = (cells[j].c + (high ? 1 : 0)) & 255;
      // Folds the axes in order, h = c0 and then P(h) + c1 and so on, so each corner maps to one
      // table vector.
      h = j == 0 ? c : (P(h) + c) & 255;
    }
    AddScaledXYZ(out, g_vectors[P(h)], weight);
  }
}

void FractalNoiseVectorND(D3DXVECTOR4* out, const D3DXVECTOR4& p, float amplitude, int octaves, int dimensions) {
  NoiseVectorND(out, p, dimensions);
  *out *= amplitude;
  float scale = 2.0f, a = amplitude * 0.5f;
  for (int k = 1; k < octaves; ++k) {
    D3DXVECTOR4 v;
    NoiseVectorND(&v, p * scale, dimensions);
    AddScaledXYZ(out, v, a);
    scale *= 2.0f;
    a *= 0.5f;
  }
}

void GradientNoise4D(D3DXVECTOR4* out, const D3DXVECTOR4& p) {
  InitNoiseTable1D();
  const Cell cells[4] = {Split(p.x), Split(p.y), Split(p.z), Split(p.w)};
  float result[3] = {0.0f, 0.0f, 0.0f};
  for (int a = 0; a < 3; ++a) {
    // The three other axes (the w axis always among them).
    int others[3], n = 0;
    for (int j = 0; j < 4; ++j)
      if (j != a) others[n++] = j;
    const float fa = cells[a].f;
    for (int corner = 0; corner < 8; ++corner) {
      int c[4];
      float weight = 1.0f;
      for (int k = 0; k < 3; ++k) {
        const int j = others[k];
        const bool high = (corner >> k) & 1;
        weight *= high ? cells[j].f : 1.0f - cells[j].f;
        c[j] = cells[j].c + (high ? 1 : 0);
      }
      auto at = [&](int offset) {
        c[a] = cells[a].c + offset;
        return LatticeG(c[0], c[1], c[2], c[3]);
      };
      const float here = at(0);
      // Blends the backward and forward lattice differences along axis a linearly by the fraction.
      // Example: with fa = 0.25 this is 0.75 (here - below) + 0.25 (above - here).
      const float difference = (1.0f - fa) * (here - at(-1)) + fa * (at(1) - here);
      result[a] += weight * difference;
    }
  }
  *out = D3DXVECTOR4(result[0], result[1], result[2], 0.0f);
}

void DifferenceNoise4D(D3DXVECTOR4* out, const D3DXVECTOR4& p) {
  InitNoiseTable1D();
  const Cell x = Split(p.x), y = Split(p.y), z = Split(p.z), w = Split(p.w);
  float result[3] = {0.0f, 0.0f, 0.0f};
  // The two w layers, cells w.c and w.c + 1, are weighted 1 - w.f and w.f. Within each layer only
  // the forward differences from the cell's low corner along x, y and z are taken, with no
  // blending over those axes.
  for (int layer = 0; layer < 2; ++layer) {
    const int cw = w.c + layer;
    const float weight = layer ? w.f : 1.0f - w.f;
    const float base = LatticeD(x.c, y.c, z.c, cw);
    result[0] += weight * (LatticeD(x.c + 1, y.c, z.c, cw) - base);
    result[1] += weight * (LatticeD(x.c, y.c + 1, z.c, cw) - base);
    result[2] += weight * (LatticeD(x.c, y.c, z.c + 1, cw) - base);
  }
  *out = D3DXVECTOR4(result[0], result[1], result[2], 0.0f);
}

void FractalGradientNoise4D(D3DXVECTOR4* out, const D3DXVECTOR4& p, float amplitude, int octaves) {
  GradientNoise4D(out, p);
  *out *= amplitude;
  float scale = 2.0f, a = amplitude * 0.5f;
  for (int k = 1; k < octaves; ++k) {
    D3DXVECTOR4 v;
    DifferenceNoise4D(&v, p * scale);
    AddScaledXYZ(out, v, a);
    scale *= 2.0f;
    a *= 0.5f;
  }
}
