// How a character land model is seen: the draw range and simplified flags
// the land renderer sets, the visibility test with its near fade, the face
// chosen by distance and facing, and the fade and shade steps of the frame.
#include <algorithm>
#include <cmath>

#include "core/MathUtil.h"
#include "core/VectorOps.h"
#include "game/GameMainScene.h"
#include "game/QSCharacter.h"
#include "game/QSCharacterModel.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "render/RenderDevice.h"
#include "render/ViewFrustum.h"

namespace {

// Decides each frame whether a character land model is drawn and how it shows. CheckVisibleFrom
// tests the bounds against the frustum, then uses the origin's view depth to choose a fade. When
// the camera's near rectangle reaches into an ellipsoid around the figure, the model fades out or
// is hidden at once. The face swaps between far and near models by depth and by head facing.
// StepFadeAndShade moves alpha at the rate StartFade set, and moves the shade towards the ground's
// light; at 2 per second each takes half a second end to end.
constexpr float kFadeSpeed = 2.0f;   // alpha per second
constexpr float kShadeSpeed = 2.0f;  // shade per second
constexpr float kNearFaceDepth = 1000.0f;
constexpr float kFacingLimit = -0.5f;
// About -0.087: the player's camera counts as looking down once its view direction dips more than
// 5 degrees below level.
const float kLookingDown = std::sin(-5.0f * 3.14159265f / 180.0f);
// A contact length in unit-ellipsoid space between this and 1 fades the figure out; anything below
// it hides the figure at once.
constexpr float kContactFade = 2.0f / 3.0f;

// The closest point to the origin of the parallelogram c + s a + t b,
// s and t in -1..1.
D3DXVECTOR4 ClosestOnParallelogram(const D3DXVECTOR4& c, const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
  using vecops::Dot3;
  auto At = [&](float s, float t) {
    return D3DXVECTOR4(c.x + s * a.x + t * b.x, c.y + s * a.y + t * b.y, c.z + s * a.z + t * b.z, 0.0f);
  };
  // Setting the gradient of |c + s a + t b|² to zero gives the 2x2 system aa s + ab t = -ac and ab
  // s + bb t = -bc, solved here by Cramer's rule.
  const float aa = Dot3(a, a), bb = Dot3(b, b), ab = Dot3(a, b), ac = Dot3(a, c), bc = Dot3(b, c);
  const float det = aa * bb - ab * ab;
  // A near-zero determinant means a or b is degenerate or they are parallel, so the interior
  // solution is skipped.
  if (det > 1e-12f) {
    const float s = (-ac * bb + bc * ab) / det, t = (-bc * aa + ac * ab) / det;
    if (std::fabs(s) <= 1.0f && std::fabs(t) <= 1.0f) return At(s, t);
  }
  // Otherwise the closest point lies on an edge.
  D3DXVECTOR4 best = At(-1.0f, -1.0f);
  float bestSq = Dot3(best, best);
  auto Consider = [&](const D3DXVECTOR4& p) {
    const float sq = Dot3(p, p);
    if (sq < bestSq) {
      best = p;
      bestSq = sq;
    }
  };
  for (float s : {-1.0f, 1.0f}) {
    // With s fixed on an edge, |At(s,t)|² is minimal at t = -(bc + s ab)/bb; clamping covers the
    // corners. Together with the loop below, this checks all four edges.
    const float t = bb > 0.0f ? std::clamp(-(bc + s * ab) / bb, -1.0f, 1.0f) : 0.0f;
    Consider(At(s, t));
  }
  for (float t : {-1.0f, 1.0f}) {
    const float s = aa > 0.0f ? std::clamp(-(ac + t * ab) / aa, -1.0f, 1.0f) : 0.0f;
    Consider(At(s, t));
  }
  return best;
}

}  // namespace

CTypeID CQSGroundAttachment::ms_typeID;

// When there is a character and a running scene, the rotation rows become (side, normal, front),
// so the local y axis follows the ground normal under the model.
void CQSGroundAttachment::GetNodeLocalMatrix(D3DXMATRIX* out, int) {
  const D3DXMATRIX& world = m_model->GetWorldMatrix();
  D3DXMatrixIdentity(out);
  out->m[3][0] = world.m[3][0];
  out->m[3][1] = world.m[3][1];
  out->m[3][2] = world.m[3][2];
  if (m_model->GetMotionController().GetCharacter() == nullptr || GetGameMainScene() == nullptr) return;
  const D3DXVECTOR4 normal = vecops::Normalize3(m_model->GetGroundNormal());
  const D3DXVECTOR4 front =
      vecops::Normalize3(vecops::Cross3(D3DXVECTOR4(world.m[0][0], world.m[0][1], world.m[0][2], 0.0f), normal));
  // A ground normal along the model's x axis leaves no frame: keep upright.
  if (vecops::Dot3(normal, normal) == 0.0f || vecops::Dot3(front, front) == 0.0f) return;
  const D3DXVECTOR4 side = vecops::Cross3(normal, front);
  const D3DXVECTOR4 rows[3] = {side, normal, front};
  for (int r = 0; r < 3; ++r) {
    out->m[r][0] = rows[r].x;
    out->m[r][1] = rows[r].y;
    out->m[r][2] = rows[r].z;
    out->m[r][3] = 0.0f;
  }
}

BOOL CQSCharacterModel::IsOwnedByPlayer() const {
  const CQSCharacter* owner = m_controller.GetCharacter();
  return owner != nullptr && owner->IsPlayer();
}

void CQSCharacterModel::SetInDrawRange(BOOL inRange) {
  const BOOL was = m_inDrawRange;
  m_inDrawRange = inRange ? 1 : 0;
  // Only a change from out of range to in range poses the model again; other calls just store the
  // flag.
  if (was || !m_inDrawRange) return;
  // Coming back into detail: the pose of this instant, so that nothing jumps.
  m_controller.UpdateModel(this, 0.0f);
  GetFrames().UpdateWithRoot(GetWorldMatrix());
  if (m_cloth) m_cloth->UpdateAnchors();
}

void CQSCharacterModel::SetSimplified(BOOL simplified) {
  // The player's own model is never drawn simplified.
  if (IsOwnedByPlayer()) simplified = FALSE;
  const BOOL was = m_simplified;
  m_simplified = simplified ? 1 : 0;
  if (was && !m_simplified && m_inDrawRange && m_cloth) m_cloth->UpdateAnchors();
}

void CQSCharacterModel::StartFade(int mode) {
  m_fadeMode = mode;
  m_fadeRate = mode == kFadeOut ? -kFadeSpeed : mode == kFadeIn ? kFadeSpeed : 0.0f;
}

void CQSCharacterModel::StepFadeAndShade(float dt) {
  // A model that is not ready and already at alpha 0 keeps its fade. Example: alpha 0.9 fading in
  // with dt 0.1 reaches 1.1, is clamped to 1 and turns steady.
  if (m_fadeMode != kFadeSteady && !(m_notReady && m_alpha == 0.0f)) {
    m_alpha += dt * m_fadeRate;
    if (m_alpha <= 0.0f || m_alpha >= 1.0f) {
      m_alpha = std::clamp(m_alpha, 0.0f, 1.0f);
      m_fadeMode = kFadeSteady;
      m_fadeRate = 0.0f;
    }
  }
  if (!m_landFlag) return;
  const float goal = IsGroundLit() ? 1.0f : 0.0f;
  // A negative dt counts as zero, and the min/max stop the shade from overshooting its goal.
  const float step = kShadeSpeed * std::max(dt, 0.0f);
  m_shade = m_shade < goal ? std::min(goal, m_shade + step) : std::max(goal, m_shade - step);
}

BOOL CQSCharacterModel::IsFacing(const D3DXMATRIX& view) const {
  if (GetFrames().Count() <= static_cast<DWORD>(kHeadFrame)) return FALSE;
  const D3DXMATRIX& head = GetFrames().frames[kHeadFrame].world;
  const D3DXVECTOR4 axis(head.m[0][0], head.m[0][1], head.m[0][2], 0.0f);
  D3DXVECTOR4 inView;
  D3DXVec4Transform(&inView, &axis, &view);
  // The head's x axis is taken as a direction (w 0) into view space; a view z above -0.5 counts as
  // facing the camera.
  return inView.z > kFacingLimit;
}

void CQSCharacterModel::UseFarFace() {
  SetSlotModel(0, m_faceModels[0]);
}

BOOL CQSCharacterModel::UseNearFace(const D3DXMATRIX& view) {
  if (!m_inDrawRange) return FALSE;
  const D3DXMATRIX& world = GetWorldMatrix();
  // The view-space z of the model's origin, with the row-vector layout the view matrix uses.
  const float depth =
      world.m[3][0] * view.m[0][2] + world.m[3][1] * view.m[1][2] + world.m[3][2] * view.m[2][2] + view.m[3][2];
  if (std::fabs(depth) > kNearFaceDepth || !IsFacing(view)) {
    UseFarFace();
    return FALSE;
  }
  // Close and facing but with no near face model: the slot keeps whatever face it already has.
  if (m_faceModels[1] == nullptr) return FALSE;
  SetSlotModel(0, m_faceModels[1]);
  return TRUE;
}

BOOL CQSCharacterModel::UseNearFace() {
  CDX3DDevice* device = GetRenderDevice();
  CCamera* camera = device ? device->GetCamera() : nullptr;
  return camera ? UseNearFace(camera->GetViewMatrix()) : FALSE;
}

BOOL CQSCharacterModel::CheckVisible(CDX3DDevice* device, float* depth) {
  if (device == nullptr || device->GetCamera() == nullptr) return FALSE;
  return CheckVisibleFrom(device->GetViewFrustum(), *device->GetCamera(), device->GetAspectRatio(), depth);
}

BOOL CQSCharacterModel::CheckVisibleFrom(const CViewFrustum& frustum, const CCamera& camera, float aspect,
                                         float* depth) {
  if (m_notReady) return FALSE;
  const D3DXMATRIX& world = GetWorldMatrix();
  if (!frustum.IsBoxVisible(world, m_boundsMin, m_boundsMax)) {
    SetInDrawRange(FALSE);
    return FALSE;
  }
  const D3DXMATRIX& view = camera.GetViewMatrix();
  const D3DXVECTOR4 origin(world.m[3][0], world.m[3][1], world.m[3][2], 1.0f);
  D3DXVECTOR4 v;
  D3DXVec4Transform(&v, &origin, &view);
  const float z = v.z;
  if (depth) *depth = z;
  // Here the face can only go back to the far model; only UseNearFace picks the near one.
  if (m_faceModels[0] != nullptr && m_parts[0].GetModelData() != m_faceModels[0] &&
      (std::fabs(z) > kNearFaceDepth || !IsFacing(view)))
    UseFarFace();
  // The camera looks along its -z axis: the view direction's y is -[1][2].
  const bool lookingDown = IsOwnedByPlayer() && -view.m[1][2] < kLookingDown;
  const float r = GetBodyValue1() * 0.5f;
  // Clear of the near plane by more than 2.5 r. Example: near 1 and r 0.8 give z ≤ -3.
  if (z <= -camera.GetNear() - 2.5f * r) {
    if (lookingDown) {
      StartFade(kFadeOut);
    } else if (!m_inDrawRange) {
      m_alpha = 1.0f;
      StartFade(kFadeSteady);
    } else {
      StartFade(kFadeIn);
    }
    return TRUE;
  }
  // The camera is near: the near rectangle against the figure's ellipsoid,
  // in the ellipsoid's unit space.
  const float radiusXZ = 3.0f * GetBodyValue3(), radiusY = 1.5f * r;
  if (!(radiusXZ > 0.0f) || !(radiusY > 0.0f)) return TRUE;
  D3DXMATRIX inverse;
  MatrixInverseAffine(&inverse, world);
  const D3DXVECTOR4 right(view.m[0][0], view.m[1][0], view.m[2][0], 0.0f);
  const D3DXVECTOR4 up(view.m[0][1], view.m[1][1], view.m[2][1], 0.0f);
  const D3DXVECTOR4 forward(-view.m[0][2], -view.m[1][2], -view.m[2][2], 0.0f);
  const float halfHeight = camera.GetViewPlaneSize() * camera.GetNear() * 0.5f;
  const float halfWidth = halfHeight * aspect * camera.GetAspect();
  const D3DXVECTOR4 centre = vecops::Add3(camera.GetEye(), vecops::Scale3(forward, camera.GetNear()), 1.0f);
  auto ToUnit = [&](const D3DXVECTOR4& p) {
    D3DXVECTOR4 m;
    D3DXVec4Transform(&m, &p, &inverse);
    if (p.w != 0.0f) m.y -= r;
    return D3DXVECTOR4(m.x / radiusXZ, m.y / radiusY, m.z / radiusXZ, 0.0f);
  };
  const D3DXVECTOR4 c = ToUnit(centre);
  const D3DXVECTOR4 a = ToUnit(vecops::Scale3(right, halfWidth));
  const D3DXVECTOR4 b = ToUnit(vecops::Scale3(up, halfHeight));
  // The point of the near rectangle closest to the ellipsoid's centre; a length of 1 or more means
  // the rectangle stays outside the ellipsoid.
  const D3DXVECTOR4 contact = ClosestOnParallelogram(c, a, b);
  const float length = vecops::Length3(contact);
  if (length >= 1.0f) {
    if (lookingDown) {
      StartFade(kFadeOut);
    } else {
      // Entering the draw range while the camera is this near starts the model from invisible.
      if (!m_inDrawRange) m_alpha = 0.0f;
      StartFade(kFadeIn);
    }
    return TRUE;
  }
  if (length > kContactFade) {
    StartFade(kFadeOut);
    return TRUE;
  }
  // The near plane cuts deep into the figure: it is hidden now and leaves the draw range.
  m_alpha = 0.0f;
  StartFade(kFadeSteady);
  SetInDrawRange(FALSE);
  return FALSE;
}
