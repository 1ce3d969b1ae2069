// The entry point of a framework program: runs the application object that
// the program defines as a static object.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/mfc/WinApp.h"
#include "platform/win32/Sdl.h"
#include "platform/win32/StartupChecks.h"

int main(int argc, char** argv) {
  // Without a display nothing shows the program, and only an input script
  // can drive it: without one it would wait unseen for input that never
  // comes, so it says so and ends.
  const char* script = std::getenv("QSB_INPUT_SCRIPT");
  if (win32::IsHeadless() && (!script || !*script)) {
    std::string name = argc > 0 && argv[0] ? argv[0] : "";
    if (const auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    std::string reason = win32::UnrequestedHeadlessReason();
    if (reason.empty()) reason = "a headless run (QSB_HEADLESS=1, or SDL_VIDEODRIVER offscreen or dummy)";
    std::fprintf(stderr,
                 "%s: %s and no input script (QSB_INPUT_SCRIPT): nothing could show or drive the run; ending. Run it "
                 "on a display, or set QSB_HEADLESS=1 and QSB_INPUT_SCRIPT for an unattended run.\n",
                 name.c_str(), reason.c_str());
    return 1;
  }
  return AfxWinMain(argc, argv);
}
