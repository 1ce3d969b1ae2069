// CPackageFileManager: one open pack file (".bin"): a pack varint entry count
// N, N + 1 absolute 32-bit offsets (entry i is off[i] up to off[i + 1]), then
// the entries. Entries are read into memory on demand and kept in a small
// most-recently-used cache; a CPackedDataRef holds one lock on a cached entry.
// Each pack guards its index, cache and file with its own critical section.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/File.h"
#include "platform/win32/Win32.h"

class CPackageFileManager;

// One cached entry. `bytes` is a process-heap block (null for an empty entry).
struct CPackedDataCash {
  DWORD index;
  BYTE* bytes;
  DWORD size;
  LONG lockCount;
  DWORD room;  // bytes the block can hold (at least `size`)
};

// The cache: entries from most to least recently used, and a capacity. Adding
// evicts unlocked entries from the least recently used end while the list
// holds at least `capacity` entries; locked entries are passed over, so a
// cache with many locks may exceed its capacity.
class CPackedDataCashList {
 public:
  using Iterator = std::list<CPackedDataCash>::iterator;

  explicit CPackedDataCashList(DWORD capacity) : m_capacity(capacity) {}
  virtual ~CPackedDataCashList() { RemoveAll(); }
  CPackedDataCashList(const CPackedDataCashList&) = delete;
  CPackedDataCashList& operator=(const CPackedDataCashList&) = delete;

  // Takes ownership of `bytes`; answers the new front entry (lock count 0).
  // Throws std::bad_alloc when out of memory, before taking `bytes`.
  virtual CPackedDataCash* Add(DWORD index, BYTE* bytes, DWORD size);
  virtual void MoveToFront(Iterator node);
  // When the list is full, takes the block of the entry the next Add would
  // evict (the least recently used unlocked one) if it can hold `size` bytes,
  // and drops that entry: a full cache then reads on into the same blocks
  // instead of freeing one and allocating another per entry. Null when there
  // is no such block; `room` is the block's room.
  BYTE* TakeEvictedBlock(DWORD size, DWORD& room);

  // The cached entry of `index`, or end().
  Iterator Find(DWORD index);
  Iterator begin() { return m_list.begin(); }
  Iterator end() { return m_list.end(); }
  void Remove(Iterator node);
  void RemoveAll();
  std::size_t GetCount() const { return m_list.size(); }
  DWORD GetCapacity() const { return m_capacity; }

 private:
  std::list<CPackedDataCash> m_list;
  // Nodes of evicted entries, reused by the next entries, so that a full
  // cache reads on without allocating a node per entry.
  std::list<CPackedDataCash> m_spare;
  // Every listed entry's index and node, in no order: a lookup scans this
  // array instead of walking the list's nodes (a miss, the common case of a
  // pack read in order, would touch every node).
  std::vector<std::pair<DWORD, Iterator>> m_where;
  DWORD m_capacity;

  // Moves `node` to the spare list and drops it from the lookup array.
  void Retire(Iterator node);
};

// A reference to one cached entry that holds one lock on it. Releasing it (or
// destroying it) drops the lock.
class CPackedDataRef {
 public:
  CPackedDataRef() = default;
  ~CPackedDataRef() { Release(); }
  CPackedDataRef(const CPackedDataRef&) = delete;
  CPackedDataRef& operator=(const CPackedDataRef&) = delete;

  void Release();

  LONG index = -1;  // -1 when empty
  const BYTE* bytes = nullptr;
  DWORD size = 0;
  CPackageFileManager* manager = nullptr;
  BOOL freeWhenUnlocked = FALSE;
};

// One entry of a pack as a file: reads go straight to the pack file (under
// the pack's lock), so a reader can fill its own buffer without the bytes
// passing through the cache. Reads stop at the entry's end.
class CPackEntryFile : public IFile {
 public:
  DWORD GetLength() override { return m_size; }
  DWORD Read(void* buffer, DWORD count) override;
  BOOL SeekToBegin() override {
    m_position = 0;
    return TRUE;
  }
  BOOL SeekRelative(LONG distance) override;
  BOOL Seek(DWORD position) override {
    m_position = position;
    return TRUE;
  }
  void Close() override { m_pack = nullptr; }
  BOOL IsOpen() override { return m_pack != nullptr; }

 private:
  friend class CPackageFileManager;
  CPackageFileManager* m_pack = nullptr;
  DWORD m_offset = 0;
  DWORD m_size = 0;
  DWORD m_position = 0;
};

class CPackageFileManager {
 public:
  struct CDataIndex {
    DWORD offset;
    DWORD size;
  };

  explicit CPackageFileManager(DWORD capacity);
  virtual ~CPackageFileManager();
  CPackageFileManager(const CPackageFileManager&) = delete;
  CPackageFileManager& operator=(const CPackageFileManager&) = delete;

  // Opens the pack (read-only, writes by others denied) and reads its offset
  // table. 1 on success; 0 when the file cannot be opened, its table is cut
  // short or does not fit the file, or an offset decreases or lies past the
  // end of the file.
  virtual BOOL Open(LPCSTR path);
  // The same over any open file (a memory file in tests); takes ownership.
  BOOL OpenFile(std::unique_ptr<IFile> file, LPCSTR path);
  virtual CPackedDataCashList* GetCache() { return &m_cache; }
  // A transform of entry bytes; the pack passes them through and answers 1.
  // A transform that answers other bytes hands over a new process-heap block.
  virtual BOOL DecodeEntry(BYTE* bytes, DWORD size, BYTE*& outBytes, DWORD& outSize);

  // Fills `ref` with the entry's bytes and takes one lock on the cached
  // entry. 1 on success. The bytes stay valid while the lock is held.
  BOOL ReadEntry(DWORD index, CPackedDataRef& ref);
  // Points `file` at the entry's bytes in the pack file, bypassing the cache
  // (for a reader that copies the bytes into its own buffer anyway). 1 when
  // the entry exists and the pack file is open.
  BOOL OpenEntryFile(DWORD index, CPackEntryFile& file);
  // Reads entries first .. first + count - 1 (which follow each other in the
  // file) with one file read into the pack's read-ahead window, from which
  // entry files then take their bytes; when the range begins where the last
  // file read ended, the window also takes in the entries after it, up to
  // kSequentialWindow bytes in all. Skipped (0) when the range is out of the
  // index, empty, or larger than kReadAheadLimit.
  static constexpr DWORD kReadAheadLimit = 256 * 1024;
  // A miss on the entry that begins where the last file read ended (entries
  // read in the pack's order) reads it and the entries after it, up to this
  // many bytes, in one file read; the next of them come from that window.
  static constexpr DWORD kSequentialWindow = 64 * 1024;
  BOOL ReadAhead(DWORD first, DWORD count);
  // True when the read-ahead window holds the whole of entry `index`.
  BOOL IsInReadAhead(DWORD index);
  BOOL Lock(DWORD index);
  BOOL Unlock(DWORD index, BOOL deleteWhenUnlocked);
  void Clear();
  void ClearCache();

  const std::string& GetPath() const { return m_path; }
  DWORD GetLastUse() const { return m_lastUse; }
  DWORD GetEntryCount() const { return static_cast<DWORD>(m_index.size()); }
  // Number of entry reads that went to the file (cache misses with bytes).
  DWORD GetFileReadCount() const { return m_fileReads; }

 private:
  void Enter() { EnterCriticalSection(&m_lock); }
  void Leave() { LeaveCriticalSection(&m_lock); }
  void Fill(CPackedDataRef& ref, CPackedDataCash& entry);
  // Adds the entry to the cache; when out of memory, frees `bytes` and
  // answers null.
  CPackedDataCash* AddToCache(DWORD index, BYTE* bytes, DWORD size);
  // Reads entry `index`'s bytes into `block` (which holds its size): from the
  // read-ahead window when it holds them, else from the file.
  bool ReadEntryBytes(DWORD index, BYTE* block);
  bool CopyFromWindow(const CDataIndex& where, BYTE* block) const;
  // The end of the entries that follow each other in the file from `index`
  // on, up to kSequentialWindow bytes; `count` is their number.
  DWORD SequentialWindowEnd(DWORD index, DWORD& count) const;
  // Reads the file's bytes [begin, end) into the read-ahead window; false
  // when it cannot (the window is empty then).
  bool FillWindow(DWORD begin, DWORD end);
  // Reads the entries that follow each other from `index` on, up to
  // kSequentialWindow bytes, into the read-ahead window; false when fewer
  // than two fit or the read fails (the window is empty then).
  bool FillSequentialWindow(DWORD index);
  // Reads up to `count` bytes at `offset` of the pack file; answers the count
  // read (0 on failure).
  DWORD ReadAt(DWORD offset, void* buffer, DWORD count);
  friend class CPackEntryFile;

  CPackedDataCashList m_cache;
  CRITICAL_SECTION m_lock;
  std::vector<CDataIndex> m_index;
  std::unique_ptr<IFile> m_file;
  // The file's position after the last entry read, or kUnknownPosition.
  static constexpr DWORD kUnknownPosition = 0xFFFFFFFF;
  DWORD m_filePosition = kUnknownPosition;
  std::string m_path;
  DWORD m_lastUse = 0;
  DWORD m_fileReads = 0;
  // The read-ahead window: the bytes at m_aheadOffset of the file.
  std::vector<BYTE> m_ahead;
  DWORD m_aheadOffset = 0;
};

// The open packs of one user (one thread), found by path ignoring case.
class CPackageFileManagerList {
 public:
  CPackageFileManagerList() = default;
  ~CPackageFileManagerList() { DeleteAll(); }
  CPackageFileManagerList(const CPackageFileManagerList&) = delete;
  CPackageFileManagerList& operator=(const CPackageFileManagerList&) = delete;

  CPackageFileManager* Find(const std::string& path) const;
  void Add(std::unique_ptr<CPackageFileManager> pack) { m_packs.push_back(std::move(pack)); }
  void DeleteAll() { m_packs.clear(); }
  // Deletes every pack not used for at least `milliseconds`.
  void CloseIdle(DWORD milliseconds);
  std::size_t GetCount() const { return m_packs.size(); }

 private:
  std::list<std::unique_ptr<CPackageFileManager>> m_packs;
};

// Compares two paths ignoring the case of single-byte characters; double-byte
// characters of the active code page compare exactly.
bool PathsEqualNoCase(const std::string& a, const std::string& b);
