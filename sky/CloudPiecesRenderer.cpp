/*
 * Loads a cloud texture sheet from a pack entry, keeps a vertex buffer of m_capacity triangles in
 * the plain or bump vertex layout, lets writers fill it between Lock and Unlock, and draws the
 * written triangles normally or as a depth mask. Init stores the settings and picks the mode
 * before CreateBuffer, because the buffer's size and vertex format depend on the mode.
 * CreateBuffer then calls the virtual Fill so a derived class can write static contents. On a lost
 * device only the buffer is dropped, and OnResetDevice rebuilds it when a capacity was ever set.
 */
#include "sky/CloudPiecesRenderer.h"

#include <algorithm>
#include <limits>

#include "core/3DResource.h"
#include "core/PartialFile.h"
#include "core/ResPack.h"
#include "core/WinFile.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "render/DXTexture.h"
#include "render/TextureCreator.h"

// Negative counts are caught before the cast to DWORD so they cannot wrap: -3 gives 0, 5000 gives
// 4096 and 10 stays 10.
DWORD ClampCloudPieceCount(int count) {
  if (count <= 0) return 0;
  return static_cast<DWORD>(std::min(count, kMaxCloudPieces));
}

CCloudPiecesRenderer::~CCloudPiecesRenderer() {
  ReleaseBuffer();
  ReleaseTexture();
}

void CCloudPiecesRenderer::ReleaseBuffer() {
  // The lock pointer is cleared first so that IsLocked reports false and GetWriteTriangles refuses
  // once the buffer is gone; no Unlock is issued.
  m_lockPointer = nullptr;
  if (m_vertexBuffer) m_vertexBuffer->Release();
  m_vertexBuffer = nullptr;
}

void CCloudPiecesRenderer::ReleaseTexture() {
  C3DResource::Release(m_texture);
  m_texture = nullptr;
  // Back to a single tile, so GetTileCount and GetTile describe one full-sheet tile until a new
  // sheet is read.
  m_columns = m_rows = 1;
}

void CCloudPiecesRenderer::OnLostDevice(CDX3DDevice*) {
  // Only the buffer is freed, since it lives in D3DPOOL_DEFAULT and must go before a device reset;
  // the texture is kept.
  ReleaseBuffer();
}

BOOL CCloudPiecesRenderer::OnResetDevice(CDX3DDevice* device) {
  // A renderer that never made a buffer has nothing to bring back.
  if (m_capacity == 0) return TRUE;
  return CreateBuffer(device);
}

void CCloudPiecesRenderer::ReleaseDeviceObjects(CDX3DDevice*) {
  ReleaseBuffer();
}

void CCloudPiecesRenderer::Fill(CDX3DDevice*) {}

int CCloudPiecesRenderer::ChooseMode(const D3DCAPS9& caps, BOOL bumpWanted) {
  if (!bumpWanted) return kCloudModePlain;
  // Multiply-add wins even when three stages exist. Without it, three or more stages give mode 1,
  // and a two-stage device without multiply-add falls back to plain.
  if (caps.TextureOpCaps & D3DTEXOPCAPS_MULTIPLYADD) return kCloudModeBump2;
  if (caps.MaxTextureBlendStages >= 3) return kCloudModeBump3;
  return kCloudModePlain;
}

void CCloudPiecesRenderer::SetMode(CDX3DDevice* device, BOOL bumpWanted) {
  const int mode = device ? ChooseMode(device->GetCaps(), bumpWanted) : kCloudModePlain;
  // Both bump modes share SCloudBumpVertex, so only a switch between plain and bump changes the
  // vertex size. Only then is an existing buffer rebuilt, which refills it through Fill.
  const bool layoutChanged = (mode == kCloudModePlain) != (m_mode == kCloudModePlain);
  m_mode = mode;
  if (layoutChanged && m_vertexBuffer != nullptr) CreateBuffer(device);
}

BOOL CCloudPiecesRenderer::CreateBuffer(CDX3DDevice* device) {
  ReleaseBuffer();
  // Any triangles written before are lost with the old buffer.
  m_writtenTriangles = 0;
  if (device == nullptr) return FALSE;
  m_device = device;
  // Sizes in 64 bits: a buffer the device's 32-bit length cannot hold is
  // refused rather than wrapped.
  const unsigned long long bytes = m_capacity * 3ull * GetVertexSize();
  // For example, 8192 triangles in a bump mode need 8192 x 3 x 28 = 688128 bytes; zero capacity is
  // refused.
  if (bytes == 0 || bytes > std::numeric_limits<UINT>::max()) return FALSE;
  // A dynamic buffer is relocked with discard every frame; a static one is written once by Fill.
  const DWORD usage = m_dynamic ? (D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY) : D3DUSAGE_WRITEONLY;
  m_vertexBuffer = device->CreateVertexBuffer(static_cast<UINT>(bytes), usage, IsBumpMode() ? kCloudBumpFvf : kCloudFvf,
                                              D3DPOOL_DEFAULT);
  if (m_vertexBuffer == nullptr) return FALSE;
  // The base Fill writes nothing; a derived class can write contents that do not change per frame
  // here, and this also runs after a reset.
  Fill(device);
  return TRUE;
}

BOOL CCloudPiecesRenderer::LoadFromPack(CDX3DDevice* device, CTextureCreator* creator, DWORD capacity,
                                        SCloudLighting* lighting, const char* path, int entryIndex, BOOL dynamic) {
  if (path == nullptr) return FALSE;
  CWinFile file;
  if (!file.Open(path)) return FALSE;
  SResPackTable table;
  // The pack must have at least one entry, since `last` below subtracts one from the count.
  BOOL ok = ReadResPackTable(file, table) && table.GetCount() > 0;
  if (ok) {
    // The index comes from a field file: clamp it into the pack.
    const DWORD last = table.GetCount() - 1;
    // For example, with 3 entries, -2 picks entry 0 and 7 picks entry 2.
    const DWORD index = entryIndex < 0 ? 0 : std::min(static_cast<DWORD>(entryIndex), last);
    DWORD start = 0, length = 0;
    ok = table.GetEntry(index, &start, &length) &&
         Init(device, creator, capacity, lighting, file, start, length, dynamic);
  }
  // The sheet has already been read by Init, so the file can be closed on every path.
  file.Close();
  return ok;
}

BOOL CCloudPiecesRenderer::Init(CDX3DDevice* device, CTextureCreator* creator, DWORD capacity, SCloudLighting* lighting,
                                IFile& file, DWORD chunkOffset, DWORD chunkLength, BOOL dynamic) {
  m_dynamic = dynamic;
  m_capacity = capacity;
  m_lighting = lighting;
  m_lockPointer = nullptr;
  m_writtenTriangles = 0;
  // The old buffer is dropped before SetMode, which rebuilds only a buffer that exists; the single
  // CreateBuffer below then makes one in the new layout.
  ReleaseBuffer();
  SetMode(device, lighting ? lighting->bumpEnabled : 0);
  // The sheet is read only when the buffer was created.
  if (CreateBuffer(device)) ReadSheet(file, chunkOffset, chunkLength, creator);
  return HasTexture();
}

BOOL CCloudPiecesRenderer::ReadSheet(IFile& file, DWORD chunkOffset, DWORD chunkLength, CTextureCreator* creator) {
  ReleaseTexture();
  BYTE bytes[kCloudSheetHeaderSize];
  SCloudSheetHeader header;
  if (!file.Seek(chunkOffset) || !ReadExactly(file, bytes, sizeof(bytes))) return FALSE;
  if (!ParseCloudSheetHeader(bytes, sizeof(bytes), &header)) return FALSE;
  DWORD start = 0;
  // GetCloudSheetDataWindow checks that the header's data lies inside the entry and the file, and
  // yields where it starts.
  if (creator == nullptr ||
      !GetCloudSheetDataWindow(header, chunkOffset, chunkOffset, chunkLength, file.GetLength(), &start))
    return FALSE;
  // The texture loader sees only header.dataLength bytes from that start.
  CPartialFile window(&file, start, header.dataLength);
  m_texture = creator->LoadTexture(&window, TRUE);
  if (m_texture == nullptr) return FALSE;
  // The tile grid is set only after the texture loads, so a failure leaves the 1 x 1 sheet.
  m_columns = header.columns;
  m_rows = header.rows;
  return TRUE;
}

BOOL CCloudPiecesRenderer::Lock() {
  // The written count is reset even when already locked, so a second Lock restarts writing at the
  // front without locking again.
  m_writtenTriangles = 0;
  if (m_vertexBuffer == nullptr) return FALSE;
  if (m_lockPointer != nullptr) return TRUE;
  void* data = nullptr;
  // With discard, a dynamic buffer gets fresh memory instead of waiting for draws that still use
  // the old contents.
  if (FAILED(m_vertexBuffer->Lock(0, 0, &data, m_dynamic ? D3DLOCK_DISCARD : 0)) || data == nullptr) return FALSE;
  m_lockPointer = static_cast<BYTE*>(data);
  return TRUE;
}

void CCloudPiecesRenderer::Unlock() {
  if (m_lockPointer == nullptr || m_vertexBuffer == nullptr) return;
  m_vertexBuffer->Unlock();
  m_lockPointer = nullptr;
}

void* CCloudPiecesRenderer::GetWriteTriangles(DWORD n, BOOL bumpLayout) {
  if (m_lockPointer == nullptr || (bumpLayout != 0) != IsBumpMode()) return nullptr;
  // The sum is taken in 64 bits so it cannot wrap. For example, with a capacity of 100 and 98
  // written, n = 2 returns offset 98 x 3 x 24 = 7056 bytes in plain mode, and n = 3 returns null.
  if (static_cast<unsigned long long>(m_writtenTriangles) + n > m_capacity) return nullptr;
  return m_lockPointer + static_cast<unsigned long long>(m_writtenTriangles) * 3ull * GetVertexSize();
}

void CCloudPiecesRenderer::Advance(DWORD n) {
  // A count that would pass the capacity is ignored whole rather than cut.
  if (static_cast<unsigned long long>(m_writtenTriangles) + n <= m_capacity) m_writtenTriangles += n;
}

void CCloudPiecesRenderer::SetDrawWorld(CDX3DDevice* device) const {
  D3DXMATRIX world;
  D3DXMatrixIdentity(&world);
  // Static vertices are stored relative to the eye, so each draw moves them by the eye's x and z;
  // y is never moved.
  if (!m_dynamic) {
    if (CCamera* camera = device->GetCamera()) {
      world._41 = camera->GetEye().x;
      world._43 = camera->GetEye().z;
    }
  }
  device->SetWorldMatrix(&world);
}

namespace {

IDirect3DTexture9* SheetTexture(CDXTexture* texture) {
  return texture ? texture->GetD3DTexture(0) : nullptr;
}

}  // namespace

void CCloudPiecesRenderer::Render(CDX3DDevice* device) {
  IDirect3DTexture9* texture = SheetTexture(m_texture);
  // Nothing is drawn until a texture, a buffer and at least one written triangle exist.
  if (device == nullptr || texture == nullptr || m_vertexBuffer == nullptr || m_writtenTriangles == 0) return;
  SetDrawWorld(device);
  device->SetCullMode(D3DCULL_NONE);
  device->SetAlphaBlendEnable(TRUE);
  device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  device->SetAlphaTestEnable(FALSE);
  device->SetZEnable(FALSE);
  device->SetZWriteEnable(FALSE);
  device->SetLighting(FALSE);
  device->SetSamplerAddress(0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
  const bool bump = IsBumpMode();
  // The bump modes carry the light vector in the specular colour, which
  // fixed function would otherwise add to the colour.
  const BOOL specular = (device->GetFlags() & RS_SPECULAR) != 0;
  if (bump) {
    device->SetSpecularEnable(FALSE);
    device->SetTextureStageCount(m_mode == kCloudModeBump3 ? 3 : 2);
    // Stage 0 takes the dot product of the sheet's normal (texture RGB) with the light vector in
    // the specular colour; alpha is texture alpha times vertex alpha.
    device->SetTextureStageOps(0, D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DTA_SPECULAR, D3DTOP_MODULATE, D3DTA_TEXTURE,
                               D3DTA_DIFFUSE);
    if (m_mode == kCloudModeBump3) {
      // Stage 1 scales by the texture factor (the light colour), and stage 2 adds the vertex
      // diffuse colour.
      device->SetTextureStageOps(1, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_TEXTURE,
                                 D3DTA_DIFFUSE);
      device->SetTextureStageOps(2, D3DTOP_ADD, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_CURRENT,
                                 D3DTA_CURRENT);
    } else {
      device->SetTextureStageState(1, D3DTSS_COLORARG0, D3DTA_DIFFUSE);
      // The multiply-add computes arg0 + arg1 x arg2, here diffuse + result x light colour, which
      // is the same sum in one stage.
      device->SetTextureStageOps(1, D3DTOP_MULTIPLYADD, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_TEXTURE,
                                 D3DTA_DIFFUSE);
    }
    const D3DXVECTOR4 light = m_lighting ? m_lighting->lightColour : D3DXVECTOR4(1.0f, 1.0f, 1.0f, 1.0f);
    // Without lighting the factor is white, so the dot product is used unscaled.
    device->SetTextureFactor(PackColorARGBClamped(light.x, light.y, light.z, light.w));
    // The sheet is bound on stage 1 too, so that stage's alpha is texture alpha times vertex
    // alpha.
    device->SetTexture(1, texture);
    device->SetTexCoordIndex(1, 0);
    device->SetSamplerFilter(1, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
    device->SetSamplerState(1, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    device->SetSamplerAddress(1, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
  } else {
    // The colour comes from the vertex diffuse colour alone; alpha is sheet alpha times vertex
    // alpha.
    device->SetTextureStageOps(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                               D3DTA_DIFFUSE);
  }
  device->SetTexture(0, texture);
  device->SetVertexFormat(bump ? kCloudBumpFvf : kCloudFvf);
  device->SetStreamSource(0, m_vertexBuffer, GetVertexSize());
  // Each written triangle takes three vertices of the list.
  device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, m_writtenTriangles);
  device->SetLighting(TRUE);
  device->SetZWriteEnable(TRUE);
  device->SetZEnable(TRUE);
  device->SetTextureStageModulate(0);
  device->SetSamplerAddress(0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
  if (bump) {
    device->SetTexture(1, nullptr);
    device->SetTextureStageCount(1);
    // Restores the specular setting read from the device flags before the draw.
    device->SetSpecularEnable(specular);
  }
}

void CCloudPiecesRenderer::RenderDepthMask(CDX3DDevice* device, float alphaReference) {
  IDirect3DTexture9* texture = SheetTexture(m_texture);
  if (device == nullptr || texture == nullptr || m_vertexBuffer == nullptr || m_writtenTriangles == 0) return;
  const bool bump = IsBumpMode();
  const BOOL specular = (device->GetFlags() & RS_SPECULAR) != 0;
  // In bump modes the specular colour holds the light vector, and it must not add into the colour.
  if (bump) device->SetSpecularEnable(FALSE);
  device->SetAlphaTestEnable(TRUE);
  // Pixels whose sheet alpha times vertex alpha is not above the reference are discarded and write
  // no depth.
  device->SetAlphaFunc(D3DCMP_GREATER, alphaReference);
  device->SetSamplerAddress(0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
  SetDrawWorld(device);
  device->SetCullMode(D3DCULL_NONE);
  device->SetAlphaBlendEnable(TRUE);
  // Zero x source plus one x destination leaves the colour buffer unchanged; the depth states are
  // left as the caller set them.
  device->SetBlendFunc(D3DBLEND_ZERO, D3DBLEND_ONE);
  device->SetTextureStageOps(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                             D3DTA_DIFFUSE);
  device->SetTexture(0, texture);
  device->SetVertexFormat(bump ? kCloudBumpFvf : kCloudFvf);
  device->SetStreamSource(0, m_vertexBuffer, GetVertexSize());
  device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, m_writtenTriangles);
  device->SetAlphaTestEnable(FALSE);
  device->SetTextureStageModulate(0);
  device->SetSamplerAddress(0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
  if (bump) device->SetSpecularEnable(specular);
}
