// The streaming voice: plays the PCM of a decode ring through one looping
// DirectSound secondary buffer of 200 ms segments. Position notifications
// at the end of each segment wake a feeder thread that refills the played
// segments from the ring; the voice follows the written and played
// positions in the music, the loop passes and the end of the music, and
// reports state changes and loop events through an event routine.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/dsound/DSound.h"
#include "platform/win32/Win32.h"
#include "sndstr/SndStrRing.h"

namespace sndstr {

class SndStrVoice {
 public:
  enum State : int { Stopped = 0, Playing = 1, Paused = 2, Failed = 3 };
  // Event codes: the state changed; the played position passed the end and
  // went on at the loop start; the written data did (a loop pass used up).
  enum EventCode : int { StateChanged = 0, PlayedLooped = 2, WrittenLooped = 4 };
  using EventRoutine = void (*)(int code, int state, void* user);

  static constexpr DWORD kDefaultSegments = 8;
  // How long the start waits for the restore of a lost buffer.
  static constexpr int kRestoreTries = 50;

  SndStrVoice();
  ~SndStrVoice();
  SndStrVoice(const SndStrVoice&) = delete;
  SndStrVoice& operator=(const SndStrVoice&) = delete;

  // E_POINTER without a device; segment counts other than 0 (8) and 5..20
  // E_INVALIDARG.
  HRESULT Prepare(IDirectSound* device, DWORD segmentCount);
  void SetEventRoutine(EventRoutine routine, void* user);
  HRESULT Start(SndStrRing* ring, LONG volume, int loops, bool startPaused, DWORD bufferFlags);
  void Stop();
  HRESULT PauseOrResume();
  // 0 without a buffer, 1 when the buffer lacks the control, else
  // DirectSound's answer.
  HRESULT SetVolume(LONG volume);
  HRESULT SetFrequency(DWORD hz);
  void SetLoops(int loops);
  // Returns the state; loops left, progress in 1/10000 of the music and the
  // played position in frames.
  int GetStatus(int* loops, DWORD* progress, uint64_t* frames);
  void Close();

  int State();
  bool Finished();
  DWORD SegmentBytes() const { return m_segmentBytes; }
  DWORD BufferBytes() const { return m_bufferBytes; }
  DWORD ThreadId() const { return m_threadId; }

 private:
  // A piece of the buffer ahead of the play cursor, in playing order:
  // music from position `pos` (or silence), `len` bytes, `done` played.
  struct Piece {
    uint64_t pos = 0;
    DWORD len = 0;
    DWORD done = 0;
    bool silent = false;
    bool final = false;  // the music's last bytes: its end ends playback
  };

  static DWORD WINAPI FeederMain(LPVOID self);
  void Feed();
  HRESULT Refill();
  HRESULT RestoreIfLost();
  HRESULT SetNotifications();
  void SetStateLocked(int state);
  void Emit(int code);
  // Moves the played position by the play cursor; true when the music ended.
  bool Consume(DWORD cursor);
  uint64_t PeekPosition(DWORD cursor) const;
  void PushWritten(uint64_t pos, DWORD len, bool final);
  void EndOfMusicLocked();
  void StopLocked(bool releaseBuffer);

  CRITICAL_SECTION m_lock;
  IDirectSound* m_device = nullptr;
  IDirectSoundBuffer8* m_buffer = nullptr;
  HANDLE m_quit = nullptr;
  HANDLE m_segment = nullptr;
  HANDLE m_stopped = nullptr;
  HANDLE m_thread = nullptr;
  DWORD m_threadId = 0;
  SndStrRing* m_ring = nullptr;
  EventRoutine m_routine = nullptr;
  void* m_user = nullptr;
  int m_state = Stopped;
  bool m_finished = false;
  DWORD m_blockAlign = 0;
  uint64_t m_totalBytes = 0;
  uint64_t m_loopStartBytes = 0;
  DWORD m_playFlags = 0;
  DWORD m_caps = 0;
  DWORD m_bufferBytes = 0;
  DWORD m_segmentBytes = 0;
  DWORD m_segmentCount = kDefaultSegments;
  int m_loops = 0;
  bool m_lastPass = false;
  uint64_t m_writePos = 0;
  uint64_t m_pending = 0;
  DWORD m_lastCursor = 0;
  uint64_t m_played = 0;
  DWORD m_writeOffset = 0;
  std::deque<Piece> m_inFlight;
  WAVEFORMATEX m_format{};
};

}  // namespace sndstr
