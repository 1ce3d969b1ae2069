// The program's side of the sound streaming library, which it loads by name
// at run time and binds by ordinal:
// - CSndStrPlayer binds the library for one stream: the entry table by
//   ordinal, one stream object that the player allocates itself, and one
//   forwarding call per entry;
// - CSndStrPlayerEx owns two such streams and a worker thread that turns
//   requests (play, stop, pause, volume, pitch, loop count) into calls on
//   them, so that a new track can cross-fade with the one playing.
#pragma once

#include "platform/win32/Win32.h"
#include "sndstr/SndStrLibrary.h"

class CSndStrPlayer {
 public:
  static constexpr int kEntries = 24;
  // A library of this version or older has only the first 19 entries.
  static constexpr DWORD kShortVersion = 0x100;
  static constexpr int kShortEntries = 19;

  CSndStrPlayer() = default;
  virtual ~CSndStrPlayer();
  CSndStrPlayer(const CSndStrPlayer&) = delete;
  CSndStrPlayer& operator=(const CSndStrPlayer&) = delete;

  // Loads the library and binds its entries; FALSE (the library freed, the
  // failing call's last error kept) when an entry is missing.
  BOOL Load(LPCSTR libraryName);
  BOOL Unload();
  BOOL IsLoaded() const { return m_module != nullptr; }
  // Whether entry `ordinal` (1..24) is bound.
  BOOL HasEntry(int ordinal) const { return ordinal >= 1 && ordinal <= kEntries && m_entries[ordinal - 1]; }
  // The library's version (0 when not loaded).
  DWORD GetVersion() const;

  // Allocates and opens the stream object: CO_E_NOTINITIALIZED when not
  // loaded, E_INVALIDARG without a device, 1 when one exists already.
  HRESULT Create(IDirectSound8* device, const SndStrOpenParams* params);
  HRESULT Destroy();
  BOOL HasStream() const { return m_stream != nullptr; }

  HRESULT Probe(SndStrFormat* format, const void* source, DWORD sourceOffset, DWORD flags);
  DWORD GetStatus(int* fill, int* progress);
  HRESULT GetInfo(SndStrStatus* status, SndStrFormat* format);
  void SetOptions(DWORD clear, DWORD set);
  HRESULT SetCallback(SndStrCallback callback, LPVOID user);
  DWORD SetEventMask(DWORD clear, DWORD set);
  HRESULT SetMute(BOOL mute);
  HRESULT GetMute(BOOL* mute);
  HRESULT SetMasterVolume(float volume);
  HRESULT GetMasterVolume(float* volume);
  BOOL WaitIdle(BOOL wait);
  HRESULT Play(const void* source, DWORD sourceOffset, DWORD start, DWORD flags, int loops, float volume,
               DWORD fadeInMs, float pitch);
  HRESULT Stop(DWORD fadeOutMs);
  HRESULT Pause(BOOL pause);
  HRESULT SetVolume(float volume, DWORD fadeMs);
  HRESULT GetVolume(float* volume);
  HRESULT SetPitch(float octaves, DWORD fadeMs);
  HRESULT GetPitch(float* octaves);
  HRESULT SetLoopCount(int loops);
  HRESULT GetLoopCount(int* loops);

 private:
  template <typename F>
  F Entry(int ordinal) const {
    return reinterpret_cast<F>(m_entries[ordinal - 1]);
  }

  void* m_stream = nullptr;
  HMODULE m_module = nullptr;
  FARPROC m_entries[kEntries] = {};
};

class CSndStrPlayerEx {
 public:
  // The library's file name.
  static constexpr const char* kLibraryName = "VSndStr.dll";

  static constexpr DWORD kRequestPlay = 0x01;
  static constexpr DWORD kRequestStop = 0x02;
  static constexpr DWORD kRequestPause = 0x04;
  static constexpr DWORD kRequestResume = 0x08;
  static constexpr DWORD kRequestVolume = 0x10;
  static constexpr DWORD kRequestPitch = 0x20;
  static constexpr DWORD kRequestLoops = 0x40;

  static constexpr int kIdle = 0;
  static constexpr int kPlaying = 1;
  static constexpr int kFadingOut = 2;
  static constexpr int kCrossFadeArmed = 3;

  CSndStrPlayerEx();
  virtual ~CSndStrPlayerEx();
  CSndStrPlayerEx(const CSndStrPlayerEx&) = delete;
  CSndStrPlayerEx& operator=(const CSndStrPlayerEx&) = delete;

  // The library to load (tests load a stand-in of their own).
  void SetLibraryName(LPCSTR name) { m_libraryName = name; }

  HRESULT Start(IDirectSound8* device, const SndStrOpenParams* params, DWORD bufferFlags);
  HRESULT Close();
  BOOL IsStarted() const { return m_started; }

  HRESULT Play(const void* source, DWORD sourceOffset, DWORD start, DWORD flags, int loops, float volume,
               DWORD fadeInMs, float pitch);
  HRESULT Stop(DWORD fadeOutMs);
  HRESULT Pause(BOOL pause);
  HRESULT SetVolume(float volume, DWORD fadeMs);
  HRESULT SetPitch(float octaves, DWORD fadeMs);
  HRESULT SetLoopCount(int loops);
  HRESULT SetMute(BOOL mute);
  HRESULT SetMasterVolume(float volume);
  BOOL IsPlaying();
  BOOL IsPaused();

  // The worker's state and current stream, read under the lock.
  int GetState();
  int GetCurrentStream();
  CSndStrPlayer& GetStream(int i) { return m_streams[i & 1]; }

 protected:
  static void CALLBACK OnStreamEvent(LPVOID user, DWORD events);

 private:
  struct SPlayRequest {
    float volume = -1.0f;
    float pitch = 0.0f;
    DWORD fadeInMs = 0;
    int loops = 0;
    DWORD flags = 0;
    DWORD sourceOffset = 0;
    DWORD start = 0;
    const void* source = nullptr;
  };

  HRESULT Shutdown();
  void Wake();
  void Process();
  void StartTrack(CSndStrPlayer& stream, DWORD extraFlags);
  static DWORD WINAPI WorkerMain(LPVOID self);

  CRITICAL_SECTION m_lock;
  BOOL m_started = FALSE;
  HANDLE m_event = nullptr;
  HANDLE m_thread = nullptr;
  DWORD m_threadId = 0;
  LONG volatile m_quit = 0;
  CSndStrPlayer m_streams[2];
  int m_state = kIdle;
  int m_current = 0;
  DWORD m_crossFadeMs = 0;
  DWORD m_requests = 0;
  SPlayRequest m_play;
  DWORD m_stopFadeMs = 0;
  float m_volumeTarget = 0.0f;
  DWORD m_volumeFadeMs = 0;
  float m_pitchTarget = 0.0f;
  DWORD m_pitchFadeMs = 0;
  int m_loopRequest = 0;
  char m_path[sndstr::kMaxPath] = {};
  BOOL m_failureReported = FALSE;
  const char* m_libraryName = kLibraryName;
};
