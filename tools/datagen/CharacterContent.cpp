#include "tools/datagen/CharacterContent.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>

#include "core/BuiltinTables.h"
#include "tools/datagen/CharacterClothContent.h"
#include "tools/datagen/ModelWriter.h"
#include "tools/datagen/MotionWriter.h"
#include "tools/datagen/TextureWriter.h"

namespace datagen {

namespace {

constexpr int kSkeletonFrames = 20;

// A box on one frame of a part, in that frame's own axes at rest (the head
// and what hangs on it face +x; every other frame has the figure's axes,
// +z forward, +x the figure's left).
struct FrameBox {
  int frame;
  float lo[3], hi[3];
};

// An extra frame of a part below one of its frames.
struct ExtraFrame {
  WORD parent;
  float translation[3];
};

// Rest positions of the skeleton's frames in world units (no rotations).
std::array<std::array<float, 3>, kSkeletonFrames> CharaRestPositions() {
  std::array<std::array<float, 3>, kSkeletonFrames> pos{};
  const auto& skeleton = CharacterSkeleton();
  for (int i = 0; i < kSkeletonFrames; ++i) {
    for (int k = 0; k < 3; ++k) pos[i][k] = skeleton[i].translation[k] * kCharacterScale;
    if (skeleton[i].parent != 0xFFFF)
      for (int k = 0; k < 3; ++k) pos[i][k] += pos[skeleton[i].parent][k];
  }
  return pos;
}

// Whether a frame turns with the head (the head and the head top).
bool IsHeadPart(int frame) {
  return frame == kCharacterHeadFrame || frame == 17 || frame == kCharaEyeFrame || frame == kCharaMouthFrame;
}

// Adds a part's geometry to a model whose frames are in place: one group of
// rigid boxes, one opaque list per box on the bone of its frame (one bone
// per frame used, the identity, as the boxes are in frame space), one
// textured material and colour record, and the model's box grown by each
// box's rest-pose bounds, which `restBounds` gives.
template <class RestBounds>
void AddFrameBoxes(XvmdModel& model, const std::vector<FrameBox>& boxes, RestBounds restBounds) {
  XvmdGroup group;
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  std::vector<int> boneOfFrame(model.frames.size(), -1);
  for (const FrameBox& box : boxes) {
    if (boneOfFrame[box.frame] < 0) {
      boneOfFrame[box.frame] = static_cast<int>(model.bones.size());
      XvmdBone bone;
      bone.frame = static_cast<WORD>(box.frame);
      bone.boneFrame = static_cast<WORD>(box.frame);
      model.bones.push_back(bone);
    }
    const DWORD first = group.vertexCount, firstIndex = group.indexCount;
    AppendBoxFaces(group, box.lo, box.hi);
    XvmdDrawList list;
    list.bones[0] = static_cast<WORD>(boneOfFrame[box.frame]);
    list.draws.push_back({4, first, 24, firstIndex, 12});
    model.opaque.push_back(list);
    float boxLo[3], boxHi[3];
    restBounds(box, boxLo, boxHi);
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], boxLo[k]);
      hi[k] = std::max(hi[k], boxHi[k]);
    }
  }
  model.groups.push_back(group);
  model.materials.push_back(XvmdMaterial{});
  model.colours.push_back(XvmdColour{});
  for (int k = 0; k < 3; ++k) model.boxMin[k] = lo[k], model.boxMax[k] = hi[k];
}

// A part on the skeleton: 20 frames linked one to one to the skeleton's
// (plus its extra frames below them), rigid boxes, one bone per frame used,
// one textured material. Boxes are given in frame space, so the bones are
// the identity.
XvmdModel CharaLinkedPart(const std::vector<FrameBox>& boxes, const std::vector<ExtraFrame>& extra = {}) {
  XvmdModel model;
  const auto rest = CharaRestPositions();
  for (int i = 0; i < kSkeletonFrames; ++i) model.frames.push_back(XvmdFrame{});
  for (const ExtraFrame& e : extra) {
    XvmdFrame f;
    f.parent = e.parent;
    std::memcpy(f.translation, e.translation, sizeof(f.translation));
    model.frames.push_back(f);
  }
  model.hasLinks = true;
  for (WORD i = 0; i < kSkeletonFrames; ++i) model.links.push_back({i, i});
  // The rest-pose box: the frame's position plus the box (a box on the
  // head, which is turned, by its largest reach).
  AddFrameBoxes(model, boxes, [&](const FrameBox& box, float lo[3], float hi[3]) {
    const int anchor = box.frame < kSkeletonFrames ? box.frame : extra[box.frame - kSkeletonFrames].parent;
    float reach = 0;
    for (int k = 0; k < 3; ++k) reach = std::max({reach, std::fabs(box.lo[k]), std::fabs(box.hi[k])});
    for (int k = 0; k < 3; ++k) {
      const float a = IsHeadPart(box.frame) && k != 1 ? -reach : box.lo[k];
      const float b = IsHeadPart(box.frame) && k != 1 ? reach : box.hi[k];
      lo[k] = rest[anchor][k] + a;
      hi[k] = rest[anchor][k] + b;
    }
  });
  return model;
}

// A limb box from a frame down (or along) to its child: half width w.
FrameBox LimbBox(int frame, float length, float w) {
  return {frame, {-w, -length, -w}, {w, 0, w}};
}

XvmdModel CharaSkeletonModel(int dense) {
  // Crews are stockier than townspeople; every kind differs a little. The
  // skeleton itself is not drawn (the parts are): its boxes give the
  // model's box until the parts have loaded.
  const float width = (dense < 10 ? 0.9f : 1.05f) + 0.03f * static_cast<float>(dense % 5);
  std::vector<SkeletonFrame> scaled = CharacterSkeleton();
  for (SkeletonFrame& f : scaled)
    for (float& t : f.translation) t *= kCharacterScale;
  XvmdModel model = SkeletonFigureModel(scaled, CharacterSkeletonNames(), width * kCharacterScale);
  std::memcpy(model.frames[kCharacterHeadFrame].rotation, CharacterHeadRotation(), 4 * sizeof(float));
  return model;
}

std::vector<FrameBox> HeadBoxes() {
  return {{kCharacterHeadFrame, {-8, -3, -7}, {8, 15, 7}}, {kCharacterHeadFrame, {-3, -9, -4}, {3, -3, 4}}};
}

XvmdModel CharaFaceModel(int variant) {
  const bool near = variant >= 4;
  const float chin = 1.0f + 0.4f * static_cast<float>(variant % 4);
  std::vector<FrameBox> boxes = HeadBoxes();
  boxes.push_back({kCharacterHeadFrame, {7, -3 - chin, -5}, {9, 0, 5}});  // jaw
  if (near) {
    boxes.push_back({kCharacterHeadFrame, {8, 2, -1}, {11, 6, 1}});  // nose
    boxes.push_back({kCharaEyeFrame, {0, -1, -5}, {1, 1, -1.5f}});
    boxes.push_back({kCharaEyeFrame, {0, -1, 1.5f}, {1, 1, 5}});
    boxes.push_back({kCharaMouthFrame, {0, -0.8f, -3}, {1, 0.8f, 3}});
  } else {
    boxes.push_back({kCharaEyeFrame, {0, -1, -5}, {1, 1, 5}});
    boxes.push_back({kCharaMouthFrame, {0, -0.8f, -3}, {1, 0.8f, 3}});
  }
  return CharaLinkedPart(boxes, {{static_cast<WORD>(kCharacterHeadFrame), {8, 7, 0}},
                                 {static_cast<WORD>(kCharacterHeadFrame), {8.5f, 0, 0}}});
}

XvmdModel CharaHairModel(int variant) {
  const bool shortCut = variant >= 4;
  const float volume = 1.0f + 0.5f * static_cast<float>(variant % 4);
  std::vector<FrameBox> boxes = {{kCharacterHeadFrame, {-9, 12, -8}, {8, 16 + volume, 8}}};
  if (!shortCut) {
    boxes.push_back({kCharacterHeadFrame, {-10 - volume, -2 - 4 * volume, -8}, {-6, 14, 8}});
    boxes.push_back({kCharacterHeadFrame, {-8, 2, -8.5f}, {4, 14, -7}});
    boxes.push_back({kCharacterHeadFrame, {-8, 2, 7}, {4, 14, 8.5f}});
  }
  return CharaLinkedPart(boxes);
}

XvmdModel CharaBodyModel(int variant) {
  const float bulk = 1.0f + 0.06f * static_cast<float>(variant);
  std::vector<FrameBox> boxes = {
      {0, {-13 * bulk, -6, -8 * bulk}, {13 * bulk, 15, 8 * bulk}},
      {6, {-12 * bulk, 0, -8 * bulk}, {12 * bulk, 20, 8 * bulk}},
      {kCharacterLeanFrame, {-15 * bulk, 0, -9 * bulk}, {15 * bulk, 18, 9 * bulk}},
      {kCharacterLeanFrame, {-4, 18, -4}, {4, 30, 4}},  // neck
      LimbBox(11, 28, 4.5f * bulk),
      LimbBox(15, 28, 4.5f * bulk),
      LimbBox(12, 26, 3.8f * bulk),
      LimbBox(16, 26, 3.8f * bulk),
      {10, {-2, -5, -5}, {12, 3, 5}},
      {13, {-12, -5, -5}, {2, 3, 5}},
  };
  // The long coats reach down over the thighs.
  if (variant == 1 || variant == 3) boxes.push_back({0, {-14 * bulk, -38, -9 * bulk}, {14 * bulk, -6, 9 * bulk}});
  return CharaLinkedPart(boxes);
}

XvmdModel CharaHeadGearModel(int variant) {
  std::vector<FrameBox> boxes;
  switch (variant) {
    case 0:  // a wide hat
      boxes = {{kCharacterHeadFrame, {-15, 15, -15}, {15, 16.5f, 15}}, {kCharacterHeadFrame, {-8, 16, -8}, {8, 26, 8}}};
      break;
    case 1:  // a cap
      boxes = {{kCharacterHeadFrame, {-9, 13, -8.5f}, {9, 20, 8.5f}}, {kCharacterHeadFrame, {8, 13, -7}, {15, 14, 7}}};
      break;
    case 2:  // a hood over the hair
      boxes = {{kCharacterHeadFrame, {-11, -6, -10}, {6, 19, 10}}};
      break;
    default:  // a tall hat
      boxes = {{kCharacterHeadFrame, {-12, 15, -12}, {12, 16.5f, 12}}, {kCharacterHeadFrame, {-7, 16, -7}, {7, 34, 7}}};
      break;
  }
  return CharaLinkedPart(boxes);
}

XvmdModel CharaLowerModel(int variant) {
  const float w = 5.5f + 0.3f * static_cast<float>(variant);
  std::vector<FrameBox> boxes = {
      LimbBox(1, 42, w),
      LimbBox(3, 42, w),
      LimbBox(2, 40, w - 1),
      LimbBox(5, 40, w - 1),
      {0, {-12, -8, -7.5f}, {12, 0, 7.5f}},
      {kCharacterLeftFoot, {-4.5f, -4, -4}, {4.5f, 3, 13}},
      {kCharacterRightFoot, {-4.5f, -4, -4}, {4.5f, 3, 13}},
  };
  return CharaLinkedPart(boxes);
}

XvmdModel CharaHandModel(int variant) {
  // Open, gesture and grip shapes; gloves are a little larger.
  const float g = variant >= 3 ? 0.6f : 0.0f;
  std::vector<FrameBox> boxes;
  for (int frame : {kCharacterLeftHand, kCharacterRightHand}) {
    switch (variant % 3) {
      case 0:
        boxes.push_back({frame, {-2.5f - g, -10 - g, -4 - g}, {2.5f + g, 0, 4 + g}});
        break;
      case 1:
        boxes.push_back({frame, {-2.5f - g, -7 - g, -3.5f - g}, {2.5f + g, 0, 3.5f + g}});
        boxes.push_back({frame, {-1 - g, -12 - g, 1 - g}, {1 + g, -7, 3 + g}});  // a raised finger
        break;
      default:
        boxes.push_back({frame, {-3 - g, -6 - g, -3.5f - g}, {3 + g, 0, 3.5f + g}});
        break;
    }
  }
  return CharaLinkedPart(boxes);
}

// A held item: frame 0 hangs on the hand, frame 1 is the grip, frame 2 the
// far end (where its effects start); no link table.
XvmdModel CharaItemModel(int variant) {
  XvmdModel model;
  static const float lengths[4] = {55, 80, 20, 30};
  const float length = lengths[variant % 4];
  XvmdFrame root, grip, tip;
  grip.parent = 0;
  grip.translation[1] = -4;
  tip.parent = 1;
  tip.translation[2] = length;
  model.frames = {root, grip, tip};
  model.bones.push_back(XvmdBone{});
  XvmdBone gripBone;
  gripBone.frame = 1;
  gripBone.boneFrame = 1;
  model.bones.push_back(gripBone);
  XvmdGroup group;
  float lo[3], hi[3];
  switch (variant % 4) {
    case 0:  // a sabre
      lo[0] = -0.6f, lo[1] = -1.5f, lo[2] = -8, hi[0] = 0.6f, hi[1] = 1.5f, hi[2] = length;
      break;
    case 1:  // a walking stick
      lo[0] = -1.2f, lo[1] = -1.2f, lo[2] = -4, hi[0] = 1.2f, hi[1] = 1.2f, hi[2] = length;
      break;
    case 2:  // a lantern
      lo[0] = -5, lo[1] = -14, lo[2] = -5, hi[0] = 5, hi[1] = 0, hi[2] = 5;
      break;
    default:  // a bag
      lo[0] = -4, lo[1] = -18, lo[2] = -9, hi[0] = 4, hi[1] = 0, hi[2] = 9;
      break;
  }
  AppendBoxFaces(group, lo, hi);
  XvmdDrawList list;
  list.bones[0] = 1;
  list.draws.push_back({4, 0, 24, 0, 12});
  model.opaque.push_back(list);
  model.groups.push_back(group);
  model.materials.push_back(XvmdMaterial{});
  model.colours.push_back(XvmdColour{});
  for (int k = 0; k < 3; ++k) model.boxMin[k] = lo[k] - (k == 1 ? 4 : 0), model.boxMax[k] = hi[k];
  return model;
}

// The grey stand-in of the whole figure drawn far away: a few large boxes.
XvmdModel CharaSimplifiedFigure() {
  return CharaLinkedPart({
      {0, {-13, -8, -8}, {13, 15, 8}},
      {kCharacterLeanFrame, {-15, -20, -9}, {15, 18, 9}},
      {kCharacterHeadFrame, {-8, -8, -7}, {8, 16, 7}},
      LimbBox(1, 84, 6),
      LimbBox(3, 84, 6),
      LimbBox(11, 56, 4.5f),
      LimbBox(15, 56, 4.5f),
  });
}

// Part textures: a base colour with a weave, 32 x 32.
DWORD CharaTextureColour(int texture) {
  static const DWORD colours[] = {
      0xE0B090, 0xC89070, 0xA06848, 0x704830,            // skin 0..3
      0x302018, 0x804020, 0xD0B060, 0x808080,            // hair 4..7
      0x3050A0, 0x803030, 0x406030, 0x504040, 0xC0C0B0,  // bodies 8..12
      0x403020, 0x802020, 0x605040, 0x202020,            // head gear 13..16
      0x303850, 0x605030, 0x404040, 0x503020, 0x706050,  // lower 17..21
      0x503828,                                          // gloves 22
      0xB0B0C0, 0x604020, 0xD0A040, 0x806040,            // items 23..26
      0xE8E8E0,                                          // gull feathers 27
  };
  return colours[texture % static_cast<int>(std::size(colours))];
}
constexpr int kCharaTextureCount = 28;

XftxFile CharaTexture(int texture) {
  const DWORD base = CharaTextureColour(texture);
  XftxFile file;
  file.images.push_back(MakeArgbImage(32, 32, 1, [base, texture](DWORD x, DWORD y, DWORD) {
    const DWORD weave = ((x + y * 3 + static_cast<DWORD>(texture)) % 7 == 0) ? 24u : 0u;
    const DWORD shade = 230 + ((x * 7 + y * 13) & 15) - weave;
    const DWORD r = (base >> 16 & 0xFF) * shade / 255, g = (base >> 8 & 0xFF) * shade / 255,
                b = (base & 0xFF) * shade / 255;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
  }));
  return file;
}

// Poses: per skeleton frame a rotation about one of its axes and a move.
struct FramePose {
  int axis = 0;  // 0 x, 1 y, 2 z
  float angle = 0;
  float move[3] = {0, 0, 0};
};
using CharaPose = std::array<FramePose, kSkeletonFrames>;

void CharaAxisQuaternion(int axis, float angle, float q[4]) {
  q[0] = q[1] = q[2] = 0;
  q[axis] = std::sin(angle / 2);
  q[3] = std::cos(angle / 2);
}

// A motion of `frames` frames whose pose at phase t (0..1) `pose` gives.
Tod2Motion CharaPoseMotion(int frames, const std::function<void(float, CharaPose&)>& pose) {
  Tod2Motion motion;
  const auto& skeleton = CharacterSkeleton();
  for (int n = 0; n < frames; ++n) {
    CharaPose p{};
    pose(static_cast<float>(n) / static_cast<float>(frames), p);
    std::vector<Tod2Entry> record;
    for (WORD f = 0; f < kSkeletonFrames; ++f) {
      Tod2Entry e;
      e.frame = f;
      e.kind = 13;
      for (int k = 0; k < 3; ++k) e.translation[k] = skeleton[f].translation[k] * kCharacterScale + p[f].move[k];
      if (f == kCharacterHeadFrame)
        std::memcpy(e.quaternion, CharacterHeadRotation(), sizeof(e.quaternion));
      else
        CharaAxisQuaternion(p[f].axis, p[f].angle, e.quaternion);
      record.push_back(e);
    }
    motion.frames.push_back(std::move(record));
  }
  return motion;
}

void PoseRotate(CharaPose& p, int frame, int axis, float angle) {
  p[frame].axis = axis;
  p[frame].angle = angle;
}

// The walking swing: legs, knees, arms and the hips' bob.
void PoseSwing(CharaPose& p, float t, float leg, float arm, float bob) {
  const float s = std::sin(2 * std::numbers::pi_v<float> * t);
  PoseRotate(p, 1, 0, -leg * s);
  PoseRotate(p, 3, 0, leg * s);
  PoseRotate(p, 2, 0,
             leg * std::max(0.0f, std::sin(2 * std::numbers::pi_v<float> * t + std::numbers::pi_v<float> / 2)));
  PoseRotate(p, 5, 0,
             leg * std::max(0.0f, -std::sin(2 * std::numbers::pi_v<float> * t + std::numbers::pi_v<float> / 2)));
  PoseRotate(p, 11, 0, arm * s);
  PoseRotate(p, 15, 0, -arm * s);
  PoseRotate(p, 12, 0, -0.3f * arm);
  PoseRotate(p, 16, 0, -0.3f * arm);
  p[0].move[1] = bob * std::cos(4 * std::numbers::pi_v<float> * t);
}

// Seated on a bench (s = 1) or standing (s = 0).
void PoseSeat(CharaPose& p, float s) {
  p[0].move[1] = -40 * s;
  p[0].move[2] = -6 * s;
  PoseRotate(p, 1, 0, -std::numbers::pi_v<float> / 2 * s);
  PoseRotate(p, 3, 0, -std::numbers::pi_v<float> / 2 * s);
  PoseRotate(p, 2, 0, std::numbers::pi_v<float> / 2 * s);
  PoseRotate(p, 5, 0, std::numbers::pi_v<float> / 2 * s);
  PoseRotate(p, 11, 0, -0.4f * s);
  PoseRotate(p, 15, 0, -0.4f * s);
  PoseRotate(p, 12, 0, -0.5f * s);
  PoseRotate(p, 16, 0, -0.5f * s);
}

float PoseBump(float t) {
  return std::sin(std::numbers::pi_v<float> * std::clamp(t, 0.0f, 1.0f));
}

Tod2Motion CharaMotion(int slot) {
  switch (slot) {
    case 0:  // standing
      return CharaPoseMotion(120, [](float t, CharaPose& p) { PoseSwing(p, t, 0.02f, 0.05f, 0.4f); });
    case 1:  // walking
      return CharaPoseMotion(40, [](float t, CharaPose& p) { PoseSwing(p, t, 0.6f, 0.45f, 2.0f); });
    case 2:  // running
      return CharaPoseMotion(26, [](float t, CharaPose& p) {
        PoseSwing(p, t, 0.95f, 0.8f, 4.0f);
        PoseRotate(p, 6, 0, 0.2f);
      });
    case 3:  // talking with one hand
      return CharaPoseMotion(90, [](float t, CharaPose& p) {
        PoseSwing(p, t, 0.02f, 0.0f, 0.4f);
        PoseRotate(p, 15, 0, -0.35f);
        PoseRotate(p, 16, 0, -1.1f + 0.35f * std::sin(4 * std::numbers::pi_v<float> * t));
        PoseRotate(p, kCharacterLeanFrame, 1, 0.12f * std::sin(2 * std::numbers::pi_v<float> * t));
      });
    case 4:  // arms crossed
      return CharaPoseMotion(90, [](float t, CharaPose& p) {
        PoseSwing(p, t, 0.02f, 0.0f, 0.4f);
        PoseRotate(p, 11, 2, 0.25f);
        PoseRotate(p, 15, 2, -0.25f);
        PoseRotate(p, 12, 0, -1.5f);
        PoseRotate(p, 16, 0, -1.5f);
      });
    case 5:  // leaning on one leg
      return CharaPoseMotion(90, [](float t, CharaPose& p) {
        PoseSwing(p, t, 0.0f, 0.03f, 0.3f);
        PoseRotate(p, 6, 2, 0.1f);
        PoseRotate(p, 3, 2, -0.08f);
        PoseRotate(p, 5, 0, 0.25f);
      });
    case kCharaVendorMotion:  // a vendor raising his lantern and calling out, then waiting
      return CharaPoseMotion(240, [](float t, CharaPose& p) {
        PoseSwing(p, t, 0.02f, 0.0f, 0.4f);
        const float up = PoseBump(std::min(1.0f, t * 3.0f));
        PoseRotate(p, 15, 2, -0.6f - 1.4f * up);
        PoseRotate(p, 16, 0, -0.8f);
        PoseRotate(p, kCharacterLeanFrame, 0, -0.08f * up);
      });
    case 11:  // waving
      return CharaPoseMotion(75, [](float t, CharaPose& p) {
        const float up = PoseBump(std::min(1.0f, t * 1.3f));
        PoseRotate(p, 15, 2, -2.6f * up);
        PoseRotate(p, 16, 2, 0.45f * std::sin(8 * std::numbers::pi_v<float> * t) * up);
      });
    case 16:  // bowing
      return CharaPoseMotion(70, [](float t, CharaPose& p) {
        PoseRotate(p, 6, 0, 0.9f * PoseBump(t));
        PoseRotate(p, 11, 0, -0.3f * PoseBump(t));
        PoseRotate(p, 15, 0, -0.3f * PoseBump(t));
      });
    case 17:  // laughing
      return CharaPoseMotion(70, [](float t, CharaPose& p) {
        PoseRotate(p, kCharacterLeanFrame, 0,
                   -0.18f * std::fabs(std::sin(6 * std::numbers::pi_v<float> * t)) * PoseBump(t));
        PoseRotate(p, 11, 2, 0.2f * PoseBump(t));
        PoseRotate(p, 15, 2, -0.2f * PoseBump(t));
        PoseRotate(p, 12, 0, -1.2f * PoseBump(t));
        PoseRotate(p, 16, 0, -1.2f * PoseBump(t));
      });
    case 19:  // pointing ahead
      return CharaPoseMotion(70, [](float t, CharaPose& p) { PoseRotate(p, 15, 0, -1.45f * PoseBump(t)); });
    case 20:  // clapping
      return CharaPoseMotion(70, [](float t, CharaPose& p) {
        PoseRotate(p, 11, 0, -0.5f * PoseBump(t));
        PoseRotate(p, 15, 0, -0.5f * PoseBump(t));
        const float clap = 0.5f + 0.5f * std::sin(10 * std::numbers::pi_v<float> * t);
        PoseRotate(p, 12, 0, -(1.2f + 0.2f * clap) * PoseBump(t));
        PoseRotate(p, 16, 0, -(1.2f + 0.2f * clap) * PoseBump(t));
        p[10].move[0] = -3 * clap * PoseBump(t);
        p[13].move[0] = 3 * clap * PoseBump(t);
      });
    case 21:  // shrugging
      return CharaPoseMotion(60, [](float t, CharaPose& p) {
        p[10].move[1] = p[13].move[1] = 4 * PoseBump(t);
        PoseRotate(p, 11, 2, 0.3f * PoseBump(t));
        PoseRotate(p, 15, 2, -0.3f * PoseBump(t));
        PoseRotate(p, 12, 0, -1.2f * PoseBump(t));
        PoseRotate(p, 16, 0, -1.2f * PoseBump(t));
      });
    case 31:  // sitting on the ground
      return CharaPoseMotion(90, [](float t, CharaPose& p) {
        p[0].move[1] = -76;
        PoseRotate(p, 1, 0, -1.35f);
        PoseRotate(p, 3, 0, -1.35f);
        PoseRotate(p, 2, 0, 0.5f);
        PoseRotate(p, 5, 0, 0.5f);
        PoseRotate(p, 11, 0, -0.5f);
        PoseRotate(p, 15, 0, -0.5f);
        PoseRotate(p, 6, 0, 0.05f * std::sin(2 * std::numbers::pi_v<float> * t));
      });
    case 32:  // glancing around
      return CharaPoseMotion(100, [](float t, CharaPose& p) {
        PoseSwing(p, t, 0.02f, 0.04f, 0.4f);
        PoseRotate(p, kCharacterLeanFrame, 1, 0.45f * std::sin(2 * std::numbers::pi_v<float> * t));
      });
    case 33:  // nodding
      return CharaPoseMotion(45, [](float t, CharaPose& p) {
        PoseRotate(p, kCharacterLeanFrame, 0, 0.2f * std::fabs(std::sin(2 * std::numbers::pi_v<float> * t)));
      });
    case 43:  // sitting down
      return CharaPoseMotion(
          40, [](float t, CharaPose& p) { PoseSeat(p, 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * t)); });
    case 44:  // seated
      return CharaPoseMotion(120, [](float t, CharaPose& p) {
        PoseSeat(p, 1.0f);
        PoseRotate(p, 6, 0, 0.04f * std::sin(2 * std::numbers::pi_v<float> * t));
      });
    case 45:  // standing up
      return CharaPoseMotion(
          40, [](float t, CharaPose& p) { PoseSeat(p, 0.5f + 0.5f * std::cos(std::numbers::pi_v<float> * t)); });
    case 117:  // turning right in place
    case 118:  // turning left
      return CharaPoseMotion(36, [slot](float t, CharaPose& p) {
        PoseSwing(p, t, 0.25f, 0.1f, 1.0f);
        PoseRotate(p, 0, 1, (slot == 117 ? -0.3f : 0.3f) * PoseBump(t));
      });
    default:
      return CharaPoseMotion(60, [](float t, CharaPose& p) { PoseSwing(p, t, 0.02f, 0.05f, 0.4f); });
  }
}

// The hands' own motion during a gesture: the hand parts' frames 14 and 19
// (which rest where the skeleton's are) curl and open.
Tod2Motion CharaHandMotion(int slot) {
  Tod2Motion motion;
  const int frames = slot == 3 ? 90 : 60;
  for (int n = 0; n < frames; ++n) {
    const float t = static_cast<float>(n) / static_cast<float>(frames);
    std::vector<Tod2Entry> record;
    for (WORD f : {static_cast<WORD>(kCharacterLeftHand), static_cast<WORD>(kCharacterRightHand)}) {
      Tod2Entry e;
      e.frame = f;
      e.kind = 13;
      CharaAxisQuaternion(0, -0.35f * PoseBump(t) * (f == kCharacterRightHand ? 1.0f : 0.4f), e.quaternion);
      record.push_back(e);
    }
    motion.frames.push_back(std::move(record));
  }
  return motion;
}

// Expression set `set` of dense kind `dense`: eyes and mouth at the frames
// the idle pairs name; between them the values run linearly.
Tod2Motion CharaExpressionSet(int dense, int set) {
  struct Key {
    float eyes, mouthWidth, mouthHeight;
  };
  const float wide = 1.0f + 0.04f * static_cast<float>(set) + 0.01f * static_cast<float>(dense % 4);
  const Key keys[5] = {{1, wide, 1}, {0.1f, wide, 1}, {0.5f, wide, 1}, {0.8f, 1.4f * wide, 0.6f}, {1, wide, 2.5f}};
  Tod2Motion motion;
  for (int n = 0; n < kCharaExpressionFrames; ++n) {
    const int a = std::min(n / 3, 4), b = std::min(a + 1, 4);
    const float f = a == b ? 0.0f : static_cast<float>(n - 3 * a) / 3.0f;
    std::vector<Tod2Entry> record;
    Tod2Entry eyes;
    eyes.frame = kCharaEyeFrame;
    eyes.kind = 12;
    eyes.translation[0] = 8, eyes.translation[1] = 7;
    eyes.scale[1] = keys[a].eyes + (keys[b].eyes - keys[a].eyes) * f;
    Tod2Entry mouth;
    mouth.frame = kCharaMouthFrame;
    mouth.kind = 12;
    mouth.translation[0] = 8.5f;
    mouth.scale[2] = keys[a].mouthWidth + (keys[b].mouthWidth - keys[a].mouthWidth) * f;
    mouth.scale[1] = keys[a].mouthHeight + (keys[b].mouthHeight - keys[a].mouthHeight) * f;
    record.push_back(eyes);
    record.push_back(mouth);
    motion.frames.push_back(std::move(record));
  }
  return motion;
}

// The seagull's skeleton in world units: a body about 40 long, wings
// spanning about 110.
const std::vector<SkeletonFrame>& GullSkeleton() {
  static const std::vector<SkeletonFrame> frames = {
      {0xFFFF, {0, 0, 0}},  // body
      {0, {0, 4, 20}},      // head
      {0, {5, 2, 3}},       // left wing
      {2, {25, 0, 0}},      // left wing tip
      {0, {-5, 2, 3}},      // right wing
      {4, {-25, 0, 0}},     // right wing tip
      {0, {0, 0, -14}},     // tail
  };
  return frames;
}

XvmdModel GullSkeletonModel() {
  static const std::vector<std::string> names = {"body", "head", "wing_l", "wingtip_l", "wing_r", "wingtip_r", "tail"};
  return SkeletonFigureModel(GullSkeleton(), names, 2.0f);
}

// The body part: linked one to one to the skeleton's frames, one box per
// frame in that frame's space (so the bones are the identity).
XvmdModel GullBodyModel() {
  const std::vector<FrameBox> boxes = {
      {0, {-4.5f, -4.5f, -16}, {4.5f, 4.5f, 18}},             // body
      {1, {-3, -3, -4}, {3, 3.5f, 5}},                        // head
      {1, {-0.8f, -1.2f, 5}, {0.8f, 0.4f, 10}},               // beak
      {kCharaGullLeftWing, {0, -0.6f, -7}, {25, 0.6f, 6}},    // left wing
      {kCharaGullLeftTip, {0, -0.5f, -6}, {22, 0.5f, 3}},     // its tip
      {kCharaGullRightWing, {-25, -0.6f, -7}, {0, 0.6f, 6}},  // right wing
      {kCharaGullRightTip, {-22, -0.5f, -6}, {0, 0.5f, 3}},   // its tip
      {6, {-5, -0.5f, -10}, {5, 0.5f, 0}},                    // tail
  };
  const std::vector<SkeletonFrame>& skeleton = GullSkeleton();
  std::vector<std::array<float, 3>> rest(skeleton.size());
  XvmdModel model;
  model.hasLinks = true;
  for (std::size_t i = 0; i < skeleton.size(); ++i) {
    for (int k = 0; k < 3; ++k)
      rest[i][k] = skeleton[i].translation[k] + (skeleton[i].parent != 0xFFFF ? rest[skeleton[i].parent][k] : 0.0f);
    model.frames.push_back(XvmdFrame{});
    model.links.push_back({static_cast<WORD>(i), static_cast<WORD>(i)});
  }
  AddFrameBoxes(model, boxes, [&](const FrameBox& box, float lo[3], float hi[3]) {
    for (int k = 0; k < 3; ++k) {
      lo[k] = rest[box.frame][k] + box.lo[k];
      hi[k] = rest[box.frame][k] + box.hi[k];
    }
  });
  return model;
}

// Motion 0 glides (the wings held a little up, swaying slowly); motion 1
// beats the wings about the body's long axis, the tips following a little
// late, the body rising and falling against the beat.
Tod2Motion GullMotion(int slot) {
  const bool flap = slot == 1;
  const int frames = flap ? 20 : 60;
  const auto& skeleton = GullSkeleton();
  const float twoPi = 2 * std::numbers::pi_v<float>;
  Tod2Motion motion;
  for (int n = 0; n < frames; ++n) {
    const float t = static_cast<float>(n) / static_cast<float>(frames);
    const float wing = flap ? 0.75f * std::sin(twoPi * t) : 0.12f + 0.04f * std::sin(twoPi * t);
    const float tip = flap ? 0.4f * std::sin(twoPi * t - 0.6f) : -0.05f;
    std::vector<Tod2Entry> record;
    for (WORD f = 0; f < kCharaGullFrames; ++f) {
      Tod2Entry e;
      e.frame = f;
      e.kind = 13;
      for (int k = 0; k < 3; ++k) e.translation[k] = skeleton[f].translation[k];
      if (f == 0 && flap) e.translation[1] -= 1.5f * std::sin(twoPi * t);
      float angle = 0;
      if (f == kCharaGullLeftWing) angle = wing;
      if (f == kCharaGullRightWing) angle = -wing;
      if (f == kCharaGullLeftTip) angle = tip;
      if (f == kCharaGullRightTip) angle = -tip;
      CharaAxisQuaternion(2, angle, e.quaternion);
      record.push_back(e);
    }
    motion.frames.push_back(std::move(record));
  }
  return motion;
}

}  // namespace

bool CharaVariant(int slot, int variant, WORD* model, WORD* texture) {
  struct SlotList {
    WORD firstModel;
    int count;
  };
  static constexpr SlotList lists[kCharaSlotLists] = {
      {kCharaFaceModel, kCharaFaceVariants},   {kCharaHairModel, kCharaHairVariants},
      {kCharaBodyModel, kCharaBodyVariants},   {kCharaHeadGearModel, kCharaHeadGearVariants},
      {kCharaLowerModel, kCharaLowerVariants}, {kCharaHandModel, kCharaHandVariants},
      {kCharaItemModel, kCharaItemVariants}};
  if (slot < 0 || slot >= kCharaSlotLists || variant < 0 || variant >= lists[slot].count) return false;
  *model = static_cast<WORD>(lists[slot].firstModel + variant);
  switch (slot) {
    case 0:  // the skin of the face, the same near and far
      *texture = static_cast<WORD>(variant % 4);
      break;
    case 1:
      *texture = static_cast<WORD>(4 + variant % 4);
      break;
    case 2:
      *texture = static_cast<WORD>(8 + variant);
      break;
    case 3:
      *texture = static_cast<WORD>(13 + variant);
      break;
    case 4:
      *texture = static_cast<WORD>(17 + variant);
      break;
    case 5:  // bare hands wear the first skin, gloves their leather
      *texture = variant < 3 ? 0 : 22;
      break;
    default:
      *texture = static_cast<WORD>(23 + variant);
      break;
  }
  return true;
}

const std::vector<CharaMotionDef>& CharaMotionDefs() {
  // Expressions: 0 rest, 1 blinking, 2 eyes half shut now and then, 3 smile,
  // 4 mouth open, 5 eyes shut.
  static const std::vector<CharaMotionDef> defs = {
      {0, true, 0xFFFF, 1, 0, false, "standing"},
      {1, true, 0xFFFF, 1, 0, false, "walking"},
      {2, true, 0xFFFF, 1, 0, false, "running"},
      {3, true, 0xFFFF, 4, 0, true, "talking"},
      {4, true, 0xFFFF, 1, 0, false, "arms crossed"},
      {5, true, 0xFFFF, 2, 0, false, "leaning"},
      {kCharaVendorMotion, true, 0xFFFF, 1, 0, false, "calling out wares"},
      {11, false, 0xFFFF, 3, 10, true, "waving"},
      {16, false, 33, 5, 10, false, "bowing, then a nod"},
      {17, false, 0xFFFF, 4, 10, false, "laughing"},
      {19, false, 0xFFFF, 1, 10, true, "pointing"},
      {20, false, 0xFFFF, 3, 10, false, "clapping"},
      {21, false, 0xFFFF, 2, 10, false, "shrugging"},
      {31, true, 0xFFFF, 2, 0, false, "sitting on the ground"},
      {32, false, 0xFFFF, 1, 0, false, "glancing around"},
      {33, false, 0xFFFF, 1, 5, false, "nodding"},
      {43, false, 44, 1, 0, false, "sitting down"},
      {44, true, 45, 2, 0, false, "seated"},
      {45, false, 0xFFFF, 1, 0, false, "standing up"},
      {117, false, 0xFFFF, 1, 0, false, "turning right"},
      {118, false, 0xFFFF, 1, 0, false, "turning left"},
  };
  return defs;
}

bool HasCharaMotion(int slot) {
  for (const CharaMotionDef& d : CharaMotionDefs())
    if (d.slot == slot) return true;
  return false;
}

const std::vector<CharaEntryDef>& CharaKindDefs() {
  // Flags: bit 0 no turning in place. Classes: 2 seated at a seat (the
  // anchored pose), 3 on the ground. Links: mode, first hand, second hand,
  // third (-1 none).
  static const std::vector<CharaEntryDef> defs = {
      {0, 0, {0, -1, -1, -1}, 0, 0},
      {1, 1, {0, -1, -1, -1}, 1, 0},
      {2, 2, {0, -1, -1, -1}, 1, 0},
      {3, 4, {0, -1, -1, -1}, 0, 0},
      {11, 43, {0, -1, -1, -1}, 0, kCharaSeatClass},
      {15, 5, {0, -1, -1, -1}, 0, 0},
      {24, 3, {0, -1, -1, -1}, 0, 0},
      {kCharaVendorKind,
       kCharaVendorMotion,
       {3, kCharaLanternPart, -1, -1},
       0,
       0,
       {{{1, kCharaVendorCallTime, kCharaVendorCallSound, kCharacterHeadFrame},
         {3, kCharaVendorCallTime, kCharaVendorLightEffect, 0}}}},
      {26, 4, {0, -1, -1, -1}, 0, 0},
      {27, 5, {0, -1, -1, -1}, 0, 0},
      {kCharaSailorKind, 5, {3, -1, kCharaSabrePart, -1}, 0, 0},
      {31, 31, {0, -1, -1, -1}, 1, 3},
      {58, 1, {0, -1, -1, -1}, 1, 0},
  };
  return defs;
}

bool IsCharaSeatKind(int kind) {
  return std::find(std::begin(kCharaSeatKinds), std::end(kCharaSeatKinds), kind) != std::end(kCharaSeatKinds);
}

const std::vector<CharaEntryDef>& CharaActionDefs() {
  // Flags and class here are the low and high bytes of the no-head-turn
  // value: gestures that bend the body keep the head still.
  static const std::vector<CharaEntryDef> defs = {
      {11, 11, {2, -1, -1, -1}, 0, 0}, {16, 16, {0, -1, -1, -1}, 1, 0}, {17, 17, {0, -1, -1, -1}, 0, 0},
      {19, 19, {2, -1, -1, -1}, 0, 0}, {20, 20, {0, -1, -1, -1}, 0, 0}, {21, 21, {0, -1, -1, -1}, 0, 0},
      {32, 32, {0, -1, -1, -1}, 0, 0}, {33, 33, {0, -1, -1, -1}, 1, 0},
  };
  return defs;
}

CharaKindValues CharaKindValuesOf(int dense) {
  if (dense == kCharaGullDense) return {20.0f, 10.0f, 110.0f};
  const float grow = dense < 10 ? 0.0f : 4.0f;
  return {172.0f + grow + static_cast<float>(dense % 3) * 2.0f, 150.0f + grow, 26.0f + grow};
}

std::vector<RenderResource> CharacterResources() {
  std::vector<RenderResource> out;
  auto model = [&out](WORD number, const XvmdModel& m) {
    out.push_back({kCharaModelResourceBase + number, BuildXvmd(m)});
  };
  for (int dense = 0; dense < kCharaSkeletonKinds; ++dense)
    model(static_cast<WORD>(kCharaSkeletonModel + dense), CharaSkeletonModel(dense));
  model(kCharaSimplifiedModel, CharaSimplifiedFigure());
  for (int v = 0; v < kCharaFaceVariants; ++v) model(static_cast<WORD>(kCharaFaceModel + v), CharaFaceModel(v));
  for (int v = 0; v < kCharaHairVariants; ++v) model(static_cast<WORD>(kCharaHairModel + v), CharaHairModel(v));
  for (int v = 0; v < kCharaBodyVariants; ++v) model(static_cast<WORD>(kCharaBodyModel + v), CharaBodyModel(v));
  for (int v = 0; v < kCharaHeadGearVariants; ++v)
    model(static_cast<WORD>(kCharaHeadGearModel + v), CharaHeadGearModel(v));
  for (int v = 0; v < kCharaLowerVariants; ++v) model(static_cast<WORD>(kCharaLowerModel + v), CharaLowerModel(v));
  for (int v = 0; v < kCharaHandVariants; ++v) model(static_cast<WORD>(kCharaHandModel + v), CharaHandModel(v));
  for (int v = 0; v < kCharaItemVariants; ++v) model(static_cast<WORD>(kCharaItemModel + v), CharaItemModel(v));
  model(kCharaGullSkeletonModel, GullSkeletonModel());
  model(kCharaGullBodyModel, GullBodyModel());
  for (int t = 0; t < kCharaTextureCount; ++t)
    out.push_back({kCharaTextureResourceBase + static_cast<DWORD>(t), BuildXftx(CharaTexture(t))});
  // Every motion number the built-in tables give any kind, slot and variant.
  std::vector<int> numbers;
  for (int dense = 0; dense < kMotionKinds; ++dense)
    for (int slot = 0; slot < kMotionSlots; ++slot)
      for (int v = 0; v < kMotionVariants; ++v) {
        const int n = builtin::kCharaMotions[dense][slot][v];
        if ((n & 0x8000) == 0 && std::find(numbers.begin(), numbers.end(), n) == numbers.end()) numbers.push_back(n);
      }
  std::sort(numbers.begin(), numbers.end());
  for (int n : numbers) {
    int gullSlot = -1;
    for (int slot = 0; slot < 2; ++slot)
      if (builtin::kCharaMotions[kCharaGullDense][slot][0] == n) gullSlot = slot;
    if (gullSlot >= 0) {
      out.push_back({kCharaMotionResourceBase + static_cast<DWORD>(n), BuildTod2(GullMotion(gullSlot))});
      continue;
    }
    // Past the slots: the animals' idle and walk (from 200), then the hand
    // motions.
    const Tod2Motion motion = n < kMotionSlots           ? CharaMotion(n)
                              : n < kCharaHandMotionBase ? CharaMotion((n - 200) % 2)
                                                         : CharaHandMotion(n - kCharaHandMotionBase);
    out.push_back({kCharaMotionResourceBase + static_cast<DWORD>(n), BuildTod2(motion)});
  }
  for (int dense = 0; dense < kSubMotionKinds; ++dense)
    for (int set = 0; set < kSubMotionsPerKind; ++set) {
      const int n = builtin::kCharaSubMotions[dense][set];
      out.push_back({kCharaExpressionResourceBase + static_cast<DWORD>(n), BuildTod2(CharaExpressionSet(dense, set))});
    }
  // The cloth and hair the variant records name.
  for (RenderResource& r : CharaClothResources()) out.push_back(std::move(r));
  return out;
}

XvmdModel CharaHairPartModel(int variant) {
  return CharaHairModel(variant);
}

XvmdModel CharaBodyPartModel(int variant) {
  return CharaBodyModel(variant);
}

}  // namespace datagen
