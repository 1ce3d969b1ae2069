/*
 * Implements an environment options dialog whose graphics, sound and ocean-detail pages edit
 * copies of the display, game-flag, sound and render settings before anything is written back.
 * CQSEnvironmentDlg captures the live values into m_settings on Create. Each page copies the
 * dialog's settings when it is created, edits its own copy, and on OK copies its section back with
 * CopySound or CopyRender. It then asks the dialog to destroy it through OnCommand with the page
 * id and code 0. The ocean page edits a copy of the graphics page's settings and answers by
 * posting kOceanDlgId with code 1 to accept or 0 to close. Only ApplyAll pushes m_settings into
 * the game, sound, render profile, device and scene and saves the profile, all through the
 * IEnvironmentHost, which SetEnvironmentHost can replace.
 */
#include "ui/EnvironmentDlg.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/MainFrame.h"
#include "app/MainSceneInterface.h"
#include "app/QSOnlineApp.h"
#include "app/SoundSettings.h"
#include "core/FormatMessageMap.h"
#include "game/GameParameter.h"
#include "render/DeviceRequirement.h"
#include "render/QSDrawLink.h"
#include "ui/DetailInfo.h"
#include "ui/DxWindowManager.h"
#include "ui/ImageFont.h"
#include "ui/QSDrawLinkFactory.h"
#include "ui/StillCache.h"
#include "ui/TextRasterizer.h"
#include "ui/WindowBrush.h"

// Registers runtime class information for the five windows, each with its base; the graphics and
// sound pages derive from CQSEnvironmentDlgChild, while the ocean page derives directly from
// CCommandBaseWindow.
IMPLEMENT_DYNAMIC(CQSEnvironmentDlgChild, CCommandBaseWindow)
IMPLEMENT_DYNAMIC(CQSEnvironmentOceanDlg, CCommandBaseWindow)
IMPLEMENT_DYNAMIC(CQSEnvironmentGraphicDlg, CQSEnvironmentDlgChild)
IMPLEMENT_DYNAMIC(CQSEnvironmentSoundDlg, CQSEnvironmentDlgChild)
IMPLEMENT_DYNAMIC(CQSEnvironmentDlg, CCommandBaseWindow)

namespace {

// Shared by the dialog, both pages and the ocean page, so they all get the same frame behaviour.
constexpr DWORD kDialogStyle = CMDWS_WINDOWBRUSH | DXWS_CANCELCLOSE;
// Opaque black in D3DCOLOR's ARGB layout; AddTextAt draws every text in this file with it.
constexpr D3DCOLOR kTextColour = 0xFF000000;
// Played by each Close only when its reason is 1, so a cancel through Close(0) is silent.
constexpr int kDismissSound = 1537;
// First of three consecutive image ids used by every drop button; see DropImages.
constexpr DWORD kDropImage = 178;
// The OK and cancel ids are shared by the dialog and every page, so each OnCommand tells them
// apart only by which window receives them.
constexpr int kOkId = 12000;
constexpr int kCancelId = 12001;

// Null means no lists or sliders can be made: drop buttons that open lists are disabled, and
// slider rows show only their value text.
IOptionControlFactory* g_controlFactory = nullptr;
// Null means GetEnvironmentHost falls back to the program's own host.
IEnvironmentHost* g_host = nullptr;

// Every state first gets kDropImage, then states 1 and 2 get the next two ids, so any other state
// shows the first image.
SButtonImageSet DropImages() {
  SButtonImageSet set;
  set.Fill(kDropImage);
  set[1] = kDropImage + 1;
  set[2] = kDropImage + 2;
  return set;
}

// A missing message yields an empty string, which AddTextAt then refuses, so the caller gets a
// null text.
std::u16string MessageString(DWORD id) {
  const WCHAR* text = FormatMessageText(id);
  return text ? std::u16string(text) : std::u16string();
}

// Widens each byte to one UTF-16 unit; the cast through unsigned char keeps a byte such as 0xE9
// from sign-extending to 0xFFE9.
std::u16string Ascii(const char* text) {
  std::u16string out;
  for (const char* p = text; *p; ++p) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  return out;
}

// snprintf truncates to the 32-byte buffer; for example "%3d" with 7 gives "  7", padded to a
// width of three.
std::u16string Number(const char* format, int value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, value);
  return Ascii(buffer);
}

// UTF-8 <-> UTF-16 for the display-mode labels, which the device layer
// formats as narrow text.
std::string ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A valid high/low surrogate pair is combined first; for example 0xD83D, 0xDE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate falls through and is encoded as three
    // bytes.
    unsigned c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    // The byte count follows the code point's range. For example U+00E9 takes the two-byte branch:
    // 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The lead byte sets the payload bits and the number of continuation bytes; a byte that cannot
// lead (a continuation byte or 0xF8 and above) becomes U+FFFD and consumes only itself.
std::u16string FromUtf8(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    unsigned c = 0;
    int extra = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07, extra = 3;
    } else {
      c = 0xFFFD;
    }
    ++i;
    // A truncated or broken sequence becomes U+FFFD. The break skips ++i, so the offending byte is
    // read again as a new lead.
    for (int k = 0; k < extra; ++k, ++i) {
      if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
        c = 0xFFFD;
        break;
      }
      c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    // Code points above 0xFFFF are split back into a surrogate pair; for example 0x1F600 - 0x10000
    // = 0xF600 gives 0xD800 + 0x3D and 0xDC00 + 0x200.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// The index of the display-mode entry marked current; 0 when none is.
int CurrentModeIndex(const std::vector<CApp3DDeviceInfo>* modes) {
  // A missing list and a list with no selected entry both answer 0, so callers cannot tell them
  // apart from a real first entry.
  if (modes == nullptr) return 0;
  for (size_t i = 0; i < modes->size(); ++i)
    if ((*modes)[i].selected) return static_cast<int>(i);
  return 0;
}

// The program's host: the application object and its main frame.
class CProgramEnvironmentHost : public IEnvironmentHost {
 public:
  // Points into the application's own list, so entries change when ApplyDisplayMode refreshes it;
  // null when there is no application object.
  std::vector<CApp3DDeviceInfo>* GetDisplayModes() override {
    CQSOnlineApp* app = GetOnlineApp();
    return app ? &app->GetDeviceInfoList() : nullptr;
  }
  // Refreshing after the switch lets CurrentModeIndex, which ApplyAll calls next, see the mode
  // that actually took effect.
  void ApplyDisplayMode(const CApp3DDeviceInfo& entry) override {
    CQSOnlineApp* app = GetOnlineApp();
    if (app == nullptr) return;
    app->ApplyDisplayMode(entry);
    // The list marks the mode now in use.
    app->RefreshDeviceInfoList();
  }
  // Null when there is no application; callers such as LoadRenderValues and ApplyAll pass it on as
  // it is.
  CDX3DDevice* GetDevice() override {
    CQSOnlineApp* app = GetOnlineApp();
    return app ? &app->GetDevice() : nullptr;
  }
  IMainScene* GetMainScene() override {
    CMainFrame* frame = CMainFrame::GetInstance();
    return frame ? frame->GetMainScene() : nullptr;
  }
  // The switches the program installed (the sound subsystem's).
  ISoundSwitches* GetSoundSwitches() override { return ::GetSoundSwitches(); }
  // Each save answers FALSE when there is no application object, which makes ApplyAll report the
  // profile as not saved.
  BOOL SaveWindowSettings() override {
    CQSOnlineApp* app = GetOnlineApp();
    return app ? app->SaveWindowSettings() : FALSE;
  }
  BOOL SaveSoundSettings() override {
    CQSOnlineApp* app = GetOnlineApp();
    return app ? app->SaveSoundSettings() : FALSE;
  }
  BOOL SaveDetailSettings() override {
    CQSOnlineApp* app = GetOnlineApp();
    return app ? app->SaveDetailSettings() : FALSE;
  }
};

// Adds message or literal text to a link at (x, y).
CImageFont* AddTextAt(CQSDrawLink* link, const std::u16string& text, int x, int y) {
  // Callers must expect null here for a missing link or an empty text; RightOf and ReplaceText
  // accept it.
  if (link == nullptr || text.empty()) return nullptr;
  return drawlink::AddText(link, text.c_str(), x, y, 2, kTextColour, -1);
}

// Lets layout code go on with a fallback edge when a text was not added, for example a message id
// with no text.
int RightOf(const CImageFont* text, int fallback) {
  return text ? text->GetRect().right : fallback;
}

// A box of window brush kind 1 on the client link. It keeps its own size:
// a window brush normally takes its link's size, which would stretch the box
// from its corner to the window's bottom right when the window is resized.
CWindowBrush* AddBox(CQSDrawLink* link, int x, int y, int width, int height, DWORD key) {
  if (link == nullptr) return nullptr;
  CWindowBrush* box = new CWindowBrush;
  // The box takes a reference here before it is inserted; the pointer is returned to the caller
  // without being released.
  box->AddRef();
  box->Init(1, x, y, width, height, 0xFFFFFFFF);
  box->SetAutoResize(FALSE);
  box->SetKey(key);
  link->Insert(box, 1);
  return box;
}

// Does nothing when no child has the id, so callers may name buttons that were not created.
void EnableChild(CDxWindow* window, int id, BOOL enable) {
  if (CDxWindow* child = window->GetChildById(id)) child->EnableWindow(enable);
}

// The tip source under the cursor on `link`: the primitive its hit test
// finds, when it carries a tip-source key; else null.
CDrawPrimitive* HoveredTipSource(const CQSDrawLink* link) {
  // The cursor goes from screen coordinates into the main window's client area (when the window
  // manager exists) and then into the link's own coordinates before the hit test.
  POINT cursor{};
  if (link == nullptr || !::GetCursorPos(&cursor)) return nullptr;
  if (CDxWindowManager::Exists())
    if (HWND main = CDxWindowManager::GetInstance()->GetMainWindow()) ::ScreenToClient(main, &cursor);
  link->ScreenToLink(&cursor);
  CDrawPrimitive* hit = link->HitTest(cursor);
  // Only primitives whose key matches kTipSourceKey under kTipSourceMask count, such as the
  // graphics labels and the ocean row boxes.
  return hit != nullptr && (hit->GetKey() & kTipSourceMask) == kTipSourceKey ? hit : nullptr;
}

// Shows the option tip of the source under the cursor (none unless
// `active`) in the detail panel of the window with `ownerKey`. The panel is
// opened only when the hovered source differs from `shown`, the one the
// last call found; leaving the sources, or a source without a text, closes
// the window's own panel. Answers the source now hovered (0: none).
DWORD UpdateOptionTip(const CQSDrawLink* link, DWORD ownerKey, DWORD shown, BOOL active) {
  CDrawPrimitive* source = active ? HoveredTipSource(link) : nullptr;
  const DWORD key = source != nullptr ? source->GetKey() : 0;
  // An unchanged hover returns at once, so the panel is not reopened on every update while the
  // cursor rests on one source.
  if (key == shown) return shown;
  CDetailInfoHolder* holder = GetDetailInfoHolder();
  if (key != 0 && holder != nullptr) {
    std::u16string text;
    // The tip number is the key with the mask bits removed; for example a label keyed
    // kTipSourceKey | 8 asks for option text 8.
    GetRenderSettings().GetOptionText(GetEnvironmentHost().GetDevice(), text, static_cast<int>(key & ~kTipSourceMask));
    if (!text.empty()) {
      const CDetailInfoStringEx::CData data(text);
      holder->Open(kDetailInfoStringEx, source->GetScreenRect(), &data, ownerKey);
      return key;
    }
  }
  // Only a panel owned by this window is closed, so one window's update does not close a panel
  // another window opened.
  if (holder != nullptr && holder->GetPanel() != nullptr && holder->GetPanel()->GetOwnerKey() == ownerKey)
    holder->Close();
  return key;
}

}  // namespace

// --- host and controls ---------------------------------------------------------------------

IOptionControlFactory* GetOptionControlFactory() {
  // Null until SetOptionControlFactory installs one.
  return g_controlFactory;
}
void SetOptionControlFactory(IOptionControlFactory* factory) {
  g_controlFactory = factory;
}

// Built on first use and kept for the rest of the program.
IEnvironmentHost& GetProgramEnvironmentHost() {
  static CProgramEnvironmentHost host;
  return host;
}
IEnvironmentHost& GetEnvironmentHost() {
  // An installed host takes precedence; SetEnvironmentHost(nullptr) returns to the program host.
  return g_host ? *g_host : GetProgramEnvironmentHost();
}
void SetEnvironmentHost(IEnvironmentHost* host) {
  g_host = host;
}

// --- SEnvironmentSettings ------------------------------------------------------------------

void SEnvironmentSettings::Capture() {
  // Reads the live state from four places: the host's mode list, the game parameter flags, the
  // sound settings and the render profile. Mutes become 0 or 1, so they compare equal with the 0/1
  // toggles the sound page writes.
  modeIndex = CurrentModeIndex(GetEnvironmentHost().GetDisplayModes());
  const CGameParameter* game = GetGameParameter();
  flag80 = game->TestFlag(0x80);
  flag04 = game->TestFlag(0x4);
  flag4000 = game->TestFlag(0x4000);
  flag1000 = game->TestFlag(0x1000);
  flag2000 = game->TestFlag(0x2000);
  flag08 = game->TestFlag(0x8);
  flag10 = game->TestFlag(0x10);
  flag100 = game->TestFlag(0x100);
  flag200 = game->TestFlag(0x200);
  const CSoundSettings& sound = GetSoundSettings();
  bgmVolume = sound.GetBgmVolume();
  seVolume = sound.GetSeVolume();
  bgmMute = sound.GetBgmMute() ? 1 : 0;
  seMute = sound.GetSeMute() ? 1 : 0;
  // The ocean detail is read through GetOceanDetail at the end rather than taken from the profile
  // fields.
  const SRenderSettings& r = GetRenderSettings().GetProfile();
  oceanSet = r.oceanSet;
  pixelFog = r.pixelFog;
  seaFov = r.seaFov;
  seaFar = r.seaFar;
  shootRange = r.shootRange;
  landReflect = r.landReflect;
  landRefract = r.landRefract;
  farClip = r.farClip;
  shadow = r.shadow;
  sway = r.sway;
  texModel = r.texModel;
  visibleModel = r.visibleModel;
  GetRenderSettings().GetOceanDetail(&detail);
}

namespace {
// All six detail fields must match.
bool SameDetail(const SOceanDetail& a, const SOceanDetail& b) {
  return a.type == b.type && a.shoal == b.shoal && a.wave == b.wave && a.reflect == b.reflect &&
         a.refract == b.refract && a.sun == b.sun;
}
}  // namespace

int SEnvironmentSettings::CompareDisplay(const SEnvironmentSettings& o) const {
  // Nonzero when the mode index or any of the nine captured flags differ.
  return modeIndex != o.modeIndex || flag80 != o.flag80 || flag04 != o.flag04 || flag4000 != o.flag4000 ||
         flag1000 != o.flag1000 || flag2000 != o.flag2000 || flag08 != o.flag08 || flag10 != o.flag10 ||
         flag100 != o.flag100 || flag200 != o.flag200;
}

int SEnvironmentSettings::CompareSound(const SEnvironmentSettings& o) const {
  return bgmVolume != o.bgmVolume || seVolume != o.seVolume || bgmMute != o.bgmMute || seMute != o.seMute;
}

int SEnvironmentSettings::CompareRender(const SEnvironmentSettings& o) const {
  // Any of the twelve profile values differing is enough. Otherwise both ocean sets are equal, and
  // the detail matters only when they are 3; for example sets of 1 with differing detail answer 0.
  if (pixelFog != o.pixelFog || seaFov != o.seaFov || seaFar != o.seaFar || shootRange != o.shootRange ||
      landReflect != o.landReflect || landRefract != o.landRefract || farClip != o.farClip || texModel != o.texModel ||
      visibleModel != o.visibleModel || shadow != o.shadow || sway != o.sway || oceanSet != o.oceanSet)
    return 1;
  return oceanSet == 3 && !SameDetail(detail, o.detail);
}

int SEnvironmentSettings::CompareCustomOcean(const SEnvironmentSettings& o) const {
  // Both sides must have ocean set 3, so a preset's detail never enables the ocean page's OK.
  return oceanSet == 3 && o.oceanSet == 3 && !SameDetail(detail, o.detail);
}

int SEnvironmentSettings::Compare(const SEnvironmentSettings& o) const {
  // Short-circuits in the order display, sound, render; UpdateApply uses the result to enable the
  // apply button.
  return CompareDisplay(o) || CompareSound(o) || CompareRender(o);
}

// Used when the sound page is accepted; nothing is applied until the dialog's OK or apply.
void SEnvironmentSettings::CopySound(const SEnvironmentSettings& f) {
  bgmVolume = f.bgmVolume;
  seVolume = f.seVolume;
  bgmMute = f.bgmMute;
  seMute = f.seMute;
}

// Used when the graphics page is accepted; unlike TakeRenderValues it also copies shootRange.
void SEnvironmentSettings::CopyRender(const SEnvironmentSettings& f) {
  oceanSet = f.oceanSet;
  pixelFog = f.pixelFog;
  seaFov = f.seaFov;
  seaFar = f.seaFar;
  shootRange = f.shootRange;
  landReflect = f.landReflect;
  landRefract = f.landRefract;
  farClip = f.farClip;
  shadow = f.shadow;
  sway = f.sway;
  texModel = f.texModel;
  visibleModel = f.visibleModel;
  detail = f.detail;
}

// Fills the pending render values from a loaded record; shootRange keeps its current value, and
// the detail is built from the record's six ocean fields.
void SEnvironmentSettings::TakeRenderValues(const SRenderSettings& r) {
  oceanSet = r.oceanSet;
  pixelFog = r.pixelFog;
  seaFov = r.seaFov;
  seaFar = r.seaFar;
  landReflect = r.landReflect;
  landRefract = r.landRefract;
  farClip = r.farClip;
  shadow = r.shadow;
  sway = r.sway;
  texModel = r.texModel;
  visibleModel = r.visibleModel;
  detail = SOceanDetail{r.oceanType, r.oceanShoal, r.oceanWave, r.oceanReflect, r.oceanRefract, r.oceanSun};
}

// --- CQSEnvironmentDlg ---------------------------------------------------------------------

CQSEnvironmentDlg::CQSEnvironmentDlg(BOOL restricted) : m_restricted(restricted) {}

// Destroys a mode list still linked at destruction, but only while the window manager still
// exists.
CQSEnvironmentDlg::~CQSEnvironmentDlg() {
  m_openPage = nullptr;
  if (m_modeList && m_modeList->GetWindow() && m_modeList->GetWindow()->IsLinked() && CDxWindowManager::Exists())
    m_modeList->GetWindow()->Destroy();
}

// GetText passes a message id and its numbers to the callback. Two or three numbers are formatted
// into the message; any other count formats the message without them. The UTF-8 result is widened
// back for display.
std::u16string CQSEnvironmentDlg::ModeText(const CApp3DDeviceInfo& entry) {
  std::string text;
  entry.GetText(
      [](int id, const std::vector<unsigned>& numbers) {
        std::vector<CParamDigit> digits;
        for (unsigned n : numbers) digits.emplace_back(static_cast<int>(n));
        // Pointers are taken only after digits is complete, so no later growth can move the
        // elements they point at.
        std::vector<const CParam*> params;
        for (const CParamDigit& d : digits) params.push_back(&d);
        const WCHAR* formatted = nullptr;
        switch (params.size()) {
          case 2:
            formatted = FormatMessageText(static_cast<DWORD>(id), {params[0], params[1]});
            break;
          case 3:
            formatted = FormatMessageText(static_cast<DWORD>(id), {params[0], params[1], params[2]});
            break;
          default:
            formatted = FormatMessageText(static_cast<DWORD>(id));
            break;
        }
        return formatted ? ToUtf8(formatted) : std::string();
      },
      text);
  return FromUtf8(text);
}

BOOL CQSEnvironmentDlg::Create(CDxWindow* parent) {
  // Settings are captured before the window is created, because OnCreate's RedrawModeText and
  // UpdateApply read them.
  m_settings.Capture();
  m_openPage = nullptr;
  // A provisional size; OnCreate resizes the width to fit its texts.
  RECT rect{0, 0, 400, 306};
  CenterAboveScreenMiddle(rect);
  return CCommandBaseWindow::Create(rect, DXWK_TOPLEVEL, kDialogStyle, kEnvironmentDlgId, parent);
}

void CQSEnvironmentDlg::OnCreate() {
  m_ok = FALSE;
  m_cancelled = FALSE;
  m_openPage = nullptr;
  m_modeTextPrimitive = nullptr;
  CCommandBaseWindow::OnCreate();
  // Makes the OK, cancel and 12002 buttons; 12002 is the apply button that UpdateApply enables and
  // that calls ApplyAll.
  const SCommandButtonDesc commands[] = {{67, kOkId}, {4, kCancelId}, {157, 12002}};
  CreateCommandButtons(commands, 3);

  int widest = 0;
  // Widens the dialog to a row's right edge plus a 16-pixel margin; for example a text ending at
  // 180 makes widest 196.
  auto row = [&widest](int right) { widest = std::max(widest, right + 16); };
  row(RightOf(AddTextAt(m_clientLink, MessageString(63), 16, 16), 16));
  row(RightOf(AddTextAt(m_clientLink, MessageString(68), 16, 80), 16));
  row(RightOf(AddTextAt(m_clientLink, MessageString(72), 16, 144), 16));

  // The mode row: a box with the chosen mode's text and the drop button.
  AddBox(m_clientLink, 24, 40, 320, 24, 0);
  // Adds the chosen mode's text at (32, 44), inside the 320 by 24 box at (24, 40).
  RedrawModeText();
  CTextureCacheButton* drop =
      CreateTextureCacheButton(POINT{24 + 320 + 8, 40 + 2}, DXBS_NOTABSTOP, 12003, this, DropImages());
  row(drop->GetWindowRect().right);
  // The mode list comes from the factory, so without one the button stays disabled.
  if (GetOptionControlFactory() == nullptr) drop->EnableWindow(FALSE);

  // The sound row (the second UI pack), the graphics rows and the two load
  // buttons, each with its text 4 pixels to its right.
  const SImageButtonDesc sound[] = {{2021, 12004, 24, 104, 0}};
  CreateImageButtonsEx(sound, 1, 0, 1, DXBS_NOTABSTOP);
  const SImageButtonDesc graphics[] = {{2024, 12005, 24, 168, 0}};
  CreateImageButtonsEx(graphics, 1, 0, 1, DXBS_NOTABSTOP);
  const SImageButtonDesc loads[] = {{1, 12006, 32, 208, 0}, {1, 12007, 32, 236, 0}};
  CreateImageButtons(loads, 2, DXBS_NOTABSTOP);
  struct SRowText {
    int button;
    DWORD text;
  };
  // Pairs each button with its message; the two load buttons were created at y 208 and 236.
  const SRowText texts[] = {{12004, 175}, {12005, 176}, {12006, 28003}, {12007, 28002}};
  for (const SRowText& t : texts) {
    CDxWindow* button = GetChildById(t.button);
    if (button == nullptr) continue;
    const RECT& r = button->GetWindowRect();
    // The image button texts use fixed rows 108 and 172, 4 below their buttons' tops; the load
    // buttons use their own top plus 4.
    const int y = t.button == 12004 ? 108 : t.button == 12005 ? 172 : r.top + 4;
    // A missing text falls back to the button's right edge, so the row still counts toward the
    // width.
    row(RightOf(AddTextAt(m_clientLink, MessageString(t.text), r.right + 4, y), r.right));
  }

  // Only the width depends on the content; the height stays 306 and the dialog is centred again.
  RECT rect{0, 0, widest + 4, 306};
  CenterAboveScreenMiddle(rect);
  SetWindowRect(rect);
  // Right after Capture the pending and live values match, so apply normally starts disabled.
  UpdateApply();
  // A restricted dialog also disables the graphics page and both load buttons, and ApplyAll skips
  // SaveDetailSettings.
  if (m_restricted) {
    EnableChild(this, 12005, FALSE);
    EnableChild(this, 12006, FALSE);
    EnableChild(this, 12007, FALSE);
  }
}

void CQSEnvironmentDlg::OnDestroy() {
  m_openPage = nullptr;
  if (m_modeList) {
    // The list is destroyed only if still linked, since a pick in OnCommand may already have
    // destroyed it.
    if (CDxWindow* list = m_modeList->GetWindow(); list && list->IsLinked()) list->Destroy();
    m_modeList.reset();
  }
  m_modeTextPrimitive = nullptr;
  CCommandBaseWindow::OnDestroy();
}

// Keeps the current size and only moves the dialog back to its centred place.
void CQSEnvironmentDlg::OnScreenSizeChanged() {
  RECT rect = m_windowRect;
  CenterAboveScreenMiddle(rect);
  SetWindowRect(rect);
}

void CQSEnvironmentDlg::RedrawModeText() {
  std::vector<CApp3DDeviceInfo>* modes = GetEnvironmentHost().GetDisplayModes();
  m_modeText.clear();
  if (modes != nullptr && !modes->empty()) {
    // An index outside the list falls back to entry 0 for display, as ApplyAll does.
    const int index =
        m_settings.modeIndex >= 0 && m_settings.modeIndex < static_cast<int>(modes->size()) ? m_settings.modeIndex : 0;
    m_modeText = ModeText((*modes)[static_cast<size_t>(index)]);
  }
  if (m_clientLink == nullptr) return;
  // The previous text is removed first, so exactly one mode text stays on the link.
  if (m_modeTextPrimitive != nullptr) m_clientLink->Remove(m_modeTextPrimitive, TRUE);
  m_modeTextPrimitive = AddTextAt(m_clientLink, m_modeText, 32, 44);
}

void CQSEnvironmentDlg::UpdateApply() {
  // Compares the pending values with a fresh capture, so apply reflects what is now in effect, not
  // what the dialog opened with.
  SEnvironmentSettings live{};
  live.Capture();
  EnableChild(this, 12002, m_settings.Compare(live) ? TRUE : FALSE);
}

BOOL CQSEnvironmentDlg::ApplyAll() {
  IEnvironmentHost& host = GetEnvironmentHost();
  // 1. The display mode. With no entries the display is left alone.
  std::vector<CApp3DDeviceInfo>* modes = host.GetDisplayModes();
  // The mode is switched only when the pending index differs from the entry the list now marks
  // current.
  if (modes != nullptr && !modes->empty() && m_settings.modeIndex != CurrentModeIndex(modes)) {
    const size_t index = m_settings.modeIndex >= 0 && m_settings.modeIndex < static_cast<int>(modes->size())
                             ? static_cast<size_t>(m_settings.modeIndex)
                             : 0;
    // A copy is passed, since the host's ApplyDisplayMode refreshes the list this entry came from.
    const CApp3DDeviceInfo entry = (*modes)[index];
    host.ApplyDisplayMode(entry);
    // Re-read so the pending index matches the entry the list marks after the switch.
    m_settings.modeIndex = CurrentModeIndex(host.GetDisplayModes());
  }
  // 2. The game parameters.
  CGameParameter* game = GetGameParameter();
  // Every flag is written on each apply, including those unchanged.
  game->SetFlag(0x4, m_settings.flag04);
  game->SetFlag(0x8, m_settings.flag08);
  game->SetFlag(0x10, m_settings.flag10);
  game->SetFlag(0x80, m_settings.flag80);
  game->SetFlag(0x100, m_settings.flag100);
  game->SetFlag(0x200, m_settings.flag200);
  game->SetFlag(0x1000, m_settings.flag1000);
  game->SetFlag(0x2000, m_settings.flag2000);
  game->SetFlag(0x4000, m_settings.flag4000);
  // 3. Sound.
  CSoundSettings& sound = GetSoundSettings();
  sound.SetBgmVolume(m_settings.bgmVolume);
  sound.SetSeVolume(m_settings.seVolume);
  sound.SetBgmMute(m_settings.bgmMute);
  sound.SetSeMute(m_settings.seMute);
  // The changed values reach the sound system only when the host has switches; otherwise only the
  // settings object holds them.
  if (ISoundSwitches* switches = host.GetSoundSwitches()) sound.Apply(*switches);
  // 4. Graphics: a preset replaces the custom ocean values.
  CRenderSettings& render = GetRenderSettings();
  // The ocean preset goes first, and the detail is read back, so m_settings holds the detail the
  // render settings actually keep.
  render.SetOceanPreset(m_settings.oceanSet, &m_settings.detail);
  render.GetOceanDetail(&m_settings.detail);
  SRenderSettings& profile = render.GetProfile();
  // The eleven remaining values are written straight into the profile before it goes to the
  // device.
  profile.farClip = m_settings.farClip;
  profile.texModel = m_settings.texModel;
  profile.visibleModel = m_settings.visibleModel;
  profile.shadow = m_settings.shadow;
  profile.sway = m_settings.sway;
  profile.pixelFog = m_settings.pixelFog;
  profile.seaFov = m_settings.seaFov;
  profile.seaFar = m_settings.seaFar;
  profile.shootRange = m_settings.shootRange;
  profile.landReflect = m_settings.landReflect;
  profile.landRefract = m_settings.landRefract;
  CDX3DDevice* device = host.GetDevice();
  render.ApplyToDevice(device);
  // 5. The running scene rebuilds what depends on them.
  if (IMainScene* scene = host.GetMainScene()) {
    // The scene's details are rebuilt before its ocean, both with the same device.
    scene->ApplyDetailSettings(device);
    scene->ApplyOceanSettings(device);
  }
  // 6. The profile: every section is written even when one fails, so that
  // as much as possible is kept; the answer says whether all were.
  BOOL saved = host.SaveWindowSettings();
  saved = host.SaveSoundSettings() && saved;
  // A restricted dialog does not write the detail section, so only the first two saves decide its
  // answer.
  if (!m_restricted) saved = host.SaveDetailSettings() && saved;
  return saved;
}

void CQSEnvironmentDlg::ShowSaveFailedNotice() {
  // Only one notice at a time; a second failure while it is up shows nothing more.
  if (m_notice.IsLinked()) return;
  // The resource library's text; a fixed English text where it has none.
  LPCWSTR text = nullptr;
  // With a buffer length of 0, LoadStringW returns a read-only pointer to the resource text and
  // its length, and the text need not end in a null, so the length bounds the copy.
  const int length = ::LoadStringW(AfxGetResourceHandle(), kSaveFailedString, reinterpret_cast<LPWSTR>(&text), 0);
  const std::u16string message = length > 0 && text != nullptr
                                     ? std::u16string(reinterpret_cast<const char16_t*>(text), size_t(length))
                                     : std::u16string(u"The settings could not be saved.");
  // If the notice cannot be created, the dialog stays enabled and nothing is shown.
  if (!m_notice.Create(kOptionNoticeId, this, reinterpret_cast<const WCHAR*>(message.c_str()), 1)) return;
  m_notice.ShowWindow(DXSW_SHOW);
  // The dialog stays disabled until the notice reports code 0 to OnCommand.
  EnableWindow(FALSE);
}

// Hides the dialog as a cancel: pending values are not applied, and reason 1 adds the dismiss
// sound.
BOOL CQSEnvironmentDlg::Close(int reason) {
  if (reason == 1) PlayUiSound(kDismissSound);
  ShowWindow(DXSW_HIDE);
  m_cancelled = TRUE;
  m_ok = FALSE;
  return TRUE;
}

void CQSEnvironmentDlg::OpenModeList() {
  IOptionControlFactory* factory = GetOptionControlFactory();
  std::vector<CApp3DDeviceInfo>* modes = GetEnvironmentHost().GetDisplayModes();
  // Does nothing without a factory, without a mode list, or while a list is already up.
  if (factory == nullptr || modes == nullptr || (m_modeList && m_modeList->GetWindow()->IsLinked())) return;
  POINT origin{12, 44};
  ClientToScreen(origin);
  // The list is sized for at most five rows; for example 12 modes still give the height for 5.
  const int rows = std::min(static_cast<int>(modes->size()), 5);
  m_modeList = factory->NewList();
  if (!m_modeList) return;
  // The dialog is disabled while the list is up and re-enabled here if creation fails; otherwise
  // the list's pick in OnCommand re-enables it.
  EnableWindow(FALSE);
  const RECT rect{origin.x, origin.y, origin.x + 336, origin.y + IOptionList::HeightForRows(rows)};
  if (!m_modeList->Create(rect, 0x90, kOptionListId, this)) {
    m_modeList.reset();
    EnableWindow(TRUE);
    return;
  }
  m_modeList->GetWindow()->ShowWindow(DXSW_SHOW);
  // Each item's value is its index in the host's list, which OnCommand stores as modeIndex.
  for (size_t i = 0; i < modes->size(); ++i) m_modeList->AddItem(ModeText((*modes)[i]), static_cast<int>(i));
}

void CQSEnvironmentDlg::OpenPage(int which) {
  // Any open page is destroyed first, so at most one page exists.
  ClosePage();
  ShowWindow(DXSW_HIDE);
  // Any id other than 12004 opens the graphics page.
  CQSEnvironmentDlgChild* page = which == 12004 ? static_cast<CQSEnvironmentDlgChild*>(&m_soundPage)
                                                : static_cast<CQSEnvironmentDlgChild*>(&m_graphicPage);
  const int id = which == 12004 ? kSoundPageId : kGraphicPageId;
  if (!CreatePage(*page, id)) {
    // The dialog does not stay hidden behind a page that did not come up.
    ShowWindow(DXSW_SHOW);
    return;
  }
  page->ShowWindow(DXSW_SHOW);
  m_openPage = page;
}

void CQSEnvironmentDlg::ClosePage() {
  if (m_openPage == nullptr) return;
  // m_openPage is cleared before Destroy, so a re-entrant call during destruction finds no page.
  CCommandBaseWindow* page = m_openPage;
  m_openPage = nullptr;
  if (page->IsLinked()) page->Destroy();
}

void CQSEnvironmentDlg::LoadRenderValues(BOOL highest) {
  CRenderSettings& render = GetRenderSettings();
  CDX3DDevice* device = GetEnvironmentHost().GetDevice();
  SRenderSettings record{};
  // Loads the highest or the default values for the current device into pending settings only;
  // apply or OK must follow for them to take effect.
  if (highest)
    render.GetHighestSettings(&record, device);
  else
    render.GetDefaultSettings(&record, device);
  m_settings.TakeRenderValues(record);
  UpdateApply();
  // After the highest values, message 29004 is shown when their ocean type is not 2, and the
  // dialog is disabled until the notice reports back.
  if (highest && m_settings.detail.type != 2 && !m_notice.IsLinked()) {
    m_notice.Create(kOptionNoticeId, this, FormatMessageText(29004), 1);
    m_notice.ShowWindow(DXSW_SHOW);
    EnableWindow(FALSE);
  }
}

void CQSEnvironmentDlg::OnCommand(int id, int code, int param) {
  // Notifications from the mode list, the pages and the notice are handled first; after that, only
  // clicks on ids 12000 to 12007 are handled here.
  switch (id) {
    case kOptionListId: {
      // Hover notices of the list are not picks; a report from a list that
      // is no longer up (a second pick of one press) is ignored.
      if (code != 1 && code != 2) return;
      if (!m_modeList || m_modeList->GetWindow() == nullptr || !m_modeList->GetWindow()->IsLinked()) return;
      // Code 1 is a pick whose param is the entry index; code 2 closes the list without changing
      // anything.
      if (code == 1) {
        m_settings.modeIndex = param;
        RedrawModeText();
        UpdateApply();
      }
      m_modeList->GetWindow()->Destroy();
      m_modeList.reset();
      EnableWindow(TRUE);
      // Focus comes back to the dialog that was disabled while the list was up.
      SetFocus();
      return;
    }
    case kSoundPageId:
    case kGraphicPageId:
      // A page reports code 0 as it closes; it may have copied its section back, so apply is
      // re-evaluated.
      if (code != 0) return;
      ClosePage();
      ShowWindow(DXSW_SHOW);
      UpdateApply();
      return;
    case kOptionNoticeId:
      if (code != 0) return;
      if (m_notice.IsLinked()) m_notice.Destroy();
      EnableWindow(TRUE);
      return;
    default:
      break;
  }
  if (code != DXBN_CLICKED || id < kOkId || id > 12007) {
    CCommandBaseWindow::OnCommand(id, code, param);
    return;
  }
  switch (id) {
    case kOkId:
      // A profile that cannot be written is not dropped silently: the
      // dialog stays open with the notice, so that the user knows the
      // choice lasts only for this run and may cancel.
      if (!ApplyAll()) {
        ShowSaveFailedNotice();
        UpdateApply();
        break;
      }
      ShowWindow(DXSW_HIDE);
      m_ok = TRUE;
      m_cancelled = FALSE;
      break;
    case kCancelId:
      ShowWindow(DXSW_HIDE);
      m_cancelled = TRUE;
      m_ok = FALSE;
      break;
    // Apply keeps the dialog open; a failed save shows the notice as OK does.
    case 12002:
      if (!ApplyAll()) ShowSaveFailedNotice();
      UpdateApply();
      break;
    case 12003:
      OpenModeList();
      break;
    case 12004:
    case 12005:
      OpenPage(id);
      break;
    case 12006:
    case 12007:
      LoadRenderValues(id == 12007);
      break;
    default:
      break;
  }
}

// --- CQSEnvironmentDlgChild ----------------------------------------------------------------

BOOL CQSEnvironmentDlgChild::Create(int id, CQSEnvironmentDlg* parent) {
  // The page starts from the dialog's pending values, not the live ones, so earlier edits on the
  // other page are kept.
  m_dialog = parent;
  if (parent != nullptr) m_settings = parent->GetSettings();
  // A provisional size; each page's OnCreate calls PlaceAndSize once its content is known.
  RECT rect{0, 0, 16, 16};
  CenterAboveScreenMiddle(rect);
  return CCommandBaseWindow::Create(rect, DXWK_TOPLEVEL, kDialogStyle, id, parent);
}

void CQSEnvironmentDlgChild::ClosePage() {
  // The dialog's handler destroys this page, so callers return right after calling this.
  if (m_dialog != nullptr) m_dialog->OnCommand(m_id, 0, 0);
}

void CQSEnvironmentDlgChild::PlaceAndSize(int width, int height) {
  RECT rect{0, 0, width, height};
  CenterAboveScreenMiddle(rect);
  SetWindowRect(rect);
}

CImageFont* CQSEnvironmentDlgChild::AddLabel(DWORD id, int x, int y, int* right) {
  CImageFont* text = AddTextAt(m_clientLink, MessageString(id), x, y);
  // A missing text reports x itself as its right edge.
  if (right != nullptr) *right = RightOf(text, x);
  return text;
}

CImageFont* CQSEnvironmentDlgChild::ReplaceText(CImageFont* old, const std::u16string& text, int x, int y) {
  if (m_clientLink == nullptr) return nullptr;
  // The old text is removed before the new one is added; the caller must store the result, since
  // the old pointer is gone.
  if (old != nullptr) m_clientLink->Remove(old, TRUE);
  return AddTextAt(m_clientLink, text, x, y);
}

// --- the graphics page ---------------------------------------------------------------------

namespace {

// A row's choices use consecutive message ids starting at firstValue; a choices count of 0 marks a
// slider row; tip is the option text number shown on hover.
struct SOptionRow {
  DWORD label;
  DWORD firstValue;
  int choices;  // 0: a slider
  int tip;
};
// Rows 0 to 7 are radio rows and rows 8 to 10 are sliders; the order must match Field.
constexpr SOptionRow kGraphicRows[CQSEnvironmentGraphicDlg::kRows] = {
    {73, 74, 4, 8},    {78, 79, 2, 6},    {81, 82, 3, 23}, {85, 86, 3, 24}, {105, 133, 2, 16}, {106, 135, 2, 17},
    {109, 139, 2, 21}, {107, 137, 2, 20}, {108, 0, 0, 19}, {92, 0, 0, 5},   {93, 0, 0, 4},
};
// Slider index = row - 8, so sliders 0, 1 and 2 edit farClip, texModel and visibleModel.
constexpr int kFirstSliderRow = 8;

}  // namespace

// Row 10, and any row past it, maps to visibleModel.
int& CQSEnvironmentGraphicDlg::Field(int row) {
  switch (row) {
    case 0:
      return m_settings.oceanSet;
    case 1:
      return m_settings.pixelFog;
    case 2:
      return m_settings.seaFov;
    case 3:
      return m_settings.seaFar;
    case 4:
      return m_settings.landReflect;
    case 5:
      return m_settings.landRefract;
    case 6:
      return m_settings.sway;
    case 7:
      return m_settings.shadow;
    case 8:
      return m_settings.farClip;
    case 9:
      return m_settings.texModel;
    default:
      return m_settings.visibleModel;
  }
}

void CQSEnvironmentGraphicDlg::OnCreate() {
  for (CImageFont*& p : m_sliderValues) p = nullptr;
  m_tipSource = 0;
  CQSEnvironmentDlgChild::OnCreate();
  const SCommandButtonDesc commands[] = {{1, kOkId}, {4, kCancelId}};
  CreateCommandButtons(commands, 2);
  int widest = 0;
  AddLabel(72, 16, 16, &widest);
  int labelWidth = 0;
  for (const SOptionRow& row : kGraphicRows) {
    RECT r{};
    // The widest label sets the choice column; for example a widest label of 120 puts the first
    // radio at x 160.
    CTextRasterizer::GetInstance()->MeasureText(MessageString(row.label).c_str(), &r, -1, 0, 0);
    labelWidth = std::max(labelWidth, static_cast<int>(r.right - r.left));
  }
  const int x0 = labelWidth + 40;
  IOptionControlFactory* factory = GetOptionControlFactory();
  int lastY = 42;
  for (int r = 0; r < kRows; ++r) {
    const SOptionRow& row = kGraphicRows[r];
    // Rows are 22 pixels apart from y 42, so the last row (10) is at 262.
    const int y = 42 + 22 * r;
    lastY = y;
    // Keying the label with the row's tip makes it a tip source for UpdateOptionTip.
    if (CImageFont* label = AddLabel(row.label, 24, y)) label->SetKey(kTipSourceKey | static_cast<DWORD>(row.tip));
    int x = x0;
    for (int i = 0; i < row.choices; ++i) {
      // The id encodes row and choice as kFirstChoiceId + 10 * row + choice; for example row 2,
      // choice 1 is kFirstChoiceId + 21. OnCommand decodes it with / 10 and % 10, so a row must
      // have fewer than ten choices.
      CreateRadioButton(POINT{x, y}, 0x120000, kFirstChoiceId + 10 * r + i, this);
      x += 20;
      int right = x;
      AddLabel(row.firstValue + static_cast<DWORD>(i), x, y, &right);
      x = right + 8;
    }
    if (r == 0) {
      // Only the ocean row gets button 12002, which opens the ocean detail page.
      CTextureCacheButton* detail =
          CreateTextureCacheButton(POINT{x + 8, y - 2}, DXBS_NOTABSTOP, 12002, this, DropImages());
      x = detail->GetWindowRect().right;
    }
    if (row.choices == 0) {
      const int index = r - kFirstSliderRow;
      if (factory != nullptr) {
        m_sliders[index] = factory->NewSlider();
        if (m_sliders[index] && m_sliders[index]->Create(RECT{x, y, x + 160, y + 16}, 13000 + index, this)) {
          // OnHScroll reads positions 0 to 5 back as the far clip value; the other sliders are set
          // to their value minus 10, and OnHScroll adds 10 back and clamps the result to 10 to
          // 100.
          if (index == 0)
            m_sliders[index]->SetParameters(6, 1, m_settings.farClip, 1);
          else
            m_sliders[index]->SetParameters(91, 1, Field(r) - 10, 1);
          m_sliders[index]->GetWindow()->ShowWindow(DXSW_SHOW);
        } else {
          m_sliders[index].reset();
        }
      }
      // The value text sits 8 pixels right of the 160-wide slider and is placed even when no
      // slider was made.
      m_sliderTextAt[index] = POINT{x + 160 + 8, y};
      RedrawSlider(index);
      x = RightOf(m_sliderValues[index], x + 168);
    }
    widest = std::max(widest, x);
  }
  // Width at least 324; height is the last row plus 64, for example 262 + 64 = 326.
  PlaceAndSize(std::max(widest + 12, 324), lastY + 22 + 42);
  // Radio checks are set from the pending values; a value out of range for its row leaves all that
  // row's radios unchecked.
  for (int r = 0; r < kFirstSliderRow; ++r) SetRowValue(r, Field(r));
  UpdateButtons();
}

void CQSEnvironmentGraphicDlg::OnDestroy() {
  if (m_ocean.IsLinked()) m_ocean.Destroy();
  for (auto& slider : m_sliders) {
    if (slider && slider->GetWindow() && slider->GetWindow()->IsLinked()) slider->GetWindow()->Destroy();
    slider.reset();
  }
  for (CImageFont*& p : m_sliderValues) p = nullptr;
  CQSEnvironmentDlgChild::OnDestroy();
}

void CQSEnvironmentGraphicDlg::RedrawSlider(int index) {
  const int value = Field(kFirstSliderRow + index);
  // Far clip is shown as the display distance FarClipToDisplayDistance gives; the others show
  // their raw value.
  m_sliderTexts[index] = index == 0 ? Number("%3d", FarClipToDisplayDistance(value)) : Number("%3d", value);
  m_sliderValues[index] =
      ReplaceText(m_sliderValues[index], m_sliderTexts[index], m_sliderTextAt[index].x, m_sliderTextAt[index].y);
}

void CQSEnvironmentGraphicDlg::SetRowValue(int row, int value) {
  // Slider rows and values outside the row's choices are ignored; for example row 1 has two
  // choices, so a value of 2 is rejected.
  if (row < 0 || row >= kFirstSliderRow) return;
  const int choices = kGraphicRows[row].choices;
  if (value < 0 || value >= choices) return;
  Field(row) = value;
  for (int i = 0; i < choices; ++i)
    if (CDxButton* button = dynamic_cast<CDxButton*>(GetChildById(kFirstChoiceId + 10 * row + i)))
      button->SetCheck(i == value ? TRUE : FALSE);
}

void CQSEnvironmentGraphicDlg::UpdateButtons() {
  // OK is enabled only when the page's render values differ from the dialog's pending ones; the
  // detail button works only for ocean set 3.
  EnableChild(this, kOkId, m_dialog && m_settings.CompareRender(m_dialog->GetSettings()) ? TRUE : FALSE);
  EnableChild(this, 12002, m_settings.oceanSet == 3 ? TRUE : FALSE);
}

void CQSEnvironmentGraphicDlg::OnHScroll(int id) {
  const int index = id - 13000;
  // Only slider ids 13000 to 13002 that have a slider are handled.
  if (index < 0 || index > 2 || !m_sliders[index]) return;
  const int position = m_sliders[index]->GetPosition();
  if (index == 0)
    m_settings.farClip = std::clamp(position, 0, 5);
  else
    Field(kFirstSliderRow + index) = std::clamp(position + 10, 10, 100);
  RedrawSlider(index);
  UpdateButtons();
}

void CQSEnvironmentGraphicDlg::OnUpdate(DWORD) {
  // Tips show only while the page is visible and enabled.
  m_tipSource = UpdateOptionTip(m_clientLink, m_detailInfoKey, m_tipSource, IsVisible() && IsEnabled());
}

BOOL CQSEnvironmentGraphicDlg::Close(int reason) {
  if (reason == 1) PlayUiSound(kDismissSound);
  // Closing routes through the dialog, which destroys the page without copying anything back.
  ClosePage();
  return TRUE;
}

void CQSEnvironmentGraphicDlg::OnCommand(int id, int code, int param) {
  if (id == kOceanDlgId) {
    // Code 1 takes the ocean page's whole copy, which began as this page's values; either code
    // destroys the ocean page and shows this one again.
    if (code == 1) m_settings = m_ocean.GetSettings();
    if (m_ocean.IsLinked()) m_ocean.Destroy();
    ShowWindow(DXSW_SHOW);
    UpdateButtons();
    return;
  }
  if (code != DXBN_CLICKED) {
    CQSEnvironmentDlgChild::OnCommand(id, code, param);
    return;
  }
  // Only ids in the radio range of rows 0 to 7 are decoded here.
  if (id >= kFirstChoiceId && id < kFirstChoiceId + 10 * kFirstSliderRow) {
    const int row = (id - kFirstChoiceId) / 10;
    const int choice = (id - kFirstChoiceId) % 10;
    // Ids past the row's last choice are ignored; for example kFirstChoiceId + 15 on a two-choice
    // row.
    if (choice < kGraphicRows[row].choices) {
      SetRowValue(row, choice);
      UpdateButtons();
    }
    return;
  }
  switch (id) {
    case kOkId:
      // The render section goes into the dialog's pending settings only; nothing is applied until
      // the dialog's OK or apply.
      if (m_dialog) m_dialog->GetSettings().CopyRender(m_settings);
      ClosePage();
      return;
    case kCancelId:
      ClosePage();
      return;
    case 12002:
      if (m_ocean.IsLinked()) m_ocean.Destroy();
      // The ocean page is rebuilt from the current values each time, and this page hides only once
      // that page exists.
      if (m_ocean.Create(&m_settings, this)) {
        m_ocean.ShowWindow(DXSW_SHOW);
        ShowWindow(DXSW_HIDE);
      }
      return;
    default:
      CQSEnvironmentDlgChild::OnCommand(id, code, param);
      return;
  }
}

// --- the ocean detail page -----------------------------------------------------------------

namespace {

// The stored value need not equal the choice's position in its row.
struct SOceanChoice {
  DWORD text;
  int value;
};
struct SOceanRow {
  DWORD label;
  SOceanChoice choices[5];
  int count;
  int tip;
};
// Row 1 offers values 0 and 2 only; rows must stay in Field's order, and the tips are 9 to 14.
const SOceanRow kOceanRows[CQSEnvironmentOceanDlg::kRows] = {
    {99, {{110, 0}, {111, 1}, {112, 2}}, 3, 9},
    {100, {{113, 0}, {115, 2}}, 2, 10},
    {101, {{116, 0}, {117, 1}, {118, 2}, {119, 3}}, 4, 11},
    {102, {{120, 0}, {121, 1}, {122, 2}, {123, 3}}, 4, 12},
    {103, {{124, 0}, {125, 1}, {126, 2}, {127, 3}}, 4, 13},
    {104, {{128, 0}, {129, 1}, {130, 2}, {131, 3}, {132, 4}}, 5, 14},
};

}  // namespace

BOOL CQSEnvironmentOceanDlg::Create(const SEnvironmentSettings* source, CDxWindow* parent) {
  m_source = source;
  // The page edits a copy; the source pointer is kept so UpdateOk can compare against it, and it
  // must outlive this window.
  if (source != nullptr) m_settings = *source;
  RECT rect{0, 0, 176, 370};
  CenterAboveScreenMiddle(rect);
  return CCommandBaseWindow::Create(rect, DXWK_TOPLEVEL, kDialogStyle, kOceanDlgId, parent);
}

// Row 5, and any row past it, maps to the sun value.
int& CQSEnvironmentOceanDlg::Field(int row) {
  switch (row) {
    case 0:
      return m_settings.detail.type;
    case 1:
      return m_settings.detail.shoal;
    case 2:
      return m_settings.detail.wave;
    case 3:
      return m_settings.detail.reflect;
    case 4:
      return m_settings.detail.refract;
    default:
      return m_settings.detail.sun;
  }
}

BOOL CQSEnvironmentOceanDlg::IsListOpen() const {
  return m_list && m_list->GetWindow() && m_list->GetWindow()->IsLinked();
}

void CQSEnvironmentOceanDlg::OnCreate() {
  for (CImageFont*& p : m_values) p = nullptr;
  m_listRow = -1;
  m_tipSource = 0;
  CCommandBaseWindow::OnCreate();
  const SCommandButtonDesc commands[] = {{1, kOkId}, {4, kCancelId}};
  CreateCommandButtons(commands, 2);
  AddTextAt(m_clientLink, MessageString(73), 16, 16);
  // The box width follows the widest choice text, but never less than 176.
  int widest = 176;
  for (const SOceanRow& row : kOceanRows)
    for (int i = 0; i < row.count; ++i) {
      RECT r{};
      CTextRasterizer::GetInstance()->MeasureText(MessageString(row.choices[i].text).c_str(), &r, -1, 0, 0);
      widest = std::max(widest, static_cast<int>(r.right - r.left));
    }
  m_widestChoice = widest;
  int right = 0;
  const BOOL lists = GetOptionControlFactory() != nullptr;
  for (int i = 0; i < kRows; ++i) {
    // Rows are 52 pixels apart: label at c - 20, box at c, drop button at c + 4; for example row 1
    // has its box at y 112.
    const int c = 60 + 52 * i;
    AddTextAt(m_clientLink, MessageString(kOceanRows[i].label), 24, c - 20);
    // The row's box carries the tip key, so hovering a row shows its option text.
    AddBox(m_clientLink, 32, c, widest + 16, 24, kTipSourceKey | static_cast<DWORD>(kOceanRows[i].tip));
    CTextureCacheButton* drop =
        CreateTextureCacheButton(POINT{32 + widest + 16 + 4, c + 4}, DXBS_NOTABSTOP, 12002 + i, this, DropImages());
    if (!lists) drop->EnableWindow(FALSE);
    right = drop->GetWindowRect().right;
  }
  RedrawValues();
  RECT rect{0, 0, right + 20, 398};
  CenterAboveScreenMiddle(rect);
  SetWindowRect(rect);
  UpdateOk();
}

void CQSEnvironmentOceanDlg::OnDestroy() {
  if (m_list) {
    if (IsListOpen()) m_list->GetWindow()->Destroy();
    m_list.reset();
  }
  for (CImageFont*& p : m_values) p = nullptr;
  CCommandBaseWindow::OnDestroy();
}

void CQSEnvironmentOceanDlg::RedrawValues() {
  for (int i = 0; i < kRows; ++i) {
    m_valueTexts[i].clear();
    // A value that matches none of the row's choices leaves an empty text, so AddTextAt adds
    // nothing for that row.
    for (int k = 0; k < kOceanRows[i].count; ++k)
      if (kOceanRows[i].choices[k].value == Field(i)) m_valueTexts[i] = MessageString(kOceanRows[i].choices[k].text);
    if (m_clientLink == nullptr) continue;
    if (m_values[i] != nullptr) m_clientLink->Remove(m_values[i], TRUE);
    m_values[i] = AddTextAt(m_clientLink, m_valueTexts[i], 40, 64 + 52 * i);
    // The hit test passes through the value to its row's box, the tip source.
    if (m_values[i] != nullptr) m_values[i]->SetHitTestable(FALSE);
  }
}

void CQSEnvironmentOceanDlg::UpdateOk() {
  // OK is enabled only while both this copy and the source use ocean set 3 and their details
  // differ.
  EnableChild(this, kOkId, m_source && m_settings.CompareCustomOcean(*m_source) ? TRUE : FALSE);
}

void CQSEnvironmentOceanDlg::OpenList(int row) {
  IOptionControlFactory* factory = GetOptionControlFactory();
  // Only one list at a time, and none without a factory.
  if (factory == nullptr || IsListOpen()) return;
  const SOceanRow& r = kOceanRows[row];
  // The list opens just under the row's box: the box spans 60 + 52 * row to 84 + 52 * row.
  POINT origin{32, 84 + 52 * row};
  ClientToScreen(origin);
  m_list = factory->NewList();
  if (!m_list) return;
  EnableWindow(FALSE);
  const RECT rect{origin.x, origin.y, origin.x + m_widestChoice + 32,
                  origin.y + IOptionList::HeightForRows(std::min(r.count, 5))};
  if (!m_list->Create(rect, 0x90, kOptionListId, this)) {
    m_list.reset();
    EnableWindow(TRUE);
    return;
  }
  // m_listRow tells the pick handler which row's choices the list shows.
  m_listRow = row;
  m_list->GetWindow()->ShowWindow(DXSW_SHOW);
  for (int i = 0; i < r.count; ++i) m_list->AddItem(MessageString(r.choices[i].text), r.choices[i].value);
  // On row 0, the choice with value 2 is disabled when SupportsPixelShader20 is false for the
  // device.
  if (row == 0 && !SupportsPixelShader20(GetEnvironmentHost().GetDevice()))
    for (int i = 0; i < r.count; ++i)
      if (r.choices[i].value == 2) m_list->SetItemEnabled(i, FALSE);
}

void CQSEnvironmentOceanDlg::OnUpdate(DWORD) {
  // Tips are suspended while a list is open.
  m_tipSource = UpdateOptionTip(m_clientLink, m_detailInfoKey, m_tipSource, IsVisible() && !IsListOpen());
}

BOOL CQSEnvironmentOceanDlg::Close(int reason) {
  if (reason == 1) PlayUiSound(kDismissSound);
  ShowWindow(DXSW_HIDE);
  // Posts code 0 so the graphics page destroys this page and shows itself again without taking any
  // values.
  if (m_parent) m_parent->PostCommand(kOceanDlgId, 0, 0);
  return TRUE;
}

void CQSEnvironmentOceanDlg::OnCommand(int id, int code, int param) {
  if (id == kOptionListId) {
    // Hover notices are not picks; a list no longer up reports nothing.
    if ((code != 1 && code != 2) || !IsListOpen()) return;
    // A picked param is stored only when it matches one of the row's choice values.
    if (code == 1 && m_listRow >= 0) {
      const SOceanRow& r = kOceanRows[m_listRow];
      for (int i = 0; i < r.count; ++i)
        if (r.choices[i].value == param) Field(m_listRow) = param;
      RedrawValues();
    }
    m_list->GetWindow()->Destroy();
    m_list.reset();
    m_listRow = -1;
    EnableWindow(TRUE);
    SetFocus();
    UpdateOk();
    return;
  }
  if (code != DXBN_CLICKED) {
    CCommandBaseWindow::OnCommand(id, code, param);
    return;
  }
  if (id >= 12002 && id < 12002 + kRows) {
    OpenList(id - 12002);
  } else if (id == kOkId) {
    // Code 1 makes the graphics page take this page's whole settings copy.
    if (m_parent) m_parent->PostCommand(kOceanDlgId, 1, 0);
  } else if (id == kCancelId) {
    // Cancel goes through Close(0), so no dismiss sound is played.
    Close(0);
  } else {
    CCommandBaseWindow::OnCommand(id, code, param);
  }
}

// --- the sound page ------------------------------------------------------------------------

void CQSEnvironmentSoundDlg::OnCreate() {
  for (CImageFont*& p : m_values) p = nullptr;
  CQSEnvironmentDlgChild::OnCreate();
  const SCommandButtonDesc commands[] = {{1, kOkId}, {4, kCancelId}};
  CreateCommandButtons(commands, 2);
  int widest = 0;
  int right = 0;
  AddLabel(68, 16, 16, &right);
  widest = std::max(widest, right + 16);
  const CSoundSettings& sound = GetSoundSettings();
  IOptionControlFactory* factory = GetOptionControlFactory();
  struct SRow {
    DWORD label;
    int labelY;
    int rowY;
    BOOL available;
    int volume;
    int mute;
    DWORD missing;
  };
  // Volumes and mutes are read once from the page's copy, and availability from the live sound
  // settings.
  const SRow rows[2] = {
      {69, 40, 64, sound.IsBgmAvailable(), m_settings.bgmVolume, m_settings.bgmMute, 94},
      {70, 96, 120, sound.IsSeAvailable(), m_settings.seVolume, m_settings.seMute, 95},
  };
  for (int i = 0; i < 2; ++i) {
    const SRow& row = rows[i];
    AddLabel(row.label, 24, row.labelY, &right);
    widest = std::max(widest, right + 16);
    m_valueAt[i] = POINT{192, row.rowY};
    // An unavailable channel shows message 94 or 95 in place of its slider and mute box, and
    // RedrawValues never gives it a value text.
    if (!row.available) {
      AddLabel(row.missing, 24, row.rowY, &right);
      widest = std::max(widest, right + 16);
      continue;
    }
    if (factory != nullptr) {
      m_sliders[i] = factory->NewSlider();
      if (m_sliders[i] && m_sliders[i]->Create(RECT{24, row.rowY, 188, row.rowY + 16}, 13000 + i, this)) {
        // OnHScroll clamps each read position to 0 to kMaxVolume.
        m_sliders[i]->SetParameters(21, 1, row.volume, 1);
        m_sliders[i]->GetWindow()->ShowWindow(DXSW_SHOW);
      } else {
        m_sliders[i].reset();
      }
    }
    // Called inside the loop so this row's value text exists before the check button is placed
    // after it.
    RedrawValues();
    // The check sits 8 pixels past the value text, or at x 200 when there is none.
    const int checkX = RightOf(m_values[i], 192) + 8;
    // The check ids are 12002 + row; OnCommand toggles bgm for 12002 and se for 12003.
    CTextureButton* check = CreateCheckButton(POINT{checkX, row.rowY}, DXBS_TOGGLE, 12002 + i, this);
    check->SetCheck(row.mute ? TRUE : FALSE);
    AddLabel(71, checkX + 20, row.rowY, &right);
    widest = std::max(widest, right + 16);
  }
  const std::u16string credits[2] = {u"Ogg Vorbis Audio Compression", u"Copyright (c) 2002-2020 Xiph.Org Foundation"};
  for (int i = 0; i < 2; ++i) {
    CImageFont* text = AddTextAt(m_clientLink, credits[i], 24, 152 + 16 * i);
    widest = std::max(widest, RightOf(text, 24) + 16);
  }
  // Width at least 260 including the 4-pixel margin; height is fixed at 232.
  PlaceAndSize(std::max(widest, 256) + 4, 232);
  RedrawValues();
  UpdateOk();
}

void CQSEnvironmentSoundDlg::OnDestroy() {
  for (auto& slider : m_sliders) {
    if (slider && slider->GetWindow() && slider->GetWindow()->IsLinked()) slider->GetWindow()->Destroy();
    slider.reset();
  }
  for (CImageFont*& p : m_values) p = nullptr;
  CQSEnvironmentDlgChild::OnDestroy();
}

void CQSEnvironmentSoundDlg::RedrawValues() {
  const int volumes[2] = {m_settings.bgmVolume, m_settings.seVolume};
  // Unavailable channels are skipped, so their value pointers stay null.
  const BOOL available[2] = {GetSoundSettings().IsBgmAvailable(), GetSoundSettings().IsSeAvailable()};
  for (int i = 0; i < 2; ++i)
    if (available[i]) m_values[i] = ReplaceText(m_values[i], Number("%2d", volumes[i]), m_valueAt[i].x, m_valueAt[i].y);
}

void CQSEnvironmentSoundDlg::UpdateOk() {
  // OK is enabled only when the sound values differ from the dialog's pending ones.
  EnableChild(this, kOkId, m_dialog && m_settings.CompareSound(m_dialog->GetSettings()) ? TRUE : FALSE);
}

void CQSEnvironmentSoundDlg::OnHScroll(int id) {
  const int index = id - 13000;
  if (index < 0 || index > 1 || !m_sliders[index]) return;
  // Positions outside 0 to kMaxVolume are clamped before being stored.
  const int volume = std::clamp(m_sliders[index]->GetPosition(), 0, CSoundSettings::kMaxVolume);
  (index == 0 ? m_settings.bgmVolume : m_settings.seVolume) = volume;
  RedrawValues();
  UpdateOk();
}

BOOL CQSEnvironmentSoundDlg::Close(int reason) {
  if (reason == 1) PlayUiSound(kDismissSound);
  ClosePage();
  return TRUE;
}

void CQSEnvironmentSoundDlg::OnCommand(int id, int code, int param) {
  if (code != DXBN_CLICKED) {
    CQSEnvironmentDlgChild::OnCommand(id, code, param);
    return;
  }
  switch (id) {
    case kOkId:
      if (m_dialog) m_dialog->GetSettings().CopySound(m_settings);
      ClosePage();
      return;
    case kCancelId:
      ClosePage();
      return;
    case 12002:
    case 12003: {
      int& mute = id == 12002 ? m_settings.bgmMute : m_settings.seMute;
      // The toggle and the check state are both set here, so the button always shows the stored
      // mute.
      mute = mute ? 0 : 1;
      if (CDxButton* check = dynamic_cast<CDxButton*>(GetChildById(id))) check->SetCheck(mute ? TRUE : FALSE);
      RedrawValues();
      UpdateOk();
      return;
    }
    default:
      CQSEnvironmentDlgChild::OnCommand(id, code, param);
      return;
  }
}
