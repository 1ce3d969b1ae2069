// The moon's air mass, disc colour and light vector.
#include <gtest/gtest.h>

#include <cmath>

#include "sky/SunMoon.h"

namespace {

TEST(MoonColor, AirMassIsOneAtTheZenithAndThreePointFourOnTheHorizon) {
  EXPECT_NEAR(MoonAirMass(1.0f), 1.0f, 1e-5);
  EXPECT_NEAR(MoonAirMass(0.0f), 3.4f, 1e-5);
  // Lower bodies look through more air.
  EXPECT_GT(MoonAirMass(0.2f), MoonAirMass(0.5f));
}

TEST(MoonColor, DiscColourFollowsTheAirMassAndTheAlpha) {
  const D3DXVECTOR4 zenith = MoonDiscColor(1.0f, 0.5f);
  EXPECT_NEAR(zenith.x, 0.98f * 0.5f, 1e-5);
  EXPECT_NEAR(zenith.y, 0.9f * 0.5f, 1e-5);
  EXPECT_NEAR(zenith.z, 0.75f * 0.5f, 1e-5);
  EXPECT_NEAR(zenith.w, 0.5f, 1e-6);
  const D3DXVECTOR4 horizon = MoonDiscColor(0.0f, 1.0f);
  EXPECT_NEAR(horizon.x, std::pow(0.98f, 3.4f), 1e-5);
  EXPECT_NEAR(horizon.z, std::pow(0.75f, 3.4f), 1e-5);
}

TEST(MoonColor, LightVectorSeesTheSunFromTheMoonsFace) {
  const D3DXVECTOR4 moon(0, 0, 1, 0);
  const struct {
    D3DXVECTOR4 sun;
    DWORD rgb;
  } cases[] = {
      // The sun behind the viewer lights the face: full moon, +z of the face.
      {D3DXVECTOR4(0, 0, -1, 0), 0x808000 | 0xFF},
      // The sun behind the moon: new moon, -z.
      {D3DXVECTOR4(0, 0, 1, 0), 0x808000 | 0x01},
      // The sun straight up: +y.
      {D3DXVECTOR4(0, 1, 0, 0), 0x80FF80},
  };
  for (const auto& c : cases) {
    const DWORD packed = MoonLightVector(moon, c.sun, 1.0f);
    EXPECT_EQ(packed >> 24, 0xFFu);
    EXPECT_EQ(packed & 0xFFFFFF, c.rgb) << std::hex << packed;
  }
  EXPECT_EQ(MoonLightVector(moon, D3DXVECTOR4(0, 1, 0, 0), 0.5f) >> 24, 127u);
}

}  // namespace
