// The character content of the demo world: the kinds' skeletons, the part
// models of the nine slots (faces with their near and far forms, hair,
// bodies, head gear, lower gear, the three hand shapes, held items), the
// simplified figure, the part textures, the motions and the facial
// expression sets, all in world units on the 20-frame character skeleton
// (feet 4 and 7, lean 8, head 9 with its x axis forward, hands 14 and 19).
//
// Resource ids (the first pack): model data 0x10000 + model number, part
// textures 0x650000 + texture number, motions 0xC90000 + motion number,
// expression sets 0xCA0000 + set number. The model index (data file 17)
// and the part table (data file 16) name them by number
// (CharacterTableWriter.h); the built-in tables name the motions and the
// expression sets (BuiltinTablesGenerator.h).
#pragma once

#include <array>
#include <vector>

#include "tools/datagen/ModelWriter.h"
#include "tools/datagen/RenderContent.h"

namespace datagen {

inline constexpr DWORD kCharaModelResourceBase = 0x00010000;
inline constexpr DWORD kCharaTextureResourceBase = 0x00650000;
inline constexpr DWORD kCharaMotionResourceBase = 0x00C90000;
inline constexpr DWORD kCharaExpressionResourceBase = 0x00CA0000;

// The skeleton is drawn this many times larger than CharacterSkeleton()'s
// units: a figure about 170 world units tall.
inline constexpr float kCharacterScale = 10.0f;

// Dense kinds with a skeleton of their own: people (0..9) and crews
// (10..20); the animals (21..30) wear the default skeleton of their parity.
inline constexpr int kCharaSkeletonKinds = 21;
inline constexpr int kCharaDenseKinds = 31;

// Model numbers.
inline constexpr WORD kCharaSkeletonModel = 0;  // + dense kind
inline constexpr WORD kCharaSimplifiedModel = 30;
inline constexpr WORD kCharaFaceModel = 100;      // far faces 100..103, near faces 104..107
inline constexpr WORD kCharaHairModel = 110;      // long 110..113, short (under head gear) 114..117
inline constexpr WORD kCharaBodyModel = 120;      // 120..124
inline constexpr WORD kCharaHeadGearModel = 130;  // 130..133
inline constexpr WORD kCharaLowerModel = 140;     // 140..144
inline constexpr WORD kCharaHandModel = 150;      // bare 150..152, gloved 153..155 (open, gesture, grip)
inline constexpr WORD kCharaItemModel = 160;      // 160..163

// Variant counts of each slot's list in the model index; variant v of slot s
// is model kSlotModel[s] + v.
inline constexpr int kCharaFaceVariants = 8;
inline constexpr int kCharaHairVariants = 8;
inline constexpr int kCharaBodyVariants = 5;
inline constexpr int kCharaHeadGearVariants = 4;
inline constexpr int kCharaLowerVariants = 5;
inline constexpr int kCharaHandVariants = 6;
inline constexpr int kCharaItemVariants = 4;
inline constexpr int kCharaSlotLists = 7;
// Model number and texture number of (slot, variant); false outside the lists.
bool CharaVariant(int slot, int variant, WORD* model, WORD* texture);

// The faces' frames beyond the skeleton's: eyes and mouth on the head,
// which the expression sets move.
inline constexpr int kCharaEyeFrame = 20, kCharaMouthFrame = 21;
// An expression set's frames (one a second): 0 rest, 3 eyes shut, 6 eyes
// half shut, 9 smile, 12 mouth open.
inline constexpr int kCharaExpressionFrames = 15;

// The motion slots the people and crews have motions for, and what each is;
// motion number = slot.
struct CharaMotionDef {
  int slot;
  bool loops;
  int next;        // the motion that follows when it ends (0xFFFF none)
  int expression;  // the facial expression it shows (idle pair index)
  int faceReset;   // frames before its end at which the face returns to rest
  bool hand;       // the hands move too: hand motion kCharaHandMotionBase + slot
  const char* meaning;
};
// Hand motions (variant 1 of a slot) are numbered from here.
inline constexpr int kCharaHandMotionBase = 300;
const std::vector<CharaMotionDef>& CharaMotionDefs();
// Whether the people have a motion for `slot`.
bool HasCharaMotion(int slot);

// The seagull (kind 206, dense kind 27) has a skeleton of its own, seven
// frames with +z forward and +x its left: body, head, left wing and its
// tip, right wing and its tip, tail. Its one body part (part 20600) is a
// variant of the body slot's list past the people's bodies, and it has two
// motions: 0 gliding with the wings held out, 1 beating them.
inline constexpr int kCharaGullKind = 206;
inline constexpr int kCharaGullDense = 27;
inline constexpr DWORD kCharaGullPart = 20600;
inline constexpr WORD kCharaGullSkeletonModel = 40;
inline constexpr WORD kCharaGullBodyModel = 41;
inline constexpr WORD kCharaGullTexture = 27;
inline constexpr WORD kCharaGullBodyVariant = kCharaBodyVariants;
inline constexpr int kCharaGullFrames = 7;
inline constexpr int kCharaGullLeftWing = 2, kCharaGullLeftTip = 3, kCharaGullRightWing = 4, kCharaGullRightTip = 5;

// A motion event of an entry: kind 1 a sound at a skeleton frame's rest
// position, 2 a sound at the held item's far end, 3 a shot effect; the time
// in milliseconds of the motion chain. Kind 0 is no event.
struct CharaEventDef {
  int kind = 0;
  int time = 0;
  int id = 0xFFFF;
  int frame = 0;
};

// The kinds' entries (the behaviours the world gives its characters) and the
// actions' entries (the emotions the tours ask for): motion, four motion
// link values (mode, first hand, second hand, third; mode 3 puts the part
// ids of held items into the hands), flags, class and up to three motion
// events.
struct CharaEntryDef {
  int id;
  int motion;
  int links[4];
  int flags;
  int kindClass;
  std::array<CharaEventDef, 3> events{};
};
const std::vector<CharaEntryDef>& CharaKindDefs();
const std::vector<CharaEntryDef>& CharaActionDefs();

// The seat kinds (a character given one sits at a seat near it). They take
// class 2: the pose anchored to the seat, which the figure blends onto
// while it sits and leaves through the standing-up motion.
inline constexpr int kCharaSeatKinds[] = {11, 17, 38, 43, 44, 45, 51};
inline constexpr int kCharaSeatClass = 2;
bool IsCharaSeatKind(int kind);

// The town's trades: a street vendor raising a lantern in the right hand
// (frame 19) who calls out his wares now and then, with a puff of the
// lantern's light, and a sailor resting a sabre in the left hand (frame 14).
inline constexpr int kCharaVendorKind = 25;
inline constexpr int kCharaSailorKind = 28;
inline constexpr int kCharaVendorMotion = 6;
inline constexpr WORD kCharaLanternPart = 3;
inline constexpr WORD kCharaSabrePart = 1;
inline constexpr int kCharaVendorCallTime = 500;  // milliseconds into the vendor's motion
inline constexpr WORD kCharaVendorCallSound = 0x0002;
inline constexpr WORD kCharaVendorLightEffect = 241;
// The motion of an action the world does not name: a glance around.
inline constexpr int kCharaDefaultActionMotion = 32;

// The three floats of a kind record: full height, camera target height,
// horizontal size.
struct CharaKindValues {
  float height, target, size;
};
CharaKindValues CharaKindValuesOf(int dense);

// Every character resource of the data set: skeletons, parts, the
// simplified figure, textures, motions (people and crews; the animals'
// idle and walk) and the expression sets.
std::vector<RenderResource> CharacterResources();
// The hair and body part models of CharacterResources (models
// kCharaHairModel + variant and kCharaBodyModel + variant), for tests that
// vary them.
XvmdModel CharaHairPartModel(int variant);
XvmdModel CharaBodyPartModel(int variant);

}  // namespace datagen
