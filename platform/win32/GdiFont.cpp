// Fonts and text: the system's font files are found by family name and
// drawn and measured with FreeType. A face Windows would substitute (an
// unknown name) falls back to the default Japanese face, VL Gothic.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/win32/GdiObjects.h"

using namespace win32::gdi;

namespace {

// Lower case, because catalogue families are stored lowered and compared exactly.
constexpr const char* kDefaultFamily = "vl gothic";
// Caps the pixel size for both negative and positive lfHeight in ResolveFont.
constexpr int kMaxPixelSize = 1024;

struct CatalogueEntry {
  std::string family;  // lower case
  std::string style;
  std::string file;
  // Selects one face inside a collection file such as a .ttc; it is 0 for single-face files.
  long index = 0;
};

// FreeType state of the process; used only under Lock().
struct Engine {
  FT_Library library = nullptr;
  bool scanned = false;
  std::vector<CatalogueEntry> catalogue;
  // Faces opened by OpenFace, keyed by file and face index and never closed; the size is set on
  // each use, so fonts of different sizes share one face.
  std::map<std::pair<std::string, long>, FT_Face> faces;
};

Engine& GetEngine() {
  // Created once on first use; if FreeType fails to initialise, library stays null and every font
  // lookup then fails.
  static Engine* engine = [] {
    auto* e = new Engine;  // lives to the end of the process
    if (FT_Init_FreeType(&e->library) != 0) e->library = nullptr;
    return e;
  }();
  return *engine;
}

// Lowers ASCII letters only; bytes of UTF-8 sequences pass unchanged.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

void ScanFolder(Engine& e, const std::filesystem::path& folder) {
  std::error_code ec;
  // Any iterator error ends the walk of this folder silently, so a missing folder adds nothing.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string ext = Lower(it->path().extension().string());
    if (ext != ".ttf" && ext != ".otf" && ext != ".ttc") continue;
    const std::string file = it->path().string();
    FT_Face face = nullptr;
    // Face 0 is opened only to read num_faces; each face is then reopened to read its family and
    // style, and at most 16 faces per file are catalogued.
    if (FT_New_Face(e.library, file.c_str(), 0, &face) != 0) continue;
    const long count = face->num_faces;
    FT_Done_Face(face);
    for (long index = 0; index < count && index < 16; ++index) {
      if (FT_New_Face(e.library, file.c_str(), index, &face) != 0) continue;
      // Faces without a family name are skipped.
      if (face->family_name != nullptr)
        e.catalogue.push_back({Lower(face->family_name), face->style_name ? face->style_name : "", file, index});
      FT_Done_Face(face);
    }
  }
}

void Scan(Engine& e) {
  if (e.scanned || e.library == nullptr) return;
  // Set before walking, so the scan runs at most once per process even when it finds no fonts.
  e.scanned = true;
  std::vector<std::filesystem::path> folders = {"/usr/share/fonts", "/usr/local/share/fonts"};
  if (const char* home = std::getenv("HOME")) folders.push_back(std::filesystem::path(home) / ".local/share/fonts");
  for (const auto& folder : folders) ScanFolder(e, folder);
  // Regular styles first, so that a family's first entry is its plain face.
  std::stable_sort(e.catalogue.begin(), e.catalogue.end(), [](const CatalogueEntry& a, const CatalogueEntry& b) {
    // There are only two ranks: Bold, Italic and so on all rank 1 and keep their scan order.
    auto rank = [](const std::string& style) { return style == "Regular" || style == "Book" ? 0 : 1; };
    return rank(a.style) < rank(b.style);
  });
}

// The faces of fonts-vlgothic, looked at before the whole font tree is
// scanned (a desktop may hold thousands of font files).
const CatalogueEntry* KnownFace(Engine& e, const std::string& wanted) {
  // Returns pointers into found, which is reserved for both entries before the first push, so a
  // later push never moves an entry already handed out. A family is pushed only once, because a
  // cached entry returns first.
  static const struct {
    const char* family;
    const char* file;
  } known[] = {{"vl gothic", "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf"},
               {"vl pgothic", "/usr/share/fonts/truetype/vlgothic/VL-PGothic-Regular.ttf"}};
  static std::vector<CatalogueEntry> found;
  for (const auto& k : known) {
    if (wanted != k.family) continue;
    for (const CatalogueEntry& entry : found)
      if (entry.family == wanted) return &entry;
    FT_Face face = nullptr;
    // A file that fails to open is not cached; it is retried on the next lookup and no other face
    // is tried for that family.
    if (FT_New_Face(e.library, k.file, 0, &face) != 0) return nullptr;
    FT_Done_Face(face);
    found.reserve(std::size(known));
    found.push_back({k.family, "Regular", k.file, 0});
    return &found.back();
  }
  return nullptr;
}

// Order of choice: the known file for the wanted name (an empty name means the default), then a
// full scan for an exact family match, then the default's known file, then the default in the
// catalogue, and finally the first catalogue entry. For example, an uninstalled "Arial" leads to a
// scan with no match, then to the VL Gothic file if it exists.
const CatalogueEntry* Choose(Engine& e, const std::string& family) {
  if (e.library == nullptr) return nullptr;
  const std::string wanted = Lower(family);
  if (const CatalogueEntry* entry = KnownFace(e, wanted.empty() ? kDefaultFamily : wanted)) return entry;
  Scan(e);
  for (const CatalogueEntry& entry : e.catalogue)
    if (entry.family == wanted) return &entry;
  if (const CatalogueEntry* entry = KnownFace(e, kDefaultFamily)) return entry;
  for (const CatalogueEntry& entry : e.catalogue)
    if (entry.family == kDefaultFamily) return &entry;
  return e.catalogue.empty() ? nullptr : &e.catalogue.front();
}

FT_Face OpenFace(const Font& font) {
  Engine& e = GetEngine();
  if (e.library == nullptr) return nullptr;
  const auto key = std::make_pair(font.file, font.faceIndex);
  auto it = e.faces.find(key);
  if (it == e.faces.end()) {
    FT_Face face = nullptr;
    if (FT_New_Face(e.library, font.file.c_str(), font.faceIndex, &face) != 0) return nullptr;
    it = e.faces.emplace(key, face).first;
  }
  // The size is set on the shared face on every call, so the returned face keeps this size only
  // until the next OpenFace; callers must hold Lock().
  if (FT_Set_Pixel_Sizes(it->second, 0, static_cast<FT_UInt>(font.pixelSize)) != 0) return nullptr;
  return it->second;
}

// Encodes each WCHAR as 1 to 3 UTF-8 bytes; for example 0x00E9 becomes 0xC3 0xA9.
std::string ToUtf8(const WCHAR* text) {
  std::string out;
  for (; *text; ++text) {
    const unsigned c = *text;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Code points of a UTF-16 text (pairs of surrogates joined).
std::vector<char32_t> CodePoints(const WCHAR* text, int count) {
  std::vector<char32_t> out;
  for (int i = 0; i < count; ++i) {
    char32_t c = text[i];
    // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without
    // its partner is kept as its own value.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    out.push_back(c);
  }
  return out;
}

// The text of an A function in the active code page as code points.
std::vector<char32_t> CodePointsA(LPCSTR text, int count) {
  if (count <= 0) return {};
  // Each byte yields at most one UTF-16 unit, so count units are enough; a failed conversion gives
  // empty text.
  std::vector<WCHAR> wide(static_cast<size_t>(count));
  const int n = MultiByteToWideChar(CP_ACP, 0, text, count, wide.data(), count);
  return CodePoints(wide.data(), n > 0 ? n : 0);
}

struct Glyph {
  int advance = 0;
  int a = 0;
  int b = 0;
};

Glyph Measure(FT_Face face, char32_t c) {
  Glyph g;
  if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) != 0) return g;
  const FT_Glyph_Metrics& m = face->glyph->metrics;
  // Metrics are in 26.6 fixed point, and adding 32 before the shift rounds to the nearest pixel:
  // 600 (9.375 px) becomes 632 >> 6 = 9. A glyph that fails to load measures all zero.
  g.advance = static_cast<int>((m.horiAdvance + 32) >> 6);
  g.a = static_cast<int>(m.horiBearingX >> 6);
  // The ink width rounds up and is at least 1, even for a blank glyph such as a space.
  g.b = std::max(1, static_cast<int>((m.width + 63) >> 6));
  return g;
}

struct Selected {
  std::shared_ptr<DC> dc;
  std::shared_ptr<Font> font;
  FT_Face face = nullptr;
};

Selected SelectedFont(HDC dc) {
  Selected s;
  s.dc = LookupAs<DC>(dc, Kind::DC);
  if (!s.dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return s;
  }
  // A DC with no selected font uses DefaultFont(). If the font or its face cannot be opened, dc
  // stays set and face is null, so callers can tell a bad handle from a missing face.
  s.font = LookupAs<Font>(s.dc->font ? s.dc->font : DefaultFont(), Kind::Font);
  if (s.font) s.face = OpenFace(*s.font);
  return s;
}

BOOL Extent(HDC dc, const std::vector<char32_t>& text, LPSIZE size) {
  std::lock_guard lock(Lock());
  Selected s = SelectedFont(dc);
  if (!s.face || size == nullptr) return FALSE;
  int width = 0;
  // The width is the sum of rounded advances, with no kerning. The height does not depend on the
  // text, so empty text gives cx 0 with a full line height.
  for (char32_t c : text) width += Measure(s.face, c).advance;
  size->cx = width;
  size->cy = s.font->ascent + s.font->descent;
  return TRUE;
}

BOOL AbcWidths(HDC dc, const std::vector<char32_t>& codes, LPABC widths) {
  std::lock_guard lock(Lock());
  Selected s = SelectedFont(dc);
  if (!s.face || widths == nullptr) return FALSE;
  // widths must have room for codes.size() entries.
  for (size_t i = 0; i < codes.size(); ++i) {
    const Glyph g = Measure(s.face, codes[i]);
    widths[i].abcA = g.a;
    widths[i].abcB = static_cast<UINT>(g.b);
    // C makes A + B + C equal the advance: advance 9, A 1 and B 7 give C 1.
    widths[i].abcC = g.advance - g.a - g.b;
  }
  return TRUE;
}

BOOL Draw(HDC dc, int x, int y, const std::vector<char32_t>& text) {
  std::lock_guard lock(Lock());
  Selected s = SelectedFont(dc);
  // Failures come in this order: a bad handle (ERROR_INVALID_HANDLE), then a DC without a canvas
  // (ERROR_NOT_SUPPORTED), then a missing face, which sets no error.
  if (!s.dc) return FALSE;
  Canvas canvas;
  if (!CanvasOf(s.dc, &canvas)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!s.face) return FALSE;
  auto plot = [&](int px, int py, COLORREF colour) { canvas.Plot(px, py, colour); };
  const int height = s.font->ascent + s.font->descent;
  // Fills the box from (x, y), as wide as the summed advances and as tall as ascent plus descent,
  // before any glyph is drawn, so the glyphs paint over it.
  if (s.dc->backMode == OPAQUE) {
    int width = 0;
    for (char32_t c : text) width += Measure(s.face, c).advance;
    for (int row = y; row < y + height; ++row)
      for (int col = x; col < x + width; ++col) plot(col, row, s.dc->backColor);
  }
  int pen = x;
  const int baseline = y + s.font->ascent;
  for (char32_t c : text) {
    // A glyph that fails to render is skipped without moving the pen.
    if (FT_Load_Char(s.face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
    const FT_GlyphSlot slot = s.face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    for (unsigned row = 0; row < bm.rows; ++row) {
      const unsigned char* line = bm.buffer + static_cast<long>(row) * bm.pitch;
      for (unsigned col = 0; col < bm.width; ++col) {
        // In a mono bitmap each byte holds eight pixels, most significant bit first; in a grey one
        // a pixel counts as on at 128 or above. Pixels that are off are not plotted, so what lies
        // beneath shows through.
        const bool on =
            bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((line[col >> 3] >> (7 - (col & 7))) & 1) != 0 : line[col] >= 128;
        if (on)
          plot(pen + slot->bitmap_left + static_cast<int>(col), baseline - slot->bitmap_top + static_cast<int>(row),
               s.dc->textColor);
      }
    }
    pen += static_cast<int>((slot->metrics.horiAdvance + 32) >> 6);
  }
  return TRUE;
}

HFONT CreateFontFrom(const LOGFONTW& logFont) {
  auto font = std::make_shared<Font>();
  font->logFont = logFont;
  // Forces termination even when the caller filled every LF_FACESIZE character.
  font->logFont.lfFaceName[LF_FACESIZE - 1] = 0;
  std::lock_guard lock(Lock());
  if (!ResolveFont(*font)) {
    // Failure to find any usable face is reported as ERROR_FILE_NOT_FOUND.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return static_cast<HFONT>(Insert(font));
}

// The code points of characters `first` to `last` of an A function: single
// bytes, or lead-byte << 8 | trail-byte for double-byte characters.
std::vector<char32_t> CodesA(UINT first, UINT last) {
  std::vector<char32_t> codes;
  for (UINT code = first; code <= last; ++code) {
    char bytes[2];
    int n = 0;
    // A code above 0xFF is split into lead and trail bytes. Only the first UTF-16 unit is kept,
    // and a code that fails to convert becomes 0.
    if (code > 0xFF) bytes[n++] = static_cast<char>(code >> 8);
    bytes[n++] = static_cast<char>(code & 0xFF);
    WCHAR wide[2] = {};
    const int m = MultiByteToWideChar(CP_ACP, 0, bytes, n, wide, 2);
    codes.push_back(m > 0 ? wide[0] : 0);
  }
  return codes;
}

}  // namespace

namespace win32::gdi {

bool ResolveFont(Font& font) {
  std::lock_guard lock(Lock());
  Engine& e = GetEngine();
  // A negative lfHeight is used directly as the pixel size, capped at 1024 (-12 gives 12 px). Zero
  // gives 16, and a positive lfHeight is converted below.
  const CatalogueEntry* entry = Choose(e, ToUtf8(font.logFont.lfFaceName));
  if (entry == nullptr) return false;
  font.file = entry->file;
  font.faceIndex = entry->index;
  font.pixelSize = 16;
  const LONG height = font.logFont.lfHeight;
  if (height < 0) font.pixelSize = static_cast<int>(std::min<long>(-static_cast<long>(height), kMaxPixelSize));
  FT_Face face = OpenFace(font);
  if (face == nullptr) return false;
  if (height > 0) {
    // A cell height: the em size whose ascent and descent add up to it.
    const double cell = static_cast<double>(face->ascender - face->descender);
    // For example, lfHeight 20 with units_per_EM 1000, ascender 1100 and descender -300 gives a
    // cell of 1400, and 20 * 1000 / 1400 = 14.29, rounded to 14 px.
    const double em = cell > 0 ? height * static_cast<double>(face->units_per_EM) / cell : height;
    font.pixelSize = std::clamp(static_cast<int>(std::lround(em)), 1, kMaxPixelSize);
    // Reopened so that the converted size is applied to the face.
    face = OpenFace(font);
    if (face == nullptr) return false;
  }
  // FreeType's descender is negative, so it is negated; all three values round up from 26.6 to
  // whole pixels.
  font.ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  font.descent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
  font.maxAdvance = static_cast<int>((face->size->metrics.max_advance + 63) >> 6);
  return true;
}

}  // namespace win32::gdi

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* font) {
  if (font == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateFontFrom(*font);
}

HFONT WINAPI CreateFontIndirectA(const LOGFONTA* font) {
  if (font == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGFONTW wide{};
  // The fields before the face name have the same layout in both structures and are copied
  // bytewise. Only the name is converted, to at most LF_FACESIZE - 1 units, and then terminated.
  std::memcpy(&wide, font, offsetof(LOGFONTA, lfFaceName));
  const int n =
      MultiByteToWideChar(CP_ACP, 0, font->lfFaceName, static_cast<int>(strnlen(font->lfFaceName, LF_FACESIZE)),
                          wide.lfFaceName, LF_FACESIZE - 1);
  wide.lfFaceName[n > 0 ? n : 0] = 0;
  return CreateFontFrom(wide);
}

BOOL WINAPI GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size) {
  // Null text with a count of zero measures an empty string.
  if (count < 0 || (text == nullptr && count > 0)) return FALSE;
  return Extent(dc, CodePointsA(text, count), size);
}

BOOL WINAPI GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size) {
  if (count < 0 || (text == nullptr && count > 0)) return FALSE;
  return Extent(dc, CodePoints(text, count), size);
}

BOOL WINAPI GetCharABCWidthsA(HDC dc, UINT first, UINT last, LPABC widths) {
  // Ranges longer than 65536 codes fail; widths must hold last - first + 1 entries.
  if (last < first || last - first > 0xFFFF) return FALSE;
  return AbcWidths(dc, CodesA(first, last), widths);
}

BOOL WINAPI GetCharABCWidthsW(HDC dc, UINT first, UINT last, LPABC widths) {
  if (last < first || last - first > 0xFFFF) return FALSE;
  std::vector<char32_t> codes;
  // Wide codes are used directly as code points.
  for (UINT c = first; c <= last; ++c) codes.push_back(c);
  return AbcWidths(dc, codes, widths);
}

BOOL WINAPI GetTextMetricsA(HDC dc, LPTEXTMETRICA metrics) {
  std::lock_guard lock(Lock());
  Selected s = SelectedFont(dc);
  if (!s.face || metrics == nullptr) return FALSE;
  TEXTMETRICA m{};
  m.tmAscent = s.font->ascent;
  m.tmDescent = s.font->descent;
  m.tmHeight = m.tmAscent + m.tmDescent;
  // The part of the cell above the em size: ascent 14 plus descent 4 with pixelSize 16 gives 2.
  // Fields that are not set here stay zero.
  m.tmInternalLeading = std::max<LONG>(0, m.tmHeight - s.font->pixelSize);
  m.tmAveCharWidth = Measure(s.face, U'x').advance;
  m.tmMaxCharWidth = s.font->maxAdvance;
  // An lfWeight of 0 is reported as FW_NORMAL.
  m.tmWeight = s.font->logFont.lfWeight ? s.font->logFont.lfWeight : FW_NORMAL;
  *metrics = m;
  return TRUE;
}

BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
  if (count < 0 || (text == nullptr && count > 0)) return FALSE;
  // The text is converted from the active code page, then drawn just as by TextOutW.
  return Draw(dc, x, y, CodePointsA(text, count));
}

BOOL WINAPI TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
  if (count < 0 || (text == nullptr && count > 0)) return FALSE;
  return Draw(dc, x, y, CodePoints(text, count));
}
