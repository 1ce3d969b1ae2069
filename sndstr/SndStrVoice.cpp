/*
 * Streams decoded audio from a ring into a looping DirectSound buffer split into equal segments of
 * about a fifth of a second each. Start fills the whole buffer, arms a notification at the end of
 * each segment and one on stop, and launches a feeder thread. Feed wakes on those events or every
 * 250 ms and calls Refill to overwrite segments the play cursor has left. m_inFlight records what
 * each written span holds (music at a file byte position, or silence), and Consume retires spans
 * as the cursor advances, so m_played follows the music position across loops. State changes and
 * loop crossings go to the event routine with m_lock held, and Stop releases the buffer, joins the
 * feeder and closes its events.
 */
#include "sndstr/SndStrVoice.h"

#include <algorithm>
#include <cstring>

namespace sndstr {

SndStrVoice::SndStrVoice() {
  InitializeCriticalSection(&m_lock);
}

// Close stops the stream and drops the device before the lock that Stop uses is deleted.
SndStrVoice::~SndStrVoice() {
  Close();
  DeleteCriticalSection(&m_lock);
}

// A reference to the new device is taken before the old one is released, so preparing again with
// the same device cannot drop its count to zero. Stop runs first so no buffer or feeder survives
// the reset. Counts outside 5 to 20 are refused, which keeps SetNotifications within its 21-entry
// array.
HRESULT SndStrVoice::Prepare(IDirectSound* device, DWORD segmentCount) {
  if (device == nullptr) return E_POINTER;
  if (segmentCount == 0) segmentCount = kDefaultSegments;
  if (segmentCount < 5 || segmentCount > 20) return E_INVALIDARG;
  Stop();
  device->AddRef();
  if (m_device != nullptr) m_device->Release();
  m_device = device;
  m_segmentCount = segmentCount;
  EnterCriticalSection(&m_lock);
  m_routine = nullptr;
  m_user = nullptr;
  m_state = Stopped;
  m_finished = false;
  m_loops = 0;
  m_lastPass = false;
  m_writePos = m_pending = m_played = 0;
  m_lastCursor = m_writeOffset = 0;
  m_inFlight.clear();
  LeaveCriticalSection(&m_lock);
  return S_OK;
}

// Routine and user are swapped together under the lock, so the feeder never pairs a routine with
// another routine's user pointer.
void SndStrVoice::SetEventRoutine(EventRoutine routine, void* user) {
  EnterCriticalSection(&m_lock);
  m_routine = routine;
  m_user = user;
  LeaveCriticalSection(&m_lock);
}

// Every caller holds m_lock; the routine gets the current state with each code.
void SndStrVoice::Emit(int code) {
  if (m_routine != nullptr) m_routine(code, m_state, m_user);
}

void SndStrVoice::SetStateLocked(int state) {
  m_state = state;
  Emit(StateChanged);
}

// One event fires at the last byte of each segment, plus one on stop. For example, 10 segments of
// 35280 bytes arm offsets 35279, 70559, … 352799 and then DSBPN_OFFSETSTOP, 11 positions in all.
// It is called while the buffer is stopped: at start and before resuming.
HRESULT SndStrVoice::SetNotifications() {
  if (!(m_caps & DSBCAPS_CTRLPOSITIONNOTIFY)) return E_FAIL;
  IDirectSoundNotify* notify = nullptr;
  HRESULT hr = m_buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify));
  if (FAILED(hr)) return hr;
  DSBPOSITIONNOTIFY positions[21];
  for (DWORD i = 0; i < m_segmentCount; ++i) positions[i] = {m_segmentBytes * (i + 1) - 1, m_segment};
  positions[m_segmentCount] = {DSBPN_OFFSETSTOP, m_stopped};
  hr = notify->SetNotificationPositions(m_segmentCount + 1, positions);
  notify->Release();
  return hr;
}

// Nothing is done unless the buffer reports itself lost. Restore is retried up to kRestoreTries
// times, 10 ms apart, while it still answers DSERR_BUFFERLOST, and any other result is returned at
// once. Callers rewrite the contents after a restore.
HRESULT SndStrVoice::RestoreIfLost() {
  DWORD status = 0;
  if (FAILED(m_buffer->GetStatus(&status)) || !(status & DSBSTATUS_BUFFERLOST)) return S_OK;
  for (int tries = 0; tries < kRestoreTries; ++tries) {
    const HRESULT hr = m_buffer->Restore();
    if (hr != DSERR_BUFFERLOST) return hr;
    Sleep(10);
  }
  return DSERR_BUFFERLOST;
}

// Records a span of music at byte position pos; final marks the span that ends the music. Empty
// spans are dropped, so a zero-length head never sits in the queue. m_pending counts only music
// bytes written but not yet played.
void SndStrVoice::PushWritten(uint64_t pos, DWORD len, bool final) {
  if (len == 0) return;
  Piece piece;
  piece.pos = pos;
  piece.len = len;
  piece.final = final;
  m_inFlight.push_back(piece);
  m_pending += len;
}

// Retires played bytes from the front of m_inFlight and returns true once the final piece has
// fully played. Silent pieces let the cursor pass without moving m_played or m_pending. When a
// non-final music piece that ends at m_totalBytes completes, the music has looped: m_played jumps
// to the loop start and PlayedLooped is emitted.
bool SndStrVoice::Consume(DWORD cursor) {
  // An unchanged cursor means nothing was played (not a whole lap).
  DWORD delta = cursor >= m_lastCursor ? cursor - m_lastCursor : cursor + m_bufferBytes - m_lastCursor;
  m_lastCursor = cursor;
  while (delta > 0 && !m_inFlight.empty()) {
    Piece& front = m_inFlight.front();
    const DWORD n = std::min(delta, front.len - front.done);
    front.done += n;
    delta -= n;
    if (!front.silent) {
      m_played = front.pos + front.done;
      m_pending -= n;
    }
    if (front.done == front.len) {
      const bool atEnd = !front.silent && front.pos + front.len == m_totalBytes;
      const bool final = front.final;
      m_inFlight.pop_front();
      if (final) return true;
      if (atEnd) {
        m_played = m_loopStartBytes;
        Emit(PlayedLooped);
      }
    }
  }
  return false;
}

// Walks the queue like Consume but on local copies, so status and Stop can read the position
// between feeder wakes without retiring pieces or emitting events.
uint64_t SndStrVoice::PeekPosition(DWORD cursor) const {
  DWORD delta = cursor >= m_lastCursor ? cursor - m_lastCursor : cursor + m_bufferBytes - m_lastCursor;
  uint64_t played = m_played;
  for (const Piece& piece : m_inFlight) {
    if (delta == 0) break;
    const DWORD n = std::min(delta, piece.len - piece.done);
    delta -= n;
    if (piece.silent) continue;
    played = piece.pos + piece.done + n;
    // A non-final piece that ends exactly at the end of the music reports the loop start, as
    // Consume does once it retires that piece.
    if (piece.done + n == piece.len && played == m_totalBytes && !piece.final) played = m_loopStartBytes;
  }
  return played;
}

// Any early return from the lambda leads to Stop, which releases whatever was created so far.
HRESULT SndStrVoice::Start(SndStrRing* ring, LONG volume, int loops, bool startPaused, DWORD bufferFlags) {
  Stop();
  if (m_device == nullptr) return CO_E_NOTINITIALIZED;
  if (ring == nullptr) return E_INVALIDARG;
  SndStrSource* source = ring->Source();
  if (source == nullptr) return E_UNEXPECTED;

  auto start = [&]() -> HRESULT {
    m_ring = ring;
    m_format = source->Format();
    m_blockAlign = source->BlockAlign();
    m_totalBytes = source->TotalBytes();
    m_loopStartBytes = uint64_t(m_blockAlign) * ring->GetLoopStart();
    m_played = uint64_t(m_blockAlign) * ring->StartFrame();
    // Example: 44100 Hz stereo 16-bit gives 4 * 44100 / 5 = 35280 bytes per segment, and 10
    // segments make a 352800-byte buffer.
    uint64_t segment = uint64_t(m_blockAlign) * m_format.nSamplesPerSec / 5;
    segment -= segment % m_blockAlign;
    if (segment == 0 || segment * m_segmentCount > DSBSIZE_MAX) return E_UNEXPECTED;
    m_segmentBytes = static_cast<DWORD>(segment);
    m_bufferBytes = m_segmentBytes * m_segmentCount;
    // The ring must hold one segment, and the looped part of the music must be at least one buffer
    // long, so a single fill or segment crosses the end at most once.
    if (ring->Size() < m_segmentBytes || m_totalBytes - m_loopStartBytes < m_bufferBytes) return E_UNEXPECTED;

    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    // Frequency control is present only if bufferFlags carries it, and SetFrequency checks for it
    // through m_caps.
    desc.dwFlags = bufferFlags | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY;
    desc.dwBufferBytes = m_bufferBytes;
    desc.lpwfxFormat = &m_format;
    IDirectSoundBuffer* first = nullptr;
    HRESULT hr = m_device->CreateSoundBuffer(&desc, &first, nullptr);
    if (FAILED(hr)) return hr;
    hr = first->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&m_buffer));
    first->Release();
    if (FAILED(hr)) {
      m_buffer = nullptr;
      return hr;
    }
    // The buffer plays as a ring while the feeder rewrites segments behind the play cursor.
    m_playFlags = DSBPLAY_LOOPING;
    DSBCAPS caps{};
    caps.dwSize = sizeof caps;
    if (FAILED(hr = m_buffer->GetCaps(&caps))) return hr;
    m_caps = caps.dwFlags;

    // Auto-reset events, so each wake consumes one signal.
    m_quit = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_segment = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_stopped = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (m_quit == nullptr || m_segment == nullptr || m_stopped == nullptr) return E_FAIL;
    if (FAILED(hr = SetNotifications())) return hr;

    // Bounded: a stalled or failed decoder fails the start.
    if (FAILED(ring->WaitFull())) return E_FAIL;

    m_finished = false;
    m_loops = loops;
    m_lastPass = false;
    m_lastCursor = 0;
    m_writeOffset = 0;
    m_pending = 0;
    m_inFlight.clear();
    // What the first fill writes: one buffer of music from the start
    // position, up to the end when no loop pass is left.
    uint64_t music = m_bufferBytes;
    bool wrapped = false;
    // Example with 35280-byte segments, a 352800-byte buffer and a start 100000 bytes before the
    // end: with no loops left, the 100000-byte head is final and 252800 bytes of silence follow.
    // Otherwise 252800 bytes from the loop start follow the head, and m_writePos ends just after
    // them.
    if (m_played + m_bufferBytes >= m_totalBytes) {
      const DWORD head = static_cast<DWORD>(m_totalBytes - m_played);
      if (m_loops == 0) {
        music = head;
        PushWritten(m_played, head, true);
        m_writePos = m_totalBytes;
        m_lastPass = true;
      } else {
        // Negative counts are never decremented, so they loop without end.
        if (m_loops > 0) --m_loops;
        wrapped = true;
        PushWritten(m_played, head, false);
        PushWritten(m_loopStartBytes, m_bufferBytes - head, false);
        m_writePos = m_loopStartBytes + (m_bufferBytes - head);
      }
    } else {
      PushWritten(m_played, m_bufferBytes, false);
      m_writePos = m_played + m_bufferBytes;
    }
    // The silent tail is queued too, so Consume counts the cursor passing over it.
    if (music < m_bufferBytes) {
      Piece silence;
      silence.len = static_cast<DWORD>(m_bufferBytes - music);
      silence.silent = true;
      m_inFlight.push_back(silence);
    }

    if (FAILED(hr = RestoreIfLost())) return hr;
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD b1 = 0, b2 = 0;
    if (FAILED(hr = m_buffer->Lock(0, m_bufferBytes, &p1, &b1, &p2, &b2, 0))) return hr;
    // The whole buffer must come back as one region starting at offset 0.
    if (b2 != 0 || b1 != m_bufferBytes) {
      m_buffer->Unlock(p1, b1, p2, b2);
      return E_UNEXPECTED;
    }
    BYTE* bytes = static_cast<BYTE*>(p1);
    // A nonzero Read leaves the chunk unwritten; WaitFull waits for the decoder and the same chunk
    // is tried again. A failed wait unlocks the buffer and fails the start.
    for (uint64_t at = 0; at < music;) {
      const DWORD n = static_cast<DWORD>(std::min<uint64_t>(m_segmentBytes, music - at));
      if (ring->Read(bytes + at, n) == 0) {
        at += n;
      } else if (FAILED(ring->WaitFull())) {
        m_buffer->Unlock(p1, b1, p2, b2);
        return E_FAIL;
      }
    }
    std::memset(bytes + music, 0, m_bufferBytes - music);
    m_buffer->Unlock(p1, b1, p2, b2);

    if (m_caps & DSBCAPS_CTRLVOLUME) m_buffer->SetVolume(std::clamp<LONG>(volume, DSBVOLUME_MIN, DSBVOLUME_MAX));
    // The fill drained the ring, so the decoder gets time to top it up before the feeder needs the
    // next segment.
    if (FAILED(ring->WaitFull())) return E_FAIL;
    m_buffer->SetCurrentPosition(0);

    // The feeder may run before the state is set, but it only refills or restores once the state
    // under m_lock is Playing or Paused.
    m_thread = CreateThread(nullptr, 0, &FeederMain, this, 0, &m_threadId);
    if (m_thread == nullptr) return E_FAIL;
    // Best effort: the platform may refuse raised priorities.
    SetThreadPriority(m_thread, THREAD_PRIORITY_TIME_CRITICAL);
    if (ring->DecoderThread() != nullptr) SetThreadPriority(ring->DecoderThread(), THREAD_PRIORITY_HIGHEST);

    EnterCriticalSection(&m_lock);
    if (wrapped) Emit(WrittenLooped);
    // A paused start still passes through Playing, so listeners see both transitions; the buffer
    // is not played until PauseOrResume resumes it.
    if (startPaused) {
      SetStateLocked(Playing);
      SetStateLocked(Paused);
    } else {
      // If Play fails, the state stays Stopped and the failed result sends Start into Stop.
      hr = m_buffer->Play(0, 0, m_playFlags);
      if (SUCCEEDED(hr)) SetStateLocked(Playing);
    }
    LeaveCriticalSection(&m_lock);
    return hr;
  };
  const HRESULT hr = start();
  if (FAILED(hr)) Stop();
  return hr;
}

// Runs once the final piece has played. The position is pinned at the end and m_finished is set,
// so Feed releases the buffer when the stop notification from m_buffer->Stop arrives.
void SndStrVoice::EndOfMusicLocked() {
  m_played = m_totalBytes;
  m_inFlight.clear();
  m_pending = 0;
  m_finished = true;
  m_buffer->Stop();
  SetStateLocked(Stopped);
}

// Writes as many segments as the cursors allow. It returns 0 after writing or on an underrun it
// handled, 1 when nothing could be written yet, or a failure code. A lost buffer is restored and
// zeroed first. Each pass retires played bytes and stops when a cursor lies in the segment at
// m_writeOffset, or when one more segment would exceed a buffer of unplayed data.
HRESULT SndStrVoice::Refill() {
  HRESULT hr = S_OK;
  DWORD status = 0;
  if (SUCCEEDED(m_buffer->GetStatus(&status)) && (status & DSBSTATUS_BUFFERLOST)) {
    if (FAILED(hr = RestoreIfLost())) return hr;
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD b1 = 0, b2 = 0;
    if (FAILED(hr = m_buffer->Lock(0, m_bufferBytes, &p1, &b1, &p2, &b2, DSBLOCK_ENTIREBUFFER))) return hr;
    std::memset(p1, 0, b1);
    if (p2 != nullptr) std::memset(p2, 0, b2);
    m_buffer->Unlock(p1, b1, p2, b2);
  }
  bool wrote = false;
  for (;;) {
    DWORD play = 0, write = 0;
    // After at least one segment has been written, a position error returns 1 rather than a
    // failure, so Feed does not mark the voice Failed.
    if (FAILED(hr = m_buffer->GetCurrentPosition(&play, &write))) return wrote ? 1 : hr;
    const auto inSegment = [&](DWORD cursor) {
      return cursor >= m_writeOffset && cursor < m_writeOffset + m_segmentBytes;
    };
    // The device may already be reading at the write cursor, so a segment that holds either cursor
    // is left alone.
    if (inSegment(play) || inSegment(write)) return wrote ? 0 : 1;
    if (Consume(play)) {
      EndOfMusicLocked();
      return 0;
    }
    uint64_t inFlight = 0;
    for (const Piece& piece : m_inFlight) inFlight += piece.len - piece.done;
    // Example: with 320000 bytes still queued in a 352800-byte buffer, one more 35280-byte segment
    // would make 355280, so writing waits for the next wake.
    if (inFlight + m_segmentBytes > m_bufferBytes) return wrote ? 0 : 1;

    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD b1 = 0, b2 = 0;
    hr = m_buffer->Lock(m_writeOffset, m_segmentBytes, &p1, &b1, &p2, &b2, 0);
    if (FAILED(hr)) return wrote ? 1 : hr;
    if (b2 != 0 || b1 != m_segmentBytes) {
      m_buffer->Unlock(p1, b1, p2, b2);
      return E_UNEXPECTED;
    }
    BYTE* bytes = static_cast<BYTE*>(p1);
    Piece silence;
    silence.silent = true;
    if (m_lastPass) {
      // The music has been written to its end: silence until it has played.
      std::memset(bytes, 0, m_segmentBytes);
      silence.len = m_segmentBytes;
      m_inFlight.push_back(silence);
    } else {
      DWORD n = m_segmentBytes;
      bool wraps = false;
      bool last = false;
      // A segment that reaches the end of the music either ends it, when no loops are left, or
      // stays full length and wraps to the loop start.
      if (m_writePos + m_segmentBytes >= m_totalBytes) {
        if (m_loops == 0) {
          n = static_cast<DWORD>(m_totalBytes - m_writePos);
          last = true;
        } else {
          wraps = true;
        }
      }
      if (m_ring->Read(bytes, n) != 0) {
        // Once a segment has been written on this wake, a short ring only ends the pass, and a
        // later wake tries again.
        if (wrote) {
          m_buffer->Unlock(p1, b1, p2, b2);
          return 1;
        }
        std::memset(bytes, 0, m_segmentBytes);
        m_buffer->Unlock(p1, b1, p2, b2);
        // A decoder that failed will never catch up: the voice fails.
        if (m_ring->Failed()) return E_FAIL;
        // An underrun: silence that does not move the music on.
        silence.len = m_segmentBytes;
        m_inFlight.push_back(silence);
        // The silent segment still moves the write offset, so writing stays one segment ahead in
        // the ring.
        m_writeOffset = (m_writeOffset + m_segmentBytes) % m_bufferBytes;
        return 0;
      }
      std::memset(bytes + n, 0, m_segmentBytes - n);
      if (last) {
        PushWritten(m_writePos, n, true);
        m_writePos = m_totalBytes;
        m_lastPass = true;
        if (n < m_segmentBytes) {
          silence.len = m_segmentBytes - n;
          m_inFlight.push_back(silence);
        }
      } else if (wraps) {
        // Example: with 10000 bytes left before the end, a 35280-byte segment is recorded as those
        // 10000 bytes and then 25280 bytes from the loop start.
        const DWORD head = static_cast<DWORD>(m_totalBytes - m_writePos);
        PushWritten(m_writePos, head, false);
        PushWritten(m_loopStartBytes, n - head, false);
        m_writePos = m_loopStartBytes + (n - head);
        if (m_loops > 0) --m_loops;
        Emit(WrittenLooped);
      } else {
        PushWritten(m_writePos, n, false);
        m_writePos += n;
      }
    }
    m_buffer->Unlock(p1, b1, p2, b2);
    m_writeOffset = (m_writeOffset + m_segmentBytes) % m_bufferBytes;
    wrote = true;
  }
}

DWORD WINAPI SndStrVoice::FeederMain(LPVOID self) {
  static_cast<SndStrVoice*>(self)->Feed();
  return 0;
}

// Each wake, timeouts included, first checks a playing voice: a failed device caps query marks it
// Failed, and a lost buffer is restored, refilled and played again. The quit event ends the loop,
// and a segment event refills while playing or paused. The stop event ends the loop only once the
// music has finished, because pausing also stops the buffer and fires that notification.
void SndStrVoice::Feed() {
  const HANDLE events[3] = {m_quit, m_segment, m_stopped};
  for (;;) {
    // The 250 ms timeout lets a lost buffer be noticed when no notification arrives.
    const DWORD wake = WaitForMultipleObjects(3, events, FALSE, 250);
    EnterCriticalSection(&m_lock);
    if (m_state == Playing && m_buffer != nullptr) {
      DSCAPS caps{};
      caps.dwSize = sizeof caps;
      DWORD status = 0;
      if (FAILED(m_device->GetCaps(&caps))) {
        m_buffer->Stop();
        SetStateLocked(Failed);
      } else if (SUCCEEDED(m_buffer->GetStatus(&status)) && (status & DSBSTATUS_BUFFERLOST)) {
        // Lost while playing (another application took the device): no
        // notification comes, so restore, refill and play on from here.
        HRESULT hr = Refill();
        if (SUCCEEDED(hr)) hr = m_buffer->Play(0, 0, m_playFlags);
        // Refill may already have set Stopped at the end of the music, and that state is not
        // replaced with Failed.
        if (FAILED(hr) && m_state == Playing) {
          m_buffer->Stop();
          SetStateLocked(Failed);
        }
      }
    }
    if (wake == WAIT_OBJECT_0) {
      LeaveCriticalSection(&m_lock);
      break;
    }
    if (wake == WAIT_OBJECT_0 + 1 && m_buffer != nullptr && (m_state == Playing || m_state == Paused)) {
      if (FAILED(Refill())) {
        m_buffer->Stop();
        SetStateLocked(Failed);
      }
    }
    if (wake == WAIT_OBJECT_0 + 2 && m_finished) {
      // The buffer is released here under the lock, so a later Stop finds none and only joins the
      // thread and closes the events.
      if (m_buffer != nullptr) m_buffer->Release();
      m_buffer = nullptr;
      if (m_state != Failed && m_state != Stopped) SetStateLocked(Stopped);
      LeaveCriticalSection(&m_lock);
      break;
    }
    LeaveCriticalSection(&m_lock);
  }
}

// The feeder is signalled and joined only after the lock is left, because Feed takes m_lock on
// every wake and would otherwise block the join.
void SndStrVoice::Stop() {
  EnterCriticalSection(&m_lock);
  if (m_buffer != nullptr) {
    if (!m_finished) {
      DWORD play = 0, write = 0;
      // Unless the music has already ended, m_played keeps the position reached, and GetStatus
      // reports it after the stop.
      if (SUCCEEDED(m_buffer->GetCurrentPosition(&play, &write))) m_played = PeekPosition(play);
    }
    if (SUCCEEDED(m_buffer->Stop())) {
      DWORD status = DSBSTATUS_PLAYING;
      // Waits up to about 100 ms for the device to report that it no longer plays.
      for (int i = 0; i < 10 && SUCCEEDED(m_buffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING); ++i) Sleep(10);
    }
    m_buffer->Release();
    m_buffer = nullptr;
  }
  m_inFlight.clear();
  m_pending = 0;
  if (m_state != Stopped) SetStateLocked(Stopped);
  LeaveCriticalSection(&m_lock);

  if (m_thread != nullptr) {
    SetEvent(m_quit);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
    m_threadId = 0;
  }
  for (HANDLE* event : {&m_quit, &m_segment, &m_stopped}) {
    if (*event != nullptr) CloseHandle(*event);
    *event = nullptr;
  }
  m_ring = nullptr;
}

// Toggles between Playing and Paused and leaves any other state as it is. Resuming re-arms the
// notifications before Play. A failure tears the voice down and leaves it Failed.
HRESULT SndStrVoice::PauseOrResume() {
  EnterCriticalSection(&m_lock);
  HRESULT hr = S_OK;
  if (m_buffer != nullptr && m_state == Playing) {
    hr = m_buffer->Stop();
    if (SUCCEEDED(hr)) SetStateLocked(Paused);
  } else if (m_buffer != nullptr && m_state == Paused) {
    hr = SetNotifications();
    if (SUCCEEDED(hr)) hr = m_buffer->Play(0, 0, m_playFlags);
    if (SUCCEEDED(hr)) SetStateLocked(Playing);
  }
  LeaveCriticalSection(&m_lock);
  if (FAILED(hr)) {
    Stop();
    EnterCriticalSection(&m_lock);
    SetStateLocked(Failed);
    LeaveCriticalSection(&m_lock);
  }
  return hr;
}

// Returns 0 when there is no buffer and 1 when the buffer lacks volume control; the value is
// clamped to the DirectSound range.
HRESULT SndStrVoice::SetVolume(LONG volume) {
  EnterCriticalSection(&m_lock);
  HRESULT hr = 0;
  if (m_buffer != nullptr)
    hr =
        (m_caps & DSBCAPS_CTRLVOLUME) ? m_buffer->SetVolume(std::clamp<LONG>(volume, DSBVOLUME_MIN, DSBVOLUME_MAX)) : 1;
  LeaveCriticalSection(&m_lock);
  return hr;
}

// Same contract as SetVolume: 0 with no buffer, 1 without frequency control, and hz clamped to the
// DirectSound limits.
HRESULT SndStrVoice::SetFrequency(DWORD hz) {
  EnterCriticalSection(&m_lock);
  HRESULT hr = 0;
  if (m_buffer != nullptr)
    hr = (m_caps & DSBCAPS_CTRLFREQUENCY)
             ? m_buffer->SetFrequency(std::clamp<DWORD>(hz, DSBFREQUENCY_MIN, DSBFREQUENCY_MAX))
             : 1;
  LeaveCriticalSection(&m_lock);
  return hr;
}

// Refill reads the count on each segment that reaches the end: zero ends the music there, and a
// negative count loops without end.
void SndStrVoice::SetLoops(int loops) {
  EnterCriticalSection(&m_lock);
  m_loops = loops;
  LeaveCriticalSection(&m_lock);
}

// Progress is in hundredths of a percent and is 0 unless playing or paused; for example, 882000 of
// 1764000 bytes gives 5000. Frames are the position divided into whole blocks.
int SndStrVoice::GetStatus(int* loops, DWORD* progress, uint64_t* frames) {
  EnterCriticalSection(&m_lock);
  const bool active = m_state == Playing || m_state == Paused;
  uint64_t position = m_played;
  DWORD play = 0, write = 0;
  if (active && m_buffer != nullptr && SUCCEEDED(m_buffer->GetCurrentPosition(&play, &write)))
    position = PeekPosition(play);
  if (loops != nullptr) *loops = m_loops;
  if (progress != nullptr)
    *progress = active && m_totalBytes != 0 ? static_cast<DWORD>(position * 10000 / m_totalBytes) : 0;
  if (frames != nullptr) *frames = m_blockAlign != 0 ? position / m_blockAlign : 0;
  const int state = m_state;
  LeaveCriticalSection(&m_lock);
  return state;
}

int SndStrVoice::State() {
  EnterCriticalSection(&m_lock);
  const int state = m_state;
  LeaveCriticalSection(&m_lock);
  return state;
}

bool SndStrVoice::Finished() {
  EnterCriticalSection(&m_lock);
  const bool finished = m_finished;
  LeaveCriticalSection(&m_lock);
  return finished;
}

// Unlike Stop, this also drops the device reference, so Prepare must run again before another
// Start.
void SndStrVoice::Close() {
  Stop();
  if (m_device != nullptr) m_device->Release();
  m_device = nullptr;
}

}  // namespace sndstr
