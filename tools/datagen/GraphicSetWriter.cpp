#include "tools/datagen/GraphicSetWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/datagen/ContainerWriter.h"
#include "tools/datagen/DemoPainting.h"
#include "tools/datagen/ScoreDisplayGraphics.h"

namespace datagen {

namespace {}  // namespace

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
    for (float f : e.uv) AppendF32(out, f);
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

namespace {

constexpr DWORD kTimber = 0xFF6A4A2C, kTimberDark = 0xFF3A2818, kParchment = 0xFFE8D8B0, kBrass = 0xFFC89850,
                kBrassLight = 0xFFF0D890, kBrassDark = 0xFF8A6430, kNavy = 0xE0203048, kSea = 0xFF3868A8;

// Places elements on textures of `size` x `size` shelf by shelf.
class ShelfPacker {
 public:
  ShelfPacker(GraphicSet& set, int size, int textureCount) : m_set(set), m_size(size) {
    for (int i = 0; i < textureCount; ++i) m_canvases.emplace_back(size, size);
  }
  // The canvas and the place of a new element of w x h. Each element has a
  // ring of one pixel of its own around it, which Finish fills with copies
  // of the element's edge pixels: linear filtering at the element's edges,
  // stretched or not, then blends the element with itself and never with
  // its neighbours or the empty texture.
  Canvas& Place(DWORD id, int w, int h, int& x, int& y) {
    if (m_x + w + 2 > m_size) {
      m_x = 0;
      m_y += m_shelf + 2;
      m_shelf = 0;
    }
    if (m_y + h + 2 > m_size) {
      ++m_texture;
      m_x = m_y = m_shelf = 0;
    }
    // More elements than the textures planned: one more texture rather
    // than a write past the last.
    if (m_texture >= int(m_canvases.size())) m_canvases.emplace_back(m_size, m_size);
    x = m_x + 1;
    y = m_y + 1;
    m_x += w + 2;
    m_shelf = std::max(m_shelf, h);
    m_placed.push_back(Placed{m_texture, x, y, w, h});
    if (m_set.elements.size() <= id) m_set.elements.resize(id + 1);
    GraphicElement& e = m_set.elements[id];
    e.textureIndex = DWORD(m_texture);
    e.width = w;
    e.height = h;
    const float size = float(m_size);
    e.uv[0] = float(x) / size;
    e.uv[1] = float(y) / size;
    e.uv[2] = float(x + w) / size;
    e.uv[3] = float(y + h) / size;
    return m_canvases[size_t(m_texture)];
  }
  // Moves on to the next texture unless `count` more elements of w x h fit
  // on the current one, so that they all share one texture.
  void KeepTogether(int count, int w, int h) {
    int x = m_x, y = m_y, shelf = m_shelf;
    for (int i = 0; i < count; ++i) {
      if (x + w + 2 > m_size) {
        x = 0;
        y += shelf + 2;
        shelf = 0;
      }
      if (y + h + 2 > m_size) {
        ++m_texture;
        m_x = m_y = m_shelf = 0;
        return;
      }
      x += w + 2;
      shelf = std::max(shelf, h);
    }
  }
  void Finish(const std::vector<DWORD>& formatKinds) {
    for (const Placed& p : m_placed) {
      Canvas& c = m_canvases[size_t(p.texture)];
      for (int py = p.y - 1; py <= p.y + p.h; ++py)
        for (int px = p.x - 1; px <= p.x + p.w; ++px) {
          if (px >= p.x && px < p.x + p.w && py >= p.y && py < p.y + p.h) continue;
          const int sx = std::clamp(px, p.x, p.x + p.w - 1), sy = std::clamp(py, p.y, p.y + p.h - 1);
          c.Set(px, py, c.Get(sx, sy));
        }
    }
    for (size_t i = 0; i < m_canvases.size(); ++i) {
      GraphicTexture t;
      t.width = SHORT(m_size);
      t.height = SHORT(m_size);
      t.formatKind = i < formatKinds.size() ? formatKinds[i] : 0;
      t.pixels = m_canvases[i].pixels;
      m_set.textures.push_back(std::move(t));
    }
  }

 private:
  struct Placed {
    int texture, x, y, w, h;
  };
  GraphicSet& m_set;
  int m_size;
  std::vector<Canvas> m_canvases;
  std::vector<Placed> m_placed;
  int m_texture = 0, m_x = 0, m_y = 0, m_shelf = 0;
};

struct FrameStyle {
  DWORD rim, frame, fill;
  int rimWidth, frameWidth;
  bool grain;
};

// One piece (row, column of a 3 x 3 frame) painted at (x, y), w x h.
void FramePiece(Canvas& c, int x, int y, int w, int h, int row, int column, const FrameStyle& style) {
  for (int py = 0; py < h; ++py)
    for (int px = 0; px < w; ++px) {
      const int big = 1 << 20;
      const int dy = row == 0 ? py : row == 2 ? h - 1 - py : big;
      const int dx = column == 0 ? px : column == 2 ? w - 1 - px : big;
      const int d = std::min(dx, dy);
      DWORD colour;
      if (dx == 0 && dy == 0)
        colour = 0;  // rounded outer corner
      else if (d < style.rimWidth)
        colour = style.rim;
      else if (d < style.frameWidth)
        colour =
            style.grain ? MixColour(style.frame, kTimberDark, 0.3f * PaintNoise((x + px) / 3, y + py)) : style.frame;
      else if ((style.fill >> 24) == 0xFF)
        colour = MixColour(style.fill, 0xFFD8C498, 0.35f * PaintNoise(x + px, y + py));
      else
        colour = style.fill;
      c.Set(x + px, y + py, colour);
    }
}

void NineSlice(ShelfPacker& packer, DWORD first, int corner, const FrameStyle& style) {
  for (int i = 0; i < 9; ++i) {
    int x, y;
    Canvas& c = packer.Place(first + DWORD(i), corner, corner, x, y);
    FramePiece(c, x, y, corner, corner, i / 3, i % 3, style);
  }
}

// One piece of the speech balloons' frame (row, column of a 3 x 3 frame,
// 16 x 16) at (x, y): a light field in a dark rim 2 pixels wide whose outer
// corners are rounded with a radius of 6. The texts stand 8 pixels in from
// the balloon's edge, on the field.
void BalloonPiece(Canvas& c, int x, int y, int row, int column) {
  constexpr DWORD kRim = kTimberDark, kField = 0xFFFBF7EE;
  constexpr int kSize = 16, kRimWidth = 2, kRadius = 6;
  for (int py = 0; py < kSize; ++py)
    for (int px = 0; px < kSize; ++px) {
      // Distances from the piece's outer edges (none for the middle).
      const int big = 1 << 20;
      const int dy = row == 0 ? py : row == 2 ? kSize - 1 - py : big;
      const int dx = column == 0 ? px : column == 2 ? kSize - 1 - px : big;
      DWORD colour = kField;
      if (dx < kRadius && dy < kRadius) {
        // The rounded corner, measured from the pixel's centre.
        const float ex = float(kRadius) - (float(dx) + 0.5f), ey = float(kRadius) - (float(dy) + 0.5f);
        const float d = std::sqrt(ex * ex + ey * ey);
        colour = d > float(kRadius) ? 0 : d > float(kRadius - kRimWidth) ? kRim : kField;
      } else if (std::min(dx, dy) < kRimWidth) {
        colour = kRim;
      }
      c.Set(x + px, y + py, colour);
    }
}

// The balloon's tail, 16 x 16, pointing down from the middle of its top
// edge: the balloon draws it over its bottom edge, 3 pixels up, so that its
// field covers the frame's rim there and its own rim goes on from it.
void BalloonTail(Canvas& c, int x, int y) {
  constexpr DWORD kRim = kTimberDark, kField = 0xFFFBF7EE;
  for (int py = 0; py < 16; ++py)
    for (int px = 0; px < 16; ++px) {
      // Half the width at this row: 8 at the top, narrowing to the tip.
      const float half = 8.0f * float(16 - py) / 16.0f;
      const float from = std::fabs(float(px) + 0.5f - 8.0f);
      DWORD colour = 0;
      if (from < half) colour = (from >= half - 2.0f || py >= 14) ? kRim : kField;
      c.Set(x + px, y + py, colour);
    }
}

// An arrow of a scroll bar: brass square with a triangle; look 0 normal,
// 1 pressed, 2 marked.
void Arrow(Canvas& c, int x, int y, int direction, int look) {
  const DWORD face = look == 1 ? kBrassDark : look == 2 ? kBrassLight : kBrass;
  c.FillRect(x, y, x + 16, y + 16, face);
  c.Rim(x, y, x + 16, y + 16, 1, kTimberDark);
  for (int i = 0; i < 5; ++i)
    for (int j = -i; j <= i; ++j) {
      int ax = 8 + j, ay = 5 + i;  // pointing up
      if (direction == 1) ay = 10 - i;
      if (direction == 2) std::swap(ax, ay);
      if (direction == 3) {
        std::swap(ax, ay);
        ax = 15 - ax;
      }
      c.Set(x + ax, y + ay, kTimberDark);
    }
}

}  // namespace

GraphicSet DemoCommonGraphics() {
  // Window parts of a harbour office: timber frames, parchment panels, brass
  // buttons and fittings, on seven textures.
  GraphicSet set;
  ShelfPacker packer(set, 256, 7);
  const FrameStyle thin{kTimberDark, kTimberDark, kParchment, 1, 1, false};
  // The value boxes of the dialogs (kind 1) hold black text: a light field
  // in a brass rim.
  const FrameStyle valueBox{kBrassDark, kBrass, 0xFFF4ECD4, 1, 2, false};
  const FrameStyle select{kBrass, kBrassLight, 0x80F0D890, 1, 2, false};
  const FrameStyle lamp{kTimberDark, kBrass, 0x00000000, 1, 3, false};
  const FrameStyle timberWide{kTimberDark, kTimber, kParchment, 1, 7, true};
  const FrameStyle window{kTimberDark, kTimber, kParchment, 1, 3, true};
  const FrameStyle tooltip{kBrass, kNavy, kNavy, 1, 1, false};
  // The dialogs' frame (kind 7, corners 20): 8 pixels of timber, so that the
  // texts 16 pixels in stand on parchment clear of it.
  const FrameStyle command{kTimberDark, kTimber, kParchment, 2, 8, true};
  const FrameStyle navy{0xFF182840, 0xFF304870, 0xFFD8E0E8, 1, 2, false};
  const FrameStyle panel{0xFF101820, 0xC0203040, 0xA0203040, 1, 2, false};
  NineSlice(packer, 0, 4, thin);
  NineSlice(packer, 9, 4, valueBox);
  NineSlice(packer, 18, 4, select);
  NineSlice(packer, 27, 4, lamp);
  NineSlice(packer, 36, 4, window);
  NineSlice(packer, 45, 4, tooltip);
  NineSlice(packer, 54, 8, timberWide);
  NineSlice(packer, 63, 4, navy);
  NineSlice(packer, 72, 4, panel);
  NineSlice(packer, 98, 20, command);
  int x, y;
  // Decoration lines: a timber rule, vertical and horizontal, and a sea-blue
  // rule.
  for (int i = 0; i < 3; ++i) {
    Canvas& c = packer.Place(81 + DWORD(i), 4, 4, x, y);
    c.FillRect(x + 1, y + (i == 0 ? 1 : 0), x + 3, y + (i == 2 ? 3 : 4), kTimberDark);
  }
  for (int i = 0; i < 3; ++i) {
    Canvas& c = packer.Place(84 + DWORD(i), i == 1 ? 4 : 2, 4, x, y);
    c.FillRect(x, y + 1, x + (i == 1 ? 4 : 2), y + 3, kTimberDark);
  }
  for (int i = 0; i < 3; ++i) {
    Canvas& c = packer.Place(87 + DWORD(i), 4, 4, x, y);
    c.FillRect(x + (i == 0 ? 1 : 0), y + 1, x + (i == 2 ? 3 : 4), y + 3, kSea);
  }
  // The command window: corners 24 x 24, sides 8 wide.
  for (int i = 0; i < 9; ++i) {
    const int w = (i == 3 || i == 5) ? 8 : 24;
    Canvas& c = packer.Place(107 + DWORD(i), w, 24, x, y);
    FramePiece(c, x, y, w, 24, i / 3, i % 3, window);
  }
  // The command buttons' back plate: 80, 16 and 32 wide.
  const int backWidths[3] = {80, 16, 32};
  for (int i = 0; i < 3; ++i) {
    Canvas& c = packer.Place(116 + DWORD(i), backWidths[i], 24, x, y);
    FramePiece(c, x, y, backWidths[i], 24, 1, i, FrameStyle{kTimberDark, kTimber, kTimber, 1, 2, true});
    c.FillRect(x, y, x + backWidths[i], y + 1, kTimberDark);
    c.FillRect(x, y + 23, x + backWidths[i], y + 24, kTimberDark);
  }
  // Button looks: normal 136, pushed 139, hot 142: caps 8 wide.
  const DWORD tops[3] = {kBrassLight, kBrassDark, 0xFFFFF0C0};
  const DWORD bottoms[3] = {kBrassDark, kBrass, kBrass};
  for (int look = 0; look < 3; ++look)
    for (int i = 0; i < 3; ++i) {
      const int w = i == 1 ? 16 : 8;
      Canvas& c = packer.Place(136 + DWORD(look * 3 + i), w, 24, x, y);
      c.VerticalGradient(x, y, x + w, y + 24, tops[look], bottoms[look]);
      c.FillRect(x, y, x + w, y + 1, kTimberDark);
      c.FillRect(x, y + 23, x + w, y + 24, kTimberDark);
      if (i != 1) c.FillRect(i == 0 ? x : x + w - 1, y, i == 0 ? x + 1 : x + w, y + 24, kTimberDark);
    }
  // Scroll bar arrows: up 145, down 148, left 151, right 154; three looks.
  for (int direction = 0; direction < 4; ++direction)
    for (int look = 0; look < 3; ++look) {
      Canvas& c = packer.Place(145 + DWORD(direction * 3 + look), 16, 16, x, y);
      Arrow(c, x, y, direction, look);
    }
  // Thumbs: start cap, body, end cap, start cap at the start, end cap at
  // the end; vertical from 157, horizontal from 163.
  for (int horizontal = 0; horizontal < 2; ++horizontal)
    for (int i = 0; i < 6; ++i) {
      const bool cap = i != 1 && i != 5;
      const int w = horizontal && cap ? 8 : 16, h = !horizontal && cap ? 8 : 16;
      Canvas& c = packer.Place(157 + DWORD(horizontal * 6 + i), w, h, x, y);
      c.FillRect(x + 1, y + 1, x + w - 1, y + h - 1, i >= 3 && i <= 4 ? kBrassDark : kBrass);
      c.Rim(x, y, x + w, y + h, 1, kTimberDark);
    }
  // Tracks: vertical 169 (8 x 16), horizontal 170 (16 x 8).
  {
    Canvas& c = packer.Place(169, 8, 16, x, y);
    c.FillRect(x + 2, y, x + 6, y + 16, kTimberDark);
    Canvas& d = packer.Place(170, 16, 8, x, y);
    d.FillRect(x, y + 2, x + 16, y + 6, kTimberDark);
  }
  // The index label back: a parchment tab whose ends fade out.
  for (int i = 0; i < 3; ++i) {
    Canvas& c = packer.Place(171 + DWORD(i), 16, 20, x, y);
    for (int py = 0; py < 20; ++py)
      for (int px = 0; px < 16; ++px) {
        int fade = i == 0 ? px : i == 2 ? 15 - px : 16;
        const DWORD alpha = DWORD(std::min(255, 24 + fade * 16));
        const bool edge = py == 0 || py == 19;
        c.Set(x + px, y + py, (alpha << 24) | ((edge ? kBrassDark : kParchment) & 0xFFFFFF));
      }
  }
  // The speech balloons' frame, 120 to 128, and tail, 129: the balloons
  // draw all ten with the texture of 120.
  packer.KeepTogether(10, 16, 16);
  for (int i = 0; i < 10; ++i) {
    Canvas& c = packer.Place(120 + DWORD(i), 16, 16, x, y);
    if (i < 9)
      BalloonPiece(c, x, y, i / 3, i % 3);
    else
      BalloonTail(c, x, y);
  }
  // Every other element up to 173: small brass badges, each with its own
  // pattern.
  for (DWORD id = 0; id <= 173; ++id) {
    if (id < set.elements.size() && set.elements[id].width != 0) continue;
    Canvas& c = packer.Place(id, 16, 16, x, y);
    c.Disc(x + 8, y + 8, 7, kTimberDark);
    c.Disc(x + 8, y + 8, 6, MixColour(kBrass, kSea, float(id % 5) / 5.0f));
    c.Disc(x + 8, y + 8, 1 + int(id % 4), kBrassLight);
  }
  packer.Finish({0, 1, 1, 2, 2, 0, 0});
  // The score display of the tour scenes: elements 174 to 222.
  AddScoreDisplayGraphics(set);
  return set;
}

namespace {

// A compass rose of radius r.
void CompassRose(Canvas& c, int cx, int cy, int r) {
  c.Ring(cx, cy, r, r - 3, kBrass);
  c.Ring(cx, cy, r - 6, r - 7, kBrassDark);
  for (int i = -r + 4; i <= r - 4; ++i) {
    const int w = (r - 4 - std::abs(i)) / 5;
    c.FillRect(cx - w, cy + i, cx + w + 1, cy + i + 1, i < 0 ? 0xFFB03020 : kBrassLight);
    c.FillRect(cx + i, cy - w, cx + i + 1, cy + w + 1, kBrassLight);
  }
  c.Disc(cx, cy, 3, kTimberDark);
}

GraphicTexture TextureOf(const Canvas& c, DWORD formatKind) {
  GraphicTexture t;
  t.width = SHORT(c.width);
  t.height = SHORT(c.height);
  t.formatKind = formatKind;
  t.pixels = c.pixels;
  return t;
}

// Places a part of `source` at (x, y) of `target` and records its element.
void PutElement(GraphicSet& set, DWORD index, DWORD textureIndex, Canvas& target, int x, int y, const Canvas& source,
                int sx, int sy, int w, int h) {
  const std::vector<DWORD> part = source.Cut(sx, sy, w, h);
  for (int row = 0; row < h; ++row)
    for (int column = 0; column < w; ++column) target.Set(x + column, y + row, part[size_t(row) * w + column]);
  if (set.elements.size() <= index) set.elements.resize(index + 1);
  GraphicElement& e = set.elements[index];
  e.textureIndex = textureIndex;
  e.width = w;
  e.height = h;
  e.uv[0] = float(x) / float(target.width);
  e.uv[1] = float(y) / float(target.height);
  e.uv[2] = float(x + w) / float(target.width);
  e.uv[3] = float(y + h) / float(target.height);
}

// A start button face of 192 x 40 with an emblem: look 0 normal, 1 lit,
// 2 pressed.
Canvas StartButtonFace(int emblem, int look) {
  Canvas c(192, 40);
  c.VerticalGradient(2, 2, 190, 38,
                     look == 1   ? 0xFFFFF0C0
                     : look == 2 ? kBrassDark
                                 : kBrassLight,
                     look == 2 ? kBrass : kBrassDark);
  c.Rim(0, 0, 192, 40, 2, kTimberDark);
  const DWORD ink = look == 2 ? kParchment : kTimberDark;
  if (emblem == 0) {
    // A bow pointing right: start.
    for (int i = 0; i < 12; ++i) c.FillRect(88 + i, 8 + i / 2, 89 + i, 32 - i / 2, ink);
  } else if (emblem == 1) {
    // A ship's wheel: settings.
    c.Ring(96, 20, 12, 9, ink);
    for (int i = -14; i <= 14; ++i) {
      c.Set(96 + i, 20, ink);
      c.Set(96, 20 + i, ink);
    }
  } else {
    // An anchor: leave port.
    c.FillRect(95, 8, 98, 30, ink);
    c.FillRect(88, 12, 105, 14, ink);
    c.Ring(96, 24, 9, 7, ink);
    c.FillRect(85, 14, 108, 24, look == 2 ? kBrassDark : kBrass);
    c.FillRect(95, 8, 98, 30, ink);
  }
  return c;
}

}  // namespace

GraphicSet DemoStartupGraphics() {
  GraphicSet set;
  // The title: a parchment banner with a compass rose over the harbour,
  // 768 x 384, cut into 512 and 256 wide; the footer band of 600 x 48 in
  // three pieces.
  Canvas title(768, 384);
  for (int y = 60; y < 324; ++y)
    for (int x = 40; x < 728; ++x) {
      const float nx = (float(x) - 384.0f) / 344.0f, ny = (float(y) - 192.0f) / 132.0f;
      const float d = nx * nx + ny * ny;
      if (d <= 1.0f)
        title.Set(x, y,
                  d > 0.93f   ? kTimberDark
                  : d > 0.86f ? kBrass
                              : MixColour(kParchment, 0xFFD8C498, 0.4f * PaintNoise(x, y)));
    }
  CompassRose(title, 170, 192, 70);
  title.Text(270, 130, "HARBOUR", 9, kTimberDark);
  title.Text(300, 215, "BENCHMARK", 5, kTimber);
  // The start window's buttons stand at (88, 272) of the title, 192 x 40 and
  // 200 apart, with their captions in black 44 pixels below each top: a
  // parchment ribbon under the row keeps the captions off the pier and the
  // banner's rim.
  title.FillRect(kCaptionRibbon.left, kCaptionRibbon.top, kCaptionRibbon.right, kCaptionRibbon.bottom, kTimberDark);
  title.FillRect(kCaptionRibbon.left + 2, kCaptionRibbon.top, kCaptionRibbon.right - 2, kCaptionRibbon.bottom - 2,
                 kParchment);
  Canvas footer(600, 48);
  footer.VerticalGradient(0, 8, 600, 40, kTimber, kTimberDark);
  for (int x = 12; x < 600; x += 48) footer.Disc(x, 24, 5, kBrass);
  Canvas sheet(1024, 512);
  PutElement(set, 0, 0, sheet, 0, 0, title, 0, 0, 512, 384);
  PutElement(set, 1, 0, sheet, 512, 0, title, 512, 0, 256, 384);
  PutElement(set, 2, 0, sheet, 0, 400, footer, 0, 0, 256, 48);
  PutElement(set, 3, 0, sheet, 256, 400, footer, 256, 0, 256, 48);
  PutElement(set, 4, 0, sheet, 512, 400, footer, 512, 0, 88, 48);
  Canvas badge(64, 48);
  CompassRose(badge, 32, 24, 22);
  PutElement(set, 5, 0, sheet, 768, 400, badge, 0, 0, 64, 48);
  // The start buttons: three emblems in three looks, 192 x 40 each
  // (elements 6 to 14).
  Canvas buttons(512, 256);
  for (int emblem = 0; emblem < 3; ++emblem)
    for (int look = 0; look < 3; ++look) {
      const int index = emblem * 3 + look;
      const Canvas face = StartButtonFace((emblem + 2) % 3, look);
      PutElement(set, DWORD(6 + index), 1, buttons, (index / 5) * 256, (index % 5) * 48, face, 0, 0, 192, 40);
    }
  set.textures.push_back(TextureOf(sheet, 0));
  set.textures.push_back(TextureOf(buttons, 2));
  return set;
}

namespace {

// The end logo on a canvas: a navy plate with a compass rose and the
// harbour's name.
Canvas LogoCanvas(int w, int h) {
  Canvas c(w, h);
  c.FillRect(4, 4, w - 4, h - 4, 0xF0182840);
  c.Rim(4, 4, w - 4, h - 4, 3, kBrass);
  const int r = (h - 40) / 2;
  CompassRose(c, 20 + r + 10, h / 2, r);
  // The name as large as the plate leaves room for, right of the rose and
  // 8 pixels clear of the rim's inner edge.
  const int x = 2 * r + 60;
  int scale = h > 240 ? 8 : 6;
  while (scale > 2 && x + Canvas::TextWidth("HARBOUR", scale) > w - 7 - 8) --scale;
  c.Text(x, h / 2 - 7 * scale, "HARBOUR", scale, kBrassLight);
  c.Text(x + 4, h / 2 + 12, "BENCHMARK", scale / 2, kParchment);
  return c;
}

}  // namespace

GraphicSet DemoLogoGraphics() {
  GraphicSet set;
  // Small layout: 467 x 211 in two pieces (256 and 211 wide); large layout:
  // 596 x 269 in six (256, 256, 84 wide; 256 and 13 high).
  const Canvas small = LogoCanvas(467, 211);
  const Canvas large = LogoCanvas(596, 269);
  Canvas t0(512, 256), t1(256, 256), t2(256, 256), t3(128, 256), t4(1024, 16);
  PutElement(set, 0, 0, t0, 0, 0, small, 0, 0, 256, 211);
  PutElement(set, 1, 0, t0, 256, 0, small, 256, 0, 211, 211);
  PutElement(set, 5, 1, t1, 0, 0, large, 0, 0, 256, 256);
  PutElement(set, 6, 2, t2, 0, 0, large, 256, 0, 256, 256);
  PutElement(set, 7, 3, t3, 0, 0, large, 512, 0, 84, 256);
  PutElement(set, 2, 4, t4, 0, 0, large, 0, 256, 256, 13);
  PutElement(set, 3, 4, t4, 256, 0, large, 256, 256, 256, 13);
  PutElement(set, 4, 4, t4, 512, 0, large, 512, 256, 84, 13);
  for (const Canvas* c : {&t0, &t1, &t2, &t3, &t4}) set.textures.push_back(TextureOf(*c, 0));
  return set;
}

}  // namespace datagen
