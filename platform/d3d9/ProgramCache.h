// Linked GL programs by program-source key. Compilation failures are
// remembered too, so a broken key is reported once, not on every draw.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/d3d9/ProgramSource.h"

namespace d3d9 {

class ProgramCache {
 public:
  ProgramCache() = default;
  ~ProgramCache();  // rendering thread, with the context current
  ProgramCache(const ProgramCache&) = delete;
  ProgramCache& operator=(const ProgramCache&) = delete;

  // The program for `key` of `source`; 0 when it failed to build. `tag`
  // keeps the keys of different sources apart.
  unsigned Get(IProgramSource& source, char tag, const std::string& key);
  size_t Size() const { return m_programs.size(); }
  void Clear();
  // Deletes the programs of `source` (by its tag) whose keys read shader code `id`.
  void Forget(const IProgramSource& source, char tag, uint32_t id);

  // Compiles and links a program; 0 and a message on stderr on failure.
  static unsigned Build(const ProgramText& text);
  // Whether `text` compiles as a vertex or fragment shader (with the
  // context current); the compiler's log in `log` when it does not.
  static bool Compiles(bool vertex, const std::string& text, std::string* log);

 private:
  std::unordered_map<std::string, unsigned> m_programs;
  std::string m_lookup;  // tag and key of a lookup, its storage kept
  // The last lookup's answer.
  bool m_lastValid = false;
  char m_lastTag = 0;
  std::string m_lastKey;
  unsigned m_lastProgram = 0;
};

}  // namespace d3d9
