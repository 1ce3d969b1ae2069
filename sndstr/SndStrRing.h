// The decode ring: a decoder thread keeps a ring buffer of PCM full from a
// stream source, looping the music from its loop start without end. The
// voice takes fixed-size pieces out of it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32/Win32.h"
#include "sndstr/SndStrSource.h"

namespace sndstr {

// Units of a start position.
enum class StartUnit { Frames, Milliseconds, TenThousandths };

class SndStrRing {
 public:
  static constexpr DWORD kDefaultBytes = 512 * 1024;
  static constexpr DWORD kMinBytes = 128 * 1024;
  static constexpr DWORD kMaxBytes = 4 * 1024 * 1024;
  // How long a wait for the decoder goes on without any progress.
  static constexpr DWORD kStallLimitMs = 2000;

  SndStrRing();
  ~SndStrRing();
  SndStrRing(const SndStrRing&) = delete;
  SndStrRing& operator=(const SndStrRing&) = delete;

  CRITICAL_SECTION& ControlLock() { return m_control; }

  // 0 gives kDefaultBytes; sizes outside kMinBytes..kMaxBytes E_INVALIDARG.
  HRESULT Allocate(DWORD bytes);
  void Free();
  // `loopStart` below the total replaces the container's loop start.
  HRESULT Start(SndStrSource* source, uint64_t start, StartUnit unit, uint32_t loopStart);
  void Stop();

  // 0 and `bytes` copied when that much is filled; 1 (nothing taken) when
  // too little is there. Wakes the decoder either way.
  int Read(void* destination, DWORD bytes);
  // Filled bytes in 1/10000 of the ring; 0 when no decoder runs.
  DWORD GetFill();
  uint32_t GetLoopStart();
  DWORD GetFilled();
  // The ring's size in use: the allocation rounded down to whole frames.
  DWORD Size();
  SndStrSource* Source() const { return m_source; }
  uint32_t StartFrame() const { return m_startFrame; }
  HANDLE DecoderThread() const { return m_thread; }
  // The decoder met a read error and ended.
  bool Failed() const { return m_failed.load(); }
  // Waits until the ring is full. E_FAIL when the decoder failed or made no
  // progress for `stallMs`, or when no decoder runs.
  HRESULT WaitFull() { return WaitFull(StallLimit()); }
  HRESULT WaitFull(DWORD stallMs);
  // The bound of WaitFull() (tests shorten it).
  static DWORD StallLimit();
  static void SetStallLimit(DWORD ms);

 private:
  static DWORD WINAPI DecoderMain(LPVOID self);
  void Decode();

  CRITICAL_SECTION m_control;
  CRITICAL_SECTION m_data;
  SndStrSource* m_source = nullptr;
  uint32_t m_loopStart = 0;
  uint32_t m_startFrame = 0;
  HANDLE m_thread = nullptr;
  HANDLE m_wanted = nullptr;    // auto-reset: the consumer took data
  HANDLE m_progress = nullptr;  // auto-reset: the decoder added data or ended
  DWORD m_threadId = 0;
  BYTE* m_memory = nullptr;
  DWORD m_allocated = 0;
  DWORD m_size = 0;
  DWORD m_readPos = 0;
  DWORD m_filled = 0;
  std::atomic<bool> m_quit{false};
  std::atomic<bool> m_failed{false};
};

}  // namespace sndstr
