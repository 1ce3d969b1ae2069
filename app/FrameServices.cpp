#include "app/FrameServices.h"

SFrameServices& GetFrameServices() {
  static SFrameServices services;
  return services;
}

// The start-up and frame steps that call into subsystems not built yet. The
// start-up sequence and the frame leave these steps out; nothing reports them
// as done.
const SPendingService kPendingServices[] = {
    {"sea scene effects",
     "the sea scene draws no clouds, no rain, snow or rain splashes, no storm particles and no lens flare yet "
     "(the cloud manager and the weather effects are built but not yet connected to it): the sky is clear, "
     "lightning strikes and their thunder need the rain, and the sea's fog follows the horizon alone"},
};
const int kPendingServiceCount = static_cast<int>(sizeof(kPendingServices) / sizeof(kPendingServices[0]));
