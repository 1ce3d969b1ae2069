// Cloth and hair of the town's characters: the manager a character model
// owns (anchor source 0 on the model's bones, 1 on its body part, 2 on its
// ground frame) and the two object kinds it makes, which fade with their
// character and take its dye colours.
#pragma once

#include "cloth/ClothObject.h"
#include "game/CharacterCloth.h"

class CQSCharacterModel;

// The opacity of the character model an object hangs on (through its bone
// anchor), or 1 when it hangs on none.
float CharacterClothAlpha(const CClothSimObject& object);
// Diffuse and ambient (1, 1, 1, alpha) while alpha < 1 (answers 1).
BOOL CharacterFadeModifier(float alpha, _D3DMATERIAL9* material);

class alignas(16) CQSCharacterClothObject : public CClothObject, public ICharacterClothObject {
 public:
  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || CClothObject::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }

  BOOL GetMaterialModifier(_D3DMATERIAL9* material) override;

  // ICharacterClothObject.
  void SetTexture(C3DResource* texture, int image) override;
  using CClothObject::AttachCollisionGroup;
  using CClothObject::SetKey;
  void SetKey(int key) override { CClothObject::SetKey(static_cast<WORD>(key)); }
  void AttachCollisionGroup(int source, DWORD key) override;
  void RequestReset() override { CClothObject::RequestReset(); }
  void SetManager(const class CQSCharacterClothManager* manager) { m_manager = manager; }

 private:
  const class CQSCharacterClothManager* m_manager = nullptr;
};

class alignas(16) CQSCharacterPonytailObject : public CPonytailObject, public ICharacterClothObject {
 public:
  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || CPonytailObject::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }

  BOOL GetMaterialModifier(_D3DMATERIAL9* material) override;

  void SetTexture(C3DResource* texture, int image) override;
  using CPonytailObject::AttachCollisionGroup;
  using CPonytailObject::SetKey;
  void SetKey(int key) override { CPonytailObject::SetKey(static_cast<WORD>(key)); }
  void AttachCollisionGroup(int source, DWORD key) override;
  void RequestReset() override { CPonytailObject::RequestReset(); }
  void SetManager(const class CQSCharacterClothManager* manager) { m_manager = manager; }

 private:
  const class CQSCharacterClothManager* m_manager = nullptr;
};

class CQSCharacterClothManager : public CClothManager, public ICharacterClothManager {
 public:
  CClothSimObject* CreateObject(C3DResource* data, const SClothAnchorSource* source) override;

  // ICharacterClothManager.
  ICharacterClothObject* AddObject(C3DResource* data, int anchor) override;
  void RemoveByKey(int key) override { CClothManager::RemoveByKey(static_cast<WORD>(key)); }
  void Update(float dt) override { CClothManager::Update(dt); }
  void UpdateAnchors() override { CClothManager::UpdateAnchors(); }
  void RenderOpaque(CDX3DDevice* device) override { CClothManager::RenderOpaque(device); }
  void RenderTranslucent(CDX3DDevice* device) override { CClothManager::RenderTranslucent(device); }
  void RenderOpaqueNoMaterial(CDX3DDevice* device) override { CClothManager::RenderOpaqueNoMaterial(device); }
  void RenderTranslucentNoMaterial(CDX3DDevice* device) override { CClothManager::RenderTranslucentNoMaterial(device); }
  void SetDyeColor(int key, int material, const D3DXVECTOR4& a, const D3DXVECTOR4& b) override;
};

// The factory the program registers (SetCharacterClothFactory): a manager
// with anchor source 0 on the model's bones, 1 on its body part and 2 on
// its ground frame.
ICharacterClothManager* CreateCharacterClothManager(CQSCharacterModel* model);
