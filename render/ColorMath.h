// RGBA colour arithmetic on four-float colours, and two small math constants
// shared by the drawing code above the render layer.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9Math.h"

// Every channel times s.
void ColorScale(D3DCOLORVALUE* colour, float s);
// Every channel times the same channel of `other`.
void ColorModulate(D3DCOLORVALUE* colour, const D3DCOLORVALUE& other);
// Every channel plus the same channel of `other`.
void ColorAdd(D3DCOLORVALUE* colour, const D3DCOLORVALUE& other);
// Every channel plus s times the same channel of `other`.
void ColorAddScaled(D3DCOLORVALUE* colour, const D3DCOLORVALUE& other, float s);
// Every channel clamped to [0, 1] (NaN gives 0).
void ColorSaturate(D3DCOLORVALUE* colour);
// out = t * b + (1 - t) * a, channel by channel; `out` may alias a or b.
void ColorLerp(D3DCOLORVALUE* out, const D3DCOLORVALUE& a, const D3DCOLORVALUE& b, float t);
// halfRange = (a - b) / 2 and centre = (a + b) / 2; the outputs may alias
// the inputs.
void ColorMidRange(D3DCOLORVALUE* halfRange, D3DCOLORVALUE* centre, const D3DCOLORVALUE& a, const D3DCOLORVALUE& b);

// A constant 4 x 4 identity matrix.
const D3DXMATRIX& IdentityMatrixConstant();
// Whether |x|, |y| and |z| are all below 1e-6 (w is not looked at).
bool IsNearZeroVector(const D3DXVECTOR4& v);
