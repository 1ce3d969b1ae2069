// CEffectDuplicator: draws copy effects. Each frame it takes every copy
// list of the copy pool whose owner container is drawn through its copies,
// keeps the copies whose bounding sphere meets the view, sorts them near to
// far, and lets the owner queue its elements once per copy with the
// duplicator as the engine: each item handed over is wrapped in a 20-byte
// copy record (kind 7) naming the item and the copy matrix, and passed on to
// the effect system's draw list. Sorted copies and records live in the copy
// pool's free space; nothing is allocated per frame once the table of
// wrapped items has grown to the pool's size.
#pragma once

#include <cstdint>
#include <vector>

#include "effect/Effect.h"
#include "effect/EffectCamera.h"
#include "effect/EffectDrawItems.h"

class CEffectCopyPool;

class CEffectDuplicator : public IEffectEngine {
 public:
  CEffectDuplicator() = default;
  // `target` takes the wrapped items; `pool` holds lists and scratch.
  void Attach(IEffectEngine* target, CEffectCopyPool* pool);

  // Queues the visible copies of every list seen through `context`.
  void QueueCopies(const SEffectDrawContext& context);
  // Wraps the item for the current copy when a record still fits.
  void QueueDraw(const SEffectDrawItem* item, float depth, BYTE flags) override;

  // The wrapped item and copy matrix of a record queued this frame; false
  // for a record that names neither.
  bool Resolve(const SEffectCopyItem& record, const SEffectDrawItem** item, const D3DXMATRIX** matrix) const;

  int GetSortedCount() const { return m_sortedCount; }
  int GetRecordCount() const { return static_cast<int>(m_wrapped.size()); }
  // Forgets the frame's records.
  void Reset();

 private:
  struct SSorted {
    float depth;
    std::uint32_t list;
    std::uint32_t copy;
    std::uint32_t matrix;
  };
  static_assert(sizeof(SSorted) == 16);

  IEffectEngine* m_target = nullptr;
  CEffectCopyPool* m_pool = nullptr;
  int m_sortedCount = 0;
  std::uint8_t* m_records = nullptr;  // next record
  std::uint8_t* m_end = nullptr;      // end of the scratch
  std::uint32_t m_currentMatrix = 0;
  bool m_queuing = false;
  std::vector<const SEffectDrawItem*> m_wrapped;
};
