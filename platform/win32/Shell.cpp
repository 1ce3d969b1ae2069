// Special folders: "My Documents" and the application data folders.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/Kernel.h"

namespace {

// $HOME when it is an absolute path, else the password database's home folder for the real user
// id, else /tmp.
std::string Home() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  const passwd* entry = getpwuid(getuid());
  return entry ? entry->pw_dir : "/tmp";
}

// A relative or empty value counts as unset, so the fallback is used.
std::string FromEnvironment(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? std::string(value) : fallback;
}

// The POSIX folder of a CSIDL, or empty when this stand-in has none.
std::string FolderOf(int csidl) {
  switch (csidl) {
    case CSIDL_PERSONAL:
      return FromEnvironment("XDG_DOCUMENTS_DIR", Home() + "/Documents");
    case CSIDL_APPDATA:
      return FromEnvironment("XDG_CONFIG_HOME", Home() + "/.config");
    case CSIDL_LOCAL_APPDATA:
      return FromEnvironment("XDG_DATA_HOME", Home() + "/.local/share");
    default:
      return std::string();
  }
}

bool MakeShellFolders(const std::string& path) {
  // Makes each ancestor in turn and then the full path, on the pass where slash is npos; the
  // search starts at 1 so "/" itself is skipped, e.g. "/home/u/Documents" makes "/home", then
  // "/home/u", then the whole path, and EEXIST at any step is not a failure.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    if (mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  return true;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

HRESULT WINAPI SHGetFolderPathA(HWND, int csidl, HANDLE, DWORD, LPSTR path) {
  if (path == nullptr) return E_INVALIDARG;
  path[0] = '\0';
  // Only the low byte chooses the folder; flags such as CSIDL_FLAG_CREATE sit above it.
  const std::string folder = FolderOf(csidl & 0xFF);
  if (folder.empty()) return E_INVALIDARG;
  if (folder.size() >= MAX_PATH) return E_FAIL;
  // Creation is tried only when CSIDL_FLAG_CREATE is set, and the folder is stat'ed again
  // afterwards.
  const bool exists = IsFolder(folder) || ((csidl & CSIDL_FLAG_CREATE) && MakeShellFolders(folder) && IsFolder(folder));
  const std::string windows = win32::ToWindowsPath(folder);
  std::memcpy(path, windows.c_str(), windows.size() + 1);
  return exists ? S_OK : S_FALSE;  // S_FALSE: a known folder that does not exist
}

// Only S_OK gives TRUE, so a known folder that does not exist answers FALSE even though its path
// was written.
BOOL WINAPI SHGetSpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create) {
  return SHGetFolderPathA(owner, csidl | (create ? CSIDL_FLAG_CREATE : 0), nullptr, SHGFP_TYPE_CURRENT, path) == S_OK;
}
