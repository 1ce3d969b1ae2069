/*
 * Animates ground objects from a shared clock. SSwayWind turns total time into gusts and wobble
 * through 1D noise. The sway controllers integrate a damped two-axis spring driven by that wind
 * and write its offset into node 2, while the ship controller overwrites node 0's rotation with a
 * periodic pitch and roll. Animate sets a sway controller's animated mark and the next Update
 * clears it; an Update that finds no mark puts the spring to rest.
 */
#include "land/GroundSway.h"

#include <cmath>
#include <cstdlib>

#include "core/MathUtil.h"
#include "core/Noise.h"

float SignedNoise1D(float x) {
  return 2.0f * Noise1D(x) - 1.0f;
}

// Assigning a default value puts gustStrength back to 25 and every other field to 0 before the
// noise table is built.
void SSwayWind::Init() {
  *this = SSwayWind{};
  InitNoiseTable1D();
}

void SSwayWind::Update(float t) {
  InitNoiseTable1D();
  // u is time slowed 16-fold. The z lookups add 23 s (gust) or 11 s (wobble) to t, so the two axes
  // follow different stretches of the noise curve.
  const float u = t * 0.0625f;
  // A gust blows only while the noise at u/3 is above 0.8, and g is that excess. A noise of 0.9
  // with gustStrength 25 gives s = 2.5, and each axis becomes the field wind plus up to 0.3 of
  // signed noise, times s.
  const float g = Noise1D(u / 3.0f) - 0.8f;
  if (g > 0.0f && gustStrength > 0.0f) {
    const float s = g * gustStrength;
    gustZ = (windZ + 0.3f * SignedNoise1D((t + 23.0f) * 0.0625f / 6.1f)) * s;
    gustX = (windX + 0.3f * SignedNoise1D(u / 6.1f)) * s;
  } else {
    gustZ = gustX = 0.0f;
  }
  wobbleX = 3.0f * SignedNoise1D(u * 0.5f);
  wobbleZ = 3.0f * SignedNoise1D((t + 11.0f) * 0.0625f * 0.5f);
}

// ---- sway controllers -------------------------------------------------------

CGroundSwayController::CGroundSwayController(IGroundNodeHost* object) {
  if (object == nullptr || object->GetNodeCount() < 1) return;
  D3DXMATRIX m;
  object->GetNodeMatrix(&m, object->GetNodeCount() > 1 ? 1 : 0);
  // The four entries are the xz block of the node's world matrix read transposed. When that block
  // is a pure rotation, Animate uses them to turn a world gust (z, x) into the node's own axes.
  windMatrix[0] = m.m[2][2];
  windMatrix[1] = m.m[0][2];
  windMatrix[2] = m.m[2][0];
  windMatrix[3] = m.m[0][0];
}

void CGroundSwayController::Update(IGroundNodeHost*, float) {
  if (animated) {
    animated = 0;
    return;
  }
  // No Animate since the last Update means the object was not animated, so the spring restarts
  // from rest.
  velZ = velX = accZ = accX = posZ = posX = 0.0f;
}

void CGroundSwayController::Animate(IGroundNodeHost* object, float dist) {
  const SSwayClock* clock = object ? object->GetSwayClock() : nullptr;
  if (clock != nullptr && object->IsAnimated()) {
    const float dt = clock->frameTime;
    // Frames of 0.2 s or longer skip the integration and leave the spring where it was, but node 2
    // is still rewritten below.
    if (dt < 0.2f) {
      // Velocity takes the old acceleration and position the new velocity. Acceleration is then
      // recomputed from the spring and a damping of 1.2 times velocity.
      velZ += dt * accZ;
      velX += dt * accX;
      posZ += dt * velZ;
      posX += dt * velX;
      const float k = Stiffness();
      accZ = -k * posZ - 1.2f * velZ;
      accX = -k * posX - 1.2f * velX;
      if (dist < 15000.0f) {
        accZ += clock->wind.wobbleZ;
        accX += clock->wind.wobbleX;
        if (dist < 5000.0f) {
          const float gz = clock->wind.gustZ, gx = clock->wind.gustX;
          accZ += gz * windMatrix[0] + gx * windMatrix[2];
          accX += gz * windMatrix[1] + gx * windMatrix[3];
        }
      }
    }
    // Node 2 only when the object has it: a controller never writes past
    // the object's nodes.
    if (D3DXMATRIX* local = object->GetLocalMatrix(2)) {
      const D3DXVECTOR3 offset = Offset(*clock);
      local->m[3][0] = offset.x;
      local->m[3][1] = offset.y;
      local->m[3][2] = offset.z;
      object->UpdateNodeMatrices(2);
    }
  }
  // The mark is set even without a clock or when the object is not animated, so the next Update
  // keeps the spring state.
  animated = 1;
}

D3DXVECTOR3 CQSGroundPlantModelController::Offset(const SSwayClock& clock) const {
  // A plant top sinks by 0.004 times its squared horizontal offset. posX 0.5 with swayAmount 10
  // gives x = 5 and y = -0.1.
  const float x = posX * clock.swayAmount, z = posZ * clock.swayAmount;
  return D3DXVECTOR3(x, -0.004f * (x * x + z * z), z);
}

CQSGroundLaundryModelController::CQSGroundLaundryModelController(IGroundNodeHost* object)
    : CGroundSwayController(object) {
  for (float& m : windMatrix) m *= 0.5f;
}

D3DXVECTOR3 CQSGroundLaundryModelController::Offset(const SSwayClock&) const {
  const float x = posX * 20.0f, z = posZ * 40.0f;
  return D3DXVECTOR3(x, 0.02f * (x * x + z * z), z);
}

CQSGroundTentModelController::CQSGroundTentModelController(IGroundNodeHost* object) : CGroundSwayController(object) {
  for (float& m : windMatrix) m *= 0.5f;
}

D3DXVECTOR3 CQSGroundTentModelController::Offset(const SSwayClock&) const {
  const float x = posX * 20.0f, z = posZ * 30.0f, z40 = posZ * 40.0f;
  return D3DXVECTOR3(x, -0.008f * (x * x + z40 * z40), z);
}

D3DXVECTOR3 CQSGroundHangedFlagModelController::Offset(const SSwayClock&) const {
  const float x = posX * (m_variant ? 20.0f : 7.0f), z = posZ * (m_variant ? 10.0f : 14.0f);
  return D3DXVECTOR3(x, 0.01f * (x * x + z * z), z);
}

// ---- ships ------------------------------------------------------------------

CQSGroundShipModelController::CQSGroundShipModelController(int type) : shipType(type) {
  if (type == 3) {
    period = 7.0f;
    pitchAmplitude = 0.0008726647f;
    rollAmplitude = 0.017453292f;
  } else {
    period = 3.0f;
    pitchAmplitude = 0.0017453294f;
    rollAmplitude = 0.06981317f;
  }
  period *= 1.0f + 0.05f * float(std::rand() % 32768) / 32767.0f;
}

void CQSGroundShipModelController::Animate(IGroundNodeHost* object, float) {
  const SSwayClock* clock = object ? object->GetSwayClock() : nullptr;
  D3DXMATRIX* local = object ? object->GetLocalMatrix(0) : nullptr;
  if (clock == nullptr || local == nullptr) return;
  const float phi = 6.2831855f * clock->totalTime / period;
  float s, c;
  FastSinCos(&s, &c, phi);
  // The double-angle formulas give the sine and cosine of twice phi from one FastSinCos call.
  const float sinPhi = 2.0f * s * c, cosPhi = 1.0f - 2.0f * s * s;
  D3DXMATRIX rotation;
  Matrix34FromEuler(&rotation, pitchAmplitude * sinPhi, 0.0f, rollAmplitude * cosPhi);
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) local->m[r][k] = rotation.m[r][k];
  if (shipType == 2) {
    // Translation (0, 200, 0) minus 200 times the rotated y row keeps the point (0, 200, 0) fixed,
    // so the hull turns about it.
    local->m[3][0] = -200.0f * rotation.m[1][0];
    local->m[3][1] = 200.0f - 200.0f * rotation.m[1][1];
    local->m[3][2] = -200.0f * rotation.m[1][2];
    local->m[3][3] = 1.0f;
  }
  object->UpdateNodeMatrices(0);
}

// The caller receives a new object; kinds below 0 or above 7 give null.
IQSGroundObjectController* CreateGroundObjectController(int kind, IGroundNodeHost* object) {
  switch (kind) {
    case 0:
      return new CQSGroundPlantModelController(object);
    case 1:
    case 2:
    case 3:
      return new CQSGroundShipModelController(kind);
    case 4:
      return new CQSGroundLaundryModelController(object);
    case 5:
      return new CQSGroundTentModelController(object);
    case 6:
      return new CQSGroundHangedFlagModelController(object, 1);
    case 7:
      return new CQSGroundHangedFlagModelController(object, 0);
    default:
      return nullptr;
  }
}
