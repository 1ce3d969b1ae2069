/*
 * CTourService hands each ITourService call to one of two process-wide objects: the benchmark
 * session, which holds the current part, the preload list and the record lists handed to
 * characters, and the benchmark NPC set, which holds the controllers, the camera reference and the
 * control flags. Preloads go to the manager set through SetResourceManager, or else to the online
 * app's own. ResetTour resets the session before the controllers, because the controllers are
 * reset from the session's start part. GetTourService owns the single instance.
 */
#include "app/tour/TourService.h"

#include "app/QSOnlineApp.h"
#include "app/tour/BenchmarkNPC.h"
#include "app/tour/BenchmarkSession.h"

// Falls back to the online app's resource manager when none was set, and answers null when there
// is no app either.
CResourceManager* CTourService::Manager() const {
  if (m_manager) return m_manager;
  CQSOnlineApp* app = GetOnlineApp();
  return app ? &app->GetResourceManager() : nullptr;
}

void CTourService::ResetTour() {
  // The controllers and the camera follow the part the session starts at
  // (another than 0 when QSB_TOUR_START_PART names one): a voyage's ships
  // run the voyage's lists, not the town walk's.
  GetBenchmarkSession().Reset();
  GetBenchmarkNPC().Reset(GetBenchmarkSession().GetStartPart());
}

void CTourService::SubmitPreloadList() {
  GetBenchmarkSession().SubmitPreload(Manager());
}

BOOL CTourService::IsPreloaderBusy() const {
  return GetBenchmarkSession().GetPreloader().IsBusy();
}

DWORD CTourService::GetPreloadFailures() const {
  return GetBenchmarkSession().GetPreloader().GetFailedCount();
}

BOOL CTourService::LoadPreloadList() {
  CBenchmarkNPC& npc = GetBenchmarkNPC();
  // Joins the device list only when an app exists and the controllers are not linked yet, so a
  // second load does not add them twice.
  if (CQSOnlineApp* app = GetOnlineApp(); app && !npc.IsLinked()) app->GetDevice().AddDeviceMemory(&npc);
  return GetBenchmarkSession().LoadPreloadList();
}

void CTourService::ReleasePreloaded() {
  GetBenchmarkSession().ReleasePreloaded();
}

int CTourService::GetCurrentPart() const {
  return GetBenchmarkSession().GetCurrentPart();
}

int CTourService::GetCurrentFieldId() const {
  const int part = GetBenchmarkSession().GetCurrentPart();
  // A part outside 0..kPartCount-1 answers -1 instead of reading past the kFieldId table.
  return (part >= 0 && part < CBenchmarkSession::kPartCount) ? CBenchmarkSession::kFieldId[part] : -1;
}

D3DXVECTOR4 CTourService::GetStartPosition() const {
  return GetBenchmarkSession().GetStartPosition();
}

int CTourService::GetStartDirection() const {
  return GetBenchmarkSession().GetStartDirection();
}

int CTourService::GetNpcCount() const {
  return GetBenchmarkSession().GetNpcCount();
}

const SNpcPlacement* CTourService::NextNpcPlacement() {
  return GetBenchmarkSession().NextNpcPlacement();
}

const SCharaLookRecord* CTourService::NextNpcLook() {
  return GetBenchmarkSession().NextNpcLook();
}

const SShipLookRecord* CTourService::NextNpcShip() {
  return GetBenchmarkSession().NextNpcShip();
}

const SCharaLookRecord* CTourService::GetPlayerLook() const {
  return GetBenchmarkSession().GetPlayerLook();
}

const SShipLookRecord* CTourService::GetPlayerShip() const {
  return GetBenchmarkSession().GetPlayerShip();
}

void CTourService::StepWeatherSchedule(float z) {
  GetBenchmarkSession().StepWeatherSchedule(z);
}

void CTourService::NoteSceneLoad() {
  GetBenchmarkSession().NoteSceneLoad();
}

void CTourService::AddController(int characterId) {
  GetBenchmarkNPC().SetupTour(characterId);
}

int CTourService::GetCameraReference(int* ioCharacterId, D3DXVECTOR4* ioPos) {
  return GetBenchmarkNPC().GetCameraReference(ioCharacterId, ioPos);
}

int CTourService::GetUserControl() const {
  return GetBenchmarkNPC().userControl;
}

int CTourService::GetFollowCamera() const {
  return GetBenchmarkNPC().followCamera;
}

CTourService& GetTourService() {
  // A function-local static: built on the first call, and the same object on every later call; it
  // starts with no resource manager set.
  static CTourService service;
  return service;
}
