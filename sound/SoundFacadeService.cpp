/*
 * Implements the sound service and sound switch interfaces by forwarding each call to the sound
 * facade's free functions or to the sound system. Int ids and tags are truncated to WORD on the
 * way. Kept voices are tracked in m_voices: AllocSeVoice fills the first empty slot and returns
 * its index plus one, and the voice calls map that handle back through VoiceOf. OpenDevice and
 * CloseDevice drop all handles and install or remove the system's effect player for the scene
 * sound lists.
 */
#include "sound/SoundFacadeService.h"

#include "sound/SceneSoundList.h"
#include "sound/SePlayer.h"
#include "sound/SoundFacade.h"
#include "sound/SoundSystem.h"

namespace {

constexpr int kHandles = 30;
// This check keeps the handle table the same size as the effect player's voice slots, so a change
// to either one fails to compile.
static_assert(kHandles == CSePlayer::kVoiceSlots, "one handle per voice slot");

WORD SoundIdOf(int id) {
  return static_cast<WORD>(id);
}

}  // namespace

CSoundFacadeService::~CSoundFacadeService() {
  // Each pointer is cleared only when it still names this object, so a service installed after
  // this one is left in place.
  if (GetSoundService() == this) SetSoundService(nullptr);
  if (GetSoundSwitches() == this) SetSoundSwitches(nullptr);
}

void CSoundFacadeService::PlaySe3D(int soundId, int tag, float x, float y, float z, int flags) {
  ::PlaySe3D(SoundIdOf(soundId), static_cast<WORD>(tag), x, y, z, flags);
}

void CSoundFacadeService::PlaySeAtOrigin(int soundId) {
  ::PlaySeAtOrigin(SoundIdOf(soundId));
}

void CSoundFacadeService::PlaySe(int soundId, int flags) {
  ::PlaySe(SoundIdOf(soundId), flags);
}

void CSoundFacadeService::SetSeOrigin(float x, float y, float z) {
  ::SetSeOrigin(x, y, z);
}

BOOL CSoundFacadeService::LoadSeBanksAtSea(int argument) {
  return ::LoadSeBanksAtSea(argument);
}

BOOL CSoundFacadeService::LoadSeBanksForTown(int bank, int variant, int argument) {
  return ::LoadSeBanksForTown(bank, variant, argument);
}

BOOL CSoundFacadeService::LoadSeBanksForArea(int area, int argument) {
  return ::LoadSeBanksForArea(area, argument);
}

int CSoundFacadeService::AllocSeVoice() {
  for (int i = 0; i < kHandles; ++i) {
    if (m_voices[i]) continue;
    CQSSeObj* voice = ::AllocSeVoice();
    // A slot is kept only when the player hands out a voice. When none is free, 0 is returned and
    // the slot stays empty; 0 is never a valid handle. Example: with slots 0 and 1 in use, the
    // next voice gets handle 3.
    if (!voice) return 0;
    m_voices[i] = voice;
    return i + 1;
  }
  return 0;
}

CQSSeObj* CSoundFacadeService::VoiceOf(int voice) const {
  // Handle 0, negative handles, handles past 30 and freed handles all give null, so every voice
  // call ignores them.
  return voice >= 1 && voice <= kHandles ? m_voices[voice - 1] : nullptr;
}

void CSoundFacadeService::FreeSeVoice(int voice) {
  CQSSeObj* slot = VoiceOf(voice);
  if (!slot) return;
  ::FreeSeVoice(slot);
  // The slot is cleared after the voice is returned, so a second FreeSeVoice with the same handle
  // finds null and does nothing.
  m_voices[voice - 1] = nullptr;
}

void CSoundFacadeService::PlaySeVoice3D(int voice, int soundId, int tag, float x, float y, float z, int volume) {
  if (CQSSeObj* slot = VoiceOf(voice)) slot->Play(SoundIdOf(soundId), static_cast<WORD>(tag), x, y, z, volume);
}

void CSoundFacadeService::SetSeVoicePosition(int voice, float x, float y, float z) {
  if (CQSSeObj* slot = VoiceOf(voice)) slot->SetPosition(x, y, z);
}

void CSoundFacadeService::SetSeVoiceVolume(int voice, int volume) {
  if (CQSSeObj* slot = VoiceOf(voice)) slot->SetVolume(volume);
}

void CSoundFacadeService::StopSeVoice(int voice) {
  if (CQSSeObj* slot = VoiceOf(voice)) slot->Stop();
}

void CSoundFacadeService::PlayBgm(int track, BOOL loop) {
  ::PlayBgm(track, loop ? 1.0f : 0.0f);
}

void CSoundFacadeService::StopBgm(DWORD fadeMs) {
  ::StopBgm(fadeMs);
}

void CSoundFacadeService::FadeOutAllSound(DWORD ms) {
  ::FadeOutAllSound(ms);
}

void CSoundFacadeService::PlayAmbientLoop(int id, int level) {
  ::PlayAmbientLoop(SoundIdOf(id), level);
}

void CSoundFacadeService::PlayCharacterVoice(int kind) {
  ::PlayCharacterVoice(kind);
}

HRESULT CSoundFacadeService::FindDevice(LPCSTR name, GUID* guid) {
  return FindSoundDeviceGuid(name, guid);
}

HRESULT CSoundFacadeService::OpenDevice(HWND window, const GUID* guid) {
  CSoundSystem& system = GetSoundSystem();
  // Voices handed out on an earlier device are gone with it.
  for (CQSSeObj*& voice : m_voices) voice = nullptr;
  const HRESULT hr = system.Open(window, guid, DSSCL_PRIORITY, kSampleRate, kChannels, kBits);
  // When opening fails, the scene lists get no player at all.
  SceneSePlayer() = SUCCEEDED(hr) ? &system.GetSePlayer() : nullptr;
  return hr;
}

void CSoundFacadeService::LoadSystemBanks() {
  GetSoundSystem().GetSePlayer().LoadSystemBanks();
}

void CSoundFacadeService::UpdateDevice() {
  GetSoundSystem().Update();
}

void CSoundFacadeService::OnActivateApp(BOOL active) {
  GetSoundSystem().OnActivateApp(active);
}

void CSoundFacadeService::CloseDevice() {
  // This is cleared only when the scene lists still use this system's player. The handles are then
  // dropped before Close, without calling FreeSeVoice.
  if (SceneSePlayer() == &GetSoundSystem().GetSePlayer()) SceneSePlayer() = nullptr;
  for (CQSSeObj*& voice : m_voices) voice = nullptr;
  GetSoundSystem().Close();
}

void CSoundFacadeService::EnableBgmPlayback(BOOL on) {
  ::EnableBgm(on);
}

void CSoundFacadeService::SetBgmPlaybackVolume(float volume) {
  ::SetBgmVolume(volume);
}

void CSoundFacadeService::EnableSePlayback(BOOL on, DWORD fadeMs) {
  ::EnableSe(on, fadeMs);
}

void CSoundFacadeService::SetSePlaybackVolume(float volume) {
  ::SetSeVolume(volume);
}
