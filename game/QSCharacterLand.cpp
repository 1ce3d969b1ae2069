// The character's side of its land model: appearance, part changes with
// immediate loading, and the body values the scene and camera ask for.
#include <algorithm>
#include <cmath>

#include "app/QSOnlineApp.h"
#include "core/BuiltinTables.h"
#include "core/GameFileManager.h"
#include "core/VectorOps.h"
#include "game/QSCharacter.h"
#include "game/QSCharacterModel.h"
#include "render/RenderDevice.h"
#include "render/ScreenFade.h"

namespace {

// Override for the file manager that immediate loading switches; SetImmediateLoadingFiles sets it,
// and while it is null the application's own manager is used.
CGameFileManager* g_immediateFiles = nullptr;
// Number of live active scopes, shared by every character; only the scope that raises it from 0
// touches the file manager, and only the scope that brings it back to 0 restores it.
int g_immediateDepth = 0;

// Returns the override when set, else the application's file manager, or null when there is no
// application; a null result leaves the scope without any file manager to switch.
CGameFileManager* ImmediateFiles() {
  if (g_immediateFiles) return g_immediateFiles;
  CQSOnlineApp* app = GetOnlineApp();
  return app ? &app->GetGameFileManager() : nullptr;
}

// Switches the background reads off for the outermost model call of a
// character that loads at once, and back on when that call ends.
class CImmediateLoadingScope {
 public:
  // A non-immediate call outside any scope does nothing, but one nested inside an active scope
  // still counts. For example, ApplyAppearance opens an immediate scope (depth 0 to 1, reads
  // turned synchronous), then its SetModelPart opens another (1 to 2, files untouched). The inner
  // one closes (2 to 1) and the outer one restores the saved setting (1 to 0).
  explicit CImmediateLoadingScope(bool immediate) {
    if (!immediate && g_immediateDepth == 0) return;
    m_active = true;
    if (g_immediateDepth++ == 0) {
      m_files = ImmediateFiles();
      if (m_files) {
        m_wasAsynchronous = m_files->IsAsynchronous();
        m_files->SetAsynchronous(FALSE);
      }
    }
  }
  // Inactive scopes never changed the depth, so they must not lower it.
  ~CImmediateLoadingScope() {
    if (!m_active) return;
    if (--g_immediateDepth == 0 && m_files) m_files->SetAsynchronous(m_wasAsynchronous);
  }
  CImmediateLoadingScope(const CImmediateLoadingScope&) = delete;
  CImmediateLoadingScope& operator=(const CImmediateLoadingScope&) = delete;

 private:
  // Set when this scope took part in the depth count; the destructor undoes only what the
  // constructor did.
  bool m_active = false;
  // Non-null only in the outermost scope, which is the only one that restores the setting.
  CGameFileManager* m_files = nullptr;
  // The asynchronous setting the outermost scope found, put back when the depth returns to 0.
  BOOL m_wasAsynchronous = TRUE;
};

// Packs the first three part bytes with byte 0 lowest; bytes {0x10, 0x20, 0x30} give 0x302010,
// which SetDyeColor unpacks in the same order.
DWORD PackedColour(const SCharaPart& part) {
  return part.bytes[0] | (static_cast<DWORD>(part.bytes[1]) << 8) | (static_cast<DWORD>(part.bytes[2]) << 16);
}

}  // namespace

// Overrides the file manager that immediate loading switches; a null argument goes back to the
// application's manager.
void CQSCharacter::SetImmediateLoadingFiles(CGameFileManager* files) {
  g_immediateFiles = files;
}

// The player's own character, and any character while the screen is faded out, loads its parts at
// once instead of in the background.
BOOL CQSCharacter::IsImmediateLoading() const {
  if (IsPlayer()) return TRUE;
  CScreenFade* fade = CScreenFade::GetInstance();
  return fade && fade->IsFadedOut();
}

// The motion controller learns its character first, so the appearance, behaviour and kind motion
// applied after it act through an attached model. A null model just clears the pointer.
void CQSCharacter::AttachCharacterModel(CQSCharacterModel* model) {
  m_landModel = model;
  if (!model) return;
  model->GetMotionController().SetCharacter(this);
  // The behaviour's motion events hold from the start.
  model->SetKindMotionEvents(m_kind);
  ApplyAppearance(0x1F07);
  UpdateBehaviour(0.0f);
  ApplyKindMotion(TRUE);
}

// The emotion is cleared while the model is still attached; the pointer is cleared before
// model->Detach so the character no longer refers to a model being unhooked.
void CQSCharacter::DetachLandModel() {
  if (!m_landModel) return;
  ApplyEmotion(-1);
  CQSCharacterModel* model = m_landModel;
  m_landModel = nullptr;
  model->Detach();
}

// Only the low 16 bits of the id reach the model, so 0x10005 becomes part 5. Returns FALSE without
// a land model.
BOOL CQSCharacter::SetModelPart(int slot, int id) {
  if (!m_landModel) return FALSE;
  CImmediateLoadingScope scope(IsImmediateLoading() != 0);
  return m_landModel->SetPart(slot, id & 0xFFFF);
}

void CQSCharacter::ApplyShipOutline(DWORD) {
  if (!m_shipModel) return;
  CImmediateLoadingScope scope(IsImmediateLoading() != 0);
  ApplyShipOutlineToModel();
}

// Each set mask bit applies one colour or equipment entry to one model slot. The kind bit comes
// first because SetCharaKind reloads the parts already worn onto the new skeleton. One outer scope
// covers the nested SetModelPart calls.
void CQSCharacter::ApplyAppearance(DWORD mask) {
  if (!m_landModel) return;
  CImmediateLoadingScope scope(IsImmediateLoading() != 0);
  if (mask & 0x1) {
    m_landModel->SetCharaKind(m_colours[0].id);
    m_landModel->SetDyeColor(0, PackedColour(m_colours[0]));
  }
  if (mask & 0x2) {
    SetModelPart(0, m_colours[1].id);
    m_landModel->SetDyeColor(0, PackedColour(m_colours[0]));
  }
  if (mask & 0x100) SetModelPart(2, m_equipment[0].id);
  if (mask & 0x200) SetModelPart(3, m_equipment[1].id);
  if (mask & 0x800) SetModelPart(5, m_equipment[3].id);
  if (mask & 0x4) {
    SetModelPart(1, m_colours[2].id);
    m_landModel->SetDyeColor(1, PackedColour(m_colours[2]));
  }
  if (mask & 0x400) SetModelPart(4, m_equipment[2].id);
  if (mask & 0x1000) ApplyWeaponItems();
}

// True when the part in model slot 2 has any of flag bits 8 to 11 set.
BOOL CQSCharacter::HasLandModelBodyMotion() const {
  const CCharacterPartData* body = m_landModel ? m_landModel->GetPartData(2) : nullptr;
  return body && ((body->GetFlags() >> 8) & 0xF) != 0;
}

// Body values come from the land model only; while a ship model is present, these getters return
// FALSE and leave the output untouched.
BOOL CQSCharacter::GetModelHeight(float* out) const {
  if (m_shipModel || !m_landModel || !out) return FALSE;
  *out = m_landModel->GetBodyHeight();
  return TRUE;
}

BOOL CQSCharacter::GetModelValue1(float* out) const {
  if (m_shipModel || !m_landModel || !out) return FALSE;
  *out = m_landModel->GetBodyValue1();
  return TRUE;
}

// Type 6 also has no value here, and GetLandCapsule uses this value as the capsule radius.
BOOL CQSCharacter::GetModelValue3(float* out) const {
  if (m_shipModel || !m_landModel || !out || GetType() == 6) return FALSE;
  *out = m_landModel->GetBodyValue3();
  return TRUE;
}

namespace {

constexpr DWORD kHeadFrame = CQSCharacterModel::kHeadFrame, kLeftFootFrame = CQSCharacterModel::kLeftFootFrame,
                kRightFootFrame = CQSCharacterModel::kRightFootFrame;
constexpr float kHeadBack = 30.0f;
constexpr float kMinimumAlpha = 0.1f;

D3DXVECTOR4 FramePosition(const SModelFrames& frames, DWORD i) {
  const D3DXMATRIX& m = frames.frames[i].world;
  return D3DXVECTOR4(m.m[3][0], m.m[3][1], m.m[3][2], 1.0f);
}

}  // namespace

BOOL CQSCharacter::GetLandCapsule(SCharacterCapsule* out) const {
  // Types of 3, and kinds of 200 and above in the first colour entry, get no capsule.
  if (out == nullptr || m_landModel == nullptr || GetType() == 3 || m_colours[0].id >= 200) return FALSE;
  float r = 0.0f;
  if (!GetModelValue3(&r)) return FALSE;
  const SModelFrames& frames = m_landModel->GetFrames();
  // A skeleton without the head frame gives no capsule.
  if (frames.Count() <= kHeadFrame) return FALSE;
  const D3DXMATRIX& head = frames.frames[kHeadFrame].world;
  // The head frame's first matrix row, normalised, gives the direction the head's top point is
  // pulled back along.
  const D3DXVECTOR4 back = vecops::Normalize3(D3DXVECTOR4(head.m[0][0], head.m[0][1], head.m[0][2], 0.0f));
  // The top of the capsule lies kHeadBack units behind the head; a head at (0, 170, 0) with a back
  // axis of (0, 0, 1) gives (0, 170, -30).
  D3DXVECTOR4 upper = vecops::Sub3(FramePosition(frames, kHeadFrame), vecops::Scale3(back, kHeadBack), 1.0f);
  D3DXVECTOR4 lower;
  // For class-3 kinds with both foot frames, the bottom is the midpoint of the feet, raised by the
  // radius. For example, with the position at y 0 and r 20 the bottom sits at y 20, and the top is
  // lifted to at least y 20.
  if (IsKindClass3() && frames.Count() > std::max(kLeftFootFrame, kRightFootFrame)) {
    const D3DXVECTOR4 a = FramePosition(frames, kLeftFootFrame), b = FramePosition(frames, kRightFootFrame);
    lower = D3DXVECTOR4((a.x + b.x) * 0.5f, m_position.y + r, (a.z + b.z) * 0.5f, 1.0f);
    upper.y = std::max(upper.y, m_position.y + r);
  } else {
    // Otherwise the bottom is the model's world origin in x and z, at the character's own height.
    const D3DXMATRIX& world = m_landModel->GetWorldMatrix();
    lower = D3DXVECTOR4(world.m[3][0], m_position.y, world.m[3][2], 1.0f);
  }
  const D3DXVECTOR4 span = vecops::Sub3(upper, lower);
  out->start = lower;
  out->length = vecops::Length3(span);
  // A zero-length capsule gets an upward axis so the ray test still has a unit direction.
  out->axis = out->length > 0.0f ? vecops::Scale3(span, 1.0f / out->length) : D3DXVECTOR4(0.0f, 1.0f, 0.0f, 0.0f);
  out->radius = r;
  return TRUE;
}

// ray[0] is the origin and ray[1] the direction. The test hits when the ray's closest point to the
// capsule's segment lies within the radius. Faint models (alpha below 0.1), models still loading
// and type 6 never hit.
BOOL CQSCharacter::IntersectRay(const D3DXVECTOR4 ray[2]) const {
  if (ray == nullptr || !IsValidAndReady() || GetType() == 6) return FALSE;
  if (m_landModel == nullptr || m_landModel->GetAlpha() < kMinimumAlpha || m_landModel->IsNotReady()) return FALSE;
  SCharacterCapsule capsule;
  if (!GetLandCapsule(&capsule)) return FALSE;
  // The closest points of the ray (t >= 0) and the capsule's segment
  // (0 <= s <= length).
  const D3DXVECTOR4 d = vecops::Normalize3(ray[1]);
  // A zero direction cannot be normalised, so it is treated as a miss.
  if (vecops::Dot3(d, d) == 0.0f) return FALSE;
  const D3DXVECTOR4& u = capsule.axis;
  const D3DXVECTOR4 w0 = vecops::Sub3(ray[0], capsule.start);
  const float b = vecops::Dot3(d, u), dd = vecops::Dot3(d, w0), ee = vecops::Dot3(u, w0);
  const float denom = 1.0f - b * b;
  float t = 0.0f, s = 0.0f;
  if (denom > 1e-6f) {
    // With unit d and u, the line-to-line closest point solves to t = (b*ee - dd) / (1 - b*b), and
    // t is kept on the forward half of the ray.
    t = std::max(0.0f, (b * ee - dd) / denom);
  } else {
    // Nearly parallel lines have no single closest pair, so the ray's point closest to the segment
    // start is used.
    t = std::max(0.0f, -dd);
  }
  s = std::clamp(ee + b * t, 0.0f, capsule.length);
  // With s clamped, the ray's closest point to that segment point.
  t = std::max(0.0f, vecops::Dot3(d, vecops::Sub3(vecops::Add3(capsule.start, vecops::Scale3(u, s)), ray[0])));
  // s is taken again from the new t, so both points agree after the clamp.
  s = std::clamp(ee + b * t, 0.0f, capsule.length);
  const D3DXVECTOR4 p = vecops::Add3(ray[0], vecops::Scale3(d, t));
  const D3DXVECTOR4 q = vecops::Add3(capsule.start, vecops::Scale3(u, s));
  const D3DXVECTOR4 gap = vecops::Sub3(p, q);
  // Squared distances are compared so no square root is needed; a gap equal to the radius counts
  // as a hit.
  return vecops::Dot3(gap, gap) <= capsule.radius * capsule.radius ? TRUE : FALSE;
}
