// CMotionModelObject: a model object that is its own motion controller.
#pragma once

#include "render/ModelObject.h"
#include "render/MotionModelController.h"

class alignas(16) CMotionModelObject : public CModelObject, public CMotionModelController {
 public:
  CMotionModelObject() { SetController(this); }
  ~CMotionModelObject() override { SetController(nullptr); }

  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || CModelObject::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }

  void Update(float dt) override { CModelObject::Update(dt); }
  void Update(CModelObject* model, float dt) override { CMotionModelController::Update(model, dt); }
};
