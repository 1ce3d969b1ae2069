/*
 * Builds the effect catalogue table once and draws the five effect texture sets as ARGB images.
 * BuildCatalogue walks every id, takes its meaning from the range table and hands out data numbers
 * in id order, skipping the ids NoData names. It chooses the texture set, attach kind and flag
 * from fixed id tests, then adds a few sounds by hand. EffectCatalogue caches the rows in a
 * function-local static, while EffectTextureSet redraws its set on each call. The drawings share
 * Radius, a pixel's normalised distance from the centre, and Falloff, which turns a distance into
 * an 8-bit alpha.
 */
#include "tools/datagen/EffectCatalogue.h"

#include <algorithm>
#include <cmath>

namespace datagen {

namespace {

// What the ids stand for, by range.
struct Range {
  // Both bounds are inclusive; the ranges do not overlap and together cover ids 0..271, so each id
  // matches exactly one entry.
  int first, last;
  const char* meaning;
};
constexpr Range kMeanings[] = {
    {0, 0, "lens flare (texture set only)"},
    {1, 5, "landmark night light (copy effect)"},
    {6, 7, "foam"},
    {8, 8, "reserved"},
    {9, 17, "ship wake"},
    {18, 19, "reserved"},
    {20, 20, "ocean wave texture (texture set only)"},
    {21, 21, "lightning"},
    {22, 22, "storm particles (texture set only)"},
    {23, 25, "sea spray"},
    {26, 29, "bow foam"},
    {30, 33, "hit splash"},
    {34, 34, "muzzle flash"},
    {35, 42, "placed fire (torches, braziers)"},
    {43, 51, "stern wake"},
    {52, 52, "burning wreck embers"},
    {53, 55, "cannon smoke"},
    {56, 56, "placed chimney smoke"},
    {57, 57, "cannon smoke"},
    {58, 58, "ship explosion"},
    {59, 98, "ship state effect (smoke, fire, sparks)"},
    {99, 99, "powder magazine blast"},
    {100, 108, "deck effect"},
    {109, 199, "land placed effect (torches, chimneys, fountains)"},
    {200, 239, "character effect"},
    {240, 244, "hand-held effect"},
    {245, 271, "ambient effect"},
};

// These six ids take no data number, so the remaining 266 ids share numbers 0..265.
bool NoData(int id) {
  return id == 0 || id == 8 || id == 18 || id == 19 || id == 20 || id == 22;
}

BYTE AttachKind(int id) {
  // Wakes and bow foam hang at the ship's origin.
  if ((id >= 9 && id <= 17) || (id >= 26 && id <= 29) || (id >= 43 && id <= 51)) return 2;
  // Ship state effects: the deck point for fires, smoke and deck sparks, the
  // origin for whole-ship glows, else the centre of the hull's box.
  if (id == 196 || id == 197 || id == 198 || id == 201 || id == 202 || id == 227 || id == 228) return 1;
  if (id == 114 || id == 203) return 2;
  if (id == 206 || (id >= 236 && id <= 239)) return 0;
  // Character state effects rise from the body's root.
  if (id >= 259 && id <= 266) return 3;
  if (id == 245) return 1;  // over the head
  if ((id >= 34 && id <= 42) || (id >= 53 && id <= 57) || (id >= 60 && id <= 98) || (id >= 100 && id <= 108))
    return 1;  // deck points
  if (id >= 240 && id <= 244) return 3;
  return 0;
}

std::vector<EffectCatalogueRow> BuildCatalogue() {
  std::vector<EffectCatalogueRow> rows(kEffectCatalogueSize);
  WORD data = 0;
  for (int id = 0; id < kEffectCatalogueSize; ++id) {
    EffectCatalogueRow& r = rows[id];
    r.id = id;
    for (const Range& m : kMeanings)
      if (id >= m.first && id <= m.last) r.meaning = m.meaning;
    // The counter only advances for ids with data. Ids 1..7 get 0..6, id 8 is skipped, so id 9
    // gets 7.
    r.dataNumber = NoData(id) ? kNoEffectData : data++;
    r.textureSet = id == 0 ? 0 : id == 20 ? 2 : id == 22 ? 3 : id == 52 ? 4 : 1;
    r.attachKind = AttachKind(id);
    // The flag is set for ids 52..58 and 110..179.
    r.reservedFlag = (id >= 52 && id <= 58) || (id >= 110 && id <= 179) ? 1 : 0;
  }
  // Each sound is {sound id, delay in milliseconds}; slots left unset keep kNoEffectSound.
  rows[58].sounds[0] = {3596, 0};
  // The sea battle: muzzle flashes with their shots, the hit on the hull and
  // the splash of a miss; the burning hit rumbles a moment after it starts.
  rows[85].sounds[0] = {0x0308, 0};
  rows[87].sounds[0] = {0x0309, 0};
  rows[89].sounds[0] = {0x030A, 0};
  rows[86].sounds[0] = {0x030B, 0};
  // This sound starts 250 ms after the effect.
  rows[56].sounds[0] = {3596, 250};
  // Id 99 uses two slots, and both sounds start at once.
  rows[99].sounds[0] = {785, 0};
  rows[99].sounds[1] = {781, 0};
  rows[244].sounds[0] = {1286, 0};
  return rows;
}

// Each channel is clamped to 255 before packing, so a bright tint cannot spill into the next byte.
DWORD Argb(DWORD a, DWORD r, DWORD g, DWORD b) {
  return (std::min<DWORD>(a, 255) << 24) | (std::min<DWORD>(r, 255) << 16) | (std::min<DWORD>(g, 255) << 8) |
         std::min<DWORD>(b, 255);
}

// Distance of pixel (x, y) of a size x size image from its centre, in
// radii (0 centre, 1 the inscribed circle).
float Radius(DWORD x, DWORD y, DWORD size) {
  // Pixel centres sit at x + 0.5. For size 32, c is 16, so pixel 0 gives -0.96875 and pixels 15
  // and 16 give ∓0.03125.
  const float c = static_cast<float>(size) * 0.5f;
  const float dx = (static_cast<float>(x) + 0.5f - c) / c, dy = (static_cast<float>(y) + 0.5f - c) / c;
  return std::sqrt(dx * dx + dy * dy);
}

DWORD Falloff(float r, float power) {
  // Alpha is 0 at r >= 1 and 255 at r = 0. For example, r 0.5 with power 2 gives 0.25 × 255 + 0.5,
  // which truncates to 64.
  const float v = r >= 1.0f ? 0.0f : std::pow(1.0f - r, power);
  return static_cast<DWORD>(v * 255.0f + 0.5f);
}

// The flare: a disc, then halos, rings and a streak in warm colours.
XftxFile FlareSet() {
  XftxFile file;
  file.images.push_back(MakeArgbImage(
      32, 32, 1, [](DWORD x, DWORD y, DWORD) { return Radius(x, y, 32) < 1.0f ? Argb(255, 255, 255, 255) : 0u; },
      "disc"));
  // Tint i colours image i + 1 in the set, after the disc.
  const DWORD tints[6][3] = {{255, 240, 200}, {255, 200, 120}, {160, 200, 255},
                             {200, 255, 180}, {255, 160, 160}, {255, 255, 255}};
  for (int i = 0; i < 6; ++i) {
    const DWORD* t = tints[i];
    file.images.push_back(MakeArgbImage(
        32, 32, 1,
        [i, t](DWORD x, DWORD y, DWORD) {
          const float r = Radius(x, y, 32);
          DWORD a = 0;
          if (i < 2)
            a = Falloff(r, 2.0f + i);  // halos
          else if (i < 4)
            a = Falloff(std::fabs(r - 0.7f) * 5.0f, 1.0f);  // rings
          else if (i == 4)
            a = Falloff(std::fabs(static_cast<float>(y) - 15.5f) / 3.0f, 1.0f) * Falloff(r, 0.5f) / 255;
          else
            a = Falloff(r, 4.0f);  // the hot core
          return Argb(a, t[0], t[1], t[2]);
        },
        i < 2    ? "halo"
        : i < 4  ? "ring"
        : i == 4 ? "streak"
                 : "core"));
  }
  return file;
}

// The particle atlas: puff, spark, flame, droplet, glow.
XftxFile ParticleSet() {
  XftxFile file;
  // The sine-cosine term moves the radius by up to ±0.08, which roughens the puff's edge.
  file.images.push_back(MakeArgbImage(
      32, 32, 1,
      [](DWORD x, DWORD y, DWORD) {
        // A soft puff with a little lumpiness.
        const float r =
            Radius(x, y, 32) + 0.08f * std::sin(static_cast<float>(x) * 0.9f) * std::cos(static_cast<float>(y) * 0.7f);
        return Argb(Falloff(r, 1.5f), 230, 230, 230);
      },
      "puff"));
  file.images.push_back(MakeArgbImage(
      32, 32, 1,
      [](DWORD x, DWORD y, DWORD) {
        const float dx = std::fabs(static_cast<float>(x) - 15.5f), dy = std::fabs(static_cast<float>(y) - 15.5f);
        // Along an axis the minimum is 0, so each arm fades out 16 pixels from the centre. Off the
        // axes the value reaches 1 within 2 pixels, which gives a thin four-armed cross.
        const float cross = std::min(dx, dy) / 2.0f + std::max(dx, dy) / 16.0f;
        return Argb(Falloff(cross, 2.0f), 255, 230, 150);
      },
      "spark"));
  file.images.push_back(MakeArgbImage(
      32, 32, 1,
      [](DWORD x, DWORD y, DWORD) {
        // Taller than wide, hot at the bottom.
        const float dx = (static_cast<float>(x) - 15.5f) / 10.0f, dy = (static_cast<float>(y) - 20.0f) / 16.0f;
        const float r = std::sqrt(dx * dx + dy * dy);
        // Heat grows by 8 per row and is clamped to 255. Row 0 is pure red with green 80; row 31
        // (heat 248) has green 245 and blue 62.
        const DWORD heat = static_cast<DWORD>(std::clamp(static_cast<float>(y) * 8.0f, 0.0f, 255.0f));
        return Argb(Falloff(r, 1.2f), 255, 80 + heat * 2 / 3, heat / 4);
      },
      "flame"));
  file.images.push_back(MakeArgbImage(
      32, 32, 1,
      [](DWORD x, DWORD y, DWORD) {
        // The drop is a hard-edged ellipse at (15.5, 18) with half-axes 8 and 12, at alpha 200.
        const float dx = (static_cast<float>(x) - 15.5f) / 8.0f, dy = (static_cast<float>(y) - 18.0f) / 12.0f;
        const float r = std::sqrt(dx * dx + dy * dy);
        return Argb(r < 1.0f ? 200 : 0, 190, 220, 255);
      },
      "droplet"));
  file.images.push_back(MakeArgbImage(
      32, 32, 1, [](DWORD x, DWORD y, DWORD) { return Argb(Falloff(Radius(x, y, 32), 3.0f), 255, 255, 255); }, "glow"));
  return file;
}

// The ocean's wave texture: crests travelling across 8 frames.
XftxFile WaveSet() {
  XftxFile file;
  XftxImage image;
  image.width = image.height = 64;
  image.levelCount = 1;
  // The image keeps one entry in levels for each frame, each 64 × 64 × 4 bytes, even though
  // levelCount is 1.
  image.frameCount = 8;
  image.name = "waves";
  for (int f = 0; f < 8; ++f) {
    Bytes data;
    for (DWORD y = 0; y < 64; ++y)
      for (DWORD x = 0; x < 64; ++x) {
        // Each frame moves the phase on by one eighth of a cycle, so frame 7 leads back into frame
        // 0. Along x the pattern repeats once every 64 pixels.
        const float phase = (static_cast<float>(x + 2 * y) / 64.0f + static_cast<float>(f) / 8.0f) * 6.2831853f;
        const float crest = 0.5f + 0.5f * std::sin(phase) * std::cos(static_cast<float>(y) * 0.196f);
        // Squaring the crest value, which runs 0..1, sharpens the wave tops.
        const DWORD a = static_cast<DWORD>(crest * crest * 255.0f);
        AppendU32(data, Argb(a, 220, 235, 245));
      }
    image.levels.push_back(std::move(data));
  }
  file.images.push_back(std::move(image));
  return file;
}

// The storm's four quarters: rain streak, spray, droplet, mist.
XftxFile StormSet() {
  XftxFile file;
  file.images.push_back(MakeArgbImage(
      64, 64, 1,
      [](DWORD x, DWORD y, DWORD) {
        // Quarter 0 is the top-left 32 × 32 block, 1 the top-right, 2 the bottom-left and 3 the
        // bottom-right; qx and qy are coordinates inside the block.
        const DWORD qx = x % 32, qy = y % 32, quarter = (y / 32) * 2 + x / 32;
        switch (quarter) {
          case 0:
            // The rain is a vertical streak that fades to zero 2 pixels either side of column
            // 15.5.
            return Argb(Falloff(std::fabs(static_cast<float>(qx) - 15.5f) / 2.0f, 1.0f), 200, 210, 230);
          case 1:
            // Halving the alpha caps the spray at 127; the mist below is capped at 85.
            return Argb(Falloff(Radius(qx, qy, 32), 1.0f) / 2, 235, 240, 250);
          case 2:
            return Argb(Radius(qx, qy, 32) < 0.5f ? 220 : 0, 180, 200, 230);
          default:
            return Argb(Falloff(Radius(qx, qy, 32), 0.7f) / 3, 200, 200, 210);
        }
      },
      "storm"));
  return file;
}

XftxFile EmberSet() {
  XftxFile file;
  file.images.push_back(MakeArgbImage(
      32, 32, 1,
      [](DWORD x, DWORD y, DWORD) {
        const float r = Radius(x, y, 32);
        // Green runs from 120 at the edge up to 247 at the centre, so the middle glows yellower.
        return Argb(Falloff(r, 1.5f), 255, 120 + Falloff(r, 2.0f) / 2, 30);
      },
      "embers"));
  return file;
}

}  // namespace

bool IsPlacedBurstEffect(int id) {
  return id == 56 || (id >= 35 && id <= 42);
}

const std::vector<EffectCatalogueRow>& EffectCatalogue() {
  // The table is built on the first call; later calls return the same vector, which lives until
  // the program ends.
  static const std::vector<EffectCatalogueRow> rows = BuildCatalogue();
  return rows;
}

XftxFile EffectTextureSet(int set) {
  switch (set) {
    case 0:
      return FlareSet();
    case 1:
      return ParticleSet();
    case 2:
      return WaveSet();
    case 3:
      return StormSet();
    case 4:
      return EmberSet();
    default:
      // A set outside 0..4 returns a file with no images.
      return {};
  }
}

}  // namespace datagen
