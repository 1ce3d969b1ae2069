// A growable, serialisable array of wide strings with the growth rules of the
// framework's string array: SetSize(n, growBy) grows the storage by growBy,
// or, with growBy 0, by the current size / 8 clamped to 4 ... 1024.
#pragma once

#include <string>
#include <vector>

#include "core/StringArchive.h"

class CUStringArray {
 public:
  std::size_t GetSize() const { return m_items.size(); }
  std::size_t GetCapacity() const { return m_capacity; }
  void SetSize(std::size_t size, std::size_t growBy = 0);
  std::size_t Add(const std::u16string& text);
  // Empty for an index outside the array.
  const std::u16string& GetAt(std::size_t index) const;
  void SetAt(std::size_t index, const std::u16string& text);
  void RemoveAll();

  // Storing writes the count and each string; loading replaces the content.
  // FALSE when a load meets a damaged archive (the array is then empty).
  BOOL Serialize(CStringArchive& archive);

 private:
  void Reserve(std::size_t size);

  std::vector<std::u16string> m_items;
  std::size_t m_capacity = 0;
  std::size_t m_growBy = 0;
};
