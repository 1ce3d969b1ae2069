// The generator of the program's built-in tables (core/BuiltinTableData.cpp).
// The values follow the demo world's id scheme, in which the data set names
// its effects, motions and expression sets (today it holds motions 0 and 1,
// walk and idle, as resources 0x00030000 and 0x00030001; the rest of the ids
// below are reserved for content still to come):
//  - effect ids 0..271: the effect catalogue (EffectCatalogue.h);
//  - people and crews (dense kinds 0..20) share the motion numbers 0..23
//    (slot s -> motion s, every variant); the other slots have none;
//    animals (dense kinds 21..30) have an idle and a walk motion of their own,
//    200 + 2 (kind - 21) + slot for slots 0 and 1;
//  - facial expression set i of dense kind d: number 8 d + i;
//  - motions 0 and 1 loop; the others fall back to motion 0 when they end.
#pragma once

#include <string>

namespace datagen {

// The whole source file, as committed.
std::string GenerateBuiltinTablesSource();

}  // namespace datagen
