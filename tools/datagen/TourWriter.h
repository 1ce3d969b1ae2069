// Writers of the tour's files: the preload list (data file 39, binary) and
// the tour's text files: action scripts, the NPC waypoint table, the NPC
// behaviour-type table, and the NPC look and ship lists with their
// placements. Numbers are written so that they read back exactly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/PackWriter.h"

namespace datagen {

// Preload list: u32 group count, then per group a u32 item count and
// (u32 resource type, u32 resource id) pairs.
struct PreloadItem {
  DWORD type = 0;
  DWORD id = 0;
};
Bytes BuildPreloadList(const std::vector<std::vector<PreloadItem>>& groups);
// The demo world's list (PreloadList.cpp): one group with every resource
// the characters of the tours' looks (with the items their behaviours put
// in their hands), the seagulls and the tours' ships resolve to, each once.
std::vector<std::vector<PreloadItem>> DemoPreloadList();

// One statement of an action script: its keyword and fields, each field
// already text (use TourNumber for numbers).
struct TourStatement {
  std::string keyword;
  std::vector<std::string> fields;
};
// A number as the script readers read it back exactly.
std::string TourNumber(double value);
std::string TourNumber(long long value);
std::string TourNumber(int value);
// Statements joined by ", ", one a line.
std::string BuildTourScript(const std::vector<TourStatement>& statements);

struct WaypointRow {
  float speed = 0, radius = 0, x = 0, y = 0, z = 0;
};
std::string BuildWaypointTable(const std::vector<WaypointRow>& rows);
std::string BuildTypeTable(const std::vector<int>& types);

struct PlacementRow {
  float x = 0, y = 0, z = 0;
  int direction = 0, action = 0;
};
struct LookRow {
  std::array<BYTE, 16> basic{};
  std::array<std::uint32_t, 6> partIds{};
  std::array<std::uint16_t, 6> colors{};
};
// The ship line's twelve numbers: four bytes, two bytes, six ints.
struct ShipRow {
  std::array<BYTE, 4> bytes{};
  std::array<BYTE, 2> moreBytes{};
  std::array<int, 6> values{};
};
// The count, the look lines (braced groups), then the placement lines.
std::string BuildLookPlacementList(const std::vector<LookRow>& looks, const std::vector<PlacementRow>& placements);
// The resources the land models of these looks resolve to (types as the
// resource manager numbers them), each once (PreloadList.cpp).
std::vector<PreloadItem> LookPreloadItems(const std::vector<LookRow>& looks);
// The resources the harbour's seagulls resolve to: kind 206's skeleton,
// body part 20600's model and texture and the kind's motions.
std::vector<PreloadItem> SeagullPreloadItems();

// The items the behaviours of these placements put into the hands of the
// looks at the same rows (part record, the kind's variant, model, texture).
std::vector<PreloadItem> HeldItemPreloadItems(const std::vector<LookRow>& looks,
                                              const std::vector<PlacementRow>& placements);
// The resources the ship models of these rows resolve to (hull, water mask,
// effect positions, hull images, rig and simplified models of the row's
// rig, hull motions, sail images), with what the sea scene fetches for
// every ship (sails, flags, the shared sail texture set), each once.
std::vector<PreloadItem> ShipPreloadItems(const std::vector<ShipRow>& ships);

std::string BuildShipPlacementList(const std::vector<ShipRow>& ships, const std::vector<PlacementRow>& placements);

}  // namespace datagen
