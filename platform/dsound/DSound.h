// The DirectSound 8 stand-in: the device, primary and secondary buffers,
// position notifications, the 3-D listener and 3-D buffers, enumeration and
// the private property set that describes a device, with DirectSound's
// names, values, rules and error codes.
//
// One software mixer per process mixes every playing secondary buffer into
// the primary buffer's format and hands the result to the output chosen by
// $QSB_AUDIO: SDL2 audio (default), "null" (discarded at the pace of the
// monotonic clock) or "wav:PATH" (written to a WAV file at that pace).
// Tests drive the mixer with a manual clock instead (dsound::ManualClock).
//
// Structure sizes are those of this build: callers set dwSize to sizeof.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9Types.h"
#include "platform/win32/Win32.h"

// ---------------------------------------------------------------------------
// Wave formats.
// ---------------------------------------------------------------------------
#define WAVE_FORMAT_PCM 1

#pragma pack(push, 1)
typedef struct tWAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
} WAVEFORMATEX, *PWAVEFORMATEX, *LPWAVEFORMATEX;
#pragma pack(pop)
typedef const WAVEFORMATEX* LPCWAVEFORMATEX;

typedef float D3DVALUE;
typedef D3DVECTOR* LPD3DVECTOR;
typedef const GUID* LPCGUID;
typedef GUID* LPGUID;

// ---------------------------------------------------------------------------
// Results.
// ---------------------------------------------------------------------------
#define DS_OK S_OK
#define DS_NO_VIRTUALIZATION ((HRESULT)0x0878000AL)
#define DSERR_ALLOCATED ((HRESULT)0x8878000AL)
#define DSERR_CONTROLUNAVAIL ((HRESULT)0x8878001EL)
#define DSERR_INVALIDPARAM E_INVALIDARG
#define DSERR_INVALIDCALL ((HRESULT)0x88780032L)
#define DSERR_GENERIC E_FAIL
#define DSERR_PRIOLEVELNEEDED ((HRESULT)0x88780046L)
#define DSERR_OUTOFMEMORY E_OUTOFMEMORY
#define DSERR_BADFORMAT ((HRESULT)0x88780064L)
#define DSERR_UNSUPPORTED E_NOTIMPL
#define DSERR_NODRIVER ((HRESULT)0x88780078L)
#define DSERR_ALREADYINITIALIZED ((HRESULT)0x88780082L)
#define DSERR_NOAGGREGATION CLASS_E_NOAGGREGATION
#define DSERR_BUFFERLOST ((HRESULT)0x88780096L)
#define DSERR_OTHERAPPHASPRIO ((HRESULT)0x887800A0L)
#define DSERR_UNINITIALIZED ((HRESULT)0x887800AAL)
#define DSERR_NOINTERFACE E_NOINTERFACE
#define DSERR_ACCESSDENIED E_ACCESSDENIED
#define DSERR_BUFFERTOOSMALL ((HRESULT)0x887800B4L)
#define DSERR_DS8_REQUIRED ((HRESULT)0x887800BEL)
#define DSERR_OBJECTNOTFOUND ((HRESULT)0x88781161L)

// ---------------------------------------------------------------------------
// Device.
// ---------------------------------------------------------------------------
#define DSSCL_NORMAL 0x00000001
#define DSSCL_PRIORITY 0x00000002
#define DSSCL_EXCLUSIVE 0x00000003
#define DSSCL_WRITEPRIMARY 0x00000004

#define DSCAPS_PRIMARYMONO 0x00000001
#define DSCAPS_PRIMARYSTEREO 0x00000002
#define DSCAPS_PRIMARY8BIT 0x00000004
#define DSCAPS_PRIMARY16BIT 0x00000008
#define DSCAPS_CONTINUOUSRATE 0x00000010
#define DSCAPS_EMULDRIVER 0x00000020
#define DSCAPS_CERTIFIED 0x00000040
#define DSCAPS_SECONDARYMONO 0x00000100
#define DSCAPS_SECONDARYSTEREO 0x00000200
#define DSCAPS_SECONDARY8BIT 0x00000400
#define DSCAPS_SECONDARY16BIT 0x00000800

#define DSSPEAKER_HEADPHONE 0x00000001
#define DSSPEAKER_MONO 0x00000002
#define DSSPEAKER_QUAD 0x00000003
#define DSSPEAKER_STEREO 0x00000004
#define DSSPEAKER_SURROUND 0x00000005
#define DSSPEAKER_GEOMETRY_WIDE 0x00000014
#define DSSPEAKER_COMBINED(c, g) ((DWORD)(((BYTE)(c)) | ((DWORD)((BYTE)(g))) << 16))
#define DSSPEAKER_CONFIG(a) ((BYTE)(a))

#define DS_CERTIFIED 0x00000000
#define DS_UNCERTIFIED 0x00000001

typedef struct _DSCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwMinSecondarySampleRate;
  DWORD dwMaxSecondarySampleRate;
  DWORD dwPrimaryBuffers;
  DWORD dwMaxHwMixingAllBuffers;
  DWORD dwMaxHwMixingStaticBuffers;
  DWORD dwMaxHwMixingStreamingBuffers;
  DWORD dwFreeHwMixingAllBuffers;
  DWORD dwFreeHwMixingStaticBuffers;
  DWORD dwFreeHwMixingStreamingBuffers;
  DWORD dwMaxHw3DAllBuffers;
  DWORD dwMaxHw3DStaticBuffers;
  DWORD dwMaxHw3DStreamingBuffers;
  DWORD dwFreeHw3DAllBuffers;
  DWORD dwFreeHw3DStaticBuffers;
  DWORD dwFreeHw3DStreamingBuffers;
  DWORD dwTotalHwMemBytes;
  DWORD dwFreeHwMemBytes;
  DWORD dwMaxContigFreeHwMemBytes;
  DWORD dwUnlockTransferRateHwBuffers;
  DWORD dwPlayCpuOverheadSwBuffers;
  DWORD dwReserved1;
  DWORD dwReserved2;
} DSCAPS, *LPDSCAPS;
typedef const DSCAPS* LPCDSCAPS;

// ---------------------------------------------------------------------------
// Buffers.
// ---------------------------------------------------------------------------
#define DSBCAPS_PRIMARYBUFFER 0x00000001
#define DSBCAPS_STATIC 0x00000002
#define DSBCAPS_LOCHARDWARE 0x00000004
#define DSBCAPS_LOCSOFTWARE 0x00000008
#define DSBCAPS_CTRL3D 0x00000010
#define DSBCAPS_CTRLFREQUENCY 0x00000020
#define DSBCAPS_CTRLPAN 0x00000040
#define DSBCAPS_CTRLVOLUME 0x00000080
#define DSBCAPS_CTRLPOSITIONNOTIFY 0x00000100
#define DSBCAPS_CTRLFX 0x00000200
#define DSBCAPS_STICKYFOCUS 0x00004000
#define DSBCAPS_GLOBALFOCUS 0x00008000
#define DSBCAPS_GETCURRENTPOSITION2 0x00010000
#define DSBCAPS_MUTE3DATMAXDISTANCE 0x00020000
#define DSBCAPS_LOCDEFER 0x00040000

#define DSBPLAY_LOOPING 0x00000001
#define DSBPLAY_LOCHARDWARE 0x00000002
#define DSBPLAY_LOCSOFTWARE 0x00000004
#define DSBPLAY_TERMINATEBY_TIME 0x00000008
#define DSBPLAY_TERMINATEBY_DISTANCE 0x000000010
#define DSBPLAY_TERMINATEBY_PRIORITY 0x000000020

#define DSBSTATUS_PLAYING 0x00000001
#define DSBSTATUS_BUFFERLOST 0x00000002
#define DSBSTATUS_LOOPING 0x00000004
#define DSBSTATUS_LOCHARDWARE 0x00000008
#define DSBSTATUS_LOCSOFTWARE 0x00000010
#define DSBSTATUS_TERMINATED 0x00000020

#define DSBLOCK_FROMWRITECURSOR 0x00000001
#define DSBLOCK_ENTIREBUFFER 0x00000002

#define DSBFREQUENCY_ORIGINAL 0
#define DSBFREQUENCY_MIN 100
#define DSBFREQUENCY_MAX 100000
#define DSBPAN_LEFT -10000
#define DSBPAN_CENTER 0
#define DSBPAN_RIGHT 10000
#define DSBVOLUME_MIN -10000
#define DSBVOLUME_MAX 0
#define DSBSIZE_MIN 4
#define DSBSIZE_MAX 0x0FFFFFFF

#define DSBPN_OFFSETSTOP 0xFFFFFFFF

typedef struct _DSBCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwUnlockTransferRate;
  DWORD dwPlayCpuOverhead;
} DSBCAPS, *LPDSBCAPS;
typedef const DSBCAPS* LPCDSBCAPS;

// The description of a buffer to create. DSBUFFERDESC1 is the older form
// without the 3-D algorithm, still accepted.
typedef struct _DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  LPWAVEFORMATEX lpwfxFormat;
  GUID guid3DAlgorithm;
} DSBUFFERDESC, *LPDSBUFFERDESC;
typedef const DSBUFFERDESC* LPCDSBUFFERDESC;

typedef struct _DSBUFFERDESC1 {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  LPWAVEFORMATEX lpwfxFormat;
} DSBUFFERDESC1, *LPDSBUFFERDESC1;

typedef struct _DSBPOSITIONNOTIFY {
  DWORD dwOffset;
  HANDLE hEventNotify;
} DSBPOSITIONNOTIFY, *LPDSBPOSITIONNOTIFY;
typedef const DSBPOSITIONNOTIFY* LPCDSBPOSITIONNOTIFY;

// Effects are not offered: a buffer with DSBCAPS_CTRLFX is refused.
typedef struct _DSEFFECTDESC {
  DWORD dwSize;
  DWORD dwFlags;
  GUID guidDSFXClass;
  DWORD_PTR dwReserved1;
  DWORD_PTR dwReserved2;
} DSEFFECTDESC, *LPDSEFFECTDESC;

// ---------------------------------------------------------------------------
// 3-D sound.
// ---------------------------------------------------------------------------
#define DS3D_IMMEDIATE 0x00000000
#define DS3D_DEFERRED 0x00000001

#define DS3DMODE_NORMAL 0x00000000
#define DS3DMODE_HEADRELATIVE 0x00000001
#define DS3DMODE_DISABLE 0x00000002

#define DS3D_MINDISTANCEFACTOR 1.175494351e-38f
#define DS3D_MAXDISTANCEFACTOR 3.402823466e+38f
#define DS3D_DEFAULTDISTANCEFACTOR 1.0f
#define DS3D_MINROLLOFFFACTOR 0.0f
#define DS3D_MAXROLLOFFFACTOR 10.0f
#define DS3D_DEFAULTROLLOFFFACTOR 1.0f
#define DS3D_MINDOPPLERFACTOR 0.0f
#define DS3D_MAXDOPPLERFACTOR 10.0f
#define DS3D_DEFAULTDOPPLERFACTOR 1.0f
#define DS3D_DEFAULTMINDISTANCE 1.0f
#define DS3D_DEFAULTMAXDISTANCE 1000000000.0f
#define DS3D_MINCONEANGLE 0
#define DS3D_MAXCONEANGLE 360
#define DS3D_DEFAULTCONEANGLE 360
#define DS3D_DEFAULTCONEOUTSIDEVOLUME DSBVOLUME_MAX

typedef struct _DS3DBUFFER {
  DWORD dwSize;
  D3DVECTOR vPosition;
  D3DVECTOR vVelocity;
  DWORD dwInsideConeAngle;
  DWORD dwOutsideConeAngle;
  D3DVECTOR vConeOrientation;
  LONG lConeOutsideVolume;
  D3DVALUE flMinDistance;
  D3DVALUE flMaxDistance;
  DWORD dwMode;
} DS3DBUFFER, *LPDS3DBUFFER;
typedef const DS3DBUFFER* LPCDS3DBUFFER;

typedef struct _DS3DLISTENER {
  DWORD dwSize;
  D3DVECTOR vPosition;
  D3DVECTOR vVelocity;
  D3DVECTOR vOrientFront;
  D3DVECTOR vOrientTop;
  D3DVALUE flDistanceFactor;
  D3DVALUE flRolloffFactor;
  D3DVALUE flDopplerFactor;
} DS3DLISTENER, *LPDS3DLISTENER;
typedef const DS3DLISTENER* LPCDS3DLISTENER;

// ---------------------------------------------------------------------------
// Class and interface identifiers.
// ---------------------------------------------------------------------------
extern "C" {
extern const CLSID CLSID_DirectSound;
extern const CLSID CLSID_DirectSound8;
extern const CLSID CLSID_DirectSoundPrivate;
extern const IID IID_IDirectSound;
extern const IID IID_IDirectSound8;
extern const IID IID_IDirectSoundBuffer;
extern const IID IID_IDirectSoundBuffer8;
extern const IID IID_IDirectSound3DListener;
extern const IID IID_IDirectSound3DBuffer;
extern const IID IID_IDirectSoundNotify;
extern const IID IID_IKsPropertySet;
extern const GUID DS3DALG_DEFAULT;
extern const GUID DS3DALG_NO_VIRTUALIZATION;
extern const GUID DS3DALG_HRTF_FULL;
extern const GUID DS3DALG_HRTF_LIGHT;
extern const GUID DSPROPSETID_DirectSoundDevice;
extern const GUID DSDEVID_DefaultPlayback;
}

// ---------------------------------------------------------------------------
// Interfaces.
// ---------------------------------------------------------------------------
struct IDirectSoundBuffer;

struct IDirectSound : IUnknown {
  virtual HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** buffer, LPUNKNOWN outer) = 0;
  virtual HRESULT GetCaps(LPDSCAPS caps) = 0;
  virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
  virtual HRESULT Compact() = 0;
  virtual HRESULT GetSpeakerConfig(LPDWORD config) = 0;
  virtual HRESULT SetSpeakerConfig(DWORD config) = 0;
  virtual HRESULT Initialize(LPCGUID device) = 0;

 protected:
  ~IDirectSound() = default;
};

struct IDirectSound8 : IDirectSound {
  virtual HRESULT VerifyCertification(LPDWORD certified) = 0;

 protected:
  ~IDirectSound8() = default;
};

struct IDirectSoundBuffer : IUnknown {
  virtual HRESULT GetCaps(LPDSBCAPS caps) = 0;
  virtual HRESULT GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) = 0;
  virtual HRESULT GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, LPDWORD sizeWritten) = 0;
  virtual HRESULT GetVolume(LPLONG volume) = 0;
  virtual HRESULT GetPan(LPLONG pan) = 0;
  virtual HRESULT GetFrequency(LPDWORD frequency) = 0;
  virtual HRESULT GetStatus(LPDWORD status) = 0;
  virtual HRESULT Initialize(IDirectSound* device, LPCDSBUFFERDESC desc) = 0;
  virtual HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* audio1, LPDWORD bytes1, LPVOID* audio2, LPDWORD bytes2,
                       DWORD flags) = 0;
  virtual HRESULT Play(DWORD reserved1, DWORD priority, DWORD flags) = 0;
  virtual HRESULT SetCurrentPosition(DWORD newPosition) = 0;
  virtual HRESULT SetFormat(LPCWAVEFORMATEX format) = 0;
  virtual HRESULT SetVolume(LONG volume) = 0;
  virtual HRESULT SetPan(LONG pan) = 0;
  virtual HRESULT SetFrequency(DWORD frequency) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Unlock(LPVOID audio1, DWORD bytes1, LPVOID audio2, DWORD bytes2) = 0;
  virtual HRESULT Restore() = 0;

 protected:
  ~IDirectSoundBuffer() = default;
};

struct IDirectSoundBuffer8 : IDirectSoundBuffer {
  virtual HRESULT SetFX(DWORD effectsCount, LPDSEFFECTDESC effects, LPDWORD resultCodes) = 0;
  virtual HRESULT AcquireResources(DWORD flags, DWORD effectsCount, LPDWORD resultCodes) = 0;
  virtual HRESULT GetObjectInPath(REFGUID object, DWORD index, REFGUID iid, LPVOID* result) = 0;

 protected:
  ~IDirectSoundBuffer8() = default;
};

struct IDirectSound3DListener : IUnknown {
  virtual HRESULT GetAllParameters(LPDS3DLISTENER listener) = 0;
  virtual HRESULT GetDistanceFactor(D3DVALUE* factor) = 0;
  virtual HRESULT GetDopplerFactor(D3DVALUE* factor) = 0;
  virtual HRESULT GetOrientation(D3DVECTOR* front, D3DVECTOR* top) = 0;
  virtual HRESULT GetPosition(D3DVECTOR* position) = 0;
  virtual HRESULT GetRolloffFactor(D3DVALUE* factor) = 0;
  virtual HRESULT GetVelocity(D3DVECTOR* velocity) = 0;
  virtual HRESULT SetAllParameters(LPCDS3DLISTENER listener, DWORD apply) = 0;
  virtual HRESULT SetDistanceFactor(D3DVALUE factor, DWORD apply) = 0;
  virtual HRESULT SetDopplerFactor(D3DVALUE factor, DWORD apply) = 0;
  virtual HRESULT SetOrientation(D3DVALUE xFront, D3DVALUE yFront, D3DVALUE zFront, D3DVALUE xTop, D3DVALUE yTop,
                                 D3DVALUE zTop, DWORD apply) = 0;
  virtual HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
  virtual HRESULT SetRolloffFactor(D3DVALUE factor, DWORD apply) = 0;
  virtual HRESULT SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
  virtual HRESULT CommitDeferredSettings() = 0;

 protected:
  ~IDirectSound3DListener() = default;
};

struct IDirectSound3DBuffer : IUnknown {
  virtual HRESULT GetAllParameters(LPDS3DBUFFER buffer) = 0;
  virtual HRESULT GetConeAngles(LPDWORD inside, LPDWORD outside) = 0;
  virtual HRESULT GetConeOrientation(D3DVECTOR* orientation) = 0;
  virtual HRESULT GetConeOutsideVolume(LPLONG volume) = 0;
  virtual HRESULT GetMaxDistance(D3DVALUE* distance) = 0;
  virtual HRESULT GetMinDistance(D3DVALUE* distance) = 0;
  virtual HRESULT GetMode(LPDWORD mode) = 0;
  virtual HRESULT GetPosition(D3DVECTOR* position) = 0;
  virtual HRESULT GetVelocity(D3DVECTOR* velocity) = 0;
  virtual HRESULT SetAllParameters(LPCDS3DBUFFER buffer, DWORD apply) = 0;
  virtual HRESULT SetConeAngles(DWORD inside, DWORD outside, DWORD apply) = 0;
  virtual HRESULT SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
  virtual HRESULT SetConeOutsideVolume(LONG volume, DWORD apply) = 0;
  virtual HRESULT SetMaxDistance(D3DVALUE distance, DWORD apply) = 0;
  virtual HRESULT SetMinDistance(D3DVALUE distance, DWORD apply) = 0;
  virtual HRESULT SetMode(DWORD mode, DWORD apply) = 0;
  virtual HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;
  virtual HRESULT SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) = 0;

 protected:
  ~IDirectSound3DBuffer() = default;
};

struct IDirectSoundNotify : IUnknown {
  virtual HRESULT SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) = 0;

 protected:
  ~IDirectSoundNotify() = default;
};

// The property-set interface of DirectSound's private class (device
// descriptions).
#define KSPROPERTY_SUPPORT_GET 0x00000001
#define KSPROPERTY_SUPPORT_SET 0x00000002

struct IKsPropertySet : IUnknown {
  virtual HRESULT Get(REFGUID propertySet, ULONG id, LPVOID instanceData, ULONG instanceLength, LPVOID propertyData,
                      ULONG dataLength, PULONG bytesReturned) = 0;
  virtual HRESULT Set(REFGUID propertySet, ULONG id, LPVOID instanceData, ULONG instanceLength, LPVOID propertyData,
                      ULONG dataLength) = 0;
  virtual HRESULT QuerySupport(REFGUID propertySet, ULONG id, PULONG typeSupport) = 0;

 protected:
  ~IKsPropertySet() = default;
};
typedef IKsPropertySet* LPKSPROPERTYSET;

typedef enum {
  DSPROPERTY_DIRECTSOUNDDEVICE_WAVEDEVICEMAPPING_A = 1,
  DSPROPERTY_DIRECTSOUNDDEVICE_DESCRIPTION_1 = 2,
  DSPROPERTY_DIRECTSOUNDDEVICE_ENUMERATE_1 = 3,
  DSPROPERTY_DIRECTSOUNDDEVICE_WAVEDEVICEMAPPING_W = 4,
  DSPROPERTY_DIRECTSOUNDDEVICE_DESCRIPTION_A = 5,
  DSPROPERTY_DIRECTSOUNDDEVICE_DESCRIPTION_W = 6,
  DSPROPERTY_DIRECTSOUNDDEVICE_ENUMERATE_A = 7,
  DSPROPERTY_DIRECTSOUNDDEVICE_ENUMERATE_W = 8,
} DSPROPERTY_DIRECTSOUNDDEVICE;

typedef enum {
  DIRECTSOUNDDEVICE_TYPE_EMULATED = 0,
  DIRECTSOUNDDEVICE_TYPE_VXD = 1,
  DIRECTSOUNDDEVICE_TYPE_WDM = 2,
} DIRECTSOUNDDEVICE_TYPE;

typedef enum {
  DIRECTSOUNDDEVICE_DATAFLOW_RENDER = 0,
  DIRECTSOUNDDEVICE_DATAFLOW_CAPTURE = 1,
} DIRECTSOUNDDEVICE_DATAFLOW;

// The description of a device. The strings lie in the caller's record,
// after the fixed part: a record too small for them is answered with the
// size it needs (bytesReturned) and null strings.
typedef struct _DSPROPERTY_DIRECTSOUNDDEVICE_DESCRIPTION_A_DATA {
  DIRECTSOUNDDEVICE_TYPE Type;
  DIRECTSOUNDDEVICE_DATAFLOW DataFlow;
  GUID DeviceId;
  LPSTR Description;
  LPSTR Module;
  LPSTR Interface;
  ULONG WaveDeviceId;
} DSPROPERTY_DIRECTSOUNDDEVICE_DESCRIPTION_A_DATA, *PDSPROPERTY_DIRECTSOUNDDEVICE_DESCRIPTION_A_DATA;

typedef IDirectSound* LPDIRECTSOUND;
typedef IDirectSound8* LPDIRECTSOUND8;
typedef IDirectSoundBuffer* LPDIRECTSOUNDBUFFER;
typedef IDirectSoundBuffer8* LPDIRECTSOUNDBUFFER8;
typedef IDirectSound3DListener* LPDIRECTSOUND3DLISTENER;
typedef IDirectSound3DBuffer* LPDIRECTSOUND3DBUFFER;
typedef IDirectSoundNotify* LPDIRECTSOUNDNOTIFY;

typedef BOOL(CALLBACK* LPDSENUMCALLBACKA)(LPGUID guid, LPCSTR description, LPCSTR module, LPVOID context);

// The library's exports ("dsound.dll" is this library, libdsound.so).
extern "C" {
HRESULT WINAPI DirectSoundCreate8(LPCGUID device, LPDIRECTSOUND8* ds8, LPUNKNOWN outer);
HRESULT WINAPI DirectSoundCreate(LPCGUID device, LPDIRECTSOUND* ds, LPUNKNOWN outer);
HRESULT WINAPI DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, LPVOID context);
HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object);
}

// ---------------------------------------------------------------------------
// Seams of the stand-in for tests and for the stand-in's own tools.
// ---------------------------------------------------------------------------
namespace dsound {

// What GetCaps reports. The default is a hardware driver with primary and
// secondary mono and stereo, 8- and 16-bit buffers and continuous rates.
struct CapsProfile {
  DWORD flags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                DSCAPS_CONTINUOUSRATE | DSCAPS_CERTIFIED | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO |
                DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
};
// Replaces the profile of every device (existing and new).
void SetCapsProfile(const CapsProfile& profile);
CapsProfile DefaultCapsProfile();

// Scripted failures. Each is consumed as it fires; Reset clears them all.
struct Faults {
  // CreateSoundBuffer answers `createResult` for the next `failCreates` calls.
  int failCreates = 0;
  HRESULT createResult = DSERR_OUTOFMEMORY;
  // GetCaps of every device answers `capsResult` while set (not consumed).
  bool failGetCaps = false;
  HRESULT capsResult = DSERR_NODRIVER;
  // The device-description property answers this while set (not consumed).
  bool failDescription = false;
  HRESULT descriptionResult = E_FAIL;
  // Restore of a lost buffer answers DSERR_BUFFERLOST this many times
  // (counted per loss) before it succeeds.
  int restoreFailures = 0;
};
void SetFaults(const Faults& faults);
void ResetFaults();

// Loses every secondary buffer (as when another application takes the
// device): playing stops, the status reports DSBSTATUS_BUFFERLOST, Lock and
// Play answer DSERR_BUFFERLOST until Restore. Restore leaves a loud pattern
// in the buffer, so a caller that forgets to refill is heard.
void LoseAllBuffers();
// The byte that Restore leaves in a restored buffer's memory.
constexpr BYTE kRestoredPattern = 0x5A;

// A log of the calls made on the stand-in's objects.
struct CallRecord {
  std::string object;     // "device#1", "buffer#3", "listener#1", ...
  std::string call;       // "Play", "Lock", ...
  std::string arguments;  // the arguments as text
  HRESULT result = S_OK;
};
void EnableCallLog(bool enable);
std::vector<CallRecord> TakeCallLog();

// The output that $QSB_AUDIO names: "sdl" (default), "null" or "wav:PATH".
struct OutputChoice {
  enum Kind { Sdl, Null, Wav } kind = Sdl;
  std::string path;  // for Wav
};
OutputChoice OutputFromEnvironment();
// Chooses the output for the next time it opens (tests, tools); the output
// of a running mixer is reopened.
void SetOutput(const OutputChoice& choice);
// The name of the output in use ("sdl", "null", "wav", "manual") or "" when
// none is open.
std::string CurrentOutputName();
// Frames the running output has consumed since it opened (0 when none).
uint64_t ConsumedFrames();

// The manual clock: while one exists there is no mixer thread and no SDL
// device; the mixer runs on the caller's thread in Advance, which also moves
// the installed win32::ManualTickSource (if any) by the same time, so one
// timeline drives audio and GetTickCount. The mix is kept in memory.
class ManualClock {
 public:
  // `ticks`: the tick source to move along (optional; it must already be
  // installed with win32::SetTickSource by the caller).
  explicit ManualClock(win32::ManualTickSource* ticks = nullptr);
  ~ManualClock();
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  // Mixes `ms` milliseconds (or `frames` frames) of output at the primary
  // format: cursors move, notifications fire, one-shot buffers end. Then
  // settles: waits (bounded, never sleeping) until the threads that those
  // events woke are blocked in a wait again. Answers whether they settled.
  bool Advance(DWORD ms);
  bool AdvanceFrames(DWORD frames);
  // Settles without advancing.
  bool Settle();

  // The mix so far, in the primary buffer's format; Take empties it.
  std::vector<BYTE> Captured() const;
  std::vector<BYTE> TakeCaptured();
  // The primary format the mix is in.
  WAVEFORMATEX Format() const;

 private:
  bool Step(DWORD frames, uint64_t msEnd);

  win32::ManualTickSource* m_ticks;
  uint64_t m_framesTotal = 0;  // frames advanced, for the tick source
  uint64_t m_msSent = 0;
};

// Bounds how long the settle step waits for threads (real milliseconds).
constexpr DWORD kSettleLimitMs = 5000;

}  // namespace dsound
