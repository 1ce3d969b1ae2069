/*
 * Builds the matrices of the draw context: a view, a projection, their product, and a separate
 * draw projection used for culling-space positions and queued depths. CEffectCamera exposes the
 * context's view as an attachment, so a container attached to it sits at the camera's placement.
 * Refresh copies the device camera into the context and rebuilds the projections. It then replaces
 * the projection with the device's own, so that order must be kept.
 */
#include "effect/EffectCamera.h"

#include <cmath>

#include "core/MathUtil.h"
#include "render/DX3DDevice.h"

CTypeID CEffectCamera::ms_typeID;

SEffectDrawContext::SEffectDrawContext() {
  // The default eye (0,1,1) looks at the origin with y up, in right-handed view space.
  D3DXVECTOR3 eye3(eye.x, eye.y, eye.z), target3(target.x, target.y, target.z), up(0, 1, 0);
  D3DXMatrixLookAtRH(&view, &eye3, &target3, &up);
  RebuildProjections();
}

void SEffectDrawContext::RebuildProjections() {
  if (orthographic)
    D3DXMatrixOrthoRH(&projection, orthoWidth, orthoHeight, nearZ, farZ);
  else
    D3DXMatrixPerspectiveFovRH(&projection, fov, aspect, nearZ, farZ);
  D3DXMatrixMultiply(&viewProjection, &view, &projection);
  // Which way the view looks along its z axis: towards the target.
  const D3DXVECTOR4 t = target;
  // Only the third column is needed to get the target's view-space z. Right-handed look-at puts
  // the target at negative z (with the default eye it is -√2), so forward is -1 and draw-space w
  // comes out positive in front.
  const float targetZ = t.x * view._13 + t.y * view._23 + t.z * view._33 + view._43;
  const float forward = targetZ < 0 ? -1.0f : 1.0f;
  // A far distance of 0 or less and an empty viewport are replaced by 1, so the divisions below
  // cannot be by zero.
  const float far = farZ > 0 ? farZ : 1.0f;
  const float w = static_cast<float>(viewportWidth > 0 ? viewportWidth : 1);
  const float h = static_cast<float>(viewportHeight > 0 ? viewportHeight : 1);
  // c is the focal length in pixels: with h 480 and fov π/4, tan(π/8) ≈ 0.4142 and c ≈ 579.4. This
  // makes _22 equal 1/(tan(fov/2)·far), and _11 additionally divides by the viewport's
  // width/height.
  const float c = h / (2.0f * std::tan(fov * 0.5f));
  const float r = nearZ / far;
  D3DXMatrixIdentity(&drawProjection);
  drawProjection._11 = 2.0f * c / (w * far);
  drawProjection._22 = 2.0f * c / (h * far);
  // w = forward z / far; z runs from -w at the near plane to w at the far one.
  const float a = r < 1.0f ? (1.0f + r) / (far * (1.0f - r)) : 0.0f;
  const float b = r < 1.0f ? -2.0f * r / (1.0f - r) : 0.0f;
  drawProjection._33 = forward * a;
  drawProjection._43 = b;
  drawProjection._34 = forward / far;
  drawProjection._44 = 0.0f;
}

D3DXVECTOR4 SEffectDrawContext::ToDrawSpace(const D3DXVECTOR4& p) const {
  // The input's w is replaced by 1, so only its position counts.
  D3DXVECTOR4 point(p.x, p.y, p.z, 1.0f), inView, out;
  D3DXVec4Transform(&inView, &point, &view);
  D3DXVec4Transform(&out, &inView, &drawProjection);
  return out;
}

float SEffectDrawContext::Depth(const D3DXVECTOR4& worldPoint) const {
  // For a point 500 units in front with far 10000, the depth is 0.05.
  return ToDrawSpace(worldPoint).w;
}

CEffectCamera::CEffectCamera() = default;

void CEffectCamera::GetNodeMatrix(D3DXMATRIX* out, int) {
  // The node index is ignored. The rigid inverse is exact only while the view is rotation plus
  // translation.
  MatrixInverseRigid(out, m_context.view);
}

void CEffectCamera::GetNodeLocalMatrix(D3DXMATRIX* out, int node) {
  GetNodeMatrix(out, node);
}

void CEffectCamera::GetNodeInverseMatrix(D3DXMATRIX* out, int) {
  *out = m_context.view;
}

void CEffectCamera::GetNodeLocalInverseMatrix(D3DXMATRIX* out, int) {
  *out = m_context.view;
}

void CEffectCamera::Refresh(CDX3DDevice* device) {
  CCamera* camera = device ? device->GetCamera() : nullptr;
  if (!camera) return;
  SEffectDrawContext& c = m_context;
  c.eye = camera->GetEye();
  c.target = camera->GetTarget();
  c.nearZ = camera->GetNear();
  c.farZ = camera->GetFar();
  // The view plane size is taken at unit distance: a size of 0.8284 gives 2·atan(0.4142), about
  // 45°.
  c.fov = 2.0f * std::atan(camera->GetViewPlaneSize() * 0.5f);
  const D3DSURFACE_DESC& back = device->GetBackBufferDesc();
  c.viewportX = c.viewportY = 0;
  c.viewportWidth = static_cast<int>(back.Width);
  c.viewportHeight = static_cast<int>(back.Height);
  c.aspect =
      camera->GetAspect() * (back.Height ? static_cast<float>(back.Width) / static_cast<float>(back.Height) : 1.0f);
  c.roll = 0;
  c.orthographic = 0;
  // The view the device draws with, so that billboards face its camera.
  c.view = camera->GetViewMatrix();
  c.RebuildProjections();
  // RebuildProjections overwrites the projection, so the device's projection is fetched after it
  // and the product is recomputed. The draw projection stays the one built from fov, near and far.
  device->BuildProjectionLH(&c.projection, camera);
  D3DXMatrixMultiply(&c.viewProjection, &c.view, &c.projection);
}
