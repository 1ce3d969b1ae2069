/*
 * Maps the frame's and the tour's service interfaces onto the one game core, ship table, parameter
 * store and sky world. A single static instance serves both interfaces. InstallGameServices
 * registers it together with the sky world, and InitData and ReleaseData install and remove the
 * sky world around the core's load and release.
 */
#include "game/GameService.h"

#include "game/GameCore.h"
#include "game/GameParameter.h"
#include "game/GameSkyWorld.h"
#include "game/ShipDataTable.h"

namespace {
// The own character's id in the tour.
constexpr int kPlayerId = 1;
}  // namespace

void CGameService::RemoveAllCharacters() {
  GetGameCore()->RemoveAllCharacters();
}

void CGameService::PreparePlayerForCurrentPart() {
  CGameCore* core = GetGameCore();
  CQSCharacter* me = core->GetMyCharacter();
  // Gives the own character the fixed tour id and an empty name, then replays a field notice for
  // the tour's current field, or -1 without a tour.
  me->SetId(kPlayerId);
  me->SetName(std::string());
  const ITourService* tour = GetFrameServices().tour;
  ApplyFieldNotify(tour ? tour->GetCurrentFieldId() : -1);
}

BOOL CGameService::EnterField() {
  return GetGameCore()->EnterField();
}

BOOL CGameService::IsCurrentFieldOpenSea() const {
  return GetGameCore()->IsOpenSeaField();
}

BOOL CGameService::InitShipData() {
  return GetShipDataTable().Load();
}

BOOL CGameService::InitData() {
  InstallGameSkyWorld();
  return GetGameCore()->Init();
}

void CGameService::ReleaseData() {
  // The core goes: the sky no longer asks it.
  RemoveGameSkyWorld();
  GetGameCore()->Release();
  GetShipDataTable().RemoveAll();
}

ITourCharacter* CGameService::GetMyCharacter() {
  CQSCharacter* me = GetGameCore()->GetMyCharacter();
  // Id 0 means no player yet, so the tour gets null rather than the unset character.
  return me->GetId() != 0 ? me->GetTourCharacter() : nullptr;
}

ITourCharacter* CGameService::FindCharacter(int id) {
  CQSCharacter* c = GetGameCore()->FindCharacter(id);
  return c ? c->GetTourCharacter() : nullptr;
}

void CGameService::ApplyFieldNotify(int fieldId) {
  // Builds a record with result 1 and the given field id for the core.
  CFieldNotifyObj record;
  record.m_result = 1;
  record.m_fieldId = fieldId;
  GetGameCore()->ApplyFieldNotify(record);
}

D3DXVECTOR4 CGameService::ComputeShotTarget(const D3DXVECTOR4& from, const D3DXVECTOR4& to, int highArc) {
  return ComputeShotVelocity(from, to, highArc);
}

void CGameService::SetParameterFlag(DWORD flag, BOOL on) {
  GetGameParameter()->SetFlag(static_cast<int>(flag), on);
}

CGameService& GetGameService() {
  static CGameService service;
  return service;
}

void InstallGameServices() {
  GetFrameServices().game = &GetGameService();
  GetTourWorld().game = &GetGameService();
  InstallGameSkyWorld();
}
