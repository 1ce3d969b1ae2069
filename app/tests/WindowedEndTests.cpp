// The real program with a display: the program in full screen as on a first
// run, on a virtual X server (Xvfb) of its own, and each way out a user has
// (the start window's quit button, the window manager's close box, SIGINT,
// SIGTERM), each way on its own server beside the others, several times:
// every end gives its exit code, says nothing of X errors and leaves the
// profile written. Before the SIGINT the pointer goes over the picture,
// where the display's own pointer must hide. The runs are short (they end
// in the start scene or the options dialog). QSB_WINDOWED_END_RUNS sets how
// many times each way is taken (default 3; `make test-xvfb` 10).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/AppTestSupport.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "tools/datagen/DataSet.h"

namespace windowed_end_tests {

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first executable named `name` on PATH, or empty.
fs::path FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const fs::path candidate = fs::path(folder) / name;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Starts `argv[0]` with `environment` changes (an entry without "=" removes
// that variable), in `folder` when given, its standard output and error in
// `log` when given; answers its process id.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const fs::path& folder = {}, const fs::path& log = {}) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    apptest::EndWithParent(parent);
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
    if (!log.empty()) {
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(127);
      close(fd);
    }
    for (const std::string& entry : environment) {
      if (entry.find('=') == std::string::npos)
        unsetenv(entry.c_str());
      else
        putenv(const_cast<char*>(entry.c_str()));
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Waits until `path` exists while the process runs; answers whether it exists.
bool WaitForFile(pid_t pid, const fs::path& path, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(path)) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != 0 || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Wall-clock bounds of the runs grow by this factor in a ThreadSanitizer
// build, whose program starts and stops several times slower.
#if defined(__SANITIZE_THREAD__)
constexpr int kInstrumentedSlowdown = 8;
#else
constexpr int kInstrumentedSlowdown = 1;
#endif

// A virtual X server on a display number it chooses itself (a free one),
// with a black root window; stopped with the object.
class VirtualDisplay {
 public:
  VirtualDisplay(const fs::path& xvfb, const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
      apptest::EndWithParent(parent);
      close(fds[0]);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      const std::string fd = std::to_string(fds[1]);
      execl(xvfb.c_str(), xvfb.c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
            "-br", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The server writes its display number once it accepts connections.
    std::string number;
    char c = 0;
    while (m_pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) m_display = ":" + number;
  }
  ~VirtualDisplay() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    if (apptest::WaitForExit(m_pid, std::chrono::seconds(10)) == -2) ADD_FAILURE() << "Xvfb did not stop";
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const std::string& Name() const { return m_display; }

 private:
  pid_t m_pid = -1;
  std::string m_display;
};

// The start window's buttons on the 800 x 600 picture: the first (start,
// which opens the options dialog) and the third (quit). The times are the
// fixed-step clock's (QSB_FIXED_STEP_MS=100), which counts frames, so that
// the clicks find the windows however busy the machine. The first frames
// shown already make the window thread show frames in the window.
constexpr const char* kFirstFrames = "wait 1000\nscreenshot in-start-scene\n";
constexpr const char* kStartWindow = "wait 3000\nscreenshot in-start-scene\n";
constexpr const char* kToOptions =
    "wait 3000\nscreenshot in-start-scene\nclick 200 400\nwait 2000\nscreenshot in-options\n";

enum class Way { QuitButton, CloseBox, Interrupt, Terminate };

struct Case {
  const char* name;
  Way way;
  std::string script;
  const char* marker;  // the screenshot that shows the place is reached
  int exitCode;
};

}  // namespace

// Every way out ends the program with its exit code, never with a crash: the
// frames shown on the window's own thread stop before the window goes.
TEST(WindowedEndTest, EveryWayOutEndsTheProgramWithItsCodeAndItsProfile) {
  const fs::path bin = QSB_BIN_DIR;
  if (!fs::exists(bin / "libQSBenchmark.so")) QSB_MISSING("the resource library is not built in this tree");
  const fs::path xvfb = FindOnPath("Xvfb");
  if (xvfb.empty()) QSB_MISSING("Xvfb is missing (scripts/install-deps installs it)");
  const fs::path xWindow = bin / "qsb_x_window";
  if (!fs::exists(xWindow)) QSB_MISSING("qsb_x_window is not built (the X11 headers are missing)");
  int runs = 3;
  if (const char* value = std::getenv("QSB_WINDOWED_END_RUNS"); value && std::atoi(value) > 0) runs = std::atoi(value);

  // One data set, the program and its libraries beside it; a fresh profile per run.
  apptest::TempFolder folder;
  const fs::path run = folder.Path();
  std::string error;
  ASSERT_TRUE(datagen::WriteDataSet(run, error)) << error;
  for (const auto& entry : fs::directory_iterator(bin)) {
    const std::string name = entry.path().filename().string();
    if (name == "QSBenchmark" || entry.path().extension() == ".so") fs::copy_file(entry.path(), run / name);
  }

  // The quit button is clicked again in case the start window was not up
  // yet; once the end logo shows, later clicks land on it, which ignores them.
  const Case cases[] = {
      {"quit button", Way::QuitButton,
       std::string(kStartWindow) + "click 600 400\nwait 2000\nclick 600 400\nwait 4000\nclick 600 400\n", nullptr, 0},
      {"close box in the start scene", Way::CloseBox, std::string(kFirstFrames) + "wait 120000\n", "in-start-scene", 0},
      {"SIGINT in the start scene", Way::Interrupt, std::string(kFirstFrames) + "wait 120000\n", "in-start-scene",
       128 + SIGINT},
      {"SIGTERM in the options dialog", Way::Terminate, std::string(kToOptions) + "wait 120000\n", "in-options",
       128 + SIGTERM},
  };
  const std::string suppressions = std::string(QSB_SOURCE_DIR) + "/scripts/lsan-display.supp";
  // Each way out on a virtual X server of its own, side by side: its runs
  // one after another in a folder of its own (input script, screenshots,
  // profile, lock folder), the program and the data set shared.
  auto takeWay = [&](const Case& c, const fs::path& way) {
    VirtualDisplay display(xvfb, "1280x1024x24");
    ASSERT_FALSE(display.Name().empty()) << c.name << ": Xvfb did not start";
    const std::vector<std::string> onDisplay = {"DISPLAY=" + display.Name()};
    fs::create_directories(way / "runtime");
    std::ofstream(way / "input.txt") << c.script;
    for (int i = 0; i < runs; ++i) {
      SCOPED_TRACE(testing::Message() << c.name << ", run " << i + 1 << " of " << runs);
      fs::remove_all(way / "config");
      fs::create_directories(way / "config");
      for (const char* marker : {"in-start-scene", "in-options"}) {
        fs::remove(way / (std::string(marker) + ".png"));
        fs::remove(way / (std::string(marker) + ".txt"));
      }
      const pid_t pid = Spawn(
          {(run / "QSBenchmark").string()},
          {"QSB_HEADLESS", "QSB_DESKTOP", "WAYLAND_DISPLAY", "DISPLAY=" + display.Name(), "SDL_VIDEODRIVER=x11",
           "SDL_AUDIODRIVER=dummy", "QSB_FIXED_STEP_MS=100", "XDG_CONFIG_HOME=" + (way / "config").string(),
           "XDG_RUNTIME_DIR=" + (way / "runtime").string(), "QSB_INPUT_SCRIPT=" + (way / "input.txt").string(),
           "QSB_SCREENSHOT_DIR=" + way.string(), "LSAN_OPTIONS=suppressions=" + suppressions + ":print_suppressions=0"},
          way, way / "errors.txt");
      ASSERT_GT(pid, 0);
      if (c.marker) {
        const bool reached =
            WaitForFile(pid, way / (std::string(c.marker) + ".png"), std::chrono::seconds(90 * kInstrumentedSlowdown));
        EXPECT_TRUE(reached) << ReadText(way / "errors.txt");
        if (reached) {
          switch (c.way) {
            case Way::CloseBox:
              EXPECT_EQ(apptest::WaitForExit(Spawn({xWindow.string(), "close", std::to_string(pid)}, onDisplay),
                                             std::chrono::seconds(30)),
                        0);
              break;
            case Way::Interrupt: {
              // First the pointer goes over the picture: the program draws
              // its own there, and the display's is hidden.
              EXPECT_EQ(apptest::WaitForExit(Spawn({xWindow.string(), "warp", "640", "512"}, onDisplay),
                                             std::chrono::seconds(30)),
                        0);
              int hidden = -1;
              for (int attempt = 0; attempt < 300 && hidden != 0; ++attempt) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                hidden = apptest::WaitForExit(Spawn({xWindow.string(), "cursor"}, onDisplay, {}, way / "cursor.txt"),
                                              std::chrono::seconds(30));
              }
              EXPECT_EQ(hidden, 0) << "the display's pointer still shows: " << ReadText(way / "cursor.txt");
              kill(pid, SIGINT);
              break;
            }
            case Way::Terminate:
              kill(pid, SIGTERM);
              break;
            case Way::QuitButton:
              break;
          }
        }
      }
      const int status = apptest::WaitForExit(pid, std::chrono::seconds(90 * kInstrumentedSlowdown));
      const std::string errors = ReadText(way / "errors.txt");
      EXPECT_EQ(status, c.exitCode) << errors;
      EXPECT_EQ(errors.find("X error"), std::string::npos) << errors;
      EXPECT_NE(ReadText(way / "config" / "VELK" / "QS Online Benchmark.ini").find("[window]"), std::string::npos)
          << errors;
      if (status != c.exitCode) return;  // one failing run of a way is enough to read
    }
  };
  std::vector<std::thread> ways;
  for (size_t i = 0; i < std::size(cases); ++i)
    ways.emplace_back(takeWay, std::cref(cases[i]), run / ("way-" + std::to_string(i)));
  for (std::thread& way : ways) way.join();
}

}  // namespace windowed_end_tests
