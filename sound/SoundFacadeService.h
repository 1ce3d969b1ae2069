// The sound service and the sound switches that the program installs for
// the layers below the sound subsystem: every call goes through the sound
// facade to the one sound system. Kept voices are handed out as handles
// 1..30, one per voice slot of the effect player. Opening the device makes
// the effect player the one the scenes' sound lists use; closing it takes
// it away again.
#pragma once

#include "app/SoundService.h"
#include "app/SoundSettings.h"

class CQSSeObj;

class CSoundFacadeService : public ISoundService, public ISoundSwitches {
 public:
  // The program's format: 44100 Hz, 2 channels, 16 bits, priority level.
  static constexpr DWORD kSampleRate = 44100;
  static constexpr WORD kChannels = 2;
  static constexpr WORD kBits = 16;

  CSoundFacadeService() = default;
  ~CSoundFacadeService() override;
  CSoundFacadeService(const CSoundFacadeService&) = delete;
  CSoundFacadeService& operator=(const CSoundFacadeService&) = delete;

  // ISoundService.
  void PlaySe3D(int soundId, int tag, float x, float y, float z, int flags) override;
  void PlaySeAtOrigin(int soundId) override;
  void PlaySe(int soundId, int flags) override;
  void SetSeOrigin(float x, float y, float z) override;
  BOOL LoadSeBanksAtSea(int argument) override;
  BOOL LoadSeBanksForTown(int bank, int variant, int argument) override;
  BOOL LoadSeBanksForArea(int area, int argument) override;
  int AllocSeVoice() override;
  void FreeSeVoice(int voice) override;
  void PlaySeVoice3D(int voice, int soundId, int tag, float x, float y, float z, int volume) override;
  void SetSeVoicePosition(int voice, float x, float y, float z) override;
  void SetSeVoiceVolume(int voice, int volume) override;
  void StopSeVoice(int voice) override;
  void PlayBgm(int track, BOOL loop) override;
  void StopBgm(DWORD fadeMs) override;
  void FadeOutAllSound(DWORD ms) override;
  void PlayAmbientLoop(int id, int level) override;
  void PlayCharacterVoice(int kind) override;
  HRESULT FindDevice(LPCSTR name, GUID* guid) override;
  HRESULT OpenDevice(HWND window, const GUID* guid) override;
  void LoadSystemBanks() override;
  void UpdateDevice() override;
  void OnActivateApp(BOOL active) override;
  void CloseDevice() override;

  // ISoundSwitches.
  void EnableBgmPlayback(BOOL on) override;
  void SetBgmPlaybackVolume(float volume) override;
  void EnableSePlayback(BOOL on, DWORD fadeMs) override;
  void SetSePlaybackVolume(float volume) override;

  // The voice slot of a handle (null for one not handed out by this service).
  CQSSeObj* VoiceOf(int voice) const;

 private:
  // The slots handed out, by handle - 1.
  CQSSeObj* m_voices[30] = {};
};
