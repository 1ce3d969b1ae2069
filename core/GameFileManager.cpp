#include "core/GameFileManager.h"

#include <cstdio>
#include <new>

#include "core/DataFileReport.h"
#include "core/DataFiles.h"
#include "core/WinMemFile.h"

namespace {

// The pack index that knows ids of a top byte: 0, 3 and 2 map to slots 0, 1
// and 2; other ids cannot be resolved.
int SlotOfTopByte(DWORD id) {
  switch (id >> 24) {
    case 0:
      return 0;
    case 3:
      return 1;
    case 2:
      return 2;
    default:
      return -1;
  }
}

}  // namespace

CGameFileManager::CGameFileManager() : m_baseDirectory(GetProgramDirectory()) {}

BOOL CGameFileManager::LoadPackIndexes(int* failedIndex, int* error) {
  static constexpr DataFileId kFiles[3] = {kDataFilePackIndex0, kDataFilePackIndex3, kDataFilePackIndex2};
  for (int slot = 0; slot < 3; ++slot) {
    const std::string path = m_baseDirectory + GetDataFileEntry(kFiles[slot]);
    int code = 0;
    if (!m_indexes[slot].Load(path.c_str(), nullptr, FALSE, TRUE, &code)) {
      if (failedIndex) *failedIndex = slot + 1;
      if (error) *error = code;
      return FALSE;
    }
  }
  if (failedIndex) *failedIndex = 0;
  if (error) *error = 0;
  return TRUE;
}

BOOL CGameFileManager::ResolveResourceId(DWORD id, std::string& packPath, DWORD& entry) const {
  const int slot = SlotOfTopByte(id);
  if (slot < 0) return FALSE;
  if (!m_indexes[slot].Find(id, entry, packPath)) return FALSE;
  packPath.insert(0, m_baseDirectory);
  return TRUE;
}

BOOL CGameFileManager::RequestFileById(DWORD id, IFileRequest* request) {
  // The path is built in a kept string: its room is reused request after
  // request (the reader copies it into its own record).
  std::string& path = m_requestPath;
  DWORD entry;
  // Entry 0xFFFFFFFF would read as the reader's "plain file" mark, and no pack
  // can hold that many entries: such an index entry is refused.
  if (!m_reader || !ResolveResourceId(id, path, entry) || entry == 0xFFFFFFFF) return FALSE;
  return m_reader->ReadPackedFile(path.c_str(), static_cast<LONG>(entry), id, request);
}

void CGameFileManager::RequestFile(DWORD id, IFileRequest* request) {
  if (!request) return;
  if (request->IsCancelled(id)) {
    request->OnRequestDone(id);
    return;
  }
  if (m_asynchronous) {
    // An id that does not resolve, and a read the reader cannot queue, end
    // the same way: failed, then done.
    if (!RequestFileById(id, request)) {
      request->OnFileFailed(id, 1);
      request->OnRequestDone(id);
    }
    return;
  }
  IFile* file = OpenFile(id);
  if (!file) {
    request->OnFileFailed(id, 1);
  } else {
    CDataBlock block;
    // The entry was read but its data refused: the reader's code for that.
    if (request->ReadData(id, file, block))
      request->OnFileLoaded(id, block);
    else
      request->OnFileFailed(id, kFileReadReadFailed);
    CloseFile(file);
    block.Release();
  }
  request->OnRequestDone(id);
}

IFile* CGameFileManager::OpenFile(DWORD id) {
  std::string path;
  DWORD entry;
  if (!ResolveResourceId(id, path, entry)) return nullptr;
  CPackageFileManager* pack = m_packs.Find(path);
  if (!pack) {
    m_packs.DeleteAll();
    std::unique_ptr<CPackageFileManager> opened(new (std::nothrow) CPackageFileManager(0));
    if (!opened || !opened->Open(path.c_str())) {
      if (opened) ReportDataFileFailureOnce(path, "the resource pack could not be opened; its resources are missing");
      return nullptr;
    }
    pack = opened.get();
    m_packs.Add(std::move(opened));
  }
  CPackedDataRef ref;
  IFile* file = nullptr;
  // The bytes stay valid until the next OpenFile: with capacity 0 the cache
  // frees them at its next addition, and opening another pack deletes this one.
  if (pack->ReadEntry(entry, ref) && ref.size != 0) {
    file = new (std::nothrow) CWinMemFile(ref.bytes, ref.size);
  } else {
    // The pack opened, but the entry its index names cannot be read.
    char what[64];
    std::snprintf(what, sizeof what, "resource 0x%08X could not be read from the pack", static_cast<unsigned>(id));
    ReportDataFileFailureOnce(path, what);
  }
  ref.Release();
  return file;
}

BOOL CGameFileManager::GetResourceFilePath(DWORD id, std::string& path) {
  DWORD entry;
  return ResolveResourceId(id, path, entry);
}

void CGameFileManager::CloseFile(IFile* file) {
  if (!file) return;
  file->Close();
  delete file;
}

void CGameFileManager::CancelFileRequests(IFileRequest* request) {
  if (m_reader) m_reader->CancelOwner(request);
}
