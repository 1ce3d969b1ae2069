// A sound service that records what the game state asks of it.
#pragma once

#include <string>
#include <vector>

#include "app/SoundService.h"

namespace gametest {

// Registers itself as the global sound service when constructed. Destruction sets the service to
// null rather than restoring whatever was installed before. Each call is appended to one of the
// public logs below, for the test to check afterwards.
class FakeSoundService : public ISoundService {
 public:
  // One played sound effect: its id and the position it was logged at.
  struct Played {
    int id;
    float x, y, z;
  };
  FakeSoundService() { SetSoundService(this); }
  ~FakeSoundService() override { SetSoundService(nullptr); }

  void PlaySe3D(int soundId, int, float x, float y, float z, int) override { played.push_back({soundId, x, y, z}); }
  // Logs the last position given to SetSeOrigin, or (0, 0, 0) if that was never called.
  void PlaySeAtOrigin(int soundId) override { played.push_back({soundId, origin[0], origin[1], origin[2]}); }
  // Effects that are not positional are logged at (0, 0, 0).
  void PlaySe(int soundId, int) override { played.push_back({soundId, 0, 0, 0}); }
  void SetSeOrigin(float x, float y, float z) override {
    origin[0] = x;
    origin[1] = y;
    origin[2] = z;
  }
  // Each bank load is logged as a line of text, such as "sea 3", "town 1 2 0" or "area 5 0". Every
  // load reports success.
  BOOL LoadSeBanksAtSea(int argument) override {
    loads.push_back("sea " + std::to_string(argument));
    return 1;
  }
  BOOL LoadSeBanksForTown(int bank, int variant, int argument) override {
    loads.push_back("town " + std::to_string(bank) + " " + std::to_string(variant) + " " + std::to_string(argument));
    return 1;
  }
  BOOL LoadSeBanksForArea(int area, int argument) override {
    loads.push_back("area " + std::to_string(area) + " " + std::to_string(argument));
    return 1;
  }

  // Logged as, for example, "play 4 loop" or "play 4 once". StopBgm logs "stop" followed by the
  // fade in milliseconds.
  void PlayBgm(int track, BOOL loop) override {
    music.push_back("play " + std::to_string(track) + (loop ? " loop" : " once"));
  }
  void StopBgm(DWORD fadeMs) override { music.push_back("stop " + std::to_string(fadeMs)); }
  void PlayCharacterVoice(int kind) override { voices.push_back(kind); }

  std::vector<Played> played;
  std::vector<std::string> music;
  std::vector<std::string> loads;
  std::vector<int> voices;
  float origin[3] = {};
};

}  // namespace gametest
