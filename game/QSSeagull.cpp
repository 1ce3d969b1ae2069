/*
 * Gives each seagull a smooth flight curve through its path points, timed at a steady speed, and
 * moves the seagull along it every frame. Each frame the seagull is placed at the curve point for
 * the owner's play clock, turned along the tangent with a bank, and switched between motion 0 and
 * motion 1. Path-mode seagulls load a skeleton by kind and a body model and texture by part from
 * the part table, and draw only through m_body. Sea-mode seagulls draw nothing and cry at any
 * distance. SetPath must succeed before Update moves a seagull. CQSSeagull::Create fills the
 * owning list once.
 */
#include "game/QSSeagull.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "app/QSOnlineApp.h"
#include "app/SceneCamera.h"
#include "app/SoundService.h"
#include "core/BuiltinTables.h"
#include "core/CharacterPartTable.h"
#include "core/ResourceManager.h"
#include "core/VectorOps.h"
#include "game/GameCore.h"
#include "game/GameMainScene.h"
#include "game/QSCharacter.h"
#include "game/QSCharacterModel.h"
#include "game/QSMap.h"
#include "render/3DObjectRenderer.h"
#include "render/MotionData.h"

namespace {

// Cry indices are drawn uniformly from these five entries, so 517 and 518 each come up two times
// in five and 519 one time in five.
constexpr int kSeagullCries[5] = {517, 517, 518, 518, 519};
constexpr WORD kNoSeagullModel = 0xFFFF;

// The sum of two draws of 0..69 ranges from 0 to 138 and clusters near the middle. The timer is
// therefore 6.0 to 19.8 seconds, most often about 12.9.
float NewCryTimer() {
  const int a = std::rand() % 70;
  const int b = std::rand() % 70;
  return 6.0f + static_cast<float>(a + b) * 0.1f;
}

// Reads the little-endian 16-bit word at the given word index; bytes 0x34, 0x12 give 0x1234.
WORD GullWord(const BYTE* p, int index) {
  return static_cast<WORD>(p[2 * index] | (p[2 * index + 1] << 8));
}

}  // namespace

// Null sources fall back to the application's; with no application they stay null and the loaders
// skip their work. m_kind starts at -1, so a path seagull always loads its kind here.
CQSChildSeagull::CQSChildSeagull(int mode, CResourceManager* resources, const CCharacterPartTable* parts)
    : m_mode(mode), m_cryTimer(NewCryTimer()), m_resources(resources), m_parts(parts) {
  if (!m_resources || !m_parts) {
    CQSOnlineApp* app = GetOnlineApp();
    if (!m_resources && app) m_resources = &app->GetResourceManager();
    if (!m_parts && app) m_parts = &app->GetCharacterParts();
  }
  if (m_mode == kPathMode) SetKindAndPart(kSeagullKind, kSeagullPart);
}

// Stops the motion, then drops the body's model and texture, then the skeleton.
CQSChildSeagull::~CQSChildSeagull() {
  Play(nullptr, 0, 0.0f, 0.0f);
  ClearBody();
  SetModelData(nullptr);
}

// On success the reference from GetResource is handed to the caller, who must Release it. When the
// resource is not model data, that reference is released here and null is returned.
CDXModelDataXVM2* CQSChildSeagull::FetchModel(DWORD id) const {
  if (!m_resources) return nullptr;
  C3DResource* resource = m_resources->GetResource(kResourceModelData, id);
  if (!resource) return nullptr;
  auto* data = static_cast<CDXModelDataXVM2*>(resource->CastTo(CDXModelDataXVM2::ms_typeID));
  if (!data) resource->Release();
  return data;
}

void CQSChildSeagull::ClearBody() {
  m_body.SetModelData(nullptr);
  m_body.SetTexture(nullptr, 0);
}

void CQSChildSeagull::SetKindAndPart(int kind, int part) {
  if (m_mode != kPathMode) return;
  const CCharaModelIndex* index = m_parts ? &m_parts->GetModelIndex() : nullptr;
  if (kind != m_kind) {
    // SetMotion(-1) makes m_motion differ, so SetMotion(playing) below is not skipped as a repeat
    // and replays the same motion on the new kind.
    const int playing = m_motion;
    SetMotion(-1);
    m_kind = kind;
    if (kind < 0) {
      ClearBody();
      SetModelData(nullptr);
    } else {
      const BYTE* record = index ? index->GetRecord(kind) : nullptr;
      const WORD number = record ? GullWord(record, 0) : 0;
      // Only numbers 1 to 0x7FFF name a skeleton. Any other number keeps whatever model data is
      // already set.
      if (number > 0 && (number & 0x8000) == 0) {
        if (CDXModelDataXVM2* skeleton = FetchModel(CQSCharacterModel::kModelDataBase + number)) {
          SetModelData(skeleton);
          // Drops the reference FetchModel handed over.
          skeleton->Release();
          m_body.LinkFrames(this, -1);
        }
      }
      SetMotion(playing);
    }
  }
  // m_part is stored even when dressing fails, so the same part is not retried on the next call.
  if (part == m_part) return;
  m_part = part;
  bool dressed = false;
  // The part must fit the WORD key of the part map, and a kind must be loaded to pick the variant.
  if (part >= 0 && part <= 0xFFFF && m_parts && m_kind >= 0) {
    const CCharacterPartData* body = m_parts->GetPartMap(CQSCharacterModel::kBodySlot).Find(static_cast<WORD>(part));
    // The body's first model id selects the kind's variant record for the body slot. Word 0 of the
    // variant is the model number and word 1 the texture number.
    const WORD first = body ? body->GetModelId(0) : kNoSeagullModel;
    const BYTE* variant =
        first != kNoSeagullModel && index ? index->GetVariant(m_kind, CQSCharacterModel::kBodySlot, first) : nullptr;
    const WORD model = variant ? GullWord(variant, 0) : kNoSeagullModel;
    if (variant && (model & 0x8000) == 0) {
      if (CDXModelDataXVM2* data = FetchModel(CQSCharacterModel::kModelDataBase + model)) {
        C3DResource* texture = m_resources->GetResource(kResourceCharacterPartTexture,
                                                        CQSCharacterModel::kPartTextureBase + GullWord(variant, 1));
        m_body.SetModelData(data);
        m_body.SetTexture(texture, 0);
        m_body.LinkFrames(this, -1);
        data->Release();
        C3DResource::Release(texture);
        dressed = true;
      }
    }
  }
  // Any failure leaves the body empty rather than keeping the previous part.
  if (!dressed) ClearBody();
}

void CQSChildSeagull::SetMotion(int motion) {
  // m_motion is set before loading, so a motion that fails to load is not reloaded every frame.
  if (m_mode != kPathMode || motion == m_motion) return;
  m_motion = motion;
  if (m_kind < 0 || motion == -1) {
    Play(nullptr, 0, 0.0f, 0.0f);
    return;
  }
  // A negative id or one with the top bit set leaves data null, which Play treats as stopping.
  const int number = GetCharaMotionId(m_kind, motion, 0);
  CMotionData* data = nullptr;
  if (number >= 0 && (number & 0x8000) == 0 && m_resources) {
    C3DResource* resource =
        m_resources->GetResource(kResourceMotionData, CQSCharacterModel::kCharaMotionBase + static_cast<DWORD>(number));
    data = resource ? static_cast<CMotionData*>(resource->CastTo(CMotionData::ms_typeID)) : nullptr;
    if (resource && !data) resource->Release();
  }
  // The loop flag is bits 16 to 23 of the motion link's word1.
  const DWORD loop = (GetMotionLink(motion).word1 >> 16) & 0xFF;
  Play(data, loop, 0.0f, 0.0f);
  C3DResource::Release(data);
}

BOOL CQSChildSeagull::SetPath(const std::vector<D3DXVECTOR4>& path) {
  m_pathReady = 0;
  m_curve.Free();
  // Consecutive repeats would make segments of no length.
  std::vector<D3DXVECTOR4> points;
  for (const D3DXVECTOR4& p : path) {
    const D3DXVECTOR4 point(p.x, p.y, p.z, 1.0f);
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return 0;
    if (!points.empty() && points.back().x == point.x && points.back().y == point.y && points.back().z == point.z)
      continue;
    points.push_back(point);
  }
  const size_t n = points.size();
  if (n < 2) return 0;
  std::vector<D3DXVECTOR4> keys;
  keys.reserve(n + 2);
  // Wraps the key list. The point before the last, points[n-2], goes first, and points[1] goes
  // after the end. For a closed path the curve then runs across the seam as through any other
  // point. Square A B C D A gives keys D A B C D A B.
  keys.push_back(points[n >= 2 ? n - 2 : 0]);
  keys.insert(keys.end(), points.begin(), points.end());
  keys.push_back(points[1]);
  std::vector<float> times(keys.size());
  const D3DXVECTOR4 lead = keys[1] - keys[0];
  // The negative start time puts keys[1], the first path point, at time 0.
  times[0] = -vecops::Length3(lead) / kSpeed;
  for (size_t i = 1; i < keys.size(); ++i) times[i] = times[i - 1] + vecops::Length3(keys[i] - keys[i - 1]) / kSpeed;
  // times[n] is the time of the last path point, which is one full lap. A square of side 350 gives
  // 1 s per side and a period of 4 s.
  m_period = times[n];
  const D3DXVECTOR4 zero(0, 0, 0, 0);
  if (!m_curve.Build(static_cast<UINT>(keys.size()), times.data(), keys.data(), zero)) return 0;
  m_pathReady = 1;
  // Starts motion 0 and places the seagull on the curve at once.
  SetMotion(0);
  Update(0.0f);
  return 1;
}

float CQSChildSeagull::CurveTime(DWORD playTimeMs) const {
  // A lap longer than the play clock reaches (a path of billions of units,
  // an endless one) never comes round.
  const float lapMs = m_period * 1000.0f;
  // The negated compare also catches a NaN period.
  if (!(lapMs < 4294967296.0f)) return static_cast<float>(playTimeMs) * 0.001f;
  // The lap is at least 1 ms, so a period of 0 cannot cause a modulo by zero. With a period of 4
  // s, play time 10500 ms gives 2500, which is 2.5 s.
  const DWORD lap = std::max<DWORD>(static_cast<DWORD>(lapMs), 1);
  return static_cast<float>(playTimeMs % lap) * 0.001f;
}

void CQSChildSeagull::Update(float dt) {
  CGameCore* core = GetGameCore();
  const CQSCharacter* own = core ? core->GetMyCharacter() : nullptr;
  // Without the player's character the time is 0, so the seagull sits at the start of its curve.
  const float t = CurveTime(own ? own->GetClock().GetPlayTime() : 0);
  // The timer counts time in the current gliding state. A negative value is a flap still running.
  m_stateTimer += dt;
  const D3DXMATRIX& world = GetWorldMatrix();
  D3DXVECTOR4 position(world._41, world._42, world._43, 1.0f);
  // Without a key (no path, or a time outside the curve) the seagull keeps its matrix and only
  // cries and animates.
  const SCurveKey* key = m_pathReady ? m_curve.FindKey(t) : nullptr;
  if (key) {
    D3DXVECTOR4 p, v, a;
    key->EvaluateKey(&p, t);
    key->EvaluateKeyTangent(&v, t);
    key->EvaluateKeyCurvature(&a, t);
    const D3DXVECTOR4 f = vecops::Normalize3(v);
    const float h = std::sqrt(f.x * f.x + f.z * f.z);
    // f is the unit tangent and h its horizontal length. h below 0.8 means a climb or dive steeper
    // than about 37 degrees. A curvature above 100 is a tight turn. Either case flaps with motion
    // 1 and holds the timer at 0.
    if (vecops::Length3(a) > 100.0f || (h > 0.0f && h < 0.8f)) {
      SetMotion(1);
      m_stateTimer = 0.0f;
    } else if (m_stateTimer >= 0.0f) {
      // Coming back from a flap, the timer starts at a random 0 to 4 s. Gliding therefore lasts 4
      // to 8 s before a spontaneous flap, which then runs 2 to 4 s until the negative timer climbs
      // back to 0.
      if (m_motion != 0) m_stateTimer = static_cast<float>(std::rand() % 4000) / 1000.0f;
      SetMotion(0);
      if (m_stateTimer > 8.0f) {
        SetMotion(1);
        m_stateTimer = -(static_cast<float>(std::rand() % 2000) / 1000.0f + 2.0f);
      }
    }
    D3DXMATRIX next = world;
    // gx and gz are the horizontal part of the current forward row, taken before it is replaced.
    const float gx = world._31, gz = world._33;
    const float gl = std::sqrt(gx * gx + gz * gz);
    // A direction without horizontal part (or an old one without) keeps
    // the orientation.
    if (h > 1e-6f && gl > 1e-6f) {
      const D3DXVECTOR4 moved(p.x - position.x, p.y - position.y, p.z - position.z, 0.0f);
      // d is 1 for moves up to 10000 units. Larger jumps scale the bank toward upright.
      const float d = std::max(vecops::Length3(moved) / 10000.0f, 1.0f);
      const float fx = f.x / h, fz = f.z / h;
      const float ux = gx / gl, uz = gz / gl;
      // The horizontal turn cosine is amplified five times, and c2 doubles the angle, both floored
      // at 0.5, so the bank never passes 60 degrees. A dot of 0.98 gives c1 0.9 and c2 0.62, a
      // bank of about 52 degrees.
      const float c1 = std::max(1.0f - (1.0f - (fx * ux + fz * uz)) * 5.0f, 0.5f);
      const float c2 = std::max(2.0f * c1 * c1 - 1.0f, 0.5f);
      const float c = 1.0f - (1.0f - std::fabs(c2)) / d;
      float s = std::sqrt(std::max(1.0f - c * c, 0.0f));
      const float sideX = -fz, sideZ = fx;
      // The sign flips by which side of the new heading the old forward lies, so left and right
      // turns bank opposite ways.
      if (sideX * ux + sideZ * uz > 0.0f) s = -s;
      const D3DXVECTOR4 up(sideX * s, c, sideZ * s, 0.0f);
      const D3DXVECTOR4 forward = f;
      // The frame is rebuilt orthonormal with forward kept exactly and up adjusted around it.
      const D3DXVECTOR4 right = vecops::Normalize3(vecops::Cross3(up, forward));
      const D3DXVECTOR4 top = vecops::Cross3(forward, right);
      next._11 = right.x, next._12 = right.y, next._13 = right.z, next._14 = 0.0f;
      next._21 = top.x, next._22 = top.y, next._23 = top.z, next._24 = 0.0f;
      next._31 = forward.x, next._32 = forward.y, next._33 = forward.z, next._34 = 0.0f;
    }
    // The position always comes from the curve, even when the orientation is kept.
    next._41 = p.x, next._42 = p.y, next._43 = p.z, next._44 = 1.0f;
    SetWorldMatrix(next);
    position = D3DXVECTOR4(p.x, p.y, p.z, 1.0f);
  }
  Cry(position, dt);
  CModelObject::Update(dt);
  // Runs after the skeleton's update, so the body reads this frame's pose.
  if (m_mode == kPathMode) m_body.GetFrames().Update();
}

// A path seagull farther than 50000 units from the player neither cries nor runs down its timer.
// Sea seagulls always count down. At most 1 s is taken per call, so a long stall cannot fire
// several cries at once.
void CQSChildSeagull::Cry(const D3DXVECTOR4& at, float dt) {
  if (m_mode == kPathMode) {
    const CQSCharacter* own = GetGameCore() ? GetGameCore()->GetMyCharacter() : nullptr;
    if (!own) return;
    const D3DXVECTOR4& p = own->GetPositionVector();
    const float dx = at.x - p.x, dy = at.y - p.y, dz = at.z - p.z;
    if (dx * dx + dy * dy + dz * dz >= kQuietDistanceSq) return;
  }
  m_cryTimer -= std::min(dt, 1.0f);
  if (m_cryTimer > 0.0f) return;
  const int cry = kSeagullCries[std::rand() % 5];
  if (ISoundService* sound = GetSoundService()) sound->PlaySe3D(cry, 0, at.x, at.y, at.z, 0);
  m_cryTimer = NewCryTimer();
}

// Only path seagulls have a body. A sea seagull is never visible and reports a point box at the
// origin.
BOOL CQSChildSeagull::CheckVisible(CDX3DDevice* device, float* depth) {
  return m_mode == kPathMode ? m_body.CheckVisible(device, depth) : 0;
}

void CQSChildSeagull::RenderOpaque(CDX3DDevice* device) {
  if (m_mode == kPathMode) m_body.RenderOpaque(device);
}

void CQSChildSeagull::RenderTranslucent(CDX3DDevice* device) {
  if (m_mode == kPathMode) m_body.RenderTranslucent(device);
}

void CQSChildSeagull::RenderOpaqueNoMaterial(CDX3DDevice* device) {
  if (m_mode == kPathMode) m_body.RenderOpaqueNoMaterial(device);
}

void CQSChildSeagull::RenderTranslucentNoMaterial(CDX3DDevice* device) {
  if (m_mode == kPathMode) m_body.RenderTranslucentNoMaterial(device);
}

void CQSChildSeagull::GetBoundingBox(D3DXVECTOR4* min, D3DXVECTOR4* max) {
  if (m_mode == kPathMode) {
    m_body.GetBoundingBox(min, max);
    return;
  }
  *min = *max = D3DXVECTOR4(0, 0, 0, 1);
}

// ---- list and flock ---------------------------------------------------------

void CQSSeagullList::Update(float dt) {
  for (C3DObject* gull : m_items) gull->Update(dt);
}

// Every seagull is tested first, then all opaque passes, then all translucent ones, so translucent
// parts draw over every opaque seagull. The depth value is not used.
void CQSSeagullList::Draw(CDX3DDevice* device) {
  std::vector<C3DObject*> visible;
  for (C3DObject* gull : m_items) {
    float depth = 0.0f;
    if (gull->CheckVisible(device, &depth)) visible.push_back(gull);
  }
  for (C3DObject* gull : visible) gull->RenderOpaque(device);
  for (C3DObject* gull : visible) gull->RenderTranslucent(device);
}

// A null renderer is ignored.
void CQSSeagullList::AddToRenderer(I3DObjectRenderer* renderer) {
  if (!renderer) return;
  for (C3DObject* gull : m_items) renderer->Add(gull);
}

void CQSSeagull::Create() {
  // A flock that already exists is kept until Release empties the list.
  if (m_list.GetCount() != 0) return;
  CGameCore* core = GetGameCore();
  const CQSMapData* field = core ? core->GetMap().GetCurrent() : nullptr;
  if (!field) return;
  if (field->kind >= 6 && field->kind <= 8) {
    IGameMainScene* scene = GetGameMainScene();
    CSceneCamera* camera = scene ? scene->GetCamera() : nullptr;
    if (!camera) return;
    const D3DXVECTOR4 eye = camera->GetEye();
    std::vector<D3DXVECTOR4> circle;
    // Eight points 45 degrees apart at the eye's height. With radius 1000 the chords total about
    // 6123 units, a lap of about 17.5 s at kSpeed.
    for (int i = 0; i < 8; ++i) {
      const float a = static_cast<float>(i) * std::numbers::pi_v<float> / 4.0f;
      // (0, 0, r) turned by a about the vertical axis.
      circle.emplace_back(eye.x + kSeaCircleRadius * std::sin(a), eye.y, eye.z + kSeaCircleRadius * std::cos(a), 1.0f);
    }
    // Repeating the first point closes the circle, which SetPath's wrapped keys expect.
    circle.push_back(circle.front());
    auto* gull = new CQSChildSeagull(CQSChildSeagull::kSeaMode, m_resources, m_parts);
    // The list takes the seagull before SetPath, so a seagull whose path is rejected still stays
    // in the list and is deleted with it.
    m_list.Add(gull);
    gull->SetPath(circle);
    return;
  }
  for (const std::vector<D3DXVECTOR4>& path : field->seagullPaths) {
    auto* gull = new CQSChildSeagull(CQSChildSeagull::kPathMode, m_resources, m_parts);
    m_list.Add(gull);
    gull->SetPath(path);
  }
}
