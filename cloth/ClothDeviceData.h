// The cloth data resources of resource type 3: CDXClothData ("NUNO" cloth)
// and CDXPonytailData ("HIMO" hair), both with Direct3D buffers, beside the
// collision-only CClothCollisionData, and the creators that build them. The
// type's creator, CClothSimDataCreator, passes each block to the inner
// creator its magic names and destroys each resource through the one whose
// marker it carries.
#pragma once

#include "cloth/ClothData.h"
#include "cloth/ClothDraw.h"
#include "cloth/Ponytail.h"
#include "render/DXDeviceMemory.h"

class CDX3DDevice;

// What the two drawable kinds share: the prepared block's draw header, the
// bounding radius and the draw state. Joins the device's device-memory list
// when built.
class CDXClothDrawableData : public CClothSimData, public CDXDeviceMemory {
 public:
  explicit CDXClothDrawableData(const CDataBlock& block) : CClothSimData(block) {}
  float GetBoundingRadius() const { return m_boundingRadius; }
  SClothDrawHeader& GetDrawHeader() { return m_header; }
  CClothDrawState& GetDrawState() { return m_draw; }

  // Device memory: the buffers live in the default pool.
  void OnLostDevice(CDX3DDevice* device) override { m_draw.ReleaseBuffers(device); }
  // Makes the buffers again; 0 when one cannot be made (the resource then
  // draws nothing until a later reset makes them), 1 also when the data has
  // no buffers.
  BOOL OnResetDevice(CDX3DDevice* device) override;
  void ReleaseDeviceObjects(CDX3DDevice* device) override { m_draw.ReleaseBuffers(device); }

  // The watch over the block, armed by its preparation with the ranges the
  // check lets it write (where kBlockWriteGuardOn; never armed elsewhere).
  CBlockWriteGuard& GetBlockGuard() { return m_blockGuard; }
  const CBlockWriteGuard& GetBlockGuard() const { return m_blockGuard; }
  // Stops the program when a byte of the block outside those ranges has
  // changed since its check (`what` names the moment); nothing unarmed.
  void VerifyBlock(const char* what) const { m_blockGuard.Verify(what); }

 protected:
  float m_boundingRadius = 0.0f;
  SClothDrawHeader m_header;
  CClothDrawState m_draw;
  CBlockWriteGuard m_blockGuard;
};

class CDXClothData;
class CDXPonytailData;
// The drawable data behind a resource, or null.
CDXClothDrawableData* AsClothDrawable(C3DResource* resource);

class CDXClothData : public CDXClothDrawableData {
 public:
  CDXClothData(const CDataBlock& block, const SClothBlockView& view) : CDXClothDrawableData(block), m_view(view) {}
  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || CClothSimData::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }
  const SClothBlockView& GetView() const { return m_view; }

 private:
  SClothBlockView m_view;
};

class CDXPonytailData : public CDXClothDrawableData {
 public:
  CDXPonytailData(const CDataBlock& block, const SPonytailBlockView& view)
      : CDXClothDrawableData(block), m_view(view) {}
  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || CClothSimData::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }
  const SPonytailBlockView& GetView() const { return m_view; }

 private:
  SPonytailBlockView m_view;
};

// Builds cloth data: checks and prepares the block, reads its draw header,
// makes the buffers and joins the device's list. Null (the block released)
// without a device or for a block it refuses.
class CClothDataCreator : public CResourceCreator {
 public:
  void SetDevice(CDX3DDevice* device) { m_device = device; }
  CDX3DDevice* GetDevice() const { return m_device; }
  C3DResource* CreateResource(CDataBlock& block) override;
  // Releases the buffers, leaves the device's list and deletes.
  void DestroyResource(C3DResource* resource) override;

 protected:
  CDX3DDevice* m_device = nullptr;
};

class CPonytailDataCreator : public CClothDataCreator {
 public:
  C3DResource* CreateResource(CDataBlock& block) override;
};

// The creator of resource type 3.
class CClothSimDataCreator : public CResourceCreator {
 public:
  // The device the cloth and hair creators build their buffers on.
  void SetDevice(CDX3DDevice* device);
  C3DResource* CreateResource(CDataBlock& block) override;
  void DestroyResource(C3DResource* resource) override;
  CClothDataCreator& GetClothCreator() { return m_cloth; }
  CPonytailDataCreator& GetPonytailCreator() { return m_ponytail; }
  CClothCollisionDataCreator& GetCollisionCreator() { return m_collision; }

 private:
  CClothDataCreator m_cloth;
  CPonytailDataCreator m_ponytail;
  CClothCollisionDataCreator m_collision;
};
