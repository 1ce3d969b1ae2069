// The registry as far as an application's profile needs it: keys under
// HKEY_CURRENT_USER\Software\<key>\<title>\<section>, one INI-style file per
// <key>\<title>, written atomically (a temporary file, then a rename).
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win32/Kernel.h"

namespace {

// ---------------------------------------------------------------------------
// The INI file: sections of typed values, in the order they were written.
// ---------------------------------------------------------------------------
struct Value {
  std::string name;
  DWORD type = REG_NONE;
  std::string bytes;  // REG_SZ: the text without its terminator
};

struct Section {
  std::string name;
  std::vector<Value> values;
};

struct IniFile {
  std::vector<Section> sections;
};

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
    if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

Section* FindSection(IniFile& file, std::string_view name) {
  for (Section& section : file.sections)
    if (EqualIgnoringCase(section.name, name)) return &section;
  return nullptr;
}

Value* FindValue(Section& section, std::string_view name) {
  for (Value& value : section.values)
    if (EqualIgnoringCase(value.name, name)) return &value;
  return nullptr;
}

// Backslash escapes for what would break a line: the backslash itself,
// control characters and the characters in `extra`.
std::string Escape(std::string_view text, const char* extra) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool leadingSpace = c == ' ' && (i == 0 || i + 1 == text.size());
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || leadingSpace || (c != 0 && std::strchr(extra, c) != nullptr)) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const char e = text[++i];
    if (e == 'n') {
      out += '\n';
    } else if (e == 'r') {
      out += '\r';
    } else if (e == 't') {
      out += '\t';
    } else if (e == 'x' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += e;  // "\\" and anything unknown stand for the character
    }
  }
  return out;
}

std::string FormatValue(const Value& value) {
  if (value.type == REG_SZ) return "sz:" + Escape(value.bytes, "");
  if (value.type == REG_DWORD && value.bytes.size() == 4) {
    DWORD number = 0;
    std::memcpy(&number, value.bytes.data(), 4);
    return "dword:" + std::to_string(number);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out = value.type == REG_BINARY ? "hex:" : "hex(" + std::to_string(value.type) + "):";
  for (size_t i = 0; i < value.bytes.size(); ++i) {
    if (i) out += ',';
    const auto c = static_cast<unsigned char>(value.bytes[i]);
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// A value as the file holds it; false for a line this format does not know.
bool ParseValue(std::string_view text, Value* value) {
  if (text.substr(0, 3) == "sz:") {
    value->type = REG_SZ;
    value->bytes = Unescape(text.substr(3));
    return true;
  }
  if (text.substr(0, 6) == "dword:") {
    const std::string digits(text.substr(6));
    char* end = nullptr;
    const unsigned long long number = std::strtoull(digits.c_str(), &end, 0);
    if (digits.empty() || *end != '\0' || number > 0xFFFFFFFFull) return false;
    const auto dword = static_cast<DWORD>(number);
    value->type = REG_DWORD;
    value->bytes.assign(reinterpret_cast<const char*>(&dword), 4);
    return true;
  }
  DWORD type = REG_BINARY;
  size_t start;
  if (text.substr(0, 4) == "hex:") {
    start = 4;
  } else if (text.substr(0, 4) == "hex(") {
    const size_t close = text.find("):");
    if (close == std::string_view::npos) return false;
    const std::string digits(text.substr(4, close - 4));
    char* end = nullptr;
    const unsigned long number = std::strtoul(digits.c_str(), &end, 10);
    if (digits.empty() || *end != '\0' || number > 0xFFFFFFFFul) return false;
    type = static_cast<DWORD>(number);
    start = close + 2;
  } else {
    return false;
  }
  std::string bytes;
  for (size_t i = start; i < text.size();) {
    if (i + 1 >= text.size() || HexDigit(text[i]) < 0 || HexDigit(text[i + 1]) < 0) return false;
    bytes += static_cast<char>(HexDigit(text[i]) * 16 + HexDigit(text[i + 1]));
    i += 2;
    if (i < text.size() && text[i] != ',') return false;
    if (i < text.size()) ++i;
  }
  value->type = type;
  value->bytes = std::move(bytes);
  return true;
}

// The key a name is looked up by: ASCII letters folded, as EqualIgnoringCase
// compares.
std::string FoldedName(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return out;
}

// A parsed profile file with indexes of its names. Reading many values of
// a large profile then parses it once (the cache below keeps it while the
// file is unchanged: a file is taken as changed when its inode, size or
// change times differ, and writes replace the file by rename, so each one
// makes a new inode).
struct ParsedProfile {
  IniFile file;
  std::unordered_map<std::string, size_t> sectionIndex;  // folded name
  std::unordered_map<std::string, size_t> valueIndex;    // section number, NUL, folded value name

  const Value* Find(std::string_view section, std::string_view name) const {
    const auto s = sectionIndex.find(FoldedName(section));
    if (s == sectionIndex.end()) return nullptr;
    std::string key = std::to_string(s->second);
    key += '\0';
    key += FoldedName(name);
    const auto v = valueIndex.find(key);
    return v == valueIndex.end() ? nullptr : &file.sections[s->second].values[v->second];
  }
};

// Reads a profile file. Lines that do not parse are skipped: the file is
// outside input and may have been edited by hand. Sections and values are
// found through indexes, so that the work stays in proportion to the file
// however many names it holds.
ParsedProfile ParseProfile(const std::string& text) {
  ParsedProfile parsed;
  size_t current = 0;
  bool inSection = false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      inSection = line.back() == ']';
      if (!inSection) continue;
      const std::string name = Unescape(std::string_view(line).substr(1, line.size() - 2));
      const auto [it, added] = parsed.sectionIndex.try_emplace(FoldedName(name), parsed.file.sections.size());
      if (added) parsed.file.sections.push_back(Section{name, {}});
      current = it->second;
      continue;
    }
    const size_t equals = line.find('=');
    if (!inSection || equals == std::string::npos) continue;
    Value value;
    value.name = Unescape(std::string_view(line).substr(0, equals));
    if (!ParseValue(std::string_view(line).substr(equals + 1), &value)) continue;
    std::vector<Value>& values = parsed.file.sections[current].values;
    std::string key = std::to_string(current);
    key += '\0';
    key += FoldedName(value.name);
    const auto [it, added] = parsed.valueIndex.try_emplace(std::move(key), values.size());
    if (added)
      values.push_back(std::move(value));
    else
      values[it->second] = std::move(value);
  }
  return parsed;
}

IniFile ParseIni(const std::string& text) {
  return std::move(ParseProfile(text).file);
}

std::string FormatIni(const IniFile& file) {
  std::string out = "; Registry profile of this application. Values: sz:text, dword:number, hex:bytes.\n";
  for (const Section& section : file.sections) {
    out += "[" + Escape(section.name, "[]") + "]\n";
    for (const Value& value : section.values) out += Escape(value.name, "=[;") + "=" + FormatValue(value) + "\n";
  }
  return out;
}

// ---------------------------------------------------------------------------
// Where the files lie, and their atomic update.
// ---------------------------------------------------------------------------
std::string ConfigRoot() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* entry = getpwuid(getuid());
    home = entry ? entry->pw_dir : "/tmp";
  }
  return std::string(home) + "/.config";
}

// Narrow text of the active code page as UTF-8 for a file name; as it
// stands when it does not convert.
std::string FileNameText(std::string_view text) {
  if (text.empty()) return std::string();
  const int units =
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (units <= 0) return std::string(text);
  std::u16string wide(static_cast<size_t>(units), u'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), units);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string(text);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

std::string FolderOf(std::string_view key) {
  return ConfigRoot() + "/" + win32::SafeFileNameComponent(FileNameText(key));
}

bool MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  *text = bytes.str();
  return true;
}

std::mutex& ProfileMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// Changes a profile file under its folder's lock (other processes and other
// threads wait), then replaces it atomically. `change` answers false to
// leave the file as it was; a missing file is made (empty) only when
// `create` is set.
template <class Change>
LSTATUS UpdateProfile(std::string_view key, std::string_view title, Change change, bool create = false) {
  std::lock_guard guard(ProfileMutex());
  const std::string folder = FolderOf(key);
  if (!MakeFolders(folder)) return ERROR_ACCESS_DENIED;
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return ERROR_ACCESS_DENIED;
  flock(folderFd, LOCK_EX);
  const std::string path = win32::ProfileFilePath(key, title);
  std::string text;
  const bool existed = ReadText(path, &text);
  IniFile file = ParseIni(text);
  LSTATUS status = ERROR_SUCCESS;
  if (change(file) || (create && !existed)) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
      status = ERROR_ACCESS_DENIED;
    } else {
      const std::string out = FormatIni(file);
      size_t done = 0;
      while (done < out.size()) {
        const ssize_t n = write(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      const bool written = done == out.size() && fsync(fd) == 0;
      close(fd);
      if (!written || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        status = ERROR_WRITE_FAULT;
      }
    }
  }
  close(folderFd);
  return status;
}

struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{};
  timespec changed{};
  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

struct CachedProfile {
  FileStamp stamp;
  std::shared_ptr<const ParsedProfile> parsed;
};

std::atomic<unsigned long> g_profileParses{0};

// The parsed profile of (key, title), or null when the file cannot be read.
std::shared_ptr<const ParsedProfile> LoadProfile(std::string_view key, std::string_view title) {
  std::lock_guard guard(ProfileMutex());
  static auto* cache = new std::unordered_map<std::string, CachedProfile>;
  const std::string path = win32::ProfileFilePath(key, title);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    cache->erase(path);
    return nullptr;
  }
  const FileStamp stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  if (const auto it = cache->find(path); it != cache->end() && it->second.stamp == stamp) return it->second.parsed;
  std::string text;
  if (!ReadText(path, &text)) return nullptr;
  auto parsed = std::make_shared<ParsedProfile>(ParseProfile(text));
  ++g_profileParses;
  // A stamp read before the file was read may be older than what was read;
  // the next stat then differs and the file is parsed again, never the
  // other way round.
  (*cache)[path] = CachedProfile{stamp, parsed};
  return parsed;
}

// ---------------------------------------------------------------------------
// Registry keys.
// ---------------------------------------------------------------------------
struct Key {
  std::vector<std::string> path;  // below HKEY_CURRENT_USER
};

std::mutex& KeysMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::set<Key*>& OpenKeys() {
  static std::set<Key*>* keys = new std::set<Key*>;
  return *keys;
}

std::string SectionOf(const std::vector<std::string>& path) {
  std::string section;
  for (size_t i = 3; i < path.size(); ++i) section += (i > 3 ? "\\" : "") + path[i];
  return section;
}

// The path of a key handle, or false (`status` tells why).
bool PathOf(HKEY key, std::vector<std::string>* path, LSTATUS* status) {
  if (key == HKEY_CURRENT_USER) {
    path->clear();
    return true;
  }
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT || key == HKEY_USERS) {
    *status = ERROR_ACCESS_DENIED;
    return false;
  }
  std::lock_guard lock(KeysMutex());
  auto* record = reinterpret_cast<Key*>(key);
  if (!OpenKeys().count(record)) {
    *status = ERROR_INVALID_HANDLE;
    return false;
  }
  *path = record->path;
  return true;
}

// Appends the components of a sub-key text; false for a path outside
// Software (this store holds application profiles only).
bool Extend(std::vector<std::string>* path, LPCSTR subKey) {
  if (subKey) {
    std::string part;
    for (const char* p = subKey;; ++p) {
      if (*p == '\\' || *p == '\0') {
        if (!part.empty()) path->push_back(part);
        part.clear();
        if (*p == '\0') break;
      } else {
        part += *p;
      }
    }
  }
  return path->empty() || EqualIgnoringCase((*path)[0], "Software");
}

bool KeyExists(const std::vector<std::string>& path) {
  if (path.size() < 3) return true;  // HKCU, Software, Software\<key>
  const auto parsed = LoadProfile(path[1], path[2]);
  if (!parsed) return false;
  return path.size() == 3 || parsed->sectionIndex.count(FoldedName(SectionOf(path))) != 0;
}

HKEY NewKey(std::vector<std::string> path) {
  auto* key = new Key{std::move(path)};
  std::lock_guard lock(KeysMutex());
  OpenKeys().insert(key);
  return reinterpret_cast<HKEY>(key);
}

LSTATUS ValuePath(HKEY key, std::vector<std::string>* path) {
  LSTATUS status = ERROR_SUCCESS;
  if (!PathOf(key, path, &status)) return status;
  return path->size() >= 3 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

}  // namespace

namespace win32 {

unsigned long ProfileParseCount() {
  return g_profileParses.load();
}

std::string ProfileFilePath(std::string_view key, std::string_view title) {
  return FolderOf(key) + "/" + SafeFileNameComponent(FileNameText(title)) + ".ini";
}

bool ProfileGetValue(std::string_view key, std::string_view title, std::string_view section, std::string_view name,
                     DWORD* type, std::string* bytes) {
  const auto parsed = LoadProfile(key, title);
  const Value* value = parsed ? parsed->Find(section, name) : nullptr;
  if (value == nullptr) return false;
  if (type) *type = value->type;
  if (bytes) *bytes = value->bytes;
  return true;
}

bool ProfileSetValue(std::string_view key, std::string_view title, std::string_view section, std::string_view name,
                     DWORD type, std::string_view bytes) {
  return UpdateProfile(key, title, [&](IniFile& file) {
           Section* target = FindSection(file, section);
           if (target == nullptr) {
             file.sections.push_back(Section{std::string(section), {}});
             target = &file.sections.back();
           }
           Value* value = FindValue(*target, name);
           if (value == nullptr) {
             target->values.push_back(Value{std::string(name), type, std::string(bytes)});
           } else {
             value->type = type;
             value->bytes = std::string(bytes);
           }
           return true;
         }) == ERROR_SUCCESS;
}

}  // namespace win32

LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                               HKEY* result, LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::vector<std::string> path;
  LSTATUS status = ERROR_SUCCESS;
  if (!PathOf(key, &path, &status)) return status;
  if (!Extend(&path, subKey)) return ERROR_ACCESS_DENIED;
  const bool existed = KeyExists(path);
  if (!existed) {
    // Keys persist as on Windows: the file, and the section header.
    const std::string section = SectionOf(path);
    const bool withSection = path.size() > 3;
    status = UpdateProfile(
        path[1], path[2],
        [&](IniFile& file) {
          if (!withSection || FindSection(file, section)) return false;
          file.sections.push_back(Section{section, {}});
          return true;
        },
        true);
    if (status != ERROR_SUCCESS) return status;
  }
  if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = NewKey(std::move(path));
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, HKEY* result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::vector<std::string> path;
  LSTATUS status = ERROR_SUCCESS;
  if (!PathOf(key, &path, &status)) return status == ERROR_ACCESS_DENIED ? ERROR_FILE_NOT_FOUND : status;
  if (!Extend(&path, subKey) || !KeyExists(path)) return ERROR_FILE_NOT_FOUND;
  *result = NewKey(std::move(path));
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<std::string> path;
  const LSTATUS status = ValuePath(key, &path);
  if (status == ERROR_ACCESS_DENIED) return ERROR_FILE_NOT_FOUND;  // such keys hold no values
  if (status != ERROR_SUCCESS) return status;
  DWORD storedType = REG_NONE;
  std::string bytes;
  if (!win32::ProfileGetValue(path[1], path[2], SectionOf(path), valueName ? valueName : "", &storedType, &bytes))
    return ERROR_FILE_NOT_FOUND;
  if (storedType == REG_SZ || storedType == REG_EXPAND_SZ) bytes += '\0';
  if (type) *type = storedType;
  if (dataSize == nullptr) return ERROR_SUCCESS;
  const DWORD room = *dataSize;
  *dataSize = static_cast<DWORD>(bytes.size());
  if (data == nullptr) return ERROR_SUCCESS;
  if (room < bytes.size()) return ERROR_MORE_DATA;
  std::memcpy(data, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  if (data == nullptr && dataSize > 0) return ERROR_INVALID_PARAMETER;
  std::vector<std::string> path;
  const LSTATUS status = ValuePath(key, &path);
  if (status != ERROR_SUCCESS) return status;
  std::string bytes(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const BYTE*>("")), dataSize);
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    const size_t end = bytes.find('\0');
    if (end != std::string::npos) bytes.resize(end);
  } else if (type == REG_DWORD && dataSize != 4) {
    return ERROR_INVALID_PARAMETER;
  }
  return win32::ProfileSetValue(path[1], path[2], SectionOf(path), valueName ? valueName : "", type, bytes)
             ? ERROR_SUCCESS
             : ERROR_WRITE_FAULT;
}

LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR valueName) {
  std::vector<std::string> path;
  const LSTATUS status = ValuePath(key, &path);
  if (status != ERROR_SUCCESS) return status == ERROR_ACCESS_DENIED ? ERROR_FILE_NOT_FOUND : status;
  const std::string section = SectionOf(path);
  const std::string name = valueName ? valueName : "";
  bool found = false;
  const LSTATUS update = UpdateProfile(path[1], path[2], [&](IniFile& file) {
    Section* target = FindSection(file, section);
    if (target == nullptr) return false;
    for (auto it = target->values.begin(); it != target->values.end(); ++it) {
      if (EqualIgnoringCase(it->name, name)) {
        target->values.erase(it);
        found = true;
        return true;
      }
    }
    return false;
  });
  if (update != ERROR_SUCCESS) return update;
  return found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  std::vector<std::string> path;
  LSTATUS status = ERROR_SUCCESS;
  if (!PathOf(key, &path, &status)) return status;
  if (subKey == nullptr || !Extend(&path, subKey)) return ERROR_FILE_NOT_FOUND;
  if (path.size() < 4) return ERROR_ACCESS_DENIED;  // only section keys are deleted
  const std::string section = SectionOf(path);
  LSTATUS result = ERROR_FILE_NOT_FOUND;
  status = UpdateProfile(path[1], path[2], [&](IniFile& file) {
    for (const Section& other : file.sections) {
      if (other.name.size() > section.size() && EqualIgnoringCase(other.name.substr(0, section.size()), section) &&
          other.name[section.size()] == '\\') {
        result = ERROR_ACCESS_DENIED;  // it has sub-keys
        return false;
      }
    }
    for (auto it = file.sections.begin(); it != file.sections.end(); ++it) {
      if (EqualIgnoringCase(it->name, section)) {
        file.sections.erase(it);
        result = ERROR_SUCCESS;
        return true;
      }
    }
    return false;
  });
  return status != ERROR_SUCCESS ? status : result;
}

LSTATUS WINAPI RegCloseKey(HKEY key) {
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT || key == HKEY_USERS)
    return ERROR_SUCCESS;
  auto* record = reinterpret_cast<Key*>(key);
  {
    std::lock_guard lock(KeysMutex());
    if (OpenKeys().erase(record) == 0) return ERROR_INVALID_HANDLE;
  }
  delete record;
  return ERROR_SUCCESS;
}
