#include "land/CollisionNode.h"

namespace {
float DistanceSquared3(const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}
}  // namespace

D3DXVECTOR4 SCollisionNode::GetCentre() const {
  return D3DXVECTOR4((minX + maxX) * 0.5f, (minY + maxY) * 0.5f, (minZ + maxZ) * 0.5f, 1.0f);
}

void SCollisionBox::Expand(const D3DXVECTOR4& p) {
  if (p.x < minX) minX = p.x;
  if (p.y < minY) minY = p.y;
  if (p.z < minZ) minZ = p.z;
  if (p.x > maxX) maxX = p.x;
  if (p.y > maxY) maxY = p.y;
  if (p.z > maxZ) maxZ = p.z;
}

bool SCollisionBox::Overlaps(const SCollisionNode& n) const {
  return minX <= n.maxX && maxX >= n.minX && minZ <= n.maxZ && maxZ >= n.minZ && minY <= n.maxY && maxY >= n.minY;
}

BOOL ChooseNearerHit(const D3DXVECTOR4& rayStart, SGroundHit& a, BOOL foundA, const SGroundHit& b, BOOL foundB) {
  if (foundB && (!foundA || DistanceSquared3(b.point, rayStart) < DistanceSquared3(a.point, rayStart))) a = b;
  return (foundA || foundB) ? TRUE : FALSE;
}
