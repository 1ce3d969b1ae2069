// The generator of the program's built-in tables (core/BuiltinTableData.cpp).
// The values follow the demo world's id scheme, in which the data set names
// its effects, motions and expression sets (CharacterContent.h writes a
// motion for every number the motion table gives):
//  - effect ids 0..271: the effect catalogue (EffectCatalogue.h);
//  - people and crews (dense kinds 0..20) share the motions of
//    CharaMotionDefs() on their skeleton (slot s -> motion s, variant 0);
//    the other slots and variants have none; animals (dense kinds 21..30)
//    have an idle and a walk motion of their own, 200 + 2 (kind - 21) + slot
//    for slots 0 and 1;
//  - facial expression set i of dense kind d: number 8 d + i;
//  - motion links, kind entries and action entries from CharaMotionDefs(),
//    CharaKindDefs() and CharaActionDefs(); a slot without a motion falls
//    back to motion 0, a kind the world does not name stands, an action it
//    does not name glances around.
#pragma once

#include <string>

namespace datagen {

// The whole source file, as committed.
std::string GenerateBuiltinTablesSource();

}  // namespace datagen
