// The tour's text files (action scripts, the NPC waypoint and behaviour-type
// tables, the NPC look and ship lists with their placements): each input
// read by every one of their readers, as the tour reads the file it names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/tour/BenchmarkNPC.h"
#include "app/tour/TourScript.h"
#include "tools/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    CNPC_Controller controller(2);
    ParseTourScript(text, controller);
  }
  if (ParseWaypointTable(text)) {
    float speed = 0.0f, radius = 0.0f;
    D3DXVECTOR4 position;
    for (int i = -1; i <= GetWaypointCount(); ++i) GetWaypoint(i, &speed, &radius, &position);
  }
  if (ParseTypeTable(text))
    for (int i = -1; i <= kTypeCapacity; ++i) GetNpcType(i);
  std::vector<SNpcPlacement> placements;
  std::vector<SCharaLookRecord> looks;
  ParseLookPlacementList(text, placements, looks);
  std::vector<SShipLookRecord> ships;
  ParseShipPlacementList(text, placements, ships);
  return 0;
}
