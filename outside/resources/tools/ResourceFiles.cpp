// qsb-resfiles: writes the binary resources of the resource library and of
// the program that a resource description cannot hold as text, so that they
// are built from this source instead of kept as opaque files:
//
//   qsb-resfiles OUTDIR
//
//   OUTDIR/icon128.ico       icon 128: one 32 x 32 image of 32 bits a pixel
//   OUTDIR/icon130.ico       icon 130 of the settings program: a toothed wheel over the sea icon's blue
//   OUTDIR/cursor160.cur     cursor 160: a 32 x 32 arrow with its hot spot at the tip
//   OUTDIR/localize129.txt   the program's fallback localisation record (enciphered)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/LocalizeKey.h"
#include "outside/decoder/LocalizeCipher.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutU8(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
}
void PutU16(Bytes& b, unsigned v) {
  PutU8(b, v & 0xFF);
  PutU8(b, (v >> 8) & 0xFF);
}
void PutU32(Bytes& b, std::uint32_t v) {
  PutU16(b, v & 0xFFFF);
  PutU16(b, v >> 16);
}

constexpr int kSize = 32;

// One image of an icon or cursor file: a BITMAPINFOHEADER of double height,
// the colour rows bottom-up (BGRA), then the AND mask (1 = transparent).
Bytes Image(const std::vector<std::uint32_t>& argb) {
  Bytes b;
  PutU32(b, 40);
  PutU32(b, kSize);
  PutU32(b, kSize * 2);
  PutU16(b, 1);
  PutU16(b, 32);
  PutU32(b, 0);  // BI_RGB
  PutU32(b, kSize * kSize * 4 + kSize * 4);
  PutU32(b, 0);
  PutU32(b, 0);
  PutU32(b, 0);
  PutU32(b, 0);
  for (int y = kSize - 1; y >= 0; --y)
    for (int x = 0; x < kSize; ++x) PutU32(b, argb[y * kSize + x]);
  for (int y = kSize - 1; y >= 0; --y) {
    std::uint32_t row = 0;
    for (int x = 0; x < kSize; ++x)
      if ((argb[y * kSize + x] >> 24) == 0) row |= 0x80000000u >> x;
    PutU8(b, row >> 24);
    PutU8(b, row >> 16);
    PutU8(b, row >> 8);
    PutU8(b, row);
  }
  return b;
}

// An icon (type 1) or cursor (type 2) file with one image.
Bytes IconFile(unsigned type, const std::vector<std::uint32_t>& argb, unsigned hotX, unsigned hotY) {
  const Bytes image = Image(argb);
  Bytes b;
  PutU16(b, 0);
  PutU16(b, type);
  PutU16(b, 1);
  PutU8(b, kSize);
  PutU8(b, kSize);
  PutU8(b, 0);
  PutU8(b, 0);
  PutU16(b, type == 1 ? 1 : hotX);   // planes, or the hot spot of a cursor
  PutU16(b, type == 1 ? 32 : hotY);  // bits a pixel, or the hot spot
  PutU32(b, static_cast<std::uint32_t>(image.size()));
  PutU32(b, 6 + 16);
  b.insert(b.end(), image.begin(), image.end());
  return b;
}

// A sea-blue disc with a white wave across it.
std::vector<std::uint32_t> IconPixels() {
  std::vector<std::uint32_t> p(kSize * kSize, 0);
  const double c = (kSize - 1) / 2.0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const double dx = x - c, dy = y - c;
      const double r = std::sqrt(dx * dx + dy * dy);
      if (r > 15.5) continue;
      const double wave = c + 3.0 * std::sin(x * 0.45);
      const bool crest = std::fabs(y - wave) < 1.6;
      const int shade = static_cast<int>(90 + 3 * y);
      p[y * kSize + x] =
          crest ? 0xFFFFFFFFu : (0xFF000000u | (20u << 16) | (std::uint32_t(shade / 2) << 8) | std::uint32_t(shade));
    }
  return p;
}

// The settings program's icon: a grey toothed wheel with a hole on a blue disc.
std::vector<std::uint32_t> SettingsIconPixels() {
  std::vector<std::uint32_t> p(kSize * kSize, 0);
  const double c = (kSize - 1) / 2.0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const double dx = x - c, dy = y - c;
      const double r = std::sqrt(dx * dx + dy * dy);
      if (r > 15.5) continue;
      const double angle = std::atan2(dy, dx);
      const double rim = 10.0 + (std::cos(angle * 8.0) > 0.3 ? 3.0 : 0.0);
      const bool wheel = r <= rim && r >= 4.0;
      p[y * kSize + x] = wheel ? 0xFFC8C8C8u : (0xFF000000u | (20u << 16) | (70u << 8) | 160u);
    }
  return p;
}

// A white arrow with a black outline, pointing up and left from (0, 0).
std::vector<std::uint32_t> CursorPixels() {
  std::vector<std::uint32_t> p(kSize * kSize, 0);
  auto inside = [](int x, int y) { return y < 20 && x <= y / 2 + (y < 16 ? y / 2 : 0) && x <= y; };
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      if (!inside(x, y)) continue;
      const bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1) || x == 0;
      p[y * kSize + x] = edge ? 0xFF000000u : 0xFFFFFFFFu;
    }
  return p;
}

bool Write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::fprintf(stderr, "qsb-resfiles: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qsb-resfiles OUTDIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  // Resource data is read whole, without a line structure: no line end.
  const std::string record = velk::EncipherLocalizeRecord(qsb::kDemoCodePage, qsb::kDemoTitle, qsb::kLocalizeKey);
  bool ok = Write(dir + "icon128.ico", IconFile(1, IconPixels(), 0, 0));
  ok &= Write(dir + "icon130.ico", IconFile(1, SettingsIconPixels(), 0, 0));
  ok &= Write(dir + "cursor160.cur", IconFile(2, CursorPixels(), 0, 0));
  ok &= Write(dir + "localize129.txt", Bytes(record.begin(), record.end()));
  return ok ? 0 : 1;
}
