// The scene camera: angle wrap, zoom floor, the wheel, the attachment
// operations for any node, and the aspect correction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "app/SceneCamera.h"
#include "core/MathUtil.h"

namespace {

// A camera with no device and an empty Update, so each test drives the base class's state directly
// without any frame loop.
class alignas(16) TestCamera : public CSceneCamera {
 public:
  // The null device is why the construction test expects an aspect of exactly 1.0.
  TestCamera() : CSceneCamera(nullptr) {}
  void Update(float) override {}
};

// Pins the state a fresh camera starts from, which the later tests rely on: distance 1000 is also
// the zoom floor used below.
TEST(SceneCameraTest, ConstructionSetsDistanceAnglesAndPerspective) {
  TestCamera camera;
  EXPECT_EQ(camera.GetDistance(), 1000.0f);
  EXPECT_EQ(camera.GetAngles().x, 0.0f);
  EXPECT_EQ(camera.GetNear(), 50.0f);
  EXPECT_EQ(camera.GetFar(), 100000.0f);
  EXPECT_EQ(camera.GetAspect(), 1.0f);  // no device: no correction
  EXPECT_EQ(camera.HasFollowTarget(), 1);
  EXPECT_EQ(camera.ResetView(), 0);
}

TEST(SceneCameraTest, RotateWrapsEachOfTheFirstThreeAnglesOnce) {
  struct Case {
    D3DXVECTOR4 from, delta, to;
  };
  // Traces: 3 + pi/2 ≈ 4.571 lies above pi, so 2pi is subtracted once to give ≈ -1.712; -3 - 1 =
  // -4 lies below -pi, so 2pi is added to give ≈ 2.283; 7pi ends at 5pi, still out of range,
  // because only one correction is made per call.
  const Case cases[] = {
      {{3, 0, 0, 0},
       {std::numbers::pi_v<float> / 2, 0, 0, 0},
       {3 + std::numbers::pi_v<float> / 2 - 2 * std::numbers::pi_v<float>, 0, 0, 0}},
      {{0, -3, 0, 0}, {0, -1, 0, 0}, {0, -4 + 2 * std::numbers::pi_v<float>, 0, 0}},
      {{0, 0, 0, 0},
       {0, 0, 7 * std::numbers::pi_v<float>, 0},
       {0, 0, 5 * std::numbers::pi_v<float>, 0}},    // wrapped once only
      {{0, 0, 0, 3}, {0, 0, 0, 10}, {0, 0, 0, 13}},  // the spare angle is not wrapped
      {{0, 0, 0, 0}, {-std::numbers::pi_v<float>, 0, 0, 0}, {std::numbers::pi_v<float>, 0, 0, 0}},  // -pi becomes pi
  };
  // A fresh camera per case keeps one case's rotation out of the next case's expectation.
  for (const Case& c : cases) {
    TestCamera camera;
    camera.SetAngles(c.from, 0);
    camera.Rotate(c.delta, 0);
    EXPECT_NEAR(camera.GetAngles().x, c.to.x, 1e-5f);
    EXPECT_NEAR(camera.GetAngles().y, c.to.y, 1e-5f);
    EXPECT_NEAR(camera.GetAngles().z, c.to.z, 1e-5f);
    EXPECT_NEAR(camera.GetAngles().w, c.to.w, 1e-5f);
  }
}

TEST(SceneCameraTest, ZoomNeverFallsBelowTheMinimumAndTheWheelNeedsControl) {
  TestCamera camera;
  // From the starting 1000 a negative zoom changes nothing, so 1000 acts as the floor.
  camera.Zoom(-300);
  EXPECT_EQ(camera.GetDistance(), 1000.0f);
  camera.Zoom(500);
  EXPECT_EQ(camera.GetDistance(), 1500.0f);
  // With a first argument of 0 the wheel is refused and returns 0; the calls below pass 8 and are
  // handled.
  EXPECT_EQ(camera.OnMouseWheel(0, -120, 0, 0), 0);
  EXPECT_EQ(camera.GetDistance(), 1500.0f);
  // One notch toward the user: 4 % outwards; a small turn counts in part.
  EXPECT_EQ(camera.OnMouseWheel(8, -120, 0, 0), 1);
  // One full notch of -120 scales the distance by 1.04: 1500 * 1.04 = 1560.
  EXPECT_FLOAT_EQ(camera.GetDistance(), 1560.0f);
  EXPECT_EQ(camera.OnMouseWheel(8, 60, 0, 0), 1);
  // +60 is half a notch inwards: 1560 shrinks by 0.5 * 4 % of itself, i.e. 31.2, to 1528.8.
  EXPECT_FLOAT_EQ(camera.GetDistance(), 1560.0f - 0.5f * 0.04f * 1560.0f);
  EXPECT_EQ(camera.OnMouseWheel(8, 0xFF88, 0, 0), 1);  // a 16-bit -120
  // The value must be read as signed, since the distance grows again rather than shrinking.
  EXPECT_GT(camera.GetDistance(), 1560.0f - 0.5f * 0.04f * 1560.0f);
}

TEST(SceneCameraTest, AttachmentOperationsAnswerThePlacementForAnyNode) {
  TestCamera camera;
  camera.SetEyeTarget(D3DXVECTOR4(100, 200, 300, 1), D3DXVECTOR4(0, 0, 0, 1));
  D3DXMATRIX placement;
  // The expected placement is the rigid inverse of the view, i.e. camera to world; every forward
  // getter below must answer it.
  MatrixInverseRigid(&placement, camera.GetViewMatrix());
  const D3DXMATRIX& view = camera.GetViewMatrix();
  D3DXMATRIX m;
  D3DXMatrixRotationY(&m, 0.3f);
  // A rotation plus a translation in the fourth row makes left and right products differ, so the
  // order checks below mean something.
  m._41 = 5;
  const D3DXVECTOR4 v(1, 2, 3, 1);
  auto expectMatrix = [](const D3DXMATRIX& a, const D3DXMATRIX& b) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-3f) << r << "," << c;
  };
  // Negative and out-of-range node indices are included; the camera answers the same for every
  // node.
  for (int node : {0, 3, -1, 99}) {
    D3DXMATRIX out, expected;
    camera.GetMatrix(&out, node);
    expectMatrix(out, placement);
    camera.GetNodeMatrix(&out, node);
    expectMatrix(out, placement);
    camera.GetNodeLocalMatrix(&out, node);
    expectMatrix(out, placement);
    camera.GetInverseMatrix(&out, node);
    // Compared bytewise, because the inverse getters must hand back the stored view exactly rather
    // than a recomputed inverse.
    EXPECT_EQ(std::memcmp(&out, &view, sizeof out), 0);  // the view itself
    camera.GetNodeInverseMatrix(&out, node);
    EXPECT_EQ(std::memcmp(&out, &view, sizeof out), 0);
    camera.GetNodeLocalInverseMatrix(&out, node);
    EXPECT_EQ(std::memcmp(&out, &view, sizeof out), 0);
    // Row-vector order: MulNode gives m * placement, NodeMul gives placement * m, and the inverse
    // forms use the view in the same positions.
    camera.MulNode(&out, m, node);
    D3DXMatrixMultiply(&expected, &m, &placement);
    expectMatrix(out, expected);
    camera.NodeMul(&out, m, node);
    D3DXMatrixMultiply(&expected, &placement, &m);
    expectMatrix(out, expected);
    camera.MulNodeInverse(&out, m, node);
    D3DXMatrixMultiply(&expected, &m, &view);
    expectMatrix(out, expected);
    camera.NodeLocalInverseMul(&out, m, node);
    D3DXMatrixMultiply(&expected, &view, &m);
    expectMatrix(out, expected);
    D3DXVECTOR4 p, q;
    camera.TransformPoint(&p, v, node);
    D3DXVec4Transform(&q, &v, &placement);
    EXPECT_NEAR(p.x, q.x, 1e-3f);
    EXPECT_NEAR(p.z, q.z, 1e-3f);
    // Mapping q back through the node inverse, the view, must recover the original point v.
    camera.TransformByNodeInverse(&p, q, node);
    EXPECT_NEAR(p.x, v.x, 1e-3f);
    EXPECT_NEAR(p.y, v.y, 1e-3f);
    camera.TransformNormalByNode(&p, D3DXVECTOR4(0, 0, 1, 7), node);
    // The normal transform leaves w untouched, here 7.
    EXPECT_EQ(p.w, 7.0f);
  }
}

TEST(SceneCameraTest, PanAroundTargetMovesEyeAndTargetTogether) {
  TestCamera camera;
  camera.SetEyeTarget(D3DXVECTOR4(0, 0, 100, 1), D3DXVECTOR4(0, 0, 0, 1));
  // The pan moves the eye and the target by the same amount, so their x difference stays 0 while
  // the target leaves the origin.
  camera.PanAroundTarget(0.1f, 0);
  EXPECT_NEAR(camera.GetEye().x - camera.GetTarget().x, 0, 1e-4f);
  EXPECT_NE(camera.GetTarget().x, 0.0f);
}

TEST(AspectCorrectionTest, FromTheSettingsOrTheFullScreenMode) {
  SDisplayMode window, full;
  window.width = 800;
  window.height = 600;
  full.width = 1280;
  full.height = 720;
  EXPECT_FLOAT_EQ(ComputeAspectCorrection(0, TRUE, window, full), 1.0f);
  // A setting of 0 in full screen uses the full-screen mode: 4/3 * 720 / 1280 = 0.75; windowed it
  // gives 1.
  EXPECT_FLOAT_EQ(ComputeAspectCorrection(0, FALSE, full, full), 4.0f / 3.0f * 720.0f / 1280.0f);
  // A setting of 2 windowed uses the window mode: 2 * 600 / 800 = 1.5.
  EXPECT_FLOAT_EQ(ComputeAspectCorrection(2, TRUE, window, full), 2.0f * 600.0f / 800.0f);
  const SDisplayMode none;
  // A default-built mode yields 1 on both paths instead of a ratio.
  EXPECT_FLOAT_EQ(ComputeAspectCorrection(2, TRUE, none, none), 1.0f);
  EXPECT_FLOAT_EQ(ComputeAspectCorrection(0, FALSE, none, none), 1.0f);
}

}  // namespace
