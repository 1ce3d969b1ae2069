/*
 * Builds a character from a kind's skeleton plus per-slot part models, turning part-table records
 * into variant records in the model index and loading them through per-slot model, texture and
 * cloth requests. ApplyPart sets m_notReady. Update then waits until no request is pending before
 * it computes the bounds and picks the hand shape. Item slots hang on frames of this model or of
 * the body part, and the back slot follows body changes in SetPart. Ground queries are cached by
 * position, and the effect maps and motion events are owned by the model and driven from Update,
 * the effect calls and the character.
 */
#include "game/QSCharacterModel.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <new>

#include "app/QSOnlineApp.h"
#include "core/BuiltinTables.h"
#include "core/ResourceManager.h"
#include "effect/EffectManager.h"
#include "game/CharaEffects.h"
#include "game/GameCore.h"
#include "game/GameMainScene.h"
#include "render/DXModelDataXVM2.h"
#include "render/MotionData.h"
#include "render/QSCharacterModelTable.h"

CTypeID CQSCharacterPartModel::ms_typeID;
CTypeID CQSCharacterModel::ms_typeID;

namespace {

// Reads the little-endian 16-bit word at the given word index, so bytes {0x34, 0x12} give 0x1234.
WORD Word(const BYTE* p, int index) {
  return static_cast<WORD>(p[2 * index] | (p[2 * index + 1] << 8));
}

// The flags word of a part record (0 without a record).
WORD Flags(const CCharacterPartData* record) {
  return record ? record->GetFlags() : 0;
}
// Bits 4 and 5 of the flags; HairBits of the head part picks the hair variant in ApplyPart. Flags
// 0x135 give hair 3, lower 0, body motion 1.
int HairBits(const CCharacterPartData* record) {
  return (Flags(record) >> 4) & 3;
}
// Bits 6 and 7; on the body part they pick which model id the lower part uses.
int LowerBits(const CCharacterPartData* record) {
  return (Flags(record) >> 6) & 3;
}
// Bits 8 to 11; a body value of 1 leaves the lower slot empty.
int BodyMotionBits(const CCharacterPartData* record) {
  return (Flags(record) >> 8) & 0xF;
}

// Marks "no variant"; FindVariant returns null for it and ApplyPart empties the slot.
constexpr WORD kNone = 0xFFFF;
constexpr int kMaxDyeEntries = 5;  // the entries that fit in a 56-byte record
// Largest step the cloth is advanced by in one Update; a 0.5 frame step runs the cloth for 0.2.
constexpr float kMaxClothStep = 0.2f;

}  // namespace

// Only while the owning model is partly transparent (alpha below 1) does a part replace its
// material, with white diffuse and ambient carrying that alpha. Otherwise it returns FALSE and
// keeps its own material.
BOOL CQSCharacterPartModel::GetMaterialOverride(_D3DMATERIAL9* material) {
  if (m_owner == nullptr || m_owner->GetAlpha() >= 1.0f || material == nullptr) return FALSE;
  const float a = m_owner->GetAlpha();
  std::memset(material, 0, sizeof(*material));
  material->Diffuse = {1.0f, 1.0f, 1.0f, a};
  material->Ambient = {1.0f, 1.0f, 1.0f, a};
  return TRUE;
}

CQSCharacterModel::CQSCharacterModel(int landFlag)
    : m_landFlag(landFlag),
      m_stateEffects(std::make_unique<CCharaStateEffectPackageMap>(this)),
      m_shotEffects(std::make_unique<CQSCharaShotEffectMap>(this)),
      m_motionEvents(std::make_unique<CMotionEventArray>(this)) {
  // Every slot starts with no part id and linked to this model's frames; its model and texture
  // requests deliver to that slot's part.
  for (int i = 0; i < kSlotCount; ++i) {
    m_partId[i] = -1;
    m_parts[i].SetOwner(this);
    m_parts[i].LinkFrames(this, -1);
    m_partModelRequests[i].SetTarget(&m_parts[i]);
    m_partTextureRequests[i].SetTarget(&m_parts[i]);
  }
  for (auto& pair : m_dye) pair[0] = pair[1] = D3DXVECTOR4(1, 1, 1, 1);
  // No position has been asked about yet.
  m_ground.x = -FLT_MAX;
  for (int i = 0; i < 2; ++i) m_faceRequests[i].SetTarget(&m_faceModels[i]);
  for (int i = 0; i < 3; ++i) m_handRequests[i].SetTarget(&m_handModels[i]);
  m_simplifiedRequest.SetTarget(&m_simplifiedModel);
  // Cloth exists only when a factory is registered. The cloth requests are still wired with the
  // slot number as key, which RemoveByKey later uses.
  if (CharacterClothFactory factory = GetCharacterClothFactory()) m_cloth.reset(factory(this));
  for (int i = 0; i < kSlotCount; ++i) m_clothRequests[i].SetTarget(m_cloth.get(), static_cast<WORD>(i));
  SetController(&m_controller);
  CQSOnlineApp* app = GetOnlineApp();
  // Without an application both sources are null, and FetchModel, FetchMotion and the preloads
  // then return nothing.
  SetSources(app ? &app->GetResourceManager() : nullptr, app ? &app->GetCharacterParts() : nullptr);
}

CQSCharacterModel::~CQSCharacterModel() {
  // Effects and loops go first; nothing of the effect system may still hang
  // on the model or its item.
  m_stateEffects->RemoveAll();
  m_shotEffects->RemoveAll();
  if (CEffectManager* manager = GetCharaEffectManager()) {
    manager->DetachObject(this, 2);
    manager->DetachObject(&m_parts[kItemSlot], 2);
  }
  for (int i = 0; i < kSlotCount; ++i) {
    // Each pending load is cancelled before the face, hand and simplified models are released, and
    // before the cloth is reset.
    m_partModelRequests[i].Cancel();
    m_partTextureRequests[i].Cancel();
    m_clothRequests[i].Cancel();
  }
  for (auto& r : m_faceRequests) r.Cancel();
  for (auto& r : m_handRequests) r.Cancel();
  m_simplifiedRequest.Cancel();
  for (auto*& m : m_faceModels) ReleaseModel(&m);
  for (auto*& m : m_handModels) ReleaseModel(&m);
  ReleaseModel(&m_simplifiedModel);
  // Each preloaded motion holds one reference from GetResource; it is given back here.
  for (auto& [id, resource] : m_preloaded) resource->Release();
  m_preloaded.clear();
  SetController(nullptr);
  // The cloth objects go before the parts they hang on.
  m_cloth.reset();
}

void CQSCharacterModel::InstallInModelTable() {
  // Table-made models are land models; std::nothrow makes a failed allocation return null instead
  // of throwing.
  CQSCharacterModelTable::SetFactory([](DWORD) -> CModelObject* { return new (std::nothrow) CQSCharacterModel(1); });
}

// Unhooks the motion events and the controller from the character and resets the controller; the
// character has already dropped its pointer in DetachLandModel.
void CQSCharacterModel::Detach() {
  m_motionEvents->Detach();
  m_controller.SetCharacter(nullptr);
  m_controller.Reset();
}

void CQSCharacterModel::SetSources(CResourceManager* resources, const CCharacterPartTable* parts) {
  m_resources = resources;
  m_partTable = parts;
  // The same manager is handed to every request, so changing sources redirects loads started after
  // the call.
  for (int i = 0; i < kSlotCount; ++i) {
    m_partModelRequests[i].SetManager(resources);
    m_partTextureRequests[i].SetManager(resources);
    m_clothRequests[i].SetManager(resources);
  }
  for (auto& r : m_faceRequests) r.SetManager(resources);
  for (auto& r : m_handRequests) r.SetManager(resources);
  m_simplifiedRequest.SetManager(resources);
}

const CCharaModelIndex* CQSCharacterModel::ModelIndex() const {
  return m_partTable ? &m_partTable->GetModelIndex() : nullptr;
}

// Reads the float stored at byte 4 + 4*index of the kind's record, so index 0 reads bytes 4 to 7;
// memcpy avoids an unaligned read. The result is 0 without a record or with a negative kind.
float CQSCharacterModel::KindValue(int index) const {
  const CCharaModelIndex* models = ModelIndex();
  const BYTE* record = (models && m_kind >= 0) ? models->GetRecord(m_kind) : nullptr;
  if (record == nullptr) return 0.0f;
  float value = 0.0f;
  std::memcpy(&value, record + 4 + 4 * index, sizeof(value));
  return value;
}

const CCharacterPartData* CQSCharacterModel::GetCharacterPartData(int category, int partId) const {
  // Part ids must fit 16 bits and categories run 0 to 8; the categories past kItemSlot share the
  // item slot's map.
  if (partId < 0 || partId > 0xFFFF || m_partTable == nullptr || category < 0 || category > 8) return nullptr;
  if (category > kItemSlot) category = kItemSlot;
  return m_partTable->GetPartMap(category).Find(static_cast<WORD>(partId));
}

const BYTE* CQSCharacterModel::FindVariant(int slot, WORD variant) const {
  const CCharaModelIndex* models = ModelIndex();
  if (models == nullptr || m_kind < 0 || variant == kNone) return nullptr;
  // Slots past kItemSlot look up the item slot's variants as well.
  return models->GetVariant(m_kind, std::min(slot, kItemSlot), variant);
}

CDXModelDataXVM2* CQSCharacterModel::FetchModel(WORD number) {
  // A number with its high bit set means none. On success the caller owns the reference from
  // GetResource and must Release it; a resource of another type is released here and null is
  // returned.
  if (m_resources == nullptr || (number & 0x8000) != 0) return nullptr;
  C3DResource* resource = m_resources->GetResource(kResourceModelData, kModelDataBase + number);
  if (resource == nullptr) return nullptr;
  auto* data = static_cast<CDXModelDataXVM2*>(resource->CastTo(CDXModelDataXVM2::ms_typeID));
  if (data == nullptr) resource->Release();
  return data;
}

CMotionData* CQSCharacterModel::FetchMotion(DWORD id) {
  if (m_resources == nullptr) return nullptr;
  C3DResource* resource = m_resources->GetResource(kResourceMotionData, id);
  if (resource == nullptr) return nullptr;
  auto* motion = static_cast<CMotionData*>(resource->CastTo(CMotionData::ms_typeID));
  if (motion == nullptr) resource->Release();
  return motion;
}

// Releases through C3DResource::Release and clears the pointer, so a second call on the same field
// has nothing left to release.
void CQSCharacterModel::ReleaseModel(C3DResource** model) {
  C3DResource::Release(*model);
  *model = nullptr;
}

BOOL CQSCharacterModel::SetCharaKind(int kind) {
  if (kind == m_kind) return TRUE;
  // A negative kind strips the skeleton, the simplified model and every slot, then restarts the
  // motion.
  if (kind < 0) {
    SetModelData(nullptr);
    m_kind = kind;
    m_simplifiedRequest.Cancel();
    ReleaseModel(&m_simplifiedModel);
    for (int slot = 0; slot < kSlotCount; ++slot) {
      EmptySlot(slot);
      m_partId[slot] = -1;
      m_partData[slot] = nullptr;
    }
    m_controller.RestartMotion(this);
    return TRUE;
  }
  const CCharaModelIndex* models = ModelIndex();
  const BYTE* record = models ? models->GetRecord(kind) : nullptr;
  if (record == nullptr) return FALSE;
  // Word 0 of the kind record is the skeleton model number, word 1 the simplified model.
  WORD skeleton = Word(record, 0);
  if (skeleton & 0x8000) {
    // A kind without a skeleton of its own wears the one of its parity.
    kind &= 1;
    record = models->GetRecord(kind);
    if (record == nullptr) return FALSE;
    skeleton = Word(record, 0);
  }
  CDXModelDataXVM2* data = FetchModel(skeleton);
  if (data == nullptr) return FALSE;
  SetModelData(data);
  // SetModelData keeps its own reference, so the one from FetchModel is given back.
  data->Release();  // the model holds its own reference
  m_kind = kind;
  const short simplified = static_cast<short>(Word(record, 1));
  // Only a positive simplified number is requested; zero or a negative (high-bit) word drops the
  // simplified model.
  if (simplified > 0) {
    m_simplifiedRequest.Request(kModelDataBase + static_cast<DWORD>(simplified));
  } else {
    m_simplifiedRequest.Cancel();
    ReleaseModel(&m_simplifiedModel);
  }
  for (int slot = 0; slot < kSlotCount; ++slot) {
    // Body parts relink to the new skeleton, while item slots keep the frame they hang on. Each
    // part worn is then rebuilt from its variant for the new kind; a part the new kind lacks is
    // emptied.
    m_parts[slot].LinkFrames(this, slot < kItemSlot ? -1 : m_parts[slot].GetParentFrame());
    if (m_partData[slot] == nullptr) continue;
    if (!ApplyPart(slot, m_partData[slot])) {
      EmptySlot(slot);
      m_partId[slot] = -1;
      m_partData[slot] = nullptr;
    }
  }
  m_controller.RestartMotion(this);
  return TRUE;
}

BOOL CQSCharacterModel::SetPart(int slot, int partId) {
  // The item slots have their own operations.
  if (slot < 0 || slot >= kItemSlot) return FALSE;
  if (partId == m_partId[slot]) return TRUE;
  const CCharacterPartData* record = GetCharacterPartData(slot, partId);
  const CCharacterPartData* old = m_partData[slot];
  // A carried item comes off the old body and goes onto the new one.
  const int carried = m_partId[kBackSlot];
  // m_partId[kBackSlot] holds the carried item's id, not its part id. It is taken off before the
  // body changes and put back afterwards, also when the body change fails.
  if (slot == kBodySlot && carried > 0) SetBackItem(0, FALSE);
  if (!ApplyPart(slot, record)) {
    if (slot == kBodySlot && carried > 0) SetBackItem(carried, TRUE);
    return FALSE;
  }
  m_partId[slot] = partId;
  m_partData[slot] = record;
  // A new head whose hair bits differ reloads the hair, since those bits choose the hair variant
  // or hide it.
  if (slot == kHeadSlot && HairBits(old) != HairBits(record) && m_partData[kHairSlot] != nullptr)
    ApplyPart(kHairSlot, m_partData[kHairSlot]);
  if (slot == kBodySlot) {
    // A lower part's variant and the body motion depend on the body's flags, so they are redone
    // when either body is missing or those bits differ.
    const bool relayout = old == nullptr || record == nullptr || LowerBits(old) != LowerBits(record) ||
                          BodyMotionBits(old) != BodyMotionBits(record);
    if (relayout) {
      if (m_partData[kLowerSlot] != nullptr) ApplyPart(kLowerSlot, m_partData[kLowerSlot]);
      m_controller.RestartBodyMotion(this);
    }
    if (carried > 0 && (old != nullptr || record != nullptr)) SetBackItem(carried, TRUE);
  }
  // The dye pairs from the new record are applied even when the record is null; ApplyDyeEntries
  // simply returns then.
  ApplyDyeEntries(record);
  return TRUE;
}

// Cancels the slot's loads, clears its model, texture and cloth, and for the face or hand also
// drops their extra shapes, leaving m_partId and m_partData to the caller.
void CQSCharacterModel::EmptySlot(int slot) {
  m_partModelRequests[slot].Cancel();
  m_partTextureRequests[slot].Cancel();
  m_clothRequests[slot].Cancel();
  m_parts[slot].SetModelData(nullptr);
  m_parts[slot].SetTexture(nullptr, 0);
  if (m_cloth) m_cloth->RemoveByKey(slot);
  if (slot == kFaceSlot) {
    m_controller.ReleaseExtraMotion();
    for (auto& r : m_faceRequests) r.Cancel();
    for (auto*& m : m_faceModels) ReleaseModel(&m);
  } else if (slot == kHandSlot) {
    for (auto& r : m_handRequests) r.Cancel();
    for (auto*& m : m_handModels) ReleaseModel(&m);
  }
}

// Picks the variant: hair uses the head's hair bits (1 gives model id 1 and no cloth, 2 gives no
// hair, others give id 0). The lower part uses model id 1 without a body, nothing when the body
// motion bits are 1, and otherwise the id chosen by the body's lower bits (lower bits 2 give
// GetModelId(2)). All other slots use id 0.
BOOL CQSCharacterModel::ApplyPart(int slot, const CCharacterPartData* record) {
  if (slot < 0 || slot >= kSlotCount) return FALSE;
  WORD variant = kNone;
  bool hairRule = false;
  if (record != nullptr) {
    if (slot == kHairSlot) {
      const int bits = HairBits(m_partData[kHeadSlot]);
      hairRule = bits == 1;
      variant = bits == 1 ? record->GetModelId(1) : bits == 2 ? kNone : record->GetModelId(0);
    } else if (slot == kLowerSlot) {
      const CCharacterPartData* body = m_partData[kBodySlot];
      if (body == nullptr)
        variant = record->GetModelId(1);
      else if (BodyMotionBits(body) != 1)
        variant = record->GetModelId(LowerBits(body));
    } else {
      variant = record->GetModelId(0);
    }
  }
  // No variant, or no kind, empties the slot, and this counts as success.
  if (variant == kNone || m_kind < 0) {
    EmptySlot(slot);
    return TRUE;
  }
  const BYTE* own = FindVariant(slot, variant);
  if (own == nullptr || (Word(own, 0) & 0x8000) != 0) return FALSE;
  const DWORD modelId = kModelDataBase + Word(own, 0);
  const BYTE* last = own;
  // The body loads at once because the back item and lower part link to its frames; other slots
  // load through their requests.
  if (slot == kBodySlot) {
    CDXModelDataXVM2* data = FetchModel(Word(own, 0));
    if (data == nullptr) return FALSE;
    m_partModelRequests[slot].Cancel();
    m_parts[slot].SetModelData(data);
    m_parts[slot].LinkFrames(this, -1);
    data->Release();
  } else {
    m_partModelRequests[slot].Request(modelId);
  }
  // A face or hand shape without its variant record stays empty.
  auto shapeId = [](const BYTE* v) {
    return v != nullptr && (Word(v, 0) & 0x8000) == 0 ? kModelDataBase + Word(v, 0) : CResourceRequest::kNoId;
  };
  // The face uses its main model plus a second shape from model id 1; the hand gets three shapes
  // from model ids 0 to 2.
  if (slot == kFaceSlot) {
    m_controller.ReleaseExtraMotion();
    const BYTE* nearFace = FindVariant(slot, record->GetModelId(1));
    m_faceRequests[0].Request(modelId);
    m_faceRequests[1].Request(shapeId(nearFace));
    if (nearFace != nullptr) last = nearFace;
  } else if (slot == kHandSlot) {
    for (auto& r : m_handRequests) r.Cancel();
    for (auto*& m : m_handModels) ReleaseModel(&m);
    for (int i = 0; i < 3; ++i) {
      const BYTE* shape = FindVariant(slot, record->GetModelId(i));
      m_handRequests[i].Request(shapeId(shape));
      if (i == 2 && shape != nullptr) last = shape;
    }
  }
  // The texture number is word 1 of the last variant used: the face's second shape or the hand's
  // third shape when those exist, else the slot's own variant.
  m_partTextureRequests[slot].Request(kPartTextureBase + Word(last, 1));
  if (m_cloth) m_cloth->RemoveByKey(slot);
  if (hairRule)
    m_clothRequests[slot].Cancel();
  else
    m_clothRequests[slot].Start(last);
  // The model waits in Update until every request started here has finished; Update(0) finishes at
  // once if nothing is pending.
  m_notReady = TRUE;
  Update(0.0f);
  return TRUE;
}

namespace {

const CDataEquipWeapon* FindWeapon(int id) {
  CGameCore* core = GetGameCore();
  // Only ids of 1 and above are looked up in the weapon table.
  return core && id > 0 ? core->GetDataTables().equipWeapons.FindRecord(static_cast<DWORD>(id)) : nullptr;
}

}  // namespace

BOOL CQSCharacterModel::LoadItemPart(int slot, int partId, CChildModelObject* frameOwner, int frame) {
  const CCharacterPartData* record = GetCharacterPartData(kItemSlot, partId);
  const WORD first = record ? record->GetModelId(0) : kNone;
  // A record whose first model id has its high bit set is treated like no record and empties the
  // slot.
  if (record != nullptr && (first & 0x8000) == 0) {
    const BYTE* variant = FindVariant(kItemSlot, first);
    if (variant == nullptr || (Word(variant, 0) & 0x8000) != 0) return FALSE;
    // A skeleton or body without the frame carries no item.
    if (frame < 0 || static_cast<DWORD>(frame) >= frameOwner->GetFrames().Count()) return FALSE;
    CDXModelDataXVM2* data = FetchModel(Word(variant, 0));
    if (data == nullptr) return FALSE;
    // Items load model and texture at once instead of through requests; each reference fetched is
    // released after the part takes its own.
    C3DResource* texture =
        m_resources ? m_resources->GetResource(kResourceTexture, kPartTextureBase + Word(variant, 1)) : nullptr;
    m_partModelRequests[slot].Cancel();
    m_partTextureRequests[slot].Cancel();
    m_parts[slot].SetModelData(data);
    data->Release();
    m_parts[slot].LinkFrames(frameOwner, frame);
    m_parts[slot].SetTexture(texture, 0);
    C3DResource::Release(texture);
    if (m_cloth) m_cloth->RemoveByKey(slot);
    m_clothRequests[slot].Start(variant);
  } else {
    EmptySlot(slot);
  }
  // The part id and record are stored also when the slot was emptied, so the same id is seen as
  // already worn.
  m_partId[slot] = partId;
  m_partData[slot] = record;
  ApplyDyeEntries(record);
  return TRUE;
}

BOOL CQSCharacterModel::SetHandItem(int id, int holder) {
  // Holder 0 uses the main item slot and item frame, holder 1 the second slot on the second hand
  // frame, and any other holder the second slot on frame 0.
  const int slot = holder == 0 ? kItemSlot : kSecondItemSlot;
  const int frame = holder == 0 ? kItemFrame : holder == 1 ? kSecondHandFrame : 0;
  int partId = id;
  if (holder == 0 && id >= 1)
    if (const CDataEquipWeapon* weapon = FindWeapon(id)) partId = weapon->m_value3;
  // The same part on the same frame, or an empty slot staying empty, needs no reload.
  if (partId == m_partId[slot] && (partId < 0 || m_parts[slot].GetParentFrame() == frame)) return TRUE;
  if (!LoadItemPart(slot, partId, this, frame)) return FALSE;
  UseDefaultHand();
  return TRUE;
}

BOOL CQSCharacterModel::SetBackItem(int itemId, BOOL reattach) {
  int frame = -1;
  const CDataEquipWeapon* weapon = itemId > 0 ? FindWeapon(itemId) : nullptr;
  if (weapon != nullptr) {
    // Carry kind 0 hangs on body frame 1 and kind 1 on frame 0, but only when the body equip map
    // allows that carry for the current body part; other kinds are never shown.
    const int carry = static_cast<SHORT>(weapon->GetCarryKind());
    const bool allowed = (carry == 0 || carry == 1) && m_partTable != nullptr &&
                         m_partTable->GetBodyEquipMap().IsAllowed(static_cast<DWORD>(m_partId[kBodySlot]), carry);
    if (allowed) frame = carry == 0 ? 1 : 0;
  }
  const BOOL allowed = frame >= 0 ? TRUE : FALSE;
  // A reload happens when the item or its allowed state changes; a disallowed item is still
  // remembered so it can reappear on a later body.
  const bool changed = itemId != m_partId[kBackSlot] || allowed != m_backItemAllowed;
  CQSCharacterPartModel& body = m_parts[kBodySlot];
  if (changed) {
    if (allowed) {
      if (!LoadItemPart(kBackSlot, weapon->m_value3, &body, frame)) return FALSE;
    } else {
      EmptySlot(kBackSlot);
      m_partData[kBackSlot] = nullptr;
    }
    // This overwrites the part id LoadItemPart stored with the item id that SetPart reads back.
    m_partId[kBackSlot] = itemId;
    m_backItemAllowed = allowed;
  }
  // An unchanged item hangs on the body again when asked (a new body).
  if (allowed && !changed && reattach && m_parts[kBackSlot].GetModelData() != nullptr &&
      body.GetModelData() != nullptr && static_cast<DWORD>(frame) < body.GetFrames().Count())
    m_parts[kBackSlot].LinkFrames(&body, frame);
  return TRUE;
}

// The head position is the translation row of the head frame's world matrix; it fails without a
// skeleton or when the head frame is absent.
BOOL CQSCharacterModel::GetHeadPosition(D3DXVECTOR4* out) const {
  if (out == nullptr || GetModelData() == nullptr || GetFrames().Count() <= static_cast<DWORD>(kHeadFrame))
    return FALSE;
  const D3DXMATRIX& m = GetFrames().frames[kHeadFrame].world;
  *out = D3DXVECTOR4(m.m[3][0], m.m[3][1], m.m[3][2], 1.0f);
  return TRUE;
}

void CQSCharacterModel::SetDyeColor(int pair, DWORD rgb) {
  if (pair < 0 || pair > 1) return;
  // The low byte is the first component, so 0xFF8000 gives (0, 0.502, 1, 1). Only pairs 0 and 1
  // can be set here, with both entries given the same colour.
  const D3DXVECTOR4 c((rgb & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, ((rgb >> 16) & 0xFF) / 255.0f, 1.0f);
  m_dye[pair][0] = m_dye[pair][1] = c;
}

void CQSCharacterModel::SetDyeColorPair(int pair, const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
  if (pair < 0 || pair >= kDyePairCount) return;
  m_dye[pair][0] = a;
  m_dye[pair][1] = b;
}

void CQSCharacterModel::ApplyDyeEntries(const CCharacterPartData* record) {
  if (record == nullptr) return;
  // The low four flag bits count the entries, capped at five. Entry i names its pair in byte 10+i
  // and its colours at 16 + 8*i, with bytes 0-2 and 4-6 of that entry as the two colours. Entry 1
  // thus reads byte 11 and bytes 24 to 30.
  const int count = std::min<int>(record->GetFlags() & 0xF, kMaxDyeEntries);
  for (int i = 0; i < count; ++i) {
    const int pair = record->bytes[10 + i];
    if (pair >= kDyePairCount) continue;
    const BYTE* e = record->bytes + 16 + 8 * i;
    SetDyeColorPair(pair, D3DXVECTOR4(e[0] / 255.0f, e[1] / 255.0f, e[2] / 255.0f, 1.0f),
                    D3DXVECTOR4(e[4] / 255.0f, e[5] / 255.0f, e[6] / 255.0f, 1.0f));
  }
}

BOOL CQSCharacterModel::HasPendingRequest() const {
  for (int i = 0; i < kSlotCount; ++i)
    if (m_partModelRequests[i].IsPending() || m_partTextureRequests[i].IsPending() || m_clothRequests[i].IsRunning())
      return TRUE;
  return FALSE;
}

// A missing or non-matching resource, or the model already shown, leaves the slot alone; a new
// shape is relinked to this skeleton.
void CQSCharacterModel::SetSlotModel(int slot, C3DResource* model) {
  if (model == nullptr) return;
  auto* data = static_cast<CDXModelDataXVM2*>(model->CastTo(CDXModelDataXVM2::ms_typeID));
  if (data == nullptr || m_parts[slot].GetModelData() == data) return;
  m_parts[slot].SetModelData(data);
  m_parts[slot].LinkFrames(this, -1);
}

void CQSCharacterModel::UseMotionHand() {
  // The second hand shape is used while the controller's hand track has a motion.
  SetSlotModel(kHandSlot, m_handModels[1]);
}

void CQSCharacterModel::UseDefaultHand() {
  // The third shape holds an item, and is also the even kinds' shape for
  // motion 2.
  const bool holding = (m_parts[kItemSlot].GetModelData() != nullptr && m_handModels[2] != nullptr) ||
                       (m_controller.GetMotionId() == 2 && m_kind >= 0 && (m_kind & 1) == 0);
  SetSlotModel(kHandSlot, holding ? m_handModels[2] : m_handModels[0]);
}

// A zero box is used without a skeleton. The first part with extent replaces the skeleton's box,
// and later parts only widen it.
void CQSCharacterModel::ComputeBoundingBox() {
  if (GetModelData())
    GetModelData()->GetBoundingBox(&m_boundsMin, &m_boundsMax);
  else
    m_boundsMin = m_boundsMax = D3DXVECTOR4(0, 0, 0, 1);
  bool first = true;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    CQSCharacterPartModel& part = m_parts[slot];
    if (part.GetModelData() == nullptr) continue;
    if (slot < kItemSlot) part.LinkFrames(this, -1);
    D3DXVECTOR4 lo, hi;
    part.GetBoundingBox(&lo, &hi);
    // A part whose extent is below 1e-6 on all three axes adds nothing.
    if (hi.x - lo.x < 1e-6f && hi.y - lo.y < 1e-6f && hi.z - lo.z < 1e-6f) continue;
    if (first) {
      m_boundsMin = lo;
      m_boundsMax = hi;
      first = false;
      continue;
    }
    m_boundsMin =
        D3DXVECTOR4(std::min(m_boundsMin.x, lo.x), std::min(m_boundsMin.y, lo.y), std::min(m_boundsMin.z, lo.z), 1.0f);
    m_boundsMax =
        D3DXVECTOR4(std::max(m_boundsMax.x, hi.x), std::max(m_boundsMax.y, hi.y), std::max(m_boundsMax.z, hi.z), 1.0f);
  }
}

// Returns the box cached by the last ComputeBoundingBox, which runs when a loading model becomes
// ready.
void CQSCharacterModel::GetBoundingBox(D3DXVECTOR4* min, D3DXVECTOR4* max) {
  *min = m_boundsMin;
  *max = m_boundsMax;
}

void CQSCharacterModel::Update(float dt) {
  // While loading, the model stays frozen until all requests end. Then, once, it computes the
  // bounds, sets the land shade from the ground light and picks the hand shape.
  if (m_notReady) {
    if (HasPendingRequest()) return;
    m_notReady = FALSE;
    ComputeBoundingBox();
    if (m_landFlag) m_shade = IsGroundLit() ? 1.0f : 0.0f;
    if (m_controller.GetHandTrack().motion != nullptr)
      UseMotionHand();
    else
      UseDefaultHand();
  }
  CModelObject::Update(dt);
  for (auto& part : m_parts) part.GetFrames().Update();
  // Cloth runs only while the model is in draw range and not simplified, with its step capped at
  // kMaxClothStep.
  if (m_inDrawRange && !m_simplified && m_cloth) m_cloth->Update(std::min(dt, kMaxClothStep));
  StepFadeAndShade(dt);
}

std::vector<DWORD> CQSCharacterModel::CostumeMotionIds(int kind, int count, const int* slots) const {
  static constexpr int kDefaultSlots[] = {0, 1, 2, 6, 7, 8, 9, 10, 11, 12, 13};
  // No count or no slot list means the default motion slots.
  if (count <= 0 || slots == nullptr) {
    slots = kDefaultSlots;
    count = static_cast<int>(std::size(kDefaultSlots));
  }
  std::vector<DWORD> ids;
  for (int i = 0; i < count; ++i)
    for (int variant = 0; variant < kMotionVariants; ++variant) {
      const int number = GetCharaMotionId(kind, slots[i], variant);
      // Negative numbers and numbers with the high bit set are skipped, so only real motions are
      // listed.
      if (number >= 0 && (number & 0x8000) == 0) ids.push_back(kCharaMotionBase + static_cast<DWORD>(number));
    }
  // The expression sets, when the kind wears a face.
  const CCharacterPartData* face = GetCharacterPartData(kFaceSlot, 0);
  const CCharaModelIndex* models = ModelIndex();
  const BYTE* variant = face && models ? models->GetVariant(kind, kFaceSlot, face->GetModelId(1)) : nullptr;
  // The sub-motions are added only when part 0 of the face category has a second-shape variant for
  // this kind.
  if (variant != nullptr && Word(variant, 0) != kNone)
    for (int i = 0; i < kSubMotionsPerKind; ++i) {
      const int number = GetCharaSubMotionId(kind, i);
      if (number >= 0 && (number & 0x8000) == 0) ids.push_back(kSubMotionBase + static_cast<DWORD>(number));
    }
  return ids;
}

void CQSCharacterModel::PreloadNpcCostumeResources(int kind, int count, const int* slots) {
  if (m_resources == nullptr) return;
  for (DWORD id : CostumeMotionIds(kind, count, slots))
    if (C3DResource* motion = m_resources->GetResource(kResourceMotionData, id)) m_preloaded.emplace(id, motion);
}

void CQSCharacterModel::ReleaseNpcCostumeResources(int kind, int count, const int* slots) {
  // Only what the preload kept is given back: an id it could not load is
  // not released from whoever else holds it.
  for (DWORD id : CostumeMotionIds(kind, count, slots)) {
    const auto it = m_preloaded.find(id);
    if (it == m_preloaded.end()) continue;
    it->second->Release();
    m_preloaded.erase(it);
  }
}

const SGroundInfo& CQSCharacterModel::Ground() {
  const D3DXMATRIX& world = GetWorldMatrix();
  const float x = world.m[3][0], z = world.m[3][2];
  // The scene is queried only when the model moved in x or z. The cached info keeps the queried
  // coordinates, and it stays unchanged when there is no scene.
  if (x != m_ground.x || z != m_ground.z) {
    if (IGameMainScene* scene = GetGameMainScene()) {
      SGroundInfo info;
      info.x = x;
      info.z = z;
      scene->QueryLandTerrain(x, z, &info);
      m_ground = info;
      m_ground.x = x;
      m_ground.z = z;
    }
  }
  return m_ground;
}

float CQSCharacterModel::GetGroundHeight() {
  return Ground().height;
}

D3DXVECTOR4 CQSCharacterModel::GetGroundNormal() {
  return Ground().normal;
}

int CQSCharacterModel::GetGroundKind() {
  return Ground().attribute;
}

BOOL CQSCharacterModel::IsGroundLit() {
  // Ground blends above 0.7 count as lit; Update uses this to pick the land shade.
  return Ground().blend > 0.7f;
}

void CQSCharacterModel::UpdateEffects(float dt) {
  // Effects wait until the model's parts are ready; the state rules are applied only while a
  // character is attached.
  if (m_notReady) return;
  if (const CQSCharacter* character = m_controller.GetCharacter()) m_stateEffects->ApplyRules(*character);
  m_stateEffects->Update(dt);
  m_shotEffects->Update(dt);
}

void CQSCharacterModel::StartShotEffect(int id) {
  // Shot effects start only while the model is in draw range; outside it the request is dropped.
  if (m_inDrawRange) m_shotEffects->Start(id, -1);
}

void CQSCharacterModel::StopStateEffectSounds() {
  m_stateEffects->StopSounds();
}

void CQSCharacterModel::SetActionMotionEvents(int action) {
  m_motionEvents->SetActionEvents(action);
}

void CQSCharacterModel::SetKindMotionEvents(int kind) {
  m_motionEvents->SetKindEvents(kind);
}

void CQSCharacterModel::ClearMotionEvents() {
  m_motionEvents->ClearActionEvents();
}
