// The real program, headless, on the demo data set: it starts, renders,
// takes a screenshot when the input script asks, leaves through the start
// window's quit button and the end logo, exits with 0 and leaves its display
// choice in the profile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/AppTestSupport.h"
#include "app/tour/tests/support/HudReader.h"
#include "core/DataFiles.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "tools/datagen/DataSet.h"
#include "tools/datagen/ResourcePacks.h"

namespace end_to_end_tests {

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Wall-clock bounds of the runs below grow by this factor in a
// ThreadSanitizer build, whose program starts and stops several times
// slower.
#if defined(__SANITIZE_THREAD__)
constexpr int kInstrumentedSlowdown = 8;
#else
constexpr int kInstrumentedSlowdown = 1;
#endif

// The last-resort bounds against a run that hangs. A row waits for what it
// needs (a screenshot, a line on standard error, the program's end), never
// for a time a run is expected to take: these bounds only end a run that
// would otherwise never end, far beyond what a run takes on a slow or busy
// machine. A run that waits forever still draws its frames (a black screen,
// a load indicator), so the processor time it has used bounds it whatever
// the machine's load; the wall clock bounds one that waits without drawing.
constexpr std::chrono::milliseconds kRunProcessorLimit = std::chrono::minutes(6) * kInstrumentedSlowdown;
constexpr std::chrono::milliseconds kRunWallLimit = std::chrono::minutes(30) * kInstrumentedSlowdown;

// The processor time the process has used so far (all its threads, user and
// system), or 0 when it cannot be read.
std::chrono::milliseconds ProcessorTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  // The name in parentheses may hold spaces: the fields after it start with
  // the state (field 3); the user and system times are fields 14 and 15.
  const size_t name = text.rfind(')');
  if (name == std::string::npos) return std::chrono::milliseconds(0);
  std::istringstream fields(text.substr(name + 1));
  std::string skipped;
  for (int field = 3; field < 14; ++field) fields >> skipped;
  unsigned long long user = 0, system = 0;
  if (!(fields >> user >> system)) return std::chrono::milliseconds(0);
  const long ticks = sysconf(_SC_CLK_TCK);
  return std::chrono::milliseconds((user + system) * 1000 / static_cast<unsigned long long>(ticks > 0 ? ticks : 100));
}

// Whether a run started at `started` has passed the last-resort bounds.
bool PastLastResort(pid_t pid, std::chrono::steady_clock::time_point started) {
  return ProcessorTime(pid) >= kRunProcessorLimit || std::chrono::steady_clock::now() - started >= kRunWallLimit;
}

// Waits for the process to end within the last-resort bounds (counted from
// `started`); one that passes them is killed. Answers the exit code, -1
// when it did not end normally and -2 when it had to be killed.
int WaitForRun(apptest::ChildProcesses& children, pid_t pid,
               std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now()) {
  if (pid <= 0) return -1;
  for (;;) {
    int status = 0;
    if (children.HasEnded(pid, &status)) return status;
    if (PastLastResort(pid, started)) {
      ADD_FAILURE() << "process " << pid << " passed the last-resort bounds (" << ProcessorTime(pid).count()
                    << " ms of processor time) and is killed";
      return children.WaitForExit(pid, std::chrono::milliseconds(0));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Starts `program` in `folder` with the environment given and returns at
// once with its process id (or -1). An environment entry without "="
// removes that variable. With `errorLog` the program's standard error goes
// to that file.
pid_t StartProgram(const fs::path& folder, const fs::path& program, const std::vector<std::string>& environment,
                   const fs::path& errorLog = {}) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    apptest::EndWithParent(parent);
    if (chdir(folder.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    if (!errorLog.empty()) {
      const int fd = open(errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 2) < 0) _exit(127);
      close(fd);
    }
    // An entry without "=" removes that variable.
    for (const std::string& entry : environment) {
      if (entry.find('=') == std::string::npos)
        unsetenv(entry.c_str());
      else
        putenv(const_cast<char*>(entry.c_str()));
    }
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Runs `program` in `folder` with the environment given until it ends;
// answers the exit status (-1 when it did not end normally, -2 when the
// last-resort bounds ended it). With `errorLog` the program's standard
// error goes to that file.
int RunProgram(const fs::path& folder, const fs::path& program, const std::vector<std::string>& environment,
               const fs::path& errorLog = {}) {
  apptest::ChildProcesses children;
  return WaitForRun(children, children.Add(StartProgram(folder, program, environment, errorLog)));
}

// Waits until `path` exists while the process runs within the last-resort
// bounds (counted from `started`); answers whether it exists. The process
// is not reaped.
bool WaitForFile(pid_t pid, const fs::path& path,
                 std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now()) {
  while (!fs::exists(path)) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid)
      return fs::exists(path);
    if (PastLastResort(pid, started)) {
      ADD_FAILURE() << "process " << pid << " passed the last-resort bounds waiting for " << path;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// How many runs a row keeps going at a time: two for each processor this
// test may use (a run waits on its loads part of the time), at least two.
// Runs started all at once on a few busy processors would each take many
// times longer than alone.
size_t RunsAtATime() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int processors = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
  return static_cast<size_t>(std::max(2, 2 * processors));
}

// Runs started by `start` (called with the run's index, answering its
// process id), RunsAtATime() of them side by side, the next as one ends;
// each is waited for until it ends or passes the last-resort bounds (counted
// from its own start). Answers each run's exit code (-1 when it did not end
// normally or could not start, -2 when it had to be killed).
std::vector<int> RunSideBySide(size_t count, const std::function<pid_t(size_t)>& start) {
  apptest::ChildProcesses children;
  struct Running {
    size_t index;
    pid_t pid;
    std::chrono::steady_clock::time_point started;
  };
  std::vector<int> statuses(count, -1);
  std::vector<Running> running;
  const size_t limit = RunsAtATime();
  size_t next = 0;
  while (next < count || !running.empty()) {
    while (next < count && running.size() < limit) {
      const pid_t pid = children.Add(start(next));
      if (pid > 0) running.push_back({next, pid, std::chrono::steady_clock::now()});
      ++next;
    }
    std::erase_if(running, [&](const Running& run) {
      int status = 0;
      if (children.HasEnded(run.pid, &status)) {
        statuses[run.index] = status;
        return true;
      }
      if (PastLastResort(run.pid, run.started)) {
        statuses[run.index] = children.WaitForExit(run.pid, std::chrono::milliseconds(0));
        return true;
      }
      return false;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return statuses;
}

// The gaps between the tries of an input script: `first` milliseconds of
// the program's clock, then each a tenth longer up to `longest`, until the
// tries span `span`. A try that comes too early (its window is not up yet)
// finds nothing to do, and the script tries again: it does not run out
// while a run is within its last-resort bounds, however long its start and
// its loads take, and a gap stays short beside the time the run has taken
// so far.
std::vector<long> TryGaps(long first, long longest, std::chrono::milliseconds span) {
  std::vector<long> gaps;
  long long total = 0;
  for (double gap = static_cast<double>(first); total < span.count();
       gap = std::min(gap * 1.1, static_cast<double>(longest))) {
    gaps.push_back(static_cast<long>(gap));
    total += gaps.back();
  }
  return gaps;
}

// The tries of a script on the real clock span twice the wall-clock bound.
constexpr std::chrono::milliseconds kRealClockTries = 2 * kRunWallLimit;
// The tries of a script on the fixed-step clock span ten days of that
// clock: the frames of a load (its indicator) are quick, so the clock may
// pass hours before a busy machine has loaded a scene.
constexpr std::chrono::milliseconds kFixedStepTries = std::chrono::hours(24 * 10);

// Writes the demo data set into `run`, with the program and its libraries
// beside it, and an input script.
void PrepareRun(const fs::path& bin, const fs::path& run, const std::string& input) {
  std::string error;
  ASSERT_TRUE(datagen::WriteDataSet(run, error)) << error;
  // The program finds its data and libraries beside itself.
  for (const auto& entry : fs::directory_iterator(bin)) {
    const std::string name = entry.path().filename().string();
    if (name == "QSBenchmark" || entry.path().extension() == ".so") fs::copy_file(entry.path(), run / name);
  }
  {
    std::ofstream script(run / "input.txt");
    script << input;
  }
  fs::create_directories(run / "config");
  fs::create_directories(run / "runtime");
}

int RunHeadless(const fs::path& run, const fs::path& errorLog = {}) {
  return RunProgram(run, run / "QSBenchmark",
                    {"QSB_HEADLESS=1", "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                     "XDG_CONFIG_HOME=" + (run / "config").string(), "XDG_RUNTIME_DIR=" + (run / "runtime").string(),
                     "QSB_INPUT_SCRIPT=" + (run / "input.txt").string(), "QSB_SCREENSHOT_DIR=" + run.string()},
                    errorLog);
}

// `step` of an input script on the real clock, again and again, 2 s apart
// at first and up to 30 s apart later, for kRealClockTries.
std::string RealClockTries(const std::string& step) {
  std::string input = step;
  for (long gap : TryGaps(2000, 30000, kRealClockTries)) input += "wait " + std::to_string(gap) + "\n" + step;
  return input;
}

// The start window's third button (quit) on the 800 x 600 window: 192 x 40
// at ((800 - 592) / 2 + 400, (600 - 384) / 2 + 272). Clicked again and again
// in case the window was not up yet (on a loaded machine the start scene may
// take many seconds, even minutes, of the real clock); the end logo then
// closes the program, and later clicks land on the logo, which ignores them.
const std::string kClickQuit = RealClockTries("click 600 400\n");

TEST(EndToEndTest, HeadlessRunTakesAScreenshotQuitsAndKeepsItsChoice) {
  const fs::path bin = QSB_BIN_DIR;
  if (!fs::exists(bin / "libQSBenchmark.so")) QSB_MISSING("the resource library is not built in this tree");
  apptest::TempFolder folder;
  const fs::path run = folder.Path();
  // A screenshot asked for before the first frame is refused: it is asked
  // for again with each click.
  PrepareRun(bin, run, "wait 1500\n" + RealClockTries("screenshot first-frame\nwait 300\nclick 600 400\n"));
  ASSERT_FALSE(HasFatalFailure());
  const int status = RunHeadless(run);
  EXPECT_EQ(status, 0);
  // The screenshot is a PNG of the 800 x 600 back buffer (IHDR width and
  // height, big-endian, at bytes 16 and 20).
  const std::string png = ReadAll(run / "first-frame.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.compare(1, 3, "PNG"), 0);
  auto be32 = [&png](size_t at) {
    return (unsigned(uint8_t(png[at])) << 24) | (unsigned(uint8_t(png[at + 1])) << 16) |
           (unsigned(uint8_t(png[at + 2])) << 8) | unsigned(uint8_t(png[at + 3]));
  };
  EXPECT_EQ(be32(16), 800u);
  EXPECT_EQ(be32(20), 600u);
  // The title of the data set's localisation record names the profile; the
  // first headless run chose an 800 x 600 window.
  const fs::path profile = run / "config" / "VELK" / "QS Online Benchmark.ini";
  ASSERT_TRUE(fs::exists(profile)) << profile;
  const std::string text = ReadAll(profile);
  EXPECT_NE(text.find("[window]"), std::string::npos) << text;
  EXPECT_NE(text.find(",800,600,22,1"), std::string::npos) << text;
}

// Without the image font the UI draws its glyphs with the GDI font, and the
// program starts and ends as with it.
TEST(EndToEndTest, WithoutTheImageFontTheProgramRunsOnTheGdiFont) {
  const fs::path bin = QSB_BIN_DIR;
  if (!fs::exists(bin / "libQSBenchmark.so")) QSB_MISSING("the resource library is not built in this tree");
  apptest::TempFolder folder;
  const fs::path run = folder.Path();
  PrepareRun(bin, run, "wait 600\n" + kClickQuit);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(fs::remove(run / "1000" / "ga000000.bin"));
  EXPECT_EQ(RunHeadless(run), 0);
}

// A broken ship data table ends the 3D start: the error is reported (its
// text comes from the message table, which loads after the ship table, so
// only the box shows) and the program exits with a failure.
// A broken game data file ends the 3D start with its code: the ship table
// (data file 18) with 0x10000006, the map data, data tables, character
// tables and message table (files 2, 3, 4 and 15) with 0x10000007; a line
// on standard error names the file and its size.
TEST(EndToEndTest, BrokenGameDataEndsTheStartWithItsCode) {
  const fs::path bin = QSB_BIN_DIR;
  if (!fs::exists(bin / "libQSBenchmark.so")) QSB_MISSING("the resource library is not built in this tree");
  struct Case {
    UINT file;
    const char* code;
  };
  const Case cases[] = {
      {18, "(10000006)"}, {2, "(10000007)"}, {3, "(10000007)"}, {4, "(10000007)"}, {15, "(10000007)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "data file " << c.file);
    apptest::TempFolder folder;
    const fs::path run = folder.Path();
    PrepareRun(bin, run, "wait 600\nclose\n");
    ASSERT_FALSE(HasFatalFailure());
    const fs::path broken = datagen::DataSetPath(run, GetDataFileEntry(c.file));
    ASSERT_TRUE(fs::exists(broken)) << broken;
    fs::resize_file(broken, 6);
    EXPECT_NE(RunHeadless(run, run / "errors.txt"), 0);
    const std::string errors = ReadAll(run / "errors.txt");
    EXPECT_NE(errors.find("[message box] Error"), std::string::npos) << errors;
    EXPECT_NE(errors.find(c.code), std::string::npos) << errors;
    // Beside the message, one line names the file and what was found.
    const std::string named = broken.filename().string() + ": ";
    const size_t line = errors.find(named);
    ASSERT_NE(line, std::string::npos) << errors;
    EXPECT_NE(errors.find("(6 bytes)", line), std::string::npos) << errors;
  }
}

// SIGINT and SIGTERM end the program as its own quit does, in the start
// scene and while the tour loads, headless and on SDL's offscreen video
// driver: within a few seconds, with the profile written and the exit code a
// shell expects of a process ended by the signal.
TEST(EndToEndTest, SignalsEndTheProgramAsItsOwnQuitDoes) {
  const fs::path bin = QSB_BIN_DIR;
  if (!fs::exists(bin / "libQSBenchmark.so")) QSB_MISSING("the resource library is not built in this tree");
  apptest::TempFolder folder;
  const fs::path run = folder.Path();
  // The start scene's screenshot marks the start scene; the one right after
  // the options dialog's OK marks the tour's load.
  PrepareRun(bin, run,
             "wait 1500\nscreenshot in-start-scene\nwait 1500\nclick 200 400\nwait 2000\nclick 360 377\n"
             "screenshot in-tour-load\nwait 60000\n");
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char* video;
    const char* marker;
    int signal;
  };
  const Case cases[] = {
      {"QSB_HEADLESS=1", "in-start-scene", SIGINT},
      {"QSB_HEADLESS=1", "in-tour-load", SIGTERM},
      {"QSB_HEADLESS=0", "in-start-scene", SIGTERM},
      {"QSB_HEADLESS=0", "in-tour-load", SIGINT},
  };
  apptest::ChildProcesses children;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.video << ", " << c.marker << ", signal " << c.signal);
    fs::remove_all(run / "config");
    fs::create_directories(run / "config");
    for (const char* marker : {"in-start-scene", "in-tour-load"}) fs::remove(run / (std::string(marker) + ".png"));
    const pid_t pid = children.Add(
        StartProgram(run, run / "QSBenchmark",
                     {c.video, "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                      "XDG_CONFIG_HOME=" + (run / "config").string(), "XDG_RUNTIME_DIR=" + (run / "runtime").string(),
                      "QSB_INPUT_SCRIPT=" + (run / "input.txt").string(), "QSB_SCREENSHOT_DIR=" + run.string()}));
    ASSERT_GT(pid, 0);
    const bool reached = WaitForFile(pid, run / (std::string(c.marker) + ".png"));
    EXPECT_TRUE(reached);
    if (reached) kill(pid, c.signal);
    // The request is seen within 50 ms; the bound leaves room for the
    // shutdown of an instrumented build on a busy machine.
    EXPECT_EQ(children.WaitForExit(pid, std::chrono::seconds((reached ? 5 : 1) * kInstrumentedSlowdown)),
              reached ? 128 + c.signal : -2);
    // The profile is written as on a normal exit (the window's placement is
    // kept when the main window goes).
    EXPECT_NE(ReadAll(run / "config" / "VELK" / "QS Online Benchmark.ini").find("[window]"), std::string::npos);
  }
}

// A run folder made of hard links to a shared one (the data set, the
// program and its libraries are written once per test program): a row that
// damages a file replaces that link by a copy of its own.
class LinkedRun {
 public:
  LinkedRun(const fs::path& shared, const std::string& input) {
    for (const auto& entry : fs::recursive_directory_iterator(shared)) {
      const fs::path target = fs::path(m_folder.Path()) / fs::relative(entry.path(), shared);
      if (entry.is_directory())
        fs::create_directories(target);
      else
        fs::create_hard_link(entry.path(), target);
    }
    std::ofstream(Path() / "input.txt") << input;
    fs::create_directories(Path() / "config");
    fs::create_directories(Path() / "runtime");
  }
  fs::path Path() const { return m_folder.Path(); }
  // Replaces the file's link by a copy cut to `size` bytes.
  void Truncate(const fs::path& relative, uintmax_t size) {
    const fs::path file = Path() / relative;
    const fs::path copy = Path() / "damaged.tmp";
    fs::copy_file(file, copy);
    fs::remove(file);
    fs::rename(copy, file);
    fs::resize_file(file, size);
  }
  // Starts the program headless on the input script, its standard error in
  // `errorLog` (in the run folder); `extra` entries come last (an entry
  // without "=" removes that variable).
  pid_t Start(const std::string& errorLog = "errors.txt", const std::vector<std::string>& extra = {}) const {
    const fs::path run = Path();
    std::vector<std::string> environment = {"QSB_HEADLESS=1",
                                            "SDL_VIDEODRIVER=offscreen",
                                            "SDL_AUDIODRIVER=dummy",
                                            "XDG_CONFIG_HOME=" + (run / "config").string(),
                                            "XDG_RUNTIME_DIR=" + (run / "runtime").string(),
                                            "QSB_INPUT_SCRIPT=" + (run / "input.txt").string(),
                                            "QSB_SCREENSHOT_DIR=" + run.string()};
    environment.insert(environment.end(), extra.begin(), extra.end());
    return StartProgram(run, run / "QSBenchmark", environment, run / errorLog);
  }

 private:
  apptest::TempFolder m_folder;
};

// The shared run folder of this test program: the demo data set with the
// program and its libraries beside it.
const fs::path& SharedRunFolder() {
  static apptest::TempFolder folder;
  static bool written = false;
  if (!written) {
    PrepareRun(QSB_BIN_DIR, folder.Path(), "");
    fs::remove(fs::path(folder.Path()) / "input.txt");
    fs::remove_all(fs::path(folder.Path()) / "config");
    fs::remove_all(fs::path(folder.Path()) / "runtime");
    written = true;
  }
  static const fs::path path = folder.Path();
  return path;
}

// What the input script below prints on standard error before each
// Return that may close a warning.
constexpr const char* kClosingMark = "the script closes the warning";

// The start of a tour in the input scripts below: the start window's first
// button, then the OK of the options dialog it opens (the tour's load).
constexpr const char* kStartTour = "click 200 400\nwait 3000\nclick 360 377\n";

// The input script of a run that ends in a scene's warning: the tour's
// start, then Return closes the warning and the start window's quit button
// ends the program. Before each Return a screenshot, then the mark. Runs on
// the fixed-step clock, whose times count frames, so that the clicks find
// the windows however busy the machine (on the real clock a loaded machine
// could take them before the windows were up). Still, the frames of a load
// (its indicator) are quick, so the clock may pass many seconds, on a busy
// machine hours, before the warning shows; and when a start takes more than
// two minutes of the real clock without a frame, the clock follows the real
// one and the first clicks come before their windows. So all of it is tried
// again (TryGaps) until the program ends: Return, the quit button twice
// (the start window may take a few frames to come back), then the tour's
// start, which finds nothing to do in the tour or on the end logo.
std::string WarningThenQuitScript() {
  std::string input = std::string("wait 3000\n") + kStartTour;
  int shot = 0;
  for (long gap : TryGaps(4000, 3600000, kFixedStepTries))
    input += "wait " + std::to_string(gap) + "\nscreenshot warning-" + std::to_string(shot++) + "\nprint " +
             kClosingMark + "\nkey RETURN\nwait 2000\nclick 600 400\nwait 4000\nclick 600 400\nwait 2000\n" +
             kStartTour;
  return input;
}

// The screenshots a run took while a scene's warning showed: those written
// after the warning's line on standard error and before the script's next
// closing mark (the script's events come before the frame's update, so a
// screenshot written after the warning's line shows a frame drawn with it).
std::vector<fs::path> WarningScreenshots(const std::string& errors) {
  std::vector<fs::path> shots;
  std::istringstream lines(errors);
  std::string line;
  bool showing = false;
  const std::string written = "d3d9: screenshot written to ";
  while (std::getline(lines, line)) {
    if (line.find("warning: Some scene objects could not be created") != std::string::npos) showing = true;
    if (!showing) continue;
    if (line.find(kClosingMark) != std::string::npos) break;
    if (line.compare(0, written.size(), written) == 0) shots.push_back(line.substr(written.size()));
  }
  return shots;
}

// A warning shows on black, whatever the scene behind it could not make:
// at least 80 % of each screenshot that shows it is black (its window
// covers about 8 % of the 800 x 600 picture).
void ExpectWarningOnBlack(const std::string& errors) {
  const std::vector<fs::path> shots = WarningScreenshots(errors);
  ASSERT_FALSE(shots.empty()) << "no screenshot shows the warning:\n" << errors;
  for (const fs::path& shot : shots) {
    hudread::Image image;
    std::string error;
    ASSERT_TRUE(hudread::LoadPng(shot.string(), image, error)) << error;
    size_t black = 0;
    for (uint32_t p : image.pixels) black += (p >> 16 & 0xFF) < 30 && (p >> 8 & 0xFF) < 30 && (p & 0xFF) < 30;
    EXPECT_GE(black * 100, image.pixels.size() * 80)
        << shot << ": " << black * 100 / std::max<size_t>(image.pixels.size(), 1) << " % black";
  }
}

// The input script of a run that goes on without a file it can do without:
// the tour's start, then Esc, yes to leaving the tour and the start
// window's quit button (twice), tried again with the tour's start as the
// script above tries (a key or click that comes before its window finds
// nothing to do; Esc opens nothing while the tour loads).
std::string TourThenQuitScript() {
  std::string input = std::string("wait 3000\n") + kStartTour;
  for (long gap : TryGaps(4000, 3600000, kFixedStepTries))
    input += "wait " + std::to_string(gap) +
             "\nkey ESC\nwait 1000\nclick 356 319\nwait 1000\nclick 600 400\nwait 4000\nclick 600 400\nwait 2000\n" +
             kStartTour;
  return input;
}

// A damaged land field or ground object file of the town never leaves the
// program waiting on a black screen: the town cannot be made, the file is
// named on standard error, the warning shows (its text on standard error
// too), on black, and, closed, leads back to the start window, whose quit
// button ends the program. Each row is a process of its own, run side by
// side (RunSideBySide); a run that hangs passes the last-resort bounds,
// fails and is killed.
TEST(EndToEndTest, ADamagedTownFileEndsInTheWarningNeverAHang) {
  const fs::path bin = QSB_BIN_DIR;
  if (!fs::exists(bin / "libQSBenchmark.so")) QSB_MISSING("the resource library is not built in this tree");
  const fs::path& shared = SharedRunFolder();
  ASSERT_FALSE(HasFatalFailure());
  const std::string input = WarningThenQuitScript();
  struct Case {
    const char* file;
    bool half;  // cut at half its size, else at 16 bytes
  };
  const Case cases[] = {{"1000/gl065537.bin", true},
                        {"1000/gl065537.bin", false},
                        {"1000/gl131073.bin", true},
                        {"1000/gl131073.bin", false}};
  std::vector<std::unique_ptr<LinkedRun>> runs;
  for (const Case& c : cases) {
    runs.push_back(std::make_unique<LinkedRun>(shared, input));
    const uintmax_t size = fs::file_size(shared / c.file);
    runs.back()->Truncate(c.file, c.half ? size / 2 : 16);
  }
  // On the fixed-step clock the script's times count frames, so its clicks
  // find the start window and the dialog however busy the machine.
  const std::vector<int> statuses = RunSideBySide(
      std::size(cases), [&runs](size_t i) { return runs[i]->Start("errors.txt", {"QSB_FIXED_STEP_MS=50"}); });
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << c.file << (c.half ? " cut at half" : " cut at 16 bytes"));
    // A run that hangs is killed by the last-resort bounds (-2).
    EXPECT_EQ(statuses[i], 0);
    const std::string errors = ReadAll(runs[i]->Path() / "errors.txt");
    EXPECT_NE(errors.find(fs::path(c.file).filename().string()), std::string::npos) << errors;
    EXPECT_NE(errors.find("warning: Some scene objects could not be created"), std::string::npos) << errors;
    ExpectWarningOnBlack(errors);
  }
}

// A damaged map, terrain, ocean, colour, pack, cursor or interface graphics
// file never leaves the program waiting: each ends either at once with the
// failure message, a non-zero exit code and a line naming the file (the map
// data, a pack index, the mouse cursors and the common interface graphics
// of the start; the sea-area map, without which the voyage's scene cannot
// be made at all), or in the warning of a scene that could not be
// made, which the script closes and whose way back to the start window ends
// the program (the coast's terrain, the ocean's wave data and the colour
// tables of the voyage; a resource pack, whose resources the town's preload
// finds missing). A file the program can do without (the blob shadows'
// data, the music, the sun and moon, the stars) is named all the same, and
// the tour goes on until the script leaves it. The
// voyage's rows start the tour at the voyage (QSB_TOUR_START_PART=1)
// instead of walking the town first; every file of the terrain is cut in
// the terrain's own table, and one index, one part file and one side file
// here. Rows run side by side on the fixed-step clock (RunSideBySide); a
// run that hangs passes the last-resort bounds, fails and is killed.
TEST(EndToEndTest, ADamagedMapTerrainOrPackFileEndsInAMessageOrTheWarning) {
  const fs::path bin = QSB_BIN_DIR;
  if (!fs::exists(bin / "libQSBenchmark.so")) QSB_MISSING("the resource library is not built in this tree");
  const fs::path& shared = SharedRunFolder();
  ASSERT_FALSE(HasFatalFailure());
  const std::string input = WarningThenQuitScript();
  enum class End { kStartFailure, kMessage, kWarning, kGoesOn };
  struct Case {
    const char* file;
    bool half;  // cut at half its size, else at 16 bytes
    int startPart;
    End end;
    const char* code = "(10000007)";  // the start failure's code
    const char* says = "";            // what the line naming the file says
  };
  const Case cases[] = {
      // The map data the start reads (place records, seagull paths).
      {"1000/local/dt000000.bin", true, 0, End::kStartFailure},
      {"1000/local/dt000000.bin", false, 0, End::kStartFailure},
      {"1000/gb000006.bin", true, 0, End::kStartFailure},
      {"1000/gb000006.bin", false, 0, End::kStartFailure},
      // The sea-area map of the voyage: the line says which check refused
      // it (its one block starts right after its 16-byte table).
      {.file = "1000/gb100000.bin",
       .half = true,
       .startPart = 1,
       .end = End::kMessage,
       .says = "the sea-area map could not be read for the voyage's field: the field's area block runs past the end "
               "of the file"},
      {.file = "1000/gb100000.bin",
       .half = false,
       .startPart = 1,
       .end = End::kMessage,
       .says = "the sea-area map could not be read for the voyage's field: the field's area block runs past the end "
               "of the file"},
      // The coast's terrain: its cell grid and a part file.
      {"1000/wm000000.bin", true, 1, End::kWarning},
      {"1000/wm000000.bin", false, 1, End::kWarning},
      {"1000/gr000001.bin", true, 1, End::kWarning},
      {"1000/gr000001.bin", false, 1, End::kWarning},
      // One of the terrain's side files (the landmark models).
      {"1000/lm000001.bin", true, 1, End::kWarning},
      {"1000/lm000001.bin", false, 1, End::kWarning},
      // The ocean's wave data: no voyage is scored without its sea.
      {"1000/oc000000.bin", true, 1, End::kWarning},
      // The colour tables: nor is a voyage without its colours (it would be
      // black).
      {.file = "1000/cm000000.bin",
       .half = true,
       .startPart = 1,
       .end = End::kWarning,
       .says = "the file is shorter than its header declares"},
      {.file = "1000/cm000000.bin",
       .half = false,
       .startPart = 1,
       .end = End::kWarning,
       .says = "the file is shorter than its header"},
      // A pack index, read at the start.
      {"1000/cg000000.tbl", true, 0, End::kStartFailure, "(10000001)"},
      {"1000/cg000000.tbl", false, 0, End::kStartFailure, "(10000001)"},
      // The mouse cursors and the interface's common graphics, read as the
      // render device is made.
      {"1000/ga000001.bin", true, 0, End::kStartFailure, "(20000006)", "the mouse cursors could not be read"},
      {"1000/gm000000.bin", true, 0, End::kStartFailure, "(20000005)",
       "the interface's common graphics could not be read"},
      // Files the town can do without: the blob shadows' data and the
      // music; the tour goes on.
      {"1000/gl000000.bin", true, 0, End::kGoesOn},
      {"1000/gl000000.bin", false, 0, End::kGoesOn},
      {"1000/s0000002.bin", false, 0, End::kGoesOn},
      // The music cut short goes unplayed rather than looping early; the
      // line says what its header declares.
      {.file = "1000/s0000002.bin", .half = true, .startPart = 1, .end = End::kGoesOn, .says = "its header declares"},
      // The voyage goes on without the sun and moon or the stars.
      {.file = "1000/wt000000.bin",
       .half = false,
       .startPart = 1,
       .end = End::kGoesOn,
       .says = "the sun and the moon could not be read"},
      {.file = "1000/wt000004.bin",
       .half = false,
       .startPart = 1,
       .end = End::kGoesOn,
       .says = "the stars could not be read"},
      // The three resource packs.
      {"1000/pk000000.bin", true, 0, End::kWarning},
      {"1000/pk000000.bin", false, 0, End::kWarning},
      {"1000/pk000002.bin", true, 0, End::kWarning},
      {"1000/pk000002.bin", false, 0, End::kWarning},
      {"1000/pk000003.bin", true, 0, End::kWarning},
      {"1000/pk000003.bin", false, 0, End::kWarning},
  };
  const std::string goesOn = TourThenQuitScript();
  std::vector<std::unique_ptr<LinkedRun>> runs;
  for (const Case& c : cases) {
    runs.push_back(std::make_unique<LinkedRun>(shared, c.end == End::kGoesOn ? goesOn : input));
    const uintmax_t size = fs::file_size(shared / c.file);
    ASSERT_GT(size, 32u) << c.file;
    runs.back()->Truncate(c.file, c.half ? size / 2 : 16);
  }
  const std::vector<int> statuses = RunSideBySide(std::size(cases), [&runs, &cases](size_t i) {
    return runs[i]->Start("errors.txt",
                          {"QSB_FIXED_STEP_MS=250", "QSB_TOUR_START_PART=" + std::to_string(cases[i].startPart)});
  });
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << c.file << (c.half ? " cut at half" : " cut at 16 bytes"));
    // A run that hangs is killed by the last-resort bounds (-2).
    const int status = statuses[i];
    const std::string errors = ReadAll(runs[i]->Path() / "errors.txt");
    // A line names the file and the size the program found.
    const size_t named = errors.find(fs::path(c.file).filename().string() + ": ");
    ASSERT_NE(named, std::string::npos) << errors;
    const std::string line = errors.substr(named, errors.find('\n', named) - named);
    const uintmax_t cut = c.half ? fs::file_size(shared / c.file) / 2 : 16;
    EXPECT_NE(line.find("(" + std::to_string(cut) + " bytes)"), std::string::npos) << line;
    EXPECT_NE(line.find(c.says), std::string::npos) << line;
    switch (c.end) {
      case End::kStartFailure:
        EXPECT_NE(status, 0) << errors;
        EXPECT_NE(status, -2) << errors;
        EXPECT_NE(errors.find(c.code), std::string::npos) << errors;
        break;
      case End::kMessage:
        EXPECT_NE(status, 0) << errors;
        EXPECT_NE(status, -2) << errors;
        EXPECT_NE(errors.find("[message box] Error"), std::string::npos) << errors;
        break;
      case End::kWarning:
        EXPECT_EQ(status, 0) << errors;
        EXPECT_NE(errors.find("warning: Some scene objects could not be created"), std::string::npos) << errors;
        ExpectWarningOnBlack(errors);
        break;
      case End::kGoesOn:
        EXPECT_EQ(status, 0) << errors;
        EXPECT_EQ(errors.find("warning:"), std::string::npos) << errors;
        break;
    }
  }
}

// The start names what it could not find, each in one line (the path and
// what was found) beside its message box, and ends with exit code 1: the
// data folder and the resource library (the localisation record has the
// program's own copy to fall back on; its line is checked by the start-up
// tests). The
// desktop session's quit request (SDL's quit event) ends the program as its
// own quit does: exit code 0, the profile written. Rows run side by side.
TEST(EndToEndTest, TheStartNamesWhatItMissesAndTheSessionsQuitEndsIt) {
  const fs::path bin = QSB_BIN_DIR;
  if (!fs::exists(bin / "libQSBenchmark.so")) QSB_MISSING("the resource library is not built in this tree");
  const fs::path& shared = SharedRunFolder();
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char* removed;  // from the run folder; none for the quit request
    const char* line;     // the line on standard error, after the run's folder
    int status;
  };
  const Case cases[] = {
      {"1000", "/1000: the data folder is missing (missing)", 1},
      {"libQSBenchmark.so", "/QSBenchmark.dll: the resource library could not be loaded (missing)", 1},
      {nullptr, nullptr, 0},
  };
  std::vector<std::unique_ptr<LinkedRun>> runs;
  for (const Case& c : cases) {
    runs.push_back(std::make_unique<LinkedRun>(shared, "wait 3000\nscreenshot started\nquit\nwait 60000\n"));
    if (c.removed) fs::remove_all(runs.back()->Path() / c.removed);
  }
  const std::vector<int> statuses = RunSideBySide(
      std::size(cases), [&runs](size_t i) { return runs[i]->Start("errors.txt", {"QSB_FIXED_STEP_MS=50"}); });
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.removed ? c.removed : "the session's quit request");
    EXPECT_EQ(statuses[i], c.status);
    const fs::path run = runs[i]->Path();
    const std::string errors = ReadAll(run / "errors.txt");
    if (c.line) {
      EXPECT_NE(errors.find(run.string() + c.line), std::string::npos) << errors;
      EXPECT_NE(errors.find("[message box]"), std::string::npos) << errors;
    } else {
      EXPECT_TRUE(fs::exists(run / "started.png")) << errors;
      EXPECT_NE(ReadAll(run / "config" / "VELK" / "QS Online Benchmark.ini").find("[window]"), std::string::npos);
    }
  }
}

// What a user meets when the program cannot run: a second instance and a
// run without a display and without an input script each end at once with
// exit code 1 and one line on standard error that says why. With an input
// script, a run without a display says it runs headless on it, and the
// script ends it.
TEST(EndToEndTest, ASecondInstanceAndAMissingDisplayAreNamed) {
  const fs::path bin = QSB_BIN_DIR;
  if (!fs::exists(bin / "libQSBenchmark.so")) QSB_MISSING("the resource library is not built in this tree");
  // A screenshot asked for before the first frame is refused: it is asked
  // for again until the second instance has been tried and the first ended.
  LinkedRun run(SharedRunFolder(), "wait 1000\n" + RealClockTries("screenshot first-instance\n"));
  ASSERT_FALSE(HasFatalFailure());
  apptest::ChildProcesses children;
  const pid_t first = children.Add(run.Start("first.txt"));
  ASSERT_GT(first, 0);
  // The first instance is up (it holds its lock) once it has drawn a frame.
  const bool up = WaitForFile(first, run.Path() / "first-instance.png");
  EXPECT_TRUE(up) << ReadAll(run.Path() / "first.txt");
  if (up) {
    EXPECT_EQ(WaitForRun(children, children.Add(run.Start("second.txt"))), 1);
    const std::string errors = ReadAll(run.Path() / "second.txt");
    EXPECT_NE(errors.find("another instance is running (it holds the lock " + (run.Path() / "runtime").string()),
              std::string::npos)
        << errors;
    kill(first, SIGTERM);
    EXPECT_EQ(WaitForRun(children, first), 128 + SIGTERM);
  }
  children.EndAll();

  // No display: neither DISPLAY nor WAYLAND_DISPLAY, and nothing asked for
  // a headless run.
  const std::vector<std::string> noDisplay = {"QSB_HEADLESS", "SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"};
  std::vector<std::string> noScript = noDisplay;
  noScript.push_back("QSB_INPUT_SCRIPT");
  EXPECT_EQ(WaitForRun(children, children.Add(run.Start("no-display.txt", noScript))), 1);
  const std::string errors = ReadAll(run.Path() / "no-display.txt");
  EXPECT_NE(errors.find("no display (DISPLAY and WAYLAND_DISPLAY are not set) and no input script"), std::string::npos)
      << errors;

  // The start window greys the main window's close box (its quit button is
  // the way out), so the script ends the run through that button.
  std::ofstream(run.Path() / "input.txt", std::ios::trunc) << "wait 500\n" + kClickQuit;
  const pid_t scripted = children.Add(run.Start("no-display-script.txt", noDisplay));
  ASSERT_GT(scripted, 0);
  EXPECT_EQ(WaitForRun(children, scripted), 0);
  const std::string said = ReadAll(run.Path() / "no-display-script.txt");
  EXPECT_NE(said.find("no display (DISPLAY and WAYLAND_DISPLAY are not set): running headless on the input script " +
                      (run.Path() / "input.txt").string()),
            std::string::npos)
      << said;
}

}  // namespace

}  // namespace end_to_end_tests
