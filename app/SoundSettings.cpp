#include "app/SoundSettings.h"

#include <algorithm>
#include <memory>

#include "platform/mfc/Mfc.h"

namespace {

std::unique_ptr<CSoundSettings>& Instance() {
  static std::unique_ptr<CSoundSettings> instance;
  return instance;
}

int ReadInt(LPCSTR section, LPCSTR key, int current, int low, int high) {
  CWinApp* app = AfxGetApp();
  const int value = app ? static_cast<int>(app->GetProfileInt(section, key, current)) : current;
  return std::clamp(value, low, high);
}

}  // namespace

namespace {
ISoundSwitches* g_soundSwitches = nullptr;
}

ISoundSwitches* GetSoundSwitches() {
  return g_soundSwitches;
}

void SetSoundSwitches(ISoundSwitches* switches) {
  g_soundSwitches = switches;
}

CSoundSettings& GetSoundSettings() {
  std::unique_ptr<CSoundSettings>& instance = Instance();
  if (!instance) instance = std::make_unique<CSoundSettings>();
  return *instance;
}

void DestroySoundSettings() {
  Instance().reset();
}

CSoundSettings::CSoundSettings() {
  SetDefaults();
}

void CSoundSettings::SetDefaults() {
  m_bgmAvailable = 1;
  m_bgmMute = 0;
  m_bgmVolume = kDefaultVolume;
  m_seAvailable = 1;
  m_seMute = 0;
  m_seVolume = kDefaultVolume;
  m_movieSet = 1;
}

void CSoundSettings::SetBgmVolume(int volume) {
  m_bgmVolume = std::clamp(volume, 0, kMaxVolume);
}

void CSoundSettings::SetSeVolume(int volume) {
  m_seVolume = std::clamp(volume, 0, kMaxVolume);
}

void CSoundSettings::Load(LPCSTR section) {
  m_seVolume = ReadInt(section, "se", m_seVolume, 0, kMaxVolume);
  m_seMute = ReadInt(section, "se_mute", m_seMute, 0, 1);
  m_bgmVolume = ReadInt(section, "bgm", m_bgmVolume, 0, kMaxVolume);
  m_bgmMute = ReadInt(section, "bgm_mute", m_bgmMute, 0, 1);
  m_movieSet = ReadInt(section, "movie_set", m_movieSet, 0, 1);
  CWinApp* app = AfxGetApp();
  CString name = app ? app->GetProfileString(section, "device_name", "") : CString("");
  name.Trim();
  m_deviceName = static_cast<LPCSTR>(name);
}

BOOL CSoundSettings::Save(LPCSTR section) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return FALSE;
  bool ok = app->WriteProfileInt(section, "se", m_seVolume);
  ok &= app->WriteProfileInt(section, "se_mute", m_seMute) != 0;
  ok &= app->WriteProfileInt(section, "bgm", m_bgmVolume) != 0;
  ok &= app->WriteProfileInt(section, "bgm_mute", m_bgmMute) != 0;
  ok &= app->WriteProfileInt(section, "movie_set", m_movieSet) != 0;
  return ok;
}

float CSoundSettings::GetBgmVolumeLevel() const {
  return static_cast<float>(static_cast<unsigned>(m_bgmVolume)) / kMaxVolume;
}

float CSoundSettings::GetSeVolumeLevel() const {
  return static_cast<float>(static_cast<unsigned>(m_seVolume)) / kMaxVolume;
}

void CSoundSettings::Apply(ISoundSwitches& sound) const {
  if (m_bgmAvailable) {
    sound.EnableBgmPlayback(!m_bgmMute && m_bgmVolume != 0);
    sound.SetBgmPlaybackVolume(GetBgmVolumeLevel());
  }
  if (m_seAvailable) {
    sound.EnableSePlayback(!m_seMute && m_seVolume != 0, kSeFadeMs);
    sound.SetSePlaybackVolume(GetSeVolumeLevel());
  }
}
