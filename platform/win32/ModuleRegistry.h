// The modules of the process and the resource tables they carry. Internal to
// platform/win32.
#pragma once

#include "platform/win32/Kernel.h"
#include "platform/win32/ModuleResources.h"

namespace win32::detail {

// The resource table of a module (null: the program). Null when the module
// is not known (ERROR_INVALID_HANDLE) or carries no resources
// (ERROR_RESOURCE_DATA_NOT_FOUND); `error` receives the code.
const Win32ResourceTable* ResourcesOf(HMODULE module, DWORD* error);

}  // namespace win32::detail
