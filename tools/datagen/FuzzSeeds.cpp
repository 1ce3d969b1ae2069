#include "tools/datagen/FuzzSeeds.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>

#include "core/WinMemFile.h"
#include "effect/EffectDrawItems.h"
#include "effect/ParticleFormat.h"
#include "land/LandFieldHeader.h"
#include "land/NavMesh.h"
#include "platform/win32/Win32.h"
#include "tools/datagen/EffectCompiler.h"
#include "tools/datagen/EffectWriter.h"
#include "tools/datagen/LandWriter.h"
#include "tools/datagen/NavMeshBuilder.h"
#include "tools/datagen/TourTablesGenerator.h"
#include "tools/datagen/TourWriter.h"

namespace datagen {
namespace {

// UTF-16 text with its terminator, as templates hold names and captions.
void AppendTemplateText(Bytes& out, const char* text) {
  for (const char* c = text; *c != '\0'; ++c) AppendU16(out, static_cast<unsigned char>(*c));
  AppendU16(out, 0);
}

void AlignTemplate(Bytes& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

struct SeedItem {
  DWORD style;
  short x, y, cx, cy;
  WORD id;
  WORD classOrdinal;      // 0: the class is named
  const char* className;  // when classOrdinal is 0
  const char* text;
  WORD creationBytes;
};

Bytes BuildDialogTemplate(DWORD style, const char* caption, const char* face, const std::vector<SeedItem>& items) {
  Bytes out;
  AppendU32(out, style);
  AppendU32(out, 0);  // extended style
  AppendU16(out, static_cast<WORD>(items.size()));
  for (short v : {short(10), short(10), short(200), short(120)}) AppendU16(out, static_cast<WORD>(v));
  AppendU16(out, 0);  // no menu
  AppendU16(out, 0);  // the dialog class
  AppendTemplateText(out, caption);
  if (style & DS_SETFONT) {
    AppendU16(out, 9);
    AppendTemplateText(out, face);
  }
  for (const SeedItem& item : items) {
    AlignTemplate(out);
    AppendU32(out, item.style);
    AppendU32(out, 0);
    for (short v : {item.x, item.y, item.cx, item.cy}) AppendU16(out, static_cast<WORD>(v));
    AppendU16(out, item.id);
    if (item.classOrdinal != 0) {
      AppendU16(out, 0xFFFF);
      AppendU16(out, item.classOrdinal);
    } else {
      AppendTemplateText(out, item.className);
    }
    AppendTemplateText(out, item.text);
    AppendU16(out, item.creationBytes);
    for (WORD i = 0; i < item.creationBytes; ++i) out.push_back(static_cast<BYTE>(i));
  }
  return out;
}

// --- Effect files with tracks ---

// A track that stores one byte at `target`: a wrapper (kind 7 or 8) whose
// nested track writes (value + 0.5) / 255 at `scratch`, which the wrapper
// turns into `value`. Words whose bytes are counts, kinds or indices are
// set this way (a float written over them would be a huge count).
Bytes TrackSeedByte(DWORD kind, DWORD target, BYTE value, DWORD scratch) {
  return fx::WrapperTrack(kind, target,
                          fx::ExpressionTrack(4, scratch, fx::Constant((static_cast<float>(value) + 0.5f) / 255.0f)));
}

// An effect file of one part whose one element is the particle system of
// `block`.
Bytes TrackSeedEffectFile(const Bytes& block) {
  EffectSpec spec;
  spec.parts.resize(1);
  EffectElementSpec element;
  element.data = block;
  spec.parts[0].elements.push_back(element);
  return BuildVsef(spec);
}

// Billboards emitted from a small box at the origin and moved by the
// listed fields `fields` (each through a field source of their motion).
Bytes FieldTrackBlock(const std::vector<fx::FieldSpec>& fields) {
  namespace at = psys::attr;
  fx::ParticleBlockWriter writer;
  std::vector<fx::OpRecord> terms;
  for (const fx::FieldSpec& field : fields)
    terms.push_back(fx::SourceForce(4, fx::FieldSource(0, fx::AddForceField(writer, field))));
  fx::PoolSpec pool;
  pool.particle.life = 1.0f;
  pool.particle.textureIndex = 0xFFFF;
  pool.aliases = {{at::kSimPosition, at::kWorldPosition}};
  pool.attributes = {at::kVelocity};
  pool.program = {{0, 0}, {1, 0}, {2, 0}};
  pool.motion = std::make_shared<const fx::OpRecord>(fx::Integrate(std::move(terms)));
  fx::SpawnerSpec spawner;
  spawner.velocityShape = fx::ShapeRecord(1, {2, 2, 2});
  fx::EmitterSpec emitter;
  emitter.shape = fx::ShapeRecord(1, {2, 2, 2});
  emitter.rate = 20.0f;
  const DWORD poolAt = fx::AddPool(writer, pool);
  fx::AddEmitter(writer, emitter, {fx::AddSpawner(writer, spawner, poolAt)});
  return writer.Build();
}

// The fields of the field seeds by seed name, each with tracks on its
// current parameters and on one of its initial values (what a reset copies
// back), of many track kinds: expressions, vector writes and steps,
// envelopes and looped envelopes, looped impulses, the angle wrapper and
// the byte wrappers.
std::vector<std::pair<std::string, fx::FieldSpec>> TrackedFields() {
  namespace fd = psys::field;
  const std::array<float, 4> centre = {0, 2, 0, 1}, up = {0, 1, 0, 0}, across = {1, 0, 0, 0};
  const fx::Scalar time = fx::Field(fd::kTimeOffset);
  // Where a run of a kind's initial values starts (what a reset copies over
  // the current ones), and the R and s of the point-like kinds.
  const auto initial = [](DWORD kind, int run) { return fd::kInitialCopies[kind][run].from; };
  const auto threshold = [](DWORD kind) { return fd::kThreshold[kind]; };
  const auto strength = [](DWORD kind, DWORD i = 0) { return fd::kThreshold[kind] + 4 + 4 * i; };
  std::vector<std::pair<std::string, fx::FieldSpec>> out;

  fx::FieldSpec constant = fx::ConstantField(0, 2, 0);
  constant.tracks = {
      fx::ExpressionTrack(17, fd::kParamsOffset, fx::ConstVector(0, 2, 0, 0)),
      fx::EnvelopeTrack(0, fd::kParamsOffset + 4, fd::kTimeOffset, 0, 0, 0,
                        {.kind = 0, .t0 = 0, .t1 = 1, .y0 = 2, .y1 = 4}),
      fx::ExpressionTrack(4, initial(1, 0) + 4, fx::Constant(2)),
  };
  out.emplace_back("tracks-field-1-constant.vsef", constant);

  fx::FieldSpec point = fx::PointField(centre, 1, 20);
  point.tracks = {
      fx::ExpressionTrack(18, fd::kCentreOffset, fx::ConstVector(0, 1, 0, 0)),
      fx::ExpressionTrack(4, threshold(2), fx::Constant(1)),
      fx::ExpressionTrack(4, strength(2), fx::Mul(fx::Add(fx::Func(fx::EFunc::Sin, time), 2.0f), 10.0f)),
      fx::ExpressionTrack(4, initial(2, 1) + 4, fx::Constant(20)),
  };
  out.emplace_back("tracks-field-2-point.vsef", point);

  fx::FieldSpec dipole = fx::AxisField(3, centre, up, 1, 50);
  dipole.tracks = {
      fx::ExpressionTrack(17, fd::kAxisOffset, fx::ConstVector(0, 1, 0, 0)),
      fx::ExpressionTrack(4, threshold(3), fx::Constant(1)),
      fx::ImpulseTrack(15, strength(3), fd::kTimeOffset, 0, 1.0f, {{0.25f, 50}}),
      fx::ExpressionTrack(4, initial(3, 1) + 4, fx::Constant(50)),
  };
  out.emplace_back("tracks-field-3-dipole.vsef", dipole);

  fx::FieldSpec line = fx::AxisField(4, centre, up, 1, -20);
  line.tracks = {
      fx::ExpressionTrack(17, fd::kCentreOffset, fx::ConstVector(0, 0, 0, 1)),
      fx::EnvelopeTrack(9, threshold(4), fd::kTimeOffset, 0, 0, 1.0f, {.kind = 0, .t0 = 0, .t1 = 1, .y0 = 1, .y1 = 2}),
      fx::ExpressionTrack(6, strength(4), fx::Constant(-5)),
      fx::ExpressionTrack(17, initial(4, 0) + 16, fx::ConstVector(0, 1, 0, 0)),
  };
  out.emplace_back("tracks-field-4-line.vsef", line);

  fx::FieldSpec lineDipole = fx::LineDipoleField(centre, up, across, 1, 100);
  lineDipole.tracks = {
      fx::ExpressionTrack(17, fd::kMomentOffset, fx::ConstVector(0, 0, 1, 0)),
      fx::EnvelopeTrack(0, threshold(5), fd::kTimeOffset, 0, 0, 0,
                        {.kind = 3, .t0 = 0, .t1 = 0.5f, .t2 = 1, .t3 = 2, .y0 = 1, .y1 = 2, .y2 = 1}),
      fx::ExpressionTrack(4, strength(5), fx::Constant(100)),
      fx::ExpressionTrack(4, initial(5, 1) + 4, fx::Constant(100)),
  };
  out.emplace_back("tracks-field-5-line-dipole.vsef", lineDipole);

  fx::FieldSpec vortex = fx::AxisField(6, centre, up, 1, 30);
  vortex.tracks = {
      fx::ExpressionTrack(18, fd::kAxisOffset, fx::ConstVector(0.01f, 0, 0, 0)),
      // The angle wrapper over R: 1 stays 1.
      fx::WrapperTrack(13, threshold(6), fx::ExpressionTrack(4, threshold(6), fx::Constant(1))),
      fx::ExpressionTrack(4, strength(6), fx::Mul(fx::Add(time, 1.0f), 30.0f)),
      fx::ExpressionTrack(4, initial(6, 1), fx::Constant(1)),
  };
  out.emplace_back("tracks-field-6-vortex.vsef", vortex);

  // Kind 7 has no spare word: the byte tracks' scratch is the amplitude,
  // which the track after them sets again.
  fx::FieldSpec noise = fx::NoiseField(7, 5, 0.5f, 0.2f, 2, 15);
  noise.tracks = {
      TrackSeedByte(7, fd::kNoiseOctaves, 4, fd::kNoiseAmplitude),
      TrackSeedByte(8, fd::kNoiseInputs, 11, fd::kNoiseAmplitude),
      fx::ExpressionTrack(4, fd::kNoiseAmplitude, fx::Constant(5)),
      fx::ExpressionTrack(4, fd::kNoiseRate, fx::Add(fx::Mul(time, 0.1f), 0.5f)),
      fx::ExpressionTrack(4, fd::kNoiseScale, fx::Constant(0.2f)),
      fx::ExpressionTrack(4, initial(7, 0) + 8, fx::Constant(0.2f)),
  };
  out.emplace_back("tracks-field-7-noise.vsef", noise);

  // Kind 8 leaves the word of kind 7's input bits unread: the scratch.
  fx::FieldSpec noise4d = fx::NoiseField(8, 4, 0.3f, 0.1f, 1);
  noise4d.tracks = {
      TrackSeedByte(7, fd::kNoiseOctaves, 4, fd::kNoiseInputs),
      fx::ExpressionTrack(4, fd::kNoiseAmplitude, fx::Constant(4)),
      fx::EnvelopeTrack(0, fd::kNoiseRate, fd::kTimeOffset, 0, 0, 0,
                        {.kind = 0, .t0 = 0, .t1 = 1, .y0 = 0.3f, .y1 = 0.6f}),
      fx::ExpressionTrack(4, initial(8, 0), fx::Constant(4)),
  };
  out.emplace_back("tracks-field-8-noise4d.vsef", noise4d);

  fx::FieldSpec swirl = fx::SwirlField(centre, up, 1, 20, -5, 3);
  swirl.tracks = {
      fx::ExpressionTrack(17, fd::kAxisOffset, fx::ConstVector(0, 1, 0, 0)),
      fx::ExpressionTrack(4, strength(9, 0), fx::Constant(20)),
      fx::ExpressionTrack(4, strength(9, 1), fx::Mul(fx::Func(fx::EFunc::Cos, time), -5.0f)),
      fx::ExpressionTrack(6, strength(9, 2), fx::Constant(1)),
      fx::ExpressionTrack(4, initial(9, 1) + 12, fx::Constant(3)),
  };
  out.emplace_back("tracks-field-9-swirl.vsef", swirl);

  // A weighted kind (18: 4-D noise under a weight of the distance from a
  // point), its octave count and amplitude tracked.
  fx::FieldSpec weighted = fx::NoiseField(8, 6, 0.4f, 0.15f, 2);
  weighted.weighted = true;
  weighted.weight.kind = 4;
  weighted.weight.centre = centre;
  weighted.weight.falloff.kind = 1;
  weighted.weight.falloff.inner = 2;
  weighted.weight.falloff.width = 6;
  weighted.tracks = {
      TrackSeedByte(8, fd::kNoiseOctaves, 3, fd::kNoiseInputs),
      fx::ExpressionTrack(4, fd::kNoiseAmplitude, fx::Mul(fx::Add(fx::Func(fx::EFunc::Sin, time), 2.0f), 3.0f)),
  };
  out.emplace_back("tracks-field-18-weighted-noise4d.vsef", weighted);
  return out;
}

// A pool of `kind` (0..2 quads, 4..6 trails) whose tracks write the
// particle's draw item header (kind, blend and colour mode, texture and
// frame), the words after it (a quad's colour and size; a trail's callback
// slot, pool id, width and ring indices) and attribute words, each with
// the value it holds or a small one in range.
Bytes ParticleTrackBlock(DWORD kind) {
  namespace at = psys::attr;
  namespace pl = psys::pool;
  namespace trl = psys::trail;
  const bool trail = pl::IsTrailKind(kind);
  const bool matrix = kind == 2 || kind == 6;  // placed by a matrix, not a point
  constexpr WORD kBlend = 2;
  constexpr WORD kTexture = 3;
  constexpr float kWidth = 2.0f, kHeight = 1.5f, kLife = 1.0f;
  fx::PoolSpec pool;
  pool.kind = kind;
  pool.particle.colour = 0xC0FFE0A0;
  pool.particle.width = kWidth, pool.particle.height = kHeight;
  pool.particle.blendMode = kBlend;
  pool.particle.textureIndex = kTexture;
  pool.particle.life = kLife;
  pool.trail.pointCount = 8;
  pool.trail.spacing = 0.05f;
  pool.trail.fadeRate = 1.0f;
  pool.trail.width = kWidth;
  pool.trail.caps = kind == 6;
  pool.attributes = {at::kValue1, at::kColourAlpha};
  const short header = kind == 6 ? 5 : trail ? 3 : 0;
  pool.program = {{0, header}, {1, static_cast<short>(matrix ? 8 : 0)}};
  if (!matrix) {
    // Points fall under gravity from a thrown start: a billboard's drawn
    // position is the simulated one; a trail's head (no attribute may lie
    // in a trail's own fields) follows it through its emission frame.
    const fx::OpRecord falling = fx::Integrate({fx::Gravity(0, -2, 0)});
    pool.attributes.push_back(at::kVelocity);
    if (trail) {
      pool.attributes.insert(pool.attributes.end(), {at::kSimPosition, at::kEmissionMatrix});
      pool.program[1].argument = 2;
      pool.motion = std::make_shared<const fx::OpRecord>(fx::WithWorldPosition(5, falling));
    } else {
      pool.aliases = {{at::kSimPosition, at::kWorldPosition}};
      pool.motion = std::make_shared<const fx::OpRecord>(falling);
    }
    pool.program.push_back({2, 0});
  }
  pool.program.push_back({10, 3});
  if (trail) pool.program.push_back({16, static_cast<short>(kind == 6 ? 1 : 0)});

  const std::array<int, at::kCount> table = fx::PoolAttributeTable(pool, nullptr);
  const DWORD scratch = static_cast<DWORD>(table[at::kValue1]);
  const pl::SKindLayout& layout = pl::kKinds[kind];
  const DWORD item = pl::kParticleItemOffset;
  const BYTE itemKind = static_cast<BYTE>(trail ? kEffectCallback : kind);
  pool.tracks = {
      TrackSeedByte(7, item + offsetof(SEffectDrawItem, kind), itemKind, scratch),
      TrackSeedByte(8, item + offsetof(SEffectDrawItem, blendMode), kBlend, scratch),
      TrackSeedByte(7, item + offsetof(SEffectDrawItem, colourMode), 0, scratch),
      TrackSeedByte(8, item + offsetof(SEffectDrawItem, textureIndex), kTexture, scratch),
      TrackSeedByte(7, item + offsetof(SEffectDrawItem, frame), 0, scratch),
  };
  if (trail) {
    // The callback item's slot (the pool's kind) and the top byte of its
    // pool id, the width and the high bytes of the ring's head and tail.
    pool.tracks.push_back(TrackSeedByte(8, trl::kCallbackOffset, static_cast<BYTE>(kind), scratch));
    pool.tracks.push_back(TrackSeedByte(7, trl::kPoolIdOffset + 3, 0, scratch));
    pool.tracks.push_back(fx::ExpressionTrack(4, trl::kWidthOffset, fx::Constant(kWidth)));
    pool.tracks.push_back(TrackSeedByte(8, trl::kHeadIndexOffset + 1, 0, scratch));
    pool.tracks.push_back(TrackSeedByte(7, trl::kTailIndexOffset + 1, 0, scratch));
  } else {
    // The colour's red byte, the size, the angle of a rotated billboard.
    pool.tracks.push_back(TrackSeedByte(8, layout.colour + 2, 0xFF, scratch));
    pool.tracks.push_back(fx::ExpressionTrack(4, layout.colour + 4, fx::Constant(kWidth)));
    pool.tracks.push_back(fx::ExpressionTrack(4, layout.colour + 8, fx::Constant(kHeight)));
    if (kind == 1) pool.tracks.push_back(fx::ExpressionTrack(6, layout.colour + 12, fx::Constant(1)));
  }
  // The alpha fading with age into the colour's alpha byte, the velocity
  // and the texture-frame state's current frame.
  const fx::Scalar age = fx::Field(layout.frameState + pl::kAgeInState);
  pool.tracks.push_back(fx::ExpressionTrack(4, static_cast<DWORD>(table[at::kColourAlpha]),
                                            fx::Max(fx::Sub(fx::Constant(1), fx::Mul(age, 1.0f / kLife)), 0.0f)));
  pool.tracks.push_back(fx::PoolAlphaTrack(layout.colour + 3));
  if (table[at::kVelocity] >= 0)
    pool.tracks.push_back(
        fx::ExpressionTrack(18, static_cast<DWORD>(table[at::kVelocity]), fx::ConstVector(0, 1, 0, 0)));
  pool.tracks.push_back(TrackSeedByte(8, layout.frameState + 4, 0, scratch));

  fx::ParticleBlockWriter writer;
  const DWORD poolAt = fx::AddPool(writer, pool);
  fx::SpawnerSpec spawner;
  spawner.velocityShape = fx::ShapeRecord(1, {2, 2, 2});
  fx::EmitterSpec emitter;
  emitter.shape = fx::ShapeRecord(1, {2, 2, 2});
  emitter.rate = 20.0f;
  fx::AddEmitter(writer, emitter, {fx::AddSpawner(writer, spawner, poolAt)});
  return writer.Build();
}

// Billboards crowding one point: `listings` entries in the emitter's
// spawner table, all naming its one spawner, so that each point the emitter
// takes (1024, the most an update asks) spawns `listings` particles at the
// origin. They live 10 s without motion, so every one of them is drawn at
// the same depth. The emitter fires once: its parameter P9 counts the
// updates down from 1, and the rate is 1024 while P9 is positive and 0
// after, so the crowd keeps the size of the first update. 2 kB heap pages
// of 21 of the 96-byte records fill the 4 MB effect heap at 43,008
// particles.
Bytes CrowdBlock(DWORD listings) {
  namespace em = psys::emitter;
  constexpr float kPerUpdate = em::kMaxPerUpdate;
  constexpr DWORD kCounter = em::kParamsOffset + 4 * 9;
  fx::PoolSpec pool;
  pool.particle.life = 10.0f;
  pool.particle.width = pool.particle.height = 0.5f;
  pool.particle.textureIndex = 0xFFFF;
  pool.program = {{0, 0}, {1, 0}};
  fx::EmitterSpec emitter;
  emitter.rate = kPerUpdate;
  emitter.rateMode = 0;  // per update
  emitter.interpolate = false;
  emitter.tracks = {
      fx::ExpressionTrack(4, em::kRateOffset, fx::Mul(fx::Max(fx::Field(kCounter), 0.0f), kPerUpdate)),
      fx::ExpressionTrack(4, kCounter, fx::Add(fx::Field(kCounter), -1.0f)),
  };
  fx::ParticleBlockWriter writer;
  const DWORD poolAt = fx::AddPool(writer, pool);
  const DWORD spawner = fx::AddSpawner(writer, fx::SpawnerSpec{}, poolAt);
  fx::AddEmitter(writer, emitter, std::vector<DWORD>(listings, spawner));
  return writer.Build();
}

// Billboards from a box at the origin whose spawner's range `range` (0 the
// texture range, 1 the frame range) has its base at the top of int and no
// random part: the particle header adds the base to the template's texture
// index 0xFFFF or frame 1, and the sum runs past the top of int.
Bytes RangeOverflowBlock(int range) {
  fx::PoolSpec pool;
  pool.particle.life = 1.0f;
  pool.particle.textureIndex = 0xFFFF;
  pool.particle.frame = 1;
  pool.program = {{0, 0}, {1, 0}};
  fx::SpawnerSpec spawner;
  spawner.rangeBase[range] = 0x7FFFFFFF;
  fx::EmitterSpec emitter;
  emitter.shape = fx::ShapeRecord(1, {2, 2, 2});
  emitter.rate = 20.0f;
  fx::ParticleBlockWriter writer;
  const DWORD poolAt = fx::AddPool(writer, pool);
  fx::AddEmitter(writer, emitter, {fx::AddSpawner(writer, spawner, poolAt)});
  return writer.Build();
}

}  // namespace

Bytes NavMeshBlockOfLandField(const Bytes& field) {
  CWinMemFile file(field.data(), static_cast<DWORD>(field.size()));
  SLandFieldHeader header;
  if (!ReadLandFieldHeader(file, header) || header.navMeshOffset < 0) return {};
  const std::size_t start = static_cast<std::size_t>(header.navMeshOffset);
  if (start > field.size() || field.size() - start < kNavHeaderSize) return {};
  const BYTE* counts = field.data() + start;
  auto count = [counts](int i) { return std::uint64_t{counts[2 * i]} | std::uint64_t{counts[2 * i + 1]} << 8; };
  const std::uint64_t length = kNavHeaderSize + std::uint64_t{kNavVertexSize} * count(0) +
                               std::uint64_t{kNavWallSize} * count(1) + std::uint64_t{kNavBoxNodeSize} * count(2) +
                               std::uint64_t{kNavTriangleSize} * count(3) + std::uint64_t{kNavBoxNodeSize} * count(4) +
                               std::uint64_t{kNavPathNodeSize} * count(5);
  if (length > field.size() - start) return {};
  return Bytes(field.begin() + static_cast<std::ptrdiff_t>(start),
               field.begin() + static_cast<std::ptrdiff_t>(start + length));
}

Bytes SmallNavMeshBlock() {
  const NavCellGrid cells = MakeNavCellGrid(0.0f, 0.0f, 400.0f, 4, 4,
                                            [](int c, int r) { return !(c == 1 && r == 1) && !(c == 2 && r == 2); });
  NavMeshData mesh;
  std::string error;
  if (!BuildNavMeshFromCells(cells, mesh, error)) return {};
  return BuildNavMeshBlock(mesh);
}

std::string InputScriptSeed() {
  return "# start, options, quit\nwait 500\nkey RETURN\nkeydown VK_SHIFT\nkey A\nkeyup VK_SHIFT\n"
         "click 120 200\nrclick 5 6\nmclick 7 8\ndblclick 300 400\nwait 50\nkey 0x0D\nkey F12\n";
}

std::map<std::string, std::string> TourTextSeeds() {
  std::map<std::string, std::string> seeds = GenerateTourTableTexts();
  const std::vector<TourStatement> script = {
      {"NPC_WAYPOINTS", {TourNumber(180.5), TourNumber(31401.25), TourNumber(0), TourNumber(36472.125)}},
      {"CAMERA_ROTATION", {TourNumber(0.08726646), TourNumber(-4.18879), TourNumber(8)}},
      {"NPC_SPLINE_MOVEMENT", {TourNumber(2), "33880 0 27720", TourNumber(0), "30427.5 0 30929.7", TourNumber(2.5)}},
      {"NPC_MESSAGE", {"Good day"}},
      {"NPC_TARGET_MESSAGE", {"Ahoy there", TourNumber(3)}},
      {"CAMERA_ZOOM", {"100 4"}},
      {"SET_DISTANCE_TO_FOLLOW", {TourNumber(150)}},
      {"SET_CONTROLLER_STATE", {TourNumber(2)}},
      {"NPC_TIMED_ACTION", {TourNumber(40)}},
      {"NPC_EMOTION", {TourNumber(5)}},
      {"MAKE_CIRCULAR_LOOP", {}},
  };
  seeds["tour_script.txt"] = BuildTourScript(script);
  return seeds;
}

std::string ProfileSeed() {
  return "; Registry profile of this application. Values: sz:text, dword:number, hex:bytes.\n"
         "[window]\nselect_device=sz:1,800,600,22,0,0\n"
         "[sound]\nse=dword:80\nse_mute=dword:0\nbgm=dword:0x40\nbgm_mute=dword:1\n"
         "device_name=sz:Default \\\\ device\\n\n"
         "[settings\\]]\nblob=hex:00,01,fe,ff\ntyped=hex(7):61,00,00\n";
}

std::vector<Bytes> DialogTemplateSeeds() {
  const DWORD child = WS_CHILD | WS_VISIBLE;
  // The control classes the stand-in has: buttons of each kind, statics
  // and drop-down lists.
  const std::vector<SeedItem> predefined = {
      {child | WS_TABSTOP | BS_DEFPUSHBUTTON, 10, 90, 50, 14, 1, 0x80, nullptr, "OK", 0},
      {child | WS_TABSTOP | BS_AUTOCHECKBOX, 10, 10, 100, 12, 100, 0x80, nullptr, "&Check", 0},
      {child | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON, 10, 30, 100, 12, 101, 0x80, nullptr, "&One", 0},
      {child | BS_AUTORADIOBUTTON, 10, 42, 100, 12, 102, 0x80, nullptr, "&Two", 0},
      {child, 120, 10, 60, 10, 103, 0x82, nullptr, "Label", 0},
      {child | WS_GROUP | WS_TABSTOP | CBS_DROPDOWNLIST, 120, 30, 60, 60, 104, 0x85, nullptr, "", 4},
  };
  const std::vector<SeedItem> named = {
      {child, 10, 10, 80, 14, 1, 0, "Button", "Go", 0},
      {child, 10, 30, 80, 10, 2, 0, "Static", "Named", 2},
  };
  return {BuildDialogTemplate(WS_POPUP | WS_CAPTION | DS_SETFONT, "Settings", "MS Shell Dlg", predefined),
          BuildDialogTemplate(WS_POPUP, "Plain", "", named)};
}

std::map<std::string, Bytes> EffectTrackSeeds() {
  std::map<std::string, Bytes> seeds;
  for (const auto& [name, field] : TrackedFields()) seeds[name] = TrackSeedEffectFile(FieldTrackBlock({field}));
  const std::pair<DWORD, const char*> pools[] = {
      {0, "billboard"}, {1, "rotated-billboard"}, {2, "quad"}, {4, "strip-trail"}, {5, "line-trail"}, {6, "ribbon"},
  };
  for (const auto& [kind, what] : pools)
    seeds["tracks-particle-" + std::to_string(kind) + "-" + what + ".vsef"] =
        TrackSeedEffectFile(ParticleTrackBlock(kind));
  return seeds;
}

std::map<std::string, Bytes> EffectCrowdSeeds() {
  return {{"crowd-billboards-28672.vsef", TrackSeedEffectFile(CrowdBlock(28))},
          {"crowd-billboards-43008.vsef", TrackSeedEffectFile(CrowdBlock(42))}};
}

std::map<std::string, Bytes> EffectRangeSeeds() {
  return {{"range-overflow-texture.vsef", TrackSeedEffectFile(RangeOverflowBlock(0))},
          {"range-overflow-frame.vsef", TrackSeedEffectFile(RangeOverflowBlock(1))}};
}

std::vector<std::pair<std::string, Bytes>> EffectRunChoices() {
  // Byte 0: the drawing (bits 0-1: 0 directly and through copies, 1 the
  // copy slot, 2 copies only, 3 directly), the draw limit (2-3), the
  // preparation (4-5) and the game's commands (6-7); byte 1: copies a
  // container (0-1), the landmark slots (2-3) and the other commands (4-5);
  // then the bytes of each choice in that order.
  const auto with = [](Bytes bytes, std::initializer_list<float> values) {
    for (float value : values) {
      std::uint32_t bits = 0;
      std::memcpy(&bits, &value, sizeof(bits));
      for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<BYTE>(bits >> (8 * k)));
    }
    return bytes;
  };
  // A landmark byte: its slot (1..3 as 0..2; 3 is slot 1 again), where it stands and the
  // nights it is seen (0 all, 1 the first ones, 2 the later ones).
  const auto mark = [](unsigned slot, unsigned place, unsigned seen) {
    return static_cast<BYTE>(slot | place << 2 | seen << 4);
  };
  Bytes full = {0x03, 0x0C, 0x00, 27};
  for (unsigned slot = 0; slot < 3; ++slot)
    for (unsigned k = 0; k < 9; ++k) full.push_back(mark(slot, k % 3, 0));
  return {
      // Placed and restarted, then id 20 at 2 on frames 1, 3 and 5 and id 7
      // at 1.5 every frame.
      {"+wakes", with({0x63, 0x00, 0x01, 0x2A}, {1.5f})},
      // Containers placed; five bursts at the four places and one raised.
      {"+burst-points", {0x93, 0x00, 0x00, 0x05, 0xE4, 0x01}},
      {"+shared-at-matrix", with({0xC3, 0x00, 0x00, 0x00}, {0.5f})},
      // With the volley's parameter 4: from a turned matrix towards a point
      // above the origin; from far out towards its own position.
      {"+shared-towards-point", with({0xC3, 0x00, 0x05, 0x06}, {0.8f})},
      {"+shared-position-to-itself", with({0xC3, 0x00, 0x06, 0x0F}, {1.2f})},
      // The lightning's parameter 3, a strike every other frame.
      {"+lightning", with({0xC3, 0x00, 0x0B, 0x01}, {0.7f})},
      {"+colour", {0x33, 0x00, 0x02}},
      // Beside the copy slot: two nights on slots 1 to 3, days of 0.5 s
      // frames until no slot shows copies, two nights in which slot 2 sees
      // nothing, a day.
      {"+landmarks", {0x01, 0x08, 0x03, 5, mark(0, 0, 0), mark(1, 1, 1), mark(2, 0, 2), mark(0, 2, 0), mark(3, 0, 1)}},
      // Nine landmarks on each of slots 1, 2 and 3 (one more than a list
      // holds), the middle slot destroyed after the days.
      {"+landmarks-full-destroy-middle", full},
      // Two nights, then days of 0.1 s frames: the next night finds the
      // slots still winding down.
      {"+landmarks-short-days", {0x02, 0x04, 0x01, 3, mark(0, 0, 0), mark(1, 1, 0), mark(2, 0, 0)}},
      // Both ranges of every spawner at 3 with no random part: the
      // particles' texture index and frame are their template's plus 3.
      {"+spawner-ranges", {0x03, 0x10, 0x1E, 0x03, 0x00, 0x00, 0x00}},
      {"+texture-base", {0x03, 0x20, 0x01, 0x00, 0x00, 0x00}},
      // Two bursts from a raised matrix towards the origin; one from a
      // position towards a turned matrix.
      {"+spawner-bursts", {0x03, 0x30, 0x0B, 0x01}},
      {"+spawner-bursts-to-matrix", {0x03, 0x30, 0x04, 0x09}},
  };
}

}  // namespace datagen
