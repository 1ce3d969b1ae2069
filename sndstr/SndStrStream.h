// The stream object: constructed in place in the caller's block by open,
// destroyed in place by close. Exported calls record commands under its
// locks; its control thread carries them out, runs the fades and reports
// through the status flags and the callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "sndstr/SndStrLibrary.h"
#include "sndstr/SndStrRing.h"
#include "sndstr/SndStrSource.h"
#include "sndstr/SndStrVoice.h"

namespace sndstr {

// A linear fade whose current value other threads read.
struct SndStrFade {
  DWORD duration = 0;  // 0: not running
  DWORD startTick = 0;
  float from = 0.0f;
  float to = 0.0f;
  std::atomic<float> current{0.0f};
  bool held = false;

  void Arm(float fromValue, float toValue, DWORD ms);
  void Release();
  // Advances; true when the value changed.
  bool Step();
  // Freezes a running fade at the value it reached, keeping the time left.
  void Hold();
  // Ends at the target (held).
  void Finish();
  void Reset(float value);
  bool Running() const { return duration != 0; }
  float Value() const { return current.load(); }
};

class SndStrStream {
 public:
  // Marks an open stream; a zeroed block or a closed stream lacks it.
  static constexpr uint64_t kMagic = 0x4E4D5254534E4453ull;

  SndStrStream();
  ~SndStrStream();
  SndStrStream(const SndStrStream&) = delete;
  SndStrStream& operator=(const SndStrStream&) = delete;

  // The stream in a caller's block when it is open, else null.
  static SndStrStream* FromBlock(void* block);
  bool OnControlThread() const { return GetCurrentThreadId() == m_threadId; }

  HRESULT Open(IDirectSound* device, const SndStrOpenParams* params);
  void Close();

  DWORD GetStatus(int* fill, int* progress);
  DWORD SetBufferFlags(DWORD clear, DWORD set);
  HRESULT SetCallback(SndStrCallback callback, LPVOID user);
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
  HRESULT GetInfo(SndStrStatus* status, SndStrFormat* format);
  DWORD SetEventMask(DWORD clear, DWORD set);
  HRESULT SetMute(BOOL mute);
  HRESULT GetMute(BOOL* mute);
  HRESULT SetMasterVolume(float volume);
  HRESULT GetMasterVolume(float* volume);

  static HRESULT Probe(SndStrFormat* format, const void* source, DWORD sourceOffset, DWORD flags);
  // Opens `source` of the kind in `flags` (path, handle, memory).
  static HRESULT OpenSource(SndStrSource& into, const void* source, DWORD sourceOffset, DWORD flags);

  uint64_t magic = 0;

 private:
  struct PlayRequest {
    float volume = 1.0f;
    float pitch = 0.0f;
    DWORD fadeInMs = 0;
    int loops = 0;
    DWORD flags = 0;
    DWORD sourceOffset = 0;
    DWORD start = 0;
    char path[kMaxPath] = {};
    const void* source = nullptr;  // handle or memory
  };

  static DWORD WINAPI ControlMain(LPVOID self);
  static void OnVoiceEvent(int code, int state, void* user);
  void ControlLoop();
  void QueueStopLocked(DWORD fadeOutMs);
  void ProcessCommands();
  void DoPlay();
  HRESULT StartPlayback(float volume, float pitch, DWORD fadeInMs, int loops, bool paused);
  void StopWithFade(DWORD ms);
  void StopNow();
  // Closes the source, or leaves it to a decoder still running.
  void CloseSource();
  bool StepFades();
  void HandleVoiceEvent(int code);
  LONG VoiceVolume(bool withMute) const;
  DWORD VoiceFrequency() const;
  void ApplyVolume();
  void ApplyFrequency();
  void CloseInner();

  CRITICAL_SECTION m_outer;
  CRITICAL_SECTION m_inner;
  IDirectSound* m_device = nullptr;
  SndStrRing m_ring;
  SndStrVoice m_voice;
  std::shared_ptr<SndStrSource> m_source = std::make_shared<SndStrSource>();
  HANDLE m_commandEvent = nullptr;
  HANDLE m_idleEvent = nullptr;
  HANDLE m_ready = nullptr;  // set by the control thread once its queue exists
  HANDLE m_thread = nullptr;
  DWORD m_threadId = 0;
  DWORD m_bufferFlags = DSBCAPS_LOCSOFTWARE;
  DWORD m_status = 0;
  SndStrCallback m_callback = nullptr;
  LPVOID m_user = nullptr;
  DWORD m_eventMask = 3;
  DWORD m_notify = 0;
  DWORD m_commands = 0;
  PlayRequest m_request;
  DWORD m_stopFadeMs = 0;
  float m_volumeTarget = 1.0f;
  DWORD m_volumeFadeMs = 0;
  float m_pitchTarget = 0.0f;
  DWORD m_pitchFadeMs = 0;
  SndStrFade m_envelope;
  SndStrFade m_volume;
  SndStrFade m_pitch;
  float m_masterVolume = 1.0f;
  BOOL m_mute = FALSE;
  bool m_quitting = false;
};

}  // namespace sndstr
