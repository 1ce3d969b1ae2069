// The benchmark run end to end, headless, on the demo data set in a
// temporary folder: an 800 x 600 window, low settings, the fixed-step clock
// at 100 ms a frame, the unattended `make run` script with a screenshot
// every 5 s of program time added. The run must end with exit code 0, and
// every screenshot must name its frame and a clock that moved by exactly
// the step per frame. Screenshots that show the score display are read back
// and their scores checked.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/tour/tests/support/ScoreChecks.h"
#include "tools/datagen/DataSet.h"

namespace fs = std::filesystem;

namespace {

constexpr long kStepMs = 100;
constexpr long kClockStart = 1000000;  // where the fixed-step clock starts
constexpr long kScreenshotPeriodMs = 5000;
// The program cannot reach the tour yet: the land scene runs part 0, but the
// start window leads to it only through the options dialog, which is not
// built, and the unattended script only shows the start scene. Until both
// change no screenshot shows the score display; then this becomes true and
// the score checks must see it.
constexpr bool kTourReachesTheScoreDisplay = false;
// Until the sea scene is built the tour leaves in part 0: no wrap to check.
constexpr bool kTourComesRound = false;

// A temporary folder, removed with its contents.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "qsb-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data())) m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!m_path.empty()) fs::remove_all(m_path, ignored);
  }
  const fs::path& Path() const { return m_path; }

 private:
  fs::path m_path;
};

// One line of an input script at its time from the script's start.
struct TimedLine {
  long at = 0;
  std::string command;  // without "wait"
};

// Reads a script's lines with their times (comments and blank lines
// dropped; "wait MS" moves the time on).
std::vector<TimedLine> ReadScript(const fs::path& path) {
  std::vector<TimedLine> lines;
  std::ifstream in(path);
  std::string line;
  long at = 0;
  while (std::getline(in, line)) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (first == "wait") {
      long ms = 0;
      words >> ms;
      at += ms;
      continue;
    }
    lines.push_back({at, line});
  }
  return lines;
}

// The script with a screenshot "periodic-<seconds>" every period until its
// last line, as a script again; `periodic` receives their names.
std::string WithPeriodicScreenshots(const std::vector<TimedLine>& script, long period,
                                    std::vector<std::string>& periodic) {
  std::vector<TimedLine> lines = script;
  const long end = script.empty() ? 0 : script.back().at;
  for (long at = period; at < end; at += period) {
    const std::string name = "periodic-" + std::to_string(at / 1000);
    periodic.push_back(name);
    lines.push_back({at, "screenshot " + name});
  }
  std::stable_sort(lines.begin(), lines.end(), [](const TimedLine& a, const TimedLine& b) { return a.at < b.at; });
  std::string text;
  long at = 0;
  for (const TimedLine& line : lines) {
    if (line.at > at) text += "wait " + std::to_string(line.at - at) + "\n";
    at = line.at;
    text += line.command + "\n";
  }
  return text;
}

// The screenshot names a script asks for, in order.
std::vector<std::string> ScreenshotNames(const std::string& script) {
  std::vector<std::string> names;
  std::istringstream lines(script);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string command, name;
    if (words >> command >> name && command == "screenshot") names.push_back(name);
  }
  return names;
}

int RunProgram(const fs::path& folder, const fs::path& program, const std::vector<std::string>& environment) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The "key value" lines written beside a screenshot.
std::map<std::string, long> ReadInfo(const fs::path& path) {
  std::map<std::string, long> info;
  std::ifstream in(path);
  std::string key;
  long value = 0;
  while (in >> key >> value) info[key] = value;
  return info;
}

TEST(TourEndToEnd, TheUnattendedRunEndsCleanlyWithTimedScreenshotsAndSoundScores) {
  const fs::path bin = QSB_BIN_DIR;
  if (!fs::exists(bin / "libQSBenchmark.so")) GTEST_SKIP() << "the resource library is not built in this tree";
  TempFolder folder;
  const fs::path run = folder.Path();
  ASSERT_FALSE(run.empty());

  // The data set and the program with its libraries.
  std::string error;
  ASSERT_TRUE(datagen::WriteDataSet(run, error)) << error;
  for (const auto& entry : fs::directory_iterator(bin)) {
    const std::string name = entry.path().filename().string();
    if (name == "QSBenchmark" || entry.path().extension() == ".so") fs::copy_file(entry.path(), run / name);
  }
  // Low settings in the profile the program reads.
  const fs::path profileFolder = run / "config" / "VELK";
  fs::create_directories(profileFolder);
  fs::create_directories(run / "runtime");
  {
    std::ofstream profile(profileFolder / "QS Online Benchmark.ini");
    profile << "[render_s]\n2dtex=2\n3dtexsize=2\nmipmap=0\nantialias=0\nlens=0\n"
               "[render_d]\nocean_set=0\nfarclip=0\nshadow=0\nsway=0\nlandreflect=0\nlandrefract=0\npixelfog=0\n";
  }
  // The unattended script of `make run` with the periodic screenshots.
  const std::vector<TimedLine> script = ReadScript(fs::path(QSB_SOURCE_DIR) / "scripts" / "headless-run.txt");
  ASSERT_FALSE(script.empty());
  std::vector<std::string> periodic;
  const std::string input = WithPeriodicScreenshots(script, kScreenshotPeriodMs, periodic);
  {
    std::ofstream out(run / "input.txt");
    out << input;
  }
  const std::vector<std::string> shots = ScreenshotNames(input);
  ASSERT_FALSE(shots.empty());

  const int status =
      RunProgram(run, run / "QSBenchmark",
                 {"QSB_HEADLESS=1", "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "QSB_AUDIO=null",
                  "QSB_FIXED_STEP_MS=" + std::to_string(kStepMs), "QSB_DESKTOP=1024x768",
                  "XDG_CONFIG_HOME=" + (run / "config").string(), "XDG_RUNTIME_DIR=" + (run / "runtime").string(),
                  "QSB_INPUT_SCRIPT=" + (run / "input.txt").string(), "QSB_SCREENSHOT_DIR=" + run.string()});
  EXPECT_EQ(status, 0);

  // Every screenshot, in the script's order: an 800 x 600 picture, its
  // frame, and the clock at the start plus a step per frame before it.
  const hudread::DisplayPictures pictures = hudread::DemoDisplayPictures();
  std::vector<hudread::Observation> observations;
  long lastFrame = 0;
  for (const std::string& name : shots) {
    SCOPED_TRACE(name);
    hudread::Image image;
    ASSERT_TRUE(hudread::LoadPng((run / (name + ".png")).string(), image, error)) << error;
    EXPECT_EQ(image.width, 800);
    EXPECT_EQ(image.height, 600);
    const std::map<std::string, long> info = ReadInfo(run / (name + ".txt"));
    ASSERT_TRUE(info.count("frame") && info.count("clock")) << "no frame and clock beside the screenshot";
    EXPECT_EQ(info.count("step") ? info.at("step") : 0, kStepMs);
    const long frame = info.at("frame"), clock = info.at("clock");
    EXPECT_GT(frame, lastFrame);
    EXPECT_EQ(clock, kClockStart + (frame - 1) * kStepMs) << "frame " << frame;
    lastFrame = frame;
    hudread::DisplayReading reading = hudread::ReadDisplay(image, pictures);
    if (reading.Complete()) observations.push_back({name, frame, reading});
  }

  // The scores shown while the tour runs.
  if (kTourReachesTheScoreDisplay) {
    EXPECT_FALSE(observations.empty()) << "no screenshot shows the score display";
  }
  const hudread::References references{{98.76, 179.56, 78.4}};
  for (const std::string& problem : hudread::CheckScores(observations, references, kTourComesRound)) {
    ADD_FAILURE() << problem;
  }
}

// The script the test builds: the periodic screenshots merged into the
// unattended script's timeline, its own lines unchanged and in order.
TEST(TourEndToEnd, PeriodicScreenshotsAreMergedIntoTheScriptsTimeline) {
  const std::vector<TimedLine> script = {{0, "print start"}, {3000, "click 10 10"}, {12000, "close"}};
  std::vector<std::string> periodic;
  EXPECT_EQ(WithPeriodicScreenshots(script, 5000, periodic),
            "print start\nwait 3000\nclick 10 10\nwait 2000\nscreenshot periodic-5\nwait 5000\n"
            "screenshot periodic-10\nwait 2000\nclose\n");
  EXPECT_EQ(periodic, (std::vector<std::string>{"periodic-5", "periodic-10"}));
  EXPECT_EQ(ScreenshotNames("wait 5\nscreenshot a\nkey ESC\nscreenshot b\n"), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
