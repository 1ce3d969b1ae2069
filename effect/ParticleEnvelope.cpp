/*
 * Kinds 0 to 2 run one segment from y0 at t0 to y1 at t1; the other kinds attack from y0 to y1
 * over t0..t1, hold y1 until t2 and release toward y2 until t3. L and S values depend on x alone,
 * while E segments step from the previous *out, so out must persist between calls and each call
 * covers one interval of dt.
 */
#include "effect/ParticleEnvelope.h"

#include <cmath>

#include "core/ByteReader.h"

namespace ev = psys::env;
using ev::ESegment;

namespace {

// An E segment counts as finished this many time constants after its start.
constexpr float kApproachSpan = 8.0f;

float F(const BYTE* r, DWORD offset) {
  return LoadLeF32(r + offset);
}

// Position of x in [a, b] as a fraction, clamped.
float Fraction(float x, float a, float b) {
  // An empty or reversed interval is a step at b: a = b = 2 and x = 2 give 1.
  if (!(b > a)) return x >= b ? 1.0f : 0.0f;
  return std::clamp((x - a) / (b - a), 0.0f, 1.0f);
}

float Blend(ESegment shape, float from, float to, float t) {
  // Smoothstep: t 0.25 becomes 0.15625, while 0.5 stays 0.5.
  if (shape == ESegment::Smooth) t = t * t * (3.0f - 2.0f * t);
  return from + (to - from) * t;
}

float Approach(float out, float target, float rate, float dt) {
  // Rate 2, dt 0.5, out 0 and target 1 give 1 - 1/2 = 0.5.
  return target + (out - target) / (dt * rate + 1.0f);
}

// An E segment that starts at `start`: the update whose interval passes the
// start begins afresh from `from`.
void ApproachFrom(float* out, float from, float target, float rate, float start, float x, float dt) {
  // Up to the start the output holds from; with start 1 and dt 0.1, x 1.05 resets to from and then
  // takes one step.
  if (x <= start + dt) {
    *out = from;
    if (x > start) *out = Approach(*out, target, rate, dt);
    return;
  }
  *out = Approach(*out, target, rate, dt);
}

}  // namespace

bool ValidateEnvelope(const BYTE* record, DWORD available, DWORD* length) {
  if (!record || available < ev::kTwoPointSize) return false;
  const DWORD kind = LoadLeU32(record + ev::kKindOffset);
  if (kind >= ev::kKindCount || available < ev::SizeOfKind(kind)) return false;
  const ev::SKindInfo& info = ev::kKinds[kind];
  // The rate must be positive, NaN excluded, because EnvelopeEnd divides by it.
  if (info.attack == ESegment::Exponential && !(F(record, ev::kRate) > 0.0f)) return false;
  if (info.release == ESegment::Exponential && !(F(record, ev::kReleaseRate) > 0.0f)) return false;
  if (length) *length = ev::SizeOfKind(kind);
  return true;
}

float EnvelopeEnd(const BYTE* r) {
  const DWORD kind = LoadLeU32(r + ev::kKindOffset);
  if (kind >= ev::kKindCount) return 0.0f;
  const ev::SKindInfo& info = ev::kKinds[kind];
  if (kind < 3) {
    // t0 1 and rate 4 end at 3.
    if (info.attack == ESegment::Exponential) return F(r, ev::kT0) + kApproachSpan / F(r, ev::kRate);
    return F(r, ev::kT1);
  }
  if (info.release == ESegment::Exponential) return F(r, ev::kT2) + kApproachSpan / F(r, ev::kReleaseRate);
  return F(r, ev::kT3);
}

bool EnvelopeActive(const BYTE* r, float x) {
  return EnvelopeEnd(r) > x;
}

void EnvelopeValue(const BYTE* r, float* out, float x, float dt) {
  const DWORD kind = LoadLeU32(r + ev::kKindOffset);
  if (kind >= ev::kKindCount) return;
  const ev::SKindInfo& info = ev::kKinds[kind];
  const float t0 = F(r, ev::kT0);
  if (kind < 3) {
    const float y0 = F(r, ev::kTwoPointY0), y1 = F(r, ev::kTwoPointY1);
    if (info.attack == ESegment::Exponential) {
      ApproachFrom(out, y0, y1, F(r, ev::kRate), t0, x, dt);
    } else {
      *out = x < t0 ? y0 : Blend(info.attack, y0, y1, Fraction(x, t0, F(r, ev::kT1)));
    }
    return;
  }
  const float t2 = F(r, ev::kT2);
  const float y0 = F(r, ev::kY0), y1 = F(r, ev::kY1), y2 = F(r, ev::kY2);
  // Fraction clamps at t1, so linear and smooth attacks hold y1 until t2; an E attack keeps
  // approaching y1 through the hold.
  if (x <= t2) {
    // Attack (and hold).
    if (info.attack == ESegment::Exponential) {
      ApproachFrom(out, y0, y1, F(r, ev::kAttackRate), t0, x, dt);
    } else {
      *out = x < t0 ? y0 : Blend(info.attack, y0, y1, Fraction(x, t0, F(r, ev::kT1)));
    }
    return;
  }
  // Release.
  if (info.release == ESegment::Exponential) {
    *out = Approach(*out, y2, F(r, ev::kReleaseRate), dt);
  } else {
    *out = Blend(info.release, y1, y2, Fraction(x, t2, F(r, ev::kT3)));
  }
}
