/*
 * Draws a ring of distant cloud pieces. Each piece is a vertical quad standing on a circle of the
 * given radius around the origin, turned by its own random angle and textured with a random tile
 * from the loaded pack. Create reads the alpha and light amount, loads two triangles per piece,
 * builds one template quad, picks the pieces and fills the buffer. SetRadius rebuilds the template
 * and refills. Fill lights each corner from the shared lighting and stores its colour, plus a
 * light vector encoded in the specular colour for bump vertices.
 */
#include "sky/FarClouds.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "core/ByteReader.h"
#include "render/DX3DDevice.h"

namespace {

// A zero or NaN length gives the zero vector. The result's w is always 0.
D3DXVECTOR4 Normalized(const D3DXVECTOR4& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(length > 0.0f)) return D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
  return D3DXVECTOR4(v.x / length, v.y / length, v.z / length, 0.0f);
}

// Rotation about the vertical axis by theta (row vectors).
D3DXVECTOR4 RotateY(const D3DXVECTOR4& v, float theta) {
  const float c = std::cos(theta), s = std::sin(theta);
  // Rotating by θ adds θ to the angle φ of a point (R sin φ, R cos φ). For example, θ = π/2 turns
  // (0,0,1) into (1,0,0).
  return D3DXVECTOR4(v.x * c + v.z * s, v.y, -v.x * s + v.z * c, 0.0f);
}

}  // namespace

// A record holds four 4-byte little-endian fields: piece count, entry index, alpha and light
// amount. A short record leaves `out` untouched.
BOOL ReadFarCloudParams(const BYTE* bytes, DWORD size, SFarCloudParams* out) {
  if (bytes == nullptr || out == nullptr || size < kFarCloudRecordSize) return FALSE;
  out->pieceCount = static_cast<int>(LoadLeU32(bytes));
  out->entryIndex = static_cast<int>(LoadLeU32(bytes + 4));
  out->alpha = LoadLeF32(bytes + 8);
  out->lightAmount = LoadLeF32(bytes + 12);
  return TRUE;
}

BOOL CFarClouds::Create(CDX3DDevice* device, CTextureCreator* creator, float radius, const SFarCloudParams& params,
                        SCloudLighting* lighting, const char* path) {
  // Everything is reset first, so a zero-count or failed Create leaves no pieces to fill.
  m_pieces.clear();
  ReleaseBuffer();
  m_capacity = 0;
  m_writtenTriangles = 0;
  m_radius = radius;
  m_alpha = params.alpha;
  m_lightAmount = params.lightAmount;
  DWORD count = ClampCloudPieceCount(params.pieceCount);
  // An alpha that is zero, negative or NaN yields no pieces. Create still returns TRUE in that
  // case.
  if (!(m_alpha > 0.0f)) count = 0;
  if (count == 0) return TRUE;
  if (!LoadFromPack(device, creator, 2 * count, lighting, path, params.entryIndex, FALSE)) return FALSE;
  BuildTemplate();
  const DWORD tiles = GetTileCount();
  m_pieces.resize(count);
  for (SPiece& piece : m_pieces) {
    // The angle is rand scaled by 2π / 32767.
    piece.angle = float(std::rand()) * 2.0f * std::numbers::pi_v<float> / 32767.0f;
    piece.tile = DrawCloudTile(tiles, std::rand());
  }
  Fill(device);
  return TRUE;
}

void CFarClouds::SetRadius(CDX3DDevice* device, float radius) {
  m_radius = radius;
  BuildTemplate();
  Fill(device);
}

void CFarClouds::BuildTemplate() {
  // Corner a sits on the circle at +z, and corner b sits arcAngle further round. The height is the
  // chord between them times heightFactor. For example, radius 1000 and arcAngle 0.2 give a chord
  // of 2·1000·sin 0.1 ≈ 199.7, so a heightFactor of 0.5 makes the quad about 99.8 high.
  const D3DXVECTOR4 a(0.0f, 0.0f, m_radius, 0.0f);
  const D3DXVECTOR4 b(m_radius * std::sin(-m_arcAngle), 0.0f, m_radius * std::cos(-m_arcAngle), 0.0f);
  const float dx = a.x - b.x, dz = a.z - b.z;
  const float h = std::sqrt(dx * dx + dz * dz) * m_heightFactor;
  m_topA = D3DXVECTOR4(a.x, h, a.z, 0.0f);
  m_topB = D3DXVECTOR4(b.x, h, b.z, 0.0f);
  m_bottomA = a;
  m_bottomB = b;
}

void CFarClouds::GetPieceCorners(DWORD i, D3DXVECTOR4 corners[4]) const {
  if (i >= m_pieces.size()) return;
  // The template spans angles 0 to −arcAngle. This θ shifts it so the piece spans arcAngle centred
  // on angle −angle. An out-of-range index leaves `corners` unchanged.
  const float theta = -(m_pieces[i].angle - m_arcAngle / 2.0f);
  corners[0] = RotateY(m_topA, theta);
  corners[1] = RotateY(m_topB, theta);
  corners[2] = RotateY(m_bottomA, theta);
  corners[3] = RotateY(m_bottomB, theta);
}

DWORD CFarClouds::EncodeLightVector(const D3DXVECTOR4& d, float alpha) const {
  if (m_lighting == nullptr) return PackColorARGB(0.5f, 0.5f, 0.5f, alpha);
  // The corner's frame: forward d, right = up x forward, up completing it.
  const D3DXVECTOR4 forward = d;
  // For a vertical forward vector, `right` normalizes to zero, so `up`, x and y all become 0.
  D3DXVECTOR4 right = Normalized(D3DXVECTOR4(forward.z, 0.0f, -forward.x, 0.0f));
  const D3DXVECTOR4 up(forward.y * right.z - forward.z * right.y, forward.z * right.x - forward.x * right.z,
                       forward.x * right.y - forward.y * right.x, 0.0f);
  const D3DXVECTOR4& L = m_lighting->lightDirection;
  const D3DXVECTOR4 toLight(-L.x, -L.y, -L.z, 0.0f);
  float x = toLight.x * right.x + toLight.y * right.y + toLight.z * right.z;
  float y = toLight.x * up.x + toLight.y * up.y + toLight.z * up.z;
  const float z0 = toLight.x * forward.x + toLight.y * forward.y + toLight.z * forward.z;
  const float planar = std::sqrt(x * x + y * y);
  if (planar > 0.0f) {
    x /= planar;
    y /= planar;
  } else {
    x = y = 0.0f;
  }
  const float s = m_lighting->bumpScale;
  // Each term maps −1..1 into 0..1, and green is flipped. For example, s = 1, x = 1, y = 0 and z0
  // = 0 give red 1, green 0.5 and blue 0.75.
  return PackColorARGB((s * x + 1.0f) / 2.0f, (1.0f - s * y) / 2.0f, ((z0 / 2.0f + 0.5f) * s + 1.0f) / 2.0f, alpha);
}

void CFarClouds::Fill(CDX3DDevice*) {
  if (m_pieces.empty() || m_alpha == 0.0f || m_lighting == nullptr) return;
  if (!Lock()) return;
  const SCloudLighting& lighting = *m_lighting;
  for (DWORD i = 0; i < m_pieces.size(); ++i) {
    // When the buffer has no more room the loop stops, and the remaining pieces are not written.
    void* out = GetWriteTriangles(2, IsBumpMode());
    if (out == nullptr) break;
    D3DXVECTOR4 corners[4];
    GetPieceCorners(i, corners);
    const SCloudTile t = GetTile(m_pieces[i].tile);
    const float uv[4][2] = {{t.uMin, t.vMin}, {t.uMax, t.vMin}, {t.uMin, t.vMax}, {t.uMax, t.vMax}};
    DWORD colours[4], speculars[4];
    for (int k = 0; k < 4; ++k) {
      // d points from the corner toward the ring's centre.
      const D3DXVECTOR4 d = Normalized(D3DXVECTOR4(-corners[k].x, -corners[k].y, -corners[k].z, 0.0f));
      D3DXVECTOR4 c;
      lighting.GetCloudColour(&c, d, m_lightAmount);
      colours[k] = PackColorARGB(c.x, c.y, c.z, m_alpha);
      speculars[k] = EncodeLightVector(d, m_alpha);
    }
    // The corners are top A, top B, bottom A and bottom B. This order makes the triangles 0‑1‑2
    // and 2‑1‑3.
    static constexpr int kOrder[6] = {0, 1, 2, 2, 1, 3};
    for (int v = 0; v < 6; ++v) {
      const int k = kOrder[v];
      if (IsBumpMode()) {
        static_cast<SCloudBumpVertex*>(out)[v] = {corners[k].x, corners[k].y, corners[k].z, colours[k],
                                                  speculars[k], uv[k][0],     uv[k][1]};
      } else {
        static_cast<SCloudVertex*>(out)[v] = {corners[k].x, corners[k].y, corners[k].z, colours[k], uv[k][0], uv[k][1]};
      }
    }
    Advance(2);
  }
  Unlock();
}
