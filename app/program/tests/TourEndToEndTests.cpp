// The benchmark run end to end, headless, on the demo data set in a
// temporary folder: an 800 x 600 window, low settings with mip maps on,
// the fixed-step clock at 250 ms a frame.
// - The unattended `make run` script with a screenshot every 5 s of program
//   time added: its clicks on the first start button and the options
//   dialog's OK lead through the preparation scene into the tour, which
//   plays its three parts (the harbour town, the voyage at sea, the second
//   town walk) and comes round into part 0 of the next cycle; then Esc,
//   yes and the start window's third button end the program through the
//   end logo. The run must end with exit code 0; every screenshot must be
//   taken, name its frame and a clock that moved by exactly the step per
//   frame; the screenshots that show the score display are read back and
//   their scores checked over the whole cycle and its wrap; the voyage's
//   named views (its start by day, the dusk, the thunderstorm, the rain)
//   are checked for the sky they show, and the two daylight ones for the
//   sea: its far water without the speckle of a wave texture read without
//   its mip levels, the water along the horizon without a sawtooth.
// - The options run: the full options dialog switches shadows on; the
//   profile's "render_d" section must hold it after the program has ended
//   through the start window's quit button.
// - The town run: the first town walk with the music muted and the sound
//   captured in a WAV file that follows the fixed-step clock: the start
//   button's click at its press, the town's loops and life sounds, its
//   people's capes in the screenshots, and nothing left running at exit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/tests/AppTestSupport.h"
#include "app/tour/tests/support/ScoreChecks.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "tools/datagen/DataSet.h"

namespace fs = std::filesystem;

namespace {

// A stretch of the run shot more often: every `period` ms from `from` to
// `to` (ms of the script's time).
struct DenseStretch {
  long from = 0, to = 0, period = 0;
};

// A quarter second a frame: the whole tour in about 1600 frames.
constexpr long kStepMs = 250;
constexpr long kClockStart = 1000000;  // where the fixed-step clock starts
constexpr long kScreenshotPeriodMs = 5000;
// Part 0 ends on a fixed camera view held for about 3 s, about 98 s into
// the script. The stretch around its end is shot every second so that the
// closing view is caught.
constexpr DenseStretch kClosingStretch{85000, 115000, 1000};
// The script leads into tour part 0, whose score display the periodic
// screenshots catch.
constexpr bool kTourReachesTheScoreDisplay = true;
// The script plays the whole tour and on into the next cycle's part 0.
constexpr bool kTourComesRound = true;
// What the program would say on standard error when a tour scene is not in
// the build.
constexpr const char* kSceneMissing = "which is not in this build";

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

// The script with a screenshot "periodic-<seconds>" every period (and every
// dense period within the dense stretch) until its last line, but where the
// script takes one itself, as a script again; `periodic` receives their
// names. Periods are whole seconds.
std::string WithPeriodicScreenshots(const std::vector<TimedLine>& script, long period,
                                    std::vector<std::string>& periodic, const DenseStretch& dense = {}) {
  std::vector<TimedLine> lines = script;
  const long end = script.empty() ? 0 : script.back().at;
  std::set<long> times;
  for (long at = period; at < end; at += period) times.insert(at);
  if (dense.period > 0)
    for (long at = dense.from; at < std::min(dense.to, end); at += dense.period) times.insert(at);
  for (long at : times) {
    const bool scripted = std::any_of(script.begin(), script.end(), [at](const TimedLine& line) {
      return line.at == at && line.command.rfind("screenshot", 0) == 0;
    });
    if (scripted) continue;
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

// The time (ms of the script) of each screenshot a script asks for.
std::map<std::string, long> ScreenshotTimes(const std::string& script) {
  std::map<std::string, long> times;
  std::istringstream lines(script);
  std::string line;
  long at = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string command, name;
    if (!(words >> command)) continue;
    if (command == "wait") {
      long ms = 0;
      words >> ms;
      at += ms;
    } else if (command == "screenshot" && words >> name) {
      times[name] = at;
    }
  }
  return times;
}

// The mean colour (r, g, b) of a band of rows of a picture.
struct MeanColour {
  double r = 0, g = 0, b = 0;
  double Brightness() const { return (r + g + b) / 3.0; }
};
MeanColour MeanOfRows(const hudread::Image& image, int fromRow, int toRow) {
  MeanColour mean;
  long count = 0;
  for (int y = std::max(fromRow, 0); y < std::min(toRow, image.height); ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint32_t p = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
      mean.r += (p >> 16) & 0xFF;
      mean.g += (p >> 8) & 0xFF;
      mean.b += p & 0xFF;
      ++count;
    }
  if (count > 0) mean.r /= double(count), mean.g /= double(count), mean.b /= double(count);
  return mean;
}

// A named view of the voyage and what its sky (the rows between the score
// display and the horizon) must show.
struct VoyageView {
  const char* name;
  const char* shows;
  bool (*matches)(const MeanColour& sky);
};
const VoyageView kVoyageViews[] = {
    {"voyage-start", "a bright day sky", [](const MeanColour& s) { return s.Brightness() > 120.0; }},
    {"voyage-dusk", "a warm evening sky", [](const MeanColour& s) { return s.r > s.b + 40.0; }},
    {"voyage-storm", "a dark grey sky under the storm's clouds",
     [](const MeanColour& s) { return s.Brightness() < 90.0 && std::abs(s.r - s.b) < 25.0; }},
    {"voyage-rain", "a grey sky under the rain clouds",
     [](const MeanColour& s) { return s.Brightness() < 150.0 && std::abs(s.r - s.b) < 25.0; }},
};
// The loads make the tour's timeline vary a little from run to run: a view
// counts when its own screenshot, or one taken within this distance of it,
// shows it.
constexpr long kViewToleranceMs = 10000;

// The luminance of a pixel.
double Luminance(const hudread::Image& image, int x, int y) {
  const uint32_t p = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
  return 0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF);
}

// How far a pixel's luminance stands from the mean of the 3 x 3 block
// around it (x and y at least one pixel inside the picture): the swell's
// crests and the sky's gradients span many pixels and pass the small blur
// almost unchanged, a pixel-scale noise of bright and dark texels does not.
double Speckle(const hudread::Image& image, int x, int y) {
  double block = 0.0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) block += Luminance(image, x + dx, y + dy);
  return std::fabs(Luminance(image, x, y) - block / 9.0);
}

// The sea's look in a screenshot of a view over the water.
struct WaterReading {
  // The horizon's row in each strip of kHorizonStrip columns: the first
  // row from row 80 (below the score display) down whose mean speckle
  // across the strip passes kWaterTexture (the sky above is smooth, the
  // water below textured); the picture's height where none does.
  std::vector<int> horizon;
  int horizonRow = 0;  // the strips' median
  // The mean speckle of the kFarWaterRows rows below the horizon.
  double farSpeckle = 0.0;
  // Along the kHorizonBandRows rows just below the horizon, in blocks of
  // kJumpBlock columns: the 90th percentile of the jumps in mean luminance
  // from one block to the next. Distant water is an even band there (a
  // few ships and islands jump it), crests that alias into a sawtooth are
  // a row of bright and dark teeth; the blocks average the speckle out.
  double horizonJump = 0.0;
  bool ShowsTheSea(const hudread::Image& image) const { return horizonRow + 2 + kFarWaterRows < image.height; }

  static constexpr int kHorizonStrip = 40;
  static constexpr double kWaterTexture = 3.0;
  static constexpr int kFarWaterRows = 60;
  static constexpr int kHorizonBandRows = 12;
  static constexpr int kJumpBlock = 8;
};

WaterReading ReadWater(const hudread::Image& image) {
  WaterReading water;
  for (int from = 0; from + WaterReading::kHorizonStrip <= image.width; from += WaterReading::kHorizonStrip) {
    const int left = std::max(from, 1), right = std::min(from + WaterReading::kHorizonStrip, image.width - 1);
    int row = image.height;
    for (int y = 80; y + 1 < image.height && row == image.height; ++y) {
      double sum = 0.0;
      for (int x = left; x < right; ++x) sum += Speckle(image, x, y);
      if (sum / double(right - left) > WaterReading::kWaterTexture) row = y;
    }
    water.horizon.push_back(row);
  }
  if (water.horizon.empty()) return water;
  std::vector<int> sorted = water.horizon;
  std::sort(sorted.begin(), sorted.end());
  water.horizonRow = sorted[sorted.size() / 2];
  if (!water.ShowsTheSea(image)) return water;
  const int top = water.horizonRow + 2;
  double sum = 0.0;
  long count = 0;
  for (int y = top; y < top + WaterReading::kFarWaterRows; ++y)
    for (int x = 1; x + 1 < image.width; ++x) sum += Speckle(image, x, y), ++count;
  water.farSpeckle = sum / double(count);
  std::vector<double> jumps;
  double previous = 0.0;
  for (int from = 0; from + WaterReading::kJumpBlock <= image.width; from += WaterReading::kJumpBlock) {
    double block = 0.0;
    for (int y = top; y < top + WaterReading::kHorizonBandRows; ++y)
      for (int x = from; x < from + WaterReading::kJumpBlock; ++x) block += Luminance(image, x, y);
    block /= double(WaterReading::kJumpBlock * WaterReading::kHorizonBandRows);
    if (from > 0) jumps.push_back(std::fabs(block - previous));
    previous = block;
  }
  std::sort(jumps.begin(), jumps.end());
  if (!jumps.empty()) water.horizonJump = jumps[jumps.size() * 9 / 10];
  return water;
}

// The voyage in daylight, from its start to its dusk (the named views, and
// the screenshots between them that show the open sea), whose water is
// checked: the far water free of the pixel-scale speckle of a wave texture
// read without its smaller mip levels, and the water along the horizon
// free of the sawtooth of steep swell whose crests alias in the distance.
// Each measure is the median over these shots, so that one shot (the
// loads shift the timeline by a second or two; a ship on the horizon, the
// setting sun) does not decide it. The bounds lie between
// the two: the mip-filtered far water measures about 12 to 19, drawn from
// the wave texture's top level alone 27 to 42; the jumps along the horizon
// measure about 5 to 8 (16 with the fleet on the horizon) with the swell's
// steepness held, 28 to 44 in the steep swell.
const char* const kSeaFrom = "voyage-start";
const char* const kSeaTo = "voyage-dusk";
constexpr size_t kSeaShotsAtLeast = 5;
constexpr double kFarWaterSpeckleBound = 24.0;
constexpr double kHorizonJumpBound = 18.0;

// The median of some values (at least one).
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The horizon's rows by strip, for messages.
std::string DescribeHorizon(const WaterReading& water) {
  std::string text;
  for (int row : water.horizon) text += " " + std::to_string(row);
  return text;
}

// Runs `program` in `folder` with its standard error going to `errors`. The
// run ends with the test program, however that ends (a crash, or CTest
// ending it at its time limit), so that it never outlives its test.
int RunProgram(const fs::path& folder, const fs::path& program, const std::vector<std::string>& environment,
               const fs::path& errors) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    apptest::EndWithParent(parent);
    if (chdir(folder.c_str()) != 0) _exit(127);
    const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 2) < 0) _exit(127);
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

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// How many lines of `text` contain `part`.
int CountLines(const std::string& text, const std::string& part) {
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) count += line.find(part) != std::string::npos ? 1 : 0;
  return count;
}

// The value of `key` in `section` of an INI file, or "".
std::string IniValue(const fs::path& path, const std::string& section, const std::string& key) {
  std::istringstream lines(ReadText(path));
  std::string line, current;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] == '[') {
      current = line.substr(1, line.find(']') - 1);
    } else if (current == section && line.rfind(key + "=", 0) == 0) {
      return line.substr(key.size() + 1);
    }
  }
  return "";
}

// The demo data set with the program and its libraries, written once for
// the runs of this executable; each run has its own profile, runtime and
// screenshot folder.
class TourEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path bin = QSB_BIN_DIR;
    if (!fs::exists(bin / "libQSBenchmark.so")) return;
    s_folder = new TempFolder;
    const fs::path run = s_folder->Path();
    if (run.empty() || !datagen::WriteDataSet(run, s_error)) return;
    for (const auto& entry : fs::directory_iterator(bin)) {
      const std::string name = entry.path().filename().string();
      if (name == "QSBenchmark" || entry.path().extension() == ".so") fs::copy_file(entry.path(), run / name);
    }
    s_ready = true;
  }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
    s_ready = false;
  }
  void SetUp() override {
    if (!fs::exists(fs::path(QSB_BIN_DIR) / "libQSBenchmark.so"))
      QSB_MISSING("the resource library is not built in this tree");
    ASSERT_TRUE(s_ready) << "the data set or the program could not be prepared: " << s_error;
  }

  // Runs the program on `input` with low settings in a fresh profile; the
  // run's files are in `out`. `profileExtra` is added to the profile, and
  // `audio` is the sound output (QSB_AUDIO). Answers the exit status.
  // `stepMs` 0 runs the program on the real clock (a run whose sound is
  // captured: the mix is written in real time).
  static int Run(const std::string& name, const std::string& input, fs::path& out, const std::string& profileExtra = "",
                 const std::string& audio = "null", long stepMs = kStepMs) {
    out = s_folder->Path() / ("run-" + name);
    const fs::path profileFolder = out / "config" / "VELK";
    fs::create_directories(profileFolder);
    fs::create_directories(out / "runtime");
    {
      std::ofstream profile(profileFolder / "QS Online Benchmark.ini");
      // Mip maps on, as the built-in defaults have them: the far water is
      // read from its wave texture's smaller levels.
      profile << "[render_s]\n2dtex=dword:2\n3dtexsize=dword:2\nmipmap=dword:1\nantialias=dword:0\nlens=dword:0\n"
                 "[render_d]\nocean_set=dword:0\nfarclip=dword:0\nshadow=dword:0\nsway=dword:0\n"
                 "landreflect=dword:0\nlandrefract=dword:0\npixelfog=dword:0\n"
              << profileExtra;
    }
    {
      std::ofstream script(out / "input.txt");
      script << input;
    }
    std::vector<std::string> environment = {"QSB_HEADLESS=1",
                                            "SDL_VIDEODRIVER=offscreen",
                                            "SDL_AUDIODRIVER=dummy",
                                            "QSB_AUDIO=" + audio,
                                            "QSB_DESKTOP=1024x768",
                                            "XDG_CONFIG_HOME=" + (out / "config").string(),
                                            "XDG_RUNTIME_DIR=" + (out / "runtime").string(),
                                            "QSB_INPUT_SCRIPT=" + (out / "input.txt").string(),
                                            "QSB_SCREENSHOT_DIR=" + out.string(),
                                            "QSB_THREAD_REPORT=1"};
    if (stepMs > 0) environment.push_back("QSB_FIXED_STEP_MS=" + std::to_string(stepMs));
    return RunProgram(s_folder->Path(), s_folder->Path() / "QSBenchmark", environment, out / "stderr.txt");
  }

  static TempFolder* s_folder;
  static bool s_ready;
  static std::string s_error;
};

TempFolder* TourEndToEnd::s_folder = nullptr;
bool TourEndToEnd::s_ready = false;
std::string TourEndToEnd::s_error;

// The samples of a 16-bit PCM WAV file at either end of the range (a mix
// the output had to clip), read block by block; `seconds` is its length and
// `firstAt` the time of the first clipped sample. False when the file is
// not such a WAV file.
bool CountClippedSamples(const fs::path& path, long* clipped, double* seconds, double* firstAt) {
  std::ifstream in(path, std::ios::binary);
  auto read = [&in](char* to, size_t n) { return static_cast<bool>(in.read(to, static_cast<std::streamsize>(n))); };
  auto le = [](const unsigned char* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
  };
  unsigned char head[12];
  if (!read(reinterpret_cast<char*>(head), 12) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return false;
  long perSecond = 0;
  for (unsigned char chunk[8]; read(reinterpret_cast<char*>(chunk), 8);) {
    const uint32_t size = le(chunk + 4, 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      std::vector<unsigned char> format(size + (size & 1));
      if (!read(reinterpret_cast<char*>(format.data()), format.size())) return false;
      if (le(format.data(), 2) != 1 || le(format.data() + 14, 2) != 16) return false;
      perSecond = static_cast<long>(le(format.data() + 2, 2) * le(format.data() + 4, 4));
    } else if (std::memcmp(chunk, "data", 4) == 0 && perSecond > 0) {
      *clipped = 0;
      *firstAt = -1.0;
      long index = 0;
      std::vector<char> block(1 << 16);
      for (uint32_t left = size; left >= 2 && in;) {
        const size_t n = std::min<size_t>(block.size(), left & ~1u);
        in.read(block.data(), static_cast<std::streamsize>(n));
        const size_t got = static_cast<size_t>(in.gcount()) & ~size_t(1);
        for (size_t i = 0; i < got; i += 2, ++index) {
          const int16_t sample = static_cast<int16_t>(le(reinterpret_cast<const unsigned char*>(&block[i]), 2));
          if (sample == 32767 || sample == -32768) {
            if (*clipped == 0) *firstAt = static_cast<double>(index) / static_cast<double>(perSecond);
            ++*clipped;
          }
        }
        left -= static_cast<uint32_t>(got);
        if (got == 0) break;
      }
      *seconds = static_cast<double>(index) / static_cast<double>(perSecond);
      return true;
    } else {
      in.seekg(size + (size & 1), std::ios::cur);
    }
  }
  return false;
}

TEST_F(TourEndToEnd, TheUnattendedRunEndsCleanlyWithTimedScreenshotsAndSoundScores) {
  // The unattended script of `make run` with the periodic screenshots.
  const std::vector<TimedLine> script = ReadScript(fs::path(QSB_SOURCE_DIR) / "scripts" / "headless-run.txt");
  ASSERT_FALSE(script.empty());
  std::vector<std::string> periodic;
  const std::string input = WithPeriodicScreenshots(script, kScreenshotPeriodMs, periodic, kClosingStretch);
  const std::vector<std::string> shots = ScreenshotNames(input);
  ASSERT_FALSE(shots.empty());

  fs::path run;
  // Its sound is kept, on the program's clock, to check the mix.
  const fs::path wavPath = s_folder->Path() / "make-run.wav";
  const int status = Run("make-run", input, run, "", "wav:" + wavPath.string());
  const std::string errors = ReadText(run / "stderr.txt");
  EXPECT_EQ(status, 0) << errors.substr(errors.size() > 4000 ? errors.size() - 4000 : 0);
  EXPECT_EQ(CountLines(errors, kSceneMissing), 0) << "every scene of the tour is in the build";

  // The whole tour's mix stays within the output's range: no sample is
  // clipped, the storm's loops, thunder, rain and music together included.
  long clipped = 0;
  double seconds = 0.0, firstAt = 0.0;
  ASSERT_TRUE(CountClippedSamples(wavPath, &clipped, &seconds, &firstAt)) << "no WAV file was written";
  EXPECT_GT(seconds, 300.0) << "the sound of the whole tour";
  EXPECT_EQ(clipped, 0) << "the first at " << firstAt << " s of " << seconds << " s";
  fs::remove(wavPath);

  // The program runs until the script ends it: every screenshot is taken.
  size_t taken = 0;
  while (taken < shots.size() && fs::exists(run / (shots[taken] + ".png"))) ++taken;
  EXPECT_EQ(taken, shots.size()) << (taken < shots.size() ? shots[taken] : "") << " was not taken";

  // Every screenshot, in the script's order: an 800 x 600 picture, its
  // frame, and the clock at the start plus a step per frame before it.
  const hudread::DisplayPictures pictures = hudread::DemoDisplayPictures();
  std::vector<hudread::Observation> observations;
  long lastFrame = 0;
  std::string error;
  for (size_t i = 0; i < taken; ++i) {
    const std::string& name = shots[i];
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
    EXPECT_GE(observations.size(), 2u) << "fewer than two screenshots show the score display: no rise to check";
  }
  const hudread::References references{{98.76, 179.56, 78.4}};
  for (const std::string& problem : hudread::CheckScores(observations, references, kTourComesRound)) {
    ADD_FAILURE() << problem;
  }

  // The voyage's named views: the sky between the score display and the
  // horizon (rows 80 to 130 of the 600).
  const std::map<std::string, long> times = ScreenshotTimes(input);
  for (const VoyageView& view : kVoyageViews) {
    SCOPED_TRACE(view.name);
    ASSERT_TRUE(times.count(view.name)) << "the script names the view";
    const long at = times.at(view.name);
    bool shown = false;
    std::string seen;
    for (size_t i = 0; i < taken && !shown; ++i) {
      if (std::labs(times.at(shots[i]) - at) > kViewToleranceMs) continue;
      hudread::Image image;
      if (!hudread::LoadPng((run / (shots[i] + ".png")).string(), image, error)) continue;
      const MeanColour sky = MeanOfRows(image, 80, 130);
      shown = view.matches(sky);
      seen += " " + shots[i] + " (" + std::to_string(int(sky.r)) + ", " + std::to_string(int(sky.g)) + ", " +
              std::to_string(int(sky.b)) + ")";
    }
    EXPECT_TRUE(shown) << "no screenshot near " << view.name << " shows " << view.shows << ":" << seen;
  }

  // The voyage's sea in daylight.
  {
    ASSERT_TRUE(times.count(kSeaFrom) && times.count(kSeaTo)) << "the script names the views";
    std::vector<double> speckles, jumps;
    for (size_t i = 0; i < taken; ++i) {
      const long at = times.at(shots[i]);
      if (at < times.at(kSeaFrom) || at > times.at(kSeaTo)) continue;
      hudread::Image image;
      ASSERT_TRUE(hudread::LoadPng((run / (shots[i] + ".png")).string(), image, error)) << error;
      const WaterReading water = ReadWater(image);
      std::printf("%s: horizon at row %d, far water speckle %.2f, jumps along the horizon %.2f\n", shots[i].c_str(),
                  water.horizonRow, water.farSpeckle, water.horizonJump);
      if (!water.ShowsTheSea(image)) continue;
      speckles.push_back(water.farSpeckle);
      jumps.push_back(water.horizonJump);
    }
    ASSERT_GE(speckles.size(), kSeaShotsAtLeast)
        << "few screenshots from " << kSeaFrom << " to " << kSeaTo << " show the open sea";
    EXPECT_LT(Median(speckles), kFarWaterSpeckleBound) << "the far water is a speckle";
    EXPECT_LT(Median(jumps), kHorizonJumpBound) << "the water along the horizon is a sawtooth";
  }
}

// The full options dialog reached from the second start button changes
// the shadow setting; its OK writes "render_d", and the program, returned
// from the tour to the start window, ends through the quit button.
TEST_F(TourEndToEnd, TheOptionsRunSavesTheShadowSetting) {
  fs::path run;
  const int status = Run("options", ReadText(fs::path(QSB_SOURCE_DIR) / "app/program/tests/options-run.txt"), run);
  const std::string errors = ReadText(run / "stderr.txt");
  EXPECT_EQ(status, 0) << errors.substr(errors.size() > 4000 ? errors.size() - 4000 : 0);
  EXPECT_EQ(CountLines(errors, kSceneMissing), 0) << "the run leaves the tour through the start window";
  EXPECT_EQ(IniValue(run / "config" / "VELK" / "QS Online Benchmark.ini", "render_d", "shadow"), "dword:1");
}

// A 16-bit PCM WAV file as the sound stand-in writes it: its format and
// samples (interleaved).
struct WavFile {
  int channels = 0;
  long rate = 0;
  std::vector<int> samples;
};

bool ReadWav(const fs::path& path, WavFile& wav) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
  };
  auto u16 = [&](size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
  };
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return false;
  size_t at = 12;
  bool format = false;
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    const size_t size = u32(at + 4);
    const size_t body = at + 8;
    if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
      if (u16(body) != 1 || u16(body + 14) != 16) return false;
      wav.channels = u16(body + 2);
      wav.rate = static_cast<long>(u32(body + 4));
      format = true;
    } else if (id == "data" && format) {
      const size_t end = std::min(bytes.size(), body + size);
      for (size_t i = body; i + 1 < end; i += 2) wav.samples.push_back(static_cast<int16_t>(u16(i)));
      return true;
    }
    at = body + size + (size & 1);
  }
  return false;
}

// The largest magnitude of the samples from `fromS` to `toS` seconds.
int PeakBetween(const WavFile& wav, double fromS, double toS) {
  const size_t perSecond = static_cast<size_t>(wav.rate) * static_cast<size_t>(wav.channels);
  const size_t from = std::min(wav.samples.size(), static_cast<size_t>(fromS * perSecond));
  const size_t to = std::min(wav.samples.size(), static_cast<size_t>(toS * perSecond));
  int peak = 0;
  for (size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(wav.samples[i]));
  return peak;
}

// The sound of a run that quits from the start window, captured in a WAV
// file: the start scene's music without a gap from its first second, the
// end logo's fade to silence before the program closes; a device name that
// no device has shows the warning (answered by default headless) and the
// default device plays instead.
TEST_F(TourEndToEnd, TheSoundOfAQuitRunIsCapturedFromMusicToSilence) {
  fs::path run;
  // The click is repeated: on the real clock a busy machine may show the
  // start window after the first one (later ones land on the end logo).
  const std::string input =
      "wait 3000\nscreenshot start-scene\nwait 1000\nclick 600 400\nwait 4000\nclick 600 400\nwait 8000\n"
      "click 600 400\nwait 15000\nclick 600 400\nwait 30000\nclick 600 400\n";
  const std::string missingDevice = "No Such Sound Device";
  const fs::path wavPath = s_folder->Path() / "sound-run.wav";
  const int status =
      Run("sound", input, run, "[sound]\ndevice_name=sz:" + missingDevice + "\n", "wav:" + wavPath.string(), 0);
  const std::string errors = ReadText(run / "stderr.txt");
  EXPECT_EQ(status, 0) << errors.substr(errors.size() > 4000 ? errors.size() - 4000 : 0);
  EXPECT_EQ(CountLines(errors, "[message box]"), 1) << errors;
  EXPECT_EQ(CountLines(errors, missingDevice), 1) << errors;

  WavFile wav;
  ASSERT_TRUE(ReadWav(wavPath, wav)) << "no WAV file was written";
  EXPECT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.rate, 44100);
  const double seconds = static_cast<double>(wav.samples.size()) / (wav.rate * wav.channels);
  ASSERT_GT(seconds, 2.0);
  // The mix runs from the device's opening, in real time; the start scene
  // (and its music) follows once the render device and the scene's pictures
  // are ready. From the music's first sound on, it plays without a gap.
  size_t first = 0;
  while (first < wav.samples.size() && std::abs(wav.samples[first]) < 300) ++first;
  ASSERT_LT(first, wav.samples.size()) << "nothing was heard";
  const double onset = static_cast<double>(first) / (wav.rate * wav.channels);
  ASSERT_LT(onset + 1.0, seconds);
  for (double at = onset; at < onset + 1.0; at += 0.25)
    EXPECT_GT(PeakBetween(wav, at, at + 0.25), 300) << "a gap at " << at << " s";
  // Silence once the end logo's fade has run (the logo is held after it).
  EXPECT_LT(PeakBetween(wav, seconds - 0.25, seconds), 16);
}

// The clock time a WAV file that follows the program's clock starts at, as
// the sound stand-in reports it on standard error (the last report: a
// change of the mix's format opens the file again); -1 when it does not.
long WavStartClock(const std::string& errors) {
  const std::string said = "the WAV output follows the program's clock from ";
  const size_t at = errors.rfind(said);
  return at == std::string::npos ? -1 : std::atol(errors.c_str() + at + said.size());
}

// The pixels of a screenshot, below the score display, whose colour is the
// capes' red-violet as light, shade and distance leave it: red and blue
// well above green.
int CapePixels(const hudread::Image& image) {
  int count = 0;
  for (int y = 100; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint32_t p = image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + x];
      const int r = static_cast<int>((p >> 16) & 0xFF), g = static_cast<int>((p >> 8) & 0xFF),
                b = static_cast<int>(p & 0xFF);
      count += r >= 24 && b >= 20 && 2 * g < std::min(r, b) && 3 * b >= r ? 1 : 0;
    }
  return count;
}

// The first town walk on the fixed-step clock, its sound in a WAV file that
// follows the program's clock and the music muted, so that the effects
// stand alone and each moment of the script is found at its place: the
// start button's click is heard at its press and nothing before it; the
// town part sounds throughout (its scene loops) with its life sounds rising
// above them; its people wear their capes; after the end logo the sound
// output is closed and no thread the program started is left.
TEST_F(TourEndToEnd, TheTownRunIsHeardOnTheProgramsClock) {
  const std::vector<std::string> town = {"town-015", "town-025", "town-035", "town-045"};
  const std::string input =
      "wait 3000\nscreenshot start-scene\nclick 200 400\nwait 2000\nscreenshot options\nclick 360 377\n"
      "wait 15000\nscreenshot town-015\nwait 10000\nscreenshot town-025\nwait 10000\nscreenshot town-035\n"
      "wait 10000\nscreenshot town-045\nkey ESC\nwait 1000\nclick 356 319\nwait 5000\nclick 600 400\n";
  fs::path run;
  const fs::path wavPath = s_folder->Path() / "town-run.wav";
  const int status = Run("town-sound", input, run, "[sound]\nbgm_mute=dword:1\n", "wav:" + wavPath.string());
  const std::string errors = ReadText(run / "stderr.txt");
  EXPECT_EQ(status, 0) << errors.substr(errors.size() > 4000 ? errors.size() - 4000 : 0);
  EXPECT_EQ(CountLines(errors, "win32: 0 threads still running at exit"), 1) << errors;
  EXPECT_EQ(CountLines(errors, "dsound: no output open at exit"), 1) << errors;

  WavFile wav;
  ASSERT_TRUE(ReadWav(wavPath, wav)) << "no WAV file was written";
  const long start = WavStartClock(errors);
  ASSERT_GE(start, 0) << "the WAV output did not follow the program's clock";
  // Seconds into the WAV file of a screenshot's frame.
  auto at = [&](const std::string& shot) {
    const std::map<std::string, long> info = ReadInfo(run / (shot + ".txt"));
    return info.count("clock") ? static_cast<double>(info.at("clock") - start) / 1000.0 : -1.0;
  };
  const double pressed = at("start-scene"), options = at("options");
  ASSERT_GE(pressed, 0.0);
  ASSERT_GT(options, pressed + 1.0);
  // The click of the start button, pressed on the frame after the
  // screenshot: silence before it, the click within half a second, silence
  // again until the options dialog's button.
  EXPECT_LT(PeakBetween(wav, 0.0, pressed), 16);
  EXPECT_GT(PeakBetween(wav, pressed, pressed + 0.5), 2000);
  EXPECT_LT(PeakBetween(wav, pressed + 0.5, options), 16);
  // The town: its loops never stop between the first and the last town
  // screenshot, and its life sounds rise well above them again and again.
  const double from = at(town.front()), to = at(town.back());
  ASSERT_GT(to, from + 20.0);
  int floor = 1 << 20, louder = 0;
  for (double t = from; t + 0.25 <= to; t += 0.25) floor = std::min(floor, PeakBetween(wav, t, t + 0.25));
  for (double t = from; t + 0.25 <= to; t += 0.25) louder += PeakBetween(wav, t, t + 0.25) > 4 * floor ? 1 : 0;
  EXPECT_GT(floor, 100) << "the town's loops stop";
  EXPECT_GE(louder, 10) << "few life sounds above the loops (" << floor << ")";
  // Silence once the end logo's fade has run.
  const double seconds = static_cast<double>(wav.samples.size()) / (wav.rate * wav.channels);
  EXPECT_LT(PeakBetween(wav, seconds - 0.25, seconds), 16);

  // The people of the town wear their capes: the capes' colour is seen.
  int capes = 0;
  std::string error;
  for (const std::string& shot : town) {
    hudread::Image image;
    ASSERT_TRUE(hudread::LoadPng((run / (shot + ".png")).string(), image, error)) << error;
    capes = std::max(capes, CapePixels(image));
  }
  EXPECT_GE(capes, 40) << "no caped character in the town's screenshots";
  // Nor is it seen where no one stands.
  for (const std::string shot : {"start-scene", "options"}) {
    hudread::Image image;
    ASSERT_TRUE(hudread::LoadPng((run / (shot + ".png")).string(), image, error)) << error;
    EXPECT_EQ(CapePixels(image), 0) << shot;
  }
}

// The water measures on drawn views: a smooth sky over a swell of narrow
// bands, the same swell under a checkerboard of bright and dark texels
// (the speckle), and dark teeth 32 columns apart rising to the horizon
// through bright water (the sawtooth).
TEST(TourEndToEndScript, TheWaterMeasuresTellTheSpeckleAndTheSawtoothOfTheSea) {
  struct Case {
    const char* name;
    bool speckled, sawtooth;
  };
  const Case cases[] = {
      {"a smooth sea", false, false},
      {"a speckled sea", true, false},
      {"a sawtooth along the horizon", false, true},
  };
  constexpr int kHorizon = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hudread::Image image;
    image.width = 800;
    image.height = 600;
    image.pixels.resize(800 * 600);
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        double level = 200.0 - y / 10.0;
        if (y >= kHorizon) {
          level = 110.0 + 30.0 * std::sin(y * 3.14159265358979 / 3.0);
          if (c.speckled) level += (x + y) % 2 == 0 ? 40.0 : -40.0;
          // A tooth 16 columns wide at its foot, 30 rows below the horizon.
          const int across = std::abs(x % 32 - 16);
          if (c.sawtooth && y - kHorizon < 30 - 2 * across) level -= 80.0;
        }
        const uint32_t v = uint32_t(std::clamp(level, 0.0, 255.0));
        image.pixels[size_t(y) * 800 + size_t(x)] = 0xFF000000u | v << 16 | v << 8 | v;
      }
    const WaterReading water = ReadWater(image);
    EXPECT_TRUE(water.ShowsTheSea(image));
    // The 3 x 3 blocks of the row above the edge already reach the water.
    EXPECT_EQ(water.horizonRow, kHorizon - 1) << DescribeHorizon(water);
    EXPECT_EQ(water.farSpeckle < kFarWaterSpeckleBound, !c.speckled) << water.farSpeckle;
    EXPECT_EQ(water.horizonJump < kHorizonJumpBound, !c.sawtooth) << water.horizonJump;
  }
  // A view without water: no horizon is found.
  hudread::Image sky;
  sky.width = 800;
  sky.height = 600;
  sky.pixels.assign(800 * 600, 0xFF8090A0u);
  EXPECT_FALSE(ReadWater(sky).ShowsTheSea(sky));
}

// The script the test builds: the periodic screenshots merged into the
// unattended script's timeline, its own lines unchanged and in order.
TEST(TourEndToEndScript, PeriodicScreenshotsAreMergedIntoTheScriptsTimeline) {
  const std::vector<TimedLine> script = {{0, "print start"}, {3000, "click 10 10"}, {12000, "close"}};
  std::vector<std::string> periodic;
  EXPECT_EQ(WithPeriodicScreenshots(script, 5000, periodic),
            "print start\nwait 3000\nclick 10 10\nwait 2000\nscreenshot periodic-5\nwait 5000\n"
            "screenshot periodic-10\nwait 2000\nclose\n");
  EXPECT_EQ(periodic, (std::vector<std::string>{"periodic-5", "periodic-10"}));
  EXPECT_EQ(ScreenshotNames("wait 5\nscreenshot a\nkey ESC\nscreenshot b\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ScreenshotTimes("wait 5\nscreenshot a\nkey ESC\nwait 10\nscreenshot b\n"),
            (std::map<std::string, long>{{"a", 5}, {"b", 15}}));
  // A dense stretch adds one a second within it, each time once.
  periodic.clear();
  EXPECT_EQ(WithPeriodicScreenshots({{12000, "close"}}, 5000, periodic, DenseStretch{9000, 11000, 1000}),
            "wait 5000\nscreenshot periodic-5\nwait 4000\nscreenshot periodic-9\nwait 1000\n"
            "screenshot periodic-10\nwait 2000\nclose\n");
  // Where the script takes a screenshot itself, no periodic one is added.
  periodic.clear();
  EXPECT_EQ(WithPeriodicScreenshots({{5000, "screenshot own"}, {10000, "close"}}, 5000, periodic),
            "wait 5000\nscreenshot own\nwait 5000\nclose\n");
  EXPECT_TRUE(periodic.empty());
}

}  // namespace
