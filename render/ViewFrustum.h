// CViewFrustum: the camera's view matrix times a normalised perspective P in
// which the side planes are x = +-w and y = +-w and w runs from 0 at the eye
// through near / far on the near plane to 1 on the far plane, plus the
// factors the visibility tests use. Built from a camera and the viewport's
// width / height; the tests need no square roots or trigonometry.
#pragma once

#include "platform/d3dx9/D3DX9.h"

class CCamera;

class CViewFrustum {
 public:
  CViewFrustum() { D3DXMatrixIdentity(&m_matrix); }

  void Build(const CCamera& camera, float viewportAspect);
  // The same, under the name the device uses.
  void Update(const CCamera& camera, float viewportAspect) { Build(camera, viewportAspect); }

  BOOL IsSphereVisible(const D3DXVECTOR4& centre, float radius) const;
  // A rectangle facing the viewer.
  BOOL IsRectVisible(const D3DXVECTOR4& centre, float width, float height) const;
  // A model-space box under a world matrix.
  BOOL IsBoxVisible(const D3DXMATRIX& world, const D3DXVECTOR4& min, const D3DXVECTOR4& max) const;
  BOOL IsWorldBoxVisible(const D3DXVECTOR4& min, const D3DXVECTOR4& max) const;
  // 0 when the world box is culled; else 1 with crossing = 1 when the box
  // meets the frustum's boundary and 0 when it lies wholly inside.
  BOOL ClassifyBox(const D3DXVECTOR4& min, const D3DXVECTOR4& max, BOOL* crossing) const;

  D3DXMATRIX m_matrix;
  float m_sx = 1;
  float m_sy = 1;
  float m_inverseFar = 1;
  float m_nearRatio = 0;
  float m_horizontalCos = 1, m_horizontalSin = 0;
  float m_verticalCos = 1, m_verticalSin = 0;

 private:
  // The box in clip space: centre and three half-axis vectors.
  struct ClipBox {
    D3DXVECTOR4 c, a[3];
  };
  ClipBox WorldBox(const D3DXVECTOR4& min, const D3DXVECTOR4& max) const;
  BOOL TestBox(const ClipBox& box) const;
};
