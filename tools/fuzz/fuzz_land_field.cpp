// The land field file (data file 13, "gl065537.bin" for the town): header,
// settings, loop sounds and placed effects through the device-less land
// scene, then the ground sections (floor, navigation, walls, occluders,
// guide areas, ground grid, sway) through the ground object manager.
#include <cstddef>
#include <cstdint>

#include "core/WinMemFile.h"
#include "land/GroundObjectManager.h"
#include "land/LandFieldHeader.h"
#include "land/scene/LandScene.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr int kTownLandNumber = 1;
  CLandScene* scene = new CLandScene;
  scene->LoadLandField(data, size, kTownLandNumber);
  scene->Destroy();

  CWinMemFile file(data, static_cast<DWORD>(size));
  SLandFieldHeader header;
  if (!ReadLandFieldHeader(file, header)) return 0;
  CGroundObjectManager ground;
  ground.LoadFieldSections(header, file);
  return 0;
}
