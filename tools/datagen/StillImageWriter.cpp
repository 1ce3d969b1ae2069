/*
 * Builds the still-image families: an index file plus numbered pack files of raw or
 * container-wrapped A8R8G8B8 pictures, and paints the demo pictures that fill them.
 * StillFamilyRecords and BuildStillFamily each walk the pictures in the same order and call
 * StoredBytes for each one. The record offsets line up with the pack bytes only because both walks
 * stay in step. WriteStillFamily writes every built file under the entry name that
 * FormatDataFileEntry gives for its number. The demo UI family and DemoUiStillNames both walk
 * kDemoButtons, so they list the same keys in the same order.
 */
#include "tools/datagen/StillImageWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/DataFiles.h"
#include "tools/datagen/ContainerWriter.h"
#include "tools/datagen/DemoPainting.h"

namespace datagen {

namespace {

// Exactly width x height words: missing pixels are written as 0 and extra ones are dropped.
Bytes PictureBytes(const StillPicture& picture) {
  Bytes out;
  const size_t count = size_t(picture.width) * picture.height;
  out.reserve(count * 4);
  for (size_t i = 0; i < count; ++i) AppendU32(out, i < picture.pixels.size() ? picture.pixels[i] : 0);
  return out;
}

// The stored form of a picture: raw, or in the compressed container.
Bytes StoredBytes(const StillPicture& picture) {
  // Called once for the records and once for the packs, so the stored size must come out the same
  // each time.
  Bytes raw = PictureBytes(picture);
  return picture.compressed ? BuildMwcContainer(raw) : raw;
}

}  // namespace

// Each layer is drawn over the ones before it: sky or water, then the pier, its posts, the hull
// and the mast. At y = 530, the glitter path is 100 x 0.35 + 6 = 41 pixels either side of x = 700.
DWORD DemoHarbourPixel(int x, int y) {
  const float fx = float(x), fy = float(y);
  const float horizon = 430.0f;
  DWORD colour;
  if (fy < horizon) {
    // The sky mix runs from 0 at the top to just under 1 at the horizon row.
    colour = MixColour(0xFF3A5C8Cu, 0xFFE8B878u, fy / horizon);
    // Hills on the left behind the harbour.
    float hill = horizon - 70.0f * std::exp(-std::pow((fx - 220.0f) / 260.0f, 2.0f)) -
                 40.0f * std::exp(-std::pow((fx - 560.0f) / 150.0f, 2.0f));
    // Each hill is a Gaussian bump above the horizon; the land below the hill line shades over 80
    // rows.
    if (fy > hill) colour = MixColour(0xFF40503Cu, 0xFF586848u, (fy - hill) / 80.0f);
  } else {
    // The water band is 768 - 430 = 338 rows, so the mix reaches about 0.997 on the last row.
    colour = MixColour(0xFF2C5070u, 0xFF10283Cu, (fy - horizon) / 338.0f);
    float wave = std::sin(fx * 0.07f + fy * 0.45f) * 0.5f + 0.5f;
    colour = MixColour(colour, 0xFF4878A0u, wave * 0.25f);
    // The sun's glitter path.
    if (std::fabs(fx - 700.0f) < (fy - horizon) * 0.35f + 6.0f && PaintNoise(x / 3, y) > 0.72f)
      colour = MixColour(colour, 0xFFF0D8A0u, 0.7f);
  }
  // The pier: planks from the lower left towards the middle.
  const float pierTop = 520.0f, pierBottom = 600.0f;
  if (fx < 620.0f && fy > pierTop && fy < pierBottom) {
    int plank = (x / 24);
    colour = MixColour(0xFF6A4A2Cu, 0xFF8A6438u, PaintNoise(plank, 7));
    // Dark seams every 24 columns, and one dark edge row at y = 521.
    if (x % 24 == 0 || int(fy) == int(pierTop) + 1) colour = 0xFF3A2818u;
  }
  // Posts under the pier.
  if (fx < 620.0f && fy >= pierBottom && fy < pierBottom + 90.0f && (x % 80) < 10) colour = 0xFF3A2818u;
  // A moored hull on the right.
  float hullTop = 470.0f, hullLeft = 760.0f, hullRight = 980.0f;
  if (fy > hullTop && fy < hullTop + 60.0f) {
    // The left side slopes in 0.8 pixel per row, the right side 0.24, so the hull narrows
    // downwards.
    float inset = (fy - hullTop) * 0.8f;
    if (fx > hullLeft + inset && fx < hullRight - inset * 0.3f)
      colour = fy < hullTop + 8.0f ? 0xFFC89850u : 0xFF503420u;
  }
  // Its mast.
  if (fx > 858.0f && fx < 864.0f && fy > 250.0f && fy <= hullTop) colour = 0xFF503420u;
  return colour;
}

namespace {

// The word centred on the picture in 5 x 7 capitals, twice their size when
// it fits.
void DrawWord(StillPicture& p, const std::string& word, DWORD colour) {
  // Large letters need 12 pixels per character plus 8: "GRAPHICS" needs 104, which fits 112.
  const int scale = int(word.size()) * 6 * 2 + 8 <= int(p.width) ? 2 : 1;
  Canvas canvas(int(p.width), int(p.height));
  // Draws over the existing face: the pixels go into the canvas and are moved back afterwards.
  canvas.pixels = p.pixels;
  canvas.CentredText(0, 0, int(p.width), int(p.height), word, scale, colour);
  p.pixels = std::move(canvas.pixels);
}

// A brass button face with a word: look 0 normal, 1 lit, 2 pressed.
StillPicture BrassButton(DWORD imageId, DWORD width, DWORD height, const std::string& word, int look) {
  StillPicture p;
  p.imageId = imageId;
  p.width = width;
  p.height = height;
  p.pixels.resize(size_t(width) * height);
  const DWORD top = look == 1 ? 0xFFF4D890u : look == 2 ? 0xFFA07830u : 0xFFE0B860u;
  const DWORD bottom = look == 1 ? 0xFFC09040u : look == 2 ? 0xFF806020u : 0xFFA07830u;
  for (DWORD y = 0; y < height; ++y)
    for (DWORD x = 0; x < width; ++x) {
      // A 2-pixel dark rim; the 2 x 2 corner squares are set after it and become 0, which is fully
      // transparent.
      bool rim = x < 2 || y < 2 || x + 2 >= width || y + 2 >= height;
      bool corner = (x < 2 || x + 2 >= width) && (y < 2 || y + 2 >= height);
      DWORD c = MixColour(top, bottom, float(y) / float(height));
      if (rim) c = 0xFF4A3418u;
      if (corner) c = 0;
      p.pixels[size_t(y) * width + x] = c;
    }
  // The pressed look uses light letters on its darker face.
  DrawWord(p, word, look == 2 ? 0xFFF8F0D8u : 0xFF2A1C0Cu);
  return p;
}

// A parchment panel with a brass rim and an arrow pointing down (the drop
// buttons) or a word.
StillPicture DropButton(DWORD imageId, int look) {
  // Rows 8 to 12 hold a down-pointing triangle, 10 pixels wide at the top and 2 at the tip.
  StillPicture p = BrassButton(imageId, 20, 20, "", look);
  for (int row = 0; row < 5; ++row)
    for (int x = 5 + row; x < 15 - row; ++x) p.pixels[size_t(8 + row) * 20 + x] = 0xFF2A1C0Cu;
  return p;
}

}  // namespace

// Counts are written as given, with no check against the vectors, so the index can disagree with
// its own items.
Bytes BuildStillIndex(DWORD fixCount, DWORD value1, int cellWidth, int cellHeight, DWORD imageCount, DWORD value2,
                      const std::vector<StillFixItem>& fixItems, const std::vector<StillImageRecord>& images) {
  Bytes out;
  AppendU32(out, fixCount);
  AppendU32(out, value1);
  AppendU32(out, DWORD(cellWidth));
  AppendU32(out, DWORD(cellHeight));
  AppendU32(out, imageCount);
  AppendU32(out, value2);
  for (const StillFixItem& f : fixItems) {
    for (DWORD v : {f.groupKey, f.imageKey, f.imageId, f.width, f.height}) AppendU32(out, v);
  }
  for (const StillImageRecord& r : images) {
    for (DWORD v : {r.imageId, r.width, r.height, r.pack, r.offset, r.size, r.compressed}) AppendU32(out, v);
  }
  return out;
}

std::vector<StillImageRecord> StillFamilyRecords(const StillFamily& family) {
  std::vector<StillImageRecord> records;
  std::vector<DWORD> packSizes;
  for (const StillPicture& picture : family.pictures) {
    // Each pack's offset is the running total of the stored sizes already placed there: sizes 100
    // and 200 in pack 0 give offsets 0 and 100.
    if (packSizes.size() <= picture.pack) packSizes.resize(picture.pack + 1, 0);
    StillImageRecord r;
    r.imageId = picture.imageId;
    r.width = picture.width;
    r.height = picture.height;
    r.pack = picture.pack;
    r.offset = packSizes[picture.pack];
    r.size = DWORD(StoredBytes(picture).size());
    r.compressed = picture.compressed ? 1 : 0;
    packSizes[picture.pack] += r.size;
    records.push_back(r);
  }
  return records;
}

std::vector<Bytes> BuildStillFamily(const StillFamily& family) {
  std::vector<StillImageRecord> records = StillFamilyRecords(family);
  std::vector<Bytes> files(1);
  files[0] = BuildStillIndex(DWORD(family.fixItems.size()), family.headerValue1, family.cellWidth, family.cellHeight,
                             DWORD(records.size()), family.headerValue2, family.fixItems, records);
  // Pack 0 always exists: the reader opens it when the cache is created.
  files.resize(2);
  for (const StillPicture& picture : family.pictures) {
    // File p + 1 holds pack p, so the list grows to cover the highest pack used.
    if (files.size() < picture.pack + 2) files.resize(picture.pack + 2);
    Bytes stored = StoredBytes(picture);
    Bytes& pack = files[picture.pack + 1];
    pack.insert(pack.end(), stored.begin(), stored.end());
  }
  return files;
}

StillPicture SolidStill(DWORD imageId, DWORD width, DWORD height, DWORD colour) {
  StillPicture p;
  p.imageId = imageId;
  p.width = width;
  p.height = height;
  p.pixels.assign(size_t(width) * height, colour);
  return p;
}

// Files are written in number order, and writing stops at the first failure; files written before
// it stay on disk.
bool WriteStillFamily(const std::string& outDir, unsigned id, const StillFamily& family, std::string& error) {
  std::vector<Bytes> files = BuildStillFamily(family);
  for (size_t n = 0; n < files.size(); ++n) {
    std::string entry;
    if (!FormatDataFileEntry(id, int(n), entry)) {
      error = "data file " + std::to_string(id) + " takes no number";
      return false;
    }
    // Backslashes become slashes so that the entry joins onto the folder as a path.
    for (char& c : entry)
      if (c == '\\') c = '/';
    const std::filesystem::path path = std::filesystem::path(outDir) / entry;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (!WriteBytesToFile(path.string(), files[n], error)) return false;
  }
  return true;
}

StillFamily DemoSceneStills() {
  // One 1024 x 768 harbour picture in twelve 256 x 256 tiles, one tile per
  // cell of the scene cache's twelve stages.
  StillFamily family;
  family.cellWidth = 256;
  family.cellHeight = 256;
  // Tile i covers column i % 4 and row i / 4 of the canvas: tile 5 starts at (256, 256). Tiles 0
  // to 5 go to pack 0 and tiles 6 to 11 to pack 1.
  for (DWORD i = 0; i < 12; ++i) {
    family.fixItems.push_back(StillFixItem{0, i, 100 + i, 256, 256});
    StillPicture tile;
    tile.imageId = 100 + i;
    tile.width = 256;
    tile.height = 256;
    tile.compressed = true;
    tile.pack = i / 6;
    tile.pixels.resize(256 * 256);
    const int ox = int(i % 4) * 256, oy = int(i / 4) * 256;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) tile.pixels[size_t(y) * 256 + x] = DemoHarbourPixel(ox + x, oy + y);
    family.pictures.push_back(std::move(tile));
  }
  return family;
}

namespace {

struct DemoButton {
  DWORD group, firstKey;
  const char* word;
  DWORD width, height;
};

// Three looks (normal, lit, pressed) from the first key on. Every word is
// drawn in the large letters: the buttons are wide enough for it.
const DemoButton kDemoButtons[] = {
    {0, 1, "OK", 88, 28},      {0, 4, "CLOSE", 88, 28},     {0, 13, "BACK", 88, 28},
    {0, 67, "OK", 88, 28},     {0, 139, "YES", 88, 28},     {0, 142, "NO", 88, 28},
    {0, 157, "APPLY", 88, 28}, {1, 2021, "SOUND", 112, 28}, {1, 2024, "GRAPHICS", 112, 28},
};

}  // namespace

// Ids run from 1 in this order: 27 button faces and then 3 drop buttons, 30 in all. Only the
// normal looks are compressed.
StillFamily DemoUiStills() {
  StillFamily family;
  family.cellWidth = 128;
  family.cellHeight = 32;
  DWORD nextId = 1;
  for (const DemoButton& b : kDemoButtons) {
    for (int look = 0; look < 3; ++look) {
      const DWORD id = nextId++;
      family.fixItems.push_back(StillFixItem{b.group, b.firstKey + DWORD(look), id, b.width, b.height});
      StillPicture p = BrassButton(id, b.width, b.height, b.word, look);
      p.compressed = (look == 0);
      family.pictures.push_back(std::move(p));
    }
  }
  for (int look = 0; look < 3; ++look) {
    const DWORD id = nextId++;
    family.fixItems.push_back(StillFixItem{0, 178 + DWORD(look), id, 20, 20});
    family.pictures.push_back(DropButton(id, look));
  }
  return family;
}

// Must follow DemoUiStills' loops exactly for the names to match its fix items.
std::vector<std::pair<DWORD, DWORD>> DemoUiStillNames() {
  std::vector<std::pair<DWORD, DWORD>> names;
  for (const DemoButton& b : kDemoButtons)
    for (DWORD look = 0; look < 3; ++look) names.emplace_back(b.group, b.firstKey + look);
  for (DWORD look = 0; look < 3; ++look) names.emplace_back(0, 178 + look);
  return names;
}

StillFamily DemoSmallStills() {
  // A compass badge: the small cache opens with it.
  StillFamily family;
  family.cellWidth = 32;
  family.cellHeight = 32;
  family.fixItems.push_back(StillFixItem{0, 0, 1, 32, 32});
  StillPicture badge = SolidStill(1, 32, 32, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // Inside radius 12 is light, 12 to 15 is a brass ring, and beyond that stays transparent.
      // The cross is 3 pixels thick and 23 long, drawn over both.
      int dx = x - 16, dy = y - 16, d = dx * dx + dy * dy;
      if (d < 15 * 15) badge.pixels[size_t(y) * 32 + x] = d > 12 * 12 ? 0xFFC8A050u : 0xFFE8D8B0u;
      if ((std::abs(dx) < 2 && std::abs(dy) < 12) || (std::abs(dy) < 2 && std::abs(dx) < 12))
        badge.pixels[size_t(y) * 32 + x] = 0xFF3A2818u;
    }
  family.pictures.push_back(std::move(badge));
  return family;
}

}  // namespace datagen
