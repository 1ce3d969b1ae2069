/*
 * CUiService is the UI's face towards the frame. Install enters it as the frame's UI, warning and
 * start-window services and enters its balloons in the tour world; the destructor clears each of
 * these only where it still points at this object. Most methods pass straight on to singletons:
 * the window manager, warning manager, font cache, text rasteriser, accessory manager and
 * detail-info holder. It owns the warning, question and start windows and the options dialog, and
 * keeps one pending callback each for the warning and the question, dropped before any new window
 * of that kind opens.
 */
#include "ui/UiService.h"

#include "core/FormatMessageMap.h"
#include "render/DX3DDevice.h"
#include "ui/Accessory.h"
#include "ui/DetailInfo.h"
#include "ui/DxWindowManager.h"
#include "ui/EnvironmentDlg.h"
#include "ui/FontCache.h"
#include "ui/OptionControlsImpl.h"
#include "ui/QSDrawLinkFactory.h"
#include "ui/StillCache.h"
#include "ui/TextRasterizer.h"
#include "ui/WarningMessageManager.h"

namespace {

CDxWindowManager* Windows() {
  return CDxWindowManager::GetInstance();
}

}  // namespace

CUiService::CUiService() = default;

// Options are closed only while the window manager still exists. The option-control factory is
// reset only when this object installed it and it is still the toolkit's.
CUiService::~CUiService() {
  if (CDxWindowManager::Exists()) CloseOptions();
  SFrameServices& services = GetFrameServices();
  if (services.ui == this) services.ui = nullptr;
  if (services.warnings == this) services.warnings = nullptr;
  if (services.startWindow == this) services.startWindow = nullptr;
  if (GetTourWorld().balloons == &m_balloons) GetTourWorld().balloons = nullptr;
  if (m_installedControls && GetOptionControlFactory() == GetToolkitOptionControls()) SetOptionControlFactory(nullptr);
}

void CUiService::Install() {
  GetFrameServices().ui = this;
  GetFrameServices().warnings = this;
  GetFrameServices().startWindow = this;
  GetTourWorld().balloons = &m_balloons;
  SetNameBalloonQuery(CAccessoryManager::GetInstance());
  // The option pages open the toolkit's combo box and scroll bar.
  SetOptionControlFactory(GetToolkitOptionControls());
  // Tells the destructor that the factory was set here.
  m_installedControls = TRUE;
}

// The leading :: calls the free function of the same name, not this member, which would call
// itself.
void CTourBalloons::ShowPlateBalloon(int characterId, const std::u16string& text) {
  ::ShowPlateBalloon(characterId, text);
}

// The accessory manager forgets the previous scene first; with a null device nothing is
// registered.
void CUiService::InitAccessories(CDX3DDevice* device) {
  CAccessoryManager* accessories = CAccessoryManager::GetInstance();
  accessories->ForgetScene();
  if (device != nullptr) device->AddDeviceMemory(accessories);
}

void CUiService::PrepareAccessories(CDX3DDevice* device) {
  CAccessoryManager::GetInstance()->Prepare(device);
}

void CUiService::ClearAccessories() {
  CAccessoryManager::GetInstance()->Clear();
}

void CUiService::ResetState(HWND mainWindow) {
  Windows()->SetMainWindow(mainWindow);
  Windows()->ResetState();
}

void CUiService::SetScreenSize(int width, int height) {
  Windows()->SetScreenSize(width, height);
}

void CUiService::KeepWindowsOnScreen() {
  Windows()->KeepWindowsOnScreen();
}

void CUiService::OnFrame() {
  Windows()->OnFrame();
}

void CUiService::DrawWindows() {
  Windows()->DrawWindows();
}

// The main window is cleared only after all windows are gone.
void CUiService::DestroyAllWindows() {
  Windows()->DestroyAllWindows();
  Windows()->SetMainWindow(nullptr);
}

void CUiService::OnActivateApp(BOOL active) {
  Windows()->OnActivateApp(active);
}

BOOL CUiService::HasActiveWindow() const {
  return Windows()->GetActiveWindow() != nullptr;
}

// Every mouse and key handler passes its arguments through unchanged and answers the window
// manager's result.
BOOL CUiService::OnLButtonDown(UINT keys, POINT point) {
  return Windows()->OnLButtonDown(keys, point);
}
BOOL CUiService::OnLButtonUp(UINT keys, POINT point) {
  return Windows()->OnLButtonUp(keys, point);
}
BOOL CUiService::OnLButtonDblClk(UINT keys, POINT point) {
  return Windows()->OnLButtonDblClk(keys, point);
}
BOOL CUiService::OnRButtonDown(UINT keys, POINT point) {
  return Windows()->OnRButtonDown(keys, point);
}
BOOL CUiService::OnRButtonUp(UINT keys, POINT point) {
  return Windows()->OnRButtonUp(keys, point);
}
BOOL CUiService::OnRButtonDblClk(UINT keys, POINT point) {
  return Windows()->OnRButtonDblClk(keys, point);
}
BOOL CUiService::OnMouseMove(UINT keys, POINT point) {
  return Windows()->OnMouseMove(keys, point);
}
BOOL CUiService::OnMouseWheel(UINT keys, short delta, POINT point) {
  return Windows()->OnMouseWheel(keys, delta, point);
}
BOOL CUiService::OnKeyDown(UINT code, UINT repeatCount, UINT keyFlags) {
  return Windows()->OnKeyDown(code, repeatCount, keyFlags);
}
BOOL CUiService::OnKeyUp(UINT code, UINT repeatCount, UINT keyFlags) {
  return Windows()->OnKeyUp(code, repeatCount, keyFlags);
}
BOOL CUiService::OnChar(UINT code, UINT repeatCount, UINT keyFlags) {
  return Windows()->OnChar(code, repeatCount, keyFlags);
}

void CUiService::ShowWarning(const std::u16string& text) {
  CWarningMessageManager::GetInstance()->ShowWarning(text);
}

BOOL CUiService::TakeNextWarning(SWarningMessage& warning) {
  return CWarningMessageManager::GetInstance()->GetCurrent(warning) ? TRUE : FALSE;
}

void CUiService::ClearWarnings() {
  CWarningMessageManager::GetInstance()->Clear();
}

// Only one warning window exists at a time: a linked one is destroyed first. The callback is
// stored before Create, which receives `closed`, and dropped again when Create fails or the window
// is not linked.
BOOL CUiService::OpenWarningWindow(const SWarningMessage& warning, std::function<void()> onClosed) {
  if (m_warningWindow.IsLinked()) m_warningWindow.Destroy();
  m_onWarningClosed = std::move(onClosed);
  // The window has destroyed itself when this runs; the scene's handler may
  // close or reopen it.
  auto closed = [this](int) {
    // The handler is moved out and the member cleared before it runs, so a handler that opens a
    // new warning keeps the callback it stores.
    std::function<void()> handler = std::move(m_onWarningClosed);
    m_onWarningClosed = nullptr;
    if (handler) handler();
  };
  // Closing the warning ends the tour and leads back to the start window:
  // its button says so.
  if (!m_warningWindow.Create(Windows()->GetScreenRoot(), warning.text.c_str(), closed, 0,
                              CConfirmWindow::kButtonBack) ||
      !m_warningWindow.IsLinked()) {
    m_onWarningClosed = nullptr;
    return FALSE;
  }
  m_warningWindow.ShowWindow(DXSW_SHOW);
  return TRUE;
}

// Dropping the callback first leaves no handler pending once the window is closed from here.
void CUiService::CloseWarningWindow() {
  m_onWarningClosed = nullptr;
  if (m_warningWindow.IsLinked()) m_warningWindow.Destroy();
}

// TRUE only when creation succeeds and the window is linked.
BOOL CUiService::Create(const RECT& rect) {
  return m_startWindow.Create(rect) && m_startWindow.IsLinked();
}

void CUiService::Show() {
  if (m_startWindow.IsLinked()) m_startWindow.Show();
}

void CUiService::Close() {
  if (m_startWindow.IsLinked()) m_startWindow.Destroy();
}

BOOL CUiService::IsOpen() const {
  return m_startWindow.IsLinked();
}

int CUiService::GetResult() const {
  return m_startWindow.GetResult();
}

// An open dialog is closed first. Mode 1 passes TRUE to the dialog and any other mode FALSE; on
// failure the dialog is freed, so IsOptionsOpen answers FALSE.
BOOL CUiService::OpenOptions(int mode) {
  CloseOptions();
  m_options = std::make_unique<CQSEnvironmentDlg>(mode == 1 ? TRUE : FALSE);
  if (!m_options->Create(Windows()->GetScreenRoot())) {
    m_options.reset();
    return FALSE;
  }
  m_options->ShowWindow(DXSW_SHOW);
  return TRUE;
}

BOOL CUiService::IsOptionsOpen() const {
  return m_options && m_options->IsLinked();
}

// 0 without a dialog or before a decision, 1 for OK (checked first), 2 for cancelled.
int CUiService::GetOptionsDecision() const {
  if (!m_options) return 0;
  if (m_options->IsOk()) return 1;
  return m_options->IsCancelled() ? 2 : 0;
}

void CUiService::CloseOptions() {
  if (!m_options) return;
  if (m_options->IsLinked()) m_options->Destroy();
  m_options.reset();
}

BOOL CUiService::LoadImageFont() {
  return CTextRasterizer::GetInstance()->LoadImageFont();
}

BOOL CUiService::CreateGlyphCache() {
  return GetFontCache()->Create();
}

void CUiService::FlushGlyphs() {
  GetFontCache()->Flush();
}

// The glyph cache is destroyed before the rasteriser whose glyphs it holds.
void CUiService::DestroyText() {
  GetFontCache()->Destroy();
  CTextRasterizer::GetInstance()->Destroy();
}

// The texture setting must be in place before the caches are made.
void CUiService::InitStillCaches(int textureSetting) {
  SetStillCacheTextureSetting(textureSetting);
  ::InitStillCaches();
}

void CUiService::DestroyStillCaches() {
  ::DestroyStillCaches();
}

BOOL CUiService::InitSceneCache() {
  return ::InitSceneCache();
}

void CUiService::DestroySceneCache() {
  ::DestroySceneCache();
}

// TRUE when a sprite was created.
BOOL CUiService::AddStillSprite(CQSDrawLink* link, int slot, DWORD groupKey, DWORD imageKey, const RECT& rect,
                                int layer, D3DCOLOR colour) {
  return drawlink::AddStillSprite(link, slot, groupKey, imageKey, rect, layer, colour) != nullptr;
}

void CUiService::ResetOverlayLink() {
  ::ResetOverlayLink();
}

void CUiService::DrawOverlayLink() {
  ::DrawOverlayLink();
}

void CUiService::DestroyOverlayLink() {
  ::DestroyOverlayLink();
}

void CUiService::ResetDetailInfo() {
  GetDetailInfoHolder()->Reset();
}

void CUiService::DrawDetailInfo() {
  GetDetailInfoHolder()->Draw();
}

void CUiService::CloseAllDetailInfo() {
  GetDetailInfoHolder()->CloseAll();
}

// Follows the warning window's pattern: an open question is closed and its callback dropped first,
// the callback is kept until the answer arrives, and a missing message text shows as an empty
// string.
BOOL CUiService::OpenQuestion(DWORD textId, std::function<void(int answer)> onAnswer) {
  CloseQuestion();
  m_onAnswer = std::move(onAnswer);
  // The window has destroyed itself when this runs.
  auto answered = [this](int answer, int) {
    std::function<void(int)> handler = std::move(m_onAnswer);
    m_onAnswer = nullptr;
    if (handler) handler(answer);
  };
  const WCHAR* text = FormatMessageText(textId);
  if (!m_questionWindow.Create(Windows()->GetScreenRoot(), text ? text : u"", answered, 0) ||
      !m_questionWindow.IsLinked()) {
    m_onAnswer = nullptr;
    return FALSE;
  }
  m_questionWindow.ShowWindow(DXSW_SHOW);
  return TRUE;
}

void CUiService::CloseQuestion() {
  m_onAnswer = nullptr;
  if (m_questionWindow.IsLinked()) m_questionWindow.Destroy();
}
