// The resources that a module (the program or a shared library) carries,
// compiled into it by qsb_add_resources (CMake) from a resource description.
// The generated source registers its table when the module is loaded; the
// resource functions find it by the module it lies in.
//
// String tables are stored as Windows stores them: RT_STRING blocks of 16
// strings, block (id / 16) + 1, each string a 16-bit length and UTF-16 units.
// Menus, icons, cursors and other files are stored as the files' bytes: an
// ICON is one RT_GROUP_ICON resource holding the whole .ico file, a CURSOR
// one RT_GROUP_CURSOR resource holding the whole .cur file, a MENU one
// RT_MENU resource holding the menu description file.
#pragma once

#include "platform/win32/Win32Types.h"

extern "C" {

struct Win32ResourceEntry {
  const char* typeName;  // upper-case name of a named type, or null
  WORD typeId;           // the type's number when typeName is null
  const char* name;      // upper-case name, or null
  WORD id;               // the number when name is null
  const BYTE* data;
  DWORD size;
};

struct Win32ResourceTable {
  DWORD count;
  const Win32ResourceEntry* entries;
};

}  // extern "C"

namespace win32 {

// Called by the generated source when its module is loaded and unloaded.
void RegisterModuleResources(const Win32ResourceTable* table);
void UnregisterModuleResources(const Win32ResourceTable* table);

}  // namespace win32
