/*
 * Drives the trails of pool kinds 4, 5 and 6. Each particle record holds a ring of points: the
 * head index marks the newest point and the tail index the oldest, and a ribbon (kind 6) stores
 * two edge vectors per point. StartTrail seeds a ring of one point at the head. AdvanceTrail fades
 * and ages the points, adds a point each time the newest one has aged one spacing, and trims the
 * oldest point back to the trail's length. TrailInView culls a trail from its head and tail in
 * clip space. DrawTrail, installed by RegisterTrailDrawers for the three kinds, builds a width
 * strip for kind 4, a line strip for kind 5 and a two-edge ribbon for kind 6.
 */
#include "effect/ParticleTrail.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ByteReader.h"
#include "effect/EffectDevice.h"
#include "effect/ParticleBytes.h"
#include "effect/ParticleColour.h"
#include "effect/ParticlePool.h"
#include "effect/TextureSequence.h"
#include "render/DX3DDevice.h"

namespace trl = psys::trail;
namespace pl = psys::pool;

// Named namespace: the module is built in batches.
namespace psys::trails {

// Stores x, y, z and w as four consecutive floats.
void StoreVector(BYTE* p, const D3DXVECTOR4& v) {
  StoreF32(p, v.x), StoreF32(p + 4, v.y), StoreF32(p + 8, v.z), StoreF32(p + 12, v.w);
}

// The trail's geometry for its kind: where the points lie and how big they
// are, where each edge's position and direction are kept.
struct SShape {
  DWORD kind, count;
  // `points` is the offset of the first point in the particle and `pointSize` the stride between
  // points. `age`, `fade` and `colour` are offsets inside a point.
  DWORD points, pointSize, age, fade, colour;
  // Offsets in the particle of the colour and the starting fade that new points receive.
  DWORD trailColour, fade0;
  // `spacing` is the age between consecutive points; `fadeRate` controls how fast points fade as
  // they age.
  float spacing, fadeRate;
};

// Reads the pool record's point count, spacing and fade rate. Kind 6 takes the ribbon's offsets,
// and every other trail kind takes the single-edge ones.
bool ShapeOf(const CParticlePool& pool, SShape* s) {
  const DWORD kind = pool.Kind();
  if (!pl::IsTrailKind(kind)) return false;
  const BYTE* r = pool.Record();
  s->kind = kind;
  s->count = LoadLeU16(r + pl::kPointCountOffset);
  s->spacing = LoadLeF32(r + pl::kSpacingOffset);
  s->fadeRate = LoadLeF32(r + pl::kFadeRateOffset);
  const bool ribbon = kind == 6;
  s->points = ribbon ? trl::kRibbonPointsOffset : trl::kPointsOffset;
  s->pointSize = ribbon ? trl::kRibbonPointSize : trl::kPointSize;
  s->age = ribbon ? trl::kRibbonPointAge : trl::kPointAge;
  s->fade = ribbon ? trl::kRibbonPointFade : trl::kPointFade;
  s->colour = ribbon ? trl::kRibbonPointColour : trl::kPointColour;
  s->trailColour = ribbon ? trl::kRibbonColourOffset : trl::kColourOffset;
  s->fade0 = ribbon ? trl::kRibbonFade0Offset : trl::kFade0Offset;
  // The ring is walked and drawn within the particle's record.
  return s->count >= 2 && s->spacing > 0.0f &&
         s->points + std::uint64_t{s->count} * s->pointSize <= pool.RecordSize();
}

// Slot i of the ring, with no index check; callers pass indices below `count`.
BYTE* Point(const SShape& s, BYTE* particle, DWORD i) {
  return particle + s.points + s.pointSize * i;
}
const BYTE* Point(const SShape& s, const BYTE* particle, DWORD i) {
  return particle + s.points + s.pointSize * i;
}
// A higher index is older and wraps to 0 at `count`, so new points take lower indices (see Newer).
DWORD Older(const SShape& s, DWORD i) {
  return i + 1 >= s.count ? 0 : i + 1;
}
DWORD Newer(const SShape& s, DWORD i) {
  return i == 0 ? s.count - 1 : i - 1;
}
// A stored index is clamped into the ring, so a written value cannot address a slot past it.
DWORD Head(const BYTE* p, const SShape& s) {
  return std::min<DWORD>(LoadLeU16(p + trl::kHeadIndexOffset), s.count - 1);
}
DWORD Tail(const BYTE* p, const SShape& s) {
  return std::min<DWORD>(LoadLeU16(p + trl::kTailIndexOffset), s.count - 1);
}
// Rounds half up: a fade of 0.5 gives 127.5 + 0.5, so 128. NaN or a value at or below 0 gives 0,
// and 255 or more gives 255.
BYTE AlphaOf(float fade) {
  const float a = std::trunc(fade * 255.0f + 0.5f);
  if (!(a > 0.0f)) return 0;
  return a >= 255.0f ? 255 : static_cast<BYTE>(a);
}
void SetAlpha(BYTE* colour, float fade) {
  colour[3] = AlphaOf(fade);
}

// The positions an edge's head follows: kinds 4, 5 the head; kind 6 edge A
// the matrix's fourth row, edge B that plus width x its second row.
D3DXVECTOR4 EdgeHead(const BYTE* p, DWORD kind, int edge) {
  if (kind != 6) return psys::LoadVector(p + trl::kHeadOffset);
  D3DXVECTOR4 head = psys::LoadVector(p + trl::kRibbonHeadOffset);
  if (edge == 1) {
    const D3DXVECTOR4 side = psys::LoadVector(p + trl::kSideRowOffset);
    const float width = LoadLeF32(p + trl::kWidthOffset);
    head.x += width * side.x, head.y += width * side.y, head.z += width * side.z;
  }
  return head;
}
// Each edge's direction is kept between updates, for kind 6 one per edge.
DWORD DirectionOffset(DWORD kind, int edge) {
  if (kind != 6) return trl::kDirectionOffset;
  return edge == 0 ? trl::kDirectionAOffset : trl::kDirectionBOffset;
}

// Member 0 uses the single-edge layout, and every other value the ribbon layout. Head and tail
// both become 0, so the ring holds one point at age 0, with the trail's colour and starting fade.
// The single-edge point stores the width in w; the ribbon point stores both edge heads.
void StartTrailIn(BYTE* p, int member) {
  if (member == 0) {
    BYTE* point = p + trl::kPointsOffset;
    StoreF32(point + trl::kPointAge, 0.0f);
    StoreU16(p + trl::kHeadIndexOffset, 0);
    StoreU16(p + trl::kTailIndexOffset, 0);
    StoreU32(point + trl::kPointColour, LoadLeU32(p + trl::kColourOffset));
    StoreF32(point + trl::kPointFade, LoadLeF32(p + trl::kFade0Offset));
    D3DXVECTOR4 head = psys::LoadVector(p + trl::kHeadOffset);
    head.w = LoadLeF32(p + trl::kWidthOffset);
    StoreVector(point, head);
    return;
  }
  BYTE* point = p + trl::kRibbonPointsOffset;
  StoreF32(point + trl::kRibbonPointAge, 0.0f);
  StoreU16(p + trl::kHeadIndexOffset, 0);
  StoreU16(p + trl::kTailIndexOffset, 0);
  StoreU32(point + trl::kRibbonPointColour, LoadLeU32(p + trl::kRibbonColourOffset));
  StoreF32(point + trl::kRibbonPointFade, LoadLeF32(p + trl::kRibbonFade0Offset));
  StoreVector(point, EdgeHead(p, 6, 0));
  StoreVector(point + 16, EdgeHead(p, 6, 1));
}

void AdvanceTrailIn(const CParticlePool& pool, BYTE* p, float dt) {
  SShape s;
  if (!ShapeOf(pool, &s)) return;
  const DWORD head = Head(p, s), tail = Tail(p, s);
  // 1. Every point of the ring fades and ages.
  for (DWORD i = head;; i = Older(s, i)) {
    BYTE* point = Point(s, p, i);
    // Each update divides the fade by 1 + dt × fadeRate: with a rate of 2 and dt 0.5, the fade
    // halves.
    const float fade = LoadLeF32(point + s.fade) / (dt * s.fadeRate + 1.0f);
    StoreF32(point + s.fade, fade);
    StoreF32(point + s.age, LoadLeF32(point + s.age) + dt);
    SetAlpha(point + s.colour, fade);
    if (i == tail) break;
  }
  // 2. New points behind the head.
  const BYTE* newest = Point(s, p, head);
  // `b` is the newest point's age, which is also the time since it was placed.
  const float b = LoadLeF32(newest + s.age), c = s.spacing;
  if (b > c) {
    // At most one new point for every place of the ring in one update.
    const DWORD n = static_cast<DWORD>(std::min<float>(std::trunc(b / c), static_cast<float>(s.count)));
    // A ring of one point has no stored direction yet, so new points go on a straight line back
    // from the head.
    const bool first = head == tail;
    const float width = LoadLeF32(p + trl::kWidthOffset);
    const int edges = s.kind == 6 ? 2 : 1;
    D3DXVECTOR4 from[2], D[2], W[2], Z[2], V[2];
    for (int e = 0; e < edges; ++e) {
      from[e] = psys::LoadVector(newest + 16 * e);
      D3DXVECTOR4 target = EdgeHead(p, s.kind, e);
      target.w = width;
      // The mean velocity from the newest point to the current head over age `b`.
      const D3DXVECTOR4 delta = (target - from[e]) / b;
      if (first) {
        D[e] = delta;
        StoreVector(p + DirectionOffset(s.kind, e), delta);
      } else {
        V[e] = psys::LoadVector(p + DirectionOffset(s.kind, e));
        const D3DXVECTOR4 o = V[e] - delta;
        // A cubic from `from`, leaving with the stored direction V, reaches the head exactly at
        // tau = b, because W × b² cancels −o × b and Z × b³. W and Z have w set to 0, so the width
        // is not curved.
        Z[e] = o * (10.0f / (b * (10.0f * b + 1.0f)));
        W[e] = -o / b - Z[e] * b;
        Z[e].w = W[e].w = 0.0f;
        // The cubic's slope at tau = b is stored as the next update's direction, keeping V's w.
        D3DXVECTOR4 slope = V[e] + W[e] * (2.0f * b) + Z[e] * (3.0f * b * b);
        slope.w = V[e].w;
        StoreVector(p + DirectionOffset(s.kind, e), slope);
      }
    }
    const float fade0 = LoadLeF32(p + s.fade0);
    const DWORD colour = LoadLeU32(p + s.trailColour);
    DWORD h = head, t = tail;
    for (DWORD k = 1; k <= n; ++k) {
      // A point placed at tau along the path has age b − tau; the last one, at k = n, is the
      // youngest.
      const float age = b - static_cast<float>(k) * c;
      const float tau = static_cast<float>(k) * c;
      h = Newer(s, h);
      // When the new head reaches the tail on a full ring, the tail moves one step newer too,
      // dropping the oldest point.
      if (h == t) t = Newer(s, t);
      BYTE* point = Point(s, p, h);
      for (int e = 0; e < edges; ++e) {
        D3DXVECTOR4 at;
        if (first) {
          D3DXVECTOR4 target = EdgeHead(p, s.kind, e);
          target.w = width;
          at = target - D[e] * age;
          at.w = width;
        } else {
          at = from[e] + V[e] * tau + W[e] * (tau * tau) + Z[e] * (tau * tau * tau);
          at.w = from[e].w;
        }
        StoreVector(point + 16 * e, at);
      }
      // The starting fade scaled by the new point's age in one step, rather than once per update.
      const float fade = fade0 / (age * s.fadeRate + 1.0f);
      StoreF32(point + s.age, age);
      StoreF32(point + s.fade, fade);
      StoreU32(point + s.colour, colour);
      SetAlpha(point + s.colour, fade);
    }
    StoreU16(p + trl::kHeadIndexOffset, static_cast<WORD>(h));
    StoreU16(p + trl::kTailIndexOffset, static_cast<WORD>(t));
  }
  // 3. The oldest point is held at the trail's length.
  const DWORD h = Head(p, s), t = Tail(p, s);
  if (h == t) return;
  // `g` is the largest age a point may have: (count − 1) spacings.
  const float g = static_cast<float>(s.count - 1) * s.spacing;
  BYTE* oldest = Point(s, p, t);
  const float f = LoadLeF32(oldest + s.age);
  if (!(f > g)) return;
  const BYTE* neighbour = Point(s, p, Newer(s, t));
  const float m = LoadLeF32(neighbour + s.age);
  const int edges = s.kind == 6 ? 2 : 1;
  for (int e = 0; e < edges; ++e) {
    const D3DXVECTOR4 own = psys::LoadVector(oldest + 16 * e), next = psys::LoadVector(neighbour + 16 * e);
    if (g > m) {
      // The oldest point is moved to where age g would lie on the line between its newer neighbour
      // (age m) and its own position (age f). With m = 0.25, f = 0.4 and g = 0.3, k = 1/3, so the
      // point becomes one third itself and two thirds its neighbour. When the neighbour is already
      // at age g or older, the oldest point takes the neighbour's position.
      const float k = (g - m) / (f - m);
      StoreVector(oldest + 16 * e, own * k + next * (1.0f - k));
    } else {
      StoreVector(oldest + 16 * e, next);
    }
  }
  StoreF32(oldest + s.age, g);
}

bool TrailInViewIn(const CParticlePool& pool, const BYTE* p, const D3DXMATRIX& vp, float sx, float sy, float* depth) {
  SShape s;
  if (!ShapeOf(pool, &s)) return false;
  // Only the head of edge 0 and the tail point are tested, both with w = 1.
  D3DXVECTOR4 head = EdgeHead(p, s.kind, 0), end = psys::LoadVector(Point(s, p, Tail(p, s)));
  head.w = end.w = 1.0f;
  D3DXVECTOR4 a, b;
  D3DXVec4Transform(&a, &head, &vp);
  D3DXVec4Transform(&b, &end, &vp);
  // Beyond the far plane the trail is not drawn.
  if (!(std::fabs(a.w) <= 1.0f)) return false;
  // The width, scaled by sx and sy, widens the view bounds on x and y so that a trail just outside
  // them is kept.
  const float width = std::fabs(LoadLeF32(p + trl::kWidthOffset));
  const float ex = width * std::fabs(sx), ey = width * std::fabs(sy);
  const float da = std::fabs(a.w), db = std::fabs(b.w);
  // Outside when both ends lie beyond the same side of the view.
  if (a.x + ex < -da && b.x + ex < -db) return false;
  if (a.x - ex > da && b.x - ex > db) return false;
  if (a.y + ey < -da && b.y + ey < -db) return false;
  if (a.y - ey > da && b.y - ey > db) return false;
  if (a.z < -da && b.z < -db) return false;
  if (a.z > da && b.z > db) return false;
  *depth = da;
  return true;
}

// The rectangle a sequence gives for frame `frame` (the whole texture
// without a sequence).
void SequenceRect(const BYTE* sequence, DWORD frame, float r[4]) {
  r[0] = 0, r[1] = 0, r[2] = 1, r[3] = 1;
  if (!sequence) return;
  const BYTE* e = sequence + TextureFrameEntryOffset(sequence, WrapTextureFrame(sequence, frame));
  for (int i = 0; i < 4; ++i) r[i] = LoadLeF32(e + 4 * i);
}

using psys::Cross3;

void Put(SEffectVertex* v, const D3DXVECTOR4& p, std::uint32_t colour, float u, float vv) {
  v->x = p.x, v->y = p.y, v->z = p.z;
  v->colour = colour;
  v->u = u, v->v = vv;
}

// The colour a vertex is drawn with: the item's colour function with a
// surface normal when one is installed.
std::uint32_t Shade(const CEffectDevice& device, std::uint32_t colour) {
  if (CEffectDevice::ColorFunction f = device.GetColorFunction(1)) return f(colour, device);
  return colour;
}

// The pool is the one that queued the item: it writes its number into every
// trail item it queues.
void DrawTrailIn(const SEffectCallbackItem& item, CEffectDevice& device, std::uint32_t poolId, const D3DXMATRIX* copy) {
  const CParticlePool* pool = ParticlePoolById(poolId);
  SShape s;
  if (!pool || !ShapeOf(*pool, &s)) return;
  // The item lies in the particle record, 16 bytes in.
  const BYTE* p = reinterpret_cast<const BYTE*>(&item) - pl::kParticleItemOffset;
  const D3DXMATRIX& view = device.GetBillboardMatrix();
  device.SetTexture(item.textureIndex, item.frame);
  device.SetBlendMode(item.blendMode);
  InstallColourFunctions(device, item.colourMode);
  const DWORD head = Head(p, s), tail = Tail(p, s);
  // Caps are drawn only when the pool record's caps word is nonzero.
  const bool caps = LoadLeU16(pool->Record() + pl::kCapsOffset) != 0;
  const float width = LoadLeF32(p + trl::kWidthOffset);
  const std::uint32_t colour = LoadLeU32(p + s.trailColour);
  // The ribbon keeps its second frame in 16 bits, the other kinds in 32. That frame's rectangle
  // from the second sequence gives the texture coordinates along the strip.
  DWORD second = 0;
  if (s.kind == 6)
    second = LoadLeU16(p + trl::kRibbonSecondFrameOffset);
  else
    second = LoadLeU32(p + trl::kSecondFrameOffset);
  float rect[4];
  SequenceRect(pool->Field(pl::kSecondSequenceOffset), second, rect);
  // u advances with point age, so the full length of (count − 1) spacings spans the rectangle's
  // width. With a rectangle from 0 to 1, 11 points and spacing 0.1, a point of age 0.5 gets u =
  // 0.5.
  const float du = (rect[2] - rect[0]) / (static_cast<float>(s.count - 1) * s.spacing);
  const D3DXMATRIX identity = [] {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
  }();
  // The cap's frame is the word after the particle's frame state, looked up in the pool's main
  // sequence.
  const DWORD firstFrame = LoadLeU32(p + pool->Layout().frameState + 4);
  float capRect[4];
  SequenceRect(pool->Sequence(), firstFrame, capRect);

  // The points from the head to the tail.
  DWORD n = 1;
  // Counts the points from the head to the tail inclusive, at most `count`. With head 3, tail 1
  // and 5 slots, the walk 3, 4, 0, 1 gives n = 4. A ring of one point gives 0, and no strip is
  // drawn.
  for (DWORD i = head; i != tail && n < s.count; i = Older(s, i)) ++n;
  if (head == tail) n = 0;

  if (s.kind == 4) {
    // The view matrix's third row faces away from the eye and its first row points right.
    const D3DXVECTOR4 forward(view._31, view._32, view._33, 0), right(view._11, view._12, view._13, 0);
    const D3DXVECTOR4 at = psys::LoadVector(p + trl::kHeadOffset);
    if (caps) {
      SEffectBillboardItem cap;
      // The cap takes the queued item's draw fields, then overrides its kind and size: a billboard
      // twice the width, at the head.
      static_cast<SEffectDrawItem&>(cap) = item;
      cap.kind = kEffectBillboard;
      cap.colour = colour;
      cap.width = cap.height = 2.0f * width;
      cap.uLeft = capRect[0], cap.vTop = capRect[1], cap.uRight = capRect[2], cap.vBottom = capRect[3];
      cap.position = D3DXVECTOR4(at.x, at.y, at.z, 1.0f);
      device.DrawItem(cap, copy);
    }
    if (n == 0) return;
    // Vertices are in the trail's own space, so they are drawn under the copy matrix, or under
    // identity without one.
    device.GetRenderDevice()->SetWorldMatrix(copy ? copy : &identity, 0);
    device.SetColorNormal(forward);
    // The head's side: across the first segment that leaves the head's
    // width, else across the view.
    D3DXVECTOR4 side = right * width, c(0, 0, 0, 0);
    for (DWORD i = head;; i = Older(s, i)) {
      c = Cross3(psys::LoadVector(Point(s, p, i)) - at, forward);
      // Half the width is the threshold: the side comes from the first point far enough across the
      // view from the head, and is scaled to the width when that cross product is not close to
      // zero.
      if (psys::Dot3(c, c) > width * width / 4.0f || i == tail) break;
    }
    if (psys::Dot3(c, c) > width * width * 1e-6f) side = c * (width / std::sqrt(psys::Dot3(c, c)));
    // One vertex pair for the head and one per point: 2n + 2 vertices and 2n triangles.
    if (!device.BeginBatch(D3DPT_TRIANGLESTRIP, 2 * n + 2, 2 * n)) return;
    SEffectVertex* v = device.GetBatchVertices();
    const std::uint32_t shaded = Shade(device, colour);
    Put(v++, at + side, shaded, rect[0], rect[1]);
    Put(v++, at - side, shaded, rect[0], rect[3]);
    DWORD i = head;
    for (DWORD k = 0; k < n; ++k, i = Older(s, i)) {
      const BYTE* point = Point(s, p, i);
      const D3DXVECTOR4 pos = psys::LoadVector(point);
      // Each side is recomputed from the head towards the next older point and scaled to this
      // point's width. Its sign follows the previous side, so the strip does not twist.
      if (i != tail) {
        const D3DXVECTOR4 cc = Cross3(psys::LoadVector(Point(s, p, Older(s, i))) - at, forward);
        const float l2 = psys::Dot3(cc, cc);
        if (l2 > pos.w * pos.w / 4.0f) {
          D3DXVECTOR4 next = cc * (pos.w / std::sqrt(l2));
          if (psys::Dot3(next, side) < 0.0f) next = -next;
          side = next;
        }
      }
      const float u = rect[0] + du * LoadLeF32(point + s.age);
      const std::uint32_t pc = Shade(device, LoadLeU32(point + s.colour));
      D3DXVECTOR4 p0 = pos + side, p1 = pos - side;
      Put(v++, p0, pc, u, rect[1]);
      Put(v++, p1, pc, u, rect[3]);
    }
    device.EndBatch();
    return;
  }
  if (s.kind == 5) {
    if (n == 0) return;
    device.GetRenderDevice()->SetWorldMatrix(copy ? copy : &identity, 0);
    device.SetColorNormal(D3DXVECTOR4(view._31, view._32, view._33, 0));
    device.EnableTexturing(false);
    // One vertex for the head plus one per point, drawn without a texture; texturing is turned
    // back on afterwards.
    if (device.BeginBatch(D3DPT_LINESTRIP, n + 1, n)) {
      SEffectVertex* v = device.GetBatchVertices();
      Put(v++, psys::LoadVector(p + trl::kHeadOffset), Shade(device, colour), 0, 0);
      DWORD i = head;
      for (DWORD k = 0; k < n; ++k, i = Older(s, i)) {
        const BYTE* point = Point(s, p, i);
        Put(v++, psys::LoadVector(point), Shade(device, LoadLeU32(point + s.colour)), 0, 0);
      }
      device.EndBatch();
    }
    device.EnableTexturing(true);
    return;
  }
  // Kind 6: the ribbon between its two edges.
  const D3DXMATRIX m = psys::LoadMatrix(p + trl::kHeadOffset);
  const D3DXVECTOR4 sideAxis(m._21, m._22, m._23, 0);
  if (caps) {
    SEffectQuadItem cap;
    static_cast<SEffectDrawItem&>(cap) = item;
    cap.kind = kEffectAxialQuad;
    cap.colour = colour;
    cap.width = LoadLeF32(p + trl::kCapWidthOffset);
    cap.height = width;
    cap.uLeft = capRect[0], cap.vTop = capRect[1], cap.uRight = capRect[2], cap.vBottom = capRect[3];
    cap.local = m;
    // The cap is centred between the two edges: moved half the width along the side axis. The copy
    // matrix goes into its local matrix, so it is drawn with no copy.
    cap.local._41 += 0.5f * width * m._21, cap.local._42 += 0.5f * width * m._22, cap.local._43 += 0.5f * width * m._23;
    if (copy) D3DXMatrixMultiply(&cap.local, &cap.local, copy);
    device.DrawItem(cap, nullptr);
  }
  if (n == 0) return;
  device.GetRenderDevice()->SetWorldMatrix(copy ? copy : &identity, 0);
  if (!device.BeginBatch(D3DPT_TRIANGLESTRIP, 2 * n + 2, 2 * n)) return;
  SEffectVertex* v = device.GetBatchVertices();
  const D3DXVECTOR4 at = EdgeHead(p, 6, 0), atB = EdgeHead(p, 6, 1);
  // The face normal: side axis x the first segment's direction.
  const D3DXVECTOR4 along = psys::LoadVector(Point(s, p, head)) - at;
  D3DXVECTOR4 normal = Cross3(sideAxis, along);
  const float nl = std::sqrt(psys::Dot3(normal, normal));
  // Side axis × first segment. A zero-length normal falls back to the view's forward row.
  normal = nl > 0.0f ? normal / nl : D3DXVECTOR4(view._31, view._32, view._33, 0);
  device.SetColorNormal(normal);
  const std::uint32_t shaded = Shade(device, colour);
  // Edge A takes the rectangle's bottom and edge B its top.
  Put(v++, at, shaded, rect[0], rect[3]);
  Put(v++, atB, shaded, rect[0], rect[1]);
  DWORD i = head;
  for (DWORD k = 0; k < n; ++k, i = Older(s, i)) {
    const BYTE* point = Point(s, p, i);
    const float u = rect[0] + du * LoadLeF32(point + s.age);
    const std::uint32_t pc = Shade(device, LoadLeU32(point + s.colour));
    Put(v++, psys::LoadVector(point), pc, u, rect[3]);
    Put(v++, psys::LoadVector(point + 16), pc, u, rect[1]);
  }
  device.EndBatch();
}

}  // namespace psys::trails

// These forward to the implementations in psys::trails.
void StartTrail(BYTE* particle, int member) {
  psys::trails::StartTrailIn(particle, member);
}
void AdvanceTrail(const CParticlePool& pool, BYTE* particle, float dt) {
  psys::trails::AdvanceTrailIn(pool, particle, dt);
}
bool TrailInView(const CParticlePool& pool, const BYTE* particle, const D3DXMATRIX& vp, float sx, float sy,
                 float* depth) {
  return psys::trails::TrailInViewIn(pool, particle, vp, sx, sy, depth);
}
void DrawTrail(const SEffectCallbackItem& item, CEffectDevice& device, std::uint32_t poolId, const D3DXMATRIX* copy) {
  psys::trails::DrawTrailIn(item, device, poolId, copy);
}
void RegisterTrailDrawers() {
  // Kinds 4, 5 and 6 share one callback, which tells them apart by the pool's kind.
  for (std::uint32_t kind = 4; kind <= 6; ++kind) SetEffectDrawCallback(kind, DrawTrail);
}
