// The item table (data file 15, "1000\idata.bin"): u32 count (not 0), then per
// item u32 id, u16, u16.
#pragma once

#include <unordered_map>

#include "core/MemPack.h"
#include "platform/win32/Win32Types.h"

struct CItemData {
  DWORD id = 0;
  WORD value1 = 0;
  WORD value2 = 0;
};

class CItemDataTable {
 public:
  // All or nothing: 0 (and the table empty) when the file cannot be read, its
  // count is 0 or the file is shorter than its count.
  BOOL Load(LPCSTR path);
  BOOL Load(CMemPack& stream);
  const CItemData* Find(DWORD id) const {
    const auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : &it->second;
  }
  void RemoveAll() { m_items.clear(); }
  std::size_t GetCount() const { return m_items.size(); }

 private:
  std::unordered_map<DWORD, CItemData> m_items;
};
