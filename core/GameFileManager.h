// CGameFileManager: the benchmark's file service for the resource manager (the
// application's IFileManager). It resolves a resource id through the three
// pack indexes by the id's top byte, queues asynchronous reads with the file
// reader, and opens pack entries synchronously through a pack list of its own
// (cache capacity 0, at most one open pack).
#pragma once

#include <string>

#include "core/FileManager.h"
#include "core/FileReadRequest.h"
#include "core/PackageFileManager.h"
#include "core/PackedFileDataManager.h"

class CGameFileManager : public IFileManager {
 public:
  CGameFileManager();
  virtual ~CGameFileManager() = default;
  CGameFileManager(const CGameFileManager&) = delete;
  CGameFileManager& operator=(const CGameFileManager&) = delete;

  // Loads the pack indexes of data files 19, 20 and 21 (ids with top byte 0,
  // 3 and 2). On failure answers 0 with the number (1 to 3) of the index that
  // failed and its load error code.
  BOOL LoadPackIndexes(int* failedIndex, int* error);
  // The index for ids with top byte 0 (slot 0), 3 (slot 1) and 2 (slot 2).
  CPackedFileDataManager& GetPackIndex(int slot) { return m_indexes[slot]; }

  // Folder that pack paths are relative to: the program folder by default.
  void SetBaseDirectory(const std::string& directory) { m_baseDirectory = directory; }
  const std::string& GetBaseDirectory() const { return m_baseDirectory; }

  // The file reader used in asynchronous mode (not owned; null: none).
  void SetFileReader(CFileReadRequest* reader) { m_reader = reader; }
  CFileReadRequest* GetFileReader() const { return m_reader; }
  void SetAsynchronous(BOOL asynchronous) { m_asynchronous = asynchronous; }
  BOOL IsAsynchronous() const { return m_asynchronous; }

  // 1 with the full pack path and the entry number when an index knows `id`.
  BOOL ResolveResourceId(DWORD id, std::string& packPath, DWORD& entry) const;
  // Queues a pack read of `id` with the file reader; 0 when the id does not
  // resolve, there is no reader, or the reader cannot queue it.
  BOOL RequestFileById(DWORD id, IFileRequest* request);

  void RequestFile(DWORD id, IFileRequest* request) override;
  IFile* OpenFile(DWORD id) override;
  void CloseFile(IFile* file) override;
  void CancelFileRequests(IFileRequest* request) override;
  // The full pack path of ResolveResourceId.
  BOOL GetResourceFilePath(DWORD id, std::string& path) override;

  std::size_t GetOpenPackCount() const { return m_packs.GetCount(); }

 private:
  CPackedFileDataManager m_indexes[3];
  CPackageFileManagerList m_packs;
  CFileReadRequest* m_reader = nullptr;
  BOOL m_asynchronous = TRUE;
  std::string m_baseDirectory;
  std::string m_requestPath;  // the last path RequestFileById resolved
};
