// The UI's factories over the application's draw link: each creates a
// primitive, gives it one reference for the link, inserts it at the layer
// (0 to 15; a larger or negative layer counts as 15), sets it up and returns
// it. The caller may keep the pointer but does not own it. Text forms also
// take a message id (the localised message) and a point; lines, brushes and
// index backs take x, y, width, height; still sprites take a still
// reference. These forms only convert their arguments.
//
// The overlay link is one process-wide link over the whole screen, drawn
// after the windows and emptied at the end of every frame: it carries the
// tooltip, so that a tooltip shows only while its owner asks for it each
// frame.
#pragma once

#include "render/QSDrawLink.h"
#include "ui/QSButtonBrush.h"

class CImageFont;
class CWindowVerticalLine;
class CWindowHorizntalLine;
class CWindowBlueLine;
class CWindowBrush;
class CIndexBack;
class CFrameSprite;
class CStillSprite;

namespace drawlink {

// Texts; spacing is the line spacing (negative: none).
CImageFont* AddText(CQSDrawLink* link, const WCHAR* text, int x, int y, int layer, D3DCOLOR colour, int spacing);
CImageFont* AddText(CQSDrawLink* link, const WCHAR* text, POINT at, int layer, D3DCOLOR colour, int spacing);
CImageFont* AddText(CQSDrawLink* link, DWORD messageId, int x, int y, int layer, D3DCOLOR colour, int spacing);
CImageFont* AddText(CQSDrawLink* link, DWORD messageId, POINT at, int layer, D3DCOLOR colour, int spacing);
CImageFont* AddShadowText(CQSDrawLink* link, const WCHAR* text, int x, int y, int layer, D3DCOLOR colour,
                          D3DCOLOR shadow, int spacing);
CImageFont* AddShadowText(CQSDrawLink* link, DWORD messageId, int x, int y, int layer, D3DCOLOR colour, D3DCOLOR shadow,
                          int spacing);
CImageFont* AddShadowText(CQSDrawLink* link, const WCHAR* text, POINT at, int layer, D3DCOLOR colour, D3DCOLOR shadow,
                          int spacing);
CImageFont* AddShadowText(CQSDrawLink* link, DWORD messageId, POINT at, int layer, D3DCOLOR colour, D3DCOLOR shadow,
                          int spacing);
CImageFont* AddOutlineText(CQSDrawLink* link, const WCHAR* text, int x, int y, int layer, D3DCOLOR colour,
                           D3DCOLOR outline, int spacing);
CImageFont* AddOutlineText(CQSDrawLink* link, DWORD messageId, int x, int y, int layer, D3DCOLOR colour,
                           D3DCOLOR outline, int spacing);
CImageFont* AddOutlineText(CQSDrawLink* link, const WCHAR* text, POINT at, int layer, D3DCOLOR colour, D3DCOLOR outline,
                           int spacing);
CImageFont* AddOutlineText(CQSDrawLink* link, DWORD messageId, POINT at, int layer, D3DCOLOR colour, D3DCOLOR outline,
                           int spacing);
// Placed with its bottom-right corner at (x, y).
CImageFont* AddTextRightBottom(CQSDrawLink* link, const WCHAR* text, int x, int y, int layer, D3DCOLOR colour,
                               int spacing);
CImageFont* AddTextRightBottom(CQSDrawLink* link, DWORD messageId, int x, int y, int layer, D3DCOLOR colour,
                               int spacing);
CImageFont* AddShadowTextRightBottom(CQSDrawLink* link, const WCHAR* text, int x, int y, int layer, D3DCOLOR colour,
                                     D3DCOLOR shadow, int spacing);
CImageFont* AddShadowTextRightBottom(CQSDrawLink* link, DWORD messageId, int x, int y, int layer, D3DCOLOR colour,
                                     D3DCOLOR shadow, int spacing);
CImageFont* AddOutlineTextRightBottom(CQSDrawLink* link, const WCHAR* text, int x, int y, int layer, D3DCOLOR colour,
                                      D3DCOLOR outline, int spacing);
CImageFont* AddOutlineTextRightBottom(CQSDrawLink* link, DWORD messageId, int x, int y, int layer, D3DCOLOR colour,
                                      D3DCOLOR outline, int spacing);
CImageFont* AddSizedText(CQSDrawLink* link, const WCHAR* text, int x, int y, int layer, SIZE glyphSize, D3DCOLOR colour,
                         int spacing);
CImageFont* AddSizedText(CQSDrawLink* link, DWORD messageId, int x, int y, int layer, SIZE glyphSize, D3DCOLOR colour,
                         int spacing);

// Lines, brushes and backs.
CWindowVerticalLine* AddVerticalLine(CQSDrawLink* link, const RECT& rect, int layer, D3DCOLOR colour);
CWindowVerticalLine* AddVerticalLine(CQSDrawLink* link, int x, int y, int width, int height, int layer,
                                     D3DCOLOR colour);
CWindowHorizntalLine* AddHorizontalLine(CQSDrawLink* link, const RECT& rect, int layer, D3DCOLOR colour);
CWindowHorizntalLine* AddHorizontalLine(CQSDrawLink* link, int x, int y, int width, int height, int layer,
                                        D3DCOLOR colour);
CWindowBlueLine* AddBlueLine(CQSDrawLink* link, const RECT& rect, int layer, D3DCOLOR colour);
CWindowBlueLine* AddBlueLine(CQSDrawLink* link, int x, int y, int width, int height, int layer, D3DCOLOR colour);
CWindowBrush* AddWindowBrush(CQSDrawLink* link, int kind, const RECT& rect, int layer, D3DCOLOR colour);
CWindowBrush* AddWindowBrush(CQSDrawLink* link, int kind, int x, int y, int width, int height, int layer,
                             D3DCOLOR colour);
CIndexBack* AddIndexBack(CQSDrawLink* link, const RECT& rect, int layer, D3DCOLOR colour);
CIndexBack* AddIndexBack(CQSDrawLink* link, int x, int y, int width, int height, int layer, D3DCOLOR colour);

// Sprites.
CFrameSprite* AddFrameSprite(CQSDrawLink* link, DWORD image, int x, int y, int layer, D3DCOLOR colour,
                             D3DCOLOR frameColour);
CFrameSprite* AddFrameSprite(CQSDrawLink* link, DWORD image, int x, int y, int layer, D3DCOLOR topLeft,
                             D3DCOLOR topRight, D3DCOLOR bottomLeft, D3DCOLOR bottomRight, D3DCOLOR frameColour);
// A still of cache `slot` of the still-cache table at its own size.
CStillSprite* AddStillSprite(CQSDrawLink* link, int slot, DWORD groupKey, DWORD imageKey, int x, int y, int layer,
                             D3DCOLOR colour);
CStillSprite* AddStillSprite(CQSDrawLink* link, int slot, DWORD groupKey, DWORD imageKey, POINT at, int layer,
                             D3DCOLOR colour);
// Stretched into `rect`.
CStillSprite* AddStillSprite(CQSDrawLink* link, int slot, DWORD groupKey, DWORD imageKey, const RECT& rect, int layer,
                             D3DCOLOR colour);
CStillSprite* AddStillSprite(CQSDrawLink* link, const SStillImageRef& image, int x, int y, int layer, D3DCOLOR colour);
CStillSprite* AddStillSprite(CQSDrawLink* link, const SStillImageRef& image, const RECT& rect, int layer,
                             D3DCOLOR colour);

// An index back over `rect` with the message's text centred in it (widened
// by `margin` each side, and to the text's width); both get `key`.
void AddIndexLabel(CQSDrawLink* link, const RECT& rect, int layer, DWORD messageId, int margin, DWORD key,
                   D3DCOLOR textColour);

struct SIndexLabelItem {
  int x = 0, y = 0;
  DWORD messageId = 0;
  DWORD key = 0;
};
// Labels of one common width: the largest of `minimumWidth` and every
// text's width + 2 x margin; each 20 high, black text.
void AddIndexLabels(CQSDrawLink* link, const SIndexLabelItem* items, int count, int minimumWidth, int layer,
                    int margin);

// The width and height of a text laid out without wrapping.
SIZE MeasureText(const WCHAR* text, int spacing);

}  // namespace drawlink

// The overlay link.
// Creates the link over the window manager's screen (registered with the
// restore manager), or sets its rectangle and empties it.
void ResetOverlayLink();
// Empties the overlay and shows `text` in a box at the anchor's bottom-left
// corner, above the anchor when there is no room below, moved left to stay
// 4 pixels inside the screen. FALSE without a link or a text.
BOOL ShowTooltip(const RECT& anchor, const WCHAR* text);
void DrawOverlayLink();
void DestroyOverlayLink();
// Null until the first reset.
CQSDrawLink* GetOverlayLink();
