#include "platform/mfc/Object.h"

#include <cstring>
#include <mutex>

namespace {

struct ClassList {
  std::mutex mutex;
  CRuntimeClass* head = nullptr;
};

ClassList& Classes() {
  static ClassList list;
  return list;
}

}  // namespace

CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr, nullptr, nullptr, nullptr};
static const AFX_CLASSINIT _init_CObject(&CObject::classCObject);

CRuntimeClass* PASCAL CObject::GetThisClass() {
  return &CObject::classCObject;
}

CRuntimeClass* CObject::GetRuntimeClass() const {
  return &CObject::classCObject;
}

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const {
  return GetRuntimeClass()->IsDerivedFrom(pClass);
}

BOOL CObject::IsSerializable() const {
  return GetRuntimeClass()->m_wSchema != 0xFFFF;
}

void CObject::Serialize(CArchive& /*ar*/) {}

CObject* CRuntimeClass::CreateObject() {
  if (!m_pfnCreateObject) return nullptr;
  try {
    return m_pfnCreateObject();
  } catch (...) {
    return nullptr;
  }
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* baseClass) const {
  if (!baseClass) return FALSE;
  for (const CRuntimeClass* c = this; c; c = c->m_pfnGetBaseClass ? c->m_pfnGetBaseClass() : nullptr)
    if (c == baseClass) return TRUE;
  return FALSE;
}

AFX_CLASSINIT::AFX_CLASSINIT(CRuntimeClass* newClass) {
  ClassList& list = Classes();
  std::lock_guard<std::mutex> lock(list.mutex);
  newClass->m_pNextClass = list.head;
  list.head = newClass;
}

CRuntimeClass* PASCAL CRuntimeClass::FromName(LPCSTR className) {
  if (!className) return nullptr;
  ClassList& list = Classes();
  std::lock_guard<std::mutex> lock(list.mutex);
  for (CRuntimeClass* c = list.head; c; c = c->m_pNextClass)
    if (std::strcmp(c->m_lpszClassName, className) == 0) return c;
  return nullptr;
}

CObject* PASCAL CRuntimeClass::CreateObject(LPCSTR className) {
  CRuntimeClass* c = FromName(className);
  return c ? c->CreateObject() : nullptr;
}
