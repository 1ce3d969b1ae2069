/*
 * Builds UI primitives into draw links and runs the process-wide overlay link. Every drawlink
 * factory goes through Insert, which allocates the primitive, takes a reference, files it under a
 * clamped layer and hands it back for the factory to set up. Message-id forms resolve through
 * Message and box forms through Box before calling the string or RECT form. Index labels pair an
 * index back with a centred text that share one key. The overlay link lives in g_overlayLink:
 * ResetOverlayLink creates or empties it, ShowTooltip refills it, DrawOverlayLink draws it and
 * DestroyOverlayLink frees it.
 */
#include "ui/QSDrawLinkFactory.h"

#include <algorithm>
#include <string>

#include "core/FormatMessageMap.h"
#include "render/RestoreManager.h"
#include "ui/DxWindowManager.h"
#include "ui/FrameSprite.h"
#include "ui/ImageFont.h"
#include "ui/StillCache.h"
#include "ui/StillSprite.h"
#include "ui/TextRasterizer.h"
#include "ui/WindowBrush.h"
#include "ui/WindowLine.h"

namespace drawlink {

namespace {

// A layer outside the link's counts as its last.
int Layer(int layer) {
  // Clamps rather than rejecting, so a bad layer still draws: with kLayerCount layers, both -1 and
  // kLayerCount become kLayerCount - 1.
  return layer < 0 || layer >= CQSDrawLink::kLayerCount ? CQSDrawLink::kLayerCount - 1 : layer;
}

// A null link creates nothing and yields null, which every factory below passes on to its caller;
// the reference is taken before Insert, so the primitive is counted from the moment the link holds
// it.
template <class T>
T* Insert(CQSDrawLink* link, int layer) {
  if (link == nullptr) return nullptr;
  T* primitive = new T;
  primitive->AddRef();
  link->Insert(primitive, Layer(layer));
  return primitive;
}

// A message id with no text yields an empty string rather than null, so the text forms never pass
// null on to SetText or MeasureText.
const WCHAR* Message(DWORD id) {
  const WCHAR* text = FormatMessageText(id);
  return text != nullptr ? text : u"";
}

// Converts x, y, width, height to an exclusive rectangle: Box(10, 20, 30, 5) is {10, 20, 40, 25}.
RECT Box(int x, int y, int width, int height) {
  return RECT{x, y, x + width, y + height};
}

}  // namespace

// Measures through the process's text rasterizer into a rectangle from the origin and returns its
// extent; without a rasterizer or a text it reports 0 x 0, which leaves right-bottom texts placed
// at (x, y) itself.
SIZE MeasureText(const WCHAR* text, int spacing) {
  CTextRasterizer* rasterizer = CTextRasterizer::GetInstance();
  if (rasterizer == nullptr || text == nullptr) return SIZE{0, 0};
  RECT rect{0, 0, 0, 0};
  rasterizer->MeasureText(text, &rect, -1, 0, spacing);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

CImageFont* AddText(CQSDrawLink* link, const WCHAR* text, int x, int y, int layer, D3DCOLOR colour, int spacing) {
  CImageFont* font = Insert<CImageFont>(link, layer);
  if (font != nullptr) font->SetText(text, x, y, colour, spacing);
  return font;
}

CImageFont* AddText(CQSDrawLink* link, const WCHAR* text, POINT at, int layer, D3DCOLOR colour, int spacing) {
  return AddText(link, text, at.x, at.y, layer, colour, spacing);
}

CImageFont* AddText(CQSDrawLink* link, DWORD messageId, int x, int y, int layer, D3DCOLOR colour, int spacing) {
  return AddText(link, Message(messageId), x, y, layer, colour, spacing);
}

CImageFont* AddText(CQSDrawLink* link, DWORD messageId, POINT at, int layer, D3DCOLOR colour, int spacing) {
  return AddText(link, Message(messageId), at.x, at.y, layer, colour, spacing);
}

CImageFont* AddShadowText(CQSDrawLink* link, const WCHAR* text, int x, int y, int layer, D3DCOLOR colour,
                          D3DCOLOR shadow, int spacing) {
  CImageFont* font = Insert<CImageFont>(link, layer);
  if (font != nullptr) font->SetShadowText(text, x, y, colour, shadow, spacing);
  return font;
}

CImageFont* AddShadowText(CQSDrawLink* link, DWORD messageId, int x, int y, int layer, D3DCOLOR colour, D3DCOLOR shadow,
                          int spacing) {
  return AddShadowText(link, Message(messageId), x, y, layer, colour, shadow, spacing);
}

CImageFont* AddOutlineText(CQSDrawLink* link, const WCHAR* text, int x, int y, int layer, D3DCOLOR colour,
                           D3DCOLOR outline, int spacing) {
  CImageFont* font = Insert<CImageFont>(link, layer);
  if (font != nullptr) font->SetOutlineText(text, x, y, colour, outline, spacing);
  return font;
}

CImageFont* AddOutlineText(CQSDrawLink* link, DWORD messageId, int x, int y, int layer, D3DCOLOR colour,
                           D3DCOLOR outline, int spacing) {
  return AddOutlineText(link, Message(messageId), x, y, layer, colour, outline, spacing);
}

// Measures with spacing 0 whatever `spacing` is, then shifts the top-left corner back by the size:
// a 40 x 12 text at (100, 50) starts at (60, 38).
CImageFont* AddTextRightBottom(CQSDrawLink* link, const WCHAR* text, int x, int y, int layer, D3DCOLOR colour,
                               int spacing) {
  const SIZE size = MeasureText(text, 0);
  return AddText(link, text, x - size.cx, y - size.cy, layer, colour, spacing);
}

CImageFont* AddTextRightBottom(CQSDrawLink* link, DWORD messageId, int x, int y, int layer, D3DCOLOR colour,
                               int spacing) {
  return AddTextRightBottom(link, Message(messageId), x, y, layer, colour, spacing);
}

CImageFont* AddShadowTextRightBottom(CQSDrawLink* link, const WCHAR* text, int x, int y, int layer, D3DCOLOR colour,
                                     D3DCOLOR shadow, int spacing) {
  const SIZE size = MeasureText(text, 0);
  return AddShadowText(link, text, x - size.cx, y - size.cy, layer, colour, shadow, spacing);
}

CImageFont* AddOutlineTextRightBottom(CQSDrawLink* link, const WCHAR* text, int x, int y, int layer, D3DCOLOR colour,
                                      D3DCOLOR outline, int spacing) {
  const SIZE size = MeasureText(text, 0);
  return AddOutlineText(link, text, x - size.cx, y - size.cy, layer, colour, outline, spacing);
}

// Unlike the other text forms, passes glyphSize on to the CImageFont::SetText overload that takes
// a size.
CImageFont* AddSizedText(CQSDrawLink* link, const WCHAR* text, int x, int y, int layer, SIZE glyphSize, D3DCOLOR colour,
                         int spacing) {
  CImageFont* font = Insert<CImageFont>(link, layer);
  if (font != nullptr) font->SetText(text, x, y, glyphSize, colour, spacing);
  return font;
}

CImageFont* AddShadowText(CQSDrawLink* link, const WCHAR* text, POINT at, int layer, D3DCOLOR colour, D3DCOLOR shadow,
                          int spacing) {
  return AddShadowText(link, text, at.x, at.y, layer, colour, shadow, spacing);
}

CImageFont* AddShadowText(CQSDrawLink* link, DWORD messageId, POINT at, int layer, D3DCOLOR colour, D3DCOLOR shadow,
                          int spacing) {
  return AddShadowText(link, Message(messageId), at.x, at.y, layer, colour, shadow, spacing);
}

CImageFont* AddOutlineText(CQSDrawLink* link, const WCHAR* text, POINT at, int layer, D3DCOLOR colour, D3DCOLOR outline,
                           int spacing) {
  return AddOutlineText(link, text, at.x, at.y, layer, colour, outline, spacing);
}

CImageFont* AddOutlineText(CQSDrawLink* link, DWORD messageId, POINT at, int layer, D3DCOLOR colour, D3DCOLOR outline,
                           int spacing) {
  return AddOutlineText(link, Message(messageId), at.x, at.y, layer, colour, outline, spacing);
}

CImageFont* AddShadowTextRightBottom(CQSDrawLink* link, DWORD messageId, int x, int y, int layer, D3DCOLOR colour,
                                     D3DCOLOR shadow, int spacing) {
  return AddShadowTextRightBottom(link, Message(messageId), x, y, layer, colour, shadow, spacing);
}

CImageFont* AddOutlineTextRightBottom(CQSDrawLink* link, DWORD messageId, int x, int y, int layer, D3DCOLOR colour,
                                      D3DCOLOR outline, int spacing) {
  return AddOutlineTextRightBottom(link, Message(messageId), x, y, layer, colour, outline, spacing);
}

CImageFont* AddSizedText(CQSDrawLink* link, DWORD messageId, int x, int y, int layer, SIZE glyphSize, D3DCOLOR colour,
                         int spacing) {
  return AddSizedText(link, Message(messageId), x, y, layer, glyphSize, colour, spacing);
}

// Shared by the three line types and CIndexBack, which set up from one rectangle and one colour;
// any type used here needs an Init(rect, colour).
template <class T>
T* AddColouredRect(CQSDrawLink* link, const RECT& rect, int layer, D3DCOLOR colour) {
  T* primitive = Insert<T>(link, layer);
  if (primitive != nullptr) primitive->Init(rect, colour);
  return primitive;
}

CWindowVerticalLine* AddVerticalLine(CQSDrawLink* link, const RECT& rect, int layer, D3DCOLOR colour) {
  return AddColouredRect<CWindowVerticalLine>(link, rect, layer, colour);
}

CWindowVerticalLine* AddVerticalLine(CQSDrawLink* link, int x, int y, int width, int height, int layer,
                                     D3DCOLOR colour) {
  return AddVerticalLine(link, Box(x, y, width, height), layer, colour);
}

CWindowHorizntalLine* AddHorizontalLine(CQSDrawLink* link, const RECT& rect, int layer, D3DCOLOR colour) {
  return AddColouredRect<CWindowHorizntalLine>(link, rect, layer, colour);
}

CWindowHorizntalLine* AddHorizontalLine(CQSDrawLink* link, int x, int y, int width, int height, int layer,
                                        D3DCOLOR colour) {
  return AddHorizontalLine(link, Box(x, y, width, height), layer, colour);
}

CWindowBlueLine* AddBlueLine(CQSDrawLink* link, const RECT& rect, int layer, D3DCOLOR colour) {
  return AddColouredRect<CWindowBlueLine>(link, rect, layer, colour);
}

CWindowBlueLine* AddBlueLine(CQSDrawLink* link, int x, int y, int width, int height, int layer, D3DCOLOR colour) {
  return AddBlueLine(link, Box(x, y, width, height), layer, colour);
}

// The kind is passed to the brush's Init unchanged.
CWindowBrush* AddWindowBrush(CQSDrawLink* link, int kind, const RECT& rect, int layer, D3DCOLOR colour) {
  CWindowBrush* brush = Insert<CWindowBrush>(link, layer);
  if (brush != nullptr) brush->Init(kind, rect, colour);
  return brush;
}

CWindowBrush* AddWindowBrush(CQSDrawLink* link, int kind, int x, int y, int width, int height, int layer,
                             D3DCOLOR colour) {
  return AddWindowBrush(link, kind, Box(x, y, width, height), layer, colour);
}

CIndexBack* AddIndexBack(CQSDrawLink* link, const RECT& rect, int layer, D3DCOLOR colour) {
  return AddColouredRect<CIndexBack>(link, rect, layer, colour);
}

CIndexBack* AddIndexBack(CQSDrawLink* link, int x, int y, int width, int height, int layer, D3DCOLOR colour) {
  return AddIndexBack(link, Box(x, y, width, height), layer, colour);
}

CFrameSprite* AddFrameSprite(CQSDrawLink* link, DWORD image, int x, int y, int layer, D3DCOLOR colour,
                             D3DCOLOR frameColour) {
  CFrameSprite* sprite = Insert<CFrameSprite>(link, layer);
  if (sprite != nullptr) sprite->SetImage(image, x, y, colour, frameColour);
  return sprite;
}

CFrameSprite* AddFrameSprite(CQSDrawLink* link, DWORD image, int x, int y, int layer, D3DCOLOR topLeft,
                             D3DCOLOR topRight, D3DCOLOR bottomLeft, D3DCOLOR bottomRight, D3DCOLOR frameColour) {
  CFrameSprite* sprite = Insert<CFrameSprite>(link, layer);
  if (sprite != nullptr) sprite->SetImage(image, x, y, topLeft, topRight, bottomLeft, bottomRight, frameColour);
  return sprite;
}

// Resolves the slot with GetStillCache when the sprite is inserted, so the sprite is bound to
// whichever cache holds that slot at that moment.
CStillSprite* AddStillSprite(CQSDrawLink* link, int slot, DWORD groupKey, DWORD imageKey, int x, int y, int layer,
                             D3DCOLOR colour) {
  CStillSprite* sprite = Insert<CStillSprite>(link, layer);
  if (sprite != nullptr) sprite->SetImage(GetStillCache(slot), groupKey, imageKey, x, y, colour);
  return sprite;
}

CStillSprite* AddStillSprite(CQSDrawLink* link, int slot, DWORD groupKey, DWORD imageKey, POINT at, int layer,
                             D3DCOLOR colour) {
  return AddStillSprite(link, slot, groupKey, imageKey, at.x, at.y, layer, colour);
}

CStillSprite* AddStillSprite(CQSDrawLink* link, int slot, DWORD groupKey, DWORD imageKey, const RECT& rect, int layer,
                             D3DCOLOR colour) {
  CStillSprite* sprite = Insert<CStillSprite>(link, layer);
  if (sprite != nullptr) sprite->SetImageRect(GetStillCache(slot), groupKey, imageKey, rect, colour);
  return sprite;
}

// The SStillImageRef forms only unpack slot, group key and image key.
CStillSprite* AddStillSprite(CQSDrawLink* link, const SStillImageRef& image, int x, int y, int layer, D3DCOLOR colour) {
  return AddStillSprite(link, image.cacheIndex, image.pack, image.imageId, x, y, layer, colour);
}

CStillSprite* AddStillSprite(CQSDrawLink* link, const SStillImageRef& image, const RECT& rect, int layer,
                             D3DCOLOR colour) {
  return AddStillSprite(link, image.cacheIndex, image.pack, image.imageId, rect, layer, colour);
}

// A null link adds nothing; the message text is copied into a local string, so it is independent
// of the buffer FormatMessageText returned while it is measured and drawn.
void AddIndexLabel(CQSDrawLink* link, const RECT& rect, int layer, DWORD messageId, int margin, DWORD key,
                   D3DCOLOR textColour) {
  if (link == nullptr) return;
  const std::u16string text = Message(messageId);
  RECT box = rect;
  SIZE size{0, 0};
  // Only a non-empty text widens the box: rect {10, 0, 60, 20}, margin 4 and a 70 x 12 text give
  // box {6, 0, 64, 20}, then right becomes 76 to fit the text.
  if (!text.empty()) {
    size = MeasureText(text.c_str(), 0);
    box.left -= margin;
    box.right += margin;
    if (box.right - box.left < size.cx) box.right = box.left + size.cx;
  }
  // The back covers `rect` itself, not the widened box, and goes in even for an empty text; its
  // colour is fixed at 0xFFFFFFFF.
  if (CIndexBack* back = AddIndexBack(link, rect, layer, 0xFFFFFFFF)) back->SetKey(key);
  if (text.empty()) return;
  // Centres in the widened box: in the example above x = 6 + (76 - 6 - 70) / 2 = 6 and y = 0 + (20
  // - 12) / 2 = 4, so a text wider than `rect` reaches past the back's edges.
  const int x = box.left + (box.right - box.left - size.cx) / 2;
  const int y = box.top + (box.bottom - box.top - size.cy) / 2;
  // The text carries the same key as the back.
  if (CImageFont* font = AddText(link, text.c_str(), x, y, layer, textColour, -1)) font->SetKey(key);
}

void AddIndexLabels(CQSDrawLink* link, const SIndexLabelItem* items, int count, int minimumWidth, int layer,
                    int margin) {
  // Nothing is added for a null link, a null item array or a count of zero or less.
  if (link == nullptr || items == nullptr || count <= 0) return;
  int width = minimumWidth;
  // The first pass finds the common width: minimumWidth 60, margin 4 and texts 40 and 70 wide give
  // max(60, 48, 78) = 78.
  for (int i = 0; i < count; ++i)
    width = std::max(width, int(MeasureText(Message(items[i].messageId), 0).cx) + 2 * margin);
  for (int i = 0; i < count; ++i) {
    const SIndexLabelItem& item = items[i];
    // The second pass places each label at its own x, y with that width; AddIndexLabel widens by
    // margin again, so in the example the 70-wide text centres in an 86-wide box starting at x -
    // 4, landing at x + 4.
    AddIndexLabel(link, RECT{item.x, item.y, item.x + width, item.y + 20}, layer, item.messageId, margin, item.key,
                  0xFF000000);
  }
}

}  // namespace drawlink

// --- the overlay link ------------------------------------------------------------------

namespace {

// Created by the first ResetOverlayLink and deleted only by DestroyOverlayLink.
CQSDrawLink* g_overlayLink = nullptr;

// Without a window manager the overlay gets an empty rectangle.
RECT OverlayScreen() {
  CDxWindowManager* windows = CDxWindowManager::GetInstance();
  return windows != nullptr ? windows->GetScreenRect() : RECT{0, 0, 0, 0};
}

}  // namespace

CQSDrawLink* GetOverlayLink() {
  return g_overlayLink;
}

// The first call creates the link, sets its scroll to 0, 0 and registers it; later calls re-read
// the screen rectangle, so the overlay follows a resized screen, and clear it with RemoveAll(1).
void ResetOverlayLink() {
  if (g_overlayLink == nullptr) {
    g_overlayLink = new CQSDrawLink;
    g_overlayLink->SetRect(OverlayScreen());
    g_overlayLink->SetScroll(0, 0);
    if (CRestoreManager* restore = CRestoreManager::GetInstance()) restore->Register(g_overlayLink);
    return;
  }
  g_overlayLink->SetRect(OverlayScreen());
  g_overlayLink->RemoveAll(1);
}

BOOL ShowTooltip(const RECT& anchor, const WCHAR* text) {
  // The overlay is cleared before any check, so a call with a null or empty text hides the tooltip
  // already there and returns FALSE.
  if (g_overlayLink != nullptr) g_overlayLink->RemoveAll(1);
  if (g_overlayLink == nullptr || text == nullptr || text[0] == 0) return 0;
  // Spacing 2 matches the text drawn below; a text that measures empty in either direction shows
  // nothing.
  const SIZE size = drawlink::MeasureText(text, 2);
  if (size.cx <= 0 || size.cy <= 0) return 0;
  // The box pads the text by 4 on each side and starts at the anchor's bottom-left: anchor {100,
  // 200, 150, 220} and a 60 x 12 text give {100, 220, 168, 240}.
  RECT box{0, 0, size.cx + 8, size.cy + 8};
  OffsetRect(&box, anchor.left, anchor.bottom);
  RECT screen = OverlayScreen();
  InflateRect(&screen, -4, -4);
  // With the inset screen bottom at 236 the box overflows and flips above: top 220 + 200 - 240 - 4
  // = 176 and bottom 196, keeping its height of 20 and ending 4 pixels over the anchor; otherwise
  // it moves 4 pixels below the anchor.
  if (box.bottom > screen.bottom) {
    box.top += anchor.top - box.bottom - 4;
    box.bottom = anchor.top - 4;
  } else {
    OffsetRect(&box, 0, 4);
  }
  // A right overflow shifts the box left by exactly the overflow.
  if (box.right > screen.right) OffsetRect(&box, screen.right - box.right, 0);
  // The brush goes on layer 0 and the text on layer 1, placed 4 pixels in from the box's top-left
  // corner.
  if (CWindowBrush* brush = drawlink::AddWindowBrush(g_overlayLink, 6, box, 0, 0xFFFFFFFF)) brush->SetAutoResize(0);
  drawlink::AddText(g_overlayLink, text, box.left + 4, box.top + 4, 1, 0xFFFFFFFF, 2);
  return 1;
}

// Draws nothing before the first reset or after destruction.
void DrawOverlayLink() {
  if (g_overlayLink != nullptr) g_overlayLink->Draw();
}

// Empties and unregisters before deleting, so the restore manager no longer refers to the freed
// link; the pointer is reset so GetOverlayLink reports null and a later ResetOverlayLink creates a
// fresh link.
void DestroyOverlayLink() {
  if (g_overlayLink == nullptr) return;
  g_overlayLink->RemoveAll(1);
  if (CRestoreManager* restore = CRestoreManager::GetInstance()) restore->Unregister(g_overlayLink);
  delete g_overlayLink;
  g_overlayLink = nullptr;
}
