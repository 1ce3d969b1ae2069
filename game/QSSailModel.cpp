/*
 * Drives the sail and flag models. For a sail, ModelId picks a model id from the chosen set, Fetch
 * gets it from the resource manager, and ShowState installs it. SetTargetState can instead hold a
 * second model as a fade partner with its own reference. Animate ends that fade when its weight
 * leaves 0..1, swings or gybes the hanging node, bends the move frame and updates the frames. The
 * render calls flip culling while mirrored. A flag's Update picks up to two motions by wind speed,
 * keeps the time of a track already playing one of them, blends them and turns frame 0 downwind.
 */
#include "game/QSSailModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/MathUtil.h"
#include "core/ResourceManager.h"
#include "game/ShipDataTable.h"
#include "game/ShipResourceRequest.h"
#include "game/ShipRig.h"
#include "render/DX3DDevice.h"

CTypeID CQSSailModel::ms_typeID;
CTypeID CQSShipFlagModel::ms_typeID;

namespace {

// The boom's first frame is tilted by this angle, shifted along z by the gybe pose offset and
// tilted back. The net shift therefore runs along an axis turned 46 degrees about x, not along
// plain z.
constexpr float kTilt = -46.0f * std::numbers::pi_v<float> / 180.0f;

// Rotation about y by the angle whose half-angle sine and cosine the fast
// routine gives.
D3DXMATRIX RotationY(float angle) {
  float s, c;
  FastSinCos(&s, &c, angle);
  // The double-angle identities sin 2a = 2 sin a cos a and cos 2a = 1 - 2 sin² a turn the
  // routine's pair into the sine and cosine used below.
  const float sine = 2 * s * c, cosine = 1 - 2 * s * s;
  D3DXMATRIX r;
  D3DXMatrixIdentity(&r);
  // D3DX row-vector layout for a turn about y: _13 holds minus the sine and _31 the sine, as in
  // D3DXMatrixRotationY.
  r._11 = cosine;
  r._13 = -sine;
  r._31 = sine;
  r._33 = cosine;
  return r;
}

// The 3 x 3 part of a times b; row 3 of a kept.
D3DXMATRIX RotateRows(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  // Starting from a copy keeps row 3 (the translation) and the fourth column, so the node turns in
  // place without moving.
  D3DXMATRIX out = a;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
  return out;
}

// Material 0 takes the first colour as ambient and the second as diffuse, with alpha0. Every later
// material gets only laterAlpha; with one colour record the loop does nothing.
void SetMaterialColours(CDXModelDataXVM2* data, DWORD first, DWORD second, float alpha0, float laterAlpha) {
  const D3DXCOLOR a = ShipColour(first), b = ShipColour(second);
  data->ColourRecordSetAmbient(0, a.r, a.g, a.b, alpha0);
  data->ColourRecordSetDiffuse(0, b.r, b.g, b.b, alpha0);
  const DWORD count = static_cast<DWORD>(data->GetTables().GetColourRecords().size());
  for (DWORD m = 1; m < count; ++m) data->ColourRecordSetAlpha(m, laterAlpha);
}

}  // namespace

// ---- sails ----------------------------------------------------------------

CQSSailModel::~CQSSailModel() {
  // A sail destroyed mid-fade still holds the partner's reference taken in SetTargetState.
  C3DResource::Release(m_partner);
  m_partner = nullptr;
}

WORD CQSSailModel::ModelId(int state) const {
  // States 0..2 index models[0..2] in the alternate set and models[3..5] otherwise. For example,
  // alternate 0 and state 2 read models[5], falling back to models[3] when that is none.
  if (!m_data || state < 0 || state > 2) return 0xFFFF;
  const int base = m_alternate ? 0 : 3;
  WORD id = m_data->models[base + state];
  if (SShipRecord::IsNone(id)) id = m_data->models[base];
  return SShipRecord::IsNone(id) ? 0xFFFF : id;
}

CDXModelDataXVM2* CQSSailModel::Fetch(WORD id) const {
  if (!m_resources || SShipRecord::IsNone(id)) return nullptr;
  // Model ids are offset by kShipModelIdBase. The caller owns a reference to the returned data; a
  // resource that is not XVM2 model data is released here and gives null.
  C3DResource* resource = m_resources->GetResource(kResourceModelData, kShipModelIdBase + id);
  if (!resource) return nullptr;
  auto* data = static_cast<CDXModelDataXVM2*>(resource->CastTo(CDXModelDataXVM2::ms_typeID));
  if (!data) resource->Release();
  return data;
}

void CQSSailModel::ShowState(int state) {
  // The move frame index belongs to the model, so it is searched again after every model change.
  CDXModelDataXVM2* model = Fetch(ModelId(state));
  SetModelData(model);
  C3DResource::Release(model);
  FindMoveFrame();
}

// m_state is left as it was, so a fade cut short never reaches its target state.
void CQSSailModel::EndFade() {
  C3DResource::Release(m_partner);
  m_partner = nullptr;
  m_fadeWeight = 0;
  m_fadeSpeed = 0;
}

void CQSSailModel::FindMoveFrame() {
  // -1 (no model, or no frame name ending in "move", e.g. "sail01move" matches) makes Animate skip
  // Bend.
  m_moveFrame = -1;
  if (!m_modelData) return;
  for (DWORD f = 0; f < m_modelData->GetFrameCount(); ++f) {
    const char* name = m_modelData->GetFrameName(f);
    const std::size_t n = name ? std::strlen(name) : 0;
    if (n >= 4 && std::strcmp(name + n - 4, "move") == 0) {
      m_moveFrame = static_cast<int>(f);
      return;
    }
  }
}

void CQSSailModel::SetSailData(const CSailData* data, BOOL alternate, int state) {
  EndFade();
  // Normalised so that any nonzero flag compares equal to 1 in the unchanged test.
  const BOOL alt = alternate ? 1 : 0;
  if (data == m_data && alt == m_alternate && state == m_state) return;
  m_data = data;
  m_alternate = alt;
  m_state = m_target = state;
  m_mirrored = 0;
  if (data) ShowState(state);
}

void CQSSailModel::SetData(const CSailData* data) {
  EndFade();
  if (data != m_data) {
    m_data = data;
    ShowState(m_state);
  }
  // Runs even when the data did not change.
  FindMoveFrame();
}

void CQSSailModel::SetState(int state) {
  EndFade();
  if (state == m_state) return;
  m_state = m_target = state;
  ShowState(state);
}

void CQSSailModel::SetTargetState(int state, float duration) {
  // A fade already heading to this state continues; another target ends it and drops the partner
  // first.
  if (m_partner) {
    if (m_target == state) return;
    EndFade();
  }
  if (state == m_state) return;
  m_target = state;
  CDXModelDataXVM2* next = Fetch(ModelId(state));
  // The state's model is already shown, so no fade is needed; only the target is recorded.
  if (next == m_modelData) {
    C3DResource::Release(next);
    return;
  }
  // For example, duration 0, no model shown yet or no model for the state.
  if (duration <= 0 || !m_modelData || !next) {
    // An immediate swap; the state number stays until a fade completes.
    SetModelData(next);
    C3DResource::Release(next);
    FindMoveFrame();
    return;
  }
  // The model with more opaque groups stays the drawn one.
  if (m_modelData->GetOpaqueListCount() < next->GetOpaqueListCount()) {
    // Here the incoming model becomes the drawn one and the outgoing one is the partner, its
    // weight falling from 1. With duration 2 the speed is -0.5 per second, so Animate ends the
    // fade after 2 seconds.
    m_partner = m_modelData;
    // The partner keeps its own reference until EndFade or Animate releases it.
    m_partner->AddRef();
    SetModelData(next);
    C3DResource::Release(next);
    FindMoveFrame();
    m_fadeWeight = 1;
    m_fadeSpeed = -1 / duration;
  } else {
    m_partner = next;  // the fetch's reference
    // Otherwise the shown model stays drawn and the incoming one fades in as the partner, its
    // weight rising from 0.
    m_fadeWeight = 0;
    m_fadeSpeed = 1 / duration;
  }
}

void CQSSailModel::UpdateBillow(float dt) {
  m_oscillators.Update(dt, m_data ? m_data->swingScale : 0.0f);
}

void CQSSailModel::Animate(float windAngle, float fill, float dt) {
  if (m_partner) {
    m_fadeWeight += m_fadeSpeed * dt;
    // The fade ends only once the weight leaves 0..1. For example, weight 0.9, speed 0.5 and dt
    // 0.3 give 1.05: the incoming partner becomes the drawn model and the weight is clamped to 1.
    // With a negative speed the drawn model is already the incoming one.
    if (m_fadeWeight < 0 || m_fadeWeight > 1) {
      if (m_fadeSpeed > 0) {
        SetModelData(m_partner);
        FindMoveFrame();
      }
      C3DResource::Release(m_partner);
      m_partner = nullptr;
      m_state = m_target;
      m_fadeSpeed = 0;
      m_fadeWeight = std::clamp(m_fadeWeight, 0.0f, 1.0f);
    }
  }
  if (m_data) {
    switch (m_data->kind) {
      case kSailSquare:
      case kSailForeAftWide:
      case kSailForeAftNarrow:
      case kSailSquareTurned: {
        const float target = GetSailSwingTarget(m_data->kind, windAngle);
        // The swing closes half the gap per second. For example, target 1, swing 0 and dt 0.1 give
        // 0.05. Turned square sails turn the node's existing world matrix instead of rebuilding it
        // from its local matrix.
        m_swing += (target - m_swing) * 0.5f * dt;
        SwingNode(m_swing, m_data->kind == kSailSquareTurned);
        break;
      }
      case kSailBoom:
        GybeBoom(windAngle, dt);
        break;
      default:
        break;
    }
    if (m_moveFrame >= 0) Bend(fill, dt);
  }
  // Runs after the local matrices were set above, so the frames pick them up.
  m_frames.Update();
}

void CQSSailModel::SwingNode(float swing, bool postMultiply) {
  // The node is the parent model's frame m_parentFrame, the one the sail hangs on.
  if (!m_parent) return;
  SModelFrame* node = m_parent->GetFrames().Get(static_cast<DWORD>(m_parentFrame));
  if (!node) return;
  const D3DXMATRIX r = RotationY(swing);
  if (postMultiply) {
    node->world = RotateRows(node->world, r);
    return;
  }
  // The world matrix becomes local × turn × parent world.
  SModelFrames::BuildLocal(*node);
  D3DXMATRIX m;
  D3DXMatrixMultiply(&m, &node->local, &r);
  if (node->parentWorld) D3DXMatrixMultiply(&m, &m, node->parentWorld);
  node->world = m;
}

void CQSSailModel::GybeBoom(float windAngle, float dt) {
  const float target = GetBoomSailTarget(windAngle);
  // The gybe can query whether a fade runs and start a 1-second fade to state 1 through the two
  // callbacks.
  const CSailGybe::SPose pose = m_gybe.Step(
      target, m_swing, dt, [this] { return IsFading() != 0; }, [this] { SetTargetState(1, 1.0f); });
  if (pose.holdFurled) SetState(1);
  m_mirrored = pose.mirrored ? 1 : 0;
  if (m_parent) {
    if (SModelFrame* node = m_parent->GetFrames().Get(static_cast<DWORD>(m_parentFrame))) {
      SModelFrames::BuildLocal(*node);
      D3DXMATRIX local = node->local;
      // During a gybe the node's x offset is scaled by the gybe parameter.
      if (m_gybe.IsGybing()) local._41 *= m_gybe.GetParameter();
      // Negating column 0 of all four rows, translation included, mirrors the node across x. This
      // reverses triangle winding, which WithCulling compensates for.
      if (m_mirrored)
        for (int r = 0; r < 4; ++r) local.m[r][0] = -local.m[r][0];
      if (node->parentWorld)
        D3DXMatrixMultiply(&node->world, &local, node->parentWorld);
      else
        node->world = local;
    }
  }
  if (SModelFrame* first = m_frames.Get(0)) {
    D3DXMATRIX tilt, untilt, shift, rotation, m;
    D3DXMatrixRotationX(&tilt, kTilt);
    D3DXMatrixRotationX(&untilt, -kTilt);
    D3DXMatrixTranslation(&shift, 0, 0, pose.offset);
    D3DXMatrixRotationQuaternion(&rotation, &pose.rotation);
    D3DXMatrixMultiply(&m, &tilt, &shift);
    D3DXMatrixMultiply(&m, &m, &untilt);
    // Row-vector order applies the tilted shift first and then the pose rotation.
    D3DXMatrixMultiply(&first->local, &m, &rotation);
    first->flags = SModelFrame::kLocalBuilt;
  }
}

void CQSSailModel::Bend(float fill, float dt) {
  // Animate calls this only when m_data is set and a move frame exists.
  SModelFrame* move = m_frames.Get(static_cast<DWORD>(m_moveFrame));
  if (!move || !m_modelData) return;
  const float scale = m_data->swingScale;
  // The bend is capped at the swing scale. For example, scale 2, fill 0.8 and billow 0.5 give
  // min(2.1, 2) = 2. m_bend then closes the gap at a rate of dt.
  const float targetBend = std::min(scale * fill + m_oscillators.billowOffset, scale);
  m_bend += (targetBend - m_bend) * dt;
  const bool foreAft = IsForeAftSail(m_data->kind);
  const float angle = foreAft ? std::fabs(std::numbers::pi_v<float> / 2 - m_swing) : -m_swing;
  D3DXVECTOR4 min, max;
  m_modelData->GetBoundingBox(&min, &max);
  // Fore-aft sails measure their width along z and pivot at their min-x edge; square sails use x
  // and pivot at max z, both at mid height.
  const float width = foreAft ? max.z - min.z : max.x - min.x;
  float s, c;
  LimitSailBend(angle, width, targetBend, s, c);
  const float midY = (min.y + max.y) / 2;
  const D3DXVECTOR3 pivot = foreAft ? D3DXVECTOR3(min.x, midY, 0) : D3DXVECTOR3(0, midY, max.z);
  D3DXMATRIX toPivot, fromPivot, sway, bend, m;
  D3DXMatrixTranslation(&toPivot, -pivot.x, -pivot.y, -pivot.z);
  D3DXMatrixTranslation(&fromPivot, pivot.x, pivot.y, pivot.z);
  if (foreAft)
    D3DXMatrixRotationZ(&sway, m_oscillators.swayAngle);
  else
    D3DXMatrixRotationX(&sway, m_oscillators.swayAngle);
  // The half-angle quaternion about y, by the unit formula as it stands.
  const float u = std::sqrt(std::max(1 + c, 0.0f)) / 2;
  // When 1 + c is near zero the y term would divide by about zero, so it is set to 0.
  const D3DXQUATERNION q(0, u > 1e-6f ? -s / (2 * u) : 0.0f, 0, u);
  Matrix34FromQuaternion(&bend, q);
  bend._14 = bend._24 = bend._34 = 0;
  // The fourth column is cleared and the bend offset placed in the translation row: along x for
  // fore-aft sails, along z for square ones.
  bend._41 = foreAft ? m_bend : 0;
  bend._42 = 0;
  bend._43 = foreAft ? 0 : m_bend;
  bend._44 = 1;
  // The sway turns about the pivot (move to the pivot, turn, move back) before the bend rotation
  // and offset.
  D3DXMatrixMultiply(&m, &toPivot, &sway);
  D3DXMatrixMultiply(&m, &m, &fromPivot);
  D3DXMatrixMultiply(&move->local, &m, &bend);
  move->flags = SModelFrame::kLocalBuilt;
}

void CQSSailModel::SetColours(DWORD colour1, DWORD colour2) {
  // Models with a single colour record keep their materials untouched.
  if (!m_modelData || m_modelData->GetTables().GetColourRecords().size() <= 1) return;
  const SSailFadeAlpha alpha = GetSailFadeAlpha(m_partner != nullptr, m_state, m_target, m_fadeWeight);
  SetMaterialColours(m_modelData, colour1, colour2, 1.0f, alpha.model);
  // The partner's material 0 is written with alpha 0. It is skipped when it is the same data as
  // the drawn model, which was already written.
  if (m_partner && m_partner != m_modelData && m_partner->GetTables().GetColourRecords().size() > 1)
    SetMaterialColours(m_partner, colour1, colour2, 0.0f, alpha.partner);
}

void CQSSailModel::Clear() {
  EndFade();
  m_data = nullptr;
  m_state = m_target = 0;
  m_mirrored = 0;
  m_swing = 0;
  m_bend = 0;
  m_gybe = CSailGybe();
  SetModelData(nullptr);
  SetTexture(nullptr, 0);
  LinkFrames(nullptr, -1);
  m_moveFrame = -1;
}

BOOL CQSSailModel::HasTranslucent() const {
  // During a fade RenderOpaque draws nothing, so the translucent pass must run to draw anything.
  if (m_partner) return TRUE;
  return m_modelData && m_modelData->GetTranslucentListCount() > 0;
}

template <class F>
void CQSSailModel::WithCulling(CDX3DDevice* device, F draw) {
  if (!m_mirrored) {
    draw();
    return;
  }
  // The device's cull mode is saved, switched to CCW for the draw and restored afterwards.
  const DWORD cull = device->GetStateBlock().cullMode;
  device->SetCullMode(D3DCULL_CCW);
  draw();
  device->SetCullMode(cull);
}

void CQSSailModel::RenderOpaque(CDX3DDevice* device) {
  // While fading, the opaque lists are drawn in the translucent pass instead.
  if (!m_modelData || m_partner) return;
  WithCulling(device, [&] { m_modelData->RenderOpaque(device, this); });
}

void CQSSailModel::RenderTranslucent(CDX3DDevice* device) {
  if (!m_modelData) return;
  WithCulling(device, [&] {
    if (!m_partner) {
      m_modelData->RenderTranslucent(device, this);
      return;
    }
    m_modelData->RenderOpaque(device, this);
    m_modelData->RenderTranslucent(device, this);
    // The partner draws over the same frames, so it must not have more.
    if (m_partner->GetFrameCount() <= m_frames.Count()) {
      m_partner->RenderOpaque(device, this);
      m_partner->RenderTranslucent(device, this);
    }
  });
}

void CQSSailModel::RenderOpaqueNoMaterial(CDX3DDevice* device) {
  if (!m_modelData) return;
  WithCulling(device, [&] { m_modelData->RenderOpaqueNoMaterial(device, this); });
}

void CQSSailModel::RenderTranslucentNoMaterial(CDX3DDevice* device) {
  if (!m_modelData) return;
  WithCulling(device, [&] { m_modelData->RenderTranslucentNoMaterial(device, this); });
}

// ---- flags ----------------------------------------------------------------

void CQSShipFlagController::Update(CModelObject* model, float dt) {
  if (!model) return;
  // Track 0 is applied fully and track 1 blended over it by m_weight. Both tracks advance only
  // after they are applied, so this frame's pose uses the time from before dt.
  m_tracks[0].Apply(model);
  if (m_tracks[1].motion) m_tracks[1].ApplyBlended(model, m_weight);
  m_tracks[0].Advance(dt);
  m_tracks[1].Advance(dt);
  model->GetFrames().UpdateWithRoot(model->GetWorldMatrix());
}

CQSShipFlagModel::CQSShipFlagModel() {
  // The destructor unregisters this member controller before it is destroyed.
  SetController(&m_controller);
}

CQSShipFlagModel::~CQSShipFlagModel() {
  SetController(nullptr);
}

void CQSShipFlagModel::Setup(const SShipFlagRecord* record, CDXModelDataXVM2* model) {
  m_record = record;
  // The reset ids differ from any valid pair, so the next Update fetches the motions again.
  m_motionIds[0] = m_motionIds[1] = -1;
  m_controller.GetTrack(0).Clear();
  m_controller.GetTrack(1).Clear();
  SetModelData(model);
}

void CQSShipFlagModel::Clear() {
  Setup(nullptr, nullptr);
  SetTexture(nullptr, 0);
  LinkFrames(nullptr, -1);
}

BOOL CQSShipFlagModel::HasTranslucent() const {
  return m_modelData && m_modelData->GetTranslucentListCount() > 0;
}

CMotionData* CQSShipFlagModel::FetchMotion(int id) const {
  // Motion ids are offset by kShipMotionIdBase. The caller owns a reference to the returned
  // motion; a resource that is not motion data is released and gives null.
  if (!m_resources || id < 0) return nullptr;
  C3DResource* resource = m_resources->GetResource(kResourceMotionData, kShipMotionIdBase + static_cast<DWORD>(id));
  if (!resource) return nullptr;
  auto* motion = static_cast<CMotionData*>(resource->CastTo(CMotionData::ms_typeID));
  if (!motion) resource->Release();
  return motion;
}

void CQSShipFlagModel::Update(const D3DXVECTOR4& wind, int windSpeed, float dt, const D3DXMATRIX& shipWorld) {
  if (!m_record || !m_modelData) return;
  const SFlagBlend blend = GetFlagBlend(windSpeed);
  // Motion numbers 1..3 name record slots 0..2. Other numbers, or a slot that is none, give -1.
  auto idOf = [this](int motion) {
    if (motion < 1 || motion > 3) return -1;
    const WORD id = m_record->motions[motion - 1];
    return SShipRecord::IsNone(id) ? -1 : static_cast<int>(id);
  };
  const int ids[2] = {idOf(blend.first), blend.second ? idOf(blend.second) : -1};
  if (ids[0] != m_motionIds[0] || ids[1] != m_motionIds[1]) {
    // A track already playing one of the new motions keeps its time.
    SMotionTrack next[2];
    // For example, ids {5, -1} followed by {7, 5}: track 1 takes motion 5 together with its time,
    // and motion 7 is fetched for track 0.
    for (int i = 0; i < 2; ++i) {
      bool kept = false;
      for (int j = 0; j < 2 && !kept; ++j) {
        if (ids[i] >= 0 && m_motionIds[j] == ids[i]) {
          SMotionTrack& old = m_controller.GetTrack(j);
          next[i].Set(old.motion, 1, old.time);
          kept = true;
        }
      }
      if (kept || ids[i] < 0) continue;
      if (CMotionData* motion = FetchMotion(ids[i])) {
        // A newly fetched motion starts at a uniformly random point of its length.
        const float start = std::uniform_real_distribution<float>(0.0f, 1.0f)(m_random) * motion->GetLength();
        next[i].Set(motion, 1, start);
        motion->Release();
      }
    }
    for (int i = 0; i < 2; ++i) {
      m_controller.GetTrack(i).Set(next[i].motion, 1, next[i].time);
      next[i].Clear();
      m_motionIds[i] = ids[i];
    }
  }
  m_controller.SetWeight(blend.weight);
  m_controller.Update(this, dt);

  // The turn downwind about the attachment node's up axis, measured in ship
  // space like the wind.
  D3DXMATRIX node = m_parent ? *m_parent->GetNodeMatrixPointer(m_parentFrame) : GetWorldMatrix();
  D3DXMATRIX inverse;
  if (D3DXMatrixInverse(&inverse, nullptr, &shipWorld)) D3DXMatrixMultiply(&node, &node, &inverse);
  float sine = 0, cosine = 1;
  SModelFrame* first = m_frames.Get(0);
  // Without a turn the frames keep the pose the controller has just built.
  if (!first || !GetFlagTurn(wind, node, sine, cosine)) return;
  D3DXMATRIX r;
  D3DXMatrixIdentity(&r);
  r._11 = cosine;
  r._13 = -sine;
  r._31 = sine;
  r._33 = cosine;
  SModelFrames::BuildLocal(*first);
  // Only the 3×3 part of frame 0's local matrix turns, so its position stays. The frames are then
  // rebuilt with the world matrix as root.
  first->local = RotateRows(first->local, r);
  first->flags = SModelFrame::kLocalBuilt;
  m_frames.UpdateWithRoot(GetWorldMatrix());
}
