// The world cell grid of the LOD terrain ("LGB"): W x H cells, each naming
// the part that holds its terrain (-1: no land), and the patch layout every
// cell shares. Columns wrap east-west; rows outside the grid are empty.
#pragma once

#include <vector>

#include "core/File.h"

inline constexpr DWORD kLODWorldGridMagic = 0x0042474C;  // "LGB\0"
inline constexpr DWORD kLODWorldGridHeaderSize = 32;

class CLODWorldGrid {
 public:
  // Reads the grid from the start of `file`; a wrong magic, a width or
  // height that is not positive, patch counts of 0, patch sizes that are not
  // positive and finite, or a file shorter than W x H ids fails and leaves
  // the grid empty.
  BOOL Read(IFile& file);
  void Clear();
  BOOL IsLoaded() const { return m_width > 0 && m_height > 0; }

  // The part id of grid cell (x, z): x wraps into 0..W-1 by a full modulo,
  // rows outside 0..H-1 (and an empty grid) answer -1.
  int PartId(int x, int z) const;
  // The grid column of any x (full modulo); 0 for an empty grid.
  int WrapColumn(int x) const;

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  DWORD PatchesX() const { return m_patchesX; }
  DWORD PatchesZ() const { return m_patchesZ; }
  // Patch sizes as stored: world units / 100.
  float PatchSizeX100() const { return m_patchSizeX100; }
  float PatchSizeZ100() const { return m_patchSizeZ100; }
  // Cell sizes in world units.
  float CellSizeX() const { return static_cast<float>(m_patchesX) * m_patchSizeX100 * 100.0f; }
  float CellSizeZ() const { return static_cast<float>(m_patchesZ) * m_patchSizeZ100 * 100.0f; }

 private:
  int m_width = 0, m_height = 0;
  DWORD m_patchesX = 0, m_patchesZ = 0;
  float m_patchSizeX100 = 0.0f, m_patchSizeZ100 = 0.0f;
  std::vector<int> m_ids;
};
