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
// Preparation rewrites the first three matrix rows of a shape in place.
inline constexpr std::size_t kPreparedShapeRowBytes = 48;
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

namespace clothfmt {

// ---- "HIMO" ponytail blocks ----------------------------------------------

inline constexpr char kPonytailMagic[4] = {'H', 'I', 'M', 'O'};
inline constexpr std::size_t kHimoHeaderSize = 0x80;  // header, extension and parameter records
inline constexpr std::size_t kHimoAnchorNodeAt = 0x0C;
inline constexpr std::size_t kHimoChainCountAt = 0x10;
inline constexpr std::size_t kHimoOneAt = 0x12;  // signed 16-bit, must be 1
inline constexpr std::size_t kHimoOutputCountAt = 0x14;
inline constexpr std::size_t kHimoSegmentCountAt = 0x18;
inline constexpr std::size_t kHimoGroupCountAt = 0x1C;
inline constexpr std::size_t kHimoShapeCountAt = 0x20;
inline constexpr std::size_t kHimoChainsAreaAt = 0x24;
inline constexpr std::size_t kHimoSourceAreaAt = 0x28;
inline constexpr std::size_t kHimoSegmentsAreaAt = 0x2C;
inline constexpr std::size_t kHimoGroupsAreaAt = 0x30;
inline constexpr std::size_t kHimoDrawHeaderAreaAt = 0x34;
inline constexpr std::size_t kHimoShapesAreaAt = 0x38;
inline constexpr std::size_t kHimoOptionalAreaAt = 0x3C;  // 0 = absent
inline constexpr std::size_t kHimoExtensionAt = 0x40;     // 16 bytes; tag at +8
inline constexpr std::size_t kHimoExtensionTagAt = 0x48;
inline constexpr std::size_t kHimoParamsAt = 0x50;  // 48 bytes
// What preparation writes over the magic of a ponytail block.
inline constexpr BYTE kPonytailMarker[4] = {0x00, 0x01, 'C', 'S'};

inline constexpr std::size_t kHimoChainSize = 16;     // first, count, end held, root node, end node
inline constexpr std::size_t kHimoSourceSize = 32;    // position xyzw, normal xyzw
inline constexpr std::size_t kHimoSegmentHead = 152;  // rest, bind, L, b, c, extra, unread, count
inline constexpr std::size_t kHimoGroupHead = 72;     // bind, node, count
inline constexpr std::size_t kHimoWeightSize = 8;     // vertex u32, weight f32
inline constexpr std::size_t HimoSegmentSize(std::size_t weights) {
  return 144 + 16 * ((weights + 2) / 2);
}
inline constexpr std::size_t HimoGroupSize(std::size_t weights) {
  return 64 + 16 * ((weights + 2) / 2);
}

// Ponytail parameter record fields.
inline constexpr std::size_t kPonyGravityAt = 0x00;
inline constexpr std::size_t kPonyDragAt = 0x04;
inline constexpr std::size_t kPonyRootSpringAt = 0x08;
inline constexpr std::size_t kPonyTwistAt = 0x0C;
inline constexpr std::size_t kPonyBend1At = 0x10;
inline constexpr std::size_t kPonyBend2At = 0x14;
inline constexpr std::size_t kPonyMaxStretchAt = 0x18;
inline constexpr std::size_t kPonyFrictionAt = 0x1C;
inline constexpr std::size_t kPonyRateAt = 0x20;
inline constexpr std::size_t kPonySubStepsAt = 0x24;
inline constexpr std::size_t kPonyKeepRelativeAt = 0x25;
inline constexpr std::size_t kPonyCollisionModeAt = 0x26;
inline constexpr std::size_t kPonyRootSidesAt = 0x27;
inline constexpr std::size_t kPonyPreRollTimeAt = 0x28;
inline constexpr std::size_t kPonyPreRollStepAt = 0x2C;

// ---- draw header (inside a cloth or ponytail block) -----------------------

inline constexpr std::size_t kDrawHeaderSize = 44;
inline constexpr std::size_t kDrawMaterialCountAt = 6;
inline constexpr std::size_t kDrawOpaqueCountAt = 8;
inline constexpr std::size_t kDrawTranslucentCountAt = 10;
inline constexpr std::size_t kDrawBufferCountAt = 12;
inline constexpr std::size_t kDrawTextureCountAt = 14;
inline constexpr std::size_t kDrawMaterialsAreaAt = 16;
inline constexpr std::size_t kDrawBuffersAreaAt = 20;
inline constexpr std::size_t kDrawTexturesAreaAt = 24;
inline constexpr std::size_t kDrawSubsetsAreaAt = 28;
inline constexpr std::size_t kDrawStaticAreaAt = 32;
inline constexpr std::size_t kDrawIndexAreaAt = 36;
inline constexpr std::size_t kDrawNodeMapAreaAt = 40;

inline constexpr std::size_t kDrawBufferSize = 52;
inline constexpr std::size_t kBufferFvfAt = 0;
inline constexpr std::size_t kBufferStrideAt = 4;
inline constexpr std::size_t kBufferVertexCountAt = 8;
inline constexpr std::size_t kBufferStaticAt = 12;
inline constexpr std::size_t kBufferIndexCountAt = 32;
inline constexpr std::size_t kBufferIndexAt = 36;
inline constexpr std::size_t kBufferNodeMapAt = 40;

inline constexpr std::size_t kDrawTextureSize = 32;
inline constexpr std::size_t kTextureImageAt = 4;

inline constexpr std::size_t kDrawSubsetSize = 40;
inline constexpr std::size_t kSubsetFlagsAt = 0;
inline constexpr std::size_t kSubsetTypeAt = 4;
inline constexpr std::size_t kSubsetBufferAt = 8;
inline constexpr std::size_t kSubsetMaterialAt = 10;
inline constexpr std::size_t kSubsetTextureAt = 16;
inline constexpr std::size_t kSubsetMinIndexAt = 32;
inline constexpr std::size_t kSubsetVertexCountAt = 34;
inline constexpr std::size_t kSubsetFirstIndexAt = 36;
inline constexpr std::size_t kSubsetPrimitiveCountAt = 38;
inline constexpr DWORD kSubsetNoTexture = 0x4000;
inline constexpr DWORD kSubsetHeaderMaterial = 0x08;
inline constexpr DWORD kSubsetModelMaterial = 0x10;

// A material record: the model data's colour record (kind at 2, eleven
// floats from 4).
inline constexpr std::size_t kDrawMaterialSize = 48;

}  // namespace clothfmt
