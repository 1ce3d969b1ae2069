/*
 * Answers the sky's queries by reading the game core's own character and map at each call, so it
 * keeps no state of its own.
 */
#include "game/GameSkyWorld.h"

#include "game/GameCore.h"

BOOL CGameSkyWorld::HasPlayer() {
  return GetGameCore()->GetMyCharacter()->GetId() != 0;
}

BOOL CGameSkyWorld::GetPlayerPosition(D3DXVECTOR4* position) {
  if (!HasPlayer()) return FALSE;
  // A null position is allowed; the call still reports whether a player exists.
  if (position) *position = GetGameCore()->GetMyCharacter()->GetPositionVector();
  return TRUE;
}

float CGameSkyWorld::GetMonthOfYear() {
  return GetGameCore()->GetMyCharacter()->GetMonthOfYear();
}

float CGameSkyWorld::GetTimeOfDay() {
  return GetGameCore()->GetMyCharacter()->GetTimeOfDay();
}

BOOL CGameSkyWorld::IsMoveBetweenSeaAreas() {
  return GetGameCore()->GetMap().IsMoveBetweenSeaAreas();
}

CGameSkyWorld& GetGameSkyWorld() {
  static CGameSkyWorld world;
  return world;
}

void InstallGameSkyWorld() {
  SetSkyWorld(&GetGameSkyWorld());
}

void RemoveGameSkyWorld() {
  // Another world installed meanwhile is left in place.
  if (GetSkyWorld() == &GetGameSkyWorld()) SetSkyWorld(nullptr);
}
