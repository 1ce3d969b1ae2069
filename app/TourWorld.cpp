#include "app/TourWorld.h"

STourWorld& GetTourWorld() {
  static STourWorld world;
  return world;
}
