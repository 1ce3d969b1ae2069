// The device and buffer objects: DirectSound's rules and answers over the
// mixer's state.
#include "platform/dsound/Objects.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

namespace dsound::detail {
namespace {

// Formats printf-style text into a 256-byte stack buffer, so longer text is cut to 255 characters.
// The attribute lets the compiler check each call's arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return text;
}

// Arguments are formatted only while the call log is on.
#define ARGS(...) (Logging() ? Format(__VA_ARGS__) : std::string())

// Every buffer-description flag that CreateSoundBuffer knows. A description with any other bit set
// is rejected with DSERR_INVALIDPARAM before the other rules are checked.
constexpr DWORD kKnownBufferFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_STATIC | DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE |
                                    DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                                    DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLFX | DSBCAPS_STICKYFOCUS |
                                    DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_MUTE3DATMAXDISTANCE |
                                    DSBCAPS_LOCDEFER;
// Every flag that Play accepts. Any other bit makes Play return DSERR_INVALIDPARAM.
constexpr DWORD kKnownPlayFlags = DSBPLAY_LOOPING | DSBPLAY_LOCHARDWARE | DSBPLAY_LOCSOFTWARE |
                                  DSBPLAY_TERMINATEBY_TIME | DSBPLAY_TERMINATEBY_DISTANCE |
                                  DSBPLAY_TERMINATEBY_PRIORITY;
// The voice-management termination flags. Play and AcquireResources accept them only on LOCDEFER
// buffers, and Play refuses them together with DSBPLAY_LOCSOFTWARE.
constexpr DWORD kTerminateBy = DSBPLAY_TERMINATEBY_TIME | DSBPLAY_TERMINATEBY_DISTANCE | DSBPLAY_TERMINATEBY_PRIORITY;

bool IsNullGuid(const GUID& g) {
  return g == GUID_NULL;
}

// True for a value that is neither infinite nor NaN. The 3-D validators use it so that a NaN
// coordinate cannot reach the mixer's gain and Doppler maths.
bool Finite(D3DVALUE v) {
  return std::isfinite(v);
}
bool Finite(const D3DVECTOR& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
// True when at least one component is nonzero. The listener's front and top vectors must pass
// this, because an all-zero vector gives no direction.
bool NonZero(const D3DVECTOR& v) {
  return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f;
}

// Checks a whole candidate 3-D parameter set after a change has been applied. All vectors and
// distances must be finite, both distances must be positive, the inside cone angle must not exceed
// the outside one, both angles must be at most DS3D_MAXCONEANGLE, the outside volume must lie in
// the buffer volume range, and the mode must be at most DS3DMODE_DISABLE.
bool Valid3D(const DS3DBUFFER& b) {
  return Finite(b.vPosition) && Finite(b.vVelocity) && Finite(b.vConeOrientation) &&
         b.dwInsideConeAngle <= DS3D_MAXCONEANGLE && b.dwOutsideConeAngle <= DS3D_MAXCONEANGLE &&
         b.dwInsideConeAngle <= b.dwOutsideConeAngle && b.lConeOutsideVolume >= DSBVOLUME_MIN &&
         b.lConeOutsideVolume <= DSBVOLUME_MAX && Finite(b.flMinDistance) && Finite(b.flMaxDistance) &&
         b.flMinDistance > 0.0f && b.flMaxDistance > 0.0f && b.dwMode <= DS3DMODE_DISABLE;
}

// Checks a whole candidate listener state. The distance factor must be positive, rolloff and
// Doppler must stay within their DS3D ranges, and both orientation vectors must be finite and
// nonzero.
bool ValidListener(const DS3DLISTENER& l) {
  return Finite(l.vPosition) && Finite(l.vVelocity) && Finite(l.vOrientFront) && Finite(l.vOrientTop) &&
         NonZero(l.vOrientFront) && NonZero(l.vOrientTop) && Finite(l.flDistanceFactor) && l.flDistanceFactor > 0.0f &&
         l.flRolloffFactor >= DS3D_MINROLLOFFFACTOR && l.flRolloffFactor <= DS3D_MAXROLLOFFFACTOR &&
         l.flDopplerFactor >= DS3D_MINDOPPLERFACTOR && l.flDopplerFactor <= DS3D_MAXDOPPLERFACTOR;
}

// Sets each collected event. Callers invoke it after releasing the mixer lock, so a waiting thread
// that wakes up can call back into these objects without blocking on that lock.
void Signal(const std::vector<HANDLE>& events) {
  for (HANDLE e : events) SetEvent(e);
}

}  // namespace

// Accepts only mono or stereo PCM at 8 or 16 bits within the secondary frequency range. The
// derived fields must also agree with the rest: 22050 Hz, 2 channels and 16 bits need nBlockAlign
// 2*16/8 = 4 and nAvgBytesPerSec 22050*4 = 88200. A wrong tag, channel count or bit depth gives
// DSERR_BADFORMAT; the other checks give DSERR_INVALIDPARAM; a null pointer fails first.
HRESULT CheckFormat(const WAVEFORMATEX* f) {
  if (!f) return DSERR_INVALIDPARAM;
  if (f->wFormatTag != WAVE_FORMAT_PCM) return DSERR_BADFORMAT;
  if ((f->nChannels != 1 && f->nChannels != 2) || (f->wBitsPerSample != 8 && f->wBitsPerSample != 16))
    return DSERR_BADFORMAT;
  if (f->nSamplesPerSec < DSBFREQUENCY_MIN || f->nSamplesPerSec > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
  if (f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8) return DSERR_INVALIDPARAM;
  if (f->nAvgBytesPerSec != f->nSamplesPerSec * f->nBlockAlign) return DSERR_INVALIDPARAM;
  return DS_OK;
}

// ---------------------------------------------------------------------------
// Device.
// ---------------------------------------------------------------------------
Device::Device() : m_state(std::make_shared<DeviceState>()) {
  // Device and buffer ids come from the same counter, taken under the lock, so every device and
  // buffer name in the call log is unique.
  Mixer& m = Mixer::Get();
  std::lock_guard lock(m.mutex);
  m_state->id = m.nextId++;
  m_state->listener.current = DefaultListener();
  // The name only labels this device's entries in the call log.
  m_name = "device#" + std::to_string(m_state->id);
}

Device::~Device() = default;

// Records the call when logging is on and passes the result through, so each exit can log and
// return in one expression.
HRESULT Device::Done(const char* call, const std::string& arguments, HRESULT result) {
  if (Logging()) LogCall(m_name, call, arguments, result);
  return result;
}

HRESULT Device::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  // All three interface ids return the same pointer, and each successful query adds a reference.
  if (riid == IID_IUnknown || riid == IID_IDirectSound || riid == IID_IDirectSound8) {
    *object = static_cast<IDirectSound8*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG Device::AddRef() {
  return ++m_references;
}

ULONG Device::Release() {
  // Teardown runs only when the count reaches zero; until then nothing else changes.
  const ULONG left = --m_references;
  if (left != 0) return left;
  bool wasOpen = false;
  {
    // The device's buffers go with it: they stop and leave the mix.
    Mixer& m = Mixer::Get();
    std::lock_guard lock(m.mutex);
    // Each voice is marked stopped before it is erased, because Buffer objects still hold their
    // voices through shared pointers and may outlive the device.
    for (const auto& v : m.voices) {
      if (v->device == m_state) v->playing = false;
    }
    m.voices.erase(std::remove_if(m.voices.begin(), m.voices.end(),
                                  [&](const std::shared_ptr<Voice>& v) { return v->device == m_state; }),
                   m.voices.end());
    // Only a device that was initialized counted toward m.devices and opened the output, so only
    // such a device undoes both.
    wasOpen = m_state->initialized;
    m_state->initialized = false;
    if (wasOpen) --m.devices;
  }
  // The output is closed after the lock is released, because the output functions must never be
  // called with the mixer lock held.
  if (wasOpen) DeviceClosed();
  // The object deletes itself, so no member may be touched after this line.
  delete this;
  return 0;
}

HRESULT Device::Initialize(LPCGUID device) {
  // A null device pointer means the default device, as GUID_NULL does.
  const GUID wanted = device ? *device : GUID_NULL;
  {
    Mixer& m = Mixer::Get();
    std::lock_guard lock(m.mutex);
    // The lock is released before the enumeration below, so ListOutputDevices runs without the
    // mixer lock.
    if (m_state->initialized) return Done("Initialize", "", DSERR_ALREADYINITIALIZED);
  }
  // Both GUID_NULL and DSDEVID_DefaultPlayback skip the lookup. Any other GUID must match an
  // enumerated output, or the call fails with DSERR_NODRIVER.
  if (!IsNullGuid(wanted) && !(wanted == DSDEVID_DefaultPlayback)) {
    bool known = false;
    for (const OutputDevice& d : ListOutputDevices()) known = known || d.guid == wanted;
    if (!known) return Done("Initialize", "unknown device", DSERR_NODRIVER);
  }
  {
    Mixer& m = Mixer::Get();
    std::lock_guard lock(m.mutex);
    m_state->initialized = true;
    // DSDEVID_DefaultPlayback is stored as GUID_NULL, so DeviceOpened sees a single value for the
    // default output.
    m_state->guid = wanted == DSDEVID_DefaultPlayback ? GUID_NULL : wanted;
    ++m.devices;
    // The primary buffer's voice exists from Initialize on and stays in the mix until the device's
    // last release. Primary Buffer objects created later all wrap this one voice.
    m_primary = std::make_shared<Voice>();
    m_primary->id = m.nextId++;
    m_primary->device = m_state;
    m_primary->primary = true;
    m_primary->flags = DSBCAPS_PRIMARYBUFFER;
    m.voices.push_back(m_primary);
  }
  // Called after the lock is released, as the output functions require.
  DeviceOpened(m_state->guid);
  return Done("Initialize", IsNullGuid(wanted) ? "default" : "guid", DS_OK);
}

HRESULT Device::GetCaps(LPDSCAPS caps) {
  Mixer& m = Mixer::Get();
  std::lock_guard lock(m.mutex);
  if (!m_state->initialized) return Done("GetCaps", "", DSERR_UNINITIALIZED);
  if (!caps || caps->dwSize != sizeof(DSCAPS)) return Done("GetCaps", "", DSERR_INVALIDPARAM);
  // A configured fault makes GetCaps fail with the configured result after the size check. Unlike
  // failCreates it is not counted down, so it persists until it is cleared.
  if (m.faults.failGetCaps) return Done("GetCaps", "", m.faults.capsResult);
  // The structure is zeroed first, so only the listed fields and the profile's flags report
  // anything.
  std::memset(caps, 0, sizeof(DSCAPS));
  caps->dwSize = sizeof(DSCAPS);
  caps->dwFlags = m.caps.flags;
  caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
  caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
  caps->dwPrimaryBuffers = 1;
  return Done("GetCaps", ARGS("flags=0x%X", caps->dwFlags), DS_OK);
}

HRESULT Device::SetCooperativeLevel(HWND window, DWORD level) {
  Mixer& m = Mixer::Get();
  std::lock_guard lock(m.mutex);
  const std::string args = ARGS("window=%p level=%u", static_cast<void*>(window), level);
  if (!m_state->initialized) return Done("SetCooperativeLevel", args, DSERR_UNINITIALIZED);
  if (!window) return Done("SetCooperativeLevel", args, DSERR_INVALIDPARAM);
  // Writing the primary buffer directly is not offered: the mixer owns it.
  if (level == DSSCL_WRITEPRIMARY) return Done("SetCooperativeLevel", args, DSERR_UNSUPPORTED);
  // This relies on the DSSCL constants being contiguous from normal to exclusive; any value
  // outside that range is rejected.
  if (level < DSSCL_NORMAL || level > DSSCL_EXCLUSIVE) return Done("SetCooperativeLevel", args, DSERR_INVALIDPARAM);
  m_state->window = window;
  m_state->level = level;
  return Done("SetCooperativeLevel", args, DS_OK);
}

HRESULT Device::CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** out, LPUNKNOWN outer) {
  if (out) *out = nullptr;
  Mixer& m = Mixer::Get();
  std::unique_lock lock(m.mutex);
  // The arguments are built before validation so that even a null-pointer failure is logged, with
  // empty arguments.
  const std::string args = desc ? ARGS("flags=0x%X bytes=%u", desc->dwFlags, desc->dwBufferBytes) : std::string();
  auto fail = [&](HRESULT hr) { return Done("CreateSoundBuffer", args, hr); };
  if (!desc || !out) return fail(DSERR_INVALIDPARAM);
  if (outer) return fail(DSERR_NOAGGREGATION);
  if (!m_state->initialized) return fail(DSERR_UNINITIALIZED);
  if (desc->dwSize != sizeof(DSBUFFERDESC) && desc->dwSize != sizeof(DSBUFFERDESC1)) return fail(DSERR_INVALIDPARAM);
  // Fault injection: each pending failure consumes one create call and returns the configured
  // result, before any flag is examined.
  if (m.faults.failCreates > 0) {
    --m.faults.failCreates;
    return fail(m.faults.createResult);
  }
  const DWORD flags = desc->dwFlags;
  // Only the full DSBUFFERDESC has the guid3DAlgorithm field. The older DSBUFFERDESC1 layout is
  // treated as having no algorithm.
  const GUID algorithm = desc->dwSize == sizeof(DSBUFFERDESC) ? desc->guid3DAlgorithm : GUID_NULL;
  if (flags & ~kKnownBufferFlags) return fail(DSERR_INVALIDPARAM);
  if ((flags & DSBCAPS_LOCHARDWARE) && (flags & DSBCAPS_LOCSOFTWARE)) return fail(DSERR_INVALIDPARAM);
  if ((flags & DSBCAPS_LOCDEFER) && (flags & (DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE)))
    return fail(DSERR_INVALIDPARAM);
  if ((flags & DSBCAPS_CTRL3D) && (flags & DSBCAPS_CTRLPAN)) return fail(DSERR_INVALIDPARAM);
  // Effects are not offered by this mixer.
  if (flags & DSBCAPS_CTRLFX) return fail(DSERR_UNSUPPORTED);

  // A primary request creates no voice. It returns another Buffer object over the device's single
  // primary voice, and the object keeps the flags it was asked for, which GetCaps, QueryInterface
  // and the volume and pan calls consult.
  if (flags & DSBCAPS_PRIMARYBUFFER) {
    if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return fail(DSERR_INVALIDPARAM);
    if (flags & (DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_LOCDEFER | DSBCAPS_STATIC))
      return fail(DSERR_INVALIDPARAM);
    if (!IsNullGuid(algorithm)) return fail(DSERR_INVALIDPARAM);
    // The shared primary voice accumulates the 3-D, volume and pan controls of every primary
    // object created on this device.
    m_primary->flags |= flags & (DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN);
    *out = static_cast<IDirectSoundBuffer8*>(new Buffer(m_primary, flags));
    return fail(DS_OK);
  }

  // The mixer is software: there are no hardware voices to place a buffer on.
  if (flags & DSBCAPS_LOCHARDWARE) return fail(DSERR_INVALIDCALL);
  const WAVEFORMATEX* f = desc->lpwfxFormat;
  if (!f) return fail(DSERR_INVALIDPARAM);
  if (const HRESULT hr = CheckFormat(f); FAILED(hr)) return fail(hr);
  // The caps profile must advertise both the channel layout and the sample width of the format.
  // For example, 8-bit mono needs DSCAPS_SECONDARYMONO and DSCAPS_SECONDARY8BIT together.
  const DWORD capsNeeded = (f->nChannels == 1 ? DSCAPS_SECONDARYMONO : DSCAPS_SECONDARYSTEREO) |
                           (f->wBitsPerSample == 8 ? DSCAPS_SECONDARY8BIT : DSCAPS_SECONDARY16BIT);
  if ((m.caps.flags & capsNeeded) != capsNeeded) return fail(DSERR_BADFORMAT);
  if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX) return fail(DSERR_INVALIDPARAM);
  // The size is rounded down to whole frames. For example, 1003 bytes at nBlockAlign 4 becomes
  // 1000 bytes, which is 250 frames.
  const DWORD bytes = desc->dwBufferBytes - desc->dwBufferBytes % f->nBlockAlign;
  if (bytes == 0) return fail(DSERR_INVALIDPARAM);
  // 3-D buffers must be mono, since Compute3D derives the left and right gains itself.
  if ((flags & DSBCAPS_CTRL3D) && f->nChannels != 1) return fail(DSERR_INVALIDPARAM);
  if (!IsNullGuid(algorithm)) {
    if (!(flags & DSBCAPS_CTRL3D)) return fail(DSERR_INVALIDPARAM);
    if (!(algorithm == DS3DALG_NO_VIRTUALIZATION) && !(algorithm == DS3DALG_HRTF_FULL) &&
        !(algorithm == DS3DALG_HRTF_LIGHT))
      return fail(DSERR_INVALIDPARAM);
  }

  auto voice = std::make_shared<Voice>();
  try {
    // New memory is filled with silence, which is 0x80 for unsigned 8-bit samples and 0 for signed
    // 16-bit samples. An allocation failure is reported as DSERR_OUTOFMEMORY instead of throwing.
    voice->memory = std::make_shared<std::vector<BYTE>>(bytes, f->wBitsPerSample == 8 ? 0x80 : 0x00);
  } catch (const std::bad_alloc&) {
    return fail(DSERR_OUTOFMEMORY);
  }
  voice->id = m.nextId++;
  voice->device = m_state;
  voice->flags = flags;
  voice->format = *f;
  // The stored format never carries extra bytes, so GetFormat can return exactly
  // sizeof(WAVEFORMATEX).
  voice->format.cbSize = 0;
  voice->bytes = bytes;
  voice->frames = bytes / f->nBlockAlign;
  voice->algorithm = algorithm;
  voice->params3d = DefaultBuffer3D();
  // A LOCDEFER buffer has no location until Play or AcquireResources gives it one, and GetStatus
  // reports none until then.
  if (!(flags & DSBCAPS_LOCDEFER)) voice->location = DSBSTATUS_LOCSOFTWARE;
  m.voices.push_back(voice);
  *out = static_cast<IDirectSoundBuffer8*>(new Buffer(voice, flags));
  return Done("CreateSoundBuffer", args + ARGS(" -> buffer#%d", voice->id), DS_OK);
}

HRESULT Device::DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) {
  if (duplicate) *duplicate = nullptr;
  Mixer& m = Mixer::Get();
  std::lock_guard lock(m.mutex);
  if (!m_state->initialized) return Done("DuplicateSoundBuffer", "", DSERR_UNINITIALIZED);
  // Only objects of this implementation can be duplicated. Any other pointer, including null,
  // fails the cast and yields DSERR_INVALIDPARAM.
  auto* source = dynamic_cast<Buffer*>(original);
  if (!source || !duplicate) return Done("DuplicateSoundBuffer", "", DSERR_INVALIDPARAM);
  const Voice& from = *source->GetVoice();
  if (from.primary) return Done("DuplicateSoundBuffer", "primary", DSERR_INVALIDCALL);
  // The duplicate starts stopped at position zero, with no notifications, locks or pending 3-D
  // changes, because the fields not copied below keep their defaults.
  auto voice = std::make_shared<Voice>();
  voice->id = m.nextId++;
  voice->device = m_state;
  voice->flags = from.flags;
  voice->format = from.format;
  voice->memory = from.memory;  // the samples are shared, nothing else
  voice->bytes = from.bytes;
  voice->frames = from.frames;
  // A duplicate of a lost buffer is lost too. Restoring either one clears the flag on both, since
  // they share memory.
  voice->lost = from.lost;
  voice->volume = from.volume;
  voice->pan = from.pan;
  voice->frequency = from.frequency;
  voice->algorithm = from.algorithm;
  voice->params3d = from.params3d;
  if (!(from.flags & DSBCAPS_LOCDEFER)) voice->location = DSBSTATUS_LOCSOFTWARE;
  m.voices.push_back(voice);
  *duplicate = static_cast<IDirectSoundBuffer8*>(new Buffer(voice, from.flags));
  return Done("DuplicateSoundBuffer", ARGS("buffer#%d -> buffer#%d", from.id, voice->id), DS_OK);
}

HRESULT Device::Compact() {
  std::lock_guard lock(Mixer::Get().mutex);
  if (!m_state->initialized) return Done("Compact", "", DSERR_UNINITIALIZED);
  // Compact needs the priority level or higher; past that check it changes nothing.
  if (m_state->level < DSSCL_PRIORITY) return Done("Compact", "", DSERR_PRIOLEVELNEEDED);
  return Done("Compact", "", DS_OK);
}

HRESULT Device::GetSpeakerConfig(LPDWORD config) {
  std::lock_guard lock(Mixer::Get().mutex);
  if (!m_state->initialized) return Done("GetSpeakerConfig", "", DSERR_UNINITIALIZED);
  if (!config) return Done("GetSpeakerConfig", "", DSERR_INVALIDPARAM);
  *config = m_state->speakerConfig;
  return Done("GetSpeakerConfig", "", DS_OK);
}

HRESULT Device::SetSpeakerConfig(DWORD config) {
  std::lock_guard lock(Mixer::Get().mutex);
  if (!m_state->initialized) return Done("SetSpeakerConfig", "", DSERR_UNINITIALIZED);
  // Only the configuration part is range-checked. The whole value, including any geometry bits, is
  // stored and returned unchanged by GetSpeakerConfig.
  const DWORD kind = DSSPEAKER_CONFIG(config);
  if (kind < DSSPEAKER_HEADPHONE || kind > DSSPEAKER_SURROUND) return Done("SetSpeakerConfig", "", DSERR_INVALIDPARAM);
  m_state->speakerConfig = config;
  return Done("SetSpeakerConfig", "", DS_OK);
}

HRESULT Device::VerifyCertification(LPDWORD certified) {
  Mixer& m = Mixer::Get();
  std::lock_guard lock(m.mutex);
  if (!m_state->initialized) return Done("VerifyCertification", "", DSERR_UNINITIALIZED);
  if (!certified) return Done("VerifyCertification", "", DSERR_INVALIDPARAM);
  *certified = (m.caps.flags & DSCAPS_CERTIFIED) ? DS_CERTIFIED : DS_UNCERTIFIED;
  return Done("VerifyCertification", "", DS_OK);
}

// ---------------------------------------------------------------------------
// Buffer.
// ---------------------------------------------------------------------------
Buffer::Buffer(std::shared_ptr<Voice> voice, DWORD objectFlags)
    : m_voice(std::move(voice)), m_objectFlags(objectFlags) {
  // Primary objects over the same voice share one log name, because they share the voice's id.
  m_name = (m_voice->primary ? "primary#" : "buffer#") + std::to_string(m_voice->id);
}

Buffer::~Buffer() = default;

HRESULT Buffer::Done(const char* call, const std::string& arguments, HRESULT result) {
  if (Logging()) LogCall(m_name, call, arguments, result);
  return result;
}

HRESULT Buffer::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  const bool primary = m_voice->primary;
  // A primary object offers IUnknown and IDirectSoundBuffer, plus the listener interface only if
  // this object was created with DSBCAPS_CTRL3D. A secondary buffer also offers
  // IDirectSoundBuffer8, and offers the 3-D buffer and notify interfaces only when its flags
  // include DSBCAPS_CTRL3D or DSBCAPS_CTRLPOSITIONNOTIFY respectively.
  if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer) {
    *object = static_cast<IDirectSoundBuffer*>(static_cast<IDirectSoundBuffer8*>(this));
  } else if (riid == IID_IDirectSoundBuffer8 && !primary) {
    *object = static_cast<IDirectSoundBuffer8*>(this);
  } else if (riid == IID_IDirectSound3DBuffer && !primary && (m_voice->flags & DSBCAPS_CTRL3D)) {
    *object = static_cast<IDirectSound3DBuffer*>(this);
  } else if (riid == IID_IDirectSound3DListener && primary && (m_objectFlags & DSBCAPS_CTRL3D)) {
    *object = static_cast<IDirectSound3DListener*>(this);
  } else if (riid == IID_IDirectSoundNotify && !primary && (m_voice->flags & DSBCAPS_CTRLPOSITIONNOTIFY)) {
    *object = static_cast<IDirectSoundNotify*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG Buffer::AddRef() {
  return ++m_references;
}

ULONG Buffer::Release() {
  const ULONG left = --m_references;
  if (left != 0) return left;
  // The primary voice belongs to the device and stays in the mix until the device is released. A
  // secondary voice is stopped and leaves the mix together with its last object.
  if (!m_voice->primary) {
    Mixer& m = Mixer::Get();
    std::lock_guard lock(m.mutex);
    m_voice->playing = false;
    m.voices.erase(std::remove(m.voices.begin(), m.voices.end(), m_voice), m.voices.end());
  }
  delete this;
  return 0;
}

HRESULT Buffer::GetCaps(LPDSBCAPS caps) {
  Mixer& m = Mixer::Get();
  std::lock_guard lock(m.mutex);
  if (!caps || caps->dwSize != sizeof(DSBCAPS)) return Done("GetCaps", "", DSERR_INVALIDPARAM);
  const Voice& v = *m_voice;
  // For a primary object the reported flags are the ones it was created with. For a secondary
  // buffer they are the voice's flags.
  caps->dwFlags = v.primary ? (DSBCAPS_PRIMARYBUFFER | (m_objectFlags & ~DSBCAPS_PRIMARYBUFFER)) : v.flags;
  // Once a LOCDEFER buffer has a location, it reports DSBCAPS_LOCSOFTWARE in place of
  // DSBCAPS_LOCDEFER.
  if (v.location) caps->dwFlags = (caps->dwFlags & ~DSBCAPS_LOCDEFER) | DSBCAPS_LOCSOFTWARE;
  // The primary buffer's size follows the current primary format, so it changes after SetFormat.
  caps->dwBufferBytes = v.primary ? PrimaryBytes(m.primaryFormat) : v.bytes;
  caps->dwUnlockTransferRate = 0;
  caps->dwPlayCpuOverhead = 0;
  return Done("GetCaps", "", DS_OK);
}

HRESULT Buffer::GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) {
  std::lock_guard lock(Mixer::Get().mutex);
  // Either cursor pointer may be null, but not both.
  if (!playCursor && !writeCursor) return Done("GetCurrentPosition", "", DSERR_INVALIDPARAM);
  DWORD play = 0;
  DWORD write = 0;
  Cursors(*m_voice, &play, &write);
  if (playCursor) *playCursor = play;
  if (writeCursor) *writeCursor = write;
  return Done("GetCurrentPosition", ARGS("play=%u write=%u", play, write), DS_OK);
}

HRESULT Buffer::GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, LPDWORD sizeWritten) {
  Mixer& m = Mixer::Get();
  std::lock_guard lock(m.mutex);
  if (!format && !sizeWritten) return Done("GetFormat", "", DSERR_INVALIDPARAM);
  if (format) {
    // Only a full WAVEFORMATEX fits. With a null format the call just reports the size needed.
    if (sizeAllocated < sizeof(WAVEFORMATEX)) return Done("GetFormat", "", DSERR_INVALIDPARAM);
    *format = m_voice->primary ? m.primaryFormat : m_voice->format;
  }
  if (sizeWritten) *sizeWritten = sizeof(WAVEFORMATEX);
  return Done("GetFormat", "", DS_OK);
}

HRESULT Buffer::GetVolume(LPLONG volume) {
  Mixer& m = Mixer::Get();
  std::lock_guard lock(m.mutex);
  if (!volume) return Done("GetVolume", "", DSERR_INVALIDPARAM);
  // A primary object checks its own creation flags, while a secondary checks its voice's. The
  // primary's value is stored on the device, where it scales everything the device plays.
  const DWORD flags = m_voice->primary ? m_objectFlags : m_voice->flags;
  if (!(flags & DSBCAPS_CTRLVOLUME)) return Done("GetVolume", "", DSERR_CONTROLUNAVAIL);
  *volume = m_voice->primary ? m_voice->device->primaryVolume : m_voice->volume;
  return Done("GetVolume", "", DS_OK);
}

HRESULT Buffer::GetPan(LPLONG pan) {
  Mixer& m = Mixer::Get();
  std::lock_guard lock(m.mutex);
  if (!pan) return Done("GetPan", "", DSERR_INVALIDPARAM);
  const DWORD flags = m_voice->primary ? m_objectFlags : m_voice->flags;
  if (!(flags & DSBCAPS_CTRLPAN)) return Done("GetPan", "", DSERR_CONTROLUNAVAIL);
  *pan = m_voice->primary ? m_voice->device->primaryPan : m_voice->pan;
  return Done("GetPan", "", DS_OK);
}

HRESULT Buffer::GetFrequency(LPDWORD frequency) {
  std::lock_guard lock(Mixer::Get().mutex);
  if (!frequency) return Done("GetFrequency", "", DSERR_INVALIDPARAM);
  if (m_voice->primary || !(m_voice->flags & DSBCAPS_CTRLFREQUENCY))
    return Done("GetFrequency", "", DSERR_CONTROLUNAVAIL);
  *frequency = m_voice->frequency ? m_voice->frequency : m_voice->format.nSamplesPerSec;
  return Done("GetFrequency", "", DS_OK);
}

HRESULT Buffer::GetStatus(LPDWORD status) {
  std::lock_guard lock(Mixer::Get().mutex);
  if (!status) return Done("GetStatus", "", DSERR_INVALIDPARAM);
  const Voice& v = *m_voice;
  DWORD s = 0;
  if (v.primary) {
    // The primary buffer always reports playing and looping, whatever Play or Stop did, and never
    // reports lost or a location.
    s = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;  // the primary buffer plays while the mixer runs
  } else {
    if (v.playing) s |= DSBSTATUS_PLAYING | (v.looping ? DSBSTATUS_LOOPING : 0);
    if (v.lost) s |= DSBSTATUS_BUFFERLOST;
    s |= v.location;
    if (v.terminated) s |= DSBSTATUS_TERMINATED;
  }
  *status = s;
  return Done("GetStatus", ARGS("-> 0x%X", s), DS_OK);
}

HRESULT Buffer::Initialize(IDirectSound*, LPCDSBUFFERDESC) {
  return Done("Initialize", "", DSERR_ALREADYINITIALIZED);
}

HRESULT Buffer::Lock(DWORD offset, DWORD bytes, LPVOID* audio1, LPDWORD bytes1, LPVOID* audio2, LPDWORD bytes2,
                     DWORD flags) {
  std::lock_guard lock(Mixer::Get().mutex);
  Voice& v = *m_voice;
  const std::string args = ARGS("offset=%u bytes=%u flags=0x%X", offset, bytes, flags);
  if (audio1) *audio1 = nullptr;
  if (bytes1) *bytes1 = 0;
  if (audio2) *audio2 = nullptr;
  if (bytes2) *bytes2 = 0;
  if (!audio1 || !bytes1) return Done("Lock", args, DSERR_INVALIDPARAM);
  // Only the two documented lock flags are allowed.
  if (flags & ~static_cast<DWORD>(DSBLOCK_FROMWRITECURSOR | DSBLOCK_ENTIREBUFFER))
    return Done("Lock", args, DSERR_INVALIDPARAM);
  // The mixer owns the primary buffer (see SetCooperativeLevel).
  if (v.primary) return Done("Lock", args, DSERR_PRIOLEVELNEEDED);
  if (v.lost) return Done("Lock", args, DSERR_BUFFERLOST);
  if (flags & DSBLOCK_FROMWRITECURSOR) {
    DWORD play = 0;
    // DSBLOCK_FROMWRITECURSOR ignores the offset the caller passed and starts at the current write
    // cursor instead.
    Cursors(v, &play, &offset);
  }
  if (flags & DSBLOCK_ENTIREBUFFER) bytes = v.bytes;
  // The request must start inside the buffer and must cover 1 to v.bytes bytes.
  if (offset >= v.bytes || bytes == 0 || bytes > v.bytes) return Done("Lock", args, DSERR_INVALIDPARAM);
  LockRegion region;
  region.first = v.memory->data() + offset;
  // A request that runs past the end wraps to the start. For example, with 1000 bytes, offset 800
  // and 400 bytes, the first part is 200 bytes at 800 and the second is 200 bytes at 0.
  region.firstBytes = std::min(bytes, v.bytes - offset);
  if (region.firstBytes < bytes) {
    if (!audio2 || !bytes2) return Done("Lock", args, DSERR_INVALIDPARAM);
    region.second = v.memory->data();
    region.secondBytes = bytes - region.firstBytes;
  }
  // Each lock is remembered so that Unlock can match it by its first pointer. Several locks may be
  // open at once.
  v.locks.push_back(region);
  *audio1 = region.first;
  *bytes1 = region.firstBytes;
  if (audio2) *audio2 = region.second;
  if (bytes2) *bytes2 = region.secondBytes;
  return Done("Lock", args + ARGS(" -> %u+%u", region.firstBytes, region.secondBytes), DS_OK);
}

HRESULT Buffer::Unlock(LPVOID audio1, DWORD bytes1, LPVOID audio2, DWORD bytes2) {
  std::lock_guard lock(Mixer::Get().mutex);
  Voice& v = *m_voice;
  const std::string args = ARGS("bytes1=%u bytes2=%u", bytes1, bytes2);
  // The lock to release is found by its first pointer, so an Unlock must pass back the audio1 that
  // Lock returned.
  auto it = std::find_if(v.locks.begin(), v.locks.end(), [&](const LockRegion& r) { return r.first == audio1; });
  if (!audio1 || it == v.locks.end()) return Done("Unlock", args, DSERR_INVALIDPARAM);
  // The caller may report fewer bytes than were locked, but not more, and a second pointer must
  // match the lock's second part. Any mismatch leaves the lock open.
  if (bytes1 > it->firstBytes || (audio2 && audio2 != it->second) || bytes2 > it->secondBytes ||
      (!audio2 && bytes2 != 0))
    return Done("Unlock", args, DSERR_INVALIDPARAM);
  v.locks.erase(it);
  return Done("Unlock", args, DS_OK);
}

HRESULT Buffer::Play(DWORD reserved1, DWORD priority, DWORD flags) {
  std::lock_guard lock(Mixer::Get().mutex);
  Voice& v = *m_voice;
  const std::string args = ARGS("priority=%u flags=0x%X", priority, flags);
  if (reserved1 != 0 || (flags & ~kKnownPlayFlags)) return Done("Play", args, DSERR_INVALIDPARAM);
  // Play on a primary buffer only validates its arguments. The mixer plays it anyway, so nothing
  // changes.
  if (v.primary) {
    // The primary buffer only ever plays looping.
    if (!(flags & DSBPLAY_LOOPING) || priority != 0) return Done("Play", args, DSERR_INVALIDPARAM);
    return Done("Play", args, DS_OK);
  }
  if (v.lost) return Done("Play", args, DSERR_BUFFERLOST);
  const bool deferred = (v.flags & DSBCAPS_LOCDEFER) != 0;
  // Only LOCDEFER buffers accept a priority or location and termination flags. Other buffers must
  // pass priority 0 and none of those flags.
  if (!deferred && (priority != 0 || (flags & (DSBPLAY_LOCHARDWARE | DSBPLAY_LOCSOFTWARE | kTerminateBy))))
    return Done("Play", args, DSERR_INVALIDPARAM);
  if ((flags & DSBPLAY_LOCHARDWARE) && (flags & DSBPLAY_LOCSOFTWARE)) return Done("Play", args, DSERR_INVALIDPARAM);
  if ((flags & DSBPLAY_LOCSOFTWARE) && (flags & kTerminateBy)) return Done("Play", args, DSERR_INVALIDPARAM);
  // No hardware voices: a buffer that must play in hardware cannot.
  if (flags & DSBPLAY_LOCHARDWARE) return Done("Play", args, DSERR_INVALIDCALL);
  // Playback continues from the current position, since Play does not reset it. Calling Play on a
  // playing buffer only updates its looping, flags and priority.
  v.playing = true;
  v.looping = (flags & DSBPLAY_LOOPING) != 0;
  v.playFlags = flags;
  v.priority = priority;
  // Playing gives a LOCDEFER buffer its software location and clears any earlier termination.
  v.location = DSBSTATUS_LOCSOFTWARE;
  v.terminated = false;
  return Done("Play", args, DS_OK);
}

HRESULT Buffer::SetCurrentPosition(DWORD newPosition) {
  std::lock_guard lock(Mixer::Get().mutex);
  Voice& v = *m_voice;
  const std::string args = ARGS("%u", newPosition);
  if (v.primary) return Done("SetCurrentPosition", args, DSERR_INVALIDCALL);
  if (newPosition >= v.bytes) return Done("SetCurrentPosition", args, DSERR_INVALIDPARAM);
  // The byte offset is converted to a whole frame in 32.32 fixed point. For example, 1002 bytes at
  // nBlockAlign 4 is frame 250, stored as 250 << 32, and the remaining 2 bytes are dropped.
  v.position = static_cast<uint64_t>(newPosition / v.format.nBlockAlign) << 32;
  return Done("SetCurrentPosition", args, DS_OK);
}

HRESULT Buffer::SetFormat(LPCWAVEFORMATEX format) {
  Mixer& m = Mixer::Get();
  {
    std::lock_guard lock(m.mutex);
    const std::string args =
        format ? ARGS("%u Hz %u ch %u bit", format->nSamplesPerSec, format->nChannels, format->wBitsPerSample)
               : std::string();
    // Only the primary buffer's format can be set, and only on a device at the priority level or
    // higher.
    if (!m_voice->primary) return Done("SetFormat", args, DSERR_INVALIDCALL);
    if (m_voice->device->level < DSSCL_PRIORITY) return Done("SetFormat", args, DSERR_PRIOLEVELNEEDED);
    if (const HRESULT hr = CheckFormat(format); FAILED(hr)) return Done("SetFormat", args, hr);
    const DWORD needed = (format->nChannels == 1 ? DSCAPS_PRIMARYMONO : DSCAPS_PRIMARYSTEREO) |
                         (format->wBitsPerSample == 8 ? DSCAPS_PRIMARY8BIT : DSCAPS_PRIMARY16BIT);
    if ((m.caps.flags & needed) != needed) return Done("SetFormat", args, DSERR_BADFORMAT);
    const WAVEFORMATEX& now = m.primaryFormat;
    const bool same = now.nChannels == format->nChannels && now.nSamplesPerSec == format->nSamplesPerSec &&
                      now.wBitsPerSample == format->wBitsPerSample;
    // A format with the same channels, rate and bits changes nothing and does not reopen the
    // output.
    if (same) return Done("SetFormat", args, DS_OK);
    m.primaryFormat = *format;
    m.primaryFormat.cbSize = 0;
    // The success is logged inside the lock. The output is then reopened after the lock is
    // released, as FormatChanged requires.
    Done("SetFormat", args, DS_OK);
  }
  FormatChanged();
  return DS_OK;
}

HRESULT Buffer::SetVolume(LONG volume) {
  Mixer& m = Mixer::Get();
  std::lock_guard lock(m.mutex);
  const std::string args = ARGS("%d", volume);
  const DWORD flags = m_voice->primary ? m_objectFlags : m_voice->flags;
  if (!(flags & DSBCAPS_CTRLVOLUME)) return Done("SetVolume", args, DSERR_CONTROLUNAVAIL);
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return Done("SetVolume", args, DSERR_INVALIDPARAM);
  (m_voice->primary ? m_voice->device->primaryVolume : m_voice->volume) = volume;
  return Done("SetVolume", args, DS_OK);
}

HRESULT Buffer::SetPan(LONG pan) {
  Mixer& m = Mixer::Get();
  std::lock_guard lock(m.mutex);
  const std::string args = ARGS("%d", pan);
  const DWORD flags = m_voice->primary ? m_objectFlags : m_voice->flags;
  if (!(flags & DSBCAPS_CTRLPAN)) return Done("SetPan", args, DSERR_CONTROLUNAVAIL);
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return Done("SetPan", args, DSERR_INVALIDPARAM);
  (m_voice->primary ? m_voice->device->primaryPan : m_voice->pan) = pan;
  return Done("SetPan", args, DS_OK);
}

HRESULT Buffer::SetFrequency(DWORD frequency) {
  std::lock_guard lock(Mixer::Get().mutex);
  const std::string args = ARGS("%u", frequency);
  if (m_voice->primary || !(m_voice->flags & DSBCAPS_CTRLFREQUENCY))
    return Done("SetFrequency", args, DSERR_CONTROLUNAVAIL);
  // DSBFREQUENCY_ORIGINAL is stored as given, meaning the format's rate. Any other value must lie
  // in the supported range.
  if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX))
    return Done("SetFrequency", args, DSERR_INVALIDPARAM);
  m_voice->frequency = frequency;
  return Done("SetFrequency", args, DS_OK);
}

HRESULT Buffer::Stop() {
  std::vector<HANDLE> events;
  {
    std::lock_guard lock(Mixer::Get().mutex);
    Voice& v = *m_voice;
    // Stopping a stopped buffer, or the primary buffer, returns DS_OK and signals nothing. The
    // position is kept, so a later Play resumes from it.
    if (!v.primary && v.playing) {
      v.playing = false;
      // Only the stop notifications fire on Stop. They are collected under the lock and set after
      // it is released.
      for (const DSBPOSITIONNOTIFY& n : v.notifications)
        if (n.dwOffset == DSBPN_OFFSETSTOP) events.push_back(n.hEventNotify);
    }
    Done("Stop", "", DS_OK);
  }
  Signal(events);
  return DS_OK;
}

HRESULT Buffer::Restore() {
  Mixer& m = Mixer::Get();
  std::lock_guard lock(m.mutex);
  Voice& v = *m_voice;
  // Restoring a buffer that is not lost is a no-op that succeeds.
  if (!v.lost) return Done("Restore", "", DS_OK);
  // Fault injection: each remaining failure makes one Restore report the buffer as still lost.
  if (v.restoreFailuresLeft > 0) {
    --v.restoreFailuresLeft;
    return Done("Restore", "", DSERR_BUFFERLOST);
  }
  // The memory comes back with whatever the device left in it: a caller
  // must refill it.
  std::fill(v.memory->begin(), v.memory->end(), kRestoredPattern);
  v.lost = false;
  // Duplicates of the same memory come back with it.
  for (const auto& other : m.voices)
    if (other->memory == v.memory) other->lost = false;
  return Done("Restore", "", DS_OK);
}

// No effects are offered, so SetFX always fails with DSERR_CONTROLUNAVAIL and touches neither its
// array nor its result codes.
HRESULT Buffer::SetFX(DWORD effectsCount, LPDSEFFECTDESC, LPDWORD) {
  return Done("SetFX", ARGS("%u", effectsCount), DSERR_CONTROLUNAVAIL);
}

HRESULT Buffer::AcquireResources(DWORD flags, DWORD, LPDWORD) {
  std::lock_guard lock(Mixer::Get().mutex);
  Voice& v = *m_voice;
  // Only a LOCDEFER secondary buffer can acquire a location. A software location is granted
  // without starting playback, and a hardware request fails.
  if (v.primary || !(v.flags & DSBCAPS_LOCDEFER)) return Done("AcquireResources", "", DSERR_INVALIDCALL);
  if (flags & ~static_cast<DWORD>(DSBPLAY_LOCHARDWARE | DSBPLAY_LOCSOFTWARE | kTerminateBy))
    return Done("AcquireResources", "", DSERR_INVALIDPARAM);
  if (flags & DSBPLAY_LOCHARDWARE) return Done("AcquireResources", "", DSERR_INVALIDCALL);
  v.location = DSBSTATUS_LOCSOFTWARE;
  return Done("AcquireResources", "", DS_OK);
}

// No effect objects exist, so the lookup always fails, after clearing the result.
HRESULT Buffer::GetObjectInPath(REFGUID, DWORD, REFGUID, LPVOID* result) {
  if (!result) return Done("GetObjectInPath", "", DSERR_INVALIDPARAM);
  *result = nullptr;
  return Done("GetObjectInPath", "", DSERR_OBJECTNOTFOUND);
}

HRESULT Buffer::SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) {
  std::lock_guard lock(Mixer::Get().mutex);
  Voice& v = *m_voice;
  const std::string args = ARGS("count=%u", count);
  if (v.primary || !(v.flags & DSBCAPS_CTRLPOSITIONNOTIFY))
    return Done("SetNotificationPositions", args, DSERR_CONTROLUNAVAIL);
  // The list cannot change while the buffer plays.
  if (v.playing) return Done("SetNotificationPositions", args, DSERR_INVALIDCALL);
  if (count > 0 && !positions) return Done("SetNotificationPositions", args, DSERR_INVALIDPARAM);
  // At most one entry per byte offset plus one for the stop position.
  if (count > v.bytes + 1) return Done("SetNotificationPositions", args, DSERR_INVALIDPARAM);
  for (DWORD i = 0; i < count; ++i) {
    // Each entry needs an event, and an offset inside the buffer or DSBPN_OFFSETSTOP.
    if ((positions[i].dwOffset >= v.bytes && positions[i].dwOffset != DSBPN_OFFSETSTOP) || !positions[i].hEventNotify)
      return Done("SetNotificationPositions", args, DSERR_INVALIDPARAM);
  }
  // The new list replaces the old one entirely. A count of 0 clears it.
  v.notifications.assign(positions, positions + count);
  return Done("SetNotificationPositions", args, DS_OK);
}

// ---------------------------------------------------------------------------
// 3-D buffer and listener.
// ---------------------------------------------------------------------------
HRESULT Buffer::Change3D(const char* call, const std::string& arguments, DWORD apply,
                         const std::function<void(DS3DBUFFER&)>& change) {
  std::lock_guard lock(Mixer::Get().mutex);
  Voice& v = *m_voice;
  if (apply != DS3D_IMMEDIATE && apply != DS3D_DEFERRED) return Done(call, arguments, DSERR_INVALIDPARAM);
  // A deferred change builds on any pending deferred set, so consecutive deferred calls
  // accumulate. Otherwise it starts from the current parameters.
  DS3DBUFFER next = apply == DS3D_DEFERRED && v.pending3d ? v.deferred3d : v.params3d;
  change(next);
  // The whole resulting set is validated, so a change that breaks a rule together with an
  // untouched field fails as well. For example, an inside angle larger than the stored outside
  // angle fails. On failure nothing is stored.
  if (!Valid3D(next)) return Done(call, arguments, DSERR_INVALIDPARAM);
  if (apply == DS3D_DEFERRED) {
    v.deferred3d = next;
    v.pending3d = true;
  } else {
    v.params3d = next;
    // An immediate change is also applied to the pending deferred set, so a later commit does not
    // undo it. For example, deferred SetPosition(1,0,0) followed by immediate SetMinDistance(2)
    // commits position 1 with minimum distance 2.
    if (v.pending3d) change(v.deferred3d);  // a later commit keeps this change
  }
  return Done(call, arguments, DS_OK);
}

HRESULT Buffer::ChangeListener(const char* call, const std::string& arguments, DWORD apply,
                               const std::function<void(DS3DLISTENER&)>& change) {
  std::lock_guard lock(Mixer::Get().mutex);
  // The listener lives on the device, so every primary object of that device reads and changes the
  // same state.
  ListenerState& l = m_voice->device->listener;
  if (apply != DS3D_IMMEDIATE && apply != DS3D_DEFERRED) return Done(call, arguments, DSERR_INVALIDPARAM);
  DS3DLISTENER next = apply == DS3D_DEFERRED && l.pending ? l.deferred : l.current;
  change(next);
  if (!ValidListener(next)) return Done(call, arguments, DSERR_INVALIDPARAM);
  if (apply == DS3D_DEFERRED) {
    l.deferred = next;
    l.pending = true;
  } else {
    l.current = next;
    // As with buffers, an immediate listener change is carried into the pending deferred set so
    // that a commit keeps it.
    if (l.pending) change(l.deferred);
  }
  return Done(call, arguments, DS_OK);
}

// Runs expr under the mixer lock with p bound to the buffer's current 3-D parameters and l to the
// device's current listener. The casts to void keep whichever binding expr does not use from
// drawing warnings. Getters never see deferred values that have not been committed.
#define GET3D(expr)                                            \
  do {                                                         \
    std::lock_guard lock(Mixer::Get().mutex);                  \
    const DS3DBUFFER& p = m_voice->params3d;                   \
    const DS3DLISTENER& l = m_voice->device->listener.current; \
    (void)p;                                                   \
    (void)l;                                                   \
    expr;                                                      \
  } while (0)

HRESULT Buffer::GetAllParameters(LPDS3DBUFFER buffer) {
  if (!buffer || buffer->dwSize != sizeof(DS3DBUFFER)) return Done("GetAllParameters", "", DSERR_INVALIDPARAM);
  GET3D(*buffer = p);
  return Done("GetAllParameters", "", DS_OK);
}

HRESULT Buffer::GetConeAngles(LPDWORD inside, LPDWORD outside) {
  if (!inside && !outside) return Done("GetConeAngles", "", DSERR_INVALIDPARAM);
  GET3D(if (inside)* inside = p.dwInsideConeAngle; if (outside)* outside = p.dwOutsideConeAngle);
  return Done("GetConeAngles", "", DS_OK);
}

HRESULT Buffer::GetConeOrientation(D3DVECTOR* orientation) {
  if (!orientation) return Done("GetConeOrientation", "", DSERR_INVALIDPARAM);
  GET3D(*orientation = p.vConeOrientation);
  return Done("GetConeOrientation", "", DS_OK);
}

HRESULT Buffer::GetConeOutsideVolume(LPLONG volume) {
  if (!volume) return Done("GetConeOutsideVolume", "", DSERR_INVALIDPARAM);
  GET3D(*volume = p.lConeOutsideVolume);
  return Done("GetConeOutsideVolume", "", DS_OK);
}

HRESULT Buffer::GetMaxDistance(D3DVALUE* distance) {
  if (!distance) return Done("GetMaxDistance", "", DSERR_INVALIDPARAM);
  GET3D(*distance = p.flMaxDistance);
  return Done("GetMaxDistance", "", DS_OK);
}

HRESULT Buffer::GetMinDistance(D3DVALUE* distance) {
  if (!distance) return Done("GetMinDistance", "", DSERR_INVALIDPARAM);
  GET3D(*distance = p.flMinDistance);
  return Done("GetMinDistance", "", DS_OK);
}

HRESULT Buffer::GetMode(LPDWORD mode) {
  if (!mode) return Done("GetMode", "", DSERR_INVALIDPARAM);
  GET3D(*mode = p.dwMode);
  return Done("GetMode", "", DS_OK);
}

HRESULT Buffer::GetPosition(D3DVECTOR* position) {
  if (!position) return Done("GetPosition", "", DSERR_INVALIDPARAM);
  // On a primary object, position and velocity belong to the listener; on a secondary buffer they
  // belong to the buffer.
  GET3D(*position = m_voice->primary ? l.vPosition : p.vPosition);
  return Done("GetPosition", "", DS_OK);
}

HRESULT Buffer::GetVelocity(D3DVECTOR* velocity) {
  if (!velocity) return Done("GetVelocity", "", DSERR_INVALIDPARAM);
  GET3D(*velocity = m_voice->primary ? l.vVelocity : p.vVelocity);
  return Done("GetVelocity", "", DS_OK);
}

HRESULT Buffer::SetAllParameters(LPCDS3DBUFFER buffer, DWORD apply) {
  if (!buffer || buffer->dwSize != sizeof(DS3DBUFFER)) return Done("SetAllParameters", "", DSERR_INVALIDPARAM);
  // The caller's structure is copied before locking, so the change applies a fixed value.
  const DS3DBUFFER copy = *buffer;
  return Change3D("SetAllParameters", ARGS("apply=%u", apply), apply, [&](DS3DBUFFER& p) { p = copy; });
}

HRESULT Buffer::SetConeAngles(DWORD inside, DWORD outside, DWORD apply) {
  return Change3D("SetConeAngles", ARGS("%u %u apply=%u", inside, outside, apply), apply, [&](DS3DBUFFER& p) {
    p.dwInsideConeAngle = inside;
    p.dwOutsideConeAngle = outside;
  });
}

HRESULT Buffer::SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) {
  return Change3D("SetConeOrientation", ARGS("%g %g %g apply=%u", x, y, z, apply), apply, [&](DS3DBUFFER& p) {
    p.vConeOrientation = {x, y, z};
  });
}

HRESULT Buffer::SetConeOutsideVolume(LONG volume, DWORD apply) {
  return Change3D("SetConeOutsideVolume", ARGS("%d apply=%u", volume, apply), apply,
                  [&](DS3DBUFFER& p) { p.lConeOutsideVolume = volume; });
}

HRESULT Buffer::SetMaxDistance(D3DVALUE distance, DWORD apply) {
  return Change3D("SetMaxDistance", ARGS("%g apply=%u", distance, apply), apply,
                  [&](DS3DBUFFER& p) { p.flMaxDistance = distance; });
}

HRESULT Buffer::SetMinDistance(D3DVALUE distance, DWORD apply) {
  return Change3D("SetMinDistance", ARGS("%g apply=%u", distance, apply), apply,
                  [&](DS3DBUFFER& p) { p.flMinDistance = distance; });
}

HRESULT Buffer::SetMode(DWORD mode, DWORD apply) {
  return Change3D("SetMode", ARGS("%u apply=%u", mode, apply), apply, [&](DS3DBUFFER& p) { p.dwMode = mode; });
}

HRESULT Buffer::SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) {
  const std::string args = ARGS("%g %g %g apply=%u", x, y, z, apply);
  // On a primary object, SetPosition and SetVelocity change the listener instead of buffer
  // parameters.
  if (m_voice->primary)
    return ChangeListener("SetPosition", args, apply, [&](DS3DLISTENER& l) { l.vPosition = {x, y, z}; });
  return Change3D("SetPosition", args, apply, [&](DS3DBUFFER& p) { p.vPosition = {x, y, z}; });
}

HRESULT Buffer::SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) {
  const std::string args = ARGS("%g %g %g apply=%u", x, y, z, apply);
  if (m_voice->primary)
    return ChangeListener("SetVelocity", args, apply, [&](DS3DLISTENER& l) { l.vVelocity = {x, y, z}; });
  return Change3D("SetVelocity", args, apply, [&](DS3DBUFFER& p) { p.vVelocity = {x, y, z}; });
}

// The listener overload of GetAllParameters, chosen by its argument type.
HRESULT Buffer::GetAllParameters(LPDS3DLISTENER listener) {
  if (!listener || listener->dwSize != sizeof(DS3DLISTENER)) return Done("GetAllParameters", "", DSERR_INVALIDPARAM);
  GET3D(*listener = l);
  return Done("GetAllParameters", "", DS_OK);
}

HRESULT Buffer::GetDistanceFactor(D3DVALUE* factor) {
  if (!factor) return Done("GetDistanceFactor", "", DSERR_INVALIDPARAM);
  GET3D(*factor = l.flDistanceFactor);
  return Done("GetDistanceFactor", "", DS_OK);
}

HRESULT Buffer::GetDopplerFactor(D3DVALUE* factor) {
  if (!factor) return Done("GetDopplerFactor", "", DSERR_INVALIDPARAM);
  GET3D(*factor = l.flDopplerFactor);
  return Done("GetDopplerFactor", "", DS_OK);
}

HRESULT Buffer::GetOrientation(D3DVECTOR* front, D3DVECTOR* top) {
  if (!front || !top) return Done("GetOrientation", "", DSERR_INVALIDPARAM);
  GET3D(*front = l.vOrientFront; *top = l.vOrientTop);
  return Done("GetOrientation", "", DS_OK);
}

HRESULT Buffer::GetRolloffFactor(D3DVALUE* factor) {
  if (!factor) return Done("GetRolloffFactor", "", DSERR_INVALIDPARAM);
  GET3D(*factor = l.flRolloffFactor);
  return Done("GetRolloffFactor", "", DS_OK);
}

HRESULT Buffer::SetAllParameters(LPCDS3DLISTENER listener, DWORD apply) {
  if (!listener || listener->dwSize != sizeof(DS3DLISTENER)) return Done("SetAllParameters", "", DSERR_INVALIDPARAM);
  const DS3DLISTENER copy = *listener;
  return ChangeListener("SetAllParameters", ARGS("apply=%u", apply), apply, [&](DS3DLISTENER& l) { l = copy; });
}

HRESULT Buffer::SetDistanceFactor(D3DVALUE factor, DWORD apply) {
  return ChangeListener("SetDistanceFactor", ARGS("%g apply=%u", factor, apply), apply,
                        [&](DS3DLISTENER& l) { l.flDistanceFactor = factor; });
}

HRESULT Buffer::SetDopplerFactor(D3DVALUE factor, DWORD apply) {
  return ChangeListener("SetDopplerFactor", ARGS("%g apply=%u", factor, apply), apply,
                        [&](DS3DLISTENER& l) { l.flDopplerFactor = factor; });
}

HRESULT Buffer::SetOrientation(D3DVALUE xFront, D3DVALUE yFront, D3DVALUE zFront, D3DVALUE xTop, D3DVALUE yTop,
                               D3DVALUE zTop, DWORD apply) {
  // Front and top are set together, so the validation sees both new vectors at once.
  return ChangeListener("SetOrientation",
                        ARGS("%g %g %g / %g %g %g apply=%u", xFront, yFront, zFront, xTop, yTop, zTop, apply), apply,
                        [&](DS3DLISTENER& l) {
                          l.vOrientFront = {xFront, yFront, zFront};
                          l.vOrientTop = {xTop, yTop, zTop};
                        });
}

HRESULT Buffer::SetRolloffFactor(D3DVALUE factor, DWORD apply) {
  return ChangeListener("SetRolloffFactor", ARGS("%g apply=%u", factor, apply), apply,
                        [&](DS3DLISTENER& l) { l.flRolloffFactor = factor; });
}

HRESULT Buffer::CommitDeferredSettings() {
  Mixer& m = Mixer::Get();
  std::lock_guard lock(m.mutex);
  // A commit through any buffer applies the device's pending listener state and every pending
  // buffer set of the same device, not only this buffer's.
  const std::shared_ptr<DeviceState>& device = m_voice->device;
  if (device->listener.pending) {
    device->listener.current = device->listener.deferred;
    device->listener.pending = false;
  }
  // Buffers of other devices keep their deferred changes, and each applied buffer leaves the
  // pending state.
  for (const auto& v : m.voices) {
    if (v->device != device || !v->pending3d) continue;
    v->params3d = v->deferred3d;
    v->pending3d = false;
  }
  return Done("CommitDeferredSettings", "", DS_OK);
}

}  // namespace dsound::detail
