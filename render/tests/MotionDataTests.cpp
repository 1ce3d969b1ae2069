/*
 * Builds TOD2 and FCVD motion files in memory with the data generator, loads them through
 * CMotionDataCreator, and checks how each motion poses model frames or a camera at given times.
 * Load pairs the creator with a cast to CMotionData and hands back an owner that deletes the
 * resource. RestPose gives a chain of frames, each one unit above its parent, for motions to pose.
 * The malformed-file test patches single fields of generated bytes, or builds overlapping records
 * by hand, and expects each load to fail rather than loop or blow up in work.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "render/Camera.h"
#include "render/MotionDataCreator.h"
#include "render/MotionDataFCV.h"
#include "render/MotionDataTOD2.h"
#include "render/tests/RenderTestUtil.h"
#include "tools/datagen/MotionWriter.h"

namespace motion_data_tests {

namespace {

using datagen::Bytes;
using rendertest::PutU16;
using rendertest::PutU32;
using rendertest::ToBlock;

// Deletes the resource with delete, so each Owned pointer is the only owner of a motion loaded by
// Load.
struct MotionDeleter {
  void operator()(C3DResource* r) const { delete r; }
};
template <typename T>
using Owned = std::unique_ptr<T, MotionDeleter>;

// Gives null when the creator refuses the bytes or when CastTo finds no CMotionData; otherwise it
// gives the motion seen through its CMotionData type.
Owned<CMotionData> Load(const Bytes& bytes) {
  CMotionDataCreator creator;
  CDataBlock block = ToBlock(bytes);
  C3DResource* r = creator.CreateResource(block);
  return Owned<CMotionData>(r ? static_cast<CMotionData*>(r->CastTo(CMotionData::ms_typeID)) : nullptr);
}

// Frame 0 is the root (parent 0xFFFF), and each frame i > 0 hangs from i - 1, offset (0, 1, 0).
// For example, n = 3 gives the chain 0 -> 1 -> 2.
std::vector<SFrameRest> RestPose(int n) {
  std::vector<SFrameRest> rest(n);
  for (int i = 0; i < n; ++i) {
    rest[i].parent = i == 0 ? 0xFFFF : static_cast<WORD>(i - 1);
    rest[i].translation = D3DXVECTOR4(0, 1, 0, 1);
  }
  return rest;
}

// Sample n sets frame f's translation to (n, f, 0) with kind 3, so x tells which sample was
// applied and y which frame.
datagen::Tod2Motion TranslationMotion(int frames, int modelFrames) {
  datagen::Tod2Motion m;
  for (int n = 0; n < frames; ++n) {
    std::vector<datagen::Tod2Entry> record;
    for (int f = 0; f < modelFrames; ++f) {
      datagen::Tod2Entry e;
      e.frame = static_cast<WORD>(f);
      e.kind = 3;
      e.translation[0] = static_cast<float>(n);
      e.translation[1] = static_cast<float>(f);
      record.push_back(e);
    }
    m.frames.push_back(record);
  }
  return m;
}

// Ten samples give a length of 10 / 60 s. Time 0 picks sample 0, a time just past 1/60 picks
// sample 1, 5 s past the end clamps to the last sample 9, and -1 clamps to sample 0. The y of 1 is
// the frame index written by the motion.
TEST(MotionTod2, FrameChoiceAndClamping) {
  auto motion = Load(datagen::BuildTod2(TranslationMotion(10, 2)));
  ASSERT_NE(motion, nullptr);
  // Four tag characters plus the terminator.
  char tag[5];
  motion->GetFormatTag(tag);
  EXPECT_STREQ(tag, "TOD2");
  EXPECT_EQ(motion->GetBinding().kind, CMotionData::kBindModel);
  EXPECT_EQ(motion->GetBinding().entryCount, 2);
  EXPECT_FLOAT_EQ(motion->GetLength(), 10.0f / 60.0f);
  auto rest = RestPose(2);
  SModelFrames frames;
  ASSERT_TRUE(frames.InitFromRestPose(rest));
  struct Case {
    float time;
    float x;
  } cases[] = {{0, 0}, {1.0f / 60.0f + 1e-4f, 1}, {5.0f, 9}, {-1.0f, 0}};
  for (const Case& c : cases) {
    motion->ApplyToModel(frames, c.time);
    EXPECT_FLOAT_EQ(frames.frames[1].Translation().x, c.x) << c.time;
    EXPECT_FLOAT_EQ(frames.frames[1].Translation().y, 1.0f);
    EXPECT_TRUE(frames.frames[1].flags & SModelFrame::kTranslation);
  }
}

// One sample carries four entries. Kind 1 writes angles and a translation to frame 0, and kind 14
// writes a quaternion to frame 1. There is also a kind 6 entry and an entry for frame 7, which the
// two-frame pose lacks. The load must still succeed and bind to a model.
TEST(MotionTod2, KindsSetTheirValuesAndFlags) {
  datagen::Tod2Motion m;
  datagen::Tod2Entry angles;
  angles.frame = 0;
  angles.kind = 1;
  angles.angles[1] = 0.5f;
  angles.translation[2] = 3;
  datagen::Tod2Entry quat;
  quat.frame = 1;
  quat.kind = 14;
  quat.quaternion[0] = 1, quat.quaternion[3] = 0;
  datagen::Tod2Entry camera;  // kind 6 in a model motion is never applied
  camera.frame = 0;
  camera.kind = 6;
  datagen::Tod2Entry beyond;  // a frame index past the instance's frames
  beyond.frame = 7;
  beyond.kind = 3;
  m.frames.push_back({angles, quat, camera, beyond});
  auto motion = Load(datagen::BuildTod2(m));
  ASSERT_NE(motion, nullptr);
  EXPECT_EQ(motion->GetBinding().kind, CMotionData::kBindModel);
  auto rest = RestPose(2);
  SModelFrames frames;
  frames.InitFromRestPose(rest);
  // Update first, so the later checks show that ApplyToModel clears frame 0's local-built and
  // world-current flags. With those cleared, the frame is built again from its new values.
  frames.Update();
  motion->ApplyToModel(frames, 0);
  const SModelFrame& f0 = frames.frames[0];
  EXPECT_EQ(f0.flags & (SModelFrame::kAngles | SModelFrame::kQuaternion), SModelFrame::kAngles);
  EXPECT_EQ(f0.flags & (SModelFrame::kLocalBuilt | SModelFrame::kWorldCurrent), 0u);
  EXPECT_FLOAT_EQ(frames.frames[0].Angles().y, 0.5f);
  EXPECT_FLOAT_EQ(frames.frames[0].Translation().z, 3.0f);
  EXPECT_FLOAT_EQ(frames.frames[0].Translation().w, 1.0f);
  EXPECT_EQ(frames.frames[1].flags & (SModelFrame::kAngles | SModelFrame::kQuaternion), SModelFrame::kQuaternion);
  EXPECT_FLOAT_EQ(frames.frames[1].Quaternion().x, 1.0f);
}

// Two camera samples move the eye from z = 0 to z = 100, looking at the origin with fov 1. At 1 s
// the time clamps to the last sample, so the eye sits at z = 100 and the view plane size is 2
// tan(fov / 2) = 2 tan(0.5).
TEST(MotionTod2, CameraMotionMovesTheCamera) {
  datagen::Tod2Motion m;
  for (int n = 0; n < 2; ++n) {
    datagen::Tod2Entry e;
    e.kind = 6;
    e.eye[0] = 0, e.eye[1] = 10, e.eye[2] = 100.0f * n;
    e.target[0] = 0, e.target[1] = 0, e.target[2] = 0;
    e.fov = 1.0f;
    m.frames.push_back({e});
  }
  auto motion = Load(datagen::BuildTod2(m));
  ASSERT_NE(motion, nullptr);
  EXPECT_EQ(motion->GetBinding().kind, CMotionData::kBindCamera);
  CCamera camera;
  motion->ApplyToCamera(camera, 1.0f);
  EXPECT_FLOAT_EQ(camera.GetEye().z, 100.0f);
  EXPECT_NEAR(camera.GetViewPlaneSize(), 2 * std::tan(0.5f), 1e-4);
  // Halfway blended from an eye at z = 0.
  CCamera blended;
  // The camera starts with its eye at z = 0 and its target at z = -1. Halfway toward the last
  // sample (eye z = 100, target z = 0), the eye reaches 50 and the target -0.5.
  blended.SetEyeTargetUp(D3DXVECTOR4(0, 10, 0, 1), D3DXVECTOR4(0, 0, -1, 1), D3DXVECTOR4(0, 1, 0, 0));
  motion->ApplyToCameraBlended(blended, 1.0f, 0.5f);
  EXPECT_NEAR(blended.GetEye().z, 50.0f, 1e-4);
  EXPECT_NEAR(blended.GetTarget().z, -0.5f, 1e-4);
}

// Step takes the first key at or after x, so any x in (0, 10] gives 6 and x <= 0 gives 2. Linear
// at x = 5 gives 2 + 4 * 0.5 = 4. Hermite at s = 0.5 weighs the values by 0.5 each and the
// tangents by 0.125 and -0.125: 1 + 3 + 0.125 + 0.125 = 4.25.
TEST(MotionFcv, CurveEvaluation) {
  // Keys at frames 0 and 10 with values 2 and 6; Hermite tangents 1 and -1.
  struct Case {
    BYTE interpolation;
    float x;
    float expected;
  } cases[] = {
      {0, 0.0f, 2.0f},
      {0, 0.5f, 6.0f},
      {0, 10.0f, 6.0f},
      {0, -3.0f, 2.0f},  // step: first key at or after x
      {1, 0.0f, 2.0f},
      {1, 5.0f, 4.0f},
      {1, 10.0f, 6.0f},
      {1, -3.0f, 2.0f},  // linear
      {2, 1e-6f, 2.0f},
      {2, 10.0f, 6.0f},  // Hermite at s = 0 and 1
      {2, 5.0f, 0.5f * 2 + 0.5f * 6 + 0.125f * 1 + (-0.125f) * -1},
  };
  for (const Case& c : cases) {
    datagen::FcvMotion m;
    m.length = 11;
    datagen::FcvCurve curve;
    curve.interpolation = c.interpolation;
    curve.channel = 6;
    curve.keys = {{0, 2.0f, 0, 1.0f}, {10, 6.0f, -1.0f, 0}};
    m.curves.push_back(curve);
    auto motion = Load(datagen::BuildFcvd(m));
    ASSERT_NE(motion, nullptr);
    auto* fcv = static_cast<CMotionDataFCV*>(motion.get());
    EXPECT_NEAR(fcv->GetCurves()[0].Evaluate(c.x), c.expected, 1e-4) << int(c.interpolation) << " at " << c.x;
  }
  // Quadratic segments use the absolute time: c2 x^2 + c1 x + c0.
  datagen::FcvMotion q;
  q.length = 21;
  datagen::FcvCurve curve;
  curve.interpolation = 3;
  curve.channel = 6;
  // Going by the expectations, each segment is {last frame, c0, c1, c2}. Up to frame 10 the curve
  // is the constant 1; beyond it the value is x + 0.5 x^2, so x = 12 gives 12 + 72 = 84.
  curve.segments = {{10, 1.0f, 0.0f, 0.0f}, {20, 0.0f, 1.0f, 0.5f}};
  q.curves.push_back(curve);
  auto motion = Load(datagen::BuildFcvd(q));
  ASSERT_NE(motion, nullptr);
  const auto& c = static_cast<CMotionDataFCV*>(motion.get())->GetCurves()[0];
  EXPECT_FLOAT_EQ(c.Evaluate(0), 1.0f);
  EXPECT_FLOAT_EQ(c.Evaluate(10), 1.0f);
  EXPECT_FLOAT_EQ(c.Evaluate(12), 12 + 0.5f * 144);
  EXPECT_FLOAT_EQ(c.Evaluate(20), 20 + 0.5f * 400);
}

// Curves on channels 6, 7 and 8 move frame 1 linearly from 0 to 30 over 30 frames. A one-key curve
// on channel 3 sets frame 0's x angle to 0.25. The binding covers frames 0 and 1, hence the entry
// count of 2.
TEST(MotionFcv, ModelCurvesAndTimeClamping) {
  datagen::FcvMotion m;
  m.length = 31;
  for (BYTE channel : {6, 7, 8}) {
    datagen::FcvCurve c;
    c.channel = channel;
    c.index = 1;
    c.keys = {{0, 0.0f}, {30, 30.0f}};
    m.curves.push_back(c);
  }
  datagen::FcvCurve rx;
  rx.channel = 3;
  rx.index = 0;
  rx.keys = {{30, 0.25f}};
  m.curves.push_back(rx);
  auto motion = Load(datagen::BuildFcvd(m));
  ASSERT_NE(motion, nullptr);
  EXPECT_EQ(motion->GetBinding().kind, CMotionData::kBindCurveModel);
  EXPECT_EQ(motion->GetBinding().entryCount, 2);
  auto rest = RestPose(2);
  SModelFrames frames;
  frames.InitFromRestPose(rest);
  auto* fcv = static_cast<CMotionDataFCV*>(motion.get());
  // Seconds turn into frames at 60 per second. Ten seconds would be 600 but is held at 30, the
  // last frame of a length of 31, while -0.5 s stays -30. So 0.25 s is frame 15, and x and z read
  // 15.
  EXPECT_FLOAT_EQ(fcv->FramesAt(10.0f), 30.0f);   // held at the last frame
  EXPECT_FLOAT_EQ(fcv->FramesAt(-0.5f), -30.0f);  // negative times are not clamped
  motion->ApplyToModel(frames, 0.25f);            // frame 15
  EXPECT_FLOAT_EQ(frames.frames[1].Translation().x, 15.0f);
  EXPECT_FLOAT_EQ(frames.frames[1].Translation().z, 15.0f);
  EXPECT_EQ(frames.frames[0].flags & SModelFrame::kAngles, SModelFrame::kAngles);
  EXPECT_FLOAT_EQ(frames.frames[0].Angles().x, 0.25f);
  // Blended by 0.5 from the rest translation (0, 1, 0).
  SModelFrames blended;
  blended.InitFromRestPose(rest);
  blended.frames[1].flags &= ~SModelFrame::kTranslation;
  motion->ApplyToModelBlended(blended, rest, 0.25f, 0.5f);
  EXPECT_FLOAT_EQ(blended.frames[1].Translation().x, 7.5f);
  EXPECT_FLOAT_EQ(blended.frames[1].Translation().y, 8.0f);
  EXPECT_TRUE(blended.frames[1].flags & SModelFrame::kBlended);
}

TEST(MotionFcv, SlotChannelIndexIsLimitedToTheMap) {
  datagen::FcvMotion m;
  m.length = 2;
  for (WORD index : {0, 2, 3, 500}) {
    datagen::FcvCurve c;
    c.channel = 17;
    c.index = index;
    c.keys = {{1, 1.0f}};
    m.curves.push_back(c);
  }
  datagen::FcvCurve c;
  c.channel = 21;
  c.index = 9;  // channels 20..22 past the groups go to the last group
  c.keys = {{1, 1.0f}};
  m.curves.push_back(c);
  auto motion = Load(datagen::BuildFcvd(m));
  ASSERT_NE(motion, nullptr);
  EXPECT_EQ(motion->GetBinding().kind, CMotionData::kBindCurveSlots);
  const auto& map = static_cast<CMotionDataFCV*>(motion.get())->GetMap();
  // The values are curve positions in the file: map[0] holds curve 0 (index 0), map[12] holds
  // curve 1 (index 2), and map[19] holds curve 4, the one on channel 21.
  ASSERT_EQ(map.size(), 21u);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[12], 1);
  EXPECT_EQ(map[19], 4);
  int used = 0;
  for (int v : map) used += v >= 0;
  EXPECT_EQ(used, 3);  // indexes 3 and 500 had no place
}

// Eye channels 9 to 11 give an eye of (0, 5, 10 -> 20), so at 5 / 60 s (frame 5) eye z is 15.
// Since only the target's z curve exists, the camera keeps its own target, which the expectation
// shows at z = -1. The value 1 on channel 16 gives a view plane size of 2 tan(0.5).
TEST(MotionFcv, CameraChannels) {
  datagen::FcvMotion m;
  m.length = 11;
  auto add = [&](BYTE channel, float a, float b) {
    datagen::FcvCurve c;
    c.channel = channel;
    c.keys = {{0, a}, {10, b}};
    m.curves.push_back(c);
  };
  add(9, 0, 0), add(10, 5, 5), add(11, 10, 20);
  add(14, -1, -1);  // target z only: x and y are missing, so the target stays
  add(16, 1.0f, 1.0f);
  auto motion = Load(datagen::BuildFcvd(m));
  ASSERT_NE(motion, nullptr);
  EXPECT_EQ(motion->GetBinding().kind, CMotionData::kBindCurveCamera);
  CCamera camera;
  motion->ApplyToCamera(camera, 5.0f / 60.0f);
  EXPECT_FLOAT_EQ(camera.GetEye().z, 15.0f);
  EXPECT_FLOAT_EQ(camera.GetTarget().z, -1.0f);  // the camera's own target
  EXPECT_NEAR(camera.GetViewPlaneSize(), 2 * std::tan(0.5f), 1e-5);
}

// Malformed files fail the load cleanly: null, no crash, no endless loop.
TEST(MotionData, MalformedFilesFailTheLoad) {
  const Bytes tod2 = datagen::BuildTod2(TranslationMotion(3, 2));
  datagen::FcvMotion fm;
  fm.length = 11;
  datagen::FcvCurve curve;
  curve.channel = 6;
  curve.keys = {{0, 1}, {5, 2}, {10, 3}};
  fm.curves.push_back(curve);
  const Bytes fcvd = datagen::BuildFcvd(fm);
  ASSERT_NE(Load(tod2), nullptr);
  ASSERT_NE(Load(fcvd), nullptr);
  // The first TOD2 record and the first FCVD curve are placed by 16-bit values at bytes 32..33 and
  // 16..17, counted in 16-byte units. The edits below patch fields at fixed offsets inside them.
  const DWORD record0 = 16 * (tod2[32] | (tod2[33] << 8));
  const DWORD curve0 = 16 * (fcvd[16] | (fcvd[17] << 8));

  struct Case {
    const char* what;
    const Bytes* base;
    std::function<void(Bytes&)> edit;
  } cases[] = {
      {"unknown magic", &tod2, [](Bytes& b) { b[0] = 'X'; }},
      {"tod2 truncated header", &tod2, [](Bytes& b) { b.resize(30); }},
      {"tod2 truncated entries", &tod2, [](Bytes& b) { b.resize(b.size() - 8); }},
      {"tod2 zero frames", &tod2, [](Bytes& b) { PutU16(b, 28, 0); }},
      {"tod2 negative frames", &tod2, [](Bytes& b) { PutU16(b, 28, 0x8000); }},
      {"tod2 huge frame count", &tod2, [](Bytes& b) { PutU16(b, 28, 0x7FFF); }},
      {"tod2 record past the end", &tod2, [](Bytes& b) { PutU32(b, 32, 0x0FFFFFFF); }},
      {"tod2 huge entry count", &tod2, [record0](Bytes& b) { PutU32(b, record0 + 4, 0xFFFFFFFF); }},
      {"tod2 zero entry size", &tod2, [record0](Bytes& b) { b[record0 + 16 + 14] = 0; }},
      {"tod2 entry past the end", &tod2, [record0](Bytes& b) { b[record0 + 16 + 14] = 0xFF; }},
      {"fcvd truncated", &fcvd, [](Bytes& b) { b.resize(b.size() - 12); }},
      {"fcvd zero length", &fcvd, [](Bytes& b) { PutU16(b, 12, 0); }},
      {"fcvd huge curve count", &fcvd, [](Bytes& b) { PutU16(b, 14, 0xFFFF); }},
      {"fcvd curve past the end", &fcvd, [](Bytes& b) { PutU32(b, 16, 0x0FFFFFFF); }},
      {"fcvd bad interpolation", &fcvd, [curve0](Bytes& b) { b[curve0 + 4] = 9; }},
      {"fcvd zero key distance", &fcvd, [curve0](Bytes& b) { PutU16(b, curve0 + 16, 0); }},
      {"fcvd keys never reach the end", &fcvd, [](Bytes& b) { PutU16(b, 12, 400); }},
      {"fcvd key distance past the end", &fcvd, [curve0](Bytes& b) { PutU16(b, curve0 + 16, 0xFFFF); }},
      {"fcvd huge segment count", &fcvd, [curve0](Bytes& b) { b[curve0 + 4] = 3, PutU32(b, curve0 + 8, 0x10000000); }},
      {"fcvd zero segments", &fcvd, [curve0](Bytes& b) { b[curve0 + 4] = 3, PutU32(b, curve0 + 8, 0); }},
  };
  // Each case edits its own copy of the base file, so no edit carries over into the next case, and
  // every edited copy must fail to load.
  for (const Case& c : cases) {
    Bytes bytes = *c.base;
    c.edit(bytes);
    EXPECT_EQ(Load(bytes), nullptr) << c.what;
  }
  // Offset tables that point many times at the same bytes: each would be
  // read and kept again, so the work grows with the square of the file's
  // size. Refused; the same offsets a few times over still load.
  {
    // One curve of 1001 keys plus 300 one-key curves. Pointing all 300 curve offsets at the long
    // curve would have its 1001-key chain read 301 times, which must be refused. Pointing just one
    // other curve at it must still load.
    datagen::FcvMotion many;
    many.length = 1001;
    datagen::FcvCurve longCurve;
    longCurve.channel = 6;
    for (int k = 0; k <= 1000; ++k) longCurve.keys.push_back({WORD(k), float(k)});
    many.curves.push_back(longCurve);
    datagen::FcvCurve shortCurve;
    shortCurve.channel = 6;
    shortCurve.keys = {{1000, 1}};
    for (int c = 0; c < 300; ++c) many.curves.push_back(shortCurve);
    Bytes aliased = datagen::BuildFcvd(many);
    ASSERT_NE(Load(aliased), nullptr);
    const DWORD first = aliased[16] | (aliased[17] << 8);
    // The curve offset table holds 4-byte entries from byte 16; entries 1 to 300 all get the first
    // curve's offset.
    for (int c = 1; c <= 300; ++c) PutU32(aliased, 16 + 4 * c, first);
    EXPECT_EQ(Load(aliased), nullptr) << "fcvd curves aliasing one long key chain";
    Bytes few = datagen::BuildFcvd(many);
    PutU32(few, 16 + 4, first);
    EXPECT_NE(Load(few), nullptr) << "fcvd two curves on one key chain";

    Bytes records = datagen::BuildTod2(TranslationMotion(300, 1));
    ASSERT_NE(Load(records), nullptr);
    // Frames 1 .. 299 all name record 0 (shared, not read again); frames
    // naming records that start one entry apart each read the rest of the
    // block again.
    Bytes shared = records;
    // Every frame from 1 on is given record 0's offset. This is the shared case that must still
    // load.
    for (int n = 1; n < 300; ++n) PutU32(shared, 32 + 4 * n, shared[32] | (shared[33] << 8));
    EXPECT_NE(Load(shared), nullptr) << "tod2 frames sharing one record";
    // Records that start one entry apart: each 16-byte block is both a
    // translation entry and the head of a record of all the blocks after it.
    const int kBlocks = 600;
    // A file is built by hand: the magic, a frame count of 600 at byte 28, and a 4-byte offset
    // table at byte 32 in 16-byte units, followed by 600 blocks. Block n claims 599 - n entries,
    // so each record runs to the end of the file. Reading each record separately would touch about
    // 600 * 600 / 2 entries.
    Bytes staggered(32, 0);
    staggered[0] = 'T', staggered[1] = 'O', staggered[2] = 'D', staggered[3] = '2';
    PutU16(staggered, 28, kBlocks);
    staggered.resize(32 + 4 * kBlocks);
    const DWORD base = static_cast<DWORD>(staggered.size());
    for (int n = 0; n < kBlocks; ++n) PutU32(staggered, 32 + 4 * n, base / 16 + n);
    staggered.resize(base + 16 * kBlocks, 0);
    for (int n = 0; n < kBlocks; ++n) {
      const DWORD at = base + 16 * n;
      PutU32(staggered, at + 4, kBlocks - 1 - n);
      staggered[at + 14] = 1;
      staggered[at + 15] = 3;
    }
    EXPECT_EQ(Load(staggered), nullptr) << "tod2 records overlapping one another";
    // The file is cut to four blocks with counts 3, 2, 1 and 0, at most six entry reads, few
    // enough that the overlapping records must load.
    staggered.resize(base + 16 * kBlocks - 16 * (kBlocks - 4));  // four blocks: four short records
    PutU16(staggered, 28, 4);
    for (int n = 0; n < 4; ++n) PutU32(staggered, 32 + 4 * n + 0, base / 16 + n);
    for (int n = 0; n < 4; ++n) PutU32(staggered, base + 16 * n + 4, 3 - n);
    EXPECT_NE(Load(staggered), nullptr) << "tod2 a few overlapping records";
  }
  // A key chain that loops back on itself cannot happen: distances only go
  // forward, and a zero distance is refused (above).
  EXPECT_EQ(Load(Bytes{}), nullptr);
}

// A 60-sample demo walk binds 20 entries. The rest pose takes DemoSkeleton's parents and
// translations, with w = 1 for points.
TEST(MotionData, DemoWalkDrivesTheSkeleton) {
  auto motion = Load(datagen::BuildTod2(datagen::DemoWalkMotion(60)));
  ASSERT_NE(motion, nullptr);
  EXPECT_EQ(motion->GetBinding().entryCount, 20);
  std::vector<SFrameRest> rest;
  for (const auto& f : datagen::DemoSkeleton()) {
    SFrameRest r;
    r.parent = f.parent;
    r.translation = D3DXVECTOR4(f.translation[0], f.translation[1], f.translation[2], 1);
    rest.push_back(r);
  }
  SModelFrames frames;
  ASSERT_TRUE(frames.InitFromRestPose(rest));
  motion->ApplyToModel(frames, 0.25f);
  // ApplyToModel clears the world-current flags, so Update rebuilds the world matrices before
  // their translation rows are read.
  frames.Update();
  // The left foot swings forward or back while the hips stay above it.
  EXPECT_GT(frames.frames[0].world.m[3][1], frames.frames[15].world.m[3][1]);
  EXPECT_NE(frames.frames[15].world.m[3][2], 0.0f);
}

}  // namespace

}  // namespace motion_data_tests
