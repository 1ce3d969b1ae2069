/*
 * Motion rules for a ship's sails and flags, as free functions plus two small state holders. The
 * wind-angle and swing-target functions turn the owner's wind sector into a target that
 * CSailGybe::Step eases the boom sail towards, and CSailOscillators accumulates billow and sway
 * time between frames. The bend limit, fade opacities and flag blend are pure lookups.
 * GetShipSpaceWind reads the global weather state, and GetFlagTurn takes its result, so the wind
 * is computed before any flag is turned.
 */
#include "game/ShipSailMotion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/MathUtil.h"
#include "sky/WeatherState.h"

namespace {

constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;

D3DXQUATERNION AboutAxis(float x, float y, float z, float angle) {
  const D3DXVECTOR3 axis(x, y, z);
  D3DXQUATERNION q;
  D3DXQuaternionRotationAxis(&q, &axis, angle);
  return q;
}

// D3DXQuaternionMultiply(a, b) is the rotation a followed by b, so Then reads in the order the
// rotations apply.
D3DXQUATERNION Then(const D3DXQUATERNION& a, const D3DXQUATERNION& b) {
  D3DXQUATERNION q;
  D3DXQuaternionMultiply(&q, &a, &b);
  return q;
}

}  // namespace

float GetSailWindAngle(int sector) {
  // Sector 0 gives 22.5 degrees, returned as -0.393 rad; sector 4 gives 202.5 degrees, wrapped to
  // -157.5 and returned as +2.749 rad.
  float angle = (sector * 45.0f + 22.5f) * kDegree;
  if (angle > std::numbers::pi_v<float>) angle -= 2 * std::numbers::pi_v<float>;
  return -angle;
}

float GetBoomSailTarget(float a) {
  // The sign of `a` picks the side, and a == 0 counts as negative. For a = 0.3 the target is 0.1 -
  // 1.047 = -0.947, clamped to -0.785; for a = -2.7 it is 0.147, raised to 0.262.
  const float target = a > 0 ? a / 3 - std::numbers::pi_v<float> / 3 : a / 3 + std::numbers::pi_v<float> / 3;
  const float size = std::clamp(std::fabs(target), 0.2617994f, 0.7853982f);
  return target < 0 ? -size : size;
}

float GetSailSwingTarget(int kind, float a) {
  switch (kind) {
    case kSailSquare:
    case kSailSquareTurned:
      return a / 6;
    case kSailBoom:
      return GetBoomSailTarget(a);
    case kSailForeAftWide:
      // A zero angle counts as non-negative here and gives -pi/3, whereas the boom sail puts zero
      // on the other side.
      return a / 6 >= 0 ? a / 6 - std::numbers::pi_v<float> / 3 : a / 6 + std::numbers::pi_v<float> / 3;
    case kSailForeAftNarrow:
      return a / 3 >= 0 ? a / 3 - std::numbers::pi_v<float> / 6 : a / 3 + std::numbers::pi_v<float> / 6;
    default:
      return 0;
  }
}

bool IsForeAftSail(int kind) {
  // True for the boom, both fore-and-aft kinds and the fixed kind (1..4); the square kinds 0 and 5
  // fall outside.
  return kind >= kSailBoom && kind <= kSailFixed;
}

void CSailOscillators::Update(float dt, float swingScale) {
  billowAmplitude = swingScale * 0.1f;
  billowTime += dt;
  // fmod keeps the phase within one period, so the sine arguments stay small over long runs.
  if (billowTime >= kBillowPeriod) billowTime = std::fmod(billowTime, kBillowPeriod);
  billowOffset = 0;
  // Harmonics 1, 2, 4 and 8 at amplitude / f, so the offset never exceeds 1.875 times the
  // amplitude.
  for (int k = 0; k < 4; ++k) {
    const float f = static_cast<float>(1 << k);
    billowOffset += billowAmplitude / f * std::sin(2 * std::numbers::pi_v<float> * f * billowTime / kBillowPeriod);
  }
  swayTime += dt;
  if (swayTime >= kSwayPeriod) swayTime = std::fmod(swayTime, kSwayPeriod);
  swayAngle = 0;
  // Two harmonics of pi/32 and pi/64, so |swayAngle| stays below 3pi/64.
  for (int k = 0; k < 2; ++k) {
    const float f = static_cast<float>(1 << k);
    swayAngle +=
        std::sin(2 * std::numbers::pi_v<float> * f * swayTime / kSwayPeriod) * (std::numbers::pi_v<float> / 32) / f;
  }
}

void LimitSailBend(float angle, float width, float targetBend, float& s, float& c) {
  FastSinCos(&s, &c, angle);
  const float limit = std::fabs(targetBend);
  // Example: width 10, limit 2, s 0.5 gives 5 > 2, so s becomes 0.2 and c becomes 0.980. The
  // recomputed cosine is never negative.
  if (width < 1e-6f || std::fabs(width * s) <= limit) return;
  const float size = std::min(limit / width, 1.0f);
  s = s < 0 ? -size : size;
  c = std::sqrt(1 - s * s);
}

SSailFadeAlpha GetSailFadeAlpha(bool hasPartner, int from, int to, float weight) {
  SSailFadeAlpha alpha;
  const bool twoToZero = from == 2 && to == 0;
  // With a partner and weight 0.25 from state 1 to 0, the model gets 0.75 and the partner 0.25.
  // Going 2 to 0 keeps the model opaque while the partner fades in; going 0 to 2 shows the partner
  // fully at once.
  alpha.model = !hasPartner || twoToZero ? 1.0f : 1.0f - weight;
  if (twoToZero)
    alpha.partner = weight;
  else if (from == 0 && to == 2)
    alpha.partner = 1.0f;
  else
    alpha.partner = 1.0f - alpha.model;
  return alpha;
}

SFlagBlend GetFlagBlend(int w) {
  // w 4 gives 1 to 2 at 0.5; w 12 gives 2 to 3 at 0.5; w 16 or more gives motion 3 alone. Negative
  // w weighs 0.
  if (w <= 7) return {1, 2, std::max(w, 0) / 8.0f};
  if (w <= 15) return {2, 3, (w - 8) / 8.0f};
  return {3, 0, 0.0f};
}

CSailGybe::SPose CSailGybe::Step(float target, float& swing, float dt, const std::function<bool()>& fading,
                                 const std::function<void()>& furl) {
  SPose pose;
  // A zero swing counts as the target's side, so a sail at rest never gybes.
  const bool sameSide = swing == 0 || (target < 0) == (swing < 0);
  if (!m_gybing && sameSide) {
    // Eases the swing by half the remaining gap per second, weighted by dt.
    swing += (target - swing) * 0.5f * dt;
    pose.rotation = AboutAxis(0, 1, 0, -std::fabs(swing));
    pose.mirrored = swing > 0;
    return pose;
  }
  // Starting a gybe: the current swing is saved as the start pose, the swing jumps to the target,
  // and furl runs once.
  if (!m_gybing) {
    const float old = std::fabs(swing);
    m_gybing = true;
    m_t = 1;
    m_start = AboutAxis(0, 1, 0, -old);
    swing = target;
    m_middle = Then(AboutAxis(0, 1, 0, -std::numbers::pi_v<float> / 2), AboutAxis(1, 0, 0, -46 * kDegree));
    m_end = Then(AboutAxis(0, 1, 0, old - std::numbers::pi_v<float> + 10 * kDegree),
                 AboutAxis(1, 0, 0, -std::numbers::pi_v<float> / 2));
    if (furl) furl();
  }
  const bool fadeRuns = fading && fading();
  // The parameter freezes while the cross-fade runs, so the swing waits for the sail to furl.
  // Otherwise it falls from 1 to -1 at 0.75 per second, about 2.7 s in all.
  if (!fadeRuns) m_t -= 0.75f * dt;
  if (m_t >= 0) {
    D3DXQuaternionSlerp(&pose.rotation, &m_start, &m_middle, 1 - m_t);
  } else {
    // The first half turns from start to middle as m_t goes 1..0, the second from middle to end as
    // m_t goes 0..-1. Past -1 the gybe ends, and the next call takes the easing path.
    if (m_t < -1) {
      m_t = -1;
      m_gybing = false;
    }
    D3DXQuaternionSlerp(&pose.rotation, &m_middle, &m_end, -m_t);
  }
  pose.holdFurled = !fadeRuns;
  pose.mirrored = swing < 0;
  // The offset is 0 at the start, 40 at the middle and 80 at the end.
  pose.offset = 40 * (1 - m_t);
  return pose;
}

D3DXVECTOR4 GetShipSpaceWind(const D3DXMATRIX& m) {
  const WeatherState& weather = g_weatherState;
  const D3DXVECTOR4 d(weather.windDirection[0], weather.windDirection[1], weather.windDirection[2],
                      weather.windDirection[3]);
  const float speed = weather.windSpeed;
  // The transposed rotation: dot products with the world's rows.
  return D3DXVECTOR4((d.x * m._11 + d.y * m._12 + d.z * m._13) * speed,
                     (d.x * m._21 + d.y * m._22 + d.z * m._23) * speed,
                     (d.x * m._31 + d.y * m._32 + d.z * m._33) * speed, 0.0f);
}

BOOL GetFlagTurn(const D3DXVECTOR4& wind, const D3DXMATRIX& node, float& sine, float& cosine) {
  const D3DXVECTOR3 up(node._21, node._22, node._23), forward(node._31, node._32, node._33);
  const D3DXVECTOR3 w(wind.x, wind.y, wind.z);
  const float along = D3DXVec3Dot(&w, &up);
  D3DXVECTOR3 flat(w.x - up.x * along, w.y - up.y * along, w.z - up.z * along);
  // Each component is tested against 1e-6 before normalising, so wind along the up row, or no wind
  // at all, yields no turn.
  if (std::fabs(flat.x) < 1e-6f && std::fabs(flat.y) < 1e-6f && std::fabs(flat.z) < 1e-6f) return FALSE;
  D3DXVec3Normalize(&flat, &flat);
  cosine = D3DXVec3Dot(&flat, &forward);
  D3DXVECTOR3 cross;
  // The cross of forward with the flat wind, dotted with up, gives the signed sine of the turn
  // about the up row.
  D3DXVec3Cross(&cross, &forward, &flat);
  sine = D3DXVec3Dot(&cross, &up);
  return TRUE;
}
