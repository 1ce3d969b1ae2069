/*
 * Implements message windows and their answers. CMessageWindow wraps and measures its text, sizes
 * itself from the measured extent, centres itself on its parent and adds the text as shadow text
 * when it is created. CConfirmWindow adds one button and CYesNoWindow two. Their answers go to the
 * parent window as a command through PostResult. The scene kinds instead destroy themselves and
 * call a stored callback with a user value. The file also holds helpers for UI sounds, a
 * one-second pulse, colour conversion and toggle texts.
 */
#include "ui/MessageWindow.h"

#include <algorithm>
#include <cmath>

#include "core/FormatMessageMap.h"
#include "render/QSDrawLink.h"
#include "ui/DxWindowManager.h"
#include "ui/ImageFont.h"
#include "ui/QSDrawLinkFactory.h"
#include "ui/StillCache.h"
#include "ui/TextRasterizer.h"

IMPLEMENT_DYNCREATE(CMessageWindow, CQSBaseWindow)
IMPLEMENT_DYNCREATE(CConfirmWindow, CMessageWindow)
IMPLEMENT_DYNCREATE(CYesNoWindow, CMessageWindow)
IMPLEMENT_DYNCREATE(CMessageSceneWindow, CMessageWindow)
IMPLEMENT_DYNCREATE(CYesNoSceneWindow, CYesNoWindow)
IMPLEMENT_DYNCREATE(CConfirmSceneWindow, CConfirmWindow)
IMPLEMENT_DYNCREATE(CErrorSceneWindow, CConfirmSceneWindow)

namespace {

constexpr int kSoundAccept = 1536;
constexpr int kSoundCancel = 1537;
// The height added to confirm and yes/no windows for their button row.
constexpr int kButtonRow = 24;

// A missing message gives an empty string, so callers never receive null.
const WCHAR* MessageText(DWORD id) {
  const WCHAR* text = FormatMessageText(id);
  return text ? text : u"";
}

}  // namespace

// --- helpers -------------------------------------------------------------------------------

int GetUiSoundId(int type) {
  static constexpr int kIds[8] = {1536, 1538, 1539, 1540, 1541, 1559, 1550, 1560};
  // Types 0 to 7 map to a sound id. Any other type gives 0xFFFF, which PlayUiSoundByType treats as
  // no sound.
  return type >= 0 && type < 8 ? kIds[type] : 0xFFFF;
}

void PlayUiSoundByType(int type) {
  const int id = GetUiSoundId(type);
  if (id != 0xFFFF) PlayUiSound(id);
}

int GetNeonPulseAt(DWORD milliseconds) {
  // Each second maps to 0 to 179 degrees, so the sine rises from 0 to 255 at 500 ms and falls back
  // toward 0. At 250 ms, a = 45 gives 180.
  const int a = static_cast<int>((milliseconds % 1000) * 180 / 1000);
  return static_cast<int>(std::sin(a * 3.14159265358979323846 / 180.0) * 255.0);
}

int GetNeonPulse() {
  return GetNeonPulseAt(::timeGetTime());
}

DWORD D3DColorToColorRef(D3DCOLOR colour) {
  // Swaps the red and blue bytes and drops alpha: 0xFF112233 becomes 0x00332211.
  return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

const WCHAR* GetToggleText(BOOL flag) {
  return MessageText(flag ? 204 : 203);
}

const WCHAR* GetTriStateText(int n) {
  return MessageText(n == 0 ? 204 : n == 1 ? 205 : 206);
}

// --- CMessageWindow -----------------------------------------------------------------------

CMessageWindow::~CMessageWindow() {
  // The embedded buttons are children: they leave the tree before the
  // window's own part goes.
  for (CTextureCacheButton& button : m_buttons3) button.Destroy();
}

const SDxFrameMetrics& CMessageWindow::GetFrameMetrics() const {
  // One static set of metrics is shared by every message window.
  static const SDxFrameMetrics metrics{0, 8, 8, 0, 0};
  return metrics;
}

void CMessageWindow::SetText(const WCHAR* text) {
  // Text and extent are cleared first, so a null text or a missing rasteriser leaves the window
  // sized for no text.
  m_text.clear();
  m_extent = RECT{0, 0, 0, 0};
  CTextRasterizer* rasterizer = CTextRasterizer::GetInstance();
  if (text == nullptr || rasterizer == nullptr) return;
  rasterizer->WrapText(m_text, text, kWrapWidth);
  rasterizer->MeasureText(m_text.c_str(), &m_extent, -1, 0, kLineSpacing);
}

RECT CMessageWindow::CalcWindowRect() const {
  // The text width is raised to at least 96, with 32 added on each axis: text 40 wide gives a
  // window 128 wide.
  const int width = std::max<int>(m_extent.right - m_extent.left, 96) + 32;
  return RECT{0, 0, width, (m_extent.bottom - m_extent.top) + 32};
}

BOOL CMessageWindow::CreateSized(int id, CDxWindow* parent, const WCHAR* text, int extraHeight, int minWidth,
                                 DWORD style) {
  SetText(text);
  RECT rect = CalcWindowRect();
  // extraHeight makes room for a button row, and minWidth sets the smallest width; the rectangle
  // is centred before the window is created.
  rect.bottom += extraHeight;
  rect.right = std::max<LONG>(rect.right, minWidth);
  CenterRect(rect, FALSE, parent);
  return CDxWindow::Create(rect, DXWK_TOPLEVEL, style, id, parent);
}

BOOL CMessageWindow::Create(int id, CDxWindow* parent, const WCHAR* text) {
  return CreateSized(id, parent, text, 0, 0, kStyle);
}

void CMessageWindow::CreateDecoration() {
  CreateWindowBrush(7, 0xFFFFFFFF);
}

void CMessageWindow::OnCreate() {
  // The pointer is reset before the base OnCreate; the text primitive is added after it, from
  // m_clientLink and m_clientRect.
  m_textPrimitive = nullptr;
  CQSBaseWindow::OnCreate();
  CreateTextPrimitive();
}

void CMessageWindow::CreateTextPrimitive() {
  if (!m_clientLink || m_text.empty()) return;
  const int clientWidth = m_clientRect.right - m_clientRect.left;
  // The text is centred horizontally: a client 128 wide with text 40 wide gives x = 44, 8 pixels
  // from the top.
  const int x = (clientWidth - (m_extent.right - m_extent.left)) / 2;
  m_textPrimitive =
      drawlink::AddShadowText(m_clientLink, m_text.c_str(), x, 8, 1, 0xFFFFFFFF, 0xFF000000, kLineSpacing);
}

// While any button is linked, mouse presses and keys do not close the window.
BOOL CMessageWindow::HasButtons() const {
  for (const CTextureCacheButton& button : m_buttons3)
    if (button.IsLinked()) return TRUE;
  return FALSE;
}

BOOL CMessageWindow::HasParentWindow() const {
  // The screen root counts as no parent, so results are not posted to it.
  return m_parent != nullptr && m_parent != CDxWindowManager::GetInstance()->GetScreenRoot();
}

void CMessageWindow::PostResult(int result) {
  if (HasParentWindow()) m_parent->PostCommand(m_id, result, 0);
}

// Returns TRUE even when buttons keep the window open, so the press is taken either way.
BOOL CMessageWindow::PressCloses() {
  if (!HasButtons()) Close(0);
  return TRUE;
}

BOOL CMessageWindow::OnLButtonDblClk(UINT, POINT) {
  return PressCloses();
}
BOOL CMessageWindow::OnLButtonDown(UINT, POINT) {
  return PressCloses();
}
BOOL CMessageWindow::OnRButtonDblClk(UINT, POINT) {
  return PressCloses();
}
BOOL CMessageWindow::OnRButtonDown(UINT, POINT) {
  return PressCloses();
}

BOOL CMessageWindow::OnKeyDown(UINT, UINT, UINT) {
  // With buttons present the key is left unhandled.
  if (HasButtons()) return FALSE;
  Close(0);
  return TRUE;
}

BOOL CMessageWindow::OnSpareKeyDown(UINT, UINT, UINT) {
  if (HasButtons()) return FALSE;
  Close(0);
  return TRUE;
}

// Posts 0 to the parent and leaves the window in place. Reason 1 also plays the cancel sound.
BOOL CMessageWindow::Close(int reason) {
  if (reason == 1) PlayUiSound(kSoundCancel);
  PostResult(0);
  return TRUE;
}

SIZE CMessageWindow::ButtonSize(DWORD firstImage) const {
  SButtonImageSet set;
  set.Fill(firstImage);
  return set.GetSize();
}

void CMessageWindow::CreateButton(int index, DWORD firstImage, int x, int y, int id) {
  SButtonImageSet set;
  set.Fill(firstImage);
  // The set is filled from firstImage, then slots 1 and 2 take the two images after it.
  set[1] = firstImage + 1;
  set[2] = firstImage + 2;
  const SIZE size = set.GetSize();
  CTextureCacheButton& button = m_buttons3[index];
  button.Create(RECT{x, y, x + size.cx, y + size.cy}, DXBS_NOTABSTOP, id, this, set);
  button.ShowWindow(DXSW_SHOW);
}

// --- CConfirmWindow ---------------------------------------------------------------------

DWORD CConfirmWindow::ButtonImage(int kind) {
  static constexpr DWORD kImages[3] = {139, 4, 13};
  // The kind is clamped to 0 to 2: 5 uses the third image and -1 the first.
  return kImages[std::clamp(kind, 0, 2)];
}

BOOL CConfirmWindow::Create(int id, CDxWindow* parent, const WCHAR* text, int buttonKind) {
  m_buttonKind = std::clamp(buttonKind, 0, 2);
  return CreateSized(id, parent, text, kButtonRow, 0, kStyle);
}

void CConfirmWindow::OnCreate() {
  m_textPrimitive = nullptr;
  CQSBaseWindow::OnCreate();
  const DWORD image = ButtonImage(m_buttonKind);
  const SIZE size = ButtonSize(image);
  const int clientWidth = m_clientRect.right - m_clientRect.left;
  const int clientHeight = m_clientRect.bottom - m_clientRect.top;
  // The button is centred at the bottom of the client area and takes focus.
  CreateButton(0, image, (clientWidth - size.cx) / 2, clientHeight - size.cy, kMessageOkId);
  CreateTextPrimitive();
  m_buttons3[0].SetFocus();
}

BOOL CConfirmWindow::OnKeyDown(UINT code, UINT, UINT) {
  // Only Enter is handled; it plays the accept sound and closes with result 0.
  if (code != VK_RETURN) return FALSE;
  PlayUiSound(kSoundAccept);
  Close(0);
  return TRUE;
}

BOOL CConfirmWindow::Close(int reason) {
  if (reason == 1) PlayUiSound(kSoundCancel);
  PostResult(0);
  return TRUE;
}

void CConfirmWindow::OnCommand(int id, int code, int) {
  if (id == kMessageOkId && code == DXBN_CLICKED) Close(0);
}

// --- CYesNoWindow -------------------------------------------------------------------------

BOOL CYesNoWindow::Create(int id, CDxWindow* parent, const WCHAR* text) {
  return CreateSized(id, parent, text, kButtonRow, kMinWidth, kStyle);
}

void CYesNoWindow::OnCreate() {
  m_textPrimitive = nullptr;
  CQSBaseWindow::OnCreate();
  const SIZE yes = ButtonSize(139);
  const SIZE no = ButtonSize(142);
  const int clientWidth = m_clientRect.right - m_clientRect.left;
  const int clientHeight = m_clientRect.bottom - m_clientRect.top;
  // Both buttons are centred together: a client 200 wide with two 60-wide buttons gives left = 40.
  const int left = (clientWidth - (yes.cx + no.cx)) / 2;
  const int top = clientHeight - kButtonRow;
  CreateButton(0, 139, left, top, kMessageYesId);
  CreateButton(1, 142, left + yes.cx, top, kMessageNoId);
  CreateTextPrimitive();
  m_buttons3[0].SetFocus();
}

BOOL CYesNoWindow::OnKeyDown(UINT code, UINT, UINT) {
  // Enter answers Yes (0) only when there is a real parent window; otherwise the key is left
  // unhandled.
  if (code != VK_RETURN || !HasParentWindow()) return FALSE;
  PlayUiSound(kSoundAccept);
  PostResult(0);
  return TRUE;
}

BOOL CYesNoWindow::Close(int reason) {
  if (reason == 1) PlayUiSound(kSoundCancel);
  // Close posts 1, the same answer as the No button, while Yes posts 0.
  PostResult(1);
  return TRUE;
}

void CYesNoWindow::OnCommand(int id, int code, int) {
  if (code != DXBN_CLICKED) return;
  if (id == kMessageYesId)
    PostResult(0);
  else if (id == kMessageNoId)
    Close(0);
}

// --- scene kinds ----------------------------------------------------------------------------

BOOL CMessageSceneWindow::Create(CDxWindow* parent, const WCHAR* text, MessageCallback callback, int user) {
  m_callback = std::move(callback);
  m_user = user;
  return CMessageWindow::Create(kMessageSceneWindowId, parent, text);
}

// Any key closes this window; it has no buttons.
BOOL CMessageSceneWindow::OnKeyDown(UINT, UINT, UINT) {
  Close(0);
  return TRUE;
}

BOOL CMessageSceneWindow::Close(int reason) {
  if (reason == 1) PlayUiSound(kSoundCancel);
  // A window that is no longer shown has answered already.
  if (!IsLinked()) return TRUE;
  // The callback and user value are copied before Destroy, so the call after it reads no member of
  // the window.
  const MessageCallback callback = m_callback;
  const int user = m_user;
  Destroy();
  if (callback) callback(user);
  return TRUE;
}

BOOL CYesNoSceneWindow::Create(CDxWindow* parent, const WCHAR* text, AnswerCallback callback, int user) {
  m_callback = std::move(callback);
  m_user = user;
  return CYesNoWindow::Create(kYesNoSceneWindowId, parent, text);
}

// Scene answers are 1 for Yes and 0 for No, the reverse of CYesNoWindow's posted results. The
// sound plays only when there is a callback.
void CYesNoSceneWindow::Answer(int answer, int sound) {
  if (!IsLinked()) return;
  const AnswerCallback callback = m_callback;
  const int user = m_user;
  Destroy();
  if (!callback) return;
  if (sound >= 0) PlayUiSound(sound);
  callback(answer, user);
}

BOOL CYesNoSceneWindow::OnKeyDown(UINT code, UINT, UINT) {
  // Enter answers Yes but is left unhandled, so the scene sees the key too.
  if (code == VK_RETURN) Answer(1, kSoundAccept);
  return FALSE;
}

BOOL CYesNoSceneWindow::Close(int reason) {
  // Close answers No (0); the cancel sound plays before the window is destroyed.
  if (!IsLinked()) return TRUE;
  const AnswerCallback callback = m_callback;
  const int user = m_user;
  if (reason == 1) PlayUiSound(kSoundCancel);
  Destroy();
  if (callback) callback(0, user);
  return TRUE;
}

void CYesNoSceneWindow::OnCommand(int id, int code, int) {
  if (code != DXBN_CLICKED) return;
  if (id == kMessageYesId)
    Answer(1, -1);
  else if (id == kMessageNoId)
    Answer(0, -1);
}

BOOL CConfirmSceneWindow::Create(CDxWindow* parent, const WCHAR* text, MessageCallback callback, int user,
                                 int buttonKind) {
  m_callback = std::move(callback);
  m_user = user;
  m_buttonKind = std::clamp(buttonKind, 0, 2);
  // Goes straight to CreateSized with DXWS_TOPMOST added. CreateKind below goes through
  // CConfirmWindow::Create, with another id and without the topmost style.
  return CreateSized(kConfirmSceneWindowId, parent, text, kButtonRow, 0, kStyle | DXWS_TOPMOST);
}

BOOL CConfirmSceneWindow::CreateKind(CDxWindow* parent, const WCHAR* text, int buttonKind, MessageCallback callback,
                                     int user) {
  m_callback = std::move(callback);
  m_user = user;
  return CConfirmWindow::Create(kConfirmSceneKindWindowId, parent, text, buttonKind);
}

// Does nothing once the window is unlinked, so a second key or click cannot call the callback
// twice.
void CConfirmSceneWindow::Finish(int sound) {
  if (!IsLinked()) return;
  const MessageCallback callback = m_callback;
  const int user = m_user;
  if (sound >= 0) PlayUiSound(sound);
  Destroy();
  if (callback) callback(user);
}

BOOL CConfirmSceneWindow::OnKeyDown(UINT code, UINT, UINT) {
  if (code != VK_RETURN) return FALSE;
  Finish(kSoundAccept);
  return TRUE;
}

BOOL CConfirmSceneWindow::Close(int reason) {
  // Reason 1 plays the cancel sound; any other reason finishes silently.
  Finish(reason == 1 ? kSoundCancel : -1);
  return TRUE;
}

void CConfirmSceneWindow::OnCommand(int id, int code, int) {
  // The OK click finishes without a sound.
  if (id == kMessageOkId && code == DXBN_CLICKED) Finish(-1);
}
