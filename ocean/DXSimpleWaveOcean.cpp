/*
 * Advances and draws the wave ocean. Advance steps the wave model and the texture scroll each
 * frame. Draw copies the camera and moves the copy to within one period of the origin, then uses
 * ComputeWaveOceanBand to fit the band of view-plane rows the waves can reach. It then loads the
 * grid, wave, wind, sun and light constants into the shader registers and draws the flat ocean's
 * grid passes. The band's fitted centre and half height feed both the edge constant and the grid
 * matrix, so the vertex programs can place each grid row.
 */
#include "ocean/DXSimpleWaveOcean.h"

#include <algorithm>
#include <cmath>

#include "core/MathUtil.h"
#include "ocean/OceanEnvironment.h"
#include "render/Camera.h"
#include "render/ColorMath.h"
#include "render/DX3DDevice.h"
#include "render/Light.h"

namespace {

// Turns wave phases into cycles for the vertex program and wraps the per-wave phase offset so it
// stays small.
constexpr float kWaveTwoPi = 6.28318530718f;

// The view-plane point (x, y) of the camera, taken to the world, its
// horizontal part scaled by f and taken back, at unit depth again. The
// point itself when the scaled direction runs parallel to the view plane.
D3DXVECTOR2 FitPoint(const D3DXMATRIX& view, const D3DXMATRIX& toWorld, float x, float y, float f) {
  const D3DXVECTOR3 d(x, y, -1.0f);
  D3DXVECTOR3 w, c;
  D3DXVec3TransformNormal(&w, &d, &toWorld);
  // Only the horizontal x and z are scaled; the ray's height part stays as it was.
  w.x *= f;
  w.z *= f;
  D3DXVec3TransformNormal(&c, &w, &view);
  // The negated test also catches a NaN depth, which then returns the point unchanged.
  if (!(std::fabs(c.z) > 1e-6f)) return D3DXVECTOR2(x, y);
  return D3DXVECTOR2(c.x / -c.z, c.y / -c.z);
}

}  // namespace

// The band starts as the whole view plane, v high and W wide, and is cut to the rows where the
// sea-level plane lies between the near and far distances. The fit below then moves its ends to
// where the crest and trough planes are met.
bool ComputeWaveOceanBand(const CCamera& camera, float seaLevel, float maxWaveHeight, float viewportAspect,
                          SWaveOceanBand* band) {
  const D3DXMATRIX& view = camera.GetViewMatrix();
  // m is the world y component of the camera's z axis and s is its horizontal length. t(d) is the
  // row y for which eyeY + d(s·y − m) equals the sea level at depth d.
  const float m = view._23;
  const float s = std::sqrt(std::max(0.0f, 1.0f - m * m));
  const float v = camera.GetViewPlaneSize();
  band->width = camera.GetAspect() * v * viewportAspect;
  band->low = -v / 2;
  band->high = v / 2;
  const float eyeY = camera.GetEye().y;
  // With a vertical view axis (s near 0), t would divide by zero. In that case the whole plane is
  // kept when m ≥ 0, and the water counts as off screen when m < 0.
  if (s > 1e-6f) {
    auto t = [&](float d) { return (seaLevel + d * m - eyeY) / (d * s); };
    // Depths are floored at 1e-6 so a zero near plane can't divide by zero; the swap orders the
    // two rows.
    float t1 = t(std::max(camera.GetFar(), 1e-6f)), t2 = t(std::max(camera.GetNear(), 1e-6f));
    if (t1 > t2) std::swap(t1, t2);
    // No overlap between ±v/2 and [t1, t2] means no row sees the sea between near and far.
    if (band->low > t2 || band->high < t1) return false;
    band->high = std::min(band->high, t2);
    band->low = std::max(band->low, t1);
  } else if (m < 0) {
    return false;
  }

  // Fitting to the waves: the view-plane points where the band's corners
  // meet the planes at the crest and trough heights instead of the sea
  // level (the horizontal reach scaled by f+ or f-).
  const float h = seaLevel - eyeY;
  // Example: an eye 10 above the sea (h = −10) with waves up to 2 gives fMinus = 1.2 and fPlus =
  // 0.8. Within 1e-3 of the sea level, or with no waves, both stay 1.
  float fMinus = 1.0f, fPlus = 1.0f;
  if (std::fabs(h) > 1e-3f && maxWaveHeight > 0) {
    fMinus = (h - maxWaveHeight) / h;
    fPlus = (h + maxWaveHeight) / h;
  }
  // Clearing the translation and the last column leaves the view's rotation; its transpose is the
  // inverse, which takes camera directions to the world.
  D3DXMATRIX toWorld = view;
  toWorld._41 = toWorld._42 = toWorld._43 = 0.0f;
  toWorld._14 = toWorld._24 = toWorld._34 = 0.0f;
  toWorld._44 = 1.0f;
  D3DXMATRIX rotation = toWorld;
  D3DXMatrixTranspose(&toWorld, &rotation);
  const float halfW = band->width / 2;
  const D3DXVECTOR2 a = FitPoint(rotation, toWorld, halfW, band->low, fMinus);
  const D3DXVECTOR2 b = FitPoint(rotation, toWorld, halfW, band->low, fPlus);
  // Of the bottom-right corner fitted to both planes, the one farther right becomes the edge's
  // lower end; p3, the top-right corner, is its upper end.
  const D3DXVECTOR2 p1 = b.x > a.x ? b : a;
  const D3DXVECTOR2 p3 = FitPoint(rotation, toWorld, halfW, band->high, fMinus);
  band->fittedHigh = FitPoint(rotation, toWorld, 0.0f, band->high, fMinus).y;
  // The horizontal forward direction decides which plane the bottom row
  // meets first.
  const D3DXVECTOR3 right(toWorld._11, toWorld._12, toWorld._13), up(0, 1, 0);
  D3DXVECTOR3 forward, bottom;
  D3DXVec3Cross(&forward, &up, &right);
  D3DXVec3Normalize(&forward, &forward);
  const D3DXVECTOR3 d(0.0f, band->low, -1.0f);
  D3DXVec3TransformNormal(&bottom, &d, &toWorld);
  // A bottom row pointing forward along the ground uses the crest factor; one pointing backward
  // uses the trough factor.
  const float f = D3DXVec3Dot(&bottom, &forward) >= 0 ? fPlus : fMinus;
  band->fittedLow = FitPoint(rotation, toWorld, 0.0f, band->low, f).y;
  // The negated comparison also rejects NaN; any degenerate fit falls back to the unfitted band.
  if (!(band->fittedHigh > band->fittedLow) || !std::isfinite(band->fittedHigh) || !std::isfinite(band->fittedLow)) {
    band->fittedLow = band->low;
    band->fittedHigh = band->high;
  }
  const float c = (band->fittedHigh + band->fittedLow) / 2, hh = (band->fittedHigh - band->fittedLow) / 2;
  const float dy = p3.y - p1.y;
  band->edge = D3DXVECTOR4(1, 0, 0, 1);
  if (std::fabs(dy) > 1e-6f && band->width > 0) {
    // The right edge from p1 to p3 is x = (dt + y·dx)/dy. Putting y = c + hh·g and scaling by 2/W
    // gives the half width in units of W/2 as edge.x + edge.y·g. A horizontal edge or zero width
    // keeps (1, 0), the full width.
    const float dx = p3.x - p1.x, dt = p3.y * p1.x - p1.y * p3.x, k = 2.0f / (dy * band->width);
    const D3DXVECTOR4 edge(k * (dt + c * dx), k * dx * hh, 0, 1);
    if (std::isfinite(edge.x) && std::isfinite(edge.y)) band->edge = edge;
  }
  return true;
}

CDXSimpleWaveOcean::CDXSimpleWaveOcean() {
  m_columns = kWaveColumns;
  m_rows = kWaveRows;
  m_waves = true;
  m_idOffset = 100;
  m_gridShaderId = 860;
  m_reflectShaderId = 809;
}

float CDXSimpleWaveOcean::GridRowY(int row) const {
  // g runs from 1 at row 0 to −1 at the last row, and 1.5g − 0.5g² maps this to 1 down to −2, so
  // the rows reach one band height below the screen. The slope of 0.5 at the top and 2.5 at the
  // bottom packs rows tightly at the top and loosely at the bottom.
  const float g = 1.0f - 2.0f * float(row) / float(m_rows - 1);
  return 1.5f * g - 0.5f * g * g;
}

BOOL CDXSimpleWaveOcean::Create(CDX3DDevice* device) {
  // The model starts over, and the next Advance applies its full step to the scroll.
  m_firstUpdate = true;
  m_model.Reset();
  return CDXFlatOcean::Create(device);
}

void CDXSimpleWaveOcean::Advance(float seconds) {
  const float period = m_environment != nullptr ? m_environment->GetTimeWrapPeriod() : 0.0f;
  const D3DXVECTOR4 wind = m_environment != nullptr ? m_environment->GetWindVector() : D3DXVECTOR4(0, 0, 0, 0);
  CCamera* camera = m_environment != nullptr ? m_environment->GetCamera() : nullptr;
  const D3DXVECTOR4 target = camera != nullptr ? camera->GetTarget() : D3DXVECTOR4(0, 0, 0, 1);
  m_model.Advance(seconds, period, wind, camera != nullptr ? &target : nullptr);
  m_time = m_model.GetTime();
  // The first step after Create moves the scroll by its full time; later steps are capped at one
  // second.
  AdvanceTextureScroll(m_scroll, wind, m_firstUpdate ? seconds : std::min(seconds, 1.0f));
  m_firstUpdate = false;
}

void CDXSimpleWaveOcean::Draw(CDX3DDevice* device) {
  if (device == nullptr || device->GetD3DDevice() == nullptr || m_environment == nullptr) return;
  CCamera* current = device->GetCamera();
  if (current == nullptr || m_passes.empty() || m_vertices == nullptr || m_indices == nullptr) return;
  IDirect3DDevice9* d3d = device->GetD3DDevice();

  CCamera camera(*current);
  const D3DXVECTOR4 eye = current->GetEye();
  const float period = m_distances[2];
  // fmod keeps the sign, so x and z each land in (−period, period). For example, eye.x = 12345
  // with the default 5000 gives 2345, a shift of −10000. The wave phases below add that shift
  // back.
  const D3DXVECTOR4 e(std::fmod(eye.x, period), eye.y, std::fmod(eye.z, period), 1.0f);
  camera.Translate(D3DXVECTOR4(e.x - eye.x, 0.0f, e.z - eye.z, 0.0f));

  const D3DVIEWPORT9& viewport = device->GetViewport();
  const float aspect = viewport.Height > 0 ? float(viewport.Width) / float(viewport.Height) : 1.0f;
  const float maxHeight = m_model.GetMaxWaveHeight();
  SWaveOceanBand band;
  if (!ComputeWaveOceanBand(camera, GetSeaLevel(), maxHeight, aspect, &band)) return;

  // The software vertex processing flag is saved here and restored after drawing, since devices
  // below vertex shader 1.1 are switched to software for this draw.
  const BOOL software = (device->GetFlags() & RS_SOFTWAREVP) != 0;
  if (device->GetCaps().VertexShaderVersion < D3DVS_VERSION(1, 1)) device->SetSoftwareVertexProcessing(1);

  D3DXMATRIX vpT;
  SetSurfaceConstants(device, camera, eye, e, &vpT);
  D3DXMATRIX viewProjection;
  D3DXMatrixTranspose(&viewProjection, &vpT);
  d3d->SetVertexShaderConstantF(12, &viewProjection._11, 3);
  d3d->SetVertexShaderConstantF(10, &band.edge.x, 1);

  // Grid density: the waves' spread over the rows and the columns.
  const float sigma = m_model.GetWaveSpread();
  const float span = band.high - band.low;
  // Density is the smaller of sigma·columns/W and 2·sigma·rows/span, so neither grid direction is
  // too sparse for the wave spread.
  float density = band.width > 0 ? sigma * float(m_columns) / band.width : 0.0f;
  if (span > 0) density = std::min(density, float(m_rows) * sigma * 2.0f / span);
  const float c11[4] = {1.0f, density, 1.0f / period, m_model.GetTime()};
  d3d->SetVertexShaderConstantF(11, c11, 1);

  const CParallelLight* sun = m_environment->GetSunLight();
  if (sun != nullptr) {
    const D3DVECTOR dir = sun->GetDirection();
    D3DXVECTOR4 toSun(-dir.x, -dir.y, -dir.z, 0.0f);
    // Dividing by dir.y makes the y component −1; a light with zero y keeps its negated direction.
    if (dir.y != 0.0f) toSun = D3DXVECTOR4(-dir.x / dir.y, -dir.y / dir.y, -dir.z / dir.y, 0.0f);
    D3DXVECTOR4 c17;
    D3DXVec4Transform(&c17, &toSun, &viewProjection);
    d3d->SetVertexShaderConstantF(17, &c17.x, 1);
  }

  const D3DXVECTOR4 shift(e.x - eye.x, 0.0f, e.z - eye.z, 0.0f);
  for (int i = 0; i < CSimpleWaveModel::kWaves; ++i) {
    const CSimpleWaveModel::SWave& w = m_model.GetWave(i);
    const float a[4] = {1.0f / kWaveTwoPi, 32.0f / kWaveTwoPi, 32.0f, w.amplitude};
    // The program uses −k, so adding k·shift makes the waves evaluate at the real world position,
    // not the moved one; wrapping by 2π keeps the float phase small.
    const float phase = std::fmod(w.k.x * shift.x + w.k.z * shift.z + w.omega * m_model.GetTime(), kWaveTwoPi);
    const float k[4] = {-w.k.x, -w.k.y, -w.k.z, w.phase + phase};
    d3d->SetVertexShaderConstantF(30 + 2 * i, a, 1);
    d3d->SetVertexShaderConstantF(31 + 2 * i, k, 1);
  }
  float c52[4] = {0, 0, 0, 0};
  if (maxHeight > 0) {
    const D3DXVECTOR4 wind = m_environment->GetWindVector();
    const float length = std::sqrt(wind.x * wind.x + wind.y * wind.y + wind.z * wind.z);
    // Example: waves up to 2 give 1/0.9² ≈ 1.23. With no wave height or no wind, the register
    // stays zero.
    const float scale = 1.0f / ((0.45f * maxHeight) * (0.45f * maxHeight));
    if (length > 0) {
      c52[0] = wind.x / length * scale;
      c52[1] = wind.y / length * scale;
      c52[2] = wind.z / length * scale;
    }
  }
  d3d->SetVertexShaderConstantF(52, c52, 1);
  const float c53[4] = {2.0f / period, 2.0f / period, 0.0f, 0.0f};
  d3d->SetVertexShaderConstantF(53, c53, 1);
  for (int j = 0; j < CSimpleWaveModel::kTableSize; ++j)
    d3d->SetVertexShaderConstantF(60 + j, &m_model.GetTableEntry(j).x, 1);

  if (m_shader20) {
    d3d->SetPixelShaderConstantF(11, m_scroll, 1);
    D3DCOLORVALUE light{1, 1, 1, 1};
    if (sun != nullptr) {
      light = sun->GetColor();
      // The light is the sun colour plus twice its ambient, passed through ColorSaturate; it is
      // white when there is no sun.
      ColorAddScaled(&light, sun->GetAmbient(), 2.0f);
      ColorSaturate(&light);
    }
    d3d->SetPixelShaderConstantF(3, &light.r, 1);
  }

  // The grid matrix: the fitted band's scale and centre, then the camera's
  // rotation into the world.
  const float c = (band.fittedHigh + band.fittedLow) / 2, hh = (band.fittedHigh - band.fittedLow) / 2;
  D3DXMATRIX s, t, g, gT;
  // The unit grid is scaled to half width W/2 and half height hh, moved to the band centre c, then
  // turned by the camera's rotation; its transpose fills c0 to c3.
  D3DXMatrixScaling(&s, band.width / 2, hh, 1.0f);
  s._42 = c;
  t = camera.GetViewMatrix();
  t._41 = t._42 = t._43 = 0.0f;
  t._14 = t._24 = t._34 = 0.0f;
  t._44 = 1.0f;
  Matrix34Transpose(&t);
  D3DXMatrixMultiply(&g, &s, &t);
  D3DXMatrixTranspose(&gT, &g);
  d3d->SetVertexShaderConstantF(0, &gT._11, 4);
  DrawGridPasses(device);
  device->SetSoftwareVertexProcessing(software);
}
