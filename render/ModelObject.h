// CModelObject: a free-standing model instance with a world matrix and a
// controller. Its frames hang on the world matrix; past its frames a node
// query answers the attachment parent's frame, or its own world matrix.
#pragma once

#include "render/ChildModelObject.h"
#include "render/ModelController.h"

class alignas(16) CModelObject : public CChildModelObject {
 public:
  CModelObject();
  ~CModelObject() override;

  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || CChildModelObject::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }

  void Update(float dt) override;
  BOOL CheckVisibleIn(const CViewFrustum& frustum, const D3DXMATRIX& view, float* depth) override;
  CDXModelDataXVM2* SetModelData(CDXModelDataXVM2* data) override;

  void SetController(IModelController* controller);
  IModelController* GetController() const { return m_controller; }
  // Looks along `direction` (keeping the current up row) from `position`.
  void SetTransform(const D3DXVECTOR4& position, const D3DXVECTOR4& direction);
  void Move(const D3DXVECTOR4& delta);
  void SetWorldMatrix(const D3DXMATRIX& m);
  const D3DXMATRIX& GetWorldMatrix() const { return m_world; }
  // Copies the frame's rest rotation into the frame record and marks the
  // rotation as given.
  static void GetNodeRotation(const CDXModelDataXVM2* data, DWORD frame, SModelFrame* record);

 protected:
  const D3DXMATRIX* FallbackMatrix() const override { return &m_world; }

 private:
  void RefreshFrames();

  D3DXMATRIX m_world;
  IModelController* m_controller = nullptr;
};
