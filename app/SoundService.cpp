#include "app/SoundService.h"

namespace {
ISoundService* g_soundService = nullptr;
}

ISoundService* GetSoundService() {
  return g_soundService;
}

void SetSoundService(ISoundService* service) {
  g_soundService = service;
}
