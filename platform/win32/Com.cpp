// COM start and end: counted per thread, with Windows' answers.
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
