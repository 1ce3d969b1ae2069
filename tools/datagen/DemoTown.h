// The demo world's harbour town (field 0x8010000, the land of tour parts 0
// and 2): its plan and the land field file drawn from it.
//
// The plan is the one description of the town that the tour tables and the
// town's data agree on: the walk splines of the two town parts (their first
// and last points and key times are the compiled-in ones; the inner points
// are drawn here), the points the tour fixes (starts, placements, waypoint
// targets), the fixed camera eyes and what they frame, the streets kept free
// of buildings, and the 400-unit cells of the walkable region.
//
// Layout: a 144 x 110 grid of 400-unit cells from world (0, 0). The harbour
// quarter (x 4800-37200, z 22800-38000) and the upper town (x 30000-56000,
// z 15600-34400) are cut into lots (1200-2400 a side) between 800-wide lanes;
// a lot that touches no street, disc or sight line is a building. The quay
// line is z = 38000; two wooden piers run north from it to z = 41200 near
// x 15000 and 26000. The ground stands at 400 north of z = 31000 and rises
// southward by 0.008 a unit, into hills south of z = 15000; north of the quay
// the basin falls to -600 under the sea (y = 0).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tools/datagen/LandWriter.h"

namespace datagen {

// The town's land number (its land field file is data file 13 numbered
// 65536 + this); the map data's record of field 0x8010000 carries it.
inline constexpr int kDemoTownLandNumber = 1;
inline constexpr DWORD kDemoTownFieldId = 0x8010000;

struct TownPoint {
  float x = 0.0f;
  float z = 0.0f;
};

// A walk spline of the tour: key times in seconds and points (y 0, w 1 in the
// tour's tables).
struct TownSpline {
  std::string name;
  std::vector<float> times;
  std::vector<TownPoint> points;
};

// A street kept free of buildings: a polyline and its full width.
struct TownStreet {
  std::string name;
  std::vector<TownPoint> path;
  float width = 1200.0f;
};

// A point the tour fixes, kept walkable within its radius.
struct TownFixedPoint {
  std::string what;
  TownPoint at;
  float radius = 600.0f;
};

// A fixed camera eye (x, y, z) with its view direction and the walker point it
// frames; a clear sight line joins them.
struct TownCamera {
  float eye[3] = {0, 0, 0};
  float direction[3] = {0, 0, 0};
  TownPoint framed;
  float radius = 800.0f;
};

enum TownCellKind : BYTE {
  kTownOutside = 0,   // not part of the town's walkable region
  kTownStreet = 1,    // streets, discs and sight lines (cobbles)
  kTownLane = 2,      // lanes between lots (cobbles)
  kTownPlaza = 3,     // an open lot beside a street (earth, trees)
  kTownBuilding = 4,  // a built lot: out of the mesh, walled
  kTownPier = 5,      // wooden pier over the water
};

// A building: the cell rectangle [c0, c1) x [r0, r1) and its facade height.
struct TownBuilding {
  int c0 = 0, r0 = 0, c1 = 0, r1 = 0;
  float height = 700.0f;
};

struct DemoTownPlan {
  int columns = 144;
  int rows = 110;
  float cellSize = 400.0f;
  float quayZ = 38000.0f;
  std::vector<TownSpline> splines;
  std::vector<TownStreet> streets;    // chords of the part-0 splines, the parade street
  std::vector<TownStreet> sideLanes;  // straight 5000-unit lanes for the forward walkers
  std::vector<TownFixedPoint> fixedPoints;
  std::vector<TownCamera> cameras;
  std::vector<BYTE> cells;  // TownCellKind per cell, c + r columns
  std::vector<TownBuilding> buildings;
  // Pier rectangles in world units: x0, z0, x1, z1.
  std::vector<std::array<float, 4>> piers;

  BYTE Cell(int c, int r) const;
  bool Walkable(int c, int r) const;
  const TownSpline* FindSpline(const std::string& name) const;
};

// The plan, drawn once.
const DemoTownPlan& DemoTown();
// The distance in the ground plane from `p` to a polyline (to the point, for
// a one-point path).
float DistanceToPath(const TownPoint& p, const std::vector<TownPoint>& path);
// The terrain height of the town at (x, z) (the grid's vertex heights are
// this function's values).
float DemoTownGroundHeight(float x, float z);
// A house's roof line: the corners of its walls, the eaves and the ridge
// height (the town's objects and its field agree on them).
struct TownRoof {
  float x0 = 0, z0 = 0, x1 = 0, z1 = 0;
  float foot = 0, eaves = 0, ridge = 0;
};
TownRoof DemoTownRoof(const DemoTownPlan& plan, const TownBuilding& building);

// The town's placed effects and what carries them: smoking chimneys on
// every fourth house's ridge, torches on poles at the corners of the pier
// heads. Each stands on `foot` and reaches `top`, where its effect sits.
struct TownPlacedEffect {
  DWORD code = 0;  // the field's effect code (0..20)
  float x = 0, z = 0;
  float foot = 0, top = 0;
  float halfWidth = 0;  // of the chimney or pole
};
inline constexpr DWORD kTownChimneySmokeCode = 0;  // effect 56
inline constexpr DWORD kTownTorchCode = 12;        // effect 35
// The chimney of building `index` (every fourth has one); false for none.
bool DemoTownChimney(const DemoTownPlan& plan, std::size_t index, TownPlacedEffect* out);
// The torches of a pier (x0, z0, x1, z1).
std::vector<TownPlacedEffect> DemoTownPierTorches(const std::array<float, 4>& pier);
// Every placed effect of the town.
std::vector<TownPlacedEffect> DemoTownPlacedEffects(const DemoTownPlan& plan);

// The town's land field: navigation mesh, pier floor, facade and quay walls,
// height grid, blend and attribute maps, the scene sections and the placed
// effects.
bool BuildDemoTownLandField(LandFieldContent& out, std::string& error);

}  // namespace datagen
