// Modules: LoadLibraryA, GetProcAddress (by name and by ordinal),
// FreeLibrary, GetModuleHandleA, GetModuleFileNameA, and the registry of the
// resource tables that modules carry.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/win32/ModuleExports.h"
#include "platform/win32/ModuleRegistry.h"

namespace {

struct Module {
  void* dl = nullptr;
  const link_map* map = nullptr;
  std::string path;  // POSIX form
  int references = 0;
  bool program = false;
};

struct Registry {
  std::mutex mutex;
  std::set<Module*> modules;
  Module* program = nullptr;
};

Registry& Modules() {
  static Registry* registry = new Registry;
  return *registry;
}

// Resource tables by the module they lie in. A separate lock: tables
// register while dlopen runs a module's initialisers.
struct ResourceRegistry {
  std::mutex mutex;
  std::map<const link_map*, const Win32ResourceTable*> tables;
};

ResourceRegistry& Resources() {
  static ResourceRegistry* registry = new ResourceRegistry;
  return *registry;
}

const link_map* MapOfAddress(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return nullptr;
  return map;
}

const link_map* MapOfHandle(void* dl) {
  link_map* map = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
  return map;
}

std::string ExecutablePath() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

Module* ProgramModule(Registry& registry) {
  if (registry.program == nullptr) {
    auto* module = new Module;
    module->dl = dlopen(nullptr, RTLD_NOW);
    module->map = MapOfHandle(module->dl);
    module->path = ExecutablePath();
    module->references = 1;
    module->program = true;
    registry.program = module;
    registry.modules.insert(module);
  }
  return registry.program;
}

// The module record of a handle (null: the program), under the registry's lock.
Module* Find(Registry& registry, HMODULE handle) {
  if (handle == nullptr) return ProgramModule(registry);
  auto* module = reinterpret_cast<Module*>(handle);
  return registry.modules.count(module) ? module : nullptr;
}

bool EndsWithDll(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".dll";
}

// "X.dll" is libX.so in the folder the name gives or the program's folder;
// any other name stands as it is.
std::string LibraryPathFor(const char* fileName) {
  const std::string path = win32::ToPosixPath(fileName);
  if (!EndsWithDll(path)) return path;
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? win32::ProgramFolder() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "lib" + base.substr(0, base.size() - 4) + ".so";
}

// Whether a symbol that dlsym found lies in the module itself (dlsym also
// searches the libraries a module depends on; GetProcAddress does not).
bool BelongsTo(const void* symbol, const Module& module) {
  return MapOfAddress(symbol) == module.map;
}

}  // namespace

namespace win32 {

void RegisterModuleResources(const Win32ResourceTable* table) {
  const link_map* map = MapOfAddress(table);
  ResourceRegistry& registry = Resources();
  std::lock_guard lock(registry.mutex);
  registry.tables[map] = table;
}

void UnregisterModuleResources(const Win32ResourceTable* table) {
  ResourceRegistry& registry = Resources();
  std::lock_guard lock(registry.mutex);
  for (auto it = registry.tables.begin(); it != registry.tables.end(); ++it) {
    if (it->second == table) {
      registry.tables.erase(it);
      break;
    }
  }
}

}  // namespace win32

namespace win32::detail {

const Win32ResourceTable* ResourcesOf(HMODULE handle, DWORD* error) {
  const link_map* map = nullptr;
  {
    Registry& registry = Modules();
    std::lock_guard lock(registry.mutex);
    Module* module = Find(registry, handle);
    if (module == nullptr) {
      *error = ERROR_INVALID_HANDLE;
      return nullptr;
    }
    map = module->map;
  }
  ResourceRegistry& resources = Resources();
  std::lock_guard lock(resources.mutex);
  auto it = resources.tables.find(map);
  if (it == resources.tables.end()) {
    *error = ERROR_RESOURCE_DATA_NOT_FOUND;
    return nullptr;
  }
  *error = ERROR_SUCCESS;
  return it->second;
}

}  // namespace win32::detail

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
  if (fileName == nullptr || fileName[0] == '\0') {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  const std::string path = LibraryPathFor(fileName);
  // Outside the registry's lock: the module's initialisers may call back in.
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  Registry& registry = Modules();
  std::lock_guard lock(registry.mutex);
  for (Module* module : registry.modules) {
    if (module->dl == dl && !module->program) {
      ++module->references;  // dlopen counted it too
      return reinterpret_cast<HMODULE>(module);
    }
  }
  auto* module = new Module;
  module->dl = dl;
  module->map = MapOfHandle(dl);
  module->path = module->map && module->map->l_name && module->map->l_name[0] ? module->map->l_name : path;
  module->references = 1;
  registry.modules.insert(module);
  SetLastError(ERROR_SUCCESS);
  return reinterpret_cast<HMODULE>(module);
}

BOOL WINAPI FreeLibrary(HMODULE handle) {
  void* dl = nullptr;
  {
    Registry& registry = Modules();
    std::lock_guard lock(registry.mutex);
    Module* module = handle ? Find(registry, handle) : nullptr;
    if (module == nullptr || module->program) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    dl = module->dl;
    if (--module->references == 0) {
      registry.modules.erase(module);
      delete module;
    }
  }
  dlclose(dl);
  return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE handle, LPCSTR procName) {
  Module module;
  {
    Registry& registry = Modules();
    std::lock_guard lock(registry.mutex);
    Module* found = Find(registry, handle);
    if (found == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    module = *found;
  }
  if (procName == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  if (IS_INTRESOURCE(procName)) {
    const auto ordinal = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(procName));
    const auto* table = static_cast<const Win32OrdinalTable*>(dlsym(module.dl, QSB_ORDINAL_EXPORTS_SYMBOL));
    if (table && BelongsTo(table, module)) {
      for (DWORD i = 0; i < table->count; ++i)
        if (table->entries[i].ordinal == ordinal && table->entries[i].proc) return table->entries[i].proc;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* symbol = dlsym(module.dl, procName);
  if (symbol == nullptr || !BelongsTo(symbol, module)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
  Registry& registry = Modules();
  std::lock_guard lock(registry.mutex);
  if (moduleName == nullptr) return reinterpret_cast<HMODULE>(ProgramModule(registry));
  const std::string wanted = LibraryPathFor(moduleName);
  for (Module* module : registry.modules) {
    if (module->program) continue;
    const std::string& path = module->path;
    // A full path names one file; a bare name matches the file name.
    if (path == wanted || (wanted.find('/') == std::string::npos && path.size() > wanted.size() &&
                           path.compare(path.size() - wanted.size() - 1, std::string::npos, "/" + wanted) == 0))
      return reinterpret_cast<HMODULE>(module);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD WINAPI GetModuleFileNameA(HMODULE handle, LPSTR fileName, DWORD size) {
  std::string path;
  {
    Registry& registry = Modules();
    std::lock_guard lock(registry.mutex);
    Module* module = Find(registry, handle);
    if (module == nullptr) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    path = win32::ToWindowsPath(module->path);
  }
  if (fileName == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= size) {
    // Cut and terminated; the full size tells the caller it was cut.
    std::memcpy(fileName, path.data(), size - 1);
    fileName[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(fileName, path.c_str(), path.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}
