// The terrain world cell grid "LGB" (data file 26), made into the coast's
// terrain on the recording device with the data set's other terrain files
// (part index and part, terrain textures, landmark models and textures,
// written once): the grid's patch layout goes to the cell loader, its
// origin is set to the voyage's base cell, and a camera moves across
// cells (single steps in each direction, a diagonal, a jump, and cells
// whose columns wrap and whose rows leave the grid) while the terrain
// follows it: the cell window looks each cell's part up in the grid, loads
// the cells of its parts, updates detail and landmarks and draws.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "land/LODTerrain.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "render/Light.h"
#include "render/QSTextureCreator.h"
#include "render/TextureFormatTable.h"
#include "tools/datagen/DemoCoast.h"
#include "tools/datagen/DemoWorld.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"

namespace {

// The data set's terrain files in the scratch folder and the program's
// texture creator, made once.
struct CoastFiles {
  CoastFiles() {
    InitTextureFormatTable(qsbfuzz::Device());
    UpdateTextureFormatTable(qsbfuzz::Device());
    textures = new CQSTextureCreator(qsbfuzz::Device());
    const std::string folder = qsbfuzz::ScratchFolder() + "/";
    datagen::DemoCoastPaths paths;
    paths.grid = folder + "unused-grid.bin";
    paths.parts = folder + "gr000000.bin";
    paths.textures = folder + "gx000000.bin";
    paths.landmarkModels = folder + "lm000000.bin";
    paths.landmarkTextures = folder + "lt000000.bin";
    std::string error;
    if (!datagen::WriteDemoCoast(paths, error)) {
      std::fprintf(stderr, "fuzz_lod_world_grid: %s\n", error.c_str());
      std::abort();
    }
    setup.maxlod = 3;
    setup.partIndexPath = paths.parts;
    setup.texturePath = paths.textures;
    setup.landmarkModelPath = paths.landmarkModels;
    setup.landmarkTexturePath = paths.landmarkTextures;
    setup.textureCreator = textures;
    setup.farDistance = kFar;
  }
  static constexpr float kFar = 1200000.0f;
  CQSTextureCreator* textures = nullptr;
  SLODTerrainSetup setup;
};

// The camera's cells relative to the origin, in the order it visits them:
// the voyage's cell, a step each way, a diagonal, a jump, and cells whose
// columns lie half the world and a world away (the grid wraps them) and
// whose rows lie above and below the grid.
constexpr int kWalk[][2] = {{1, 1},  {2, 1},  {2, 2},   {1, 2},   {0, 1},    {0, 0},      {-1, -1},
                            {5, 5},  {6, 5},  {-30, 1}, {-31, 1}, {34, 2},   {-12, -13},  {-12, -12},
                            {1, 51}, {1, 52}, {64, 1},  {65, 2},  {-64, -1}, {1000, 100}, {1, 1}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  static CoastFiles* files = new CoastFiles;
  static CCamera* camera = [] {
    auto* made = new CCamera;
    made->SetPerspective(1.0f, 4.0f / 3.0f, 1000.0f, CoastFiles::kFar);
    return made;
  }();
  static CParallelLight sun, lamp;
  CDX3DDevice* device = qsbfuzz::Device();
  device->SetCamera(camera);
  SLODTerrainSetup setup = files->setup;
  setup.gridPath = qsbfuzz::WriteInputFile(data, size, "wm000000.bin");
  {
    CQSLODTerrain terrain;
    if (terrain.Create(device, setup)) {
      terrain.SetOrigin(datagen::kVoyageBaseCellX, datagen::kVoyageBaseCellZ);
      const float sizeX = terrain.Grid().CellSizeX(), sizeZ = terrain.Grid().CellSizeZ();
      for (const auto& cell : kWalk) {
        const float x = (static_cast<float>(cell[0]) + 0.5f) * sizeX;
        const float z = (static_cast<float>(cell[1]) + 0.5f) * sizeZ;
        camera->SetEyeTarget(D3DXVECTOR4(x - 25000.0f, 6000.0f, z - 25000.0f, 1.0f), D3DXVECTOR4(x, 0.0f, z, 1.0f));
        camera->UpdateView();
        device->ApplyCamera();
        terrain.Update(cell, device);
        terrain.RenderMain(device, &sun, &lamp);
        float height = 0.0f;
        terrain.GetHeight(x, z, &height);
      }
      terrain.Release(device);
    }
  }
  return 0;
}
