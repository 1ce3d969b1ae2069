/*
 * Implements the start-scene windows. CStartupWindow makes itself a bottom-most top-level window
 * under the screen root, and on each resize clears the previous layout's captions and buttons
 * before the derived Layout builds new ones. CreateImageButton adds a message-table caption,
 * centred on the button, to the client link. CStartSelectWindow places three such buttons. A click
 * on one stores its number 0..2 as the result and hides the window; any other command falls
 * through to the base handler.
 */
#include "ui/StartupWindow.h"

#include "core/FormatMessageMap.h"
#include "render/GraphicManager.h"
#include "render/QSDrawLink.h"
#include "ui/DxWindowManager.h"
#include "ui/ImageFont.h"
#include "ui/QSDrawLinkFactory.h"

IMPLEMENT_DYNCREATE(CStartupWindow, CQSBaseWindow)
IMPLEMENT_DYNCREATE(CStartSelectWindow, CStartupWindow)

namespace {

// The three start buttons: command ids 12000.., pictures of the start-up
// set (normal, two more looks, then the normal picture twice), captions.
struct SStartButton {
  DWORD firstImage;
  DWORD caption;
};
constexpr SStartButton kStartButtons[3] = {{0x10009, 29001}, {0x1000C, 29002}, {0x10006, 29003}};

}  // namespace

BOOL CStartupWindow::Create(const RECT& rect) {
  return CDxWindow::Create(rect, DXWK_TOPLEVEL, DXWS_BOTTOMMOST, kWindowId,
                           CDxWindowManager::GetInstance()->GetScreenRoot());
}

void CStartupWindow::OnCreate() {
  m_captions.clear();
  CQSBaseWindow::OnCreate();
}

void CStartupWindow::OnRectChanged(BOOL moved, BOOL sized) {
  CQSBaseWindow::OnRectChanged(moved, sized);
  // Relayout happens only on a size change and only once the client link exists, because captions
  // are drawn into that link.
  if (!sized || !m_clientLink) return;
  ClearLayout();
  Layout();
}

void CStartupWindow::OnCommand(int id, int code, int param) {
  if (!HandleCommand(id, code, param)) CQSBaseWindow::OnCommand(id, code, param);
}

void CStartupWindow::ClearLayout() {
  for (CImageFont* caption : m_captions)
    if (m_clientLink) m_clientLink->Remove(caption, TRUE);
  m_captions.clear();
  for (CQSButton* button : m_buttons) delete button;
  m_buttons.clear();
}

CTextureButton* CStartupWindow::CreateImageButton(int x, int y, int id, const STextureButtonIds& ids, DWORD captionId) {
  CTextureButton* button = CreateTextureButton(POINT{x, y}, DXBS_NOTABSTOP, id, this, ids);
  if (captionId != 0 && m_clientLink) {
    const WCHAR* text = FormatMessageText(captionId);
    if (text != nullptr && text[0] != 0) {
      const SIZE glyph{16, 16};
      CImageFont* caption = drawlink::AddSizedText(m_clientLink, text, 0, 0, 1, glyph, kCaptionColour, -1);
      if (caption != nullptr) {
        const RECT& area = button->GetWindowRect();
        const int width = caption->GetRect().right - caption->GetRect().left;
        // The caption is centred horizontally on the button. For example, a button 100 wide at
        // left 40 with a caption 60 wide puts the caption at x = 40 + (100 - 60) / 2 = 60.
        caption->MoveTo(area.left + ((area.right - area.left) - width) / 2, area.top + kCaptionOffset);
        m_captions.push_back(caption);
      }
    }
  }
  return button;
}

CImageFont* CStartupWindow::GetCaption(int index) const {
  // An index outside the caption list gives nullptr instead of failing.
  return index >= 0 && index < static_cast<int>(m_captions.size()) ? m_captions[static_cast<size_t>(index)] : nullptr;
}

// --- CStartSelectWindow --------------------------------------------------------------------

BOOL CStartSelectWindow::Create(const RECT& rect) {
  m_result = kNone;
  return CStartupWindow::Create(rect);
}

POINT CStartSelectWindow::ButtonPosition(int index, int windowWidth, int windowHeight) {
  // The buttons are spaced 200 apart, inside a 592 x 384 block centred in the window. In an 800 x
  // 600 window they sit at x = 104, 304, 504 and y = 108 + 272 = 380.
  return POINT{(windowWidth - 592) / 2 + 200 * index, (windowHeight - 384) / 2 + 272};
}

void CStartSelectWindow::Layout() {
  const int width = m_windowRect.right - m_windowRect.left;
  const int height = m_windowRect.bottom - m_windowRect.top;
  for (int i = 0; i < 3; ++i) {
    STextureButtonIds ids;
    ids.Fill(kStartButtons[i].firstImage);
    // Fill sets all five looks to the first picture, then looks 1 and 2 take the next two
    // pictures.
    ids[1] = kStartButtons[i].firstImage + 1;
    ids[2] = kStartButtons[i].firstImage + 2;
    const POINT at = ButtonPosition(i, width, height);
    CreateImageButton(at.x, at.y, kFirstButtonId + i, ids, kStartButtons[i].caption);
  }
}

BOOL CStartSelectWindow::HandleCommand(int id, int code, int) {
  // Only clicks on ids 12000..12002 are handled here; returning FALSE passes every other command
  // to CQSBaseWindow::OnCommand.
  if (id < kFirstButtonId || id > kFirstButtonId + 2 || code != DXBN_CLICKED) return FALSE;
  m_result = id - kFirstButtonId;
  Hide();
  return TRUE;
}
