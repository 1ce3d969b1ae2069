// CObject and CRuntimeClass: run-time class information, dynamic creation
// by class, IsKindOf, and the registry of classes by name.
#pragma once

#include "platform/win32/Win32.h"

#ifndef PASCAL
#define PASCAL
#endif
#define AFXAPI
#define AFX_CDECL
#define afx_msg

class CObject;
class CArchive;

struct CRuntimeClass {
  LPCSTR m_lpszClassName;
  int m_nObjectSize;
  UINT m_wSchema;  // 0xFFFF: not serialisable
  CObject* (*m_pfnCreateObject)();
  CRuntimeClass* (*m_pfnGetBaseClass)();
  CRuntimeClass* m_pNextClass;
  const void* m_pClassInit;

  // A new object of the class, or null when the class is not creatable.
  CObject* CreateObject();
  BOOL IsDerivedFrom(const CRuntimeClass* baseClass) const;

  // Classes registered with IMPLEMENT_DYNAMIC, _DYNCREATE or _SERIAL.
  static CRuntimeClass* PASCAL FromName(LPCSTR className);
  static CObject* PASCAL CreateObject(LPCSTR className);
};

// Registers a run-time class in the list that FromName searches.
struct AFX_CLASSINIT {
  explicit AFX_CLASSINIT(CRuntimeClass* newClass);
};

class CObject {
 public:
  virtual CRuntimeClass* GetRuntimeClass() const;
  virtual ~CObject() = default;

  BOOL IsKindOf(const CRuntimeClass* pClass) const;
  BOOL IsSerializable() const;
  virtual void Serialize(CArchive& ar);
  virtual void AssertValid() const {}

  static CRuntimeClass classCObject;
  static CRuntimeClass* PASCAL GetThisClass();

 protected:
  CObject() = default;

 private:
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
};

#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())

#define DECLARE_DYNAMIC(class_name)            \
 public:                                       \
  static CRuntimeClass class##class_name;      \
  static CRuntimeClass* PASCAL GetThisClass(); \
  CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* PASCAL CreateObject();

#define DECLARE_SERIAL(class_name) DECLARE_DYNCREATE(class_name)

#define IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, pfnNew)                                     \
  CRuntimeClass* PASCAL class_name::GetThisClass() {                                                             \
    return &class_name::class##class_name;                                                                       \
  }                                                                                                              \
  CRuntimeClass class_name::class##class_name = {                                                                \
      #class_name, sizeof(class class_name), wSchema, pfnNew, &base_class_name::GetThisClass, nullptr, nullptr}; \
  CRuntimeClass* class_name::GetRuntimeClass() const {                                                           \
    return &class_name::class##class_name;                                                                       \
  }                                                                                                              \
  static const AFX_CLASSINIT _init_##class_name(&class_name::class##class_name);

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
  IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name) \
  CObject* PASCAL class_name::CreateObject() {           \
    return new class_name;                               \
  }                                                      \
  IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)

#define IMPLEMENT_SERIAL(class_name, base_class_name, wSchema) \
  CObject* PASCAL class_name::CreateObject() {                 \
    return new class_name;                                     \
  }                                                            \
  IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, class_name::CreateObject)
