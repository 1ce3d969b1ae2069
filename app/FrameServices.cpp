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
     "the land and sea scenes (ids 2 and 3) are not registered (CQSOnlineApp::RegisterTourSceneClass); "
     "requesting them ends the program. The land scene (land/scene/CLandScene) loads its field but has no "
     "camera, renderer, sky, shadow, flat ocean, lens flare or character models yet; the sea scene does not "
     "exist"},
    {"main scene seagulls and life sounds",
     "the main scene makes no seagulls or life sounds at the start of play"},
    {"main scene music and balloons",
     "no field music; the accessory manager (balloons) is not updated or drawn"},
    {"main scene warning window",
     "queued warnings open the warning service's window, not a warning window of the scene's own"},
    {"tour world",
     "the tour's actions find no ship models or balloons: ships and UI do not install them, so those "
     "actions do nothing and, without the player's ship, no weather step fires"},
    {"compiled-in tours", "no tour lists are built: the controllers and the camera controller run empty lists"},
    {"character effects and light",
     "character land models fire no motion events or state effects, and their draws leave the scene's character "
     "light as it is"},
};
const int kPendingServiceCount = static_cast<int>(sizeof(kPendingServices) / sizeof(kPendingServices[0]));
