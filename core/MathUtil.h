// The engine's shared 3D maths on top of the D3DX functions: quaternions,
// 3x4 rotation matrices, 4x4 transforms, vector reflections, a fast half-angle
// sine and cosine, and the matrix builders of the particle camera and the
// planar shadow.
//
// Conventions: vectors are four floats (points w = 1, directions w = 0);
// matrices are D3DX row-vector matrices (v' = v * M, translation in row 3). A
// "3x4" rotation matrix is rows 0..2 of a D3DXMATRIX: functions named
// Matrix34* read and write only those rows. Out parameters come first and may
// alias an input unless a comment says otherwise. Degenerate input (singular
// matrices, zero-length axes) is the caller's to avoid; the common tolerance
// for parallel and zero-length cases is kMathEpsilon.
#pragma once

#include "platform/d3dx9/D3DX9.h"

inline constexpr float kMathEpsilon = 1e-6f;

// ---- quaternions ---------------------------------------------------------

// a * b in quaternion algebra: the rotation b followed by a.
void QuaternionProduct(D3DXQUATERNION* out, const D3DXQUATERNION& a, const D3DXQUATERNION& b);
void QuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION& a, const D3DXQUATERNION& b, float t);
// q v q* for a unit quaternion (the vector part of v rotated); out.w = v.w.
void QuaternionRotateVector(D3DXVECTOR4* out, const D3DXQUATERNION& q, const D3DXVECTOR4& v);
// The shortest-arc rotation taking unit vector a to unit vector b. Always sets
// out: equal vectors give the identity, opposite (or nearly opposite) vectors a
// half turn about an axis perpendicular to a.
void QuaternionFromTwoVectors(D3DXQUATERNION* out, const D3DXVECTOR4& a, const D3DXVECTOR4& b);
// Rotation about x, then y, then z.
void QuaternionFromEuler(D3DXQUATERNION* out, float ax, float ay, float az);
// Scales the rotation angle of q by t, in place; a vector part shorter than
// kMathEpsilon leaves q unchanged.
void QuaternionPower(D3DXQUATERNION* q, float t);

// ---- 3x4 rotation matrices (rows 0..2) -----------------------------------

void Matrix34Identity(D3DXMATRIX* m);
// Transposes the upper 3x3 in place; fourth elements and row 3 stay.
void Matrix34Transpose(D3DXMATRIX* m);
// out = b * a (b's rotation first): each row of b turned by a; w of b's rows kept.
void Matrix34Multiply(D3DXMATRIX* out, const D3DXMATRIX& a, const D3DXMATRIX& b);
// Row r (all four elements) times component r of s.
void Matrix34ScaleRows(D3DXMATRIX* out, const D3DXMATRIX& m, const D3DXVECTOR4& s);
// The rotation of a unit quaternion, as D3DXMatrixRotationQuaternion lays it out.
void Matrix34FromQuaternion(D3DXMATRIX* out, const D3DXQUATERNION& q);
// Rotation about the unit axis a by the angle with cosine c and sine s; the
// fourth elements are (1 - c) a_i a_w.
void Matrix34FromAxisCosSin(D3DXMATRIX* out, const D3DXVECTOR4& a, float c, float s);
void Matrix34FromAxisAngle(D3DXMATRIX* out, const D3DXVECTOR4& a, float angle);
// Rotation about x, then y, then z.
void Matrix34FromEuler(D3DXMATRIX* out, float ax, float ay, float az);
// Row 2 = forward, row 0 = normalise(up x forward) (a perpendicular of up when
// the two are parallel), row 1 = row 2 x row 0.
void Matrix34LookDirection(D3DXMATRIX* out, const D3DXVECTOR4& forward, const D3DXVECTOR4& up);
// The rotation about y (cosine c, sine s) applied before m.
void Matrix34PreRotateY(D3DXMATRIX* out, const D3DXMATRIX& m, float c, float s);
// The rotation about z applied before m, in place.
void Matrix34PreRotateZ(D3DXMATRIX* m, float c, float s);
// Inverts the upper 3x3 in place by cofactors; the fourth elements become 0.
void Matrix34Inverse3x3(D3DXMATRIX* m);
// Axis times angle of the rotation in the upper 3x3 (w = 0).
void Matrix34ToRotationVector(D3DXVECTOR4* out, const D3DXMATRIX& m);

// ---- 4x4 transforms ------------------------------------------------------

// All four rows of src: (x, y, z) turned by m's 3x3, w copied. out must not be m.
void MatrixTransformRows(D3DXMATRIX* out, const D3DXMATRIX& m, const D3DXMATRIX& src);
// Rows 0..2 as MatrixTransformRows, row 3 copied. out must not be m.
void MatrixTransformAxes(D3DXMATRIX* out, const D3DXMATRIX& m, const D3DXMATRIX& src);
// MatrixTransformAxes through a temporary: out may be m or src.
void MatrixTransformAxesCopy(D3DXMATRIX* out, const D3DXMATRIX& m, const D3DXMATRIX& src);
// Rows 0..2 times s.x, s.y, s.z; row 3 copied.
void MatrixScaleAxes(D3DXMATRIX* out, const D3DXMATRIX& m, const D3DXVECTOR4& s);
// Element (r, c) times s[c].
void MatrixScaleColumns(D3DXMATRIX* out, const D3DXVECTOR4& s, const D3DXMATRIX& m);
// Rows 0..2 normalised as 3-vectors (w = 0); row 3 copied.
void MatrixNormalizeAxes(D3DXMATRIX* out, const D3DXMATRIX& m);
// scale = lengths of rows 0..2 (w = 1); out = rows divided by them, row 3 copied.
void MatrixDecomposeScale(D3DXVECTOR4* scale, D3DXMATRIX* out, const D3DXMATRIX& m);
void MatrixFromScaleEulerTranslation(D3DXMATRIX* out, float sx, float sy, float sz, float ax, float ay, float az,
                                     float tx, float ty, float tz);
// Matrix34FromAxisCosSin with row 3 = (0, 0, 0, 1).
void MatrixFromAxisCosSin(D3DXMATRIX* out, const D3DXVECTOR4& a, float c, float s);
// Inverse of a rotation plus translation (fourth elements of rows 0..2 kept).
void MatrixInverseRigid(D3DXMATRIX* out, const D3DXMATRIX& m);
// Inverse of an affine transform (3x3 by cofactors, fourth column 0, 0, 0, 1).
void MatrixInverseAffine(D3DXMATRIX* out, const D3DXMATRIX& m);
void MatrixMulScalar(D3DXMATRIX* out, const D3DXMATRIX& m, float k);
// a + b k and a - b k, element by element.
void MatrixMultiplyAdd(D3DXMATRIX* out, const D3DXMATRIX& a, const D3DXMATRIX& b, float k);
void MatrixMultiplySubtract(D3DXMATRIX* out, const D3DXMATRIX& a, const D3DXMATRIX& b, float k);

// ---- matrix builders -----------------------------------------------------

// Inverse of a rotation plus translation with zero fourth elements in rows 0..2.
void MatrixInverseRigidTransposed(D3DXMATRIX* out, const D3DXMATRIX& m);
// Row 2 = forward, row 0 = normalise(u x row 2), row 1 = row 2 x row 0 (w 0);
// u is up, or, when forward is vertical, the z axis signed to keep the image
// upright. Row 3 untouched.
void MatrixLookDirectionUp(D3DXMATRIX* m, const D3DXVECTOR4& forward, const D3DXVECTOR4& up);
// Projection of the particle camera from a focal length in pixels: depth near
// maps to -1 and far to +1, |w| is the view depth over far.
void MatrixPerspectiveFocal(D3DXMATRIX* out, float width, float height, float focal, float nearZ, float farZ,
                            float aspect);
// General 4x4 inverse by Gauss-Jordan elimination with partial pivoting.
void MatrixInverseGaussJordan(D3DXMATRIX* out, const D3DXMATRIX& m);
// Projects points from the light L (a point when L.w = 1, a direction when 0)
// onto the plane P: element (i, j) = (P.L) d_ij - P_i L_j, so that v * M lies
// on P for every v.
void MatrixShadowPlanar(D3DXMATRIX* out, const D3DXVECTOR4& plane, const D3DXVECTOR4& light);

// ---- vectors -------------------------------------------------------------

void Vec4MultiplyAdd(D3DXVECTOR4* out, const D3DXVECTOR4& a, const D3DXVECTOR4& b, float k);
void Vec4MultiplySubtract(D3DXVECTOR4* out, const D3DXVECTOR4& a, const D3DXVECTOR4& b, float k);
// Rodrigues rotation of v about the unit axis a (the rotation of
// Matrix34FromAxisCosSin); out.w = v.w.
void RotateVectorAxisCosSin(D3DXVECTOR4* out, const D3DXVECTOR4& a, const D3DXVECTOR4& v, float c, float s);
// Solves out * M = v for the upper 3x3 M of m; out.w = v.w.
void Vec3TransformByInverse3x3(D3DXVECTOR4* out, const D3DXMATRIX& m, const D3DXVECTOR4& v);
// v without its component along the unit axis; out.w = v.w.
void Vec3RemoveComponent(const D3DXVECTOR4& axis, D3DXVECTOR4* out, const D3DXVECTOR4& v);
// v mirrored at the plane through the origin with unit normal n; out.w = v.w.
void Vec3Reflect(const D3DXVECTOR4& normal, D3DXVECTOR4* out, const D3DXVECTOR4& v);
// p mirrored at the plane (a, b, c, d) with unit normal; out.w = p.w.
void Vec3ReflectOnPlane(const D3DXVECTOR4& plane, D3DXVECTOR4* out, const D3DXVECTOR4& p);
// Sine and cosine of HALF the angle x by range reduction to [-pi, pi) and
// Taylor polynomials (degree 7 and 6). sin x = 2 s c, cos x = 1 - 2 s^2.
void FastSinCos(float* sinOut, float* cosOut, float x);
