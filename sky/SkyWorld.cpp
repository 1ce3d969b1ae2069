/*
 * Holds the single installed sky world; it is null until SetSkyWorld installs one.
 */
#include "sky/SkyWorld.h"

namespace {
ISkyWorld* g_skyWorld = nullptr;
}

ISkyWorld* GetSkyWorld() {
  return g_skyWorld;
}

void SetSkyWorld(ISkyWorld* world) {
  g_skyWorld = world;
}
