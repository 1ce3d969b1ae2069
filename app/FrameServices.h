// The services that the frame and the scenes call in subsystems that sit
// beside or above the application framework: the screen fade, the UI's
// warning messages and start window, the game core and the benchmark tour.
// Each is an interface that its subsystem implements and the program installs
// here at start-up; the frame and the scenes skip a call whose service is not
// installed (tests install only what they need).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/TourWorld.h"
#include "core/ResourceCreator.h"
#include "platform/win32/Win32.h"

class CQSDrawLink;
class CDX3DDevice;

// The fade to black and back over the whole screen.
class IScreenFadeService {
 public:
  virtual ~IScreenFadeService() = default;
  virtual void Update(float dt) = 0;
  virtual void Render() = 0;
  virtual void StartFadeIn() = 0;
  virtual void StartFadeOut() = 0;
  virtual BOOL IsFadingIn() const = 0;
  virtual BOOL IsFadedIn() const = 0;
  virtual BOOL IsFadedOut() const = 0;
  virtual void SetFadedIn() = 0;
  virtual void SetFadedOut() = 0;
};

// A warning for the player: id 0 means none. Texts are wide, as the message
// table formats them; owner is 0 for the current warning and identifies the
// poster of a queued one.
struct SWarningMessage {
  int id = 0;
  std::u16string text;
  std::u16string caption;
  std::uintptr_t owner = 0;
};

// The UI's warning messages and the scene's warning window.
class IWarningService {
 public:
  virtual ~IWarningService() = default;
  // Sets the current warning with `text`; ignored while one is set.
  virtual void ShowWarning(const std::u16string& text) = 0;
  // Hands over the next queued warning; FALSE when none waits.
  virtual BOOL TakeNextWarning(SWarningMessage& warning) = 0;
  virtual void ClearWarnings() = 0;
  // Opens the warning window with the warning's text; `onClosed` runs when
  // the player closes it. FALSE when the window cannot open.
  virtual BOOL OpenWarningWindow(const SWarningMessage& warning, std::function<void()> onClosed) = 0;
  virtual void CloseWarningWindow() = 0;
};

// The start scene's window with its three buttons.
class IStartWindowService {
 public:
  virtual ~IStartWindowService() = default;
  // Result values: the pressed button 0, 1 or 2, or kNone.
  static constexpr int kNone = 3;
  virtual BOOL Create(const RECT& rect) = 0;
  virtual void Show() = 0;
  virtual void Close() = 0;
  virtual BOOL IsOpen() const = 0;
  virtual int GetResult() const = 0;
  // The options dialog: mode 1 restricted (the graphics settings stay as
  // they are), 0 the full dialog. Decisions: 0 none yet, 1 start (its OK),
  // 2 closed (cancelled).
  virtual BOOL OpenOptions(int mode) = 0;
  virtual BOOL IsOptionsOpen() const = 0;
  virtual int GetOptionsDecision() const = 0;
  virtual void CloseOptions() = 0;
};

// The in-game window toolkit as the frame drives it. Every mouse and key
// message of the main window is offered here before the scene sees it (points
// in client coordinates, key flags the high word of the key data); TRUE means
// a toolkit window consumed it and the scene is skipped.
class IUiService {
 public:
  virtual ~IUiService() = default;
  // At device creation: forgets every window role; hover follows the cursor
  // in `mainWindow`'s client area.
  virtual void ResetState(HWND mainWindow) = 0;
  virtual void SetScreenSize(int width, int height) = 0;
  // After a size change: pulls windows back onto the screen.
  virtual void KeepWindowsOnScreen() = 0;
  // Once a frame, after the scene's update: commands, hover, window ticks.
  virtual void OnFrame() = 0;
  // In the render pass, after the scene.
  virtual void DrawWindows() = 0;
  virtual void DestroyAllWindows() = 0;
  virtual void OnActivateApp(BOOL active) = 0;
  // TRUE while a toolkit window is active (the frame then selects cursor 0).
  virtual BOOL HasActiveWindow() const = 0;
  virtual BOOL OnLButtonDown(UINT keys, POINT point) = 0;
  virtual BOOL OnLButtonUp(UINT keys, POINT point) = 0;
  virtual BOOL OnLButtonDblClk(UINT keys, POINT point) = 0;
  virtual BOOL OnRButtonDown(UINT keys, POINT point) = 0;
  virtual BOOL OnRButtonUp(UINT keys, POINT point) = 0;
  virtual BOOL OnRButtonDblClk(UINT keys, POINT point) = 0;
  virtual BOOL OnMouseMove(UINT keys, POINT point) = 0;
  virtual BOOL OnMouseWheel(UINT keys, short delta, POINT point) = 0;
  virtual BOOL OnKeyDown(UINT code, UINT repeatCount, UINT keyFlags) = 0;
  virtual BOOL OnKeyUp(UINT code, UINT repeatCount, UINT keyFlags) = 0;
  virtual BOOL OnChar(UINT code, UINT repeatCount, UINT keyFlags) = 0;
  // Text, at device creation after the key table: the UI's font (the image
  // font, or a GDI font when its file cannot be read); FALSE ends the start
  // with code 0x20000002.
  virtual BOOL LoadImageFont() = 0;
  // Then the glyph cache on the program's render device; FALSE ends the
  // start with code 0x20000003.
  virtual BOOL CreateGlyphCache() = 0;
  // Once a frame before the render pass: newly cached glyphs are drawn into
  // the cache's textures.
  virtual void FlushGlyphs() = 0;
  // At exit, after the graphics: the glyph cache, then the font.
  virtual void DestroyText() = 0;
  // Still images. At device creation, after the window manager: the UI's
  // two still caches, their formats following the 2D texture setting; at
  // exit all three caches.
  virtual void InitStillCaches(int textureSetting) = 0;
  virtual void DestroyStillCaches() = 0;
  // The start scenes' cache of background pictures: created (counted) when
  // a start scene starts, released when it is destroyed. FALSE when it
  // cannot be read.
  virtual BOOL InitSceneCache() = 0;
  virtual void DestroySceneCache() = 0;
  // A still (group key, image key) of still cache `slot` stretched into
  // `rect` at `layer` of `link`; the link owns it. FALSE when no sprite was
  // added.
  virtual BOOL AddStillSprite(CQSDrawLink* link, int slot, DWORD groupKey, DWORD imageKey, const RECT& rect, int layer,
                              D3DCOLOR colour) = 0;
  // The overlay link over the windows (tooltips): created at device start,
  // emptied after every frame's present, drawn after the windows, destroyed
  // at exit.
  virtual void ResetOverlayLink() = 0;
  virtual void DrawOverlayLink() = 0;
  virtual void DestroyOverlayLink() = 0;
  // The scene accessories (speech balloons): at device creation they join
  // the device's list with no scene bound; once a frame, before the restore
  // manager's refresh, they build their vertices; at exit they are cleared.
  virtual void InitAccessories(CDX3DDevice* device) { (void)device; }
  virtual void PrepareAccessories(CDX3DDevice* device) { (void)device; }
  virtual void ClearAccessories() {}
  // The detail panel (a window's information panel): none open after the
  // device start, drawn after the windows and the overlay, closed at exit.
  virtual void ResetDetailInfo() {}
  virtual void DrawDetailInfo() {}
  virtual void CloseAllDetailInfo() {}
  // A yes/no question with the message `textId` on the root window,
  // replacing an open one; `onAnswer` hears 1 for yes, 0 for no, after the
  // window has closed. FALSE when no window opened.
  virtual BOOL OpenQuestion(DWORD textId, std::function<void(int answer)> onAnswer) {
    (void)textId, (void)onAnswer;
    return FALSE;
  }
  virtual void CloseQuestion() {}
};

// The game core and the benchmark tour as the scenes use them.
class IGameService {
 public:
  virtual ~IGameService() = default;
  virtual void RemoveAllCharacters() = 0;
  // The player of the tour part gets id 1, an empty name and a field
  // notification for the current part's field.
  virtual void PreparePlayerForCurrentPart() = 0;
  // Enters the field of the last notification; TRUE once done.
  virtual BOOL EnterField() = 0;
  virtual BOOL IsCurrentFieldOpenSea() const = 0;
  // The ship data table at the 3D start, right after the character parts;
  // FALSE ends the start with code 0x10000006.
  virtual BOOL InitShipData() = 0;
  // The game data at the 3D start (data tables, message texts, map data,
  // item table); FALSE ends the start with code 0x10000007.
  virtual BOOL InitData() = 0;
  // At exit: the game state and its tables are released.
  virtual void ReleaseData() = 0;
};

// The benchmark tour: its session (parts, start places, character records,
// weather schedule, score, preloads) and its controllers, as the frame, the
// start scene and the game core reach them.
class ITourService {
 public:
  virtual ~ITourService() = default;
  // Every start scene: the session and the controllers start over.
  virtual void ResetTour() = 0;
  // Requests the preload list's resources (once they have loaded, nothing).
  virtual void SubmitPreloadList() = 0;
  virtual BOOL IsPreloaderBusy() const = 0;
  // How many of the submitted preloads failed to load (0 while none did).
  virtual DWORD GetPreloadFailures() const { return 0; }
  // Reads the preload list (device start); TRUE when read completely.
  virtual BOOL LoadPreloadList() = 0;
  // Cancels pending preloads and drops the held resources (exit).
  virtual void ReleasePreloaded() = 0;

  // The session as the character-appearance handlers read it.
  virtual int GetCurrentPart() const = 0;
  // The field of the current part; -1 when the tour names none.
  virtual int GetCurrentFieldId() const { return -1; }
  virtual D3DXVECTOR4 GetStartPosition() const = 0;
  virtual int GetStartDirection() const = 0;
  virtual int GetNpcCount() const = 0;
  // The next record of the current part (the cursor advances); null when the
  // part's list is used up.
  virtual const SNpcPlacement* NextNpcPlacement() = 0;
  virtual const SCharaLookRecord* NextNpcLook() = 0;
  virtual const SShipLookRecord* NextNpcShip() = 0;
  virtual const SCharaLookRecord* GetPlayerLook() const = 0;
  virtual const SShipLookRecord* GetPlayerShip() const = 0;
  // The own character's z on every update: steps the weather schedule.
  virtual void StepWeatherSchedule(float z) = 0;
  virtual void NoteSceneLoad() = 0;

  // The controllers: a character entering the field gets its scripted
  // controller while the tour's limit allows.
  virtual void AddController(int characterId) = 0;
  // The camera's reference for the land and sea cameras: in, the own
  // character's id and position; out, the character to track and its point.
  // 0: track the character; 1: the point is absolute.
  virtual int GetCameraReference(int* ioCharacterId, D3DXVECTOR4* ioPos) = 0;
  virtual int GetUserControl() const = 0;
  virtual int GetFollowCamera() const = 0;
};

struct SFrameServices {
  IScreenFadeService* fade = nullptr;
  IWarningService* warnings = nullptr;
  IStartWindowService* startWindow = nullptr;
  IGameService* game = nullptr;
  IUiService* ui = nullptr;
  ITourService* tour = nullptr;
  // Resource creators of subsystems above the framework, by resource type
  // (core/ResourceManager.h); registered with the framework's own creators.
  IResourceCreator* resourceCreators[8] = {};
};

// The process-wide set; null entries are services not installed.
SFrameServices& GetFrameServices();
