// Resources of modules: FindResource, LoadResource, string tables, and the
// resource module of the application framework.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/ModuleRegistry.h"

namespace {

// Returned for entries whose data pointer is null, so a found resource never yields a null
// pointer. The size reported is still the entry's own.
const BYTE kNoBytes[1] = {0};

// Compares character by character after toupper. It stops at the first difference, or at the
// terminator both strings reach together.
bool NamesEqualIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int ca = std::toupper(static_cast<unsigned char>(*a));
    const int cb = std::toupper(static_cast<unsigned char>(*b));
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

// Whether an entry's type or name (stored as `text` or `id`) is `wanted`:
// an integer resource, "#123", or a name in any letter case.
bool Matches(const char* text, WORD id, LPCSTR wanted) {
  // An integer resource matches only numbered entries (text null) with the same 16-bit id. It
  // never matches a named entry.
  if (IS_INTRESOURCE(wanted)) return text == nullptr && id == static_cast<WORD>(reinterpret_cast<ULONG_PTR>(wanted));
  // "#123" is read as decimal and must use the whole rest of the string and fit in a WORD, so
  // "#12x" and "#70000" match nothing.
  if (wanted[0] == '#') {
    char* end = nullptr;
    const long number = std::strtol(wanted + 1, &end, 10);
    return *end == '\0' && number >= 0 && number <= 0xFFFF && text == nullptr && id == number;
  }
  return text != nullptr && NamesEqualIgnoringCase(text, wanted);
}

const Win32ResourceEntry* Lookup(HMODULE module, LPCSTR type, LPCSTR name, DWORD* error) {
  if (type == nullptr || name == nullptr) {
    *error = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  const Win32ResourceTable* table = win32::detail::ResourcesOf(module, error);
  if (table == nullptr) return nullptr;
  // Entries are scanned in table order and the first match wins. typeSeen picks the error: if the
  // type exists but has no such name, the result is ERROR_RESOURCE_NAME_NOT_FOUND rather than
  // ERROR_RESOURCE_TYPE_NOT_FOUND.
  bool typeSeen = false;
  for (DWORD i = 0; i < table->count; ++i) {
    const Win32ResourceEntry& entry = table->entries[i];
    if (!Matches(entry.typeName, entry.typeId, type)) continue;
    typeSeen = true;
    if (Matches(entry.name, entry.id, name)) return &entry;
  }
  *error = typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
  return nullptr;
}

// An HRSRC is an entry of the module's own table; anything else is refused.
const Win32ResourceEntry* EntryOf(HMODULE module, HRSRC resource) {
  DWORD error = 0;
  const Win32ResourceTable* table = win32::detail::ResourcesOf(module, &error);
  const auto* entry = reinterpret_cast<const Win32ResourceEntry*>(resource);
  // Range check on the handle's address, so a handle found in another module's table is refused
  // with ERROR_INVALID_HANDLE. A module with no table reports ResourcesOf's own error instead.
  if (table == nullptr || entry < table->entries || entry >= table->entries + table->count) {
    SetLastError(table ? ERROR_INVALID_HANDLE : error);
    return nullptr;
  }
  return entry;
}

// String `id` of the module's string table: its units and length, or false.
bool FindString(HINSTANCE instance, UINT id, const char16_t** text, int* length) {
  // Strings are grouped in blocks of 16, and block number id/16+1 is looked up. For id 35 that is
  // block 3, and the string is entry 35&15 = 3 within it.
  std::string_view block = win32::FindResourceBytes(instance, RT_STRING, MAKEINTRESOURCEA((id >> 4) + 1));
  if (block.data() == nullptr) return false;
  size_t offset = 0;
  for (UINT index = 0; index < 16; ++index) {
    // Each entry is a little-endian 16-bit count followed by that many UTF-16 units. Both bounds
    // checks turn a truncated block into "not found" instead of a read past its end.
    if (offset + 2 > block.size()) return false;
    const auto count = static_cast<size_t>(static_cast<unsigned char>(block[offset]) |
                                           (static_cast<unsigned char>(block[offset + 1]) << 8));
    offset += 2;
    if (offset + count * 2 > block.size()) return false;
    if (index == (id & 15)) {
      // A zero-length entry is reported as missing, so callers see an empty string the same way as
      // an absent one.
      if (count == 0) return false;
      *text = reinterpret_cast<const char16_t*>(block.data() + offset);
      *length = static_cast<int>(count);
      return true;
    }
    offset += count * 2;
  }
  return false;
}

std::atomic<HMODULE> g_resourceModule{nullptr};

}  // namespace

namespace win32 {

std::string_view FindResourceBytes(HMODULE module, LPCSTR type, LPCSTR name) {
  DWORD error = 0;
  const Win32ResourceEntry* entry = Lookup(module, type, name, &error);
  if (entry == nullptr) return std::string_view();
  // A default view (null data) means not found. A found resource of size 0 still has a non-null
  // data pointer through kNoBytes, which keeps the two cases apart.
  return std::string_view(reinterpret_cast<const char*>(entry->data ? entry->data : kNoBytes), entry->size);
}

HMODULE GetResourceModule() {
  HMODULE module = g_resourceModule.load();
  // Until SetResourceModule stores a module, or after it stores null, resources come from the
  // executable's own module.
  return module ? module : GetModuleHandleA(nullptr);
}

void SetResourceModule(HMODULE module) {
  g_resourceModule.store(module);
}

}  // namespace win32

HRSRC WINAPI FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD) {
  DWORD error = 0;
  const Win32ResourceEntry* entry = Lookup(module, type, name, &error);
  if (entry == nullptr) {
    SetLastError(error);
    return nullptr;
  }
  // The handle is simply the entry's address within the module's table, which EntryOf later checks
  // and accepts back.
  return reinterpret_cast<HRSRC>(const_cast<Win32ResourceEntry*>(entry));
}

HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  // Takes name before type, the reverse of FindResourceExA. The language argument is ignored
  // there.
  return FindResourceExA(module, type, name, 0);
}

HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource) {
  const Win32ResourceEntry* entry = EntryOf(module, resource);
  if (entry == nullptr) return nullptr;
  // The "global" handle is the resource bytes themselves, which is why LockResource only passes it
  // through.
  return const_cast<BYTE*>(entry->data ? entry->data : kNoBytes);
}

LPVOID WINAPI LockResource(HGLOBAL resourceData) {
  return resourceData;
}

DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource) {
  const Win32ResourceEntry* entry = EntryOf(module, resource);
  return entry ? entry->size : 0;
}

BOOL WINAPI FreeResource(HGLOBAL) {
  return FALSE;
}  // resources live as long as their module

int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
  if (buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char16_t* text = nullptr;
  int length = 0;
  if (!FindString(instance, id, &text, &length)) {
    if (bufferMax > 0) buffer[0] = 0;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  // With bufferMax 0 the caller's buffer receives a pointer to the stored text. The returned
  // length is the only way to know where that text ends.
  if (bufferMax == 0) {
    // The read-only text itself, not terminated.
    *reinterpret_cast<LPCWSTR*>(buffer) = text;
    return length;
  }
  // Keeps room for the terminator: with length 10 and bufferMax 5, four units are copied, the
  // fifth slot gets 0, and 4 is returned.
  const int copied = length < bufferMax - 1 ? length : bufferMax - 1;
  std::memcpy(buffer, text, static_cast<size_t>(copied) * sizeof(WCHAR));
  buffer[copied] = 0;
  return copied;
}

int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
  if (buffer == nullptr || bufferMax <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  buffer[0] = '\0';
  const char16_t* text = nullptr;
  int length = 0;
  if (!FindString(instance, id, &text, &length)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  // The first call only measures and the second converts. Since an explicit length is passed, the
  // result holds no terminator.
  const int needed = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return 0;
  std::string narrow(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, length, narrow.data(), needed, nullptr, nullptr);
  // Cut to the buffer without splitting a double-byte character.
  size_t keep = 0;
  while (keep < narrow.size()) {
    // A lead byte followed by a trail byte is taken as one two-byte step. For example, with
    // bufferMax 4 and "ab" followed by a pair, keep reaches 2, then 2+2 exceeds 3, so only "ab" is
    // kept.
    const size_t step = IsDBCSLeadByte(static_cast<BYTE>(narrow[keep])) && keep + 1 < narrow.size() ? 2 : 1;
    if (keep + step > static_cast<size_t>(bufferMax - 1)) break;
    keep += step;
  }
  std::memcpy(buffer, narrow.data(), keep);
  buffer[keep] = '\0';
  return static_cast<int>(keep);
}
