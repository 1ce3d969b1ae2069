#include "platform/mfc/Gdi.h"

BOOL CGdiObject::Attach(HGDIOBJ object) {
  if (object == nullptr || m_hObject != nullptr) return FALSE;
  m_hObject = object;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ object = m_hObject;
  m_hObject = nullptr;
  return object;
}

BOOL CGdiObject::DeleteObject() {
  if (m_hObject == nullptr) return FALSE;
  return ::DeleteObject(Detach());
}

BOOL CFont::CreateFontIndirect(const LOGFONTA* font) {
  if (m_hObject != nullptr) return FALSE;
  return Attach(::CreateFontIndirectA(font));
}

BOOL CFont::CreateFontIndirect(const LOGFONTW* font) {
  if (m_hObject != nullptr) return FALSE;
  return Attach(::CreateFontIndirectW(font));
}
