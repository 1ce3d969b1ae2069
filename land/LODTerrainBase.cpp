/*
 * Implements the terrain core that needs no files: it makes, drops and remakes the two render
 * buffers and the vertex pool, runs the per-frame visibility and level passes over Cells(), and
 * draws the base layer and then the detail layers. UpdateLOD resets both buffers each frame. The
 * first draw after that streams the cells into a buffer, and later draws in the same frame replay
 * what was streamed. Nothing draws or updates until a derived terrain sets m_valid.
 */
#include "land/LODTerrainBase.h"

#include "render/DX3DDevice.h"

// The call is qualified to the base version: by now the derived part is already destroyed, so its
// override cannot run.
CLODTerrainBase::~CLODTerrainBase() {
  CLODTerrainBase::ReleaseAll();
}

BOOL CLODTerrainBase::CreateBuffers(CDX3DDevice* device) {
  m_device = device;
  if (!m_baseBuffer.Create(device, kLODBufferVertices, kLODBufferTriangles)) return FALSE;
  if (!m_layerBuffer.Create(device, kLODBufferVertices, kLODBufferTriangles)) return FALSE;
  if (m_params.maxlod > 0) {
    // The pool is only made when its capacity differs, so a repeated CreateBuffers keeps the
    // pool's entries. Create frees every entry.
    if (m_pool.Capacity() != kTerrainPoolCapacity && !m_pool.Create(kTerrainPoolCapacity)) return FALSE;
  } else {
    m_pool.Destroy();
  }
  return TRUE;
}

void CLODTerrainBase::ReleaseAll() {
  // Setting m_firstUpdate makes the next UpdateLOD run maxlod + 1 rounds.
  m_valid = FALSE;
  m_firstUpdate = TRUE;
  m_landmarks.Reset();
  m_pool.Destroy();
  m_baseBuffer.Release();
  m_layerBuffer.Release();
  m_gridTextures.clear();
}

// Only the device buffers go; the pool and the textures in use stay for the reset.
void CLODTerrainBase::OnLostDevice(CDX3DDevice*) {
  m_baseBuffer.Release();
  m_layerBuffer.Release();
}

BOOL CLODTerrainBase::OnResetDevice(CDX3DDevice* device) {
  // An invalid terrain has nothing to remake and reports success.
  if (!m_valid) return TRUE;
  m_device = device;
  // Both creates are tried even when the first fails; the result is 0 if either failed.
  const BOOL base = m_baseBuffer.Create(device, kLODBufferVertices, kLODBufferTriangles);
  const BOOL layer = m_layerBuffer.Create(device, kLODBufferVertices, kLODBufferTriangles);
  return base && layer;
}

void CLODTerrainBase::ReleaseDeviceObjects(CDX3DDevice*) {
  ReleaseAll();
}

// ---------------------------------------------------------------- per frame

void CLODTerrainBase::UpdateVisibility(const CCustomMatrix44& clipTransposed) {
  if (!m_valid) return;
  for (CLODMap* cell : Cells()) cell->UpdateVisibility(clipTransposed);
}

void CLODTerrainBase::UpdateLOD(const float eye[3]) {
  // The buffers are filled again every frame.
  m_baseBuffer.Reset();
  m_layerBuffer.Reset();
  if (!m_valid || Cells().empty()) return;
  if (m_params.maxlod > 0 && m_pool.Capacity() > 0) {
    // With maxlod 3, the first update runs 4 rounds over every cell and later frames run 1.
    const int passes = m_firstUpdate ? m_params.maxlod + 1 : 1;
    m_firstUpdate = FALSE;
    for (int pass = 0; pass < passes; ++pass) {
      for (CLODMap* cell : Cells()) cell->UpdateLOD(eye, m_pool);
    }
  }
  // Runs even without a pool (maxlod 0), so draw lists are always prepared.
  for (CLODMap* cell : Cells()) cell->PrepareDraw(m_pool, eye);
}

// ---------------------------------------------------------------- drawing

BOOL CLODTerrainBase::DrawBaseLayer(CDX3DDevice* device) {
  if (!m_valid || !device || !m_baseBuffer.IsCreated() || Cells().empty() || m_gridTextures.empty()) {
    return FALSE;
  }
  if (!m_baseBuffer.NeedsRebuild()) return m_baseBuffer.Replay(device, TRUE);
  BOOL result = TRUE;
  const STerrainVertexPool& pool = m_pool;
  for (const SLODGridTex& texture : m_gridTextures) {
    const DWORD written = m_baseBuffer.VerticesWritten();
    // Free indices count 3 per triangle: 30000 triangles give 90000 indices, less those already
    // written.
    DWORD freeVertices = m_baseBuffer.VertexCapacity() - written;
    DWORD freeIndices = 3 * m_baseBuffer.TriangleCapacity() - m_baseBuffer.IndicesWritten();
    SLODOutputVertex* vertices = nullptr;
    WORD* indices = nullptr;
    // A refused lock (the buffer is full, or the device refuses) ends the
    // rebuild: what was drawn is what the later passes replay.
    if (!m_baseBuffer.Lock(&vertices, &indices, freeVertices, freeIndices)) break;
    DWORD vertexCount = 0, indexCount = 0;
    for (CLODMap* cell : Cells()) {
      if (!cell->renderer) continue;
      // Each cell appends its base patches for this texture, advancing the counts and shrinking
      // the free room.
      cell->renderer->AppendBase(texture.id, pool, vertices, &vertexCount, indices, &indexCount, &freeVertices,
                                 &freeIndices);
    }
    // The cells number their vertices from the lock; the draws count from
    // the start of the buffer.
    for (DWORD k = 0; k < indexCount; ++k) indices[k] = static_cast<WORD>(indices[k] + written);
    // One draw per texture. A failed draw is reported, but the other textures still draw.
    if (!m_baseBuffer.DrawAppended(device, vertexCount, indexCount, texture.texture)) result = FALSE;
  }
  // Marked built even after a break, so the later passes replay the part that was streamed.
  m_baseBuffer.SetBuilt();
  return result;
}

BOOL CLODTerrainBase::DrawDetailLayers(CDX3DDevice* device) {
  if (!m_valid || !device || !m_layerBuffer.IsCreated() || Cells().empty()) return FALSE;
  if (!m_layerBuffer.NeedsRebuild()) return m_layerBuffer.Replay(device, TRUE);
  BOOL result = TRUE;
  for (CLODMap* cell : Cells()) {
    if (!cell->renderer) continue;
    if (!cell->renderer->DrawLayers(device, m_pool, &m_layerBuffer)) result = FALSE;
    if (!m_layerBuffer.NeedsRebuild()) break;  // a refused lock ended the rebuild
  }
  m_layerBuffer.SetBuilt();
  return result;
}

void CLODTerrainBase::TerrainStates(CDX3DDevice* device, BOOL blend) {
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  device->SetWorldMatrix(&identity, 0);
  device->SetCullMode(D3DCULL_CW);
  device->SetAlphaBlendEnable(blend);
  if (blend) device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  // The layers fade by their vertex alpha: stage 0 passes it through.
  device->SetAlphaOp(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT);
}

void CLODTerrainBase::Render(CDX3DDevice* device) {
  if (!m_valid || !device || Cells().empty()) return;
  TerrainStates(device, TRUE);
  DrawBaseLayer(device);
  DrawDetailLayers(device);
  // Stage 0 goes back to modulating texture alpha for whatever draws next.
  device->SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
}

// ---------------------------------------------------------------- queries

BOOL CLODTerrainBase::GetHeight(float x, float z, float* height) const {
  if (!m_valid || !height) return FALSE;
  for (const CLODMap* cell : Cells()) {
    // The first containing cell answers even when its height lookup fails; no later cell is tried.
    if (cell->Contains(x, z)) return cell->GetHeight(x, z, height, m_pool);
  }
  return FALSE;
}
