// The decode ring: a decoder thread keeps a ring buffer of PCM full from a
// stream source, looping the music from its loop start without end. The
// voice takes fixed-size pieces out of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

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
  // `loopStart` below the total replaces the container's loop start. The
  // decoder shares the source until it ends.
  HRESULT Start(std::shared_ptr<SndStrSource> source, uint64_t start, StartUnit unit, uint32_t loopStart);
  // Ends the decoder. One that does not end within the stall limit (stuck
  // in a read that does not return) is left to end on its own: it keeps its
  // ring memory and source alive until then, and the ring goes on with
  // fresh memory of the same size.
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
  SndStrSource* Source() const { return m_source.get(); }
  uint32_t StartFrame() const { return m_startFrame; }
  HANDLE DecoderThread() const { return m_thread; }
  // The decoder met a read error and ended.
  bool Failed();
  // Waits until the ring is full. E_FAIL when the decoder failed or made no
  // progress for `stallMs`, or when no decoder runs.
  HRESULT WaitFull() { return WaitFull(StallLimit()); }
  HRESULT WaitFull(DWORD stallMs);
  // The bound of WaitFull() and Stop() (tests shorten it).
  static DWORD StallLimit();
  static void SetStallLimit(DWORD ms);
  // Decoder threads of every ring that have not ended yet, and a wait of at
  // most `ms` until there are none (false when some still run).
  static int RunningDecoders();
  static bool WaitForDecoders(DWORD ms);

 private:
  // What the decoder thread uses: shared by the ring and the thread, so
  // that a thread left behind by Stop never touches freed memory.
  struct Decoder;
  static DWORD WINAPI DecoderMain(LPVOID shared);
  std::shared_ptr<Decoder> CurrentDecoder();

  CRITICAL_SECTION m_control;
  std::shared_ptr<SndStrSource> m_source;
  uint32_t m_loopStart = 0;
  uint32_t m_startFrame = 0;
  HANDLE m_thread = nullptr;
  DWORD m_threadId = 0;
  std::shared_ptr<BYTE[]> m_memory;
  DWORD m_allocated = 0;
  std::atomic<DWORD> m_size{0};
  std::mutex m_decoderLock;  // guards m_decoder (the pointer, not its state)
  std::shared_ptr<Decoder> m_decoder;
};

}  // namespace sndstr
