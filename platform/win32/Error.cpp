#include "platform/win32/Kernel.h"

namespace {

// One value per thread, as on Windows.
thread_local DWORD t_lastError = ERROR_SUCCESS;

}  // namespace

DWORD WINAPI GetLastError() {
  return t_lastError;
}

void WINAPI SetLastError(DWORD error) {
  t_lastError = error;
}
