/*
 * Character cloth and ponytail objects fade with their anchor character model's alpha, take their
 * textures through a cast to CDXTexture, and attach collision groups through the anchor sources of
 * the manager they belong to. The manager builds objects with CreateObjectOf from two factories
 * and then gives each object its manager, which AttachCollisionGroup needs; until then that call
 * does nothing. AddObject hands objects out through the ICharacterClothObject interface.
 * SetDyeColor writes dye colours into the draw-header materials of the objects with a given key.
 * CreateCharacterClothManager registers three anchors of the model: its bones at 0, its body part
 * at 1 and its ground attachment at 2.
 */
#include "cloth/CharacterClothObjects.h"

#include <new>

#include "game/QSCharacterModel.h"
#include "render/DXModelDataXVM2.h"
#include "render/DXTexture.h"

CTypeID CQSCharacterClothObject::ms_typeID;
CTypeID CQSCharacterPonytailObject::ms_typeID;

// Alpha is 1 when the object has no anchor model or the anchor is not a character model.
float CharacterClothAlpha(const CClothSimObject& object) {
  CChildModelObject* model = object.GetAnchorModel();
  if (!model) return 1.0f;
  const auto* character =
      static_cast<const CQSCharacterModel*>(static_cast<const ITypeID*>(model)->CastTo(CQSCharacterModel::ms_typeID));
  return character ? character->GetAlpha() : 1.0f;
}

BOOL CharacterFadeModifier(float alpha, _D3DMATERIAL9* material) {
  // The negated test also answers FALSE for a NaN alpha, so only an alpha below 1 makes a
  // modifier.
  if (!(alpha < 1.0f)) return FALSE;
  // With a null material the answer is still TRUE; otherwise the material is cleared and gets
  // white diffuse and ambient colours that carry the alpha.
  if (material) {
    *material = D3DMATERIAL9{};
    material->Diffuse = {1, 1, 1, alpha};
    material->Ambient = {1, 1, 1, alpha};
  }
  return TRUE;
}

namespace {

CDXTexture* AsTexture(C3DResource* texture) {
  // CastTo yields null for a resource that is not a texture, so SetTexture then receives null.
  return texture ? static_cast<CDXTexture*>(texture->CastTo(CDXTexture::ms_typeID)) : nullptr;
}

}  // namespace

BOOL CQSCharacterClothObject::GetMaterialModifier(_D3DMATERIAL9* material) {
  return CharacterFadeModifier(CharacterClothAlpha(*this), material);
}

void CQSCharacterClothObject::SetTexture(C3DResource* texture, int image) {
  CClothSimObject::SetTexture(AsTexture(texture), static_cast<DWORD>(image));
}

void CQSCharacterClothObject::AttachCollisionGroup(int source, DWORD key) {
  // Nothing is attached when the object has no manager yet or the manager knows no anchor for
  // source.
  if (const SClothAnchorSource* anchor = m_manager ? m_manager->GetAnchor(source) : nullptr)
    CClothObject::AttachCollisionGroup(anchor, key);
}

BOOL CQSCharacterPonytailObject::GetMaterialModifier(_D3DMATERIAL9* material) {
  return CharacterFadeModifier(CharacterClothAlpha(*this), material);
}

void CQSCharacterPonytailObject::SetTexture(C3DResource* texture, int image) {
  CClothSimObject::SetTexture(AsTexture(texture), static_cast<DWORD>(image));
}

void CQSCharacterPonytailObject::AttachCollisionGroup(int source, DWORD key) {
  if (const SClothAnchorSource* anchor = m_manager ? m_manager->GetAnchor(source) : nullptr)
    CPonytailObject::AttachCollisionGroup(anchor, key);
}

CClothSimObject* CQSCharacterClothManager::CreateObject(C3DResource* data, const SClothAnchorSource* source) {
  // The nothrow factories give null when allocation fails.
  CClothSimObject* object = CreateObjectOf(
      data, source, []() -> CClothObject* { return new (std::nothrow) CQSCharacterClothObject; },
      []() -> CPonytailObject* { return new (std::nothrow) CQSCharacterPonytailObject; });
  if (!object) return nullptr;
  // Only objects of the two character types get the manager; any other object is returned without
  // one.
  if (void* p = object->CastTo(CQSCharacterClothObject::ms_typeID))
    static_cast<CQSCharacterClothObject*>(p)->SetManager(this);
  else if (void* q = object->CastTo(CQSCharacterPonytailObject::ms_typeID))
    static_cast<CQSCharacterPonytailObject*>(q)->SetManager(this);
  return object;
}

ICharacterClothObject* CQSCharacterClothManager::AddObject(C3DResource* data, int anchor) {
  CClothSimObject* object = CClothManager::AddObject(data, anchor);
  if (!object) return nullptr;
  // Objects of neither character type give null.
  if (void* p = object->CastTo(CQSCharacterClothObject::ms_typeID)) return static_cast<CQSCharacterClothObject*>(p);
  if (void* q = object->CastTo(CQSCharacterPonytailObject::ms_typeID))
    return static_cast<CQSCharacterPonytailObject*>(q);
  return nullptr;
}

void CQSCharacterClothManager::SetDyeColor(int key, int material, const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
  for (std::size_t i = 0; i < GetObjectCount(); ++i) {
    CClothSimObject* object = GetObject(i);
    // The key is compared after truncation to WORD: a key of 65537 matches objects whose key is 1.
    if (object->GetKey() != static_cast<WORD>(key)) continue;
    SClothDrawHeader* header = object->GetDrawHeader();
    // An object without a draw header, or a material index outside its list, is skipped instead of
    // failing.
    if (!header || material < 0 || static_cast<std::size_t>(material) >= header->Materials.size()) continue;
    // As the model data's dye operations: colour a to the diffuse, b to
    // the ambient colour; kinds 0 and 1 have no dye colours.
    SColourRecord& r = header->Materials[static_cast<std::size_t>(material)];
    if (r.kind < 2) continue;
    r.f[3] = a.x, r.f[4] = a.y, r.f[5] = a.z, r.f[6] = a.w;
    r.f[0] = b.x, r.f[1] = b.y, r.f[2] = b.z, r.f[6] = b.w;
  }
}

ICharacterClothManager* CreateCharacterClothManager(CQSCharacterModel* model) {
  auto* manager = new (std::nothrow) CQSCharacterClothManager;
  // With no model the manager has no anchors; the result is null only when allocation failed.
  if (!manager || !model) return manager;
  manager->SetBoneAnchor(0, model);
  manager->SetNodeAnchor(1, &model->GetPart(CQSCharacterModel::kBodySlot));
  manager->SetNodeAnchor(2, &model->GetGroundAttachment());
  return manager;
}
