// CGameParameter: the process-wide game settings (option flags, the cameras'
// kept values, text colours and the integer parameters, three of which give
// the lengths of the game day, month and year in seconds).
#pragma once

#include <cstdint>

#include "platform/win32/Win32Types.h"

class CGameParameter {
 public:
  static constexpr int kColorCount = 13;
  static constexpr int kParameterCount = 19;
  static constexpr int kDayLength = 16;
  static constexpr int kMonthLength = 17;
  static constexpr int kYearLength = 18;

  CGameParameter();

  // Clears the bits of mask, then sets them when on is nonzero.
  void SetFlag(int mask, int on);
  // 1 when any bit of mask is set.
  int TestFlag(int mask) const { return (m_flags & mask) != 0 ? 1 : 0; }
  int GetFlags() const { return m_flags; }
  void ToggleFlag4() { m_flags ^= 4; }
  void ToggleFlag8() { m_flags ^= 8; }
  void ToggleFlag16() { m_flags ^= 16; }
  void ToggleNamePlates() { m_flags ^= 128; }
  void ToggleFlag256() { m_flags ^= 256; }
  void ToggleFlag512() { m_flags ^= 512; }
  void ToggleFlag1024() { m_flags ^= 1024; }
  void ToggleInvertPitch() { m_flags ^= 4096; }
  void ToggleInvertYaw() { m_flags ^= 8192; }
  void ToggleKeyMode() { m_flags ^= 0x4000; }

  void SetValue1(int v) { m_values[0] = v; }
  void SetValue2(int v) { m_values[1] = v; }
  void SetValue3(int v) { m_values[2] = v; }
  void SetValue4(int v) { m_values[3] = v; }
  int GetValue(int i) const { return (i >= 0 && i < 4) ? m_values[i] : 0; }

  // Indexes outside the tables answer 0 and store nothing.
  DWORD GetColor(int index) const;
  void SetColor(int index, DWORD value);
  int GetParameter(int index) const;
  // Stores only when index is within the table; answers index.
  int SetParameter(int index, int value);

  // Kept by the land and sea cameras across scenes.
  float m_landCameraDistance = 0.0f;
  float m_landCameraAngle = 0.0f;
  float m_seaCameraDistance = 0.0f;
  float m_seaCameraPitch = 0.0f;

 private:
  int m_flags = 12;
  int m_values[4] = {};
  DWORD m_colors[kColorCount];
  int m_parameters[kParameterCount] = {};
};

// The singleton, built on first use.
CGameParameter* GetGameParameter();

// The game clock of the own character: milliseconds within the day, within
// the year, and of play.
class CGameClock {
 public:
  // dt in seconds; truncated to whole milliseconds. Day and year wrap at
  // their lengths (a length below 1 s counts as 1 s).
  void AdvanceClock(float dt);
  // Day and year times take the clock modulo their lengths, so that a clock
  // set beyond a length (a status record, a changed parameter) still reads
  // within [0, 1).
  float GetTimeOfDay() const;
  float GetTimeOfYear() const;
  // 1 + whole months of the year, capped at 12; the float form counts
  // fractions of a month and is capped at 13.0.
  int GetMonth() const;
  float GetMonthOfYear() const;

  void SetDayClock(DWORD ms) { m_dayClock = ms; }
  DWORD GetDayClock() const { return m_dayClock; }
  void SetYearClock(DWORD ms) { m_yearClock = ms; }
  DWORD GetYearClock() const { return m_yearClock; }
  void SetPlayTime(DWORD ms) { m_playTime = ms; }
  DWORD GetPlayTime() const { return m_playTime; }

 private:
  DWORD m_dayClock = 0;
  DWORD m_yearClock = 0;
  DWORD m_playTime = 0;
};
