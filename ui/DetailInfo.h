// The detail panel: one floating information panel that a window opens
// beside a rectangle on the screen (a message text, a free text, a tip on
// its own frame, or a list of lines). Opening one closes the one before.
// Each game window has a detail key (0 = none), so that a window closes
// only its own panel; the frame draws the panel after everything else.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win32/Win32.h"

class CQSDrawLink;

// Panel types, as callers pass them.
constexpr int kDetailInfoString = 28;
constexpr int kDetailInfoStringEx = 29;
constexpr int kDetailInfoTip = 30;
constexpr int kDetailInfoStrings = 31;

class CDetailInfoBase {
 public:
  // The payloads; callers build the one of the panel's type.
  class CDetailData {
   public:
    virtual ~CDetailData() = default;
  };

  virtual ~CDetailInfoBase();

  // Keeps the anchor and the owner's key, makes both links over a 32 x 32
  // panel at the anchor's bottom-left corner, then the background.
  void Init(const RECT& anchor, DWORD ownerKey);
  // Copies what it needs from the payload (a payload of another class
  // counts as empty), then rebuilds.
  virtual void SetData(const CDetailData* data) = 0;
  // The texts again, then the layout.
  virtual void Rebuild();
  virtual void CreateBackground();

  DWORD GetOwnerKey() const { return m_ownerKey; }
  const RECT& GetRect() const { return m_rect; }
  const RECT& GetAnchor() const { return m_anchor; }
  CQSDrawLink* GetTextLink() const { return m_textLink; }
  CQSDrawLink* GetBackLink() const { return m_backLink; }
  void Draw();

 protected:
  // The lines the panel shows.
  virtual std::vector<std::u16string> Lines() const = 0;
  void Layout();
  void CreateBrush(int kind);

  DWORD m_ownerKey = 0;
  CQSDrawLink* m_textLink = nullptr;
  CQSDrawLink* m_backLink = nullptr;
  RECT m_rect{};
  RECT m_anchor{};
};

class CDetailInfoString : public CDetailInfoBase {
 public:
  class CData : public CDetailData {
   public:
    explicit CData(DWORD id = 0xFFFFFFFF) : messageId(id) {}
    DWORD messageId;
  };
  void SetData(const CDetailData* data) override;

 protected:
  std::vector<std::u16string> Lines() const override;
  DWORD m_messageId = 0xFFFFFFFF;
};

class CDetailInfoStringEx : public CDetailInfoBase {
 public:
  class CData : public CDetailData {
   public:
    explicit CData(std::u16string t = u"") : text(std::move(t)) {}
    std::u16string text;
  };
  void SetData(const CDetailData* data) override;
  const std::u16string& GetText() const { return m_text; }

 protected:
  std::vector<std::u16string> Lines() const override { return {m_text}; }
  std::u16string m_text;
};

// A free text on the tip's frame (window brush 6).
class CDetailInfoTip : public CDetailInfoBase {
 public:
  class CData : public CDetailData {
   public:
    explicit CData(std::u16string t = u"") : text(std::move(t)) {}
    std::u16string text;
  };
  void SetData(const CDetailData* data) override;
  void CreateBackground() override;

 protected:
  std::vector<std::u16string> Lines() const override { return {m_text}; }
  std::u16string m_text;
};

class CDetailInfoStrings : public CDetailInfoBase {
 public:
  class CData : public CDetailData {
   public:
    std::vector<std::u16string> lines;
  };
  void SetData(const CDetailData* data) override;
  void Rebuild() override;

 protected:
  std::vector<std::u16string> Lines() const override { return m_lines; }
  std::vector<std::u16string> m_lines;
};

class CDetailInfoHolder {
 public:
  // Closes the open panel; opens one of `type` (28 to 31; another type
  // opens none) owned by the window with `ownerKey` (0: no owner).
  void Open(int type, const RECT& anchor, const CDetailInfoBase::CDetailData* data, DWORD ownerKey);
  void Close();
  // Closes the panel unless it has an owner other than `key`.
  void CloseIfOwner(DWORD key);
  void CloseAll() { Close(); }
  // Background, then texts.
  void Draw();
  // Device creation: no panel is open afterwards (one left open is
  // deleted, not leaked).
  void Reset() { Close(); }
  CDetailInfoBase* GetPanel() const { return m_panel.get(); }

 private:
  std::unique_ptr<CDetailInfoBase> m_panel;
};

CDetailInfoHolder* GetDetailInfoHolder();
void CloseDetailInfoIfOwner(DWORD key);
