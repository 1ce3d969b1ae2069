/*
 * Builds the demo's first textures, models and motions and pairs each with its resource id. The
 * textures come from procedural pixel functions given to MakeArgbImage, or, for the paletted
 * image, from hand-filled pixels and palettes. Each is wrapped in an XFTX file, and the paletted
 * file and a plain ARGB file are also combined in an MFTF container. The models and motions come
 * from the demo builders and their writers.
 */
#include "tools/datagen/RenderContent.h"

#include <algorithm>

#include "tools/datagen/ModelWriter.h"
#include "tools/datagen/MotionWriter.h"
#include "tools/datagen/TextureWriter.h"

namespace datagen {

namespace {

// Small integer hash for deterministic texture noise.
DWORD Hash(DWORD x, DWORD y, DWORD seed) {
  DWORD h = x * 374761393u + y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  // Only the low 5 bits of the result are used below.
  return h ^ (h >> 16);
}

DWORD ArgbOf(DWORD a, DWORD r, DWORD g, DWORD b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

XftxImage ClothImage(DWORD seed, DWORD base, const char* name, int pattern) {
  return MakeArgbImage(
      64, 64, 7,
      [=](DWORD x, DWORD y, DWORD level) {
        // The mip level is folded into the seed, so each level gets its own noise. shade runs from
        // 224 to 255, so a channel never exceeds the base colour.
        const DWORD n = Hash(x, y, seed + level) & 31;
        const DWORD r = (base >> 16) & 0xFF, g = (base >> 8) & 0xFF, b = base & 0xFF;
        DWORD shade = 224 + n;
        // Shifting by the level maps level coordinates back to level 0, so the bands stay 8
        // level-0 texels wide on every mip. At level 1, y = 4 gives 8 / 8 = 1, which is odd, so
        // that texel is 60 darker.
        if (pattern == 1 && ((y << level) / 8) % 2) shade -= 60;
        if (pattern == 2 && (((x << level) / 8) + ((y << level) / 8)) % 2) shade -= 60;
        return ArgbOf(0xFF, r * shade / 255, g * shade / 255, b * shade / 255);
      },
      name);
}

XftxImage PalettedImage() {
  XftxImage image;
  image.width = 32, image.height = 32;
  image.format = kFmtP8;
  image.levelCount = 1;
  image.frameCount = 2;
  Bytes pixels(32 * 32);
  for (DWORD y = 0; y < 32; ++y)
    for (DWORD x = 0; x < 32; ++x) pixels[y * 32 + x] = static_cast<BYTE>((x / 4 + y / 4) % 4);
  image.levels.push_back(pixels);
  for (int frame = 0; frame < 2; ++frame) {
    // Each palette has 256 four-byte entries, with all entries past the fourth left at zero. Bytes
    // 0 and 2 ramp in opposite directions and swap ramps between the two frames.
    Bytes palette(256 * 4, 0);
    for (int e = 0; e < 4; ++e) {
      palette[4 * e + 0] = static_cast<BYTE>(frame ? 40 + 50 * e : 200 - 40 * e);
      palette[4 * e + 1] = static_cast<BYTE>(60 + 30 * e);
      palette[4 * e + 2] = static_cast<BYTE>(frame ? 200 - 40 * e : 40 + 50 * e);
      palette[4 * e + 3] = 0xFF;
    }
    image.palettes.push_back(palette);
  }
  image.name = "banner";
  return image;
}

XftxImage UiAtlas() {
  // Panels with a bevelled border in the top half, buttons in three states
  // below; translucent fill so windows show the scene behind them.
  return MakeArgbImage(
      256, 256, 1,
      [](DWORD x, DWORD y, DWORD) {
        if (y < 128) {
          // Distance to the nearest edge of the top 256 x 128 panel: the outer 2 texels are light,
          // the next 2 dark.
          const DWORD border = std::min(std::min(x, 255 - x), std::min(y, 127 - y));
          if (border < 2) return ArgbOf(0xFF, 200, 170, 110);
          if (border < 4) return ArgbOf(0xFF, 90, 60, 30);
          return ArgbOf(0xC0, 20, 30, 50 + (y / 4));
        }
        // The bottom half holds three 86-texel columns, one per state, in rows of 32. The third
        // column ends at 255, so it is only 84 wide.
        const DWORD state = (x / 86) % 3;
        const DWORD by = (y - 128) % 32;
        if (by < 2 || by > 29 || x % 86 < 2 || x % 86 > 83) return ArgbOf(0xFF, 60, 40, 20);
        const DWORD light = 120 + state * 40 + (31 - by) * 2;
        return ArgbOf(0xFF, light, light * 3 / 4, light / 2);
      },
      "ui");
}

}  // namespace

std::vector<RenderResource> DemoRenderResources() {
  std::vector<RenderResource> out;
  XftxFile skins;
  skins.images = {ClothImage(1, 0x3050A0, "cloth", 0), ClothImage(2, 0xA03030, "stripes", 1),
                  ClothImage(3, 0x40A040, "checks", 2)};
  out.push_back({kFigureSkinTexture, BuildXftx(skins)});
  XftxFile paletted;
  paletted.images = {PalettedImage()};
  out.push_back({kFigurePalettedTexture, BuildXftx(paletted)});
  XftxFile argb;
  argb.images = {ClothImage(4, 0x808080, "plain", 0)};
  // The MFTF container holds the same paletted file next to an ARGB file, each keyed by its
  // format.
  out.push_back(
      {kFigureMultiFormatTexture, BuildMftf({{kFmtP8, BuildXftx(paletted)}, {kFmtA8R8G8B8, BuildXftx(argb)}})});
  XftxFile ui;
  ui.images = {UiAtlas()};
  out.push_back({kUiAtlasTexture, BuildXftx(ui)});
  const float widths[3] = {1.0f, 1.2f, 0.85f};
  for (int i = 0; i < 3; ++i) out.push_back({kFigureModels[i], BuildXvmd(DemoFigureModel(widths[i]))});
  out.push_back({kWalkMotion, BuildTod2(DemoWalkMotion(60))});
  out.push_back({kIdleMotion, BuildTod2(DemoIdleMotion(120))});
  return out;
}

}  // namespace datagen
