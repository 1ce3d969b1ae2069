// The COM objects of the DirectSound stand-in: the device and the buffer
// (which also answers as 3-D buffer, 3-D listener and notification
// interface, each where DirectSound offers it). Internal to platform/dsound.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/dsound/Mixer.h"

namespace dsound::detail {

// The DirectSound device object. Its destructor is private, so only its own members can delete it;
// its lifetime runs through AddRef and Release, starting from the one reference the creator holds.
class Device final : public IDirectSound8 {
 public:
  Device();

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** buffer, LPUNKNOWN outer) override;
  HRESULT GetCaps(LPDSCAPS caps) override;
  HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) override;
  HRESULT SetCooperativeLevel(HWND window, DWORD level) override;
  HRESULT Compact() override;
  HRESULT GetSpeakerConfig(LPDWORD config) override;
  HRESULT SetSpeakerConfig(DWORD config) override;
  HRESULT Initialize(LPCGUID device) override;
  HRESULT VerifyCertification(LPDWORD certified) override;

 private:
  // Private, so outside code can neither delete a Device nor place one on the stack.
  ~Device();
  HRESULT Done(const char* call, const std::string& arguments, HRESULT result);

  // Starts at 1 because the creating call hands out the first reference, so a new object needs
  // exactly one Release. It is atomic so that AddRef and Release called from different threads
  // lose no counts.
  std::atomic<ULONG> m_references{1};
  // Held by shared ownership, so this state can outlive the Device while any other holder still
  // keeps it.
  std::shared_ptr<DeviceState> m_state;
  std::shared_ptr<Voice> m_primary;  // the device's one primary buffer
  std::string m_name;
};

// A single object serves all four interfaces through multiple inheritance. Each base sits at its
// own address inside the object, so a pointer handed out for one interface is not interchangeable
// with a pointer for another.
class Buffer final : public IDirectSoundBuffer8,
                     public IDirectSound3DBuffer,
                     public IDirectSound3DListener,
                     public IDirectSoundNotify {
 public:
  // `objectFlags`: the flags this object was created with (for a primary
  // buffer they say whether it answers as the 3-D listener).
  Buffer(std::shared_ptr<Voice> voice, DWORD objectFlags);

  // Must return the pointer cast to the base that matches riid, because the same object has
  // different addresses for its different bases.
  HRESULT QueryInterface(REFIID riid, void** object) override;
  // One override serves the IUnknown methods of every base, so all four interfaces share the one
  // count in m_references.
  ULONG AddRef() override;
  ULONG Release() override;

  // IDirectSoundBuffer8
  HRESULT GetCaps(LPDSBCAPS caps) override;
  HRESULT GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) override;
  HRESULT GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, LPDWORD sizeWritten) override;
  HRESULT GetVolume(LPLONG volume) override;
  HRESULT GetPan(LPLONG pan) override;
  HRESULT GetFrequency(LPDWORD frequency) override;
  HRESULT GetStatus(LPDWORD status) override;
  HRESULT Initialize(IDirectSound* device, LPCDSBUFFERDESC desc) override;
  // As in DirectSound, a locked range that runs past the end of the circular buffer comes back in
  // two parts: audio2 and bytes2 describe the part that wraps to the start.
  HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* audio1, LPDWORD bytes1, LPVOID* audio2, LPDWORD bytes2,
               DWORD flags) override;
  HRESULT Play(DWORD reserved1, DWORD priority, DWORD flags) override;
  HRESULT SetCurrentPosition(DWORD newPosition) override;
  HRESULT SetFormat(LPCWAVEFORMATEX format) override;
  HRESULT SetVolume(LONG volume) override;
  HRESULT SetPan(LONG pan) override;
  HRESULT SetFrequency(DWORD frequency) override;
  HRESULT Stop() override;
  // Takes back the same two parts that Lock returned.
  HRESULT Unlock(LPVOID audio1, DWORD bytes1, LPVOID audio2, DWORD bytes2) override;
  HRESULT Restore() override;
  HRESULT SetFX(DWORD effectsCount, LPDSEFFECTDESC effects, LPDWORD resultCodes) override;
  HRESULT AcquireResources(DWORD flags, DWORD effectsCount, LPDWORD resultCodes) override;
  HRESULT GetObjectInPath(REFGUID object, DWORD index, REFGUID iid, LPVOID* result) override;

  // IDirectSound3DBuffer and IDirectSound3DListener (the calls they share
  // act on the listener for a primary buffer, on the buffer otherwise)
  HRESULT GetAllParameters(LPDS3DBUFFER buffer) override;
  // The apply argument on the setters below follows DirectSound. An immediate change takes effect
  // at once, while a deferred one waits for CommitDeferredSettings.
  HRESULT GetConeAngles(LPDWORD inside, LPDWORD outside) override;
  HRESULT GetConeOrientation(D3DVECTOR* orientation) override;
  HRESULT GetConeOutsideVolume(LPLONG volume) override;
  HRESULT GetMaxDistance(D3DVALUE* distance) override;
  HRESULT GetMinDistance(D3DVALUE* distance) override;
  HRESULT GetMode(LPDWORD mode) override;
  HRESULT GetPosition(D3DVECTOR* position) override;
  HRESULT GetVelocity(D3DVECTOR* velocity) override;
  HRESULT SetAllParameters(LPCDS3DBUFFER buffer, DWORD apply) override;
  HRESULT SetConeAngles(DWORD inside, DWORD outside, DWORD apply) override;
  HRESULT SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
  HRESULT SetConeOutsideVolume(LONG volume, DWORD apply) override;
  HRESULT SetMaxDistance(D3DVALUE distance, DWORD apply) override;
  HRESULT SetMinDistance(D3DVALUE distance, DWORD apply) override;
  HRESULT SetMode(DWORD mode, DWORD apply) override;
  HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
  HRESULT SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;

  // Overloaded with the 3-D buffer's GetAllParameters. The pointer type picks which one runs: a
  // DS3DLISTENER* reaches this one.
  HRESULT GetAllParameters(LPDS3DLISTENER listener) override;
  HRESULT GetDistanceFactor(D3DVALUE* factor) override;
  HRESULT GetDopplerFactor(D3DVALUE* factor) override;
  HRESULT GetOrientation(D3DVECTOR* front, D3DVECTOR* top) override;
  HRESULT GetRolloffFactor(D3DVALUE* factor) override;
  HRESULT SetAllParameters(LPCDS3DLISTENER listener, DWORD apply) override;
  HRESULT SetDistanceFactor(D3DVALUE factor, DWORD apply) override;
  HRESULT SetDopplerFactor(D3DVALUE factor, DWORD apply) override;
  HRESULT SetOrientation(D3DVALUE xFront, D3DVALUE yFront, D3DVALUE zFront, D3DVALUE xTop, D3DVALUE yTop, D3DVALUE zTop,
                         DWORD apply) override;
  HRESULT SetRolloffFactor(D3DVALUE factor, DWORD apply) override;
  // Applies the changes that Change3D and ChangeListener held back for the next commit.
  HRESULT CommitDeferredSettings() override;

  // IDirectSoundNotify
  HRESULT SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) override;

  // Returns a reference to the member, which stays valid only as long as this Buffer does. Callers
  // that need the Voice longer must copy the shared_ptr.
  const std::shared_ptr<Voice>& GetVoice() const { return m_voice; }

 private:
  // Private for the same reason as Device's destructor: Release is the only way the object goes
  // away.
  ~Buffer();
  HRESULT Done(const char* call, const std::string& arguments, HRESULT result);
  // Changes the buffer's 3-D parameters now or at the next commit.
  HRESULT Change3D(const char* call, const std::string& arguments, DWORD apply,
                   const std::function<void(DS3DBUFFER&)>& change);
  // The listener counterpart of Change3D, editing a DS3DLISTENER instead of a DS3DBUFFER.
  HRESULT ChangeListener(const char* call, const std::string& arguments, DWORD apply,
                         const std::function<void(DS3DLISTENER&)>& change);

  // Shared by all four interfaces, with the same starting value of 1 as Device.
  std::atomic<ULONG> m_references{1};
  // Shared ownership lets other holders, such as callers of GetVoice, keep the Voice after this
  // Buffer is released.
  std::shared_ptr<Voice> m_voice;
  DWORD m_objectFlags;  // the flags this object was created with
  std::string m_name;
};

// Checks a PCM format as DirectSound does: DS_OK, DSERR_BADFORMAT or
// DSERR_INVALIDPARAM.
HRESULT CheckFormat(const WAVEFORMATEX* format);

}  // namespace dsound::detail
