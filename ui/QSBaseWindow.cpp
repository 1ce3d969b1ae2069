/*
 * Gives the toolkit's windows and buttons their drawing. Each CQSBaseWindow builds a client link
 * and a frame link in OnCreate, keeps them matched to its screen rectangle and its parent's clip,
 * and deletes them, with the primitives inside, when destroyed; every cached primitive pointer is
 * cleared at that moment. The window also owns the buttons it creates and deletes them with
 * itself. A button holds one link with a brush, whose state bits follow hover, focus, press, check
 * and enable, plus an optional caption that is laid out again after each change. Placement helpers
 * position rectangles against the screen, a window or a client area, and UI sounds pass through an
 * optional recorder before the sound service.
 */
#include "ui/QSBaseWindow.h"

#include "app/SoundService.h"
#include "core/FormatMessageMap.h"
#include "render/GraphicManager.h"
#include "render/QSDrawLink.h"
#include "render/RestoreManager.h"
#include "ui/DetailInfo.h"
#include "ui/DxWindowManager.h"
#include "ui/ImageFont.h"
#include "ui/QSDrawLinkFactory.h"
#include "ui/RectSize.h"
#include "ui/StillCache.h"
#include "ui/WindowBrush.h"
#include "ui/WindowLinks.h"

IMPLEMENT_DYNCREATE(CQSBaseWindow, CDxWindow)
IMPLEMENT_DYNCREATE(CQSButton, CDxButton)
IMPLEMENT_DYNCREATE(CTextureButton, CQSButton)
IMPLEMENT_DYNCREATE(CTextureCacheButton, CQSButton)
IMPLEMENT_DYNCREATE(CStillShadowButton, CQSButton)
IMPLEMENT_DYNCREATE(CStillShadowLampButton, CStillShadowButton)

namespace {

// Receives each UI sound id before it is played, even when no sound service exists.
UiSoundRecorder g_soundRecorder = nullptr;
DWORD g_detailInfoKey = 0;

// Brush bits that a state change keeps: the four look bits.
constexpr DWORD kLookBits = 0xF0000000;

RECT ScreenRectOf(const CDxWindow* window, bool client) {
  RECT rect;
  if (client)
    window->GetClientRectScreen(rect);
  else
    window->GetWindowRectScreen(rect);
  return rect;
}

// Places `rect` at (x, y) of the reference, then fits it to the screen when
// the reference is on the screen.
void PlaceAt(RECT& rect, int x, int y, BOOL clientCoordinates) {
  ::OffsetRect(&rect, x - rect.left, y - rect.top);
  // The offset above moves the top-left corner to (x, y) and keeps the size; only screen
  // placements are then pulled back onto the screen.
  if (!clientCoordinates) FitRectToScreen(rect);
}

}  // namespace

void PlayUiSound(int soundId) {
  if (g_soundRecorder) g_soundRecorder(soundId);
  if (ISoundService* sound = GetSoundService()) sound->PlaySe(soundId, 0);
}

void SetUiSoundRecorder(UiSoundRecorder recorder) {
  g_soundRecorder = recorder;
}

DWORD NewDetailInfoKey() {
  // Keys run 1..0x7FFFFFFF and wrap to 1, never 0, so 0 can mark a window without a key, as
  // OnDestroy leaves it.
  g_detailInfoKey = g_detailInfoKey >= 0x7FFFFFFF ? 1 : g_detailInfoKey + 1;
  return g_detailInfoKey;
}

SIZE SButtonImageSet::GetSize() const {
  CStillCache* cache = GetStillCache(0);
  // The size of the first image in the UI pack of still cache 0, or 0 by 0 when there is no cache.
  return cache ? cache->GetSize(kUiStillPack, ids[0]) : SIZE{0, 0};
}

SButtonImageSetEx SButtonImageSet::ToEx() const {
  SButtonImageSetEx ex;
  for (int i = 0; i < 5; ++i) {
    ex.imageIds[i] = ids[i];
    ex.packIds[i] = kUiStillPack;
  }
  return ex;
}

// --- placement --------------------------------------------------------------------------

RECT GetReferenceRect(BOOL clientCoordinates, const CDxWindow* window) {
  // With no window the reference is the whole screen; with client coordinates it is the client
  // size at origin 0,0; otherwise it is the window's outer rectangle on the screen.
  if (window == nullptr) return CDxWindowManager::GetInstance()->GetScreenRect();
  if (clientCoordinates) {
    const RECT& client = window->GetClientRect();
    return RECT{0, 0, RectWidth(client), RectHeight(client)};
  }
  return ScreenRectOf(window, false);
}

void FitRectInto(RECT& rect, const RECT& bounds) {
  int dx = 0;
  // The rectangle moves only on an axis where it is smaller than the bounds, never changes size,
  // and has its right or bottom overflow corrected first. Example: bounds 0..640 and a 100-wide
  // rectangle at 600..700 move it by -60 to 540..640; a rectangle 640 or wider stays where it is.
  if (RectWidth(rect) < RectWidth(bounds)) {
    if (rect.right > bounds.right)
      dx = bounds.right - rect.right;
    else if (rect.left < bounds.left)
      dx = bounds.left - rect.left;
  }
  int dy = 0;
  if (RectHeight(rect) < RectHeight(bounds)) {
    if (rect.bottom > bounds.bottom)
      dy = bounds.bottom - rect.bottom;
    else if (rect.top < bounds.top)
      dy = bounds.top - rect.top;
  }
  ::OffsetRect(&rect, dx, dy);
}

void FitRectToScreen(RECT& rect) {
  FitRectInto(rect, CDxWindowManager::GetInstance()->GetScreenRect());
}

void CenterRect(RECT& rect, BOOL clientCoordinates, const CDxWindow* window) {
  const RECT ref = GetReferenceRect(clientCoordinates, window);
  // Example: a 640 by 480 reference at 0,0 puts a 200 by 100 rectangle at 220,190; odd differences
  // round toward zero.
  PlaceAt(rect, ref.left + (RectWidth(ref) - RectWidth(rect)) / 2, ref.top + (RectHeight(ref) - RectHeight(rect)) / 2,
          clientCoordinates);
}

void PlaceTopLeft(RECT& rect, BOOL clientCoordinates, const CDxWindow*) {
  PlaceAt(rect, 0, 0, clientCoordinates);
}

void PlaceTopRight(RECT& rect, BOOL clientCoordinates, const CDxWindow* window) {
  const RECT ref = GetReferenceRect(clientCoordinates, window);
  PlaceAt(rect, RectWidth(ref) - RectWidth(rect), 0, clientCoordinates);
}

void PlaceBottomLeft(RECT& rect, BOOL clientCoordinates, const CDxWindow* window) {
  const RECT ref = GetReferenceRect(clientCoordinates, window);
  PlaceAt(rect, 0, RectHeight(ref) - RectHeight(rect), clientCoordinates);
}

void PlaceBottomRight(RECT& rect, BOOL clientCoordinates, const CDxWindow* window) {
  const RECT ref = GetReferenceRect(clientCoordinates, window);
  PlaceAt(rect, RectWidth(ref) - RectWidth(rect), RectHeight(ref) - RectHeight(rect), clientCoordinates);
}

// --- CQSBaseWindow ---------------------------------------------------------------------------

CQSBaseWindow::~CQSBaseWindow() {
  // Destroyed here, while the window's own OnDestroy still runs.
  if (CDxWindowManager::Exists() && (m_handle != 0 || IsLinked())) Destroy();
  // OnDestroy may have run already; it empties the button list, so the loop below finds nothing
  // and no button is deleted twice.
  DestroyDrawLinks();
  for (CQSButton* button : m_buttons) delete button;
  m_buttons.clear();
}

void CQSBaseWindow::OnCreate() {
  m_detailInfoKey = NewDetailInfoKey();
  // Drops the links of any earlier creation before new ones are made.
  DestroyDrawLinks();
  m_clientLink = NewWindowLink(ScreenRectOf(this, true));
  m_frameLink = NewWindowLink(ScreenRectOf(this, false));
  // Called once both links exist, since the default brush needs the frame link; subclasses
  // override it to add or skip decoration.
  CreateDecoration();
}

void CQSBaseWindow::OnRectChanged(BOOL, BOOL) {
  if (m_frameLink) {
    m_frameLink->SetRect(ScreenRectOf(this, false));
    m_frameLink->SetScrollOffset(nullptr);
  }
  if (m_clientLink) m_clientLink->SetRect(ScreenRectOf(this, true));
}

void CQSBaseWindow::ClipToParent() {
  // Only windows styled DXWS_CLIPTOPARENT that have a parent are clipped, both links to the
  // parent's client area on the screen.
  if (!(m_style & DXWS_CLIPTOPARENT) || m_parent == nullptr) return;
  const RECT clip = ScreenRectOf(m_parent, true);
  if (m_frameLink) m_frameLink->SetClipRect(clip);
  if (m_clientLink) m_clientLink->SetClipRect(clip);
}

void CQSBaseWindow::OnParentRectChanged(BOOL, BOOL) {
  // The clip is set first; the rectangles then follow the parent's move in screen coordinates.
  ClipToParent();
  if (m_frameLink) m_frameLink->SetRect(ScreenRectOf(this, false));
  if (m_clientLink) m_clientLink->SetRect(ScreenRectOf(this, true));
}

void CQSBaseWindow::OnDraw() {
  // The frame link is drawn before the client link.
  if (m_frameLink) m_frameLink->Draw();
  if (m_clientLink) m_clientLink->Draw();
}

void CQSBaseWindow::OnDestroy() {
  // The window's detail panel closes with it; the key goes with the window.
  CloseDetailInfoIfOwner(m_detailInfoKey);
  m_detailInfoKey = 0;
  CDxWindow::OnDestroy();
  DestroyDrawLinks();
  // Owned buttons are children: the manager has destroyed them already.
  for (CQSButton* button : m_buttons) delete button;
  m_buttons.clear();
}

void CQSBaseWindow::CreateDecoration() {
  // The default decoration is brush kind 5 in white.
  CreateWindowBrush(5, 0xFFFFFFFF);
}

void CQSBaseWindow::DestroyDrawLinks() {
  DeleteWindowLink(m_clientLink);
  DeleteWindowLink(m_frameLink);
  // Both pointers point into the links just deleted, so they are cleared with them.
  m_clientDecoration = nullptr;
  m_windowBrush = nullptr;
}

void CQSBaseWindow::CreateWindowBrush(int kind, D3DCOLOR colour) {
  // There is at most one brush, and none before the frame link exists; it covers the whole window
  // from 0,0 as the frame link's first primitive.
  if (m_windowBrush || !m_frameLink) return;
  m_windowBrush = InsertLinkPrimitive<CWindowBrush>(m_frameLink, 0);
  m_windowBrush->Init(kind, RECT{0, 0, RectWidth(m_windowRect), RectHeight(m_windowRect)}, colour);
}

void CQSBaseWindow::Own(CQSButton* button) {
  // Owned buttons are deleted with this window even when they were created under another parent.
  m_buttons.push_back(button);
}

void CQSBaseWindow::CreateButtons(const SButtonDesc* descs, int count) {
  // A null table or a count of 0 or less creates nothing; each button made is shown and owned.
  if (descs == nullptr) return;
  for (int i = 0; i < count; ++i) {
    CQSButton* button = new CQSButton;
    button->Create(descs[i].text, descs[i].rect, descs[i].style, descs[i].id, this, 0xFFFFFFFF);
    button->ShowWindow(DXSW_SHOW);
    Own(button);
  }
}

CTextureButton* CQSBaseWindow::CreateTextureButton(POINT position, DWORD style, int id, CDxWindow* parent,
                                                   const STextureButtonIds& ids) {
  SIZE size{0, 0};
  // The button takes the size of its first element; without a graphic manager it is 0 by 0.
  if (CGraphicManager* graphics = CGraphicManager::GetInstance()) size = graphics->GetElementSize(ids[0]);
  CTextureButton* button = new CTextureButton;
  button->Create(RECT{position.x, position.y, position.x + size.cx, position.y + size.cy}, style, id, parent, ids);
  button->ShowWindow(DXSW_SHOW);
  Own(button);
  return button;
}

CTextureButton* CQSBaseWindow::CreateRadioButton(POINT position, DWORD style, int id, CDxWindow* parent) {
  STextureButtonIds ids;
  // The five radio elements become the button's images; CreateCheckButton does the same with the
  // check elements.
  for (int i = 0; i < 5; ++i) ids[i] = kRadioElements[i];
  return CreateTextureButton(position, style, id, parent, ids);
}

CTextureButton* CQSBaseWindow::CreateCheckButton(POINT position, DWORD style, int id, CDxWindow* parent) {
  STextureButtonIds ids;
  for (int i = 0; i < 5; ++i) ids[i] = kCheckElements[i];
  return CreateTextureButton(position, style, id, parent, ids);
}

CTextureCacheButton* CQSBaseWindow::CreateTextureCacheButton(POINT position, DWORD style, int id, CDxWindow* parent,
                                                             const SButtonImageSet& images) {
  const SIZE size = images.GetSize();
  CTextureCacheButton* button = new CTextureCacheButton;
  button->Create(RECT{position.x, position.y, position.x + size.cx, position.y + size.cy}, style, id, parent, images);
  button->ShowWindow(DXSW_SHOW);
  Own(button);
  return button;
}

// --- CQSButton ----------------------------------------------------------------------------

CQSButton::~CQSButton() {
  // As in the window destructor, the button is destroyed only while the manager exists and the
  // button is still live, and then its drawing goes.
  if (CDxWindowManager::Exists() && (m_handle != 0 || IsLinked())) Destroy();
  DestroyDrawing();
}

BOOL CQSButton::Create(const WCHAR* text, const RECT& rect, DWORD style, int id, CDxWindow* parent,
                       D3DCOLOR textColour) {
  m_caption = text ? text : u"";
  m_textColour = textColour;
  // The disabled colour is derived once, from the enabled one.
  m_disabledTextColour = DisabledColour(textColour);
  m_hovering = FALSE;
  return CDxButton::Create(rect, style, id, parent);
}

void CQSButton::SetText(const WCHAR* text) {
  m_caption = text ? text : u"";
  // The old caption primitive is removed before a new one is added; an empty caption leaves none.
  if (m_text) {
    if (m_link) m_link->Remove(m_text, TRUE);
    m_text = nullptr;
  }
  CreateText();
}

void CQSButton::SetHintById(DWORD messageId, const CFormatMessageMap* table) {
  // The table only decides whether the message exists: a missing table or message clears the hint,
  // and the text itself comes from FormatMessageText.
  if (table == nullptr) table = CFormatMessageMap::GetApplicationMap();
  const CFormatMessage* message = table ? table->Find(messageId) : nullptr;
  if (message == nullptr) {
    m_hint.clear();
    return;
  }
  const WCHAR* text = FormatMessageText(messageId);
  m_hint = text ? text : u"";
}

void CQSButton::OnCreate() {
  DestroyDrawing();
  // The brush goes in first, at index 0, and then the caption.
  m_link = NewWindowLink(ScreenRectOf(this, true));
  CreateBrush();
  CreateText();
}

void CQSButton::CreateBrush() {
  if (m_brush || !m_link) return;
  CQSButtonBrush* brush = InsertLinkPrimitive<CQSButtonBrush>(m_link, 0);
  brush->Init(RECT{0, 0, RectWidth(m_clientRect), RectHeight(m_clientRect)});
  m_brush = brush;
}

CImageFont* CQSButton::AddCaption(D3DCOLOR colour) {
  return drawlink::AddText(m_link, m_caption.c_str(), 0, 0, 1, colour, -1);
}

void CQSButton::CreateText() {
  // A button has one caption primitive at most, and none for an empty caption or before the link
  // exists; its colour follows the enabled state at the moment it is made.
  if (m_text || m_caption.empty() || !m_link) return;
  const D3DCOLOR colour = IsEnabled() ? m_textColour : m_disabledTextColour;
  m_text = AddCaption(colour);
  LayoutText();
}

void CQSButton::LayoutText() {
  if (!m_text) return;
  const int cw = RectWidth(m_clientRect);
  const int ch = RectHeight(m_clientRect);
  const RECT& textRect = m_text->GetRect();
  const int tw = RectWidth(textRect);
  const int th = RectHeight(textRect);
  // Vertically the text sits at 40% of the free space: a 32-high button with a 12-high text gives
  // y 8, two above centre. Horizontally it gets an 8-pixel margin for right or left text, with
  // right taking precedence, or is centred.
  const int y = (ch - th) * 4 / 10;
  int x;
  if (m_style & DXBS_TEXTRIGHT)
    x = cw - tw - 8;
  else if (m_style & DXBS_TEXTLEFT)
    x = 8;
  else
    x = (cw - tw) / 2;
  if (tw > 0 && th > 0) m_text->MoveTo(x, y);
}

void CQSButton::DestroyDrawing() {
  DeleteWindowLink(m_link);
  m_brush = nullptr;
  m_text = nullptr;
}

void CQSButton::OnDestroy() {
  CDxWindow::OnDestroy();
  DestroyDrawing();
}

void CQSButton::OnRectChanged(BOOL, BOOL sized) {
  if (m_link) m_link->SetRect(ScreenRectOf(this, true));
  if (sized) LayoutText();
}

void CQSButton::ClipToTopLevel() {
  if (!m_link || !m_parent) return;
  // Clips to the parent's client area when the parent is top-level, otherwise to the client area
  // of GetTopLevel.
  const CDxWindow* owner = m_parent->GetKind() == DXWK_TOPLEVEL ? m_parent : GetTopLevel();
  if (owner) m_link->SetClipRect(ScreenRectOf(owner, true));
}

void CQSButton::OnParentRectChanged(BOOL, BOOL) {
  ClipToTopLevel();
  if (m_link) m_link->SetRect(ScreenRectOf(this, true));
}

void CQSButton::OnDraw() {
  if (m_link) m_link->Draw();
}

void CQSButton::OnUpdate(DWORD) {
  // While the pointer is over a button with a hint, the tooltip is requested on every update.
  if (m_hovering && !m_hint.empty()) ShowTooltip(ScreenRectOf(this, false), m_hint.c_str());
}

void CQSButton::SetBrushBits(DWORD set, DWORD clear) {
  // The clear bits go first, so a bit that is both set and cleared ends up set.
  if (m_brush) m_brush->SetState((m_brush->GetState() & ~clear) | set);
  LayoutText();
}

void CQSButton::ShowPushed() {
  CDxButton::ShowPushed();
  // Only the look bits and the pushed bit survive, so hot, focus, checked and disabled are
  // dropped; ShowReleased below keeps only the look bits.
  if (m_brush) m_brush->SetState((m_brush->GetState() & (kLookBits | BRS_PUSHED)) | BRS_PUSHED);
  LayoutText();
}

void CQSButton::ShowReleased() {
  CDxButton::ShowReleased();
  if (m_brush) m_brush->SetState(m_brush->GetState() & kLookBits);
  LayoutText();
}

void CQSButton::OnChecked() {
  SetBrushBits(BRS_CHECKED, 0);
}

void CQSButton::OnUnchecked() {
  SetBrushBits(0, BRS_CHECKED);
}

BOOL CQSButton::OnMouseEnter() {
  m_hovering = TRUE;
  SetBrushBits(BRS_HOT, 0);
  return CDxButton::OnMouseEnter();
}

BOOL CQSButton::OnMouseLeave() {
  m_hovering = FALSE;
  SetBrushBits(0, BRS_HOT);
  return CDxButton::OnMouseLeave();
}

void CQSButton::OnSetFocus() {
  SetBrushBits(BRS_FOCUS, 0);
}

void CQSButton::OnKillFocus() {
  SetBrushBits(0, BRS_FOCUS);
}

void CQSButton::OnEnable(BOOL) {
  if (!m_brush) return;
  if (IsEnabled())
    SetBrushBits(0, BRS_DISABLED);
  else
    SetBrushBits(BRS_DISABLED, 0);
  // The caption is copied first because SetText assigns m_caption from its argument; adding it
  // again picks the enabled or disabled colour.
  const std::u16string caption = m_caption;
  SetText(caption.c_str());
}

void CQSButton::OnActivateApp(BOOL active) {
  // Activation changes nothing. Losing it drops the hover and cancels a press in progress,
  // releasing the capture only if this button holds it.
  if (active) return;
  m_hovering = FALSE;
  if (m_buttonState & DXBSTATE_PRESSED) {
    CDxWindowManager* manager = CDxWindowManager::GetInstance();
    if (manager->GetCaptureWindow() == this) manager->ReleaseCapture();
    m_buttonState &= ~DXBSTATE_PRESSED;
    ShowReleased();
    m_keyArmed = FALSE;
  }
}

int CQSButton::PressSoundForStyle(DWORD style) {
  // The first sound style wins when both are set; with neither, the press plays 1536.
  if (style & DXBS_PRESSSOUND1) return 1557;
  if (style & DXBS_PRESSSOUND2) return 1556;
  return 1536;
}

void CQSButton::PressDown() {
  CDxButton::PressDown();
  PlayUiSound(PressSoundForStyle(m_style));
}

// --- specialisations ------------------------------------------------------------------------

BOOL CTextureButton::Create(const RECT& rect, DWORD style, int id, CDxWindow* parent, const STextureButtonIds& ids) {
  m_ids = ids;
  // The caption is empty, so these buttons carry no text primitive.
  return CQSButton::Create(u"", rect, style, id, parent, 0xFFFFFFFF);
}

void CTextureButton::CreateBrush() {
  if (m_brush || !m_link) return;
  CTextureButtonBrush* brush = InsertLinkPrimitive<CTextureButtonBrush>(m_link, 0);
  brush->Init(RECT{0, 0, RectWidth(m_clientRect), RectHeight(m_clientRect)}, m_ids.ids);
  m_brush = brush;
}

BOOL CTextureCacheButton::Create(const RECT& rect, DWORD style, int id, CDxWindow* parent,
                                 const SButtonImageSet& images) {
  return CreateEx(rect, style, id, parent, images.ToEx(), GetStillCache(0));
}

BOOL CTextureCacheButton::CreateEx(const RECT& rect, DWORD style, int id, CDxWindow* parent,
                                   const SButtonImageSetEx& images, CStillCache* cache) {
  m_images = images;
  m_cache = cache;
  return CQSButton::Create(u"", rect, style, id, parent, 0xFFFFFFFF);
}

void CTextureCacheButton::CreateBrush() {
  if (m_brush || !m_link) return;
  CTextureCacheButtonBrush* brush = InsertLinkPrimitive<CTextureCacheButtonBrush>(m_link, 0);
  brush->Init(RECT{0, 0, RectWidth(m_clientRect), RectHeight(m_clientRect)}, m_cache, m_images);
  m_brush = brush;
}

BOOL CStillShadowButton::Create(POINT position, DWORD style, int id, CDxWindow* parent, const SStillImageRef& image,
                                int shadowElement) {
  m_image = image;
  m_shadowElement = shadowElement;
  SIZE size{0, 0};
  if (CStillCache* cache = GetStillCache(image.cacheIndex)) size = cache->GetSize(image.pack, image.imageId);
  const int margin = Margin();
  // The margin is added to both width and height; with no cache the image part is 0 by 0.
  return CQSButton::Create(u"",
                           RECT{position.x, position.y, position.x + size.cx + margin, position.y + size.cy + margin},
                           style, id, parent, 0xFFFFFFFF);
}

void CStillShadowButton::CreateBrush() {
  if (m_brush || !m_link) return;
  CStillShadowButtonBrush* brush = InsertLinkPrimitive<CStillShadowButtonBrush>(m_link, 0);
  brush->Init(0, 0, m_image, static_cast<DWORD>(m_shadowElement));
  m_brush = brush;
}

void CStillShadowLampButton::CreateBrush() {
  if (m_brush || !m_link) return;
  // The brush is inserted at index 1 and the lamp at index 0, ahead of it; the image sits at
  // offset 4,4 and the lamp starts hidden.
  CStillShadowButtonBrush* brush = InsertLinkPrimitive<CStillShadowButtonBrush>(m_link, 1);
  brush->Init(4, 4, m_image, static_cast<DWORD>(m_shadowElement));
  m_brush = brush;
  m_lamp = InsertLinkPrimitive<CWindowFrameBrush>(m_link, 0);
  m_lamp->Init(3, brush->GetRect(), 0xFF0BD2AA);
  m_lamp->SetVisible(FALSE);
}

void CStillShadowLampButton::DestroyDrawing() {
  // Cleared before the base deletes the link that holds the lamp.
  m_lamp = nullptr;
  CQSButton::DestroyDrawing();
}

BOOL CStillShadowLampButton::IsLampShown() const {
  return m_lamp && m_lamp->TestFlags(DPF_VISIBLE);
}

void CStillShadowLampButton::ShowLamp(BOOL show) {
  if (!m_lamp) return;
  if (show && m_brush) {
    const RECT& r = m_brush->GetRect();
    // The lamp frames the brush, 2 pixels out above and left and 4 below and right: a brush at
    // 4,4,36,36 gives 2,2,40,40.
    m_lamp->Init(3, RECT{r.left - 2, r.top - 2, r.right + 4, r.bottom + 4}, 0xFF0BD2AA);
  }
  m_lamp->SetVisible(show);
}

void CStillShadowLampButton::ShowPushed() {
  CQSButton::ShowPushed();
  // Pushing or checking shows the lamp; releasing or unchecking hides it.
  ShowLamp(TRUE);
}

void CStillShadowLampButton::ShowReleased() {
  CQSButton::ShowReleased();
  ShowLamp(FALSE);
}

void CStillShadowLampButton::OnChecked() {
  CQSButton::OnChecked();
  ShowLamp(TRUE);
}

void CStillShadowLampButton::OnUnchecked() {
  CQSButton::OnUnchecked();
  ShowLamp(FALSE);
}
