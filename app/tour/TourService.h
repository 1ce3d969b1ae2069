// The tour as the frame, the start scene and the game core reach it
// (ITourService): the process-wide session and controllers.
#pragma once

#include "app/FrameServices.h"

class CResourceManager;
class CDX3DDevice;

class CTourService : public ITourService {
 public:
  // The resource manager that preloads go to and the device whose list the
  // controllers join (both may be null; then the program's own are used).
  void SetResourceManager(CResourceManager* manager) { m_manager = manager; }

  void ResetTour() override;
  void SubmitPreloadList() override;
  BOOL IsPreloaderBusy() const override;
  DWORD GetPreloadFailures() const override;
  // Also links the controllers into the device's list, so that closing the
  // device tears them down.
  BOOL LoadPreloadList() override;
  void ReleasePreloaded() override;

  int GetCurrentPart() const override;
  int GetCurrentFieldId() const override;
  D3DXVECTOR4 GetStartPosition() const override;
  int GetStartDirection() const override;
  int GetNpcCount() const override;
  const SNpcPlacement* NextNpcPlacement() override;
  const SCharaLookRecord* NextNpcLook() override;
  const SShipLookRecord* NextNpcShip() override;
  const SCharaLookRecord* GetPlayerLook() const override;
  const SShipLookRecord* GetPlayerShip() const override;
  void StepWeatherSchedule(float z) override;
  void NoteSceneLoad() override;

  void AddController(int characterId) override;
  int GetCameraReference(int* ioCharacterId, D3DXVECTOR4* ioPos) override;
  int GetUserControl() const override;
  int GetFollowCamera() const override;

 private:
  CResourceManager* Manager() const;

  CResourceManager* m_manager = nullptr;
};

// The program's instance.
CTourService& GetTourService();
