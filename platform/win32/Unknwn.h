// COM's base interfaces and in-process object creation, shared by every
// stand-in that hands out COM objects (Direct3D, DirectSound, DirectDraw).
//
// Interfaces are C++ abstract classes. Objects are reference counted as COM
// objects are: a creating call hands out one reference, AddRef and Release
// return the new count, the object goes away when the count reaches zero.
#pragma once

#include "platform/win32/Win32Types.h"

#ifndef QSB_IUNKNOWN_DEFINED
#define QSB_IUNKNOWN_DEFINED
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};
extern "C" const IID IID_IUnknown;
#endif

typedef IUnknown* LPUNKNOWN;

// Makes objects of one class.
struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};
typedef IClassFactory* LPCLASSFACTORY;
extern "C" const IID IID_IClassFactory;
extern "C" const GUID GUID_NULL;

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)

// Creates an object of a registered in-process class. The calling thread
// must have initialised COM (CO_E_NOTINITIALIZED otherwise); a class that no
// loaded module registered answers REGDB_E_CLASSNOTREG; only in-process
// servers exist here.
HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid, LPVOID* object);

namespace win32 {

// The in-process class table. A stand-in registers its classes when it
// loads (a static initialiser), the way a registered server is found by its
// class id. Registering a class again replaces its factory; the factory is
// borrowed and must outlive its registration.
void RegisterComClass(const CLSID& clsid, IClassFactory* factory);
void UnregisterComClass(const CLSID& clsid);
// Whether the calling thread has initialised COM.
bool ComInitializedOnThisThread();

}  // namespace win32
