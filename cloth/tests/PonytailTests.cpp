// The ponytail engine: block checks, set-up values, reset and anchor limits,
// the rod dynamics over a swinging run, collision and skinning.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "cloth/ClothFormat.h"
#include "cloth/Ponytail.h"
#include "cloth/tests/ClothTestUtil.h"
#include "core/ByteReader.h"
#include "core/MathUtil.h"

using namespace clothtest;
using datagen::PonytailChainDesc;
using datagen::PonytailDesc;

namespace {

PonytailDesc TwoChains() {
  PonytailDesc d;
  PonytailChainDesc a;
  a.root = {-3, 0, 0};
  PonytailChainDesc b = a;
  b.root = {3, 0, 0};
  d.chains = {a, b};
  return d;
}

struct PreparedHimo {
  datagen::Bytes bytes;
  SPonytailBlockView view;
  EPonytailBlockError error;
  explicit PreparedHimo(datagen::Bytes b) : bytes(std::move(b)) {
    error = PreparePonytailData(bytes.data(), bytes.size(), &view);
  }
};

struct PonyFixture {
  std::unique_ptr<PreparedHimo> block;
  ScriptedAnchor anchor;
  SPonytailSim sim;
  bool ready = false;
  explicit PonyFixture(const PonytailDesc& d, const SPonytailParams* params = nullptr)
      : block(std::make_unique<PreparedHimo>(datagen::BuildPonytailBlock(d))) {
    if (block->error == EPonytailBlockError::None) ready = SetUpPonytail(&sim, &block->view, &anchor.source, params);
  }
  ~PonyFixture() {
    if (ready) DestroyPonytail(&sim);
  }
  PonyFixture(const PonyFixture&) = delete;
  PonyFixture& operator=(const PonyFixture&) = delete;
};

bool StateFinite(const SPonytailSim& sim) {
  for (UINT i = 0; i < sim.SegmentCount; ++i) {
    const D3DXVECTOR4 t = PonytailTip(sim, i);
    if (!Finite(t) || !Finite(sim.Segments[i].Velocity)) return false;
  }
  return true;
}

}  // namespace

TEST(PonytailSetUp, ValuesFromTheParameterRecord) {
  struct Case {
    const char* name;
    std::function<void(PonytailDesc&)> edit;
    std::function<void(const SPonytailSim&)> check;
  };
  const Case cases[] = {
      {"rate 60 and two sub-steps", [](PonytailDesc& d) { d.params.subSteps = 2; },
       [](const SPonytailSim& s) {
         EXPECT_FLOAT_EQ(s.StepLength, 1.0f / 60.0f);
         EXPECT_EQ(s.SubSteps, 2);
         EXPECT_NE(s.Relative, nullptr);  // kept rest relative matrices
       }},
      {"tag 0100 reads 16 bits and keeps no relative matrices",
       [](PonytailDesc& d) {
         d.params.tag = {'0', '1', '0', '0'};
         d.params.subSteps = 3;
       },
       [](const SPonytailSim& s) {
         EXPECT_EQ(s.SubSteps, 3);
         EXPECT_EQ(s.Relative, nullptr);
         EXPECT_EQ(s.PreRollTime, 0.0f);
       }},
      {"pre-roll from 0120",
       [](PonytailDesc& d) {
         d.params.preRollTime = 0.5f;
         d.params.preRollStep = 0.05f;
       },
       [](const SPonytailSim& s) {
         EXPECT_FLOAT_EQ(s.PreRollTime, 0.5f);
         EXPECT_FLOAT_EQ(s.PreRollStep, 0.05f);
       }},
      {"no pre-roll below 0120",
       [](PonytailDesc& d) {
         d.params.tag = {'0', '1', '1', '0'};
         d.params.preRollTime = 0.5f;
         d.params.preRollStep = 0.05f;
       },
       [](const SPonytailSim& s) {
         EXPECT_EQ(s.PreRollTime, 0.0f);
         EXPECT_FLOAT_EQ(s.PreRollStep, s.StepLength);
       }},
      {"half-width 3 with mean 10 becomes 5",
       [](PonytailDesc& d) {
         d.chains[0].segments = 1;
         d.chains[0].halfWidth = 3.0f;
         d.chains[1].segments = 1;
         d.chains[1].halfWidth = 15.0f;
       },
       [](const SPonytailSim& s) {
         EXPECT_FLOAT_EQ(s.Segments[0].HalfWidth, 5.0f);
         EXPECT_FLOAT_EQ(s.Segments[1].HalfWidth, 15.0f);
         const float L = s.Segments[0].RestLength, c = s.Segments[0].HalfDepth;
         EXPECT_NEAR(s.Segments[0].Mass, 3.14159265f * L * 5.0f * c, 1e-2f);
       }},
      {"root-spring bits 0x05 give +row 1 and -row 2",
       [](PonytailDesc& d) {
         d.params.rootSpring = 1.0f;
         d.params.rootSides = 0x05;
       },
       [](const SPonytailSim& s) {
         ASSERT_EQ(s.RootSprings.Count, 2u);
         const auto* a = static_cast<const SPonytailRootSpring*>(s.RootSprings.Items[0]);
         const auto* b = static_cast<const SPonytailRootSpring*>(s.RootSprings.Items[1]);
         const D3DXMATRIX& r0 = s.RestMatrices[0];
         const float L = s.Segments[0].RestLength;
         EXPECT_NEAR(a->Point.x, r0._41 + L * r0._21, 1e-4f);
         EXPECT_NEAR(a->Point.z, r0._43 + L * r0._23, 1e-4f);
         EXPECT_NEAR(b->Point.x, r0._41 - L * r0._31, 1e-4f);
         EXPECT_NEAR(b->Point.z, r0._43 - L * r0._33, 1e-4f);
         EXPECT_NEAR(a->RestLength, L * std::sqrt(2.0f), 1e-4f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PonytailDesc d = TwoChains();
    c.edit(d);
    PonyFixture f(d);
    ASSERT_TRUE(f.ready);
    EXPECT_EQ(f.sim.ResetPending, 1u);
    EXPECT_EQ(f.sim.Enabled, 1);
    c.check(f.sim);
  }
}

TEST(PonytailBlock, MalformedBlocksAreRefused) {
  struct Case {
    const char* name;
    std::function<void(datagen::Bytes&)> edit;
    EPonytailBlockError error;
  };
  using namespace clothfmt;
  auto chainAt = [](datagen::Bytes& b) { return static_cast<std::size_t>(16u * LoadLeU32(b.data() + 0x24)); };
  auto segAt = [](datagen::Bytes& b) { return static_cast<std::size_t>(16u * LoadLeU32(b.data() + 0x2C)); };
  const Case cases[] = {
      {"truncated header", [](datagen::Bytes& b) { b.resize(0x40); }, EPonytailBlockError::TooSmall},
      {"other magic", [](datagen::Bytes& b) { b[0] = 'X'; }, EPonytailBlockError::NotPonytail},
      {"version 0221", [](datagen::Bytes& b) { b[7] = '1'; }, EPonytailBlockError::Version},
      {"value at 18 is 2", [](datagen::Bytes& b) { StoreU16(b.data() + 0x12, 2); }, EPonytailBlockError::NotOne},
      {"no segments", [](datagen::Bytes& b) { StoreU32(b.data() + 0x18, 0); }, EPonytailBlockError::Counts},
      {"huge output count", [](datagen::Bytes& b) { StoreU32(b.data() + 0x14, 0x7FFFFFFF); },
       EPonytailBlockError::Counts},
      {"source area past the end", [](datagen::Bytes& b) { StoreU32(b.data() + 0x28, 0x0FFFFFFF); },
       EPonytailBlockError::Area},
      {"chain past the segments", [&](datagen::Bytes& b) { StoreU32(b.data() + chainAt(b) + 16, 8); },
       EPonytailBlockError::Chain},
      {"chain without segments", [&](datagen::Bytes& b) { StoreU32(b.data() + chainAt(b) + 4, 0); },
       EPonytailBlockError::Chain},
      {"weight vertex at the output count",
       [&](datagen::Bytes& b) { StoreU32(b.data() + segAt(b) + 152, LoadLeU32(b.data() + 0x14)); },
       EPonytailBlockError::Vertex},
      {"segment length 0", [&](datagen::Bytes& b) { StoreF32(b.data() + segAt(b) + 128, 0.0f); },
       EPonytailBlockError::Length},
      {"weight count past the end", [&](datagen::Bytes& b) { StoreU32(b.data() + segAt(b) + 148, 0x00FFFFFF); },
       EPonytailBlockError::Counts},
      {"rate 0", [](datagen::Bytes& b) { StoreF32(b.data() + 0x50 + 0x20, 0.0f); }, EPonytailBlockError::Params},
      {"no sub-steps", [](datagen::Bytes& b) { b[0x50 + 0x24] = 0; }, EPonytailBlockError::Params},
      {"pre-roll of a million steps",
       [](datagen::Bytes& b) {
         StoreF32(b.data() + 0x50 + 0x28, 1000.0f);
         StoreF32(b.data() + 0x50 + 0x2C, 0.001f);
       },
       EPonytailBlockError::Params},
      {"not finite rest matrix", [&](datagen::Bytes& b) { StoreF32(b.data() + segAt(b), NAN); },
       EPonytailBlockError::Geometry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    datagen::Bytes bytes = datagen::BuildPonytailBlock(TwoChains());
    ASSERT_FALSE(bytes.empty());
    c.edit(bytes);
    const datagen::Bytes before = bytes;
    SPonytailBlockView view;
    EXPECT_EQ(PreparePonytailData(bytes.data(), bytes.size(), &view), c.error);
    EXPECT_EQ(bytes, before);  // refused blocks stay untouched
  }
}

TEST(PonytailBlock, PreparationWritesTheMarkerOnce) {
  datagen::Bytes bytes = datagen::BuildPonytailBlock(TwoChains());
  SPonytailBlockView view;
  ASSERT_EQ(PreparePonytailData(bytes.data(), bytes.size(), &view), EPonytailBlockError::None);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 1);
  EXPECT_EQ(bytes[2], 'C');
  EXPECT_EQ(bytes[3], 'S');
  EXPECT_TRUE(IsRelocatedPonytailData(bytes.data(), bytes.size()));
  EXPECT_FALSE(IsRelocatedClothData(bytes.data(), bytes.size()));
  EXPECT_EQ(PreparePonytailData(bytes.data(), bytes.size(), &view), EPonytailBlockError::Prepared);
  EXPECT_EQ(view.SegmentCount, 10u);
  EXPECT_EQ(view.ChainCount, 2u);
}

TEST(PonytailReset, AnchorJumpsAboveOneHundredReset) {
  for (const float jump : {101.0f, 99.0f}) {
    SCOPED_TRACE(jump);
    PonyFixture f(TwoChains());
    ASSERT_TRUE(f.ready);
    UpdatePonytail(&f.sim, 1.0f / 60.0f);  // the pending reset and a first solve
    EXPECT_EQ(f.sim.Resets, 1u);
    // The anchor's motion is not felt, so only the jump rule can reset.
    f.sim.AnchorMotionScale = 0.0f;
    f.anchor.MoveTo(jump, 0, 0);
    UpdatePonytail(&f.sim, 1.0f / 60.0f);
    EXPECT_EQ(f.sim.Resets, jump > 100.0f ? 2u : 1u);
    EXPECT_TRUE(StateFinite(f.sim));
    // A reset places the chains on the new anchor; state stays in its frame.
    EXPECT_FLOAT_EQ(f.sim.AnchorMatrix._41, jump);
  }
}

TEST(PonytailReset, ResetReadsTheAnchorBeforePlacingColliders) {
  PonytailDesc d = TwoChains();
  datagen::ClothShapeDesc ground;
  ground.kind = clothfmt::kShapePlane;
  ground.matrix = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, -100, 0, 1};
  d.shapes = {ground};
  PonyFixture f(d);
  ASSERT_TRUE(f.ready);
  f.anchor.MoveTo(0, 50, 0);
  ResetPonytail(&f.sim);
  ASSERT_EQ(f.sim.Colliders.Count, 1u);
  const auto* c = static_cast<const SClothCollider*>(f.sim.Colliders.Items[0]);
  // Placed with the anchor's inverse: the ground sits 100 below the anchor.
  EXPECT_NEAR(c->Placement._42, -100.0f, 1e-3f);
}

TEST(PonytailStep, FrameTimeRule) {
  struct Case {
    float dt;
    WORD subSteps;
    float stepLength;
  };
  const Case cases[] = {{0.0f, 2, 1.0f / 60.0f},
                        {1e-7f, 2, 1.0f / 60.0f},
                        {0.001f, 1, 0.001f},
                        {0.012f, 1, 0.012f},  // 1.44 rounds down
                        {0.013f, 2, 0.013f},  // 1.56 rounds up
                        {1.0f / 60.0f, 2, 1.0f / 60.0f},
                        {0.2f, 24, 0.2f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt);
    PonyFixture f(TwoChains());
    ASSERT_TRUE(f.ready);
    // Watch the values the step runs with through the anchor callback.
    struct Probe {
      SPonytailSim* sim;
      WORD steps = 0;
      float length = 0;
    } probe{&f.sim};
    SClothAnchorSource source;
    SetNodeAnchorSource(
        &source,
        [](D3DXMATRIX* out, int, void* user) {
          auto* p = static_cast<Probe*>(user);
          p->steps = p->sim->SubSteps;
          p->length = p->sim->StepLength;
          D3DXMatrixIdentity(out);
        },
        &probe);
    f.sim.Anchor = &source;
    UpdatePonytail(&f.sim, c.dt);
    EXPECT_EQ(probe.steps, c.subSteps);
    EXPECT_FLOAT_EQ(probe.length, c.stepLength);
    EXPECT_EQ(f.sim.SubSteps, 2);  // the nominal values are back
    EXPECT_FLOAT_EQ(f.sim.StepLength, 1.0f / 60.0f);
  }
}

TEST(PonytailStep, TwistRateClearedPastAQuarterTurnPerSubStep) {
  PonytailDesc d = TwoChains();
  d.params.twist = 0.0f;
  d.params.drag = 0.0f;
  PonyFixture f(d);
  ASSERT_TRUE(f.ready);
  UpdatePonytail(&f.sim, 1.0f / 60.0f);
  const float h = f.sim.StepLength / f.sim.SubSteps;
  f.sim.Segments[2].TwistRate = 1.01f * 1.5707964f / h;  // just past pi/2 per sub-step
  f.sim.Segments[3].TwistRate = 0.9f * 1.5707964f / h;   // just below
  UpdatePonytail(&f.sim, 1.0f / 60.0f);
  EXPECT_EQ(f.sim.Segments[2].TwistRate, 0.0f);
  EXPECT_NE(f.sim.Segments[3].TwistRate, 0.0f);
}

TEST(PonytailStep, ChainsHangUnderGravity) {
  PonytailDesc d;
  PonytailChainDesc c;
  c.direction = {1, 0, 0};  // straight out sideways
  d.chains = {c};
  d.params.bend1 = d.params.bend2 = 0.0f;
  d.params.keepRelative = 0;
  PonyFixture f(d);
  ASSERT_TRUE(f.ready);
  for (int i = 0; i < 240; ++i) UpdatePonytail(&f.sim, 1.0f / 60.0f);
  ASSERT_TRUE(StateFinite(f.sim));
  const D3DXVECTOR4 tip = PonytailTip(f.sim, 4);
  const float total = 5 * 6.0f;
  EXPECT_LT(tip.y, -0.8f * total);  // hangs down
  EXPECT_NEAR(std::fabs(tip.x), 0.0f, 0.3f * total);
}

// The rods keep their lengths within the stretch limit while the anchor
// swings and turns.
TEST(PonytailStep, RodLengthsStayWithinTheStretchLimitWhileSwinging) {
  for (const int seed : {0, 1, 2}) {
    SCOPED_TRACE(seed);
    PonytailDesc d = TwoChains();
    d.params.maxStretch = 1.1f;
    d.chains[1].endHeld = seed == 2;
    PonyFixture f(d);
    ASSERT_TRUE(f.ready);
    float worst = 0.0f, worstHeld = 0.0f;
    for (int frame = 0; frame < 300; ++frame) {
      const float t = static_cast<float>(frame) / 60.0f;
      const float angle = 0.8f * std::sin((1.5f + seed) * t);
      D3DXMatrixRotationY(&f.anchor.matrix, angle);
      f.anchor.MoveTo(30.0f * std::sin((2.0f + seed) * t), 10.0f * std::sin(3.0f * t), 0.0f);
      UpdatePonytail(&f.sim, seed == 1 ? 1.0f / 30.0f : 1.0f / 60.0f);
      ASSERT_TRUE(StateFinite(f.sim)) << frame;
      for (UINT i = 0; i < 5; ++i) worst = std::max(worst, f.sim.Segments[i].Length / f.sim.Segments[i].RestLength);
      for (UINT i = 5; i < 10; ++i)
        worstHeld = std::max(worstHeld, f.sim.Segments[i].Length / f.sim.Segments[i].RestLength);
    }
    EXPECT_LE(worst, f.sim.MaxStretch + 1e-3f);
    // A chain held at both ends and pulled straight cannot keep its length
    // while its end target lags the turning anchor; it stays bounded.
    EXPECT_LE(worstHeld, seed == 2 ? 1.25f : f.sim.MaxStretch + 1e-3f);
    EXPECT_EQ(f.sim.Resets, 1u);  // no limit was hit
  }
}

TEST(PonytailStep, HalfSpaceKeepsTheHairAbove) {
  PonytailDesc d;
  PonytailChainDesc c;
  c.direction = {1, -0.2f, 0};
  d.chains = {c};
  datagen::ClothShapeDesc ground;
  ground.kind = clothfmt::kShapePlane;
  // Unit z (outside) along world +y, the plane 12 below the root.
  ground.matrix = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, -12, 0, 1};
  d.shapes = {ground};
  d.params.collisionMode = 2;
  PonyFixture f(d);
  ASSERT_TRUE(f.ready);
  for (int i = 0; i < 180; ++i) UpdatePonytail(&f.sim, 1.0f / 60.0f);
  ASSERT_TRUE(StateFinite(f.sim));
  for (UINT i = 0; i < f.sim.SegmentCount; ++i) EXPECT_GT(PonytailTip(f.sim, i).y, -12.5f) << i;
}

TEST(PonytailSkin, AtRestReproducesTheSourceVertices) {
  PonytailDesc d = TwoChains();
  d.tieGroup = true;
  PonyFixture f(d);
  ASSERT_TRUE(f.ready);
  f.sim.PreRollTime = 0.0f;
  ResetPonytail(&f.sim);
  std::vector<SClothRestRecord> out(f.sim.OutputCount);
  SkinPonytailOutput(f.sim, out.data());
  ASSERT_EQ(f.sim.OutputCount, 2u * 2u * 6u + 2u);
  for (UINT v = 0; v < f.sim.OutputCount; ++v) {
    SCOPED_TRACE(v);
    EXPECT_NEAR(out[v].Position.x, f.sim.Source[v].Position.x, 1e-4f);
    EXPECT_NEAR(out[v].Position.y, f.sim.Source[v].Position.y, 1e-4f);
    EXPECT_NEAR(out[v].Position.z, f.sim.Source[v].Position.z, 1e-4f);
    EXPECT_NEAR(out[v].Normal.z, f.sim.Source[v].Normal.z, 1e-4f);
  }
}

TEST(PonytailStep, HeldEndFollowsItsNode) {
  PonytailDesc d;
  PonytailChainDesc c;
  c.direction = {1, 0, 0};
  c.endHeld = true;
  d.chains = {c};
  PonyFixture f(d);
  ASSERT_TRUE(f.ready);
  for (int i = 0; i < 60; ++i) UpdatePonytail(&f.sim, 1.0f / 60.0f);
  ASSERT_TRUE(StateFinite(f.sim));
  // The scripted anchor gives every node the anchor's matrix: the end stays
  // where it was at rest.
  const D3DXVECTOR4 tip = PonytailTip(f.sim, 4);
  EXPECT_NEAR(tip.x, 30.0f, 0.5f);
  EXPECT_NEAR(tip.y, 0.0f, 0.5f);
}

namespace {

// Parameters with nothing acting on the chains: no gravity, drag,
// collision or springs (tests switch on what they look at).
PonytailDesc Quiet(PonytailDesc d) {
  d.params.gravityScale = 0.0f;
  d.params.drag = 0.0f;
  d.params.twist = 0.0f;
  d.params.bend1 = d.params.bend2 = 0.0f;
  d.params.collisionMode = 0;
  return d;
}

PonytailDesc OneChain(const PonytailChainDesc& c) {
  PonytailDesc d;
  d.chains = {c};
  return d;
}

// Turns the segment's axes (rows 0 to 2) by `turn` about its root.
void TurnSegment(SPonytailSim* sim, UINT i, const D3DXMATRIX& turn) {
  D3DXMATRIX m = *sim->Segments[i].Matrix, turned;
  m._41 = m._42 = m._43 = 0.0f;
  D3DXMatrixMultiply(&turned, &m, &turn);
  const D3DXMATRIX& old = *sim->Segments[i].Matrix;
  turned._41 = old._41, turned._42 = old._42, turned._43 = old._43;
  *sim->Segments[i].Matrix = turned;
  MatrixInverseAffine(&sim->Segments[i].Inverse, turned);
}

float AxisAngle(const SPonytailSim& sim, UINT a, UINT b) {
  const D3DXMATRIX &ma = *sim.Segments[a].Matrix, &mb = *sim.Segments[b].Matrix;
  const float c = ma._11 * mb._11 + ma._12 * mb._12 + ma._13 * mb._13;
  return std::acos(std::clamp(c, -1.0f, 1.0f));
}

}  // namespace

// The joint springs pull each segment toward its rest pose relative to the
// one before: a chain bent in 3-D (consecutive rest turns that do not
// commute) with springs on and nothing else acting stays where it is.
TEST(PonytailSprings, BentChainAtRestStaysAtRest) {
  PonytailChainDesc c;
  c.direction = {1, 0, 0};
  c.segments = 4;
  c.turn = {0.3f, 0.4f, -0.25f};
  PonytailDesc d = Quiet(OneChain(c));
  d.params.twist = 0.5f;
  d.params.bend1 = d.params.bend2 = 1.0f;
  d.params.keepRelative = 1;
  PonyFixture f(d);
  ASSERT_TRUE(f.ready);
  ASSERT_NE(f.sim.Relative, nullptr);
  ResetPonytail(&f.sim);
  std::vector<D3DXVECTOR4> rest;
  for (UINT i = 0; i < 4; ++i) rest.push_back(PonytailTip(f.sim, i));
  for (int frame = 0; frame < 120; ++frame) UpdatePonytail(&f.sim, 1.0f / 60.0f);
  for (UINT i = 0; i < 4; ++i) EXPECT_LT(Distance(PonytailTip(f.sim, i), rest[i]), 0.05f) << i;
}

// A segment turned out of its rest pose springs back toward it.
TEST(PonytailSprings, DisplacedSegmentSpringsBackTowardRest) {
  for (const BYTE keepRelative : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(keepRelative));
    PonytailChainDesc c;
    c.segments = 4;  // hanging along -y
    PonytailDesc d = Quiet(OneChain(c));
    d.params.bend1 = d.params.bend2 = 20.0f;
    d.params.keepRelative = keepRelative;
    PonyFixture f(d);
    ASSERT_TRUE(f.ready);
    ResetPonytail(&f.sim);
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, 0.3f);  // the last tip moves toward +x
    TurnSegment(&f.sim, 3, turn);
    ASSERT_GT(PonytailTip(f.sim, 3).x, 1.0f);
    UpdatePonytail(&f.sim, 1.0f / 60.0f);
    // The tip's velocity against its parent's points back toward -x.
    EXPECT_LT(f.sim.Segments[3].Velocity.x - f.sim.Segments[2].Velocity.x, -0.1f);
    for (int frame = 1; frame < 6; ++frame) UpdatePonytail(&f.sim, 1.0f / 60.0f);
    EXPECT_LT(AxisAngle(f.sim, 2, 3), 0.8f * 0.3f);
  }
}

// A chain whose end is held: its last rod row carries 1 on its diagonal, so
// a U hanging between its two held ends is at rest under gravity; a chain
// pulled straight between them (a singular system) stays finite and put.
TEST(PonytailHeld, HeldChainsStayAtRest) {
  struct Case {
    const char* name;
    std::array<float, 3> direction, turn;
    UINT segments;
    float tolerance;
  };
  const float quarter = 1.5707964f;
  // Down, across and up: (0, -6), (6, -6), end held at (6, 0).
  const Case cases[] = {{"U between the held ends", {0, -1, 0}, {0, 0, quarter}, 3, 0.05f},
                        {"straight between the held ends", {1, 0, 0}, {0, 0, 0}, 3, 2.0f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PonytailChainDesc c;
    c.direction = k.direction;
    c.segments = k.segments;
    c.turn = k.turn;
    c.endHeld = true;
    PonytailDesc d = Quiet(OneChain(c));
    d.params.gravityScale = 1.0f;
    PonyFixture f(d);
    ASSERT_TRUE(f.ready);
    ResetPonytail(&f.sim);
    std::vector<D3DXVECTOR4> rest;
    for (UINT i = 0; i < k.segments; ++i) rest.push_back(PonytailTip(f.sim, i));
    for (int frame = 0; frame < 120; ++frame) UpdatePonytail(&f.sim, 1.0f / 60.0f);
    ASSERT_TRUE(StateFinite(f.sim));
    for (UINT i = 0; i < k.segments; ++i) EXPECT_LT(Distance(PonytailTip(f.sim, i), rest[i]), k.tolerance) << i;
    EXPECT_EQ(f.sim.Resets, 1u);
  }
}

// An over-stretched free chain is rebuilt from its root at rest lengths
// along the current axes, the last segment aimed at its previous tip. Two
// segments of length L along +x, both tips moving up at V with h V = L:
// the tensions (2 m V^2 / L and m V^2 / L) move both tips by -L/2 along x,
// so they land at (L/2, L) and (3L/2, L); the first segment (stretched to
// 1.118 L) is rebuilt to L (1, 2) / sqrt(5), and the second aims from there
// at (3L/2, L).
TEST(PonytailStep, StretchedFreeChainAimsItsLastSegmentAtTheOldTip) {
  PonytailChainDesc c;
  c.direction = {1, 0, 0};
  c.segments = 2;
  PonytailDesc d = Quiet(OneChain(c));
  d.params.subSteps = 1;
  PonyFixture f(d);
  ASSERT_TRUE(f.ready);
  ResetPonytail(&f.sim);
  const float L = 6.0f, h = 1.0f / 60.0f, V = L / h;
  for (UINT i = 0; i < 2; ++i) f.sim.Segments[i].Velocity = D3DXVECTOR4(0, V, 0, 0);
  UpdatePonytail(&f.sim, h);
  const D3DXVECTOR4 root(L / std::sqrt(5.0f), 2.0f * L / std::sqrt(5.0f), 0, 1);
  const D3DXVECTOR4 old(1.5f * L, L, 0, 1);
  const float dx = old.x - root.x, dy = old.y - root.y, len = std::sqrt(dx * dx + dy * dy);
  const D3DXVECTOR4 tip0 = PonytailTip(f.sim, 0), tip1 = PonytailTip(f.sim, 1);
  EXPECT_NEAR(tip0.x, root.x, 1e-3f);
  EXPECT_NEAR(tip0.y, root.y, 1e-3f);
  EXPECT_NEAR(tip1.x, root.x + L * dx / len, 1e-3f);
  EXPECT_NEAR(tip1.y, root.y + L * dy / len, 1e-3f);
  EXPECT_FLOAT_EQ(f.sim.Segments[1].Length, L);
}

// The air drag: the air-relative velocity across the segment times the
// area it shows (c L across row 1) times 30 x the drag coefficient. One
// segment (L 6, half sizes raised to 2.5, mass pi L b c) in a wind of 100
// along row 1 for one sub-step of 1/60 s gains h * 30 * drag * c L * 100 / m.
TEST(PonytailStep, DragPullsWithThirtyTimesItsCoefficient) {
  PonytailChainDesc c;
  c.segments = 1;
  PonytailDesc d = Quiet(OneChain(c));
  d.params.drag = 0.001f;
  d.params.subSteps = 1;
  PonyFixture f(d);
  ASSERT_TRUE(f.ready);
  ResetPonytail(&f.sim);
  f.sim.Wind = D3DXVECTOR4(100, 0, 0, 0);
  const float h = 1.0f / 60.0f, L = 6.0f, b = 2.5f;
  ASSERT_FLOAT_EQ(f.sim.Segments[0].HalfDepth, b);
  UpdatePonytail(&f.sim, h);
  const float mass = 3.14159265f * L * b * b;
  EXPECT_NEAR(f.sim.Segments[0].Velocity.x, h * 30.0f * 0.001f * b * L * 100.0f / mass, 2e-5f);
}

// The soft limit of the acceleration the chains feel (gravity minus the
// anchor's): above 15680 the anchor takes its mid-step velocity and the
// accelerations are dropped. An anchor at rest moving d in one step of two
// sub-steps of 1/120 s accelerates at 4800 d.
TEST(PonytailStep, SoftAccelerationLimit) {
  struct Case {
    float dy;
    float velocity;
  };
  const Case cases[] = {
      {3.2f, 192.0f},    // |-980 - 15360| = 16340 above: 3 h / 2 * 15360
      {-3.2f, -256.0f},  // |-980 + 15360| = 14380 below: 2 h * -15360
      {2.9f, 232.0f},    // 14900 below: 2 h * 13920
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dy);
    PonytailDesc d = Quiet(OneChain(PonytailChainDesc{}));
    d.params.gravityScale = 1.0f;
    PonyFixture f(d);
    ASSERT_TRUE(f.ready);
    ResetPonytail(&f.sim);
    f.anchor.MoveTo(0, c.dy, 0);
    UpdatePonytail(&f.sim, 1.0f / 60.0f);
    EXPECT_EQ(f.sim.Resets, 1u);
    EXPECT_NEAR(f.sim.AnchorVelocity.y, c.velocity, 0.05f);
  }
}

// The largest valid rate and sub-step count at the longest frame (0.2 s)
// run every sub-step they ask for.
TEST(PonytailStep, ValidParametersAtTheLongestFrameAreNotCut) {
  PonytailDesc d = Quiet(TwoChains());
  d.params.stepRate = 240.0f;
  d.params.subSteps = 16;
  PonyFixture f(d);
  ASSERT_TRUE(f.ready);
  ResetPonytail(&f.sim);
  struct Probe {
    SPonytailSim* sim;
    WORD steps = 0;
  } probe{&f.sim};
  SClothAnchorSource source;
  SetNodeAnchorSource(
      &source,
      [](D3DXMATRIX* out, int, void* user) {
        auto* p = static_cast<Probe*>(user);
        p->steps = p->sim->SubSteps;
        D3DXMatrixIdentity(out);
      },
      &probe);
  f.sim.Anchor = &source;
  UpdatePonytail(&f.sim, 0.2f);
  EXPECT_EQ(probe.steps, 768);
  EXPECT_TRUE(StateFinite(f.sim));
}

// Skinning a posed chain: skin matrix = bind * current. Every segment
// turned by a quarter turn about x and moved by (5, 7, -3) from its rest
// pose moves each vertex (x, y, z) to (x + 5, 7 - z, y - 3).
TEST(PonytailSkin, PosedChainSkinsBindTimesCurrent) {
  PonytailChainDesc c;
  c.segments = 2;
  c.root = {1, 2, 3};
  PonyFixture f(OneChain(c));
  ASSERT_TRUE(f.ready);
  ResetPonytail(&f.sim);
  D3DXMATRIX pose;
  D3DXMatrixRotationX(&pose, 1.5707964f);
  pose._41 = 5, pose._42 = 7, pose._43 = -3;
  for (UINT i = 0; i < f.sim.SegmentCount; ++i) D3DXMatrixMultiply(&f.sim.Matrices[i], &f.sim.RestMatrices[i], &pose);
  std::vector<SClothRestRecord> out(f.sim.OutputCount);
  SkinPonytailOutput(f.sim, out.data());
  for (UINT v = 0; v < f.sim.OutputCount; ++v) {
    SCOPED_TRACE(v);
    const D3DXVECTOR4& s = f.sim.Source[v].Position;
    const D3DXVECTOR4& n = f.sim.Source[v].Normal;
    EXPECT_NEAR(out[v].Position.x, s.x + 5, 1e-4f);
    EXPECT_NEAR(out[v].Position.y, 7 - s.z, 1e-4f);
    EXPECT_NEAR(out[v].Position.z, s.y - 3, 1e-4f);
    EXPECT_NEAR(out[v].Normal.x, n.x, 1e-4f);
    EXPECT_NEAR(out[v].Normal.y, -n.z, 1e-4f);
    EXPECT_NEAR(out[v].Normal.z, n.y, 1e-4f);
  }
}

// The velocity projection of a held chain (last rod row with 1 on its
// diagonal) leaves no velocity along any rod: the held end keeps its
// velocity and the rods their lengths.
TEST(PonytailHeld, ProjectionLeavesNoVelocityAlongTheRods) {
  PonytailChainDesc c;
  c.segments = 3;
  c.turn = {0, 0, 1.0f};
  c.endHeld = true;
  PonytailDesc d = Quiet(OneChain(c));
  d.params.subSteps = 1;
  PonyFixture f(d);
  ASSERT_TRUE(f.ready);
  ResetPonytail(&f.sim);
  f.sim.Segments[0].Velocity = D3DXVECTOR4(3, 0, 20, 0);
  f.sim.Segments[1].Velocity = D3DXVECTOR4(-10, 5, 8, 0);
  UpdatePonytail(&f.sim, 1.0f / 60.0f);
  ASSERT_TRUE(StateFinite(f.sim));
  D3DXVECTOR4 previous(0, 0, 0, 0);
  for (UINT i = 0; i < 3; ++i) {
    const SPonytailSegment& s = f.sim.Segments[i];
    const D3DXMATRIX& m = *s.Matrix;
    const D3DXVECTOR4 dv(s.Velocity.x - previous.x, s.Velocity.y - previous.y, s.Velocity.z - previous.z, 0);
    EXPECT_NEAR(m._11 * dv.x + m._12 * dv.y + m._13 * dv.z, 0.0f, 0.05f) << i;
    previous = s.Velocity;
  }
  EXPECT_GT(std::fabs(f.sim.Segments[1].Velocity.z), 1.0f);  // the chain does move
}
