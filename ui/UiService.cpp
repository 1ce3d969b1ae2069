#include "ui/UiService.h"

#include "ui/DxWindowManager.h"
#include "ui/FontCache.h"
#include "ui/QSDrawLinkFactory.h"
#include "ui/StillCache.h"
#include "ui/TextRasterizer.h"
#include "ui/WarningMessageManager.h"

namespace {

CDxWindowManager* Windows() {
  return CDxWindowManager::GetInstance();
}

}  // namespace

CUiService::~CUiService() {
  SFrameServices& services = GetFrameServices();
  if (services.ui == this) services.ui = nullptr;
  if (services.warnings == this) services.warnings = nullptr;
}

void CUiService::Install() {
  GetFrameServices().ui = this;
  GetFrameServices().warnings = this;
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

BOOL CUiService::OpenWarningWindow(const SWarningMessage&, std::function<void()>) {
  return FALSE;
}

void CUiService::CloseWarningWindow() {}

BOOL CUiService::LoadImageFont() {
  return CTextRasterizer::GetInstance()->LoadImageFont();
}

BOOL CUiService::CreateGlyphCache() {
  return GetFontCache()->Create();
}

void CUiService::FlushGlyphs() {
  GetFontCache()->Flush();
}

void CUiService::DestroyText() {
  GetFontCache()->Destroy();
  CTextRasterizer::GetInstance()->Destroy();
}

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
