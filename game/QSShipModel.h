// CQSShipModel: the 3D ship of a character at sea. A hull model with its
// water mask, a rig model whose named nodes carry up to 25 sails and 5 flags,
// a simplified model for far ships, two composed textures (hull: colour image
// and emblem image; sails: colour, emblem and third images followed by the
// shared sail images) and four flash lights. Its controller moves it on the
// waves after its owner and drives the sails and flags.
#pragma once

#include "app/MainRendererModel.h"
#include "app/TourWorld.h"
#include "core/ModelObjectTable.h"
#include "game/QSSailModel.h"
#include "game/ShipEffects.h"
#include "game/ShipResourceRequest.h"
#include "game/ShipWaveMotion.h"
#include "render/Light.h"
#include "render/ModelObject.h"
#include "render/MotionModelController.h"

class CDXTexture;
class CQSCharacter;
class CQSShipModel;
class CResourceManager;
class CShipDataTable;
class CShipEffectPosition;
class IGameMainScene;
struct SShipRecord;

// The ship's controller: hull motion by speed, the motion on the waves after
// its owner, then the sails, flags and flash lights.
class CQSShipModelController : public CMotionModelController {
 public:
  explicit CQSShipModelController(CQSShipModel* ship) : m_ship(ship) {}

  // Where the sea heights come from (the sea scene) and who the ship follows.
  void SetScene(IGameMainScene* scene) { m_scene = scene; }
  IGameMainScene* GetScene() const { return m_scene; }
  void SetOwner(CQSCharacter* owner) { m_owner = owner; }
  CQSCharacter* GetOwner() const { return m_owner; }

  // The owner forgets its ship model, the controller its owner.
  void Detach(CModelObject* model) override;
  void Update(CModelObject* model, float dt) override;

 private:
  CQSShipModel* m_ship;
  IGameMainScene* m_scene = nullptr;
  CQSCharacter* m_owner = nullptr;
};

class alignas(16) CQSShipModel : public CModelObject,
                                 public IMainRendererModel,
                                 public IShipResourceReceiver,
                                 public ITourShipModel {
 public:
  static constexpr int kFlashLightCount = 4;
  static constexpr float kFlashRange = 3000.0f;

  CQSShipModel();
  ~CQSShipModel() override;
  CQSShipModel(const CQSShipModel&) = delete;
  CQSShipModel& operator=(const CQSShipModel&) = delete;

  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || CModelObject::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }

  // Where the ship loads from and which ship table it reads; by default the
  // application's resource manager and the program's ship table.
  void SetSources(CResourceManager* resources, const CShipDataTable* table);

  // Set-up from the owner's appearance (in this order: sail colour, emblem,
  // third sail, ship).
  void SetShip(int kind, int hullColour, int rigIndex);
  void SetHullColour(int number, BOOL force);
  void SetRig(int index, BOOL force);
  void SetSailColour(int index, int value);
  void SetEmblem(int code, int value);
  void SetThirdSail(int index);
  // The hull motion of a sea movement mode (3: the record's mode-3 motion
  // with a one-second cross-fade).
  void SetSailState(int mode);
  // Without an owner, bits 0..6 strike the sails of masts 0..6.
  void SetSailMask(BYTE mask) { m_sailMask = mask; }

  // IMainRendererModel.
  void SetInDrawRange(BOOL inRange) override;
  void SetSimplified(BOOL simplified) override;

  // IShipResourceReceiver: the arrivals (null clears the part).
  void OnShipResourceArrived(int slot, C3DResource* resource) override;
  void OnSailImageArrived(int image, C3DResource* resource) override;

  // Drawing. The opaque draw applies the hull colours, the flat-colour stage
  // when the owner asks for it, the flash lights, then hull, sails (or the
  // simplified model) and flags; the translucent one draws sails and flags
  // in depth order, then the hull's translucent list.
  void Update(float dt) override;
  BOOL CheckVisible(CDX3DDevice* device, float* depth) override;
  void RenderOpaque(CDX3DDevice* device) override;
  void RenderTranslucent(CDX3DDevice* device) override;
  void RenderOpaqueNoMaterial(CDX3DDevice* device) override;
  void RenderTranslucentNoMaterial(CDX3DDevice* device) override;
  // The water mask, geometry only, while the ship is afloat.
  void RenderWaterMask(CDX3DDevice* device);
  // Hull colours, then the hull's opaque list only (the refraction pass).
  void RenderHull(CDX3DDevice* device);

  // The per-frame update of the rig, sails and flags.
  void UpdateParts(float dt);
  // Flash lights fade by dt (skipped while resources are still loading).
  void UpdateEffects(float dt);
  // Starts a muzzle flash at a model-space point: the next of the four
  // lights.
  void StartFlash(const D3DXVECTOR4& modelPoint);
  // Particle effects: StartEffect dispatches an effect id (aimed burst or
  // shot package); StopAllEffects drops wakes and every package;
  // ReleaseStateEffectSounds stops the state effects' loops;
  // ReleaseWakeEffects destroys the wake instances.
  void StartEffect(int id) { m_effects.StartEffect(id); }
  void StopAllEffects() override { m_effects.StopAll(); }
  void ReleaseStateEffectSounds() { m_effects.ReleaseStateSounds(); }
  void ReleaseWakeEffects() { m_effects.ReleaseWakes(); }
  CShipEffects& GetEffects() { return m_effects; }
  // Cannon fire queued by the tour: a volley from a cannon row, a hit
  // series; the row's firing order is dealt again with each volley.
  void AddShotEffect(int row, int muzzle, int projectile, int count, const D3DXVECTOR4& velocity, int extra) override {
    m_effects.AddShotEffect(row, muzzle, projectile, count, velocity, extra);
  }
  void AddHitEffect(int row, int effectA, int effectB, int water, int hitsA, int hitsB, int misses,
                    int extra) override {
    m_effects.AddHitEffect(row, effectA, effectB, water, hitsA, hitsB, misses, extra);
  }
  void DealFiringOrder(int row) { m_effects.DealFiringOrder(row); }
  // Burst points of the state effects that burst: (n + 1) / 2 of the
  // burst group's n points, 5 without any.
  int GetBurstCount() const;
  // The hull's colours from the applied colour set and the owner's choices.
  void ApplyHullColours();

  // Queries.
  int GetKind() const { return m_kind; }
  const SShipRecord* GetShipRecord() const;
  BOOL IsFoamShip() const;
  BOOL IsFullSailKind() const { return m_kind == 72; }
  int GetMastState(int mast) const;
  float GetMastTopHeight() const;
  D3DXVECTOR4 GetDeckPoint();
  int GetAppliedHullColour() const { return m_hullColour; }
  int GetPendingHullColour() const { return m_pendingHullColour; }
  int GetRigIndex() const { return m_rigIndex; }
  int GetSailColour() const { return m_sailColour; }
  int GetEmblem() const { return m_emblem; }
  int GetThirdSail() const { return m_thirdSail; }
  int GetHullMotion() const { return m_hullMotion; }
  int GetShownEmblemTexture() const { return m_shownEmblem; }
  int GetPendingEmblemTexture() const { return m_pendingEmblem; }
  BOOL IsInDrawRange() const { return m_inDrawRange; }
  BOOL IsSimplified() const { return m_simplified; }
  int GetSailCount() const { return m_sailCount; }
  int GetFlagCount() const { return m_flagCount; }
  CQSSailModel& GetSail(int i) { return m_sails[i]; }
  CQSShipFlagModel& GetFlag(int i) { return m_flags[i]; }
  CModelObject& GetRig() { return m_rig; }
  CModelObject& GetSimplifiedModel() { return m_simplifiedModel; }
  C3DResource* GetWaterMask() const { return m_waterMask; }
  C3DResource* GetHullImage(int i) const { return m_hullImage[i & 1]; }
  C3DResource* GetSailImage(int i) const { return (i >= 0 && i < 3) ? m_sailImage[i] : nullptr; }
  CDXTexture* GetHullTexture() const { return m_hullTexture; }
  CDXTexture* GetSailTexture() const { return m_sailTexture; }
  CShipEffectPosition* GetEffectPositions() const { return m_effectPositions; }
  const CPointLight& GetFlashLight(int i) const { return m_flash[i & 3]; }
  CShipWaveMotion& GetWaveMotion() { return m_wave; }
  CQSShipModelController& GetShipController() { return m_controller; }
  CQSShipModelRequest& GetModelRequest() { return m_modelRequest; }
  CQSSailTextureRequest& GetSailRequest() { return m_sailRequest; }
  // Both requests have delivered everything they asked for.
  BOOL IsLoaded() const { return m_modelRequest.GetOutstanding() == 0 && m_sailRequest.GetOutstanding() == 0; }
  CQSCharacter* GetOwner() const { return m_controller.GetOwner(); }

 private:
  CResourceManager* Resources() const { return m_resources; }
  const CShipDataTable* Table() const { return m_table; }
  C3DResource* FetchNow(int type, DWORD id) const;
  void ClearSailImage(int image) { OnSailImageArrived(image, nullptr); }
  void AssembleRig();
  CDXTexture* EnsureSailTexture();
  CDXTexture* EnsureHullTexture();
  void WriteImageParameters();
  void LinkChildren();
  void SetFlashLights(CDX3DDevice* device, BOOL on);
  // Sails and flags with the ship's clockwise culling; `simplified` draws
  // the simplified model instead of the sails when it is loaded.
  template <class FSail, class FFlag>
  void DrawRig(CDX3DDevice* device, FSail sail, FFlag flag);

  CResourceManager* m_resources = nullptr;
  const CShipDataTable* m_table = nullptr;
  int m_kind = 0;
  int m_hullColour = 0;
  int m_pendingHullColour = 0;
  int m_rigIndex = 0;
  int m_sailColour = 0xFFFF;
  int m_sailImageValue = 0;
  int m_emblem = 0xFFFF;
  int m_thirdSail = 0xFFFF;
  int m_emblemImageValue = 0;
  int m_hullMotion = -1;
  BOOL m_inDrawRange = 1;
  BOOL m_simplified = 0;
  int m_shownEmblem = -1;
  int m_pendingEmblem = -1;
  BYTE m_sailMask = 0;
  int m_sailCount = 0;
  int m_flagCount = 0;
  CModelObject m_rig;
  CQSSailModel m_sails[25];
  CQSShipFlagModel m_flags[5];
  CModelObject m_simplifiedModel;
  C3DResource* m_waterMask = nullptr;
  CDXTexture* m_hullTexture = nullptr;
  C3DResource* m_hullImage[2] = {};
  CDXTexture* m_sailTexture = nullptr;
  C3DResource* m_sailImage[3] = {};
  C3DResource* m_sailTextureSet = nullptr;
  CPointLight m_flash[kFlashLightCount];
  int m_nextFlash = 0;
  DWORD m_flashEnabledFrom = 0;
  int m_flashEnabledCount = 0;
  CShipWaveMotion m_wave;
  CQSShipModelController m_controller{this};
  CShipEffectPosition* m_effectPositions = nullptr;
  CQSShipModelRequest m_modelRequest{this};
  CQSSailTextureRequest m_sailRequest{this};
  CShipEffects m_effects{this};
};

// The sea scene's ship models by character id.
using CQSShipModelTable = CModelObjectTable<CQSShipModel, CModelObject>;
