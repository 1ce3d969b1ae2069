/*
 * Builds and destroys the two drawable cloth-data kinds and routes blocks among the cloth,
 * ponytail and collision creators. Each inner creator checks and prepares the block, wraps it in a
 * data object, moves the write guard into that object and reads the draw header. FinishDrawable
 * then makes the device buffers and adds the data to the device's memory list. The outer creator
 * picks an inner creator by the block's kind tests when creating, and by the relocated-data tests
 * on the resource's block when destroying. Device loss and reset reach the buffers through the
 * draw state.
 */
#include "cloth/ClothDeviceData.h"

#include <new>
#include <utility>

#include "render/DX3DDevice.h"

// These are the type ids that CastTo compares against; AsClothDrawable tries them in turn.
CTypeID CDXClothData::ms_typeID;
CTypeID CDXPonytailData::ms_typeID;

BOOL CDXClothDrawableData::OnResetDevice(CDX3DDevice* device) {
  // Data without vertex buffers has nothing to make again: refusing the
  // reset for it would stop every reset of the device.
  if (m_header.Buffers.empty()) return 1;
  return m_draw.RecreateBuffers(device);
}

namespace {

// The common end of both builders: buffers on the device, then the list.
C3DResource* FinishDrawable(CDXClothDrawableData* data, CDX3DDevice* device, IResourceCreator* owner) {
  data->SetOwner(owner);
  if (!data->GetDrawState().CreateBuffers(device, &data->GetDrawHeader())) {
    delete data;  // releases its block
    return nullptr;
  }
  // The data joins the list only after every buffer exists, so refused data is never on the
  // device's list when it is deleted.
  device->AddDeviceMemory(data);
  return data;
}

}  // namespace

C3DResource* CClothDataCreator::CreateResource(CDataBlock& block) {
  // Each refusal releases the block directly until a data object holds it; after that, deleting
  // the data releases it.
  if (!m_device || block.IsEmpty()) {
    block.Release();
    return nullptr;
  }
  SClothBlockView view;
  CBlockWriteGuard guard;
  if (PrepareClothData(block.GetData(), block.GetSize(), &view, &guard) != EClothBlockError::None) {
    block.Release();
    return nullptr;
  }
  // With nothrow, a failed allocation gives null instead of throwing, and the block is then
  // released below.
  auto* data = new (std::nothrow) CDXClothData(block, view);
  if (!data) {
    block.Release();
    return nullptr;
  }
  // The data shares the block: the guard goes on watching it there.
  data->GetBlockGuard() = std::move(guard);
  // Drawn vertices take simulated, attached and interpolated nodes.
  if (!ReadClothDrawHeader(block.GetData(), block.GetSize(), view.DrawHeaderAt, view.N + view.E, 0,
                           &data->GetDrawHeader())) {
    // The data now holds the block, so deleting it is the only release needed.
    delete data;
    return nullptr;
  }
  return FinishDrawable(data, m_device, this);
}

C3DResource* CPonytailDataCreator::CreateResource(CDataBlock& block) {
  if (!m_device || block.IsEmpty()) {
    block.Release();
    return nullptr;
  }
  SPonytailBlockView view;
  CBlockWriteGuard guard;
  if (PreparePonytailData(block.GetData(), block.GetSize(), &view, &guard) != EPonytailBlockError::None) {
    block.Release();
    return nullptr;
  }
  auto* data = new (std::nothrow) CDXPonytailData(block, view);
  if (!data) {
    block.Release();
    return nullptr;
  }
  data->GetBlockGuard() = std::move(guard);
  // Node map entries must be below the ponytail's output count; texture numbers are used as
  // stored, with base 0.
  if (!ReadClothDrawHeader(block.GetData(), block.GetSize(), view.DrawHeaderAt, view.OutputCount, 0,
                           &data->GetDrawHeader())) {
    delete data;
    return nullptr;
  }
  return FinishDrawable(data, m_device, this);
}

CDXClothDrawableData* AsClothDrawable(C3DResource* resource) {
  if (!resource) return nullptr;
  // Cloth is tried first, then ponytail; each CastTo returns the object only when it is of that
  // kind.
  if (void* p = resource->CastTo(CDXClothData::ms_typeID)) return static_cast<CDXClothData*>(p);
  if (void* p = resource->CastTo(CDXPonytailData::ms_typeID)) return static_cast<CDXPonytailData*>(p);
  return nullptr;
}

void CClothDataCreator::DestroyResource(C3DResource* resource) {
  if (CDXClothDrawableData* data = AsClothDrawable(resource)) {
    // The buffers are released through this creator's device before the data leaves the list and
    // is deleted.
    data->GetDrawState().ReleaseBuffers(m_device);
    data->Unlink();
  }
  delete resource;
}

void CClothSimDataCreator::SetDevice(CDX3DDevice* device) {
  m_cloth.SetDevice(device);
  m_ponytail.SetDevice(device);
}

C3DResource* CClothSimDataCreator::CreateResource(CDataBlock& block) {
  const BYTE* b = block.GetData();
  // An empty block is tested as zero bytes, so no kind test reads it, and it ends up released.
  const std::size_t n = block.IsEmpty() ? 0 : block.GetSize();
  C3DResource* made = nullptr;
  if (IsClothBlock(b, n))
    made = m_cloth.CreateResource(block);
  else if (IsPonytailBlock(b, n))
    made = m_ponytail.CreateResource(block);
  else if (IsCollisionBlock(b, n))
    made = m_collision.CreateResource(block);
  else
    block.Release();
  // This replaces the inner creator set as owner by FinishDrawable, so the resource names this
  // creator.
  if (made) made->SetOwner(this);
  return made;
}

void CClothSimDataCreator::DestroyResource(C3DResource* resource) {
  if (!resource) return;
  const CClothSimData* data = AsClothDrawable(resource);
  if (!data) {
    // Collision data is not drawable, so it is cast separately to reach its block.
    if (void* p = resource->CastTo(CClothCollisionData::ms_typeID)) data = static_cast<CClothCollisionData*>(p);
  }
  const CDataBlock* block = data ? &data->GetBlock() : nullptr;
  const BYTE* b = block && !block->IsEmpty() ? block->GetData() : nullptr;
  const std::size_t n = b ? block->GetSize() : 0;
  // Routing uses the relocated tests on the prepared block; anything not recognised, including an
  // empty block or a resource of neither kind, goes to the collision creator.
  if (IsRelocatedClothData(b, n))
    m_cloth.DestroyResource(resource);
  else if (IsRelocatedPonytailData(b, n))
    m_ponytail.DestroyResource(resource);
  else
    m_collision.DestroyResource(resource);
}
