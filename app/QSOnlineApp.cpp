#include "app/QSOnlineApp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iterator>

#include "app/CharaSelectSceneOffline.h"
#include "app/EndLogoScene.h"
#include "app/FrameServices.h"
#include "app/KeyStates.h"
#include "app/MainFrame.h"
#include "app/QSCmdLineInfo.h"
#include "app/RenderSettings.h"
#include "app/SoundService.h"
#include "app/SoundSettings.h"
#include "app/StartSelectScene.h"
#include "app/StartupUtility.h"
#include "app/WindowPlacement.h"
#include "core/DataFileReport.h"
#include "core/DataFiles.h"
#include "core/FormatMessageMap.h"
#include "core/LocalizeKey.h"
#include "core/PackedFileDataManager.h"
#include "core/Utility.h"
#include "outside/decoder/Decoder.h"
#include "platform/win32/Sdl.h"
#include "platform/win32/StartupChecks.h"
#include "render/DxCursorManager.h"
#include "render/RenderDevice.h"
#include "render/ScreenFade.h"

IMPLEMENT_DYNAMIC(CQSOnlineApp, CMMORPGBaseApp)

namespace {

// The section and key of the display choice.
constexpr const char* kWindowSection = "window";
// The largest window side a stored display choice may ask for.
constexpr int kMaxStoredWindowSide = 16384;

}  // namespace

CQSOnlineApp* GetOnlineApp() {
  CWinApp* app = AfxGetApp();
  return app && app->IsKindOf(RUNTIME_CLASS(CQSOnlineApp)) ? static_cast<CQSOnlineApp*>(app) : nullptr;
}

CAppDX3DDeviceRequirement& GetDeviceRequirement() {
  static CAppDX3DDeviceRequirement requirement;
  return requirement;
}

CAppDX3DDeviceRequirement& GetDisplayModeRequirement() {
  static CAppDX3DDeviceRequirement requirement;
  return requirement;
}

CQSOnlineApp::CQSOnlineApp() {
  SetTitle("QSOnline");
}

CQSOnlineApp::~CQSOnlineApp() {
  RemoveTaskbarHook();
  if (m_hookLibrary) ::FreeLibrary(m_hookLibrary);
}

LPCSTR CQSOnlineApp::GetLocalizeFileName() {
  return qsb::kLocalizeFileName;
}

DWORD CQSOnlineApp::GetLocalizeKey() {
  return qsb::kLocalizeKey;
}

HICON CQSOnlineApp::GetWindowClassIcon() {
  return ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(128));
}

namespace {

// The registered tour scenes: land (2) and sea (3).
CRuntimeClass* g_tourScenes[2] = {nullptr, nullptr};

}  // namespace

BOOL CQSOnlineApp::RegisterTourSceneClass(int id, CRuntimeClass* sceneClass) {
  if (id != 2 && id != 3) return FALSE;
  g_tourScenes[id - 2] = sceneClass;
  return TRUE;
}

CRuntimeClass* CQSOnlineApp::GetSceneClass(int id) {
  switch (id) {
    case 1:
      return RUNTIME_CLASS(CStartSelectScene);
    case 4:
      return RUNTIME_CLASS(CEndLogoScene);
    case 5:
      return RUNTIME_CLASS(CCharaSelectSceneOffline);
    case 2:
    case 3:
      // Null until the program registers the tour scene.
      return g_tourScenes[id - 2];
    default:
      return nullptr;
  }
}

void CQSOnlineApp::ReportStartupError(DWORD code) {
  CString text;
  text.LoadString(10001);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "\n(%08x)", static_cast<unsigned>(code));
  const std::string message = std::string(static_cast<LPCSTR>(text)) + suffix;
  ShowMessage(message.c_str(), MB_ICONERROR);
}

// --- profile ------------------------------------------------------------------------------

std::string CQSOnlineApp::ReadProfileValue(const char* section, const char* key) {
  return std::string(static_cast<LPCSTR>(GetProfileString(section, key, "")));
}

BOOL CQSOnlineApp::WriteProfileValue(const char* section, const char* key, const std::string& value) {
  return WriteProfileString(section, key, value.c_str());
}

void CQSOnlineApp::LoadProfileSettings() {
  SSelectDevice choice;
  const std::string stored = ReadProfileValue(kWindowSection, "select_device");
  ParseSelectDevice(stored.c_str(), choice);
  // A stored size that no window can have counts as no stored choice.
  const bool usable = choice.width > 0 && choice.height > 0 && choice.width <= kMaxStoredWindowSide &&
                      choice.height <= kMaxStoredWindowSide;
  if (!usable) choice = SSelectDevice();
  if (stored.empty() || !usable) {
    // First run: full screen at the default size, except where that cannot
    // show (no display, or a desktop smaller than the mode): windowed then.
    const SIZE desktop = win32::GetDesktopSize();
    if (win32::IsHeadless() || desktop.cx < choice.width || desktop.cy < choice.height) choice.windowed = 1;
  }
  GetDeviceRequirement().SetDisplayMode(choice.windowed, static_cast<UINT>(choice.width),
                                        static_cast<UINT>(choice.height), static_cast<D3DFORMAT>(choice.format));
  SetMainWindowPlacement(!choice.windowed, choice.width, choice.height, choice.left, choice.top);
  GetSoundSettings().Load("sound");
}

void CQSOnlineApp::SaveProfileSettings() {
  // Only a run that came up writes its choice: a second instance, a failed
  // start or the repair-tool case keep the stored one.
  if (!m_startSucceeded) return;
  WriteWindowChoice();
}

BOOL CQSOnlineApp::WriteWindowChoice() {
  const CAppDX3DDeviceRequirement& requirement = GetDeviceRequirement();
  RECT placement;
  GetMainWindowRect(&placement);
  SSelectDevice values;
  values.left = placement.left;
  values.top = placement.top;
  values.width = static_cast<int>(requirement.m_preferredWidth);
  values.height = static_cast<int>(requirement.m_preferredHeight);
  values.format = static_cast<int>(requirement.m_preferredFormat);
  values.windowed = requirement.m_windowed;
  BOOL written = 1;
  SaveSelectDevice(
      [this, &written](const char* section, const char* key, const std::string& value) {
        if (!WriteProfileValue(section, key, value)) written = 0;
      },
      kWindowSection, values);
  return written;
}

BOOL CQSOnlineApp::SaveWindowSettings() {
  // An explicit save always writes, whether or not the start came through.
  return WriteWindowChoice();
}

BOOL CQSOnlineApp::SaveSoundSettings() {
  return GetSoundSettings().Save("sound");
}

BOOL CQSOnlineApp::SaveDetailSettings() {
  return GetRenderSettings().SaveDetailOptions("render_d");
}

// --- start ---------------------------------------------------------------------------------

BOOL CQSOnlineApp::InitInstance() {
  // Without a display nothing shows the run; only an input script can drive
  // it then. Without one the program would wait unseen for input that never
  // comes: it says so and ends.
  if (const std::string noDisplay = win32::UnrequestedHeadlessReason(); !noDisplay.empty()) {
    const char* script = std::getenv("QSB_INPUT_SCRIPT");
    if (!script || !*script) {
      PrintStartupDetail(noDisplay +
                         " and no input script (QSB_INPUT_SCRIPT): nothing could show or drive the run; ending. Run it "
                         "on a display, or set QSB_HEADLESS=1 and QSB_INPUT_SCRIPT for an unattended run.");
      return FALSE;
    }
    PrintStartupDetail(noDisplay + ": running headless on the input script " + script);
  }
  SeedRandom();
  GetDisplayModeRequirement().SetDesktopLimits();
  if (!CMMORPGBaseApp::InitInstance()) return FALSE;

  if (IsAlreadyRunning("Maravend Online File Checker Mutex", nullptr)) {
    CString text;
    text.LoadString(10002);
    ShowMessage(text, MB_ICONERROR);
    return FALSE;
  }
  m_comResult = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(m_comResult)) {
    ReportStartupError(kErrorCom);
    return FALSE;
  }
  if (!StartOle()) {
    ReportStartupError(kErrorOle);
    return FALSE;
  }
  Func0301(::timeGetTime());
  InstallTaskbarHook();

  CQSCmdLineInfo commandLine;
  ParseCommandLine(commandLine);

  const CAppDX3DDeviceRequirement& requirement = GetDeviceRequirement();
  SetMainWindowPlacement(!requirement.m_windowed, static_cast<int>(requirement.m_preferredWidth),
                         static_cast<int>(requirement.m_preferredHeight));

  auto* frame = new CMainFrame;
  m_pMainWnd = frame;
  if (!frame->LoadFrame(128, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) {
    // A frame that failed to load has deleted itself.
    m_pMainWnd = nullptr;
    ReportStartupError(kErrorNoFrame);
    return FALSE;
  }
  // The close box is greyed only when the start window offers the way out.
  if (GetFrameServices().startWindow) {
    if (HMENU menu = ::GetSystemMenu(frame->m_hWnd, FALSE)) ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  }
  frame->PostMessage(WM_START_3D, 0, 0);

  m_cursor = ::LoadCursorA(AfxGetResourceHandle(), MAKEINTRESOURCEA(160));
  // A missing cursor is reported as a start-up failure, yet the start goes
  // on: the program runs with the system's arrow.
  if (!m_cursor) ReportStartupError(kErrorNoCursor);
  return TRUE;
}

namespace {

// The detail line of a failed data start: the data folder when it is
// missing, else each data file that may be the cause, with what was found.
void ReportDataStartFailure(std::initializer_list<UINT> files, const std::string& what) {
  const std::string folder = GetProgramDirectory() + "1000";
  if (DescribeDataFile(folder) == "missing") {
    ReportDataFileFailure(folder, "the data folder is missing");
    return;
  }
  for (UINT id : files) {
    std::string path;
    if (GetDataFilePath(id, path)) ReportDataFileFailure(path, what);
  }
}

const char* PackIndexErrorText(int error) {
  switch (error) {
    case kPackIndexOutOfMemory:
      return "the pack index does not fit in memory";
    case kPackIndexCannotOpen:
      return "the pack index cannot be opened";
    case kPackIndexCutShort:
      return "the pack index is cut short";
    case kPackIndexBadCrc:
      return "a pack index record fails its check";
    case kPackIndexConflict:
      return "the pack index names a resource twice";
    default:
      return "the pack index is malformed";
  }
}

}  // namespace

BOOL CQSOnlineApp::InitData(DWORD* code) {
  int failed = 0, error = 0;
  if (!m_fileManager.LoadPackIndexes(&failed, &error)) {
    if (code) *code = kErrorPackIndex + static_cast<DWORD>(failed > 0 ? failed - 1 : 0);
    static constexpr UINT kIndexFiles[3] = {19, 20, 21};
    ReportDataStartFailure({kIndexFiles[failed > 0 && failed <= 3 ? failed - 1 : 0]}, PackIndexErrorText(error));
    return 0;
  }
  if (!m_characterParts.Load()) {
    if (code) *code = kErrorCharacterParts;
    ReportDataStartFailure({16, 17}, "the character part records or model index could not be read");
    return 0;
  }
  if (IGameService* game = GetFrameServices().game) {
    if (!game->InitShipData()) {
      if (code) *code = kErrorShipData;
      ReportDataStartFailure({18}, "the ship data table could not be read");
      return 0;
    }
    if (!game->InitData()) {
      if (code) *code = kErrorGameData;
      ReportDataStartFailure({2, 3, 4, 6, 15}, "one of the game data files could not be read");
      return 0;
    }
  }
  return 1;
}

BOOL CQSOnlineApp::RegisterResourceTables() {
  // Subsystems above the framework (cloth data, effect data, ship effect
  // positions) install theirs in the frame services.
  if (!(m_resourceManager.RegisterCreator(kResourceTexture, &m_textureCreator) &&
        m_resourceManager.RegisterCreator(kResourceModelData, &m_modelCreator) &&
        m_resourceManager.RegisterCreator(kResourceMotionData, &m_motionCreator) &&
        m_resourceManager.RegisterCreator(kResourceCharacterPartTexture, &m_partTextureCreator)))
    return 0;
  const auto& creators = GetFrameServices().resourceCreators;
  for (int type = 0; type < static_cast<int>(std::size(creators)); ++type)
    if (creators[type] && !m_resourceManager.RegisterCreator(type, creators[type])) return 0;
  return 1;
}

BOOL CQSOnlineApp::CreateDevice(HWND window, CDX3DDeviceRequirement* requirement, DWORD* code) {
  if (!requirement) requirement = &GetDeviceRequirement();
  CRenderSettings& settings = GetRenderSettings();
  settings.Load();
  // The multisample type the device is created with is the setting's.
  GetDeviceRequirement().SetMultiSampleType(static_cast<D3DMULTISAMPLE_TYPE>(settings.GetEffective().antialias));
  if (!CGameWinApp::CreateDevice(window, requirement, code)) return 0;
  m_fileManager.SetFileReader(m_fileService);
  settings.LoadAll(&m_device);
  SetRenderDevice(&m_device);
  m_device.AddDeviceMemory(&m_restoreManager);

  // The texture creators from the effective settings: the first skips the
  // top level for low textures, the second one level per quality step.
  const SRenderSettings& effective = settings.GetEffective();
  m_textureCreator.SetSkipLevels(effective.tex3DSize == 2 ? 1 : 0);
  m_partTextureCreator.SetSkipLevels(static_cast<DWORD>(effective.tex3DSize));
  for (CQSTextureCreator* creator : {&m_textureCreator, &m_partTextureCreator}) {
    creator->SetDevice(&m_device);
    creator->SetMipMap(effective.mipmap);
    creator->SetNoCompression(effective.dxt);
  }
  m_modelCreator.SetDevice(&m_device);
  SetTextureSizeSetting(static_cast<DWORD>(effective.tex3DSize));
  InitTextureFormatTable(&m_device);

  ::ShowWindow(window, SW_SHOW);
  ::UpdateWindow(window);

  if (!InitKeyTable()) {
    if (code) *code = kErrorKeyTable;
    return 0;
  }
  if (IUiService* ui = GetFrameServices().ui) {
    if (!ui->LoadImageFont()) {
      if (code) *code = kErrorImageFont;
      return 0;
    }
    if (!ui->CreateGlyphCache()) {
      if (code) *code = kErrorGlyphCache;
      return 0;
    }
  }
  m_graphicManager.SetTextureSetting(settings.GetEffective().tex2D);
  if (!m_graphicManager.CreateCommonGraphic()) {
    if (code) *code = kErrorGraphicManager;
    ReportDataStartFailure({7}, "the interface's common graphics could not be read");
    return 0;
  }
  m_device.AddDeviceMemory(&m_graphicManager);
  CDxCursorManager* cursors = CDxCursorManager::GetInstance();
  cursors->SetSoftwareCursorQuery([] { return static_cast<BOOL>(GetRenderSettings().GetEffective().softwareCursor); });
  if (!cursors->LoadCursors(&m_device)) {
    if (code) *code = kErrorCursors;
    ReportDataStartFailure({1}, "the mouse cursors could not be read");
    return 0;
  }
  m_device.AddDeviceMemory(cursors);
  cursors->SetCursor(0);
  CScreenFade::GetInstance()->Create(&m_device);
  GetFrameServices().fade = &m_fadeService;
  m_device.SetDefaultRenderStates();
  m_device.ApplyAll();
  if (IUiService* ui = GetFrameServices().ui) {
    ui->ResetState(window);
    RECT client{};
    ::GetClientRect(window, &client);
    ui->SetScreenSize(client.right - client.left, client.bottom - client.top);
    ui->InitStillCaches(settings.GetEffective().tex2D);
    ui->ResetOverlayLink();
    ui->InitAccessories(&m_device);
    ui->ResetDetailInfo();
  }
  // The wave banks every place uses (the answer is not needed: a bank that
  // cannot load stays silent).
  if (ISoundService* sound = GetSoundService()) sound->LoadSystemBanks();

  if (HMODULE d3d9 = ::LoadLibraryA("d3d9.dll")) {
    if (auto disable = reinterpret_cast<void (*)()>(::GetProcAddress(d3d9, "DisableD3DSpy"))) disable();
    ::FreeLibrary(d3d9);
  }
  ApplySelectedDisplayMode(1);
  // The tour's preload list is read last; the start goes on without it.
  if (ITourService* tour = GetFrameServices().tour) tour->LoadPreloadList();
  return 1;
}

// --- frame ---------------------------------------------------------------------------------

int CQSOnlineApp::DoIdleWork(LONG) {
  if (m_fileService) m_fileService->Update();
  RunFrame();
  if (ITourService* tour = GetFrameServices().tour; tour && tour->IsPreloaderBusy()) ::Sleep(1);
  return 0;
}

BOOL CQSOnlineApp::RunFrame() {
  if (m_tickInterval == 0) return 0;
  const DWORD now = ::timeGetTime();
  const DWORD elapsed = TickDifference(m_lastFrameTime, now);
  const float dt = static_cast<float>(elapsed) * 0.001f;
  if (!IsTextureFormatTableReady()) UpdateTextureFormatTable(&m_device);
  if (ISoundService* sound = GetSoundService()) sound->UpdateDevice();
  m_lastFrameTime = now;
  PollKeyStates();
  UpdateFrame(dt);
  if (IScreenFadeService* fade = GetFrameServices().fade) fade->Update(dt);
  if (BeginDeviceFrame()) {
    HWND main = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
    if (main && !m_device.IsMinimized() && ::GetForegroundWindow() == main) {
      POINT cursor;
      if (::GetCursorPos(&cursor)) CDxCursorManager::GetInstance()->SetPosition(&m_device, cursor);
    }
    if (IUiService* ui = GetFrameServices().ui) ui->PrepareAccessories(&m_device);
    m_restoreManager.RefreshAll();
    if (IUiService* ui = GetFrameServices().ui) ui->FlushGlyphs();
    RenderFrame();
    PresentDeviceFrame();
    // The overlay holds what was asked for this frame only.
    if (IUiService* ui = GetFrameServices().ui) ui->ResetOverlayLink();
  }
  return 1;
}

void CQSOnlineApp::PresentDeviceFrame() {
  m_device.Present();
  m_device.ResetViewport();
}

// --- activation and the taskbar hook -------------------------------------------------------

void CQSOnlineApp::OnActivateApp(BOOL active) {
  CMMORPGBaseApp::OnActivateApp(active);
  if (active)
    InstallTaskbarHook();
  else
    RemoveTaskbarHook();
}

BOOL CQSOnlineApp::LoadHookLibrary() {
  if (m_hookLibrary) return m_hookInstall != nullptr && m_hookRemove != nullptr;
  m_hookLibrary = ::LoadLibraryA("VELKhokm.dll");
  if (!m_hookLibrary) return 0;
  m_hookInstall = reinterpret_cast<HHOOK (*)()>(::GetProcAddress(m_hookLibrary, "_HookFunc0101"));
  m_hookRemove = reinterpret_cast<void (*)(HHOOK)>(::GetProcAddress(m_hookLibrary, "_HookFunc0102"));
  return m_hookInstall != nullptr && m_hookRemove != nullptr;
}

BOOL CQSOnlineApp::InstallTaskbarHook() {
  if (!LoadHookLibrary()) return 0;
  if (m_hookHandle) m_hookRemove(m_hookHandle);
  m_hookHandle = m_hookInstall();
  return m_hookHandle != nullptr;
}

void CQSOnlineApp::RemoveTaskbarHook() {
  if (m_hookRemove) m_hookRemove(m_hookHandle);
  m_hookHandle = nullptr;
}

int CQSOnlineApp::GetFieldSceneId() {
  IGameService* game = GetFrameServices().game;
  return game && game->IsCurrentFieldOpenSea() ? 3 : 2;
}

// --- display modes -------------------------------------------------------------------------

int CQSOnlineApp::RefreshDeviceInfoList() {
  SCurrentDisplay current;
  const CAppDX3DDeviceRequirement& requirement = GetDeviceRequirement();
  current.windowed = requirement.m_windowed;
  current.width = requirement.m_preferredWidth;
  current.height = requirement.m_preferredHeight;
  current.format = requirement.m_preferredFormat;
  m_deviceInfoList.clear();
  if (!m_device.GetD3DDevice()) return 0;
  return GetDisplayModeRequirement().EnumDisplayModes(&m_device, current, m_deviceInfoList);
}

BOOL CQSOnlineApp::ApplySelectedDisplayMode(BOOL allowFallback) {
  RefreshDeviceInfoList();
  if (m_deviceInfoList.empty()) return 0;
  // The stored choice; without one, the choice the start made (the first
  // run's size and window mode, in the device requirement).
  SSelectDevice choice;
  const std::string stored = ReadProfileValue(kWindowSection, "select_device");
  if (!stored.empty()) {
    ParseSelectDevice(stored.c_str(), choice);
  } else {
    const CAppDX3DDeviceRequirement& requirement = GetDeviceRequirement();
    choice.width = static_cast<int>(requirement.m_preferredWidth);
    choice.height = static_cast<int>(requirement.m_preferredHeight);
    choice.format = static_cast<int>(requirement.m_preferredFormat);
    choice.windowed = requirement.m_windowed;
  }

  const CApp3DDeviceInfo* firstWindowed = nullptr;
  const CApp3DDeviceInfo* fullScreenMatch = nullptr;
  for (const CApp3DDeviceInfo& entry : m_deviceInfoList) {
    const bool sameMode = static_cast<int>(entry.mode.width) == choice.width &&
                          static_cast<int>(entry.mode.height) == choice.height &&
                          static_cast<int>(entry.mode.format) == choice.format;
    if (sameMode && (entry.windowed != 0) == (choice.windowed != 0)) {
      ApplyDisplayMode(entry);
      return 1;
    }
    if (!firstWindowed && entry.windowed) firstWindowed = &entry;
    if (choice.windowed && sameMode && !entry.windowed) fullScreenMatch = &entry;
  }
  const CApp3DDeviceInfo* taken = nullptr;
  if (choice.windowed) {
    if (firstWindowed) {
      taken = firstWindowed;
    } else if (!allowFallback) {
      return 0;
    } else {
      taken = fullScreenMatch ? fullScreenMatch : &m_deviceInfoList.front();
    }
  } else {
    taken = &m_deviceInfoList.front();
  }
  ApplyDisplayMode(*taken);
  return 1;
}

void CQSOnlineApp::ApplyDisplayMode(CApp3DDeviceInfo entry) {
  const int width = static_cast<int>(entry.mode.width);
  const int height = static_cast<int>(entry.mode.height);
  SetMainWindowPlacement(!entry.windowed, width, height);
  HWND window = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
  const BOOL deviceWindowed = m_device.IsWindowed();
  if (entry.windowed && deviceWindowed) {
    if (window) {
      RECT frame{0, 0, width, height};
      ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongA(window, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(::GetWindowLongA(window, GWL_EXSTYLE)));
      RECT current;
      ::GetWindowRect(window, &current);
      RECT work{};
      ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
      const int left = std::min<int>(current.left, work.right - 32);
      const int top = std::min<int>(current.top, work.bottom - 32);
      ::SetWindowPos(window, nullptr, left, top, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
  } else if (!entry.windowed && !deviceWindowed) {
    m_device.SetFullScreenMode(entry.mode);
  } else if (entry.windowed && !deviceWindowed) {
    m_device.SetWindowMode(entry.mode);
    m_device.ToggleFullScreen();
    if (window) {
      RECT client;
      ::GetClientRect(window, &client);
      if (client.right - client.left != width || client.bottom - client.top != height) {
        RECT frame{0, 0, width, height};
        ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongA(window, GWL_STYLE)), FALSE,
                             static_cast<DWORD>(::GetWindowLongA(window, GWL_EXSTYLE)));
        RECT current;
        ::GetWindowRect(window, &current);
        const int w = frame.right - frame.left, h = frame.bottom - frame.top;
        const int left = std::max(0, (current.left + current.right) / 2 - w / 2);
        const int top = std::max(0, (current.top + current.bottom) / 2 - h / 2);
        ::SetWindowPos(window, nullptr, left, top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }
  } else {
    m_device.SetFullScreenMode(entry.mode);
    m_device.ToggleFullScreen();
  }
  if (CMainFrame* frame = CMainFrame::GetInstance()) frame->Relayout();
}

// --- shutdown ------------------------------------------------------------------------------

int CQSOnlineApp::ExitInstance() {
  if (IUiService* ui = GetFrameServices().ui) {
    ui->DestroyAllWindows();
    ui->CloseAllDetailInfo();
    ui->ClearAccessories();
  }
  if (ITourService* tour = GetFrameServices().tour) tour->ReleasePreloaded();
  if (IUiService* ui = GetFrameServices().ui) ui->DestroyStillCaches();
  if (GetFrameServices().fade == &m_fadeService) GetFrameServices().fade = nullptr;
  CScreenFade::GetInstance()->Release();
  if (IUiService* ui = GetFrameServices().ui) ui->DestroyOverlayLink();
  CDxCursorManager::GetInstance()->ReleaseCursors();
  m_graphicManager.DestroyAll();
  if (IUiService* ui = GetFrameServices().ui) ui->DestroyText();
  ClearKeyMaps();
  if (IGameService* game = GetFrameServices().game) game->ReleaseData();
  m_characterParts.RemoveAll();
  StopFileService();
  m_fileManager.SetFileReader(nullptr);
  DeleteTextureFormatTable();
  if (ISoundService* sound = GetSoundService()) sound->CloseDevice();
  if (GetRenderDevice() == &m_device) SetRenderDevice(nullptr);
  m_device.Close();
  if (m_comResult == S_OK) ::CoUninitialize();
  m_comResult = S_FALSE;
  if (m_cursor) {
    ::SetCursor(nullptr);
    ::DestroyCursor(m_cursor);
    m_cursor = nullptr;
  }
  RemoveTaskbarHook();
  return CMMORPGBaseApp::ExitInstance();
}
