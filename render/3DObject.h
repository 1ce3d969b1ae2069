// I3DObject and C3DObject: every drawable thing of the 3D scene. One object
// answers three interfaces: I3DObject (update, visibility, drawing),
// IAttachment (node matrices others can hang on) and ITypeID (run-time type
// ids with kind tests and casts; CastTo answers the complete object).
#pragma once

#include "core/TypeID.h"
#include "platform/d3dx9/D3DX9.h"
#include "render/Attachment.h"

class CDX3DDevice;
struct _D3DMATERIAL9;

class I3DObject {
 public:
  virtual void Update(float dt) = 0;
  // 1 visible (with the view-space depth of its origin), 0 culled.
  virtual BOOL CheckVisible(CDX3DDevice* device, float* depth) = 0;
  virtual void RenderOpaque(CDX3DDevice* device) = 0;
  virtual void RenderTranslucent(CDX3DDevice* device) = 0;
  // Geometry only, for shadow and depth passes.
  virtual void RenderOpaqueNoMaterial(CDX3DDevice* device) = 0;
  virtual void RenderTranslucentNoMaterial(CDX3DDevice* device) = 0;
  // 1 when the object wants its materials modulated by the one written.
  virtual BOOL GetMaterialOverride(_D3DMATERIAL9* material) = 0;
  // Model-space box, w = 1.
  virtual void GetBoundingBox(D3DXVECTOR4* min, D3DXVECTOR4* max) = 0;

 protected:
  ~I3DObject() = default;
};

class C3DObject : public I3DObject, public IAttachment, public ITypeID {
 public:
  virtual ~C3DObject() = default;

  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID; }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }

  void Update(float) override {}
  void RenderOpaqueNoMaterial(CDX3DDevice* device) override { RenderOpaque(device); }
  void RenderTranslucentNoMaterial(CDX3DDevice* device) override { RenderTranslucent(device); }
  BOOL GetMaterialOverride(_D3DMATERIAL9*) override { return FALSE; }
  // The further operation no class of the system gives a meaning.
  virtual void Notify(void*) {}

  // The visibility flag: 1 at construction; visibility tests may clear it.
  BOOL IsVisibleFlag() const { return m_visible; }
  void SetVisibleFlag(BOOL visible) { m_visible = visible; }

 private:
  BOOL m_visible = TRUE;
};
