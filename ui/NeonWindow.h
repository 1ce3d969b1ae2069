// The glowing text windows: CNeonWindow shows one line that scrolls left
// (16 pixels a second, wrapping without a jump) when it is wider than the
// window; CQSPopupNeonWindow is a framed pop-up text and CQSNetWaitWindow a
// waiting text, both with letters that ripple in colour.
#pragma once

#include <string>

#include "ui/QSBaseWindow.h"

class CImageFont;

// The ripple colour at `degrees` (0..179): opaque, red 0..240 by the sine,
// green and blue 240.
D3DCOLOR NeonRippleColour(int degrees);
// Colours the glyphs of `text` from `phase` in 6-degree steps (each glyph
// shaded across its width) and answers the next phase.
int ApplyNeonRipple(CImageFont* text, int phase);

class CNeonWindow : public CQSBaseWindow {
  DECLARE_DYNCREATE(CNeonWindow)
 public:
  // The seam between the two copies of a scrolling text.
  static constexpr WCHAR kSeam = 0x3000;

  BOOL Create(const RECT& rect, int id, CDxWindow* parent, const WCHAR* text, D3DCOLOR colour, D3DCOLOR shadow);
  using CQSBaseWindow::Create;
  void SetText(const WCHAR* text);

  void OnUpdate(DWORD elapsedMs) override;
  void OnCreate() override;
  void OnRectChanged(BOOL moved, BOOL sized) override;
  void CreateDecoration() override {}
  void DestroyDrawLinks() override;

  const std::u16string& GetText() const { return m_text; }
  const std::u16string& GetDisplayText() const { return m_display; }
  int GetScrollX() const { return m_x; }
  int GetLoopWidth() const { return m_loopWidth; }
  CImageFont* GetTextPrimitive() const { return m_primitive; }

 private:
  void Rebuild();

  std::u16string m_text;
  std::u16string m_display;
  int m_x = 0;
  int m_y = 0;
  int m_loopWidth = 0;
  D3DCOLOR m_colour = 0xFFFFFFFF;
  D3DCOLOR m_shadow = 0;
  CImageFont* m_primitive = nullptr;
};

class CQSPopupNeonWindow : public CQSBaseWindow {
  DECLARE_DYNCREATE(CQSPopupNeonWindow)
 public:
  // Top-level (modal), the text's extent grown by 16 each side, centred on
  // the parent.
  BOOL Create(const WCHAR* text, int id, CDxWindow* parent);
  using CQSBaseWindow::Create;

  const SDxFrameMetrics& GetFrameMetrics() const override;
  void OnUpdate(DWORD elapsedMs) override;
  void OnCreate() override;
  void DestroyDrawLinks() override;

  int GetPhase() const { return m_phase; }
  CImageFont* GetTextPrimitive() const { return m_primitive; }

 private:
  std::u16string m_text;
  int m_phase = 0;
  CImageFont* m_primitive = nullptr;
  SIZE m_extent{0, 0};
};

class CQSNetWaitWindow : public CQSBaseWindow {
  DECLARE_DYNCREATE(CQSNetWaitWindow)
 public:
  // The text of message `messageId` (816 by default).
  explicit CQSNetWaitWindow(DWORD messageId = 816);
  // A child as large as its text at `position`.
  BOOL Create(POINT position, int id, CDxWindow* parent);
  using CQSBaseWindow::Create;

  void OnUpdate(DWORD elapsedMs) override;
  void OnCreate() override;
  void CreateDecoration() override {}
  void DestroyDrawLinks() override;

  const std::u16string& GetText() const { return m_text; }
  int GetPhase() const { return m_phase; }
  CImageFont* GetTextPrimitive() const { return m_primitive; }

 private:
  int m_phase = 0;
  CImageFont* m_primitive = nullptr;
  std::u16string m_text;
  SIZE m_extent{0, 0};
};
