/*
 * Owns the program's DirectSound device and the players built on it. Open creates the device,
 * checks its capabilities, sets the primary buffer's format, starts a silent looping keep-alive
 * buffer, reads the device's description and opens the effect and music players; any failing step
 * closes everything again. Update, called regularly, advances the master fade, restores a lost
 * keep-alive buffer and updates the effect player. Effect and music volumes are always applied
 * multiplied by the master fade's current value. FindSoundDeviceGuid turns a device description
 * into the GUID that Open takes.
 */
#include "sound/SoundSystem.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/QSOnlineApp.h"

// ---- the keep-alive buffer -------------------------------------------------------------------

HRESULT CSoundKeepAlive::Create(IDirectSound8* device, const WAVEFORMATEX& format) {
  Release();
  if (!device) return E_INVALIDARG;
  WAVEFORMATEX wave = format;
  const DWORD blockAlign = wave.nBlockAlign != 0 ? wave.nBlockAlign : 1;
  // The buffer holds a quarter second of sound, rounded down to whole blocks. Example: 44100 Hz
  // 16-bit stereo has 4-byte blocks, so 4 x 44100 / 4 = 44100 bytes.
  DWORD bytes = blockAlign * wave.nSamplesPerSec / 4;
  bytes -= bytes % blockAlign;
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DSBCAPS_LOCSOFTWARE;
  desc.dwBufferBytes = bytes;
  desc.lpwfxFormat = &wave;
  HRESULT hr = device->CreateSoundBuffer(&desc, &m_buffer, nullptr);
  if (FAILED(hr)) {
    m_buffer = nullptr;
    return hr;
  }
  m_bytes = bytes;
  // 8-bit PCM samples are unsigned and silent at 0x80; other sample sizes are signed and silent at
  // 0.
  m_silence = wave.wBitsPerSample == 8 ? 0x80 : 0x00;
  // A buffer lost while it starts is restored and started again, a bounded
  // number of times: a device that keeps losing it is given up.
  for (int attempt = 0; attempt < kLostRetries; ++attempt) {
    hr = Fill();
    if (SUCCEEDED(hr)) hr = m_buffer->Play(0, 0, DSBPLAY_LOOPING);
    if (hr != DSERR_BUFFERLOST) break;
    Sleep(kLostRetryMs);
    m_buffer->Restore();
  }
  // After a failure, including a loss that outlasted the retries, no buffer is kept, so Check and
  // Release find nothing to do.
  if (FAILED(hr)) {
    m_buffer->Release();
    m_buffer = nullptr;
    m_bytes = 0;
  }
  return hr;
}

HRESULT CSoundKeepAlive::Fill() {
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0;
  DWORD n2 = 0;
  HRESULT hr = m_buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER);
  if (hr == DSERR_BUFFERLOST) {
    m_buffer->Restore();
    // The buffer gets one restore and one more lock only; a second failure is returned to the
    // caller.
    hr = m_buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER);
  }
  if (FAILED(hr)) return hr;
  if (p1) std::memset(p1, m_silence, n1);
  if (p2) std::memset(p2, m_silence, n2);
  return m_buffer->Unlock(p1, n1, p2, n2);
}

void CSoundKeepAlive::Check() {
  if (!m_buffer) return;
  DWORD status = 0;
  if (FAILED(m_buffer->GetStatus(&status))) return;
  // A lost buffer has also lost its silence and stopped, so it is refilled before it plays again.
  // A failed restore is simply tried again at the next Check.
  if (status & DSBSTATUS_BUFFERLOST) {
    if (FAILED(m_buffer->Restore())) return;
    if (SUCCEEDED(Fill())) m_buffer->Play(0, 0, DSBPLAY_LOOPING);
  }
}

HRESULT CSoundKeepAlive::Release() {
  if (!m_buffer) return S_OK;
  Sleep(kReleaseDelayMs);
  const HRESULT hr = m_buffer->Stop();
  m_buffer->Release();
  m_buffer = nullptr;
  m_bytes = 0;
  // A Stop on a lost buffer counts as success, so a lost keep-alive buffer does not make Close
  // report failure.
  return hr == DSERR_BUFFERLOST ? S_OK : hr;
}

// ---- the sound system ------------------------------------------------------------------------

namespace {

// The capabilities the program needs: 16-bit stereo primary, 16-bit mono
// and stereo secondary buffers.
constexpr DWORD kRequiredCaps =
    DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY16BIT;

BOOL ApplicationIsActive() {
  CQSOnlineApp* app = GetOnlineApp();
  return app ? app->IsActive() : TRUE;
}

}  // namespace

CSoundSystem::CSoundSystem() : m_activeQuery(&ApplicationIsActive) {
  // The fade is held so that Update steps nothing until FadeMaster starts a fade.
  m_master.held = TRUE;
}

CSoundSystem::~CSoundSystem() {
  Close();
}

HRESULT CSoundSystem::Open(HWND window, const GUID* device, DWORD cooperativeLevel, DWORD samplesPerSecond,
                           WORD channels, WORD bitsPerSample) {
  Close();
  m_master = SSoundFade{};
  // Every Open starts at full master, effect and music volume, and the held fade keeps them there
  // until FadeMaster is called.
  m_master.from = m_master.to = m_master.current = 1.0f;
  m_master.held = TRUE;
  m_seVolume = 1.0f;
  m_bgmVolume = 1.0f;

  // Calling Close also undoes the steps that succeeded before the failing one, so a failed Open
  // leaves nothing open.
  auto fail = [this](HRESULT hr) {
    Close();
    return hr;
  };
  HRESULT hr = CoCreateInstance(CLSID_DirectSound8, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound8,
                                reinterpret_cast<void**>(&m_device));
  if (FAILED(hr)) {
    m_device = nullptr;
    return fail(hr);
  }
  hr = m_device->Initialize(device);
  if (FAILED(hr)) return fail(hr);

  DSCAPS caps{};
  caps.dwSize = sizeof(caps);
  hr = m_device->GetCaps(&caps);
  if (FAILED(hr)) return fail(hr);
  // An emulated driver is refused, and so is one lacking any of the required capabilities; both
  // give E_FAIL.
  if ((caps.dwFlags & DSCAPS_EMULDRIVER) || (caps.dwFlags & kRequiredCaps) != kRequiredCaps) return fail(E_FAIL);

  hr = m_device->SetCooperativeLevel(window, cooperativeLevel);
  if (FAILED(hr)) return fail(hr);

  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = samplesPerSecond;
  format.wBitsPerSample = bitsPerSample;
  format.nBlockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
  format.nAvgBytesPerSec = samplesPerSecond * format.nBlockAlign;
  {
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    hr = m_device->CreateSoundBuffer(&desc, &primary, nullptr);
    if (FAILED(hr)) return fail(hr);
    hr = primary->SetFormat(&format);
    // The primary buffer is needed only to set the format, so it is released at once, before its
    // result is checked.
    primary->Release();
    if (FAILED(hr)) return fail(hr);
  }

  hr = m_keepAlive.Create(m_device, format);
  if (FAILED(hr)) return fail(hr);

  m_guid = device ? *device : GUID{};
  ReadDescription();

  hr = m_sePlayer.Open(m_device, DSBCAPS_GLOBALFOCUS);
  if (FAILED(hr)) return fail(hr);
  hr = m_bgmPlayer.Open(m_device, DSBCAPS_GLOBALFOCUS);
  if (FAILED(hr)) return fail(hr);

  // Playback starts muted when the application is already inactive at open time.
  SetMute(m_activeQuery && !m_activeQuery() ? TRUE : FALSE);
  return S_OK;
}

// The description DirectSound's private property set gives for the opened
// device; left empty when it cannot be read.
void CSoundSystem::ReadDescription() {
  m_description.clear();
  HMODULE library = LoadLibraryA("dsound.dll");
  if (!library) return;
  using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, LPVOID*);
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(GetProcAddress(library, "DllGetClassObject"));
  IClassFactory* factory = nullptr;
  IKsPropertySet* properties = nullptr;
  if (getClassObject &&
      SUCCEEDED(getClassObject(CLSID_DirectSoundPrivate, IID_IClassFactory, reinterpret_cast<void**>(&factory))) &&
      factory &&
      SUCCEEDED(factory->CreateInstance(nullptr, IID_IKsPropertySet, reinterpret_cast<void**>(&properties))) &&
      properties) {
    using Record = DSPROPERTY_DIRECTSOUNDDEVICE_DESCRIPTION_A_DATA;
    // The record is read once at its own size; when the property answers
    // that it needs more room (for the strings), once more at that size.
    ULONG size = sizeof(Record);
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::vector<BYTE> block(size, 0);
      Record head{};
      head.DeviceId = m_guid;
      head.DataFlow = DIRECTSOUNDDEVICE_DATAFLOW_RENDER;
      std::memcpy(block.data(), &head, sizeof(head));
      ULONG returned = 0;
      const HRESULT hr = properties->Get(DSPROPSETID_DirectSoundDevice, DSPROPERTY_DIRECTSOUNDDEVICE_DESCRIPTION_A,
                                         nullptr, 0, block.data(), size, &returned);
      if (FAILED(hr)) break;
      // A returned size equal to the one passed, or zero, counts as a complete read. Any other
      // size is the room the property asks for: a first read at sizeof(Record) that answers 300
      // leads to a second read of 300 bytes.
      if (returned == size || returned == 0) {
        Record record;
        std::memcpy(&record, block.data(), sizeof(record));
        // The string must lie inside the record that was read.
        const char* begin = reinterpret_cast<const char*>(block.data());
        const char* end = begin + block.size();
        if (record.Description && record.Description >= begin && record.Description < end)
          m_description.assign(record.Description, strnlen(record.Description, end - record.Description));
        break;
      }
      // A requested size below the record's size or over 64 KB ends the search, leaving the
      // description empty.
      if (returned < sizeof(Record) || returned > 0x10000) break;
      size = returned;
    }
    properties->Release();
  }
  if (factory) factory->Release();
  FreeLibrary(library);
}

HRESULT CSoundSystem::Close() {
  HRESULT result = S_OK;
  // The players close before the keep-alive buffer and the device they were opened on. Only
  // failures of the music player and the keep-alive buffer turn the result into E_FAIL.
  if (FAILED(m_bgmPlayer.Close())) result = E_FAIL;
  m_sePlayer.Close();
  if (FAILED(m_keepAlive.Release())) result = E_FAIL;
  if (m_device) {
    m_device->Release();
    m_device = nullptr;
  }
  m_guid = GUID{};
  m_description.clear();
  return result;
}

void CSoundSystem::Update() {
  // The master fade advances even without a device. The volumes go to the players only when the
  // fade's value changed on this tick.
  const BOOL changed = m_master.IsRunning() ? m_master.Step(GetTickCount()) : FALSE;
  if (!m_device) return;
  m_keepAlive.Check();
  if (changed) ApplyVolumes();
  m_sePlayer.Update();
}

void CSoundSystem::ApplyVolumes() {
  m_sePlayer.SetMasterVolume(m_seVolume * m_master.current);
  m_bgmPlayer.SetVolume(m_bgmVolume * m_master.current);
}

void CSoundSystem::SetSeVolume(float volume) {
  if (volume == m_seVolume) return;
  m_seVolume = volume;
  m_sePlayer.SetMasterVolume(m_seVolume * m_master.current);
}

void CSoundSystem::SetBgmVolume(float volume) {
  if (volume == m_bgmVolume) return;
  m_bgmVolume = volume;
  m_bgmPlayer.SetVolume(m_bgmVolume * m_master.current);
}

void CSoundSystem::FadeMaster(float target, int ms) {
  // A zero or negative time sets the value at once and applies it here, because Update applies
  // only changes made by a running fade. Example: FadeMaster(0, 500) with effect volume 0.8 gives
  // effects 0.8 x 0.5 = 0.4 at 250 ms.
  const DWORD duration = ms > 0 ? static_cast<DWORD>(ms) : 0;
  m_master.Start(target, duration, GetTickCount());
  if (duration == 0) ApplyVolumes();
}

void CSoundSystem::SetMute(BOOL mute) {
  m_bgmPlayer.SetMute(mute);
  m_sePlayer.SetMute(mute);
}

CSoundSystem& GetSoundSystem() {
  // Never destroyed: the program closes it before it ends (the sound
  // facade's CloseDevice). A static destructor would release DirectSound
  // objects after the library's own state is gone, or while a thread that
  // ended the process early still had the device in use.
  static CSoundSystem* system = new CSoundSystem();
  return *system;
}

// ---- finding a device by its description -----------------------------------------------------

namespace {

struct SDeviceSearch {
  LPCSTR name;
  GUID guid;
  BOOL found;
};

BOOL CALLBACK MatchDevice(LPGUID guid, LPCSTR description, LPCSTR, LPVOID context) {
  auto* search = static_cast<SDeviceSearch*>(context);
  // Returning TRUE continues the enumeration, so any device whose description differs from the
  // name in any character is skipped.
  if (!description || lstrcmpA(description, search->name) != 0) return TRUE;
  // The default device's entry has no GUID: it stands for the all-zero one.
  search->guid = guid ? *guid : GUID{};
  search->found = TRUE;
  // Returning FALSE stops the enumeration at the first match.
  return FALSE;
}

}  // namespace

HRESULT FindSoundDeviceGuid(LPCSTR name, GUID* guid) {
  if (!name || !guid) return E_POINTER;
  HMODULE library = LoadLibraryA("dsound.dll");
  if (!library) return E_NOTIMPL;
  auto enumerate =
      reinterpret_cast<HRESULT(WINAPI*)(LPDSENUMCALLBACKA, LPVOID)>(GetProcAddress(library, "DirectSoundEnumerateA"));
  if (!enumerate) {
    FreeLibrary(library);
    return E_NOTIMPL;
  }
  SDeviceSearch search{name, GUID{}, FALSE};
  const HRESULT hr = enumerate(&MatchDevice, &search);
  FreeLibrary(library);
  if (FAILED(hr)) return hr;
  // A name that no device has gives 1 and leaves *guid untouched; a match gives 0. A missing
  // dsound.dll or a missing export gave E_NOTIMPL above.
  if (!search.found) return 1;
  *guid = search.guid;
  return 0;
}
