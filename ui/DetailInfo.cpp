/*
 * Builds the floating detail panels and the holder that keeps the open one. Init makes a text link
 * and a back link and puts a window brush on the back link; SetData copies the payload and calls
 * Rebuild, which refills the text link from Lines() and calls Layout. Layout sizes both links to
 * the text's bounding box plus margins and places the panel beside its anchor inside the screen.
 * The holder keeps at most one panel, deleting the previous one on each Open, and CloseIfOwner
 * closes it only for its owner's key or when it has no owner.
 */
#include "ui/DetailInfo.h"

#include <algorithm>

#include "core/FormatMessageMap.h"
#include "render/QSDrawLink.h"
#include "render/RestoreManager.h"
#include "ui/DxWindowManager.h"
#include "ui/ImageFont.h"
#include "ui/QSDrawLinkFactory.h"
#include "ui/RectSize.h"
#include "ui/WindowBrush.h"
#include "ui/WindowLinks.h"

namespace {

// Inner margin on each side of the text, so a 120 x 20 text gives a 136 x 36 panel.
constexpr int kTextMargin = 8;
// The screen rectangle is shrunk by this on every side before the panel is placed.
constexpr int kScreenMargin = 4;
constexpr int kAnchorGap = 4;
constexpr int kLineGap = 4;

}  // namespace

CDetailInfoBase::~CDetailInfoBase() {
  DeleteWindowLink(m_textLink);
  DeleteWindowLink(m_backLink);
}

// Any links from an earlier Init are deleted first, so calling Init again replaces them; the 32 x
// 32 size holds only until SetData's Rebuild runs Layout.
void CDetailInfoBase::Init(const RECT& anchor, DWORD ownerKey) {
  m_anchor = anchor;
  m_rect = RECT{anchor.left, anchor.bottom, anchor.left + 32, anchor.bottom + 32};
  m_ownerKey = ownerKey;
  DeleteWindowLink(m_textLink);
  DeleteWindowLink(m_backLink);
  m_textLink = NewWindowLink(m_rect);
  m_backLink = NewWindowLink(m_rect);
  CreateBackground();
}

void CDetailInfoBase::CreateBrush(int kind) {
  if (m_backLink == nullptr) return;
  // The brush rectangle is in the link's own coordinates, starting at 0, 0.
  CWindowBrush* brush =
      drawlink::AddWindowBrush(m_backLink, kind, RECT{0, 0, RectWidth(m_rect), RectHeight(m_rect)}, 0, 0xFFFFFFFF);
  // The brush follows the panel's size.
  if (brush) brush->SetAutoResize(TRUE);
}

void CDetailInfoBase::CreateBackground() {
  CreateBrush(4);
}

void CDetailInfoTip::CreateBackground() {
  CreateBrush(6);
}

// Shows only the first entry of Lines(); an empty list leaves no text, and Layout then makes a 16
// x 16 panel.
void CDetailInfoBase::Rebuild() {
  if (m_textLink == nullptr) return;
  m_textLink->RemoveAll(TRUE);
  const std::vector<std::u16string> lines = Lines();
  if (!lines.empty()) drawlink::AddText(m_textLink, lines.front().c_str(), kTextMargin, kTextMargin, 1, 0xFFFFFFFF, 0);
  Layout();
}

// Stacks the lines, each one kLineGap below the previous line's bottom, and stops at the first
// line that cannot be added.
void CDetailInfoStrings::Rebuild() {
  if (m_textLink == nullptr) return;
  m_textLink->RemoveAll(TRUE);
  int y = kTextMargin;
  for (const std::u16string& line : m_lines) {
    CImageFont* text = drawlink::AddText(m_textLink, line.c_str(), kTextMargin, y, 1, 0xFFFFFFFF, 0);
    if (text == nullptr) break;
    y = text->GetRect().bottom + kLineGap;
  }
  Layout();
}

// Example: anchor {100, 200, 180, 220} with a 120 x 20 text gives 136 x 36; top is 224, and if 224
// + 36 passes the shrunk screen bottom, top becomes 200 - 4 - 36 = 160.
void CDetailInfoBase::Layout() {
  if (m_textLink == nullptr) return;
  RECT content{0, 0, 0, 0};
  if (m_textLink->GetCount() > 0) content = m_textLink->GetBoundingRect();
  const int width = RectWidth(content) + 2 * kTextMargin;
  const int height = RectHeight(content) + 2 * kTextMargin;
  RECT area = CDxWindowManager::GetInstance()->GetScreenRect();
  ::InflateRect(&area, -kScreenMargin, -kScreenMargin);
  // Below the anchor when it fits there, else above it.
  int top = m_anchor.bottom + kAnchorGap;
  if (top + height > area.bottom) top = m_anchor.top - kAnchorGap - height;
  int left = m_anchor.left;
  // Shifts left by the overflow past the right edge; a panel wider than the area can still pass
  // its left edge, and the top is not clamped.
  if (left + width > area.right) left -= left + width - area.right;
  m_rect = RECT{left, top, left + width, top + height};
  m_textLink->SetRect(m_rect);
  if (m_backLink) m_backLink->SetRect(m_rect);
}

void CDetailInfoBase::Draw() {
  if (m_backLink) m_backLink->Draw();
  if (m_textLink) m_textLink->Draw();
}

void CDetailInfoString::SetData(const CDetailData* data) {
  const CData* d = dynamic_cast<const CData*>(data);
  // A null payload or one of another class leaves the id at 0xFFFFFFFF, which Lines() treats as no
  // message.
  m_messageId = d ? d->messageId : 0xFFFFFFFF;
  Rebuild();
}

std::vector<std::u16string> CDetailInfoString::Lines() const {
  const WCHAR* text = m_messageId != 0xFFFFFFFF ? FormatMessageText(m_messageId) : nullptr;
  // Always one line; a missing message gives an empty string.
  return {text ? std::u16string(text) : std::u16string()};
}

void CDetailInfoStringEx::SetData(const CDetailData* data) {
  const CData* d = dynamic_cast<const CData*>(data);
  m_text = d ? d->text : std::u16string();
  Rebuild();
}

void CDetailInfoTip::SetData(const CDetailData* data) {
  const CData* d = dynamic_cast<const CData*>(data);
  m_text = d ? d->text : std::u16string();
  Rebuild();
}

void CDetailInfoStrings::SetData(const CDetailData* data) {
  const CData* d = dynamic_cast<const CData*>(data);
  m_lines = d ? d->lines : std::vector<std::u16string>();
  Rebuild();
}

// --- holder -----------------------------------------------------------------------------

void CDetailInfoHolder::Open(int type, const RECT& anchor, const CDetailInfoBase::CDetailData* data, DWORD ownerKey) {
  // Closing first means an unknown type leaves no panel open.
  Close();
  std::unique_ptr<CDetailInfoBase> panel;
  switch (type) {
    case kDetailInfoString:
      panel = std::make_unique<CDetailInfoString>();
      break;
    case kDetailInfoStringEx:
      panel = std::make_unique<CDetailInfoStringEx>();
      break;
    case kDetailInfoTip:
      panel = std::make_unique<CDetailInfoTip>();
      break;
    case kDetailInfoStrings:
      panel = std::make_unique<CDetailInfoStrings>();
      break;
    default:
      return;
  }
  // Init must come first, since SetData's Rebuild needs the links.
  panel->Init(anchor, ownerKey);
  panel->SetData(data);
  m_panel = std::move(panel);
}

void CDetailInfoHolder::Close() {
  m_panel.reset();
}

void CDetailInfoHolder::CloseIfOwner(DWORD key) {
  if (!m_panel) return;
  const DWORD owner = m_panel->GetOwnerKey();
  // A panel with owner 0 is closed for any key.
  if (owner != 0 && owner != key) return;
  Close();
}

void CDetailInfoHolder::Draw() {
  if (m_panel) m_panel->Draw();
}

CDetailInfoHolder* GetDetailInfoHolder() {
  // A function-local static, so the one holder is created on the first call.
  static CDetailInfoHolder holder;
  return &holder;
}

void CloseDetailInfoIfOwner(DWORD key) {
  GetDetailInfoHolder()->CloseIfOwner(key);
}
