// The real program, headless, on the demo data set: its start scene shows
// the twelve background stills stretched over the screen and the title
// images over them, with the start window's buttons and their captions on a
// light ground, and its end logo shows the small layout on the 800 x 600
// screen (probe pixels of the screenshots).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/tests/AppTestSupport.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "tools/datagen/DataSet.h"
#include "tools/datagen/StillImageWriter.h"

namespace fs = std::filesystem;

namespace {

int RunHeadlessProgram(const fs::path& run) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    apptest::EndWithParent(parent);
    if (chdir(run.c_str()) != 0) _exit(127);
    for (const std::string& entry :
         {std::string("QSB_HEADLESS=1"), std::string("SDL_VIDEODRIVER=offscreen"), std::string("SDL_AUDIODRIVER=dummy"),
          "XDG_CONFIG_HOME=" + (run / "config").string(), "XDG_RUNTIME_DIR=" + (run / "runtime").string(),
          "QSB_INPUT_SCRIPT=" + (run / "input.txt").string(), "QSB_SCREENSHOT_DIR=" + run.string(),
          // The program's clock steps 50 ms a frame, so the script's waits
          // count frames, not the machine's speed: a loaded machine shows the
          // same frames, later.
          std::string("QSB_FIXED_STEP_MS=50")})
      putenv(strdup(entry.c_str()));
    const std::string program = (run / "QSBenchmark").string();
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Rgb {
  int r, g, b;
};

Rgb Channels(DWORD argb) {
  return Rgb{int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF)};
}

::testing::AssertionResult Near(Rgb actual, Rgb expected, int tolerance) {
  if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
      std::abs(actual.b - expected.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << actual.r << ", " << actual.g << ", " << actual.b << ") is not near ("
                                       << expected.r << ", " << expected.g << ", " << expected.b << ")";
}

// Writes the demo data set into `run` with the program and its libraries
// beside it, as a run folder of `make run` holds them.
void WriteRunFolder(const fs::path& bin, const fs::path& run) {
  std::string error;
  ASSERT_TRUE(datagen::WriteDataSet(run, error)) << error;
  for (const auto& entry : fs::directory_iterator(bin)) {
    const std::string name = entry.path().filename().string();
    if (name == "QSBenchmark" || entry.path().extension() == ".so") fs::copy_file(entry.path(), run / name);
  }
}

// The start window's third button (quit), clicked again later in case the
// window was not up yet; the end logo then closes the program.
constexpr const char* kClickQuit = "click 600 400\nwait 2000\nclick 600 400\nwait 4000\nclick 600 400\n";

TEST(StartScreenTest, ShowsTheBackgroundStillsAndTheTitles) {
  const fs::path bin = QSB_BIN_DIR;
  if (!fs::exists(bin / "libQSBenchmark.so")) QSB_MISSING("the resource library is not built in this tree");
  apptest::TempFolder folder;
  const fs::path run = folder.Path();
  WriteRunFolder(bin, run);
  ASSERT_FALSE(HasFatalFailure());
  {
    std::ofstream script(run / "input.txt");
    // The start window's third button (quit; the first click may only
    // activate the window) leads through the fades to the end logo, which
    // holds for 3.5 s once shown. A screenshot a second, each after another
    // click (nothing on the end logo), catches it however slow the start.
    script << "wait 3000\nscreenshot start\nwait 200\n";
    for (int i = 1; i <= 7; ++i) script << "click 600 400\nwait 1000\nscreenshot end-logo-" << i << "\n";
    script << kClickQuit;
  }
  fs::create_directories(run / "config");
  fs::create_directories(run / "runtime");
  ASSERT_EQ(RunHeadlessProgram(run), 0);

  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load((run / "start.png").c_str(), &width, &height, &channels, 3);
  ASSERT_NE(pixels, nullptr);
  ASSERT_EQ(width, 800);
  ASSERT_EQ(height, 600);
  auto at = [&](int x, int y) {
    const unsigned char* p = pixels + (size_t(y) * size_t(width) + size_t(x)) * 3;
    return Rgb{p[0], p[1], p[2]};
  };
  // The grid: 4 x 3 cells of 200 x 200, each tile of the 1024 x 768 picture
  // stretched to its cell. Probes in smooth parts of the picture, away from
  // the titles: sky (cells 0, 3), sea (cells 8, 11).
  const POINT probes[] = {{40, 30}, {760, 30}, {30, 560}, {770, 470}, {700, 60}};
  for (POINT p : probes) {
    SCOPED_TRACE(testing::Message() << "probe " << p.x << ", " << p.y);
    const Rgb expected = Channels(datagen::DemoHarbourPixel(p.x * 1024 / 800, p.y * 768 / 600));
    EXPECT_TRUE(Near(at(p.x, p.y), expected, 24));
  }
  // The title banner (0x10000 at (16, 108), 0x10001 512 pixels to its
  // right): parchment inside, a dark timber rim; both pieces show.
  // (Below y = 380 the start window's buttons cover the banner.)
  for (POINT p : {POINT{16 + 260, 108 + 200}, POINT{16 + 560, 108 + 270}}) {
    SCOPED_TRACE(testing::Message() << "banner " << p.x << ", " << p.y);
    const Rgb c = at(p.x, p.y);
    EXPECT_GT(c.r, 200);
    EXPECT_GT(c.g, 180);
    EXPECT_GT(c.b, 130);
  }
  // The footer band at y = 544 from x = 100: timber.
  const Rgb footer = at(100 + 30, 544 + 24);
  EXPECT_LT(footer.r, 120);
  EXPECT_GT(footer.r, footer.b);
  // The start window's three buttons (192 x 40 from x = 104, 200 apart, at
  // y = 380) with their captions in black 44 pixels below each top.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(testing::Message() << "start button " << i);
    int dark = 0;
    for (int y = 424; y < 440; ++y)
      for (int x = 104 + 200 * i + 40; x < 104 + 200 * i + 152; ++x) {
        const Rgb c = at(x, y);
        if (c.r < 40 && c.g < 40 && c.b < 40) ++dark;
      }
    EXPECT_GT(dark, 10);
    // They read: the rows just above and below the 16-pixel text are light
    // across the caption's middle (black on them has a contrast of about
    // 10:1 or more), not the pier's planks or the banner's dark rim.
    int dim = 0;
    for (int y : {421, 422, 423, 441, 442, 443, 444, 445})
      for (int x = 104 + 200 * i + 40; x < 104 + 200 * i + 152; ++x) {
        const Rgb c = at(x, y);
        if ((299 * c.r + 587 * c.g + 114 * c.b) / 1000 < 160) ++dim;
      }
    EXPECT_EQ(dim, 0) << "dim pixels beside the caption";
  }
  stbi_image_free(pixels);

  // The end logo at exactly 800 x 600 takes the small layout: 467 x 211 in
  // two pieces centred at (166, 194), a brass rim 4 pixels in, deep blue
  // inside. The large layout (596 x 269 at (102, 165)) would have its rim
  // where the small one shows nothing. The screenshots taken while the
  // program still ran show the start scene, its fade, or the logo.
  const Rgb brass{0xC8, 0x98, 0x50};
  int logos = 0;
  for (int i = 1; i <= 7; ++i) {
    const fs::path shot = run / ("end-logo-" + std::to_string(i) + ".png");
    if (!fs::exists(shot)) continue;
    pixels = stbi_load(shot.c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(width, 800);
    ASSERT_EQ(height, 600);
    bool small = true;
    for (POINT p : {POINT{166 + 5, 194 + 100}, POINT{166 + 460, 194 + 150}, POINT{300, 194 + 5}})
      small = small && Near(at(p.x, p.y), brass, 24);
    for (POINT p : {POINT{166 + 200, 194 + 30}, POINT{166 + 300, 194 + 30}}) {
      const Rgb c = at(p.x, p.y);
      small = small && c.r < 60 && c.b > c.r;
    }
    if (small) {
      ++logos;
      for (POINT p : {POINT{102 + 5, 300}, POINT{102 + 591, 300}}) {
        SCOPED_TRACE(testing::Message() << "screenshot " << i << ": large rim " << p.x << ", " << p.y);
        EXPECT_FALSE(Near(at(p.x, p.y), brass, 40));
      }
    }
    stbi_image_free(pixels);
  }
  EXPECT_GE(logos, 1) << "no screenshot shows the small end logo";
}

// An 800 x 600 screenshot of the run as RGB rows.
struct Shot {
  std::vector<unsigned char> rgb;
  bool Load(const fs::path& path) {
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 3);
    if (pixels == nullptr || width != 800 || height != 600) {
      if (pixels) stbi_image_free(pixels);
      return false;
    }
    rgb.assign(pixels, pixels + size_t(800) * 600 * 3);
    stbi_image_free(pixels);
    return true;
  }
  Rgb At(int x, int y) const {
    const unsigned char* p = &rgb[(size_t(y) * 800 + size_t(x)) * 3];
    return Rgb{p[0], p[1], p[2]};
  }
  // Pixels of the rectangle that differ from `other` by more than 24 in a channel.
  int Changed(const Shot& other, int left, int top, int right, int bottom) const {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += Near(At(x, y), other.At(x, y), 24) ? 0 : 1;
    return n;
  }
  // Dark caption pixels under the start window's three buttons.
  bool HasStartButtons() const {
    for (int i = 0; i < 3; ++i) {
      int dark = 0;
      for (int y = 424; y < 440; ++y)
        for (int x = 104 + 200 * i + 40; x < 104 + 200 * i + 152; ++x) {
          const Rgb c = At(x, y);
          if (c.r < 40 && c.g < 40 && c.b < 40) ++dark;
        }
      if (dark <= 10) return false;
    }
    return true;
  }
};

// A warning raised while the start scene shows (the input script's
// "warning" hook) opens the error window over it; Enter confirms it, and the
// start scene comes back with its start window, whose quit button then ends
// the program.
TEST(StartScreenTest, AWarningIsConfirmedAndTheStartWindowReturns) {
  const fs::path bin = QSB_BIN_DIR;
  if (!fs::exists(bin / "libQSBenchmark.so")) QSB_MISSING("the resource library is not built in this tree");
  apptest::TempFolder folder;
  const fs::path run = folder.Path();
  WriteRunFolder(bin, run);
  ASSERT_FALSE(HasFatalFailure());
  {
    std::ofstream script(run / "input.txt");
    script << "wait 3000\nscreenshot before\n"
              "hook warning The harbour master asks every ship to wait.\n"
              "wait 1500\nscreenshot warning\n"
              "key RETURN\nwait 4000\nscreenshot back\nwait 200\n"
           << kClickQuit;
  }
  fs::create_directories(run / "config");
  fs::create_directories(run / "runtime");
  ASSERT_EQ(RunHeadlessProgram(run), 0);

  Shot before, warning, back;
  ASSERT_TRUE(before.Load(run / "before.png"));
  ASSERT_TRUE(warning.Load(run / "warning.png"));
  ASSERT_TRUE(back.Load(run / "back.png"));
  EXPECT_TRUE(before.HasStartButtons());
  // The error window stands in the middle of the screen over the picture;
  // the corners keep the picture.
  EXPECT_GT(warning.Changed(before, 300, 240, 500, 360), 2000);
  EXPECT_LT(warning.Changed(before, 0, 0, 100, 80), 100);
  // Confirmed: the window is gone and the start window is back.
  EXPECT_LT(back.Changed(before, 300, 240, 500, 360), 500);
  EXPECT_TRUE(back.HasStartButtons());
}

}  // namespace
