// The effect camera: what the elements see of the scene when they queue
// their draws. Every update and every frame's queue refresh it from the
// render device's current scene camera, so that billboards face that camera
// and queued depths follow its view.
#pragma once

#include "core/TypeID.h"
#include "platform/d3dx9/D3DX9.h"
#include "render/Attachment.h"

class CDX3DDevice;

// The draw context handed to every element that queues draws.
struct alignas(16) SEffectDrawContext {
  D3DXVECTOR4 eye{0, 1, 1, 1};
  D3DXVECTOR4 target{0, 0, 0, 1};
  float roll = 0;          // radians about the view axis
  float fov = 0.7853982f;  // vertical field of view, radians
  float nearZ = 1.0f;
  float farZ = 10000.0f;
  float aspect = 1.3333334f;
  int orthographic = 0;
  float orthoWidth = 0, orthoHeight = 0;
  D3DXMATRIX view;
  D3DXMATRIX projection;
  D3DXMATRIX viewProjection;  // view x projection
  // View space to the culling space: x and y scaled so that the view's edges
  // sit at |x| = |w| and |y| = |w|, w the view depth over the far distance,
  // and z = -w at the near plane, z = w at the far plane.
  D3DXMATRIX drawProjection;
  int viewportX = 0, viewportY = 0;
  int viewportWidth = 640, viewportHeight = 480;
  float unit = 1.0f;

  SEffectDrawContext();
  // The depth an element queues a world point at: its view depth over the
  // far distance (below 0 behind the eye, 1 and above beyond the far plane).
  float Depth(const D3DXVECTOR4& worldPoint) const;
  // The culling-space position (x, y, z, w) of a world point.
  D3DXVECTOR4 ToDrawSpace(const D3DXVECTOR4& worldPoint) const;
  // Rebuilds the projection, view x projection and draw projection from the
  // view, field of view, aspect, near and far (the draw projection always
  // from the field of view: copies are culled as in perspective).
  void RebuildProjections();
};

class CEffectCamera : public IAttachment, public ITypeID {
 public:
  CEffectCamera();
  virtual ~CEffectCamera() = default;

  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID; }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }

  // Every node is the camera's placement (the rigid inverse of the view);
  // the inverse queries answer the view.
  void GetNodeMatrix(D3DXMATRIX* out, int node) override;
  void GetNodeLocalMatrix(D3DXMATRIX* out, int node) override;
  void GetNodeInverseMatrix(D3DXMATRIX* out, int node) override;
  void GetNodeLocalInverseMatrix(D3DXMATRIX* out, int node) override;

  // Takes eye, target, near, far, field of view and aspect from the device's
  // current camera, the viewport from its back buffer, and the view the
  // device draws with. Nothing changes without a current camera.
  void Refresh(CDX3DDevice* device);

  const SEffectDrawContext& GetContext() const { return m_context; }
  SEffectDrawContext& GetContext() { return m_context; }

 private:
  SEffectDrawContext m_context;
};
