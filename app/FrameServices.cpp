#include "app/FrameServices.h"

SFrameServices& GetFrameServices() {
  static SFrameServices services;
  return services;
}

// The start-up and frame steps that call into subsystems not built yet. The
// start-up sequence and the frame leave these steps out; nothing reports them
// as done.
const SPendingService kPendingServices[] = {
    {"sound device",
     "no sound device is opened; music and sound effects are marked unavailable and the program "
     "is mute"},
    {"resource creators",
     "cloth data has no creator registered (textures, models, motions, effect data and ship effect "
     "positions have theirs)"},
    {"UI services", "the options pages show no tips (the detail panel is built but the pages do not use it)"},
    {"tour scenes",
     "the sea scene (id 3) is not registered (CQSOnlineApp::RegisterTourSceneClass): requesting it ends the "
     "program. The land scene (id 2) has no land sky (it clears to its land fog colour), no lens flare and "
     "no seagulls; its character models stop no state-effect sounds"},
    {"main scene seagulls and life sounds", "the main scene makes no seagulls or life sounds at the start of play"},
    {"main scene music", "no field music"},
    {"tour world",
     "the tour's actions find no ship models: no sea scene makes them, so those actions do nothing and, "
     "without the player's ship, no weather step fires; balloons over ships take the height used without a "
     "ship model; state effects started on a character with a land model start nothing (the land model's "
     "effects are not built)"},
    {"compiled-in tours", "no tour lists are built: the controllers and the camera controller run empty lists"},
    {"character effects", "character land models fire no motion events or state effects"},
};
const int kPendingServiceCount = static_cast<int>(sizeof(kPendingServices) / sizeof(kPendingServices[0]));
