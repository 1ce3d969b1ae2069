// The built-in tables of the program: effects by effect id, motions by
// character kind and slot, motion links, character kind and action records.
// Their values are game data, generated from the demo world's id scheme by
// qsb-tablegen (tools/datagen/BuiltinTablesGenerator.cpp) into
// BuiltinTableData.cpp. Every lookup checks its index and answers the table's
// "none" value outside it.
#pragma once

#include <cstddef>

#include "platform/win32/Win32Types.h"

#pragma pack(push, 1)
// 22 bytes.
struct SEffectTableEntry {
  DWORD resourceIds;  // low 16 bits effect data id (0xFFFF none), high 16 bits texture set
  BYTE image;         // image number (storm particles)
  BYTE attachment;    // 0..3; a ship reads it as the placement: 1 deck point, 2 origin, else box centre
  WORD unused;
  WORD placement;  // 1: placed in world space
  struct {
    WORD soundId;  // 0xFFFF: none
    WORD delay;    // milliseconds
  } sounds[3];
};

// 12 bytes.
struct SMotionEvent {
  int kind;
  int time;  // milliseconds
  WORD id;
  WORD frame;
};

// 48 bytes: the character kind and action records.
struct SCharaActionInfo {
  SHORT motion;
  SHORT links[4];
  BYTE flags;  // bit 0 no body turning, bit 1 has a fidget motion; in actions the low byte of the no-head-turn value
  BYTE kindClass;  // kind table: class; action table: the high byte of the no-head-turn value
  SMotionEvent events[3];
};
#pragma pack(pop)
static_assert(sizeof(SEffectTableEntry) == 22);
static_assert(sizeof(SCharaActionInfo) == 48);

struct SIdleMotionPair {
  int frameA;
  int frameB;
  float blendTime;     // seconds
  float meanInterval;  // seconds
};

struct SMotionLink {
  DWORD word0;  // low 16 bits next (fallback) motion (0xFFFF none), high 16 bits expression index
  DWORD word1;  // low 16 bits face-reset frames (signed), bits 16..23 the loop flag
};

inline constexpr int kEffectTableSize = 272;  // effect ids 0..271; 272 means no effect
inline constexpr int kEffectSmallIndexCount = 27;
inline constexpr int kSubMotionKinds = 21;
inline constexpr int kSubMotionsPerKind = 8;
inline constexpr int kIdleMotionPairCount = 6;
inline constexpr int kMotionKinds = 31;
inline constexpr int kMotionSlots = 119;
inline constexpr int kMotionVariants = 6;
inline constexpr int kCharaKinds = 61;
inline constexpr int kCharaActions = 46;
inline constexpr WORD kNoMotion = 0xFFFF;

// The dense kind of a character kind id: ids below 100 map to themselves,
// 100..199 to 10 + (id - 100), 200 and up to 21 + (id - 200); -1 for a
// negative id.
int DenseCharaKind(int kind);

// Copies entry `index`; FALSE, with the "none" entry (effect data 0xFFFF, no
// sounds), for an index outside 0..271.
BOOL GetEffectTableEntry(int index, SEffectTableEntry* entry);
// 0 gives 0xFFFF, 1..6 give 32, 7..25 give 33, 26 gives 0; 272 (no effect)
// for any other index.
int GetEffectIdByIndex(int index);
// Facial expression set i (0..7) of a kind; -1 for i = -1; 0xFFFF outside the table.
int GetCharaSubMotionId(int kind, int i);
// Entry 0 (no expression) outside 0..5.
const SIdleMotionPair& GetIdleMotionPair(int index);
// The motion number of (kind, slot, variant); -1 for slot -1; 0xFFFF (bit 15:
// none) outside the table.
int GetCharaMotionId(int kind, int slot, int variant);
// {0xFFFF, 0} (no next motion, no loop) outside 0..118.
SMotionLink GetMotionLink(int motion);
// A record with motion -1 and no events outside the table.
const SCharaActionInfo& GetCharaKindInfo(int kind);
const SCharaActionInfo& GetCharaActionInfo(int action);

// The tables themselves (BuiltinTableData.cpp).
namespace builtin {
extern const SEffectTableEntry kEffectTable[kEffectTableSize];
extern const WORD kCharaSubMotions[kSubMotionKinds][kSubMotionsPerKind];
extern const SIdleMotionPair kIdleMotionPairs[kIdleMotionPairCount];
extern const WORD kCharaMotions[kMotionKinds][kMotionSlots][kMotionVariants];
extern const SMotionLink kMotionLinks[kMotionSlots];
extern const SCharaActionInfo kCharaKindInfo[kCharaKinds];
extern const SCharaActionInfo kCharaActionInfo[kCharaActions];
}  // namespace builtin
