/*
 * Turns the program's sound requests into calls on the one sound system. Effect calls reach its
 * effect player through Se(), music calls reach its music player through Bgm(), and volume and
 * master-fade calls go to the system itself. Most functions pass their arguments on unchanged. The
 * few that add work pick the frequency ratio of pitched effects, build a character voice's id, or
 * map a 0..1 level to hundredths of a decibel.
 */
#include "sound/SoundFacade.h"

#include <cmath>

#include "core/Utility.h"
#include "sound/SoundSystem.h"

namespace {

CSePlayer& Se() {
  return GetSoundSystem().GetSePlayer();
}

CBgmPlayer& Bgm() {
  return GetSoundSystem().GetBgmPlayer();
}

// The frequency ratio passed with effects that keep their recorded pitch; index 2 of
// kPitchedRatios holds the same value.
constexpr LONG kRecordedRate = 4096;
// -2, -1, 0, +1 and +2 semitones.
constexpr LONG kPitchedRatios[5] = {3649, 3866, 4096, 4339, 4598};
// Character voices: three variants per speaker kind in bank slot 0.
constexpr int kVoiceKinds = 27;
// Id of the first voice variant: speaker kind k starts at id 3k + 6.
constexpr int kVoiceBase = 6;

}  // namespace

void EnableBgm(BOOL on) {
  Bgm().Enable(on);
}

BOOL IsBgmEnabled() {
  return Bgm().IsEnabled();
}

void SetBgmVolume(float volume) {
  GetSoundSystem().SetBgmVolume(volume);
}

float GetBgmVolume() {
  return GetSoundSystem().GetBgmVolume();
}

BOOL PlayBgm(int track, float loop) {
  return Bgm().Play(track, static_cast<int>(loop), 1.0f, 0, FALSE);
}

BOOL PlayBgmLoop(int track, float loop) {
  return Bgm().Play(track, static_cast<int>(loop), 1.0f, 0, FALSE);
}

BOOL StopBgm(DWORD fadeOutMs) {
  return Bgm().Stop(fadeOutMs);
}

BOOL LoadSeBanksAtSea(BOOL flag) {
  return Se().LoadBanksAtSea(flag);
}

BOOL LoadSeBanksForArea(int area, BOOL flag) {
  return Se().LoadBanksForArea(area, flag);
}

BOOL LoadSeBanksForTown(int kind, int index, int variant) {
  return Se().LoadBanksForTown(kind, index, variant, variant, -1);
}

void UnloadSeBanks() {
  Se().UnloadAreaBanks();
}

void EnableSe(BOOL on, DWORD fadeMs) {
  Se().Enable(on, fadeMs);
}

BOOL IsSeEnabled() {
  return Se().GetSwitchState() == CSePlayer::kOn;
}

void FadeInAllSe(DWORD ms) {
  Se().FadeInAll(ms);
}

void FadeOutAllSe(DWORD ms) {
  Se().FadeOutAll(ms);
}

void SetSeVolume(float volume) {
  GetSoundSystem().SetSeVolume(volume);
}

float GetSeVolume() {
  return GetSoundSystem().GetSeVolume();
}

LONG VolumeToMillibels(float volume) {
  // The negated test also sends NaN to -10000. Example: 0.5 gives 2000 x log10(0.5) = -602.06,
  // truncated to -602; 0.1 gives -2000.
  if (!(volume > 0.00001f)) return -10000;
  if (volume >= 1.0f) return 0;
  return static_cast<LONG>(2000.0 * std::log10(static_cast<double>(volume)));
}

void SetListenerPosition(float x, float y, float z) {
  Se().SetListenerPosition(x, y, z);
}

void SetListenerOrientation(float frontX, float frontY, float frontZ, float topX, float topY, float topZ) {
  Se().SetListenerOrientation(D3DVECTOR{frontX, frontY, frontZ}, D3DVECTOR{topX, topY, topZ});
}

void SetSeOrigin(float x, float y, float z) {
  Se().SetSeOrigin(x, y, z);
}

void PlaySeWithTag(WORD id, WORD tag, LONG volume) {
  Se().PlaySe(id, tag, volume, kRecordedRate, 0);
}

LONG SeFrequencyRatioFor(WORD id) {
  if ((id >= 778 && id <= 783) || id == 786) {
    // An index from RandomRange outside 0..4 falls back to index 2, the recorded rate, so the
    // table is never read out of range.
    const int pick = RandomRange(4);
    return kPitchedRatios[pick >= 0 && pick < 5 ? pick : 2];
  }
  return kRecordedRate;
}

void PlaySe3D(WORD id, WORD tag, float x, float y, float z, LONG volume) {
  Se().PlaySe3D(id, tag, x, y, z, volume, SeFrequencyRatioFor(id));
}

void PlaySe(WORD id, LONG volume) {
  Se().PlaySe(id, 0, volume, kRecordedRate, 0);
}

void PlaySeAtOrigin(WORD id) {
  Se().PlaySeAtOrigin(id, 0, 0, kRecordedRate);
}

void StopSe(WORD id, WORD tag) {
  Se().StopSe(id, tag);
}

void PlayAmbientLoop(WORD id, LONG volume) {
  Se().PlayAmbientLoop(id, volume, kRecordedRate, 0);
}

void SetSeVolumeById(WORD id, LONG volume, WORD tag) {
  Se().SetSeVolumeById(id, tag, volume);
}

void SetSePanById(WORD id, LONG pan, WORD tag) {
  Se().SetSePanById(id, tag, pan);
}

void SetSePositionById(WORD id, float x, float y, float z, WORD tag) {
  Se().SetSePositionById(id, tag, x, y, z);
}

void PlayCharacterVoice(int kind) {
  // Compared unsigned: a negative kind is ignored like one past the table.
  if (static_cast<unsigned>(kind) >= static_cast<unsigned>(kVoiceKinds)) return;
  // Example: kind 2 plays id 2 x 3 + 6 = 12, plus whatever RandomRange(2) returns.
  PlaySeAtOrigin(static_cast<WORD>(kind * 3 + kVoiceBase + RandomRange(2)));
}

CQSSeObj* AllocSeVoice() {
  return Se().AllocVoice();
}

void FreeSeVoice(CQSSeObj* voice) {
  Se().FreeVoice(voice);
}

void FadeMasterVolume(float target, int ms) {
  GetSoundSystem().FadeMaster(target, ms);
}

void FadeOutAllSound(DWORD ms) {
  // The music stop and the effects' fade-out use the same time.
  Bgm().Stop(ms);
  Se().FadeOutAll(ms);
}
