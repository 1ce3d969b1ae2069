// CRC-32 of IEEE 802.3 (reflected, polynomial 0xEDB88320): the check value of
// pack-index records.
#pragma once

#include "platform/win32/Win32Types.h"

class CCrc32 {
 public:
  CCrc32() { Reset(); }
  virtual ~CCrc32() = default;

  void Reset() { m_state = 0xFFFFFFFF; }
  // Folds `count` bytes into the running state and answers the state.
  DWORD Update(const void* bytes, DWORD count);
  // The finished CRC of everything folded in since Reset.
  DWORD GetValue() const { return ~m_state; }
  // Continues from a finished CRC, so that more bytes can be folded in.
  void SetValue(DWORD crc) { m_state = ~crc; }
  // Folds a whole file into the state (no Reset first). 1 on success; 0 on
  // failure, with the Win32 error code stored through `error` when given (0
  // when the read buffer could not be allocated).
  BOOL CalcFile(LPCSTR path, DWORD* error);

  // One-shot CRC of a block.
  static DWORD Compute(const void* bytes, DWORD count) {
    CCrc32 crc;
    crc.Update(bytes, count);
    return crc.GetValue();
  }

 private:
  DWORD m_state;
};
