// The rotation of the sky: latitude, month and time of day turned into a
// 3 x 4 rotation (rows 0 to 2 of a row-vector matrix) and into the
// directions toward the sun and the moon.
#pragma once

#include "platform/d3dx9/D3DX9.h"

class CEarthRotation {
 public:
  CEarthRotation();

  // B (about y by -((month - 9.7) x 30 degrees + t' x 360 degrees), t' = t - 1
  // past noon) followed by A (about x by latitude - 90 degrees).
  void Compute(float latitude, float month, float timeOfDay);
  // Unit directions toward the sun and the moon.
  void ComputeSunMoon(D3DXVECTOR4* sunOut, D3DXVECTOR4* moonOut, float latitude, float month, float timeOfDay);

  const D3DXMATRIX& GetRotation() const { return m_rotation; }

 protected:
  D3DXMATRIX m_rotation;  // rows 0 to 2 used
};
