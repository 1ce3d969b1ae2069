// Message texts: the message table (data file 4) maps a 32-bit id to a text
// of literal pieces and typed, numbered placeholders. Formatting fills the
// placeholders from a counted list of arguments; a Korean text placeholder can
// take the particle that suits the argument's last syllable.
//
// The placeholder specifications come from a data file, so they are parsed
// here (flags, width, precision, one conversion) and never handed to a
// printf-family function; the whole table is validated when it loads.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win32/Win32Types.h"

// A message argument: a number (kind 0) or a wide text (kind 1).
class CParam {
 public:
  virtual ~CParam() = default;
  virtual int GetKind() const = 0;
};

class CParamDigit : public CParam {
 public:
  explicit CParamDigit(int value) : m_value(value) {}
  int GetKind() const override { return 0; }
  int GetValue() const { return m_value; }

 private:
  int m_value;
};

class CParamString : public CParam {
 public:
  explicit CParamString(std::u16string text) : m_text(std::move(text)) {}
  int GetKind() const override { return 1; }
  const std::u16string& GetText() const { return m_text; }

 private:
  std::u16string m_text;
};

// A parsed placeholder specification: "%" [flags] [width] ["." precision]
// [h | l] conversion, where the conversion ("d" or "s") is its last character.
struct SFormatSpec {
  bool leftAlign = false;  // '-'
  bool plusSign = false;   // '+'
  bool spaceSign = false;  // ' '
  bool zeroPad = false;    // '0'
  int width = 0;
  int precision = -1;       // -1: none
  char16_t conversion = 0;  // 'd' or 's'

  static constexpr int kMaxWidth = 1024;
  // Parses a specification; false for anything else (text around it, more
  // than one conversion, '*', '%n', sizes past kMaxWidth, ...).
  static bool Parse(const std::u16string& text, SFormatSpec& spec);
};

// One message of the table, parsed and validated at load.
struct CFormatMessage {
  struct Segment {
    bool placeholder = false;
    std::u16string text;  // literal text, or the tail text of a text placeholder
    WORD handler = 0;     // placeholder handler kind: 0, 1 (particle), 2; 3 and up append nothing
    WORD number = 0;      // 1-based argument number among arguments of its kind
    SFormatSpec spec;
  };
  DWORD id = 0;
  DWORD offset = 0;  // within the text block
  std::vector<Segment> segments;
};

class CFormatMessageMap {
 public:
  static constexpr int kResultRing = 128;

  CFormatMessageMap() = default;
  ~CFormatMessageMap() = default;
  CFormatMessageMap(const CFormatMessageMap&) = delete;
  CFormatMessageMap& operator=(const CFormatMessageMap&) = delete;

  // Loads the table from its compressed container file (data file 4). 1 on
  // success; 0 when the file cannot be opened or decoded or its content is
  // malformed (the map is then left empty).
  BOOL Load(LPCSTR path);
  // Loads the decoded content of the table (what the container holds).
  BOOL LoadFromMemory(const BYTE* content, DWORD size);
  // Deletes every message and the text block.
  void RemoveAll();

  // Formats message `id` with `count` arguments: the text stays valid until
  // 128 more messages have been formatted. An unknown id gives "".
  LPCWSTR Format(DWORD id, const CParam* const* arguments, int count);
  LPCWSTR Format(DWORD id, std::initializer_list<const CParam*> arguments) {
    return Format(id, arguments.begin(), static_cast<int>(arguments.size()));
  }

  const CFormatMessage* Find(DWORD id) const;
  std::size_t GetCount() const { return m_messages.size(); }
  const std::vector<BYTE>& GetTextBlock() const { return m_block; }

  // The map that FormatMessageText uses (the game core's); null for none.
  static void SetApplicationMap(CFormatMessageMap* map);
  static CFormatMessageMap* GetApplicationMap();

 private:
  std::unordered_map<DWORD, CFormatMessage> m_messages;
  std::vector<BYTE> m_block;  // descrambled
  std::array<std::u16string, kResultRing> m_results;
  int m_nextResult = 0;
  std::vector<int> m_numberArgs;
  std::vector<const std::u16string*> m_textArgs;
};

// Formats message `id` through the application's map with the given
// arguments (CParamDigit and CParamString). "" without a map.
LPCWSTR FormatMessageText(DWORD id, std::initializer_list<const CParam*> arguments);
template <class... Params>
LPCWSTR FormatMessageText(DWORD id, const Params&... params) {
  return FormatMessageText(id, {static_cast<const CParam*>(&params)...});
}

// The text of the start-up failure box from the program's string table: 30001
// by default, 30002 for codes 0x20000001..0x20000006, 30004 for 0x82000001,
// 30003 for 0x82000002..0x8200000E; its "%08x" replaced by the code. TRUE when
// the text is not empty. `module` holds the string table (null: the program's
// own module; the program passes its resource library).
BOOL FormatStartupError(std::u16string& text, DWORD code, HINSTANCE module = nullptr);
// The string id FormatStartupError uses for a code.
UINT StartupErrorStringId(DWORD code);
