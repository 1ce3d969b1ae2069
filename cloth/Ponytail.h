// The ponytail engine: chains of rigid segments hanging from the anchor node
// of a hair object. Each chain's first segment is held at its root by the
// anchor; every further segment hangs from the tip of the one before through
// a ball joint with angular springs towards its rest orientation; the last
// tip may follow another node. Everything is computed in the anchor's frame:
// the state keeps the anchor matrix A and A^-1, and drawing puts A into the
// world matrix.
//
// The "HIMO" block carries the chains, the rest pose, the skin weights and
// the parameters. It is checked whole before anything reads it; set-up copies
// what a step reads into native arrays, so a step reads the block no more.
#pragma once

#include <cstddef>
#include <vector>

#include "cloth/ClothAnchor.h"
#include "cloth/ClothSim.h"
#include "core/BlockWriteGuard.h"
#include "platform/d3dx9/D3DX9.h"

// ---- the block ---------------------------------------------------------

struct SPonytailParams {
  float GravityScale = 1.0f;
  float Drag = 0.0f;
  float RootSpring = 0.0f;
  float Twist = 0.0f;
  float Bend1 = 0.0f;
  float Bend2 = 0.0f;
  float MaxStretch = 1.1f;
  float Friction = 1.0f;
  float StepRate = 60.0f;
  WORD SubSteps16 = 2;  // the 16-bit reading of the sub-step field
  BYTE SubSteps8 = 2;   // its first byte
  BYTE KeepRelative = 0;
  BYTE CollisionMode = 0;
  BYTE RootSides = 0;
  float PreRollTime = 0.0f;
  float PreRollStep = 0.0f;
};
SPonytailParams ReadPonytailParams(const BYTE* record);
void WritePonytailParams(BYTE* record, const SPonytailParams& params);

// A checked "HIMO" block: counts and the byte offsets of its areas.
struct SPonytailBlockView {
  BYTE* Base = nullptr;
  std::size_t Size = 0;
  int AnchorNode = 0;
  UINT ChainCount = 0, OutputCount = 0, SegmentCount = 0, GroupCount = 0, ShapeCount = 0;
  std::size_t ChainsAt = 0, SourceAt = 0, SegmentsAt = 0, GroupsAt = 0, DrawHeaderAt = 0, ShapesAt = 0;
  char Tag[4] = {0, 0, 0, 0};  // the extension record's parameter layout version

  const BYTE* Shape(UINT i) const { return Base + ShapesAt + 96 * static_cast<std::size_t>(i); }
  const BYTE* Params() const { return Base + 0x50; }
};

// The most segments, chains, vertices and groups a block may have.
inline constexpr UINT kMaxPonytailSegments = 4096;
inline constexpr UINT kMaxPonytailVertices = 65536;

enum class EPonytailBlockError {
  None,
  TooSmall,
  NotPonytail,
  Prepared,
  Version,
  NotOne,
  Counts,    // no segment or chain, too many of anything
  Area,      // an area or a record past the end of the block
  Chain,     // a chain outside the segments or without a segment
  Vertex,    // a skin weight's vertex at or past the output count
  Length,    // a segment length of 0 or less, or not finite
  Geometry,  // a matrix, vertex or weight that is not finite
  Params,    // rate, sub-steps or pre-roll the engine cannot run
};

// Checks the block. Every record is walked once and lies whole in the
// block; the shapes, which preparation rewrites, share no byte with the
// header or any area the check and the set-up read.
EPonytailBlockError CheckPonytailData(const BYTE* block, std::size_t size, SPonytailBlockView* view);
// The bytes preparation writes into a checked block: the marker over the
// magic and the first three matrix rows of every shape. No two share a byte
// and none lies over what the check reads past the magic.
std::vector<SBlockRange> PonytailWrittenRanges(const SPonytailBlockView& view);
// Checks; on success writes the marker and prepares the shapes in place.
// With a guard (in the builds where kBlockWriteGuardOn), arms it on the
// block with PonytailWrittenRanges before writing and verifies it after.
EPonytailBlockError PreparePonytailData(BYTE* block, std::size_t size, SPonytailBlockView* view,
                                        CBlockWriteGuard* guard = nullptr);
const char* PonytailBlockErrorText(EPonytailBlockError error);
bool IsPonytailBlock(const BYTE* block, std::size_t size);
// Bytes 1..3 of a prepared ponytail block: 01 "C" "S".
bool IsRelocatedPonytailData(const BYTE* block, std::size_t size);
// The tag compare of the extension record: four signed characters, first
// to last; <0, 0 or >0.
int ComparePonytailTag(const char tag[4], const char* other);

// ---- the state ---------------------------------------------------------

struct alignas(16) SPonytailSegment {
  D3DXMATRIX Inverse;    // of the current matrix
  D3DXVECTOR4 Velocity;  // of the tip
  float RestLength;
  float HalfWidth;
  float HalfDepth;
  float Extra;
  float TwistK, Bend1K, Bend2K;
  float TwistD, Bend1D, Bend2D;
  D3DXMATRIX* Matrix;  // the current matrix (row 0 axis, row 3 root)
  float TwistRate;
  float Mass;
  float Inertia;
  float Length;  // current
};

struct SPonytailChain {
  UINT First = 0;
  UINT Count = 0;
  bool EndHeld = false;
  int RootNode = 0;
  int EndNode = 0;
};

struct SPonytailRootSpring {
  D3DXVECTOR4 Point;
  int Segment;
  float Stiffness;
  float Damping;
  float RestLength;
};

// Skin weights of one segment or node-bound group.
struct SPonytailSkin {
  D3DXMATRIX Bind;
  int Node;  // groups only
  UINT First;
  UINT Count;
};

struct alignas(16) SPonytailSim {
  const SPonytailBlockView* Data = nullptr;
  const SClothAnchorSource* Anchor = nullptr;
  WORD Reserved[2] = {0, 0};
  WORD Key = 0;
  WORD SubSteps = 1;
  float StepLength = 1.0f / 60.0f;
  float PreRollTime = 0.0f;
  float PreRollStep = 0.0f;
  DWORD ResetPending = 1;
  WORD Enabled = 1;
  WORD Flag = 1;
  WORD CollisionMode = 0;
  WORD Mode = 2;
  float MaxStretch = 1.1f;
  float AnchorMotionScale = 1.0f;

  D3DXMATRIX AnchorMatrix;
  D3DXMATRIX AnchorInverse;
  D3DXVECTOR4 AnchorVelocity{0, 0, 0, 0};
  D3DXVECTOR4 AnchorAngularVelocity{0, 0, 0, 0};
  D3DXVECTOR4 Gravity{0, 0, 0, 0};
  D3DXVECTOR4 Wind{0, 0, 0, 0};

  SPonytailSegment* Segments = nullptr;
  UINT SegmentCount = 0;
  float Drag = 0.0f;
  float Friction = 0.0f;
  D3DXMATRIX* Matrices = nullptr;
  D3DXMATRIX* RestMatrices = nullptr;  // the records' rest matrices
  D3DXMATRIX* Relative = nullptr;      // SegmentCount - 1, or none
  D3DXMATRIX* EndOffsets = nullptr;    // one per chain
  SPonytailChain* Chains = nullptr;
  UINT ChainCount = 0;
  int AnchorNode = 0;

  SClothPtrList Colliders;
  SClothPtrList RootSprings;

  // Native copies for the skinning.
  SClothRestRecord* Source = nullptr;
  UINT OutputCount = 0;
  SPonytailSkin* Skins = nullptr;  // segments, then groups
  UINT GroupCount = 0;
  SClothSkinPair* Weights = nullptr;

  bool HoldsScratch = false;
  std::size_t ScratchBytes = 0;
  UINT LastPreRollSteps = 0;  // solves of the last reset's pre-roll
  UINT Resets = 0;            // resets run (requested, teleports, hard limits)

  SPonytailSim() {
    D3DXMatrixIdentity(&AnchorMatrix);
    D3DXMatrixIdentity(&AnchorInverse);
  }
};

// ---- operations --------------------------------------------------------

// Builds the state from a checked block; false when the parameters cannot
// run or memory is short (the state is then destroyed). Leaves the reset
// pending.
bool SetUpPonytail(SPonytailSim* sim, const SPonytailBlockView* block, const SClothAnchorSource* anchor,
                   const SPonytailParams* params);
void DestroyPonytail(SPonytailSim* sim);
void ResetPonytail(SPonytailSim* sim);
// One time step of StepLength in SubSteps sub-steps (while enabled).
void StepPonytail(SPonytailSim* sim);
// The frame time rule of the hair object: dt above 1 microsecond becomes the
// step length with sub-steps = trunc(dt * N / T + 0.5) (at least 1, at most
// kMaxFrameSubSteps); shorter frames run with the nominal values. The nominal values are
// put back afterwards.
void UpdatePonytail(SPonytailSim* sim, float dt);
// One solve of dt; inReset: a reset's own solve, which never resets again.
void SolvePonytail(SPonytailSim* sim, float dt, bool inReset);
void ResyncPonytail(SPonytailSim* sim);
int SetPonytailEnabled(SPonytailSim* sim, int on);
// Fills the 32-byte output records (OutputCount of them).
void SkinPonytailOutput(const SPonytailSim& sim, SClothRestRecord* output);
// Tip of segment i in the anchor frame.
D3DXVECTOR4 PonytailTip(const SPonytailSim& sim, UINT segment);

// Collision attachment.
SClothCollider* Ponytail_AttachCollisionShape(SPonytailSim* sim, const BYTE* shape, const SClothAnchorSource* source);
int Ponytail_AttachCollisionGroup(SPonytailSim* sim, const SClothAnchorSource* source, DWORD key);
int Ponytail_AttachCollisionData(SPonytailSim* sim, const SClothCollisionView& block, const SClothAnchorSource* source,
                                 DWORD key);
void Ponytail_DetachCollisionGroup(SPonytailSim* sim, DWORD key);
void Ponytail_DetachCollisionShape(SPonytailSim* sim, const BYTE* shape);
void Ponytail_DetachAllCollision(SPonytailSim* sim);
void Ponytail_SetCollisionGroupActive(SPonytailSim* sim, DWORD key, WORD value);
bool AnyPonytailCollisionActive(const SPonytailSim& sim);
