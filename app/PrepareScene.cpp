#include "app/PrepareScene.h"

#include "app/QSOnlineApp.h"
#include "render/QSDrawLink.h"

IMPLEMENT_DYNCREATE(CPrepareScene, CBaseScene)

BOOL CPrepareScene::Create(CDX3DDevice* device, CGameMainFrame* frame, int parameter) {
  const BOOL created = CBaseScene::Create(device, frame, parameter);
  if (CQSOnlineApp* app = GetOnlineApp()) app->GetGraphicManager().SetScreenGraphic(CQSGraphicManager::kScreenStartup);
  return created;
}

void CPrepareScene::Start(int parameter) {
  CBaseScene::Start(parameter);
  if (IUiService* ui = GetFrameServices().ui) ui->InitSceneCache();
  Layout();
}

BOOL CPrepareScene::Destroy() {
  // The background sprites hold stills of the scene cache: they go first.
  DestroyDrawLinks();
  IUiService* ui = GetFrameServices().ui;
  delete this;
  if (ui) ui->DestroySceneCache();
  return 1;
}

void CPrepareScene::OnSize(int width, int height) {
  CBaseScene::OnSize(width, height);
  Layout();
}

void CPrepareScene::SetLayoutMode(int mode) {
  m_layoutMode = mode;
  Layout();
}

void CPrepareScene::Layout() {
  m_layout = BuildLayout(m_screenRect.right - m_screenRect.left, m_screenRect.bottom - m_screenRect.top, m_layoutMode);
  if (!m_sceneLink) return;
  m_sceneLink->RemoveAll(1);
  // The twelve background cells are stills of the scene cache (group 0,
  // image keys 0 to 11) stretched to their cells; the title images come
  // from the screen image set.
  IUiService* ui = GetFrameServices().ui;
  for (const SImagePlacement& p : m_layout) {
    if (p.image >= 0x10000)
      m_sceneLink->AddSprite(p.image, p.rect.left, p.rect.top, 0, 0xFFFFFFFF);
    else if (ui)
      ui->AddStillSprite(m_sceneLink, 2, 0, p.image, p.rect, 0, 0xFFFFFFFF);
  }
}

std::vector<SImagePlacement> CPrepareScene::BuildLayout(int width, int height, int mode) {
  std::vector<SImagePlacement> layout;
  const int cellWidth = (width + 3) / 4;
  const int cellHeight = (height + 2) / 3;
  for (int i = 0; i < 12; ++i) {
    SImagePlacement cell;
    cell.image = static_cast<DWORD>(i);
    const int x = (i % 4) * cellWidth;
    const int y = (i / 4) * cellHeight;
    ::SetRect(&cell.rect, x, y, x + cellWidth, y + cellHeight);
    layout.push_back(cell);
  }
  if (mode == 0) {
    auto at = [&layout](DWORD image, int x, int y) {
      SImagePlacement p;
      p.image = image;
      ::SetRect(&p.rect, x, y, x, y);
      layout.push_back(p);
    };
    const int titleX = (width - 768) / 2;
    const int titleY = (height - 384) / 2;
    at(0x10000, titleX, titleY);
    at(0x10001, titleX + 512, titleY);
    const int rowX = (width - 600) / 2;
    const int rowY = height - 56;
    at(0x10002, rowX, rowY);
    at(0x10003, rowX + 256, rowY);
    at(0x10004, rowX + 512, rowY);
  }
  return layout;
}
