// COM start and end: counted per thread, with Windows' answers.
#include <cstring>

#include "platform/win32/Kernel.h"

namespace {

thread_local int t_comCount = 0;
thread_local DWORD t_comModel = 0;

DWORD ModelOf(DWORD coInit) {
  return coInit & COINIT_APARTMENTTHREADED;
}

}  // namespace

HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit) {
  if (reserved != nullptr) return E_INVALIDARG;
  if (t_comCount > 0) {
    // A thread keeps its first concurrency model.
    if (ModelOf(coInit) != t_comModel) return RPC_E_CHANGED_MODE;
    ++t_comCount;
    return S_FALSE;
  }
  t_comModel = ModelOf(coInit);
  t_comCount = 1;
  return S_OK;
}

HRESULT WINAPI CoInitialize(LPVOID reserved) {
  return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void WINAPI CoUninitialize() {
  if (t_comCount > 0) --t_comCount;
}

// ---------------------------------------------------------------------------
// In-process classes and object creation.
// ---------------------------------------------------------------------------
#include <map>
#include <mutex>

#include "platform/win32/Unknwn.h"

extern "C" {
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
}

namespace {

struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

struct ClassTable {
  std::mutex mutex;
  std::map<GUID, IClassFactory*, GuidLess> classes;
};

ClassTable& Classes() {
  static ClassTable* table = new ClassTable;  // registrations may run late in the process's end
  return *table;
}

}  // namespace

namespace win32 {

void RegisterComClass(const CLSID& clsid, IClassFactory* factory) {
  if (!factory) return;
  std::lock_guard lock(Classes().mutex);
  Classes().classes[clsid] = factory;
}

void UnregisterComClass(const CLSID& clsid) {
  std::lock_guard lock(Classes().mutex);
  Classes().classes.erase(clsid);
}

bool ComInitializedOnThisThread() {
  return t_comCount > 0;
}

}  // namespace win32

HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (t_comCount == 0) return CO_E_NOTINITIALIZED;
  IClassFactory* factory = nullptr;
  {
    std::lock_guard lock(Classes().mutex);
    auto it = Classes().classes.find(clsid);
    if (it != Classes().classes.end()) factory = it->second;
  }
  // Only in-process servers exist: a class asked for elsewhere is not there.
  if (!factory || !(clsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  return factory->CreateInstance(outer, riid, object);
}
