/*
 * Builds the level-of-detail terrain from a grid file, a part index, a texture set and a landmark
 * model and texture set, and keeps a window of cells loaded from the part index's entries.
 * MoveWindow loads and unloads cells through LoadCell and UnloadCell. After each window change,
 * the landmarks are registered again, and textures and models that no cell uses are released. Each
 * frame, Update moves the window, then updates visibility, detail and landmarks, and the Render
 * methods draw the main, reflection, refraction and shadow passes. Every per-frame, drawing and
 * query method returns early until Create has set m_valid.
 */
#include "land/LODTerrain.h"

#include <algorithm>
#include <cstdlib>

#include "app/RenderSettings.h"
#include "core/DataFiles.h"
#include "core/WinFile.h"
#include "land/LifeSoundEffect.h"
#include "render/DX3DDevice.h"

// ---------------------------------------------------------------- landmark set

BOOL CLODLandmarkSet::Open(CDX3DDevice* device, IResourceCreator* textureCreator, const std::string& modelPath,
                           const std::string& texturePath) {
  // The models open first; if they fail, the textures stay unopened, and GetFailedFile reports the
  // model set's file.
  if (!m_models.OpenModelSet(device, modelPath)) return FALSE;
  return m_textures.OpenTextureSet(textureCreator, texturePath);
}

const std::string& CLODLandmarkSet::GetFailedFile() const {
  // The model set's failed file when it has one, else the texture set's.
  return m_models.GetFailedFile().empty() ? m_textures.GetFailedFile() : m_models.GetFailedFile();
}

void CLODLandmarkSet::Close() {
  // An empty in-use list releases every loaded model and texture before the part files close.
  m_models.ReleaseUnusedModels({});
  m_textures.ReleaseUnusedTextures({});
  m_models.Close();
  m_textures.Close();
}

void CLODLandmarkSet::Refresh(const CLODLandmarkRenderer& renderer) {
  std::vector<C3DResource*> textures, models;
  for (const SLODLandmarkObject* object : renderer.Objects()) {
    C3DResource* texture = object->GetTexture();
    C3DResource* model = object->GetModelData();
    // Only repeats next to each other are dropped: the textures A, A, B, A give the list A, B, A.
    if (texture && (textures.empty() || textures.back() != texture)) textures.push_back(texture);
    if (model && (models.empty() || models.back() != model)) models.push_back(model);
  }
  m_textures.ReleaseUnusedTextures(textures);
  m_models.ReleaseUnusedModels(models);
}

// ---------------------------------------------------------------- terrain

CQSLODTerrain::CQSLODTerrain() {
  // Create attaches the window again after the grid is read, and the destructor detaches it.
  m_window.Attach(&m_grid, this);
}

CQSLODTerrain::~CQSLODTerrain() {
  // The cells are unloaded before the window is detached, and the textures and landmark set go
  // after that.
  ReleaseAll();
  m_window.Attach(nullptr, nullptr);
  m_textureSet.ReleaseUnusedTextures({});
  m_landmarkSet.Close();
}

BOOL CQSLODTerrain::Create(CDX3DDevice* device, const SLODTerrainSetup& setup) {
  ReleaseAll();
  // The terrain is added to the device's list only once, so device loss and reset reach it;
  // Release unlinks it.
  if (device && !IsLinked()) device->AddDeviceMemory(this);
  // The detail level is capped: a setup value of 5 becomes 3.
  m_params.maxlod = std::min<BYTE>(setup.maxlod, 3);
  m_params.mirrored = setup.mirrored ? TRUE : FALSE;
  m_loader.cornerGrid = setup.cornerGrid ? TRUE : FALSE;

  // The grid path is the reported file until the grid is read; each later step puts in the name
  // its own set reports, and success clears it.
  m_failedFile = setup.gridPath;
  CWinFile gridFile;
  // An empty grid path fails without any attempt to open it.
  if (setup.gridPath.empty() || !gridFile.Open(setup.gridPath.c_str())) return FALSE;
  const BOOL gridRead = m_grid.Read(gridFile);
  gridFile.Close();
  if (!gridRead) return FALSE;
  // The loader takes the patch counts and sizes read from the grid, and the landmark set, before
  // any cell is loaded.
  m_loader.SetHeader(m_grid.PatchesX(), m_grid.PatchesZ(), m_grid.PatchSizeX100(), m_grid.PatchSizeZ100(),
                     &m_landmarkSet);
  if (!m_partIndex.OpenIndex(setup.partIndexPath)) {
    m_failedFile = m_partIndex.GetFailedFile();
    return FALSE;
  }
  if (!m_landmarkSet.Open(device, setup.textureCreator, setup.landmarkModelPath, setup.landmarkTexturePath)) {
    m_failedFile = m_landmarkSet.GetFailedFile();
    return FALSE;
  }
  if (!m_textureSet.OpenTextureSet(setup.textureCreator, setup.texturePath)) {
    m_failedFile = m_textureSet.GetFailedFile();
    return FALSE;
  }
  m_failedFile.clear();

  // Origin (0, 0), centre far outside the world: the first update loads.
  m_window.Attach(&m_grid, this);
  m_params.noisePeriodX = m_params.noisePeriodZ = 2560000.0f;
  float far = setup.farDistance;
  // A distance of 0 or less takes the camera's far plane; with no camera it is passed on
  // unchanged.
  if (far <= 0.0f && device && device->GetCamera()) far = device->GetCamera()->GetFar();
  // This also sets m_firstUpdate, so the first frame settles its detail at once.
  SetFarDistance(far);
  if (!CreateBuffers(device)) return FALSE;
  // Set only after every file opened and the buffers were made.
  m_valid = TRUE;
  return TRUE;
}

SLODTerrainSetup CQSLODTerrain::SetupFromSettings(IResourceCreator* textureCreator) {
  const SRenderSettings& settings = GetRenderSettings().GetEffective();
  SLODTerrainSetup setup;
  setup.maxlod = settings.maxLod;
  setup.mirrored = settings.oceanReflect == 3;
  setup.cornerGrid = settings.oceanSun == 4;
  // The paths come from the data file table by slot.
  GetDataFilePath(26, setup.gridPath);
  GetDataFilePath(27, setup.partIndexPath);
  GetDataFilePath(28, setup.texturePath);
  GetDataFilePath(29, setup.landmarkModelPath);
  GetDataFilePath(30, setup.landmarkTexturePath);
  setup.textureCreator = textureCreator;
  return setup;
}

BOOL CQSLODTerrain::Create(CDX3DDevice* device, IResourceCreator* textureCreator) {
  return Create(device, SetupFromSettings(textureCreator));
}

void CQSLODTerrain::Release(CDX3DDevice*) {
  // Unlinked first, so the device no longer sends loss and reset to a terrain being emptied.
  Unlink();
  ReleaseAll();
}

void CQSLODTerrain::ReleaseAll() {
  // The cells give their vertices back before the pool goes.
  m_landmarks.Reset();
  m_window.UnloadAll();
  CLODTerrainBase::ReleaseAll();
  // With the cells gone no texture is in use, so the empty list releases every loaded one.
  m_textureSet.ReleaseUnusedTextures({});
}

// The cells are not in the device's list themselves: the terrain's release
// destroys them, which the device's walk over its list must not meet. Their
// grid meshes follow loss and reset through the terrain.
void CQSLODTerrain::OnLostDevice(CDX3DDevice* device) {
  CLODTerrainBase::OnLostDevice(device);
  for (CLODMap* cell : m_window.Cells()) static_cast<CQSLODMap*>(cell)->OnLostDevice(device);
}

BOOL CQSLODTerrain::OnResetDevice(CDX3DDevice* device) {
  // A terrain that was never created has nothing to restore and reports success.
  if (!m_valid) return TRUE;
  BOOL result = CLODTerrainBase::OnResetDevice(device);
  for (CLODMap* cell : m_window.Cells()) {
    // One cell that fails makes the result FALSE, but the other cells are still reset.
    if (!static_cast<CQSLODMap*>(cell)->OnResetDevice(device)) result = FALSE;
  }
  return result;
}

void CQSLODTerrain::SetFarDistance(float far) {
  m_params.SetFarDistance(far);
  m_firstUpdate = TRUE;
}

void CQSLODTerrain::SetOrigin(int ox, int oz) {
  float mx = 0.0f, mz = 0.0f;
  BOOL moved = FALSE;
  if (!m_window.SetOrigin(ox, oz, &mx, &mz, &moved)) return;
  // The vertex pool is shifted by the offsets only when the window really moved.
  if (moved) m_pool.Move(mx, mz);
}

// ---------------------------------------------------------------- window

std::unique_ptr<CQSLODMap> CQSLODTerrain::LoadCell(int partId, const int local[2]) {
  // A negative part id marks a cell with no part.
  if (partId < 0) return nullptr;
  // The stream shares its part file's position, so the loader must finish reading before another
  // entry is asked for.
  IFile* part = m_partIndex.GetEntryStream(static_cast<DWORD>(partId));
  if (!part) return nullptr;
  auto cell = std::make_unique<CQSLODMap>(&m_params, std::make_unique<CLODLandmarkList>());
  // On a failed load the new cell is freed here and nothing is returned.
  if (!m_loader.Load(m_device, cell.get(), part, local)) return nullptr;
  ResolveCellTextures(cell.get());
  return cell;
}

void CQSLODTerrain::UnloadCell(CQSLODMap* cell) {
  if (cell) cell->Unload(m_pool);
}

void CQSLODTerrain::ResolveCellTextures(CQSLODMap* cell) {
  if (!cell->renderer) return;
  // m_gridTextures is shared by all cells and keyed by id, so each texture is asked for once and a
  // null one is asked for again.
  for (CLODMapRenderer::TextureEntry& entry : cell->renderer->Textures()) {
    auto it = std::find_if(m_gridTextures.begin(), m_gridTextures.end(),
                           [&](const SLODGridTex& t) { return t.id == entry.id; });
    if (it == m_gridTextures.end()) {
      // A texture that cannot be made leaves its patches untextured; the
      // next window change tries again.
      m_gridTextures.push_back({entry.id, m_textureSet.GetTexture(entry.id)});
      it = m_gridTextures.end() - 1;
    } else if (!it->texture) {
      it->texture = m_textureSet.GetTexture(entry.id);
    }
    entry.texture = it->texture;
  }
}

void CQSLODTerrain::ReleaseUnusedTextures() {
  std::vector<SLODGridTex> kept;
  for (const SLODGridTex& t : m_gridTextures) {
    bool used = false;
    for (const CLODMap* cell : m_window.Cells()) {
      if (!cell->renderer) continue;
      // Once used is true, the || keeps it true.
      for (const auto& entry : cell->renderer->Textures()) used = used || entry.id == t.id;
    }
    // An id that no loaded cell names leaves the list here.
    if (used) kept.push_back(t);
  }
  m_gridTextures.swap(kept);
  std::vector<C3DResource*> inUse;
  for (const SLODGridTex& t : m_gridTextures) {
    if (t.texture) inUse.push_back(t.texture);
  }
  m_textureSet.ReleaseUnusedTextures(inUse);
}

void CQSLODTerrain::AfterWindowChange() {
  // The landmarks are registered again from the current cells before the landmark set is refreshed
  // from them.
  m_landmarks.Reset();
  for (CLODMap* cell : m_window.Cells()) {
    auto* lod = static_cast<CQSLODMap*>(cell);
    if (auto* list = static_cast<CLODLandmarkList*>(lod->Landmarks())) m_landmarks.Register(*list);
  }
  ReleaseUnusedTextures();
  m_landmarkSet.Refresh(m_landmarks);
}

BOOL CQSLODTerrain::MoveWindow(const int cell[2]) {
  if (!m_valid) return FALSE;
  // Worked out before Update changes the centre: a move from centre (5, 5) to (7, 5) is full, and
  // one to (6, 6) is not.
  const bool full = m_window.IsReloadDue() || std::abs(cell[0] - m_window.CentreX()) > 1 ||
                    std::abs(cell[1] - m_window.CentreZ()) > 1;
  if (!m_window.Update(cell)) return FALSE;
  // Only a successful full move sets it.
  if (full) m_firstUpdate = TRUE;  // a new window settles its detail at once
  AfterWindowChange();
  return TRUE;
}

void CQSLODTerrain::SetWaterModes(CDX3DDevice* device, BOOL mirrored, BOOL cornerGrids) {
  m_params.mirrored = mirrored ? TRUE : FALSE;
  // The value is normalised so the comparison works: 2 becomes TRUE and equals the stored TRUE.
  cornerGrids = cornerGrids ? TRUE : FALSE;
  // Mirroring applies at once; the corner grids are reloaded only when their mode changes.
  if (cornerGrids == m_loader.cornerGrid) return;
  m_loader.cornerGrid = cornerGrids;
  for (int row = 0; row < kLODWindowSize; ++row) {
    for (int col = 0; col < kLODWindowSize; ++col) {
      CQSLODMap* cell = m_window.GetWindowCell(col, row);
      if (!cell) continue;
      // Window slot (col, row) is the grid cell at the centre plus (col - 1, row - 1): slot (0, 0)
      // is one cell left of and one cell behind the centre.
      const int id = m_grid.PartId(m_window.OriginX() + m_window.CentreX() + col - 1,
                                   m_window.OriginZ() + m_window.CentreZ() + row - 1);
      IFile* part = id >= 0 ? m_partIndex.GetEntryStream(static_cast<DWORD>(id)) : nullptr;
      // A grid that cannot be read or built leaves the cell without one.
      if (!part || !m_loader.ReloadCornerGrid(device ? device : m_device, cell, part)) {
        cell->SetCornerHeights(nullptr, nullptr, 0);
      }
    }
  }
}

// ---------------------------------------------------------------- per frame

void CQSLODTerrain::Update(const int cell[2], CDX3DDevice* device) {
  if (!m_valid) return;
  // The frame still updates the current window when the move fails.
  MoveWindow(cell);
  if (m_window.Cells().empty() || !device) return;
  const D3DXMATRIX& clip = device->GetViewFrustum().m_matrix;
  CCustomMatrix44 transposed;
  for (int r = 0; r < 4; ++r) {
    // Element [r][c] comes from clip[c][r], the transposed layout that UpdateVisibility takes.
    for (int c = 0; c < 4; ++c) transposed.m[r * 4 + c] = clip.m[c][r];
  }
  // Without a camera the eye stays at the origin.
  float eye[3] = {0.0f, 0.0f, 0.0f};
  if (const CCamera* camera = device->GetCamera()) {
    eye[0] = camera->GetEye().x;
    eye[1] = camera->GetEye().y;
    eye[2] = camera->GetEye().z;
  }
  UpdateFrame(transposed, eye, &device->GetViewFrustum());
}

void CQSLODTerrain::UpdateFrame(const CCustomMatrix44& clipTransposed, const float eye[3],
                                const CViewFrustum* frustum) {
  if (!m_valid) return;
  UpdateVisibility(clipTransposed);
  UpdateLOD(eye);
  UpdateLandmarks(eye, frustum);
}

void CQSLODTerrain::UpdateLandmarks(const float eye[3], const CViewFrustum* frustum) {
  // Sinking is applied before the landmarks' visibility is tested.
  m_landmarks.ApplySinking(m_params, eye);
  m_landmarks.UpdateVisibility(frustum);
}

// ---------------------------------------------------------------- drawing

void CQSLODTerrain::RenderMain(CDX3DDevice* device, const CLight* terrainLight, const CLight* landmarkLight) {
  if (!m_valid || !device || m_window.Cells().empty()) return;
  // The terrain light is set again at the end, so the draws that follow see the terrain's light.
  device->SetLight(0, terrainLight);
  Render(device);
  device->SetLight(0, landmarkLight);
  m_landmarks.Render(device);
  device->SetLight(0, terrainLight);
}

void CQSLODTerrain::RenderReflection(CDX3DDevice* device, const CLight* terrainLight, const CLight* landmarkLight) {
  if (!m_valid || !device || m_window.Cells().empty()) return;
  device->SetLight(0, terrainLight);
  // Reflection draws the base and detail layers and both opaque and translucent landmarks;
  // refraction draws only the base layer and opaque landmarks.
  TerrainStates(device, TRUE);
  DrawBaseLayer(device);
  DrawDetailLayers(device);
  // The alpha of stage 0 becomes texture times current, and culling is turned off, before the
  // landmarks are drawn.
  device->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
  device->SetLight(0, landmarkLight);
  device->SetCullMode(D3DCULL_NONE);
  m_landmarks.RenderOpaque(device);
  m_landmarks.RenderTranslucent(device);
  device->SetLight(0, terrainLight);
}

void CQSLODTerrain::RenderRefraction(CDX3DDevice* device, const CLight* terrainLight, const CLight* landmarkLight) {
  if (!m_valid || !device || m_window.Cells().empty()) return;
  device->SetLight(0, terrainLight);
  TerrainStates(device, FALSE);
  DrawBaseLayer(device);
  device->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
  device->SetLight(0, landmarkLight);
  device->SetCullMode(D3DCULL_NONE);
  m_landmarks.RenderOpaque(device);
  device->SetLight(0, terrainLight);
}

void CQSLODTerrain::RenderShadowTexture(CDX3DDevice* device) {
  if (!m_valid || !device || m_window.Cells().empty()) return;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // The shadow pass uses an identity world, a single texture stage and no lighting changes.
  device->SetWorldMatrix(&identity, 0);
  device->SetCullMode(D3DCULL_NONE);
  device->SetTextureStageCount(1);
  DrawBaseLayer(device);
  m_landmarks.RenderOpaque(device);
  m_landmarks.RenderTranslucent(device);
}

// ---------------------------------------------------------------- queries

BOOL CQSLODTerrain::IntersectSegment(STerrainHit* hit, const STerrainSegment& segment) const {
  if (!m_valid || !hit) return FALSE;
  // The centre cell comes first, then its four edge neighbours, then the corners; the first cell
  // that reports a hit ends the search.
  static const int kOrder[9][2] = {{1, 1}, {1, 0}, {0, 1}, {2, 1}, {1, 2}, {0, 0}, {2, 0}, {0, 2}, {2, 2}};
  for (const auto& slot : kOrder) {
    const CQSLODMap* cell = m_window.GetWindowCell(slot[0], slot[1]);
    if (cell && cell->IntersectSegment(hit, m_pool, segment)) return TRUE;
  }
  return FALSE;
}

BOOL CQSLODTerrain::GetLandmark(DWORD i, DWORD* kind, D3DXMATRIX* world) const {
  // i indexes the objects registered at the last window change, and kind is that object's model
  // value.
  if (i >= m_landmarks.Objects().size()) return FALSE;
  const SLODLandmarkObject* object = m_landmarks.Objects()[i];
  if (kind) *kind = object->modelValue;
  if (world) *world = object->GetWorldMatrix();
  return TRUE;
}

int CQSLODTerrain::LandmarkEffect(DWORD kind) {
  // The kind is widened to a signed 64-bit value for the lookup.
  return LifeSoundEffectNumber(static_cast<std::int64_t>(kind));
}
