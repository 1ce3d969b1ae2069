/*
 * Runs the effects and sounds that hang on a character's land model. State packages are kept in a
 * map, one per kind: ApplyRules starts packages for states that hold and makes the packages of
 * ended states fade. Update drives each package, which creates its effect instance and then its
 * looping 3D voice once the character is ready, and it removes the finished ones. Shot effects
 * start by id from a matrix that GetCharaAttachmentMatrix gives, and they play their table's sound
 * cues as time passes. Motion events keep a behaviour's or emotion's event records and fire sounds
 * or shot effects when the motion time crosses them.
 */
#include "game/CharaEffects.h"

#include <algorithm>

#include "app/SoundService.h"
#include "core/BuiltinTables.h"
#include "effect/Effect.h"
#include "effect/EffectManager.h"
#include "game/GameMainScene.h"
#include "game/QSCharacter.h"
#include "game/QSCharacterModel.h"
#include "render/DXModelDataXVM2.h"

namespace {

// One row per state kind, indexed by kind, read only through the three GetCharaStateEffect lookups
// below.
struct SCharaStateRow {
  int effect;  // 272: none
  int sound;
  int frame;  // -1: none
};

// Kinds 0 to 7 have an effect and no frame. Kinds 8 to 11 have no effect and place their loop on a
// model frame instead.
constexpr SCharaStateRow kCharaStates[kCharaStateEffectCount] = {
    {259, 1300, -1}, {260, 1301, -1}, {262, 1302, -1}, {261, 1306, -1}, {263, 1303, -1}, {265, 1307, -1},
    {266, 1305, -1}, {245, 1287, -1}, {272, 521, 19},  {272, 522, 19},  {272, 523, 19},  {272, 520, 19}};

// A cue with this sound id is skipped by CCharaShotEffect::Update.
constexpr WORD kNoCue = 0xFFFF;
// The volume drop per second while a package stops. Going from 0 to kSilent (-10000) takes one
// second, and at dt 0.016 each frame lowers the volume by 160.
constexpr float kCharaFadePerSecond = 10000.0f;
// The held item's frame that places attachment kind 2 and event kind 2.
constexpr int kItemEffectFrame = 2;

// The counter behind each package's serial. It is pre-incremented, so the first package built gets
// 1.
DWORD g_charaPackageSerial = 0;

// The translation row of a row-vector matrix, as a point with w 1.
D3DXVECTOR4 MatrixPosition(const D3DXMATRIX& m) {
  return D3DXVECTOR4(m._41, m._42, m._43, 1.0f);
}

D3DXVECTOR4 CharaWorldPoint(const D3DXVECTOR4& point, const D3DXMATRIX& world) {
  D3DXVECTOR4 out;
  D3DXVec4Transform(&out, &point, &world);
  return out;
}

// The instance goes back to the manager that made it, even when the scene
// has already uninstalled itself.
void DestroyInstance(SEffectInstance*& instance, CEffectManager*& manager) {
  // Both pointers are cleared even when nothing was destroyed, so a second call does nothing.
  if (instance && manager) manager->DestroyEffect(instance);
  instance = nullptr;
  manager = nullptr;
}

// The character that owns the model's state, or null.
const CQSCharacter* OwnerCharacter(CQSCharacterModel* model) {
  return model ? model->GetMotionController().GetCharacter() : nullptr;
}

bool HasItemModel(CQSCharacterModel* model) {
  return model && model->GetPart(CQSCharacterModel::kItemSlot).GetModelData() != nullptr;
}

// Places a new instance on the model: every container takes the matrix,
// hangs on node 0 of `on` and starts again.
void PlaceOn(SEffectInstance* instance, const D3DXMATRIX& matrix, IAttachment* on) {
  for (DWORD i = 0; i < instance->GetContainerCount(); ++i) {
    CEffectContainer* container = instance->GetContainer(i);
    container->SetMatrix(matrix);
    container->SetAttachment(on, 0);
    container->Restart();
  }
}

}  // namespace

// Kinds outside 0..11 give kEffectTableSize, which callers treat as no effect.
int GetCharaStateEffectId(int kind) {
  return (kind >= 0 && kind < kCharaStateEffectCount) ? kCharaStates[kind].effect : kEffectTableSize;
}

int GetCharaStateEffectSound(int kind) {
  return (kind >= 0 && kind < kCharaStateEffectCount) ? kCharaStates[kind].sound : -1;
}

int GetCharaStateEffectFrame(int kind) {
  return (kind >= 0 && kind < kCharaStateEffectCount) ? kCharaStates[kind].frame : -1;
}

bool CharaStateEffectHolds(const CQSCharacter& character, int kind) {
  if (kind >= 0 && kind <= 6) return character.IsMode(kind + 1) != 0;
  if (kind == 7) return character.IsMode0() != 0;
  if (kind >= 8 && kind <= 11) return character.GetBehaviour() == kind - 2;
  return false;
}

CEffectManager* GetCharaEffectManager() {
  IGameMainScene* scene = GetGameMainScene();
  return scene ? scene->GetEffectManager() : nullptr;
}

D3DXMATRIX GetCharaAttachmentMatrix(CQSCharacterModel& model, int kind) {
  D3DXMATRIX m;
  // Each case only writes into an identity matrix, and a case whose data is missing leaves it as
  // the identity, the model origin.
  D3DXMatrixIdentity(&m);
  switch (kind) {
    case 1: {
      D3DXVECTOR4 min, max;
      model.GetBoundingBox(&min, &max);
      // Only the height is set: the origin raised to the bounding box's maximum y.
      m._42 = max.y;
      break;
    }
    case 2: {
      CQSCharacterPartModel& item = model.GetPart(CQSCharacterModel::kItemSlot);
      SModelFrames& frames = item.GetFrames();
      // Frame 2 must exist, so the item needs at least three frames.
      if (item.GetModelData() == nullptr || frames.Count() <= kItemEffectFrame) break;
      D3DXMATRIX rootInverse;
      // A root matrix with no inverse leaves the identity.
      if (!D3DXMatrixInverse(&rootInverse, nullptr, &frames.frames[0].world)) break;
      // Frame 2's world matrix times the root's inverse gives frame 2 relative to the item's root.
      D3DXMatrixMultiply(&m, &frames.frames[kItemEffectFrame].world, &rootInverse);
      break;
    }
    case 3: {
      CQSCharacterPartModel& body = model.GetPart(CQSCharacterModel::kBodySlot);
      if (body.GetFrames().Count() == 0) break;
      // The body root's world height minus the model's world height, which is the root's height
      // above the model origin.
      m._42 = body.GetFrames().frames[0].world._42 - model.GetWorldMatrix()._42;
      break;
    }
    default:
      break;
  }
  return m;
}

D3DXVECTOR4 GetCharaAttachmentPosition(CQSCharacterModel& model, int kind) {
  // The attachment's translation is carried into the world by the model's world matrix.
  return CharaWorldPoint(MatrixPosition(GetCharaAttachmentMatrix(model, kind)), model.GetWorldMatrix());
}

// ---- state packages ---------------------------------------------------------

CCharaStateEffectPackage::CCharaStateEffectPackage() : m_serial(++g_charaPackageSerial) {}

void CCharaStateEffectPackage::Init(int kind, CQSCharacterModel* owner) {
  // Release comes first, so a package reused for a kind drops its old instance and voice.
  Release();
  m_kind = kind;
  m_owner = owner;
  m_volume = 0;
  m_stopping = 0;
  m_elapsed = 0.0f;
}

void CCharaStateEffectPackage::BeginStop() {
  if (m_stopping) return;
  m_stopping = 1;
  // Resetting the timer makes kStopLife count from the first BeginStop.
  m_elapsed = 0.0f;
  if (m_effect) m_effect->StopEmission();
}

void CCharaStateEffectPackage::Release() {
  DestroyInstance(m_effect, m_manager);
  StopSound();
}

void CCharaStateEffectPackage::StopSound() {
  // A voice of 0 means none. Without a sound service the voice is only forgotten, not stopped.
  if (!m_voice) return;
  if (ISoundService* sound = GetSoundService()) {
    sound->StopSeVoice(m_voice);
    sound->FreeSeVoice(m_voice);
  }
  m_voice = 0;
}

bool CCharaStateEffectPackage::SoundPosition(D3DXVECTOR4* out) const {
  if (!m_owner) return false;
  const int effect = GetCharaStateEffectId(m_kind);
  // Kinds without an effect place the loop on their model frame. Frame -1, or a frame the model
  // lacks, gives no position, so no sound starts.
  if (effect >= kEffectTableSize) {
    const int frame = GetCharaStateEffectFrame(m_kind);
    const SModelFrame* record = frame >= 0 ? m_owner->GetFrames().Get(static_cast<DWORD>(frame)) : nullptr;
    if (!record) return false;
    *out = MatrixPosition(record->world);
    return true;
  }
  // With an effect, the loop follows the same attachment point as the effect.
  SEffectTableEntry entry{};
  GetEffectTableEntry(effect, &entry);
  *out = GetCharaAttachmentPosition(*m_owner, entry.attachment);
  return true;
}

void CCharaStateEffectPackage::StartEffect() {
  const int id = GetCharaStateEffectId(m_kind);
  // Kinds without an effect get no manager and return here.
  CEffectManager* manager = id < kEffectTableSize ? GetCharaEffectManager() : nullptr;
  if (!manager) return;
  m_effect = manager->CreateEffect(id, nullptr);
  if (!m_effect) return;
  m_manager = manager;
  SEffectTableEntry entry{};
  GetEffectTableEntry(id, &entry);
  // Update calls this only after the owner's character was found, so m_owner is set here.
  PlaceOn(m_effect, GetCharaAttachmentMatrix(*m_owner, entry.attachment), m_owner);
}

void CCharaStateEffectPackage::StartSound() {
  ISoundService* sound = GetSoundService();
  D3DXVECTOR4 at;
  if (!sound || !SoundPosition(&at)) return;
  // A failed allocation leaves the voice at 0, and the next active Update tries again.
  m_voice = sound->AllocSeVoice();
  if (!m_voice) return;
  // The fade in UpdatePosition starts from 0 and falls toward kSilent.
  m_volume = 0;
  sound->PlaySeVoice3D(m_voice, GetCharaStateEffectSound(m_kind), static_cast<int>(m_serial), at.x, at.y, at.z, 0);
}

void CCharaStateEffectPackage::UpdatePosition(float dt) {
  if (!m_voice) return;
  ISoundService* sound = GetSoundService();
  if (!sound) return;
  D3DXVECTOR4 at;
  if (SoundPosition(&at)) sound->SetSeVoicePosition(m_voice, at.x, at.y, at.z);
  if (m_stopping) {
    // The clamp keeps the volume from going below kSilent.
    m_volume = std::max(m_volume - static_cast<int>(dt * kCharaFadePerSecond), kSilent);
    sound->SetSeVoiceVolume(m_voice, m_volume);
  }
}

BOOL CCharaStateEffectPackage::Update(float dt) {
  if (m_stopping) {
    // A stopped package lives on only while its particles run out, its loop
    // fading, for at most a few seconds.
    if (!m_effect || !m_effect->IsAlive()) return 0;
    UpdatePosition(dt);
    m_elapsed += dt;
    return m_elapsed <= kStopLife ? 1 : 0;
  }
  // An active package starts nothing until its character is valid and ready.
  const CQSCharacter* character = OwnerCharacter(m_owner);
  if (character && character->IsValidAndReady()) {
    const bool hasEffect = GetCharaStateEffectId(m_kind) < kEffectTableSize;
    if (!m_effect && hasEffect) StartEffect();
    // The sound waits for the effect when the kind has one, so an effect that fails to create
    // keeps the loop silent too.
    if (!m_voice && GetCharaStateEffectSound(m_kind) >= 0 && (m_effect || !hasEffect)) StartSound();
    UpdatePosition(dt);
    return 1;
  }
  // Without a ready character the effect and voice are dropped, but the package stays (1 is
  // returned), and both start again once the character is ready.
  Release();
  return 1;
}

CCharaStateEffectPackage* CCharaStateEffectPackageMap::Start(int kind) {
  // operator[] makes the slot on first use. Init then clears an existing package's instance and
  // voice, so a restart reuses the object and its serial.
  std::unique_ptr<CCharaStateEffectPackage>& slot = m_packages[kind];
  if (!slot) slot = std::make_unique<CCharaStateEffectPackage>();
  slot->Init(kind, m_owner);
  return slot.get();
}

void CCharaStateEffectPackageMap::ApplyRules(const CQSCharacter& character) {
  // First pass: each package whose kind no longer holds begins stopping, and BeginStop ignores
  // packages already stopping.
  for (auto& [kind, package] : m_packages)
    if (!CharaStateEffectHolds(character, kind)) package->BeginStop();
  for (int kind = 0; kind < kCharaStateEffectCount; ++kind) {
    if (!CharaStateEffectHolds(character, kind)) continue;
    CCharaStateEffectPackage* package = Find(kind);
    // A stopping package whose state holds again is reinitialised in place, which cuts its fading
    // voice and particles.
    if (!package || package->IsStopping()) Start(kind);
  }
}

void CCharaStateEffectPackageMap::Update(float dt) {
  for (auto it = m_packages.begin(); it != m_packages.end();) {
    if (it->second->Update(dt)) {
      ++it;
      continue;
    }
    it = m_packages.erase(it);  // the package releases its effect and sound
  }
}

void CCharaStateEffectPackageMap::StopSounds() {
  // The packages stay. An active package with a ready character starts a new voice on its next
  // Update.
  for (auto& [kind, package] : m_packages) package->StopSound();
}

void CCharaStateEffectPackageMap::RemoveAll() {
  m_packages.clear();
}

CCharaStateEffectPackage* CCharaStateEffectPackageMap::Find(int kind) const {
  auto it = m_packages.find(kind);
  return it != m_packages.end() ? it->second.get() : nullptr;
}

// ---- shot effects -----------------------------------------------------------

BOOL CCharaShotEffect::Update(float dt) {
  if (!m_effect) return 0;
  SEffectTableEntry entry{};
  const bool known = GetEffectTableEntry(m_id, &entry) != 0;
  // An effect hung on the item ends at once when the model no longer has an item.
  if (known && entry.attachment == 2 && m_owner && !HasItemModel(m_owner)) return 0;
  if (m_owner && known)
    if (ISoundService* sound = GetSoundService())
      for (const auto& cue : entry.sounds) {
        if (cue.soundId == kNoCue) continue;
        // A cue's delay is in milliseconds. Delay 250 is 0.25 s, and it plays in the frame with
        // elapsed 0.24 and dt 0.016, since 0.24 <= 0.25 < 0.256.
        const float at = static_cast<float>(cue.delay) * 0.001f;
        if (!(m_elapsed <= at && at < m_elapsed + dt)) continue;
        // The position is taken when the cue plays, so it follows the model.
        const D3DXVECTOR4 p = GetCharaAttachmentPosition(*m_owner, entry.attachment);
        sound->PlaySe3D(cue.soundId, 0, p.x, p.y, p.z, 0);
      }
  m_elapsed += dt;
  // An unknown table entry plays no cues, but the effect still lives while its instance is alive.
  return m_effect->IsAlive() ? 1 : 0;
}

void CCharaShotEffect::Release() {
  DestroyInstance(m_effect, m_manager);
}

BOOL CQSCharaShotEffectMap::Start(int id, int attachmentKind) {
  // Erasing first destroys a running instance of the same id, even when the new one then fails to
  // start.
  m_effects.erase(id);
  SEffectTableEntry entry{};
  if (!GetEffectTableEntry(id, &entry)) return 0;
  const int kind = attachmentKind == -1 ? entry.attachment : attachmentKind;
  D3DXMATRIX matrix;
  D3DXMatrixIdentity(&matrix);
  if (m_owner) {
    matrix = GetCharaAttachmentMatrix(*m_owner, kind);
    // Placement 1 also applies the model's world matrix, which turns the model-space matrix into a
    // world-space one.
    if (entry.placement == 1) D3DXMatrixMultiply(&matrix, &matrix, &m_owner->GetWorldMatrix());
  }
  CEffectManager* manager = GetCharaEffectManager();
  SEffectInstance* instance = manager ? manager->CreateEffect(id, nullptr) : nullptr;
  if (!instance) return 0;
  if (m_owner) {
    // The target follows the table's attachment kind, not the override: only table kind 2 hangs on
    // the item part.
    IAttachment* on = entry.attachment == 2 ? static_cast<IAttachment*>(&m_owner->GetPart(CQSCharacterModel::kItemSlot))
                                            : static_cast<IAttachment*>(m_owner);
    PlaceOn(instance, matrix, on);
  } else {
    // Without an owner the matrix stays the identity, so the four values handed to SetColor are 0,
    // 0, 0 and 1.
    const float colour[4] = {matrix._41, matrix._42, matrix._43, matrix._44};
    instance->SetColor(colour);
    instance->Restart();
  }
  // The map owns the new effect. Replacing or erasing it destroys the instance through its
  // manager.
  m_effects[id] = std::make_unique<CCharaShotEffect>(id, instance, manager, m_owner);
  return 1;
}

void CQSCharaShotEffectMap::Update(float dt) {
  for (auto it = m_effects.begin(); it != m_effects.end();) {
    if (it->second->Update(dt)) {
      ++it;
      continue;
    }
    it = m_effects.erase(it);
  }
}

void CQSCharaShotEffectMap::RemoveAll() {
  m_effects.clear();
}

CCharaShotEffect* CQSCharaShotEffectMap::Find(int id) const {
  auto it = m_effects.find(id);
  return it != m_effects.end() ? it->second.get() : nullptr;
}

// ---- motion events ------------------------------------------------------------

void CMotionEventArray::SetEvents(EList list, const SMotionEvent* events, int count) {
  std::vector<const SMotionEvent*>& out = list == kActionEvents ? m_action : m_kind;
  out.clear();
  // Only pointers into `events` are kept, so those records must stay valid while the list is used.
  // Null events give an empty list.
  for (int i = 0; events && i < count; ++i)
    if (events[i].kind >= 1 && events[i].kind <= 3) out.push_back(&events[i]);
}

void CMotionEventArray::SetActionEvents(int action) {
  if (action < 0) {
    m_action.clear();
    return;
  }
  // The action and kind info tables each give three event records.
  SetEvents(kActionEvents, GetCharaActionInfo(action).events, 3);
}

void CMotionEventArray::SetKindEvents(int kind) {
  SetEvents(kKindEvents, GetCharaKindInfo(kind).events, 3);
}

void CMotionEventArray::Update(float dt, CQSCharacterModelController& controller) {
  const CQSCharacter* character = controller.GetCharacter();
  // A zero, negative or NaN step fires nothing.
  if (!character || !(dt > 0.0f)) return;
  // While an emotion plays, only its events fire; otherwise the behaviour's events fire.
  const std::vector<const SMotionEvent*>& events = character->IsPlayingEmotion() ? m_action : m_kind;
  const float now = character->GetMotionTime() + controller.GetCurrent().time;
  // A copy: a shot effect started here may not change the list, but the
  // owner's tables stay where they are either way.
  const std::vector<const SMotionEvent*> firing = events;
  for (const SMotionEvent* event : firing) {
    // Event times are milliseconds. Time 500 is 0.5 s and fires when now is 0.49 and dt 0.016,
    // since 0.49 < 0.5 <= 0.506.
    const float at = static_cast<float>(event->time) * 0.001f;
    if (now < at && at <= now + dt) Fire(*event);
  }
}

void CMotionEventArray::Fire(const SMotionEvent& event) {
  if (!m_owner) return;
  ISoundService* sound = GetSoundService();
  switch (event.kind) {
    case 1: {
      const CDXModelDataXVM2* skeleton = m_owner->GetModelData();
      // Id 0 means no sound, and a frame beyond the skeleton's frame count is skipped.
      if (event.id == 0 || !skeleton || !sound || event.frame >= skeleton->GetFrameCount()) return;
      D3DXMATRIX bind;
      skeleton->GetBindPoseMatrix(&bind, event.frame);
      // The frame's bind-pose position, carried into the world by the model's world matrix.
      const D3DXVECTOR4 p = CharaWorldPoint(MatrixPosition(bind), m_owner->GetWorldMatrix());
      sound->PlaySe3D(event.id, 0, p.x, p.y, p.z, 0);
      return;
    }
    case 2: {
      if (event.id == 0 || !HasItemModel(m_owner) || !sound) return;
      D3DXMATRIX node;
      m_owner->GetPart(CQSCharacterModel::kItemSlot).GetNodeMatrix(&node, kItemEffectFrame);
      // The item node's translation is used as it stands, with no world transform applied here.
      sound->PlaySe3D(event.id, 0, node._41, node._42, node._43, 0);
      return;
    }
    case 3:
      // Ids at or above kEffectTableSize, including the no-effect id, start nothing.
      if (event.id < kEffectTableSize) m_owner->StartShotEffect(event.id);
      return;
    default:
      return;
  }
}
