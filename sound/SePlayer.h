// CSePlayer: the sound-effect player. Owns the wave-bank mixer and decides
// what it plays: the wave banks in its 15 bank slots (one per mixer channel)
// for the place the tour is in, one-shot effects with or without position,
// 30 voice slots (CQSSeObj) through which other objects keep and steer their
// own effects, 16 ambient loop channels that fade in and out on their own,
// the 3-D listener, and two level fades (the on/off switch and a fade of all
// effects). A sound id is 16-bit: the high byte is the bank slot (mixer
// channel), the low byte the sound's index in that slot's bank.
#pragma once

#include <string>

#include "sound/SoundFade.h"
#include "sound/VwbBank.h"
#include "sound/VwbSndMan.h"

// A voice slot: records requests that the player's next Update sends.
class CQSSeObj {
 public:
  static constexpr WORD kAllocated = 0x01;
  static constexpr WORD kPlaying = 0x02;
  static constexpr WORD kPositional = 0x04;

  static constexpr WORD kRequestPlay = 0x01;
  static constexpr WORD kRequestPlay3D = 0x02;
  static constexpr WORD kRequestStop = 0x04;
  static constexpr WORD kRequestVolume = 0x08;
  static constexpr WORD kRequestFrequency = 0x10;
  static constexpr WORD kRequestPan = 0x20;
  static constexpr WORD kRequestPosition = 0x40;

  void Play2D(WORD id, WORD tag, LONG volume);
  void Play(WORD id, WORD tag, float x, float y, float z, LONG volume);
  void Stop();
  void SetVolume(LONG volume);
  void SetPitch(LONG ratio);
  void SetPan(LONG pan);
  void SetPosition(float x, float y, float z);
  void Reset();

  WORD flags = 0;
  WORD requests = 0;
  WORD sound = 0xFFFF;
  WORD tag = 0;
  LONG volume = 0;
  LONG frequency = 4096;
  LONG pan = 0;  // or, for positional voices, the 3-D mode
  float x = 0, y = 0, z = 0;
  float minDistance = 0, maxDistance = 0;
};

struct SSeLoopChannel {
  static constexpr WORD kSilent = 0;
  static constexpr WORD kOn = 1;
  static constexpr WORD kFadingIn = 2;
  static constexpr WORD kFadingOut = 3;

  static constexpr WORD kVolumeChanged = 0x02;
  static constexpr WORD kFrequencyChanged = 0x04;
  static constexpr WORD kPanChanged = 0x08;
  static constexpr WORD kRequested = 0x80;

  SSoundFade fade;
  WORD state = kSilent;
  WORD requests = 0;
  LONG volume = 0;
  LONG frequency = 4096;
  LONG pan = 0;
  WORD fadeTime = 0;
  BYTE slot = 0;
  BYTE sound = 0;
};

class CSePlayer {
 public:
  static constexpr int kSlots = 15;
  static constexpr int kVoiceSlots = 30;
  static constexpr int kLoopChannels = 16;
  static constexpr BYTE kOff = 0;
  static constexpr BYTE kFadingOut = 1;
  static constexpr BYTE kOn = 2;

  CSePlayer();
  virtual ~CSePlayer();
  CSePlayer(const CSePlayer&) = delete;
  CSePlayer& operator=(const CSePlayer&) = delete;

  // The folder that holds the bank files; empty (the default) means the
  // data folder "1000" beside the program.
  void SetDataFolder(const std::string& folder) { m_dataFolder = folder; }

  HRESULT Open(IDirectSound8* device, DWORD creationFlags);
  void Close();
  BOOL IsOpen() const { return m_mixer.IsOpen(); }
  BOOL LoadSystemBanks();
  float SetMasterVolume(float volume);
  void Enable(BOOL on, DWORD ms);
  void FadeInAll(DWORD ms);
  void FadeOutAll(DWORD ms);
  void SetMute(BOOL mute);
  void Update();

  BOOL LoadBanksAtSea(BOOL flag);
  BOOL LoadBanksForArea(int area, BOOL flag);
  BOOL LoadBanksForTown(int kind, int index, int variant, BOOL flag, int extra);
  BOOL LoadBanksFixed();
  BOOL SetBanks(const int ids[kSlots]);
  void UnloadAreaBanks();
  int GetSlotBank(int slot) const { return slot >= 0 && slot < kSlots ? m_slotBank[slot] : -1; }

  void SetListenerPosition(float x, float y, float z);
  void SetListenerOrientation(const D3DVECTOR& front, const D3DVECTOR& top);
  void SetSeOrigin(float x, float y, float z);

  void PlaySe(WORD id, WORD tag, LONG volume, LONG frequency, LONG pan);
  void PlaySe3D(WORD id, WORD tag, float x, float y, float z, LONG volume, LONG frequency);
  void PlaySeAtOrigin(WORD id, WORD tag, LONG volume, LONG frequency);
  void StopSe(WORD id, WORD tag);
  void SetSeVolumeById(WORD id, WORD tag, LONG volume);
  void SetSePanById(WORD id, WORD tag, LONG pan);
  void SetSePositionById(WORD id, WORD tag, float x, float y, float z);
  void StopSeChannel(WORD id);
  void PlayAmbientLoop(WORD id, LONG volume, LONG frequency, LONG pan);

  CQSSeObj* AllocVoice();
  void FreeVoice(CQSSeObj* slot);

  void Set3DAlgorithm(int mode);
  void SetSoftwareMixing(BOOL on);

  BYTE GetSwitchState() const { return m_switchState; }
  const SSeLoopChannel& GetLoopChannel(int i) const { return m_loops[i]; }
  CVwbSndMan& GetMixer() { return m_mixer; }

  // The mixer's level in hundredths of a dB for a linear product of levels.
  static LONG LevelToHundredths(float level);
  // The loop channel of a sound id (-1 for none) and its fade time.
  static int LoopChannelOf(WORD id, WORD* fadeTime = nullptr);

 private:
  BOOL LoadBank(int slot, int bank);
  void EmptySlot(int slot);
  BOOL EnsureFiles();
  std::string DataPath(const char* name) const;
  void ApplyLevel();
  void Silence();
  void SilenceLoops();
  void Resend();
  void ServiceVoice(CQSSeObj& slot);
  void PostVoicePlay(const CQSSeObj& slot);
  void ServiceLoop(SSeLoopChannel& loop);
  void PostLoopPlay(const SSeLoopChannel& loop);
  LONG LoopLevel(const SSeLoopChannel& loop) const;
  void PostSelector(BYTE code, BYTE size, WORD id, WORD tag, const void* arg, DWORD argBytes);
  void Post3DPlay(WORD id, WORD tag, float x, float y, float z, LONG volume, LONG frequency, float minD, float maxD,
                  DWORD mode);
  void PostListener();
  void Reconfigure();
  bool PlayerOn() const { return IsOpen() && m_switchState == kOn; }

  CVwbSndMan m_mixer;
  SVwbMixerConfig m_config{};
  int m_algorithm = 1;
  BOOL m_software = FALSE;
  float m_masterVolume = 1.0f;
  SSoundFade m_allFade;
  SSoundFade m_switchFade;
  BYTE m_switchState = kOff;
  D3DVECTOR m_listenerPosition{0, 0, 0};
  D3DVECTOR m_listenerFront{0, 0, 1};
  D3DVECTOR m_listenerTop{0, 1, 0};
  D3DVECTOR m_origin{0, 0, 0};
  DWORD m_voiceRecords = 32;
  DWORD m_ringBytes = 4096;
  CVwbBankTable m_table;
  CVwbWaveFile m_wave;
  int m_slotBank[kSlots];
  CQSSeObj m_voices[kVoiceSlots];
  SSeLoopChannel m_loops[kLoopChannels];
  std::string m_dataFolder;
};
