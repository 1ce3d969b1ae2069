// The appearance records of a character outline: colour records filled from a
// 13-byte appearance code, and equipment slots filled from an item value and a
// 16-bit colour code.
#pragma once

#include "platform/win32/Win32Types.h"

// One colour record: a 16-bit value and four bytes (three colour indexes and
// a byte set to 255).
struct SCharaColour {
  WORD value;
  BYTE colour[3];
  BYTE alpha;
};

// One equipment slot: an item value and four 4-bit colour indexes.
struct SCharaEquip {
  WORD item;
  BYTE colour[4];
};

inline constexpr int kCharaColourRecords = 3;
// The largest code byte 7 that keeps byte 7 x 1000 + byte 8 within 16 bits.
inline constexpr BYTE kMaxAppearanceHigh = 65;

// Fills three colour records from the code: (byte 0; bytes 1, 2, 3; 255),
// (byte 7 x 1000 + byte 8; colours left as they were; 255), (byte 9; bytes
// 10, 11, 12; 255). Bytes 4 to 6 are not used. FALSE, with nothing written,
// when byte 7 x 1000 + byte 8 does not fit 16 bits.
BOOL CharaOutlineFromBytes(SCharaColour colours[kCharaColourRecords], const BYTE code[13]);
// Slot i = {item, colours & 0xF, (colours >> 4) & 0xF, (colours >> 8) & 0xF,
// (colours >> 12) & 0xF}; `slots` is the number of slots in the block (FALSE
// for an index outside it).
BOOL SetCharaOutlineEquip(SCharaEquip* equipment, int slots, int i, WORD item, WORD colours);
