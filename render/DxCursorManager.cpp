#include "render/DxCursorManager.h"

#include <algorithm>
#include <cstring>

#include "core/DataFiles.h"
#include "core/MemPackDecodeFile.h"
#include "render/CursorFile.h"
#include "render/DX3DDevice.h"

namespace {
constexpr DWORD kCursorFileId = 1;
constexpr UINT kCursorBytes = 32 * 32 * 4;
constexpr UINT kCursorPitch = 32 * 4;
constexpr DWORD kCursorFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;
constexpr UINT kCursorStride = 24;
constexpr UINT kCursorBufferBytes = 3072;
}  // namespace

CDxCursorManager::~CDxCursorManager() {
  ReleaseCursors();
}

CDxCursorManager* CDxCursorManager::GetInstance() {
  static std::unique_ptr<CDxCursorManager> instance = std::make_unique<CDxCursorManager>();
  return instance.get();
}

void CDxCursorManager::OnLostDevice(CDX3DDevice*) {
  ReleaseCursors();
}

BOOL CDxCursorManager::OnResetDevice(CDX3DDevice* device) {
  ReleaseCursors();
  LoadCursors(device);
  return 1;
}

void CDxCursorManager::ReleaseDeviceObjects(CDX3DDevice*) {
  ReleaseCursors();
}

void CDxCursorManager::ReleaseCursors() {
  for (int i = 0; i < m_count; ++i) {
    SCursorRecord& record = m_records[i];
    if (record.surface != nullptr) record.surface->Release();
    record.surface = nullptr;
    record.texture.Release();
  }
  m_records.reset();
  m_count = 0;
  m_lastGiven = -1;
  m_buffer.Release();
}

BOOL CDxCursorManager::LoadCursors(CDX3DDevice* device) {
  ReleaseCursors();
  std::string path;
  if (!GetDataFilePath(kCursorFileId, path)) return 0;
  return LoadCursorsFromFile(device, path);
}

BOOL CDxCursorManager::LoadCursorsFromFile(CDX3DDevice* device, const std::string& path) {
  ReleaseCursors();
  CMemPackDecodeFile file;
  if (!file.Open(path.c_str())) return 0;
  return LoadCursorData(device, file.GetBlock(), file.GetBlockSize());
}

D3DFORMAT CDxCursorManager::ChooseTextureFormat(CDX3DDevice* device) const {
  for (D3DFORMAT format : {D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8}) {
    if (device->CheckTextureFormat(format, 0)) return format;
  }
  return D3DFMT_UNKNOWN;
}

BOOL CDxCursorManager::LoadCursorData(CDX3DDevice* device, const BYTE* data, DWORD size) {
  ReleaseCursors();
  std::vector<SCursorImage> images;
  if (data == nullptr || !ParseCursorData(data, size, images)) return 0;
  if (device == nullptr || device->GetD3DDevice() == nullptr) return 0;
  m_count = int(images.size());
  m_records = std::make_unique<SCursorRecord[]>(images.size());
  for (int i = 0; i < m_count; ++i) {
    m_records[i].hotX = images[i].hotX;
    m_records[i].hotY = images[i].hotY;
  }
  const bool software = IsSoftwareCursor();
  for (int i = 0; i < m_count; ++i) {
    SCursorRecord& record = m_records[i];
    if (!software) {
      IDirect3DSurface9* surface = nullptr;
      if (FAILED(device->GetD3DDevice()->CreateOffscreenPlainSurface(kCursorSize, kCursorSize, D3DFMT_A8R8G8B8,
                                                                     D3DPOOL_SCRATCH, &surface, nullptr)) ||
          surface == nullptr)
        return 0;
      record.surface = surface;
      D3DLOCKED_RECT locked;
      if (FAILED(surface->LockRect(&locked, nullptr, 0)) || locked.pBits == nullptr) return 0;
      UINT rowBytes = std::min<UINT>(UINT(std::max(locked.Pitch, 0)), kCursorPitch);
      for (int y = 0; y < kCursorSize; ++y)
        std::memcpy(static_cast<BYTE*>(locked.pBits) + size_t(y) * locked.Pitch, images[i].pixels + y * kCursorPitch,
                    rowBytes);
      surface->UnlockRect();
    } else {
      D3DFORMAT format = ChooseTextureFormat(device);
      if (format == D3DFMT_UNKNOWN) return 0;
      if (!record.texture.Create(device, kCursorSize, kCursorSize, format)) return 0;
      if (!record.texture.Upload(POINT{0, 0}, RECT{0, 0, kCursorSize, kCursorSize}, images[i].pixels, kCursorPitch,
                                 D3DFMT_A8R8G8B8))
        return 0;
      if (!m_buffer.Create(device, kCursorBufferBytes, kCursorFvf, kCursorStride)) return 0;
    }
  }
  static_assert(kCursorBytes == 4096);
  m_current = 0;
  m_lastGiven = -1;
  m_shown = 0;
  return 1;
}

int CDxCursorManager::SetCursor(int index) {
  int previous = m_current;
  m_current = index >= 0 && index < m_count ? index : 0;
  return previous;
}

BOOL CDxCursorManager::UpdateHardwareCursor(CDX3DDevice* device) {
  if (m_count == 0 || m_current < 0 || m_current >= m_count) return 1;
  SCursorRecord& record = m_records[m_current];
  if (record.surface == nullptr || m_current == m_lastGiven) return 1;
  if (device == nullptr || device->GetD3DDevice() == nullptr) return 0;
  if (FAILED(device->GetD3DDevice()->SetCursorProperties(UINT(record.hotX), UINT(record.hotY), record.surface)))
    return 0;
  m_lastGiven = m_current;
  return 1;
}

void CDxCursorManager::SetPosition(CDX3DDevice* device, POINT point) {
  m_position = point;
  if (device != nullptr && device->GetD3DDevice() != nullptr)
    device->GetD3DDevice()->SetCursorPosition(point.x, point.y, D3DCURSOR_IMMEDIATE_UPDATE);
}

POINT CDxCursorManager::GetClientPosition(CDX3DDevice* device) const {
  POINT point = m_position;
  HWND window = device != nullptr ? device->GetDeviceWindow() : nullptr;
  if (window != nullptr) ScreenToClient(window, &point);
  return point;
}

void CDxCursorManager::Show(CDX3DDevice* device, BOOL show) {
  m_wish = show;
  if (m_showFilter) show = m_showFilter(show);
  if (m_count == 0) return;
  m_shown = show;
  if (device != nullptr && device->GetD3DDevice() != nullptr) device->GetD3DDevice()->ShowCursor(show);
}

void CDxCursorManager::RefreshShown(CDX3DDevice* device) {
  if (m_count == 0 || !m_showFilter) return;
  const BOOL show = m_showFilter(m_wish) ? TRUE : FALSE;
  if (show == (m_shown ? TRUE : FALSE)) return;
  m_shown = show;
  if (device != nullptr && device->GetD3DDevice() != nullptr) device->GetD3DDevice()->ShowCursor(show);
}

BOOL CDxCursorManager::DrawSoftwareCursor(CDX3DDevice* device) {
  if (!IsSoftwareCursor() || device == nullptr) return 0;
  if (!m_shown || m_count == 0 || !m_buffer.IsCreated()) return 0;
  SCursorRecord& record = m_records[unsigned(m_current) % unsigned(m_count)];
  if (!record.texture.IsCreated()) return 0;

  POINT client = GetClientPosition(device);
  const D3DSURFACE_DESC& back = device->GetBackBufferDesc();
  RECT cursor{client.x - record.hotX, client.y - record.hotY, 0, 0};
  cursor.right = cursor.left + kCursorSize;
  cursor.bottom = cursor.top + kCursorSize;
  RECT screen{0, 0, LONG(back.Width), LONG(back.Height)}, visible;
  if (!IntersectRect(&visible, &cursor, &screen)) return 0;

  void* data = nullptr;
  if (!m_buffer.Lock(&data, 4 * kCursorStride)) return 0;
  // Texture coordinates shifted by half a texel of the 32-texel image.
  const float l = float(cursor.left), t = float(cursor.top), r = l + kCursorSize, b = t + kCursorSize;
  const float u0 = 1.0f / 64.0f, u1 = 1.0f + 1.0f / 64.0f;
  const float vertices[4][6] = {{l, t, 1, 1, u0, u0}, {r, t, 1, 1, u1, u0}, {l, b, 1, 1, u0, u1}, {r, b, 1, 1, u1, u1}};
  std::memcpy(data, vertices, sizeof vertices);
  m_buffer.Unlock();

  device->SetViewport(0, 0, back.Width, back.Height);
  if (!device->BeginScene()) return 0;
  device->SetZEnable(0);
  device->SetZWriteEnable(0);
  device->SetFogEnable(0);
  device->SetLighting(0);
  device->SetAlphaTestEnable(1);
  device->SetAlphaFunc(D3DCMP_GREATEREQUAL, 16.0f / 255.0f);
  device->SetAlphaBlendEnable(1);
  device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  device->SetSamplerFilter(0, D3DTEXF_POINT, D3DTEXF_POINT);
  device->SetSamplerAddress(0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
  device->SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  device->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  m_buffer.SetStreamSource(device, 0);
  record.texture.SetToStage(device, 0);
  device->SetVertexFormat(kCursorFvf);
  device->DrawPrimitive(D3DPT_TRIANGLESTRIP, m_buffer.GetStartVertex(), 2);
  device->SetTexture(0, nullptr);
  device->SetStreamSource(0, nullptr, 0);
  device->EndScene();
  return 1;
}
