/*
 * Builds the sky's rotation from latitude, month and time of day, and turns two tilted orbit
 * directions through it to point at the sun and the moon.
 */
#include "sky/EarthRotation.h"

#include <cmath>

#include "core/MathUtil.h"

namespace {

constexpr float kDegree = D3DX_PI / 180.0f;
constexpr float kSunTilt = -0.4084070f;   // the earth's tilt, about 23.4 degrees
constexpr float kMoonTilt = -0.0961398f;  // the moon's orbit, about 5.5 degrees

D3DXVECTOR4 RotateAhead(float tilt, float angle) {
  const D3DXVECTOR4 axis(std::sin(tilt), std::cos(tilt), 0.0f, 0.0f);
  D3DXVECTOR4 out;
  // Turns +z by `angle` about an axis tilted by `tilt` from +y within the x-y plane.
  RotateVectorAxisCosSin(&out, axis, D3DXVECTOR4(0, 0, 1, 0), std::cos(angle), std::sin(angle));
  return out;
}

D3DXVECTOR4 Turn(const D3DXMATRIX& m, const D3DXVECTOR4& v) {
  // Row vector times the upper 3 x 3 only, with w = 0, so any translation row is ignored.
  return D3DXVECTOR4(v.x * m._11 + v.y * m._21 + v.z * m._31, v.x * m._12 + v.y * m._22 + v.z * m._32,
                     v.x * m._13 + v.y * m._23 + v.z * m._33, 0.0f);
}

}  // namespace

CEarthRotation::CEarthRotation() {
  D3DXMatrixIdentity(&m_rotation);
}

void CEarthRotation::Compute(float latitude, float month, float timeOfDay) {
  // Times past 0.5 are shifted back a whole day: 0.75 becomes -0.25, which gives the same
  // rotation.
  const float t = timeOfDay > 0.5f ? timeOfDay - 1.0f : timeOfDay;
  D3DXMATRIX a, b;
  D3DXMatrixIdentity(&a);
  D3DXMatrixIdentity(&b);
  Matrix34FromEuler(&a, latitude - 90.0f * kDegree, 0.0f, 0.0f);
  Matrix34FromEuler(&b, 0.0f, -((month - 9.7f) * 30.0f * kDegree + t * 2.0f * D3DX_PI), 0.0f);
  Matrix34Multiply(&m_rotation, a, b);
}

void CEarthRotation::ComputeSunMoon(D3DXVECTOR4* sunOut, D3DXVECTOR4* moonOut, float latitude, float month,
                                    float timeOfDay) {
  Compute(latitude, month, timeOfDay);
  const float season = (month - 3.7f) * 30.0f * kDegree;
  // The month's fraction sets the moon's phase: month 4.25 gives pi/2, added to a season angle of
  // (4.25 - 3.7) x 30 = 16.5 degrees.
  const float phase = (month - std::floor(month)) * 2.0f * D3DX_PI;
  if (sunOut) *sunOut = Turn(m_rotation, RotateAhead(kSunTilt, season));
  if (moonOut) *moonOut = Turn(m_rotation, RotateAhead(kMoonTilt, phase + season));
}
