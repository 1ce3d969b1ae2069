// The LOD terrain of the coasts seen from the sea: the world cell grid, the
// 3 x 3 window of loaded cells around the camera with its floating origin,
// the shared vertex pool, the two streaming render buffers, the terrain
// textures, the landmarks of the loaded cells, and the draw passes of the
// sea scene (main, reflection, refraction and the sea-shadow texture).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "land/LODCellWindow.h"
#include "land/LODLandmarks.h"
#include "land/LODMapLoader.h"
#include "land/LODPartFile.h"
#include "land/LODTerrainBase.h"
#include "land/LODWorldGrid.h"

class CLight;
class IResourceCreator;

// The landmarks' models and textures.
class CLODLandmarkSet : public ILODLandmarkSources {
 public:
  // Opens the model set, then (only when it opened) the texture set.
  BOOL Open(CDX3DDevice* device, IResourceCreator* textureCreator, const std::string& modelPath,
            const std::string& texturePath);
  void Close();
  // Releases every loaded model and texture that no object of the
  // renderer's list uses.
  void Refresh(const CLODLandmarkRenderer& renderer);
  // The file that made the last Open fail (empty after one that succeeded).
  const std::string& GetFailedFile() const;

  CLODModelSet* Models() override { return &m_models; }
  CLODPartSet* Textures() override { return &m_textures; }

 private:
  CLODPartSet m_textures;
  CLODModelSet m_models;
};

// What the terrain is made from: the graphics settings it follows and the
// paths of its data files.
struct SLODTerrainSetup {
  BYTE maxlod = 0;          // "maxlod", 0..3
  BOOL mirrored = FALSE;    // "ocean_reflect" is 3
  BOOL cornerGrid = FALSE;  // "ocean_sun" is 4
  std::string gridPath;     // the world cell grid "LGB"
  std::string partIndexPath;
  std::string texturePath;  // the terrain texture set
  std::string landmarkModelPath;
  std::string landmarkTexturePath;
  IResourceCreator* textureCreator = nullptr;  // borrowed
  // The camera far distance the LOD distances start from; 0 takes the far
  // distance of the device's camera.
  float farDistance = 0.0f;
};

class CQSLODTerrain : public CLODTerrainBase, private ILODCellSource {
 public:
  CQSLODTerrain();
  ~CQSLODTerrain() override;
  CQSLODTerrain(const CQSLODTerrain&) = delete;
  CQSLODTerrain& operator=(const CQSLODTerrain&) = delete;

  // Reads the grid, opens the landmark set, the part index and the texture
  // set, sets the LOD distances and makes the buffers and the pool (the pool
  // only with maxlod above 0). No cell is loaded: the first Update loads
  // the window. 0 on any failure (the terrain stays invalid).
  BOOL Create(CDX3DDevice* device, const SLODTerrainSetup& setup);
  // Create with the program's setup (SetupFromSettings).
  BOOL Create(CDX3DDevice* device, IResourceCreator* textureCreator);
  // The effective graphics settings ("maxlod", "ocean_reflect" 3,
  // "ocean_sun" 4) and data files 26 to 30; the far distance is the
  // device camera's.
  static SLODTerrainSetup SetupFromSettings(IResourceCreator* textureCreator);
  // Unlinks from the device's list and unloads every cell.
  void Release(CDX3DDevice* device);

  // The LOD distances for a camera far distance.
  void SetFarDistance(float far);
  // Moves the floating origin to grid cell (ox, oz); the loaded cells keep
  // their world cells.
  void SetOrigin(int ox, int oz);
  // The per-frame entry: follows the camera's cell (relative to the
  // origin), then updates visibility, detail and the landmarks with the
  // device's camera.
  void Update(const int cell[2], CDX3DDevice* device);
  // The window part of Update alone; answers whether the window changed.
  BOOL MoveWindow(const int cell[2]);
  // The frame part of Update for an explicit clip matrix (transposed view
  // x projection) and eye; the frustum test of the landmarks takes
  // `frustum` when given.
  void UpdateFrame(const CCustomMatrix44& clipTransposed, const float eye[3], const CViewFrustum* frustum);
  void SetWaterModes(CDX3DDevice* device, BOOL mirrored, BOOL cornerGrids);

  void RenderMain(CDX3DDevice* device, const CLight* terrainLight, const CLight* landmarkLight);
  void RenderReflection(CDX3DDevice* device, const CLight* terrainLight, const CLight* landmarkLight);
  void RenderRefraction(CDX3DDevice* device, const CLight* terrainLight, const CLight* landmarkLight);
  void RenderShadowTexture(CDX3DDevice* device);

  // The first hit of the segment, the centre cell first, then the sides,
  // then the corners; kind 1 terrain, 2 landmark.
  BOOL IntersectSegment(STerrainHit* hit, const STerrainSegment& segment) const;

  // The cells' grid meshes follow the render buffers through loss and
  // reset.
  void OnLostDevice(CDX3DDevice* device) override;
  BOOL OnResetDevice(CDX3DDevice* device) override;
  // Invalid, no cells, no pool, no device buffers.
  void ReleaseAll() override;

  const CLODCellWindow& Window() const { return m_window; }
  const std::vector<CLODMap*>& Cells() const override { return m_window.Cells(); }
  const CLODWorldGrid& Grid() const { return m_grid; }
  CLODLandmarkSet& LandmarkSet() { return m_landmarkSet; }
  // The landmarks of the loaded cells in draw order, for the sea scene's
  // landmark effects: the kind (the model value of the landmark's model),
  // the world matrix, and the effect the kind burns (272: none).
  DWORD GetLandmarkCount() const { return static_cast<DWORD>(m_landmarks.Objects().size()); }
  BOOL GetLandmark(DWORD i, DWORD* kind, D3DXMATRIX* world) const;
  static int LandmarkEffect(DWORD kind);
  // Loads that failed in the last window change.
  int LastLoadFailures() const { return m_window.LastFailures(); }
  // The data file whose reading made the last Create fail; empty when it
  // succeeded or failed for another cause (the device's buffers).
  const std::string& GetFailedFile() const { return m_failedFile; }

 private:
  std::unique_ptr<CQSLODMap> LoadCell(int partId, const int local[2]) override;
  void UnloadCell(CQSLODMap* cell) override;
  void AfterWindowChange();
  void ResolveCellTextures(CQSLODMap* cell);
  void ReleaseUnusedTextures();
  void UpdateLandmarks(const float eye[3], const CViewFrustum* frustum);

  CLODWorldGrid m_grid;
  CLODLandmarkSet m_landmarkSet;
  CLODPartSet m_partIndex;
  CLODPartSet m_textureSet;
  CLODMapLoader m_loader;
  std::string m_failedFile;
  CLODCellWindow m_window;  // last: its cells go back to the pool first
};
