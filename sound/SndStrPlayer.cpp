/*
 * Loads a streaming-music library at run time and drives it. CSndStrPlayer resolves the library's
 * entries by ordinal in Load, opens one stream block in Create, and forwards each call to an
 * entry; it returns CO_E_NOTINITIALIZED when there is no module or no stream. CSndStrPlayerEx owns
 * a current and an other stream for cross-fades. Its Play, Stop, Pause, volume, pitch and loop
 * calls record requests under a critical section and signal an auto-reset event. A worker thread
 * started by Start then takes the lock and runs Process, which follows the streams' status and
 * applies the requests. Start must come first; until it has, the other calls return 1.
 */
#include "sound/SndStrPlayer.h"

#include "core/DataFileReport.h"
#include "core/WinFile.h"
#include "sndstr/SndStrContainer.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// What the line on standard error says of a track file the library could
// not play: a container cut short is told by the payload its header
// declares against the bytes the file holds after the header.
std::string DescribeMusicFailure(const char* path, DWORD sourceOffset) {
  const std::string goesOn = "; the program goes on without it";
  CWinFile file;
  BYTE header[sndstr::kContainerHeaderBytes];
  if (file.Open(path)) {
    const DWORD length = file.GetLength();
    // The length >= sourceOffset test comes first so that length - sourceOffset cannot wrap below
    // zero. A file too short to hold a whole header, or one without the magic, gets the plain
    // message.
    if (length >= sourceOffset && length - sourceOffset >= sizeof(header) && file.Seek(sourceOffset) &&
        ReadExactly(file, header, sizeof(header)) && std::memcmp(header, sndstr::kContainerMagic, 4) == 0) {
      const BYTE* p = header + sndstr::kContainerPayloadSizeOffset;
      // The declared payload size is read as a little-endian 32-bit value, so the bytes 00 10 00
      // 00 give 4096.
      const DWORD declared = DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
      // For example, a 1100-byte file with sourceOffset 100 holds 1000 bytes minus the header
      // after that header; it is reported as cut short only when this is below the declared size.
      const DWORD held = length - sourceOffset - DWORD(sizeof(header));
      if (held < declared)
        return "the music could not be played from this file: its header declares " + std::to_string(declared) +
               " bytes of music, the file holds " + std::to_string(held) + goesOn;
    }
  }
  return "the music could not be played from this file" + goesOn;
}

// The entries by ordinal.
enum : int {
  // The values are the library's export ordinals, and the entry for ordinal n sits at index n - 1
  // of the entry table, so kGetVersion is entries[0].
  kGetVersion = 1,
  kGetStreamSize = 2,
  kOpen = 3,
  kClose = 4,
  kGetStatus = 5,
  kSetBufferFlags = 6,
  kSetCallback = 7,
  kWaitIdle = 8,
  kPlay = 9,
  kStop = 10,
  kPause = 11,
  kSetVolume = 12,
  kGetVolume = 13,
  kSetPitch = 14,
  kGetPitch = 15,
  kSetLoopCount = 16,
  kGetLoopCount = 17,
  kGetInfo = 18,
  kProbe = 19,
  kSetEventMask = 20,
  kSetMute = 21,
  kGetMute = 22,
  kSetMasterVolume = 23,
  kGetMasterVolume = 24,
};

// Holds the player lock for one scope.
class CLockScope {
 public:
  explicit CLockScope(CRITICAL_SECTION& lock) : m_lock(lock) { EnterCriticalSection(&m_lock); }
  ~CLockScope() { LeaveCriticalSection(&m_lock); }
  CLockScope(const CLockScope&) = delete;
  CLockScope& operator=(const CLockScope&) = delete;

 private:
  CRITICAL_SECTION& m_lock;
};

}  // namespace

// ---- CSndStrPlayer ---------------------------------------------------------------------------

CSndStrPlayer::~CSndStrPlayer() {
  // Destroy runs first because closing the stream calls into the library, which must still be
  // loaded.
  Destroy();
  Unload();
}

// A second Load while a module is held does nothing: it returns TRUE and clears the last error.
BOOL CSndStrPlayer::Load(LPCSTR libraryName) {
  if (m_module) {
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  HMODULE module = LoadLibraryA(libraryName);
  if (!module) return FALSE;
  FARPROC entries[kEntries] = {};
  entries[0] = GetProcAddress(module, MAKEINTRESOURCEA(kGetVersion));
  int count = 0;
  // A library whose version is at most kShortVersion only has to export the first kShortEntries
  // ordinals; the later optional entries stay null.
  if (entries[0])
    count = reinterpret_cast<sndstr::GetVersionFn>(entries[0])() <= kShortVersion ? kShortEntries : kEntries;
  // The "ordinal == 1" term makes the loop run at least once, so a missing version entry (count 0)
  // still reaches the failure path below.
  for (int ordinal = 1; ordinal <= count || ordinal == 1; ++ordinal) {
    FARPROC entry = ordinal == 1 ? entries[0] : GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
    if (!entry) {
      // The error from GetProcAddress is saved before FreeLibrary, so the caller sees why the
      // lookup failed rather than FreeLibrary's result.
      const DWORD error = GetLastError();
      FreeLibrary(module);
      SetLastError(error);
      return FALSE;
    }
    entries[ordinal - 1] = entry;
  }
  // Entries are stored only once every required ordinal has resolved, so a failed Load leaves the
  // object unloaded.
  std::memcpy(m_entries, entries, sizeof(m_entries));
  m_module = module;
  return TRUE;
}

BOOL CSndStrPlayer::Unload() {
  if (!m_module) {
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  const BOOL freed = FreeLibrary(m_module);
  m_module = nullptr;
  // With the entries cleared, the HasEntry guards in the wrappers fail after Unload.
  for (FARPROC& entry : m_entries) entry = nullptr;
  return freed;
}

DWORD CSndStrPlayer::GetVersion() const {
  return HasEntry(kGetVersion) ? Entry<sndstr::GetVersionFn>(kGetVersion)() : 0;
}

HRESULT CSndStrPlayer::Create(IDirectSound8* device, const SndStrOpenParams* params) {
  if (!m_module) return CO_E_NOTINITIALIZED;
  if (!device) return E_INVALIDARG;
  // An existing stream is kept, and 1 is returned, which is a success code.
  if (m_stream) return 1;
  // A size of zero yields no block and is reported as E_OUTOFMEMORY.
  const DWORD size = Entry<sndstr::GetStreamSizeFn>(kGetStreamSize)();
  // Zeroed: the library tells an open stream by a word in the block.
  void* block = size != 0 ? std::calloc(1, size) : nullptr;
  if (!block) return E_OUTOFMEMORY;
  const HRESULT hr = Entry<sndstr::OpenFn>(kOpen)(block, device, params);
  // On failure the block is freed and m_stream stays null, so the player is still unopened.
  if (FAILED(hr)) {
    std::free(block);
    return hr;
  }
  m_stream = block;
  return hr;
}

HRESULT CSndStrPlayer::Destroy() {
  if (!m_stream) return S_OK;
  // The block is freed and m_stream cleared even if the close entry is missing or fails, so a
  // second Destroy returns S_OK.
  const HRESULT hr = HasEntry(kClose) ? Entry<sndstr::CloseFn>(kClose)(m_stream) : E_FAIL;
  std::free(m_stream);
  m_stream = nullptr;
  return hr;
}

HRESULT CSndStrPlayer::Probe(SndStrFormat* format, const void* source, DWORD sourceOffset, DWORD flags) {
  if (!m_module) return CO_E_NOTINITIALIZED;
  // Probe needs only the loaded module, not an open stream.
  return Entry<sndstr::ProbeFn>(kProbe)(format, source, sourceOffset, flags);
}

DWORD CSndStrPlayer::GetStatus(int* fill, int* progress) {
  // With no stream the status is 0, with no playing bit set, so callers such as Process treat the
  // stream as idle.
  if (!m_stream) {
    if (fill) *fill = 0;
    if (progress) *progress = 0;
    return 0;
  }
  return Entry<sndstr::GetStatusFn>(kGetStatus)(m_stream, fill, progress);
}

HRESULT CSndStrPlayer::GetInfo(SndStrStatus* status, SndStrFormat* format) {
  if (!m_stream) return CO_E_NOTINITIALIZED;
  return Entry<sndstr::GetInfoFn>(kGetInfo)(m_stream, status, format);
}

void CSndStrPlayer::SetOptions(DWORD clear, DWORD set) {
  if (m_stream) Entry<sndstr::SetBufferFlagsFn>(kSetBufferFlags)(m_stream, clear, set);
}

HRESULT CSndStrPlayer::SetCallback(SndStrCallback callback, LPVOID user) {
  if (!m_stream) return CO_E_NOTINITIALIZED;
  return Entry<sndstr::SetCallbackFn>(kSetCallback)(m_stream, callback, user);
}

DWORD CSndStrPlayer::SetEventMask(DWORD clear, DWORD set) {
  // An old library has no event mask: nothing to do.
  if (!m_stream || !HasEntry(kSetEventMask)) return 0;
  return Entry<sndstr::SetEventMaskFn>(kSetEventMask)(m_stream, clear, set);
}

HRESULT CSndStrPlayer::SetMute(BOOL mute) {
  if (!m_stream) return CO_E_NOTINITIALIZED;
  if (!HasEntry(kSetMute)) return E_NOINTERFACE;
  return Entry<sndstr::SetMuteFn>(kSetMute)(m_stream, mute);
}

HRESULT CSndStrPlayer::GetMute(BOOL* mute) {
  if (!m_stream) return CO_E_NOTINITIALIZED;
  if (!HasEntry(kGetMute)) return E_NOINTERFACE;
  return Entry<sndstr::GetMuteFn>(kGetMute)(m_stream, mute);
}

HRESULT CSndStrPlayer::SetMasterVolume(float volume) {
  if (!m_stream) return CO_E_NOTINITIALIZED;
  if (!HasEntry(kSetMasterVolume)) return E_NOINTERFACE;
  return Entry<sndstr::SetMasterVolumeFn>(kSetMasterVolume)(m_stream, volume);
}

HRESULT CSndStrPlayer::GetMasterVolume(float* volume) {
  if (!m_stream) return CO_E_NOTINITIALIZED;
  if (!HasEntry(kGetMasterVolume)) return E_NOINTERFACE;
  return Entry<sndstr::GetMasterVolumeFn>(kGetMasterVolume)(m_stream, volume);
}

// With no stream there is nothing to wait for, so the result is TRUE.
BOOL CSndStrPlayer::WaitIdle(BOOL wait) {
  if (!m_stream) return TRUE;
  return Entry<sndstr::WaitIdleFn>(kWaitIdle)(m_stream, wait);
}

HRESULT CSndStrPlayer::Play(const void* source, DWORD sourceOffset, DWORD start, DWORD flags, int loops, float volume,
                            DWORD fadeInMs, float pitch) {
  if (!m_stream) return CO_E_NOTINITIALIZED;
  return Entry<sndstr::PlayFn>(kPlay)(m_stream, source, sourceOffset, start, flags, loops, volume, fadeInMs, pitch);
}

HRESULT CSndStrPlayer::Stop(DWORD fadeOutMs) {
  if (!m_stream) return CO_E_NOTINITIALIZED;
  return Entry<sndstr::StopFn>(kStop)(m_stream, fadeOutMs);
}

HRESULT CSndStrPlayer::Pause(BOOL pause) {
  if (!m_stream) return CO_E_NOTINITIALIZED;
  return Entry<sndstr::PauseFn>(kPause)(m_stream, pause);
}

HRESULT CSndStrPlayer::SetVolume(float volume, DWORD fadeMs) {
  if (!m_stream) return CO_E_NOTINITIALIZED;
  return Entry<sndstr::SetVolumeFn>(kSetVolume)(m_stream, volume, fadeMs);
}

HRESULT CSndStrPlayer::GetVolume(float* volume) {
  if (!m_stream) return CO_E_NOTINITIALIZED;
  return Entry<sndstr::GetVolumeFn>(kGetVolume)(m_stream, volume);
}

HRESULT CSndStrPlayer::SetPitch(float octaves, DWORD fadeMs) {
  if (!m_stream) return CO_E_NOTINITIALIZED;
  return Entry<sndstr::SetPitchFn>(kSetPitch)(m_stream, octaves, fadeMs);
}

HRESULT CSndStrPlayer::GetPitch(float* octaves) {
  if (!m_stream) return CO_E_NOTINITIALIZED;
  return Entry<sndstr::GetPitchFn>(kGetPitch)(m_stream, octaves);
}

HRESULT CSndStrPlayer::SetLoopCount(int loops) {
  if (!m_stream) return CO_E_NOTINITIALIZED;
  return Entry<sndstr::SetLoopCountFn>(kSetLoopCount)(m_stream, loops);
}

HRESULT CSndStrPlayer::GetLoopCount(int* loops) {
  if (!m_stream) return CO_E_NOTINITIALIZED;
  return Entry<sndstr::GetLoopCountFn>(kGetLoopCount)(m_stream, loops);
}

// ---- CSndStrPlayerEx -------------------------------------------------------------------------

CSndStrPlayerEx::CSndStrPlayerEx() {
  InitializeCriticalSection(&m_lock);
}

CSndStrPlayerEx::~CSndStrPlayerEx() {
  Close();
  DeleteCriticalSection(&m_lock);
}

HRESULT CSndStrPlayerEx::Start(IDirectSound8* device, const SndStrOpenParams* params, DWORD bufferFlags) {
  // Start holds the lock until it returns, so the new worker cannot run Process before the state
  // fields below are reset.
  CLockScope lock(m_lock);
  if (m_started) return 1;
  m_started = TRUE;
  m_requests = 0;
  // The event is auto-reset, so several Wake calls made before the worker waits fold into one
  // pass.
  m_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HRESULT hr = m_event ? S_OK : E_FAIL;
  for (CSndStrPlayer& stream : m_streams) {
    if (FAILED(hr)) break;
    if (!stream.Load(m_libraryName)) {
      hr = E_FAIL;
      break;
    }
    hr = stream.Create(device, params);
    if (FAILED(hr)) break;
    stream.SetOptions(0, bufferFlags);
    // The callback receives this object, so events from either stream wake this player's worker.
    hr = stream.SetCallback(&CSndStrPlayerEx::OnStreamEvent, this);
    if (FAILED(hr)) break;
    // Started and stopped are in the mask already; the end of a fade too.
    stream.SetEventMask(0, sndstr::kNotifyFadeDone);
  }
  if (SUCCEEDED(hr)) {
    // m_quit is cleared before the thread exists, so a quit flag left from an earlier Shutdown
    // cannot end the new worker at once.
    InterlockedExchange(&m_quit, 0);
    m_thread = CreateThread(nullptr, 0, &CSndStrPlayerEx::WorkerMain, this, 0, &m_threadId);
    if (!m_thread) hr = E_FAIL;
  }
  m_state = kIdle;
  m_current = 0;
  m_crossFadeMs = 0;
  // m_started is already TRUE, so Shutdown undoes a partial start: it joins any thread, destroys
  // and unloads the streams, and closes the event.
  if (FAILED(hr)) Shutdown();
  return hr;
}

HRESULT CSndStrPlayerEx::Close() {
  CLockScope lock(m_lock);
  return Shutdown();
}

// Called with the player lock held; the lock is let go while the worker
// ends, since the worker takes it for each pass.
HRESULT CSndStrPlayerEx::Shutdown() {
  if (!m_started) return S_OK;
  if (m_thread) {
    // The flag is set before the event, so when the worker wakes its exchange sees 1. A worker
    // inside Process finishes that pass, finds the event set and then exits.
    InterlockedExchange(&m_quit, 1);
    SetEvent(m_event);
    LeaveCriticalSection(&m_lock);
    WaitForSingleObject(m_thread, INFINITE);
    EnterCriticalSection(&m_lock);
    CloseHandle(m_thread);
    m_thread = nullptr;
    m_threadId = 0;
  }
  HRESULT hr = S_OK;
  for (CSndStrPlayer& stream : m_streams) {
    if (FAILED(stream.Destroy())) hr = E_FAIL;
    stream.Unload();
  }
  if (m_event) CloseHandle(m_event);
  m_event = nullptr;
  // Requests recorded by other callers while the lock was released are dropped here.
  m_requests = 0;
  m_state = kIdle;
  m_current = 0;
  m_started = FALSE;
  return hr;
}

void CSndStrPlayerEx::Wake() {
  // Before Start and after Shutdown there is no event, and Wake does nothing.
  if (m_event) SetEvent(m_event);
}

void CALLBACK CSndStrPlayerEx::OnStreamEvent(LPVOID user, DWORD) {
  // The library's control thread: only the worker is woken.
  static_cast<CSndStrPlayerEx*>(user)->Wake();
}

DWORD WINAPI CSndStrPlayerEx::WorkerMain(LPVOID param) {
  auto* self = static_cast<CSndStrPlayerEx*>(param);
  for (;;) {
    WaitForSingleObject(self->m_event, INFINITE);
    // The exchange also resets m_quit to 0 as it reads it.
    if (InterlockedExchange(&self->m_quit, 0)) break;
    CLockScope lock(self->m_lock);
    self->Process();
  }
  return 0;
}

HRESULT CSndStrPlayerEx::Play(const void* source, DWORD sourceOffset, DWORD start, DWORD flags, int loops, float volume,
                              DWORD fadeInMs, float pitch) {
  CLockScope lock(m_lock);
  if (!m_started) return 1;
  const DWORD kind = flags & sndstr::kPlaySourceMask;
  if (kind == sndstr::kPlaySourcePath) {
    const char* path = static_cast<const char*>(source);
    // The path, with its terminator, must fit in kMaxPath characters; a path that does not is
    // rejected before any state changes.
    if (!path || strnlen(path, sndstr::kMaxPath) >= sndstr::kMaxPath) return E_INVALIDARG;
    // A different path re-arms the one-time failure report, while replaying the same path keeps it
    // silent.
    if (std::strcmp(path, m_path) != 0) m_failureReported = FALSE;
    // The path is copied because the worker uses it on a later pass, after Play has returned.
    std::memcpy(m_path, path, strnlen(path, sndstr::kMaxPath) + 1);
    source = m_path;
  } else if (kind != sndstr::kPlaySourceHandle && kind != sndstr::kPlaySourceMemory) {
    return E_INVALIDARG;
  }
  // When the caller passes -1 and an instant SetVolume is still pending, that pending level
  // becomes the play's volume.
  if ((m_requests & kRequestVolume) && m_volumeFadeMs == 0 && volume == -1.0f) volume = m_volumeTarget;
  m_play.volume = volume;
  m_play.pitch = pitch;
  m_play.fadeInMs = fadeInMs;
  m_play.loops = loops;
  m_play.flags = flags;
  m_play.sourceOffset = sourceOffset;
  m_play.start = start;
  m_play.source = source;
  // The new play carries its own settings, so earlier pending pause, resume, volume, pitch and
  // loop requests are dropped.
  m_requests &= ~(kRequestPause | kRequestResume | kRequestVolume | kRequestPitch | kRequestLoops);
  m_requests |= kRequestPlay;
  Wake();
  return S_OK;
}

HRESULT CSndStrPlayerEx::Stop(DWORD fadeOutMs) {
  CLockScope lock(m_lock);
  if (!m_started) return 1;
  m_stopFadeMs = fadeOutMs;
  // A stop with no fade drops pending pause and resume; with a fade they are kept and are still
  // applied on the worker's pass.
  if (fadeOutMs == 0) m_requests &= ~(kRequestPause | kRequestResume);
  m_requests &= ~kRequestPlay;
  m_requests |= kRequestStop;
  Wake();
  return S_OK;
}

HRESULT CSndStrPlayerEx::Pause(BOOL pause) {
  CLockScope lock(m_lock);
  if (!m_started) return 1;
  m_requests &= ~(kRequestPause | kRequestResume);
  // When a play is pending and no fade-out is in progress, the pause goes into that play's flags
  // so the track starts paused; otherwise it becomes a request for both streams.
  if (m_state == kFadingOut || !(m_requests & kRequestPlay)) {
    m_requests |= pause ? kRequestPause : kRequestResume;
    Wake();
  } else if (pause) {
    m_play.flags |= sndstr::kPlayPaused;
  } else {
    m_play.flags &= ~sndstr::kPlayPaused;
  }
  return S_OK;
}

HRESULT CSndStrPlayerEx::SetVolume(float volume, DWORD fadeMs) {
  CLockScope lock(m_lock);
  if (!m_started) return 1;
  // An instant change with a play pending is folded into that play; anything else is sent by the
  // worker to both streams.
  if (fadeMs == 0 && (m_requests & kRequestPlay)) {
    m_play.volume = volume;
    m_requests &= ~kRequestVolume;
  } else {
    m_volumeTarget = volume;
    m_volumeFadeMs = fadeMs;
    m_requests |= kRequestVolume;
    Wake();
  }
  return S_OK;
}

HRESULT CSndStrPlayerEx::SetPitch(float octaves, DWORD fadeMs) {
  CLockScope lock(m_lock);
  if (!m_started) return 1;
  if (fadeMs == 0 && (m_requests & kRequestPlay)) {
    m_play.pitch = octaves;
    m_requests &= ~kRequestPitch;
  } else {
    m_pitchTarget = octaves;
    m_pitchFadeMs = fadeMs;
    m_requests |= kRequestPitch;
    Wake();
  }
  return S_OK;
}

HRESULT CSndStrPlayerEx::SetLoopCount(int loops) {
  CLockScope lock(m_lock);
  if (!m_started) return 1;
  // The worker applies a loop request to the current stream only.
  if (m_requests & kRequestPlay) {
    m_play.loops = loops;
  } else {
    m_loopRequest = loops;
    m_requests |= kRequestLoops;
    Wake();
  }
  return S_OK;
}

HRESULT CSndStrPlayerEx::SetMute(BOOL mute) {
  CLockScope lock(m_lock);
  if (!m_started) return 1;
  // Both streams are always called, and the result is E_FAIL if either fails, including
  // E_NOINTERFACE from a library without the entry.
  const HRESULT a = m_streams[0].SetMute(mute);
  const HRESULT b = m_streams[1].SetMute(mute);
  return FAILED(a) || FAILED(b) ? E_FAIL : S_OK;
}

HRESULT CSndStrPlayerEx::SetMasterVolume(float volume) {
  CLockScope lock(m_lock);
  if (!m_started) return 1;
  const HRESULT a = m_streams[0].SetMasterVolume(volume);
  const HRESULT b = m_streams[1].SetMasterVolume(volume);
  return FAILED(a) || FAILED(b) ? E_FAIL : S_OK;
}

BOOL CSndStrPlayerEx::IsPlaying() {
  CLockScope lock(m_lock);
  if (!m_started) return FALSE;
  // Either stream counts, so the outgoing track of a cross-fade still reads as playing.
  return ((m_streams[0].GetStatus(nullptr, nullptr) | m_streams[1].GetStatus(nullptr, nullptr)) &
          sndstr::kStatusPlaying) != 0;
}

BOOL CSndStrPlayerEx::IsPaused() {
  CLockScope lock(m_lock);
  if (!m_started) return FALSE;
  // Only the current stream is asked, so during a cross-fade this reflects the incoming track.
  return (m_streams[m_current].GetStatus(nullptr, nullptr) & sndstr::kStatusPaused) != 0;
}

int CSndStrPlayerEx::GetState() {
  CLockScope lock(m_lock);
  return m_state;
}

int CSndStrPlayerEx::GetCurrentStream() {
  CLockScope lock(m_lock);
  return m_current;
}

void CSndStrPlayerEx::StartTrack(CSndStrPlayer& stream, DWORD extraFlags) {
  // extraFlags is ORed onto the stored flags; Process uses it to start the cross-fade track
  // paused.
  stream.Play(m_play.source, m_play.sourceOffset, m_play.start, m_play.flags | extraFlags, m_play.loops, m_play.volume,
              m_play.fadeInMs, m_play.pitch);
}

// One pass of the worker, under the player lock. Failures of stream calls
// are not reported: the state follows the streams' status on the next pass.
void CSndStrPlayerEx::Process() {
  {
    CSndStrPlayer& s = m_streams[m_current];
    CSndStrPlayer& o = m_streams[m_current ^ 1];
    const DWORD status = s.GetStatus(nullptr, nullptr);
    // A track file the library could not play (missing or damaged) is
    // named once; the program goes on without its music.
    if (!m_failureReported && (m_play.flags & sndstr::kPlaySourceMask) == sndstr::kPlaySourcePath &&
        ((status | o.GetStatus(nullptr, nullptr)) & sndstr::kStatusFailed)) {
      m_failureReported = TRUE;
      ReportDataFileFailure(m_path, DescribeMusicFailure(m_path, m_play.sourceOffset));
    }
    switch (m_state) {
      case kPlaying:
        // For example, a track that has finished its loops loses the playing bit, and the state
        // returns to idle.
        if (!(status & sndstr::kStatusPlaying)) m_state = kIdle;
        break;
      case kFadingOut:
        // When the fade ends, the state becomes kPlaying if the current stream still plays and
        // kIdle otherwise.
        if (!(status & sndstr::kStatusFading)) m_state = (status & sndstr::kStatusPlaying) ? kPlaying : kIdle;
        break;
      case kCrossFadeArmed:
        // The new track has really started (paused, at its first sample):
        // the old one fades out while the new one fades in.
        if (!(o.GetStatus(nullptr, nullptr) & sndstr::kStatusNotStarted)) {
          // The old track is unpaused before its stop so that its fade can run. m_current is
          // flipped so that the new track becomes s on later passes. With a 2000 ms fade-in, the
          // old track fades out over the same 2000 ms.
          s.Pause(FALSE);
          s.Stop(m_crossFadeMs);
          m_current ^= 1;
          o.Pause(FALSE);
          m_state = kFadingOut;
        }
        break;
      default:
        break;
    }
  }
  // While armed, requests stay pending; a later stream event wakes a pass that applies them.
  if (m_state == kCrossFadeArmed) return;

  CSndStrPlayer& s = m_streams[m_current];
  CSndStrPlayer& o = m_streams[m_current ^ 1];
  if (m_requests & kRequestStop) {
    if (m_state == kPlaying) {
      s.Stop(m_stopFadeMs);
      m_state = kFadingOut;
    } else if (m_state == kFadingOut) {
      // A stop no longer than the cross-fade also cuts the outgoing track, which is still playing;
      // the current track is stopped again with the new fade.
      if ((o.GetStatus(nullptr, nullptr) & sndstr::kStatusPlaying) && m_stopFadeMs <= m_crossFadeMs)
        o.Stop(m_stopFadeMs);
      s.Stop(m_stopFadeMs);
    }
    m_requests &= ~kRequestStop;
  }
  if (m_requests & kRequestPlay) {
    if (m_state == kFadingOut) {
      // Waits for the end of the fade-out (a later wake runs it).
      s.Pause(FALSE);
      o.Pause(FALSE);
      m_requests &= ~kRequestResume;
    } else {
      // A fade-in over a track that is still playing arms a cross-fade on the other stream, which
      // starts paused. Otherwise the track starts on the current stream at once.
      if (m_play.fadeInMs != 0 && (s.GetStatus(nullptr, nullptr) & sndstr::kStatusPlaying)) {
        StartTrack(o, sndstr::kPlayPaused);
        m_crossFadeMs = m_play.fadeInMs;
        m_state = kCrossFadeArmed;
      } else {
        StartTrack(s, 0);
        m_state = kPlaying;
      }
      m_requests &= ~kRequestPlay;
    }
  }
  if (m_requests & kRequestPause) {
    s.Pause(TRUE);
    o.Pause(TRUE);
    m_requests &= ~kRequestPause;
  }
  if (m_requests & kRequestResume) {
    s.Pause(FALSE);
    o.Pause(FALSE);
    m_requests &= ~kRequestResume;
  }
  if (m_requests & kRequestVolume) {
    s.SetVolume(m_volumeTarget, m_volumeFadeMs);
    // Volume and pitch go to both streams so that the two sides of a cross-fade match.
    o.SetVolume(m_volumeTarget, m_volumeFadeMs);
    m_requests &= ~kRequestVolume;
  }
  if (m_requests & kRequestPitch) {
    s.SetPitch(m_pitchTarget, m_pitchFadeMs);
    o.SetPitch(m_pitchTarget, m_pitchFadeMs);
    m_requests &= ~kRequestPitch;
  }
  if (m_requests & kRequestLoops) {
    s.SetLoopCount(m_loopRequest);
    m_requests &= ~kRequestLoops;
  }
}
