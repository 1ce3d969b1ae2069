// The dynamic vertex and index buffer the terrain streams its triangles into
// every frame. Appending locks the free tail with no-overwrite so the driver
// never waits for draws still in flight; the first lock after a reset
// discards the whole buffer. The batches drawn since the reset are kept, so
// later passes of the same frame (reflection, refraction, shadow) replay
// them without filling the buffer again.
#pragma once

#include <vector>

#include "core/3DResource.h"
#include "land/LODCell.h"
#include "platform/d3d9/D3D9.h"

class CDX3DDevice;

// Position, normal, diffuse colour and one texture coordinate pair.
inline constexpr DWORD kLODVertexFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
inline constexpr UINT kLODVertexStride = sizeof(SLODOutputVertex);
static_assert(kLODVertexFVF == 0x152, "terrain vertex format");

// One batch drawn since the last reset.
struct SRenderInfo {
  C3DResource* texture = nullptr;  // borrowed; may be null
  DWORD firstVertex = 0;
  DWORD firstIndex = 0;
  DWORD vertexCount = 0;
  DWORD triangleCount = 0;
};

class CLODRenderBuffer {
 public:
  CLODRenderBuffer() = default;
  ~CLODRenderBuffer() { Release(); }
  CLODRenderBuffer(const CLODRenderBuffer&) = delete;
  CLODRenderBuffer& operator=(const CLODRenderBuffer&) = delete;

  // Creates the two device buffers (dynamic, write-only, default pool);
  // with either capacity 0 nothing is created and the buffer refuses every
  // lock.
  BOOL Create(CDX3DDevice* device, DWORD vertexCapacity, DWORD triangleCapacity);
  // Drops the device buffers (device loss too), then resets.
  void Release();
  // Starts a new frame: counters 0, batches dropped, rebuild due, the next
  // lock discards.
  void Reset();

  // Locks room for `vertexCount` vertices and `indexCount` indices after
  // what was written. Fails for counts that do not fit, for both counts 0,
  // without device buffers or when the device refuses (nothing stays
  // locked then). A lock refused for room or by the device ends the
  // frame's rebuild.
  BOOL Lock(SLODOutputVertex** vertices, WORD** indices, DWORD vertexCount, DWORD indexCount);
  // Unlocks, and when indices were written records the batch and draws it
  // with `texture` on stage 0 (indices are relative to the start of the
  // buffer). Answers the draw's result (1 when nothing was drawn).
  BOOL DrawAppended(CDX3DDevice* device, DWORD vertexCount, DWORD indexCount, C3DResource* texture);
  // The bookkeeping of DrawAppended without a texture and without drawing.
  void Append(DWORD vertexCount, DWORD indexCount);
  // Draws the recorded batches again (textures only when asked); 0 while
  // the rebuild is due or when a draw fails, else the last draw's result.
  BOOL Replay(CDX3DDevice* device, BOOL withTextures) const;

  BOOL NeedsRebuild() const { return m_rebuild; }
  // Locks refused since the last reset.
  DWORD RefusedLocks() const { return m_refusedLocks; }
  // The owner marks the frame's batches complete (also after a refused
  // lock: what was drawn so far is what later passes replay).
  void SetBuilt() { m_rebuild = FALSE; }
  DWORD VerticesWritten() const { return m_verticesWritten; }
  DWORD IndicesWritten() const { return m_indicesWritten; }
  DWORD TrianglesWritten() const { return m_trianglesWritten; }
  DWORD VertexCapacity() const { return m_vertexCapacity; }
  DWORD TriangleCapacity() const { return m_triangleCapacity; }
  const std::vector<SRenderInfo>& Batches() const { return m_batches; }
  BOOL IsCreated() const { return m_vertexBuffer != nullptr && m_indexBuffer != nullptr; }

 private:
  BOOL SetSources(CDX3DDevice* device) const;
  void Unlock();

  IDirect3DVertexBuffer9* m_vertexBuffer = nullptr;
  IDirect3DIndexBuffer9* m_indexBuffer = nullptr;
  DWORD m_verticesWritten = 0;
  DWORD m_vertexCapacity = 0;
  DWORD m_triangleCapacity = 0;
  BOOL m_rebuild = TRUE;
  DWORD m_indicesWritten = 0;
  DWORD m_trianglesWritten = 0;
  BOOL m_discardNext = TRUE;
  bool m_locked = false;
  DWORD m_refusedLocks = 0;
  std::vector<SRenderInfo> m_batches;
};
