#include "render/CursorFile.h"

#include "core/ByteReader.h"

bool ParseCursorData(const BYTE* data, DWORD size, std::vector<SCursorImage>& out) {
  out.clear();
  CByteReader r(data, size);
  DWORD reserved, count;
  if (!r.ReadU32(reserved) || !r.ReadU32(count)) return false;
  if (count > r.Remaining() / (4 + 4096)) return false;
  std::vector<SCursorImage> cursors(count);
  for (SCursorImage& c : cursors) {
    WORD x = 0, y = 0;
    r.ReadU16(x), r.ReadU16(y);
    c.hotX = x, c.hotY = y;
  }
  for (SCursorImage& c : cursors) {
    c.pixels = r.Current();
    r.Skip(4096);
  }
  out = std::move(cursors);
  return true;
}
