#include "sky/SkyPack.h"

#include <string>

#include "core/WinFile.h"

BOOL LoadDataFilePackEntry(DataFileId id, IResourceCreator* creator, DWORD index, C3DResource** result) {
  std::string path;
  if (!GetDataFilePath(id, path)) return FALSE;
  CWinFile file;
  if (!file.Open(path.c_str())) return FALSE;
  const BOOL ok = LoadResPackEntry(file, creator, index, result);
  file.Close();
  return ok;
}

BOOL LoadSkyPackEntry(IResourceCreator* creator, DWORD index, C3DResource** result) {
  return LoadDataFilePackEntry(kDataFileSunMoon, creator, index, result);
}
