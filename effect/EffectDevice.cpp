/*
 * Turns queued effect draw items into Direct3D draw calls through one dynamic vertex buffer.
 * Create makes the buffer and registers the device with the render device, whose lost, reset and
 * release notifications drop and remake it. Each frame, BeginDraw sets the fixed render states and
 * the billboard matrix, DrawItem is called per item, and EndDraw restores the states. Within a
 * frame, LockVertices appends to the buffer with no-overwrite locks until the buffer is full, then
 * discards and starts again at zero. SetTexture and SetBlendMode cache the last applied values so
 * repeated items change no state. Draw callbacks live in a process-wide slot table.
 */
#include "effect/EffectDevice.h"

#include <cmath>
#include <cstring>

#include "core/MathUtil.h"
#include "effect/EffectCamera.h"
#include "render/DX3DDevice.h"
#include "render/DXTexture.h"
#include "render/Light.h"

namespace {

// Indexed by an item's callback slot; all slots start empty.
EffectDrawCallback g_callbacks[kEffectDrawCallbackSlots] = {};

// Default entries for blend modes 0 to 4; SetBlendModeEntry may replace each device's copies.
constexpr CEffectDevice::SBlendEntry kDefaultBlends[CEffectDevice::kBlendModeCount] = {
    {D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
    {D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
    {D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ONE},
    {D3DBLENDOP_REVSUBTRACT, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
    {D3DBLENDOP_REVSUBTRACT, D3DBLEND_ONE, D3DBLEND_ONE},
};

// Row-vector convention as in D3DX: rows 0 to 2 are the axes and row 3 is the translation.
void SetRow(D3DXMATRIX* m, int row, float x, float y, float z, float w) {
  m->m[row][0] = x, m->m[row][1] = y, m->m[row][2] = z, m->m[row][3] = w;
}

}  // namespace

void SetEffectDrawCallback(std::uint32_t slot, EffectDrawCallback callback) {
  if (slot < kEffectDrawCallbackSlots) g_callbacks[slot] = callback;
}

EffectDrawCallback GetEffectDrawCallback(std::uint32_t slot) {
  return slot < kEffectDrawCallbackSlots ? g_callbacks[slot] : nullptr;
}

CEffectDevice::CEffectDevice() {
  D3DXMatrixIdentity(&m_billboard);
  // Each device starts from the default blend table and may change it independently.
  std::memcpy(m_blendTable, kDefaultBlends, sizeof(m_blendTable));
}

CEffectDevice::~CEffectDevice() {
  Destroy();
}

bool CEffectDevice::Create(CDX3DDevice* renderDevice, const IEffectTextureTable* textures, UINT bytes) {
  // Destroy runs first, so calling Create again drops the previous buffer and registration.
  Destroy();
  // With fewer than 24 bytes the capacity would be zero vertices, so creation is refused.
  if (!renderDevice || bytes / sizeof(SEffectVertex) == 0) return false;
  m_renderDevice = renderDevice;
  m_textures = textures;
  m_capacity = bytes / static_cast<UINT>(sizeof(SEffectVertex));
  // On failure the fields are reset, so IsCreated stays false and nothing is kept.
  if (!CreateBuffer()) {
    m_renderDevice = nullptr;
    m_textures = nullptr;
    m_capacity = 0;
    return false;
  }
  // The device is added to the render device's device-memory list only while unlinked, so it is
  // never added twice.
  if (!m_linked) {
    renderDevice->AddDeviceMemory(this);
    m_linked = true;
  }
  return true;
}

void CEffectDevice::Destroy() {
  ReleaseBuffer();
  if (m_linked) {
    Unlink();
    m_linked = false;
  }
  m_renderDevice = nullptr;
  m_textures = nullptr;
  m_capacity = 0;
}

bool CEffectDevice::CreateBuffer() {
  if (m_buffer) return true;
  if (!m_renderDevice || m_capacity == 0) return false;
  m_buffer = m_renderDevice->CreateVertexBuffer(m_capacity * static_cast<UINT>(sizeof(SEffectVertex)),
                                                D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kFVF, D3DPOOL_DEFAULT);
  // A cursor at the capacity makes the first lock on a new buffer a discard.
  m_vertexCursor = m_capacity;
  return m_buffer != nullptr;
}

void CEffectDevice::ReleaseBuffer() {
  // A buffer still locked from an unfinished batch is unlocked before it is released, and the
  // batch pointer is cleared with it.
  if (m_buffer && m_lockedCount) m_buffer->Unlock();
  m_lockedCount = 0;
  m_batchVertices = nullptr;
  if (m_buffer) m_buffer->Release();
  m_buffer = nullptr;
}

void CEffectDevice::OnLostDevice(CDX3DDevice*) {
  ReleaseBuffer();
}

BOOL CEffectDevice::OnResetDevice(CDX3DDevice*) {
  // Re-creating the buffer resets the cursor, so the first lock after a reset discards.
  return CreateBuffer() ? 1 : 0;
}

void CEffectDevice::ReleaseDeviceObjects(CDX3DDevice*) {
  ReleaseBuffer();
}

bool CEffectDevice::BeginDraw(const SEffectDrawContext& context) {
  if (!m_renderDevice || !m_buffer) return false;
  CDX3DDevice& d = *m_renderDevice;
  // The cached texture, frame and blend values are set to values no item uses, so the first item
  // of every frame applies its states.
  m_vertexCursor = m_capacity;  // the first lock discards
  m_currentTexture = m_currentFrame = -1;
  m_currentBlend = kBlendModeCount;
  m_texturing = true;
  d.SetStreamSource(0, m_buffer, sizeof(SEffectVertex));
  d.SetVertexFormat(kFVF);
  d.SetTextureStageCount(1);
  d.SetTexCoordIndex(0, 0);
  d.DisableTextureTransform(0);
  d.SetAlphaBlendEnable(TRUE);
  d.SetLighting(FALSE);
  d.SetZWriteEnable(FALSE);
  // The cull mode is saved here so EndDraw can put it back.
  m_savedCull = d.GetStateBlock().cullMode;
  d.SetCullMode(D3DCULL_NONE);
  // The view's rotation transposed: local x and y to the camera's right and up.
  m_billboard = context.view;
  m_billboard._41 = m_billboard._42 = m_billboard._43 = 0;
  m_billboard._14 = m_billboard._24 = m_billboard._34 = 0;
  m_billboard._44 = 1;
  D3DXMatrixTranspose(&m_billboard, &m_billboard);
  m_drawing = true;
  return true;
}

void CEffectDevice::EndDraw() {
  // A lock left open by a caller is closed before the frame ends.
  if (m_lockedCount) UnlockVertices();
  m_drawing = false;
  if (!m_renderDevice) return;
  m_renderDevice->SetZWriteEnable(TRUE);
  m_renderDevice->SetLighting(TRUE);
  m_renderDevice->SetBlendOp(D3DBLENDOP_ADD);
  m_renderDevice->SetCullMode(m_savedCull);
  // Stage 0 back to its default operations and no texture.
  m_renderDevice->SetTexture(0, nullptr);
  m_renderDevice->SetTextureStageModulate(0);
}

void CEffectDevice::SetBlendMode(int mode) {
  // Out-of-range modes fall back to mode 0 instead of indexing past the table.
  if (mode < 0 || mode >= kBlendModeCount) mode = 0;
  if (mode == m_currentBlend || !m_renderDevice) return;
  m_currentBlend = mode;
  const SBlendEntry& e = m_blendTable[mode];
  m_renderDevice->SetBlendOp(e.op);
  m_renderDevice->SetBlendFunc(e.source, e.destination);
}

void CEffectDevice::SetBlendModeEntry(int mode, DWORD op, DWORD source, DWORD destination) {
  if (mode < 0 || mode >= kBlendModeCount) return;
  m_blendTable[mode] = {op, source, destination};
  // Setting the cache to kBlendModeCount means no mode is applied, so the next SetBlendMode with
  // this mode sends the new entry.
  if (mode == m_currentBlend) m_currentBlend = kBlendModeCount;  // applied again at its next use
}

const CEffectDevice::SBlendEntry& CEffectDevice::GetBlendModeEntry(int mode) const {
  // Out-of-range modes read entry 0, which matches what SetBlendMode draws with.
  return m_blendTable[mode >= 0 && mode < kBlendModeCount ? mode : 0];
}

void CEffectDevice::ApplyTexture() {
  if (!m_renderDevice) return;
  IDirect3DTexture9* texture = nullptr;
  if (m_texturing && m_textures && m_currentTexture >= 0) {
    // The index selects slot index / 1024 and image index % 1024. For example, 2050 is image 2 of
    // slot 2. A negative frame is drawn as frame 0.
    CDXTexture* set = CDXTexture::From(m_textures->GetTextureSet(m_currentTexture / 1024));
    if (set)
      texture = set->PrepareFrame(m_renderDevice, static_cast<DWORD>(m_currentTexture % 1024),
                                  static_cast<DWORD>(m_currentFrame < 0 ? 0 : m_currentFrame));
  }
  CDX3DDevice& d = *m_renderDevice;
  d.SetTexture(0, texture);
  // Without a texture the vertex colour alone.
  if (texture) {
    d.SetColorOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    d.SetAlphaOp(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  } else {
    // SELECTARG2 takes the diffuse vertex colour and alpha and ignores the missing texture.
    d.SetColorOp(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    d.SetAlphaOp(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  }
}

void CEffectDevice::SetTexture(int index, int frame) {
  // While texturing is off, the pair is not recorded, so EnableTexturing(true) applies the pair
  // that was current before.
  if (!m_texturing || (index == m_currentTexture && frame == m_currentFrame)) return;
  m_currentTexture = index;
  m_currentFrame = frame;
  ApplyTexture();
}

void CEffectDevice::EnableTexturing(bool on) {
  if (on == m_texturing) return;
  m_texturing = on;
  ApplyTexture();
}

SEffectVertex* CEffectDevice::LockVertices(UINT n) {
  if (!m_buffer || n == 0 || n > m_capacity || m_lockedCount) return nullptr;
  const UINT stride = sizeof(SEffectVertex);
  void* data = nullptr;
  DWORD flags = D3DLOCK_NOOVERWRITE;
  UINT start = m_vertexCursor;
  // Example: with capacity 100, cursor 98 and n 4, the 4 vertices do not fit in the 2 left. The
  // lock discards, starts at 0 and leaves the cursor at 4.
  if (m_vertexCursor > m_capacity || n > m_capacity - m_vertexCursor) {
    flags = D3DLOCK_DISCARD;
    start = 0;
  }
  // Only one lock may be open at a time, and the cursor moves only after a lock succeeds.
  if (FAILED(m_buffer->Lock(start * stride, n * stride, &data, flags)) || !data) return nullptr;
  m_vertexCursor = start + n;
  m_lockedCount = n;
  return static_cast<SEffectVertex*>(data);
}

void CEffectDevice::UnlockVertices() {
  if (!m_lockedCount || !m_buffer) return;
  m_buffer->Unlock();
  m_lockedCount = 0;
}

bool CEffectDevice::BeginBatch(D3DPRIMITIVETYPE type, UINT vertexCount, UINT primitiveCount) {
  SEffectVertex* v = LockVertices(vertexCount);
  if (!v) return false;
  m_batchVertices = v;
  m_batchType = type;
  // The lock has already advanced the cursor past the batch, so the batch starts vertexCount back
  // from it.
  m_batchStart = m_vertexCursor - vertexCount;
  m_batchPrimitives = primitiveCount;
  return true;
}

void CEffectDevice::EndBatch() {
  if (!m_batchVertices) return;
  UnlockVertices();
  m_batchVertices = nullptr;
  // A batch with zero primitives is unlocked without drawing.
  if (m_batchPrimitives && m_renderDevice) m_renderDevice->DrawPrimitive(m_batchType, m_batchStart, m_batchPrimitives);
}

void CEffectDevice::SetLight(int slot, const CParallelLight* light) {
  // Only one light is kept, so every slot other than 0 is ignored.
  if (slot != 0) return;
  if (light) {
    const D3DVECTOR d = light->GetDirection();
    const D3DCOLORVALUE& c = light->GetColor();
    m_lightDirection = {d.x, d.y, d.z, 0};
    m_lightColour = {c.r, c.g, c.b, c.a};
  } else {
    m_lightDirection = {0, -1, 0, 0};
    m_lightColour = {0, 0, 0, 0};
  }
}

void CEffectDevice::SetAmbient(float r, float g, float b, float a) {
  m_ambient = {r, g, b, a};
}

void CEffectDevice::SetByteFactors(int set, BYTE red, BYTE green, BYTE blue) {
  // Only the two factor sets exist, so other set indices are ignored.
  if (set != 0 && set != 1) return;
  m_byteFactors[set][0] = red;
  m_byteFactors[set][1] = green;
  m_byteFactors[set][2] = blue;
}

void CEffectDevice::DrawQuad(const D3DXMATRIX& matrix, std::uint32_t colour, float width, float height, float u0,
                             float v0, float u1, float v1) {
  SEffectVertex* v = LockVertices(4);
  if (!v) return;  // a refused lock skips the item
  // The quad is centred on the origin of `matrix`. Vertices are ordered top-left, top-right,
  // bottom-left, bottom-right for a two-triangle strip.
  const float w = width * 0.5f, h = height * 0.5f;
  v[0] = {-w, h, 0, colour, u0, v0};
  v[1] = {w, h, 0, colour, u1, v0};
  v[2] = {-w, -h, 0, colour, u0, v1};
  v[3] = {w, -h, 0, colour, u1, v1};
  UnlockVertices();
  m_renderDevice->SetWorldMatrix(&matrix, 0);
  // After the lock the cursor is just past these four vertices, so the draw starts four back.
  m_renderDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, m_vertexCursor - 4, 2);
}

void CEffectDevice::DrawVertexList(const SEffectVertexListItem& item, const D3DXMATRIX* copy, bool strip) {
  UINT n = item.vertexCount;
  UINT primitives = 0;
  if (strip) {
    if (n < 3) return;
    primitives = n - 2;
  } else {
    // Example: 7 vertices make 6, giving 3 lines. A strip of 5 vertices gives 3 triangles.
    n &= ~1u;  // an odd last vertex has no partner
    if (n < 2) return;
    primitives = n / 2;
  }
  SEffectVertex* v = LockVertices(n);
  if (!v) return;
  const SEffectListVertex* source = item.Vertices();
  // Only the first 24 bytes of each 32-byte list vertex are copied, which drops the spare words.
  for (UINT i = 0; i < n; ++i) std::memcpy(&v[i], &source[i], sizeof(SEffectVertex));
  UnlockVertices();
  D3DXMATRIX world = item.world;
  // The copy matrix is applied after the item's own world matrix.
  if (copy) D3DXMatrixMultiply(&world, &item.world, copy);
  m_renderDevice->SetWorldMatrix(&world, 0);
  m_renderDevice->DrawPrimitive(strip ? D3DPT_TRIANGLESTRIP : D3DPT_LINELIST, m_vertexCursor - n, primitives);
}

void CEffectDevice::DrawItem(const SEffectDrawItem& item, const D3DXMATRIX* copy) {
  if (!m_drawing || !m_renderDevice) return;
  switch (item.kind) {
    case kEffectBillboard:
    case kEffectRotatedBillboard: {
      const auto& b = static_cast<const SEffectBillboardItem&>(item);
      SetTexture(b.textureIndex, b.frame);
      SetBlendMode(b.blendMode);
      D3DXMATRIX m = m_billboard;
      if (item.kind == kEffectRotatedBillboard) {
        float s = 0, c = 1;
        FastSinCos(&s, &c, b.angle);
        D3DXMATRIX r;
        D3DXMatrixIdentity(&r);
        SetRow(&r, 0, c, s, 0, 0);
        SetRow(&r, 1, -s, c, 0, 0);
        // The rotation turns the quad in its local x-y plane before the camera-facing rotation is
        // applied.
        D3DXMatrixMultiply(&m, &r, &m_billboard);
      }
      // Only the position is moved by the copy matrix; the quad still faces the camera.
      D3DXVECTOR4 p(b.position.x, b.position.y, b.position.z, 1.0f);
      if (copy) {
        D3DXVECTOR4 moved;
        D3DXVec4Transform(&moved, &p, copy);
        p = moved;
      }
      SetRow(&m, 3, p.x, p.y, p.z, 1.0f);
      DrawQuad(m, b.colour, b.width, b.height, b.uLeft, b.vTop, b.uRight, b.vBottom);
      break;
    }
    case kEffectOrientedQuad:
    case kEffectAxialQuad: {
      const auto& q = static_cast<const SEffectQuadItem&>(item);
      SetTexture(q.textureIndex, q.frame);
      SetBlendMode(q.blendMode);
      D3DXMATRIX m = q.local;
      if (copy) D3DXMatrixMultiply(&m, &q.local, copy);
      if (item.kind == kEffectAxialQuad) {
        // Turn about the quad's own axis (row 1) to face the camera.
        const D3DXVECTOR3 axis(m._21, m._22, m._23);
        // Row 2 of the billboard matrix is the camera's forward axis in world space.
        const D3DXVECTOR3 forward(m_billboard._31, m_billboard._32, m_billboard._33);
        D3DXVECTOR3 x(axis.y * forward.z - axis.z * forward.y, axis.z * forward.x - axis.x * forward.z,
                      axis.x * forward.y - axis.y * forward.x);
        // When the axis is parallel to the view direction the cross product vanishes, and the quad
        // keeps its matrix unchanged.
        if (std::fabs(x.x) >= 1e-6f || std::fabs(x.y) >= 1e-6f || std::fabs(x.z) >= 1e-6f) {
          const float length = std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
          x = {x.x / length, x.y / length, x.z / length};
          // The new z is the normalised x crossed with the axis, completing a frame whose y stays
          // on the quad's own axis.
          const D3DXVECTOR3 z(x.y * axis.z - x.z * axis.y, x.z * axis.x - x.x * axis.z, x.x * axis.y - x.y * axis.x);
          SetRow(&m, 0, x.x, x.y, x.z, 0);
          SetRow(&m, 1, axis.x, axis.y, axis.z, 0);
          SetRow(&m, 2, z.x, z.y, z.z, 0);
          m._44 = 1;
        }
      }
      DrawQuad(m, q.colour, q.width, q.height, q.uLeft, q.vTop, q.uRight, q.vBottom);
      break;
    }
    case kEffectTriangleStrip:
    case kEffectLineList: {
      const auto& list = static_cast<const SEffectVertexListItem&>(item);
      SetTexture(list.textureIndex, list.frame);
      SetBlendMode(list.blendMode);
      DrawVertexList(list, copy, item.kind == kEffectTriangleStrip);
      break;
    }
    case kEffectCallback: {
      const auto& call = static_cast<const SEffectCallbackItem&>(item);
      // An empty or out-of-range slot draws nothing.
      if (EffectDrawCallback callback = GetEffectDrawCallback(call.callback))
        callback(call, *this, call.userData, copy);
      break;
    }
    default:
      break;  // copy wrappers are resolved by the system; other kinds are unknown
  }
}
