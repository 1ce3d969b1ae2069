/*
 * Wave motion of a ship that tracks its owner's x, z and heading while keeping its own height.
 * Step samples the sea at the centre, both sides, bow and stern, then damps heave, roll and pitch.
 * It rebuilds the world matrix from them and differences it against the previous frame for
 * velocity. SetHullBox sets the levers and draught before Step is useful; the defaults are 1.
 * TickWaveSound and GetMotionRate read the velocity the last Step left, and the sink factor, bow
 * clearance and sound timer persist between calls.
 */
#include "game/ShipWaveMotion.h"

#include <algorithm>
#include <cmath>

namespace {

D3DXVECTOR4 Row(const D3DXMATRIX& m, int row) {
  // The row is a direction, so w is 0.
  return D3DXVECTOR4(m.m[row][0], m.m[row][1], m.m[row][2], 0.0f);
}

D3DXVECTOR4 Add(const D3DXVECTOR4& a, const D3DXVECTOR4& b, float s) {
  // The result is a point, so w is 1.
  return D3DXVECTOR4(a.x + b.x * s, a.y + b.y * s, a.z + b.z * s, 1.0f);
}

// Advances `angle` by rate * dt; when that leaves -0.5..0.5 the angle stops
// at the limit and the rate becomes what reaches it exactly.
void AdvanceLimited(float& angle, float& rate, float dt) {
  // Example: angle 0.4, rate 2, dt 0.1 gives next 0.6, so the angle stops at 0.5 and the rate
  // becomes 1. dt must be above 0, and the callers check this.
  const float next = angle + rate * dt;
  const float limit = CShipWaveMotion::kAngleLimit;
  if (next > limit || next < -limit) {
    const float bound = next > limit ? limit : -limit;
    rate = (bound - angle) / dt;
    angle = bound;
  } else {
    angle = next;
  }
}

}  // namespace

void CShipWaveMotion::SetHullBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max) {
  // A box 6 wide with min.y -2 gives a half width of 3 and a draught of 2. The fore-aft lever
  // copies the half width, and each inertia is its lever squared.
  m_halfWidth = std::max((max.x - min.x) * 0.5f, 1.0f);
  m_draught = std::max(-min.y, 1.0f);
  m_foreAft = m_halfWidth;
  m_pitchInertia = m_foreAft * m_foreAft;
  m_rollInertia = m_halfWidth * m_halfWidth;
}

void CShipWaveMotion::Reset() {
  m_rate = D3DXVECTOR4(0, 0, 0, 0);
  m_angle = D3DXVECTOR4(0, 0, 0, 0);
  m_heaveVelocity = 0;
}

D3DXMATRIX CShipWaveMotion::Upright(const D3DXVECTOR4& position, const D3DXVECTOR4& heading) {
  D3DXVECTOR3 forward(heading.x, 0.0f, heading.z);
  // A heading with no horizontal part falls back to +z, so the normalise never divides by zero.
  if (D3DXVec3LengthSq(&forward) < 1e-12f) forward = D3DXVECTOR3(0, 0, 1);
  D3DXVec3Normalize(&forward, &forward);
  const D3DXVECTOR3 up(0, 1, 0);
  D3DXVECTOR3 right;
  // right = up x forward. The rows are right, up, forward and position, in D3DX row-vector order.
  D3DXVec3Cross(&right, &up, &forward);
  return D3DXMATRIX(right.x, right.y, right.z, 0, 0, 1, 0, 0, forward.x, forward.y, forward.z, 0, position.x,
                    position.y, position.z, 1);
}

void CShipWaveMotion::Follow(const D3DXVECTOR4& position, const D3DXVECTOR4& heading, D3DXMATRIX& world) {
  world = Upright(position, heading);
}

bool CShipWaveMotion::IsFar(const D3DXVECTOR4& ownerPosition, const D3DXMATRIX& world) {
  const float dx = ownerPosition.x - world._41, dy = ownerPosition.y - world._42, dz = ownerPosition.z - world._43;
  // A squared distance above 1e8 means farther than 10000 units.
  return dx * dx + dy * dy + dz * dz > kFarDistanceSq;
}

void CShipWaveMotion::ZeroVelocity() {
  m_velocity = D3DXMATRIX{};
}

float CShipWaveMotion::GetSpeed() const {
  return std::sqrt(m_velocity._41 * m_velocity._41 + m_velocity._42 * m_velocity._42 + m_velocity._43 * m_velocity._43);
}

float CShipWaveMotion::GetMotionRate(float dt, BOOL doubled) const {
  // Speed 500 clamps to 0.5 and 3000 to 2. At speed 1500 with dt 0.02, doubled, the rate is 0.02 *
  // 1.5 * 2 = 0.06.
  const float speed = std::clamp(GetSpeed() / 1000.0f, 0.5f, 2.0f);
  return dt * speed * (doubled ? 2.0f : 1.0f);
}

int CShipWaveMotion::TickWaveSound(float dt, int randomBit) {
  m_soundTimer -= dt;
  if (m_soundTimer >= 0) return -1;
  // The timer restarts even when the ship is too slow for a sound, so a choice is made every 3 s.
  // The first call with dt > 0 chooses at once.
  m_soundTimer = 3.0f;
  const float speed = GetSpeed();
  const int low = randomBit & 1;
  if (speed > 4000) return 266 + low;
  if (speed > 2000) return 264 + low;
  if (speed > 500) return 262 + low;
  return -1;
}

void CShipWaveMotion::Step(const SShipWaveInput& input, const SeaHeightFunction& seaHeight, float dt,
                           D3DXMATRIX& world) {
  // !(dt > 0) also turns NaN into 0.
  if (!(dt > 0)) dt = 0;
  dt = std::min(dt, kMaxStep);
  // The previous matrix is saved only for real steps, so the velocity always spans one moving
  // frame.
  if (dt > 1e-6f) m_previous = world;
  // The centre sample takes the owner's x and z but the ship's own height, so heave stays the
  // ship's.
  const D3DXVECTOR4 p(input.ownerPosition.x, world._42, input.ownerPosition.z, 1.0f);

  // Sink factor: towards 2 while sinking, towards 1 in trouble, else back to 0.
  if (input.sinking)
    m_sink += (2.0f - m_sink) * 0.1f * dt;
  else if (input.troubled)
    m_sink += (1.0f - m_sink) * 0.1f * dt;
  else
    m_sink = std::max(m_sink - dt, 0.0f);

  // The fore-aft sampling axis; past a sink factor of 1 it tilts up, so the
  // hull settles with the bow under water.
  D3DXVECTOR4 axis = Row(world, 2);
  if (m_sink > 1.0f) {
    // At a sink factor of 2, h is a quarter of the lever, tilting the axis about 14 degrees up.
    const float h = (m_sink - 1.0f) * m_foreAft * 0.25f;
    const D3DXVECTOR4 up = Row(world, 1);
    D3DXVECTOR3 tilted(axis.x * m_foreAft + up.x * h, axis.y * m_foreAft + up.y * h, axis.z * m_foreAft + up.z * h);
    if (D3DXVec3LengthSq(&tilted) > 1e-12f) {
      D3DXVec3Normalize(&tilted, &tilted);
      axis = D3DXVECTOR4(tilted.x, tilted.y, tilted.z, 0.0f);
    }
  }

  // Heave under buoyancy.
  const float d = seaHeight(p) - p.y - input.mastTop * 0.5f * m_sink;
  const float D = m_draught;
  // At d = 0 the force is 0, and at d = -D it is -g, matching the out-of-water branch. Example: D
  // = 2 and d = 1 give 1 * 5 * 980 / 4 = 1225.
  const float e = D + d < 0 ? -kGravity : d * (d + 2.0f * D) * kGravity / (D * D);
  const float f = std::max(D + d, 0.0f) / D;
  // The damping is divided in implicitly, so large dt cannot overshoot. f is the submerged
  // fraction, so a hull out of the water falls undamped.
  m_heaveVelocity = (m_heaveVelocity + dt * e) / (dt * m_heaveDamping * f + 1.0f);

  // Roll from the two side samples.
  const D3DXVECTOR4 side = Row(world, 0);
  const D3DXVECTOR4 right = Add(p, side, m_halfWidth), left = Add(p, side, -m_halfWidth);
  const float cRight = seaHeight(right) - right.y, cLeft = seaHeight(left) - left.y;
  // Water higher on the right than on the left raises the roll rate.
  m_rate.z = (m_rate.z + dt * (cRight - cLeft) * m_halfWidth / m_rollInertia) / (dt * m_rollDamping * f + 1.0f);
  if (dt > 0) AdvanceLimited(m_angle.z, m_rate.z, dt);

  // Pitch from the bow and stern samples, integrated twice.
  const D3DXVECTOR4 bow = Add(p, axis, m_foreAft), stern = Add(p, axis, -m_foreAft);
  const float bowClearance = bow.y - seaHeight(bow);
  // Bow above the water and stern below it both add to the pitch drive.
  const float x = bowClearance + (seaHeight(stern) - stern.y);
  m_rate.x = (m_rate.x + dt * x * m_foreAft / m_pitchInertia) / (dt * m_pitchDamping * f + 1.0f);
  if (dt > 0) {
    m_angle.x += m_rate.x * dt;
    AdvanceLimited(m_angle.x, m_rate.x, dt);
  }

  // Orientation: heading frame tilted by pitch about x, then roll about z,
  // in the ship's own frame.
  D3DXMATRIX pitch, roll, tilt;
  D3DXMatrixRotationX(&pitch, m_angle.x);
  D3DXMatrixRotationZ(&roll, m_angle.z);
  // Pitch is applied first, then roll, both before the upright frame places them in the world.
  D3DXMatrixMultiply(&tilt, &pitch, &roll);
  const D3DXMATRIX frame = Upright(D3DXVECTOR4(p.x, p.y + m_heaveVelocity * dt, p.z, 1.0f), input.ownerHeading);
  D3DXMATRIX next;
  D3DXMatrixMultiply(&next, &tilt, &frame);
  world = next;

  // Velocity: the change of the world matrix per second.
  if (dt > 1e-6f) {
    // Finite differences of rows 0..3, columns 0..2; row 3 is the translation that GetSpeed
    // measures.
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 3; ++c) m_velocity.m[r][c] = (world.m[r][c] - m_previous.m[r][c]) / dt;
      m_velocity.m[r][3] = 0;
    }
  } else {
    ZeroVelocity();
  }

  // Bow splash strength from the bow's fall towards the water.
  if (dt > 0) m_splash = std::max(0.0f, (m_bowClearance - bowClearance) / (dt * 300.0f));
  m_bowClearance = bowClearance;
}
