// The 3 x 3 window of loaded terrain cells around the camera's cell, over the
// world cell grid, with a floating origin: world coordinates 0 start at the
// origin cell, and the window's centre is counted from it. When the camera
// moves one cell (also diagonally) the cells that stay keep their slots and
// only the new row or column is loaded; any larger move, and the first
// update after the window was reset (whatever the origin was set to in
// between), loads all nine.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "land/LODMap.h"
#include "land/LODWorldGrid.h"

// Makes and gives back the window's cells (the terrain: its part index,
// cell loader and vertex pool).
class ILODCellSource {
 public:
  virtual ~ILODCellSource() = default;
  // The cell of part `partId` loaded at local cell `local` (relative to the
  // origin), or null when it cannot be loaded.
  virtual std::unique_ptr<CQSLODMap> LoadCell(int partId, const int local[2]) = 0;
  // A cell leaves the window: its patch vertices go back to the pool. It is
  // destroyed afterwards.
  virtual void UnloadCell(CQSLODMap* cell) = 0;
};

inline constexpr int kLODWindowSize = 3;
inline constexpr int kLODStartCentreZ = -50;  // no camera is ever there

class CLODCellWindow {
 public:
  CLODCellWindow() = default;
  ~CLODCellWindow() { UnloadAll(); }
  CLODCellWindow(const CLODCellWindow&) = delete;
  CLODCellWindow& operator=(const CLODCellWindow&) = delete;

  // Binds the grid and the cell source (both borrowed); unloads everything,
  // origin (0, 0), centre (0, -50), a full load due.
  void Attach(const CLODWorldGrid* grid, ILODCellSource* source);
  // Unloads every cell (each slot cleared as it goes) and makes the next
  // update load the whole window.
  void UnloadAll();

  // Follows the camera's cell (relative to the origin). Answers whether the
  // window changed; a cell that fails to load leaves only its slot empty.
  BOOL Update(const int cell[2]);
  // Moves the origin to grid cell (ox, oz); the loaded cells keep their
  // world cells and are moved by whole cells. Answers whether the origin
  // changed; `moveX` and `moveZ` get the distance the loaded geometry moved
  // (the caller moves its vertex pool by it when `movedCells`).
  BOOL SetOrigin(int ox, int oz, float* moveX, float* moveZ, BOOL* movedCells);

  // The cell in slot (col, row), row 0 at the lowest z; null outside 0..2
  // or when empty.
  CQSLODMap* GetWindowCell(int col, int row) const;
  // The loaded cells in slot order.
  const std::vector<CLODMap*>& Cells() const { return m_cells; }
  int OriginX() const { return m_originX; }
  int OriginZ() const { return m_originZ; }
  int CentreX() const { return m_centreX; }
  int CentreZ() const { return m_centreZ; }
  BOOL IsReloadDue() const { return m_reloadDue; }
  // How many loads failed in the last update.
  int LastFailures() const { return m_failures; }

 private:
  void Shift(int dx, int dz);
  void Unload(int slot);
  void Load(int col, int row);
  void RebuildCells();

  const CLODWorldGrid* m_grid = nullptr;
  ILODCellSource* m_source = nullptr;
  std::array<std::unique_ptr<CQSLODMap>, kLODWindowSize * kLODWindowSize> m_slots;
  std::vector<CLODMap*> m_cells;
  int m_originX = 0, m_originZ = 0;
  int m_centreX = 0, m_centreZ = kLODStartCentreZ;
  BOOL m_reloadDue = TRUE;
  int m_failures = 0;
};
