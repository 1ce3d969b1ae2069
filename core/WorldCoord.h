// World coordinates and directions: the game stores positions as integers (one
// world unit is 10 units of 3D space) and headings as a signed direction step
// of 2 degrees (d = 0 faces +z, -45 faces +x, 45 faces -x, +-90 faces -z).
#pragma once

#include "platform/d3dx9/D3DX9.h"

// A position on the ground plane in world units.
struct SWorldPos {
  int x;
  int z;
};

// 10 n as a float.
float WorldToUnits(int n);
void WorldToUnits(float* out, int n);
// trunc(x / 10), but 1 when that is 0 or less for a non-negative x.
int UnitsToWorldAtLeastOne(float x);
// (10 x, 0, 10 z, 1).
void WorldPosToVec3(D3DXVECTOR4* out, const SWorldPos& pos);
// (trunc(p.x / 10), trunc(p.z / 10)), saturated to the int range.
void Vec3ToWorldPos(SWorldPos* out, const D3DXVECTOR4& p);
void WorldXZToVec3(D3DXVECTOR4* out, int x, int z);
void WorldXYZToVec3(D3DXVECTOR4* out, int x, int y, int z);

// atan2(a, b) in degrees truncated toward zero; for b = 0: 0, 90 or -90 by
// the sign of a.
short AngleDegrees(float a, float b);
// The heading of v in degrees: 0 toward +z, 90 toward -x, -90 toward +x, 180 toward -z.
short VecToAngle(const D3DXVECTOR4& v);
// The direction step of v (VecToAngle / 2).
signed char VecToDirection(const D3DXVECTOR4& v);
signed char VecToDirectionByte(signed char* out, const D3DXVECTOR4& v);
// The unit vector (x, 0, z, 0) of a direction step from the 181-entry table
// (three decimals); steps outside [-90, 90] wrap around the turn.
void DirectionToVec(D3DXVECTOR4* out, int step);
