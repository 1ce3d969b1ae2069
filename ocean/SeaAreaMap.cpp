#include "ocean/SeaAreaMap.h"

#include <cmath>
#include <cstdint>

#include "core/ByteReader.h"
#include "core/DataFiles.h"
#include "core/WinFile.h"

namespace {

bool ReadU32(CWinFile& file, DWORD& value) {
  BYTE bytes[4];
  if (file.Read(bytes, 4) != 4) return false;
  value = LoadLeU32(bytes);
  return true;
}

// Truncation toward zero of an area-unit coordinate, for values known to lie
// in [0, 2^31).
int Truncate(double v) {
  return static_cast<int>(v);
}

}  // namespace

BOOL CSeaAreaMap::Load(int fieldId) {
  Release();
  std::string path;
  if (!GetDataFilePath(kDataFileSeaAreas, path)) return FALSE;
  return LoadFromPath(path, fieldId);
}

BOOL CSeaAreaMap::LoadFromPath(const std::string& path, int fieldId) {
  Release();
  CWinFile file;
  m_fault = "the file could not be opened";
  if (!file.Open(path.c_str())) return FALSE;
  const unsigned long long length = file.GetLength();

  DWORD count = 0;
  m_fault = "the file is too short for its count of areas";
  if (!ReadU32(file, count)) return FALSE;
  // The id list and the entry table must both lie inside the file before
  // anything is searched or allocated.
  const unsigned long long tableEnd = 4ull + 12ull * count;
  m_fault = "the file is shorter than its table of areas";
  if (tableEnd > length) return FALSE;

  DWORD index = 0;
  bool found = false;
  for (; index < count; ++index) {
    DWORD id = 0;
    if (!ReadU32(file, id)) return FALSE;
    if (static_cast<int>(id) == fieldId) {
      found = true;
      break;
    }
  }
  m_fault = "the file holds no area for the field";
  if (!found) return FALSE;

  DWORD offset = 0, size = 0;
  m_fault = "the file is shorter than its table of areas";
  if (!file.Seek(static_cast<DWORD>(4ull + 4ull * count + 8ull * index))) return FALSE;
  if (!ReadU32(file, offset) || !ReadU32(file, size)) return FALSE;
  m_fault = "the field's area block runs past the end of the file";
  if (static_cast<unsigned long long>(offset) + size > length) return FALSE;
  m_fault = "the field's area block is shorter than its header";
  if (size < kBlockHeaderSize) return FALSE;

  std::vector<BYTE> block(size);
  m_fault = "the field's area block could not be read";
  if (!file.Seek(offset)) return FALSE;
  if (file.Read(block.data(), size) != size) return FALSE;
  file.Close();

  const int baseX = static_cast<int>(LoadLeU32(&block[0]));
  const int baseZ = static_cast<int>(LoadLeU32(&block[4]));
  m_fault = "the base cell lies more than 2^30 cells from column 0 or row 0";
  if (baseX < -kMaxBaseCell || baseX > kMaxBaseCell || baseZ < -kMaxBaseCell || baseZ > kMaxBaseCell) return FALSE;
  const int columns = static_cast<int>(LoadLeU32(&block[16]));
  const int rows = static_cast<int>(LoadLeU32(&block[20]));
  // The grid's extent in area units must fit an int: the queries truncate
  // positions inside it to ints.
  constexpr int kMaxGridSide = INT32_MAX / kCellSize;
  m_fault = "the grid's size is out of range";
  if (columns <= 0 || rows <= 0 || columns > kMaxGridSide || rows > kMaxGridSide) return FALSE;
  const unsigned long long cellBytes =
      static_cast<unsigned long long>(columns) * static_cast<unsigned long long>(rows) * kCellRecordSize;
  m_fault = "the area block is too short for its grid's cell records";
  if (kBlockHeaderSize + cellBytes > size) return FALSE;

  m_block = std::move(block);
  m_columns = columns;
  m_rows = rows;
  m_fault = nullptr;
  return TRUE;
}

void CSeaAreaMap::Release() {
  m_fault = nullptr;
  m_block.clear();
  m_block.shrink_to_fit();
  m_columns = 0;
  m_rows = 0;
}

int CSeaAreaMap::ReadInt(std::size_t offset) const {
  return static_cast<int>(LoadLeU32(&m_block[offset]));
}

void CSeaAreaMap::GetBaseCell(int* x, int* z) const {
  *x = IsLoaded() ? ReadInt(0) : 0;
  *z = IsLoaded() ? ReadInt(4) : 0;
}

D3DXVECTOR4 CSeaAreaMap::GetAreaOrigin() const {
  if (!IsLoaded()) return D3DXVECTOR4(0.0f, 0.0f, 0.0f, 1.0f);
  return D3DXVECTOR4(LoadLeF32(&m_block[8]) * 100.0f, 0.0f, LoadLeF32(&m_block[12]) * 100.0f, 1.0f);
}

void CSeaAreaMap::WorldToCell(const D3DXVECTOR4& position, int* cx, int* cz) {
  // Positions far outside any field would overflow an int in area units;
  // they are clamped so that the division stays defined (their cells are far
  // outside every grid either way).
  auto cell = [](float v) {
    double area = std::trunc(static_cast<double>(v) * 0.01);
    if (!(area > -2147483648.0)) area = -2147483648.0;  // also NaN
    if (area > 2147483647.0) area = 2147483647.0;
    return static_cast<int>(area) / kCellSize;
  };
  *cx = cell(position.x);
  *cz = cell(position.z);
}

void CSeaAreaMap::WorldToGlobalCell(const D3DXVECTOR4& position, int* gx, int* gz) const {
  int cx, cz, bx, bz;
  WorldToCell(position, &cx, &cz);
  GetBaseCell(&bx, &bz);
  // Floored modulo: every column, however far west, lands in 0..63.
  const long long x = static_cast<long long>(cx) + bx;
  long long wrapped = x % kGlobalColumns;
  if (wrapped < 0) wrapped += kGlobalColumns;
  *gx = static_cast<int>(wrapped);
  *gz = static_cast<int>(static_cast<long long>(cz) + bz);
}

BOOL CSeaAreaMap::IsClosed(double x, double z) const {
  if (!IsLoaded()) return TRUE;
  if (!(x >= 0.0) || !(z >= 0.0)) return TRUE;  // negative or NaN
  if (x >= static_cast<double>(m_columns) * kCellSize || z >= static_cast<double>(m_rows) * kCellSize) return TRUE;
  const int ix = Truncate(x), iz = Truncate(z);
  const int column = ix / kCellSize, row = iz / kCellSize;
  const std::size_t record =
      kBlockHeaderSize +
      (static_cast<std::size_t>(row) * static_cast<std::size_t>(m_columns) + column) * kCellRecordSize;
  if (ReadInt(record) < 0) return TRUE;
  // The attribute reference is a byte offset into this block; one that
  // leaves no room for the kind and the bit map counts as none.
  const DWORD reference = static_cast<DWORD>(ReadInt(record + 16));
  if (reference == 0 || static_cast<unsigned long long>(reference) + kAttributeSize > m_block.size()) return TRUE;
  const int kind = ReadInt(reference);
  if (kind == 1) return TRUE;
  if (kind == 2) return FALSE;
  const int sx = (ix % kCellSize) / kSubCellSize, sz = (iz % kCellSize) / kSubCellSize;
  const BYTE bits = m_block[reference + 4 + static_cast<std::size_t>(sz) * 8 + static_cast<std::size_t>(sx / 8)];
  return (bits >> (sx % 8)) & 1 ? TRUE : FALSE;
}

BOOL CSeaAreaMap::IsInside(const D3DXVECTOR4& position) const {
  return IsClosed(static_cast<double>(position.x) * 0.01, static_cast<double>(position.z) * 0.01) ? FALSE : TRUE;
}
