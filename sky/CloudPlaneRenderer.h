// CCloudPlaneRenderer: one texture, one dynamic vertex buffer and one index
// buffer (the serpentine strip) for a list of cloud planes that share a cell
// count. Each frame Fill writes the visible planes one after another and
// Render draws one indexed strip per plane written, normally or as a depth
// mask.
#pragma once

#include <vector>

#include "platform/d3d9/D3D9.h"
#include "render/DXDeviceMemory.h"
#include "sky/CloudPlane.h"

class CDX3DDevice;
class CDXTexture;
class CTextureCreator;

class CCloudPlaneRenderer : public CDXDeviceMemory {
 public:
  CCloudPlaneRenderer() = default;
  ~CCloudPlaneRenderer() override;
  CCloudPlaneRenderer(const CCloudPlaneRenderer&) = delete;
  CCloudPlaneRenderer& operator=(const CCloudPlaneRenderer&) = delete;

  void OnLostDevice(CDX3DDevice* device) override;
  // Re-creates both buffers (the index buffer refilled).
  BOOL OnResetDevice(CDX3DDevice* device) override;
  void ReleaseDeviceObjects(CDX3DDevice* device) override;

  // Keeps the planes (not owned) in list order; the first one's cell count
  // serves all. An empty list succeeds with nothing to draw. The whole file
  // at `path` is the texture. FALSE without a creator, when the file cannot
  // be opened, without a texture, when a plane has another cell count, or
  // when a buffer fails.
  BOOL Create(CDX3DDevice* device, CTextureCreator* creator, SCloudLighting* lighting, const char* path,
              const std::vector<CCloudPlane*>& planes);
  void Release();
  // Writes every visible plane for the device's camera.
  void Fill(CDX3DDevice* device);
  void Render(CDX3DDevice* device);
  void RenderDepthMask(CDX3DDevice* device, float alphaReference);

  DWORD GetDrawnPlanes() const { return m_drawnPlanes; }
  unsigned GetCells() const { return m_cells; }
  DWORD GetPlaneCount() const { return static_cast<DWORD>(m_planes.size()); }
  BOOL HasTexture() const { return m_texture != nullptr; }
  BOOL HasBuffers() const { return m_vertexBuffer != nullptr && m_indexBuffer != nullptr; }

 private:
  BOOL CreateBuffers(CDX3DDevice* device);
  void ReleaseBuffers();
  void DrawPlanes(CDX3DDevice* device);

  IDirect3DIndexBuffer9* m_indexBuffer = nullptr;
  IDirect3DVertexBuffer9* m_vertexBuffer = nullptr;
  std::vector<CCloudPlane*> m_planes;
  DWORD m_drawnPlanes = 0;
  unsigned m_cells = 0;
  CDXTexture* m_texture = nullptr;
  SCloudLighting* m_lighting = nullptr;
};
