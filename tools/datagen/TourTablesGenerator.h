// The generator of the tours' compiled-in tables (app/tour/TourTableData.cpp)
// and of the same tables as tour text files (app/tour/tables/). It draws
// from the demo world's description: the town plan's walk splines, streets
// and walkable cells, and the open-water box of the demo coast. A fixed seed
// and its own random generator make the output the same on every run.
//
// Rules the tables keep (the generator's tests check each):
//  - land placements stand on walkable cells, 150 or more from any wall, and
//    standing characters 80 or more apart;
//  - an NPC that waits for the player to come within r stands within 0.8 r
//    of the player's path in its part; the part-2 crowd lines the parade;
//  - sea splines stay in the open-water box; their heading (y) follows the
//    path's atan2(dx, dz) between the given end values; the player's z falls
//    strictly and crosses each weather threshold once, 5 s or more apart;
//  - ships 2 to 4 sail in formation with the player, a wedge that closes up
//    into a line at the end; the enemy (NPC 5) comes near the player at
//    about 60 s; ships 6 to 74 lie within 160000 of the route with open water
//    ahead and sail south; on the generator's model of the courses no ship
//    comes within 8 hull radii of another (the tour's simulator checks that
//    the circles round their hulls never overlap);
//  - some standing characters of the town walk sit on the town's seats (its
//    wells and free benches) near the walk, with the seat behaviour; some
//    others follow a trade (the vendor's and the sailor's behaviours);
//  - looks vary and their appearance codes decode; colour words are 0xCCCC;
//    ship slot indexes stay 0 (inside the record's byte run).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/datagen/TourWriter.h"

namespace datagen {

struct TourSplineKeys {
  std::string name;       // "P0-1" ...
  std::string arrayName;  // C++ identifier stem
  std::vector<float> times;
  std::vector<std::array<float, 4>> points;  // x, y, z, w
};

struct TourTables {
  std::vector<TourSplineKeys> splines;  // in the order of ETourSpline
  std::vector<PlacementRow> placements[3];
  std::vector<LookRow> looks[3];  // parts 0 and 2
  std::vector<ShipRow> ships;     // part 1
  LookRow playerLook;
  ShipRow playerShip;
};

// The open-water box of the demo coast (scene units).
inline constexpr float kOpenWaterMinX = 3750000.0f, kOpenWaterMaxX = 4420000.0f;
inline constexpr float kOpenWaterMinZ = 3820000.0f, kOpenWaterMaxZ = 5000000.0f;

// The behaviour that the seated characters of the town start with: the
// game's bench and well seat kind.
inline constexpr int kTourSeatBehaviour = 11;

// The tables, drawn once.
const TourTables& GenerateTourTables();
// The committed C++ source (app/tour/TourTableData.cpp).
std::string GenerateTourTablesSource();
// The text files (file name -> contents) of app/tour/tables/.
std::map<std::string, std::string> GenerateTourTableTexts();

// The packing of a ship row into the record's eight words.
std::array<std::int32_t, 8> ShipRowWords(const ShipRow& row);

}  // namespace datagen
