#include "app/EndLogoScene.h"

#include "app/GameMainFrame.h"
#include "app/QSOnlineApp.h"
#include "app/SoundService.h"
#include "core/Utility.h"
#include "render/QSDrawLink.h"

IMPLEMENT_DYNCREATE(CEndLogoScene, CBaseScene)

namespace {
constexpr DWORD kSoundFadeMs = 2000;
}  // namespace

BOOL CEndLogoScene::Create(CDX3DDevice* device, CGameMainFrame* frame, int parameter) {
  m_holdStart = 0;
  const BOOL created = CBaseScene::Create(device, frame, parameter);
  if (CQSOnlineApp* app = GetOnlineApp()) app->GetGraphicManager().SetScreenGraphic(CQSGraphicManager::kScreenLogo);
  return created;
}

void CEndLogoScene::Start(int parameter) {
  CBaseScene::Start(parameter);
  // The run ends: the music stops and every effect fades out.
  if (ISoundService* sound = GetSoundService()) sound->FadeOutAllSound(kSoundFadeMs);
  LayOutLogo();
}

void CEndLogoScene::LayOutLogo() {
  m_layout = BuildLogoLayout(m_screenRect.right - m_screenRect.left, m_screenRect.bottom - m_screenRect.top);
  if (!m_sceneLink) return;
  m_sceneLink->RemoveAll(1);
  m_sceneLink->SetRect(m_screenRect);
  for (const SImagePlacement& p : m_layout) m_sceneLink->AddSprite(p.image, p.rect.left, p.rect.top, 0, 0xFFFFFFFF);
}

BOOL CEndLogoScene::Destroy() {
  if (IWarningService* warnings = GetFrameServices().warnings) warnings->ClearWarnings();
  delete this;
  return 1;
}

void CEndLogoScene::OnSize(int width, int height) {
  CBaseScene::OnSize(width, height);
  LayOutLogo();
}

std::vector<SImagePlacement> CEndLogoScene::BuildLogoLayout(int width, int height) {
  std::vector<SImagePlacement> layout;
  auto at = [&layout](DWORD image, int x, int y) {
    SImagePlacement p;
    p.image = image;
    ::SetRect(&p.rect, x, y, x, y);
    layout.push_back(p);
  };
  if (width <= 800 || height <= 600) {
    const int dx = (width - 467) / 2, dy = (height - 211) / 2;
    at(0x20000, dx, dy);
    at(0x20001, dx + 256, dy);
  } else {
    const int dx = (width - 596) / 2, dy = (height - 269) / 2;
    at(0x20005, dx, dy);
    at(0x20006, dx + 256, dy);
    at(0x20007, dx + 512, dy);
    at(0x20002, dx, dy + 256);
    at(0x20003, dx + 256, dy + 256);
    at(0x20004, dx + 512, dy + 256);
  }
  return layout;
}

BOOL CEndLogoScene::Update(float) {
  // Without a screen fade every fade is complete at once.
  IScreenFadeService* fade = GetFrameServices().fade;
  switch (m_state) {
    case kIdle:
      if (fade) fade->SetFadedOut();
      m_state = kHoldStart;
      break;
    case kHoldStart:
      m_holdStart = ::timeGetTime();
      if (fade) fade->StartFadeIn();
      m_state = kHolding;
      break;
    case kHolding:
      if ((!fade || fade->IsFadedIn()) && TickDifference(m_holdStart, ::timeGetTime()) > kHoldMilliseconds)
        m_state = kFadeOut;
      break;
    case kFadeOut:
      if (fade) fade->StartFadeOut();
      if (!fade || fade->IsFadedOut()) {
        HWND main = m_frame ? m_frame->m_hWnd : nullptr;
        if (!main && AfxGetMainWnd()) main = AfxGetMainWnd()->m_hWnd;
        if (main) ::PostMessageA(main, WM_CLOSE, 0, 0);
        m_state = kClosed;
      }
      break;
    default:
      break;
  }
  return 1;
}
