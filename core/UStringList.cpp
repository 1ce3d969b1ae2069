#include "core/UStringList.h"

BOOL CUStringList::Serialize(CStringArchive& archive) {
  if (archive.IsStoring()) {
    archive.WriteCount(m_items.size());
    for (const auto& item : m_items) archive.WriteString(item);
    return TRUE;
  }
  RemoveAll();
  const std::size_t count = archive.ReadCount();
  for (std::size_t i = 0; i < count && !archive.Failed(); ++i) {
    std::u16string text;
    if (!archive.ReadString(text)) break;
    AddTail(text);
  }
  if (archive.Failed()) {
    RemoveAll();
    return FALSE;
  }
  return TRUE;
}
