// Sound as the layers below the sound subsystem reach it: one-shot effects at
// a world position or at the sound origin, and the wave banks that suit the
// kind of field being entered, as the game state plays them; the music the
// scenes ask for; and the sound device's life as the frame runs it. The sound
// subsystem implements it and the program installs it; with none installed
// the calls are skipped (nothing plays, a bank load answers 0, no device
// opens).
#pragma once

#include "platform/win32/Win32Types.h"

class ISoundService {
 public:
  virtual ~ISoundService() = default;
  virtual void PlaySe3D(int soundId, int tag, float x, float y, float z, int flags) = 0;
  virtual void PlaySeAtOrigin(int soundId) = 0;
  // A one-shot effect without a position (the UI's clicks); flags 0.
  virtual void PlaySe(int soundId, int flags) = 0;
  // The position of sound effects that have none of their own.
  virtual void SetSeOrigin(float x, float y, float z) = 0;
  virtual BOOL LoadSeBanksAtSea(int argument) = 0;
  virtual BOOL LoadSeBanksForTown(int bank, int variant, int argument) = 0;
  virtual BOOL LoadSeBanksForArea(int area, int argument) = 0;

  // Kept voices, through which an object plays and steers an effect of its
  // own (a state effect's loop that follows its ship and fades out). A
  // voice is a handle above 0; AllocSeVoice answers 0 when no voice is free,
  // and a service without voices never hands one out. Volumes are in
  // hundredths of a decibel (0 full, -10000 silent).
  virtual int AllocSeVoice() { return 0; }
  virtual void FreeSeVoice(int /*voice*/) {}
  virtual void PlaySeVoice3D(int /*voice*/, int /*soundId*/, int /*tag*/, float /*x*/, float /*y*/, float /*z*/,
                             int /*volume*/) {}
  virtual void SetSeVoicePosition(int /*voice*/, float /*x*/, float /*y*/, float /*z*/) {}
  virtual void SetSeVoiceVolume(int /*voice*/, int /*volume*/) {}
  virtual void StopSeVoice(int /*voice*/) {}

  // Music: PlayBgm starts a track at full volume without a fade-in, looped
  // or once (a track already playing goes on); StopBgm stops the music with
  // a fade of that many milliseconds. A service without music plays none.
  virtual void PlayBgm(int /*track*/, BOOL /*loop*/) {}
  virtual void StopBgm(DWORD /*fadeMs*/) {}
  // Stops the music and fades every sound effect out over `ms` milliseconds.
  virtual void FadeOutAllSound(DWORD /*ms*/) {}

  // An ambient loop played or kept at `level` (hundredths of a decibel).
  virtual void PlayAmbientLoop(int /*id*/, int /*level*/) {}
  // A character's voice (a footstep): one of three recorded variants of
  // speaker kind `kind` at the sound origin; kinds 27 and above play nothing.
  virtual void PlayCharacterVoice(int /*kind*/) {}

  // The sound device. FindDevice looks a playback device up by its
  // description: 0 with `guid` filled when found, 1 when none matches, a
  // negative error otherwise. OpenDevice opens it (null: the default device)
  // for `window` with the program's format; a negative answer means no sound.
  virtual HRESULT FindDevice(LPCSTR /*name*/, GUID* /*guid*/) { return E_NOTIMPL; }
  virtual HRESULT OpenDevice(HWND /*window*/, const GUID* /*guid*/) { return E_NOTIMPL; }
  // At the render device's start: the wave banks every place uses.
  virtual void LoadSystemBanks() {}
  // Once a frame.
  virtual void UpdateDevice() {}
  // Everything is muted while the application is inactive.
  virtual void OnActivateApp(BOOL /*active*/) {}
  // At exit.
  virtual void CloseDevice() {}
};

// The installed service, or null. The caller keeps ownership.
ISoundService* GetSoundService();
void SetSoundService(ISoundService* service);
