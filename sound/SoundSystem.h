// CSoundSystem: the program's one DirectSound 8 device and the two players
// that make all its sound, the sound-effect player (CSePlayer) and the music
// player (CBgmPlayer). It checks that the device can do what the program
// needs, sets the primary buffer's format, keeps the device's mixer running
// with a silent looping buffer, and keeps a master fade over both players,
// their separate volumes and a mute that follows the application's
// activation. Main thread only; everything else reaches it through the sound
// facade (sound/SoundFacade.h).
#pragma once

#include <functional>
#include <string>

#include "platform/dsound/DSound.h"
#include "sound/BgmPlayer.h"
#include "sound/SePlayer.h"
#include "sound/SoundFade.h"

// The silent looping buffer that keeps the device's mixer running.
class CSoundKeepAlive {
 public:
  // How often a lost buffer is restored and started again before Create
  // gives up with DSERR_BUFFERLOST.
  static constexpr int kLostRetries = 50;
  static constexpr DWORD kLostRetryMs = 10;
  static constexpr DWORD kReleaseDelayMs = 100;

  ~CSoundKeepAlive() { Release(); }

  // A quarter of a second of `format` in software, filled with silence and
  // played looping.
  HRESULT Create(IDirectSound8* device, const WAVEFORMATEX& format);
  // Restores and refills a lost buffer (once a frame).
  void Check();
  // Lets the silence play out briefly, stops and releases the buffer.
  HRESULT Release();

  IDirectSoundBuffer* GetBuffer() const { return m_buffer; }
  BYTE GetSilence() const { return m_silence; }
  DWORD GetBytes() const { return m_bytes; }

 private:
  HRESULT Fill();

  IDirectSoundBuffer* m_buffer = nullptr;
  BYTE m_silence = 0;
  DWORD m_bytes = 0;
};

class CSoundSystem {
 public:
  CSoundSystem();
  ~CSoundSystem();
  CSoundSystem(const CSoundSystem&) = delete;
  CSoundSystem& operator=(const CSoundSystem&) = delete;

  // Opens the device (null GUID: the default device) and both players on it.
  // A non-negative result on success; otherwise the failing step's error,
  // with everything closed again.
  HRESULT Open(HWND window, const GUID* device, DWORD cooperativeLevel, DWORD samplesPerSecond, WORD channels,
               WORD bitsPerSample);
  // 0, or E_FAIL when closing a player or the keep-alive buffer failed.
  HRESULT Close();
  BOOL IsOpen() const { return m_device != nullptr; }
  // Once a frame: the master fade, the keep-alive buffer, the effect player.
  void Update();

  void SetSeVolume(float volume);
  void SetBgmVolume(float volume);
  float GetSeVolume() const { return m_seVolume; }
  float GetBgmVolume() const { return m_bgmVolume; }
  // A master fade to `target` over `ms` milliseconds (at once for 0).
  void FadeMaster(float target, int ms);
  const SSoundFade& GetMasterFade() const { return m_master; }
  void OnActivateApp(BOOL active) { SetMute(!active); }
  void SetMute(BOOL mute);

  CSePlayer& GetSePlayer() { return m_sePlayer; }
  CBgmPlayer& GetBgmPlayer() { return m_bgmPlayer; }
  IDirectSound8* GetDevice() const { return m_device; }
  const GUID& GetDeviceGuid() const { return m_guid; }
  const std::string& GetDescription() const { return m_description; }
  const CSoundKeepAlive& GetKeepAlive() const { return m_keepAlive; }

  // Whether the application is the active one when a device opens (a device
  // opened while it is not starts muted). The default asks the application
  // object; tests answer for it.
  void SetActiveQuery(std::function<BOOL()> query) { m_activeQuery = std::move(query); }

 private:
  void ApplyVolumes();
  void ReadDescription();

  GUID m_guid{};
  std::string m_description;
  IDirectSound8* m_device = nullptr;
  CSoundKeepAlive m_keepAlive;
  CSePlayer m_sePlayer;
  CBgmPlayer m_bgmPlayer;
  SSoundFade m_master;
  float m_seVolume = 1.0f;
  float m_bgmVolume = 1.0f;
  std::function<BOOL()> m_activeQuery;
};

// The one sound system, built on first use and never destroyed: its user
// closes it before the process ends.
CSoundSystem& GetSoundSystem();

// Looks a playback device up by its description (exact, case-sensitive): 0
// with `guid` filled when found (the all-zero GUID for the default device's
// entry), 1 when none matches, E_POINTER for a null argument, E_NOTIMPL when
// the DirectSound library or its enumeration cannot be found, else the
// enumeration's own error.
HRESULT FindSoundDeviceGuid(LPCSTR name, GUID* guid);
