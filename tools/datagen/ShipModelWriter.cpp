#include "tools/datagen/ShipModelWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "tools/datagen/ShipTableWriter.h"
#include "tools/datagen/TextureWriter.h"

namespace datagen {

namespace {

// The textured materials of a model sample the image's mip levels with
// linear filtering: canvas seen from afar blends into its mean colour
// instead of showing whichever texel each pixel hits.
void SampleFiltered(XvmdModel& model) {
  for (XvmdMaterial& material : model.materials)
    if (material.flags & 1) material.flags |= kXvmdLinearMipFiltering;
}

}  // namespace

XvmdModel BuildShipPartModel(const std::vector<ShipModelPart>& parts, int colourCount, const std::vector<int>& images) {
  XvmdModel model;
  XvmdGroup group;
  std::vector<std::array<float, 3>> pos(parts.size());
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  bool any = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const ShipModelPart& p = parts[i];
    for (int k = 0; k < 3; ++k)
      pos[i][k] = p.translation[k] + (p.parent != 0xFFFF && p.parent < i ? pos[p.parent][k] : 0.0f);
    XvmdFrame frame;
    frame.parent = p.parent < i ? p.parent : static_cast<WORD>(0xFFFF);
    std::memcpy(frame.translation, p.translation, sizeof(frame.translation));
    model.frames.push_back(frame);
    model.frameNames.push_back(p.name);
    XvmdBone bone;
    bone.frame = static_cast<WORD>(i);
    bone.boneFrame = static_cast<WORD>(i);
    bone.matrix[12] = -pos[i][0], bone.matrix[13] = -pos[i][1], bone.matrix[14] = -pos[i][2];
    model.bones.push_back(bone);
    if (!p.drawn) continue;
    float bmin[3], bmax[3];
    for (int k = 0; k < 3; ++k) {
      bmin[k] = pos[i][k] + p.min[k], bmax[k] = pos[i][k] + p.max[k];
      if (p.boxed) lo[k] = std::min(lo[k], bmin[k]), hi[k] = std::max(hi[k], bmax[k]);
    }
    any |= p.boxed;
    const DWORD first = group.vertexCount, firstIndex = group.indexCount;
    AppendBoxFaces(group, bmin, bmax);
    XvmdDrawList list;
    list.bones[0] = static_cast<WORD>(i);
    list.colour = p.colour;
    list.materials[0] = p.material;
    list.draws.push_back({4, first, 24, firstIndex, 12});
    (p.translucent ? model.translucent : model.opaque).push_back(list);
  }
  if (group.vertexCount) model.groups.push_back(group);
  for (int image : images) {
    XvmdMaterial material;
    if (image < 0) {
      material.flags = 0;                       // untextured: the colour record alone
      material.colorOp = material.alphaOp = 2;  // select the diffuse colour
      material.colorArg1 = material.alphaArg1 = 0;
    } else {
      material.image = static_cast<WORD>(image);
    }
    model.materials.push_back(material);
  }
  for (int c = 0; c < std::max(colourCount, 1); ++c) model.colours.push_back(XvmdColour{});
  if (!any) std::fill(lo, lo + 3, 0.0f), std::fill(hi, hi + 3, 0.0f);
  for (int k = 0; k < 3; ++k) model.boxMin[k] = lo[k], model.boxMax[k] = hi[k];
  return model;
}

float DemoMastZ(float length, int masts, int m) {
  return length / 2 - length / static_cast<float>(masts + 1) * static_cast<float>(m + 1);
}

XvmdModel DemoShipHull(float length, float beam, float draught, float freeboard, int masts, float mastHeight) {
  const float hb = beam / 2, hl = length / 2;
  std::vector<ShipModelPart> parts(5);
  parts[0] = {"HULL", 0xFFFF, {0, 0, 0}, true, {-hb, -draught, -hl}, {hb, freeboard, hl}, 0, false};
  parts[1] = {"HULLfoam", 0, {0, -draught * 0.5f, hl * 0.8f}, false, {}, {}, 0, false};
  // Trim along the gunwale, a stripe at the water line, the deck house.
  parts[2] = {"TRIM", 0, {0, freeboard, 0}, true, {-hb, 0, -hl}, {hb, freeboard * 0.1f, hl}, 1, false};
  parts[3] = {
      "STRIPE", 0,     {0, 0, 0}, true, {-hb * 1.02f, 0, -hl * 0.95f}, {hb * 1.02f, freeboard * 0.2f, hl * 0.95f},
      2,        false, 1};  // the emblem image
  parts[4] = {"DECK",
              0,
              {0, freeboard, -hl * 0.6f},
              true,
              {-hb * 0.6f, 0, -hl * 0.3f},
              {hb * 0.6f, freeboard * 0.5f, hl * 0.3f},
              3,
              false};
  masts = std::clamp(masts, 0, 7);
  for (int m = 0; m < masts && mastHeight > freeboard; ++m) {
    ShipModelPart mast;
    mast.name = "MAST" + std::to_string(m + 1);
    mast.parent = 0;
    mast.translation[1] = freeboard;
    mast.translation[2] = DemoMastZ(length, masts, m);
    mast.min[0] = -20, mast.min[2] = -20;
    mast.max[0] = 20, mast.max[1] = mastHeight - freeboard, mast.max[2] = 20;
    mast.colour = 1;  // the trim's wood
    mast.boxed = false;
    parts.push_back(mast);
  }
  datagen::XvmdModel model = BuildShipPartModel(parts, 4, {0, 1});
  model.colours[3].kind = 3;  // the deck shines: colour record with specular
  return model;
}

XvmdModel DemoShipWaterMask(float length, float beam) {
  std::vector<ShipModelPart> parts(1);
  parts[0] = {"MASK", 0xFFFF, {0, 0, 0}, true, {-beam / 2, -1, -length / 2}, {beam / 2, 1, length / 2}, 0, false};
  return BuildShipPartModel(parts, 1, {-1});
}

XvmdModel DemoShipRig(float length, float mastHeight, int masts, const std::vector<ShipRigSail>& sails, int flags) {
  masts = std::clamp(masts, 1, 7);
  // One root, so that the whole rig hangs on the hull's frame.
  std::vector<ShipModelPart> parts(1);
  parts[0].name = "RIG";
  parts[0].drawn = false;
  // The mast nodes place the sails and flags only: the ship never draws
  // the rig, so the masts themselves are the hull's.
  for (int m = 0; m < masts; ++m) {
    ShipModelPart mast;
    mast.name = "MASP000" + std::to_string(m + 1);
    mast.parent = 0;
    mast.translation[2] = DemoMastZ(length, masts, m);
    mast.drawn = false;
    parts.push_back(mast);
  }
  for (const ShipRigSail& sail : sails) {
    ShipModelPart node;
    char name[16];
    std::snprintf(name, sizeof name, "SAIL%02d%s", sail.number % 100, sail.alternate ? "s" : "");
    node.name = name;
    node.parent = static_cast<WORD>(std::clamp(sail.mast, 1, masts));
    node.translation[1] = sail.height;
    node.translation[2] = 10;
    node.drawn = false;
    parts.push_back(node);
  }
  for (int f = 0; f < flags; ++f) {
    ShipModelPart node;
    char name[16];
    std::snprintf(name, sizeof name, "FLAG%02d", f + 1);
    node.name = name;
    node.parent = static_cast<WORD>(1 + f % masts);
    node.translation[1] = mastHeight;
    node.drawn = false;
    parts.push_back(node);
  }
  return BuildShipPartModel(parts, 1, {-1});
}

XvmdModel DemoSailModel(float width, float height, int groups, bool translucent, int image, bool foreAft) {
  // The move frame sits at the sail's top edge, where the sail bends from;
  // the cloth hangs below it. Boxes are given as (across, along) the cloth
  // and its thickness; a fore-and-aft sail runs aft along -z from its frame.
  auto box = [foreAft, width](float y0, float y1, float t0, float t1, float* min, float* max) {
    const float a0 = foreAft ? -width : -width / 2, a1 = foreAft ? 0 : width / 2;
    min[0] = foreAft ? t0 : a0, max[0] = foreAft ? t1 : a1;
    min[1] = y0, max[1] = y1;
    min[2] = foreAft ? a0 : t0, max[2] = foreAft ? a1 : t1;
  };
  std::vector<ShipModelPart> parts;
  parts.push_back({"SAIL", 0xFFFF, {0, 0, 0}, false, {}, {}, 0, false});
  ShipModelPart cloth{"SAILmove", 0, {0, 0, 0}, true, {}, {}, 0, false};
  box(-height, 0, -4, 4, cloth.min, cloth.max);
  parts.push_back(cloth);
  if (groups > 1) {
    ShipModelPart low{"SAILlow", 1, {0, 0, 0}, true, {}, {}, 1, false, 1};
    box(-height, -height / 2, -4, 6, low.min, low.max);
    parts.push_back(low);
  }
  if (translucent) {
    ShipModelPart fringe{"SAILfringe", 1, {0, 0, 0}, true, {}, {}, 1, true, 1};
    box(-height - 20, -height, -2, 2, fringe.min, fringe.max);
    parts.push_back(fringe);
  }
  XvmdModel model = BuildShipPartModel(parts, 2, {image, 4});  // the shared set's canvas shade
  SampleFiltered(model);
  return model;
}

XvmdModel DemoFlagModel(float size, int image) {
  std::vector<ShipModelPart> parts;
  parts.push_back({"FLAG", 0xFFFF, {0, 0, 0}, true, {-2, 0, -2}, {2, size, 2}, 0, false});
  parts.push_back({"FLAGcloth", 0, {0, size, 0}, true, {-1, -size * 0.6f, 0}, {1, 0, size * 1.5f}, 0, false});
  return BuildShipPartModel(parts, 1, {image});
}

Tod2Motion DemoShipMotion(int frameCount, float amplitude, WORD frame) {
  Tod2Motion motion;
  frameCount = std::max(frameCount, 2);
  for (int f = 0; f < frameCount; ++f) {
    const float phase = 6.2831853f * static_cast<float>(f) / static_cast<float>(frameCount);
    Tod2Entry entry;
    entry.frame = frame;
    entry.kind = 2;
    entry.angles[0] = amplitude * 0.5f * std::sin(phase * 2);
    entry.angles[2] = amplitude * std::sin(phase);
    motion.frames.push_back({entry});
  }
  return motion;
}

namespace {

constexpr DWORD kModelBase = 0x3000000, kTextureBase = 0x3010000, kMotionBase = 0x3020000, kPositionBase = 0x3030000;

// A 32 x 32 hull image: a base colour with darker plank lines, or a round
// emblem on a pale ground.
XftxImage ShipImage(DWORD argb, int pattern) {
  return MakeArgbImage(32, 32, 1, [argb, pattern](DWORD x, DWORD y, DWORD) {
    const int dx = static_cast<int>(x) - 16, dy = static_cast<int>(y) - 16;
    if (pattern == 2) return dx * dx + dy * dy < 100 ? argb : 0xFFF0EAD8u;          // the emblem
    return (y % 8 == 0) ? (argb & 0xFF000000) | ((argb >> 1) & 0x007F7F7F) : argb;  // planks
  });
}

// A value in [0, 1) that varies from one n to the next without a pattern.
float Jitter(DWORD n, DWORD salt) {
  DWORD h = (n + 1) * 0x9E3779B1u ^ salt * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<float>(h & 0xFFFF) / 65536.0f;
}

// The shade of texel (x, y) of a sail's canvas `size` texels square, as a
// factor on its colour. A sail is sewn from eight vertical cloths, each a
// touch lighter or darker than the next, with a darker seam where two
// overlap and a hem along the head and the foot; the warp threads vary
// from column to column and the weft from row to row. The shade is a term
// of the column plus a term of the row, so no texel stands out from its
// neighbours in both directions, and every step between neighbours is
// small: near or far, sampled one texel to a pixel or fewer, the canvas
// reads as even cloth, never as a checker of light and dark pixels.
float CanvasShade(DWORD size, DWORD x, DWORD y) {
  const DWORD cloth = std::max<DWORD>(size / 8, 1), hem = size / 32 + 1;
  float column = 0.03f * (Jitter(x / cloth, 1) - 0.5f) + 0.02f * (Jitter(x, 2) - 0.5f);
  if (x % cloth == 0) column -= 0.06f;
  float row = 0.02f * (Jitter(y, 3) - 0.5f);
  if (y < hem || y + hem >= size) row -= 0.05f;
  return 1.0f + column + row;
}

DWORD ShadeArgb(DWORD argb, float factor) {
  DWORD out = argb & 0xFF000000;
  for (int shift : {0, 8, 16}) {
    const long c = std::lround(static_cast<float>(argb >> shift & 0xFF) * factor);
    out |= static_cast<DWORD>(std::clamp(c, 0L, 255L)) << shift;
  }
  return out;
}

// A 64 x 64 sail image with its full mip chain, each smaller level the mean
// of the one above (a distant sail shows the cloth's mean colour, not the
// few texels its pixels hit): canvas of the base colour, a round emblem of
// the base colour on pale canvas, or wood with plank lines.
enum class SailPattern { kCanvas, kEmblem, kPlanks };
constexpr WORD kSailImageSize = 64;

XftxImage SailImage(DWORD argb, SailPattern pattern) {
  constexpr BYTE kLevels = 7;  // 64 x 64 down to 1 x 1
  return MakeArgbImageMeanMips(kSailImageSize, kSailImageSize, kLevels, [argb, pattern](DWORD x, DWORD y) {
    const int dx = static_cast<int>(x) - kSailImageSize / 2, dy = static_cast<int>(y) - kSailImageSize / 2;
    const float canvas = CanvasShade(kSailImageSize, x, y);
    switch (pattern) {
      case SailPattern::kEmblem:
        return dx * dx + dy * dy < 400 ? argb : ShadeArgb(0xFFF0EAD8u, canvas);
      case SailPattern::kPlanks:
        return (y % 16 == 0) ? (argb & 0xFF000000) | ((argb >> 1) & 0x007F7F7F) : argb;
      default:
        return ShadeArgb(argb, canvas);
    }
  });
}

Bytes ImageFile(std::vector<XftxImage> images) {
  XftxFile file;
  file.images = std::move(images);
  return BuildXftx(file);
}

// The rigs of a design on the hull's masts (2 or 3): rig 0 fewer sails than
// rig 1; square sails stacked from the mast top, the boom and fore-and-aft
// sails aft of their masts low over the deck, the alternate-set nodes and
// two flags. Every set sail hangs clear of the deck house (`deck`, the top
// of the hull's box).
constexpr float kSailGap = 20;

XvmdModel DesignRig(float length, float mastHeight, float deck, int masts, int rig) {
  const float top = mastHeight - kSailGap, step = kDemoSailHeight + kSailGap;
  const float low = deck + kDemoSailHeight + 2 * kSailGap;
  std::vector<ShipRigSail> sails = {{1, 1, false, top}, {1, 1, true, top - step}, {2, 6, true, top}};
  sails.push_back({2, 3, false, low});
  if (masts >= 3) sails.push_back({3, 2, false, low});
  if (rig > 0) {
    sails.push_back({1, 4, false, low});
    sails.push_back({masts, 5, false, masts >= 3 ? top : low + step});
  }
  return DemoShipRig(length, mastHeight, masts, sails, 2);
}

bool IsForeAftKind(WORD kind) {
  return kind != 0 && kind != 5;
}

}  // namespace

std::vector<ShipResource> DemoShipResources() {
  const ShipTableDef table = DemoShipTable();
  std::map<DWORD, Bytes> out;
  auto model = [&](DWORD id, const XvmdModel& m) { out[kModelBase + id] = BuildXvmd(m); };
  for (const auto& r : table.records) {
    const WORD base = r[0];
    // The frigate is the largest, the sloop the smallest.
    const float scale = base == 20 ? 1.0f : base == 10 ? 0.85f : 0.6f;
    const float length = kDemoShipLength * scale, beam = kDemoShipBeam * scale, draught = 260 * scale,
                freeboard = 320 * scale;
    // Two set sails stacked above the deck house (half the freeboard high)
    // even on the smallest ship.
    const float deck = freeboard * 1.5f;
    const float mast = std::max(1700 * scale, deck + 2 * (kDemoSailHeight + kSailGap) + 2 * kSailGap);
    const int masts = base == 80 ? 2 : 3;
    model(r[0], DemoShipHull(length, beam, draught, freeboard, masts, mast));
    model(r[2], DemoShipWaterMask(length, beam));
    for (int rig = 0; rig < 2; ++rig) {
      model(r[17 + rig], DesignRig(length, mast, deck, masts, rig));
      // The simplified ship: hull and one block of canvas.
      std::vector<ShipModelPart> parts(2);
      parts[0] = {
          "HULL", 0xFFFF, {0, 0, 0}, true, {-beam / 2, -draught, -length / 2}, {beam / 2, freeboard, length / 2}};
      parts[1] = {"CANVAS",
                  0,
                  {0, freeboard, 0},
                  true,
                  {-beam * 0.7f, mast * 0.2f, -length * 0.3f},
                  {beam * 0.7f, mast * 0.9f, length * 0.3f},
                  0,
                  false,
                  0};
      XvmdModel simplified = BuildShipPartModel(parts, 1, {0});
      SampleFiltered(simplified);  // the canvas of the sail colour image
      model(r[22 + rig], simplified);
    }
    // Hull images by selector: three plank colours.
    const DWORD hulls[3] = {0xFF6B4A2B, 0xFF3A3A40, 0xFF8A6A3A};
    for (int s = 0; s < 3; ++s) out[kTextureBase + r[7 + s]] = ImageFile({ShipImage(hulls[s], 1)});
    if (!(r[10] & 0x8000)) out[kTextureBase + r[10]] = ImageFile({ShipImage(0xFFB02020, 2)});
    // Rocking in calm sailing and harder in mode 3.
    out[kMotionBase + r[27]] = BuildTod2(DemoShipMotion(90, 0.03f));
    out[kMotionBase + r[28]] = BuildTod2(DemoShipMotion(120, 0.015f));
    // Effect positions: cannons in groups 1..4 along the sides, hit points
    // (group 9), mast top (11), bursts (12), bow (13) and stern (14).
    std::vector<std::vector<ShipMatrix>> groups(14);
    for (int g = 0; g < 4; ++g) {
      const float side = g % 2 == 0 ? beam / 2 : -beam / 2, z = g < 2 ? length * 0.2f : -length * 0.2f;
      for (int c = 0; c < 3; ++c) groups[g].push_back(ShipTranslation(side, freeboard * 0.6f, z + c * 120 * scale));
    }
    for (int h = 0; h < 4; ++h) groups[8].push_back(ShipTranslation(0, freeboard * 0.5f, length * (0.3f - 0.2f * h)));
    groups[10] = {ShipTranslation(0, freeboard + mast, 0)};
    groups[11] = {ShipTranslation(0, freeboard + mast * 0.5f, length * 0.1f),
                  ShipTranslation(0, freeboard + mast * 0.4f, -length * 0.1f)};
    groups[12] = {ShipTranslation(0, 0, length / 2)};
    groups[13] = {ShipTranslation(0, 0, -length / 2)};
    out[kPositionBase + r[1]] = BuildShipEffectPositions(groups);
  }
  // Sails: state 0 set (two groups and a translucent fringe), 1 furled, 2
  // struck; the alternate set shows the emblem image (1), the normal one
  // the sail colour image (0).
  for (const SailDataDef& sail : table.sails) {
    const bool foreAft = IsForeAftKind(sail.kind);
    const float width = foreAft ? 500.0f : 800.0f;
    for (int set = 0; set < 2; ++set) {
      const int image = set == 0 ? 1 : 0;
      model(sail.models[3 * set + 0], DemoSailModel(width, kDemoSailHeight, 2, true, image, foreAft));
      model(sail.models[3 * set + 1], DemoSailModel(width, 90, 1, false, image, foreAft));
      model(sail.models[3 * set + 2], DemoSailModel(width * 0.9f, 20, 1, false, image, foreAft));
    }
  }
  for (const ShipFlagDef& flag : table.flags) {
    model(flag.model, DemoFlagModel(120, 2));
    for (int m = 0; m < 3; ++m) out[kMotionBase + flag.motions[m]] = BuildTod2(DemoShipMotion(40, 0.15f * (m + 1), 1));
  }
  const DWORD sailColours[3] = {0xFFF0EAD8, 0xFFD8C8A0, 0xFFE0E0F0};
  for (std::size_t i = 0; i < table.sailColourTextures.size(); ++i)
    out[kTextureBase + table.sailColourTextures[i]] = ImageFile({SailImage(sailColours[i % 3], SailPattern::kCanvas)});
  const DWORD emblems[3] = {0xFF2040C0, 0xFFC02020, 0xFF20A040};
  for (std::size_t i = 0; i < table.emblemTextures.size(); ++i)
    out[kTextureBase + table.emblemTextures[i]] = ImageFile({SailImage(emblems[i % 3], SailPattern::kEmblem)});
  for (std::size_t i = 0; i < table.thirdSailTextures.size(); ++i)
    out[kTextureBase + table.thirdSailTextures[i]] = ImageFile({SailImage(0xFF806040, SailPattern::kEmblem)});
  // The shared set: rope and wood, canvas shade, a pennant.
  out[kTextureBase + table.sailTextureSet] =
      ImageFile({SailImage(0xFF705030, SailPattern::kPlanks), SailImage(0xFFC8C0B0, SailPattern::kCanvas),
                 SailImage(0xFFE03030, SailPattern::kCanvas)});
  std::vector<ShipResource> list;
  for (auto& [id, bytes] : out) list.push_back({id, std::move(bytes)});
  return list;
}

}  // namespace datagen
