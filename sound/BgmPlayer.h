// CBgmPlayer: the music player of the sound system. Adds to the streaming
// player the on/off switch, the current track (remembered while the music is
// off, so that switching it on again restarts it), the track's volume and
// loop flag, and the music's master volume. Tracks are numbered: 0 and 1
// have no music, 2 is "s0000002" (the file "1000/s0000002.bin" beside the
// program).
#pragma once

#include <string>

#include "sound/SndStrPlayer.h"

class CBgmPlayer : public CSndStrPlayerEx {
 public:
  static constexpr int kTrackCount = 3;
  static constexpr DWORD kStopFadeMs = 1500;
  static constexpr DWORD kVolumeFadeMs = 2000;

  // The file name of a track without folder and extension; null for none.
  static const char* TrackName(int track);

  HRESULT Open(IDirectSound8* device, DWORD bufferFlags);
  HRESULT Close();
  // Stores the music's master volume and sends half of it to both streams;
  // returns the previous value.
  float SetVolume(float volume);
  void Enable(BOOL on);
  BOOL IsEnabled() const { return m_enabled; }
  BOOL Play(int track, BOOL loop, float volume, DWORD fadeInMs, BOOL keep);
  BOOL PlayTrack(int track, float volume, DWORD fadeInMs, BOOL loop);
  BOOL Stop(DWORD fadeOutMs);

  int GetTrack() const { return m_track; }
  float GetMasterVolume() const { return m_masterVolume; }
  float GetTrackVolume() const { return m_trackVolume; }

  // The folder of the track files; empty (the default) means the data
  // folder "1000" beside the program.
  void SetDataFolder(const std::string& folder) { m_dataFolder = folder; }
  std::string TrackPath(int track) const;

 private:
  BOOL m_enabled = FALSE;
  int m_track = 0;
  float m_masterVolume = 0.0f;
  float m_trackVolume = 0.0f;
  BOOL m_stopping = FALSE;
  BOOL m_loop = FALSE;
  std::string m_dataFolder;
};
