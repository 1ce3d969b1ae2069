// The sea area map: converts between the current field's local coordinates
// and the global grid of area cells (64 columns around, wrapping east-west;
// rows unbounded), tells where the area lies in the world, and answers
// whether a position lies in the open (navigable) part of the field from the
// field's attribute grid. One block per area is read from data file 5.
//
// Units: scene positions are scene units; area units are scene units x 0.01.
// A cell is 25600 area units (2,560,000 scene units) along x and z and holds
// 64 x 64 sub-cells of 400 area units.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/DataFiles.h"
#include "platform/d3dx9/D3DX9.h"
#include "platform/win32/Win32Types.h"

// The sea-area map's place in the table of data files.
inline constexpr DataFileId kDataFileSeaAreas = 5;

class CSeaAreaMap {
 public:
  static constexpr int kCellSize = 25600;   // area units
  static constexpr int kSubCellSize = 400;  // area units
  static constexpr int kGlobalColumns = 64;
  static constexpr std::size_t kBlockHeaderSize = 24;
  static constexpr std::size_t kCellRecordSize = 20;
  // Kind and the closed-sub-cell bit map of 64 rows of 8 bytes.
  static constexpr std::size_t kAttributeSize = 4 + 512;
  // The largest magnitude of either coordinate of the base cell. The voyage
  // adds the base cell to the cell of a position (at most INT32_MAX /
  // kCellSize, about 84,000 cells, from the origin), subtracts it from the
  // coast's window centre and compares two such global cells: within half an
  // int on either side every one of those sums and differences fits.
  static constexpr int kMaxBaseCell = 1 << 30;

  CSeaAreaMap() = default;
  CSeaAreaMap(const CSeaAreaMap&) = delete;
  CSeaAreaMap& operator=(const CSeaAreaMap&) = delete;

  // Loads the block of field `fieldId` from data file 5 beside the program.
  // 1 on success; 0 when the file cannot be opened or read, is malformed
  // (a base cell coordinate beyond kMaxBaseCell included), or does not hold
  // the id. Any previous block is released first.
  BOOL Load(int fieldId);
  // The same from a file named by its full path.
  BOOL LoadFromPath(const std::string& path, int fieldId);
  void Release();
  BOOL IsLoaded() const { return !m_block.empty(); }
  // Why the last file read was refused (null when it was loaded or nothing
  // was read).
  const char* GetFault() const { return m_fault; }

  // The global column and row of the area's cell (0, 0); (0, 0) unloaded.
  void GetBaseCell(int* x, int* z) const;
  // The area's origin in world scene units: (origin x * 100, 0,
  // origin z * 100, 1); (0, 0, 0, 1) unloaded.
  D3DXVECTOR4 GetAreaOrigin() const;
  // The area cell of a position: (trunc(x * 0.01) / 25600,
  // trunc(z * 0.01) / 25600), divisions truncating toward zero.
  static void WorldToCell(const D3DXVECTOR4& position, int* cx, int* cz);
  // The global cell: the column wraps into 0..63 (floored), the row does not.
  void WorldToGlobalCell(const D3DXVECTOR4& position, int* gx, int* gz) const;
  // 1 when the attribute grid reports the point (x * 0.01, z * 0.01) open.
  BOOL IsInside(const D3DXVECTOR4& position) const;
  // The attribute test in area units: 1 = closed.
  BOOL IsClosed(double x, double z) const;

 private:
  int ReadInt(std::size_t offset) const;

  std::vector<BYTE> m_block;
  int m_columns = 0;
  int m_rows = 0;
  const char* m_fault = nullptr;
};
