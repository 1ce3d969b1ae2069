/*
 * Implements the simulated cloth and ponytail objects and the manager that owns them.
 * CClothSimObject holds the bound drawable and a texture reference, settles any pending first
 * reset before a draw or matrix query, and forwards the four render passes to the drawable's draw
 * state. CClothObject and CPonytailObject each tie an engine to a data resource. SetData tears
 * down the old engine, sets up a new one from the block view and the anchor source, and only then
 * takes a reference and binds the drawable. Update steps the engine and drops the draw state's
 * upload record, so the next pass refills the vertex buffers. CClothManager keeps anchor slots,
 * creates the object kind the block was prepared as, and runs updates and passes over its objects
 * in insertion order.
 */
#include "cloth/ClothObject.h"

#include <cstring>
#include <new>

#include "core/AlignedAlloc.h"
#include "core/MathUtil.h"
#include "render/DX3DDevice.h"
#include "render/DXTexture.h"

CTypeID CClothSimObject::ms_typeID;
CTypeID CClothObject::ms_typeID;
CTypeID CPonytailObject::ms_typeID;

// ---- CClothSimObject --------------------------------------------------------------

CClothSimObject::~CClothSimObject() {
  // The destructor gives up the single reference this object took on its texture.
  if (m_texture) m_texture->Release();
  m_texture = nullptr;
}

// The frame is stored even when the texture is unchanged. A new texture is referenced before the
// old one is released. The result is the old texture only while it still has references; if its
// Release returned 0, nullptr comes back and the caller must not touch it. Passing the current
// texture returns it without changing any count.
CDXTexture* CClothSimObject::SetTexture(CDXTexture* texture, DWORD frame) {
  m_textureFrame = frame;
  if (texture == m_texture) return texture;
  if (texture) texture->AddRef();
  CDXTexture* old = m_texture;
  m_texture = texture;
  if (old && old->Release() == 0) return nullptr;
  return old;
}

// Gives -1 when no drawable is bound.
int CClothSimObject::GetDataId() const {
  return m_drawable ? static_cast<int>(m_drawable->GetId()) : -1;
}

SClothDrawHeader* CClothSimObject::GetDrawHeader() const {
  return m_drawable ? &m_drawable->GetDrawHeader() : nullptr;
}

// Settles first so the anchor matrix reflects the first reset. The test uses a sphere centred at
// the anchor's translation row with the drawable's bounding radius. The depth is the view-space z
// of that centre.
BOOL CClothSimObject::CheckVisible(CDX3DDevice* device, float* depth) {
  if (!m_drawable || !device) return 0;
  Settle();
  const D3DXMATRIX& a = GetAnchorMatrix();
  const D3DXVECTOR4 centre(a._41, a._42, a._43, 1.0f);
  const BOOL visible = device->GetViewFrustum().IsSphereVisible(centre, m_drawable->GetBoundingRadius());
  // With the visible flag set, an object outside the frustum stops simulating and resumes once it
  // is seen again.
  if (IsVisibleFlag()) SetSimulationEnabled(visible ? 1 : 0);
  if (!visible) return 0;
  D3DXVECTOR4 v;
  D3DXVec4Transform(&v, &centre, &device->GetViewMatrix());
  if (depth) *depth = v.z;
  return 1;
}

// Each pass settles first, so a pending first reset runs before the draw state reads the vertices.
// Without a drawable nothing is drawn.
void CClothSimObject::RenderOpaque(CDX3DDevice* device) {
  if (!m_drawable) return;
  Settle();
  m_drawable->GetDrawState().RenderOpaque(device, this);
}
void CClothSimObject::RenderTranslucent(CDX3DDevice* device) {
  if (!m_drawable) return;
  Settle();
  m_drawable->GetDrawState().RenderTranslucent(device, this);
}
void CClothSimObject::RenderOpaqueNoMaterial(CDX3DDevice* device) {
  if (!m_drawable) return;
  Settle();
  m_drawable->GetDrawState().RenderOpaqueNoMaterial(device, this);
}
void CClothSimObject::RenderTranslucentNoMaterial(CDX3DDevice* device) {
  if (!m_drawable) return;
  Settle();
  m_drawable->GetDrawState().RenderTranslucentNoMaterial(device, this);
}

// A cube of half-size r around the origin with w 1. With no drawable, r is 0 and the box is a
// point.
void CClothSimObject::GetBoundingBox(D3DXVECTOR4* min, D3DXVECTOR4* max) {
  const float r = m_drawable ? m_drawable->GetBoundingRadius() : 0.0f;
  if (min) *min = D3DXVECTOR4(-r, -r, -r, 1.0f);
  if (max) *max = D3DXVECTOR4(r, r, r, 1.0f);
}

// The node argument is ignored: every node reports the anchor matrix.
void CClothSimObject::GetNodeMatrix(D3DXMATRIX* out, int) {
  Settle();
  *out = GetAnchorMatrix();
}

void CClothSimObject::GetNodeLocalMatrix(D3DXMATRIX* out, int) {
  Settle();
  IAttachment::LocalFromNode(out, GetAnchorMatrix());
}

// Runs at most once after each BeginSettle(true). The request flag is captured before
// BeginSettle(false) ends the pending state. RunFirstReset then puts the subclass's engine at
// rest.
void CClothSimObject::Settle() {
  if (!m_settlePending) return;
  const bool requested = m_resetRequested;
  BeginSettle(false);
  RunFirstReset();
  // A reset asked for since the data was bound still runs at the next step.
  if (requested) RequestReset();
}

namespace {

// Gives up the drawable's record of an object about to go or change data.
void ForgetObject(CDXClothDrawableData* data, const CClothSimObject* object) {
  // Clearing the record keeps a later object allocated at the same address from being taken as
  // already uploaded, which would skip its refill.
  if (data && data->GetDrawState().GetLastUploaded() == object) data->GetDrawState().ForgetUpload();
}

// Returns the resource only while others still reference it, so a caller never receives a pointer
// to a destroyed resource.
template <typename T>
T* ReleaseData(T* old) {
  if (!old) return nullptr;
  return old->Release() == 0 ? nullptr : old;
}

}  // namespace

// ---- CClothObject -----------------------------------------------------------------

CClothObject::~CClothObject() {
  Release();
}

// The engine goes first, then the draw state's record and the drawable binding, and only then the
// reference. The object never points at a resource that the release could destroy.
void CClothObject::Release() {
  if (m_hasSim) ClothSim_Release(&m_sim);
  m_hasSim = false;
  BeginSettle(false);
  ForgetObject(m_data, this);
  CDXClothData* old = m_data;
  m_data = nullptr;
  SetDrawable(nullptr);
  ReleaseData(old);
}

// ok starts true and turns false only when data was given and set-up failed, which includes having
// no anchor source. A failed set-up leaves the object unbound. Null data simply unbinds. The
// return value follows ReleaseData for the previous data.
CDXClothData* CClothObject::SetData(CDXClothData* data, const SClothParams* params, bool* ok) {
  if (ok) *ok = true;
  if (m_hasSim) ClothSim_Release(&m_sim);
  m_hasSim = false;
  BeginSettle(false);
  CDXClothData* old = m_data;
  ForgetObject(old, this);
  m_data = nullptr;
  SetDrawable(nullptr);
  if (data) {
    // The set-up trusts what the block's check saw.
    data->VerifyBlock("cloth block before an engine's set-up");
    if (m_anchor && ClothSim_Setup(&m_sim, &data->GetView(), m_anchor, params)) {
      m_hasSim = true;
      // The first reset is deferred to the next Settle or step rather than run here.
      BeginSettle(true);
      // The reference is taken before ReleaseData(old), so passing the already-bound resource does
      // not destroy it.
      data->AddRef();
      m_data = data;
      SetDrawable(data);
    } else if (ok) {
      *ok = false;
    }
  }
  return ReleaseData(old);
}

CDXClothData* CClothObject::SetAnchorAndData(CDXClothData* data, const SClothAnchorSource* source,
                                             const SClothParams* params, bool* ok) {
  m_anchor = source;
  return SetData(data, params, ok);
}

void CClothObject::RunFirstReset() {
  if (m_hasSim) ClothSim_Reset(&m_sim);
}

// Comparing the reset count before and after the step lets SettleAfterStep see whether the engine
// reset during it. Dropping the upload record forces the next pass to refill the buffers with the
// new positions.
void CClothObject::Update(float dt) {
  if (!m_hasSim) return;
  SettleBeforeStep();
  const UINT resets = m_sim.Resets;
  ClothSim_Update(&m_sim, dt);
  SettleAfterStep(resets, m_sim.Resets);
  if (m_data) {
    m_data->GetDrawState().ForgetUpload();
    m_data->VerifyBlock("cloth block after a step");
  }
}

// Reads the anchor node's current matrix and caches its affine inverse in the engine. Nothing
// happens without an engine or anchor.
void CClothObject::UpdateAnchor() {
  if (!m_hasSim || !m_anchor) return;
  m_anchor->GetMatrix(m_sim.AnchorNode, &m_sim.AnchorMatrix);
  MatrixInverseAffine(&m_sim.AnchorInverse, m_sim.AnchorMatrix);
}

int CClothObject::SetSimulationEnabled(int on) {
  return ClothSim_SetEnabled(&m_sim, on);
}

int CClothObject::AttachCollisionGroup(const SClothAnchorSource* source, DWORD key) {
  return m_hasSim ? ClothSim_AttachCollisionGroup(&m_sim, source, key) : 0;
}
void CClothObject::DetachCollisionGroup(DWORD key) {
  if (m_hasSim) ClothSim_DetachCollisionGroup(&m_sim, key);
}
SClothCollider* CClothObject::AttachCollisionShape(const BYTE* shape, const SClothAnchorSource* source) {
  return m_hasSim ? ClothSim_AttachCollisionShape(&m_sim, shape, source) : nullptr;
}
int CClothObject::AttachCollisionData(const CClothCollisionData* data, const SClothAnchorSource* source, DWORD key) {
  return m_hasSim && data ? ClothSim_AttachCollisionData(&m_sim, data->GetView(), source, key) : 0;
}
void CClothObject::DetachCollisionShape(const BYTE* shape) {
  if (m_hasSim) ClothSim_DetachCollisionShape(&m_sim, shape);
}
void CClothObject::DetachAllCollision() {
  if (m_hasSim) ClothSim_DetachAllCollision(&m_sim);
}
void CClothObject::SetCollisionGroupActive(DWORD key, WORD on) {
  if (m_hasSim) ClothSim_SetCollisionGroupActive(&m_sim, key, on);
}

// Positions and normals live in separate engine arrays, so the stride is 1. Without an engine the
// source is empty: null pointers and Count 0.
SClothVertexSource CClothObject::GetVertexSource() const {
  SClothVertexSource s;
  if (!m_hasSim) return s;
  s.Position = m_sim.Positions.Data;
  s.Normal = m_sim.Normals.Data;
  s.Stride = 1;
  s.Count = m_sim.Positions.Count;
  return s;
}

// ---- CPonytailObject --------------------------------------------------------------

CPonytailObject::~CPonytailObject() {
  Release();
}

// Same order as the cloth release, and afterwards the skinned output array is freed.
void CPonytailObject::Release() {
  if (m_hasSim) DestroyPonytail(&m_sim);
  m_hasSim = false;
  BeginSettle(false);
  ForgetObject(m_data, this);
  CDXPonytailData* old = m_data;
  m_data = nullptr;
  SetDrawable(nullptr);
  ReleaseData(old);
  AlignedFree(m_output);
  m_output = nullptr;
}

CDXPonytailData* CPonytailObject::SetData(CDXPonytailData* data, const SPonytailParams* params, bool* ok) {
  if (ok) *ok = true;
  // The new data is taken before the old one is let go: the two may be one
  // resource, which the release would otherwise destroy before its use.
  if (m_hasSim) DestroyPonytail(&m_sim);
  m_hasSim = false;
  BeginSettle(false);
  CDXPonytailData* old = m_data;
  ForgetObject(old, this);
  m_data = nullptr;
  SetDrawable(nullptr);
  AlignedFree(m_output);
  m_output = nullptr;
  if (data) {
    data->VerifyBlock("hair block before an engine's set-up");
    if (m_anchor && SetUpPonytail(&m_sim, &data->GetView(), m_anchor, params)) {
      m_hasSim = true;
      // Sized to OutputCount but at least one record, so the allocation is never zero-sized.
      // Zero-filled, so it reads as zeros until the first skinning.
      m_output = static_cast<SClothRestRecord*>(
          AlignedAllocZero(sizeof(SClothRestRecord) * (m_sim.OutputCount ? m_sim.OutputCount : 1)));
      BeginSettle(true);
      data->AddRef();
      m_data = data;
      SetDrawable(data);
    } else if (ok) {
      *ok = false;
    }
  }
  return ReleaseData(old);
}

CDXPonytailData* CPonytailObject::SetAnchorAndData(CDXPonytailData* data, const SClothAnchorSource* source,
                                                   const SPonytailParams* params, bool* ok) {
  m_anchor = source;
  return SetData(data, params, ok);
}

// Skinning right after the reset means the first draw shows the rest pose instead of a zeroed
// output.
void CPonytailObject::RunFirstReset() {
  if (!m_hasSim) return;
  ResetPonytail(&m_sim);
  if (m_output) SkinPonytailOutput(m_sim, m_output);
}

void CPonytailObject::Update(float dt) {
  if (!m_hasSim) return;
  SettleBeforeStep();
  const UINT resets = m_sim.Resets;
  UpdatePonytail(&m_sim, dt);
  // The output is reskinned on every step, before the reset count is compared.
  if (m_output) SkinPonytailOutput(m_sim, m_output);
  SettleAfterStep(resets, m_sim.Resets);
  if (m_data) {
    m_data->GetDrawState().ForgetUpload();
    m_data->VerifyBlock("hair block after a step");
  }
}

// Passes are skipped while there is no output array, which is the case whenever no engine is set
// up.
void CPonytailObject::RenderOpaque(CDX3DDevice* device) {
  if (m_output) CClothSimObject::RenderOpaque(device);
}
void CPonytailObject::RenderTranslucent(CDX3DDevice* device) {
  if (m_output) CClothSimObject::RenderTranslucent(device);
}
void CPonytailObject::RenderOpaqueNoMaterial(CDX3DDevice* device) {
  if (m_output) CClothSimObject::RenderOpaqueNoMaterial(device);
}
void CPonytailObject::RenderTranslucentNoMaterial(CDX3DDevice* device) {
  if (m_output) CClothSimObject::RenderTranslucentNoMaterial(device);
}

void CPonytailObject::UpdateAnchor() {
  if (!m_hasSim || !m_anchor) return;
  m_anchor->GetMatrix(m_sim.AnchorNode, &m_sim.AnchorMatrix);
  MatrixInverseAffine(&m_sim.AnchorInverse, m_sim.AnchorMatrix);
}

int CPonytailObject::AttachCollisionGroup(const SClothAnchorSource* source, DWORD key) {
  return m_hasSim ? Ponytail_AttachCollisionGroup(&m_sim, source, key) : 0;
}
void CPonytailObject::DetachCollisionGroup(DWORD key) {
  if (m_hasSim) Ponytail_DetachCollisionGroup(&m_sim, key);
}
SClothCollider* CPonytailObject::AttachCollisionShape(const BYTE* shape, const SClothAnchorSource* source) {
  return m_hasSim ? Ponytail_AttachCollisionShape(&m_sim, shape, source) : nullptr;
}
int CPonytailObject::AttachCollisionData(const CClothCollisionData* data, const SClothAnchorSource* source, DWORD key) {
  return m_hasSim && data ? Ponytail_AttachCollisionData(&m_sim, data->GetView(), source, key) : 0;
}
void CPonytailObject::DetachCollisionShape(const BYTE* shape) {
  if (m_hasSim) Ponytail_DetachCollisionShape(&m_sim, shape);
}
void CPonytailObject::DetachAllCollision() {
  if (m_hasSim) Ponytail_DetachAllCollision(&m_sim);
}
void CPonytailObject::SetCollisionGroupActive(DWORD key, WORD on) {
  if (m_hasSim) Ponytail_SetCollisionGroupActive(&m_sim, key, on);
}

// Position and normal are interleaved in each 32-byte rest record, which is two D3DXVECTOR4s.
// Stride 2 therefore steps one record per vertex: vertex 3's position is Position[6], that is
// m_output[3].Position.
SClothVertexSource CPonytailObject::GetVertexSource() const {
  SClothVertexSource s;
  if (!m_output) return s;
  s.Position = &m_output[0].Position;
  s.Normal = &m_output[0].Normal;
  s.Stride = 2;
  s.Count = m_sim.OutputCount;
  return s;
}

// ---- CClothManager ----------------------------------------------------------------

CClothManager::~CClothManager() {
  // The manager owns its objects and deletes each one.
  for (CClothSimObject* object : m_objects) delete object;
  m_objects.clear();
}

// Slots run 0 to kAnchorCount-1; an out-of-range slot or a null model gives 0.
BOOL CClothManager::SetBoneAnchor(int n, CChildModelObject* model) {
  if (n < 0 || n >= kAnchorCount || !model) return 0;
  SetBoneAnchorSource(&m_anchors[n], model);
  return 1;
}

BOOL CClothManager::SetNodeAnchor(int n, IAttachment* attachment) {
  if (n < 0 || n >= kAnchorCount || !attachment) return 0;
  SetAttachmentAnchorSource(&m_anchors[n], attachment);
  return 1;
}

// The object keeps the slot's address. A later SetBoneAnchor or SetNodeAnchor on that slot changes
// what existing objects follow.
CClothSimObject* CClothManager::AddObject(C3DResource* data, int n) {
  if (n < 0 || n >= kAnchorCount) return nullptr;
  CClothSimObject* object = CreateObject(data, &m_anchors[n]);
  if (!object) return nullptr;
  m_objects.push_back(object);
  return object;
}

void CClothManager::Update(float dt) {
  for (CClothSimObject* object : m_objects) object->Update(dt);
}
void CClothManager::UpdateAnchors() {
  for (CClothSimObject* object : m_objects) object->UpdateAnchor();
}
void CClothManager::RenderOpaque(CDX3DDevice* device) {
  for (CClothSimObject* object : m_objects) object->RenderOpaque(device);
}
void CClothManager::RenderTranslucent(CDX3DDevice* device) {
  for (CClothSimObject* object : m_objects) object->RenderTranslucent(device);
}
void CClothManager::RenderOpaqueNoMaterial(CDX3DDevice* device) {
  for (CClothSimObject* object : m_objects) object->RenderOpaqueNoMaterial(device);
}
void CClothManager::RenderTranslucentNoMaterial(CDX3DDevice* device) {
  for (CClothSimObject* object : m_objects) object->RenderTranslucentNoMaterial(device);
}

// Deletes the matches and compacts the survivors in place, keeping their order. It returns how
// many remain. Example: keys [1,2,1] with key 1 deletes two objects and returns 1.
int CClothManager::RemoveByKey(WORD key) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < m_objects.size(); ++i) {
    if (m_objects[i]->GetKey() == key)
      delete m_objects[i];
    else
      m_objects[kept++] = m_objects[i];
  }
  m_objects.resize(kept);
  return static_cast<int>(kept);
}

// The kind is chosen by the block's prepared marker, and the resource must also cast to the
// matching class. An empty block gives a null pointer and size 0 and matches neither kind. If
// set-up fails, the new object is deleted and nullptr returned; its destructor's Release finds
// nothing bound.
CClothSimObject* CClothManager::CreateObjectOf(C3DResource* data, const SClothAnchorSource* source,
                                               CClothObject* (*makeCloth)(), CPonytailObject* (*makePonytail)()) {
  CDXClothDrawableData* drawable = AsClothDrawable(data);
  if (!drawable || !source) return nullptr;
  const CDataBlock& block = drawable->GetBlock();
  const BYTE* b = block.IsEmpty() ? nullptr : block.GetData();
  const std::size_t n = b ? block.GetSize() : 0;
  bool ok = false;
  if (IsRelocatedClothData(b, n)) {
    void* cloth = data->CastTo(CDXClothData::ms_typeID);
    CClothObject* object = cloth ? makeCloth() : nullptr;
    if (!object) return nullptr;
    object->SetAnchorAndData(static_cast<CDXClothData*>(cloth), source, nullptr, &ok);
    if (ok) return object;
    delete object;
  } else if (IsRelocatedPonytailData(b, n)) {
    void* hair = data->CastTo(CDXPonytailData::ms_typeID);
    CPonytailObject* object = hair ? makePonytail() : nullptr;
    if (!object) return nullptr;
    object->SetAnchorAndData(static_cast<CDXPonytailData*>(hair), source, nullptr, &ok);
    if (ok) return object;
    delete object;
  }
  return nullptr;
}

// nothrow allocation makes an out-of-memory object come back as nullptr, which CreateObjectOf
// turns into a nullptr result.
CClothSimObject* CClothManager::CreateObject(C3DResource* data, const SClothAnchorSource* source) {
  return CreateObjectOf(
      data, source, []() -> CClothObject* { return new (std::nothrow) CClothObject; },
      []() -> CPonytailObject* { return new (std::nothrow) CPonytailObject; });
}
