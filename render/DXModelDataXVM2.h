// CDXModelDataXVM2: the model resource made from one "XVMD" file: its checked
// tables (frame hierarchy with rest pose, bones, materials, colour records,
// texture animations, draw lists). Model instances reference it, build their
// frames from its rest pose and ask it for bind poses, links and bounds.
#pragma once

#include <memory>

#include "core/3DResource.h"
#include "render/ModelDataTables.h"

class IResourceCreator;

// Time and update count of an instance's texture animations.
class CXVM2TextueTransformParam {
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
inline void ReleaseModelPrimBuffer(CXVM2TextueTransformParam* object) {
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

class CDXModelDataXVM2 : public CDXModelDataBase {
 public:
  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || CDXModelDataBase::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }

  // A model over the chain of three blocks ReadModelData made (table area,
  // index block, vertex block), or null when a block is missing or the
  // tables fail their checks.
  static CDXModelDataXVM2* Create(IResourceCreator* creator, const CDataBlock& chain);

  CModelDataTables& GetTables() { return m_tables; }
  const CModelDataTables& GetTables() const { return m_tables; }
  SModelFrames::Rest GetRest() const { return m_tables.GetRest(); }
  DWORD GetFrameCount() const { return m_tables.GetFrameCount(); }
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

  IResourceCreator* m_creator;
  CModelDataTables m_tables;
};

// Determinant of the upper-left 3 x 3 block.
float Matrix3Determinant(const D3DXMATRIX& m);
