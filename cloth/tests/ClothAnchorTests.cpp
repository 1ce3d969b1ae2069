/*
 * Tests the cloth anchor sources and the cloth simulation's recovery from a failed step. A default
 * source is the identity kind. A bone source reads a model's frames for its current matrices, and
 * takes its rest matrices from the model data's bind pose, multiplied by the parent's bind pose
 * when the model is linked under another model. Scripted-callback and attachment sources also
 * answer matrices, and any source can be switched back to identity. The simulation tests check
 * that a non-finite state, or a scratch stack with no room, marks a reset as pending, and that the
 * reset runs on the next update.
 */
#include <gtest/gtest.h>

#include "cloth/ClothAnchor.h"
#include "cloth/ClothSim.h"
#include "cloth/tests/ClothTestUtil.h"
#include "core/MathUtil.h"
#include "core/WinMemFile.h"
#include "render/ModelDataTables.h"
#include "render/ModelObject.h"
#include "tools/datagen/ModelWriter.h"

namespace {

D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

// Compares all sixteen elements within 1e-5 and tags each failure with its label, row and column.
void ExpectMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b, const char* what) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-5f) << what << " (" << r << ", " << c << ")";
}

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

// Node 7 is arbitrary: an identity source gives identity for every node, so both multiplications
// return m unchanged.
TEST(ClothAnchor, IdentityKind) {
  SClothAnchorSource s;
  EXPECT_FALSE(IsBoneAnchorSource(s));
  EXPECT_TRUE(s.IsReady());
  EXPECT_TRUE(s.IsAvailable());
  D3DXMATRIX out;
  const D3DXMATRIX m = Translation(1, 2, 3);
  s.GetMatrix(7, &out);
  ExpectMatrix(out, Identity(), "matrix");
  s.GetRestInverseMatrix(7, &out);
  ExpectMatrix(out, Identity(), "rest inverse");
  s.MulLeft(7, &out, m);
  ExpectMatrix(out, m, "mul left");
  s.MulRestRight(7, &out, m);
  ExpectMatrix(out, m, "mul rest right");
}

TEST(ClothAnchor, BoneKindReadsTheModelsFramesAndAnswersIdentityPastThem) {
  CModelObject model;
  ASSERT_TRUE(model.GetFrames().Allocate(3));
  D3DXMATRIX turn;
  // Built from the y axis with cosine 0 and sine 1, then moved 10 along x, so a mix-up between the
  // matrix and its inverse, or a swapped product order, shows up.
  MatrixFromAxisCosSin(&turn, D3DXVECTOR4(0, 1, 0, 0), 0.0f, 1.0f);
  turn._41 = 10.0f;
  model.GetFrames().frames[1].world = turn;
  SClothAnchorSource s;
  SetBoneAnchorSource(&s, &model);
  EXPECT_TRUE(IsBoneAnchorSource(s));
  D3DXMATRIX out, inverse, product;
  s.GetMatrix(1, &out);
  ExpectMatrix(out, turn, "frame 1");
  s.GetInverseMatrix(1, &inverse);
  // The current matrix times its inverse must give the identity.
  D3DXMatrixMultiply(&product, &out, &inverse);
  ExpectMatrix(product, Identity(), "inverse");
  const D3DXMATRIX m = Translation(0, 5, 0);
  // MulLeft puts m on the left (m * M) and MulRight puts it on the right; the two expected
  // products below differ because the matrix turns.
  s.MulLeft(1, &out, m);
  D3DXMatrixMultiply(&product, &m, &turn);
  ExpectMatrix(out, product, "m * M");
  s.MulRight(1, &out, m);
  D3DXMatrixMultiply(&product, &turn, &m);
  ExpectMatrix(out, product, "M * m");
  // Frames 0 to 2 exist, so 3, 1000, -1 and 65535 all lie outside and each gives the identity.
  for (int node : {3, 1000, -1, 65535}) {
    s.GetMatrix(node, &out);
    ExpectMatrix(out, Identity(), "unknown node");
  }
  // Without model data the rest pose is the identity.
  s.GetRestMatrix(1, &out);
  ExpectMatrix(out, Identity(), "rest");
  s.MulRestRight(1, &out, m);
  ExpectMatrix(out, m, "rest times m");
}

// Returns nullptr when the generated demo figure fails to parse; the caller owns the created data
// and releases it.
CDXModelDataXVM2* LoadFigure() {
  const datagen::Bytes file = datagen::BuildXvmd(datagen::DemoFigureModel());
  CWinMemFile mem(file.data(), static_cast<DWORD>(file.size()));
  CDataBlock chain;
  if (!ReadModelData(mem, chain)) return nullptr;
  return CDXModelDataXVM2::Create(nullptr, chain);
}

TEST(ClothAnchor, BoneKindRestPoseFollowsTheBindPoseAndTheParent) {
  CDXModelDataXVM2* data = LoadFigure();
  ASSERT_NE(data, nullptr);
  CModelObject body;
  body.SetModelData(data);
  CChildModelObject prop;
  prop.SetModelData(data);
  // Links the prop under frame 8 of the body; the rest-pose check below depends on this parent.
  prop.LinkFrames(&body, 8);
  SClothAnchorSource s;
  SetBoneAnchorSource(&s, &body);
  D3DXMATRIX out, bind, parentBind, product;
  for (int node : {0, 4, 12}) {
    data->GetBindPoseMatrix(&bind, static_cast<DWORD>(node));
    s.GetRestMatrix(node, &out);
    ExpectMatrix(out, bind, "rest of the body");
    s.GetRestInverseMatrix(node, &out);
    D3DXMatrixMultiply(&product, &bind, &out);
    ExpectMatrix(product, Identity(), "rest inverse");
    s.GetMatrix(node, &out);
    ExpectMatrix(out, body.GetFrames().frames[node].world, "current");
  }
  s.GetRestMatrix(500, &out);  // past the frames
  ExpectMatrix(out, Identity(), "unknown rest");
  // The prop hangs under frame 8 of the body: its rest pose is its own bind
  // pose times the body's at frame 8.
  SetBoneAnchorSource(&s, &prop);
  // Expected: the prop's bind pose at frame 2 times the body's bind pose at frame 8, in that
  // order.
  data->GetBindPoseMatrix(&bind, 2);
  data->GetBindPoseMatrix(&parentBind, 8);
  D3DXMatrixMultiply(&product, &bind, &parentBind);
  s.GetRestMatrix(2, &out);
  ExpectMatrix(out, product, "rest under a parent");
  // Both models drop their data first, so the final Release must bring the count to zero.
  prop.SetModelData(nullptr);
  body.SetModelData(nullptr);
  EXPECT_EQ(data->Release(), 0);
}

TEST(ClothAnchor, NodeKindAsksTheCallbackOrTheAttachment) {
  clothtest::ScriptedAnchor scripted;
  // Only the y translation of 5 is checked: the rest matrix has 5 there and its inverse has -5.
  scripted.MoveTo(4, 5, 6);
  D3DXMATRIX out;
  scripted.source.GetRestMatrix(2, &out);
  EXPECT_FLOAT_EQ(out._42, 5.0f);
  scripted.source.GetRestInverseMatrix(2, &out);
  EXPECT_FLOAT_EQ(out._42, -5.0f);
  EXPECT_FALSE(IsBoneAnchorSource(scripted.source));

  CModelObject model;  // an attachment without frames answers its world matrix
  model.SetWorldMatrix(Translation(-3, 0, 0));
  SClothAnchorSource s;
  SetAttachmentAnchorSource(&s, &model);
  s.GetMatrix(0, &out);
  EXPECT_FLOAT_EQ(out._41, -3.0f);
  // Switching to identity replaces the attachment, so the next query ignores the model.
  SetIdentityAnchorSource(&s);
  s.GetMatrix(0, &out);
  ExpectMatrix(out, Identity(), "back to identity");
}

TEST(ClothSim, ANonFiniteStateOrAFullScratchRestartsTheCloth) {
  clothtest::SimFixture f(datagen::ClothGridDesc{});
  ASSERT_TRUE(f.ready);
  ClothSim_Reset(&f.sim);
  // A NaN in the last node's velocity makes the next step non-finite.
  f.sim.Velocities[f.sim.N - 1].x = std::nanf("");
  ClothSim_Update(&f.sim, 1.0f / 60.0f);
  // The failing update counts one failure and only marks the reset; the following update performs
  // it.
  EXPECT_EQ(f.sim.ResetPending, 1u);
  EXPECT_EQ(f.sim.StepFailures, 1u);
  ClothSim_Update(&f.sim, 1.0f / 60.0f);
  EXPECT_EQ(f.sim.ResetPending, 0u);
  EXPECT_TRUE(ClothSim_StateIsFinite(f.sim));
  // A block left on the scratch stack leaves no room: the step fails and
  // asks for a reset, which runs once the room is back.
  SClothScratch& scratch = ClothScratch();
  // Leaves 32 bytes free, too few for a step.
  ASSERT_NE(Scratch_Push(scratch.Capacity - 32), nullptr);
  ClothSim_Update(&f.sim, 1.0f / 60.0f);
  EXPECT_EQ(f.sim.ResetPending, 1u);
  Scratch_Pop();
  // Popping empties the stack, so the pending reset runs on the next update.
  EXPECT_EQ(scratch.Top, 0u);
  ClothSim_Update(&f.sim, 1.0f / 60.0f);
  EXPECT_EQ(f.sim.ResetPending, 0u);
  EXPECT_TRUE(ClothSim_StateIsFinite(f.sim));
}

}  // namespace
