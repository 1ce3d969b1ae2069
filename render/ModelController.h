// IModelController: what animates a model object (motion controllers of
// characters, ships and seagulls derive from CMotionModelController).
#pragma once

class CModelObject;

class IModelController {
 public:
  virtual void Attach(CModelObject* model) = 0;
  virtual void Detach(CModelObject* model) = 0;
  virtual void Update(CModelObject* model, float dt) = 0;
  virtual ~IModelController() = default;
  virtual void OnMotionEnd() = 0;
};
