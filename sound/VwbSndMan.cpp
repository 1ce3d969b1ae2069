/*
 * Turns command packets into DirectSound voices. Packets posted into the ring are run by Process;
 * Commit then commits the deferred 3-D settings and starts every voice created since the last
 * Commit. Each voice is a chain of records in m_records, one secondary buffer per layer, linked
 * through next. Records move between m_free and the chains, and m_active lists each chain's first
 * record, oldest first. Reap, run at the start of Process, drops finished voices and recounts each
 * channel's activeVoices, which PlaySound uses to enforce the per-channel limit. Every public
 * method except GetActiveVoices holds m_lock for its whole body, and the private helpers assume it
 * is held.
 */
#include "sound/VwbSndMan.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr LONG kVolumeMin = DSBVOLUME_MIN;
constexpr LONG kVolumeMax = DSBVOLUME_MAX;
constexpr LONG kPanMin = DSBPAN_LEFT;
constexpr LONG kPanMax = DSBPAN_RIGHT;
// A frequency ratio of kRatioUnity plays a layer at its stored sample rate; the allowed range is a
// quarter to twice that rate.
constexpr LONG kRatioMin = 1024;
constexpr LONG kRatioMax = 8192;
constexpr LONG kRatioUnity = 4096;
// Every terminate-by play flag; Commit strips these from a record's own flags when voices are
// placed in software.
constexpr DWORD kTerminateBy = DSBPLAY_TERMINATEBY_TIME | DSBPLAY_TERMINATEBY_DISTANCE | DSBPLAY_TERMINATEBY_PRIORITY;
constexpr DWORD kMaxBufferBytes = DSBSIZE_MAX;
// Sound numbers in a voice packet that select every matching voice (kAnySound) or only the oldest
// matching one (kFirstSound).
constexpr BYTE kAnySound = 255;
constexpr BYTE kFirstSound = 254;

// Enters the critical section on construction and leaves it on destruction, so each early return
// still unlocks.
struct Lock {
  explicit Lock(CRITICAL_SECTION* s) : section(s) { EnterCriticalSection(section); }
  ~Lock() { LeaveCriticalSection(section); }
  CRITICAL_SECTION* section;
};

// Little-endian fields of a packet.
DWORD U16(const BYTE* p) {
  return static_cast<DWORD>(p[0] | (p[1] << 8));
}
DWORD U32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}
LONG S32(const BYTE* p) {
  return static_cast<LONG>(U32(p));
}
// Copies the bits with memcpy rather than casting the pointer, which reinterprets them as an IEEE
// float without breaking aliasing rules.
float F32(const BYTE* p) {
  const DWORD bits = U32(p);
  float f;
  std::memcpy(&f, &bits, sizeof(f));
  return f;
}
D3DVECTOR Vec(const BYTE* p) {
  return D3DVECTOR{F32(p), F32(p + 4), F32(p + 8)};
}

// Reads a 64-byte 3-D buffer block; bytes 0..3 are not read and dwSize is set from the struct size
// instead, then fields follow at 4-byte steps up to offset 60.
DS3DBUFFER Read3DBuffer(const BYTE* p) {
  DS3DBUFFER b{};
  b.dwSize = sizeof(DS3DBUFFER);
  b.vPosition = Vec(p + 4);
  b.vVelocity = Vec(p + 16);
  b.dwInsideConeAngle = U32(p + 28);
  b.dwOutsideConeAngle = U32(p + 32);
  b.vConeOrientation = Vec(p + 36);
  b.lConeOutsideVolume = S32(p + 48);
  b.flMinDistance = F32(p + 52);
  b.flMaxDistance = F32(p + 56);
  b.dwMode = U32(p + 60);
  return b;
}

// Same layout rule as Read3DBuffer: a 64-byte block whose first four bytes are skipped, with the
// last factor read at offset 60.
DS3DLISTENER ReadListener(const BYTE* p) {
  DS3DLISTENER l{};
  l.dwSize = sizeof(DS3DLISTENER);
  l.vPosition = Vec(p + 4);
  l.vVelocity = Vec(p + 16);
  l.vOrientFront = Vec(p + 28);
  l.vOrientTop = Vec(p + 40);
  l.flDistanceFactor = F32(p + 52);
  l.flRolloffFactor = F32(p + 56);
  l.flDopplerFactor = F32(p + 60);
  return l;
}

// Takes a 64-bit value so callers can add several LONG levels without overflow before narrowing,
// e.g. -10000 + -10000 + -10000 becomes -10000.
LONG Clamp(long long v, LONG lo, LONG hi) {
  return static_cast<LONG>(std::clamp<long long>(v, lo, hi));
}

}  // namespace

CVwbSndMan::CVwbSndMan() {
  InitializeCriticalSection(&m_lock);
}

CVwbSndMan::~CVwbSndMan() {
  Close();
  DeleteCriticalSection(&m_lock);
}

// Fails with E_FAIL if already open. Channel and voice counts must each be 1..256, so every
// channel id and record index fits the BYTE and int fields that hold them.
HRESULT CVwbSndMan::Init(IDirectSound8* device, const SVwbMixerConfig* config, DWORD creationFlags) {
  Lock lock(&m_lock);
  if (m_device) return E_FAIL;
  if (!device || !config || config->channelCount == 0 || config->channelCount > 256 || config->voiceCount == 0 ||
      config->voiceCount > 256 || config->ringBytes < CVwbPacketRing::kMinSize)
    return E_INVALIDARG;
  // The device is AddRef'd before it is stored, so the Release in Close balances it.
  device->AddRef();
  m_device = device;
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  // The primary buffer is created with 3-D control only to obtain the listener interface from it.
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
  HRESULT hr = m_device->CreateSoundBuffer(&desc, &m_primary, nullptr);
  if (SUCCEEDED(hr)) hr = m_primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&m_listener));
  if (SUCCEEDED(hr) && !m_ring.Init(config->ringBytes)) hr = E_OUTOFMEMORY;
  // On failure Close releases whatever was acquired; the lock is re-entered afterwards so the
  // guard's destructor has a matching enter to leave.
  if (FAILED(hr)) {
    LeaveCriticalSection(&m_lock);
    Close();
    EnterCriticalSection(&m_lock);
    return hr;
  }
  m_creationFlags = creationFlags;
  m_channels.assign(config->channelCount, SVwbChannel{});
  for (DWORD i = 0; i < config->channelCount; ++i) m_channels[i].id = static_cast<BYTE>(i);
  m_records.assign(config->voiceCount, SVwbVoice{});
  m_free.clear();
  // All records start free in index order; TakeRecords hands them out from the front.
  for (DWORD i = 0; i < config->voiceCount; ++i) m_free.push_back(static_cast<int>(i));
  m_active.clear();
  m_mute = FALSE;
  m_masterVolume = 0;
  return S_OK;
}

void CVwbSndMan::Close() {
  Lock lock(&m_lock);
  // Active voices' buffers are released before the vectors are cleared; the interfaces are then
  // released in reverse order of acquisition and nulled, so IsOpen reports closed.
  for (int v : m_active) ReleaseRecords(v);
  m_active.clear();
  m_free.clear();
  m_records.clear();
  m_channels.clear();
  m_ring.Clear();
  if (m_listener) m_listener->Release();
  m_listener = nullptr;
  if (m_primary) m_primary->Release();
  m_primary = nullptr;
  if (m_device) m_device->Release();
  m_device = nullptr;
}

// Returns FALSE when the mixer is closed or the packet is null; otherwise returns the ring's own
// answer.
BOOL CVwbSndMan::Post(const BYTE* packet) {
  Lock lock(&m_lock);
  if (!m_device || !packet) return FALSE;
  return m_ring.Post(packet);
}

HRESULT CVwbSndMan::Process(BOOL repeat) {
  Lock lock(&m_lock);
  if (!m_device) return DSERR_UNINITIALIZED;
  // Reaping first frees the records of finished voices and brings channel counts up to date before
  // the queued play packets check limits and free records.
  Reap();
  m_ring.Drain([this](const BYTE* packet, DWORD size) { RunPacket(packet, size); }, repeat);
  return S_OK;
}

HRESULT CVwbSndMan::Commit() {
  Lock lock(&m_lock);
  if (!m_device) return DSERR_UNINITIALIZED;
  // Committing on the listener also applies the DS3D_DEFERRED settings made on voice buffers
  // during Process.
  if (m_listener) m_listener->CommitDeferredSettings();
  const bool software = (m_playFlags & DSBPLAY_LOCSOFTWARE) != 0;
  for (int v : m_active) {
    SVwbVoice& voice = m_records[v];
    // Only voices created by PlaySound and not yet started are played here; stopped or playing
    // voices are skipped.
    if (voice.state != kCreated) continue;
    DWORD flags = m_playFlags;
    // In hardware every voice may be ended by priority, and positional ones also by distance;
    // software placement adds nothing.
    if (!software) flags |= DSBPLAY_TERMINATEBY_PRIORITY | (voice.positional ? DSBPLAY_TERMINATEBY_DISTANCE : 0);
    bool ok = true;
    for (int r = v; r >= 0 && ok; r = m_records[r].next) {
      SVwbVoice& record = m_records[r];
      DWORD status = 0;
      // A lost buffer is restored and refilled before it is played; if either step fails, the
      // whole voice is stopped below.
      if (SUCCEEDED(record.buffer->GetStatus(&status)) && (status & DSBSTATUS_BUFFERLOST)) {
        ok = SUCCEEDED(record.buffer->Restore()) && SUCCEEDED(FillBuffer(record));
        if (!ok) break;
      }
      // A software voice cannot be terminated by the device: those flags
      // would make every play call fail.
      const DWORD own = software ? (record.playFlags & ~kTerminateBy) : record.playFlags;
      // Each layer is rewound so all of a voice's layers start together from their first sample.
      record.buffer->SetCurrentPosition(0);
      ok = SUCCEEDED(record.buffer->Play(0, voice.priority, flags | own));
    }
    if (ok) {
      voice.state = kPlaying;
    } else {
      // A voice that failed to start is marked idle and stays on m_active until the next Reap
      // releases it.
      StopVoice(v);
    }
  }
  return S_OK;
}

void CVwbSndMan::ResetRing() {
  Lock lock(&m_lock);
  m_ring.Reset();
}

void CVwbSndMan::StopAll() {
  Lock lock(&m_lock);
  for (int v : m_active) StopVoice(v);
  Reap();
}

// Only sub-bank 0 is accepted. With a null bank the channel's bank is cleared; otherwise it takes
// ownership of the moved wave data.
HRESULT CVwbSndMan::SetBank(DWORD channel, DWORD subBank, const SVwbBank* bank, std::vector<BYTE> waveData) {
  Lock lock(&m_lock);
  if (!m_device) return E_FAIL;
  if (!ValidChannel(channel) || subBank != 0) return E_INVALIDARG;
  // The channel's voices go at once: their buffers may be refilled from the
  // wave data that is about to be freed.
  for (size_t i = 0; i < m_active.size();) {
    const int v = m_active[i];
    if (m_records[v].channel == channel) {
      ReleaseVoice(v);
    } else {
      ++i;
    }
  }
  m_channels[channel].activeVoices = 0;
  // Queued channel, play and voice packets (codes 0x40..0xBF) aimed at this channel are dropped,
  // since they refer to the old bank's sounds.
  m_ring.Remove([channel](const BYTE* packet, DWORD size) -> BOOL {
    return size >= 3 && packet[0] >= 0x40 && packet[0] < 0xC0 && packet[2] == channel;
  });
  if (bank) {
    m_channels[channel].bank.Set(bank, std::move(waveData));
  } else {
    m_channels[channel].bank.Clear();
  }
  return S_OK;
}

HRESULT CVwbSndMan::SetChannelVolume(DWORD channel, LONG volume) {
  Lock lock(&m_lock);
  if (!m_device) return E_FAIL;
  if (!ValidChannel(channel)) return E_INVALIDARG;
  SetChannelVolumeLocked(channel, volume);
  return S_OK;
}

void CVwbSndMan::SetChannelVolumeLocked(DWORD channel, LONG volume) {
  // The stored volume is clamped to -10000..0 and reapplied at once to every voice already on the
  // channel.
  m_channels[channel].volume = Clamp(volume, kVolumeMin, kVolumeMax);
  for (int v : m_active)
    if (m_records[v].channel == channel) ApplyVolume(v);
}

HRESULT CVwbSndMan::SetChannelPriority(DWORD channel, BYTE value) {
  Lock lock(&m_lock);
  if (!m_device) return E_FAIL;
  if (!ValidChannel(channel)) return E_INVALIDARG;
  m_channels[channel].priorityOffset = value;
  return S_OK;
}

HRESULT CVwbSndMan::SetChannelMaxVoices(DWORD channel, DWORD value) {
  Lock lock(&m_lock);
  if (!m_device) return E_FAIL;
  if (!ValidChannel(channel)) return E_INVALIDARG;
  // Values above the record count or 255 are stored as 0, which means no limit; e.g. 300 becomes
  // 0.
  m_channels[channel].maxVoices = static_cast<BYTE>(value > m_records.size() || value > 255 ? 0 : value);
  return S_OK;
}

HRESULT CVwbSndMan::GetChannelVolume(DWORD channel, LONG* volume) {
  Lock lock(&m_lock);
  if (!m_device) return E_FAIL;
  if (!ValidChannel(channel) || !volume) return E_INVALIDARG;
  *volume = m_channels[channel].volume;
  return S_OK;
}

HRESULT CVwbSndMan::GetChannelPriority(DWORD channel, BYTE* value) {
  Lock lock(&m_lock);
  if (!m_device) return E_FAIL;
  if (!ValidChannel(channel) || !value) return E_INVALIDARG;
  *value = m_channels[channel].priorityOffset;
  return S_OK;
}

HRESULT CVwbSndMan::GetChannelMaxVoices(DWORD channel, DWORD* value) {
  Lock lock(&m_lock);
  if (!m_device) return E_FAIL;
  if (!ValidChannel(channel) || !value) return E_INVALIDARG;
  *value = m_channels[channel].maxVoices;
  return S_OK;
}

void CVwbSndMan::SetMute(BOOL mute) {
  Lock lock(&m_lock);
  // Any nonzero value is stored as TRUE, so m_mute holds only TRUE or FALSE.
  m_mute = mute ? TRUE : FALSE;
  ApplyLevels();
}

int CVwbSndMan::SetMasterVolume(LONG volume) {
  Lock lock(&m_lock);
  // Compared after clamping, so asking for -20000 while the master is already -10000 reports
  // unchanged and touches no buffer.
  const LONG v = Clamp(volume, kVolumeMin, kVolumeMax);
  if (v == m_masterVolume) return 1;
  m_masterVolume = v;
  ApplyLevels();
  return 0;
}

void CVwbSndMan::ApplyLevels() {
  // Muting sets each channel's masterLevel to the minimum, so the clamped sum in ApplyVolume is
  // always -10000 whatever the other levels.
  for (SVwbChannel& c : m_channels) c.masterLevel = m_mute ? kVolumeMin : m_masterVolume;
  for (int v : m_active) ApplyVolume(v);
}

DWORD CVwbSndMan::SetPlayFlags(DWORD clearMask, DWORD setBits) {
  Lock lock(&m_lock);
  const DWORD previous = m_playFlags;
  // Bits are cleared before setBits is ORed in, so a bit present in both masks ends up set.
  m_playFlags = (m_playFlags & ~clearMask) | setBits;
  return previous;
}

void CVwbSndMan::Set3DAlgorithm(const GUID& guid) {
  Lock lock(&m_lock);
  // Read only by CreateBuffer for new positional buffers; voices already created keep their
  // algorithm.
  m_algorithm = guid;
}

DWORD CVwbSndMan::CountVoices(DWORD channel, DWORD subBank) {
  Lock lock(&m_lock);
  DWORD n = 0;
  // Idle voices are excluded, so a voice stopped but not yet reaped is not counted.
  for (int v : m_active)
    if (m_records[v].channel == channel && m_records[v].subBank == subBank && m_records[v].state != kIdle) ++n;
  return n;
}

BOOL CVwbSndMan::HasVoice(DWORD channel, DWORD sound, WORD tag) {
  Lock lock(&m_lock);
  for (int v : m_active) {
    const SVwbVoice& r = m_records[v];
    // Unlike CountVoices, the sub-bank is not compared.
    if (r.channel == channel && r.sound == sound && r.tag == tag && r.state != kIdle) return TRUE;
  }
  return FALSE;
}

std::vector<const SVwbVoice*> CVwbSndMan::GetActiveVoices() const {
  std::vector<const SVwbVoice*> out;
  // The pointers address first records in m_active order.
  for (int v : m_active) out.push_back(&m_records[v]);
  return out;
}

void CVwbSndMan::Reap() {
  // Counts are rebuilt from scratch each pass; the count stops at 255 because activeVoices is a
  // BYTE.
  for (SVwbChannel& c : m_channels) c.activeVoices = 0;
  for (size_t i = 0; i < m_active.size();) {
    const int v = m_active[i];
    if (!RefreshVoice(v)) {
      ReleaseRecords(v);
      m_active.erase(m_active.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    BYTE& count = m_channels[m_records[v].channel].activeVoices;
    if (count < 255) ++count;
    ++i;
  }
}

// Returns whether the voice should stay. A created voice is kept even though nothing plays yet,
// and a playing voice turns idle once none of its records reports playing.
bool CVwbSndMan::RefreshVoice(int v) {
  SVwbVoice& voice = m_records[v];
  if (voice.state == kIdle) return false;
  bool playing = false;
  for (int r = v; r >= 0; r = m_records[r].next) {
    SVwbVoice& record = m_records[r];
    DWORD status = 0;
    // A record whose status cannot be read is neither counted as playing nor restored.
    if (FAILED(record.buffer->GetStatus(&status))) continue;
    if (status & DSBSTATUS_BUFFERLOST) {
      // A restored buffer has lost its contents and is refilled, but it does not count as playing
      // in this pass.
      if (SUCCEEDED(record.buffer->Restore())) FillBuffer(record);
      continue;
    }
    if (status & DSBSTATUS_PLAYING) playing = true;
  }
  if (voice.state == kPlaying && !playing) voice.state = kIdle;
  return voice.state != kIdle;
}

// Codes below 0x40 match no handler and fail.
HRESULT CVwbSndMan::RunPacket(const BYTE* packet, DWORD size) {
  const BYTE code = packet[0];
  if (code >= 0x40 && code < 0x80) return ChannelPacket(packet, size);
  if (code == 0x80 || code == 0x81) return PlaySound(packet, size);
  if (code >= 0x82 && code < 0xC0) return VoicePacket(packet, size);
  if (code >= 0xC0) return ListenerPacket(packet, size);
  return E_FAIL;
}

HRESULT CVwbSndMan::ChannelPacket(const BYTE* packet, DWORD size) {
  // Channel packets hold the code at byte 0, the channel at byte 2 and the sub-bank at byte 3;
  // volume (0x40) adds a LONG at byte 4.
  if (size < 4) return E_INVALIDARG;
  const DWORD channel = packet[2];
  if (!ValidChannel(channel)) return E_INVALIDARG;
  switch (packet[0]) {
    case 0x40:
      if (size < 8) return E_INVALIDARG;
      SetChannelVolumeLocked(channel, S32(packet + 4));
      return S_OK;
    case 0x41:
      // StopVoice leaves m_active unchanged, so iterating it directly here is fine.
      for (int v : m_active)
        if (m_records[v].channel == channel && m_records[v].subBank == packet[3]) StopVoice(v);
      return S_OK;
    default:
      return E_FAIL;
  }
}

// Packet header: channel at byte 2, sub-bank at 3, sound at 4..5, tag at 6..7. Channel, sub-bank
// and tag must always match; the sound is ignored for kAnySound and kFirstSound.
template <typename F>
void CVwbSndMan::ForSelected(const BYTE* packet, F&& apply) {
  const BYTE channel = packet[2];
  const BYTE subBank = packet[3];
  const DWORD sound = U16(packet + 4);
  const WORD tag = static_cast<WORD>(U16(packet + 6));
  const bool any = sound == kAnySound || sound == kFirstSound;
  // A copy: stopping does not change the list, but be safe against changes.
  const std::vector<int> voices = m_active;
  for (int v : voices) {
    const SVwbVoice& r = m_records[v];
    if (r.channel != channel || r.subBank != subBank || r.tag != tag || (!any && r.sound != sound)) continue;
    apply(v);
    // With kFirstSound only the oldest matching voice is affected.
    if (sound == kFirstSound) break;
  }
}

HRESULT CVwbSndMan::VoicePacket(const BYTE* packet, DWORD size) {
  // Minimum packet sizes for codes 0x82..0x8E, indexed by code - 0x82: an 8-byte header plus
  // arguments, e.g. 72 for the 64-byte block of 0x86.
  static const DWORD kSizes[] = {8, 12, 12, 12, 72, 16, 20, 12, 12, 12, 12, 20, 20};
  const BYTE code = packet[0];
  // Codes 0x8F..0xBF reach this point from RunPacket but have no handler.
  if (code > 0x8E) return E_FAIL;
  if (size < kSizes[code - 0x82]) return E_INVALIDARG;
  const BYTE* a = packet + 8;
  switch (code) {
    case 0x82:
      ForSelected(packet, [this](int v) { StopVoice(v); });
      break;
    case 0x83: {
      // Out-of-range values are clamped here, whereas PlaySound rejects out-of-range starting
      // values.
      const LONG volume = Clamp(S32(a), kVolumeMin, kVolumeMax);
      ForSelected(packet, [&](int v) {
        m_records[v].volume = volume;
        ApplyVolume(v);
      });
      break;
    }
    case 0x84: {
      const LONG pan = Clamp(S32(a), kPanMin, kPanMax);
      ForSelected(packet, [&](int v) {
        m_records[v].pan = pan;
        ApplyPan(v);
      });
      break;
    }
    case 0x85: {
      // The ratio is clamped to 1024..8192 before it is stored, and ApplyFrequency turns it into
      // Hz per layer.
      const LONG ratio = Clamp(S32(a), kRatioMin, kRatioMax);
      ForSelected(packet, [&](int v) {
        m_records[v].frequencyRatio = ratio;
        ApplyFrequency(v);
      });
      break;
    }
    case 0x86: {
      // Every 3-D change below is deferred and takes effect at the next Commit; Apply3D skips
      // records without a 3-D interface, so non-positional voices are unaffected.
      const DS3DBUFFER b = Read3DBuffer(a);
      ForSelected(packet,
                  [&](int v) { Apply3D(v, [&](IDirectSound3DBuffer* p) { p->SetAllParameters(&b, DS3D_DEFERRED); }); });
      break;
    }
    case 0x87: {
      const DWORD inside = U32(a), outside = U32(a + 4);
      ForSelected(packet, [&](int v) {
        Apply3D(v, [&](IDirectSound3DBuffer* p) { p->SetConeAngles(inside, outside, DS3D_DEFERRED); });
      });
      break;
    }
    case 0x88: {
      const D3DVECTOR o = Vec(a);
      ForSelected(packet, [&](int v) {
        Apply3D(v, [&](IDirectSound3DBuffer* p) { p->SetConeOrientation(o.x, o.y, o.z, DS3D_DEFERRED); });
      });
      break;
    }
    case 0x89: {
      const LONG volume = S32(a);
      ForSelected(packet, [&](int v) {
        Apply3D(v, [&](IDirectSound3DBuffer* p) { p->SetConeOutsideVolume(volume, DS3D_DEFERRED); });
      });
      break;
    }
    case 0x8A:
    case 0x8B: {
      const float d = F32(a);
      // 0x8A sets the maximum distance and 0x8B the minimum.
      const bool max = code == 0x8A;
      ForSelected(packet, [&](int v) {
        Apply3D(v, [&](IDirectSound3DBuffer* p) {
          if (max) {
            p->SetMaxDistance(d, DS3D_DEFERRED);
          } else {
            p->SetMinDistance(d, DS3D_DEFERRED);
          }
        });
      });
      break;
    }
    case 0x8C: {
      const DWORD mode = U32(a);
      ForSelected(packet,
                  [&](int v) { Apply3D(v, [&](IDirectSound3DBuffer* p) { p->SetMode(mode, DS3D_DEFERRED); }); });
      break;
    }
    case 0x8D:
    case 0x8E: {
      const D3DVECTOR x = Vec(a);
      // 0x8D sets the position and 0x8E the velocity.
      const bool position = code == 0x8D;
      ForSelected(packet, [&](int v) {
        Apply3D(v, [&](IDirectSound3DBuffer* p) {
          if (position) {
            p->SetPosition(x.x, x.y, x.z, DS3D_DEFERRED);
          } else {
            p->SetVelocity(x.x, x.y, x.z, DS3D_DEFERRED);
          }
        });
      });
      break;
    }
    default:
      return E_FAIL;
  }
  return S_OK;
}

HRESULT CVwbSndMan::ListenerPacket(const BYTE* packet, DWORD size) {
  if (!m_listener) return E_FAIL;
  // Listener arguments start at byte 2, directly after the code, unlike voice packets.
  const BYTE* a = packet + 2;
  switch (packet[0]) {
    case 0xC0: {
      // The full listener block is 64 bytes after the 2-byte header.
      if (size < 2 + 64) return E_INVALIDARG;
      const DS3DLISTENER l = ReadListener(a);
      return m_listener->SetAllParameters(&l, DS3D_DEFERRED);
    }
    case 0xC1:
      if (size < 6) return E_INVALIDARG;
      return m_listener->SetDistanceFactor(F32(a), DS3D_DEFERRED);
    case 0xC2:
      if (size < 6) return E_INVALIDARG;
      return m_listener->SetDopplerFactor(F32(a), DS3D_DEFERRED);
    case 0xC3: {
      // Two vectors of 12 bytes each, front then top, after the 2-byte header.
      if (size < 26) return E_INVALIDARG;
      const D3DVECTOR f = Vec(a), t = Vec(a + 12);
      return m_listener->SetOrientation(f.x, f.y, f.z, t.x, t.y, t.z, DS3D_DEFERRED);
    }
    case 0xC4: {
      if (size < 14) return E_INVALIDARG;
      const D3DVECTOR p = Vec(a);
      return m_listener->SetPosition(p.x, p.y, p.z, DS3D_DEFERRED);
    }
    case 0xC5:
      if (size < 6) return E_INVALIDARG;
      return m_listener->SetRolloffFactor(F32(a), DS3D_DEFERRED);
    case 0xC6: {
      if (size < 14) return E_INVALIDARG;
      const D3DVECTOR p = Vec(a);
      return m_listener->SetVelocity(p.x, p.y, p.z, DS3D_DEFERRED);
    }
    default:
      return E_FAIL;
  }
}

// 0x81 plays with a 64-byte 3-D block at byte 16 (80 bytes in all); 0x80 has a pan at byte 16 (20
// bytes in all). Header: channel 2, sub-bank 3, sound 4..5, tag 6..7, volume 8, ratio 12.
HRESULT CVwbSndMan::PlaySound(const BYTE* packet, DWORD size) {
  const bool positional = packet[0] == 0x81;
  if (size < 16) return E_INVALIDARG;
  const DWORD channel = packet[2];
  const DWORD subBank = packet[3];
  const DWORD soundIndex = U16(packet + 4);
  const WORD tag = static_cast<WORD>(U16(packet + 6));
  const LONG volume = S32(packet + 8);
  const LONG ratio = S32(packet + 12);
  if (volume < kVolumeMin || volume > kVolumeMax || ratio < kRatioMin || ratio > kRatioMax) return E_INVALIDARG;
  if (!ValidChannel(channel) || subBank != 0) return E_INVALIDARG;
  LONG pan = 0;
  if (positional) {
    if (size != 80) return E_INVALIDARG;
  } else {
    if (size != 20) return E_INVALIDARG;
    pan = S32(packet + 16);
    if (pan < kPanMin || pan > kPanMax) return E_INVALIDARG;
  }
  SVwbChannel& ch = m_channels[channel];
  const SVwbBank* bank = ch.bank.GetBank();
  const SVwbSound* sound = ch.bank.GetSound(soundIndex);
  if (!bank || !sound) return E_INVALIDARG;
  // Example: sound priority 10, bank priority 20, channel offset 5 gives 35; the stored priority
  // saturates at 0xFFFF.
  const DWORD priority = static_cast<DWORD>(sound->priority) + bank->priority + ch.priorityOffset;

  // The channel's limit: make room by its lowest-priority voice (the oldest
  // of equals), or give up without error when the new sound ranks below it.
  while (ch.maxVoices != 0 && ch.activeVoices >= ch.maxVoices) {
    int lowest = -1;
    for (int v : m_active) {
      const SVwbVoice& r = m_records[v];
      if (r.channel != channel || r.state == kIdle) continue;
      if (lowest < 0 || r.priority < m_records[lowest].priority) lowest = v;
    }
    if (lowest < 0) break;
    // Example with maxVoices 2 and voices of priority 5 and 9: a new sound of priority 7 releases
    // the 5 and plays, while one of priority 3 returns S_OK unplayed. Above the limit, voices are
    // released without this test.
    if (ch.activeVoices == ch.maxVoices && priority < m_records[lowest].priority) return S_OK;
    ReleaseVoice(lowest);  // lowers the channel's active count
  }

  const DWORD needed = static_cast<DWORD>(sound->layers.size());
  if (needed == 0) return E_INVALIDARG;
  for (const SVwbLayer& layer : sound->layers)
    if (!VwbLayerDataFits(layer, ch.bank.GetWaveData().size())) return E_INVALIDARG;
  // A sound with more layers than there are records can never be played.
  if (needed > m_records.size()) return E_FAIL;
  // Too few free records: steal started voices that do not outrank the new
  // one, oldest first.
  for (size_t i = 0; m_free.size() < needed && i < m_active.size();) {
    const int v = m_active[i];
    const SVwbVoice& r = m_records[v];
    // Voices still waiting for Commit are never stolen; ReleaseVoice erases from m_active, so i is
    // not advanced after a release.
    if (r.state != kCreated && r.priority <= priority) {
      ReleaseVoice(v);
    } else {
      ++i;
    }
  }
  if (m_free.size() < needed) return E_FAIL;

  // The voice of the same sound to share sample data with, if any.
  int source = -1;
  for (int v : m_active) {
    const SVwbVoice& r = m_records[v];
    if (r.channel == channel && r.subBank == subBank && r.sound == soundIndex && r.records == static_cast<int>(needed))
      source = v;
  }

  // Free records were checked above, so TakeRecords always gets enough.
  const int voice = TakeRecords(static_cast<int>(needed));
  m_active.push_back(voice);
  SVwbVoice& head = m_records[voice];
  head.channel = static_cast<BYTE>(channel);
  head.subBank = static_cast<BYTE>(subBank);
  head.sound = static_cast<WORD>(soundIndex);
  head.tag = tag;
  head.volume = volume;
  head.pan = pan;
  head.frequencyRatio = ratio;
  head.priority = static_cast<WORD>(std::min<DWORD>(priority, 0xFFFF));
  head.records = static_cast<int>(needed);
  head.positional = bank->IsPositional();

  HRESULT hr = S_OK;
  int r = voice;
  int s = source;
  // r walks the new chain while s walks the source's chain; both have needed records.
  for (DWORD layer = 0; layer < needed && SUCCEEDED(hr); ++layer) {
    if (source >= 0) {
      hr = DuplicateBuffer(r, m_records[s]);
      s = m_records[s].next;
    } else {
      hr = CreateBuffer(r, sound->layers[layer], ch.bank, head.positional);
    }
    r = m_records[r].next;
  }
  if (SUCCEEDED(hr)) {
    // Volume and frequency are applied after every layer exists, which also replaces the defaults
    // DuplicateBuffer set on copied buffers.
    ApplyVolume(voice);
    ApplyFrequency(voice);
    if (head.positional) {
      // Whether a voice is 3-D comes from the bank; only a 0x81 packet supplies starting 3-D
      // settings, so a 0x80 play of a positional bank keeps the buffer's defaults.
      if (positional) {
        const DS3DBUFFER b = Read3DBuffer(packet + 16);
        Apply3D(voice, [&](IDirectSound3DBuffer* p) { p->SetAllParameters(&b, DS3D_DEFERRED); });
      }
    } else {
      ApplyPan(voice);
    }
    head.state = kCreated;
    // Counted here so later plays in the same Process see this voice against the channel limit
    // before the next Reap.
    if (ch.activeVoices < 255) ++ch.activeVoices;
    return S_OK;
  }
  // The new voice is the last entry of m_active, so popping it undoes the push; its partly built
  // buffers are released with its records.
  m_active.pop_back();
  ReleaseRecords(voice);
  return hr;
}

// Takes count records from the front of m_free, resets each and links them through next; returns
// the first record, which holds the voice's settings.
int CVwbSndMan::TakeRecords(int count) {
  int first = -1, last = -1;
  for (int i = 0; i < count; ++i) {
    const int r = m_free.front();
    m_free.erase(m_free.begin());
    m_records[r] = SVwbVoice{};
    if (first < 0) {
      first = r;
    } else {
      m_records[last].next = r;
    }
    last = r;
  }
  return first;
}

HRESULT CVwbSndMan::CreateBuffer(int r, const SVwbLayer& layer, const CVwbBankMan& bank, bool positional) {
  SVwbVoice& record = m_records[r];
  const unsigned long long bytes = layer.BufferBytes();
  // The layer's size is computed in 64 bits and must fall within DirectSound's buffer size limits
  // before it is narrowed to DWORD.
  if (bytes < DSBSIZE_MIN || bytes > kMaxBufferBytes) return E_INVALIDARG;
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(layer.Channels());
  format.nSamplesPerSec = layer.SampleRate();
  format.wBitsPerSample = static_cast<WORD>(layer.BitsPerSample());
  format.nBlockAlign = static_cast<WORD>(layer.BlockAlign());
  // For PCM the average byte rate is rate times block size, e.g. 22050 Hz with 4-byte frames gives
  // 88200.
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  // Deferred location lets Play choose hardware or software placement. Positional buffers get 3-D
  // control and mute at maximum distance, others get pan control, which is why ApplyPan skips
  // positional voices.
  desc.dwFlags = m_creationFlags | DSBCAPS_LOCDEFER | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY |
                 (positional ? DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE : DSBCAPS_CTRLPAN);
  desc.dwBufferBytes = static_cast<DWORD>(bytes);
  desc.lpwfxFormat = &format;
  if (positional) desc.guid3DAlgorithm = m_algorithm;
  IDirectSoundBuffer* plain = nullptr;
  HRESULT hr = m_device->CreateSoundBuffer(&desc, &plain, nullptr);
  if (FAILED(hr)) return hr;
  // Only the Buffer8 interface is kept; the plain interface is released whether or not the query
  // succeeded.
  hr = plain->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&record.buffer));
  plain->Release();
  if (FAILED(hr)) return hr;
  record.creationFlags = desc.dwFlags;
  record.layer = &layer;
  record.bytes = desc.dwBufferBytes;
  // Points into the bank's wave data, so the buffer can be refilled later from it; PlaySound has
  // already checked that the layer's data fits.
  record.samples = bank.GetWaveData().data() + layer.dataOffset;
  if (positional) {
    hr = record.buffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&record.buffer3D));
    // On any failure here the caller's ReleaseRecords releases what was set, since buffer is
    // already stored in the record.
    if (FAILED(hr)) return hr;
  }
  hr = FillBuffer(record);
  if (FAILED(hr)) return hr;
  // Looping layers repeat until stopped. Every buffer may be ended by priority, and positional
  // ones by distance; others are ended by time.
  record.playFlags = (layer.Loops() ? DSBPLAY_LOOPING : 0) | DSBPLAY_TERMINATEBY_PRIORITY |
                     (positional ? DSBPLAY_TERMINATEBY_DISTANCE : DSBPLAY_TERMINATEBY_TIME);
  return S_OK;
}

// A duplicate shares the source's sample memory, so nothing is filled. Layer, size, sample pointer
// and play flags are copied so that later refills and Commit treat it like the source.
HRESULT CVwbSndMan::DuplicateBuffer(int r, const SVwbVoice& source) {
  SVwbVoice& record = m_records[r];
  IDirectSoundBuffer* plain = nullptr;
  HRESULT hr = m_device->DuplicateSoundBuffer(source.buffer, &plain);
  if (FAILED(hr)) return hr;
  hr = plain->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&record.buffer));
  plain->Release();
  if (FAILED(hr)) return hr;
  record.creationFlags = source.creationFlags;
  record.layer = source.layer;
  record.bytes = source.bytes;
  record.samples = source.samples;
  record.playFlags = source.playFlags;
  // The duplicate may carry the source's volume and frequency, so both are reset to neutral;
  // PlaySound then applies this voice's own settings.
  record.buffer->SetVolume(0);
  if (record.layer) record.buffer->SetFrequency(record.layer->SampleRate());
  if (source.buffer3D) {
    hr = record.buffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&record.buffer3D));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CVwbSndMan::FillBuffer(SVwbVoice& record) {
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  // Locks the whole buffer; a lost buffer is restored once and the lock retried.
  HRESULT hr = record.buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER);
  if (hr == DSERR_BUFFERLOST) {
    record.buffer->Restore();
    hr = record.buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER);
  }
  if (FAILED(hr)) return hr;
  const SVwbLayer* layer = record.layer;
  // Only the first locked segment is written, so it must cover exactly the size recorded at
  // creation; otherwise the segment is zeroed and the fill fails.
  if (n1 != record.bytes || !layer) {
    std::memset(p1, 0, n1);
    record.buffer->Unlock(p1, n1, p2, n2);
    return E_UNEXPECTED;
  }
  if (layer->IsAdpcm()) {
    // Layouts that decode nothing leave silence, not stale memory.
    std::memset(p1, 0, n1);
    // The buffer is treated as 16-bit samples for the decoded output.
    DecodeImaAdpcm(record.samples, layer->Channels(), layer->frames, layer->samplesPerBlock, static_cast<short*>(p1));
  } else {
    // PCM data is copied unchanged, n1 bytes from the layer's place in the wave data.
    std::memcpy(p1, record.samples, n1);
  }
  record.buffer->Unlock(p1, n1, p2, n2);
  return S_OK;
}

// Every layer gets master level + channel volume + the voice's volume (from the first record) +
// the layer's offset, clamped. Example: -500 + -1000 + -2000 + 0 = -3500.
void CVwbSndMan::ApplyVolume(int v) {
  const SVwbVoice& voice = m_records[v];
  const SVwbChannel& ch = m_channels[voice.channel];
  for (int r = v; r >= 0; r = m_records[r].next) {
    const SVwbVoice& record = m_records[r];
    if (!record.buffer) continue;
    const long long offset = record.layer ? record.layer->volumeOffset : 0;
    record.buffer->SetVolume(
        Clamp(static_cast<long long>(ch.masterLevel) + ch.volume + voice.volume + offset, kVolumeMin, kVolumeMax));
  }
}

// Positional buffers have no pan control. Each layer gets the voice's pan plus the layer's offset,
// clamped to full left..full right.
void CVwbSndMan::ApplyPan(int v) {
  const SVwbVoice& voice = m_records[v];
  if (voice.positional) return;
  for (int r = v; r >= 0; r = m_records[r].next) {
    const SVwbVoice& record = m_records[r];
    if (!record.buffer) continue;
    const long long offset = record.layer ? record.layer->panOffset : 0;
    record.buffer->SetPan(Clamp(static_cast<long long>(voice.pan) + offset, kPanMin, kPanMax));
  }
}

void CVwbSndMan::ApplyFrequency(int v) {
  const SVwbVoice& voice = m_records[v];
  const long long ratio = Clamp(voice.frequencyRatio, kRatioMin, kRatioMax);
  for (int r = v; r >= 0; r = m_records[r].next) {
    const SVwbVoice& record = m_records[r];
    if (!record.buffer || !record.layer) continue;
    // Example: ratio 8192 on a 22050 Hz layer gives 44100 Hz; ratio 1024 gives 5512 after integer
    // division.
    const long long hz = ratio * record.layer->SampleRate() / kRatioUnity;
    record.buffer->SetFrequency(static_cast<DWORD>(std::clamp<long long>(hz, DSBFREQUENCY_MIN, DSBFREQUENCY_MAX)));
  }
}

// Calls set once for each record of the voice that has a 3-D interface.
void CVwbSndMan::Apply3D(int v, const std::function<void(IDirectSound3DBuffer*)>& set) {
  for (int r = v; r >= 0; r = m_records[r].next)
    if (m_records[r].buffer3D) set(m_records[r].buffer3D);
}

// Marks the voice idle and stops its buffers, but keeps its records; Reap or ReleaseVoice returns
// them to m_free.
void CVwbSndMan::StopVoice(int v) {
  m_records[v].state = kIdle;
  for (int r = v; r >= 0; r = m_records[r].next)
    if (m_records[r].buffer) m_records[r].buffer->Stop();
}

void CVwbSndMan::ReleaseVoice(int v) {
  SVwbVoice& voice = m_records[v];
  // Only non-idle voices are counted by Reap and PlaySound, so only those lower the channel's
  // count; the count never goes below 0.
  if (voice.state != kIdle && voice.channel < m_channels.size()) {
    BYTE& count = m_channels[voice.channel].activeVoices;
    if (count > 0) --count;
  }
  const auto it = std::find(m_active.begin(), m_active.end(), v);
  if (it != m_active.end()) m_active.erase(it);
  ReleaseRecords(v);
}

// Frees a whole chain. next is saved before the record is reset, because the reset clears the
// link; each record is appended to m_free.
void CVwbSndMan::ReleaseRecords(int v) {
  for (int r = v; r >= 0;) {
    SVwbVoice& record = m_records[r];
    const int next = record.next;
    if (record.buffer) record.buffer->Stop();
    if (record.buffer3D) record.buffer3D->Release();
    if (record.buffer) record.buffer->Release();
    record = SVwbVoice{};
    m_free.push_back(r);
    r = next;
  }
}
