/*
 * Loads a pack index into a map from resource id to pack path and entry number. Load reads the
 * whole file into memory and hands it to LoadFromMemory, which scrambles a copy, builds the base
 * folder prefix and calls Parse. Parse reads the records with ReadPackRecord, checking each CRC,
 * and adds one Group per header record. m_map points into the groups' entry deques and at their
 * path strings, so the groups must live as long as the map, and RemoveAll clears both together.
 */
#include "core/PackedFileDataManager.h"

#include <new>
#include <vector>

#include "core/ByteReader.h"
#include "core/Crc32.h"
#include "core/FormatKeys.h"
#include "core/WinFile.h"

namespace {

// Reads one record at the reader's position; on success `payload` covers its
// L - 4 payload bytes.
int ReadPackRecord(CByteReader& reader, CByteReader& payload) {
  DWORD length;
  // Requiring L > 4 leaves room for the stored CRC. Checking L against Remaining also makes the
  // ReadU32 and Skip below stay inside the buffer.
  if (!reader.ReadPackVarint(length) || length <= 4) return kPackIndexMalformed;
  if (length > reader.Remaining()) return kPackIndexCutShort;
  DWORD stored;
  reader.ReadU32(stored);
  const BYTE* body = reader.Current();
  const DWORD bodySize = length - 4;
  // The reader moves past the record before the CRC is checked, but a bad CRC ends the parse
  // anyway.
  reader.Skip(bodySize);
  if (CCrc32::Compute(body, bodySize) != stored) return kPackIndexBadCrc;
  payload = CByteReader(body, bodySize);
  return kPackIndexOk;
}

}  // namespace

bool IsContainedRelativePath(const std::string& name) {
  if (name.find('\0') != std::string::npos) return false;
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  std::size_t start = 0;
  // Using <= also checks the empty part after a trailing separator. For "a/../b", the parts are
  // "a" (0..1), then ".." (2..4), which answers false.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    // Only a part of exactly two dots matches, so "..." and "..a" are allowed.
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

void CPackedFileDataManager::RemoveAll() {
  m_map.clear();
  m_groups.clear();
}

BOOL CPackedFileDataManager::Find(DWORD id, DWORD& entry, std::string& packPath) const {
  const auto it = m_map.find(id);
  if (it == m_map.end()) return FALSE;
  entry = it->second->entry;
  packPath = *it->second->packPath;
  return TRUE;
}

BOOL CPackedFileDataManager::Load(LPCSTR path, LPCSTR baseFolder, BOOL sixteenBitKeys, BOOL clearFirst, int* error) {
  int code = kPackIndexOk;
  if (clearFirst) RemoveAll();
  CWinFile file;
  // A null path is reported the same way as a file that cannot be opened.
  if (!path || !file.OpenDenyWrite(path)) {
    code = kPackIndexCannotOpen;
  } else {
    const DWORD size = file.GetLength();
    std::vector<BYTE> data;
    try {
      data.resize(size);
    } catch (const std::bad_alloc&) {
      code = kPackIndexOutOfMemory;
    }
    if (code == kPackIndexOk) {
      if (!ReadExactly(file, data.data(), size)) {
        code = kPackIndexCutShort;
      } else {
        file.Close();
        // RemoveAll has already run when clearFirst was set, so FALSE avoids clearing a second
        // time.
        return LoadFromMemory(data.data(), data.size(), baseFolder, sixteenBitKeys, FALSE, error);
      }
    }
  }
  if (error) *error = code;
  return FALSE;
}

BOOL CPackedFileDataManager::LoadFromMemory(const void* bytes, std::size_t size, LPCSTR baseFolder, BOOL sixteenBitKeys,
                                            BOOL clearFirst, int* error) {
  if (clearFirst) RemoveAll();
  int code = kPackIndexOk;
  try {
    std::vector<BYTE> data(static_cast<const BYTE*>(bytes), static_cast<const BYTE*>(bytes) + size);
    // The bytes are transformed in place, which is why the caller's bytes are copied first.
    ScramblePackIndexBytes(data.data(), data.size());
    std::string base = baseFolder ? baseFolder : "";
    if (!base.empty() && base.back() != '\\') base += '\\';
    // A bad_alloc thrown inside Parse is also caught below. Whatever was added before it stays in
    // the map.
    code = Parse(data.data(), data.size(), base, sixteenBitKeys != FALSE);
  } catch (const std::bad_alloc&) {
    code = kPackIndexOutOfMemory;
  }
  if (error) *error = code;
  return code == kPackIndexOk;
}

int CPackedFileDataManager::Parse(const BYTE* data, std::size_t size, const std::string& base, bool sixteenBitKeys) {
  CByteReader reader(data, size);
  while (!reader.AtEnd()) {
    CByteReader header;
    int code = ReadPackRecord(reader, header);
    if (code != kPackIndexOk) return code;
    DWORD count, nameLength;
    if (!header.ReadPackVarint(count) || !header.ReadPackVarint(nameLength) || nameLength > header.Remaining())
      return kPackIndexMalformed;
    std::string name(reinterpret_cast<const char*>(header.Current()), nameLength);
    if (!IsContainedRelativePath(name)) return kPackIndexMalformed;

    // Entries are stored as they arrive: nothing is allocated for the
    // declared count, which the rest of the file may not hold.
    m_groups.push_back(std::make_unique<Group>());
    // The Group sits behind a unique_ptr in a list, so the address of group.path stays fixed while
    // later groups are added.
    Group& group = *m_groups.back();
    group.path = base + name;

    // Stopping at the end of the data lets a group end before its declared count without an error.
    for (DWORD read = 0; read < count && !reader.AtEnd(); ++read) {
      CByteReader payload;
      code = ReadPackRecord(reader, payload);
      if (code != kPackIndexOk) return code;
      WORD high = 0, low;
      DWORD entry;
      if ((!sixteenBitKeys && !payload.ReadU16(high)) || !payload.ReadU16(low) || !payload.ReadPackVarint(entry))
        return kPackIndexMalformed;
      // With 16-bit keys, high stays 0, so the id is just the low half. For example, high 0x0001
      // and low 0x0002 give id 0x00010002.
      const DWORD id = (static_cast<DWORD>(high) << 16) | low;
      const auto it = m_map.find(id);
      if (it != m_map.end()) {
        // The paths are compared by address, so the same id in two groups is a conflict even when
        // both groups name the same path.
        if (it->second->packPath != &group.path || it->second->entry != entry) return kPackIndexConflict;
        continue;  // the same id listed twice with the same target
      }
      group.entries.push_back(CPackedData{entry, &group.path});
      // A deque's push_back keeps earlier elements in place, so the pointers stored in m_map stay
      // valid.
      m_map.emplace(id, &group.entries.back());
    }
  }
  return kPackIndexOk;
}
