#include "app/tests/AppTestSupport.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace apptest {

namespace {

std::string MakeTemp(const char* stem) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/" + stem + "-XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

// The profile and the named mutexes of this test program stay in a folder
// of its own, so that no test touches the user's or another run's.
struct PrivateEnvironment {
  PrivateEnvironment() : folder(MakeTemp("qsb-app-tests")) {
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder + "/runtime").c_str(), 1);
    std::filesystem::create_directories(folder + "/runtime");
  }
  ~PrivateEnvironment() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
};

const PrivateEnvironment g_environment;

}  // namespace

TempFolder::TempFolder() : m_path(MakeTemp("qsb-app")) {}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

std::string UniqueName(const char* stem) {
  static std::atomic<int> counter{0};
  return std::string(stem) + " " + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

int WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

pid_t ChildProcesses::Add(pid_t pid) {
  if (pid > 0) m_pids.push_back(pid);
  return pid;
}

void ChildProcesses::Forget(pid_t pid) {
  m_pids.erase(std::remove(m_pids.begin(), m_pids.end(), pid), m_pids.end());
}

int ChildProcesses::WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
  const int status = apptest::WaitForExit(pid, limit);
  Forget(pid);
  return status;
}

bool ChildProcesses::HasEnded(pid_t pid, int* status) {
  int raw = 0;
  const pid_t done = waitpid(pid, &raw, WNOHANG);
  if (done == 0) return false;
  if (status) *status = done == pid && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  Forget(pid);
  return true;
}

void ChildProcesses::EndAll() {
  if (m_pids.empty()) return;
  // Only a child not reaped yet is signalled: its id cannot have been
  // given to another process (waitpid answers -1 for one that is not a
  // child of this process any more).
  std::vector<pid_t> running;
  for (pid_t pid : m_pids) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != 0) continue;
    kill(pid, SIGTERM);
    running.push_back(pid);
  }
  // The program ends on SIGTERM as on its own quit, within a second or so;
  // one that has not after the grace period is killed.
  const auto deadline = std::chrono::steady_clock::now() + m_grace;
  while (!running.empty() && std::chrono::steady_clock::now() < deadline) {
    std::erase_if(running, [](pid_t pid) {
      int status = 0;
      return waitpid(pid, &status, WNOHANG) != 0;
    });
    if (!running.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (pid_t pid : running) {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  m_pids.clear();
}

}  // namespace apptest
