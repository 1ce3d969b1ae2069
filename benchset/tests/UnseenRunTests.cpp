// A run of the settings program that no one could see or drive ends at
// once: without a display (or headless by request) and without an input
// script it says why on standard error and exits with code 1 instead of
// showing its dialog to no one.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace benchset_unseen_run_tests {

namespace {

// Runs `command` through the shell with `timeout` (a run that hangs is
// ended after a minute, with code 124); answers its exit code.
int RunShell(const std::string& command) {
  const int status = std::system(("timeout 60 " + command).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(BenchSetUnseenRunTest, WithoutADisplayOrAnInputScriptItEndsAtOnceWithCode1) {
  const std::filesystem::path program = std::filesystem::path(QSB_BIN_DIR) / "QSBenchSet";
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  const std::filesystem::path folder =
      std::filesystem::path(testing::TempDir()) /
      ("benchset-unseen-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(folder);
  struct Case {
    const char* environment;
    const char* reason;
  };
  const Case cases[] = {
      {"env -u QSB_INPUT_SCRIPT -u QSB_HEADLESS -u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY",
       "no display (DISPLAY and WAYLAND_DISPLAY are not set)"},
      {"env -u QSB_INPUT_SCRIPT QSB_HEADLESS=1 SDL_VIDEODRIVER=offscreen", "a headless run (QSB_HEADLESS=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    const std::filesystem::path log = folder / "errors.txt";
    EXPECT_EQ(RunShell("sh -c 'cd \"" + folder.string() + "\" && " + c.environment + " XDG_CONFIG_HOME=\"" +
                       folder.string() + "\" \"" + program.string() + "\" 2> \"" + log.string() + "\"'"),
              1);
    const std::string errors = ReadText(log);
    EXPECT_NE(errors.find(std::string("QSBenchSet: ") + c.reason), std::string::npos) << errors;
    EXPECT_NE(errors.find("and no input script (QSB_INPUT_SCRIPT): nothing could show or drive the run; ending."),
              std::string::npos)
        << errors;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace benchset_unseen_run_tests
