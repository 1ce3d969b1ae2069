/*
 * Reads tour text files from the program folder and turns them into scripted action chains on a
 * controller, plus a waypoint table, a type table and look or ship placement lists. Every reader
 * first splits the text into lines and cleans them with CleanTourLine, which drops comments and
 * extra blanks; CFieldReader then pulls fields from each cleaned line. For a tour script, the
 * first field of a line is upper-cased and looked up in a static table of statement readers, and
 * each reader parses its fields and appends one action or sets a controller value. Each Load
 * function reads the file and hands the text to the matching Parse function, so the parsers also
 * work on text from elsewhere. The waypoint and type tables are function-local statics that each
 * parse replaces and the Get functions read back.
 */
#include "app/tour/TourScript.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "app/StartupUtility.h"
#include "app/tour/BenchmarkNPC.h"
#include "core/WinFile.h"
#include "platform/win32/Win32.h"

namespace {

// The whole file under the program folder, or false.
bool ReadTextFile(LPCSTR fileName, std::string& text) {
  // A null name fails before any path is built.
  if (!fileName) return false;
  std::string path;
  BuildModulePath(fileName, path);
  CWinFile file;
  if (!file.Open(path.c_str())) return false;
  const DWORD length = file.GetLength();
  // The buffer is sized to the file length and then cut to what Read answered, so only bytes
  // actually read are kept; an empty file gives empty text and true.
  text.resize(length);
  const DWORD read = length ? file.Read(text.data(), length) : 0;
  text.resize(read);
  return true;
}

// Splits on '\n' and drops one trailing '\r' per line. Because the loop runs while start <= size,
// a trailing newline yields a final empty line ("a\nb\n" gives "a", "b", "") and empty text yields
// one empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// The cleaned, non-empty lines.
std::vector<std::string> CleanLines(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& raw : SplitLines(text)) {
    // Lines that clean to nothing, such as comment-only lines, are dropped here.
    std::string line = CleanTourLine(raw);
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

// A token with no number in front reads as 0, so a missing field becomes 0.0.
float ToFloat(const std::string& token) {
  return static_cast<float>(std::strtod(token.c_str(), nullptr));
}

long long ToInteger(const std::string& token) {
  // errno is cleared first so an older ERANGE cannot zero a good value. Out-of-range input gives 0
  // rather than a clamped value, and "12abc" gives 12.
  errno = 0;
  const long long v = std::strtoll(token.c_str(), nullptr, 10);
  return errno == ERANGE ? 0 : v;
}

int ToInt(const std::string& token) {
  const long long v = ToInteger(token);
  // Values outside int also give 0: "3000000000" reads as 0, not a wrapped number.
  return v < INT_MIN || v > INT_MAX ? 0 : static_cast<int>(v);
}

// Reads the fields of one cleaned statement.
class CFieldReader {
 public:
  // The reader keeps a reference to the line, so the line must outlive it. The default separators
  // are comma and blank; the placement lists add braces.
  explicit CFieldReader(const std::string& line, const char* separators = ", ")
      : m_line(line), m_separators(separators) {}

  bool AtEnd() {
    // Trailing separators count as the end, and the skip moves the position as a side effect.
    SkipSeparators();
    return m_pos >= m_line.size();
  }
  std::string Token() {
    // Answers an empty string when no field is left, so Float and Int then give 0.
    SkipSeparators();
    const std::size_t start = m_pos;
    while (m_pos < m_line.size() && !IsSeparator(m_line[m_pos])) ++m_pos;
    return m_line.substr(start, m_pos - start);
  }
  // Up to the next comma, blanks included.
  std::string Text() {
    // Leading separators are skipped first, so text cannot start with a blank or comma; blanks
    // before the closing comma were already removed by CleanTourLine.
    SkipSeparators();
    const std::size_t start = m_pos;
    while (m_pos < m_line.size() && m_line[m_pos] != ',') ++m_pos;
    return m_line.substr(start, m_pos - start);
  }
  float Float() { return ToFloat(Token()); }
  int Int() { return ToInt(Token()); }
  D3DXVECTOR4 Position() {
    // Separate declarators keep x, y, z read in order; reading them as constructor arguments would
    // leave the order unspecified.
    const float x = Float(), y = Float(), z = Float();
    return D3DXVECTOR4(x, y, z, 1);
  }
  D3DXVECTOR4 Direction() {
    const float x = Float(), y = Float(), z = Float();
    return D3DXVECTOR4(x, y, z, 0);
  }
  // How many fields are left.
  std::size_t CountLeft() {
    // The position is restored so counting consumes nothing.
    const std::size_t saved = m_pos;
    std::size_t n = 0;
    while (!AtEnd()) {
      Token();
      ++n;
    }
    m_pos = saved;
    return n;
  }

 private:
  // strchr also finds the string's terminator, so a '\0' character counts as a separator too.
  bool IsSeparator(char c) const { return std::strchr(m_separators, c) != nullptr; }
  void SkipSeparators() {
    while (m_pos < m_line.size() && IsSeparator(m_line[m_pos])) ++m_pos;
  }

  const std::string& m_line;
  const char* m_separators;
  std::size_t m_pos = 0;
};

// Converts with the system ANSI code page: the first call asks for the length, the second fills
// the buffer. The explicit length keeps the terminator out. Empty input or a failed length query
// gives an empty string.
std::u16string ToWide(const std::string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int count = ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), length, nullptr, 0);
  if (count <= 0) return {};
  std::u16string wide(static_cast<std::size_t>(count), u'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), length, wide.data(), count);
  return wide;
}

// ASCII-only upper-casing, which makes keyword lookup case-insensitive: "npc_waypoints" finds
// NPC_WAYPOINTS.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// n key points (position, time) of a spline statement; false when the
// statement does not hold them or the times do not rise strictly.
bool ReadSpline(CFieldReader& fields, int n, std::vector<D3DXVECTOR4>& points, std::vector<float>& times) {
  // Each key point needs four fields (x, y, z, time), so n must fit in the fields left divided by
  // four: 10 fields allow at most n = 2. This is checked before resizing, so a huge count in the
  // file allocates nothing.
  if (n < 2 || static_cast<std::size_t>(n) > fields.CountLeft() / 4) return false;
  points.resize(static_cast<std::size_t>(n));
  times.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    points[static_cast<std::size_t>(i)] = fields.Position();
    times[static_cast<std::size_t>(i)] = fields.Float();
    // The negated comparison rejects equal times and NaN. Times 0, 1, 1 fail at the third key.
    if (i > 0 && !(times[static_cast<std::size_t>(i)] > times[static_cast<std::size_t>(i - 1)])) return false;
  }
  return true;
}

using StatementReader = std::function<bool(CFieldReader&, CNPC_Controller&)>;

// Appends the action; true when a statement was taken.
bool Add(CNPC_Controller& controller, CScriptedActions* action) {
  // A statement counts as taken only when AddAction answers non-zero.
  return controller.AddAction(action) != 0;
}

const std::unordered_map<std::string, StatementReader>& Statements() {
  // Built once, on first use. Each reader takes the fields after the keyword in order. Every
  // reader stores earlier fields in locals before the constructor call, because the evaluation
  // order of function arguments is unspecified.
  static const std::unordered_map<std::string, StatementReader> table = {
      {"NPC_WAYPOINTS",
       [](CFieldReader& f, CNPC_Controller& c) {
         // "NPC_WAYPOINTS 2.5, 10, 0, 5" gives speed 2.5 and target (10, 0, 5, 1): the speed comes
         // first in the file but second in the constructor.
         const float speed = f.Float();
         return Add(c, new NPC_WAYPOINTS(f.Position(), speed));
       }},
      {"NPC_MOVE_FWD",
       [](CFieldReader& f, CNPC_Controller& c) {
         const float speed = f.Float();
         return Add(c, new NPC_MOVE_FWD(speed, f.Float()));
       }},
      {"NPC_DIRECTION", [](CFieldReader& f, CNPC_Controller& c) { return Add(c, new NPC_DIRECTION(f.Direction())); }},
      {"NPC_TIMED_ACTION", [](CFieldReader& f, CNPC_Controller& c) { return Add(c, new NPC_TIMED_ACTION(f.Float())); }},
      {"NPC_BEHAVIOUR", [](CFieldReader& f, CNPC_Controller& c) { return Add(c, new NPC_BEHAVIOUR(f.Int())); }},
      {"NPC_EMOTION", [](CFieldReader& f, CNPC_Controller& c) { return Add(c, new NPC_EMOTION(f.Int())); }},
      {"NPC_MESSAGE", [](CFieldReader& f, CNPC_Controller& c) { return Add(c, new NPC_MESSAGE(ToWide(f.Text()))); }},
      {"NPC_TARGET_MESSAGE",
       [](CFieldReader& f, CNPC_Controller& c) {
         // Text stops at the comma, so "NPC_TARGET_MESSAGE Hello there, 3" gives text "Hello
         // there" and speaker 3.
         std::u16string text = ToWide(f.Text());
         return Add(c, new NPC_TARGET_MESSAGE(std::move(text), f.Int()));
       }},
      {"NPC_SPLINE_MOVEMENT",
       [](CFieldReader& f, CNPC_Controller& c) {
         std::vector<D3DXVECTOR4> points;
         std::vector<float> times;
         // Fields are a count followed by that many x, y, z, time groups; a rejected spline adds
         // no action and is not counted.
         if (!ReadSpline(f, f.Int(), points, times)) return false;
         // This constructor takes times before points, while the sea spline's below takes points
         // before times.
         return Add(c, new NPC_SPLINE_MOVEMENT(static_cast<int>(points.size()), times.data(), points.data()));
       }},
      {"NPC_SEA_SPLINE_MOVEMENT",
       [](CFieldReader& f, CNPC_Controller& c) {
         // The sea form has a leading duration before the key count.
         const float duration = f.Float();
         std::vector<D3DXVECTOR4> points;
         std::vector<float> times;
         if (!ReadSpline(f, f.Int(), points, times)) return false;
         return Add(
             c, new NPC_SEA_SPLINE_MOVEMENT(duration, static_cast<int>(points.size()), points.data(), times.data()));
       }},
      {"NPC_SEA_AUTO_FORWARD",
       [](CFieldReader& f, CNPC_Controller& c) {
         const float duration = f.Float();
         return Add(c, new NPC_SEA_AUTO_FORWARD(duration, f.Float()));
       }},
      {"NPC_NEAR_TRIGGER_EVENT",
       [](CFieldReader& f, CNPC_Controller& c) { return Add(c, new NPC_NEAR_TRIGGER_EVENT(f.Float())); }},
      {"PC_WARP", [](CFieldReader&, CNPC_Controller& c) { return Add(c, new PC_WARP); }},
      {"CAMERA_ROTATION",
       [](CFieldReader& f, CNPC_Controller& c) {
         const float a = f.Float(), b = f.Float();
         return Add(c, new CAMERA_ROTATION(a, b, f.Float()));
       }},
      {"CAMERA_ZOOM",
       [](CFieldReader& f, CNPC_Controller& c) {
         const float amount = f.Float();
         return Add(c, new CAMERA_ZOOM(amount, f.Float()));
       }},
      {"CAMERA_FIXED_ROTATION",
       [](CFieldReader& f, CNPC_Controller& c) { return Add(c, new CAMERA_FIXED_ROTATION(f.Direction())); }},
      {"CAMERA_FIXED_DISTANCE",
       [](CFieldReader& f, CNPC_Controller& c) { return Add(c, new CAMERA_FIXED_DISTANCE(f.Float())); }},
      {"CAMERA_TARGET_VALUE",
       [](CFieldReader& f, CNPC_Controller& c) {
         const D3DXVECTOR4 eye = f.Position(), direction = f.Direction();
         return Add(c, new CAMERA_TARGET_VALUE(eye, direction, f.Float()));
       }},
      {"CAMERA_CONTROL", [](CFieldReader& f, CNPC_Controller& c) { return Add(c, new CAMERA_CONTROL(f.Int())); }},
      {"CAMERA_TOGGLE_FOLLOW_CAM",
       [](CFieldReader& f, CNPC_Controller& c) { return Add(c, new CAMERA_TOGGLE_FOLLOW_CAM(f.Int())); }},
      {"CAMERA_FIXED_CAMERA",
       [](CFieldReader& f, CNPC_Controller& c) {
         const D3DXVECTOR4 eye = f.Position(), direction = f.Direction();
         return Add(c, new CAMERA_FIXED_CAMERA(eye, direction, f.Float()));
       }},
      {"CAMERA_CHANGE_REFERENCE_ID",
       [](CFieldReader& f, CNPC_Controller& c) {
         const int index = f.Int();
         return Add(c, new CAMERA_CHANGE_REFERENCE_ID(index, f.Float()));
       }},
      {"CAMERA_INTERPOLATE_REF_ID",
       [](CFieldReader& f, CNPC_Controller& c) {
         // The plain form reads two indices; forms 2, 3 and 4 read a position in place of the to
         // end, the from end, or both.
         const int from = f.Int(), to = f.Int();
         return Add(c, new CAMERA_INTERPOLATE_REF_ID(from, to, f.Float()));
       }},
      {"CAMERA_INTERPOLATE_REF_ID2",
       [](CFieldReader& f, CNPC_Controller& c) {
         const int from = f.Int();
         const D3DXVECTOR4 to = f.Position();
         return Add(c, new CAMERA_INTERPOLATE_REF_ID(from, to, f.Float()));
       }},
      {"CAMERA_INTERPOLATE_REF_ID3",
       [](CFieldReader& f, CNPC_Controller& c) {
         const D3DXVECTOR4 from = f.Position();
         const int to = f.Int();
         return Add(c, new CAMERA_INTERPOLATE_REF_ID(from, to, f.Float()));
       }},
      {"CAMERA_INTERPOLATE_REF_ID4",
       [](CFieldReader& f, CNPC_Controller& c) {
         const D3DXVECTOR4 from = f.Position(), to = f.Position();
         return Add(c, new CAMERA_INTERPOLATE_REF_ID(from, to, f.Float()));
       }},
      {"ACTION_FINAL_WAVE_ACTION",
       [](CFieldReader&, CNPC_Controller& c) { return Add(c, new ACTION_FINAL_WAVE_ACTION); }},
      {"SHIP_SET_SKILL",
       [](CFieldReader& f, CNPC_Controller& c) {
         // The skill field is read as an int and widened to the INT_PTR reference.
         const int skill = f.Int();
         return Add(c, new SHIP_SET_SKILL(skill, f.Int()));
       }},
      {"SHIP_SET_EFFECT",
       [](CFieldReader& f, CNPC_Controller& c) {
         const int effect = f.Int();
         return Add(c, new SHIP_SET_EFFECT(effect, f.Float()));
       }},
      {"SHIP_SET_TROUBLE",
       [](CFieldReader& f, CNPC_Controller& c) {
         const int number = f.Int();
         return Add(c, new SHIP_SET_TROUBLE(number, f.Float()));
       }},
      {"SHIP_SET_SHOT_EFFECT",
       [](CFieldReader& f, CNPC_Controller& c) {
         int v[6];
         // Six ints in the order row, a, b, c, target, shooter, then the duration.
         for (int& x : v) x = f.Int();
         return Add(c, new SHIP_SET_SHOT_EFFECT(v[0], v[1], v[2], v[3], v[4], v[5], f.Float()));
       }},
      {"SHIP_SET_HIT_EFFECT",
       [](CFieldReader& f, CNPC_Controller& c) {
         int v[8];
         // Seven ints for the values, then the ship, then the duration.
         for (int& x : v) x = f.Int();
         return Add(c, new SHIP_SET_HIT_EFFECT(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], f.Float()));
       }},
      {"SHIP_MOVEMENT_INIT_SPLINE",
       [](CFieldReader& f, CNPC_Controller& c) {
         // Fields: x, y, z, heading, duration.
         const D3DXVECTOR4 position = f.Position();
         const float heading = f.Float();
         return Add(c, new SHIP_MOVEMENT_INIT_SPLINE(position, heading, f.Float()));
       }},
      {"TOGGLE_CONTROLLER_FLAG",
       [](CFieldReader& f, CNPC_Controller& c) {
         const int kind = f.Int();
         return Add(c, new TOGGLE_CONTROLLER_FLAG(kind, f.Int()));
       }},
      {"BENCHMARK_BREAK_POINT", [](CFieldReader&, CNPC_Controller& c) { return Add(c, new BENCHMARK_BREAK_POINT); }},
      {"SET_DISTANCE_TO_FOLLOW",
       [](CFieldReader& f, CNPC_Controller& c) {
         // This and the next two statements change the controller directly and count as taken
         // without adding an action.
         c.SetFollowRadius(f.Float());
         return true;
       }},
      {"SET_CONTROLLER_STATE",
       [](CFieldReader& f, CNPC_Controller& c) {
         c.SetFollowState(f.Int());
         return true;
       }},
      {"MAKE_CIRCULAR_LOOP",
       [](CFieldReader&, CNPC_Controller& c) {
         c.LoopActions();
         return true;
       }},
      {"SET_OFFSET", [](CFieldReader& f, CNPC_Controller& c) { return Add(c, new SET_OFFSET(f.Direction())); }},
      {"NPC_HEAD_TURN", [](CFieldReader& f, CNPC_Controller& c) { return Add(c, new NPC_HEAD_TURN(f.Int())); }},
  };
  return table;
}

// Process-wide tables of the table readers.
struct SWaypointRow {
  float speed, radius;
  D3DXVECTOR4 position;
};
// Shared by ParseWaypointTable, GetWaypoint and GetWaypointCount.
std::vector<SWaypointRow>& Waypoints() {
  static std::vector<SWaypointRow> rows;
  return rows;
}
int (&Types())[kTypeCapacity] {
  // Zero-initialized once; ParseTypeTable clears it again on every parse.
  static int types[kTypeCapacity] = {};
  return types;
}

// N from the first line, checked against the lines that follow.
bool ReadRecordCount(const std::vector<std::string>& lines, std::size_t& count) {
  if (lines.empty()) return false;
  const long long n = ToInteger(CFieldReader(lines[0]).Token());
  // Each record takes two lines, the look or ship line at 1 + i and its placement at 1 + n + i, so
  // n is at most (lines - 1) / 2: seven lines allow three records. Negative counts fail, and
  // surplus lines are ignored.
  if (n < 0 || static_cast<unsigned long long>(n) > (lines.size() - 1) / 2) return false;
  count = static_cast<std::size_t>(n);
  return true;
}

SNpcPlacement ReadPlacement(const std::string& line) {
  // Braces are separators here, so "{1, 2, 3}, 4, 5" reads as x, y, z, direction, action; missing
  // fields are 0.
  CFieldReader f(line, ", {}");
  SNpcPlacement p;
  p.x = f.Float();
  p.y = f.Float();
  p.z = f.Float();
  p.direction = f.Int();
  p.action = f.Int();
  return p;
}

}  // namespace

std::string CleanTourLine(const std::string& line) {
  // Everything from the first ';' or '#' is cut, so no statement text can contain those
  // characters.
  std::string text = line.substr(0, line.find_first_of(";#"));
  std::string out;
  out.reserve(text.size());
  // Runs of blanks and tabs become one space, blanks before and after commas go, and trailing
  // blanks are trimmed: "  NPC_MESSAGE\t Hi  there ,x # c" becomes "NPC_MESSAGE Hi there,x".
  bool skipBlanks = true;  // at the start and after a comma
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (skipBlanks) continue;
      if (!out.empty() && out.back() == ' ') continue;
      out.push_back(' ');
    } else if (c == ',') {
      while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
      out.push_back(',');
      skipBlanks = true;
    } else {
      out.push_back(c);
      skipBlanks = false;
    }
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  return out;
}

int ParseTourScript(const std::string& text, CNPC_Controller& controller) {
  int taken = 0;
  for (const std::string& line : CleanLines(text)) {
    CFieldReader fields(line);
    // Lines whose first field is not a known keyword are skipped silently, and fields left over
    // after a reader are ignored.
    const auto it = Statements().find(Upper(fields.Token()));
    if (it == Statements().end()) continue;
    if (it->second(fields, controller)) ++taken;
  }
  // The count of taken statements, whether actions or controller settings; statements are applied
  // in file order.
  return taken;
}

int LoadTourScript(LPCSTR fileName, CNPC_Controller& controller) {
  std::string text;
  // -1 tells an unreadable file apart from a script with no taken statements (0).
  if (!ReadTextFile(fileName, text)) return -1;
  return ParseTourScript(text, controller);
}

BOOL ParseWaypointTable(const std::string& text) {
  std::vector<SWaypointRow>& rows = Waypoints();
  // Earlier rows are cleared first, so each parse replaces the table; it answers 1 even for empty
  // text.
  rows.clear();
  for (const std::string& line : CleanLines(text)) {
    if (rows.size() >= static_cast<std::size_t>(kWaypointCapacity)) break;  // later rows are ignored
    CFieldReader f(line);
    SWaypointRow row;
    row.speed = f.Float();
    row.radius = f.Float();
    row.position = f.Position();
    rows.push_back(row);
  }
  return 1;
}

BOOL LoadWaypointTable(LPCSTR fileName) {
  std::string text;
  if (!ReadTextFile(fileName, text)) return 0;
  return ParseWaypointTable(text);
}

BOOL GetWaypoint(int i, float* speed, float* radius, D3DXVECTOR4* position) {
  const std::vector<SWaypointRow>& rows = Waypoints();
  if (i < 0 || static_cast<std::size_t>(i) >= rows.size()) return 0;
  const SWaypointRow& row = rows[static_cast<std::size_t>(i)];
  // Null out-pointers are skipped, so a caller can fetch a single value.
  if (speed) *speed = row.speed;
  if (radius) *radius = row.radius;
  if (position) *position = row.position;
  return 1;
}

int GetWaypointCount() {
  return static_cast<int>(Waypoints().size());
}

BOOL ParseTypeTable(const std::string& text) {
  int(&types)[kTypeCapacity] = Types();
  // All slots are reset, so slots past the listed lines read 0; only the first field of each line
  // is used.
  std::fill(std::begin(types), std::end(types), 0);
  int n = 0;
  for (const std::string& line : CleanLines(text)) {
    if (n >= kTypeCapacity) break;  // later values are ignored
    types[n++] = ToInt(CFieldReader(line).Token());
  }
  return 1;
}

BOOL LoadTypeTable(LPCSTR fileName) {
  std::string text;
  if (!ReadTextFile(fileName, text)) return 0;
  return ParseTypeTable(text);
}

int GetNpcType(int i) {
  // Out-of-range indices give 0, the same as an unset slot.
  if (i < 0 || i >= kTypeCapacity) return 0;
  return Types()[i];
}

BOOL ParseLookPlacementList(const std::string& text, std::vector<SNpcPlacement>& placements,
                            std::vector<SCharaLookRecord>& looks) {
  const std::vector<std::string> lines = CleanLines(text);
  std::size_t n;
  // On a bad count both outputs are left untouched; otherwise they are replaced with n default
  // records before filling.
  if (!ReadRecordCount(lines, n)) return 0;
  looks.assign(n, SCharaLookRecord{});
  placements.assign(n, SNpcPlacement{});
  for (std::size_t i = 0; i < n; ++i) {
    CFieldReader f(lines[1 + i], ", {}");
    SCharaLookRecord& look = looks[i];
    // Byte fields keep the low eight bits, so 300 reads as 44. Colors likewise keep sixteen bits.
    for (BYTE& b : look.basic) b = static_cast<BYTE>(f.Int());
    // ToInteger keeps ids above INT_MAX, up to 4294967295; "-1" becomes 4294967295.
    for (std::uint32_t& id : look.partIds) id = static_cast<std::uint32_t>(ToInteger(f.Token()));
    for (std::uint16_t& color : look.colors) color = static_cast<std::uint16_t>(f.Int());
    placements[i] = ReadPlacement(lines[1 + n + i]);
  }
  return 1;
}

BOOL LoadLookPlacementList(LPCSTR fileName, std::vector<SNpcPlacement>& placements,
                           std::vector<SCharaLookRecord>& looks) {
  std::string text;
  if (!ReadTextFile(fileName, text)) return 0;
  return ParseLookPlacementList(text, placements, looks);
}

BOOL ParseShipPlacementList(const std::string& text, std::vector<SNpcPlacement>& placements,
                            std::vector<SShipLookRecord>& ships) {
  const std::vector<std::string> lines = CleanLines(text);
  std::size_t n;
  if (!ReadRecordCount(lines, n)) return 0;
  ships.assign(n, SShipLookRecord{});
  placements.assign(n, SNpcPlacement{});
  for (std::size_t i = 0; i < n; ++i) {
    CFieldReader f(lines[1 + i], ", {}");
    SShipLookRecord& ship = ships[i];
    std::uint32_t word0 = 0, word1 = 0;
    // The first four fields are packed low byte first: 1, 2, 3, 4 gives 0x04030201. The next two
    // fill the low half of the second word: 5, 6 gives 0x0605. Six ints follow for words 2 to 7.
    for (int b = 0; b < 4; ++b) word0 |= static_cast<std::uint32_t>(static_cast<BYTE>(f.Int())) << (8 * b);
    for (int b = 0; b < 2; ++b) word1 |= static_cast<std::uint32_t>(static_cast<BYTE>(f.Int())) << (8 * b);
    ship.words[0] = static_cast<std::int32_t>(word0);
    ship.words[1] = static_cast<std::int32_t>(word1);
    for (int w = 2; w < 8; ++w) ship.words[w] = f.Int();
    placements[i] = ReadPlacement(lines[1 + n + i]);
  }
  return 1;
}

BOOL LoadShipPlacementList(LPCSTR fileName, std::vector<SNpcPlacement>& placements,
                           std::vector<SShipLookRecord>& ships) {
  std::string text;
  if (!ReadTextFile(fileName, text)) return 0;
  return ParseShipPlacementList(text, placements, ships);
}
