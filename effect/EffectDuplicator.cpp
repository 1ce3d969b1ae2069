/*
 * Wraps the draw items of copied effects for one frame. QueueCopies culls each copy list's copies
 * against the view and keeps the visible ones in the pool's scratch, sorted by clip-space w. Then,
 * for each kept copy, it sets the current copy matrix and has the owner queue its elements through
 * this object. QueueDraw writes one record per item into the rest of the scratch and forwards it
 * to the target. Resolve turns a record back into its item and matrix, and only answers for
 * records queued since the last Reset.
 */
#include "effect/EffectDuplicator.h"

#include <cmath>
#include <cstring>

#include "effect/EffectCopyPool.h"

void CEffectDuplicator::Attach(IEffectEngine* target, CEffectCopyPool* pool) {
  m_target = target;
  m_pool = pool;
  Reset();
}

void CEffectDuplicator::Reset() {
  m_sortedCount = 0;
  m_records = m_end = nullptr;
  m_currentMatrix = 0;
  m_queuing = false;
  m_wrapped.clear();
}

void CEffectDuplicator::QueueCopies(const SEffectDrawContext& context) {
  // Resets first, so a frame that stops early leaves no records from the previous one, and Resolve
  // fails on old records.
  Reset();
  if (!m_pool || !m_target) return;
  std::size_t bytes = 0;
  std::uint8_t* scratch = m_pool->GetScratch(&bytes);
  if (!scratch) return;
  const D3DXMATRIX& p = context.drawProjection;
  D3DXMATRIX toDraw;
  // toDraw takes a copy-placed point straight to clip space: view first, then drawProjection.
  D3DXMatrixMultiply(&toDraw, &context.view, &p);

  // The visible copies, near to far (after any equal depth).
  auto* sorted = reinterpret_cast<SSorted*>(scratch);
  const std::size_t room = bytes / sizeof(SSorted);
  std::size_t n = 0;
  bool full = false;
  for (std::size_t list = 0; list < m_pool->GetListCount() && !full; ++list) {
    CEffectContainer* owner = nullptr;
    float radius = 0;
    unsigned count = 0;
    m_pool->GetList(list, &owner, &radius, &count);
    if (!owner || !(owner->GetDrawFlags() & CEffectContainer::kDrawCopies)) continue;
    D3DXMATRIX world;
    owner->GetMatrix(&world, 0);
    const D3DXVECTOR4 origin(world._41, world._42, world._43, 1.0f);
    // The sphere radius is scaled by the projection's diagonal, so it widens the clip test on each
    // axis; z uses _33 + _34.
    const float rx = std::fabs(radius * p._11), ry = std::fabs(radius * p._22),
                rz = std::fabs(radius * (p._33 + p._34));
    for (unsigned c = 0; c < count; ++c) {
      std::uint32_t offset = 0;
      const D3DXMATRIX* m = m_pool->GetListCopy(list, c, &offset);
      if (!m) break;
      D3DXVECTOR4 placed, q;
      D3DXVec4Transform(&placed, &origin, m);
      D3DXVec4Transform(&q, &placed, &toDraw);
      const float w = std::fabs(q.w);
      // A copy is kept when its sphere overlaps the box from -w to w on all three axes, with w
      // made non-negative.
      const bool visible =
          q.z + rz > -w && q.z - rz < w && q.x + rx > -w && q.x - rx < w && q.y + ry > -w && q.y - ry < w;
      if (!visible) continue;
      // Once the scratch holds no more entries, the scan of every list stops; further copies are
      // not drawn.
      if (n == room) {
        full = true;
        break;
      }
      // Insertion by w: an entry moves back only past strictly larger depths. Example: inserting 3
      // into 2, 5, 5 shifts both 5s and lands at index 1.
      std::size_t at = n;
      while (at > 0 && sorted[at - 1].depth > w) {
        sorted[at] = sorted[at - 1];
        --at;
      }
      sorted[at] = {w, static_cast<std::uint32_t>(list), c, offset};
      ++n;
    }
  }
  m_sortedCount = static_cast<int>(n);

  // One queue of the owner's elements per copy, into records after the
  // sorted entries.
  m_records = scratch + n * sizeof(SSorted);
  m_end = scratch + bytes;
  m_wrapped.reserve(bytes / sizeof(SEffectCopyItem));
  m_queuing = true;
  for (std::size_t i = 0; i < n; ++i) {
    // Once a record no longer fits, the remaining copies, which are the farther ones, are skipped.
    if (m_end - m_records < static_cast<std::ptrdiff_t>(sizeof(SEffectCopyItem))) break;
    CEffectContainer* owner = nullptr;
    m_pool->GetList(sorted[i].list, &owner, nullptr, nullptr);
    const D3DXMATRIX* m = m_pool->MatrixAt(sorted[i].matrix);
    if (!owner || !m) continue;
    SEffectDrawContext copy = context;
    // The copy matrix goes before view and viewProjection, so the owner draws in the copy's place
    // with no change of its own.
    D3DXMatrixMultiply(&copy.view, m, &context.view);
    D3DXMatrixMultiply(&copy.viewProjection, m, &context.viewProjection);
    // m_currentMatrix tags every record the owner queues during this call.
    m_currentMatrix = sorted[i].matrix;
    owner->QueueCopyElements(this, &copy);
  }
  m_queuing = false;
}

void CEffectDuplicator::QueueDraw(const SEffectDrawItem* item, float depth, BYTE flags) {
  // Items are wrapped only while QueueCopies runs. A record handed back in is refused, so records
  // never nest.
  if (!m_queuing || !item || item->kind == kEffectCopyWrapper) return;
  if (m_end - m_records < static_cast<std::ptrdiff_t>(sizeof(SEffectCopyItem))) return;
  SEffectCopyItem record;
  record.kind = kEffectCopyWrapper;
  // The wrapped item's sort keys, so that copies group with their kind.
  record.blendMode = item->blendMode;
  record.colourMode = item->colourMode;
  record.textureIndex = item->textureIndex;
  record.frame = item->frame;
  record.flags = flags;
  // record.item indexes m_wrapped, and Resolve checks it against m_wrapped's size.
  record.item = static_cast<std::uint32_t>(m_wrapped.size());
  record.matrix = m_currentMatrix;
  std::memcpy(m_records, &record, sizeof record);
  m_wrapped.push_back(item);
  auto* queued = reinterpret_cast<const SEffectCopyItem*>(m_records);
  m_records += sizeof(SEffectCopyItem);
  m_target->QueueDraw(queued, depth, flags);
}

bool CEffectDuplicator::Resolve(const SEffectCopyItem& record, const SEffectDrawItem** item,
                                const D3DXMATRIX** matrix) const {
  // Fails for other kinds, for an index past this frame's records, or for a matrix index the pool
  // no longer resolves.
  if (record.kind != kEffectCopyWrapper || record.item >= m_wrapped.size() || !m_pool) return false;
  const D3DXMATRIX* m = m_pool->MatrixAt(record.matrix);
  if (!m) return false;
  *item = m_wrapped[record.item];
  *matrix = m;
  return true;
}
