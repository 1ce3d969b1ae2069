// The colour helpers and the material modifier, each checked against values
// worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "render/ColorMath.h"
#include "render/DXModelDataXVM2.h"

namespace {

// EXPECT_FLOAT_EQ allows only a few units in the last place, so every expected channel must be
// exactly representable or produced by the same float arithmetic; the cases below use only such
// values.
void ExpectColour(const D3DCOLORVALUE& c, float r, float g, float b, float a) {
  EXPECT_FLOAT_EQ(c.r, r);
  EXPECT_FLOAT_EQ(c.g, g);
  EXPECT_FLOAT_EQ(c.b, b);
  EXPECT_FLOAT_EQ(c.a, a);
}

// Each case pairs a trace name with an operation applied in place to a copy of base, and the
// colour that copy must hold afterwards.
struct SColourCase {
  const char* name;
  std::function<void(D3DCOLORVALUE*)> op;
  D3DCOLORVALUE expected;
};

TEST(ColorMath, ChannelOperations) {
  // base has a negative green and a blue above 1, so scaling, saturating and lerping reach past
  // both ends of [0, 1].
  const D3DCOLORVALUE base{0.5f, -0.25f, 2.0f, 1.0f};
  const D3DCOLORVALUE other{0.5f, 4.0f, -1.0f, 0.25f};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Worked by hand. Modulate: 0.5*0.5 = 0.25, -0.25*4 = -1, 2*-1 = -2, 1*0.25 = 0.25. Add scaled:
  // 0.5 + 0.5*-2 = -0.5, -0.25 + 4*-2 = -8.25. Lerp 1/4: -0.25 + (4 - -0.25)*0.25 = 0.8125 and 2 +
  // (-1 - 2)*0.25 = 1.25.
  const SColourCase cases[] = {
      {"scale", [](D3DCOLORVALUE* c) { ColorScale(c, 2.0f); }, {1.0f, -0.5f, 4.0f, 2.0f}},
      {"modulate", [&](D3DCOLORVALUE* c) { ColorModulate(c, other); }, {0.25f, -1.0f, -2.0f, 0.25f}},
      {"add", [&](D3DCOLORVALUE* c) { ColorAdd(c, other); }, {1.0f, 3.75f, 1.0f, 1.25f}},
      {"add scaled", [&](D3DCOLORVALUE* c) { ColorAddScaled(c, other, -2.0f); }, {-0.5f, -8.25f, 4.0f, 0.5f}},
      {"saturate", [](D3DCOLORVALUE* c) { ColorSaturate(c); }, {0.5f, 0.0f, 1.0f, 1.0f}},
      {"saturate NaN",
       [nan](D3DCOLORVALUE* c) {
         // A NaN green must come out as 0, the lower bound, instead of staying NaN.
         c->g = nan;
         ColorSaturate(c);
       },
       {0.5f, 0.0f, 1.0f, 1.0f}},
      {"lerp 0 gives a", [&](D3DCOLORVALUE* c) { ColorLerp(c, *c, other, 0.0f); }, base},
      {"lerp 1 gives b", [&](D3DCOLORVALUE* c) { ColorLerp(c, *c, other, 1.0f); }, other},
      {"lerp 1/4", [&](D3DCOLORVALUE* c) { ColorLerp(c, *c, other, 0.25f); }, {0.5f, 0.8125f, 1.25f, 0.8125f}},
      {"mid range half",
       [&](D3DCOLORVALUE* c) {
         // The first output is the half difference (a - b) / 2: (-0.25 - 4) / 2 = -2.125 and (2 -
         // -1) / 2 = 1.5; the second output, the centre, is discarded here.
         D3DCOLORVALUE centre;
         ColorMidRange(c, &centre, *c, other);
       },
       {0.0f, -2.125f, 1.5f, 0.375f}},
      {"mid range centre",
       [&](D3DCOLORVALUE* c) {
         // The second output is the centre (a + b) / 2: (-0.25 + 4) / 2 = 1.875 and (1 + 0.25) / 2
         // = 0.625; the half difference is discarded.
         D3DCOLORVALUE half;
         ColorMidRange(&half, c, *c, other);
       },
       {0.5f, 1.875f, 0.5f, 0.625f}},
  };
  // Each case starts from a fresh copy of base, so no case sees another case's result.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    D3DCOLORVALUE c = base;
    test.op(&c);
    ExpectColour(c, test.expected.r, test.expected.g, test.expected.b, test.expected.a);
  }
}

// a and b are both outputs and inputs taken by reference. The expected half (0.5, -0.5, 0, 0) and
// centre (0.5, 0.5, 0, 1) are those of the original inputs, so ColorMidRange must read both inputs
// before it writes either output.
TEST(ColorMath, MidRangeOutputsMayAliasInputs) {
  D3DCOLORVALUE a{1, 0, 0, 1}, b{0, 1, 0, 1};
  ColorMidRange(&a, &b, a, b);
  ExpectColour(a, 0.5f, -0.5f, 0, 0);
  ExpectColour(b, 0.5f, 0.5f, 0, 1);
}

TEST(ColorMath, IdentityAndNearZero) {
  const D3DXMATRIX& m = IdentityMatrixConstant();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[r][c], r == c ? 1.0f : 0.0f);
  // A component of magnitude 9e-7 counts as zero but 1e-6 or -2e-6 does not, and w is never
  // checked: the second case has w = 5 and still passes.
  struct {
    D3DXVECTOR4 v;
    bool nearZero;
  } const cases[] = {
      {{0, 0, 0, 0}, true},       {{9e-7f, -9e-7f, 0, 5}, true}, {{1e-6f, 0, 0, 0}, false},
      {{0, -2e-6f, 0, 0}, false}, {{0, 0, 1, 0}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsNearZeroVector(c.v), c.nearZero) << c.v.x << " " << c.v.y << " " << c.v.z;
}

// Diffuse and ambient are multiplied; specular and power are added only for a
// modifier with power; emissive is added and clamped to [0, 1].
TEST(ColorMath, MaterialModifier) {
  // Each channel of base is chosen so that a product, a sum and a clamp give values that differ
  // from one another.
  D3DMATERIAL9 base{};
  base.Diffuse = {0.8f, 0.6f, 0.4f, 1.0f};
  base.Ambient = {0.5f, 0.5f, 0.5f, 0.5f};
  base.Specular = {0.1f, 0.2f, 0.3f, 0.4f};
  base.Emissive = {0.5f, 0.0f, 0.9f, 1.0f};
  base.Power = 10.0f;
  struct SCase {
    const char* name;
    D3DMATERIAL9 modifier;
    D3DCOLORVALUE diffuse, ambient, specular, emissive;
    float power;
  };
  // Diffuse and ambient of 1 and everything else 0 leave base unchanged under multiplication and
  // addition.
  D3DMATERIAL9 neutral{};
  neutral.Diffuse = neutral.Ambient = {1, 1, 1, 1};
  D3DMATERIAL9 withPower = neutral;
  // Specular adds 0.5 to each base channel (0.1 becomes 0.6) and power adds 2 to 10, giving 12.
  withPower.Specular = {0.5f, 0.5f, 0.5f, 0.5f};
  withPower.Power = 2.0f;
  // Same specular but power 0, so the specular and power of base must stay as they were.
  D3DMATERIAL9 withoutPower = withPower;
  withoutPower.Power = 0.0f;
  D3DMATERIAL9 glow = neutral;
  // Diffuse products: 0.8*0.5 = 0.4, 0.6*0 = 0, 0.4*2 = 0.8. Emissive sums 0.5+0.75 = 1.25 and
  // 0.9+0.25 = 1.15 clamp to 1, and 0-0.5 clamps to 0.
  glow.Diffuse = {0.5f, 0.0f, 2.0f, 1.0f};
  glow.Emissive = {0.75f, -0.5f, 0.25f, 0.5f};
  const SCase cases[] = {
      {"neutral", neutral, base.Diffuse, base.Ambient, base.Specular, base.Emissive, 10.0f},
      {"power adds the highlight",
       withPower,
       base.Diffuse,
       base.Ambient,
       {0.6f, 0.7f, 0.8f, 0.9f},
       base.Emissive,
       12.0f},
      {"no power keeps it", withoutPower, base.Diffuse, base.Ambient, base.Specular, base.Emissive, 10.0f},
      {"emissive clamped",
       glow,
       {0.4f, 0.0f, 0.8f, 1.0f},
       base.Ambient,
       base.Specular,
       {1.0f, 0.0f, 1.0f, 1.0f},
       10.0f},
  };
  // Each modifier is applied to a fresh copy of base, and all five material parts are checked so
  // that a change leaking into the wrong part is caught.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    D3DMATERIAL9 m = base;
    ApplyMaterialModifier(&m, c.modifier);
    ExpectColour(m.Diffuse, c.diffuse.r, c.diffuse.g, c.diffuse.b, c.diffuse.a);
    ExpectColour(m.Ambient, c.ambient.r, c.ambient.g, c.ambient.b, c.ambient.a);
    ExpectColour(m.Specular, c.specular.r, c.specular.g, c.specular.b, c.specular.a);
    ExpectColour(m.Emissive, c.emissive.r, c.emissive.g, c.emissive.b, c.emissive.a);
    EXPECT_FLOAT_EQ(m.Power, c.power);
  }
}

}  // namespace
