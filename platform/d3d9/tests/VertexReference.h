// A CPU model of Direct3D 9's fixed-function vertex stage, written from
// the documented formulas (camera-space lighting, vertex fog, texture
// coordinate generation and transforms, vertex blending with the implicit
// last weight, point scaling, world-space clip planes), to check the
// generated programs against.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/DeviceState.h"

namespace d3d9test {

// Four floats used for positions, normals, colours (r, g, b, a in x..w) and texture coordinates;
// operator[] indexes the members as if they were consecutive.
struct V4 {
  float x = 0, y = 0, z = 0, w = 0;
  float& operator[](int i) { return (&x)[i]; }
  float operator[](int i) const { return (&x)[i]; }
};
inline V4 operator+(V4 a, V4 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline V4 operator-(V4 a, V4 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline V4 operator*(V4 a, float s) {
  return {a.x * s, a.y * s, a.z * s, a.w * s};
}
// Componentwise product, used to modulate light colours by material colours.
inline V4 Mul(V4 a, V4 b) {
  return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
}
inline float Dot3(V4 a, V4 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline V4 Norm3(V4 a) {
  float l = std::sqrt(Dot3(a, a));
  // A zero-length input gives the zero vector instead of dividing by zero; w is always dropped to
  // 0.
  return l > 0 ? V4{a.x / l, a.y / l, a.z / l, 0} : V4{};
}
// Row vector times matrix.
inline V4 Transform(V4 v, const D3DMATRIX& m) {
  V4 r;
  // Each r[j] is the sum over k of v[k] * m[k][j]. The fourth row therefore translates only when
  // v.w is 1, and directions (w = 0) ignore it.
  for (int j = 0; j < 4; ++j) r[j] = v.x * m.m[0][j] + v.y * m.m[1][j] + v.z * m.m[2][j] + v.w * m.m[3][j];
  return r;
}
// In the row-vector convention MatMul(a, b) applies a first, then b; MatMul(world, view) maps
// model space straight to camera space.
inline D3DMATRIX MatMul(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}
// Normal (w = 0) through the inverse transpose of the upper 3x3 of m (for
// the affine matrices of the tests, the upper 3x3 of the 4x4 inverse).
inline V4 TransformNormal(V4 n, const D3DMATRIX& m) {
  const auto& a = m.m;
  // Determinant of the upper 3x3 by expansion along row 0. Under a uniform scale of 2, det is 8
  // and the inverse holds 0.5 on its diagonal, so the normal halves before any normalisation.
  float det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
              a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  // A singular matrix leaves the normal as it is.
  if (std::fabs(det) <= 1e-20f) return {n.x, n.y, n.z, 0};
  // inverse of the 3x3 (column j of the inverse is the cofactors of row j)...
  float inv[3][3];
  inv[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
  inv[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
  inv[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
  inv[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
  inv[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
  inv[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
  inv[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
  inv[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
  inv[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
  // ... and n x (inverse)^T = inverse x n (as a column).
  V4 r;
  for (int i = 0; i < 3; ++i) r[i] = inv[i][0] * n.x + inv[i][1] * n.y + inv[i][2] * n.z;
  return r;
}
inline V4 ColorValue(const D3DCOLORVALUE& c) {
  return {c.r, c.g, c.b, c.a};
}
// Render states such as fog start or point size keep a float's bits in a DWORD; memcpy
// reinterprets those bits without converting the value.
inline float Bits(DWORD d) {
  float f;
  std::memcpy(&f, &d, 4);
  return f;
}
inline V4 Saturate(V4 v) {
  for (int i = 0; i < 4; ++i) v[i] = std::clamp(v[i], 0.f, 1.f);
  return v;
}

// The vertex's inputs. The has* flags and weightCount say which elements the layout carries, and
// texComponents[i] of 0 means the vertex has no coordinate set i.
struct ReferenceVertex {
  V4 position;  // x, y, z
  float weights[3] = {};
  int weightCount = 0;  // BLENDWEIGHT components in the vertex layout
  V4 normal;
  bool hasNormal = false;
  float pointSize = 0;
  bool hasPointSize = false;
  V4 diffuse, specular;
  bool hasDiffuse = false, hasSpecular = false;
  V4 tex[8];
  int texComponents[8] = {};
};

// The stage's results. fog stays 1 unless vertex fog is computed, and clipDistance holds one value
// per user clip plane.
struct ReferenceOutput {
  V4 clip;  // before the device's half-pixel shift
  V4 diffuse, specular;
  float fog = 1;
  V4 tex[8];
  float pointSize = 0;
  float clipDistance[6] = {};
};

// Applies, in order: blending and the camera-space transform, projection, lighting (or unlit
// colours), vertex fog, texture coordinates for all eight stages, point size, and world-space clip
// distances. Each step reads only the state s, the caps and the vertex v.
inline ReferenceOutput ReferenceVertexStage(const d3d9::DeviceState& s, const D3DCAPS9& caps,
                                            const ReferenceVertex& v) {
  const DWORD* rs = s.renderStates;
  ReferenceOutput out;
  const D3DMATRIX& view = s.transforms[D3DTS_VIEW];
  const D3DMATRIX& proj = s.transforms[D3DTS_PROJECTION];
  // Blending: the vertex blend state's count of weights, the last matrix
  // taking 1 minus their sum.
  int weights = 0;
  // Only VERTEXBLEND values 1..3 give weights, capped by what the vertex holds. With state 2 and
  // weights 0.25 and 0.5, w becomes {0.25, 0.5, 0.25}; any other state keeps one matrix with
  // weight 1.
  if (rs[D3DRS_VERTEXBLEND] >= 1 && rs[D3DRS_VERTEXBLEND] <= 3)
    weights = std::min<int>(rs[D3DRS_VERTEXBLEND], v.weightCount);
  float w[4] = {1, 0, 0, 0};
  if (weights) {
    float sum = 0;
    for (int i = 0; i < weights; ++i) sum += w[i] = v.weights[i];
    w[weights] = 1 - sum;
  }
  V4 p{v.position.x, v.position.y, v.position.z, 1};
  V4 world, eye, normal;
  for (int i = 0; i <= weights; ++i) {
    // Index 256 + i is D3DTS_WORLDMATRIX(i), so blend matrix i pairs with weight w[i].
    const D3DMATRIX& m = s.transforms[256 + i];
    world = world + Transform(p, m) * w[i];
    eye = eye + Transform(p, MatMul(m, view)) * w[i];
    if (v.hasNormal) normal = normal + TransformNormal(v.normal, MatMul(m, view)) * w[i];
  }
  out.clip = Transform(V4{eye.x, eye.y, eye.z, 1}, proj);
  bool lighting = rs[D3DRS_LIGHTING] != 0;
  // Lighting always normalises the blended normal; without lighting, only NORMALIZENORMALS does.
  if (lighting || rs[D3DRS_NORMALIZENORMALS]) normal = Norm3(normal);

  // A missing diffuse colour defaults to opaque white, a missing specular colour to zero.
  V4 diffuse = v.hasDiffuse ? v.diffuse : V4{1, 1, 1, 1};
  V4 specular = v.hasSpecular ? v.specular : V4{0, 0, 0, 0};
  if (lighting) {
    // A vertex colour replaces the material only when COLORVERTEX is on, the source names that
    // colour and the vertex carries it; otherwise the material colour is used.
    auto source = [&](DWORD state, const D3DCOLORVALUE& material) {
      DWORD src = rs[state];
      if (rs[D3DRS_COLORVERTEX] && src == D3DMCS_COLOR1 && v.hasDiffuse) return v.diffuse;
      if (rs[D3DRS_COLORVERTEX] && src == D3DMCS_COLOR2 && v.hasSpecular) return v.specular;
      return ColorValue(material);
    };
    V4 cd = source(D3DRS_DIFFUSEMATERIALSOURCE, s.material.Diffuse);
    V4 ca = source(D3DRS_AMBIENTMATERIALSOURCE, s.material.Ambient);
    V4 cs = source(D3DRS_SPECULARMATERIALSOURCE, s.material.Specular);
    V4 ce = source(D3DRS_EMISSIVEMATERIALSOURCE, s.material.Emissive);
    DWORD g = rs[D3DRS_AMBIENT];
    // D3DRS_AMBIENT is read as ARGB with its alpha ignored; 0x00404040 gives about 0.251 per
    // channel.
    V4 ambient{float((g >> 16) & 0xFF) / 255.f, float((g >> 8) & 0xFF) / 255.f, float(g & 0xFF) / 255.f, 0};
    V4 diff, spec;
    for (const auto& [index, slot] : s.lights) {
      if (!slot.enabled) continue;
      const D3DLIGHT9& l = slot.light;
      V4 ldir;
      float atten = 1;
      if (l.Type == D3DLIGHT_DIRECTIONAL) {
        // The direction is taken into camera space and negated, so ldir points from the vertex
        // toward the light, as it does for point lights.
        ldir = Norm3(Transform(V4{l.Direction.x, l.Direction.y, l.Direction.z, 0}, view)) * -1.f;
      } else {
        V4 lp = Transform(V4{l.Position.x, l.Position.y, l.Position.z, 1}, view);
        V4 d = lp - eye;
        float dist = std::sqrt(Dot3(d, d));
        ldir = Norm3(d);
        // Past Range the light adds nothing. Otherwise atten is 1 / (a0 + a1*d + a2*d*d); for a0 =
        // 1, a1 = 0.5 and d = 2 that is 0.5.
        atten = dist > l.Range ? 0.f : 1.f / (l.Attenuation0 + l.Attenuation1 * dist + l.Attenuation2 * dist * dist);
        if (l.Type == D3DLIGHT_SPOT) {
          float rho = Dot3(Norm3(Transform(V4{l.Direction.x, l.Direction.y, l.Direction.z, 0}, view)), ldir * -1.f);
          float ct = std::cos(l.Theta / 2), cp = std::cos(l.Phi / 2);
          // Inside the inner cone (half-angle Theta/2) the factor is 1, and outside the outer cone
          // (Phi/2) it is 0. In between it rises as ((rho - cp) / (ct - cp)) raised to Falloff.
          float spot = rho > ct ? 1.f : rho <= cp ? 0.f : std::pow((rho - cp) / (ct - cp), l.Falloff);
          atten *= spot;
        }
      }
      ambient = ambient + ColorValue(l.Ambient) * atten;
      float nl = std::max(Dot3(normal, ldir), 0.f);
      diff = diff + ColorValue(l.Diffuse) * (nl * atten);
      if (rs[D3DRS_SPECULARENABLE] && nl > 0) {
        // The viewer direction comes from the vertex toward the camera with a local viewer, or is
        // the fixed (0, 0, -1) otherwise. Its halfway vector with ldir drives the highlight.
        V4 toViewer = rs[D3DRS_LOCALVIEWER] ? Norm3(eye * -1.f) : V4{0, 0, -1, 0};
        V4 h = Norm3(toViewer + ldir);
        float nh = Dot3(normal, h);
        if (nh > 0) spec = spec + ColorValue(l.Specular) * (std::pow(nh, std::max(s.material.Power, 0.f)) * atten);
      }
    }
    // Lit diffuse is emissive + ambient * Ca + summed diffuse * Cd, with alpha taken from the
    // diffuse source. Specular takes its alpha from the specular source.
    diffuse = ce + Mul(ambient, ca) + Mul(diff, cd);
    diffuse.w = cd.w;
    specular = Mul(spec, cs);
    specular.w = cs.w;
  }
  out.diffuse = Saturate(diffuse);
  out.specular = Saturate(specular);

  // Vertex fog applies only when table fog is off.
  if (rs[D3DRS_FOGENABLE] && rs[D3DRS_FOGTABLEMODE] == D3DFOG_NONE) {
    // Range fog uses the Euclidean distance to the eye; otherwise the depth |z| is used.
    float d = rs[D3DRS_RANGEFOGENABLE] ? std::sqrt(Dot3(eye, eye)) : std::fabs(eye.z), start = Bits(rs[D3DRS_FOGSTART]),
          end = Bits(rs[D3DRS_FOGEND]);
    float density = Bits(rs[D3DRS_FOGDENSITY]);
    switch (rs[D3DRS_FOGVERTEXMODE]) {
      case D3DFOG_LINEAR:
        // With start 10, end 50 and d 20, fog is 30/40 = 0.75.
        out.fog = end == start ? 0.f : std::clamp((end - d) / (end - start), 0.f, 1.f);  // equal ends: full fog
        break;
      case D3DFOG_EXP:
        out.fog = std::exp(-density * d);
        break;
      case D3DFOG_EXP2:
        out.fog = std::exp(-(density * d) * (density * d));
        break;
      default:
        // Any other vertex fog mode passes on the specular alpha as the fog value.
        out.fog = out.specular.w;
        break;
    }
  }

  for (int i = 0; i < 8; ++i) {
    const DWORD* t = s.stageStates[i];  // every stage's coordinates, whatever its operation
    DWORD index = t[D3DTSS_TEXCOORDINDEX];
    V4 c;
    int components = 4;
    // The high word selects a generated coordinate; otherwise the low three bits pick the vertex's
    // own coordinate set.
    switch (index & 0xFFFF0000) {
      case D3DTSS_TCI_CAMERASPACENORMAL:
        c = {normal.x, normal.y, normal.z, 1};
        break;
      case D3DTSS_TCI_CAMERASPACEPOSITION:
        c = {eye.x, eye.y, eye.z, 1};
        break;
      case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR: {
        // This reflects the eye direction about the normal, e - 2(n·e)n. It uses the normalised
        // eye position with a local viewer, else (0, 0, 1).
        V4 e = rs[D3DRS_LOCALVIEWER] ? Norm3(eye) : V4{0, 0, 1, 0};
        c = e - normal * (2 * Dot3(normal, e));
        c.w = 1;
        break;
      }
      default:
        components = v.texComponents[index & 7];
        c = v.tex[index & 7];
        if (components == 0) {
          c = {0, 0, 0, 1};  // a coordinate set the vertex lacks
          components = 4;
        }
        break;
    }
    // The low bits are the D3DTTFF_COUNTn count; 0 leaves the coordinates untransformed.
    DWORD count = t[D3DTSS_TEXTURETRANSFORMFLAGS] & 7;
    if (count) {
      // A coordinate of n components gains a 1 as its (n+1)-th before the
      // texture matrix: for (u, v) the third row translates.
      V4 in = c;
      if (components < 4) {
        for (int k = components; k < 4; ++k) in[k] = 0;
        in[components] = 1;
      }
      c = Transform(in, s.transforms[D3DTS_TEXTURE0 + i]);
      // COUNTn passes n results on; the others read 0, and q reads 1.
      V4 kept = {0, 0, 0, 1};
      // The count is capped at 4. COUNT2 turns a transformed (x, y, z, w) into (x, y, 0, 1).
      for (int k = 0; k < int(std::min<DWORD>(count, 4)); ++k) kept[k] = c[k];
      c = kept;
    }
    out.tex[i] = c;
  }

  float size = v.hasPointSize ? v.pointSize : Bits(rs[D3DRS_POINTSIZE]);
  if (rs[D3DRS_POINTSCALEENABLE]) {
    float de = std::sqrt(Dot3(eye, eye));
    // The size becomes viewport height * size * sqrt(1 / (A + B*d + C*d*d)). For height 480, size
    // 1, A = 1 and B = C = 0 the result is 480.
    size = float(s.viewport.Height) * size *
           std::sqrt(1.f / (Bits(rs[D3DRS_POINTSCALE_A]) + Bits(rs[D3DRS_POINTSCALE_B]) * de +
                            Bits(rs[D3DRS_POINTSCALE_C]) * de * de));
  }
  // The maximum is the smaller of the render state and the caps. The minimum is also capped at it,
  // so the clamp's lower bound never exceeds its upper bound.
  float maxSize = std::min(Bits(rs[D3DRS_POINTSIZE_MAX]), caps.MaxPointSize);
  out.pointSize = std::clamp(size, std::min(Bits(rs[D3DRS_POINTSIZE_MIN]), maxSize), maxSize);

  for (int i = 0; i < 6; ++i) {
    const float* plane = s.clipPlanes[i];
    // Each distance is the blended world position dotted with plane (a, b, c) plus d; its sign
    // tells which side of the plane the vertex lies on.
    out.clipDistance[i] = world.x * plane[0] + world.y * plane[1] + world.z * plane[2] + plane[3];
  }
  return out;
}

}  // namespace d3d9test
