#include "core/PackageFileManager.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "core/ByteReader.h"
#include "core/Utility.h"
#include "core/WinFile.h"

namespace {

void FreeHeapBlock(BYTE* block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}

}  // namespace

// ---------------------------------------------------------------------------
// CPackedDataCashList

void CPackedDataCashList::Retire(Iterator node) {
  for (auto& where : m_where) {
    if (where.second == node) {
      where = m_where.back();
      m_where.pop_back();
      break;
    }
  }
  m_spare.splice(m_spare.begin(), m_list, node);
}

CPackedDataCash* CPackedDataCashList::Add(DWORD index, BYTE* bytes, DWORD size) {
  // Evict from the least recently used end, passing over locked entries.
  for (auto it = m_list.end(); it != m_list.begin() && m_list.size() >= m_capacity;) {
    --it;
    if (it->lockCount <= 0) {
      FreeHeapBlock(it->bytes);
      const auto next = std::next(it);
      Retire(it);
      it = next;
    }
  }
  m_where.reserve(m_list.size() + 1);  // the only step here that may throw, before any change
  if (m_spare.empty()) {
    m_list.push_front(CPackedDataCash{index, bytes, size, 0, size});
  } else {
    m_list.splice(m_list.begin(), m_spare, m_spare.begin());
    m_list.front() = CPackedDataCash{index, bytes, size, 0, size};
  }
  m_where.emplace_back(index, m_list.begin());
  return &m_list.front();
}

BYTE* CPackedDataCashList::TakeEvictedBlock(DWORD size, DWORD& room) {
  room = 0;
  if (m_list.size() < m_capacity) return nullptr;
  for (auto it = m_list.end(); it != m_list.begin();) {
    --it;
    if (it->lockCount > 0) continue;
    if (!it->bytes || it->room < size) return nullptr;
    BYTE* bytes = it->bytes;
    room = it->room;
    Retire(it);
    return bytes;
  }
  return nullptr;
}

void CPackedDataCashList::MoveToFront(Iterator node) {
  m_list.splice(m_list.begin(), m_list, node);
}

CPackedDataCashList::Iterator CPackedDataCashList::Find(DWORD index) {
  auto found = m_list.end();
  for (const auto& where : m_where) {
    if (where.first != index) continue;
    if (found != m_list.end()) {
      // The same index listed twice: the one nearer the front is the answer.
      for (auto it = m_list.begin(); it != m_list.end(); ++it)
        if (it->index == index) return it;
    }
    found = where.second;
  }
  return found;
}

void CPackedDataCashList::Remove(Iterator node) {
  FreeHeapBlock(node->bytes);
  Retire(node);
}

void CPackedDataCashList::RemoveAll() {
  for (CPackedDataCash& entry : m_list) FreeHeapBlock(entry.bytes);
  m_spare.splice(m_spare.begin(), m_list);
  m_where.clear();
}

// ---------------------------------------------------------------------------
// CPackedDataRef

void CPackedDataRef::Release() {
  // An empty entry holds a lock like any other, so it is released the same
  // way (else it would never leave the cache).
  if (manager && index >= 0) manager->Unlock(static_cast<DWORD>(index), freeWhenUnlocked);
  index = -1;
  bytes = nullptr;
  size = 0;
  manager = nullptr;
}

// ---------------------------------------------------------------------------
// CPackageFileManager

CPackageFileManager::CPackageFileManager(DWORD capacity) : m_cache(capacity) {
  InitializeCriticalSection(&m_lock);
}

CPackageFileManager::~CPackageFileManager() {
  m_cache.RemoveAll();
  m_file.reset();
  DeleteCriticalSection(&m_lock);
}

BOOL CPackageFileManager::Open(LPCSTR path) {
  auto file = std::make_unique<CWinFile>();
  if (!path || !file->OpenDenyWrite(path)) return FALSE;
  return OpenFile(std::move(file), path);
}

BOOL CPackageFileManager::OpenFile(std::unique_ptr<IFile> file, LPCSTR path) {
  if (!file || !file->IsOpen()) return FALSE;
  const std::uint64_t fileSize = file->GetLength();

  // The count: one byte, or 0xFF and 16 bits, or 0xFF 0xFF 0xFF and 32 bits.
  BYTE head[7];
  DWORD count = 0, headSize = 0;
  if (file->Read(head, 1) != 1) return FALSE;
  headSize = 1;
  count = head[0];
  if (count == 0xFF) {
    if (!ReadExactly(*file, head + 1, 2)) return FALSE;
    headSize = 3;
    count = static_cast<DWORD>(head[1] | (head[2] << 8));
    if (count == 0xFFFF) {
      if (!ReadExactly(*file, head + 3, 4)) return FALSE;
      headSize = 7;
      CByteReader r(head + 3, 4);
      r.ReadU32(count);
    }
  }

  Enter();
  m_index.clear();
  m_cache.RemoveAll();
  m_ahead.clear();
  BOOL ok = FALSE;
  // The offset table must fit the file before anything is allocated for it.
  const std::uint64_t tableSize = (static_cast<std::uint64_t>(count) + 1) * 4;
  if (headSize + tableSize <= fileSize) {
    std::vector<BYTE> table;
    try {
      table.resize(static_cast<std::size_t>(tableSize));
      m_index.reserve(count);
    } catch (const std::bad_alloc&) {
      table.clear();
    }
    if (table.size() == tableSize && ReadExactly(*file, table.data(), static_cast<DWORD>(tableSize))) {
      CByteReader r(table.data(), table.size());
      DWORD previous = 0;
      r.ReadU32(previous);
      ok = previous <= fileSize;
      for (DWORD i = 0; ok && i < count; ++i) {
        DWORD next = 0;
        r.ReadU32(next);
        if (next < previous || next > fileSize) {
          ok = FALSE;
          break;
        }
        m_index.push_back(CDataIndex{previous, next - previous});
        previous = next;
      }
    }
  }
  if (ok) {
    m_file = std::move(file);
    m_filePosition = kUnknownPosition;
    m_path = path ? path : "";
    m_lastUse = timeGetTime();
  } else {
    m_index.clear();
    m_index.shrink_to_fit();
  }
  Leave();
  return ok;
}

BOOL CPackageFileManager::DecodeEntry(BYTE* bytes, DWORD size, BYTE*& outBytes, DWORD& outSize) {
  outBytes = bytes;
  outSize = size;
  return TRUE;
}

void CPackageFileManager::Fill(CPackedDataRef& ref, CPackedDataCash& entry) {
  ++entry.lockCount;
  ref.index = static_cast<LONG>(entry.index);
  ref.bytes = entry.bytes;
  ref.size = entry.size;
  ref.manager = this;
}

bool CPackageFileManager::CopyFromWindow(const CDataIndex& where, BYTE* block) const {
  if (m_ahead.empty() || where.offset < m_aheadOffset ||
      where.offset - m_aheadOffset + std::uint64_t{where.size} > m_ahead.size())
    return false;
  std::memcpy(block, m_ahead.data() + (where.offset - m_aheadOffset), where.size);
  return true;
}

DWORD CPackageFileManager::SequentialWindowEnd(DWORD index, DWORD& count) const {
  // The entries from `index` on that follow each other in the file, up to
  // the window's size.
  const DWORD begin = m_index[index].offset;
  DWORD end = begin;
  count = 0;
  for (DWORD i = index; i < m_index.size() && m_index[i].offset == end; ++i) {
    if (m_index[i].size > kSequentialWindow - (end - begin)) break;
    end += m_index[i].size;
    ++count;
  }
  return end;
}

bool CPackageFileManager::FillWindow(DWORD begin, DWORD end) {
  try {
    m_ahead.resize(end - begin);
  } catch (const std::bad_alloc&) {
    m_ahead.clear();
    return false;
  }
  const bool placed = m_filePosition == begin || m_file->Seek(begin);
  m_filePosition = kUnknownPosition;
  if (!placed || !ReadExactly(*m_file, m_ahead.data(), end - begin)) {
    m_ahead.clear();
    return false;
  }
  m_filePosition = end;
  m_aheadOffset = begin;
  return true;
}

bool CPackageFileManager::FillSequentialWindow(DWORD index) {
  DWORD count = 0;
  const DWORD end = SequentialWindowEnd(index, count);
  if (count < 2) return false;  // one entry: a plain read costs the same
  return FillWindow(m_index[index].offset, end);
}

bool CPackageFileManager::ReadEntryBytes(DWORD index, BYTE* block) {
  const CDataIndex where = m_index[index];
  if (CopyFromWindow(where, block)) return true;
  ++m_fileReads;
  // The file stands where this entry begins: the entries are being read in
  // the pack's order, so the ones after it are read with it, in one window.
  if (m_filePosition == where.offset && FillSequentialWindow(index)) return CopyFromWindow(where, block);
  // Entries read in the pack's order follow each other: no seek.
  const bool placed = m_filePosition == where.offset || m_file->Seek(where.offset);
  m_filePosition = kUnknownPosition;
  if (!placed || !ReadExactly(*m_file, block, where.size)) return false;
  m_filePosition = where.offset + where.size;  // within the file: the index was checked against its size
  return true;
}

CPackedDataCash* CPackageFileManager::AddToCache(DWORD index, BYTE* bytes, DWORD size) {
  try {
    return m_cache.Add(index, bytes, size);
  } catch (const std::bad_alloc&) {
    FreeHeapBlock(bytes);  // out of memory: the entry is not read
    return nullptr;
  }
}

BOOL CPackageFileManager::ReadEntry(DWORD index, CPackedDataRef& ref) {
  ref.Release();
  Enter();
  BOOL ok = FALSE;
  if (index < m_index.size()) {
    auto cached = m_cache.Find(index);
    if (cached != m_cache.end()) {
      Fill(ref, *cached);
      m_cache.MoveToFront(cached);
      m_lastUse = timeGetTime();
      ok = TRUE;
    } else if (m_index[index].size == 0) {
      if (CPackedDataCash* entry = AddToCache(index, nullptr, 0)) {
        Fill(ref, *entry);
        ok = TRUE;
      }
    } else if (m_file) {
      const CDataIndex where = m_index[index];
      DWORD room = where.size;
      BYTE* block = m_cache.TakeEvictedBlock(where.size, room);
      if (!block) {
        room = where.size;
        block = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, where.size));
      }
      if (block) {
        if (ReadEntryBytes(index, block)) {
          BYTE* out = nullptr;
          DWORD outSize = 0;
          if (DecodeEntry(block, where.size, out, outSize)) {
            if (out != block) {
              FreeHeapBlock(block);
              room = outSize;
            }
            if (CPackedDataCash* entry = AddToCache(index, out, outSize)) {
              entry->room = room;
              Fill(ref, *entry);
              m_lastUse = timeGetTime();
              ok = TRUE;
            }
          } else {
            FreeHeapBlock(block);
          }
        } else {
          FreeHeapBlock(block);
        }
      }
    }
  }
  Leave();
  return ok;
}

BOOL CPackageFileManager::OpenEntryFile(DWORD index, CPackEntryFile& file) {
  Enter();
  const BOOL ok = index < m_index.size() && m_file != nullptr;
  if (ok) {
    file.m_pack = this;
    file.m_offset = m_index[index].offset;
    file.m_size = m_index[index].size;
    file.m_position = 0;
    m_lastUse = timeGetTime();
  }
  Leave();
  return ok;
}

BOOL CPackageFileManager::ReadAhead(DWORD first, DWORD count) {
  Enter();
  BOOL ok = FALSE;
  if (m_file && count != 0 && first < m_index.size() && count <= m_index.size() - first) {
    const DWORD begin = m_index[first].offset;
    DWORD end = m_index[first + count - 1].offset + m_index[first + count - 1].size;
    // The index was checked on opening: offsets never decrease and lie in
    // the file, so `end` >= `begin`.
    if (end != begin && end - begin <= kReadAheadLimit) {
      // The range begins where the last read ended: the entries are being
      // read in the pack's order, so the window takes in the ones after it.
      DWORD following = 0;
      if (m_filePosition == begin) end = std::max(end, SequentialWindowEnd(first, following));
      ok = FillWindow(begin, end);
    }
  }
  Leave();
  return ok;
}

BOOL CPackageFileManager::IsInReadAhead(DWORD index) {
  Enter();
  const BOOL in = index < m_index.size() && !m_ahead.empty() && m_index[index].offset >= m_aheadOffset &&
                  m_index[index].offset - m_aheadOffset + std::uint64_t{m_index[index].size} <= m_ahead.size();
  Leave();
  return in;
}

DWORD CPackageFileManager::ReadAt(DWORD offset, void* buffer, DWORD count) {
  Enter();
  DWORD n = 0;
  if (!m_ahead.empty() && offset >= m_aheadOffset && offset - m_aheadOffset < m_ahead.size()) {
    const std::size_t at = offset - m_aheadOffset;
    n = static_cast<DWORD>(std::min<std::size_t>(count, m_ahead.size() - at));
    std::memcpy(buffer, m_ahead.data() + at, n);
  } else if (m_file) {
    // Reads in the pack's order follow each other: no seek.
    const bool placed = m_filePosition == offset || m_file->Seek(offset);
    m_filePosition = kUnknownPosition;
    if (placed) {
      n = m_file->Read(buffer, count);
      if (n != 0) m_filePosition = offset + n;
    }
  }
  Leave();
  return n;
}

DWORD CPackEntryFile::Read(void* buffer, DWORD count) {
  if (!m_pack || count == 0 || m_position >= m_size) return 0;
  const DWORD left = m_size - m_position;
  const DWORD n = m_pack->ReadAt(m_offset + m_position, buffer, count < left ? count : left);
  m_position += n;
  return n;
}

BOOL CPackEntryFile::SeekRelative(LONG distance) {
  const LONGLONG target = static_cast<LONGLONG>(m_position) + distance;
  if (target < 0 || target > 0xFFFFFFFFLL) return FALSE;
  m_position = static_cast<DWORD>(target);
  return TRUE;
}

BOOL CPackageFileManager::Lock(DWORD index) {
  Enter();
  auto it = m_cache.Find(index);
  const BOOL found = it != m_cache.end();
  if (found) ++it->lockCount;
  Leave();
  return found;
}

BOOL CPackageFileManager::Unlock(DWORD index, BOOL deleteWhenUnlocked) {
  Enter();
  auto it = m_cache.Find(index);
  const BOOL found = it != m_cache.end();
  if (found) {
    --it->lockCount;
    if (deleteWhenUnlocked && it->lockCount < 1) m_cache.Remove(it);
  }
  Leave();
  return found;
}

void CPackageFileManager::Clear() {
  Enter();
  m_index.clear();
  m_cache.RemoveAll();
  m_ahead.clear();
  Leave();
}

void CPackageFileManager::ClearCache() {
  Enter();
  m_cache.RemoveAll();
  Leave();
}

// ---------------------------------------------------------------------------
// CPackageFileManagerList

bool PathsEqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const BYTE x = static_cast<BYTE>(a[i]), y = static_cast<BYTE>(b[i]);
    if (IsDBCSLeadByte(x)) {
      // A double-byte character: both bytes must match exactly.
      if (x != y || i + 1 >= a.size() || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    const BYTE lx = (x >= 'A' && x <= 'Z') ? x + 32 : x;
    const BYTE ly = (y >= 'A' && y <= 'Z') ? y + 32 : y;
    if (lx != ly) return false;
  }
  return true;
}

CPackageFileManager* CPackageFileManagerList::Find(const std::string& path) const {
  // Readers name a pack with the same spelling again and again: the exact
  // spelling is looked for first, the comparison ignoring case only after it.
  // No two packs of the list name the same file, so both find the same pack.
  for (const auto& pack : m_packs)
    if (pack->GetPath() == path) return pack.get();
  for (const auto& pack : m_packs)
    if (PathsEqualNoCase(pack->GetPath(), path)) return pack.get();
  return nullptr;
}

void CPackageFileManagerList::CloseIdle(DWORD milliseconds) {
  const DWORD now = timeGetTime();
  for (auto it = m_packs.begin(); it != m_packs.end();) {
    if (TickDifference((*it)->GetLastUse(), now) >= milliseconds)
      it = m_packs.erase(it);
    else
      ++it;
  }
}
