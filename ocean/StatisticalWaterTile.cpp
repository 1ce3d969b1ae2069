/*
 * Builds a periodic water tile from a random spectrum. Init checks the grid size, allocates the
 * arrays and builds the mirror table and the level-of-detail strips. It then draws Gaussian noise
 * and derives the initial spectrum h0 from a Phillips-type spectrum. Update evolves h0 to time t
 * into height and slope spectra, transforms them with m_fft and flips the signs of the centred
 * spectrum. It then rebuilds the (N+1) x (M+1) vertex grid that HeightAt searches. Setters
 * recompute h0 from the same Gaussian draws when asked, so the pattern changes without being
 * redrawn.
 */
#include "ocean/StatisticalWaterTile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <new>

#include "core/MathUtil.h"
#include "platform/win32/Win32.h"  // the run-time library's rand with RAND_MAX 0x7FFF

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr float kInvSqrt2 = 0.70710677f;

bool IsPowerOfTwo(int n) {
  return n > 0 && (n & (n - 1)) == 0;
}

double Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Rounds toward negative infinity: FloorDiv(-1, 8) is -1 where -1 / 8 is 0.
int FloorDiv(int a, int b) {
  int q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Triangle-strip builder for the level-of-detail index lists.
class CStripBuilder {
 public:
  // The stride is columns + 1 because the vertex grid repeats its first column at the end.
  CStripBuilder(std::vector<WORD>& out, int columns) : m_out(out), m_stride(columns + 1) {}
  void Add(int row, int col) { m_out.push_back(static_cast<WORD>(row * m_stride + col)); }
  void AddPair(int r0, int c0, int r1, int c1) {
    Add(r0, c0);
    Add(r1, c1);
  }

 private:
  std::vector<WORD>& m_out;
  int m_stride;
};

// The coarse vertex a fine position j connects to along a seam of coarse
// step `step`: the first half of each coarse interval to its first vertex,
// the second half to its last; never past `last`.
int Partner(int j, int step, int last) {
  // For example, with step 4: j = 5 has start 4 and offset 1 < 2, so it gives 4, while j = 6 gives
  // 8. The result is clamped to last.
  const int start = (j / step) * step;
  const int p = (j - start < step / 2) ? start : start + step;
  return p < last ? p : last;
}

}  // namespace

CStatisticalWaterTile::CStatisticalWaterTile() = default;
CStatisticalWaterTile::~CStatisticalWaterTile() = default;

D3DXVECTOR4 CStatisticalWaterTile::WaveVector(int row, int col) const {
  // Subtracting the half size centres k = 0 at (M/2, N/2). For example, with N = 64, column 0 has
  // kx = -32 * 2pi / Lx.
  return D3DXVECTOR4(m_dkx * static_cast<float>(col - m_halfN), 0.0f, m_dkz * static_cast<float>(row - m_halfM), 0.0f);
}

BOOL CStatisticalWaterTile::AllocateBase() {
  const std::size_t cells = static_cast<std::size_t>(m_n) * static_cast<std::size_t>(m_m);
  try {
    m_x.assign(static_cast<std::size_t>(m_n), 0.0f);
    m_z.assign(static_cast<std::size_t>(m_m), 0.0f);
    // m_gauss and m_h0 hold interleaved (re, im) pairs, two floats per cell.
    m_gauss.assign(cells * 2, 0.0f);
    m_h0.assign(cells * 2, 0.0f);
    for (auto* grid : {&m_heightRe, &m_heightIm, &m_slopeXRe, &m_slopeXIm, &m_slopeZRe, &m_slopeZIm})
      grid->assign(cells, 0.0f);
    m_rowOffset.assign(static_cast<std::size_t>(m_m), 0);
    m_mirror.assign(cells, 0);
    m_vertices.assign(static_cast<std::size_t>(m_n + 1) * static_cast<std::size_t>(m_m + 1), SWaterTileVertex{});
    m_fft.reset(CreateFft());
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  // Fails on bad_alloc, or when CreateFft gives no object.
  return m_fft != nullptr;
}

BOOL CStatisticalWaterTile::Init(int n, int m, float lx, float ly, float lz, float size4, const D3DXVECTOR4& wind,
                                 float gravity, float amplitude, float smallWaveCutoff) {
  m_ready = false;
  // Three levels halve the grid twice, and the strips index vertices in 16
  // bits.
  if (!IsPowerOfTwo(n) || !IsPowerOfTwo(m) || n < 8 || m < 8) return FALSE;
  // For example, 256 x 256 needs 257^2 = 66049 vertices and is rejected, while 128 x 256 needs
  // 33153 and passes.
  if (static_cast<long long>(n + 1) * (m + 1) > 65536) return FALSE;
  m_n = n;
  m_m = m;
  m_halfN = n / 2;
  m_halfM = m / 2;
  m_wind = wind;
  m_gravity = gravity;
  m_amplitude = amplitude;
  SetSmallWaveCutoff(smallWaveCutoff, FALSE);
  if (!AllocateBase()) return FALSE;
  // Runs after AllocateBase so that m_x and m_z have room for the cell positions.
  SetSize(lx, ly, lz, size4, FALSE);
  for (int row = 0; row < m_m; ++row) {
    m_rowOffset[row] = row * m_n;
    // Column (N - col) % N holds -k for column col, since its offset from N/2 is negated. The row
    // works the same way.
    for (int col = 0; col < m_n; ++col) m_mirror[row * m_n + col] = ((m_m - row) % m_m) * m_n + (m_n - col) % m_n;
  }
  try {
    BuildStrips();
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  // Seeding from the clock gives a different sea on each Init, and the spare Gaussian from any
  // earlier run is dropped.
  srand(static_cast<unsigned>(time(nullptr)));
  m_haveSpare = false;
  Randomize();
  m_ready = true;
  // The height and slope grids are still zero here, so the vertices lie flat until the first
  // Update.
  BuildVertices();
  return TRUE;
}

void CStatisticalWaterTile::SetWind(const D3DXVECTOR4& wind, BOOL recompute) {
  m_wind = wind;
  if (recompute) ComputeInitialSpectrum();
}

void CStatisticalWaterTile::SetGravity(float g, BOOL recompute) {
  m_gravity = g;
  if (recompute) ComputeInitialSpectrum();
}

void CStatisticalWaterTile::SetSize(float lx, float ly, float lz, float size4, BOOL recompute) {
  m_lx = lx;
  m_ly = ly;
  m_lz = lz;
  m_size4 = size4;
  m_halfLx = lx * 0.5f;
  m_halfLz = lz * 0.5f;
  m_dkx = lx != 0.0f ? kTwoPi / lx : 0.0f;
  m_dkz = lz != 0.0f ? kTwoPi / lz : 0.0f;
  if (m_n > 0 && m_m > 0) {
    m_cellX = lx / static_cast<float>(m_n);
    m_cellZ = lz / static_cast<float>(m_m);
    for (int col = 0; col < m_n && col < static_cast<int>(m_x.size()); ++col)
      m_x[col] = static_cast<float>(col) * m_cellX - m_halfLx;
    for (int row = 0; row < m_m && row < static_cast<int>(m_z.size()); ++row)
      m_z[row] = static_cast<float>(row) * m_cellZ - m_halfLz;
  }
  if (recompute) ComputeInitialSpectrum();
}

void CStatisticalWaterTile::SetAmplitude(float a, BOOL recompute) {
  m_amplitude = a;
  if (recompute) ComputeInitialSpectrum();
}

void CStatisticalWaterTile::SetSmallWaveCutoff(float l, BOOL recompute) {
  // A negative length clamps to 0, which makes the damping factor exp(-k^2 l^2) equal to 1.
  m_cutoff = l < 0.0f ? 0.0f : l;
  m_cutoff2 = m_cutoff * m_cutoff;
  if (recompute) ComputeInitialSpectrum();
}

void CStatisticalWaterTile::SetLoopPeriod(float period, BOOL recompute) {
  m_period = period;
  if (recompute) ComputeInitialSpectrum();
}

float CStatisticalWaterTile::NextGaussian() {
  // Marsaglia's polar method; the second value of each pair waits for the
  // next call.
  if (m_haveSpare) {
    m_haveSpare = false;
    return m_spare;
  }
  float u, v, s;
  do {
    // Maps rand's 0..32767 onto [-1, 1].
    u = static_cast<float>(rand()) / 32767.0f * 2.0f - 1.0f;
    v = static_cast<float>(rand()) / 32767.0f * 2.0f - 1.0f;
    s = u * u + v * v;
  } while (s >= 1.0f || s == 0.0f);
  const float factor = std::sqrt(-2.0f * std::log(s) / s);
  m_spare = v * factor;
  m_haveSpare = true;
  return u * factor;
}

void CStatisticalWaterTile::Randomize() {
  if (m_gauss.empty()) return;
  const std::size_t cells = static_cast<std::size_t>(m_n) * static_cast<std::size_t>(m_m);
  for (std::size_t i = 0; i < cells; ++i) {
    const float first = NextGaussian();
    const float second = NextGaussian();
    // The order decides which draw becomes the real part, so swapping it changes the sea given by
    // a seed.
    m_gauss[2 * i] = second;
    m_gauss[2 * i + 1] = first;
  }
  ComputeInitialSpectrum();
}

float CStatisticalWaterTile::Phillips(const D3DXVECTOR4& k) const {
  const float k2 = k.x * k.x + k.y * k.y + k.z * k.z;
  // k = 0 gets no energy, so the surface has no mean offset.
  if (k2 == 0.0f) return 0.0f;
  const float w2 = m_wind.x * m_wind.x + m_wind.y * m_wind.y + m_wind.z * m_wind.z;
  if (w2 == 0.0f || m_gravity == 0.0f) return 0.0f;
  const float lw = w2 / m_gravity;
  const float kw = k.x * m_wind.x + k.y * m_wind.y + k.z * m_wind.z;
  // The wave height is P = A exp(-1 / (k^2 Lw^2)) / k^4 * cos^2(k, wind) * exp(-k^2 l^2), with Lw
  // = V^2 / g. Waves much longer than Lw and waves across the wind fade out.
  const float value =
      m_amplitude * std::exp(-1.0f / (k2 * lw * lw)) / (k2 * k2) * (kw * kw) / (k2 * w2) * std::exp(-k2 * m_cutoff2);
  // Overflow or NaN gives zero energy instead of poisoning the grid.
  return std::isfinite(value) ? value : 0.0f;
}

float CStatisticalWaterTile::Dispersion(const D3DXVECTOR4& k) const {
  const float length = std::sqrt(k.x * k.x + k.y * k.y + k.z * k.z);
  // This is deep-water dispersion, w = sqrt(g |k|).
  float w = std::sqrt(length * m_gravity);
  if (m_period > 0.0f) {
    const float base = kTwoPi / m_period;
    // Each frequency is rounded down to a multiple of 2pi / T, so the whole sea repeats after T.
    // For example, T = 10 and w = 1.0 give 0.628.
    w = std::floor(w / base) * base;
  }
  return w;
}

void CStatisticalWaterTile::ComputeInitialSpectrum() {
  if (m_h0.empty()) return;
  for (int row = 0; row < m_m; ++row) {
    for (int col = 0; col < m_n; ++col) {
      const int i = row * m_n + col;
      // h0 = xi * sqrt(P / 2), built from the stored Gaussian pair.
      const float root = std::sqrt(Phillips(WaveVector(row, col))) * kInvSqrt2;
      m_h0[2 * i] = m_gauss[2 * i] * root;
      m_h0[2 * i + 1] = m_gauss[2 * i + 1] * root;
    }
  }
}

void CStatisticalWaterTile::SetSpectrumValue(int index, const D3DXVECTOR4& k, float re, float im) {
  m_heightRe[index] = re;
  m_heightIm[index] = im;
  // i k h: the slopes' spectra.
  m_slopeXRe[index] = -im * k.x;
  m_slopeXIm[index] = re * k.x;
  m_slopeZRe[index] = -im * k.z;
  m_slopeZIm[index] = re * k.z;
}

void CStatisticalWaterTile::GetVertex(D3DXVECTOR4* position, D3DXVECTOR4* normal, int col, int row) const {
  // The normal left in the vertex is (slope x, 1, slope z) and is not normalised.
  const int i = m_rowOffset[row] + col;
  *position = D3DXVECTOR4(m_x[col], m_heightRe[i], m_z[row], 1.0f);
  *normal = D3DXVECTOR4(m_slopeXRe[i], 1.0f, m_slopeZRe[i], 0.0f);
}

void CStatisticalWaterTile::Update(float t, const TimerCallback& timer) {
  if (!m_ready) return;
  const auto start = std::chrono::steady_clock::now();
  // Wrapping t keeps the phases small; the result is unchanged because every w is a multiple of
  // 2pi / T.
  if (m_period > 0.0f) t = std::fmod(t, m_period);

  // Rows 0 to M/2 are evaluated directly. Every row but M/2 also writes the mirrored cell of -k,
  // which fills the rows above M/2.
  for (int row = 0; row <= m_halfM; ++row) {
    for (int col = 0; col < m_n; ++col) {
      const int i = row * m_n + col;
      const D3DXVECTOR4 k = WaveVector(row, col);
      float s, c;
      FastSinCos(&s, &c, Dispersion(k) * t);
      const float cosWt = 1.0f - 2.0f * s * s;
      const float sinWt = 2.0f * s * c;
      const int mirror = m_mirror[i];
      const float ar = m_h0[2 * i], ai = m_h0[2 * i + 1];
      const float br = m_h0[2 * mirror], bi = -m_h0[2 * mirror + 1];  // conj(h0(-k))
      // h0(k) e^(iwt) + conj(h0(-k)) e^(-iwt)
      const float hr = (ar * cosWt - ai * sinWt) + (br * cosWt + bi * sinWt);
      const float hi = (ar * sinWt + ai * cosWt) + (bi * cosWt - br * sinWt);
      SetSpectrumValue(i, k, hr, hi);
      if (row != m_halfM) SetSpectrumValue(mirror, D3DXVECTOR4(-k.x, -k.y, -k.z, 0.0f), hr, hi);
    }
  }
  const auto spectrumDone = std::chrono::steady_clock::now();

  // Each grid is transformed in place as M rows of N.
  m_fft->Forward2D(m_heightRe.data(), m_heightIm.data(), m_m, m_n);
  m_fft->Forward2D(m_slopeXRe.data(), m_slopeXIm.data(), m_m, m_n);
  m_fft->Forward2D(m_slopeZRe.data(), m_slopeZIm.data(), m_m, m_n);
  RunExtraTransforms();

  // The spectrum is centred on k = 0 at (M/2, N/2): shifting it back
  // multiplies every other spatial cell by -1.
  for (int row = 0; row < m_m; ++row) {
    for (int col = 0; col < m_n; ++col) {
      const int i = row * m_n + col;
      // Only the real parts are flipped, because vertices read only the real parts.
      const float sign = ((row + col) & 1) ? -1.0f : 1.0f;
      if (sign < 0.0f) {
        m_heightRe[i] = -m_heightRe[i];
        m_slopeXRe[i] = -m_slopeXRe[i];
        m_slopeZRe[i] = -m_slopeZRe[i];
      }
      FlipExtraSigns(i, sign);
    }
  }
  BuildVertices();
  // The timer receives the seconds spent on the spectrum, then the seconds spent on the transforms
  // and vertices.
  if (timer) timer(Seconds(start, spectrumDone), Seconds(spectrumDone, std::chrono::steady_clock::now()));
}

void CStatisticalWaterTile::BuildVertices() {
  const int stride = m_n + 1;
  for (int row = 0; row <= m_m; ++row) {
    for (int col = 0; col <= m_n; ++col) {
      SWaterTileVertex& v = m_vertices[static_cast<std::size_t>(row) * stride + col];
      // The modulo maps the extra column and row back onto the first ones.
      GetVertex(&v.position, &v.normal, col % m_n, row % m_m);
      // The extra column and row repeat the first ones one tile further on,
      // so that the grid wraps seamlessly.
      if (col == m_n) v.position.x += m_lx;
      if (row == m_m) v.position.z += m_lz;
    }
  }
}

float CStatisticalWaterTile::GetMaxHeight() const {
  float best = 0.0f;
  // The result is the largest absolute real height, and 0 for an empty grid.
  for (float h : m_heightRe) best = std::max(best, std::fabs(h));
  return best;
}

void CStatisticalWaterTile::GetGaussianPair(int index, float* re, float* im) const {
  *re = m_gauss[2 * index];
  *im = m_gauss[2 * index + 1];
}

void CStatisticalWaterTile::GetInitialSpectrum(int index, float* re, float* im) const {
  *re = m_h0[2 * index];
  *im = m_h0[2 * index + 1];
}

const SWaterTileDraw& CStatisticalWaterTile::GetDraw(int a, int b, int c) const {
  static const SWaterTileDraw kNone{};
  // Any level out of range gets a zero draw record.
  if (a < 0 || b < 0 || c < 0 || a >= kLevels || b >= kLevels || c >= kLevels) return kNone;
  return m_draws[(a * kLevels + b) * kLevels + c];
}

float CStatisticalWaterTile::HeightAt(const D3DXVECTOR4& position, D3DXVECTOR4* normal) const {
  // Answers 0 and leaves the normal untouched when the tile is not ready or a cell size is not
  // positive.
  if (!m_ready || m_cellX <= 0.0f || m_cellZ <= 0.0f) return 0.0f;
  // fmod keeps the sign, so x lies in (-Lx, Lx). The truncated division only gives a first guess
  // at the cell, which the walk below corrects.
  const float x = std::fmod(position.x, m_lx);
  const float z = std::fmod(position.z, m_lz);
  if (!std::isfinite(x) || !std::isfinite(z)) return 0.0f;
  int col = static_cast<int>(x / m_cellX);
  int row = static_cast<int>(z / m_cellZ);
  const int stride = m_n + 1;

  auto vertex = [&](int r, int c) -> const D3DXVECTOR4& {
    return m_vertices[static_cast<std::size_t>(r) * stride + c].position;
  };
  // Solves q = u e1 + v e2 in the XZ plane; false when the edges are
  // degenerate.
  auto solve = [](const D3DXVECTOR4& e1, const D3DXVECTOR4& e2, float qx, float qz, float* u, float* v) {
    // These are the 2x2 normal equations of q = u e1 + v e2, projected on XZ.
    const float a11 = e1.x * e1.x + e1.z * e1.z, a12 = e1.x * e2.x + e1.z * e2.z, a22 = e2.x * e2.x + e2.z * e2.z;
    const float det = a11 * a22 - a12 * a12;
    if (!(det > 0.0f)) return false;
    const float b1 = e1.x * qx + e1.z * qz, b2 = e2.x * qx + e2.z * qz;
    *u = (b1 * a22 - b2 * a12) / det;
    *v = (a11 * b2 - a12 * b1) / det;
    return std::isfinite(*u) && std::isfinite(*v);
  };
  auto sub = [](const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
    return D3DXVECTOR4(a.x - b.x, a.y - b.y, a.z - b.z, 0.0f);
  };
  auto answer = [&](const D3DXVECTOR4& origin, const D3DXVECTOR4& e1, const D3DXVECTOR4& e2, float u, float v) {
    // With e1 along +x and e2 along +z, the product e2 x e1 points up.
    if (normal != nullptr) {
      // e2 x e1
      D3DXVECTOR4 n(e2.y * e1.z - e2.z * e1.y, e2.z * e1.x - e2.x * e1.z, e2.x * e1.y - e2.y * e1.x, 0.0f);
      const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      if (length > 0.0f) n = D3DXVECTOR4(n.x / length, n.y / length, n.z / length, 0.0f);
      *normal = n;
    }
    return origin.y + u * e1.y + v * e2.y;
  };

  // The walk tries about 100 cells. Each try loosens the tolerance by 1e-5, so a point on a shared
  // edge is eventually accepted. If no try hits, the answer is 0.
  for (float eps = 1e-5f; eps <= 0.001f; eps += 1e-5f) {
    // sx and sz count whole tiles the walk has crossed. The indices wrap, and the local point is
    // shifted by sx * Lx.
    const int sx = FloorDiv(col, m_n), sz = FloorDiv(row, m_m);
    const int c = col - sx * m_n, r = row - sz * m_m;
    const D3DXVECTOR4& p0 = vertex(r, c);
    const D3DXVECTOR4& p1 = vertex(r, c + 1);
    const D3DXVECTOR4& p2 = vertex(r + 1, c);
    const D3DXVECTOR4& p3 = vertex(r + 1, c + 1);
    const float qx = x - static_cast<float>(sx) * m_lx - m_halfLx - p0.x;
    const float qz = z - static_cast<float>(sz) * m_lz - m_halfLz - p0.z;
    const D3DXVECTOR4 e1 = sub(p1, p0), e2 = sub(p2, p0);
    float u = 0, v = 0;
    // The cell's edges must still run along +x and +z; a folded cell fails this check.
    if (e1.x > 0.0f && e2.z > 0.0f && solve(e1, e2, qx, qz, &u, &v)) {
      if (u < -eps || v < -eps) {
        // Steps by the floor of the coordinate. For example, u = -1.3 moves two columns left.
        col += static_cast<int>(std::floor(u));
        row += static_cast<int>(std::floor(v));
        continue;
      }
      // The lower triangle (p0, p1, p2) holds the point when u + v <= 1. Otherwise the upper
      // triangle from p3 is tried.
      if (u + v <= 1.0f) return answer(p0, e1, e2, u, v);
      const D3DXVECTOR4 f1 = sub(p2, p3), f2 = sub(p1, p3);
      float u2 = 0, v2 = 0;
      if (solve(f1, f2, x - static_cast<float>(sx) * m_lx - m_halfLx - p3.x,
                z - static_cast<float>(sz) * m_lz - m_halfLz - p3.z, &u2, &v2)) {
        if (u2 >= -eps && v2 >= -eps) return answer(p3, f1, f2, u2, v2);
        // f1 and f2 point along -x and -z, so their coordinates are subtracted.
        col -= static_cast<int>(std::floor(u2));
        row -= static_cast<int>(std::floor(v2));
        continue;
      }
    }
    // A folded cell: one step toward the point.
    col += qx < 0.0f ? -1 : 1;
    row += qz < 0.0f ? -1 : 1;
  }
  return 0.0f;
}

void CStatisticalWaterTile::BuildStrips() {
  m_indices.clear();
  CStripBuilder strip(m_indices, m_n);
  const int n = m_n, m = m_m;
  // a is this tile's level, with vertex step e = 2^a. b and c are the levels across the +x edge
  // and the +z edge. Each (a, b, c) gets one strip, stored at (a * kLevels + b) * kLevels + c.
  for (int a = 0; a < kLevels; ++a) {
    const int e = 1 << a;
    const int d = m >> a, f = n >> a;
    for (int b = 0; b < kLevels; ++b) {
      for (int c = 0; c < kLevels; ++c) {
        const std::size_t start = m_indices.size();
        // A seam is needed on the last row (the +z edge) when c differs from a, and on the last
        // column (the +x edge) when b differs from a.
        const bool rowSeam = c != a, colSeam = b != a;
        // A seam takes the outer band of width e, so the regular part stops one step short.
        const int rowEnd = rowSeam ? m - e : m;  // rows of the regular part
        const int colEnd = colSeam ? n - e : n;  // its last column

        // Seams: one (edge, inner) pair per vertex of the finer side, each
        // interval of the coarser side a fan. The +x seam runs toward row 0
        // or, followed by the +z seam, from row 0 to the corner; the +z seam
        // runs from the corner to column 0. Either way the seams end on the
        // inner vertex where the regular part begins, so every triangle of
        // the strip is either a real one or degenerate.
        auto columnSeam = [&](bool fromRow0, bool skipLast) {
          const int coarse = 1 << std::max(a, b), fine = 1 << std::min(a, b);
          const bool innerFine = a < b;
          const int last = innerFine ? rowEnd : m;
          // The number of fine vertices from 0 to last.
          const int count = last / fine + 1;
          for (int i = 0; i < count; ++i) {
            const int j = fromRow0 ? i * fine : last - i * fine;
            // With skipLast, the corner pair is left to the +z seam, which starts there.
            if (skipLast && i == count - 1) break;
            if (innerFine)
              strip.AddPair(Partner(j, coarse, m), n, j, n - e);
            else
              strip.AddPair(j, n, Partner(j, e, rowEnd), n - e);
          }
        };
        auto rowSeamStrip = [&]() {
          const int coarse = 1 << std::max(a, c), fine = 1 << std::min(a, c);
          const bool innerFine = a < c;
          const int last = innerFine ? colEnd : n;
          for (int j = last; j >= 0; j -= fine) {
            if (innerFine)
              strip.AddPair(m, Partner(j, coarse, n), m - e, j);
            else
              strip.AddPair(m, j, m - e, Partner(j, e, colEnd));
          }
        };
        // The regular part: strip rows of step e, each a run of (upper,
        // lower) pairs, joined by a repeated pair of degenerate indices.
        auto regular = [&](bool bottomUp, bool rightToLeft) {
          const int rowsCount = rowEnd / e;
          const int colsCount = colEnd / e + 1;
          for (int s = 0; s < rowsCount; ++s) {
            const int r0 = bottomUp ? rowEnd - s * e : s * e;
            const int r1 = bottomUp ? r0 - e : r0 + e;
            const int firstCol = rightToLeft ? colEnd : 0, lastCol = rightToLeft ? 0 : colEnd;
            if (s > 0) {
              // Repeating the end, then adding the next row's start, makes degenerate triangles
              // that join the rows.
              strip.Add(r0, lastCol);
              strip.Add(r0, firstCol);
            }
            for (int i = 0; i < colsCount; ++i) {
              const int col = rightToLeft ? colEnd - i * e : i * e;
              strip.AddPair(r0, col, r1, col);
            }
          }
        };
        if (rowSeam && colSeam) {
          // Row 0 -> corner along +x (its corner pair is the +z seam's
          // first), corner -> column 0 along +z, then the regular part
          // upward from (M - e, 0).
          columnSeam(true, true);
          rowSeamStrip();
          regular(true, false);
        } else if (rowSeam) {
          rowSeamStrip();
          regular(true, false);
        } else if (colSeam) {
          columnSeam(false, false);
          regular(false, true);
        } else {
          regular(false, false);
        }

        // The strip's length is fixed per combination (the ocean's draw
        // records assume it); what the clean joins above save is padded with
        // degenerate repeats of the last index.
        const int P = 2 * d, Q = 2 * d * (f + 1);
        const int R = a > c ? (2 << (a - c)) * f : 0;
        const int S = a > b ? (2 << (a - b)) * d : 0;
        int target;
        if (!rowSeam && !colSeam) {
          target = P + Q - 2;
        } else if (!colSeam) {
          const int dd = d + (d - 1) * (f + 1);
          target = 2 * dd + (a < c ? 2 * f : R) - 1;
        } else if (!rowSeam) {
          target = Q + (a < b ? P : S) + 1;
        } else {
          const int dd = 2 * (d + f * (d - 1)) - 2;
          target = a < c ? dd + 2 * f - 1 + (a < b ? P : S) : dd + R + 1 + (a < b ? P - 3 : S);
        }
        while (static_cast<int>(m_indices.size() - start) < target) m_indices.push_back(m_indices.back());

        SWaterTileDraw& draw = m_draws[(a * kLevels + b) * kLevels + c];
        const UINT count = static_cast<UINT>(m_indices.size() - start);
        draw.startIndex = static_cast<UINT>(start);
        // A strip of k indices draws k - 2 triangles.
        draw.primitiveCount = count - 2;
        draw.endIndex = static_cast<UINT>(m_indices.size());
        draw.minVertex = 0;
        // Every draw spans the whole vertex grid.
        draw.vertexCount = static_cast<UINT>((n + 1) * (m + 1));
        draw.vertexCount2 = draw.vertexCount;
      }
    }
  }
}
