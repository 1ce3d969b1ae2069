// The fake streaming library (see FakeSndStr.h).
#include "sound/tests/fake/FakeSndStr.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/win32/ModuleExports.h"

namespace {

constexpr DWORD kMagic = 0x46414B45;  // "FAKE"

// One state shared by every entry point and by the test, which reaches it through
// FakeSndStrGetControl; it is built on first use and lives until the program exits.
FakeSndStrControl& Control() {
  static FakeSndStrControl control;
  return control;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 512-byte buffer, so a longer line is cut to 511 characters.
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// The stream index a block holds (-1 when it holds none), under the lock.
int IndexOf(void* block) {
  // Reads the two words Open wrote. A different first word, an index past the end and a closed
  // stream all give -1, so each entry below treats them alike.
  if (!block) return -1;
  DWORD words[2];
  std::memcpy(words, block, sizeof words);
  if (words[0] != kMagic) return -1;
  const int i = static_cast<int>(words[1]);
  auto& streams = Control().streams;
  return i >= 0 && i < static_cast<int>(streams.size()) && streams[i].open ? i : -1;
}

// The caller must hold the mutex; the notify wakes any WaitUntil, WaitForLog or WaitForCount in
// the test so it rechecks the log.
void Log(const std::string& line) {
  Control().log.push_back(line);
  Control().changed.notify_all();
}

DWORD WINAPI GetVersion() {
  // Read under the lock because the test may change the version through Reset.
  std::lock_guard lock(Control().mutex);
  return Control().version;
}

DWORD WINAPI GetStreamSize() {
  return 64;
}

HRESULT WINAPI Open(void* block, IDirectSound*, const SndStrOpenParams* params) {
  std::lock_guard lock(Control().mutex);
  if (!block) return E_INVALIDARG;
  DWORD first = 0;
  std::memcpy(&first, block, sizeof first);
  // The real library tells an open stream by a word in the block: a block
  // that is not zeroed is refused here.
  if (first != 0) {
    Log("open refused: block not zeroed");
    return E_UNEXPECTED;
  }
  auto& streams = Control().streams;
  // The stream's index is the vector's size before the push, so the first Open is #0 and the next
  // is #1. Streams are never removed, so an index stays valid after Close.
  const DWORD words[2] = {kMagic, static_cast<DWORD>(streams.size())};
  std::memcpy(block, words, sizeof words);
  FakeSndStrStream stream;
  stream.block = block;
  stream.open = true;
  streams.push_back(stream);
  // A null params logs size=0.
  Log(Format("open #%u size=%u", words[1], params ? params->size : 0u));
  return S_OK;
}

HRESULT WINAPI Close(void* block) {
  std::lock_guard lock(Control().mutex);
  const int i = IndexOf(block);
  if (i < 0) return CO_E_NOTINITIALIZED;
  // Only the flag is cleared and the block keeps its two words. Open on that block is then refused
  // until it is zeroed, and every other call on it fails as not initialized.
  Control().streams[i].open = false;
  Log(Format("close #%d", i));
  return S_OK;
}

DWORD WINAPI GetStatus(void* block, int* fill, int* progress) {
  std::lock_guard lock(Control().mutex);
  // The outputs are zeroed even for an unknown block, which returns status 0.
  if (fill) *fill = 0;
  if (progress) *progress = 0;
  const int i = IndexOf(block);
  return i < 0 ? 0 : Control().streams[i].status;
}

DWORD WINAPI SetBufferFlags(void* block, DWORD clear, DWORD set) {
  std::lock_guard lock(Control().mutex);
  const int i = IndexOf(block);
  // An unknown block gives 0, the same as empty flags.
  if (i < 0) return 0;
  auto& s = Control().streams[i];
  // Clear runs before set, so a bit in both ends up set: flags 0x5 with clear 0x4 and set 0x2 give
  // 0x3.
  s.bufferFlags = (s.bufferFlags & ~clear) | set;
  Log(Format("flags #%d 0x%X", i, s.bufferFlags));
  return s.bufferFlags;
}

HRESULT WINAPI SetCallback(void* block, SndStrCallback callback, LPVOID user) {
  std::lock_guard lock(Control().mutex);
  const int i = IndexOf(block);
  if (i < 0) return CO_E_NOTINITIALIZED;
  Control().streams[i].callback = callback;
  Control().streams[i].user = user;
  return S_OK;
}

// Nothing plays for real, so there is never anything to wait for.
BOOL WINAPI WaitIdle(void*, BOOL) {
  return TRUE;
}

HRESULT WINAPI Play(void* block, const void* source, DWORD, DWORD, DWORD flags, int loops, float volume, DWORD fadeInMs,
                    float) {
  SndStrCallback callback = nullptr;
  LPVOID user = nullptr;
  {
    std::unique_lock lock(Control().mutex);
    const int i = IndexOf(block);
    if (i < 0) return CO_E_NOTINITIALIZED;
    // inPlay plus the notify let the test see that the call has reached the library. The wait
    // releases the mutex, so the test can inspect and change state, and the call resumes only once
    // holdPlay is cleared and changed is notified.
    if (Control().holdPlay) {
      Control().inPlay = true;
      Control().changed.notify_all();
      Control().changed.wait(lock, [] { return !Control().holdPlay; });
      Control().inPlay = false;
    }
    const bool paused = (flags & sndstr::kPlayPaused) != 0;
    // Only a source whose source-kind bits are all zero is read as a path; other sources and a
    // null source log "?". The name keeps what follows the last slash or backslash, so
    // "music\a.ogg" logs a.ogg.
    std::string name = (flags & sndstr::kPlaySourceMask) == 0 && source ? static_cast<const char*>(source) : "?";
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    auto& s = Control().streams[i];
    // A paused play is also marked not started, which StartQueued later clears; a nonzero fade-in
    // marks it fading until EndFade.
    s.status = sndstr::kStatusPlaying | (paused ? sndstr::kStatusNotStarted | sndstr::kStatusPaused : 0) |
               (fadeInMs ? sndstr::kStatusFading : 0);
    s.loops = loops;
    s.stopping = false;
    Log(Format("play #%d %s loops=%d volume=%.2f fade=%u%s", i, name.c_str(), loops, volume, fadeInMs,
               paused ? " paused" : ""));
    // Only an unpaused play reports its start here; a paused one waits for StartQueued.
    if (!paused) {
      callback = s.callback;
      user = s.user;
    }
  }
  // The callback runs after the lock is released, so it may call back into the fake without
  // deadlocking on the non-recursive mutex.
  if (callback) callback(user, sndstr::kNotifyStarted);
  return S_OK;
}

HRESULT WINAPI Stop(void* block, DWORD fadeOutMs) {
  SndStrCallback callback = nullptr;
  LPVOID user = nullptr;
  {
    std::lock_guard lock(Control().mutex);
    const int i = IndexOf(block);
    if (i < 0) return CO_E_NOTINITIALIZED;
    auto& s = Control().streams[i];
    Log(Format("stop #%d %u", i, fadeOutMs));
    // The stop is logged even on a stream that is not playing; that case returns 1 (the value of
    // S_FALSE) and sends no callback.
    if (!(s.status & sndstr::kStatusPlaying)) return 1;
    // A stop without fade ends the play at once. With a fade the stream stays playing, marked
    // fading and stopping, until EndFade clears its status and notifies.
    if (fadeOutMs == 0) {
      s.status = 0;
      callback = s.callback;
      user = s.user;
    } else {
      s.status |= sndstr::kStatusFading;
      s.stopping = true;
    }
  }
  // As in Play, the notification is sent outside the lock.
  if (callback) callback(user, sndstr::kNotifyStopped);
  return S_OK;
}

HRESULT WINAPI Pause(void* block, BOOL pause) {
  std::lock_guard lock(Control().mutex);
  const int i = IndexOf(block);
  if (i < 0) return CO_E_NOTINITIALIZED;
  auto& s = Control().streams[i];
  Log(Format("%s #%d", pause ? "pause" : "resume", i));
  // Only the paused bit changes; no callback is sent and the stream need not be playing.
  if (pause)
    s.status |= sndstr::kStatusPaused;
  else
    s.status &= ~sndstr::kStatusPaused;
  return S_OK;
}

HRESULT WINAPI SetVolume(void* block, float volume, DWORD fadeMs) {
  std::lock_guard lock(Control().mutex);
  const int i = IndexOf(block);
  if (i < 0) return CO_E_NOTINITIALIZED;
  // The volume takes effect at once; the fade time is only logged.
  Control().streams[i].volume = volume;
  Log(Format("volume #%d %.2f %u", i, volume, fadeMs));
  return S_OK;
}

HRESULT WINAPI GetVolume(void* block, float* volume) {
  std::lock_guard lock(Control().mutex);
  const int i = IndexOf(block);
  if (i < 0) return CO_E_NOTINITIALIZED;
  if (volume) *volume = Control().streams[i].volume;
  return S_OK;
}

HRESULT WINAPI SetPitch(void* block, float octaves, DWORD fadeMs) {
  std::lock_guard lock(Control().mutex);
  const int i = IndexOf(block);
  if (i < 0) return CO_E_NOTINITIALIZED;
  // Pitch is logged but not stored, so GetPitch always reports 0 and does not check the block.
  Log(Format("pitch #%d %.2f %u", i, octaves, fadeMs));
  return S_OK;
}

HRESULT WINAPI GetPitch(void*, float* octaves) {
  if (octaves) *octaves = 0.0f;
  return S_OK;
}

HRESULT WINAPI SetLoopCount(void* block, int loops) {
  std::lock_guard lock(Control().mutex);
  const int i = IndexOf(block);
  if (i < 0) return CO_E_NOTINITIALIZED;
  Control().streams[i].loops = loops;
  Log(Format("loops #%d %d", i, loops));
  return S_OK;
}

HRESULT WINAPI GetLoopCount(void* block, int* loops) {
  std::lock_guard lock(Control().mutex);
  const int i = IndexOf(block);
  if (i < 0) return CO_E_NOTINITIALIZED;
  if (loops) *loops = Control().streams[i].loops;
  return S_OK;
}

// Leaves both outputs untouched, for any block.
HRESULT WINAPI GetInfo(void*, SndStrStatus*, SndStrFormat*) {
  return S_OK;
}

HRESULT WINAPI Probe(SndStrFormat*, const void*, DWORD, DWORD) {
  return S_OK;
}

// Not exported by the old library.
[[maybe_unused]] DWORD WINAPI SetEventMask(void* block, DWORD clear, DWORD set) {
  std::lock_guard lock(Control().mutex);
  const int i = IndexOf(block);
  if (i < 0) return 0;
  auto& s = Control().streams[i];
  // Same clear-then-set rule as SetBufferFlags, starting from the stream's default mask.
  s.eventMask = (s.eventMask & ~clear) | set;
  Log(Format("mask #%d 0x%X", i, s.eventMask));
  return s.eventMask;
}

// Not exported by the old library.
[[maybe_unused]] HRESULT WINAPI SetMute(void* block, BOOL mute) {
  std::lock_guard lock(Control().mutex);
  const int i = IndexOf(block);
  if (i < 0) return CO_E_NOTINITIALIZED;
  Control().streams[i].mute = mute;
  Log(Format("mute #%d %d", i, mute ? 1 : 0));
  return S_OK;
}

// Not exported by the old library.
[[maybe_unused]] HRESULT WINAPI GetMute(void* block, BOOL* mute) {
  std::lock_guard lock(Control().mutex);
  const int i = IndexOf(block);
  if (i < 0) return CO_E_NOTINITIALIZED;
  if (mute) *mute = Control().streams[i].mute;
  return S_OK;
}

// Not exported by the old library.
[[maybe_unused]] HRESULT WINAPI SetMasterVolume(void* block, float volume) {
  std::lock_guard lock(Control().mutex);
  const int i = IndexOf(block);
  if (i < 0) return CO_E_NOTINITIALIZED;
  Control().streams[i].master = volume;
  Log(Format("master #%d %.2f", i, volume));
  return S_OK;
}

// Not exported by the old library.
[[maybe_unused]] HRESULT WINAPI GetMasterVolume(void* block, float* volume) {
  std::lock_guard lock(Control().mutex);
  const int i = IndexOf(block);
  if (i < 0) return CO_E_NOTINITIALIZED;
  if (volume) *volume = Control().streams[i].master;
  return S_OK;
}

}  // namespace

// Exported by name with C linkage so the test can look it up in the loaded module; it returns the
// same object every entry works on.
extern "C" __attribute__((visibility("default"))) FakeSndStrControl* FakeSndStrGetControl() {
  return &Control();
}

// Pairs an ordinal with the function's address cast to FARPROC.
#define FAKE_EXPORT(n, f) \
  { n, reinterpret_cast<FARPROC>(&f) }

#if defined(FAKE_SNDSTR_SHORT)
// The short table exports only ordinals 1 to 19, which leaves SetEventMask through GetMasterVolume
// unreferenced, hence their [[maybe_unused]].
QSB_ORDINAL_EXPORTS(FAKE_EXPORT(1, GetVersion), FAKE_EXPORT(2, GetStreamSize), FAKE_EXPORT(3, Open),
                    FAKE_EXPORT(4, Close), FAKE_EXPORT(5, GetStatus), FAKE_EXPORT(6, SetBufferFlags),
                    FAKE_EXPORT(7, SetCallback), FAKE_EXPORT(8, WaitIdle), FAKE_EXPORT(9, Play), FAKE_EXPORT(10, Stop),
                    FAKE_EXPORT(11, Pause), FAKE_EXPORT(12, SetVolume), FAKE_EXPORT(13, GetVolume),
                    FAKE_EXPORT(14, SetPitch), FAKE_EXPORT(15, GetPitch), FAKE_EXPORT(16, SetLoopCount),
                    FAKE_EXPORT(17, GetLoopCount), FAKE_EXPORT(18, GetInfo), FAKE_EXPORT(19, Probe));
#else
QSB_ORDINAL_EXPORTS(FAKE_EXPORT(1, GetVersion), FAKE_EXPORT(2, GetStreamSize), FAKE_EXPORT(3, Open),
                    FAKE_EXPORT(4, Close), FAKE_EXPORT(5, GetStatus), FAKE_EXPORT(6, SetBufferFlags),
                    FAKE_EXPORT(7, SetCallback), FAKE_EXPORT(8, WaitIdle), FAKE_EXPORT(9, Play), FAKE_EXPORT(10, Stop),
                    FAKE_EXPORT(11, Pause), FAKE_EXPORT(12, SetVolume), FAKE_EXPORT(13, GetVolume),
                    FAKE_EXPORT(14, SetPitch), FAKE_EXPORT(15, GetPitch), FAKE_EXPORT(16, SetLoopCount),
                    FAKE_EXPORT(17, GetLoopCount), FAKE_EXPORT(18, GetInfo), FAKE_EXPORT(19, Probe),
                    FAKE_EXPORT(20, SetEventMask), FAKE_EXPORT(21, SetMute), FAKE_EXPORT(22, GetMute),
                    FAKE_EXPORT(23, SetMasterVolume), FAKE_EXPORT(24, GetMasterVolume));
#endif
