// CGroundCollision: the terrain of a land field as a regular height grid from
// world (0, 0), two triangles per cell. Vertex (c, r) is the point
// (c cellSizeX, heights[c + r (columns + 1)], r cellSizeZ). Bit 0 of a cell's
// flags chooses its diagonal: set, the cell is split from (c, r) to
// (c + 1, r + 1); clear, from (c + 1, r) to (c, r + 1). Bit 1 is a ground flag
// reported by the ground information query.
#pragma once

#include <vector>

#include "land/CollisionNode.h"

class CGroundCollision {
 public:
  CGroundCollision() = default;
  virtual ~CGroundCollision();

  // Replaces the grid: at least one cell each way, positive finite cell
  // sizes, (columns + 1) (rows + 1) heights and columns x rows flags. FALSE
  // (grid left empty) otherwise.
  BOOL SetGrid(DWORD columns, DWORD rows, float cellSizeX, float cellSizeZ, std::vector<float> heights,
               std::vector<BYTE> cellFlags);
  void ClearGrid();
  BOOL HasGrid() const { return m_columns != 0; }

  // The height of the grid at (x, z); points outside take the nearest edge
  // cell's plane (clamped 0.01 inside the far edges). normalOut, when given,
  // receives the unit normal of the triangle (w = 0). An empty grid answers 0
  // with the up normal.
  float GetHeight(float x, float z, D3DXVECTOR4* normalOut = nullptr) const;
  // The segment ray[0] -> ray[1] against the grid, walking the cells along
  // it: 1 with the hit (kind 0) in hit, else 0.
  BOOL RayCast(const D3DXVECTOR4 ray[2], SGroundHit& hit) const;

  DWORD GetColumns() const { return m_columns; }
  DWORD GetRows() const { return m_rows; }
  float GetCellSizeX() const { return m_cellSizeX; }
  float GetCellSizeZ() const { return m_cellSizeZ; }
  const std::vector<float>& GetHeights() const { return m_heights; }
  const std::vector<BYTE>& GetCellFlags() const { return m_cellFlags; }
  // The cell holding (x, z) (truncating x / cellSizeX and z / cellSizeZ):
  // false when it lies outside the grid.
  bool CellAt(float x, float z, int& c, int& r) const;
  // The three corners of the triangle of cell (c, r) that holds the cell
  // fractions (fx, fz), in the order its normal is taken.
  void GetCellTriangle(int c, int r, float fx, float fz, D3DXVECTOR4 out[3]) const;

 protected:
  D3DXVECTOR4 Vertex(int c, int r) const;
  // The cell's two triangles in test order.
  void GetCellTriangles(int c, int r, D3DXVECTOR4 first[3], D3DXVECTOR4 second[3]) const;

  DWORD m_columns = 0;
  DWORD m_rows = 0;
  float m_cellSizeX = 0.0f;
  float m_cellSizeZ = 0.0f;
  std::vector<float> m_heights;
  std::vector<BYTE> m_cellFlags;
};
