/*
 * Builds the process-wide parameter store with its colour table and default calendar lengths, and
 * runs the game clock on those lengths. Table accessors check their indexes. The clock reads the
 * lengths on every call, so a changed parameter takes effect at once.
 */
#include "game/GameParameter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr DWORD kInitialColors[CGameParameter::kColorCount] = {
    0xFFFFFFFF, 0xFFFFFFFF, 0xFF0CDD4C, 0xFF80FFFF, 0xFFFFC080, 0xFFF2F279, 0xFF80AAFF,
    0xFFFF8080, 0xFF0CDD4C, 0xFFFFFFFF, 0xFF80AAFF, 0xFFFFFFFF, 0xFF80AAFF};

// A length parameter in milliseconds, at least one second.
std::uint64_t LengthMs(int index) {
  // A length below one second counts as one, so the clock's modulo and divisions never divide by
  // zero; e.g. the day length 180 gives 180000 ms.
  return static_cast<std::uint64_t>(std::max(GetGameParameter()->GetParameter(index), 1)) * 1000u;
}

}  // namespace

CGameParameter::CGameParameter() {
  std::copy(std::begin(kInitialColors), std::end(kInitialColors), m_colors);
  // Seconds: a 180 s day, a 5400 s month (30 days) and a 64800 s year (12 months).
  m_parameters[kDayLength] = 180;
  m_parameters[kMonthLength] = 5400;
  m_parameters[kYearLength] = 64800;
}

void CGameParameter::SetFlag(int mask, int on) {
  m_flags &= ~mask;
  if (on) m_flags |= mask;
}

DWORD CGameParameter::GetColor(int index) const {
  return (index >= 0 && index < kColorCount) ? m_colors[index] : 0;
}

void CGameParameter::SetColor(int index, DWORD value) {
  if (index >= 0 && index < kColorCount) m_colors[index] = value;
}

int CGameParameter::GetParameter(int index) const {
  return (index >= 0 && index < kParameterCount) ? m_parameters[index] : 0;
}

int CGameParameter::SetParameter(int index, int value) {
  if (index >= 0 && index < kParameterCount) m_parameters[index] = value;
  return index;
}

CGameParameter* GetGameParameter() {
  static CGameParameter parameter;
  return &parameter;
}

void CGameClock::AdvanceClock(float dt) {
  // Truncated towards zero; a negative or non-finite step adds nothing.
  const double scaled = static_cast<double>(dt) * 1000.0;
  const std::uint64_t ms =
      (std::isfinite(scaled) && scaled > 0.0) ? static_cast<std::uint64_t>(std::min(scaled, 4294967295.0)) : 0u;
  const std::uint64_t day = LengthMs(CGameParameter::kDayLength);
  const std::uint64_t year = LengthMs(CGameParameter::kYearLength);
  // The sum is taken in 64 bits before the wrap, e.g. day 179900 ms + 200 ms gives 180100 % 180000
  // = 100; play time just wraps at the DWORD limit.
  m_dayClock = static_cast<DWORD>((m_dayClock + ms) % day);
  m_yearClock = static_cast<DWORD>((m_yearClock + ms) % year);
  m_playTime = static_cast<DWORD>(m_playTime + ms);
}

float CGameClock::GetTimeOfDay() const {
  const std::uint64_t day = LengthMs(CGameParameter::kDayLength);
  return static_cast<float>(static_cast<double>(m_dayClock % day) / static_cast<double>(day));
}

float CGameClock::GetTimeOfYear() const {
  const std::uint64_t year = LengthMs(CGameParameter::kYearLength);
  return static_cast<float>(static_cast<double>(m_yearClock % year) / static_cast<double>(year));
}

int CGameClock::GetMonth() const {
  const std::uint64_t month = LengthMs(CGameParameter::kMonthLength);
  // The year clock is not reduced modulo the year here; with the defaults, 60000000 ms / 5400000 =
  // 11 whole months gives month 12, and the cap matters only for a clock set beyond the year.
  return static_cast<int>(std::min<std::uint64_t>(1 + m_yearClock / month, 12));
}

float CGameClock::GetMonthOfYear() const {
  const std::uint64_t month = LengthMs(CGameParameter::kMonthLength);
  return std::min(1.0f + static_cast<float>(static_cast<double>(m_yearClock) / static_cast<double>(month)), 13.0f);
}
