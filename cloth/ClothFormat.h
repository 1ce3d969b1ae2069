// Layout of the cloth simulation blocks ("NUNO" cloth, "COLL" collision
// shapes), shared by the readers and the data set's writers. All values are
// little-endian; an "area offset" is a count of 16-byte units from the block
// start. Node index -1 (0xFFFFFFFF) means "none" everywhere.
#pragma once

#include <cstddef>

#include "platform/win32/Win32Types.h"

namespace clothfmt {

inline constexpr char kClothMagic[4] = {'N', 'U', 'N', 'O'};
inline constexpr char kCollisionMagic[4] = {'C', 'O', 'L', 'L'};
inline constexpr char kVersion[4] = {'0', '2', '2', '0'};
// What preparation writes over the magic of a cloth block.
inline constexpr BYTE kClothMarker[4] = {0x00, 0x00, 'C', 'S'};

// "NUNO" header.
inline constexpr std::size_t kHeaderSize = 0x60;
inline constexpr std::size_t kVersionAt = 0x04;
inline constexpr std::size_t kAnchorNodeAt = 0x0C;
inline constexpr std::size_t kSkinCountAt = 0x10;
inline constexpr std::size_t kNodeCountAt = 0x14;      // N: fixed and free
inline constexpr std::size_t kFixedCountAt = 0x18;     // F
inline constexpr std::size_t kAlongCountAt = 0x1C;     // along-chains
inline constexpr std::size_t kAcrossCountAt = 0x20;    // across-chains
inline constexpr std::size_t kExtraCountAt = 0x24;     // E
inline constexpr std::size_t kAttachedCountAt = 0x28;  // A (first A of E)
inline constexpr std::size_t kInterpFormAt = 0x2C;     // 0: form B, else form A
inline constexpr std::size_t kOneAt = 0x2E;            // signed 16-bit, must be 1
inline constexpr std::size_t kShapeCountAt = 0x30;
inline constexpr std::size_t kSkinAreaAt = 0x3C;
inline constexpr std::size_t kRestAreaAt = 0x40;
inline constexpr std::size_t kFreeRestAreaAt = 0x44;
inline constexpr std::size_t kLinksAreaAt = 0x48;
inline constexpr std::size_t kChainStartsAreaAt = 0x4C;
inline constexpr std::size_t kInterpAreaAt = 0x50;
inline constexpr std::size_t kDrawHeaderAreaAt = 0x54;
inline constexpr std::size_t kShapesAreaAt = 0x58;
inline constexpr std::size_t kParamsAreaAt = 0x5C;  // 0 = absent

// Records.
inline constexpr std::size_t kRestRecordSize = 32;  // position xyzw, normal xyzw
inline constexpr std::size_t kFreeRestSize = 16;    // position xyzw
inline constexpr std::size_t kLinksSize = 24;       // four i32 links, two f32 rest lengths
inline constexpr std::size_t kSkinRecordHead = 72;  // offset matrix, bone node, count, reserved
inline constexpr std::size_t kSkinPairSize = 8;     // node i32, weight f32
inline constexpr std::size_t kInterpSizeA = 144;
inline constexpr std::size_t kInterpSizeB = 272;
inline constexpr std::size_t kShapeSize = 96;
inline constexpr std::size_t kParamsSkip = 16;  // the parameter area starts with 16 unread bytes
inline constexpr std::size_t kParamsSize = 48;
// The draw header's area holds at least this much (its contents belong to
// the drawing code).
inline constexpr std::size_t kDrawHeaderMinSize = 16;

// Skin record size: head and pairs, rounded up to 16 bytes.
inline constexpr std::size_t SkinRecordSize(std::size_t pairs) {
  return (kSkinRecordHead + kSkinPairSize * pairs + 15) / 16 * 16;
}

// SClothNodeLinks fields.
inline constexpr std::size_t kPrevAcrossAt = 0;
inline constexpr std::size_t kNextAcrossAt = 4;
inline constexpr std::size_t kPrevAlongAt = 8;
inline constexpr std::size_t kNextAlongAt = 12;
inline constexpr std::size_t kRestAcrossAt = 16;
inline constexpr std::size_t kRestAlongAt = 20;

// SClothShape fields.
inline constexpr std::size_t kShapeNodeAt = 0;
inline constexpr std::size_t kShapeKindAt = 4;
inline constexpr std::size_t kShapeKeyAt = 8;
inline constexpr std::size_t kShapeScaleAt = 16;
inline constexpr std::size_t kShapeMatrixAt = 32;
inline constexpr DWORD kShapeSphere = 0;
inline constexpr DWORD kShapeCylinder = 1;
inline constexpr DWORD kShapePlane = 3;
inline constexpr DWORD kKeyOwnAnchor = 0xFFFFFFFF;

// SClothParams fields (after the 16 unread bytes).
inline constexpr std::size_t kGravityScaleAt = 0x00;
inline constexpr std::size_t kNormalDragAt = 0x04;
inline constexpr std::size_t kTangentDragAt = 0x08;
inline constexpr std::size_t kAcrossStiffnessAt = 0x0C;
inline constexpr std::size_t kAlongStiffnessAt = 0x10;
inline constexpr std::size_t kShearStiffnessAt = 0x14;
inline constexpr std::size_t kMaxStretchAt = 0x18;
inline constexpr std::size_t kContactFrictionAt = 0x1C;
inline constexpr std::size_t kStepRateAt = 0x20;
inline constexpr std::size_t kSubStepsAt = 0x24;
inline constexpr std::size_t kCollisionEnabledAt = 0x26;
inline constexpr std::size_t kRootAnglesAt = 0x27;
inline constexpr std::size_t kPreRollTimeAt = 0x28;
inline constexpr std::size_t kPreRollStepAt = 0x2C;

// "COLL" header.
inline constexpr std::size_t kCollHeaderSize = 16;
inline constexpr std::size_t kCollCountAt = 4;
inline constexpr std::size_t kCollShapesAt = 12;

}  // namespace clothfmt
