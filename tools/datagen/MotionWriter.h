// Writers of the motion formats: "TOD2" (sampled frames) and "FCVD"
// (function curves per channel), and the walk motion of the demo figures.
#pragma once

#include <optional>
#include <vector>

#include "tools/datagen/PackWriter.h"

namespace datagen {

// One entry of a TOD2 frame record; the fields its kind uses are written.
//   0: scale, angles, translation   1: angles, translation   2: angles
//   3: translation   12: scale, translation, quaternion   13: translation,
//   quaternion   14: quaternion   6: camera eye, target, roll, field of view
struct Tod2Entry {
  WORD frame = 0;
  BYTE kind = 0;
  float scale[3] = {1, 1, 1};
  float angles[3] = {0, 0, 0};
  float translation[3] = {0, 0, 0};
  float quaternion[4] = {0, 0, 0, 1};
  float eye[3] = {0, 0, 0};
  float target[3] = {0, 0, -1};
  float roll = 0;
  float fov = 0.785398f;
  std::optional<BYTE> sizeUnits;  // default: what the kind needs
};

struct Tod2Motion {
  std::vector<std::vector<Tod2Entry>> frames;  // one record per sampled frame
};

Bytes BuildTod2(const Tod2Motion& motion);

struct FcvKey {
  WORD time = 0;
  float value = 0, inTangent = 0, outTangent = 0;
};
struct FcvSegment {
  WORD end = 0;
  float c0 = 0, c1 = 0, c2 = 0;
};
struct FcvCurve {
  BYTE interpolation = 1;  // 0 step, 1 linear, 2 Hermite, 3 quadratic segments
  BYTE channel = 0;
  WORD index = 0;
  std::vector<FcvKey> keys;
  std::vector<FcvSegment> segments;
  std::optional<WORD> distance;  // default: the key size in 4-byte units
};

struct FcvMotion {
  short length = 1;  // in frames
  std::vector<FcvCurve> curves;
};

Bytes BuildFcvd(const FcvMotion& motion);

// The demo figures' skeleton: 20 frames (hips, spine, chest, neck, head,
// both arms in three parts, both legs in three parts and two hand tips).
struct SkeletonFrame {
  WORD parent;  // 0xFFFF for the root
  float translation[3];
};
const std::vector<SkeletonFrame>& DemoSkeleton();
// A looping walk (kind 13 entries: translation and quaternion) of
// `frameCount` frames for the demo skeleton, and an idle sway.
Tod2Motion DemoWalkMotion(int frameCount = 60);
Tod2Motion DemoIdleMotion(int frameCount = 120);

// The character kinds' skeleton: 20 frames with the feet on 4 and 7, the
// lean (chest) on 8, the head on 9 (its x axis forward), the hands on 14
// and 19. Units as DemoSkeleton().
inline constexpr int kCharacterLeftFoot = 4, kCharacterRightFoot = 7, kCharacterLeanFrame = 8;
inline constexpr int kCharacterHeadFrame = 9, kCharacterLeftHand = 14, kCharacterRightHand = 19;
const std::vector<SkeletonFrame>& CharacterSkeleton();
// The rest rotation of the head frame (x, y, z, w).
const float* CharacterHeadRotation();
// A looping walk whose feet lift well off the ground, and an idle sway, for
// CharacterSkeleton().
Tod2Motion CharacterWalkMotion(int frameCount = 60);
Tod2Motion CharacterIdleMotion(int frameCount = 120);

}  // namespace datagen
