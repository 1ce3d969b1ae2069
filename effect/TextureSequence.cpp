/*
 * Reads sequence fields at fixed offsets and turns an index, age or life into a frame, then into
 * the byte offset of that frame's 16-byte entry. In the grid kind a frame is a cell index, and the
 * table holds one entry per row, so the row is frame / columns. The divisions and modulos rely on
 * ValidateTextureSequence having rejected zero counts, columns and rows.
 */
#include "effect/TextureSequence.h"

#include <cmath>

#include "core/ByteReader.h"

namespace sq = psys::seq;

namespace {

DWORD Kind(const BYTE* r) {
  return LoadLeU32(r + sq::kKindOffset);
}
float Rate(const BYTE* r) {
  return LoadLeF32(r + sq::kRateOffset);
}
DWORD Count(const BYTE* r) {
  return LoadLeU32(r + sq::kCountOffset);
}
DWORD Columns(const BYTE* r) {
  return LoadLeU32(r + sq::kColumnsOffset);
}
DWORD GridSize(const BYTE* r) {
  return Columns(r) * LoadLeU32(r + sq::kRowsOffset);
}

// trunc(v) mod count for the frame steps of an age: negative and NaN steps
// count as 0, and huge ones are reduced without an out-of-range conversion.
DWORD StepsModulo(float v, DWORD count) {
  // The test !(v > 0) is also true for NaN, so negative and NaN steps both give 0.
  if (!(v > 0.0f) || count == 0) return 0;
  if (!std::isfinite(v)) return 0;
  // The value is truncated in double before fmod. For example, v=7.9 and count 3 give trunc 7, and
  // 7 mod 3 = 1.
  return static_cast<DWORD>(std::fmod(std::trunc(static_cast<double>(v)), static_cast<double>(count)));
}

}  // namespace

bool ValidateTextureSequence(const BYTE* record, DWORD available, DWORD* length) {
  if (!record || available < sq::kEntriesOffset) return false;
  const DWORD kind = Kind(record);
  if (kind >= sq::kKindCount) return false;
  std::uint64_t entries;
  if (kind == sq::kGridKind) {
    const std::uint64_t columns = Columns(record), rows = LoadLeU32(record + sq::kRowsOffset);
    // The product is formed in 64 bits so an overflow past 32 bits can be detected. A grid's table
    // has one entry per row.
    if (columns == 0 || rows == 0 || columns * rows > 0xFFFFFFFFu) return false;
    entries = rows;
  } else {
    if (Count(record) == 0 || !std::isfinite(Rate(record))) return false;
    entries = Count(record);
  }
  const std::uint64_t size = sq::kEntriesOffset + entries * sq::kEntrySize;
  if (size > available) return false;
  if (length) *length = static_cast<DWORD>(size);
  return true;
}

void AdvanceTextureFrame(const BYTE* r, sq::SFrameState* s) {
  switch (Kind(r)) {
    case 1:
      // Worked example: start 5, count 4, age 2.5 and rate 1.2 give 3 steps, so (5%4 + 3) % 4 = 0.
      s->current = (s->start % Count(r) + StepsModulo(s->age * Rate(r), Count(r))) % Count(r);
      break;
    case 2:
      // A life of 0 makes the step count infinite or NaN, which StepsModulo maps to 0.
      s->current = (s->start % Count(r) + StepsModulo(s->age * Rate(r) / s->life, Count(r))) % Count(r);
      break;
    case 3:
      // The grid kind moves one cell per call, whatever the age, and wraps at columns*rows. The
      // add is done in 64 bits so it cannot overflow at 0xFFFFFFFF.
      s->current = static_cast<DWORD>((std::uint64_t{s->current} + 1) % GridSize(r));
      break;
    default:
      break;
  }
}

DWORD TextureFrameAt(const BYTE* r, DWORD a, float t, float life) {
  switch (Kind(r)) {
    case 0:
      return a;
    case 1:
      return (a % Count(r) + StepsModulo(Rate(r) * t, Count(r))) % Count(r);
    case 2:
      return (a % Count(r) + StepsModulo(Rate(r) * t / life, Count(r))) % Count(r);
    case 3:
      return static_cast<DWORD>((std::uint64_t{a} + 1) % GridSize(r));
    default:
      return 0;
  }
}

void StartTextureFrame(const BYTE* r, sq::SFrameState* s, DWORD seed) {
  if (Kind(r) == sq::kGridKind)
    s->start = static_cast<DWORD>(std::uint64_t{seed} * Columns(r) % GridSize(r));
  else
    s->start = seed % Count(r);
  s->current = s->start;
}

DWORD TextureFrameEntryOffset(const BYTE* r, DWORD frame) {
  // Frames out of the table's range read its last entry.
  if (Kind(r) == sq::kGridKind) {
    // The row is clamped to the last one. With 4 columns, frame 9 is row 2.
    const DWORD row = std::min(frame / Columns(r), LoadLeU32(r + sq::kRowsOffset) - 1);
    return sq::kEntriesOffset + sq::kEntrySize * row;
  }
  return sq::kEntriesOffset + sq::kEntrySize * std::min(frame, Count(r) - 1);
}

DWORD WrapTextureFrame(const BYTE* r, DWORD a) {
  // Like StartTextureFrame, the grid wrap gives the first cell of row a mod rows.
  if (Kind(r) == sq::kGridKind) return (a % LoadLeU32(r + sq::kRowsOffset)) * Columns(r);
  return a % Count(r);
}
