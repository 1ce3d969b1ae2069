// The game's answers to the sky's questions (ISkyWorld): the player from the
// game core's own character, the month and time of day from the game clock
// it carries, and the map's record of a move between two open-sea fields.
// InstallGameServices installs the one instance; releasing the game data
// (the core goes) removes it again, and loading the data brings it back.
#pragma once

#include "sky/SkyWorld.h"

class CGameSkyWorld final : public ISkyWorld {
 public:
  // A player exists once the own character has an id (the start scenes
  // have none).
  BOOL HasPlayer() override;
  BOOL GetPlayerPosition(D3DXVECTOR4* position) override;
  float GetMonthOfYear() override;
  float GetTimeOfDay() override;
  BOOL IsMoveBetweenSeaAreas() override;
};

CGameSkyWorld& GetGameSkyWorld();
// Makes the game's instance the sky's world, or takes it away again (only
// when it is the one installed).
void InstallGameSkyWorld();
void RemoveGameSkyWorld();
