#include "sound/VwbPacketRing.h"

#include <cstring>

BOOL CVwbPacketRing::Init(DWORD bytes) {
  Clear();
  if (bytes < kMinSize) return FALSE;
  m_ring.assign(bytes & ~3u, 0);
  return TRUE;
}

void CVwbPacketRing::Clear() {
  m_ring.clear();
  m_read = m_used = 0;
}

void CVwbPacketRing::Reset() { m_read = m_used = 0; }

BOOL CVwbPacketRing::Post(const BYTE* packet) {
  if (m_ring.empty() || packet == nullptr) return FALSE;
  const DWORD size = PacketSize(packet[1]);
  if (size < 2) return FALSE;
  const DWORD ringSize = GetSize();
  const DWORD write = (m_read + m_used) % ringSize;
  const DWORD tail = ringSize - write;
  // Nothing lies between the write position and the end when the queued
  // bytes end there; otherwise a short tail is filled and skipped.
  const DWORD filler = size > tail ? tail : 0;
  if (size + filler > ringSize - m_used) return FALSE;
  DWORD at = write;
  if (filler != 0) {
    m_ring[write] = kFiller;
    if (filler > 1) m_ring[write + 1] = static_cast<BYTE>(filler);  // below 256: the packet did not fit
    at = 0;
  }
  std::memcpy(&m_ring[at], packet, size);
  m_used += size + filler;
  return TRUE;
}

void CVwbPacketRing::Drain(const std::function<void(const BYTE*, DWORD)>& run, BOOL repeat) {
  if (m_ring.empty()) return;
  DWORD budget = repeat ? ~0u : m_used;  // bytes queued at entry
  while (m_used > 0 && budget > 0) {
    const DWORD ringSize = GetSize();
    const DWORD tail = ringSize - m_read;
    DWORD size;
    if (tail == 1) {
      size = 1;  // a one-byte filler cannot carry its size
    } else {
      size = PacketSize(m_ring[m_read + 1]);
    }
    if (size > m_used || size > tail) {
      // The packet claims more than is queued (or would wrap): nothing after
      // it can be trusted.
      m_used = 0;
      break;
    }
    const BYTE* packet = &m_ring[m_read];
    const BYTE code = packet[0];
    m_read = (m_read + size) % ringSize;
    m_used -= size;
    budget = budget > size ? budget - size : 0;
    if (code != kFiller) run(packet, size);
  }
  if (m_used == 0) m_read = 0;
}

void CVwbPacketRing::Remove(const std::function<BOOL(const BYTE*, DWORD)>& match) {
  if (m_ring.empty()) return;
  const DWORD ringSize = GetSize();
  DWORD at = m_read, left = m_used;
  while (left > 0) {
    const DWORD tail = ringSize - at;
    const DWORD size = tail == 1 ? 1 : PacketSize(m_ring[at + 1]);
    if (size > left || size > tail) break;
    if (m_ring[at] != kFiller && match(&m_ring[at], size)) m_ring[at] = kFiller;
    at = (at + size) % ringSize;
    left -= size;
  }
}
