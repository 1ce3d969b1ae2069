// CCommandBaseWindow: the base of the in-scene dialogs. A game window with a
// dialog background, a row of command buttons anchored to its bottom-right
// corner on a back plate, image buttons placed by table, and an embedded
// confirm window that it can put over itself (disabling itself until the
// confirm's OK closes it).
#pragma once

#include <string>
#include <vector>

#include "ui/MessageWindow.h"
#include "ui/NeonWindow.h"

class CDrawPrimitive;
class CStillCache;

// A window style bit read only by the command window: the plain background
// and the grey command plate.
constexpr DWORD CMDWS_WINDOWBRUSH = 0x10000;

// A command-row button: its first still image of the UI pack and its id.
struct SCommandButtonDesc {
  int firstImageId;
  int commandId;
};

// An image button placed by table; alignRight puts its right edge at x.
struct SImageButtonDesc {
  int firstImageId;
  int commandId;
  short x;
  short y;
  int alignRight;
};

// Places `rect` in the middle of the screen, 62 pixels above the centre
// (the room of the game's bottom bar), its size unchanged.
void CenterAboveScreenMiddle(RECT& rect);

class CCommandBaseWindow : public CQSBaseWindow {
  DECLARE_DYNCREATE(CCommandBaseWindow)
 public:
  static constexpr int kPopupId = 20060;
  static constexpr int kConfirmId = 20062;
  static constexpr int kNetWaitId = 20063;

  // One anchored command button: the offsets of its top-left corner from the
  // client area's bottom-right corner, and its size.
  struct SResize {
    struct SButton {
      int id;
      int offsetX;
      int offsetY;
      int width;
      int height;
    };
  };

  CCommandBaseWindow() = default;
  ~CCommandBaseWindow() override;

  void OnDestroy() override;
  void OnUpdate(DWORD) override {}
  void OnRectChanged(BOOL moved, BOOL sized) override;
  void OnCommand(int id, int code, int param) override;
  void CreateDecoration() override;
  void DestroyDrawLinks() override;

  // The command row: the records' buttons edge to edge, right-aligned 16
  // pixels from the client's right edge, on a back plate.
  void CreateCommandButtons(const SCommandButtonDesc* descs, int count);
  void CreateImageButtons(const SImageButtonDesc* descs, int count, DWORD style);
  void CreateImageButtonsEx(const SImageButtonDesc* descs, int count, int cacheIndex, DWORD pack, DWORD style);
  // Buttons side by side from `position`, left to right.
  void CreateButtonRow(const SCommandButtonDesc* descs, int count, POINT position, DWORD style);

  // The confirm window over this window (button kind 1); this window is
  // disabled until the confirm reports its OK, then closes.
  void ShowConfirm(const WCHAR* text);
  BOOL IsConfirmShown() const { return m_confirm.IsLinked(); }
  CConfirmWindow& GetConfirm() { return m_confirm; }

  // The pop-up neon text over this window; this window is disabled until
  // HidePopup.
  void ShowPopup(const WCHAR* text);
  void HidePopup();
  BOOL IsPopupShown() const { return m_popup.IsLinked(); }
  CQSPopupNeonWindow& GetPopup() { return m_popup; }
  const std::u16string& GetPopupText() const { return m_popupText; }
  // The network-wait text as a child at (x, y) of this window's client
  // area; shown again it moves there. It leaves this window enabled.
  void ShowNetWait(int x, int y);
  void HideNetWait();
  BOOL IsNetWaitShown() const { return m_netWait.IsLinked(); }
  CQSNetWaitWindow& GetNetWait() { return m_netWait; }

  BOOL HasCommandRow() const { return m_hasCommandRow; }
  // The command row's plate, in the coordinates of the background (the
  // window's): the background's width, the last 32 pixels of the client
  // area's height.
  const RECT& GetCommandRowRect() const { return m_commandRowRect; }
  CDrawPrimitive* GetCommandBack() const { return m_commandBack; }
  CDrawPrimitive* GetBackground() const { return m_background; }
  const std::vector<SResize::SButton>& GetAnchors() const { return m_anchors; }

 protected:
  RECT CommandRowPlate() const;
  // Replaces the back plate of the command row with one over `rect`.
  void CreateCommandBack(const RECT& rect, int layer);
  // The image set of a first image: first, first + 1, first + 2, first, first.
  static SButtonImageSet ImageSetOf(DWORD first);

  CDrawPrimitive* m_commandBack = nullptr;
  CDrawPrimitive* m_background = nullptr;
  BOOL m_hasCommandRow = FALSE;
  RECT m_commandRowRect{0, 0, 0, 0};
  std::vector<SResize::SButton> m_anchors;
  CConfirmWindow m_confirm;
  CQSPopupNeonWindow m_popup;
  std::u16string m_popupText;
  CQSNetWaitWindow m_netWait;
};
