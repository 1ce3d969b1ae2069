// What a module (a shared library loaded by LoadLibraryA) defines so that
// GetProcAddress finds its exports by ordinal: one table under one agreed
// symbol. In one source file of the module:
//
//   QSB_ORDINAL_EXPORTS({1, reinterpret_cast<FARPROC>(&Version)},
//                       {2, reinterpret_cast<FARPROC>(&Open)});
//
// Exports by name are the module's ordinary extern "C" functions.
#pragma once

#include "platform/win32/Win32Types.h"

extern "C" {

struct Win32OrdinalExport {
  WORD ordinal;
  FARPROC proc;
};

struct Win32OrdinalTable {
  DWORD count;
  const Win32OrdinalExport* entries;
};

}  // extern "C"

#define QSB_ORDINAL_EXPORTS_SYMBOL "qsb_ordinal_exports"

#define QSB_ORDINAL_EXPORTS(...)                                                                    \
  static const Win32OrdinalExport qsb_ordinal_entries_[] = {__VA_ARGS__};                           \
  extern "C" __attribute__((visibility("default"))) const Win32OrdinalTable qsb_ordinal_exports = { \
      static_cast<DWORD>(sizeof(qsb_ordinal_entries_) / sizeof(qsb_ordinal_entries_[0])), qsb_ordinal_entries_}
