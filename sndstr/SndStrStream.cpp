/*
 * Drives one stream. Public calls record requests under m_inner and set command bits, and the
 * control thread started by Open carries them out, so playback changes happen on that one thread.
 * The loop wakes on m_commandEvent, on posted voice events, or every 100 ms while a fade runs.
 * Each pass runs the commands, turns voice events into status and notify bits, steps the envelope,
 * volume and pitch fades, and calls the user callback after m_inner is released. m_outer is always
 * taken before m_inner, and the control thread releases m_inner before it calls the voice's Start
 * or Stop or takes the ring's control lock.
 */
#include "sndstr/SndStrStream.h"

#include <cmath>
#include <cstring>
#include <new>

namespace sndstr {
namespace {

// OnVoiceEvent posts this with the voice code in wParam.
constexpr UINT kVoiceEventMessage = WM_APP + 1;
constexpr DWORD kCommandPlay = 0x01;
constexpr DWORD kCommandStop = 0x02;
constexpr DWORD kCommandPause = 0x04;
constexpr DWORD kCommandResume = 0x08;
constexpr DWORD kCommandVolume = 0x20;
constexpr DWORD kCommandPitch = 0x40;
// Set while the control loop runs a pass. It keeps m_commands non-zero, so WaitIdle keeps waiting
// even after each command bit has been taken.
constexpr DWORD kCommandRunning = 0x80000000u;

StartUnit UnitOf(DWORD flags) {
  switch (flags & kPlayUnitMask) {
    case kPlayUnitMilliseconds:
      return StartUnit::Milliseconds;
    case kPlayUnitTenThousandths:
      return StartUnit::TenThousandths;
    default:
      return StartUnit::Frames;
  }
}

class Lock {
 public:
  explicit Lock(CRITICAL_SECTION& section) : m_section(section) { EnterCriticalSection(&m_section); }
  ~Lock() { LeaveCriticalSection(&m_section); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  CRITICAL_SECTION& m_section;
};

}  // namespace

// ---------------------------------------------------------------------------
// Fades.
// ---------------------------------------------------------------------------
void SndStrFade::Arm(float fromValue, float toValue, DWORD ms) {
  // Leaves the fade held: Step does nothing until Release starts the clock. A zero ms sets current
  // to the target at once.
  duration = ms;
  from = fromValue;
  to = toValue;
  current.store(ms != 0 ? fromValue : toValue);
  held = true;
}

void SndStrFade::Release() {
  held = false;
  startTick = GetTickCount();
}

// Example: 0 to 1 over 400 ms with 100 ms elapsed gives 0.25. Once elapsed reaches duration, the
// value is to and duration 0 ends the fade. The return says whether current changed, so callers
// update the voice only on a change.
bool SndStrFade::Step() {
  if (held || duration == 0) return false;
  // Unsigned subtraction keeps elapsed right across a GetTickCount wrap.
  const DWORD elapsed = GetTickCount() - startTick;
  float value = to;
  if (elapsed < duration) {
    value = from + (to - from) * float(elapsed) / float(duration);
  } else {
    duration = 0;
  }
  const bool changed = value != current.load();
  current.store(value);
  return changed;
}

// Rebases the fade so Release resumes from the held point. Example: 0 to 1 over 400 ms held at 100
// ms becomes 0.25 to 1 over 300 ms.
void SndStrFade::Hold() {
  if (duration == 0 || held) return;
  const DWORD elapsed = GetTickCount() - startTick;
  if (elapsed >= duration) {
    Finish();
    return;
  }
  from = from + (to - from) * float(elapsed) / float(duration);
  duration -= elapsed;
  current.store(from);
  held = true;
}

// Jumps to the target and ends the fade.
void SndStrFade::Finish() {
  duration = 0;
  current.store(to);
  held = true;
}

void SndStrFade::Reset(float value) {
  duration = 0;
  from = to = value;
  current.store(value);
  held = true;
}

// ---------------------------------------------------------------------------
// Construction, open and close.
// ---------------------------------------------------------------------------
SndStrStream::SndStrStream() {
  InitializeCriticalSection(&m_outer);
  InitializeCriticalSection(&m_inner);
  m_envelope.Reset(1.0f);
  m_volume.Reset(1.0f);
  m_pitch.Reset(0.0f);
}

SndStrStream::~SndStrStream() {
  CloseInner();
  DeleteCriticalSection(&m_inner);
  DeleteCriticalSection(&m_outer);
}

// Compares the first 8 bytes of the block with kMagic. Open writes magic only on success and Close
// clears it, so a closed stream is not recognised.
SndStrStream* SndStrStream::FromBlock(void* block) {
  if (block == nullptr) return nullptr;
  uint64_t word = 0;
  std::memcpy(&word, block, sizeof word);
  return word == kMagic ? static_cast<SndStrStream*>(block) : nullptr;
}

HRESULT SndStrStream::Open(IDirectSound* device, const SndStrOpenParams* params) {
  Lock outer(m_outer);
  CloseInner();
  if (device == nullptr) return E_INVALIDARG;
  // CloseInner releases m_device, so the reference is taken before any path that calls CloseInner.
  device->AddRef();
  m_device = device;
  if (params != nullptr && params->size != sizeof(SndStrOpenParams)) {
    CloseInner();
    return E_INVALIDARG;
  }
  m_status = 0;
  m_bufferFlags = DSBCAPS_LOCSOFTWARE;
  m_commands = 0;
  m_eventMask = 3;
  m_notify = 0;
  m_callback = nullptr;
  m_user = nullptr;
  m_envelope.Reset(1.0f);
  m_volume.Reset(1.0f);
  m_pitch.Reset(0.0f);
  m_masterVolume = 1.0f;
  m_mute = FALSE;
  m_quitting = false;

  HRESULT hr = S_OK;
  m_commandEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  m_idleEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // Manual-reset, so it stays set whenever Open comes to wait on it.
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (m_commandEvent != nullptr && m_idleEvent != nullptr && ready != nullptr) {
    m_ready = ready;
    m_thread = CreateThread(nullptr, 0, &ControlMain, this, 0, &m_threadId);
  }
  if (m_thread == nullptr) {
    hr = E_FAIL;
  } else {
    // The thread's message queue exists before anything can post to it.
    const HANDLE waits[2] = {ready, m_thread};
    // Waiting on the thread handle as well means a thread that ended without setting ready cannot
    // block Open.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) hr = E_FAIL;
  }
  if (ready != nullptr) CloseHandle(ready);
  // ControlMain uses m_ready only before signalling it, so the handle can close now.
  m_ready = nullptr;
  if (SUCCEEDED(hr)) {
    Lock control(m_ring.ControlLock());
    // A missing params, or ringBytes 0, gives the ring's default size.
    hr = m_ring.Allocate(params != nullptr ? params->ringBytes : 0);
  }
  if (SUCCEEDED(hr)) hr = m_voice.Prepare(device, params != nullptr ? params->segmentCount : 0);
  if (SUCCEEDED(hr)) m_voice.SetEventRoutine(&OnVoiceEvent, this);
  if (FAILED(hr)) {
    CloseInner();
    return hr;
  }
  // Written last, so FromBlock finds only a fully opened stream.
  magic = kMagic;
  return S_OK;
}

void SndStrStream::Close() {
  Lock outer(m_outer);
  CloseInner();
  magic = 0;
}

// Queues a stop, then posts WM_QUIT, and the control loop stops playback and ends. The thread is
// joined before the voice, ring and events go, so it never uses them afterwards. Open also calls
// this first, which makes a reopen start clean.
void SndStrStream::CloseInner() {
  if (m_thread != nullptr) {
    {
      Lock inner(m_inner);
      QueueStopLocked(0);
    }
    // The post succeeds because Open waited until the thread's message queue existed.
    PostThreadMessageA(m_threadId, WM_QUIT, 0, 0);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
    m_threadId = 0;
  }
  m_voice.Close();
  {
    Lock control(m_ring.ControlLock());
    m_ring.Free();
    CloseSource();
  }
  if (m_commandEvent != nullptr) CloseHandle(m_commandEvent);
  if (m_idleEvent != nullptr) CloseHandle(m_idleEvent);
  m_commandEvent = m_idleEvent = nullptr;
  if (m_device != nullptr) m_device->Release();
  m_device = nullptr;
  m_status = 0;
  m_commands = 0;
}

// ---------------------------------------------------------------------------
// Queued calls.
// ---------------------------------------------------------------------------
DWORD SndStrStream::GetStatus(int* fill, int* progress) {
  Lock outer(m_outer);
  // The fill and progress are read without m_inner. Only the status word is read under it.
  if (fill != nullptr) *fill = static_cast<int>(m_ring.GetFill());
  if (progress != nullptr) {
    DWORD value = 0;
    m_voice.GetStatus(nullptr, &value, nullptr);
    *progress = static_cast<int>(value);
  }
  Lock inner(m_inner);
  return m_status;
}

// Example: previous 0x6, clear 0x2, set 0x1 gives 0x5. Returns the old flags. StartPlayback reads
// them at the next start.
DWORD SndStrStream::SetBufferFlags(DWORD clear, DWORD set) {
  Lock outer(m_outer);
  Lock inner(m_inner);
  const DWORD previous = m_bufferFlags;
  m_bufferFlags = set | (previous & ~clear);
  return previous;
}

HRESULT SndStrStream::SetCallback(SndStrCallback callback, LPVOID user) {
  Lock outer(m_outer);
  Lock inner(m_inner);
  m_callback = callback;
  m_user = user;
  return S_OK;
}

// Returns FALSE only when wait is FALSE and commands are pending. Resetting the event under
// m_inner means only a pass that ends after this check can wake the wait.
BOOL SndStrStream::WaitIdle(BOOL wait) {
  Lock outer(m_outer);
  EnterCriticalSection(&m_inner);
  while (m_commands != 0) {
    if (!wait) {
      LeaveCriticalSection(&m_inner);
      return FALSE;
    }
    ResetEvent(m_idleEvent);
    LeaveCriticalSection(&m_inner);
    // The control thread sets the event after each pass over the commands;
    // it ending early (it cannot while open) would leave the test below.
    const HANDLE waits[2] = {m_idleEvent, m_thread};
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    EnterCriticalSection(&m_inner);
    // Any other wake means the control thread ended, so the wait gives up and reports TRUE.
    if (woke != WAIT_OBJECT_0) break;
  }
  LeaveCriticalSection(&m_inner);
  return TRUE;
}

HRESULT SndStrStream::Play(const void* source, DWORD sourceOffset, DWORD start, DWORD flags, int loops, float volume,
                           DWORD fadeInMs, float pitch) {
  const DWORD kind = flags & kPlaySourceMask;
  // A source kind equal to the whole mask is not a valid kind.
  if (source == nullptr || kind == kPlaySourceMask) return E_INVALIDARG;
  if (kind == kPlaySourcePath && strnlen(static_cast<const char*>(source), kMaxPath) >= kMaxPath) return E_INVALIDARG;
  // -1 keeps the current volume; StartPlayback then skips its reset.
  if (!(volume == -1.0f || (volume >= 0.0f && volume <= 1.0f))) return E_INVALIDARG;
  if (!(pitch >= -1.0f && pitch <= 1.0f) || fadeInMs > kMaxFadeMs) return E_INVALIDARG;
  Lock outer(m_outer);
  Lock inner(m_inner);
  // The status is set here, before the thread acts, so GetStatus reports playing at once.
  m_status = kStatusPlaying | kStatusNotStarted | (loops != 0 ? kStatusLoopsFollow : 0);
  m_request.volume = volume;
  m_request.pitch = pitch;
  m_request.fadeInMs = fadeInMs;
  m_request.loops = loops;
  m_request.flags = flags;
  m_request.sourceOffset = sourceOffset;
  m_request.start = start;
  // A path is copied, so the caller's string need not outlive the call. For a handle or memory,
  // only the pointer is kept.
  if (kind == kPlaySourcePath) {
    std::strncpy(m_request.path, static_cast<const char*>(source), kMaxPath - 1);
    m_request.path[kMaxPath - 1] = '\0';
    m_request.source = nullptr;
  } else {
    m_request.source = source;
  }
  // A new play drops any pending stop, pause, resume, volume or pitch command. A later Play
  // overwrites m_request before the thread takes it.
  m_commands =
      (m_commands & ~(kCommandStop | kCommandPause | kCommandResume | kCommandVolume | kCommandPitch)) | kCommandPlay;
  SetEvent(m_commandEvent);
  return S_OK;
}

void SndStrStream::QueueStopLocked(DWORD fadeOutMs) {
  // A track that has not started yet stops with no fade.
  if (m_status & kStatusNotStarted) fadeOutMs = 0;
  m_stopFadeMs = fadeOutMs;
  m_commands &= ~kCommandPlay;
  // An immediate stop also drops a pending pause or resume.
  if (fadeOutMs == 0) m_commands &= ~(kCommandPause | kCommandResume);
  m_commands |= kCommandStop;
  // CloseInner can call this after a failed Open, when the event may be null.
  if (m_commandEvent != nullptr) SetEvent(m_commandEvent);
}

HRESULT SndStrStream::Stop(DWORD fadeOutMs) {
  if (fadeOutMs > kMaxFadeMs) return E_INVALIDARG;
  Lock outer(m_outer);
  Lock inner(m_inner);
  QueueStopLocked(fadeOutMs);
  return S_OK;
}

HRESULT SndStrStream::Pause(BOOL pause) {
  Lock outer(m_outer);
  Lock inner(m_inner);
  m_commands = (m_commands & ~(kCommandPause | kCommandResume)) | (pause ? kCommandPause : kCommandResume);
  SetEvent(m_commandEvent);
  return S_OK;
}

HRESULT SndStrStream::SetVolume(float volume, DWORD fadeMs) {
  if (!(volume >= 0.0f && volume <= 1.0f) || fadeMs > kMaxFadeMs) return E_INVALIDARG;
  Lock outer(m_outer);
  Lock inner(m_inner);
  m_volumeTarget = volume;
  m_volumeFadeMs = fadeMs;
  m_commands |= kCommandVolume;
  SetEvent(m_commandEvent);
  return S_OK;
}

HRESULT SndStrStream::GetVolume(float* volume) {
  if (volume == nullptr) return E_POINTER;
  *volume = m_volume.Value();
  return S_OK;
}

HRESULT SndStrStream::SetPitch(float octaves, DWORD fadeMs) {
  if (!(octaves >= -1.0f && octaves <= 1.0f) || fadeMs > kMaxFadeMs) return E_INVALIDARG;
  Lock outer(m_outer);
  Lock inner(m_inner);
  m_pitchTarget = octaves;
  m_pitchFadeMs = fadeMs;
  m_commands |= kCommandPitch;
  SetEvent(m_commandEvent);
  return S_OK;
}

HRESULT SndStrStream::GetPitch(float* octaves) {
  if (octaves == nullptr) return E_POINTER;
  *octaves = m_pitch.Value();
  return S_OK;
}

HRESULT SndStrStream::SetLoopCount(int loops) {
  Lock outer(m_outer);
  Lock inner(m_inner);
  // Ignored while not playing, but it still returns S_OK.
  if (m_status & kStatusPlaying) {
    m_voice.SetLoops(loops);
    m_status = loops != 0 ? (m_status | kStatusLoopsFollow) : (m_status & ~kStatusLoopsFollow);
  }
  return S_OK;
}

HRESULT SndStrStream::GetLoopCount(int* loops) {
  if (loops == nullptr) return E_POINTER;
  m_voice.GetStatus(loops, nullptr, nullptr);
  return S_OK;
}

HRESULT SndStrStream::GetInfo(SndStrStatus* status, SndStrFormat* format) {
  Lock outer(m_outer);
  if (status != nullptr && status->size >= sizeof(SndStrStatus)) {
    int loops = 0;
    DWORD progress = 0;
    uint64_t frames = 0;
    m_voice.GetStatus(&loops, &progress, &frames);
    status->fill = m_ring.GetFill();
    Lock inner(m_inner);
    status->status = m_status;
    status->volume = m_volume.Value();
    status->pitch = m_pitch.Value();
    status->loops = loops;
    status->progress = progress;
    // Truncated to the DWORD field.
    status->frames = static_cast<DWORD>(frames);
  }
  if (format != nullptr && format->size >= sizeof(SndStrFormat)) {
    // The control lock is needed because CloseSource closes or replaces the source under it.
    Lock control(m_ring.ControlLock());
    const SndStrSource* source = m_ring.Source();
    *format = SndStrFormat{};
    format->size = sizeof(SndStrFormat);
    if (source != nullptr) {
      format->rate = source->Format().nSamplesPerSec;
      format->channels = source->Format().nChannels;
      format->bitsPerSample = source->Format().wBitsPerSample;
      format->totalFrames = source->TotalFrames();
      format->loopStartFrame = source->LoopStartFrame();
    }
  }
  return S_OK;
}

DWORD SndStrStream::SetEventMask(DWORD clear, DWORD set) {
  Lock outer(m_outer);
  Lock inner(m_inner);
  const DWORD previous = m_eventMask;
  m_eventMask = set | (previous & ~clear);
  return previous;
}

HRESULT SndStrStream::SetMute(BOOL mute) {
  Lock outer(m_outer);
  Lock inner(m_inner);
  m_mute = mute ? TRUE : FALSE;
  // Applied at once on the calling thread, not queued.
  return m_voice.SetVolume(VoiceVolume(true));
}

HRESULT SndStrStream::GetMute(BOOL* mute) {
  if (mute == nullptr) return E_POINTER;
  Lock outer(m_outer);
  *mute = m_mute;
  return S_OK;
}

HRESULT SndStrStream::SetMasterVolume(float volume) {
  if (!(volume >= 0.0f && volume <= 1.0f)) return E_INVALIDARG;
  Lock outer(m_outer);
  Lock inner(m_inner);
  // Returns 1 and leaves the voice alone when the value is unchanged.
  if (volume == m_masterVolume) return 1;
  m_masterVolume = volume;
  m_voice.SetVolume(VoiceVolume(true));
  return S_OK;
}

HRESULT SndStrStream::GetMasterVolume(float* volume) {
  if (volume == nullptr) return E_POINTER;
  Lock outer(m_outer);
  *volume = m_masterVolume;
  return S_OK;
}

HRESULT SndStrStream::OpenSource(SndStrSource& into, const void* source, DWORD sourceOffset, DWORD flags) {
  switch (flags & kPlaySourceMask) {
    case kPlaySourcePath:
      return into.OpenPath(static_cast<const char*>(source), sourceOffset);
    case kPlaySourceHandle:
      // HANDLE is a void pointer, so only the const needs dropping.
      return into.OpenHandle(const_cast<HANDLE>(source), sourceOffset);
    case kPlaySourceMemory:
      return into.OpenMemory(source, sourceOffset);
    default:
      return E_INVALIDARG;
  }
}

HRESULT SndStrStream::Probe(SndStrFormat* format, const void* source, DWORD sourceOffset, DWORD flags) {
  if (format == nullptr || source == nullptr || (flags & kPlaySourceMask) == kPlaySourceMask) return E_INVALIDARG;
  if (format->size < sizeof(SndStrFormat)) return E_FAIL;
  if ((flags & kPlaySourceMask) == kPlaySourcePath && strnlen(static_cast<const char*>(source), kMaxPath) >= kMaxPath)
    return E_INVALIDARG;
  // A separate source that closes when it goes out of scope, apart from any stream that is
  // playing.
  SndStrSource probe;
  if (FAILED(OpenSource(probe, source, sourceOffset, flags))) return E_FAIL;
  format->size = sizeof(SndStrFormat);
  format->rate = probe.Format().nSamplesPerSec;
  format->channels = probe.Format().nChannels;
  format->bitsPerSample = probe.Format().wBitsPerSample;
  format->totalFrames = probe.TotalFrames();
  format->loopStartFrame = probe.LoopStartFrame();
  return S_OK;
}

// ---------------------------------------------------------------------------
// The control thread.
// ---------------------------------------------------------------------------
DWORD WINAPI SndStrStream::ControlMain(LPVOID self) {
  auto* stream = static_cast<SndStrStream*>(self);
  MSG msg;
  // Creates this thread's message queue before ready is set, so PostThreadMessageA to it cannot
  // fail for lack of a queue.
  PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  SetEvent(stream->m_ready);
  stream->ControlLoop();
  return 0;
}

void SndStrStream::OnVoiceEvent(int code, int state, void* user) {
  auto* stream = static_cast<SndStrStream*>(user);
  // Only posts the code. HandleVoiceEvent reads the voice's state again on the control thread,
  // under m_inner.
  PostThreadMessageA(stream->m_threadId, kVoiceEventMessage, static_cast<WPARAM>(code), static_cast<LPARAM>(state));
}

void SndStrStream::ControlLoop() {
  bool fading = false;
  bool quit = false;
  while (!quit) {
    const DWORD woke = MsgWaitForMultipleObjects(1, &m_commandEvent, FALSE, fading ? 100 : INFINITE, QS_ALLEVENTS);
    EnterCriticalSection(&m_inner);
    // Notify bits gather over one pass and are delivered at its end.
    m_notify = 0;
    if (woke == WAIT_OBJECT_0) {
      // DoPlay and StopNow release m_inner, so new commands can arrive during a pass. The loop
      // repeats until only the running bit is left.
      while (m_commands != 0 && m_commands != kCommandRunning) {
        m_commands |= kCommandRunning;
        ProcessCommands();
        m_commands &= ~kCommandRunning;
      }
      SetEvent(m_idleEvent);
    }
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == kVoiceEventMessage) {
        HandleVoiceEvent(static_cast<int>(msg.wParam));
      } else if (msg.message == WM_QUIT) {
        // On quit the stream stops at once, whatever fade may be pending.
        if (m_status & kStatusPlaying) m_notify |= kNotifyStopped;
        StopNow();
        m_status = 0;
        quit = true;
      }
    }
    fading = StepFades();
    // Copied under the lock and called after it is released, with only the bits the mask allows.
    const SndStrCallback callback = m_callback;
    const LPVOID user = m_user;
    const DWORD bits = m_eventMask & m_notify;
    LeaveCriticalSection(&m_inner);
    if (callback != nullptr && bits != 0) callback(user, bits);
  }
}

void SndStrStream::HandleVoiceEvent(int code) {
  int loops = 0;
  const int state = m_voice.GetStatus(&loops, nullptr, nullptr);
  // The loops-follow bit mirrors the voice's remaining loop count while playing.
  if (loops != 0 && (m_status & kStatusPlaying)) {
    m_status |= kStatusLoopsFollow;
  } else {
    m_status &= ~kStatusLoopsFollow;
  }
  if (state == SndStrVoice::Failed) m_status |= kStatusFailed;
  if ((state == SndStrVoice::Stopped || state == SndStrVoice::Failed) && (m_status & kStatusPlaying)) {
    m_notify |= kNotifyStopped;
    StopNow();
    // Unless a new play is pending, only the failed bit survives.
    if (!(m_commands & kCommandPlay)) m_status &= kStatusFailed;
  } else if (state == SndStrVoice::Playing && !(m_status & kStatusPlaying)) {
    m_notify |= kNotifyStarted;
  }
  if (code == SndStrVoice::PlayedLooped) m_notify |= kNotifyPlayedLooped;
  if (code == SndStrVoice::WrittenLooped) m_notify |= kNotifyWrittenLooped;
}

void SndStrStream::ProcessCommands() {
  // Order matters: a queued play runs before a queued stop, and volume and pitch run after pause
  // or resume.
  if (m_commands & kCommandPlay) {
    m_commands &= ~kCommandPlay;
    DoPlay();
  }
  if (m_commands & kCommandStop) {
    m_commands &= ~kCommandStop;
    const DWORD ms = m_stopFadeMs;
    if (ms == 0 && (m_status & kStatusPlaying)) m_notify |= kNotifyStopped;
    StopWithFade(ms);
    // A play queued while StopWithFade released m_inner keeps its status.
    if (ms == 0 && !(m_commands & kCommandPlay)) m_status = 0;
  }
  if (m_commands & kCommandPause) {
    m_commands &= ~kCommandPause;
    if ((m_status & 0x0D) == kStatusPlaying) {
      m_envelope.Hold();
      m_volume.Hold();
      m_pitch.Hold();
      // Status and notify change only when the voice call returns non-negative.
      if (m_voice.PauseOrResume() >= 0) {
        m_status |= kStatusPaused;
        m_notify |= kNotifyPaused;
      }
    }
  }
  if (m_commands & kCommandResume) {
    m_commands &= ~kCommandResume;
    if ((m_status & 0x0D) == (kStatusPlaying | kStatusPaused)) {
      // Releases the fades that Pause held, so they go on from the held point.
      for (SndStrFade* fade : {&m_envelope, &m_volume, &m_pitch})
        if (fade->held && fade->Running()) fade->Release();
      ApplyVolume();
      ApplyFrequency();
      if (m_voice.PauseOrResume() >= 0) {
        m_status &= ~kStatusPaused;
        m_notify |= kNotifyResumed;
      }
    }
  }
  if (m_commands & kCommandVolume) {
    m_commands &= ~kCommandVolume;
    // Armed from the current value, so a change made during a fade starts where the voice is.
    m_volume.Arm(m_volume.Value(), m_volumeTarget, m_volumeFadeMs);
    // A zero-ms change applies at once even while paused. A timed one stays held while paused or
    // not started, until a resume or start releases it.
    if (m_volumeFadeMs == 0) {
      ApplyVolume();
    } else if (!(m_status & (kStatusPaused | kStatusNotStarted))) {
      m_volume.Release();
      ApplyVolume();
    }
  }
  if (m_commands & kCommandPitch) {
    m_commands &= ~kCommandPitch;
    m_pitch.Arm(m_pitch.Value(), m_pitchTarget, m_pitchFadeMs);
    if (m_pitchFadeMs == 0) {
      ApplyFrequency();
    } else if (!(m_status & (kStatusPaused | kStatusNotStarted))) {
      m_pitch.Release();
      ApplyFrequency();
    }
  }
}

void SndStrStream::DoPlay() {
  // Copied because Play may overwrite m_request while m_inner is released below.
  const PlayRequest request = m_request;
  const int voiceState = m_voice.State();
  // The earlier track is reported stopped before the new one opens.
  if (voiceState == SndStrVoice::Playing || voiceState == SndStrVoice::Paused) m_notify |= kNotifyStopped;
  StopNow();

  LeaveCriticalSection(&m_inner);
  const void* source = (request.flags & kPlaySourceMask) == kPlaySourcePath ? request.path : request.source;
  HRESULT hr = OpenSource(*m_source, source, request.sourceOffset, request.flags);
  if (SUCCEEDED(hr)) {
    Lock control(m_ring.ControlLock());
    // 0xFFFFFFFF is at or above any uint32_t total, so the ring uses the container's loop start.
    hr = m_ring.Start(m_source, request.start, UnitOf(request.flags), 0xFFFFFFFF);
  }
  EnterCriticalSection(&m_inner);
  if (SUCCEEDED(hr))
    hr = StartPlayback(request.volume, request.pitch, request.fadeInMs, request.loops,
                       (request.flags & kPlayPaused) != 0);
  // If another Play arrived meanwhile, the not-started bit stays for it.
  const bool newPlay = (m_commands & kCommandPlay) != 0;
  if (!newPlay) m_status &= ~kStatusNotStarted;
  if (FAILED(hr)) {
    LeaveCriticalSection(&m_inner);
    m_voice.Stop();
    {
      Lock control(m_ring.ControlLock());
      m_ring.Stop();
      CloseSource();
    }
    EnterCriticalSection(&m_inner);
    if (!newPlay) m_status = 0;
    m_status |= kStatusFailed;
    // The caller hears of it as of a voice that fails while playing: its
    // callback learns at once that the track is not playing (a damaged
    // file is then named without waiting for its next call).
    m_notify |= kNotifyStopped;
  }
}

HRESULT SndStrStream::StartPlayback(float volume, float pitch, DWORD fadeInMs, int loops, bool paused) {
  if (fadeInMs > kMaxFadeMs) fadeInMs = kMaxFadeMs;
  if (fadeInMs != 0) m_status |= kStatusFading;
  // The envelope fades 0 to 1 over fadeInMs. With 0 it is 1 at once, since Arm sets current to the
  // target.
  m_envelope.Arm(0.0f, 1.0f, fadeInMs);
  // A running fade is finished before the new value replaces it.
  if (m_volume.Running()) m_volume.Finish();
  if (volume != -1.0f) m_volume.Reset(volume);
  if (m_pitch.Running()) m_pitch.Finish();
  m_pitch.Reset(pitch);

  // The starting volume leaves mute out. ApplyVolume, run after the start, brings mute in.
  const LONG start = VoiceVolume(false);
  const DWORD flags = m_bufferFlags;
  LeaveCriticalSection(&m_inner);
  const HRESULT hr = m_voice.Start(&m_ring, start, loops, paused, flags);
  EnterCriticalSection(&m_inner);
  if (FAILED(hr)) return hr;
  if (paused) {
    m_status |= kStatusPaused;
    m_notify |= kNotifyPaused;
  } else {
    // Starts the clocks of the fades armed above; with a paused start they stay held until a
    // resume.
    for (SndStrFade* fade : {&m_envelope, &m_volume, &m_pitch})
      if (fade->held && fade->Running()) fade->Release();
    ApplyVolume();
    ApplyFrequency();
  }
  m_notify |= kNotifyStarted;
  return S_OK;
}

// Fades the envelope from its current value to 0, and StepFades stops the stream once it reaches
// silence. While paused the fade stays held until resume.
void SndStrStream::StopWithFade(DWORD ms) {
  if (ms == 0) {
    StopNow();
    return;
  }
  if (!(m_status & kStatusPlaying)) return;
  m_envelope.Arm(m_envelope.Value(), 0.0f, ms > kMaxFadeMs ? kMaxFadeMs : ms);
  if (!(m_status & kStatusPaused)) {
    m_envelope.Release();
    ApplyVolume();
  }
  m_status |= kStatusFading;
}

void SndStrStream::CloseSource() {
  // A decoder the ring left running (stuck in a read) still holds the
  // source and closes it when it ends; the stream goes on with a new one.
  if (m_source.use_count() > 1)
    m_source = std::make_shared<SndStrSource>();
  else
    m_source->Close();
}

// Callers hold m_inner. It is released around the voice and ring calls, so the commands or request
// may change meanwhile, which is why callers check kCommandPlay after this returns.
void SndStrStream::StopNow() {
  LeaveCriticalSection(&m_inner);
  m_voice.Stop();
  {
    // The source closes under the control lock too: GetInfo reads it there.
    Lock control(m_ring.ControlLock());
    m_ring.Stop();
    CloseSource();
  }
  EnterCriticalSection(&m_inner);
  m_envelope.Finish();
  m_volume.Finish();
  m_pitch.Finish();
}

// The return value sets the loop's 100 ms timeout. A stream that is not playing finishes its fades
// and returns false.
bool SndStrStream::StepFades() {
  if (!(m_status & kStatusPlaying)) {
    for (SndStrFade* fade : {&m_envelope, &m_volume, &m_pitch})
      if (fade->Running()) fade->Finish();
    return false;
  }
  if (!(m_status & (kStatusPaused | kStatusNotStarted))) {
    const bool envelopeChanged = m_envelope.Step();
    const bool volumeChanged = m_volume.Step();
    const bool pitchChanged = m_pitch.Step();
    if ((m_status & kStatusFading) && !m_envelope.Running()) {
      // An envelope below 0.00001 counts as silent, matching the floor in VoiceVolume.
      if (m_envelope.Value() < 0.00001f) {
        // A fade-out reached silence: the stream stops.
        if (m_status & kStatusPlaying) m_notify |= kNotifyStopped;
        StopNow();
        // Unless a new play is pending, only the failed bit survives.
        if (!(m_commands & kCommandPlay)) m_status &= kStatusFailed;
      } else {
        m_status &= ~kStatusFading;
      }
      m_notify |= kNotifyFadeDone;
    }
    if (envelopeChanged || volumeChanged) ApplyVolume();
    if (pitchChanged) ApplyFrequency();
  }
  return m_envelope.Running() || m_volume.Running() || m_pitch.Running();
}

// In hundredths of a decibel. Example: envelope 1, master 0.5 and volume 1 give 2000·log10(0.5) ≈
// -602.06, truncated to -602. A product at or below 0.00001 gives DSBVOLUME_MIN.
LONG SndStrStream::VoiceVolume(bool withMute) const {
  if (withMute && m_mute) return DSBVOLUME_MIN;
  const double product = double(m_envelope.Value()) * m_masterVolume * m_volume.Value();
  if (product <= 0.00001) return DSBVOLUME_MIN;
  const double db = 2000.0 * std::log10(product);
  const LONG value = static_cast<LONG>(std::trunc(db));
  return value < DSBVOLUME_MIN ? DSBVOLUME_MIN : (value > DSBVOLUME_MAX ? DSBVOLUME_MAX : value);
}

// Pitch is in octaves. Example: 44100 Hz at +1 gives 88200, and at -0.5 gives 31183. It needs an
// open source, which ApplyFrequency checks.
DWORD SndStrStream::VoiceFrequency() const {
  const SndStrSource* source = m_source.get();
  const double rate = source->Format().nSamplesPerSec;
  return static_cast<DWORD>(rate * std::pow(2.0, double(m_pitch.Value())));
}

void SndStrStream::ApplyVolume() {
  m_voice.SetVolume(VoiceVolume(true));
}

void SndStrStream::ApplyFrequency() {
  // With the source closed there is no rate to scale, so the voice is left as it is.
  if (m_source->GetKind() != SndStrSource::Closed) m_voice.SetFrequency(VoiceFrequency());
}

}  // namespace sndstr
