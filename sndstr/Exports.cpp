// The library's 24 functions, exported by ordinal only: the library is
// built with hidden visibility and GetProcAddress finds them through the
// ordinal table. Every function on a stream first checks that the block
// holds an open stream (CO_E_NOTINITIALIZED otherwise) and that it is not
// called from the stream's own control thread, that is from the callback
// (E_UNEXPECTED: the call could wait on the thread that runs it).
#include <cstring>
#include <new>

#include "platform/win32/ModuleExports.h"
#include "sndstr/SndStrStream.h"

namespace {

using sndstr::SndStrStream;

// The result of a stream call that cannot go on: not open, or called on
// the stream's control thread.
template <typename Result>
bool Refuse(SndStrStream* stream, Result& result) {
  // A null stream means the block holds no open stream; the HRESULT is cast to the function's own
  // result type, so DWORD functions return its bits.
  if (stream == nullptr) {
    result = static_cast<Result>(CO_E_NOTINITIALIZED);
    return true;
  }
  if (stream->OnControlThread()) {
    result = static_cast<Result>(E_UNEXPECTED);
    return true;
  }
  // Returns false only when the caller may go on to the stream; result is then left as the caller
  // set it.
  return false;
}

// Needs no block; returns the constant interface version the header declares.
DWORD WINAPI SndStrGetVersion() {
  return sndstr::kInterfaceVersion;
}

// The caller allocates a zeroed block of this many bytes per stream; SndStrOpen constructs the
// stream in it with placement new, so the block must be at least this size.
DWORD WINAPI SndStrGetStreamSize() {
  return sizeof(SndStrStream);
}

// Unlike the other stream calls, a null block gives E_INVALIDARG, and a block with no open stream
// is not an error, since Open is what makes one.
HRESULT WINAPI SndStrOpen(void* block, IDirectSound* device, const SndStrOpenParams* params) {
  if (block == nullptr) return E_INVALIDARG;
  if (SndStrStream* open = SndStrStream::FromBlock(block)) {
    if (open->OnControlThread()) return E_UNEXPECTED;
    // Opening an open stream closes it first.
    open->Close();
    // The old object is destroyed before a new one is constructed in the same bytes; constructing
    // over a live stream would skip its destructor.
    open->~SndStrStream();
  }
  auto* stream = new (block) SndStrStream();
  // On success the block now holds an open stream that FromBlock finds on later calls.
  const HRESULT hr = stream->Open(device, params);
  if (FAILED(hr)) {
    stream->~SndStrStream();
    // The block is raw memory again; it must not pass for an open stream.
    const uint64_t none = 0;
    std::memcpy(block, &none, sizeof none);
  }
  return hr;
}

// Closes the stream while its object is still whole, then ends the object's lifetime in place; the
// block's memory stays the caller's.
HRESULT WINAPI SndStrClose(void* block) {
  SndStrStream* stream = SndStrStream::FromBlock(block);
  HRESULT result = S_OK;
  if (Refuse(stream, result)) return result;
  stream->Close();
  stream->~SndStrStream();
  return S_OK;
}

// Reports no error code: with no stream, or on the control thread, both outputs are zeroed when
// given and 0 is returned, so the caller's variables are defined either way.
DWORD WINAPI SndStrGetStatus(void* block, int* fill, int* progress) {
  SndStrStream* stream = SndStrStream::FromBlock(block);
  if (stream == nullptr || stream->OnControlThread()) {
    if (fill != nullptr) *fill = 0;
    if (progress != nullptr) *progress = 0;
    return 0;
  }
  return stream->GetStatus(fill, progress);
}

// Returns a DWORD, so a refusal comes back as the bits of CO_E_NOTINITIALIZED or E_UNEXPECTED, not
// as flags.
DWORD WINAPI SndStrSetBufferFlags(void* block, DWORD clear, DWORD set) {
  SndStrStream* stream = SndStrStream::FromBlock(block);
  DWORD result = 0;
  if (Refuse(stream, result)) return result;
  return stream->SetBufferFlags(clear, set);
}

HRESULT WINAPI SndStrSetCallback(void* block, SndStrCallback callback, LPVOID user) {
  SndStrStream* stream = SndStrStream::FromBlock(block);
  HRESULT result = S_OK;
  if (Refuse(stream, result)) return result;
  return stream->SetCallback(callback, user);
}

// TRUE with no stream: there is nothing to wait for.
BOOL WINAPI SndStrWaitIdle(void* block, BOOL wait) {
  SndStrStream* stream = SndStrStream::FromBlock(block);
  if (stream == nullptr) return TRUE;
  // The control thread cannot wait for itself.
  if (stream->OnControlThread()) return FALSE;
  return stream->WaitIdle(wait);
}

// Every argument is handed on unchanged; the stream checks them and records a command that the
// control thread carries out.
HRESULT WINAPI SndStrPlay(void* block, const void* source, DWORD sourceOffset, DWORD start, DWORD flags, int loops,
                          float volume, DWORD fadeInMs, float pitch) {
  SndStrStream* stream = SndStrStream::FromBlock(block);
  HRESULT result = S_OK;
  if (Refuse(stream, result)) return result;
  return stream->Play(source, sourceOffset, start, flags, loops, volume, fadeInMs, pitch);
}

HRESULT WINAPI SndStrStop(void* block, DWORD fadeOutMs) {
  SndStrStream* stream = SndStrStream::FromBlock(block);
  HRESULT result = S_OK;
  if (Refuse(stream, result)) return result;
  return stream->Stop(fadeOutMs);
}

HRESULT WINAPI SndStrPause(void* block, BOOL pause) {
  SndStrStream* stream = SndStrStream::FromBlock(block);
  HRESULT result = S_OK;
  if (Refuse(stream, result)) return result;
  return stream->Pause(pause);
}

HRESULT WINAPI SndStrSetVolume(void* block, float volume, DWORD fadeMs) {
  SndStrStream* stream = SndStrStream::FromBlock(block);
  HRESULT result = S_OK;
  if (Refuse(stream, result)) return result;
  return stream->SetVolume(volume, fadeMs);
}

HRESULT WINAPI SndStrGetVolume(void* block, float* volume) {
  SndStrStream* stream = SndStrStream::FromBlock(block);
  HRESULT result = S_OK;
  if (Refuse(stream, result)) return result;
  return stream->GetVolume(volume);
}

HRESULT WINAPI SndStrSetPitch(void* block, float octaves, DWORD fadeMs) {
  SndStrStream* stream = SndStrStream::FromBlock(block);
  HRESULT result = S_OK;
  if (Refuse(stream, result)) return result;
  return stream->SetPitch(octaves, fadeMs);
}

HRESULT WINAPI SndStrGetPitch(void* block, float* octaves) {
  SndStrStream* stream = SndStrStream::FromBlock(block);
  HRESULT result = S_OK;
  if (Refuse(stream, result)) return result;
  return stream->GetPitch(octaves);
}

HRESULT WINAPI SndStrSetLoopCount(void* block, int loops) {
  SndStrStream* stream = SndStrStream::FromBlock(block);
  HRESULT result = S_OK;
  if (Refuse(stream, result)) return result;
  return stream->SetLoopCount(loops);
}

// On a refusal the output pointer is not written here.
HRESULT WINAPI SndStrGetLoopCount(void* block, int* loops) {
  SndStrStream* stream = SndStrStream::FromBlock(block);
  HRESULT result = S_OK;
  if (Refuse(stream, result)) return result;
  return stream->GetLoopCount(loops);
}

HRESULT WINAPI SndStrGetInfo(void* block, SndStrStatus* status, SndStrFormat* format) {
  SndStrStream* stream = SndStrStream::FromBlock(block);
  HRESULT result = S_OK;
  if (Refuse(stream, result)) return result;
  return stream->GetInfo(status, format);
}

// Needs no block: it reads a source's format directly, so it skips the open and control-thread
// checks.
HRESULT WINAPI SndStrProbe(SndStrFormat* format, const void* source, DWORD sourceOffset, DWORD flags) {
  return SndStrStream::Probe(format, source, sourceOffset, flags);
}

DWORD WINAPI SndStrSetEventMask(void* block, DWORD clear, DWORD set) {
  SndStrStream* stream = SndStrStream::FromBlock(block);
  DWORD result = 0;
  if (Refuse(stream, result)) return result;
  return stream->SetEventMask(clear, set);
}

HRESULT WINAPI SndStrSetMute(void* block, BOOL mute) {
  SndStrStream* stream = SndStrStream::FromBlock(block);
  HRESULT result = S_OK;
  if (Refuse(stream, result)) return result;
  return stream->SetMute(mute);
}

HRESULT WINAPI SndStrGetMute(void* block, BOOL* mute) {
  SndStrStream* stream = SndStrStream::FromBlock(block);
  HRESULT result = S_OK;
  if (Refuse(stream, result)) return result;
  return stream->GetMute(mute);
}

// Unlike SetVolume, this call takes no fade time.
HRESULT WINAPI SndStrSetMasterVolume(void* block, float volume) {
  SndStrStream* stream = SndStrStream::FromBlock(block);
  HRESULT result = S_OK;
  if (Refuse(stream, result)) return result;
  return stream->SetMasterVolume(volume);
}

HRESULT WINAPI SndStrGetMasterVolume(void* block, float* volume) {
  SndStrStream* stream = SndStrStream::FromBlock(block);
  HRESULT result = S_OK;
  if (Refuse(stream, result)) return result;
  return stream->GetMasterVolume(volume);
}

}  // namespace

// Pairs an ordinal with the function's address for the ordinal table.
#define QSB_EXPORT(n, f) \
  { n, reinterpret_cast<FARPROC>(&f) }
// Callers look functions up by these numbers with MAKEINTRESOURCEA(n), so each number must stay
// with its function; the numbers follow the order of the function-pointer types in the header.
QSB_ORDINAL_EXPORTS(QSB_EXPORT(1, SndStrGetVersion), QSB_EXPORT(2, SndStrGetStreamSize), QSB_EXPORT(3, SndStrOpen),
                    QSB_EXPORT(4, SndStrClose), QSB_EXPORT(5, SndStrGetStatus), QSB_EXPORT(6, SndStrSetBufferFlags),
                    QSB_EXPORT(7, SndStrSetCallback), QSB_EXPORT(8, SndStrWaitIdle), QSB_EXPORT(9, SndStrPlay),
                    QSB_EXPORT(10, SndStrStop), QSB_EXPORT(11, SndStrPause), QSB_EXPORT(12, SndStrSetVolume),
                    QSB_EXPORT(13, SndStrGetVolume), QSB_EXPORT(14, SndStrSetPitch), QSB_EXPORT(15, SndStrGetPitch),
                    QSB_EXPORT(16, SndStrSetLoopCount), QSB_EXPORT(17, SndStrGetLoopCount),
                    QSB_EXPORT(18, SndStrGetInfo), QSB_EXPORT(19, SndStrProbe), QSB_EXPORT(20, SndStrSetEventMask),
                    QSB_EXPORT(21, SndStrSetMute), QSB_EXPORT(22, SndStrGetMute), QSB_EXPORT(23, SndStrSetMasterVolume),
                    QSB_EXPORT(24, SndStrGetMasterVolume));
