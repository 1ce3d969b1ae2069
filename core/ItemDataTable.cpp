/*
 * Loads the item table into a map keyed by id, replacing any earlier contents.
 */
#include "core/ItemDataTable.h"

#include "core/MemPackReadFile.h"

BOOL CItemDataTable::Load(LPCSTR path) {
  RemoveAll();
  CMemPackReadFile file;
  if (!file.Open(path)) return FALSE;
  return Load(file);
}

BOOL CItemDataTable::Load(CMemPack& stream) {
  RemoveAll();
  const DWORD count = stream.ReadDWord();
  // Each record is 8 bytes; the 64-bit product stops a huge count from wrapping past the check.
  if (stream.Failed() || count == 0 ||
      std::uint64_t(count) * 8 > std::uint64_t(stream.GetBlockSize()) - stream.GetPosition())
    return FALSE;
  m_items.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    CItemData item;
    item.id = stream.ReadDWord();
    item.value1 = stream.ReadWord();
    item.value2 = stream.ReadWord();
    // A repeated id overwrites the earlier record, so GetCount can be below count.
    m_items[item.id] = item;
  }
  if (stream.Failed()) {
    RemoveAll();
    return FALSE;
  }
  return TRUE;
}
