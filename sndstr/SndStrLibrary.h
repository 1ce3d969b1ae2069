// The stream library's interface (libVSndStr.so, "VSndStr.dll" to its
// caller): records, callback and the 24 functions, which the library
// exports by ordinal only. A caller loads the library with LoadLibraryA,
// finds each function with GetProcAddress(module, MAKEINTRESOURCEA(n)),
// allocates a zeroed block of SndStrGetStreamSize() bytes per stream and
// passes it first to every call.
//
// All calls are asynchronous: they check their arguments, record a command
// and return; the stream's control thread carries it out and reports
// through the status flags and the callback.
//
// The callback runs on the stream's control thread. It must not call the
// library: every function called on that thread answers E_UNEXPECTED (cast
// to its result type), since the control thread is what the calls wait on.
#pragma once

#include <cstdint>

#include "platform/dsound/DSound.h"
#include "platform/win32/Win32.h"

extern "C" {

struct SndStrOpenParams {
  DWORD size;          // 12
  DWORD ringBytes;     // 0 = 512 KiB, else 128 KiB .. 4 MiB
  DWORD segmentCount;  // 0 = 8, else 5 .. 20
};

struct SndStrStatus {
  DWORD size;  // at least 32, else the record is left alone
  DWORD status;
  float volume;
  float pitch;
  int loops;
  DWORD fill;      // 1/10000 of the ring
  DWORD progress;  // 1/10000 of the music
  DWORD frames;    // played position
};

struct SndStrFormat {
  DWORD size;  // at least 20; set to 20 when written
  DWORD rate;
  WORD channels;
  WORD bitsPerSample;
  DWORD totalFrames;
  DWORD loopStartFrame;
};

typedef void(CALLBACK* SndStrCallback)(LPVOID user, DWORD notifications);

}  // extern "C"

namespace sndstr {

inline constexpr DWORD kInterfaceVersion = 0x102;

// Status flags.
inline constexpr DWORD kStatusPlaying = 0x01;
inline constexpr DWORD kStatusLoopsFollow = 0x02;
inline constexpr DWORD kStatusNotStarted = 0x04;
inline constexpr DWORD kStatusPaused = 0x08;
inline constexpr DWORD kStatusFading = 0x10;
inline constexpr DWORD kStatusFailed = 0x80;

// Notification bits.
inline constexpr DWORD kNotifyStarted = 0x01;
inline constexpr DWORD kNotifyStopped = 0x02;
inline constexpr DWORD kNotifyPaused = 0x04;
inline constexpr DWORD kNotifyResumed = 0x08;
inline constexpr DWORD kNotifyFadeDone = 0x10;
inline constexpr DWORD kNotifyPlayedLooped = 0x20;
inline constexpr DWORD kNotifyWrittenLooped = 0x40;

// Play flags.
inline constexpr DWORD kPlaySourceMask = 0x3000;
inline constexpr DWORD kPlaySourcePath = 0x0000;
inline constexpr DWORD kPlaySourceHandle = 0x1000;
inline constexpr DWORD kPlaySourceMemory = 0x2000;
inline constexpr DWORD kPlayPaused = 0x0008;
inline constexpr DWORD kPlayUnitMask = 0xC000;
inline constexpr DWORD kPlayUnitMilliseconds = 0x4000;
inline constexpr DWORD kPlayUnitTenThousandths = 0x8000;

inline constexpr DWORD kMaxFadeMs = 40000;
inline constexpr DWORD kMaxPath = 260;

// The functions by ordinal.
using GetVersionFn = DWORD(WINAPI*)();
using GetStreamSizeFn = DWORD(WINAPI*)();
using OpenFn = HRESULT(WINAPI*)(void* stream, IDirectSound* device, const SndStrOpenParams* params);
using CloseFn = HRESULT(WINAPI*)(void* stream);
using GetStatusFn = DWORD(WINAPI*)(void* stream, int* fill, int* progress);
using SetBufferFlagsFn = DWORD(WINAPI*)(void* stream, DWORD clear, DWORD set);
using SetCallbackFn = HRESULT(WINAPI*)(void* stream, SndStrCallback callback, LPVOID user);
using WaitIdleFn = BOOL(WINAPI*)(void* stream, BOOL wait);
using PlayFn = HRESULT(WINAPI*)(void* stream, const void* source, DWORD sourceOffset, DWORD start, DWORD flags,
                                int loops, float volume, DWORD fadeInMs, float pitch);
using StopFn = HRESULT(WINAPI*)(void* stream, DWORD fadeOutMs);
using PauseFn = HRESULT(WINAPI*)(void* stream, BOOL pause);
using SetVolumeFn = HRESULT(WINAPI*)(void* stream, float volume, DWORD fadeMs);
using GetVolumeFn = HRESULT(WINAPI*)(void* stream, float* volume);
using SetPitchFn = HRESULT(WINAPI*)(void* stream, float octaves, DWORD fadeMs);
using GetPitchFn = HRESULT(WINAPI*)(void* stream, float* octaves);
using SetLoopCountFn = HRESULT(WINAPI*)(void* stream, int loops);
using GetLoopCountFn = HRESULT(WINAPI*)(void* stream, int* loops);
using GetInfoFn = HRESULT(WINAPI*)(void* stream, SndStrStatus* status, SndStrFormat* format);
using ProbeFn = HRESULT(WINAPI*)(SndStrFormat* format, const void* source, DWORD sourceOffset, DWORD flags);
using SetEventMaskFn = DWORD(WINAPI*)(void* stream, DWORD clear, DWORD set);
using SetMuteFn = HRESULT(WINAPI*)(void* stream, BOOL mute);
using GetMuteFn = HRESULT(WINAPI*)(void* stream, BOOL* mute);
using SetMasterVolumeFn = HRESULT(WINAPI*)(void* stream, float volume);
using GetMasterVolumeFn = HRESULT(WINAPI*)(void* stream, float* volume);

}  // namespace sndstr
