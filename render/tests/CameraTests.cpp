#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/Camera.h"
#include "render/ViewFrustum.h"

namespace {

// A camera at the origin looking down -z, 90 degrees vertical field of view,
// near 1, far 100, square viewport.
CCamera MakeCamera() {
  CCamera camera;
  camera.SetPerspective(std::numbers::pi_v<float> / 2, 1.0f, 1.0f, 100.0f);
  camera.SetEyeTargetUp(D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(0, 0, -1, 1), D3DXVECTOR4(0, 1, 0, 0));
  return camera;
}

TEST(Camera, DefaultsAndEdits) {
  CCamera camera;
  EXPECT_NEAR(camera.GetViewPlaneSize(), 0.8284f, 1e-4);
  // The default view looks down -z from the origin: the target is at z = -1 in view space.
  D3DXVECTOR4 t;
  D3DXVec4Transform(&t, &camera.GetTarget(), &camera.GetViewMatrix());
  EXPECT_NEAR(t.z, -1.0f, 1e-6);

  camera.SetEyeTarget(D3DXVECTOR4(0, 0, 10, 1), D3DXVECTOR4(0, 0, 0, 1));
  camera.Zoom(1.0f);
  EXPECT_NEAR(camera.GetEye().z, 10.0f, 1e-5);
  camera.Zoom(0.5f);
  EXPECT_NEAR(camera.GetEye().z, 5.0f, 1e-5);
  camera.SetDirection(D3DXVECTOR4(1, 0, 0, 0));
  EXPECT_NEAR(camera.GetTarget().x, 5.0f, 1e-5);
  EXPECT_NEAR(camera.GetTarget().z, 5.0f, 1e-5);
  // Turn by a half turn about the up axis swings the eye to the far side.
  camera.SetEyeTarget(D3DXVECTOR4(0, 0, 10, 1), D3DXVECTOR4(0, 0, 0, 1));
  camera.Turn(1.0f, 0.0f);
  EXPECT_NEAR(camera.GetEye().z, -10.0f, 1e-4);
  EXPECT_NEAR(camera.GetEye().x, 0.0f, 1e-4);
  camera.Turn(0.0f, 0.0f);  // a zero turn changes nothing
  EXPECT_NEAR(camera.GetEye().z, -10.0f, 1e-4);
  // Roll keeps the eye and tilts the up vector; GetRollAngle reads it back.
  camera.SetEyeTargetUp(D3DXVECTOR4(0, 0, 10, 1), D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(0, 1, 0, 0));
  camera.Roll(0.3f);
  EXPECT_NEAR(camera.GetRollAngle(D3DXVECTOR4(0, 1, 0, 0)), 0.3f, 1e-3);
  D3DXVECTOR4 eyeInView;
  D3DXVec4Transform(&eyeInView, &camera.GetEye(), &camera.GetViewMatrix());
  EXPECT_NEAR(eyeInView.x, 0.0f, 1e-4);
  EXPECT_NEAR(eyeInView.z, 0.0f, 1e-4);
}

TEST(Camera, ScreenRayAndPick) {
  CCamera camera = MakeCamera();
  camera.SetEyeTarget(D3DXVECTOR4(0, 10, 0, 1), D3DXVECTOR4(0, 0, -10, 1));
  D3DXVECTOR4 ray;
  camera.GetScreenRay(&ray, 320, 240, 640, 480);
  EXPECT_NEAR(ray.y, -std::sqrt(0.5f), 1e-4);
  EXPECT_NEAR(ray.z, -std::sqrt(0.5f), 1e-4);
  D3DXVECTOR4 hit;
  ASSERT_TRUE(camera.PickPlane(&hit, 320, 240, 640, 480, D3DXVECTOR4(0, 1, 0, 0)));
  EXPECT_NEAR(hit.z, -10.0f, 1e-3);
  EXPECT_FALSE(camera.PickPlane(&hit, 320, 240, 640, 480, D3DXVECTOR4(0, 1, 0, -20)));  // behind the eye
}

TEST(ViewFrustum, SpheresRectsAndBoxes) {
  CCamera camera = MakeCamera();
  CViewFrustum frustum;
  frustum.Build(camera, 1.0f);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  struct Sphere {
    const char* what;
    D3DXVECTOR4 centre;
    float radius;
    BOOL visible;
  } spheres[] = {
      {"inside", {0, 0, -50, 1}, 1, TRUE},
      {"beyond far", {0, 0, -120, 1}, 5, FALSE},
      {"straddling far", {0, 0, -102, 1}, 5, TRUE},
      {"in front of near", {0, 0, -0.2f, 1}, 0.5f, FALSE},
      {"behind the eye reaching past near", {0, 0, 0.5f, 1}, 2, TRUE},
      {"outside left", {-70, 0, -50, 1}, 5, FALSE},
      {"touching left", {-52, 0, -50, 1}, 3, TRUE},
      {"outside top", {0, 70, -50, 1}, 5, FALSE},
  };
  for (const Sphere& s : spheres) EXPECT_EQ(frustum.IsSphereVisible(s.centre, s.radius), s.visible) << s.what;

  EXPECT_TRUE(frustum.IsRectVisible(D3DXVECTOR4(0, 0, -50, 1), 2, 2));
  EXPECT_FALSE(frustum.IsRectVisible(D3DXVECTOR4(0, 0, 10, 1), 2, 2));
  EXPECT_TRUE(frustum.IsRectVisible(D3DXVECTOR4(-51, 0, -50, 1), 4, 4));

  struct Box {
    const char* what;
    D3DXVECTOR4 min, max;
    BOOL visible, crossing;
  } boxes[] = {
      {"inside", {-1, -1, -51, 1}, {1, 1, -49, 1}, TRUE, FALSE},
      {"outside right", {60, -1, -51, 1}, {62, 1, -49, 1}, FALSE, FALSE},
      {"centre outside left, corner inside", {-56, -1, -51, 1}, {-48, 1, -49, 1}, TRUE, TRUE},
      {"straddling near", {-0.5f, -0.5f, -2, 1}, {0.5f, 0.5f, 0.5f, 1}, TRUE, TRUE},
      {"beyond far", {-1, -1, -130, 1}, {1, 1, -110, 1}, FALSE, FALSE},
      {"straddling top", {-1, 45, -51, 1}, {1, 55, -49, 1}, TRUE, TRUE},
  };
  for (const Box& b : boxes) {
    EXPECT_EQ(frustum.IsWorldBoxVisible(b.min, b.max), b.visible) << b.what;
    EXPECT_EQ(frustum.IsBoxVisible(identity, b.min, b.max), b.visible) << b.what;
    BOOL crossing = 7;
    EXPECT_EQ(frustum.ClassifyBox(b.min, b.max, &crossing), b.visible) << b.what;
    if (b.visible) {
      EXPECT_EQ(crossing, b.crossing) << b.what;
    }
  }
  // A box under a world matrix: moved 200 to the right it leaves the view.
  D3DXMATRIX moved;
  D3DXMatrixTranslation(&moved, 200, 0, 0);
  EXPECT_FALSE(frustum.IsBoxVisible(moved, D3DXVECTOR4(-1, -1, -51, 1), D3DXVECTOR4(1, 1, -49, 1)));
}

}  // namespace
