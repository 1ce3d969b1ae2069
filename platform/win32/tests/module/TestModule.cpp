// A module for the module and resource tests: exports by name and by ordinal.
#include "platform/win32/ModuleExports.h"

extern "C" {

__attribute__((visibility("default"))) int TestModuleVersion() {
  return 0x100;
}
__attribute__((visibility("default"))) int TestModuleAdd(int a, int b) {
  return a + b;
}
__attribute__((visibility("hidden"))) int TestModuleMultiply(int a, int b) {
  return a * b;
}  // by ordinal only

}  // extern "C"

QSB_ORDINAL_EXPORTS({1, reinterpret_cast<FARPROC>(&TestModuleVersion)}, {2, reinterpret_cast<FARPROC>(&TestModuleAdd)},
                    {7, reinterpret_cast<FARPROC>(&TestModuleMultiply)});
