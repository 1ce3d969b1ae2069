// CMainScene: the common base of the two scenes in which the tour runs (the
// land scene and the sea scene). It is also the ocean environment of the
// ocean its scene owns (second base) and answers what the frame and the UI
// ask of a tour scene (IMainScene).
//
// It runs the tour scene's states: creation of the scene objects, waiting for
// the field and its characters (with a loading indicator while the tour's
// resources preload), the running tour with its per-frame score, and the
// fade-out at a field change that hands over to the next field's scene. It
// holds the score display (two rows of digits in the top-left corner), two
// effect managers (one for foam, drawn into the ocean's surface-effect
// target), the scene's sound loops and one-shot sounds, and its own window
// for queued warnings; it forwards mouse and keys to the camera.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/BaseScene.h"
#include "app/MainSceneInterface.h"
#include "app/TourWorld.h"
#include "effect/EffectManager.h"
#include "game/GameMainScene.h"
#include "ocean/QSOceanEnvironment.h"
#include "sound/SceneSoundList.h"

class CImageFont;
class CErrorSceneWindow;
class CMainRenderer;
class CSceneCamera;
class CSprite;
class CGroundObjectManager;
class CQSGroundInfo;
class CQSCharacter;
class CQSLifeSoundList;
class CQSCharacterModel;
class CQSSeagull;
struct SGroundInfo;
class CQSShipModel;
class COcean;

// The offset (-1: none) and count of one block of a field file's scene
// objects, and the file's bytes.
struct SSceneObjectBlock {
  std::int32_t offset = -1;
  std::int32_t count = 0;
};

// One digit group of the score display as shown: the four digit places'
// images and shown flags, and whether the dash shows.
struct SHudGroupView {
  DWORD images[4] = {0, 0, 0, 0};
  bool digitShown[4] = {false, false, false, false};
  bool dashShown = false;
};

// What a scene's ray test hit: the distance from the ray's start along
// it, the hit point (w 1), the surface's normal (w 0) and the kind of
// surface the scene reports.
struct SSceneRayHit {
  float distance = 0.0f;
  D3DXVECTOR4 point{0.0f, 0.0f, 0.0f, 1.0f};
  D3DXVECTOR4 normal{0.0f, 0.0f, 0.0f, 0.0f};
  int kind = 0;
};

class alignas(16) CMainScene : public CBaseScene, public CQSOceanEnvironment, public IMainScene {
  DECLARE_DYNCREATE(CMainScene)
 public:
  // The tour states (0 to 3 are the base scene's warning states).
  enum {
    kStartPlay = 4,
    kRunning = 5,
    kCreating = 6,
    kCreated = 7,
    kWaitField = 8,
    kFadingOut = 9,
    kSwitching = 10,
  };
  // Refresh flags, set by others and consumed by Update.
  enum : UINT {
    kRefreshObjects = 1,     // the field's characters were (re)created
    kRefreshState = 2,       // the player character is ready: play may start
    kRefreshField = 4,       // the field changes: fade out and switch scenes
    kRefreshReturnStart = 8  // leave the tour for the start scene
  };
  static constexpr DWORD kRequestPeriodMs = 250;
  static constexpr int kMaxRequestsPerStep = 12;
  // Game-parameter flags: message balloons stay; drags rotate inverted.
  static constexpr DWORD kParamBalloons = 0x80;
  static constexpr DWORD kParamInvertYaw = 0x1000;
  static constexpr DWORD kParamInvertPitch = 0x2000;
  // Messages: the scene objects could not be made; the loading text.
  static constexpr DWORD kMessageCreateFailed = 23000;
  static constexpr DWORD kMessageLoading = 28001;
  // Score display images of the common graphic set.
  static constexpr DWORD kImagePanel = 174, kImageTotal = 175, kImageBadge = 202;
  static constexpr DWORD kImageDashFirstRow = 180, kImageDashSecondRow = 181;
  static constexpr DWORD kDigitsPreviousTotal = 182, kDigitsCurrentTotal = 192;
  static constexpr DWORD kDigitsPreviousPart = 203, kDigitsCurrentPart = 213;
  static constexpr int kHudGroups = 8;
  // The field music: track 2 looped; storms stop it with this fade.
  static constexpr int kFieldMusicTrack = 2;
  static constexpr DWORD kStormMusicFadeMs = 3000;
  // Loop sounds: six loops; one-shot points use ids 1025 and 1027.
  static constexpr int kLoopCount = 6;
  static constexpr DWORD kOneShotBit = 0x8000;

  CMainScene();
  ~CMainScene() override;

  // --- the scene framework ---
  BOOL Create(CDX3DDevice* device, CGameMainFrame* frame, int parameter) override;
  BOOL Destroy() override;
  void Start(int parameter) override;
  void Stop() override;
  BOOL Update(float dt) override;
  BOOL Render(CDX3DDevice* device) override;
  BOOL Render3D(CDX3DDevice* device) override;
  BOOL RenderUI(CDX3DDevice* device) override;
  void OnSize(int width, int height) override;
  void UpdateCursor() override;

  BOOL OnKeyDown(UINT key, UINT repeat, UINT flags) override;
  BOOL OnKeyUp(UINT key, UINT repeat, UINT flags) override;
  BOOL OnRButtonDown(UINT flags, int x, int y) override;
  BOOL OnRButtonUp(UINT flags, int x, int y) override;
  BOOL OnMouseMove(UINT flags, int x, int y) override;
  BOOL OnMouseWheel(UINT flags, short delta, int x, int y) override;
  void OnActivateApp(BOOL active) override;
  void OnCancelMode() override;

  // --- the operations the land and sea scenes override ---
  virtual BOOL IsSeaScene() { return 0; }
  // Creates and binds the character's ship or body model.
  virtual BOOL CreateCharacterModel(CQSCharacter* /*character*/) { return 0; }
  virtual BOOL ReleaseCharacterModel(int /*characterId*/) { return 0; }
  virtual void ReleaseStateEffects() {}
  // Lights, terrain, ocean, sky and particles.
  virtual BOOL CreateSceneObjects() { return 1; }
  // Effects, sound loops and the score display; the scenes call it from
  // their own.
  virtual void UpdateSceneObjects(float dt);
  virtual void ScaleSceneLight(CDX3DDevice* /*device*/, void* /*unused*/, float /*factor*/) {}
  // The first hit of the segment from `from` to `to` with the scene's
  // ground; 0 when none (or the scene has no ground).
  virtual BOOL IntersectRay(const D3DXVECTOR4& /*from*/, const D3DXVECTOR4& /*to*/, SSceneRayHit* /*hit*/) { return 0; }
  virtual float GetGroundHeight(float /*x*/, float /*z*/) { return 0.0f; }
  virtual BOOL IsInsideField(float /*x*/, float /*z*/) { return 1; }
  // The point of the plane y = 0 under a client point; 0 without a camera
  // or when the ray misses it.
  virtual BOOL PickGroundPlane(POINT point, D3DXVECTOR4* out);
  // The world points on the near and far planes under a client point.
  virtual BOOL GetScreenRay(POINT point, D3DXVECTOR4* nearOut, D3DXVECTOR4* farOut);
  virtual CGroundObjectManager* GetLandTerrain() { return nullptr; }
  virtual void QueryLandTerrain(float /*x*/, float /*z*/, SGroundInfo* /*out*/) {}
  virtual CQSCharacterModel* GetPlayerCharacterModel() { return nullptr; }
  virtual CQSShipModel* GetPlayerShipModel() { return nullptr; }
  BOOL ApplyDetailSettings(CDX3DDevice*) override { return 1; }
  BOOL ApplyOceanSettings(CDX3DDevice*) override { return 1; }
  virtual COcean* GetOcean() { return nullptr; }
  virtual void ClampToField(D3DXVECTOR4* /*position*/) {}
  // The water surface height at a world position: the flat water lies at 0.
  virtual float GetSeaHeight(const D3DXVECTOR4& /*position*/) { return 0.0f; }
  // The camera resets, the sound loops start, the field's life sounds are
  // built.
  virtual void OnStartPlay();

  // --- the ocean environment ---
  // Clears the surface-effect target and draws the foam effects.
  void RenderSurfaceEffects(CDX3DDevice* device) override;
  CCamera* GetCamera() override;

  // --- IMainScene ---
  void RequestReturnToStart() override { m_refresh |= kRefreshReturnStart; }
  UINT GetDragFlags() const override { return m_dragFlags; }
  void ClearDragFlags() override { m_dragFlags &= ~(kDragButtonDown | kDragging); }
  CSceneCamera* GetSceneCamera() override { return m_camera; }
  void ApplyAspectCorrection() override;

  void RequestObjectRefresh() { m_refresh |= kRefreshObjects; }
  void RequestStateRefresh() { m_refresh |= kRefreshState; }
  void RequestFieldRefresh() { m_refresh |= kRefreshField; }
  UINT GetRefreshFlags() const { return m_refresh; }
  // What the game state reaches of this scene; installed from Start to Stop.
  IGameMainScene* GetGameSceneInterface() { return &m_gameScene; }

  // Field-file loaders (the land scene's scene-object blocks); `file` holds
  // the whole file. FALSE when the block does not fit the file or holds a
  // loop index outside 0..5 (the loops read so far stay).
  BOOL LoadLoopSounds(const SSceneObjectBlock& block, const BYTE* file, size_t size);
  // Effect codes outside 0..20 are skipped. FALSE when the block does not
  // fit the file.
  BOOL LoadPlacedEffects(const SSceneObjectBlock& block, const BYTE* file, size_t size);

  // --- the score display ---
  // What a group shows for `value` (negative: the dash only) with digits
  // from image `base`: three places ("%03d" of at most 999) or four ("%04d"
  // of at most 9999).
  static SHudGroupView ComputeHudGroup(int value, bool fourDigits, DWORD base);
  // The group's sprites: four digit places, then the dash.
  CSprite* GetHudSprite(int group, int place) const;
  CSprite* GetLabelSprite(int index) const { return index >= 0 && index < 3 ? m_labels[index] : nullptr; }
  void RefreshHud();

  // --- the loading indicator ---
  // The glow colour at phase p (degrees).
  static D3DCOLOR IndicatorColor(int phase);
  // The phase after `elapsedMs`: decreased, kept within 0..179.
  static int AdvanceIndicatorPhase(int phase, long long elapsedMs);
  int GetIndicatorPhase() const { return m_indicatorPhase; }
  CImageFont* GetIndicatorText() const { return m_indicatorText; }

  // The cursor the scene selects in `state`: 0 while the tour runs or waits
  // for its field, else 1.
  static int CursorForState(int state) { return state == kRunning || state == kWaitField ? 0 : 1; }

  // The spawn list of a part: the player's id, then 0x01000000 + 100 + i
  // for i = 1 to npcCount.
  static std::vector<int> BuildSpawnIds(int playerId, int npcCount);

  DWORD GetRequestPeriod() const { return m_requestPeriod; }
  DWORD GetLastRequestTime() const { return m_lastRequestTime; }
  CMainRenderer* GetRenderer() const { return m_renderer; }
  CEffectManager& GetEffectManager() { return m_effManager; }
  CEffectManager& GetFoamEffectManager() { return m_effFoamManager; }
  CSceneSoundList& GetSoundList() { return m_soundList; }
  // The field's seagull flock: made at the start of play, released at the
  // scene's stop.
  CQSSeagull& GetSeagulls() { return *m_seagulls; }
  const CQSLifeSoundList& GetLifeSounds() const { return *m_lifeSounds; }
  // The field music, asserted every frame while the scene waits for its
  // field and while the tour runs: once the player character's land outline
  // or sea status is ready, storms (weather kinds 4 and 5) stop the music
  // with a 3 s fade and any other weather plays track 2 looped, through the
  // sound service (nothing without one).
  void PlayFieldBgm();
  const SWarningMessage& GetQueuedWarning() const { return m_queuedWarning; }
  // Null until the first queued warning.
  CErrorSceneWindow* GetWarningWindow() const { return m_warningWindow.get(); }

  // The scene as the game state sees it: forwards to the scene's own slots
  // (whose names and argument types differ from the game state's).
  class CGameSceneLink final : public IGameMainScene {
   public:
    explicit CGameSceneLink(CMainScene* scene) : m_scene(scene) {}
    BOOL CreateCharacterModel(CQSCharacter* character) override { return m_scene->CreateCharacterModel(character); }
    BOOL ReleaseCharacterModel(int id) override { return m_scene->ReleaseCharacterModel(id); }
    float GetGroundHeight(float x, float z) override { return m_scene->GetGroundHeight(x, z); }
    CGroundObjectManager* GetLandTerrain() override { return m_scene->GetLandTerrain(); }
    void QueryLandTerrain(float x, float z, SGroundInfo* info) override { m_scene->QueryLandTerrain(x, z, info); }
    void ClampToField(D3DXVECTOR4* position) override { m_scene->ClampToField(position); }
    void RequestObjectRefresh() override { m_scene->RequestObjectRefresh(); }
    void RequestStateRefresh() override { m_scene->RequestStateRefresh(); }
    void RequestFieldRefresh() override { m_scene->RequestFieldRefresh(); }
    CSceneCamera* GetCamera() override { return m_scene->m_camera; }
    CEffectManager* GetEffectManager() override { return m_scene->m_effectsReady ? &m_scene->m_effManager : nullptr; }
    CEffectManager* GetFoamEffectManager() override {
      return m_scene->m_effectsReady ? &m_scene->m_effFoamManager : nullptr;
    }
    BOOL IsBeachWaveEnabled() override { return m_scene->IsBeachWaveEnabled(); }
    float GetSeaHeight(const D3DXVECTOR4& position) override { return m_scene->GetSeaHeight(position); }
    // The scene's light takes the shade as its factor; where the model stands
    // does not change it.
    void ApplyCharacterLight(CDX3DDevice* device, const D3DXVECTOR4&, float shade) override {
      m_scene->ScaleSceneLight(device, nullptr, shade);
    }

   private:
    CMainScene* m_scene;
  };

 protected:
  // Installs or (when it is this scene's) removes the game state's scene.
  void InstallGameScene();
  void UninstallGameScene();

  // Steps of the frame, in the order Update runs them. The land and sea
  // scenes and the tests hook into them.
  virtual void ServeWarningWindow();
  // Opens the scene's warning window with the queued warning `id`; FALSE
  // when it cannot open.
  virtual BOOL OpenQueuedWarningWindow(const SWarningMessage& warning, int id);
  void CloseQueuedWarningWindow();
  virtual void UpdateListener();
  virtual void UpdateTourControllers(float dt);
  // The request stepping: when the period passed since the last step.
  void StepCharacterRequestsIfDue(float dt);
  virtual void DrawLoadingIndicator(int elapsedMs);
  // TRUE while the tour's resources still load.
  virtual BOOL IsPreloading();
  // Whether some of the tour's preloaded resources failed to load.
  virtual BOOL HasPreloadFailures();
  // Whether a data file the tour reads as it goes (a resource pack) failed
  // since the scene started.
  virtual BOOL HasDataFileFailures();
  // The warning of a scene that could not be made (its text also goes to
  // standard error through the warning service).
  void ShowCreateFailedWarning();

  // Calls into the game core: the field's characters, their requests and
  // updates, the player's controller and the game parameters go to the game
  // core directly; entering a field, the field's scene and removing the
  // characters go through the frame's game service.
  virtual void AnnounceFieldCharacters(const std::vector<int>& ids);
  virtual void UpdateCharacterRequests(float dt, int limit);
  virtual void UpdateCharacters(float dt);
  virtual void UpdatePlayerController(float dt);
  virtual void DeletePlayerController();
  virtual BOOL IsPlayerInputEnabled();
  virtual void ForwardControllerInput(UINT flags, int x, int y);
  virtual void ForwardControllerCommand(BOOL active);
  virtual DWORD GetParameterFlags();
  virtual void SetParameterFlag(DWORD flag, BOOL on);
  virtual BOOL EnterField();
  virtual int GetFieldSceneId();
  virtual void RemoveAllCharacters();

  // The tour's input goes to the camera only while the tour hands control
  // to the user.
  BOOL HasTourInput() const;
  void CommonBlock(float dt);
  void LayoutHud();
  void ShowHudGroup(int group, int value, DWORD base);
  void DashHudGroup(int group);
  void DestroyIndicator();
  int ClientWidth() const { return m_screenRect.right - m_screenRect.left; }
  int ClientHeight() const { return m_screenRect.bottom - m_screenRect.top; }

  // Owned by the scene; the land and sea scenes create them in Create.
  CSceneCamera* m_camera = nullptr;
  CMainRenderer* m_renderer = nullptr;
  CEffectManager m_effManager;
  CEffectManager m_effFoamManager;
  BOOL m_effectsReady = 0;
  CSceneSoundList m_soundList;
  std::unique_ptr<CQSSeagull> m_seagulls;
  // The field's ambient life sounds, from the start of play to Stop.
  std::unique_ptr<CQSLifeSoundList> m_lifeSounds;
  CGameSceneLink m_gameScene{this};

  // Score display (in the scene link): the panel, "Total", the badge; the
  // groups' four digit places and dash.
  CSprite* m_labels[3] = {nullptr, nullptr, nullptr};
  CSprite* m_digits[kHudGroups][5] = {};
  int m_shownPreviousTotal = -1;
  int m_shownCurrentTotal = -1;

  SWarningMessage m_queuedWarning;
  BOOL m_queuedWindowOpen = 0;
  // The scene's own warning window, for the queued warnings.
  std::unique_ptr<CErrorSceneWindow> m_warningWindow;

  DWORD m_lastRequestTime = 0;
  DWORD m_requestPeriod = 0;
  UINT m_dragFlags = 0;
  POINT m_lastMouse{0, 0};
  UINT m_refresh = 0;

  int m_indicatorPhase = 0;
  // The count of failed data files when the scene started.
  int m_dataFileFailuresAtStart = 0;
  std::u16string m_loadingText;
  BOOL m_loadingTextFetched = 0;
  CImageFont* m_indicatorText = nullptr;
};
