// A ship's motion on the sea: it follows its owner's position and heading but
// heaves under a buoyancy law, pitches and rolls from sea heights sampled
// around it, settles deeper and bow-down when in trouble or sinking, and
// keeps a frame-to-frame velocity that effects and the hull motion rate use.
#pragma once

#include <functional>

#include "platform/d3dx9/D3DX9Math.h"
#include "platform/win32/Win32Types.h"

// The sea surface height at a world position.
using SeaHeightFunction = std::function<float(const D3DXVECTOR4&)>;

// What the owner contributes to one step.
struct SShipWaveInput {
  D3DXVECTOR4 ownerPosition{0, 0, 0, 1};
  D3DXVECTOR4 ownerHeading{0, 0, 1, 0};
  BOOL sinking = FALSE;    // the owner's sinking state is 1
  BOOL troubled = FALSE;   // the owner's trouble bit 6
  float mastTop = 600.0f;  // mast-top height from the effect positions
};

class CShipWaveMotion {
 public:
  static constexpr float kMaxStep = 0.2f;
  static constexpr float kAngleLimit = 0.5f;
  static constexpr float kGravity = 980.0f;
  static constexpr float kFarDistanceSq = 1e8f;

  // The hull's bounding box sets the levers and the draught. Each counts as
  // at least 1, so a hull above the water line or without width stays finite.
  void SetHullBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max);
  // Rates, angles and heave velocity to 0.
  void Reset();

  // One step on the waves: the world matrix is replaced and the velocity
  // matrix and bow clearance updated. dt is clamped to 0.2 s.
  void Step(const SShipWaveInput& input, const SeaHeightFunction& seaHeight, float dt, D3DXMATRIX& world);
  // Out of the draw range: the ship follows its owner rigidly, keeping its
  // wave state.
  static void Follow(const D3DXVECTOR4& position, const D3DXVECTOR4& heading, D3DXMATRIX& world);
  // The upright frame looking along `heading` (flattened) at `position`.
  static D3DXMATRIX Upright(const D3DXVECTOR4& position, const D3DXVECTOR4& heading);

  // Whether the owner stands so far from the ship that its effects restart.
  static bool IsFar(const D3DXVECTOR4& ownerPosition, const D3DXMATRIX& world);
  // Zeroes the velocity matrix (the owner jumped away).
  void ZeroVelocity();
  // The hull motion's advance for this frame: dt times the speed / 1000
  // clamped to 0.5..2, doubled when `doubled`.
  float GetMotionRate(float dt, BOOL doubled) const;
  // Length of the velocity matrix's translation row.
  float GetSpeed() const;

  // The player's wave sounds: every 3 s a one-shot sound by speed (262..267,
  // the low bit from `randomBit`), else -1.
  int TickWaveSound(float dt, int randomBit);

  const D3DXMATRIX& GetVelocity() const { return m_velocity; }
  const D3DXMATRIX& GetPrevious() const { return m_previous; }
  float GetPitch() const { return m_angle.x; }
  float GetRoll() const { return m_angle.z; }
  float GetPitchRate() const { return m_rate.x; }
  float GetRollRate() const { return m_rate.z; }
  // A roll impulse (cannon recoil, hits).
  void AddRollRate(float delta) { m_rate.z += delta; }
  float GetHeaveVelocity() const { return m_heaveVelocity; }
  float GetSinkFactor() const { return m_sink; }
  float GetDraught() const { return m_draught; }
  float GetBowClearance() const { return m_bowClearance; }
  // The bow splash strength of the last step (emitter parameter 7).
  float GetSplashStrength() const { return m_splash; }

 private:
  float m_halfWidth = 1;  // L1
  float m_draught = 1;    // D
  float m_foreAft = 1;    // L2
  float m_pitchInertia = 1, m_rollInertia = 1;
  float m_pitchDamping = 2.0f, m_rollDamping = 2.0f, m_heaveDamping = 5.0f;
  D3DXVECTOR4 m_rate{0, 0, 0, 0};
  D3DXVECTOR4 m_angle{0, 0, 0, 0};
  float m_heaveVelocity = 0;
  float m_sink = 0;
  float m_bowClearance = 0;
  float m_splash = 0;
  float m_soundTimer = 0;
  D3DXMATRIX m_velocity{};
  D3DXMATRIX m_previous{};
};
