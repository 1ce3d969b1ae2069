// The game windows and buttons: CQSBaseWindow draws a toolkit window through
// two draw links (the frame layer over the whole window, then the client
// layer), puts a window brush behind it and owns the buttons it creates;
// CQSButton draws itself through its own link with a button brush and a
// caption, shows its hint as a tooltip while hovered and plays a sound when
// pressed. The texture, cache and still-shadow buttons only change the brush.
//
// The placement functions put a rectangle inside a reference: the window's
// client area (client coordinates), its window rectangle on the screen, or
// the screen itself when there is no window.
#pragma once

#include <list>
#include <string>

#include "ui/DxWindow.h"
#include "ui/QSButtonBrush.h"

class CQSDrawLink;
class CDrawPrimitive;
class CWindowBrush;
class CWindowFrameBrush;
class CImageFont;
class CStillCache;
class CFormatMessageMap;
class CQSButton;
class CTextureButton;
class CTextureCacheButton;

// Button styles of the game buttons, beside the toolkit's.
constexpr DWORD DXBS_TEXTLEFT = 0x40000;       // caption 8 pixels from the left
constexpr DWORD DXBS_TEXTRIGHT = 0x80000;      // caption 8 pixels from the right
constexpr DWORD DXBS_PRESSSOUND1 = 0x2000000;  // press sound 1557
constexpr DWORD DXBS_PRESSSOUND2 = 0x4000000;  // press sound 1556

// Plays a one-shot UI sound through the program's sound service; nothing
// while none is installed.
void PlayUiSound(int soundId);

// A recorder of the UI sounds for tests: while set, every PlayUiSound is
// handed to it as well (null: none).
using UiSoundRecorder = void (*)(int soundId);
void SetUiSoundRecorder(UiSoundRecorder recorder);

// Detail-panel keys of game windows: from 1 up, after 0x7FFFFFFF back to 1.
DWORD NewDetailInfoKey();

// Five still images of the UI pack (one per brush look); indexes wrap at 5.
struct SButtonImageSet {
  DWORD ids[5] = {0, 0, 0, 0, 0};
  void Fill(DWORD id) {
    for (DWORD& i : ids) i = id;
  }
  DWORD operator[](int index) const { return ids[((index % 5) + 5) % 5]; }
  DWORD& operator[](int index) { return ids[((index % 5) + 5) % 5]; }
  // The size, in the UI still cache, of the first image.
  SIZE GetSize() const;
  // The set as cache references of the UI pack.
  SButtonImageSetEx ToEx() const;
};

// Five element ids of the UI graphic set; -1 is none.
struct STextureButtonIds {
  DWORD ids[5] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  void Fill(DWORD id) {
    for (DWORD& i : ids) i = id;
  }
  DWORD operator[](int index) const { return ids[((index % 5) + 5) % 5]; }
  DWORD& operator[](int index) { return ids[((index % 5) + 5) % 5]; }
};

// The pack of the UI's still images (the first still cache).
constexpr DWORD kUiStillPack = 0;

struct SButtonDesc {
  RECT rect;
  int id;
  DWORD style;
  const WCHAR* text;
};

// Placement. GetReferenceRect: (0, 0, client size) in client coordinates,
// else the window rectangle on the screen, or the screen without a window.
RECT GetReferenceRect(BOOL clientCoordinates, const CDxWindow* window);
// Moves `rect` inside `bounds` on each axis where it is smaller than them.
void FitRectInto(RECT& rect, const RECT& bounds);
void FitRectToScreen(RECT& rect);
void CenterRect(RECT& rect, BOOL clientCoordinates, const CDxWindow* window);
void PlaceTopLeft(RECT& rect, BOOL clientCoordinates, const CDxWindow* window);
void PlaceTopRight(RECT& rect, BOOL clientCoordinates, const CDxWindow* window);
void PlaceBottomLeft(RECT& rect, BOOL clientCoordinates, const CDxWindow* window);
void PlaceBottomRight(RECT& rect, BOOL clientCoordinates, const CDxWindow* window);

class CQSBaseWindow : public CDxWindow {
  DECLARE_DYNCREATE(CQSBaseWindow)
 public:
  // Element ids of the radio and check buttons' looks.
  static constexpr DWORD kRadioElements[5] = {134, 133, 134, 135, 134};
  static constexpr DWORD kCheckElements[5] = {130, 131, 130, 132, 130};

  CQSBaseWindow() = default;
  ~CQSBaseWindow() override;

  void OnCreate() override;
  void OnDestroy() override;
  void OnDraw() override;
  void OnRectChanged(BOOL moved, BOOL sized) override;
  void OnParentRectChanged(BOOL moved, BOOL sized) override;

  // The window's decoration, built last in OnCreate: window brush 5, white.
  virtual void CreateDecoration();
  // Empties and deletes both links (also the destructor's work).
  virtual void DestroyDrawLinks();

  // Builds the window brush over the whole window unless it has one.
  void CreateWindowBrush(int kind, D3DCOLOR colour);
  void CreateButtons(const SButtonDesc* descs, int count);
  CTextureButton* CreateTextureButton(POINT position, DWORD style, int id, CDxWindow* parent,
                                      const STextureButtonIds& ids);
  CTextureButton* CreateRadioButton(POINT position, DWORD style, int id, CDxWindow* parent);
  CTextureButton* CreateCheckButton(POINT position, DWORD style, int id, CDxWindow* parent);
  CTextureCacheButton* CreateTextureCacheButton(POINT position, DWORD style, int id, CDxWindow* parent,
                                                const SButtonImageSet& images);

  CQSDrawLink* GetClientLink() const { return m_clientLink; }
  CQSDrawLink* GetFrameLink() const { return m_frameLink; }
  CWindowBrush* GetWindowBrush() const { return m_windowBrush; }
  DWORD GetDetailInfoKey() const { return m_detailInfoKey; }
  int GetOwnedButtonCount() const { return static_cast<int>(m_buttons.size()); }

 protected:
  // Takes ownership of a created button.
  void Own(CQSButton* button);
  void ClipToParent();

  CQSDrawLink* m_clientLink = nullptr;
  CQSDrawLink* m_frameLink = nullptr;
  CDrawPrimitive* m_clientDecoration = nullptr;
  CWindowBrush* m_windowBrush = nullptr;
  DWORD m_detailInfoKey = 0;
  std::list<CQSButton*> m_buttons;
};

class CQSButton : public CDxButton {
  DECLARE_DYNCREATE(CQSButton)
 public:
  CQSButton() = default;
  ~CQSButton() override;

  BOOL Create(const WCHAR* text, const RECT& rect, DWORD style, int id, CDxWindow* parent, D3DCOLOR textColour);
  BOOL Create(const std::u16string& text, const RECT& rect, DWORD style, int id, CDxWindow* parent) {
    return Create(text.c_str(), rect, style, id, parent, 0xFFFFFFFF);
  }
  using CDxButton::Create;

  void SetText(const WCHAR* text);
  const std::u16string& GetText() const { return m_caption; }
  void SetHint(const WCHAR* text) { m_hint = text ? text : u""; }
  // The message's text from `table` (the program's when null); empty when
  // the message is missing.
  void SetHintById(DWORD messageId, const CFormatMessageMap* table);
  const std::u16string& GetHint() const { return m_hint; }

  void OnDestroy() override;
  void OnUpdate(DWORD elapsedMs) override;
  void OnDraw() override;
  void OnEnable(BOOL enabled) override;
  void OnParentRectChanged(BOOL moved, BOOL sized) override;
  void OnActivateApp(BOOL active) override;
  BOOL OnMouseEnter() override;
  BOOL OnMouseLeave() override;
  void OnCreate() override;
  void OnRectChanged(BOOL moved, BOOL sized) override;
  void OnKillFocus() override;
  void OnSetFocus() override;
  void PressDown() override;
  void ShowPushed() override;
  void ShowReleased() override;
  void OnChecked() override;
  void OnUnchecked() override;

  virtual void CreateBrush();
  virtual void CreateText();
  virtual void DestroyDrawing();
  virtual void LayoutText();

  CQSDrawLink* GetLink() const { return m_link; }
  CQSButtonBrush* GetBrush() const { return m_brush; }
  CImageFont* GetTextPrimitive() const { return m_text; }
  BOOL IsHovering() const { return m_hovering; }
  D3DCOLOR GetTextColour() const { return m_textColour; }
  D3DCOLOR GetDisabledTextColour() const { return m_disabledTextColour; }
  // The caption colour of a disabled button: the alpha kept, each colour
  // channel halved.
  static D3DCOLOR DisabledColour(D3DCOLOR colour) { return (colour & 0xFF000000) | ((colour >> 1) & 0x7F7F7F); }
  // The sound PressDown plays for a style.
  static int PressSoundForStyle(DWORD style);

 protected:
  // Sets or clears brush state bits, then lays the caption out again.
  void SetBrushBits(DWORD set, DWORD clear);
  // Adds the caption primitive; derived buttons may size their glyphs.
  virtual CImageFont* AddCaption(D3DCOLOR colour);
  void ClipToTopLevel();

  CQSDrawLink* m_link = nullptr;
  CQSButtonBrush* m_brush = nullptr;
  CImageFont* m_text = nullptr;
  std::u16string m_caption;
  std::u16string m_hint;
  D3DCOLOR m_textColour = 0xFFFFFFFF;
  D3DCOLOR m_disabledTextColour = 0xFF7F7F7F;
  BOOL m_hovering = FALSE;
};

// Looks from five elements of the UI graphic set; no caption.
class CTextureButton : public CQSButton {
  DECLARE_DYNCREATE(CTextureButton)
 public:
  BOOL Create(const RECT& rect, DWORD style, int id, CDxWindow* parent, const STextureButtonIds& ids);
  using CQSButton::Create;
  void CreateBrush() override;
  void CreateText() override {}
  const STextureButtonIds& GetIds() const { return m_ids; }

 protected:
  STextureButtonIds m_ids;
};

// Looks from five pictures of a still cache; no caption.
class CTextureCacheButton : public CQSButton {
  DECLARE_DYNCREATE(CTextureCacheButton)
 public:
  // The UI still cache (the first of the table).
  BOOL Create(const RECT& rect, DWORD style, int id, CDxWindow* parent, const SButtonImageSet& images);
  BOOL CreateEx(const RECT& rect, DWORD style, int id, CDxWindow* parent, const SButtonImageSetEx& images,
                CStillCache* cache);
  using CQSButton::Create;
  void CreateBrush() override;
  void CreateText() override {}

 protected:
  SButtonImageSetEx m_images;
  CStillCache* m_cache = nullptr;
};

// A still with a drop shadow: the picture's size plus 2 pixels.
class CStillShadowButton : public CQSButton {
  DECLARE_DYNCREATE(CStillShadowButton)
 public:
  BOOL Create(POINT position, DWORD style, int id, CDxWindow* parent, const SStillImageRef& image, int shadowElement);
  BOOL Create(int x, int y, DWORD style, int id, CDxWindow* parent, const SStillImageRef& image, int shadowElement) {
    return Create(POINT{x, y}, style, id, parent, image, shadowElement);
  }
  using CQSButton::Create;
  void CreateBrush() override;
  void CreateText() override {}

 protected:
  virtual int Margin() const { return 2; }
  SStillImageRef m_image;
  int m_shadowElement = -1;
};

// The still-shadow button with a glowing frame (the lamp) while pressed or
// checked: the picture's size plus 10 pixels.
class CStillShadowLampButton : public CStillShadowButton {
  DECLARE_DYNCREATE(CStillShadowLampButton)
 public:
  void CreateBrush() override;
  void DestroyDrawing() override;
  void ShowPushed() override;
  void ShowReleased() override;
  void OnChecked() override;
  void OnUnchecked() override;
  CWindowFrameBrush* GetLamp() const { return m_lamp; }
  BOOL IsLampShown() const;

 protected:
  int Margin() const override { return 10; }
  void ShowLamp(BOOL show);
  CWindowFrameBrush* m_lamp = nullptr;
};
