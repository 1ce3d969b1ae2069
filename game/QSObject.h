// CQSObject: the dynamically creatable game object that the game's actors
// derive from; it adds nothing to CGameObject.
#pragma once

#include "app/GameObject.h"

class CQSObject : public CGameObject {
  DECLARE_DYNCREATE(CQSObject)
 public:
  CQSObject() = default;
  ~CQSObject() override = default;
};
