// Reads a terrain cell record from its part ("SLAM" header, "LODG" terrain
// block with texture, corner, patch and layer arrays, then the landmark
// block) into a CQSLODMap. Every count is checked against the part's length
// and the cell grid before use; a part that ends early fails the load.
#pragma once

#include "core/File.h"
#include "land/LODMap.h"

// Where a cell's landmark list takes its models and textures from.
class ILODLandmarkSources {
 public:
  virtual ~ILODLandmarkSources() = default;
  virtual CLODModelSet* Models() = 0;
  virtual CLODPartSet* Textures() = 0;
};

inline constexpr DWORD kLODCellMagic = 0x4D414C53;     // "SLAM"
inline constexpr DWORD kLODTerrainMagic = 0x47444F4C;  // "LODG"
inline constexpr DWORD kLODCellHeaderSize = 16;
inline constexpr DWORD kLODTerrainHeaderSize = 20;
inline constexpr DWORD kLODTextureRecordSize = 12;
inline constexpr DWORD kLODCornerRecordSize = 20;
inline constexpr DWORD kLODPatchRecordSize = 8;
inline constexpr DWORD kLODLayerHeaderSize = 6;
inline constexpr DWORD kLODLayerEntrySize = 8;
inline constexpr BYTE kLODDiagonalMain = 2;  // record value: split (c,r)-(c+1,r+1)

class CLODMapLoader {
 public:
  // Patches per cell along x and z, patch sizes in hundredths of a world unit.
  void SetHeader(DWORD patchesX, DWORD patchesZ, float patchSizeX100, float patchSizeZ100,
                 ILODLandmarkSources* landmarks);
  // Loads the cell at local cell position `local` from its part; with the
  // corner-grid flag set the cell's corner grid mesh is built on `device`
  // (null: the corner heights alone).
  BOOL Load(CDX3DDevice* device, CQSLODMap* cell, IFile* part, const int local[2]);
  // Drops the cell's corner height grid and mesh and, with the corner-grid
  // flag set, reads the grid again from the part and builds its mesh.
  BOOL ReloadCornerGrid(CDX3DDevice* device, CQSLODMap* cell, IFile* part);
  // Texture coordinates of the corners (col,row), (col+1,row), (col,row+1),
  // (col+1,row+1) for a 1-based texture number; false when the number has
  // no record, its repeat is 0 or its orientation code is above 7.
  bool ComputePatchUV(int col, int row, BYTE textureNumber, D3DXVECTOR2 out[4]) const;

  BOOL cornerGrid = TRUE;
  DWORD patchesX = 0, patchesZ = 0;
  float patchSizeX = 0.0f, patchSizeZ = 0.0f;

 private:
  struct TextureRecord {
    DWORD slot;
    DWORD id;
    BYTE orientation;
    BYTE repeat;
  };
  BOOL ReadTerrain(CDX3DDevice* device, CQSLODMap* cell, IFile* part, float originX, float originZ);

  ILODLandmarkSources* m_landmarks = nullptr;
  const TextureRecord* m_textures = nullptr;  // during a load
  DWORD m_textureCount = 0;
};
