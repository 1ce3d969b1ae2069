/*
 * Provides the base for command windows: a background brush in the frame link, an optional bottom
 * plate of command buttons pinned to the client's bottom-right corner, and builders that lay out
 * image buttons from description tables. Buttons are created from the last record to the first and
 * owned by the window. The confirm, pop-up and network-wait windows are members, shown on demand.
 * Showing the confirm or the pop-up disables this window until it is answered or hidden.
 */
#include "ui/CommandWindow.h"

#include "render/QSDrawLink.h"
#include "ui/DxWindowManager.h"
#include "ui/RectSize.h"
#include "ui/StillCache.h"
#include "ui/WindowBrush.h"

IMPLEMENT_DYNCREATE(CCommandBaseWindow, CQSBaseWindow)

namespace {

// Takes a reference on the new primitive before inserting it into the link at the given layer.
template <class T>
T* AddToLink(CQSDrawLink* link, int layer) {
  T* primitive = new T;
  primitive->AddRef();
  link->Insert(primitive, layer);
  return primitive;
}

}  // namespace

// Centres horizontally, and vertically within the screen height less 124, so the rect sits 62
// pixels above the true middle. On a 768-high screen a 200-high rect gets top (768 - 200 - 124) /
// 2 = 222. Without a window manager the screen is empty and the coordinates go negative.
void CenterAboveScreenMiddle(RECT& rect) {
  const int width = RectWidth(rect);
  const int height = RectHeight(rect);
  RECT screen{0, 0, 0, 0};
  if (CDxWindowManager::Exists()) screen = CDxWindowManager::GetInstance()->GetScreenRoot()->GetWindowRect();
  rect.left = (RectWidth(screen) - width) / 2;
  rect.top = (RectHeight(screen) - height - 124) / 2;
  rect.right = rect.left + width;
  rect.bottom = rect.top + height;
}

CCommandBaseWindow::~CCommandBaseWindow() {
  // The pop-up, confirm and network-wait windows are members: they go
  // before the rest of this window.
  if (CDxWindowManager::Exists()) {
    if (m_popup.IsLinked()) m_popup.Destroy();
    if (m_confirm.IsLinked()) m_confirm.Destroy();
    if (m_netWait.IsLinked()) m_netWait.Destroy();
  }
  m_anchors.clear();
}

// Every state starts as the first image; states 1 and 2 then take the next two ids.
SButtonImageSet CCommandBaseWindow::ImageSetOf(DWORD first) {
  SButtonImageSet set;
  set.Fill(first);
  set[1] = first + 1;
  set[2] = first + 2;
  return set;
}

void CCommandBaseWindow::CreateDecoration() {
  // Runs at most once per set of draw links, and only when a frame link exists. The background is
  // 4 pixels narrower and 30 lower than the window. m_windowBrush is set only for the window-brush
  // style.
  if (m_background != nullptr || m_windowBrush != nullptr || m_frameLink == nullptr) return;
  const RECT rect{0, 0, RectWidth(m_windowRect) - 4, RectHeight(m_windowRect) - 30};
  if (m_style & CMDWS_WINDOWBRUSH) {
    CWindowBrush* brush = AddToLink<CWindowBrush>(m_frameLink, 0);
    brush->Init(7, rect, 0xFFFFFFFF);
    m_windowBrush = brush;
    m_background = brush;
  } else {
    CCommandWindowBrush* brush = AddToLink<CCommandWindowBrush>(m_frameLink, 0);
    brush->Init(rect, 0xFFFFFFFF);
    m_background = brush;
  }
  m_background->SetAutoResize(FALSE);
}

void CCommandBaseWindow::DestroyDrawLinks() {
  // The pointers are cleared first because the primitives they name live in the frame link that
  // the base is about to destroy.
  m_commandBack = nullptr;
  m_background = nullptr;
  CQSBaseWindow::DestroyDrawLinks();
}

void CCommandBaseWindow::OnDestroy() {
  CQSBaseWindow::OnDestroy();
  m_hasCommandRow = FALSE;
  m_anchors.clear();
}

void CCommandBaseWindow::CreateCommandBack(const RECT& rect, int layer) {
  if (m_frameLink == nullptr) return;
  // A second call replaces the plate instead of stacking a new one on it. The plate is grey under
  // the window-brush style.
  if (m_commandBack != nullptr) {
    m_frameLink->Remove(m_commandBack, TRUE);
    m_commandBack = nullptr;
  }
  CCommandButtonBackBrush* back = AddToLink<CCommandButtonBackBrush>(m_frameLink, layer);
  back->Init(rect, (m_style & CMDWS_WINDOWBRUSH) ? 0xFFB0B0B0 : 0xFFFFFFFF);
  m_commandBack = back;
}

// The plate is the bottom 32 pixels of the client area, as wide as the background.
RECT CCommandBaseWindow::CommandRowPlate() const {
  const int ch = RectHeight(m_clientRect);
  return RECT{0, ch - 32, RectWidth(m_windowRect) - 4, ch};
}

void CCommandBaseWindow::CreateCommandButtons(const SCommandButtonDesc* descs, int count) {
  if (descs == nullptr || count <= 0) return;
  const int cw = RectWidth(m_clientRect);
  const int ch = RectHeight(m_clientRect);
  // The plate spans the background's width (the window less 4 pixels), so
  // that the row never reaches past the frame's right edge; the buttons
  // stand 16 pixels in from its right end.
  const RECT row = CommandRowPlate();
  CreateCommandBack(row, 0);
  m_commandRowRect = row;
  m_hasCommandRow = TRUE;
  m_anchors.clear();
  // Converts the plate's right end into client x and steps 16 in. Walking the table backwards
  // places each button left of the one after it, so the table reads left to right. Each anchor
  // stores the distance from the client's right and bottom edges. For example, a button at left
  // 250 and top 172 in a 300 x 200 client keeps offsets 50 and 28, and lands at 350 when the
  // client widens to 400.
  int x = row.right - m_clientOrigin.x - 16;
  for (int i = count - 1; i >= 0; --i) {
    const SButtonImageSet images = ImageSetOf(static_cast<DWORD>(descs[i].firstImageId));
    const SIZE size = images.GetSize();
    const RECT rect{x - size.cx, row.top + 4, x, row.top + 4 + size.cy};
    CTextureCacheButton* button = new CTextureCacheButton;
    button->Create(rect, DXBS_NOTABSTOP, descs[i].commandId, this, images);
    button->ShowWindow(DXSW_SHOW);
    Own(button);
    m_anchors.push_back(SResize::SButton{descs[i].commandId, cw - rect.left, ch - rect.top, size.cx, size.cy});
    x -= size.cx;
  }
}

void CCommandBaseWindow::CreateImageButtons(const SImageButtonDesc* descs, int count, DWORD style) {
  if (descs == nullptr) return;
  // Each record places its own button. With alignRight, x is the button's right edge. A count of
  // zero or less creates nothing.
  for (int i = count - 1; i >= 0; --i) {
    const SButtonImageSet images = ImageSetOf(static_cast<DWORD>(descs[i].firstImageId));
    const SIZE size = images.GetSize();
    const int left = descs[i].alignRight ? descs[i].x - size.cx : descs[i].x;
    CTextureCacheButton* button = new CTextureCacheButton;
    button->Create(RECT{left, descs[i].y, left + size.cx, descs[i].y + size.cy}, style, descs[i].commandId, this,
                   images);
    button->ShowWindow(DXSW_SHOW);
    Own(button);
  }
}

void CCommandBaseWindow::CreateImageButtonsEx(const SImageButtonDesc* descs, int count, int cacheIndex, DWORD pack,
                                              DWORD style) {
  if (descs == nullptr) return;
  CStillCache* cache = GetStillCache(cacheIndex);
  for (int i = count - 1; i >= 0; --i) {
    SButtonImageSetEx images;
    const DWORD first = static_cast<DWORD>(descs[i].firstImageId);
    // The last two states reuse the first image. Sizes come from the still cache's pack, and are 0
    // x 0 when the cache index has no cache.
    const DWORD ids[5] = {first, first + 1, first + 2, first, first};
    for (int k = 0; k < 5; ++k) {
      images.imageIds[k] = ids[k];
      images.packIds[k] = pack;
    }
    const SIZE size = cache ? cache->GetSize(pack, first) : SIZE{0, 0};
    const int left = descs[i].alignRight ? descs[i].x - size.cx : descs[i].x;
    CTextureCacheButton* button = new CTextureCacheButton;
    button->CreateEx(RECT{left, descs[i].y, left + size.cx, descs[i].y + size.cy}, style, descs[i].commandId, this,
                     images, cache);
    button->ShowWindow(DXSW_SHOW);
    Own(button);
  }
}

void CCommandBaseWindow::CreateButtonRow(const SCommandButtonDesc* descs, int count, POINT position, DWORD style) {
  if (descs == nullptr || count <= 0) return;
  // Each button stands directly after the previous one; the buttons are
  // created from the last record to the first, like the other tables.
  std::vector<int> lefts(static_cast<size_t>(count));
  // The first pass fixes every left edge from the cumulative widths, for example widths 40 and 60
  // from x 10 give lefts 10 and 50. This lets the second pass create the buttons in reverse order.
  int x = position.x;
  for (int i = 0; i < count; ++i) {
    lefts[static_cast<size_t>(i)] = x;
    x += ImageSetOf(static_cast<DWORD>(descs[i].firstImageId)).GetSize().cx;
  }
  for (int i = count - 1; i >= 0; --i) {
    const SButtonImageSet images = ImageSetOf(static_cast<DWORD>(descs[i].firstImageId));
    const SIZE size = images.GetSize();
    const int left = lefts[static_cast<size_t>(i)];
    CTextureCacheButton* button = new CTextureCacheButton;
    button->Create(RECT{left, position.y, left + size.cx, position.y + size.cy}, style, descs[i].commandId, this,
                   images);
    button->ShowWindow(DXSW_SHOW);
    Own(button);
  }
}

void CCommandBaseWindow::OnRectChanged(BOOL moved, BOOL sized) {
  CQSBaseWindow::OnRectChanged(moved, sized);
  if (m_background != nullptr)
    m_background->SetRect(RECT{0, 0, RectWidth(m_windowRect) - 4, RectHeight(m_windowRect) - 30});
  // Command buttons are re-pinned only when a plate exists. Anchored buttons that are no longer
  // children are skipped.
  if (!m_hasCommandRow || m_commandBack == nullptr) return;
  const int cw = RectWidth(m_clientRect);
  const int ch = RectHeight(m_clientRect);
  m_commandRowRect = CommandRowPlate();
  m_commandBack->SetRect(m_commandRowRect);
  for (const SResize::SButton& anchor : m_anchors) {
    CDxWindow* child = GetChildById(anchor.id);
    if (child == nullptr) continue;
    child->SetWindowPos(cw - anchor.offsetX, ch - anchor.offsetY, anchor.width, anchor.height);
  }
}

void CCommandBaseWindow::ShowConfirm(const WCHAR* text) {
  // While the confirm is up this window is disabled; OnCommand re-enables it.
  if (m_confirm.IsLinked()) return;
  m_confirm.Create(kConfirmId, this, text, 1);
  m_confirm.ShowWindow(DXSW_SHOW);
  EnableWindow(FALSE);
}

void CCommandBaseWindow::ShowPopup(const WCHAR* text) {
  if (m_popup.IsLinked()) return;
  // The text is copied into m_popupText and the copy is what Create receives. If Create fails the
  // window stays enabled.
  m_popupText = text ? text : u"";
  if (!m_popup.Create(m_popupText.c_str(), kPopupId, this)) return;
  m_popup.ShowWindow(DXSW_SHOW);
  EnableWindow(FALSE);
}

void CCommandBaseWindow::HidePopup() {
  if (m_popup.IsLinked()) m_popup.Destroy();
  Activate();
  EnableWindow(TRUE);
}

void CCommandBaseWindow::ShowNetWait(int x, int y) {
  // The first call creates the window at the point. Later calls move it only when the point
  // differs, keeping its size. Unlike the pop-up, it never disables this window.
  if (!m_netWait.IsLinked()) {
    if (m_netWait.Create(POINT{x, y}, kNetWaitId, this)) m_netWait.ShowWindow(DXSW_SHOW);
    return;
  }
  const RECT& r = m_netWait.GetWindowRect();
  if (r.left == x && r.top == y) return;
  m_netWait.SetWindowPos(x, y, r.right - r.left, r.bottom - r.top);
}

void CCommandBaseWindow::HideNetWait() {
  if (m_netWait.IsLinked()) m_netWait.Destroy();
  Activate();
}

void CCommandBaseWindow::OnCommand(int id, int code, int param) {
  if (id != kConfirmId) {
    CQSBaseWindow::OnCommand(id, code, param);
    return;
  }
  // Only code 0 from the confirm closes it and this window. Other codes leave both up, with this
  // window still disabled.
  if (code != 0) return;
  if (m_confirm.IsLinked()) m_confirm.Destroy();
  EnableWindow(TRUE);
  Close(0);
}
