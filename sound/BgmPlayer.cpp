/*
 * Wraps the streaming player with a music on/off switch and a remembered track. Play records the
 * track, loop flag and volume even while the music is off, and Enable(TRUE) replays that record.
 * TrackName maps a number to a file name through a small table, TrackPath adds the folder and
 * ".bin", and PlayTrack hands that path to the base player. Stop clears the remembered track, and
 * m_stopping keeps a second fading stop from restarting a fade already under way.
 */
#include "sound/BgmPlayer.h"

#include "app/StartupUtility.h"

const char* CBgmPlayer::TrackName(int track) {
  static const char* const kTracks[kTrackCount] = {nullptr, nullptr, "s0000002"};
  // The unsigned cast folds negative numbers into the out-of-range case, so -1 yields null rather
  // than reading before the table.
  return static_cast<unsigned>(track) < kTrackCount ? kTracks[track] : nullptr;
}

std::string CBgmPlayer::TrackPath(int track) const {
  const char* name = TrackName(track);
  if (!name) return std::string();
  std::string path;
  if (!m_dataFolder.empty())
    path = m_dataFolder + "/" + name;
  else
    BuildModulePath(name, path, "1000");
  // The extension is added in both branches, e.g. folder "music" and track 2 give
  // "music/s0000002.bin".
  return path + ".bin";
}

HRESULT CBgmPlayer::Open(IDirectSound8* device, DWORD bufferFlags) {
  m_enabled = TRUE;
  m_track = 0;
  m_trackVolume = 0.0f;
  m_loop = TRUE;
  m_stopping = FALSE;
  m_masterVolume = 1.0f;
  // The library's defaults for the ring and its segments.
  const SndStrOpenParams params{sizeof(SndStrOpenParams), 0, 0};
  const HRESULT hr = Start(device, &params, bufferFlags);
  if (SUCCEEDED(hr)) CSndStrPlayerEx::SetMasterVolume(1.0f);
  return hr;
}

HRESULT CBgmPlayer::Close() {
  m_enabled = FALSE;
  m_track = 0;
  return CSndStrPlayerEx::Close();
}

float CBgmPlayer::SetVolume(float volume) {
  const float previous = m_masterVolume;
  m_masterVolume = volume;
  // The streams play at half the music volume, leaving room for the
  // effects.
  CSndStrPlayerEx::SetMasterVolume(volume * 0.5f);
  return previous;
}

void CBgmPlayer::Enable(BOOL on) {
  if (on && !m_enabled) {
    m_enabled = TRUE;
    // Restarts the remembered track at once, with no fade-in, at its stored volume and loop flag.
    if (m_track != 0) PlayTrack(m_track, m_trackVolume, 0, m_loop);
  } else if (!on && m_enabled) {
    // The track is kept, so that switching on again restarts it.
    m_stopping = TRUE;
    CSndStrPlayerEx::Stop(kStopFadeMs);
  }
  m_enabled = on ? TRUE : FALSE;
}

BOOL CBgmPlayer::PlayTrack(int track, float volume, DWORD fadeInMs, BOOL loop) {
  if (!TrackName(track)) return FALSE;
  m_stopping = FALSE;
  const std::string path = TrackPath(track);
  // A loop count of -1 repeats forever and 0 plays once; only an exact S_OK counts as success, not
  // other success codes.
  return CSndStrPlayerEx::Play(path.c_str(), 0, 0, 0, loop ? -1 : 0, volume, fadeInMs, 0.0f) == S_OK;
}

BOOL CBgmPlayer::Stop(DWORD fadeOutMs) {
  m_track = 0;
  // With the music off there is nothing to stop. While a fade-out is running, another fading stop
  // is skipped so the fade is not restarted, but a zero-ms stop still cuts it.
  if (!m_enabled || (m_stopping && fadeOutMs != 0)) return TRUE;
  m_stopping = fadeOutMs != 0;
  return SUCCEEDED(CSndStrPlayerEx::Stop(fadeOutMs));
}

BOOL CBgmPlayer::Play(int track, BOOL loop, float volume, DWORD fadeInMs, BOOL keep) {
  // Compared unsigned: a negative track is refused like one past the table.
  if (static_cast<unsigned>(track) >= kTrackCount) {
    Stop(0);
    return FALSE;
  }
  if (track == 0) return Stop(kStopFadeMs);
  if (m_enabled) {
    if (track != m_track) {
      // With keep and a nonzero fade-in, the current stream is not stopped first; otherwise it
      // fades out over kStopFadeMs before the new track starts.
      if (!(keep && fadeInMs != 0)) Stop(kStopFadeMs);
      PlayTrack(track, volume, fadeInMs, loop);
    } else if (volume != m_trackVolume) {
      // The same track at a new volume is not restarted; only its level changes, over
      // kVolumeFadeMs.
      CSndStrPlayerEx::SetVolume(volume, kVolumeFadeMs);
    }
  }
  // Recorded even when the music is off, so a later Enable(TRUE) plays this track with these
  // settings.
  m_loop = loop ? TRUE : FALSE;
  m_trackVolume = volume;
  m_track = track;
  return TRUE;
}
