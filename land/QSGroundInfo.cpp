/*
 * Loads a land field's ground grid and answers per-point ground queries. CQSGroundInfo::Load reads
 * a 16-byte grid header (columns, rows and two float cell sizes), then a body of (columns + 1) x
 * (rows + 1) little-endian float heights followed by one flag byte per cell, and passes them to
 * SetGrid. The subclasses then read their blend and attribute byte maps, and clear everything when
 * any read fails. CLandGroundInfo weights per-vertex blend bytes over the cell triangle that holds
 * the point. CBuildingGroundInfo looks up one byte per 20-unit block in both maps.
 */
#include "land/QSGroundInfo.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/ByteReader.h"

namespace {

// (int)value when it fits an int; false otherwise (and for NaN).
bool TruncateToInt(float value, int& out) {
  // 2147483520 is the largest float below 2^31, so any value inside converts without overflow. The
  // negated test also rejects NaN, because every comparison with NaN is false.
  if (!(value > -2147483520.0f && value < 2147483520.0f)) return false;
  out = static_cast<int>(value);
  return true;
}

}  // namespace

CQSGroundInfo::~CQSGroundInfo() {
  m_attributeBytes.clear();
  m_blendBytes.clear();
}

void CQSGroundInfo::ClearAll() {
  ClearGrid();
  m_blendBytes.clear();
  m_attributeBytes.clear();
  m_blendStride = 0;
  m_attributeStride = 0;
}

bool CQSGroundInfo::ReadBlock(IFile& file, std::int64_t offset, std::uint64_t size, std::vector<BYTE>& out) {
  out.clear();
  // The offset is checked first so that length minus offset cannot wrap. Size is compared with the
  // bytes left rather than offset + size, which could overflow: with length 100 and offset 90, a
  // size of 11 fails.
  if (offset < 0 || offset > std::int64_t{file.GetLength()} ||
      size > file.GetLength() - static_cast<DWORD>(offset))
    return false;
  if (!file.Seek(static_cast<DWORD>(offset))) return false;
  out.resize(static_cast<std::size_t>(size));
  if (!ReadExactly(file, out.data(), static_cast<DWORD>(size))) {
    // A short read leaves out empty, as every other failure does.
    out.clear();
    return false;
  }
  return true;
}

bool CQSGroundInfo::BlockCount(float cellSize, DWORD count, int block, int& out) {
  // For example, cell size 50 and count 20 give extent 1000; with block 400 that is 2 whole
  // blocks, the remainder truncated. A negative or out-of-range extent fails.
  const float extent = cellSize * static_cast<float>(count);
  int whole;
  if (!TruncateToInt(extent, whole) || whole < 0) return false;
  out = whole / block;
  return true;
}

BOOL CQSGroundInfo::Load(const SLandFieldHeader& header, IFile& file) {
  // Starting empty means any early FALSE below leaves no maps and zero strides.
  ClearAll();
  std::vector<BYTE> head;
  if (!ReadBlock(file, header.groundGridOffset, kGroundGridHeaderSize, head)) return FALSE;
  CByteReader r(head.data(), head.size());
  DWORD columns = 0, rows = 0, bitsX = 0, bitsZ = 0;
  if (!r.ReadU32(columns) || !r.ReadU32(rows) || !r.ReadU32(bitsX) || !r.ReadU32(bitsZ)) return FALSE;
  float cellSizeX, cellSizeZ;
  std::memcpy(&cellSizeX, &bitsX, 4);
  std::memcpy(&cellSizeZ, &bitsZ, 4);
  // The negated comparisons refuse zero, negative and NaN cell sizes alike.
  if (columns == 0 || rows == 0 || !(cellSizeX > 0.0f) || !(cellSizeZ > 0.0f)) return FALSE;
  // Sizes are taken in 64 bits so DWORD counts cannot overflow. For example, 2 columns and 3 rows
  // give 12 vertices and 6 cells, so the body is 12 x 4 + 6 = 54 bytes.
  const std::uint64_t vertices = (std::uint64_t{columns} + 1) * (std::uint64_t{rows} + 1);
  const std::uint64_t cells = std::uint64_t{columns} * rows;
  const std::uint64_t bodySize = vertices * 4 + cells;
  std::vector<BYTE> body;
  // The body follows the grid header; the offset is the file's int, so
  // the sum is taken in 64 bits.
  if (!ReadBlock(file, std::int64_t{header.groundGridOffset} + kGroundGridHeaderSize, bodySize, body))
    return FALSE;
  std::vector<float> heights(static_cast<std::size_t>(vertices));
  for (std::size_t i = 0; i < heights.size(); ++i) {
    const BYTE* p = body.data() + 4 * i;
    // The bytes are assembled little-endian whatever the host's byte order, then reinterpreted as
    // a float.
    const DWORD bits = static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
                       (static_cast<DWORD>(p[3]) << 24);
    std::memcpy(&heights[i], &bits, 4);
    // A single infinite or NaN height fails the whole load.
    if (!std::isfinite(heights[i])) return FALSE;
  }
  // The body's last `cells` bytes are the cell flags, indexed column + row x columns.
  std::vector<BYTE> flags(body.begin() + static_cast<std::ptrdiff_t>(vertices * 4), body.end());
  if (!SetGrid(columns, rows, cellSizeX, cellSizeZ, std::move(heights), std::move(flags))) return FALSE;
  return TRUE;
}

BOOL CQSGroundInfo::GetGroundInfo(float x, float z, SGroundInfo& out) const {
  out.height = GetHeight(x, z, &out.normal);
  out.attribute = GetAttribute(x, z);
  out.blend = GetBlend(x, z);
  int c, r;
  // A point outside the grid has ground flag 0.
  out.groundFlag =
      CellAt(x, z, c, r)
          ? (m_cellFlags[static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * m_columns] & kCellGroundFlag)
          : 0;
  return TRUE;
}

// ---- outdoor fields --------------------------------------------------------

BOOL CLandGroundInfo::Load(const SLandFieldHeader& header, IFile& file) {
  if (!CQSGroundInfo::Load(header, file)) return FALSE;
  // An offset of -1 marks an absent blend map. The map has one byte per grid vertex, so with 4
  // columns and 2 rows the stride is 5 and the map is 15 bytes.
  if (header.blendOffset != -1) {
    m_blendStride = static_cast<int>(m_columns + 1);
    const std::uint64_t size = (std::uint64_t{m_columns} + 1) * (std::uint64_t{m_rows} + 1);
    if (!ReadBlock(file, header.blendOffset, size, m_blendBytes)) {
      ClearAll();
      return FALSE;
    }
  }
  // The attribute stride is set even when the attribute map is absent.
  int blockRows = 0;
  if (!BlockCount(m_cellSizeX, m_columns, kLandAttributeBlock, m_attributeStride) ||
      !BlockCount(m_cellSizeZ, m_rows, kLandAttributeBlock, blockRows)) {
    ClearAll();
    return FALSE;
  }
  if (header.attributeOffset != -1) {
    const std::uint64_t size = std::uint64_t(m_attributeStride) * std::uint64_t(blockRows);
    if (!ReadBlock(file, header.attributeOffset, size, m_attributeBytes)) {
      ClearAll();
      return FALSE;
    }
  }
  return TRUE;
}

float CLandGroundInfo::GetBlend(float x, float z) const {
  int c, r;
  if (m_blendBytes.empty() || !CellAt(x, z, c, r)) return 1.0f;
  const float fx = x / m_cellSizeX - static_cast<float>(c);
  const float fz = z / m_cellSizeZ - static_cast<float>(r);
  // Without the diagonal bit, the cell is split along the line fx + fz = 1; with it, along fx =
  // fz.
  const bool diagonal =
      (m_cellFlags[static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * m_columns] & kCellDiagonal) != 0;
  // The right-angle corner V of the triangle holding the point, the corners
  // beside it along z and along x, and V's place in the cell.
  int vc, vr, zc, zr, xc, xr;
  if (!diagonal && fx + fz < 1.0f) {
    vc = c, vr = r, zc = c, zr = r + 1, xc = c + 1, xr = r;
  } else if (!diagonal) {
    vc = c + 1, vr = r + 1, zc = c + 1, zr = r, xc = c, xr = r + 1;
  } else if (fx > fz) {
    vc = c + 1, vr = r, zc = c + 1, zr = r + 1, xc = c, xr = r;
  } else {
    vc = c, vr = r + 1, zc = c, zr = r, xc = c + 1, xr = r + 1;
  }
  // a and b are the point's distances from V along x and z. The weights (1 - a)(1 - b), b and a(1
  // - b) sum to 1. For example, no diagonal, fx 0.25 and fz 0.5 give V at (c, r), with weights
  // 0.375, 0.5 and 0.125.
  const float a = std::fabs(fx - static_cast<float>(vc - c));
  const float b = std::fabs(fz - static_cast<float>(vr - r));
  // A corner counts 1 only when its byte exists and is 0, so an index past the map adds nothing.
  auto count = [this](int col, int row) {
    const std::size_t index = static_cast<std::size_t>(col) + static_cast<std::size_t>(row) * m_blendStride;
    return index < m_blendBytes.size() && m_blendBytes[index] == 0 ? 1.0f : 0.0f;
  };
  return (1.0f - a) * (1.0f - b) * count(vc, vr) + b * count(zc, zr) + a * (1.0f - b) * count(xc, xr);
}

int CLandGroundInfo::GetAttribute(float x, float z) const {
  int c, r;
  if (!CellAt(x, z, c, r)) return 0;
  const std::size_t index = static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * m_columns;
  return index < m_attributeBytes.size() ? m_attributeBytes[index] : 0;
}

// ---- interiors -------------------------------------------------------------

BOOL CBuildingGroundInfo::Load(const SLandFieldHeader& header, IFile& file) {
  if (!CQSGroundInfo::Load(header, file)) return FALSE;
  int blockRows = 0;
  // Both interior maps use 20-unit blocks and share one stride and one size. For example, cell
  // size 10 with 30 columns and 10 rows gives stride 15, 5 block rows and 75 bytes.
  if (!BlockCount(m_cellSizeX, m_columns, kBuildingBlock, m_blendStride) ||
      !BlockCount(m_cellSizeZ, m_rows, kBuildingBlock, blockRows)) {
    ClearAll();
    return FALSE;
  }
  m_attributeStride = m_blendStride;
  const std::uint64_t size = std::uint64_t(m_blendStride) * std::uint64_t(blockRows);
  if (header.blendOffset != -1 && !ReadBlock(file, header.blendOffset, size, m_blendBytes)) {
    ClearAll();
    return FALSE;
  }
  if (header.attributeOffset != -1 && !ReadBlock(file, header.attributeOffset, size, m_attributeBytes)) {
    ClearAll();
    return FALSE;
  }
  return TRUE;
}

namespace {
// The 20-unit block of (x, z) in a map of `stride` bytes per row: false when
// it lies outside (a stride of 0 holds nothing).
bool BuildingBlock(float x, float z, int stride, std::size_t size, std::size_t& index) {
  int ix, iz;
  if (stride <= 0 || !TruncateToInt(x, ix) || !TruncateToInt(z, iz)) return false;
  const int bx = ix / kBuildingBlock, bz = iz / kBuildingBlock;
  if (bx < 0 || bz < 0 || bx >= stride) return false;
  // The row count comes from the map's size. With stride 15 and 75 bytes there are 5 rows, and
  // (45, 30) falls in block 2 of row 1, index 17.
  if (static_cast<std::size_t>(bz) >= size / static_cast<std::size_t>(stride)) return false;
  index = static_cast<std::size_t>(bx) + static_cast<std::size_t>(bz) * static_cast<std::size_t>(stride);
  return true;
}
}  // namespace

float CBuildingGroundInfo::GetBlend(float x, float z) const {
  std::size_t index;
  if (!BuildingBlock(x, z, m_blendStride, m_blendBytes.size(), index)) return 0.0f;
  return m_blendBytes[index] != 0 ? 1.0f : 0.0f;
}

int CBuildingGroundInfo::GetAttribute(float x, float z) const {
  std::size_t index;
  // A point outside the attribute blocks, or an absent attribute map, gives attribute 10.
  if (!BuildingBlock(x, z, m_attributeStride, m_attributeBytes.size(), index)) return 10;
  return m_attributeBytes[index];
}
