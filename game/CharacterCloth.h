// The cloth service of a character land model. The cloth simulation lives in
// a module above the game state, so the model reaches it through these
// interfaces: the cloth module registers a factory, and each model owns the
// manager the factory makes. Without a factory a model has no cloth.
#pragma once

#include "platform/d3dx9/D3DX9.h"
#include "platform/win32/Win32Types.h"

class C3DResource;
class CDX3DDevice;

// One cloth or ponytail object of a character part.
class ICharacterClothObject {
 public:
  virtual void SetTexture(C3DResource* texture, int image) = 0;
  virtual void SetKey(int key) = 0;
  // Attaches the object's own collision shapes of group `key`, placed on
  // anchor source `source` of its manager.
  virtual void AttachCollisionGroup(int source, DWORD key) = 0;
  // Starts the simulation again from the anchored rest pose.
  virtual void RequestReset() = 0;

 protected:
  ~ICharacterClothObject() = default;
};

// The cloth objects of one character, keyed by part slot.
class ICharacterClothManager {
 public:
  virtual ~ICharacterClothManager() = default;
  // A new object made from cloth data `data` hanging on anchor `anchor`
  // (0: the skeleton, 1: the body part, 2: the ground frame); null when the
  // data cannot make one. The manager owns the object.
  virtual ICharacterClothObject* AddObject(C3DResource* data, int anchor) = 0;
  virtual void RemoveByKey(int key) = 0;
  virtual void Update(float dt) = 0;
  virtual void UpdateAnchors() = 0;
  virtual void RenderOpaque(CDX3DDevice* device) = 0;
  virtual void RenderTranslucent(CDX3DDevice* device) = 0;
  virtual void RenderOpaqueNoMaterial(CDX3DDevice* device) = 0;
  virtual void RenderTranslucentNoMaterial(CDX3DDevice* device) = 0;
  // Dye colours of the objects keyed `key`: pair colour a and b into their
  // material `material` (the model's dye rule; kinds without dye colours
  // ignore them).
  virtual void SetDyeColor(int key, int material, const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
    (void)key, (void)material, (void)a, (void)b;
  }
};

class CQSCharacterModel;

// Makes the cloth manager of a model; registered by the cloth module.
using CharacterClothFactory = ICharacterClothManager* (*)(CQSCharacterModel* model);
void SetCharacterClothFactory(CharacterClothFactory factory);
CharacterClothFactory GetCharacterClothFactory();
