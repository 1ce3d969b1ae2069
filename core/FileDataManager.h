// CFileDataManager: the loose-file index, mapping ids to file names. Each
// index file (not scrambled) holds the CRC-32 of the rest, the id (high half,
// or the low half with 16-bit keys), then two 0-terminated texts, the second
// ending exactly at the end of the file. The name is "first/second", or the
// second text alone when the first is empty. The benchmark does not use this
// index; it is kept as part of the file layer.
#pragma once

#include <string>
#include <unordered_map>

#include "platform/win32/Win32Types.h"

class CFileDataManager {
 public:
  struct CFileNameData {
    std::string name;
  };

  // Loads one index file, or every file of a folder that matches "*." plus
  // `extension` ("*.*" without one), skipping folders and names that begin
  // with a dot, and stops at the first failing file. 1 when everything
  // loaded (code 0); 0 with a code of the pack-index table otherwise.
  BOOL Load(LPCSTR path, LPCSTR extension, BOOL sixteenBitKeys, BOOL clearFirst, int* error);
  // One index file held in memory.
  BOOL LoadFromMemory(const void* bytes, std::size_t size, BOOL sixteenBitKeys, int* error);

  BOOL Find(DWORD id, std::string& name) const;
  void RemoveAll() { m_names.clear(); }
  std::size_t GetCount() const { return m_names.size(); }

  // Longest text part (both texts with their terminators) of an index file.
  static constexpr std::size_t kMaxTextBytes = 525;

 private:
  int LoadFile(const std::string& path, bool sixteenBitKeys);
  int Parse(const BYTE* data, std::size_t size, bool sixteenBitKeys);

  std::unordered_map<DWORD, CFileNameData> m_names;
};
