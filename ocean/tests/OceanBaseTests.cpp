/*
 * Tests the shared CDXOcean logic through PlaneOcean, a minimal subclass whose water is a flat
 * plane at a settable height. It covers how the shader macro list is built, including which macros
 * depend on render targets that actually exist, the texel values of the clip and fade ramps, the
 * height and fade clip transforms, the planar shadow matrix, the mirrored reflection camera, the
 * blur quad weights and the scrolling of texture offsets. ClipU repeats the texture-coordinate
 * arithmetic so that a transform can be checked against an expected u.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ocean/DXBlurTexture.h"
#include "ocean/DXOcean.h"
#include "ocean/tests/FakeOceanEnvironment.h"
#include "render/Camera.h"

namespace {

// The base with the wave model of a flat plane, for the base's own logic.
class PlaneOcean : public CDXOcean {
 public:
  // Returned by both GetHeight and GetNormal, with the normal always pointing straight up.
  float height = 0;
  void SetWaveLength(float) override {}
  void SetWaveHeight(float) override {}
  void SetWind(float, float) override {}
  void Advance(float) override {}
  void Draw(CDX3DDevice*) override {}
  float GetHeight(const D3DXVECTOR4&) override { return height; }
  float GetNormal(const D3DXVECTOR4&, D3DXVECTOR4* n) override {
    *n = D3DXVECTOR4(0, 1, 0, 0);
    return height;
  }
  float GetMaxWaveHeight() override { return 0; }
  float GetTime() override { return 0; }
};

std::string MacroText(const SShaderMacros& m) {
  std::string out;
  // Walks the list until the entry whose Name is null, so every entry before it needs a non-null
  // Definition.
  for (const D3DXMACRO* p = m.macros; p->Name != nullptr; ++p) out += std::string(p->Name) + "=" + p->Definition + " ";
  return out;
}

TEST(OceanShaderMacros, EightMacrosInOrderEachZeroOrOne) {
  const BOOL flags[8] = {1, 0, 1, 0, 1, 0, 1, 0};
  // The flags map in order to SHOAL, REFRACT, REFLECT, FOAM, SUN, SHADOW, SHADOW_TEX and CAP.
  SShaderMacros m = BuildShaderMacros(flags);
  EXPECT_EQ(MacroText(m), "SHOAL=1 REFRACT=0 REFLECT=1 FOAM=0 SUN=1 SHADOW=0 SHADOW_TEX=1 CAP=0 ");
  EXPECT_EQ(m.macros[8].Name, nullptr);
  EXPECT_EQ(m.macros[8].Definition, nullptr);
}

TEST(OceanShaderMacros, TargetMacrosFollowWhatTheOceanHasNotTheOptions) {
  // Every option on, but no render target was ever made: no shader may be
  // built to sample one.
  otest::FakeOceanEnvironment environment;
  environment.reflection = environment.refraction = environment.beach = 1;
  environment.sun = environment.sunDetailed = 1;
  environment.shoalMode = 2;
  PlaneOcean ocean;
  ocean.SetEnvironment(&environment);
  // SHOAL, REFRACT and REFLECT come out 0 because no target was ever made for them, even though
  // their options are on.
  EXPECT_EQ(MacroText(ocean.BuildShaderMacros(1, 1)),
            "SHOAL=0 REFRACT=0 REFLECT=0 FOAM=1 SUN=1 SHADOW=1 SHADOW_TEX=1 CAP=1 ");
  EXPECT_EQ(ocean.GetShoalSource(), 0);
  // Shoal mode 1 counts when the environment's holder has a texture.
  CDXTexture texture(1);
  SShoalDepthTexture holder;
  environment.shoalMode = 1;
  environment.shoalDepth = &holder;
  // A holder without a texture still gives source 0. Only a non-null texture switches it to 1.
  EXPECT_EQ(ocean.GetShoalSource(), 0);
  holder.texture = &texture;
  EXPECT_EQ(ocean.GetShoalSource(), 1);
  EXPECT_EQ(MacroText(ocean.BuildShaderMacros(0, 0)).substr(0, 8), "SHOAL=1 ");
}

TEST(OceanRamps, TexelsPerAlphaDepth) {
  struct Case {
    const char* name;
    bool fade;
    int count, k, bits, expected;
  } cases[] = {
      {"clip ramp texel 0", false, 2, 0, 8, 0},
      {"clip ramp texel 1", false, 2, 1, 8, 255},
      {"clip ramp 4 bits texel 0", false, 2, 0, 4, 0x00},
      {"clip ramp 4 bits texel 1", false, 2, 1, 4, 0xF0},
      {"fade texel 0", true, 256, 0, 8, 0},
      {"fade texel 1", true, 256, 1, 8, 249},
      {"fade texel 255", true, 256, 255, 8, 0},
      {"fade 4 bits texel 1", true, 256, 1, 4, 0xE0},
      {"fade 4 bits texel 255", true, 256, 255, 4, 0},
  };
  // e = -ln 256, so the fade falls by the factor exp(e) = 1/256 across the ramp.
  const float e = -std::log(256.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int value = c.fade ? FadeRampTexel(c.k, c.count, e, c.bits) : LinearRampTexel(c.k, c.count, c.bits);
    EXPECT_EQ(value, c.expected);
  }
  // The fade falls monotonically by a factor 256 across the row.
  for (int k = 2; k < 256; ++k) EXPECT_LE(FadeRampTexel(k, 256, e, 8), FadeRampTexel(k - 1, 256, e, 8)) << k;
}

// u of a world point through a clip transform, as the texture stage computes
// it from the camera-space position the device delivers.
float ClipU(const CCamera& camera, const D3DXMATRIX& transform, const D3DXVECTOR4& world) {
  D3DXMATRIX view = camera.GetViewMatrix();
  // Negating the third column flips the sign of the camera-space z, matching the position the
  // device delivers. w is then forced to 1 before the clip transform is applied.
  view._13 = -view._13;
  view._23 = -view._23;
  view._33 = -view._33;
  view._43 = -view._43;
  D3DXVECTOR4 q, t;
  D3DXVec4Transform(&q, &world, &view);
  q.w = 1;
  D3DXVec4Transform(&t, &q, &transform);
  return t.x;
}

TEST(OceanClip, TransformsMapWorldPointsToTheRampCoordinate) {
  CCamera camera;
  camera.SetEyeTarget(D3DXVECTOR4(100, 300, 50, 1), D3DXVECTOR4(900, -200, 700, 1));
  const D3DXVECTOR4 points[] = {{0, 0, 0, 1}, {500, 20, -300, 1}, {-40, -120, 800, 1}, {1234, 77, 5, 1}};
  for (const D3DXVECTOR4& p : points) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y << "," << p.z);
    for (float h : {0.0f, 20.0f, -50.0f}) {
      D3DXMATRIX m;
      BuildHeightClipTransform(&m, camera.GetViewMatrix(), h);
      // The height ramp puts u at y - h + 0.5. For example, a point at y = 20 with h = 20 lands at
      // 0.5.
      EXPECT_NEAR(ClipU(camera, m, p), p.y - h + 0.5f, 1e-3f);
    }
    for (float range : {5000.0f, 200.0f}) {
      D3DXMATRIX m;
      const float level = 10.0f;
      BuildFadeClipTransform(&m, camera.GetViewMatrix(), camera.GetEye(), level, range);
      // The view matrix's _23 term is clamped to at least 0.5. A point at the level height then
      // lands at u = 1/128.
      const float c = std::max(0.5f, camera.GetViewMatrix()._23);
      EXPECT_NEAR(ClipU(camera, m, p), 1.0f / 128.0f - (p.y - level) / (c * range), 1e-4f);
    }
  }
}

TEST(OceanClip, RangeOfZeroOrLessIsClampedToASmallPositiveRange) {
  CCamera camera;
  camera.SetEyeTarget(D3DXVECTOR4(0, 100, 0, 1), D3DXVECTOR4(0, 0, -500, 1));
  // Zero, negative and NaN ranges must all give a finite matrix that still ranks a point below the
  // level above a point over it.
  for (float range : {0.0f, -3.0f, NAN}) {
    D3DXMATRIX m;
    BuildFadeClipTransform(&m, camera.GetViewMatrix(), camera.GetEye(), 0.0f, range);
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite((&m._11)[i])) << range;
    EXPECT_GT(ClipU(camera, m, D3DXVECTOR4(0, -10, -100, 1)), ClipU(camera, m, D3DXVECTOR4(0, 10, -100, 1)));
  }
}

TEST(OceanClip, PlanarShadowMatrixPutsPointsOnThePlaneForAnObliqueLight) {
  // The plane (0, 1, 0, -25) is the set where y - 25 = 0.
  const D3DXVECTOR4 plane(0, 1, 0, -25);    // y = 25
  D3DXVECTOR4 light(0.4f, 0.8f, -0.3f, 0);  // towards the light
  D3DXMATRIX s;
  BuildPlanarShadowMatrix(&s, plane, light);
  for (const D3DXVECTOR4& p : {D3DXVECTOR4(0, 100, 0, 1), D3DXVECTOR4(-50, 40, 30, 1), D3DXVECTOR4(7, 300, -9, 1)}) {
    D3DXVECTOR4 q;
    D3DXVec4Transform(&q, &p, &s);
    ASSERT_GT(std::fabs(q.w), 1e-6f);
    const D3DXVECTOR3 r(q.x / q.w, q.y / q.w, q.z / q.w);
    EXPECT_NEAR(r.y, 25.0f, 1e-3f);
    // The shadow lies on the light's ray through the point.
    const float t = (p.y - 25.0f) / light.y;
    EXPECT_NEAR(r.x, p.x - t * light.x, 1e-3f);
    EXPECT_NEAR(r.z, p.z - t * light.z, 1e-3f);
  }
}

TEST(OceanMirror, MirroredCameraLooksUpFromBelowThePlane) {
  CCamera in;
  in.SetEyeTarget(D3DXVECTOR4(10, 200, 30, 1), D3DXVECTOR4(400, 0, 0, 1));
  PlaneOcean ocean;
  CCamera out;
  // Mirroring in y = 50 maps eye y 200 to 2·50 - 200 = -100 and target y 0 to 100, and leaves x
  // unchanged.
  ocean.MirrorCamera(&out, &in, 50.0f);
  EXPECT_NEAR(out.GetEye().y, -100.0f, 1e-3f);
  EXPECT_NEAR(out.GetTarget().y, 100.0f, 1e-3f);
  EXPECT_NEAR(out.GetEye().x, 10.0f, 1e-3f);
}

TEST(OceanBlur, QuadWeightsSumToOneInBothModes) {
  for (unsigned taps : {1u, 2u, 4u}) {
    for (bool twoStage : {true, false}) {
      SCOPED_TRACE(testing::Message() << "T " << taps << (twoStage ? " two-stage" : " one-stage"));
      const auto quads = CDXBlurTexture::Quads(taps, twoStage);
      // taps/2 + 1 quads: 1 tap gives 1 quad, 2 give 2 and 4 give 3.
      EXPECT_EQ(quads.size(), taps / 2 + 1);
      // A quad adds its two taps, each at half the weight in two-stage mode
      // (LERP 0.5) or in full in its own draw; the weight byte scales both.
      double sum = 0;
      for (const auto& q : quads) sum += (twoStage ? 1.0 : 2.0) * q.weight / 255.0;
      EXPECT_NEAR(sum, 1.0, 0.03);
      // The taps reach T texels out, no further.
      EXPECT_LE(quads.back().shift, float(taps));
      // For an odd tap count the last shift may stop half a texel short of T.
      EXPECT_GE(quads.back().shift + (taps % 2 ? 0.5f : 0.0f), float(taps) - 0.5f);
    }
  }
}

TEST(OceanScroll, OffsetsMoveAlongTheWindAndStayInTheUnitRange) {
  float o[4] = {0.95f, 0.05f, 0.02f, 0.5f};
  AdvanceTextureScroll(o, D3DXVECTOR4(3, 0, 4, 0), 1.0f);  // n = (0.6, 0, 0.8), B = 0.1
  // Offsets 0 and 2 shift by ±0.14, which is B·(0.6+0.8), and offsets 1 and 3 by -0.02, which is
  // B·(0.8-0.6). Results wrap into [0, 1), so 1.09 becomes 0.09 and -0.12 becomes 0.88.
  EXPECT_NEAR(o[0], 0.95f + 0.14f - 1.0f, 1e-5f);
  EXPECT_NEAR(o[1], 0.05f - 0.02f, 1e-5f);
  EXPECT_NEAR(o[2], 0.02f - 0.14f + 1.0f, 1e-5f);
  EXPECT_NEAR(o[3], 0.5f - 0.02f, 1e-5f);
  float calm[4] = {0.25f, 0.25f, 0.25f, 0.25f};
  // A zero wind has no direction, yet the offsets must stay finite and inside [0, 1).
  AdvanceTextureScroll(calm, D3DXVECTOR4(0, 0, 0, 0), 10.0f);
  for (float v : calm) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LT(v, 1.0f);
  }
}

}  // namespace
