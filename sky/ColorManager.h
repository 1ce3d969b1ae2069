// The sea's colours by place: every cell of a grid over the global area
// cells names one colour set of data file 25 (water colours, the scattering
// sky's state and six day and night pairs of light colours). CColorManager
// (owned by the sea scene) picks the set of the player's cell and moves the
// program-wide CurrentColorSet toward it over 50 seconds whenever the cell's
// set changes.
#pragma once

#include <vector>

#include "core/File.h"
#include "sky/SkyState.h"

struct SColorSet {
  float water[3][4];
  SkyState sky;
  float light[12][4];  // six pairs of (day colour, night colour)

  // All colours 0; the sky state's colours and strengths 0, the height scales
  // 0.1 and the asymmetries 0.5, so that it passes the dome's checks.
  SColorSet();
};

// a + (b - a) x w for every colour channel and every scalar of the sky state.
void LerpColorSet(const SColorSet& a, const SColorSet& b, float w, SColorSet& out);

// The current colour set; only the colour manager writes it. It keeps its
// values between scenes.
extern SColorSet CurrentColorSet;

// The colour table file.
inline constexpr DWORD kColorTableMagic = 0x44435350;  // "PSCD"
inline constexpr DWORD kColorTableHeaderSize = 20;
inline constexpr DWORD kColorRecordSize = 152;
inline constexpr DWORD kColorRecordSkyStateOffset = 28;
inline constexpr DWORD kColorRecordLightOffset = 104;
// A transition lasts 1 / kColorBlendRate seconds.
inline constexpr float kColorBlendRate = 0.02f;

// Converts one 152-byte record into a set.
void ReadColorRecord(const BYTE* record, SColorSet& set);

struct SColorCell {
  int x = 0;
  int z = 0;
};

class CColorManager {
 public:
  CColorManager() = default;
  CColorManager(const CColorManager&) = delete;
  CColorManager& operator=(const CColorManager&) = delete;

  // Loads data file 25. 0 when it cannot be opened; a malformed or short
  // file leaves the manager without tables and still answers 1.
  BOOL Create();
  // The same from an open file (read from its start).
  BOOL CreateFromFile(IFile& file);
  void Destroy();

  // At the start of play: makes the cell's set current (a move between two
  // open-sea fields blends toward it from the present colours instead).
  void Start(const SColorCell& cell);
  // Every frame: follows the cell's set; dt in seconds.
  void Update(const SColorCell& cell, float dt);

  bool HasTables() const { return !m_grid.empty() && !m_sets.empty(); }
  // Why the last file read left the manager without tables (null when it
  // has them or nothing was read).
  const char* GetFault() const { return m_fault; }
  int GetColumns() const { return m_columns; }
  int GetRows() const { return m_rows; }
  int GetCount() const { return static_cast<int>(m_sets.size()); }
  int GetCurrentIndex() const { return m_currentIndex; }
  float GetBlend() const { return m_blend; }
  const SColorSet& GetSet(int index) const { return m_sets[static_cast<std::size_t>(index)]; }

 private:
  // The record index of a cell inside the grid, or -1.
  long long CellIndex(const SColorCell& cell) const;

  SColorSet m_startSet;
  int m_currentIndex = 0;
  float m_blend = 1.0f;
  int m_columns = 0;
  int m_rows = 0;
  std::vector<DWORD> m_grid;
  std::vector<SColorSet> m_sets;
  const char* m_fault = nullptr;
};
