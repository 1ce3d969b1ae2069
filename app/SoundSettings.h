// The sound settings of profile section "sound" and the rule by which they
// switch the music and the sound effects.
#pragma once

#include <string>

#include "platform/win32/Win32.h"

// The sound playback switches the settings drive: music on or off and its
// volume, effects on or off (with a fade) and their volume. The sound
// subsystem implements it; volumes are 0..1.
class ISoundSwitches {
 public:
  virtual ~ISoundSwitches() = default;
  virtual void EnableBgmPlayback(BOOL on) = 0;
  virtual void SetBgmPlaybackVolume(float volume) = 0;
  virtual void EnableSePlayback(BOOL on, DWORD fadeMs) = 0;
  virtual void SetSePlaybackVolume(float volume) = 0;
};

// The installed switches (the sound subsystem's), or null when none is. The
// caller keeps ownership.
ISoundSwitches* GetSoundSwitches();
void SetSoundSwitches(ISoundSwitches* switches);

class CSoundSettings {
 public:
  static constexpr int kMaxVolume = 20;
  static constexpr int kDefaultVolume = 13;
  static constexpr DWORD kSeFadeMs = 1500;

  CSoundSettings();

  // Volumes 13, mutes off, movie set on, both availability flags on (the
  // device name stays).
  void SetDefaults();

  // Reads "se", "se_mute", "bgm", "bgm_mute", "movie_set" (the current
  // values as defaults) and "device_name" (trimmed of white space). Values
  // are kept within their ranges: volumes 0..20, switches 0..1.
  void Load(LPCSTR section);
  // Writes the five numbers (not the device name, not the availability
  // flags). FALSE when a write failed.
  BOOL Save(LPCSTR section);
  // Music on exactly when available, not muted and its volume not 0, at
  // the music volume level; the same for the effects with a 1500 ms fade.
  void Apply(ISoundSwitches& sound) const;

  // volume / 20, 0..1.
  float GetBgmVolumeLevel() const;
  float GetSeVolumeLevel() const;

  BOOL IsBgmAvailable() const { return m_bgmAvailable; }
  void SetBgmAvailable(BOOL on) { m_bgmAvailable = on; }
  BOOL GetBgmMute() const { return m_bgmMute; }
  void SetBgmMute(BOOL on) { m_bgmMute = on; }
  int GetBgmVolume() const { return m_bgmVolume; }
  void SetBgmVolume(int volume);
  BOOL IsSeAvailable() const { return m_seAvailable; }
  void SetSeAvailable(BOOL on) { m_seAvailable = on; }
  BOOL GetSeMute() const { return m_seMute; }
  void SetSeMute(BOOL on) { m_seMute = on; }
  int GetSeVolume() const { return m_seVolume; }
  void SetSeVolume(int volume);
  int GetMovieSet() const { return m_movieSet; }
  void SetMovieSet(int value) { m_movieSet = value; }
  const std::string& GetDeviceName() const { return m_deviceName; }
  void SetDeviceName(const std::string& name) { m_deviceName = name; }

 private:
  BOOL m_bgmAvailable;
  BOOL m_bgmMute;
  int m_bgmVolume;
  BOOL m_seAvailable;
  BOOL m_seMute;
  int m_seVolume;
  int m_movieSet;
  std::string m_deviceName;
};

// The process-wide instance, built on first use.
CSoundSettings& GetSoundSettings();
// Destroys it (at exit); the next GetSoundSettings builds a new one.
void DestroySoundSettings();
