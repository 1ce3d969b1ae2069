#include "core/FormatMessageMap.h"

#include <cstring>

#include "core/FormatKeys.h"
#include "core/HangulPatchimCheck.h"
#include "core/MemPack.h"
#include "core/MemPackDecodeFile.h"
#include "platform/win32/Win32.h"

namespace {

CFormatMessageMap* g_applicationMap = nullptr;

// Reads from the descrambled text block with every offset checked. Offsets
// may point at the same bytes many times over (segments of a message, or
// messages of the directory), so the bytes read in all are bounded by a
// multiple of the block's size: a table that asks for more fails to load.
class BlockReader {
 public:
  explicit BlockReader(const std::vector<BYTE>& block)
      : m_block(block), m_budget(std::uint64_t(block.size()) * kReadsPerByte + kReadAllowance) {}
  bool Word(std::uint64_t offset, WORD& value) const {
    if (offset + 2 > m_block.size() || m_budget < 2) return false;
    m_budget -= 2;
    value = static_cast<WORD>(m_block[offset] | (m_block[offset + 1] << 8));
    return true;
  }
  // A UTF-16 text ended by a 0 unit inside the block; `next` is the offset
  // after the terminator.
  bool Text(std::uint64_t offset, std::u16string& text, std::uint64_t& next) const {
    text.clear();
    for (;;) {
      WORD unit = 0;
      if (!Word(offset, unit)) return false;
      offset += 2;
      if (unit == 0) break;
      text.push_back(static_cast<char16_t>(unit));
    }
    next = offset;
    return true;
  }

 private:
  static constexpr std::uint64_t kReadsPerByte = 8;
  static constexpr std::uint64_t kReadAllowance = 4096;
  const std::vector<BYTE>& m_block;
  mutable std::uint64_t m_budget;
};

bool ParseMessage(const BlockReader& reader, DWORD start, CFormatMessage& message) {
  WORD reserved = 0, count = 0;
  if (!reader.Word(start, reserved) || !reader.Word(std::uint64_t(start) + 2, count)) return false;
  message.segments.clear();
  message.segments.reserve(count);
  for (WORD i = 0; i < count; ++i) {
    const std::uint64_t entry = std::uint64_t(start) + 4 + std::uint64_t(i) * 6;
    WORD kind = 0, dataOffset = 0, unused = 0;
    if (!reader.Word(entry, kind) || !reader.Word(entry + 2, dataOffset) || !reader.Word(entry + 4, unused))
      return false;
    const std::uint64_t data = std::uint64_t(start) + dataOffset;
    CFormatMessage::Segment segment;
    std::uint64_t next = 0;
    if (kind == 0) {
      if (!reader.Text(data, segment.text, next)) return false;
    } else {
      segment.placeholder = true;
      std::u16string specText;
      if (!reader.Word(data, segment.handler) || !reader.Word(data + 2, segment.number) ||
          !reader.Text(data + 4, specText, next) || !SFormatSpec::Parse(specText, segment.spec))
        return false;
      if (segment.spec.conversion == u's' && !reader.Text(next, segment.text, next)) return false;
    }
    message.segments.push_back(std::move(segment));
  }
  return true;
}

void Pad(std::u16string& out, std::size_t length, int width, char16_t fill) {
  for (std::size_t i = length; i < static_cast<std::size_t>(width); ++i) out.push_back(fill);
}

// A number with the flags, width and precision of the specification.
void AppendNumber(std::u16string& out, int value, const SFormatSpec& spec) {
  const bool negative = value < 0;
  std::uint32_t magnitude = negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (spec.precision == 0 && value == 0) digits.clear();
  if (spec.precision > 0 && digits.size() < static_cast<std::size_t>(spec.precision))
    digits.insert(0, static_cast<std::size_t>(spec.precision) - digits.size(), u'0');
  std::u16string sign;
  if (negative)
    sign = u"-";
  else if (spec.plusSign)
    sign = u"+";
  else if (spec.spaceSign)
    sign = u" ";
  const std::size_t length = sign.size() + digits.size();
  if (spec.leftAlign) {
    out += sign;
    out += digits;
    Pad(out, length, spec.width, u' ');
  } else if (spec.zeroPad && spec.precision < 0) {
    out += sign;
    Pad(out, length, spec.width, u'0');
    out += digits;
  } else {
    Pad(out, length, spec.width, u' ');
    out += sign;
    out += digits;
  }
}

// A text with the width and precision (the most units shown) of the specification.
void AppendText(std::u16string& out, const std::u16string& text, const SFormatSpec& spec) {
  const std::size_t shown =
      spec.precision >= 0 ? std::min(text.size(), static_cast<std::size_t>(spec.precision)) : text.size();
  if (!spec.leftAlign) Pad(out, shown, spec.width, u' ');
  out.append(text, 0, shown);
  if (spec.leftAlign) Pad(out, shown, spec.width, u' ');
}

}  // namespace

bool SFormatSpec::Parse(const std::u16string& text, SFormatSpec& spec) {
  spec = SFormatSpec();
  std::size_t i = 0;
  if (text.size() < 2 || text[i++] != u'%') return false;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'-')
      spec.leftAlign = true;
    else if (c == u'+')
      spec.plusSign = true;
    else if (c == u' ')
      spec.spaceSign = true;
    else if (c == u'0')
      spec.zeroPad = true;
    else if (c == u'#')
      continue;  // no effect on d and s
    else
      break;
  }
  auto number = [&](int& value) {
    value = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
      value = value * 10 + (text[i] - u'0');
      if (value > kMaxWidth) return false;
      any = true;
    }
    return any;
  };
  if (i < text.size() && text[i] >= u'1' && text[i] <= u'9' && !number(spec.width)) return false;
  if (i < text.size() && text[i] == u'.') {
    ++i;
    int precision = 0;
    if (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
      if (!number(precision)) return false;
    }
    spec.precision = precision;
  }
  if (i < text.size() && (text[i] == u'h' || text[i] == u'l')) ++i;
  // Exactly one conversion, and it is the last character.
  if (i + 1 != text.size()) return false;
  spec.conversion = text[i];
  return spec.conversion == u'd' || spec.conversion == u's';
}

BOOL CFormatMessageMap::Load(LPCSTR path) {
  RemoveAll();
  CMemPackDecodeFile file;
  if (!file.Open(path)) return FALSE;
  const BOOL ok = LoadFromMemory(file.GetBlock(), file.GetBlockSize());
  file.Close();
  return ok;
}

BOOL CFormatMessageMap::LoadFromMemory(const BYTE* content, DWORD size) {
  RemoveAll();
  if (content == nullptr) return FALSE;
  CMemPack pack(const_cast<BYTE*>(content), size);
  const INT headerLength = pack.ReadInt();
  if (pack.Failed() || headerLength < 0 || static_cast<DWORD>(headerLength) > size - pack.GetPosition()) return FALSE;
  pack.Seek(pack.GetPosition() + static_cast<DWORD>(headerLength));
  const DWORD count = pack.ReadDWord();
  const DWORD blockPosition = pack.ReadDWord();
  if (pack.Failed() || std::uint64_t(count) * 8 > size - pack.GetPosition()) return FALSE;
  std::vector<std::pair<DWORD, DWORD>> entries(count);
  for (auto& entry : entries) {
    entry.first = pack.ReadDWord();
    entry.second = pack.ReadDWord();
  }
  pack.Seek(blockPosition);
  const DWORD blockLength = pack.ReadDWord();
  if (pack.Failed() || blockLength > size - pack.GetPosition()) return FALSE;
  std::vector<BYTE> block(blockLength);
  if (blockLength != 0 && !pack.ReadBytes(block.data(), blockLength)) return FALSE;
  ScrambleTextBytes(block.data(), block.size());

  std::unordered_map<DWORD, CFormatMessage> messages;
  messages.reserve(count);
  const BlockReader reader(block);
  for (const auto& [id, offset] : entries) {
    CFormatMessage message;
    message.id = id;
    message.offset = offset;
    if (!ParseMessage(reader, offset, message)) return FALSE;
    messages[id] = std::move(message);  // a later entry with the same id replaces the earlier
  }
  m_messages = std::move(messages);
  m_block = std::move(block);
  return TRUE;
}

void CFormatMessageMap::RemoveAll() {
  m_messages.clear();
  m_block.clear();
}

const CFormatMessage* CFormatMessageMap::Find(DWORD id) const {
  const auto it = m_messages.find(id);
  return it == m_messages.end() ? nullptr : &it->second;
}

LPCWSTR CFormatMessageMap::Format(DWORD id, const CParam* const* arguments, int count) {
  static const char16_t kEmpty[] = u"";
  const CFormatMessage* message = Find(id);
  if (message == nullptr) return kEmpty;
  std::u16string& out = m_results[m_nextResult];
  m_nextResult = (m_nextResult + 1) % kResultRing;
  out.clear();

  // The highest numbers of the number and the text placeholders say how many
  // arguments the message reads; the arguments go to the two lists by kind.
  int numbers = 0, texts = 0;
  for (const auto& segment : message->segments) {
    if (!segment.placeholder) continue;
    int& highest = segment.spec.conversion == u'd' ? numbers : texts;
    highest = std::max<int>(highest, segment.number);
  }
  // Reused between calls, so formatting allocates nothing once warm.
  std::vector<int>& numberArgs = m_numberArgs;
  std::vector<const std::u16string*>& textArgs = m_textArgs;
  numberArgs.clear();
  textArgs.clear();
  const int wanted = std::min(numbers + texts, arguments ? std::max(count, 0) : 0);
  for (int i = 0; i < wanted; ++i) {
    const CParam* param = arguments[i];
    if (param == nullptr) continue;
    if (param->GetKind() == 0)
      numberArgs.push_back(static_cast<const CParamDigit*>(param)->GetValue());
    else if (param->GetKind() == 1)
      textArgs.push_back(&static_cast<const CParamString*>(param)->GetText());
  }

  for (const auto& segment : message->segments) {
    if (!segment.placeholder) {
      out += segment.text;
      continue;
    }
    if (segment.handler >= 3 || segment.number == 0) continue;
    const std::size_t index = segment.number - 1u;
    if (segment.spec.conversion == u'd') {
      if (index < numberArgs.size()) AppendNumber(out, numberArgs[index], segment.spec);
      continue;
    }
    if (index >= textArgs.size()) continue;
    const std::u16string& text = *textArgs[index];
    if (segment.handler == 1) {
      // The argument and the particle that suits its last syllable.
      out += text;
      const int type = CHangulPatchimCheck::ParticleType(segment.text.c_str());
      if (!text.empty() && text[0] >= 0xAC00 && text[0] <= 0xD7A3 && type >= 0)
        out += CHangulPatchimCheck::ParticleFor(text.c_str(), type);
      else
        out += segment.text;
    } else {
      AppendText(out, text, segment.spec);
      out += segment.text;
    }
  }
  return out.c_str();
}

void CFormatMessageMap::SetApplicationMap(CFormatMessageMap* map) {
  g_applicationMap = map;
}

CFormatMessageMap* CFormatMessageMap::GetApplicationMap() {
  return g_applicationMap;
}

LPCWSTR FormatMessageText(DWORD id, std::initializer_list<const CParam*> arguments) {
  static const char16_t kEmpty[] = u"";
  CFormatMessageMap* map = CFormatMessageMap::GetApplicationMap();
  return map ? map->Format(id, arguments) : kEmpty;
}

UINT StartupErrorStringId(DWORD code) {
  if (code >= 0x20000001u && code <= 0x20000006u) return 30002;
  if (code == 0x82000001u) return 30004;
  if (code >= 0x82000002u && code <= 0x8200000Eu) return 30003;
  return 30001;
}

BOOL FormatStartupError(std::u16string& text, DWORD code, HINSTANCE module) {
  text.clear();
  LPWSTR stored = nullptr;
  const int length = LoadStringW(module, StartupErrorStringId(code), reinterpret_cast<LPWSTR>(&stored), 0);
  if (length <= 0 || stored == nullptr) return FALSE;
  const std::u16string format(stored, static_cast<std::size_t>(length));
  // The one argument, "%08x": eight lower-case hexadecimal digits.
  static const char16_t kHex[] = u"0123456789abcdef";
  std::u16string hex;
  for (int shift = 28; shift >= 0; shift -= 4) hex.push_back(kHex[(code >> shift) & 0xF]);
  const std::size_t at = format.find(u"%08x");
  text = at == std::u16string::npos ? format : format.substr(0, at) + hex + format.substr(at + 4);
  return text.empty() ? FALSE : TRUE;
}
