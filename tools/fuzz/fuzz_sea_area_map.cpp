// The sea-area block map (data file 5), read from a file for the voyage's
// field and then used as the sea scene uses it: its base cell places the
// coast's cell window (the demo coast's terrain files) and both shoal maps
// (the demo's grid and depth map), and the camera then moves across cells
// of the area, to its neighbours, diagonally, in jumps that reload the
// windows, west and north of the area's first cell, thousands of cells out
// and far beyond any int of area units, each frame as the scene's: the terrain
// follows the camera's area cell, the shoal grid and the depth map its
// global cell, and the grid is drawn. The open-water test is asked at each
// place too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/3DResource.h"
#include "land/LODTerrain.h"
#include "ocean/SeaAreaMap.h"
#include "ocean/ShoalDepth.h"
#include "tools/datagen/DemoCoast.h"
#include "tools/datagen/DemoWorld.h"
#include "tools/datagen/ShoalWriter.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"

namespace {

// Terrain textures: an empty resource for every entry.
class CEmptyResource : public C3DResource {};
class CEmptyCreator : public CResourceCreator {
 public:
  C3DResource* LoadResource(IFile*) override {
    auto* resource = new CEmptyResource();
    resource->SetOwner(this);
    return resource;
  }
  C3DResource* CreateResource(CDataBlock&) override { return nullptr; }
  void DestroyResource(C3DResource* resource) override { delete resource; }
};

constexpr float kCell = 2560000.0f;

// The demo's coast and shoal files, written once into the scratch folder.
struct SWorldFiles {
  SWorldFiles() {
    const std::string folder = qsbfuzz::ScratchFolder() + "/";
    setup.maxlod = 3;
    setup.gridPath = folder + "wm000000.bin";
    setup.partIndexPath = folder + "gr000000.bin";
    setup.texturePath = folder + "gx000000.bin";
    setup.landmarkModelPath = folder + "lm000000.bin";
    setup.landmarkTexturePath = folder + "lt000000.bin";
    setup.textureCreator = &creator;
    setup.farDistance = 800000.0f;
    std::string error;
    if (!datagen::WriteDemoCoast({setup.gridPath, setup.partIndexPath, setup.texturePath, setup.landmarkModelPath,
                                  setup.landmarkTexturePath},
                                 error)) {
      std::fprintf(stderr, "qsb-fuzz: the demo coast was not written: %s\n", error.c_str());
      std::abort();
    }
    const datagen::Bytes grid = datagen::DemoShoalGrid(), map = datagen::DemoShoalMap();
    gridPath = qsbfuzz::WriteInputFile(grid.data(), grid.size(), "oc000001.bin");
    mapPath = qsbfuzz::WriteInputFile(map.data(), map.size(), "oc000002.bin");
  }
  CEmptyCreator creator;
  SLODTerrainSetup setup;
  std::string gridPath, mapPath;
};

const SWorldFiles& WorldFiles() {
  static const SWorldFiles* files = new SWorldFiles;  // kept to exit: the creator outlives every texture
  return *files;
}

float Middle(int n) {
  // Cells are counted toward zero: the first cell west of the area starts
  // a whole cell west of it.
  return (static_cast<float>(n) + (n < 0 ? -0.5f : 0.5f)) * kCell;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  const SWorldFiles& files = WorldFiles();
  const std::string path = qsbfuzz::WriteInputFile(data, size);
  CSeaAreaMap map;
  if (!map.LoadFromPath(path, static_cast<int>(datagen::kVoyageFieldId))) return 0;
  CDX3DDevice* device = qsbfuzz::Device();

  // The scene's creation: the terrain made and placed, then the shoals.
  int baseX = 0, baseZ = 0;
  map.GetBaseCell(&baseX, &baseZ);
  CQSLODTerrain terrain;
  if (!terrain.Create(device, files.setup)) std::abort();  // the demo's coast always loads
  terrain.SetOrigin(baseX, baseZ);
  CShoalGrid grid;
  const bool gridOpen =
      grid.CreateFromPath(device, files.gridPath.c_str(), kShoalGridExtent, kShoalGridOrigin, baseX, baseZ);
  CShoalDepthMap depths;
  const bool mapOpen =
      depths.CreateFromPath(device, files.mapPath.c_str(), kShoalMapExtent, kShoalMapOrigin, baseX, baseZ);

  // The frames: cells of the area's own grid, then a place thousands of
  // cells out and one beyond an int of area units (clamped to its edge).
  const D3DXVECTOR4 eyes[] = {
      {Middle(0), 6000.0f, Middle(0), 1.0f},       {Middle(1), 6000.0f, Middle(0), 1.0f},
      {Middle(1), 6000.0f, Middle(1), 1.0f},       {Middle(2), 6000.0f, Middle(1), 1.0f},
      {Middle(-1), 6000.0f, Middle(1), 1.0f},      {Middle(-1), 6000.0f, Middle(-1), 1.0f},
      {Middle(4096), 6000.0f, Middle(4096), 1.0f}, {-3.0e11f, 6000.0f, 3.0e11f, 1.0f},
  };
  const float shallow[4] = {0.2f, 0.6f, 0.7f, 1.0f};
  for (const D3DXVECTOR4& eye : eyes) {
    int cell[2] = {0, 0};
    CSeaAreaMap::WorldToCell(eye, &cell[0], &cell[1]);
    terrain.Update(cell, device);
    int x = 0, z = 0;
    map.WorldToGlobalCell(eye, &x, &z);
    if (gridOpen) {
      grid.UpdateWindow(x, z);
      grid.Draw(device);
    }
    if (mapOpen) depths.Update(x, z, shallow);
    map.IsInside(eye);
  }
  depths.Release();
  grid.Release();
  terrain.Release(device);
  return 0;
}
