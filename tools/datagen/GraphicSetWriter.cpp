#include "tools/datagen/GraphicSetWriter.h"

#include <cstring>

#include "tools/datagen/ContainerWriter.h"
#include "tools/datagen/ScoreDisplayGraphics.h"

namespace datagen {

namespace {

void AppendFloat(Bytes& out, float value) {
  DWORD bits;
  std::memcpy(&bits, &value, 4);
  AppendU32(out, bits);
}

// A texture of `width` x `height` filled by `pixel(x, y)`.
template <typename Pixel>
GraphicTexture MakeTexture(SHORT width, SHORT height, DWORD formatKind, Pixel pixel) {
  GraphicTexture texture;
  texture.width = width;
  texture.height = height;
  texture.formatKind = formatKind;
  texture.pixels.resize(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) texture.pixels[size_t(y) * width + x] = pixel(x, y);
  return texture;
}

GraphicSet WholeTextures(std::vector<GraphicTexture> textures) {
  GraphicSet set;
  set.textures = std::move(textures);
  for (DWORD i = 0; i < set.textures.size(); ++i) set.elements.push_back(WholeTextureElement(set, i));
  return set;
}

DWORD Shade(DWORD base, int amount) {
  auto channel = [&](int shift) {
    int c = int((base >> shift) & 0xFF) + amount;
    return DWORD(c < 0 ? 0 : c > 255 ? 255 : c) << shift;
  };
  return (base & 0xFF000000) | channel(16) | channel(8) | channel(0);
}

}  // namespace

GraphicElement WholeTextureElement(const GraphicSet& set, DWORD textureIndex) {
  GraphicElement element;
  element.textureIndex = textureIndex;
  if (textureIndex < set.textures.size()) {
    element.width = set.textures[textureIndex].width;
    element.height = set.textures[textureIndex].height;
  }
  return element;
}

Bytes BuildGraphicSetData(const GraphicSet& set) {
  Bytes out;
  AppendU32(out, DWORD(set.elements.size()));
  AppendU32(out, 0);
  AppendU32(out, DWORD(12 + 28 * set.elements.size()));
  for (const GraphicElement& e : set.elements) {
    AppendU32(out, e.textureIndex);
    for (float f : e.uv) AppendFloat(out, f);
    AppendU32(out, DWORD(e.width));
    AppendU32(out, DWORD(e.height));
  }
  for (const GraphicTexture& t : set.textures) {
    AppendU16(out, WORD(t.width));
    AppendU16(out, WORD(t.height));
    AppendU32(out, t.value);
    AppendU32(out, t.formatKind);
    DWORD picture = DWORD(t.height) * DWORD(t.width) * 4;
    AppendU32(out, picture);
    AppendU32(out, picture);
    for (size_t i = 0; i < size_t(t.width) * size_t(t.height); ++i)
      AppendU32(out, i < t.pixels.size() ? t.pixels[i] : 0);
  }
  return out;
}

Bytes BuildGraphicSetFile(const GraphicSet& set) {
  return BuildMwcContainer(BuildGraphicSetData(set));
}

GraphicSet DemoCommonGraphics() {
  // Window parts in the sea's blues and a parchment tone: frame, title bar,
  // buttons in three states, a scroll bar and an icon sheet.
  std::vector<GraphicTexture> textures;
  textures.push_back(MakeTexture(64, 64, 0, [](int x, int y) {
    bool edge = x < 2 || y < 2 || x > 61 || y > 61;
    return edge ? 0xFFC8A868u : 0xE0203048u;
  }));
  textures.push_back(MakeTexture(128, 16, 1, [](int, int y) { return Shade(0xFF305080, 6 * (8 - y)); }));
  for (DWORD base : {0xFF506888u, 0xFF6888B0u, 0xFF384860u})
    textures.push_back(MakeTexture(64, 16, 2, [base](int x, int y) {
      bool edge = x == 0 || y == 0 || x == 63 || y == 15;
      return edge ? 0xFF202020u : Shade(base, 4 * (8 - y));
    }));
  textures.push_back(MakeTexture(16, 64, 1, [](int x, int) { return x < 2 || x > 13 ? 0xFF283850u : 0xFF8098B8u; }));
  textures.push_back(MakeTexture(32, 32, 0, [](int x, int y) {
    int dx = x - 16, dy = y - 16;
    return dx * dx + dy * dy < 144 ? 0xFFE0C060u : 0u;
  }));
  GraphicSet set = WholeTextures(std::move(textures));
  AddScoreDisplayGraphics(set);
  return set;
}

GraphicSet DemoStartupGraphics() {
  // The start screen's backdrop (a sky over the sea) and its start button.
  std::vector<GraphicTexture> textures;
  textures.push_back(
      MakeTexture(256, 128, 0, [](int, int y) { return y < 80 ? Shade(0xFF6090C8, -y) : Shade(0xFF204878, 80 - y); }));
  textures.push_back(MakeTexture(128, 32, 2, [](int x, int y) {
    bool edge = x < 2 || y < 2 || x > 125 || y > 29;
    return edge ? 0xFFE0C060u : 0xF0305078u;
  }));
  return WholeTextures(std::move(textures));
}

GraphicSet DemoLogoGraphics() {
  // The end logo in five pieces: four corners of a compass rose and a banner.
  std::vector<GraphicTexture> textures;
  for (int piece = 0; piece < 4; ++piece)
    textures.push_back(MakeTexture(64, 64, 0, [piece](int x, int y) {
      int cx = (piece & 1) ? 0 : 63, cy = (piece & 2) ? 0 : 63;
      int dx = x - cx, dy = y - cy;
      int d = dx * dx + dy * dy;
      return d < 60 * 60 ? (d > 56 * 56 ? 0xFFE0C060u : 0xC0182840u) : 0u;
    }));
  textures.push_back(MakeTexture(128, 32, 0, [](int x, int) { return Shade(0xFF806030, (x % 16) - 8); }));
  return WholeTextures(std::move(textures));
}

}  // namespace datagen
