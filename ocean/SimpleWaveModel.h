// CSimpleWaveModel: the sea surface of the simple-wave ocean as the sum of
// five trochoid waves whose wave vectors turn with the wind. It answers
// height and normal queries on the CPU (for the ships) exactly as the wave
// vertex shader evaluates them: through a 33-entry table of trochoid height
// and slope at two steepnesses, interpolated linearly. It also smooths the
// scene's wind and keeps the wave pattern continuous at a reference point
// while the waves turn.
#pragma once

#include "platform/d3dx9/D3DX9.h"

// Height (cos t) and slope (sin t / (1 - q cos t)) of the trochoid of
// steepness q at phase phi, where t solves t - q sin t = phi (Newton steps
// from t = phi until the residual is at most 1/256).
void TrochoidSample(float phi, float q, float* height, float* slope);

class CSimpleWaveModel {
 public:
  static constexpr int kWaves = 5;
  static constexpr int kTableSize = 33;  // entry 32 repeats entry 0
  static constexpr float kSteepnessA = 0.35f;
  static constexpr float kSteepnessB = 0.95f;
  // Wind speeds below this act as this speed for the amplitudes.
  static constexpr float kCalmSpeed = 400.0f;
  // The steepest a wave gets: its amplitude is at most this over |k|.
  static constexpr float kMaxSteepness = 0.3f;

  struct SWave {
    float phase = 0;
    D3DXVECTOR4 k{0, 0, 0, 0};  // wave vector, y = w = 0
    float omega = 0;
    float length = 0;  // |k|
    float amplitude = 0;
  };

  CSimpleWaveModel();

  void SetGravity(float g) { m_gravity = g; }
  float GetGravity() const { return m_gravity; }
  void SetWaveLength(float length);
  void SetWaveHeight(float height);
  // Speed = |(x, z)|; the direction changes only for a speed above 1e-6.
  void SetWind(float x, float z);

  // Builds the waves from the wind and the scales (each amplitude at most
  // kMaxSteepness / |k|); every phase is 0.
  void RecomputeWaves();
  // RecomputeWaves, with phases chosen so that the pattern at p does not jump.
  void RecomputeWavesAt(const D3DXVECTOR4& p);
  void BuildTrochoidTable(float qa, float qb);

  // A new run (the first update takes the wind as it is).
  void Reset();
  // Advances the time (wrapped by `period` when it is above 0) and lets the
  // wind follow the scene's wind `w`; the waves are rebuilt around `target`
  // (or with zero phases without one).
  void Advance(float seconds, float period, const D3DXVECTOR4& w, const D3DXVECTOR4* target);

  float GetHeight(const D3DXVECTOR4& p) const;
  // Writes the unit normal (w = 0) and answers the height.
  float GetNormal(const D3DXVECTOR4& p, D3DXVECTOR4* normal) const;
  // The plain sum of the five amplitudes.
  float GetMaxWaveHeight() const;
  // sqrt(sum 1 / (|k|^2 a)) over the waves of non-zero size: the grid density
  // measure of the vertex shader; 0 when no wave has a size.
  float GetWaveSpread() const;

  float GetTime() const { return m_time; }
  void SetTime(float t) { m_time = t; }
  float GetWindSpeed() const { return m_speed; }
  const D3DXVECTOR4& GetWindDirection() const { return m_direction; }
  const SWave& GetWave(int i) const { return m_waves[i]; }
  // Entry j: (height at steepness A, slope at A, height at B, slope at B).
  const D3DXVECTOR4& GetTableEntry(int j) const { return m_table[j]; }
  float GetWaveLength() const { return m_length; }
  float GetWaveHeight() const { return m_height; }

 private:
  // Table position of wave i at p: entry j and fraction f.
  void TablePosition(int i, const D3DXVECTOR4& p, int* j, float* f) const;

  bool m_firstUpdate = true;
  float m_time = 0;
  float m_gravity = 980.0f;
  SWave m_waves[kWaves];
  float m_length = 1000.0f;
  float m_height = 1000.0f;
  float m_speed = 0;
  D3DXVECTOR4 m_direction{0, 0, 1, 0};
  D3DXVECTOR4 m_table[kTableSize];
};
