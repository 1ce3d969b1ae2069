/*
 * Runs the tour's main scene. Create prepares the device and both effect managers, and Start
 * resets the score display and installs the game-scene link. Update then drives a state machine:
 * it creates the characters and scene objects, waits for loading, runs the tour and fades out,
 * then switches field. CommonBlock does the per-frame work of the playing states. Around that, the
 * scene draws the score digits from the benchmark session, glows a loading text while resources
 * load, and shows queued warnings one at a time. It also loads loop sounds and placed effects from
 * field-file blocks.
 */
#include "app/tour/MainScene.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "app/GameWinApp.h"
#include "app/SceneCamera.h"
#include "app/SoundService.h"
#include "app/tour/BenchmarkNPC.h"
#include "app/tour/BenchmarkSession.h"
#include "app/tour/MainRenderer.h"
#include "core/DataFileReport.h"
#include "core/FormatMessageMap.h"
#include "core/MathUtil.h"
#include "core/Utility.h"
#include "game/CharaController.h"
#include "game/GameCore.h"
#include "game/GameParameter.h"
#include "game/QSMap.h"
#include "game/QSSeagull.h"
#include "land/LifeSoundEffect.h"
#include "platform/d3d9/D3D9Ext.h"
#include "render/DX3DDevice.h"
#include "render/DxCursorManager.h"
#include "render/QSDrawLink.h"
#include "render/Sprite.h"
#include "sky/WeatherState.h"
#include "sound/SePlayer.h"
#include "ui/Accessory.h"
#include "ui/DxWindowManager.h"
#include "ui/ImageFont.h"
#include "ui/MessageWindow.h"
#include "ui/WarningMessageManager.h"

IMPLEMENT_DYNCREATE(CMainScene, CBaseScene)

namespace {

// Layers of the scene link: labels under the digits.
constexpr int kLabelLayer = 1;
constexpr int kDigitLayer = 2;
constexpr D3DCOLOR kWhite = 0xFFFFFFFF;

// The loops' sound ids, distances and volumes.
struct SLoopSetup {
  WORD id;
  float inner, reference, volume;
};
// Indexed by the loop code read from the field file. LoadLoopSounds refuses codes at or above
// kLoopCount, so each code it uses has an entry here.
constexpr SLoopSetup kLoopSetup[CMainScene::kLoopCount] = {
    {2307, 800, 200, 0.25f}, {2308, 800, 200, 0.25f}, {2309, 800, 200, 0.25f},
    {2310, 1000, 500, 1.0f}, {2311, 1000, 500, 1.0f}, {2312, 1000, 500, 1.0f},
};
constexpr float kLoopLevelD = 0.01f;
// Indexed by a one-shot code with kOneShotBit cleared; only indices 0 and 1 play.
constexpr WORD kOneShotIds[2] = {1025, 1027};

// Reads a little-endian 32-bit word at `offset`; the caller checked the size.
DWORD ReadWord(const BYTE* p) {
  // Byte 0 is the least significant, whatever the host byte order: bytes 01 02 03 04 give
  // 0x04030201.
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}
float ReadFloat(const BYTE* p) {
  // The word's bits are taken as a float. Reading byte by byte puts no alignment demand on p.
  return std::bit_cast<float>(ReadWord(p));
}

// Whether `count` records of `recordSize` bytes from `offset` lie inside the
// file.
bool BlockFits(const SSceneObjectBlock& block, size_t recordSize, size_t size) {
  // Negative offsets or counts are refused before the casts, which would turn them into huge
  // unsigned values.
  if (block.offset < 0 || block.count < 0) return false;
  const auto offset = static_cast<unsigned long long>(block.offset);
  const auto bytes = static_cast<unsigned long long>(block.count) * recordSize;
  // The length is compared with the room left after the offset, so no sum can overflow. For
  // example, offset 100 with 3 records of 16 bytes in a 140-byte file needs 48 bytes, has 40, and
  // is refused.
  return offset <= size && bytes <= size - offset;
}

}  // namespace

// The seagull and life-sound objects live as long as the scene. Stop and OnStartPlay act on these
// same objects rather than replacing them.
CMainScene::CMainScene()
    : m_seagulls(std::make_unique<CQSSeagull>()), m_lifeSounds(std::make_unique<CQSLifeSoundList>()) {}

CMainScene::~CMainScene() {
  // The game-scene link is cleared only if it still points here. The indicator and warning window
  // go next, then the owned renderer and camera.
  UninstallGameScene();
  DestroyIndicator();
  CloseQueuedWarningWindow();
  delete m_renderer;
  delete m_camera;
}

// --- the scene framework -------------------------------------------------------------------

BOOL CMainScene::Create(CDX3DDevice* device, CGameMainFrame* frame, int parameter) {
  m_created = 0;
  // At -1 the shown totals differ from any score RefreshHud can show, so its first call draws the
  // current digits.
  m_shownPreviousTotal = -1;
  m_shownCurrentTotal = -1;
  if (!CBaseScene::Create(device, frame, parameter)) {
    m_created = 0;
    return 0;
  }
  // The scene clears for itself.
  m_created = 0;
  if (device) {
    device->FrameClearFlags() = 0;
    device->SetCamera(m_camera);
    for (DWORD i = 0; i < 8; ++i) device->SetLight(i, nullptr);
  }
  // The two effect managers; a failure makes the scene fail (nothing is
  // logged: the scene's log writes nothing).
  if (!m_effManager.Init(device)) return 0;
  if (!m_effFoamManager.Init(device)) return 0;
  // Every later effect call (update, surface draw, emission) is gated on this flag. It is set only
  // after both managers initialized.
  m_effectsReady = 1;
  // The loops and one-shots play through this player, and UpdateListener moves its listener each
  // frame.
  m_soundList.SetPlayer(SceneSePlayer());
  return 1;
}

BOOL CMainScene::Destroy() {
  UninstallGameScene();
  m_soundList.FreeAllSe();
  delete m_renderer;
  // Nulled after deleting, so that the destructor's later deletes do nothing.
  m_renderer = nullptr;
  delete m_camera;
  m_camera = nullptr;
  CAccessoryManager::GetInstance()->DetachScene(this);
  return CBaseScene::Destroy();
}

void CMainScene::Start(int parameter) {
  // The indicator text sits in the current top link, so it is taken out before the base replaces
  // the links.
  DestroyIndicator();
  // The base makes new draw links: the display's sprites are made again.
  for (auto& group : m_digits)
    for (CSprite*& sprite : group) sprite = nullptr;
  for (CSprite*& label : m_labels) label = nullptr;
  m_shownPreviousTotal = -1;
  m_shownCurrentTotal = -1;
  CBaseScene::Start(parameter);
  // Sampled after the base start, so HasDataFileFailures reports only failures from this start on.
  m_dataFileFailuresAtStart = GetDataFileFailureCount();
  // Not drawn until the characters are stepped.
  m_created = 0;
  m_dragFlags = 0;
  m_refresh = 0;
  // The next Update creates the characters and the scene objects.
  m_state = kCreating;
  m_indicatorPhase = 0;
  // Runs after the base start so sprites go into the new link; the nulled pointers make it create
  // them afresh.
  LayoutHud();
  InstallGameScene();
}

void CMainScene::Stop() {
  CAccessoryManager::GetInstance()->DetachScene(this);
  DeletePlayerController();
  m_soundList.StopLoops();
  m_seagulls->Release();
  m_lifeSounds->RemoveAll();
  RemoveAllCharacters();
  UninstallGameScene();
  CloseQueuedWarningWindow();
  DestroyIndicator();
  CBaseScene::Stop();
  // Cleared after the base stops, so that no sprite from the links the next Start replaces is used
  // again.
  for (auto& group : m_digits)
    for (CSprite*& sprite : group) sprite = nullptr;
  for (CSprite*& label : m_labels) label = nullptr;
}

BOOL CMainScene::Update(float dt) {
  IScreenFadeService* fade = GetFrameServices().fade;
  switch (m_state) {
    case kCreating: {
      // kCreating runs for a single frame. It announces the player plus npcCount scripted
      // characters, then builds the scene objects. A failure leaves the scene idle under the
      // warning.
      if (CGameWinApp* app = GetGameWinApp()) app->ResetFrameClock();
      const int npcCount = GetBenchmarkSession().GetNpcCount();
      SetParameterFlag(kParamBalloons, 1);
      // The player id is 1 unless the tour world has its own character.
      int playerId = 1;
      if (ITourGameCore* game = GetTourWorld().game)
        if (ITourCharacter* me = game->GetMyCharacter()) playerId = me->GetId();
      AnnounceFieldCharacters(BuildSpawnIds(playerId, npcCount));
      if (CreateSceneObjects()) {
        m_state = kCreated;
      } else {
        ShowCreateFailedWarning();
        m_state = kIdle;
      }
      break;
    }
    case kCreated:
    case kWaitField: {
      // kCreated runs its one-time setup and then falls into the shared waiting code. The setup
      // clears the object refresh and starts the request period.
      if (m_state == kCreated) {
        m_refresh &= ~kRefreshObjects;
        m_state = kWaitField;
        m_requestPeriod = kRequestPeriodMs;
      }
      PlayFieldBgm();
      if (IsPreloading()) {
        // Only the indicator while the tour's resources load.
        DrawLoadingIndicator(static_cast<int>(dt * 1000.0f));
        break;
      }
      DestroyIndicator();
      if (HasPreloadFailures() || HasDataFileFailures()) {
        // The tour's own resources did not all load (a damaged pack): the
        // scene cannot be shown as made, and ends as one that could not be
        // made does, in the warning, instead of playing without them.
        ShowCreateFailedWarning();
        m_state = kIdle;
        break;
      }
      // The period is nonzero after the kCreated setup, so requests step at most once per period
      // while waiting.
      if (m_requestPeriod != 0) {
        StepCharacterRequestsIfDue(dt);
        m_created = 1;
      }
      UpdateCharacters(dt);
      // Once kRefreshState is raised, play and scoring start and the first common step runs in the
      // same frame.
      if (m_refresh & kRefreshState) {
        m_refresh &= ~kRefreshState;
        OnStartPlay();
        m_created = 1;
        GetBenchmarkSession().StartScoring();
        m_state = kRunning;
        CommonBlock(dt);
      }
      break;
    }
    case kStartPlay:
      m_state = kRunning;
      CommonBlock(dt);
      break;
    case kRunning:
      if (HasDataFileFailures()) {
        // A data file the tour reads as it goes (a resource pack) failed
        // while it played: it ends in the warning as a failed creation does.
        ShowCreateFailedWarning();
        m_state = kIdle;
        break;
      }
      // A field change starts the fade-out. A period of 0 stops request steps in CommonBlock.
      if (m_refresh & kRefreshField) {
        m_refresh &= ~kRefreshField;
        m_state = kFadingOut;
        m_requestPeriod = 0;
      }
      // Returning to the start requests scene 1 and skips this frame's common step.
      if (m_refresh & kRefreshReturnStart) {
        m_refresh &= ~kRefreshReturnStart;
        RequestScene(1, 0);
        break;
      }
      // Skipped when a field change just above moved the state to kFadingOut, so the music,
      // fade-in and request restart do not run.
      if (m_state == kRunning) {
        PlayFieldBgm();
        if (fade) fade->StartFadeIn();
        m_requestPeriod = kRequestPeriodMs;
      }
      CommonBlock(dt);
      break;
    case kFadingOut:
      CommonBlock(dt);
      break;
    case kSwitching:
      // Repeats each frame until EnterField succeeds. It then asks for scene 3 on open sea and 2
      // otherwise.
      if (EnterField()) RequestScene(GetFieldSceneId(), 0);
      break;
    default:
      break;
  }
  // The base update runs in every state, idle included.
  return CBaseScene::Update(dt);
}

void CMainScene::CommonBlock(float dt) {
  ServeWarningWindow();
  UpdatePlayerController(dt);
  UpdateListener();
  // Requests are not stepped while fading out, even if a period is still set.
  if (m_requestPeriod != 0 && m_state != kFadingOut) StepCharacterRequestsIfDue(dt);
  UpdateCharacters(dt);
  if (m_camera) m_camera->Update(dt);
  CAccessoryManager::GetInstance()->Update(dt);
  UpdateSceneObjects(dt);
  IScreenFadeService* fade = GetFrameServices().fade;
  // The fade-out ends here: once the screen is fully faded, the next Update enters kSwitching.
  if (m_state == kFadingOut && fade && fade->IsFadedOut()) m_state = kSwitching;
  UpdateTourControllers(dt);
}

void CMainScene::StepCharacterRequestsIfDue(float dt) {
  const DWORD now = ::timeGetTime();
  // At most one batch of kMaxRequestsPerStep requests runs per m_requestPeriod milliseconds. The
  // time is stamped only when a batch runs.
  if (TickDifference(m_lastRequestTime, now) < m_requestPeriod) return;
  m_lastRequestTime = now;
  UpdateCharacterRequests(dt, kMaxRequestsPerStep);
}

void CMainScene::UpdateTourControllers(float dt) {
  // The score is updated before the frame section is marked with the current part.
  GetBenchmarkSession().UpdateScore(dt);
  // The frame-time figures are kept by part of the tour.
  d3d9::MarkFrameSection(GetBenchmarkSession().GetCurrentPart());
  CBenchmarkNPC& npc = GetBenchmarkNPC();
  npc.NextCameraTour();
  npc.UpdateAll(dt);
}

void CMainScene::UpdateListener() {
  CSePlayer* player = m_soundList.GetPlayer();
  // Without a player or a camera the listener stays where it was.
  if (!player || !m_camera) return;
  const D3DXVECTOR4& eye = m_camera->GetEye();
  const D3DXVECTOR4& target = m_camera->GetTarget();
  const D3DXVECTOR4& up = m_camera->GetUp();
  player->SetListenerPosition(eye.x, eye.y, eye.z);
  // The listener faces from the eye toward the target, with the camera's up vector.
  player->SetListenerOrientation(D3DVECTOR{target.x - eye.x, target.y - eye.y, target.z - eye.z},
                                 D3DVECTOR{up.x, up.y, up.z});
}

void CMainScene::UpdateSceneObjects(float dt) {
  m_seagulls->GetList().Update(dt);
  m_lifeSounds->Update(dt);
  if (m_effectsReady) {
    // Both managers light their particles with the scene's sun.
    const CParallelLight* sun = GetSunLight();
    m_effManager.SetLight(sun);
    m_effFoamManager.SetLight(sun);
    m_effManager.Update(dt);
    m_effFoamManager.Update(dt);
  }
  if (m_camera) {
    D3DXMATRIX world;
    // The view matrix's inverse gives the camera's placement in the world, which the loop sounds
    // are updated against.
    MatrixInverseRigid(&world, m_camera->GetViewMatrix());
    m_soundList.UpdateLoops(world);
  }
  RefreshHud();
}

void CMainScene::OnStartPlay() {
  if (m_camera) m_camera->Reset();
  m_soundList.StartLoops();
  m_seagulls->Create();
  m_lifeSounds->Build(GetGameCore()->GetMap());
}

void CMainScene::PlayFieldBgm() {
  const CQSCharacter* me = GetGameCore()->GetMyCharacter();
  // Music waits until the own character has a land outline or a sea status. In storm weather the
  // music is stopped over kStormMusicFadeMs instead.
  if (!me->IsLandOutlineReady() && !me->IsSeaStatusReady()) return;
  ISoundService* sound = GetSoundService();
  if (!sound) return;
  if (IsStormWeather(GetWeather()))
    sound->StopBgm(kStormMusicFadeMs);
  else
    sound->PlayBgm(kFieldMusicTrack, 1);
}

void CMainScene::ShowCreateFailedWarning() {
  if (IWarningService* warnings = GetFrameServices().warnings) {
    LPCWSTR text = FormatMessageText(kMessageCreateFailed, {});
    // A message that cannot be formatted still shows a warning, with empty text.
    warnings->ShowWarning(text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : std::u16string());
  }
}

BOOL CMainScene::HasDataFileFailures() {
  // Compared with the count sampled in Start, so any single new failure ends the tour.
  return GetDataFileFailureCount() != m_dataFileFailuresAtStart;
}

BOOL CMainScene::HasPreloadFailures() {
  ITourService* tour = GetFrameServices().tour;
  // Without a tour service there are no preload failures, and IsPreloading reports not busy.
  return tour && tour->GetPreloadFailures() != 0;
}

BOOL CMainScene::IsPreloading() {
  ITourService* tour = GetFrameServices().tour;
  return tour ? tour->IsPreloaderBusy() : 0;
}

void CMainScene::InstallGameScene() {
  SetGameMainScene(&m_gameScene);
}

void CMainScene::UninstallGameScene() {
  // The global pointer is cleared only if it is still this scene's, so a later scene's
  // installation survives this one's stop or destruction.
  if (GetGameMainScene() == &m_gameScene) SetGameMainScene(nullptr);
}

// --- the game core -------------------------------------------------------------------------

void CMainScene::AnnounceFieldCharacters(const std::vector<int>& ids) {
  // A field-enter notice for the current field with the characters in it;
  // the game core creates them and asks for the objects' refresh.
  CGameCore* core = GetGameCore();
  CFieldNotifyObj record;
  record.m_result = 1;
  record.m_fieldId = core->GetCurrentFieldId();
  record.m_characters = ids;
  core->ApplyFieldEnter(record);
}

void CMainScene::UpdateCharacterRequests(float dt, int limit) {
  GetGameCore()->UpdateCharacterRequests(dt, limit);
}

void CMainScene::UpdateCharacters(float dt) {
  // Updating may remove characters from the map: walk a snapshot of ids.
  CGameCore* core = GetGameCore();
  std::vector<int> ids;
  ids.reserve(core->GetCharacterList().GetCount());
  for (const auto& entry : core->GetCharacterList()) ids.push_back(entry.first);
  for (int id : ids)
    if (CQSCharacter* character = core->FindCharacter(id)) character->Update(dt);
}

void CMainScene::UpdatePlayerController(float dt) {
  GetGameCore()->GetMyCharacter()->UpdateController(dt, 1);
}

void CMainScene::DeletePlayerController() {
  GetGameCore()->GetMyCharacter()->DeleteController();
}

BOOL CMainScene::IsPlayerInputEnabled() {
  return GetGameCore()->IsPlayerInputEnabled();
}

void CMainScene::ForwardControllerInput(UINT flags, int x, int y) {
  // Input is dropped while the own character has no controller.
  if (CCharaController* controller = GetGameCore()->GetMyCharacter()->GetController())
    controller->Input(static_cast<int>(flags), x, y, this);
}

void CMainScene::ForwardControllerCommand(BOOL active) {
  if (CCharaController* controller = GetGameCore()->GetMyCharacter()->GetController()) controller->Command(active);
}

DWORD CMainScene::GetParameterFlags() {
  return static_cast<DWORD>(GetGameParameter()->GetFlags());
}

void CMainScene::SetParameterFlag(DWORD flag, BOOL on) {
  GetGameParameter()->SetFlag(static_cast<int>(flag), on);
}

BOOL CMainScene::EnterField() {
  IGameService* game = GetFrameServices().game;
  return game ? game->EnterField() : 0;
}

int CMainScene::GetFieldSceneId() {
  IGameService* game = GetFrameServices().game;
  // Open sea gives 3 and other fields 2; without a game service the answer is 2.
  return game && game->IsCurrentFieldOpenSea() ? 3 : 2;
}

void CMainScene::RemoveAllCharacters() {
  if (IGameService* game = GetFrameServices().game) game->RemoveAllCharacters();
}

std::vector<int> CMainScene::BuildSpawnIds(int playerId, int npcCount) {
  std::vector<int> ids;
  // A negative npcCount reserves only the player's slot and adds no NPCs.
  ids.reserve(static_cast<size_t>(std::max(npcCount, 0)) + 1);
  ids.push_back(playerId);
  // NPC ids start at 0x01000000 + 101. With npcCount 2 the list is playerId, 0x01000065,
  // 0x01000066.
  for (int i = 1; i <= npcCount; ++i) ids.push_back(0x01000000 + 100 + i);
  return ids;
}

// --- drawing -------------------------------------------------------------------------------

BOOL CMainScene::Render(CDX3DDevice* device) {
  IScreenFadeService* fade = GetFrameServices().fade;
  // While faded out, none of the three passes runs.
  if (fade && fade->IsFadedOut()) return 1;
  Render3D(device);
  RenderScene(device);
  RenderUI(device);
  return 1;
}

BOOL CMainScene::Render3D(CDX3DDevice* device) {
  if (!device) return 1;
  IScreenFadeService* fade = GetFrameServices().fade;
  if (fade && fade->IsFadedOut()) {
    // A direct call while faded out leaves a black target with cleared depth and stencil.
    device->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, D3DCOLOR(0), 1.0f, 0);
    return 1;
  }
  device->SetCullMode(D3DCULL_NONE);
  device->SetZEnable(TRUE);
  device->SetZWriteEnable(TRUE);
  device->SetFogEnable(TRUE);
  Clear(device);
  // Sampler states take floats as their bit pattern in a DWORD. Each of the eight samplers gets a
  // mip LOD bias of -1.
  const DWORD bias = std::bit_cast<DWORD>(-1.0f);
  for (DWORD sampler = 0; sampler < 8; ++sampler) device->SetSamplerState(sampler, D3DSAMP_MIPMAPLODBIAS, bias);
  return 1;
}

BOOL CMainScene::RenderUI(CDX3DDevice* device) {
  d3d9::MarkDrawPass("ui");  // for the device's debug switch that leaves passes out
  // The accessories' screen pass; their balloons are drawn in the scene by
  // the scene's renderer.
  CAccessoryManager::GetInstance()->RenderUI(device);
  const BOOL drawn = CBaseScene::RenderUI(device);
  // The pass name is cleared so later draws are not marked as UI.
  d3d9::MarkDrawPass(nullptr);
  return drawn;
}

void CMainScene::RenderSurfaceEffects(CDX3DDevice* device) {
  if (!device) return;
  // The target is cleared even when effects are not ready, so the ocean then reads zero foam
  // coverage.
  device->Clear(D3DCLEAR_TARGET, D3DCOLOR(0), 1.0f, 0);
  if (!m_effectsReady) return;
  // Foam adds its colour over what the target holds, its alpha covering:
  // the ocean reads the target's alpha as foam coverage.
  m_effFoamManager.GetEffectDevice().SetBlendModeEntry(0, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA);
  m_effFoamManager.Draw();
}

CCamera* CMainScene::GetCamera() {
  return m_camera;
}

void CMainScene::OnSize(int width, int height) {
  CBaseScene::OnSize(width, height);
  ApplyAspectCorrection();
  LayoutHud();
}

void CMainScene::ApplyAspectCorrection() {
  if (m_camera) m_camera->SetAspect(::GetAspectCorrection());
}

void CMainScene::UpdateCursor() {
  CGameWinApp* app = GetGameWinApp();
  // The cursor is left alone while the app is inactive, the screen is not fully faded in, or a
  // window is under the pointer.
  if (app && !app->IsActive()) return;
  IScreenFadeService* fade = GetFrameServices().fade;
  if (fade && !fade->IsFadedIn()) return;
  if (CDxWindowManager::Exists() && CDxWindowManager::GetInstance()->GetHoverWindow()) return;
  CDxCursorManager::GetInstance()->SetCursor(CursorForState(m_state));
}

// --- input ---------------------------------------------------------------------------------

BOOL CMainScene::HasTourInput() const {
  return GetBenchmarkNPC().userControl != 0;
}

BOOL CMainScene::OnKeyDown(UINT key, UINT, UINT flags) {
  // Bit 0x4000 of the key flags is the previous key state, so holding Home resets the view once,
  // not on each repeat.
  if (key == VK_HOME && !(flags & 0x4000) && m_camera) m_camera->ResetView();
  return 1;
}

BOOL CMainScene::OnKeyUp(UINT, UINT, UINT) {
  return 1;
}

BOOL CMainScene::OnRButtonDown(UINT flags, int x, int y) {
  if (HasTourInput() && IsPlayerInputEnabled()) {
    m_dragFlags |= kDragButtonDown;
    m_lastMouse = POINT{x, y};
  }
  return CBaseScene::OnRButtonDown(flags, x, y);
}

BOOL CMainScene::OnRButtonUp(UINT flags, int x, int y) {
  if (HasTourInput()) {
    // A click is a press with no drag since. The flags are cleared before the input check, so
    // disabled input still ends a drag.
    const bool wasClick = (m_dragFlags & kDragButtonDown) && !(m_dragFlags & kDragging);
    ClearDragFlags();
    if (!IsPlayerInputEnabled()) return 1;
    // The click is consumed only when ResetView reports it acted; otherwise the base gets the
    // release.
    if (wasClick && m_camera && m_camera->ResetView()) return 1;
  }
  return CBaseScene::OnRButtonUp(flags, x, y);
}

BOOL CMainScene::OnMouseMove(UINT flags, int x, int y) {
  if (HasTourInput()) {
    if ((m_dragFlags & kDragButtonDown) && !(m_dragFlags & kDragging)) {
      // The drag begins only once the pointer leaves the system drag rectangle in either
      // direction.
      if (std::abs(x - m_lastMouse.x) > ::GetSystemMetrics(SM_CXDRAG) ||
          std::abs(y - m_lastMouse.y) > ::GetSystemMetrics(SM_CYDRAG))
        m_dragFlags |= kDragging;
    }
    if (!IsPlayerInputEnabled()) return 1;
    ForwardControllerInput(flags, x, y);
    if ((m_dragFlags & kDragging) && m_camera) {
      // Clamped to 1 so that an empty client area does not divide by zero.
      const int width = std::max(ClientWidth(), 1);
      const int height = std::max(ClientHeight(), 1);
      // The full client height turns pi radians. Moving 100 pixels up in a 600-pixel client
      // pitches by pi/6, and moving left gives a positive yaw.
      float pitch = static_cast<float>(m_lastMouse.y - y) * std::numbers::pi_v<float> / static_cast<float>(height);
      float yaw = static_cast<float>(m_lastMouse.x - x) * std::numbers::pi_v<float> / static_cast<float>(width);
      const DWORD parameters = GetParameterFlags();
      if (parameters & kParamInvertPitch) pitch = -pitch;
      if (parameters & kParamInvertYaw) yaw = -yaw;
      m_camera->Rotate(D3DXVECTOR4(pitch, yaw, 0.0f, 0.0f), 0);
      // The reference point moves only while dragging, so each rotation covers just the movement
      // since the last one.
      m_lastMouse = POINT{x, y};
    }
  }
  return CBaseScene::OnMouseMove(flags, x, y);
}

BOOL CMainScene::OnMouseWheel(UINT flags, short delta, int x, int y) {
  // The wheel goes to the base unless the camera consumed it.
  if (HasTourInput() && IsPlayerInputEnabled() && m_camera && m_camera->OnMouseWheel(flags, delta, x, y)) return 1;
  return CBaseScene::OnMouseWheel(flags, delta, x, y);
}

void CMainScene::OnActivateApp(BOOL active) {
  ForwardControllerCommand(active);
  CBaseScene::OnActivateApp(active);
}

void CMainScene::OnCancelMode() {
  ClearDragFlags();
}

BOOL CMainScene::PickGroundPlane(POINT point, D3DXVECTOR4* out) {
  if (!m_camera || !out) return 0;
  // Picks against a plane with the up normal (0, 1, 0).
  return m_camera->PickPlane(out, static_cast<float>(point.x), static_cast<float>(point.y),
                             static_cast<float>(ClientWidth()), static_cast<float>(ClientHeight()),
                             D3DXVECTOR4(0.0f, 1.0f, 0.0f, 0.0f));
}

BOOL CMainScene::GetScreenRay(POINT point, D3DXVECTOR4* nearOut, D3DXVECTOR4* farOut) {
  if (!m_camera || !nearOut || !farOut) return 0;
  D3DXVECTOR4 d;
  m_camera->GetScreenRay(&d, static_cast<float>(point.x), static_cast<float>(point.y),
                         static_cast<float>(ClientWidth()), static_cast<float>(ClientHeight()));
  const D3DXVECTOR4& eye = m_camera->GetEye();
  const float n = m_camera->GetNear();
  const float f = m_camera->GetFar();
  *nearOut = D3DXVECTOR4(eye.x + d.x * n, eye.y + d.y * n, eye.z + d.z * n, eye.w);
  *farOut = D3DXVECTOR4(eye.x + d.x * f, eye.y + d.y * f, eye.z + d.z * f, eye.w);
  return 1;
}

// --- queued warnings -----------------------------------------------------------------------

void CMainScene::ServeWarningWindow() {
  // Only one warning is handled at a time: while an id is held, nothing more is taken from the
  // queue.
  if (m_queuedWarning.id != 0) return;
  CWarningMessageManager* manager = CWarningMessageManager::GetInstance();
  // Peeking leaves the warning queued. It is removed only once confirmed, or below when it cannot
  // be shown.
  if (!manager || !manager->PeekQueued(m_queuedWarning) || m_queuedWarning.id == 0) {
    m_queuedWarning = SWarningMessage{};
    return;
  }
  // A window still linked from before is closed before the new one opens.
  CloseQueuedWarningWindow();
  const int id = m_queuedWarning.id;
  if (OpenQueuedWarningWindow(m_queuedWarning, id)) {
    m_queuedWindowOpen = 1;
    return;
  }
  // A warning that cannot be shown is dropped, so that it is not tried
  // again every frame.
  manager->RemoveQueued(id);
  m_queuedWarning.id = 0;
}

BOOL CMainScene::OpenQueuedWarningWindow(const SWarningMessage& warning, int id) {
  // Created once, then reused for each warning.
  if (!m_warningWindow) m_warningWindow = std::make_unique<CErrorSceneWindow>();
  // The window has destroyed itself when its callback runs.
  auto confirmed = [this, id](int) {
    m_queuedWindowOpen = 0;
    CWarningMessageManager::GetInstance()->RemoveQueued(id);
    m_queuedWarning.id = 0;
  };
  // Failing to create or to link counts as not shown, so ServeWarningWindow drops the warning.
  if (!m_warningWindow->Create(CDxWindowManager::GetInstance()->GetScreenRoot(), warning.text.c_str(), confirmed, 0) ||
      !m_warningWindow->IsLinked())
    return FALSE;
  m_warningWindow->ShowWindow(DXSW_SHOW);
  return TRUE;
}

void CMainScene::CloseQueuedWarningWindow() {
  m_queuedWindowOpen = 0;
  if (m_warningWindow && m_warningWindow->IsLinked()) m_warningWindow->Destroy();
}

// --- the score display ---------------------------------------------------------------------

void CMainScene::LayoutHud() {
  // Without a scene link no sprite is made; OnSize and Start call this again.
  if (!m_sceneLink) return;
  const DWORD labelImages[3] = {kImagePanel, kImageTotal, kImageBadge};
  // The badge is placed relative to the client's right edge, so it moves on each resize.
  const POINT labelAt[3] = {{4, 2}, {260, 2}, {ClientWidth() - 150, 4}};
  for (int i = 0; i < 3; ++i) {
    if (!m_labels[i])
      m_labels[i] = m_sceneLink->AddSprite(labelImages[i], labelAt[i].x, labelAt[i].y, kLabelLayer, kWhite);
    else
      m_labels[i]->SetImage(labelImages[i], labelAt[i].x, labelAt[i].y, kWhite);
  }
  // There are eight groups in two rows of four. Groups 0 to 3 at y 20 show the previous run and
  // groups 4 to 7 at y 52 the current one. The last group of each row holds the four-digit total.
  for (int group = 0; group < kHudGroups; ++group) {
    const int row = group / 4;
    const int k = group % 4;
    const int y = row == 0 ? 20 : 52;
    // Groups are 72 pixels apart: group 5 (row 1, k 1) starts at x 176.
    const int x0 = 104 + 72 * k;
    const bool four = k == 3;
    POINT at[5];
    for (int place = 0; place < 4; ++place)
      at[place] = four ? POINT{x0 + 18 * place, y} : POINT{x0 + 3 + 15 * place, y + 2};
    // The dash in slot 4 sits across the middle of the group: x0 + 24 for four digits, x0 + 15 for
    // three.
    at[4] = POINT{x0 + (four ? 24 : 15), y};
    for (int i = 0; i < 5; ++i) {
      CSprite*& sprite = m_digits[group][i];
      if (!sprite) {
        // New sprites start hidden on the total digit image, which ShowHudGroup later replaces.
        sprite = m_sceneLink->AddSprite(kDigitsPreviousTotal, at[i].x, at[i].y, kDigitLayer, kWhite);
        if (sprite) sprite->SetVisible(FALSE);
      }
      if (!sprite) continue;
      const DWORD image = i == 4 ? (row == 0 ? kImageDashFirstRow : kImageDashSecondRow) : kDigitsPreviousTotal;
      const DWORD current = sprite->GetImageID();
      // The dash takes its image; digits keep the one they show.
      sprite->SetImage(i == 4 || current == 0xFFFFFFFF ? image : current, at[i].x, at[i].y, kWhite);
    }
  }
}

SHudGroupView CMainScene::ComputeHudGroup(int value, bool fourDigits, DWORD base) {
  SHudGroupView view;
  // A negative value shows only the dash.
  if (value < 0) {
    view.dashShown = true;
    return view;
  }
  char text[16];
  if (fourDigits)
    std::snprintf(text, sizeof text, "%04d", std::min(value, 9999));
  else
    std::snprintf(text, sizeof text, "%03d", std::min(value, 999));
  const int places = fourDigits ? 4 : 3;
  const int length = static_cast<int>(std::strlen(text));
  // Places are filled from the last character, so place places-1 holds the units digit. After the
  // clamp, the length never exceeds places.
  for (int i = 0; i < places && i < length; ++i) {
    const char c = text[length - 1 - i];
    const int place = places - 1 - i;
    view.images[place] = base + static_cast<DWORD>(c - '0');
    view.digitShown[place] = true;
  }
  return view;
}

CSprite* CMainScene::GetHudSprite(int group, int place) const {
  if (group < 0 || group >= kHudGroups || place < 0 || place >= 5) return nullptr;
  return m_digits[group][place];
}

void CMainScene::ShowHudGroup(int group, int value, DWORD base) {
  // Groups 3 and 7, the last of each row, are the four-digit ones.
  const SHudGroupView view = ComputeHudGroup(value, group % 4 == 3, base);
  for (int place = 0; place < 4; ++place) {
    CSprite* sprite = m_digits[group][place];
    if (!sprite) continue;
    sprite->SetVisible(view.digitShown[place] ? TRUE : FALSE);
    // Each digit takes its picture's own size: the groups start on a total
    // digit (image 182), and a part digit kept at that size would be
    // stretched over its neighbour's cell.
    if (view.digitShown[place]) {
      const RECT& at = sprite->GetRect();
      sprite->SetImage(view.images[place], at.left, at.top, kWhite);
    }
  }
  if (CSprite* dash = m_digits[group][4]) dash->SetVisible(view.dashShown ? TRUE : FALSE);
}

void CMainScene::DashHudGroup(int group) {
  ShowHudGroup(group, -1, 0);
}

void CMainScene::RefreshHud() {
  const CBenchmarkSession& session = GetBenchmarkSession();
  const int previous = std::min(session.GetPreviousTotal(), 9999);
  // A previous total of zero or less dashes the four previous groups on every frame.
  if (previous <= 0) {
    for (int group = 0; group < 4; ++group) DashHudGroup(group);
    m_shownPreviousTotal = previous;
  } else if (previous != m_shownPreviousTotal) {
    m_shownPreviousTotal = previous;
    ShowHudGroup(3, previous, kDigitsPreviousTotal);
    for (int part = 0; part < 3; ++part)
      ShowHudGroup(part, static_cast<int>(session.GetPreviousPartScore(part)), kDigitsPreviousPart);
  }
  const int current = std::min(session.GetTotal(), 9999);
  // A negative current total leaves the current groups unchanged. The -1 set in Start forces the
  // first draw.
  if (current >= 0 && current != m_shownCurrentTotal) {
    m_shownCurrentTotal = current;
    ShowHudGroup(7, current, kDigitsCurrentTotal);
    for (int part = 0; part < 3; ++part)
      ShowHudGroup(4 + part, static_cast<int>(session.GetPartScore(part)), kDigitsCurrentPart);
  }
}

// --- the loading indicator -----------------------------------------------------------------

D3DCOLOR CMainScene::IndicatorColor(int phase) {
  // The phase is in degrees over half a turn. Red and blue rise from 100 at phase 0 to 227 at
  // phase 90 (255 / 2 = 127, plus 100), while green and alpha stay full.
  const double radians = static_cast<double>(phase) * 3.14159265358979323846 / 180.0;
  const int k = static_cast<int>(255.0 * std::sin(radians)) / 2;
  // The clamp matters only for phases outside 0 to 180, where the sine goes negative.
  const int rb = std::clamp(k + 100, 0, 255);
  return D3DCOLOR_ARGB(255, rb, 255, rb);
}

int CMainScene::AdvanceIndicatorPhase(int phase, long long elapsedMs) {
  // The phase steps back by the elapsed milliseconds and wraps into 0 to 179: phase 10 after 30 ms
  // becomes 160.
  long long p = (static_cast<long long>(phase) - elapsedMs) % 180;
  if (p < 0) p += 180;
  return static_cast<int>(p);
}

void CMainScene::DrawLoadingIndicator(int elapsedMs) {
  // The message is fetched once. If it is missing, the text stays empty.
  if (!m_loadingTextFetched) {
    m_loadingTextFetched = 1;
    if (LPCWSTR text = FormatMessageText(kMessageLoading, {})) m_loadingText = reinterpret_cast<const char16_t*>(text);
  }
  if (m_topLink) {
    if (!m_indicatorText) {
      // Created once and held by one reference, which DestroyIndicator gives up through the link
      // or by Release.
      m_indicatorText = new CImageFont;
      m_indicatorText->AddRef();
      m_topLink->Insert(m_indicatorText, 0);
      m_indicatorText->SetText(reinterpret_cast<const WCHAR*>(m_loadingText.c_str()), -1);
    }
    const RECT& bounds = m_indicatorText->GetRect();
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    // Kept 32 pixels in from the screen's bottom-right corner, using the text's current size.
    m_indicatorText->MoveTo(m_screenRect.right - width - 32, m_screenRect.bottom - height - 32);
    int p = m_indicatorPhase;
    for (int i = 0; i < m_indicatorText->GetGlyphCount(); ++i) {
      SImageFontGlyph* glyph = m_indicatorText->GetGlyph(i);
      const D3DCOLOR leading = IndicatorColor(p);
      // A glyph's right colour equals the next glyph's left colour, so the colour runs
      // continuously along the line.
      p = (p + 4) % 180;
      const D3DCOLOR trailing = IndicatorColor(p);
      // Left corners, then right corners: the glow runs along the text.
      glyph->colors[0] = leading;
      glyph->colors[2] = leading;
      glyph->colors[1] = trailing;
      glyph->colors[3] = trailing;
    }
    m_indicatorText->SetDirty(TRUE);
  }
  // The phase advances even when there is no top link to draw in.
  m_indicatorPhase = AdvanceIndicatorPhase(m_indicatorPhase, elapsedMs);
}

void CMainScene::DestroyIndicator() {
  if (!m_indicatorText) return;
  if (CDrawPrimitiveLink* link = m_indicatorText->GetLink())
    link->Remove(m_indicatorText, TRUE);
  else
    m_indicatorText->Release();
  m_indicatorText = nullptr;
}

// --- field-file loaders --------------------------------------------------------------------

BOOL CMainScene::LoadLoopSounds(const SSceneObjectBlock& block, const BYTE* file, size_t size) {
  // An offset of -1 marks an absent block, which counts as loaded.
  if (block.offset == -1) return 1;
  // Each record is 16 bytes: a code word followed by x, y and z floats.
  if (!file || !BlockFits(block, 16, size)) return 0;
  m_soundList.SetLoopCount(kLoopCount);
  bool set[kLoopCount] = {};
  const BYTE* p = file + block.offset;
  for (int i = 0; i < block.count; ++i, p += 16) {
    const DWORD code = ReadWord(p);
    const D3DXVECTOR4 point(ReadFloat(p + 4), ReadFloat(p + 8), ReadFloat(p + 12), 1.0f);
    // A one-shot code plays its sound at once at the point. Indices other than 0 and 1 are skipped
    // without failing.
    if (code & kOneShotBit) {
      const DWORD index = code & ~kOneShotBit;
      // Only the two one-shot sounds exist.
      if (index < 2) m_soundList.PlaySe3D(kOneShotIds[index], point);
      continue;
    }
    // A loop code out of range fails the whole load, while loops already set up stay set.
    if (code >= static_cast<DWORD>(kLoopCount)) return 0;
    // Each loop is set up at its first point; later records for it only add points.
    if (!set[code]) {
      const SLoopSetup& s = kLoopSetup[code];
      m_soundList.SetLoop(static_cast<int>(code), s.id, s.inner, s.reference, s.volume, kLoopLevelD);
      set[code] = true;
    }
    m_soundList.AddLoopPoint(static_cast<int>(code), point);
  }
  return 1;
}

BOOL CMainScene::LoadPlacedEffects(const SSceneObjectBlock& block, const BYTE* file, size_t size) {
  if (block.offset == -1) return 1;
  // The block stores all the 4-byte codes first, then all the 64-byte matrices, so with count 3
  // the matrices start at offset + 12.
  if (!file || !BlockFits(block, 4 + 64, size)) return 0;
  const BYTE* codes = file + block.offset;
  const BYTE* matrices = codes + static_cast<size_t>(block.count) * 4;
  const BOOL beachWaves = IsBeachWaveEnabled();
  for (int i = 0; i < block.count; ++i) {
    const DWORD code = ReadWord(codes + static_cast<size_t>(i) * 4);
    const int effect = LifeSoundEffectNumber(code);
    if (effect == kNoLifeSoundEffect) continue;
    D3DXMATRIX matrix;
    const BYTE* m = matrices + static_cast<size_t>(i) * 64;
    float* out = &matrix._11;
    // The 16 floats fill the matrix from _11 on, row by row.
    for (int j = 0; j < 16; ++j) out[j] = ReadFloat(m + j * 4);
    // With beach waves on, effects 6 and 7 go to the foam manager, whose draw RenderSurfaceEffects
    // makes. Every other effect goes to the main manager.
    CEffectManager& manager = beachWaves && (effect == 6 || effect == 7) ? m_effFoamManager : m_effManager;
    // Until the managers are ready the block is still parsed and the load succeeds, but nothing is
    // emitted.
    if (m_effectsReady) manager.EmitAtMatrix(effect, &matrix, 1);
  }
  return 1;
}
