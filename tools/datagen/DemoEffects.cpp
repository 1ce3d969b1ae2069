#include "tools/datagen/DemoEffects.h"

#include <string>

#include "effect/EffectVectorProviders.h"
#include "tools/datagen/EffectCompiler.h"
#include "tools/datagen/EffectWriter.h"

namespace datagen {

namespace {

namespace a = psys::attr;

enum EImage : WORD { kPuff = 0, kSpark = 1, kFlame = 2, kDroplet = 3, kGlow = 4 };
enum EBlend : WORD { kAlphaBlend = 0, kAdditive = 2 };

// How one effect looks.
struct Look {
  EImage image = kPuff;
  EBlend blend = kAlphaBlend;
  DWORD colour = 0xFFFFFFFF;
  float size = 30;     // starting width and height
  float grow = 0;      // size gained per second, as a share of the start
  float life = 1;      // seconds
  float rate = 10;     // particles per second
  float spread = 20;   // edge of the emission box
  float rise = 0;      // mean upward speed
  float scatter = 10;  // edge of the velocity box
  float gravity = 0;   // downward acceleration
  float height = 0;    // extra height of the emission box (tall shapes)
  // Placed effects: no emission of their own; each burst leaves `count`
  // particles at its matrix that never die, each running its life over and
  // over from its own starting phase, so the plume stays.
  int count = 0;
  // Moving particles: drag toward the wind (provider slot 0, none on land:
  // plain drag), per second; turbulence's strength.
  float drag = 0;
  float turbulence = 0;
  // Night lights flicker.
  bool flicker = false;
  // Wakes: one ribbon trail behind the emitter instead of puffs.
  bool ribbon = false;
  // Explosions: sparks of debris thrown out with the flames.
  bool debris = false;
  // Ship smoke: swirls round the ship through the block's force fields.
  bool swirl = false;
  // Spray and splashes: droplets that tumble (an orientation with torques;
  // which design by `tumble`, 1..3).
  int tumble = 0;
  // A trail kind (4 camera-facing strip, 5 line strip) behind each particle
  // instead of a billboard.
  DWORD trail = 0;
};

Look LookOf(int id) {
  Look l;
  if (id >= 1 && id <= 5) {  // landmark night lights
    l = {kGlow, kAdditive, 0xC0FFD080, 120, 0.1f, 1.5f, 4, 10, 0, 4, 0, 0};
  } else if (id == 6 || id == 7 || (id >= 26 && id <= 29)) {  // foam
    l = {kPuff, kAlphaBlend, 0xD0FFFFFF, 60, 1.5f, 2.0f, 20, 120, 5, 40, 0, 0};
  } else if ((id >= 9 && id <= 17) || (id >= 43 && id <= 51)) {  // wakes
    l = {kPuff, kAlphaBlend, 0xB0F0F8FF, 80, 2.0f, 3.0f, 15, 80, 0, 30, 0, 0};
  } else if (id == 21) {  // lightning
    l = {kSpark, kAdditive, 0xFFC8DCFF, 300, 0, 0.15f, 30, 60, 0, 10, 0, 3000};
  } else if (id >= 23 && id <= 25) {  // sea spray
    l = {kDroplet, kAlphaBlend, 0xE0E0F0FF, 16, 0.5f, 1.2f, 40, 100, 300, 150, 400, 0};
  } else if (id >= 30 && id <= 33) {  // hit splashes
    l = {kDroplet, kAlphaBlend, 0xF0F0F8FF, 30, 0.8f, 1.0f, 80, 60, 600, 250, 900, 0};
  } else if (id == 56) {  // a chimney's smoke
    l = {kPuff, kAlphaBlend, 0x90A8A4A0, 50, 0.6f, 7.0f, 0, 0, 80, 24, 0, 0, 28};
  } else if (id >= 35 && id <= 42) {  // torches and braziers
    l = {kFlame, kAdditive, 0xFFFFA040, 34, -0.6f, 0.7f, 0, 0, 90, 18, 0, 0, 12};
  } else if (id == 34) {  // muzzle flashes
    l = {kFlame, kAdditive, 0xFFFFA040, 80, 3.0f, 0.2f, 60, 20, 0, 200, 0, 0};
  } else if (id == 52) {  // embers: the first image of their own set
    l = {kPuff, kAdditive, 0xFFFF8020, 12, 0, 2.0f, 20, 200, 100, 60, 0, 0};
  } else if (id >= 53 && id <= 57) {  // cannon smoke (56 is placed: above)
    l = {kPuff, kAlphaBlend, 0xA0B0B0B0, 80, 2.0f, 3.0f, 15, 40, 60, 50, 0, 0};
  } else if (id == 58 || id == 99) {  // explosions
    l = {kFlame, kAdditive, 0xFFFFC060, 200, 2.0f, 1.0f, 60, 100, 300, 400, 300, 0};
  } else if (id >= 59 && id <= 98) {  // ship state: smoke, fire, sparks
    if (id % 3 == 0)
      l = {kPuff, kAlphaBlend, 0x90505050, 100, 2.0f, 4.0f, 10, 60, 150, 40, 0, 0};
    else if (id % 3 == 1)
      l = {kFlame, kAdditive, 0xFFFF9030, 70, 0.5f, 0.8f, 30, 60, 120, 40, 0, 0};
    else
      l = {kSpark, kAdditive, 0xFFFFE080, 10, 0, 1.0f, 25, 40, 250, 200, 500, 0};
  } else if (id >= 100 && id <= 108) {  // deck lanterns
    l = {kGlow, kAdditive, 0xB0FFE0A0, 50, 0, 1.0f, 5, 5, 0, 2, 0, 0};
  } else if (id >= 109 && id <= 199) {  // land: torches, chimneys, fountains
    if (id % 3 == 0)
      l = {kFlame, kAdditive, 0xFFFFA040, 40, 0.3f, 0.7f, 25, 15, 80, 20, 0, 0};
    else if (id % 3 == 1)
      l = {kPuff, kAlphaBlend, 0x80A0A0A0, 80, 1.5f, 4.0f, 6, 30, 80, 30, 0, 0};
    else
      l = {kDroplet, kAlphaBlend, 0xC0D0E0FF, 14, 0, 1.5f, 40, 20, 400, 80, 500, 0};
  } else if (id >= 200 && id <= 239) {  // character sparkles
    l = {kGlow, kAdditive, 0xFFA0D0FF, 20, -0.5f, 1.0f, 20, 60, 40, 40, 0, 100};
  } else if (id >= 240 && id <= 244) {  // hand-held torches
    l = {kFlame, kAdditive, 0xFFFFB050, 25, 0.3f, 0.5f, 30, 8, 60, 15, 0, 0};
  } else {  // ambient: mist and fireflies
    if (id % 2 == 0)
      l = {kPuff, kAlphaBlend, 0x60E0E8F0, 300, 0.5f, 6.0f, 3, 2000, 10, 20, 0, 200};
    else
      l = {kGlow, kAdditive, 0xFFE0FF80, 10, 0, 3.0f, 8, 1500, 10, 40, 0, 300};
  }
  // How they move.
  if (id >= 1 && id <= 5) {
    l.flicker = true;
  } else if (id == 6 || id == 7 || (id >= 26 && id <= 29)) {
    l.drag = 1.5f;  // foam spreads and settles on the water
  } else if ((id >= 9 && id <= 17) || (id >= 43 && id <= 51)) {
    l.ribbon = true;
  } else if ((id >= 23 && id <= 25) || (id >= 30 && id <= 33)) {
    l.drag = 0.8f;  // spray and splashes fall through the wind, tumbling
    l.tumble = 1 + id % 3;
  } else if (id == 34) {
    l.drag = 6.0f;  // a flash stops at once
  } else if ((id >= 53 && id <= 57) || (id >= 59 && id <= 98 && id % 3 == 0)) {
    l.drag = 0.6f, l.turbulence = 40.0f;  // smoke drifts with the wind and curls
    l.swirl = id >= 59;                   // round the ship
  } else if (id == 58 || id == 99) {
    l.drag = 2.0f, l.debris = true;
  } else if (l.gravity > 0) {
    l.drag = 0.5f;
  } else if (l.rise > 0) {
    l.drag = 0.3f, l.turbulence = 10.0f;
  }
  if (id >= 59 && id <= 98 && id % 3 == 2) l.trail = 4;  // deck sparks streak
  if (id == 52) l.trail = 5;                             // embers leave thin lines
  return l;
}

std::array<float, 16> Translated(float x, float y, float z) {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

// The forces on a moving particle: gravity, drag toward the wind (slot 0;
// plain drag where no scene gives wind), turbulence, and the pull of the
// block's listed force field at `field` (0: none).
fx::OpRecord Forces(const Look& l, float turbulenceSeed, DWORD field = 0) {
  std::vector<fx::OpRecord> terms;
  if (l.gravity != 0) terms.push_back(fx::Gravity(0, -l.gravity, 0));
  if (l.drag > 0) terms.push_back(fx::SourceForce(11, fx::ProviderSource(13, kEffectWindProvider)));
  if (l.turbulence > 0) terms.push_back(fx::TurbulenceForce(turbulenceSeed, 0.8f, l.turbulence));
  if (field) terms.push_back(fx::SourceForce(4, fx::FieldSource(0, field)));
  return fx::Integrate(std::move(terms));
}

// The air round a ship that its smoke rides (in the frame of the ship, which
// the outer composite follows; y up): a swirl about the mast line, a
// vortex and a line pull about it, a rising point and dipole, a line
// dipole, noise, and gusts that die down; each masked by a weight of its
// own. Returns the listed outer composite.
DWORD AddShipAir(fx::ParticleBlockWriter& w) {
  const std::array<float, 4> origin = {0, 0, 0, 1}, up = {0, 1, 0, 0}, aft = {0, 0, 1, 0}, across = {1, 0, 0, 0};
  const auto falloff = [](DWORD kind, float inner, float width) {
    fx::FalloffSpec f;
    f.kind = kind, f.inner = inner, f.width = width;
    return f;
  };
  const auto near = [&](DWORD kind, const fx::FalloffSpec& f) {
    fx::WeightSpec weight;
    weight.kind = kind, weight.falloff = f, weight.centre = {0, 200, 0, 1}, weight.axis = up;
    return weight;
  };
  const auto weighted = [](fx::FieldSpec spec, const fx::WeightSpec& weight) {
    spec.weighted = true;
    spec.weight = weight;
    return spec;
  };
  // The plain kinds in one composite.
  std::vector<DWORD> plain = {
      fx::AddForceField(w, fx::ConstantField(0, 4, 0), false),
      fx::AddForceField(w, fx::PointField({0, 400, 0, 1}, 150, 2.0e5f), false),
      fx::AddForceField(w, fx::AxisField(3, {0, 150, 0, 1}, up, 60, 4.0e6f), false),
      fx::AddForceField(w, fx::AxisField(4, origin, up, 900, -300), false),
      fx::AddForceField(w, fx::LineDipoleField(origin, up, across, 2500, 1.0e4f), false),
      fx::AddForceField(w, fx::AxisField(6, origin, up, 900, 1200), false),
      fx::AddForceField(w, fx::NoiseField(7, 12, 0.4f, 0.01f, 2, 15), false),
      fx::AddForceField(w, fx::NoiseField(8, 8, 0.3f, 0.006f, 1), false),
      fx::AddForceField(w, fx::SwirlField(origin, up, 900, 1500, -200, 60), false),
  };
  // The weighted kinds, each masked by a weight and falloff of its own.
  fx::WeightSpec product;
  product.kind = 0;
  product.children = {near(4, falloff(4, 100, 300)), near(6, falloff(0, 600, 1))};
  fx::WeightSpec largest;
  largest.kind = 1;
  fx::FalloffSpec fading = falloff(5, 0, 1);
  fading.expression =
      fx::EncodeExpression(fx::Max(fx::Sub(fx::Constant(1.0f), fx::Mul(fx::Field(0), 1.0f / 800)), 0.0f));
  largest.children = {near(4, fading), near(5, falloff(2, 100, 200))};
  fx::WeightSpec smallest;
  smallest.kind = 2;
  smallest.children = {near(4, falloff(1, 200, 600)), near(5, falloff(3, 100, 500))};
  fx::WeightSpec mean;
  mean.kind = 3;
  mean.children = {near(5, falloff(3, 50, 400)), near(7, falloff(4, 2, 6))};
  fx::WeightSpec gusts = near(7, falloff(1, 3, 5));
  std::vector<DWORD> masked = {
      fx::AddForceField(w, weighted(fx::ConstantField(6, 0, 2), gusts), false),
      fx::AddForceField(w, weighted(fx::PointField({0, 300, 0, 1}, 120, 1.0e5f), largest), false),
      fx::AddForceField(w, weighted(fx::AxisField(3, {0, 100, 0, 1}, up, 60, 2.0e6f), mean), false),
      fx::AddForceField(w, weighted(fx::AxisField(4, origin, up, 900, -200), product), false),
      fx::AddForceField(w, weighted(fx::LineDipoleField(origin, up, aft, 2500, 8.0e3f), smallest), false),
      fx::AddForceField(w, weighted(fx::AxisField(6, origin, up, 900, 1500), near(5, falloff(3, 100, 600))), false),
      fx::AddForceField(w, weighted(fx::NoiseField(7, 10, 0.5f, 0.012f, 2, 11), near(4, falloff(2, 300, 400))), false),
      fx::AddForceField(w, weighted(fx::NoiseField(8, 6, 0.2f, 0.004f, 1), largest), false),
      fx::AddForceField(w, weighted(fx::SwirlField(origin, up, 900, 2000, -300, 80), near(5, falloff(1, 150, 700))),
                        false),
      fx::AddForceField(w, fx::CompositeField(plain), false),
  };
  // The whole, in the ship's frame (the container's), fading in its first
  // seconds of life.
  fx::FieldSpec air = weighted(fx::CompositeField(masked), near(7, falloff(4, 1, 4)));
  air.ownFrame = true;
  air.frameSelectors = {0, 0, -1, 0};
  return fx::AddForceField(w, air);
}

// How droplets tumble: an orientation operator with torque terms (design 1
// spins under torques; 2 turns by the wind; 3 aims along the flight).
fx::OpRecord Tumble(int design, float seed) {
  const fx::OpRecord wind = fx::ProviderSource(13, kEffectWindProvider);
  switch (design) {
    case 1:
      return fx::SpinOrientation(
          1, {fx::ConstantTorque(0, {0.2f, 0.1f, 0.3f, 0}), fx::ConstantTorque(1, {0.5f, 0, 0.2f, 0}),
              fx::ConstantTorque(2, {0.3f, 0.3f, 0.3f, 0}), fx::SourceTorque(3, {}, wind),
              fx::SourceTorque(4, {0.01f, 0.01f, 0.01f, 0}, wind), fx::SourceTorque(5, {0, 1, 0, 0}, wind),
              fx::SourceTorque(6, {}, fx::ProviderSource(14, kEffectWindProvider)),
              fx::TurbulenceTorque(seed, 1.5f, 2.0f), fx::ExpressionTorque(fx::ConstVector(0.1f, 0, -0.1f, 0)),
              fx::LeverTorque({0, 0.5f, 0}, {fx::Gravity(0, -1, 0)}),
              fx::ScaledTorque(static_cast<int>(psys::pool::kKinds[0].colour + 4),
                               fx::ConstantTorque(1, {0.001f, 0.002f, 0, 0})),
              fx::SourceTorque(11, {0.5f, 0, 0, 0}, wind)});
    case 2:
      return fx::NestedOrientation(
          8, fx::NestedOrientation(10, fx::SpinOrientation(13, {fx::ConstantTorque(1, {0, 1.5f, 0, 0}),
                                                                fx::TurbulenceTorque(seed, 1.0f, 1.0f)})));
    default:
      return fx::NestedOrientation(
          11, fx::NestedOrientation(
                  12, fx::NestedOrientation(
                          9, fx::AxisToward(3, {0, 1, 0, 0}, fx::ProviderSource(16, kEffectWindProvider)))));
  }
}

// Size with age, the alpha fading out (placed particles fade in too;
// lights flicker), into the colour's alpha byte.
void AgeTracks(fx::PoolSpec& pool, const Look& l, const std::array<int, a::kCount>& table, const fx::Scalar& age,
               bool placed) {
  const DWORD colour = psys::pool::kKinds[pool.kind].colour;
  if (!psys::pool::IsTrailKind(pool.kind)) {  // a trail's width is its pool's
    const fx::Scalar size = fx::Max(fx::Mul(fx::Add(fx::Mul(age, l.grow), 1.0f), l.size), 0.0f);
    pool.tracks.push_back(fx::ExpressionTrack(4, colour + 4, size));
    pool.tracks.push_back(fx::ExpressionTrack(4, colour + 8, size));
  }
  const float a0 = static_cast<float>(l.colour >> 24) / 255.0f;
  fx::Scalar fade = fx::Max(fx::Sub(fx::Constant(1.0f), fx::Mul(age, 1.0f / l.life)), 0.0f);
  if (placed) fade = fx::Mul(fade, fx::Min(fx::Mul(age, 10.0f / l.life), 1.0f));
  if (l.flicker) fade = fx::Mul(fade, fx::Add(fx::Mul(fx::Noise(age, 7.0f, 2), 0.5f), 0.5f));
  pool.tracks.push_back(fx::ExpressionTrack(4, static_cast<DWORD>(table[a::kColourAlpha]), fx::Mul(fade, a0)));
  pool.tracks.push_back(fx::PoolAlphaTrack(colour + 3));
}

// Billboards that move under their forces: the simulated position shares
// the drawn one, so the integrator moves what is drawn.
fx::PoolSpec MovingPool(const Look& l, EImage image, EBlend blend, DWORD colour, float size, float turbulenceSeed,
                        DWORD field = 0) {
  fx::PoolSpec pool;
  pool.flags = psys::pool::kDieAtLifetime;
  pool.pageFactorA = 8, pool.pageFactorB = 8;
  pool.particle.colour = colour;
  pool.particle.width = size, pool.particle.height = size;
  pool.particle.blendMode = blend;
  pool.particle.textureIndex = image;
  pool.particle.life = l.life;
  pool.aliases = {{a::kSimPosition, a::kWorldPosition}};
  pool.attributes = {a::kVelocity, a::kDrag, a::kColourAlpha};
  pool.values = {{a::kDrag, l.drag}};
  // Header, the start point in the world, the velocity in the world, the
  // alpha as a float.
  pool.program = {{0, 0}, {1, 0}, {2, 0}, {10, 3}};
  pool.motion = std::make_shared<const fx::OpRecord>(Forces(l, turbulenceSeed, field));
  if (l.tumble) {
    // Turned by their orientation operator after the move; they spin about
    // their own axes from a random start.
    pool.attributes.insert(pool.attributes.end(), {a::kOrientation, a::kSpin, a::kInertia, a::kPivot});
    pool.motion =
        std::make_shared<const fx::OpRecord>(fx::WithOrientation(Tumble(l.tumble, turbulenceSeed), *pool.motion));
  }
  if (l.trail) {
    // A trail behind each particle: its points fade over its life.
    // Its head is the drawn position: the integrator moves the particle in
    // its emission frame, which then places the head in the world.
    pool.kind = l.trail;
    pool.aliases.clear();
    pool.attributes.insert(pool.attributes.begin(), {a::kSimPosition, a::kEmissionMatrix});
    pool.program = {{0, 3}, {1, 2}, {2, 0}, {10, 3}, {16, 0}};
    pool.motion = std::make_shared<const fx::OpRecord>(fx::WithWorldPosition(5, *pool.motion));
    pool.trail.pointCount = 8;
    pool.trail.spacing = 0.03f;
    pool.trail.fadeRate = 1.0f / l.life;
    pool.trail.width = 0.3f * size;
  }
  return pool;
}

// A wake: one ribbon that never dies, its matrix following the emitter's
// frame (the ribbon's side across the frame's x axis, centred), leaving
// points that fade behind it.
Bytes RibbonBlock(const Look& l) {
  fx::PoolSpec pool;
  pool.kind = 6;
  pool.flags = 0;
  pool.pageFactorA = 1, pool.pageFactorB = 2;
  pool.particle.colour = l.colour;
  pool.particle.blendMode = l.blend;
  pool.particle.textureIndex = l.image;
  pool.particle.life = 1e30f;
  pool.trail.pointCount = 24;
  pool.trail.spacing = 0.2f;
  pool.trail.fadeRate = 1.5f / l.life;
  pool.trail.width = l.spread;
  pool.attributes = {a::kOrientation, a::kSpawnContext};
  pool.program = {{0, 5}, {1, 9}, {4, 0}, {16, 1}};
  // The orientation's rows: the ribbon's side (second row) along x.
  const std::array<float, 16> rows = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  pool.motion = std::make_shared<const fx::OpRecord>(fx::WithOrientation(
      fx::NestedOrientation(9, fx::OrientationFromExpression(fx::ConstMatrix(rows))), fx::StillUpdater()));
  fx::SpawnerSpec spawner;
  fx::EmitterSpec emitter;
  // One particle on the first update: the rate (per update) falls to 0 as
  // soon as the emitter's time runs.
  emitter.shape = fx::ShapeRecord(psys::shape::kPointKind, {}, Translated(-0.5f * l.spread, 0, 0));
  emitter.rate = 1;
  emitter.rateMode = 0;
  emitter.followsFade = false;
  emitter.interpolate = false;
  emitter.tracks.push_back(fx::ExpressionTrack(
      4, psys::emitter::kRateOffset,
      fx::Max(fx::Sub(fx::Constant(1.0f), fx::Mul(fx::Field(psys::emitter::kTimeOffset), 1e6f)), 0.0f)));
  emitter.frameSelectors = {0, 0, -1, 0};
  fx::ParticleBlockWriter writer;
  const DWORD poolAt = fx::AddPool(writer, pool);
  fx::AddEmitter(writer, emitter, {fx::AddSpawner(writer, spawner, poolAt)});
  writer.SetFade(1, l.life);
  return writer.Build();
}

// Debris: chunks thrown out fast that fall and slow (carrier particles,
// not drawn themselves), each leaving a streak of short-lived sparks and a
// trail of smoke puffs where it passes; one chunk for every four flames.
// The sparks and puffs stay where they were left when their chunk is gone.
// Returns the spawner that throws the chunks.
DWORD AddDebris(fx::ParticleBlockWriter& writer, const Look& l, const fx::Scalar& lived) {
  Look sparks = l;
  sparks.drag = 2.0f, sparks.turbulence = 0, sparks.gravity = 0;
  sparks.life = 0.15f, sparks.size = 12, sparks.grow = -0.5f, sparks.colour = 0xFFFFD080;
  Look smoke = l;
  smoke.drag = 0.6f, smoke.turbulence = 30.0f, smoke.gravity = 0;
  smoke.life = 0.7f, smoke.size = 24, smoke.grow = 2.0f, smoke.colour = 0x80404040;
  std::vector<DWORD> spawners, pools;
  std::vector<fx::SubEmitterSpec> emitters;
  const std::pair<Look, EImage> trails[] = {{sparks, kSpark}, {smoke, kPuff}};
  for (const auto& [look, image] : trails) {
    fx::PoolSpec pool =
        MovingPool(look, image, look.colour >> 24 == 0xFF ? kAdditive : kAlphaBlend, look.colour, look.size, 0.5f);
    pool.listed = false;
    DWORD size = 0;
    AgeTracks(pool, look, fx::PoolAttributeTable(pool, &size), lived, false);
    pools.push_back(fx::AddPool(writer, pool));
    fx::SpawnerSpec left;
    left.velocityShape = fx::ShapeRecord(1, {20, 20, 20}, Translated(0, 10, 0));
    spawners.push_back(fx::AddSpawner(writer, left, pools.back(), false));
    fx::SubEmitterSpec e;
    e.slot = static_cast<DWORD>(emitters.size());
    e.spawners = {spawners.back()};
    emitters.push_back(e);
  }
  Look chunk = l;
  chunk.gravity = 900.0f, chunk.drag = 0.6f, chunk.turbulence = 0, chunk.life = 1.4f;
  fx::PoolSpec carriers;
  carriers.kind = psys::pool::kSubSystemKind;
  carriers.flags = psys::pool::kDieAtLifetime;
  carriers.pageFactorA = 4, carriers.pageFactorB = 4;
  carriers.particle.life = chunk.life;
  carriers.aliases = {{a::kSimPosition, a::kWorldPosition}};
  carriers.attributes = {a::kVelocity, a::kDrag};
  carriers.values = {{a::kDrag, chunk.drag}};
  // The chunk's matrix at the start point in the world, its velocity, then
  // its frame following it.
  carriers.program = {{1, 8}, {2, 0}, {0, 2}};
  carriers.motion = std::make_shared<const fx::OpRecord>(Forces(chunk, 0));
  carriers.sub.slotRates = {30.0f, 12.0f};
  carriers.sub.emitters = emitters;
  carriers.sub.spawners = spawners;
  carriers.sub.pools = pools;
  fx::SpawnerSpec thrown;
  thrown.count = fx::EncodeExpression(fx::Constant(0.25f));
  thrown.velocityShape =
      fx::ShapeRecord(1, {2.0f * l.scatter, 2.0f * l.scatter, 2.0f * l.scatter}, Translated(0, 1.5f * l.rise, 0));
  return fx::AddSpawner(writer, thrown, fx::AddPool(writer, carriers));
}

Bytes EffectBlock(const Look& l, int id, EDemoMotion motion) {
  const bool tracked = motion == EDemoMotion::Tracks;
  if (l.ribbon && !tracked) return RibbonBlock(l);
  const bool placed = l.count > 0;
  fx::PoolSpec pool;
  if (placed || tracked) {
    pool.kind = 0;
    pool.flags = placed ? 0 : psys::pool::kDieAtLifetime;
    pool.pageFactorA = 8, pool.pageFactorB = 8;
    pool.particle.colour = l.colour;
    pool.particle.width = l.size, pool.particle.height = l.size;
    pool.particle.blendMode = l.blend;
    pool.particle.textureIndex = l.image;
    pool.particle.life = l.life;
    pool.attributes = {a::kSimPosition, a::kVelocity, a::kEmissionMatrix, a::kColourAlpha, a::kValue1};
    // Header, the start point (9 = origin, 12 = the emission frame in the
    // world), the velocity in the world, the alpha as a float, the phase.
    pool.program = {{0, 0}, {1, 2}, {2, 0}, {10, 3}, {5, 0}};
    if (!placed) pool.program.pop_back();
  } else {
    pool = MovingPool(l, l.image, l.blend, l.colour, l.size, static_cast<float>(id) * 0.37f, 0);
  }
  DWORD recordSize = 0;
  const auto table = fx::PoolAttributeTable(pool, &recordSize);
  const fx::Scalar lived = fx::Field(psys::pool::kKinds[0].frameState + psys::pool::kAgeInState);
  if (placed || tracked) {
    // A placed particle's age runs round its life from its phase; it rises
    // from its start along its velocity (and falls with gravity).
    const fx::Scalar age =
        placed ? fx::Wrap(fx::Add(lived, fx::Field(static_cast<DWORD>(table[a::kValue1]))), l.life) : lived;
    const fx::Vector start = fx::Transform(fx::VectorField(static_cast<DWORD>(table[a::kSimPosition])),
                                           fx::MatrixField(static_cast<DWORD>(table[a::kEmissionMatrix])));
    const fx::Vector moved = fx::Add(start, fx::Scale(fx::VectorField(static_cast<DWORD>(table[a::kVelocity])), age));
    const fx::Vector fallen =
        l.gravity != 0 ? fx::Add(moved, fx::Scale(fx::ConstVector(0, -0.5f * l.gravity, 0, 0), fx::Square(age)))
                       : moved;
    pool.tracks.push_back(fx::ExpressionTrack(17, psys::pool::kKinds[0].placement, fallen));
    AgeTracks(pool, l, table, age, placed);
  } else {
    AgeTracks(pool, l, table, lived, false);
  }

  fx::SpawnerSpec spawner;
  spawner.velocityShape = fx::ShapeRecord(1, {l.scatter, l.scatter, l.scatter}, Translated(0, l.rise, 0));
  if (placed) {
    spawner.count = fx::EncodeExpression(fx::Constant(static_cast<float>(l.count)));
    spawner.values[1] = fx::EncodeExpression(fx::Random(0.0f, l.life));
  }
  fx::EmitterSpec emitter;
  emitter.shape = fx::ShapeRecord(1, {l.spread, l.spread * 0.25f + l.height, l.spread});
  emitter.rate = l.rate;
  emitter.rateMode = 1;
  emitter.frameSelectors = {0, 0, -1, 0};  // the frame follows the container

  fx::ParticleBlockWriter writer;
  if (l.swirl && !placed && !tracked) {
    // The air the smoke rides is placed (and listed) before the pool that
    // names it.
    pool.motion = std::make_shared<const fx::OpRecord>(Forces(l, static_cast<float>(id) * 0.37f, AddShipAir(writer)));
  }
  const DWORD poolAt = fx::AddPool(writer, pool);
  std::vector<DWORD> spawners = {fx::AddSpawner(writer, spawner, poolAt)};
  if (l.debris && !tracked) spawners.push_back(AddDebris(writer, l, lived));
  fx::AddEmitter(writer, emitter, spawners);
  writer.SetFade(1, l.life);
  return writer.Build();
}

}  // namespace

Bytes DemoEffectData(int id, EDemoMotion motion) {
  if (id < 0 || id >= kEffectCatalogueSize || EffectCatalogue()[id].dataNumber == kNoEffectData) return {};
  EffectSpec spec;
  spec.parts.resize(1);
  EffectElementSpec element;
  element.data = EffectBlock(LookOf(id), id, motion);
  spec.parts[0].elements.push_back(element);
  return BuildVsef(spec);
}

}  // namespace datagen
