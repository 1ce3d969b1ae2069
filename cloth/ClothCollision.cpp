// Collision shapes bound to skeleton nodes, their colliders (the shape placed
// in the simulation's anchor frame, interpolated across sub-steps), the
// contact tests of the cloth step, the push-out after a reset and the
// hair-link responses of the ponytail engine.
//
// Unit space: a sphere is |p| <= 1, a cylinder -1 < x < 1 with y^2 + z^2 < 1,
// a half-space z < 0 (+z outside).
#include <cmath>
#include <cstring>
#include <new>

#include "cloth/ClothFormat.h"
#include "cloth/ClothSim.h"
#include "core/AlignedAlloc.h"
#include "core/ByteReader.h"
#include "core/MathUtil.h"
#include "core/VectorOps.h"

using namespace vecops;
using namespace clothfmt;

namespace {

// w is forced to 1 so the matrix's translation row applies; the result's w is whatever the matrix
// gives.
D3DXVECTOR4 MapPoint(const D3DXVECTOR4& p, const D3DXMATRIX& m) {
  const D3DXVECTOR4 in(p.x, p.y, p.z, 1.0f);
  D3DXVECTOR4 out;
  D3DXVec4Transform(&out, &in, &m);
  return out;
}
// A direction gets w 0, so the translation row is ignored.
D3DXVECTOR4 MapDirection(const D3DXVECTOR4& v, const D3DXMATRIX& m) {
  return TransformNormal(v, m, 0.0f);
}
float LengthSq3(const D3DXVECTOR4& v) {
  return Dot3(v, v);
}
// In the row-vector convention the translation sits in row 3.
D3DXVECTOR4 Translation(const D3DXMATRIX& m) {
  return Row(m, 3);
}

}  // namespace

// All four components blend; t = 0 gives a and t = 1 gives b.
D3DXVECTOR4 Lerp(const D3DXVECTOR4& a, const D3DXVECTOR4& b, float t) {
  return a * (1.0f - t) + b * t;
}

// Removes v's part along n and keeps w; n is taken as unit length. Example: v = (1, 2, 0) and n =
// (0, 1, 0) give (1, 0, 0).
D3DXVECTOR4 ProjectOntoPlane(const D3DXVECTOR4& v, const D3DXVECTOR4& n) {
  const float d = Dot3(v, n);
  return D3DXVECTOR4(v.x - n.x * d, v.y - n.y * d, v.z - n.z * d, v.w);
}

// ---- shapes --------------------------------------------------------------

SClothShape DecodeShape(const BYTE* record) {
  SClothShape s;
  // The record's address serves as the shape's identity: ShapeInUse and ClothColliders_DetachShape
  // match on it.
  s.Record = record;
  s.Node = LoadLeU32(record + kShapeNodeAt);
  s.Kind = LoadLeU32(record + kShapeKindAt);
  s.Key = LoadLeU32(record + kShapeKeyAt);
  for (int i = 0; i < 3; ++i) s.Scale[i] = LoadLeF32(record + kShapeScaleAt + 4 * i);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) s.Matrix.m[r][c] = LoadLeF32(record + kShapeMatrixAt + 16 * r + 4 * c);
  return s;
}

// Rewrites the record in place. Each of the first three matrix rows becomes its unit direction
// times that axis's scale, with its fourth entry zeroed; row 3 is left as read. Example: row (2,
// 0, 0) with scale 0.5 becomes (0.5, 0, 0, 0). With positive scales, a second call leaves the
// record unchanged.
void PrepareShape(BYTE* record) {
  for (int r = 0; r < 3; ++r) {
    BYTE* row = record + kShapeMatrixAt + 16 * r;
    D3DXVECTOR4 v(LoadLeF32(row), LoadLeF32(row + 4), LoadLeF32(row + 8), 0.0f);
    v = Normalize3(v);
    const float scale = LoadLeF32(record + kShapeScaleAt + 4 * r);
    StoreF32(row, v.x * scale);
    StoreF32(row + 4, v.y * scale);
    StoreF32(row + 8, v.z * scale);
    StoreF32(row + 12, 0.0f);
  }
}

// ---- colliders -----------------------------------------------------------

void BuildColliderFrame(SClothColliderFrame* frame, const D3DXMATRIX& placement) {
  // Full maps unit space into simulation space. Rigid is the same mapping with unit axes, so it
  // turns normals without the shape's scale. Each matrix gets its matching inverse.
  frame->Full = placement;
  MatrixInverseAffine(&frame->FullInverse, placement);
  MatrixNormalizeAxes(&frame->Rigid, placement);
  MatrixInverseRigid(&frame->RigidInverse, frame->Rigid);
}

void PlaceCollider(SClothCollider* c, const D3DXMATRIX& b) {
  D3DXMATRIX node;
  // node = R(node) * b, where b is the simulation anchor's rest inverse, so the rest placement is
  // expressed relative to the anchor's rest frame; the shape matrix then goes in front.
  c->Anchor->MulRestRight(static_cast<int>(c->Shape.Node), &node, b);
  D3DXMatrixMultiply(&c->Placement, &c->Shape.Matrix, &node);
}

bool BeginColliderFrame(SClothCollider* c) {
  // The block holds the current frame, the previous frame and the delta matrix, in that order. It
  // comes from the scratch stack, so EndColliderFrame must pop it before anything pushed earlier
  // is popped.
  BYTE* block = static_cast<BYTE*>(Scratch_Push(kColliderBlockSize));
  if (!block) return false;
  c->FrameBlock = block;
  c->Current = reinterpret_cast<SClothColliderFrame*>(block);
  c->Previous = reinterpret_cast<SClothColliderFrame*>(block + sizeof(SClothColliderFrame));
  c->Delta = reinterpret_cast<D3DXMATRIX*>(block + 2 * sizeof(SClothColliderFrame));
  // Current is built from the placement and copied into Previous, so the first sub-step sees the
  // collider at rest.
  BuildColliderFrame(c->Current, c->Placement);
  *c->Previous = *c->Current;
  return true;
}

// Replaces the rotation m by a turn about the same axis through 1/n of its angle. For n = 2 the
// half-angle cosine comes from the trace, cos²(θ/2) = (trace + 1) / 4. A quarter turn has trace 1,
// so c2 = 0.5 and c = s = 0.7071, an eighth of a turn. Larger n go through acos. Out-of-range
// cosines are clamped, and no rotation yields the identity.
void SplitRotation(int n, D3DXMATRIX* m) {
  if (n < 2) return;
  float c, s;
  const float trace = m->_11 + m->_22 + m->_33;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  if (n == 2) {
    const float c2 = (trace + 1.0f) * 0.25f;
    if (c2 < 0.0f) {
      c = 0.0f;
      s = 1.0f;
    } else if (c2 >= 1.0f) {
      *m = identity;
      return;
    } else {
      c = std::sqrt(c2);
      s = std::sqrt(1.0f - c2);
    }
  } else {
    const float cosTheta = (trace - 1.0f) * 0.5f;
    float theta;
    if (cosTheta < -1.0f) {
      theta = 3.14159265358979f;
    } else if (cosTheta >= 1.0f) {
      *m = identity;
      return;
    } else {
      theta = std::acos(cosTheta);
    }
    c = std::cos(theta / static_cast<float>(n));
    s = std::sqrt(std::fmax(0.0f, 1.0f - c * c));
  }
  // The axis comes from the antisymmetric part of m. Because s is never negative, this axis also
  // fixes the turn's sense. A near-zero axis yields the identity.
  const D3DXVECTOR4 axis(m->_23 - m->_32, m->_31 - m->_13, m->_12 - m->_21, 0.0f);
  if (IsTiny3(axis, 1e-6f)) {
    *m = identity;
    return;
  }
  MatrixFromAxisCosSin(m, Normalize3(axis), c, s);
}

void SetColliderSubSteps(SClothCollider* c, int n, const D3DXMATRIX& anchorInverse) {
  c->StepsLeft = static_cast<WORD>(n);
  c->Current->Full = c->Placement;
  const D3DXVECTOR4 oldT = Translation(c->Placement);
  D3DXMATRIX inverse;
  MatrixInverseAffine(&inverse, c->Placement);
  D3DXMATRIX node;
  c->Anchor->MulRight(static_cast<int>(c->Shape.Node), &node, anchorInverse);
  D3DXMatrixMultiply(&c->Placement, &c->Shape.Matrix, &node);
  D3DXMatrixMultiply(c->Delta, &inverse, &c->Placement);
  SplitRotation(n, c->Delta);
  D3DXVECTOR4 t = Sub3(Translation(c->Placement), oldT);
  if (n >= 2) t = Scale3(t, 1.0f / static_cast<float>(n));
  SetRow(c->Delta, 3, D3DXVECTOR4(t.x, t.y, t.z, 1.0f));
}

// Moves one sub-step. The frames swap, so the old current becomes Previous. While two or more
// steps remain, Current is Previous times Delta, with the translation row replaced by Previous's
// plus the per-step shift. The last step rebuilds exactly from Placement, so rounding in the split
// never accumulates. With n = 2, the first call interpolates and the second lands on Placement.
void AdvanceCollider(SClothCollider* c) {
  std::swap(c->Current, c->Previous);
  SClothColliderFrame* cur = c->Current;
  const SClothColliderFrame* prev = c->Previous;
  if (c->StepsLeft < 2) {
    BuildColliderFrame(cur, c->Placement);
  } else {
    const D3DXVECTOR4 t = Translation(*c->Delta);
    D3DXMatrixMultiply(&cur->Full, &prev->Full, c->Delta);
    SetRow(&cur->Full, 3,
           D3DXVECTOR4(prev->Full._41 + t.x, prev->Full._42 + t.y, prev->Full._43 + t.z, prev->Full._44));
    D3DXMatrixMultiply(&cur->Rigid, &prev->Rigid, c->Delta);
    SetRow(&cur->Rigid, 3,
           D3DXVECTOR4(prev->Rigid._41 + t.x, prev->Rigid._42 + t.y, prev->Rigid._43 + t.z, prev->Rigid._44));
    MatrixInverseAffine(&cur->FullInverse, cur->Full);
    MatrixInverseRigid(&cur->RigidInverse, cur->Rigid);
  }
  // StepsLeft stops at 0, so any further call keeps rebuilding from Placement.
  if (c->StepsLeft > 0) c->StepsLeft -= 1;
}

void EndColliderFrame(SClothCollider* c) {
  // Does nothing for a collider whose frame was never begun or has already ended.
  if (!c->FrameBlock) return;
  Scratch_Pop();
  c->FrameBlock = nullptr;
  c->Current = c->Previous = nullptr;
  c->Delta = nullptr;
}

// ---- collider list -------------------------------------------------------

namespace {

bool ShapeInUse(const SClothSim& sim, const BYTE* record) {
  // A linear scan by record address; it keeps each shape attached at most once per simulation.
  for (UINT i = 0; i < sim.Colliders.Count; ++i)
    if (static_cast<const SClothCollider*>(sim.Colliders.Items[i])->Shape.Record == record) return true;
  return false;
}

void FreeCollider(SClothCollider* c) {
  // Colliders are built with placement new in aligned memory, so destruction and freeing are
  // separate steps.
  c->~SClothCollider();
  AlignedFree(c);
}

// What a step pushes: forces, contacts, a block per collider and the
// longest chain's work block.
}  // namespace

SClothCollider* ClothSim_AttachCollisionShape(SClothSim* sim, const BYTE* shape, const SClothAnchorSource* source) {
  // Null comes back for a null shape or source, a shape already attached, or any allocation or
  // list failure; in each failing case nothing stays attached.
  if (!shape || !source || ShapeInUse(*sim, shape)) return nullptr;
  void* memory = AlignedAlloc(sizeof(SClothCollider));
  if (!memory) return nullptr;
  auto* c = new (memory) SClothCollider;
  c->Shape = DecodeShape(shape);
  // Only the pointer is kept, so the anchor source, like the shape record, must outlive the
  // collider.
  c->Anchor = source;
  D3DXMatrixIdentity(&c->Placement);
  // The list is created lazily, with room for 16, on the first attach.
  if (sim->Colliders.Capacity == 0 && !PtrList_Init(&sim->Colliders, 16)) {
    FreeCollider(c);
    return nullptr;
  }
  if (!PtrList_Push(&sim->Colliders, c)) {
    FreeCollider(c);
    return nullptr;
  }
  // More colliders need a larger scratch reserve; it is taken before the
  // next step pushes anything.
  if (sim->HoldsScratch) Scratch_Reserve(StepScratchBytes(*sim, sim->Colliders.Count));
  // While a reset is pending the placement stays the identity. Otherwise the collider is placed in
  // the anchor's rest frame at once, as ClothSim_RefreshColliders does.
  if (!sim->ResetPending) {
    D3DXMATRIX b;
    sim->Anchor->GetRestInverseMatrix(sim->AnchorNode, &b);
    PlaceCollider(c, b);
  }
  return c;
}

int ClothSim_AttachCollisionGroup(SClothSim* sim, const SClothAnchorSource* source, DWORD key) {
  int attached = 0;
  // Without cloth data there are no shapes, so nothing attaches.
  if (!sim->Data) return 0;
  for (UINT k = 0; k < sim->Data->ShapeCount; ++k) {
    const BYTE* shape = sim->Data->Shape(k);
    // Shapes already attached, or failing to attach, are not counted, so the result can be below
    // the number of shapes carrying the key.
    if (LoadLeU32(shape + kShapeKeyAt) == key && ClothSim_AttachCollisionShape(sim, shape, source)) ++attached;
  }
  return attached;
}

int ClothSim_AttachCollisionData(SClothSim* sim, const SClothCollisionView& block, const SClothAnchorSource* source,
                                 DWORD key) {
  int attached = 0;
  // The same selection over a separate collision block; its shape records must outlive the
  // colliders made from them.
  for (UINT k = 0; k < block.Count; ++k) {
    const BYTE* shape = block.Shape(k);
    if (LoadLeU32(shape + kShapeKeyAt) == key && ClothSim_AttachCollisionShape(sim, shape, source)) ++attached;
  }
  return attached;
}

void ClothCollider_Free(SClothCollider* collider) {
  FreeCollider(collider);
}

void ClothColliders_DetachKey(SClothPtrList* colliders, DWORD key) {
  // Walking down from the end means a removal only disturbs entries already visited.
  for (UINT i = colliders->Count; i-- > 0;) {
    auto* c = static_cast<SClothCollider*>(colliders->Items[i]);
    if (c->Shape.Key == key) {
      FreeCollider(c);
      PtrList_RemoveAt(colliders, i);
    }
  }
}

void ClothColliders_DetachShape(SClothPtrList* colliders, const BYTE* shape) {
  for (UINT i = colliders->Count; i-- > 0;) {
    auto* c = static_cast<SClothCollider*>(colliders->Items[i]);
    if (c->Shape.Record == shape) {
      FreeCollider(c);
      PtrList_RemoveAt(colliders, i);
    }
  }
}

void ClothColliders_DetachAll(SClothPtrList* colliders) {
  // Each collider is freed first, then the list is emptied once.
  for (UINT i = 0; i < colliders->Count; ++i) FreeCollider(static_cast<SClothCollider*>(colliders->Items[i]));
  PtrList_Clear(colliders);
}

void ClothSim_DetachCollisionGroup(SClothSim* sim, DWORD key) {
  ClothColliders_DetachKey(&sim->Colliders, key);
}

void ClothSim_DetachCollisionShape(SClothSim* sim, const BYTE* shape) {
  ClothColliders_DetachShape(&sim->Colliders, shape);
}

void ClothSim_DetachAllCollision(SClothSim* sim) {
  ClothColliders_DetachAll(&sim->Colliders);
}

void ClothSim_SetCollisionGroupActive(SClothSim* sim, DWORD key, WORD value) {
  for (UINT i = 0; i < sim->Colliders.Count; ++i) {
    auto* c = static_cast<SClothCollider*>(sim->Colliders.Items[i]);
    // Any nonzero value counts as active in ClothSim_HasCollision.
    if (c->Shape.Key == key) c->Active = value;
  }
}

bool ClothSim_HasCollision(const SClothSim& sim) {
  // While collision is disabled there is no collision, even with active colliders.
  if (!sim.CollisionEnabled) return false;
  for (UINT i = 0; i < sim.Colliders.Count; ++i)
    if (static_cast<const SClothCollider*>(sim.Colliders.Items[i])->Active) return true;
  return false;
}

void ClothSim_RefreshColliders(SClothSim* sim) {
  // An empty list skips the anchor query; otherwise every collider is re-placed from the anchor's
  // rest inverse.
  if (sim->Colliders.Count == 0) return;
  D3DXMATRIX b;
  sim->Anchor->GetRestInverseMatrix(sim->AnchorNode, &b);
  for (UINT i = 0; i < sim->Colliders.Count; ++i)
    PlaceCollider(static_cast<SClothCollider*>(sim->Colliders.Items[i]), b);
}

// Each active collider gets one frame with a single sub-step, which carries it from its rest
// placement to the anchor's current pose. Nodes F up to N − 1 are then pushed out, either along
// each node's normal or back along the point's motion relative to the shape. A failed scratch push
// ends the pass and leaves later colliders untouched.
void ClothSim_PushOutOfColliders(SClothSim* sim, bool alongNormals) {
  for (UINT i = 0; i < sim->Colliders.Count; ++i) {
    auto* c = static_cast<SClothCollider*>(sim->Colliders.Items[i]);
    if (!c->Active) continue;
    if (!BeginColliderFrame(c)) return;
    SetColliderSubSteps(c, 1, sim->AnchorInverse);
    AdvanceCollider(c);
    for (UINT j = sim->F; j < sim->N; ++j) {
      if (alongNormals) {
        PushOutAlong(c, &sim->Positions[j], sim->Normals[j]);
      } else {
        PushOut(c, &sim->Positions[j]);
      }
    }
    EndColliderFrame(c);
  }
}

// ---- contact tests -------------------------------------------------------

namespace {

// The common end of the tests: the node lands on the surface point c (unit
// space) and keeps the shape's motion plus its own tangential motion scaled
// by the friction factor.
BOOL FinishContact(SClothCollider* col, D3DXVECTOR4* p, D3DXVECTOR4* delta, SClothContact* contact,
                   const D3DXVECTOR4& c, const D3DXVECTOR4& m, float f) {
  contact->Normal = D3DXVECTOR4(m.x, m.y, m.z, 0.0f);
  const float w = p->w;
  // The node goes onto the surface point as it was in the previous frame; the new delta then
  // carries it along with the shape.
  const D3DXVECTOR4 onPrev = MapPoint(c, col->Previous->Full);
  const D3DXVECTOR4 onCur = MapPoint(c, col->Current->Full);
  *p = D3DXVECTOR4(onPrev.x, onPrev.y, onPrev.z, w);
  const D3DXVECTOR4 u = Sub3(onCur, onPrev);
  // With f = 0 the node follows the shape exactly (delta = u); with f = 1 it keeps all of its own
  // tangential motion relative to the shape. The normal part of t is always removed.
  const D3DXVECTOR4 t = (*delta - u) * f;
  const float along = Dot3(m, t);
  *delta = D3DXVECTOR4(u.x + t.x - along * m.x, u.y + t.y - along * m.y, u.z + t.z - along * m.z, delta->w);
  return TRUE;
}

// s is the start point in the previous frame's unit space and the return value is the end point in
// the current one, so each test sees the path relative to a moving shape.
D3DXVECTOR4 UnitPath(SClothCollider* c, const D3DXVECTOR4& p, const D3DXVECTOR4& delta, D3DXVECTOR4* s) {
  *s = MapPoint(p, c->Previous->FullInverse);
  return MapPoint(Add3(p, delta), c->Current->FullInverse);
}

}  // namespace

// The end point q must be inside the unit sphere. The surface point c is then where the path from
// q back towards s crosses the sphere, or the radial projection of q when the path started inside
// or barely moved.
BOOL SphereContact(SClothCollider* col, D3DXVECTOR4* p, D3DXVECTOR4* delta, SClothContact* contact, float f) {
  D3DXVECTOR4 s;
  const D3DXVECTOR4 q = UnitPath(col, *p, *delta, &s);
  const float q2 = LengthSq3(q);
  if (q2 > 1.0f) return FALSE;
  const D3DXVECTOR4 d = Sub3(s, q);
  const float d2 = LengthSq3(d);
  D3DXVECTOR4 c;
  if (LengthSq3(s) < 1.0f || d2 < 1e-6f) {
    // Radially out; a point at the centre leaves towards where it came
    // from, or upwards.
    if (q2 > 1e-12f) {
      c = Scale3(q, 1.0f / std::sqrt(q2), 1.0f);
    } else {
      const D3DXVECTOR4 from = LengthSq3(s) > 1e-12f ? Normalize3(s) : D3DXVECTOR4(0, 1, 0, 0);
      c = D3DXVECTOR4(from.x, from.y, from.z, 1.0f);
    }
  } else {
    const float qd = Dot3(q, d);
    // λ is the positive root of |q + λ(s − q)|² = 1. Example: q = (0, 0, 0) and s = (2, 0, 0) give
    // d2 = 4, qd = 0, λ = 0.5 and c = (1, 0, 0).
    const float lambda = (std::sqrt(std::fmax(0.0f, d2 * (1.0f - q2) + qd * qd)) - qd) / d2;
    c = Lerp(q, s, lambda);
    c.w = 1.0f;
  }
  // The normal is c's unit direction turned by the current frame's rigid axes.
  const D3DXVECTOR4 m = MapDirection(Normalize3(c), col->Current->Rigid);
  return FinishContact(col, p, delta, contact, c, m, f);
}

// The contact falls into one of three cases. A path that started inside leaves through the nearer
// surface. A path that crossed the curved surface meets it where the yz-distance is 1. A path that
// moved along the axis, or whose crossing lies past an end, meets the end plane it came through.
BOOL CylinderContact(SClothCollider* col, D3DXVECTOR4* p, D3DXVECTOR4* delta, SClothContact* contact, float f) {
  D3DXVECTOR4 s;
  const D3DXVECTOR4 q = UnitPath(col, *p, *delta, &s);
  const float qr2 = q.y * q.y + q.z * q.z;
  if (q.x <= -1.0f || q.x >= 1.0f || qr2 >= 1.0f) return FALSE;
  const float* scale = col->Shape.Scale;
  D3DXVECTOR4 c, m;
  const bool sInside = s.x > -1.0f && s.x < 1.0f && s.y * s.y + s.z * s.z < 1.0f;
  auto end = [&](float side) {
    c = D3DXVECTOR4(side, q.y, q.z, 1.0f);
    m = D3DXVECTOR4(side, 0, 0, 0);
  };
  if (sInside) {
    // Leave through whichever is nearer in real units: the curved surface
    // or an end. On the axis the curved surface has no direction.
    const float eMinus = (q.x + 1.0f) * scale[0], ePlus = (1.0f - q.x) * scale[0];
    if (qr2 > 1e-12f) {
      const float k = 1.0f / std::sqrt(qr2);
      const float radial = (k - 1.0f) * std::sqrt(scale[1] * scale[1] * q.y * q.y + scale[2] * scale[2] * q.z * q.z);
      if (eMinus > radial && ePlus > radial) {
        c = D3DXVECTOR4(q.x, k * q.y, k * q.z, 1.0f);
        m = D3DXVECTOR4(0, k * q.y, k * q.z, 0);
      } else {
        end(eMinus < ePlus ? -1.0f : 1.0f);
      }
    } else {
      end(eMinus < ePlus ? -1.0f : 1.0f);
    }
  } else {
    const D3DXVECTOR4 d = Sub3(s, q);
    const float dr2 = d.y * d.y + d.z * d.z;
    bool throughEnd = dr2 < 1e-12f;  // moving along the axis: entered through an end
    if (!throughEnd) {
      const float l = q.y * d.y + q.z * d.z;
      // The same root as the sphere's, taken in the yz plane only.
      const float lambda = (std::sqrt(std::fmax(0.0f, l * l + (1.0f - qr2) * dr2)) - l) / dr2;
      c = Lerp(q, s, lambda);
      c.w = 1.0f;
      m = Normalize3(D3DXVECTOR4(0, c.y, c.z, 0));
      throughEnd = c.x < -1.0f || c.x > 1.0f;
    }
    if (throughEnd) {
      // side is the end on s's side of q, and c is the segment's point with x = side. Example: s =
      // (1.5, 0.2, 0) and q = (0.5, 0.1, 0) give side 1, parameter 0.5 and c = (1, 0.15, 0).
      const float side = s.x < q.x ? -1.0f : 1.0f;
      const float denom = s.x - q.x;
      c = std::fabs(denom) > 1e-12f ? Lerp(s, q, (s.x - side) / denom) : q;
      c.x = side;
      c.w = 1.0f;
      m = D3DXVECTOR4(side, 0, 0, 0);
    }
  }
  m = MapDirection(m, col->Current->Rigid);
  return FinishContact(col, p, delta, contact, c, m, f);
}

// Only an end point with z < 0 is in contact. A path that started below goes straight up; one that
// crossed lands where it crossed z = 0, which is the midpoint for s.z = 1 and q.z = −1. The normal
// is the +z row of the previous frame's rigid axes.
BOOL PlaneContact(SClothCollider* col, D3DXVECTOR4* p, D3DXVECTOR4* delta, SClothContact* contact, float f) {
  D3DXVECTOR4 s;
  const D3DXVECTOR4 q = UnitPath(col, *p, *delta, &s);
  if (q.z >= 0.0f) return FALSE;
  D3DXVECTOR4 c;
  if (s.z <= 0.0f) {
    c = D3DXVECTOR4(q.x, q.y, 0.0f, 1.0f);
  } else {
    c = q - (s - q) * (q.z / (s.z - q.z));
    c.z = 0.0f;
    c.w = 1.0f;
  }
  const D3DXVECTOR4 m = Row(col->Previous->Rigid, 2);
  return FinishContact(col, p, delta, contact, c, D3DXVECTOR4(m.x, m.y, m.z, 0.0f), f);
}

// Moves a point inside the shape to the nearest surface point, using the current frame alone and
// the same nearer-of-surface-or-end choice for cylinders. On the cylinder's axis, radial stays
// huge, so an end is always chosen. The velocity then loses only a part pointing into the shape;
// outward motion is kept. Points outside, and unknown kinds, answer false and are left unchanged.
bool ProjectOutOfShape(SClothCollider* col, D3DXVECTOR4* p, D3DXVECTOR4* v) {
  const D3DXVECTOR4 o = MapPoint(*p, col->Current->FullInverse);
  D3DXVECTOR4 c, m;
  switch (col->Shape.Kind) {
    case kShapeSphere: {
      const float o2 = LengthSq3(o);
      if (o2 >= 1.0f) return false;
      m = o2 > 1e-12f ? Scale3(o, 1.0f / std::sqrt(o2)) : D3DXVECTOR4(0, 1, 0, 0);
      c = D3DXVECTOR4(m.x, m.y, m.z, 1.0f);
      break;
    }
    case kShapeCylinder: {
      const float r2 = o.y * o.y + o.z * o.z;
      if (o.x <= -1.0f || o.x >= 1.0f || r2 >= 1.0f) return false;
      const float* scale = col->Shape.Scale;
      const float eMinus = (o.x + 1.0f) * scale[0], ePlus = (1.0f - o.x) * scale[0];
      float radial = 3.4e38f;
      float k = 0.0f;
      if (r2 > 1e-12f) {
        k = 1.0f / std::sqrt(r2);
        radial = (k - 1.0f) * std::sqrt(scale[1] * scale[1] * o.y * o.y + scale[2] * scale[2] * o.z * o.z);
      }
      if (eMinus > radial && ePlus > radial) {
        c = D3DXVECTOR4(o.x, k * o.y, k * o.z, 1.0f);
        m = D3DXVECTOR4(0, k * o.y, k * o.z, 0);
      } else {
        const float side = eMinus < ePlus ? -1.0f : 1.0f;
        c = D3DXVECTOR4(side, o.y, o.z, 1.0f);
        m = D3DXVECTOR4(side, 0, 0, 0);
      }
      break;
    }
    case kShapePlane:
      if (o.z >= 0.0f) return false;
      c = D3DXVECTOR4(o.x, o.y, 0.0f, 1.0f);
      m = D3DXVECTOR4(0, 0, 1, 0);
      break;
    default:
      return false;
  }
  const D3DXVECTOR4 r = MapPoint(c, col->Current->Full);
  *p = D3DXVECTOR4(r.x, r.y, r.z, p->w);
  const D3DXVECTOR4 n = Normalize3(MapDirection(m, col->Current->Rigid));
  const float into = Dot3(*v, n);
  if (into < 0.0f) *v = D3DXVECTOR4(v->x - into * n.x, v->y - into * n.y, v->z - into * n.z, v->w);
  return true;
}

// Kinds other than the three answer null, which callers have to check.
ClothContactTest GetContactTest(const SClothCollider& c) {
  switch (c.Shape.Kind) {
    case kShapeSphere:
      return SphereContact;
    case kShapeCylinder:
      return CylinderContact;
    case kShapePlane:
      return PlaneContact;
    default:
      return nullptr;
  }
}

// ---- push-out ------------------------------------------------------------
//
// A point is moved only when it lies inside the shape: a point outside whose
// direction faces the shape would otherwise be carried through it.

void SpherePushOut(D3DXVECTOR4* o, const D3DXVECTOR4& s) {
  // o is the point in the current unit space and s the same world point in the previous one, so s
  // − o runs back along the point's motion relative to the shape; o moves to where that line meets
  // the sphere.
  const D3DXVECTOR4 d = Sub3(s, *o);
  const float d2 = LengthSq3(d);
  if (d2 <= 1e-6f) return;
  const float l = Dot3(*o, d), g = LengthSq3(*o);
  const float m = d2 * (1.0f - g) + l * l;
  // g < 1 is required, so m = d2(1 − g) + l² can only fall to d2 / 4 when g is at least 0.75; only
  // points in the outer shell are skipped this way. Example: o = 0 and s = (0, 2, 0) give d2 = 4,
  // m = 4, λ = 0.5 and o = (0, 1, 0).
  if (m <= d2 / 4.0f || g >= 1.0f) return;
  const float lambda = (std::sqrt(m) - l) / d2;
  // A λ of 1 or more would put o at or past s, so o stays.
  if (lambda < 1.0f) *o = Lerp(*o, s, lambda);
}

// The sphere's step taken in the yz plane; a result past an end is then cut back along the line
// from s to that end plane.
void CylinderPushOut(D3DXVECTOR4* o, const D3DXVECTOR4& s) {
  if (o->x <= -1.0f || o->x >= 1.0f) return;
  const float dy = s.y - o->y, dz = s.z - o->z;
  const float d2 = dy * dy + dz * dz;
  if (d2 <= 1e-6f) return;
  const float l = o->y * dy + o->z * dz, g = o->y * o->y + o->z * o->z;
  const float m = d2 * (1.0f - g) + l * l;
  if (m <= d2 / 4.0f || g >= 1.0f) return;
  const float lambda = (std::sqrt(m) - l) / d2;
  const D3DXVECTOR4 start = *o;
  if (lambda < 1.0f) *o = Lerp(*o, s, lambda);
  if ((o->x < -1.0f || o->x > 1.0f) && std::fabs(o->x - s.x) > 1e-12f) {
    const float side = o->x < -1.0f ? -1.0f : 1.0f;
    *o = Lerp(s, *o, (side - s.x) / (o->x - s.x));
  }
  (void)start;
}

// A point whose previous position was also below goes straight up. Otherwise it lands where the
// segment from s crosses z = 0, keeping its w; for s.z = 1 and o.z = −1 that is the midpoint.
void PlanePushOut(D3DXVECTOR4* o, const D3DXVECTOR4& s) {
  if (o->z >= 0.0f) return;
  if (s.z < 0.0f) {
    o->z = 0.0f;
  } else {
    const float w = o->w;
    *o = Lerp(s, *o, s.z / (s.z - o->z));
    o->w = w;
  }
}

// Pushes o along v onto the sphere, with λ the positive root of |o + λv|² = 1. Example: o = 0 and
// v = (0, 2, 0) give e = 4, m = 4, λ = 0.5 and o = (0, 1, 0). With g < 1, the m ≤ e / 16 test can
// only hold when g is at least 15/16.
void SpherePushOutAlong(D3DXVECTOR4* o, const D3DXVECTOR4& v) {
  const float e = LengthSq3(v);
  if (e <= 1e-6f) return;
  const float l = Dot3(*o, v), g = LengthSq3(*o);
  const float m = e * (1.0f - g) + l * l;
  if (m <= e / 16.0f || g >= 1.0f) return;
  const float lambda = (std::sqrt(m) - l) / e;
  if (lambda <= 0.0f) return;
  *o = *o + Scale3(v, lambda);
}

// A radial push along v, shortened when it would pass an end. Example: o = (0.9, 0, 0) and v = (1,
// 1, 0) give λ = 1 and x = 1.9, so λ becomes 0.1 and o = (1, 0.1, 0).
void CylinderPushOutAlong(D3DXVECTOR4* o, const D3DXVECTOR4& v) {
  if (!(o->x > -1.0f && o->x < 1.0f)) return;
  const float g = o->y * o->y + o->z * o->z;
  if (g >= 1.0f) return;
  const float e = v.y * v.y + v.z * v.z;
  if (e <= 1e-6f) {
    // Along the axis: out through the end it points at.
    if (std::fabs(v.x) > 1e-6f) o->x = v.x > 0.0f ? 1.0f : -1.0f;
    return;
  }
  const float l = o->y * v.y + o->z * v.z;
  const float m = e * (1.0f - g) + l * l;
  if (m <= e / 4.0f) return;
  float lambda = (std::sqrt(m) - l) / e;
  if (lambda <= 0.0f) return;
  const float x = o->x + lambda * v.x;
  if ((x < -1.0f || x > 1.0f) && std::fabs(v.x) > 1e-12f) lambda = ((x < -1.0f ? -1.0f : 1.0f) - o->x) / v.x;
  *o = *o + Scale3(v, lambda);
}

// The point moves along v until z = 0. A v pointing more than about 45° downward is reversed. One
// within about 45° of the surface is rescaled to keep its horizontal heading, with z = 0.7071 and
// horizontal squared length 0.50000966. A slightly downward one first moves o along v by a·o.z/h2.
// Example: o.z = −0.5 with v = (0, 0, 1) gives o.z = 0.
void PlanePushOutAlong(D3DXVECTOR4* o, D3DXVECTOR4 v) {
  if (o->z >= 0.0f) return;
  float a = v.z;
  const float h2 = v.x * v.x + v.y * v.y;
  if (a < -0.7071f) {
    v = -v;
    a = -a;
  } else if (a < 0.7071f) {
    if (h2 < 1e-12f) {
      // No direction along the surface to turn: straight out.
      v = D3DXVECTOR4(0, 0, 1, 0);
      a = 1.0f;
    } else {
      if (a < 0.0f) *o = *o + Scale3(v, a * o->z / h2);
      const float k = std::sqrt(0.50000966f / h2);
      v.x *= k;
      v.y *= k;
      v.z = a = 0.7071f;
    }
  }
  *o = *o - Scale3(v, o->z / a);
}

// s is p seen from the previous frame, which gives the push-out its backward path. Unknown kinds
// leave p as it was, and w is always kept.
void PushOut(SClothCollider* c, D3DXVECTOR4* p) {
  D3DXVECTOR4 o = MapPoint(*p, c->Current->FullInverse);
  const D3DXVECTOR4 s = MapPoint(*p, c->Previous->FullInverse);
  switch (c->Shape.Kind) {
    case kShapeSphere:
      SpherePushOut(&o, s);
      break;
    case kShapeCylinder:
      CylinderPushOut(&o, s);
      break;
    case kShapePlane:
      PlanePushOut(&o, s);
      break;
    default:
      return;
  }
  const D3DXVECTOR4 r = MapPoint(o, c->Current->Full);
  *p = D3DXVECTOR4(r.x, r.y, r.z, p->w);
}

void PushOutAlong(SClothCollider* c, D3DXVECTOR4* p, const D3DXVECTOR4& direction) {
  D3DXVECTOR4 o = MapPoint(*p, c->Current->FullInverse);
  // The direction goes through the full inverse, scale included, so push lengths are measured in
  // unit space.
  const D3DXVECTOR4 v = MapDirection(direction, c->Current->FullInverse);
  switch (c->Shape.Kind) {
    case kShapeSphere:
      SpherePushOutAlong(&o, v);
      break;
    case kShapeCylinder:
      CylinderPushOutAlong(&o, v);
      break;
    case kShapePlane:
      PlanePushOutAlong(&o, v);
      break;
    default:
      return;
  }
  const D3DXVECTOR4 r = MapPoint(o, c->Current->Full);
  *p = D3DXVECTOR4(r.x, r.y, r.z, p->w);
}

// ---- hair links ----------------------------------------------------------

namespace {

// v := w + f * (the part of v - w across the normal); w component from w.
D3DXVECTOR4 SlideVelocity(const D3DXVECTOR4& v, const D3DXVECTOR4& w, const D3DXVECTOR4& n, float f) {
  // Example: f = 0 returns w, so the velocity becomes the surface's; f = 1 keeps v's full
  // tangential part relative to w.
  const D3DXVECTOR4 t = ProjectOntoPlane(v - w, n);
  return D3DXVECTOR4(w.x + f * t.x, w.y + f * t.y, w.z + f * t.z, w.w);
}

}  // namespace

// Works in the plane's rigid space, where unit axes keep lengths real. Contact needs the tip r +
// d·length below z = 0. The link is then turned, keeping its horizontal heading, so its tip lands
// on the plane: the new unit direction has z = g = −r.z / length. Example: r.z = 0.5, length 1 and
// d = (0, 0, −1) give g = −0.5 and d2 = (0.866, 0, −0.5), a tip at z = 0.
BOOL PlaneLinkContact(SClothCollider* c, const D3DXVECTOR4& root, D3DXVECTOR4* direction, float length,
                      D3DXVECTOR4* velocity, D3DXVECTOR4* normal, float f, float rate) {
  const D3DXVECTOR4 r = MapPoint(root, c->Current->RigidInverse);
  const D3DXVECTOR4 d = MapDirection(*direction, c->Current->RigidInverse);
  if (-r.z <= d.z * length || !(length > 1e-6f)) return FALSE;
  const float g = -r.z / length;
  const float h2 = d.x * d.x + d.y * d.y;
  D3DXVECTOR4 d2;
  if (h2 > 1e-12f && g >= -1.0f && g <= 1.0f) {
    // k scales the horizontal part so that d2 has unit length: h2·k² + g² = 1.
    const float k = std::sqrt((1.0f - g * g) / h2);
    d2 = D3DXVECTOR4(d.x * k, d.y * k, g, 0.0f);
  } else if (g >= -1.0f && g <= 1.0f) {
    // A link straight into the plane: turn it about any horizontal axis.
    d2 = D3DXVECTOR4(std::sqrt(1.0f - g * g), 0.0f, g, 0.0f);
  } else {
    return FALSE;  // the root itself lies deeper than the link is long
  }
  const D3DXVECTOR4 tip = r + Scale3(d2, length, 0.0f);
  *normal = Row(c->Current->Rigid, 2);
  normal->w = 0.0f;
  // The velocity target is the plane's own motion at the tip between the two frames, times rate.
  const D3DXVECTOR4 w = Scale3(Sub3(MapPoint(tip, c->Current->Rigid), MapPoint(tip, c->Previous->Rigid)), rate);
  *velocity = SlideVelocity(*velocity, w, *normal, f);
  *direction = MapDirection(d2, c->Current->Rigid);
  return TRUE;
}

// Works in the sphere's unit space, where the link's length becomes length·√g. t is the centre's
// projection onto the link, scaled by g; t < 0 means the link points away from the centre, so
// there is no contact.
BOOL SphereLinkContact(SClothCollider* c, const D3DXVECTOR4& root, D3DXVECTOR4* direction, float length,
                       D3DXVECTOR4* velocity, D3DXVECTOR4* normal, float f, float rate) {
  const D3DXVECTOR4 r = MapPoint(root, c->Current->FullInverse);
  const D3DXVECTOR4 d = MapDirection(*direction, c->Current->FullInverse);
  const float g = LengthSq3(d);
  if (!(g > 1e-12f)) return FALSE;
  const float t = -Dot3(r, d);
  if (t < 0.0f) return FALSE;
  D3DXVECTOR4 x, n;
  // When the closest point lies past the tip, the tip must be inside the sphere. The new tip x
  // lies on the unit sphere, at the link's unit-space length from r, in the plane of r and the old
  // tip. a follows from |x|² = 1 and |x − r|² = length²·g, and k from |x|² = 1.
  if (t > g * length) {
    const D3DXVECTOR4 e = r + Scale3(d, length, 0.0f);
    if (LengthSq3(e) >= 1.0f) return FALSE;
    const float r2 = LengthSq3(r);
    if (!(r2 > 1e-12f)) return FALSE;
    const float a = (1.0f + (1.0f - length * length * g) / r2) / 2.0f;
    const D3DXVECTOR4 ep = Sub3(e, Scale3(r, Dot3(e, r) / r2));
    const float ep2 = LengthSq3(ep);
    const float k = ep2 > 1e-12f ? std::sqrt(std::fmax(0.0f, (1.0f - r2 * a * a) / ep2)) : 0.0f;
    x = Add3(Scale3(r, a), Scale3(ep, k), 1.0f);
    n = Normalize3(x);
  } else {
    // Otherwise cp is the point of the link line nearest the centre, and it must be inside. n
    // points from the centre to cp, and the link is turned out along n by the amount sigma.
    const D3DXVECTOR4 cp = r + Scale3(d, t / g, 0.0f);
    const float c2 = LengthSq3(cp);
    if (c2 >= 1.0f) return FALSE;
    const float cl = std::sqrt(c2);
    n = cl > 1e-6f ? Scale3(cp, 1.0f / cl) : D3DXVECTOR4(0, 1, 0, 0);
    // A root at the very centre gives no side to turn the link to.
    const float turn = c2 * g + t * t;
    if (!(turn > 1e-12f)) return FALSE;
    const float kappa = std::sqrt(std::fmax(t * t - g * (1.0f - c2), 0.0f));
    const float sg = std::sqrt(g);
    const float sigma = ((t - kappa * cl) * sg) / turn;
    x = Add3(Add3(r, Scale3(d, length * std::sqrt(std::fmax(0.0f, 1.0f - sigma * sigma)))),
             Scale3(n, length * sigma * sg), 1.0f);
  }
  *normal = Normalize3(MapDirection(n, c->Current->Rigid));
  // The velocity target is the sphere's motion at x between the two frames, times rate.
  const D3DXVECTOR4 now = MapPoint(x, c->Current->Full), before = MapPoint(x, c->Previous->Full);
  const D3DXVECTOR4 w = Scale3(Sub3(now, before), rate);
  *velocity = SlideVelocity(*velocity, w, *normal, f);
  *direction = Normalize3(Sub3(before, root));
  return TRUE;
}

// Works in the sphere's unit space. The box is o − v·a1 − t2·a2 − t·a3, with v in [−1, 0] and t
// and t2 in [−0.5, 0.5]. Two faces are tried, then the clamped nearest point. There is no contact
// when the box lies farther than 1 from the centre along a face normal, or when the clamped point
// is outside the sphere.
BOOL SphereBoxLinkContact(SClothCollider* c, D3DXMATRIX* link, const float size[3], const D3DXVECTOR4& linkVelocity,
                          D3DXVECTOR4* angularVelocity, D3DXVECTOR4* normal, float f, float rate) {
  D3DXMATRIX T;
  D3DXMatrixMultiply(&T, link, &c->Current->FullInverse);
  const D3DXVECTOR4 a1 = Scale3(Row(T, 0), size[0]);
  const D3DXVECTOR4 a2 = Scale3(Row(T, 1), size[1] / 2.0f);
  const D3DXVECTOR4 a3 = Scale3(Row(T, 2), size[2] / 2.0f);
  const D3DXVECTOR4 o = Row(T, 3);
  D3DXVECTOR4 C, n;
  float cLen = 0.0f;
  bool onFace = false;
  // First face: the plane through o spanned by a1 and a3.
  n = Normalize3(Cross3(a3, a1));
  float h = Dot3(a2, n), sigma = Dot3(o, n);
  // The box is separated along n: its mid-plane lies farther from the centre than its
  // half-thickness plus the radius.
  if (std::fabs(sigma) > h + 1.0f) return FALSE;
  // n is flipped so it points from the centre towards the box and sigma is not negative.
  if (sigma < 0.0f) {
    sigma = -sigma;
    n = -n;
  }
  const float a11 = Dot3(a1, a1), a33 = Dot3(a3, a3), a13 = Dot3(a1, a3), a22 = Dot3(a2, a2), a12 = Dot3(a1, a2);
  const float D = a11 * a33 - a13 * a13;
  if (!(std::fabs(D) > 1e-12f)) return FALSE;  // a flat box has no face to meet
  // v and t solve the 2×2 Gram system for o's coordinates along a1 and a3.
  float v = (a33 * Dot3(o, a1) - a13 * Dot3(o, a3)) / D;
  float t = (a11 * Dot3(o, a3) - a13 * Dot3(o, a1)) / D;
  if (t >= -0.5f && t <= 0.5f && v >= -1.0f && v <= 0.0f) {
    // The centre's projection falls on the face, so C is the nearest face point and cLen its
    // distance from the centre.
    C = Scale3(n, sigma - h);
    cLen = sigma - h;
    onFace = true;
  } else {
    n = Normalize3(Cross3(a1, a2));
    h = Dot3(a3, n);
    sigma = Dot3(o, n);
    if (std::fabs(sigma) > h + 1.0f) return FALSE;
    if (sigma < 0.0f) {
      sigma = -sigma;
      n = -n;
    }
    const float D2 = a11 * a22 - a12 * a12;
    if (!(std::fabs(D2) > 1e-12f)) return FALSE;
    float t2 = (a11 * Dot3(o, a2) - a12 * Dot3(o, a1)) / D2;
    if (v >= -1.0f && v <= 0.0f && t2 >= -0.5f && t2 <= 0.5f) {
      C = Scale3(n, sigma - h);
      cLen = sigma - h;
      onFace = true;
    } else {
      v = std::fmin(0.0f, std::fmax(-1.0f, v));
      t2 = std::fmin(0.5f, std::fmax(-0.5f, t2));
      t = std::fmin(0.5f, std::fmax(-0.5f, t));
      C = Sub3(Sub3(Sub3(o, Scale3(a1, v)), Scale3(a2, t2)), Scale3(a3, t));
      const float c2 = LengthSq3(C);
      if (c2 > 1.0f) return FALSE;
      cLen = std::sqrt(c2);
      n = cLen > 1e-6f ? Scale3(C, 1.0f / cLen) : D3DXVECTOR4(0, 1, 0, 0);
    }
  }
  (void)onFace;
  *normal = MapDirection(n, c->Current->Rigid);
  const D3DXVECTOR4 e = Sub3(C, o);
  // q is the contact point pushed out along n onto the sphere's surface, measured from the link's
  // origin o.
  const D3DXVECTOR4 q = Add3(e, Scale3(n, 1.0f - cLen));
  if (LengthSq3(e) < 1e-6f) return FALSE;
  const D3DXVECTOR4 axis = Cross3(e, q);
  const float el = Length3(e), ql = Length3(q), al = Length3(axis);
  // The link's axes turn about e × q through the angle between e and q, so the contact point
  // swings out while o stays put. The cosine is taken as non-negative, so the turn is read as at
  // most 90°.
  if (al > 1e-9f && ql > 1e-9f) {
    const float s = std::fmin(1.0f, al / (el * ql));
    const float cs = std::sqrt(std::fmax(0.0f, 1.0f - s * s));
    const D3DXVECTOR4 u = Scale3(axis, 1.0f / al);
    for (int r = 0; r < 3; ++r) {
      D3DXVECTOR4 row = Row(T, r), turned;
      RotateVectorAxisCosSin(&turned, u, row, cs, s);
      SetRow(&T, r, turned);
    }
  }
  D3DXMatrixMultiply(link, &T, &c->Current->Full);
  const D3DXVECTOR4 P = Add3(o, q, 1.0f);
  const D3DXVECTOR4 now = MapPoint(P, c->Current->Full), before = MapPoint(P, c->Previous->Full);
  // w is the sphere surface's motion at P times rate, less the link's velocity.
  const D3DXVECTOR4 w = Sub3(Scale3(Sub3(now, before), rate), linkVelocity);
  const D3DXVECTOR4 lever = Sub3(now, Row(*link, 3));
  const D3DXVECTOR4 nw = *normal;
  const D3DXVECTOR4 rel = Sub3(Cross3(*angularVelocity, lever), w);
  const D3DXVECTOR4 slid = Add3(Scale3(ProjectOntoPlane(rel, nw), f), w);
  const float l2 = LengthSq3(lever);
  // With ω = lever × slid / |lever|², ω × lever equals slid's part across the lever, so the new
  // spin moves the contact point with the slid velocity as far as a turn about o can.
  if (l2 > 1e-12f) *angularVelocity = Scale3(Cross3(lever, slid), 1.0f / l2);
  return TRUE;
}

BOOL LinkContact(SClothCollider* c, const D3DXVECTOR4& root, D3DXVECTOR4* direction, float length,
                 D3DXVECTOR4* velocity, D3DXVECTOR4* normal, float friction, float rate) {
  // Cylinders, and any other kind, give no hair-link response.
  switch (c->Shape.Kind) {
    case kShapeSphere:
      return SphereLinkContact(c, root, direction, length, velocity, normal, friction, rate);
    case kShapePlane:
      return PlaneLinkContact(c, root, direction, length, velocity, normal, friction, rate);
    default:
      return FALSE;
  }
}
