// CQSCharacterModel: the land model of one character. A skeleton model (the
// character kind's body skeleton) carries nine part models: face, hair,
// body, head gear, lower gear, hands and three items. Part models, textures,
// cloth and the face, hand and simplified models load asynchronously; the
// model stays hidden and still until every part request has finished.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "app/MainRendererModel.h"
#include "core/CharacterPartTable.h"
#include "game/CharacterCloth.h"
#include "game/QSCharaModelRequest.h"
#include "game/QSCharacterModelController.h"
#include "land/QSGroundInfo.h"
#include "render/ModelObject.h"
#include "render/MotionModelController.h"

class CCamera;
class CCharaStateEffectPackageMap;
class CMotionEventArray;
class CQSCharaShotEffectMap;
class CQSCharacterModel;
class CResourceManager;
class CViewFrustum;

// A part slot of a character model; its frames hang on the model's frames.
// While the owning model fades, its materials take the model's alpha.
class alignas(16) CQSCharacterPartModel : public CChildModelObject {
 public:
  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || CChildModelObject::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }

  void SetOwner(CQSCharacterModel* owner) { m_owner = owner; }
  CQSCharacterModel* GetOwner() const { return m_owner; }
  // Diffuse and ambient (1, 1, 1, alpha), the rest zero, while the owner's
  // alpha is below 1 (answers 1); else 0 and nothing is written.
  BOOL GetMaterialOverride(_D3DMATERIAL9* material) override;

 private:
  CQSCharacterModel* m_owner = nullptr;
};

// The frame under a character model that follows the ground: y along the
// ground normal, x and z turned from the model's own x axis, at the model's
// position. Without a character or a scene it is the model's position.
class CQSGroundAttachment : public IAttachment, public ITypeID {
 public:
  static CTypeID ms_typeID;
  explicit CQSGroundAttachment(CQSCharacterModel* model) : m_model(model) {}
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID; }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }
  // Every node is the ground frame.
  void GetNodeMatrix(D3DXMATRIX* out, int node) override { GetNodeLocalMatrix(out, node); }
  void GetNodeLocalMatrix(D3DXMATRIX* out, int node) override;

 private:
  CQSCharacterModel* m_model;
};

class alignas(16) CQSCharacterModel : public CModelObject, public IMainRendererModel {
 public:
  static constexpr int kSlotCount = 9;
  // The part slots by what they hold.
  static constexpr int kFaceSlot = 0, kHairSlot = 1, kBodySlot = 2, kHeadSlot = 3, kLowerSlot = 4, kHandSlot = 5;
  static constexpr int kItemSlot = 6, kSecondItemSlot = 7, kBackSlot = 8;
  static constexpr int kDyePairCount = 11;
  static constexpr DWORD kModelDataBase = 0x10000;
  static constexpr DWORD kPartTextureBase = 0x650000;
  static constexpr DWORD kCharaMotionBase = 0xC90000;
  static constexpr DWORD kSubMotionBase = 0xCA0000;
  // Frame of the skeleton that holds the held item (holder 0).
  static constexpr int kItemFrame = 19;
  static constexpr int kSecondHandFrame = 14;
  static constexpr int kHeadFrame = 9;
  // The skeleton's feet (footsteps, the ground frame, seated capsules).
  static constexpr int kLeftFootFrame = 4, kRightFootFrame = 7;

  explicit CQSCharacterModel(int landFlag);
  ~CQSCharacterModel() override;
  CQSCharacterModel(const CQSCharacterModel&) = delete;
  CQSCharacterModel& operator=(const CQSCharacterModel&) = delete;

  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || CModelObject::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }

  // Makes the character model table create character models (land flag 1).
  static void InstallInModelTable();

  // The character lets the model go: its controller forgets the character
  // and starts again.
  void Detach();

  // Where the model loads from and what part tables it reads; by default the
  // application's resource manager and part tables.
  void SetSources(CResourceManager* resources, const CCharacterPartTable* parts);

  // Appearance. Each answers 1 on success.
  BOOL SetCharaKind(int kind);
  int GetCharaKind() const { return m_kind; }
  BOOL SetPart(int slot, int partId);
  // Applies a part record (null empties the slot).
  BOOL ApplyPart(int slot, const CCharacterPartData* record);
  // A held item: holder 0 is slot 6 on frame 19 (an equipped weapon's id
  // turns into its part id), holder 1 slot 7 on frame 14, any other holder
  // slot 7 on frame 0. Loaded at once. 0 when the item's model is missing.
  BOOL SetHandItem(int id, int holder);
  // The carried item of slot 8 on the body's frame its carry kind chooses;
  // reattach hangs an unchanged item on the body again.
  BOOL SetBackItem(int itemId, BOOL reattach);
  // The world position of the head frame; 0 without one.
  BOOL GetHeadPosition(D3DXVECTOR4* out) const;
  // Dye pair 0 or 1 from a packed RGB (red in the low byte).
  void SetDyeColor(int pair, DWORD rgb);
  void SetDyeColorPair(int pair, const D3DXVECTOR4& a, const D3DXVECTOR4& b);
  const D3DXVECTOR4& GetDyeColor(int pair, int which) const { return m_dye[pair][which & 1]; }
  // The part record of a category (7 and 8 read 6); null for a negative id.
  const CCharacterPartData* GetCharacterPartData(int category, int partId) const;

  // The kind record's three values; 0 without a kind record.
  float GetBodyValue1() const { return KindValue(0); }
  float GetBodyHeight() const { return KindValue(1); }
  float GetBodyValue3() const { return KindValue(2); }

  // NPC costume motions: fetches (and keeps one reference of) every
  // character motion of the listed motion slots, variants 0 to 5, and the
  // kind's eight expression sets when the kind has a face; count 0 or no
  // list means the default eleven slots. Release gives back exactly the
  // references a preload of the same arguments kept.
  void PreloadNpcCostumeResources(int kind, int count, const int* slots);
  void ReleaseNpcCostumeResources(int kind, int count, const int* slots);
  std::size_t GetPreloadedCount() const { return m_preloaded.size(); }

  // The ground under the model, asked of the running main scene when the
  // model's x or z moved since the last question.
  float GetGroundHeight();
  D3DXVECTOR4 GetGroundNormal();
  // The ground's attribute (the footstep sound kind).
  int GetGroundKind();
  // The ground is lit when its light blend is above 0.7.
  BOOL IsGroundLit();
  float GetShade() const { return m_shade; }

  // IMainRendererModel. Coming into the draw range poses the model at once
  // and re-reads the cloth anchors; the player is never simplified.
  void SetInDrawRange(BOOL inRange) override;
  void SetSimplified(BOOL simplified) override;

  // Visibility with the near fade: 1 to draw, and the view depth (negative
  // in front of the camera). The camera close to or inside the figure fades
  // it out or hides it.
  BOOL CheckVisible(CDX3DDevice* device, float* depth) override;
  BOOL CheckVisibleFrom(const CViewFrustum& frustum, const CCamera& camera, float aspect, float* depth);
  // Face choice of slot 0: the far face, or the near one when the model is
  // drawn in detail, within 1000 of the camera and facing it.
  void UseFarFace();
  BOOL UseNearFace(const D3DXMATRIX& view);
  // The same under the render device's camera; 0 without one.
  BOOL UseNearFace();
  // The head's x axis does not point away from the camera.
  BOOL IsFacing(const D3DXMATRIX& view) const;
  // The four draws: parts and cloth in their orders, the whole figure in
  // the translucent pass while it fades, the grey simplified body.
  void RenderOpaque(CDX3DDevice* device) override;
  void RenderTranslucent(CDX3DDevice* device) override;
  void RenderOpaqueNoMaterial(CDX3DDevice* device) override;
  void RenderTranslucentNoMaterial(CDX3DDevice* device) override;
  // The dye pairs into the materials of the skeleton and of parts 2 to 5.
  void ApplyDyeColors();
  // A fading figure first writes its depth alone (the renderer's depth
  // prepass); off unless the renderer turns it on.
  static void SetDepthPrepass(BOOL on) { ms_depthPrepass = on ? 1 : 0; }
  static BOOL IsDepthPrepass() { return ms_depthPrepass; }
  static constexpr int kFadeSteady = 0, kFadeOut = 1, kFadeIn = 2;
  int GetFadeMode() const { return m_fadeMode; }
  float GetFadeRate() const { return m_fadeRate; }
  BOOL IsInDrawRange() const { return m_inDrawRange; }
  BOOL IsSimplified() const { return m_simplified; }

  // 1 while a part, texture or cloth request is pending or the first update
  // after them has not run.
  BOOL IsNotReady() const { return m_notReady; }
  BOOL HasPendingRequest() const;
  void Update(float dt) override;
  void GetBoundingBox(D3DXVECTOR4* min, D3DXVECTOR4* max) override;

  // The hand shape of slot 5: the motion hand, or the default hand (the
  // third shape while an item is held, else the first).
  void UseMotionHand();
  void UseDefaultHand();

  CQSCharacterPartModel& GetPart(int slot) { return m_parts[slot]; }
  int GetPartId(int slot) const { return m_partId[slot]; }
  const CCharacterPartData* GetPartData(int slot) const { return m_partData[slot]; }
  C3DResource* GetFaceModel(int i) const { return m_faceModels[i]; }
  C3DResource* GetHandModel(int i) const { return m_handModels[i]; }
  C3DResource* GetSimplifiedModel() const { return m_simplifiedModel; }
  ICharacterClothManager* GetClothManager() const { return m_cloth.get(); }
  CQSGroundAttachment& GetGroundAttachment() { return m_groundAttachment; }
  CQSCharacterModelController& GetMotionController() { return m_controller; }

  // Effects tied to the model: the state rules and packages and the shot
  // effects, once a frame unless the model is not ready.
  void UpdateEffects(float dt);
  // A one-shot effect by id, only while the model is in the draw range.
  void StartShotEffect(int id);
  // Stops and frees the loop sound of every state package.
  void StopStateEffectSounds();
  // Motion events of an emotion (-1 none) and of a behaviour.
  void SetActionMotionEvents(int action);
  void SetKindMotionEvents(int kind);
  void ClearMotionEvents();
  CCharaStateEffectPackageMap& GetStateEffects() { return *m_stateEffects; }
  CQSCharaShotEffectMap& GetShotEffects() { return *m_shotEffects; }
  CMotionEventArray& GetMotionEvents() { return *m_motionEvents; }
  // A character motion by resource id, with one reference for the caller.
  CMotionData* FetchMotion(DWORD id);
  float GetAlpha() const { return m_alpha; }
  void SetAlpha(float alpha) { m_alpha = alpha; }

 private:
  float KindValue(int index) const;
  // The motion resource ids a costume preload of these arguments fetches.
  std::vector<DWORD> CostumeMotionIds(int kind, int count, const int* slots) const;
  const CCharaModelIndex* ModelIndex() const;
  // The 12-byte variant record of (kind, slot, variant), or null.
  const BYTE* FindVariant(int slot, WORD variant) const;
  CDXModelDataXVM2* FetchModel(WORD number);
  void EmptySlot(int slot);
  void ReleaseModel(C3DResource** model);
  void ApplyDyeEntries(const CCharacterPartData* record);
  void ComputeBoundingBox();
  void SetSlotModel(int slot, C3DResource* model);
  const SGroundInfo& Ground();
  void StartFade(int mode);
  // Alpha by the fade, shade towards the ground's light.
  void StepFadeAndShade(float dt);
  BOOL IsOwnedByPlayer() const;
  // Puts an item part (category 6) into slot 6, 7 or 8 on a frame of
  // `frameOwner`; empties the slot for a missing record.
  BOOL LoadItemPart(int slot, int partId, CChildModelObject* frameOwner, int frame);

  // Draws the simplified body in the pass given; 0 without one.
  BOOL RenderSimplified(CDX3DDevice* device, bool opaque);
  void RenderBody(CDX3DDevice* device, bool opaque, bool material);
  void RenderPartList(CDX3DDevice* device, const int* order, int count, bool opaque, bool material);
  void SetCharacterLight(CDX3DDevice* device);

  static inline BOOL ms_depthPrepass = 0;
  int m_landFlag;
  BOOL m_inDrawRange = 1;
  BOOL m_notReady = 1;
  BOOL m_simplified = 0;
  int m_kind = -1;
  int m_partId[kSlotCount];
  // Slot 8's item passed the body's equipment map.
  BOOL m_backItemAllowed = 0;
  const CCharacterPartData* m_partData[kSlotCount] = {};
  CQSCharacterPartModel m_parts[kSlotCount];
  D3DXVECTOR4 m_boundsMin{0, 0, 0, 1};
  D3DXVECTOR4 m_boundsMax{0, 0, 0, 1};
  D3DXVECTOR4 m_dye[kDyePairCount][2];
  std::unique_ptr<ICharacterClothManager> m_cloth;
  CQSGroundAttachment m_groundAttachment{this};
  C3DResource* m_faceModels[2] = {};
  C3DResource* m_handModels[3] = {};
  C3DResource* m_simplifiedModel = nullptr;
  CQSCharacterModelController m_controller;
  CQSCharaPartModelRequest m_partModelRequests[kSlotCount];
  CQSCharaPartTextureRequest m_partTextureRequests[kSlotCount];
  CQSModelDataRequest m_faceRequests[2];
  CQSModelDataRequest m_handRequests[3];
  CQSCharacterClothRequest m_clothRequests[kSlotCount];
  CQSModelDataRequest m_simplifiedRequest;
  float m_alpha = 1.0f;
  int m_fadeMode = kFadeSteady;
  float m_fadeRate = 0.0f;
  float m_shade = 0.0f;
  SGroundInfo m_ground;
  CResourceManager* m_resources = nullptr;
  const CCharacterPartTable* m_partTable = nullptr;
  // References kept by costume preloads, by resource id.
  std::multimap<DWORD, C3DResource*> m_preloaded;
  std::unique_ptr<CCharaStateEffectPackageMap> m_stateEffects;
  std::unique_ptr<CQSCharaShotEffectMap> m_shotEffects;
  std::unique_ptr<CMotionEventArray> m_motionEvents;
};
