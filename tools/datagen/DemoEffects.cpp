#include "tools/datagen/DemoEffects.h"

#include <string>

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
  return l;
}

std::array<float, 16> Translated(float x, float y, float z) {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

Bytes EffectBlock(const Look& l) {
  const bool placed = l.count > 0;
  fx::PoolSpec pool;
  pool.kind = 0;
  pool.flags = placed ? 0 : psys::pool::kDieAtLifetime;
  pool.pageFactorA = 8, pool.pageFactorB = 8;
  pool.particle.colour = l.colour;
  pool.particle.width = l.size, pool.particle.height = l.size;
  pool.particle.blendMode = l.blend;
  pool.particle.textureIndex = l.image;
  pool.particle.life = l.life;
  pool.attributes = {a::kSimPosition, a::kVelocity, a::kEmissionMatrix, a::kColourAlpha};
  // Header, the start point (9 = origin, 12 = the emission frame in the
  // world), the velocity in the world, the alpha as a float.
  pool.program = {{0, 0}, {1, 2}, {2, 0}, {10, 3}};
  if (placed) {
    // A placed particle's phase: the spawner's value 1, kept as value 1.
    pool.attributes.push_back(a::kValue1);
    pool.program.push_back({5, 0});
  }
  DWORD recordSize = 0;
  const auto table = fx::PoolAttributeTable(pool, &recordSize);
  const DWORD sim = static_cast<DWORD>(table[a::kSimPosition]);
  const DWORD velocity = static_cast<DWORD>(table[a::kVelocity]);
  const DWORD frame = static_cast<DWORD>(table[a::kEmissionMatrix]);
  const DWORD alpha = static_cast<DWORD>(table[a::kColourAlpha]);
  const fx::Scalar lived = fx::Field(psys::pool::kKinds[0].frameState + psys::pool::kAgeInState);
  // A placed particle's age runs round its life from its phase.
  const fx::Scalar age =
      placed ? fx::Wrap(fx::Add(lived, fx::Field(static_cast<DWORD>(table[a::kValue1]))), l.life) : lived;
  // Position = start + velocity t + gravity t^2 / 2.
  const fx::Vector start = fx::Transform(fx::VectorField(sim), fx::MatrixField(frame));
  const fx::Vector moved = fx::Add(start, fx::Scale(fx::VectorField(velocity), age));
  const fx::Vector fallen =
      l.gravity != 0 ? fx::Add(moved, fx::Scale(fx::ConstVector(0, -0.5f * l.gravity, 0, 0), fx::Square(age))) : moved;
  pool.tracks.push_back(fx::ExpressionTrack(17, psys::pool::kKinds[0].placement, fallen));
  // Size grows (or shrinks) with age.
  const fx::Scalar size = fx::Max(fx::Mul(fx::Add(fx::Mul(age, l.grow), 1.0f), l.size), 0.0f);
  pool.tracks.push_back(fx::ExpressionTrack(4, psys::pool::kKinds[0].colour + 4, size));
  pool.tracks.push_back(fx::ExpressionTrack(4, psys::pool::kKinds[0].colour + 8, size));
  // Alpha fades out over the life (a placed particle also fades in over
  // its first tenth, so its return to the start is not seen), then goes
  // into the colour's alpha byte.
  const float a0 = static_cast<float>(l.colour >> 24) / 255.0f;
  fx::Scalar fade = fx::Max(fx::Sub(fx::Constant(1.0f), fx::Mul(age, 1.0f / l.life)), 0.0f);
  if (placed) fade = fx::Mul(fade, fx::Min(fx::Mul(age, 10.0f / l.life), 1.0f));
  pool.tracks.push_back(fx::ExpressionTrack(4, alpha, fx::Mul(fade, a0)));
  pool.tracks.push_back(fx::PoolAlphaTrack(psys::pool::kKinds[0].colour + 3));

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
  const DWORD poolAt = fx::AddPool(writer, pool);
  fx::AddEmitter(writer, emitter, {fx::AddSpawner(writer, spawner, poolAt)});
  writer.SetFade(1, l.life);
  return writer.Build();
}

}  // namespace

Bytes DemoEffectData(int id) {
  if (id < 0 || id >= kEffectCatalogueSize || EffectCatalogue()[id].dataNumber == kNoEffectData) return {};
  EffectSpec spec;
  spec.parts.resize(1);
  EffectElementSpec element;
  element.data = EffectBlock(LookOf(id));
  spec.parts[0].elements.push_back(element);
  return BuildVsef(spec);
}

}  // namespace datagen
