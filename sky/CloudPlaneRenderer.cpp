/*
 * Draws a list of CCloudPlane grids from one texture and two device buffers. Create checks the
 * planes and loads the texture, then CreateBuffers builds a 16-bit index buffer holding a single
 * plane's serpentine strip and a dynamic vertex buffer with room for every plane. Each frame Fill
 * packs the visible planes' vertices back to back and counts them in m_drawnPlanes. Render or
 * RenderDepthMask then draws that many strips, each reusing the same indices through a base vertex
 * offset. Both buffers live in the default pool, so a lost device drops them and a reset builds
 * them again.
 */
#include "sky/CloudPlaneRenderer.h"

#include <limits>

#include "core/3DResource.h"
#include "core/WinFile.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "render/DXTexture.h"
#include "render/TextureCreator.h"

CCloudPlaneRenderer::~CCloudPlaneRenderer() {
  Release();
}

void CCloudPlaneRenderer::ReleaseBuffers() {
  if (m_indexBuffer) m_indexBuffer->Release();
  if (m_vertexBuffer) m_vertexBuffer->Release();
  m_indexBuffer = nullptr;
  m_vertexBuffer = nullptr;
  m_drawnPlanes = 0;
}

void CCloudPlaneRenderer::Release() {
  ReleaseBuffers();
  C3DResource::Release(m_texture);
  m_texture = nullptr;
  m_planes.clear();
  m_cells = 0;
  m_lighting = nullptr;
}

void CCloudPlaneRenderer::OnLostDevice(CDX3DDevice*) {
  ReleaseBuffers();
}

BOOL CCloudPlaneRenderer::OnResetDevice(CDX3DDevice* device) {
  // With no planes Create built no buffers, so a reset has nothing to rebuild and succeeds.
  if (m_planes.empty()) return TRUE;
  return CreateBuffers(device);
}

void CCloudPlaneRenderer::ReleaseDeviceObjects(CDX3DDevice*) {
  ReleaseBuffers();
}

BOOL CCloudPlaneRenderer::Create(CDX3DDevice* device, CTextureCreator* creator, SCloudLighting* lighting,
                                 const char* path, const std::vector<CCloudPlane*>& planes) {
  Release();
  m_lighting = lighting;
  if (planes.empty()) return TRUE;
  // One index buffer and one per-plane vertex stride serve every plane, so each plane must share
  // the first one's cell count. A null plane or one with 0 cells fails before the list is kept.
  for (CCloudPlane* plane : planes)
    if (plane == nullptr || plane->GetCells() == 0 || plane->GetCells() != planes.front()->GetCells()) return FALSE;
  m_planes = planes;
  m_cells = planes.front()->GetCells();
  if (creator == nullptr || path == nullptr) return FALSE;
  CWinFile file;
  if (!file.Open(path)) return FALSE;
  m_texture = creator->LoadTexture(&file, TRUE);
  file.Close();
  if (m_texture == nullptr) return FALSE;
  return CreateBuffers(device);
}

BOOL CCloudPlaneRenderer::CreateBuffers(CDX3DDevice* device) {
  ReleaseBuffers();
  if (device == nullptr || m_cells == 0) return FALSE;
  // Sizes are worked out in 64 bits so that many planes cannot wrap the byte count. At 255 cells
  // one plane already has 65536 vertices, and the total must still fit the UINT the device takes.
  const unsigned long long vertices = static_cast<unsigned long long>(m_planes.size()) * CloudPlaneVertexCount(m_cells);
  const unsigned long long vertexBytes = vertices * sizeof(SCloudVertex);
  // The index buffer holds one plane only: for n = 2 that is 2 x 3 x 2 = 12 indices (24 bytes),
  // drawn as 10 triangles.
  const unsigned long long indexBytes = static_cast<unsigned long long>(CloudPlaneIndexCount(m_cells)) * sizeof(WORD);
  if (vertexBytes > std::numeric_limits<UINT>::max()) return FALSE;
  m_indexBuffer =
      device->CreateIndexBuffer(static_cast<UINT>(indexBytes), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT);
  if (m_indexBuffer == nullptr) return FALSE;
  void* data = nullptr;
  // A failed lock releases the index buffer as well, leaving the renderer with neither buffer.
  if (FAILED(m_indexBuffer->Lock(0, 0, &data, 0)) || data == nullptr) {
    ReleaseBuffers();
    return FALSE;
  }
  BuildCloudPlaneIndices(m_cells, static_cast<WORD*>(data));
  m_indexBuffer->Unlock();
  m_vertexBuffer = device->CreateVertexBuffer(static_cast<UINT>(vertexBytes), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                              kCloudFvf, D3DPOOL_DEFAULT);
  if (m_vertexBuffer == nullptr) {
    ReleaseBuffers();
    return FALSE;
  }
  return TRUE;
}

void CCloudPlaneRenderer::Fill(CDX3DDevice* device) {
  m_drawnPlanes = 0;
  if (device == nullptr || m_lighting == nullptr || m_vertexBuffer == nullptr) return;
  CCamera* camera = device->GetCamera();
  const D3DXVECTOR4 eye = camera ? camera->GetEye() : D3DXVECTOR4(0.0f, 0.0f, 0.0f, 1.0f);
  const DWORD perPlane = CloudPlaneVertexCount(m_cells);
  SCloudVertex* base = nullptr;
  for (CCloudPlane* plane : m_planes) {
    // The buffer is locked lazily, on the first plane that passes the frustum test, so a frame
    // with no visible plane neither locks nor discards it.
    if (!plane->UpdateVisibility(device->GetViewFrustum())) continue;
    if (base == nullptr) {
      void* data = nullptr;
      if (FAILED(m_vertexBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD)) || data == nullptr) return;
      base = static_cast<SCloudVertex*>(data);
    }
    // Planes are packed by the count written so far, not by list position. A plane whose Fill
    // returns FALSE leaves its slot to the next visible plane, so if planes 0 and 2 are written,
    // plane 2 starts at vertex perPlane.
    if (plane->Fill(eye, *m_lighting, base + static_cast<std::size_t>(m_drawnPlanes) * perPlane)) ++m_drawnPlanes;
  }
  if (base != nullptr) m_vertexBuffer->Unlock();
}

void CCloudPlaneRenderer::DrawPlanes(CDX3DDevice* device) {
  const DWORD perPlane = CloudPlaneVertexCount(m_cells);
  device->SetVertexFormat(kCloudFvf);
  device->SetStreamSource(0, m_vertexBuffer, sizeof(SCloudVertex));
  device->SetIndices(m_indexBuffer);
  // Each draw passes k x perPlane as the base vertex index, so the shared indices 0 to perPlane -
  // 1 reach plane k's block; with n = 2, plane 1 starts at vertex 9.
  for (DWORD k = 0; k < m_drawnPlanes; ++k)
    device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, static_cast<INT>(k * perPlane), 0, perPlane, 0,
                                 CloudPlaneTriangleCount(m_cells));
}

void CCloudPlaneRenderer::Render(CDX3DDevice* device) {
  IDirect3DTexture9* texture = m_texture ? m_texture->GetD3DTexture(0) : nullptr;
  if (device == nullptr || texture == nullptr || m_indexBuffer == nullptr || m_drawnPlanes == 0) return;
  // With depth test and writes off, the clouds are layered only by draw order over what is already
  // drawn. Culling is off so the grid shows from above and below.
  device->SetZEnable(FALSE);
  device->SetZWriteEnable(FALSE);
  device->SetLighting(FALSE);
  D3DXMATRIX world;
  D3DXMatrixIdentity(&world);
  device->SetWorldMatrix(&world);
  device->SetCullMode(D3DCULL_NONE);
  device->SetAlphaBlendEnable(TRUE);
  device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  // Colour and alpha are both texture times vertex diffuse, so the vertex alpha's edge fall-off
  // and the plane's fade scale the texture's own alpha.
  device->SetTextureStageOps(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                             D3DTA_DIFFUSE);
  device->SetTexture(0, texture);
  DrawPlanes(device);
  device->SetLighting(TRUE);
  device->SetZWriteEnable(TRUE);
  device->SetZEnable(TRUE);
  device->SetTextureStageModulate(0);
}

void CCloudPlaneRenderer::RenderDepthMask(CDX3DDevice* device, float alphaReference) {
  IDirect3DTexture9* texture = m_texture ? m_texture->GetD3DTexture(0) : nullptr;
  if (device == nullptr || texture == nullptr || m_indexBuffer == nullptr || m_drawnPlanes == 0) return;
  // Depth state is left as the caller set it. With blend factors ZERO and ONE the colour buffer
  // keeps its contents, so this pass can change only depth, and only where the alpha test passes.
  device->SetLighting(FALSE);
  D3DXMATRIX world;
  D3DXMatrixIdentity(&world);
  device->SetWorldMatrix(&world);
  device->SetCullMode(D3DCULL_NONE);
  // Colour is the texture alone, while alpha is texture times vertex alpha, so the test against
  // alphaReference follows the faded, edge-weighted cloud.
  device->SetTextureStageOps(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                             D3DTA_DIFFUSE);
  device->SetTexture(0, texture);
  device->SetAlphaTestEnable(TRUE);
  device->SetAlphaFunc(D3DCMP_GREATER, alphaReference);
  device->SetAlphaBlendEnable(TRUE);
  device->SetBlendFunc(D3DBLEND_ZERO, D3DBLEND_ONE);
  DrawPlanes(device);
  device->SetLighting(TRUE);
  device->SetTextureStageModulate(0);
  device->SetAlphaTestEnable(FALSE);
  device->SetAlphaFunc(D3DCMP_GREATER, 0.0f);
}
