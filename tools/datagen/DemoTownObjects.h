// The harbour town's ground objects (its ground object file, data file 13
// numbered 131072 + the land number) and the parts of its land field that
// go with them: occluders on the long facades, guide areas at the seats,
// wells and bollards, the sway amount and the wind direction.
#pragma once

#include <string>

#include "tools/datagen/GroundObjectWriter.h"
#include "tools/datagen/LandWriter.h"

namespace datagen {

// The town's texture pack entries (pack textures of all three source
// formats), in texture-number order.
std::vector<Bytes> DemoTownTextureEntries();
// Ground tiles, quay and piers, houses, trees, the town wall, fountain,
// ships, laundry, tents, flags, hills and the far shore.
bool BuildDemoTownGroundObjects(GroundObjectFileContent& out, std::string& error);
// Adds occluders, guide areas, sway amount and wind to the town's field.
void AddDemoTownFieldObjects(LandFieldContent& field);

}  // namespace datagen
