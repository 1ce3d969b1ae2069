// CPackedFileDataManager: a pack index (".tbl"), mapping resource ids to a
// pack file's path and an entry number in that pack.
//
// The file is a run of records, every byte XORed with the pack-index key (one
// cursor over the whole file). A record is a pack varint length L (> 4), the
// CRC-32 of the L - 4 bytes that follow, and those bytes. Records form groups:
// a header (entry count N, name length K, K bytes of pack path) and then up to
// N entry records (id high half unless 16-bit keys, id low half, entry
// number). A group may be cut short by the end of the file.
#pragma once

#include <deque>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/win32/Win32Types.h"

// Load error codes.
enum EPackIndexError : int {
  kPackIndexOk = 0,
  kPackIndexOutOfMemory = 1,
  kPackIndexCannotOpen = 2,
  kPackIndexCutShort = 3,
  kPackIndexMalformed = 4,
  kPackIndexBadCrc = 5,
  kPackIndexConflict = 6,
};

class CPackedFileDataManager {
 public:
  struct CPackedData {
    DWORD entry;
    const std::string* packPath;  // the group's path
  };

  CPackedFileDataManager() = default;
  ~CPackedFileDataManager() = default;
  CPackedFileDataManager(const CPackedFileDataManager&) = delete;
  CPackedFileDataManager& operator=(const CPackedFileDataManager&) = delete;

  // Loads an index file. 1 when the whole file was read; 0 with a code in
  // `error` (EPackIndexError) otherwise; what was read before a failure stays.
  // A base folder (a backslash is added when it lacks one) goes in front of
  // every pack name. A pack name must be relative and must not climb out of
  // its folder ("..").
  BOOL Load(LPCSTR path, LPCSTR baseFolder, BOOL sixteenBitKeys, BOOL clearFirst, int* error);
  // The same over the bytes of an index file held in memory.
  BOOL LoadFromMemory(const void* bytes, std::size_t size, LPCSTR baseFolder, BOOL sixteenBitKeys, BOOL clearFirst,
                      int* error);

  // 1 and the entry number and pack path (as stored) when `id` is known.
  BOOL Find(DWORD id, DWORD& entry, std::string& packPath) const;
  BOOL Find(WORD high, WORD low, DWORD& entry, std::string& packPath) const {
    return Find((static_cast<DWORD>(high) << 16) | low, entry, packPath);
  }
  BOOL FindLow(WORD low, DWORD& entry, std::string& packPath) const { return Find(DWORD{low}, entry, packPath); }

  void RemoveAll();
  std::size_t GetCount() const { return m_map.size(); }
  std::size_t GetGroupCount() const { return m_groups.size(); }

 private:
  struct Group {
    std::string path;
    std::deque<CPackedData> entries;
  };

  int Parse(const BYTE* data, std::size_t size, const std::string& base, bool sixteenBitKeys);

  std::list<std::unique_ptr<Group>> m_groups;
  std::unordered_map<DWORD, const CPackedData*> m_map;
};

// True when `name` is a relative path that stays inside its folder: not empty
// of meaning for a file system root, no drive, no leading separator, no ".."
// component and no NUL byte.
bool IsContainedRelativePath(const std::string& name);
