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
    {"UI services",
     "the detail panel and the accessories (balloons) are not created; of the game windows the start "
     "window and the message windows (the warning window) are built, the scroll bars, combo box, neon "
     "windows and detail panels are not"},
    {"options dialog", "the start window's first two buttons open no options dialog: the start window shows again"},
    {"Esc confirmation", "Esc in a tour scene opens nothing"},
    {"tour scenes",
     "the sea scene (id 3) is not registered (CQSOnlineApp::RegisterTourSceneClass): requesting it ends the "
     "program. The land scene (id 2) has no land sky (it clears to its land fog colour), no lens flare, no "
     "accessories pass and no seagulls; its character models stop no state-effect sounds"},
    {"main scene seagulls and life sounds",
     "the main scene makes no seagulls or life sounds at the start of play"},
    {"main scene music and balloons",
     "no field music; the accessory manager (balloons) is not updated or drawn"},
    {"main scene warning window",
     "queued warnings open the warning service's window, not a warning window of the scene's own"},
    {"tour world",
     "the tour's actions find no ship models or balloons: no sea scene makes the ship models and the UI "
     "does not install balloons, so those actions do nothing and, without the player's ship, no weather "
     "step fires; state effects started on a character with a land model start nothing (the land "
     "model's effects are not built)"},
    {"compiled-in tours", "no tour lists are built: the controllers and the camera controller run empty lists"},
};
const int kPendingServiceCount = static_cast<int>(sizeof(kPendingServices) / sizeof(kPendingServices[0]));
