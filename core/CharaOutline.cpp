/*
 * Fills character colour records from a 13-byte appearance code and equipment slots from a packed
 * colour word. Both functions check their input before writing.
 */
#include "core/CharaOutline.h"

BOOL CharaOutlineFromBytes(SCharaColour colours[kCharaColourRecords], const BYTE code[13]) {
  // Byte 7 weighs 1000: 65 and 255 give 65255, which fits, while 66 and 0 give 66000 and fail.
  const unsigned combined = code[7] * 1000u + code[8];
  if (combined > 0xFFFFu) return FALSE;
  colours[0].value = code[0];
  colours[0].colour[0] = code[1];
  colours[0].colour[1] = code[2];
  colours[0].colour[2] = code[3];
  colours[0].alpha = 255;
  colours[1].value = static_cast<WORD>(combined);
  colours[1].alpha = 255;
  colours[2].value = code[9];
  colours[2].colour[0] = code[10];
  colours[2].colour[1] = code[11];
  colours[2].colour[2] = code[12];
  colours[2].alpha = 255;
  return TRUE;
}

BOOL SetCharaOutlineEquip(SCharaEquip* equipment, int slots, int i, WORD item, WORD colours) {
  if (equipment == nullptr || i < 0 || i >= slots) return FALSE;
  SCharaEquip& slot = equipment[i];
  slot.item = item;
  // Nibble k goes to colour k, so 0x4321 gives the colours 1, 2, 3, 4.
  for (int k = 0; k < 4; ++k) slot.colour[k] = static_cast<BYTE>((colours >> (4 * k)) & 0xF);
  return TRUE;
}
