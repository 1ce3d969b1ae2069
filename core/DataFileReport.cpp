#include "core/DataFileReport.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

#include "core/WinFile.h"
#include "platform/win32/Win32.h"

std::string DescribeDataFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "missing";
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "a folder, not a file";
  CWinFile file;
  if (!file.Open(path.c_str())) return "not readable";
  const DWORD length = file.GetLength();
  return length == 0 ? std::string("empty") : std::to_string(length) + " bytes";
}

void ReportDataFileFailure(const std::string& path, const std::string& what) {
  std::string shown = path;
  for (char& c : shown)
    if (c == '\\') c = '/';
  std::fprintf(stderr, "%s: %s: %s (%s)\n", program_invocation_short_name, shown.c_str(), what.c_str(),
               DescribeDataFile(path).c_str());
  std::fflush(stderr);
}

namespace {

std::atomic<int> g_failedFiles{0};

}  // namespace

bool ReportDataFileFailureOnce(const std::string& path, const std::string& what) {
  static std::mutex lock;
  static std::set<std::string> reported;
  g_failedFiles.fetch_add(1, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!reported.insert(path).second) return false;
  }
  ReportDataFileFailure(path, what);
  return true;
}

int GetDataFileFailureCount() {
  return g_failedFiles.load(std::memory_order_relaxed);
}
