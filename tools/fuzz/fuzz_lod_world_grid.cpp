// The terrain world cell grid "LGB" (data file 26), read as the terrain
// reads it and walked as the terrain walks it while a camera moves across
// cells: its patch layout goes to the cell loader, the 3 x 3 cell window
// over it has its origin set to the voyage's base cell and follows the
// camera's cell (single steps, a diagonal, jumps to cells whose columns
// wrap round the world and whose rows leave the grid), looking each cell's
// part up in the grid and loading the part's cell from the data set's part
// set (written and opened once, with its landmark models and textures) on
// the recording device, as the terrain's cell source does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/WinMemFile.h"
#include "land/LODCellWindow.h"
#include "land/LODTerrain.h"
#include "render/QSTextureCreator.h"
#include "render/TextureFormatTable.h"
#include "tools/datagen/DemoCoast.h"
#include "tools/datagen/DemoWorld.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"

namespace {

// The data set's terrain parts and landmarks, made and opened once, and the
// cells of the window loaded from them as the terrain loads its cells.
class CCoastCells : public ILODCellSource {
 public:
  CCoastCells() {
    InitTextureFormatTable(qsbfuzz::Device());
    UpdateTextureFormatTable(qsbfuzz::Device());
    m_textures = std::make_unique<CQSTextureCreator>(qsbfuzz::Device());
    const std::string folder = qsbfuzz::ScratchFolder() + "/";
    datagen::DemoCoastPaths paths;
    paths.grid = folder + "data-set-grid.bin";
    paths.parts = folder + "gr000000.bin";
    paths.textures = folder + "gx000000.bin";
    paths.landmarkModels = folder + "lm000000.bin";
    paths.landmarkTextures = folder + "lt000000.bin";
    std::string error;
    if (!datagen::WriteDemoCoast(paths, error) || !m_parts.OpenIndex(paths.parts) ||
        !m_landmarks.Open(qsbfuzz::Device(), m_textures.get(), paths.landmarkModels, paths.landmarkTextures)) {
      std::fprintf(stderr, "fuzz_lod_world_grid: the data set's terrain files: %s\n", error.c_str());
      std::abort();
    }
    m_params.maxlod = 3;
    m_params.SetFarDistance(1200000.0f);
  }

  // The grid's patch layout, as the terrain gives it to its loader.
  void SetLayout(const CLODWorldGrid& grid) {
    m_loader.SetHeader(grid.PatchesX(), grid.PatchesZ(), grid.PatchSizeX100(), grid.PatchSizeZ100(), &m_landmarks);
  }

  std::unique_ptr<CQSLODMap> LoadCell(int partId, const int local[2]) override {
    if (partId < 0) return nullptr;
    IFile* part = m_parts.GetEntryStream(static_cast<DWORD>(partId));
    if (!part) return nullptr;
    auto cell = std::make_unique<CQSLODMap>(&m_params, std::make_unique<CLODLandmarkList>());
    if (!m_loader.Load(qsbfuzz::Device(), cell.get(), part, local)) return nullptr;
    return cell;
  }
  void UnloadCell(CQSLODMap*) override {}

 private:
  std::unique_ptr<CQSTextureCreator> m_textures;
  CLODPartSet m_parts;
  CLODLandmarkSet m_landmarks;
  CLODMapLoader m_loader;
  SLODTerrainParams m_params;
};

// The camera's cells relative to the origin, in the order it visits them:
// the voyage's cell, a step each way and a diagonal, and jumps to cells
// whose columns lie half the world and a world away (the grid wraps them),
// whose rows lie above and below the grid, and back.
constexpr int kWalk[][2] = {{1, 1}, {2, 1}, {2, 2}, {1, 1}, {-31, 1}, {33, 1}, {65, 2}, {1, -13}, {1, 52}, {1, 1}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  static CCoastCells* cells = new CCoastCells;
  CWinMemFile file(data, static_cast<DWORD>(size));
  CLODWorldGrid grid;
  if (!grid.Read(file)) return 0;
  cells->SetLayout(grid);
  CLODCellWindow window;
  window.Attach(&grid, cells);
  float moveX = 0.0f, moveZ = 0.0f;
  BOOL moved = FALSE;
  window.SetOrigin(datagen::kVoyageBaseCellX, datagen::kVoyageBaseCellZ, &moveX, &moveZ, &moved);
  for (const auto& cell : kWalk) window.Update(cell);
  // The origin follows the camera to its cell, moving the loaded cells.
  window.SetOrigin(datagen::kVoyageBaseCellX + 1, datagen::kVoyageBaseCellZ + 1, &moveX, &moveZ, &moved);
  window.UnloadAll();
  return 0;
}
