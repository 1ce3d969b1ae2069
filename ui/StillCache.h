// CStillCache: pictures of the UI that are too many to keep loaded (button
// faces, panels, the start screens' pictures) stored as stills in pack files
// and loaded on demand into cells of a few atlas textures. A still is named
// by (group key, image key); several names may share one image id, and a
// cell that holds an image id serves every name of it. A cell keeps its
// picture after its last user is gone, until another still needs the cell.
//
// A family of files belongs to one data file: number 0 is the index, number
// p + 1 is pack p. Every size, count and offset of the index and the packs
// is checked before use; a still that does not fit its cell is not loaded.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/DataFiles.h"
#include "platform/d3d9/D3D9.h"

class CDX3DDevice;

// One name of a still and its size on screen.
struct CStillFixItem {
  DWORD groupKey = 0, imageKey = 0, imageId = 0, width = 0, height = 0;
};

// Where a still's bytes lie.
struct CStillImage {
  DWORD imageId = 0, width = 0, height = 0, pack = 0, offset = 0, size = 0, compressed = 0;
};

// One cell of an atlas.
struct CCacheReadImage {
  int serial = 0;
  int stage = 0;
  RECT rect{0, 0, 0, 0};
  DWORD imageId = 0xFFFFFFFF;  // none
  int refCount = 0;
  int offsets[2] = {0, 0};
  int width = 0, height = 0;
  float picture[4] = {0, 0, 0, 0};
  float uv[4] = {0, 0, 0, 0};  // left u, top v, right u, bottom v
};

// A handle on one (group key, image key).
struct CCacheItem {
  DWORD groupKey = 0, imageKey = 0;
  int refCount = 0;
  int serial = 0;
};

// What a draw of a still needs.
struct SStillDrawInfo {
  IDirect3DTexture9* texture = nullptr;
  int width = 0, height = 0;
  float uv[4] = {0, 0, 0, 0};
};

class CStillCache {
 public:
  static constexpr DWORD kNoImage = 0xFFFFFFFF;
  // Cells a cache always makes when its grid has them; past this count it
  // makes no more cells than its index has names.
  static constexpr size_t kCellAllowance = 1024;

  struct SStage {
    int index = 0;
    IDirect3DTexture9* texture = nullptr;
  };

  CStillCache() = default;
  ~CStillCache();
  CStillCache(const CStillCache&) = delete;
  CStillCache& operator=(const CStillCache&) = delete;

  // Counts one create; the first reads the index, opens pack 0 and makes
  // the stages and their cells on the program's render device: the grid's
  // cells stage by stage, row by row, at most kCellAllowance or the index's
  // number of names, whichever is larger. 0 when the index or pack 0
  // cannot be read, or when no cell fits the atlas.
  BOOL Create(DataFileId dataFileId, int stageCount, int atlasWidth, int atlasHeight, int formatKind);
  // Undoes one create; at zero everything is freed and the pack closed.
  // 1 when it reached zero.
  BOOL Release();

  // The handle of (group, image) with one more reference; null when the
  // group is not in the index.
  CCacheItem* Acquire(DWORD groupKey, DWORD imageKey);
  void ReleaseImage(DWORD groupKey, DWORD imageKey);

  int GetWidth(DWORD groupKey, DWORD imageKey) const;
  int GetHeight(DWORD groupKey, DWORD imageKey) const;
  SIZE GetSize(DWORD groupKey, DWORD imageKey) const;
  // 0 when the still is not acquired or its cell holds no picture.
  BOOL GetDrawInfo(DWORD groupKey, DWORD imageKey, SStillDrawInfo* info) const;

  // The folder the data files are found under (the program folder unless
  // set; tests point it elsewhere).
  void SetFolder(std::string folder) { m_folder = std::move(folder); }
  // The 2D texture setting (0 high, 1 normal, 2 low) the format choice of
  // kind 1 follows.
  void SetTextureSetting(int setting) { m_textureSetting = setting; }

  int GetOpenCount() const { return m_openCount; }
  D3DFORMAT GetFormat() const { return m_format; }
  int GetAtlasWidth() const { return m_atlasWidth; }
  int GetAtlasHeight() const { return m_atlasHeight; }
  int GetColumns() const { return m_columns; }
  int GetRows() const { return m_rows; }
  const std::vector<CCacheReadImage>& GetCells() const { return m_cells; }
  const CCacheReadImage* GetCell(int serial) const;
  IDirect3DTexture9* GetStageTexture(int stage) const;
  // Stills read from the packs so far.
  int GetPackReads() const { return m_packReads; }

 private:
  void FreeAll();
  BOOL LoadIndex();
  BOOL OpenPack(DWORD pack);
  void ClosePack();
  BOOL FilePath(DWORD number, std::string& path) const;
  const CStillFixItem* FindFixItem(DWORD groupKey, DWORD imageKey) const;
  const CCacheItem* FindItem(DWORD groupKey, DWORD imageKey) const;
  BOOL LoadStill(CCacheReadImage& cell, DWORD imageId);
  BOOL ReadStill(const CStillImage& image, std::vector<BYTE>& picture);
  static void SetCellCoordinates(CCacheReadImage& cell, int atlasWidth, int atlasHeight);

  int m_formatKind = 0;
  int m_texelSlot = 0;
  D3DFORMAT m_format = D3DFMT_A8R8G8B8;
  DataFileId m_dataFileId = 0;
  DWORD m_headerValues[2] = {0, 0};
  long long m_openPack = -1;
  int m_openCount = 0;
  int m_atlasWidth = 0, m_atlasHeight = 0;
  int m_cellWidth = 0, m_cellHeight = 0;
  int m_columns = 0, m_rows = 0;
  // Distinct (group key, image key) names of the index.
  size_t m_nameCount = 0;
  HANDLE m_packFile = nullptr;
  std::vector<SStage> m_stages;
  std::map<DWORD, std::map<DWORD, CStillFixItem>> m_fixItems;
  std::map<DWORD, CStillImage> m_images;
  std::map<DWORD, std::map<DWORD, std::unique_ptr<CCacheItem>>> m_cacheItems;
  std::vector<CCacheReadImage> m_cells;
  // The cell holding each loaded still, and the cells without users (lowest
  // first): a lookup costs the log of the cells, not a scan of them.
  std::map<DWORD, int> m_cellOfImage;
  std::set<int> m_freeCells;

  std::string m_folder;
  int m_textureSetting = 0;
  int m_packReads = 0;
};

// The process-wide table of three caches (null until created): 0 the UI
// cache (data file 11), 1 the small UI cache (12), 2 the scene cache (10).
constexpr int kStillCacheCount = 3;
CStillCache** GetStillCaches();
// The cache of a slot, null outside 0..2 or when not created.
CStillCache* GetStillCache(int slot);

// Creates slots 0 and 1, stopping at the first failure.
void InitStillCaches();
// Creates slot 2 when empty and runs its create.
BOOL InitSceneCache();
// Releases slot 2, deleted when its open count reaches 0.
void DestroySceneCache();
// The same for all three slots.
void DestroyStillCaches();
// The folder and the 2D texture setting the caches of the table are created
// with (the program folder and 0 unless set).
void SetStillCacheFolder(const std::string& folder);
void SetStillCacheTextureSetting(int setting);
