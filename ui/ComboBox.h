// CQSComboBox: the drop-down list of the game windows. A pop-up window
// showing a column of text items over a background brush; the item under
// the mouse is highlighted, a vertical scroll bar scrolls the list when the
// items do not fit, and the parent hears by posted commands (the box's id):
// (id, kComboHot, value of the new hot item or 0), (id, kComboPicked, value)
// and (id, kComboDismissed, 0). The box never destroys itself: the parent
// does, on a pick or a dismissal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/QSBaseWindow.h"

class CQSDrawLink;
class CSelectWordBrush;
class CQSScrollV;

constexpr int kComboHot = 0;
constexpr int kComboPicked = 1;
constexpr int kComboDismissed = 2;

// The height of a box meant to show `rows` items: 20 x rows + 12 (16 for 0
// or fewer).
int ComboListHeight(int rows);

struct CQSComboItem {
  BOOL enabled = TRUE;
  int value = 0;
  D3DCOLOR textColour = 0xFFFFFFFF;
  RECT rect{};  // list-content coordinates
  std::u16string text;
};

class CQSComboBox : public CQSBaseWindow {
  DECLARE_DYNCREATE(CQSComboBox)
 public:
  static constexpr int kScrollBarId = 13000;
  static constexpr int kScrollBarWidth = 16;
  static constexpr int kItemHeight = 16;
  static constexpr int kItemPitch = 20;
  static constexpr int kMargin = 4;
  static constexpr D3DCOLOR kHighlightColour = 0xFF40BBA9;
  static constexpr DWORD kTextKey = 0x80000000;
  static constexpr int kPickSound = 1536;
  static constexpr int kDismissSound = 1537;

  CQSComboBox();
  ~CQSComboBox() override;

  BOOL Create(const RECT& rect, DWORD style, int id, CDxWindow* parent);
  using CQSBaseWindow::Create;

  // Appends an item; answers its index.
  int AddItem(const WCHAR* text, D3DCOLOR textColour = 0xFFFFFFFF, int value = 0);
  // Answers the number of items left.
  int RemoveItem(int index);
  void RemoveAll();
  BOOL SetItemEnabled(int index, BOOL enabled);

  int GetItemCount() const { return static_cast<int>(m_items.size()); }
  const CQSComboItem* GetItem(int index) const;
  int GetHotItem() const { return m_hotItem; }
  int GetSelectedIndex() const { return m_selectedIndex; }
  void SetSelectedIndex(int index) { m_selectedIndex = index; }
  int GetMinimumWidth() const { return m_minimumWidth; }
  int GetCreationHeight() const { return m_creationHeight; }
  BOOL NeedsRebuild() const { return m_needsRebuild; }
  CQSDrawLink* GetListLink() const { return m_listLink; }
  CQSDrawLink* GetBackLink() const { return m_backLink; }
  CSelectWordBrush* GetHighlight() const { return m_highlight; }
  CQSScrollV* GetScrollBar() const { return m_scroll.get(); }

  void OnDestroy() override;
  void OnUpdate(DWORD elapsedMs) override;
  void OnDraw() override;
  void OnUpdateVisible(DWORD elapsedMs) override;
  BOOL OnLButtonDown(UINT keys, POINT point) override;
  BOOL OnLButtonUp(UINT keys, POINT point) override;
  // Dismisses the box: sound and command; the box stays.
  BOOL Close(int reason) override;
  void OnCreate() override;
  void OnRectChanged(BOOL moved, BOOL sized) override;
  void OnVScroll(int id) override;
  void CreateDecoration() override;
  void DestroyDrawLinks() override;

  void LayoutItems();
  void FitWidth();
  void LayoutLinks();
  // The item under a client point, or -1.
  int ItemAt(POINT clientPoint) const;

 private:
  // Makes `index` the hot item, moves the highlight and tells the parent
  // when it changed.
  void SetHot(int index);
  void Post(int code, int param);
  POINT ToContent(POINT clientPoint) const;
  void AfterItemsChanged();

  int m_minimumWidth = 0;
  int m_creationHeight = 0;
  int m_selectedIndex = -1;
  BOOL m_needsRebuild = TRUE;
  CSelectWordBrush* m_highlight = nullptr;
  int m_hotItem = -1;
  CQSDrawLink* m_listLink = nullptr;
  CQSDrawLink* m_backLink = nullptr;
  std::vector<std::unique_ptr<CQSComboItem>> m_items;
  std::unique_ptr<CQSScrollV> m_scroll;
};
