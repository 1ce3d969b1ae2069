// The ship's sails and flags as models. A sail hangs on a rig node and shows
// one of three models by sail state, cross-fading between them; it swings its
// yard or boom with the wind, billows and bends its "move" frame. A flag
// plays its wind motions blended by wind speed and turns downwind.
#pragma once

#include <random>

#include "game/ShipSailMotion.h"
#include "render/ModelObject.h"
#include "render/MotionModelController.h"

class CResourceManager;
struct CSailData;
struct SShipFlagRecord;

class alignas(16) CQSSailModel : public CChildModelObject {
 public:
  CQSSailModel() = default;
  ~CQSSailModel() override;

  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || CChildModelObject::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }

  // Where the sail models are fetched from (synchronously).
  void SetResources(CResourceManager* resources) { m_resources = resources; }

  // Ends a running cross-fade; nothing more when data, alternate flag and
  // state are unchanged; else the state's model of the chosen set (the set's
  // state-0 model when that one is none) is set and the move frame found.
  void SetSailData(const CSailData* data, BOOL alternate, int state);
  // A new data shows the model of the current state and set.
  void SetData(const CSailData* data);
  // Immediate switch to a state's model.
  void SetState(int state);
  // Starts a cross-fade of `duration` seconds to the state's model (0 or no
  // model shown: an immediate swap).
  void SetTargetState(int state, float duration);
  // Advances the cross-fade, swings and bends the sail and rebuilds its
  // frames. `windAngle` comes from the owner's wind sector, `fill` from its
  // ship move state.
  void Animate(float windAngle, float fill, float dt);
  // Advances the billow and sway oscillators.
  void UpdateBillow(float dt);
  // Colours 1 and 2 (0x00BBGGRR) of the hull's colour record on material 0,
  // the cross-fade opacities on the later materials (models with more than
  // one material only).
  void SetColours(DWORD colour1, DWORD colour2);
  // No data, no model, no texture, no link: the slot is free.
  void Clear();

  void SetMastIndex(int mast) { m_mast = mast; }
  int GetMastIndex() const { return m_mast; }
  const CSailData* GetData() const { return m_data; }
  int GetState() const { return m_state; }
  int GetTargetState() const { return m_target; }
  BOOL IsAlternate() const { return m_alternate; }
  int GetMoveFrame() const { return m_moveFrame; }
  float GetSwing() const { return m_swing; }
  float GetBend() const { return m_bend; }
  BOOL IsMirrored() const { return m_mirrored; }
  BOOL IsGybing() const { return m_gybe.IsGybing(); }
  float GetGybeParameter() const { return m_gybe.GetParameter(); }
  const CSailOscillators& GetOscillators() const { return m_oscillators; }
  CDXModelDataXVM2* GetFadePartner() const { return m_partner; }
  BOOL IsFading() const { return m_partner != nullptr; }
  float GetFadeWeight() const { return m_fadeWeight; }
  float GetFadeSpeed() const { return m_fadeSpeed; }
  // Something to draw in the translucent pass: translucent lists or a fade.
  BOOL HasTranslucent() const;

  // Nothing in the opaque pass while fading; the translucent pass draws the
  // model's both lists and then the partner's over the same frames.
  void RenderOpaque(CDX3DDevice* device) override;
  void RenderTranslucent(CDX3DDevice* device) override;
  // Mirrored sails draw with the other culling.
  void RenderOpaqueNoMaterial(CDX3DDevice* device) override;
  void RenderTranslucentNoMaterial(CDX3DDevice* device) override;
  BOOL GetMaterialOverride(_D3DMATERIAL9*) override { return FALSE; }

 private:
  // The model id of a state in the current set, or 0xFFFF.
  WORD ModelId(int state) const;
  CDXModelDataXVM2* Fetch(WORD id) const;
  void ShowState(int state);
  void EndFade();
  void FindMoveFrame();
  void SwingNode(float swing, bool postMultiply);
  void Bend(float fill, float dt);
  void GybeBoom(float windAngle, float dt);
  // Draws with the culling flipped while mirrored.
  template <class F>
  void WithCulling(CDX3DDevice* device, F draw);

  CResourceManager* m_resources = nullptr;
  const CSailData* m_data = nullptr;
  int m_state = 0;
  int m_target = 0;
  int m_moveFrame = -1;
  int m_mast = -1;
  BOOL m_alternate = 1;
  float m_swing = 0;
  float m_bend = 0;
  CSailOscillators m_oscillators;
  CSailGybe m_gybe;
  BOOL m_mirrored = 0;
  CDXModelDataXVM2* m_partner = nullptr;
  float m_fadeWeight = 0;
  float m_fadeSpeed = 0;
};

// Plays a flag's two wind motions blended by a weight.
class CQSShipFlagController : public IModelController {
 public:
  void Attach(CModelObject*) override {}
  void Detach(CModelObject*) override {}
  void Update(CModelObject* model, float dt) override;
  void OnMotionEnd() override {}

  SMotionTrack& GetTrack(int i) { return m_tracks[i & 1]; }
  float GetWeight() const { return m_weight; }
  void SetWeight(float w) { m_weight = w; }

 private:
  SMotionTrack m_tracks[2];
  float m_weight = 0;
};

class alignas(16) CQSShipFlagModel : public CModelObject {
 public:
  CQSShipFlagModel();
  ~CQSShipFlagModel() override;

  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || CModelObject::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }

  void SetResources(CResourceManager* resources) { m_resources = resources; }
  using CModelObject::Update;
  // The flag record (not owned) and its model.
  void Setup(const SShipFlagRecord* record, CDXModelDataXVM2* model);
  void Clear();
  // Motions by wind speed `windSpeed`, the blend, and the turn downwind of
  // `wind` (ship space; the attachment node is measured in the space of
  // `shipWorld` too, so that the turn is right at any heading).
  void Update(const D3DXVECTOR4& wind, int windSpeed, float dt, const D3DXMATRIX& shipWorld);

  const SShipFlagRecord* GetRecord() const { return m_record; }
  int GetMotionId(int i) const { return m_motionIds[i & 1]; }
  CQSShipFlagController& GetFlagController() { return m_controller; }
  BOOL HasTranslucent() const;

 private:
  CMotionData* FetchMotion(int id) const;

  CQSShipFlagController m_controller;
  CResourceManager* m_resources = nullptr;
  const SShipFlagRecord* m_record = nullptr;
  int m_motionIds[2] = {-1, -1};
  std::minstd_rand m_random;
};
