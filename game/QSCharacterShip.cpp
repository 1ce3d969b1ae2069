// The character's ship: attaching and detaching the ship model, the outline
// applied to it, its per-frame update, visibility, ray and capsule queries.
#include <algorithm>
#include <cmath>

#include "game/QSCharacter.h"
#include "game/QSCharacterModel.h"
#include "game/QSShipModel.h"
#include "render/RenderDevice.h"

// The ship's controller gets this character as owner, and then the stored outline is applied with
// argument 0.
void CQSCharacter::AttachShipModel(CQSShipModel* ship) {
  m_shipModel = ship;
  if (!ship) return;
  ship->GetShipController().SetOwner(this);
  ApplyShipOutline(0);
}

void CQSCharacter::DetachShipModel() {
  // The owner is cleared before the pointer is dropped, so the model holds no link back to this
  // character.
  if (m_shipModel) m_shipModel->GetShipController().SetOwner(nullptr);
  m_shipModel = nullptr;
}

// Needs an attached ship model, since m_shipModel is used without a check. The third sail comes
// from m_infoByte2, set by ApplyBaseInfo.
void CQSCharacter::ApplyShipOutlineToModel() {
  const SShipOutline& outline = m_shipOutline;
  m_shipModel->SetSailColour(outline.GetSailColour(), outline.GetSailImage());
  m_shipModel->SetEmblem(outline.emblemCode, outline.GetEmblemImage());
  m_shipModel->SetThirdSail(m_infoByte2);
  m_shipModel->SetShip(outline.GetShipKind(), outline.GetHullColour(), outline.GetRigIndex());
}

void CQSCharacter::UpdateShipModel(float dt) {
  if (!IsReady() || !m_shipModel) return;
  m_shipModel->SetSailState(m_seaMoveMode);
  m_shipModel->Update(dt);
}

BOOL CQSCharacter::CheckVisible(float* depth) {
  if (!IsValidAndReady()) return 0;
  CDX3DDevice* device = GetRenderDevice();
  if (!device) return 0;
  // A land model is tested first; the ship is tested only when there is none.
  if (m_landModel) return m_landModel->CheckVisible(device, depth);
  if (m_shipModel) return m_shipModel->CheckVisible(device, depth);
  return 0;
}

namespace {

// The ray (t >= 0) against the box [min, max] by slabs.
bool RayHitsBox(const D3DXVECTOR4& origin, const D3DXVECTOR4& direction, const float min[3], const float max[3]) {
  const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
  // Starting near at 0 keeps hits behind the origin out. An axis the ray runs parallel to only
  // needs the origin to lie inside that slab.
  float near = 0.0f, far = 3.4e38f;
  for (int axis = 0; axis < 3; ++axis) {
    if (std::fabs(d[axis]) < 1e-12f) {
      if (o[axis] < min[axis] || o[axis] > max[axis]) return false;
      continue;
    }
    float t0 = (min[axis] - o[axis]) / d[axis], t1 = (max[axis] - o[axis]) / d[axis];
    if (t0 > t1) std::swap(t0, t1);
    near = std::max(near, t0);
    far = std::min(far, t1);
    if (near > far) return false;
  }
  return true;
}

}  // namespace

BOOL CQSCharacter::IntersectRay(const D3DXVECTOR4& origin, const D3DXVECTOR4& direction) {
  // Type 6 and land models with alpha below 0.1 never report a hit.
  if (!IsValidAndReady() || GetType() == 6) return 0;
  if (m_landModel && m_landModel->GetAlpha() < 0.1f) return 0;
  if (m_shipModel && m_shipModel->GetModelData()) {
    D3DXMATRIX inverse;
    // The ray goes into model space, with the origin as a point (w=1) and the direction as a
    // vector (w=0). If the world matrix cannot be inverted, there is no hit.
    if (!D3DXMatrixInverse(&inverse, nullptr, &m_shipModel->GetWorldMatrix())) return 0;
    D3DXVECTOR4 o, d;
    const D3DXVECTOR4 o4(origin.x, origin.y, origin.z, 1), d4(direction.x, direction.y, direction.z, 0);
    D3DXVec4Transform(&o, &o4, &inverse);
    D3DXVec4Transform(&d, &d4, &inverse);
    D3DXVECTOR4 bmin, bmax;
    m_shipModel->GetBoundingBox(&bmin, &bmax);
    const float middle = (bmin.y + bmax.y) / 2, halfHeight = (bmax.y - bmin.y) / 2;
    // The box's height comes from the model bounds, but its beam (x) and length (z) come from the
    // ship data.
    const float halfBeam = GetShipBeam() / 2, halfLength = GetShipLength() / 2;
    const float min[3] = {-halfBeam, middle - halfHeight, -halfLength};
    const float max[3] = {halfBeam, middle + halfHeight, halfLength};
    return RayHitsBox(o, d, min, max) ? 1 : 0;
  }
  const D3DXVECTOR4 ray[2] = {origin, direction};
  return IntersectRay(ray);
}

BOOL CQSCharacter::GetCapsule(SCapsule* out) const {
  if (!out) return 0;
  // Any ship gives a fixed vertical capsule that starts at the character's position.
  if (m_shipModel) {
    out->start = m_position;
    out->start.w = 1;
    out->axis = D3DXVECTOR4(0, 1, 0, 0);
    out->length = 2200.0f;
    out->radius = 600.0f;
    return 1;
  }
  return GetLandCapsule(out);
}

void CQSCharacter::StartStateEffect(int id) {
  if (m_landModel) {
    // On land the id is a one-shot effect on the loaded model.
    if (!m_landModel->IsNotReady()) m_landModel->StartShotEffect(id);
    return;
  }
  if (m_shipModel) m_shipModel->StartEffect(id);
}
