#include "app/StartupUtility.h"

#include <cerrno>
#include <cstdio>

void BuildModulePath(LPCSTR file, std::string& out, LPCSTR subFolder) {
  char buffer[MAX_PATH + 1] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  std::string path(buffer, length < MAX_PATH ? length : MAX_PATH);
  const auto slash = path.find_last_of("\\/");
  out = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  if (subFolder && *subFolder) {
    out += subFolder;
    if (out.back() != '\\' && out.back() != '/') out += '\\';
  }
  if (file) out += file;
}

void BringInstanceForward(LPCSTR className) {
  if (!className) return;
  HWND window = ::FindWindowA(className, nullptr);
  if (!window) return;
  if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
  HWND popup = ::GetLastActivePopup(window);
  ::SetForegroundWindow(popup ? popup : window);
}

BOOL IsAlreadyRunning(LPCSTR mutexName, LPCSTR className) {
  HANDLE mutex = ::OpenMutexA(MUTEX_ALL_ACCESS, FALSE, mutexName);
  if (!mutex) return 0;
  BringInstanceForward(className);
  ::CloseHandle(mutex);
  return 1;
}

void PrintStartupDetail(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
}
