// CSceneSoundList: a main scene's own sounds. One-shot positional voices it
// keeps until the scene ends, and looped effects (CQS2dLoopSE) that the
// program pans and attenuates itself from several emitter points around the
// camera. Voices come from a sound-effect player; without one nothing plays.
#pragma once

#include <vector>

#include "platform/d3dx9/D3DX9.h"

class CSePlayer;
class CQSSeObj;

class CQS2dLoopSE {
 public:
  // Level in hundredths of a dB for a linear factor: -10000 for x <= 0,
  // else log10(x) x scale, truncated and kept within -10000..0.
  static LONG Level(float x, float scale);

  // Plays the sound without position, silent, when the loop has a sound and
  // no voice yet (nothing when no voice slot is free).
  void Start(CSePlayer* player);
  // Stops and frees the voice; the points are emptied.
  void Stop(CSePlayer* player);
  void AddPoint(const D3DXVECTOR4& point) { m_points.push_back(point); }
  // Volume and pan from the points as heard by a camera whose world matrix
  // (rows: right, up, forward, position) is `camera`.
  void Update(const D3DXMATRIX& camera);

  // Set-up: the sound, the inner and reference radii, the volume (a linear
  // factor) and the level scale 10 / d; the points are emptied.
  void Set(WORD id, float innerRadius, float referenceRadius, float volume, float d);

  const std::vector<D3DXVECTOR4>& GetPoints() const { return m_points; }
  CQSSeObj* GetVoice() const { return m_voice; }
  WORD GetSound() const { return m_sound; }
  float GetVolume() const { return m_volume; }
  float GetInnerRadius2() const { return m_inner2; }
  float GetReferenceRadius2() const { return m_reference2; }
  float GetLevelScale() const { return m_levelScale; }

 private:
  std::vector<D3DXVECTOR4> m_points;
  CQSSeObj* m_voice = nullptr;
  WORD m_sound = 0xFFFF;
  float m_inner2 = 0.0f;
  float m_reference2 = 0.0f;
  float m_volume = 0.0f;
  float m_levelScale = 1000.0f;
};

class CSceneSoundList {
 public:
  explicit CSceneSoundList(CSePlayer* player = nullptr) : m_player(player) {}
  ~CSceneSoundList();
  CSceneSoundList(const CSceneSoundList&) = delete;
  CSceneSoundList& operator=(const CSceneSoundList&) = delete;

  // The player voices come from (null: nothing plays).
  void SetPlayer(CSePlayer* player) { m_player = player; }
  CSePlayer* GetPlayer() const { return m_player; }

  // Frees every kept one-shot voice.
  void FreeAllSe();
  // A one-shot sound at `position` (tag 0, volume 0), its voice kept; nothing
  // when no voice slot is free.
  void PlaySe3D(WORD id, const D3DXVECTOR4& position);
  // Resizes the loops (loops dropped are stopped first).
  void SetLoopCount(int n);
  // FALSE for an index outside the loops (nothing changes).
  BOOL SetLoop(int index, WORD id, float innerRadius, float referenceRadius, float volume, float d);
  BOOL AddLoopPoint(int index, const D3DXVECTOR4& point);
  void StartLoops();
  void StopLoops();
  // Once a frame with the camera's world matrix.
  void UpdateLoops(const D3DXMATRIX& camera);

  int GetLoopCount() const { return static_cast<int>(m_loops.size()); }
  const CQS2dLoopSE& GetLoop(int index) const { return m_loops[index]; }
  int GetKeptCount() const { return static_cast<int>(m_kept.size()); }

 private:
  CSePlayer* m_player;
  std::vector<CQSSeObj*> m_kept;
  std::vector<CQS2dLoopSE> m_loops;
};

// The sound-effect player that the main scenes' sound lists use: installed
// by whoever opens the sound system (null while none is open).
CSePlayer*& SceneSePlayer();
