/*
 * Manages a set of cloud pieces: flat quads on a horizontal disc around a centre that fade in and
 * out, drift with a displacement, and are written two triangles each into a shared renderer's
 * buffer. Scatter places every piece at random and shows only the first m_targetCount, which get
 * the heaviest weights. Update keeps the visible count near that target by hiding a random piece
 * and re-placing hidden ones, and rescales everything when the camera's far distance changes. The
 * renderer's Fill locks its buffer once, then runs each operator's Fill, which curves each quad's
 * corners down toward the disc edge, culls it in clip space and writes colours and an optional
 * bump light vector.
 */
#include "sky/CloudPiecesOperator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "render/Camera.h"
#include "render/DX3DDevice.h"

namespace {

float Rand01() {
  // Divides by a fixed 32767, the same scale DrawPosition uses for its distance.
  return float(std::rand()) / 32767.0f;
}

D3DXVECTOR4 Normalized(const D3DXVECTOR4& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero or NaN length gives the zero vector instead of dividing; w is always 0 in the result.
  if (!(length > 0.0f)) return D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
  return D3DXVECTOR4(v.x / length, v.y / length, v.z / length, 0.0f);
}

// Row-vector transform to clip space.
D3DXVECTOR4 ToClip(const D3DXMATRIX& m, const D3DXVECTOR4& p) {
  // Treats p as a point with w 1: the three components weight the first three rows, and the fourth
  // row is added as the translation.
  return D3DXVECTOR4(p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
                     p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43, p.x * m._14 + p.y * m._24 + p.z * m._34 + m._44);
}

// Whether all four clip-space corners lie beyond one clip plane.
bool AllOutside(const D3DXVECTOR4 c[4]) {
  // One bit per clip plane. ANDing over the corners leaves a bit only when every corner is beyond
  // that same plane; corners outside different planes keep the quad.
  int mask = 0x3F;
  for (int k = 0; k < 4; ++k) {
    const D3DXVECTOR4& p = c[k];
    const int outside = (p.x > p.w ? 1 : 0) | (p.x < -p.w ? 2 : 0) | (p.y > p.w ? 4 : 0) | (p.y < -p.w ? 8 : 0) |
                        (p.z > p.w ? 16 : 0) | (p.z < -p.w ? 32 : 0);
    mask &= outside;
  }
  return mask != 0;
}

}  // namespace

// --- pieces ------------------------------------------------------------------------------

void SCloudPiece::Show(BOOL immediate) {
  if (immediate) {
    state = kCloudPieceShown;
    alpha = 1.0f;
    return;
  }
  if (state == kCloudPieceShown) return;
  // A hidden piece starts its fade from 0; a piece already fading out turns round from its current
  // alpha.
  if (state == kCloudPieceHidden) alpha = 0.0f;
  state = kCloudPieceFadingIn;
}

void SCloudPiece::Hide(BOOL immediate) {
  if (immediate) {
    state = kCloudPieceHidden;
    alpha = 0.0f;
    return;
  }
  if (state == kCloudPieceHidden) return;
  // A shown piece starts fading from 1; one fading in turns round from its current alpha.
  if (state == kCloudPieceShown) alpha = 1.0f;
  state = kCloudPieceFadingOut;
}

void SCloudPiece::SetWeight(float w) {
  weight = std::clamp(w, 0.0f, 1.0f);
}

void SCloudPiece::SetSize(float size) {
  halfSize = std::fabs(size) / 2.0f;
}

// --- the operator --------------------------------------------------------------------------

BOOL CCloudPiecesOperator::Init(DWORD pieceCount, float sizeScale, const SCloudOperatorParams& params,
                                CCloudPiecesOperatorRenderer* renderer, BOOL follow) {
  // Released first, so a failed Init leaves no pieces, though params, renderer and follow are
  // still stored.
  Release();
  m_params = params;
  m_sizeScale = sizeScale;
  m_renderer = renderer;
  m_follow = follow;
  if (renderer == nullptr || !(sizeScale > 0.0f)) return FALSE;
  SCloudPiece piece;
  piece.SetSize(100.0f);
  // Every piece starts as a copy of one piece of size 100 (halfSize 50); the count is capped at
  // kMaxCloudPieces.
  m_pieces.assign(std::min<DWORD>(pieceCount, kMaxCloudPieces), piece);
  return TRUE;
}

BOOL CCloudPiecesOperator::InitAround(DWORD pieceCount, float sizeScale, float radius,
                                      CCloudPiecesOperatorRenderer* renderer) {
  SCloudOperatorParams params;
  params.fadeStart = radius;
  // 1.42 is about the square root of 2, so the fade ends near the corner of a square of half-side
  // radius. The last argument makes Update keep the centre on the camera's eye.
  params.fadeEnd = 1.42f * radius;
  params.radius = radius;
  return Init(pieceCount, sizeScale, params, renderer, 1);
}

void CCloudPiecesOperator::Release() {
  m_pieces.clear();
  m_drawnCount = m_targetCount = m_visibleCount = 0;
}

void CCloudPiecesOperator::SetActiveShare(float share) {
  // Computed in double and capped at the piece count. For example, share 0.5 of 64 pieces gives
  // 32. A negative or NaN share gives 0. No scatter happens here, so Update moves the visible
  // count toward the new target over later frames.
  const double wanted = double(share) * double(m_pieces.size());
  const DWORD n = wanted > 0.0 ? static_cast<DWORD>(std::min(wanted, double(m_pieces.size()))) : 0;
  m_targetCount = std::min<DWORD>(n, GetPieceCount());
}

void CCloudPiecesOperator::SetActiveCount(DWORD n, const SCloudOperatorParams* params, const SCloudVector2* direction) {
  m_targetCount = std::min(n, GetPieceCount());
  Scatter(params, direction);
}

void CCloudPiecesOperator::SetShareAndScatter(float share, const SCloudOperatorParams* params,
                                              const SCloudVector2* direction) {
  SetActiveShare(share);
  Scatter(params, direction);
}

DWORD CCloudPiecesOperator::CountVisible() const {
  DWORD n = 0;
  for (const SCloudPiece& piece : m_pieces) n += piece.IsVisible() ? 1 : 0;
  return n;
}

void CCloudPiecesOperator::DrawPosition(const SCloudVector2* direction, float* x, float* z) const {
  float c = Rand01() - 0.5f;
  float e = Rand01() - 0.5f;
  // The distance is uniform in [0, fadeEnd], so pieces crowd toward the centre. The direction
  // comes from a square, not a uniform angle.
  const float distance = float(std::rand()) * m_params.fadeEnd / 32767.0f;
  // In the half facing the direction; (0, 0) never flips.
  if (direction && direction->x * c + direction->z * e < 0.0f) {
    c = -c;
    e = -e;
  }
  const float length = std::sqrt(c * c + e * e);
  *x = m_params.centreX;
  *z = m_params.centreZ;
  // A zero-length direction leaves the piece exactly at the centre.
  if (length > 0.0f) {
    *x += distance * c / length;
    *z += distance * e / length;
  }
}

void CCloudPiecesOperator::Scatter(const SCloudOperatorParams* params, const SCloudVector2* direction) {
  if (params) m_params = *params;
  m_visibleCount = m_drawnCount = 0;
  for (SCloudPiece& piece : m_pieces) piece.Hide(TRUE);
  std::vector<float> weights(m_pieces.size());
  for (float& w : weights) w = Rand01();
  // Sorting in descending order gives the pieces shown below (indices under m_targetCount) the
  // largest weights, and so the largest sizes and highest corners.
  std::sort(weights.begin(), weights.end(), std::greater<float>());
  const DWORD tiles = m_renderer ? m_renderer->GetTileCount() : 1;
  for (DWORD i = 0; i < m_pieces.size(); ++i) {
    SCloudPiece& piece = m_pieces[i];
    DrawPosition(direction, &piece.x, &piece.z);
    piece.tile = DrawCloudTile(tiles, std::rand());
    piece.SetWeight(weights[i]);
    // The size runs from 0.5 to 1 times radius x sizeScale. For example, radius 1000, scale 0.5
    // and weight 0.6 give 1000 x 0.5 x 0.8 = 400, so halfSize is 200.
    piece.SetSize(m_params.radius * m_sizeScale * (piece.weight / 2.0f + 0.5f));
    piece.Hide(TRUE);
    if (i < m_targetCount) {
      piece.Show(TRUE);
      ++m_visibleCount;
    }
  }
}

void CCloudPiecesOperator::Update(float dt, const CCamera* camera, const SCloudVector2& displacement,
                                  const SCloudVector2& direction) {
  if (m_pieces.empty()) return;
  SCloudVector2 followMove;
  if (camera) {
    const D3DXVECTOR4& eye = camera->GetEye();
    const float far = camera->GetFar();
    // A changed far distance scales by d = far / radius about the eye: sizes always, positions and
    // fade distances only when following. For example, radius 1000 and far 2000 give d 2, so a
    // piece 300 from the eye moves to 600. A radius of 0 skips the scaling, but radius still
    // becomes far below.
    if (far != m_params.radius && m_params.radius != 0.0f) {
      const float d = far / m_params.radius;
      for (SCloudPiece& piece : m_pieces) {
        if (m_follow) {
          piece.x = eye.x + (piece.x - eye.x) * d;
          piece.z = eye.z + (piece.z - eye.z) * d;
        }
        piece.halfSize *= d;
      }
      if (m_follow) {
        m_params.fadeStart *= d;
        m_params.fadeEnd *= d;
      }
    }
    m_params.radius = far;
    // The eye's move since the last centre is added to every piece below, hidden ones included, so
    // the whole set travels with the eye.
    if (m_follow) {
      followMove.x = eye.x - m_params.centreX;
      followMove.z = eye.z - m_params.centreZ;
      m_params.centreX = eye.x;
      m_params.centreZ = eye.z;
    }
  }
  DWORD visible = CountVisible();
  const DWORD count = GetPieceCount();
  // Hides one random piece whenever above target, and otherwise on about 1 frame in 20, so pieces
  // slowly recycle. The chosen piece may already be hidden or fading; visible drops only if
  // IsVisible counted it.
  if (visible > m_targetCount || Rand01() > 0.95f) {
    // The min keeps a draw of exactly 1 from indexing past the end.
    const DWORD index = std::min(static_cast<DWORD>(float(count) * Rand01()), count - 1);
    SCloudPiece& piece = m_pieces[index];
    if (piece.IsVisible()) --visible;
    piece.Hide(FALSE);
  }
  // Alpha moves 0.03 per unit of dt, so a full fade takes about 33 units.
  const float fade = 0.03f * dt;
  for (SCloudPiece& piece : m_pieces) {
    // Hidden pieces are refilled in array order while below target, each placed in the half facing
    // `direction` and fading in.
    if (piece.state == kCloudPieceHidden && visible < m_targetCount) {
      DrawPosition(&direction, &piece.x, &piece.z);
      piece.Show(FALSE);
      ++visible;
    }
    if (piece.state != kCloudPieceHidden) {
      // Heavier pieces drift faster: weight 0 moves at 0.6 of the displacement, weight 1 at the
      // full displacement.
      const float speed = 0.6f + 0.4f * piece.weight;
      piece.x += displacement.x * speed;
      piece.z += displacement.z * speed;
      if (piece.state == kCloudPieceFadingIn) {
        piece.alpha += fade;
        if (piece.alpha >= 1.0f) piece.Show(TRUE);
      } else if (piece.state == kCloudPieceFadingOut) {
        piece.alpha -= fade;
        if (piece.alpha <= 0.0f) piece.Hide(TRUE);
      }
    }
    piece.x += followMove.x;
    piece.z += followMove.z;
  }
  m_visibleCount = CountVisible();
}

// Full alpha within 0.75 radius and zero from 0.9 radius; between, it falls as 1 - t². For
// example, d = 0.825 radius gives t 0.5 and 0.75 a.
float CloudCornerAlpha(float a, float d, float radius) {
  if (d >= 0.9f * radius) return 0.0f;
  if (d <= 0.75f * radius) return a;
  const float t = (d - 0.75f * radius) / (0.15f * radius);
  return a * (1.0f - t * t);
}

DWORD EncodePieceLightVector(const SCloudLighting& lighting, const D3DXVECTOR4& d, float alpha) {
  // The shortest rotation taking d onto (0, -1, 0), applied to the light.
  const D3DXVECTOR4& L = lighting.lightDirection;
  D3DXVECTOR4 v = L;
  const float c = -d.y;  // d . (0, -1, 0)
  // axis = d x (0, -1, 0) = (d.z, 0, -d.x)
  float ax = d.z, az = -d.x;
  const float s = std::sqrt(ax * ax + az * az);
  if (s > 1e-6f) {
    ax /= s;
    az /= s;
    // Rodrigues about the unit axis (ax, 0, az) by the angle with cos c, sin s.
    const float kv = ax * L.x + az * L.z;
    const D3DXVECTOR4 cross(-az * L.y, az * L.x - ax * L.z, ax * L.y, 0.0f);  // (ax, 0, az) x L
    v = D3DXVECTOR4(L.x * c + cross.x * s + ax * kv * (1.0f - c), L.y * c + cross.y * s,
                    L.z * c + cross.z * s + az * kv * (1.0f - c), 0.0f);
  } else if (c < 0.0f) {
    // d points straight up: half a turn about x.
    v = D3DXVECTOR4(L.x, -L.y, -L.z, 0.0f);
  }
  // The rotated light's y is mapped from [-1, 1] to [0, 1]. Its horizontal part is normalised and
  // negated, then all three are scaled by bumpScale.
  const float y0 = v.y;
  float vx = v.x, vz = v.z;
  const float planar = std::sqrt(vx * vx + vz * vz);
  if (planar > 0.0f) {
    vx /= planar;
    vz /= planar;
  } else {
    vx = vz = 0.0f;
  }
  const float k = lighting.bumpScale;
  const float x = -vx * k, y = (y0 / 2.0f + 0.5f) * k, z = -vz * k;
  // Each component is mapped from [-1, 1] into [0, 1] and packed in the order x, z, y.
  return PackColorARGB((x + 1.0f) / 2.0f, (z + 1.0f) / 2.0f, (y + 1.0f) / 2.0f, alpha);
}

void CCloudPiecesOperator::Fill(CDX3DDevice* device, float heightOffset) {
  m_drawnCount = 0;
  CCloudPiecesOperatorRenderer* renderer = m_renderer;
  // With no device, renderer, lighting or camera, nothing is written and m_drawnCount stays 0.
  if (device == nullptr || renderer == nullptr || renderer->GetLighting() == nullptr) return;
  CCamera* camera = device->GetCamera();
  if (camera == nullptr) return;
  const SCloudLighting& lighting = *renderer->GetLighting();
  const D3DXVECTOR4& eye = camera->GetEye();
  D3DXMATRIX viewProjection;
  device->BuildViewProjectionRH(&viewProjection, camera);
  const float radius = m_params.radius;
  // Corners farther than R from the eye are pulled back onto that circle below.
  const float R = 0.9f * radius;
  const bool bump = renderer->IsBumpMode();
  const float lightFactor = GetCloudLightFactor();
  for (SCloudPiece& piece : m_pieces) {
    piece.drawn = 0;
    if (piece.state == kCloudPieceHidden) continue;
    const float dx = piece.x - m_params.centreX, dz = piece.z - m_params.centreZ;
    const float dist = std::sqrt(dx * dx + dz * dz);
    float fade = 1.0f;
    // Fades linearly from 1 at fadeStart to 0 at fadeEnd. For example, 1000 to 1420 with dist 1210
    // gives 0.5. Past the end, a piece that is not fading in is hidden at once; one fading in gets
    // alpha 0 and is skipped at the check below.
    if (dist > m_params.fadeStart) {
      const float span = m_params.fadeEnd - m_params.fadeStart;
      fade = span > 0.0f ? 1.0f - (dist - m_params.fadeStart) / span : 0.0f;
      if (fade <= 0.0f) {
        if (piece.state != kCloudPieceFadingIn) {
          piece.Hide(TRUE);
          continue;
        }
        fade = 0.0f;
      }
    }
    const float a = piece.alpha * fade;
    if (a == 0.0f) continue;
    static constexpr float kSigns[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    D3DXVECTOR4 world[4], clip[4], offset[4];
    float alphas[4];
    int alphaSum = 0;
    for (int k = 0; k < 4; ++k) {
      float ox = piece.x - eye.x + kSigns[k][0] * piece.halfSize;
      float oz = piece.z - eye.z + kSigns[k][1] * piece.halfSize;
      const float o2 = ox * ox + oz * oz;
      const float length = std::sqrt(o2);
      // A base height of up to 0.08 R from the weight, plus a dome of 0.1 R at the eye that falls
      // to 0 at R. For example, weight 0.5 with a corner at 0.5 R gives 0.04 R + 0.075 R = 0.115
      // R.
      float y = piece.weight * 0.08f * R + (R > 0.0f ? (1.0f - o2 / (R * R)) : 0.0f) * 0.1f * R;
      if (length >= R && length > 0.0f) {
        const float pull = R / length;
        ox *= pull;
        oz *= pull;
        y *= pull;
      }
      offset[k] = D3DXVECTOR4(ox, y, oz, 0.0f);
      world[k] = D3DXVECTOR4(eye.x + ox, y + heightOffset, eye.z + oz, 1.0f);
      clip[k] = ToClip(viewProjection, world[k]);
      // Uses the unpulled distance against radius, so a corner at or past R (0.9 radius) gets
      // alpha 0.
      alphas[k] = CloudCornerAlpha(a, length, radius);
      alphaSum += static_cast<int>(std::lround(alphas[k] * 255.0f));
    }
    if (AllOutside(clip) || alphaSum == 0) continue;
    void* out = renderer->GetWriteTriangles(2, bump);
    // A full buffer ends the whole loop, and the remaining pieces go undrawn this frame.
    if (out == nullptr) break;
    const SCloudTile t = renderer->GetTile(piece.tile);
    const float uv[4][2] = {{t.uMin, t.vMin}, {t.uMin, t.vMax}, {t.uMax, t.vMin}, {t.uMax, t.vMax}};
    DWORD colours[4], speculars[4];
    // Heavier pieces pass GetCloudColour a smaller share of the process-wide light factor.
    const float x = (1.0f - piece.weight) * lightFactor;
    for (int k = 0; k < 4; ++k) {
      // d points from the corner toward the eye.
      const D3DXVECTOR4 d = Normalized(D3DXVECTOR4(-offset[k].x, -offset[k].y, -offset[k].z, 0.0f));
      D3DXVECTOR4 c;
      lighting.GetCloudColour(&c, d, x);
      colours[k] = PackColorARGB(c.x, c.y, c.z, alphas[k]);
      speculars[k] = bump ? EncodePieceLightVector(lighting, d, alphas[k]) : 0;
    }
    // Two triangles, (0, 1, 2) and (2, 1, 3), sharing the 1-2 diagonal.
    static constexpr int kOrder[6] = {0, 1, 2, 2, 1, 3};
    for (int v = 0; v < 6; ++v) {
      const int k = kOrder[v];
      if (bump)
        static_cast<SCloudBumpVertex*>(out)[v] = {world[k].x,   world[k].y, world[k].z, colours[k],
                                                  speculars[k], uv[k][0],   uv[k][1]};
      else
        static_cast<SCloudVertex*>(out)[v] = {world[k].x, world[k].y, world[k].z, colours[k], uv[k][0], uv[k][1]};
    }
    renderer->Advance(2);
    piece.drawn = 1;
    ++m_drawnCount;
  }
}

// --- the renderer --------------------------------------------------------------------------

BOOL CCloudPiecesOperatorRenderer::Create(CDX3DDevice* device, CTextureCreator* creator,
                                          const std::vector<CCloudPiecesOperator*>& operators, SCloudLighting* lighting,
                                          const char* path, int entryIndex, BOOL dynamic) {
  m_operators = operators;
  // Two triangles per piece, summed over the operators in 64 bits, so a total beyond a DWORD fails
  // instead of wrapping. Null operators add nothing.
  unsigned long long capacity = 0;
  for (CCloudPiecesOperator* op : operators)
    if (op) capacity += 2ull * op->GetPieceCount();
  if (operators.empty() || capacity == 0 || capacity > 0xFFFFFFFFull) return FALSE;
  return LoadFromPack(device, creator, static_cast<DWORD>(capacity), lighting, path, entryIndex, dynamic);
}

void CCloudPiecesOperatorRenderer::Fill(CDX3DDevice* device, float heightOffset) {
  // Locked once for all operators. If the lock fails, no operator's Fill runs and their drawn
  // counts keep their previous values.
  if (!Lock()) return;
  for (CCloudPiecesOperator* op : m_operators)
    if (op) op->Fill(device, heightOffset);
  Unlock();
}
