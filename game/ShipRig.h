// The ship's choices from its data: which rig nodes carry sails and flags,
// the state of each mast's sails, the hull colours and the models and
// textures of a design by rig index and colour selector.
#pragma once

#include <string>
#include <vector>

#include "platform/d3dx9/D3DX9Math.h"
#include "platform/win32/Win32Types.h"

class CShipDataTable;
struct SShipRecord;

inline constexpr int kMaxShipSails = 25;
inline constexpr int kMaxShipFlags = 5;
inline constexpr int kShipKindFullSail = 72;

// A node of the rig model: its name and its parent's name (empty without a
// parent).
struct SRigNodeName {
  std::string name;
  std::string parent;
};

struct SSailPlacement {
  int node = -1;     // index into the node list
  DWORD number = 0;  // sail data entry
  int mast = -1;     // 0..6, or -1 without a mast
  bool alternate = false;
};
struct SFlagPlacement {
  int node = -1;
  int record = 0;  // flag record number (1-based)
};
struct SRigPlan {
  std::vector<SSailPlacement> sails;
  std::vector<SFlagPlacement> flags;
};

// The sails and flags of a rig, in node order. "SAILnn" nodes with a sail
// data entry become sails (a 7th character 's' picks the alternate set when
// the ship shows an emblem; the mast digit '1'..'7' is the 8th character of a
// "MASP" parent); "FLAGnn" nodes become flags when the ship has an owner.
// Names shorter than six characters are skipped, as are nodes past 25 sails
// or 5 flags.
SRigPlan PlanRig(const std::vector<SRigNodeName>& nodes, const CShipDataTable& table, DWORD emblem, bool hasOwner);

// What decides the sails' state on one mast.
struct SMastInputs {
  int kind = 0;
  bool hasOwner = false;
  DWORD sailMask = 0;  // the ship's own mask, used without an owner
  int effectiveSailLevel = 0;
  DWORD mastMask = 0;  // the owner's mast mask
  int seaMovementMode = 0;
  int sinking = 0;
};
// 0 (set), 1 (furled) or 2 (struck) for mast `mast` (-1 for none).
int GetMastState(const SMastInputs& in, int mast);

// A 0x00BBGGRR colour as (R, G, B, 1) in 0..1; 0xFFFFFFFF is white.
D3DXCOLOR ShipColour(DWORD bbggrr);

// The hull's material colours for an applied colour number and the owner's
// two pair choices.
struct SHullColours {
  bool hasRecord = false;
  DWORD material0[2] = {0xFFFFFFFF, 0xFFFFFFFF};  // colours 1 and 2 (also the sails)
  DWORD material3[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  float power = 0;
  DWORD material1[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  DWORD material2[2] = {0xFFFFFFFF, 0xFFFFFFFF};
};
// Choice c > 0 takes alternate pair c; choice 0, or a choice past the pair
// count, takes the record's colours 6 and 7 (white without a record).
SHullColours ResolveHullColours(const CShipDataTable& table, int colourNumber, int choice1, int choice2);

// Model ids of a design by rig index 0..4 (0xFFFF outside or none).
WORD GetRigModelId(const SShipRecord* record, int rigIndex);
WORD GetSimplifiedModelId(const SShipRecord* record, int rigIndex);
// The hull texture for a colour record's selector 0..2 (0xFFFF outside).
WORD GetHullTextureId(const SShipRecord* record, int selector);
