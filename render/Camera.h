// CCamera: the camera of a 3D view. An eye point, a target point and an up
// vector give a right-handed view matrix (the camera looks along its -z
// axis); a perspective is described by the view-plane size (2 tan(fov / 2),
// the view plane's height at distance 1), an aspect factor (which the device
// multiplies by the viewport's width / height) and the near and far distances.
// Every operation that changes eye, target or up rebuilds the view at once
// (Roll edits the view itself). Its attachment node is its placement in the
// world, the rigid inverse of the view matrix.
#pragma once

#include "core/TypeID.h"
#include "platform/d3dx9/D3DX9.h"
#include "render/Attachment.h"

class alignas(16) CCamera : public IAttachment, public ITypeID {
 public:
  CCamera();
  CCamera(const CCamera& other);
  CCamera& operator=(const CCamera&) = delete;
  virtual ~CCamera() = default;

  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID; }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }

  // Attachment: every node is the camera's placement.
  void GetNodeMatrix(D3DXMATRIX* out, int node) override;
  void GetNodeLocalMatrix(D3DXMATRIX* out, int node) override;

  virtual void SetTarget(const D3DXVECTOR4& target);
  virtual void SetEyeTarget(const D3DXVECTOR4& eye, const D3DXVECTOR4& target);
  virtual void SetEyeTargetUp(const D3DXVECTOR4& eye, const D3DXVECTOR4& target, const D3DXVECTOR4& up);
  // Keeps the eye-to-target distance and looks along the unit direction d.
  virtual void SetDirection(const D3DXVECTOR4& d);
  virtual void SetEye(const D3DXVECTOR4& eye);
  virtual void MoveEye(const D3DXVECTOR4& delta);
  // Eye to the point, target moved by the same offset.
  virtual void MoveTo(const D3DXVECTOR4& point);
  // A screen-fraction drag (a, b) moves the scene with the cursor at the
  // depth of the reference point.
  virtual void PanAround(float a, float b, const D3DXVECTOR4& reference);
  virtual void Translate(const D3DXVECTOR4& delta);
  // Orbits the eye about the target; a and b in half turns about the camera's
  // up and right axes.
  virtual void Turn(float a, float b);
  // The rotation of Turn applied to eye and target about a centre.
  virtual void TurnAround(float a, float b, const D3DXVECTOR4& centre);
  virtual void Zoom(float factor);

  void SetPerspective(float fov, float aspect, float nearZ, float farZ);
  void BlendFieldOfView(float fov, float weight);
  void SetClipRange(float nearZ, float farZ);
  void UpdateView();
  void Roll(float angle);
  // Signed angle about the view axis from the projected up vector to the
  // projected v.
  float GetRollAngle(const D3DXVECTOR4& v) const;
  void ReflectAboutPlane(const D3DXVECTOR4& plane);
  // World direction (w = 0) through a viewport pixel.
  void GetScreenRay(D3DXVECTOR4* out, float x, float y, float width, float height) const;
  void CopyMatrices(const CCamera& other);
  // Ray from the eye through the pixel against the plane: 1 hit, 0 none.
  BOOL PickPlane(D3DXVECTOR4* out, float x, float y, float width, float height, const D3DXVECTOR4& plane) const;

  const D3DXMATRIX& GetViewMatrix() const { return m_view; }
  const D3DXVECTOR4& GetEye() const { return m_eye; }
  const D3DXVECTOR4& GetTarget() const { return m_target; }
  const D3DXVECTOR4& GetUp() const { return m_up; }
  float GetViewPlaneSize() const { return m_size; }
  float GetAspect() const { return m_aspect; }
  float GetNear() const { return m_near; }
  float GetFar() const { return m_far; }
  void SetViewPlaneSize(float size) { m_size = size; }
  void SetAspect(float aspect) { m_aspect = aspect; }

  D3DXMATRIX m_view;
  D3DXVECTOR4 m_eye{0, 0, 0, 1};
  D3DXVECTOR4 m_target{0, 0, -1, 1};
  D3DXVECTOR4 m_up{0, 1, 0, 0};
  float m_size = 0.82842712f;  // 2 tan(pi / 8)
  float m_aspect = 1;
  float m_near = 10;
  float m_far = 1000;

 private:
  // The rotation of Turn for (a, b); false for a zero rotation.
  bool TurnRotation(float a, float b, D3DXQUATERNION* q) const;
};
