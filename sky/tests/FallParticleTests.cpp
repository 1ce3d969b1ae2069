// Rain and snow: targets and ramps, the particle simulation with a seeded
// rand, the fade, the rain's streak vertices and the snow's quads, and the
// device list across destruction and reset. The simulation runs on the
// recording device, whose vertex buffers live in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "render/Camera.h"
#include "render/tests/TestDevice.h"
#include "sky/FallParticle.h"
#include "sky/FallParticleManager.h"
#include "sky/RainSplash.h"
#include "sky/SkyWorld.h"
#include "sky/WeatherState.h"

namespace {

const float kNoWind[4] = {0, 0, 1, 0};
const float kWindX[4] = {1, 0, 0, 0};

// ---- targets and ramps -----------------------------------------------------

TEST(FallParticleTargets, FollowTheWeatherKindAndCondition) {
  struct Case {
    int kind;
    BOOL condition;
    float rain, snow;
  };
  const Case cases[] = {
      {WEATHER_CLEAR, TRUE, 0, 0},
      {WEATHER_CLOUDY, TRUE, 0, 0},
      {WEATHER_RAIN, TRUE, 0.2f, 0},
      {WEATHER_RAIN, FALSE, 0, 0},
      {WEATHER_SNOW, TRUE, 0, 0.4f},
      {WEATHER_SNOW, FALSE, 0, 0},
      {WEATHER_STORM, TRUE, 1.0f, 0},
      {WEATHER_STORM, FALSE, 0, 0},
      {WEATHER_SNOWSTORM, TRUE, 0, 1.0f},
      {WEATHER_SNOWSTORM, FALSE, 0, 0},
      {7, TRUE, 0, 0},
  };
  for (const Case& c : cases) {
    CFallParticleManager manager;
    manager.SetTargets(0.0f, c.kind, c.condition, TRUE);
    EXPECT_FLOAT_EQ(manager.GetRainTarget(), c.rain) << c.kind << " " << c.condition;
    EXPECT_FLOAT_EQ(manager.GetSnowTarget(), c.snow) << c.kind << " " << c.condition;
    // At once: the intensities are the targets.
    EXPECT_FLOAT_EQ(manager.GetRainIntensity(), c.rain);
    EXPECT_FLOAT_EQ(manager.GetSnowIntensity(), c.snow);
  }
}

// The intensity after `seconds` of frames of 0.01 s toward the kind's target.
float RampRain(CFallParticleManager& m, int kind, float seconds) {
  for (int i = 0; i < int(seconds * 100.0f + 0.5f); ++i) m.SetTargets(0.01f, kind, TRUE, FALSE);
  return m.GetRainIntensity();
}
float RampSnow(CFallParticleManager& m, int kind, float seconds) {
  for (int i = 0; i < int(seconds * 100.0f + 0.5f); ++i) m.SetTargets(0.01f, kind, TRUE, FALSE);
  return m.GetSnowIntensity();
}

TEST(FallParticleTargets, RainCreepsBelowATenthThenClimbsAndFalls) {
  CFallParticleManager m;
  // 0.04 per second up to 0.1 (2.5 s) ...
  EXPECT_NEAR(RampRain(m, WEATHER_STORM, 1.0f), 0.04f, 1e-3);
  EXPECT_NEAR(RampRain(m, WEATHER_STORM, 1.5f), 0.1f, 1e-3);
  // ... then 0.4 per second, never past the target.
  EXPECT_NEAR(RampRain(m, WEATHER_STORM, 1.0f), 0.5f, 1e-2);
  EXPECT_FLOAT_EQ(RampRain(m, WEATHER_STORM, 5.0f), 1.0f);
  // Falling: 0.2 per second above 0.1, 0.04 per second below it.
  EXPECT_NEAR(RampRain(m, WEATHER_CLEAR, 1.0f), 0.8f, 1e-2);
  EXPECT_NEAR(RampRain(m, WEATHER_CLEAR, 3.5f), 0.1f, 1e-2);
  EXPECT_NEAR(RampRain(m, WEATHER_CLEAR, 1.0f), 0.06f, 1e-2);
  EXPECT_FLOAT_EQ(RampRain(m, WEATHER_CLEAR, 5.0f), 0.0f);
  // Rain weather stops at its own target from above too.
  m.SetTargets(0.0f, WEATHER_STORM, TRUE, TRUE);
  EXPECT_FLOAT_EQ(RampRain(m, WEATHER_RAIN, 10.0f), 0.2f);
}

TEST(FallParticleTargets, SnowCreepsBelowThreeHundredthsAndFallsQuickly) {
  CFallParticleManager m;
  EXPECT_NEAR(RampSnow(m, WEATHER_SNOW, 5.0f), 0.02f, 1e-3);
  EXPECT_NEAR(RampSnow(m, WEATHER_SNOW, 2.5f), 0.03f, 1e-3);
  EXPECT_NEAR(RampSnow(m, WEATHER_SNOW, 0.5f), 0.23f, 1e-2);
  EXPECT_FLOAT_EQ(RampSnow(m, WEATHER_SNOW, 5.0f), 0.4f);
  EXPECT_NEAR(RampSnow(m, WEATHER_CLEAR, 1.0f), 0.2f, 1e-2);
  EXPECT_FLOAT_EQ(RampSnow(m, WEATHER_CLEAR, 2.0f), 0.0f);
}

TEST(FallParticleTargets, SplashFollowsTheRainSquared) {
  CFallParticleManager m;
  // A splash without a device: it exists, only its buffers are missing.
  EXPECT_FALSE(m.CreateSplash(nullptr, nullptr));
  ASSERT_NE(m.GetSplash(), nullptr);
  for (int kind : {WEATHER_RAIN, WEATHER_STORM, WEATHER_CLEAR}) {
    m.SetTargets(0.0f, kind, TRUE, TRUE);
    const float r = m.GetRainIntensity();
    EXPECT_FLOAT_EQ(m.GetSplash()->GetIntensity(), 1.0f - (1.0f - r) * (1.0f - r)) << kind;
  }
  m.SetTargets(0.0f, WEATHER_STORM, TRUE, TRUE);
  RampRain(m, WEATHER_CLEAR, 0.5f);
  const float r = m.GetRainIntensity();
  EXPECT_FLOAT_EQ(m.GetSplash()->GetIntensity(), 1.0f - (1.0f - r) * (1.0f - r));
  m.DestroySplash();
  EXPECT_EQ(m.GetSplash(), nullptr);
}

// ---- the simulation --------------------------------------------------------

class FallParticleSim : public rtest::DeviceFixture {
 protected:
  void SetUp() override {
    rtest::DeviceFixture::SetUp();
    std::srand(7);
  }
  // A rain set of `count` slots (the rain's other values).
  void MakeRain(CRain& rain, int count = 5000) {
    SFallParticleParams p = RainParams();
    p.count = count;
    ASSERT_TRUE(rain.Create(&device, p));
    ASSERT_NE(rain.GetVertexBuffer(), nullptr);
  }
  static float BoxDistance(const SFallParticle& p, const D3DXVECTOR4& c) {
    return std::max(std::fabs(p.x - c.x), std::fabs(p.z - c.z));
  }
};

TEST_F(FallParticleSim, CreateRefusesNoFallAndMakesAFreeSetWithPhases) {
  CRain rain;
  SFallParticleParams p = RainParams();
  p.fallSpeed = 0.0f;
  EXPECT_FALSE(rain.Create(&device, p));
  MakeRain(rain, 100);
  EXPECT_EQ(rain.GetLiveCount(), 0u);
  for (const SFallParticle& q : rain.GetParticles()) {
    EXPECT_EQ(q.alive, 0);
    EXPECT_GE(q.phase, 0.0f);
    EXPECT_LE(q.phase, 1.0f);
  }
  // No slots: nothing to make, and that succeeds.
  CRain empty;
  p = RainParams();
  p.count = 0;
  EXPECT_TRUE(empty.Create(&device, p));
  EXPECT_EQ(empty.GetVertexBuffer(), nullptr);
}

TEST_F(FallParticleSim, ResetFillsTheBoxAroundTheCentreAtSeaLevel) {
  CRain rain;
  MakeRain(rain);
  const D3DXVECTOR4 centre(1000, 350, -2000, 1);
  rain.Reset(centre, 0.5f);
  EXPECT_EQ(rain.GetLiveCount(), 2500u);
  int alive = 0;
  for (const SFallParticle& p : rain.GetParticles()) {
    if (!p.alive) continue;
    ++alive;
    EXPECT_LE(BoxDistance(p, centre), 40000.0f);
    EXPECT_GE(p.y, 0.0f);
    EXPECT_LE(p.y, 41000.0f);
  }
  EXPECT_EQ(alive, 2500);
  EXPECT_EQ(rain.GetLastCentre().y, 0.0f);
  // Intensity 0 over a live set frees it all.
  rain.Reset(centre, 0.0f);
  EXPECT_EQ(rain.GetLiveCount(), 0u);
  // And with nothing alive only the centre is kept.
  rain.Reset(D3DXVECTOR4(5, 6, 7, 1), 0.0f);
  EXPECT_EQ(rain.GetLastCentre().x, 5.0f);
  EXPECT_EQ(rain.GetLastCentre().y, 0.0f);
}

TEST_F(FallParticleSim, LiveParticlesStayInTheBoxAndTheCountTendsToTheTarget) {
  struct Case {
    const float* wind;
    float speed;
    float intensity;
  };
  for (const Case& c : {Case{kNoWind, 0.0f, 0.3f}, Case{kWindX, 8.0f, 0.6f}}) {
    CRain rain;
    MakeRain(rain);
    D3DXVECTOR4 centre(0, 0, 0, 1);
    rain.Reset(centre, 0.0f);
    const float dt = 1.0f / 30.0f;
    const UINT target = UINT(c.intensity * 5000.0f);
    for (int frame = 0; frame < 240; ++frame) {
      centre.x += 50.0f;  // the player sails along x
      rain.Update(dt, centre, c.wind, c.speed, c.intensity);
      const D3DXVECTOR4& d = rain.GetFrameDisplacement();
      // Box plus this frame's spread and twice the wind's drift.
      const float slack = 3.0f * std::sqrt(d.x * d.x + d.z * d.z) + 1.0f;
      UINT alive = 0;
      for (const SFallParticle& p : rain.GetParticles()) {
        if (!p.alive) continue;
        ++alive;
        ASSERT_LE(BoxDistance(p, centre), 40000.0f + slack) << frame;
        ASSERT_GE(p.y, -8000.0f);
        ASSERT_LE(p.y, 41000.0f + 40000.0f + 1.0f);
      }
      ASSERT_EQ(alive, rain.GetLiveCount());
    }
    // After several lifetimes the set is full.
    EXPECT_GE(rain.GetLiveCount(), target * 95 / 100) << c.speed;
  }
}

TEST_F(FallParticleSim, LifetimeAndSpawnBudget) {
  struct Case {
    SFallParticleParams params;
    const float* wind;
    float speed;
    float lifetime;
  };
  const Case cases[] = {
      {RainParams(), kNoWind, 0.0f, 41000.0f / 60000.0f},  // about 0.68 s
      {SnowParams(), kNoWind, 0.0f, 10.0f},
      {RainParams(), kWindX, 5.0f, 41000.0f / 60000.0f},   // 2 x 40000 / 10000 = 8 s is longer
      {SnowParams(), kWindX, 20.0f, 80000.0f / 13000.0f},  // the wind carries it across first
  };
  for (const Case& c : cases) {
    CRain set;
    ASSERT_TRUE(set.Create(&device, c.params));
    EXPECT_NEAR(set.GetLifetime(c.wind, c.speed), c.lifetime, 1e-4);
  }
  CRain rain;
  MakeRain(rain);
  const float lifetime = 41000.0f / 60000.0f;
  // 1500 particles over the lifetime's frames; dt 0 budgets with 1/30.
  EXPECT_EQ(rain.GetSpawnBudget(1.0f / 30.0f, lifetime, 1500), UINT(1500.0f / (lifetime * 30.0f)));
  EXPECT_EQ(rain.GetSpawnBudget(0.0f, lifetime, 1500), UINT(1500.0f / (lifetime * 30.0f)));
  EXPECT_EQ(rain.GetSpawnBudget(1.0f / 60.0f, lifetime, 1500), UINT(1500.0f / (lifetime * 60.0f)));
  // At least one while fewer than the target live.
  EXPECT_EQ(rain.GetSpawnBudget(0.001f, 100.0f, 10), 1u);
  EXPECT_EQ(rain.GetSpawnBudget(0.001f, 100.0f, 0), 0u);
  // The budget in use: one frame of dt 0 from empty spawns that many.
  rain.Reset(D3DXVECTOR4(0, 0, 0, 1), 0.0f);
  rain.Update(0.0f, D3DXVECTOR4(0, 0, 0, 1), kNoWind, 0.0f, 0.3f);
  EXPECT_EQ(rain.GetLiveCount(), UINT(1500.0f / (lifetime * 30.0f)));
}

// Free slots are filled up to the frame's budget whether or not the set
// already holds its target: 100 slots, 60 alive, target 50; a frame of 0.1 s
// without wind budgets trunc(50 / (0.6833 / 0.1)) = 7, and none of the 60
// (at most 41000 up) falls below the floor in 6000.
TEST_F(FallParticleSim, FreeSlotsAreSpawnedByTheBudgetAloneEvenAboveTheTarget) {
  const struct {
    float before;
    UINT after;
  } cases[] = {{0.6f, 67u}, {0.5f, 57u}, {0.2f, 27u}, {0.98f, 100u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    CRain rain;
    MakeRain(rain, 100);
    const D3DXVECTOR4 centre(0, 0, 0, 1);
    rain.Reset(centre, c.before);
    const UINT before = rain.GetLiveCount();
    ASSERT_EQ(rain.GetSpawnBudget(0.1f, rain.GetLifetime(kNoWind, 0.0f), 50), 7u);
    rain.Update(0.1f, centre, kNoWind, 0.0f, 0.5f);
    EXPECT_EQ(rain.GetLiveCount(), c.after);
    UINT alive = 0;
    for (const SFallParticle& p : rain.GetParticles()) alive += p.alive ? 1u : 0u;
    EXPECT_EQ(alive, c.after);
    EXPECT_EQ(alive - before, std::min(7u, 100u - before));
  }
}

TEST_F(FallParticleSim, AParticleLeavingTheBoxReappearsMirroredOrIsReplaced) {
  CRain rain;
  MakeRain(rain, 5);
  D3DXVECTOR4 centre(0, 0, 0, 1);
  rain.Reset(centre, 0.8f);  // slots 0 to 3 alive, 4 free
  auto& particles = rain.GetParticles();
  for (int i = 0; i < 4; ++i) particles[i] = {0.0f, 20000.0f, 0.0f, 1.0f, 1, 0.0f};
  // Slot 0 drifts out across +x while the player moves back along -x by
  // more than the overshoot: it comes back on the far side, same height.
  particles[0].x = 39990.0f;
  const float dt = 0.01f;  // wind 4 m/s: 8000 a second, 80 a frame
  centre.x = -100.0f;
  rain.Update(dt, centre, kWindX, 4.0f, 0.8f);
  // Moved by d + move = 80 - 100; the offset from the new centre is 40070,
  // tried with the move: 39970, inside.
  EXPECT_NEAR(particles[0].x, centre.x - 39970.0f, 0.01f);
  EXPECT_NEAR(particles[0].y, 20000.0f - 600.0f, 0.01f);
  EXPECT_EQ(particles[0].alive, 1);
  EXPECT_EQ(particles[4].alive, 0);  // the set is at its target of 4
  // Without a move that lets it back in, it is placed anew upwind while the
  // set is short of its target ...
  particles[1].x = centre.x + 39990.0f;
  rain.Update(dt, centre, kWindX, 4.0f, 1.0f);  // target 5
  EXPECT_EQ(particles[1].alive, 1);
  EXPECT_LT(particles[1].x - centre.x, 40000.0f);
  EXPECT_EQ(particles[4].alive, 1);
  EXPECT_EQ(rain.GetLiveCount(), 5u);
  // ... else it dies.
  particles[2].x = centre.x + 39990.0f;
  rain.Update(dt, centre, kWindX, 4.0f, 0.4f);  // target 2
  EXPECT_EQ(particles[2].alive, 0);
  EXPECT_EQ(rain.GetLiveCount(), 4u);
}

TEST_F(FallParticleSim, FadeAlpha) {
  CRain rain;
  MakeRain(rain, 1);
  CSnow snow;
  SFallParticleParams sp = SnowParams();
  sp.count = 0;
  ASSERT_TRUE(snow.CFallParticle::Create(&device, sp));
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const CFallParticle* set;
    float x, y, z, alpha;
    D3DXVECTOR4 reference = D3DXVECTOR4(100, 0, -100, 1);
  };
  const Case cases[] = {
      {&rain, 100, 20000, -100, 1.0f},           // the middle
      {&rain, 100 + 39600, 20000, -100, 0.5f},   // half way into the side band
      {&rain, 100, 20000, -100 - 39800, 0.25f},  // along z too
      {&rain, 100 + 40000, 20000, -100, 0.0f},   // at the side
      {&rain, 100 + 41000, 20000, -100, 0.0f},   // beyond it: clamped
      {&rain, 100, 40500, -100, 0.5f},           // under the top
      {&rain, 100 + 39600, 40500, -100, 0.25f},  // both
      {&rain, 100, -4000, -100, 0.5f},           // over the floor
      {&rain, 100, -9000, -100, 0.0f},           // below it
      {&snow, 100, 375, -100, 0.5f},             // the snow's bottom band
      {&snow, 100, 39750, -100, 0.5f},           // and its top band
      // The camera's target (the reference) at an infinite x or z, as a
      // tour script's camera reference point of "inf" puts it: the side
      // band's factor is -infinity, and times the zero of a particle at the
      // top or at the floor it is NaN.
      {&rain, 100, 41000, -100, 0.0f, D3DXVECTOR4(inf, 0, -100, 1)},   // at the top
      {&rain, 100, -8000, -100, 0.0f, D3DXVECTOR4(100, 0, -inf, 1)},   // at the floor
      {&snow, 100, 40000, -100, 0.0f, D3DXVECTOR4(-inf, 0, -100, 1)},  // the snow's top
  };
  for (const Case& c : cases)
    EXPECT_NEAR(c.set->GetFadeAlpha(D3DXVECTOR4(c.x, c.y, c.z, 1), c.reference), c.alpha, 1e-5)
        << c.x << " " << c.y << " " << c.reference.x;
}

// A camera at the origin looking along -z, far 100000.
class FallParticleFill : public FallParticleSim {
 protected:
  void SetUp() override {
    FallParticleSim::SetUp();
    camera.SetPerspective(1.0f, 1.0f, 10.0f, 100000.0f);
    camera.SetEyeTarget(D3DXVECTOR4(0, 1000, 0, 1), D3DXVECTOR4(0, 1000, -100, 1));
    device.SetCamera(&camera);
  }
  template <typename Vertex>
  std::vector<Vertex> ReadBuffer(IDirect3DVertexBuffer9* buffer, UINT count) {
    std::vector<Vertex> out(count);
    void* data = nullptr;
    if (buffer == nullptr || FAILED(buffer->Lock(0, 0, &data, D3DLOCK_READONLY)) || data == nullptr) {
      ADD_FAILURE() << "no buffer";
      return out;
    }
    std::memcpy(out.data(), data, count * sizeof(Vertex));
    buffer->Unlock();
    return out;
  }
  CCamera camera;
};

TEST_F(FallParticleFill, RainStreaksFadeToTheirTailAndSkipTheUnseen) {
  CRain rain;
  MakeRain(rain, 3);
  rain.Reset(D3DXVECTOR4(0, 0, 0, 1), 1.0f);
  auto& particles = rain.GetParticles();
  particles[0] = {0, 10000, -20000, 1, 1, 0.5f};  // ahead
  particles[1] = {0, 10000, 20000, 1, 1, 0.5f};   // behind the camera
  particles[2] = {0, 10000, -39700, 1, 1, 0.0f};  // ahead, in the far side band
  // One frame with wind along x: the streak leans back against the motion.
  rain.Update(0.0f, D3DXVECTOR4(0, 0, 0, 1), kWindX, 3.0f, 1.0f);
  rain.Update(0.01f, D3DXVECTOR4(0, 0, 0, 1), kWindX, 3.0f, 1.0f);
  const D3DXVECTOR4 d = rain.GetFrameDisplacement();  // (60, -600, 0)
  rain.Prepare(&device);
  // Fresh spawns may add lines; the three known ones are checked by place.
  ASSERT_GE(rain.GetDrawCount(), 2u);
  const auto v = ReadBuffer<SRainVertex>(rain.GetVertexBuffer(), rain.GetDrawCount() * 2);
  const float length = std::sqrt(d.x * d.x + d.y * d.y);
  const float kx = -d.x / length * 4000.0f, ky = -d.y / length * 4000.0f;
  bool sawFirst = false, sawSide = false;
  for (UINT i = 0; i < rain.GetDrawCount(); ++i) {
    const SRainVertex& head = v[2 * i];
    const SRainVertex& tail = v[2 * i + 1];
    EXPECT_EQ(tail.colour >> 24, 0u);  // the tail is clear
    EXPECT_EQ(tail.colour & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_GT(head.z, -100000.0f);
    EXPECT_LT(head.z, 10000.0f) << "a drop behind the camera is not written";
    if (std::fabs(head.x - particles[0].x) < 1e-3 && std::fabs(head.z + 20000.0f) < 1e-3) {
      sawFirst = true;
      EXPECT_EQ(head.colour >> 24, 32u);
      // The phase lengthens the streak across, not down.
      EXPECT_NEAR(tail.x - head.x, kx * 1.5f, 1e-2);
      EXPECT_NEAR(tail.y - head.y, ky, 1e-2);
    }
    if (std::fabs(head.z + 39700.0f) < 1e-3) {
      sawSide = true;
      EXPECT_EQ(head.colour >> 24, 16u);  // half way into the band
      EXPECT_EQ(head.colour >> 24,
                UINT(32.0f * rain.GetFadeAlpha(D3DXVECTOR4(head.x, head.y, head.z, 1), camera.GetTarget())));
    }
  }
  EXPECT_TRUE(sawFirst);
  EXPECT_TRUE(sawSide);
}

TEST_F(FallParticleFill, SnowQuadsLieAlongTheirScreenMotion) {
  CSnow snow;
  SFallParticleParams p = SnowParams();
  p.count = 1;
  ASSERT_TRUE(snow.CFallParticle::Create(&device, p));
  snow.Reset(D3DXVECTOR4(0, 0, 0, 1), 1.0f);
  auto& flake = snow.GetParticles()[0];
  struct Case {
    const float* wind;
    float speed;
    float axisX, axisY;  // the long axis on the screen (camera x, y)
  };
  // Falling straight: the long axis is vertical; with a strong wind along x
  // it leans toward the wind.
  for (const Case& c : {Case{kNoWind, 0.0f, 0.0f, -1.0f}, Case{kWindX, 20.0f, 13000.0f, -4000.0f}}) {
    flake = {0, 1000, -5000, 1, 1, 0.0f};
    snow.Update(0.05f, D3DXVECTOR4(0, 0, 0, 1), c.wind, c.speed, 1.0f);
    flake = {0, 1000, -5000, 1, 1, 0.0f};
    snow.Prepare(&device);
    ASSERT_EQ(snow.GetDrawCount(), 1u);
    const auto v = ReadBuffer<SSnowVertex>(snow.GetVertexBuffer(), 6);
    // Corners (0,0), (0,1), (1,0), (1,0), (0,1), (1,1) by texture coordinate.
    const SSnowVertex& a = v[0];  // tail, one side
    const SSnowVertex& s = v[1];  // tail, other side
    const SSnowVertex& b = v[2];  // head, first side
    EXPECT_EQ(a.u, 0.0f);
    EXPECT_EQ(b.u, 1.0f);
    EXPECT_EQ(s.v, 1.0f);
    // The camera looks along -z, so world x, y are screen x, y.
    const float lx = b.x - a.x, ly = b.y - a.y;
    const float length = std::hypot(lx, ly);
    const float al = std::hypot(c.axisX, c.axisY);
    EXPECT_NEAR(lx / length, c.axisX / al, 1e-3) << c.speed;
    EXPECT_NEAR(ly / length, c.axisY / al, 1e-3) << c.speed;
    EXPECT_GE(length, 300.0f - 1e-2);
    EXPECT_LE(length, 600.0f + 1e-2);
    // The short side is the flake's size, at right angles.
    EXPECT_NEAR(std::hypot(s.x - a.x, s.y - a.y), 300.0f, 1e-2);
    EXPECT_NEAR(lx * (s.x - a.x) + ly * (s.y - a.y), 0.0f, 1e-1);
    EXPECT_NEAR(a.z, -5000.0f, 1e-2);
    EXPECT_EQ(a.colour >> 24, 255u);
  }
}

// The streak of a flake is as long as the frame's drift against its fall
// (size x drift / fall, the same for every flake), limited by the flake's
// own path on the screen and kept within size..2 x size. Wind 10 along x
// for 0.05 s: drift 325, fall 200, so 487.5; a flake of phase q moves
// 325 (1 + q) across the screen and 200 down.
TEST_F(FallParticleFill, SnowStreaksTakeTheFramesDrift) {
  CSnow snow;
  SFallParticleParams p = SnowParams();
  p.count = 1;
  ASSERT_TRUE(snow.CFallParticle::Create(&device, p));
  snow.Reset(D3DXVECTOR4(0, 0, 0, 1), 1.0f);
  auto& flake = snow.GetParticles()[0];
  const struct { float phase, length; } cases[] = {{0.0f, std::hypot(325.0f, 200.0f)}, {0.5f, 487.5f}, {1.0f, 487.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    snow.Update(0.05f, D3DXVECTOR4(0, 0, 0, 1), kWindX, 10.0f, 1.0f);
    flake = {0, 1000, -5000, 1, 1, c.phase};
    snow.Prepare(&device);
    ASSERT_EQ(snow.GetDrawCount(), 1u);
    const auto v = ReadBuffer<SSnowVertex>(snow.GetVertexBuffer(), 6);
    EXPECT_NEAR(std::hypot(v[2].x - v[0].x, v[2].y - v[0].y), c.length, 0.05f);
  }
}

// ---- the device list -------------------------------------------------------

TEST_F(FallParticleSim, DestroyedSetsLeaveTheDeviceListAndResetRebuildsBuffers) {
  auto* rain = new CRain;
  MakeRain(*rain, 10);
  device.AddDeviceMemory(rain);
  auto* splash = new CRainSplash;
  EXPECT_FALSE(splash->Create(&device, nullptr));  // no texture, but linked with its buffers
  EXPECT_TRUE(splash->IsLinked());
  CRain kept;
  MakeRain(kept, 10);
  device.AddDeviceMemory(&kept);
  kept.Reset(D3DXVECTOR4(0, 0, 0, 1), 1.0f);
  const float x = kept.GetParticles()[3].x;
  delete rain;
  delete splash;
  // The walk meets only what is left: no dangling link.
  device.NotifyLostDevice();
  EXPECT_EQ(kept.GetVertexBuffer(), nullptr);
  EXPECT_TRUE(device.NotifyResetDevice());
  EXPECT_NE(kept.GetVertexBuffer(), nullptr);
  EXPECT_EQ(kept.GetParticles()[3].x, x);  // the particles survive a reset
  EXPECT_EQ(kept.GetLiveCount(), 10u);
}

// The manager's player comes through the sky's world.
class FixedWorld : public ISkyWorld {
 public:
  BOOL HasPlayer() override { return player; }
  BOOL GetPlayerPosition(D3DXVECTOR4* p) override {
    if (player) *p = position;
    return player;
  }
  float GetMonthOfYear() override { return 6.0f; }
  float GetTimeOfDay() override { return 0.5f; }
  BOOL IsMoveBetweenSeaAreas() override { return FALSE; }
  BOOL player = TRUE;
  D3DXVECTOR4 position{0, 0, 0, 1};
};

TEST(FallParticleManager, ResetWithoutAPlayerOnlySetsTheIntensities) {
  WeatherState saved = g_weatherState;
  SetWeather(1, WEATHER_STORM, 5);
  CFallParticleManager manager;
  SetSkyWorld(nullptr);
  manager.Reset();
  EXPECT_FLOAT_EQ(manager.GetRainIntensity(), 1.0f);
  FixedWorld world;
  world.player = FALSE;
  SetSkyWorld(&world);
  manager.Update(0.5f, FALSE);  // the storm's plane is not shown: falling
  EXPECT_NEAR(manager.GetRainIntensity(), 0.9f, 1e-5);
  SetSkyWorld(nullptr);
  g_weatherState = saved;
}

}  // namespace
