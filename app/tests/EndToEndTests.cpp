// The real program, headless, on the demo data set: it starts, renders,
// takes a screenshot when the input script asks, leaves through the start
// window's quit button and the end logo, exits with 0 and leaves its display
// choice in the profile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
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

// Runs `program` in `folder` with the environment given; answers the exit
// status (or -1 when it did not end normally). With `errorLog` the
// program's standard error goes to that file.
int RunProgram(const fs::path& folder, const fs::path& program, const std::vector<std::string>& environment,
               const fs::path& errorLog = {}) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    if (!errorLog.empty()) {
      const int fd = open(errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 2) < 0) _exit(127);
      close(fd);
    }
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts `program` in `folder` with the environment given and returns at
// once with its process id (or -1). An environment entry without "="
// removes that variable. With `errorLog` the program's standard error goes
// to that file.
pid_t StartProgram(const fs::path& folder, const fs::path& program, const std::vector<std::string>& environment,
                   const fs::path& errorLog = {}) {
  const pid_t pid = fork();
  if (pid == 0) {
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

// Waits until `path` exists or the process ends; answers whether it exists.
// Wall-clock bounds of the runs below grow by this factor in a
// ThreadSanitizer build, whose program starts and stops several times
// slower.
#if defined(__SANITIZE_THREAD__)
constexpr int kInstrumentedSlowdown = 8;
#else
constexpr int kInstrumentedSlowdown = 1;
#endif

bool WaitForFile(pid_t pid, const fs::path& path, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(path)) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != 0 || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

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

// The start window's third button (quit) on the 800 x 600 window: 192 x 40
// at ((800 - 592) / 2 + 400, (600 - 384) / 2 + 272). Clicked again later in
// case the window was not up yet (on a loaded machine the start scene may
// take many seconds of the real clock); the end logo then closes the
// program, and later clicks land on the logo, which ignores them.
constexpr const char* kClickQuit =
    "click 600 400\nwait 2000\nclick 600 400\nwait 4000\nclick 600 400\nwait 8000\nclick 600 400\n"
    "wait 15000\nclick 600 400\nwait 30000\nclick 600 400\n";

TEST(EndToEndTest, HeadlessRunTakesAScreenshotQuitsAndKeepsItsChoice) {
  const fs::path bin = QSB_BIN_DIR;
  if (!fs::exists(bin / "libQSBenchmark.so")) QSB_MISSING("the resource library is not built in this tree");
  apptest::TempFolder folder;
  const fs::path run = folder.Path();
  PrepareRun(bin, run, std::string("wait 1500\nscreenshot first-frame\nwait 300\n") + kClickQuit);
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
  PrepareRun(bin, run, std::string("wait 600\n") + kClickQuit);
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
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.video << ", " << c.marker << ", signal " << c.signal);
    fs::remove_all(run / "config");
    fs::create_directories(run / "config");
    for (const char* marker : {"in-start-scene", "in-tour-load"}) fs::remove(run / (std::string(marker) + ".png"));
    const pid_t pid =
        StartProgram(run, run / "QSBenchmark",
                     {c.video, "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                      "XDG_CONFIG_HOME=" + (run / "config").string(), "XDG_RUNTIME_DIR=" + (run / "runtime").string(),
                      "QSB_INPUT_SCRIPT=" + (run / "input.txt").string(), "QSB_SCREENSHOT_DIR=" + run.string()});
    ASSERT_GT(pid, 0);
    const bool reached =
        WaitForFile(pid, run / (std::string(c.marker) + ".png"), std::chrono::seconds(60 * kInstrumentedSlowdown));
    EXPECT_TRUE(reached);
    if (reached) kill(pid, c.signal);
    // The request is seen within 50 ms; the bound leaves room for the
    // shutdown of an instrumented build on a busy machine.
    EXPECT_EQ(apptest::WaitForExit(pid, std::chrono::seconds((reached ? 5 : 1) * kInstrumentedSlowdown)),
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

// The input script of a run that ends in a scene's warning: the start
// window's first button, the options dialog's OK (the tour's load), then
// Return closes the warning and the start window's quit button ends the
// program. The frames of a load (its indicator) are quick, so the clock may
// pass many seconds before the warning shows: the two are tried again for
// four minutes of the clock. Before each Return a screenshot, then the
// mark. Runs on the fixed-step clock, whose times count frames, so that
// the clicks find the windows however busy the machine (on the real clock a
// loaded machine could take them before the windows were up).
std::string WarningThenQuitScript() {
  std::string input = "wait 3000\nclick 200 400\nwait 3000\nclick 360 377\n";
  for (int i = 0; i < 40; ++i)
    input += "wait 4000\nscreenshot warning-" + std::to_string(i) + "\nprint " + kClosingMark +
             "\nkey RETURN\nwait 2000\nclick 600 400\n";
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
// the start window's first button, the options dialog's OK (the tour), then
// Esc, yes to leaving the tour and the start window's quit button, tried
// again for four minutes of the clock (a key or click that comes before its
// window finds nothing to do).
std::string TourThenQuitScript() {
  std::string input = "wait 3000\nclick 200 400\nwait 3000\nclick 360 377\n";
  for (int i = 0; i < 40; ++i) input += "wait 4000\nkey ESC\nwait 1000\nclick 356 319\nwait 1000\nclick 600 400\n";
  return input;
}

// A damaged land field or ground object file of the town never leaves the
// program waiting on a black screen: the town cannot be made, the file is
// named on standard error, the warning shows (its text on standard error
// too), on black, and, closed, leads back to the start window, whose quit
// button ends the program. Each row is a process of its own, run side by
// side, each within its time limit (a hang fails by the limit, and the
// process is killed).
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
  std::vector<pid_t> pids;
  for (const Case& c : cases) {
    runs.push_back(std::make_unique<LinkedRun>(shared, input));
    const uintmax_t size = fs::file_size(shared / c.file);
    runs.back()->Truncate(c.file, c.half ? size / 2 : 16);
    // On the fixed-step clock the script's times count frames, so its
    // clicks find the start window and the dialog however busy the machine.
    pids.push_back(runs.back()->Start("errors.txt", {"QSB_FIXED_STEP_MS=50"}));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << c.file << (c.half ? " cut at half" : " cut at 16 bytes"));
    ASSERT_GT(pids[i], 0);
    // The bound leaves room for an instrumented build on a busy machine; a
    // run that hangs is killed by it (-2).
    EXPECT_EQ(apptest::WaitForExit(pids[i], std::chrono::minutes(8)), 0);
    const std::string errors = ReadAll(runs[i]->Path() / "errors.txt");
    EXPECT_NE(errors.find(fs::path(c.file).filename().string()), std::string::npos) << errors;
    EXPECT_NE(errors.find("warning: Some scene objects could not be created"), std::string::npos) << errors;
    ExpectWarningOnBlack(errors);
  }
}

// A damaged map, terrain, ocean, colour or pack file never leaves the
// program waiting: each ends either at once with the failure message, a
// non-zero exit code and a line naming the file (the map data and a pack
// index of the start; the sea-area map, without which the voyage's scene
// cannot be made at all), or in the warning of a scene that could not be
// made, which the script closes and whose way back to the start window ends
// the program (the coast's terrain, the ocean's wave data and the colour
// tables of the voyage; a resource pack, whose resources the town's preload
// finds missing). A file the program can do without (the blob shadows'
// data, the music, the sun and moon, the stars) is named all the same, and
// the tour goes on until the script leaves it. The
// voyage's rows start the tour at the voyage (QSB_TOUR_START_PART=1)
// instead of walking the town first; every file of the terrain is cut in
// the terrain's own table, and one index, one part file and one side file
// here. Rows run side by side on the fixed-step clock, each within its time
// limit (a hang fails by the limit, and the process is killed).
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
      // The sea-area map of the voyage.
      {"1000/gb100000.bin", true, 1, End::kMessage},
      {"1000/gb100000.bin", false, 1, End::kMessage},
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
  std::vector<pid_t> pids;
  for (const Case& c : cases) {
    runs.push_back(std::make_unique<LinkedRun>(shared, c.end == End::kGoesOn ? goesOn : input));
    const uintmax_t size = fs::file_size(shared / c.file);
    ASSERT_GT(size, 32u) << c.file;
    runs.back()->Truncate(c.file, c.half ? size / 2 : 16);
    pids.push_back(runs.back()->Start("errors.txt",
                                      {"QSB_FIXED_STEP_MS=250", "QSB_TOUR_START_PART=" + std::to_string(c.startPart)}));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << c.file << (c.half ? " cut at half" : " cut at 16 bytes"));
    ASSERT_GT(pids[i], 0);
    // The bound leaves room for an instrumented build on a busy machine; a
    // run that hangs is killed by it (-2).
    const int status = apptest::WaitForExit(pids[i], std::chrono::minutes(8));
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
  std::vector<pid_t> pids;
  for (const Case& c : cases) {
    runs.push_back(std::make_unique<LinkedRun>(shared, "wait 3000\nscreenshot started\nquit\nwait 60000\n"));
    if (c.removed) fs::remove_all(runs.back()->Path() / c.removed);
    pids.push_back(runs.back()->Start("errors.txt", {"QSB_FIXED_STEP_MS=50"}));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.removed ? c.removed : "the session's quit request");
    ASSERT_GT(pids[i], 0);
    EXPECT_EQ(apptest::WaitForExit(pids[i], std::chrono::minutes(3 * kInstrumentedSlowdown)), c.status);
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
  LinkedRun run(SharedRunFolder(), "wait 1000\nscreenshot first-instance\nwait 120000\n");
  ASSERT_FALSE(HasFatalFailure());
  const pid_t first = run.Start("first.txt");
  ASSERT_GT(first, 0);
  const bool up = WaitForFile(first, run.Path() / "first-instance.png", std::chrono::seconds(90));
  EXPECT_TRUE(up);
  if (up) {
    const pid_t second = run.Start("second.txt");
    EXPECT_EQ(apptest::WaitForExit(second, std::chrono::seconds(60)), 1);
    const std::string errors = ReadAll(run.Path() / "second.txt");
    EXPECT_NE(errors.find("another instance is running (it holds the lock " + (run.Path() / "runtime").string()),
              std::string::npos)
        << errors;
  }
  kill(first, SIGTERM);
  EXPECT_EQ(apptest::WaitForExit(first, std::chrono::seconds(up ? 30 : 1)), up ? 128 + SIGTERM : -2);

  // No display: neither DISPLAY nor WAYLAND_DISPLAY, and nothing asked for
  // a headless run.
  const std::vector<std::string> noDisplay = {"QSB_HEADLESS", "SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"};
  std::vector<std::string> noScript = noDisplay;
  noScript.push_back("QSB_INPUT_SCRIPT");
  EXPECT_EQ(apptest::WaitForExit(run.Start("no-display.txt", noScript), std::chrono::seconds(60)), 1);
  const std::string errors = ReadAll(run.Path() / "no-display.txt");
  EXPECT_NE(errors.find("no display (DISPLAY and WAYLAND_DISPLAY are not set) and no input script"), std::string::npos)
      << errors;

  // The start window greys the main window's close box (its quit button is
  // the way out), so the script ends the run through that button.
  std::ofstream(run.Path() / "input.txt", std::ios::trunc) << std::string("wait 500\n") + kClickQuit;
  const pid_t scripted = run.Start("no-display-script.txt", noDisplay);
  ASSERT_GT(scripted, 0);
  EXPECT_EQ(apptest::WaitForExit(scripted, std::chrono::minutes(3 * kInstrumentedSlowdown)), 0);
  const std::string said = ReadAll(run.Path() / "no-display-script.txt");
  EXPECT_NE(said.find("no display (DISPLAY and WAYLAND_DISPLAY are not set): running headless on the input script " +
                      (run.Path() / "input.txt").string()),
            std::string::npos)
      << said;
}

}  // namespace

}  // namespace end_to_end_tests
