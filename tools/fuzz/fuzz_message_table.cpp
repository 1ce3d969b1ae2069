// The message table (data file 4): header, directory and scrambled text
// block, as the container holds them, installed as the application's map
// and used as the program uses it: every message the data set writes (and
// ids it does not) formatted through FormatMessageText with the argument
// lists the program passes (none; two or three numbers, as the mode list
// and the warning box pass them, at the ends of int too; a name as text,
// with and without a final consonant, alone and before numbers), each
// result measured and converted to UTF-8 as the dialogs take it.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/FormatMessageMap.h"
#include "platform/win32/Win32.h"
#include "tools/datagen/MessageTableWriter.h"
#include "tools/fuzz/FuzzSupport.h"

namespace {

void Use(LPCWSTR text) {
  if (!text) return;
  const std::u16string copy(reinterpret_cast<const char16_t*>(text));
  const int units = static_cast<int>(copy.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return;
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, units, utf8.data(), bytes, nullptr, nullptr);
}

std::vector<DWORD> MessageIds() {
  std::vector<DWORD> ids;
  for (const datagen::MessageDef& m : datagen::DemoMessages()) ids.push_back(m.id);
  for (DWORD id : {0u, 1u, 0xFFFFFFFFu}) ids.push_back(id);
  return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  static const std::vector<DWORD> ids = MessageIds();
  static const CParamDigit zero(0), one(1), width(1920), height(1080), rate(60), low(INT_MIN), high(INT_MAX);
  static const CParamString ship(u"Sea Lark"), batchim(u"\uD55C\uAE00"), open(u"\uBC14\uB2E4"), empty(u"");
  CFormatMessageMap map;
  map.LoadFromMemory(data, static_cast<DWORD>(size));
  CFormatMessageMap::SetApplicationMap(&map);
  for (DWORD id : ids) {
    Use(FormatMessageText(id, {}));
    Use(FormatMessageText(id, zero, zero));
    Use(FormatMessageText(id, one, width));
    Use(FormatMessageText(id, width, height, rate));
    Use(FormatMessageText(id, low, high, low));
    Use(FormatMessageText(id, ship));
    Use(FormatMessageText(id, batchim, one, height));
    Use(FormatMessageText(id, open, empty));
  }
  CFormatMessageMap::SetApplicationMap(nullptr);
  return 0;
}
