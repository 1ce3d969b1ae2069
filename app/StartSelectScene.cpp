#include "app/StartSelectScene.h"

#include "app/GameMainFrame.h"
#include "app/RenderSettings.h"
#include "app/SoundService.h"

IMPLEMENT_DYNCREATE(CStartSelectScene, CPrepareScene)

namespace {
// The start scene's music, looped.
constexpr int kStartMusicTrack = 2;
}  // namespace

BOOL CStartSelectScene::Create(CDX3DDevice* device, CGameMainFrame* frame, int parameter) {
  m_device = device;
  return CPrepareScene::Create(device, frame, parameter);
}

void CStartSelectScene::Start(int parameter) {
  CPrepareScene::Start(parameter);
  if (ISoundService* sound = GetSoundService()) sound->PlayBgm(kStartMusicTrack, 1);
  SetLayoutMode(0);
  const SFrameServices& services = GetFrameServices();
  if (services.tour) services.tour->ResetTour();
  GetRenderSettings().LoadAll(m_device);
  if (services.fade) services.fade->StartFadeIn();
}

void CStartSelectScene::Stop() {
  CBaseScene::Stop();
  if (IStartWindowService* window = GetFrameServices().startWindow; window && window->IsOpen()) window->Close();
}

BOOL CStartSelectScene::Destroy() {
  if (IStartWindowService* window = GetFrameServices().startWindow) {
    if (window->IsOpen()) window->Close();
    if (window->IsOptionsOpen()) window->CloseOptions();
  }
  return CPrepareScene::Destroy();
}

void CStartSelectScene::OnStartWindowFailed() {
  CString text;
  text.LoadString(10001);
  HWND main = m_frame ? m_frame->m_hWnd : nullptr;
  ::MessageBoxA(main, text, nullptr, MB_ICONERROR);
  if (main) ::PostMessageA(main, WM_CLOSE, 0, 0);
}

BOOL CStartSelectScene::Update(float dt) {
  const SFrameServices& services = GetFrameServices();
  IScreenFadeService* fade = services.fade;
  IStartWindowService* window = services.startWindow;

  if (m_state == kIdle || m_state == kFadeIn || m_state == kShowWindow) {
    const bool fromStart = m_state == kIdle;
    m_state = kFadeIn;
    if (fade) {
      if (fromStart || (!fade->IsFadingIn() && !fade->IsFadedIn())) fade->StartFadeIn();
      if (fade->IsFadedIn()) m_state = kShowWindow;
    }
    // The start window belongs to the UI: without it the scene shows its
    // background and waits here.
    if (window) {
      if (window->IsOpen()) window->Close();
      if (window->Create(m_screenRect)) {
        window->Show();
        if (services.tour) services.tour->SubmitPreloadList();
        m_state = kWaitButton;
      } else {
        m_state = kFailed;
        OnStartWindowFailed();
      }
    }
  } else if (m_state == kWaitButton) {
    switch (window ? window->GetResult() : IStartWindowService::kNone) {
      case 0:
        GetRenderSettings().LoadTextureSection(m_device);
        m_state = kOpenTexturePage;
        break;
      case 1:
        m_state = kOpenOptions;
        break;
      case 2:
        m_nextScene = 4;
        m_state = kFadeOut;
        break;
      default:
        break;
    }
  } else if (m_state == kFadeOut) {
    if (fade) fade->StartFadeOut();
    if (!fade || fade->IsFadedOut()) {
      if (m_nextScene == 0) m_nextScene = 4;
      RequestScene(m_nextScene, 0);
    }
  } else if (m_state == kOpenTexturePage || m_state == kOpenOptions) {
    const int mode = m_state == kOpenTexturePage ? 1 : 0;
    if (window && window->IsOptionsOpen()) window->CloseOptions();
    m_state = window && window->OpenOptions(mode) ? kWaitOptions : kShowWindow;
  } else if (m_state == kWaitOptions) {
    if (window && window->IsOptionsOpen()) {
      const int decision = window->GetOptionsDecision();
      if (decision == 1) {
        m_nextScene = 5;
        m_state = kFadeOut;
      } else if (decision == 2) {
        window->CloseOptions();
        m_state = kShowWindow;
      }
    } else {
      m_state = kShowWindow;
    }
  }
  return CPrepareScene::Update(dt);
}
