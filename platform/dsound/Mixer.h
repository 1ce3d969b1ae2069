// The process-wide state of the DirectSound stand-in: devices' listeners,
// every buffer's playing state, the primary format, and the software mixer
// that turns them into output frames. Internal to platform/dsound.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dsound/DSound.h"

namespace dsound::detail {

// 3-D parameters of a listener, as set and as pending until a commit.
struct ListenerState {
  DS3DLISTENER current{};
  DS3DLISTENER deferred{};
  bool pending = false;
};

// What one device object shares with its buffers.
struct DeviceState {
  int id = 0;
  bool initialized = false;
  GUID guid{};
  DWORD level = 0;  // cooperative level, 0 = not set
  HWND window = nullptr;
  DWORD speakerConfig = DSSPEAKER_COMBINED(DSSPEAKER_STEREO, DSSPEAKER_GEOMETRY_WIDE);
  // The primary buffer's volume and pan scale what the device's buffers play.
  LONG primaryVolume = 0;
  LONG primaryPan = 0;
  ListenerState listener;
};

struct LockRegion {
  BYTE* first = nullptr;
  DWORD firstBytes = 0;
  BYTE* second = nullptr;
  DWORD secondBytes = 0;
};

// The state of one buffer (a duplicate has its own, sharing `memory`).
struct Voice {
  int id = 0;
  std::shared_ptr<DeviceState> device;
  bool primary = false;
  DWORD flags = 0;
  WAVEFORMATEX format{};
  std::shared_ptr<std::vector<BYTE>> memory;  // sample bytes, shared by duplicates
  DWORD bytes = 0;
  DWORD frames = 0;

  bool playing = false;
  bool looping = false;
  bool lost = false;
  int restoreFailuresLeft = 0;
  bool terminated = false;
  DWORD playFlags = 0;
  DWORD priority = 0;
  DWORD location = 0;          // DSBSTATUS_LOCSOFTWARE once a location is taken
  std::uint64_t position = 0;  // play position in frames, 32.32 fixed point

  LONG volume = 0;
  LONG pan = 0;
  DWORD frequency = 0;  // 0: the format's rate

  std::vector<DSBPOSITIONNOTIFY> notifications;
  std::vector<LockRegion> locks;

  GUID algorithm{};
  DS3DBUFFER params3d{};
  DS3DBUFFER deferred3d{};
  bool pending3d = false;
};

// Default 3-D parameters.
DS3DBUFFER DefaultBuffer3D();
DS3DLISTENER DefaultListener();

// Gains and rate that a voice gets from its 3-D parameters and its device's
// listener: left and right gain factors and a frequency ratio (Doppler).
struct Spatial {
  float left = 1.0f;
  float right = 1.0f;
  double pitch = 1.0;
  bool silent = false;
};
Spatial Compute3D(const Voice& voice);

// Linear gain of a level in hundredths of a decibel (−10000 and below: 0).
float GainOfMillibels(LONG millibels);

// The mixer: one per process.
class Mixer {
 public:
  static Mixer& Get();

  std::mutex mutex;  // every field below and every voice

  std::vector<std::shared_ptr<Voice>> voices;
  WAVEFORMATEX primaryFormat{};
  int nextId = 1;
  int devices = 0;                   // initialised device objects alive
  std::uint64_t renderedFrames = 0;  // output frames mixed so far

  CapsProfile caps;
  Faults faults;

  std::atomic<bool> logging{false};
  std::mutex logMutex;
  std::vector<CallRecord> log;

  // Mixes `frames` frames of the primary format into `out` and moves every
  // playing voice. Events to signal are appended to `events`; the caller
  // sets them after leaving the lock. Called with `mutex` held.
  void Render(BYTE* out, DWORD frames, std::vector<HANDLE>* events);

  // Bytes of the primary format per frame.
  DWORD PrimaryBlockAlign() const { return primaryFormat.nBlockAlign; }

 private:
  Mixer();
  void MixVoice(Voice& voice, DWORD frames, std::vector<HANDLE>* events);
  std::vector<std::int32_t> m_accumulator;
};

// The size of the primary buffer of a format (a tenth of a second).
DWORD PrimaryBytes(const WAVEFORMATEX& format);

// The cursors of a voice (play, write), in bytes. Called with the lock held.
void Cursors(const Voice& voice, DWORD* play, DWORD* write);

// Records a call when the log is on.
void LogCall(const std::string& object, const char* call, const std::string& arguments, HRESULT result);
inline bool Logging() {
  return Mixer::Get().logging.load(std::memory_order_relaxed);
}

// Output management (Output.cpp). A device's Initialize opens the output
// when it is the first; the last device's release closes it. Never called
// with the mixer lock held.
void DeviceOpened(const GUID& device);
void DeviceClosed();
// Reopens the output after the primary format changed.
void FormatChanged();
// Whether a manual clock is installed.
bool ManualMode();

// Output devices as the enumeration lists them (after the primary driver).
struct OutputDevice {
  GUID guid;
  std::string description;
  std::string module;
};
std::vector<OutputDevice> ListOutputDevices();
GUID GuidOfName(const std::string& name);

}  // namespace dsound::detail
