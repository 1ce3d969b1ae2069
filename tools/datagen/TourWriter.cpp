/*
 * Writes the tour's data in two forms. BuildPreloadList packs groups of (type, id) pairs into a
 * binary list where every count comes first. The Build* text writers turn scripts, waypoint rows,
 * type lists, looks, ships and placements into comma-separated lines. Every number goes through a
 * TourNumber overload, so floats keep nine significant digits and integers print in plain decimal.
 * The look and ship lists share one layout: a count line, one braced line per row, then the
 * placement lines, which PlacementLine writes for both.
 */
#include "tools/datagen/TourWriter.h"

#include <cstdio>

namespace datagen {

// Each count is narrowed to a DWORD, and an empty group still writes its count of 0. For example,
// groups {{(3, 7)}} give the four u32 words 1, 1, 3, 7.
Bytes BuildPreloadList(const std::vector<std::vector<PreloadItem>>& groups) {
  Bytes out;
  AppendU32(out, static_cast<DWORD>(groups.size()));
  for (const std::vector<PreloadItem>& group : groups) {
    AppendU32(out, static_cast<DWORD>(group.size()));
    for (const PreloadItem& item : group) {
      AppendU32(out, item.type);
      AppendU32(out, item.id);
    }
  }
  return out;
}

std::string TourNumber(double value) {
  char text[64];
  // Nine significant digits are enough for a float to read back to the same value: 0.1f prints as
  // 0.100000001. %g drops trailing zeros, so 2.0 prints as 2.
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

std::string TourNumber(long long value) {
  return std::to_string(value);
}

std::string TourNumber(int value) {
  return std::to_string(value);
}

std::string BuildTourScript(const std::vector<TourStatement>& statements) {
  std::string out;
  for (const TourStatement& statement : statements) {
    out += statement.keyword;
    // Fields go in as given, with no quoting; a statement with no fields is its keyword alone on
    // the line.
    for (const std::string& field : statement.fields) out += ", " + field;
    out += '\n';
  }
  return out;
}

std::string BuildWaypointTable(const std::vector<WaypointRow>& rows) {
  std::string out;
  // One line per row in the order speed, radius, x, y, z. Being floats, the fields pick the double
  // overload of TourNumber by promotion.
  for (const WaypointRow& row : rows)
    out += TourNumber(row.speed) + ", " + TourNumber(row.radius) + ", " + TourNumber(row.x) + ", " + TourNumber(row.y) +
           ", " + TourNumber(row.z) + "\n";
  return out;
}

std::string BuildTypeTable(const std::vector<int>& types) {
  std::string out;
  for (int type : types) out += TourNumber(type) + "\n";
  return out;
}

namespace {

// direction and action are ints, so they print without a decimal point.
std::string PlacementLine(const PlacementRow& p) {
  return "{" + TourNumber(p.x) + ", " + TourNumber(p.y) + ", " + TourNumber(p.z) + ", " + TourNumber(p.direction) +
         ", " + TourNumber(p.action) + "}\n";
}

// Every element is widened to long long, so BYTE entries print as numbers rather than characters,
// and uint32 ids above INT_MAX stay positive.
template <typename T, std::size_t N>
std::string Group(const std::array<T, N>& values) {
  std::string out = "{";
  for (std::size_t i = 0; i < N; ++i) {
    if (i) out += ", ";
    out += TourNumber(static_cast<long long>(values[i]));
  }
  return out + "}";
}

}  // namespace

// The leading count is the number of looks only; placements follow with no count of their own. For
// example, one look and two placements give "1", one look line of three groups (16, 6 and 6
// numbers), then two placement lines.
std::string BuildLookPlacementList(const std::vector<LookRow>& looks, const std::vector<PlacementRow>& placements) {
  std::string out = TourNumber(static_cast<int>(looks.size())) + "\n";
  for (const LookRow& look : looks)
    out += "{" + Group(look.basic) + ", " + Group(look.partIds) + ", " + Group(look.colors) + "}\n";
  for (const PlacementRow& p : placements) out += PlacementLine(p);
  return out;
}

// Same layout as the look list; each ship line holds groups of 4, 2 and 6 numbers.
std::string BuildShipPlacementList(const std::vector<ShipRow>& ships, const std::vector<PlacementRow>& placements) {
  std::string out = TourNumber(static_cast<int>(ships.size())) + "\n";
  for (const ShipRow& ship : ships)
    out += "{" + Group(ship.bytes) + ", " + Group(ship.moreBytes) + ", " + Group(ship.values) + "}\n";
  for (const PlacementRow& p : placements) out += PlacementLine(p);
  return out;
}

}  // namespace datagen
