#include "core/UStringArray.h"

#include <algorithm>

void CUStringArray::Reserve(std::size_t size) {
  if (size <= m_capacity) return;
  std::size_t grow = m_growBy;
  if (grow == 0) grow = std::clamp<std::size_t>(m_items.size() / 8, 4, 1024);
  m_capacity = std::max(size, m_capacity + grow);
  m_items.reserve(m_capacity);
}

void CUStringArray::SetSize(std::size_t size, std::size_t growBy) {
  m_growBy = growBy;
  Reserve(size);
  m_items.resize(size);
}

std::size_t CUStringArray::Add(const std::u16string& text) {
  Reserve(m_items.size() + 1);
  m_items.push_back(text);
  return m_items.size() - 1;
}

const std::u16string& CUStringArray::GetAt(std::size_t index) const {
  static const std::u16string kEmpty;
  return index < m_items.size() ? m_items[index] : kEmpty;
}

void CUStringArray::SetAt(std::size_t index, const std::u16string& text) {
  if (index < m_items.size()) m_items[index] = text;
}

void CUStringArray::RemoveAll() {
  m_items.clear();
  m_items.shrink_to_fit();
  m_capacity = 0;
}

BOOL CUStringArray::Serialize(CStringArchive& archive) {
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
    Add(text);
  }
  if (archive.Failed()) {
    RemoveAll();
    return FALSE;
  }
  return TRUE;
}
