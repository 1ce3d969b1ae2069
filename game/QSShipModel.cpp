/*
 * Builds a ship model from a hull, a rig, a simplified rig, sails and flags. The hull texture is
 * composed from two images and the sail texture from three images plus a shared set. Set-up calls
 * fill slots of m_modelRequest and m_sailRequest. Results are taken in by OnShipResourceArrived
 * and OnSailImageArrived, which the set-up code also calls with null to clear a slot. Each frame
 * CQSShipModelController moves the ship on the waves or after its owner, then updates frames,
 * parts and effects. The render passes apply table hull colours, flash lights and clockwise
 * culling for the rig.
 */
#include "game/QSShipModel.h"

#include <algorithm>
#include <cstdlib>

#include "app/QSOnlineApp.h"
#include "app/SoundService.h"
#include "core/ResourceManager.h"
#include "core/ResourceTable.h"
#include "game/GameMainScene.h"
#include "game/QSCharacter.h"
#include "game/ShipDataTable.h"
#include "game/ShipEffectPosition.h"
#include "game/ShipRig.h"
#include "render/3DObjectRenderer.h"
#include "render/DX3DDevice.h"
#include "render/DXTexture.h"
#include "render/DXTextureCreator.h"
#include "sky/WeatherState.h"

CTypeID CQSShipModel::ms_typeID;

namespace {

template <class T>
T* CastResource(C3DResource* resource) {
  // Null-safe cast; it leaves reference counts as they are.
  return resource ? static_cast<T*>(resource->CastTo(T::ms_typeID)) : nullptr;
}

// Replaces a kept reference by a new one (null clears).
template <class T>
void Keep(T*& slot, T* resource) {
  if (slot == resource) return;
  // The slot takes its own reference; the caller keeps and releases the one it had.
  if (resource) resource->AddRef();
  C3DResource::Release(slot);
  slot = resource;
}

// The first image of an arrived texture, or null.
SImageEntry* FirstImage(C3DResource* resource) {
  // Null when the resource is null or not a texture.
  CDXTexture* texture = CDXTexture::From(resource);
  return texture ? texture->GetImage(0) : nullptr;
}

bool Valid(WORD id) {
  return !SShipRecord::IsNone(id);
}

}  // namespace

// ---- controller -----------------------------------------------------------

void CQSShipModelController::Detach(CModelObject*) {
  // The owner's pointer is cleared only while it still points at this controller's ship, so a ship
  // the owner has since replaced is left alone.
  if (m_owner && m_owner->GetShipModel() == m_ship) m_owner->ClearShipModelPointer();
  m_owner = nullptr;
}

void CQSShipModelController::Update(CModelObject*, float dt) {
  CQSShipModel& ship = *m_ship;
  // Full posing needs the ship in draw range with hull data. Otherwise the ship only advances its
  // motion and follows the owner.
  const bool inRange = ship.IsInDrawRange() && ship.GetModelData();
  bool far = false;
  if (m_owner) {
    CShipWaveMotion& wave = ship.GetWaveMotion();
    // The rate depends on the owner's condition 102.
    const float rate = wave.GetMotionRate(dt, m_owner->HasCondition(102));
    const D3DXVECTOR4& position = m_owner->GetPositionVector();
    const D3DXVECTOR4& heading = m_owner->GetDirection();
    // Decided from the matrix before this frame moves it. A far ship has its wave velocity zeroed
    // and its wakes restarted after the frames are updated.
    far = CShipWaveMotion::IsFar(position, ship.GetWorldMatrix());
    if (inRange) {
      UpdateModel(&ship, rate);
      if (m_scene) {
        SShipWaveInput input;
        input.ownerPosition = position;
        input.ownerHeading = heading;
        input.sinking = m_owner->GetSinkingState() == 1;
        input.troubled = (m_owner->GetTroubleWord() & 0x40) != 0;
        input.mastTop = ship.GetMastTopHeight();
        // Step writes the new pose into this copy, which is then applied.
        D3DXMATRIX world = ship.GetWorldMatrix();
        IGameMainScene* scene = m_scene;
        wave.Step(
            input, [scene](const D3DXVECTOR4& p) { return scene->GetSeaHeight(p); }, dt, world);
        ship.SetWorldMatrix(world);
        // A paused frame (dt 0) leaves the splash strength as it was.
        if (dt > 0) ship.GetEffects().SetSplashStrength(wave.GetSplashStrength());
        if (m_owner->IsPlayer()) {
          // Only the player's own ship ticks wave sounds. The second argument is a random 0 or 1.
          const int sound = wave.TickWaveSound(dt, std::rand() & 1);
          if (sound >= 0)
            if (ISoundService* service = GetSoundService()) service->PlaySeAtOrigin(sound);
        }
      }
    } else {
      // Out of range the motion only advances. SetInDrawRange poses the ship when it comes back.
      Advance(rate);
      D3DXMATRIX world = ship.GetWorldMatrix();
      CShipWaveMotion::Follow(position, heading, world);
      ship.SetWorldMatrix(world);
    }
  }
  ship.GetFrames().UpdateWithRoot(ship.GetWorldMatrix());
  if (far) {
    ship.GetWaveMotion().ZeroVelocity();
    ship.GetEffects().RestartWakes();
  }
  ship.UpdateParts(dt);
  ship.UpdateEffects(dt);
}

// ---- construction ---------------------------------------------------------

CQSShipModel::CQSShipModel() {
  // The controller is a member and drives this model for its whole life; the destructor detaches
  // it last.
  SetController(&m_controller);
  CQSOnlineApp* app = GetOnlineApp();
  SetSources(app ? &app->GetResourceManager() : nullptr, &GetShipDataTable());
  // Flash lights start black and are only lit by StartFlash.
  for (CPointLight& light : m_flash) {
    light.SetColor({0, 0, 0, 1});
    light.SetRange(kFlashRange);
    // 1 / (a0 + a2 d^2) falls to a quarter at the range.
    light.SetAttenuation(1.0f, 0.0f, 3.0f / (kFlashRange * kFlashRange));
  }
}

CQSShipModel::~CQSShipModel() {
  // Effects and children let go before the textures and resources they use are released.
  m_effects.Detach();
  for (int i = 0; i < m_sailCount; ++i) m_sails[i].Clear();
  for (int i = 0; i < m_flagCount; ++i) m_flags[i].Clear();
  m_simplifiedModel.SetTexture(nullptr, 0);
  C3DResource::Release(m_waterMask);
  C3DResource::Release(m_hullImage[0]);
  C3DResource::Release(m_hullImage[1]);
  for (C3DResource* image : m_sailImage) C3DResource::Release(image);
  C3DResource::Release(m_sailTextureSet);
  // The model stops using the hull texture before its kept reference is released.
  SetTexture(nullptr, 0);
  C3DResource::Release(m_hullTexture);
  C3DResource::Release(m_sailTexture);
  C3DResource::Release(m_effectPositions);
  SetController(nullptr);
}

void CQSShipModel::SetSources(CResourceManager* resources, const CShipDataTable* table) {
  m_resources = resources;
  m_table = table;
  // Every sail and flag slot gets the sources, used or not.
  for (CQSSailModel& sail : m_sails) sail.SetResources(resources);
  for (CQSShipFlagModel& flag : m_flags) flag.SetResources(resources);
}

C3DResource* CQSShipModel::FetchNow(int type, DWORD id) const {
  // Fetches at once rather than through a request. Callers release what it returns.
  return m_resources ? m_resources->GetResource(type, id) : nullptr;
}

const SShipRecord* CQSShipModel::GetShipRecord() const {
  // Kind 0 means no ship, so no record is looked up.
  return m_kind != 0 && m_table ? m_table->GetShipRecord(m_kind) : nullptr;
}

BOOL CQSShipModel::IsFoamShip() const {
  const SShipItem* item = m_kind != 0 && m_table ? m_table->FindItem(m_kind) : nullptr;
  // Item types 1 and 2 count as foam ships.
  return item && (item->type == 1 || item->type == 2);
}

float CQSShipModel::GetMastTopHeight() const {
  return ::GetMastTopHeight(m_effectPositions);
}

D3DXVECTOR4 CQSShipModel::GetDeckPoint() {
  D3DXVECTOR4 min, max;
  GetBoundingBox(&min, &max);
  // The top of the bounding box on the model's vertical axis.
  return D3DXVECTOR4(0, max.y, 0, 1);
}

int CQSShipModel::GetMastState(int mast) const {
  SMastInputs in;
  in.kind = m_kind;
  in.sailMask = m_sailMask;
  // Without an owner only the kind and sail mask feed the mast state.
  if (const CQSCharacter* owner = GetOwner()) {
    in.hasOwner = true;
    in.effectiveSailLevel = owner->GetEffectiveSailLevel();
    in.mastMask = owner->GetMastMask();
    in.seaMovementMode = owner->GetSeaMoveMode();
    in.sinking = owner->GetSinkingState();
  }
  return ::GetMastState(in, mast);
}

// ---- set-up ---------------------------------------------------------------

void CQSShipModel::SetShip(int kind, int hullColour, int rigIndex) {
  const bool changed = kind != m_kind;
  if (changed) {
    const SShipRecord* record = m_table ? m_table->GetShipRecord(kind) : nullptr;
    // An unknown kind, or one without a hull model, resets to kind 0. It clears the hull, first
    // hull image, rig, water mask and effect positions, but keeps the colour and rig numbers.
    if (!record || !Valid(record->Get(SShipRecord::kHullModel))) {
      m_kind = 0;
      for (int slot : {kShipSlotHull, kShipSlotHullImage0, kShipSlotRig, kShipSlotWaterMask, kShipSlotEffectPositions})
        OnShipResourceArrived(slot, nullptr);
      m_hullColour = hullColour;
      m_rigIndex = rigIndex;
    } else {
      m_kind = kind;
      m_modelRequest.SetSlot(kShipSlotHull, kShipModelIdBase + record->Get(SShipRecord::kHullModel));
      const WORD mask = record->Get(SShipRecord::kWaterMaskModel);
      // A record without a water mask or effect positions clears that slot at once rather than
      // leaving the old one.
      if (Valid(mask))
        m_modelRequest.SetSlot(kShipSlotWaterMask, kShipModelIdBase + mask);
      else
        OnShipResourceArrived(kShipSlotWaterMask, nullptr);
      const WORD positions = record->Get(SShipRecord::kEffectPositions);
      if (Valid(positions))
        m_modelRequest.SetSlot(kShipSlotEffectPositions, kShipEffectPositionIdBase + positions);
      else
        OnShipResourceArrived(kShipSlotEffectPositions, nullptr);
      const WORD emblem = record->Get(SShipRecord::kEmblemTexture);
      if (Valid(emblem)) {
        const int e = emblem;
        // Requests only a change. With 5 shown and none pending, 5 is skipped and 7 is requested.
        // While 7 is pending, 7 again is skipped, but 5 is requested anew.
        if ((e != m_shownEmblem && m_pendingEmblem < 0) || (m_pendingEmblem >= 0 && e != m_pendingEmblem)) {
          m_pendingEmblem = e;
          m_modelRequest.SetSlot(kShipSlotHullImage1, kShipTextureIdBase + emblem);
        }
      } else if (m_shownEmblem >= 0 || m_pendingEmblem >= 0) {
        m_pendingEmblem = -1;
        OnShipResourceArrived(kShipSlotHullImage1, nullptr);
      }
      m_modelRequest.Start(m_resources);
    }
  }
  // A new kind forces colour and rig to be resolved again against its record.
  if (m_kind != 0) {
    SetHullColour(hullColour, changed);
    SetRig(rigIndex, changed);
  }
}

void CQSShipModel::SetHullColour(int number, BOOL force) {
  // Unless forced, a call is skipped when the number equals the pending one and is nonzero or
  // already shown. Arrival resets the pending number to 0.
  if (!force && number == m_pendingHullColour && (number == m_hullColour || m_pendingHullColour != 0)) return;
  m_pendingHullColour = number;
  const SShipColourRecord* colours = m_table ? m_table->GetColourRecord(number) : nullptr;
  // The texture comes from the ship record and the colour record's selector. A missing colour
  // record clears the first hull image.
  const WORD id = colours ? GetHullTextureId(GetShipRecord(), colours->selector) : 0xFFFF;
  if (Valid(id)) {
    m_modelRequest.SetSlot(kShipSlotHullImage0, kShipTextureIdBase + id);
    m_modelRequest.Start(m_resources);
  } else {
    OnShipResourceArrived(kShipSlotHullImage0, nullptr);
  }
}

void CQSShipModel::SetRig(int index, BOOL force) {
  if (!force && index == m_rigIndex) return;
  m_rigIndex = index;
  // An id that is not valid clears the rig, and AssembleRig then empties the sails and flags.
  const WORD id = GetRigModelId(GetShipRecord(), index);
  if (Valid(id)) {
    m_modelRequest.SetSlot(kShipSlotRig, kShipModelIdBase + id);
    m_modelRequest.Start(m_resources);
  } else {
    OnShipResourceArrived(kShipSlotRig, nullptr);
  }
}

void CQSShipModel::SetSailColour(int index, int value) {
  if (index != m_sailColour) {
    m_sailColour = index;
    const WORD id = m_table ? m_table->GetSailColourTexture(index) : 0xFFFF;
    if (Valid(id)) {
      m_sailRequest.SetSlot(0, kShipTextureIdBase + id);
      m_sailRequest.Start(m_resources);
    } else {
      ClearSailImage(0);
    }
  }
  // The value is always stored. WriteImageParameters puts it on sail image 0 at draw time.
  m_sailImageValue = value;
}

void CQSShipModel::SetEmblem(int code, int value) {
  if (code < 0) code = 0;
  if (code != m_emblem) {
    m_emblem = code;
    // Codes are offset by 1100000, so 1100003 looks up emblem 3. Codes from 1 to 1100000 give an
    // index below 1 and clear image 1.
    const long long index = code == 0 ? 0 : static_cast<long long>(code) - 1100000;
    const WORD id = m_table && index >= 1 && index < 0x7FFFFFFF ? m_table->GetEmblemTexture(static_cast<int>(index))
                                                                : static_cast<WORD>(0xFFFF);
    if (Valid(id)) {
      m_sailRequest.SetSlot(1, kShipTextureIdBase + id);
      m_sailRequest.Start(m_resources);
    } else {
      ClearSailImage(1);
    }
  }
  m_emblemImageValue = value;
}

void CQSShipModel::SetThirdSail(int index) {
  if (index == m_thirdSail) return;
  m_thirdSail = index;
  const WORD id = m_table ? m_table->GetThirdSailTexture(index) : 0xFFFF;
  if (Valid(id)) {
    m_sailRequest.SetSlot(2, kShipTextureIdBase + id);
    m_sailRequest.Start(m_resources);
  } else {
    ClearSailImage(2);
  }
}

void CQSShipModel::SetSailState(int mode) {
  const SShipRecord* record = GetShipRecord();
  // Mode 3 uses its own hull motion and starts it at 1.0 instead of 0.0.
  const WORD id = record ? record->Get(mode == 3 ? SShipRecord::kHullMotionMode3 : SShipRecord::kHullMotion) : 0xFFFF;
  if (!Valid(id)) {
    // Stops only if a motion was playing, and marks none.
    if (m_hullMotion >= 0) m_controller.Play(nullptr, 0, 0, 0);
    m_hullMotion = -1;
    return;
  }
  // The same motion keeps playing rather than restarting.
  if (id == m_hullMotion) return;
  m_hullMotion = id;
  C3DResource* resource = FetchNow(kResourceMotionData, kShipMotionIdBase + id);
  CMotionData* motion = CastResource<CMotionData>(resource);
  m_controller.Play(motion, 1, 0.0f, mode == 3 ? 1.0f : 0.0f);
  // Releases only this call's fetch reference.
  C3DResource::Release(resource);
}

void CQSShipModel::SetInDrawRange(BOOL inRange) {
  // Entering range poses the model and frames at once, since out of range the controller only
  // advanced time.
  if (!m_inDrawRange && inRange) {
    m_controller.UpdateModel(this, 0.0f);
    m_frames.UpdateWithRoot(GetWorldMatrix());
  }
  m_inDrawRange = inRange ? 1 : 0;
}

void CQSShipModel::SetSimplified(BOOL simplified) {
  // The simplified model is requested on the first switch to simplified and stays loaded after.
  if (simplified && !m_simplified && !m_simplifiedModel.GetModelData()) {
    const WORD id = GetSimplifiedModelId(GetShipRecord(), m_rigIndex);
    if (Valid(id)) {
      m_modelRequest.SetSlot(kShipSlotSimplified, kShipModelIdBase + id);
      m_modelRequest.Start(m_resources);
    }
  }
  m_simplified = simplified ? 1 : 0;
}

// ---- arrivals -------------------------------------------------------------

void CQSShipModel::LinkChildren() {
  // Also without hull data: the children then let go of the old frames.
  m_rig.LinkFrames(this, 0);
  m_simplifiedModel.LinkFrames(this, 0);
}

void CQSShipModel::OnShipResourceArrived(int slot, C3DResource* resource) {
  // A null arrival also drops the slot from the model request.
  if (!resource) m_modelRequest.ClearSlot(slot);
  switch (slot) {
    case kShipSlotHull: {
      CDXModelDataXVM2* data = CastResource<CDXModelDataXVM2>(resource);
      SetModelData(data);
      // A new hull restarts the hull motion for the owner's current sea-move mode.
      if (data && GetOwner()) SetSailState(GetOwner()->GetSeaMoveMode());
      D3DXVECTOR4 min, max;
      GetBoundingBox(&min, &max);
      // The wave motion takes the hull's box; with no hull data it takes whatever box the model
      // now reports.
      m_wave.SetHullBox(D3DXVECTOR3(min.x, min.y, min.z), D3DXVECTOR3(max.x, max.y, max.z));
      LinkChildren();
      break;
    }
    case kShipSlotWaterMask:
      // Kept only when it is model data; anything else clears the mask.
      Keep(m_waterMask, CastResource<CDXModelDataXVM2>(resource) ? resource : nullptr);
      break;
    case kShipSlotRig:
      m_rig.SetModelData(CastResource<CDXModelDataXVM2>(resource));
      LinkChildren();
      // The rig's frame names decide which sails and flags are placed.
      AssembleRig();
      break;
    case kShipSlotSimplified:
      m_simplifiedModel.SetModelData(CastResource<CDXModelDataXVM2>(resource));
      LinkChildren();
      // The simplified rig takes the sail texture if it already exists.
      if (m_sailTexture) m_simplifiedModel.SetTexture(m_sailTexture, 0);
      break;
    case kShipSlotHullImage0:
    case kShipSlotHullImage1: {
      const int image = slot == kShipSlotHullImage0 ? 0 : 1;
      C3DResource* kept = resource;
      if (image == 0) {
        // The first image commits the pending colour and marks none pending.
        m_hullColour = m_pendingHullColour;
        m_pendingHullColour = 0;
      } else {
        // A late emblem with nothing pending any more is dropped and the shown emblem cleared.
        if (m_pendingEmblem >= 0)
          m_shownEmblem = m_pendingEmblem;
        else
          kept = nullptr;  // nothing asked for it any more
        m_pendingEmblem = -1;
        if (!kept) m_shownEmblem = -1;
      }
      Keep(m_hullImage[image], kept);
      // The texture is created only when there is an image to set or it already exists, so
      // clearing before any arrival makes no empty texture.
      if (CDXTexture* texture = (kept || m_hullTexture) ? EnsureHullTexture() : nullptr)
        texture->SetImage(nullptr, static_cast<DWORD>(image), FirstImage(kept));
      break;
    }
    case kShipSlotEffectPositions: {
      CShipEffectPosition* positions = CastResource<CShipEffectPosition>(resource);
      Keep(m_effectPositions, positions);
      // Everything placed by the old positions is rebuilt with the new ones.
      m_effects.DealAllFiringOrders();
      m_effects.StopAll();
      break;
    }
    default:
      break;
  }
}

void CQSShipModel::OnSailImageArrived(int image, C3DResource* resource) {
  // Only sail images 0 to 2 exist.
  if (image < 0 || image > 2) return;
  if (!resource) m_sailRequest.ClearSlot(image);
  const bool hadImage = m_sailImage[image] != nullptr;
  Keep(m_sailImage[image], resource);
  // A cleared image leaves the composed texture's image as it was.
  if (resource)
    if (CDXTexture* texture = EnsureSailTexture())
      texture->SetImage(nullptr, static_cast<DWORD>(image), FirstImage(resource));
  // Image 1 appearing or going away rebuilds the rig; replacing one image with another does not.
  if (image == 1 && (!hadImage || !resource)) AssembleRig();
}

CDXTexture* CQSShipModel::EnsureHullTexture() {
  // Created once and kept until the destructor. The texture table's creator is used when one is
  // present.
  if (m_hullTexture) return m_hullTexture;
  CResourceTable* table = m_resources ? m_resources->GetTable(kResourceTexture) : nullptr;
  auto* creator = table ? dynamic_cast<CDXTextureCreator*>(table->GetCreator()) : nullptr;
  m_hullTexture = creator ? creator->NewTexture(2) : nullptr;
  if (!m_hullTexture) m_hullTexture = new CDXTexture(2);
  SetTexture(m_hullTexture, 0);
  return m_hullTexture;
}

CDXTexture* CQSShipModel::EnsureSailTexture() {
  if (m_sailTexture) return m_sailTexture;
  // The shared set is fetched once and kept.
  if (!m_sailTextureSet && m_table && Valid(m_table->GetSailTextureSet()))
    m_sailTextureSet = FetchNow(kResourceTexture, kShipTextureIdBase + m_table->GetSailTextureSet());
  CDXTexture* set = CDXTexture::From(m_sailTextureSet);
  const DWORD shared = set ? set->GetImageCount() : 0;
  CResourceTable* table = m_resources ? m_resources->GetTable(kResourceTexture) : nullptr;
  auto* creator = table ? dynamic_cast<CDXTextureCreator*>(table->GetCreator()) : nullptr;
  m_sailTexture = creator ? creator->NewTexture(3 + shared) : nullptr;
  if (!m_sailTexture) m_sailTexture = new CDXTexture(3 + shared);
  // The shared images follow the three own images. A set of 4 gives a texture of 7 with shared
  // images at 3 to 6.
  for (DWORD i = 0; i < shared; ++i) m_sailTexture->SetImage(nullptr, 3 + i, set->GetImage(i));
  if (m_simplifiedModel.GetModelData()) m_simplifiedModel.SetTexture(m_sailTexture, 0);
  return m_sailTexture;
}

void CQSShipModel::AssembleRig() {
  // The old counts let the slots that are no longer used be cleared at the end.
  const int oldSails = m_sailCount, oldFlags = m_flagCount;
  m_sailCount = m_flagCount = 0;
  CDXModelDataXVM2* rig = m_rig.GetModelData();
  if (rig && m_table) {
    // Each rig frame's name and its parent's name go to PlanRig. A missing name becomes empty, and
    // frames without a parent keep an empty parent.
    std::vector<SRigNodeName> nodes(rig->GetFrameCount());
    for (DWORD f = 0; f < rig->GetFrameCount(); ++f) {
      const char* name = rig->GetFrameName(f);
      nodes[f].name = name ? name : "";
      const WORD parent = rig->GetFrameParent(f);
      if (parent != 0xFFFF) {
        const char* parentName = rig->GetFrameName(parent);
        nodes[f].parent = parentName ? parentName : "";
      }
    }
    // 0xFFFF counts as no emblem.
    const DWORD emblem = static_cast<DWORD>(m_emblem == 0xFFFF ? 0 : m_emblem);
    const SRigPlan plan = PlanRig(nodes, *m_table, emblem, GetOwner() != nullptr);
    // The sail texture is made only when something will be placed.
    CDXTexture* texture = plan.sails.empty() && plan.flags.empty() ? m_sailTexture : EnsureSailTexture();
    for (const SSailPlacement& placement : plan.sails) {
      CQSSailModel& sail = m_sails[m_sailCount++];
      sail.SetMastIndex(placement.mast);
      sail.SetSailData(m_table->FindSailData(placement.number), placement.alternate, GetMastState(placement.mast));
      sail.LinkFrames(&m_rig, placement.node);
      sail.SetTexture(texture, 0);
    }
    for (const SFlagPlacement& placement : plan.flags) {
      const SShipFlagRecord* record = m_table->GetFlagRecord(placement.record);
      // Flags without a record or valid model take no slot.
      if (!record || !Valid(record->model)) continue;
      C3DResource* resource = FetchNow(kResourceModelData, kShipModelIdBase + record->model);
      CDXModelDataXVM2* model = CastResource<CDXModelDataXVM2>(resource);
      if (model) {
        CQSShipFlagModel& flag = m_flags[m_flagCount++];
        flag.Setup(record, model);
        flag.LinkFrames(&m_rig, placement.node);
        flag.SetTexture(texture, 0);
      }
      // Drops the fetch reference after Setup.
      C3DResource::Release(resource);
    }
  }
  // Clears only the slots that were used before and are not used now.
  for (int i = m_sailCount; i < std::max(oldSails, m_sailCount); ++i) m_sails[i].Clear();
  for (int i = m_flagCount; i < std::max(oldFlags, m_flagCount); ++i) m_flags[i].Clear();
}

// ---- per frame ------------------------------------------------------------

void CQSShipModel::Update(float dt) {
  CModelObject::Update(dt);
}

void CQSShipModel::UpdateParts(float dt) {
  if (m_simplifiedModel.GetModelData()) m_simplifiedModel.GetFrames().Update();
  if (m_rig.GetModelData()) m_rig.GetFrames().Update();
  CQSCharacter* owner = GetOwner();
  // Without an owner the sails go straight to their mast state (second argument 0.0f) and flags
  // pose from their own matrix, with no wind.
  if (!owner) {
    for (int i = 0; i < m_sailCount; ++i) {
      m_sails[i].GetFrames().Update();
      m_sails[i].SetTargetState(GetMastState(m_sails[i].GetMastIndex()), 0.0f);
    }
    for (int i = 0; i < m_flagCount; ++i) m_flags[i].GetFrames().UpdateWithRoot(m_flags[i].GetWorldMatrix());
    return;
  }
  const D3DXVECTOR4 wind = GetShipSpaceWind(GetWorldMatrix());
  const int windSpeed = GetWindSpeed();
  const float windAngle = GetSailWindAngle(owner->GetEffectiveWindSector());
  // Fill is half the owner's move state.
  const float fill = owner->GetShipMoveState() * 0.5f;
  // The step is capped as in the wave motion.
  dt = std::min(dt, CShipWaveMotion::kMaxStep);
  for (int i = 0; i < m_sailCount; ++i) {
    CQSSailModel& sail = m_sails[i];
    // A sail mid-gybe keeps its current target.
    if (!sail.IsGybing()) sail.SetTargetState(GetMastState(sail.GetMastIndex()), 1.0f);
    sail.UpdateBillow(dt);
    sail.Animate(windAngle, fill, dt);
  }
  for (int i = 0; i < m_flagCount; ++i) m_flags[i].Update(wind, windSpeed, dt, GetWorldMatrix());
}

void CQSShipModel::UpdateEffects(float dt) {
  // Nothing runs until the model is loaded.
  if (!IsLoaded()) return;
  for (CPointLight& light : m_flash) {
    // Each flash fades by dt per second from the red channel, so a full flash goes dark in 1 s.
    const float red = std::max(light.GetColor().r - dt, 0.0f);
    light.SetColor({red, red, red, 1.0f});
  }
  m_effects.Update(dt);
}

int CQSShipModel::GetBurstCount() const {
  const int n = m_effectPositions ? m_effectPositions->GetCount(CShipEffectPosition::kBurstGroup) : 0;
  // Half the burst positions rounded up: 7 gives 4, and none gives 5.
  return n > 0 ? (n + 1) / 2 : 5;
}

void CQSShipModel::StartFlash(const D3DXVECTOR4& modelPoint) {
  D3DXVECTOR4 world;
  D3DXVec4Transform(&world, &modelPoint, &GetWorldMatrix());
  // The lights form a ring, so each new flash reuses the oldest.
  CPointLight& light = m_flash[m_nextFlash];
  light.SetPosition({world.x, world.y, world.z});
  light.SetColor({1, 1, 1, 1});
  m_nextFlash = (m_nextFlash + 1) % kFlashLightCount;
}

BOOL CQSShipModel::CheckVisible(CDX3DDevice* device, float* depth) {
  const BOOL visible = CModelObject::CheckVisible(device, depth);
  // A failed test leaves draw range; becoming visible does not set it here.
  if (!visible) SetInDrawRange(0);
  return visible;
}

// ---- drawing --------------------------------------------------------------

void CQSShipModel::ApplyHullColours() {
  CDXModelDataXVM2* data = GetModelData();
  // Needs more than three colour records, since records 0 to 3 are written.
  if (!data || !GetOwner() || !m_table || data->GetTables().GetColourRecords().size() <= 3) return;
  const SShipOutline& outline = GetOwner()->GetShipOutline();
  const SHullColours c = ResolveHullColours(*m_table, m_hullColour, outline.run[6], outline.run[7]);
  auto first = [data](DWORD m, DWORD colour) {
    const D3DXCOLOR v = ShipColour(colour);
    data->ColourRecordSetAmbient(m, v.r, v.g, v.b, 1);
  };
  auto second = [data](DWORD m, DWORD colour) {
    const D3DXCOLOR v = ShipColour(colour);
    data->ColourRecordSetDiffuse(m, v.r, v.g, v.b, 1);
  };
  first(1, c.material1[0]);
  second(1, c.material1[1]);
  first(2, c.material2[0]);
  second(2, c.material2[1]);
  // Materials 1 and 2 are always set. Materials 0 and 3, the specular power and the sail colours
  // need a resolved colour record.
  if (!c.hasRecord) return;
  first(0, c.material0[0]);
  second(0, c.material0[1]);
  first(3, c.material3[0]);
  second(3, c.material3[1]);
  const D3DXCOLOR third = ShipColour(c.material3[2]);
  data->ColourRecordSetSpecular(3, third.r, third.g, third.b, c.power);
  for (int i = 0; i < m_sailCount; ++i) m_sails[i].SetColours(c.material0[0], c.material0[1]);
}

void CQSShipModel::WriteImageParameters() {
  if (!m_sailTexture) return;
  // The stored values are cut to WORD.
  if (SImageEntry* image = m_sailTexture->GetImage(0)) image->parameter = static_cast<WORD>(m_sailImageValue);
  if (SImageEntry* image = m_sailTexture->GetImage(1)) image->parameter = static_cast<WORD>(m_emblemImageValue);
}

void CQSShipModel::SetFlashLights(CDX3DDevice* device, BOOL on) {
  if (!on) {
    // Turns off exactly the range enabled by the last call with on.
    for (int i = 0; i < m_flashEnabledCount; ++i) device->LightEnable(m_flashEnabledFrom + i, FALSE);
    m_flashEnabledCount = 0;
    return;
  }
  // Only as many lights as the device can use at once.
  const DWORD limit = std::min<DWORD>(device->GetCaps().MaxActiveLights, 8);
  DWORD index = 4;
  const DWORD mask = device->GetLightEnableMask();
  while (index < limit && (mask >> index & 1)) ++index;
  m_flashEnabledFrom = index;
  m_flashEnabledCount = 0;
  for (const CPointLight& light : m_flash) {
    // Dark lights take no slot, and the lit ones fill consecutive slots.
    if (light.GetColor().r <= 0) continue;
    if (index + m_flashEnabledCount >= limit) break;
    const DWORD slot = index + m_flashEnabledCount;
    device->SetLight(slot, &light);
    device->LightEnable(slot, TRUE);
    ++m_flashEnabledCount;
  }
}

template <class FSail, class FFlag>
void CQSShipModel::DrawRig(CDX3DDevice* device, FSail sail, FFlag flag) {
  // The rig draws with clockwise culling, and the previous mode is restored after.
  const DWORD cull = device->GetStateBlock().cullMode;
  device->SetCullMode(D3DCULL_CW);
  // The simplified model replaces the sails only; flags always draw.
  if (m_simplified && m_simplifiedModel.GetModelData())
    sail(m_simplifiedModel);
  else
    for (int i = 0; i < m_sailCount; ++i) sail(m_sails[i]);
  for (int i = 0; i < m_flagCount; ++i) flag(m_flags[i]);
  device->SetCullMode(cull);
}

void CQSShipModel::RenderOpaque(CDX3DDevice* device) {
  if (!device) return;
  ApplyHullColours();
  const BOOL flat = GetOwner() && GetOwner()->IsFlatColourDraw() && !device->IsDrawOverride();
  const DWORD reserved = device->GetReservedStageCount();
  // Flat drawing pushes one stage taking colour and alpha from diffuse, and only while fewer than
  // four stages are reserved. The count is restored after the pass.
  if (flat && reserved < 4) {
    STextureStage& stage = device->GetReservedStage(static_cast<int>(reserved));
    stage.Reset();
    stage.SetColorOp(D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    stage.SetAlphaOp(D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    device->SetReservedStageCount(reserved + 1);
    device->ApplyReservedStages();
  }
  // Flash lights cover both the hull and the rig and are switched off before returning.
  SetFlashLights(device, TRUE);
  CChildModelObject::RenderOpaque(device);
  // Written before the rig draws, so the sail texture images carry this frame's values.
  WriteImageParameters();
  DrawRig(
      device, [device](CChildModelObject& part) { part.RenderOpaque(device); },
      [device](CQSShipFlagModel& part) { part.RenderOpaque(device); });
  SetFlashLights(device, FALSE);
  if (flat && reserved < 4) device->SetReservedStageCount(reserved);
}

void CQSShipModel::RenderTranslucent(CDX3DDevice* device) {
  if (!device) return;
  ApplyHullColours();
  WriteImageParameters();
  const DWORD cull = device->GetStateBlock().cullMode;
  device->SetCullMode(D3DCULL_CW);
  // Sails and flags with translucent parts go through the sorting renderer. Skipped sails in
  // simplified mode have no translucent pass. The hull's translucent parts draw after, with the
  // culling restored.
  CAlphaSailRenderer sorted(device);
  if (!(m_simplified && m_simplifiedModel.GetModelData()))
    for (int i = 0; i < m_sailCount; ++i)
      if (m_sails[i].HasTranslucent()) sorted.Add(&m_sails[i]);
  for (int i = 0; i < m_flagCount; ++i)
    if (m_flags[i].HasTranslucent()) sorted.Add(&m_flags[i]);
  sorted.Render();
  device->SetCullMode(cull);
  CChildModelObject::RenderTranslucent(device);
}

void CQSShipModel::RenderOpaqueNoMaterial(CDX3DDevice* device) {
  if (!device) return;
  CChildModelObject::RenderOpaqueNoMaterial(device);
  DrawRig(
      device, [device](CChildModelObject& part) { part.RenderOpaqueNoMaterial(device); },
      [device](CQSShipFlagModel& part) { part.RenderOpaqueNoMaterial(device); });
}

void CQSShipModel::RenderTranslucentNoMaterial(CDX3DDevice* device) {
  if (!device) return;
  CChildModelObject::RenderTranslucentNoMaterial(device);
  DrawRig(
      device, [device](CChildModelObject& part) { part.RenderTranslucentNoMaterial(device); },
      [device](CQSShipFlagModel& part) { part.RenderTranslucentNoMaterial(device); });
}

void CQSShipModel::RenderWaterMask(CDX3DDevice* device) {
  auto* mask = CastResource<CDXModelDataXVM2>(m_waterMask);
  // The water mask draws only while the sink factor is below 0.05.
  if (!device || !mask || m_wave.GetSinkFactor() >= 0.05f) return;
  // The mask draws over the hull's frames, so it must not have more.
  if (mask->GetFrameCount() > m_frames.Count()) return;
  mask->RenderOpaqueNoMaterial(device, this);
}

// Draws the coloured hull alone, with no rig and no flash lights.
void CQSShipModel::RenderHull(CDX3DDevice* device) {
  if (!device) return;
  ApplyHullColours();
  CChildModelObject::RenderOpaque(device);
}
