/*
 * Reads the two shoal files and turns them into shallow-water data around the camera: CShoalGrid
 * keeps a 3 x 3 window of sea-floor models, and CShoalDepthMap paints a 3 x 3 block of cell
 * bitmaps into one texture. Both go through CShoalFile, which wraps an MFC file so that thrown
 * file errors become zero or failure returns. Create resolves the data file path, and
 * CreateFromPath checks the header and reads the cell offset table. It must succeed before
 * UpdateWindow, Draw or Update have anything to work on. Columns wrap around the file's width and
 * rows do not, and ColumnsFromBase places the columns relative to the area's base column.
 */
#include "ocean/ShoalDepth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/3DResource.h"
#include "core/DataFiles.h"
#include "core/PartialFile.h"
#include "ocean/OceanDataFormat.h"
#include "ocean/SeaAreaMap.h"
#include "render/DX3DDevice.h"
#include "render/DXModelDataXVM2.h"
#include "render/DXTexture.h"
#include "render/ModelDataTables.h"

namespace {

// Builds the value from its bytes in little-endian order, so the result does not depend on the
// host's byte order.
DWORD Le32(const BYTE* p) {
  return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

// Reads the cell offset table; false when it does not lie inside the file.
bool ReadTable(CShoalFile& file, DWORD tableOffset, int w, int h, std::vector<DWORD>* table) {
  // The count and the byte length are worked in 64 bits, so W x H x 4 cannot overflow. The range
  // is checked before anything is allocated, so a huge header value fails instead of reserving
  // memory.
  const uint64_t count = uint64_t(w) * uint64_t(h);
  const uint64_t length = file.GetLength();
  if (uint64_t(tableOffset) + 4 * count > length) return false;
  std::vector<BYTE> raw(size_t(4 * count));
  if (!file.Seek(tableOffset) || !ReadExactly(file, raw.data(), DWORD(raw.size()))) return false;
  table->resize(size_t(count));
  for (size_t i = 0; i < table->size(); ++i) (*table)[i] = Le32(&raw[4 * i]);
  return true;
}

// The signed view rejects zero and any value with the top bit set, so a size in (0, limit] can
// later be cast to int.
bool SizeOk(DWORD v, int limit) {
  return int32_t(v) > 0 && int32_t(v) <= limit;
}

// Rounds up to a power of two, for example 300 to 512. Any value of 1 or less gives 1.
int NextPowerOfTwo(int v) {
  int p = 1;
  while (p < v) p <<= 1;
  return p;
}

// How many columns east of the base column `ox` the global column `x` lies,
// the short way round the global columns (in [-32, 32)): global columns wrap
// (with base column 63, local column 1 is global column 0), so a camera
// crossing the seam stays beside its cells instead of 64 columns away.
// Worked in 64 bits: the base column may lie anywhere in an int.
int ColumnsFromBase(int x, int ox) {
  constexpr long long kColumns = CSeaAreaMap::kGlobalColumns;
  long long d = (static_cast<long long>(x) - ox) % kColumns;
  if (d < -kColumns / 2) d += kColumns;
  if (d >= kColumns / 2) d -= kColumns;
  return static_cast<int>(d);
}

}  // namespace

// --- file -----------------------------------------------------------------------------------------

BOOL CShoalFile::Open(LPCSTR path) {
  // Opening an already open file first closes the previous one.
  Close();
  CFileException error;
  return m_file.Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary, &error);
}

// Files over 4 GiB report 0xFFFFFFFF, and a failure reports 0, so every later offset check against
// the length fails instead of trusting a bad size.
DWORD CShoalFile::GetLength() {
  if (!IsOpen()) return 0;
  try {
    const ULONGLONG length = m_file.GetLength();
    return length > 0xFFFFFFFFull ? 0xFFFFFFFFu : DWORD(length);
  } catch (CFileException* e) {
    e->Delete();
    return 0;
  }
}

// May return fewer bytes than asked at the end of the file. Callers read through ReadExactly to
// treat that as failure.
DWORD CShoalFile::Read(void* buffer, DWORD count) {
  if (!IsOpen()) return 0;
  try {
    return m_file.Read(buffer, count);
  } catch (CFileException* e) {
    e->Delete();
    return 0;
  }
}

BOOL CShoalFile::SeekRelative(LONG distance) {
  if (!IsOpen()) return 0;
  try {
    m_file.Seek(distance, CFile::current);
    return 1;
  } catch (CFileException* e) {
    e->Delete();
    return 0;
  }
}

// Absolute seek from the start. A thrown error turns into 0, the same as a closed file.
BOOL CShoalFile::Seek(DWORD position) {
  if (!IsOpen()) return 0;
  try {
    m_file.Seek(LONGLONG(position), CFile::begin);
    return 1;
  } catch (CFileException* e) {
    e->Delete();
    return 0;
  }
}

// Errors while closing are dropped, so Release and the destructor can always call this.
void CShoalFile::Close() {
  if (!IsOpen()) return;
  try {
    m_file.Close();
  } catch (CFileException* e) {
    e->Delete();
  }
}

// Takes the remainder and shifts negative ones up: x = -1, w = 64 gives 63, and x = 64 gives 0. A
// width of zero or less returns x unchanged.
int WrapShoalCell(int x, int w) {
  if (w <= 0) return x;
  const int r = x % w;
  return r < 0 ? r + w : r;
}

// --- grid -----------------------------------------------------------------------------------------

bool CShoalGrid::Create(CDX3DDevice* device, const D3DXVECTOR4& extent, const D3DXVECTOR4& origin, int ox, int oz) {
  std::string path;
  if (!GetDataFilePath(22, path)) return false;
  return CreateFromPath(device, path.c_str(), extent, origin, ox, oz);
}

bool CShoalGrid::CreateFromPath(CDX3DDevice* device, LPCSTR path, const D3DXVECTOR4& extent, const D3DXVECTOR4& origin,
                                int ox, int oz) {
  Release();
  m_creator.SetDevice(device);
  // With no device, software vertex processing stays off.
  m_creator.SetSoftwareProcessing(device != nullptr && device->GetCaps().VertexShaderVersion < D3DVS_VERSION(1, 1));
  BYTE header[20];
  // The header is the tag, the version, W at 8, H at 12 and the table offset at 16. Any bad field
  // releases everything and fails Create.
  if (path == nullptr || !m_file.Open(path) || !ReadExactly(m_file, header, sizeof header) ||
      std::memcmp(header, kShoalGridTag, 4) != 0 || !SizeOk(Le32(header + 8), kShoalMaxCells) ||
      !SizeOk(Le32(header + 12), kShoalMaxCells) ||
      !ReadTable(m_file, Le32(header + 16), int(Le32(header + 8)), int(Le32(header + 12)), &m_table)) {
    Release();
    return false;
  }
  m_w = int(Le32(header + 8));
  m_h = int(Le32(header + 12));
  m_ox = ox;
  m_oz = oz;
  // The current cell starts at W + 3, H + 3, a row no cell has, so the first UpdateWindow call
  // does not take its early return.
  m_x = m_w + 3;
  m_z = m_h + 3;
  m_extent = extent;
  m_origin = origin;
  m_loads = 0;
  return true;
}

void CShoalGrid::Release() {
  // Each window model holds one reference, which is dropped here before the file and table go.
  for (C3DResource*& model : m_window) {
    C3DResource::Release(model);
    model = nullptr;
  }
  m_table.clear();
  m_w = m_h = 0;
  m_file.Close();
}

C3DResource* CShoalGrid::LoadCell(int x, int z) {
  // Rows outside [0, H) have no cell, while the column is wrapped below.
  if (!m_file.IsOpen() || m_table.empty() || m_w <= 0 || z < 0 || z >= m_h) return nullptr;
  x = WrapShoalCell(x, m_w);
  const size_t i = size_t(x) + size_t(z) * size_t(m_w);
  const DWORD length = m_file.GetLength();
  const DWORD start = m_table[i];
  // A cell's data ends where the next table entry begins, and the last cell ends at the file's
  // end.
  const DWORD end = i + 1 < m_table.size() ? m_table[i + 1] : length;
  // A cell whose data would run backwards or past the end stays empty.
  if (start >= length || end > length || end <= start) return nullptr;
  if (!m_file.Seek(start)) return nullptr;
  // The model reader sees only this cell's bytes, so a corrupt model cannot read into the next
  // cell.
  CPartialFile part(&m_file, start, end - start);
  C3DResource* model = m_creator.LoadResource(&part);
  if (model != nullptr) ++m_loads;
  return model;
}

void CShoalGrid::UpdateWindow(int x, int z) {
  if (x == m_x && z == m_z) return;
  // dx is how far the old centre lies from the new one, taken the short way round the wrapped
  // columns. For example, with W = 64, moving from column 63 to column 0 gives dx = 63, which is
  // above 61 and so becomes -1, one step east.
  int dx = m_x - x, dz = m_z - z;
  if (m_w > 0) {
    if (dx < 3 - m_w) dx += m_w;
    if (dx > m_w - 3) dx -= m_w;
  }
  // Any step of three or more cells in either axis leaves no old model in the window.
  dx = std::clamp(dx, -3, 3);
  dz = std::clamp(dz, -3, 3);
  C3DResource* old[9];
  std::copy(std::begin(m_window), std::end(m_window), old);
  // After a jump, every old model is released and all nine cells are reloaded.
  const bool reload = std::abs(dx) >= 3 || std::abs(dz) >= 3;
  for (C3DResource*& model : m_window) model = nullptr;
  if (!reload) {
    // The new place (r, c) shows the old place (r - dz, c - dx).
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        const int orow = r - dz, ocol = c - dx;
        if (orow < 0 || orow > 2 || ocol < 0 || ocol > 2) continue;
        m_window[r * 3 + c] = old[orow * 3 + ocol];
        old[orow * 3 + ocol] = nullptr;
      }
  }
  // Only the models that were not moved into the new window are still in old, and their references
  // are dropped here.
  for (C3DResource*& model : old) {
    C3DResource::Release(model);
    model = nullptr;
  }
  m_x = x;
  m_z = z;
  // Only cells that are still empty are loaded, so a one-cell step reads three cells instead of
  // nine.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (m_window[r * 3 + c] == nullptr) m_window[r * 3 + c] = LoadCell(x + c - 1, z + r - 1);
}

void CShoalGrid::Draw(CDX3DDevice* device) {
  if (device == nullptr || device->GetD3DDevice() == nullptr) return;
  // Culling is off, so the sea-floor faces draw from either side.
  device->SetCullMode(D3DCULL_NONE);
  IDirect3DDevice9* d3d = device->GetD3DDevice();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      auto* model = dynamic_cast<CDXModelDataXVM2*>(m_window[r * 3 + c]);
      if (model == nullptr || model->GetOpaqueListCount() == 0) continue;
      // Only the first opaque draw list of each model is drawn.
      const SDrawList& list = model->GetTables().GetOpaqueLists().front();
      const auto& groups = model->GetTables().GetGroups();
      IDirect3DVertexBuffer9* vertices = model->GetVertexBuffer(list.group);
      IDirect3DIndexBuffer9* indices = model->GetIndexBuffer(list.group);
      if (list.group >= groups.size() || vertices == nullptr) continue;
      D3DXMATRIX m;
      D3DXMatrixScaling(&m, m_extent.x, m_extent.y, m_extent.z);
      // Columns are placed by their short-way distance from the base column, so cells across the
      // wrap seam sit beside the camera. Rows are placed by plain difference, and each cell spans
      // one extent.
      m._41 = m_origin.x + float(ColumnsFromBase(m_x, m_ox) + c - 1) * m_extent.x;
      m._42 = m_origin.y;
      m._43 = m_origin.z + float(m_z + r - 1 - m_oz) * m_extent.z;
      m._44 = m_origin.w;
      D3DXMATRIX wvp, transposed;
      D3DXMatrixMultiply(&wvp, &m, &device->GetViewProjectionMatrix());
      // Transposed before it is loaded into the four constants from register 4, so that each
      // register takes one column of the row-major D3DX product.
      D3DXMatrixTranspose(&transposed, &wvp);
      d3d->SetVertexShaderConstantF(4, &transposed._11, 4);
      device->SetVertexFormat(D3DFVF_XYZ);
      device->SetStreamSource(0, vertices, groups[list.group].stride);
      if (indices != nullptr) device->SetIndices(indices);
      for (const SDrawCall& draw : list.draws) {
        if (indices != nullptr)
          device->DrawIndexed(D3DPRIMITIVETYPE(draw.type), draw.minIndex, draw.vertexCount, draw.startIndex,
                              draw.primitiveCount);
        else
          device->DrawPrimitive(D3DPRIMITIVETYPE(draw.type), draw.startIndex, draw.primitiveCount);
      }
    }
  }
}

// --- depth map ------------------------------------------------------------------------------------

bool CShoalDepthMap::Create(CDX3DDevice* device, const D3DXVECTOR4& extent, const D3DXVECTOR4& origin, int ox, int oz) {
  std::string path;
  if (!GetDataFilePath(23, path)) return false;
  return CreateFromPath(device, path.c_str(), extent, origin, ox, oz);
}

bool CShoalDepthMap::CreateFromPath(CDX3DDevice* device, LPCSTR path, const D3DXVECTOR4& extent,
                                    const D3DXVECTOR4& origin, int ox, int oz) {
  Release();
  m_creator.SetDevice(device);
  BYTE header[28];
  // Unlike the grid, the depth map needs a device, because it builds a texture.
  if (device == nullptr || path == nullptr || !m_file.Open(path) || !ReadExactly(m_file, header, sizeof header) ||
      std::memcmp(header, kShoalMapTag, 4) != 0 || !SizeOk(Le32(header + 8), kShoalMaxCells) ||
      !SizeOk(Le32(header + 12), kShoalMaxCells) || !SizeOk(Le32(header + 16), kShoalMaxBitmap) ||
      !SizeOk(Le32(header + 20), kShoalMaxBitmap) ||
      !ReadTable(m_file, Le32(header + 24), int(Le32(header + 8)), int(Le32(header + 12)), &m_table)) {
    Release();
    return false;
  }
  m_w = int(Le32(header + 8));
  m_h = int(Le32(header + 12));
  m_tw = int(Le32(header + 16));
  m_th = int(Le32(header + 20));
  // The texture holds 3 x 3 cell bitmaps: its size must come from bitmaps
  // the file has, not from the header alone.
  const uint64_t bitmapBytes = uint64_t(m_tw) * uint64_t(m_th);
  // The header must be backed by at least one cell whose whole TW x TH bitmap lies inside the
  // file.
  const bool holdsBitmap = std::any_of(m_table.begin(), m_table.end(), [&](DWORD offset) {
    return offset != 0 && uint64_t(offset) + bitmapBytes <= m_file.GetLength();
  });
  if (!holdsBitmap) {
    Release();
    return false;
  }
  m_ox = ox;
  m_oz = oz;
  m_x = m_w + 3;
  m_z = m_h + 3;
  m_extent = extent;
  m_origin = origin;
  m_paints = 0;
  // Full 8-bit ARGB is preferred, and 4-bit ARGB is the fallback. With neither format, Create
  // fails.
  if (device->CheckTextureFormat(D3DFMT_A8R8G8B8, 0)) {
    m_format = D3DFMT_A8R8G8B8;
    m_bytesPerTexel = 4;
  } else if (device->CheckTextureFormat(D3DFMT_A4R4G4B4, 0)) {
    m_format = D3DFMT_A4R4G4B4;
    m_bytesPerTexel = 2;
  } else {
    Release();
    return false;
  }
  int width = 3 * m_tw, height = 3 * m_th;
  const D3DCAPS9& caps = device->GetCaps();
  // On a device that needs power-of-two sizes, for example TW = 100, the width 300 becomes 512,
  // and the extra texels stay unpainted.
  if ((caps.TextureCaps & D3DPTEXTURECAPS_POW2) && !(caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL)) {
    width = NextPowerOfTwo(width);
    height = NextPowerOfTwo(height);
  }
  // A maximum of zero is treated as no limit.
  if ((caps.MaxTextureWidth > 0 && DWORD(width) > caps.MaxTextureWidth) ||
      (caps.MaxTextureHeight > 0 && DWORD(height) > caps.MaxTextureHeight)) {
    Release();
    return false;
  }
  IDirect3DTexture9* texture = device->CreateTexture(UINT(width), UINT(height), 1, 0, m_format, D3DPOOL_MANAGED);
  // The raw texture is released here only when no holder could be made for it.
  CDXTexture* holder = texture != nullptr ? m_creator.NewTexture(1) : nullptr;
  if (holder == nullptr) {
    if (texture != nullptr) texture->Release();
    Release();
    return false;
  }
  auto* entry = new SImageEntry;
  entry->textures.push_back(texture);
  holder->SetImage(device, 0, entry);
  entry->Release();
  m_textureWidth = width;
  m_textureHeight = height;
  m_texture.texture = holder;
  m_texture.cornerX = m_texture.cornerZ = 0;
  // World width of the whole texture including padding. For example, an extent of 2,560,000 with a
  // width of 512 and TW = 100 gives 13,107,200.
  m_texture.width = extent.x * float(width) / float(m_tw);
  m_texture.depth = -origin.y;
  return true;
}

void CShoalDepthMap::Release() {
  C3DResource::Release(m_texture.texture);
  m_texture = SShoalDepthTexture{};
  m_table.clear();
  m_w = m_h = m_tw = m_th = 0;
  m_format = D3DFMT_UNKNOWN;
  m_bytesPerTexel = 0;
  m_textureWidth = m_textureHeight = 0;
  m_file.Close();
}

bool CShoalDepthMap::ReadCellBitmap(BYTE* buffer, int x, int z) {
  if (buffer == nullptr || !m_file.IsOpen() || m_table.empty() || m_w <= 0 || z < 0 || z >= m_h) return false;
  x = WrapShoalCell(x, m_w);
  const DWORD offset = m_table[size_t(x) + size_t(z) * size_t(m_w)];
  const uint64_t size = uint64_t(m_tw) * uint64_t(m_th);
  // Offset 0 marks a cell without shallows. A bitmap running past the file's end counts as none.
  if (offset == 0 || size == 0 || uint64_t(offset) + size > m_file.GetLength()) return false;
  return m_file.Seek(offset) && ReadExactly(m_file, buffer, DWORD(size));
}

DWORD CShoalDepthMap::TexelValue(const float* colour) const {
  // NaN and infinity become 0, and other values are clamped to [0, 1] before scaling, then
  // truncated.
  auto channel = [](float v, float scale) {
    const float c = std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f);
    return DWORD(c * scale);
  };
  // Red, green and blue are colour[0..2], and alpha is colour[3]. For example, (1, 0.5, 0, 1)
  // gives 15, 7, 0, 15, which packs to 0xFF70.
  if (m_format == D3DFMT_A4R4G4B4)
    return channel(colour[3], 15) << 12 | channel(colour[0], 15) << 8 | channel(colour[1], 15) << 4 |
           channel(colour[2], 15);
  // In the 8-bit format the alpha is always forced to full, whatever colour[3] holds.
  return PackColorARGBFromVector(colour) | 0xFF000000u;
}

void CShoalDepthMap::Update(int x, int z, const float* colour) {
  if (m_format == D3DFMT_UNKNOWN || m_texture.texture == nullptr || colour == nullptr) return;
  const DWORD texel = TexelValue(colour);
  // The shallow colour follows the weather and the time of day: a new
  // colour repaints even in the same cell.
  if (x == m_x && z == m_z && texel == m_lastTexel) return;
  const SImageEntry* image = m_texture.texture->GetImage(0);
  IDirect3DTexture9* texture =
      image != nullptr && !image->textures.empty() ? static_cast<IDirect3DTexture9*>(image->textures[0]) : nullptr;
  if (texture == nullptr) return;
  D3DLOCKED_RECT locked;
  if (FAILED(texture->LockRect(0, &locked, nullptr, 0)) || locked.pBits == nullptr) return;
  auto* bits = static_cast<BYTE*>(locked.pBits);
  // Each repaint clears the full allocated width and height, padding included, so cells without a
  // bitmap read as zero.
  for (int row = 0; row < m_textureHeight; ++row)
    std::memset(bits + size_t(row) * size_t(locked.Pitch), 0, size_t(m_textureWidth) * size_t(m_bytesPerTexel));
  m_x = x;
  m_z = z;
  m_lastTexel = texel;
  // The texture's first texel corner is the west and north edge of window column 0 and row 0: one
  // cell west of the camera's column and one cell toward lower z from its row.
  m_texture.cornerX = m_origin.x + float(ColumnsFromBase(x, m_ox) - 1) * m_extent.x;
  m_texture.cornerZ = m_origin.z + float(z - m_oz - 1) * m_extent.z;
  std::vector<BYTE> scratch(size_t(m_tw) * size_t(m_th));
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      if (!ReadCellBitmap(scratch.data(), x + c - 1, z + r - 1)) continue;
      for (int j = 0; j < m_th; ++j) {
        // Window row r fills texture rows r x TH to r x TH + TH - 1, and window column c fills
        // texels c x TW onward.
        BYTE* line = bits + size_t(r * m_th + j) * size_t(locked.Pitch);
        for (int i = 0; i < m_tw; ++i) {
          // A zero byte in the bitmap leaves the texel cleared, and any other byte paints it with
          // the colour.
          if (scratch[size_t(j) * size_t(m_tw) + size_t(i)] == 0) continue;
          BYTE* p = line + size_t(c * m_tw + i) * size_t(m_bytesPerTexel);
          if (m_bytesPerTexel == 4) {
            std::memcpy(p, &texel, 4);
          } else {
            // The 16-bit format stores the low half of the value that TexelValue packed.
            const WORD w = WORD(texel);
            std::memcpy(p, &w, 2);
          }
        }
      }
    }
  }
  texture->UnlockRect(0);
  ++m_paints;
}
