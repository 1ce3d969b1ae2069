// CDXModelDataXVM2: the model resource made from one "XVMD" file: its checked
// tables (frame hierarchy with rest pose, bones, materials, colour records,
// texture animations, draw lists). Model instances reference it, build their
// frames from its rest pose and ask it for bind poses, links and bounds.
#pragma once

#include <memory>
#include <vector>

#include "core/3DResource.h"
#include "platform/d3d9/D3D9.h"
#include "render/DXDeviceMemory.h"
#include "render/ModelDataTables.h"

class IResourceCreator;
class CChildModelObject;
class CDX3DDevice;

// Base of the per-instance buffers a model data hands its instances.
class CModelPrimBuffer {
 public:
  virtual ~CModelPrimBuffer() = default;
};

// Time and update count of an instance's texture animations.
class CXVM2TextueTransformParam : public CModelPrimBuffer {
 public:
  virtual ~CXVM2TextueTransformParam() = default;
  virtual void Advance(void* object, float dt) {
    (void)object;
    ++count;
    time += dt;
  }
  float time = 0.0f;
  DWORD count = 0;
};

// Deletes the object through its virtual destructor (null is fine).
inline void ReleaseModelPrimBuffer(CModelPrimBuffer* object) {
  delete object;
}

class CDXModelDataBase : public C3DResource {
 public:
  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || C3DResource::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }
};

// The lighting material of a colour record's kind, and how it is applied.
void BuildColourMaterial(const SColourRecord& record, D3DMATERIAL9* out);
void ApplyColourRecord(CDX3DDevice* device, const SColourRecord& record);
// `material` under `modifier`: diffuse and ambient multiplied channel by
// channel; specular and power added when the modifier's power is above 0;
// emissive added and clamped to [0, 1].
void ApplyMaterialModifier(D3DMATERIAL9* material, const D3DMATERIAL9& modifier);

class CDXModelDataXVM2 : public CDXModelDataBase, public CDXDeviceMemory {
 public:
  ~CDXModelDataXVM2() override;

  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || CDXModelDataBase::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }

  // A model over the chain of three blocks ReadModelData made (table area,
  // index block, vertex block), or null when a block is missing or the
  // tables fail their checks.
  // With a device the model also gets its vertex and index buffers (managed
  // pool, `usage` for every group), address modes the device can use, the
  // multi-pass plan of every draw list, the buffers' priority, and joins the
  // device's list; a buffer that cannot be made or filled fails the whole
  // model. Without a device the model has its tables only and draws nothing.
  static CDXModelDataXVM2* Create(IResourceCreator* creator, const CDataBlock& chain, CDX3DDevice* device = nullptr,
                                  DWORD usage = 0, DWORD priority = 0);

  CModelDataTables& GetTables() { return m_tables; }
  const CModelDataTables& GetTables() const { return m_tables; }
  SModelFrames::Rest GetRest() const { return m_tables.GetRest(); }
  DWORD GetFrameCount() const { return m_tables.GetFrameCount(); }
  // Frame (node) names and parents: "" for an unnamed frame; the index of
  // the first frame of that name, or -1.
  const char* GetFrameName(DWORD frame) const { return m_tables.GetFrameName(frame); }
  int FindFrame(const char* name) const;
  // The parent of a frame (0xFFFF for a root or a frame out of range).
  WORD GetFrameParent(DWORD frame) const {
    return frame < GetFrameCount() ? m_tables.GetRest()[frame].parent : static_cast<WORD>(0xFFFF);
  }
  void GetBoundingBox(D3DXVECTOR4* min, D3DXVECTOR4* max) const;
  // Rest-pose world matrix of a frame: its rest local matrix times each
  // ancestor's up to the root; identity for a frame out of range.
  void GetBindPoseMatrix(D3DXMATRIX* out, DWORD frame) const;
  // Links to the parent model: the link table's count, or 1 without a table
  // when the model has frames.
  DWORD GetLinkCount() const;
  // Own frame and parent frame of link k; false without a link table or for
  // k out of range.
  bool GetLink(DWORD k, WORD* own, WORD* parent) const;
  BOOL InitFrames(SModelFrames& frames) const { return frames.InitFromRestPose(GetRest()); }
  // A new parameter when any texture-animation record needs one (all kinds
  // do); null otherwise.
  CXVM2TextueTransformParam* CreateTextureAnimationParameter() const;
  IResourceCreator* GetCreator() const { return m_creator; }

  // Drawing for one instance: the opaque or translucent draw lists with
  // their materials, colour records and render states, or geometry only.
  void RenderOpaque(CDX3DDevice* device, CChildModelObject* instance);
  void RenderTranslucent(CDX3DDevice* device, CChildModelObject* instance);
  void RenderOpaqueNoMaterial(CDX3DDevice* device, CChildModelObject* instance);
  void RenderTranslucentNoMaterial(CDX3DDevice* device, CChildModelObject* instance);
  void RenderList(CDX3DDevice* device, CChildModelObject* instance, const std::vector<SDrawList>& lists);
  // 1 when the device's free texture units cover the list's textured stages.
  BOOL CanDrawStages(CDX3DDevice* device, const SDrawList& list) const;
  void SetPriority(DWORD priority);
  DWORD GetPriority() const { return m_priority; }
  BOOL HasDeviceObjects() const { return !m_vertexBuffers.empty(); }
  IDirect3DVertexBuffer9* GetVertexBuffer(DWORD group) const {
    return group < m_vertexBuffers.size() ? m_vertexBuffers[group] : nullptr;
  }
  IDirect3DIndexBuffer9* GetIndexBuffer(DWORD group) const {
    return group < m_indexBuffers.size() ? m_indexBuffers[group] : nullptr;
  }
  // Counts of the draw lists (the primitive lists of the callers).
  DWORD GetOpaqueListCount() const { return static_cast<DWORD>(m_tables.GetOpaqueLists().size()); }
  DWORD GetTranslucentListCount() const { return static_cast<DWORD>(m_tables.GetTranslucentLists().size()); }
  // Colour record r, or null.
  const SColourRecord* GetColourRecord(DWORD record) const;

  // Device memory: managed buffers survive a reset; the device's release
  // drops them.
  void OnLostDevice(CDX3DDevice*) override {}
  BOOL OnResetDevice(CDX3DDevice*) override { return 1; }
  void ReleaseDeviceObjects(CDX3DDevice* device) override;

  // Colour records (kinds 0..3), as the recolouring of ships and characters
  // uses them; an index out of range changes nothing.
  void ColourRecordSetColour(DWORD record, float r, float g, float b, float a);
  void ColourRecordSetAmbient(DWORD record, float r, float g, float b, float a);
  void ColourRecordSetDiffuse(DWORD record, float r, float g, float b, float a);
  void ColourRecordSetSpecular(DWORD record, float r, float g, float b, float power);
  void ColourRecordSetAlpha(DWORD record, float a);

 private:
  explicit CDXModelDataXVM2(IResourceCreator* creator) : m_creator(creator) {}
  SColourRecord* Record(DWORD record);
  BOOL CreateDeviceObjects(CDX3DDevice* device, DWORD usage, DWORD priority);
  struct DrawState;
  void DrawLists(CDX3DDevice* device, CChildModelObject* instance, const std::vector<SDrawList>& lists, int materials);
  bool SetBlendMatrices(CDX3DDevice* device, CChildModelObject* instance, const SDrawList& list);
  void ApplyStage(CDX3DDevice* device, CChildModelObject* instance, DWORD stage, const SModelMaterial& material,
                  bool withOps);
  void DrawCalls(CDX3DDevice* device, const SDrawList& list);
  void DrawMultiPass(CDX3DDevice* device, CChildModelObject* instance, const SDrawList& list);
  void ApplyColour(CDX3DDevice* device, CChildModelObject* instance, const SDrawList& list, bool override,
                   const D3DMATERIAL9& overrideMaterial);
  void ApplyStateKey(CDX3DDevice* device, const SDrawList& list);

  IResourceCreator* m_creator;
  CModelDataTables m_tables;
  CDX3DDevice* m_device = nullptr;
  std::vector<IDirect3DVertexBuffer9*> m_vertexBuffers;
  std::vector<IDirect3DIndexBuffer9*> m_indexBuffers;
  DWORD m_priority = 0;
};

// Determinant of the upper-left 3 x 3 block.
float Matrix3Determinant(const D3DXMATRIX& m);
