// The initialiser and restart programs of particle pools: each instruction
// fills attributes of a particle (through the pool's attribute table) from
// the spawn context, the spawner's samples and values, and the template.
#include <cmath>
#include <cstring>

#include "core/ByteReader.h"
#include "core/MathUtil.h"
#include "core/Random.h"
#include "effect/EmitterShape.h"
#include "effect/ParticleBytes.h"
#include "effect/ParticlePool.h"
#include "effect/ParticleTrail.h"
#include "effect/TextureSequence.h"

namespace pl = psys::pool;
namespace sp = psys::spawner;

namespace {

using psys::LoadMatrix;
using psys::LoadVector;
using psys::StoreMatrix;

// Carriers (sub-system pools) start with no age, their slots' rates at the
// initial values without carry, and their frame source following their own
// matrix with no velocity and no followers.
void StartCarrier(CParticlePool& pool, BYTE* particle) {
  namespace sb = psys::sub;
  namespace fs = psys::frame;
  // Non-carriers, and carrier records too short to reach the slot array, are left as they are, so
  // a header member 2 does nothing there.
  if (!pool.IsSubSystem() || pool.RecordSize() < sb::kSlotsOffset) return;
  StoreF32(particle + sb::kAgeOffset, 0.0f);
  const DWORD slots = pool.SlotCount(particle);
  for (DWORD k = 0; k < slots; ++k) {
    BYTE* slot = particle + sb::kSlotsOffset + sb::kSlotSize * k;
    // Each slot's running rate starts as a copy of the slot's first four bytes, which hold its
    // initial value, and its carry starts at 0.
    std::memcpy(slot + sb::kSlotRate, slot, 4);
    StoreF32(slot + sb::kSlotCarry, 0.0f);
  }
  BYTE* frame = particle + sb::kFrameOffset;
  StoreU32(frame + fs::kKindOffset, 4);
  // The count starts at 1. SpawnContext below adds one to this same word for each particle that
  // takes the frame as its spawn source.
  StoreU32(frame + fs::kCountOffset, 1);
  StoreU32(frame + fs::kAttachedAOffset, 1);
  StoreU32(frame + fs::kAttachedBOffset, 0);
  // The frame follows the carrier's own matrix field, read from the carrier record rather than
  // from the spawn context.
  const D3DXMATRIX m = LoadMatrix(particle + sb::kMatrixOffset);
  // No step since the last matrix: the inverse first, then no velocity.
  AdvanceFrameRecord(frame, m, 0.0f);
}

// Whether an instruction fits the pool's kind at run time as well (the
// program was checked at load; its bytes may lie under run-time fields):
// carriers take only header member 2 and have no colour bytes or trail;
// other kinds take no member 2.
bool FitsKind(const CParticlePool& pool, int op, int arg) {
  // Cases: a sub-system pool runs op 0 only with arg 2, never ops 10 or 16, and every other op.
  // Any other pool runs everything except op 0 with arg 2.
  if (pool.IsSubSystem()) return op == 0 ? arg == 2 : op != 10 && op != 16;
  return op != 0 || arg != 2;
}

// Pairs a particle with its pool's template record size, so that every attribute access below is
// bounded by the record.
struct SParticleView {
  CParticlePool& pool;
  BYTE* particle;
  DWORD size;

  // Null when the pool has no such attribute (-1) or the value would cross the record's end. In a
  // 64-byte record a 16-byte vector at 48 fits (48 + 16 = 64), but one at 56 does not. The Set/Get
  // helpers turn null into a skipped access.
  BYTE* At(int index, DWORD bytes) const {
    const int at = pool.Attribute(index);
    if (at < 0 || static_cast<DWORD>(at) + bytes > size) return nullptr;
    return particle + at;
  }
  // Same offset in the template. It is bounded by the particle's size because the template has the
  // same record size.
  const BYTE* TemplateAt(int index, DWORD bytes) const {
    const int at = pool.Attribute(index);
    const BYTE* t = pool.Template();
    if (at < 0 || !t || static_cast<DWORD>(at) + bytes > size) return nullptr;
    return t + at;
  }
};

void StoreVector(BYTE* p, const D3DXVECTOR4& v) {
  StoreF32(p, v.x), StoreF32(p + 4, v.y), StoreF32(p + 8, v.z), StoreF32(p + 12, v.w);
}

// The setters write nothing when the attribute is missing or too small. The getters return whether
// they read, so callers skip writes that depend on the value.
void SetFloat(const SParticleView& v, int index, float f) {
  if (BYTE* p = v.At(index, 4)) StoreF32(p, f);
}
void SetVector(const SParticleView& v, int index, const D3DXVECTOR4& value) {
  if (BYTE* p = v.At(index, 16)) StoreVector(p, value);
}
void SetMatrix(const SParticleView& v, int index, const D3DXMATRIX& value) {
  if (BYTE* p = v.At(index, 64)) StoreMatrix(p, value);
}
bool GetMatrix(const SParticleView& v, int index, D3DXMATRIX* out) {
  const BYTE* p = v.At(index, 64);
  if (p) *out = LoadMatrix(p);
  return p != nullptr;
}
bool GetVector(const SParticleView& v, int index, D3DXVECTOR4* out) {
  const BYTE* p = v.At(index, 16);
  if (p) *out = LoadVector(p);
  return p != nullptr;
}

// D3DX multiplies a row vector by the matrix, so a w of 1 picks up the translation row and a w of
// 0 does not.
D3DXVECTOR4 TransformPoint(const D3DXVECTOR4& p, const D3DXMATRIX& m) {
  D3DXVECTOR4 out;
  D3DXVec4Transform(&out, &p, &m);
  return out;
}
// The transform uses w = 0 so translation is ignored, then the caller's w is put back. Under a
// pure translation, (1,0,0,5) stays (1,0,0,5).
D3DXVECTOR4 TransformDirection(const D3DXVECTOR4& d, const D3DXMATRIX& m) {
  const D3DXVECTOR4 in(d.x, d.y, d.z, 0.0f);
  D3DXVECTOR4 out;
  D3DXVec4Transform(&out, &in, &m);
  out.w = d.w;
  return out;
}
// Row-vector order: a point times Mul(a, b) goes through a first, then b.
D3DXMATRIX Mul(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  D3DXMATRIX out;
  D3DXMatrixMultiply(&out, &a, &b);
  return out;
}
// The whole fourth row is replaced, _44 included. Passing a point with w = 1 keeps the matrix
// affine.
D3DXMATRIX WithTranslation(D3DXMATRIX m, const D3DXVECTOR4& t) {
  m._41 = t.x, m._42 = t.y, m._43 = t.z, m._44 = t.w;
  return m;
}
// Used below to bring an emission point into the emission matrix's local space.
D3DXMATRIX RigidInverse(const D3DXMATRIX& m) {
  D3DXMATRIX out;
  MatrixInverseRigid(&out, m);
  return out;
}

// The record an offset field of the spawner names, inside the block.
SRecordSpan SpawnerField(const CParticlePool& pool, const SRecordSpan& spawner, DWORD field) {
  const CBlockResolver* r = pool.Resolver();
  if (!spawner.data || spawner.size < sp::kSize || !r) return {};
  // The field holds a signed offset from the spawner record's own start, not from the block's
  // start, and 0 means none.
  const auto value = static_cast<std::int32_t>(LoadLeU32(spawner.data + field));
  if (value == 0) return {};
  const std::int64_t target = static_cast<std::int64_t>(spawner.data - r->Block()) + value;
  // The target must lie strictly inside the block, and the span runs to the block's end. A spawner
  // at 0x100 with field -0x40 in a 0x200-byte block gives 0xC0 with 0x140 bytes available.
  if (target <= 0 || target >= std::int64_t{r->Size()}) return {};
  return {r->Block() + target, r->Size() - static_cast<DWORD>(target)};
}

// The frame's current matrix of the spawn context (null: none).
const BYTE* FrameSource(const CParticlePool& pool, DWORD reference) {
  // Reference 0 means no frame. The resolver decides what a reference may reach, and only a span
  // long enough for a whole frame record counts.
  if (!reference || !pool.Resolver()) return nullptr;
  const SRecordSpan s = pool.Resolver()->ResolveRecord(reference);
  return s.size >= psys::frame::kSize ? s.data : nullptr;
}

class CInitialiser {
 public:
  // The frame matrix is read once per spawn. Without a frame it is the identity, so transforms by
  // m_frame change nothing, and m_hasFrame lets callers skip them.
  CInitialiser(CParticlePool& pool, BYTE* particle, const SSpawnContext& context)
      : m_view{pool, particle, pool.RecordSize()}, m_context(context) {
    const BYTE* frame = FrameSource(pool, context.frameSource);
    m_hasFrame = frame != nullptr;
    if (frame)
      m_frame = LoadMatrix(frame + psys::frame::kMatrixOffset);
    else
      D3DXMatrixIdentity(&m_frame);
  }

  void Run(int op, int arg) {
    switch (op) {
      case 0:
        Header(arg);
        break;
      case 1:
        Placement(arg);
        break;
      case 2:
        SetVector(m_view, psys::attr::kVelocity, Velocity(arg));
        break;
      case 3:
        SetVector(m_view, psys::attr::kSpin, Spin(arg));
        break;
      case 4:
        SpawnContext();
        break;
      case 5: {
        // Table lookup by argument: arg 0 writes value 1 into attribute 4, and arg 4 writes the
        // spawner's angle (source -1) into attribute 36.
        static constexpr int kSource[6] = {1, 0, 2, 4, -1, 5};
        static constexpr int kTarget[6] = {4, 27, 28, 29, 36, 32};
        SetFloat(m_view, kTarget[arg], kSource[arg] < 0 ? Angle() : Value(kSource[arg]));
        break;
      }
      case 6:
      case 7:
      case 8:
      case 9:
        Scaled(op, arg);
        break;
      case 10: {
        // Maps a channel number to its byte in the colour word: channel 0 (red) is byte 2.
        static constexpr int kByte[4] = {2, 1, 0, 3};
        const BYTE b = m_view.particle[m_view.pool.Layout().colour + kByte[arg]];
        // Integer arithmetic, so floor changes nothing, and the byte becomes a multiple of 1/4096.
        // 255 gives 1.0, 0 gives 0, and 128 gives (524288 + 254) / 255 = 2057, i.e. 2057/4096.
        SetFloat(m_view, psys::attr::kColourRed + arg, std::floor((b * 4096 + 254) / 255) / 4096.0f);
        break;
      }
      case 11:
        // The value expressions 5..8 give the colour floats directly, without the template byte.
        SetFloat(m_view, psys::attr::kColourRed + arg, Value(5 + arg));
        break;
      case 16:
        StartTrail(m_view.particle, arg);
        break;
      default:
        // The remaining opcodes go to CopyPartner, which acts only on 12..15.
        CopyPartner(op, arg);
        break;
    }
  }

 private:
  // A missing expression counts as 1, so an absent multiplier leaves the template's colour and
  // scaled attributes unchanged. Expressions read the emitter record when there is one, else the
  // spawner.
  float Value(int i) const {
    const SRecordSpan e = SpawnerField(m_view.pool, m_context.spawner, sp::kValuesOffset + 4 * i);
    if (!e.data) return 1.0f;
    const SExprContext ctx{m_context.emitter.data ? m_context.emitter : m_context.spawner, m_view.pool.Resolver()};
    return EvalScalarExpression(e.data, e.size, ctx);
  }
  // A missing angle expression gives 0, so Rotation yields the identity.
  float Angle() const {
    const SRecordSpan e = SpawnerField(m_view.pool, m_context.spawner, sp::kAngleOffset);
    if (!e.data) return 0.0f;
    const SExprContext ctx{m_context.emitter.data ? m_context.emitter : m_context.spawner, m_view.pool.Resolver()};
    return EvalScalarExpression(e.data, e.size, ctx);
  }
  // Summed and returned in 32 unsigned bits: a range near the top of int
  // wraps instead of overflowing, and so do the sums the header makes of it.
  DWORD RandomIn(int range) const {
    // Without a whole spawner record, range 0 gives the texture base alone and the other ranges
    // give 0.
    if (!m_context.spawner.data || m_context.spawner.size < sp::kSize)
      return range == 0 ? static_cast<DWORD>(m_context.textureBase) : 0;
    // Each range is 8 bytes: a base, then a width. The result is base + random mod width, so base
    // 3, width 4 gives 3..6, and width 0 gives the base alone.
    const BYTE* r = m_context.spawner.data + sp::kRangesOffset + 8 * range;
    DWORD value = LoadLeU32(r);
    const DWORD width = LoadLeU32(r + 4);
    if (width) value += RandomUInt() % width;
    if (range == 0) value += static_cast<DWORD>(m_context.textureBase);
    return value;
  }
  D3DXVECTOR4 Sample(DWORD field) const {
    SRecordSpan shape = SpawnerField(m_view.pool, m_context.spawner, field);
    // The context's override replaces only the velocity shape. The other shapes always come from
    // the spawner.
    if (field == sp::kVelocityShapeOffset && m_context.velocityShape)
      shape = {const_cast<BYTE*>(m_context.velocityShape), m_context.velocityShapeSize};
    D3DXVECTOR4 p(0, 0, 0, 0);
    // A missing shape or a failed sample gives zero, and w is forced to 0 so the sample acts as a
    // direction.
    if (!shape.data || !SampleShapeRecord(shape.data, shape.size, &p)) return {0, 0, 0, 0};
    return {p.x, p.y, p.z, 0.0f};
  }
  // Member 0 turns the vector by the emission matrix and then the frame, member 1 by the emission
  // matrix alone, and higher members leave it in the shape's space.
  D3DXVECTOR4 Oriented(D3DXVECTOR4 v, int member) const {
    if (member <= 1) v = TransformDirection(v, m_context.matrix);
    if (member == 0) v = TransformDirection(v, m_frame);
    return v;
  }
  D3DXVECTOR4 Velocity(int member) const {
    D3DXVECTOR4 v = Sample(sp::kVelocityShapeOffset);
    v.x *= m_context.velocityScale, v.y *= m_context.velocityScale, v.z *= m_context.velocityScale;
    v = Oriented(v, member);
    // The inherited velocity is added after scaling and orienting, so it is neither scaled nor
    // turned.
    return {v.x + m_context.velocity.x, v.y + m_context.velocity.y, v.z + m_context.velocity.z, 0.0f};
  }
  D3DXVECTOR4 Spin(int member) const {
    D3DXVECTOR4 axis = Sample(sp::kSpinShapeOffset);
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    const SRecordSpan e = SpawnerField(m_view.pool, m_context.spawner, sp::kSpinMagnitudeOffset);
    float magnitude = 1.0f;
    if (e.data) {
      const SExprContext ctx{m_context.emitter.data ? m_context.emitter : m_context.spawner, m_view.pool.Resolver()};
      magnitude = EvalScalarExpression(e.data, e.size, ctx);
    }
    // The axis is normalised and scaled to the magnitude: axis (0,3,4) with magnitude 2 gives k =
    // 0.4, so (0, 1.2, 1.6). A degenerate axis gives no spin.
    const float k = length > 1e-12f ? magnitude / length : 0.0f;
    return Oriented({axis.x * k, axis.y * k, axis.z * k, 0.0f}, member);
  }
  D3DXMATRIX Rotation() const {
    D3DXMATRIX r;
    D3DXMatrixIdentity(&r);
    const D3DXVECTOR4 axis = Sample(sp::kAxisShapeOffset);
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (length > 1e-12f) {
      const float angle = Angle();
      const D3DXVECTOR4 unit(axis.x / length, axis.y / length, axis.z / length, 0.0f);
      MatrixFromAxisCosSin(&r, unit, std::cos(angle), std::sin(angle));
    }
    return r;
  }

  void Header(int member) {
    BYTE* p = m_view.particle;
    if (member == 2) {
      StartCarrier(m_view.pool, p);
      return;
    }
    const BYTE* t = m_view.pool.Template();
    const pl::SKindLayout& layout = m_view.pool.Layout();
    const DWORD item = pl::kParticleItemOffset;
    // A trail record keeps the callback item its pool gave it: the template
    // may be another pool's, of another item kind.
    const DWORD from = pl::IsTrailKind(m_view.pool.Kind()) ? 4 : 0;
    // Trails copy only bytes 4..7 of the item, keeping the callback word GiveCallbackItem wrote.
    // Other kinds copy all 8 bytes.
    std::memcpy(p + item + from, t + item + from, 8 - from);
    // The texture index and the frame keep the low 16 and 8 bits of their
    // unsigned sums.
    StoreU16(p + item + 8, static_cast<WORD>(LoadLeU16(t + item + 8) + RandomIn(0)));
    p[item + 10] = static_cast<BYTE>(t[item + 10] + RandomIn(1));
    // One draw of range 2 seeds both the texture sequence's start and the second sequence's frame.
    const DWORD seed = RandomIn(2);
    BYTE* state = p + layout.frameState;
    StoreF32(state + pl::kAgeInState, 0.0f);
    // Member 4 skips the texture state, though the age is still zeroed.
    if (member != 4) {
      if (const BYTE* sequence = m_view.pool.Sequence()) {
        psys::seq::SFrameState s;
        // The state is kept in raw record bytes, so it is worked on as a local copy and written
        // back.
        std::memcpy(&s, state, sizeof(s));
        StartTextureFrame(sequence, &s, seed);
        std::memcpy(state, &s, sizeof(s));
        // Trails have no rectangle of their own: their drawer asks.
        if (layout.rect) std::memcpy(p + layout.rect, sequence + TextureFrameEntryOffset(sequence, s.current), 16);
      }
    }
    // Trails: the second sequence's frame for the strip's texture.
    if (member == 3 || member == 5) {
      DWORD available = 0;
      const BYTE* second = m_view.pool.Field(pl::kSecondSequenceOffset, &available);
      // The second sequence is checked at each spawn, as its bytes may be written at run time.
      // When it is absent or fails the check, frame 0 is used.
      const DWORD frame =
          second && ValidateTextureSequence(second, available, nullptr) ? WrapTextureFrame(second, seed) : 0;
      if (member == 3) {
        StoreU32(p + psys::trail::kSecondStartOffset, frame);
        StoreU32(p + psys::trail::kSecondFrameOffset, frame);
      } else {
        StoreU16(p + psys::trail::kRibbonSecondStartOffset, static_cast<WORD>(frame));
        StoreU16(p + psys::trail::kRibbonSecondFrameOffset, static_cast<WORD>(frame));
      }
    }
    static constexpr int kByte[4] = {2, 1, 0, 3};
    for (int c = 0; c < 4; ++c) {
      // Template byte times multiplier, clamped to 0..255, with NaN going to 0. 200 × 1.5 = 300
      // gives 255, and 201 × 0.5 = 100.5 truncates to 100.
      float v = Value(5 + c) * t[layout.colour + kByte[c]];
      if (!(v > 0.0f)) v = 0.0f;
      if (v > 255.0f) v = 255.0f;
      p[layout.colour + kByte[c]] = static_cast<BYTE>(v);
    }
  }

  void Placement(int member) {
    const D3DXVECTOR4& point = m_context.point;
    const D3DXMATRIX& m = m_context.matrix;
    const D3DXVECTOR4 origin(0, 0, 0, 1);
    if (member <= 7) {
      // Members 0..7 always write the world position: the point, turned through the frame when
      // there is one.
      SetVector(m_view, psys::attr::kWorldPosition, m_hasFrame ? TransformPoint(point, m_frame) : point);
      // Members 2..4 act as 5..7 and then frame their emission matrix below. Member 3, for
      // example, becomes base 6.
      const int base = member >= 2 && member <= 4 ? member + 3 : member;
      if (base == 1) SetVector(m_view, psys::attr::kSimPosition, point);
      // Base 5 moves the point into the emission matrix's translation and puts the simulation
      // position at the origin.
      if (base == 5) {
        SetVector(m_view, psys::attr::kSimPosition, origin);
        SetMatrix(m_view, psys::attr::kEmissionMatrix, WithTranslation(m, point));
      } else if (base == 6 || base == 7) {
        SetMatrix(m_view, psys::attr::kEmissionMatrix, base == 7 ? WithTranslation(m, origin) : m);
        // Bases 6 and 7 keep the point as a simulation position in the emission matrix's local
        // space. Base 7 drops the matrix's translation.
        SetVector(m_view, psys::attr::kSimPosition, TransformPoint(point, RigidInverse(m)));
      }
      if (member >= 2 && member <= 4) FrameEmission();
      return;
    }
    // The sampled rotation is applied first, then the emission matrix with its translation set to
    // the point.
    const D3DXMATRIX placed = Mul(Rotation(), WithTranslation(m, point));
    // Member 9 writes the world matrix only when a frame exists.
    if (member == 9) {
      SetMatrix(m_view, psys::attr::kOrientation, placed);
      if (m_hasFrame) SetMatrix(m_view, psys::attr::kWorldMatrix, Mul(placed, m_frame));
      return;
    }
    SetMatrix(m_view, psys::attr::kWorldMatrix, m_hasFrame ? Mul(placed, m_frame) : placed);
    if (member == 8) return;
    // Members 10..12 act as 13..15 and then frame their emission matrix.
    const int base = member <= 12 ? member + 3 : member;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    if (base == 13) {
      SetMatrix(m_view, psys::attr::kOrientation, identity);
      SetMatrix(m_view, psys::attr::kEmissionMatrix, WithTranslation(m, point));
    } else {
      SetMatrix(m_view, psys::attr::kEmissionMatrix, base == 15 ? WithTranslation(m, origin) : m);
      // The orientation is the identity moved to the point expressed in the emission matrix's
      // local space.
      SetMatrix(m_view, psys::attr::kOrientation, WithTranslation(identity, TransformPoint(point, RigidInverse(m))));
    }
    if (member <= 12) FrameEmission();
  }
  // Does nothing without a frame or without an emission-matrix attribute. Relies on Placement
  // having just written that matrix.
  void FrameEmission() {
    D3DXMATRIX e;
    if (m_hasFrame && GetMatrix(m_view, psys::attr::kEmissionMatrix, &e))
      SetMatrix(m_view, psys::attr::kEmissionMatrix, Mul(e, m_frame));
  }

  void SpawnContext() {
    BYTE* at = m_view.At(psys::attr::kSpawnContext, 4);
    if (!at) return;
    const BYTE* source = FrameSource(m_view.pool, m_context.frameSource);
    // A reference that does not resolve is stored as 0. Each stored reference adds one to the
    // frame record's count, and that count is dropped again through the pool when the particle
    // goes.
    StoreU32(at, source ? m_context.frameSource : 0);
    if (source) {
      BYTE* count = const_cast<BYTE*>(source) + psys::frame::kCountOffset;
      StoreU32(count, LoadLeU32(count) + 1);
    }
  }

  void Scaled(int op, int member) {
    // Every scaled attribute is taken from the template, never from the particle, so repeating the
    // instruction does not compound the factor.
    const float s = Value(3);
    // Member 1 scales attribute 30, member 2 scales attributes 30 and 31, and member 3 scales the
    // xyz of attribute 14 while keeping its w.
    if (member >= 1 && member <= 2) {
      for (int i = 30; i < 30 + member; ++i)
        if (const BYTE* t = m_view.TemplateAt(i, 4)) SetFloat(m_view, i, LoadLeF32(t) * s);
    } else if (member == 3) {
      if (const BYTE* t = m_view.TemplateAt(14, 16)) {
        const D3DXVECTOR4 v = LoadVector(t);
        SetVector(m_view, 14, {v.x * s, v.y * s, v.z * s, v.w});
      }
    }
    // Ops 7 and 9 also shift the world matrix's translation by the scaled offset, turned by the
    // world matrix's rotation. This needs a world matrix written by an earlier instruction.
    if (op == 7 || op == 9) {
      if (const BYTE* t = m_view.TemplateAt(15, 16)) {
        const D3DXVECTOR4 v = LoadVector(t);
        const D3DXVECTOR4 scaled(v.x * s, v.y * s, v.z * s, v.w);
        SetVector(m_view, 15, scaled);
        D3DXMATRIX world;
        if (GetMatrix(m_view, psys::attr::kWorldMatrix, &world)) {
          const D3DXVECTOR4 offset = TransformDirection(scaled, world);
          world._41 += offset.x, world._42 += offset.y, world._43 += offset.z;
          SetMatrix(m_view, psys::attr::kWorldMatrix, world);
        }
      }
    }
    if (op == 8 || op == 9) {
      if (const BYTE* t = m_view.TemplateAt(16, 16)) {
        const BYTE* mass = m_view.At(psys::attr::kMass, 4);
        // Scaled by s² times the particle's mass, or times value 0 when there is no mass
        // attribute. s = 2 with mass 3 gives 12.
        const float k = s * s * (mass ? LoadLeF32(mass) : Value(0));
        const D3DXVECTOR4 v = LoadVector(t);
        SetVector(m_view, 16, {v.x * k, v.y * k, v.z * k, v.w});
      }
    }
  }

  // Copies from the partner attribute into `index`. Restart copies the other way. Op 12 stores the
  // partner's inverse.
  void CopyPartner(int op, int index) {
    const int partner = psys::attr::Partner(index);
    if (partner < 0) return;
    D3DXMATRIX m;
    D3DXVECTOR4 v;
    switch (op) {
      case 12:
        if (GetMatrix(m_view, partner, &m)) SetMatrix(m_view, index, RigidInverse(m));
        break;
      case 13:
        if (GetMatrix(m_view, partner, &m)) SetMatrix(m_view, index, m);
        break;
      case 14:
        if (GetVector(m_view, partner, &v)) SetVector(m_view, index, v);
        break;
      case 15:
        if (const BYTE* from = m_view.At(partner, 4))
          if (BYTE* to = m_view.At(index, 4)) std::memcpy(to, from, 4);
        break;
      default:
        break;
    }
  }

  SParticleView m_view;
  // A reference to the caller's context, so the initialiser lives only within RunParticleProgram.
  const SSpawnContext& m_context;
  D3DXMATRIX m_frame;
  bool m_hasFrame = false;
};

// Rebuilds what can be derived from the stored fields. The other opcodes (2..9, 11 and 16) change
// nothing, so their values from the spawn remain.
void Restart(CParticlePool& pool, BYTE* particle, int op, int arg) {
  const SParticleView view{pool, particle, pool.RecordSize()};
  switch (op) {
    case 0: {
      if (arg == 2) {
        StartCarrier(pool, particle);
        return;
      }
      const pl::SKindLayout& layout = pool.Layout();
      if (arg != 4) {
        BYTE* state = particle + layout.frameState;
        // The state's first word, which also picks the rectangle below, is copied to the word
        // after it, and the age starts again at 0.
        StoreU32(state + 4, LoadLeU32(state));
        StoreF32(state + pl::kAgeInState, 0.0f);
        if (const BYTE* sequence = pool.Sequence(); sequence && layout.rect)
          std::memcpy(particle + layout.rect, sequence + TextureFrameEntryOffset(sequence, LoadLeU32(state)), 16);
      }
      // Trails start their second sequence again at the frame chosen at spawn.
      if (arg == 3)
        StoreU32(particle + psys::trail::kSecondFrameOffset, LoadLeU32(particle + psys::trail::kSecondStartOffset));
      if (arg == 5)
        StoreU16(particle + psys::trail::kRibbonSecondFrameOffset,
                 LoadLeU16(particle + psys::trail::kRibbonSecondStartOffset));
      // Member 4 is also the quads' header without a texture state: only a
      // trail has a trail to start.
      if (arg >= 3 && pl::IsTrailKind(pool.Kind())) StartTrail(particle, arg == 5 ? 1 : 0);
      return;
    }
    case 1: {
      // The frame is the one the particle stored at spawn, read again now, so a frame that has
      // moved since then moves the particle.
      const BYTE* context = view.At(psys::attr::kSpawnContext, 4);
      const BYTE* frame = context ? FrameSource(pool, LoadLeU32(context)) : nullptr;
      D3DXMATRIX f;
      if (frame)
        f = LoadMatrix(frame + psys::frame::kMatrixOffset);
      else
        D3DXMatrixIdentity(&f);
      D3DXMATRIX e, orientation;
      D3DXVECTOR4 sim;
      const bool hasE = GetMatrix(view, psys::attr::kEmissionMatrix, &e);
      // Arg 1 turns the simulation position by the frame. Args 2..4 use the emission matrix,
      // already framed at spawn. Args 5..7 use the emission matrix, then the frame. Args 0 and 8
      // write nothing here.
      if (arg >= 1 && arg <= 7 && GetVector(view, psys::attr::kSimPosition, &sim)) {
        if (arg == 1) {
          SetVector(view, psys::attr::kWorldPosition, TransformPoint(sim, f));
        } else if (hasE) {
          const D3DXVECTOR4 p = TransformPoint(sim, e);
          SetVector(view, psys::attr::kWorldPosition, arg <= 4 ? p : TransformPoint(p, f));
        }
      } else if (arg >= 9 && GetMatrix(view, psys::attr::kOrientation, &orientation)) {
        // Arg 9 writes the world matrix even without a frame, as the identity frame. Args 10..12
        // use the orientation times the emission matrix, and 13 upwards apply the frame too.
        if (arg == 9)
          SetMatrix(view, psys::attr::kWorldMatrix, Mul(orientation, f));
        else if (hasE) {
          const D3DXMATRIX w = Mul(orientation, e);
          SetMatrix(view, psys::attr::kWorldMatrix, arg <= 12 ? w : Mul(w, f));
        }
      }
      return;
    }
    case 10: {
      static constexpr int kByte[4] = {2, 1, 0, 3};
      const BYTE* from = view.At(psys::attr::kColourRed + arg, 4);
      if (!from) return;
      // Rounds half up and clamps: 0.5 gives 128, 1.2 gives 255, and negatives and NaN give 0.
      float v = std::trunc(LoadLeF32(from) * 255.0f + 0.5f);
      if (!(v > 0.0f)) v = 0.0f;
      if (v > 255.0f) v = 255.0f;
      particle[pool.Layout().colour + kByte[arg]] = static_cast<BYTE>(v);
      return;
    }
    case 12:
    case 13:
    case 14:
    case 15: {
      const int partner = psys::attr::Partner(arg);
      D3DXMATRIX m;
      D3DXVECTOR4 v;
      // The reverse of CopyPartner: from `arg` into its partner.
      if (op == 12 && GetMatrix(view, arg, &m)) SetMatrix(view, partner, RigidInverse(m));
      if (op == 13 && GetMatrix(view, arg, &m)) SetMatrix(view, partner, m);
      if (op == 14 && GetVector(view, arg, &v)) SetVector(view, partner, v);
      if (op == 15)
        if (const BYTE* from = view.At(arg, 4))
          if (BYTE* to = view.At(partner, 4)) std::memcpy(to, from, 4);
      return;
    }
    default:
      return;
  }
}

// The program's instructions (checked at load), or none. A program may lie
// over fields the pool writes at run time: the count read now is held to
// the checked limit and to the block.
const BYTE* Program(const CParticlePool& pool, DWORD* count) {
  DWORD available = 0;
  const BYTE* program = pool.Field(pl::kProgramOffset, &available);
  *count = 0;
  if (!program || available < 4) return nullptr;
  // Layout: a count word, then 4-byte instructions, each a 16-bit opcode and a 16-bit argument.
  const DWORD stored = LoadLeU32(program);
  // A count above the checked limit or beyond the bytes left gives 0. With 20 bytes available, at
  // most (20 - 4) / 4 = 4 instructions run.
  if (stored <= psys::init::kMaxInstructions && stored <= (available - 4) / 4) *count = stored;
  return program;
}

}  // namespace

void RunParticleProgram(CParticlePool& pool, BYTE* particle, const SSpawnContext& context) {
  DWORD count = 0;
  const BYTE* program = Program(pool, &count);
  if (!program) return;
  CInitialiser init(pool, particle, context);
  // Forward order matters: later instructions read what earlier ones wrote, such as the world
  // matrix for op 7 or a partner for ops 12..15.
  for (DWORD i = 0; i < count; ++i) {
    // Sign-extended, so words of 0x8000 and above become negative and are skipped, as are any
    // arguments above the opcode's limit. Only that instruction is dropped.
    const int op = static_cast<std::int16_t>(LoadLeU16(program + 4 + 4 * i));
    const int arg = static_cast<std::int16_t>(LoadLeU16(program + 6 + 4 * i));
    if (op < 0 || op >= static_cast<int>(psys::init::kOpcodeCount) || arg < 0 || arg > psys::init::kMaxArgument[op])
      continue;
    if (FitsKind(pool, op, arg)) init.Run(op, arg);
  }
}

void RunParticleProgramReverse(CParticlePool& pool, BYTE* particle) {
  DWORD count = 0;
  const BYTE* program = Program(pool, &count);
  if (!program) return;
  // Runs from count - 1 down to 0, and not at all for a count of 0.
  for (DWORD i = count; i-- > 0;) {
    const int op = static_cast<std::int16_t>(LoadLeU16(program + 4 + 4 * i));
    const int arg = static_cast<std::int16_t>(LoadLeU16(program + 6 + 4 * i));
    if (op < 0 || op >= static_cast<int>(psys::init::kOpcodeCount) || arg < 0 || arg > psys::init::kMaxArgument[op])
      continue;
    if (FitsKind(pool, op, arg)) Restart(pool, particle, op, arg);
  }
}
