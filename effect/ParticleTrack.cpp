/*
 * Checks, analyses, prepares and runs tracks. ValidateTrack checks a record once at load, while
 * ApplyTrack and TrackActive check it again with HoldsKind, because the track's own bytes may have
 * been written since. WritesOnly follows wrapper chains to report every target field a track
 * writes. PrepareTrack and ReleaseTrack pass through to the expression they hold, and
 * TrackPreparedWord finds the word PrepareTrack writes. Every walk stops at psys::expr::kMaxDepth:
 * a depth argument in ValidateTrack and TrackActive, a loop counter in WritesOnly and
 * TrackPreparedWord, and a per-thread recursion count in ApplyTrack.
 */
#include "effect/ParticleTrack.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/ByteReader.h"
#include "effect/ParticleEnvelope.h"

namespace tr = psys::track;

namespace {

// Reads a little-endian word with no bounds check, so callers keep `offset` inside the size they
// checked.
DWORD U(const BYTE* r, DWORD offset) {
  return LoadLeU32(r + offset);
}
float FieldF32(const BYTE* r, DWORD offset) {
  return LoadLeF32(r + offset);
}

// Compares offset with size before subtracting, so the subtraction cannot wrap: with size 20,
// offset 18 and 4 bytes, 2 < 4 and the field does not fit. A span with null data never fits.
bool Fits(SRecordSpan span, DWORD offset, DWORD bytes) {
  return span.data && offset <= span.size && span.size - offset >= bytes;
}
// A field outside the span reads as 0.
float ReadF(SRecordSpan span, DWORD offset) {
  return Fits(span, offset, 4) ? LoadLeF32(span.data + offset) : 0.0f;
}
void WriteF(SRecordSpan span, DWORD offset, float v) {
  if (Fits(span, offset, 4)) StoreF32(span.data + offset, v);
}
// The unit value is saturated into one byte through psys::SaturateUnitToByte.
void WriteByte(SRecordSpan span, DWORD offset, float unit) {
  if (Fits(span, offset, 1)) span.data[offset] = psys::SaturateUnitToByte(unit);
}
D3DXVECTOR4 ReadV(SRecordSpan span, DWORD offset) {
  return SExprContext{span, nullptr}.ReadVector(offset);
}
// All 16 bytes must fit, or nothing is written.
void WriteV(SRecordSpan span, DWORD offset, const D3DXVECTOR4& v) {
  if (!Fits(span, offset, 16)) return;
  const float f[4] = {v.x, v.y, v.z, v.w};
  for (int i = 0; i < 4; ++i) StoreF32(span.data + offset + 4 * i, f[i]);
}
// Element i goes to row i / 4 and column i % 4, so the 64 bytes are row-major.
void WriteM(SRecordSpan span, DWORD offset, const D3DXMATRIX& m) {
  if (!Fits(span, offset, 64)) return;
  for (int i = 0; i < 16; ++i) StoreF32(span.data + offset + 4 * i, m.m[i / 4][i % 4]);
}

// Keys are 8-byte (time, value) pairs. A NaN time is rejected because it would pass every
// comparison. Equal times are allowed: times 0, 1, 1, 2 pass, while 0, 2, 1 fails at i = 2.
bool KeysSorted(const BYTE* keys, DWORD count) {
  for (DWORD i = 0; i < count; ++i) {
    const float t = FieldF32(keys, 8 * i);
    if (std::isnan(t)) return false;
    if (i > 0 && t < FieldF32(keys, 8 * (i - 1))) return false;
  }
  return true;
}

// The nested record of a wrapper track (its length was checked at load).
const BYTE* Nested(const BYTE* record) {
  return record + tr::kNested;
}
// The nested record's stored length, clamped to the bytes that follow tr::kNested. The caller
// keeps size at or above tr::kNested.
DWORD NestedSize(const BYTE* record, DWORD size) {
  return std::min(U(record, tr::kNested + tr::kLengthOffset), size - tr::kNested);
}

// A track read at run time: checked at load, but the bytes under it may be
// fields written since. What is read now stays within `size`: the kind's
// fixed fields, its envelope and its keys.
bool HoldsKind(const BYTE* r, DWORD size) {
  // The per-layout minimum sizes that ApplyTrack and TrackActive rely on. Envelope bytes are
  // checked again in full, since any of them may have been written since load.
  if (size < tr::kMinSize) return false;
  const DWORD kind = U(r, tr::kKindOffset);
  if (kind >= tr::kKindCount) return false;
  switch (tr::kKinds[kind].layout) {
    case tr::EKind::Envelope:
      return size >= tr::kEnvelope && ValidateEnvelope(r + tr::kEnvelope, size - tr::kEnvelope, nullptr);
    case tr::EKind::Impulse:
    case tr::EKind::LoopedImpulse:
      return size >= tr::kKeys;
    case tr::EKind::Expression:
      return size >= tr::kExpressionCode;
    case tr::EKind::Wrapper:
      return size >= tr::kNested + tr::kMinSize;
    case tr::EKind::PoolAlpha:
      return true;
  }
  return false;
}
// The stored count is clamped to the 8-byte keys that fit after tr::kKeys, so a count written
// after load cannot lead reads past the record.
DWORD KeyCount(const BYTE* r, DWORD size) {
  return std::min(U(r, tr::kCountOrPeriod), (size - tr::kKeys) / 8);
}

// The envelope kinds: the input (wrapped for 9..12), normalised by the life
// for 1 and 3 (11 and 12), the target scaled for 2 and 3 (11 and 12).
void ApplyEnvelope(const BYTE* r, DWORD kind, SRecordSpan dst, SRecordSpan src, float dt) {
  const BYTE* envelope = r + tr::kEnvelope;
  // Kinds 9..12 map to 0..3, and tr::kCountOrPeriod holds their wrap period.
  const DWORD base = kind >= 9 ? kind - 9 : kind;
  const DWORD target = U(r, tr::kTargetOffset);
  float x = ReadF(src, U(r, tr::kInputOffset));
  if (kind >= 9) x = psys::WrapPositive(x, FieldF32(r, tr::kCountOrPeriod));
  const bool scaled = base == 2 || base == 3;
  const float scale = scaled ? ReadF(dst, U(r, tr::kScaleOffset)) : 1.0f;
  float out = ReadF(dst, target);
  // The envelope works on the unscaled value: the target is divided by the scale here and
  // multiplied back when written. A scale of 0 turns the target to 0, and 0 is written back.
  out = scale != 0.0f ? out / scale : 0.0f;
  if (base == 1 || base == 3) {
    const float life = ReadF(dst, U(r, tr::kLifeOffset));
    // A life at or below 0 holds the envelope at its end.
    if (life > 0.0f)
      EnvelopeValue(envelope, &out, x / life, dt / life);
    else
      EnvelopeValue(envelope, &out, EnvelopeEnd(envelope), 0.0f);
  } else {
    EnvelopeValue(envelope, &out, x, dt);
  }
  WriteF(dst, target, out * scale);
}

}  // namespace

// Stops at the first key at or after `to`, which relies on the keys being sorted. With keys (0.5,
// 2), (1.0, 3) and (1.5, 4), the range [0.9, 1.5) sums to 3.
float ImpulseKeySum(const BYTE* keys, DWORD count, float from, float to) {
  float sum = 0.0f;
  for (DWORD i = 0; i < count; ++i) {
    const float t = FieldF32(keys, 8 * i);
    if (t >= to) break;
    if (t >= from) sum += FieldF32(keys, 8 * i + 4);
  }
  return sum;
}

bool ValidateTrack(const BYTE* r, DWORD available, DWORD depth, DWORD* length) {
  // Rejects the record when it is too deep, before any field is read.
  if (!r || available < tr::kMinSize || depth > psys::expr::kMaxDepth) return false;
  const DWORD len = U(r, tr::kLengthOffset);
  const DWORD kind = U(r, tr::kKindOffset);
  // The record length must cover the minimum fields and stay inside `available`. Every later check
  // uses `len`, not `available`.
  if (len < tr::kMinSize || len > available || kind >= tr::kKindCount) return false;
  const tr::SKindInfo& info = tr::kKinds[kind];
  bool good = false;
  switch (info.layout) {
    case tr::EKind::Envelope: {
      if (len < tr::kEnvelope) return false;
      DWORD envelopeLength = 0;
      good = ValidateEnvelope(r + tr::kEnvelope, len - tr::kEnvelope, &envelopeLength);
      // Kinds 9..12 wrap their input, so they need a positive, finite period.
      if (good && kind >= 9) {
        const float period = FieldF32(r, tr::kCountOrPeriod);
        good = period > 0.0f && std::isfinite(period);
      }
      break;
    }
    case tr::EKind::Impulse:
    case tr::EKind::LoopedImpulse: {
      if (len < tr::kKeys) return false;
      const DWORD count = U(r, tr::kCountOrPeriod);
      // The key count must fit in the bytes after tr::kKeys, which is the rule KeyCount enforces
      // again at run time.
      if (count > (len - tr::kKeys) / 8) return false;
      good = KeysSorted(r + tr::kKeys, count);
      if (good && info.layout == tr::EKind::LoopedImpulse) {
        const float period = FieldF32(r, tr::kLoopPeriod);
        good = period > 0.0f && std::isfinite(period);
      }
      break;
    }
    case tr::EKind::Expression:
      if (len < tr::kExpressionCode) return false;
      // The expression is checked with the family its kind's table entry gives, at the same depth,
      // since nested expression nodes count toward the same limit.
      good = ValidateExpression(r + tr::kExpressionHeader, len - tr::kExpressionHeader, info.family, depth);
      break;
    case tr::EKind::Wrapper:
      good = len >= tr::kNested + tr::kMinSize && ValidateTrack(Nested(r), len - tr::kNested, depth + 1, nullptr);
      break;
    case tr::EKind::PoolAlpha:
      good = true;
      break;
  }
  // The length is reported only for a valid track.
  if (good && length) *length = len;
  return good;
}

namespace {

// Bytes a kind writes at its target.
DWORD WrittenBytes(DWORD kind) {
  // Kinds 7, 8 and 27 write one byte; 17, 18 and 26 a vector; 19..23 a matrix (21..23 write into
  // one); every other kind a float. This matches what ApplyTrack writes at each kind's target.
  switch (kind) {
    case 7:
    case 8:
    case 27:
      return 1;
    case 17:
    case 18:
    case 26:
      return 16;
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
      return 64;
    default:
      return 4;
  }
}

// Whether `allowed` accepts every write of the track (see TrackWritesOnly).
template <typename Allowed>
bool WritesOnly(const BYTE* r, DWORD size, const Allowed& allowed) {
  // Bounded by the nesting depth the check of the track allowed.
  for (DWORD depth = 0; r && size >= tr::kMinSize && depth <= psys::expr::kMaxDepth; ++depth) {
    // Each level's own target is checked, then a wrapper's walk goes on into its nested track.
    // Running out of size or depth gives false.
    const DWORD kind = U(r, tr::kKindOffset);
    if (kind >= tr::kKindCount) return false;
    if (kind == 24 || kind == 25) return true;  // the target holds a reference, read only
    if (!allowed(U(r, tr::kTargetOffset), WrittenBytes(kind))) return false;
    // Only wrapper layouts continue the walk; any other kind has no further writes.
    if (tr::kKinds[kind].layout != tr::EKind::Wrapper) return true;
    size = NestedSize(r, size);
    r = Nested(r);
  }
  return false;
}

}  // namespace

// A null predicate gives false.
bool TrackWritesOnly(const BYTE* r, DWORD size, bool (*allowed)(DWORD offset, DWORD bytes)) {
  return allowed && WritesOnly(r, size, allowed);
}

// Only the start of each written field is compared with `first`; its byte count is ignored.
bool TrackWritesFrom(const BYTE* r, DWORD size, DWORD first) {
  return WritesOnly(r, size, [first](DWORD offset, DWORD) { return offset >= first; });
}

// Only expressions have anything to prepare. A wrapper passes the call to its nested track.
void PrepareTrack(BYTE* r, DWORD size) {
  if (!r || size < tr::kMinSize) return;
  const DWORD kind = U(r, tr::kKindOffset);
  if (kind >= tr::kKindCount) return;
  switch (tr::kKinds[kind].layout) {
    case tr::EKind::Expression:
      PrepareExpression(r + tr::kExpressionHeader, size - tr::kExpressionHeader);
      break;
    case tr::EKind::Wrapper:
      PrepareTrack(r + tr::kNested, size - tr::kNested);
      break;
    default:
      break;
  }
}

// Adds tr::kNested for each wrapper passed. For a wrapper around an expression the result is
// tr::kNested + tr::kExpressionHeader + psys::expr::kPreparedOffset. Any other innermost kind, or
// a header that does not fit, gives 0.
DWORD TrackPreparedWord(const BYTE* r, DWORD size) {
  // The walk of PrepareTrack, bounded by the nesting the check allows.
  DWORD offset = 0;
  for (DWORD depth = 0; r && size >= tr::kMinSize && depth <= psys::expr::kMaxDepth; ++depth) {
    const DWORD kind = U(r, tr::kKindOffset);
    if (kind >= tr::kKindCount) return 0;
    switch (tr::kKinds[kind].layout) {
      case tr::EKind::Expression:
        return size >= tr::kExpressionHeader + psys::expr::kHeaderSize
                   ? offset + tr::kExpressionHeader + psys::expr::kPreparedOffset
                   : 0;
      case tr::EKind::Wrapper:
        offset += tr::kNested;
        r += tr::kNested;
        size -= tr::kNested;
        break;
      default:
        return 0;
    }
  }
  return 0;
}

// Follows the same path as PrepareTrack.
void ReleaseTrack(BYTE* r, DWORD size) {
  if (!r || size < tr::kMinSize) return;
  const DWORD kind = U(r, tr::kKindOffset);
  if (kind >= tr::kKindCount) return;
  switch (tr::kKinds[kind].layout) {
    case tr::EKind::Expression:
      ReleaseExpression(r + tr::kExpressionHeader, size - tr::kExpressionHeader);
      break;
    case tr::EKind::Wrapper:
      ReleaseTrack(r + tr::kNested, size - tr::kNested);
      break;
    default:
      break;
  }
}

void ApplyTrack(const BYTE* r, DWORD size, SRecordSpan dst, SRecordSpan src, float dt, const STrackEnv& env) {
  // Wrappers nest at most psys::expr::kMaxDepth deep in a checked track; a
  // track changed after its check is followed no deeper.
  static thread_local DWORD depth = 0;
  struct SLevel {
    // The guard counts every nested call and undoes its count on each return path.
    SLevel() { ++depth; }
    ~SLevel() { --depth; }
  } level;
  if (depth > psys::expr::kMaxDepth + 1) return;
  // The record is checked again at run time: the kind and the minimum size its layout needs.
  if (!r || !HoldsKind(r, size)) return;
  const DWORD kind = U(r, tr::kKindOffset);
  const DWORD target = U(r, tr::kTargetOffset);
  const SExprContext source{src, env.resolver};
  const BYTE* code = r + tr::kExpressionCode;
  // Used only by expression kinds; for them HoldsKind guarantees size >= tr::kExpressionCode, so
  // the subtraction does not wrap.
  const DWORD codeSize = size - tr::kExpressionCode;
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 9:
    case 10:
    case 11:
    case 12:
      ApplyEnvelope(r, kind, dst, src, dt);
      return;
    case 4: {
      CExprCursor cursor(code, codeSize);
      WriteF(dst, target, EvalScalar(cursor, source));
      return;
    }
    // Integrates: target += value × dt.
    case 6: {
      CExprCursor cursor(code, codeSize);
      WriteF(dst, target, ReadF(dst, target) + EvalScalar(cursor, source) * dt);
      return;
    }
    // Sums the keys in [x, x + dt), where x is the input. Kind 14 multiplies the sum by the life
    // field. With the keys above, x = 0.9 and dt = 0.6 give 3.
    case 5:
    case 14: {
      const float x = ReadF(src, U(r, tr::kInputOffset));
      float sum = ImpulseKeySum(r + tr::kKeys, KeyCount(r, size), x, x + dt);
      if (kind == 14) sum *= ReadF(dst, U(r, tr::kLifeOffset));
      WriteF(dst, target, sum);
      return;
    }
    case 15:
    case 16: {
      const float period = FieldF32(r, tr::kLoopPeriod);
      // The input is wrapped into the period. When the step runs past the period, keys in [0, a +
      // dt − period) are added as well: with period 2, a = 1.8 and dt = 0.5, both [1.8, 2.3) and
      // [0, 0.3) are summed.
      const float a = psys::WrapPositive(ReadF(src, U(r, tr::kInputOffset)), period);
      const DWORD count = KeyCount(r, size);
      float sum = ImpulseKeySum(r + tr::kKeys, count, a, a + dt);
      if (a + dt > period) sum += ImpulseKeySum(r + tr::kKeys, count, 0.0f, a + dt - period);
      if (kind == 16) sum *= ReadF(dst, U(r, tr::kLifeOffset));
      WriteF(dst, target, sum);
      return;
    }
    case 7:
    case 8:
    case 13: {
      // The nested track runs first and writes tr::kNestedOutput. Kind 13 then shifts that value
      // by π, wraps it by 2π and shifts it back, bringing an angle within one turn centred on 0.
      // Kinds 7 and 8 saturate it into a byte.
      ApplyTrack(Nested(r), NestedSize(r, size), dst, src, dt, env);
      const float v = ReadF(dst, U(r, tr::kNestedOutput));
      if (kind == 13)
        WriteF(dst, target,
               psys::WrapPositive(v + std::numbers::pi_v<float>, 2.0f * std::numbers::pi_v<float>) -
                   std::numbers::pi_v<float>);
      else
        WriteByte(dst, target, v);
      return;
    }
    case 17:
    case 18: {
      CExprCursor cursor(code, codeSize);
      D3DXVECTOR4 v;
      EvalVector(cursor, source, &v);
      if (kind == 18) {
        const D3DXVECTOR4 old = ReadV(dst, target);
        // Kind 18 integrates each component, including w.
        v = D3DXVECTOR4(old.x + v.x * dt, old.y + v.y * dt, old.z + v.z * dt, old.w + v.w * dt);
      }
      WriteV(dst, target, v);
      return;
    }
    case 19:
    case 20: {
      CExprCursor cursor(code, codeSize);
      D3DXMATRIX m;
      EvalMatrix(cursor, source, &m);
      if (kind == 20) {
        // Kind 20 composes the old matrix with I + m × dt, a first-order step; nothing is written
        // unless the whole matrix fits.
        if (!Fits(dst, target, 64)) return;
        D3DXMATRIX step, product;
        D3DXMatrixIdentity(&step);
        for (int i = 0; i < 16; ++i) step.m[i / 4][i % 4] += m.m[i / 4][i % 4] * dt;
        const D3DXMATRIX old = SExprContext{dst, nullptr}.ReadMatrix(target);
        D3DXMatrixMultiply(&product, &old, &step);
        m = product;
      }
      WriteM(dst, target, m);
      return;
    }
    case 21:
    case 22:
    case 23: {
      // The change in the nested output is measured across the nested run. The translation row
      // (bytes 48..59) then moves by that change along row 0, 1 or 2 of the target matrix, for
      // kinds 21, 22 and 23. With kind 22 and a change of 0.5, the translation gains half of the
      // second row. The nested track runs even when the matrix does not fit.
      const DWORD output = U(r, tr::kNestedOutput);
      const float before = ReadF(dst, output);
      ApplyTrack(Nested(r), NestedSize(r, size), dst, src, dt, env);
      const float change = ReadF(dst, output) - before;
      if (!Fits(dst, target, 64)) return;
      const int axis = static_cast<int>(kind - 21);
      for (int c = 0; c < 3; ++c) {
        const float along = LoadLeF32(dst.data + target + 16 * axis + 4 * c);
        BYTE* t = dst.data + target + 48 + 4 * c;
        StoreF32(t, LoadLeF32(t) + along * change);
      }
      return;
    }
    case 24:
    case 25: {
      // The target holds a record reference. The resolved record is both destination and source of
      // the nested track, and kind 25 then runs that record's update. A reference of 0, or no
      // resolver, does nothing.
      const DWORD reference = Fits(dst, target, 4) ? LoadLeU32(dst.data + target) : 0;
      if (reference == 0 || !env.resolver) return;
      const SRecordSpan other = env.resolver->ResolveRecord(reference);
      if (!other.data) return;
      ApplyTrack(Nested(r), NestedSize(r, size), other, other, dt, env);
      if (kind == 25) env.resolver->RunRecordUpdate(reference);
      return;
    }
    case 26: {
      CExprCursor cursor(code, codeSize);
      D3DXMATRIX m;
      EvalMatrix(cursor, source, &m);
      if (!Fits(dst, target, 16)) return;
      const D3DXVECTOR4 v = ReadV(dst, target);
      D3DXVECTOR4 t;
      // Row vector times matrix: v gains (v · m) × dt.
      D3DXVec4Transform(&t, &v, &m);
      WriteV(dst, target, D3DXVECTOR4(v.x + t.x * dt, v.y + t.y * dt, v.z + t.z * dt, v.w + t.w * dt));
      return;
    }
    case 27:
      // Only with a bound pool: the particle's float alpha times the pool's fade factor, saturated
      // into the target byte.
      if (env.pool) WriteByte(dst, target, ReadF(dst, env.pool->AlphaOffset()) * env.pool->FadeFactor());
      return;
    default:
      return;
  }
}

bool TrackActive(const BYTE* r, DWORD size, SRecordSpan src, const STrackEnv& env, DWORD depth) {
  if (!r || !HoldsKind(r, size) || depth > psys::expr::kMaxDepth) return false;
  const DWORD kind = U(r, tr::kKindOffset);
  switch (tr::kKinds[kind].layout) {
    case tr::EKind::Envelope:
      // Kinds 9..12 wrap their input, so they stay active forever.
      if (kind >= 9) return true;
      return EnvelopeActive(r + tr::kEnvelope, ReadF(src, U(r, tr::kInputOffset)));
    case tr::EKind::Impulse: {
      const DWORD count = KeyCount(r, size);
      if (count == 0) return false;
      // Active until the input passes the last key's time, which is the latest time because keys
      // are sorted. At exactly that time the track is still active; with no keys it is not.
      return !(ReadF(src, U(r, tr::kInputOffset)) > FieldF32(r, tr::kKeys + 8 * (count - 1)));
    }
    case tr::EKind::LoopedImpulse:
    case tr::EKind::Expression:
      return true;
    case tr::EKind::Wrapper:
      return TrackActive(Nested(r), NestedSize(r, size), src, env, depth + 1);
    // Writes an alpha derived every update, so it never keeps a particle active.
    case tr::EKind::PoolAlpha:
      return false;
  }
  return false;
}
