// The wave-bank mixer's command ring: small packets (byte 0 the code, byte 1
// the size in bytes, 0 meaning 256) written by the effect player and carried
// out once a frame. A packet never wraps: when it does not fit before the
// ring's end, a filler packet (code 0) covers the rest and the packet goes to
// the start; a packet that does not fit with its filler is dropped.
#pragma once

#include <functional>
#include <vector>

#include "platform/win32/Win32Types.h"

class CVwbPacketRing {
 public:
  static constexpr BYTE kFiller = 0x00;
  static constexpr DWORD kMinSize = 1024;

  // A ring of `bytes` taken down to a multiple of 4; FALSE (and no ring)
  // below 1024 bytes.
  BOOL Init(DWORD bytes);
  void Clear();
  // Forgets every queued packet.
  void Reset();

  // Appends a packet; FALSE when it does not fit, has a size below 2, or
  // there is no ring.
  BOOL Post(const BYTE* packet);

  // Hands each queued packet in order to `run` (fillers are skipped) and
  // consumes it. A packet that claims more bytes than are queued empties the
  // ring. When `repeat` is false only the packets queued at entry are taken.
  void Drain(const std::function<void(const BYTE* packet, DWORD size)>& run, BOOL repeat);

  // Turns every queued packet for which `match` answers TRUE into a filler
  // of the same size (its size byte stays).
  void Remove(const std::function<BOOL(const BYTE* packet, DWORD size)>& match);

  DWORD GetSize() const { return static_cast<DWORD>(m_ring.size()); }
  DWORD GetUsed() const { return m_used; }
  DWORD GetReadPosition() const { return m_read; }

 private:
  static DWORD PacketSize(BYTE sizeByte) { return sizeByte == 0 ? 256 : sizeByte; }

  std::vector<BYTE> m_ring;
  DWORD m_read = 0;
  DWORD m_used = 0;
};
