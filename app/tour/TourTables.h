// The compiled-in data of the three tours: the key tables of the walk and
// sail splines, and the record lists the session hands to the characters as
// they appear (placements, land looks, ship looks, and the player's own). The
// data is generated from the demo world's description (qsb-tourgen writes
// TourTableData.cpp and the same tables as tour text files in tables/).
#pragma once

#include "app/TourWorld.h"

struct SBenchmarkTables;

// A spline's keys: times (first 0, rising) and points (x, y, z, w); land
// points have y 0, sea points the ship's heading in y; w is 1.
struct STourSpline {
  const char* name;
  int count;
  const float* times;
  const D3DXVECTOR4* points;
};

enum ETourSpline : int {
  kSplineP0_1,
  kSplineP0_2,
  kSplineP0_3,
  kSplineP0_4,
  kSplineP0_5,
  kSplineN0_4,
  kSplineP2,
  kSplineN2_2,
  kSplineSP,
  kSplineS1,
  kSplineS2,
  kSplineS3,
  kSplineS4,
  kTourSplineCount
};

extern const STourSpline kTourSplines[kTourSplineCount];

inline constexpr int kPart0NpcRecords = 86;
inline constexpr int kPart1NpcRecords = 74;
inline constexpr int kPart2NpcRecords = 208;

extern const SNpcPlacement kPart0Placements[kPart0NpcRecords];
extern const SCharaLookRecord kPart0Looks[kPart0NpcRecords];
extern const SNpcPlacement kPart1Placements[kPart1NpcRecords];
extern const SShipLookRecord kPart1Ships[kPart1NpcRecords];
extern const SNpcPlacement kPart2Placements[kPart2NpcRecords];
extern const SCharaLookRecord kPart2Looks[kPart2NpcRecords];
extern const SCharaLookRecord kPlayerLook;
extern const SShipLookRecord kPlayerShip;

// The session's table set over the arrays above.
const SBenchmarkTables& BuiltinTourTables();

// The part-0 walkers' rows (NPCs 5..44, row n - 5): speed, near radius, x,
// y (0), z.
inline constexpr int kNpcWaypointRows = 40;
extern const float kNpcWaypoints[kNpcWaypointRows][5];
// The part-2 behaviour type of each NPC number 0..208 (-1: no list).
inline constexpr int kPart2NpcTypeCount = 209;
extern const int kPart2NpcTypes[kPart2NpcTypeCount];
