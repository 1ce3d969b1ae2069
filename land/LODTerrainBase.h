// The part of the LOD terrain that knows nothing of files and windows: the
// terrain-wide values, the vertex pool, the two streaming render buffers,
// the terrain textures in use, the landmarks of the loaded cells, the
// per-frame level and visibility updates over the loaded cells, and the
// batched draw of their base and detail layers.
#pragma once

#include <vector>

#include "land/LODLandmarks.h"
#include "land/LODMap.h"
#include "land/LODRenderBuffer.h"
#include "render/DXDeviceMemory.h"

// One terrain texture in use, by texture id.
struct SLODGridTex {
  DWORD id = 0;
  C3DResource* texture = nullptr;  // held by the terrain texture set
};

inline constexpr DWORD kLODBufferVertices = 65536;
inline constexpr DWORD kLODBufferTriangles = 30000;

class CLODTerrainBase : public CDXDeviceMemory {
 public:
  CLODTerrainBase() = default;
  ~CLODTerrainBase() override;
  CLODTerrainBase(const CLODTerrainBase&) = delete;
  CLODTerrainBase& operator=(const CLODTerrainBase&) = delete;

  // Device loss drops the render buffers' device buffers; the reset makes
  // them again (0 if either fails); the device's release is ReleaseAll.
  void OnLostDevice(CDX3DDevice* device) override;
  BOOL OnResetDevice(CDX3DDevice* device) override;
  void ReleaseDeviceObjects(CDX3DDevice* device) override;

  // The loaded cells in window order (row 0 first).
  virtual const std::vector<CLODMap*>& Cells() const = 0;
  // Per frame: resets both buffers for rebuilding, selects the patch levels
  // (maxlod + 1 rounds after a change of window or distances, else one) and
  // prepares the visible patches' draw lists.
  virtual void UpdateLOD(const float eye[3]);
  // Per frame: the patches' visibility against the clip matrix (transposed
  // view x projection).
  virtual void UpdateVisibility(const CCustomMatrix44& clipTransposed);
  // The base layer, then the detail layers blended by their vertex alpha.
  virtual void Render(CDX3DDevice* device);
  // Invalid, no pool, no device buffers, no landmarks; a derived terrain
  // unloads its cells first.
  virtual void ReleaseAll();

  // The height of the first loaded cell that contains (x, z).
  BOOL GetHeight(float x, float z, float* height) const;

  // The base layer: replays this frame's batches, or streams every cell's
  // base patches, one batch per terrain texture.
  BOOL DrawBaseLayer(CDX3DDevice* device);
  BOOL DrawDetailLayers(CDX3DDevice* device);

  BOOL IsValid() const { return m_valid; }
  const SLODTerrainParams& Params() const { return m_params; }
  const STerrainVertexPool& Pool() const { return m_pool; }
  const CLODRenderBuffer& BaseBuffer() const { return m_baseBuffer; }
  const CLODRenderBuffer& LayerBuffer() const { return m_layerBuffer; }
  const std::vector<SLODGridTex>& GridTextures() const { return m_gridTextures; }
  const CLODLandmarkRenderer& Landmarks() const { return m_landmarks; }

 protected:
  // The render buffers and, with maxlod above 0, the vertex pool.
  BOOL CreateBuffers(CDX3DDevice* device);
  // World matrix 0, clockwise culling, blending as asked and stage 0 taking
  // the vertex alpha.
  void TerrainStates(CDX3DDevice* device, BOOL blend);

  SLODTerrainParams m_params;
  BOOL m_valid = FALSE;
  BOOL m_firstUpdate = TRUE;
  CDX3DDevice* m_device = nullptr;  // the device the buffers were made on
  CLODRenderBuffer m_baseBuffer;
  CLODRenderBuffer m_layerBuffer;
  STerrainVertexPool m_pool;
  std::vector<SLODGridTex> m_gridTextures;
  CLODLandmarkRenderer m_landmarks;
};
