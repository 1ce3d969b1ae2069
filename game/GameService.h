// The game core as the frame, the scenes and the tour reach it: the frame's
// game service (start-up data, player preparation, field entry) and the
// tour's game core (characters, field notices, shots, parameter flags).
#pragma once

#include "app/FrameServices.h"
#include "app/TourWorld.h"

class CGameService final : public IGameService, public ITourGameCore {
 public:
  // IGameService
  void RemoveAllCharacters() override;
  void PreparePlayerForCurrentPart() override;
  BOOL EnterField() override;
  BOOL IsCurrentFieldOpenSea() const override;
  BOOL InitShipData() override;
  BOOL InitData() override;
  void ReleaseData() override;

  // ITourGameCore
  ITourCharacter* GetMyCharacter() override;
  ITourCharacter* FindCharacter(int id) override;
  void ApplyFieldNotify(int fieldId) override;
  D3DXVECTOR4 ComputeShotTarget(const D3DXVECTOR4& from, const D3DXVECTOR4& to, int highArc) override;
  void SetParameterFlag(DWORD flag, BOOL on) override;
};

CGameService& GetGameService();
// Installs the game service in the frame services and the tour world, and
// the game's answers to the sky's questions.
void InstallGameServices();
