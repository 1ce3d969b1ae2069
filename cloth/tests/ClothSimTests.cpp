#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cloth/ClothFormat.h"
#include "cloth/ClothSim.h"
#include "cloth/tests/ClothTestUtil.h"
#include "core/ByteReader.h"
#include "core/MathUtil.h"
#include "tools/datagen/ModelWriter.h"

using clothtest::Distance;
using clothtest::Finite;
using clothtest::SimFixture;

namespace {

datagen::ClothGridDesc Grid(UINT columns = 5, UINT rows = 6) {
  datagen::ClothGridDesc g;
  g.columns = columns;
  g.rows = rows;
  g.params.subSteps = 2;
  g.params.stepRate = 60.0f;
  return g;
}

// Every value finite; every edge of the simulated nodes within the limit
// (an edge into an attached node is held at both ends and may be stretched
// when the chain is taut); fixed and attached nodes on their targets at
// rest.
void ExpectSound(SClothSim& sim, const char* when) {
  ASSERT_TRUE(ClothSim_StateIsFinite(sim)) << when;
  const float limit = sim.MaxStretch * 1.001f + 1e-3f;
  for (UINT i = 0; i < sim.N; ++i) {
    const SClothLinks& l = sim.Links[i];
    if (l.NextAlong >= 0 && static_cast<UINT>(l.NextAlong) < sim.N) {
      EXPECT_LE(Distance(sim.Positions[i], sim.Positions[l.NextAlong]), l.RestAlong * limit) << when << " node " << i;
    }
    if (l.NextAcross >= 0 && static_cast<UINT>(l.NextAcross) < sim.N) {
      EXPECT_LE(Distance(sim.Positions[i], sim.Positions[l.NextAcross]), l.RestAcross * limit) << when << " node " << i;
    }
  }
  std::vector<D3DXVECTOR4> pos(sim.F + 1), nrm(sim.F + 1), apos(sim.A + 1), anrm(sim.A + 1);
  ClothSim_UpdateFixedTargets(sim, pos.data(), nrm.data(), apos.data(), anrm.data());
  for (UINT i = 0; i < sim.F; ++i) {
    EXPECT_LT(Distance(sim.Positions[i], pos[i]), 1e-3f) << when << " fixed " << i;
    EXPECT_EQ(sim.Velocities[i], D3DXVECTOR4(0, 0, 0, 0)) << when << " fixed " << i;
  }
  for (UINT k = 0; k < sim.A; ++k) {
    EXPECT_LT(Distance(sim.Positions[sim.N + k], apos[k]), 1e-3f) << when << " attached " << k;
    EXPECT_EQ(sim.Velocities[sim.N + k], D3DXVECTOR4(0, 0, 0, 0)) << when << " attached " << k;
  }
}

TEST(ClothSim, SetsUpFromABlock) {
  datagen::ClothGridDesc g = Grid();
  g.attachBottomRow = true;
  SimFixture f(g);
  ASSERT_TRUE(f.ready);
  EXPECT_EQ(f.sim.N, 25u);
  EXPECT_EQ(f.sim.F, 5u);
  EXPECT_EQ(f.sim.A, 5u);
  EXPECT_EQ(f.sim.SubSteps, 2);
  EXPECT_FLOAT_EQ(f.sim.StepLength, 1.0f / 60.0f);
  EXPECT_EQ(f.sim.ResetPending, 1u);
  EXPECT_EQ(f.sim.AlongCount, 5u);
  EXPECT_EQ(f.sim.AcrossCount, 4u);
  EXPECT_EQ(f.sim.Chains[0].Flags, SClothChain::kFirstFixed | SClothChain::kLastFixed);
  EXPECT_EQ(f.sim.Chains[5].Flags, 0);
  EXPECT_GT(f.sim.Springs.Count, 0u);
  EXPECT_TRUE(f.sim.HoldsScratch);
  EXPECT_FLOAT_EQ(f.sim.Gravity.y, -980.0f);
  EXPECT_EQ(f.sim.Velocities.Count, 30u);  // attached nodes have velocities too
  // Springs may end at attached nodes; none joins two fixed or attached ones.
  for (UINT k = 0; k < f.sim.Springs.Count; ++k) {
    const auto* s = static_cast<const SClothSpring*>(f.sim.Springs.Items[k]);
    EXPECT_FALSE(f.sim.IsFixed(s->A) && f.sim.IsFixed(s->B));
  }
}

TEST(ClothSim, ScratchIsHeldPerInstance) {
  const UINT users = ClothScratch().Users;
  {
    SimFixture a(Grid()), b(Grid());
    ASSERT_TRUE(a.ready && b.ready);
    EXPECT_EQ(ClothScratch().Users, users + 2);
    // A set-up that fails before acquiring does not release the others'.
    datagen::ClothGridDesc noParams = Grid();
    noParams.hasParams = false;
    SimFixture c(noParams);
    EXPECT_FALSE(c.ready);
    ClothSim_Release(&c.sim);
    EXPECT_EQ(ClothScratch().Users, users + 2);
  }
  EXPECT_EQ(ClothScratch().Users, users);
}

TEST(ClothSim, RootAngleSetUp) {
  datagen::ClothGridDesc g = Grid();
  g.params.rootAngles = 1;
  SimFixture f(g);
  ASSERT_TRUE(f.ready);
  // One along each fixed node; the across ones would end at fixed nodes.
  EXPECT_EQ(f.sim.RootAngles.Count, 5u);
  for (int frame = 0; frame < 30; ++frame) ClothSim_Update(&f.sim, 1.0f / 60.0f);
  ExpectSound(f.sim, "root angles");
}

TEST(ClothSim, HangsStillAtRest) {
  SimFixture f(Grid());
  ASSERT_TRUE(f.ready);
  ClothSim_Reset(&f.sim);
  EXPECT_EQ(f.sim.ResetPending, 0u);
  for (int frame = 0; frame < 120; ++frame) ClothSim_Update(&f.sim, 1.0f / 60.0f);
  ExpectSound(f.sim, "hanging");
  // The grid hangs straight down from its fixed row.
  for (UINT i = f.sim.F; i < f.sim.N; ++i) {
    EXPECT_NEAR(f.sim.Positions[i].x, f.sim.RestGeometry[i].x, 0.5f) << i;
    EXPECT_NEAR(f.sim.Positions[i].y, f.sim.RestGeometry[i].y, 0.5f) << i;
  }
}

TEST(ClothSim, ScriptedAnchorHarness) {
  datagen::ClothGridDesc g = Grid();
  g.attachBottomRow = true;
  g.params.normalDrag = 0.5f;
  SimFixture f(g);
  ASSERT_TRUE(f.ready);
  SClothSim& sim = f.sim;
  ClothSim_Reset(&sim);
  const float dts[] = {0.0f, 1e-7f, 0.001f, 1.0f / 60.0f, 0.05f, 0.2f};
  // Walk: steady motion along x at every frame time.
  float x = 0.0f;
  for (int frame = 0; frame < 60; ++frame) {
    const float dt = dts[frame % 6];
    x += 300.0f * dt;
    f.anchor.MoveTo(x, 0, 0);
    ClothSim_Update(&sim, dt);
    ExpectSound(sim, "walk");
  }
  // Turn about the vertical axis.
  for (int frame = 0; frame < 40; ++frame) {
    const float angle = 0.05f * frame;
    D3DXMATRIX m;
    MatrixFromAxisCosSin(&m, D3DXVECTOR4(0, 1, 0, 0), std::cos(angle), std::sin(angle));
    f.anchor.matrix = m;
    f.anchor.MoveTo(x, 0, 0);
    ClothSim_Update(&sim, 1.0f / 60.0f);
    ExpectSound(sim, "turn");
  }
  D3DXMatrixIdentity(&f.anchor.matrix);
  f.anchor.MoveTo(0, 0, 0);
  ClothSim_RefreshColliders(&sim);
  sim.ResetPending = 1;
  ClothSim_Update(&sim, 1.0f / 60.0f);
  ClothSim_Update(&sim, 1.0f / 60.0f);
  ExpectSound(sim, "settled");

  // A jump of exactly 100 carries on (the anchor gains velocity); a jump of
  // 100.01 resets (the anchor's velocity starts from zero again).
  f.anchor.MoveTo(100, 0, 0);
  ClothSim_Update(&sim, 0.2f);
  EXPECT_GT(sim.AnchorVelocity.x, 0.0f);
  ExpectSound(sim, "jump of 100");
  for (int i = 0; i < 10; ++i) ClothSim_Update(&sim, 1.0f / 60.0f);
  f.anchor.MoveTo(200.01f, 0, 0);
  ClothSim_Update(&sim, 0.2f);
  EXPECT_EQ(sim.AnchorVelocity, D3DXVECTOR4(0, 0, 0, 0));
  ExpectSound(sim, "jump of 100.01");

  // From rest at 1/60 s with 2 sub-steps, c = 4800: a displacement of 5
  // gives an acceleration of 24000 (the soft band: the cloth rides rigidly
  // and the anchor velocity becomes a (Z + 1) h / 2 = 300), one of 10 gives
  // 48000 (over the hard limit: reset).
  for (int i = 0; i < 30; ++i) ClothSim_Update(&sim, 1.0f / 60.0f);
  sim.AnchorVelocity = D3DXVECTOR4(0, 0, 0, 0);
  f.anchor.MoveTo(205.01f, 0, 0);
  ClothSim_Update(&sim, 1.0f / 60.0f);
  EXPECT_NEAR(sim.AnchorVelocity.x, 300.0f, 0.5f);
  ExpectSound(sim, "soft band");
  sim.AnchorVelocity = D3DXVECTOR4(0, 0, 0, 0);
  ClothSim_Update(&sim, 1.0f / 60.0f);  // the anchor stands: decelerates within bounds
  sim.AnchorVelocity = D3DXVECTOR4(0, 0, 0, 0);
  f.anchor.MoveTo(215.01f, 0, 0);
  ClothSim_Update(&sim, 1.0f / 60.0f);
  EXPECT_EQ(sim.AnchorVelocity, D3DXVECTOR4(0, 0, 0, 0));
  ExpectSound(sim, "hard band");
  EXPECT_EQ(sim.StepFailures, 0u);
}

TEST(ClothSim, FrameTimeRule) {
  SimFixture f(Grid());
  ASSERT_TRUE(f.ready);
  ClothSim_Reset(&f.sim);
  for (int i = 0; i < 5; ++i) ClothSim_Update(&f.sim, 1.0f / 60.0f);
  const std::vector<D3DXVECTOR4> before(f.sim.Positions.Data, f.sim.Positions.Data + f.sim.Positions.Count);
  // dt of 0 and of 1e-7: no step, the time is carried.
  ClothSim_Update(&f.sim, 0.0f);
  ClothSim_Update(&f.sim, 1e-7f);
  ClothSim_Update(&f.sim, 5e-7f);
  EXPECT_NEAR(f.sim.CarriedTime, 6e-7f, 1e-12f);
  for (UINT i = 0; i < f.sim.Positions.Count; ++i) EXPECT_EQ(f.sim.Positions[i], before[i]);
  // The nominal values stay in force afterwards.
  ClothSim_Update(&f.sim, 0.2f);
  EXPECT_EQ(f.sim.CarriedTime, 0.0f);
  EXPECT_EQ(f.sim.SubSteps, 2);
  EXPECT_FLOAT_EQ(f.sim.StepLength, 1.0f / 60.0f);
  ClothSim_Update(&f.sim, std::nanf(""));
  ClothSim_Update(&f.sim, -1.0f);
  ExpectSound(f.sim, "odd frame times");
}

TEST(ClothSim, PreRollRunsSingleSteps) {
  struct Case {
    float time, step;
    UINT steps;
  } cases[] = {{0.5f, 0.1f, 5}, {0.25f, 0.1f, 3}, {0.0f, 0.1f, 0}, {1.0f / 60.0f, 1.0f / 60.0f, 1}};
  for (const Case& c : cases) {
    datagen::ClothGridDesc g = Grid();
    g.params.preRollTime = c.time;
    g.params.preRollStep = c.step;
    SimFixture f(g);
    ASSERT_TRUE(f.ready);
    ClothSim_Reset(&f.sim);
    EXPECT_EQ(f.sim.LastPreRollSteps, c.steps) << c.time;
    EXPECT_EQ(f.sim.UpdateInterpolated, 1);
    ExpectSound(f.sim, "pre-roll");
  }
}

TEST(ClothSim, AResetOverTheHardLimitRidesRigidly) {
  datagen::ClothGridDesc g = Grid();
  g.params.gravityScale = 40.0f;  // 39200: above 36000
  g.params.preRollTime = 0.2f;
  g.params.preRollStep = 0.05f;
  SimFixture f(g);
  ASSERT_TRUE(f.ready);
  ClothSim_Reset(&f.sim);
  EXPECT_EQ(f.sim.ResetPending, 0u);
  EXPECT_EQ(f.sim.LastPreRollSteps, 4u);
  // Every later frame resets once and returns.
  for (int i = 0; i < 3; ++i) ClothSim_Update(&f.sim, 1.0f / 60.0f);
  ExpectSound(f.sim, "hard gravity");
}

TEST(ClothSim, WindAndMotionScale) {
  datagen::ClothGridDesc g = Grid();
  g.params.normalDrag = 1.0f;
  SimFixture f(g);
  ASSERT_TRUE(f.ready);
  ClothSim_Reset(&f.sim);
  ClothSim_SetWind(&f.sim, D3DXVECTOR4(0, 0, 500, 7));
  EXPECT_EQ(f.sim.Wind.w, 0.0f);
  for (int i = 0; i < 30; ++i) ClothSim_Update(&f.sim, 1.0f / 60.0f);
  ExpectSound(f.sim, "wind");
  EXPECT_GT(f.sim.Positions[f.sim.N - 1].z, 1.0f);  // blown along the wind
  // With no share of the anchor's motion, a move carries no inertia.
  ClothSim_SetWind(&f.sim, D3DXVECTOR4(0, 0, 0, 0));
  ClothSim_SetAnchorMotionScale(&f.sim, 0.0f);
  f.anchor.MoveTo(30, 0, 0);
  ClothSim_Update(&f.sim, 1.0f / 60.0f);
  EXPECT_EQ(f.sim.AnchorVelocity, D3DXVECTOR4(0, 0, 0, 0));
  ExpectSound(f.sim, "motion scale 0");
}

TEST(ClothSim, WithoutAlongChainsTheSweepIsSkipped) {
  // The same grid with its along-chain count set to 0: the first four
  // entries of the chain-start list become across-chains along the fixed top
  // row (the fifth, its last node, would be a chain of one node).
  datagen::Bytes bytes = datagen::BuildClothBlock(Grid());
  StoreU32(bytes.data() + clothfmt::kAlongCountAt, 0);
  StoreU32(bytes.data() + clothfmt::kAcrossCountAt, 4);
  SClothBlockView view;
  ASSERT_EQ(PrepareClothData(bytes.data(), bytes.size(), &view), EClothBlockError::None);
  clothtest::ScriptedAnchor anchor;
  SClothSim sim;
  ASSERT_TRUE(ClothSim_Setup(&sim, &view, &anchor.source, nullptr));
  EXPECT_EQ(sim.AlongCount, 0u);
  ClothSim_Reset(&sim);
  sim.Positions[sim.N - 1].y -= 50.0f;  // over-stretched: measurement fails
  ClothSim_Update(&sim, 1.0f / 60.0f);
  EXPECT_TRUE(ClothSim_StateIsFinite(sim));
  ClothSim_Release(&sim);
}

TEST(ClothSim, DisabledClothFreezes) {
  SimFixture f(Grid());
  ASSERT_TRUE(f.ready);
  ClothSim_Reset(&f.sim);
  EXPECT_EQ(ClothSim_SetEnabled(&f.sim, 0), 0);
  const D3DXVECTOR4 p = f.sim.Positions[f.sim.N - 1];
  f.anchor.MoveTo(20, 0, 0);
  ClothSim_Update(&f.sim, 1.0f / 60.0f);
  EXPECT_EQ(f.sim.Positions[f.sim.N - 1], p);
  EXPECT_EQ(ClothSim_SetEnabled(&f.sim, 7), 1);
  ClothSim_Update(&f.sim, 1.0f / 60.0f);
  ExpectSound(f.sim, "enabled again");
}

// Bones answer a translation by (5, 0, 0); the anchor node (0) the identity.
void ShiftedBones(D3DXMATRIX* out, int node, void*) {
  D3DXMatrixIdentity(out);
  if (node != 0) out->_41 = 5.0f;
}

TEST(ClothSkin, IdentityBonesReproduceTheRestRecords) {
  datagen::ClothGridDesc g = Grid();
  g.attachBottomRow = true;
  g.skeleton = datagen::DemoSkeletonNames();
  g.boneNames = {"chest", "l_shoulder", "r_shoulder"};
  SimFixture f(g);
  ASSERT_TRUE(f.ready);
  ASSERT_EQ(f.sim.SkinCount, 3u);
  std::vector<D3DXVECTOR4> pos(f.sim.F), nrm(f.sim.F), apos(f.sim.A), anrm(f.sim.A);
  ClothSim_UpdateFixedTargets(f.sim, pos.data(), nrm.data(), apos.data(), anrm.data());
  for (UINT i = 0; i < f.sim.F; ++i) {
    EXPECT_EQ(pos[i], f.sim.RestRecords[i].Position) << i;
    EXPECT_EQ(nrm[i], f.sim.RestRecords[i].Normal) << i;
  }
  for (UINT k = 0; k < f.sim.A; ++k) EXPECT_EQ(apos[k], f.sim.RestRecords[f.sim.F + k].Position) << k;
  // Bones moved relative to the anchor carry their nodes along.
  SetNodeAnchorSource(&f.anchor.source, ShiftedBones, nullptr);
  ClothSim_UpdateFixedTargets(f.sim, pos.data(), nrm.data(), apos.data(), anrm.data());
  for (UINT i = 0; i < f.sim.F; ++i) EXPECT_NEAR(pos[i].x, f.sim.RestRecords[i].Position.x + 5.0f, 1e-5f);
  EXPECT_NEAR(nrm[0].z, 1.0f, 1e-6f);
  EXPECT_EQ(nrm[0].w, 0.0f);
  // Without skin records the rest records are used as they stand.
  datagen::ClothGridDesc plain = Grid();
  plain.attachBottomRow = true;
  SimFixture p(plain);
  ASSERT_TRUE(p.ready);
  SetNodeAnchorSource(&p.anchor.source, ShiftedBones, nullptr);
  ClothSim_UpdateFixedTargets(p.sim, pos.data(), nrm.data(), apos.data(), anrm.data());
  EXPECT_EQ(pos[1], p.sim.RestRecords[1].Position);
}

// A node is carried by its skin offset first and then by its bone: with an
// offset that moves by one along x and a bone that turns a quarter about y,
// the node at the origin ends at (0, 0, -1) (the other order would leave it
// at (1, 0, 0)), and its normal only turns.
TEST(ClothSkin, TheOffsetAppliesBeforeTheBone) {
  D3DXMATRIX offset, bone;
  D3DXMatrixTranslation(&offset, 1.0f, 0.0f, 0.0f);
  D3DXMatrixRotationY(&bone, 3.14159265f / 2.0f);
  const SClothRestRecord rest[2] = {{D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(1, 0, 0, 0)},
                                    {D3DXVECTOR4(0, 1, 0, 1), D3DXVECTOR4(0, 0, 1, 0)}};
  const SClothSkinPair pairs[2] = {{0, 1.0f}, {1, 0.5f}};

  SClothRestRecord out[2] = {{D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(0, 0, 0, 0)},
                             {D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(0, 0, 0, 0)}};
  SkinAccumulate(2, out, rest, pairs, bone, offset);
  EXPECT_NEAR(out[0].Position.x, 0.0f, 1e-5f);
  EXPECT_NEAR(out[0].Position.z, -1.0f, 1e-5f);
  EXPECT_NEAR(out[0].Normal.z, -1.0f, 1e-5f);
  EXPECT_NEAR(out[1].Position.y, 0.5f, 1e-5f);  // half the weight
  EXPECT_NEAR(out[1].Position.z, -0.5f, 1e-5f);
  EXPECT_NEAR(out[1].Normal.x, 0.5f, 1e-5f);

  // The split form: node 0 fixed, node 1 attached.
  D3DXVECTOR4 fixedPos(0, 0, 0, 1), fixedNormal(0, 0, 0, 0), attachedPos(0, 0, 0, 1), attachedNormal(0, 0, 0, 0);
  SkinAccumulateSplit(2, &fixedPos, &fixedNormal, 1, &attachedPos, &attachedNormal, rest, pairs, bone, offset);
  EXPECT_NEAR(fixedPos.x, 0.0f, 1e-5f);
  EXPECT_NEAR(fixedPos.z, -1.0f, 1e-5f);
  EXPECT_NEAR(attachedPos.z, -0.5f, 1e-5f);
  EXPECT_NEAR(attachedNormal.x, 0.5f, 1e-5f);
}

TEST(ClothSkin, FlatGridNormalsAndInterpolatedNodes) {
  for (int form : {1, 2}) {
    datagen::ClothGridDesc g = Grid(4, 4);
    g.interpolation = form;
    g.interpolationOffset = 2.0f;
    SimFixture f(g);
    ASSERT_TRUE(f.ready);
    ClothSim_PlaceAtRest(&f.sim);
    for (UINT i = f.sim.F; i < f.sim.N; ++i) {
      EXPECT_NEAR(f.sim.Normals[i].z, 1.0f, 1e-6f) << i;
      EXPECT_EQ(f.sim.Normals[i].w, 0.0f);
    }
    ASSERT_EQ(f.sim.E, 9u);
    // Node k sits at the centre of cell (k / 3, k % 3), lifted by the offset
    // along the normal.
    for (UINT k = 0; k < 9; ++k) {
      const D3DXVECTOR4& p = f.sim.Positions[f.sim.N + k];
      EXPECT_NEAR(p.x, 10.0f * (k % 3) + 5.0f, 1e-4f) << form << " " << k;
      EXPECT_NEAR(p.y, -10.0f * (k / 3) - 5.0f, 1e-4f) << form << " " << k;
      EXPECT_NEAR(p.z, 2.0f, 1e-4f) << form << " " << k;
      EXPECT_EQ(p.w, 0.0f);
      EXPECT_NEAR(f.sim.Normals[f.sim.N + k].z, 1.0f, 1e-5f) << form << " " << k;
    }
  }
}

TEST(ClothSkin, NormalsUseOneSidedDifferencesAndKeepIsolatedNodes) {
  SimFixture f(Grid(3, 3));
  ASSERT_TRUE(f.ready);
  ClothSim_PlaceAtRest(&f.sim);
  // Bend the bottom-right corner towards +z: its normal tilts.
  f.sim.Positions[8].z = 10.0f;
  ClothSim_UpdateNormals(&f.sim);
  EXPECT_LT(f.sim.Normals[8].z, 0.99f);
  // A node without across neighbours keeps its normal.
  f.sim.Links[4].PrevAcross = f.sim.Links[4].NextAcross = -1;
  f.sim.Normals[4] = D3DXVECTOR4(1, 0, 0, 0);
  ClothSim_UpdateNormals(&f.sim);
  EXPECT_EQ(f.sim.Normals[4], D3DXVECTOR4(1, 0, 0, 0));
}

TEST(ClothSim, ClothOnASphereStaysOutside) {
  datagen::ClothGridDesc g = Grid(6, 7);
  g.params.collisionEnabled = 1;
  datagen::ClothShapeDesc sphere;
  sphere.scale = {14, 14, 14};
  sphere.matrix[12] = 25.0f;  // centre (25, -35, -8): the hanging cloth cuts it
  sphere.matrix[13] = -35.0f;
  sphere.matrix[14] = -8.0f;
  g.shapes.push_back(sphere);
  SimFixture f(g);
  ASSERT_TRUE(f.ready);
  ASSERT_EQ(f.sim.Colliders.Count, 1u);
  const D3DXVECTOR4 centre(25, -35, -8, 1);
  auto expectOutside = [&](const char* when) {
    for (UINT i = f.sim.F; i < f.sim.N; ++i)
      EXPECT_GE(Distance(f.sim.Positions[i], centre), 14.0f * 0.999f) << when << " node " << i;
  };
  ClothSim_Reset(&f.sim);
  expectOutside("after reset");
  for (int frame = 0; frame < 90; ++frame) {
    // Swing the anchor back and forth along z, into the sphere and away.
    f.anchor.MoveTo(0, 0, 6.0f * std::sin(frame * 0.15f));
    ClothSim_Update(&f.sim, 1.0f / 60.0f);
    ASSERT_TRUE(ClothSim_StateIsFinite(f.sim));
    expectOutside("swinging");
  }
  // Switched off, the collider does nothing.
  ClothSim_SetCollisionGroupActive(&f.sim, 0xFFFFFFFF, 0);
  EXPECT_FALSE(ClothSim_HasCollision(f.sim));
}

TEST(ClothCollision, AttachAndDetach) {
  datagen::ClothGridDesc g = Grid();
  datagen::ClothShapeDesc a, b, c;
  a.key = 0xFFFFFFFF;
  b.key = 0;
  c.key = 1;
  c.kind = 3;
  g.shapes = {a, b, c};
  SimFixture f(g);
  ASSERT_TRUE(f.ready);
  EXPECT_EQ(f.sim.Colliders.Count, 1u);  // the own-anchor shape at set-up
  EXPECT_EQ(ClothSim_AttachCollisionGroup(&f.sim, &f.anchor.source, 0), 1);
  EXPECT_EQ(ClothSim_AttachCollisionGroup(&f.sim, &f.anchor.source, 0), 0);  // already in use
  EXPECT_EQ(ClothSim_AttachCollisionGroup(&f.sim, &f.anchor.source, 1), 1);
  EXPECT_EQ(f.sim.Colliders.Count, 3u);
  const datagen::Bytes coll = datagen::BuildCollisionBlock({b, c, c});
  SClothCollisionView view;
  ASSERT_TRUE(CheckCollisionData(coll.data(), coll.size(), &view));
  EXPECT_EQ(ClothSim_AttachCollisionData(&f.sim, view, &f.anchor.source, 1), 2);
  EXPECT_EQ(f.sim.Colliders.Count, 5u);
  ClothSim_Reset(&f.sim);
  for (int i = 0; i < 5; ++i) ClothSim_Update(&f.sim, 1.0f / 60.0f);
  ExpectSound(f.sim, "five colliders");
  ClothSim_DetachCollisionShape(&f.sim, view.Shape(1));
  EXPECT_EQ(f.sim.Colliders.Count, 4u);
  ClothSim_DetachCollisionGroup(&f.sim, 1);
  EXPECT_EQ(f.sim.Colliders.Count, 2u);
  ClothSim_DetachAllCollision(&f.sim);
  EXPECT_EQ(f.sim.Colliders.Count, 0u);
}

TEST(ClothSim, ManyCollidersFitTheScratch) {
  // Sixteen colliders and a long chain: the scratch reserve grows with them.
  datagen::ClothGridDesc g = Grid(4, 40);
  g.params.collisionEnabled = 1;
  for (int i = 0; i < 16; ++i) {
    datagen::ClothShapeDesc s;
    s.scale = {3, 3, 3};
    s.matrix[12] = 100.0f + 10.0f * i;  // away from the cloth
    g.shapes.push_back(s);
  }
  SimFixture f(g);
  ASSERT_TRUE(f.ready);
  ClothSim_Reset(&f.sim);
  for (int i = 0; i < 5; ++i) ClothSim_Update(&f.sim, 1.0f / 60.0f);
  EXPECT_EQ(f.sim.StepFailures, 0u);
  ExpectSound(f.sim, "sixteen colliders");
}

}  // namespace

// The largest valid rate (240) and sub-step count (16) at the longest frame
// the owner passes (0.2 s) run all 768 sub-steps they ask for.
TEST(ClothSim, ValidParametersAtTheLongestFrameAreNotCut) {
  datagen::ClothGridDesc g = Grid(3, 3);
  g.params.stepRate = 240.0f;
  g.params.subSteps = 16;
  SimFixture f(g);
  ASSERT_TRUE(f.ready);
  ClothSim_Reset(&f.sim);
  struct Probe {
    SClothSim* sim;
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
  ClothSim_Update(&f.sim, 0.2f);
  EXPECT_EQ(probe.steps, 768);
  EXPECT_EQ(f.sim.SubSteps, 16);
}
