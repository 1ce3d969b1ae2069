// The shared records of the ground collision: the box tree node of the floor,
// wall and model trees, a growable box, the hit records of ray and floor
// queries, and the choice between two hits.
#pragma once

#include "platform/d3dx9/D3DX9.h"
#include "platform/win32/Win32Types.h"

// A node of a collision box tree (32 bytes in files). second == 0 marks a leaf
// whose first is the index of the first of its primitive's three vertices;
// any other node is inner with children first and second. Node 0 is the root.
struct SCollisionNode {
  float minX = 0.0f, minY = 0.0f, minZ = 0.0f;
  float maxX = 0.0f, maxY = 0.0f, maxZ = 0.0f;
  DWORD first = 0;
  DWORD second = 0;

  bool IsLeaf() const { return second == 0; }
  // The box centre (w = 1).
  D3DXVECTOR4 GetCentre() const;
  D3DXVECTOR4 GetMin() const { return D3DXVECTOR4(minX, minY, minZ, 1.0f); }
  D3DXVECTOR4 GetMax() const { return D3DXVECTOR4(maxX, maxY, maxZ, 1.0f); }
};
inline constexpr DWORD kCollisionNodeSize = 32;
inline constexpr DWORD kCollisionVertexSize = 12;

// An axis-aligned box grown point by point; starts empty (min above max).
struct SCollisionBox {
  float minX = 3.4028235e38f, minY = 3.4028235e38f, minZ = 3.4028235e38f;
  float maxX = -3.4028235e38f, maxY = -3.4028235e38f, maxZ = -3.4028235e38f;

  void Expand(const D3DXVECTOR4& p);
  // Inclusive overlap with a node's box on x, z and y.
  bool Overlaps(const SCollisionNode& node) const;
};

// What a ray query hit: kind 0 for grid, model and floor hits, 2 for walls
// (callers start it at -1); two words the collision classes leave as the
// caller set them; the point (w = 1) and the unnormalised surface normal
// (w = 0) of the segment test.
struct SGroundHit {
  int kind = -1;
  int object = -1;
  int value = 0;
  D3DXVECTOR4 point{0.0f, 0.0f, 0.0f, 1.0f};
  D3DXVECTOR4 normal{0.0f, 0.0f, 0.0f, 0.0f};
};

// The highest floor under or over a point: height, normal (w = 0), the ground
// attribute of its triangle and its blend value (-1 = none). The two leading
// words and the last are the caller's.
struct SFloorHit {
  int reserved0 = 0;
  int reserved1 = 0;
  float height = 0.0f;
  D3DXVECTOR4 normal{0.0f, 1.0f, 0.0f, 0.0f};
  int attribute = 0;
  float blend = -1.0f;
  int reserved2 = 0;
};

// Keeps the nearer of two hits in a: b replaces a when only b was found, or
// both were and b lies strictly nearer to the ray start. Answers whether
// either was found.
BOOL ChooseNearerHit(const D3DXVECTOR4& rayStart, SGroundHit& a, BOOL foundA, const SGroundHit& b, BOOL foundB);
