/*
 * Range-checked accessors over the generated builtin tables. Character kind ids are first folded
 * to dense indexes. Any index outside a table yields that table's none value instead of reading
 * past it. kNoAction is the shared none record for both the kind lookup and the action lookup.
 */
#include "core/BuiltinTables.h"

namespace {

const SCharaActionInfo kNoAction = {
    -1, {-1, -1, -1, -1}, 0, 0, {{0, 0, 0xFFFF, 0}, {0, 0, 0xFFFF, 0}, {0, 0, 0xFFFF, 0}}};

}  // namespace

int DenseCharaKind(int kind) {
  if (kind < 0) return -1;
  if (kind < 100) return kind;
  if (kind < 200) return 10 + (kind - 100);
  // For example, kind 105 gives 10 + 5 = 15, and kind 203 gives 21 + 3 = 24.
  return 21 + (kind - 200);
}

BOOL GetEffectTableEntry(int index, SEffectTableEntry* entry) {
  if (entry == nullptr) return FALSE;
  if (index < 0 || index >= kEffectTableSize) {
    *entry = SEffectTableEntry{0xFFFFFFFFu, 0, 0, 0, 0, {{0xFFFF, 0}, {0xFFFF, 0}, {0xFFFF, 0}}};
    return FALSE;
  }
  *entry = builtin::kEffectTable[index];
  return TRUE;
}

int GetEffectIdByIndex(int index) {
  if (index == 0) return 0xFFFF;
  if (index >= 1 && index <= 6) return 32;
  if (index >= 7 && index <= 25) return 33;
  if (index == 26) return 0;
  // Every other index, negatives and values past 26 included, answers kEffectTableSize, the
  // no-effect id.
  return kEffectTableSize;
}

int GetCharaSubMotionId(int kind, int i) {
  // -1 passes through unchanged before the kind is checked, so it never becomes kNoMotion.
  if (i == -1) return -1;
  const int dense = DenseCharaKind(kind);
  if (dense < 0 || dense >= kSubMotionKinds || i < 0 || i >= kSubMotionsPerKind) return kNoMotion;
  return builtin::kCharaSubMotions[dense][i];
}

const SIdleMotionPair& GetIdleMotionPair(int index) {
  // An out-of-range index falls back to entry 0 rather than failing, so a valid reference is
  // always returned.
  return builtin::kIdleMotionPairs[index >= 0 && index < kIdleMotionPairCount ? index : 0];
}

int GetCharaMotionId(int kind, int slot, int variant) {
  if (slot == -1) return -1;
  const int dense = DenseCharaKind(kind);
  if (dense < 0 || dense >= kMotionKinds || slot < 0 || slot >= kMotionSlots || variant < 0 ||
      variant >= kMotionVariants)
    return kNoMotion;
  return builtin::kCharaMotions[dense][slot][variant];
}

SMotionLink GetMotionLink(int motion) {
  if (motion < 0 || motion >= kMotionSlots) return SMotionLink{0xFFFF, 0};
  return builtin::kMotionLinks[motion];
}

const SCharaActionInfo& GetCharaKindInfo(int kind) {
  return kind >= 0 && kind < kCharaKinds ? builtin::kCharaKindInfo[kind] : kNoAction;
}

const SCharaActionInfo& GetCharaActionInfo(int action) {
  return action >= 0 && action < kCharaActions ? builtin::kCharaActionInfo[action] : kNoAction;
}
