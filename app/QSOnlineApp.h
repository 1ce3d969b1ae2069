// CQSOnlineApp: the benchmark's application object. Its start checks for the
// data-repair tool, starts COM, hands the start time to the decoder library,
// installs the taskbar hook, creates the main frame and posts the 3D start to
// it; the frame then has it load the game data and create the device. Each
// idle pass runs one frame. ExitInstance releases everything in a fixed order.
#pragma once

#include <vector>

#include "app/MMORPGBaseApp.h"
#include "app/ScreenFadeService.h"
#include "core/CharacterPartTable.h"
#include "core/GameFileManager.h"
#include "render/DeviceRequirement.h"
#include "render/ModelDataCreator.h"
#include "render/MotionDataCreator.h"
#include "render/QSGraphicManager.h"
#include "render/QSTextureCreator.h"
#include "render/RestoreManager.h"

// The 3D start posted to the main frame (WM_APP+0x101).
inline constexpr UINT WM_START_3D = WM_APP + 0x101;

class CQSOnlineApp : public CMMORPGBaseApp {
  DECLARE_DYNAMIC(CQSOnlineApp)
 public:
  // Start-up failure codes of the benchmark start.
  enum : DWORD {
    kErrorNoFrame = 4,
    kErrorCom = 11,
    kErrorOle = 13,
    kErrorNoCursor = 15,
    kErrorPackIndex = 0x10000001,  // + 0, 1, 2 for the three indexes
    kErrorCharacterParts = 0x10000005,
    kErrorShipData = 0x10000006,
    kErrorGameData = 0x10000007,
    kErrorKeyTable = 0x20000001,
    kErrorImageFont = 0x20000002,
    kErrorGlyphCache = 0x20000003,
    kErrorGraphicManager = 0x20000005,
    kErrorCursors = 0x20000006,
  };

  CQSOnlineApp();
  ~CQSOnlineApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;
  int DoIdleWork(LONG count) override;
  // One frame; 0 while the frame clock is stopped.
  virtual BOOL RunFrame();

  BOOL LoadAppTitle(CString& title) override { return CMMORPGBaseApp::LoadAppTitle(title); }
  CRuntimeClass* GetSceneClass(int id) override;
  // The tour scenes live above the framework: the program registers the
  // land scene (id 2) and the sea scene (id 3) here. FALSE for other ids;
  // null unregisters.
  static BOOL RegisterTourSceneClass(int id, CRuntimeClass* sceneClass);
  // The ids of the tour scenes (land 2, sea 3), whatever is registered.
  static bool IsTourSceneId(int id) { return id == 2 || id == 3; }
  int GetFirstSceneId() override { return 1; }
  void OnActivateApp(BOOL active) override;
  BOOL CreateDevice(HWND window, CDX3DDeviceRequirement* requirement, DWORD* code) override;
  int GetResourceTableCount() override { return kResourceTypeCount; }
  BOOL RegisterResourceTables() override;
  int GetResourceType(int kind) override { return kind >= 0 && kind <= 4 ? kind : -1; }
  IFileManager* GetFileManager() override { return &m_fileManager; }
  void LoadProfileSettings() override;
  void SaveProfileSettings() override;
  int GetDefaultCodePage() override { return 932; }
  BOOL IsSupportedCodePage(int codePage) override {
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
  }
  LPCSTR GetMutexName() override { return "Maravend Online Game Mutex"; }
  LPCSTR GetMainWindowClassName() override { return "Maravend Online Game MainFrame"; }
  UINT GetWindowClassStyle() override { return CS_DBLCLKS; }
  HCURSOR GetWindowClassCursor() override { return nullptr; }
  HICON GetWindowClassIcon() override;
  LPCSTR GetResourceLibraryName() override { return "QSBenchmark.dll"; }
  LPCSTR GetLocalizeFileName() override;
  DWORD GetLocalizeKey() override;
  BOOL GetLocalizeResource(int& id, int& type) override {
    id = 129;
    type = 10;
    return 1;
  }
  void ReportStartupError(DWORD code) override;

  // The framework's OLE start.
  virtual BOOL StartOle() { return AfxOleInit(); }

  // Loads the game data; the failing step's code goes to `code`.
  virtual BOOL InitData(DWORD* code);

  // The taskbar hook of the hook library.
  BOOL InstallTaskbarHook();
  void RemoveTaskbarHook();
  HHOOK GetTaskbarHook() const { return m_hookHandle; }

  // 3 (sea scene) when the current field is open sea, else 2 (land scene).
  int GetFieldSceneId();

  // Display modes: the "select_device" choice among the offered modes.
  BOOL ApplySelectedDisplayMode(BOOL allowFallback);
  void ApplyDisplayMode(CApp3DDeviceInfo entry);
  int RefreshDeviceInfoList();
  std::vector<CApp3DDeviceInfo>& GetDeviceInfoList() { return m_deviceInfoList; }

  HCURSOR GetArrowCursor() const { return m_cursor; }
  CGameFileManager& GetGameFileManager() { return m_fileManager; }
  CCharacterPartTable& GetCharacterParts() { return m_characterParts; }
  // The creator of the scenes' textures (resource type 1).
  CQSTextureCreator& GetTextureCreator() { return m_textureCreator; }

  // The profile sections the options pages write: "window" (the display
  // choice), "sound" and "render_d"; FALSE when the profile could not be
  // written.
  BOOL SaveWindowSettings();
  BOOL SaveSoundSettings();
  BOOL SaveDetailSettings();

  CRestoreManager& GetRestoreManager() { return m_restoreManager; }
  CQSGraphicManager& GetGraphicManager() { return m_graphicManager; }

  // The profile as the render layer reads and writes "select_device".
  std::string ReadProfileValue(const char* section, const char* key);
  BOOL WriteProfileValue(const char* section, const char* key, const std::string& value);

 protected:
  // Steps of the frame that touch the device; tests replace them.
  virtual BOOL BeginDeviceFrame() { return m_device.BeginFrame(); }
  virtual void PresentDeviceFrame();

 private:
  BOOL LoadHookLibrary();
  // Writes the display choice to the profile; FALSE when a value could not
  // be written.
  BOOL WriteWindowChoice();

  std::vector<CApp3DDeviceInfo> m_deviceInfoList;
  CGameFileManager m_fileManager;
  CCharacterPartTable m_characterParts;
  CQSTextureCreator m_textureCreator;
  CQSTextureCreator m_partTextureCreator;
  CModelDataCreator m_modelCreator;
  CMotionDataCreator m_motionCreator;
  CRestoreManager m_restoreManager;
  CQSGraphicManager m_graphicManager;
  std::vector<CApp3DDeviceInfo> m_deviceInfoList2;
  HHOOK m_hookHandle = nullptr;
  HCURSOR m_cursor = nullptr;
  HRESULT m_comResult = S_FALSE;
  CScreenFadeService m_fadeService{&m_device};
  HMODULE m_hookLibrary = nullptr;
  HHOOK (*m_hookInstall)() = nullptr;
  void (*m_hookRemove)(HHOOK) = nullptr;
};

CQSOnlineApp* GetOnlineApp();
// The application's device requirement, and the one the display-mode list is
// built from (process-wide, built on first use).
CAppDX3DDeviceRequirement& GetDeviceRequirement();
CAppDX3DDeviceRequirement& GetDisplayModeRequirement();
