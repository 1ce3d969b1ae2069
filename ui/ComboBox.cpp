/*
 * Runs the drop-down list window. Items are kept as text rows in list-content coordinates, and
 * each change to them runs the same chain: lay out the rows, widen the box if needed, place the
 * draw links and scroll bar, then flag a text rebuild. OnUpdateVisible rebuilds the text only when
 * that flag is set, and only for rows inside the visible content rect. The cursor is tracked every
 * frame to move the highlight. Clicks and dismissals reach the parent only as posted commands
 * carrying the box's id.
 */
#include "ui/ComboBox.h"

#include <algorithm>

#include "render/QSDrawLink.h"
#include "render/RestoreManager.h"
#include "ui/DxWindowManager.h"
#include "ui/ImageFont.h"
#include "ui/QSDrawLinkFactory.h"
#include "ui/RectSize.h"
#include "ui/ScrollBar.h"
#include "ui/TextRasterizer.h"
#include "ui/WindowBrush.h"
#include "ui/WindowLinks.h"

IMPLEMENT_DYNCREATE(CQSComboBox, CQSBaseWindow)

namespace {

// Answers 0 when no rasterizer exists, so items laid out before one is available count as zero
// wide.
int TextWidth(const std::u16string& text) {
  CTextRasterizer* rasterizer = CTextRasterizer::GetInstance();
  if (rasterizer == nullptr) return 0;
  RECT rect{0, 0, 0, 0};
  rasterizer->MeasureText(text.c_str(), &rect, -1, 0, 0);
  return RectWidth(rect);
}

}  // namespace

// Expands to 20 x rows + 12 for one row or more: 3 rows gives 4 x (2 + 12 + 4) = 72, and 0 rows
// gives 4 x 4 = 16.
int ComboListHeight(int rows) {
  rows = std::max(rows, 0);
  return 4 * (std::max(rows - 1, 0) + 4 * rows + 4);
}

CQSComboBox::CQSComboBox() = default;

CQSComboBox::~CQSComboBox() {
  if (CDxWindowManager::Exists() && (m_handle != 0 || IsLinked())) Destroy();
  DestroyDrawLinks();
  m_scroll.reset();
}

// Items added before Create have no list link, so LayoutItems sizes them to their text. The box
// then grows to the widest text plus 32. For example, a 100-wide rect with a 90-wide item is
// created 122 wide.
BOOL CQSComboBox::Create(const RECT& rect, DWORD style, int id, CDxWindow* parent) {
  m_minimumWidth = RectWidth(rect);
  m_creationHeight = RectHeight(rect);
  m_selectedIndex = -1;
  m_needsRebuild = TRUE;
  m_hotItem = -1;
  // Items added beforehand are as wide as their texts: the box takes the
  // widest of them.
  LayoutItems();
  int width = m_minimumWidth;
  for (const auto& item : m_items) width = std::max(width, RectWidth(item->rect) + 32);
  const RECT created{rect.left, rect.top, rect.left + width, rect.bottom};
  return CDxWindow::Create(created, DXWK_TOPLEVEL, style, id, parent);
}

const CQSComboItem* CQSComboBox::GetItem(int index) const {
  return index >= 0 && index < GetItemCount() ? m_items[index].get() : nullptr;
}

void CQSComboBox::AfterItemsChanged() {
  LayoutItems();
  FitWidth();
  LayoutLinks();
  m_needsRebuild = TRUE;
}

int CQSComboBox::AddItem(const WCHAR* text, D3DCOLOR textColour, int value) {
  auto item = std::make_unique<CQSComboItem>();
  item->text = text ? text : u"";
  item->textColour = textColour;
  item->value = value;
  m_items.push_back(std::move(item));
  AfterItemsChanged();
  return GetItemCount() - 1;
}

// An index out of range changes nothing and still answers the count. m_selectedIndex is cleared
// only when it named the removed item.
int CQSComboBox::RemoveItem(int index) {
  if (index < 0 || index >= GetItemCount()) return GetItemCount();
  m_items.erase(m_items.begin() + index);
  if (m_selectedIndex == index) m_selectedIndex = -1;
  // The hot item is found again on the next update.
  if (m_hotItem >= GetItemCount()) m_hotItem = -1;
  AfterItemsChanged();
  return GetItemCount();
}

void CQSComboBox::RemoveAll() {
  while (GetItemCount() > 0) RemoveItem(0);
}

BOOL CQSComboBox::SetItemEnabled(int index, BOOL enabled) {
  if (index < 0 || index >= GetItemCount() || m_items[index] == nullptr) return FALSE;
  m_items[index]->enabled = enabled ? TRUE : FALSE;
  m_needsRebuild = TRUE;
  return TRUE;
}

// Rows are 16 high and start every 20 pixels, 4 in from the top, so item 2 spans 44 to 60. With a
// list link each row spans the list width less both margins; without one, each row is only as wide
// as its text.
void CQSComboBox::LayoutItems() {
  int contentWidth = 0;
  if (m_listLink) contentWidth = std::max(0, RectWidth(m_listLink->GetRect()) - 2 * kMargin);
  for (int i = 0; i < GetItemCount(); ++i) {
    CQSComboItem& item = *m_items[i];
    const int top = kMargin + kItemPitch * i;
    const int right = m_listLink ? contentWidth + kMargin : kMargin + TextWidth(item.text);
    item.rect = RECT{kMargin, top, right, top + kItemHeight};
  }
}

// Only ever widens the window: when no item needs more than m_minimumWidth, the rect is left
// alone. Before the window has a handle, the raw setter is used.
void CQSComboBox::FitWidth() {
  int width = m_minimumWidth;
  for (const auto& item : m_items) width = std::max(width, RectWidth(item->rect) + 32);
  if (width <= m_minimumWidth) return;
  const RECT r{m_windowRect.left, m_windowRect.top, m_windowRect.left + width, m_windowRect.bottom};
  if (m_handle != 0)
    SetWindowRect(r);
  else
    SetWindowRectRaw(r);
}

void CQSComboBox::LayoutLinks() {
  if (m_listLink == nullptr) return;
  RECT client;
  GetClientRectScreen(client);
  if (m_backLink) m_backLink->SetRect(client);
  // The list is inset by the margin and leaves room for the scroll bar on the right. It is clamped
  // to zero size so a tiny client area cannot give an inverted rect.
  RECT list{client.left + kMargin, client.top + kMargin, client.right - kScrollBarWidth - kMargin,
            client.bottom - kMargin};
  if (list.right < list.left) list.right = list.left;
  if (list.bottom < list.top) list.bottom = list.top;
  m_listLink->SetRect(list);
  if (m_scroll && m_scroll->IsLinked()) {
    const int width = RectWidth(m_clientRect);
    const int height = RectHeight(m_clientRect);
    m_scroll->SetWindowPos(width - kScrollBarWidth, 0, kScrollBarWidth, height);
    // The scroll range is the last row's bottom plus the margin, paged by the list height. With
    // three rows that is 60 + 4 = 64.
    const int content = m_items.empty() ? 0 : m_items.back()->rect.bottom + kMargin;
    m_scroll->SetRange(content, RectHeight(list));
    m_listLink->SetScroll(0, m_scroll->GetPosition());
  } else {
    m_listLink->SetScroll(0, 0);
  }
}

void CQSComboBox::OnCreate() {
  // The base makes the window's links and, through CreateDecoration, the
  // back and list links.
  CQSBaseWindow::OnCreate();
  const int width = RectWidth(m_clientRect);
  const int height = RectHeight(m_clientRect);
  m_scroll = std::make_unique<CQSScrollV>();
  const SScrollParameters parameters{0, 0, 0, kItemPitch};
  // The bar steps one item pitch per line and hugs the client's right edge. If Create fails, the
  // bar stays unlinked, and LayoutLinks then keeps the list unscrolled.
  if (m_scroll->Create(RECT{width - kScrollBarWidth, 0, width, height}, kScrollBarId, &parameters, this)) {
    m_scroll->SetRepeatDivisors(4, 4);
    m_scroll->ShowWindow(DXSW_SHOW);
  }
  if (m_listLink) {
    // The highlight sits on layer 2 of the list link, under the item text that OnUpdateVisible
    // adds on layer 3. It starts hidden until SetHot finds an item.
    m_highlight = new CSelectWordBrush;
    m_highlight->AddRef();
    m_listLink->Insert(m_highlight, 2);
    m_highlight->Init(RECT{0, 0, width, height}, kHighlightColour);
    m_highlight->SetVisible(FALSE);
  }
  LayoutItems();
  LayoutLinks();
  m_needsRebuild = TRUE;
}

void CQSComboBox::CreateDecoration() {
  CQSBaseWindow::CreateDecoration();
  RECT client;
  GetClientRectScreen(client);
  if (m_backLink == nullptr) m_backLink = NewWindowLink(client);
  if (m_listLink == nullptr) m_listLink = NewWindowLink(client);
  drawlink::AddWindowBrush(m_backLink, 4, RECT{0, 0, RectWidth(client), RectHeight(client)}, 1, 0xFFFFFFFF);
}

void CQSComboBox::DestroyDrawLinks() {
  CQSBaseWindow::DestroyDrawLinks();
  DeleteWindowLink(m_listLink);
  DeleteWindowLink(m_backLink);
  // The highlight belonged to the list link just deleted, so only the pointer is dropped here.
  m_highlight = nullptr;
}

void CQSComboBox::OnDestroy() {
  CQSBaseWindow::OnDestroy();
  m_items.clear();
  m_hotItem = -1;
}

void CQSComboBox::OnRectChanged(BOOL moved, BOOL sized) {
  CQSBaseWindow::OnRectChanged(moved, sized);
  LayoutItems();
  LayoutLinks();
  m_needsRebuild = TRUE;
}

void CQSComboBox::OnVScroll(int id) {
  if (id != kScrollBarId || m_listLink == nullptr || !m_scroll) return;
  m_listLink->SetScroll(0, m_scroll->GetPosition());
  m_needsRebuild = TRUE;
}

void CQSComboBox::OnDraw() {
  CQSBaseWindow::OnDraw();
  if (m_backLink) m_backLink->Draw();
  if (m_listLink) m_listLink->Draw();
}

// Text primitives are tagged with kTextKey so each rebuild can remove the previous set before
// adding new ones. Rows outside the scrolled visible rect get no text. Disabled rows use the
// button's disabled colour.
void CQSComboBox::OnUpdateVisible(DWORD) {
  if (m_listLink == nullptr || !m_needsRebuild) return;
  m_listLink->RemoveByKey(kTextKey, TRUE);
  const RECT visible = m_listLink->GetContentRect();
  for (const auto& item : m_items) {
    RECT meet;
    if (!::IntersectRect(&meet, &item->rect, &visible)) continue;
    const D3DCOLOR colour = item->enabled ? item->textColour : CQSButton::DisabledColour(item->textColour);
    if (CImageFont* text =
            drawlink::AddText(m_listLink, item->text.c_str(), item->rect.left, item->rect.top, 3, colour, -1))
      text->SetKey(kTextKey);
  }
  m_needsRebuild = FALSE;
}

// Maps a client point into row coordinates: it shifts by the client's screen origin, removes the
// list's offset, and adds the scroll offset. This lets the point be tested directly against item
// rects.
POINT CQSComboBox::ToContent(POINT clientPoint) const {
  if (m_listLink == nullptr) return clientPoint;
  RECT client;
  GetClientRectScreen(client);
  const RECT& list = m_listLink->GetRect();
  const POINT scroll = m_listLink->GetScrollOffset();
  return POINT{clientPoint.x + client.left - list.left + scroll.x, clientPoint.y + client.top - list.top + scroll.y};
}

int CQSComboBox::ItemAt(POINT clientPoint) const {
  const POINT p = ToContent(clientPoint);
  for (int i = 0; i < GetItemCount(); ++i)
    if (::PtInRect(&m_items[i]->rect, p)) return i;
  return -1;
}

void CQSComboBox::Post(int code, int param) {
  if (m_parent) m_parent->PostCommand(m_id, code, param);
}

void CQSComboBox::SetHot(int index) {
  if (m_highlight) {
    if (index >= 0) {
      // The highlight is 2 pixels larger than the row on each side. It is rebuilt only when that
      // rect actually moves.
      RECT r = m_items[index]->rect;
      ::InflateRect(&r, 2, 2);
      if (!::EqualRect(&r, &m_highlight->GetRect())) m_highlight->Init(r, kHighlightColour);
    }
    m_highlight->SetVisible(index >= 0);
  }
  // The parent hears kComboHot only when the hot item changes, with the item's value, or 0 when
  // none is hot.
  if (index == m_hotItem) return;
  m_hotItem = index;
  Post(kComboHot, index >= 0 ? m_items[index]->value : 0);
}

void CQSComboBox::OnUpdate(DWORD) {
  // The cursor goes from screen to main-window client, then to box client coordinates, so the
  // highlight follows the mouse even without mouse-move events.
  POINT cursor{};
  if (!::GetCursorPos(&cursor)) return;
  if (CDxWindowManager::Exists())
    if (HWND main = CDxWindowManager::GetInstance()->GetMainWindow()) ::ScreenToClient(main, &cursor);
  ScreenToClient(cursor);
  SetHot(ItemAt(cursor));
}

BOOL CQSComboBox::OnLButtonDown(UINT, POINT point) {
  SetHot(ItemAt(point));
  // A press off every row dismisses the box only when it lands outside the box itself. A press on
  // the margins or scroll area inside the box does nothing.
  if (m_hotItem < 0) {
    const RECT box{0, 0, RectWidth(m_windowRect), RectHeight(m_windowRect)};
    if (!::PtInRect(&box, point)) Close(0);
    return TRUE;
  }
  const CQSComboItem& item = *m_items[m_hotItem];
  if (item.enabled) {
    PlayUiSound(kPickSound);
    Post(kComboPicked, item.value);
  }
  return TRUE;
}

// A release over the same enabled hot row also posts kComboPicked, in addition to the one posted
// on the press.
BOOL CQSComboBox::OnLButtonUp(UINT, POINT point) {
  if (m_hotItem < 0 || m_hotItem >= GetItemCount()) return TRUE;
  const CQSComboItem& item = *m_items[m_hotItem];
  const POINT p = ToContent(point);
  if (item.enabled && ::PtInRect(&item.rect, p)) Post(kComboPicked, item.value);
  return TRUE;
}

// Only plays the sound and posts kComboDismissed; destroying the box is left to the parent.
BOOL CQSComboBox::Close(int) {
  PlayUiSound(kDismissSound);
  Post(kComboDismissed, 0);
  return TRUE;
}
