/*
 * Loads the colour table file into a grid of set indices and a list of colour sets, then moves the
 * global CurrentColorSet toward the set named by the player's cell. CreateFromFile checks the
 * header and sizes, reads the grid and every 152-byte record, and keeps them only once all reads
 * succeed. Start picks the first set, either at once or as a blend from the colours on show.
 * Update snapshots the present colours whenever the cell's set changes, then lerps from that
 * snapshot toward the set as m_blend climbs from 0 to 1.
 */
#include "sky/ColorManager.h"

#include <string>

#include "core/ByteReader.h"
#include "core/WinFile.h"
#include "sky/SkyPack.h"
#include "sky/SkyWorld.h"

SColorSet CurrentColorSet;

namespace {

SScatterTerm EmptyTerm() {
  SScatterTerm t;
  t.r = t.g = t.b = t.a = 0.0f;
  t.heightScale = 0.1f;
  t.strength = 0.0f;
  return t;
}

SScatterSunTerm EmptySun() {
  SScatterSunTerm t;
  t.r = t.g = t.b = t.a = 0.0f;
  t.intensity = 0.0f;
  t.asymmetry = 0.5f;
  t.phaseStrength = 0.0f;
  t.glowStrength = 0.0f;
  return t;
}

float Lerp(float a, float b, float w) {
  return a + (b - a) * w;
}

void LerpTerm(const SScatterTerm& a, const SScatterTerm& b, float w, SScatterTerm& out) {
  out.r = Lerp(a.r, b.r, w);
  out.g = Lerp(a.g, b.g, w);
  out.b = Lerp(a.b, b.b, w);
  out.a = Lerp(a.a, b.a, w);
  out.heightScale = Lerp(a.heightScale, b.heightScale, w);
  out.strength = Lerp(a.strength, b.strength, w);
}

void LerpSun(const SScatterSunTerm& a, const SScatterSunTerm& b, float w, SScatterSunTerm& out) {
  out.r = Lerp(a.r, b.r, w);
  out.g = Lerp(a.g, b.g, w);
  out.b = Lerp(a.b, b.b, w);
  out.a = Lerp(a.a, b.a, w);
  out.intensity = Lerp(a.intensity, b.intensity, w);
  out.asymmetry = Lerp(a.asymmetry, b.asymmetry, w);
  out.phaseStrength = Lerp(a.phaseStrength, b.phaseStrength, w);
  out.glowStrength = Lerp(a.glowStrength, b.glowStrength, w);
}

// The record stores count consecutive RGBA byte quadruples. Each byte is scaled to 0..1, so 255
// gives 1.0 and 128 about 0.502.
void ReadColors(const BYTE* p, int count, float (*out)[4]) {
  for (int i = 0; i < count; ++i)
    for (int c = 0; c < 4; ++c) out[i][c] = p[4 * i + c] / 255.0f;
}

}  // namespace

SColorSet::SColorSet() : water{}, light{} {
  sky.day.sky = sky.day.extinction = sky.day.haze = EmptyTerm();
  sky.day.sun = EmptySun();
  sky.extinction2 = sky.sky2 = EmptyTerm();
  sky.moon = EmptySun();
}

void LerpColorSet(const SColorSet& a, const SColorSet& b, float w, SColorSet& out) {
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 4; ++c) out.water[i][c] = Lerp(a.water[i][c], b.water[i][c], w);
  for (int i = 0; i < 12; ++i)
    for (int c = 0; c < 4; ++c) out.light[i][c] = Lerp(a.light[i][c], b.light[i][c], w);
  LerpTerm(a.sky.day.sky, b.sky.day.sky, w, out.sky.day.sky);
  LerpTerm(a.sky.day.extinction, b.sky.day.extinction, w, out.sky.day.extinction);
  LerpTerm(a.sky.day.haze, b.sky.day.haze, w, out.sky.day.haze);
  for (int c = 0; c < 4; ++c) out.sky.day.ambient[c] = Lerp(a.sky.day.ambient[c], b.sky.day.ambient[c], w);
  LerpSun(a.sky.day.sun, b.sky.day.sun, w, out.sky.day.sun);
  LerpTerm(a.sky.extinction2, b.sky.extinction2, w, out.sky.extinction2);
  LerpTerm(a.sky.sky2, b.sky.sky2, w, out.sky.sky2);
  LerpSun(a.sky.moon, b.sky.moon, w, out.sky.moon);
}

// Water colours take bytes 0 to 11 and the sky state is copied out from byte 28. The twelve light
// colours take the last 48 bytes from 104, ending exactly at the 152-byte record size.
void ReadColorRecord(const BYTE* record, SColorSet& set) {
  ReadColors(record, 3, set.water);
  SkyStateRecord sky;
  std::copy(record + kColorRecordSkyStateOffset, record + kColorRecordSkyStateOffset + kSkyStateRecordSize, sky.bytes);
  set.sky.ReadRecord(sky);
  ReadColors(record + kColorRecordLightOffset, 12, set.light);
}

BOOL CColorManager::Create() {
  Destroy();
  std::string path;
  if (!GetSkyDataFilePath(kDataFileColorTables, path)) return FALSE;
  CWinFile file;
  if (!file.Open(path.c_str())) return FALSE;
  const BOOL ok = CreateFromFile(file);
  file.Close();
  return ok;
}

BOOL CColorManager::CreateFromFile(IFile& file) {
  Destroy();
  const DWORD length = file.GetLength();
  BYTE header[kColorTableHeaderSize];
  // m_fault is set before each check, so whichever check returns early leaves its own reason.
  // Every failure still returns TRUE, with Destroy having already cleared the old tables.
  m_fault = "the file is shorter than its header";
  if (length < kColorTableHeaderSize || !file.SeekToBegin() || !ReadExactly(file, header, sizeof(header))) return TRUE;
  CByteReader reader(header, sizeof(header));
  DWORD magic = 0, columns = 0, rows = 0, count = 0, recordSize = 0;
  reader.ReadU32(magic), reader.ReadU32(columns), reader.ReadU32(rows), reader.ReadU32(count),
      reader.ReadU32(recordSize);
  // As ints, column or row counts of 2^31 or more turn negative, so the <= 0 test below refuses
  // them too.
  const int signedColumns = static_cast<int>(columns), signedRows = static_cast<int>(rows);
  m_fault = "the file is not a colour table";
  if (magic != kColorTableMagic) return TRUE;
  m_fault = "the header's sizes are out of range";
  if (signedColumns <= 0 || signedRows <= 0 || count == 0 || recordSize != kColorRecordSize) return TRUE;
  // The grid and the records must fit in 32-bit sizes, and in the file: a
  // short file is refused before anything is allocated.
  const unsigned long long cells = static_cast<unsigned long long>(columns) * rows;
  const unsigned long long gridBytes = cells * 4, recordBytes = static_cast<unsigned long long>(count) * recordSize;
  // 2^30 cells of 4 bytes is exactly 2^32, so this bound keeps gridBytes within the DWORD length
  // passed to ReadExactly below.
  if (cells >= (1ull << 30) || recordBytes >= (1ull << 32)) return TRUE;
  m_fault = "the file is shorter than its header declares";
  if (kColorTableHeaderSize + gridBytes + recordBytes > length) return TRUE;

  // Grid entries are not checked against count here; Start and Update ignore any entry of count or
  // more.
  std::vector<BYTE> raw(static_cast<std::size_t>(gridBytes));
  if (!ReadExactly(file, raw.data(), static_cast<DWORD>(gridBytes))) return TRUE;
  std::vector<DWORD> grid(static_cast<std::size_t>(cells));
  CByteReader gridReader(raw.data(), raw.size());
  for (DWORD& cell : grid) gridReader.ReadU32(cell);

  std::vector<SColorSet> sets(count);
  BYTE record[kColorRecordSize];
  for (SColorSet& set : sets) {
    if (!ReadExactly(file, record, kColorRecordSize)) return TRUE;
    ReadColorRecord(record, set);
  }
  m_columns = signedColumns;
  m_rows = signedRows;
  m_grid = std::move(grid);
  m_sets = std::move(sets);
  m_blend = 1.0f;
  // With blend at 1, the next Update writes nothing unless the cell's index differs from 0.
  m_currentIndex = 0;
  m_fault = nullptr;
  return TRUE;
}

void CColorManager::Destroy() {
  m_fault = nullptr;
  m_grid.clear();
  m_grid.shrink_to_fit();
  m_sets.clear();
  m_sets.shrink_to_fit();
  m_columns = m_rows = 0;
}

long long CColorManager::CellIndex(const SColorCell& cell) const {
  if (!HasTables() || cell.x < 0 || cell.z < 0 || cell.x >= m_columns || cell.z >= m_rows) return -1;
  // The grid is row-major: with 4 columns, cell (x 1, z 2) reads entry 2 x 4 + 1 = 9. Cells
  // outside the grid, or missing tables, give -1.
  return m_grid[static_cast<std::size_t>(cell.z) * m_columns + cell.x];
}

void CColorManager::Start(const SColorCell& cell) {
  const long long index = CellIndex(cell);
  // An index outside the grid or past the last set leaves the current index and the colours
  // unchanged.
  if (index < 0 || index >= GetCount()) return;
  m_currentIndex = static_cast<int>(index);
  ISkyWorld* world = GetSkyWorld();
  if (world != nullptr && world->IsMoveBetweenSeaAreas()) {
    // Fade from the colours on show: the next updates blend toward the set.
    m_startSet = CurrentColorSet;
    m_blend = 0.0f;
  } else {
    m_blend = 1.0f;
    CurrentColorSet = m_sets[static_cast<std::size_t>(index)];
  }
}

void CColorManager::Update(const SColorCell& cell, float dt) {
  const long long index = CellIndex(cell);
  if (index < 0) return;
  // A new index restarts the blend from the colours on show, even in mid-transition, so switching
  // cells never makes the colours jump.
  if (index != m_currentIndex) {
    // An out-of-range index keeps the old target and the old m_currentIndex.
    if (index >= GetCount()) return;
    m_currentIndex = static_cast<int>(index);
    m_startSet = CurrentColorSet;
    m_blend = 0.0f;
  }
  if (m_currentIndex >= GetCount()) return;
  const SColorSet& target = m_sets[static_cast<std::size_t>(m_currentIndex)];
  if (m_blend < 1.0f) {
    // At 0.02 per second a transition takes 50 s; at dt = 1/30 that is 1500 steps of about
    // 0.00067.
    m_blend += kColorBlendRate * dt;
    if (m_blend >= 1.0f) {
      // The target is copied exactly at the end, so no lerp rounding remains in CurrentColorSet.
      // Once m_blend is 1, later calls write nothing.
      CurrentColorSet = target;
      m_blend = 1.0f;
    } else {
      LerpColorSet(m_startSet, target, m_blend, CurrentColorSet);
    }
  }
}
