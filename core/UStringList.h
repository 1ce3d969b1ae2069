// A serialisable list of wide strings (the framework's string list: AddHead,
// AddTail, ordered iteration), in the archive encoding of CStringArchive.
#pragma once

#include <list>
#include <string>

#include "core/StringArchive.h"

class CUStringList {
 public:
  using const_iterator = std::list<std::u16string>::const_iterator;

  std::size_t GetCount() const { return m_items.size(); }
  bool IsEmpty() const { return m_items.empty(); }
  void AddTail(const std::u16string& text) { m_items.push_back(text); }
  void AddHead(const std::u16string& text) { m_items.push_front(text); }
  void RemoveAll() { m_items.clear(); }
  const_iterator begin() const { return m_items.begin(); }
  const_iterator end() const { return m_items.end(); }

  // Storing writes the count and each string in order; loading replaces the
  // content. FALSE when a load meets a damaged archive (the list is then empty).
  BOOL Serialize(CStringArchive& archive);

 private:
  std::list<std::u16string> m_items;
};
