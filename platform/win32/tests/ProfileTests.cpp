/*
 * Tests the profile layer that keeps registry values under HKEY_CURRENT_USER\Software in one text
 * file per key and title below the configuration folder, with bracketed sections and
 * name=type:data lines. The Profile fixture points XDG_CONFIG_HOME and XDG_DOCUMENTS_DIR into its
 * own temporary folder for each test and puts the old values back afterwards. Tests write and read
 * through the registry calls and through win32::ProfileSetValue, ProfileGetValue and
 * ProfileFilePath, then inspect the files on disk directly. They check where files land, that each
 * write replaces the file, that damaged text is tolerated, that names ignore case, and that a
 * parse cache counted by ProfileParseCount is used. The last test covers the special-folder
 * lookups that resolve to the same two folders.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/Win32.h"
#include "platform/win32/tests/TempFolder.h"

namespace {

// Points the configuration and documents folders at a temporary folder.
class Profile : public ::testing::Test {
 protected:
  // Each variable is saved before it is overridden so TearDown can restore it; both then point
  // inside m_dir, so the profile code reads and writes only there during the test.
  void SetUp() override {
    Save("XDG_CONFIG_HOME", m_savedConfig);
    Save("XDG_DOCUMENTS_DIR", m_savedDocuments);
    setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (m_dir / "docs").c_str(), 1);
  }
  void TearDown() override {
    Restore("XDG_CONFIG_HOME", m_savedConfig);
    Restore("XDG_DOCUMENTS_DIR", m_savedDocuments);
  }
  // Prefixes the value with '=' so an unset variable (empty slot) differs from one set to an empty
  // string (slot "="). Restore relies on this: an empty slot means unsetenv, otherwise everything
  // after the first character is set back. Example: a value "/h" is saved as "=/h" and restored as
  // "/h".
  static void Save(const char* name, std::string& slot) {
    const char* value = std::getenv(name);
    slot = value ? std::string("=") + value : std::string();
  }
  static void Restore(const char* name, const std::string& slot) {
    if (slot.empty())
      unsetenv(name);
    else
      setenv(name, slot.c_str() + 1, 1);
  }

  // Opens HKCU\Software\<key>\<title>\<section> the way the framework does.
  HKEY Section(const char* key, const char* title, const char* section) {
    // Opens "software" in lower case, which works only because key names are matched without
    // regard to case. Each level is created if missing and the intermediate keys are closed before
    // returning. The caller owns the returned section key and must close it. Failures are reported
    // through EXPECT_EQ without stopping, so callers check the result for nullptr.
    HKEY software = nullptr, keyKey = nullptr, app = nullptr, result = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software", 0, KEY_WRITE | KEY_READ, &software), ERROR_SUCCESS);
    DWORD disposition = 0;
    EXPECT_EQ(RegCreateKeyExA(software, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ, nullptr,
                              &keyKey, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCreateKeyExA(keyKey, title, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ, nullptr, &app,
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCreateKeyExA(app, section, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ, nullptr, &result,
                              &disposition),
              ERROR_SUCCESS);
    for (HKEY k : {software, keyKey, app}) RegCloseKey(k);
    return result;
  }

  // Temporary folder holding both the config and docs subfolders for this test.
  win32test::TempFolder m_dir;
  // Saved environment values in the '='-prefixed form produced by Save.
  std::string m_savedConfig, m_savedDocuments;
};

std::string QueryString(HKEY key, const char* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) return "<none>";
  std::string out(size, '\0');
  EXPECT_EQ(RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out.data()), &size), ERROR_SUCCESS);
  EXPECT_EQ(out.back(), '\0');
  out.pop_back();
  return out;
}

TEST_F(Profile, ValuesRoundTripThroughTheFile) {
  HKEY window = Section("VELK", "QS Online Benchmark", "window");
  ASSERT_NE(window, nullptr);
  // Written with sizeof, so the 19 bytes include the terminating NUL that QueryString later checks
  // for.
  const char placement[] = "10,20,800,600,22,1";
  EXPECT_EQ(
      RegSetValueExA(window, "select_device", 0, REG_SZ, reinterpret_cast<const BYTE*>(placement), sizeof(placement)),
      ERROR_SUCCESS);
  const DWORD volume = 13;
  HKEY sound = Section("VELK", "QS Online Benchmark", "sound");
  EXPECT_EQ(RegSetValueExA(sound, "se", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&volume), 4), ERROR_SUCCESS);
  // Bytes including NUL, 0xFF, a newline and '=' must come back unchanged from the file's text
  // form.
  const BYTE blob[] = {0, 1, 0xFF, '\n', '='};
  EXPECT_EQ(RegSetValueExA(sound, "blob", 0, REG_BINARY, blob, sizeof(blob)), ERROR_SUCCESS);
  // Newlines, a backslash, '=', brackets, ';' and trailing spaces, together with a value name that
  // itself holds '=', are characters a line-based file could misread; the round trip checks they
  // are kept.
  const char tricky[] = "line one\nline two\\ = [x] ; ";
  EXPECT_EQ(RegSetValueExA(sound, "device=name", 0, REG_SZ, reinterpret_cast<const BYTE*>(tricky), sizeof(tricky)),
            ERROR_SUCCESS);
  RegCloseKey(window);
  RegCloseKey(sound);

  // By the time the keys are closed, the values must already be in config/<key>/<title>.ini.
  EXPECT_TRUE(std::filesystem::exists(m_dir / "config/VELK/QS Online Benchmark.ini"));
  // Read back through fresh keys, as a second run would.
  window = Section("VELK", "QS Online Benchmark", "WINDOW");  // key names ignore case
  sound = Section("VELK", "QS Online Benchmark", "sound");
  // Value names also ignore case: "SELECT_DEVICE" finds "select_device".
  EXPECT_EQ(QueryString(window, "SELECT_DEVICE"), placement);
  DWORD type = 0, number = 0, size = sizeof(number);
  EXPECT_EQ(RegQueryValueExA(sound, "se", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(number, 13u);
  BYTE read[8] = {};
  size = sizeof(read);
  EXPECT_EQ(RegQueryValueExA(sound, "blob", nullptr, &type, read, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  // ASSERT stops here if the size differs, so memcmp never compares bytes that were not returned.
  ASSERT_EQ(size, sizeof(blob));
  EXPECT_EQ(std::memcmp(read, blob, sizeof(blob)), 0);
  EXPECT_EQ(QueryString(sound, "device=name"), tricky);
  // A missing value answers ERROR_FILE_NOT_FOUND even when the data pointer is null.
  EXPECT_EQ(RegQueryValueExA(sound, "missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);

  // Too small a buffer: ERROR_MORE_DATA and the size needed.
  char small[4];
  // A 4-byte buffer for a 19-byte value: the call fails with ERROR_MORE_DATA and rewrites size to
  // 19, so a caller can size a second call from it.
  size = sizeof(small);
  EXPECT_EQ(RegQueryValueExA(window, "select_device", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof(placement));

  // Replacing and deleting values.
  number = 7;
  EXPECT_EQ(RegSetValueExA(sound, "se", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
  size = 4;
  EXPECT_EQ(RegQueryValueExA(sound, "se", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size), ERROR_SUCCESS);
  EXPECT_EQ(number, 7u);
  EXPECT_EQ(RegDeleteValueA(sound, "se"), ERROR_SUCCESS);
  // Deleting twice shows the first delete really removed the value.
  EXPECT_EQ(RegDeleteValueA(sound, "se"), ERROR_FILE_NOT_FOUND);
  // A REG_DWORD must be given 4 bytes; a length of 3 is refused with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(RegSetValueExA(sound, "se", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 3),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(window);
  RegCloseKey(sound);
}

TEST_F(Profile, KeysExistOnceCreatedAndSectionsCanBeDeleted) {
  HKEY opened = nullptr;
  // A plain open does not create the key, so it fails before anything has made it.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\VELK\\Title\\window", 0, KEY_READ, &opened),
            ERROR_FILE_NOT_FOUND);
  HKEY created = nullptr;
  DWORD disposition = 0;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\VELK\\Title\\window", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &created, &disposition),
            ERROR_SUCCESS);
  // The disposition tells a new key from an existing one: this first create makes it, and the one
  // below only opens it.
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  RegCloseKey(created);
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\VELK\\Title\\window", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &created, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  RegCloseKey(created);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\VELK\\Title", 0, KEY_READ, &opened), ERROR_SUCCESS);
  // The section is deleted relative to the open title key; the second delete finds nothing, and a
  // later open of the full path fails too.
  EXPECT_EQ(RegDeleteKeyA(opened, "window"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(opened, "window"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(opened);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\VELK\\Title\\window", 0, KEY_READ, &opened),
            ERROR_FILE_NOT_FOUND);
  // Only application profiles live here.
  EXPECT_EQ(
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr),
      ERROR_ACCESS_DENIED);
  // Paths under HKEY_CURRENT_USER outside Software are refused as well.
  EXPECT_EQ(
      RegCreateKeyExA(HKEY_CURRENT_USER, "Environment", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr),
      ERROR_ACCESS_DENIED);
  // A made-up handle value is rejected with ERROR_INVALID_HANDLE rather than used.
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x5000))), ERROR_INVALID_HANDLE);
}

TEST_F(Profile, HostileNamesStayInsideTheConfigurationFolder) {
  // Titles holding '..', a backslash, an absolute path and '/' sequences, combined with a key that
  // starts with '..'.
  const char* titles[] = {"../x", "a\\b", "..", "/etc/passwd", "a/../../b"};
  // weakly_canonical resolves '..' even in paths that do not exist yet. The trailing '/' makes the
  // prefix check refuse a sibling folder whose name merely starts with "config".
  const std::string root = std::filesystem::weakly_canonical(m_dir / "config").string() + "/";
  for (const char* title : titles) {
    SCOPED_TRACE(title);
    const std::string path = win32::ProfileFilePath("../VELK", title);
    const std::string canonical = std::filesystem::weakly_canonical(path).string();
    EXPECT_EQ(canonical.compare(0, root.size(), root), 0) << canonical;
    // Exactly two components below the root: the key folder and the file.
    const std::string rest = canonical.substr(root.size());
    // A single '/' in the rest means a key folder and a file name. A title that kept a '/' would
    // add another level.
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '/'), 1) << rest;
    // Writing and reading back through the same hostile names must reach the same file.
    EXPECT_TRUE(win32::ProfileSetValue("../VELK", title, "s", "v", REG_SZ, "1"));
    DWORD type = 0;
    std::string bytes;
    EXPECT_TRUE(win32::ProfileGetValue("../VELK", title, "s", "v", &type, &bytes));
    EXPECT_EQ(bytes, "1");
  }
  // Nothing was written outside the folder.
  EXPECT_FALSE(std::filesystem::exists(m_dir / "x.ini"));
  // The key starting with '..' must not have escaped to a sibling of config.
  EXPECT_FALSE(std::filesystem::exists(m_dir / "VELK"));
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.Path())) {
    if (entry.is_regular_file()) ++files;
    // Every entry found anywhere under the temporary folder must lie inside config.
    EXPECT_EQ(entry.path().string().compare(0, (m_dir / "config").size(), m_dir / "config"), 0);
  }
  // Five titles must give five distinct files, so no two hostile titles were mapped onto the same
  // file.
  EXPECT_EQ(files, std::size(titles));  // one file each, none overwritten
}

TEST_F(Profile, ReplacementIsAtomicAndLeavesNoTemporaryFiles) {
  ASSERT_TRUE(win32::ProfileSetValue("VELK", "T", "s", "a", REG_SZ, "first"));
  const std::string path = win32::ProfileFilePath("VELK", "T");
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  ASSERT_TRUE(win32::ProfileSetValue("VELK", "T", "s", "b", REG_SZ, "second"));
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  // A new file took the old one's place (rename), never a rewrite in place.
  EXPECT_NE(before.st_ino, after.st_ino);
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(m_dir / "config/VELK")) {
    (void)entry;
    ++entries;
  }
  // A single entry in the key folder means no temporary file was left beside the profile.
  EXPECT_EQ(entries, 1u);
  std::string bytes;
  // The earlier value survives the write of b, so the replacement carries the whole file over. A
  // null type pointer is accepted here.
  EXPECT_TRUE(win32::ProfileGetValue("VELK", "T", "s", "a", nullptr, &bytes));
  EXPECT_EQ(bytes, "first");
}

TEST_F(Profile, AHandEditedOrDamagedFileIsReadAsFarAsItMakesSense) {
  std::filesystem::create_directories(m_dir / "config/VELK");
  // Lines before any section, a line without '=', a dword that is not a number or is too big for
  // 32 bits, a hex value of one digit and an unclosed '[' are mixed with good lines.
  m_dir.Write("config/VELK/T.ini",
              "garbage line\nbefore=sz:no section\n[s]\ngood=sz:yes\nbad=dword:notanumber\nhalf=hex:0\n"
              "big=dword:99999999999\n[broken\nalso=sz:kept in s\n[t]\nn=dword:0x10\n");
  std::string bytes;
  DWORD type = 0;
  // Bad lines are skipped, not fatal: good in section s is still found.
  EXPECT_TRUE(win32::ProfileGetValue("VELK", "T", "s", "good", &type, &bytes));
  EXPECT_EQ(bytes, "yes");
  EXPECT_FALSE(win32::ProfileGetValue("VELK", "T", "s", "bad", &type, &bytes));
  EXPECT_FALSE(win32::ProfileGetValue("VELK", "T", "s", "half", &type, &bytes));
  EXPECT_FALSE(win32::ProfileGetValue("VELK", "T", "s", "big", &type, &bytes));
  // A value written before the first section is not reachable, not even under the empty section
  // name.
  EXPECT_FALSE(win32::ProfileGetValue("VELK", "T", "", "before", &type, &bytes));
  EXPECT_TRUE(win32::ProfileGetValue("VELK", "T", "t", "n", &type, &bytes));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  // dword:0x10 accepts hex and yields the four little-endian bytes of 16.
  EXPECT_EQ(bytes, std::string("\x10\0\0\0", 4));
}

// A file of very many sections and values (each section also repeated, in
// other letter cases) is read in one pass: the later value of a name wins and
// the first spelling of a section's name is kept.
TEST_F(Profile, AFileOfManySectionsAndValuesIsReadInProportionToItsSize) {
  constexpr int kCount = 8000;
  std::string text = "[Big]\n";
  for (int i = 0; i < kCount; ++i) text += "v" + std::to_string(i) + "=dword:" + std::to_string(i) + "\n";
  for (int i = 0; i < kCount; ++i) text += "[s" + std::to_string(i) + "]\nx=sz:a\n";
  for (int i = 0; i < kCount; ++i) text += "[S" + std::to_string(i) + "]\nX=sz:b" + std::to_string(i) + "\n";
  // A second spelling of Big, appearing last, overrides v7 with 70.
  text += "[BIG]\nV7=dword:70\n";
  std::filesystem::create_directories(m_dir / "config/VELK");
  m_dir.Write("config/VELK/T.ini", text);
  std::string bytes;
  DWORD type = 0;
  ASSERT_TRUE(win32::ProfileGetValue("VELK", "T", "big", "v7", &type, &bytes));
  // 70 is 0x46, so the stored bytes are 46 00 00 00.
  EXPECT_EQ(bytes, std::string("\x46\0\0\0", 4));
  ASSERT_TRUE(win32::ProfileGetValue("VELK", "T", "Big", "v" + std::to_string(kCount - 1), &type, &bytes));
  const DWORD last = kCount - 1;
  EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(&last), 4));
  ASSERT_TRUE(win32::ProfileGetValue("VELK", "T", "s" + std::to_string(kCount - 1), "x", &type, &bytes));
  // s7999 and S7999 are one section, so its later X value b7999 wins over a.
  EXPECT_EQ(bytes, "b" + std::to_string(kCount - 1));
  // Rewriting keeps every section once, under its first spelling.
  ASSERT_TRUE(win32::ProfileSetValue("VELK", "T", "s0", "y", REG_SZ, "c"));
  std::ifstream in(m_dir / "config/VELK/T.ini");
  std::string line;
  int sections = 0;
  bool upper = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') ++sections;
    upper = upper || line == "[S0]" || line == "[BIG]";
  }
  // 8001 headers: Big plus s0 to s7999. The upper-case repeats were merged into them.
  EXPECT_EQ(sections, kCount + 1);
  // No header kept a later spelling.
  EXPECT_FALSE(upper);
}

// Reading many values parses the file once; a change to the file, by this
// process or by hand while the program runs, is seen at the next read.
TEST_F(Profile, ReadsParseTheFileOnceUntilItChanges) {
  std::string text = "[Big]\n";
  for (int i = 0; i < 2000; ++i) text += "v" + std::to_string(i) + "=dword:" + std::to_string(i) + "\n";
  std::filesystem::create_directories(m_dir / "config/VELK");
  m_dir.Write("config/VELK/C.ini", text);
  std::string bytes;
  DWORD type = 0;
  ASSERT_TRUE(win32::ProfileGetValue("VELK", "C", "Big", "v0", &type, &bytes));
  // Counted after the first read, which may parse the file; none of the reads below may add to it.
  const unsigned long parses = win32::ProfileParseCount();
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(win32::ProfileGetValue("VELK", "C", "big", "V" + std::to_string(i), &type, &bytes));
    // Each dword is compared with the host bytes of i. "big" and "V" are spelled differently from
    // the file and still match.
    ASSERT_EQ(bytes, std::string(reinterpret_cast<const char*>(&i), 4));
  }
  EXPECT_FALSE(win32::ProfileGetValue("VELK", "C", "Big", "v2000", &type, &bytes));
  EXPECT_FALSE(win32::ProfileGetValue("VELK", "C", "Small", "v0", &type, &bytes));
  // Misses, of a value and of a whole section, are also answered without parsing again.
  EXPECT_EQ(win32::ProfileParseCount(), parses);
  // Written through the registry: the next read sees the new value.
  ASSERT_TRUE(win32::ProfileSetValue("VELK", "C", "Big", "v1", REG_SZ, "new"));
  ASSERT_TRUE(win32::ProfileGetValue("VELK", "C", "Big", "v1", &type, &bytes));
  EXPECT_EQ(bytes, "new");
  // Edited by hand in place (same inode, same size, a later time).
  {
    std::string edited = text;
    // Ten characters replace ten, so the file size stays the same.
    edited.replace(edited.find("v5=dword:5"), 10, "v5=dword:6");
    std::ofstream out(m_dir / "config/VELK/C.ini", std::ios::binary | std::ios::trunc);
    out << edited;
  }
  // Moves the write time two seconds on, so the change is marked by its time even where a rewrite
  // within one clock tick would leave the time unchanged.
  std::filesystem::last_write_time(
      m_dir / "config/VELK/C.ini",
      std::filesystem::last_write_time(m_dir / "config/VELK/C.ini") + std::chrono::seconds(2));
  const unsigned long beforeEdit = win32::ProfileParseCount();
  ASSERT_TRUE(win32::ProfileGetValue("VELK", "C", "Big", "v5", &type, &bytes));
  const DWORD six = 6;
  EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(&six), 4));
  // The change cost one parse, however many values are read after it.
  for (int i = 0; i < 2000; ++i)
    ASSERT_TRUE(win32::ProfileGetValue("VELK", "C", "Big", "v" + std::to_string(i), &type, &bytes));
  // All 2000 reads after the edit together cost exactly one more parse.
  EXPECT_EQ(win32::ProfileParseCount(), beforeEdit + 1);
  // Removed: nothing is answered from the cache.
  std::filesystem::remove(m_dir / "config/VELK/C.ini");
  // Once the file is gone the lookup fails instead of answering from the earlier parse.
  EXPECT_FALSE(win32::ProfileGetValue("VELK", "C", "Big", "v5", &type, &bytes));
}

TEST_F(Profile, SpecialFolders) {
  char path[MAX_PATH];
  // The documents folder does not exist yet, so the call answers S_FALSE while still filling path.
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, 0, path), S_FALSE);  // not there yet
  // ToWindowsPath gives the form these calls return for a host path.
  EXPECT_EQ(std::string(path), win32::ToWindowsPath(m_dir / "docs"));
  // The TRUE create argument makes the folder, as the next check confirms.
  EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_PERSONAL, TRUE));
  EXPECT_TRUE(std::filesystem::is_directory(m_dir / "docs"));
  // With CSIDL_FLAG_CREATE added, application data still resolves, to the config folder, and
  // answers S_OK.
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
  EXPECT_EQ(std::string(path), win32::ToWindowsPath(m_dir / "config"));
  // A folder id with no mapping answers E_INVALIDARG.
  EXPECT_EQ(SHGetFolderPathA(nullptr, 0x0025, nullptr, 0, path), E_INVALIDARG);
}

}  // namespace
