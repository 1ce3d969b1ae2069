// Cloth and hair as scene objects: CClothSimObject and its two kinds,
// CClothObject (a "NUNO" cloth on the cloth engine) and CPonytailObject (a
// "HIMO" hair chain on the ponytail engine), and the CClothManager that
// holds the objects of one owner with its four anchor sources.
//
// An object steps its engine with the frame time, draws through its
// drawable data in the owner's passes, answers the node matrices of its
// anchor to anything that hangs on it, and fades with its owner when a
// derived class reports a material modifier.
#pragma once

#include <vector>

#include "cloth/ClothAnchor.h"
#include "cloth/ClothDeviceData.h"
#include "cloth/ClothDraw.h"
#include "cloth/ClothSim.h"
#include "cloth/Ponytail.h"
#include "render/3DObject.h"

class CDXTexture;
class CChildModelObject;

class alignas(16) CClothSimObject : public C3DObject {
 public:
  CClothSimObject() = default;
  ~CClothSimObject() override;
  CClothSimObject(const CClothSimObject&) = delete;
  CClothSimObject& operator=(const CClothSimObject&) = delete;

  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || C3DObject::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }

  // I3DObject.
  BOOL CheckVisible(CDX3DDevice* device, float* depth) override;
  void RenderOpaque(CDX3DDevice* device) override;
  void RenderTranslucent(CDX3DDevice* device) override;
  void RenderOpaqueNoMaterial(CDX3DDevice* device) override;
  void RenderTranslucentNoMaterial(CDX3DDevice* device) override;
  BOOL GetMaterialOverride(_D3DMATERIAL9* material) override { return GetMaterialModifier(material); }
  virtual BOOL GetMaterialModifier(_D3DMATERIAL9*) { return FALSE; }
  // (-r, -r, -r, 1) .. (r, r, r, 1) with the drawable's bounding radius.
  void GetBoundingBox(D3DXVECTOR4* min, D3DXVECTOR4* max) override;

  // The further operations.
  virtual void RequestReset() = 0;
  virtual void UpdateAnchor() = 0;
  virtual void SetAnchorMotionScale(float scale) = 0;
  int GetDataId() const;
  virtual void SetKey(WORD key) = 0;
  virtual WORD GetKey() const = 0;
  virtual int SetSimulationEnabled(int on) = 0;
  IAttachment* GetAnchorAttachment() const { return m_anchor ? ::GetAnchorAttachment(*m_anchor) : nullptr; }
  CChildModelObject* GetAnchorModel() const { return m_anchor ? ::GetAnchorModel(*m_anchor) : nullptr; }
  SClothDrawHeader* GetDrawHeader() const;
  virtual SClothPtrList* GetCollisionShapes() = 0;
  virtual int AttachCollisionGroup(const SClothAnchorSource* source, DWORD key) = 0;
  virtual void DetachCollisionGroup(DWORD key) = 0;
  virtual SClothCollider* AttachCollisionShape(const BYTE* shape, const SClothAnchorSource* source) = 0;
  virtual int AttachCollisionData(const CClothCollisionData* data, const SClothAnchorSource* source, DWORD key) = 0;
  virtual void DetachCollisionShape(const BYTE* shape) = 0;
  virtual void DetachAllCollision() = 0;
  virtual void SetCollisionGroupActive(DWORD key, WORD on) = 0;
  virtual void SetWind(const D3DXVECTOR4& air) = 0;

  // Holds `texture` (one more reference) with image frame `frame`; answers
  // the texture it held before, or null when releasing it destroyed it.
  // The same texture again changes only the frame and answers it.
  CDXTexture* SetTexture(CDXTexture* texture, DWORD frame);
  CDXTexture* GetTexture() const { return m_texture; }
  DWORD GetTextureFrame() const { return m_textureFrame; }
  const SClothAnchorSource* GetAnchorSource() const { return m_anchor; }
  void SetAnchorSource(const SClothAnchorSource* source) { m_anchor = source; }

  // What drawing reads.
  virtual const D3DXMATRIX& GetAnchorMatrix() const = 0;
  virtual SClothVertexSource GetVertexSource() const = 0;
  CDXClothDrawableData* GetDrawable() const { return m_drawable; }

  // IAttachment: every node is the anchor matrix A (local: its rotation
  // rebuilt orthonormal).
  void GetNodeMatrix(D3DXMATRIX* out, int node) override;
  void GetNodeLocalMatrix(D3DXMATRIX* out, int node) override;

  // An engine bound to new data is not reset at once: its first reset (the
  // pre-roll and a full step) waits until the object is first stepped,
  // drawn or asked for its node matrices. A reset requested in the
  // meantime (as every character's cloth is, once its shapes are attached)
  // is the first reset itself when the first step runs it, so a crowd's
  // cloth is reset once at a load, not twice, and not at all before its
  // owner first steps it. Settle runs a waiting first reset now.
  void Settle();
  bool IsSettlePending() const { return m_settlePending; }

 protected:
  // The drawable the object draws through (set by the kinds' SetData).
  void SetDrawable(CDXClothDrawableData* drawable) { m_drawable = drawable; }
  // The kinds: the engine's reset as binding the data ran it.
  virtual void RunFirstReset() = 0;
  // SetData: a new engine waits for its first reset (or none is bound).
  void BeginSettle(bool pending) {
    m_settlePending = pending;
    m_resetRequested = false;
  }
  // RequestReset while the first reset waits.
  void NoteResetRequest() {
    if (m_settlePending) m_resetRequested = true;
  }
  // Update: before the engine's step the waiting first reset runs unless a
  // requested reset will stand in for it; the step that ran a reset
  // (`resetsBefore` and `resetsAfter` are the engine's reset counts around
  // it) ends the wait. A step that did not run (no time, no anchor yet)
  // leaves it waiting.
  void SettleBeforeStep() {
    if (m_settlePending && !m_resetRequested) Settle();
  }
  void SettleAfterStep(UINT resetsBefore, UINT resetsAfter) {
    if (m_settlePending && resetsAfter != resetsBefore) BeginSettle(false);
  }

  const SClothAnchorSource* m_anchor = nullptr;

 private:
  CDXTexture* m_texture = nullptr;
  DWORD m_textureFrame = 0;
  CDXClothDrawableData* m_drawable = nullptr;
  bool m_settlePending = false;
  bool m_resetRequested = false;
};

class alignas(16) CClothObject : public CClothSimObject {
 public:
  CClothObject() = default;
  ~CClothObject() override;

  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || CClothSimObject::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }

  // Binds the cloth data: the engine is built on its block (with `params`
  // in place of the block's when given); its first reset waits (Settle). Answers the data held
  // before (null when its release destroyed it). `ok` tells whether the
  // engine could be built; without it the object holds no data.
  CDXClothData* SetData(CDXClothData* data, const SClothParams* params, bool* ok = nullptr);
  CDXClothData* SetAnchorAndData(CDXClothData* data, const SClothAnchorSource* source, const SClothParams* params,
                                 bool* ok = nullptr);
  CDXClothData* GetData() const { return m_data; }
  const SClothSim& GetSim() const { return m_sim; }
  SClothSim& GetSim() { return m_sim; }

  void Update(float dt) override;
  void RequestReset() override {
    m_sim.ResetPending = 1;
    NoteResetRequest();
  }
  void UpdateAnchor() override;
  void SetAnchorMotionScale(float scale) override { ClothSim_SetAnchorMotionScale(&m_sim, scale); }
  void SetKey(WORD key) override { m_sim.Key = key; }
  WORD GetKey() const override { return m_sim.Key; }
  int SetSimulationEnabled(int on) override;
  SClothPtrList* GetCollisionShapes() override { return &m_sim.Colliders; }
  int AttachCollisionGroup(const SClothAnchorSource* source, DWORD key) override;
  void DetachCollisionGroup(DWORD key) override;
  SClothCollider* AttachCollisionShape(const BYTE* shape, const SClothAnchorSource* source) override;
  int AttachCollisionData(const CClothCollisionData* data, const SClothAnchorSource* source, DWORD key) override;
  void DetachCollisionShape(const BYTE* shape) override;
  void DetachAllCollision() override;
  void SetCollisionGroupActive(DWORD key, WORD on) override;
  void SetWind(const D3DXVECTOR4& air) override { ClothSim_SetWind(&m_sim, air); }
  const D3DXMATRIX& GetAnchorMatrix() const override { return m_sim.AnchorMatrix; }
  SClothVertexSource GetVertexSource() const override;

 protected:
  void RunFirstReset() override;

 private:
  void Release();

  SClothSim m_sim;
  bool m_hasSim = false;
  CDXClothData* m_data = nullptr;
};

class alignas(16) CPonytailObject : public CClothSimObject {
 public:
  CPonytailObject() = default;
  ~CPonytailObject() override;

  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || CClothSimObject::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }

  // As CClothObject::SetData: set-up and the output array (skinned at the
  // first reset).
  CDXPonytailData* SetData(CDXPonytailData* data, const SPonytailParams* params, bool* ok = nullptr);
  CDXPonytailData* SetAnchorAndData(CDXPonytailData* data, const SClothAnchorSource* source,
                                    const SPonytailParams* params, bool* ok = nullptr);
  CDXPonytailData* GetData() const { return m_data; }
  const SPonytailSim& GetSim() const { return m_sim; }
  SPonytailSim& GetSim() { return m_sim; }
  const SClothRestRecord* GetOutput() const { return m_output; }

  void Update(float dt) override;
  void RenderOpaque(CDX3DDevice* device) override;
  void RenderTranslucent(CDX3DDevice* device) override;
  void RenderOpaqueNoMaterial(CDX3DDevice* device) override;
  void RenderTranslucentNoMaterial(CDX3DDevice* device) override;
  void RequestReset() override {
    m_sim.ResetPending = 1;
    NoteResetRequest();
  }
  void UpdateAnchor() override;
  void SetAnchorMotionScale(float scale) override { m_sim.AnchorMotionScale = scale; }
  void SetKey(WORD key) override { m_sim.Key = key; }
  WORD GetKey() const override { return m_sim.Key; }
  int SetSimulationEnabled(int on) override { return SetPonytailEnabled(&m_sim, on); }
  SClothPtrList* GetCollisionShapes() override { return &m_sim.Colliders; }
  int AttachCollisionGroup(const SClothAnchorSource* source, DWORD key) override;
  void DetachCollisionGroup(DWORD key) override;
  SClothCollider* AttachCollisionShape(const BYTE* shape, const SClothAnchorSource* source) override;
  int AttachCollisionData(const CClothCollisionData* data, const SClothAnchorSource* source, DWORD key) override;
  void DetachCollisionShape(const BYTE* shape) override;
  void DetachAllCollision() override;
  void SetCollisionGroupActive(DWORD key, WORD on) override;
  void SetWind(const D3DXVECTOR4& air) override { m_sim.Wind = D3DXVECTOR4(air.x, air.y, air.z, 0.0f); }
  const D3DXMATRIX& GetAnchorMatrix() const override { return m_sim.AnchorMatrix; }
  SClothVertexSource GetVertexSource() const override;

 protected:
  void RunFirstReset() override;

 private:
  void Release();

  SPonytailSim m_sim;
  bool m_hasSim = false;
  CDXPonytailData* m_data = nullptr;
  SClothRestRecord* m_output = nullptr;
};

// The cloth and hair of one owner.
class CClothManager {
 public:
  static constexpr int kAnchorCount = 4;
  CClothManager() = default;
  virtual ~CClothManager();
  CClothManager(const CClothManager&) = delete;
  CClothManager& operator=(const CClothManager&) = delete;

  // Anchor source n (0..3; others are refused with 0).
  BOOL SetBoneAnchor(int n, CChildModelObject* model);
  BOOL SetNodeAnchor(int n, IAttachment* attachment);
  const SClothAnchorSource* GetAnchor(int n) const { return n >= 0 && n < kAnchorCount ? &m_anchors[n] : nullptr; }

  // An object made from `data` on anchor source n, appended; null when the
  // factory refused it or n is outside 0..3.
  CClothSimObject* AddObject(C3DResource* data, int n);
  void Update(float dt);
  void UpdateAnchors();
  void RenderOpaque(CDX3DDevice* device);
  void RenderTranslucent(CDX3DDevice* device);
  void RenderOpaqueNoMaterial(CDX3DDevice* device);
  void RenderTranslucentNoMaterial(CDX3DDevice* device);
  // Deletes every object of that key, keeping the order of the rest;
  // answers the number left.
  int RemoveByKey(WORD key);
  std::size_t GetObjectCount() const { return m_objects.size(); }
  CClothSimObject* GetObject(std::size_t i) const { return i < m_objects.size() ? m_objects[i] : nullptr; }

  // The factory: a cloth object for prepared cloth data, a hair object for
  // prepared hair data, null for anything else or when the engine cannot be
  // built.
  virtual CClothSimObject* CreateObject(C3DResource* data, const SClothAnchorSource* source);

 protected:
  // The factory's rule with the given kinds: `makeCloth` and `makePonytail`
  // answer new objects (null when memory is short).
  static CClothSimObject* CreateObjectOf(C3DResource* data, const SClothAnchorSource* source,
                                         CClothObject* (*makeCloth)(), CPonytailObject* (*makePonytail)());

 private:
  std::vector<CClothSimObject*> m_objects;
  SClothAnchorSource m_anchors[kAnchorCount];
};
