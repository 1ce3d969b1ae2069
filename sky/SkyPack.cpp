/*
 * Finds and loads the sky's data files. A module-wide folder set by SetSkyDataFolder takes
 * precedence over the default data file paths. Pack entries and whole resources are read through a
 * file that is closed once the load finishes, and failures are reported under the resolved path.
 */
#include "sky/SkyPack.h"

#include <string>

#include "core/DataFileReport.h"
#include "core/ResourceCreator.h"
#include "core/WinFile.h"

namespace {
std::string g_skyDataFolder;
}

void SetSkyDataFolder(const std::string& folder) {
  g_skyDataFolder = folder;
  // Appends a separator so the entry name joins cleanly: "data" becomes "data/".
  if (!g_skyDataFolder.empty() && g_skyDataFolder.back() != '/' && g_skyDataFolder.back() != '\\')
    g_skyDataFolder += '/';
}

BOOL GetSkyDataFilePath(DataFileId id, std::string& path) {
  // An empty folder means the default path is used.
  if (g_skyDataFolder.empty()) return GetDataFilePath(id, path);
  LPCSTR entry = GetDataFileEntry(id);
  if (entry == nullptr) return FALSE;
  path = g_skyDataFolder + entry;
  return TRUE;
}

BOOL LoadDataFilePackEntry(DataFileId id, IResourceCreator* creator, DWORD index, C3DResource** result) {
  std::string path;
  if (!GetSkyDataFilePath(id, path)) return FALSE;
  CWinFile file;
  if (!file.Open(path.c_str())) return FALSE;
  // The file is closed whether the load succeeded or not.
  const BOOL ok = LoadResPackEntry(file, creator, index, result);
  file.Close();
  return ok;
}

BOOL LoadSkyPackEntry(IResourceCreator* creator, DWORD index, C3DResource** result) {
  return LoadDataFilePackEntry(kDataFileSunMoon, creator, index, result);
}

C3DResource* LoadDataFileResource(DataFileId id, IResourceCreator* creator) {
  std::string path;
  if (creator == nullptr || !GetSkyDataFilePath(id, path)) return nullptr;
  CWinFile file;
  if (!file.Open(path.c_str())) return nullptr;
  C3DResource* resource = creator->LoadResource(&file);
  file.Close();
  return resource;
}

void ReportSkyFileFailure(DataFileId id, const std::string& what) {
  std::string path;
  // Nothing is reported when the path cannot be resolved.
  if (GetSkyDataFilePath(id, path)) ReportDataFileFailure(path, what);
}
