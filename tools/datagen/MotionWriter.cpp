/*
 * Writes motion data as TOD2 and FCVD bytes and generates looping walk and idle motions for the
 * two built-in skeletons. Both writers write a fixed header, reserve one 32-bit table slot per
 * record, then append 16-byte-aligned records and store each record's start, in 16-byte units, in
 * its slot. SwingMotion and CharacterSwing sample one cycle. Each sample holds one kind-13 entry
 * per skeleton frame, with the frame's rest translation and a rotation about x, and the public
 * motion functions only choose the amplitudes.
 */
#include "tools/datagen/MotionWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace datagen {

namespace {

// Writes into bytes that already exist, so callers resize out before calling.
void PutFloats(Bytes& out, std::size_t at, const float* values, int count) {
  for (int i = 0; i < count; ++i) PutF32(out, at + 4 * i, values[i]);
}

// Lets the next record start where a 16-byte-unit offset can point; a buffer that is already
// aligned is left unchanged.
void Pad16(Bytes& out) {
  while (out.size() % 16) out.push_back(0);
}

// Units of 16 bytes for an entry's fields plus its 4-byte header at bytes 12..15. For example,
// kind 0 puts its three vectors at 0, 16 and 32, so it needs three units. An unknown kind gets one
// unit holding only the header.
BYTE UnitsFor(BYTE kind) {
  switch (kind) {
    case 0:
    case 12:
    case 6:
      return 3;
    case 1:
    case 13:
    case 14:
      return 2;
    default:
      return 1;
  }
}

}  // namespace

// Every piece after the header is a multiple of 16 bytes, so records stay aligned. Example: two
// frames of 20 kind-13 entries give 32 + 8 bytes, padded to 48, so the first record starts at
// table value 3. The second starts at byte 48 + 16 + 20 * 32 = 704, table value 44.
Bytes BuildTod2(const Tod2Motion& motion) {
  Bytes out(32, 0);
  std::memcpy(out.data(), "TOD2", 4);
  out[28] = static_cast<BYTE>(motion.frames.size());
  out[29] = static_cast<BYTE>(motion.frames.size() >> 8);
  const std::size_t table = out.size();
  out.resize(out.size() + 4 * motion.frames.size());
  Pad16(out);
  for (std::size_t n = 0; n < motion.frames.size(); ++n) {
    PutU32(out, table + 4 * n, static_cast<DWORD>(out.size() / 16));
    AppendU32(out, 0);
    AppendU32(out, static_cast<DWORD>(motion.frames[n].size()));
    AppendU32(out, 0);
    AppendU32(out, 0);
    for (const Tod2Entry& e : motion.frames[n]) {
      const BYTE units = e.sizeUnits.value_or(UnitsFor(e.kind));
      const std::size_t at = out.size();
      // The entry grows by the larger of the needed and the recorded size, so the fields always
      // fit. A sizeUnits value that is too small only changes byte 14, and a larger one leaves
      // zero bytes after the fields.
      out.resize(at + 16 * std::max<std::size_t>(UnitsFor(e.kind), units), 0);
      switch (e.kind) {
        case 0:
          PutFloats(out, at, e.scale, 3), PutFloats(out, at + 16, e.angles, 3),
              PutFloats(out, at + 32, e.translation, 3);
          break;
        case 1:
          PutFloats(out, at, e.angles, 3), PutFloats(out, at + 16, e.translation, 3);
          break;
        case 2:
          PutFloats(out, at, e.angles, 3);
          break;
        case 3:
          PutFloats(out, at, e.translation, 3);
          break;
        case 12:
          PutFloats(out, at, e.scale, 3), PutFloats(out, at + 16, e.translation, 3);
          PutFloats(out, at + 32, e.quaternion, 4);
          break;
        case 13:
          PutFloats(out, at, e.translation, 3), PutFloats(out, at + 16, e.quaternion, 4);
          break;
        case 14:
          // Bytes 0..11 stay zero; the quaternion sits in the second unit, clear of the header.
          PutFloats(out, at + 16, e.quaternion, 4);
          break;
        case 6:
          PutFloats(out, at, e.eye, 3), PutFloats(out, at + 16, e.target, 3);
          // Roll fills the free slot after target, and fov starts the third unit, which is why
          // kind 6 needs three units.
          PutF32(out, at + 28, e.roll), PutF32(out, at + 32, e.fov);
          break;
      }
      // The entry header goes over bytes 12..15.
      out[at + 12] = static_cast<BYTE>(e.frame);
      out[at + 13] = static_cast<BYTE>(e.frame >> 8);
      out[at + 14] = units;
      out[at + 15] = e.kind;
    }
  }
  return out;
}

// The header keeps length at bytes 12..13 and the curve count at 14..15. A negative length is
// stored as 16-bit two's complement, so -1 is stored as FF FF.
Bytes BuildFcvd(const FcvMotion& motion) {
  Bytes out(16, 0);
  std::memcpy(out.data(), "FCVD", 4);
  out[12] = static_cast<BYTE>(motion.length);
  out[13] = static_cast<BYTE>(static_cast<WORD>(motion.length) >> 8);
  out[14] = static_cast<BYTE>(motion.curves.size());
  out[15] = static_cast<BYTE>(motion.curves.size() >> 8);
  const std::size_t table = out.size();
  out.resize(out.size() + 4 * motion.curves.size());
  Pad16(out);
  for (std::size_t c = 0; c < motion.curves.size(); ++c) {
    const FcvCurve& curve = motion.curves[c];
    PutU32(out, table + 4 * c, static_cast<DWORD>(out.size() / 16));
    AppendU32(out, 0);
    out.push_back(curve.interpolation);
    out.push_back(curve.channel);
    AppendU16(out, curve.index);
    // A quadratic curve stores a segment count and 16 bytes per segment, and its keys are ignored.
    // Every other kind ignores segments.
    if (curve.interpolation == 3) {
      AppendU32(out, static_cast<DWORD>(curve.segments.size()));
      AppendU32(out, 0);
      for (const FcvSegment& s : curve.segments) {
        AppendU16(out, 0);
        AppendU16(out, s.end);
        AppendF32(out, s.c0), AppendF32(out, s.c1), AppendF32(out, s.c2);
      }
    } else {
      AppendU32(out, 0);
      AppendU32(out, 0);
      // The count slot stays 0 for keyed curves, and the last key's distance word of 0 ends the
      // list. Example: three linear keys add 24 bytes after the 16-byte curve header, and Pad16
      // adds 8.
      const WORD keyWords = curve.interpolation == 2 ? 4 : 2;
      for (std::size_t k = 0; k < curve.keys.size(); ++k) {
        const FcvKey& key = curve.keys[k];
        const bool last = k + 1 == curve.keys.size();
        AppendU16(out, last ? 0 : curve.distance.value_or(keyWords));
        AppendU16(out, key.time);
        AppendF32(out, key.value);
        if (keyWords == 4) AppendF32(out, key.inTangent), AppendF32(out, key.outTangent);
      }
    }
    Pad16(out);
  }
  return out;
}

// Built on the first call. Each parent index is smaller than its child's, and translations are
// offsets from the parent, so the feet end at y = 9 - 0.4 - 4.2 - 4.0 = 0.4.
const std::vector<SkeletonFrame>& DemoSkeleton() {
  // Units: 3D space (10 per world unit); a figure about 17 units tall.
  static const std::vector<SkeletonFrame> skeleton = {
      {0xFFFF, {0, 9.0f, 0}},  // 0 hips
      {0, {0, 1.5f, 0}},       // 1 spine
      {1, {0, 2.0f, 0}},       // 2 chest
      {2, {0, 2.0f, 0}},       // 3 neck
      {3, {0, 1.0f, 0}},       // 4 head
      {2, {1.2f, 1.6f, 0}},    // 5 left shoulder
      {5, {1.0f, 0, 0}},       // 6 left upper arm
      {6, {0, -2.8f, 0}},      // 7 left forearm
      {7, {0, -2.6f, 0}},      // 8 left hand
      {2, {-1.2f, 1.6f, 0}},   // 9 right shoulder
      {9, {-1.0f, 0, 0}},      // 10 right upper arm
      {10, {0, -2.8f, 0}},     // 11 right forearm
      {11, {0, -2.6f, 0}},     // 12 right hand
      {0, {0.9f, -0.4f, 0}},   // 13 left thigh
      {13, {0, -4.2f, 0}},     // 14 left shin
      {14, {0, -4.0f, 0}},     // 15 left foot
      {0, {-0.9f, -0.4f, 0}},  // 16 right thigh
      {16, {0, -4.2f, 0}},     // 17 right shin
      {17, {0, -4.0f, 0}},     // 18 right foot
      {4, {0, 1.6f, 0}},       // 19 head top
  };
  return skeleton;
}

namespace {

// Quaternion of a rotation about the x axis.
void RotX(float angle, float q[4]) {
  q[0] = std::sin(angle / 2), q[1] = 0, q[2] = 0, q[3] = std::cos(angle / 2);
}

// The phases run from 0 up to but not including 2π, so the last sample leads back into the first;
// frameCount of 0 or less gives no records. Angles are in radians.
Tod2Motion SwingMotion(int frameCount, float legSwing, float armSwing, float bob) {
  Tod2Motion motion;
  const auto& skeleton = DemoSkeleton();
  const float pi = 3.14159265f;
  for (int n = 0; n < frameCount; ++n) {
    const float phase = 2 * pi * static_cast<float>(n) / static_cast<float>(frameCount);
    std::vector<Tod2Entry> record;
    for (WORD f = 0; f < skeleton.size(); ++f) {
      Tod2Entry e;
      e.frame = f;
      e.kind = 13;
      std::memcpy(e.translation, skeleton[f].translation, sizeof(e.translation));
      float angle = 0;
      switch (f) {
        case 0:
          // Using cos(2 * phase) bobs the hips twice per cycle, once per step.
          e.translation[1] += bob * std::cos(2 * phase);
          break;
        case 6:
          // Each arm takes the sign opposite to its own side's thigh (frame 13 uses -legSwing).
          angle = armSwing * std::sin(phase);
          break;
        case 10:
          angle = -armSwing * std::sin(phase);
          break;
        case 7:
        case 11:
          angle = -0.3f * armSwing;
          break;
        case 13:
          angle = -legSwing * std::sin(phase);
          break;
        case 16:
          angle = legSwing * std::sin(phase);
          break;
        case 14:
          // The factor max(0, cos phase) bends each knee only in its half of the cycle. With
          // legSwing 0.5 at n = 0, the left shin is at 0.5 and the right at 0. At a quarter cycle
          // both shins are straight, and the thighs are at -0.5 and 0.5.
          angle = legSwing * std::max(0.0f, std::sin(phase + pi / 2));
          break;
        case 17:
          angle = legSwing * std::max(0.0f, -std::sin(phase + pi / 2));
          break;
      }
      RotX(angle, e.quaternion);
      record.push_back(e);
    }
    motion.frames.push_back(std::move(record));
  }
  return motion;
}

// Per frame of the character skeleton: what it swings with (0 none, 1 left
// leg, 2 right leg, 3 left knee, 4 right knee, 5 left arm, 6 right arm).
Tod2Motion CharacterSwing(int frameCount, float legSwing, float armSwing, float bob) {
  // Indexed by CharacterSkeleton() frame, so the table needs one entry per frame; for example,
  // frame 2 has role 3 and frame 15 has role 6. Unlike SwingMotion, the forearms get no bend.
  static const int roles[20] = {0, 1, 3, 2, 0, 4, 0, 0, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 0};
  Tod2Motion motion;
  const auto& skeleton = CharacterSkeleton();
  const float pi = 3.14159265f;
  for (int n = 0; n < frameCount; ++n) {
    const float phase = 2 * pi * static_cast<float>(n) / static_cast<float>(frameCount);
    std::vector<Tod2Entry> record;
    for (WORD f = 0; f < skeleton.size(); ++f) {
      Tod2Entry e;
      e.frame = f;
      e.kind = 13;
      std::memcpy(e.translation, skeleton[f].translation, sizeof(e.translation));
      float angle = 0;
      switch (roles[f]) {
        case 1:
          angle = -legSwing * std::sin(phase);
          break;
        case 2:
          angle = legSwing * std::sin(phase);
          break;
        case 3:
          angle = legSwing * std::max(0.0f, std::sin(phase + pi / 2));
          break;
        case 4:
          angle = legSwing * std::max(0.0f, -std::sin(phase + pi / 2));
          break;
        case 5:
          angle = armSwing * std::sin(phase);
          break;
        case 6:
          angle = -armSwing * std::sin(phase);
          break;
      }
      if (f == 0) e.translation[1] += bob * std::cos(2 * phase);
      RotX(angle, e.quaternion);
      // Overwrites RotX's result, so every sample keeps the head in its rest turn.
      if (f == kCharacterHeadFrame) std::memcpy(e.quaternion, CharacterHeadRotation(), sizeof(e.quaternion));
      record.push_back(e);
    }
    motion.frames.push_back(std::move(record));
  }
  return motion;
}

}  // namespace

// Limbs are interleaved, but each parent still comes before its children. The indices must stay in
// step with the kCharacter constants and CharacterSwing's roles.
const std::vector<SkeletonFrame>& CharacterSkeleton() {
  static const std::vector<SkeletonFrame> skeleton = {
      {0xFFFF, {0, 9.0f, 0}},  // 0 hips
      {0, {0.9f, -0.4f, 0}},   // 1 left thigh
      {1, {0, -4.2f, 0}},      // 2 left shin
      {0, {-0.9f, -0.4f, 0}},  // 3 right thigh
      {2, {0, -4.0f, 0}},      // 4 left foot
      {3, {0, -4.2f, 0}},      // 5 right shin
      {0, {0, 1.5f, 0}},       // 6 spine
      {5, {0, -4.0f, 0}},      // 7 right foot
      {6, {0, 2.0f, 0}},       // 8 chest (the lean)
      {8, {0, 3.0f, 0}},       // 9 head
      {8, {1.2f, 1.6f, 0}},    // 10 left shoulder
      {10, {1.0f, 0, 0}},      // 11 left upper arm
      {11, {0, -2.8f, 0}},     // 12 left forearm
      {8, {-1.2f, 1.6f, 0}},   // 13 right shoulder
      {12, {0, -2.6f, 0}},     // 14 left hand
      {13, {-1.0f, 0, 0}},     // 15 right upper arm
      {15, {0, -2.8f, 0}},     // 16 right forearm
      {9, {0, 1.6f, 0}},       // 17 head top
      {8, {0, 0.5f, -1.0f}},   // 18 back
      {16, {0, -2.6f, 0}},     // 19 right hand
  };
  return skeleton;
}

// Points to static storage that stays valid for the program's life.
const float* CharacterHeadRotation() {
  // A quarter turn about y: the head's x axis points along the figure's z.
  static const float q[4] = {0.0f, -0.70710678f, 0.0f, 0.70710678f};
  return q;
}

// The larger leg swing (0.7 rad against the demo's 0.5) also deepens the knee bend, since the
// knees scale with legSwing.
Tod2Motion CharacterWalkMotion(int frameCount) {
  return CharacterSwing(frameCount, 0.7f, 0.4f, 0.15f);
}
Tod2Motion CharacterIdleMotion(int frameCount) {
  return CharacterSwing(frameCount, 0.02f, 0.05f, 0.05f);
}

Tod2Motion DemoWalkMotion(int frameCount) {
  return SwingMotion(frameCount, 0.5f, 0.4f, 0.15f);
}
Tod2Motion DemoIdleMotion(int frameCount) {
  return SwingMotion(frameCount, 0.02f, 0.05f, 0.05f);
}

}  // namespace datagen
