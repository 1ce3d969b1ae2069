// The per-model switches of a main scene's object renderer: the renderer
// picks the nearest models of the scene's kind (ships at sea, characters on
// land), marks those beyond the visible-model limit as out of draw range and
// draws those beyond the textured-model limit simplified. The models of the
// game subsystems implement it.
#pragma once

#include "platform/win32/Win32Types.h"

class IMainRendererModel {
 public:
  // FALSE: the model is beyond the visible-model limit and is not drawn.
  virtual void SetInDrawRange(BOOL inRange) = 0;
  // TRUE: the model is drawn without its full textures.
  virtual void SetSimplified(BOOL simplified) = 0;

 protected:
  ~IMainRendererModel() = default;
};
