#include "core/FileDataManager.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/ByteReader.h"
#include "core/Crc32.h"
#include "core/PackedFileDataManager.h"
#include "core/WinFile.h"
#include "platform/win32/Win32.h"

int CFileDataManager::Parse(const BYTE* data, std::size_t size, bool sixteenBitKeys) {
  const std::size_t fixed = sixteenBitKeys ? 6 : 8;  // CRC and id
  if (size <= fixed || size - fixed > kMaxTextBytes) return kPackIndexMalformed;
  CByteReader reader(data, size);
  DWORD stored;
  reader.ReadU32(stored);
  if (CCrc32::Compute(data + 4, static_cast<DWORD>(size - 4)) != stored) return kPackIndexBadCrc;
  WORD high = 0, low = 0;
  if (sixteenBitKeys) {
    reader.ReadU16(low);
  } else {
    reader.ReadU16(high);
    reader.ReadU16(low);
  }
  const DWORD id = (static_cast<DWORD>(high) << 16) | low;
  const char* texts = reinterpret_cast<const char*>(reader.Current());
  const std::size_t left = reader.Remaining();
  const char* firstEnd = static_cast<const char*>(std::memchr(texts, 0, left));
  if (!firstEnd) return kPackIndexMalformed;
  const std::size_t firstLength = static_cast<std::size_t>(firstEnd - texts);
  const char* second = firstEnd + 1;
  const std::size_t secondSpace = left - firstLength - 1;
  const char* secondEnd = secondSpace ? static_cast<const char*>(std::memchr(second, 0, secondSpace)) : nullptr;
  // The second text must end exactly at the end of the file.
  if (!secondEnd || static_cast<std::size_t>(secondEnd - second) != secondSpace - 1) return kPackIndexMalformed;
  std::string name = firstLength ? std::string(texts, firstLength) + "/" + std::string(second) : std::string(second);
  const auto it = m_names.find(id);
  if (it != m_names.end()) return it->second.name == name ? kPackIndexOk : kPackIndexConflict;
  m_names.emplace(id, CFileNameData{std::move(name)});
  return kPackIndexOk;
}

BOOL CFileDataManager::LoadFromMemory(const void* bytes, std::size_t size, BOOL sixteenBitKeys, int* error) {
  int code;
  try {
    code = Parse(static_cast<const BYTE*>(bytes), size, sixteenBitKeys != FALSE);
  } catch (const std::bad_alloc&) {
    code = kPackIndexOutOfMemory;
  }
  if (error) *error = code;
  return code == kPackIndexOk;
}

int CFileDataManager::LoadFile(const std::string& path, bool sixteenBitKeys) {
  CWinFile file;
  if (!file.OpenDenyWrite(path.c_str())) return kPackIndexCannotOpen;
  const DWORD size = file.GetLength();
  // Bounded before anything is allocated: an index file is small.
  if (size > kMaxTextBytes + 8) return kPackIndexMalformed;
  BYTE data[kMaxTextBytes + 8];
  if (!ReadExactly(file, data, size)) return kPackIndexCutShort;
  try {
    return Parse(data, size, sixteenBitKeys);
  } catch (const std::bad_alloc&) {
    return kPackIndexOutOfMemory;
  }
}

BOOL CFileDataManager::Load(LPCSTR path, LPCSTR extension, BOOL sixteenBitKeys, BOOL clearFirst, int* error) {
  if (clearFirst) RemoveAll();
  int code = kPackIndexOk;
  const DWORD attributes = path ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    code = kPackIndexCannotOpen;
  } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    code = LoadFile(path, sixteenBitKeys != FALSE);
  } else {
    std::string folder = path;
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    const std::string pattern = folder + (extension && *extension ? std::string("*.") + extension : "*.*");
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern.c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || found.cFileName[0] == '.') continue;
        code = LoadFile(folder + found.cFileName, sixteenBitKeys != FALSE);
      } while (code == kPackIndexOk && FindNextFileA(find, &found));
      FindClose(find);
    }
  }
  if (error) *error = code;
  return code == kPackIndexOk;
}

BOOL CFileDataManager::Find(DWORD id, std::string& name) const {
  const auto it = m_names.find(id);
  if (it == m_names.end()) return FALSE;
  name = it->second.name;
  return TRUE;
}
