#include "land/LODCellWindow.h"

#include <cstdlib>

void CLODCellWindow::Attach(const CLODWorldGrid* grid, ILODCellSource* source) {
  UnloadAll();
  m_grid = grid;
  m_source = source;
  m_originX = m_originZ = 0;
  m_centreX = 0;
  m_centreZ = kLODStartCentreZ;
}

void CLODCellWindow::Unload(int slot) {
  std::unique_ptr<CQSLODMap> cell = std::move(m_slots[slot]);  // the slot is empty before the cell goes
  if (cell && m_source) m_source->UnloadCell(cell.get());
}

void CLODCellWindow::UnloadAll() {
  for (int slot = 0; slot < kLODWindowSize * kLODWindowSize; ++slot) Unload(slot);
  m_cells.clear();
  m_reloadDue = TRUE;
}

CQSLODMap* CLODCellWindow::GetWindowCell(int col, int row) const {
  if (col < 0 || col >= kLODWindowSize || row < 0 || row >= kLODWindowSize) return nullptr;
  return m_slots[row * kLODWindowSize + col].get();
}

void CLODCellWindow::Load(int col, int row) {
  if (!m_grid || !m_source || !m_grid->IsLoaded()) return;
  const int local[2] = {m_centreX + col - 1, m_centreZ + row - 1};
  // Columns wrap around the world; rows outside the grid are open sea.
  const int id = m_grid->PartId(m_originX + local[0], m_originZ + local[1]);
  if (id < 0) return;
  std::unique_ptr<CQSLODMap> cell = m_source->LoadCell(id, local);
  if (!cell) {
    ++m_failures;
    return;
  }
  CQSLODMap* c = cell.get();
  m_slots[row * kLODWindowSize + col] = std::move(cell);
  c->LinkNeighbourCells(GetWindowCell(col - 1, row - 1), GetWindowCell(col, row - 1), GetWindowCell(col + 1, row - 1),
                        GetWindowCell(col - 1, row), GetWindowCell(col + 1, row), GetWindowCell(col - 1, row + 1),
                        GetWindowCell(col, row + 1), GetWindowCell(col + 1, row + 1));
}

void CLODCellWindow::RebuildCells() {
  m_cells.clear();
  for (const auto& slot : m_slots) {
    if (slot) m_cells.push_back(slot.get());
  }
}

void CLODCellWindow::Shift(int dx, int dz) {
  // Slot (c, r) of the new window holds what slot (c + dx, r + dz) held; the
  // cells no slot takes are unloaded first, so that no slot is left
  // pointing at a cell that is gone whatever the loads do afterwards.
  std::array<std::unique_ptr<CQSLODMap>, kLODWindowSize * kLODWindowSize> old;
  old.swap(m_slots);
  for (int r = 0; r < kLODWindowSize; ++r) {
    for (int c = 0; c < kLODWindowSize; ++c) {
      const int oc = c + dx, orow = r + dz;
      if (oc >= 0 && oc < kLODWindowSize && orow >= 0 && orow < kLODWindowSize) {
        m_slots[r * kLODWindowSize + c] = std::move(old[orow * kLODWindowSize + oc]);
      }
    }
  }
  for (auto& cell : old) {
    if (cell && m_source) m_source->UnloadCell(cell.get());
    cell.reset();
  }
  // The slots left open are loaded in row-major order; a failure leaves
  // only its own slot empty.
  for (int r = 0; r < kLODWindowSize; ++r) {
    for (int c = 0; c < kLODWindowSize; ++c) {
      if (!m_slots[r * kLODWindowSize + c]) Load(c, r);
    }
  }
}

BOOL CLODCellWindow::Update(const int cell[2]) {
  if (!m_grid || !m_source || !m_grid->IsLoaded()) return FALSE;
  const int dx = cell[0] - m_centreX, dz = cell[1] - m_centreZ;
  if (dx == 0 && dz == 0 && !m_reloadDue) return FALSE;
  m_failures = 0;
  m_centreX = cell[0];
  m_centreZ = cell[1];
  if (m_reloadDue || std::abs(dx) > 1 || std::abs(dz) > 1) {
    UnloadAll();
    m_reloadDue = FALSE;
    Shift(0, 0);
  } else {
    Shift(dx, dz);
  }
  RebuildCells();
  return TRUE;
}

BOOL CLODCellWindow::SetOrigin(int ox, int oz, float* moveX, float* moveZ, BOOL* movedCells) {
  if (moveX) *moveX = 0.0f;
  if (moveZ) *moveZ = 0.0f;
  if (movedCells) *movedCells = FALSE;
  if (ox == m_originX && oz == m_originZ) return FALSE;
  const int dx = ox - m_originX, dz = oz - m_originZ;
  m_originX = ox;
  m_originZ = oz;
  m_centreX -= dx;
  m_centreZ -= dz;
  const float sizeX = m_grid ? m_grid->CellSizeX() : 0.0f, sizeZ = m_grid ? m_grid->CellSizeZ() : 0.0f;
  const float mx = -static_cast<float>(dx) * sizeX, mz = -static_cast<float>(dz) * sizeZ;
  BOOL moved = FALSE;
  for (auto& slot : m_slots) {
    if (!slot) continue;
    slot->Move(mx, mz);
    moved = TRUE;
  }
  if (moveX) *moveX = mx;
  if (moveZ) *moveZ = mz;
  if (movedCells) *movedCells = moved;
  // A window not filled yet stays due for its full load: the moved centre
  // may now equal the camera's cell, which must not mean "nothing to do".
  return TRUE;
}
