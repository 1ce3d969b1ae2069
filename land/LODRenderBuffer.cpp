/*
 * Streams terrain triangles into a pair of dynamic vertex and index buffers and records each
 * appended range as a batch, so later passes of the frame can draw it again. Create makes the
 * buffers and Reset starts each frame. DrawLayers then repeats Lock, write, DrawAppended for each
 * texture entry, and each step advances the written counters. A lock refused for room or by the
 * device clears the rebuild flag, and Replay draws only once that flag is clear.
 */
#include "land/LODRenderBuffer.h"

#include <algorithm>

#include "land/LODMap.h"
#include "render/DX3DDevice.h"
#include "render/DXTexture.h"

BOOL CLODRenderBuffer::Create(CDX3DDevice* device, DWORD vertexCapacity, DWORD triangleCapacity) {
  Release();
  m_vertexCapacity = vertexCapacity;
  m_triangleCapacity = triangleCapacity;
  // The capacities are stored even here; with no buffers made, every later Lock fails at its
  // null-buffer check without counting a refusal.
  if (vertexCapacity == 0 || triangleCapacity == 0) return TRUE;
  if (device == nullptr) return FALSE;
  // Sizes beyond what a buffer can address are refused rather than wrapped.
  const unsigned long long vertexBytes = static_cast<unsigned long long>(vertexCapacity) * kLODVertexStride;
  const unsigned long long indexBytes = static_cast<unsigned long long>(triangleCapacity) * 3 * sizeof(WORD);
  // Example: a triangle capacity of 0x30000000 needs 0x30000000 * 3 * 2 = 0x120000000 index bytes,
  // which is more than 32 bits, so Create answers FALSE.
  if (vertexBytes > 0xFFFFFFFFull || indexBytes > 0xFFFFFFFFull) return FALSE;
  m_vertexBuffer = device->CreateVertexBuffer(static_cast<UINT>(vertexBytes), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC,
                                              kLODVertexFVF, D3DPOOL_DEFAULT);
  if (m_vertexBuffer == nullptr) return FALSE;
  m_indexBuffer = device->CreateIndexBuffer(static_cast<UINT>(indexBytes), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC,
                                            D3DFMT_INDEX16, D3DPOOL_DEFAULT);
  return m_indexBuffer != nullptr;
}

void CLODRenderBuffer::Release() {
  // A buffer that is still locked is unlocked before it is released.
  Unlock();
  if (m_vertexBuffer != nullptr) m_vertexBuffer->Release();
  if (m_indexBuffer != nullptr) m_indexBuffer->Release();
  m_vertexBuffer = nullptr;
  m_indexBuffer = nullptr;
  Reset();
}

void CLODRenderBuffer::Reset() {
  m_rebuild = TRUE;
  m_refusedLocks = 0;
  m_verticesWritten = 0;
  m_indicesWritten = 0;
  m_trianglesWritten = 0;
  m_discardNext = TRUE;
  m_batches.clear();
}

void CLODRenderBuffer::Unlock() {
  if (!m_locked) return;
  if (m_vertexBuffer != nullptr) m_vertexBuffer->Unlock();
  if (m_indexBuffer != nullptr) m_indexBuffer->Unlock();
  m_locked = false;
}

BOOL CLODRenderBuffer::Lock(SLODOutputVertex** vertices, WORD** indices, DWORD vertexCount, DWORD indexCount) {
  if (vertices != nullptr) *vertices = nullptr;
  if (indices != nullptr) *indices = nullptr;
  // The out-pointers are cleared first, so a failed call leaves no stale address; a second Lock
  // before the unlock fails without counting as refused.
  if (vertices == nullptr || indices == nullptr || m_locked) return FALSE;
  if (m_vertexBuffer == nullptr || m_indexBuffer == nullptr) return FALSE;
  if (vertexCount == 0 && indexCount == 0) return FALSE;
  // Append and DrawAppended clamp their counts, so the written counters stay within the capacities
  // and these differences stay in range.
  const DWORD freeVertices = m_vertexCapacity - m_verticesWritten;
  const DWORD freeIndices = m_triangleCapacity * 3 - m_indicesWritten;
  // A full buffer (or one the device refuses) ends the frame's rebuild:
  // what was drawn so far is what the later passes replay, and they do not
  // append the same triangles a second time.
  if (vertexCount > freeVertices || indexCount > freeIndices || freeVertices == 0 || freeIndices == 0) {
    m_rebuild = FALSE;
    ++m_refusedLocks;
    return FALSE;
  }

  UINT vertexOffset = m_verticesWritten * kLODVertexStride, vertexSize = freeVertices * kLODVertexStride;
  UINT indexOffset = m_indicesWritten * sizeof(WORD), indexSize = freeIndices * sizeof(WORD);
  // No-overwrite tells the driver that only the free tail is written, so earlier batches of this
  // frame can still be drawn from the buffer.
  DWORD flags = D3DLOCK_NOOVERWRITE;
  if (m_discardNext) {
    // The whole buffer: nothing of the previous frame is kept.
    vertexOffset = vertexSize = indexOffset = indexSize = 0;
    flags = D3DLOCK_DISCARD;
  }
  void* vertexBits = nullptr;
  if (FAILED(m_vertexBuffer->Lock(vertexOffset, vertexSize, &vertexBits, flags)) || vertexBits == nullptr) {
    m_rebuild = FALSE;
    ++m_refusedLocks;
    return FALSE;
  }
  void* indexBits = nullptr;
  if (FAILED(m_indexBuffer->Lock(indexOffset, indexSize, &indexBits, flags)) || indexBits == nullptr) {
    // The vertex lock already succeeded, so it is undone before failing; m_locked stays false.
    m_vertexBuffer->Unlock();
    m_rebuild = FALSE;
    ++m_refusedLocks;
    return FALSE;
  }
  if (m_discardNext) {
    // A whole-buffer lock answers the buffer's start: skip to the free tail.
    vertexBits = static_cast<BYTE*>(vertexBits) + m_verticesWritten * kLODVertexStride;
    indexBits = static_cast<BYTE*>(indexBits) + m_indicesWritten * sizeof(WORD);
    m_discardNext = FALSE;
  }
  m_locked = true;
  *vertices = static_cast<SLODOutputVertex*>(vertexBits);
  *indices = static_cast<WORD*>(indexBits);
  return TRUE;
}

BOOL CLODRenderBuffer::SetSources(CDX3DDevice* device) const {
  if (!device->SetStreamSource(0, m_vertexBuffer, kLODVertexStride)) return FALSE;
  device->SetFVF(kLODVertexFVF);
  return device->SetIndices(m_indexBuffer);
}

void CLODRenderBuffer::Append(DWORD vertexCount, DWORD indexCount) {
  Unlock();
  // Never count past the capacity, whatever the caller claims to have written.
  vertexCount = std::min(vertexCount, m_vertexCapacity - m_verticesWritten);
  indexCount = std::min(indexCount, m_triangleCapacity * 3 - m_indicesWritten);
  if (indexCount != 0) {
    // indexCount / 3 drops a partial triangle: 7 indices record 2 triangles but advance the index
    // counter by 7.
    m_batches.push_back({nullptr, m_verticesWritten, m_indicesWritten, vertexCount, indexCount / 3});
  }
  m_verticesWritten += vertexCount;
  m_indicesWritten += indexCount;
  m_trianglesWritten += indexCount / 3;
}

BOOL CLODRenderBuffer::DrawAppended(CDX3DDevice* device, DWORD vertexCount, DWORD indexCount, C3DResource* texture) {
  Unlock();
  vertexCount = std::min(vertexCount, m_vertexCapacity - m_verticesWritten);
  indexCount = std::min(indexCount, m_triangleCapacity * 3 - m_indicesWritten);
  BOOL result = TRUE;
  // With no indices the call only unlocks and advances the vertex counter, and it answers TRUE.
  if (indexCount != 0) {
    m_batches.push_back({texture, m_verticesWritten, m_indicesWritten, vertexCount, indexCount / 3});
    if (device != nullptr && IsCreated()) {
      CDXTexture::Apply(CDXTexture::From(texture), device, 0, 0);
      // The indices count from the buffer's start, so the vertex range runs from 0 to the end of
      // this batch; with 100 written and 20 new, 120 are given.
      result =
          SetSources(device) && device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_verticesWritten + vertexCount,
                                                             m_indicesWritten, indexCount / 3);
    } else {
      // Without a device or buffers the batch is still recorded and counted, but the call answers
      // FALSE.
      result = FALSE;
    }
  }
  m_verticesWritten += vertexCount;
  m_indicesWritten += indexCount;
  m_trianglesWritten += indexCount / 3;
  return result;
}

BOOL CLODRenderBuffer::Replay(CDX3DDevice* device, BOOL withTextures) const {
  // Waits until SetBuilt or a refused lock clears the rebuild flag; with no batches it answers
  // FALSE.
  if (m_rebuild || device == nullptr || !IsCreated()) return FALSE;
  BOOL result = FALSE;
  for (const SRenderInfo& batch : m_batches) {
    if (withTextures) CDXTexture::Apply(CDXTexture::From(batch.texture), device, 0, 0);
    // The sources are set again before each batch, and the first failure ends the replay.
    if (!SetSources(device)) return FALSE;
    result = device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, batch.firstVertex + batch.vertexCount,
                                          batch.firstIndex, batch.triangleCount);
  }
  return result;
}

BOOL CLODMapRenderer::DrawLayers(CDX3DDevice* device, const STerrainVertexPool& pool, CLODRenderBuffer* buffer) const {
  if (!buffer || !buffer->IsCreated() || m_textures.empty() || m_slots.empty()) return FALSE;
  BOOL result = TRUE;
  // Texture entries run from the last to the first; an entry whose slot is out of range or has no
  // layers is skipped.
  for (DWORD entry = static_cast<DWORD>(m_textures.size()); entry-- > 0;) {
    const DWORD slot = m_textures[entry].slot;
    if (slot >= m_slots.size() || m_slots[slot].layers.empty()) continue;
    const SlotEntry& s = m_slots[slot];
    SLODOutputVertex* vertices = nullptr;
    WORD* indices = nullptr;
    // A refused lock ends the whole pass with FALSE and leaves the later entries undrawn.
    if (!buffer->Lock(&vertices, &indices, s.layerVertices, s.layerIndices)) return FALSE;
    // Read after the lock: the vertices already written are the offset that the new batch's
    // indices need.
    const DWORD written = buffer->VerticesWritten();
    DWORD vertexCount = 0, indexCount = 0;
    if (!AppendLayers(entry, pool, vertices, &vertexCount, indices, &indexCount, s.layerVertices, s.layerIndices)) {
      // A failed append counts as writing nothing, so DrawAppended only unlocks.
      vertexCount = indexCount = 0;
    }
    // Numbered from the lock; drawn from the start of the buffer.
    for (DWORD k = 0; k < indexCount; ++k) indices[k] = static_cast<WORD>(indices[k] + written);
    if (!buffer->DrawAppended(device, vertexCount, indexCount, m_textures[entry].texture)) result = FALSE;
  }
  return result;
}
