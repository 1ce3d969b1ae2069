// What the sky asks of the game: the player's presence and position, the
// game clock's month and time of day, and whether the player has just moved
// between two open-sea fields. The sky sits below the game, so it declares
// the questions and the game installs the one answering instance when its
// core is created (and removes it when the core goes). Without an instance
// there is no player.
#pragma once

#include "platform/d3dx9/D3DX9.h"
#include "platform/win32/Win32Types.h"

class ISkyWorld {
 public:
  virtual BOOL HasPlayer() = 0;
  // The player character's world position; FALSE without a player.
  virtual BOOL GetPlayerPosition(D3DXVECTOR4* position) = 0;
  // The game clock's month of the year (1.0 up to 13.0, with its fraction).
  virtual float GetMonthOfYear() = 0;
  // The fraction of the game day, 0 to 1.
  virtual float GetTimeOfDay() = 0;
  virtual BOOL IsMoveBetweenSeaAreas() = 0;

 protected:
  ~ISkyWorld() = default;
};

// The installed instance, or null.
ISkyWorld* GetSkyWorld();
void SetSkyWorld(ISkyWorld* world);
