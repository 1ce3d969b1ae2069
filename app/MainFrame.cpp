#include "app/MainFrame.h"

#include <cstdio>
#include <string>

#include "app/BaseScene.h"
#include "app/FrameServices.h"
#include "app/QSOnlineApp.h"
#include "app/SoundService.h"
#include "app/SoundSettings.h"
#include "app/WindowPlacement.h"
#include "core/FormatMessageMap.h"
#include "platform/d3d9/D3D9Ext.h"
#include "render/DxCursorManager.h"
#include "render/QSDrawLink.h"

IMPLEMENT_DYNCREATE(CMainFrame, CMMORPGBaseMainFrame)

BEGIN_MESSAGE_MAP(CMainFrame, CMMORPGBaseMainFrame)
ON_WM_CREATE()
ON_WM_SYSCOMMAND()
ON_WM_ACTIVATEAPP()
ON_WM_CANCELMODE()
ON_WM_SIZE()
ON_WM_SYSKEYDOWN()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
ON_WM_MOUSEWHEEL()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_CHAR()
ON_WM_SETTINGCHANGE()
ON_WM_ACTIVATE()
ON_COMMAND(ID_APP_EXIT, OnAppExit)
ON_UPDATE_COMMAND_UI(ID_APP_EXIT, OnUpdateAppExit)
END_MESSAGE_MAP()

namespace {

CMainFrame* g_mainFrame = nullptr;

// The message that tells the player the tour was interrupted.
constexpr DWORD kMessageTourInterrupted = 28000;
// The resource string that warns of an unusable sound device.
constexpr UINT kMessageSoundDeviceUnusable = 30010;

IUiService* Ui() {
  return GetFrameServices().ui;
}

}  // namespace

BOOL FrameCursorShow(BOOL wish) {
  if (!g_mainFrame || !g_mainFrame->GetMainScene()) return wish;
  IUiService* ui = Ui();
  return ui && ui->HasActiveWindow() ? TRUE : FALSE;
}

int FrameCursorIndex() {
  IUiService* ui = Ui();
  return ui && ui->HasActiveWindow() ? 0 : 1;
}

CMainFrame::CMainFrame() {
  g_mainFrame = this;
  CDxCursorManager::GetInstance()->SetShowFilter(&FrameCursorShow);
}

CMainFrame::~CMainFrame() {
  if (g_mainFrame == this) {
    g_mainFrame = nullptr;
    CDxCursorManager::GetInstance()->SetShowFilter(nullptr);
  }
}

CMainFrame* CMainFrame::GetInstance() {
  return g_mainFrame;
}

CBaseScene* CMainFrame::GetBaseScene() const {
  return m_scene && m_scene->IsKindOf(RUNTIME_CLASS(CBaseScene)) ? static_cast<CBaseScene*>(m_scene) : nullptr;
}

IMainScene* CMainFrame::GetMainScene() const {
  return dynamic_cast<IMainScene*>(GetBaseScene());
}

void CMainFrame::WarnTourInterrupted() {
  if (!GetMainScene()) return;
  IWarningService* warnings = GetFrameServices().warnings;
  if (!warnings) return;
  LPCWSTR text = FormatMessageText(kMessageTourInterrupted, {});
  warnings->ShowWarning(text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : std::u16string());
}

void CMainFrame::OnAppExit() {
  SendMessage(WM_CLOSE);
}

void CMainFrame::OnUpdateAppExit(CCmdUI* ui) {
  if (ui) ui->Enable(GetMainScene() ? TRUE : FALSE);
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CMMORPGBaseMainFrame::PreCreateWindow(cs)) return FALSE;
  cs.style = static_cast<LONG>(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | FWS_ADDTOTITLE);
  return TRUE;
}

BOOL CMainFrame::LoadFrame(UINT idResource, DWORD defaultStyle, CWnd* parent, void* context) {
  if (!CMMORPGBaseMainFrame::LoadFrame(idResource, defaultStyle & ~static_cast<DWORD>(FWS_ADDTOTITLE), parent, context))
    return FALSE;
  if (CQSOnlineApp* app = GetOnlineApp()) {
    CString title;
    if (app->LoadAppTitle(title)) {
      SetTitle(title);
      SetWindowText(title);
    }
  }
  if (HMENU menu = ::GetMenu(m_hWnd)) {
    ::SetMenu(m_hWnd, nullptr);
    ::DestroyMenu(menu);
  }
  m_hMenuDefault = nullptr;

  RECT placement;
  GetMainWindowRect(&placement);
  RECT frame{0, 0, placement.right - placement.left, placement.bottom - placement.top};
  ::AdjustWindowRectEx(&frame, GetStyle(), FALSE, GetExStyle());
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  RECT work{};
  ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  const POINT at = PlaceInWorkArea(placement, width, height, work);
  ::SetWindowPos(m_hWnd, nullptr, at.x, at.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
  const int result = CMMORPGBaseMainFrame::OnCreate(cs);
  m_captureFlags = 0;
  return result;
}

BOOL CMainFrame::PreTranslateMessage(MSG* msg) {
  // Esc pressed (not repeated) in a tour scene asks whether to leave it.
  if (msg && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) && msg->wParam == VK_ESCAPE &&
      (msg->lParam & 0xFF) == 1 && GetMainScene()) {
    OpenEscapeQuestion();
    return TRUE;
  }
  return CMMORPGBaseMainFrame::PreTranslateMessage(msg);
}

void CMainFrame::OpenEscapeQuestion() {
  IUiService* ui = Ui();
  if (!ui) return;
  ui->CloseQuestion();
  // Nothing opens while the tour's resources are still loading.
  if (ITourService* tour = GetFrameServices().tour; tour && tour->IsPreloaderBusy()) return;
  ui->OpenQuestion(kEscapeQuestionText, [](int answer) {
    if (answer != 1 || !g_mainFrame) return;
    // The scene may have changed while the question was open.
    if (IMainScene* scene = g_mainFrame->GetMainScene()) scene->RequestReturnToStart();
  });
}

BOOL CMainFrame::Init3D(DWORD& code) {
  CQSOnlineApp* app = GetOnlineApp();
  if (!app) return 0;
  if (!app->InitData(&code)) return 0;
  OpenSoundDevice();
  return CMMORPGBaseMainFrame::Init3D(code);
}

void CMainFrame::OpenSoundDevice() {
  CSoundSettings& settings = GetSoundSettings();
  BOOL opened = FALSE;
  if (ISoundService* sound = GetSoundService()) {
    // The device the settings name, when there is one; the default device
    // when there is none or it cannot be used.
    const std::string name = settings.GetDeviceName();
    if (!name.empty()) {
      GUID guid{};
      opened = sound->FindDevice(name.c_str(), &guid) == 0 && SUCCEEDED(sound->OpenDevice(m_hWnd, &guid));
      if (!opened) WarnSoundDeviceUnusable(name);
    }
    if (!opened) opened = SUCCEEDED(sound->OpenDevice(m_hWnd, nullptr));
  }
  if (!opened) {
    settings.SetSeAvailable(0);
    settings.SetBgmAvailable(0);
  }
  if (ISoundSwitches* switches = GetSoundSwitches()) settings.Apply(*switches);
}

void CMainFrame::WarnSoundDeviceUnusable(const std::string& name) {
  CString format;
  format.LoadString(kMessageSoundDeviceUnusable);
  // The device name is put in place of the text's one "%s" (it is not used
  // as a format itself).
  std::string text = static_cast<LPCSTR>(format);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, name);
  ::MessageBoxA(m_hWnd, text.c_str(), nullptr, MB_ICONWARNING);
}

void CMainFrame::ReportInitError(DWORD code) {
  if (code == 0) return;
  std::u16string text;
  // The texts are in the resource library, not in the program itself.
  FormatStartupError(text, code, AfxGetResourceHandle());
  ::MessageBoxW(m_hWnd, reinterpret_cast<LPCWSTR>(text.c_str()), nullptr, MB_ICONERROR);
}

BOOL CMainFrame::OnSceneRequest(CGameScene* scene, int kind, int id, int parameter) {
  CMMORPGBaseMainFrame::OnSceneRequest(scene, kind, id, parameter);
  return 1;
}

BOOL CMainFrame::UpdateFrame(float dt) {
  const BOOL result = m_scene ? m_scene->Update(dt) : 1;
  if (IUiService* ui = Ui()) ui->OnFrame();
  if (m_pendingSceneId != 0) {
    CMMORPGBaseApp* app = static_cast<CMMORPGBaseApp*>(GetOnlineApp());
    CRuntimeClass* sceneClass = app ? app->GetSceneClass(m_pendingSceneId) : nullptr;
    if (!sceneClass && CQSOnlineApp::IsTourSceneId(m_pendingSceneId)) {
      // The current scene stays until the frame closes.
      const int id = m_pendingSceneId;
      m_pendingSceneId = 0;
      OnTourSceneMissing(id);
      return result;
    }
    if (!SetScene(sceneClass, m_pendingParameter, 1)) {
      OnSceneSwitchFailed();
      return result;
    }
    m_pendingSceneId = 0;
  }
  return result;
}

void CMainFrame::OnSceneSwitchFailed() {
  ShowWindow(SW_MINIMIZE);
  CString text;
  text.LoadString(10001);
  ::MessageBoxA(m_hWnd, text, nullptr, MB_SYSTEMMODAL | MB_ICONERROR);
  ::ExitProcess(static_cast<UINT>(-1));
}

void CMainFrame::OnTourSceneMissing(int id) {
  if (m_missingSceneClose) return;
  m_missingSceneClose = 1;
  std::fprintf(stderr,
               "QSBenchmark: the tour asks for the %s scene (scene %d), which is not in this build; the "
               "program ends.\n",
               id == 3 ? "sea" : "land", id);
  std::fflush(stderr);
  if (m_hWnd) PostMessage(WM_CLOSE, 0, 0);
}

BOOL CMainFrame::RenderFrame() {
  CDX3DDevice* device = GetDevice();
  CDxCursorManager* cursors = CDxCursorManager::GetInstance();
  if (m_scene) {
    CBaseScene* base = GetBaseScene();
    if (base) {
      base->UpdateCursor();
      // A scene that could not be made has nothing of its own to draw; its
      // warning window still shows, on black, so that the user can close it
      // and go back instead of facing an empty screen that never ends. The
      // black is the base's clear, not the scene's own: a land scene without
      // its sky clears to its bright haze.
      const BOOL warningOnly = !base->IsCreated() && base->GetState() == CBaseScene::kWarningShowing;
      if (warningOnly && device) base->CBaseScene::Clear(device);
      if (base->IsCreated() || warningOnly) {
        if (!warningOnly) base->Render(device);
        if (IUiService* ui = Ui()) {
          d3d9::MarkDrawPass("ui");  // for the device's debug switch that leaves passes out
          ui->DrawWindows();
          // Tooltips cover the windows.
          ui->DrawOverlayLink();
          ui->DrawDetailInfo();
        }
      }
    }
    d3d9::MarkDrawPass("ui");
    if (IScreenFadeService* fade = GetFrameServices().fade) fade->Render();
    if (base && base->GetTopLink()) base->GetTopLink()->Draw();
    if (device) {
      cursors->RefreshShown(device);
      cursors->DrawSoftwareCursor(device);
      d3d9::MarkDrawPass(nullptr);
      device->SetDefaultTextureStage();
      device->SetDefaultRenderStates();
    }
  } else {
    RenderNoScene3D();
    RenderNoSceneMain();
    RenderNoSceneUI();
    RenderNoSceneTop();
  }
  if (device) cursors->UpdateHardwareCursor(device);
  cursors->SetCursor(FrameCursorIndex());
  return 1;
}

BOOL CMainFrame::OnSetCursorHook() {
  CDxCursorManager* cursors = CDxCursorManager::GetInstance();
  CDX3DDevice* device = GetDevice();
  if (cursors->GetCount() > 0 && GetBaseScene() && device) {
    POINT point;
    ::GetCursorPos(&point);
    ::ScreenToClient(m_hWnd, &point);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    if (::PtInRect(&client, point)) {
      ::SetCursor(nullptr);
      cursors->Show(device, TRUE);
    } else {
      cursors->Show(device, FALSE);
      ::SetCursor(device->IsWindowed() ? ::LoadCursorA(nullptr, IDC_ARROW) : nullptr);
    }
  } else {
    ::SetCursor(nullptr);
  }
  return 1;
}

void CMainFrame::OnSysCommand(UINT id, LPARAM lParam) {
  if ((id & 0xFFF0) == SC_CLOSE) {
    // In full screen the way out is the start window's quit path; until a
    // start window exists the close command (Alt+F4) is the only one.
    if (IsMainWindowFullScreen() && GetFrameServices().startWindow) return;
    if (HMENU menu = ::GetSystemMenu(m_hWnd, FALSE)) {
      if (::GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) return;
    }
  }
  Default();
  (void)lParam;
}

void CMainFrame::OnActivateApp(BOOL active, DWORD threadId) {
  CMMORPGBaseMainFrame::OnActivateApp(active, threadId);
  if (CQSOnlineApp* app = GetOnlineApp()) app->OnActivateApp(active);
  if (IsMainWindowFullScreen() && !active) {
    ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW | SWP_NOACTIVATE);
    ShowWindow(SW_MINIMIZE);
  }
  if (m_scene) m_scene->OnActivateApp(active);
  if (IUiService* ui = Ui()) ui->OnActivateApp(active);
  if (IsMainWindowFullScreen() && !active) WarnTourInterrupted();
  // Last: all sound is muted while another application is active.
  if (ISoundService* sound = GetSoundService()) sound->OnActivateApp(active);
}

void CMainFrame::OnCancelMode() {
  if (m_captureFlags) ::ReleaseCapture();
  m_captureFlags = 0;
  if (m_scene) m_scene->OnCancelMode();
  Default();
}

void CMainFrame::OnSize(UINT type, int cx, int cy) {
  if (type == SIZE_MINIMIZED) WarnTourInterrupted();
  Relayout();
  CMMORPGBaseMainFrame::OnSize(type, cx, cy);
}

void CMainFrame::Relayout() {
  CQSOnlineApp* app = GetOnlineApp();
  if (!app) return;
  C3DDevice& device = app->GetDevice();
  const D3DSURFACE_DESC& backBuffer = device.GetBackBufferDesc();
  if (!device.GetD3DDevice() || backBuffer.Width == 0 || backBuffer.Height == 0) return;
  const BOOL windowed = device.IsWindowed();
  GetDeviceRequirement().SetDisplayMode(windowed, backBuffer.Width, backBuffer.Height, backBuffer.Format);
  SetMainWindowPlacement(!windowed, static_cast<int>(backBuffer.Width), static_cast<int>(backBuffer.Height));
  IUiService* ui = Ui();
  if (ui) ui->SetScreenSize(static_cast<int>(backBuffer.Width), static_cast<int>(backBuffer.Height));
  if (CBaseScene* base = GetBaseScene())
    base->OnSize(static_cast<int>(backBuffer.Width), static_cast<int>(backBuffer.Height));
  if (ui) ui->KeepWindowsOnScreen();
  app->RefreshDeviceInfoList();
  if (IMainScene* main = GetMainScene()) main->ApplyAspectCorrection();
}

void CMainFrame::OnSysKeyDown(UINT, UINT, UINT) {
  Default();
}

void CMainFrame::CaptureButton(UINT bit) {
  if (m_captureFlags == 0) ::SetCapture(m_hWnd);
  m_captureFlags |= bit;
}

void CMainFrame::ReleaseButton(UINT bit) {
  m_captureFlags &= ~bit;
  if (m_captureFlags == 0 && ::GetCapture() == m_hWnd) ::ReleaseCapture();
}

void CMainFrame::OnLButtonDown(UINT flags, CPoint point) {
  CaptureButton(1);
  if (IUiService* ui = Ui(); ui && ui->OnLButtonDown(flags, point)) return;
  CMMORPGBaseMainFrame::OnLButtonDown(flags, point);
}

void CMainFrame::OnLButtonUp(UINT flags, CPoint point) {
  ReleaseButton(1);
  if (IUiService* ui = Ui(); ui && ui->OnLButtonUp(flags, point)) return;
  CMMORPGBaseMainFrame::OnLButtonUp(flags, point);
}

void CMainFrame::OnRButtonDown(UINT flags, CPoint point) {
  CaptureButton(2);
  if (IUiService* ui = Ui(); ui && ui->OnRButtonDown(flags, point)) return;
  CMMORPGBaseMainFrame::OnRButtonDown(flags, point);
}

void CMainFrame::OnRButtonUp(UINT flags, CPoint point) {
  ReleaseButton(2);
  if (IUiService* ui = Ui(); ui && ui->OnRButtonUp(flags, point)) {
    // The scene sees no release: no click or drag of its own follows.
    if (IMainScene* main = GetMainScene()) main->ClearDragFlags();
    return;
  }
  CMMORPGBaseMainFrame::OnRButtonUp(flags, point);
}

void CMainFrame::OnLButtonDblClk(UINT flags, CPoint point) {
  if (IUiService* ui = Ui(); ui && ui->OnLButtonDblClk(flags, point)) return;
  CMMORPGBaseMainFrame::OnLButtonDblClk(flags, point);
}

void CMainFrame::OnRButtonDblClk(UINT flags, CPoint point) {
  if (IUiService* ui = Ui(); ui && ui->OnRButtonDblClk(flags, point)) return;
  CMMORPGBaseMainFrame::OnRButtonDblClk(flags, point);
}

void CMainFrame::OnMouseMove(UINT flags, CPoint point) {
  if (IUiService* ui = Ui(); ui && ui->OnMouseMove(flags, point)) return;
  CMMORPGBaseMainFrame::OnMouseMove(flags, point);
}

BOOL CMainFrame::OnMouseWheel(UINT flags, short delta, CPoint point) {
  // The wheel carries desktop coordinates; the UI works in client ones.
  if (IUiService* ui = Ui()) {
    POINT client = point;
    ::ScreenToClient(m_hWnd, &client);
    if (ui->OnMouseWheel(flags, delta, client)) return TRUE;
  }
  return CMMORPGBaseMainFrame::OnMouseWheel(flags, delta, point);
}

void CMainFrame::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (IUiService* ui = Ui(); ui && ui->OnKeyDown(key, repeat, flags)) return;
  CMMORPGBaseMainFrame::OnKeyDown(key, repeat, flags);
}

void CMainFrame::OnKeyUp(UINT key, UINT repeat, UINT flags) {
  if (IUiService* ui = Ui(); ui && ui->OnKeyUp(key, repeat, flags)) return;
  CMMORPGBaseMainFrame::OnKeyUp(key, repeat, flags);
}

void CMainFrame::OnChar(UINT code, UINT repeat, UINT flags) {
  if (IUiService* ui = Ui(); ui && ui->OnChar(code, repeat, flags)) return;
  Default();
}

void CMainFrame::OnSettingChange(UINT flags, LPCSTR section) {
  CMMORPGBaseMainFrame::OnSettingChange(flags, section);
  if (flags != 0) return;
  CQSOnlineApp* app = GetOnlineApp();
  if (!app) return;
  GetDisplayModeRequirement().SetDesktopLimits();
  app->RefreshDeviceInfoList();
  if (app->GetDevice().GetD3DDevice() && app->GetDevice().IsWindowed()) {
    if (!app->ApplySelectedDisplayMode(0)) {
      ShowWindow(SW_SHOWMINNOACTIVE);
      m_restoreDisplay = 1;
    }
  }
}

void CMainFrame::OnActivate(UINT state, CWnd* other, BOOL minimized) {
  CMMORPGBaseMainFrame::OnActivate(state, other, minimized);
  if (state != WA_INACTIVE && !minimized && m_restoreDisplay) {
    if (CQSOnlineApp* app = GetOnlineApp()) app->ApplySelectedDisplayMode(1);
    m_restoreDisplay = IsIconic();
  }
}
