/*
 * Reads the world cell grid: a header with the magic, width, height, patch counts and patch sizes,
 * then width × height little-endian part ids stored row by row. PartId wraps columns around the
 * width; rows outside the grid give -1.
 */
#include "land/LODWorldGrid.h"

#include <cmath>

#include "core/ByteReader.h"

void CLODWorldGrid::Clear() {
  m_width = m_height = 0;
  m_patchesX = m_patchesZ = 0;
  m_patchSizeX100 = m_patchSizeZ100 = 0.0f;
  m_ids.clear();
}

BOOL CLODWorldGrid::Read(IFile& file) {
  // Clearing first means any failure leaves an unloaded grid.
  Clear();
  BYTE header[kLODWorldGridHeaderSize];
  if (!file.SeekToBegin() || !ReadExactly(file, header, sizeof header)) return FALSE;
  if (LoadLeU32(header) != kLODWorldGridMagic) return FALSE;
  const int width = static_cast<int>(LoadLeU32(header + 8));
  const int height = static_cast<int>(LoadLeU32(header + 12));
  const DWORD patchesX = LoadLeU32(header + 16), patchesZ = LoadLeU32(header + 20);
  const float sizeX = LoadLeF32(header + 24), sizeZ = LoadLeF32(header + 28);
  if (width <= 0 || height <= 0 || patchesX == 0 || patchesZ == 0) return FALSE;
  if (!std::isfinite(sizeX) || !std::isfinite(sizeZ) || sizeX <= 0.0f || sizeZ <= 0.0f) return FALSE;
  // The ids must be in the file: bounds the allocation by the file's size.
  const unsigned long long count = static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height);
  const DWORD length = file.GetLength();
  // Example: width 4 and height 3 need 12 ids, so the file must hold 48 bytes after the header.
  if (length < kLODWorldGridHeaderSize || count > (length - kLODWorldGridHeaderSize) / 4) return FALSE;
  std::vector<BYTE> bytes(static_cast<size_t>(count) * 4);
  if (!ReadExactly(file, bytes.data(), static_cast<DWORD>(bytes.size()))) return FALSE;
  m_ids.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < m_ids.size(); ++i) m_ids[i] = static_cast<int>(LoadLeU32(bytes.data() + 4 * i));
  // Members are set only after every read has succeeded.
  m_width = width;
  m_height = height;
  m_patchesX = patchesX;
  m_patchesZ = patchesZ;
  m_patchSizeX100 = sizeX;
  m_patchSizeZ100 = sizeZ;
  return TRUE;
}

int CLODWorldGrid::WrapColumn(int x) const {
  if (m_width <= 0) return 0;
  // With width 10, x -1 gives remainder -1, which wraps to column 9.
  const int r = x % m_width;
  return r < 0 ? r + m_width : r;
}

int CLODWorldGrid::PartId(int x, int z) const {
  if (!IsLoaded() || z < 0 || z >= m_height) return -1;
  return m_ids[static_cast<size_t>(z) * static_cast<size_t>(m_width) + static_cast<size_t>(WrapColumn(x))];
}
