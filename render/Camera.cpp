#include "render/Camera.h"

#include <cmath>

#include "core/Geometry.h"
#include "core/MathUtil.h"
#include "core/VectorOps.h"

using namespace vecops;

CTypeID CCamera::ms_typeID;

CCamera::CCamera() {
  D3DXMatrixIdentity(&m_view);
  UpdateView();
}

CCamera::CCamera(const CCamera& other) : IAttachment(other), ITypeID(other) {
  CopyMatrices(other);
}

void CCamera::CopyMatrices(const CCamera& other) {
  m_view = other.m_view;
  m_eye = other.m_eye;
  m_target = other.m_target;
  m_up = other.m_up;
  m_size = other.m_size;
  m_aspect = other.m_aspect;
  m_near = other.m_near;
  m_far = other.m_far;
}

void CCamera::GetNodeMatrix(D3DXMATRIX* out, int) {
  MatrixInverseRigid(out, m_view);
}

void CCamera::GetNodeLocalMatrix(D3DXMATRIX* out, int node) {
  D3DXMATRIX n;
  GetNodeMatrix(&n, node);
  LocalFromNode(out, n);
}

void CCamera::UpdateView() {
  D3DXMATRIX placement;
  D3DXMatrixIdentity(&placement);
  Matrix34LookDirection(&placement, Sub3(m_eye, m_target), m_up);
  SetRow(&placement, 3, m_eye);
  MatrixInverseRigid(&m_view, placement);
}

void CCamera::SetTarget(const D3DXVECTOR4& target) {
  m_target = target;
  UpdateView();
}

void CCamera::SetEyeTarget(const D3DXVECTOR4& eye, const D3DXVECTOR4& target) {
  m_eye = eye;
  m_target = target;
  UpdateView();
}

void CCamera::SetEyeTargetUp(const D3DXVECTOR4& eye, const D3DXVECTOR4& target, const D3DXVECTOR4& up) {
  m_eye = eye;
  m_target = target;
  m_up = up;
  UpdateView();
}

void CCamera::SetDirection(const D3DXVECTOR4& d) {
  const float distance = Length3(Sub3(m_eye, m_target));
  m_target = Add3(m_eye, Scale3(d, distance), m_eye.w);
  UpdateView();
}

void CCamera::SetEye(const D3DXVECTOR4& eye) {
  m_eye = eye;
  UpdateView();
}

void CCamera::MoveEye(const D3DXVECTOR4& delta) {
  m_eye += delta;
  UpdateView();
}

void CCamera::MoveTo(const D3DXVECTOR4& point) {
  const D3DXVECTOR4 offset = point - m_eye;
  m_eye = point;
  m_target += offset;
  UpdateView();
}

void CCamera::Translate(const D3DXVECTOR4& delta) {
  m_eye += delta;
  m_target += delta;
  UpdateView();
}

void CCamera::PanAround(float a, float b, const D3DXVECTOR4& reference) {
  const float e = Length3(Sub3(m_eye, reference)) * m_size;
  D3DXMATRIX axes = m_view;
  Matrix34Transpose(&axes);
  const D3DXVECTOR4 offset = TransformNormal(D3DXVECTOR4(-a * e, b * e, 0, 0), axes, 0.0f);
  Translate(offset);
}

bool CCamera::TurnRotation(float a, float b, D3DXQUATERNION* q) const {
  D3DXMATRIX axes = m_view;
  Matrix34Transpose(&axes);
  const D3DXVECTOR4 v = TransformNormal(D3DXVECTOR4(-b, -a, 0, 0), axes, 0.0f);
  const float length = Length3(v);
  const float angle = static_cast<float>(D3DX_PI) * length;
  D3DXVECTOR3 axis = Xyz(v);
  D3DXVec3Normalize(&axis, &axis);
  D3DXQuaternionRotationAxis(q, &axis, angle);
  return length > 0.0f;
}

void CCamera::Turn(float a, float b) {
  D3DXQUATERNION q;
  if (TurnRotation(a, b, &q)) {
    D3DXVECTOR4 offset;
    QuaternionRotateVector(&offset, q, Sub3(m_eye, m_target));
    m_eye = Add3(m_target, offset, m_eye.w);
  }
  UpdateView();
}

void CCamera::TurnAround(float a, float b, const D3DXVECTOR4& centre) {
  D3DXQUATERNION q;
  if (TurnRotation(a, b, &q)) {
    D3DXVECTOR4 e, t;
    QuaternionRotateVector(&e, q, Sub3(m_eye, centre));
    QuaternionRotateVector(&t, q, Sub3(m_target, centre));
    m_eye = Add3(centre, e, m_eye.w);
    m_target = Add3(centre, t, m_target.w);
  }
  UpdateView();
}

void CCamera::Zoom(float factor) {
  m_eye = Add3(m_target, Scale3(Sub3(m_eye, m_target), factor), m_target.w);
  UpdateView();
}

void CCamera::SetPerspective(float fov, float aspect, float nearZ, float farZ) {
  float s, c;
  FastSinCos(&s, &c, fov);
  m_size = 2.0f * s / c;
  m_aspect = aspect;
  m_near = nearZ;
  m_far = farZ;
}

void CCamera::BlendFieldOfView(float fov, float weight) {
  m_size = weight * 2.0f * std::tan(fov / 2.0f) + (1.0f - weight) * m_size;
}

void CCamera::SetClipRange(float nearZ, float farZ) {
  m_near = nearZ;
  m_far = farZ;
}

void CCamera::Roll(float angle) {
  float hs, hc;
  FastSinCos(&hs, &hc, -angle);
  const float s = 2.0f * hs * hc, c = 1.0f - 2.0f * hs * hs;
  D3DXMATRIX axes = m_view;
  Matrix34Transpose(&axes);
  D3DXVECTOR4 up;
  RotateVectorAxisCosSin(&up, Row(axes, 2), m_up, c, s);
  m_up = up;
  Matrix34PreRotateZ(&m_view, c, s);
  // Translation = -eye through the new rotation.
  const D3DXVECTOR4 t = TransformNormal(m_eye, m_view, 0.0f);
  SetRow(&m_view, 3, D3DXVECTOR4(-t.x, -t.y, -t.z, 1.0f));
}

float CCamera::GetRollAngle(const D3DXVECTOR4& v) const {
  const D3DXVECTOR4 n = Normalize3(Sub3(m_eye, m_target));
  D3DXVECTOR4 u, p;
  Vec3RemoveComponent(n, &u, m_up);
  Vec3RemoveComponent(n, &p, v);
  return std::atan2(Dot3(Cross3(u, p), n), Dot3(u, p));
}

void CCamera::ReflectAboutPlane(const D3DXVECTOR4& plane) {
  D3DXVECTOR4 eye, target, up;
  Vec3ReflectOnPlane(plane, &eye, m_eye);
  Vec3ReflectOnPlane(plane, &target, m_target);
  Vec3Reflect(D3DXVECTOR4(plane.x, plane.y, plane.z, 0), &up, m_up);
  m_eye = eye;
  m_target = target;
  m_up = up;
  D3DXMATRIX placement;
  D3DXMatrixIdentity(&placement);
  Matrix34LookDirection(&placement, Sub3(m_eye, m_target), m_up);
  SetRow(&placement, 0, -Row(placement, 0));
  SetRow(&placement, 3, m_eye);
  MatrixInverseRigid(&m_view, placement);
}

void CCamera::GetScreenRay(D3DXVECTOR4* out, float x, float y, float width, float height) const {
  const D3DXVECTOR4 d((x - width / 2) * m_aspect * m_size, (height / 2 - y) * m_size, -height, 0);
  D3DXMATRIX axes = m_view;
  Matrix34Transpose(&axes);
  *out = Normalize3(TransformNormal(d, axes, 0.0f));
}

BOOL CCamera::PickPlane(D3DXVECTOR4* out, float x, float y, float width, float height, const D3DXVECTOR4& plane) const {
  D3DXVECTOR4 direction;
  GetScreenRay(&direction, x, y, width, height);
  return IntersectRayPlane(plane, m_eye, direction, out);
}
