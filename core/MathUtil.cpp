/*
 * Implements the shared quaternion, rotation-matrix, transform and vector helpers, mostly as
 * direct formulas on D3DXMATRIX rows read and written through Row and SetRow, with a few handed
 * straight to D3DX functions. Two file-local helpers, a cofactor 3x3 inverse and a row vector
 * times 3x3 product, serve the affine inverse, the in-place 3x3 inverse and the inverse transform
 * of a vector. The functions keep no state. Several copy their input or read every needed row
 * before the first write, which lets the output be one of the inputs. FastSinCos returns
 * half-angle values that Matrix34FromAxisAngle doubles into a cosine and sine.
 */
#include "core/MathUtil.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "core/VectorOps.h"

using namespace vecops;

namespace {

// Inverse of the upper 3x3 of m by cofactors over the determinant.
void Inverse3x3(float out[3][3], const D3DXMATRIX& m) {
  const float(*a)[4] = m.m;
  // Each out[i][j] is cofactor (j, i) over det: the adjugate is the transposed cofactor matrix. So
  // c00..c02, the cofactors of row 0, fill column 0 and also expand the determinant along row 0.
  const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
  const float inv = 1.0f / det;
  out[0][0] = c00 * inv;
  out[1][0] = c01 * inv;
  out[2][0] = c02 * inv;
  out[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
  out[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
  out[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
  out[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
  out[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
  out[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
}

// Row vector (x, y, z) times a 3x3 matrix.
D3DXVECTOR4 Times3x3(const D3DXVECTOR4& v, const float m[3][3], float w) {
  return D3DXVECTOR4(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                     v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2], w);
}

}  // namespace

// ---- quaternions ---------------------------------------------------------

void QuaternionProduct(D3DXQUATERNION* out, const D3DXQUATERNION& a, const D3DXQUATERNION& b) {
  // D3DXQuaternionMultiply(q1, q2) yields the rotation q1 followed by q2. Passing b first
  // therefore gives b followed by a, which is the algebraic product a * b.
  D3DXQuaternionMultiply(out, &b, &a);
}

void QuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION& a, const D3DXQUATERNION& b, float t) {
  D3DXQuaternionSlerp(out, &a, &b, t);
}

void QuaternionRotateVector(D3DXVECTOR4* out, const D3DXQUATERNION& q, const D3DXVECTOR4& v) {
  // v' = v + w t + u x t with u the vector part and t = 2 u x v.
  const D3DXVECTOR4 u(q.x, q.y, q.z, 0.0f);
  // Only valid for a unit q; the w of v passes through untouched, so points and directions keep
  // their w.
  const D3DXVECTOR4 t = Scale3(Cross3(u, v), 2.0f);
  const D3DXVECTOR4 c = Cross3(u, t);
  *out = D3DXVECTOR4(v.x + q.w * t.x + c.x, v.y + q.w * t.y + c.y, v.z + q.w * t.z + c.z, v.w);
}

void QuaternionFromTwoVectors(D3DXQUATERNION* out, const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
  // k is the cosine of the angle between a and b; a value just above 1 from rounding also counts
  // as equal vectors.
  const float k = Dot3(a, b);
  const D3DXVECTOR4 x = Cross3(a, b);
  const bool parallel = IsTiny3(x, kMathEpsilon);
  if (k > 1.0f || (parallel && k >= 0.0f)) {
    *out = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
    return;
  }
  // Half-angle form: w = cos(angle/2) = sqrt((1 + k)/2), and for unit inputs |a x b| = sin(angle)
  // = 2 sin(angle/2) w, so x / (2w) has length sin(angle/2). Example: a = x axis, b = y axis gives
  // k = 0, x = (0, 0, 1), w = s = 0.7071 and q = (0, 0, 0.7071, 0.7071), a quarter turn about z.
  // Parallel vectors with k < 0, and k at or below -0.999999, fall through to the half turn.
  if (!parallel && k > -0.999999f) {
    const float w = std::sqrt((k + 1.0f) * 0.5f);
    const float s = 1.0f / (2.0f * w);
    *out = D3DXQUATERNION(x.x * s, x.y * s, x.z * s, w);
    return;
  }
  // Opposite or nearly opposite: a half turn about an axis perpendicular to a,
  // made from the coordinate axis along which a is smallest.
  D3DXVECTOR4 e(0.0f, 0.0f, 0.0f, 0.0f);
  if (std::fabs(a.x) < std::fabs(a.y))
    e.x = 1.0f;
  else if (std::fabs(a.z) <= std::fabs(a.y))
    e.z = 1.0f;
  else
    e.y = 1.0f;
  // A quaternion with w = 0 and a unit vector part is a half turn. For a nonzero a, the chosen e
  // is never parallel to a, so e x a is a nonzero perpendicular.
  const D3DXVECTOR4 axis = Normalize3(Cross3(e, a));
  *out = D3DXQUATERNION(axis.x, axis.y, axis.z, 0.0f);
}

void QuaternionFromEuler(D3DXQUATERNION* out, float ax, float ay, float az) {
  // Each axis quaternion holds the sine and cosine of half its angle; the two D3DX products apply
  // qx, then qy, then qz.
  const D3DXQUATERNION qx(std::sin(ax * 0.5f), 0.0f, 0.0f, std::cos(ax * 0.5f));
  const D3DXQUATERNION qy(0.0f, std::sin(ay * 0.5f), 0.0f, std::cos(ay * 0.5f));
  const D3DXQUATERNION qz(0.0f, 0.0f, std::sin(az * 0.5f), std::cos(az * 0.5f));
  D3DXQUATERNION xy;
  D3DXQuaternionMultiply(&xy, &qx, &qy);
  D3DXQuaternionMultiply(out, &xy, &qz);
}

void QuaternionPower(D3DXQUATERNION* q, float t) {
  // For a unit q the vector length is sin(angle/2) and w is cos(angle/2), so atan2 recovers the
  // half angle, which t then scales. The vector part is rescaled to the new sine, so the axis is
  // kept. Example: (0, 0, 0.7071, 0.7071) with t = 0.5 gives theta = pi/8, s = 0.5412 and (0, 0,
  // 0.3827, 0.9239), an eighth turn.
  const float length = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z);
  // The negated test also returns on NaN; a near-identity quaternion has no axis to scale and is
  // left as it is.
  if (!(length > kMathEpsilon)) return;
  const float theta = std::atan2(length, q->w) * t;
  const float s = std::sin(theta) / length;
  q->x *= s;
  q->y *= s;
  q->z *= s;
  q->w = std::cos(theta);
}

// ---- 3x4 rotation matrices -----------------------------------------------

void Matrix34Identity(D3DXMATRIX* m) {
  // Only rows 0..2 are set, with zero fourth elements; row 3 keeps whatever the caller had there.
  SetRow(m, 0, D3DXVECTOR4(1.0f, 0.0f, 0.0f, 0.0f));
  SetRow(m, 1, D3DXVECTOR4(0.0f, 1.0f, 0.0f, 0.0f));
  SetRow(m, 2, D3DXVECTOR4(0.0f, 0.0f, 1.0f, 0.0f));
}

void Matrix34Transpose(D3DXMATRIX* m) {
  std::swap(m->m[0][1], m->m[1][0]);
  std::swap(m->m[0][2], m->m[2][0]);
  std::swap(m->m[1][2], m->m[2][1]);
}

void Matrix34Multiply(D3DXMATRIX* out, const D3DXMATRIX& a, const D3DXMATRIX& b) {
  // Copies of a and b let out be either input, because rows of out are written while rows of a and
  // b are still being read.
  const D3DXMATRIX turn = a;
  const D3DXMATRIX rows = b;
  for (int r = 0; r < 3; ++r) {
    const D3DXVECTOR4 row = Row(rows, r);
    SetRow(out, r, TransformNormal(row, turn, row.w));
  }
}

void Matrix34ScaleRows(D3DXMATRIX* out, const D3DXMATRIX& m, const D3DXVECTOR4& s) {
  const float scale[3] = {s.x, s.y, s.z};
  for (int r = 0; r < 3; ++r) SetRow(out, r, Row(m, r) * scale[r]);
}

void Matrix34FromQuaternion(D3DXMATRIX* out, const D3DXQUATERNION& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  // The 1 - 2y^2 - 2z^2 diagonal assumes |q| = 1; any other length also scales the result.
  SetRow(out, 0, D3DXVECTOR4(1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y, 0.0f));
  SetRow(out, 1, D3DXVECTOR4(2 * x * y - 2 * w * z, 1 - 2 * z * z - 2 * x * x, 2 * y * z + 2 * w * x, 0.0f));
  SetRow(out, 2, D3DXVECTOR4(2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 1 - 2 * x * x - 2 * y * y, 0.0f));
}

void Matrix34FromAxisCosSin(D3DXMATRIX* out, const D3DXVECTOR4& a, float c, float s) {
  const float k = 1.0f - c;
  SetRow(out, 0, D3DXVECTOR4(c + k * a.x * a.x, k * a.x * a.y + s * a.z, k * a.x * a.z - s * a.y, k * a.x * a.w));
  SetRow(out, 1, D3DXVECTOR4(k * a.x * a.y - s * a.z, c + k * a.y * a.y, k * a.y * a.z + s * a.x, k * a.y * a.w));
  SetRow(out, 2, D3DXVECTOR4(k * a.x * a.z + s * a.y, k * a.y * a.z - s * a.x, c + k * a.z * a.z, k * a.z * a.w));
}

void Matrix34FromAxisAngle(D3DXMATRIX* out, const D3DXVECTOR4& a, float angle) {
  float hs = 0.0f, hc = 0.0f;
  // FastSinCos returns half-angle values, and the double-angle identities give cos(angle) = 1 - 2
  // hs^2 and sin(angle) = 2 hs hc. Example: angle = pi/2 gives hs = hc = 0.7071, so c = 0 and s =
  // 1.
  FastSinCos(&hs, &hc, angle);
  Matrix34FromAxisCosSin(out, a, 1.0f - 2.0f * hs * hs, 2.0f * hs * hc);
}

void Matrix34FromEuler(D3DXMATRIX* out, float ax, float ay, float az) {
  D3DXMATRIX product, rotation;
  // D3DX matrices act on row vectors, so Rx * Ry * Rz applies x first. Only rows 0..2 are copied,
  // including their fourth elements, which D3DX sets to 0; row 3 of out stays.
  D3DXMatrixIdentity(&product);
  D3DXMatrixRotationX(&rotation, ax);
  D3DXMatrixMultiply(&product, &product, &rotation);
  D3DXMatrixRotationY(&rotation, ay);
  D3DXMatrixMultiply(&product, &product, &rotation);
  D3DXMatrixRotationZ(&rotation, az);
  D3DXMatrixMultiply(&product, &product, &rotation);
  for (int r = 0; r < 3; ++r) SetRow(out, r, Row(product, r));
}

void Matrix34LookDirection(D3DXMATRIX* out, const D3DXVECTOR4& forward, const D3DXVECTOR4& up) {
  // z is unit and x is normalised and perpendicular to it, so z x x is already unit and the rows
  // come out orthonormal.
  const D3DXVECTOR4 z = Normalize3(forward);
  D3DXVECTOR4 x = Cross3(up, z);
  if (IsTiny3(x, kMathEpsilon)) {
    // Up is parallel to forward: any perpendicular of up, made by zeroing its
    // smallest component.
    const float ax = std::fabs(up.x), ay = std::fabs(up.y), az = std::fabs(up.z);
    // Each case swaps and negates the two larger components, giving a vector whose dot product
    // with up is zero. Since up lies along z in this branch, that vector is also perpendicular to
    // z.
    if ((ay <= ax && az <= ay) || (ay > ax && az <= ax))
      x = D3DXVECTOR4(up.y, -up.x, 0.0f, 0.0f);
    else if (ay <= ax)
      x = D3DXVECTOR4(-up.z, 0.0f, up.x, 0.0f);
    else
      x = D3DXVECTOR4(0.0f, up.z, -up.y, 0.0f);
  }
  x = Normalize3(x);
  SetRow(out, 0, x);
  SetRow(out, 1, Cross3(z, x));
  SetRow(out, 2, z);
}

void Matrix34PreRotateY(D3DXMATRIX* out, const D3DXMATRIX& m, float c, float s) {
  // All three rows are read before any write, so out may be m. A rotation about y does not mix row
  // 1, so it is copied as it is.
  const D3DXVECTOR4 r0 = Row(m, 0), r1 = Row(m, 1), r2 = Row(m, 2);
  SetRow(out, 0, D3DXVECTOR4(c * r0.x - s * r2.x, c * r0.y - s * r2.y, c * r0.z - s * r2.z, c * r0.w));
  SetRow(out, 1, r1);
  SetRow(out, 2, D3DXVECTOR4(s * r0.x + c * r2.x, s * r0.y + c * r2.y, s * r0.z + c * r2.z, c * r2.w));
}

void Matrix34PreRotateZ(D3DXMATRIX* m, float c, float s) {
  // Rows 0 and 1 are saved before either is overwritten; row 2 is not mixed by a turn about z and
  // stays.
  const D3DXVECTOR4 r0 = Row(*m, 0), r1 = Row(*m, 1);
  SetRow(m, 0, D3DXVECTOR4(c * r0.x + s * r1.x, c * r0.y + s * r1.y, c * r0.z + s * r1.z, c * r0.w));
  SetRow(m, 1, D3DXVECTOR4(c * r1.x - s * r0.x, c * r1.y - s * r0.y, c * r1.z - s * r0.z, c * r1.w));
}

void Matrix34Inverse3x3(D3DXMATRIX* m) {
  float inv[3][3];
  // The inverse goes to a temporary because every element of m is still read until the last
  // cofactor is formed.
  Inverse3x3(inv, *m);
  for (int r = 0; r < 3; ++r) SetRow(m, r, D3DXVECTOR4(inv[r][0], inv[r][1], inv[r][2], 0.0f));
}

void Matrix34ToRotationVector(D3DXVECTOR4* out, const D3DXMATRIX& m) {
  const float a = m.m[0][0] + m.m[1][1] + m.m[2][2] + 1.0f;  // 2 + 2 cos(angle)
  // d is the antisymmetric part, 2 sin(angle) times the axis. For a turn about z, m[0][1] = sin
  // and m[1][0] = -sin, so d.z = 2 sin.
  const D3DXVECTOR4 d(m.m[1][2] - m.m[2][1], m.m[2][0] - m.m[0][2], m.m[0][1] - m.m[1][0], 0.0f);
  if (a < kMathEpsilon) {
    // A half turn: the antisymmetric part vanishes, so when it gives no
    // direction take the axis from the symmetric part (M + I = 2 a a^T).
    D3DXVECTOR4 axis = Normalize3(d);
    if (IsTiny3(axis, 0.5f)) {
      int k = 0;
      for (int i = 1; i < 3; ++i)
        if (m.m[i][i] > m.m[k][k]) k = i;
      D3DXVECTOR4 column(m.m[0][k] + (k == 0), m.m[1][k] + (k == 1), m.m[2][k] + (k == 2), 0.0f);
      axis = Normalize3(column);
    }
    *out = Scale3(axis, std::numbers::pi_v<float>);
    return;
  }
  // At or above 2.478 (cos(angle) at least 0.239), the factor 2/a = 1/(1 + cos) gives 2
  // tan(angle/2) times the axis. Below it, sqrt(a) = 2 cos(angle/2) and sqrt(a(4 - a)) = 2
  // sin(angle), so the result is pi - 2 cos(angle/2) times the axis. At a = 2.478 both give about
  // 1.57, so the branches meet.
  if (a >= 2.478f) {
    *out = Scale3(d, 2.0f / a);
    return;
  }
  *out = Scale3(d, (std::numbers::pi_v<float> - std::sqrt(a)) / std::sqrt(a * (4.0f - a)));
}

// ---- 4x4 transforms ------------------------------------------------------

void MatrixTransformRows(D3DXMATRIX* out, const D3DXMATRIX& m, const D3DXMATRIX& src) {
  // Each row is turned by m's 3x3 with its own w kept, so row 3's translation is turned as well.
  for (int r = 0; r < 4; ++r) {
    const D3DXVECTOR4 row = Row(src, r);
    SetRow(out, r, TransformNormal(row, m, row.w));
  }
}

void MatrixTransformAxes(D3DXMATRIX* out, const D3DXMATRIX& m, const D3DXMATRIX& src) {
  for (int r = 0; r < 3; ++r) {
    const D3DXVECTOR4 row = Row(src, r);
    SetRow(out, r, TransformNormal(row, m, row.w));
  }
  // Unlike MatrixTransformRows, the translation row is copied without being turned.
  SetRow(out, 3, Row(src, 3));
}

void MatrixTransformAxesCopy(D3DXMATRIX* out, const D3DXMATRIX& m, const D3DXMATRIX& src) {
  D3DXMATRIX result;
  MatrixTransformAxes(&result, m, src);
  *out = result;
}

void MatrixScaleAxes(D3DXMATRIX* out, const D3DXMATRIX& m, const D3DXVECTOR4& s) {
  const float scale[3] = {s.x, s.y, s.z};
  for (int r = 0; r < 3; ++r) SetRow(out, r, Row(m, r) * scale[r]);
  SetRow(out, 3, Row(m, 3));
}

void MatrixScaleColumns(D3DXMATRIX* out, const D3DXVECTOR4& s, const D3DXMATRIX& m) {
  // Scaling column c scales output coordinate c of every row-vector transform; s.w scales the
  // fourth column.
  const float scale[4] = {s.x, s.y, s.z, s.w};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = m.m[r][c] * scale[c];
}

void MatrixNormalizeAxes(D3DXMATRIX* out, const D3DXMATRIX& m) {
  for (int r = 0; r < 3; ++r) SetRow(out, r, Normalize3(Row(m, r)));
  SetRow(out, 3, Row(m, 3));
}

void MatrixDecomposeScale(D3DXVECTOR4* scale, D3DXMATRIX* out, const D3DXMATRIX& m) {
  // All three lengths are taken before any row is divided, so out may be m; each row's fourth
  // element is divided too.
  const float lengths[3] = {Length3(Row(m, 0)), Length3(Row(m, 1)), Length3(Row(m, 2))};
  for (int r = 0; r < 3; ++r) SetRow(out, r, Row(m, r) / lengths[r]);
  SetRow(out, 3, Row(m, 3));
  *scale = D3DXVECTOR4(lengths[0], lengths[1], lengths[2], 1.0f);
}

void MatrixFromScaleEulerTranslation(D3DXMATRIX* out, float sx, float sy, float sz, float ax, float ay, float az,
                                     float tx, float ty, float tz) {
  Matrix34FromEuler(out, ax, ay, az);
  // Scaling the rotation's rows means v * M scales v along the local axes before rotating it; the
  // fourth elements, zero from the rotation, stay zero.
  Matrix34ScaleRows(out, *out, D3DXVECTOR4(sx, sy, sz, 1.0f));
  SetRow(out, 3, D3DXVECTOR4(tx, ty, tz, 1.0f));
}

void MatrixFromAxisCosSin(D3DXMATRIX* out, const D3DXVECTOR4& a, float c, float s) {
  Matrix34FromAxisCosSin(out, a, c, s);
  SetRow(out, 3, D3DXVECTOR4(0.0f, 0.0f, 0.0f, 1.0f));
}

void MatrixInverseRigid(D3DXMATRIX* out, const D3DXMATRIX& m) {
  D3DXMATRIX result = m;
  Matrix34Transpose(&result);
  // The transposed 3x3 is the inverse rotation, so the new translation is -t R^T: row 3 turned by
  // the transpose, then negated. Example: identity rotation with translation (1, 2, 3) gives (-1,
  // -2, -3).
  const D3DXVECTOR4 t = TransformNormal(Row(m, 3), result, 0.0f);
  SetRow(&result, 3, D3DXVECTOR4(-t.x, -t.y, -t.z, 1.0f));
  *out = result;
}

void MatrixInverseAffine(D3DXMATRIX* out, const D3DXMATRIX& m) {
  float inv[3][3];
  Inverse3x3(inv, m);
  // The inverse of [A 0; t 1] is [A^-1 0; -t A^-1 1]. Times3x3 forms t A^-1, and it is negated
  // when row 3 is written.
  const D3DXVECTOR4 t = Times3x3(Row(m, 3), inv, 1.0f);
  for (int r = 0; r < 3; ++r) SetRow(out, r, D3DXVECTOR4(inv[r][0], inv[r][1], inv[r][2], 0.0f));
  SetRow(out, 3, D3DXVECTOR4(-t.x, -t.y, -t.z, 1.0f));
}

void MatrixMulScalar(D3DXMATRIX* out, const D3DXMATRIX& m, float k) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = m.m[r][c] * k;
}

void MatrixMultiplyAdd(D3DXMATRIX* out, const D3DXMATRIX& a, const D3DXMATRIX& b, float k) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = a.m[r][c] + b.m[r][c] * k;
}

void MatrixMultiplySubtract(D3DXMATRIX* out, const D3DXMATRIX& a, const D3DXMATRIX& b, float k) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = a.m[r][c] - b.m[r][c] * k;
}

// ---- matrix builders -----------------------------------------------------

void MatrixInverseRigidTransposed(D3DXMATRIX* out, const D3DXMATRIX& m) {
  D3DXMATRIX result;
  // The transpose is built with a zero fourth column and a zero row 3, so transforming (-t, 0) by
  // it yields -t R^T with w = 0. That w is then set to 1. Building in result lets out be m.
  for (int r = 0; r < 3; ++r) SetRow(&result, r, D3DXVECTOR4(m.m[0][r], m.m[1][r], m.m[2][r], 0.0f));
  SetRow(&result, 3, D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f));
  const D3DXVECTOR4 negated(-m.m[3][0], -m.m[3][1], -m.m[3][2], 0.0f);
  D3DXVECTOR4 t;
  D3DXVec4Transform(&t, &negated, &result);
  t.w = 1.0f;
  SetRow(&result, 3, t);
  *out = result;
}

void MatrixLookDirectionUp(D3DXMATRIX* m, const D3DXVECTOR4& forward, const D3DXVECTOR4& up) {
  const D3DXVECTOR4 z = Normalize3(forward);
  D3DXVECTOR4 u = up;
  // A forward whose x and z are under kMathEpsilon is vertical, and u x z would vanish. The z
  // axis, signed by forward.y and by whether up points upward, stands in for up; it need not be
  // unit because x is normalised. Example: forward (0, -1, 0) with up (0, 1, 0) gives u = (0, 0,
  // 1).
  if (std::fabs(forward.x) < kMathEpsilon && std::fabs(forward.z) < kMathEpsilon)
    u = D3DXVECTOR4(0.0f, 0.0f, up.y > 0.0f ? -forward.y : forward.y, 0.0f);
  const D3DXVECTOR4 x = Normalize3(Cross3(u, z));
  SetRow(m, 0, x);
  SetRow(m, 1, Cross3(z, x));
  SetRow(m, 2, z);
}

void MatrixPerspectiveFocal(D3DXMATRIX* out, float width, float height, float focal, float nearZ, float farZ,
                            float aspect) {
  D3DXMATRIX scale, depth, turn, product;
  D3DXMatrixIdentity(&scale);
  // View depth farZ maps to z = 1; x and y get the focal projection over half the image size, also
  // divided by farZ.
  scale.m[0][0] = 2.0f * focal / (width * farZ);
  scale.m[1][1] = 2.0f * focal * aspect / (height * farZ);
  scale.m[2][2] = 1.0f / farZ;
  // With h = near/far, depth sends the scaled z to z(-(h+1)/(h-1)) + 2h/(h-1) with w' = z. So z =
  // h gives -h / h = -1, and z = 1 gives 1 / 1 = +1.
  const float h = nearZ / farZ;
  D3DXMatrixIdentity(&depth);
  depth.m[2][2] = -(h + 1.0f) / (h - 1.0f);
  depth.m[2][3] = 1.0f;
  depth.m[3][2] = 2.0f * h / (h - 1.0f);
  depth.m[3][3] = 0.0f;
  // The half turn about x negates y and z before scaling, so points ahead of the camera have
  // negative view z. Example: near 1, far 100 gives h = 0.01. View z = -1 scales to 0.01 and ends
  // at depth -1; view z = -100 scales to 1 and ends at +1.
  D3DXMatrixRotationX(&turn, std::numbers::pi_v<float>);
  D3DXMatrixMultiply(&product, &turn, &scale);
  D3DXMatrixMultiply(out, &product, &depth);
}

void MatrixInverseGaussJordan(D3DXMATRIX* out, const D3DXMATRIX& m) {
  D3DXMATRIX work = m, result;
  D3DXMatrixIdentity(&result);
  // For each column k, the pivot is the row at or below k with the largest magnitude. It is
  // swapped into row k of both matrices, scaled to 1 on the diagonal, and column k is then cleared
  // from every other row. The same row operations applied to the identity build the inverse;
  // working on copies lets out be m.
  for (int k = 0; k < 4; ++k) {
    int pivot = k;
    for (int r = k + 1; r < 4; ++r)
      if (std::fabs(work.m[r][k]) > std::fabs(work.m[pivot][k])) pivot = r;
    if (pivot != k) {
      for (int c = 0; c < 4; ++c) {
        std::swap(work.m[k][c], work.m[pivot][c]);
        std::swap(result.m[k][c], result.m[pivot][c]);
      }
    }
    const float inv = 1.0f / work.m[k][k];
    for (int c = 0; c < 4; ++c) {
      work.m[k][c] *= inv;
      result.m[k][c] *= inv;
    }
    for (int r = 0; r < 4; ++r) {
      if (r == k) continue;
      const float f = work.m[r][k];
      for (int c = 0; c < 4; ++c) {
        work.m[r][c] -= work.m[k][c] * f;
        result.m[r][c] -= result.m[k][c] * f;
      }
    }
  }
  *out = result;
}

void MatrixShadowPlanar(D3DXMATRIX* out, const D3DXVECTOR4& plane, const D3DXVECTOR4& light) {
  // Here v * M = (P.L) v - (v.P) L. Then (v * M).P = (P.L)(v.P) - (v.P)(L.P) = 0, so every image
  // lies on the plane.
  const float dot = Dot4(plane, light);
  const float p[4] = {plane.x, plane.y, plane.z, plane.w};
  const float l[4] = {light.x, light.y, light.z, light.w};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = (i == j ? dot : 0.0f) - p[i] * l[j];
}

// ---- vectors -------------------------------------------------------------

void Vec4MultiplyAdd(D3DXVECTOR4* out, const D3DXVECTOR4& a, const D3DXVECTOR4& b, float k) {
  *out = a + b * k;
}

void Vec4MultiplySubtract(D3DXVECTOR4* out, const D3DXVECTOR4& a, const D3DXVECTOR4& b, float k) {
  *out = a - b * k;
}

void RotateVectorAxisCosSin(D3DXVECTOR4* out, const D3DXVECTOR4& a, const D3DXVECTOR4& v, float c, float s) {
  // Rodrigues' formula: c v + (1 - c)(a.v) a + s (a x v), with a unit.
  const float along = (1.0f - c) * Dot3(a, v);
  const D3DXVECTOR4 across = Cross3(a, v);
  *out = D3DXVECTOR4(c * v.x + along * a.x + s * across.x, c * v.y + along * a.y + s * across.y,
                     c * v.z + along * a.z + s * across.z, v.w);
}

void Vec3TransformByInverse3x3(D3DXVECTOR4* out, const D3DXMATRIX& m, const D3DXVECTOR4& v) {
  float inv[3][3];
  // out * M = v is solved as v times the cofactor inverse; only x, y and z take part, and w passes
  // through.
  Inverse3x3(inv, m);
  *out = Times3x3(v, inv, v.w);
}

void Vec3RemoveComponent(const D3DXVECTOR4& axis, D3DXVECTOR4* out, const D3DXVECTOR4& v) {
  *out = Sub3(v, Scale3(axis, Dot3(v, axis)), v.w);
}

void Vec3Reflect(const D3DXVECTOR4& normal, D3DXVECTOR4* out, const D3DXVECTOR4& v) {
  *out = Sub3(v, Scale3(normal, 2.0f * Dot3(v, normal)), v.w);
}

// For a point with p.w = 1 and a unit normal, Dot4 is the signed distance to the plane. Example:
// plane (0, 1, 0, -2), which is y = 2, and p = (0, 5, 0, 1) give 3 and out = (0, -1, 0, 1).
void Vec3ReflectOnPlane(const D3DXVECTOR4& plane, D3DXVECTOR4* out, const D3DXVECTOR4& p) {
  *out = Sub3(p, Scale3(plane, 2.0f * Dot4(p, plane)), p.w);
}

void FastSinCos(float* sinOut, float* cosOut, float x) {
  // Range reduction in double precision; the quotient is rounded to float
  // before the floor, the remainder after the subtraction.
  const double twoPi = 6.283185307179586;
  // k = floor((x + pi) / 2pi) puts r = x - 2pi k in [-pi, pi). Example: x = 7 gives k = 1 and r =
  // 0.7168.
  const double k = std::floor(static_cast<float>((static_cast<double>(x) + twoPi * 0.5) / twoPi));
  const float r = static_cast<float>(static_cast<double>(x) - twoPi * k);
  // These are the Taylor series of sin(r/2) and cos(r/2): 0.020833 = 1/48 = (1/2)^3/6 and
  // 0.0026042 = 1/384 = (1/2)^4/24. For odd k both values differ in sign from sin(x/2) and
  // cos(x/2), but together, so 2 s c and 1 - 2 s^2 are unchanged.
  const float r2 = r * r;
  *sinOut = r * (0.5f + r2 * (-0.020833332f + r2 * (0.00026041668f + r2 * -1.5500992e-6f)));
  *cosOut = 1.0f + r2 * (-0.125f + r2 * (0.0026041667f + r2 * -0.00002170139f));
}
