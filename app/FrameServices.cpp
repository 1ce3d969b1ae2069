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
    {"UI services", "the accessories (balloons) are not created"},
    {"options dialog", "the start window's first two buttons open no options dialog: the start window shows again"},
    {"tour scenes",
     "the land and sea scenes (ids 2 and 3) are not registered (CQSOnlineApp::RegisterTourSceneClass); "
     "requesting them ends the program. The land scene (land/scene/CLandScene) loads its field but has no "
     "camera, renderer, sky, shadow, flat ocean, lens flare or character models yet; the sea scene does not "
     "exist"},
    {"main scene seagulls and life sounds", "the main scene makes no seagulls or life sounds at the start of play"},
    {"main scene music and balloons", "no field music; the accessory manager (balloons) is not updated or drawn"},
    {"tour world",
     "the tour's actions find no ship models or balloons: ships and UI do not install them, so those "
     "actions do nothing and, without the player's ship, no weather step fires"},
    {"compiled-in tours", "no tour lists are built: the controllers and the camera controller run empty lists"},
};
const int kPendingServiceCount = static_cast<int>(sizeof(kPendingServices) / sizeof(kPendingServices[0]));
