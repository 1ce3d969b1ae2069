#include "ui/StillCache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/ByteReader.h"
#include "core/Geometry.h"
#include "core/MwcContainer.h"
#include "platform/win32/Win32.h"
#include "render/DX3DDevice.h"
#include "render/PixelConverter.h"
#include "render/RenderDevice.h"

namespace {

// Files larger than this are not index files of ours.
constexpr LONGLONG kMaxIndexBytes = 64ll << 20;
constexpr int kMaxStages = 64;
// A still's size as the windows take it (the file's 32 bits as an int) is a
// count of screen pixels they add to their positions: one beyond 2^24 either
// way fits no screen and no cell, and would carry those sums past int.
constexpr long long kMaxStillSide = 1ll << 24;

bool StillSideFits(DWORD side) {
  const long long value = static_cast<std::int32_t>(side);
  return value >= -kMaxStillSide && value <= kMaxStillSide;
}

HANDLE OpenShared(const std::string& path) {
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

LONGLONG FileSize(HANDLE file) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size)) return -1;
  return size.QuadPart;
}

bool ReadAt(HANDLE file, LONGLONG offset, void* buffer, DWORD size) {
  LARGE_INTEGER position{};
  position.QuadPart = offset;
  if (!::SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) return false;
  DWORD read = 0;
  return size == 0 || (::ReadFile(file, buffer, size, &read, nullptr) && read == size);
}

D3DFORMAT ChooseFormat(CDX3DDevice* device, int kind, int setting) {
  const bool thirtyTwoFirst = kind == 0 || (kind == 1 && (setting == 0 || setting == 1));
  const D3DFORMAT order[2] = {thirtyTwoFirst ? D3DFMT_A8R8G8B8 : D3DFMT_A4R4G4B4,
                              thirtyTwoFirst ? D3DFMT_A4R4G4B4 : D3DFMT_A8R8G8B8};
  for (D3DFORMAT format : order)
    if (device->CheckTextureFormat(format, 0)) return format;
  return D3DFMT_A1R5G5B5;
}

}  // namespace

CStillCache::~CStillCache() {
  FreeAll();
}

BOOL CStillCache::FilePath(DWORD number, std::string& path) const {
  // The file number is formatted as an int: numbers past its range name no
  // file.
  if (number > 0x7FFFFFFFu) return 0;
  const std::string folder = m_folder.empty() ? GetProgramDirectory() : m_folder;
  if (!BuildNumberedDataFilePath(folder, m_dataFileId, int(number), path)) return 0;
  for (char& c : path)
    if (c == '\\') c = '/';
  return 1;
}

void CStillCache::FreeAll() {
  for (SStage& stage : m_stages)
    if (stage.texture != nullptr) stage.texture->Release();
  m_stages.clear();
  m_fixItems.clear();
  m_images.clear();
  m_cacheItems.clear();
  m_cells.clear();
  m_cellOfImage.clear();
  m_freeCells.clear();
  m_columns = m_rows = 0;
  m_nameCount = 0;
  ClosePack();
}

void CStillCache::ClosePack() {
  if (m_packFile != nullptr) ::CloseHandle(m_packFile);
  m_packFile = nullptr;
  m_openPack = -1;
}

BOOL CStillCache::OpenPack(DWORD pack) {
  // Pack p is file number p + 1; a pack number without a successor names
  // no file.
  if (pack >= 0x7FFFFFFFu) return 0;
  if (m_packFile != nullptr && m_openPack == static_cast<long long>(pack)) return 1;
  ClosePack();
  std::string path;
  if (!FilePath(pack + 1, path)) return 0;
  m_packFile = OpenShared(path);
  if (m_packFile == nullptr) return 0;
  m_openPack = pack;
  return 1;
}

BOOL CStillCache::Create(DataFileId dataFileId, int stageCount, int atlasWidth, int atlasHeight, int formatKind) {
  if (++m_openCount >= 2) return 1;
  FreeAll();
  // A failed create counts nothing: a later create tries again.
  auto fail = [this]() -> BOOL {
    FreeAll();
    m_openCount = 0;
    return 0;
  };
  m_atlasWidth = NextPowerOfTwo(atlasWidth);
  m_atlasHeight = NextPowerOfTwo(atlasHeight);
  m_dataFileId = dataFileId;
  m_formatKind = formatKind;
  CDX3DDevice* device = GetRenderDevice();
  if (m_atlasWidth <= 0 || m_atlasHeight <= 0 || stageCount <= 0 || stageCount > kMaxStages || device == nullptr)
    return fail();
  if (!LoadIndex() || !OpenPack(0)) return fail();
  // A cell larger than the atlas leaves no cells: nothing could be shown.
  if (m_columns <= 0 || m_rows <= 0) return fail();
  m_format = ChooseFormat(device, formatKind, m_textureSetting);
  m_texelSlot = m_format == D3DFMT_A8R8G8B8 ? 0 : m_format == D3DFMT_A4R4G4B4 ? 1 : 2;
  const int cw = m_atlasWidth / m_columns, ch = m_atlasHeight / m_rows;
  // A cell holds one still at a time and every name of the index needs at
  // most one: past a whole grid of kCellAllowance cells, cells beyond the
  // index's names would never hold a picture of their own. Tiny cells of a
  // tiny index would otherwise make hundreds of thousands of them. The
  // grid is filled in list order up to that count; stages left without a
  // cell are not made.
  const size_t cellLimit = std::max<size_t>(kCellAllowance, m_nameCount);
  for (int i = 0; i < stageCount && m_cells.size() < cellLimit; ++i) {
    SStage stage;
    stage.index = i;
    stage.texture = device->CreateTexture(UINT(m_atlasWidth), UINT(m_atlasHeight), 1, 0, m_format, D3DPOOL_MANAGED);
    if (stage.texture == nullptr) return fail();
    m_stages.push_back(stage);
    for (int r = 0; r < m_rows && m_cells.size() < cellLimit; ++r)
      for (int c = 0; c < m_columns && m_cells.size() < cellLimit; ++c) {
        CCacheReadImage cell;
        cell.serial = int(m_cells.size());
        cell.stage = i;
        cell.rect = RECT{c * cw, r * ch, (c + 1) * cw, (r + 1) * ch};
        m_freeCells.insert(cell.serial);
        m_cells.push_back(cell);
      }
  }
  return 1;
}

BOOL CStillCache::Release() {
  if (m_openCount <= 0) return 0;
  if (--m_openCount > 0) return 0;
  FreeAll();
  return 1;
}

BOOL CStillCache::LoadIndex() {
  std::string path;
  if (!FilePath(0, path)) return 0;
  HANDLE file = OpenShared(path);
  if (file == nullptr) return 0;
  const LONGLONG size = FileSize(file);
  std::vector<BYTE> bytes;
  bool read = size >= 24 && size <= kMaxIndexBytes;
  if (read) {
    bytes.resize(size_t(size));
    read = ReadAt(file, 0, bytes.data(), DWORD(size));
  }
  ::CloseHandle(file);
  if (!read) return 0;

  CByteReader reader(bytes.data(), bytes.size());
  DWORD fixCount = 0, imageCount = 0, cellWidth = 0, cellHeight = 0;
  reader.ReadU32(fixCount);
  reader.ReadU32(m_headerValues[0]);
  reader.ReadU32(cellWidth);
  reader.ReadU32(cellHeight);
  reader.ReadU32(imageCount);
  reader.ReadU32(m_headerValues[1]);
  m_cellWidth = static_cast<int>(cellWidth);
  m_cellHeight = static_cast<int>(cellHeight);
  if (m_cellWidth <= 0 || m_cellHeight <= 0 || m_headerValues[0] == 0 || m_headerValues[1] == 0) return 0;
  // Both tables must lie in the file before anything is sized by them.
  if (fixCount > reader.Remaining() / 20) return 0;
  if (imageCount > (reader.Remaining() - size_t(fixCount) * 20) / 28) return 0;
  m_columns = m_atlasWidth / m_cellWidth;
  m_rows = m_atlasHeight / m_cellHeight;
  for (DWORD i = 0; i < fixCount; ++i) {
    CStillFixItem item;
    for (DWORD* field : {&item.groupKey, &item.imageKey, &item.imageId, &item.width, &item.height})
      reader.ReadU32(*field);
    if (!StillSideFits(item.width) || !StillSideFits(item.height)) return 0;
    std::map<DWORD, CStillFixItem>& group = m_fixItems[item.groupKey];
    if (group.find(item.imageKey) == group.end()) ++m_nameCount;
    group[item.imageKey] = item;
    m_cacheItems[item.groupKey];
  }
  // Cells sized below every still the index lists hold nothing, yet a tiny
  // header could ask for hundreds of thousands of them: an index without a
  // still that fits its cells is refused.
  bool fits = false;
  for (const auto& group : m_fixItems)
    for (const auto& [key, item] : group.second)
      fits = fits || (item.width > 0 && item.height > 0 && item.width <= cellWidth && item.height <= cellHeight);
  if (!fits) return 0;
  for (DWORD i = 0; i < imageCount; ++i) {
    CStillImage image;
    for (DWORD* field :
         {&image.imageId, &image.width, &image.height, &image.pack, &image.offset, &image.size, &image.compressed})
      reader.ReadU32(*field);
    m_images[image.imageId] = image;
  }
  return 1;
}

const CStillFixItem* CStillCache::FindFixItem(DWORD groupKey, DWORD imageKey) const {
  auto group = m_fixItems.find(groupKey);
  if (group == m_fixItems.end()) return nullptr;
  auto item = group->second.find(imageKey);
  return item != group->second.end() ? &item->second : nullptr;
}

const CCacheItem* CStillCache::FindItem(DWORD groupKey, DWORD imageKey) const {
  auto group = m_cacheItems.find(groupKey);
  if (group == m_cacheItems.end()) return nullptr;
  auto item = group->second.find(imageKey);
  return item != group->second.end() ? item->second.get() : nullptr;
}

const CCacheReadImage* CStillCache::GetCell(int serial) const {
  return serial >= 0 && size_t(serial) < m_cells.size() ? &m_cells[size_t(serial)] : nullptr;
}

IDirect3DTexture9* CStillCache::GetStageTexture(int stage) const {
  return stage >= 0 && size_t(stage) < m_stages.size() ? m_stages[size_t(stage)].texture : nullptr;
}

CCacheItem* CStillCache::Acquire(DWORD groupKey, DWORD imageKey) {
  auto group = m_cacheItems.find(groupKey);
  if (group == m_cacheItems.end() || m_cells.empty()) return nullptr;
  CCacheItem* item = nullptr;
  auto found = group->second.find(imageKey);
  if (found != group->second.end()) {
    item = found->second.get();
  } else {
    // An unknown name shows the first still of the index: lowest group key,
    // then lowest image key.
    const CStillFixItem* fix = FindFixItem(groupKey, imageKey);
    if (fix == nullptr) {
      if (m_fixItems.empty() || m_fixItems.begin()->second.empty()) return nullptr;
      fix = &m_fixItems.begin()->second.begin()->second;
    }
    int serial = -1;
    if (fix->imageId != kNoImage) {
      const auto loaded = m_cellOfImage.find(fix->imageId);
      if (loaded != m_cellOfImage.end()) serial = loaded->second;
    }
    if (serial < 0 && !m_freeCells.empty()) {
      // A free cell is one without users. A cell left empty by a failed load
      // still belongs to the handles bound to it: loading another still
      // there would show them that still's picture.
      serial = *m_freeCells.begin();
      LoadStill(m_cells[size_t(serial)], fix->imageId);
    }
    // Every cell in use: the still shares the first cell without a load.
    if (serial < 0) serial = 0;
    auto handle = std::make_unique<CCacheItem>();
    handle->groupKey = groupKey;
    handle->imageKey = imageKey;
    handle->serial = serial;
    item = handle.get();
    group->second[imageKey] = std::move(handle);
  }
  ++item->refCount;
  if (m_cells[size_t(item->serial)].refCount++ == 0) m_freeCells.erase(item->serial);
  return item;
}

void CStillCache::ReleaseImage(DWORD groupKey, DWORD imageKey) {
  auto group = m_cacheItems.find(groupKey);
  if (group == m_cacheItems.end()) return;
  auto found = group->second.find(imageKey);
  if (found == group->second.end()) return;
  CCacheItem* item = found->second.get();
  if (item->refCount > 0) --item->refCount;
  if (item->serial >= 0 && size_t(item->serial) < m_cells.size()) {
    CCacheReadImage& cell = m_cells[size_t(item->serial)];
    if (cell.refCount > 0 && --cell.refCount == 0) m_freeCells.insert(cell.serial);
  }
  if (item->refCount == 0) group->second.erase(found);
}

int CStillCache::GetWidth(DWORD groupKey, DWORD imageKey) const {
  const CStillFixItem* fix = FindFixItem(groupKey, imageKey);
  return fix != nullptr ? static_cast<int>(fix->width) : 0;
}

int CStillCache::GetHeight(DWORD groupKey, DWORD imageKey) const {
  const CStillFixItem* fix = FindFixItem(groupKey, imageKey);
  return fix != nullptr ? static_cast<int>(fix->height) : 0;
}

SIZE CStillCache::GetSize(DWORD groupKey, DWORD imageKey) const {
  const CStillFixItem* fix = FindFixItem(groupKey, imageKey);
  return fix != nullptr ? SIZE{LONG(fix->width), LONG(fix->height)} : SIZE{0, 0};
}

BOOL CStillCache::GetDrawInfo(DWORD groupKey, DWORD imageKey, SStillDrawInfo* info) const {
  const CCacheItem* item = FindItem(groupKey, imageKey);
  if (item == nullptr || info == nullptr) return 0;
  const CCacheReadImage* cell = GetCell(item->serial);
  // A cell whose load failed holds no picture: nothing is drawn.
  if (cell == nullptr || cell->imageId == kNoImage) return 0;
  info->texture = GetStageTexture(cell->stage);
  info->width = cell->width;
  info->height = cell->height;
  std::memcpy(info->uv, cell->uv, sizeof info->uv);
  return info->texture != nullptr;
}

void CStillCache::SetCellCoordinates(CCacheReadImage& cell, int atlasWidth, int atlasHeight) {
  const float w = float(atlasWidth), h = float(atlasHeight);
  cell.picture[0] = cell.picture[1] = 0;
  cell.picture[2] = float(cell.width);
  cell.picture[3] = float(cell.height);
  cell.uv[0] = (float(cell.rect.left) + 0.5f) / w;
  cell.uv[1] = (float(cell.rect.top) + 0.5f) / h;
  cell.uv[2] = (float(cell.rect.left + cell.width) + 0.5f) / w;
  cell.uv[3] = (float(cell.rect.top + cell.height) + 0.5f) / h;
}

BOOL CStillCache::ReadStill(const CStillImage& image, std::vector<BYTE>& picture) {
  if (!OpenPack(image.pack)) return 0;
  const LONGLONG size = FileSize(m_packFile);
  if (size < 0 || LONGLONG(image.offset) + LONGLONG(image.size) > size) return 0;
  std::vector<BYTE> stored(image.size);
  if (!ReadAt(m_packFile, image.offset, stored.data(), image.size)) return 0;
  ++m_packReads;
  if (!image.compressed) {
    picture = std::move(stored);
    return 1;
  }
  BYTE* block = nullptr;
  DWORD blockSize = 0;
  if (DecodeMwcContainer(stored.data(), DWORD(stored.size()), &block, &blockSize, nullptr, 0) != 0) return 0;
  picture.assign(block, block + blockSize);
  FreeMwcBlock(block);
  return 1;
}

BOOL CStillCache::LoadStill(CCacheReadImage& cell, DWORD imageId) {
  IDirect3DTexture9* texture = GetStageTexture(cell.stage);
  const int cellWidth = cell.rect.right - cell.rect.left, cellHeight = cell.rect.bottom - cell.rect.top;
  // Until the load succeeds the cell holds nothing: a failed load must not
  // leave a handle showing the cell's previous picture.
  const auto held = m_cellOfImage.find(cell.imageId);
  if (held != m_cellOfImage.end() && held->second == cell.serial) m_cellOfImage.erase(held);
  cell.imageId = kNoImage;
  cell.width = cell.height = 0;
  std::memset(cell.uv, 0, sizeof cell.uv);
  if (texture == nullptr) return 0;
  const UINT bytesPerPixel = PixelConverterBytes(m_format);
  auto found = m_images.find(imageId);
  if (found == m_images.end()) {
    // No record: a transparent cell of the cell's own size.
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(0, &locked, nullptr, 0)) || locked.pBits == nullptr) return 0;
    for (int y = cell.rect.top; y < cell.rect.bottom; ++y)
      std::memset(static_cast<BYTE*>(locked.pBits) + size_t(y) * locked.Pitch + size_t(cell.rect.left) * bytesPerPixel,
                  0, size_t(cellWidth) * bytesPerPixel);
    texture->UnlockRect(0);
    cell.width = cellWidth;
    cell.height = cellHeight;
  } else {
    const CStillImage& image = found->second;
    // The picture must fit its cell and its bytes must cover it.
    if (image.width == 0 || image.height == 0 || image.width > DWORD(cellWidth) || image.height > DWORD(cellHeight))
      return 0;
    std::vector<BYTE> picture;
    if (!ReadStill(image, picture)) return 0;
    const size_t rowBytes = picture.size() / image.height;
    if (rowBytes < size_t(image.width) * 4) return 0;
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(0, &locked, nullptr, 0)) || locked.pBits == nullptr) return 0;
    for (DWORD y = 0; y < image.height; ++y)
      ConvertPixelRow(D3DFMT_A8R8G8B8, m_format, picture.data() + size_t(y) * rowBytes,
                      static_cast<BYTE*>(locked.pBits) + size_t(cell.rect.top + LONG(y)) * locked.Pitch +
                          size_t(cell.rect.left) * bytesPerPixel,
                      image.width);
    texture->UnlockRect(0);
    cell.width = int(image.width);
    cell.height = int(image.height);
  }
  cell.imageId = imageId;
  if (imageId != kNoImage) m_cellOfImage.emplace(imageId, cell.serial);
  SetCellCoordinates(cell, m_atlasWidth, m_atlasHeight);
  return 1;
}

// The table.

namespace {

struct SStillCacheParameters {
  DataFileId dataFileId;
  int stages, width, height, formatKind;
};

constexpr SStillCacheParameters kStillCacheParameters[kStillCacheCount] = {
    {11, 1, 512, 512, 1},
    {12, 1, 256, 256, 1},
    {10, 12, 256, 256, 0},
};

CStillCache* g_stillCaches[kStillCacheCount] = {nullptr, nullptr, nullptr};
std::string g_stillCacheFolder;
int g_stillCacheSetting = 0;

BOOL CreateSlot(int slot) {
  if (g_stillCaches[slot] == nullptr) {
    g_stillCaches[slot] = new CStillCache;
    g_stillCaches[slot]->SetFolder(g_stillCacheFolder);
    g_stillCaches[slot]->SetTextureSetting(g_stillCacheSetting);
  }
  const SStillCacheParameters& p = kStillCacheParameters[slot];
  return g_stillCaches[slot]->Create(p.dataFileId, p.stages, p.width, p.height, p.formatKind);
}

void DestroySlot(int slot) {
  CStillCache*& cache = g_stillCaches[slot];
  if (cache != nullptr && (cache->Release() || cache->GetOpenCount() == 0)) {
    delete cache;
    cache = nullptr;
  }
}

}  // namespace

CStillCache** GetStillCaches() {
  return g_stillCaches;
}

CStillCache* GetStillCache(int slot) {
  return slot >= 0 && slot < kStillCacheCount ? g_stillCaches[slot] : nullptr;
}

void InitStillCaches() {
  for (int slot = 0; slot < 2; ++slot)
    if (!CreateSlot(slot)) break;
}

BOOL InitSceneCache() {
  return CreateSlot(2);
}

void DestroySceneCache() {
  DestroySlot(2);
}

void DestroyStillCaches() {
  for (int slot = 0; slot < kStillCacheCount; ++slot) DestroySlot(slot);
}

void SetStillCacheFolder(const std::string& folder) {
  g_stillCacheFolder = folder;
}

void SetStillCacheTextureSetting(int setting) {
  g_stillCacheSetting = setting;
}
