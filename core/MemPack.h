// CMemPack: a little-endian cursor over a block of memory, with the block's
// size, so that no read or write ever touches memory outside the block. A read
// or write that does not fit does nothing (reads answer 0 or an empty string),
// leaves the cursor where it was and marks the stream as failed; parsers test
// Failed() after reading a record.
#pragma once

#include <string>

#include "platform/win32/Win32Types.h"

class CMemPack {
 public:
  CMemPack() = default;
  CMemPack(void* block, DWORD size) { Attach(block, size); }
  virtual ~CMemPack() = default;

  DWORD GetPosition() const { return m_start ? m_cursor : 0; }
  // Sets the cursor to `offset` from the start (unchecked: reads beyond the
  // end then fail).
  void Seek(DWORD offset) { m_cursor = offset; }
  DWORD GetBlockSize() const { return m_size; }
  const BYTE* GetBlock() const { return m_start; }
  bool Failed() const { return m_failed; }
  void ClearFailed() { m_failed = false; }

  BYTE ReadByte();
  char ReadChar();
  WORD ReadWord();
  SHORT ReadShort();
  DWORD ReadDWord();
  INT ReadInt();
  FLOAT ReadFloat();
  // Copies `count` bytes; when they do not fit, the destination is zeroed.
  BOOL ReadBytes(void* buffer, DWORD count);
  // Bytes up to and including a 0 byte; the 0 is consumed, not stored.
  BOOL ReadString(std::string& text);
  // 16-bit units up to and including a 0 unit.
  BOOL ReadWString(std::u16string& text);
  // ReadWString, then DescrambleWString.
  BOOL ReadScrambledWString(std::u16string& text);

  BOOL WriteByte(BYTE value);
  BOOL WriteWord(WORD value);
  BOOL WriteDWord(DWORD value);
  BOOL WriteBytes(const void* data, DWORD count);
  // Each unit low byte first, then a 0 unit.
  BOOL WriteWString(const std::u16string& text);

 protected:
  void Attach(void* block, DWORD size) {
    m_start = static_cast<BYTE*>(block);
    m_size = block ? size : 0;
    m_cursor = 0;
    m_failed = false;
  }
  void Detach() { Attach(nullptr, 0); }

 private:
  // Answers the address of `count` bytes at the cursor and advances it, or
  // null (and marks the failure) when they do not fit.
  BYTE* Take(DWORD count);

  BYTE* m_start = nullptr;
  DWORD m_size = 0;
  DWORD m_cursor = 0;
  bool m_failed = false;
};

// XORs the UTF-16 bytes of `text` (low byte first, without the terminator)
// with the repeating 32-byte text key: byte i with key byte i mod 32.
void DescrambleWString(std::u16string& text);
// The same transform, which is its own inverse, for writers.
inline void ScrambleWString(std::u16string& text) {
  DescrambleWString(text);
}
