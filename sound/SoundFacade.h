// The sound facade: the free functions through which the rest of the
// program plays music, sound effects, positional sounds and loops. Each
// reaches the one sound system (GetSoundSystem) and forwards to its music
// player or its sound-effect player; on a closed system every call does
// nothing and the getters answer the stored values. Volumes of effects are
// hundredths of a decibel (0 full, -10000 silent) unless a float 0..1 is
// taken.
#pragma once

#include "platform/win32/Win32Types.h"

class CQSSeObj;

// Music.
void EnableBgm(BOOL on);
BOOL IsBgmEnabled();
void SetBgmVolume(float volume);
float GetBgmVolume();
// Plays a track at full volume without fade-in (looped when `loop` is
// nonzero); a track already playing goes on.
BOOL PlayBgm(int track, float loop);
// The same; kept beside PlayBgm for callers that ask for a looping track by
// this name.
BOOL PlayBgmLoop(int track, float loop);
BOOL StopBgm(DWORD fadeOutMs);

// Wave banks by place.
BOOL LoadSeBanksAtSea(BOOL flag);
BOOL LoadSeBanksForArea(int area, BOOL flag);
BOOL LoadSeBanksForTown(int kind, int index, int variant);
void UnloadSeBanks();

// Sound effects: switch, fades and volume.
void EnableSe(BOOL on, DWORD fadeMs);
BOOL IsSeEnabled();
void FadeInAllSe(DWORD ms);
void FadeOutAllSe(DWORD ms);
void SetSeVolume(float volume);
float GetSeVolume();
// 2000 x log10(v), truncated; -10000 for 0.00001 or less, 0 for 1 or more.
LONG VolumeToMillibels(float volume);

// The listener and the position of effects without one.
void SetListenerPosition(float x, float y, float z);
void SetListenerOrientation(float frontX, float frontY, float frontZ, float topX, float topY, float topZ);
void SetSeOrigin(float x, float y, float z);

// One-shot effects.
void PlaySeWithTag(WORD id, WORD tag, LONG volume);
// At a world position; the ids of a few repeated sounds (778 to 783 and
// 786) play at one of five pitches around the recorded one.
void PlaySe3D(WORD id, WORD tag, float x, float y, float z, LONG volume);
void PlaySe(WORD id, LONG volume);
void PlaySeAtOrigin(WORD id);
void StopSe(WORD id, WORD tag);
void PlayAmbientLoop(WORD id, LONG volume);
void SetSeVolumeById(WORD id, LONG volume, WORD tag);
void SetSePanById(WORD id, LONG pan, WORD tag);
void SetSePositionById(WORD id, float x, float y, float z, WORD tag);
// One of three recorded variants of speaker kind `kind` (below 27) at the
// sound origin; other kinds play nothing.
void PlayCharacterVoice(int kind);

// Kept voices (null when none is free).
CQSSeObj* AllocSeVoice();
void FreeSeVoice(CQSSeObj* voice);

// Everything.
void FadeMasterVolume(float target, int ms);
// Stops the music and fades all effects out over `ms` milliseconds.
void FadeOutAllSound(DWORD ms);

// The frequency ratio PlaySe3D uses for `id`: one of five ratios (-2 to +2
// semitones) for the pitched ids, the recorded rate (4096) otherwise.
LONG SeFrequencyRatioFor(WORD id);
