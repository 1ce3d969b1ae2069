/*
 * Draws the glowing text windows on the toolkit's draw links. CNeonWindow rebuilds its one text
 * primitive whenever its text, creation or rectangle changes. OnUpdate then only moves that
 * primitive, so the pointer is cleared whenever the links are destroyed. The pop-up and waiting
 * windows measure their text, size the window from it and add the text in OnCreate. On every
 * update they recolour its glyphs through ApplyNeonRipple, carrying the phase from one update to
 * the next.
 */
#include "ui/NeonWindow.h"

#include <algorithm>
#include <cmath>

#include "core/FormatMessageMap.h"
#include "render/QSDrawLink.h"
#include "ui/ImageFont.h"
#include "ui/QSDrawLinkFactory.h"
#include "ui/RectSize.h"

IMPLEMENT_DYNCREATE(CNeonWindow, CQSBaseWindow)
IMPLEMENT_DYNCREATE(CQSPopupNeonWindow, CQSBaseWindow)
IMPLEMENT_DYNCREATE(CQSNetWaitWindow, CQSBaseWindow)

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRippleStep = 6;
constexpr int kPopupMargin = 16;

}  // namespace

// Red follows the sine scaled to 240 and clamped to a byte; green and blue stay at 0xF0. At 0
// degrees the colour is 0xFF00F0F0, and at 90 it is 0xFFF0F0F0.
D3DCOLOR NeonRippleColour(int degrees) {
  const int red = static_cast<int>(std::sin(degrees * kPi / 180.0) * 240.0);
  return 0xFF00F0F0u | (static_cast<DWORD>(std::clamp(red, 0, 255)) << 16);
}

int ApplyNeonRipple(CImageFont* text, int phase) {
  if (text == nullptr) return phase;
  // Brings any phase, negative ones included, into 0..179: -6 becomes 174.
  int a = ((phase % 180) + 180) % 180;
  // Each glyph's left corners take angle a and its right corners a+6, and the next glyph starts at
  // that same angle, so the shade runs on without a step; a null glyph ends the loop early.
  for (int i = 0; i < text->GetGlyphCount(); ++i) {
    SImageFontGlyph* glyph = text->GetGlyph(i);
    if (glyph == nullptr) break;
    glyph->colors[0] = glyph->colors[2] = NeonRippleColour(a);
    a = (a + kRippleStep) % 180;
    glyph->colors[1] = glyph->colors[3] = NeonRippleColour(a);
  }
  text->SetDirty(1);
  // The next phase is 6 lower, with 0 wrapping to 174. On the following update each glyph takes
  // the colours its left neighbour had, so the ripple moves one glyph to the right per update.
  int next = phase - kRippleStep;
  if (next < 0) next += 180;
  return next;
}

// --- CNeonWindow ---------------------------------------------------------------------------

BOOL CNeonWindow::Create(const RECT& rect, int id, CDxWindow* parent, const WCHAR* text, D3DCOLOR colour,
                         D3DCOLOR shadow) {
  // The colours are stored before SetText because Rebuild reads them; before creation there is no
  // client link, so Rebuild does nothing and OnCreate builds the text.
  m_colour = colour;
  m_shadow = shadow;
  SetText(text);
  return CDxWindow::Create(rect, DXWK_CHILD, DXWS_CLIPTOPARENT, id, parent);
}

void CNeonWindow::SetText(const WCHAR* text) {
  m_text = text ? text : u"";
  Rebuild();
}

void CNeonWindow::Rebuild() {
  if (m_clientLink == nullptr) return;
  // Every rebuild starts from an empty link and scroll offset 0, so a resize or a new text
  // restarts the scroll.
  m_clientLink->RemoveAll(TRUE);
  m_primitive = nullptr;
  m_x = 0;
  m_loopWidth = 0;
  m_display.clear();
  if (m_text.empty()) return;
  SIZE size = drawlink::MeasureText(m_text.c_str(), 0);
  m_loopWidth = size.cx;
  m_display = m_text;
  // Example: a client 200 wide and a text 300 wide scroll; if text plus seam measures 320, the
  // loop width is 320 and the second copy reaches x 0 when m_x reaches -320.
  if (RectWidth(m_clientRect) < size.cx) {
    // Two copies with a wide space between them: scrolling by the width of
    // the first and the space brings the second to where the first began.
    m_display += kSeam;
    size = drawlink::MeasureText(m_display.c_str(), 0);
    m_loopWidth = size.cx;
    m_display += m_text;
  }
  // Centred vertically: a 24-pixel client and a 16-pixel text give y 4.
  m_y = (RectHeight(m_clientRect) - size.cy) / 2;
  if (m_shadow != 0)
    m_primitive = drawlink::AddShadowText(m_clientLink, m_display.c_str(), m_x, m_y, 1, m_colour, m_shadow, 0);
  else
    m_primitive = drawlink::AddText(m_clientLink, m_display.c_str(), m_x, m_y, 1, m_colour, 0);
}

void CNeonWindow::OnCreate() {
  CQSBaseWindow::OnCreate();
  Rebuild();
}

void CNeonWindow::OnRectChanged(BOOL moved, BOOL sized) {
  CQSBaseWindow::OnRectChanged(moved, sized);
  Rebuild();
}

// The primitive lives in the client link that the base deletes, so the pointer must not outlive
// it.
void CNeonWindow::DestroyDrawLinks() {
  CQSBaseWindow::DestroyDrawLinks();
  m_primitive = nullptr;
}

void CNeonWindow::OnUpdate(DWORD elapsedMs) {
  if (m_clientLink == nullptr || m_primitive == nullptr) return;
  if (RectWidth(m_clientRect) >= m_loopWidth || m_loopWidth <= 0) return;
  // 160/10000 per millisecond is 16 pixels a second, rounded by MulDiv: 1000 ms gives 16 and 33 ms
  // gives 1, with at least one pixel per update; the cap keeps the int cast positive.
  const int step = std::max(1, ::MulDiv(160, static_cast<int>(std::min<DWORD>(elapsedMs, 0x7FFFFFFF)), 10000));
  m_x -= step;
  // A long pause may pass several loops at once.
  while (m_x <= -m_loopWidth) m_x += m_loopWidth;
  m_primitive->MoveTo(m_x, m_y);
}

// --- CQSPopupNeonWindow --------------------------------------------------------------------

BOOL CQSPopupNeonWindow::Create(const WCHAR* text, int id, CDxWindow* parent) {
  m_text = text ? text : u"";
  m_extent = drawlink::MeasureText(m_text.c_str(), 0);
  // The text extent with a 16-pixel margin on each side, centred in screen coordinates on the
  // parent, or on the screen when the parent is null.
  RECT rect{0, 0, m_extent.cx + 2 * kPopupMargin, m_extent.cy + 2 * kPopupMargin};
  CenterRect(rect, FALSE, parent);
  return CDxWindow::Create(rect, DXWK_TOPLEVEL, DXWS_MODAL, id, parent);
}

const SDxFrameMetrics& CQSPopupNeonWindow::GetFrameMetrics() const {
  // Static, zeroed metrics: no frame, and the returned reference stays valid.
  static const SDxFrameMetrics none{};
  return none;
}

void CQSPopupNeonWindow::OnCreate() {
  CQSBaseWindow::OnCreate();
  m_phase = 0;
  m_primitive = drawlink::AddText(m_clientLink, m_text.c_str(), kPopupMargin, kPopupMargin, 1, 0xFFFFFFFF, 0);
}

void CQSPopupNeonWindow::DestroyDrawLinks() {
  CQSBaseWindow::DestroyDrawLinks();
  m_primitive = nullptr;
}

void CQSPopupNeonWindow::OnUpdate(DWORD) {
  // One ripple step per update, whatever the elapsed time.
  if (m_primitive) m_phase = ApplyNeonRipple(m_primitive, m_phase);
}

// --- CQSNetWaitWindow ----------------------------------------------------------------------

CQSNetWaitWindow::CQSNetWaitWindow(DWORD messageId) {
  const WCHAR* text = FormatMessageText(messageId);
  m_text = text ? text : u"";
  m_extent = drawlink::MeasureText(m_text.c_str(), 0);
}

BOOL CQSNetWaitWindow::Create(POINT position, int id, CDxWindow* parent) {
  // Measured again: the font may have loaded since construction.
  m_extent = drawlink::MeasureText(m_text.c_str(), 0);
  const RECT rect{position.x, position.y, position.x + m_extent.cx, position.y + m_extent.cy};
  return CDxWindow::Create(rect, DXWK_CHILD, DXWS_CLIPTOPARENT, id, parent);
}

void CQSNetWaitWindow::OnCreate() {
  CQSBaseWindow::OnCreate();
  m_phase = 0;
  m_primitive = drawlink::AddText(m_clientLink, m_text.c_str(), 0, 0, 1, 0xFFFFFFFF, 0);
}

void CQSNetWaitWindow::DestroyDrawLinks() {
  CQSBaseWindow::DestroyDrawLinks();
  m_primitive = nullptr;
}

void CQSNetWaitWindow::OnUpdate(DWORD) {
  if (m_primitive) m_phase = ApplyNeonRipple(m_primitive, m_phase);
}
