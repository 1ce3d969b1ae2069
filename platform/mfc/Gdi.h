// GDI object wrappers of the framework: CGdiObject owns one GDI handle and
// deletes it with itself; CFont creates fonts from a LOGFONT.
#pragma once

#include "platform/mfc/Object.h"
#include "platform/win32/Win32.h"

class CGdiObject : public CObject {
 public:
  CGdiObject() = default;
  ~CGdiObject() override { DeleteObject(); }

  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  operator HGDIOBJ() const { return m_hObject; }  // NOLINT: implicit, as the framework's
  // Takes ownership of `object`; FALSE (nothing changed) when this object
  // already holds a handle or `object` is null.
  BOOL Attach(HGDIOBJ object);
  // Gives up ownership; answers the handle.
  HGDIOBJ Detach();
  // Deletes the held handle; FALSE when there is none or GDI refuses.
  BOOL DeleteObject();

  HGDIOBJ m_hObject = nullptr;
};

class CFont : public CGdiObject {
 public:
  CFont() = default;
  operator HFONT() const { return static_cast<HFONT>(m_hObject); }  // NOLINT
  // A new font held by this object; FALSE when one is held already or GDI
  // cannot make it.
  BOOL CreateFontIndirect(const LOGFONTA* font);
  BOOL CreateFontIndirect(const LOGFONTW* font);
};
