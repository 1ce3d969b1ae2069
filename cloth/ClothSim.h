// The cloth engine: one SClothSim simulates one piece of cloth as a grid of
// unit-mass nodes in the frame of its anchor (centimetres, seconds, +y up,
// gravity 980). Nodes 0..F-1 are fixed (skinned to the skeleton), F..N-1
// free (simulated), N..N+A-1 attached extra nodes (skinned like the fixed
// ones, drawn) and N+A..N+E-1 interpolated (drawn only).
//
// A step accumulates forces (gravity, the anchor's inertial forces, air drag,
// springs, root angles), resolves contacts with the attached collision
// shapes, projects the accelerations of every chain onto its length
// constraints by an exact tridiagonal solve, integrates, and then either
// projects the velocities or, when an edge is stretched past the limit, runs
// the strain-limiting sweep. Set-up copies everything a step reads out of
// the checked block into native arrays.
#pragma once

#include <cstddef>

#include "cloth/ClothAnchor.h"
#include "cloth/ClothData.h"
#include "platform/d3dx9/D3DX9.h"

// ---- shared services -----------------------------------------------------

// Growable list of pointers; owns its array, not the records.
struct SClothPtrList {
  void** Items = nullptr;
  UINT Capacity = 0;
  UINT Count = 0;
};
// Capacity 0 gives an empty list without storage. false when memory is short.
bool PtrList_Init(SClothPtrList* list, UINT capacity);
// Doubles a full list (a list without storage gets 16 entries); false when
// memory is short, the list unchanged.
bool PtrList_Push(SClothPtrList* list, void* item);
void PtrList_RemoveAt(SClothPtrList* list, UINT position);
void PtrList_Clear(SClothPtrList* list);
void PtrList_Destroy(SClothPtrList* list);

// 16-byte aligned array of four-float vectors.
struct SClothNodeArray {
  D3DXVECTOR4* Data = nullptr;
  UINT Count = 0;
  D3DXVECTOR4& operator[](UINT i) { return Data[i]; }
  const D3DXVECTOR4& operator[](UINT i) const { return Data[i]; }
};
// Zero-filled; false when memory is short.
bool NodeArray_Init(SClothNodeArray* array, UINT count);
void NodeArray_Free(SClothNodeArray* array);

// dest.xyz += src.xyz * s over min(dest count, src count) elements.
void AddScaledPositions(SClothNodeArray* dest, const SClothNodeArray& src, float s);
void AddScaledRange(D3DXVECTOR4* dest, const D3DXVECTOR4* src, UINT count, float s);

// The scratch stack shared by every cloth and ponytail of the program. Each
// push stores the top before it, as a 32-bit offset from the base, in the 4
// bytes just below the new top; pushes are checked against the capacity.
struct SClothScratch {
  BYTE* Base = nullptr;
  UINT Users = 0;
  std::size_t Capacity = 0;
  std::size_t Top = 0;  // offset of the next free byte
};
SClothScratch& ClothScratch();
// One more holder; the buffer grows to at least `bytes` (at least 16384).
// false when memory is short (the holder is then not counted).
bool Scratch_Acquire(std::size_t bytes);
// Grows the buffer to `bytes` while nothing is pushed; false when it cannot.
bool Scratch_Reserve(std::size_t bytes);
void Scratch_Release();
// A block of n bytes, or null when it does not fit.
void* Scratch_Push(std::size_t n);
void Scratch_Pop();
// Bytes a push of n takes.
inline std::size_t Scratch_PushSize(std::size_t n) {
  return (n + 19) / 16 * 16;
}

// ---- records -------------------------------------------------------------

struct SClothLinks {
  int PrevAcross = -1;
  int NextAcross = -1;
  int PrevAlong = -1;
  int NextAlong = -1;
  float RestAcross = 0.0f;
  float RestAlong = 0.0f;
};

struct SClothEdgeState {
  D3DXVECTOR4 DirAcross;
  D3DXVECTOR4 DirAlong;
  float LenAcross;
  float LenAlong;
  int Node;
  const SClothLinks* Links;
};

struct SClothChainLink {
  int Node;
  float Rest;
};

struct SClothChain {
  static constexpr int kFirstFixed = 1;
  static constexpr int kLastFixed = 2;
  int Count = 0;
  int Flags = 0;
  bool Along = true;
  SClothChainLink* Links = nullptr;
};

struct SClothSpring {
  int A, B;
  float K, Damping, Rest;
};

struct SClothRootAngle {
  int Node, End, TangentFrom, TangentTo;
  float K, Damping;
};

struct SClothContact {
  D3DXVECTOR4 Normal;
  DWORD Hit;
};

// A shape as the engine reads it (decoded from its 96-byte record).
struct SClothShape {
  const BYTE* Record = nullptr;  // identity of the record
  DWORD Node = 0;
  DWORD Kind = 0;
  DWORD Key = 0;
  float Scale[3] = {1, 1, 1};
  D3DXMATRIX Matrix;
};
SClothShape DecodeShape(const BYTE* record);

// Current and previous placement of a collider during a step.
struct SClothColliderFrame {
  D3DXMATRIX Rigid, RigidInverse, Full, FullInverse;
};
inline constexpr std::size_t kColliderBlockSize = 576;

struct alignas(16) SClothCollider {
  D3DXMATRIX Placement;
  SClothShape Shape;
  const SClothAnchorSource* Anchor = nullptr;
  BYTE* FrameBlock = nullptr;
  SClothColliderFrame* Current = nullptr;
  SClothColliderFrame* Previous = nullptr;
  D3DXMATRIX* Delta = nullptr;
  WORD StepsLeft = 0;
  WORD Active = 1;
};

struct SClothSkinPair {
  UINT Node;
  float Weight;
};
struct SClothSkinRecord {
  D3DXMATRIX Offset;
  DWORD Bone;
  UINT First;  // first pair
  UINT Count;
};
struct SClothRestRecord {
  D3DXVECTOR4 Position;
  D3DXVECTOR4 Normal;
};
// Form A: W0 = U, W1 = V, W2 = U derivative, W3 = V derivative (4 each).
// Form B: W0 = position, W1 = first tangent, W2 = second tangent (16 each).
struct SClothInterpNode {
  int Nodes[16];
  float W0[16], W1[16], W2[16], W3[16];
  float Offset;
};

// ---- the instance --------------------------------------------------------

struct alignas(16) SClothSim {
  const SClothBlockView* Data = nullptr;
  const SClothAnchorSource* Anchor = nullptr;
  WORD Reserved[2] = {0, 0};
  WORD Key = 0;
  WORD SubSteps = 1;
  float StepLength = 1.0f / 60.0f;
  float PreRollTime = 0.0f;
  float PreRollStep = 0.0f;
  DWORD ResetPending = 1;
  WORD UpdateInterpolated = 1;
  WORD Enabled = 1;
  WORD CollisionEnabled = 0;
  WORD RootAngleMode = 0;
  float MaxStretch = 1.1f;
  float AnchorMotionScale = 1.0f;
  SClothParams Params;

  // Counts and the anchor node, copied from the block.
  UINT N = 0, F = 0, A = 0, E = 0;
  int AnchorNode = 0;
  bool InterpFormA = false;

  SClothNodeArray Positions;   // N + E
  SClothNodeArray Normals;     // N + E
  SClothNodeArray Velocities;  // N + A (attached nodes stay at zero)

  D3DXMATRIX AnchorMatrix;
  D3DXMATRIX AnchorInverse;
  D3DXVECTOR4 AnchorVelocity{0, 0, 0, 0};
  D3DXVECTOR4 AnchorAngularVelocity{0, 0, 0, 0};
  D3DXVECTOR4 Gravity{0, 0, 0, 0};
  D3DXVECTOR4 Wind{0, 0, 0, 0};
  float NormalDragCoef = 0.0f;
  float TangentDragCoef = 0.0f;
  float ContactFriction = 0.0f;

  D3DXVECTOR4* Forces = nullptr;      // N + A, scratch during a step
  SClothContact* Contacts = nullptr;  // N, scratch during a step

  SClothChain* Chains = nullptr;  // along-chains, then across-chains
  UINT AlongCount = 0;
  UINT AcrossCount = 0;
  SClothChainLink* ChainLinks = nullptr;  // members of every chain
  UINT LongestChain = 0;
  SClothEdgeState* EdgeStates = nullptr;  // N + A

  SClothPtrList Colliders;
  SClothPtrList Springs;
  SClothPtrList RootAngles;

  // Native copies of the block's records.
  SClothLinks* Links = nullptr;             // N + A
  SClothRestRecord* RestRecords = nullptr;  // F + A
  D3DXVECTOR4* RestGeometry = nullptr;      // N + A: rest position of every node
  SClothSkinRecord* Skins = nullptr;
  UINT SkinCount = 0;
  SClothSkinPair* SkinPairs = nullptr;
  SClothInterpNode* Interp = nullptr;  // E - A

  bool HoldsScratch = false;
  float CarriedTime = 0.0f;   // frame time not yet simulated (ClothSim_Update)
  UINT LastPreRollSteps = 0;  // single steps of the last reset's pre-roll
  UINT StepFailures = 0;      // steps that asked for a reset (scratch or non-finite state)
  UINT Resets = 0;            // resets run (requested, teleports, hard limits)

  SClothSim() {
    D3DXMatrixIdentity(&AnchorMatrix);
    D3DXMatrixIdentity(&AnchorInverse);
  }

  bool IsFixed(int node) const {
    return node >= 0 &&
           (static_cast<UINT>(node) < F || (static_cast<UINT>(node) >= N && static_cast<UINT>(node) < N + A));
  }
  bool IsFree(int node) const { return node >= 0 && static_cast<UINT>(node) >= F && static_cast<UINT>(node) < N; }
};

// ---- instance and time step ---------------------------------------

// Builds the instance: false when there are no valid parameters (neither
// given nor in the block) or memory is short; the instance is then released.
bool ClothSim_Setup(SClothSim* sim, const SClothBlockView* data, const SClothAnchorSource* anchor,
                    const SClothParams* params);
void ClothSim_Release(SClothSim* sim);
void ClothSim_Reset(SClothSim* sim);
// One frame with StepLength and SubSteps.
void ClothSim_Step(SClothSim* sim);
// The frame time rule: dt (clamped at 0.2 s by the owner) becomes the step
// length and sub-steps = round(dt * SubSteps / StepLength) clamped to
// 1..kMaxFrameSubSteps; a frame of 1 microsecond or less runs nothing and its time is
// carried into the next. The nominal values are restored afterwards.
void ClothSim_Update(SClothSim* sim, float dt);
int ClothSim_SetEnabled(SClothSim* sim, int on);
// The velocity of the air (world; w is set to 0) and the share of the
// anchor's motion that the cloth feels.
void ClothSim_SetWind(SClothSim* sim, const D3DXVECTOR4& wind);
void ClothSim_SetAnchorMotionScale(SClothSim* sim, float scale);
void ClothSim_PlaceAtRest(SClothSim* sim);
// The sub-stepped and the single step; false when the step asked for a
// reset (anchor jump or hard limit outside a reset, scratch, non-finite
// state). inReset: a reset's own step, which never resets again.
bool ClothSim_StepSubstepped(SClothSim* sim, bool inReset);
bool ClothSim_StepSingle(SClothSim* sim, float dt);
bool ClothSim_StateIsFinite(const SClothSim& sim);

// ---- constraint solver --------------------------------------------

bool ClothSim_MeasureEdges(SClothEdgeState* edge, SClothSim* sim);
// false for a chain of fewer than two nodes or one that does not end within
// N + A steps.
bool BuildChain(SClothChain* chain, const SClothSim& sim, int start, bool along, SClothChainLink* storage,
                UINT storageCount);
// Chain length from a start node (0 when it does not end within N + A steps).
UINT ClothChainLength(const SClothLinks* links, UINT nodeCount, int start, bool along);
bool SolveChainAcceleration(const SClothChain& chain, SClothSim* sim, float invH);
bool SolveChainVelocity(const SClothChain& chain, SClothSim* sim, float h);
void LimitChainFromRoot(const SClothChain& chain, SClothSim* sim, float h);
void LimitChainForward(const SClothChain& chain, SClothSim* sim, float h);
void LimitChainBackward(const SClothChain& chain, SClothSim* sim, float h);
void PlaceOnTwoSpheres(const D3DXVECTOR4& a, const D3DXVECTOR4& b, D3DXVECTOR4* x, float la, float lb);
void ApplySpring(const SClothSpring& spring, SClothSim* sim);
void ApplyRootAngle(const SClothRootAngle& angle, SClothSim* sim);
bool ClothSim_AddSpring(int a, int b, SClothSim* sim, float stiffness, float rest);
bool ClothSim_AddRootAngle(int endFallback, int end, SClothSim* sim, int node, int tangentFrom, int tangentTo,
                           float stiffness);
// Scratch bytes a chain solve pushes.
inline std::size_t ChainWorkBytes(UINT count) {
  return 16u * (count > 1 ? count - 1 : 1);
}

// Scratch bytes one step of `sim` pushes with `colliders` attached: the
// step's positions, its contacts, a block per collider and the chain work.
inline std::size_t StepScratchBytes(const SClothSim& sim, UINT colliders) {
  return Scratch_PushSize(16u * (sim.N + sim.A)) + Scratch_PushSize(sizeof(SClothContact) * sim.N) +
         colliders * Scratch_PushSize(kColliderBlockSize) + Scratch_PushSize(ChainWorkBytes(sim.LongestChain));
}

// ---- skinning and derived nodes -----------------------------------

void ClothSim_UpdateFixedTargets(const SClothSim& sim, D3DXVECTOR4* fixedPos, D3DXVECTOR4* fixedNormal,
                                 D3DXVECTOR4* attachedPos, D3DXVECTOR4* attachedNormal);
void SkinAccumulateSplit(UINT pairCount, D3DXVECTOR4* fixedPos, D3DXVECTOR4* fixedNormal, UINT fixedCount,
                         D3DXVECTOR4* attachedPos, D3DXVECTOR4* attachedNormal, const SClothRestRecord* rest,
                         const SClothSkinPair* pairs, const D3DXMATRIX& boneRelative, const D3DXMATRIX& offset);
void SkinAccumulate(UINT pairCount, SClothRestRecord* out, const SClothRestRecord* rest, const SClothSkinPair* pairs,
                    const D3DXMATRIX& boneRelative, const D3DXMATRIX& offset);
void ClothSim_UpdateNormals(SClothSim* sim);
void ClothSim_UpdateInterpolated(SClothSim* sim);

// ---- collision ----------------------------------------------------

using ClothContactTest = BOOL (*)(SClothCollider* c, D3DXVECTOR4* p, D3DXVECTOR4* delta, SClothContact* contact,
                                  float friction);

// Rows 0..2 of the matrix normalised and scaled by Scale, in place.
void PrepareShape(BYTE* record);

int ClothSim_AttachCollisionGroup(SClothSim* sim, const SClothAnchorSource* source, DWORD key);
void ClothSim_DetachCollisionGroup(SClothSim* sim, DWORD key);
SClothCollider* ClothSim_AttachCollisionShape(SClothSim* sim, const BYTE* shape, const SClothAnchorSource* source);
int ClothSim_AttachCollisionData(SClothSim* sim, const SClothCollisionView& block, const SClothAnchorSource* source,
                                 DWORD key);
void ClothSim_DetachCollisionShape(SClothSim* sim, const BYTE* shape);
void ClothSim_DetachAllCollision(SClothSim* sim);

// The collider list both engines (cloth and hair) keep: freeing a collider
// and taking colliders off the list by group key, by shape record, or all.
void ClothCollider_Free(SClothCollider* collider);
void ClothColliders_DetachKey(SClothPtrList* colliders, DWORD key);
void ClothColliders_DetachShape(SClothPtrList* colliders, const BYTE* shape);
void ClothColliders_DetachAll(SClothPtrList* colliders);
void ClothSim_SetCollisionGroupActive(SClothSim* sim, DWORD key, WORD value);
bool ClothSim_HasCollision(const SClothSim& sim);
void ClothSim_RefreshColliders(SClothSim* sim);
void ClothSim_PushOutOfColliders(SClothSim* sim, bool alongNormals);

void PlaceCollider(SClothCollider* c, const D3DXMATRIX& b);
bool BeginColliderFrame(SClothCollider* c);
void SetColliderSubSteps(SClothCollider* c, int n, const D3DXMATRIX& anchorInverse);
void AdvanceCollider(SClothCollider* c);
void EndColliderFrame(SClothCollider* c);
void SplitRotation(int n, D3DXMATRIX* m);
// Builds a frame from a placement (rigid part, inverses).
void BuildColliderFrame(SClothColliderFrame* frame, const D3DXMATRIX& placement);

ClothContactTest GetContactTest(const SClothCollider& c);
BOOL SphereContact(SClothCollider* c, D3DXVECTOR4* p, D3DXVECTOR4* delta, SClothContact* contact, float friction);
BOOL CylinderContact(SClothCollider* c, D3DXVECTOR4* p, D3DXVECTOR4* delta, SClothContact* contact, float friction);
BOOL PlaneContact(SClothCollider* c, D3DXVECTOR4* p, D3DXVECTOR4* delta, SClothContact* contact, float friction);

// Moves a point that lies inside the shape's current placement onto the
// nearest surface (in real units) and takes away the part of its velocity
// that points inwards; false for a point outside.
bool ProjectOutOfShape(SClothCollider* c, D3DXVECTOR4* p, D3DXVECTOR4* v);
void PushOut(SClothCollider* c, D3DXVECTOR4* p);
void PushOutAlong(SClothCollider* c, D3DXVECTOR4* p, const D3DXVECTOR4& direction);
// Unit-space forms: o the point in the current unit space, s in the
// previous one, v the direction.
void SpherePushOut(D3DXVECTOR4* o, const D3DXVECTOR4& s);
void CylinderPushOut(D3DXVECTOR4* o, const D3DXVECTOR4& s);
void PlanePushOut(D3DXVECTOR4* o, const D3DXVECTOR4& s);
void SpherePushOutAlong(D3DXVECTOR4* o, const D3DXVECTOR4& v);
void CylinderPushOutAlong(D3DXVECTOR4* o, const D3DXVECTOR4& v);
void PlanePushOutAlong(D3DXVECTOR4* o, D3DXVECTOR4 v);

D3DXVECTOR4 Lerp(const D3DXVECTOR4& a, const D3DXVECTOR4& b, float t);
D3DXVECTOR4 ProjectOntoPlane(const D3DXVECTOR4& v, const D3DXVECTOR4& n);

// Hair-link responses (the ponytail engine's).
BOOL LinkContact(SClothCollider* c, const D3DXVECTOR4& root, D3DXVECTOR4* direction, float length,
                 D3DXVECTOR4* velocity, D3DXVECTOR4* normal, float friction, float rate);
BOOL PlaneLinkContact(SClothCollider* c, const D3DXVECTOR4& root, D3DXVECTOR4* direction, float length,
                      D3DXVECTOR4* velocity, D3DXVECTOR4* normal, float friction, float rate);
BOOL SphereLinkContact(SClothCollider* c, const D3DXVECTOR4& root, D3DXVECTOR4* direction, float length,
                       D3DXVECTOR4* velocity, D3DXVECTOR4* normal, float friction, float rate);
BOOL SphereBoxLinkContact(SClothCollider* c, D3DXMATRIX* link, const float size[3], const D3DXVECTOR4& linkVelocity,
                          D3DXVECTOR4* angularVelocity, D3DXVECTOR4* normal, float friction, float rate);
