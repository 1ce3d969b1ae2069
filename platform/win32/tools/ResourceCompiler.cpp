// qsb_rc: turns a resource description into a C++ source that carries the
// resources and registers them with the Win32 stand-in when its module loads.
//
//   qsb_rc DESCRIPTION OUTPUT.cpp [DEPFILE]
//
// The description, one statement per line (// and # start comments):
//
//   STRINGTABLE
//   BEGIN                       (or {)
//     57344 "Title"             id, optional comma, text in UTF-8 with the
//     10001 "Line\nnext"        escapes \n \r \t \\ \" \0 and "" for a quote
//   END                         (or })
//
//   129      RCDATA  "file"     a resource from a file (relative to the
//   128      ICON    "file"     description's folder); the name is a number
//   160      CURSOR  "file"     or a word (stored upper-case); the type is
//   500      SHADER  "file"     RCDATA, ICON, CURSOR, BITMAP, a number, or
//                               any other word for a custom type
//
//   128 MENU                    a menu, compiled into the standard binary
//   BEGIN                       menu template (a header of two zero words,
//     POPUP "&File"             then the items: option flags, the command id
//     BEGIN                     of a plain item, the text in UTF-16 ending
//       MENUITEM "E&xit", 57665 in a zero; MF_END marks each level's last
//       MENUITEM SEPARATOR      item). Options after an item: GRAYED,
//       MENUITEM "&Close", 2, GRAYED   INACTIVE, CHECKED, MENUBREAK,
//     END                       MENUBARBREAK, HELP.
//   END
//   129 MENU "file"             the same block, read from a file
//
//   100 DIALOG 0, 0, 235, 239   a dialog, compiled into the standard binary
//   STYLE DS_SETFONT | WS_POPUP dialog template (style, extended style,
//   CAPTION "Title"             control count, position and size in dialog
//   FONT 9, "MS UI Gothic"      units, no menu, the default class, the
//   BEGIN                       caption, the font when DS_SETFONT is set;
//     LTEXT "&Name:", 1000, 7, 7, 80, 8      then each control on a DWORD
//     COMBOBOX 1001, 7, 18, 80, 60, CBS_DROPDOWNLIST | WS_TABSTOP
//     GROUPBOX "Options", 1010, 7, 40, 80, 30
//     AUTOCHECKBOX "&Fast", 1011, 14, 52, 60, 10, BS_NOTIFY | WS_TABSTOP
//     PUSHBUTTON "Reset", 1016, 7, 80, 50, 14
//     DEFPUSHBUTTON "OK", 1, 60, 80, 50, 14
//     CONTROL "text", 1020, "Button", BS_CHECKBOX, 7, 90, 50, 10
//   END                         boundary: style, extended style, position,
//                               size, id, the class as a predefined atom
//                               (0x80 button, 0x82 static, 0x85 combo box)
//                               or a name, the text, no creation data).
//
//   100 DLGINIT                 the items the framework puts into a dialog's
//   BEGIN                       combo boxes before its initialisation: per
//     1001 "High"               item the control id, the message 0x0403
//     1001 "Low"                (add a string), the length of the data and
//   END                         the text in UTF-16 with its terminating
//                               zero; a zero word ends the list.
// Styles are names of the WS_, DS_, SS_, BS_ and CBS_ constants and numbers
// joined by |; NOT name removes a style the control has by default.
//
// A BITMAP file loses its 14-byte file header, as a resource compiler does.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Resource {
  std::string typeName;  // empty: typeId
  unsigned typeId = 0;
  std::string name;  // empty: id
  unsigned id = 0;
  std::string bytes;
};

[[noreturn]] void Fail(const std::string& where, const std::string& message) {
  std::cerr << where << ": error: " << message << "\n";
  std::exit(1);
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool IsWord(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

bool IsNumber(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

unsigned ParseId(const std::string& text, const std::string& where) {
  const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
  if (!IsNumber(text) || value > 0xFFFF) Fail(where, "'" + text + "' is not a number from 0 to 65535");
  return static_cast<unsigned>(value);
}

class Lexer {
 public:
  Lexer(const std::string& line, std::string where) : m_line(line), m_where(std::move(where)) {}
  void SkipSpace() {
    while (m_pos < m_line.size() &&
           (m_line[m_pos] == ' ' || m_line[m_pos] == '\t' || m_line[m_pos] == ',' || m_line[m_pos] == '\r'))
      ++m_pos;
  }
  size_t Pos() const { return m_pos; }
  void Seek(size_t pos) { m_pos = pos; }
  bool AtEnd() {
    SkipSpace();
    return m_pos >= m_line.size() || m_line.compare(m_pos, 2, "//") == 0 || m_line[m_pos] == '#';
  }
  std::string Word() {
    SkipSpace();
    const size_t start = m_pos;
    while (m_pos < m_line.size() && m_line[m_pos] != ' ' && m_line[m_pos] != '\t' && m_line[m_pos] != ',' &&
           m_line[m_pos] != '"' && m_line[m_pos] != '\r')
      ++m_pos;
    return m_line.substr(start, m_pos - start);
  }
  std::string Quoted() {
    SkipSpace();
    if (m_pos >= m_line.size() || m_line[m_pos] != '"') Fail(m_where, "a text in double quotes is expected");
    ++m_pos;
    std::string out;
    for (;;) {
      if (m_pos >= m_line.size()) Fail(m_where, "the text has no closing quote");
      const char c = m_line[m_pos++];
      if (c == '"') {
        if (m_pos < m_line.size() && m_line[m_pos] == '"') {
          out += '"';
          ++m_pos;
          continue;
        }
        return out;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (m_pos >= m_line.size()) Fail(m_where, "an escape ends the line");
      const char e = m_line[m_pos++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case '0':
          out += '\0';
          break;
        case '\\':
        case '"':
          out += e;
          break;
        default:
          Fail(m_where, std::string("unknown escape \\") + e);
      }
    }
  }

 private:
  const std::string& m_line;
  std::string m_where;
  size_t m_pos = 0;
};

std::u16string Utf8ToUtf16(const std::string& text, const std::string& where) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    unsigned code = 0;
    size_t extra = 0;
    if (c < 0x80) {
      code = c;
    } else if ((c & 0xE0) == 0xC0) {
      code = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      code = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      code = c & 0x07;
      extra = 3;
    } else {
      Fail(where, "the text is not UTF-8");
    }
    for (size_t k = 1; k <= extra; ++k) {
      if (i + k >= text.size()) Fail(where, "the text is not UTF-8");
      const auto t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80) Fail(where, "the text is not UTF-8");
      code = (code << 6) | (t & 0x3F);
    }
    i += extra + 1;
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

std::string ReadFile(const std::string& path, const std::string& where) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(where, "cannot read '" + path + "'");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Menu items of the standard template (the MF_* values of menus).
constexpr unsigned kMfGrayed = 0x0001, kMfInactive = 0x0002, kMfChecked = 0x0008, kMfPopup = 0x0010,
                   kMfMenuBarBreak = 0x0020, kMfMenuBreak = 0x0040, kMfEnd = 0x0080, kMfHelp = 0x4000;

struct MenuLine {
  std::string text;
  std::string where;
};

void AppendWord(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void AppendText(std::string& out, const std::u16string& text) {
  for (char16_t c : text) AppendWord(out, c);
  AppendWord(out, 0);
}

bool IsBegin(const std::string& word) {
  return word == "BEGIN" || word == "{";
}

bool IsEnd(const std::string& word) {
  return word == "END" || word == "}";
}

// Compiles the items of one BEGIN ... END level starting at lines[pos] (the
// line after BEGIN); leaves pos after the level's END.
void CompileMenuLevel(const std::vector<MenuLine>& lines, size_t& pos, std::string& out, int depth) {
  if (depth > 16) Fail(lines[pos - 1].where, "menus nest too deep");
  std::vector<size_t> itemStarts;  // where each item's option word is, to mark the last with MF_END
  for (;;) {
    if (pos >= lines.size()) Fail(lines.back().where, "the menu has no END");
    const MenuLine& line = lines[pos++];
    Lexer lex(line.text, line.where);
    if (lex.AtEnd()) continue;
    const std::string keyword = Upper(lex.Word());
    if (IsEnd(keyword)) {
      if (itemStarts.empty()) Fail(line.where, "a menu level needs at least one item");
      const size_t last = itemStarts.back();
      out[last] = static_cast<char>(static_cast<unsigned char>(out[last]) | kMfEnd);
      if (!lex.AtEnd()) Fail(line.where, "unexpected text after END");
      return;
    }
    if (keyword != "MENUITEM" && keyword != "POPUP")
      Fail(line.where, "MENUITEM, POPUP or END is expected, not '" + keyword + "'");
    const bool popup = keyword == "POPUP";
    unsigned flags = popup ? kMfPopup : 0, id = 0;
    std::u16string text;
    Lexer peek(line.text, line.where);
    peek.Word();
    const std::string next = peek.Word();
    if (!popup && Upper(next) == "SEPARATOR") {
      // A separator: no options, command 0, an empty text.
      lex.Word();
      if (!lex.AtEnd()) Fail(line.where, "unexpected text after SEPARATOR");
    } else {
      text = Utf8ToUtf16(lex.Quoted(), line.where);
      if (!popup) {
        if (lex.AtEnd()) Fail(line.where, "a MENUITEM needs its command id");
        id = ParseId(lex.Word(), line.where);
      }
      while (!lex.AtEnd()) {
        const std::string option = Upper(lex.Word());
        if (option == "GRAYED")
          flags |= kMfGrayed;
        else if (option == "INACTIVE")
          flags |= kMfInactive;
        else if (option == "CHECKED")
          flags |= kMfChecked;
        else if (option == "MENUBREAK")
          flags |= kMfMenuBreak;
        else if (option == "MENUBARBREAK")
          flags |= kMfMenuBarBreak;
        else if (option == "HELP")
          flags |= kMfHelp;
        else
          Fail(line.where, "unknown menu option '" + option + "'");
      }
    }
    itemStarts.push_back(out.size());
    AppendWord(out, flags);
    if (!popup) AppendWord(out, id);
    AppendText(out, text);
    if (popup) {
      // The popup's own level follows on the next line.
      while (pos < lines.size() && Lexer(lines[pos].text, lines[pos].where).AtEnd()) ++pos;
      if (pos >= lines.size()) Fail(line.where, "BEGIN is expected after POPUP");
      Lexer begin(lines[pos].text, lines[pos].where);
      if (!IsBegin(begin.Word()) || !begin.AtEnd()) Fail(lines[pos].where, "BEGIN is expected after POPUP");
      ++pos;
      CompileMenuLevel(lines, pos, out, depth + 1);
    }
  }
}

// Compiles a whole MENU block (BEGIN, items, END) into a menu template;
// pos starts at the BEGIN line and ends after the block.
std::string CompileMenu(const std::vector<MenuLine>& lines, size_t& pos, const std::string& where) {
  while (pos < lines.size() && Lexer(lines[pos].text, lines[pos].where).AtEnd()) ++pos;
  if (pos >= lines.size()) Fail(where, "the menu has no BEGIN");
  Lexer begin(lines[pos].text, lines[pos].where);
  if (!IsBegin(begin.Word()) || !begin.AtEnd()) Fail(lines[pos].where, "BEGIN or { is expected after MENU");
  ++pos;
  std::string out;
  AppendWord(out, 0);  // version
  AppendWord(out, 0);  // offset of the items after the header
  CompileMenuLevel(lines, pos, out, 0);
  return out;
}

// Style names of dialogs and their controls (the documented values).
struct StyleName {
  const char* name;
  unsigned value;
};
const StyleName kStyles[] = {
    {"WS_OVERLAPPED", 0x00000000},  {"WS_POPUP", 0x80000000},     {"WS_CHILD", 0x40000000},
    {"WS_MINIMIZE", 0x20000000},    {"WS_VISIBLE", 0x10000000},   {"WS_DISABLED", 0x08000000},
    {"WS_CLIPSIBLINGS", 0x04000000}, {"WS_CLIPCHILDREN", 0x02000000}, {"WS_MAXIMIZE", 0x01000000},
    {"WS_CAPTION", 0x00C00000},     {"WS_BORDER", 0x00800000},    {"WS_DLGFRAME", 0x00400000},
    {"WS_VSCROLL", 0x00200000},     {"WS_HSCROLL", 0x00100000},   {"WS_SYSMENU", 0x00080000},
    {"WS_THICKFRAME", 0x00040000},  {"WS_GROUP", 0x00020000},     {"WS_TABSTOP", 0x00010000},
    {"WS_MINIMIZEBOX", 0x00020000}, {"WS_MAXIMIZEBOX", 0x00010000}, {"DS_ABSALIGN", 0x01},
    {"DS_SYSMODAL", 0x02},          {"DS_LOCALEDIT", 0x20},       {"DS_SETFONT", 0x40},
    {"DS_MODALFRAME", 0x80},        {"DS_NOIDLEMSG", 0x100},      {"DS_SETFOREGROUND", 0x200},
    {"DS_3DLOOK", 0x04},            {"DS_FIXEDSYS", 0x08},        {"DS_NOFAILCREATE", 0x10},
    {"DS_CONTROL", 0x400},          {"DS_CENTER", 0x800},         {"DS_CENTERMOUSE", 0x1000},
    {"DS_CONTEXTHELP", 0x2000},     {"DS_SHELLFONT", 0x48},       {"SS_LEFT", 0x00},
    {"SS_CENTER", 0x01},            {"SS_RIGHT", 0x02},           {"SS_ICON", 0x03},
    {"SS_LEFTNOWORDWRAP", 0x0C},    {"SS_NOPREFIX", 0x80},        {"SS_NOTIFY", 0x100},
    {"SS_SUNKEN", 0x1000},          {"BS_PUSHBUTTON", 0x00},      {"BS_DEFPUSHBUTTON", 0x01},
    {"BS_CHECKBOX", 0x02},          {"BS_AUTOCHECKBOX", 0x03},    {"BS_RADIOBUTTON", 0x04},
    {"BS_3STATE", 0x05},            {"BS_AUTO3STATE", 0x06},      {"BS_GROUPBOX", 0x07},
    {"BS_AUTORADIOBUTTON", 0x09},   {"BS_LEFTTEXT", 0x20},        {"BS_MULTILINE", 0x2000},
    {"BS_NOTIFY", 0x4000},          {"BS_FLAT", 0x8000},          {"CBS_SIMPLE", 0x01},
    {"CBS_DROPDOWN", 0x02},         {"CBS_DROPDOWNLIST", 0x03},   {"CBS_OWNERDRAWFIXED", 0x10},
    {"CBS_AUTOHSCROLL", 0x40},      {"CBS_SORT", 0x100},          {"CBS_HASSTRINGS", 0x200},
    {"CBS_NOINTEGRALHEIGHT", 0x400}, {"CBS_DISABLENOSCROLL", 0x800},
};

unsigned ParseNumberWord(const std::string& word, const std::string& where, unsigned long limit) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(word.c_str(), &end, 0);
  if (word.empty() || *end || value > limit) Fail(where, "'" + word + "' is not a number up to " + std::to_string(limit));
  return static_cast<unsigned>(value);
}

// Parses "A | B | NOT C | 0x10" from the words given into (set, removed).
void ParseStyle(const std::vector<std::string>& words, const std::string& where, unsigned& set, unsigned& removed) {
  bool expectName = true, negate = false;
  for (const std::string& raw : words) {
    const std::string word = Upper(raw);
    if (word == "|") {
      if (expectName) Fail(where, "a style is expected before '|'");
      expectName = true;
      continue;
    }
    if (!expectName) Fail(where, "'|' is expected between styles, not '" + raw + "'");
    if (word == "NOT") {
      negate = true;
      continue;
    }
    unsigned value = 0;
    bool found = false;
    for (const StyleName& n : kStyles)
      if (word == n.name) {
        value = n.value;
        found = true;
      }
    if (!found) {
      if (word.empty() || !(word[0] >= '0' && word[0] <= '9')) Fail(where, "unknown style '" + raw + "'");
      value = ParseNumberWord(word, where, 0xFFFFFFFFul);
    }
    if (negate)
      removed |= value;
    else
      set |= value;
    negate = false;
    expectName = false;
  }
  if (expectName && !words.empty()) Fail(where, "the style ends with '|'");
}

// The words of the rest of a line, with '|' split off as words of its own.
std::vector<std::string> StyleWords(Lexer& lex) {
  std::vector<std::string> words;
  while (!lex.AtEnd()) {
    const std::string word = lex.Word();
    if (word.empty()) break;
    size_t start = 0;
    for (size_t i = 0; i <= word.size(); ++i) {
      if (i == word.size() || word[i] == '|') {
        if (i > start) words.push_back(word.substr(start, i - start));
        if (i < word.size()) words.push_back("|");
        start = i + 1;
      }
    }
  }
  return words;
}

void AppendDword(std::string& out, unsigned value) {
  AppendWord(out, value & 0xFFFF);
  AppendWord(out, value >> 16);
}

void AlignDword(std::string& out) {
  while (out.size() % 4) out += '\0';
}

constexpr unsigned kWsChild = 0x40000000, kWsVisible = 0x10000000, kWsTabStop = 0x00010000, kWsGroup = 0x00020000,
                   kDsSetFont = 0x40;

// Compiles a DIALOG statement (its first line already split: x, y, cx, cy)
// and the STYLE, CAPTION, FONT lines and the BEGIN ... END block that follow.
std::string CompileDialog(const std::vector<MenuLine>& lines, size_t& pos, Lexer& head, const std::string& where) {
  int box[4];
  for (int& v : box) {
    if (head.AtEnd()) Fail(where, "DIALOG needs x, y, width and height");
    v = static_cast<int>(ParseNumberWord(head.Word(), where, 0x7FFF));
  }
  if (!head.AtEnd()) Fail(where, "unexpected text after the dialog's size");
  unsigned style = 0x80000000 | 0x00C00000 | 0x00080000 | 0x80;  // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME
  std::u16string caption, face;
  unsigned points = 0;
  bool font = false;
  for (;;) {
    while (pos < lines.size() && Lexer(lines[pos].text, lines[pos].where).AtEnd()) ++pos;
    if (pos >= lines.size()) Fail(where, "the dialog has no BEGIN");
    const MenuLine& line = lines[pos++];
    Lexer lex(line.text, line.where);
    const std::string keyword = Upper(lex.Word());
    if (IsBegin(keyword)) {
      if (!lex.AtEnd()) Fail(line.where, "unexpected text after BEGIN");
      break;
    }
    if (keyword == "STYLE") {
      unsigned set = 0, removed = 0;
      ParseStyle(StyleWords(lex), line.where, set, removed);
      style = set & ~removed;
    } else if (keyword == "CAPTION") {
      caption = Utf8ToUtf16(lex.Quoted(), line.where);
      if (!lex.AtEnd()) Fail(line.where, "unexpected text after the caption");
    } else if (keyword == "FONT") {
      points = ParseNumberWord(lex.Word(), line.where, 0x7FFF);
      face = Utf8ToUtf16(lex.Quoted(), line.where);
      if (!lex.AtEnd()) Fail(line.where, "unexpected text after the font");
      font = true;
    } else {
      Fail(line.where, "STYLE, CAPTION, FONT or BEGIN is expected, not '" + keyword + "'");
    }
  }
  if (font) style |= kDsSetFont;
  if ((style & kDsSetFont) && !font) Fail(where, "DS_SETFONT needs a FONT line");

  std::string items;
  unsigned count = 0;
  for (;;) {
    if (pos >= lines.size()) Fail(lines.back().where, "the dialog has no END");
    const MenuLine& line = lines[pos++];
    Lexer lex(line.text, line.where);
    if (lex.AtEnd()) continue;
    const std::string keyword = Upper(lex.Word());
    if (IsEnd(keyword)) {
      if (!lex.AtEnd()) Fail(line.where, "unexpected text after END");
      break;
    }
    struct Kind {
      const char* keyword;
      unsigned atom;
      unsigned style;
      bool text;
    };
    static const Kind kKinds[] = {
        {"LTEXT", 0x82, 0x00 | kWsGroup, true},        {"CTEXT", 0x82, 0x01 | kWsGroup, true},
        {"RTEXT", 0x82, 0x02 | kWsGroup, true},        {"GROUPBOX", 0x80, 0x07, true},
        {"PUSHBUTTON", 0x80, 0x00 | kWsTabStop, true}, {"DEFPUSHBUTTON", 0x80, 0x01 | kWsTabStop, true},
        {"CHECKBOX", 0x80, 0x02 | kWsTabStop, true},   {"AUTOCHECKBOX", 0x80, 0x03 | kWsTabStop, true},
        {"COMBOBOX", 0x85, 0x01 | kWsTabStop, false},  {"CONTROL", 0, 0, true},
    };
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds)
      if (keyword == k.keyword) kind = &k;
    if (!kind) Fail(line.where, "unknown control '" + keyword + "'");
    std::u16string text;
    if (kind->text) text = Utf8ToUtf16(lex.Quoted(), line.where);
    const unsigned id = ParseNumberWord(lex.Word(), line.where, 0xFFFF);
    unsigned atom = kind->atom, set = kind->style | kWsChild | kWsVisible, removed = 0;
    std::u16string className;
    if (!kind->atom) {
      className = Utf8ToUtf16(lex.Quoted(), line.where);
      const std::string upper = Upper(std::string(className.begin(), className.end()));
      if (upper == "BUTTON") atom = 0x80;
      if (upper == "STATIC") atom = 0x82;
      if (upper == "COMBOBOX") atom = 0x85;
      std::vector<std::string> words;
      // CONTROL: the style comes before the position, which starts at the
      // first number that follows a complete style.
      bool complete = false;
      while (!lex.AtEnd()) {
        const size_t at = lex.Pos();
        const std::string word = lex.Word();
        if (complete && !word.empty() && word[0] >= '0' && word[0] <= '9') {
          lex.Seek(at);
          break;
        }
        for (size_t s = 0, i = 0; i <= word.size(); ++i)
          if (i == word.size() || word[i] == '|') {
            if (i > s) words.push_back(word.substr(s, i - s));
            if (i < word.size()) words.push_back("|");
            s = i + 1;
          }
        complete = !words.empty() && words.back() != "|" && Upper(words.back()) != "NOT";
      }
      ParseStyle(words, line.where, set, removed);
    }
    int rect[4];
    for (int& v : rect) {
      if (lex.AtEnd()) Fail(line.where, "a control needs x, y, width and height");
      v = static_cast<int>(ParseNumberWord(lex.Word(), line.where, 0x7FFF));
    }
    ParseStyle(StyleWords(lex), line.where, set, removed);
    AlignDword(items);
    AppendDword(items, set & ~removed);
    AppendDword(items, 0);
    for (int v : rect) AppendWord(items, static_cast<unsigned>(v));
    AppendWord(items, id);
    if (atom) {
      AppendWord(items, 0xFFFF);
      AppendWord(items, atom);
    } else {
      AppendText(items, className);
    }
    AppendText(items, text);
    AppendWord(items, 0);  // no creation data
    if (++count > 0xFFFF) Fail(line.where, "too many controls");
  }

  std::string out;
  AppendDword(out, style);
  AppendDword(out, 0);
  AppendWord(out, count);
  for (int v : box) AppendWord(out, static_cast<unsigned>(v));
  AppendWord(out, 0);  // no menu
  AppendWord(out, 0);  // the predefined dialog class
  AppendText(out, caption);
  if (style & kDsSetFont) {
    AppendWord(out, points);
    AppendText(out, face);
  }
  if (!items.empty()) {
    AlignDword(out);
    out += items;
  }
  return out;
}

// Compiles the lines of a DLGINIT block (BEGIN, items, END).
std::string CompileDlgInit(const std::vector<MenuLine>& lines, size_t& pos, const std::string& where) {
  while (pos < lines.size() && Lexer(lines[pos].text, lines[pos].where).AtEnd()) ++pos;
  if (pos >= lines.size()) Fail(where, "the DLGINIT block has no BEGIN");
  Lexer begin(lines[pos].text, lines[pos].where);
  if (!IsBegin(begin.Word()) || !begin.AtEnd()) Fail(lines[pos].where, "BEGIN or { is expected after DLGINIT");
  ++pos;
  std::string out;
  for (;;) {
    if (pos >= lines.size()) Fail(where, "the DLGINIT block has no END");
    const MenuLine& line = lines[pos++];
    Lexer lex(line.text, line.where);
    if (lex.AtEnd()) continue;
    const std::string word = lex.Word();
    if (IsEnd(word)) break;
    const unsigned id = ParseId(word, line.where);
    std::string text;
    AppendText(text, Utf8ToUtf16(lex.Quoted(), line.where));
    if (!lex.AtEnd()) Fail(line.where, "unexpected text after the item");
    AppendWord(out, id);
    AppendWord(out, 0x0403);
    AppendDword(out, static_cast<unsigned>(text.size()));
    out += text;
  }
  AppendWord(out, 0);
  return out;
}

std::string EscapeDep(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '$' || c == ':') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: qsb_rc DESCRIPTION OUTPUT.cpp [DEPFILE]\n";
    return 2;
  }
  const std::string description = argv[1];
  const std::string output = argv[2];
  const std::string folder = description.substr(0, description.find_last_of('/') + 1);
  std::ifstream in(description);
  if (!in) Fail(description, "cannot read the description");

  std::vector<Resource> resources;
  std::map<unsigned, std::u16string> strings;
  std::vector<std::string> inputs{description};
  bool inStrings = false, expectBegin = false;
  std::vector<MenuLine> lines;
  for (std::string text; std::getline(in, text);)
    lines.push_back({text, description + ":" + std::to_string(lines.size() + 1)});
  for (size_t index = 0; index < lines.size();) {
    const std::string& line = lines[index].text;
    const std::string where = lines[index].where;
    ++index;
    Lexer lex(line, where);
    if (lex.AtEnd()) continue;
    if (inStrings) {
      const std::string word = lex.Word();
      if (expectBegin) {
        if (word != "BEGIN" && word != "{") Fail(where, "BEGIN or { is expected after STRINGTABLE");
        expectBegin = false;
        continue;
      }
      if (word == "END" || word == "}") {
        inStrings = false;
        continue;
      }
      const unsigned id = ParseId(word, where);
      if (strings.count(id)) Fail(where, "string " + word + " is defined twice");
      strings[id] = Utf8ToUtf16(lex.Quoted(), where);
      if (!lex.AtEnd()) Fail(where, "unexpected text after the string");
      continue;
    }
    const std::string first = lex.Word();
    if (Upper(first) == "STRINGTABLE") {
      inStrings = true;
      expectBegin = true;
      if (!lex.AtEnd()) {
        const std::string word = lex.Word();
        if (word != "BEGIN" && word != "{") Fail(where, "BEGIN or { is expected after STRINGTABLE");
        expectBegin = false;
      }
      continue;
    }
    Resource r;
    if (IsNumber(first))
      r.id = ParseId(first, where);
    else if (IsWord(first))
      r.name = Upper(first);
    else
      Fail(where, "a resource name is a number or a word of letters, digits and '_'");
    const std::string type = Upper(lex.Word());
    if (!IsWord(type)) Fail(where, "a resource type (a number or a word) is expected");
    if (type == "DLGINIT") {
      r.typeId = 240;
      if (!lex.AtEnd()) Fail(where, "unexpected text after DLGINIT");
      r.bytes = CompileDlgInit(lines, index, where);
    } else if (type == "DIALOG") {
      r.typeId = 5;
      r.bytes = CompileDialog(lines, index, lex, where);
    } else if (type == "MENU") {
      // A menu block here, or in the file named.
      r.typeId = 4;
      if (lex.AtEnd()) {
        r.bytes = CompileMenu(lines, index, where);
      } else {
        const std::string file = lex.Quoted();
        if (!lex.AtEnd()) Fail(where, "unexpected text after the file name");
        const std::string path = !file.empty() && file[0] == '/' ? file : folder + file;
        inputs.push_back(path);
        std::istringstream menuText(ReadFile(path, where));
        std::vector<MenuLine> menuLines;
        for (std::string text; std::getline(menuText, text);)
          menuLines.push_back({text, path + ":" + std::to_string(menuLines.size() + 1)});
        size_t pos = 0;
        r.bytes = CompileMenu(menuLines, pos, path);
        for (; pos < menuLines.size(); ++pos)
          if (!Lexer(menuLines[pos].text, menuLines[pos].where).AtEnd())
            Fail(menuLines[pos].where, "unexpected text after the menu's END");
      }
    } else {
      const std::string file = lex.Quoted();
      if (!lex.AtEnd()) Fail(where, "unexpected text after the file name");
      const std::string path = !file.empty() && file[0] == '/' ? file : folder + file;
      inputs.push_back(path);
      r.bytes = ReadFile(path, where);
    }
    if (type == "MENU" || type == "DIALOG" || type == "DLGINIT") {
      // typeId set above
    } else if (type == "RCDATA") {
      r.typeId = 10;
    } else if (type == "ICON") {
      r.typeId = 14;
    } else if (type == "CURSOR") {
      r.typeId = 12;
    } else if (type == "BITMAP") {
      r.typeId = 2;
      if (r.bytes.size() >= 14 && r.bytes.compare(0, 2, "BM") == 0) r.bytes.erase(0, 14);
    } else if (IsNumber(type)) {
      r.typeId = ParseId(type, where);
    } else {
      r.typeName = type;
    }
    for (const Resource& other : resources)
      if (other.typeName == r.typeName && other.typeId == r.typeId && other.name == r.name && other.id == r.id)
        Fail(where, "the resource is defined twice");
    resources.push_back(std::move(r));
  }
  if (inStrings) Fail(description, "STRINGTABLE has no END");

  // String tables in blocks of 16, block (id / 16) + 1.
  std::map<unsigned, std::vector<const std::u16string*>> blocks;
  for (const auto& [id, text] : strings) {
    auto& block = blocks[(id >> 4) + 1];
    block.resize(16, nullptr);
    block[id & 15] = &text;
  }
  for (const auto& [blockId, entries] : blocks) {
    Resource r;
    r.typeId = 6;
    r.id = blockId;
    for (const std::u16string* text : entries) {
      const size_t n = text ? text->size() : 0;
      if (n > 0xFFFF) Fail(description, "a string is too long");
      r.bytes += static_cast<char>(n & 0xFF);
      r.bytes += static_cast<char>(n >> 8);
      for (size_t i = 0; i < n; ++i) {
        r.bytes += static_cast<char>((*text)[i] & 0xFF);
        r.bytes += static_cast<char>((*text)[i] >> 8);
      }
    }
    resources.push_back(std::move(r));
  }

  std::ostringstream out;
  out << "// Generated by qsb_rc from " << description << ". Do not edit.\n"
      << "#include \"platform/win32/ModuleResources.h\"\n\nnamespace {\n\n";
  for (size_t i = 0; i < resources.size(); ++i) {
    out << "alignas(8) const BYTE kData" << i << "[] = {";
    const std::string& bytes = resources[i].bytes;
    for (size_t k = 0; k < bytes.size(); ++k) {
      if (k % 20 == 0) out << "\n   ";
      out << " " << static_cast<unsigned>(static_cast<unsigned char>(bytes[k])) << ",";
    }
    if (bytes.empty()) out << "0";
    out << "\n};\n";
  }
  auto quoted = [](const std::string& text) { return text.empty() ? std::string("nullptr") : "\"" + text + "\""; };
  out << "\nconst Win32ResourceEntry kEntries[] = {\n";
  for (size_t i = 0; i < resources.size(); ++i) {
    const Resource& r = resources[i];
    out << "    {" << quoted(r.typeName) << ", " << r.typeId << ", " << quoted(r.name) << ", " << r.id << ", kData" << i
        << ", " << r.bytes.size() << "},\n";
  }
  if (resources.empty()) out << "    {nullptr, 0, nullptr, 0, nullptr, 0},\n";
  out << "};\n\nconst Win32ResourceTable kTable = {" << resources.size() << ", kEntries};\n\n"
      << "struct Registration {\n"
      << "  Registration() { win32::RegisterModuleResources(&kTable); }\n"
      << "  ~Registration() { win32::UnregisterModuleResources(&kTable); }\n"
      << "} g_registration;\n\n}  // namespace\n";

  // Write only when the text changed, so that nothing rebuilds for nothing.
  const std::string text = out.str();
  std::ifstream previous(output, std::ios::binary);
  std::ostringstream old;
  if (previous) old << previous.rdbuf();
  if (!previous || old.str() != text) {
    std::ofstream file(output, std::ios::binary);
    file << text;
    if (!file) Fail(output, "cannot write the output");
  }
  if (argc == 4) {
    std::ofstream dep(argv[3]);
    dep << EscapeDep(output) << ":";
    for (const std::string& input : inputs) dep << " " << EscapeDep(input);
    dep << "\n";
  }
  return 0;
}
