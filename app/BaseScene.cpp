#include "app/BaseScene.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "app/GameMainFrame.h"
#include "app/WindowPlacement.h"
#include "render/DX3DDevice.h"
#include "render/DxCursorManager.h"
#include "render/QSDrawLink.h"
#include "render/RestoreManager.h"

IMPLEMENT_DYNCREATE(CBaseScene, CGameScene)

namespace {

// The warning's text in UTF-8 (a lone surrogate becomes U+FFFD).
std::string Utf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if (c >= 0xD800 && c < 0xE000)
      c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

CBaseScene::~CBaseScene() {
  DestroyDrawLinks();
  if (m_warningWindowOpen) {
    if (IWarningService* warnings = GetFrameServices().warnings) warnings->CloseWarningWindow();
  }
}

BOOL CBaseScene::Create(CDX3DDevice* device, CGameMainFrame* frame, int parameter) {
  m_created = CGameScene::Create(device, frame, parameter);
  if (device) device->SetCamera(nullptr);
  return m_created;
}

BOOL CBaseScene::Destroy() {
  delete this;
  return 1;
}

void CBaseScene::Start(int) {
  RECT placement;
  GetMainWindowRect(&placement);
  ::SetRect(&m_screenRect, 0, 0, placement.right - placement.left, placement.bottom - placement.top);
  DestroyDrawLinks();
  CRestoreManager* restore = CRestoreManager::GetInstance();
  for (CQSDrawLink** link : {&m_sceneLink, &m_topLink}) {
    *link = new CQSDrawLink;
    (*link)->SetRect(m_screenRect);
    if (restore) restore->Register(*link);
  }
  m_state = kIdle;
}

void CBaseScene::Stop() {
  if (m_warningWindowOpen) {
    m_warningWindowOpen = 0;
    if (IWarningService* warnings = GetFrameServices().warnings) warnings->CloseWarningWindow();
  }
  DestroyDrawLinks();
}

BOOL CBaseScene::Update(float) {
  IWarningService* warnings = GetFrameServices().warnings;
  if (m_warning.id == 0 && warnings && warnings->TakeNextWarning(m_warning) && m_warning.id != 0)
    m_state = kWarningPending;
  if (m_state == kWarningPending) {
    // The warning also goes to standard error, where an unattended run (or
    // its log) keeps it.
    std::fprintf(stderr, "%s: warning: %s\n", program_invocation_short_name, Utf8(m_warning.text).c_str());
    std::fflush(stderr);
    m_state = kWarningShowing;
    m_warningWindowOpen = warnings && warnings->OpenWarningWindow(m_warning, [this] {
      if (IWarningService* service = GetFrameServices().warnings) service->CloseWarningWindow();
      m_warningWindowOpen = 0;
      m_state = kReturnToStart;
    });
    if (!m_warningWindowOpen) m_state = kReturnToStart;
  }
  if (m_state == kWarningShowing) {
    // The picture stays fully visible while the warning shows.
    if (IScreenFadeService* fade = GetFrameServices().fade) fade->SetFadedIn();
  }
  if (m_state == kReturnToStart) {
    if (m_frame) {
      if (IGameService* game = GetFrameServices().game) game->RemoveAllCharacters();
      RequestScene(1, 0);
      if (warnings) warnings->ClearWarnings();
    }
    m_warning = SWarningMessage{};
    m_state = kIdle;
  }
  return 1;
}

BOOL CBaseScene::Render(CDX3DDevice* device) {
  Render3D(device);
  RenderScene(device);
  RenderUI(device);
  return 1;
}

BOOL CBaseScene::Render3D(CDX3DDevice* device) {
  Clear(device);
  return 1;
}

BOOL CBaseScene::RenderUI(CDX3DDevice*) {
  if (m_sceneLink) m_sceneLink->Draw();
  return 1;
}

void CBaseScene::OnSize(int width, int height) {
  ::SetRect(&m_screenRect, 0, 0, width, height);
  if (m_sceneLink) m_sceneLink->SetRect(m_screenRect);
  if (m_topLink) m_topLink->SetRect(m_screenRect);
}

void CBaseScene::Clear(CDX3DDevice* device) {
  if (device) device->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, D3DCOLOR(0), 1.0f, 0);
}

void CBaseScene::DestroyDrawLinks() {
  CRestoreManager* restore = CRestoreManager::GetInstance();
  for (CQSDrawLink** link : {&m_sceneLink, &m_topLink}) {
    if (!*link) continue;
    (*link)->RemoveAll(1);
    if (restore) restore->Unregister(*link);
    delete *link;
    *link = nullptr;
  }
}

void CBaseScene::UpdateCursor() {
  CDxCursorManager::GetInstance()->SetCursor(0);
}
