// A run of the benchmark that no one could see or drive ends at once: a
// headless run (asked for, or for want of a display) without an input
// script says why on standard error and exits with code 1 instead of
// waiting unseen for input that never comes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/tests/AppTestSupport.h"

namespace unseen_run_tests {

namespace {

// Runs `command` through the shell with `timeout` (a run that hangs is
// ended after a minute, with code 124); answers its exit code.
int RunShell(const std::string& command) {
  const int status = std::system(("timeout 60 " + command).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(UnseenRunTest, AHeadlessRunWithoutAnInputScriptEndsAtOnceWithCode1) {
  const std::filesystem::path program = std::filesystem::path(QSB_BIN_DIR) / "QSBenchmark";
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  apptest::TempFolder folder;
  struct Case {
    const char* environment;
    const char* reason;
  };
  const Case cases[] = {
      {"env -u QSB_INPUT_SCRIPT QSB_HEADLESS=1 SDL_VIDEODRIVER=offscreen", "a headless run (QSB_HEADLESS=1"},
      {"env -u QSB_INPUT_SCRIPT -u QSB_HEADLESS -u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY",
       "no display (DISPLAY and WAYLAND_DISPLAY are not set)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    const std::string log = folder / "errors.txt";
    EXPECT_EQ(
        RunShell("sh -c 'cd \"" + folder.Path() + "\" && " + c.environment + " XDG_CONFIG_HOME=\"" + folder.Path() +
                 "\" XDG_RUNTIME_DIR=\"" + folder.Path() + "\" \"" + program.string() + "\" 2> \"" + log + "\"'"),
        1);
    const std::string errors = ReadText(log);
    EXPECT_NE(errors.find(std::string("QSBenchmark: ") + c.reason), std::string::npos) << errors;
    EXPECT_NE(errors.find("and no input script (QSB_INPUT_SCRIPT): nothing could show or drive the run; ending."),
              std::string::npos)
        << errors;
  }
}

}  // namespace unseen_run_tests
