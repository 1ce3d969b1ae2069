#include "render/ModelObject.h"

#include "core/MathUtil.h"
#include "core/VectorOps.h"
#include "render/ViewFrustum.h"

CTypeID CModelObject::ms_typeID;

CModelObject::CModelObject() {
  D3DXMatrixIdentity(&m_world);
}

CModelObject::~CModelObject() {
  if (m_controller) m_controller->Detach(this);
  m_controller = nullptr;
}

void CModelObject::Update(float dt) {
  if (m_controller) m_controller->Update(this, dt);
  if (m_textureParam) m_textureParam->Advance(this, dt);
}

BOOL CModelObject::CheckVisibleIn(const CViewFrustum& frustum, const D3DXMATRIX& view, float* depth) {
  D3DXVECTOR4 min, max;
  GetBoundingBox(&min, &max);
  if (!frustum.IsBoxVisible(m_world, min, max)) return FALSE;
  const D3DXVECTOR4 origin = vecops::Row(m_world, 3);
  D3DXVECTOR4 v;
  D3DXVec4Transform(&v, &origin, &view);
  if (depth) *depth = v.z;
  return TRUE;
}

CDXModelDataXVM2* CModelObject::SetModelData(CDXModelDataXVM2* data) {
  CDXModelDataXVM2* old = CChildModelObject::SetModelData(data);
  if (data) m_frames.UpdateWithRoot(m_world);
  return old;
}

void CModelObject::SetController(IModelController* controller) {
  if (m_controller) m_controller->Detach(this);
  m_controller = controller;
  if (m_controller) m_controller->Attach(this);
}

void CModelObject::SetTransform(const D3DXVECTOR4& position, const D3DXVECTOR4& direction) {
  Matrix34LookDirection(&m_world, direction, vecops::Row(m_world, 1));
  vecops::SetRow(&m_world, 3, position);
  RefreshFrames();
}

void CModelObject::Move(const D3DXVECTOR4& delta) {
  vecops::SetRow(&m_world, 3, vecops::Row(m_world, 3) + delta);
  RefreshFrames();
}

void CModelObject::SetWorldMatrix(const D3DXMATRIX& m) {
  m_world = m;
  RefreshFrames();
}

void CModelObject::RefreshFrames() {
  if (m_frames.stale)
    m_frames.MarkStale();
  else
    m_frames.UpdateWithRoot(m_world);
}

void CModelObject::GetNodeRotation(const CDXModelDataXVM2* data, DWORD frame, SModelFrame* record) {
  if (!data || !record || frame >= data->GetFrameCount()) return;
  record->Quaternion() = data->GetRest()[frame].rotation;
  record->flags = (record->flags & ~(SModelFrame::kAngles | SModelFrame::kLocalBuilt)) | SModelFrame::kQuaternion;
}
