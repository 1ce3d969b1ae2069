/*
 * Runs the visual and sound effects around one ship model: wakes, state effects that follow the
 * owner's trouble bits and conditions, one-off shot effects started by id, and queued cannon
 * volleys and hit series. Update drives them each frame in a fixed order: volleys, hits, states,
 * shots, wakes. State packages live in m_state keyed by state number, and shot packages in m_shot
 * keyed by effect id. Each package holds an instance from the main or foam effect manager and is
 * destroyed through the same manager. Two connectors wrap the ship: one turns node matrices
 * upright along the heading, the other also moves them to an offset pinned to the sea surface.
 * Detach, which the destructor calls, stops everything and detaches the ship and both connectors
 * from the managers.
 */
#include "game/ShipEffects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/RenderSettings.h"
#include "app/SoundService.h"
#include "core/BuiltinTables.h"
#include "effect/Effect.h"
#include "effect/EffectManager.h"
#include "game/GameCore.h"
#include "game/GameMainScene.h"
#include "game/QSCharacter.h"
#include "game/QSShipModel.h"
#include "game/ShipDataTable.h"
#include "game/ShipEffectPosition.h"
#include "render/Attachment.h"
#include "render/ModelFrames.h"

namespace {

struct SStateEffectRow {
  int effect;
  int sound;
};

// Indexed by state number: the effect id and the sound id, with -1 where the state has no sound.
constexpr SStateEffectRow kStateEffects[kShipStateEffectCount] = {
    {196, 3588}, {196, 3588}, {197, 3589}, {198, 3590}, {58, 3596},  {227, 269},  {56, 3587}, {57, -1},
    {201, -1},   {202, -1},   {228, -1},   {243, -1},   {236, -1},   {237, -1},   {238, -1},  {239, -1},
    {206, -1},   {106, 791},  {203, 3602}, {203, 3599}, {203, 3601}, {203, 3600}, {114, 3591}};

// The trouble bit of state effects 0..15 (14 takes bits 18..21).
constexpr int kTroubleBit[16] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 11, 10, 15, 16, 17, -1, 22};

// Marks an unused sound slot in an effect table entry; every loop over entry.sounds skips it.
constexpr WORD kSoundNone = 0xFFFF;
// Volume units per second while a state fades; going from 0 to kSilent takes 10000 / 3330, about 3
// seconds.
constexpr float kFadePerSecond = 0.333f * 10000.0f;
constexpr int kSilent = -10000;

// Shared by all ship effects. Each new state package takes the next value, which wraps at 65535
// and is passed to PlaySeVoice3D.
WORD g_stateSerial = 0;

// These states emit single bursts at chosen points instead of one placed instance; see
// CreateStateInstance.
bool IsBurstPointEffect(int number) {
  return number == 4 || number == 7 || number == 17;
}

// A random value in [-1, 1) from the platform's rand.
float SignedRandom() {
  // rand() % 2000 gives 0..1999, so the result runs from -1.0 to 0.999.
  return static_cast<float>(std::rand() % 2000 - 1000) / 1000.0f;
}

// The rotation that looks along `forward` flattened onto the water, up
// (0, 1, 0); identity rotation when the flattened direction is empty.
void UprightRotation(D3DXMATRIX* m, float fx, float fz) {
  const float length = std::sqrt(fx * fx + fz * fz);
  // Saved because D3DXMatrixIdentity clears the translation row, which is written back at the end.
  const D3DXVECTOR3 position(m->_41, m->_42, m->_43);
  D3DXMatrixIdentity(m);
  if (length > 1e-6f) {
    // For forward (3, *, 4): length 5, x 0.6, z 0.8, the right row becomes (0.8, 0, -0.6) and the
    // forward row (0.6, 0, 0.8).
    const float x = fx / length, z = fz / length;
    // Rows: right = up x forward, up, forward.
    m->_11 = z, m->_12 = 0, m->_13 = -x;
    m->_31 = x, m->_32 = 0, m->_33 = z;
  }
  m->_41 = position.x, m->_42 = position.y, m->_43 = position.z;
}

// A rotation (rows right, up, forward) that looks along `dir` with up
// (0, 1, 0); the forward axis of `fallback` (its third row) for a zero
// direction, and the x axis as right for a vertical one. No translation.
D3DXMATRIX LookRotation(D3DXVECTOR3 dir, const D3DXMATRIX& fallback) {
  float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  if (length <= 1e-6f) {
    dir = D3DXVECTOR3(fallback._31, fallback._32, fallback._33);
    length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  }
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  // Both the direction and the fallback's forward row are zero, so the rotation stays identity.
  if (length <= 1e-6f) return m;
  const D3DXVECTOR3 f(dir.x / length, dir.y / length, dir.z / length);
  // right = up x forward
  D3DXVECTOR3 r(f.z, 0, -f.x);
  const float rl = std::sqrt(r.x * r.x + r.z * r.z);
  // Right is zero when forward points straight up or down, so the x axis is used instead.
  r = rl > 1e-6f ? D3DXVECTOR3(r.x / rl, 0, r.z / rl) : D3DXVECTOR3(1, 0, 0);
  // up' = forward x right
  const D3DXVECTOR3 u(f.y * r.z - f.z * r.y, f.z * r.x - f.x * r.z, f.x * r.y - f.y * r.x);
  m._11 = r.x, m._12 = r.y, m._13 = r.z;
  m._21 = u.x, m._22 = u.y, m._23 = u.z;
  m._31 = f.x, m._32 = f.y, m._33 = f.z;
  return m;
}

// A random value in [0, 1) from the platform's rand.
float UnitRandom() {
  // Dividing by 32768 keeps the largest value, 32767, below 1.
  return static_cast<float>(std::rand() % 32768) / 32768.0f;
}

D3DXVECTOR4 Transformed(const D3DXVECTOR4& v, const D3DXMATRIX& m) {
  D3DXVECTOR4 out;
  D3DXVec4Transform(&out, &v, &m);
  return out;
}

// The hits and misses a series has left, summed in 64 bits (a tour may
// queue up to the top of int of each).
std::int64_t HitsLeft(const CHitEffectCount& hit) {
  // Summed in 64 bits because each of the three counts may be as large as INT_MAX.
  return std::int64_t{hit.hitsA} + hit.hitsB + hit.misses;
}

}  // namespace

// The ship's node matrix turned upright along its heading.
class CShipUprightConnector final : public IAttachment {
 public:
  // Holds the ship without owning it; CShipEffects creates and deletes the connector.
  explicit CShipUprightConnector(CQSShipModel* ship) : m_ship(ship) {}
  void GetNodeMatrix(D3DXMATRIX* out, int node) override {
    m_ship->GetNodeMatrix(out, node);
    // Passes the node's forward row, x and z, as the heading.
    UprightRotation(out, out->_31, out->_33);
  }
  void GetNodeLocalMatrix(D3DXMATRIX* out, int node) override { GetNodeMatrix(out, node); }

 private:
  CQSShipModel* m_ship;
};

// Gives the node matrix with its translation replaced by m_offset in that node's space, its y
// snapped to the sea height when the controller has a scene, and then turned upright. CreateWakes
// sets the offset to the bow point.
class CShipSplashConnector final : public IAttachment {
 public:
  explicit CShipSplashConnector(CQSShipModel* ship) : m_ship(ship) {}
  void SetOffset(const D3DXVECTOR4& offset) { m_offset = offset; }
  const D3DXVECTOR4& GetOffset() const { return m_offset; }
  void GetNodeMatrix(D3DXMATRIX* out, int node) override {
    m_ship->GetNodeMatrix(out, node);
    D3DXVECTOR4 at;
    // The offset has w 1, so the node's translation is included.
    D3DXVec4Transform(&at, &m_offset, out);
    if (IGameMainScene* scene = m_ship->GetShipController().GetScene()) at.y = scene->GetSeaHeight(at);
    out->_41 = at.x, out->_42 = at.y, out->_43 = at.z;
    UprightRotation(out, out->_31, out->_33);
  }
  void GetNodeLocalMatrix(D3DXMATRIX* out, int node) override { GetNodeMatrix(out, node); }

 private:
  CQSShipModel* m_ship;
  D3DXVECTOR4 m_offset{0, 0, 0, 1};
};

int GetShipStateEffectId(int number) {
  // Out-of-range numbers get kEffectTableSize instead of a table id.
  return (number >= 0 && number < kShipStateEffectCount) ? kStateEffects[number].effect : kEffectTableSize;
}

int GetShipStateEffectSound(int number) {
  // -1 means no sound; UpdateState tests for >= 0 before starting one.
  return (number >= 0 && number < kShipStateEffectCount) ? kStateEffects[number].sound : -1;
}

bool ShipStateEffectHolds(const CQSCharacter& owner, int shipKind, int number) {
  const DWORD trouble = static_cast<DWORD>(owner.GetTroubleWord());
  if (number >= 0 && number < 16) {
    // State 14 holds when any of the four trouble bits 18..21 is set.
    if (number == 14) return (trouble & (0xFu << 18)) != 0;
    return (trouble & (1u << kTroubleBit[number])) != 0;
  }
  switch (number) {
    case 16:
      // When bit 0 of the sea flags is set, state 16 follows condition 80; otherwise it follows
      // the ship effect flag.
      return (owner.GetSeaFlags() & 1) ? owner.HasCondition(80) != 0 : owner.GetShipEffectFlag() != 0;
    case 18:
      return owner.HasCondition(602) != 0;
    case 19:
      return owner.HasCondition(603) != 0;
    case 20:
      return owner.HasCondition(601) != 0;
    case 21:
      return owner.HasCondition(600) != 0;
    case 22:
      // State 22 depends only on the ship kind, never on the owner.
      return shipKind == 72;
    default:  // 17 runs only when started by hand
      return false;
  }
}

EShipEffectStart ClassifyShipEffectStart(int id) {
  // For example, id 108 is a burst, id 120 a magic shot and id 150 a ship shot.
  if ((id >= 107 && id <= 110) || (id >= 139 && id <= 146)) return EShipEffectStart::Burst;
  if ((id >= 116 && id <= 138) || (id >= 165 && id <= 179)) return EShipEffectStart::MagicShot;
  return EShipEffectStart::ShipShot;
}

// ---- CShipEffects -----------------------------------------------------------

CShipEffects::CShipEffects(CQSShipModel* ship)
    : m_ship(ship), m_upright(new CShipUprightConnector(ship)), m_splash(new CShipSplashConnector(ship)) {}

// Detach runs first while both connectors still exist, because it passes them to the managers'
// DetachObject; they are deleted only afterwards.
CShipEffects::~CShipEffects() {
  Detach();
  delete m_splash;
  delete m_upright;
}

IAttachment* CShipEffects::GetSplashConnector() const {
  return m_splash;
}

IGameMainScene* CShipEffects::Scene() const {
  IGameMainScene* scene = m_ship->GetShipController().GetScene();
  // Falls back to the global main scene when the ship's controller has none; either may be null,
  // so both managers may be null too.
  return scene ? scene : GetGameMainScene();
}

CEffectManager* CShipEffects::MainManager() const {
  IGameMainScene* scene = Scene();
  return scene ? scene->GetEffectManager() : nullptr;
}

CEffectManager* CShipEffects::FoamManager() const {
  IGameMainScene* scene = Scene();
  return scene ? scene->GetFoamEffectManager() : nullptr;
}

IAttachment* CShipEffects::GetUprightConnector() const {
  return m_upright;
}

// Attachment kind 1 gives the deck point and kind 2 the model origin. Anything else gives the
// bounding-box centre: min (-100, 0, -400) and max (100, 300, 400) give (0, 150, 0).
D3DXVECTOR4 CShipEffects::GetPlacementPoint(int effectId) const {
  SEffectTableEntry entry{};
  GetEffectTableEntry(effectId, &entry);
  if (entry.attachment == 1) return m_ship->GetDeckPoint();
  if (entry.attachment == 2) return D3DXVECTOR4(0, 0, 0, 1);
  D3DXVECTOR4 min, max;
  m_ship->GetBoundingBox(&min, &max);
  return D3DXVECTOR4((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f, 1);
}

D3DXVECTOR4 CShipEffects::WorldPoint(const D3DXVECTOR4& model) const {
  D3DXVECTOR4 world;
  // The model point keeps its w, so a point with w 1 picks up the ship's world translation.
  D3DXVec4Transform(&world, &model, &m_ship->GetWorldMatrix());
  return world;
}

bool CShipEffects::IsStateStopping(int number) const {
  // These lookups return neutral values for an absent number: not stopping, serial 0, volume
  // kSilent, no voice, no instance.
  auto it = m_state.find(number);
  return it != m_state.end() && it->second.stopping;
}

WORD CShipEffects::GetStateSerial(int number) const {
  auto it = m_state.find(number);
  return it != m_state.end() ? it->second.serial : 0;
}

int CShipEffects::GetStateVolume(int number) const {
  auto it = m_state.find(number);
  return it != m_state.end() ? it->second.volume : kSilent;
}

int CShipEffects::GetStateVoice(int number) const {
  auto it = m_state.find(number);
  return it != m_state.end() ? it->second.voice : 0;
}

SEffectInstance* CShipEffects::GetStateInstance(int number) const {
  auto it = m_state.find(number);
  return it != m_state.end() ? it->second.instance : nullptr;
}

SEffectInstance* CShipEffects::GetShotInstance(int id) const {
  auto it = m_shot.find(id);
  return it != m_shot.end() ? it->second.instance : nullptr;
}

IAttachment* CShipEffects::GetShotAttachment(int id) const {
  auto it = m_shot.find(id);
  return it != m_shot.end() ? it->second.attachment : nullptr;
}

// ---- starting by id ---------------------------------------------------------

void CShipEffects::StartEffect(int id) {
  // Bursts are fire-and-forget. Shots keep at most one entry per id, and a repeated start replaces
  // the running instance.
  const EShipEffectStart kind = ClassifyShipEffectStart(id);
  if (kind == EShipEffectStart::Burst) {
    Burst(id);
    return;
  }
  auto it = m_shot.find(id);
  if (it != m_shot.end()) {
    DestroyShotInstance(it->second);
    // Magic shots follow the upright connector; other shots keep a null attachment, which
    // StartShot turns into the ship itself.
    it->second.attachment = kind == EShipEffectStart::MagicShot ? m_upright : nullptr;
    if (!StartShot(id, it->second)) m_shot.erase(it);
    return;
  }
  SShotPackage package;
  package.attachment = kind == EShipEffectStart::MagicShot ? m_upright : nullptr;
  if (StartShot(id, package)) m_shot.emplace(id, package);
}

bool CShipEffects::StartShot(int id, SShotPackage& package) {
  package.elapsed = 0.0f;
  CEffectManager* manager = MainManager();
  package.instance = manager ? manager->CreateEffect(id, nullptr) : nullptr;
  if (package.instance) {
    D3DXMATRIX placement;
    const D3DXVECTOR4 point = GetPlacementPoint(id);
    D3DXMatrixTranslation(&placement, point.x, point.y, point.z);
    IAttachment* on = package.attachment ? package.attachment : m_ship;
    for (DWORD i = 0; i < package.instance->GetContainerCount(); ++i) {
      CEffectContainer* container = package.instance->GetContainer(i);
      container->SetMatrix(placement);
      container->SetAttachment(on, 0);
      container->Restart();
    }
  }
  // Returns true even when no instance was made; UpdateShots then drops that entry on its next
  // pass.
  return true;
}

void CShipEffects::Burst(int id) {
  D3DXVECTOR4 position = m_ship->GetDeckPoint();
  const D3DXMATRIX& world = m_ship->GetWorldMatrix();
  // Only the world translation is added to the deck point; the ship's rotation is not applied to
  // it.
  position.x += world._41, position.y += world._42, position.z += world._43;
  D3DXMATRIX matrix;
  D3DXMatrixIdentity(&matrix);
  if (const CQSCharacter* owner = m_ship->GetOwner()) {
    const CQSCharacter* target = nullptr;
    if (CGameCore* core = GetGameCore()) target = core->FindCharacter(owner->GetLookTargetId());
    // Only a target that is found and differs from the owner orients the burst, along the line
    // from the owner to the target.
    if (target && target != owner) {
      const D3DXVECTOR4& from = owner->GetPositionVector();
      const D3DXVECTOR4& to = target->GetPositionVector();
      const float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
      const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (length > 1e-6f) matrix = LookRotation(D3DXVECTOR3(dx, dy, dz), matrix);
    }
  }
  matrix._41 = position.x, matrix._42 = position.y, matrix._43 = position.z;
  if (CEffectManager* manager = MainManager()) manager->EmitAtMatrix(id, &matrix, 1);
  SEffectTableEntry entry{};
  // The effect is emitted even when the table has no entry for the id; only the sounds need one.
  if (!GetEffectTableEntry(id, &entry)) return;
  if (ISoundService* sound = GetSoundService())
    for (const auto& s : entry.sounds)
      if (s.soundId != kSoundNone) sound->PlaySe3D(s.soundId, 0, position.x, position.y, position.z, 0);
}

// ---- updates ----------------------------------------------------------------

void CShipEffects::Update(float dt) {
  // UpdateWakes takes no time step; the other four all advance by dt.
  UpdateVolleys(dt);
  UpdateHits(dt);
  UpdateStates(dt);
  UpdateShots(dt);
  UpdateWakes();
}

// ---- wakes ------------------------------------------------------------------

CEffectManager* CShipEffects::WakeManager(int wake) const {
  // The bow splash lives on the main manager and every other wake on the foam manager;
  // ReleaseWakes uses the same choice to destroy each wake through the manager that made it.
  return wake == kBowSplash ? MainManager() : FoamManager();
}

void CShipEffects::UpdateWakes() {
  // Wakes exist only while the ship is in draw range and within 100000 units of the player
  // (squared distance under 1e10). Without a player character, nothing is created or released
  // here.
  if (const CQSCharacter* player = GetPlayerCharacter()) {
    const D3DXMATRIX& world = m_ship->GetWorldMatrix();
    const D3DXVECTOR4& p = player->GetPositionVector();
    const float dx = world._41 - p.x, dy = world._42 - p.y, dz = world._43 - p.z;
    if (m_ship->IsInDrawRange() && dx * dx + dy * dy + dz * dz < 1e10f)
      CreateWakes();
    else
      ReleaseWakes();
  }
  if (!m_ship->IsInDrawRange() || !m_wakes[kFoam]) return;
  SModelFrames& frames = m_ship->GetFrames();
  // The foam parameter reads frame 1, so at least two frames are needed.
  if (frames.Count() <= 1) return;
  SEffectParameterValue value;
  value.id = 20;
  value.size = 4;
  value.type = SEffectParameterValue::kFloat;
  // Parameter 20 becomes 2 while frame 1's local y translation is below zero, and 0 otherwise.
  value.inlineValue.f = frames.Get(1)->local._42 < 0.0f ? 2.0f : 0.0f;
  m_wakes[kFoam]->SendCommand(CEffectManager::kSetParameterCommand, &value);
}

bool CShipEffects::CreateWakes() {
  const CQSCharacter* owner = m_ship->GetOwner();
  IGameMainScene* scene = m_ship->GetShipController().GetScene();
  if (!m_ship->GetModelData() || !owner || !scene || !scene->IsBeachWaveEnabled()) return false;
  // When the effective ocean-wave setting is 1, only the player's ship gets wakes.
  if (GetRenderSettings().GetEffective().oceanWave == 1 && !owner->IsPlayer()) return false;
  const SShipRecord* record = m_ship->GetShipRecord();
  const int sizeClass = record ? record->Get(SShipRecord::kSizeClass) : 0;
  // Size class 3 gives s 1, and 5 or more gives 2. For example, a player's stern wake with s 1
  // uses effect 44, and another ship's uses 10.
  const int s = std::min(sizeClass / 2, 2);
  const bool player = owner->IsPlayer() != 0;
  D3DXVECTOR4 min, max;
  m_ship->GetBoundingBox(&min, &max);
  const CShipEffectPosition* positions = m_ship->GetEffectPositions();
  // Uses the first matrix of the group, or a translation to z along the ship's length when the
  // table or the group is missing.
  auto groupOr = [positions](int group, float z) {
    D3DXMATRIX m;
    if (!positions || !positions->GetMatrix(group, 0, m)) D3DXMatrixTranslation(&m, 0, 0, z);
    return m;
  };
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  const D3DXMATRIX bow = groupOr(CShipEffectPosition::kBowGroup, max.z);
  struct SWakeSpec {
    int wake;
    int id;
    D3DXMATRIX matrix;
    IAttachment* on;
  };
  std::vector<SWakeSpec> specs = {
      {kSternWake, (player ? 43 : 9) + s, groupOr(CShipEffectPosition::kSternGroup, min.z), m_upright},
      {kBowWake, (player ? 49 : 15) + s, bow, m_upright},
      {kBowSplash, (player ? 46 : 12) + s, identity, m_splash},
  };
  if (m_ship->IsFoamShip()) {
    // Size classes 0 and 1 give foam effect 26, class 3 gives 28, and class 6 is capped at 29.
    const int f = sizeClass >= 2 ? sizeClass - 1 : 0;
    specs.push_back({kFoam, 26 + std::min(f, 3), identity, m_upright});
  }
  // The offset is set before any wake is created, so the splash connector has the bow point on
  // first use.
  m_splash->SetOffset(D3DXVECTOR4(bow._41, bow._42, bow._43, 1));
  for (const SWakeSpec& spec : specs) {
    // Existing wakes are skipped, so the per-frame calls from UpdateWakes only fill gaps.
    if (m_wakes[spec.wake]) continue;
    CEffectManager* manager = WakeManager(spec.wake);
    SEffectInstance* instance = manager ? manager->CreateEffect(spec.id, nullptr) : nullptr;
    // A failed creation ends the pass; wakes already made stay in m_wakes, and the rest are tried
    // again on the next call.
    if (!instance) return false;
    instance->SetMatrix(spec.matrix);
    for (DWORD i = 0; i < instance->GetContainerCount(); ++i) instance->GetContainer(i)->SetAttachment(spec.on, 0);
    instance->Restart();
    m_wakes[spec.wake] = instance;
  }
  return true;
}

void CShipEffects::RestartWakes() {
  // The foam wake is not restarted here.
  for (int wake : {kSternWake, kBowWake, kBowSplash})
    if (m_wakes[wake]) m_wakes[wake]->Restart();
}

void CShipEffects::SetSplashStrength(float strength) {
  // Does nothing without a bow splash; otherwise it sets the splash's parameter 7.
  if (!m_wakes[kBowSplash]) return;
  SEffectParameterValue value;
  value.id = 7;
  value.size = 4;
  value.type = SEffectParameterValue::kFloat;
  value.inlineValue.f = strength;
  m_wakes[kBowSplash]->SendCommand(CEffectManager::kSetParameterCommand, &value);
}

void CShipEffects::UpdateShots(float dt) {
  for (auto it = m_shot.begin(); it != m_shot.end();) {
    SShotPackage& package = it->second;
    // Entries whose instance was never created are dropped here.
    if (!package.instance) {
      it = m_shot.erase(it);
      continue;
    }
    SEffectTableEntry entry{};
    if (GetEffectTableEntry(it->first, &entry))
      if (ISoundService* sound = GetSoundService())
        for (const auto& s : entry.sounds) {
          if (s.soundId == kSoundNone) continue;
          // Delays are in milliseconds. A sound plays in the frame whose window [elapsed, elapsed
          // + dt) holds its time, so it plays once: a delay of 500 plays when elapsed is 0.45 and
          // dt is 0.1.
          const float at = static_cast<float>(s.delay) / 1000.0f;
          if (at < package.elapsed || at >= package.elapsed + dt) continue;
          D3DXVECTOR4 p;
          if (package.attachment) {
            D3DXMATRIX m;
            package.attachment->GetMatrix(&m, 0);
            // An attached shot sounds at the attachment's translation, raised by 20000 in y.
            p = D3DXVECTOR4(m._41, m._42 + 20000.0f, m._43, 1);
          } else {
            p = WorldPoint(GetPlacementPoint(it->first));
          }
          sound->PlaySe3D(s.soundId, 0, p.x, p.y, p.z, 0);
        }
    package.elapsed += dt;
    // A finished instance is destroyed through the main manager, and its entry is removed.
    if (!package.instance->IsAlive()) {
      DestroyShotInstance(package);
      it = m_shot.erase(it);
      continue;
    }
    ++it;
  }
}

void CShipEffects::UpdateStates(float dt) {
  // First pass: states that no longer hold are marked as stopping and their emission is stopped;
  // the package stays in the map while it fades.
  if (const CQSCharacter* owner = m_ship->GetOwner()) {
    for (auto& [number, package] : m_state)
      if (!package.stopping && !ShipStateEffectHolds(*owner, m_ship->GetKind(), number)) {
        package.stopping = true;
        package.elapsed = 0.0f;
        if (package.instance) package.instance->StopEmission();
      }
    // Second pass: every state that holds but has no package gets one, and a stopping package
    // whose state holds again is rebuilt after its old instance and voice are freed.
    for (int number = 0; number < kShipStateEffectCount; ++number) {
      if (!ShipStateEffectHolds(*owner, m_ship->GetKind(), number)) continue;
      auto it = m_state.find(number);
      if (it == m_state.end()) {
        SStatePackage package;
        package.serial = ++g_stateSerial;
        StartState(number, m_state.emplace(number, package).first->second);
      } else if (it->second.stopping) {
        DestroyStateInstance(number, it->second);
        StopStateSound(it->second);
        StartState(number, it->second);
      }
    }
  }
  // Third pass: each package whose UpdateState returns false is freed and erased.
  for (auto it = m_state.begin(); it != m_state.end();) {
    if (UpdateState(it->first, it->second, dt)) {
      ++it;
      continue;
    }
    DestroyStateInstance(it->first, it->second);
    StopStateSound(it->second);
    it = m_state.erase(it);
  }
}

void CShipEffects::StartState(int number, SStatePackage& package) {
  package.stopping = false;
  package.elapsed = 0.0f;
  package.volume = 0;
  // The instance and sound follow in the package's update once the owner is
  // ready.
  (void)number;
}

bool CShipEffects::UpdateState(int number, SStatePackage& package, float dt) {
  if (package.stopping) {
    // A stopping package without an instance stays in the map until its state holds again or the
    // map is cleared.
    if (!package.instance) return true;
    if (!package.instance->IsAlive()) return false;
    if (package.voice) {
      package.volume = std::max(package.volume - static_cast<int>(dt * kFadePerSecond), kSilent);
      if (ISoundService* sound = GetSoundService()) {
        const D3DXVECTOR4 p = WorldPoint(GetPlacementPoint(GetShipStateEffectId(number)));
        sound->SetSeVoicePosition(package.voice, p.x, p.y, p.z);
        sound->SetSeVoiceVolume(package.voice, package.volume);
      }
    }
    package.elapsed += dt;
    // Once it has been stopping longer than kStopLife, the package goes even if its instance is
    // still alive.
    return package.elapsed <= kStopLife;
  }
  const CQSCharacter* owner = m_ship->GetOwner();
  // The instance is made lazily once the owner is ready; a failed creation is tried again on the
  // next update.
  if (owner && owner->IsValidAndReady()) {
    bool created = false;
    if (!package.instance) {
      package.instance = CreateStateInstance(number);
      created = package.instance != nullptr;
    }
    // A sound starts when the instance was just made, or when an instance exists without a voice,
    // such as after ReleaseStateSounds or a failed voice allocation, provided the state has a
    // sound.
    if ((created || (package.instance && !package.voice)) && GetShipStateEffectSound(number) >= 0)
      StartStateSound(number, package);
    if (package.voice)
      if (ISoundService* sound = GetSoundService()) {
        const D3DXVECTOR4 p = WorldPoint(GetPlacementPoint(GetShipStateEffectId(number)));
        sound->SetSeVoicePosition(package.voice, p.x, p.y, p.z);
      }
    return true;
  }
  // When the owner is missing or not ready, the instance and voice are dropped but the package is
  // kept, so both are rebuilt once the owner is ready.
  DestroyStateInstance(number, package);
  StopStateSound(package);
  return true;
}

SEffectInstance* CShipEffects::CreateStateInstance(int number) {
  if (number < 0 || number >= kShipStateEffectCount) return nullptr;
  const int id = GetShipStateEffectId(number);
  // State 8 lives on the foam manager and follows the upright connector; DestroyStateInstance
  // chooses the foam manager for 8 to match.
  if (number == 8) {
    CEffectManager* foam = FoamManager();
    SEffectInstance* instance = foam ? foam->CreateEffect(id, nullptr) : nullptr;
    if (!instance) return nullptr;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (DWORD i = 0; i < instance->GetContainerCount(); ++i) {
      CEffectContainer* c = instance->GetContainer(i);
      c->SetMatrix(identity);
      c->SetAttachment(m_upright, 0);
      c->Restart();
    }
    return instance;
  }
  CEffectManager* manager = MainManager();
  SEffectInstance* instance = manager ? manager->CreateEffect(id, nullptr) : nullptr;
  if (!instance) return nullptr;
  if (IsBurstPointEffect(number)) {
    // Parameters 2 and 20 are set to 0 before any burst is sent.
    for (int parameter : {2, 20}) {
      SEffectParameterValue value;
      value.id = parameter;
      value.size = 4;
      value.type = SEffectParameterValue::kFloat;
      value.inlineValue.f = 0.0f;
      instance->SendCommand(CEffectManager::kSetParameterCommand, &value);
    }
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (DWORD i = 0; i < instance->GetContainerCount(); ++i) {
      instance->GetContainer(i)->SetMatrix(identity);
      // The containers stay unattached while the bursts are sent and are attached to the ship
      // afterwards.
      instance->GetContainer(i)->SetAttachment(nullptr, 0);
    }
    const int m = m_ship->GetBurstCount();
    std::vector<D3DXMATRIX> points;
    const CShipEffectPosition* positions = m_ship->GetEffectPositions();
    const int n = positions ? positions->GetCount(CShipEffectPosition::kBurstGroup) : 0;
    if (n > 0) {
      std::vector<int> order(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
      const int shuffled = std::min(m, n);
      // For each k, a random entry of order[0..last] is swapped into order[last]. With n 5 and m
      // 2, slots 4 and then 3 are filled.
      for (int k = 0; k < shuffled; ++k) {
        const int last = n - 1 - k;
        const int pick = std::rand() % (last + 1);
        std::swap(order[static_cast<size_t>(last)], order[static_cast<size_t>(pick)]);
      }
      // Reads the first min(m, n) entries of order, from last to first; an index the group rejects
      // is skipped.
      for (int k = shuffled - 1; k >= 0; --k) {
        D3DXMATRIX at;
        if (positions->GetMatrix(CShipEffectPosition::kBurstGroup, order[static_cast<size_t>(k)], at))
          points.push_back(at);
      }
    } else {
      // Without burst points, m random points are placed at mast-top height within ±30% of the box
      // size around its centre. For x from -100 to 100, that is -60 to 60.
      D3DXVECTOR4 min, max;
      m_ship->GetBoundingBox(&min, &max);
      const float top = m_ship->GetMastTopHeight();
      for (int k = 0; k < m; ++k) {
        const float r = SignedRandom(), r2 = SignedRandom();
        D3DXMATRIX at;
        D3DXMatrixTranslation(&at, (min.x + max.x) * 0.5f + (max.x - min.x) * r * 0.3f, top,
                              (min.z + max.z) * 0.5f + (max.z - min.z) * r2 * 0.3f);
        points.push_back(at);
      }
    }
    for (D3DXMATRIX& at : points) {
      SEffectEmitParams params{};
      params.count = 1;
      params.flags = 2;  // at a matrix
      params.at = &at;
      instance->SendCommand(CEffectManager::kBurstCommand, &params);
      // Advance(0) follows each burst, one per point.
      instance->Advance(0.0f);
    }
    for (DWORD i = 0; i < instance->GetContainerCount(); ++i) instance->GetContainer(i)->SetAttachment(m_ship, 0);
    return instance;
  }
  D3DXMATRIX placement;
  const D3DXVECTOR4 point = GetPlacementPoint(id);
  D3DXMatrixTranslation(&placement, point.x, point.y, point.z);
  if (number == 16) {
    const SShipRecord* record = m_ship->GetShipRecord();
    float scale = record ? record->GetEffectScale() : 1.0f;
    // The scale comes from the data file: a value that is no size keeps 1.
    if (!std::isfinite(scale) || scale <= 0.0f) scale = 1.0f;
    // D3DXMatrixScaling overwrites the translation matrix, so state 16 sits at the attachment's
    // origin with a uniform scale; an unusable scale keeps 1.
    D3DXMatrixScaling(&placement, scale, scale, scale);
  }
  for (DWORD i = 0; i < instance->GetContainerCount(); ++i) {
    CEffectContainer* c = instance->GetContainer(i);
    c->SetMatrix(placement);
    c->SetAttachment(m_ship, 0);
    c->Restart();
  }
  return instance;
}

void CShipEffects::StartStateSound(int number, SStatePackage& package) {
  // Any voice the package already holds is freed first, so a restart never keeps two voices.
  StopStateSound(package);
  ISoundService* sound = GetSoundService();
  if (!sound) return;
  package.voice = sound->AllocSeVoice();
  // Allocation may fail; voice 0 means none, and UpdateState tries again later.
  if (!package.voice) return;
  package.volume = 0;
  sound->SetSeVoiceVolume(package.voice, 0);
  const D3DXVECTOR4 p = WorldPoint(GetPlacementPoint(GetShipStateEffectId(number)));
  // The voice starts at volume 0 at the placement point and carries the package's serial.
  sound->PlaySeVoice3D(package.voice, GetShipStateEffectSound(number), package.serial, p.x, p.y, p.z, 0);
}

void CShipEffects::StopStateSound(SStatePackage& package) {
  if (!package.voice) return;
  if (ISoundService* sound = GetSoundService()) {
    sound->StopSeVoice(package.voice);
    // The voice is cleared even when there is no sound service to free it.
    sound->FreeSeVoice(package.voice);
  }
  package.voice = 0;
}

void CShipEffects::DestroyStateInstance(int number, SStatePackage& package) {
  if (!package.instance) return;
  // Uses the same manager choice as CreateStateInstance, so state 8 goes back to the foam manager.
  CEffectManager* manager = number == 8 ? FoamManager() : MainManager();
  if (manager) manager->DestroyEffect(package.instance);
  package.instance = nullptr;
}

void CShipEffects::DestroyShotInstance(SShotPackage& package) {
  if (!package.instance) return;
  if (CEffectManager* manager = MainManager()) manager->DestroyEffect(package.instance);
  package.instance = nullptr;
}

// ---- releases ---------------------------------------------------------------

void CShipEffects::ClearStates() {
  for (auto& [number, package] : m_state) {
    DestroyStateInstance(number, package);
    StopStateSound(package);
  }
  m_state.clear();
}

void CShipEffects::ClearShots() {
  for (auto& [id, package] : m_shot) DestroyShotInstance(package);
  m_shot.clear();
}

// Queued volleys, hit series and firing orders are kept; only live instances and voices are freed.
void CShipEffects::StopAll() {
  ReleaseWakes();
  ClearStates();
  ClearShots();
}

void CShipEffects::ReleaseStateSounds() {
  // Instances are kept. Packages that are not stopping get a voice again in UpdateState.
  for (auto& [number, package] : m_state) StopStateSound(package);
}

void CShipEffects::ReleaseWakes() {
  for (int wake = 0; wake < kWakeCount; ++wake) {
    if (!m_wakes[wake]) continue;
    if (CEffectManager* manager = WakeManager(wake)) manager->DestroyEffect(m_wakes[wake]);
    m_wakes[wake] = nullptr;
  }
}

// Every foam-manager effect made here follows the upright connector, so that is the only object
// detached from the foam manager.
void CShipEffects::Detach() {
  StopAll();
  if (CEffectManager* manager = MainManager()) {
    manager->DetachObject(m_ship, 2);
    manager->DetachObject(m_upright, 2);
    manager->DetachObject(m_splash, 2);
  }
  if (CEffectManager* foam = FoamManager()) foam->DetachObject(m_upright, 2);
}

// ---- cannon fire --------------------------------------------------------------

int CShipEffects::EventsThisFrame(float dt, std::int64_t left) {
  // A non-positive dt, a NaN dt or nothing left gives no events.
  if (!(dt > 0.0f) || left <= 0) return 0;
  const float events = 10.0f * std::min(dt, 1000.0f);
  int n = static_cast<int>(std::floor(events));
  // Ten events per unit of dt, capped at dt 1000. dt 0.25 gives 2.5, so 2 events plus a third with
  // chance 0.5, limited to `left`.
  if (UnitRandom() < events - std::floor(events)) ++n;
  return static_cast<int>(std::min<std::int64_t>(n, left));
}

void CShipEffects::AddShotEffect(int row, int muzzle, int projectile, int count, const D3DXVECTOR4& velocity,
                                 int extra) {
  CShotEffectCount volley;
  volley.velocity = velocity;
  volley.row = row;
  volley.muzzle = muzzle;
  volley.projectile = projectile;
  // Negative counts become 0; an empty volley is erased on the next update.
  volley.remaining = volley.total = std::max(count, 0);
  volley.extra = extra;
  m_volleys.push_back(volley);
  // Each new volley reshuffles its row's firing order.
  DealFiringOrder(row);
}

void CShipEffects::AddHitEffect(int row, int effectA, int effectB, int water, int hitsA, int hitsB, int misses,
                                int extra) {
  CHitEffectCount hit;
  hit.row = row;
  hit.effectA = effectA, hit.effectB = effectB, hit.water = water;
  // Negative counts are clamped to 0 before they are summed into total.
  hit.hitsA = std::max(hitsA, 0), hit.hitsB = std::max(hitsB, 0), hit.misses = std::max(misses, 0);
  hit.total = HitsLeft(hit);
  hit.extra = extra;
  m_hits.push_back(hit);
}

void CShipEffects::DealFiringOrder(int row) {
  // Rows 0..3 use cannon groups 1..4; other rows keep whatever order they had.
  if (row < 0 || row > 3) return;
  std::vector<unsigned>& order = m_firingOrder[row];
  order.clear();
  const CShipEffectPosition* positions = m_ship->GetEffectPositions();
  const int n = positions ? positions->GetCount(row + 1) : 0;
  for (int i = 0; i < n; ++i) order.push_back(static_cast<unsigned>(i));
  // A full shuffle; the order is empty when there is no table or the group has no cannons.
  for (int j = n - 1; j >= 0; --j)
    std::swap(order[static_cast<size_t>(j)], order[static_cast<size_t>(std::rand() % (j + 1))]);
}

void CShipEffects::DealAllFiringOrders() {
  for (int row = 0; row < 4; ++row) DealFiringOrder(row);
}

void CShipEffects::PlayEffectSounds(int id, const D3DXVECTOR4& at) {
  SEffectTableEntry entry{};
  if (!GetEffectTableEntry(id, &entry)) return;
  if (ISoundService* sound = GetSoundService())
    for (const auto& s : entry.sounds)
      if (s.soundId != kSoundNone) sound->PlaySe3D(s.soundId, 0, at.x, at.y, at.z, 0);
}

void CShipEffects::UpdateVolleys(float dt) {
  for (auto it = m_volleys.begin(); it != m_volleys.end();) {
    const int n = EventsThisFrame(dt, it->remaining);
    if (n > 0) FireVolley(*it, n);
    // A volley is erased once EventsThisFrame has used up its remaining shots.
    if (it->remaining <= 0)
      it = m_volleys.erase(it);
    else
      ++it;
  }
}

void CShipEffects::FireVolley(CShotEffectCount& volley, int n) {
  const D3DXMATRIX& world = m_ship->GetWorldMatrix();
  // The rotation looks along the volley velocity, or along the ship's forward row when the
  // velocity is zero.
  D3DXMATRIX rotation = LookRotation(D3DXVECTOR3(volley.velocity.x, volley.velocity.y, volley.velocity.z), world);
  CEffectManager* manager = MainManager();
  // Sets parameter 4 of the projectile emitter from the velocity's y; y 2000 gives 1.6.
  if (manager) manager->SetEmitterParameter(volley.projectile, 4, volley.velocity.y * 1.6f / 2000.0f);
  D3DXVECTOR4 min, max;
  m_ship->GetBoundingBox(&min, &max);
  const int before = volley.remaining;
  volley.remaining -= n;
  const float depth = max.z - min.z;
  // Rows 2 and 3 roll the ship in opposite directions, scaled by the number of shots and by the
  // inverse of the ship's depth; a flat box gives no roll.
  const float recoil = depth > 1e-6f ? 157.07964f / depth : 0.0f;
  const float roll = volley.row == 2   ? -recoil * static_cast<float>(n)
                     : volley.row == 3 ? recoil * static_cast<float>(n)
                                       : 0.0f;
  const D3DXVECTOR4 target(volley.velocity.x, volley.velocity.y, volley.velocity.z, 0);
  // The muzzle flash goes at the placed matrix, toward muzzleTarget when one is given. The
  // projectile flies from `at` toward the velocity, which has w 0.
  auto fire = [&](const D3DXVECTOR4& at, const D3DXVECTOR4* muzzleTarget) {
    D3DXMATRIX placed = rotation;
    placed._41 = at.x, placed._42 = at.y, placed._43 = at.z;
    if (manager) {
      if (muzzleTarget)
        manager->EmitAtMatrixToPoint(volley.muzzle, &placed, muzzleTarget, 1);
      else
        manager->EmitAtMatrix(volley.muzzle, &placed, 1);
    }
    PlayEffectSounds(volley.muzzle, at);
    if (manager) manager->EmitAtPositionToPoint(volley.projectile, &at, &target, 1);
    PlayEffectSounds(volley.projectile, at);
  };
  const CShipEffectPosition* positions = m_ship->GetEffectPositions();
  const int row = volley.row;
  const int cannons = (positions && row >= 0 && row <= 3) ? positions->GetCount(row + 1) : 0;
  if (cannons > 0) {
    // The row is redealt when its order no longer matches the cannon count, such as when it was
    // never dealt or the table changed.
    if (static_cast<int>(m_firingOrder[row].size()) != cannons) DealFiringOrder(row);
    // `first` counts the shots already fired, so i continues across frames and i % cannons cycles
    // through the shuffled cannons.
    const int first = volley.total - before;
    // A total of 10 gives step (10 + 3) / 4 = 3, so shots 0, 3, 6 and 9 start a flash: about four
    // flashes per volley.
    const int step = static_cast<int>(std::max<std::int64_t>((std::int64_t{volley.total} + 3) / 4, 1));
    for (int i = first; i < first + n; ++i) {
      D3DXMATRIX cannon;
      const unsigned index = m_firingOrder[row][static_cast<size_t>(i % cannons)];
      if (!positions->GetMatrix(row + 1, static_cast<int>(index), cannon)) continue;
      const D3DXVECTOR4 point(cannon._41, cannon._42, cannon._43, 1);
      const D3DXVECTOR4 at = Transformed(point, world);
      // The muzzle target is the cannon point passed through the wave-motion velocity matrix.
      const D3DXVECTOR4 pointVelocity = Transformed(point, m_ship->GetWaveMotion().GetVelocity());
      if (i % step == 0) m_ship->StartFlash(point);
      fire(at, &pointVelocity);
    }
  } else {
    // Without cannon matrices, shots come from 60% of mast height: rows 0 and 1 from the max and
    // min z end across 40% of the width, and rows 2 and 3 from the min and max x side along 30% of
    // the length.
    const float h = m_ship->GetMastTopHeight() * 0.6f;
    D3DXVECTOR4 centre(0, 0, 0, 1), spread(0, 0, 0, 0);
    switch (row) {
      case 0:
      case 1:
        centre = D3DXVECTOR4((min.x + max.x) * 0.5f, h, row == 0 ? max.z : min.z, 1);
        spread = D3DXVECTOR4((max.x - min.x) * 0.4f, 0, 0, 0);
        break;
      case 2:
      case 3:
        centre = D3DXVECTOR4(row == 2 ? min.x : max.x, h, (min.z + max.z) * 0.5f, 1);
        spread = D3DXVECTOR4(0, 0, (max.z - min.z) * 0.3f, 0);
        break;
      default:
        break;
    }
    const D3DXVECTOR4 worldCentre = Transformed(centre, world);
    const D3DXVECTOR4 worldSpread = Transformed(spread, world);
    for (int i = 0; i < n; ++i) {
      const float u = 2.0f * UnitRandom() - 1.0f;
      fire(D3DXVECTOR4(worldCentre.x + worldSpread.x * u, worldCentre.y + worldSpread.y * u,
                       worldCentre.z + worldSpread.z * u, 1),
           nullptr);
    }
    // One flash per frame, at the model-space centre.
    m_ship->StartFlash(centre);
  }
  m_ship->GetWaveMotion().AddRollRate(roll);
}

void CShipEffects::UpdateHits(float dt) {
  IGameMainScene* scene = Scene();
  for (auto it = m_hits.begin(); it != m_hits.end();) {
    CHitEffectCount& hit = *it;
    // Without a scene, no events happen, so `scene` is not null wherever it is used below.
    const int n = scene ? EventsThisFrame(dt, HitsLeft(hit)) : 0;
    if (n > 0) {
      CEffectManager* manager = MainManager();
      D3DXVECTOR4 min, max;
      m_ship->GetBoundingBox(&min, &max);
      const float mast = m_ship->GetMastTopHeight();
      const D3DXMATRIX& world = m_ship->GetWorldMatrix();
      // c is the box centre at mast height in world space. a spans 30% of the length, b half the
      // width and l half the length, all as world directions.
      const D3DXVECTOR4 c = Transformed(D3DXVECTOR4((min.x + max.x) * 0.5f, mast, (min.z + max.z) * 0.5f, 1), world);
      const D3DXVECTOR4 a = Transformed(D3DXVECTOR4(0, 0, (max.z - min.z) * 0.3f, 0), world);
      const D3DXVECTOR4 b = Transformed(D3DXVECTOR4((max.x - min.x) * 0.5f, 0, 0, 0), world);
      const D3DXVECTOR4 l = Transformed(D3DXVECTOR4(0, 0, (max.z - min.z) * 0.5f, 0), world);
      const float lever = mast * (max.x - min.x);
      // k divides the roll impulse by mast height times width, and is 0 for a degenerate box.
      const float k = lever > 1e-6f ? 1.0f / lever : 0.0f;
      const CShipEffectPosition* positions = m_ship->GetEffectPositions();
      // Rows 0..13 use groups 1..14; other rows use the centre-line fallback.
      const int groupCount = (positions && hit.row >= 0 && hit.row <= 13) ? positions->GetCount(hit.row + 1) : 0;
      for (int e = 0; e < n; ++e) {
        const std::int64_t left = HitsLeft(hit);
        if (left <= 0) break;
        // Picks the kind of event in proportion to what is left. With hitsA 2, hitsB 1 and misses
        // 1, t below 2 is an A hit, below 3 a B hit, and anything else a miss.
        const float t = static_cast<float>(left) * UnitRandom();
        if (t < static_cast<float>(std::int64_t{hit.hitsA} + hit.hitsB)) {
          const bool isA = t < static_cast<float>(hit.hitsA);
          D3DXMATRIX p = world;
          D3DXVECTOR4 target(0, 0, 0, 0);
          D3DXMATRIX point;
          if (groupCount > 0 && positions->GetMatrix(hit.row + 1, std::rand() % groupCount, point)) {
            const float u1 = (2.0f * UnitRandom() - 1.0f) * 250.0f, u2 = (2.0f * UnitRandom() - 1.0f) * 250.0f;
            // Moves the chosen point by up to 250 units along its right and forward rows.
            point._41 += u1 * point._11 + u2 * point._31;
            point._42 += u1 * point._12 + u2 * point._32;
            point._43 += u1 * point._13 + u2 * point._33;
            // A hits push the roll twice as hard as B hits, scaled by k.
            const float impulse = (isA ? 200.0f : 100.0f) * k * (point._42 * point._21 - point._22 * point._41);
            m_ship->GetWaveMotion().AddRollRate(impulse);
            target =
                Transformed(D3DXVECTOR4(point._41, point._42, point._43, 1), m_ship->GetWaveMotion().GetVelocity());
            D3DXMatrixMultiply(&p, &point, &world);
          } else {
            // Without group matrices, a hit lands somewhere along a, through c.
            const float u = 2.0f * UnitRandom() - 1.0f;
            p._41 = c.x + a.x * u, p._42 = c.y + a.y * u, p._43 = c.z + a.z * u;
          }
          const int effect = isA ? hit.effectA : hit.effectB;
          if (manager) manager->EmitAtMatrixToPoint(effect, &p, &target, 1);
          PlayEffectSounds(effect, D3DXVECTOR4(p._41, p._42, p._43, 1));
          --(isA ? hit.hitsA : hit.hitsB);
        } else {
          constexpr float kThird = 3.14159265f / 3.0f;
          // The miss angle is (4 - row) * pi/3, plus or minus pi/3, and the radius is 1.2 ± 0.3 of
          // the half-width and half-length; row 1 centres on angle pi. The point is then set to
          // the sea height.
          const float q =
              static_cast<float>(4 - std::int64_t{hit.row}) * kThird + (2.0f * UnitRandom() - 1.0f) * kThird;
          const float f = 1.2f + (2.0f * UnitRandom() - 1.0f) * 0.3f;
          const float sq = std::sin(q) * f, cq = std::cos(q) * f;
          D3DXVECTOR4 at(c.x + b.x * sq + l.x * cq, c.y + b.y * sq + l.y * cq, c.z + b.z * sq + l.z * cq, 1);
          at.y = scene->GetSeaHeight(at);
          D3DXMATRIX p = world;
          p._41 = at.x, p._42 = at.y, p._43 = at.z;
          if (manager) manager->EmitAtMatrix(hit.water, &p, 1);
          PlayEffectSounds(hit.water, at);
          --hit.misses;
        }
      }
    }
    // A series is erased once its hits and misses are used up.
    if (HitsLeft(hit) <= 0)
      it = m_hits.erase(it);
    else
      ++it;
  }
}
