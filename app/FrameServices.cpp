#include "app/FrameServices.h"

SFrameServices& GetFrameServices() {
  static SFrameServices services;
  return services;
}

// The start-up and frame steps that call into subsystems not built yet. The
// start-up sequence and the frame leave these steps out; nothing reports them
// as done.
const SPendingService kPendingServices[] = {
    {"resource creators",
     "cloth data has no creator registered (textures, models, motions, effect data and ship effect "
     "positions have theirs)"},
    {"tour scenes",
     "the sea scene (id 3) is not registered (CQSOnlineApp::RegisterTourSceneClass): when the tour asks for it "
     "the program says so on standard error and ends (exit code 0). The land scene (id 2) has no land sky (it "
     "clears to its land fog colour) and no lens flare"},
    {"tour world",
     "the tour's actions find no ship models: no sea scene makes them, so those actions do nothing and, "
     "without the player's ship, no weather step fires; balloons over ships take the height used without a "
     "ship model"},
};
const int kPendingServiceCount = static_cast<int>(sizeof(kPendingServices) / sizeof(kPendingServices[0]));
